#include "codecs/png_decoder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "desktop/local_files.h"
#include "picture/limits.h"
#include "png_fixtures.h"

namespace pixolune {
namespace {

using fixtures::pngFile;
using fixtures::PngSpec;

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// The pixels of a picture as 0xRRGGBB, row by row.
std::vector<std::uint32_t> pixelsOf(const Picture& p) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const Rgb c = splitColour(p.at(x, y));
            out.push_back(static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue));
        }
    return out;
}

DecodedPng decoded(const std::string& file) {
    Result<DecodedPng> r = decodePng(file);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().detail);
    return r.ok() ? std::move(*r) : DecodedPng{};
}

TEST(PngDecoder, EveryColourTypeAndDepthGivesItsExactPixels) {
    struct Case {
        const char* name;
        PngSpec spec;
        std::vector<std::uint32_t> pixels;
    };
    const Case cases[] = {
        {"rgb 8", {2, 1, 2, 8, false, {}, {}, {bytes({1, 2, 3, 250, 251, 252})}}, {0x010203, 0xFAFBFC}},
        // 16 bits round to the nearest 8-bit value: 0x807F is 127.996, 0x7F80 is 127.004 (of 257).
        {"rgb 16",
         {2,
          1,
          2,
          16,
          false,
          {},
          {},
          {bytes({0x80, 0x7F, 0x7F, 0x80, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x80, 0, 0})}},
         {0x807FFF, 0x010000}},
        {"grey 1",
         {8, 1, 0, 1, false, {}, {}, {bytes({0xB0})}},
         {0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0}},
        {"grey 2", {4, 1, 0, 2, false, {}, {}, {bytes({0x1B})}}, {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}},
        {"grey 16", {2, 1, 0, 16, false, {}, {}, {bytes({0x80, 0x80, 0x00, 0x7F})}}, {0x808080, 0}},
        {"palette 4",
         {3, 1, 3, 4, false, {0x102030, 0xFF0000, 0x00FF00}, {}, {bytes({0x21, 0x00})}},
         {0x00FF00, 0xFF0000, 0x102030}},
        // tRNS: entry 0 transparent, entry 1 half (128) over black, entry 2 without an alpha: opaque.
        {"palette tRNS",
         {3, 1, 3, 8, false, {0xFF0000, 0x000000, 0x0000FF}, bytes({0, 128}), {bytes({0, 1, 2})}},
         {0xFFFFFF, 0x7F7F7F, 0x0000FF}},
        // 100 at alpha 51 (a fifth) is 20 + 204.
        {"grey alpha",
         {3, 1, 4, 8, false, {}, {}, {bytes({0, 255, 0, 0, 100, 51})}},
         {0, 0xFFFFFF, 0xE0E0E0}},
        {"rgba 8",
         {2, 1, 6, 8, false, {}, {}, {bytes({255, 0, 0, 255, 0, 0, 255, 0})}},
         {0xFF0000, 0xFFFFFF}},
        {"rgba 16",
         {1, 1, 6, 16, false, {}, {}, {bytes({0, 0, 0, 0, 0, 0, 0x80, 0x80})}},
         {0x7F7F7F}},  // alpha 128: 255 · 127 / 255
        {"rgb colour key",
         {2, 1, 2, 8, false, {}, bytes({0, 1, 0, 2, 0, 3}), {bytes({1, 2, 3, 1, 2, 4})}},
         {0xFFFFFF, 0x010204}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedPng png = decoded(pngFile(c.spec));
        EXPECT_EQ(png.picture.width(), c.spec.width);
        EXPECT_EQ(png.picture.height(), c.spec.height);
        EXPECT_EQ(pixelsOf(png.picture), c.pixels);
        EXPECT_EQ(png.rowsWithData, c.spec.height);
        EXPECT_EQ(png.damage, "");
        EXPECT_EQ(png.picture.row(0)[0] >> 24, 0xFFu);  // the picture's opaque top byte
    }
}

PngSpec noisy(int width, int height, bool interlaced, int compression = 6) {
    std::mt19937 rng(static_cast<unsigned>(width * 31 + height));
    PngSpec spec{width, height, 2, 8, interlaced, {}, {}, {}, compression};
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int i = 0; i < 3 * width; ++i) row.push_back(static_cast<char>(rng() % 256));
        spec.rows.push_back(row);
    }
    return spec;
}

TEST(PngDecoder, InterlacedGivesThePixelsOfTheSamePictureStoredPlain) {
    for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {17, 9}, {8, 8}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const DecodedPng plain = decoded(pngFile(noisy(w, h, false)));
        const DecodedPng interlaced = decoded(pngFile(noisy(w, h, true)));
        EXPECT_EQ(interlaced.rowsWithData, h);
        EXPECT_EQ(pixelsOf(interlaced.picture), pixelsOf(plain.picture));
    }
}

