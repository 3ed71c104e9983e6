// Decoding a colour or grey JPEG with libjpeg-turbo straight into the rows of a picture: its red, green,
// blue, 0xFF bytes are the picture's own word layout, so there is one pixel buffer and no conversion pass.
// The pixels are those Qt's reader gives for the same file (the same library, the same decoding settings).
#pragma once

#include <optional>
#include <string_view>

#include "platform/picture.h"
#include "platform/result.h"

namespace pixolune {

// Decodes the whole JPEG file `file` (YCbCr, RGB or grey; baseline, progressive or arithmetic-coded).
// Errors: TooLarge when the frame announces more than the decoded-size limit of platform/limits.h, refused
// before any pixel memory is taken; Unreadable with libjpeg's reason when decoding fails. A file cut short
// decodes with what libjpeg makes of the missing data, as with Qt's reader; every pixel is written either
// way. Empty for CMYK, YCCK and other colour spaces: their colours come from Qt's own conversion, so the
// caller decodes those with Qt's reader.
std::optional<Result<Picture>> decodeJpeg(std::string_view file);

}  // namespace pixolune
