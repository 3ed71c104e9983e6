// The symbol sets and the cell matcher: cells made of a known character in known colours come back as
// that character and those colours; palettes, fixed colours, dithering and the line contract.
#include "image_ops/cell_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace pixolune::image_ops {
namespace {

// A picture of whole cells, every pixel `fill` unless drawn over.
struct Cells {
    int columns, lines;
    Picture picture;
    Cells(int c, int l, Colour fill = composeColour(255, 255, 255))
        : columns(c), lines(l), picture(c * kCellWidth, l * kCellHeight, fill) {}
    // Cell (cx, cy) as `c` of the atlas drawn in fg on bg, blended as the drawing does.
    void draw(int cx, int cy, char32_t c, Rgb fg, Rgb bg) {
        const AtlasGlyph* g = findGlyph(c);
        ASSERT_NE(g, nullptr);
        for (int y = 0; y < kCellHeight; ++y)
            for (int x = 0; x < kCellWidth; ++x) {
                const int a = g->coverage[static_cast<std::size_t>(y * kCellWidth + x)];
                const auto mix = [a](int b, int f) { return (b * (255 - a) + f * a + 127) / 255; };
                picture.set(
                    cx * kCellWidth + x, cy * kCellHeight + y,
                    composeColour(mix(bg.red, fg.red), mix(bg.green, fg.green), mix(bg.blue, fg.blue)));
            }
    }
    std::vector<Cell> line(CellMatcher& m, int cy, int width = -1) const {
        const std::uint32_t* rows[kCellHeight];
        for (int y = 0; y < kCellHeight; ++y) rows[y] = picture.row(cy * kCellHeight + y);
        std::vector<Cell> cells;
        m.matchLine(rows, width < 0 ? picture.width() : width, cy, cells);
        return cells;
    }
};

// Whether a and b ink complementary parts of the cell, so that either drawn in swapped colours is the other.
bool complementary(char32_t a, char32_t b) {
    const AtlasGlyph* ga = findGlyph(a);
    const AtlasGlyph* gb = findGlyph(b);
    for (int i = 0; i < kCellSamples; ++i)
        if (ga->coverage[static_cast<std::size_t>(i)] + gb->coverage[static_cast<std::size_t>(i)] != 255)
            return false;
    return true;
}

bool near(Colour c, Rgb want, int slack = 1) {
    const Rgb g = splitColour(c);
    return std::abs(g.red - want.red) <= slack && std::abs(g.green - want.green) <= slack &&
           std::abs(g.blue - want.blue) <= slack;
}

TEST(SymbolSets, RowsInOrderWithTheAtlasCharactersOfEach) {
    struct Case {
        const char* name;
        SymbolSetId id;
        std::size_t glyphs;
        bool shiftJis;
    };
    // blocks: the 27 listed and the space; all: ASCII, U+2500..25FF but the two wide squares, braille.
    const Case cases[] = {{"half", SymbolSetId::Half, 4, false},
                          {"blocks", SymbolSetId::Blocks, 28, false},
                          {"ascii", SymbolSetId::Ascii, 95, true},
                          {"braille", SymbolSetId::Braille, 256, false},
                          {"all", SymbolSetId::All, 95 + 254 + 256, false}};
    ASSERT_EQ(allSymbolSets().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const SymbolSet& set = allSymbolSets()[i];
        EXPECT_EQ(set.name, c.name);
        EXPECT_EQ(set.id, c.id);
        EXPECT_EQ(&symbolSet(c.id), &set);
        EXPECT_EQ(findSymbolSet(c.name), &set);
        EXPECT_EQ(set.shiftJis, c.shiftJis) << c.name;
        EXPECT_FALSE(set.help.empty());
        const auto glyphs = symbolGlyphs(c.id);
        EXPECT_EQ(glyphs.size(), c.glyphs) << c.name;
        std::set<char32_t> seen;
        bool blank = false;
        for (const AtlasGlyph* g : glyphs) {
            EXPECT_TRUE(seen.insert(g->codePoint).second) << c.name;
            blank =
                blank || std::all_of(g->coverage.begin(), g->coverage.end(), [](int v) { return v == 0; });
        }
        EXPECT_TRUE(blank) << c.name;
    }
    EXPECT_EQ(findSymbolSet("ASCII"), nullptr);
    EXPECT_EQ(findSymbolSet("sextant"), nullptr);
    EXPECT_EQ(symbolSetNames(), "half, blocks, ascii, braille, all");
}

TEST(CellMatcher, FindsTheCharacterAndColoursACellWasDrawnIn) {
    struct Case {
        SymbolSetId set;
        char32_t c;
        Rgb fg, bg;
    };
    const Case cases[] = {
        {SymbolSetId::Blocks, U'▘', {255, 255, 255}, {0, 0, 255}},
        {SymbolSetId::Blocks, U'▚', {200, 30, 40}, {10, 90, 10}},
        {SymbolSetId::Blocks, U'▎', {0, 0, 0}, {250, 250, 250}},
        {SymbolSetId::All, U'╳', {240, 220, 0}, {20, 20, 90}},
        {SymbolSetId::All, U'◢', {0, 200, 200}, {90, 0, 0}},
        {SymbolSetId::Ascii, U'A', {255, 255, 255}, {0, 0, 0}},
        {SymbolSetId::Braille, U'⢕', {230, 230, 230}, {30, 0, 60}},
    };
    for (const Case& c : cases) {
        Cells pic(1, 1);
        pic.draw(0, 0, c.c, c.fg, c.bg);
        CellMatcher m({c.set, CellColours::TrueColour});
        const std::vector<Cell> cells = pic.line(m, 0);
        ASSERT_EQ(cells.size(), 1u);
        // The character itself, or its complement in swapped colours: the same drawing.
        const bool swapped = cells[0].character != c.c && complementary(cells[0].character, c.c);
        EXPECT_TRUE(cells[0].character == c.c || swapped) << static_cast<int>(c.c);
        EXPECT_TRUE(near(swapped ? cells[0].background : cells[0].foreground, c.fg, 2))
            << static_cast<int>(c.c);
        EXPECT_TRUE(near(swapped ? cells[0].foreground : cells[0].background, c.bg, 2))
            << static_cast<int>(c.c);
        EXPECT_EQ(cells[0].foregroundIndex, -1);
        EXPECT_EQ(symbolGlyphs(c.set)[cells[0].glyph]->codePoint, cells[0].character);
    }
}

TEST(CellMatcher, FlatCellsAreBlanksOfTheirColourAndCellsPastTheWidthWhite) {
    Cells pic(3, 1, composeColour(12, 34, 56));
    CellMatcher m({SymbolSetId::All, CellColours::TrueColour});
    // 20 pixels: two whole cells and half a third, whose missing half reads white.
    const std::vector<Cell> cells = pic.line(m, 0, 2 * kCellWidth + kCellWidth / 2);
    ASSERT_EQ(cells.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(cells[static_cast<std::size_t>(i)].character, U' ');
        EXPECT_EQ(cells[static_cast<std::size_t>(i)].background, composeColour(12, 34, 56));
    }
    EXPECT_TRUE(cells[2].character == U'▌' || cells[2].character == U'▐')
        << static_cast<int>(cells[2].character);
    // Missing rows read white too.
    std::vector<Cell> out;
    const std::uint32_t* none[kCellHeight] = {};
    m.matchLine(none, kCellWidth, 0, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].background, composeColour(255, 255, 255));
}

