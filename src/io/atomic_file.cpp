#include "io/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "picture/interrupt.h"
#include "picture/message_text.h"

namespace pixolune {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
// Writeback of what has been written is started every this many bytes, so the sync before the rename
// waits only for the last stretch instead of the whole file.
constexpr std::uint64_t kWritebackBytes = 1 << 20;
// How long a wait for a descriptor to take more bytes lasts before the interrupt is looked at again.
constexpr int kPollMs = 100;

// How a write to a descriptor may wait. A file or block device takes every write in a moment. A pipe,
// FIFO, socket or character device may keep a blocking write waiting until its reader reads: it is
// written after poll() says it takes bytes, PIPE_BUF at most (a pipe then takes them without waiting),
// or, when the descriptor is non-blocking, as far as it takes them.
enum Waits { kNeverWaits, kBlocking, kNonBlocking };

int waitsOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return kNeverWaits;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0 ? kNonBlocking : kBlocking;
}

// Waits until `fd` takes bytes (or has an error for the write to report); ECANCELED when an interrupt
// came first.
int waitWritable(int fd) {
    for (;;) {
        if (interruptRequested()) return ECANCELED;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready > 0) return 0;
        if (ready < 0 && errno != EINTR) return errno;
    }
}

// Writes everything or returns the errno of the failure; a write that makes no progress counts as a full
// disk. An interrupt ends a write that waits (ECANCELED).
int writeFully(int fd, const char* data, std::size_t size, int waits = kNeverWaits,
               std::size_t* done = nullptr) {
    const char* const start = data;
    struct Done {
        std::size_t* done;
        const char* const& data;
        const char* start;
        ~Done() {
            if (done) *done = static_cast<std::size_t>(data - start);
        }
    } told{done, data, start};
    while (size > 0) {
        if (waits != kNeverWaits)
            if (const int e = waitWritable(fd); e != 0) return e;
        const std::size_t chunk = waits == kBlocking ? std::min<std::size_t>(size, PIPE_BUF) : size;
        const ssize_t n = ::write(fd, data, chunk);
        if (n < 0) {
            if (errno == EINTR) {
                if (interruptRequested()) return ECANCELED;
                continue;
            }
            if (waits != kNeverWaits && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

Error writeError(const std::string& path, const std::string& what, int error) {
    return Error{ErrorCode::WriteFailed, shownName(path) + ": " + what + ": " + systemErrorText(error)};
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Where a write to `path` lands: the path itself, or for a symbolic link the file it points to (its
// canonical path; for a dangling link the link's own target, so the rename creates that file).
std::string destinationOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (const std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(path.c_str(), nullptr),
                                                                    &std::free);
        canonical)
        return canonical.get();
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return path;
    target.resize(static_cast<std::size_t>(n));
    return target.front() == '/' ? target : folderOf(path) + "/" + target;
}

// A random part for temporary names; each thread has a generator of its own.
std::uint64_t randomWord() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return generator();
}

std::string hex(std::uint64_t v) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), kHex[v & 15]);
        v >>= 4;
    } while (v != 0);
    return s;
}

}  // namespace

AtomicFileSink::~AtomicFileSink() { cancel(); }

Status AtomicFileSink::open(const std::string& path) {
    cancel();
    error_.reset();
    target_ = path;
    if (path.empty()) return Error{ErrorCode::InvalidArgument, "no file name given"};
    destination_ = destinationOf(path);
    struct stat old {};
    const bool exists = ::stat(destination_.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return writeError(path, "cannot replace", EISDIR);
    const bool replacing = exists && S_ISREG(old.st_mode);
    const std::string folder = folderOf(destination_);

    int fd = -1;
    int error = 0;
    const std::string prefix = folder + "/.pixolune-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp_ = prefix + hex(randomWord()) + ".tmp";
        // 0666 lets the umask decide, as for any new file.
        fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = fd < 0 ? errno : 0;
        if (fd < 0 && error != EEXIST && error != EINTR) break;
    }
    if (fd < 0) {
        temp_.clear();
        return writeError(path, "cannot create a file in " + shownName(folder), error);
    }
    // The replacement keeps the old file's permissions (best effort: some file systems have none to set).
    if (replacing) (void)::fchmod(fd, old.st_mode & 07777);
    fd_ = fd;
    written_ = 0;
    writtenBack_ = 0;
    buffer_.clear();
    buffer_.reserve(kBufferBytes);
    return Status::success();
}

void AtomicFileSink::fail(const char* what, int error) {
    if (!error_) error_ = writeError(target_, what, error);
}

bool AtomicFileSink::flushBuffer() {
    if (buffer_.empty()) return true;
    const int error = writeFully(fd_, buffer_.data(), buffer_.size());
    if (error == 0) wrote(buffer_.size());
    buffer_.clear();
    if (error != 0) fail("cannot write", error);
    return error == 0;
}

