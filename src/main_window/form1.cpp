#include "main_window/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QShortcut>

#include "export/form3.h"
#include "image_ops/strength.h"
#include "main_window/app_icon.h"
#include "main_window/snapshot_store.h"
#include "platform/centre_on_screen.h"
#include "platform/message_box.h"
#include "platform/numeric.h"

namespace pixolune {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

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
    setWindowTitle(QString::fromLatin1(kCaption));
    QIcon icon;
    for (int size : {16, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(drawAppIcon(size)));
    setWindowIcon(icon);
    // Fixed single border, no maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    buildControls();
    buildMenus();
    const int menuHeight = menuBar()->sizeHint().height();
    setFixedSize(kClientWidth, kClientHeight + menuHeight);
}

Form1::~Form1() = default;

void Form1::buildControls() {
    auto* client = new QWidget(this);
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    Frame1 = new QGroupBox(client);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(0, 0, 320, 326);

    Picture1 = new PictureBox(Picture1Surface, box, Frame1);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->move(10, 16);
    // While an operation runs, its row hook repaints just the rows it has written.
    Picture1Surface.setChangeListener([this] {
        if (!operationRunning_) Picture1->syncWithSurface();
    });
    connect(Picture1, &PictureBox::mousePressed, this, &Form1::Picture1_MouseDown);
    connect(Picture1, &PictureBox::mouseMoved, this, &Form1::Picture1_MouseMove);
    connect(Picture1, &PictureBox::mouseReleased, this, &Form1::Picture1_MouseUp);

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
    HScroll1 = makeScroll(Qt::Horizontal, "HScroll1", QRect(10, 318, 300, 15));
    VScroll1 = makeScroll(Qt::Vertical, "VScroll1", QRect(312, 15, 15, 300));
    HScroll1->raise();
    VScroll1->raise();
    connect(HScroll1, &QScrollBar::valueChanged, this, &Form1::HScroll1_Change);
    connect(VScroll1, &QScrollBar::valueChanged, this, &Form1::VScroll1_Change);

    Frame2 = new QGroupBox(client);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(328, 0, 105, 289);

    auto button = [&](const char* name, const QString& text, QRect geometry) {
        auto* b = new QPushButton(text, Frame2);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(geometry);
        b->setAutoDefault(false);
        return b;
    };
    CmdLoad = button("CmdLoad", u8("画像読込(&L)"), QRect(6, 16, 92, 25));
    CmdLoad->setDefault(true);
    connect(CmdLoad, &QPushButton::clicked, this, &Form1::CmdLoad_Click);
    // Enter anywhere in the window runs the default button.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, [this] {
            if (CmdLoad->isEnabled() && CmdLoad->isVisible()) CmdLoad->click();
        });
    }

    Label1 = new QLabel(u8("副処理濃度"), Frame2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 56);
    Label1->adjustSize();

    List1 = new QComboBox(Frame2);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setEditable(false);
    List1->setGeometry(40, 72, 57, 20);

    struct Main {
        int index;
        const char* text;
        QRect geometry;
    };
    for (const Main& m : {Main{2, "２値化", {6, 104, 46, 25}}, Main{4, "４値化", {52, 104, 46, 25}},
                          Main{8, "８値化", {6, 129, 46, 25}}, Main{16, "16値化", {52, 129, 46, 25}},
                          Main{17, "GrayScale化", {6, 154, 92, 25}}, Main{18, "ネガ化", {6, 179, 92, 25}}}) {
        QPushButton* b = button("CmdMain", u8(m.text), m.geometry);
        b->setObjectName(QStringLiteral("CmdMain(%1)").arg(m.index));
        CmdMain[m.index] = b;
        // The button runs the menu's command with its own index.
        connect(b, &QPushButton::clicked, this, [this, i = m.index] { Menu_Main_Click(i); });
    }
    CmdUNDO = button("CmdUNDO", u8("UNDO(&U)"), QRect(6, 216, 92, 25));
    connect(CmdUNDO, &QPushButton::clicked, this, &Form1::CmdUNDO_Click);
    CmdWrite = button("CmdWrite", u8("各種保存(&S)"), QRect(6, 256, 92, 25));
    // Alt+S is also the access key of the menu "副処理(&S)"; two owners of one key would leave it dead,
    // so the menu keeps it and the button is reached through "ファイル(&F)" → "各種保存(&S)" or a click.
    CmdWrite->setShortcut(QKeySequence());
    connect(CmdWrite, &QPushButton::clicked, this, &Form1::CmdWrite_Click);
    for (int y : {48, 96, 208, 248}) separator(Frame2, y);

    Picture3 = new QLabel(client);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    Picture3->setPixmap(QPixmap::fromImage(drawLogoBanner()));
    Picture3->setGeometry(334, 292, 88, 31);
    Picture3->setToolTip(QStringLiteral("Pixolune"));
}

