// Inputs that are no plain file, and memory that runs out: devices and links to them, FIFOs with and
// without a writer, pipes of noise and of real pictures, an interruption while waiting, and a picture
// whose allocation fails under an address-space limit, through the loader, the window and the converter.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "child_process.h"
#include "codecs/picture_fixtures.h"
#include "codecs/picture_loader.h"
#include "codecs/png_fixtures.h"
#include "corpus.h"
#include "main_window/form1_harness.h"
#include "picture/interrupt.h"

namespace pixolune::reliability {
namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string bmpOf(const Picture& p) {
    StringSink sink;
    writeBmp24(p, sink);
    return sink.bytes;
}

// Writes `bytes` into `fd` in small pieces with pauses (as a slow producer does), then closes it. With
// `repeat`, repeats them until the reader goes away.
std::thread writer(int fd, std::string bytes, bool repeat = false) {
    return std::thread([fd, bytes = std::move(bytes), repeat] {
        do {
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t n =
                    ::write(fd, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 4096));
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                at += static_cast<std::size_t>(n);
                if (!repeat) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        } while (repeat);
        ::close(fd);
    });
}

// Lets a writer go that waits in open() for a reader that never came (the window gave up first).
void releaseWriter(const std::string& fifo) {
    if (const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
}

struct SpecialFiles : ::testing::Test {
    QTemporaryDir dir;
    std::string path(const char* name) const {
        return (dir.path() + QLatin1Char('/') + QLatin1String(name)).toStdString();
    }
    std::string fifo(const char* name) const {
        const std::string p = path(name);
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
        return p;
    }
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }  // the writers meet closed pipes
    void TearDown() override { clearInterrupt(); }
};

// Devices, links to them and folders are refused from their kind alone, before a byte is read.
TEST_F(SpecialFiles, DevicesLinksToThemAndFoldersAreRefusedAtOnce) {
    ASSERT_EQ(::symlink("/dev/zero", path("zero.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/urandom", path("noise.gif").c_str()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.bmp")));
    for (const std::string& p :
         {std::string("/dev/zero"), std::string("/dev/urandom"), std::string("/dev/null"), path("zero.jpg"),
          path("noise.gif"), path("folder.bmp")}) {
        const auto start = Clock::now();
        Result<Picture> got = loadPictureFile(p);
        ASSERT_FALSE(got) << p;
        EXPECT_EQ(got.error().code, ErrorCode::ReadFailed) << p;
        EXPECT_NE(got.error().detail.find("not a regular file"), std::string::npos) << got.error().detail;
        EXPECT_LT(msSince(start), 100.0) << p;
    }
}

// A FIFO whose writer comes and goes slowly, a pipe given as a descriptor (standard input, process
// substitution): read to their end, the same pixels as the file.
TEST_F(SpecialFiles, FifosAndPipesAreReadToTheirEndAsStreams) {
    const Picture picture = fixtures::gradient(150, 90);
    const std::string bytes = bmpOf(picture);

    const std::string named = fifo("slow.bmp");
    std::thread feeding([&] {
        const int fd = ::open(named.c_str(), O_WRONLY);  // waits for the reader, as a shell's writer does
        writer(fd, bytes).join();
    });
    Result<Picture> fromFifo = loadPictureFile(named);
    feeding.join();
    ASSERT_TRUE(fromFifo) << fromFifo.error().detail;
    EXPECT_EQ(*fromFifo, picture);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread piping = writer(ends[1], bytes);
    Result<Picture> fromPipe = loadPictureDescriptor(ends[0], "-");
    piping.join();
    ::close(ends[0]);
    ASSERT_TRUE(fromPipe) << fromPipe.error().detail;
    EXPECT_EQ(*fromPipe, picture);
}

// Endless streams end at their first bytes: noise is no picture, a bomb's header is too large.
TEST_F(SpecialFiles, EndlessStreamsAreJudgedByTheirFirstBytes) {
    std::string bomb = bmpOf(Picture(2, 2));
    bomb[18] = bomb[22] = '\xFF';  // 65535 x 65535 and more
    bomb[19] = bomb[23] = '\x7F';
    const struct Case {
        const char* name;
        std::string bytes;
        ErrorCode code;
    } cases[] = {
        {"zeros", std::string(65536, '\0'), ErrorCode::Unreadable},
        {"text", std::string(65536, 'x'), ErrorCode::Unreadable},
        {"a BMP bomb's header, then more", bomb + std::string(65536, '\x77'), ErrorCode::TooLarge},
    };
    for (const Case& c : cases) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread endless = writer(ends[1], c.bytes, true);
        const auto start = Clock::now();
        Result<Picture> got = loadPictureDescriptor(ends[0], c.name);
        const double ms = msSince(start);
        ::close(ends[0]);  // the writer meets EPIPE and stops
        endless.join();
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().code, c.code) << c.name << ": " << got.error().detail;
        EXPECT_LT(ms, 500.0) << c.name;
    }
}

// A pipe's writer may give the first bytes in pieces shorter than a signature (a PNG's 8, a JPEG's 3, a
// GIF's 6, a BMP's 2): the converter reading standard input and the window reading a FIFO wait for the
// rest and give the file's picture.
TEST_F(SpecialFiles, AStreamMayGiveItsFirstBytesInPiecesShorterThanASignature) {
    const Corpus& corpus = Corpus::built();
    const struct Case {
        const char* name;
        int signature;
    } cases[] = {
        {"png-renamed-jpg.jpg", 8}, {"jpeg-baseline.jpg", 3}, {"gif-basic.gif", 6}, {"bmp-24bit.bmp", 2}};
    for (const Case& c : cases) {
        const CorpusEntry* e = corpus.find(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        const std::string input = corpus.path(*e).toStdString();
        const ChildRun whole = runChild(converterPath(), {"-q", "-f", "bmp", "-o", path("whole.bmp"), input});
        ASSERT_EQ(whole.exitCode, 0) << whole.err;
        for (int first = 1; first < c.signature; ++first) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << first << " bytes first");
            std::remove(path("piece.bmp").c_str());
            const std::string script = "{ head -c " + std::to_string(first) + " '" + input +
                                       "'; sleep 0.1; tail -c +" + std::to_string(first + 1) + " '" + input +
                                       "'; } | '" + converterPath() + "' -q -f bmp -o '" + path("piece.bmp") +
                                       "' -";
            const ChildRun run = runChild("/bin/bash", {"-c", script});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(readFileBytes(QString::fromStdString(path("piece.bmp"))) ==
                        readFileBytes(QString::fromStdString(path("whole.bmp"))));
        }
    }
    // The window: a GIF typed into the open dialog, whose writer gives "GIF" and then the rest.
    const std::string named = fifo("pieces.gif");
    const std::string gif = readFileBytes(corpus.path(*corpus.find("gif-basic.gif")));
    std::thread feeding([&] {
        const int fd = ::open(named.c_str(), O_WRONLY);
        if (fd < 0) return;
        if (::write(fd, gif.data(), 3) == 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            (void)!::write(fd, gif.data() + 3, gif.size() - 3);
        }
        ::close(fd);
    });
    ChildOptions o;
    o.deadline = std::chrono::seconds(30);
    const ChildRun window = runChild(binPath("reliability_gui_probe"), {"load", named}, o);
    releaseWriter(named);
    feeding.join();
    EXPECT_EQ(window.out.rfind("loaded 16 8\n", 0), 0u) << window.out << window.err;
}

