// Every image operation runs here: the menus and buttons hand over an entry of the operation table.
#include <QApplication>
#include <QCoreApplication>

#include "image_ops/operations.h"
#include "image_ops/pixel_frame.h"
#include "main_window/form1.h"

namespace pixolune {

void Form1::Menu_Main_Click(int index) {
    if (const auto* op = image_ops::findOperation(image_ops::ControlArray::MenuMain, index))
        runOperation(*op);
}
void Form1::Menu_Filter_Click(int index) {
    if (const auto* op = image_ops::findOperation(image_ops::ControlArray::MenuFilter, index))
        runOperation(*op);
}
void Form1::Menu_Brightness_Click(int index) {
    if (const auto* op = image_ops::findOperation(image_ops::ControlArray::MenuBrightness, index))
        runOperation(*op);
}
void Form1::Menu_Shade_Click(int index) {
    if (const auto* op = image_ops::findOperation(image_ops::ControlArray::MenuShade, index))
        runOperation(*op);
}
void Form1::Menu_Mirror_Click(int index) {
    if (const auto* op = image_ops::findOperation(image_ops::ControlArray::MenuMirror, index))
        runOperation(*op);
}
void Form1::Menu_Round_Click(int index) {
    if (const auto* op = image_ops::findOperation(image_ops::ControlArray::MenuRound, index))
        runOperation(*op);
}

void Form1::runOperation(const image_ops::Operation& op) {
    // One run at a time: while a run yields to the event loop, every other command is ignored.
    if (busy() || !Picture1Surface.hasPicture()) return;
    const float strength = op.readsStrength ? DensityTable[std::clamp(List1->currentIndex(), 0, 4)] : 0.0f;

    operationRunning_ = true;
    Frame2->setEnabled(false);
    HScroll1->setEnabled(false);
    VScroll1->setEnabled(false);
    const auto unlock = [this] {
        setWindowTitle(QString::fromLatin1(kCaption));
        Frame2->setEnabled(true);
        HScroll1->setEnabled(true);
        VScroll1->setEnabled(true);
        operationRunning_ = false;
    };

    if (!snapshotStep()) {
        unlock();
        return;
    }
    Picture1Surface.cls();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    const QString progressPrefix = QString::fromLatin1(kCaption) + QString::fromUtf8("...処理中...");
    const auto outcome = image_ops::runPixelLoop(Picture1Surface, Picture2, op, strength, [&](int rowsDone) {
        setWindowTitle(
            progressPrefix +
            QString::fromStdString(numberText(progressFigure(rowsDone, Picture1Surface.height()))) +
            QLatin1Char('%'));
        // Only the row just written needs painting: the processed rows appear as they are done.
        Picture1->update(0, rowsDone - 1, Picture1Surface.width(), 1);
        QCoreApplication::processEvents();
        return !closing_;
    });
    if (outcome == image_ops::LoopOutcome::Stopped) {
        // The window is closing: leave the picture as it is; the snapshot is already complete on disk.
        QApplication::restoreOverrideCursor();
        operationRunning_ = false;
        return;
    }
    Picture1->syncWithSurface();

    std::string now = NowType.toStdString();
    std::string prev = PrevType.toStdString();
    image_ops::recordKind(op, now, prev);
    NowType = QString::fromStdString(now);
    PrevType = QString::fromStdString(prev);

    HScroll1->hide();
    VScroll1->hide();
    const auto* geometric = std::get_if<image_ops::GeometricRule>(&op.rule);
    if (geometric && (geometric->geometry == image_ops::Geometry::TurnClockwise ||
                      geometric->geometry == image_ops::Geometry::TurnCounterClockwise)) {
        Wid = static_cast<float>(Picture1Surface.width());
        Hgt = static_cast<float>(Picture1Surface.height());
        setSizeCaption();
    }
    setUndoEnabled(true);
    QApplication::restoreOverrideCursor();
    unlock();
}

}  // namespace pixolune
