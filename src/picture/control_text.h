// A dialog's texts as a table: each control's caption and tooltip by the control's name, so the window's
// dialogs and the page's copies of them show the same words from one place.
#pragma once

#include <span>
#include <string_view>

namespace pixolune {

struct ControlText {
    std::string_view control;  // the control's name ("SaveStyle(0)"); the dialog's own for its caption
    std::string_view caption;
    std::string_view tooltip = {};
};

inline constexpr ControlText kNoControlText{};

// The row of `control`; a name that is not in the table (a slip of the caller's) gets empty texts.
constexpr const ControlText& controlText(std::span<const ControlText> table, std::string_view control) {
    for (const ControlText& t : table)
        if (t.control == control) return t;
    return kNoControlText;
}

}  // namespace pixolune
