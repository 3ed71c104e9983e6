#include "codecs/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QTemporaryFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "codecs/picture_probe.h"
#include "desktop/local_files.h"
#include "picture/limits.h"
#include "picture_fixtures.h"
#include "support/quiet_qt.h"

namespace pixolune {
namespace {

using namespace fixtures;
using testing::QuietQt;

QByteArray qbytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// Qt's reader as an independent oracle: the pixels of every JPEG as the program gave them before it
// decoded them itself.
std::optional<Picture> qtDecode(const std::string& file) {
    QByteArray bytes = qbytes(file);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGB32);
    Picture out(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb v = image.pixel(x, y);
            out.set(x, y, composeColour(qRed(v), qGreen(v), qBlue(v)));
        }
    return out;
}

// The file decoded while it is read: written to a temporary file, of which the first `headBytes` are read
// before the decoder takes over, which reads the rest `readBytes` at a time.
Result<Picture> decodeFromFile(const std::string& file, std::size_t headBytes, std::size_t readBytes) {
    QTemporaryFile temp;
    if (!temp.open() || temp.write(file.data(), static_cast<qint64>(file.size())) != qint64(file.size()) ||
        !temp.flush())
        return Error{ErrorCode::InvalidArgument, "cannot write the temporary file"};
    const int fd = ::open(QFile::encodeName(temp.fileName()).constData(), O_RDONLY | O_CLOEXEC);
    std::string head(std::min(headBytes, file.size()), '\0');
    if (fd < 0 || ::read(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size()))
        return Error{ErrorCode::InvalidArgument, "cannot read the temporary file"};
    Result<JpegDecoder> opened = JpegDecoder::open(head, fd, readBytes);
    if (!opened) return opened.error();
    Picture picture(opened->width(), opened->height(), Picture::Uninitialized{});
    if (Status s = opened->decodeInto(picture); !s) return s.error();
    return picture;
}

// What decodeFromFile gives, shown as decodeJpeg's answers are compared: equal, or the same refusal.
::testing::AssertionResult sameAsInMemory(const std::string& file, std::size_t headBytes,
                                          std::size_t readBytes) {
    const Result<Picture> memory = decodeJpeg(file);
    const Result<Picture> streamed = decodeFromFile(file, headBytes, readBytes);
    const auto where = [&] {
        return " (head " + std::to_string(headBytes) + ", reads of " + std::to_string(readBytes) + ")";
    };
    if (memory.ok() != streamed.ok())
        return ::testing::AssertionFailure()
               << (memory.ok() ? "only the streamed decoding failed: " + streamed.error().detail
                               : "only the decoding in memory failed: " + memory.error().detail)
               << where();
    if (!memory.ok()) {
        if (memory.error().code != streamed.error().code || memory.error().detail != streamed.error().detail)
            return ::testing::AssertionFailure() << "other errors: " << memory.error().detail << " / "
                                                 << streamed.error().detail << where();
        return ::testing::AssertionSuccess();
    }
    if (!(*memory == *streamed)) return ::testing::AssertionFailure() << "other pixels" << where();
    return ::testing::AssertionSuccess();
}

// Heads and read sizes: nothing read before, a few bytes, and everything; reads of one byte, of a few, and
// of more than the file.
constexpr std::pair<std::size_t, std::size_t> kStreamings[] = {
    {0, 1}, {2, 7}, {300, 64 * 1024}, {1 << 20, 4096}};

// Photo-like content: smooth ramps, fine noise and a hard edge, so that rounding in the inverse DCT, the
// upsampling and the colour conversion all show. Red stays above 120 and green and blue above 60, far from
// the sentinel colour as the picture's words show it.
Picture photoLike(int width, int height) {
    Picture p(width, height);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 24);
            const bool edge = x > width / 2 && y > height / 3;
            p.set(x, y,
                  composeColour(120 + (x * 97 / std::max(1, width)) + noise,
                                60 + (y * 150 / std::max(1, height)), edge ? 230 - noise : 70 + noise * 3));
        }
    return p;
}

