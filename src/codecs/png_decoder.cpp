#include "codecs/png_decoder.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "picture/limits.h"

namespace pixolune {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Plain C data only: all that the steps below touch between a setjmp and the longjmp back to it.
struct Reader {
    png_structp png;
    png_infop info;
    const char* data;
    std::size_t size;
    std::size_t at;
    int rowsDone;  // rows complete in the final pass
    char message[200];
};

extern "C" {

static void readFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (n > r->size - r->at) png_error(png, "the data ends early");
    std::memcpy(out, r->data + r->at, n);
    r->at += n;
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

// The steps run libpng under a setjmp of their own and return whether they finished (the reason is then
// in `message`). No object with a destructor lives in their frames, so the jump skips none.

// Reads the chunks before the pixel data and, for a size within the limit, sets up the transforms to
// 8-bit RGB plus alpha or filler (libpng takes its row buffers then, so not for a size beyond it).
bool readHeaderStep(Reader* r, png_uint_32* width, png_uint_32* height, bool* alpha, int* passes) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_set_read_fn(r->png, r, readFromMemory);
    // Our own limit decides; libpng's default would refuse a side above a million on its own.
    png_set_user_limits(r->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(r->png, r->info);
    *width = png_get_image_width(r->png, r->info);
    *height = png_get_image_height(r->png, r->info);
    if (!fitsDecodedLimit(*width, *height)) return true;
    const png_byte type = png_get_color_type(r->png, r->info);
    *alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(r->png, r->info, PNG_INFO_tRNS) != 0;
    png_set_expand(r->png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(r->png);
    png_set_gray_to_rgb(r->png);
    if (!*alpha) png_set_filler(r->png, 0xFF, PNG_FILLER_AFTER);
    *passes = png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    if (png_get_rowbytes(r->png, r->info) != static_cast<png_size_t>(*width) * 4)
        png_error(r->png, "unexpected row layout after the transforms");
    return true;
}

// Every pass over every row (libpng skips the rows a pass does not touch); a row is finished once the
// last pass has been over it.
bool readRowsStep(Reader* r, Picture* picture, int passes) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    const int height = picture->height();
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            std::uint32_t* row = picture->row(y);
            png_read_row(r->png, reinterpret_cast<png_bytep>(row), nullptr);
            if (pass == passes - 1) r->rowsDone = y + 1;
        }
    return true;
}

bool readEndStep(Reader* r) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_read_end(r->png, nullptr);
    return true;
}

class PngHandles {
  public:
    explicit PngHandles(Reader* r) : r_(r) {
        r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, jumpWithMessage, ignoreWarning);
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

}  // namespace

bool hasPngSignature(std::string_view head) {
    return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

Result<DecodedPng> decodePng(std::string_view file) {
    if (!hasPngSignature(file)) return Error{ErrorCode::Unreadable, "not a PNG picture"};
    Reader r{};
    r.data = file.data();
    r.size = file.size();
    const PngHandles handles(&r);
    if (!handles.ok()) return Error{ErrorCode::Unreadable, "the PNG decoder could not start"};

    png_uint_32 width = 0, height = 0;
    bool alpha = false;
    int passes = 1;
    if (!readHeaderStep(&r, &width, &height, &alpha, &passes))
        return Error{ErrorCode::Unreadable, std::string("PNG: ") + r.message};
    if (!fitsDecodedLimit(width, height)) {
        const std::uint64_t bytes = std::uint64_t{width} * height * kBytesPerDecodedPixel;
        return Error{ErrorCode::TooLarge, "PNG of " + std::to_string(width) + " x " + std::to_string(height) +
                                              " pixels would take " + std::to_string(bytes) +
                                              " bytes, more than the limit of " +
                                              std::to_string(kMaxDecodedBytes)};
    }

    DecodedPng out;
    try {
        out.picture = Picture(static_cast<int>(width), static_cast<int>(height), Picture::Uninitialized{});
    } catch (const std::bad_alloc&) {
        return Error{ErrorCode::TooLarge, "no memory for a PNG of " + std::to_string(width) + " x " +
                                              std::to_string(height) + " pixels"};
    }
    if (readRowsStep(&r, &out.picture, passes)) {
        (void)readEndStep(&r);  // damage after the last row costs no pixel
    } else {
        out.damage = r.message;
        for (int y = r.rowsDone; y < out.picture.height(); ++y)
            std::fill_n(out.picture.row(y), out.picture.width(), 0xFFFFFFFFu);
    }
    if (alpha) composeOverWhite(out.picture);
    out.rowsWithData = r.rowsDone;
    return out;
}

}  // namespace pixolune
