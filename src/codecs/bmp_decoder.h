// Decoding a BMP whose layout codecs/picture_probe.h has read and checked, straight into the rows of a
// picture: 1-, 4- and 8-bit palettes, 16-, 24- and 32-bit pixels (bit fields included), and the RLE8 and
// RLE4 streams of picture_probe.h.
//
// Pixels: a palette index past the palette shows black; alpha is ignored. A bit-field channel is the value
// under its mask times 256 / (the mask's largest value + 1), so a five-bit 31 becomes 248 and an eight-bit
// channel stays as it is; of a mask wider than eight bits only its top eight count, and a channel whose
// mask is 0 is 0. 16-bit pixels without masks are 5-5-5.
//
// Errors: Unreadable when the pixel data is cut short; Cancelled when picture/interrupt.h asks, checked
// every few rows.
#pragma once

#include <string_view>

#include "codecs/picture_probe.h"
#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune {

// `file` is the whole file.
Result<Picture> decodeBmp(const BmpLayout& layout, std::string_view file);

}  // namespace pixolune
