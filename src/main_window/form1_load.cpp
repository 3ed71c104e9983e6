// Loading a picture into the view (by the load command or a file dropped on the window), and the view
// repaint that follows the scroll bars.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "codecs/load_messages.h"
#include "desktop/local_files.h"
#include "desktop/message_box.h"
#include "desktop/mod_cm_open.h"
#include "main_window/form1.h"
#include "main_window/form3.h"

namespace pixolune {
namespace {

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

bool hasPictureEnding(const QString& path) {
    const QString ending = path.right(4).toLower();
    for (const char* accepted : {".jpg", ".gif", ".bmp", ".png"})
        if (ending == QLatin1String(accepted)) return true;
    return false;
}

// The window has one thread: a FIFO whose writer stays silent this long, or that has not ended after
// the longer time, is given up, not waited for.
constexpr int kStreamIdleMilliseconds = 2000;
constexpr int kStreamMilliseconds = 3000;

}  // namespace

void Form1::CmdLoad_Click() {
    if (busy()) return;
    // PNG comes after the first entry, which stays as the window has always offered it.
    const QString filter = QString::fromUtf8("原画像(*.bmp *.jpg *.gif)") + QChar(0) +
                           QStringLiteral("*.bmp;*.jpg;*.gif") + QChar(0) +
                           QString::fromUtf8("PNG画像(*.png)") + QChar(0) + QStringLiteral("*.png");
    const QString path = ShowOpenDialog(this, filter, QDir::currentPath());
    if (path.isEmpty()) return;
    loadPictureFrom(path);
}

void Form1::loadPictureFrom(const QString& path) {
    if (busy()) return;
    if (!hasPictureEnding(path)) {
        showMessage(this, text(kUnsupportedFileMessage), QString::fromUtf8("警告"), MessageIcon::Stop);
        return;
    }

    // Decode fully before touching anything, so a refused file changes nothing.
    Result<Picture> loaded =
        loadPictureFile(path, LoadOptions{.streamIdleMilliseconds = kStreamIdleMilliseconds,
                                          .streamMilliseconds = kStreamMilliseconds,
                                          .png = true});
    if (!loaded) {
        showMessage(this, text(loadErrorMessage(loaded.error())), QString::fromUtf8("警告"),
                    MessageIcon::Stop);
        return;
    }

    // Picture2 is not given a second copy of a possibly large picture (mirror and rotation overwrite
    // every pixel of it), and the view is sized before it takes the picture (in the model), so no drawn
    // image of the whole picture is ever made.
    const int w = loaded->width();
    const int h = loaded->height();
    document_.load(std::move(*loaded));
    showWholePicture(w, h);

    ui_.Frame1->setTitle(path);
    updateCommands();

    Selected = 0;
    Dragging = 0;
    box.Visible = false;
    ui_.Picture1->update();
    handNewKindToShownForm3();
}

void Form1::showWholePicture(int width, int height) {
    Wid = static_cast<float>(width);
    Hgt = static_cast<float>(height);
    setSizeCaption();

    ui_.HScroll1->hide();
    ui_.VScroll1->hide();
    // The ranges are full ints: any picture within the decoding limit scrolls to its far edge.
    if (width > kViewLimit) {
        ui_.HScroll1->show();
        ui_.HScroll1->setMaximum(width - kViewLimit);
    }
    if (height > kViewLimit) {
        ui_.VScroll1->show();
        ui_.VScroll1->setMaximum(height - kViewLimit);
    }
    ui_.HScroll1->setValue(0);
    ui_.VScroll1->setValue(0);
}

void Form1::handNewKindToShownForm3() {
    // A drop comes from another program and leaves the dialog shown: it must not offer what suited the
    // picture that is gone (standard text art of a colour picture).
    if (!form3_ || !form3_->isVisible() || form3_->exporting()) return;
    form3_->setKind(NowType);
    form3_->Form_Activate();
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    // One local file, while no command runs; what it holds is judged as the load command judges it.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!busy() && urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (busy() || urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    loadPictureFrom(urls.front().toLocalFile());
}

void Form1::HScroll1_Change() { repaintView(); }
void Form1::VScroll1_Change() { repaintView(); }

void Form1::repaintView() {
    if (busy()) return;
    Picture1Surface.paintPicture(Picture1Surface.storedPicture(), 0, 0, ui_.HScroll1->value(),
                                 ui_.VScroll1->value(), Picture1Surface.width(), Picture1Surface.height());
}

}  // namespace pixolune