TEST(PngDecoder, DataThatEndsEarlyKeepsTheWholeRowsAndFillsTheRestWithWhite) {
    const PngSpec spec = noisy(64, 100, false, 0);  // stored: the file is as long as its rows
    const std::string file = pngFile(spec);
    const DecodedPng whole = decoded(file);
    const DecodedPng cut = decoded(file.substr(0, file.size() / 2));
    EXPECT_GT(cut.rowsWithData, 30);
    EXPECT_LT(cut.rowsWithData, 70);
    EXPECT_NE(cut.damage, "");
    ASSERT_EQ(cut.picture.width(), 64);
    ASSERT_EQ(cut.picture.height(), 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(cut.picture.at(x, y), y < cut.rowsWithData ? whole.picture.at(x, y) : 0xFFFFFFu)
                << x << "," << y;

    // Cut within the last pass of an interlaced file: only the rows that pass finished count.
    const std::string interlaced = pngFile(noisy(64, 100, true, 0));
    const DecodedPng early = decoded(interlaced.substr(0, interlaced.size() * 3 / 4));
    EXPECT_LT(early.rowsWithData, 100);
    EXPECT_EQ(early.picture.at(0, 99), 0xFFFFFFu);
    // The end chunk missing costs nothing.
    const DecodedPng noEnd = decoded(file.substr(0, file.size() - 12));
    EXPECT_EQ(noEnd.rowsWithData, 100);
    EXPECT_EQ(noEnd.damage, "");
}

TEST(PngDecoder, BadHeadersAndSizesBeyondTheLimitAreRefused) {
    struct Case {
        const char* name;
        std::string file;
        ErrorCode code;
    };
    std::string badCrc = fixtures::pngWithHeader(2, 2);
    badCrc[8 + 4 + 4 + 13] ^= 1;  // the IHDR's CRC
    const Case cases[] = {
        {"not a PNG", "GIF89a", ErrorCode::Unreadable},
        {"signature only", std::string("\x89PNG\r\n\x1a\n", 8), ErrorCode::Unreadable},
        {"IHDR CRC", badCrc, ErrorCode::Unreadable},
        {"zero width", fixtures::pngWithHeader(0, 5), ErrorCode::Unreadable},
        // 20000 × 20000 × 4 bytes is above 1 GiB; a few bytes of file announce it.
        {"bomb", fixtures::pngWithHeader(20000, 20000), ErrorCode::TooLarge},
        {"one long row", fixtures::pngWithHeader(0x7FFFFFFF, 1), ErrorCode::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<DecodedPng> r = decodePng(c.file);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, c.code) << r.error().detail;
        EXPECT_NE(r.error().detail, "");
    }
    // A header within the limit and pixel data that is no zlib stream: damage, not an error.
    const DecodedPng broken = decoded(fixtures::pngWithHeader(3, 2, "not zlib"));
    EXPECT_EQ(broken.rowsWithData, 0);
    EXPECT_NE(broken.damage, "");
    EXPECT_EQ(pixelsOf(broken.picture), std::vector<std::uint32_t>(6, 0xFFFFFF));
}

TEST(PngDecoder, TheLoaderReadsPngByContentFromBytesAndFromAFileWhenAsked) {
    const std::string file = pngFile({2, 1, 6, 8, false, {}, {}, {bytes({10, 20, 30, 255, 0, 0, 0, 0})}});
    const QByteArray qfile(file.data(), static_cast<qsizetype>(file.size()));
    LoadOptions png;
    png.png = true;
    const Result<Picture> fromBytes = loadPictureBytes(qfile, {}, png);
    ASSERT_TRUE(fromBytes.ok()) << fromBytes.error().detail;
    EXPECT_EQ(pixelsOf(*fromBytes), (std::vector<std::uint32_t>{0x0A141E, 0xFFFFFF}));

    QTemporaryDir dir;
    const QString path = dir.filePath("named as a bitmap.bmp");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file.data(), static_cast<qint64>(file.size()));
    f.close();
    const Result<Picture> fromFile = loadPictureFile(path, png);
    ASSERT_TRUE(fromFile.ok()) << fromFile.error().detail;
    EXPECT_EQ(*fromFile, *fromBytes);
    // The window's kinds stay BMP, JPEG and GIF.
    for (const Result<Picture>& refused : {loadPictureFile(path), loadPictureBytes(qfile)}) {
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, ErrorCode::Unreadable);
    }

    const Result<Picture> bomb = loadPictureBytes(
        QByteArray::fromStdString(fixtures::pngWithHeader(20000, 20000)), QStringLiteral("bomb.png"), png);
    ASSERT_FALSE(bomb.ok());
    EXPECT_EQ(bomb.error().code, ErrorCode::TooLarge);
    EXPECT_EQ(bomb.error().detail.rfind("bomb.png: ", 0), 0u) << bomb.error().detail;
}

}  // namespace
}  // namespace pixolune
