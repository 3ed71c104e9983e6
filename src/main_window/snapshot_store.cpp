#include "main_window/snapshot_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desktop/app_folder.h"
#include "desktop/local_files.h"
#include "io/atomic_file.h"

namespace pixolune {
namespace {

QString withSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

// Asking the file system is the only reliable test: access() says nothing of full disks or of root on
// a read-only mount.
bool canWriteIn(const QString& folder) {
    if (!QDir().mkpath(folder)) return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".pixolune-probe-XXXXXX")));
    return probe.open();
}

}  // namespace

QString SnapshotStore::chooseFolder(const QStringList& candidates) {
    for (const QString& c : candidates)
        if (!c.isEmpty() && canWriteIn(c)) return withSlash(c);
    return {};
}

QStringList SnapshotStore::defaultCandidates() {
    return {fMyPath(), QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)};
}

SnapshotStore::SnapshotStore(QString folder) : folder_(withSlash(std::move(folder))) {}

Result<Picture> SnapshotStore::writeSnapshot(const Picture& picture) {
    // An empty folder put where the snapshot goes holds nothing to lose; one with files in it stays, and
    // the write below reports it.
    if (QFileInfo(snapshotPath()).isDir()) QDir().rmdir(snapshotPath());
    if (Status s = saveBitmapFile(picture, snapshotPath()); !s) return s.error();
    return loadPictureFile(snapshotPath());
}

Result<Picture> SnapshotStore::exchange(const Picture& onScreen) {
    Result<Picture> restored = loadPictureFile(snapshotPath());
    if (!restored) return Error{ErrorCode::ReadFailed, restored.error().detail};
    if (Status s = saveBitmapFile(onScreen, exchangePath()); !s) return s.error();
    // rename() replaces the snapshot in one step: there is no moment without a snapshot file.
    if (std::rename(QFile::encodeName(exchangePath()).constData(),
                    QFile::encodeName(snapshotPath()).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(exchangePath());
        return Error{ErrorCode::WriteFailed, (snapshotPath() + QStringLiteral(": ") + reason).toStdString()};
    }
    return restored;
}

}  // namespace pixolune
