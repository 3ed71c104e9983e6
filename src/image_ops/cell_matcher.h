// The cell matcher of shape-matched art. A picture is read as cells of kCellWidth × kCellHeight pixels, one
// character each; for every cell the matcher chooses the character of a symbol set and the two colours
// which, blended by the character's coverage in the glyph atlas, come closest to the cell's pixels.
//
// Colour art: for a given character the two best colours have a closed form (least squares over the
// cell), and the error of any pair of colours follows from a few sums, so a character and its colours are
// judged together: in 24-bit colour the fitted colours rounded, in 256 and 16 colours the palette pairs
// around them (and, for characters that ink the cell evenly such as the shades, the pairs that mix to
// the cell's mean). Errors are measured in luma and two weighted colour differences, luma counting most.
// Characters are ranked along the cell's main axis of colour variation, first by 2 × 2 samples (one
// short dot product a character), then the best dozen by every sample; the best few are fitted in full.
// In 24-bit colour the best few are judged by their error in luma as SSIM's small windows see it (an
// error where the picture is flat counts for more than one where it varies, an even one hardly counts),
// and the chosen one's colours are fitted by squared error weighted the same way.
//
// Fixed colours (monochrome art, dark characters on light or light on dark): the characters whose ink,
// averaged over blocks of 4 × 4 samples and over the whole cell, is closest to the picture's darkness
// there (or lightness on dark), the picture's range mapped onto four fifths of the set's range of ink
// (the densest characters draw edges where there are none); among the closest dozen, the one whose edges
// with its neighbours on the line are most like the picture's.
//
// Dithering carries what a cell's drawing misses of its mean to the cells after it (diffusion: the
// Floyd–Steinberg weights over cells, so every line depends on the one above), or offsets cells by a
// 4 × 4 ordered pattern. The same pixels and settings always give the same cells.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image_ops/art_size.h"
#include "image_ops/glyph_atlas.h"
#include "image_ops/symbol_sets.h"
#include "picture/picture.h"

namespace pixolune::image_ops {

enum class CellColours { TrueColour, Palette256, Basic16, Fixed };
enum class Dither { None, Diffusion, Ordered };
enum class Background { Light, Dark };  // fixed colours: dark characters on light, or light on dark

// The weights of the matching, as the measurements in docs/art-quality.md chose them for each kind of
// colours (defaultTuning); the art-quality benchmark varies them.
struct MatchTuning {
    float chroma = 0.1f;  // weight of each colour difference against luma (colour art)
    int shortlist = 12;   // characters ranked by 2 × 2 samples, then by every sample (colour art)
    int candidates = 4;   // of those, the best fitted in full (colour art)
    int blockWidth = 4;   // the blocks of fixed-colour matching, in pixels
    int blockHeight = 4;
    float toneWeight = 300.0f;     // weight of the cell's mean ink beside the blocks' (fixed colours)
    float gradientWeight = 16.0f;  // weight of the blocks' edges against the picture's (fixed colours)
    float inkScale = 0.8f;         // the part of the set's range of ink the picture's range maps onto
    float orderedSpread = 48.0f;   // the ordered pattern's range, in channel values (in ink × 255 for fixed)
    float diffusion = 1.0f;        // the part of a cell's error carried on
    // 24-bit colour: judge characters by their error as SSIM's windows see it, and fit their colours by
    // squared error weighted towards flat parts of the picture (windowedError); 0 for plain squared error.
    int windowed = 1;
};

MatchTuning defaultTuning(CellColours colours);

struct MatchSettings {
    SymbolSetId symbols = SymbolSetId::All;
    CellColours colours = CellColours::TrueColour;
    Background background = Background::Dark;  // fixed colours only
    Dither dither = Dither::None;
    std::optional<MatchTuning> tuning = std::nullopt;  // none: defaultTuning(colours)
};

struct Cell {
    char32_t character = U' ';
    Colour foreground = 0;  // the colour the character's ink is drawn in
    Colour background = 0;  // the colour of the rest of the cell
    // The palette entries of the colours: 16..255 of the xterm palette in 256 colours, 0..15 in 16
    // colours; −1 in 24-bit colour and for fixed colours.
    int foregroundIndex = -1;
    int backgroundIndex = -1;
    std::uint16_t glyph = 0;  // the character's place in symbolGlyphs of the set
    friend bool operator==(const Cell&, const Cell&) = default;
};

// The xterm palette: 0..15 xterm's default colours (000000 CD0000 00CD00 CDCD00 0000EE CD00CD 00CDCD
// E5E5E5 7F7F7F FF0000 00FF00 FFFF00 5C5CFF FF00FF 00FFFF FFFFFF), 16..231 the 6 × 6 × 6 cube of levels
// 0, 95, 135, 175, 215, 255, 232..255 the grays 8, 18, …, 238.
Colour xtermColour(int index);

// The fixed colours: ink and paper of Background::Light are black on white, of Dark light gray E5E5E5
// (a terminal's usual text colour) on black.
Colour fixedInk(Background background);
Colour fixedPaper(Background background);

class CellMatcher {
  public:
    explicit CellMatcher(const MatchSettings& settings);
    ~CellMatcher();
    CellMatcher(const CellMatcher&) = delete;
    CellMatcher& operator=(const CellMatcher&) = delete;

    const MatchSettings& settings() const;

    // True when a line's cells depend on the lines before it (diffusion): the lines must be matched in
    // order, from the first, by one matcher.
    bool carriesError() const;

    // The cells of line `line` (0 for the first) from its kCellHeight rows of `width` pixels, ⌈width ÷
    // kCellWidth⌉ of them. A row that is nullptr, and pixels past `width`, read as white. A matcher that
    // carries error starts afresh at line 0.
    void matchLine(std::span<const std::uint32_t* const> rows, int width, int line, std::vector<Cell>& cells);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The size shape art of `columns` characters and/or `rows` lines (0: not asked) makes of a width × height
// picture, in cells `cellAspect` times as tall as wide: whole cells of kCellWidth × kCellHeight pixels, the
// proportions kept as artPixels keeps them. Neither asked: the picture's own size (its pixels square,
// the last cells of a line or the last line partly white).
PixelSize shapeArtPixels(std::int64_t width, std::int64_t height, std::int64_t columns, std::int64_t rows,
                         Ratio cellAspect = {2, 1});

}  // namespace pixolune::image_ops
