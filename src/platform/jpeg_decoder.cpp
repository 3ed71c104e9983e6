#include "platform/jpeg_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h uses FILE without including it
#include <string>

#include <jpeglib.h>

#include "platform/limits.h"

namespace pixolune {
namespace {

static_assert(JCS_ALPHA_EXTENSIONS, "libjpeg-turbo's red-green-blue-alpha output is needed");

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to the setjmp of
// the step that was running, keeping the message for the caller.
struct JumpingErrors {
    jpeg_error_mgr base;  // first, so that libjpeg's pointer to it is also a pointer to the whole
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Plain C data only: all that the steps below touch between a setjmp and the longjmp back to it.
struct Decoder {
    jpeg_decompress_struct info;
    JumpingErrors errors;
};

extern "C" {

static void jumpWithMessage(j_common_ptr info) {
    auto* errors = reinterpret_cast<JumpingErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (a file cut short, stray bytes before a marker) do not stop the decoder, as with Qt's reader.
static void ignoreMessage(j_common_ptr) {}

}  // extern "C"

// Rows handed to libjpeg per call; it returns fewer when its row group ends sooner.
constexpr JDIMENSION kRowsPerRead = 16;

// The steps run libjpeg under a setjmp of their own and return whether they finished (the reason is then in
// `errors.message`). No object with a destructor lives in their frames, so the jump skips none.

bool readHeaderStep(Decoder* d, const unsigned char* data, unsigned long size) {
    d->info.err = jpeg_std_error(&d->errors.base);
    d->errors.base.error_exit = jumpWithMessage;
    d->errors.base.output_message = ignoreMessage;
    if (setjmp(d->errors.jump)) return false;
    jpeg_create_decompress(&d->info);
    jpeg_mem_src(&d->info, data, size);
    jpeg_read_header(&d->info, TRUE);
    return true;
}

enum class RowsOutcome { Decoded, Failed, Stopped };

// Decodes every row of a width × height picture into `firstRow` onwards, `width` words apart; grey rows go
// through a row buffer of libjpeg's and are widened to the picture's words. The hook hears of each group of
// rows once they are all written; after the last it is the end of the file that libjpeg still checks.
RowsOutcome decodeRowsStep(Decoder* d, std::uint32_t* firstRow, JDIMENSION width, JDIMENSION height,
                           const JpegDecoder::RowHook* hook) {
    if (setjmp(d->errors.jump)) return RowsOutcome::Failed;
    j_decompress_ptr info = &d->info;
    jpeg_start_decompress(info);
    if (info->output_width != width || info->output_height != height) {
        std::snprintf(d->errors.message, sizeof d->errors.message, "it decodes to %u x %u pixels",
                      info->output_width, info->output_height);
        return RowsOutcome::Failed;
    }
    const bool grey = info->out_color_space == JCS_GRAYSCALE;
    JSAMPARRAY greyRows = grey ? (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                            info->output_width, kRowsPerRead)
                               : nullptr;
    JSAMPROW rows[kRowsPerRead];
    while (info->output_scanline < info->output_height) {
        const JDIMENSION y = info->output_scanline;
        const JDIMENSION wanted = std::min(kRowsPerRead, info->output_height - y);
        if (!grey)
            for (JDIMENSION i = 0; i < wanted; ++i)
                rows[i] = reinterpret_cast<JSAMPROW>(firstRow + std::size_t{y + i} * width);
        const JDIMENSION got = jpeg_read_scanlines(info, grey ? greyRows : rows, wanted);
        if (got == 0) {  // only a suspending data source returns no rows, and the memory source never does
            std::snprintf(d->errors.message, sizeof d->errors.message, "no rows decoded at row %u", y);
            return RowsOutcome::Failed;
        }
        if (grey)
            for (JDIMENSION i = 0; i < got; ++i) {
                const JSAMPLE* from = greyRows[i];
                std::uint32_t* to = firstRow + std::size_t{y + i} * width;
                for (JDIMENSION x = 0; x < info->output_width; ++x)
                    to[x] = from[x] * 0x010101u | Picture::kOpaque;
            }
        if (*hook && !(*hook)(static_cast<int>(info->output_scanline))) return RowsOutcome::Stopped;
    }
    jpeg_finish_decompress(info);
    return RowsOutcome::Decoded;
}

Error failed(const Decoder& d) {
    return Error{ErrorCode::Unreadable, std::string("the JPEG decoder failed: ") + d.errors.message};
}

}  // namespace

// Destroying a decoder whose creation failed, or that was never created (zeroed), does nothing.
struct JpegDecoderState {
    Decoder d;
    bool used = false;
    ~JpegDecoderState() { jpeg_destroy_decompress(&d.info); }
};

JpegDecoder::JpegDecoder(std::unique_ptr<JpegDecoderState> state) : state_(std::move(state)) {}
JpegDecoder::JpegDecoder(JpegDecoder&&) noexcept = default;
JpegDecoder& JpegDecoder::operator=(JpegDecoder&&) noexcept = default;
JpegDecoder::~JpegDecoder() = default;

int JpegDecoder::width() const { return static_cast<int>(state_->d.info.image_width); }
int JpegDecoder::height() const { return static_cast<int>(state_->d.info.image_height); }

std::optional<Result<JpegDecoder>> JpegDecoder::open(std::string_view file) {
    auto state = std::make_unique<JpegDecoderState>();  // zeroed
    Decoder& d = state->d;
    if (!readHeaderStep(&d, reinterpret_cast<const unsigned char*>(file.data()), file.size()))
        return failed(d);

    // Qt's reader keeps libjpeg's default output for these, and so the same pixels come out here.
    switch (d.info.jpeg_color_space) {
        case JCS_YCbCr:
        case JCS_RGB:
            if (d.info.num_components != 3) return std::nullopt;
            d.info.out_color_space = JCS_EXT_RGBA;  // RGBX would leave the fourth byte undefined
            break;
        case JCS_GRAYSCALE:
            if (d.info.num_components != 1) return std::nullopt;
            d.info.out_color_space = JCS_GRAYSCALE;
            break;
        default:
            return std::nullopt;
    }

    const std::int64_t width = d.info.image_width;
    const std::int64_t height = d.info.image_height;
    if (!fitsDecodedLimit(width, height)) {
        const auto bytes =
            static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * kBytesPerDecodedPixel;
        return Error{ErrorCode::TooLarge, "JPEG of " + std::to_string(width) + " x " +
                                              std::to_string(height) + " pixels would take " +
                                              std::to_string(bytes) + " bytes, more than the limit of " +
                                              std::to_string(kMaxDecodedBytes)};
    }
    return JpegDecoder(std::move(state));
}

Status JpegDecoder::decodeInto(Picture& picture, const RowHook& hook) {
    if (state_->used) return Error{ErrorCode::InvalidArgument, "the JPEG is decoded already"};
    if (picture.width() != width() || picture.height() != height())
        return Error{ErrorCode::InvalidArgument, "the picture is not of the JPEG's size"};
    state_->used = true;
    Decoder& d = state_->d;
    switch (decodeRowsStep(&d, picture.row(0), d.info.image_width, d.info.image_height, &hook)) {
        case RowsOutcome::Decoded:
            return Status::success();
        case RowsOutcome::Stopped:
            return Error{ErrorCode::Cancelled, "decoding was stopped"};
        case RowsOutcome::Failed:
            break;
    }
    return failed(d);
}

std::optional<Result<Picture>> decodeJpeg(std::string_view file) {
    std::optional<Result<JpegDecoder>> opened = JpegDecoder::open(file);
    if (!opened) return std::nullopt;
    if (!*opened) return opened->error();
    JpegDecoder& decoder = **opened;
    Picture picture(decoder.width(), decoder.height(), Picture::Uninitialized{});
    if (Status s = decoder.decodeInto(picture); !s) return s.error();
    return picture;
}

}  // namespace pixolune
