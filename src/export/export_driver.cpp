/*
 * Chooses how an export is written and walks the picture's rows through a text writer.
 * exportPicture sends PNG drawings and bitmaps to their own encoders and everything else through
 * makeExportWriter and writeTextExport. The whole walk and the banded one share writeRow, so a row
 * comes out alike in both. In either, the header must precede the rows and the footer follow them.
 */
#include "export/export_driver.h"

#include <vector>

#include "codecs/bmp_writer.h"
#include "export/art_drawing.h"
#include "export/save_dialog_texts.h"
#include "export/shape_art.h"
#include "picture/numeric.h"

namespace pixolune::exporting {

namespace {

// Row y of the view to the writer, then the line end unless the writer ends its own lines.
void writeRow(const Picture& view, Writer& writer, TextSink& sink, int y, std::vector<std::uint32_t>& white) {
    // The view is read through the hook's turns of the event loop, so its size is read anew.
    const int width = view.width();
    if (y < view.height()) {
        // A view without width passes no pixels to the writer, but the line end below is still
        // written.
        if (width > 0) writer.row(sink, y, view.row(y), width);
    } else {
        // The caller keeps this buffer between rows, so its storage can be reused; it is refilled
        // to the width of the moment.
        white.assign(static_cast<std::size_t>(width), 0xFFFFFFu);
        writer.row(sink, y, white.data(), width);
    }
    if (!writer.endsOwnLines()) sink.endLine();
}

HeaderInfo headerInfo(const Picture& view) { return {view.width(), view.height()}; }

}  // namespace

Status writeTextExport(const Picture& view, Writer& writer, TextSink& sink, const RowHook& hook) {
    writer.header(sink, headerInfo(view));
    const int rows = view.height();
    std::vector<std::uint32_t> white;
    for (int y = 0; y < rows; ++y) {
        writeRow(view, writer, sink, y, white);
        // Tested before the hook, so a failed write is reported as such and not as a cancellation.
        if (!sink.ok()) return sink.status();
        if (hook && !hook(y + 1, rows)) return Error{ErrorCode::Cancelled, "the export was cancelled"};
    }
    writer.footer(sink);
    return sink.flush();
}

Status writeTextBand(const Picture& view, Writer& writer, TextSink& sink, int first, int end) {
    if (first == 0) writer.header(sink, headerInfo(view));
    std::vector<std::uint32_t> white;
    // `end` should not exceed the height, since writeRow would add white rows beyond it.
    for (int y = first; y < end && sink.ok(); ++y) writeRow(view, writer, sink, y, white);
    if (end >= view.height()) writer.footer(sink);
    return sink.flush();
}

std::string progressCaption(int rowsDone, int heightPixels) {
    return std::string(kSaveDialogCaption) + "...処理中..." +
           numberText(progressFigure(rowsDone, heightPixels)) + "%";
}

Result<std::unique_ptr<Writer>> makeExportWriter(const ExportSettings& s) {
    const ExportForm& form = exportForm(s.saveMode);
    if (Status shape = checkShapeSettings(s); !shape) return shape.error();
    // The bitmap and the PNG have no factory, so this test must come before the call through it
    // below.
    if (!form.makeWriter)
        return Error{ErrorCode::InvalidArgument, "the " + std::string(form.name) + " form writes no text"};
    // Shape-matched art reads colour pictures as well as gray ones.
    if (form.needsGray && !isGrayKind(s.kind) && !s.symbols)
        return Error{ErrorCode::InvalidArgument,
                     "standard character art needs a picture of 2, 4, 8 or 16 "
                     "gray levels, not \"" +
                         std::string(kindLabel(s.kind)) + "\""};
    return form.makeWriter(s);
}

Status exportPicture(const Picture& view, const ExportSettings& settings, ByteSink& out,
                     const RowHook& hook) {
    // Must come first: the PNG form has no text writer either and would fall into the bitmap
    // branch below. drawnSettings replaces Png by the art form, which drawArt requires.
    if (settings.saveMode == ExportMode::Png) return exportArtPng(view, drawnSettings(settings), out);
    // The bitmap branch never reaches makeExportWriter, so the symbols are checked here for it.
    if (Status shape = checkShapeSettings(settings); !shape) return shape;
    if (!exportForm(settings.saveMode).makeWriter) {
        if (!writeBmp24(view, out)) return Error{ErrorCode::WriteFailed, "the bitmap could not be written"};
        return Status::success();
    }
    Result<std::unique_ptr<Writer>> writer = makeExportWriter(settings);
    if (!writer) return writer.error();
    TextSink sink(out, settings.encoding, settings.lineEnd);
    return writeTextExport(view, **writer, sink, hook);
}

}  // namespace pixolune::exporting
