#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/bmp_writer.h"

namespace pixolune {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
// Writeback of what has been written is started every this many bytes, so the sync before the rename
// waits only for the last stretch instead of the whole file.
constexpr std::uint64_t kWritebackBytes = 1 << 20;

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// Writes everything or returns the errno of the failure; a write that makes no progress counts as a full
// disk.
int writeFully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

Error writeError(const QString& path, const char* what, int error) {
    return Error{ErrorCode::WriteFailed,
                 path.toStdString() + ": " + what + ": " + qt_error_string(error).toStdString()};
}

}  // namespace

AtomicFileSink::~AtomicFileSink() { cancel(); }

Status AtomicFileSink::open(const QString& path) {
    cancel();
    error_.reset();
    target_ = path;
    if (path.isEmpty()) return Error{ErrorCode::InvalidArgument, "no file name given"};
    const QFileInfo given(path);
    destination_ = given.absoluteFilePath();
    if (given.isSymLink()) {
        const QString canonical = given.canonicalFilePath();  // empty for a dangling link
        destination_ = canonical.isEmpty() ? given.symLinkTarget() : canonical;
    }
    const QFileInfo dest(destination_);
    if (dest.isDir()) return writeError(path, "cannot replace", EISDIR);
    const QString folder = dest.absolutePath();

    struct stat old {};
    const bool replacing = ::stat(encoded(destination_).constData(), &old) == 0 && S_ISREG(old.st_mode);
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp_ = folder + QStringLiteral("/.pixolune-") +
                QString::number(QRandomGenerator::global()->generate64(), 16) + QStringLiteral(".tmp");
        // 0666 lets the umask decide, as for any new file.
        fd = ::open(encoded(temp_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = fd < 0 ? errno : 0;
        if (fd < 0 && error != EEXIST && error != EINTR) break;
    }
    if (fd < 0) {
        temp_.clear();
        return writeError(path, ("cannot create a file in " + folder.toStdString()).c_str(), error);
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
        if (!error_) error_ = Error{ErrorCode::WriteFailed, target_.toStdString() + ": the file is not open"};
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
        return Error{ErrorCode::WriteFailed, target_.toStdString() + ": the file is not open"};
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
    if (!error_ && ::rename(encoded(temp_).constData(), encoded(destination_).constData()) != 0)
        fail("cannot replace the file", errno);
    if (error_) {
        ::unlink(encoded(temp_).constData());
        temp_.clear();
        return *error_;
    }
    temp_.clear();
    // Makes the rename itself durable; the new file is in place already, so a failure here changes nothing.
    const int dir = ::open(encoded(QFileInfo(destination_).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    if (!temp_.isEmpty()) {
        ::unlink(encoded(temp_).constData());
        temp_.clear();
    }
    buffer_.clear();
}

Status saveBitmapFile(const Picture& picture, const QString& path) {
    if (picture.isNull())
        return Error{ErrorCode::InvalidArgument, path.toStdString() + ": no picture to save"};
    if (bmpFileSize(picture.width(), picture.height()) > std::numeric_limits<std::uint32_t>::max())
        return Error{ErrorCode::InvalidArgument, path.toStdString() + ": too large for a bitmap file"};
    AtomicFileSink sink;
    if (Status s = sink.open(path); !s) return s;
    if (!writeBmp24(picture, sink)) {
        const Status failed = sink.status();
        sink.cancel();
        return failed ? Status(Error{ErrorCode::WriteFailed, path.toStdString() + ": cannot write"}) : failed;
    }
    return sink.commit();
}

FdSink::FdSink(int fd, QString name) : fd_(fd), name_(std::move(name)) { buffer_.reserve(kBufferBytes); }

FdSink::~FdSink() { (void)finish(); }

bool FdSink::write(const char* data, std::size_t size) {
    if (error_) return false;
    if (buffer_.size() + size > kBufferBytes) {
        if (!finish()) return false;
        if (size >= kBufferBytes) {
            if (const int error = writeFully(fd_, data, size); error != 0) {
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
    if (!error_ && !buffer_.empty()) {
        if (const int error = writeFully(fd_, buffer_.data(), buffer_.size()); error != 0)
            error_ = writeError(name_, "cannot write", error);
    }
    buffer_.clear();
    if (error_) return *error_;
    return Status::success();
}

}  // namespace pixolune
