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

std::vector<std::string> noiseRows(int width, int height) {
    std::mt19937 rng(static_cast<unsigned>(width * 7 + height));
    std::vector<std::string> rows(static_cast<std::size_t>(height));
    for (std::string& row : rows)
        for (int x = 0; x < width; ++x) row.push_back(static_cast<char>(rng() % 256));
    return rows;
}

std::vector<std::uint32_t> greyPixels(const std::vector<std::string>& rows) {
    std::vector<std::uint32_t> out;
    for (const std::string& row : rows)
        for (unsigned char v : row) out.push_back(v * 0x010101u);
    return out;
}

// Text, profiles and private chunks are skipped unread: forty chunks that would inflate to 4 MiB each
// leave libpng holding no more than its rows and state.
TEST(PngDecoder, ChunksBesideThePixelsCostNoMemory) {
    const std::string inflatesTo4MiB = fixtures::zlibOf(std::string(4 << 20, 'x'));
    std::vector<std::string> chunks;
    for (int i = 0; i < 30; ++i)
        chunks.push_back(fixtures::pngChunk("zTXt", std::string("Comment\0\0", 9) + inflatesTo4MiB));
    for (int i = 0; i < 10; ++i)
        chunks.push_back(
            fixtures::pngChunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) + inflatesTo4MiB));
    chunks.push_back(fixtures::pngChunk("iCCP", std::string("icc\0\0", 5) + inflatesTo4MiB));
    chunks.push_back(fixtures::pngChunk("tEXt", "Title" + std::string(1, '\0') + std::string(1 << 20, 't')));
    chunks.push_back(fixtures::pngChunk("prVt", std::string(1 << 20, 'p')));
    const std::vector<std::string> rows = noiseRows(9, 4);
    const std::string file = fixtures::greyPng(rows, false, 0, chunks);
    const DecodedPng png = decoded(file);
    EXPECT_EQ(pixelsOf(png.picture), greyPixels(rows));
    EXPECT_EQ(png.rowsWithData, 4);
    EXPECT_LE(png.decoderPeakBytes, pngDecoderBytes(*readPngHeader(file)));
}

// Two rows at libpng's widest pixel and its state count with the picture: measured against what libpng
// takes for every colour type and depth, and refused from the header when the sum passes the limit.
TEST(PngDecoder, LibpngsRowsAreCountedWithThePicture) {
    // By hand: the width rounded up to 8, a pixel more and a filter byte, 48 bytes of padding, twice;
    // 8 bytes a pixel on the way to RGBA but 4 for grey of up to 8 bits; 64 KiB of state.
    struct Counted {
        PngHeader header;
        std::uint64_t bytes;
    };
    const Counted counted[] = {
        {{100, 1, 8, 2}, 2 * (104 * 8 + 8 + 1 + 48) + 65536},
        {{100, 1, 8, 0}, 2 * (104 * 4 + 4 + 1 + 48) + 65536},
        {{100, 1, 16, 0}, 2 * (104 * 8 + 8 + 1 + 48) + 65536},
        {{100, 1, 8, 4}, 2 * (104 * 4 + 4 + 1 + 48) + 65536},
        {{1, 1, 1, 3}, 2 * (8 * 8 + 8 + 1 + 48) + 65536},
        {{1u << 28, 1, 16, 0}, 2 * ((std::uint64_t{1} << 31) + 8 + 1 + 48) + 65536},
    };
    for (const Counted& c : counted) EXPECT_EQ(pngDecoderBytes(c.header), c.bytes) << c.header.width;

    // What libpng really takes, for pictures wide enough that their rows outweigh its state.
    struct Kind {
        int colorType;
        int bitDepth;
        int samples;  // per pixel
    };
    for (const Kind k : {Kind{0, 1, 1}, Kind{0, 8, 1}, Kind{0, 16, 1}, Kind{2, 8, 3}, Kind{2, 16, 3},
                         Kind{3, 4, 1}, Kind{4, 8, 2}, Kind{4, 16, 2}, Kind{6, 8, 4}, Kind{6, 16, 4}}) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "type " << k.colorType << ", " << k.bitDepth << " bits"
                                              << (interlaced ? ", interlaced" : ""));
            const int width = 20001;
            PngSpec spec{width, 3, k.colorType, k.bitDepth, interlaced};
            if (k.colorType == 3) spec.palette = {0x102030, 0x405060};
            const std::size_t rowBytes = (static_cast<std::size_t>(width) * k.samples * k.bitDepth + 7) / 8;
            spec.rows.assign(3, std::string(rowBytes, '\x11'));
            const std::string file = pngFile(spec);
            const DecodedPng png = decoded(file);
            const std::uint64_t bytes = pngDecoderBytes(*readPngHeader(file));
            EXPECT_LE(png.decoderPeakBytes, bytes);
            EXPECT_GT(png.decoderPeakBytes, bytes - 65536) << "the rows are counted as libpng takes them";
        }
    }

    // A picture that fits the limit whose rows do not: refused before libpng takes them. One row of 2^28
    // 16-bit grey pixels is 1 GiB decoded, and libpng's rows would take 4 GiB more.
    for (const auto& [file, size] :
         {std::pair{fixtures::pngWithHeader(16384, 16384), "16384 x 16384"},
          std::pair{fixtures::pngWithHeader(1u << 28, 1, "x", 16, 0), "268435456 x 1"}}) {
        SCOPED_TRACE(size);
        const Result<DecodedPng> r = decodePng(file);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, ErrorCode::TooLarge);
        EXPECT_NE(r.error().detail.find(std::string("PNG of ") + size + " pixels would take "),
                  std::string::npos)
            << r.error().detail;
        EXPECT_NE(r.error().detail.find("of them the decoder's own"), std::string::npos) << r.error().detail;
    }
}

// The decoding ends with the last row: zlib data that goes on after it (here 64 MiB of zeros) and the
// chunks after it are never inflated or read, and cost the picture nothing.
TEST(PngDecoder, DecodingEndsWithTheLastRow) {
    const std::vector<std::string> rows = noiseRows(13, 11);
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        std::string file = fixtures::greyPng(rows, interlaced, 64 << 20);
        file.insert(file.size() - 12, fixtures::pngChunk("IDAT", "more data that is no zlib at all"));
        const DecodedPng png = decoded(file);
        EXPECT_EQ(pixelsOf(png.picture), greyPixels(rows));
        EXPECT_EQ(png.rowsWithData, 11);
        EXPECT_EQ(png.damage, "");
    }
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
