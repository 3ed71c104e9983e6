#include "main_window/form3.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <utility>

#include "desktop/centre_on_screen.h"
#include "desktop/local_files.h"
#include "desktop/message_box.h"
#include "desktop/mod_cm_open.h"
#include "document/export_picture.h"
#include "export/clipboard_art.h"
#include "export/export_driver.h"
#include "export/save_dialog_texts.h"
#include "io/atomic_file.h"

namespace pixolune {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }
QString u8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString captionOf(const QString& control) {
    return u8(exporting::saveDialogText(control.toStdString()).caption);
}
QString tooltipOf(const QString& control) {
    return u8(exporting::saveDialogText(control.toStdString()).tooltip);
}
// Places are kept in twips, as the layout was drawn; 15 twips to a pixel.
QRect twips(int left, int top, int width, int height) {
    return {left / 15, top / 15, width / 15, height / 15};
}

}  // namespace

Form3::Form3(QWidget* parent, ExportHost& host) : QDialog(parent), host_(host) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(u8(exporting::kSaveDialogCaption));
    setModal(false);
    // Fixed single border without minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(4245 / 15, kCopyRowBottom / 15);
    // The controls were laid out for a small face; a larger one would clip "スタンダード".
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    Label1 = new QLabel(captionOf(QStringLiteral("Label1")), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twips(120, 120, 3975, 300));
    Label1->setFrameShape(QFrame::Box);
    Label1->setAlignment(Qt::AlignCenter);
    QFont font;
    font.setFamilies(
        {u8("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setPointSize(12);
    font.setBold(true);
    Label1->setFont(font);

    Frame1 = new QGroupBox(captionOf(QStringLiteral("Frame1")), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twips(120, 480, 3975, 1605 + kShapeRow));

    auto radio = [](QWidget* parent, const QString& name, const QRect& place) {
        auto* r = new QRadioButton(captionOf(name), parent);
        r->setObjectName(name);
        r->setGeometry(place);
        r->setToolTip(tooltipOf(name));
        return r;
    };
    const QRect saveStyles[] = {twips(120, 240, 1215, 375), twips(1440, 240, 1215, 375),
                                twips(2640, 240, 1215, 375)};
    saveStyleGroup_ = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        SaveStyle[i] = radio(Frame1, QStringLiteral("SaveStyle(%1)").arg(i), saveStyles[i]);
        saveStyleGroup_->addButton(SaveStyle[i], i);
    }

    Frame2 = new QGroupBox(captionOf(QStringLiteral("Frame2")), Frame1);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(twips(30, 600, 3915, 960 + kShapeRow));

    Frame3[0] = new QGroupBox(Frame2);
    Frame3[0]->setObjectName(QStringLiteral("Frame3(0)"));
    Frame3[0]->setGeometry(twips(45, 270, 1800, 645));
    WidthR = new QCheckBox(captionOf(QStringLiteral("WidthR")), Frame3[0]);
    WidthR->setObjectName(QStringLiteral("WidthR"));
    WidthR->setGeometry(twips(120, 240, 1335, 375));
    WidthR->setToolTip(tooltipOf(QStringLiteral("WidthR")));

    Frame3[1] = new QGroupBox(Frame2);
    Frame3[1]->setObjectName(QStringLiteral("Frame3(1)"));
    Frame3[1]->setGeometry(twips(1890, 270, 1980, 645));
    const QRect layers[] = {twips(120, 240, 735, 345), twips(960, 240, 855, 345)};
    useLayerGroup_ = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        UseLayer[i] = radio(Frame3[1], QStringLiteral("UseLayer(%1)").arg(i), layers[i]);
        useLayerGroup_->addButton(UseLayer[i], i);
    }

    // Shape art's row, under the other two as wide as both: its own frame holds its number of characters.
    Frame3[2] = new QGroupBox(Frame2);
    Frame3[2]->setObjectName(QStringLiteral("Frame3(2)"));
    Frame3[2]->setGeometry(twips(45, 945, 3825, 630));
    Label2 = new QLabel(captionOf(QStringLiteral("Label2")), Frame3[2]);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(twips(120, 255, 1095, 300));
    Label2->setToolTip(tooltipOf(QStringLiteral("Label2")));
    Columns = new QSpinBox(Frame3[2]);
    Columns->setObjectName(QStringLiteral("Columns"));
    Columns->setGeometry(twips(1260, 210, 900, 375));
    Columns->setRange(exporting::kShapeColumnsMin, exporting::kShapeColumnsMax);
    Columns->setValue(exporting::kShapeColumnsDefault);
    Columns->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);  // "5" means as few as it can
    Columns->setToolTip(tooltipOf(QStringLiteral("Label2")));
    Label2->setBuddy(Columns);

    // The text styles sit on the upper edge of the inner frames, so they are made after them.
    const QRect strings[] = {twips(180, 240, 1215, 255), twips(2010, 240, 1335, 255),
                             twips(180, 915, 1215, 255)};
    stringStyleGroup_ = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        StringStyle[i] = radio(Frame2, QStringLiteral("StringStyle(%1)").arg(i), strings[i]);
        stringStyleGroup_->addButton(StringStyle[i], i);
    }

    Command1 = new QPushButton(captionOf(QStringLiteral("Command1")), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twips(240, 2160 + kShapeRow, 1815, 495));
    Command2 = new QPushButton(captionOf(QStringLiteral("Command2")), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(twips(2160, 2160 + kShapeRow, 1815, 495));
    connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form3::Command2_Click);
    addCopyButton();

    for (QButtonGroup* g : {saveStyleGroup_, stringStyleGroup_, useLayerGroup_})
        connect(g, &QButtonGroup::idClicked, this, [this] {
            if (!syncing_) UpdateOptions();
        });
    // Coming back from another program straight into another window of ours (the main window) ends
    // the dialog's turn as well, though the dialog itself sees no change then: it was inactive already.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
        if (now && awayInAnotherProgram_ && isVisible() && !ownsWindow(now)) hide();
    });

    growToCaptions();
    // The initial state: HTML, standard and 4-point selected, the square sizes disabled.
    writeWidgets();
    UpdateOptions();
}

