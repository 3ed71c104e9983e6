// The converter against the machine's limits and against special files, seen from outside with the real
// program: threads, memory and descriptors that run out (prlimit in the child), signals (SIGTERM and
// SIGINT, SIGXFSZ, SIGPIPE on standard error), names that are not UTF-8, an output that is an input, and
// outputs that are FIFOs or devices. Each run is judged by its exit status or signal, its time, what is
// left in the output folder and the bytes of the files it must not change.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "cli/run_program.h"
#include "codecs/bmp_writer.h"
#include "corpus.h"
#include "support/fixtures.h"

namespace pixolune::reliability {
namespace {

using namespace std::chrono_literals;
using cli::testing::engineBytes;

// What a signal may take to end a run; the sanitizer build runs several times slower.
constexpr double kSignalMs = kSanitized ? 2000 : 1000;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string bmpBytes(const Picture& p) {
    StringSink s;
    writeBmp24(p, s);
    return s.bytes;
}

// A W × H RLE8 bitmap whose stream ends at once: a file of a few bytes that decodes to W × H pixels of
// its first palette colour, so a picture of hundreds of MiB costs nothing on disk.
std::string emptyRle8(int w, int h) {
    const std::string palette("\x0a\x14\x1e\x00\xc8\x64\x32\x00", 8);
    const std::string data("\x00\x01", 2);
    const auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette.size());
    return "BM" + le(offset + 2, 4) + le(0, 4) + le(offset, 4) + le(40, 4) +
           le(static_cast<std::uint32_t>(w), 4) + le(static_cast<std::uint32_t>(h), 4) + le(1, 2) + le(8, 2) +
           le(1, 4) + le(2, 4) + le(0, 8) + le(2, 4) + le(0, 4) + palette + data;
}

// The names in `folder` (hidden ones too), sorted.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string n = e->d_name; n != "." && n != "..") names.push_back(n);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> tempFiles(const std::string& folder) {
    std::vector<std::string> temps;
    for (const std::string& n : entries(folder))
        if (n.starts_with(".pixolune-")) temps.push_back(n);
    return temps;
}

const std::string kPrlimit = "/usr/bin/prlimit";
const std::string kSetpriv = "/usr/bin/setpriv";
const std::string kThreadsUser = "61616";

// Children that stop at a limit must not have the leak checker stop them too (it needs a thread and
// memory of its own at exit).
ChildOptions limited() {
    ChildOptions o;
    o.env["ASAN_OPTIONS"] = withAsanOptions("detect_leaks=0");
    return o;
}

// A folder of its own for each test, made and removed by its names' bytes (Qt's QTemporaryDir cannot
// remove a name that is not UTF-8). In the temporary folder, or where another user can reach it.
class ScratchFolder {
  public:
    explicit ScratchFolder(bool reachableByOthers) {
        // The temporary folder a test runner sets may be closed to other users.
        const std::string base = reachableByOthers ? "/tmp" : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/pixolune-limits-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

class Limits : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        // Readable and writable for the unprivileged user the thread tests run as.
        ::chmod(root().c_str(), 0777);
    }
    std::string root() const { return dir_.path(); }
    std::string file(const std::string& name) const { return root() + "/" + name; }
    std::string folder(const std::string& name) const {
        const std::string f = file(name);
        ::mkdir(f.c_str(), 0777);
        ::chmod(f.c_str(), 0777);
        return f;
    }
    std::string bmp(const std::string& name, const Picture& p) const {
        writeFile(file(name), bmpBytes(p));
        return file(name);
    }
    // Only the thread test runs the converter as another user.
    static bool forOtherUsers() {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())
            .starts_with("Threads");
    }

  private:
    ScratchFolder dir_{forOtherUsers()};
};

// 1200 x 800: large enough for the overlapped stages (several threads per input).
Picture largePicture() {
    Picture p(1200, 800);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) p.set(x, y, composeColour(x % 256, y % 256, (x + y) % 256));
    return p;
}