// A JPEG written with libjpeg itself, for control over what Qt's encoder does not offer.
struct Encoding {
    const char* name;
    int width = 40;
    int height = 24;
    J_COLOR_SPACE stored = JCS_YCbCr;  // or JCS_RGB, JCS_GRAYSCALE, JCS_CMYK, JCS_YCCK
    int lumaH = 2;                     // sampling factors of the first component (the others 1 × 1)
    int lumaV = 2;
    bool progressive = false;
    bool arithmetic = false;
    unsigned restartRows = 0;
    int quality = 90;
};

std::string encodeJpeg(const Encoding& e, const Picture& p) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    const bool grey = e.stored == JCS_GRAYSCALE;
    const bool four = e.stored == JCS_CMYK || e.stored == JCS_YCCK;
    c.image_width = static_cast<JDIMENSION>(e.width);
    c.image_height = static_cast<JDIMENSION>(e.height);
    c.input_components = grey ? 1 : (four ? 4 : 3);
    c.in_color_space = grey ? JCS_GRAYSCALE : (four ? JCS_CMYK : JCS_RGB);
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, e.stored);
    jpeg_set_quality(&c, e.quality, TRUE);
    if (e.stored == JCS_YCbCr || e.stored == JCS_YCCK) {
        c.comp_info[0].h_samp_factor = e.lumaH;
        c.comp_info[0].v_samp_factor = e.lumaV;
    }
    if (e.progressive) jpeg_simple_progression(&c);
    c.arith_code = e.arithmetic ? TRUE : FALSE;
    c.restart_in_rows = static_cast<int>(e.restartRows);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(e.width * c.input_components));
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < e.width; ++x) {
            const Rgb v = splitColour(p.at(x, y));
            JSAMPLE* s = row.data() + x * c.input_components;
            if (grey) {
                s[0] = static_cast<JSAMPLE>((v.red + v.green + v.blue) / 3);
            } else if (four) {
                s[0] = static_cast<JSAMPLE>(255 - v.red);
                s[1] = static_cast<JSAMPLE>(255 - v.green);
                s[2] = static_cast<JSAMPLE>(255 - v.blue);
                s[3] = static_cast<JSAMPLE>((x * 7 + y * 3) % 256);
            } else {
                s[0] = static_cast<JSAMPLE>(v.red);
                s[1] = static_cast<JSAMPLE>(v.green);
                s[2] = static_cast<JSAMPLE>(v.blue);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    std::string file(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return file;
}

std::string encodeJpeg(const Encoding& e) { return encodeJpeg(e, photoLike(e.width, e.height)); }

std::vector<Encoding> encodings() {
    return {
        {.name = "baseline 4:2:0"},
        {.name = "baseline 4:2:2", .lumaH = 2, .lumaV = 1},
        {.name = "baseline 4:4:4", .lumaH = 1, .lumaV = 1},
        {.name = "baseline 4:4:0", .lumaH = 1, .lumaV = 2},
        {.name = "baseline 4:1:1", .lumaH = 4, .lumaV = 1},
        {.name = "4:2:0 of odd size", .width = 37, .height = 29},
        {.name = "4:2:2 of odd size", .width = 35, .height = 17, .lumaH = 2, .lumaV = 1},
        {.name = "4:2:0, wide rows", .width = 517, .height = 61},
        {.name = "one pixel", .width = 1, .height = 1},
        {.name = "one row", .width = 61, .height = 1},
        {.name = "one column", .width = 1, .height = 45},
        {.name = "quality 100", .quality = 100},
        {.name = "quality 20", .quality = 20},
        {.name = "progressive 4:2:0", .width = 45, .height = 31, .progressive = true},
        {.name = "progressive 4:4:4", .lumaH = 1, .lumaV = 1, .progressive = true},
        {.name = "arithmetic-coded 4:2:0", .arithmetic = true},
        {.name = "arithmetic-coded progressive", .progressive = true, .arithmetic = true},
        {.name = "restart every row", .width = 50, .height = 40, .restartRows = 1},
        {.name = "stored as RGB", .stored = JCS_RGB},
        {.name = "grey", .stored = JCS_GRAYSCALE},
        {.name = "grey of odd size", .width = 13, .height = 11, .stored = JCS_GRAYSCALE},
        {.name = "grey progressive", .stored = JCS_GRAYSCALE, .progressive = true},
        {.name = "CMYK", .stored = JCS_CMYK},
        {.name = "YCCK", .stored = JCS_YCCK},
        {.name = "YCCK progressive", .stored = JCS_YCCK, .progressive = true},
    };
}

// Exact equality of pictures compares whole words, so the fourth byte of each (0xFF) is checked as well.
TEST(DecodeJpeg, GivesExactlyThePixelsOfQtsReader) {
    for (const Encoding& e : encodings()) {
        const std::string file = encodeJpeg(e);
        const std::optional<Picture> qt = qtDecode(file);
        ASSERT_TRUE(qt) << e.name;
        ASSERT_EQ(qt->width(), e.width) << e.name;

        const Result<Picture> direct = decodeJpeg(file);
        ASSERT_TRUE(direct) << e.name << ": " << direct.error().detail;
        EXPECT_EQ(*direct, *qt) << e.name;
        Result<Picture> loaded = loadPictureBytes(qbytes(file));
        ASSERT_TRUE(loaded) << e.name << ": " << loaded.error().detail;
        EXPECT_EQ(*loaded, *qt) << e.name;
        for (auto [head, reads] : kStreamings) EXPECT_TRUE(sameAsInMemory(file, head, reads)) << e.name;
    }
}

// Row by row through the decoder's small band: the rows of the whole decode, in order, each once.
TEST(DecodeJpeg, RowByRowGivesTheRowsOfTheWholePicture) {
    for (const Encoding& e : encodings()) {
        const std::string file = encodeJpeg(e);
        const Result<Picture> whole = decodeJpeg(file);
        ASSERT_TRUE(whole) << e.name;
        Result<JpegDecoder> opened = JpegDecoder::open(file);
        ASSERT_TRUE(opened) << e.name;
        Picture rows(e.width, e.height);
        int y = 0;
        const Status s = opened->decodeRows([&](const std::uint32_t* row) {
            if (y < e.height) std::copy_n(row, e.width, rows.row(y));
            ++y;
            return true;
        });
        ASSERT_TRUE(s) << e.name << ": " << s.error().detail;
        EXPECT_EQ(y, e.height) << e.name;
        EXPECT_EQ(rows, *whole) << e.name;
        EXPECT_EQ(opened->decodeRows([](const std::uint32_t*) { return true; }).error().code,
                  ErrorCode::InvalidArgument)
            << e.name << ": once per decoder";

        // Through a ring of rows that is not a multiple of a read: each row is whole when the hook hears
        // of it, and still there until the reads after it come round.
        for (const int ringRows : {JpegDecoder::kRowsPerRead, 23, 64}) {
            Result<JpegDecoder> ringed = JpegDecoder::open(file);
            ASSERT_TRUE(ringed) << e.name;
            std::vector<std::uint32_t> ring(static_cast<std::size_t>(e.width) * ringRows);
            Picture fromRing(e.width, e.height);
            int taken = 0;
            const Status r = ringed->decodeRing(ring.data(), ringRows, [&](int rowsDone) {
                for (; taken < rowsDone; ++taken)
                    std::copy_n(&ring[static_cast<std::size_t>(taken % ringRows) * e.width], e.width,
                                fromRing.row(taken));
                return true;
            });
            ASSERT_TRUE(r) << e.name << ": " << r.error().detail;
            EXPECT_EQ(taken, e.height) << e.name;
            EXPECT_EQ(fromRing, *whole) << e.name << ", a ring of " << ringRows;
        }
    }
    {
        Result<JpegDecoder> opened = JpegDecoder::open(encodeJpeg({.name = "plain"}));
        ASSERT_TRUE(opened);
        std::vector<std::uint32_t> ring(40 * 15);
        EXPECT_EQ(opened->decodeRing(ring.data(), 15, {}).error().code, ErrorCode::InvalidArgument);
    }
    // At a fraction of the size: libjpeg's size, the size divided and rounded up.
    for (const int k : {1, 2, 4, 8}) {
        const std::string file = encodeJpeg({.name = "odd", .width = 37, .height = 29});
        std::optional<Result<JpegDecoder>> opened = JpegDecoder::open(file);
        ASSERT_TRUE(opened && *opened);
        ASSERT_TRUE((*opened)->scaleDown(k)) << k;
        EXPECT_EQ((*opened)->width(), (37 + k - 1) / k) << k;
        EXPECT_EQ((*opened)->height(), (29 + k - 1) / k) << k;
        int rows = 0;
        ASSERT_TRUE((*opened)->decodeRows([&](const std::uint32_t*) { return ++rows > 0; })) << k;
        EXPECT_EQ(rows, (29 + k - 1) / k) << k;
        EXPECT_EQ((*opened)->scaleDown(2).error().code, ErrorCode::InvalidArgument) << "after decoding";
    }
    {
        std::optional<Result<JpegDecoder>> opened = JpegDecoder::open(encodeJpeg({.name = "plain"}));
        ASSERT_TRUE(opened && *opened);
        for (const int bad : {0, 3, 16, -2})
            EXPECT_EQ((*opened)->scaleDown(bad).error().code, ErrorCode::InvalidArgument);
        EXPECT_EQ((*opened)->width(), 40);  // unchanged by a refused scale
    }

    // Stopped at the fifth row: no row after it.
    const std::string file = encodeJpeg({.name = "tall", .width = 20, .height = 90});
    Result<JpegDecoder> opened = JpegDecoder::open(file);
    ASSERT_TRUE(opened);
    int seen = 0;
    const Status s = opened->decodeRows([&](const std::uint32_t*) { return ++seen < 5; });
    EXPECT_EQ(s.error().code, ErrorCode::Cancelled);
    EXPECT_EQ(seen, 5);
}

TEST(DecodeJpeg, QtsOwnEncodingsGiveQtsPixels) {
    for (bool grey : {false, true})
        for (int quality : {50, 95}) {
            const std::string file = jpegFile(photoLike(33, 21), quality, grey);
            const std::optional<Picture> qt = qtDecode(file);
            ASSERT_TRUE(qt);
            const Result<Picture> direct = decodeJpeg(file);
            ASSERT_TRUE(direct) << grey << " " << quality;
            EXPECT_EQ(*direct, *qt) << "grey " << grey << ", quality " << quality;
        }
}

// The sentinel as a picture's own words show freed memory (red in the low byte): primeFreedMemory writes
// the bytes 13 A7 5C FF.
constexpr Colour kSentinelInPictureWords = 0x13u + 256u * 0xA7u + 65536u * 0x5Cu;

bool showsSentinel(const Picture& p) {
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if (p.at(x, y) == kSentinelInPictureWords) return true;
    return false;
}

// Every prefix of a file is refused by both decoders or gives both the same pixels, none of them left
// unwritten: libjpeg fills in what is missing, and the rows it fills are still written by the decoder. (A
// decoder that skips the last column of grey rows shows the sentinel here; valgrind runs this test clean.)
TEST(DecodeJpeg, EveryPrefixOfAFileGivesQtsResultAndNoUnwrittenPixel) {
    QuietQt quiet;
    for (const Encoding& e :
         {Encoding{.name = "baseline", .width = 24, .height = 16},
          Encoding{.name = "progressive", .width = 24, .height = 16, .progressive = true},
          Encoding{.name = "grey progressive",
          .width = 24,
          .height = 16,
          .stored = JCS_GRAYSCALE,
          .progressive = true},
          Encoding{.name = "restart intervals", .width = 24, .height = 16, .restartRows = 1}}) {
        const Picture source = photoLike(e.width, e.height);
        ASSERT_FALSE(showsSentinel(source));
        const std::string file = encodeJpeg(e, source);
        int cut = 0;
        for (std::size_t n = 0; n <= file.size(); ++n) {
            const std::string prefix = file.substr(0, n);
            const std::optional<Picture> qt = qtDecode(prefix);
            primeFreedMemory(static_cast<std::size_t>(e.width * e.height * 4));
            const Result<Picture> ours = decodeJpeg(prefix);
            ASSERT_EQ(ours.ok(), qt.has_value())
                << e.name << ", cut at " << n << ": " << (ours.ok() ? "" : ours.error().detail);
            if (!qt) {
                EXPECT_EQ(ours.error().code, ErrorCode::Unreadable) << e.name << ", cut at " << n;
                continue;
            }
            if (n < file.size()) ++cut;
            EXPECT_EQ(*ours, *qt) << e.name << ", cut at " << n;
            EXPECT_FALSE(showsSentinel(*ours)) << e.name << ", cut at " << n;
            EXPECT_TRUE(sameAsInMemory(prefix, 2, 5)) << e.name << ", cut at " << n;
        }
        EXPECT_GE(cut, 10) << e.name << ": files cut inside the picture data load";
    }
}

TEST(DecodeJpeg, OversizedFramesAreRefusedBeforeAnyPixelMemory) {
    const std::string small = encodeJpeg({.name = "small", .width = 8, .height = 8});
    for (auto [w, h] : {std::pair{20000, 20000}, {16385, 16384}, {65500, 65500}}) {
        const auto start = std::chrono::steady_clock::now();
        const Result<Picture> got = decodeJpeg(withJpegFrameSize(small, w, h));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        ASSERT_FALSE(got) << w << " x " << h;
        EXPECT_EQ(got.error().code, ErrorCode::TooLarge) << got.error().detail;
        EXPECT_NE(got.error().detail.find("limit"), std::string::npos) << got.error().detail;
        EXPECT_LT(ms, 50) << w << " x " << h;
    }
}

// A file that cannot be read past its head fails with the system's reason, not as a picture cut short.
TEST(DecodeJpeg, AReadErrorWhileDecodingFromAFileIsReadFailed) {
    const std::string file = encodeJpeg({.name = "baseline", .width = 64, .height = 64});
    const std::string head = file.substr(0, file.find("\xFF\xDA") + 40);  // the header and some data
    const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);   // read() fails with EISDIR
    ASSERT_GE(folder, 0);
    Result<JpegDecoder> opened = JpegDecoder::open(head, folder);
    ASSERT_TRUE(opened) << opened.error().detail;
    Picture picture(64, 64, Picture::Uninitialized{});
    const Status s = opened->decodeInto(picture);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, ErrorCode::ReadFailed);
    EXPECT_EQ(s.error().detail, std::string("cannot read the file: ") + std::strerror(EISDIR));

    const int again = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // and while reading the header
    Result<JpegDecoder> header = JpegDecoder::open(file.substr(0, 20), again);
    ASSERT_FALSE(header);
    EXPECT_EQ(header.error().code, ErrorCode::ReadFailed);
}

