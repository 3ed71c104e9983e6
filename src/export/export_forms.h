// The one table of export forms: each row is everything a front end needs to offer, name, complete and
// write one form. The driver, the save dialog, the converter and its help read it; a new form is one row
// and its writer.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "export/terminal_writer.h"
#include "export/writer.h"
#include "image_ops/cell_matcher.h"
#include "image_ops/symbol_sets.h"
#include "io/text_sink.h"
#include "picture/image_kind.h"

namespace pixolune::exporting {

// `SaveMode`, the form the save dialog's options condense into; Terminal and Png are the converter's own.
enum class ExportMode { Bitmap = 0, Text = 1, StandardHtml = 2, HighGradeHtml = 3, Terminal = 4, Png = 5 };

// Everything an export needs besides the picture: what the dialog holds, or what the converter's options
// say.
struct ExportSettings {
    ExportMode saveMode = ExportMode::StandardHtml;
    ImageKind kind = kLoadedKind;
    bool widthCorrection = false;  // `WidthR`; the standard forms
    bool fine = false;             // `UseLayer(1)`; the high-grade page
    std::string caption = std::string(kMainCaption);
    TextEncoding encoding = TextEncoding::ShiftJis;
    LineEnd lineEnd = LineEnd::CrLf;
    std::string ramp = {};  // the user's characters, dark to light; the standard forms and terminal art
    TerminalColours colours = TerminalColours::TrueColour;  // terminal art
    // Shape-matched art for txt, html and ansi: the symbol set, or nullptr for the standard characters
    // (and the half blocks of terminal art). The half set in colour terminal art is TerminalWriter's.
    const image_ops::SymbolSet* symbols = nullptr;
    // Monochrome art: fixed-colour shape art, and the ramp of txt and terminal art (reversed on Dark).
    image_ops::Background background = image_ops::Background::Light;
    image_ops::Dither dither = image_ops::Dither::None;  // shape art
    // Png: the character form drawn (Text, StandardHtml or Terminal), with the settings above.
    ExportMode artForm = ExportMode::Text;
};

// Makes the writer of a text form for the settings; the kind has been checked against the form.
using WriterFactory = std::unique_ptr<Writer> (*)(const ExportSettings&);

struct ExportForm {
    std::string_view name;  // the converter's: "bmp", "txt", "html", "hi-html", "ansi", "png"
    ExportMode mode;
    std::string_view filterDescription;  // the save dialog's filter: description, then pattern
    std::string_view filterPattern;
    std::string_view extension;  // appended unless the name already ends in it (ASCII case ignored)
    bool acceptsHtm;             // ".htm" counts as the extension too
    bool needsGray;              // offered only for a kind of 2, 4, 8 or 16 gray levels
    // The dialog's options that choose it: `SaveStyle` and, where it matters, `StringStyle` (−1). A form
    // that the dialog does not offer (the converter's own) has `saveStyle` −1.
    int saveStyle;
    int stringStyle;
    std::string_view help;     // one line for the converter's help and manual
    WriterFactory makeWriter;  // nullptr for the bitmap and the PNG, which are no text
};

// In `SaveMode` order: bmp, txt, html, hi-html, ansi, png.
std::span<const ExportForm> allExportForms();
const ExportForm& exportForm(ExportMode mode);
// nullptr when there is no such form.
const ExportForm* findExportForm(std::string_view name);

// The form that the save dialog's selected format (`SaveStyle`) and text style (`StringStyle`) choose:
// the row of that format whose text style is the selected one or does not matter. The bitmap when no
// row matches.
ExportMode dialogMode(int saveStyle, int stringStyle);

// The settings of the character form a PNG draws (its artForm as the mode); any other form's as they are.
ExportSettings drawnSettings(const ExportSettings& settings);

// The save dialog's filter: description, one NUL character, pattern.
std::string filterText(ExportMode mode);

// The name with the form's extension appended unless it already ends in it.
std::string completeExtension(ExportMode mode, std::string_view name);

}  // namespace pixolune::exporting
