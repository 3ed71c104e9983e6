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

// An 8-bit grey PNG of `rows` (each row's samples), stored with filter 0 and, when `interlaced`, in
// Adam7 order; its zlib stream goes on with `zerosAfter` zero bytes after the last row. The `before`
// chunks (whole, see pngChunk) come between IHDR and IDAT.
std::string greyPng(const std::vector<std::string>& rows, bool interlaced = false,
                    std::uint64_t zerosAfter = 0, const std::vector<std::string>& before = {});
// A zlib stream of `raw` (as zTXt and iCCP chunks hold their text and profile).
std::string zlibOf(const std::string& raw);

// One chunk: length, type, data, CRC.
std::string pngChunk(const std::string& type, const std::string& data);
// The signature and an IHDR of the given size (8-bit RGB unless told), then one IDAT of `idat` and IEND.
std::string pngWithHeader(std::uint32_t width, std::uint32_t height, const std::string& idat = "x",
                          int bitDepth = 8, int colourType = 2);

}  // namespace pixolune::fixtures