void Form1::buildMenus() {
    auto action = [this](QMenu* menu, const char* name, const char* text) {
        QAction* a = menu->addAction(u8(text));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    auto indexed = [this](QMenu* menu, const char* array, std::map<int, QAction*>& into, int index,
                          const char* text, void (Form1::*slot)(int)) {
        QAction* a = menu->addAction(u8(text));
        a->setObjectName(QStringLiteral("%1(%2)").arg(QString::fromLatin1(array)).arg(index));
        into[index] = a;
        connect(a, &QAction::triggered, this, [this, slot, index] { (this->*slot)(index); });
    };

    Menu_File = menuBar()->addMenu(u8("ファイル(&F)"));
    Menu_File->setObjectName(QStringLiteral("Menu_File"));
    Menu_File_Load = action(Menu_File, "Menu_File_Load", "画像読込(&L)");
    Menu_File_Save = action(Menu_File, "Menu_File_Save", "各種保存(&S)");
    Menu_File->addSeparator()->setObjectName(QStringLiteral("HifunA"));
    Menu_File_Undo = action(Menu_File, "Menu_File_Undo", "ＵＮＤＯ(&U)");
    Menu_File->addSeparator()->setObjectName(QStringLiteral("HifunB"));
    Menu_End = action(Menu_File, "Menu_End", "終了(&E)");
    connect(Menu_File_Load, &QAction::triggered, this, &Form1::CmdLoad_Click);
    connect(Menu_File_Save, &QAction::triggered, this, &Form1::CmdWrite_Click);
    connect(Menu_File_Undo, &QAction::triggered, this, &Form1::CmdUNDO_Click);
    connect(Menu_End, &QAction::triggered, this, &Form1::Menu_End_Click);

    Menu_Main_Title = menuBar()->addMenu(u8("主処理(&M)"));
    Menu_Main_Title->setObjectName(QStringLiteral("Menu_Main_Title"));
    indexed(Menu_Main_Title, "Menu_Main", Menu_Main, 2, "２値化(&2)", &Form1::Menu_Main_Click);
    indexed(Menu_Main_Title, "Menu_Main", Menu_Main, 4, "４値化(&4)", &Form1::Menu_Main_Click);
    indexed(Menu_Main_Title, "Menu_Main", Menu_Main, 8, "８値化(&8)", &Form1::Menu_Main_Click);
    indexed(Menu_Main_Title, "Menu_Main", Menu_Main, 16, "１６値化(&F)", &Form1::Menu_Main_Click);
    indexed(Menu_Main_Title, "Menu_Main", Menu_Main, 17, "グレイスケール化(&G)", &Form1::Menu_Main_Click);
    indexed(Menu_Main_Title, "Menu_Main", Menu_Main, 18, "ネガ化(&N)", &Form1::Menu_Main_Click);

    Menu_Sub = menuBar()->addMenu(u8("副処理(&S)"));
    Menu_Sub->setObjectName(QStringLiteral("Menu_Sub"));
    auto submenu = [this](const char* name, const char* text) {
        QMenu* m = Menu_Sub->addMenu(u8(text));
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    Menu_Filter_Title = submenu("Menu_Filter_Title", "フィルター(&F)");
    const char* filters[] = {"赤(&R)", "緑(&G)", "青(&B)", "シアン(&C)", "マゼンダ(&M)", "黄(&Y)"};
    for (int i = 1; i <= 6; ++i)
        indexed(Menu_Filter_Title, "Menu_Filter", Menu_Filter, i, filters[i - 1], &Form1::Menu_Filter_Click);
    Menu_Brightness_Title = submenu("Menu_Brightness_Title", "明るさ(&B)");
    indexed(Menu_Brightness_Title, "Menu_Brightness", Menu_Brightness, 0, "明るく(&B)",
            &Form1::Menu_Brightness_Click);
    indexed(Menu_Brightness_Title, "Menu_Brightness", Menu_Brightness, 1, "暗く(&D)",
            &Form1::Menu_Brightness_Click);
    Menu_Shade_Title = submenu("Menu_Shade_Title", "陰影(&S)");
    const char* corners[] = {"左上(&L)", "右上(&R)", "左下(&E)", "右下(&I)"};
    for (int i = 0; i < 4; ++i)
        indexed(Menu_Shade_Title, "Menu_Shade", Menu_Shade, i, corners[i], &Form1::Menu_Shade_Click);
    Menu_Round_Title = submenu("Menu_Round_Title", "回転(&R)");
    indexed(Menu_Round_Title, "Menu_Round", Menu_Round, 0, "右回転(&R)", &Form1::Menu_Round_Click);
    indexed(Menu_Round_Title, "Menu_Round", Menu_Round, 1, "左回転(&L)", &Form1::Menu_Round_Click);
    Menu_Mirror_Title = submenu("Menu_Mirror_Title", "鏡像(&M)");
    indexed(Menu_Mirror_Title, "Menu_Mirror", Menu_Mirror, 0, "左右反転(&H)", &Form1::Menu_Mirror_Click);
    indexed(Menu_Mirror_Title, "Menu_Mirror", Menu_Mirror, 1, "上下反転(&V)", &Form1::Menu_Mirror_Click);

    Menu_Version = menuBar()->addAction(u8("バージョン情報(&V)"));
    Menu_Version->setObjectName(QStringLiteral("Menu_Version"));
    connect(Menu_Version, &QAction::triggered, this, &Form1::Menu_Version_Click);
}

bool Form1::Form_Load() {
    // The guard lives beside the snapshot files: that is what two copies would share.
    if (ensureSnapshotStore() && !guard_.acquire(snapshots_->folder())) {
        showMessage(this, u8("既に起動されています"), u8("２重起動防止"), MessageIcon::Stop);
        return false;
    }
    loadForm3();
    Menu_File_Save->setEnabled(false);
    Menu_File_Undo->setEnabled(false);
    Menu_Main_Title->menuAction()->setEnabled(false);
    Menu_Sub->menuAction()->setEnabled(false);
    CmdWrite->setEnabled(false);
    CmdUNDO->setEnabled(false);
    for (int i : {2, 4, 8, 16, 17, 18}) CmdMain[i]->setEnabled(false);
    for (std::string_view entry : image_ops::kList1Entries)
        List1->addItem(QString::fromLatin1(entry.data(), static_cast<qsizetype>(entry.size())));
    List1->setCurrentIndex(image_ops::kDefaultStrengthIndex);
    for (int i = 0; i < 5; ++i) DensityTable[i] = image_ops::DensityTable[i];
    return true;
}

void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (centred_) return;
    centred_ = true;
    centreOnScreen(*this);
}

void Form1::setUndoEnabled(bool enabled) {
    CmdUNDO->setEnabled(enabled);
    Menu_File_Undo->setEnabled(enabled);
}

void Form1::setSizeCaption() {
    Frame2->setTitle(
        QString::fromStdString(sizeCaption(static_cast<long long>(Wid), static_cast<long long>(Hgt))));
}

QString Form1::aboutText() {
    const QStringList lines = {
        u8("　　　　Pixolune　　　　"),      u8("　　　　　　Ver. 2.00　　　　"),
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

void Form1::closeEvent(QCloseEvent* event) {
    closing_ = true;
    unloadForm3();
    event->accept();
    // A run that yields in its row loop sees closing_ and stops; the event loop then ends.
    QApplication::exit(0);
}

void Form1::setExportRunning(bool running) { exportRunning_ = running; }

void Form1::loadForm3() {
    if (!form3_) form3_ = std::make_unique<Form3>(*this);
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
    form3_->Label1->setText(NowType);
    form3_->show();
    form3_->raise();
    form3_->activateWindow();
}

}  // namespace pixolune
