// The cell matcher and the shape writer on the cells of 200-column art of a photograph (1600 × 1200
// pixels, 200 × 75 cells), one thread: cells per second for each kind of colours and symbol set, and the
// whole terminal form (matching and bytes) through the export row walk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "export/export_driver.h"
#include "image_ops/cell_matcher.h"

namespace {

using namespace pixolune;
using namespace pixolune::image_ops;

// Smooth colour with edges and a little noise, as in a photograph.
const Picture& photo() {
    // Built on the first call and kept, so the benchmarks all work on the same pixels and
    // matchAll's timed loop never pays for the sines.
    static const Picture p = [] {
        Picture q(1600, 1200);
        std::uint32_t noise = 12345;
        for (int y = 0; y < q.height(); ++y)
            for (int x = 0; x < q.width(); ++x) {
                // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same noise
                // in each run.
                noise = noise * 1664525u + 1013904223u;
                // Takes bits from the top byte, because the low bits of such a generator repeat
                // after short periods; 0 to 15 less 8 gives -8 to 7.
                const int n = static_cast<int>((noise >> 24) & 15u) - 8;
                const double fx = x / 1600.0, fy = y / 1200.0;
                // The step of 60 goes to red and green but not to blue, so an edge shifts the hue
                // as well as the brightness.
                const int edge = (std::sin(40 * fx) * std::cos(31 * fy) > 0.2) ? 60 : 0;
                q.set(x, y,
                      composeColour(static_cast<int>(127 + 100 * std::sin(6 * fx + 2 * fy)) + n + edge,
                                    static_cast<int>(200 * fy) + n + edge,
                                    static_cast<int>(127 + 100 * std::cos(4 * fx * fy + 1)) + n));
            }
        return q;
    }();
    return p;
}

void matchAll(benchmark::State& state, SymbolSetId set, CellColours colours) {
    const Picture& p = photo();
    std::vector<Cell> cells;
    for (auto _ : state) {
        // A new matcher for each pass, so no state carries over from the last one; making it
        // counts in the time.
        CellMatcher m({set, colours});
        // The height must be a whole number of cells, since each turn takes kCellHeight full rows:
        // 1200 rows make 75 lines of 16.
        for (int line = 0; line * kCellHeight < p.height(); ++line) {
            const std::uint32_t* rows[kCellHeight];
            for (int y = 0; y < kCellHeight; ++y) rows[y] = p.row(line * kCellHeight + y);
            m.matchLine(rows, p.width(), line, cells);
            benchmark::DoNotOptimize(cells.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * (p.width() / kCellWidth) * (p.height() / kCellHeight));
}

BENCHMARK_CAPTURE(matchAll, all_24bit, SymbolSetId::All, CellColours::TrueColour)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(matchAll, blocks_24bit, SymbolSetId::Blocks, CellColours::TrueColour)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(matchAll, all_256, SymbolSetId::All, CellColours::Palette256)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(matchAll, all_16, SymbolSetId::All, CellColours::Basic16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(matchAll, ascii_fixed, SymbolSetId::Ascii, CellColours::Fixed)
    ->Unit(benchmark::kMillisecond);

void terminalForm(benchmark::State& state) {
    exporting::ExportSettings s;
    s.saveMode = exporting::ExportMode::Terminal;
    s.encoding = exporting::TextEncoding::Utf8;
    s.lineEnd = exporting::LineEnd::Lf;
    s.symbols = &symbolSet(SymbolSetId::All);
    // Each pass exports the same picture with the same settings, so the last output's size times
    // the iterations gives the total.
    std::size_t bytes = 0;
    for (auto _ : state) {
        StringSink out;
        if (!exporting::exportPicture(photo(), s, out)) state.SkipWithError("the export failed");
        bytes = out.bytes.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(terminalForm)->Unit(benchmark::kMillisecond);

}  // namespace
