// The engine of the export, shared by the settings dialog and the command-line converter: the row walk
// that feeds a writer, and one entry that writes a whole export (bitmap or text) to a ByteSink, so both
// front ends give the same bytes for the same settings.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "export/export_forms.h"
#include "export/writer.h"
#include "io/byte_sink.h"
#include "io/text_sink.h"
#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune::exporting {

// Called after every finished row with the rows done (1..rowCount) and the row count taken at the start;
// returning false stops the export (Cancelled).
using RowHook = std::function<bool(int rowsDone, int rowCount)>;

// Walks the view: the writer's header; for every row y of the height taken once at the start, the row's
// pixels (its width read anew for each row) to the writer, then the sink's line end (unless the writer
// ends its own lines), then the hook; after the last row the writer's footer and the sink's flush. A row
// no longer inside the view reads as white (every point outside a picture reads as −1). Stops at the
// first sink failure or when the hook says so; the sink is not flushed then.
Status writeTextExport(const Picture& view, Writer& writer, TextSink& sink, const RowHook& hook = {});

// Rows [first, end) of the view for a writer that writes in bands (Writer::bandRows), with the header
// before them when `first` is 0 and the footer after them when `end` is the height; then the sink's
// flush. Joined in order, the bands of a picture are the bytes of writeTextExport.
Status writeTextBand(const Picture& view, Writer& writer, TextSink& sink, int first, int end);

// The dialog's caption while rows are written: "保存設定ダイアログ...処理中... 42%".
std::string progressCaption(int rowsDone, int heightPixels);

// The writer of a text form. Refuses the bitmap, a form that needs a gray kind for the colour kind (unless
// shape-matched), and symbols where checkShapeSettings (export/shape_art.h) refuses them.
Result<std::unique_ptr<Writer>> makeExportWriter(const ExportSettings& settings);

// The whole export of `view` into `out`: the 24-bit bitmap (no hook calls; refused with symbols), the PNG
// drawing of the settings' art form (exporting::exportArtPng; no hook calls), otherwise
// the writer of makeExportWriter walked by writeTextExport through a TextSink of the settings' encoding. The
// caller commits or discards `out` by the Status.
Status exportPicture(const Picture& view, const ExportSettings& settings, ByteSink& out,
                     const RowHook& hook = {});

}  // namespace pixolune::exporting
