/*
 * Checks the pixel code and the number texts around it: drawing on a PictureSurface, blending a
 * Picture over white, writing it as a BMP, and the rounding and captions in numeric.h. The surface
 * tests assign or paint a gradient() and compare point() with the same picture's at(). The
 * blending and BMP tests go down to single bytes, so they also fix the order of channels and rows.
 */
#include "picture/picture_surface.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codecs/bmp_writer.h"
#include "picture/numeric.h"

namespace pixolune {
namespace {

// Neighbouring pixels differ in every channel, so a picture shifted by a row or column does not
// compare equal. Pixel (2, 1) is red 14, green 13, blue 3.
Picture gradient(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.set(x, y, composeColour(x * 7 % 256, y * 13 % 256, (x + y) % 256));
    return p;
}

TEST(PictureSurface, PointOutsideIsMinusOneAndPsetThereChangesNothing) {
    PictureSurface s(3, 2);
    s.assignPicture(gradient(3, 2));
    const Picture before = s.image();
    // Valid points run from (0, 0) to (2, 1); these lie one step past each edge and past the far
    // corner.
    for (auto [x, y] : {std::pair{3, 0}, {0, 2}, {-1, 0}, {0, -1}, {3, 2}}) {
        EXPECT_EQ(s.point(x, y), -1) << x << "," << y;
        s.pset(x, y, 0x123456);
    }
    EXPECT_EQ(s.image(), before);
    EXPECT_EQ(s.point(2, 1), static_cast<std::int32_t>(gradient(3, 2).at(2, 1)));
}

TEST(PictureSurface, AssignThenClsLeavesExactlyThatPicture) {
    PictureSurface s(4, 4);
    s.pset(1, 1, 0xFFFFFF);
    const Picture p = gradient(4, 4);
    s.assignPicture(p);
    EXPECT_EQ(s.image(), p);
    s.pset(0, 0, 0x010203);
    // Clears what pset drew but goes back to the assigned picture, not to an empty surface.
    s.cls();
    EXPECT_EQ(s.image(), p);
}

TEST(PictureSurface, AutoSizeTakesThePictureSizeAndBackColourFillsTheRest) {
    PictureSurface s(300, 300);
    s.setAutoSize(true);
    s.assignPicture(gradient(500, 20));
    EXPECT_EQ(s.width(), 500);
    EXPECT_EQ(s.height(), 20);
    s.setAutoSize(false);
    s.resize(300, 30);
    // The picture has only 20 rows, so row 25 of the enlarged surface is background.
    EXPECT_EQ(s.point(10, 25), static_cast<std::int32_t>(PictureSurface::kBackColour));
    // The last pixel still covered: column 299 of the 500 remains after the width is cut to 300.
    EXPECT_EQ(s.point(299, 19), static_cast<std::int32_t>(gradient(500, 20).at(299, 19)));
}

TEST(PictureSurface, PaintPictureClipsAtBothEnds) {
    PictureSurface s(4, 4, 0);
    const Picture src = gradient(3, 3);
    // The target corner comes before the source corner, so source (1, 1) lands on (2, 2) and
    // source (2, 2) on (3, 3).
    s.paintPicture(src, 2, 2, 1, 1, 5, 5);  // only 2 × 2 source pixels exist, only 2 × 2 fit
    EXPECT_EQ(s.point(2, 2), static_cast<std::int32_t>(src.at(1, 1)));
    EXPECT_EQ(s.point(3, 3), static_cast<std::int32_t>(src.at(2, 2)));
    EXPECT_EQ(s.point(1, 1), 0);
    // Source (-1, -1) belongs to target (0, 0), so the first real pixel, source (0, 0), lands on
    // (1, 1).
    s.paintPicture(src, 0, 0, -1, -1, 2, 2);  // a source corner before the picture: clipped
    EXPECT_EQ(s.point(0, 0), 0);
    EXPECT_EQ(s.point(1, 1), static_cast<std::int32_t>(src.at(0, 0)));
}

TEST(Picture, ComposeOverWhiteShowsEachPixelOverWhiteAndMakesItOpaque) {
    // {channel, alpha, shown}: worked out as (c × a + 255 × (255 − a) + 127) / 255.
    struct Case {
        unsigned char channel, alpha, shown;
    };
    // Adding 127 rounds to the nearest value: channel 100 at alpha 51 gives (5100 + 52020 + 127) /
    // 255 = 224.
    const Case cases[] = {{0, 0, 255},   {200, 255, 200}, {0, 128, 127},
                          {255, 1, 255}, {100, 51, 224},  {0, 254, 1}};
    Picture p(static_cast<int>(std::size(cases)), 1);
    auto* bytes = reinterpret_cast<unsigned char*>(p.row(0));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The bytes lie in memory as red, green, blue, alpha.
        const unsigned char pixel[4] = {cases[i].channel, 0, 255, cases[i].alpha};
        std::memcpy(bytes + 4 * i, pixel, 4);
    }
    composeOverWhite(p);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int x = static_cast<int>(i);
        // Green 0 shows as 255 − alpha, blue 255 stays 255.
        EXPECT_EQ(splitColour(p.at(x, 0)), (Rgb{cases[i].shown, 255 - cases[i].alpha, 255})) << "case " << i;
        // On a little-endian machine the fourth byte, alpha, is the top one of the 32-bit pixel.
        EXPECT_EQ(p.row(0)[i] >> 24, 0xFFu) << "case " << i;
    }
}

