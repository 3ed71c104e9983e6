// What the window and the web page tell the user when a picture is not taken (message title "警告").
#pragma once

#include <string_view>

#include "picture/result.h"

namespace pixolune {

inline constexpr std::string_view kUnsupportedFileMessage = "サポートしてないファイルです。";
inline constexpr std::string_view kUnreadableMessage = "画像を読み込めませんでした。";
// A picture over the decoded-size limit (picture/limits.h).
inline constexpr std::string_view kTooLargeMessage = "画像が大きすぎます。";

// What a load error says to the user: a picture too large for the limit or for the memory there is is
// "too large"; anything else could not be read.
inline std::string_view loadErrorMessage(const Error& e) {
    return e.code == ErrorCode::TooLarge || e.code == ErrorCode::OutOfMemory ? kTooLargeMessage
                                                                             : kUnreadableMessage;
}

}  // namespace pixolune
