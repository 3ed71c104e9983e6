// The stream facts through real pseudo-terminals, pipes and files.
#include "cli/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace pixolune::cli {
namespace {

using exporting::TerminalColours;

// A pseudo-terminal pair of the given size; the far end is what a program writes to.
struct Pty {
    // Both stay -1 if openpty fails, so the destructor then closes only invalid descriptors, which
    // close rejects.
    int master = -1;
    int slave = -1;
    explicit Pty(unsigned short columns = 80, unsigned short rows = 24) {
        struct winsize ws {};
        ws.ws_col = columns;
        ws.ws_row = rows;
        // ADD_FAILURE rather than an ASSERT macro, because a fatal assertion returns from the
        // function and cannot be used in a constructor. The test carries on with descriptors of
        // -1.
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty failed";
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
};

// Owns one descriptor and closes it at the end of the scope, also when an ASSERT leaves the test
// early.
struct Fd {
    int fd;
    ~Fd() { ::close(fd); }
};

TEST(Terminal, TerminalsPipesAndFilesAndWhichAreOneTerminal) {
    Pty a, b;
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const Fd r{pipe[0]}, w{pipe[1]};
    // A writable array, since mkstemp replaces the X's in place. The name is unlinked straight
    // away; the open descriptor keeps the file alive until it is closed.
    char name[] = "/tmp/pixolune-terminal-XXXXXX";
    const Fd file{::mkstemp(name)};
    ::unlink(name);
    // A second descriptor number for the same terminal, so comparing the numbers alone could not
    // pass the check below.
    const Fd again{::dup(a.slave)};
    const Fd devNull{::open("/dev/null", O_WRONLY)};

    EXPECT_TRUE(isTerminal(a.slave));
    EXPECT_FALSE(isTerminal(w.fd));
    EXPECT_FALSE(isTerminal(file.fd));
    EXPECT_FALSE(isTerminal(devNull.fd));  // a character device, but no terminal
    EXPECT_TRUE(sameTerminal(a.slave, again.fd));
    EXPECT_FALSE(sameTerminal(a.slave, b.slave));
    EXPECT_FALSE(sameTerminal(a.slave, w.fd));
    // Even one and the same descriptor does not count, because what it refers to must be a
    // terminal first.
    EXPECT_FALSE(sameTerminal(devNull.fd, devNull.fd));
}

TEST(Terminal, SizeFromTheTerminalThenFromColumnsAndLines) {
    Pty pty(100, 30);
    EXPECT_EQ(terminalSize(pty.slave, "", ""), (TerminalSize{100, 30}));
    EXPECT_EQ(terminalSize(pty.slave, "40", "10"), (TerminalSize{100, 30}));  // the terminal knows best
    // A terminal that reports 0 x 0 does not know its size, so the two strings decide, as they do
    // for a pipe.
    Pty unsized(0, 0);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const Fd r{pipe[0]}, w{pipe[1]};
    struct Case {
        int fd;
        const char* columns;
        const char* lines;
        std::optional<TerminalSize> size;
    };
    // Columns decide whether there is a size at all: empty, zero, negative, trailing letters or a
    // number too large for an int give none, even with good lines. Unusable lines only turn the
    // rows into 0, so "80" with "many" is 80 x 0.
    const Case cases[] = {
        {unsized.slave, "120", "40", TerminalSize{120, 40}},
        {w.fd, "120", "40", TerminalSize{120, 40}},
        {w.fd, "120", "", TerminalSize{120, 0}},
        {w.fd, "", "40", std::nullopt},
        {w.fd, "0", "40", std::nullopt},
        {w.fd, "-5", "40", std::nullopt},
        {w.fd, "12x", "40", std::nullopt},
        {w.fd, "99999999999", "40", std::nullopt},
        {w.fd, "80", "many", TerminalSize{80, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.columns) + " " + c.lines);
        EXPECT_EQ(terminalSize(c.fd, c.columns, c.lines), c.size);
    }
}

TEST(Terminal, CellAspectFromTheTerminalsPixels) {
    struct Case {
        unsigned short xpixel, ypixel;
        // Cell height over cell width in thousandths; empty where either pixel size is 0.
        std::optional<std::uint64_t> thousandths;
    };
    // 80 x 24 cells: 8 x 18 pixels is 2.25; 7 x 15 is 2.142857…, rounded.
    for (const Case& c : {Case{640, 432, 2250}, Case{560, 360, 2143}, Case{640, 384, 2000}, Case{0, 432, {}},
                          Case{640, 0, {}}}) {
        SCOPED_TRACE(c.xpixel);
        // Filled in by hand because Pty sets only columns and rows, which leaves the pixel sizes
        // at 0.
        struct winsize ws {};
        ws.ws_col = 80;
        ws.ws_row = 24;
        ws.ws_xpixel = c.xpixel;
        ws.ws_ypixel = c.ypixel;
        int master = -1, slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        const Fd m{master}, s{slave};
        const std::optional<image_ops::Ratio> aspect = cellAspectOf(slave);
        ASSERT_EQ(aspect.has_value(), c.thousandths.has_value());
        if (aspect) {
            // For 560 x 360 pixels a cell is 560/80 = 7 wide and 360/24 = 15 high, and 15/7 rounds
            // to 2143/1000. The ratio is not reduced: 2.25 stays 2250/1000, not 9/4.
            EXPECT_EQ(aspect->numerator, *c.thousandths);
            EXPECT_EQ(aspect->denominator, 1000u);
        }
    }
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const Fd r{pipe[0]}, w{pipe[1]};
    EXPECT_FALSE(cellAspectOf(w.fd));
}

TEST(Terminal, ColourDepthFromColorterm) {
    // Letter case is ignored, but the word must match: the near misses below, such as "truecolour"
    // and "24-bit", fall back to the palette.
    for (const char* v : {"truecolor", "24bit", "TrueColor", "24BIT"})
        EXPECT_EQ(coloursFor(v), TerminalColours::TrueColour) << v;
    for (const char* v : {"", "256color", "yes", "truecolour", "24-bit"})
        EXPECT_EQ(coloursFor(v), TerminalColours::Palette256) << v;
}

TEST(Terminal, InspectedStreamsAndWhenABarMayBeDrawn) {
    Pty screen(90, 20), other;
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const Fd r{pipe[0]}, w{pipe[1]};
    ::setenv("COLORTERM", "truecolor", 1);
    struct Case {
        const char* name;
        int out;
        int err;
        // The last is the expected default answer of progressBarAllowed: messages go to a
        // terminal, and the art does not go to that same one.
        bool outTerminal, errTerminal, same, bar;
    };
    const Case cases[] = {
        {"art on the screen, messages there too", screen.slave, screen.slave, true, true, true, false},
        {"art to a pipe, messages on the screen", w.fd, screen.slave, false, true, false, true},
        {"art on one terminal, messages on another", screen.slave, other.slave, true, true, false, true},
        {"messages to a pipe", screen.slave, w.fd, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Streams s = inspectStreams(c.out, c.err);
        EXPECT_EQ(s.outIsTerminal, c.outTerminal);
        EXPECT_EQ(s.errIsTerminal, c.errTerminal);
        EXPECT_EQ(s.sameTerminal, c.same);
        EXPECT_EQ(progressBarAllowed(s), c.bar);
        // The first case changes here: its shared terminal forbids a bar by default, but allows
        // one once no art is drawn there.
        EXPECT_EQ(progressBarAllowed(s, false), c.errTerminal);  // outputs in files: no art on the screen
        EXPECT_EQ(s.colours, TerminalColours::TrueColour);
        // The size follows the art's stream: with art in a pipe none is expected, although the
        // messages go to a 90 x 20 terminal.
        EXPECT_EQ(s.size.has_value(), c.outTerminal);
        if (c.out == screen.slave) {
            EXPECT_EQ(s.size, (TerminalSize{90, 20}));
        }
    }
    ::unsetenv("COLORTERM");
    EXPECT_EQ(inspectStreams(w.fd, w.fd).colours, TerminalColours::Palette256);
}

}  // namespace
}  // namespace pixolune::cli