TEST(DecodeJpeg, DamagedFilesAreUnreadableWithLibjpegsReason) {
    QuietQt quiet;
    const std::string good = encodeJpeg({.name = "good"});
    std::string badTables = good;  // the first quantisation table's precision and number made impossible
    badTables[badTables.find("\xFF\xDB") + 4] = static_cast<char>(0x7F);
    const std::vector<std::pair<const char*, std::string>> cases{
        {"empty", ""},
        {"only the magic", bytes({0xFF, 0xD8, 0xFF})},
        {"text", "not a picture at all"},
        {"header without a scan", good.substr(0, good.find("\xFF\xDA"))},
        {"impossible quantisation table", badTables},
    };
    for (const auto& [name, file] : cases) {
        const Result<Picture> got = decodeJpeg(file);
        ASSERT_FALSE(got) << name;
        EXPECT_EQ(got.error().code, ErrorCode::Unreadable) << name;
        EXPECT_NE(got.error().detail.find("the JPEG decoder failed: "), std::string::npos) << name;
        EXPECT_GT(got.error().detail.size(), std::string("the JPEG decoder failed: ").size())
            << name << ": the reason is given";
        EXPECT_FALSE(qtDecode(file)) << name << ": Qt's reader refuses it too";
        for (auto [head, reads] : kStreamings) EXPECT_TRUE(sameAsInMemory(file, head, reads)) << name;
    }
}

