// The picture that an export chosen in the save settings dialog walks, taken from the working picture:
// the view as it is, or for shape-matched art the whole picture the user has (right after a load the
// whole loaded picture, as the resize takes it; after a step the picture as it is) resized to the art's
// 横の文字数. The window's Form3 and the page both take it from here, so both make the same art.
#pragma once

#include "document/working_picture.h"
#include "export/save_options.h"
#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune::document {

class ExportPicture {
  public:
    // TooLarge or OutOfMemory from the resize of shape art; the view itself never fails.
    static Result<ExportPicture> of(const WorkingPicture& work, const exporting::SaveOptions& options);

    // Valid while the working picture is not changed (the view is not copied).
    const Picture& picture() const { return view_ ? *view_ : made_; }

  private:
    const Picture* view_ = nullptr;
    Picture made_;
};

}  // namespace pixolune::document
