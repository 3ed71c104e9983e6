// 24-bit BMP encoding of a picture: BITMAPFILEHEADER (14 bytes) + BITMAPINFOHEADER (40 bytes), bottom-up
// rows of blue, green, red, each padded with zero bytes to a multiple of 4; 2835 pixels per metre.
#pragma once

#include <cstdint>
#include <string>

#include "io/byte_sink.h"
#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune {

// File size of the encoding of a w × h picture.
std::uint64_t bmpFileSize(int width, int height);

// Writes the whole file; false when the sink fails.
bool writeBmp24(const Picture& picture, ByteSink& sink);

// The same written through an AtomicFileSink (io/atomic_file.h). InvalidArgument for a null picture.
Status saveBitmapFile(const Picture& picture, const std::string& path);

}  // namespace pixolune