TEST_F(Limits, ThreadsThatCannotStartLeaveTheRunToFewerAndEveryInputIsConverted) {
    if (::access(kPrlimit.c_str(), X_OK) != 0) GTEST_SKIP() << "no prlimit";
    const bool asRoot = ::geteuid() == 0;
    // The process limit does not hold for root: the run drops to an unprivileged user of its own. The limit
    // counts every process of that user on the machine, so it is none that anything else runs as (nobody
    // would be).
    if (asRoot && ::access(kSetpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to drop it";
    const std::string large = bmp("large.bmp", largePicture());
    const std::string small = bmp("small.bmp", testing::pattern(30, 20));
    const std::vector<std::string> format{"-q", "--op", "shade-br", "--op", "8", "-f", "txt"};
    struct Case {
        std::vector<std::string> args;  // besides the format and the inputs
        bool batch;
    };
    const std::vector<Case> cases = {
        {{"-j", "4", "-O", "out"}, true},
        {{"-j", "1", "-O", "out"}, true},
        {{"-o", "out/one"}, false},
    };
    for (int threads : {1, 2, 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "RLIMIT_NPROC " << threads << ", " << c.args[0] << " " << c.args[1]);
            const std::string out = folder("out");
            std::vector<std::string> args{"--nproc=" + std::to_string(threads)};
            if (asRoot)
                args.insert(args.end(), {kSetpriv, "--reuid=" + kThreadsUser, "--regid=" + kThreadsUser,
                                         "--clear-groups"});
            args.push_back(converterPath());
            args.insert(args.end(), format.begin(), format.end());
            for (const std::string& a : c.args) args.push_back(a.starts_with("out") ? root() + "/" + a : a);
            args.push_back(large);
            if (c.batch) args.push_back(small);
            const ChildRun run = runChild(kPrlimit, args, limited());
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.signal, 0);
            if (c.batch) {
                EXPECT_EQ(entries(out), (std::vector<std::string>{"large.txt", "small.txt"}));
                EXPECT_TRUE(readBytes(out + "/small.txt") == engineBytes(format, small));
            } else {
                EXPECT_EQ(entries(out), std::vector<std::string>{"one.txt"});
            }
            EXPECT_TRUE(readBytes(out + (c.batch ? "/large.txt" : "/one.txt")) == engineBytes(format, large));
            for (const std::string& n : entries(out)) std::remove((out + "/" + n).c_str());
        }
    }
}

TEST_F(Limits, APictureBeyondTheMemoryBudgetIsRefusedAndWorkersWaitForRoom) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory does not run under RLIMIT_AS";
    if (::access(kPrlimit.c_str(), X_OK) != 0) GTEST_SKIP() << "no prlimit";
    const std::vector<std::string> format{"-q", "--op", "crop=0,0,4,4", "--op", "2", "-f", "txt"};
    // 1 GiB of pixels (within the decoded-size limit) against an address space of 700 MiB; the batch goes on.
    {
        writeFile(file("huge.bmp"), emptyRle8(16384, 16384));
        const std::string small = bmp("small.bmp", testing::pattern(6, 5));
        const std::string out = folder("refused");
        std::vector<std::string> args{"--as=" + std::to_string(700 << 20), converterPath()};
        args.insert(args.end(), format.begin(), format.end());
        args.insert(args.end(), {"-j", "2", "-O", out, file("huge.bmp"), small});
        ChildOptions o = limited();
        o.deadline = 30s;
        const ChildRun run = runChild(kPrlimit, args, o);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::string refusal =
            "huge.bmp: not enough memory for a 16384 × 16384 picture: its conversion needs ";
        EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" MiB this run may take for pictures"), std::string::npos) << run.err;
        EXPECT_EQ(entries(out), std::vector<std::string>{"small.txt"});
        EXPECT_TRUE(readBytes(out + "/small.txt") == engineBytes(format, small));
        RecordProperty("budget_refused_ms", static_cast<int>(run.wallMs));
    }
    // Four pictures of 256 MiB at -j 4 in 900 MiB: together they would not fit, so they take turns.
    {
        const std::string out = folder("turns");
        std::vector<std::string> args{"--as=" + std::to_string(900 << 20), converterPath()};
        args.insert(args.end(), format.begin(), format.end());
        args.insert(args.end(), {"-j", "4", "-O", out});
        for (int i = 0; i < 4; ++i) {
            writeFile(file("quarter-" + std::to_string(i) + ".bmp"), emptyRle8(8192, 8192));
            args.push_back(file("quarter-" + std::to_string(i) + ".bmp"));
        }
        ChildOptions o = limited();
        o.deadline = 60s;
        o.measurePeak = true;
        const ChildRun run = runChild(kPrlimit, args, o);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(entries(out).size(), 4u);
        EXPECT_TRUE(tempFiles(out).empty());
        RecordProperty("budget_turns_ms", static_cast<int>(run.wallMs));
        RecordProperty("budget_turns_peak_kib", static_cast<int>(run.maxRssKib));
    }
}

