/*
 * Gathers pixel rows until a line of cells is full, has the matcher choose a glyph and colours for
 * each cell, and writes the line as bytes prepared beforehand. The tables made by prepare() are
 * indexed by the glyph number the matcher returns, so writing a cell is a lookup plus any colour
 * escapes. Rows must arrive from top to bottom, and footer() has to follow the last one, because
 * it writes a line that is still incomplete.
 */
#include "export/shape_writer.h"

#include <algorithm>
#include <utility>

#include "export/standard_writer.h"

namespace pixolune::exporting {
namespace {

using image_ops::Cell;
using image_ops::CellColours;
using image_ops::kCellHeight;

// The lead byte carries the top bits and each following byte six more. U+2588 takes the three-byte
// branch: 0xE0 | 2, 0x80 | 0x16 and 0x80 | 0x08 give E2 96 88.
std::string utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// Writes no leading zeros but keeps inner ones: 105 gives '1', then 10 % 10 = '0', then '5'.
// Values must stay below 1000, as the hundreds are written as one digit.
void appendNumber(std::string& out, unsigned v) {
    if (v >= 100) out += static_cast<char>('0' + v / 100);
    if (v >= 10) out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

// The escape that sets the foreground or the background to a cell's colour in `colours`.
void appendEscape(std::string& out, CellColours colours, bool background, Colour c, int index) {
    out += "\x1b[";
    if (colours == CellColours::Palette256) {
        out += background ? "48;5;" : "38;5;";
        appendNumber(out, static_cast<unsigned>(index));
    } else if (colours == CellColours::Basic16) {
        const unsigned i = static_cast<unsigned>(index);
        // Index 9 gives 90 + 9 - 8 = 91 for the foreground and 101 for the background; index 1
        // gives 31 and 41.
        appendNumber(out, (i < 8 ? 30 + i : 90 + i - 8) + (background ? 10 : 0));
    } else {
        out += background ? "48;2;" : "38;2;";
        // A Colour holds red in its lowest byte, so shifting upwards yields the R;G;B order the
        // escape needs.
        appendNumber(out, c & 255u);
        out += ';';
        appendNumber(out, (c >> 8) & 255u);
        out += ';';
        appendNumber(out, (c >> 16) & 255u);
    }
    out += 'm';
}

}  // namespace

image_ops::MatchSettings fixedColours(image_ops::MatchSettings match) {
    match.colours = CellColours::Fixed;
    return match;
}

// matcher_ is built from settings_, not from the moved-from parameter, which relies on settings_
// being declared first in the class.
ShapeWriter::ShapeWriter(ShapeSettings settings)
    : settings_(std::move(settings)),
      matcher_(settings_.form == ShapeForm::Terminal ? settings_.match : fixedColours(settings_.match)) {}

// Appends one entry to inks_ and one to bytes_ for each glyph of the set, in the set's order; both
// must stay in step because writeLine() indexes them with the same number.
void ShapeWriter::prepare(TextSink& sink) {
    if (prepared_) return;
    // Set before the loop, so a sink that refuses a character is not asked again and the tables
    // are never filled twice.
    prepared_ = true;
    const bool page = settings_.form == ShapeForm::Page;
    for (const image_ops::AtlasGlyph* g : image_ops::symbolGlyphs(matcher_.settings().symbols)) {
        const char32_t c = g->codePoint;
        const auto every = [g](int v) {
            return std::all_of(g->coverage.begin(), g->coverage.end(), [v](int a) { return a == v; });
        };
        // Only exact 0 or 255 throughout counts as None or All. A glyph with a single value of 254
        // is Some, and both its colours are written.
        inks_.push_back(every(0) ? Inks::None : every(255) ? Inks::All : Inks::Some);
        if (page && c == U'<')
            bytes_.emplace_back("&lt;");
        else if (page && c == U'>')
            bytes_.emplace_back("&gt;");
        else if (page && c == U'&')
            bytes_.emplace_back("&amp;");
        else if (c < 0x80 || sink.encoding() == TextEncoding::Utf8)
            bytes_.push_back(utf8Of(c));
        else
            bytes_.push_back(sink.encoded(utf8Of(c)));  // fails the sink when there is no such character
    }
}

// A temporary StandardWriter supplies the page's opening lines. Its kind only selects a ramp,
// which has no effect on them, since no pixel row passes through it.
void ShapeWriter::header(TextSink& sink, const HeaderInfo& info) {
    prepare(sink);
    if (settings_.form == ShapeForm::Page)
        StandardWriter(StandardSettings{ImageKind::SixteenLevel, true, false, settings_.caption, {}})
            .header(sink, info);
}

void ShapeWriter::row(TextSink& sink, int, const std::uint32_t* words, int width) {
    prepare(sink);
    // The first row of each line of cells fixes the width and refills the buffer with white, so no
    // pixels of the previous line remain.
    if (rowsHeld_ == 0) {
        width_ = std::max(width, 0);
        lines_.assign(static_cast<std::size_t>(width_) * kCellHeight, 0xFFFFFFu);
    }
    // A row longer than the line's first is cut to it; a shorter one reads white beyond its end.
    std::copy(words, words + std::min(std::max(width, 0), width_),
              lines_.begin() + static_cast<std::ptrdiff_t>(rowsHeld_) * width_);
    // The count goes up before the test, so the row just copied is part of the line written.
    if (++rowsHeld_ == kCellHeight) writeLine(sink, rowsHeld_);
}

void ShapeWriter::writeLine(TextSink& sink, int rows) {
    const std::uint32_t* pointers[kCellHeight] = {};
    // Pointers from `rows` onwards stay null instead of pointing at the white rows in lines_.
    for (int y = 0; y < rows; ++y) pointers[y] = lines_.data() + static_cast<std::size_t>(y) * width_;
    // line_ counts lines of cells, not pixel rows, and runs on through the whole picture.
    matcher_.matchLine(pointers, width_, line_++, cells_);
    rowsHeld_ = 0;

    std::string out;
    const CellColours colours = matcher_.settings().colours;
    const bool escapes = settings_.form == ShapeForm::Terminal && colours != CellColours::Fixed;
    // These start afresh on each line because the reset at the end of the previous one dropped
    // both colours.
    bool haveForeground = false, haveBackground = false;
    Colour foreground = 0, background = 0;
    int foregroundIndex = -1, backgroundIndex = -1;
    for (const Cell& c : cells_) {
        if (escapes) {
            const bool blank = inks_[c.glyph] == Inks::None;
            const bool full = inks_[c.glyph] == Inks::All;
            // With a red letter, a blank and another letter of the same red, the red is written
            // once: the blank skips this branch and leaves the remembered foreground alone.
            if (!blank &&
                (!haveForeground || c.foreground != foreground || c.foregroundIndex != foregroundIndex)) {
                appendEscape(out, colours, false, c.foreground, c.foregroundIndex);
                haveForeground = true, foreground = c.foreground, foregroundIndex = c.foregroundIndex;
            }
            if (!full &&
                (!haveBackground || c.background != background || c.backgroundIndex != backgroundIndex)) {
                appendEscape(out, colours, true, c.background, c.backgroundIndex);
                haveBackground = true, background = c.background, backgroundIndex = c.backgroundIndex;
            }
        }
        out += bytes_[c.glyph];
    }
    // Comes before the line end so that the last background does not carry over into what follows.
    if (escapes) out += "\x1b[0m";
    // The bytes are already in the sink's encoding, so they go out raw.
    sink.raw(out);
    sink.endLine();
}

void ShapeWriter::footer(TextSink& sink) {
    // Must precede the page's closing line. writeLine() clears rowsHeld_, so a second footer()
    // would not repeat the characters.
    if (rowsHeld_ > 0) writeLine(sink, rowsHeld_);
    if (settings_.form == ShapeForm::Page)
        StandardWriter(StandardSettings{ImageKind::SixteenLevel, true, false, settings_.caption, {}})
            .footer(sink);
}

}  // namespace pixolune::exporting