TEST(CellMatcher, PalettesChooseEntriesWithTheCharacterAndMixColoursThroughShades) {
    // 16 colours: a shape in two palette colours keeps them, by index.
    Cells shape(1, 1);
    shape.draw(0, 0, U'▞', {255, 0, 0}, {0, 0, 238});
    CellMatcher sixteen({SymbolSetId::All, CellColours::Basic16});
    Cell c = shape.line(sixteen, 0)[0];
    const bool swapped = c.character == U'▚';
    EXPECT_TRUE(c.character == U'▞' || swapped);
    EXPECT_EQ(c.foregroundIndex, swapped ? 4 : 9);
    EXPECT_EQ(c.backgroundIndex, swapped ? 9 : 4);
    EXPECT_EQ(c.foreground, xtermColour(c.foregroundIndex));
    // A flat colour halfway between red FF0000 and blue 0000EE is their even mix: the middle shade.
    Cells purple(1, 1, composeColour(128, 0, 119));
    c = purple.line(sixteen, 0)[0];
    EXPECT_EQ(c.character, U'▒');
    EXPECT_EQ(std::set<int>({c.foregroundIndex, c.backgroundIndex}), std::set<int>({4, 9}));
    // 256 colours: a cube colour is its own entry; the first 16 are never used.
    Cells cube(1, 1, composeColour(95, 135, 215));
    CellMatcher palette({SymbolSetId::All, CellColours::Palette256});
    c = cube.line(palette, 0)[0];
    EXPECT_EQ(c.character, U' ');
    EXPECT_EQ(c.backgroundIndex, 16 + 36 * 1 + 6 * 2 + 4);
    EXPECT_EQ(xtermColour(c.backgroundIndex), composeColour(95, 135, 215));
    for (int i : {0, 15, 16, 231, 232, 255}) EXPECT_EQ(xtermColour(i) >> 24, 0u);
    EXPECT_EQ(xtermColour(232), composeColour(8, 8, 8));
    EXPECT_EQ(xtermColour(255), composeColour(238, 238, 238));
}