// A header that never ends (a JPEG's first segment, then zeros) is judged in time in proportion to its
// bytes: from a 256 MiB file, 64 MiB of it through a pipe, and the file dropped on the window, each in
// about a second. Parsed again from its start after every read, these took 40 s, 36 s and half a minute.
TEST_F(SpecialFiles, AHeaderThatNeverEndsCostsTimeInProportionToItsBytes) {
    const std::string input = heavyInput("jpeg-head-then-256MiB-of-zeros.jpg");
    if (::access(input.c_str(), R_OK) != 0) GTEST_SKIP() << "no heavy inputs (" << input << ")";
    const double slack = kSanitized ? 5 : 1;
    ChildOptions o;
    o.deadline = std::chrono::seconds(120);
    const ChildRun file = runChild(converterPath(), {"-q", "-f", "bmp", "-o", path("file.bmp"), input}, o);
    EXPECT_EQ(file.exitCode, 1) << file.err;
    EXPECT_NE(file.err.find(input + ": JPEG header cut short"), std::string::npos) << file.err;
    EXPECT_LT(file.wallMs, 6000 * slack);
    const ChildRun piped = runChild("/bin/bash",
                                    {"-c", "head -c 64M '" + input + "' | '" + converterPath() +
                                               "' -q -f bmp -o '" + path("piped.bmp") + "' -"},
                                    o);
    EXPECT_EQ(piped.exitCode, 1) << piped.err;
    EXPECT_NE(piped.err.find("standard input: JPEG header cut short"), std::string::npos) << piped.err;
    EXPECT_LT(piped.wallMs, 6000 * slack);
    const ChildRun window = runChild(binPath("reliability_gui_probe"), {"load", input}, o);
    EXPECT_EQ(window.out.rfind("refused 画像を読み込めませんでした。\n", 0), 0u) << window.out;
    EXPECT_LT(std::stod(window.out.substr(window.out.find("ms ") + 3)), 6000 * slack) << window.out;
    EXPECT_EQ(::access(path("file.bmp").c_str(), F_OK), -1);
    EXPECT_EQ(::access(path("piped.bmp").c_str(), F_OK), -1);
    RecordProperty("endless_header_file_ms", static_cast<int>(file.wallMs));
    RecordProperty("endless_header_pipe_ms", static_cast<int>(piped.wallMs));
}

