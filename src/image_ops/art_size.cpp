#include "image_ops/art_size.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace pixolune::image_ops {
namespace {

// Products of a side, a side and a ratio's parts reach beyond 64 bits.
__extension__ typedef unsigned __int128 Wide;

// numerator ÷ denominator rounded half to even, at most the largest int64.
std::int64_t roundedQuotient(Wide numerator, Wide denominator) {
    assert(denominator != 0);
    Wide q = numerator / denominator;
    const Wide twice = 2 * (numerator % denominator);
    if (twice > denominator || (twice == denominator && (q & 1) != 0)) ++q;
    constexpr auto kMost = static_cast<Wide>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(q, kMost));
}

Wide wide(std::int64_t v) { return static_cast<Wide>(std::max<std::int64_t>(v, 0)); }

}  // namespace

std::int64_t linkedSide(std::int64_t side, std::int64_t from, std::int64_t to) {
    assert(from > 0);
    return std::max<std::int64_t>(1, roundedQuotient(wide(side) * wide(to), wide(from)));
}

PixelSize linkedWithin(std::int64_t side, std::int64_t from, std::int64_t to, std::int64_t limit) {
    assert(from > 0 && to > 0 && limit > 0);
    std::int64_t s = std::clamp<std::int64_t>(side, 1, limit);
    if (linkedSide(s, from, to) > limit) {
        // linkedSide grows with its side: start next to the boundary and step onto it.
        s = std::clamp<std::int64_t>(linkedSide(limit, to, from), 1, s);
        while (s > 1 && linkedSide(s, from, to) > limit) --s;
        while (s < side && s < limit && linkedSide(s + 1, from, to) <= limit) ++s;
    }
    return {s, std::min(linkedSide(s, from, to), limit)};
}

PixelSize fitInto(std::int64_t width, std::int64_t height, std::int64_t box) {
    if (width <= box && height <= box) return {width, height};
    // The longer side takes the box; the other follows it.
    if (width >= height) return {box, linkedSide(box, width, height)};
    return {linkedSide(box, height, width), box};
}

PixelSize artPixels(std::int64_t width, std::int64_t height, const ArtRequest& request) {
    assert(width > 0 && height > 0 && request.charsPerPixel > 0);
    const Wide aspectUp = request.pixelAspect.numerator;
    const Wide aspectDown = request.pixelAspect.denominator;
    // As seen, a pixel is 1 wide and aspect tall: w × 1 : h × aspect must be W : H.
    const auto byColumns = [&]() -> PixelSize {
        const std::int64_t w = request.columns / request.charsPerPixel;
        const std::int64_t h = std::max<std::int64_t>(
            1, roundedQuotient(wide(w) * wide(height) * aspectDown, wide(width) * aspectUp));
        return {w, h};
    };
    const auto byRows = [&]() -> PixelSize {
        const std::int64_t h = request.rows;
        const std::int64_t w = std::max<std::int64_t>(
            1, roundedQuotient(wide(h) * wide(width) * aspectUp, wide(height) * aspectDown));
        return {w, h};
    };
    if (request.columns > 0 && request.rows > 0) {
        const PixelSize c = byColumns();
        if (c.height <= request.rows) return c;
        PixelSize r = byRows();
        r.width = std::min(r.width, c.width);
        return r;
    }
    if (request.columns > 0) return byColumns();
    if (request.rows > 0) return byRows();
    return {width, height};
}

}  // namespace pixolune::image_ops