TEST(CellMatcher, FixedColoursFollowTheBackground) {
    const auto ink = [](const Cell& c) {
        const AtlasGlyph* g = findGlyph(c.character);
        int sum = 0;
        for (int v : g->coverage) sum += v;
        return sum;
    };
    for (Background b : {Background::Light, Background::Dark}) {
        Cells pic(3, 1);
        pic.picture.fill(composeColour(255, 255, 255));
        for (int y = 0; y < kCellHeight; ++y)
            for (int x = kCellWidth; x < 3 * kCellWidth; ++x)
                pic.picture.set(x, y,
                                x < 2 * kCellWidth ? composeColour(128, 128, 128) : composeColour(0, 0, 0));
        CellMatcher m({SymbolSetId::Ascii, CellColours::Fixed, b});
        const std::vector<Cell> cells = pic.line(m, 0);
        ASSERT_EQ(cells.size(), 3u);
        EXPECT_EQ(cells[0].foreground, fixedInk(b));
        EXPECT_EQ(cells[0].background, fixedPaper(b));
        // Light paper: white is blank and black the most ink; dark paper the other way round.
        const bool light = b == Background::Light;
        EXPECT_EQ(cells[light ? 0 : 2].character, U' ');
        EXPECT_LT(ink(cells[light ? 0 : 2]), ink(cells[1]));
        EXPECT_LT(ink(cells[1]), ink(cells[light ? 2 : 0]));
    }
}

TEST(CellMatcher, LinesStandApartUnlessErrorIsCarried) {
    // A textured picture of four lines: matched line by line by fresh matchers, or in order by one.
    Cells pic(6, 4);
    for (int y = 0; y < pic.picture.height(); ++y)
        for (int x = 0; x < pic.picture.width(); ++x)
            pic.picture.set(x, y,
                            composeColour((x * 37 + y * 11) % 256, (x * x + y * 3) % 256, (y * 29) % 256));
    for (CellColours colours :
         {CellColours::TrueColour, CellColours::Palette256, CellColours::Basic16, CellColours::Fixed}) {
        CellMatcher whole({SymbolSetId::All, colours});
        EXPECT_FALSE(whole.carriesError());
        for (int cy = 0; cy < pic.lines; ++cy) {
            CellMatcher fresh({SymbolSetId::All, colours});
            EXPECT_EQ(pic.line(whole, cy), pic.line(fresh, cy)) << cy;
        }
    }
    EXPECT_TRUE(CellMatcher({SymbolSetId::All, CellColours::TrueColour, Background::Dark, Dither::Diffusion})
                    .carriesError());
    EXPECT_TRUE(CellMatcher({SymbolSetId::Ascii, CellColours::Fixed, Background::Light, Dither::Diffusion})
                    .carriesError());
}

