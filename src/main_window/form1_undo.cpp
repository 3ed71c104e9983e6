// The snapshot step and undo: one picture on disk, exchanged with the one on screen.
#include "desktop/message_box.h"
#include "main_window/form1.h"
#include "main_window/snapshot_store.h"

namespace pixolune {
namespace {

QString detailOf(const Error& e) { return QString::fromStdString(e.detail); }

}  // namespace

bool Form1::ensureSnapshotStore() {
    if (snapshots_) return true;
    const QString folder = SnapshotStore::chooseFolder(SnapshotStore::defaultCandidates());
    if (folder.isEmpty()) return false;
    snapshots_ = std::make_unique<SnapshotStore>(folder);
    return true;
}

std::optional<Picture> Form1::writeSnapshot(const Picture& picture) {
    if (!ensureSnapshotStore()) {
        showMessage(this,
                    QString::fromUtf8("作業ファイルを書き込めるフォルダーがありません。\r") +
                        SnapshotStore::defaultCandidates().join(QLatin1Char('\r')),
                    QString::fromUtf8("警告"), MessageIcon::Stop);
        return std::nullopt;
    }
    Result<Picture> written = snapshots_->writeSnapshot(picture);
    if (!written) {
        showMessage(this,
                    QString::fromUtf8("作業ファイルを書き込めませんでした。\r") + snapshots_->snapshotPath() +
                        QLatin1Char('\r') + detailOf(written.error()),
                    QString::fromUtf8("警告"), MessageIcon::Stop);
        return std::nullopt;
    }
    return std::move(*written);
}

bool Form1::snapshotStep(Picture* replaced) {
    std::optional<Picture> stored = writeSnapshot(Picture1Surface.image());
    if (!stored) return false;
    if (replaced) *replaced = Picture1Surface.takeStoredPicture();
    Picture1Surface.assignPicture(std::move(*stored));
    return true;
}

void Form1::CmdUNDO_Click() {
    if (busy() || !undoAvailable_ || !snapshots_) return;
    Result<Picture> restored = snapshots_->exchange(Picture1Surface.image());
    if (!restored) {
        const bool unreadable = restored.error().code == ErrorCode::ReadFailed;
        showMessage(this,
                    QString::fromUtf8(unreadable ? "元に戻す画像を読み込めませんでした。\r"
                                                 : "作業ファイルを書き込めませんでした。\r") +
                        snapshots_->snapshotPath() + QLatin1Char('\r') + detailOf(restored.error()),
                    QString::fromUtf8("警告"), MessageIcon::Stop);
        return;
    }
    // A picture of another size (undo after turning a non-square picture) gets its own frame back.
    const bool resized =
        restored->width() != Picture1Surface.width() || restored->height() != Picture1Surface.height();
    if (resized) Picture1Surface.resize(restored->width(), restored->height());
    Picture1Surface.assignPicture(std::move(*restored));
    if (resized) {
        Wid = static_cast<float>(Picture1Surface.width());
        Hgt = static_cast<float>(Picture1Surface.height());
        setSizeCaption();
    }
    std::swap(NowType, PrevType);
}

}  // namespace pixolune
