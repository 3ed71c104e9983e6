// Resizing a picture by area means in integer arithmetic, so every front end and every machine gives the
// same bytes. Output column X of a W-wide source made w wide covers the source columns a <= x < b with
// a = floor(X * W / w) and b = max(floor((X + 1) * W / w), a + 1): an area when shrinking, the nearest
// column on the left when enlarging; rows likewise. Each channel is the mean over the covered rectangle,
// rounded half to even. One kernel, fed one source row at a time, serves both the whole-picture resize and
// the converter's streamed one (which never holds the full-size source).
#pragma once

#include <cstdint>
#include <vector>

#include "image_ops/pixel_frame.h"
#include "picture/picture.h"
#include "picture/picture_surface.h"
#include "picture/result.h"

namespace pixolune::image_ops {

// The covered source indices [begin, end) of output index `index` when `sourceLength` becomes
// `targetLength` (both at least 1).
struct CoveredSpan {
    std::int64_t begin;
    std::int64_t end;
};
constexpr CoveredSpan coveredSpan(std::int64_t index, std::int64_t sourceLength, std::int64_t targetLength) {
    const std::int64_t a = index * sourceLength / targetLength;
    const std::int64_t b = (index + 1) * sourceLength / targetLength;
    return {a, b > a ? b : a + 1};
}

// sum / count rounded half to even (count at least 1).
constexpr int roundedMean(std::uint64_t sum, std::uint64_t count) {
    const std::uint64_t q = sum / count;
    const std::uint64_t twice = 2 * (sum % count);
    return static_cast<int>(q + ((twice > count || (twice == count && (q & 1) != 0)) ? 1 : 0));
}

// Whether a width × height result can be made: InvalidArgument when a side is below 1, TooLarge beyond the
// decoded-size limit, each with a message for the user.
Status checkResizeTarget(std::int64_t width, std::int64_t height);

// A resize fed the source rows in order, top to bottom; it writes each output row into `target` as soon as
// the last source row it covers has come. Beside `target` it keeps only sums for one output row.
class ResizeStream {
  public:
    // `target` is the output picture, already of the result's size; it must outlive the stream.
    ResizeStream(int sourceWidth, int sourceHeight, Picture& target);

    // The next source row (sourceWidth packed words). Returns how many output rows it finished (0 when
    // shrinking until a band is complete, several when enlarging). Rows past the last are ignored.
    int push(const std::uint32_t* row);

    int sourceRowsDone() const { return sourceRow_; }
    int rowsDone() const { return targetRow_; }
    bool done() const { return targetRow_ >= target_.height(); }

  private:
    template <class Sum>
    void accumulate(const std::uint32_t* row);
    template <class Sum>
    void finishRow();
    void finishColumnsRow();

    int sourceHeight_;
    Picture& target_;
    bool wideSums_;                      // 64-bit sums: a covered rectangle too large for 32 bits
    bool packedSpans_;                   // no column span longer than two packed channels can sum
    std::vector<std::int32_t> begins_;   // a of every output column
    std::vector<std::int32_t> ends_;     // b of every output column
    std::vector<std::uint32_t> sums32_;  // red, green, blue of each output column
    std::vector<std::uint64_t> sums64_;
    // Short column spans (a wide output): the source columns summed down first, a channel to 21 bits of a
    // word each, and across only when an output row is done; the same sums, a fraction of the work.
    bool columnsFirst_;
    std::vector<std::uint64_t> columns_;
    // The rounded means of every sum of `count` channel values, by count, made when first needed: a row
    // of the wide output has a few counts and a million means.
    const std::uint8_t* meansOf(std::uint64_t count);
    std::vector<std::vector<std::uint8_t>> means_;
    int sourceRow_ = 0;
    int targetRow_ = 0;
};

// The whole `source` resized to width × height (checked with checkResizeTarget first).
Picture resizePicture(const Picture& source, int width, int height);

// The frame's loop for the resize, as mirror and rotation run: `source` (what the view shows, or the whole
// loaded picture of which it shows a part) is resized into `scratch`, made width × height first, with the
// hook after every finished output row (rowsDone of height); after the last, the view takes the scratch's
// size and drawn image. When stopped, the view is left exactly as it was. `source` is only read, and not
// after the last row, so it may be the view's own drawn image; `scratch` must be another surface.
LoopOutcome runResizeLoop(PictureSurface& view, PictureSurface& scratch, const Picture& source, int width,
                          int height, const RowHook& hook);

}  // namespace pixolune::image_ops
