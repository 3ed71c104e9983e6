// Small file systems for fault tests. A test executable that links this puts itself, before main and so
// before any thread exists, into a mount namespace of its own (as `unshare -m` would), so every tmpfs it
// mounts is seen by it and its children only and is gone when it ends. That needs root; elsewhere
// mountsUnavailable() says why and the tests skip.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <string>

namespace pixolune::reliability {

// "" when this process may mount; otherwise the reason it may not.
const std::string& mountsUnavailable();

// A tmpfs of the given size on a fresh folder, unmounted again by the destructor.
class Tmpfs {
  public:
    explicit Tmpfs(int kib);
    ~Tmpfs();
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const QString& path() const { return path_; }
    QString file(const QString& name) const { return path_ + QLatin1Char('/') + name; }

    // Read-only from now on for every path through the folder (files already open stay writable).
    bool remountReadOnly();
    bool remountWritable();  // after remountReadOnly()
    // Writes a filler file until the file system is full to the last byte; `leaveKib` > 0 frees that much
    // again afterwards.
    bool fill(int leaveKib = 0);
    // Removes the filler.
    void makeRoom();
    // Removes everything (the file system must be writable).
    void clear();
    // The names in the folder, hidden ones included, sorted.
    QStringList entries() const;

  private:
    QTemporaryDir dir_;
    QString path_;
    bool mounted_ = false;
    std::string error_;
};

inline constexpr const char* kFillerName = "filler";

}  // namespace pixolune::reliability
