// The working picture: the picture the user works on with its kind, the one undo level, and the steps
// that change them (an operation of the table, the resize, the crop), each with its kind and undo rule
// from its row. The window, the converter and the page all drive this one model; they only ask for the
// arguments, show the progress and turn an error into a message of their own.
#pragma once

#include <functional>

#include "document/undo_store.h"
#include "image_ops/arguments.h"
#include "image_ops/operations.h"
#include "image_ops/pixel_frame.h"
#include "picture/image_kind.h"
#include "picture/picture_surface.h"
#include "picture/result.h"

namespace pixolune::document {

// One step: a row of the operation table and its argument, of the row's argument kind.
struct Step {
    const image_ops::Operation* op = nullptr;
    image_ops::Argument argument;
};

// What a front end sees of a running step.
struct StepHooks {
    std::function<void()> started;  // after the snapshot step, before the first row
    image_ops::RowHook row;         // after every row; false stops the step
};

class WorkingPicture {
  public:
    // With a `viewLimit`, the view shows at most viewLimit × viewLimit of a larger picture, which it keeps
    // whole as its stored picture (the window's picture box); the snapshot step makes the stored picture
    // what the view shows. Without one (0), the view is the picture and holds it only as its drawn image,
    // so a large picture is never held twice. Before a load the view is empty, viewLimit × viewLimit.
    // `undo` must outlive the model.
    explicit WorkingPicture(UndoStore& undo = noUndo(), int viewLimit = 0);

    // The pixels: every step reads and writes them. Front ends paint it, and the window repaints it at its
    // scroll offsets; only the calls below change the picture's size, kinds and undo.
    PictureSurface view{0, 0};
    // Where mirror, rotation and the resize write before the view takes their result.
    PictureSurface scratch{0, 0};

    bool hasPicture() const { return loaded_; }
    const ImageKind& nowType() const { return nowType_; }
    const ImageKind& prevType() const { return prevType_; }
    bool undoAvailable() const { return undoAvailable_; }
    // The view shows a part of a larger loaded picture, untouched since the load.
    bool showsPartOfWhole() const { return showsPart_; }
    // The whole picture the user has: the loaded one while the view shows a part of it, else the view's.
    const Picture& whole() const { return showsPart_ ? view.storedPicture() : view.image(); }

    // A loaded picture: both kinds the loaded kind (colour), undo off.
    void load(Picture picture);

    // Whether `step` can run on the picture as it is: its argument of the row's kind, a region that lies
    // wholly inside the picture. InvalidArgument with the reason ("does not lie inside the 7 x 5
    // picture") otherwise.
    Status check(const Step& step) const;

    // Runs `step` by its row's rules: the snapshot step for one whose undo keeps the picture before it (a
    // failure there changes nothing), the pixels through the frame, then the kinds and undo. Cancelled,
    // with the rows done left as they are and the kinds and undo unchanged, when the row hook stopped it.
    Status apply(const Step& step, const StepHooks& hooks = {});

    // The pixels of a step alone, without snapshot, kinds or undo (the converter's stages run them on a
    // thread of their own and record the kinds beforehand). The step must have passed check().
    image_ops::LoopOutcome runPixels(const Step& step, const image_ops::RowHook& hook = {});
    // The kinds after `step`: `PrevType` takes `NowType`, then `NowType` the row's kind if it has one.
    void recordKinds(const Step& step);

    // Exchanges the picture on screen with the kept one, and the two kinds; a picture of another size
    // brings its own size back, and the whole loaded picture that a resize read is shown as after its
    // load. Nothing changes when undo is off or the store fails.
    Status undo();

    // A front end that rebuilds its state (the page after a cancelled command) sets the kinds and the
    // picture before the last step, which turns undo on.
    void restoreKinds(ImageKind now, ImageKind prev);
    Status restoreUndo(const Picture& before);

  private:
    // The snapshot step's picture becomes the view's stored picture and all it shows (with a view limit).
    void showKept(Picture kept);

    UndoStore& undo_;
    int viewLimit_;
    bool loaded_ = false;
    ImageKind nowType_ = kLoadedKind;
    ImageKind prevType_ = kLoadedKind;
    bool undoAvailable_ = false;
    bool showsPart_ = false;
};

}  // namespace pixolune::document
