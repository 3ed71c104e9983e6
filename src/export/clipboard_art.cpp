#include "export/clipboard_art.h"

namespace pixolune::exporting {

std::optional<ExportSettings> clipboardSettings(const ExportSettings& chosen) {
    if (chosen.saveMode != ExportMode::Text && chosen.saveMode != ExportMode::StandardHtml)
        return std::nullopt;
    ExportSettings text = chosen;
    text.saveMode = ExportMode::Text;  // the page's art without the page around it
    text.encoding = TextEncoding::Utf8;
    text.lineEnd = LineEnd::Lf;
    return text;
}

}  // namespace pixolune::exporting
