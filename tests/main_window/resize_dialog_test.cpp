/*
 * Drives ResizeDialog through its own widgets and reads back the two boxes, the chosen size and
 * the dialog's result. Each dialog is built from a picture's width and height and a limit for both
 * sides, here 300. Tests that only set values never show the dialog; those that type, press Enter
 * or cancel open it first and wait until its window is exposed, so that focus and key presses work
 * as they do for a user.
 */
#include "main_window/resize_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

namespace pixolune {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// Width first. These are the boxes' numbers, not their text, so the test of an empty box reads
// text() itself.
std::pair<int, int> shown(const ResizeDialog& d) { return {d.WidthBox->value(), d.HeightBox->value()}; }

TEST(ResizeDialog, TextsAndTheProposalThatFitsTheWholePicture) {
    struct Case {
        int w, h, fw, fh;
    };
    // The longer side comes down to 300 and the other follows: 600 x 2000 gives 600 × 300 / 2000 =
    // 90 by 300. A picture that already fits, 120 x 80, is proposed unchanged, not enlarged.
    for (const Case c : {Case{4000, 3000, 300, 225}, Case{120, 80, 120, 80}, Case{600, 2000, 90, 300},
                         Case{2000, 100, 300, 15}}) {
        ResizeDialog d(c.w, c.h, 300);
        EXPECT_EQ(d.windowTitle(), u8("サイズ変更"));
        EXPECT_EQ(d.SizeLabel->text(), u8("元の大きさ: %1 x %2").arg(c.w).arg(c.h));
        EXPECT_EQ(shown(d), std::pair(c.fw, c.fh)) << c.w << " x " << c.h;
        EXPECT_EQ(d.chosenSize(), (image_ops::PixelSize{c.fw, c.fh}));
    }
    ResizeDialog d(10, 10, 300);
    EXPECT_EQ(d.KeepAspect->text(), u8("縦横比を保つ"));
    EXPECT_TRUE(d.KeepAspect->isChecked());
    EXPECT_EQ(d.OkButton->text(), u8("OK"));
    EXPECT_EQ(d.CancelButton->text(), u8("キャンセル"));
    QStringList labels;
    for (const QLabel* l : d.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(u8("横幅")) && labels.contains(u8("縦")))
        << labels.join(u8("|")).toStdString();
    EXPECT_TRUE(d.OkButton->isDefault());
    EXPECT_FALSE(d.windowIcon().isNull());
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.WidthBox->minimum(), 1);
    // The upper bound is the limit, not the picture's 10 pixels, so a small picture can be
    // enlarged.
    EXPECT_EQ(d.WidthBox->maximum(), 300);
    EXPECT_EQ(d.HeightBox->minimum(), 1);
    EXPECT_EQ(d.HeightBox->maximum(), 300);
}

TEST(ResizeDialog, KeepingProportionsLinksBothWaysWithinTheBounds) {
    ResizeDialog d(4000, 3000, 300);
    d.WidthBox->setValue(150);
    EXPECT_EQ(shown(d), std::pair(150, 112));  // 112.5: the even one
    d.HeightBox->setValue(30);
    EXPECT_EQ(shown(d), std::pair(40, 30));
    d.WidthBox->setValue(1);
    EXPECT_EQ(shown(d), std::pair(1, 1));  // 0.75 rounds to 1, and never below
    d.WidthBox->setValue(0);               // out of bounds: the box keeps 1
    d.HeightBox->setValue(1000);           // the box holds 300, whose width would pass the limit
    // A height of 300 would need a width of 300 × 4000 / 3000 = 400, so the width stops at 300 and
    // the height comes back to 225.
    EXPECT_EQ(shown(d), std::pair(300, 225));

    d.KeepAspect->setChecked(false);
    d.WidthBox->setValue(7);
    d.HeightBox->setValue(200);
    EXPECT_EQ(shown(d), std::pair(7, 200));
    d.KeepAspect->setChecked(true);  // ticked again: the height follows the width
    // 7 × 3000 / 4000 = 5.25, shown as 5.
    EXPECT_EQ(shown(d), std::pair(7, 5));
}

