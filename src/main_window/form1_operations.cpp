// Every image operation runs here: the menus and buttons hand over an entry of the operation table.
#include <QApplication>
#include <QCoreApplication>

#include "image_ops/operations.h"
#include "main_window/form1.h"
#include "main_window/resize_dialog.h"
#include "version.h"

namespace pixolune {

void Form1::Operation_Click(image_ops::ControlArray array, int index) {
    if (const auto* op = image_ops::findOperation(array, index)) runOperation(*op);
}

void Form1::runOperation(const image_ops::Operation& op) {
    // One run at a time: while a run yields to the event loop, every other command is ignored.
    if (busy() || !document_.hasPicture()) return;
    const QString caption =
        QString::fromUtf8(kMainCaption.data(), static_cast<qsizetype>(kMainCaption.size()));

    // The argument, asked for by its kind before anything changes: the strength selected now, or the
    // size from the resize dialog (Cancel changes nothing), proposed from the whole picture.
    image_ops::Argument argument;
    switch (op.argument) {
        case image_ops::ArgumentKind::None:
            break;
        case image_ops::ArgumentKind::Strength:
            argument = image_ops::StrengthArgument{DensityTable[std::clamp(ui_.List1->currentIndex(), 0, 4)]};
            break;
        case image_ops::ArgumentKind::Size: {
            const Picture& whole = document_.whole();
            ResizeDialog dialog(whole.width(), whole.height(), kViewLimit, this);
            if (execResizeDialog(dialog) != QDialog::Accepted || busy() || !document_.hasPicture()) return;
            argument = image_ops::SizeArgument{dialog.chosenSize()};
            break;
        }
        case image_ops::ArgumentKind::Region:
            return;  // the selection box gives it (cropToBox)
    }
    const auto* size = std::get_if<image_ops::SizeArgument>(&argument);

    operationRunning_ = true;
    updateCommands();
    const auto unlock = [&] {
        setWindowTitle(caption);
        operationRunning_ = false;
        updateCommands();
    };

    const QString progressPrefix = caption + QString::fromUtf8("...処理中...");
    document::StepHooks hooks;
    hooks.started = [] { QApplication::setOverrideCursor(Qt::WaitCursor); };
    hooks.row = [&](int rowsDone) {
        // A step given a size counts the rows it makes; the others the view's.
        const int rows = size ? static_cast<int>(size->size.height) : Picture1Surface.height();
        setWindowTitle(progressPrefix + QString::fromStdString(numberText(progressFigure(rowsDone, rows))) +
                       QLatin1Char('%'));
        // Only the row just written needs painting: the processed rows appear as they are done.
        ui_.Picture1->update(0, rowsDone - 1, Picture1Surface.width(), 1);
        QCoreApplication::processEvents();
        return !closing_;
    };
    const Status done = document_.apply(document::Step{&op, argument}, hooks);
    if (!done && done.error().code == ErrorCode::Cancelled) {
        // The window is closing: leave the picture as it is; the snapshot is already complete on disk.
        QApplication::restoreOverrideCursor();
        operationRunning_ = false;
        return;
    }
    if (!done) {
        unlock();  // the snapshot step failed and the store has told the user; nothing changed
        return;
    }
    ui_.Picture1->syncWithSurface();

    ui_.HScroll1->hide();
    ui_.VScroll1->hide();
    if (op.changesSize()) {
        Wid = static_cast<float>(Picture1Surface.width());
        Hgt = static_cast<float>(Picture1Surface.height());
        setSizeCaption();
    }
    QApplication::restoreOverrideCursor();
    unlock();
}

}  // namespace pixolune
