/*
 * Averages blocks of source pixels into output pixels, taking the source one row at a time. The
 * constructor fixes the column spans and picks one of three ways to hold sums; push adds a row in
 * that way and, once an output row's last source row is in, divides the sums into the target and
 * clears them for the next band. Rows must therefore arrive top to bottom, with none skipped.
 * resizePicture and runResizeLoop both drive this stream, the latter through a scratch surface
 * with a hook that can stop it.
 */
#include "image_ops/resize.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <string>

#include "picture/limits.h"

namespace pixolune::image_ops {
namespace {

// The longest span any output index covers: at most ceil(source / target), and 1 when enlarging.
std::uint64_t longestSpan(std::int64_t sourceLength, std::int64_t targetLength) {
    // Adding targetLength - 1 rounds the quotient up: 10 made 4 gives 13 / 4 = 3, and the spans
    // are 2, 3, 2 and 3 long.
    return static_cast<std::uint64_t>((sourceLength + targetLength - 1) / targetLength);
}

template <class Sum>
std::vector<Sum>& sumsOf(std::vector<std::uint32_t>& s32, std::vector<std::uint64_t>& s64) {
    if constexpr (sizeof(Sum) == 4)
        return s32;
    else
        return s64;
}

// sum ÷ count rounded half to even, as roundedMean, by a multiplication: for sums of channel values
// (sum ≤ 255 × count) and count below 4096, ⌊sum × (⌊2³² ÷ count⌋ + 1) ÷ 2³²⌋ is the exact quotient.
// Output rows of a thousand and more pixels divide millions of times, and a division is slow.
struct Divisor {
    static constexpr std::uint64_t kLimit = 4096;
    // Zero marks an unused slot. Real counts are at least 1, so the first comparison with a count
    // always leads to set().
    std::uint64_t count = 0;
    std::uint64_t reciprocal = 0;
    void set(std::uint64_t c) {
        count = c;
        reciprocal = (std::uint64_t{1} << 32) / c + 1;
    }
    int mean(std::uint64_t sum) const {
        const std::uint64_t q = sum * reciprocal >> 32;
        // Twice the remainder against count decides the rounding without fractions: for count 2,
        // sum 5 gives q = 2 with a tie and stays 2, while sum 7 gives q = 3 with a tie and becomes
        // 4.
        const std::uint64_t twice = 2 * (sum - q * count);
        return static_cast<int>(q + ((twice > count || (twice == count && (q & 1) != 0)) ? 1 : 0));
    }
};

constexpr std::uint64_t kLane = (1u << 21) - 1;
// Counts up to this have a table of means (a few kilobytes each).
constexpr std::uint64_t kTabledCounts = 64;

}  // namespace

Status checkResizeTarget(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1)
        return Error{ErrorCode::InvalidArgument, "a size of " + std::to_string(width) + " x " +
                                                     std::to_string(height) +
                                                     " pixels: width and height must be at least 1"};
    // Runs after the test for sides below 1, so the limit check only sees positive sizes.
    if (!fitsDecodedLimit(width, height))
        return Error{ErrorCode::TooLarge, "a size of " + std::to_string(width) + " x " +
                                              std::to_string(height) + " pixels is beyond the limit of " +
                                              std::to_string(kMaxDecodedBytes / kBytesPerDecodedPixel) +
                                              " pixels"};
    return Status::success();
}

