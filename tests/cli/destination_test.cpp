// What the converter writes where, run as a shell would run it: standard output a pseudo-terminal, a pipe
// or a file; standard error the same terminal, another one or a pipe; COLORTERM set or not. The terminals
// are raw (no CR added to LF), so the bytes read are the bytes written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "cli/help.h"
#include "codecs/png_fixtures.h"
#include "run_program.h"
#include "support/fixtures.h"

namespace pixolune::cli {
namespace {

using testing::converterPath;

enum class Out { Terminal, Pipe, File };
enum class Err { SameTerminal, OtherTerminal, Pipe };

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct Pty {
    int master = -1;
    int slave = -1;
    explicit Pty(unsigned short columns = 80) {
        struct winsize ws {};
        ws.ws_col = columns;
        ws.ws_row = 24;
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
        struct termios t {};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

namespace more {

// A child run by hand: `argv[0]` is the program; `actions` place its descriptors.
struct Started {
    pid_t pid = -1;
    bool ok() const { return pid > 0; }
};

Started spawnWith(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions,
                  bool newSession = false, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("COLORTERM=")) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: no controlling terminal, until it opens one.
    if (newSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    Started started;
    if (posix_spawn(&started.pid, argv[0].c_str(), actions, &attr, args.data(), envp.data()) != 0)
        started.pid = -1;
    posix_spawnattr_destroy(&attr);
    return started;
}

}  // namespace more

// Runs the converter with `args` (and standard input from `stdinPath`, or /dev/null) where `out` and
// `err` say, the terminal `columns` wide; `colorterm` empty leaves COLORTERM unset.
Outcome runWith(const std::vector<std::string>& args, Out out, Err err, const std::string& colorterm,
                const std::string& stdinPath = "/dev/null", unsigned short columns = 80) {
    Outcome run;
    Pty screen(columns), other;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return run;
    char fileName[] = "/tmp/pixolune-destination-XXXXXX";
    const int file = ::mkstemp(fileName);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int outFd = out == Out::Terminal ? screen.slave : out == Out::Pipe ? outPipe[1] : file;
    const int errFd = err == Err::SameTerminal    ? screen.slave
                      : err == Err::OtherTerminal ? other.slave
                                                  : errPipe[1];
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinPath.c_str(), O_RDONLY, 0);

    std::vector<std::string> argv{converterPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    if (!colorterm.empty()) env.push_back("COLORTERM=" + colorterm);
    // A session of its own, without the controlling terminal this test may have: a pipe then gets a file's
    // bytes wherever the test runs.
    const more::Started child = more::spawnWith(argv, &actions, true, env);
    posix_spawn_file_actions_destroy(&actions);
    // Only the child holds the writing ends now, so each reader sees its end when the child goes.
    for (int* fd : {&screen.slave, &other.slave, &outPipe[1], &errPipe[1]}) ::close(std::exchange(*fd, -1));
    if (!child.ok()) return run;

    const int outRead = out == Out::Terminal ? screen.master : outPipe[0];
    const int errRead = err == Err::SameTerminal ? -1 : err == Err::OtherTerminal ? other.master : errPipe[0];
    pollfd fds[2] = {{outRead, POLLIN, 0}, {errRead, POLLIN, 0}};
    std::string* into[2] = {out == Out::File ? &run.err : &run.out, &run.err};
    if (out == Out::File) fds[0].fd = outPipe[0];  // nothing comes: it ends at once
    int open = errRead < 0 ? 1 : 2;
    char buffer[65536];
    while (open > 0 && ::poll(fds, 2, 10000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else {  // EOF, or EIO from a terminal nobody holds any more
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    for (int fd : {outPipe[0], errPipe[0]}) ::close(fd);
    if (out == Out::File) {
        std::ifstream in(fileName, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        run.out = s.str();
    }
    ::close(file);
    ::unlink(fileName);
    return run;
}

class Destination : public ::testing::Test {
  protected:
    QTemporaryDir dir_;
    std::string colour_ =
        pixolune::testing::writeBmpFile(dir_.filePath("colour.bmp"), pixolune::testing::pattern(6, 5))
            .toStdString();
};

bool has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// How the high-grade page, a file's bytes by default, begins.
constexpr const char* kPage = "<html><head><title>Generated by Pixolune[2.00] with Style Sheet";

// A run refused with `exitCode` before any art, saying `reason` on standard error.
void expectRefused(const Outcome& run, int exitCode, std::string_view reason) {
    EXPECT_EQ(run.exitCode, exitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(has(run.err, reason)) << run.err;
}

TEST_F(Destination, TheDecisionTable) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Out out;
        Err err;
        const char* colorterm;
        const char* starts;  // the output's first bytes
        bool crlf;           // lines end in CR LF (else LF alone)
        bool sjis;           // a page that declares Shift_JIS (hi-html only)
        bool bar;            // a progress bar on standard error
    };
    const Case cases[] = {
        {"terminal: colour is ansi in 24-bit",
         {},
         Out::Terminal,
         Err::SameTerminal,
         "truecolor",
         "\x1b[48;2;",  // shape art; its first cell a blank of the picture's dark corner
         false,
         false,
         false},
        {"terminal: 256 colours without COLORTERM",
         {},
         Out::Terminal,
         Err::SameTerminal,
         "",
         "\x1b[48;5;",
         false,
         false,
         false},
        {"terminal: --colors wins",
         {"--colors", "16"},
         Out::Terminal,
         Err::SameTerminal,
         "truecolor",
         "\x1b[",
         false,
         false,
         false},
        {"terminal: a gray kind is txt, light on the dark background",
         {"--op", "4"},
         Out::Terminal,
         Err::SameTerminal,
         "",
         "  ",
         false,
         false,
         false},
        {"terminal: -f html keeps LF",
         {"--op", "2", "-f", "html"},
         Out::Terminal,
         Err::SameTerminal,
         "",
         kPage,
         false,
         false,
         false},
        {"terminal: --line-ends crlf",
         {"--op", "2", "-f", "txt", "--line-ends", "CRLF", "--background", "light"},
         Out::Terminal,
         Err::SameTerminal,
         "",
         "M",
         true,
         false,
         false},
        {"terminal: bar on another terminal",
         {},
         Out::Terminal,
         Err::OtherTerminal,
         "",
         "\x1b[48;5;",
         false,
         false,
         true},
        {"pipe: auto as before", {}, Out::Pipe, Err::Pipe, "truecolor", kPage, true, true, false},
        {"pipe: the bar on a terminal", {}, Out::Pipe, Err::OtherTerminal, "", kPage, true, true, true},
        {"pipe: -q has none", {"-q"}, Out::Pipe, Err::OtherTerminal, "", kPage, true, true, false},
        {"pipe: -f ansi is still UTF-8 and LF",
         {"-f", "ansi"},
         Out::Pipe,
         Err::Pipe,
         "24bit",
         "\x1b[38;2;",
         false,
         false,
         false},
        {"pipe: utf-8 and lf asked for",
         {"--op", "4", "-f", "txt", "--encoding=UTF-8", "--line-ends", "lf"},
         Out::Pipe,
         Err::Pipe,
         "",
         "HH",
         false,
         false,
         false},
        {"file: txt of colour is its 16 levels",
         {"-f", "txt"},
         Out::File,
         Err::OtherTerminal,
         "",
         "",
         true,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(colour_);
        const Outcome run = runWith(args, c.out, c.err, c.colorterm);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with(c.starts)) << ::testing::PrintToString(run.out.substr(0, 40));
        EXPECT_EQ(has(run.out, "\r\n"), c.crlf);
        EXPECT_TRUE(has(run.out, "\n"));
        EXPECT_EQ(has(run.out, "\r"), c.crlf);
        EXPECT_EQ(has(run.out, "charset=Shift_JIS"), c.sjis);
        EXPECT_EQ(has(run.err, "1/1"), c.bar) << ::testing::PrintToString(run.err);
        EXPECT_FALSE(has(run.out, "1/1"));  // never a bar in the art
        EXPECT_FALSE(c.err == Err::SameTerminal && has(run.out, "%"));
    }
}

// Lines and the widest line's characters, escapes left out.
std::pair<int, int> artSize(const std::string& art) {
    int lines = 0, widest = 0, width = 0;
    for (std::size_t i = 0; i < art.size(); ++i) {
        if (art[i] == '\x1b') {
            while (i < art.size() && art[i] != 'm') ++i;
        } else if (art[i] == '\n') {
            ++lines;
            widest = std::max(widest, width);
            width = 0;
        } else if (art[i] != '\r' && (static_cast<unsigned char>(art[i]) & 0xC0) != 0x80) {
            ++width;  // one a character, not a byte
        }
    }
    return {lines, widest};
}

TEST_F(Destination, TheArtFitsTheTerminalAndFilesAndPipesKeepThePicturesSize) {
    // A 6 × 5 picture on an 80 × 24 terminal: 80 columns would take more lines than there are, so the
    // lines decide (23: one stays for the prompt), and the width follows the proportions.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Out out;
        std::pair<int, int> size;  // lines, columns; 0 lines: fitted (23 lines of at most 80)
    };
    const Case cases[] = {
        {"ansi on the terminal", {}, Out::Terminal, {0, 0}},
        {"txt on the terminal", {"--op", "4"}, Out::Terminal, {0, 0}},
        {"asked for on the terminal", {"--columns", "12"}, Out::Terminal, {5, 12}},  // 12 x 10 pixels
        {"half blocks to a pipe", {"-f", "ansi", "--symbols", "half"}, Out::Pipe, {3, 6}},
        {"shape ansi to a pipe: a cell of 8 x 16 pixels", {"-f", "ansi"}, Out::Pipe, {1, 1}},
        {"txt to a pipe", {"--op", "4", "-f", "txt"}, Out::Pipe, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(colour_);
        const Outcome run = runWith(args, c.out, Err::Pipe, "");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto [lines, columns] = artSize(run.out);
        if (c.size.first > 0) {
            EXPECT_EQ(lines, c.size.first);
            EXPECT_EQ(columns, c.size.second);
        } else {
            EXPECT_EQ(lines, 23);
            EXPECT_GT(columns, 50);  // 23 lines of a 6 : 5 picture are about 55 columns
            EXPECT_LT(columns, 60);
        }
    }
}

TEST_F(Destination, TheHelpFitsANarrowerTerminalAndEightyColumnsElsewhere) {
    struct Case {
        Out out;
        unsigned short columns;
        int width;
    };
    for (const Case& c : {Case{Out::Terminal, 64, 64}, Case{Out::Terminal, 132, 80}, Case{Out::Pipe, 64, 80},
                          Case{Out::File, 40, 80}}) {
        SCOPED_TRACE(c.columns);
        const Outcome run = runWith({"--help"}, c.out, Err::Pipe, "", "/dev/null", c.columns);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, helpText(c.width));
    }
}

TEST_F(Destination, WithTheArtInAFileTheTerminalShowsTheBar) {
    const std::string target = dir_.filePath("art.txt").toStdString();
    const Outcome run =
        runWith({"--op", "4", "-f", "txt", "-o", target, colour_}, Out::Terminal, Err::SameTerminal, "");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(has(run.out, "1/1")) << ::testing::PrintToString(run.out);  // the terminal shows both
    EXPECT_FALSE(has(run.out, "HH"));
    std::ifstream in(target, std::ios::binary);
    EXPECT_TRUE(in.good());
}

TEST_F(Destination, TxtOfAColourPictureIsTheBytesOfOp16) {
    const Outcome plain = runWith({"-f", "txt", colour_}, Out::Pipe, Err::Pipe, "");
    const Outcome reduced = runWith({"--op", "16", "-f", "txt", colour_}, Out::Pipe, Err::Pipe, "");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, reduced.out);
    EXPECT_NE(plain.out, "");
}

std::string writeFile(const QString& path, const std::string& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
    return path.toStdString();
}

// A PNG of `height` rows of noise, stored uncompressed so that a cut falls where its length says.
std::string noisyPng(int width, int height) {
    fixtures::PngSpec spec{width, height, 2, 8, false, {}, {}, {}, 0};
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int i = 0; i < 3 * width; ++i) row.push_back(static_cast<char>((i * 37 + y * 11) % 256));
        spec.rows.push_back(row);
    }
    return fixtures::pngFile(spec);
}

TEST_F(Destination, PngAndStandardInputGiveTheArtOfTheSamePicture) {
    const std::string png = noisyPng(9, 4);
    const std::string file = writeFile(dir_.filePath("named.bmp"), png);  // the content decides
    const Outcome fromFile = runWith({"-f", "hi-html", file}, Out::Pipe, Err::Pipe, "");
    const Outcome fromPipe = runWith({"-f", "hi-html", "-"}, Out::Pipe, Err::Pipe, "", file);
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    ASSERT_EQ(fromPipe.exitCode, 0) << fromPipe.err;
    EXPECT_EQ(fromPipe.out, fromFile.out);
    EXPECT_NE(fromFile.out.find("<font style='color:#"), std::string::npos);

    // A terminal on standard input is no picture: refused at once instead of waiting for one.
    const Pty keyboard;
    const Outcome typed = runWith({"-"}, Out::Pipe, Err::Pipe, "", ::ptsname(keyboard.master));
    EXPECT_EQ(typed.exitCode, 1);
    EXPECT_NE(typed.err.find("standard input: it is a terminal, not a picture"), std::string::npos)
        << typed.err;

    const std::string text = writeFile(dir_.filePath("words.txt"), "just words\n");
    expectRefused(runWith({"-"}, Out::Pipe, Err::Pipe, "", text), 1,
                  "pixolune-convert: standard input: not a BMP, JPEG, GIF or PNG picture");
}

TEST_F(Destination, ADamagedPictureIsSaidOrWithStrictRefused) {
    const std::string png = noisyPng(40, 100);
    const std::string cut = writeFile(dir_.filePath("cut.png"), png.substr(0, png.size() / 2));
    const Outcome said = runWith({"-f", "bmp", "-o", "-", cut}, Out::Pipe, Err::Pipe, "");
    EXPECT_EQ(said.exitCode, 0);
    EXPECT_NE(said.out, "");
    const std::string prefix = "pixolune-convert: " + cut + ": the data ends at row ";
    ASSERT_NE(said.err.find(prefix), std::string::npos) << said.err;
    EXPECT_NE(said.err.find(" of 100; the rest is filled\n"), std::string::npos) << said.err;

    const Outcome quiet = runWith({"-q", "-f", "bmp", cut}, Out::Pipe, Err::Pipe, "");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");

    const QString target = dir_.filePath("strict.bmp");
    const Outcome strict =
        runWith({"--strict", "-f", "bmp", "-o", target.toStdString(), cut}, Out::Pipe, Err::Pipe, "");
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_NE(strict.err.find(prefix), std::string::npos) << strict.err;
    EXPECT_FALSE(QFile::exists(target));

    const std::string whole = writeFile(dir_.filePath("whole.png"), png);
    const Outcome fine = runWith({"--strict", "-f", "bmp", whole}, Out::Pipe, Err::Pipe, "");
    EXPECT_EQ(fine.exitCode, 0);
    EXPECT_EQ(fine.err, "");
}

TEST_F(Destination, CharsOfOneTwoAndManyAndOnesTheEncodingLacks) {
    // Grays 0, 85, 170, 255 in a row.
    Picture p(4, 1);
    for (int x = 0; x < 4; ++x) p.set(x, 0, composeColour(85 * x, 85 * x, 85 * x));
    const std::string input = pixolune::testing::writeBmpFile(dir_.filePath("grays.bmp"), p).toStdString();
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--chars", "#"}, "####\r\n"},
        {{"--chars", "#."}, "##..\r\n"},
        {{"--chars", "@%#*+=-:. "}, "@*- \r\n"},
        {{"--chars", "■□", "--encoding", "utf-8"}, "■■□□\r\n"},
        {{"--chars", "■□"}, "\x81\xA1\x81\xA1\x81\xA0\x81\xA0\r\n"},  // Shift_JIS
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = {"--op", "16", "-f", "txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(input);
        const Outcome run = runWith(args, Out::Pipe, Err::Pipe, "");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
    // Checked before any picture is read, whatever the encoding: never a file that is not UTF-8.
    expectRefused(runWith({"-f", "txt", "--encoding", "utf-8", "--chars", "#\xF4\x90\x80\x80", input},
                          Out::Pipe, Err::Pipe, ""),
                  2, "--chars: the ramp is not UTF-8: the bytes F4 90 80 80 are beyond U+10FFFF");
    expectRefused(runWith({"-f", "txt", "--chars", "#\xF0\x9F\x98\x80", input}, Out::Pipe, Err::Pipe, ""), 2,
                  "--chars: the character \"\xF0\x9F\x98\x80\" cannot be written in Shift_JIS");
}

TEST_F(Destination, ShortVersionAndValuesInAnyCase) {
    const Outcome v = runWith({"-V"}, Out::Pipe, Err::Pipe, "");
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, versionText() + "\n");
    const Outcome upper =
        runWith({"--encoding", "UTF-8", "-f", "HI-HTML", colour_}, Out::Pipe, Err::Pipe, "");
    EXPECT_EQ(upper.exitCode, 0) << upper.err;
    EXPECT_NE(upper.out.find("charset=UTF-8"), std::string::npos);
}

namespace more {

// Reads `fds` until each ends (EOF, or EIO from a terminal nobody holds), `stop` says enough, or 20 s pass.
void readAll(std::vector<std::pair<int, std::string*>> fds, const std::function<bool()>& stop = {}) {
    std::vector<pollfd> p;
    for (auto& [fd, _] : fds) p.push_back({fd, POLLIN, 0});
    int open = static_cast<int>(p.size());
    char buffer[65536];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (open > 0 && std::chrono::steady_clock::now() < until && !(stop && stop())) {
        if (::poll(p.data(), p.size(), 100) <= 0) continue;
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (p[i].fd < 0 || p[i].revents == 0) continue;
            const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                fds[i].second->append(buffer, static_cast<std::size_t>(n));
            } else {
                p[i].fd = -1;
                --open;
            }
        }
    }
}

struct Ended {
    int exitCode = -1;
    int signal = 0;
};

Ended reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// A raw pseudo-terminal of `columns` × `rows` cells of `xpixel` × `ypixel` pixels in all (0: not told).
struct Screen {
    int master = -1;
    std::string slaveName;
    Screen(unsigned short columns, unsigned short rows, unsigned short xpixel = 0,
           unsigned short ypixel = 0) {
        struct winsize ws {};
        ws.ws_col = columns;
        ws.ws_row = rows;
        ws.ws_xpixel = xpixel;
        ws.ws_ypixel = ypixel;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
        struct termios t {};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        slaveName = ::ptsname(master);
        ::close(slave);
    }
    ~Screen() { ::close(master); }
};

// `argv` in a session of its own with standard output a pipe and standard input /dev/null: with `screen`,
// its standard error is that terminal, which becomes the session's controlling terminal; without,
// standard error is a pipe and there is no terminal at all (cron, a server).
Outcome runPiped(const std::vector<std::string>& argv, Screen* screen = nullptr) {
    Outcome run;
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    if (screen)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, screen->slaveName.c_str(), O_RDWR, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    const Started child = spawnWith(argv, &actions, true);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (child.ok()) {
        readAll({{outPipe[0], &run.out}, {screen ? screen->master : errPipe[0], &run.err}});
        run.exitCode = reap(child.pid).exitCode;
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return run;
}

// `script` run by /bin/sh with the converter as $0 and `args` as $1…
Outcome runSh(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/bin/sh", "-c", script, converterPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runPiped(argv);
}

// The converter as in "pixolune-convert … | less -R".
Outcome runInPipeline(const std::vector<std::string>& args, Screen* screen) {
    std::vector<std::string> argv{converterPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runPiped(argv, screen);
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace more

TEST_F(Destination, ABitmapIsNeverWrittenToATerminal) {
    for (const std::vector<std::string>& given : {std::vector<std::string>{"-f", "bmp"},
                                                  {"-f", "BMP", "-o", "-"},
                                                  {"-f", "bmp", "-o", "/dev/stdout"}}) {
        SCOPED_TRACE(::testing::PrintToString(given));
        std::vector<std::string> args = given;
        args.push_back(colour_);
        expectRefused(runWith(args, Out::Terminal, Err::Pipe, ""), 2,
                      "pixolune-convert: a bitmap is not written to a terminal; use -o FILE\n");
        const Outcome piped = runWith(args, Out::Pipe, Err::Pipe, "");
        EXPECT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_TRUE(piped.out.starts_with("BM"));
    }
}

TEST_F(Destination, DescriptorNamesAreThoseDescriptorsWithNoExtensionAndNoRename) {
    const std::string expected = testing::engineBytes({"--op", "4", "-f", "txt"}, colour_);
    ASSERT_NE(expected, "");
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        const Outcome run =
            runWith({"--op", "4", "-f", "txt", "-o", name, colour_}, Out::File, Err::Pipe, "");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, expected);
        EXPECT_FALSE(more::exists(std::string(name) + ".txt"));
    }
    // A descriptor the shell opened on a file: written where it points, the file keeps its name.
    const std::string file = dir_.filePath("three").toStdString();
    const Outcome three = more::runSh(R"("$0" --op 4 -f txt -o /dev/fd/3 "$1" 3>"$2")", {colour_, file});
    EXPECT_EQ(three.exitCode, 0) << three.err;
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 2);  // the picture and "three"

    for (const char* name : {"/dev/fd/999", "/proc/self/fd/999", "/dev/stdin"}) {
        SCOPED_TRACE(name);
        const Outcome closed =
            runWith({"-f", "txt", "--op", "4", "-o", name, colour_}, Out::Pipe, Err::Pipe, "");
        expectRefused(closed, 2, std::string("-o ") + name + ": descriptor ");
        EXPECT_TRUE(has(closed.err, " is not open for writing")) << closed.err;
    }
}

TEST_F(Destination, ClosedStandardStreamsAreNeverTakenByAnotherFile) {
    const Outcome noOutput = more::runSh(R"("$0" --op 4 -f txt "$1" >&-)", {colour_});
    EXPECT_EQ(noOutput.exitCode, 1);
    EXPECT_EQ(noOutput.err, "pixolune-convert: standard output is closed\n");
    const Outcome noInput = more::runSh(R"("$0" -o "$1" - <&-)", {dir_.filePath("x.txt").toStdString()});
    EXPECT_EQ(noInput.exitCode, 1);
    EXPECT_EQ(noInput.err, "pixolune-convert: standard input is closed\n");
    EXPECT_FALSE(QFile::exists(dir_.filePath("x.txt")));

    // With both closed, the failure's message must not land in the other picture's output.
    const std::string words = writeFile(dir_.filePath("words.png"), "just words\n");
    const std::string out = dir_.filePath("out").toStdString();
    const Outcome batch =
        more::runSh(R"("$0" -j 2 --op 4 -f txt -O "$1" "$2" "$3" >&- 2>&-)", {out, words, colour_});
    EXPECT_EQ(batch.exitCode, 1);
    std::ifstream in(out + "/colour.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              testing::engineBytes({"--op", "4", "-f", "txt"}, colour_));
    EXPECT_EQ(QDir(QString::fromStdString(out)).entryList(QDir::Files | QDir::Hidden),
              QStringList{"colour.txt"});
}

TEST_F(Destination, APipelineOnATerminalGetsTerminalArtAndOtherwiseTheBytesOfAFile) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool terminal;  // the session has one (100 x 30)
        bool pixels;    // which tells its cells' pixels: 8 x 18, an aspect of 2.25
        const char* starts;
        bool crlf;
        int columns;  // of the art, 0: not looked at
    };
    const Case cases[] = {
        {"| less -R", {}, true, false, "\x1b[48;5;", false, 70},  // 29 lines of a 6 : 5 picture
        {"cells of 8 x 18 pixels", {}, true, true, "\x1b[48;5;", false, 78},
        {"--cell-aspect wins", {"--cell-aspect", "2"}, true, true, "\x1b[48;5;", false, 70},
        {"gray art is txt in UTF-8, light on dark", {"--op", "4"}, true, false, "  ", false, 0},
        {"-f asks for a file's bytes", {"-f", "hi-html"}, true, false, kPage, true, 0},
        {"-f auto too", {"-f", "auto"}, true, false, kPage, true, 0},
        {"-o - too", {"-o", "-"}, true, false, kPage, true, 0},
        {"no terminal at all", {}, false, false, kPage, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        more::Screen screen(100, 30, c.pixels ? 800 : 0, c.pixels ? 540 : 0);
        std::vector<std::string> args = c.args;
        args.push_back(colour_);
        const Outcome run = more::runInPipeline(args, c.terminal ? &screen : nullptr);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with(c.starts)) << ::testing::PrintToString(run.out.substr(0, 40));
        EXPECT_EQ(has(run.out, "\r\n"), c.crlf);
        EXPECT_EQ(has(run.out, "charset=Shift_JIS"), c.crlf);
        // No bar on the terminal the art is shown on; beside a file's bytes one, erased at the end.
        if (c.terminal && c.crlf) {
            EXPECT_TRUE(run.err.ends_with("\r\x1b[K")) << ::testing::PrintToString(run.err);
        } else {
            EXPECT_EQ(run.err, "");
        }
        if (c.columns > 0) {
            EXPECT_EQ(artSize(run.out), std::make_pair(29, c.columns));
        }
    }
}

// Terminal art cut by Ctrl-C: whatever byte the terminal last took, what follows ends the sequence or the
// cell and resets the colours before the program ends by the signal.
TEST_F(Destination, AnInterruptLeavesTheTerminalClean) {
    const std::string noisy = writeFile(dir_.filePath("noisy.png"), noisyPng(64, 48));
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        more::Screen screen(80, 24);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, screen.slaveName.c_str(), O_RDWR | O_NOCTTY,
                                         0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        const more::Started child =
            more::spawnWith({converterPath(), "--columns", "600", "--symbols", "half", noisy}, &actions,
                            false, {"COLORTERM=truecolor"});
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_TRUE(child.ok());
        std::string out;
        // Some art, then a terminal that takes no more for a while: the program waits in a write.
        more::readAll({{screen.master, &out}},
                      [&] { return out.size() > 100000 + 7919 * static_cast<std::size_t>(attempt); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(child.pid, SIGINT);
        more::readAll({{screen.master, &out}});
        const more::Ended ended = more::reap(child.pid);
        EXPECT_EQ(ended.signal, SIGINT);
        ASSERT_GT(out.size(), 100000u);
        ASSERT_TRUE(out.ends_with("\x1b[0m\n")) << ::testing::PrintToString(out.substr(out.size() - 40));
        // Every escape whole and every character whole, to the end.
        const std::size_t lastLine = out.rfind('\n', out.size() - 2) + 1;
        const std::string line = out.substr(lastLine);
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b') {
                const std::size_t m = line.find('m', i);
                ASSERT_NE(m, std::string::npos);
                for (std::size_t k = i + 2; k < m; ++k)
                    ASSERT_TRUE(std::isdigit(line[k]) || line[k] == ';') << line.substr(i, m - i);
                i = m + 1;
            } else if (line.compare(i, 3, "\xE2\x96\x80") == 0) {
                i += 3;
            } else {
                ASSERT_EQ(line[i], '\n') << i << ::testing::PrintToString(line.substr(i, 20));
                ++i;
            }
        }
    }
}

