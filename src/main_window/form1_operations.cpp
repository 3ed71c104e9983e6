// Every image operation runs here: the menus and buttons hand over an entry of the operation table.
#include <QApplication>
#include <QCoreApplication>

#include "image_ops/operations.h"
#include "image_ops/pixel_frame.h"
#include "main_window/form1.h"
#include "main_window/resize_dialog.h"
#include "version.h"

namespace pixolune {

void Form1::Operation_Click(image_ops::ControlArray array, int index) {
    if (const auto* op = image_ops::findOperation(array, index)) runOperation(*op);
}

void Form1::runOperation(const image_ops::Operation& op) {
    // One run at a time: while a run yields to the event loop, every other command is ignored.
    if (busy() || !Picture1Surface.hasPicture()) return;
    const float strength =
        op.readsStrength ? DensityTable[std::clamp(ui_.List1->currentIndex(), 0, 4)] : 0.0f;
    const QString caption =
        QString::fromUtf8(kMainCaption.data(), static_cast<qsizetype>(kMainCaption.size()));

    // The resize asks for its size first; Cancel changes nothing. Right after a load it takes the whole
    // picture of the file, not only the part in view.
    const bool whole = op.resizes() && showsPartOfLoaded();
    image_ops::ResizeTarget resize;
    if (op.resizes()) {
        const Picture& source = whole ? Picture1Surface.storedPicture() : Picture1Surface.image();
        ResizeDialog dialog(source.width(), source.height(), kViewLimit, this);
        if (execResizeDialog(dialog) != QDialog::Accepted || busy() || !Picture1Surface.hasPicture()) return;
        const image_ops::PixelSize size = dialog.chosenSize();
        resize.width = static_cast<int>(size.width);
        resize.height = static_cast<int>(size.height);
    }
    // The snapshot step replaces the stored picture; the resize still reads it.
    Picture loaded;
    if (whole) resize.source = &loaded;

    operationRunning_ = true;
    updateCommands();
    const auto unlock = [&] {
        setWindowTitle(caption);
        operationRunning_ = false;
        updateCommands();
    };

    if (!snapshotStep(whole ? &loaded : nullptr)) {
        unlock();
        return;
    }
    Picture1Surface.cls();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    const QString progressPrefix = caption + QString::fromUtf8("...処理中...");
    const auto hook = [&](int rowsDone) {
        // The resize counts the rows it makes; the others the view's.
        const int rows = op.resizes() ? resize.height : Picture1Surface.height();
        setWindowTitle(progressPrefix + QString::fromStdString(numberText(progressFigure(rowsDone, rows))) +
                       QLatin1Char('%'));
        // Only the row just written needs painting: the processed rows appear as they are done.
        ui_.Picture1->update(0, rowsDone - 1, Picture1Surface.width(), 1);
        QCoreApplication::processEvents();
        return !closing_;
    };
    const auto outcome = image_ops::runPixelLoop(Picture1Surface, Picture2, op, strength, hook, resize);
    if (outcome == image_ops::LoopOutcome::Stopped) {
        // The window is closing: leave the picture as it is; the snapshot is already complete on disk.
        QApplication::restoreOverrideCursor();
        operationRunning_ = false;
        return;
    }
    ui_.Picture1->syncWithSurface();

    image_ops::recordKind(op, NowType, PrevType);

    ui_.HScroll1->hide();
    ui_.VScroll1->hide();
    if (op.turns() || op.resizes()) {
        Wid = static_cast<float>(Picture1Surface.width());
        Hgt = static_cast<float>(Picture1Surface.height());
        setSizeCaption();
    }
    undoAvailable_ = true;
    QApplication::restoreOverrideCursor();
    unlock();
}

}  // namespace pixolune