ResizeStream::ResizeStream(int sourceWidth, int sourceHeight, Picture& target)
    : sourceHeight_(sourceHeight), target_(target) {
    assert(sourceWidth > 0 && sourceHeight > 0 && !target.isNull());
    const int w = target.width();
    begins_.resize(static_cast<std::size_t>(w));
    ends_.resize(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
        const CoveredSpan s = coveredSpan(x, sourceWidth, w);
        begins_[static_cast<std::size_t>(x)] = static_cast<std::int32_t>(s.begin);
        ends_[static_cast<std::size_t>(x)] = static_cast<std::int32_t>(s.end);
    }
    // Upper bound of one channel's sum over the largest covered rectangle. 32 bits hold exactly
    // 255 × 16843009, so rectangles of up to 16843009 source pixels use the narrow sums.
    const std::uint64_t most = 255 * longestSpan(sourceWidth, w) * longestSpan(sourceHeight, target.height());
    wideSums_ = most > std::numeric_limits<std::uint32_t>::max();
    // 255 × 257 = 65535 just fills a 16-bit lane; one more pixel could carry from red into blue.
    packedSpans_ = longestSpan(sourceWidth, w) <= 257;
    const std::uint64_t columnSpan = longestSpan(sourceWidth, w);
    // The column sums' lanes hold 255 × 4096, and the divisor needs counts below 4096.
    columnsFirst_ =
        columnSpan <= 8 && columnSpan * longestSpan(sourceHeight, target.height()) < Divisor::kLimit;
    // Only the chosen vector gets a size and the other two stay empty, which lets push clear all
    // three without asking which is in use. The products allowed for columnsFirst_ are far below
    // the 32-bit bound, so testing it before wideSums_ loses nothing.
    if (columnsFirst_)
        columns_.assign(static_cast<std::size_t>(sourceWidth), 0);
    else if (wideSums_)
        sums64_.assign(3 * static_cast<std::size_t>(w), 0);
    else
        sums32_.assign(3 * static_cast<std::size_t>(w), 0);
}

template <class Sum>
void ResizeStream::accumulate(const std::uint32_t* row) {
    // Three neighbouring entries per output column, red, green, blue. They carry over from call to
    // call until push clears them, which is how the rows of a band add up.
    Sum* sums = sumsOf<Sum>(sums32_, sums64_).data();
    const std::size_t w = begins_.size();
    if (packedSpans_) {
        // Red and blue side by side in one word, green and the opaque byte in another: two additions a
        // pixel instead of three extractions. A lane holds the sum of up to 257 channel values.
        for (std::size_t x = 0; x < w; ++x) {
            std::uint32_t redBlue = 0;
            std::uint32_t greenOpaque = 0;
            for (std::int32_t i = begins_[x]; i < ends_[x]; ++i) {
                const std::uint32_t v = row[i];
                redBlue += v & 0x00FF00FFu;
                greenOpaque += (v >> 8) & 0x00FF00FFu;
            }
            // The lanes are split before they reach the running sums, because only a single row's
            // span is sure to fit 16 bits. The upper half of greenOpaque is dropped; finishRow
            // sets the opaque byte itself.
            sums[3 * x] += redBlue & 0xFFFFu;
            sums[3 * x + 1] += greenOpaque & 0xFFFFu;
            sums[3 * x + 2] += redBlue >> 16;
        }
        return;
    }
    for (std::size_t x = 0; x < w; ++x) {
        Sum r = 0;
        Sum g = 0;
        Sum b = 0;
        for (std::int32_t i = begins_[x]; i < ends_[x]; ++i) {
            const std::uint32_t v = row[i];
            r += v & 255u;
            g += (v >> 8) & 255u;
            b += (v >> 16) & 255u;
        }
        sums[3 * x] += r;
        sums[3 * x + 1] += g;
        sums[3 * x + 2] += b;
    }
}

