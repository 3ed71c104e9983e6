// The size the converter gives a picture right after loading, from --columns, --rows, --size and
// --cell-aspect: the number of characters of the art, turned into pixels by how the export form shows a
// pixel (one character or two, cells about twice as tall as wide, or square pixels).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "export/art_request.h"
#include "export/export_forms.h"
#include "image_ops/art_size.h"
#include "picture/result.h"

namespace pixolune::cli {

struct SizeRequest {
    std::int64_t columns = 0;                              // --columns, 0 when not given
    std::int64_t rows = 0;                                 // --rows
    std::optional<image_ops::PixelSize> exact;             // --size
    image_ops::Ratio cellAspect = exporting::kCellAspect;  // --cell-aspect: a cell's height over its width
    bool cellAspectGiven = false;
    // columns and rows are the terminal's, not the user's: the art fits it, and within the decoded-size
    // limit, and no message names them as options.
    bool fitted = false;
    // --fast: a JPEG may be decoded at 1/2, 1/4 or 1/8 of its size first (approximate pixels).
    bool fast = false;

    bool any() const { return columns > 0 || rows > 0 || exact.has_value(); }
};

// A positive decimal such as "2", "2.25" or ".5" (at most 6 decimals, at most 1000), exactly.
std::optional<image_ops::Ratio> parseRatio(std::string_view text);

// "WxH" of two whole numbers (no sign, no blanks).
std::optional<image_ops::PixelSize> parsePixelSize(std::string_view text);

// How the export form shows a pixel: txt, html and gray terminal art one character (two with width
// correction) in cells of the request's aspect; colour terminal art half a cell (rows count lines of two
// pixel rows); hi-html and bmp square.
image_ops::ArtRequest artRequest(const SizeRequest& request, const exporting::ExportSettings& settings);

// The pixels a width × height picture becomes (for shape-matched art whole cells of 8 × 16 pixels,
// image_ops::shapeArtPixels); InvalidArgument or TooLarge (with the sizes, for the user)
// when that is not a picture of at least 1 × 1 within the decoded-size limit. Art fitted to a terminal is
// made smaller, keeping its proportions, where the terminal's size would pass the limit.
Result<image_ops::PixelSize> resizedSize(const SizeRequest& request,
                                         const exporting::ExportSettings& settings, int width, int height);

// With --fast, the largest of 8, 4 and 2 by which a width × height JPEG can be decoded smaller and still be
// at least `target` each way (libjpeg's scaled size is the size divided, rounded up); 1 when none.
int fastScale(int width, int height, image_ops::PixelSize target);

// The options as written, for messages ("--columns 80 --cell-aspect 2.2"); a fitted size as "a terminal of
// 80 x 23".
std::string describe(const SizeRequest& request);

}  // namespace pixolune::cli
