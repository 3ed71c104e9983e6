// The fixed parts of the xterm palette, from which the cell matcher picks its colours and the terminal
// writer its escapes: one table, so that a cell's colour index and the colour it shows never part.
#pragma once

#include <array>
#include <cstdint>

namespace pixolune::image_ops {

// 0..15: xterm's default colours, as RRGGBB, the way palettes are published (not the packed layout,
// which has red in the low byte).
inline constexpr std::array<std::uint32_t, 16> kAnsi16 = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// 16..231: the 6 × 6 × 6 cube of these levels in each channel (232..255 are the grays 8, 18, …, 238).
inline constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

}  // namespace pixolune::image_ops
