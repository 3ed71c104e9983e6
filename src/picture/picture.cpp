/*
 * Allocates pixel buffers and copies rectangles between them. Rows lie end to end without padding,
 * so whole-picture work is one pass over the vector, while rectangles go row by row. The filling
 * and copying constructors delegate sizing to the uninitialized one, then write every word.
 */
#include "picture/picture.h"

#include <algorithm>
#include <cstring>

namespace pixolune {

Picture::Picture(int width, int height, Uninitialized)
    : width_(std::max(0, width)), height_(std::max(0, height)) {
    // One zero side zeroes the other, so a 5 × 0 request compares equal to an empty picture.
    if (width_ == 0 || height_ == 0) width_ = height_ = 0;
    pixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
}

Picture::Picture(int width, int height, Colour fill) : Picture(width, height, Uninitialized{}) {
    this->fill(fill);
}

Picture::Picture(const Picture& other) : Picture(other.width_, other.height_, Uninitialized{}) {
    std::copy(other.pixels_.begin(), other.pixels_.end(), pixels_.begin());
}

Picture& Picture::operator=(const Picture& other) {
    if (this == &other) return *this;
    // Only the word count decides reuse: assigning a 4 × 6 picture to an 8 × 3 one keeps the
    // buffer.
    if (pixels_.size() != other.pixels_.size()) {
        Pixels().swap(pixels_);  // the old buffer goes before the new one is taken
        pixels_.resize(other.pixels_.size());
    }
    std::copy(other.pixels_.begin(), other.pixels_.end(), pixels_.begin());
    width_ = other.width_;
    height_ = other.height_;
    return *this;
}

void Picture::fill(Colour c) { std::fill(pixels_.begin(), pixels_.end(), (c & 0xFFFFFFu) | kOpaque); }

Picture Picture::region(int x, int y, int w, int h, Colour outside) const {
    Picture out(w, h, outside);
    copyRegion(out, 0, 0, *this, x, y, w, h);
    return out;
}

void copyRegion(Picture& target, int dx, int dy, const Picture& source, int sx, int sy, int w, int h) {
    // Clip against the source, then against the target, moving both corners together.
    long long x0 = 0, y0 = 0, x1 = w, y1 = h;  // in region coordinates
    // With sx = -3, dx = 0 and w = 10, x0 becomes 3, so source column 0 lands in target column 3.
    // 64-bit arithmetic keeps the negations and differences from overflowing.
    x0 = std::max({x0, -static_cast<long long>(sx), -static_cast<long long>(dx)});
    y0 = std::max({y0, -static_cast<long long>(sy), -static_cast<long long>(dy)});
    x1 = std::min(
        {x1, static_cast<long long>(source.width()) - sx, static_cast<long long>(target.width()) - dx});
    y1 = std::min(
        {y1, static_cast<long long>(source.height()) - sy, static_cast<long long>(target.height()) - dy});
    // Also catches a zero or negative w or h.
    if (x0 >= x1 || y0 >= y1) return;
    const auto count = static_cast<std::size_t>(x1 - x0);
    for (long long y = y0; y < y1; ++y) {
        const std::uint32_t* from = source.row(static_cast<int>(sy + y)) + (sx + x0);
        std::uint32_t* to = target.row(static_cast<int>(dy + y)) + (dx + x0);
        std::memmove(to, from, count * sizeof(std::uint32_t));
    }
}

void composeOverWhite(Picture& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        auto* p = reinterpret_cast<unsigned char*>(picture.row(y));
        for (int x = 0; x < picture.width(); ++x, p += 4) {
            const unsigned a = p[3];
            // Adding 127 rounds to nearest: channel 100 at alpha 128 gives (12800 + 32385 + 127) /
            // 255 = 177.
            if (a != 255)
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<unsigned char>((p[c] * a + 255u * (255u - a) + 127u) / 255u);
            p[3] = 0xFF;
        }
    }
}

}  // namespace pixolune
