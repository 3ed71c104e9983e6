#include "export/export_forms.h"

#include <array>

#include "export/high_grade_writer.h"
#include "export/shape_art.h"
#include "export/standard_writer.h"
#include "picture/ascii.h"

namespace pixolune::exporting {
namespace {

// Monochrome art for a dark background takes the ramp reversed; the page is always dark on white.
bool lightOnDark(const ExportSettings& s) {
    return s.saveMode != ExportMode::StandardHtml && s.background == image_ops::Background::Dark;
}

std::unique_ptr<Writer> standardWriter(const ExportSettings& s) {
    if (s.symbols) return makeShapeWriter(s);
    return std::make_unique<StandardWriter>(StandardSettings{s.kind, s.saveMode == ExportMode::StandardHtml,
                                                             s.widthCorrection, s.caption, s.ramp,
                                                             lightOnDark(s)});
}

std::unique_ptr<Writer> terminalWriter(const ExportSettings& s) {
    if (shapeMatched(s)) return makeShapeWriter(s);
    return std::make_unique<TerminalWriter>(
        TerminalSettings{s.kind, s.colours, s.widthCorrection, s.ramp, lightOnDark(s)});
}

std::unique_ptr<Writer> highGradeWriter(const ExportSettings& s) {
    return std::make_unique<HighGradeWriter>(HighGradeSettings{s.kind, s.fine, s.caption, s.encoding});
}

using enum ExportMode;

constexpr std::array<ExportForm, 6> kForms = {{
    {"bmp", Bitmap, "24bitﾋﾞｯﾄﾏｯﾌﾟ形式(*.bmp)", "*.bmp", ".bmp", false, false, 2, -1,
     "the 24-bit bitmap of the working picture", nullptr},
    {"txt", Text, "ﾃｷｽﾄ形式 (*.txt)", "*.txt", ".txt", false, true, 1, -1,
     "standard character art, plain text", standardWriter},
    {"html", StandardHtml, "HTML形式 (*.html)", "*.html", ".html", true, true, 0, 0,
     "standard character art in a 6pt HTML page", standardWriter},
    {"hi-html", HighGradeHtml, "HTML形式(*.html)", "*.html", ".html", true, false, 0, 1,
     "high-grade page of coloured squares (■)", highGradeWriter},
    // ANSI art files are conventionally ".ans"; the dialog does not offer the form.
    {"ansi", Terminal, "", "", ".ans", false, false, -1, -1,
     "art for a terminal: colour cells of shape-matched symbols with escapes, gray as txt (UTF-8, LF)",
     terminalWriter},
    // A drawing of one of the character forms, for sharing; the window's dialog does not offer it.
    {"png", Png, "", "", ".png", false, false, -1, -1,
     "character art drawn as a picture, 8 x 16 pixels a character (--art-form)", nullptr},
}};

// exportForm() indexes the table by the mode.
static_assert(kForms[0].mode == Bitmap && kForms[1].mode == Text && kForms[2].mode == StandardHtml &&
              kForms[3].mode == HighGradeHtml && kForms[4].mode == Terminal && kForms[5].mode == Png);

// The extensions are ASCII, and in UTF-8 an ASCII byte is always a whole character, so comparing the
// last bytes compares the last characters.
bool endsWith(std::string_view name, std::string_view ext) {
    return name.size() >= ext.size() && equalsLowerAscii(name.substr(name.size() - ext.size()), ext);
}

}  // namespace

std::span<const ExportForm> allExportForms() { return kForms; }

const ExportForm& exportForm(ExportMode mode) { return kForms[static_cast<std::size_t>(mode)]; }

const ExportForm* findExportForm(std::string_view name) {
    for (const ExportForm& f : kForms)
        if (f.name == name) return &f;
    return nullptr;
}

ExportMode dialogMode(int saveStyle, int stringStyle) {
    for (const ExportForm& f : kForms)
        if (f.saveStyle >= 0 && f.saveStyle == saveStyle &&
            (f.stringStyle < 0 || f.stringStyle == stringStyle))
            return f.mode;
    return Bitmap;
}

ExportSettings drawnSettings(const ExportSettings& settings) {
    ExportSettings s = settings;
    if (s.saveMode == Png) s.saveMode = s.artForm;
    return s;
}

std::string filterText(ExportMode mode) {
    const ExportForm& form = exportForm(mode);
    std::string text(form.filterDescription);
    text.push_back('\0');
    text.append(form.filterPattern);
    return text;
}

std::string completeExtension(ExportMode mode, std::string_view name) {
    const ExportForm& form = exportForm(mode);
    if (endsWith(name, form.extension) || (form.acceptsHtm && endsWith(name, ".htm")))
        return std::string(name);
    return std::string(name) + std::string(form.extension);
}

}  // namespace pixolune::exporting
