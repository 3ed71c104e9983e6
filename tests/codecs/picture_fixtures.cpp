/*
 * Builds whole BMP and GIF files in a string from a spec, has Qt encode JPEGs, and makes the
 * pictures that loaded files are compared with. The two builders append their fields in file order
 * through the little-endian writers put16 and put32. Apart from the size of a GIF palette they
 * check nothing, so a test can also ask for a file that contradicts itself. The last two functions
 * work as a pair: one leaves a known colour in freed memory before a load, the other looks for it
 * in the result.
 */
#include "picture_fixtures.h"

#include <QBuffer>
#include <QImage>
#include <cstdlib>
#include <stdexcept>

namespace pixolune::fixtures {

// Low byte first; bits above the sixteenth are dropped. 40000 (0x9C40) goes out as 40 9C.
void put16(std::string& b, std::uint32_t v) {
    b.push_back(static_cast<char>(v & 255));
    b.push_back(static_cast<char>((v >> 8) & 255));
}
void put32(std::string& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

std::string paddedRows(const std::vector<std::string>& rows) {
    std::string out;
    // Taken by copy, because the padding is added to the row itself: six bytes grow to eight, a
    // row of 0 or 4 stays as it is.
    for (std::string row : rows) {
        while (row.size() % 4 != 0) row.push_back('\0');
        out += row;
    }
    return out;
}

std::string bmpFile(const BmpSpec& s) {
    std::string info;
    put32(info, s.infoSize);
    if (s.infoSize == 12) {
        put16(info, static_cast<std::uint32_t>(s.width));
        put16(info, static_cast<std::uint32_t>(s.height));
        put16(info, s.planes);
        put16(info, static_cast<std::uint32_t>(s.bitCount));
    } else {
        put32(info, static_cast<std::uint32_t>(s.width));
        put32(info, static_cast<std::uint32_t>(s.height));
        put16(info, s.planes);
        put16(info, static_cast<std::uint32_t>(s.bitCount));
        put32(info, s.compression);
        put32(info, static_cast<std::uint32_t>(s.pixels.size()));
        put32(info, 2835);
        put32(info, 2835);
        put32(info, s.colorsUsed.value_or(static_cast<std::uint32_t>(s.palette.size())));
        put32(info, 0);
    }
    std::string after;
    if (s.infoSize >= 52) {
        // The 40 bytes so far leave room for three masks in a 52-byte header and for four from 56
        // bytes on; the size check ends the loop there.
        for (std::size_t i = 0; i < 4 && info.size() < s.infoSize; ++i)
            put32(info, i < s.masks.size() ? s.masks[i] : 0);
    } else {
        for (std::uint32_t m : s.masks) put32(after, m);
    }
    if (s.infoSize >= 108) put32(info, 0x73524742);  // "sRGB"
    // Cuts or fills the header to its announced size: 20 keeps the first 20 of the 40 bytes
    // written, 124 gets zeros after the first 60.
    info.resize(s.infoSize, '\0');
    for (std::uint32_t c : s.palette) {
        after.push_back(static_cast<char>(c & 255));
        after.push_back(static_cast<char>((c >> 8) & 255));
        after.push_back(static_cast<char>((c >> 16) & 255));
        if (s.infoSize != 12) after.push_back('\0');
    }
    // Where the pixels really start. With a 40-byte header, four colours and no gap that is 14 +
    // 40 + 16 = 70. A pixelOffset in the spec changes only the announced offset, not this layout.
    const auto natural = static_cast<std::uint32_t>(14 + info.size() + after.size() + s.gapBeforePixels);
    std::string file = "BM";
    put32(file, static_cast<std::uint32_t>(natural + s.pixels.size()));
    put32(file, 0);
    put32(file, s.pixelOffset.value_or(natural));
    file += info + after;
    file.append(s.gapBeforePixels, '\x77');
    return file + s.pixels;
}

namespace {

// LZW with literal codes only: a clear code before the table would grow past the first code width keeps every
// code the same width, which any decoder must read.
std::string lzwBlocks(int minCodeSize, const std::vector<int>& indices) {
    const int clear = 1 << minCodeSize;
    const int width = minCodeSize + 1;
    // The first literal after a clear code adds no table entry, each later one adds one. At code
    // size 2 the first free entry is 6 and 3-bit codes end at 7, so clearing after two literals
    // comes before the growth to 4 bits. Indices must stay below the clear code, or they would
    // read as clear, end or table codes.
    const int perClear = (1 << minCodeSize) - 2;
    std::vector<int> codes{clear};
    int sinceClear = 0;
    for (int i : indices) {
        if (sinceClear == perClear) {
            codes.push_back(clear);
            sinceClear = 0;
        }
        codes.push_back(i);
        ++sinceClear;
    }
    codes.push_back(clear + 1);
    std::string packed;
    std::uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
        // Codes are packed from the lowest bit up: indices 0, 1, 2 at code size 2 give the codes 4
        // 0 1 4 2 5 and the hex bytes 44 A8 02.
        acc |= static_cast<std::uint32_t>(c) << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(static_cast<char>(acc & 255));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) packed.push_back(static_cast<char>(acc & 255));
    std::string out(1, static_cast<char>(minCodeSize));
    for (std::size_t i = 0; i < packed.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - i);
        out.push_back(static_cast<char>(n));
        out += packed.substr(i, n);
    }
    out.push_back('\0');
    return out;
}

int log2Entries(std::size_t n) {
    int k = 1;
    while ((std::size_t{1} << k) < n) ++k;
    // Counting starts at 1, so 0 and 1 entries fail here just as 3 or 512 do.
    if ((std::size_t{1} << k) != n || k > 8) throw std::invalid_argument("GIF palette size");
    return k;
}

}  // namespace

