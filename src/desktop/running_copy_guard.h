// Refuses a second running copy: a lock file beside the snapshot files, so the guard protects exactly
// what two copies would share. A lock left by a copy that died is taken over.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace pixolune {

class RunningCopyGuard {
  public:
    static constexpr const char* kLockName = "pixolune.lock";

    // Tries to take the lock in `folder`; true when this is the only running copy.
    bool acquire(const QString& folder);
    bool held() const { return lock_ && lock_->isLocked(); }

  private:
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace pixolune
