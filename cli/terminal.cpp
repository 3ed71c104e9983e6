/*
 * Works out what the standard streams are connected to, by asking the kernel through isatty, fstat
 * and ioctl and falling back to environment text for the size. inspectStreams gathers the answers
 * into one Streams value, which progressBarAllowed then reads without making system calls. When
 * standard output is a pipe, the size and cell shape come from the controlling terminal instead.
 * Reopening closed descriptors is a separate step that changes the process, and it has to run
 * before other files are opened.
 */
#include "cli/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "picture/ascii.h"

namespace pixolune::cli {
namespace {

std::optional<int> positive(std::string_view s) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be the number: "80x", " 80" and "+80" are refused, as are zero,
    // negatives and values too large for an int.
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
    // A zero in either dimension discards both, so a window reported as 80 by 0 with COLUMNS=100
    // and no LINES gives 100 columns and 0 rows.
    if (isTerminal(fd) && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        return TerminalSize{ws.ws_col, ws.ws_row};
    const std::optional<int> c = positive(columns);
    if (!c) return std::nullopt;
    return TerminalSize{*c, positive(lines).value_or(0)};
}

std::optional<image_ops::Ratio> cellAspectOf(int fd) {
    struct winsize ws {};
    if (!isTerminal(fd) || ::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0 ||
        ws.ws_xpixel == 0 || ws.ws_ypixel == 0)
        return std::nullopt;
    // (ypixel / rows) / (xpixel / columns) in thousandths, rounded; kept within what --cell-aspect takes.
    const std::uint64_t tall = std::uint64_t{ws.ws_ypixel} * ws.ws_col * 1000;
    const std::uint64_t wide = std::uint64_t{ws.ws_xpixel} * ws.ws_row;
    // Adding half the divisor rounds to nearest: 80 by 24 cells on 800 by 480 pixels give tall
    // 38400000 and wide 19200, hence 2000, a cell twice as tall as wide.
    const std::uint64_t thousandths = (2 * tall + wide) / (2 * wide);
    if (thousandths == 0 || thousandths > 1000 * 1000) return std::nullopt;
    return image_ops::Ratio{thousandths, 1000};
}

int reopenClosedStandardStreams() {
    int closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        // Only EBADF means closed. Going upwards matters, since open returns the lowest free
        // number.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one, as the lower ones are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
        // With 0 and 2 closed the result is 5.
        closed |= 1 << fd;
    }
    return closed;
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
    if (s.outIsTerminal) {
        s.size = terminalSize(out, environment("COLUMNS"), environment("LINES"));
        s.cellAspect = cellAspectOf(out);
    }
    struct stat st {};
    s.outIsPipe = ::fstat(out, &st) == 0 && S_ISFIFO(st.st_mode);
    if (s.outIsPipe) {
        // Fails with ENXIO where there is no controlling terminal.
        const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (tty >= 0) {
            s.pipeToTerminal = true;
            s.size = terminalSize(tty, environment("COLUMNS"), environment("LINES"));
            s.cellAspect = cellAspectOf(tty);
            // /dev/tty's descriptor shows the inode of /dev/tty, not of the terminal: the session tells.
            s.errIsThatTerminal = isTerminal(err) && ::tcgetsid(err) == ::getsid(0);
            ::close(tty);
        }
    }
    s.colours = coloursFor(environment("COLORTERM"));
    // The closed field is still 0 here; reopenClosedStandardStreams returns that mask separately.
    return s;
}

bool progressBarAllowed(const Streams& s, bool writesStandardOutput) {
    return s.errIsTerminal && !(writesStandardOutput && s.sameTerminal);
}

}  // namespace pixolune::cli