void Form3::addCopyButton() {
    // A row of its own under OK and Cancel, as wide as the two: beside them the caption has no room.
    Command3 = new QPushButton(captionOf(QStringLiteral("Command3")), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setGeometry(twips(240, 2730 + kShapeRow, 3735, 495));
    Command3->setAutoDefault(false);
    Command3->setToolTip(tooltipOf(QStringLiteral("Command3")));
    connect(Command3, &QPushButton::clicked, this, &Form3::Command3_Click);
}

void Form3::Command3_Click() {
    if (exporting_ || host_.commandRunning()) return;
    readWidgets();
    const std::optional<exporting::ExportSettings> settings =
        exporting::clipboardSettings(options_.exportSettings(kind_, host_.exportCaption()));
    if (!settings) return;  // the bitmap and the high-grade page have no text to copy
    const auto fail = [this](const Error& e) {
        showMessage(this, u8("クリップボードにコピーできませんでした。\r") + QString::fromStdString(e.detail),
                    u8("警告"), MessageIcon::Stop);
    };
    const Result<document::ExportPicture> source =
        document::ExportPicture::of(host_.pictureToExport(), options_);
    if (!source) return fail(source.error());
    StringSink art;
    if (Status s = exporting::exportPicture(source->picture(), *settings, art); !s) return fail(s.error());
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(art.bytes.data(), static_cast<qsizetype>(art.bytes.size())));
    host_.exportFinished();  // done as OK is done: the dialog is unloaded
}

void Form3::growToCaptions() {
    // The places were measured for another platform's faces: where a caption needs more room in the
    // faces here (at any scale), its control grows to the right and down, and keeps its place.
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
        const QSize need = b->sizeHint().expandedTo(QSize(0, b->fontMetrics().height()));
        b->resize(b->size().expandedTo(need));
    }
    // The text styles stand on the inner frames' upper edge as their captions do: the edge stops at the
    // text instead of running through it.
    for (QRadioButton* r : StringStyle) r->setAutoFillBackground(true);
}

void Form3::readWidgets() {
    options_.SaveStyle = std::max(0, saveStyleGroup_->checkedId());
    options_.StringStyle = std::max(0, stringStyleGroup_->checkedId());
    options_.UseLayer = std::max(0, useLayerGroup_->checkedId());
    options_.WidthR = WidthR->isChecked();
    Columns->interpretText();  // a number still being typed counts as it will when the box is left
    options_.Columns = Columns->value();
}

void Form3::writeWidgets() {
    syncing_ = true;
    SaveStyle[options_.SaveStyle]->setChecked(true);
    StringStyle[options_.StringStyle]->setChecked(true);
    UseLayer[options_.UseLayer]->setChecked(true);
    WidthR->setChecked(options_.WidthR);
    Columns->setValue(options_.Columns);
    SaveStyle[1]->setEnabled(options_.saveStyle1Enabled);
    StringStyle[0]->setEnabled(options_.stringStyle0Enabled);
    StringStyle[1]->setEnabled(options_.stringStyle1Enabled);
    StringStyle[2]->setEnabled(options_.stringStyle2Enabled);
    Label2->setEnabled(options_.columnsEnabled);
    Columns->setEnabled(options_.columnsEnabled);
    UseLayer[0]->setEnabled(options_.useLayerEnabled);
    UseLayer[1]->setEnabled(options_.useLayerEnabled);
    WidthR->setEnabled(options_.widthREnabled);
    if (Command3)
        Command3->setEnabled(exporting::clipboardSettings(options_.exportSettings(kind_)).has_value());
    syncing_ = false;
}

