// The glyph atlas: how much of every sample of a character cell each character of the symbol sets inks,
// taken from one monospace font when the table was made (make_glyph_atlas), so nothing reads a font at
// run time and the web page matches and draws with the same table.
//
// A cell is kCellWidth × kCellHeight samples (1:2, as terminal cells are), row by row from the top left.
// Font characters are placed as a terminal places them: the advance fills the cell width, the font's line
// (ascent + descent) is centred in the cell height, the pen at the cell's left edge; what falls outside the
// cell is cut off. Block elements, shades and braille are drawn geometrically to fill the cell, as
// terminals draw them themselves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pixolune::image_ops {

inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
inline constexpr int kCellSamples = kCellWidth * kCellHeight;

enum class GlyphSource : std::uint8_t { Font = 0, Drawn = 1 };

struct AtlasGlyph {
    char32_t codePoint;
    GlyphSource source;
    std::array<std::uint8_t, kCellSamples> coverage;  // 0 no ink … 255 the whole sample
};

struct GlyphAtlas {
    std::string_view fontName;           // the font's full name, "DejaVu Sans Mono"
    std::string_view fontVersion;        // its version string, "Version 2.37"
    std::span<const AtlasGlyph> glyphs;  // ascending code points
};

const GlyphAtlas& glyphAtlas();

// nullptr when the atlas has no such character.
const AtlasGlyph* findGlyph(char32_t codePoint);

namespace generated {
// The generated table (glyph_atlas_table.cpp).
extern const char kAtlasFontName[];
extern const char kAtlasFontVersion[];
extern const AtlasGlyph kAtlasGlyphs[];
extern const std::size_t kAtlasGlyphCount;
}  // namespace generated

}  // namespace pixolune::image_ops
