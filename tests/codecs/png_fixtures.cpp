/*
 * Builds PNG files as byte strings in memory, by two routes. One hands a spec's packed rows to
 * libpng, whose write callback appends to a string. The other assembles the signature and chunks
 * by hand, so a header can announce any size and the pixel data can run on past the last row or be
 * no zlib stream. The hand-made grey files pass their filtered rows through a deflate loop that
 * pulls its input piece by piece, then wrap the result in chunks with their own length and CRC.
 */
#include "png_fixtures.h"

#include <png.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace pixolune::fixtures {

namespace {

extern "C" void appendToString(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
extern "C" void noFlush(png_structp) {}

// CRC-32 as PNG chunks need it: low bit first, starting from all ones and inverted at the end.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

}  // namespace

// The rows must already be packed at the spec's depth. libpng gets bare pointers without lengths,
// so too few or too short rows would be read past their end.
std::string pngFile(const PngSpec& spec) {
    // Everything with a destructor lives before the setjmp, so libpng's jump back skips none.
    std::string out;
    std::vector<png_color> palette;
    for (std::uint32_t c : spec.palette)
        palette.push_back(
            {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
    std::vector<png_bytep> rows;
    for (const std::string& r : spec.rows)
        rows.push_back(reinterpret_cast<png_bytep>(const_cast<char*>(r.data())));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Returns 0 when first called; a libpng error jumps back here with another value. The
    // exception is then thrown from this frame, not through libpng's.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the fixture");
    }
    png_set_write_fn(png, &out, appendToString, noFlush);
    png_set_compression_level(png, spec.compression);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height),
                 spec.bitDepth, spec.colorType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!spec.trns.empty()) {
        // A palette takes one alpha byte per entry, and entries beyond the list stay opaque.
        if (spec.colorType == 3) {
            png_set_tRNS(png, info, reinterpret_cast<png_const_bytep>(spec.trns.data()),
                         static_cast<int>(spec.trns.size()), nullptr);
        } else {  // a colour key: 2 bytes per channel
            // Big-endian pairs: the bytes 0, 1, 0, 2, 0, 3 give red 1, green 2, blue 3.
            auto sample = [&](std::size_t i) {
                return static_cast<png_uint_16>((static_cast<unsigned char>(spec.trns[2 * i]) << 8) |
                                                static_cast<unsigned char>(spec.trns[2 * i + 1]));
            };
            png_color_16 key{};
            if (spec.colorType == 0) {
                key.gray = sample(0);
            } else {
                key.red = sample(0);
                key.green = sample(1);
                key.blue = sample(2);
            }
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    png_write_info(png, info);
    // The rows stay in plain order even when interlaced: libpng picks each pass's pixels from
    // them.
    png_set_interlace_handling(png);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

// Deflates the pieces `next` gives until it gives an empty one.
template <class Next>
std::string deflated(Next next) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("zlib could not start");
    std::string out;
    char buffer[1 << 16];
    for (bool last = false; !last;) {
        // Must outlive the inner loop, since zlib reads straight from its buffer.
        const std::string piece = next();
        last = piece.empty();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
        // A completely filled buffer may mean more output is waiting, so deflate runs again until
        // it leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

}  // namespace

std::string zlibOf(const std::string& raw) {
    bool given = false;
    // The first call gives raw and the second an empty piece, which ends the stream.
    return deflated([&] { return std::exchange(given, true) ? std::string() : raw; });
}

// One byte per 8-bit grey pixel. The first row sets the width, so no other row may be shorter. The
// strings in `before` must be complete chunks; they go between IHDR and IDAT.
std::string greyPng(const std::vector<std::string>& rows, bool interlaced, std::uint64_t zerosAfter,
                    const std::vector<std::string>& before) {
    const std::size_t width = rows.empty() ? 0 : rows.front().size();
    std::string raw;
    // Adam7: each pass's first row and column, and its steps down and across.
    constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                   {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const auto [top, left, down, across] =
            interlaced
                ? std::array<int, 4>{kPasses[pass][0], kPasses[pass][1], kPasses[pass][2], kPasses[pass][3]}
                : std::array<int, 4>{0, 0, 1, 1};
        // A pass without columns has no rows either, so not even filter bytes: a width of 4 skips
        // the second pass, which starts at column 4.
        if (static_cast<std::size_t>(left) >= width) continue;
        for (std::size_t y = static_cast<std::size_t>(top); y < rows.size();
             y += static_cast<std::size_t>(down)) {
            // Each row of a pass starts with its filter type, 0 for unfiltered.
            raw += '\0';
            for (std::size_t x = static_cast<std::size_t>(left); x < width;
                 x += static_cast<std::size_t>(across))
                raw += rows[y][x];
        }
    }
    std::uint64_t zerosLeft = zerosAfter;
    bool rawGiven = false;
    const std::string idat = deflated([&] {
        if (!std::exchange(rawGiven, true)) return raw;
        // At most 1 MiB at a time, so 64 MiB of zeros never sit in memory together. With none left
        // the piece is empty and ends the stream.
        const std::uint64_t n = std::min<std::uint64_t>(zerosLeft, 1 << 20);
        zerosLeft -= n;
        return std::string(static_cast<std::size_t>(n), '\0');
    });
    // The explicit length 4 keeps the zero bytes, which would otherwise end the literal.
    const std::string ihdr = be32(static_cast<std::uint32_t>(width)) +
                             be32(static_cast<std::uint32_t>(rows.size())) +
                             std::string("\x08\x00\x00\x00", 4) + std::string(1, interlaced ? '\1' : '\0');
    std::string out = std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr);
    for (const std::string& c : before) out += c;
    return out + pngChunk("IDAT", idat) + pngChunk("IEND", "");
}

std::string pngChunk(const std::string& type, const std::string& data) {
    // The length counts the data alone, while the CRC covers type and data. An empty IEND thus
    // takes 12 bytes.
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// Nothing is checked or compressed: the sizes and the IDAT content go in as given.
std::string pngWithHeader(std::uint32_t width, std::uint32_t height, const std::string& idat, int bitDepth,
                          int colourType) {
    const std::string ihdr = be32(width) + be32(height) + static_cast<char>(bitDepth) +
                             static_cast<char>(colourType) + std::string(3, '\0');
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat) +
           pngChunk("IEND", "");
}

}  // namespace pixolune::fixtures
