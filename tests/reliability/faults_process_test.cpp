// Faults of whole processes, seen from outside with the real programs: a second window started while the
// first runs and after the first was killed with SIGKILL (its stale lock taken over), the converter killed
// with SIGKILL in the middle of a large export (the target is the old file or the complete new one), and a
// batch whose output folder fills up (what fits is complete, the rest reported, exit status 1).
#include <signal.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <thread>

#include "child_process.h"
#include "cli/run_program.h"
#include "corpus.h"
#include "mount_namespace.h"
#include "support/fixtures.h"

namespace pixolune::reliability {
namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for `ready`, looking every 20 ms.
template <class F>
bool waitFor(F ready, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return ready();
}

// The process id a lock file names (its first line), or -1.
long lockOwner(const QString& lock) {
    const std::string text = readFileBytes(lock);
    if (text.empty()) return -1;
    try {
        return std::stol(text);
    } catch (...) {
        return -1;
    }
}

QStringList tempFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".pixolune-*")}, QDir::Files | QDir::Hidden);
}

// A copy of the desktop program in a folder of its own: its lock and snapshots belong to this test.
struct ProgramCopy {
    QTemporaryDir folder;
    QString binary = folder.filePath(QStringLiteral("pixolune"));
    QString lock = folder.filePath(QStringLiteral("pixolune.lock"));
    ProgramCopy() { QFile::copy(QString::fromStdString(guiPath()), binary); }
    bool start(Child& c) const {
        ChildOptions o;
        o.cwd = folder.path().toStdString();
        o.env["QT_QPA_PLATFORM"] = "offscreen";
        // Leaks of a process that is killed are no finding; the sanitizer must not report them at a kill.
        o.env["ASAN_OPTIONS"] = withAsanOptions("detect_leaks=0");
        return c.start(binary.toStdString(), {}, o);
    }
};

TEST(SecondCopy, IsRefusedWhileTheFirstRunsAndTakesOverTheLockOfOneKilledWithSigkill) {
    ProgramCopy program;
    Child first;
    ASSERT_TRUE(program.start(first));
    ASSERT_TRUE(waitFor([&] { return lockOwner(program.lock) == first.pid(); }, 20s))
        << "the first copy never took its lock";
    const std::string lockBefore = readFileBytes(program.lock);

    // While the first runs: the second copy is refused (its message box waits for a user that an offscreen
    // platform never has) and never touches the lock.
    {
        Child second;
        ASSERT_TRUE(program.start(second));
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(readFileBytes(program.lock), lockBefore);
        EXPECT_TRUE(first.running());
        second.kill(SIGKILL);
        second.wait();
    }

    // The first copy dies without a chance to clean up: its lock stays behind, naming a dead process.
    first.kill(SIGKILL);
    const ChildRun killed = first.wait();
    EXPECT_EQ(killed.signal, SIGKILL);
    ASSERT_TRUE(QFile::exists(program.lock));
    EXPECT_EQ(readFileBytes(program.lock), lockBefore);

    // The next copy takes the stale lock over and runs: it names itself in the lock and keeps running.
    Child third;
    ASSERT_TRUE(program.start(third));
    EXPECT_TRUE(waitFor([&] { return lockOwner(program.lock) == third.pid(); }, 20s))
        << "the stale lock was not taken over: " << readFileBytes(program.lock);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(third.running());
    third.kill(SIGTERM);
    const ChildRun ended = third.wait();
    EXPECT_FALSE(ended.timedOut);
}

using cli::testing::engineBytes;

// 2400 x 1600 in blocks of colour: a high-grade page of about 11 MB that takes a while to write.
Picture largePicture() {
    Picture p(2400, 1600);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            p.set(x, y, composeColour((x / 40) * 6 % 256, (y / 40) * 6 % 256, 90));
    return p;
}

