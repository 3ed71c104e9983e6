// The resize dialog's texts: its caption, each control's caption by the control's name, and the line
// that gives the picture's size. The window's dialog and the page's both show them from here.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "picture/control_text.h"

namespace pixolune::image_ops {

inline constexpr std::array<ControlText, 6> kResizeDialogTexts = {{
    {"ResizeDialog", "サイズ変更"},
    {"WidthLabel", "横幅"},
    {"HeightLabel", "縦"},
    {"KeepAspect", "縦横比を保つ"},
    {"OkButton", "OK"},
    {"CancelButton", "キャンセル"},
}};

constexpr const ControlText& resizeDialogText(std::string_view control) {
    return controlText(kResizeDialogTexts, control);
}

// The line above the sides: "元の大きさ: 600 x 400".
inline std::string resizeSizeText(int width, int height) {
    return "元の大きさ: " + std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace pixolune::image_ops
