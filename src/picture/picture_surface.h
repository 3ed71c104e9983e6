// The picture-box model the whole program draws on: a stored picture, shown unscaled from the top-left,
// and a drawn image as large as the box's inside holding the stored picture (back colour where it does
// not reach) plus all drawing since the last clear. Operations, undo, crop and export go through it.
#pragma once

#include <functional>
#include <utility>

#include "picture/picture.h"

namespace pixolune {

class PictureSurface {
  public:
    // The back colour of an empty box (a light window grey).
    static constexpr Colour kBackColour = 0xF0F0F0u;

    PictureSurface(int width, int height, Colour backColour = kBackColour);

    // Inner size in pixels.
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }

    bool hasPicture() const { return !stored_.isNull(); }
    const Picture& storedPicture() const { return stored_; }
    const Picture& image() const { return image_; }  // the drawn image
    // The drawn image for the pixel loops, which rewrite whole rows at once; call notifyChanged() after.
    Picture& drawnImage() { return image_; }

    // The box shows exactly `picture`; earlier drawing is gone. With auto-size on, the box takes its size.
    void assignPicture(Picture picture);
    // Hands the stored picture over without copying it; the drawn image stays, and the box has no stored
    // picture until the next assignPicture.
    Picture takeStoredPicture() { return std::exchange(stored_, Picture()); }
    // The drawn image becomes the stored picture alone.
    void cls();
    void setAutoSize(bool on);
    bool autoSize() const { return autoSize_; }
    // Changes the inner size; drawn pixels that still fit stay, new area shows the stored picture.
    void resize(int width, int height);

    std::int32_t point(int x, int y) const { return image_.point(x, y); }
    void pset(int x, int y, Colour c) { image_.pset(x, y, c); }

    // Copies the w × h region at (sx, sy) of `source` to (dx, dy) of the drawn image; clipped, not scaled.
    void paintPicture(const Picture& source, int dx, int dy, int sx, int sy, int w, int h);

    // Called after every change of size or content made through the calls above (not after pset, which
    // loops call per pixel: they announce their rows themselves through notifyChanged()).
    void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }
    void notifyChanged() const {
        if (listener_) listener_();
    }

  private:
    void rebuildFromStored();

    Colour back_;
    bool autoSize_ = false;
    Picture stored_;
    Picture image_;
    std::function<void()> listener_;
};

}  // namespace pixolune