// A FIFO whose writer trickles a byte every 10 ms is never silent for the window's 2 s: it is given up
// after 3 s in all, and the window keeps its picture.
TEST_F(SpecialFiles, TheWindowGivesAFifoThatTricklesThreeSecondsInAll) {
    const std::string small =
        testing::writeBmpFile(QString::fromStdString(path("small.bmp")), fixtures::gradient(13, 7))
            .toStdString();
    const std::string named = fifo("trickle.bmp");
    std::atomic<bool> stop{false};
    std::thread trickling([&] {
        const int fd = ::open(named.c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::string bytes = bmpOf(fixtures::gradient(150, 90));
        for (std::size_t at = 0; !stop && at < bytes.size() && ::write(fd, &bytes[at], 1) == 1; ++at)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(fd);
    });
    ChildOptions o;
    o.deadline = std::chrono::seconds(60);
    const ChildRun window = runChild(binPath("reliability_gui_probe"), {"reload", small, named}, o);
    stop = true;
    releaseWriter(named);
    trickling.join();
    ASSERT_FALSE(window.timedOut) << "the window froze";
    EXPECT_EQ(window.out.rfind("refused 画像を読み込めませんでした。\n", 0), 0u) << window.out;
    const double ms = std::stod(window.out.substr(window.out.find("ms ") + 3));
    EXPECT_GE(ms, 2900);
    EXPECT_LT(ms, kSanitized ? 6000 : 4000);
    EXPECT_NE(window.out.find("size 13 7\n"), std::string::npos) << window.out;
    RecordProperty("trickle_window_ms", static_cast<int>(ms));
}

// A FIFO that no one writes: given up after the silence the caller allows, or when interrupted.
TEST_F(SpecialFiles, AFifoWithoutAWriterEndsBySilenceOrInterruption) {
    const std::string silent = fifo("silent.gif");
    auto start = Clock::now();
    Result<Picture> bounded = loadPictureFile(silent, LoadOptions{.streamIdleMilliseconds = 300});
    ASSERT_FALSE(bounded);
    EXPECT_EQ(bounded.error().code, ErrorCode::ReadFailed) << bounded.error().detail;
    EXPECT_NE(bounded.error().detail.find("nothing came"), std::string::npos) << bounded.error().detail;
    EXPECT_LT(msSince(start), 1500.0);

    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        requestInterrupt();
    });
    start = Clock::now();
    Result<Picture> waiting = loadPictureFile(silent);  // waits as long as it takes, but hears a stop
    interrupter.join();
    ASSERT_FALSE(waiting);
    EXPECT_EQ(waiting.error().code, ErrorCode::Cancelled) << waiting.error().detail;
    EXPECT_LT(msSince(start), 1000.0);
}

TEST_F(SpecialFiles, AnInterruptionStopsTheDecoders) {
    const std::string gif =
        fixtures::gifFile({.screenWidth = 4,
                           .screenHeight = 2,
                           .palette = {0xFF0000, 0x00FF00},
                           .frames = {{.width = 4, .height = 2, .indices = {0, 1, 0, 1, 1, 0, 1, 0}}}});
    const std::string bmp = bmpOf(Picture(3, 3));
    // An RLE8 stream of 70000 empty deltas before its end: long enough to be checked once.
    std::string deltas;
    for (int i = 0; i < 70000; ++i) deltas += std::string("\0\2\0\0", 4);
    const std::string rle = fixtures::bmpFile({.width = 2,
                                               .height = 1,
                                               .bitCount = 8,
                                               .compression = 1,
                                               .palette = {0x102030},
                                               .pixels = deltas + std::string("\0\1", 2)});
    ASSERT_TRUE(loadPictureBytes(std::string_view(rle))) << "the stream itself is fine";
    const std::string jpeg = fixtures::jpegFile(fixtures::gradient(40, 40));
    const std::string png = fixtures::greyPng(std::vector<std::string>(40, std::string(40, '\x7f')), true);
    const LoadOptions withPng{.png = true};
    requestInterrupt();
    for (const std::string* file : {&gif, &bmp, &rle, &jpeg, &png}) {
        Result<Picture> got = loadPictureBytes(std::string_view(*file), {}, withPng);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, ErrorCode::Cancelled) << got.error().detail;
    }
    clearInterrupt();
    for (const std::string* file : {&gif, &bmp, &jpeg, &png})
        EXPECT_TRUE(loadPictureBytes(std::string_view(*file), {}, withPng));
}

