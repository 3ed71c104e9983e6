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
    // A text file always holds standard character art, whichever text style stays selected: the table
    // says so.
    SaveMode = dialogMode(SaveStyle, StringStyle);
    // The square size belongs to the high-grade page, width correction to standard art.
    useLayerEnabled = SaveMode == ExportMode::HighGradeHtml;
    widthREnabled = SaveMode == ExportMode::StandardHtml || SaveMode == ExportMode::Text;
    // HTML offers both text styles (standard only for a gray kind), TXT standard art alone, BMP none.
    stringStyle0Enabled = SaveStyle == 0 ? !colour : SaveStyle == 1;
    stringStyle1Enabled = SaveStyle == 0;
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
