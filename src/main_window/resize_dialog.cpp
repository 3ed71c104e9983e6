/*
 * Asks for a new picture size with two linked spin boxes. A change in one box goes through
 * follow(), which sets the other from the picture's proportions while KeepAspect is checked.
 * Separately, every edit of the text runs updateOk(), and OK is enabled only while both texts are
 * usable numbers. The caller runs the dialog through execResizeDialog() and then reads
 * chosenSize().
 */
#include "main_window/resize_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <algorithm>

#include "desktop/centre_on_screen.h"
#include "image_ops/resize_dialog_texts.h"
#include "main_window/app_icon.h"

namespace pixolune {
namespace {

QString textOf(std::string_view control) {
    const std::string_view s = image_ops::resizeDialogText(control).caption;
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A local static is built on first use, so the seam can be set at any time, even while other
// globals are still being initialised.
std::function<int(ResizeDialog&)>& seam() {
    static std::function<int(ResizeDialog&)> s;
    return s;
}

}  // namespace

ResizeDialog::ResizeDialog(int width, int height, int viewLimit, QWidget* parent)
    : QDialog(parent), width_(width), height_(height) {
    setObjectName(QStringLiteral("ResizeDialog"));
    setWindowTitle(textOf("ResizeDialog"));
    setWindowIcon(appIcon());
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    SizeLabel = new QLabel(QString::fromStdString(image_ops::resizeSizeText(width, height)), this);
    const auto spinBox = [&] {
        auto* box = new QSpinBox(this);
        box->setRange(1, viewLimit);
        return box;
    };
    WidthBox = spinBox();
    HeightBox = spinBox();
    KeepAspect = new QCheckBox(textOf("KeepAspect"), this);
    KeepAspect->setChecked(true);
    OkButton = new QPushButton(textOf("OkButton"), this);
    CancelButton = new QPushButton(textOf("CancelButton"), this);
    OkButton->setDefault(true);
    // Otherwise Cancel would become the default button on gaining the focus, and Enter would no
    // longer mean OK.
    CancelButton->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(SizeLabel, 0, 0, 1, 2);
    grid->addWidget(new QLabel(textOf("WidthLabel"), this), 1, 0);
    grid->addWidget(WidthBox, 1, 1);
    grid->addWidget(new QLabel(textOf("HeightLabel"), this), 2, 0);
    grid->addWidget(HeightBox, 2, 1);
    grid->addWidget(KeepAspect, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, 4, 0, 1, 2);
    // The dialog keeps to the size its layout asks for and cannot be resized by hand.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // The proposal goes in before the signals are connected; otherwise setting the width would
    // already run follow() and work out the height a second time.
    const image_ops::PixelSize proposal = image_ops::fitInto(width, height, viewLimit);
    WidthBox->setValue(static_cast<int>(proposal.width));
    HeightBox->setValue(static_cast<int>(proposal.height));

    connect(WidthBox, &QSpinBox::valueChanged, this,
            [this] { follow(WidthBox, HeightBox, width_, height_); });
    connect(HeightBox, &QSpinBox::valueChanged, this,
            [this] { follow(HeightBox, WidthBox, height_, width_); });
    // When the link is switched back on the width leads, and the height is worked out anew from
    // it.
    connect(KeepAspect, &QCheckBox::toggled, this, [this](bool on) {
        if (on) follow(WidthBox, HeightBox, width_, height_);
    });
    for (QSpinBox* box : {WidthBox, HeightBox}) {
        // The spin box tells of new values only; its editor tells of every keystroke.
        connect(box->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, &ResizeDialog::updateOk);
        box->installEventFilter(this);
    }
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    WidthBox->setFocus();
}

image_ops::PixelSize ResizeDialog::chosenSize() const { return {WidthBox->value(), HeightBox->value()}; }

void ResizeDialog::follow(QSpinBox* changed, QSpinBox* other, int from, int to) {
    // The change this makes to the other box must not come back to this one.
    if (linking_ || !KeepAspect->isChecked()) return;
    // The spin boxes signal synchronously from within setValue(), so a plain flag covers both
    // calls below.
    linking_ = true;
    // A partner that would pass the limit lowers the typed side instead: the ratio is kept.
    const image_ops::PixelSize sides = image_ops::linkedWithin(changed->value(), from, to, other->maximum());
    // `sides.width` is the changed side and `sides.height` its partner, whichever box that is:
    // when the height was typed, `sides.width` holds a height.
    changed->setValue(static_cast<int>(sides.width));
    other->setValue(static_cast<int>(sides.height));
    linking_ = false;
}

// Reads the typed text rather than value(), which can still hold the last good number while the
// text is empty or out of range. An empty text fails the conversion, and "0" fails the minimum of
// 1.
bool ResizeDialog::holdsSide(const QSpinBox* box) {
    bool whole = false;
    const int v = box->cleanText().toInt(&whole, 10);
    return whole && v >= box->minimum() && v <= box->maximum();
}

void ResizeDialog::updateOk() { OkButton->setEnabled(holdsSide(WidthBox) && holdsSide(HeightBox)); }

bool ResizeDialog::eventFilter(QObject* watched, QEvent* event) {
    // Enter makes a spin box put its last value back in place of what it cannot take, and the default
    // button would then run with that value: the typed text stays, and nothing runs.
    if (event->type() == QEvent::KeyPress && (watched == WidthBox || watched == HeightBox)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true swallows the key before the spin box or the dialog sees it. With OK
        // enabled, Enter takes its normal way.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !OkButton->isEnabled()) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ResizeDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first showing places the dialog and selects the width, so that typing replaces the
    // proposal; a later one leaves position and selection alone.
    if (!placed_) {
        placed_ = true;
        if (parentWidget()) centreOver(*this, *parentWidget()->window());
        WidthBox->setFocus();
        WidthBox->selectAll();
    }
}

int execResizeDialog(ResizeDialog& dialog) {
    if (seam()) return seam()(dialog);
    return dialog.exec();
}

// The seam is shared by the whole program and stays until it is replaced, so a test has to reset
// it after use.
void setResizeDialogSeam(std::function<int(ResizeDialog&)> s) { seam() = std::move(s); }

}  // namespace pixolune