std::string gifFile(const GifSpec& s) {
    const int bits = log2Entries(s.palette.size());
    std::string out = "GIF89a";
    put16(out, static_cast<std::uint32_t>(s.screenWidth));
    put16(out, static_cast<std::uint32_t>(s.screenHeight));
    // Announces a global palette and its size as the exponent less one: four entries give 0x91.
    out.push_back(static_cast<char>(0x80 | ((bits - 1) << 4) | (bits - 1)));
    out.push_back(static_cast<char>(s.backgroundIndex));
    out.push_back('\0');
    for (std::uint32_t c : s.palette) {
        out.push_back(static_cast<char>((c >> 16) & 255));
        out.push_back(static_cast<char>((c >> 8) & 255));
        out.push_back(static_cast<char>(c & 255));
    }
    out += s.beforeFirstFrame;
    for (const GifFrame& f : s.frames) {
        if (f.transparentIndex) {
            out += bytes({0x21, 0xF9, 4, 0x01, 10, 0});
            out.push_back(static_cast<char>(*f.transparentIndex));
            out.push_back('\0');
        }
        out.push_back(',');
        put16(out, static_cast<std::uint32_t>(f.left));
        put16(out, static_cast<std::uint32_t>(f.top));
        put16(out, static_cast<std::uint32_t>(f.width));
        put16(out, static_cast<std::uint32_t>(f.height));
        out.push_back(static_cast<char>(f.interlaced ? 0x40 : 0));
        // The smallest code size in a GIF is 2 even for two colours, so a frame can hold indices 2
        // and 3 that such a palette lacks.
        out += lzwBlocks(std::max(2, bits), f.indices);
    }
    out.push_back(';');
    return out;
}

std::string jpegFile(const Picture& picture, int quality, bool grayscale) {
    QImage image(picture.width(), picture.height(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const Rgb c = splitColour(picture.at(x, y));
            image.setPixel(x, y, qRgb(c.red, c.green, c.blue));
        }
    if (grayscale) image = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality)) throw std::runtime_error("JPEG encoding failed");
    return out.toStdString();
}

std::string withJpegFrameSize(std::string jpeg, int width, int height) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const auto m = static_cast<unsigned char>(jpeg[i + 1]);
        // Start of a baseline or progressive frame: the marker, two length bytes and one precision
        // byte, then height before width, high byte first. 20000 becomes 4E 20.
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC2)) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 255);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 255);
            return jpeg;
        }
    }
    throw std::runtime_error("no frame header");
}

Picture pictureOf(const std::vector<std::vector<Colour>>& rows) {
    // Needs at least one row, and the first row sets the width for all.
    Picture p(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            p.set(static_cast<int>(x), static_cast<int>(y), rows[y][x]);
    return p;
}

Picture gradient(int width, int height) {
    // Red repeats after 230 columns. Green repeats after 20 rows, but blue then still differs, up
    // to 200 rows. So all pixels are different up to 230 × 200.
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.set(x, y, composeColour(20 + x * 9 % 230, 30 + y * 11 % 220, 40 + (x + y) % 200));
    return p;
}

void primeFreedMemory(std::size_t size) {
    // Blue, green, red, alpha of a 32-bit pixel in memory: the sentinel colour, opaque.
    static constexpr unsigned char kPattern[4] = {0x13, 0xA7, 0x5C, 0xFF};
    // All blocks are held until the last one is filled; if each were freed at once, malloc could
    // hand out the same block 64 times.
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i) {
        auto* p = static_cast<volatile unsigned char*>(std::malloc(size));
        if (!p) break;
        for (std::size_t k = 0; k < size; ++k) p[k] = kPattern[k % 4];  // volatile: kept although freed next
        blocks.push_back(const_cast<unsigned char*>(p));
    }
    for (void* p : blocks) std::free(p);
}

bool containsSentinel(const Picture& p) {
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if (p.at(x, y) == kSentinelColour) return true;
    return false;
}

}  // namespace pixolune::fixtures
