// Picture files built byte by byte for the loader tests, so every fixture is known down to the last byte and
// exact pixel comparisons never depend on a decoder's taste.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace pixolune::fixtures {

void put16(std::string& b, std::uint32_t v);
void put32(std::string& b, std::uint32_t v);

struct BmpSpec {
    std::uint32_t infoSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;  // negative: top-down
    int bitCount = 24;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks{};  // written inside a header of 52 bytes or more, else after the header
    std::vector<std::uint32_t> palette{};        // 0x00RRGGBB; 3 bytes each for the 12-byte header
    std::optional<std::uint32_t> colorsUsed{};   // default: the palette's length
    std::optional<std::uint32_t> pixelOffset{};  // written as given; default: where the pixels are
    std::uint32_t gapBeforePixels = 0;           // bytes between the palette and the pixels
    std::uint32_t planes = 1;
    std::string pixels{};  // the stored pixel bytes, as they go into the file
};
std::string bmpFile(const BmpSpec& spec);

// Rows of stored bytes, each padded with zeros to a multiple of 4 (give them in stored order).
std::string paddedRows(const std::vector<std::string>& rows);
std::string bytes(std::initializer_list<int> values);

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    std::vector<int> indices{};  // in stored order (interlaced order when interlaced)
    bool interlaced = false;
    std::optional<int> transparentIndex{};  // written as a graphic control extension before the frame
};
struct GifSpec {
    int screenWidth = 1;
    int screenHeight = 1;
    std::vector<std::uint32_t> palette{};  // 0x00RRGGBB, a power of two from 2 to 256 entries
    int backgroundIndex = 0;
    std::vector<GifFrame> frames{};
    std::string beforeFirstFrame{};  // extension blocks written before the first frame
};
std::string gifFile(const GifSpec& spec);

// A JPEG of the picture from Qt's encoder, at the given quality.
std::string jpegFile(const Picture& picture, int quality = 95, bool grayscale = false);
// The same bytes with the frame header announcing another size.
std::string withJpegFrameSize(std::string jpeg, int width, int height);

// A picture from rows of colour values, top row first.
Picture pictureOf(const std::vector<std::vector<Colour>>& rows);
// A picture whose pixels all differ from each other and from black.
Picture gradient(int width, int height);

// Fills and frees many heap blocks of `size` bytes with a sentinel, so that a decoder which leaves pixels
// unwritten is likely to show the sentinel colour there instead of zeros.
void primeFreedMemory(std::size_t size);
inline constexpr Colour kSentinelColour = 0x13A75Cu;  // what a 32-bit pixel of freed sentinel memory shows
bool containsSentinel(const Picture& p);

}  // namespace pixolune::fixtures
