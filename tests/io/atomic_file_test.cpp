/*
 * Exercises file output against the real file system: a file that changes only on commit, writes
 * to descriptors that fail or block, and bitmaps saved over older ones. The file tests judge the
 * outcome by reading the file back and, in many cases, listing its folder, so that a leftover
 * temporary file shows. Tests that need a full or read-only disk run their body in a forked child
 * with a small file system of its own. The child's findings come back through a pipe as text:
 * empty means passed, and a report marked as a skip leads to a skipped test.
 */
#include "io/atomic_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "codecs/bmp_writer.h"
#include "desktop/local_files.h"
#include "picture/interrupt.h"

namespace pixolune {
namespace {

// The marker keeps a file that cannot be opened apart from an empty one, so a comparison with any
// content used here fails visibly.
std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll().toStdString();
}

// Opening for writing truncates, so this overwrites a file in place. The tests use it to set up
// the old content that a sink must later keep or replace.
bool writeFile(const QString& path, const std::string& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content.data(), static_cast<qint64>(content.size())) ==
                                               static_cast<qint64>(content.size());
}

// Hidden and system entries are listed too, because a temporary file with a leading dot would
// otherwise go unnoticed. Sorting by name lets the result be compared with a literal list.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

std::string bmpBytes(const Picture& p) {
    StringSink s;
    writeBmp24(p, s);
    return s.bytes;
}

// The colour depends on both coordinates, so swapped or shifted rows and columns change the
// encoded bytes. At 40 by 40, the largest size used here, the last pixel gets 117, 195 and 78,
// which all fit in a byte.
Picture somePicture(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.set(x, y, composeColour(x * 3, y * 5, x + y));
    return p;
}

TEST(AtomicFileSink, CommitReplacesTheFileKeepsItsPermissionsAndLeavesNothingElse) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    ASSERT_TRUE(writeFile(path, "old content"));
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so the check at
    // the end can tell kept permissions from default ones.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    AtomicFileSink sink;
    ASSERT_TRUE(sink.open(localPath(path)));
    EXPECT_TRUE(sink.write("new "));
    const std::string big(200 * 1024, 'x');  // larger than the buffer: written straight through
    EXPECT_TRUE(sink.write(big));
    EXPECT_EQ(readFile(path), "old content");  // nothing visible before the commit
    ASSERT_TRUE(sink.commit());
    EXPECT_EQ(readFile(path), "new " + big);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("out.txt")});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permission bits together with
    // setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFileSink, ANewFileGetsTheUsualPermissions) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8("新しい ファイル.bmp"));
    // The umask belongs to the whole process, so the test pins it before the sink opens and puts
    // it back after the commit. With 022 the usual 0666 becomes 0644.
    const mode_t mask = ::umask(022);
    AtomicFileSink sink;
    ASSERT_TRUE(sink.open(localPath(path)));
    sink.write("abc");
    ASSERT_TRUE(sink.commit());
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(readFile(path), "abc");
}

TEST(AtomicFileSink, WithoutCommitTheOldFileStaysAndNoTemporaryFileRemains) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.bmp"));
    ASSERT_TRUE(writeFile(path, "precious"));
    {
        // The sink goes out of scope uncommitted at the end of this block, so the two checks after
        // it see what its destructor left behind.
        AtomicFileSink sink;
        ASSERT_TRUE(sink.open(localPath(path)));
        sink.write("half a file");
    }
    EXPECT_EQ(readFile(path), "precious");
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("keep.bmp")});

    // Here the sink is given up explicitly and is still alive during the checks, so the clean-up
    // has to come from the calls made on it and not from its destructor. A commit after the cancel
    // must report failure.
    AtomicFileSink cancelled;
    ASSERT_TRUE(cancelled.open(localPath(path)));
    cancelled.write("other");
    cancelled.cancel();
    EXPECT_FALSE(cancelled.commit());
    EXPECT_EQ(readFile(path), "precious");
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("keep.bmp")});
}

