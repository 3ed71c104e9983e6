// What the window and the web page tell the user when a picture is not taken (message title "警告").
#pragma once

#include <string_view>

namespace pixolune {

inline constexpr std::string_view kUnsupportedFileMessage = "サポートしてないファイルです。";
inline constexpr std::string_view kUnreadableMessage = "画像を読み込めませんでした。";
// A picture over the decoded-size limit (platform/limits.h).
inline constexpr std::string_view kTooLargeMessage = "画像が大きすぎます。";

}  // namespace pixolune
