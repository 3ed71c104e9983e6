// Character art as plain text, for the clipboard: what the chosen character form holds, in UTF-8 with LF
// line ends, as forums, chats and editors take pasted text. Only forms of characters have it: the bitmap
// and the high-grade page (squares in coloured elements) have none.
#pragma once

#include <optional>

#include "export/export_forms.h"

namespace pixolune::exporting {

// The export that gives the text of `chosen`'s art: standard art (the text file's, width correction as
// chosen) for the text file and the standard page, in UTF-8 with LF. Nothing for another form.
std::optional<ExportSettings> clipboardSettings(const ExportSettings& chosen);

}  // namespace pixolune::exporting