TEST(BmpWriter, WritesA24BitBottomUpFileWithPaddedRows) {
    Picture p(2, 2);
    p.set(0, 0, composeColour(1, 2, 3));
    p.set(1, 0, composeColour(4, 5, 6));
    p.set(0, 1, composeColour(7, 8, 9));
    p.set(1, 1, composeColour(10, 11, 12));
    StringSink out;
    ASSERT_TRUE(writeBmp24(p, out));
    // 54 bytes of headers (14 + 40), then two rows: 2 × 3 = 6 bytes each, padded to a multiple of
    // four.
    ASSERT_EQ(out.bytes.size(), 54u + 2 * 8);
    EXPECT_EQ(out.bytes.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(out.bytes[28]), 24);  // bits per pixel
    // Bottom row first, blue-green-red, padded to 8 bytes.
    const std::string rows("\x09\x08\x07\x0c\x0b\x0a\x00\x00\x03\x02\x01\x06\x05\x04\x00\x00", 16);
    // The expected rows are built with their length, 16, because they contain zero bytes that
    // would otherwise end the string early.
    EXPECT_EQ(out.bytes.substr(54), rows);
}

// A number that is not negative has a space where the minus sign would be, which is why the
// caption has one before each figure.
TEST(Numeric, NumberTextAndSizeCaption) {
    EXPECT_EQ(numberText(0), " 0");
    EXPECT_EQ(numberText(-5), "-5");
    EXPECT_EQ(sizeCaption(320, 240), " 320x 240");
    EXPECT_EQ(sizeCaption(1000, 800), " 1000x 800");
}

// Multiplying first would give 81 × 100 / 300 = 27. Dividing first leaves a fraction just short of
// that, and cutting off the decimals gives 26. Nothing is rounded up: 299 of 300 is 99.
TEST(Numeric, ProgressFigureFollowsTheDivisionFirstOrder) {
    struct Case {
        int k, h, figure;
    };
    for (const Case c : {Case{1, 1, 100},
                         {1, 300, 0},
                         {2, 300, 0},
                         {3, 300, 1},
                         {81, 300, 26},
                         {147, 300, 48},
                         {162, 300, 53},
                         {183, 300, 60},
                         {294, 300, 97},
                         {299, 300, 99},
                         {300, 300, 100}})
        EXPECT_EQ(progressFigure(c.k, c.h), c.figure) << c.k << "/" << c.h;
}

TEST(Numeric, RoundsHalfToEven) {
    EXPECT_EQ(roundHalfEven(0.5), 0);
    EXPECT_EQ(roundHalfEven(1.5), 2);
    EXPECT_EQ(roundHalfEven(2.5), 2);
    // Just below the tie. In single precision this number would become 229.5 and round to 230.
    EXPECT_EQ(roundHalfEven(229.4999996), 229);
}

}  // namespace
}  // namespace pixolune
