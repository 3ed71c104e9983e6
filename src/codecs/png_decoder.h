// Decoding a PNG with libpng straight into the rows of a picture: every colour type and bit depth
// (palette, grey, grey with alpha, RGB, RGBA; 1 to 16 bits; interlaced or not) becomes the picture's
// red, green, blue, 0xFF words in place, with no second copy of the picture.
//
// Colours are the stored values, with no gamma applied; 16-bit channels are rounded to 8 bits. Alpha
// (an alpha channel, or a tRNS chunk for palette, grey and RGB pictures) is composed onto white:
// c' = round((c·a + 255·(255 − a)) / 255).
//
// Only the chunks that make the pixels are read (IHDR, PLTE, tRNS, IDAT); text, colour profiles and
// every other chunk are skipped unread, so none of them can cost memory or inflation time. Decoding
// stops once the last row is complete: pixel data or chunks after it are not looked at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune {

// The eight bytes every PNG file starts with.
bool hasPngSignature(std::string_view head);

// What the IHDR chunk, which must follow the signature, says.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
};
// From the first 33 bytes of a file; nullopt when they are not a signature and an IHDR chunk (its CRC is
// the decoder's business).
std::optional<PngHeader> readPngHeader(std::string_view head);

// What libpng holds besides the picture while it decodes one: two rows at its widest pixel (the row
// being transformed and the one before it, for the filters) and its own state (zlib's window, the
// buffer of compressed data). Counted with the picture against the decoded-size limit.
std::uint64_t pngDecoderBytes(const PngHeader& header);

struct DecodedPng {
    Picture picture;
    // The rows the file's data gave in full: the picture's height, or fewer when the data ends early or
    // is damaged part-way, the rows from here on then being white.
    int rowsWithData = 0;
    std::string damage;  // libpng's reason when rowsWithData falls short
    // The most memory libpng held at once (within pngDecoderBytes).
    std::uint64_t decoderPeakBytes = 0;
};

// Decodes the whole PNG file `file`. Errors:
//   TooLarge     the picture with the decoder's own buffers (pngDecoderBytes) passes the decoded-size
//                limit of picture/limits.h; refused from the header, before any pixel memory is taken;
//   Unreadable   with libpng's reason, when the signature or the chunks before the pixel data are not a
//                PNG it can read;
//   OutOfMemory  "not enough memory for a W × H picture", the picture's or libpng's memory;
//   Cancelled    picture/interrupt.h asked to stop (heard every few rows and between pieces of data).
// Damage within the pixel data is not an error (see rowsWithData).
Result<DecodedPng> decodePng(std::string_view file);

}  // namespace pixolune
