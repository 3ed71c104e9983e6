// Decoding the first frame of a GIF with giflib straight into the rows of a picture of the logical
// screen's size (as codecs/picture_probe.h announces it).
//
// Pixels: the frame's palette colour of each index, transparent ones included; an index past the palette
// shows white, and a file without any palette shows black. Where the frame does not cover the screen,
// the screen shows the transparent index's colour, else the background colour, else black. The frame is
// clipped to the screen: rows and columns outside it cost no pixel work beyond what the LZW stream needs
// to reach the visible ones, and a frame that wastes more than kGifOffScreenBudget decoded pixels outside
// the screen is cut there. A frame whose data is damaged or cut short keeps the rows decoded before the
// fault (an interlaced one shows each decoded row in the rows below it, up to the next one, unless it has
// a transparent colour); the rest shows the screen's colour.
//
// Errors: Unreadable (no frame, a header or colour table cut short, giflib's reason); Cancelled when
// picture/interrupt.h asks, checked once a row.
#pragma once

#include <cstdint>
#include <string_view>

#include "codecs/picture_probe.h"
#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune {

// Decoded pixels that fall outside the screen before the rest of a frame is given up.
inline constexpr std::uint64_t kGifOffScreenBudget = std::uint64_t{1} << 24;

// `file` is the whole file, `header` what codecs/picture_probe.h read of it.
Result<Picture> decodeGif(const PictureHeader& header, std::string_view file);

}  // namespace pixolune
