// The one undo level, kept on disk: the snapshot file "tmp,bmp" (the picture before the last
// operation) and, inside an undo, the exchange file "tmp2,bmp", both in one folder: the program's folder
// when it can be written, else the per-user data folder. Every write is atomic and checked, so a full
// disk or a read-only folder never leaves a half-written snapshot.
#pragma once

#include <QString>

#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune {

class SnapshotStore {
  public:
    static constexpr const char* kSnapshotName = "tmp,bmp";
    static constexpr const char* kExchangeName = "tmp2,bmp";

    // The first of the candidate folders that can be written, or "" when none can.
    static QString chooseFolder(const QStringList& candidates);
    // The candidates of a running program: fMyPath, then the per-user data folder.
    static QStringList defaultCandidates();

    explicit SnapshotStore(QString folder);  // folder ends in "/"

    const QString& folder() const { return folder_; }
    QString snapshotPath() const { return folder_ + QLatin1String(kSnapshotName); }
    QString exchangePath() const { return folder_ + QLatin1String(kExchangeName); }

    // Snapshot step, file side: writes `picture` as the snapshot and reads it back, so the caller
    // assigns exactly what the file holds.
    Result<Picture> writeSnapshot(const Picture& picture);

    // Undo, file side: the snapshot's picture is read first (nothing changes when it cannot be), then
    // `onScreen` goes to the exchange file, which replaces the snapshot. Returns the restored picture.
    Result<Picture> exchange(const Picture& onScreen);

  private:
    QString folder_;
};

}  // namespace pixolune