TEST(ConverterKilled, InTheMiddleOfALargeExportLeavesTheOldFileOrTheCompleteNewOne) {
    QTemporaryDir dir;
    const std::string input =
        testing::writeBmpFile(dir.filePath(QStringLiteral("large.bmp")), largePicture()).toStdString();
    const std::vector<std::string> args{"-q", "-f", "hi-html"};
    const std::string complete = engineBytes(args, input);
    ASSERT_GT(complete.size(), 5u << 20);
    const QString target = dir.filePath(QStringLiteral("page.html"));
    const std::string old = "<html>the old page</html>\r\n";

    // Killed when the temporary file has reached these fractions of the complete output, and once as late
    // as possible: right when the temporary file has gone (renamed, or about to be).
    int kills = 0;
    int sawOld = 0;
    int sawNew = 0;
    for (double fraction : {0.0, 0.1, 0.5, 0.9, 0.99, 1.0}) {
        SCOPED_TRACE(fraction);
        testing::writeBytes(target, QByteArray::fromStdString(old));
        for (const QString& t : tempFiles(dir.path())) QFile::remove(dir.filePath(t));
        Child c;
        std::vector<std::string> a = args;
        a.insert(a.end(), {"-o", target.toStdString(), input});
        ASSERT_TRUE(c.start(converterPath(), a));
        // The converter is stopped (SIGSTOP) between looks, so it cannot run past the point while the test
        // looks: a look at the temporary file's size, and a kill there when it has come far enough.
        const auto tempSize = [&]() -> qint64 {
            const QStringList temps = tempFiles(dir.path());
            return temps.isEmpty() ? -1 : QFileInfo(dir.filePath(temps.front())).size();
        };
        bool seenTemp = false;
        for (int look = 0; look < 200000 && c.running(); ++look) {
            c.kill(SIGSTOP);
            const qint64 size = tempSize();
            seenTemp = seenTemp || size >= 0;
            const bool now = fraction >= 1.0 ? (seenTemp && size < 0)
                                             : size >= static_cast<qint64>(fraction * complete.size());
            if (now) break;
            c.kill(SIGCONT);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const bool stillRunning = c.running();
        c.kill(SIGKILL);
        c.kill(SIGCONT);
        const ChildRun run = c.wait();
        if (stillRunning) ++kills;
        const std::string now = readFileBytes(target);
        EXPECT_TRUE(now == old || now == complete) << "the target holds " << now.size() << " bytes";
        sawOld += now == old;
        sawNew += now == complete;
        (void)run;
    }
    EXPECT_GE(kills, 4);
    EXPECT_GE(sawOld, 3);
    RecordProperty("kills", kills);
    RecordProperty("complete", sawNew);

    // A temporary file of a killed run does not stand in the way of the next one.
    const ChildRun again =
        runChild(converterPath(), {"-q", "-f", "hi-html", "-o", target.toStdString(), input});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(readFileBytes(target) == complete);
}

TEST(BatchFillsUp, TheOutputsThatFitAreCompleteTheRestAreReportedAndTheExitStatusIsOne) {
    if (!mountsUnavailable().empty()) GTEST_SKIP() << mountsUnavailable();
    QTemporaryDir in;
    std::vector<std::string> inputs;
    for (int i = 0; i < 9; ++i)
        inputs.push_back(testing::writeBmpFile(in.filePath(QStringLiteral("picture-%1.bmp").arg(i)),
                                               testing::pattern(250 + i, 250))
                             .toStdString());
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        Tmpfs fs(1024);  // about five of the nine 190 KB bitmaps
        ASSERT_TRUE(fs.mounted()) << fs.error();
        std::vector<std::string> args{
            "-q", "-f", "bmp", "-j", std::to_string(jobs), "-O", fs.path().toStdString()};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const ChildRun run = runChild(converterPath(), args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        int fitted = 0;
        int reported = 0;
        for (const std::string& input : inputs) {
            const QString name =
                QFileInfo(QString::fromStdString(input)).completeBaseName() + QStringLiteral(".bmp");
            const bool failed = run.err.find("pixolune-convert: " + input + ": ") != std::string::npos;
            if (QFile::exists(fs.file(name))) {
                ++fitted;
                EXPECT_FALSE(failed) << input;
                EXPECT_TRUE(readFileBytes(fs.file(name)) == engineBytes({"-f", "bmp"}, input)) << input;
            } else {
                ++reported;
                EXPECT_TRUE(failed) << input << " has neither an output nor a report";
            }
        }
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
        EXPECT_GE(fitted, 3);
        EXPECT_GE(reported, 1);
        EXPECT_TRUE(tempFiles(fs.path()).isEmpty())
            << tempFiles(fs.path()).join(QLatin1Char(' ')).toStdString();
    }
}

}  // namespace
}  // namespace pixolune::reliability
