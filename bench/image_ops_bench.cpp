// Every image operation through the row loop, on the largest view the window shows and on a camera-sized
// picture such as the converter meets, in pixels per second. The hook does nothing, so this is the
// engine alone.
#include <benchmark/benchmark.h>

#include "bench_pictures.h"
#include "image_ops/pixel_frame.h"
#include "image_ops/strength.h"

namespace pixolune::image_ops {
namespace {

using bench::varied;

// The default strength; a resize and a crop to the picture's own size.
Argument argumentFor(const Operation& op, int w, int h) {
    switch (op.argument) {
        case ArgumentKind::None:
            break;
        case ArgumentKind::Strength:
            return StrengthArgument{DensityTable[kDefaultStrengthIndex]};
        case ArgumentKind::Size:
            return SizeArgument{{w, h}};
        case ArgumentKind::Region:
            return CropRect{0, 0, w, h};
    }
    return NoArgument{};
}

void runOperation(benchmark::State& state, const Operation* op, int w, int h) {
    const Argument argument = argumentFor(*op, w, h);
    const Picture source = varied(w, h);
    PictureSurface view(w, h);
    PictureSurface scratch(0, 0);
    const RowHook hook = [](int) { return true; };
    for (auto _ : state) {
        state.PauseTiming();
        view.resize(w, h);
        view.assignPicture(source);
        state.ResumeTiming();
        runPixelLoop(view, scratch, *op, argument, hook);
        benchmark::DoNotOptimize(view.image().words());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w) * h);
}

const bool registered = [] {
    for (const Operation& op : allOperations()) {
        for (auto [w, h] : {std::pair{300, 300}, std::pair{4000, 3000}}) {
            const std::string name = std::string(op.name) + "/" + std::to_string(w) + "x" + std::to_string(h);
            benchmark::RegisterBenchmark(name.c_str(), runOperation, &op, w, h)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

}  // namespace
}  // namespace pixolune::image_ops
