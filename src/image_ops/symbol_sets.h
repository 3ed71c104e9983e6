// The symbol sets of shape-matched art, one row each: the names the converter's --symbols parses and its
// help, manual and completion list, the characters the cell matcher chooses from, and which text
// encodings can write them. The window and the page read the same rows.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image_ops/glyph_atlas.h"

namespace pixolune::image_ops {

enum class SymbolSetId { Half, Blocks, Ascii, Braille, All };

struct SymbolSet {
    SymbolSetId id;
    std::string_view name;  // "half", "blocks", "ascii", "braille", "all"
    std::string_view help;  // one line for the converter's help and manual
    // The characters asked for, UTF-32; those the atlas lacks are left out (symbolGlyphs).
    std::u32string_view characters;
    bool shiftJis;  // every character has a Shift_JIS code (UTF-8 writes them all; exporting::canWrite)
};

// In SymbolSetId order.
std::span<const SymbolSet> allSymbolSets();
const SymbolSet& symbolSet(SymbolSetId id);
// nullptr when there is no such set (names are matched exactly).
const SymbolSet* findSymbolSet(std::string_view name);

// The set's characters that the atlas has, in the set's order. Every set has a blank: the space, or in
// braille the empty pattern U+2800.
std::span<const AtlasGlyph* const> symbolGlyphs(SymbolSetId id);

// The names of all sets joined by ", ", for usage messages and help.
std::string symbolSetNames();

}  // namespace pixolune::image_ops
