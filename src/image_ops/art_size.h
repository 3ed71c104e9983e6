// The size arithmetic of resizing, as pure functions in exact integer arithmetic: the resize dialog's
// proposal and its aspect link, and how many pixels art of a given number of characters needs. Shared by
// the window, the converter and terminal fitting, so each front end sizes a picture the same way.
#pragma once

#include <cstdint>

namespace pixolune::image_ops {

// A width × height in pixels; 64-bit, so a size asked for beyond any picture is still told exactly (the
// resize refuses it by checkResizeTarget).
struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// A positive exact ratio numerator / denominator.
struct Ratio {
    std::uint64_t numerator = 1;
    std::uint64_t denominator = 1;
};

// The other side that keeps the proportions when one side becomes `side`: max(1, round-half-even(side ×
// to ÷ from)). The dialog's link: the height for a width is linkedSide(width, W, H), and conversely.
std::int64_t linkedSide(std::int64_t side, std::int64_t from, std::int64_t to);

// The dialog's link within a limit: `side` (of the `from` dimension) and its partner as linkedSide gives
// it, where a partner beyond `limit` lowers the side to the largest whose partner fits. 1000 × 800, the
// height typed as 300 (partner 375): 240 and 300. Only where not even side 1 fits is the partner cut.
PixelSize linkedWithin(std::int64_t side, std::int64_t from, std::int64_t to, std::int64_t limit);

// The size that fits a W × H picture into a box × box view keeping its proportions; a picture that fits
// keeps its own size. 4000 × 3000 into 300 gives 300 × 225.
PixelSize fitInto(std::int64_t width, std::int64_t height, std::int64_t box);

// What art is to be: `columns` characters wide and/or `rows` lines tall (0: not asked). Each pixel is
// `charsPerPixel` characters wide (2 for the text forms with width correction) and one line tall, and
// seen `pixelAspect` times as tall as it is wide: the cell aspect (the height of a character cell over its
// width, about 2) over charsPerPixel for the text forms, 1 for forms whose pixels are square.
struct ArtRequest {
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    int charsPerPixel = 1;
    Ratio pixelAspect;
};

// The pixels a W × H picture becomes for `request`, keeping its proportions as the art is seen. Columns
// alone: floor(columns ÷ charsPerPixel) wide and the height to match; rows alone: that many rows and the
// width to match; both: the largest of those that fits inside columns × rows. A side that follows the
// other is at least 1; the side asked for is 0 when fewer columns than charsPerPixel were asked. Neither
// asked: the picture's own size.
PixelSize artPixels(std::int64_t width, std::int64_t height, const ArtRequest& request);

}  // namespace pixolune::image_ops
