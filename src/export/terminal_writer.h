// Character art for a terminal. A colour picture becomes cells of "▀" (U+2580) showing two pixels each,
// the upper one in the foreground and the lower one in the background, so the cells' pixels come out
// square; a gray picture becomes the standard writer's characters, the same art as the text file.
//
// Bytes produced (the sink should be UTF-8 with LF line ends; the writer ends its own lines):
//   header and footer: nothing (the footer writes a last row left over from an odd height).
//   colour form, one line per two rows (rows 2k and 2k + 1): for each column, the escapes of the colours
//   that differ from the last cell's on this line (at a line start both are written), then "▀"
//   (E2 96 80); after the last cell ESC[0m, then LF. An odd last row gives a line of its own with
//   foreground colours only. The escapes, by TerminalColours:
//     TrueColour   ESC[38;2;R;G;Bm foreground, ESC[48;2;R;G;Bm background (decimal channels)
//     Palette256   ESC[38;5;Nm, ESC[48;5;Nm with N the nearest of the colours 16..255 of the xterm
//                  palette (nearestXterm256)
//     Basic16      ESC[3Nm / ESC[9Nm foreground, ESC[4Nm / ESC[10Nm background, for the nearest of the 16
//                  ANSI colours (nearestAnsi16: 0..7 give 30..37 and 40..47, 8..15 give 90..97 and
//                  100..107)
//     None         no colour at all: the character form below, of the picture's gray values.
//   character form (a gray kind, or TerminalColours::None): each row one line, the standard writer's
//   text-file row (its ramp, the user's ramp, width correction alike), then LF; no escapes. A colour
//   picture without a ramp of the user's takes the sixteen-level ramp here, of its unreduced grays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/standard_writer.h"
#include "export/writer.h"
#include "picture/image_kind.h"

namespace pixolune::exporting {

enum class TerminalColours { TrueColour, Palette256, Basic16, None };

struct TerminalSettings {
    ImageKind kind = kLoadedKind;
    TerminalColours colours = TerminalColours::TrueColour;
    bool widthCorrection = false;  // character form only
    std::string ramp;              // character form only; as StandardSettings::ramp
    bool lightOnDark = false;      // character form only; as StandardSettings::lightOnDark
};

// The nearest colour by squared distance in red, green and blue, the lower index on a tie. The 256-colour
// palette is searched from 16 on (its 6 × 6 × 6 cube of levels 0, 95, 135, 175, 215, 255 and its gray
// ramp 8, 18, …, 238): terminals theme the first 16, so their colours are not known. The 16 ANSI colours
// are xterm's defaults: 000000 CD0000 00CD00 CDCD00 0000EE CD00CD 00CDCD E5E5E5 7F7F7F FF0000 00FF00
// FFFF00 5C5CFF FF00FF 00FFFF FFFFFF.
int nearestXterm256(Colour c);
int nearestAnsi16(Colour c);

// The bytes that leave a terminal clean after output that stopped anywhere, given the last bytes that
// reached it (`tail`, a few dozen are plenty): the rest of an escape sequence that was cut ("m"), or of a
// cut "▀" (so the cell is whole), then ESC[0m and LF. Nothing after a whole line.
std::string endOfCutOutput(std::string_view tail);

class TerminalWriter final : public Writer {
  public:
    explicit TerminalWriter(TerminalSettings settings);

    void header(TextSink& sink, const HeaderInfo& info) override;
    void row(TextSink& sink, int y, const std::uint32_t* words, int width) override;
    void footer(TextSink& sink) override;
    bool endsOwnLines() const override { return true; }
    // A line of cells holds two rows and starts afresh after its reset; a line of characters holds one.
    int bandRows() const override { return characters_ ? 1 : 2; }

  private:
    void writeLine(TextSink& sink, const std::uint32_t* upper, const std::uint32_t* lower, int width);

    TerminalSettings settings_;
    std::unique_ptr<StandardWriter> characters_;  // the character form
    std::vector<std::uint32_t> upper_;            // the upper row of the line being made
    bool haveUpper_ = false;
    std::string block_;  // "▀" in the sink's encoding
};

}  // namespace pixolune::exporting
