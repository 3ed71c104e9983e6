/*
 * Turns character art into pixels in two stages: a text writer first produces the art in memory,
 * then that text is parsed back into coloured cells and painted glyph by glyph. drawArt prepares
 * the settings and makes the text, drawArtText reads it and paints, and exportArtPng encodes the
 * result. Because the painter understands only characters and escapes, drawArt asks for UTF-8 with
 * LF ends and no page markup. The decoded-size limit is tested on the predicted size before the
 * text is made, and again on the real size before the picture is.
 */
#include "export/art_drawing.h"

#include <algorithm>
#include <vector>

#include "codecs/png_writer.h"
#include "export/export_driver.h"
#include "export/shape_art.h"
#include "image_ops/cell_matcher.h"
#include "image_ops/glyph_atlas.h"
#include "picture/limits.h"

namespace pixolune::exporting {
namespace {

using image_ops::kCellHeight;
using image_ops::kCellWidth;

// A missing character: a box one sample inside the cell's edges.
const image_ops::AtlasGlyph& hollowBox() {
    static const image_ops::AtlasGlyph box = [] {
        image_ops::AtlasGlyph g{0xFFFD, image_ops::GlyphSource::Drawn, {}};
        // In an 8 × 16 cell the outline runs along columns 1 and 6 and rows 2 and 13.
        for (int y = 2; y < kCellHeight - 2; ++y)
            for (int x = 1; x < kCellWidth - 1; ++x)
                if (y == 2 || y == kCellHeight - 3 || x == 1 || x == kCellWidth - 2)
                    g.coverage[static_cast<std::size_t>(y * kCellWidth + x)] = 255;
        return g;
    }();
    return box;
}

struct DrawnCell {
    char32_t character;
    Colour foreground;
    Colour background;
};

// The next code point of `s` from `at`, or −1 for a malformed sequence.
long nextCodePoint(std::string_view s, std::size_t& at) {
    // `at` must be inside `s` on entry; it is moved past each byte read, also when the sequence
    // turns out malformed.
    const auto lead = static_cast<unsigned char>(s[at++]);
    if (lead < 0x80) return lead;
    // The count of continuation bytes. 0x80 to 0xC1 cannot start a character: they are
    // continuation bytes or leads of overlong forms.
    const int extra = lead >= 0xF0 && lead < 0xF5   ? 3
                      : lead >= 0xE0                ? 2
                      : lead >= 0xC2 && lead < 0xE0 ? 1
                                                    : -1;
    // Tested before the loop reads on, so a sequence cut short by the end of the text is malformed
    // rather than read past it.
    if (extra < 0 || at + static_cast<std::size_t>(extra) > s.size()) return -1;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. E2 96 A0 gives 2, then 0x96, then 0x25A0 (■).
    long c = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        const auto b = static_cast<unsigned char>(s[at++]);
        if ((b & 0xC0) != 0x80) return -1;
        c = c << 6 | (b & 0x3F);
    }
    return c;
}

// SGR parameters to colours, as terminal art sets them.
void applySgr(const std::vector<int>& p, Colour& fg, Colour& bg, Colour defaultFg, Colour defaultBg) {
    // ESC[m without parameters is a full reset, like ESC[0m.
    if (p.empty()) {
        fg = defaultFg, bg = defaultBg;
        return;
    }
    // Parameters act from left to right on the colours already set, so 0;31 resets both and then
    // sets the foreground.
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int n = p[i];
        if (n == 0) {
            fg = defaultFg, bg = defaultBg;
        } else if (n == 39) {
            fg = defaultFg;
        } else if (n == 49) {
            bg = defaultBg;
        } else if (n >= 30 && n <= 37) {
            fg = image_ops::xtermColour(n - 30);
        } else if (n >= 90 && n <= 97) {
            fg = image_ops::xtermColour(n - 90 + 8);
        } else if (n >= 40 && n <= 47) {
            bg = image_ops::xtermColour(n - 40);
        } else if (n >= 100 && n <= 107) {
            bg = image_ops::xtermColour(n - 100 + 8);
        } else if ((n == 38 || n == 48) && i + 1 < p.size()) {
            // The operands are skipped once used; otherwise the 31 of 38;5;31 would be taken as a
            // foreground code of its own. When operands are missing, the colour stays and the next
            // parameters are read as ordinary codes.
            Colour& c = n == 38 ? fg : bg;
            if (p[i + 1] == 5 && i + 2 < p.size()) {
                c = image_ops::xtermColour(std::clamp(p[i + 2], 0, 255));
                i += 2;
            } else if (p[i + 1] == 2 && i + 4 < p.size()) {
                c = composeColour(p[i + 2], p[i + 3], p[i + 4]);
                i += 4;
            }
        }
    }
}

