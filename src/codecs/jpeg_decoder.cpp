#include "codecs/jpeg_decoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h uses FILE without including it
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "picture/interrupt.h"
#include "picture/limits.h"

namespace pixolune {
namespace {

static_assert(JCS_ALPHA_EXTENSIONS, "libjpeg-turbo's red-green-blue-alpha output is needed");

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to the setjmp of
// the step that was running, keeping the message for the caller.
struct JumpingErrors {
    jpeg_error_mgr base;  // first, so that libjpeg's pointer to it is also a pointer to the whole
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    long dataEndRow;  // the first row the data did not reach when it ended early; -1 while it did not
};

// A data source that reads the file as libjpeg asks for more. At the end of the file, or on a read error,
// it does what libjpeg's memory source does at the end of its bytes (a warning and an inserted end marker),
// so a file cut short decodes the same whichever source reads it; the read error is kept for the caller.
struct FileSource {
    jpeg_source_mgr base;  // first, so that libjpeg's pointer to it is also a pointer to the whole
    int fd;
    JOCTET* buffer;  // `capacity` bytes, owned by the decoder's state
    std::size_t capacity;
    int readError;  // errno of a failed read, 0 while none failed
    bool gotBytes;  // false while the file has given nothing
};

enum class Stop { None, Interrupted, TooManyScans };

// Plain C data only: all that the steps below touch between a setjmp and the longjmp back to it.
struct Decoder {
    jpeg_decompress_struct info;
    JumpingErrors errors;
    FileSource file;  // used by open(head, fd) only
    jpeg_progress_mgr progress;
    Stop stop;
};

extern "C" {

static void jumpWithMessage(j_common_ptr info) {
    auto* errors = reinterpret_cast<JumpingErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (a file cut short, stray bytes before a marker) do not stop the decoder: such a file shows what
// libjpeg makes of it.
static void ignoreMessage(j_common_ptr) {}

// The end of the data comes as a warning: the rows above the iMCU row being read then are whole, the
// decoder fills the rest.
static void noteMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JumpingErrors*>(info->err);
    if (level >= 0 || info->err->msg_code != JWRN_JPEG_EOF || errors->dataEndRow >= 0 ||
        !info->is_decompressor)
        return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(info);
    const long row = static_cast<long>(d->input_iMCU_row) * d->max_v_samp_factor * DCTSIZE;
    if (row < static_cast<long>(d->image_height)) errors->dataEndRow = row;
}

// Called by libjpeg between rows and, while it takes in a file of several scans, between rows of blocks:
// where an interruption or a scan bomb ends the decoding.
static void watchProgress(j_common_ptr info) {
    auto* d = static_cast<Decoder*>(info->client_data);
    if (interruptRequested())
        d->stop = Stop::Interrupted;
    else if (d->info.input_scan_number > kMaxJpegScans)
        d->stop = Stop::TooManyScans;
    else
        return;
    if (d->stop == Stop::Interrupted)
        std::snprintf(d->errors.message, sizeof d->errors.message, "interrupted");
    else
        std::snprintf(d->errors.message, sizeof d->errors.message, "more than %d scans", kMaxJpegScans);
    std::longjmp(d->errors.jump, 1);
}

static void startFile(j_decompress_ptr) {}
static void endFile(j_decompress_ptr) {}

static boolean fillFromFile(j_decompress_ptr info) {
    auto* src = reinterpret_cast<FileSource*>(info->src);
    ssize_t n = -1;
    if (src->readError == 0) {
        do n = ::read(src->fd, src->buffer, src->capacity);
        while (n < 0 && errno == EINTR);
        if (n < 0) src->readError = errno;
    }
    if (n <= 0) {
        if (!src->gotBytes) ERREXIT(info, JERR_INPUT_EMPTY);  // as the memory source says of no bytes
        WARNMS(info, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->gotBytes = true;
    src->base.next_input_byte = src->buffer;
    src->base.bytes_in_buffer = static_cast<std::size_t>(n);
    return TRUE;
}

static void skipInFile(j_decompress_ptr info, long count) {
    jpeg_source_mgr* src = info->src;
    if (count <= 0) return;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        (void)fillFromFile(info);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

}  // extern "C"

// Rows handed to libjpeg per call; it returns fewer when its row group ends sooner.
constexpr JDIMENSION kRowsPerRead = JpegDecoder::kRowsPerRead;

// The steps run libjpeg under a setjmp of their own and return whether they finished (the reason is then in
// `errors.message`). No object with a destructor lives in their frames, so the jump skips none.

// Reads the header from `data`, or, when d->file has a buffer, from that buffer's first `size` bytes and
// then the file.
bool readHeaderStep(Decoder* d, const unsigned char* data, unsigned long size) {
    d->info.err = jpeg_std_error(&d->errors.base);
    d->errors.base.error_exit = jumpWithMessage;
    d->errors.base.output_message = ignoreMessage;
    d->errors.base.emit_message = noteMessage;
    d->errors.dataEndRow = -1;
    if (setjmp(d->errors.jump)) return false;
    jpeg_create_decompress(&d->info);
    d->info.client_data = d;
    d->progress.progress_monitor = watchProgress;
    d->info.progress = &d->progress;
    if (d->file.buffer) {
        FileSource& f = d->file;
        f.base.init_source = startFile;
        f.base.fill_input_buffer = fillFromFile;
        f.base.skip_input_data = skipInFile;
        f.base.resync_to_restart = jpeg_resync_to_restart;
        f.base.term_source = endFile;
        f.base.next_input_byte = f.buffer;
        f.base.bytes_in_buffer = size;
        f.gotBytes = size > 0;
        d->info.src = &f.base;
    } else {
        jpeg_mem_src(&d->info, data, size);
    }
    jpeg_read_header(&d->info, TRUE);
    return true;
}

// Sets the decoding scale and works out the output size it gives.
bool scaleStep(Decoder* d, unsigned denominator) {
    if (setjmp(d->errors.jump)) return false;
    d->info.scale_num = 1;
    d->info.scale_denom = denominator;
    jpeg_calc_output_dimensions(&d->info);
    return true;
}

enum class RowsOutcome { Decoded, Failed, Stopped };

// Decodes every row of a width × height picture into `firstRow` onwards, `width` words apart, row y at
// band row y % bandRows (a band of at least kRowsPerRead rows, or the whole picture); grey rows go through a
// row buffer of libjpeg's and are widened to the picture's words, CMYK rows are turned into colours in
// place. The hook hears of each group of rows once
// they are all written, before the band is written again; after the last it is the end of the file that
// libjpeg still checks.
RowsOutcome decodeRowsStep(Decoder* d, std::uint32_t* firstRow, JDIMENSION width, JDIMENSION height,
                           JDIMENSION bandRows, const JpegDecoder::RowHook* hook) {
    if (setjmp(d->errors.jump)) return RowsOutcome::Failed;
    j_decompress_ptr info = &d->info;
    jpeg_start_decompress(info);
    if (info->output_width != width || info->output_height != height) {
        std::snprintf(d->errors.message, sizeof d->errors.message, "it decodes to %u x %u pixels",
                      info->output_width, info->output_height);
        return RowsOutcome::Failed;
    }
    const bool grey = info->out_color_space == JCS_GRAYSCALE;
    const bool cmyk = info->out_color_space == JCS_CMYK;
    JSAMPARRAY greyRows = grey ? (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                            info->output_width, kRowsPerRead)
                               : nullptr;
    JSAMPROW rows[kRowsPerRead];
    while (info->output_scanline < info->output_height) {
        const JDIMENSION y = info->output_scanline;
        const JDIMENSION wanted = std::min(kRowsPerRead, info->output_height - y);
        if (!grey)
            for (JDIMENSION i = 0; i < wanted; ++i)
                rows[i] = reinterpret_cast<JSAMPROW>(firstRow + std::size_t{(y + i) % bandRows} * width);
        const JDIMENSION got = jpeg_read_scanlines(info, grey ? greyRows : rows, wanted);
        if (got == 0) {  // only a suspending data source returns no rows, and the memory source never does
            std::snprintf(d->errors.message, sizeof d->errors.message, "no rows decoded at row %u", y);
            return RowsOutcome::Failed;
        }
        if (grey)
            for (JDIMENSION i = 0; i < got; ++i) {
                const JSAMPLE* from = greyRows[i];
                std::uint32_t* to = firstRow + std::size_t{(y + i) % bandRows} * width;
                for (JDIMENSION x = 0; x < info->output_width; ++x)
                    to[x] = from[x] * 0x010101u | Picture::kOpaque;
            }
        if (cmyk)  // in place: the four inverted ink bytes of a pixel become its colour
            for (JDIMENSION i = 0; i < got; ++i) {
                auto* word = firstRow + std::size_t{(y + i) % bandRows} * width;
                for (JDIMENSION x = 0; x < info->output_width; ++x) {
                    const auto* ink = reinterpret_cast<const JSAMPLE*>(word + x);
                    const std::uint32_t k = ink[3];
                    word[x] = (k * ink[0] / 255) | ((k * ink[1] / 255) << 8) | ((k * ink[2] / 255) << 16) |
                              Picture::kOpaque;
                }
            }
        if (*hook && !(*hook)(static_cast<int>(info->output_scanline))) return RowsOutcome::Stopped;
    }
    jpeg_finish_decompress(info);
    return RowsOutcome::Decoded;
}

Error failed(const Decoder& d) {
    if (d.stop == Stop::Interrupted) return Error{ErrorCode::Cancelled, "interrupted"};
    if (d.errors.base.msg_code == JERR_OUT_OF_MEMORY)  // the loader names the picture's size
        return Error{ErrorCode::OutOfMemory, std::string("the JPEG decoder failed: ") + d.errors.message};
    return Error{ErrorCode::Unreadable, std::string("the JPEG decoder failed: ") + d.errors.message};
}

// What libjpeg keeps besides the picture: a file of several scans (progressive, or components in scans of
// their own) is taken in whole as coefficients first, two bytes for each of 64 per block.
std::uint64_t coefficientBytes(const jpeg_decompress_struct& info) {
    if (!jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&info))) return 0;
    std::uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& comp = info.comp_info[c];
        const auto roundUp = [](std::uint64_t v, std::uint64_t by) {
            return by ? (v + by - 1) / by * by : v;
        };
        bytes += roundUp(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor)) *
                 roundUp(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor)) * DCTSIZE2 *
                 sizeof(JCOEF);
    }
    return bytes;
}

