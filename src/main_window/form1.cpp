#include "main_window/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenuBar>

#include "desktop/centre_on_screen.h"
#include "desktop/message_box.h"
#include "image_ops/strength.h"
#include "main_window/app_icon.h"
#include "main_window/form3.h"
#include "main_window/panel_layout.h"
#include "main_window/snapshot_store.h"
#include "picture/numeric.h"
#include "version.h"

namespace pixolune {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }
QString u8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFrame* separator(QWidget* parent, int y) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(4, y - 1, 97, 2);
    return line;
}

}  // namespace

Form1::Form1() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(u8(kMainCaption));
    setWindowIcon(appIcon());
    setAcceptDrops(true);  // a picture file dropped on the window is loaded
    // Fixed single border, no maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    buildControls();
    buildMenus();
    const int menuHeight = menuBar()->sizeHint().height();
    setFixedSize(kClientWidth, centralWidget()->height() + menuHeight);
}

Form1::~Form1() = default;

void Form1::buildControls() {
    const PanelLayout layout = layoutPanel(image_ops::allOperations());
    auto* client = new QWidget(this);
    client->setFixedSize(kClientWidth, layout.clientHeight);
    setCentralWidget(client);

    ui_.Frame1 = new QGroupBox(client);
    ui_.Frame1->setObjectName(QStringLiteral("Frame1"));
    ui_.Frame1->setGeometry(0, 0, 320, 326);

    ui_.Picture1 = new PictureBox(Picture1Surface, box, ui_.Frame1);
    ui_.Picture1->setObjectName(QStringLiteral("Picture1"));
    ui_.Picture1->move(10, 16);
    // While an operation runs, its row hook repaints just the rows it has written.
    Picture1Surface.setChangeListener([this] {
        if (!operationRunning_) ui_.Picture1->syncWithSurface();
    });
    connect(ui_.Picture1, &PictureBox::mousePressed, this, &Form1::Picture1_MouseDown);
    connect(ui_.Picture1, &PictureBox::mouseMoved, this, &Form1::Picture1_MouseMove);
    connect(ui_.Picture1, &PictureBox::mouseReleased, this, &Form1::Picture1_MouseUp);

    auto makeScroll = [&](Qt::Orientation o, const char* name, QRect geometry) {
        auto* s = new QScrollBar(o, client);  // on the window, over the frame's edge
        s->setObjectName(QString::fromLatin1(name));
        s->setGeometry(geometry);
        s->setRange(0, 300);
        s->setPageStep(300);
        s->setSingleStep(1);
        // A change is reported when the scroll action ends, so dragging the thumb repaints once.
        s->setTracking(false);
        s->hide();
        return s;
    };
    ui_.HScroll1 = makeScroll(Qt::Horizontal, "HScroll1", QRect(10, 318, 300, 15));
    ui_.VScroll1 = makeScroll(Qt::Vertical, "VScroll1", QRect(312, 15, 15, 300));
    ui_.HScroll1->raise();
    ui_.VScroll1->raise();
    connect(ui_.HScroll1, &QScrollBar::valueChanged, this, &Form1::HScroll1_Change);
    connect(ui_.VScroll1, &QScrollBar::valueChanged, this, &Form1::VScroll1_Change);

    ui_.Frame2 = new QGroupBox(client);
    ui_.Frame2->setObjectName(QStringLiteral("Frame2"));
    const auto rect = [](const PanelRect& r) { return QRect(r.x, r.y, r.width, r.height); };
    ui_.Frame2->setGeometry(rect(layout.panel));

    auto button = [&](const char* name, const QString& text, QRect geometry) {
        auto* b = new QPushButton(text, ui_.Frame2);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(geometry);
        b->setAutoDefault(false);
        return b;
    };
    ui_.CmdLoad = button("CmdLoad", u8("画像読込(&L)"), rect(layout.load));
    ui_.CmdLoad->setDefault(true);
    connect(ui_.CmdLoad, &QPushButton::clicked, this, &Form1::CmdLoad_Click);
    // Enter anywhere in the window runs the default button (keyPressEvent).

    ui_.Label1 = new QLabel(u8("副処理濃度"), ui_.Frame2);
    ui_.Label1->setObjectName(QStringLiteral("Label1"));
    ui_.Label1->move(8, 56);
    ui_.Label1->adjustSize();

    ui_.List1 = new QComboBox(ui_.Frame2);
    ui_.List1->setObjectName(QStringLiteral("List1"));
    ui_.List1->setEditable(false);
    ui_.List1->setGeometry(rect(layout.list));

    // The operations with a button, in table order.
    for (const PanelLayout::Button& place : layout.buttons) {
        const image_ops::Operation& op = *place.op;
        QPushButton* b = button("CmdMain", u8(op.buttonCaption), rect(place.place));
        b->setObjectName(QStringLiteral("CmdMain(%1)").arg(op.index));
        ui_.CmdMain[op.index] = b;
        // The button runs the menu's command with its own index.
        connect(b, &QPushButton::clicked, this, [this, &op] { Operation_Click(op.array, op.index); });
    }
    ui_.CmdUNDO = button("CmdUNDO", u8("UNDO(&U)"), rect(layout.undo));
    connect(ui_.CmdUNDO, &QPushButton::clicked, this, &Form1::CmdUNDO_Click);
    ui_.CmdWrite = button("CmdWrite", u8("各種保存(&S)"), rect(layout.write));
    // Alt+S is also the access key of the menu "副処理(&S)"; two owners of one key would leave it dead,
    // so the menu keeps it and the button is reached through "ファイル(&F)" → "各種保存(&S)" or a click.
    ui_.CmdWrite->setShortcut(QKeySequence());
    connect(ui_.CmdWrite, &QPushButton::clicked, this, &Form1::CmdWrite_Click);
    for (int y : layout.separators) separator(ui_.Frame2, y);

    ui_.Picture3 = new QLabel(client);
    ui_.Picture3->setObjectName(QStringLiteral("Picture3"));
    ui_.Picture3->setPixmap(QPixmap::fromImage(drawLogoBanner()));
    ui_.Picture3->setGeometry(rect(layout.logo));
    ui_.Picture3->setToolTip(QStringLiteral("Pixolune"));
}

