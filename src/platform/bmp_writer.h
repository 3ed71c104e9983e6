// 24-bit BMP encoding of a picture: BITMAPFILEHEADER (14 bytes) + BITMAPINFOHEADER (40 bytes), bottom-up
// rows of blue, green, red, each padded with zero bytes to a multiple of 4; 2835 pixels per metre.
#pragma once

#include <cstdint>

#include "platform/byte_sink.h"
#include "platform/picture.h"

namespace pixolune {

// File size of the encoding of a w × h picture.
std::uint64_t bmpFileSize(int width, int height);

// Writes the whole file; false when the sink fails.
bool writeBmp24(const Picture& picture, ByteSink& sink);

}  // namespace pixolune