void Form3::setKind(ImageKind kind) {
    kind_ = kind;
    const std::string_view label = kindLabel(kind);
    Label1->setText(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
}

void Form3::UpdateOptions() {
    readWidgets();
    options_.UpdateOptions(kind_);
    writeWidgets();
}

void Form3::Form_Activate() {
    if (exporting_) return;  // returning from the save dialog is no new activation
    readWidgets();
    options_.activate(kind_);
    writeWidgets();
}

void Form3::Form_Deactivate() {
    QWidget* now = QApplication::activeWindow();
    // Another program's window: the dialog is still this program's active window, and coming back
    // to it is no new activation.
    if (!now) {
        awayInAnotherProgram_ = true;
        return;
    }
    // A window of our own (the save dialog, a message box) taking the focus is no deactivation.
    for (QWidget* w = now; w; w = w->parentWidget())
        if (w == this) return;
    hide();
}

bool Form3::ownsWindow(const QWindow* window) const {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != window) continue;
        for (const QWidget* w = top; w; w = w->parentWidget())
            if (w == this) return true;
    }
    return false;
}

void Form3::Command2_Click() { hide(); }

void Form3::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    if (isActiveWindow()) {
        if (!std::exchange(awayInAnotherProgram_, false)) Form_Activate();
    } else if (isVisible()) {
        Form_Deactivate();
    }
}

void Form3::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    awayInAnotherProgram_ = false;  // a hand-off: a new turn
    // Showing makes the dialog the active window; where the platform does not say so (no window
    // manager), the activation is run here. Running it twice changes nothing.
    Form_Activate();
    if (centred_) return;
    centred_ = true;
    centreOnScreen(*this);
}

void Form3::closeEvent(QCloseEvent* event) {
    // Closing during the walk stops it (no partial file is left); otherwise it is a Cancel.
    if (exporting_) cancelRequested_ = true;
    event->ignore();
    hide();
}

void Form3::setLocked(bool locked) {
    for (QWidget* w : std::initializer_list<QWidget*>{Frame1, Frame2, Frame3[0], Frame3[1], Frame3[2],
                                                      Command1, Command2, Command3})
        w->setEnabled(!locked);
    host_.setExportRunning(locked);
}

void Form3::Command1_Click() {
    if (exporting_ || host_.commandRunning()) return;
    readWidgets();  // WidthR's clicks run nothing: its state is read here
    exporting_ = true;
    cancelRequested_ = false;
    setLocked(true);
    runExport();
    setLocked(false);
    exporting_ = false;
    host_.exportFinished();
}

void Form3::runExport() {
    const exporting::ExportMode mode = options_.SaveMode;
    const std::string filter = exporting::filterText(mode);
    const QString result = ShowSaveDialog(
        this, QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())), QDir::currentPath());
    QCoreApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;
    if (result.isEmpty()) return;

    const QString completed =
        QString::fromStdString(exporting::completeExtension(mode, result.toStdString()));
    const QString path = completed.mid(2);  // drop the filter-index prefix

    const exporting::ExportSettings settings = options_.exportSettings(kind_, host_.exportCaption());
    const auto fail = [&](const Error& e) {
        showMessage(this,
                    u8("ファイルを保存できませんでした。\r") + path + QLatin1Char('\r') +
                        QString::fromStdString(e.detail),
                    u8("警告"), MessageIcon::Stop);
    };
    // Shape art's picture is made here, before the file is, so a failure leaves nothing behind.
    const Result<document::ExportPicture> source =
        document::ExportPicture::of(host_.pictureToExport(), options_);
    if (!source) return fail(source.error());
    const Picture& view = source->picture();

    AtomicFileSink file;
    if (Status s = file.open(localPath(path)); !s) return fail(s.error());
    const Status written = exporting::exportPicture(view, settings, file, [&](int rowsDone, int rowCount) {
        setWindowTitle(QString::fromStdString(exporting::progressCaption(rowsDone, rowCount)));
        QCoreApplication::processEvents();
        return !cancelRequested_ && !host_.closing();
    });
    if (!written) {
        // When the file itself failed (a full disk), its error names the reason; the export's does not.
        const Status fileStatus = file.status();
        file.cancel();
        if (written.error().code == ErrorCode::Cancelled) return;
        return fail(fileStatus ? written.error() : fileStatus.error());
    }
    if (Status s = file.commit(); !s) return fail(s.error());
}

}  // namespace pixolune
