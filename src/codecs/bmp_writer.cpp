/*
 * Encodes a picture by writing the header in one piece and then refilling a single row buffer for
 * each row, with rowBytes giving both the sizes declared and the bytes written.
 */
#include "codecs/bmp_writer.h"

#include <array>
#include <vector>

namespace pixolune {
namespace {

// Width 3 gives 9 bytes, rounded up to (9 + 3) / 4 * 4 = 12; widening first keeps the product out
// of int.
std::uint64_t rowBytes(int width) { return (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4; }

void put16(std::vector<char>& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 255));
    out.push_back(static_cast<char>((v >> 8) & 255));
}
void put32(std::vector<char>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

std::uint64_t bmpFileSize(int width, int height) {
    return 54 + rowBytes(width) * static_cast<std::uint64_t>(height);
}

bool writeBmp24(const Picture& picture, ByteSink& sink) {
    const int w = picture.width();
    const int h = picture.height();
    // The cast drops high bits, so the caller must first check bmpFileSize against 32 bits, as
    // saveBitmapFile does.
    const auto image = static_cast<std::uint32_t>(rowBytes(w) * static_cast<std::uint64_t>(h));
    std::vector<char> head;
    head.reserve(54);
    head.push_back('B');
    head.push_back('M');
    put32(head, static_cast<std::uint32_t>(bmpFileSize(w, h)));
    put32(head, 0);   // reserved
    put32(head, 54);  // pixel data offset
    put32(head, 40);  // info header size
    put32(head, static_cast<std::uint32_t>(w));
    put32(head, static_cast<std::uint32_t>(h));  // positive: bottom-up
    put16(head, 1);                              // planes
    put16(head, 24);                             // bits per pixel
    put32(head, 0);                              // BI_RGB
    put32(head, image);
    put32(head, 2835);
    put32(head, 2835);
    put32(head, 0);
    put32(head, 0);
    if (!sink.write(head.data(), head.size())) return false;

    // Zeroed once: the loop never writes past 3 * w, so the padding stays zero in every row.
    std::vector<char> line(rowBytes(w), 0);
    for (int y = h - 1; y >= 0; --y) {
        const std::uint32_t* px = picture.row(y);
        for (int x = 0; x < w; ++x) {
            // The picture's words keep blue in bits 16 to 23 and red lowest.
            line[3 * x] = static_cast<char>((px[x] >> 16) & 255);
            line[3 * x + 1] = static_cast<char>((px[x] >> 8) & 255);
            line[3 * x + 2] = static_cast<char>(px[x] & 255);
        }
        if (!sink.write(line.data(), line.size())) return false;
    }
    return true;
}

}  // namespace pixolune
