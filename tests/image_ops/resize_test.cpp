#include "image_ops/resize.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "image_ops/art_size.h"
#include "support/fixtures.h"

namespace pixolune::image_ops {

void PrintTo(const PixelSize& s, std::ostream* os) { *os << s.width << " x " << s.height; }

namespace {

// The rule read literally: for every output pixel, the covered rectangle's channel sums, and the nearest
// integer of each mean found by comparing twice the sum with odd multiples of the count.
Picture reference(const Picture& in, int w, int h) {
    const auto nearest = [](long long sum, long long count) {
        long long m = sum / count;
        const long long twice = 2 * sum;
        if (twice > (2 * m + 1) * count || (twice == (2 * m + 1) * count && m % 2 == 1)) ++m;
        return static_cast<int>(m);
    };
    const auto span = [](long long i, long long from, long long to) {
        const long long a = i * from / to;
        long long b = (i + 1) * from / to;
        if (b < a + 1) b = a + 1;
        return std::pair{a, b};
    };
    Picture out(w, h);
    for (int Y = 0; Y < h; ++Y) {
        const auto [y0, y1] = span(Y, in.height(), h);
        for (int X = 0; X < w; ++X) {
            const auto [x0, x1] = span(X, in.width(), w);
            long long r = 0, g = 0, b = 0;
            for (long long y = y0; y < y1; ++y)
                for (long long x = x0; x < x1; ++x) {
                    const Rgb c = splitColour(in.at(static_cast<int>(x), static_cast<int>(y)));
                    r += c.red;
                    g += c.green;
                    b += c.blue;
                }
            const long long n = (y1 - y0) * (x1 - x0);
            out.set(X, Y, composeColour(nearest(r, n), nearest(g, n), nearest(b, n)));
        }
    }
    return out;
}

TEST(Resize, MatchesTheRuleReadLiterally) {
    struct Case {
        const char* what;
        int sw, sh, w, h;
    };
    const Case cases[] = {
        {"exact thirds", 9, 6, 3, 2},
        {"exact halves", 8, 4, 4, 2},
        {"non-integer shrink", 10, 7, 4, 3},
        {"non-integer enlarge", 3, 4, 7, 9},
        {"integer enlarge", 2, 2, 6, 4},
        {"1 x 1 to 1 x 1", 1, 1, 1, 1},
        {"1 x 1 to 7 x 5", 1, 1, 7, 5},
        {"one row", 9, 1, 4, 1},
        {"one column", 1, 9, 1, 4},
        {"one row to many", 5, 1, 3, 4},
        {"shrink across, enlarge down", 10, 3, 4, 7},
        {"enlarge across, shrink down", 3, 10, 7, 4},
        {"almost the same size", 301, 299, 300, 300},
        {"to one pixel", 37, 23, 1, 1},
    };
    for (const Case& c : cases) {
        const Picture in = testing::pattern(c.sw, c.sh);
        const Picture out = resizePicture(in, c.w, c.h);
        ASSERT_EQ(out.width(), c.w) << c.what;
        ASSERT_EQ(out.height(), c.h) << c.what;
        EXPECT_EQ(out, reference(in, c.w, c.h)) << c.what;
        for (int y = 0; y < out.height(); ++y) EXPECT_EQ(out.row(y)[0] >> 24, 0xFFu) << c.what;
    }
}

TEST(Resize, MeansRoundHalfToEvenWorkedByHand) {
    // Two pixels into one: red 0 and 1 (a half, down to 0), green 1 and 2 (up to 2), blue 3 and 4 (to 4).
    Picture pair(2, 1);
    pair.set(0, 0, composeColour(0, 1, 3));
    pair.set(1, 0, composeColour(1, 2, 4));
    EXPECT_EQ(splitColour(resizePicture(pair, 1, 1).at(0, 0)), (Rgb{0, 2, 4}));
    // Three into one: thirds are never halves; 1/3 goes down, 2/3 up, 254 + 255 + 255 to 255.
    Picture three(1, 3);
    three.set(0, 0, composeColour(0, 0, 254));
    three.set(0, 1, composeColour(0, 1, 255));
    three.set(0, 2, composeColour(1, 1, 255));
    EXPECT_EQ(splitColour(resizePicture(three, 1, 1).at(0, 0)), (Rgb{0, 1, 255}));
    // Four into one, 2 x 2: red 44 gives 11; green 6 is 1.5, up to the even 2; blue 10 is 2.5, down to
    // the even 2.
    Picture square(2, 2);
    square.set(0, 0, composeColour(10, 1, 2));
    square.set(1, 0, composeColour(11, 2, 3));
    square.set(0, 1, composeColour(11, 2, 2));
    square.set(1, 1, composeColour(12, 1, 3));
    EXPECT_EQ(splitColour(resizePicture(square, 1, 1).at(0, 0)), (Rgb{11, 2, 2}));
}

TEST(Resize, SumsStayExactAtTheLimitsOfTheirWords) {
    // Column spans of up to 257 are summed two channels to a word; white fills those lanes exactly.
    for (const int span : {256, 257, 258, 600}) {
        const Picture white(2 * span, 3, composeColour(255, 254, 253));
        const Picture out = resizePicture(white, 2, 1);
        EXPECT_EQ(splitColour(out.at(0, 0)), (Rgb{255, 254, 253})) << span;
        EXPECT_EQ(splitColour(out.at(1, 0)), (Rgb{255, 254, 253})) << span;
    }

    // 4200 x 4200 into one pixel: 255 times 17.6 million is beyond 32 bits. White on the left half, black
    // on the right: red is exactly 127.5, which rounds to the even 128; green all white stays 255.
    Picture in(4200, 4200, composeColour(255, 255, 255));
    for (int y = 0; y < in.height(); ++y)
        for (int x = 2100; x < 4200; ++x) in.set(x, y, composeColour(0, 255, 0));
    EXPECT_EQ(splitColour(resizePicture(in, 1, 1).at(0, 0)), (Rgb{128, 255, 128}));
}

TEST(Resize, ShortColumnSpansSummedDownFirstAreExact) {
    // Spans of at most 8 columns are summed down the source columns first and divided by a table of
    // means (counts up to 64) or a reciprocal (up to 4095); beyond, the row sums as before.
    struct Case {
        const char* what;
        int sw, sh, w, h;
    };
    const Case cases[] = {
        {"a photo's art, 2.5 x 2.5", 40, 30, 16, 12},
        {"counts past the table", 25, 2000, 10, 4},
        {"the last count the reciprocal takes", 8, 511, 1, 1},
        {"the first count it does not", 8, 512, 1, 1},
    };
    for (const Case& c : cases) {
        const Picture in = testing::pattern(c.sw, c.sh);
        EXPECT_EQ(resizePicture(in, c.w, c.h), reference(in, c.w, c.h)) << c.what;
        const Picture white(c.sw, c.sh, composeColour(255, 255, 254));
        EXPECT_EQ(resizePicture(white, c.w, c.h), Picture(c.w, c.h, composeColour(255, 255, 254))) << c.what;
    }
}

TEST(ResizeStream, ReportsEachOutputRowFinishedAsItsLastSourceRowComes) {
    struct Case {
        int sw, sh, w, h;
    };
    for (const Case c : {Case{7, 10, 3, 4}, Case{4, 3, 9, 8}, Case{5, 1, 2, 6}}) {
        const Picture in = testing::pattern(c.sw, c.sh);
        const Picture whole = resizePicture(in, c.w, c.h);
        Picture out(c.w, c.h);
        ResizeStream stream(c.sw, c.sh, out);
        int reported = 0;
        for (int y = 0; y < c.sh; ++y) {
            reported += stream.push(in.row(y));
            ASSERT_EQ(reported, stream.rowsDone());
            // A row reported finished is final already.
            for (int Y = 0; Y < reported; ++Y)
                for (int X = 0; X < c.w; ++X) ASSERT_EQ(out.at(X, Y), whole.at(X, Y)) << Y << " after " << y;
            // No row is reported before the last source row it covers.
            EXPECT_EQ(reported < c.h ? coveredSpan(reported, c.sh, c.h).end - 1 > y : true, true);
        }
        EXPECT_TRUE(stream.done());
        EXPECT_EQ(stream.push(in.row(0)), 0);  // past the last row
        EXPECT_EQ(out, whole);
    }
}

TEST(ResizeLoop, TheViewTakesTheResultAfterAHookCallForEveryOutputRow) {
    struct Case {
        int sw, sh, w, h;
    };
    for (const Case c : {Case{40, 30, 12, 7}, Case{5, 4, 9, 11}}) {
        const Picture whole = testing::pattern(c.sw, c.sh);
        PictureSurface view(c.sw, c.sh);
        view.assignPicture(whole);
        PictureSurface scratch(0, 0);
        std::vector<int> calls;
        ASSERT_EQ(runResizeLoop(view, scratch, view.image(), c.w, c.h,
                                [&](int rows) {
                                    calls.push_back(rows);
                                    return true;
                                }),
                  LoopOutcome::Completed);
        std::vector<int> every(static_cast<std::size_t>(c.h));
        for (int i = 0; i < c.h; ++i) every[static_cast<std::size_t>(i)] = i + 1;
        EXPECT_EQ(calls, every);
        EXPECT_EQ(view.width(), c.w);
        EXPECT_EQ(view.height(), c.h);
        EXPECT_EQ(view.image(), resizePicture(whole, c.w, c.h));
    }
    // Stopped: the view is as it was.
    const Picture whole = testing::pattern(40, 30);
    PictureSurface view(40, 30);
    view.assignPicture(whole);
    PictureSurface scratch(0, 0);
    EXPECT_EQ(runResizeLoop(view, scratch, whole, 10, 10, [](int rows) { return rows < 4; }),
              LoopOutcome::Stopped);
    EXPECT_EQ(view.image(), whole);
}

TEST(ResizeTarget, RefusesEmptyAndOversizedResults) {
    EXPECT_TRUE(checkResizeTarget(1, 1));
    EXPECT_TRUE(checkResizeTarget(16384, 16384));
    EXPECT_EQ(checkResizeTarget(0, 5).error().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(checkResizeTarget(5, -1).error().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(checkResizeTarget(16385, 16384).error().code, ErrorCode::TooLarge);
    EXPECT_EQ(checkResizeTarget(1, std::int64_t{1} << 40).error().code, ErrorCode::TooLarge);
}

TEST(ArtSize, TheDialogProposalFitsTheViewKeepingProportions) {
    struct Case {
        std::int64_t w, h, fw, fh;
    };
    const Case cases[] = {
        {4000, 3000, 300, 225},                    // large
        {1000, 800, 300, 240},                     // the journey's picture
        {200, 100, 200, 100},                      // small: its own size
        {300, 300, 300, 300},                      // fits exactly
        {300, 1000, 90, 300},                      // tall
        {1000, 10, 300, 3},                        // wide
        {10000, 1, 300, 1},                        // a side that would round to 0 stays 1
        {1, 10000, 1, 300},     {301, 2, 300, 2},  // 1.993 rounds up
        {600, 401, 300, 200},                      // 200.5: the even 200
        {600, 403, 300, 202},                      // 201.5: the even 202
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitInto(c.w, c.h, 300), (PixelSize{c.fw, c.fh})) << c.w << " x " << c.h;
}

TEST(ArtSize, TheAspectLinkRoundsHalfToEvenAndNeverGivesZero) {
    struct Case {
        std::int64_t side, from, to, linked;
    };
    const Case cases[] = {
        {150, 4000, 3000, 112},                         // 112.5: the even 112
        {151, 4000, 3000, 113},                         // 113.25
        {170, 4000, 3000, 128},                         // 127.5: the even 128
        {300, 1000, 800, 240},  {240, 800, 1000, 300},  // the converse
        {1, 1000, 10, 1},                               // 0.01 stays 1
        {300, 300, 300, 300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linkedSide(c.side, c.from, c.to), c.linked) << c.side << " of " << c.from << " : " << c.to;
}

TEST(ArtSize, TheLinkWithinALimitLowersTheTypedSideUntilBothFit) {
    struct Case {
        std::int64_t side, from, to, typed, partner;
    };
    const Case cases[] = {
        {300, 800, 1000, 240, 300},   // 1000 × 800, the height typed as 300: the width would be 375
        {300, 3000, 4000, 225, 300},  // 4000 × 3000 likewise
        {150, 4000, 3000, 150, 112},  // a partner that fits changes nothing
        {31, 100, 1000, 30, 300},     // the partner would be 310
        {300, 2, 7, 85, 298},         // 86 gives 301: one step further down
        {500, 1000, 800, 300, 240},   // beyond the limit itself
        {1, 1, 1000, 1, 300},         // not even 1 fits: only then is the partner cut
    };
    for (const Case& c : cases)
        EXPECT_EQ(linkedWithin(c.side, c.from, c.to, 300), (PixelSize{c.typed, c.partner}))
            << c.side << " of " << c.from << " : " << c.to;
}

TEST(ArtSize, PixelsForColumnsAndRowsKeepTheProportionsAsSeen) {
    const Ratio two{2, 1};
    const Ratio one{1, 1};
    struct Case {
        const char* what;
        std::int64_t w, h;
        ArtRequest request;
        PixelSize want;
    };
    const Case cases[] = {
        {"80 columns of text, cells twice as tall", 1600, 1200, {80, 0, 1, two}, {80, 30}},
        {"80 columns, width correction: 40 pixels, square", 1600, 1200, {80, 0, 2, one}, {40, 30}},
        {"81 columns, width correction: still 40", 1600, 1200, {81, 0, 2, one}, {40, 30}},
        {"square pixels (hi-html, bmp)", 1600, 1200, {80, 0, 1, one}, {80, 60}},
        {"cell aspect 2.5", 1600, 1200, {80, 0, 1, Ratio{5, 2}}, {80, 24}},
        {"rows alone", 1600, 1200, {0, 30, 1, two}, {80, 30}},
        {"rows alone, width correction", 1600, 1200, {0, 30, 2, one}, {40, 30}},
        {"both, the rows bind", 1600, 1200, {80, 20, 1, two}, {53, 20}},
        {"both, the columns bind", 1600, 1200, {80, 50, 1, two}, {80, 30}},
        {"enlarging", 40, 30, {200, 0, 1, two}, {200, 75}},
        {"a height of exactly 1.5 rounds to 2", 4, 6, {1, 0, 1, one}, {1, 2}},
        {"a height of exactly 2.5 rounds to 2", 4, 10, {1, 0, 1, one}, {1, 2}},
        {"a height below a half stays 1", 4000, 1, {200, 0, 1, two}, {200, 1}},
        {"one column with width correction is no pixel", 1600, 1200, {1, 0, 2, one}, {0, 1}},
        {"nothing asked: the picture's own size", 1600, 1200, {0, 0, 1, two}, {1600, 1200}},
        {"far beyond any picture, told exactly", 1, 1 << 28, {1 << 30, 0, 1, one}, {1 << 30, 1LL << 58}},
    };
    for (const Case& c : cases) EXPECT_EQ(artPixels(c.w, c.h, c.request), c.want) << c.what;
}

}  // namespace
}  // namespace pixolune::image_ops
