/*
 * Wraps the generated glyph table in one shared atlas and finds characters in it by binary search,
 * which relies on ascending code points.
 */
#include "image_ops/glyph_atlas.h"

#include <algorithm>

namespace pixolune::image_ops {

const GlyphAtlas& glyphAtlas() {
    // Built on the first call; its span views the generated table, so no glyph is copied.
    static const GlyphAtlas atlas{generated::kAtlasFontName,
                                  generated::kAtlasFontVersion,
                                  {generated::kAtlasGlyphs, generated::kAtlasGlyphCount}};
    return atlas;
}

const AtlasGlyph* findGlyph(char32_t codePoint) {
    const std::span<const AtlasGlyph> glyphs = glyphAtlas().glyphs;
    const auto it = std::lower_bound(glyphs.begin(), glyphs.end(), codePoint,
                                     [](const AtlasGlyph& g, char32_t c) { return g.codePoint < c; });
    // For an absent character the search stops at the next larger one or at the end, hence both
    // tests.
    return it != glyphs.end() && it->codePoint == codePoint ? &*it : nullptr;
}

}  // namespace pixolune::image_ops
