// The resize kernel on the sizes people ask for: a camera-sized picture to art widths and to the view,
// and the view enlarged, in source pixels per second. The whole-picture resize is the streamed one fed
// from memory, so this is the kernel alone.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_pictures.h"
#include "image_ops/resize.h"

namespace pixolune::image_ops {
namespace {

using bench::varied;

void resize(benchmark::State& state, int sw, int sh, int w, int h) {
    const Picture source = varied(sw, sh);
    for (auto _ : state) {
        Picture out = resizePicture(source, w, h);
        benchmark::DoNotOptimize(out.words());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sw) * sh);
}

// The converter's case: rows arrive from the decoder's small band, warm in the cache, and only the output
// row sums stay between them.
void streamed(benchmark::State& state, int sw, int sh, int w, int h) {
    const Picture band = varied(sw, 16);
    for (auto _ : state) {
        Picture out(w, h, Picture::Uninitialized{});
        ResizeStream stream(sw, sh, out);
        for (int y = 0; y < sh; ++y) stream.push(band.row(y % 16));
        benchmark::DoNotOptimize(out.words());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sw) * sh);
}

const bool registered = [] {
    struct Case {
        int sw, sh, w, h;
    };
    for (const Case c : {Case{4000, 3000, 200, 75}, Case{4000, 3000, 80, 30}, Case{4000, 3000, 300, 225},
                         Case{4000, 3000, 1999, 1499}, Case{300, 225, 4000, 3000}}) {
        const std::string name = std::to_string(c.sw) + "x" + std::to_string(c.sh) + "/to/" +
                                 std::to_string(c.w) + "x" + std::to_string(c.h);
        benchmark::RegisterBenchmark(name.c_str(), resize, c.sw, c.sh, c.w, c.h)
            ->Unit(benchmark::kMillisecond);
    }
    for (const Case c : {Case{4000, 3000, 200, 75}, Case{4000, 3000, 100, 37}})
        benchmark::RegisterBenchmark(
            ("streamed/4000x3000/to/" + std::to_string(c.w) + "x" + std::to_string(c.h)).c_str(), streamed,
            c.sw, c.sh, c.w, c.h)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace pixolune::image_ops