TEST(CellMatcher, TrueColourDrawsTheFlatPartOfACellTruerThanWhereItVaries) {
    // Cells flat gray above and fine stripes below, split where no character is: SSIM (how the art is
    // judged) sees an error in the flat part far more than one in the stripes, so the windowed matcher
    // draws the flat part truer than plain squared error does, and a cell drawn in a character still
    // comes back as it was drawn.
    Cells pic(3, 1);
    for (int y = 0; y < kCellHeight; ++y)
        for (int x = 0; x < pic.picture.width(); ++x) {
            const int v = y < 9 ? 90 : x % 2 ? 30 : 230;
            pic.picture.set(x, y, composeColour(v, v, v));
        }
    const auto flatError = [&](int windowed) {
        MatchTuning t = defaultTuning(CellColours::TrueColour);
        t.windowed = windowed;
        CellMatcher m({SymbolSetId::All, CellColours::TrueColour, Background::Dark, Dither::None, t});
        const Cell c = pic.line(m, 0)[1];
        const AtlasGlyph* g = symbolGlyphs(SymbolSetId::All)[c.glyph];
        const Rgb f = splitColour(c.foreground), b = splitColour(c.background);
        double e = 0;
        for (int i = 0; i < 9 * kCellWidth; ++i) {
            const double a = g->coverage[static_cast<std::size_t>(i)] / 255.0;
            e += std::abs(b.red + a * (f.red - b.red) - 90);
        }
        return e / (9 * kCellWidth);
    };
    const double plain = flatError(0), windowed = flatError(1);
    EXPECT_LT(windowed, plain / 2) << windowed << " " << plain;
    EXPECT_LT(windowed, 3) << windowed;

    Cells drawn(2, 1, composeColour(40, 90, 200));
    drawn.draw(0, 0, U'▞', {250, 240, 10}, {40, 90, 200});
    CellMatcher m({SymbolSetId::All, CellColours::TrueColour});
    const Cell c = drawn.line(m, 0)[0];
    EXPECT_EQ(c.character, U'▞');
    EXPECT_TRUE(near(c.foreground, {250, 240, 10}, 1));
    EXPECT_TRUE(near(c.background, {40, 90, 200}, 1));
}

TEST(CellMatcher, DiffusionKeepsTheMeanOfAnAreaThePaletteCannotShow) {
    // A flat colour no pair of the 16 mixes exactly, over 8 × 4 cells: carried on, the errors average out.
    const Rgb want{150, 60, 20};
    Cells pic(8, 4, composeColour(want.red, want.green, want.blue));
    const auto meanError = [&](Dither d) {
        CellMatcher m({SymbolSetId::Blocks, CellColours::Basic16, Background::Dark, d});
        double sum[3] = {};
        for (int cy = 0; cy < pic.lines; ++cy)
            for (const Cell& c : pic.line(m, cy)) {
                const AtlasGlyph* g = symbolGlyphs(SymbolSetId::Blocks)[c.glyph];
                double a = 0;
                for (int v : g->coverage) a += v / 255.0 / kCellSamples;
                const Rgb f = splitColour(c.foreground), b = splitColour(c.background);
                sum[0] += b.red + a * (f.red - b.red);
                sum[1] += b.green + a * (f.green - b.green);
                sum[2] += b.blue + a * (f.blue - b.blue);
            }
        const double n = pic.columns * pic.lines;
        return std::abs(sum[0] / n - want.red) + std::abs(sum[1] / n - want.green) +
               std::abs(sum[2] / n - want.blue);
    };
    EXPECT_LT(meanError(Dither::Diffusion), meanError(Dither::None) / 2);
}

TEST(ShapeArtPixels, WholeCellsInTheProportionsOfThePicture) {
    struct Case {
        std::int64_t w, h, columns, rows;
        Ratio aspect;
        PixelSize want;
    };
    const Case cases[] = {
        {4000, 3000, 200, 0, {2, 1}, {1600, 75 * 16}},   // 3000 / 4000 × 200 / 2 = 75 lines
        {4000, 3000, 0, 30, {2, 1}, {80 * 8, 30 * 16}},  // 30 lines: 80 columns
        {4000, 3000, 80, 0, {5, 2}, {640, 24 * 16}},     // taller cells, fewer lines
        {1000, 10, 80, 0, {2, 1}, {640, 16}},            // at least one line
        {1001, 333, 0, 0, {2, 1}, {1001, 333}},          // neither: the picture's own pixels
    };
    for (const Case& c : cases)
        EXPECT_EQ(shapeArtPixels(c.w, c.h, c.columns, c.rows, c.aspect), c.want) << c.w;
}

}  // namespace
}  // namespace pixolune::image_ops
