/*
 * Describes how many characters or pixel rows go into one character cell of an export form, so
 * that a size in characters can be turned into one in pixels.
 */
#include "export/art_request.h"

namespace pixolune::exporting {

image_ops::ArtRequest artRequestFor(const ExportSettings& settings, std::int64_t columns, std::int64_t rows,
                                    image_ops::Ratio cellAspect) {
    // The nested call sees artForm as the mode; it must not be Png, or the recursion would not
    // end.
    if (settings.saveMode == ExportMode::Png)
        return artRequestFor(drawnSettings(settings), columns, rows, cellAspect);
    image_ops::ArtRequest art{columns, rows, 1, {1, 1}};
    const bool terminal = settings.saveMode == ExportMode::Terminal;
    const bool cells = terminal && !isGrayKind(settings.kind) && settings.colours != TerminalColours::None;
    if (cells) {
        // 40 lines ask for 80 pixel rows, and a 2:1 cell gives square pixels, 2:2.
        art.rows = rows * 2;
        art.pixelAspect = cellAspect;
        art.pixelAspect.denominator *= 2;
        return art;
    }
    const bool text =
        terminal || settings.saveMode == ExportMode::Text || settings.saveMode == ExportMode::StandardHtml;
    if (!text) return art;
    art.charsPerPixel = settings.widthCorrection ? 2 : 1;
    art.pixelAspect = cellAspect;
    art.pixelAspect.denominator *= static_cast<std::uint64_t>(art.charsPerPixel);
    return art;
}

}  // namespace pixolune::exporting
