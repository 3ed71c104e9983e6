#include "mount_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pixolune::reliability {
namespace {

std::string enterPrivateMountNamespace() {
    if (::geteuid() != 0)
        return "not running as root: no private mount namespace for full or read-only file systems";
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("cannot make a private mount namespace: ") + std::strerror(errno);
    // Nothing mounted here may reach the parent namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    return {};
}

// Before main: every thread the process starts later shares the namespace.
const std::string gUnavailable = enterPrivateMountNamespace();

QByteArray encoded(const QString& p) { return QFile::encodeName(p); }

}  // namespace

const std::string& mountsUnavailable() { return gUnavailable; }

Tmpfs::Tmpfs(int kib) : path_(dir_.path()) {
    if (!gUnavailable.empty()) {
        error_ = gUnavailable;
        return;
    }
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
    if (::mount("tmpfs", encoded(path_).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        error_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

Tmpfs::~Tmpfs() {
    if (!mounted_) return;
    // The read-only layer, if any, then the tmpfs itself.
    while (::umount2(encoded(path_).constData(), MNT_DETACH) == 0) {
    }
}

// A read-only bind mount over the folder: a file system with a file open for writing (the running-copy
// lock) cannot be remounted read-only itself, and the open file keeps working underneath, as it would when
// the folder became read-only while the program runs.
bool Tmpfs::remountReadOnly() {
    const QByteArray at = encoded(path_);
    if (::mount(at.constData(), at.constData(), nullptr, MS_BIND, nullptr) != 0) return false;
    if (::mount(nullptr, at.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV,
                nullptr) != 0) {
        ::umount2(at.constData(), MNT_DETACH);
        return false;
    }
    return true;
}

bool Tmpfs::remountWritable() { return ::umount2(encoded(path_).constData(), 0) == 0; }

bool Tmpfs::fill(int leaveKib) {
    const int fd = ::open(encoded(file(QString::fromLatin1(kFillerName))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool full = false;
    // Large blocks first, then ever smaller ones, so that not one byte is left.
    for (std::size_t block : {std::size_t{1} << 16, std::size_t{4096}, std::size_t{1}}) {
        const std::vector<char> bytes(block, 'f');
        for (;;) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == ENOSPC) {
                full = true;
                break;
            }
            if (n <= 0) break;
        }
    }
    if (full && leaveKib > 0) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        full = ::ftruncate(fd, std::max<off_t>(0, size - static_cast<off_t>(leaveKib) * 1024)) == 0;
    }
    ::close(fd);
    return full;
}

void Tmpfs::makeRoom() { QFile::remove(file(QString::fromLatin1(kFillerName))); }

void Tmpfs::clear() {
    for (const QString& name : entries()) {
        const QString p = file(name);
        if (QFileInfo(p).isDir() && !QFileInfo(p).isSymLink())
            QDir(p).removeRecursively();
        else
            QFile::remove(p);
    }
}

QStringList Tmpfs::entries() const {
    return QDir(path_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                 QDir::Name);
}

}  // namespace pixolune::reliability
