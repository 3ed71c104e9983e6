/*
 * Places the panel's controls from top to bottom with one running `y`. The operation buttons move
 * it down, and each later control takes its place from the one above it.
 */
#include "main_window/panel_layout.h"

#include <algorithm>

namespace pixolune {
namespace {

constexpr int kLeft = 6;
constexpr int kButtonWidth = 92;
constexpr int kHalfWidth = 46;
constexpr int kButtonHeight = 25;
constexpr int kFlowTop = 104;
// The view's side of the window: the frame around the view and its scroll bar end at 326.
constexpr int kViewClientHeight = 336;

}  // namespace

PanelLayout layoutPanel(std::span<const image_ops::Operation> operations) {
    PanelLayout l;
    l.load = {kLeft, 16, kButtonWidth, kButtonHeight};
    l.list = {40, 72, 57, 20};
    l.separators = {48, 96};

    int y = kFlowTop;
    int column = 0;  // 1 after a half-width button that has no partner yet
    for (const image_ops::Operation& op : operations) {
        if (op.buttonCaption.empty()) continue;
        const bool half = op.halfButton();
        // A full-width button cannot share a row with a lone half-width one, so that row is closed
        // first and its right half stays empty.
        if (!half && column == 1) {
            y += kButtonHeight;
            column = 0;
        }
        l.buttons.push_back({&op, half ? PanelRect{kLeft + kHalfWidth * column, y, kHalfWidth, kButtonHeight}
                                       : PanelRect{kLeft, y, kButtonWidth, kButtonHeight}});
        if (half && column == 0) {
            column = 1;
        } else {
            y += kButtonHeight;
            column = 0;
        }
    }
    // A last half-width button without a partner has not moved `y` yet; without this step UNDO
    // would overlap it.
    if (column == 1) y += kButtonHeight;

    l.separators.push_back(y + 4);
    l.undo = {kLeft, y + 12, kButtonWidth, kButtonHeight};
    l.separators.push_back(l.undo.bottom() + 7);
    l.write = {kLeft, l.undo.bottom() + 15, kButtonWidth, kButtonHeight};
    l.panel = {328, 0, 105, l.write.bottom() + 8};
    l.logo = {334, l.panel.bottom() + 3, 88, 31};
    // Without button rows the logo's side needs 236, and four rows bring it to 236 + 4 × 25 = 336,
    // so a fifth row is the first to make the window taller.
    l.clientHeight = std::max(kViewClientHeight, l.logo.bottom() + 13);
    return l;
}

}  // namespace pixolune