// A memory group of its own for a child, below this process's group (cgroup v1, or v2 where the memory
// controller is open to subgroups); removed once the child has gone. Empty when none can be made here.
class MemoryGroup {
  public:
    explicit MemoryGroup(std::uint64_t limit) {
        std::ifstream in("/proc/self/cgroup");
        for (std::string line; std::getline(in, line);) {
            const std::size_t a = line.find(':');
            const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
            if (b == std::string::npos) continue;
            const std::string controllers = "," + line.substr(a + 1, b - a - 1) + ",";
            const std::string group = line.substr(b + 1);
            if (controllers.find(",memory,") != std::string::npos)
                make("/sys/fs/cgroup/memory" + group, "memory.limit_in_bytes", limit);
            else if (controllers == ",,")
                make("/sys/fs/cgroup" + group, "memory.max", limit);
            if (!path_.empty()) return;
        }
        if (why_.empty()) why_ = "no memory controller in /proc/self/cgroup";
    }
    ~MemoryGroup() {
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;
    const std::string& path() const { return path_; }
    const std::string& whyNot() const { return why_; }

  private:
    void make(const std::string& parent, const std::string& limitFile, std::uint64_t limit) {
        const std::string p =
            parent + (parent.ends_with('/') ? "" : "/") + "pixolune-test-" + std::to_string(::getpid());
        if (::mkdir(p.c_str(), 0755) != 0) {
            why_ = "cannot make " + p + ": " + std::strerror(errno);
            return;
        }
        std::ofstream(p + "/" + limitFile) << limit;
        // No swap for the group, where the kernel offers the knob: running out must show.
        if (limitFile == "memory.max") std::ofstream(p + "/memory.swap.max") << 0;
        std::ifstream back(p + "/" + limitFile);
        std::uint64_t set = 0;
        if (!(back >> set) || set != limit) {
            why_ = "the memory limit of " + p + " cannot be set (the controller is not open to subgroups)";
            ::rmdir(p.c_str());
            return;
        }
        path_ = p;
    }
    std::string path_;
    std::string why_;
};

// A 24-bit bitmap of w x h written row by row (a file as large as its pixels, without a picture of them
// in this process).
void writeLargeBmp(const std::string& path, int w, int h) {
    const auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
    std::ofstream f(path, std::ios::binary);
    f << "BM" << le(54 + rowBytes * static_cast<std::uint32_t>(h), 4) << le(0, 4) << le(54, 4) << le(40, 4)
      << le(static_cast<std::uint32_t>(w), 4) << le(static_cast<std::uint32_t>(h), 4) << le(1, 2) << le(24, 2)
      << le(0, 4) << le(rowBytes * static_cast<std::uint32_t>(h), 4) << le(0, 16);
    std::string row(rowBytes, '\0');
    for (int y = 0; y < h; ++y) {
        for (std::uint32_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<char>((i + static_cast<std::uint32_t>(y)) % 251);
        f.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
}

// In a memory group the pictures get what the group leaves, less each worker's share for what the
// program holds besides them (here the loader's copy of each 192 MiB file): four 8192 x 8192 bitmaps at
// -j 4 in a 1 GiB group take turns. Counted against the group's whole limit, all four were let in at
// once and the OOM killer ended the run with nothing converted.
TEST_F(Limits, InAMemoryGroupTheBudgetKeepsRoomForTheProgram) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory is charged to the group as well";
    const MemoryGroup group(std::uint64_t{1} << 30);
    if (group.path().empty()) GTEST_SKIP() << group.whyNot();
    const std::vector<std::string> format{"-q", "--op", "crop=0,0,4,4", "--op", "2", "-f", "txt"};
    const std::string out = folder("out");
    writeLargeBmp(file("photo.bmp"), 8192, 8192);
    std::string args = "echo $$ > '" + group.path() + "/cgroup.procs' && exec '" + converterPath() + "'";
    for (const std::string& a : format) args += " " + a;
    args += " -j 4 -O '" + out + "'";
    for (int i = 0; i < 4; ++i) {
        const std::string name = file("photo-" + std::to_string(i) + ".bmp");
        ASSERT_EQ(::symlink(file("photo.bmp").c_str(), name.c_str()), 0);
        args += " '" + name + "'";
    }
    ChildOptions o = limited();
    o.deadline = 120s;
    const ChildRun run = runChild("/bin/bash", {"-c", args}, o);
    EXPECT_EQ(run.signal, 0) << "killed, by the OOM killer as like as not";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(entries(out),
              (std::vector<std::string>{"photo-0.txt", "photo-1.txt", "photo-2.txt", "photo-3.txt"}));
    EXPECT_TRUE(tempFiles(out).empty());
    RecordProperty("memory_group_ms", static_cast<int>(run.wallMs));
}

TEST_F(Limits, JobsAreHeldToTheDescriptorLimit) {
    if (::access(kPrlimit.c_str(), X_OK) != 0) GTEST_SKIP() << "no prlimit";
    const std::string in = folder("in");
    const std::string out = folder("out");
    std::vector<std::string> args{"--nofile=64", converterPath(), "-q", "-f", "bmp", "-j", "2000", "-O", out};
    for (int i = 0; i < 300; ++i) {
        const std::string name = in + "/p" + std::to_string(i) + ".bmp";
        writeFile(name, bmpBytes(testing::pattern(3 + i % 5, 2)));
        args.push_back(name);
    }
    ChildOptions o = limited();
    o.deadline = 120s;
    const ChildRun run = runChild(kPrlimit, args, o);
    EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
    EXPECT_EQ(entries(out).size(), 300u);
    EXPECT_TRUE(readBytes(out + "/p7.bmp") == bmpBytes(testing::pattern(5, 2)));
    RecordProperty("descriptors_ms", static_cast<int>(run.wallMs));
}

// Starts the converter with `args` and sends it `sig` after `delay`; returns the run and the milliseconds
// from the signal to its end.
std::pair<ChildRun, double> signalled(const std::vector<std::string>& args, int sig,
                                      std::chrono::milliseconds delay, const ChildOptions& o = {}) {
    Child c;
    if (!c.start(converterPath(), args, o)) return {};
    std::this_thread::sleep_for(delay);
    const bool running = c.running();
    const auto sent = std::chrono::steady_clock::now();
    c.kill(sig);
    ChildRun run = c.wait();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
    if (!running) run.err += "\n(it had ended before the signal)";
    return {run, ms};
}

TEST_F(Limits, SigtermAndSigintEndEveryKindOfRunWithinASecondLeavingTheOldTarget) {
    const std::string large = bmp("large.bmp", largePicture());
    // The batch converts one picture under three names, so that their outputs differ.
    ASSERT_EQ(::symlink(large.c_str(), file("large-2.bmp").c_str()), 0);
    ASSERT_EQ(::symlink(large.c_str(), file("large-3.bmp").c_str()), 0);
    const std::string out = folder("out");
    const std::string old = "the old page\r\n";
    const std::string fifo = file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    std::vector<std::string> slow{"-q"};
    // About ten seconds of work, so every signal finds the run in the middle.
    for (int i = 0; i < 3000; ++i) slow.insert(slow.end(), {"--op", "shade-br"});
    slow.insert(slow.end(), {"-f", "hi-html"});
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool reader;  // a reader opens the FIFO and never reads
    };
    const std::vector<Case> cases = {
        {"a long conversion", with(slow, {"-o", out + "/page.html", large}), false},
        {"a batch of long conversions",
         with(slow, {"-j", "3", "-O", out, large, file("large-2.bmp"), file("large-3.bmp")}), false},
        {"a FIFO output without a reader", {"-q", "-f", "hi-html", "-o", fifo, large}, false},
        {"a FIFO output whose reader never reads", {"-q", "-f", "hi-html", "-o", fifo, large}, true},
    };
    double slowest = 0;
    for (int sig : {SIGTERM, SIGINT}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", signal " << sig);
            writeFile(out + "/page.html", old);
            int reader = -1;
            if (c.reader) reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            const auto [run, ms] = signalled(c.args, sig, 700ms);
            if (reader >= 0) ::close(reader);
            EXPECT_EQ(run.signal, sig) << run.err;
            EXPECT_LT(ms, kSignalMs);
            EXPECT_EQ(tempFiles(out), std::vector<std::string>{});
            EXPECT_EQ(readBytes(out + "/page.html"), old);
            slowest = std::max(slowest, ms);
        }
    }
    RecordProperty("slowest_signal_ms", static_cast<int>(slowest));
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Limits, AFileSizeLimitIsAWriteFailureThatKeepsTheOldTarget) {
    if (::access(kPrlimit.c_str(), X_OK) != 0) GTEST_SKIP() << "no prlimit";
    const std::string large = bmp("large.bmp", largePicture());
    const std::string small = bmp("small.bmp", testing::pattern(6, 5));
    const std::string out = folder("out");
    const std::string old = "the old page\r\n";
    writeFile(out + "/large.html", old);
    const ChildRun run = runChild(
        kPrlimit,
        {"--fsize=100000", converterPath(), "-q", "-f", "hi-html", "-j", "1", "-O", out, large, small},
        limited());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.signal, 0);
    EXPECT_NE(run.err.find("large.bmp: " + out + "/large.html: cannot write: File too large"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readBytes(out + "/large.html"), old);
    EXPECT_TRUE(readBytes(out + "/small.html") == engineBytes({"-f", "hi-html"}, small));
    EXPECT_TRUE(tempFiles(out).empty());
}