Error readFailed(const Decoder& d) {
    return Error{ErrorCode::ReadFailed,
                 std::string("cannot read the file: ") + std::strerror(d.file.readError)};
}

}  // namespace

// Destroying a decoder whose creation failed, or that was never created (zeroed), does nothing.
struct JpegDecoderState {
    Decoder d;
    bool used = false;
    bool scaled = false;  // decoding at a fraction of the size: the output size is libjpeg's
    std::unique_ptr<JOCTET[]> fileBuffer;
    ~JpegDecoderState() {
        jpeg_destroy_decompress(&d.info);
        if (fileBuffer) ::close(d.file.fd);
    }
};

JpegDecoder::JpegDecoder(std::unique_ptr<JpegDecoderState> state) : state_(std::move(state)) {}
JpegDecoder::JpegDecoder(JpegDecoder&&) noexcept = default;
JpegDecoder& JpegDecoder::operator=(JpegDecoder&&) noexcept = default;
JpegDecoder::~JpegDecoder() = default;

int JpegDecoder::width() const {
    return static_cast<int>(state_->scaled ? state_->d.info.output_width : state_->d.info.image_width);
}
int JpegDecoder::height() const {
    return static_cast<int>(state_->scaled ? state_->d.info.output_height : state_->d.info.image_height);
}

