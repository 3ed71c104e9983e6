// The selection box dragged over the view, and the crop to it.
#include <algorithm>
#include <cmath>

#include "image_ops/crop.h"
#include "main_window/form1.h"

namespace pixolune {
namespace {

// A mouse coordinate as a 16-bit integer, nearest, ties to even (far outside the view it saturates).
short toShort(float v) {
    const double r = std::nearbyint(static_cast<double>(v));
    return static_cast<short>(std::clamp(r, -32768.0, 32767.0));
}

}  // namespace

void Form1::Picture1_MouseDown(float x, float y) {
    if (busy()) return;
    StartX = toShort(x);
    StartY = toShort(y);
    if (Selected == -1) {
        // Bounds inclusive, each sum rounded to single precision as it is stored.
        const bool inside = box.Left <= x && x <= static_cast<float>(box.Left + box.Width) && box.Top <= y &&
                            y <= static_cast<float>(box.Top + box.Height);
        // An empty rectangle is no crop: a press on it starts a new drag.
        if (inside && box.Width > 0 && box.Height > 0) {
            if (document_.hasPicture()) cropToBox();
            return;
        }
    }
    Dragging = -1;
    box.Visible = true;
    ui_.Picture1->update();
}

void Form1::Picture1_MouseMove(float x, float y) {
    if (busy() || Dragging != -1) return;
    if (Selected == -1) Selected = 0;  // dragging a new rectangle drops the old selection
    const auto span = [](float pointer, short start, float limit, float& from, float& size) {
        from = pointer > start ? static_cast<float>(start) : pointer;
        if (from < 0) from = 0;
        size = pointer > start ? pointer - from : static_cast<float>(start) - from;
        if (limit < static_cast<float>(from + size)) size = limit - from;
    };
    span(x, StartX, static_cast<float>(Picture1Surface.width()), box.Left, box.Width);
    span(y, StartY, static_cast<float>(Picture1Surface.height()), box.Top, box.Height);
    ui_.Picture1->update();
}

void Form1::Picture1_MouseUp(float x, float y) {
    if (busy()) return;
    Dragging = 0;
    const bool sameX = x == static_cast<float>(StartX);
    const bool sameY = y == static_cast<float>(StartY);
    if (sameX && sameY) {
        box.Visible = false;
        Selected = 0;
    } else if (!sameX && !sameY) {
        Selected = -1;
    }
    // One coordinate unchanged: the thin rectangle stays visible, not selected.
    ui_.Picture1->update();
}

void Form1::cropToBox() {
    // The crop takes what the user sees: the drawn image under the box, which never reaches past the
    // view (the rounded sides are kept within it).
    const auto pixels = [](float v) { return static_cast<int>(std::nearbyint(v)); };
    image_ops::CropRect rect{pixels(box.Left), pixels(box.Top), pixels(box.Width), pixels(box.Height)};
    rect.width = std::min(rect.width, Picture1Surface.width() - rect.x);
    rect.height = std::min(rect.height, Picture1Surface.height() - rect.y);

    // The model writes the snapshot before the view changes, so a folder that cannot be written leaves
    // the picture as it was (the store has told the user). The picture before the crop is gone: the
    // labels and undo say so.
    if (!document_.apply(document::Step{image_ops::findOperation("crop"), rect})) return;
    ui_.HScroll1->hide();
    ui_.VScroll1->hide();
    Wid = box.Width;
    Hgt = box.Height;
    setSizeCaption();
    box.Width = 0;
    box.Height = 0;
    box.Visible = false;
    updateCommands();
    ui_.HScroll1->setValue(0);
    ui_.VScroll1->setValue(0);
    ui_.Picture1->update();
}

}  // namespace pixolune
