/*
 * Layers drawing over a stored picture, which itself lies over the back colour. Clearing or
 * assigning rebuilds the drawn image from the lower two layers, while resizing carries the drawing
 * over. The listener runs last, once the new image is in place.
 */
#include "picture/picture_surface.h"

#include <algorithm>

namespace pixolune {

PictureSurface::PictureSurface(int width, int height, Colour backColour)
    : back_(backColour), image_(width, height, backColour) {}

void PictureSurface::rebuildFromStored() {
    image_.fill(back_);
    copyRegion(image_, 0, 0, stored_, 0, 0, stored_.width(), stored_.height());
}

void PictureSurface::assignPicture(Picture picture) {
    stored_ = std::move(picture);
    // Sized first, because the rebuild only refills the image at its current size.
    if (autoSize_ && !stored_.isNull()) image_ = Picture(stored_.width(), stored_.height(), back_);
    rebuildFromStored();
    notifyChanged();
}

void PictureSurface::cls() {
    rebuildFromStored();
    notifyChanged();
}

void PictureSurface::setAutoSize(bool on) {
    autoSize_ = on;
    if (on && !stored_.isNull() && (stored_.width() != width() || stored_.height() != height()))
        resize(stored_.width(), stored_.height());
}

void PictureSurface::resize(int width, int height) {
    if (width == this->width() && height == this->height()) return;
    Picture next(width, height, back_);
    // Order matters: old drawing must cover the stored picture. Widening from 100 to 150 with a
    // stored width of 120 shows stored columns 100 to 119, then back colour.
    copyRegion(next, 0, 0, stored_, 0, 0, stored_.width(), stored_.height());
    copyRegion(next, 0, 0, image_, 0, 0, std::min(width, image_.width()), std::min(height, image_.height()));
    image_ = std::move(next);
    notifyChanged();
}

void PictureSurface::paintPicture(const Picture& source, int dx, int dy, int sx, int sy, int w, int h) {
    // copyRegion goes top down, so an overlapping downward move would read rows it had already
    // overwritten.
    if (&source == &image_) {
        const Picture copy = source;
        copyRegion(image_, dx, dy, copy, sx, sy, w, h);
    } else {
        copyRegion(image_, dx, dy, source, sx, sy, w, h);
    }
    notifyChanged();
}

}  // namespace pixolune