// What libjpeg itself will keep as coefficients for a file of several scans: each component's blocks,
// rounded up to whole groups of its sampling factors, 64 two-byte coefficients each.
std::uint64_t libjpegCoefficientBytes(const std::string& file) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_read_header(&d, TRUE);
    std::uint64_t bytes = 0;
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& k = d.comp_info[c];
        const auto up = [](std::uint64_t v, std::uint64_t by) { return (v + by - 1) / by * by; };
        bytes += up(k.width_in_blocks, k.h_samp_factor) * up(k.height_in_blocks, k.v_samp_factor) * 64 * 2;
    }
    jpeg_destroy_decompress(&d);
    return bytes;
}

// The probe announces a progressive file's coefficient buffers as libjpeg will size them, and they count
// against the limit with the pixels: a frame whose pixels fit but whose buffers do not is refused, from
// the header by the loader and by the decoder itself.
TEST(DecodeJpeg, AProgressiveFilesCoefficientsCountAgainstTheLimit) {
    for (const Encoding& e :
         {Encoding{.name = "4:2:0", .width = 45, .height = 31, .progressive = true},
          Encoding{.name = "4:4:4", .lumaH = 1, .lumaV = 1, .progressive = true},
          Encoding{.name = "4:2:2", .width = 37, .height = 9, .lumaH = 2, .lumaV = 1, .progressive = true},
          Encoding{
              .name = "grey", .width = 17, .height = 23, .stored = JCS_GRAYSCALE, .progressive = true}}) {
        const std::string file = encodeJpeg(e);
        Result<PictureHeader> header = readPictureHeader(file, file.size());
        ASSERT_TRUE(header && header->complete) << e.name;
        EXPECT_EQ(header->decoderBytes, libjpegCoefficientBytes(file)) << e.name;
        EXPECT_EQ(pictureCostBytes(*header),
                  static_cast<std::uint64_t>(e.width) * e.height * 4 + header->decoderBytes)
            << e.name;
    }
    const std::string baseline = encodeJpeg({.name = "baseline"});
    EXPECT_EQ(readPictureHeader(baseline, baseline.size())->decoderBytes, 0u);

    // 16384 x 16384 is exactly the limit in pixels; 4:4:4 coefficients add 1.5 GiB.
    const std::string bomb = withJpegFrameSize(
        encodeJpeg({.name = "4:4:4", .lumaH = 1, .lumaV = 1, .progressive = true}), 16384, 16384);
    ASSERT_TRUE(fitsDecodedLimit(16384, 16384));
    for (const Result<Picture>& got : {decodeJpeg(bomb), loadPictureBytes(std::string_view(bomb))}) {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, ErrorCode::TooLarge) << got.error().detail;
        EXPECT_NE(got.error().detail.find("the decoder's own"), std::string::npos) << got.error().detail;
    }
}

