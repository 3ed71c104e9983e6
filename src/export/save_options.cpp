#include "export/save_options.h"

#include <utility>

#include "platform/kind_labels.h"

namespace pixolune::exporting {

void SaveOptions::activate(std::string_view kindLabel) {
    const bool colour = kindLabel == kind::kColour;
    saveStyle1Enabled = !colour;
    stringStyle0Enabled = !colour;
    SaveStyle = 0;
    StringStyle = colour ? 1 : 0;
    UpdateOptions(kindLabel);
}

void SaveOptions::UpdateOptions(std::string_view kindLabel) {
    const bool colour = kindLabel == kind::kColour;
    if (SaveStyle == 0) {
        stringStyle0Enabled = !colour;
        stringStyle1Enabled = true;
        useLayerEnabled = StringStyle == 1;
        widthREnabled = StringStyle != 1;
        SaveMode = StringStyle == 1 ? 3 : 2;
    } else if (SaveStyle == 1) {
        // A text file always holds standard character art, whichever text style stays selected.
        stringStyle0Enabled = true;
        stringStyle1Enabled = false;
        useLayerEnabled = false;
        widthREnabled = true;
        SaveMode = 1;
    } else {
        stringStyle0Enabled = false;
        stringStyle1Enabled = false;
        useLayerEnabled = false;
        widthREnabled = false;
        SaveMode = 0;
    }
}

ExportSettings SaveOptions::exportSettings(std::string kindLabel, std::string caption) const {
    ExportSettings s;
    s.saveMode = SaveMode;
    s.kindLabel = std::move(kindLabel);
    s.widthCorrection = WidthR;
    s.fine = UseLayer == 1;
    s.caption = std::move(caption);
    return s;
}

}  // namespace pixolune::exporting