// Columns and lines the character form of the settings makes of a width × height view.
void artCells(const ExportSettings& s, std::int64_t width, std::int64_t height, std::int64_t& columns,
              std::int64_t& lines) {
    if (colourCells(s) && !shapeMatched(s)) {
        // A half-block line holds two pixel rows, and an odd last row still needs a line: 5 rows
        // make 3 lines.
        columns = width, lines = (height + 1) / 2;
    } else if (shapeMatched(s)) {
        // Rounded up, so a partly filled cell counts: a width of 17 with cells 8 wide makes 3
        // columns.
        columns = (width + kCellWidth - 1) / kCellWidth, lines = (height + kCellHeight - 1) / kCellHeight;
    } else {
        columns = width * (s.widthCorrection ? 2 : 1), lines = height;
    }
}

}  // namespace

Result<Picture> drawArtText(std::string_view utf8, Colour foreground, Colour background) {
    // The cells are collected first because the picture's width is known only after the longest
    // line. One row exists from the start, so rows.back() is valid even before a line end.
    std::vector<std::vector<DrawnCell>> rows(1);
    Colour fg = foreground, bg = background;
    std::size_t columns = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const char c = utf8[at];
        if (c == '\x1b') {
            // CSI: parameters and intermediates up to a final byte 0x40..0x7E.
            if (at + 1 >= utf8.size() || utf8[at + 1] != '[') {
                // Any other escape is taken as two bytes. This may move `at` past the end, which
                // the loop condition accepts.
                at += 2;
                continue;
            }
            std::size_t end = at + 2;
            while (end < utf8.size() && !(utf8[end] >= 0x40 && utf8[end] <= 0x7E)) ++end;
            // An escape without its final byte drops the rest of the text; the cells read so far
            // are still drawn.
            if (end >= utf8.size()) break;
            if (utf8[end] == 'm') {
                std::vector<int> params;
                int value = 0;
                bool any = false;
                for (std::size_t i = at + 2; i < end; ++i) {
                    if (utf8[i] >= '0' && utf8[i] <= '9') {
                        // The cap keeps a long run of digits from overflowing: the largest
                        // intermediate value is 1000009.
                        value = std::min(value * 10 + (utf8[i] - '0'), 100000);
                        any = true;
                    } else if (utf8[i] == ';' || utf8[i] == ':') {
                        params.push_back(value);
                        value = 0;
                        any = true;
                    }
                }
                // The last parameter has no separator after it. `any` tells ESC[m, which passes an
                // empty list, from ESC[;31m, which passes 0 and 31.
                if (any) params.push_back(value);
                applySgr(params, fg, bg, foreground, background);
            }
            at = end + 1;
            continue;
        }
        if (c == '\n') {
            // The colours carry over to the new line; only an escape changes them.
            rows.emplace_back();
            ++at;
            continue;
        }
        const long cp = nextCodePoint(utf8, at);
        if (cp < 0) return Error{ErrorCode::InvalidArgument, "the art is not UTF-8 text"};
        if (cp < 0x20 || cp == 0x7F) continue;  // CR and other controls take no cell
        rows.back().push_back({static_cast<char32_t>(cp), fg, bg});
        columns = std::max(columns, rows.back().size());
    }
    if (rows.size() > 1 && rows.back().empty()) rows.pop_back();  // the last line's end starts no line
    // Empty text still makes one blank cell. The sizes are 64-bit so that the limit is tested
    // before they are narrowed to int.
    const std::int64_t w = static_cast<std::int64_t>(std::max<std::size_t>(columns, 1)) * kCellWidth;
    const std::int64_t h = static_cast<std::int64_t>(rows.size()) * kCellHeight;
    if (!fitsDecodedLimit(w, h))
        return Error{ErrorCode::TooLarge,
                     "the drawing would be " + std::to_string(w) + " × " + std::to_string(h) +
                         " pixels, beyond the decoded-size limit; fewer columns make it smaller"};
    // The fill gives the places that shorter lines leave empty their background, as the loops
    // below visit only stored cells.
    Picture picture(static_cast<int>(w), static_cast<int>(h), background);
    for (std::size_t line = 0; line < rows.size(); ++line)
        for (std::size_t col = 0; col < rows[line].size(); ++col) {
            const DrawnCell& cell = rows[line][col];
            const image_ops::AtlasGlyph* found = image_ops::findGlyph(cell.character);
            const image_ops::AtlasGlyph& g = found ? *found : hollowBox();
            const Rgb f = splitColour(cell.foreground), b = splitColour(cell.background);
            for (int y = 0; y < kCellHeight; ++y) {
                std::uint32_t* out = picture.row(static_cast<int>(line) * kCellHeight + y) + col * kCellWidth;
                for (int x = 0; x < kCellWidth; ++x) {
                    const int a = g.coverage[static_cast<std::size_t>(y * kCellWidth + x)];
                    const auto mix = [a](int from, int to) {
                        // Adding 127 rounds to the nearest level; coverage 0 gives `from` exactly
                        // and 255 gives `to`. From 0 to 229 at coverage 128 the result is 115.
                        return (from * (255 - a) + to * a + 127) / 255;
                    };
                    out[x] = composeColour(mix(b.red, f.red), mix(b.green, f.green), mix(b.blue, f.blue)) |
                             Picture::kOpaque;
                }
            }
        }
    return picture;
}

