#include "export/save_options.h"

#include <utility>

namespace pixolune::exporting {

void SaveOptions::activate(ImageKind kind) {
    const bool colour = !isGrayKind(kind);
    saveStyle1Enabled = !colour;
    stringStyle0Enabled = !colour;
    SaveStyle = 0;
    StringStyle = colour ? 1 : 0;
    UpdateOptions(kind);
}

void SaveOptions::UpdateOptions(ImageKind kind) {
    const bool colour = !isGrayKind(kind);
    if (SaveStyle == 0) {
        stringStyle0Enabled = !colour;
        stringStyle1Enabled = true;
        useLayerEnabled = StringStyle == 1;
        widthREnabled = StringStyle != 1;
        SaveMode = StringStyle == 1 ? ExportMode::HighGradeHtml : ExportMode::StandardHtml;
    } else if (SaveStyle == 1) {
        // A text file always holds standard character art, whichever text style stays selected.
        stringStyle0Enabled = true;
        stringStyle1Enabled = false;
        useLayerEnabled = false;
        widthREnabled = true;
        SaveMode = ExportMode::Text;
    } else {
        stringStyle0Enabled = false;
        stringStyle1Enabled = false;
        useLayerEnabled = false;
        widthREnabled = false;
        SaveMode = ExportMode::Bitmap;
    }
}

ExportSettings SaveOptions::exportSettings(ImageKind kind, std::string caption) const {
    ExportSettings s;
    s.saveMode = SaveMode;
    s.kind = kind;
    s.widthCorrection = WidthR;
    s.fine = UseLayer == 1;
    s.caption = std::move(caption);
    return s;
}

}  // namespace pixolune::exporting
