// The one decoded-size limit of the program, shared by the window and the converter: a picture may hold at
// most 1 GiB of decoded 32-bit pixels (16384 × 16384, or an 8000 × 6000 photo several times over).
#pragma once

#include <cstdint>

namespace pixolune {

inline constexpr std::uint64_t kBytesPerDecodedPixel = 4;
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{1} << 30;
// The same limit in the unit Qt's image reader counts in (mebibytes).
inline constexpr int kMaxDecodedMebibytes = static_cast<int>(kMaxDecodedBytes >> 20);

// Whether a width × height picture fits the limit; false when a side is not positive (no picture at all).
// Divides instead of multiplying, so no pair of 64-bit sides can overflow.
constexpr bool fitsDecodedLimit(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) return false;
    return static_cast<std::uint64_t>(width) <=
           kMaxDecodedBytes / kBytesPerDecodedPixel / static_cast<std::uint64_t>(height);
}

}  // namespace pixolune