template <class Sum>
void ResizeStream::finishRow() {
    const Sum* sums = sumsOf<Sum>(sums32_, sums64_).data();
    const CoveredSpan rows = coveredSpan(targetRow_, sourceHeight_, target_.height());
    const auto rowCount = static_cast<std::uint64_t>(rows.end - rows.begin);
    std::uint32_t* out = target_.row(targetRow_);
    const std::size_t w = begins_.size();
    // Shrinking by a ratio that is not whole, the column spans alternate between two or three widths.
    Divisor divisors[4];
    for (std::size_t x = 0; x < w; ++x) {
        // Number of source pixels behind this output pixel. It varies along the row when the
        // column spans do, so it can't be computed once per row.
        const std::uint64_t count = rowCount * static_cast<std::uint64_t>(ends_[x] - begins_[x]);
        const Sum* s = sums + 3 * x;
        if (count == 1) {  // enlarging both ways: the one covered pixel
            out[x] = static_cast<std::uint32_t>(s[0] | s[1] << 8 | s[2] << 16) | Picture::kOpaque;
            continue;
        }
        if (count < Divisor::kLimit) {
            // The low two bits of count choose the slot: 3 rows with spans of 2 and 3 columns give
            // counts 6 and 9, slots 2 and 1, each set once. With 4 rows the counts 8 and 12 share
            // slot 0 and keep replacing each other, which is slower but still right because the
            // count is compared first.
            Divisor& divisor = divisors[count & 3];
            if (count != divisor.count) divisor.set(count);
            out[x] = static_cast<std::uint32_t>(divisor.mean(s[0])) |
                     static_cast<std::uint32_t>(divisor.mean(s[1])) << 8 |
                     static_cast<std::uint32_t>(divisor.mean(s[2])) << 16 | Picture::kOpaque;
            continue;
        }
        // From 4096 pixels up the reciprocal is not relied on to be exact, so these counts take
        // the real division.
        out[x] = static_cast<std::uint32_t>(roundedMean(s[0], count)) |
                 static_cast<std::uint32_t>(roundedMean(s[1], count)) << 8 |
                 static_cast<std::uint32_t>(roundedMean(s[2], count)) << 16 | Picture::kOpaque;
    }
}

const std::uint8_t* ResizeStream::meansOf(std::uint64_t count) {
    // The table is indexed by count itself, hence count + 1 entries. An empty inner vector means
    // not built yet, as a built one has at least one entry; tables then last as long as the
    // stream.
    if (means_.size() <= count) means_.resize(count + 1);
    std::vector<std::uint8_t>& table = means_[count];
    if (table.empty()) {
        // Sums run from 0 to 255 × count inclusive; the largest tabled count, 64, needs 16321
        // bytes.
        table.resize(255 * count + 1);
        for (std::uint64_t sum = 0; sum < table.size(); ++sum)
            table[sum] = static_cast<std::uint8_t>(roundedMean(sum, count));
    }
    return table.data();
}

void ResizeStream::finishColumnsRow() {
    const CoveredSpan rows = coveredSpan(targetRow_, sourceHeight_, target_.height());
    const auto rowCount = static_cast<std::uint64_t>(rows.end - rows.begin);
    std::uint32_t* out = target_.row(targetRow_);
    const std::size_t w = begins_.size();
    Divisor divisors[4];
    std::uint64_t lastCount = 0;
    const std::uint8_t* lastMeans = nullptr;
    for (std::size_t x = 0; x < w; ++x) {
        std::uint64_t sum = 0;
        // Adding whole words sums all three channels at once. With fewer than 4096 pixels a lane
        // reaches at most 255 × 4095 = 1044225, below the 2097151 that 21 bits hold, so nothing
        // carries into the next channel.
        for (std::int32_t i = begins_[x]; i < ends_[x]; ++i) sum += columns_[static_cast<std::size_t>(i)];
        const std::uint64_t count = rowCount * static_cast<std::uint64_t>(ends_[x] - begins_[x]);
        const std::uint64_t r = sum & kLane, g = (sum >> 21) & kLane, b = sum >> 42;
        if (count == 1) {
            out[x] = static_cast<std::uint32_t>(r | g << 8 | b << 16) | Picture::kOpaque;
            continue;
        }
        if (count <= kTabledCounts) {
            // Neighbouring columns often have equal counts, so the last table is reused. lastCount
            // starts at 0, which no count equals, so the null pointer is never read.
            const std::uint8_t* mean = count == lastCount ? lastMeans : meansOf(count);
            lastCount = count, lastMeans = mean;
            out[x] = static_cast<std::uint32_t>(mean[r] | mean[g] << 8 | mean[b] << 16) | Picture::kOpaque;
            continue;
        }
        // Counts here lie between 65 and 4095, because the constructor allows this path only below
        // Divisor::kLimit; unlike finishRow it needs no fallback division.
        Divisor& divisor = divisors[count & 3];
        if (count != divisor.count) divisor.set(count);
        out[x] = static_cast<std::uint32_t>(divisor.mean(r)) |
                 static_cast<std::uint32_t>(divisor.mean(g)) << 8 |
                 static_cast<std::uint32_t>(divisor.mean(b)) << 16 | Picture::kOpaque;
    }
}