// Near the limit the typed side gives way, never the ratio: 1000 × 800, the height typed as 300.
TEST(ResizeDialog, ASidePastTheLimitLowersTheTypedOneUntilBothFit) {
    ResizeDialog d(1000, 800, 300);
    d.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.HeightBox->setFocus();
    d.HeightBox->selectAll();
    // The keys arrive one by one, so the box reads 3 and then 30 on the way. Were the linking to
    // rewrite either, the next digit would land in a different number.
    QTest::keyClicks(d.HeightBox, "300");
    // A height of 300 asks for a width of 375; the width is held at 300, which brings the height
    // down to 240.
    EXPECT_EQ(shown(d), std::pair(300, 240));
    d.HeightBox->setValue(120);
    EXPECT_EQ(shown(d), std::pair(150, 120));
    d.WidthBox->setValue(300);
    EXPECT_EQ(shown(d), std::pair(300, 240));
}

// OK is there only for a whole number from 1 to 300 in each box; Enter waits too.
TEST(ResizeDialog, AnEmptyOrZeroBoxDisablesOkAndEnter) {
    ResizeDialog d(1000, 800, 300);
    d.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    ASSERT_TRUE(d.OkButton->isEnabled());
    struct Case {
        const char* typed;
        bool ok;
    };
    for (const Case c : {Case{"", false}, Case{"0", false}, Case{"150", true}}) {
        SCOPED_TRACE(c.typed);
        d.WidthBox->setFocus();
        d.WidthBox->selectAll();
        // Deletes the selected text, so the first case, which types nothing, leaves the box empty.
        QTest::keyClick(d.WidthBox, Qt::Key_Delete);
        QTest::keyClicks(d.WidthBox, c.typed);
        EXPECT_EQ(d.WidthBox->text(), QString::fromLatin1(c.typed));
        EXPECT_EQ(d.OkButton->isEnabled(), c.ok);
        // The valid text ends the loop before Enter is pressed, because Enter would close the
        // dialog; that is tested after the loop.
        if (c.ok) break;
        QTest::keyClick(d.WidthBox, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.WidthBox->text(), QString::fromLatin1(c.typed));  // nothing put in its place
        EXPECT_FALSE(d.OkButton->isEnabled());
    }
    QTest::keyClick(d.WidthBox, Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.chosenSize(), (image_ops::PixelSize{150, 120}));
}

TEST(ResizeDialog, OpensOverItsWindowWithTheWidthSelectedAndEnterAccepts) {
    QMainWindow main;
    main.setGeometry(200, 150, 436, 360);
    main.show();
    ResizeDialog d(1000, 800, 300, &main);
    d.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.focusWidget(), d.WidthBox);
    // A Qt spin box keeps lineEdit() protected, so its editor is found as a child widget.
    EXPECT_EQ(d.WidthBox->findChild<QLineEdit*>()->selectedText(), QStringLiteral("300"));
    // The two pixels leave room for rounding when the frames differ by an odd size.
    EXPECT_LE((d.frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
    QTest::keyClick(d.WidthBox, Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.chosenSize(), (image_ops::PixelSize{300, 240}));

    // Typing a width replaces the selected text; the height follows.
    ResizeDialog typed(1000, 800, 300, &main);
    typed.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&typed));
    // No selectAll() here: the digits replace the 300 only because opening the dialog selected it.
    QTest::keyClicks(typed.WidthBox, "150");
    // Key_Enter is the keypad's key, Key_Return above the main one; both must accept.
    QTest::keyClick(typed.WidthBox, Qt::Key_Enter);
    EXPECT_EQ(typed.result(), QDialog::Accepted);
    EXPECT_EQ(shown(typed), std::pair(150, 120));
}

TEST(ResizeDialog, CancelAndEscapeReject) {
    for (const bool escape : {false, true}) {
        ResizeDialog d(1000, 800, 300);
        d.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        if (escape)
            QTest::keyClick(d.WidthBox, Qt::Key_Escape);
        else
            d.CancelButton->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        // A QDialog's result is Rejected before anything is pressed, so this is what shows that
        // the dialog really closed.
        EXPECT_FALSE(d.isVisible());
    }
}

}  // namespace
}  // namespace pixolune
