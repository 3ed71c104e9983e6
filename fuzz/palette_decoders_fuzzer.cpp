// Any bytes that start like a GIF or a paletted BMP, through their decoders: a refusal is Unreadable or
// TooLarge with a reason; a picture has the announced size, and every pixel is a colour of the file's own
// palettes, or white (a GIF index past its palette) or black (a BMP index past its palette, a GIF without
// one, an RLE gap's entry 0 included in the palette); the same bytes decode to the same picture twice.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "codecs/picture_loader.h"
#include "codecs/picture_probe.h"
#include "fuzz_check.h"

namespace {

using namespace pixolune;

constexpr std::int64_t kMostPixels = std::int64_t{1} << 20;

unsigned at8(std::string_view b, std::size_t i) {
    return i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
}

void addTable(std::set<Colour>& colours, std::string_view b, std::size_t from, std::size_t entries,
              std::size_t entrySize, bool bgr) {
    for (std::size_t i = 0; i < entries && from + i * entrySize + 2 < b.size(); ++i) {
        const std::size_t p = from + i * entrySize;
        colours.insert(bgr ? composeColour(static_cast<int>(at8(b, p + 2)), static_cast<int>(at8(b, p + 1)),
                                           static_cast<int>(at8(b, p)))
                           : composeColour(static_cast<int>(at8(b, p)), static_cast<int>(at8(b, p + 1)),
                                           static_cast<int>(at8(b, p + 2))));
    }
}

// The global palette and the first frame's local one.
std::set<Colour> gifColours(std::string_view b) {
    std::set<Colour> colours{0xFFFFFF, 0};
    std::size_t at = 13;
    if (at8(b, 10) & 0x80) {
        addTable(colours, b, at, 2u << (at8(b, 10) & 7), 3, false);
        at += 3u * (2u << (at8(b, 10) & 7));
    }
    while (at < b.size() && at8(b, at) == 0x21) {
        at += 2;
        while (at < b.size() && at8(b, at) != 0) at += 1 + at8(b, at);
        ++at;
    }
    if (at8(b, at) == 0x2C && (at8(b, at + 9) & 0x80))
        addTable(colours, b, at + 10, 2u << (at8(b, at + 9) & 7), 3, false);
    return colours;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Result<PictureHeader> header = readPictureHeader(bytes, size);
    if (!header || !header->complete) return 0;
    const bool gif = header->kind == PictureKind::Gif;
    const bool paletted = header->kind == PictureKind::Bmp && header->bmp.bitCount <= 8;
    if (!gif && !paletted) return 0;
    if (header->width * header->height > kMostPixels) return 0;

    Result<Picture> loaded = loadPictureBytes(bytes);
    if (!loaded) {
        FUZZ_CHECK(loaded.error().code == ErrorCode::Unreadable || loaded.error().code == ErrorCode::TooLarge,
                   "a refusal is Unreadable or TooLarge");
        FUZZ_CHECK(!loaded.error().detail.empty(), "a refusal says why");
        return 0;
    }
    const Picture& p = *loaded;
    FUZZ_CHECK(p.width() == header->width && p.height() == header->height, "the size is the announced one");
    std::set<Colour> colours;
    if (gif) {
        colours = gifColours(bytes);
    } else {
        colours.insert(0);
        addTable(colours, bytes, header->bmp.paletteOffset,
                 static_cast<std::size_t>(header->bmp.paletteCount),
                 static_cast<std::size_t>(header->bmp.paletteEntrySize), true);
    }
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            FUZZ_CHECK(colours.count(p.at(x, y)) == 1, "every pixel is a colour of the file's palettes");
    FUZZ_CHECK((p.row(0)[0] >> 24) == 0xFF, "the fourth byte of a pixel is 0xFF");

    Result<Picture> twice = loadPictureBytes(bytes);
    FUZZ_CHECK(twice.ok() && *twice == p, "the same bytes give the same picture");
    return 0;
}