Status JpegDecoder::scaleDown(int denominator) {
    if (state_->used) return Error{ErrorCode::InvalidArgument, "the JPEG is decoded already"};
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8)
        return Error{ErrorCode::InvalidArgument, "a JPEG is decoded at 1/1, 1/2, 1/4 or 1/8 of its size"};
    if (!scaleStep(&state_->d, static_cast<unsigned>(denominator))) return failed(state_->d);
    state_->scaled = denominator != 1;
    return Status::success();
}

int JpegDecoder::rowsWithData() const {
    const long end = state_->d.errors.dataEndRow;
    if (end < 0) return height();
    // Counted in the file's rows; a scaled decode has fewer.
    return static_cast<int>(end * height() / static_cast<long>(state_->d.info.image_height));
}

Result<JpegDecoder> JpegDecoder::open(std::string_view file) {
    return openState(std::make_unique<JpegDecoderState>(), file);  // zeroed
}

Result<JpegDecoder> JpegDecoder::open(std::string_view head, int fd, std::size_t readBytes) {
    auto state = std::make_unique<JpegDecoderState>();  // zeroed
    // Room for the head, and for the two bytes of an end marker at least.
    const std::size_t capacity = std::max({readBytes, head.size(), std::size_t{2}});
    state->fileBuffer.reset(new JOCTET[capacity]);  // uninitialised: read into at once
    FileSource& f = state->d.file;
    f.fd = fd;
    f.buffer = state->fileBuffer.get();
    f.capacity = capacity;
    if (!head.empty()) std::memcpy(f.buffer, head.data(), head.size());
    return openState(std::move(state), head);
}

