// The snapshot step and undo: one picture on disk, exchanged with the one on screen.
#include "desktop/message_box.h"
#include "main_window/form1.h"
#include "main_window/snapshot_store.h"

namespace pixolune {
namespace {

QString detailOf(const Error& e) { return QString::fromStdString(e.detail); }

}  // namespace

// The store is made on first need and then kept for the life of the form's pointer. When no
// candidate folder can be used, snapshots_ stays null, so the next call searches again.
bool Form1::ensureSnapshotStore() {
    if (snapshots_) return true;
    const QString folder = SnapshotStore::chooseFolder(SnapshotStore::defaultCandidates());
    if (folder.isEmpty()) return false;
    snapshots_ = std::make_unique<SnapshotStore>(folder);
    return true;
}

// Both failures are shown to the user here, before the error is returned, so a caller need only
// stop and not show a second message.
Result<Picture> Form1::keep(const Picture& picture) {
    if (!ensureSnapshotStore()) {
        showMessage(this,
                    QString::fromUtf8("作業ファイルを書き込めるフォルダーがありません。\r") +
                        SnapshotStore::defaultCandidates().join(QLatin1Char('\r')),
                    QString::fromUtf8("警告"), MessageIcon::Stop);
        return Error{ErrorCode::WriteFailed, "no folder for the snapshot"};
    }
    Result<Picture> written = snapshots_->writeSnapshot(picture);
    if (!written) {
        showMessage(this,
                    QString::fromUtf8("作業ファイルを書き込めませんでした。\r") + snapshots_->snapshotPath() +
                        QLatin1Char('\r') + detailOf(written.error()),
                    QString::fromUtf8("警告"), MessageIcon::Stop);
    }
    return written;
}

Result<Picture> Form1::exchange(Picture& onScreen) {
    // No store is created here: without one, no snapshot has been written and there is nothing to
    // bring back. This case returns its error without a message.
    if (!snapshots_) return Error{ErrorCode::ReadFailed, "no snapshot"};
    Result<Picture> restored = snapshots_->exchange(onScreen);
    if (!restored) {
        // Only ReadFailed is worded as an unreadable undo picture; every other code is reported as
        // a failed write of the work file.
        const bool unreadable = restored.error().code == ErrorCode::ReadFailed;
        showMessage(this,
                    QString::fromUtf8(unreadable ? "元に戻す画像を読み込めませんでした。\r"
                                                 : "作業ファイルを書き込めませんでした。\r") +
                        snapshots_->snapshotPath() + QLatin1Char('\r') + detailOf(restored.error()),
                    QString::fromUtf8("警告"), MessageIcon::Stop);
    }
    return restored;
}

void Form1::CmdUNDO_Click() {
    if (busy() || !document_.undoAvailable()) return;
    // Taken before the undo, which may replace the surface's picture; the comparison at the end
    // needs the old size.
    const int width = Picture1Surface.width();
    const int height = Picture1Surface.height();
    if (!document_.undo()) return;  // the store has told the user; nothing changed
    if (document_.showsPartOfWhole()) {
        // The whole loaded picture a resize read: its size and scroll bars as after its load.
        showWholePicture(document_.whole().width(), document_.whole().height());
        // Going on would hide the scroll bars that showWholePicture may just have shown.
        return;
    }
    ui_.HScroll1->hide();
    ui_.VScroll1->hide();
    // Either side differing is enough: going from 300x200 back to 200x300 updates the caption,
    // while an undo at an unchanged size leaves Wid and Hgt alone.
    if (Picture1Surface.width() != width || Picture1Surface.height() != height) {
        Wid = static_cast<float>(Picture1Surface.width());
        Hgt = static_cast<float>(Picture1Surface.height());
        setSizeCaption();
    }
}

}  // namespace pixolune
