/*
 * Supplies the export's source picture, either borrowed from the view or owned after a resize.
 */
#include "document/export_picture.h"

#include <utility>

#include "export/shape_art.h"

namespace pixolune::document {

Result<ExportPicture> ExportPicture::of(const WorkingPicture& work, const exporting::SaveOptions& options) {
    ExportPicture p;
    if (!options.shapeArt()) {
        p.view_ = &work.view.image();
        return p;
    }
    Result<Picture> resized = exporting::shapeArtPicture(work.whole(), options.shapeColumns());
    if (!resized) return resized.error();
    // `view_` stays null on this path, which makes picture() return `made_`.
    p.made_ = std::move(*resized);
    return p;
}

}  // namespace pixolune::document
