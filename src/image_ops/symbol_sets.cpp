/*
 * Builds the characters of the symbol sets at compile time and gathers them in one table, kSets,
 * which the functions below read. The table follows the order of SymbolSetId, so an id serves as
 * the index both there and in the glyph lists. Those lists are made at run time, when symbolGlyphs
 * first looks the characters up in the atlas.
 */
#include "image_ops/symbol_sets.h"

#include <array>

namespace pixolune::image_ops {
namespace {

using enum SymbolSetId;

// Box drawing U+2500..257F, block elements U+2580..259F and geometric shapes U+25A0..25FF make one run;
// braille U+2800..28FF another.
constexpr std::u32string_view kHalf = U" ▀▄█";
constexpr std::u32string_view kBlocks = U" ▀▄▌▐▖▗▘▝▚▞▙▛▜▟▁▂▃▅▆▇▏▎▍▋▊▉█";

template <char32_t first, char32_t last>
constexpr std::array<char32_t, last - first + 1> run() {
    std::array<char32_t, last - first + 1> a{};
    for (char32_t c = first; c <= last; ++c) a[c - first] = c;
    return a;
}
constexpr auto kAsciiRun = run<0x20, 0x7E>();
constexpr auto kBrailleRun = run<0x2800, 0x28FF>();
constexpr auto kShapesRun = run<0x2500, 0x25FF>();
constexpr std::u32string_view kAscii(kAsciiRun.data(), kAsciiRun.size());
constexpr std::u32string_view kBraille(kBrailleRun.data(), kBrailleRun.size());

// Terminals give U+25FD and U+25FE (small squares with an emoji form) two cells, which would shift the
// rest of the line.
constexpr bool wide(char32_t c) { return c == 0x25FD || c == 0x25FE; }

// The union: ASCII, then the blocks, shades, box drawing and geometric shapes, then braille.
constexpr auto kAllRun = [] {
    // The 2 taken off stands for the pair wide() refuses, so the array is filled exactly: 95 + 254
    // + 256 = 605. Should wide() refuse more, this size must shrink too, or the union ends in
    // U+0000 entries.
    std::array<char32_t, kAsciiRun.size() + kShapesRun.size() - 2 + kBrailleRun.size()> a{};
    std::size_t n = 0;
    for (char32_t c : kAsciiRun) a[n++] = c;
    for (char32_t c : kShapesRun)
        if (!wide(c)) a[n++] = c;
    for (char32_t c : kBrailleRun) a[n++] = c;
    return a;
}();
constexpr std::u32string_view kAll(kAllRun.data(), kAllRun.size());

constexpr std::array<SymbolSet, 5> kSets = {{
    {Half, "half", "upper half blocks, two pixels a cell (the terminal art of before)", kHalf, false},
    {Blocks, "blocks", "half, quadrant and eighth blocks", kBlocks, false},
    {Ascii, "ascii", "printable ASCII characters", kAscii, true},
    {Braille, "braille", "braille patterns, eight dots a cell", kBraille, false},
    {All, "all", "all of the above, with shades, box drawing and geometric shapes", kAll, false},
}};
// symbolSet() indexes by id, so a row out of order would give the wrong set.
static_assert(kSets[0].id == Half && kSets[1].id == Blocks && kSets[2].id == Ascii &&
              kSets[3].id == Braille && kSets[4].id == All);

}  // namespace

std::span<const SymbolSet> allSymbolSets() { return kSets; }

// The id is not range-checked: it must be one of the enumerators.
const SymbolSet& symbolSet(SymbolSetId id) { return kSets[static_cast<std::size_t>(id)]; }

const SymbolSet* findSymbolSet(std::string_view name) {
    for (const SymbolSet& s : kSets)
        if (s.name == name) return &s;
    return nullptr;
}

std::span<const AtlasGlyph* const> symbolGlyphs(SymbolSetId id) {
    // The first call fills the lists of all sets; they never change afterwards, so the spans
    // handed out stay valid.
    static const auto glyphs = [] {
        std::array<std::vector<const AtlasGlyph*>, kSets.size()> made;
        for (const SymbolSet& s : kSets)
            for (char32_t c : s.characters)
                if (const AtlasGlyph* g = findGlyph(c)) made[static_cast<std::size_t>(s.id)].push_back(g);
        return made;
    }();
    return glyphs[static_cast<std::size_t>(id)];
}

std::string symbolSetNames() {
    std::string names;
    // The first name gets no separator: "half, blocks, ascii, braille, all".
    for (const SymbolSet& s : kSets) names += (names.empty() ? "" : ", ") + std::string(s.name);
    return names;
}

}  // namespace pixolune::image_ops