void AtomicFileSink::wrote(std::size_t bytes) {
    written_ += bytes;
    if (written_ - writtenBack_ < kWritebackBytes) return;
#ifdef SYNC_FILE_RANGE_WRITE
    // Only starts the writeback; errors surface in the fsync of commit(), which is what decides.
    (void)::sync_file_range(fd_, static_cast<off_t>(writtenBack_),
                            static_cast<off_t>(written_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
#endif
    writtenBack_ = written_;
}

bool AtomicFileSink::write(const char* data, std::size_t size) {
    if (fd_ < 0) {
        if (!error_) error_ = Error{ErrorCode::WriteFailed, shownName(target_) + ": the file is not open"};
        return false;
    }
    if (error_) return false;
    if (buffer_.size() + size > kBufferBytes) {
        if (!flushBuffer()) return false;
        if (size >= kBufferBytes) {
            if (const int error = writeFully(fd_, data, size); error != 0) {
                fail("cannot write", error);
                return false;
            }
            wrote(size);
            return true;
        }
    }
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
}

Status AtomicFileSink::commit() {
    if (fd_ < 0) {
        if (error_) return *error_;
        return Error{ErrorCode::WriteFailed, shownName(target_) + ": the file is not open"};
    }
    // A full disk shows in write() on most file systems, in fsync() or close() on some (network, delayed
    // allocation): the rename happens only after all three succeeded.
    if (!error_) flushBuffer();
    if (!error_ && ::fsync(fd_) != 0) fail("cannot flush to disk", errno);
    if (error_) {
        const Error e = *error_;
        cancel();
        return e;
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) fail("cannot close", errno);
    if (!error_ && ::rename(temp_.c_str(), destination_.c_str()) != 0) fail("cannot replace the file", errno);
    if (error_) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return *error_;
    }
    temp_.clear();
    // Makes the rename itself durable; the new file is in place already, so a failure here changes nothing.
    const int dir = ::open(folderOf(destination_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return Status::success();
}

void AtomicFileSink::cancel() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    buffer_.clear();
}

namespace {

// A descriptor of its own on what `fd` writes to, non-blocking, or -1. Setting O_NONBLOCK on `fd` itself
// would change the file description it shares with other processes (the shell's standard output); a
// pipe, FIFO or terminal opened anew through /proc has a description of its own, and takes whole
// buffers without ever blocking.
int nonBlockingTwin(int fd) {
    const std::string alias = "/proc/self/fd/" + std::to_string(fd);
    const int twin = ::open(alias.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (twin < 0) return -1;
    struct stat a {};
    struct stat b {};
    if (::fstat(fd, &a) == 0 && ::fstat(twin, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
        a.st_rdev == b.st_rdev)
        return twin;
    ::close(twin);
    return -1;
}

}  // namespace

FdSink::FdSink(int fd, std::string name) : fd_(fd), waits_(waitsOf(fd)), name_(std::move(name)) {
    if (waits_ == kBlocking) twin_ = nonBlockingTwin(fd);
#ifdef F_SETPIPE_SZ
    // A pipe of a mebibyte rather than the usual 64 KiB: its reader is woken a sixteenth as often. Where
    // the system says no (a limit below that, or no pipe), the pipe stays as it was.
    if (waits_ != kNeverWaits) (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
    buffer_.reserve(kBufferBytes);
}

FdSink::~FdSink() { (void)finish(); }

int FdSink::writeOut(const char* data, std::size_t size) {
    std::size_t done = 0;
    const int error = twin_ >= 0 ? writeFully(twin_, data, size, kNonBlocking, &done)
                                 : writeFully(fd_, data, size, waits_, &done);
    const std::size_t kept = std::min(done, kTailBytes);
    tail_.append(data + done - kept, kept);
    if (tail_.size() > kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
    return error;
}

bool FdSink::flushBuffer() {
    if (!error_ && !buffer_.empty())
        if (const int error = writeOut(buffer_.data(), buffer_.size()); error != 0)
            error_ = writeError(name_, "cannot write", error);
    buffer_.clear();
    return !error_;
}

bool FdSink::write(const char* data, std::size_t size) {
    if (error_) return false;
    if (buffer_.size() + size > kBufferBytes) {
        if (!flushBuffer()) return false;
        if (size >= kBufferBytes) {
            if (const int error = writeOut(data, size); error != 0) {
                error_ = writeError(name_, "cannot write", error);
                return false;
            }
            return true;
        }
    }
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
}

Status FdSink::finish() {
    flushBuffer();
    // Once finished, the caller's descriptor is the only one open here: closing it ends the reader's input.
    if (twin_ >= 0) {
        ::close(twin_);
        twin_ = -1;
    }
    if (error_) return *error_;
    return Status::success();
}

}  // namespace pixolune
