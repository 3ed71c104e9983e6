// The glyph atlas against the font it was made from, and against shapes whose coverage is known exactly.
#include "image_ops/glyph_atlas.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <sstream>

namespace pixolune::image_ops {
namespace {

#ifdef PIXOLUNE_FRESH_ATLAS
std::string fileText(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The build rasterised the installed font afresh; the table the engine compiles must be that table.
TEST(GlyphAtlas, TableIsTheInstalledFontRasterisedAfresh) {
    const std::string fresh = fileText(PIXOLUNE_FRESH_ATLAS);
    const std::string kept = fileText(PIXOLUNE_SOURCE_DIR "/src/image_ops/glyph_atlas_table.cpp");
    ASSERT_FALSE(fresh.empty());
    EXPECT_TRUE(fresh == kept) << "src/image_ops/glyph_atlas_table.cpp differs from the table of "
                               << PIXOLUNE_ATLAS_FONT
                               << "; after a font update run cmake --build build --target update-glyph-atlas";
    EXPECT_NE(fresh.find(std::string("The glyph atlas of ") + glyphAtlas().fontName.data() + ", " +
                         glyphAtlas().fontVersion.data()),
              std::string::npos);
}
#endif

int ink(const AtlasGlyph& g) { return std::accumulate(g.coverage.begin(), g.coverage.end(), 0); }

TEST(GlyphAtlas, NamesTheFontAndHoldsEveryCharacterOnce) {
    const GlyphAtlas& atlas = glyphAtlas();
    EXPECT_EQ(atlas.fontName, "DejaVu Sans Mono");
    EXPECT_EQ(atlas.fontVersion.substr(0, 8), "Version ");
    for (std::size_t i = 1; i < atlas.glyphs.size(); ++i)
        ASSERT_LT(atlas.glyphs[i - 1].codePoint, atlas.glyphs[i].codePoint) << i;
    for (char32_t c = 0x20; c <= 0x7E; ++c) EXPECT_NE(findGlyph(c), nullptr) << static_cast<int>(c);
    for (char32_t c : {U'▀', U'▄', U'█', U'░', U'▚', U'⠀', U'⣿', U'─', U'╳', U'◢'}) {
        const AtlasGlyph* g = findGlyph(c);
        ASSERT_NE(g, nullptr) << static_cast<int>(c);
        EXPECT_EQ(g->codePoint, c);
    }
    EXPECT_EQ(findGlyph(0x7F), nullptr);
    EXPECT_EQ(findGlyph(U'あ'), nullptr);
}

TEST(GlyphAtlas, DrawnShapesFillTheirPartOfTheCellExactly) {
    struct Case {
        char32_t c;
        int x0, y0, x1, y1;  // the samples fully inked; none elsewhere
    };
    const Case cases[] = {
        {U'█', 0, 0, 8, 16}, {U'▀', 0, 0, 8, 8},   {U'▄', 0, 8, 8, 16}, {U'▌', 0, 0, 4, 16},
        {U'▐', 4, 0, 8, 16}, {U'▁', 0, 14, 8, 16}, {U'▏', 0, 0, 1, 16}, {U'▘', 0, 0, 4, 8},
        {U'▗', 4, 8, 8, 16}, {U' ', 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const AtlasGlyph* g = findGlyph(c.c);
        ASSERT_NE(g, nullptr);
        for (int y = 0; y < kCellHeight; ++y)
            for (int x = 0; x < kCellWidth; ++x) {
                const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(g->coverage[static_cast<std::size_t>(y * kCellWidth + x)], in ? 255 : 0)
                    << static_cast<int>(c.c) << " at " << x << "," << y;
            }
    }
    EXPECT_EQ(ink(*findGlyph(U'▒')), 128 * kCellSamples);
    // Braille: each dot inks the same, the full pattern eight times one dot.
    EXPECT_EQ(ink(*findGlyph(0x28FF)), 8 * ink(*findGlyph(0x2801)));
    EXPECT_EQ(ink(*findGlyph(0x2801)), ink(*findGlyph(0x2880)));
}

TEST(GlyphAtlas, FontCharactersSitWhereTheirShapesAre) {
    // Rows with ink: "_" at the bottom, "-" in the middle, "'" at the top.
    const auto inkedRows = [](char32_t c) {
        std::vector<int> rows;
        const AtlasGlyph* g = findGlyph(c);
        for (int y = 0; y < kCellHeight; ++y) {
            int sum = 0;
            for (int x = 0; x < kCellWidth; ++x)
                sum += g->coverage[static_cast<std::size_t>(y * kCellWidth + x)];
            if (sum > 128) rows.push_back(y);
        }
        return rows;
    };
    EXPECT_GE(inkedRows(U'_').front(), 13);
    EXPECT_LE(inkedRows(U'\'').back(), 7);
    const std::vector<int> dash = inkedRows(U'-');
    EXPECT_GE(dash.front(), 6);
    EXPECT_LE(dash.back(), 10);
    // More ink for denser characters, in the order any monospace font has them.
    EXPECT_LT(ink(*findGlyph(U'.')), ink(*findGlyph(U':')));
    EXPECT_LT(ink(*findGlyph(U':')), ink(*findGlyph(U'+')));
    EXPECT_LT(ink(*findGlyph(U'+')), ink(*findGlyph(U'@')));
    EXPECT_LT(ink(*findGlyph(U'@')), ink(*findGlyph(U'█')));
}

}  // namespace
}  // namespace pixolune::image_ops
