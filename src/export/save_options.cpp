#include "export/save_options.h"

#include <algorithm>
#include <utility>

#include "image_ops/symbol_sets.h"

namespace pixolune::exporting {

void SaveOptions::activate(ImageKind kind) {
    // UpdateOptions then takes TXT and standard away from the colour kind.
    SaveStyle = 0;
    StringStyle = isGrayKind(kind) ? 0 : 1;
    UpdateOptions(kind);
}

bool SaveOptions::shapeArt() const { return SaveStyle != 2 && StringStyle == kShapeStringStyle; }

int SaveOptions::shapeColumns() const { return std::clamp(Columns, kShapeColumnsMin, kShapeColumnsMax); }

void SaveOptions::UpdateOptions(ImageKind kind) {
    const bool colour = !isGrayKind(kind);
    const bool shape = shapeArt();
    // Shape art is the txt and html forms with symbols, as the converter's -f txt --symbols makes it. A
    // text file otherwise always holds standard character art, whichever text style stays selected: the
    // table says so.
    SaveMode = dialogMode(SaveStyle, shape ? 0 : StringStyle);
    // The square size belongs to the high-grade page, width correction and 横の文字数 each to one kind of
    // character art.
    useLayerEnabled = SaveMode == ExportMode::HighGradeHtml;
    widthREnabled = !shape && (SaveMode == ExportMode::StandardHtml || SaveMode == ExportMode::Text);
    columnsEnabled = shape;
    // HTML offers every text style (standard only for a gray kind), TXT standard and shape art, BMP none.
    // Shape art is made of any kind, so the colour kind has TXT while shape is the style selected; it
    // has no other style then, so no choice ever leads the colour kind to a standard text file.
    saveStyle1Enabled = !colour || StringStyle == kShapeStringStyle;
    stringStyle0Enabled = SaveStyle != 2 && !colour;
    stringStyle1Enabled = SaveStyle == 0;
    stringStyle2Enabled = SaveStyle != 2;
}

ExportSettings SaveOptions::exportSettings(ImageKind kind, std::string caption) const {
    ExportSettings s;
    s.saveMode = SaveMode;
    s.kind = kind;
    s.widthCorrection = WidthR;
    s.fine = UseLayer == 1;
    s.caption = std::move(caption);
    if (shapeArt()) {
        // Dark characters on white, as the text file and the page are read; the Shift_JIS and CR LF of
        // the standard art stay.
        s.symbols = &image_ops::symbolSet(image_ops::SymbolSetId::Ascii);
        s.background = image_ops::Background::Light;
        s.dither = image_ops::Dither::None;
        s.widthCorrection = false;  // no blank between matched cells
    }
    return s;
}

}  // namespace pixolune::exporting