void Form1::buildMenus() {
    auto action = [](QMenu* menu, const char* name, const char* text) {
        QAction* a = menu->addAction(u8(text));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };

    ui_.Menu_File = menuBar()->addMenu(u8("ファイル(&F)"));
    ui_.Menu_File->setObjectName(QStringLiteral("Menu_File"));
    ui_.Menu_File_Load = action(ui_.Menu_File, "Menu_File_Load", "画像読込(&L)");
    ui_.Menu_File_Save = action(ui_.Menu_File, "Menu_File_Save", "各種保存(&S)");
    ui_.Menu_File->addSeparator()->setObjectName(QStringLiteral("HifunA"));
    ui_.Menu_File_Undo = action(ui_.Menu_File, "Menu_File_Undo", "ＵＮＤＯ(&U)");
    ui_.Menu_File->addSeparator()->setObjectName(QStringLiteral("HifunB"));
    ui_.Menu_End = action(ui_.Menu_File, "Menu_End", "終了(&E)");
    connect(ui_.Menu_File_Load, &QAction::triggered, this, &Form1::CmdLoad_Click);
    connect(ui_.Menu_File_Save, &QAction::triggered, this, &Form1::CmdWrite_Click);
    connect(ui_.Menu_File_Undo, &QAction::triggered, this, &Form1::CmdUNDO_Click);
    connect(ui_.Menu_End, &QAction::triggered, this, &Form1::Menu_End_Click);

    // The operations' menus, from the operation table: the main menu on the bar, the others under
    // "副処理(&S)".
    for (const image_ops::ControlArrayInfo& array : image_ops::allControlArrays()) {
        if (!array.inMenus) continue;
        QMenu* menu = nullptr;
        if (array.inSubMenu && !ui_.Menu_Sub) {
            ui_.Menu_Sub = menuBar()->addMenu(u8("副処理(&S)"));
            ui_.Menu_Sub->setObjectName(QStringLiteral("Menu_Sub"));
        }
        if (array.entriesInSubMenu) {
            ui_.Menu_Sub->addSeparator()->setObjectName(QStringLiteral("HifunC"));
            menu = ui_.Menu_Sub;
        } else {
            QMenu*& title = ui_.title(array.array);
            title = array.inSubMenu ? ui_.Menu_Sub->addMenu(u8(array.title))
                                    : menuBar()->addMenu(u8(array.title));
            title->setObjectName(u8(array.titleName));
            menu = title;
        }
        for (const image_ops::Operation& op : image_ops::allOperations()) {
            if (op.array != array.array) continue;
            QAction* a = menu->addAction(u8(op.menuText));
            a->setObjectName(QStringLiteral("%1(%2)").arg(u8(array.name)).arg(op.index));
            ui_.entries(array.array)[op.index] = a;
            connect(a, &QAction::triggered, this, [this, &op] { Operation_Click(op.array, op.index); });
        }
    }

    ui_.Menu_Version = menuBar()->addAction(u8("バージョン情報(&V)"));
    ui_.Menu_Version->setObjectName(QStringLiteral("Menu_Version"));
    connect(ui_.Menu_Version, &QAction::triggered, this, &Form1::Menu_Version_Click);
}

namespace {

// Each control array's menu and entries among the controls, in the order of image_ops::ControlArray; the
// view (`Picture1`, the last) has none.
struct ArrayMembers {
    QMenu* Form1::Controls::*title;
    std::map<int, QAction*> Form1::Controls::*entries;
};
constexpr ArrayMembers kArrayMembers[] = {
    {&Form1::Controls::Menu_Main_Title, &Form1::Controls::Menu_Main},
    {&Form1::Controls::Menu_Filter_Title, &Form1::Controls::Menu_Filter},
    {&Form1::Controls::Menu_Brightness_Title, &Form1::Controls::Menu_Brightness},
    {&Form1::Controls::Menu_Shade_Title, &Form1::Controls::Menu_Shade},
    {&Form1::Controls::Menu_Mirror_Title, &Form1::Controls::Menu_Mirror},
    {&Form1::Controls::Menu_Round_Title, &Form1::Controls::Menu_Round},
    {&Form1::Controls::Menu_Sub, &Form1::Controls::Menu_Size},  // its entries have no menu of their own
};
static_assert(std::size(kArrayMembers) == static_cast<std::size_t>(image_ops::ControlArray::MenuSize) + 1,
              "a row for every control array");

}  // namespace

