// Both writers through the export row walk into a sink that drops the bytes: bytes and pixels per second
// for a 300 × 300 view and a 4000 × 3000 picture, photo-like (a smooth colour gradient, long runs rare)
// and sixteen-level (the tone-reduced gray picture the standard writer is made for).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "export/export_driver.h"
#include "image_ops/pixel_rules.h"
#include "picture/image_kind.h"

namespace {

using namespace pixolune;
using namespace pixolune::exporting;

class NullSink final : public ByteSink {
  public:
    bool write(const char*, std::size_t size) override {
        bytes += size;
        return true;
    }
    using ByteSink::write;
    std::uint64_t bytes = 0;
};

// Smooth colour with a little per-pixel noise, as in a photograph: neighbours are close but rarely equal.
Picture photoLike(int w, int h) {
    Picture p(w, h);
    std::uint32_t noise = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = static_cast<int>((noise >> 24) & 7u) - 4;
            const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            const int r = static_cast<int>(127.5 + 127.5 * std::sin(6.0 * fx + 2.0 * fy)) + n;
            const int g = static_cast<int>(255.0 * fy) + n;
            const int b = static_cast<int>(127.5 + 127.5 * std::cos(4.0 * fx * fy + 1.0)) + n;
            p.set(x, y, composeColour(r, g, b));
        }
    return p;
}

Picture sixteenLevel(int w, int h) {
    Picture p = photoLike(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = splitColour(p.at(x, y));
            const int v = image_ops::toneLevel(image_ops::grayValue(c.red, c.green, c.blue), 16);
            p.set(x, y, composeColour(v, v, v));
        }
    return p;
}

const Picture& picture(int which, int w) {
    static const Picture photoSmall = photoLike(300, 300), photoLarge = photoLike(4000, 3000);
    static const Picture grayLarge = sixteenLevel(4000, 3000), graySmall = sixteenLevel(300, 300);
    if (which == 0) return w == 300 ? photoSmall : photoLarge;
    return w == 300 ? graySmall : grayLarge;
}

// Exports `p` with `s` for every iteration and counts the bytes and pixels.
void exportEach(benchmark::State& state, const Picture& p, const ExportSettings& s) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        NullSink out;
        const Status st = exportPicture(p, s, out, [](int, int) { return true; });
        if (!st.ok()) state.SkipWithError(st.error().detail.c_str());
        bytes += out.bytes;
        benchmark::DoNotOptimize(out.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * p.width() * p.height());
    state.counters["file_bytes"] =
        static_cast<double>(bytes / std::max<std::uint64_t>(state.iterations(), 1));
}

// Arguments: width, height, picture (0 photo-like, 1 sixteen-level), mode (1 text, 2 HTML, 3 high grade).
void BM_Export(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const Picture& p = picture(static_cast<int>(state.range(2)), w);
    ExportSettings s{ExportMode(state.range(3)), state.range(3) == 3 && state.range(2) == 0
                                                     ? ImageKind::Colour
                                                     : ImageKind::SixteenLevel};
    exportEach(state, p, s);
    state.SetLabel(std::string(state.range(2) == 0 ? "photo" : "16-level") +
                   (state.range(3) == 3   ? " high-grade"
                    : state.range(3) == 2 ? " standard html"
                                          : " standard text"));
}

void Args(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{300, 300}, std::pair{4000, 3000}})
        for (int which : {0, 1})
            for (int mode : {1, 3}) b->Args({w, h, which, mode});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Export)->Apply(Args);

// Terminal art of the large photo-like picture in UTF-8; argument: the colours (0 24-bit, 1 256, 2 16).
void BM_TerminalArt(benchmark::State& state) {
    const Picture& p = picture(0, 4000);
    ExportSettings s{ExportMode::Terminal, ImageKind::Colour};
    s.encoding = TextEncoding::Utf8;
    s.lineEnd = LineEnd::Lf;
    s.colours = TerminalColours(state.range(0));
    exportEach(state, p, s);
    state.SetLabel(state.range(0) == 0 ? "24-bit" : state.range(0) == 1 ? "256 colours" : "16 colours");
}
BENCHMARK(BM_TerminalArt)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
