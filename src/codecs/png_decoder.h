// Decoding a PNG with libpng straight into the rows of a picture: every colour type and bit depth
// (palette, grey, grey with alpha, RGB, RGBA; 1 to 16 bits; interlaced or not) becomes the picture's
// red, green, blue, 0xFF words in place, with no second copy of the picture.
//
// Colours are the stored values, with no gamma applied; 16-bit channels are rounded to 8 bits. Alpha
// (an alpha channel, or a tRNS chunk for palette, grey and RGB pictures) is composed onto white:
// c' = round((c·a + 255·(255 − a)) / 255).
#pragma once

#include <string>
#include <string_view>

#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune {

// The eight bytes every PNG file starts with.
bool hasPngSignature(std::string_view head);

struct DecodedPng {
    Picture picture;
    // The rows the file's data gave in full: the picture's height, or fewer when the data ends early or
    // is damaged part-way, the rows from here on then being white.
    int rowsWithData = 0;
    std::string damage;  // libpng's reason when rowsWithData falls short
};

// Decodes the whole PNG file `file`. Errors: TooLarge when the header announces more than the
// decoded-size limit of platform/limits.h, refused before any pixel memory is taken; Unreadable with
// libpng's reason when the signature or the chunks before the pixel data are not a PNG it can read.
// Damage within the pixel data is not an error (see rowsWithData).
Result<DecodedPng> decodePng(std::string_view file);

}  // namespace pixolune
