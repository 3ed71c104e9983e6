// The crop's rule, for the window's selection box, the converter's --op crop and the page: the region of
// what is drawn on the view, the picture outside it gone.
#pragma once

#include "image_ops/arguments.h"
#include "picture/picture.h"
#include "picture/picture_surface.h"

namespace pixolune::image_ops {

// True when the rectangle lies wholly inside a picture of `width` × `height` (sums taken in 64 bits).
bool liesInside(const CropRect& r, int width, int height);

// The pixels of the view's drawn image under the rectangle; any part outside it reads as the back colour.
Picture cropOf(const PictureSurface& view, const CropRect& r);

}  // namespace pixolune::image_ops