int ResizeStream::push(const std::uint32_t* row) {
    if (sourceRow_ >= sourceHeight_) return 0;
    if (columnsFirst_) {
        std::uint64_t* columns = columns_.data();
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const std::uint64_t v = row[i];
            // Spreads the channels to lanes starting at bits 0, 21 and 42: green moves up from bit
            // 8 by 13, blue from bit 16 by 26. v is 64 bits wide so that blue is not shifted out.
            columns[i] += (v & 255u) | (v & 0xFF00u) << 13 | (v & 0xFF0000u) << 26;
        }
    } else if (wideSums_) {
        accumulate<std::uint64_t>(row);
    } else {
        accumulate<std::uint32_t>(row);
    }
    // Every output row whose span ends with this source row is complete; when enlarging, several share it.
    const int y = sourceRow_++;
    const int h = target_.height();
    int finished = 0;
    // Making 5 rows into 2 gives spans 0..2 and 2..5, so the pushes return 0, 1, 0, 0, 1. Making 2
    // rows into 5 returns 3, then 2. The last span ends at sourceHeight_, so the final source row
    // also completes the final output row.
    while (targetRow_ < h && coveredSpan(targetRow_, sourceHeight_, h).end - 1 == y) {
        if (finished > 0)  // enlarging: the same sums as the row above
            std::copy_n(target_.row(targetRow_ - 1), target_.width(), target_.row(targetRow_));
        else if (columnsFirst_)
            finishColumnsRow();
        else if (wideSums_)
            finishRow<std::uint64_t>();
        else
            finishRow<std::uint32_t>();
        ++targetRow_;
        ++finished;
        // The next output row starts below this source row: its sums start afresh.
        if (targetRow_ < h && coveredSpan(targetRow_, sourceHeight_, h).begin > y) {
            // Must wait until the output row has been written from these sums. When the next
            // output row covers the same source row, no clearing happens and the row is copied
            // instead.
            std::fill(sums32_.begin(), sums32_.end(), 0u);
            std::fill(sums64_.begin(), sums64_.end(), 0u);
            std::fill(columns_.begin(), columns_.end(), 0u);
        }
    }
    return finished;
}

Picture resizePicture(const Picture& source, int width, int height) {
    assert(checkResizeTarget(width, height).ok() && !source.isNull());
    // Leaving the pixels unset is fine because pushing every source row writes every output row in
    // full.
    Picture out(width, height, Picture::Uninitialized{});
    ResizeStream stream(source.width(), source.height(), out);
    for (int y = 0; y < source.height(); ++y) stream.push(source.row(y));
    return out;
}

LoopOutcome runResizeLoop(PictureSurface& view, PictureSurface& scratch, const Picture& source, int width,
                          int height, const RowHook& hook) {
    assert(&view != &scratch && &source != &scratch.image());
    // Comes before the stream is built, which keeps a reference to the scratch's picture and reads
    // its size at once. This also overwrites the scratch, so source can't be its image.
    scratch.resize(width, height);
    Picture& out = scratch.drawnImage();
    ResizeStream stream(source.width(), source.height(), out);
    for (int y = 0; y < source.height(); ++y) {
        // One push can finish several rows, yet the hook gets each number in turn: 2 rows made 5
        // report 1, 2, 3 and then 4, 5. By then all rows of that push are already in the scratch,
        // even if the hook stops at the first.
        const int before = stream.rowsDone();
        stream.push(source.row(y));
        for (int rows = before + 1; rows <= stream.rowsDone(); ++rows)
            if (hook && !hook(rows)) return LoopOutcome::Stopped;
    }
    scratch.notifyChanged();
    // The view changes only here, after the last read of source, since source may be the view's
    // own image and resizing earlier would disturb the rows still to be read.
    view.resize(width, height);
    view.paintPicture(scratch.image(), 0, 0, 0, 0, width, height);
    return LoopOutcome::Completed;
}

}  // namespace pixolune::image_ops
