// The option logic of the save settings dialog without its widgets: which format, text style and square
// size are selected, which options are enabled, and the export mode `SaveMode` they condense into.
// `Form3` binds its option buttons and check box to one of these.
#pragma once

#include <string>

#include "export/export_forms.h"

namespace pixolune::exporting {

// "横の文字数": how many characters wide shape-matched art is made.
inline constexpr int kShapeColumnsMin = 8;
inline constexpr int kShapeColumnsMax = 300;
inline constexpr int kShapeColumnsDefault = 80;

// The text style of shape-matched art (シェイプ).
inline constexpr int kShapeStringStyle = 2;

struct SaveOptions {
    // Selections; disabling an option never changes them.
    int SaveStyle = 0;  // 0 HTML, 1 TXT, 2 BMP
    // 0 standard (スタンダード), 1 high grade (ハイグレード), 2 shape (シェイプ)
    int StringStyle = 0;
    int UseLayer = 0;                    // 0 4-point (標準), 1 1-point (超緻密)
    bool WidthR = false;                 // width correction (横幅修正) ticked
    int Columns = kShapeColumnsDefault;  // 横の文字数 of shape art

    // Enabled states of the options that ever change; HTML and BMP are always enabled.
    bool saveStyle1Enabled = true;  // TXT
    bool stringStyle0Enabled = true;
    bool stringStyle1Enabled = true;
    bool stringStyle2Enabled = true;
    bool useLayerEnabled = false;  // both UseLayer options
    bool widthREnabled = true;
    bool columnsEnabled = false;

    ExportMode SaveMode = ExportMode::Bitmap;

    // The dialog became active: the kind's defaults (a gray kind offers TXT and standard and selects HTML
    // with standard; the colour kind takes them away and selects HTML with high grade), then
    // UpdateOptions. WidthR, UseLayer and Columns stay as they are.
    void activate(ImageKind kind);
    // Recomputes the enabled states and SaveMode from the selected format and text style; run after
    // every click of a format, text style or square size option.
    void UpdateOptions(ImageKind kind);

    // Whether the choice is shape-matched art: TXT or HTML with シェイプ. Its picture is not the view but
    // the whole picture resized to Columns (document::ExportPicture).
    bool shapeArt() const;
    // Columns within its bounds.
    int shapeColumns() const;

    // What the export reads from the dialog.
    ExportSettings exportSettings(ImageKind kind, std::string caption = std::string(kMainCaption)) const;
};

}  // namespace pixolune::exporting
