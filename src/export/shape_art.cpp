/*
 * Turns an ExportSettings into answers and objects: whether its art goes to the cell matcher,
 * whether that art can be made, and the writer that makes it. checkShapeSettings has to pass
 * before makeShapeWriter is called, since the latter repeats none of its tests. Sizing the picture
 * is a separate step that needs only the picture and a column count. Nothing here keeps state
 * between calls.
 */
#include "export/shape_art.h"

#include "export/shape_writer.h"
#include "image_ops/resize.h"

namespace pixolune::exporting {

bool colourCells(const ExportSettings& s) {
    return s.saveMode == ExportMode::Terminal && !isGrayKind(s.kind) && s.colours != TerminalColours::None;
}

// The pointer is tested first, so the set is read only when there is one. The half set still
// counts as shape-matched in text, for a gray kind or without colours.
bool shapeMatched(const ExportSettings& s) {
    return s.symbols && !(s.symbols->id == image_ops::SymbolSetId::Half && colourCells(s));
}

image_ops::MatchSettings shapeMatchSettings(const ExportSettings& s) {
    image_ops::MatchSettings m;
    // Without a set this falls back to Ascii, so null symbols are never followed.
    m.symbols = s.symbols ? s.symbols->id : image_ops::SymbolSetId::Ascii;
    m.background = s.background;
    m.dither = s.dither;
    m.colours = image_ops::CellColours::Fixed;
    if (colourCells(s)) {
        switch (s.colours) {
            case TerminalColours::Palette256:
                m.colours = image_ops::CellColours::Palette256;
                break;
            case TerminalColours::Basic16:
                m.colours = image_ops::CellColours::Basic16;
                break;
            // None cannot arrive here, because colourCells has already ruled it out.
            default:
                m.colours = image_ops::CellColours::TrueColour;
                break;
        }
    }
    return m;
}

// Every encoding other than Utf8 is judged by the set's shiftJis flag.
bool canWrite(const image_ops::SymbolSet& set, TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 || set.shiftJis;
}

std::string encodingsThatWrite(const image_ops::SymbolSet& set) {
    return set.shiftJis ? "Shift_JIS or UTF-8" : "UTF-8";
}

Status checkShapeSettings(const ExportSettings& s) {
    if (!s.symbols) return Status::success();
    const ExportForm& form = exportForm(s.saveMode);
    if (s.saveMode != ExportMode::Text && s.saveMode != ExportMode::StandardHtml &&
        s.saveMode != ExportMode::Terminal)
        return Error{ErrorCode::InvalidArgument,
                     "symbol sets are for the txt, html and ansi forms, not " + std::string(form.name)};
    // Tested after the form, so settings wrong in both ways are reported for their form.
    if (!canWrite(*s.symbols, s.encoding))
        return Error{ErrorCode::InvalidArgument, "the " + std::string(s.symbols->name) + " symbols need " +
                                                     encodingsThatWrite(*s.symbols) + ": " +
                                                     std::string(charsetName(s.encoding)) +
                                                     " cannot write them"};
    return Status::success();
}

std::unique_ptr<Writer> makeShapeWriter(const ExportSettings& s) {
    ShapeSettings settings;
    // Any mode besides Terminal and Text becomes Page, even one that checkShapeSettings refuses.
    settings.form = s.saveMode == ExportMode::Terminal ? ShapeForm::Terminal
                    : s.saveMode == ExportMode::Text   ? ShapeForm::Text
                                                       : ShapeForm::Page;
    settings.match = shapeMatchSettings(s);
    settings.caption = s.caption;
    return std::make_unique<ShapeWriter>(std::move(settings));
}

Result<Picture> shapeArtPicture(const Picture& picture, int columns) {
    const image_ops::PixelSize size =
        image_ops::shapeArtPixels(picture.width(), picture.height(), columns, 0);
    // The size is judged before it is narrowed to int, so a refused one reaches neither the casts
    // nor the resize.
    if (Status s = image_ops::checkResizeTarget(size.width, size.height); !s) return s.error();
    return image_ops::resizePicture(picture, static_cast<int>(size.width), static_cast<int>(size.height));
}

}  // namespace pixolune::exporting
