#include "codecs/png_decoder.h"

#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "picture/interrupt.h"
#include "picture/limits.h"

namespace pixolune {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libpng's state beside its rows: the read and info structures, zlib's inflate state and 32 KiB window,
// the 8 KiB buffer of compressed data, PLTE and tRNS. Measured at under 50 KiB.
constexpr std::uint64_t kLibpngStateBytes = 64 * 1024;
// Only PLTE and tRNS are kept, both under 1 KiB: nothing else needs more room or a place in the cache.
constexpr png_uint_32 kChunkCacheMax = 8;
constexpr png_alloc_size_t kChunkMallocMax = 64 * 1024;
// Rows between two looks at the interrupt; the reads between pieces of data look too.
constexpr int kRowsPerInterruptCheck = 16;

// Plain C data only: all that the steps below touch between a setjmp and the longjmp back to it.
struct Reader {
    png_structp png;
    png_infop info;
    const char* data;
    std::size_t size;
    std::size_t at;
    int rowsDone;             // rows complete in the final pass
    std::uint64_t dataRows;   // rows the file stores, over all its passes
    std::uint64_t rowsIn;     // of them, those whose data libpng has taken in
    bool afterLastRow;        // stopped by a read once every row was in: done, not damage
    bool interrupted;         // stopped by picture/interrupt.h
    bool outOfMemory;         // an allocation of libpng's failed
    std::uint64_t heldBytes;  // libpng's allocations now, and at most
    std::uint64_t peakBytes;
    char message[200];
};

// Each block libpng takes carries its size in front, so that what it holds can be counted.
constexpr std::size_t kSizeSlot = alignof(std::max_align_t);

extern "C" {

static png_voidp allocate(png_structp png, png_alloc_size_t n) {
    auto* r = static_cast<Reader*>(png_get_mem_ptr(png));
    void* block = n <= SIZE_MAX - kSizeSlot ? std::malloc(n + kSizeSlot) : nullptr;
    if (!block) {
        r->outOfMemory = true;
        return nullptr;
    }
    std::memcpy(block, &n, sizeof n);
    r->heldBytes += n;
    r->peakBytes = std::max(r->peakBytes, r->heldBytes);
    return static_cast<char*>(block) + kSizeSlot;
}

static void release(png_structp png, png_voidp p) {
    if (!p) return;
    auto* r = static_cast<Reader*>(png_get_mem_ptr(png));
    char* block = static_cast<char*>(p) - kSizeSlot;
    png_alloc_size_t n = 0;
    std::memcpy(&n, block, sizeof n);
    r->heldBytes -= std::min<std::uint64_t>(n, r->heldBytes);
    std::free(block);
}

static void readFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (interruptRequested()) {
        r->interrupted = true;
        png_error(png, "interrupted");
    }
    // Every row is in: what libpng would read now is the rest of the pixel data and the chunks after
    // it, which cannot change a pixel however long they go on.
    if (r->rowsIn >= r->dataRows) {
        r->afterLastRow = true;
        png_error(png, "every row is in");
    }
    if (n > r->size - r->at) png_error(png, "the data ends early");
    std::memcpy(out, r->data + r->at, n);
    r->at += n;
}

// Runs after libpng has inflated, unfiltered and transformed a row of the file, before it is placed.
static void countRowIn(png_structp png, png_row_infop, png_bytep) {
    ++static_cast<Reader*>(png_get_io_ptr(png))->rowsIn;
}

// libpng's fatal errors must not return: keep the reason and jump back to the running step.
static void jumpWithMessage(png_structp png, png_const_charp message) {
    auto* r = static_cast<Reader*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, say) leave the picture as it is.
static void ignoreWarning(png_structp, png_const_charp) {}

}  // extern "C"

// The rows a file stores: every row once, or for an interlaced one each pass's rows, a pass with no
// column storing none.
std::uint64_t storedRows(png_uint_32 width, png_uint_32 height, bool interlaced) {
    if (!interlaced) return height;
    std::uint64_t rows = 0;
    for (int pass = 0; pass < 7; ++pass)
        if (PNG_PASS_COLS(std::uint64_t{width}, pass) > 0) rows += PNG_PASS_ROWS(std::uint64_t{height}, pass);
    return rows;
}

// The steps run libpng under a setjmp of their own and return whether they finished (the reason is then
// in `message`). No object with a destructor lives in their frames, so the jump skips none.

// Reads the chunks before the pixel data.
bool readInfoStep(Reader* r) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_set_read_fn(r->png, r, readFromMemory);
    // Our own limit decides; libpng's default would refuse a side above a million on its own.
    png_set_user_limits(r->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND is skipped unread: text, profiles, private chunks.
    png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_cache_max(r->png, kChunkCacheMax);
    png_set_chunk_malloc_max(r->png, kChunkMallocMax);
    png_read_info(r->png, r->info);
    return true;
}

// Sets up the transforms to 8-bit RGB plus alpha or filler; libpng takes its row buffers here, so only
// for a picture whose cost is within the limit.
bool setUpRowsStep(Reader* r, bool alpha, int* passes) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_set_expand(r->png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(r->png);
    png_set_gray_to_rgb(r->png);
    if (!alpha) png_set_filler(r->png, 0xFF, PNG_FILLER_AFTER);
    png_set_read_user_transform_fn(r->png, countRowIn);
    *passes = png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    if (png_get_rowbytes(r->png, r->info) !=
        static_cast<png_size_t>(png_get_image_width(r->png, r->info)) * 4)
        png_error(r->png, "unexpected row layout after the transforms");
    return true;
}

