/*
 * Works out a picture's kind, size and decoding cost from its first bytes, and unpacks run-length
 * BMPs. readPictureHeader sniffs the signature and hands the head to one of three readers, which
 * either fill in a complete PictureHeader, return one marked incomplete when more bytes are
 * needed, or fail. pictureCostBytes and checkBmpPixelData then let a caller refuse the picture
 * before any pixel memory is taken. The BmpLayout made by readBmp is what bmpPalette and
 * decodeBmpRunLength rely on later: they read the file at its offsets without checking the header
 * again, so they need the whole file the layout came from.
 */
#include "codecs/picture_probe.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "picture/interrupt.h"
#include "picture/limits.h"

namespace pixolune {
namespace {

// These readers check no bounds, so a caller must first make sure that the head reaches the last
// byte read. The cast through unsigned char keeps a byte such as 0xFF at 255 where char is signed.
std::uint32_t u8(std::string_view b, std::uint64_t at) { return static_cast<unsigned char>(b[at]); }
std::uint32_t u16(std::string_view b, std::uint64_t at) { return u8(b, at) | (u8(b, at + 1) << 8); }
std::uint32_t u16be(std::string_view b, std::uint64_t at) { return (u8(b, at) << 8) | u8(b, at + 1); }
std::uint32_t u32(std::string_view b, std::uint64_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }
// BMP sides are signed, and a negative height carries meaning, so the same 32 bits are taken as
// two's complement.
std::int32_t i32(std::string_view b, std::uint64_t at) { return static_cast<std::int32_t>(u32(b, at)); }

Error unreadable(std::string reason) { return Error{ErrorCode::Unreadable, std::move(reason)}; }

// The head ends before the header does: complete only when the head is the whole file.
Result<PictureHeader> needMore(PictureHeader h, std::string_view head, std::uint64_t fileSize,
                               const char* what) {
    // With a stream's length given as the largest 64-bit number this test never holds, so a short
    // head of a stream always asks for more and is not called cut short.
    if (head.size() >= fileSize) return unreadable(std::string(what) + " cut short");
    h.complete = false;
    return h;
}

Result<PictureHeader> readBmp(std::string_view b, std::uint64_t fileSize) {
    PictureHeader h;
    h.kind = PictureKind::Bmp;
    // 18 bytes are the 14-byte file header and the info header's own 4-byte size, which decides
    // how the rest is laid out.
    if (b.size() < 18) return needMore(h, b, fileSize, "BMP header");
    BmpLayout l;
    l.pixelOffset = u32(b, 10);
    l.infoSize = u32(b, 14);
    switch (l.infoSize) {
        case 12:
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124:
            break;
        default:
            return unreadable("BMP info header of " + std::to_string(l.infoSize) +
                              " bytes is of no known kind");
    }
    // The info header's size counts from byte 14, so a 40-byte one ends at 54. A file shorter than
    // that can be refused for good, while a head shorter than that only needs more bytes.
    const std::uint64_t infoEnd = 14 + static_cast<std::uint64_t>(l.infoSize);
    if (fileSize < infoEnd) return unreadable("BMP info header cut short");
    if (b.size() < infoEnd) return needMore(h, b, fileSize, "BMP info header");

    std::int64_t width = 0;
    std::int64_t height = 0;
    int planes = 0;
    std::uint32_t colorsUsed = 0;
    // This oldest kind stores its sides in 16 bits and its palette entries in 3 bytes. It has no
    // field for the number of colours, so colorsUsed stays 0 and the palette counts as full.
    if (l.infoSize == 12) {
        width = u16(b, 18);
        height = u16(b, 20);
        planes = static_cast<int>(u16(b, 22));
        l.bitCount = static_cast<int>(u16(b, 24));
        l.paletteEntrySize = 3;
        // Signed 16-bit numbers in this header kind: a side above 32767 is negative, no picture.
        if (width > 32767 || height > 32767)
            return unreadable("BMP of the 12-byte kind wider or higher than 32767");
    } else {
        width = i32(b, 18);
        height = i32(b, 22);
        planes = static_cast<int>(u16(b, 26));
        l.bitCount = static_cast<int>(u16(b, 28));
        l.compression = u32(b, 30);
        colorsUsed = u32(b, 46);
    }
    if (planes != 1) return unreadable("BMP with " + std::to_string(planes) + " planes");
    switch (l.bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return unreadable("BMP of " + std::to_string(l.bitCount) + " bits per pixel");
    }
    if (width <= 0) return unreadable("BMP width " + std::to_string(width));
    // INT_MIN is refused because its opposite, 2147483648, does not fit the int that holds the
    // height.
    if (height == 0 || height == INT_MIN) return unreadable("BMP height " + std::to_string(height));
    // A negative height means that the rows are stored top first. The sign is kept in topDown and
    // the height itself made positive.
    l.topDown = height < 0;
    l.width = static_cast<int>(width);
    l.height = static_cast<int>(height < 0 ? -height : height);

    // Each compression goes only with certain depths. walkRunLength depends on this: it takes
    // compression 1 as 8-bit indices and anything else as 4-bit ones, without looking at bitCount.
    const bool bitFieldDepth = l.bitCount == 16 || l.bitCount == 32;
    bool compressionFits = false;
    switch (l.compression) {
        case 0:
            compressionFits = true;
            break;
        case 1:
            compressionFits = l.bitCount == 8;
            break;
        case 2:
            compressionFits = l.bitCount == 4;
            break;
        case 3:  // Huffman coding in the 64-byte OS/2 kind
            compressionFits = bitFieldDepth && l.infoSize != 64;
            break;
        case 6:
            compressionFits = bitFieldDepth && l.infoSize != 52 && l.infoSize != 64;
            break;
        default:
            break;
    }
    if (!compressionFits)
        return unreadable("BMP compression " + std::to_string(l.compression) + " with " +
                          std::to_string(l.bitCount) + " bits per pixel is not supported");

    std::uint64_t masksAfter = 0;  // colour masks that follow a 40-byte header
    // Three or four masks of 4 bytes each push the palette back, from 54 to 66 or 70. In the
    // longer info headers the masks lie inside the header, so nothing is added.
    if (l.infoSize == 40 && l.compression == 3) masksAfter = 12;
    if (l.infoSize == 40 && l.compression == 6) masksAfter = 16;
    if (l.bitCount <= 8) {
        // A count of 0 stands for the full palette of the depth, 16 colours at 4 bits. A count
        // above the depth's own is accepted up to 256, the size of the array that bmpPalette
        // fills.
        const std::uint32_t count = (colorsUsed == 0) ? (1u << l.bitCount) : colorsUsed;
        if (count > 256) return unreadable("BMP palette of " + std::to_string(count) + " colours");
        l.paletteCount = static_cast<int>(count);
    }
    l.paletteOffset = infoEnd + masksAfter;
    const std::uint64_t headerEnd = l.paletteOffset + static_cast<std::uint64_t>(l.paletteCount) *
                                                          static_cast<std::uint64_t>(l.paletteEntrySize);
    // The palette must lie within the file, but it need not be in the head yet: nothing here reads
    // it, so the header can be complete before the palette has arrived. For a stream of unknown
    // length this check settles nothing until the header is read again with the real size.
    if (headerEnd > fileSize) return unreadable("BMP colour masks or palette cut short");
    if (l.pixelOffset > fileSize)
        return unreadable("BMP pixel offset " + std::to_string(l.pixelOffset) +
                          " lies past the end of the file (" + std::to_string(fileSize) + " bytes)");
    // An offset that points into the header or palette is moved to their end. With a 40-byte
    // header, 24 bits and offset 0, the pixels start at 54.
    l.pixelStart = std::max<std::uint64_t>(l.pixelOffset, headerEnd);
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) /
    // 32 * 4 gives 16 bytes. Even with both sides at 2147483647 and 32 bits per pixel, pixelBytes
    // stays below 2^64.
    l.rowBytes = (static_cast<std::uint64_t>(l.width) * static_cast<std::uint64_t>(l.bitCount) + 31) / 32 * 4;
    l.pixelBytes = l.rowBytes * static_cast<std::uint64_t>(l.height);