Result<Picture> drawArt(const Picture& view, const ExportSettings& settings) {
    // Png itself is refused too, so a caller must first resolve it with drawnSettings, as
    // exportPicture does.
    if (settings.saveMode != ExportMode::Text && settings.saveMode != ExportMode::StandardHtml &&
        settings.saveMode != ExportMode::Terminal)
        return Error{ErrorCode::InvalidArgument, "only character art can be drawn, not the " +
                                                     std::string(exportForm(settings.saveMode).name) +
                                                     " form"};
    ExportSettings s = settings;
    // The page's markup would otherwise be drawn as characters. As Text, the ramp also follows the
    // background setting, which the paper chosen below has to match.
    if (s.saveMode == ExportMode::StandardHtml) s.saveMode = ExportMode::Text;  // the same characters
    s.encoding = TextEncoding::Utf8;
    s.lineEnd = LineEnd::Lf;
    std::int64_t columns = 0, lines = 0;
    artCells(s, view.width(), view.height(), columns, lines);
    // An empty view counts as one cell, matching the smallest picture drawArtText makes.
    if (!fitsDecodedLimit(std::max<std::int64_t>(columns, 1) * kCellWidth,
                          std::max<std::int64_t>(lines, 1) * kCellHeight))
        return Error{ErrorCode::TooLarge,
                     "a drawing of " + std::to_string(columns) + " × " + std::to_string(lines) +
                         " characters would pass the decoded-size limit; fewer columns make it "
                         "smaller"};
    Result<std::unique_ptr<Writer>> writer = makeExportWriter(s);
    if (!writer) return writer.error();
    StringSink text;
    TextSink sink(text, s.encoding, s.lineEnd);
    // The walk ends by flushing the sink, so text.bytes is read only after it has succeeded.
    if (Status st = writeTextExport(view, **writer, sink); !st) return st.error();
    // Monochrome art was made for its background (standard art's ramp reversed on Dark); colour cells
    // show as in a terminal.
    const bool dark = colourCells(s) || s.background == image_ops::Background::Dark;
    const image_ops::Background as = dark ? image_ops::Background::Dark : image_ops::Background::Light;
    return drawArtText(text.bytes, image_ops::fixedInk(as), image_ops::fixedPaper(as));
}

Status exportArtPng(const Picture& view, const ExportSettings& settings, ByteSink& out) {
    // `out` is untouched until the drawing is complete, so a refusal or a writer's error leaves no
    // partial PNG in it.
    Result<Picture> drawing = drawArt(view, settings);
    if (!drawing) return drawing.error();
    if (!writePng(*drawing, out)) return Error{ErrorCode::WriteFailed, "the PNG could not be written"};
    return Status::success();
}

}  // namespace pixolune::exporting
