#include "document/working_picture.h"

#include <algorithm>
#include <string>
#include <utility>

#include "image_ops/crop.h"
#include "image_ops/resize.h"

namespace pixolune::document {

using image_ops::ArgumentKind;
using image_ops::LoopOutcome;

WorkingPicture::WorkingPicture(UndoStore& undo, int viewLimit) : undo_(undo), viewLimit_(viewLimit) {
    // An empty view of the largest size, as the window's picture box is before a load.
    if (viewLimit_ > 0) view.resize(viewLimit_, viewLimit_);
}

void WorkingPicture::load(Picture picture) {
    const int w = picture.width();
    const int h = picture.height();
    if (viewLimit_ > 0) {
        // Sized before it takes the picture, so no drawn image of the whole picture is ever made.
        view.setAutoSize(false);
        view.resize(std::min(w, viewLimit_), std::min(h, viewLimit_));
        view.assignPicture(std::move(picture));
        showsPart_ = w > viewLimit_ || h > viewLimit_;
    } else {
        view.drawnImage() = std::move(picture);
        view.notifyChanged();
        showsPart_ = false;
    }
    undo_.forget();
    loaded_ = true;
    nowType_ = kLoadedKind;
    prevType_ = kLoadedKind;
    undoAvailable_ = false;
}

Status WorkingPicture::check(const Step& step) const {
    if (!step.op) return Error{ErrorCode::InvalidArgument, "no such operation"};
    if (image_ops::kindOf(step.argument) != step.op->argument)
        return Error{ErrorCode::InvalidArgument, std::string(step.op->name) + " takes another argument"};
    if (const auto* r = std::get_if<image_ops::CropRect>(&step.argument)) {
        if (r->width <= 0 || r->height <= 0 || !image_ops::liesInside(*r, view.width(), view.height()))
            return Error{ErrorCode::InvalidArgument, "does not lie inside the " +
                                                         std::to_string(view.width()) + " x " +
                                                         std::to_string(view.height()) + " picture"};
    }
    if (const auto* s = std::get_if<image_ops::SizeArgument>(&step.argument))
        return image_ops::checkResizeTarget(s->size.width, s->size.height);
    return Status::success();
}

void WorkingPicture::showKept(Picture kept) {
    view.assignPicture(std::move(kept));
    view.cls();
}

Status WorkingPicture::apply(const Step& step, const StepHooks& hooks) {
    if (!loaded_) return Error{ErrorCode::InvalidArgument, "there is no picture"};
    if (Status s = check(step); !s) return s;
    const image_ops::Operation& op = *step.op;

    if (op.undo == image_ops::UndoRule::Forget) {
        // The picture before the step is gone; the snapshot step comes last and keeps the result. With a
        // view limit the result is made beside the view (a copy of at most the view's size), so a failing
        // snapshot step leaves the view as it was.
        if (hooks.started) hooks.started();
        if (viewLimit_ > 0) {
            PictureSurface result(0, 0);
            result.drawnImage() = view.image();
            if (image_ops::runPixelLoop(result, scratch, op, step.argument, hooks.row) ==
                LoopOutcome::Stopped)
                return Error{ErrorCode::Cancelled, "stopped"};
            scratch = PictureSurface(0, 0);
            Result<Picture> kept = undo_.keep(result.image());
            if (!kept) return kept.error();
            view.resize(result.width(), result.height());
            showKept(kept->isNull() ? std::move(result.drawnImage()) : std::move(*kept));
        } else {
            if (runPixels(step, hooks.row) == LoopOutcome::Stopped)
                return Error{ErrorCode::Cancelled, "stopped"};
            undo_.forget();
        }
        recordKinds(step);
        undoAvailable_ = false;
        showsPart_ = false;
        return Status::success();
    }

    // A size is chosen for the whole picture (the window's dialog proposes it from the whole), so a step
    // that takes one reads the whole picture when the view shows only a part of it, and undo gives that
    // whole picture back.
    const bool readsWhole = showsPart_ && op.argument == ArgumentKind::Size;
    Result<Picture> kept = undo_.keep(readsWhole ? view.storedPicture() : view.image());
    if (!kept) return kept.error();
    Picture whole;
    if (readsWhole) {
        whole = kept->isNull() ? view.takeStoredPicture() : std::move(*kept);
        showKept(Picture(view.image()));
    } else if (viewLimit_ > 0) {
        showKept(kept->isNull() ? Picture(view.image()) : std::move(*kept));
    }
    if (hooks.started) hooks.started();
    LoopOutcome outcome;
    if (readsWhole) {
        const image_ops::PixelSize size = std::get<image_ops::SizeArgument>(step.argument).size;
        outcome = image_ops::runResizeLoop(view, scratch, whole, static_cast<int>(size.width),
                                           static_cast<int>(size.height), hooks.row);
        scratch = PictureSurface(0, 0);
    } else {
        outcome = runPixels(step, hooks.row);
    }
    // Stopped (the window is closing): the picture stays as it is; the kept one is complete.
    if (outcome == LoopOutcome::Stopped) return Error{ErrorCode::Cancelled, "stopped"};
    recordKinds(step);
    undoAvailable_ = undo_.keeps();
    showsPart_ = false;
    return Status::success();
}

LoopOutcome WorkingPicture::runPixels(const Step& step, const image_ops::RowHook& hook) {
    const LoopOutcome outcome = image_ops::runPixelLoop(view, scratch, *step.op, step.argument, hook);
    // The scratch's result is in the view now; a large picture is not held twice until the next step.
    scratch = PictureSurface(0, 0);
    return outcome;
}

void WorkingPicture::recordKinds(const Step& step) { image_ops::recordKind(*step.op, nowType_, prevType_); }

Status WorkingPicture::undo() {
    if (!undoAvailable_) return Error{ErrorCode::InvalidArgument, "there is nothing to undo"};
    // The store may take the picture on screen; with a view limit the view still needs its drawn image
    // until it takes the restored one, and a copy of at most the view's size is cheap. While the view
    // shows a part of the whole picture, the whole is what the user has.
    Picture shown = viewLimit_ > 0 ? Picture(whole()) : Picture();
    Result<Picture> restored = undo_.exchange(viewLimit_ > 0 ? shown : view.drawnImage());
    if (!restored) return restored.error();
    if (viewLimit_ > 0) {
        // A picture of another size (after turning a non-square picture) gets its own frame back; one
        // larger than the view (the whole loaded picture before a resize) shows its top left again.
        const int w = std::min(restored->width(), viewLimit_);
        const int h = std::min(restored->height(), viewLimit_);
        showsPart_ = w != restored->width() || h != restored->height();
        if (w != view.width() || h != view.height()) view.resize(w, h);
        view.assignPicture(std::move(*restored));
    } else {
        view.drawnImage() = std::move(*restored);
        view.notifyChanged();
    }
    std::swap(nowType_, prevType_);
    return Status::success();
}

void WorkingPicture::restoreKinds(ImageKind now, ImageKind prev) {
    nowType_ = now;
    prevType_ = prev;
}

Status WorkingPicture::restoreUndo(const Picture& before) {
    Result<Picture> kept = undo_.keep(before);
    if (!kept) return kept.error();
    undoAvailable_ = undo_.keeps();
    return Status::success();
}

}  // namespace pixolune::document