TEST(AtomicFileSink, ASymbolicLinkIsWrittenThroughAndStaysALink) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.txt"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(writeFile(target, "old"));
    // QFile::link creates its second argument, pointing at the first. A plain rename onto the
    // link's path would replace the link by a regular file and leave the target old; the last two
    // checks catch both.
    ASSERT_TRUE(QFile::link(target, link));
    AtomicFileSink sink;
    ASSERT_TRUE(sink.open(localPath(link)));
    sink.write("new");
    ASSERT_TRUE(sink.commit());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(target), "new");
}

TEST(AtomicFileSink, FoldersThatCannotTakeTheFileReportTheReason) {
    QTemporaryDir dir;
    struct Case {
        QString path;
        const char* reason;
    };
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    // The cases are a missing parent folder, a folder where the file should go, and /proc, which
    // refuses new files even to root, where a folder with its permission bits removed would not.
    for (const Case& c : {Case{dir.filePath(QStringLiteral("missing/out.bmp")), "No such file or directory"},
                          Case{dir.filePath(QStringLiteral("sub")), "Is a directory"},
                          Case{QStringLiteral("/proc/pixolune-out.bmp"), ""}}) {
        AtomicFileSink sink;
        const Status s = sink.open(localPath(c.path));
        ASSERT_FALSE(s) << c.path.toStdString();
        EXPECT_EQ(s.error().code, ErrorCode::WriteFailed);
        // Position 0 means that the message begins with the path as the caller gave it; the
        // system's reason comes somewhere after it.
        EXPECT_EQ(s.error().detail.find(c.path.toStdString()), 0u) << s.error().detail;
        EXPECT_NE(s.error().detail.find(c.reason), std::string::npos) << s.error().detail;
        // A sink whose open failed must refuse later calls, so a caller that overlooked the status
        // still cannot take the save for a success.
        EXPECT_FALSE(sink.write("x"));
        EXPECT_FALSE(sink.commit());
    }
}

TEST(SaveBitmapFile, WritesExactlyTheBmpEncoding) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tmp,bmp"));
    ASSERT_TRUE(writeFile(path, "earlier snapshot"));
    const Picture p = somePicture(5, 3);
    ASSERT_TRUE(saveBitmapFile(p, path));
    EXPECT_EQ(readFile(path), bmpBytes(p));

    // A default-constructed picture is an argument error, not a write error, and the snapshot
    // written just above must survive the attempt.
    const Status none = saveBitmapFile(Picture(), path);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(readFile(path), bmpBytes(p));
}

// /dev/full opens normally but answers each write with ENOSPC. A short text only reaches the
// buffer, so its write succeeds and the error appears in finish(); from then on the sink refuses
// more.
TEST(FdSink, EveryWriteIsCheckedAndAFullDeviceIsReported) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    {
        FdSink sink(full, "/dev/full");
        EXPECT_TRUE(sink.write("small"));  // buffered
        const Status s = sink.finish();
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().code, ErrorCode::WriteFailed);
        EXPECT_NE(s.error().detail.find("No space left on device"), std::string::npos) << s.error().detail;
        EXPECT_FALSE(sink.write("more"));
    }
    ::close(full);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        FdSink sink(fds[1]);
        // 100 KiB is more than the 64 KiB a Linux pipe holds by default, so without the reader
        // thread running alongside, the write below would wait forever.
        const std::string big(100 * 1024, 'y');
        std::string got;
        std::thread reader([&] {
            char buf[4096];
            for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
                got.append(buf, static_cast<std::size_t>(n));
        });
        EXPECT_TRUE(sink.write("head "));
        EXPECT_TRUE(sink.write(big));
        EXPECT_TRUE(sink.finish());
        ::close(fds[1]);
        // The reader's loop ends when read() returns 0, which needs the write end closed; joining
        // before that close would hang. `got` belongs to the reader thread until the join and may
        // be looked at only afterwards.
        reader.join();
        EXPECT_EQ(got, "head " + big);
    }
    ::close(fds[0]);
}

