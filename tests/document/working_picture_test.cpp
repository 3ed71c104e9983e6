// The working picture's rules, once for every front end: kinds, the one undo level and the steps, with
// the undo level in memory, nowhere, or in a store that fails.
#include "document/working_picture.h"

#include <gtest/gtest.h>

#include "image_ops/resize.h"
#include "image_ops/strength.h"

namespace pixolune::document {
namespace {

using image_ops::CropRect;
using image_ops::findOperation;
using image_ops::NoArgument;
using image_ops::SizeArgument;
using image_ops::StrengthArgument;

// Every pixel different, so a shifted or cut picture shows.
Picture numbered(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.set(x, y, static_cast<Colour>(y * w + x + 1) * 0x010305u & 0xFFFFFFu);
    return p;
}

Step step(const char* name, image_ops::Argument argument = NoArgument{}) {
    return {findOperation(name), argument};
}

// The pixels of a step run on their own, as the oracle.
Picture after(const Picture& p, const Step& s) {
    PictureSurface view(0, 0);
    view.drawnImage() = p;
    image_ops::runPixelLoop(view, *s.op, s.argument);
    return view.image();
}

// A store whose snapshot step fails, as a folder that cannot be written.
class FailingUndo final : public UndoStore {
  public:
    Result<Picture> keep(const Picture&) override { return Error{ErrorCode::WriteFailed, "full"}; }
    Result<Picture> exchange(Picture&) override { return Error{ErrorCode::ReadFailed, "gone"}; }
};

TEST(WorkingPicture, UndoExchangesPicturesAndKindsUntilTheNextStep) {
    MemoryUndo undo;
    WorkingPicture w(undo);
    const Picture loaded = numbered(7, 5);
    w.load(loaded);
    EXPECT_FALSE(w.undoAvailable());
    EXPECT_FALSE(w.undo());

    const Step red = step("red", StrengthArgument{image_ops::DensityTable[2]});
    ASSERT_TRUE(w.apply(red));
    ASSERT_TRUE(w.apply(step("4")));
    const Picture four = after(after(loaded, red), step("4"));
    EXPECT_EQ(w.view.image(), four);
    EXPECT_EQ(w.nowType(), ImageKind::FourLevel);
    EXPECT_EQ(w.prevType(), ImageKind::Colour);

    // Back to the picture before the last step only, and forth again.
    ASSERT_TRUE(w.undo());
    EXPECT_EQ(w.view.image(), after(loaded, red));
    EXPECT_EQ(w.nowType(), ImageKind::Colour);
    EXPECT_EQ(w.prevType(), ImageKind::FourLevel);
    ASSERT_TRUE(w.undo());
    EXPECT_EQ(w.view.image(), four);
    EXPECT_EQ(w.nowType(), ImageKind::FourLevel);

    // Mirror and rotation keep the kind, so both kinds end up equal; a turn's undo brings its size back.
    ASSERT_TRUE(w.apply(step("rotate-cw")));
    EXPECT_EQ(w.view.width(), 5);
    EXPECT_EQ(w.prevType(), ImageKind::FourLevel);
    ASSERT_TRUE(w.undo());
    EXPECT_EQ(w.view.image(), four);

    // A new load forgets it all.
    w.load(loaded);
    EXPECT_FALSE(w.undoAvailable());
    EXPECT_EQ(w.prevType(), ImageKind::Colour);
}

TEST(WorkingPicture, CropKeepsARegionInsideAndForgetsThePictureBefore) {
    MemoryUndo undo;
    WorkingPicture w(undo);
    const Picture loaded = numbered(7, 5);
    w.load(loaded);
    ASSERT_TRUE(w.apply(step("8")));
    const Picture eight = w.view.image();

    // Outside, partly outside or empty: refused, nothing changes.
    for (const CropRect bad : {CropRect{5, 0, 3, 2}, CropRect{0, 4, 1, 2}, CropRect{0, 0, 0, 3}}) {
        const Status s = w.apply(step("crop", bad));
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().code, ErrorCode::InvalidArgument);
        EXPECT_EQ(s.error().detail, "does not lie inside the 7 x 5 picture");
        EXPECT_EQ(w.view.image(), eight);
        EXPECT_TRUE(w.undoAvailable());
        EXPECT_EQ(w.prevType(), ImageKind::Colour);
    }

