// Exact bytes of terminal art, walked by the export driver through a UTF-8 sink with LF line ends.
#include "export/terminal_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "export/export_driver.h"
#include "export_test_util.h"

namespace pixolune::exporting {
namespace {

using testing::esc;
using testing::grayRgb;
using testing::pictureOf;

// Each call builds its own writer and sink, so no colour state passes from one picture to the
// next. `buffer` is the sink's buffer size, which a test can shrink to make the output cross it
// many times. A failed export is reported with its detail, but whatever bytes were written are
// still returned for comparison.
std::string art(const Picture& p, TerminalSettings settings,
                std::size_t buffer = TextSink::kDefaultBufferSize) {
    TerminalWriter writer(std::move(settings));
    StringSink out;
    TextSink sink(out, TextEncoding::Utf8, LineEnd::Lf, buffer);
    const Status st = writeTextExport(p, writer, sink);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().detail);
    return out.bytes;
}

TerminalSettings colour(TerminalColours c = TerminalColours::TrueColour) {
    return {ImageKind::Colour, c, false, {}};
}

const Rgb kRed{255, 0, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kNavy{0, 0, 128};
const Rgb kWhite{255, 255, 255};

// A character cell shows two picture rows at once: the upper half block is inked in the foreground
// (38) with the upper pixel, and the background (48) shows through as the lower one. Five rows
// therefore take three lines, the last with a foreground only.
TEST(TerminalWriter, TrueColourCellsRunsResetsAndAnOddLastRow) {
    struct Case {
        const char* name;
        Picture picture;
        std::string bytes;
    };
    // In the third case the columns are red over blue, red over navy and navy over navy. The first
    // cell writes both colours, the second only a 48 for its new lower pixel, the third only a 38
    // for its new upper one.
    const Case cases[] = {
        {"two rows to a line", pictureOf({{kRed, kBlue}, {{1, 2, 3}, kWhite}}),
         "ESC[38;2;255;0;0mESC[48;2;1;2;3m▀ESC[38;2;0;0;255mESC[48;2;255;255;255m▀ESC[0m\n"},
        {"a run writes its colours once", pictureOf({{kRed, kRed, kRed}, {kBlue, kBlue, kBlue}}),
         "ESC[38;2;255;0;0mESC[48;2;0;0;255m▀▀▀ESC[0m\n"},
        {"only the colour that changes", pictureOf({{kRed, kRed, kNavy}, {kBlue, kNavy, kNavy}}),
         "ESC[38;2;255;0;0mESC[48;2;0;0;255m▀ESC[48;2;0;0;128m▀ESC[38;2;0;0;128m▀ESC[0m\n"},
        // Each line starts afresh after its reset, the same colours included; the odd row has no background.
        {"odd height", pictureOf({{kRed}, {kBlue}, {kRed}, {kBlue}, {kRed}}),
         "ESC[38;2;255;0;0mESC[48;2;0;0;255m▀ESC[0m\n"
         "ESC[38;2;255;0;0mESC[48;2;0;0;255m▀ESC[0m\n"
         "ESC[38;2;255;0;0m▀ESC[0m\n"},
        {"one row", pictureOf({{kNavy, kNavy}}), "ESC[38;2;0;0;128m▀▀ESC[0m\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(art(c.picture, colour()), esc(c.bytes));
    }
    // An empty picture writes nothing, not even a reset or a line end.
    EXPECT_EQ(art(Picture(), colour()), "");
}

TEST(TerminalWriter, PaletteEscapesChangeOnlyWithTheIndex) {
    // (0, 0, 0) and (1, 1, 1) are both palette colour 16 and ANSI black: one escape for both.
    const Picture p = pictureOf({{{0, 0, 0}, {1, 1, 1}, kRed}, {{128, 128, 128}, {127, 127, 127}, kWhite}});
    // Gray 128 is ramp step 12, since 8 + 10 × 12 = 128, hence index 232 + 12 = 244, and 127 is
    // nearest to it too. Red is 16 + 36 × 5 = 196, and white is the last cube entry, 231.
    EXPECT_EQ(art(p, colour(TerminalColours::Palette256)),
              esc("ESC[38;5;16mESC[48;5;244m▀▀ESC[38;5;196mESC[48;5;231m▀ESC[0m\n"));
    // The sixteen colours use 30 to 37 and 40 to 47 for the first eight, and 90 to 97 and 100 to
    // 107 for the bright eight. Gray 128 is entry 8, so as a background it is 100.
    EXPECT_EQ(art(p, colour(TerminalColours::Basic16)), esc("ESC[30mESC[100m▀▀ESC[91mESC[107m▀ESC[0m\n"));
    EXPECT_EQ(art(pictureOf({{{205, 0, 0}}, {{0, 0, 238}}}), colour(TerminalColours::Basic16)),
              esc("ESC[31mESC[44m▀ESC[0m\n"));
}

// The nearest colour by brute force over the palettes as published, the lower index on a tie.
int oracle(const std::vector<Rgb>& palette, int first, Rgb c) {
    // The starting distance exceeds the largest possible one, 3 × 255² = 195075, so the first
    // entry tried is always taken. The strict comparison below then keeps the lower index when two
    // entries are equally near.
    int best = first, bestDistance = 1 << 30;
    for (int i = first; i < static_cast<int>(palette.size()); ++i) {
        const Rgb& p = palette[static_cast<std::size_t>(i)];
        const int d = (p.red - c.red) * (p.red - c.red) + (p.green - c.green) * (p.green - c.green) +
                      (p.blue - c.blue) * (p.blue - c.blue);
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

// The sixteen leading entries only fill space, so that a position in the vector equals the palette
// index; callers must start the search at 16. Blue varies fastest, which gives 16 + 36r + 6g + b
// for levels r, g and b, and the 24 grays follow from 232.
std::vector<Rgb> xterm256() {
    std::vector<Rgb> p(16);
    const int levels[] = {0, 95, 135, 175, 215, 255};
    for (int r : levels)
        for (int g : levels)
            for (int b : levels) p.push_back({r, g, b});
    for (int k = 0; k < 24; ++k) p.push_back(grayRgb(8 + 10 * k));
    return p;
}

TEST(TerminalWriter, NearestPaletteColoursAtTheirBoundaries) {
    struct Case {
        Rgb colour;
        int xterm;
        int ansi;
    };
    // Worked example: (95, 135, 175) has levels 1, 2 and 3, so 16 + 36 + 12 + 3 = 67. For ANSI, 63
    // is 63 away from black and 64 away from 7F7F7F, while 64 is the reverse, so the answer turns
    // from 0 to 8 between them.
    const Case cases[] = {
        {{0, 0, 0}, 16, 0},        {{255, 255, 255}, 231, 15},
        {{128, 128, 128}, 244, 8},  // the gray ramp holds 128 exactly
        {{95, 135, 175}, 67, 8},    // a cube colour exactly
        {{115, 0, 0}, 52, 1},       // halfway between cube levels 95 and 135: the lower
        {{116, 0, 0}, 88, 1},      {{13, 13, 13}, 232, 0},  // halfway between grays 8 and 18: the lower
        {{14, 14, 14}, 233, 0},    {{63, 63, 63}, 237, 0},  // ANSI: nearer black than 7F7F7F
        {{64, 64, 64}, 238, 8},    {{92, 92, 255}, 63, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colour.red) + "," + std::to_string(c.colour.green) + "," +
                     std::to_string(c.colour.blue));
        EXPECT_EQ(nearestXterm256(composeColour(c.colour)), c.xterm);
        EXPECT_EQ(nearestAnsi16(composeColour(c.colour)), c.ansi);
    }
    const std::vector<Rgb> palette = xterm256();
    std::vector<Rgb> ansi;
    for (std::uint32_t v :
         {0x000000u, 0x0000CDu, 0x00CD00u, 0x00CDCDu, 0xEE0000u, 0xCD00CDu, 0xCDCD00u, 0xE5E5E5u, 0x7F7F7Fu,
          0x0000FFu, 0x00FF00u, 0x00FFFFu, 0xFF5C5Cu, 0xFF00FFu, 0xFFFF00u, 0xFFFFFFu})
        ansi.push_back(splitColour(v));  // packed red low, so 0000CD is CD0000 red
    // The fixed seed gives the same colours on every run, so a mismatch can be reproduced.
    std::mt19937 rng(15);
    for (int i = 0; i < 20000; ++i) {
        const Rgb c{static_cast<int>(rng() % 256), static_cast<int>(rng() % 256),
                    static_cast<int>(rng() % 256)};
        ASSERT_EQ(nearestXterm256(composeColour(c)), oracle(palette, 16, c))
            << c.red << "," << c.green << "," << c.blue;
        ASSERT_EQ(nearestAnsi16(composeColour(c)), oracle(ansi, 0, c))
            << c.red << "," << c.green << "," << c.blue;
    }
    // Random colours hardly ever have three equal parts, so every gray is tried here, where the
    // cube's own grays compete with the ramp.
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(nearestXterm256(composeColour(grayRgb(v))), oracle(palette, 16, grayRgb(v)));
}

TEST(TerminalWriter, GrayPicturesAndNoColoursGiveTheTextArtWithLf) {
    const Picture gray =
        pictureOf({{grayRgb(0), grayRgb(255)}, {grayRgb(255), grayRgb(0)}, {grayRgb(0), grayRgb(0)}});
    // The third setting, when true, puts a space after each character: the first row "M " becomes
    // "M   ". A given ramp runs from dark to light, so black takes its first character.
    EXPECT_EQ(art(gray, {ImageKind::TwoLevel, TerminalColours::TrueColour, false, {}}), "M \n M\nMM\n");
    EXPECT_EQ(art(gray, {ImageKind::TwoLevel, TerminalColours::Palette256, true, {}}), "M   \n  M \nM M \n");
    EXPECT_EQ(art(gray, {ImageKind::FourLevel, TerminalColours::TrueColour, false, "█░"}), "█░\n░█\n██\n");
    // Without colours a colour picture takes the sixteen-level ramp of its own grays: red is gray 85.
    EXPECT_EQ(art(pictureOf({{kRed, kWhite}}), colour(TerminalColours::None)), "m \n");
    EXPECT_EQ(art(pictureOf({{kRed, kWhite}}), {ImageKind::Colour, TerminalColours::None, false, "#."}),
              "#.\n");
}

TEST(TerminalWriter, RowsAcrossTheBuffersEndGiveTheSameBytes) {
    std::mt19937 rng(3);
    // Seven rows make the last coloured line a half one. Values of 0, 120 or 240 with a green that
    // follows or opposes them leave at most six colours, so both runs and changes occur.
    Picture p(41, 7);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const int v = static_cast<int>(rng() % 3) * 120;
            p.set(x, y, composeColour(v, rng() % 2 ? v : 255 - v, 30));
        }
    for (TerminalColours c : {TerminalColours::TrueColour, TerminalColours::Palette256,
                              TerminalColours::Basic16, TerminalColours::None}) {
        SCOPED_TRACE(static_cast<int>(c));
        const std::string whole = art(p, colour(c));
        // Coloured lines hold two rows each, so seven rows give four line ends; without colours
        // each row has its own.
        EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), c == TerminalColours::None ? 7 : 4);
        // The 41 blocks of a coloured line take 123 bytes before any escape, so a 64-byte buffer
        // must be emptied in the middle of lines.
        EXPECT_EQ(art(p, colour(c), 64), whole);
    }
}

// The function gets the last bytes written and returns what to append: the rest of an unfinished
// sequence or block character, then a reset and a line end. A tail that already ends in a line
// feed needs nothing.
TEST(TerminalWriter, OutputCutAnywhereIsEndedCleanly) {
    struct Case {
        std::string tail;
        std::string end;
    };
    const Case cases[] = {
        {"", ""},                                         // nothing written
        {"\xE2\x96\x80\x1b[0m\n", ""},                    // a whole line
        {"HH\n", ""},                                     // and one of characters
        {"\x1b[38;2;1;2;3m\x1b[48;5;9", "m\x1b[0m\n"},    // in a sequence
        {"\x1b[48;5;9m\xE2\x96\x80\x1b", "[m\x1b[0m\n"},  // right after its ESC
        {"\x1b[38;5;1m\xE2", "\x96\x80\x1b[0m\n"},        // in a cell's character
        {"\x1b[38;5;1m\xE2\x96", "\x80\x1b[0m\n"},        //
        {"\x1b[38;5;1m\xE2\x96\x80", "\x1b[0m\n"},        // between cells
        {"HH\xE2\x96\x88\xE2\x96", "\x80\x1b[0m\n"},      // no escape in sight
        {"ab\xE3\x81", "\x1b[0m\n"},                      // another character: the ESC ends it
    };
    // PrintToString shows the escape bytes as text, so a failure message does not recolour the
    // terminal. The leading `::` reaches GoogleTest's namespace rather than the `testing` that
    // holds `esc`.
    for (const Case& c : cases) EXPECT_EQ(endOfCutOutput(c.tail), c.end) << ::testing::PrintToString(c.tail);
}

}  // namespace
}  // namespace pixolune::exporting
