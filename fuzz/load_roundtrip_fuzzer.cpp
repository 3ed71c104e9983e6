// Any bytes through the loader by content: either an error, or a picture of the size the header announces
// that survives the trip through a picture surface and our 24-bit BMP writer and back unchanged, and that
// loading the same bytes again gives once more. A PNG goes to its decoder, with properties of its own.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "codecs/bmp_writer.h"
#include "codecs/picture_loader.h"
#include "codecs/picture_probe.h"
#include "codecs/png_decoder.h"
#include "fuzz_check.h"
#include "picture/limits.h"
#include "picture/picture_surface.h"

namespace {

// Pictures within the limit but this large would only make the fuzzer slow (and hit its memory limit);
// the limit itself is the corpus tests' business.
constexpr std::int64_t kMostPixels = std::int64_t{1} << 22;

std::int64_t be32(std::string_view b, std::size_t at) {
    std::int64_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// A PNG (the converter's): an error (TooLarge when the picture and libpng's rows pass the limit), or a
// picture of the announced size whose rows with data are counted within its height, decoded with no more
// of libpng's memory than is counted for it, and the same again from the same bytes.
void checkPng(std::string_view bytes) {
    using namespace pixolune;
    // The IHDR's size, when the file starts as a PNG does; large pictures within the limit would only be
    // slow, those beyond it are refused from the header.
    bool beyond = false;
    if (bytes.size() >= 24) {
        const std::int64_t w = be32(bytes, 16), h = be32(bytes, 20);
        const std::optional<PngHeader> header = readPngHeader(bytes);
        beyond =
            header && (!fitsDecodedLimit(w, h) ||
                       static_cast<std::uint64_t>(w * h) * kBytesPerDecodedPixel + pngDecoderBytes(*header) >
                           kMaxDecodedBytes);
        if (!beyond && (w > kMostPixels || h > kMostPixels || w * h > kMostPixels)) return;
    }
    Result<DecodedPng> png = decodePng(bytes);
    if (!png) {
        FUZZ_CHECK(png.error().code == ErrorCode::Unreadable || png.error().code == ErrorCode::TooLarge,
                   "a PNG refusal is Unreadable or TooLarge");
        FUZZ_CHECK(!png.error().detail.empty(), "a PNG refusal says why");
        return;
    }
    FUZZ_CHECK(!beyond, "a PNG whose rows pass the limit is refused");
    FUZZ_CHECK(png->decoderPeakBytes <= pngDecoderBytes(*readPngHeader(bytes)),
               "libpng holds no more than is counted for it");
    const Picture& p = png->picture;
    FUZZ_CHECK(!p.isNull() && fitsDecodedLimit(p.width(), p.height()), "a PNG has pixels within the limit");
    FUZZ_CHECK(p.width() == be32(bytes, 16) && p.height() == be32(bytes, 20), "the PNG's size is its IHDR's");
    FUZZ_CHECK(png->rowsWithData >= 0 && png->rowsWithData <= p.height(), "rows with data within the height");
    FUZZ_CHECK((png->rowsWithData == p.height()) == png->damage.empty(),
               "damage is said exactly when rows lack");
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            FUZZ_CHECK(p.row(y)[x] >> 24 == 0xFFu, "every PNG pixel is opaque");
    Result<DecodedPng> twice = decodePng(bytes);
    FUZZ_CHECK(twice.ok() && twice->picture == p, "the same PNG gives the same picture");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixolune;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (hasPngSignature(bytes)) return checkPng(bytes), 0;
    Result<PictureHeader> header = readPictureHeader(bytes, size);
    if (header && header->complete && fitsDecodedLimit(header->width, header->height) &&
        header->width * header->height > kMostPixels)
        return 0;

    Result<Picture> loaded = loadPictureBytes(bytes);
    if (!loaded) {
        FUZZ_CHECK(loaded.error().code == ErrorCode::Unreadable || loaded.error().code == ErrorCode::TooLarge,
                   "a refusal is Unreadable or TooLarge");  // OutOfMemory would be the fuzzer's own limit
        FUZZ_CHECK(!loaded.error().detail.empty(), "a refusal says why");
        return 0;
    }
    const Picture& p = *loaded;
    FUZZ_CHECK(!p.isNull(), "a loaded picture has pixels");
    FUZZ_CHECK(header && header->complete, "only a file with a whole header loads");
    FUZZ_CHECK(p.width() == header->width && p.height() == header->height, "the size is the announced one");
    FUZZ_CHECK(fitsDecodedLimit(p.width(), p.height()), "a loaded picture fits the limit");

    PictureSurface surface(0, 0);
    surface.setAutoSize(true);
    surface.assignPicture(p);
    FUZZ_CHECK(surface.image() == p, "the surface shows exactly the picture");

    StringSink bmp;
    FUZZ_CHECK(writeBmp24(surface.image(), bmp), "the bitmap is written");
    FUZZ_CHECK(bmp.bytes.size() == bmpFileSize(p.width(), p.height()), "the bitmap has its size");
    Result<Picture> again = loadPictureBytes(bmp.bytes);
    FUZZ_CHECK(again.ok(), "our own bitmap loads");
    FUZZ_CHECK(*again == p, "our own bitmap gives the same pixels back");

    Result<Picture> twice = loadPictureBytes(bytes);
    FUZZ_CHECK(twice.ok() && *twice == p, "the same bytes give the same picture");
    return 0;
}
