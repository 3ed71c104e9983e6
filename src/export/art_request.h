// How an export form shows a pixel, for sizing art by characters: the converter's --columns and --rows
// and the page's "横の文字数" turn a number of characters into pixels through it, so both size alike.
#pragma once

#include <cstdint>

#include "export/export_forms.h"
#include "image_ops/art_size.h"

namespace pixolune::exporting {

// A character cell's height over its width, as the converter assumes unless told otherwise.
inline constexpr image_ops::Ratio kCellAspect{2, 1};

// The request for art `columns` characters wide and/or `rows` lines tall (0: not asked) in the form of
// `settings`: txt, html and gray terminal art one character a pixel (two with width correction) in cells
// of `cellAspect`; colour terminal art half a cell (rows count lines of two pixel rows); hi-html and bmp
// square pixels.
image_ops::ArtRequest artRequestFor(const ExportSettings& settings, std::int64_t columns, std::int64_t rows,
                                    image_ops::Ratio cellAspect = kCellAspect);

}  // namespace pixolune::exporting
