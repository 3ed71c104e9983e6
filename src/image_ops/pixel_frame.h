// The one row loop every image operation runs in: it applies an operation's rule to the view's drawn
// image row by row and calls a row hook after each finished row. The GUI's hook shows the progress and
// lets the event loop run; the command-line converter passes its own or none. Locking, the snapshot
// step and the kind bookkeeping stay with the caller.
#pragma once

#include <functional>

#include "image_ops/operations.h"
#include "picture/picture_surface.h"

namespace pixolune::image_ops {

// Called after each finished row with the number of rows done (1..H, H being the view's height when the
// loop started); never inside a row. Returning false stops the loop at once (the window is closing).
using RowHook = std::function<bool(int rowsDone)>;

enum class LoopOutcome { Completed, Stopped };

// Runs `op` over the view with `argument`, which must be of the operation's argument kind (a strength is
// the `DensityTable` value selected when the command was chosen).
//
// Colour rules rewrite the view's drawn image in place, row by row (each pixel read before it is
// written); the listener of `view` is notified after every row. When stopped, the rows done stay done.
//
// Mirror and rotation read the view and write every pixel to its place in `scratch` (resized to the
// result's size first); after the last row the view takes the scratch's size and its drawn image. When
// stopped, the view is left exactly as it was. `scratch` must be another surface than `view`.
//
// The resize reads the view's drawn image and writes `scratch` the same way (runResizeLoop of
// image_ops/resize.h), with the hook after every finished output row (1..the result's height).
//
// The crop keeps the region of the drawn image (cropOf of image_ops/crop.h), in one step: the hook is not
// called.
//
// The hook must not resize the view; if it does, the loop stays within the pixels that exist.
LoopOutcome runPixelLoop(PictureSurface& view, PictureSurface& scratch, const Operation& op,
                         const Argument& argument, const RowHook& hook);

// The same with a scratch surface of its own, for callers that keep none.
LoopOutcome runPixelLoop(PictureSurface& view, const Operation& op, const Argument& argument = NoArgument{},
                         const RowHook& hook = {});

}  // namespace pixolune::image_ops
