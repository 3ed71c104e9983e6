/*
 * Checks picture loading from the outside, through loadPictureBytes for bytes in memory and
 * loadPictureFile for files on disk. The format groups feed built files to the loader and compare
 * the result with pixels known beforehand, exactly where the format allows it and within a
 * tolerance for JPEG. Table functions hold many of the cases, and the tests loop over them. The
 * truncation sweeps load every prefix of a file, each time after filling freed memory with a
 * sentinel colour. The last group covers what the formats share: the size limit, file names, read
 * errors and threads.
 */
#include "desktop/local_files.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <chrono>
#include <climits>
#include <thread>

#include "codecs/bmp_writer.h"
#include "picture/limits.h"
#include "picture_fixtures.h"
#include "support/quiet_qt.h"

namespace pixolune {
namespace {

using namespace fixtures;
using testing::QuietQt;

// Colours written as 0xRRGGBB in the tests, as a picture stores them.
Colour rgb(std::uint32_t v) { return composeColour((v >> 16) & 255, (v >> 8) & 255, v & 255); }

// The picture of rows of such colours, top row first.
Picture pictureOfRgb(const std::vector<std::vector<std::uint32_t>>& rows) {
    // Each value goes through rgb, so the expected colours do not depend on how Colour lays out
    // its channels. The rows must not be empty as a whole and must be equally long, since
    // pictureOf takes the width from the first one.
    std::vector<std::vector<Colour>> colours;
    for (const auto& r : rows) {
        colours.emplace_back();
        for (std::uint32_t v : r) colours.back().push_back(rgb(v));
    }
    return pictureOf(colours);
}

// Entry 0 is not black, so a pixel that a file skips, which shows entry 0, can be told from one
// that was merely left at 0.
constexpr std::uint32_t P0 = 0x102030, P1 = 0xFF0000, P2 = 0x00FF00, P3 = 0x0000FF;
const std::vector<std::uint32_t> kPalette4{P0, P1, P2, P3};

// The size is passed along because the files contain zero bytes, at which a plain C string would
// end.
QByteArray qbytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

Result<Picture> load(const std::string& file) {
    return loadPictureBytes(qbytes(file), QStringLiteral("fixture"));
}

std::string ourBmp(const Picture& p) {
    StringSink sink;
    writeBmp24(p, sink);
    return sink.bytes;
}

class TempFolder {
  public:
    // The file is closed when f goes out of scope, so the content is complete before the caller
    // opens the path. A name used twice replaces the earlier file. The path is good only as long
    // as the TempFolder lives, since QTemporaryDir removes the folder when it is destroyed.
    QString write(const QString& name, const std::string& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content.data(), static_cast<qint64>(content.size()));
        return path;
    }
    QTemporaryDir dir;
};

// --- BMP ---------------------------------------------------------------------------------------------------

TEST(LoadBmp, OurOwnBitmapLoadsBackExactlyFromBytesAndFromAFile) {
    const Picture p = gradient(7, 5);  // 21 bytes a row: padding on every row
    const std::string file = ourBmp(p);
    Result<Picture> fromBytes = load(file);
    ASSERT_TRUE(fromBytes) << fromBytes.error().detail;
    EXPECT_EQ(*fromBytes, p);

    TempFolder t;
    Result<Picture> fromFile = loadPictureFile(t.write(QStringLiteral("tmp,bmp"), file));  // no extension
    ASSERT_TRUE(fromFile) << fromFile.error().detail;
    EXPECT_EQ(*fromFile, p);
}

// One file that must load. The name labels failures, and the truncation sweep also uses it to make
// sure it picked the intended entry.
struct BmpCase {
    const char* name;
    BmpSpec spec;
    std::vector<std::vector<std::uint32_t>> expected;  // 0xRRGGBB, top row first
};

std::vector<BmpCase> bmpCases() {
    // Blue comes first in the file: the bytes 30 20 10 are the colour 0x102030. The six bytes of
    // the row are padded to eight.
    const std::string rgb24 = paddedRows({bytes({0x30, 0x20, 0x10, 0x66, 0x55, 0x44})});
    // The same two pixels with fourth bytes of 0x00 and 0x80. The expected colours stay those of
    // the 24-bit row, so neither value may darken or drop a pixel.
    const std::string bgra32 = bytes({0x30, 0x20, 0x10, 0x00, 0x66, 0x55, 0x44, 0x80});
    const std::vector<std::vector<std::uint32_t>> twoPixels{{0x102030, 0x445566}};
    const std::vector<std::vector<std::uint32_t>> threeByTwo{{P1, P2, P3}, {P3, P0, P1}};
    // The bottom row is stored first: 3 0 1 is the lower row of threeByTwo and 1 2 3 the upper
    // one.
    const std::string index8BottomUp = paddedRows({bytes({3, 0, 1}), bytes({1, 2, 3})});
    // In the order red, green, blue, alpha. bmpFile puts them inside the headers of 56 and 124
    // bytes but behind the one of 40 bytes, so the loader has to find them in both places.
    const std::vector<std::uint32_t> argbMasks{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const std::vector<std::uint32_t> onePalette{0xF0E0D0, 0x102030};  // light first: Qt keeps the order
    const std::vector<std::uint32_t> onePaletteDarkFirst{0x102030, 0xF0E0D0};
    // 10 × 2, 1 bit: top row 1010011001, bottom row 0000000001.
    const std::string bits1 = paddedRows({bytes({0x00, 0x40}), bytes({0xA6, 0x40})});
    // c0 is the colour of a 0 bit and c1 that of a 1 bit. The highest bit is the leftmost pixel,
    // so the top row's bytes A6 40 read 1010 0110 01. The two cases that use this swap the palette
    // entries and the expected colours together; a loader that sorted the two entries by
    // brightness would fail one of them.
    auto oneBitRows = [](std::uint32_t c0, std::uint32_t c1) {
        return std::vector<std::vector<std::uint32_t>>{{c1, c0, c1, c0, c0, c1, c1, c0, c0, c1},
                                                       {c0, c0, c0, c0, c0, c0, c0, c0, c0, c1}};
    };
    // RLE8, 4 × 3: a run longer than the row (clipped), a literal run with its pad byte, an early end of
    // line, a delta and an early end of the picture. Skipped pixels show palette entry 0.
    const std::string rle8 = bytes({6, 1, 0, 0,                // bottom row: 1 1 1 1
                                    0, 3, 2, 3, 2, 0, 0, 0,    // middle: 2 3 2, rest skipped
                                    0, 2, 1, 0, 2, 3, 0, 1});  // top: skip 1, 3 3, end
    // RLE8, 2 × 3: a delta straight down from the first pixel.
    const std::string rle8Down = bytes({0, 2, 0, 1, 2, 2, 0, 1});
    // RLE4, 5 × 2: an encoded run of alternating nibbles, then a literal run of three nibbles.
    const std::string rle4 = bytes({5, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1});

    // The RLE8 entry with runs, literal and delta is picked by its index, 18, in the truncation
    // sweep and in the parallel test, so new cases belong after it. The two "delta down" files
    // write only the second stored row. That is the middle one of three whether counted from the
    // top or from the bottom, which is why the bottom-up and the top-down case expect the same
    // picture.
    return {
        {"8-bit palette, bottom-up",
         {.width = 3, .height = 2, .bitCount = 8, .palette = kPalette4, .pixels = index8BottomUp},
         threeByTwo},
        {"8-bit palette, top-down",
         {.width = 3,
          .height = -2,
          .bitCount = 8,
          .palette = kPalette4,
          .pixels = paddedRows({bytes({1, 2, 3}), bytes({3, 0, 1})})},
         threeByTwo},
        {"4-bit palette",
         {.width = 3,
          .height = 2,
          .bitCount = 4,
          .palette = kPalette4,
          .pixels = paddedRows({bytes({0x30, 0x10}), bytes({0x12, 0x30})})},
         threeByTwo},
        {"1-bit, light entry first",
         {.width = 10, .height = 2, .bitCount = 1, .palette = onePalette, .pixels = bits1},
         oneBitRows(0xF0E0D0, 0x102030)},
        {"1-bit, dark entry first",
         {.width = 10, .height = 2, .bitCount = 1, .palette = onePaletteDarkFirst, .pixels = bits1},
         oneBitRows(0x102030, 0xF0E0D0)},
        {"8-bit index beyond a 2-colour palette shows black",
         {.width = 3,
          .height = 1,
          .bitCount = 8,
          .palette = {P1, P2},
          .pixels = paddedRows({bytes({0, 1, 5})})},
         {{P1, P2, 0x000000}}},
        {"24-bit with a gap before the pixels",
         {.width = 2, .height = 1, .gapBeforePixels = 6, .pixels = rgb24},
         twoPixels},
        {"32-bit, fourth byte ignored",
         {.width = 2, .height = 1, .bitCount = 32, .pixels = bgra32},
         twoPixels},
        {"32-bit with alpha (124-byte header, bit fields): colour kept whatever the alpha",
         {.infoSize = 124,
          .width = 2,
          .height = 1,
          .bitCount = 32,
          .compression = 3,
          .masks = argbMasks,
          .pixels = bgra32},
         twoPixels},
        {"32-bit bit fields in red-green-blue order",
         {.width = 2,
          .height = 1,
          .bitCount = 32,
          .compression = 3,
          .masks = {0xFF, 0xFF00, 0xFF0000},
          .pixels = bytes({0x10, 0x20, 0x30, 0, 0x44, 0x55, 0x66, 0})},
         twoPixels},
        {"12-byte header, 24-bit", {.infoSize = 12, .width = 2, .height = 1, .pixels = rgb24}, twoPixels},
        {"12-byte header, 1-bit, 3-byte palette entries",
         {.infoSize = 12,
          .width = 3,
          .height = 1,
          .bitCount = 1,
          .palette = {0xF0E0D0, 0x102030},
          .pixels = paddedRows({bytes({0xA0})})},
         {{0x102030, 0xF0E0D0, 0x102030}}},
        {"52-byte header, 24-bit", {.infoSize = 52, .width = 2, .height = 1, .pixels = rgb24}, twoPixels},
        {"52-byte header, 8-bit palette",
         {.infoSize = 52,
          .width = 3,
          .height = 2,
          .bitCount = 8,
          .palette = kPalette4,
          .pixels = index8BottomUp},
         threeByTwo},
        {"56-byte header, 32-bit bit fields with alpha",
         {.infoSize = 56,
          .width = 2,
          .height = 1,
          .bitCount = 32,
          .compression = 3,
          .masks = argbMasks,
          .pixels = bgra32},
         twoPixels},
        {"40-byte header, compression 6 (alpha bit fields)",
         {.width = 2, .height = 1, .bitCount = 32, .compression = 6, .masks = argbMasks, .pixels = bgra32},
         twoPixels},
        {"124-byte header, compression 6",
         {.infoSize = 124,
          .width = 2,
          .height = 1,
          .bitCount = 32,
          .compression = 6,
          .masks = argbMasks,
          .pixels = bgra32},
         twoPixels},
        {"64-byte header, 24-bit", {.infoSize = 64, .width = 2, .height = 1, .pixels = rgb24}, twoPixels},
        {"RLE8 with runs, literal, delta, early ends",
         {.width = 4, .height = 3, .bitCount = 8, .compression = 1, .palette = kPalette4, .pixels = rle8},
         {{P0, P3, P3, P0}, {P2, P3, P2, P0}, {P1, P1, P1, P1}}},
        {"RLE8 delta down",
         {.width = 2, .height = 3, .bitCount = 8, .compression = 1, .palette = kPalette4, .pixels = rle8Down},
         {{P0, P0}, {P2, P2}, {P0, P0}}},
        {"RLE8 top-down",
         {.width = 2,
          .height = -3,
          .bitCount = 8,
          .compression = 1,
          .palette = kPalette4,
          .pixels = rle8Down},
         {{P0, P0}, {P2, P2}, {P0, P0}}},
        {"RLE4",
         {.width = 5, .height = 2, .bitCount = 4, .compression = 2, .palette = kPalette4, .pixels = rle4},
         {{P3, P1, P2, P0, P0}, {P1, P2, P1, P2, P1}}},
    };
}

TEST(LoadBmp, VariantsLoadWithExactPixels) {
    // A file that does not load ends the test, because there is no picture to compare. A wrong
    // picture is only reported, and the next case still runs.
    for (const BmpCase& c : bmpCases()) {
        Result<Picture> got = load(bmpFile(c.spec));
        ASSERT_TRUE(got) << c.name << ": " << got.error().detail;
        EXPECT_EQ(*got, pictureOfRgb(c.expected)) << c.name;
    }
}

TEST(LoadBmp, SixteenBitChannelsAreScaledFromTheirMasks) {
    // 5 bits of 31 become 31 × 256 / 32 = 0xF8, as the pictures have always shown.
    const std::string pixels = bytes({0x1F, 0x00, 0xE0, 0x03});  // 555: pure blue, pure green
    // The first file names no masks and relies on the default layout of 16-bit pixels, the second
    // spells out the same layout as bit fields, and both must give the same colours. With the low
    // byte first, 1F 00 is 0x001F, the five blue bits, and E0 03 is 0x03E0, the five green ones.
    for (const BmpSpec& spec : {BmpSpec{.width = 2, .height = 1, .bitCount = 16, .pixels = pixels},
                                BmpSpec{.width = 2,
                                .height = 1,
                                .bitCount = 16,
                                .compression = 3,
                                .masks = {0x7C00, 0x03E0, 0x001F},
                                .pixels = pixels}}) {
        Result<Picture> got = load(bmpFile(spec));
        ASSERT_TRUE(got) << got.error().detail;
        const Rgb blue = splitColour(got->at(0, 0));
        const Rgb green = splitColour(got->at(1, 0));
        EXPECT_EQ(blue.red, 0);
        EXPECT_EQ(blue.green, 0);
        EXPECT_EQ(blue.blue, 0xF8);
        EXPECT_EQ(green.red, 0);
        EXPECT_EQ(green.green, 0xF8);
        EXPECT_EQ(green.blue, 0);
    }
}

// A channel of ten bits (2-10-10-10 pixels) shows its top eight bits, not 0.
TEST(LoadBmp, BitFieldsWiderThanEightBitsShowTheirTopEightBits) {
    // Dropping the two low bits of each channel gives 0x3FF >> 2 = 0xFF, 0x200 >> 2 = 0x80 and
    // 0x0FF >> 2 = 0x3F. A loader that kept the low eight bits instead would show green as 0 and
    // blue as 0xFF.
    const std::uint32_t pixel =
        (0x3FFu << 20) | (0x200u << 10) | 0x0FFu;  // red full, green half, blue 255/1023
    std::string stored;
    put32(stored, pixel);
    Result<Picture> got = load(bmpFile({.width = 1,
                                        .height = 1,
                                        .bitCount = 32,
                                        .compression = 3,
                                        .masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
                                        .pixels = stored}));
    ASSERT_TRUE(got) << got.error().detail;
    EXPECT_EQ(splitColour(got->at(0, 0)), (Rgb{0xFF, 0x80, 0x3F}));
}

// One file that must be refused. The detail is searched for inside the message, so the wording
// around it is free to change, but this part is not.
struct Refusal {
    const char* name;
    std::string file;
    ErrorCode code;
    const char* detail;  // a part of the reason
};

std::vector<Refusal> bmpRefusals() {
    const std::string px = paddedRows({bytes({1, 2, 3, 4, 5, 6})});
    // 14 + 40 + 8 = 62 bytes. One case below cuts off the last byte, which is mere row padding,
    // and still expects a refusal: stored rows have to be complete.
    const std::string good = bmpFile({.width = 2, .height = 1, .pixels = px});
    std::string shortPalette = bmpFile({.width = 1,
                                        .height = 1,
                                        .bitCount = 8,
                                        .palette = std::vector<std::uint32_t>(256, P1),
                                        .pixels = paddedRows({bytes({0})})});
    // Keeps both headers (54 bytes) and 100 bytes of the palette, which is 25 of its 256 entries.
    shortPalette.resize(54 + 100);
    // The two uncompressed 100000 × 100000 files contain no pixel bytes, yet must fail as too
    // large and not as cut short, so the size has to be judged before the amount of data. The RLE
    // file carries a proper end marker and is over the limit by a single column. A height of
    // INT_MIN has no positive counterpart in 32 bits, so it cannot be turned into a top-down
    // height by changing its sign.
    return {
        {"text starting with BM", "BMW is a car.\n", ErrorCode::Unreadable, "cut short"},
        {"only the magic", "BM", ErrorCode::Unreadable, "cut short"},
        {"info header of 20 bytes", bmpFile({.infoSize = 20, .pixels = px}), ErrorCode::Unreadable,
         "no known kind"},
        {"two planes", bmpFile({.width = 2, .planes = 2, .pixels = px}), ErrorCode::Unreadable, "planes"},
        {"7 bits per pixel", bmpFile({.width = 2, .bitCount = 7, .pixels = px}), ErrorCode::Unreadable,
         "bits per pixel"},
        {"JPEG compression", bmpFile({.width = 2, .compression = 4, .pixels = px}), ErrorCode::Unreadable,
         "compression 4"},
        {"RLE8 of 24 bits", bmpFile({.width = 2, .compression = 1, .pixels = px}), ErrorCode::Unreadable,
         "compression 1"},
        {"bit fields of 24 bits", bmpFile({.width = 2, .compression = 3, .masks = {1, 2, 4}, .pixels = px}),
         ErrorCode::Unreadable, "compression 3"},
        {"width 0", bmpFile({.width = 0, .pixels = px}), ErrorCode::Unreadable, "width 0"},
        {"negative width", bmpFile({.width = -2, .pixels = px}), ErrorCode::Unreadable, "width -2"},
        {"height 0", bmpFile({.width = 2, .height = 0, .pixels = px}), ErrorCode::Unreadable, "height 0"},
        {"height INT_MIN", bmpFile({.width = 2, .height = INT_MIN, .pixels = px}), ErrorCode::Unreadable,
         "height -2147483648"},
        {"300 palette entries", bmpFile({.width = 2, .bitCount = 8, .colorsUsed = 300, .pixels = px}),
         ErrorCode::Unreadable, "palette of 300"},
        {"palette cut short", shortPalette, ErrorCode::Unreadable, "palette cut short"},
        {"pixel offset past the end", bmpFile({.width = 2, .pixelOffset = 1000, .pixels = px}),
         ErrorCode::Unreadable, "past the end"},
        {"last byte missing", good.substr(0, good.size() - 1), ErrorCode::Unreadable, "pixel data cut short"},
        {"12-byte header 40000 wide", bmpFile({.infoSize = 12, .width = 40000, .pixels = px}),
         ErrorCode::Unreadable, "32767"},
        {"RLE8 without its end",
         bmpFile({.width = 4,
                  .height = 2,
                  .bitCount = 8,
                  .compression = 1,
                  .palette = kPalette4,
                  .pixels = bytes({4, 1, 0, 0, 2})}),
         ErrorCode::Unreadable, "run-length data cut short"},
        {"100000 x 100000", bmpFile({.width = 100000, .height = 100000}), ErrorCode::TooLarge, "limit"},
        {"100000 x 100000 top-down", bmpFile({.width = 100000, .height = -100000}), ErrorCode::TooLarge,
         "limit"},
        {"16385 x 16384 RLE",
         bmpFile({.width = 16385,
                  .height = 16384,
                  .bitCount = 8,
                  .compression = 1,
                  .palette = kPalette4,
                  .pixels = bytes({0, 1})}),
         ErrorCode::TooLarge, "limit"},
    };
}

TEST(LoadBmp, DamagedOrOversizedFilesAreRefusedWithTheirReason) {
    TempFolder t;
    for (const Refusal& c : bmpRefusals()) {
        // Both ways in must give the same code and reason. For a file the message must also begin
        // with its path, which is why the folder is looked for at position 0 and not just
        // anywhere.
        for (bool viaFile : {false, true}) {
            Result<Picture> got =
                viaFile ? loadPictureFile(t.write(QStringLiteral("x.bmp"), c.file)) : load(c.file);
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().code, c.code) << c.name << ": " << got.error().detail;
            EXPECT_NE(got.error().detail.find(c.detail), std::string::npos)
                << c.name << ": " << got.error().detail;
            if (viaFile) {
                EXPECT_EQ(got.error().detail.find(t.dir.path().toStdString()), 0u) << got.error().detail;
            }
        }
    }
}

// Every prefix of a file is either refused or loads with exactly the pixels of the file; with freed memory
// full of a sentinel, a decoder that leaves rows unwritten would show it.
void sweepPrefixes(const std::string& file, const Picture& whole, const char* what) {
    QuietQt quiet;
    int loaded = 0;
    // Runs up to and including the full length, so the last round loads the whole file. That is
    // what the final check on loaded rests on.
    for (std::size_t n = 0; n <= file.size(); ++n) {
        // Four bytes a pixel, the size of a 32-bit pixel buffer: 13 × 9 pixels prime blocks of 468
        // bytes, which a decoder asking for that size is likely to get. It is repeated in every
        // round because the load before may have reused and overwritten the blocks.
        primeFreedMemory(static_cast<std::size_t>(whole.width()) * static_cast<std::size_t>(whole.height()) *
                         4);
        Result<Picture> got = load(file.substr(0, n));
        if (!got) {
            EXPECT_EQ(got.error().code, ErrorCode::Unreadable) << what << " cut at " << n;
            continue;
        }
        ++loaded;
        // A shortened BMP may load only if it still yields the complete picture. Partly filled
        // results, which the GIF and JPEG sweeps accept, count as failures here.
        EXPECT_EQ(*got, whole) << what << " cut at " << n << " of " << file.size();
    }
    EXPECT_GE(loaded, 1) << what;
}

// The same, against the pixels the whole file loads with.
void sweepPrefixes(const std::string& file, const char* what) {
    // The reference comes from the loader itself, so this form checks that prefixes agree with the
    // whole file, not that the colours are right. The ASSERT leaves only this helper; the calling
    // test carries on with its next sweep.
    Result<Picture> whole = load(file);
    ASSERT_TRUE(whole) << what << ": " << whole.error().detail;
    sweepPrefixes(file, *whole, what);
}

TEST(LoadBmp, TruncationSweepNeverShowsMemoryThatIsNotFromTheFile) {
    // Here the pixels are known without loading anything, so this sweep checks the colours as
    // well. A row takes 39 bytes and one of padding.
    const Picture p = gradient(13, 9);
    sweepPrefixes(ourBmp(p), p, "24-bit");

    BmpSpec indexed{
        .width = 5,
        .height = 3,
        .bitCount = 8,
        .palette = kPalette4,
        .pixels = paddedRows({bytes({0, 1, 2, 3, 0}), bytes({1, 2, 3, 0, 1}), bytes({2, 3, 0, 1, 2})})};
    sweepPrefixes(bmpFile(indexed), "8-bit");

    // Taken by position, so the name check that follows stops the test if the table has shifted
    // and another file would be swept.
    const BmpCase rle = bmpCases()[18];
    ASSERT_STREQ(rle.name, "RLE8 with runs, literal, delta, early ends");
    sweepPrefixes(bmpFile(rle.spec), "RLE8");
}

// --- GIF ---------------------------------------------------------------------------------------------------

const std::vector<std::uint32_t> kGifPalette{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// One GIF that must load. The expected rows cover the whole screen, including the part that the
// first frame leaves free.
struct GifCase {
    const char* name;
    GifSpec spec;
    std::vector<std::vector<std::uint32_t>> expected;
};

// In the two-colour case, indices 2 and 3 fit the code size but not the palette, and must come out
// white. The 2 × 2 frame placed at 1,1 on a 2 × 2 screen shows only its first index. Free screen
// area normally takes the background entry; with a transparent index it takes that entry instead,
// so the case with index 2 expects blue although the background is entry 0. The parallel test uses
// the first case by its position.
std::vector<GifCase> gifCases() {
    return {
        {"3 x 2",
         {.screenWidth = 3,
          .screenHeight = 2,
          .palette = kGifPalette,
          .frames = {{.width = 3, .height = 2, .indices = {0, 1, 2, 3, 2, 1}}}},
         {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x0000FF, 0x00FF00}}},
        {"transparent pixel shows its palette colour",
         {.screenWidth = 2,
          .screenHeight = 1,
          .palette = kGifPalette,
          .frames = {{.width = 2, .height = 1, .indices = {1, 2}, .transparentIndex = 2}}},
         {{0x00FF00, 0x0000FF}}},
        {"animated: the first frame",
         {.screenWidth = 2,
          .screenHeight = 1,
          .palette = kGifPalette,
          .frames = {{.width = 2, .height = 1, .indices = {3, 0}},
                     {.width = 2, .height = 1, .indices = {1, 1}}}},
         {{0xFFFFFF, 0xFF0000}}},
        {"interlaced",
         {.screenWidth = 1,
          .screenHeight = 5,
          .palette = kGifPalette,
          .frames = {{.width = 1,
                      .height = 5,
                      .indices = {0, 1, 2, 3, 0},
                      .interlaced = true}}},  // rows 0, 4, 2, 1, 3
         {{0xFF0000}, {0xFFFFFF}, {0x0000FF}, {0xFF0000}, {0x00FF00}}},
        // Stored rows 0, 2, 1 and 0, 2, 1, 3: the passes that start past the frame's end are empty.
        {"interlaced of 3 rows",
         {.screenWidth = 1,
          .screenHeight = 3,
          .palette = kGifPalette,
          .frames = {{.width = 1, .height = 3, .indices = {0, 1, 2}, .interlaced = true}}},
         {{0xFF0000}, {0x0000FF}, {0x00FF00}}},
        {"interlaced of 4 rows",
         {.screenWidth = 1,
          .screenHeight = 4,
          .palette = kGifPalette,
          .frames = {{.width = 1, .height = 4, .indices = {0, 1, 2, 3}, .interlaced = true}}},
         {{0xFF0000}, {0x0000FF}, {0x00FF00}, {0xFFFFFF}}},
        {"an index past the palette shows white",
         {.screenWidth = 3,
          .screenHeight = 1,
          .palette = {0x102030, 0x405060},
          .frames = {{.width = 3, .height = 1, .indices = {1, 2, 3}}}},
         {{0x405060, 0xFFFFFF, 0xFFFFFF}}},
        {"a frame partly off the screen is clipped to it",
         {.screenWidth = 2,
          .screenHeight = 2,
          .palette = kGifPalette,
          .backgroundIndex = 3,
          .frames = {{.left = 1, .top = 1, .width = 2, .height = 2, .indices = {0, 1, 2, 1}}}},
         {{0xFFFFFF, 0xFFFFFF}, {0xFFFFFF, 0xFF0000}}},
        {"a frame wholly off the screen leaves the background",
         {.screenWidth = 2,
          .screenHeight = 1,
          .palette = kGifPalette,
          .backgroundIndex = 1,
          .frames = {{.left = 5, .top = 0, .width = 2, .height = 1, .indices = {0, 2}}}},
         {{0x00FF00, 0x00FF00}}},
        {"around a transparent frame the screen shows the transparent colour",
         {.screenWidth = 2,
          .screenHeight = 1,
          .palette = kGifPalette,
          .frames = {{.width = 1, .height = 1, .indices = {0}, .transparentIndex = 2}}},
         {{0xFF0000, 0x0000FF}}},
        {"frame smaller than the screen: the rest shows the background",
         {.screenWidth = 3,
          .screenHeight = 2,
          .palette = kGifPalette,
          .backgroundIndex = 2,
          .frames = {{.left = 1, .top = 1, .width = 1, .height = 1, .indices = {0}}}},
         {{0x0000FF, 0x0000FF, 0x0000FF}, {0x0000FF, 0xFF0000, 0x0000FF}}},
        // A screen far larger than its frame is still the picture's size (some readers distrust it).
        {"large screen, small frame",
         {.screenWidth = 300,
          .screenHeight = 20,
          .palette = kGifPalette,
          .backgroundIndex = 3,
          .frames = {{.width = 2, .height = 1, .indices = {0, 2}}}},
         [] {
             // Background entry 3 is white and fills all 300 × 20 pixels. The 2 × 1 frame replaces
             // just the first two pixels of the top row with entries 0 and 2, red and blue.
             std::vector<std::vector<std::uint32_t>> rows(20, std::vector<std::uint32_t>(300, 0xFFFFFF));
             rows[0][0] = 0xFF0000;
             rows[0][1] = 0x0000FF;
             return rows;
         }()},
        {"comment before the frame, 256 colours",
         {.screenWidth = 2,
          .screenHeight = 1,
          .palette =
              [] {
                  // With 256 entries the code size is 8 and each code takes 9 bits, unlike the
                  // 3-bit codes of the small palettes. Only entry 200 differs from the common
                  // grey, so a misread index or a shifted palette shows at once.
                  std::vector<std::uint32_t> p(256, 0x808080);
                  p[200] = 0x123456;
                  return p;
              }(),
          .frames = {{.width = 2, .height = 1, .indices = {200, 0}}},
          .beforeFirstFrame = bytes({0x21, 0xFE, 3, 'a', 'b', 'c', 0})},
         {{0x123456, 0x808080}}},
    };
}

TEST(LoadGif, FirstFrameWithExactPixels) {
    // As with the BMP table, a failed load ends the test while a wrong picture lets the remaining
    // cases run.
    for (const GifCase& c : gifCases()) {
        Result<Picture> got = load(gifFile(c.spec));
        ASSERT_TRUE(got) << c.name << ": " << got.error().detail;
        EXPECT_EQ(*got, pictureOfRgb(c.expected)) << c.name;
    }
}

TEST(LoadGif, TruncationSweepGivesFilePixelsOrBlack) {
    // A GIF cut inside its picture data may still load, with the missing pixels black. No entry of
    // this palette is black, so a 0 in the result can only stand for a pixel the data did not
    // reach.
    GifSpec spec{.screenWidth = 6, .screenHeight = 4, .palette = kGifPalette};
    GifFrame frame{.width = 6, .height = 4};
    for (int i = 0; i < 24; ++i) frame.indices.push_back(i % 4);
    spec.frames = {frame};
    const std::string file = gifFile(spec);
    Result<Picture> whole = load(file);
    ASSERT_TRUE(whole);
    QuietQt quiet;
    int partial = 0;
    for (std::size_t n = 0; n <= file.size(); ++n) {
        primeFreedMemory(6 * 4 * 4);
        Result<Picture> got = load(file.substr(0, n));
        // Any refusal is accepted here, whatever its code; the checks below concern only prefixes
        // that give a picture.
        if (!got) continue;
        // The whole file is not counted, so the final check proves that at least one shortened
        // file really loaded and the pixel checks were not idle.
        if (n < file.size()) ++partial;
        ASSERT_EQ(got->width(), 6) << n;
        ASSERT_EQ(got->height(), 4) << n;
        // Each pixel must be the right one for its place or black. The sentinel fails, and so does
        // a real palette colour that ended up in the wrong position.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_TRUE(got->at(x, y) == whole->at(x, y) || got->at(x, y) == 0)
                    << "cut at " << n << ", pixel " << x << "," << y;
    }
    EXPECT_GE(partial, 1);  // cut inside the picture data: black where the data is missing
}

// --- JPEG --------------------------------------------------------------------------------------------------

Picture quadrants() {
    // The colours meet at 16, which is a border of JPEG's 8 × 8 blocks and also of the 16 × 16
    // areas used when chroma is halved. Each block therefore holds one flat colour and survives
    // encoding almost unchanged.
    Picture p(32, 32);
    const Colour c[4] = {rgb(0xC03020), rgb(0x20C040), rgb(0x3040C0), rgb(0xE0E0E0)};
    // The index counts quadrants row by row: (24, 8) gives 0 × 2 + 1, the green one, and (8, 24)
    // gives 1 × 2 + 0, the blue one.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) p.set(x, y, c[(y / 16) * 2 + x / 16]);
    return p;
}

// Each channel has to be within the tolerance on its own, so an error in one cannot be evened out
// by another. The text in where is what identifies the pixel when a check fails.
void expectNear(Colour got, Colour want, int tolerance, const std::string& where) {
    const Rgb a = splitColour(got);
    const Rgb b = splitColour(want);
    EXPECT_NEAR(a.red, b.red, tolerance) << where;
    EXPECT_NEAR(a.green, b.green, tolerance) << where;
    EXPECT_NEAR(a.blue, b.blue, tolerance) << where;
}

TEST(LoadJpeg, ColourAndGreyLoadWithTheirSizeAndNearlyTheirColours) {
    const Picture p = quadrants();
    Result<Picture> colour = load(jpegFile(p, 100));
    ASSERT_TRUE(colour) << colour.error().detail;
    ASSERT_EQ(colour->width(), 32);
    ASSERT_EQ(colour->height(), 32);
    // One sample from the middle of each quadrant, away from the edges between colours, where JPEG
    // errors would be largest.
    for (auto [x, y] : {std::pair{8, 8}, {24, 8}, {8, 24}, {24, 24}})
        expectNear(colour->at(x, y), p.at(x, y), 6, std::to_string(x) + "," + std::to_string(y));

    Result<Picture> grey = load(jpegFile(p, 100, true));
    ASSERT_TRUE(grey) << grey.error().detail;
    // This quadrant is the only one that is grey to begin with. Its level of 0xE0 should survive
    // the conversion whatever weights are used for red, green and blue, so no formula is needed
    // for the expected value.
    const Rgb g = splitColour(grey->at(24, 24));
    EXPECT_EQ(g.red, g.green);
    EXPECT_EQ(g.green, g.blue);
    EXPECT_NEAR(g.red, 0xE0, 3);
}

TEST(LoadJpeg, APhotoOf8000x6000IsWithinTheLimit) {
    EXPECT_TRUE(fitsDecodedLimit(8000, 6000));
    // 192 MB decoded: more than Qt's own default allocation limit, so this also shows that limit is raised.
    QImage big(8000, 6000, QImage::Format_RGB32);
    big.fill(qRgb(0x40, 0x80, 0xC0));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(big.save(&buffer, "JPEG", 50));
    // Releases the source image before decoding, so that two pixel buffers of 192 MB are not held
    // at the same time.
    big = QImage();
    Result<Picture> got = loadPictureBytes(jpeg);
    ASSERT_TRUE(got) << got.error().detail;
    EXPECT_EQ(got->width(), 8000);
    EXPECT_EQ(got->height(), 6000);
    // The last pixel of the last row: it has the right colour only if the whole picture was
    // decoded, not just its size read.
    expectNear(got->at(7999, 5999), rgb(0x4080C0), 4, "corner");
}

TEST(LoadJpeg, TruncationSweepKeepsTheSizeAndNeverShowsFreedMemory) {
    // What a decoder puts where JPEG data is missing is left open, so the sweep does not compare
    // pixels with the whole picture. It asks only for the full size and for the absence of the
    // sentinel, which is none of the four colours used here.
    const Picture p = quadrants();
    const std::string file = jpegFile(p, 90);
    QuietQt quiet;
    int loaded = 0;
    for (std::size_t n = 0; n <= file.size(); ++n) {
        primeFreedMemory(32 * 32 * 4);
        Result<Picture> got = load(file.substr(0, n));
        if (!got) continue;
        ++loaded;
        EXPECT_EQ(got->width(), 32) << n;
        EXPECT_EQ(got->height(), 32) << n;
        EXPECT_FALSE(containsSentinel(*got)) << "cut at " << n;
    }
    // The full-length round should load, so a count of 0 means that the checks inside the loop
    // never ran.
    EXPECT_GE(loaded, 1);
}

// --- All kinds ---------------------------------------------------------------------------------------------

TEST(LoadAnyKind, DimensionBombsAreRefusedAtOnceAsTooLarge) {
    // A real 8 × 8 JPEG; only the size in its frame header is overwritten later. The last check of
    // this test confirms that the file stays under 1000 bytes while announcing 400 million pixels.
    const std::string smallJpeg = jpegFile(gradient(8, 8), 75);
    // A single stored index stands against 65535 × 65535 = 4294836225 announced pixels, a number
    // that just fits in 32 unsigned bits but not in 32 signed ones.
    GifSpec gif{.screenWidth = 65535,
                .screenHeight = 65535,
                .palette = kGifPalette,
                .frames = {{.width = 65535, .height = 65535, .indices = {1}}}};
    // The screen claims 0 × 0, so the size can only come from the frame, whose far corner lies at
    // 65535 + 65535 = 131070 in both directions. A check that looked at the screen alone would not
    // find this file too large.
    GifSpec gifFrameOnly{
        .screenWidth = 0,
        .screenHeight = 0,
        .palette = kGifPalette,
        .frames = {{.left = 65535, .top = 65535, .width = 65535, .height = 65535, .indices = {1}}}};
    const std::vector<std::pair<const char*, std::string>> bombs{
        {"JPEG 20000 x 20000", withJpegFrameSize(smallJpeg, 20000, 20000)},
        {"JPEG 65500 x 65500", withJpegFrameSize(smallJpeg, 65500, 65500)},
        {"GIF 65535 x 65535", gifFile(gif)},
        {"GIF screen 0, frame far out", gifFile(gifFrameOnly)},
        {"BMP 100000 x 100000", bmpFile({.width = 100000, .height = 100000})},
    };
    TempFolder t;
    for (const auto& [name, file] : bombs) {
        // The measured call includes t.write, so the 200 ms cover writing the small file as well
        // as loading it. The bound is meant for a loader that starts allocating or decoding before
        // it has judged the size.
        const auto start = std::chrono::steady_clock::now();
        Result<Picture> got = loadPictureFile(t.write(QStringLiteral("bomb"), file));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        ASSERT_FALSE(got) << name;
        EXPECT_EQ(got.error().code, ErrorCode::TooLarge) << name << ": " << got.error().detail;
        EXPECT_LT(ms, 200) << name;
    }
    EXPECT_LT(withJpegFrameSize(smallJpeg, 20000, 20000).size(), 1000u);
}

TEST(LoadAnyKind, TheDecisionIsTheDecodedSize) {
    struct Case {
        std::int64_t w, h;
        bool fits;
    };
    // 16384 × 16384 = 268435456 is the largest size that fits, and 1 × 268435456 fits just as
    // well, so the product decides and not the length of a side. One pixel more is refused, and so
    // are zero and negative sides. The last case would overflow 64 bits if its sides were simply
    // multiplied, so the answer has to be reached without that product.
    for (const Case& c : std::vector<Case>{{8000, 6000, true},
                                           {16384, 16384, true},
                                           {16385, 16384, false},
                                           {20000, 20000, false},
                                           {1, 268435456, true},
                                           {1, 268435457, false},
                                           {65535, 1, true},
                                           {1, 65535, true},
                                           {0, 10, false},
                                           {10, -1, false},
                                           {INT64_MAX, INT64_MAX, false}})
        EXPECT_EQ(fitsDecodedLimit(c.w, c.h), c.fits) << c.w << " x " << c.h;
}

TEST(LoadAnyKind, TheContentDecidesNotTheName) {
    // A sound PNG, so that its refusal below is due to its kind and not to damage.
    QImage png(4, 4, QImage::Format_RGB32);
    png.fill(Qt::red);
    QByteArray pngBytes;
    QBuffer buffer(&pngBytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(png.save(&buffer, "PNG"));

    TempFolder t;
    const std::string pngFile = pngBytes.toStdString();
    // The PNG appears under the names of all three kinds that load. The file text.gif begins with
    // a genuine GIF signature and the last one with the three bytes that open a JPEG, so a
    // matching start alone must not be enough. An empty file counts as unreadable content and not
    // as a failed read, because it could be opened.
    for (const auto& [name, content] : std::vector<std::pair<const char*, std::string>>{
             {"png.jpg", pngFile},
             {"png.bmp", pngFile},
             {"png.gif", pngFile},
             {"text.jpg", "just some words\n"},
             {"text.gif", "GIF89a but nothing more"},
             {"empty.bmp", ""},
             {"jfif-magic-only.jpg", bytes({0xFF, 0xD8, 0xFF})}}) {
        Result<Picture> got = loadPictureFile(t.write(QString::fromLatin1(name), content));
        ASSERT_FALSE(got) << name;
        EXPECT_EQ(got.error().code, ErrorCode::Unreadable) << name << ": " << got.error().detail;
    }
    // A picture of one kind under another kind's name still loads.
    const Picture p = gradient(3, 3);
    Result<Picture> bmpAsJpg = loadPictureFile(t.write(QStringLiteral("photo.jpg"), ourBmp(p)));
    ASSERT_TRUE(bmpAsJpg) << bmpAsJpg.error().detail;
    EXPECT_EQ(*bmpAsJpg, p);
}

TEST(LoadAnyKind, NamesWithSpacesJapaneseAndALeadingDash) {
    TempFolder t;
    const Picture p = gradient(4, 3);
    // The names pass through Qt as Unicode, and the last one has no extension at all. TempFolder
    // puts its folder in front, so the dash opens the file name but not the path given to the
    // loader.
    for (const QString& name : {QString::fromUtf8("写真 の 名前.bmp"), QStringLiteral("-leading dash.BMP"),
                                QString::fromUtf8("フォルダ名なし")}) {
        Result<Picture> got = loadPictureFile(t.write(name, ourBmp(p)));
        ASSERT_TRUE(got) << name.toStdString() << ": " << got.error().detail;
        EXPECT_EQ(*got, p);
    }
}

TEST(LoadAnyKind, FilesThatCannotBeReadAreReadFailedWithTheReason) {
    TempFolder t;
    // A file that cannot be opened has a code of its own, apart from the Unreadable used for bad
    // content. The message must carry both the name and the system's reason.
    Result<Picture> missing = loadPictureFile(t.dir.filePath(QStringLiteral("missing.bmp")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::ReadFailed);
    EXPECT_NE(missing.error().detail.find("missing.bmp"), std::string::npos) << missing.error().detail;
    EXPECT_NE(missing.error().detail.find("No such file"), std::string::npos) << missing.error().detail;

    // The folder bears a picture's name, so only the attempt to read it can reveal what it is. It
    // must be reported as a failed read and not as a damaged picture.
    QDir(t.dir.path()).mkdir(QStringLiteral("folder.bmp"));
    Result<Picture> folder = loadPictureFile(t.dir.filePath(QStringLiteral("folder.bmp")));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, ErrorCode::ReadFailed) << folder.error().detail;
}

TEST(LoadAnyKind, ParallelLoadsGiveTheSameResultsAsOneAtATime) {
    TempFolder t;
    // The first four load, and the last is refused for its size of 30000 × 30000, so the threads
    // are compared on failures as well as on pictures. The order matters to the check on serial[4]
    // at the end.
    const std::vector<QString> paths{
        t.write(QStringLiteral("a.bmp"), ourBmp(gradient(31, 17))),
        t.write(QStringLiteral("b.bmp"), bmpFile(bmpCases()[18].spec)),
        t.write(QStringLiteral("c.gif"), gifFile(gifCases()[0].spec)),
        t.write(QStringLiteral("d.jpg"), jpegFile(quadrants(), 80)),
        t.write(QStringLiteral("e.jpg"), withJpegFrameSize(jpegFile(gradient(8, 8)), 30000, 30000)),
    };
    // Filled completely before the first thread starts and only read after that, so the threads
    // can share it without a lock.
    std::vector<Result<Picture>> serial;
    for (const QString& p : paths) serial.push_back(loadPictureFile(p));

    std::vector<std::thread> threads;
    // One counter for each thread, all created beforehand. Every thread changes its own element
    // only, so no lock is needed, and the main thread reads them after the joins.
    std::vector<int> mismatches(8, 0);
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            // With eight threads, ten rounds and five files this makes 400 loads, and every thread
            // goes through the files in the same order, so loads of the same file are likely to
            // overlap.
            for (int round = 0; round < 10; ++round)
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    Result<Picture> got = loadPictureFile(paths[i]);
                    // The kind of outcome is compared first, so a picture or an error is taken
                    // only when both sides have one. For errors the code alone counts, not the
                    // message.
                    const bool same =
                        got.ok() == serial[i].ok() &&
                        (got.ok() ? *got == *serial[i] : got.error().code == serial[i].error().code);
                    if (!same) ++mismatches[k];
                }
        });
    // The threads refer to local variables of this test, so they must all have ended before the
    // counters are read and before the test returns.
    for (std::thread& th : threads) th.join();
    for (int k = 0; k < 8; ++k) EXPECT_EQ(mismatches[k], 0) << "thread " << k;
    // Confirms that a refused file really was among the five, so the comparison of error codes was
    // exercised.
    EXPECT_FALSE(serial[4].ok());
}

}  // namespace
}  // namespace pixolune