    ASSERT_TRUE(w.apply(step("crop", CropRect{2, 1, 4, 3})));
    EXPECT_EQ(w.view.image(), eight.region(2, 1, 4, 3, 0));
    EXPECT_EQ(w.nowType(), ImageKind::EightLevel);
    EXPECT_EQ(w.prevType(), ImageKind::EightLevel);
    EXPECT_FALSE(w.undoAvailable());
    EXPECT_FALSE(w.undo());
}

TEST(WorkingPicture, AViewLimitShowsAPartAndAResizeReadsTheWhole) {
    MemoryUndo undo;
    const Picture loaded = numbered(7, 5);
    {
        WorkingPicture w(undo, 4);
        EXPECT_EQ(w.view.width(), 4);  // empty before a load
        EXPECT_FALSE(w.hasPicture());
        w.load(loaded);
        EXPECT_TRUE(w.showsPartOfWhole());
        EXPECT_EQ(w.whole(), loaded);
        EXPECT_EQ(w.view.image(), loaded.region(0, 0, 4, 4, 0));
        // Right after the load the size is chosen for the whole picture, and the resize reads it.
        ASSERT_TRUE(w.apply(step("resize", SizeArgument{{3, 2}})));
        EXPECT_EQ(w.view.image(), image_ops::resizePicture(loaded, 3, 2));
        EXPECT_FALSE(w.showsPartOfWhole());
        // The snapshot step made the part in view the stored picture; the whole one is gone.
        EXPECT_EQ(w.view.storedPicture(), loaded.region(0, 0, 4, 4, 0));
    }
    {
        // Any other step works on the part in view, which is what undo gives back.
        WorkingPicture w(undo, 4);
        w.load(loaded);
        ASSERT_TRUE(w.apply(step("negative")));
        EXPECT_EQ(w.view.image(), after(loaded.region(0, 0, 4, 4, 0), step("negative")));
        EXPECT_EQ(w.whole(), w.view.image());
        ASSERT_TRUE(w.undo());
        EXPECT_EQ(w.view.image(), loaded.region(0, 0, 4, 4, 0));
        EXPECT_EQ(w.view.storedPicture(), w.view.image());
    }
}

TEST(WorkingPicture, AFailingOrStoppedStepChangesNothing) {
    FailingUndo failing;
    const Picture loaded = numbered(7, 5);
    for (int limit : {0, 300}) {
        SCOPED_TRACE(limit);
        WorkingPicture w(failing, limit);
        w.load(loaded);
        bool started = false;
        const Status s = w.apply(step("2"), {[&] { started = true; }, {}});
        EXPECT_EQ(s.error().code, ErrorCode::WriteFailed);
        EXPECT_FALSE(started);  // the hourglass is never shown for a step that does not run
        // With a view limit the crop's snapshot step comes last, and its failure leaves the view too.
        const Status c = w.apply(step("crop", CropRect{1, 1, 2, 2}));
        EXPECT_EQ(c.ok(), limit == 0);
        if (limit > 0) {
            EXPECT_EQ(w.view.image(), loaded);
        }
        EXPECT_EQ(w.nowType(), ImageKind::Colour);
        EXPECT_FALSE(w.undoAvailable());
    }

    MemoryUndo undo;
    WorkingPicture w(undo);
    w.load(loaded);
    const Status s = w.apply(step("16"), {{}, [](int rowsDone) { return rowsDone < 2; }});
    EXPECT_EQ(s.error().code, ErrorCode::Cancelled);
    EXPECT_EQ(w.nowType(), ImageKind::Colour);  // stopped before the kinds
    EXPECT_FALSE(w.undoAvailable());
}

TEST(WorkingPicture, WithoutAnUndoLevelNothingIsOffered) {
    WorkingPicture w;  // the converter's
    w.load(numbered(3, 3));
    ASSERT_TRUE(w.apply(step("mirror-v")));
    EXPECT_FALSE(w.undoAvailable());
    EXPECT_FALSE(w.undo());
    // An argument of another kind than the row's is refused.
    EXPECT_EQ(w.apply(step("red")).error().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(w.apply(step("resize", SizeArgument{{0, 3}})).error().code, ErrorCode::InvalidArgument);
}

}  // namespace
}  // namespace pixolune::document