// The window's load command: a FIFO typed into the open dialog and a link to /dev/zero named like a
// picture get the stop-icon message without freezing the window, and the picture it had stays.
TEST_F(SpecialFiles, TheWindowRefusesAFifoAndADeviceAndKeepsItsPicture) {
    testing::Form1Harness h;
    h.loadPicture(fixtures::gradient(7, 5), QStringLiteral("first.bmp"));
    ASSERT_TRUE(h.messages.empty());
    ASSERT_EQ(::symlink("/dev/zero", path("zero.jpg").c_str()), 0);
    const std::string silent = fifo("typed.bmp");
    for (const std::string& p : {path("zero.jpg"), silent}) {
        const auto start = Clock::now();
        h.load(QString::fromStdString(p));
        EXPECT_LT(msSince(start), 3000.0) << p;
        ASSERT_EQ(h.messages.size(), 1u) << p;
        EXPECT_EQ(h.messages.back().text, QString::fromUtf8("画像を読み込めませんでした。"));
        EXPECT_EQ(h.messages.back().icon, MessageIcon::Stop);
        h.messages.clear();
        EXPECT_EQ(h.form->Picture1Surface.storedPicture(), fixtures::gradient(7, 5)) << p;
        EXPECT_EQ(h.form->controls().Frame1->title(), h.file(QStringLiteral("first.bmp")));
    }
}

// A picture within the decoded-size limit whose memory cannot be had (an address-space limit smaller than
// it): the converter names the input and goes on with the next, the window says the picture is too large
// and keeps the one it had. A GIF of 108 bytes announces 16000 x 16000 (about 1 GB decoded), and so does a
// JPEG, which the converter decodes into a picture of its own.
TEST_F(SpecialFiles, AnAllocationThatFailsIsThatInputsErrorInBothFrontEnds) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
    const std::string big = path("big.gif");
    const std::string gif = fixtures::gifFile({.screenWidth = 16000,
                                               .screenHeight = 16000,
                                               .palette = {0xFF0000, 0x00FF00},
                                               .frames = {{.width = 1, .height = 1, .indices = {1}}}});
    QFile f(QString::fromStdString(big));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(gif.data(), static_cast<qint64>(gif.size()));
    f.close();
    const std::string small =
        testing::writeBmpFile(QString::fromStdString(path("small.bmp")), fixtures::gradient(13, 7))
            .toStdString();
    const std::string limit = "--as=" + std::to_string(768ull << 20);

    // Into a folder of their own: small.bmp beside its input would be the input itself.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    const ChildRun cli = runChild("/usr/bin/prlimit",
                                  {limit, converterPath(), "-q", "-f", "bmp", "-O", path("out"), big, small});
    EXPECT_EQ(cli.signal, 0) << cli.err;
    EXPECT_EQ(cli.exitCode, 1) << cli.err;
    EXPECT_NE(cli.err.find(big + ": not enough memory for a 16000 × 16000 picture"), std::string::npos)
        << cli.err;
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/out/small.bmp")))
        << "the next input was converted";

    const ChildRun gui =
        runChild("/usr/bin/prlimit", {limit, binPath("reliability_gui_probe"), "reload", small, big});
    EXPECT_EQ(gui.signal, 0) << gui.err;
    EXPECT_EQ(gui.exitCode, 0) << gui.err;
    EXPECT_EQ(gui.out.rfind("refused 画像が大きすぎます。\n", 0), 0u) << gui.out;
    EXPECT_NE(gui.out.find("size 13 7\n"), std::string::npos) << gui.out;

    // libpng's own rows that cannot be had: one row of 50000000 16-bit pixels (200 MB) whose rows take
    // 800 MB more, from standard input, which the memory budget cannot size beforehand.
    const std::string wide = heavyInput("png-one-row-50000000-16bit.png");
    if (::access(wide.c_str(), R_OK) != 0) GTEST_SKIP() << "no heavy inputs (" << wide << ")";
    const ChildRun png =
        runChild("/bin/bash", {"-c", "exec /usr/bin/prlimit " + limit + " '" + converterPath() +
                                         "' -q -f bmp -o '" + path("out") + "/wide.bmp' - < '" + wide + "'"});
    EXPECT_EQ(png.signal, 0) << png.err;
    EXPECT_EQ(png.exitCode, 1) << png.err;
    EXPECT_EQ(png.err, "pixolune-convert: standard input: not enough memory for a 50000000 × 1 picture\n");
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/out/wide.bmp")));
}

}  // namespace
}  // namespace pixolune::reliability