// Every pass over every row (libpng skips the rows a pass does not touch); a row is finished once the
// last pass has been over it, and the picture once the file's last stored row is in.
bool readRowsStep(Reader* r, Picture* picture, int passes) {
    if (setjmp(png_jmpbuf(r->png))) {
        if (!r->afterLastRow) return false;
        r->rowsDone = picture->height();
        return true;
    }
    const int height = picture->height();
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            if (y % kRowsPerInterruptCheck == 0 && interruptRequested()) {
                r->interrupted = true;
                return false;
            }
            std::uint32_t* row = picture->row(y);
            png_read_row(r->png, reinterpret_cast<png_bytep>(row), nullptr);
            if (pass == passes - 1) r->rowsDone = y + 1;
            if (r->rowsIn >= r->dataRows) {
                r->rowsDone = height;
                return true;
            }
        }
    return true;
}

class PngHandles {
  public:
    explicit PngHandles(Reader* r) : r_(r) {
        r->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, r, jumpWithMessage, ignoreWarning, r,
                                          allocate, release);
        if (r->png) r->info = png_create_info_struct(r->png);
    }
    ~PngHandles() {
        if (r_->png) png_destroy_read_struct(&r_->png, r_->info ? &r_->info : nullptr, nullptr);
    }
    PngHandles(const PngHandles&) = delete;
    PngHandles& operator=(const PngHandles&) = delete;
    bool ok() const { return r_->png && r_->info; }

  private:
    Reader* r_;
};

std::uint32_t be32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

Error notEnoughMemory(std::uint64_t width, std::uint64_t height) {
    return Error{ErrorCode::OutOfMemory, "not enough memory for a " + std::to_string(width) + " × " +
                                             std::to_string(height) + " picture"};
}

}  // namespace

bool hasPngSignature(std::string_view head) {
    return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

std::optional<PngHeader> readPngHeader(std::string_view head) {
    if (!hasPngSignature(head) || head.size() < 33 || be32(head, 8) != 13 || head.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    return PngHeader{be32(head, 16), be32(head, 20), static_cast<unsigned char>(head[24]),
                     static_cast<unsigned char>(head[25])};
}

std::uint64_t pngDecoderBytes(const PngHeader& h) {
    // libpng's widest pixel on the way to 8-bit RGBA with our transforms: 16-bit RGBA (64 bits), or for
    // grey of up to 8 bits grey + alpha expanded to RGBA (32). Its row buffers hold a pixel more than
    // the width rounded up to 8, a filter byte and 48 bytes of alignment padding.
    const std::uint64_t pixelBytes = (h.colourType == 0 || h.colourType == 4) && h.bitDepth <= 8 ? 4 : 8;
    const std::uint64_t rowBytes =
        ((std::uint64_t{h.width} + 7) & ~std::uint64_t{7}) * pixelBytes + 1 + pixelBytes;
    return 2 * (rowBytes + 48) + kLibpngStateBytes;
}

Result<DecodedPng> decodePng(std::string_view file) {
    if (!hasPngSignature(file)) return Error{ErrorCode::Unreadable, "not a PNG picture"};
    Reader r{};
    r.data = file.data();
    r.size = file.size();
    r.dataRows = 1;  // not yet known: no read before the rows counts as after them
    const PngHandles handles(&r);
    if (!handles.ok()) return Error{ErrorCode::Unreadable, "the PNG decoder could not start"};

    if (!readInfoStep(&r)) {
        if (r.interrupted) return Error{ErrorCode::Cancelled, "interrupted"};
        return Error{ErrorCode::Unreadable, std::string("PNG: ") + r.message};
    }
    PngHeader h{png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info),
                png_get_bit_depth(r.png, r.info), png_get_color_type(r.png, r.info)};
    const std::uint64_t decoderBytes = pngDecoderBytes(h);
    const std::uint64_t cost = std::uint64_t{h.width} * h.height * kBytesPerDecodedPixel + decoderBytes;
    if (!fitsDecodedLimit(h.width, h.height) || cost > kMaxDecodedBytes)
        return Error{
            ErrorCode::TooLarge,
            "PNG of " + std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels would take " +
                std::to_string(cost) + " bytes (" + std::to_string(decoderBytes) +
                " of them the decoder's own), more than the limit of " + std::to_string(kMaxDecodedBytes)};

    const bool alpha =
        (h.colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    int passes = 1;
    if (!setUpRowsStep(&r, alpha, &passes)) {
        if (r.outOfMemory) return notEnoughMemory(h.width, h.height);
        return Error{ErrorCode::Unreadable, std::string("PNG: ") + r.message};
    }
    r.dataRows = storedRows(h.width, h.height, passes > 1);

    DecodedPng out;
    try {
        out.picture =
            Picture(static_cast<int>(h.width), static_cast<int>(h.height), Picture::Uninitialized{});
    } catch (const std::bad_alloc&) {
        return notEnoughMemory(h.width, h.height);
    }
    if (!readRowsStep(&r, &out.picture, passes)) {
        if (r.interrupted) return Error{ErrorCode::Cancelled, "interrupted"};
        if (r.outOfMemory) return notEnoughMemory(h.width, h.height);
        out.damage = r.message;
        for (int y = r.rowsDone; y < out.picture.height(); ++y)
            std::fill_n(out.picture.row(y), out.picture.width(), 0xFFFFFFFFu);
    }
    if (alpha) composeOverWhite(out.picture);
    out.rowsWithData = r.rowsDone;
    out.decoderPeakBytes = r.peakBytes;
    return out;
}

}  // namespace pixolune