std::map<int, QAction*>& Form1::Controls::entries(image_ops::ControlArray array) {
    return this->*kArrayMembers[static_cast<std::size_t>(array)].entries;
}

QMenu*& Form1::Controls::title(image_ops::ControlArray array) {
    return this->*kArrayMembers[static_cast<std::size_t>(array)].title;
}

bool Form1::Form_Load() {
    // The guard lives beside the snapshot files: that is what two copies would share.
    if (ensureSnapshotStore() && !guard_.acquire(snapshots_->folder())) {
        showMessage(this, u8("既に起動されています"), u8("２重起動防止"), MessageIcon::Stop);
        return false;
    }
    loadForm3();
    updateCommands();
    for (std::string_view entry : image_ops::kList1Entries)
        ui_.List1->addItem(QString::fromLatin1(entry.data(), static_cast<qsizetype>(entry.size())));
    ui_.List1->setCurrentIndex(image_ops::kDefaultStrengthIndex);
    for (int i = 0; i < 5; ++i) DensityTable[i] = image_ops::DensityTable[i];
    return true;
}

void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (centred_) return;
    centred_ = true;
    centreOnScreen(*this);
}

void Form1::updateCommands() {
    const bool loaded = document_.hasPicture();
    const bool running = operationRunning_ || exportRunning_;
    // An operation locks the command panel and the scroll bars; an export also three menus.
    ui_.Frame2->setEnabled(!running);
    // The rows not yet processed must not move under a run: the view's scroll bars wait too.
    ui_.HScroll1->setEnabled(!running);
    ui_.VScroll1->setEnabled(!running);
    ui_.Menu_File->menuAction()->setEnabled(!exportRunning_);
    ui_.Menu_Main_Title->menuAction()->setEnabled(loaded && !exportRunning_);
    ui_.Menu_Sub->menuAction()->setEnabled(loaded && !exportRunning_);
    ui_.Menu_File_Save->setEnabled(loaded);
    ui_.CmdWrite->setEnabled(loaded);
    for (auto& [index, button] : ui_.CmdMain) button->setEnabled(loaded);
    ui_.Menu_File_Undo->setEnabled(document_.undoAvailable());
    ui_.CmdUNDO->setEnabled(document_.undoAvailable());
}

void Form1::setExportRunning(bool running) {
    exportRunning_ = running;
    updateCommands();
}

void Form1::setSizeCaption() {
    ui_.Frame2->setTitle(
        QString::fromStdString(sizeCaption(static_cast<long long>(Wid), static_cast<long long>(Hgt))));
}

QString Form1::aboutText() {
    const QStringList lines = {
        u8("　　　　Pixolune　　　　"),      u8("　　　　　　Ver. ") + u8(kVersion) + u8("　　　　"),
        u8("　　画像から文字絵を作ります"),  QString(),
        u8("　　　　Pixolune プロジェクト"),
    };
    return lines.join(QLatin1Char('\r'));
}

void Form1::Menu_Version_Click() {
    showMessage(this, aboutText(), u8("バージョン情報"), MessageIcon::Information);
}

void Form1::Menu_End_Click() {
    // Ends at once: nothing is asked, no file is removed. A running operation stops at its next row.
    closing_ = true;
    unloadForm3();
    QApplication::exit(0);
}

void Form1::keyPressEvent(QKeyEvent* event) {
    // Enter that no control took runs the default button. An opened drop-down list takes its Enter to
    // pick the entry, so it never gets here; a shortcut would have run the load after the pick.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (ui_.CmdLoad->isEnabled() && ui_.CmdLoad->isVisible() && !busy()) ui_.CmdLoad->click();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void Form1::closeEvent(QCloseEvent* event) {
    closing_ = true;
    unloadForm3();
    event->accept();
    // A run that yields in its row loop sees closing_ and stops; the event loop then ends.
    QApplication::exit(0);
}

void Form1::loadForm3() {
    if (!form3_) form3_ = std::make_unique<Form3>(this, static_cast<ExportHost&>(*this));
}

void Form1::unloadForm3() {
    if (!form3_) return;
    if (form3_->exporting()) {
        // Its export is on the stack: it sees the window closing, stops, and unloads itself.
        form3_->hide();
        return;
    }
    // It may be unloading itself from inside its own handler: destroy it once that has returned.
    Form3* dialog = form3_.release();
    dialog->hide();
    dialog->deleteLater();
}

void Form1::CmdWrite_Click() {
    if (busy()) return;
    loadForm3();
    form3_->setKind(NowType);
    form3_->show();
    form3_->raise();
    form3_->activateWindow();
}

}  // namespace pixolune
