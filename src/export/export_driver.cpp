#include "export/export_driver.h"

#include <array>

#include "export/high_grade_writer.h"
#include "export/standard_writer.h"
#include "platform/bmp_writer.h"
#include "platform/numeric.h"

namespace pixolune::exporting {

namespace {

constexpr std::array<SaveModeInfo, kSaveModeCount> kModes = {{
    {"24bitﾋﾞｯﾄﾏｯﾌﾟ形式(*.bmp)", "*.bmp", ".bmp"},
    {"ﾃｷｽﾄ形式 (*.txt)", "*.txt", ".txt"},
    {"HTML形式 (*.html)", "*.html", ".html"},
    {"HTML形式(*.html)", "*.html", ".html"},
}};

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The extensions are ASCII, and in UTF-8 an ASCII byte is always a whole character, so comparing the
// last bytes compares the last characters.
bool endsWith(std::string_view name, std::string_view ext) {
    if (name.size() < ext.size()) return false;
    const std::string_view tail = name.substr(name.size() - ext.size());
    for (std::size_t i = 0; i < ext.size(); ++i)
        if (lowerAscii(tail[i]) != ext[i]) return false;
    return true;
}

}  // namespace

const SaveModeInfo* saveModeInfo(int mode) {
    if (mode < 0 || mode >= kSaveModeCount) return nullptr;
    return &kModes[static_cast<std::size_t>(mode)];
}

std::string filterText(int mode) {
    const SaveModeInfo* info = saveModeInfo(mode);
    if (!info) return {};
    std::string text(info->description);
    text.push_back('\0');
    text.append(info->pattern);
    return text;
}

std::string completeExtension(int mode, std::string_view name) {
    const SaveModeInfo* info = saveModeInfo(mode);
    if (!info) return std::string(name);
    if (endsWith(name, info->extension) || (mode >= 2 && endsWith(name, ".htm"))) return std::string(name);
    return std::string(name) + std::string(info->extension);
}

Status writeTextExport(const Picture& view, Writer& writer, TextSink& sink, const RowHook& hook) {
    writer.header(sink);
    const int rows = view.height();
    for (int y = 0; y < rows; ++y) {
        const int width = view.width();
        if (y < view.height()) {
            if (width > 0) writer.row(sink, y, view.row(y), width);
        } else {
            for (int x = 0; x < width; ++x) writer.pixel(sink, x, y, Rgb{255, 255, 255});
        }
        sink.raw("\r\n", 2);
        if (!sink.ok()) return sink.status();
        if (hook && !hook(y + 1, rows)) return Error{ErrorCode::Cancelled, "the export was cancelled"};
    }
    writer.footer(sink);
    return sink.flush();
}

std::string progressCaption(int rowsDone, int heightPixels) {
    return "保存設定ダイアログ...処理中..." + numberText(progressFigure(rowsDone, heightPixels)) + "%";
}

Result<std::unique_ptr<Writer>> makeExportWriter(const ExportSettings& s) {
    if (s.saveMode == 1 || s.saveMode == 2) {
        if (!hasStandardRamp(s.kindLabel))
            return Error{ErrorCode::InvalidArgument,
                         "standard character art needs a picture of 2, 4, 8 or 16 "
                         "gray levels, not \"" +
                             s.kindLabel + "\""};
        return std::unique_ptr<Writer>(std::make_unique<StandardWriter>(
            StandardSettings{s.kindLabel, s.saveMode, s.widthCorrection, s.caption}));
    }
    if (s.saveMode == 3)
        return std::unique_ptr<Writer>(
            std::make_unique<HighGradeWriter>(HighGradeSettings{s.kindLabel, s.fine, s.caption, s.encoding}));
    return Error{ErrorCode::InvalidArgument, "export mode " + std::to_string(s.saveMode) + " writes no text"};
}

Status exportPicture(const Picture& view, const ExportSettings& settings, ByteSink& out,
                     const RowHook& hook) {
    if (settings.saveMode == 0) {
        if (!writeBmp24(view, out)) return Error{ErrorCode::WriteFailed, "the bitmap could not be written"};
        return Status::success();
    }
    Result<std::unique_ptr<Writer>> writer = makeExportWriter(settings);
    if (!writer) return writer.error();
    TextSink sink(out, settings.encoding);
    return writeTextExport(view, **writer, sink, hook);
}

}  // namespace pixolune::exporting
