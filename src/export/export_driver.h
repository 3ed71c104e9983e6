// The engine of the export, shared by the settings dialog and the command-line converter: the mode table
// and file-name completion, the row walk that feeds a writer, and one entry that writes a whole export
// (bitmap or text) to a ByteSink, so both front ends give the same bytes for the same settings.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "export/text_sink.h"
#include "export/writer.h"
#include "platform/byte_sink.h"
#include "platform/picture.h"
#include "platform/result.h"

namespace pixolune::exporting {

// `SaveMode`: 0 bitmap, 1 text file, 2 standard HTML page, 3 high-grade HTML page.
struct SaveModeInfo {
    std::string_view description;  // shown in the save dialog's filter
    std::string_view pattern;
    std::string_view extension;  // appended unless the name already ends in it
};
inline constexpr int kSaveModeCount = 4;
// Null outside 0..3.
const SaveModeInfo* saveModeInfo(int mode);

// The save dialog's filter: description, one NUL character, pattern. Empty outside 0..3.
std::string filterText(int mode);

// The name with the mode's extension appended unless it already ends in it; the test ignores ASCII
// case, and modes 2 and 3 accept ".htm" as well as ".html". A mode outside 0..3 leaves the name alone.
std::string completeExtension(int mode, std::string_view name);

// Called after every finished row with the rows done (1..rowCount) and the row count taken at the start;
// returning false stops the export (Cancelled).
using RowHook = std::function<bool(int rowsDone, int rowCount)>;

// Walks the view: the writer's header; for every row y of the height taken once at the start, the row's
// pixels (its width read anew for each row) to the writer, then CR LF, then the hook; after the last row
// the writer's footer and the sink's flush. A row no longer inside the view reads as white (every point
// outside a picture reads as −1). Stops at the first sink failure or when the hook says so; the sink is
// not flushed then.
Status writeTextExport(const Picture& view, Writer& writer, TextSink& sink, const RowHook& hook = {});

// The dialog's caption while rows are written: "保存設定ダイアログ...処理中... 42%".
std::string progressCaption(int rowsDone, int heightPixels);

// Everything an export needs besides the picture: what the dialog holds, or what the converter's options
// say.
struct ExportSettings {
    int saveMode = 2;
    std::string kindLabel;
    bool widthCorrection = false;  // `WidthR`; modes 1 and 2
    bool fine = false;             // `UseLayer(1)`; mode 3
    std::string caption = std::string(kMainCaption);
    TextEncoding encoding = TextEncoding::ShiftJis;
};

// The writer of a text mode (1 to 3). Refuses mode 0 or an unknown mode, and modes 1 and 2 for a kind
// that has no ramp (the colour kind).
Result<std::unique_ptr<Writer>> makeExportWriter(const ExportSettings& settings);

// The whole export of `view` into `out`: the 24-bit bitmap for mode 0 (no hook calls), otherwise the
// writer of makeExportWriter walked by writeTextExport through a TextSink of the settings' encoding.
// The caller commits or discards `out` by the Status.
Status exportPicture(const Picture& view, const ExportSettings& settings, ByteSink& out,
                     const RowHook& hook = {});

}  // namespace pixolune::exporting
