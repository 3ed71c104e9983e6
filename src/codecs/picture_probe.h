// What a picture file announces before any decoder runs, read by our own code: the kind by its magic bytes,
// the size the decoder will allocate and what its decoding will cost, and for BMP the whole layout, so that
// a file that does not hold what its header promises is refused before any pixel memory is taken. Also the
// BMP RLE decoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune {

enum class PictureKind { None, Bmp, Jpeg, Gif };

// "BM", FF D8 FF, "GIF87a" / "GIF89a"; None for anything else.
PictureKind sniffPictureKind(std::string_view head);
const char* pictureKindName(PictureKind kind);  // "BMP", "JPEG", "GIF", "unknown"

struct BmpLayout {
    std::uint32_t infoSize = 0;     // 12, 40, 52, 56, 64, 108 or 124
    int width = 0;                  // > 0
    int height = 0;                 // > 0; the stored sign is in topDown
    bool topDown = false;           // negative height in the file: the first stored row is the top one
    int bitCount = 0;               // 1, 4, 8, 16, 24, 32
    std::uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha
    int paletteCount = 0;           // entries read (bit counts up to 8), at most 256
    int paletteEntrySize = 4;       // 3 with the 12-byte header
    std::uint64_t paletteOffset = 0;
    std::uint32_t pixelOffset = 0;  // as the file header gives it
    // Where the decoder starts reading pixels: the pixel offset, or the end of the header, masks and palette
    // when the offset points inside them.
    std::uint64_t pixelStart = 0;
    std::uint64_t rowBytes = 0;    // one stored row, padded to 4 bytes (uncompressed)
    std::uint64_t pixelBytes = 0;  // rowBytes × height (uncompressed)

    bool runLength() const { return compression == 1 || compression == 2; }
};

struct PictureHeader {
    PictureKind kind = PictureKind::None;
    // False when the bytes given end before the header does while the file goes on: read more and ask again.
    bool complete = false;
    // The size of the picture the decoder will produce (for GIF the canvas, which may exceed the first
    // frame).
    std::int64_t width = 0;
    std::int64_t height = 0;
    // What the decoder keeps besides the picture while it decodes: for a progressive JPEG its coefficient
    // buffers (two bytes for each of the 64 per block, every component). A baseline JPEG whose components
    // come in scans of their own needs them too, which only its first scan tells; the JPEG decoder counts
    // those when it opens the file.
    std::uint64_t decoderBytes = 0;
    BmpLayout bmp;  // kind == Bmp only
};

// The bytes the decoded picture and the decoder's own buffers take (what a batch admits a picture by);
// the loader also holds the file's bytes while it decodes them.
std::uint64_t pictureCostBytes(const PictureHeader& header);

// Reads the header of the file whose first bytes are `head` and whose length is `fileSize`. Errors are
// Unreadable with a reason (not one of the three kinds, a header that contradicts itself or the file length).
Result<PictureHeader> readPictureHeader(std::string_view head, std::uint64_t fileSize);

// Unreadable unless an uncompressed or bit-field BMP of `fileSize` bytes holds every pixel byte its header
// promises (RLE streams are checked while they are decoded).
Status checkBmpPixelData(const BmpLayout& layout, std::uint64_t fileSize);

// The colours of a BMP's palette, `file` being the whole file; the entries past it are black.
std::array<Colour, 256> bmpPalette(const BmpLayout& layout, std::string_view file);

// Decodes an RLE8 / RLE4 BMP, `file` being the whole file. Pixels the stream never writes (skipped by a delta
// or an early end of line or of the picture) show palette entry 0; an index beyond the palette shows black.
// A stream that ends before the picture does is Unreadable: it is checked completely before any pixel memory
// is taken, so a short file announcing a large picture costs nothing. Cancelled when picture/interrupt.h
// asks (checked every 65536 stream commands).
Result<Picture> decodeBmpRunLength(const BmpLayout& layout, std::string_view file);

}  // namespace pixolune
