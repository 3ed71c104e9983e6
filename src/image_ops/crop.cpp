/*
 * Tests a crop rectangle against a picture's bounds and cuts it from the view's image; the cut
 * does not run the test itself.
 */
#include "image_ops/crop.h"

namespace pixolune::image_ops {

bool liesInside(const CropRect& r, int width, int height) {
    return r.x >= 0 && r.y >= 0 && static_cast<long long>(r.x) + r.width <= width &&
           static_cast<long long>(r.y) + r.height <= height;
}

Picture cropOf(const PictureSurface& view, const CropRect& r) {
    return view.image().region(r.x, r.y, r.width, r.height, PictureSurface::kBackColour);
}

}  // namespace pixolune::image_ops