// The last scan of a progressive file sent again and again: up to kMaxJpegScans scans decode, one more is
// refused as it is read.
TEST(DecodeJpeg, AFileOfMoreScansThanTheLimitIsRefused) {
    QuietQt quiet;
    const std::string file = encodeJpeg({.name = "progressive", .progressive = true});
    const std::size_t lastScan = file.rfind("\xFF\xDA");
    const std::size_t end = file.rfind("\xFF\xD9");
    ASSERT_NE(lastScan, std::string::npos);
    const auto withScans = [&](int scans) {
        int already = 0;
        for (std::size_t at = file.find("\xFF\xDA"); at != std::string::npos;
             at = file.find("\xFF\xDA", at + 2))
            ++already;
        std::string out = file.substr(0, end);
        for (int i = already; i < scans; ++i) out += file.substr(lastScan, end - lastScan);
        return out + "\xFF\xD9";
    };
    EXPECT_TRUE(decodeJpeg(withScans(kMaxJpegScans)));
    const Result<Picture> over = decodeJpeg(withScans(kMaxJpegScans + 1));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, ErrorCode::Unreadable);
    EXPECT_NE(over.error().detail.find("more than 500 scans"), std::string::npos) << over.error().detail;
}

}  // namespace
}  // namespace pixolune
