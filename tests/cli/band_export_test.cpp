// Terminal art made in bands by several threads: the bytes of the export in one piece, rows read only once
// they are ready, and every way it can stop (the output, the progress, the rows that never come).
#include "cli/band_export.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "export/export_driver.h"
#include "support/fixtures.h"
#include "support/limited_sink.h"

namespace pixolune::cli {
namespace {

using exporting::ExportMode;
using exporting::ExportSettings;
using exporting::TerminalColours;

ExportSettings terminalArt(TerminalColours colours) {
    ExportSettings s{ExportMode::Terminal, ImageKind::Colour};
    s.encoding = exporting::TextEncoding::Utf8;
    s.lineEnd = exporting::LineEnd::Lf;
    s.colours = colours;
    return s;
}

std::string inOnePiece(const Picture& p, const ExportSettings& s) {
    StringSink out;
    EXPECT_TRUE(exporting::exportPicture(p, s, out).ok());
    return out.bytes;
}

using pixolune::testing::LimitedSink;

TEST(BandExport, TheBytesOfTheExportInOnePiece) {
    // Several bands of two-row lines, the last one short and of odd height; one band; a column.
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{301, 517}, Case{40, 30}, Case{1, 70001}})
        for (TerminalColours colours :
             {TerminalColours::TrueColour, TerminalColours::Palette256, TerminalColours::Basic16})
            for (int workers : {1, 2, 4}) {
                SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", colours " +
                             std::to_string(static_cast<int>(colours)) + ", workers " +
                             std::to_string(workers));
                const Picture p = pixolune::testing::pattern(c.width, c.height);
                StringSink out;
                ASSERT_TRUE(exportInBands(p, terminalArt(colours), out, workers, {}).ok());
                EXPECT_TRUE(out.bytes == inOnePiece(p, terminalArt(colours)));
            }
}

TEST(BandExport, ReadsRowsOnlyOnceTheyAreReady) {
    // The rows are filled by another thread as a decoder would; a band that read early would show the
    // white the picture starts with.
    const Picture whole = pixolune::testing::pattern(400, 700);
    Picture filling(400, 700);
    for (int y = 0; y < 700; ++y)
        for (int x = 0; x < 400; ++x) filling.set(x, y, 0xFFFFFFu);
    std::atomic<int> ready{0};
    std::jthread producer([&] {
        for (int y = 0; y < 700; ++y) {
            for (int x = 0; x < 400; ++x) filling.set(x, y, whole.at(x, y));
            ready.store(y + 1, std::memory_order_release);
            if (y % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const BandHooks hooks{[&](int rows) {
                              while (ready.load(std::memory_order_acquire) < rows) std::this_thread::yield();
                              return true;
                          },
                          {},
                          {}};
    StringSink out;
    ASSERT_TRUE(exportInBands(filling, terminalArt(TerminalColours::TrueColour), out, 3, hooks).ok());
    EXPECT_TRUE(out.bytes == inOnePiece(whole, terminalArt(TerminalColours::TrueColour)));
}

TEST(BandExport, StopsAtTheFirstFailureAndSaysSoOnce) {
    const Picture p = pixolune::testing::pattern(600, 900);
    const ExportSettings s = terminalArt(TerminalColours::TrueColour);
    struct Case {
        const char* name;
        std::size_t outputLimit;
        int progressStopsAt;  // rows; −1 never
        int rowsNeverReady;   // −1: all come
        ErrorCode expected;
    };
    const Case cases[] = {
        {"the output fails", 100000, -1, -1, ErrorCode::WriteFailed},
        {"the progress says stop", std::size_t{1} << 30, 200, -1, ErrorCode::Cancelled},
        {"rows that never come", std::size_t{1} << 30, -1, 450, ErrorCode::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LimitedSink out(c.outputLimit);
        std::atomic<int> stops{0};
        // Rows past a decoder's failure: its pipeline answers every wait for them with false.
        const BandHooks hooks{
            [&](int rows) { return c.rowsNeverReady < 0 || rows <= c.rowsNeverReady; },
            [&](int rows, int) { return c.progressStopsAt < 0 || rows < c.progressStopsAt; },
            [&](const Error&) { ++stops; }};
        const Status st = exportInBands(p, s, out, 3, hooks);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().code, c.expected) << st.error().detail;
        EXPECT_EQ(stops.load(), 1);
        // What was written is the start of the art, whole bands only.
        const std::string whole = inOnePiece(p, s);
        EXPECT_LT(out.bytes.size(), whole.size());
        EXPECT_TRUE(whole.compare(0, out.bytes.size(), out.bytes) == 0);
    }
}

TEST(BandExport, RefusesAFormWrittenInOnePiece) {
    ExportSettings page{ExportMode::HighGradeHtml, ImageKind::Colour};
    EXPECT_FALSE(exportsInBands(page));
    StringSink out;
    const Status st = exportInBands(pixolune::testing::pattern(10, 10), page, out, 2, {});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(out.bytes, "");
    EXPECT_TRUE(exportsInBands(terminalArt(TerminalColours::Basic16)));
}

}  // namespace
}  // namespace pixolune::cli
