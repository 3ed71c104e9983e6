/*
 * Turns the text of the size options into numbers, and a size request into the pixels a picture is
 * resized to. Ratios are kept as whole numbers over a power of ten, so parsing rounds nothing.
 * resizedSize takes the size from one source, shrinks it only if it was fitted to a terminal, then
 * has it checked, and describe names the request when that check fails. fastScale works from a
 * target size already settled.
 */
#include "cli/sizing.h"

#include <algorithm>
#include <cmath>

#include "export/art_request.h"
#include "export/shape_art.h"
#include "image_ops/cell_matcher.h"
#include "image_ops/resize.h"
#include "picture/limits.h"

namespace pixolune::cli {
namespace {

std::optional<std::uint64_t> digits(std::string_view s) {
    // Eighteen digits stay below 10^18, so the sum cannot overflow and the value also fits the
    // signed sides parsePixelSize casts it to.
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::string ratioText(image_ops::Ratio r) {
    std::string whole = std::to_string(r.numerator / r.denominator);
    std::uint64_t rest = r.numerator % r.denominator;
    if (rest == 0) return whole;
    std::string decimals;
    // Long division, one digit for each factor of ten in the denominator, ending early once
    // nothing is left: 225/100 leaves 25, then gives 2 and 5, so "2.25"; 250/100 gives "2.5".
    for (std::uint64_t d = r.denominator; rest != 0 && d > 1; d /= 10) {
        rest *= 10;
        decimals += static_cast<char>('0' + rest / r.denominator);
        rest %= r.denominator;
    }
    return whole + "." + decimals;
}

// The largest size of the proportions of `size` within the decoded-size limit.
image_ops::PixelSize withinLimit(image_ops::PixelSize size) {
    constexpr auto kMaxPixels = static_cast<std::int64_t>(kMaxDecodedBytes / kBytesPerDecodedPixel);
    // Both sides shrink by the square root of limit over area. The roots are taken side by side,
    // so width times height is never formed. Neither side may be zero, which resizedSize checks
    // first.
    const double scale = std::sqrt(static_cast<double>(kMaxPixels) / static_cast<double>(size.width)) /
                         std::sqrt(static_cast<double>(size.height));
    std::int64_t width = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::floor(static_cast<double>(size.width) * scale)), 1, size.width);
    // The height that goes with the floored width may still pass the limit, so the width drops a
    // column at a time until the pair fits.
    for (;; --width) {
        const std::int64_t height = image_ops::linkedSide(width, size.width, size.height);
        if (fitsDecodedLimit(width, height)) return {width, height};
        // Too tall even at one column: the proportions are given up, which also ends the loop.
        if (width == 1) return {1, kMaxPixels};
    }
}

}  // namespace

std::optional<image_ops::Ratio> parseRatio(std::string_view text) {
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (fraction.size() > 6 || (dot != std::string_view::npos && fraction.empty())) return std::nullopt;
    // ".5" has a whole part of 0; empty text has no fraction either and is refused by digits.
    const std::optional<std::uint64_t> w = whole.empty() && !fraction.empty() ? 0 : digits(whole);
    const std::optional<std::uint64_t> f = fraction.empty() ? 0 : digits(fraction);
    // Bounding the whole part here keeps the multiplication below from overflowing.
    if (!w || !f || *w > 1000) return std::nullopt;
    std::uint64_t denominator = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) denominator *= 10;
    const std::uint64_t numerator = *w * denominator + *f;
    // Catches what the whole part alone lets through: "1000.5" is 10005 over 10, above 10000.
    if (numerator == 0 || numerator > 1000 * denominator) return std::nullopt;
    return image_ops::Ratio{numerator, denominator};
}

std::optional<image_ops::PixelSize> parsePixelSize(std::string_view text) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint64_t> w = digits(text.substr(0, x));
    // A second x lands in this part and is refused as a non-digit. Zero sides pass here and are
    // left to resizedSize.
    const std::optional<std::uint64_t> h = digits(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return image_ops::PixelSize{static_cast<std::int64_t>(*w), static_cast<std::int64_t>(*h)};
}

image_ops::ArtRequest artRequest(const SizeRequest& request, const exporting::ExportSettings& settings) {
    return exporting::artRequestFor(settings, request.columns, request.rows, request.cellAspect);
}

Result<image_ops::PixelSize> resizedSize(const SizeRequest& request,
                                         const exporting::ExportSettings& settings, int width, int height) {
    // Shape art is made of whole cells of pixels, so the size is a number of cells.
    const bool cells = exporting::shapeMatched(exporting::drawnSettings(settings));
    image_ops::PixelSize size =
        request.exact ? *request.exact
        : cells ? image_ops::shapeArtPixels(width, height, request.columns, request.rows, request.cellAspect)
                : image_ops::artPixels(width, height, artRequest(request, settings));
    // Only a fitted size is shrunk; one the user asked for goes unchanged to the check below.
    if (request.fitted && size.width > 0 && size.height > 0 && !fitsDecodedLimit(size.width, size.height))
        size = withinLimit(size);
    if (Status s = image_ops::checkResizeTarget(size.width, size.height); !s)
        return Error{s.error().code, describe(request) + " for a picture of " + std::to_string(width) +
                                         " x " + std::to_string(height) + " pixels: " + s.error().detail};
    return size;
}

int fastScale(int width, int height, image_ops::PixelSize target) {
    // Largest first, rounding up: 1000 x 750 for a target of 240 x 180 gives 125 x 94 at 8, too
    // small, then 250 x 188 at 4, so 4.
    for (const int k : {8, 4, 2})
        if ((width + k - 1) / k >= target.width && (height + k - 1) / k >= target.height) return k;
    return 1;
}

std::string describe(const SizeRequest& request) {
    std::string text;
    const auto add = [&](const std::string& piece) { text += (text.empty() ? "" : " ") + piece; };
    if (request.exact)
        add("--size " + std::to_string(request.exact->width) + "x" + std::to_string(request.exact->height));
    if (request.fitted) {
        add("a terminal of " + std::to_string(request.columns) +
            (request.rows > 0 ? " x " + std::to_string(request.rows) : std::string(" columns")));
    } else {
        if (request.columns > 0) add("--columns " + std::to_string(request.columns));
        if (request.rows > 0) add("--rows " + std::to_string(request.rows));
    }
    // Named only when given, so a message never shows a default as the user's option.
    if (request.cellAspectGiven) add("--cell-aspect " + ratioText(request.cellAspect));
    if (request.fast) add("--fast");
    return text;
}

}  // namespace pixolune::cli