// A reader that leaves (| head) ends the run; the bar it drew on the terminal goes with it.
TEST_F(Destination, TheBarIsErasedWhenAClosedPipeEndsTheRun) {
    const std::string noisy = writeFile(dir_.filePath("noisy.png"), noisyPng(64, 48));
    more::Screen screen(80, 24);
    int outPipe[2];
    ASSERT_EQ(::pipe(outPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, screen.slaveName.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The reader's end only here, so that closing it leaves the pipe without one.
    for (int fd : outPipe) posix_spawn_file_actions_addclose(&actions, fd);
    const more::Started child =
        more::spawnWith({converterPath(), "-f", "ansi", "--symbols", "half", "--columns", "3000", noisy},
                        &actions, false, {"COLORTERM=truecolor"});
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ASSERT_TRUE(child.ok());
    std::string err;
    more::readAll({{screen.master, &err}}, [&] { return has(err, "%"); });
    ASSERT_TRUE(has(err, "%")) << ::testing::PrintToString(err);
    ::close(outPipe[0]);
    more::readAll({{screen.master, &err}});
    EXPECT_EQ(more::reap(child.pid).signal, SIGPIPE);
    EXPECT_TRUE(err.ends_with("\r\x1b[K"))
        << ::testing::PrintToString(err.substr(err.size() > 60 ? err.size() - 60 : 0));
}
}  // namespace
}  // namespace pixolune::cli
