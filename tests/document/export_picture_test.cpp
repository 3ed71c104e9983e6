// Which picture an export from the save dialog walks: the view, or for shape art the whole picture the
// user has, resized to the art's columns.
#include "document/export_picture.h"

#include <gtest/gtest.h>

#include "export/shape_art.h"
#include "image_ops/cell_matcher.h"

namespace pixolune::document {
namespace {

// Every pixel different, so a cut or shifted picture shows.
Picture numbered(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.set(x, y, static_cast<Colour>(y * w + x + 1) * 0x030507u & 0xFFFFFFu);
    return p;
}

exporting::SaveOptions chosen(int stringStyle, int columns = 8) {
    exporting::SaveOptions o;
    o.SaveStyle = 1;
    o.StringStyle = stringStyle;
    o.Columns = columns;
    o.UpdateOptions(ImageKind::Colour);
    return o;
}

Picture shaped(const Picture& p, int columns) {
    Result<Picture> r = exporting::shapeArtPicture(p, columns);
    EXPECT_TRUE(r);
    return r ? *r : Picture();
}

TEST(ExportPicture, StandardArtWalksTheViewItself) {
    MemoryUndo undo;
    WorkingPicture w(undo, 4);
    w.load(numbered(10, 6));
    const Result<ExportPicture> p = ExportPicture::of(w, chosen(0));
    ASSERT_TRUE(p);
    EXPECT_EQ(&p->picture(), &w.view.image());  // not a copy
}

// Right after a load the whole loaded picture, after a step the picture as the step left it: what the
// resize reads. Undo gives back what the step read, the part of the loaded picture the view showed.
TEST(ExportPicture, ShapeArtResizesTheWholePictureTheUserHas) {
    MemoryUndo undo;
    WorkingPicture w(undo, 4);
    const Picture loaded = numbered(10, 6);
    w.load(loaded);
    ASSERT_TRUE(w.showsPartOfWhole());

    Result<ExportPicture> p = ExportPicture::of(w, chosen(2, 9));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->picture().width(), 9 * image_ops::kCellWidth);
    EXPECT_EQ(p->picture(), shaped(loaded, 9));

    ASSERT_TRUE(w.apply({image_ops::findOperation("negative"), image_ops::NoArgument{}}));
    const Picture negative = w.view.image();
    ASSERT_EQ(negative.width(), 4);
    p = ExportPicture::of(w, chosen(2, 9));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->picture(), shaped(negative, 9));

    ASSERT_TRUE(w.undo());
    p = ExportPicture::of(w, chosen(2, 9));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->picture(), shaped(loaded.region(0, 0, 4, 4), 9));
}

TEST(ExportPicture, ColumnsOutsideTheBoundsAreHeldToThem) {
    WorkingPicture w;
    w.load(numbered(600, 40));
    for (auto [given, used] : {std::pair{0, 8}, {1000, 300}}) {
        const Result<ExportPicture> p = ExportPicture::of(w, chosen(2, given));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->picture().width(), used * image_ops::kCellWidth) << given;
    }
}

}  // namespace
}  // namespace pixolune::document
