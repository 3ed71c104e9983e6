#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

#include "picture/ascii.h"

namespace pixolune::cli {
namespace {

std::optional<int> positive(std::string_view s) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v <= 0) return std::nullopt;
    return v;
}

std::string_view environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
}

}  // namespace

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

bool sameTerminal(int a, int b) {
    struct stat sa {
    }, sb{};
    if (!isTerminal(a) || !isTerminal(b) || ::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

std::optional<TerminalSize> terminalSize(int fd, std::string_view columns, std::string_view lines) {
    struct winsize ws {};
    if (isTerminal(fd) && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        return TerminalSize{ws.ws_col, ws.ws_row};
    const std::optional<int> c = positive(columns);
    if (!c) return std::nullopt;
    return TerminalSize{*c, positive(lines).value_or(0)};
}

exporting::TerminalColours coloursFor(std::string_view colorterm) {
    if (equalsLowerAscii(colorterm, "truecolor") || equalsLowerAscii(colorterm, "24bit"))
        return exporting::TerminalColours::TrueColour;
    return exporting::TerminalColours::Palette256;
}

Streams inspectStreams(int out, int err) {
    Streams s;
    s.outIsTerminal = isTerminal(out);
    s.errIsTerminal = isTerminal(err);
    s.sameTerminal = sameTerminal(out, err);
    if (s.outIsTerminal) s.size = terminalSize(out, environment("COLUMNS"), environment("LINES"));
    s.colours = coloursFor(environment("COLORTERM"));
    return s;
}

bool progressBarAllowed(const Streams& s, bool writesStandardOutput) {
    return s.errIsTerminal && !(writesStandardOutput && s.sameTerminal);
}

}  // namespace pixolune::cli
