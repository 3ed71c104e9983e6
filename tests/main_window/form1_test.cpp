/*
 * Checks the window from its start up to a loaded picture: layout and captions, which controls
 * respond before a load, the lock against a second copy, and loading with its size limits and
 * refusals. The tests build a Form1Harness, which owns the form and records the messages and file
 * dialogs it asks for, so that they can be counted and read without a user. Pictures are written
 * to files and loaded by the same route as a chosen file, then the view, captions, scroll bars and
 * enabled controls are compared. Failed loads are checked for leaving the previous state
 * untouched.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QMenuBar>
#include <QTest>

#include "form1_harness.h"
#include "image_ops/strength.h"

namespace pixolune::testing {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

TEST(Form1StartUp, LayoutCaptionsAndList) {
    Form1Harness h;
    Form1& f = *h.form;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Pixolune[2.00]"));
    EXPECT_EQ(f.centralWidget()->size(), QSize(436, 336));
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    // A widget with the geometry it must have. The rectangles are relative to the widget's own
    // parent, so those of controls in different containers cannot be compared with each other.
    struct Place {
        QWidget* w;
        QRect r;
    };
    for (const Place& p :
         {Place{f.controls().Frame1, {0, 0, 320, 326}}, Place{f.controls().Picture1, {10, 16, 300, 300}},
          Place{f.controls().HScroll1, {10, 318, 300, 15}}, Place{f.controls().VScroll1, {312, 15, 15, 300}},
          Place{f.controls().Frame2, {328, 0, 105, 289}}, Place{f.controls().CmdLoad, {6, 16, 92, 25}},
          Place{f.controls().List1, {40, 72, 57, 20}}, Place{f.controls().CmdMain.at(2), {6, 104, 46, 25}},
          Place{f.controls().CmdMain.at(16), {52, 129, 46, 25}},
          Place{f.controls().CmdMain.at(18), {6, 179, 92, 25}}, Place{f.controls().CmdUNDO, {6, 216, 92, 25}},
          Place{f.controls().CmdWrite, {6, 256, 92, 25}}, Place{f.controls().Picture3, {334, 292, 88, 31}}})
        EXPECT_EQ(p.w->geometry(), p.r) << p.w->objectName().toStdString();
    EXPECT_EQ(f.controls().CmdLoad->text(), u8("画像読込(&L)"));
    EXPECT_EQ(f.controls().CmdMain.at(17)->text(), u8("GrayScale化"));
    // The button's caption uses ordinary letters and the menu entry's uses full-width ones; the
    // two strings differ on purpose.
    EXPECT_EQ(f.controls().CmdUNDO->text(), u8("UNDO(&U)"));
    EXPECT_EQ(f.controls().Menu_File_Undo->text(), u8("ＵＮＤＯ(&U)"));
    EXPECT_EQ(f.controls().Menu_Main.at(16)->text(), u8("１６値化(&F)"));
    EXPECT_EQ(f.controls().Menu_Filter.at(5)->text(), u8("マゼンダ(&M)"));
    EXPECT_EQ(f.controls().Menu_Shade.at(3)->text(), u8("右下(&I)"));
    EXPECT_TRUE(f.controls().CmdLoad->isDefault());
    ASSERT_EQ(f.controls().List1->count(), 5);
    EXPECT_EQ(f.controls().List1->itemText(0), QStringLiteral("10%"));
    EXPECT_EQ(f.controls().List1->itemText(4), QStringLiteral("50%"));
    // The second entry, 20 %, is selected at the start; the list test further down relies on this.
    EXPECT_EQ(f.controls().List1->currentIndex(), 1);
    EXPECT_EQ(f.DensityTable[0], 0.1f);
    // isVisibleTo asks whether the bar would show if the form were shown. The form is never shown
    // in this test, so isVisible would be false whatever the bar's state.
    EXPECT_FALSE(f.controls().HScroll1->isVisibleTo(&f));
    EXPECT_FALSE(f.controls().VScroll1->isVisibleTo(&f));
    const QList<QAction*> top = f.menuBar()->actions();
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[3]->text(), u8("バージョン情報(&V)"));
}

TEST(Form1StartUp, OnlyLoadingStrengthExitAndAboutRespondBeforeALoad) {
    Form1Harness h;
    Form1& f = *h.form;
    for (QAction* a : {f.controls().Menu_File_Load, f.controls().Menu_End, f.controls().Menu_Version})
        EXPECT_TRUE(a->isEnabled());
    EXPECT_TRUE(f.controls().Menu_File->menuAction()->isEnabled());
    EXPECT_TRUE(f.controls().CmdLoad->isEnabled());
    EXPECT_TRUE(f.controls().List1->isEnabled());
    // For the two submenus the action that opens them is tested; while it is disabled, the entries
    // below it cannot be reached.
    for (QAction* a : {f.controls().Menu_File_Save, f.controls().Menu_File_Undo,
                       f.controls().Menu_Main_Title->menuAction(), f.controls().Menu_Sub->menuAction()})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    for (QPushButton* b :
         {f.controls().CmdWrite, f.controls().CmdUNDO, f.controls().CmdMain.at(2), f.controls().CmdMain.at(4),
          f.controls().CmdMain.at(8), f.controls().CmdMain.at(16), f.controls().CmdMain.at(17),
          f.controls().CmdMain.at(18)})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
}

TEST(Form1StartUp, AboutBoxAndEnterRunsLoad) {
    Form1Harness h;
    h.form->controls().Menu_Version->trigger();
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].title, u8("バージョン情報"));
    EXPECT_EQ(h.messages[0].icon, MessageIcon::Information);
    // The lines are separated by a carriage return alone, which is why the text is split there and
    // must not contain a line feed.
    const QStringList lines = h.messages[0].text.split(QLatin1Char('\r'));
    // Four lines must exist before lines[3] is read.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], u8("　　　　Pixolune　　　　"));
    EXPECT_EQ(lines[1], u8("　　　　　　Ver. 2.00　　　　"));
    EXPECT_TRUE(lines[3].isEmpty());
    EXPECT_FALSE(h.messages[0].text.contains(QLatin1Char('\n')));

    h.form->show();
    // The key press goes to the default button of the active window, so the form has to be shown
    // and active first.
    QApplication::setActiveWindow(h.form.get());
    QTest::keyClick(h.form.get(), Qt::Key_Return);
    ASSERT_EQ(h.dialogRequests.size(), 1u);
    EXPECT_FALSE(h.dialogRequests[0].save);
    // The first entry as it always was, then PNG.
    EXPECT_EQ(h.dialogRequests[0].filter, u8("原画像(*.bmp *.jpg *.gif)") + QChar(0) +
                                              QStringLiteral("*.bmp;*.jpg;*.gif") + QChar(0) +
                                              u8("PNG画像(*.png)") + QChar(0) + QStringLiteral("*.png"));
    EXPECT_EQ(h.dialogRequests[0].initialDir, QDir::currentPath());
}

// Enter in the opened strength list picks the entry and nothing more.
TEST(Form1StartUp, EnterInTheOpenedStrengthListOnlyPicksTheEntry) {
    Form1Harness h;
    h.form->show();
    QApplication::setActiveWindow(h.form.get());
    QComboBox* list = h.form->controls().List1;
    list->setFocus();
    list->showPopup();
    QAbstractItemView* popup = list->view();
    // The popup is a window of its own and must be on screen before keys are sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup->window()));
    // One step down from the 20 % entry selected at the start gives 30 %.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(popup->window()->isVisible());
    EXPECT_EQ(list->currentText(), QStringLiteral("30%"));
    // Had Enter also reached the window, its default button would have asked for a picture.
    EXPECT_TRUE(h.dialogRequests.empty());
    QTest::keyClick(list, Qt::Key_Return);  // the list closed: Enter is the window's again
    EXPECT_EQ(h.dialogRequests.size(), 1u);
}

TEST(Form1StartUp, ASecondCopyIsRefusedWhileTheFirstHoldsTheLock) {
    Form1Harness first;
    // Constructing a second form is allowed; it is Form_Load that finds the lock taken and returns
    // false. The harness must stay alive meanwhile, because its form holds the lock.
    Form1 second;  // same program folder
    EXPECT_FALSE(second.Form_Load());
    // The message of the second form arrives in the first harness, because recording is not tied
    // to one form.
    ASSERT_EQ(first.messages.size(), 1u);
    EXPECT_EQ(first.messages[0].text, u8("既に起動されています"));
    EXPECT_EQ(first.messages[0].title, u8("２重起動防止"));
    EXPECT_EQ(first.messages[0].icon, MessageIcon::Stop);
}

TEST(Form1Routing, LoadButtonAndMenuEntryBothAskForAPicture) {
    Form1Harness h;
    h.form->controls().CmdLoad->click();
    h.form->controls().Menu_File_Load->trigger();
    EXPECT_EQ(h.dialogRequests.size(), 2u);
    EXPECT_TRUE(h.messages.empty());  // cancelled twice: nothing happens
    EXPECT_TRUE(h.form->controls().Frame2->title().isEmpty());
}

// One file to load and the state expected afterwards. For a refused file, the scroll bar and
// caption fields are not looked at.
struct LoadCase {
    const char* name;
    int w, h;
    bool loads;
    bool hscroll, vscroll;
    int hmax, vmax;
    const char* caption;
};

TEST(Form1Load, EndingsSizesAndScrollBars) {
    // The view is 300 x 300, so 300 needs no scroll bar and 301 needs one with a maximum of 1. The
    // case of the ending does not matter, but the list is exact: jpg is accepted and jpeg is not.
    const LoadCase cases[] = {
        {"a.JPG", 20, 10, true, false, false, 0, 0, " 20x 10"},
        {"b.Gif", 20, 10, true, false, false, 0, 0, " 20x 10"},
        {"c.BMP", 300, 300, true, false, false, 0, 0, " 300x 300"},
        {"d.bmp", 301, 200, true, true, false, 1, 0, " 301x 200"},
        {"e.bmp", 1000, 800, true, true, true, 700, 500, " 1000x 800"},
        {"h.Png", 20, 10, true, false, false, 0, 0, " 20x 10"},
        {"f.jpeg", 20, 10, false, false, false, 0, 0, ""},
        {"g.tif", 20, 10, false, false, false, 0, 0, ""},
        {"noext", 20, 10, false, false, false, 0, 0, ""},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Form1Harness h;
        Form1& f = *h.form;
        // Content decides the format: a BMP behind any accepted name loads.
        const Picture p = pattern(c.w, c.h);
        h.loadPicture(p, QString::fromLatin1(c.name));
        // The form is fresh in each round, so a refused file must leave it as it was at the start,
        // without a picture and with saving disabled.
        if (!c.loads) {
            ASSERT_EQ(h.messages.size(), 1u);
            EXPECT_EQ(h.messages[0].text, u8("サポートしてないファイルです。"));
            EXPECT_EQ(h.messages[0].title, u8("警告"));
            EXPECT_EQ(h.messages[0].icon, MessageIcon::Stop);
            EXPECT_FALSE(f.controls().CmdWrite->isEnabled());
            EXPECT_FALSE(f.Picture1Surface.hasPicture());
            continue;
        }
        EXPECT_TRUE(h.messages.empty());
        EXPECT_EQ(f.controls().Frame2->title(), QString::fromLatin1(c.caption));
        EXPECT_EQ(f.controls().Frame1->title(), h.file(QString::fromLatin1(c.name)));
        EXPECT_EQ(f.Wid, static_cast<float>(c.w));
        EXPECT_EQ(f.Hgt, static_cast<float>(c.h));
        // The view shrinks to a small picture and stops at 300 on either side for a large one.
        EXPECT_EQ(f.controls().Picture1->size(), QSize(std::min(c.w, 300), std::min(c.h, 300)));
        EXPECT_EQ(f.controls().Picture1->pos(), QPoint(10, 16));
        EXPECT_EQ(f.controls().HScroll1->isVisibleTo(&f), c.hscroll);
        EXPECT_EQ(f.controls().VScroll1->isVisibleTo(&f), c.vscroll);
        if (c.hscroll) {
            EXPECT_EQ(f.controls().HScroll1->maximum(), c.hmax);
        }
        if (c.vscroll) {
            EXPECT_EQ(f.controls().VScroll1->maximum(), c.vmax);
        }
        EXPECT_EQ(f.Picture1Surface.image(), p.region(0, 0, std::min(c.w, 300), std::min(c.h, 300)));
        EXPECT_EQ(label(f.NowType), u8("カラー画像"));
        EXPECT_EQ(label(f.PrevType), u8("カラー画像"));
        EXPECT_TRUE(f.controls().CmdWrite->isEnabled());
        EXPECT_TRUE(f.controls().Menu_File_Save->isEnabled());
        EXPECT_TRUE(f.controls().Menu_Main_Title->menuAction()->isEnabled());
        EXPECT_TRUE(f.controls().Menu_Sub->menuAction()->isEnabled());
        EXPECT_TRUE(f.controls().CmdMain.at(18)->isEnabled());
        // The controls for operations open up with the load, but undo needs an operation first.
        EXPECT_FALSE(f.controls().CmdUNDO->isEnabled());
        EXPECT_FALSE(f.controls().Menu_File_Undo->isEnabled());
    }
}

// Alpha over white, as the converter loads it: opaque, transparent, half-transparent black.
TEST(Form1Load, APngLoadsFromTheDialogOrADropWithAlphaOverWhite) {
    QImage png(3, 1, QImage::Format_ARGB32);
    png.setPixel(0, 0, qRgba(10, 20, 30, 255));
    // Fully transparent, so its red must not show through and the white ground remains.
    png.setPixel(1, 0, qRgba(200, 0, 0, 0));
    png.setPixel(2, 0, qRgba(0, 0, 0, 128));
    Picture want(3, 1);
    want.set(0, 0, composeColour(10, 20, 30));
    want.set(1, 0, composeColour(255, 255, 255));
    want.set(2, 0, composeColour(127, 127, 127));  // round((0·128 + 255·127) / 255)
    // The two ways in must give the same pixels, so the same file goes through both.
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "chosen");
        Form1Harness h;
        const QString path = h.file(QStringLiteral("drawing.png"));
        ASSERT_TRUE(png.save(path, "PNG"));
        if (dropped)
            ASSERT_TRUE(drop(*h.form, {QUrl::fromLocalFile(path)}));
        else
            h.load(path);
        EXPECT_TRUE(h.messages.empty());
        EXPECT_EQ(h.form->Picture1Surface.image(), want);
        EXPECT_EQ(h.form->controls().Frame2->title(), QStringLiteral(" 3x 1"));
    }
}

TEST(Form1Load, ScrollingRepaintsFromTheStoredPictureAndALoadReturnsToTheCorner) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture big = pattern(1000, 800);
    h.loadPicture(big, QStringLiteral("big.bmp"));
    f.controls().HScroll1->setValue(123);
    f.controls().VScroll1->setValue(45);
    EXPECT_EQ(f.Picture1Surface.image(), big.region(123, 45, 300, 300));
    f.controls().HScroll1->setValue(700);
    // Moving one bar keeps the offset of the other: the row offset is still 45.
    EXPECT_EQ(f.Picture1Surface.image(), big.region(700, 45, 300, 300));

    // Loading while scrolled: both values back to 0, the new picture from its corner.
    const Picture next = pattern(400, 350);
    h.loadPicture(next, QStringLiteral("next.bmp"));
    // Both bars stood away from 0, so a view drawn with the old offsets would not begin at the new
    // picture's corner.
    EXPECT_EQ(f.controls().HScroll1->value(), 0);
    EXPECT_EQ(f.controls().VScroll1->value(), 0);
    EXPECT_EQ(f.controls().HScroll1->maximum(), 100);
    EXPECT_EQ(f.Picture1Surface.image(), next.region(0, 0, 300, 300));

    // A smaller picture shrinks the view at the same place.
    const Picture small = pattern(30, 20);
    // The bars were in use for the picture before, so this also covers hiding them again.
    h.loadPicture(small, QStringLiteral("small.bmp"));
    EXPECT_EQ(f.controls().Picture1->geometry(), QRect(10, 16, 30, 20));
    EXPECT_FALSE(f.controls().HScroll1->isVisibleTo(&f));
    EXPECT_EQ(f.Picture1Surface.image(), small);
}

TEST(Form1Load, UnreadableTruncatedAndHugeFilesChangeNothing) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture p = pattern(40, 30);
    h.loadPicture(p, QStringLiteral("good.bmp"));
    // The caption of Frame1 holds the path of the loaded file; it is kept to show that failed
    // loads do not replace it.
    const QString goodPath = f.controls().Frame1->title();

    StringSink bmp;
    writeBmp24(pattern(301, 200), bmp);
    QByteArray jpegBomb;
    {
        // SOI, then a baseline SOF0 announcing 20000 × 20000 with three components.
        const unsigned char bytes[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x4E, 0x20, 0x4E, 0x20, 0x03,
                                       0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
        jpegBomb = QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    struct Bad {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    // The first three have accepted endings and fail in decoding: no picture, no bytes at all, and
    // a bitmap with its second half missing. The last has a message of its own, since its size is
    // the reason.
    const Bad bad[] = {
        {"text.jpg", QByteArray("not a picture at all"), "画像を読み込めませんでした。"},
        {"empty.gif", QByteArray(), "画像を読み込めませんでした。"},
        {"cut.bmp", QByteArray(bmp.bytes.data(), static_cast<int>(bmp.bytes.size() / 2)),
         "画像を読み込めませんでした。"},
        {"bomb.jpg", jpegBomb, "画像が大きすぎます。"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // Messages add up over the rounds; clearing them lets each round expect exactly one.
        h.messages.clear();
        h.load(writeBytes(h.file(QString::fromLatin1(b.name)), b.bytes));
        ASSERT_EQ(h.messages.size(), 1u);
        EXPECT_EQ(h.messages[0].text, u8(b.message));
        EXPECT_EQ(h.messages[0].title, u8("警告"));
        EXPECT_EQ(h.messages[0].icon, MessageIcon::Stop);
        // The good picture stays on screen with its caption and path, which means that a load may
        // replace state only after the decoding has succeeded.
        EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 40x 30"));
        EXPECT_EQ(f.controls().Frame1->title(), goodPath);
        EXPECT_EQ(f.Picture1Surface.image(), p);
    }
}

}  // namespace
}  // namespace pixolune::testing
