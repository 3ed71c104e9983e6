#include "desktop/running_copy_guard.h"

#include <QDir>

namespace pixolune {

bool RunningCopyGuard::acquire(const QString& folder) {
    lock_ = std::make_unique<QLockFile>(QDir(folder).filePath(QString::fromLatin1(kLockName)));
    // No age limit: a lock is stale only when the process that wrote it is gone, which QLockFile checks.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) return true;
    if (lock_->error() == QLockFile::LockFailedError) {
        lock_.reset();
        return false;
    }
    // The folder cannot hold a lock (not writable): there is nothing two copies could share there.
    lock_.reset();
    return true;
}

}  // namespace pixolune
