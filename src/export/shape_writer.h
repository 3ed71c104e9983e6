// Shape-matched character art: the cell matcher's characters (and colours) for every cell of kCellWidth ×
// kCellHeight pixels, so the picture is resized to whole cells first (image_ops::shapeArtPixels).
//
// Bytes produced (one line of characters per kCellHeight rows; the writer ends its own lines with the
// sink's line end; a last line of fewer rows is matched with the missing rows white):
//   Terminal, in colour (24-bit, 256 or 16 colours): for each cell the escapes of the colours it shows
//     that differ from the last ones written on this line (none is at a line start), the foreground's
//     first, then the character in the sink's encoding. A blank (the space, braille's empty pattern)
//     shows only its background and a full block "█" only its foreground, so the other colour is
//     neither written nor changed there. After the last cell ESC[0m, then the line end. The
//     escapes are those of TerminalWriter: ESC[38;2;R;G;Bm / ESC[48;2;R;G;Bm, ESC[38;5;Nm / ESC[48;5;Nm
//     (N 16..255), ESC[3Nm ESC[9Nm / ESC[4Nm ESC[10Nm (the 16 colours 0..7 and 8..15).
//   Terminal with fixed colours, and Text: the characters of each line, then the line end; no escapes.
//   Page: the standard page's seven header lines, every line of characters with "<", ">" and "&" as
//     &lt; &gt; &amp;, then the standard page's footer line.
// A character the sink's encoding cannot write fails the sink (canWrite tells beforehand).
#pragma once

#include <string>
#include <vector>

#include "export/writer.h"
#include "image_ops/cell_matcher.h"

namespace pixolune::exporting {

enum class ShapeForm { Terminal, Text, Page };

struct ShapeSettings {
    ShapeForm form = ShapeForm::Terminal;
    image_ops::MatchSettings match;                   // Text and Page have fixed colours whatever it says
    std::string caption = std::string(kMainCaption);  // Page
};

class ShapeWriter final : public Writer {
  public:
    explicit ShapeWriter(ShapeSettings settings);

    void header(TextSink& sink, const HeaderInfo& info) override;
    void row(TextSink& sink, int y, const std::uint32_t* words, int width) override;
    void footer(TextSink& sink) override;
    bool endsOwnLines() const override { return true; }
    // A line of cells holds kCellHeight rows and starts afresh, unless diffusion carries error down.
    int bandRows() const override { return matcher_.carriesError() ? 0 : image_ops::kCellHeight; }

  private:
    void prepare(TextSink& sink);
    void writeLine(TextSink& sink, int rows);

    ShapeSettings settings_;
    image_ops::CellMatcher matcher_;
    bool prepared_ = false;
    std::vector<std::string> bytes_;  // by glyph: the character in the sink's encoding (or an HTML entity)
    enum class Inks : std::uint8_t { None, Some, All };
    std::vector<Inks> inks_;            // by glyph: whether it inks nothing of the cell, or all of it
    std::vector<std::uint32_t> lines_;  // the rows of the line being gathered
    int width_ = 0;
    int rowsHeld_ = 0;
    int line_ = 0;
    std::vector<image_ops::Cell> cells_;
};

// The form's settings as the export form table makes them: Text and Page, and Terminal without colour,
// have fixed colours.
image_ops::MatchSettings fixedColours(image_ops::MatchSettings match);

}  // namespace pixolune::exporting
