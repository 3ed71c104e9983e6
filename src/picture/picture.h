// The engine's pixel buffer: a width × height grid of packed colour values, red in the low byte, then
// green, then blue. The top byte of every stored word is 0xFF, so a QImage of Format_RGBX8888 can wrap
// the buffer on a little-endian machine without copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pixolune {

using Colour = std::uint32_t;  // red + 256 × green + 65536 × blue

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline Rgb splitColour(Colour v) {
    return {static_cast<int>(v & 255u), static_cast<int>((v >> 8) & 255u),
            static_cast<int>((v >> 16) & 255u)};
}

// A channel above 255 counts as 255 (and one below 0 as 0, which no rule produces).
inline Colour composeColour(int red, int green, int blue) {
    auto c = [](int v) { return static_cast<Colour>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    return c(red) + 256u * c(green) + 65536u * c(blue);
}
inline Colour composeColour(Rgb c) { return composeColour(c.red, c.green, c.blue); }

class Picture {
  public:
    static constexpr std::uint32_t kOpaque = 0xFF000000u;
    struct Uninitialized {};

    Picture() = default;
    Picture(int width, int height, Colour fill = 0);
    // For decoders that write every pixel (top byte 0xFF included) before anyone reads one: the words are
    // left as the allocator gives them, which saves filling a large picture only to overwrite it.
    Picture(int width, int height, Uninitialized);
    // Written out so that filling and copying stay single bulk passes with the allocator below.
    Picture(const Picture& other);
    Picture& operator=(const Picture& other);
    Picture(Picture&&) noexcept = default;
    Picture& operator=(Picture&&) noexcept = default;

    int width() const { return width_; }
    int height() const { return height_; }
    bool isNull() const { return width_ == 0 || height_ == 0; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // Unchecked access for loops that stay inside.
    Colour at(int x, int y) const { return pixels_[index(x, y)] & 0xFFFFFFu; }
    void set(int x, int y, Colour c) { pixels_[index(x, y)] = (c & 0xFFFFFFu) | kOpaque; }

    // The picture-box reads: −1 outside; a write outside changes nothing.
    std::int32_t point(int x, int y) const {
        return contains(x, y) ? static_cast<std::int32_t>(at(x, y)) : -1;
    }
    void pset(int x, int y, Colour c) {
        if (contains(x, y)) set(x, y, c);
    }

    void fill(Colour c);
    // The words of row y (top byte 0xFF); for bulk copies and for wrapping in an image.
    const std::uint32_t* row(int y) const { return pixels_.data() + index(0, y); }
    std::uint32_t* row(int y) { return pixels_.data() + index(0, y); }
    const std::uint32_t* words() const { return pixels_.data(); }
    std::size_t bytesPerLine() const { return static_cast<std::size_t>(width_) * 4; }

    // The w × h region at (x, y); what lies outside this picture takes `outside`.
    Picture region(int x, int y, int w, int h, Colour outside = 0) const;

    friend bool operator==(const Picture& a, const Picture& b) {
        return a.width_ == b.width_ && a.height_ == b.height_ && a.pixels_ == b.pixels_;
    }

  private:
    // Growing the vector leaves the new words unset.
    template <class T>
    struct UnsetAllocator : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = UnsetAllocator<U>;
        };
        UnsetAllocator() = default;
        template <class U>
        UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
        template <class U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
    };

    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }
    int width_ = 0;
    int height_ = 0;
    using Pixels = std::vector<std::uint32_t, UnsetAllocator<std::uint32_t>>;
    Pixels pixels_;
};

// Makes every pixel of `picture`, whose words hold red, green, blue and alpha bytes in memory order (as a
// browser or a PNG decoder gives them), the colour it shows over white: each channel
// (c × a + 255 × (255 − a) + 127) / 255, and the top byte 0xFF.
void composeOverWhite(Picture& picture);

// Copies the w × h region at (sx, sy) of `source` to (dx, dy) of `target`, pixel for pixel (source copy).
// What falls outside the source or the target is clipped. `source` may be `target` only if the regions
// do not overlap.
void copyRegion(Picture& target, int dx, int dy, const Picture& source, int sx, int sy, int w, int h);

}  // namespace pixolune