// A PNG decode hears SIGTERM within a second (1 GiB of rows, plain and interlaced, which take half a
// minute and more to decode whole), and data after a PNG's last row is never inflated: 1 GiB of zeros
// there cost nothing, also with --strict.
TEST_F(Limits, APngDecodeEndsAtASignalAndAtItsLastRow) {
    for (const char* name : {"png-1x268369920.png", "png-interlaced-1x268369920.png"}) {
        SCOPED_TRACE(name);
        const std::string input = heavyInput(name);
        if (::access(input.c_str(), R_OK) != 0) GTEST_SKIP() << "no heavy inputs (" << input << ")";
        const std::string out = folder("out");
        writeFile(out + "/page.txt", "the old page\r\n");
        const auto [run, ms] = signalled({"-q", "-f", "txt", "-o", out + "/page.txt", input}, SIGTERM, 700ms);
        EXPECT_EQ(run.signal, SIGTERM) << run.err;
        // Unoptimised, the sanitizer build takes seconds to make and to free a picture of 2^28 pixels, a
        // loop over them that no signal stops.
        EXPECT_LT(ms, kSanitized ? 20000 : kSignalMs);
        RecordProperty("png_signal_ms", static_cast<int>(ms));
        EXPECT_EQ(entries(out), std::vector<std::string>{"page.txt"});
        EXPECT_EQ(readBytes(out + "/page.txt"), "the old page\r\n");
    }
    const Corpus& corpus = Corpus::built();
    for (const char* name : {"png-bomb-plain-1GiB-of-zeros-after-the-last-row.png",
                             "png-bomb-interlaced-1GiB-of-zeros-after-the-last-row.png"}) {
        SCOPED_TRACE(name);
        const CorpusEntry* e = corpus.find(name);
        ASSERT_NE(e, nullptr);
        const std::string input = corpus.path(*e).toStdString();
        const std::vector<std::string> format{"-q", "--strict", "-f", "bmp"};
        std::vector<std::string> args = format;
        args.insert(args.end(), {"-o", file("after.bmp"), input});
        ChildOptions o;
        o.deadline = 60s;
        const ChildRun run = runChild(converterPath(), args, o);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_LT(run.wallMs, kSanitized ? 3000 : 1000);
        RecordProperty("png_after_last_row_ms", static_cast<int>(run.wallMs));
        EXPECT_TRUE(readBytes(file("after.bmp")) == engineBytes(format, input));
    }
}