    h.complete = true;
    h.width = l.width;
    h.height = l.height;
    h.bmp = l;
    return h;
}

// C4, C8 and CC lie in the same range but start no frame: they are Huffman tables, a reserved
// marker and arithmetic-coding conditioning.
bool isStartOfFrame(std::uint32_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
bool isProgressive(std::uint32_t m) { return m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE; }

// The coefficient buffers a progressive decoder takes for the frame header at `at` (past its length), as
// libjpeg sizes them: each component's blocks, rounded up to whole groups of its sampling factors.
std::uint64_t progressiveBytes(std::string_view b, std::uint64_t at, std::uint32_t length, std::int64_t width,
                               std::int64_t height) {
    // Offsets count from the segment's two length bytes: height at 3, width at 5, the number of
    // components at 7, then 3 bytes for each component with its sampling factors in the middle
    // one.
    const std::uint64_t count = u8(b, at + 7);
    if (length < 8 + 3 * count || at + 8 + 3 * count > b.size()) return 0;  // the decoder refuses it
    std::uint64_t maxH = 1, maxV = 1;
    for (std::uint64_t c = 0; c < count; ++c) {
        const std::uint32_t f = u8(b, at + 9 + 3 * c);
        // The high four bits are the horizontal factor, the low four the vertical one. Starting
        // from 1 keeps a factor of 0 from causing a division by zero below.
        maxH = std::max<std::uint64_t>(maxH, f >> 4);
        maxV = std::max<std::uint64_t>(maxV, f & 15);
    }
    const auto up = [](std::uint64_t v, std::uint64_t by) { return (v + by - 1) / by; };
    std::uint64_t bytes = 0;
    for (std::uint64_t c = 0; c < count; ++c) {
        const std::uint32_t f = u8(b, at + 9 + 3 * c);
        const std::uint64_t h = std::max<std::uint64_t>(1, f >> 4), v = std::max<std::uint64_t>(1, f & 15);
        // For a width of 100 with factors 2, 1 and 1, the first component needs up(200, 16) = 13
        // blocks, rounded up to 14, and the others up(100, 16) = 7 each.
        const std::uint64_t across = up(up(static_cast<std::uint64_t>(width) * h, 8 * maxH), h) * h;
        const std::uint64_t down = up(up(static_cast<std::uint64_t>(height) * v, 8 * maxV), v) * v;
        // A block is 64 coefficients of 2 bytes. A 100 x 100 picture with its second and third
        // components halved both ways takes 14 * 14 * 128 + 2 * 7 * 7 * 128 = 37632 bytes.
        bytes += across * down * 64 * 2;
    }
    return bytes;
}

// Walks from segment to segment after the two bytes of the start marker until a frame header gives
// the size. Nothing is kept between calls, so a longer head is walked again from its beginning.
Result<PictureHeader> readJpeg(std::string_view b, std::uint64_t fileSize) {
    PictureHeader h;
    h.kind = PictureKind::Jpeg;
    std::uint64_t at = 2;
    for (;;) {
        // Bytes between segments are skipped, as the decoder does (it only warns about them).
        while (at < b.size() && u8(b, at) != 0xFF) ++at;
        while (at < b.size() && u8(b, at) == 0xFF) ++at;
        if (at >= b.size()) return needMore(h, b, fileSize, "JPEG header");
        const std::uint32_t marker = u8(b, at++);
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // no length follows (0 after FF is no marker at all)
        // The end of the image or the start of a scan before any frame header means that no size
        // can follow, so more bytes would not help.
        if (marker == 0xD9 || marker == 0xDA) return unreadable("JPEG without a frame header");
        if (at + 2 > b.size()) return needMore(h, b, fileSize, "JPEG header");
        const std::uint32_t length = u16be(b, at);
        // The length counts its own two bytes. A smaller one would not even carry the walk past
        // the length field.
        if (length < 2) return unreadable("JPEG segment of length " + std::to_string(length));
        if (isStartOfFrame(marker)) {
            if (length < 8) return unreadable("JPEG frame header too short");
            if (at + 7 > b.size()) return needMore(h, b, fileSize, "JPEG frame header");
            h.height = u16be(b, at + 3);
            h.width = u16be(b, at + 5);
            if (h.width == 0 || h.height == 0)
                return unreadable("JPEG of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                                  " pixels");
            if (isProgressive(marker)) {
                // The list of components is needed for the cost as well. Without this wait
                // progressiveBytes would return 0 for a list that has not arrived yet, and the
                // limit would be checked against too small a sum.
                if (at + 8 > b.size() || at + 8 + 3 * u8(b, at + 7) > b.size())
                    return needMore(h, b, fileSize, "JPEG frame header");
                h.decoderBytes = progressiveBytes(b, at, length, h.width, h.height);
            }
            h.complete = true;
            return h;
        }
        // This may land beyond the head, as after a long metadata segment. The scans above then
        // stop at once and more bytes are asked for.
        at += length;
    }
}

Result<PictureHeader> readGif(std::string_view b, std::uint64_t fileSize) {
    PictureHeader h;
    h.kind = PictureKind::Gif;
    if (b.size() < 13) return needMore(h, b, fileSize, "GIF header");
    const std::int64_t screenWidth = u16(b, 6);
    const std::int64_t screenHeight = u16(b, 8);
    const std::uint32_t flags = u8(b, 10);
    std::uint64_t at = 13;
    // The top flag bit announces a global colour table of 2 << n entries of 3 bytes, n being the
    // low three bits: n = 7 gives 768 bytes to skip.
    if (flags & 0x80) at += 3u * (2u << (flags & 7));
    for (;;) {
        if (at >= b.size()) return needMore(h, b, fileSize, "GIF before its first picture");
        const std::uint32_t block = u8(b, at);
        if (block == 0x21) {  // extension: label, then sub-blocks up to an empty one
            at += 2;
            for (;;) {
                if (at >= b.size()) return needMore(h, b, fileSize, "GIF extension");
                const std::uint32_t n = u8(b, at);
                // Steps over the length byte and its data together, possibly past the head, which
                // the check at the top of the loop catches.
                at += 1 + n;
                if (n == 0) break;
            }
        } else if (block == 0x2C) {
            if (at + 10 > b.size()) return needMore(h, b, fileSize, "GIF image descriptor");
            const std::int64_t left = u16(b, at + 1);
            const std::int64_t top = u16(b, at + 3);
            const std::int64_t frameWidth = u16(b, at + 5);
            const std::int64_t frameHeight = u16(b, at + 7);
            // The first frame is drawn on the logical screen; a screen side of 0 becomes the far edge of the
            // frame.
            h.width = screenWidth > 0 ? screenWidth : left + frameWidth;
            // Width and height are replaced independently. With a screen height of 0, a frame of
            // height 50 placed at top 10 gives 60.
            h.height = screenHeight > 0 ? screenHeight : top + frameHeight;
            if (h.width == 0 || h.height == 0)
                return unreadable("GIF of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                                  " pixels");
            h.complete = true;
            return h;
        } else if (block == 0x3B) {
            return unreadable("GIF without a picture");
        } else {
            // An unknown block has no length to skip by, so noise after a valid signature ends the
            // walk here.
            return unreadable("GIF block " + std::to_string(block) + " of no known kind");
        }
    }
}

// Also tells the callers of walkRunLength why it stopped: they compare its result with this text
// to answer Cancelled and not Unreadable.
constexpr const char* kInterrupted = "interrupted";

// Walks an RLE stream; `put(x, y, index)` receives every pixel written, y counted in stored row order.
// Returns an empty string when the stream covers the picture (or ends it early by its end mark).
template <class Put>
std::string walkRunLength(const BmpLayout& l, std::string_view file, Put put) {
    const bool eightBit = l.compression == 1;
    const std::uint64_t size = file.size();
    std::uint64_t at = l.pixelStart;
    std::int64_t x = 0;
    std::int64_t y = 0;
    const std::string cut = "BMP run-length data cut short";
    std::uint32_t steps = 0;
    // Pixels right of the picture are dropped, so a row costs at most its width however the runs go.
    auto visible = [&](std::int64_t from, std::uint32_t count) {
        // With a width of 10, a run of 5 from x = 8 shows 2 pixels. From x = 12 the difference is
        // negative and clamps to 0.
        return std::clamp<std::int64_t>(l.width - from, 0, count);
    };
    while (y < l.height) {
        // Asking once in 65536 steps keeps the check cheap in a loop whose steps may be as small
        // as one pixel.
        if (++steps % 65536 == 0 && interruptRequested()) return kInterrupted;
        if (at + 2 > size) return cut;
        const std::uint32_t count = u8(file, at);
        const std::uint32_t value = u8(file, at + 1);
        at += 2;
        if (count > 0) {
            // At 4 bits the value holds two indices used in turn, the high half first: 0x3A
            // repeated 5 times gives 3, 10, 3, 10, 3.
            for (std::int64_t i = 0, n = visible(x, count); i < n; ++i)
                put(x + i, y, eightBit ? value : ((i & 1) ? (value & 15) : (value >> 4)));
            // Moves by the full run, dropped pixels included. A run never wraps into the next row;
            // only an end-of-line mark or a delta changes y.
            x += count;
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            return {};
        } else if (value == 2) {  // delta
            // The two bytes move right and down, never back. Pixels passed over are not put, and a
            // move below the last row ends the loop as a finished picture.
            if (at + 2 > size) return cut;
            x += u8(file, at);
            y += u8(file, at + 1);
            at += 2;
        } else {  // a literal run, padded to an even number of bytes
            // Five 4-bit pixels take 3 bytes, and the padding added below makes it 4. The bounds
            // are checked for the whole run before its first pixel is put.
            const std::uint64_t bytes = eightBit ? value : (value + 1) / 2;
            if (at + bytes > size) return cut;
            for (std::int64_t i = 0, n = visible(x, value); i < n; ++i) {
                const std::uint32_t byte = u8(file, at + static_cast<std::uint64_t>(eightBit ? i : i / 2));
                put(x + i, y, eightBit ? byte : ((i & 1) ? (byte & 15) : (byte >> 4)));
            }
            x += value;
            at += bytes + (bytes & 1);
        }
    }
    return {};
}

}  // namespace

std::uint64_t pictureCostBytes(const PictureHeader& h) {
    // A header without a size yet, such as an incomplete one, costs nothing, and negative sides
    // must not reach the unsigned product.
    if (h.width <= 0 || h.height <= 0) return 0;
    return static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height) *
               kBytesPerDecodedPixel +
           h.decoderBytes;
}

// A head shorter than its signature gives None, the same answer as for an unknown kind, so a
// caller reading piece by piece must tell the two apart itself.
PictureKind sniffPictureKind(std::string_view head) {
    if (head.size() >= 2 && head.substr(0, 2) == "BM") return PictureKind::Bmp;
    if (head.size() >= 3 && u8(head, 0) == 0xFF && u8(head, 1) == 0xD8 && u8(head, 2) == 0xFF)
        return PictureKind::Jpeg;
    if (head.size() >= 6 && (head.substr(0, 6) == "GIF87a" || head.substr(0, 6) == "GIF89a"))
        return PictureKind::Gif;
    return PictureKind::None;
}

const char* pictureKindName(PictureKind kind) {
    switch (kind) {
        case PictureKind::Bmp:
            return "BMP";
        case PictureKind::Jpeg:
            return "JPEG";
        case PictureKind::Gif:
            return "GIF";
        case PictureKind::None:
            break;
    }
    return "unknown";
}

Result<PictureHeader> readPictureHeader(std::string_view head, std::uint64_t fileSize) {
    if (fileSize == 0) return unreadable("the file is empty");
    switch (sniffPictureKind(head)) {
        case PictureKind::Bmp:
            return readBmp(head, fileSize);
        case PictureKind::Jpeg:
            return readJpeg(head, fileSize);
        case PictureKind::Gif:
            return readGif(head, fileSize);
        case PictureKind::None:
            break;
    }
    return unreadable("not a BMP, JPEG or GIF picture");
}

Status checkBmpPixelData(const BmpLayout& l, std::uint64_t fileSize) {
    // The length of run-length data cannot be told from the header, so a cut in it is found only
    // by walking the stream.
    if (l.runLength()) return Status::success();
    // The comparison keeps the unsigned subtraction from wrapping when the pixels would start past
    // the end. A 24-bit picture of 5 x 2 needs 32 bytes from 54, so a file of 80 bytes holds 26
    // and is refused.
    const std::uint64_t held = fileSize > l.pixelStart ? fileSize - l.pixelStart : 0;
    if (held < l.pixelBytes)
        return unreadable("BMP pixel data cut short: the header promises " + std::to_string(l.pixelBytes) +
                          " bytes from offset " + std::to_string(l.pixelStart) + ", the file holds " +
                          std::to_string(held));
    return Status::success();
}

std::array<Colour, 256> bmpPalette(const BmpLayout& l, std::string_view file) {
    // Entries past paletteCount keep their initial value, so an 8-bit index beyond a short palette
    // still reads within the array.
    std::array<Colour, 256> palette{};
    for (int i = 0; i < l.paletteCount; ++i) {
        const std::uint64_t at = l.paletteOffset + static_cast<std::uint64_t>(i) * l.paletteEntrySize;
        // An entry is stored blue, green, red, hence the reading from its third byte back.
        palette[static_cast<std::size_t>(i)] =
            composeColour(static_cast<int>(u8(file, at + 2)), static_cast<int>(u8(file, at + 1)),
                          static_cast<int>(u8(file, at)));
    }
    return palette;
}

Result<Picture> decodeBmpRunLength(const BmpLayout& l, std::string_view file) {
    if (!l.runLength()) return Error{ErrorCode::InvalidArgument, "not a run-length BMP"};
    // A first walk that writes nothing proves the stream whole before the picture is allocated, so
    // a short file announcing a large size costs no pixel memory.
    if (std::string cut = walkRunLength(l, file, [](std::int64_t, std::int64_t, std::uint32_t) {});
        !cut.empty())
        return cut == kInterrupted ? Error{ErrorCode::Cancelled, cut} : unreadable(std::move(cut));

    const std::array<Colour, 256> palette = bmpPalette(l, file);
    // Filling with entry 0 gives a colour to the pixels that deltas, early line ends or an early
    // end mark leave out.
    Picture out(l.width, l.height, palette[0]);
    const std::string second =
        walkRunLength(l, file, [&](std::int64_t x, std::int64_t y, std::uint32_t index) {
            if (x < l.width && y < l.height)
                out.set(static_cast<int>(x), static_cast<int>(l.topDown ? y : l.height - 1 - y),
                        palette[index]);
        });
    // The same bytes have already passed the first walk, so an interruption is the only way this
    // one can fail.
    if (second == kInterrupted) return Error{ErrorCode::Cancelled, second};
    return out;
}

}  // namespace pixolune