Result<JpegDecoder> JpegDecoder::openState(std::unique_ptr<JpegDecoderState> state, std::string_view file) {
    Decoder& d = state->d;
    const bool read = readHeaderStep(&d, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    if (d.file.readError != 0) return readFailed(d);
    if (!read) return failed(d);

    // libjpeg's default output for each, in the picture's own word layout where it can.
    const int n = d.info.num_components;
    const J_COLOR_SPACE space = d.info.jpeg_color_space;
    if ((space == JCS_YCbCr || space == JCS_RGB) && n == 3)
        d.info.out_color_space = JCS_EXT_RGBA;  // RGBX would leave the fourth byte undefined
    else if (space == JCS_GRAYSCALE && n == 1)
        d.info.out_color_space = JCS_GRAYSCALE;
    else if ((space == JCS_CMYK || space == JCS_YCCK) && n == 4)
        d.info.out_color_space = JCS_CMYK;  // Adobe's inverted inks, made colours row by row
    else
        return Error{ErrorCode::Unreadable,
                     "JPEG of " + std::to_string(n) + " components in a colour space that is not supported"};

    const std::int64_t width = d.info.image_width;
    const std::int64_t height = d.info.image_height;
    const std::uint64_t pixelBytes =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * kBytesPerDecodedPixel;
    const std::uint64_t decoderBytes = coefficientBytes(d.info);
    if (!fitsDecodedLimit(width, height) || pixelBytes + decoderBytes > kMaxDecodedBytes)
        return Error{
            ErrorCode::TooLarge,
            "JPEG of " + std::to_string(width) + " x " + std::to_string(height) + " pixels would take " +
                std::to_string(pixelBytes + decoderBytes) + " bytes" +
                (decoderBytes ? " (" + std::to_string(decoderBytes) + " of them the decoder's own)" : "") +
                ", more than the limit of " + std::to_string(kMaxDecodedBytes)};
    return JpegDecoder(std::move(state));
}

Status JpegDecoder::decodeInto(Picture& picture, const RowHook& hook) {
    if (picture.width() != width() || picture.height() != height())
        return Error{ErrorCode::InvalidArgument, "the picture is not of the JPEG's size"};
    return decodeBand(picture.row(0), static_cast<int>(state_->d.info.image_height), hook);
}

Status JpegDecoder::decodeRows(const EachRow& each) {
    // One read's rows at a time: the band is written again only after they have been handed on.
    constexpr int kBandRows = static_cast<int>(kRowsPerRead);
    std::vector<std::uint32_t> band(static_cast<std::size_t>(width()) * kBandRows);
    int handed = 0;
    return decodeBand(band.data(), kBandRows, [&](int rowsDone) {
        for (; handed < rowsDone; ++handed)
            if (!each(band.data() + static_cast<std::size_t>(handed % kBandRows) * width())) return false;
        return true;
    });
}

Status JpegDecoder::decodeRing(std::uint32_t* ring, int ringRows, const RowHook& hook) {
    if (ringRows < kRowsPerRead) return Error{ErrorCode::InvalidArgument, "the ring is shorter than a read"};
    return decodeBand(ring, ringRows, hook);
}

Status JpegDecoder::decodeBand(std::uint32_t* firstRow, int bandRows, const RowHook& hook) {
    if (state_->used) return Error{ErrorCode::InvalidArgument, "the JPEG is decoded already"};
    state_->used = true;
    Decoder& d = state_->d;
    const RowsOutcome outcome =
        decodeRowsStep(&d, firstRow, static_cast<JDIMENSION>(width()), static_cast<JDIMENSION>(height()),
                       static_cast<JDIMENSION>(bandRows), &hook);
    if (d.file.readError != 0) return readFailed(d);
    switch (outcome) {
        case RowsOutcome::Decoded:
            return Status::success();
        case RowsOutcome::Stopped:
            return Error{ErrorCode::Cancelled, "decoding was stopped"};
        case RowsOutcome::Failed:
            break;
    }
    return failed(d);
}

Result<Picture> decodeJpeg(std::string_view file, int* rowsWithData) {
    Result<JpegDecoder> opened = JpegDecoder::open(file);
    if (!opened) return opened.error();
    JpegDecoder& decoder = *opened;
    Picture picture(decoder.width(), decoder.height(), Picture::Uninitialized{});
    if (Status s = decoder.decodeInto(picture); !s) return s.error();
    if (rowsWithData) *rowsWithData = decoder.rowsWithData();
    return picture;
}

}  // namespace pixolune
