// The selection box and the crop, driven through the three mouse handlers of the view.
#include <gtest/gtest.h>

#include "form1_harness.h"

namespace pixolune::testing {
namespace {

struct Drag {
    float x0, y0, x1, y1;
};

// The stop at the halfway point makes the box go through an intermediate size that the second move
// has to replace. The release repeats the last position, as a real mouse does.
void drag(Form1& f, Drag d) {
    f.Picture1_MouseDown(d.x0, d.y0);
    f.Picture1_MouseMove((d.x0 + d.x1) / 2, (d.y0 + d.y1) / 2);
    f.Picture1_MouseMove(d.x1, d.y1);
    f.Picture1_MouseUp(d.x1, d.y1);
}

TEST(Form1Selection, DragsGiveTheBoxTheStateTableSays) {
    struct Case {
        const char* what;
        Drag d;
        float left, top, width, height;
        bool visible;
        short selected;
    };
    // The box is the same for both directions: 60 - 10 = 50 wide and 90 - 20 = 70 high. Leaving
    // the 200 x 150 picture clamps the corner to (0, 150), which gives 150 by 50 from the press at
    // (150, 100). In the flags -1 means set and 0 clear; a drag that ends on its press column
    // shows a box but selects nothing.
    const Case cases[] = {
        {"forward", {10, 20, 60, 90}, 10, 20, 50, 70, true, -1},
        {"backward", {60, 90, 10, 20}, 10, 20, 50, 70, true, -1},
        {"out of the view", {150, 100, -40, 400}, 0, 100, 150, 50, true, -1},
        {"ends on the press column", {30, 20, 30, 90}, 30, 20, 0, 70, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Form1Harness h;
        Form1& f = *h.form;
        h.loadPicture(pattern(200, 150));
        drag(f, c.d);
        EXPECT_EQ(f.box.Left, c.left);
        EXPECT_EQ(f.box.Top, c.top);
        EXPECT_EQ(f.box.Width, c.width);
        EXPECT_EQ(f.box.Height, c.height);
        EXPECT_EQ(f.box.Visible, c.visible);
        EXPECT_EQ(f.selectedFlag(), c.selected);
        EXPECT_EQ(f.draggingFlag(), 0);
    }
}

TEST(Form1Selection, ClicksHideTheBoxAndCancelASelection) {
    Form1Harness h;
    Form1& f = *h.form;
    h.loadPicture(pattern(200, 150));
    f.Picture1_MouseDown(40, 40);
    f.Picture1_MouseUp(40, 40);
    EXPECT_FALSE(f.box.Visible);
    EXPECT_EQ(f.selectedFlag(), 0);

    drag(f, {10, 20, 60, 90});
    ASSERT_EQ(f.selectedFlag(), -1);
    f.Picture1_MouseDown(150, 120);  // outside the selection: a new drag, the old box still shown
    EXPECT_EQ(f.draggingFlag(), -1);
    EXPECT_TRUE(f.box.Visible);
    f.Picture1_MouseUp(150, 120);
    EXPECT_FALSE(f.box.Visible);
    EXPECT_EQ(f.selectedFlag(), 0);
    EXPECT_EQ(f.controls().Picture1->size(), QSize(200, 150));  // nothing was cropped

    // A drag ending on the press column leaves a line; the next press starts a new drag.
    drag(f, {30, 20, 30, 90});
    // The press lies on the visible line, yet it must not crop, because that drag left the
    // selected flag at 0.
    f.Picture1_MouseDown(30, 50);
    EXPECT_EQ(f.draggingFlag(), -1);
    EXPECT_EQ(f.controls().Picture1->size(), QSize(200, 150));
}

TEST(Form1Crop, APressInsideCropsToTheBox) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture p = pattern(200, 150);
    h.loadPicture(p);
    drag(f, {10, 20, 60, 90});
    // The crop happens on the press, not on the release. The box ends at 10 + 50 = 60 and 20 + 70
    // = 90, so this point just counts as inside, while the copied pixels are columns 10 to 59 and
    // rows 20 to 89.
    f.Picture1_MouseDown(60, 90);  // the inclusive corner
    EXPECT_EQ(f.controls().Picture1->size(), QSize(50, 70));
    EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 50x 70"));
    EXPECT_EQ(f.Wid, 50.0f);
    EXPECT_EQ(f.Hgt, 70.0f);
    EXPECT_EQ(f.Picture1Surface.image(), p.region(10, 20, 50, 70));
    EXPECT_EQ(f.Picture1Surface.storedPicture(), p.region(10, 20, 50, 70));
    EXPECT_FALSE(f.box.Visible);
    EXPECT_EQ(f.box.Width, 0.0f);
    EXPECT_EQ(f.box.Height, 0.0f);
    EXPECT_EQ(f.box.Left, 10.0f);
    EXPECT_FALSE(f.controls().CmdUNDO->isEnabled());  // a crop right after a load leaves undo disabled
    // This release belongs to the press that cropped, and it must not leave a new selection
    // behind.
    f.Picture1_MouseUp(60, 90);
    EXPECT_EQ(f.selectedFlag(), 0);
}

TEST(Form1Crop, AScrolledLargePictureCropsToWhatWasUnderTheBox) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture big = pattern(1000, 800);
    h.loadPicture(big);
    f.controls().HScroll1->setValue(300);
    f.controls().VScroll1->setValue(200);
    // Mouse positions are relative to the view, so the crop has to add the scroll offsets: 300 + 5
    // = 305 and 200 + 6 = 206, with a size of 100 by 50. The result fits the view, so both bars
    // must hide and return to 0; an old offset would show the wrong part of the new picture.
    drag(f, {5, 6, 105, 56});
    f.Picture1_MouseDown(50, 30);
    EXPECT_FALSE(f.controls().HScroll1->isVisibleTo(&f));
    EXPECT_FALSE(f.controls().VScroll1->isVisibleTo(&f));
    EXPECT_EQ(f.controls().HScroll1->value(), 0);
    EXPECT_EQ(f.controls().VScroll1->value(), 0);
    EXPECT_EQ(f.controls().Picture1->size(), QSize(100, 50));
    EXPECT_EQ(f.Picture1Surface.image(), big.region(305, 206, 100, 50));
}

TEST(Form1Crop, AfterAnOperationTheCropKeepsTheShownPixelsAndUndoIsDisabled) {
    Form1Harness h;
    Form1& f = *h.form;
    h.loadPicture(pattern(80, 60));
    f.controls().CmdMain.at(18)->click();
    // Taken after the click, so the crop is compared with what the view shows and not with the
    // picture that was loaded. The box is 40 - 4 = 36 by 30 - 4 = 26.
    const Picture shown = f.Picture1Surface.image();
    drag(f, {4, 4, 40, 30});
    f.Picture1_MouseDown(10, 10);
    EXPECT_EQ(f.Picture1Surface.image(), shown.region(4, 4, 36, 26));
    EXPECT_FALSE(f.controls().CmdUNDO->isEnabled());
    EXPECT_FALSE(f.controls().Menu_File_Undo->isEnabled());
    EXPECT_EQ(label(f.PrevType), label(f.NowType));
}

TEST(Form1Crop, EmptyBoxesAndAnEmptyViewNeverCrop) {
    {
        Form1Harness h;
        Form1& f = *h.form;
        drag(f, {10, 10, 50, 50});  // before any picture: the box may be drawn
        EXPECT_TRUE(f.box.Visible);
        // The press lies inside a drawn box, but without a picture there is nothing to cut: the
        // view keeps its size and no message appears.
        f.Picture1_MouseDown(20, 20);
        EXPECT_EQ(f.controls().Picture1->size(), QSize(300, 300));
        EXPECT_TRUE(h.messages.empty());
    }
    {
        Form1Harness h;
        Form1& f = *h.form;
        h.loadPicture(pattern(100, 100));
        // From the left edge out of the view on that side: a selected box of width 0.
        drag(f, {0, 10, -20, 40});
        // The end at -20 is clamped to 0, so the width is 0, yet the box counts as selected,
        // unlike one that ends on its press column. A set flag therefore does not guarantee a box
        // with any area.
        ASSERT_EQ(f.selectedFlag(), -1);
        ASSERT_EQ(f.box.Width, 0.0f);
        // The press must start a new drag here, as a crop would produce a picture without columns.
        f.Picture1_MouseDown(0, 10);
        EXPECT_EQ(f.controls().Picture1->size(), QSize(100, 100));
        EXPECT_EQ(f.draggingFlag(), -1);
    }
}

}  // namespace
}  // namespace pixolune::testing
