/*
 * Turns the stored rows of a BMP into opaque picture rows with red in the lowest byte. Run-length
 * files are handed on at once; for the others the pixel data's length is checked first, and then
 * palette and channel masks are prepared once, before the loop over the rows. Each row is unpacked
 * by a loop for its bit depth. An interrupt or an unknown depth gives up the whole picture.
 */
#include "codecs/bmp_decoder.h"

#include <array>
#include <bit>
#include <cstdint>

#include "picture/interrupt.h"

namespace pixolune {
namespace {

std::uint32_t byteAt(std::string_view b, std::uint64_t at) { return static_cast<unsigned char>(b[at]); }
std::uint32_t u32At(std::string_view b, std::uint64_t at) {
    return byteAt(b, at) | (byteAt(b, at + 1) << 8) | (byteAt(b, at + 2) << 16) | (byteAt(b, at + 3) << 24);
}

// One bit-field channel: the value under its mask, times 256 / (its largest value + 1), so that five bits
// 31 become 248. Only a mask's top eight bits count.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t scale = 256;

    // Mask 0x7C00 gives shift 10 and scale 256 / 32 = 8, so 31 becomes 248. A ten-bit mask 0x3FF
    // gets shift 2, which drops its two lowest bits, and scale 1. For a mask of 0 the defaults
    // stay and every pixel gives 0.
    explicit Channel(std::uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        const int bits = std::bit_width(m >> shift);
        if (bits > 8) shift += bits - 8;
        scale = 256 / ((m >> shift) + 1);
    }
    std::uint32_t operator()(std::uint32_t pixel) const { return ((pixel & mask) >> shift) * scale & 255; }
};

struct Masks {
    std::uint32_t red, green, blue;
};

// Where the colour masks lie, when the pixels are bit fields: inside the larger headers, or just after the
// 40-byte one.
Masks masksOf(const BmpLayout& l, std::string_view file) {
    // Compressions 3 and 6 are the bit-field forms; without them the masks are fixed by the depth.
    if (l.compression != 3 && l.compression != 6) {
        if (l.bitCount == 16) return {0x7C00, 0x03E0, 0x001F};
        return {0xFF0000, 0xFF00, 0xFF};
    }
    const std::uint64_t at = 54;  // the masks follow the first 40 bytes of every header that has them
    return {u32At(file, at), u32At(file, at + 4), u32At(file, at + 8)};
}

constexpr int kRowsBetweenChecks = 64;

}  // namespace

Result<Picture> decodeBmp(const BmpLayout& l, std::string_view file) {
    if (l.runLength()) return decodeBmpRunLength(l, file);
    // The row loop below indexes the file without bounds checks of its own, so this has to come
    // first.
    if (Status s = checkBmpPixelData(l, file.size()); !s) return s.error();

    const std::array<Colour, 256> palette = bmpPalette(l, file);  // indices past it show black
    const Masks m = masksOf(l, file);
    const Channel red(m.red), green(m.green), blue(m.blue);
    // With these masks each channel is a whole byte at scale 1, so the bytes can be copied
    // directly with the same result.
    const bool plain32 = l.bitCount == 32 && m.red == 0xFF0000 && m.green == 0xFF00 && m.blue == 0xFF;

    // The pixels start out unset, so each path through the loop must fill its whole row or return
    // an error.
    Picture out(l.width, l.height, Picture::Uninitialized{});
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    for (int stored = 0; stored < l.height; ++stored) {
        if (stored % kRowsBetweenChecks == 0 && interruptRequested())
            return Error{ErrorCode::Cancelled, "interrupted"};
        // Widened to 64 bits before multiplying, so the offset of a late row does not overflow an
        // int.
        const unsigned char* from = bytes + l.pixelStart + static_cast<std::uint64_t>(stored) * l.rowBytes;
        // Rows are stored bottom-up unless topDown is set: at height 3, stored row 0 lands in row
        // 2.
        std::uint32_t* to = out.row(l.topDown ? stored : l.height - 1 - stored);
        const int w = l.width;
        switch (l.bitCount) {
            case 1:
                // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
                for (int x = 0; x < w; ++x)
                    to[x] = palette[(from[x >> 3] >> (7 - (x & 7))) & 1] | Picture::kOpaque;
                break;
            case 4:
                // Two pixels a byte, the even x in the high four bits.
                for (int x = 0; x < w; ++x)
                    to[x] = palette[(x & 1) ? (from[x >> 1] & 15) : (from[x >> 1] >> 4)] | Picture::kOpaque;
                break;
            case 8:
                for (int x = 0; x < w; ++x) to[x] = palette[from[x]] | Picture::kOpaque;
                break;
            case 24:
                // The file stores blue, green, red; the picture wants red lowest, so the outer two
                // swap.
                for (int x = 0; x < w; ++x, from += 3)
                    to[x] = from[2] | (std::uint32_t{from[1]} << 8) | (std::uint32_t{from[0]} << 16) |
                            Picture::kOpaque;
                break;
            case 16:
                for (int x = 0; x < w; ++x, from += 2) {
                    const std::uint32_t p = from[0] | (std::uint32_t{from[1]} << 8);
                    to[x] = red(p) | (green(p) << 8) | (blue(p) << 16) | Picture::kOpaque;
                }
                break;
            case 32:
                if (plain32) {
                    for (int x = 0; x < w; ++x, from += 4)
                        to[x] = from[2] | (std::uint32_t{from[1]} << 8) | (std::uint32_t{from[0]} << 16) |
                                Picture::kOpaque;
                } else {
                    for (int x = 0; x < w; ++x, from += 4) {
                        const std::uint32_t p = from[0] | (std::uint32_t{from[1]} << 8) |
                                                (std::uint32_t{from[2]} << 16) |
                                                (std::uint32_t{from[3]} << 24);
                        to[x] = red(p) | (green(p) << 8) | (blue(p) << 16) | Picture::kOpaque;
                    }
                }
                break;
            default:
                return Error{ErrorCode::Unreadable,
                             "BMP of " + std::to_string(l.bitCount) + " bits per pixel"};
        }
    }
    return out;
}

}  // namespace pixolune