TEST_F(Limits, AClosedStandardErrorDoesNotStopTheBatchAClosedStandardOutputStillEndsIt) {
    const std::string bash = "/bin/bash";
    if (::access(bash.c_str(), X_OK) != 0) GTEST_SKIP() << "no bash";
    writeFile(file("broken-1.jpg"), "not a picture");
    writeFile(file("broken-2.jpg"), "not a picture either");
    const std::string good = bmp("good.bmp", testing::pattern(40, 30));
    const std::string large = bmp("large.bmp", largePicture());
    const std::string out = folder("out");
    // Standard error into a pipe whose reader leaves after the first byte; the exit status is the
    // converter's.
    const std::string quoted = "'" + converterPath() + "'";
    const ChildRun err =
        runChild(bash,
                 {"-c", quoted + " -f bmp -j 1 -O out broken-1.jpg broken-2.jpg good.bmp large.bmp "
                                 "2>&1 >/dev/null | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}"},
                 [&] {
                     ChildOptions o;
                     o.cwd = root();
                     return o;
                 }());
    EXPECT_EQ(err.exitCode, 1) << err.err;
    EXPECT_EQ(entries(out), (std::vector<std::string>{"good.bmp", "large.bmp"}));
    EXPECT_TRUE(readBytes(out + "/large.bmp") == engineBytes({"-f", "bmp"}, large));
    // Standard output into a pipe that closes: SIGPIPE ends the program, as it ends any filter.
    const ChildRun pipe = runChild(bash, {"-c", quoted + " -q -f hi-html -o - '" + large +
                                                    "' | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}"});
    EXPECT_EQ(pipe.exitCode, 128 + SIGPIPE) << pipe.err;
}

