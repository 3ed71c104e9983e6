// PNG files made in code for the loader and converter tests: written by libpng from given sample bytes,
// so every fixture is known down to its pixels; and single chunks built by hand for headers that libpng
// would refuse to write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixolune::fixtures {

struct PngSpec {
    int width = 1;
    int height = 1;
    int colorType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint32_t> palette{};  // 0xRRGGBB
    std::string trns{};                    // the tRNS chunk's data, as stored
    std::vector<std::string> rows{};       // each row's packed samples (big-endian for 16 bits)
    int compression = 6;                   // zlib level; 0 keeps the file as long as its samples
};
std::string pngFile(const PngSpec& spec);

// One chunk: length, type, data, CRC.
std::string pngChunk(const std::string& type, const std::string& data);
// The signature and an IHDR of the given size (8-bit RGB), then one IDAT of `idat` and IEND.
std::string pngWithHeader(std::uint32_t width, std::uint32_t height, const std::string& idat = "x");

}  // namespace pixolune::fixtures
