// What the converter's standard streams are: terminals or not, one terminal shared by both, the size and
// colour depth of the terminal that standard output shows. The decisions built on them (format, size,
// encoding, whether a progress bar may be drawn) read this, so a test can state them without a terminal.
#pragma once

#include <optional>
#include <string_view>

#include "export/terminal_writer.h"
#include "image_ops/art_size.h"

namespace pixolune::cli {

struct TerminalSize {
    int columns = 0;
    int rows = 0;  // 0: not known
    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

struct Streams {
    bool outIsTerminal = false;
    bool errIsTerminal = false;
    bool sameTerminal = false;         // standard output and standard error are one terminal device
    std::optional<TerminalSize> size;  // of standard output's terminal; empty when it is none
    // Of the terminal the art is shown on, when it tells its size in pixels.
    std::optional<image_ops::Ratio> cellAspect;
    exporting::TerminalColours colours = exporting::TerminalColours::Palette256;
    // Standard output is a pipe and the program has a controlling terminal (/dev/tty): an interactive
    // pipeline such as "| less -R", whose art ends up on that terminal. Its size and cell aspect are then
    // in `size` and `cellAspect`; cron and servers have no such terminal.
    bool outIsPipe = false;
    bool pipeToTerminal = false;
    bool errIsThatTerminal = false;  // standard error is the controlling terminal too
    // The descriptors among 0, 1 and 2 that were closed when the program started (bit 1 << fd).
    int closed = 0;
};

bool isTerminal(int fd);

// Whether the two descriptors are one terminal device (the same character device, by st_rdev).
bool sameTerminal(int a, int b);

// The size of the terminal `fd` is (TIOCGWINSZ); where that gives none (no terminal, or a size of 0), the
// COLUMNS and LINES values given (positive whole numbers) stand in, LINES being optional. Empty when no
// column count is known.
std::optional<TerminalSize> terminalSize(int fd, std::string_view columns, std::string_view lines);

// A character cell's height over its width, to three decimals, from the pixels the terminal `fd` says it
// has (TIOCGWINSZ's ws_xpixel and ws_ypixel); empty when it says none.
std::optional<image_ops::Ratio> cellAspectOf(int fd);

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so no file the program opens later
// takes its place; returns those that were (bit 1 << fd).
int reopenClosedStandardStreams();

// COLORTERM "truecolor" or "24bit" (in any case) is 24-bit colour; anything else, or none, 256 colours.
exporting::TerminalColours coloursFor(std::string_view colorterm);

// The streams `out` and `err` as they are, with COLORTERM, COLUMNS and LINES from the environment, and the
// controlling terminal when `out` is a pipe.
Streams inspectStreams(int out = 1, int err = 2);

// A progress bar is drawn only on a terminal standard error that does not also show what is written to
// standard output, so it never lands between lines of art; with every output in files it may.
bool progressBarAllowed(const Streams& s, bool writesStandardOutput = true);

}  // namespace pixolune::cli
