// The places of the main window's command panel and what lies below it, worked out from the operation
// table: the operations' buttons flow from the top of their group in table order, and everything after
// them (UNDO, the save button, their separators, the panel's height, the logo and the window's height)
// follows the flow, so a new button row never lands on another control.
#pragma once

#include <span>
#include <vector>

#include "image_ops/operations.h"

namespace pixolune {

struct PanelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int bottom() const { return y + height; }
    friend bool operator==(const PanelRect&, const PanelRect&) = default;
};

struct PanelLayout {
    struct Button {
        const image_ops::Operation* op;
        PanelRect place;  // in the panel `Frame2`
    };
    std::vector<Button> buttons;  // `CmdMain`, in table order
    PanelRect load;               // `CmdLoad`
    PanelRect list;               // `List1`
    PanelRect undo;               // `CmdUNDO`
    PanelRect write;              // `CmdWrite`
    std::vector<int> separators;  // the y of each separator line, top to bottom
    PanelRect panel;              // `Frame2`, in the window
    PanelRect logo;               // `Picture3`, in the window below the panel
    int clientHeight = 0;         // the window's inside: as the view needs, taller when the panel does
};

// The layout for the operations of `operations` that have a panel button: the half-width ones two to a
// row, the others one to a row.
PanelLayout layoutPanel(std::span<const image_ops::Operation> operations);

}  // namespace pixolune
