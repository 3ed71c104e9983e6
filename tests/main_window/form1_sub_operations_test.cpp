// The sub-processing menu as a user reaches it: strength from the list, labels, sizes and undo.
#include <gtest/gtest.h>

#include "form1_harness.h"

namespace pixolune::testing {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// The strength must be read once, when the command starts. The point checked first is the bottom
// right one of the 4 x 3 picture, computed after the list has already moved to 50 %.
TEST(Form1SubOperations, TheStrengthIsTheOneSelectedWhenTheCommandIsChosen) {
    Form1Harness h;
    Form1& f = *h.form;
    h.loadPicture(Picture(4, 3, composeColour(100, 100, 100)));
    f.controls().List1->setCurrentIndex(0);  // 10 %
    // Changing the list while the run yields does not reach the running command.
    auto c =
        QObject::connect(&f, &QWidget::windowTitleChanged, [&] { f.controls().List1->setCurrentIndex(4); });
    f.controls().Menu_Filter.at(1)->trigger();  // red
    QObject::disconnect(c);
    // At 10 %, green and blue drop from 100 to 90 and red rises by a tenth of its distance to 255:
    // 100 + 15.5, rounded to 116. At 50 % green and blue would be 50.
    EXPECT_EQ(f.Picture1Surface.point(3, 2), composeColour(116, 90, 90));
    EXPECT_EQ(label(f.NowType), u8("カラー画像"));
    // The next command takes the 50 % now selected: lowering 116 gives 58.
    f.controls().Menu_Brightness.at(1)->trigger();
    EXPECT_EQ(f.Picture1Surface.point(0, 0), composeColour(58, 45, 45));
}

TEST(Form1SubOperations, FiltersShadingAndBrightnessLeaveTheColourKind) {
    // The plus signs turn the lambdas into plain function pointers, giving the three entries the
    // one type that the list needs.
    for (auto run : {+[](Form1& f) { f.controls().Menu_Filter.at(6)->trigger(); },
                     +[](Form1& f) { f.controls().Menu_Shade.at(2)->trigger(); },
                     +[](Form1& f) { f.controls().Menu_Brightness.at(0)->trigger(); }}) {
        Form1Harness h;
        h.loadPicture(pattern(5, 5));
        // Starting from the two-level label makes the return to the colour label visible.
        h.form->controls().CmdMain.at(2)->click();
        run(*h.form);
        EXPECT_EQ(label(h.form->NowType), u8("カラー画像"));
        EXPECT_EQ(label(h.form->PrevType), u8("白黒画像"));
        EXPECT_TRUE(h.form->controls().CmdUNDO->isEnabled());
    }
}

TEST(Form1SubOperations, MirrorAndRotationKeepTheKindAndTurnTheSize) {
    struct Case {
        int w, h;
        bool rotate;
        int index;
        QSize size;
        // Compared for rotations only; for mirrors it just names the case in a failure message.
        const char* caption;
    };
    const Case cases[] = {
        {30, 20, true, 0, {20, 30}, " 20x 30"},  {30, 20, true, 1, {20, 30}, " 20x 30"},
        {25, 25, true, 0, {25, 25}, " 25x 25"},  {30, 20, false, 0, {30, 20}, " 30x 20"},
        {30, 20, false, 1, {30, 20}, " 30x 20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Form1Harness h;
        Form1& f = *h.form;
        const Picture p = pattern(c.w, c.h);
        h.loadPicture(p);
        f.controls().CmdMain.at(16)->click();
        f.controls()
            .CmdUNDO->click();  // undo enabled, labels exchanged: now "カラー画像", before "１６階調画像"
        f.controls().Frame2->setTitle(QString());  // a rotation rewrites the caption even when the size stays
        (c.rotate ? f.controls().Menu_Round : f.controls().Menu_Mirror).at(c.index)->trigger();
        EXPECT_EQ(f.controls().Picture1->size(), c.size);
        // The title was blanked above, so text here proves a rewrite. It is expected even for the
        // 25 x 25 picture, whereas a mirror must leave the title alone.
        EXPECT_EQ(f.controls().Frame2->title(), c.rotate ? QString::fromLatin1(c.caption) : QString());
        EXPECT_EQ(label(f.NowType), u8("カラー画像"));
        // PrevType held the 16-level label after the undo; the command replaces it with the
        // current kind, as any operation does.
        EXPECT_EQ(label(f.PrevType), u8("カラー画像"));
        EXPECT_TRUE(f.controls().CmdUNDO->isEnabled());
        f.controls().CmdUNDO->click();
        EXPECT_EQ(f.Picture1Surface.image(), p);
        EXPECT_EQ(label(f.NowType), u8("カラー画像"));
    }
}

// Sides of 17 and 9 are unequal and odd, so a swapped axis or an offset of one pixel would show
// after four turns.
TEST(Form1SubOperations, FourTurnsGiveThePictureBack) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture p = pattern(17, 9);
    h.loadPicture(p);
    for (int i = 0; i < 4; ++i) f.controls().Menu_Round.at(0)->trigger();
    EXPECT_EQ(f.Picture1Surface.image(), p);
    EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 17x 9"));
    f.controls().Menu_Round.at(1)->trigger();
    // Index 1 turns the other way: the result is 9 wide and 17 high, and the top left pixel lands
    // at the bottom left, in row 16.
    EXPECT_EQ(f.Picture1Surface.point(0, 16), static_cast<std::int32_t>(p.at(0, 0)));
}

}  // namespace
}  // namespace pixolune::testing
