// The image kind labels: what the working picture is. They decide which export forms are offered and
// which character ramp the standard writer uses. Stored as UTF-8.
#pragma once

#include <string_view>

namespace pixolune::kind {

inline constexpr std::string_view kColour = "カラー画像";
inline constexpr std::string_view kTwoLevel = "白黒画像";
inline constexpr std::string_view kFourLevel = "４階調画像";
inline constexpr std::string_view kEightLevel = "８階調画像";
inline constexpr std::string_view kSixteenLevel = "１６階調画像";

}  // namespace pixolune::kind
