/*
 * Pins the pure colour functions to numbers worked out by hand: tone levels, gray value, negative,
 * channel moves and shading. The pixel loop tests use these same functions as their oracle, so a
 * wrong rule has to be caught here. Strengths come from DensityTable as floats, and their
 * single-precision error decides several roundings; the same sums in double precision would miss
 * some of the expected values.
 */
#include "image_ops/pixel_rules.h"

#include <gtest/gtest.h>

#include "image_ops/strength.h"

namespace pixolune::image_ops {
namespace {

struct LevelCase {
    int levels;
    int gray;
    int level;
};

// Both sides of every boundary of the level tables.
TEST(ToneLevel, EveryBoundaryOfTheLevelTables) {
    // The levels divide 0..255 evenly and a gray goes to the nearest. With four levels the step is
    // 85 and the first boundary 42.5, so 42 gives 0 and 43 gives 85.
    std::vector<LevelCase> cases = {
        {2, 0, 0},      {2, 127, 0},    {2, 128, 255}, {2, 255, 255}, {4, 0, 0},     {4, 42, 0},
        {4, 43, 85},    {4, 127, 85},   {4, 128, 170}, {4, 212, 170}, {4, 213, 255}, {4, 255, 255},
        {8, 0, 0},      {8, 18, 0},     {8, 19, 36},   {8, 54, 36},   {8, 55, 73},   {8, 91, 73},
        {8, 92, 109},   {8, 127, 109},  {8, 128, 146}, {8, 163, 146}, {8, 164, 182}, {8, 200, 182},
        {8, 201, 219},  {8, 236, 219},  {8, 237, 255}, {8, 255, 255}, {16, 0, 0},    {16, 8, 0},
        {16, 247, 255}, {16, 255, 255},
    };
    // 16 levels: 17k for gray 17k − 8 .. 17k + 8.
    for (int k = 1; k <= 14; ++k) {
        // These run from 9 to 246 and meet the table's end entries, 8 for level 0 and 247 for
        // level 255.
        cases.push_back({16, 17 * k - 8, 17 * k});
        cases.push_back({16, 17 * k + 8, 17 * k});
    }
    for (const auto& c : cases)
        EXPECT_EQ(toneLevel(c.gray, c.levels), c.level) << c.levels << " levels, gray " << c.gray;
}

TEST(GrayValue, NearestIntegerToTheMean) {
    EXPECT_EQ(grayValue(255, 0, 0), 85);
    // A mean of three integers is never a half, so no tie rule is needed: 1/3 goes down to 0.
    EXPECT_EQ(grayValue(1, 0, 0), 0);
    EXPECT_EQ(grayValue(1, 1, 0), 1);
    EXPECT_EQ(grayValue(2, 0, 0), 1);  // 0.67
    EXPECT_EQ(grayValue(255, 255, 255), 255);
}

TEST(Negative, FlipsEachChannel) { EXPECT_EQ(negative({255, 0, 0}), (Rgb{0, 255, 255})); }

// The unnamed namespace keeps this type apart from the struct of the same name in
// pixel_frame_test.cpp, which has other fields.
struct MoveCase {
    const char* what;
    ChannelMoves moves;
    int strengthIndex;
    Rgb in;
    Rgb out;
};

TEST(ChannelMoves, WorkedExamples) {
    // A raised channel goes the strength's share of the way to 255, a lowered one the same share
    // towards 0. Cyan at 30% takes red from 200 to 140 and green from 50 to 50 + 0.3 × 205 =
    // 111.5, which becomes 112.
    const MoveCase cases[] = {
        // 115.50000023… and 89.9999998…: the single-precision strength decides.
        {"red 10%", kRedFilter, 0, {100, 100, 100}, {116, 90, 90}},
        {"cyan 30%", kCyanFilter, 2, {200, 50, 10}, {140, 112, 84}},
        {"yellow 40%", kYellowFilter, 3, {10, 20, 30}, {108, 114, 18}},
        {"green 20%", kGreenFilter, 1, {100, 100, 100}, {80, 131, 80}},
        {"blue 50%", kBlueFilter, 4, {3, 1, 2}, {2, 0, 128}},
        {"magenta 50%", kMagentaFilter, 4, {0, 255, 100}, {128, 128, 178}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applyMoves(c.moves, c.in, DensityTable[c.strengthIndex]), c.out) << c.what;
}

TEST(ChannelMoves, ExactHalvesAtFiftyPercentGoToEven) {
    // 0.5 is exact in a float, so these are true ties: raising 0 gives 127.5 and raising 2 gives
    // 128.5, and both end at 128.
    const float d = DensityTable[4];
    EXPECT_EQ(raiseChannel(0, d), 128);
    EXPECT_EQ(raiseChannel(2, d), 128);
    EXPECT_EQ(raiseChannel(100, d), 178);
    EXPECT_EQ(lowerChannel(1, d), 0);
    EXPECT_EQ(lowerChannel(3, d), 2);
    EXPECT_EQ(lowerChannel(255, d), 128);
}

TEST(ChannelMoves, EndsOfTheRangeForEveryStrength) {
    // Not plain ties to even: 30% of 255 would be 76.5 and give 76, but the float lies just above
    // 0.3, so 77. Likewise 229.5 falls just short at 10% and gives 229.
    const int raise0[] = {26, 51, 77, 102, 128};
    const int lower255[] = {229, 204, 178, 153, 128};
    for (int i = 0; i < 5; ++i) {
        const float d = DensityTable[i];
        EXPECT_EQ(raiseChannel(0, d), raise0[i]) << i;
        EXPECT_EQ(lowerChannel(255, d), lower255[i]) << i;
        // White has no way left to 255 and black none to 0, so both stay put at each strength.
        EXPECT_EQ(applyMoves(kBrighter, {255, 255, 255}, d), (Rgb{255, 255, 255})) << i;
        EXPECT_EQ(applyMoves(kDarker, {0, 0, 0}, d), (Rgb{0, 0, 0})) << i;
    }
}

TEST(ChannelMoves, BrighterThenDarkerDoesNotRestore) {
    const float d = DensityTable[1];
    // The second step takes its 20% from 131, not from the 155 that the first one used: 131 × 0.8
    // = 104.8, so 105.
    EXPECT_EQ(raiseChannel(100, d), 131);
    EXPECT_EQ(lowerChannel(131, d), 105);
}

TEST(Shading, ConstantIsKeptInSinglePrecision) {
    // These are the floats for 1 + 2d, written out as doubles and compared exactly; a constant
    // computed in double precision would fail.
    const double expected[] = {1.2000000476837158, 1.399999976158142, 1.600000023841858, 1.7999999523162842,
                               2.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<double>(shadeConstant(DensityTable[i])), expected[i]) << i;
}

struct FactorCase {
    const char* what;
    Corner corner;
    int x, y, w, h;
    double factor;
};

TEST(Shading, FactorsAtNamedPixels) {
    // The values fit 1 − k/2 + k·x·y/(w·h), with x or y counted as w − x or h − y from a right or
    // bottom corner. Top-right (299,299) has distances 1 and 299, giving 0.4 + 1.2 × 299 / 90000,
    // about 0.40399.
    const FactorCase cases[] = {
        {"top-left (0,0)", Corner::TopLeft, 0, 0, 300, 300, 0.39999998},
        {"top-left (150,150)", Corner::TopLeft, 150, 150, 300, 300, 0.69999999},
        {"bottom-right (0,0)", Corner::BottomRight, 0, 0, 300, 300, 1.60000002},
        {"top-right (299,0)", Corner::TopRight, 299, 0, 300, 300, 0.39999998},
        {"top-right (299,299)", Corner::TopRight, 299, 299, 300, 300, 0.40398664},
        {"top-right (0,299)", Corner::TopRight, 0, 299, 300, 300, 1.59600002},
        {"bottom-left (0,299)", Corner::BottomLeft, 0, 299, 300, 300, 0.39999998},
    };
    // The tolerance of 1e-8 is tight enough to notice the float: k as a double would give 0.4,
    // which is 2e-8 away from 0.39999998.
    const float k = shadeConstant(DensityTable[0]);
    for (const auto& c : cases)
        EXPECT_NEAR(shadeFactor(c.corner, c.x, c.y, c.w, c.h, k), c.factor, 1e-8) << c.what;
}

TEST(Shading, FiftyPercentMiddleIsExactlyHalfAndTiesGoToEven) {
    // Here k is exactly 2 and the middle covers a quarter of the area, so the factor is 1 − 1 + 2
    // / 4 without any rounding error.
    const double f = shadeFactor(Corner::TopLeft, 150, 150, 300, 300, shadeConstant(DensityTable[4]));
    EXPECT_EQ(f, 0.5);
    EXPECT_EQ(shadeChannel(200, f), 100);
    EXPECT_EQ(shadeChannel(101, f), 50);
    EXPECT_EQ(shadeChannel(99, f), 50);
    // 69.9999988…, not 70 exactly, still rounds to 70.
    EXPECT_EQ(
        shadeChannel(100, shadeFactor(Corner::TopLeft, 150, 150, 300, 300, shadeConstant(DensityTable[0]))),
        70);
}

}  // namespace
}  // namespace pixolune::image_ops