TEST_F(Limits, NamesAreBytesFromTheArgumentsToTheFilesAndShownEscaped) {
    const std::string input = bmp("pic-\xff.bmp", testing::pattern(7, 4));
    const std::string out = folder("out-\xfe");
    const std::vector<std::string> format{"-q", "--op", "4", "-f", "txt"};
    std::vector<std::string> args = format;
    args.insert(args.end(), {"-o", out + "/one-\xfd", input});
    ChildRun run = runChild(converterPath(), args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    args = format;
    args.insert(args.end(), {"-O", out, input, file("missing-\xfc.bmp")});
    run = runChild(converterPath(), args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(entries(out), (std::vector<std::string>{"one-\xfd.txt", "pic-\xff.txt"}));
    EXPECT_TRUE(readBytes(out + "/pic-\xff.txt") == engineBytes(format, input));
    EXPECT_TRUE(readBytes(out + "/one-\xfd.txt") == engineBytes(format, input));
    // One line, the name once, escaped.
    const std::string shown = root() + "/missing-\\xfc.bmp";
    EXPECT_EQ(run.err, "pixolune-convert: " + shown + ": No such file or directory\n");
}

TEST_F(Limits, AnOutputThatIsAnInputIsAUsageErrorAndChangesNothing) {
    const std::string input = bmp("pic.bmp", testing::pattern(9, 9));
    const std::string before = readBytes(input);
    ASSERT_EQ(::symlink("pic.bmp", file("link.bmp").c_str()), 0);
    ASSERT_EQ(::link(input.c_str(), file("hard.bmp").c_str()), 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"-o the input", {"-o", "pic.bmp", "pic.bmp"}},
        {"-o the input without its extension", {"-o", "pic", "pic.bmp"}},
        {"-o another spelling", {"-o", "./sub/../pic.bmp", "pic.bmp"}},
        {"-o a link to it", {"-o", "link.bmp", "pic.bmp"}},
        {"-o a hard link", {"-o", "hard.bmp", "pic.bmp"}},
        {"-O beside it", {"-O", ".", "pic.bmp"}},
        {"-o a missing input's own name", {"-o", "absent.bmp", "absent.bmp"}},
    };
    ::mkdir(file("sub").c_str(), 0777);
    const std::vector<std::string> before_entries = entries(root());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"-f", "bmp"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildOptions o;
        o.cwd = root();
        const ChildRun run = runChild(converterPath(), args, o);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("would replace the input"), std::string::npos) << run.err;
        EXPECT_EQ(readBytes(input), before);
        EXPECT_EQ(entries(root()), before_entries);
    }
}

TEST_F(Limits, AFifoOrADeviceNamedByDashOIsWrittenIntoAsItIs) {
    const std::string input = bmp("pic.bmp", largePicture());
    const std::vector<std::string> format{"-q", "--op", "16", "-f", "html"};
    const std::string expected = engineBytes(format, input);
    const std::string fifo = file("page");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    std::string got;
    // Opens the FIFO as a shell's reader would, waiting for the writer.
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[65536];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        if (fd >= 0) ::close(fd);
    });
    std::vector<std::string> args = format;
    args.insert(args.end(), {"-o", fifo, input});
    ChildOptions o;
    o.deadline = 60s;
    const ChildRun run = runChild(converterPath(), args, o);
    // A converter that never opened the FIFO leaves the reader waiting: this lets it go.
    if (const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); w >= 0) ::close(w);
    reader.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size();
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(entries(root()), (std::vector<std::string>{"page", "pic.bmp"}));

    args = format;
    args.insert(args.end(), {"-o", "/dev/null", input});
    const bool besideBefore = ::access("/dev/null.html", F_OK) == 0;
    const ChildRun null = runChild(converterPath(), args, o);
    EXPECT_EQ(null.exitCode, 0) << null.err;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    if (!besideBefore && ::access("/dev/null.html", F_OK) == 0) {
        ADD_FAILURE() << "a file was made beside /dev/null";
        std::remove("/dev/null.html");
    }
}

}  // namespace
}  // namespace pixolune::reliability