TEST(FdSink, AWriteThatWaitsForAReaderEndsOnAnInterrupt) {
    for (bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking pipe" : "blocking pipe");
        int fds[2];
        // On a full pipe a blocking descriptor puts write() to sleep, while a non-blocking one
        // returns at once with EAGAIN. The interrupt has to end the wait in both modes.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)), 0);
        Status s = Status::success();
        const auto start = std::chrono::steady_clock::now();
        std::thread writer([&] {
            FdSink sink(fds[1], "the pipe");
            sink.write(std::string(1 << 22, 'x'));  // more than a pipe holds, enlarged too; nobody reads
            s = sink.finish();
        });
        // The pause lets the writer fill the pipe and get stuck, so that the interrupt meets a
        // waiting write and not one yet to start.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        requestInterrupt();
        writer.join();
        // The request is withdrawn only after the join, so the writer cannot miss it, and before
        // the next round, which would otherwise start out interrupted.
        clearInterrupt();
        // The second includes the 150 ms pause, which leaves the writer about 850 ms to notice the
        // request.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().detail, "the pipe: cannot write: Operation canceled");
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

// Runs `body` in a child process with a private mount namespace and a tmpfs of `kib` KiB mounted on a fresh
// folder, so a full or read-only file system exists only for that child and vanishes with it. The body
// returns its failed checks, one a line; nullopt with `skip` set when the machine does not allow mounting.
std::optional<std::string> onSmallFileSystem(int kib, const std::function<std::string(const QString&)>& body,
                                             std::string& skip) {
    // Created before the fork, so both processes know the path. The child leaves through _exit,
    // which runs no destructors, so removing the folder stays with the parent.
    QTemporaryDir mountPoint;
    int out[2];
    if (::pipe(out) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(out[0]);
        std::string report;
        const QByteArray where = QFile::encodeName(mountPoint.path());
        const std::string size = "size=" + std::to_string(kib) + "k";
        // The order matters. The child first gets its own mount namespace, then makes all mounts
        // in it private, since shared ones would pass the tmpfs on to the parent's namespace, and
        // only then mounts. Evaluation stops at the first failure, so errno still describes that
        // call. For kib = 64 the option reads "size=64k".
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", where.constData(), "tmpfs", 0, size.c_str()) != 0) {
            report = std::string("SKIP cannot mount a private tmpfs here: ") + std::strerror(errno);
        } else {
            report = body(mountPoint.path());
        }
        (void)!::write(out[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string report;
    char buf[4096];
    // This ends at end of file, which is why the parent has closed its own copy of the write end.
    // Reading comes before waitpid so that a report larger than the pipe cannot leave the child
    // stuck writing while the parent waits for it.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        report.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal, for example by a crash in the body, counts as a failure even if
    // it sent nothing.
    if (!WIFEXITED(status)) return "the child process died";
    // rfind with position 0 matches only at the start of the report; the five characters dropped
    // are the word and its space.
    if (report.rfind("SKIP ", 0) == 0) {
        skip = report.substr(5);
        return std::nullopt;
    }
    return report;
}

// Checks collected in the child process, where gtest's assertions would not reach the parent.
struct Checks {
    std::string failures;
    void expect(bool ok, const std::string& what) {
        if (!ok) failures += what + "\n";
    }
};

// Fills the file system with a filler file until a write fails; true when it did fill up.
bool fillUp(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    bool full = false;
    // Only ENOSPC counts as full. A 64 KiB file system holds at most 16 of these blocks; the bound
    // of 100000 rounds, about 390 MiB, ends the loop on a larger one, and the result is then
    // false.
    for (int i = 0; i < 100000 && !full; ++i)
        full = ::write(fd, block.data(), block.size()) < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

// This is a macro because GTEST_SKIP returns from the function it stands in, which must be the
// test itself. Commas in a body have to stay inside parentheses: braces do not stop the
// preprocessor from splitting the argument there.
#define RUN_ON_SMALL_FILE_SYSTEM(kib, body)                                       \
    do {                                                                          \
        std::string skip;                                                         \
        std::optional<std::string> failures = onSmallFileSystem(kib, body, skip); \
        if (!failures) GTEST_SKIP() << skip;                                      \
        EXPECT_EQ(*failures, "");                                                 \
    } while (false)

TEST(AtomicFileOnAFullDisk, SmallAndLargeWritesFailAndTheOldFileStaysByteIdentical) {
    RUN_ON_SMALL_FILE_SYSTEM(64, [](const QString& dir) {
        Checks c;
        const QString path = dir + QStringLiteral("/snapshot.bmp");
        const std::string old = bmpBytes(somePicture(3, 3));
        c.expect(writeFile(path, old), "writing the old file");
        c.expect(fillUp(dir), "filling the file system");
        // 70 bytes can wait in a buffer until the commit, while 3 MiB exceed it and meet the full
        // disk during write(). The result of write() is therefore not checked; commit() has to
        // report the failure either way.
        for (const std::size_t size : {std::size_t{70}, std::size_t{3} << 20}) {
            const std::string what = std::to_string(size) + " bytes: ";
            AtomicFileSink sink;
            const Status opened = sink.open(localPath(path));
            c.expect(opened.ok(), what + "open on a full disk (the folder itself is fine)");
            sink.write(std::string(size, 'n'));
            const Status s = sink.commit();
            c.expect(!s, what + "commit must fail");
            if (!s) {
                c.expect(s.error().code == ErrorCode::WriteFailed, what + "code");
                c.expect(s.error().detail.find("No space left on device") != std::string::npos,
                         what + s.error().detail);
            }
            c.expect(readFile(path) == old, what + "old file changed");
            // The sink is still alive here, so the failed commit itself must have removed its
            // temporary data. The filler is expected, as it still occupies the disk.
            c.expect(entries(dir) == QStringList({QStringLiteral("filler"), QStringLiteral("snapshot.bmp")}),
                     what + "left behind: " + entries(dir).join(QLatin1Char(' ')).toStdString());
        }
        // The same through the bitmap path, for a new file and over the old one.
        const Status fresh = saveBitmapFile(somePicture(40, 40), dir + QStringLiteral("/new.bmp"));
        c.expect(!fresh, "a new bitmap on a full disk must fail");
        c.expect(!QFile::exists(dir + QStringLiteral("/new.bmp")), "no half new file");
        // The pixel rows alone take 40 x 120 = 4800 bytes, more than one 4096-byte block, so
        // writing in place over the tiny old file would run out of space halfway and spoil it.
        c.expect(!saveBitmapFile(somePicture(40, 40), path), "bitmap over the old file must fail");
        c.expect(readFile(path) == old, "old file changed by the bitmap path");
        // Room again: the retry works.
        QFile::remove(dir + QStringLiteral("/filler"));
        const Picture next = somePicture(40, 40);
        c.expect(saveBitmapFile(next, path).ok(), "retry with room");
        c.expect(readFile(path) == bmpBytes(next), "retry wrote the new picture");
        c.expect(entries(dir) == QStringList{QStringLiteral("snapshot.bmp")}, "left behind after the retry");
        return c.failures;
    });
}

TEST(AtomicFileOnAFullDisk, AReadOnlyFileSystemIsReportedAndChangesNothing) {
    RUN_ON_SMALL_FILE_SYSTEM(64, [](const QString& dir) {
        Checks c;
        const QString path = dir + QStringLiteral("/export.txt");
        c.expect(writeFile(path, "old"), "writing the old file");
        // The old file has to be written before this, as nothing can be afterwards. The remount
        // touches only the child's private tmpfs.
        c.expect(::mount(nullptr, QFile::encodeName(dir).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                         nullptr) == 0,
                 std::string("remount read-only: ") + std::strerror(errno));
        // An existing target and a new one must both fail in open() already, before the caller has
        // produced any data.
        for (const QString& target : {path, dir + QStringLiteral("/new.txt")}) {
            AtomicFileSink sink;
            const Status s = sink.open(localPath(target));
            c.expect(!s, "open on a read-only file system must fail");
            if (!s)
                c.expect(s.error().detail.find("Read-only file system") != std::string::npos,
                         s.error().detail);
            const Status saved = saveBitmapFile(somePicture(2, 2), target);
            c.expect(!saved, "bitmap on a read-only file system must fail");
        }
        c.expect(readFile(path) == "old", "old file changed");
        c.expect(entries(dir) == QStringList{QStringLiteral("export.txt")}, "left behind");
        return c.failures;
    });
}

}  // namespace
}  // namespace pixolune
