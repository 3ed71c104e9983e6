#include "codecs/picture_loader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>

#include "codecs/bmp_decoder.h"
#include "codecs/gif_decoder.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/picture_probe.h"
#include "codecs/png_decoder.h"
#include "picture/interrupt.h"
#include "picture/limits.h"

namespace pixolune {
namespace {

// Enough for every BMP header and palette and for the usual JPEG and GIF headers; a header that goes on
// beyond it is judged once more has been read.
constexpr std::size_t kHeadBytes = 64 * 1024;
// Read a chunk at a time, so that an interruption is heard between chunks.
constexpr std::size_t kChunkBytes = 1024 * 1024;
// No picture within the limit needs a file this long (32-bit BMP pixels are as large as decoded ones).
constexpr std::uint64_t kMaxFileBytes = 2 * kMaxDecodedBytes;
// A stream's length is not known while it is read: its header is judged as if it went on for ever.
constexpr std::uint64_t kLengthUnknown = ~std::uint64_t{0};
// How long one wait for a stream lasts before the interruption flag is looked at again.
constexpr int kPollMilliseconds = 50;

Error cancelled() { return Error{ErrorCode::Cancelled, "interrupted"}; }
Error systemError(ErrorCode code, const std::string& what, int err) {
    return Error{code, what + std::strerror(err)};
}
Error tooLong() { return Error{ErrorCode::TooLarge, "the file is longer than any picture within the limit"}; }

Error notEnoughMemory(const PictureHeader& h) {
    return Error{ErrorCode::OutOfMemory, "not enough memory for a " + std::to_string(h.width) + " × " +
                                             std::to_string(h.height) + " picture"};
}

Status checkLimit(const PictureHeader& h) {
    const std::uint64_t cost = pictureCostBytes(h);
    if (fitsDecodedLimit(h.width, h.height) && cost <= kMaxDecodedBytes) return Status::success();
    std::string detail = std::string(pictureKindName(h.kind)) + " of " + std::to_string(h.width) + " x " +
                         std::to_string(h.height) + " pixels would take " + std::to_string(cost) + " bytes";
    if (h.decoderBytes) detail += " (" + std::to_string(h.decoderBytes) + " of them the decoder's own)";
    return Error{ErrorCode::TooLarge,
                 detail + ", more than the limit of " + std::to_string(kMaxDecodedBytes)};
}

// Everything that can be told from the header and the file length alone.
Status checkHeader(const PictureHeader& h, std::uint64_t fileSize) {
    if (Status s = checkLimit(h); !s) return s;
    if (h.kind == PictureKind::Bmp && fileSize != kLengthUnknown) return checkBmpPixelData(h.bmp, fileSize);
    return Status::success();
}

Result<Picture> decodeBmpFile(const PictureHeader& h, std::string_view file, LoadReport*) {
    return decodeBmp(h.bmp, file);
}

Result<Picture> decodeGifFile(const PictureHeader& h, std::string_view file, LoadReport*) {
    return decodeGif(h, file);
}

Result<Picture> decodeJpegFile(const PictureHeader& h, std::string_view file, LoadReport* report) {
    Result<Picture> decoded = decodeJpeg(file, report ? &report->rowsWithData : nullptr);
    if (decoded && report) report->height = decoded->height();
    if (decoded && (decoded->width() != h.width || decoded->height() != h.height))
        return Error{ErrorCode::Unreadable, "the JPEG decoder gave another size than the header announces"};
    return decoded;
}

// Which decoder takes which kind of file (codecs/picture_probe.h tells the kind by its magic bytes).
using Decode = Result<Picture> (*)(const PictureHeader&, std::string_view file, LoadReport* report);
struct DecoderFor {
    PictureKind kind;
    Decode decode;
};
constexpr DecoderFor kDecoders[] = {
    {PictureKind::Bmp, decodeBmpFile},
    {PictureKind::Jpeg, decodeJpegFile},
    {PictureKind::Gif, decodeGifFile},
};

// A file of no kind the caller takes, named by the kinds it does take.
std::optional<Error> noKnownKind(std::string_view head, const LoadOptions& options) {
    if (!options.png || sniffPictureKind(head) != PictureKind::None || hasPngSignature(head))
        return std::nullopt;
    return Error{ErrorCode::Unreadable, "not a BMP, JPEG, GIF or PNG picture"};
}

Result<Picture> decodeWholeFile(std::string_view bytes, const LoadOptions& options) {
    if (std::optional<Error> e = noKnownKind(bytes, options)) return *e;
    if (options.png && hasPngSignature(bytes)) {
        // The decoder checks the announced size against the limit before it takes pixel memory.
        Result<DecodedPng> png = decodePng(bytes);
        if (!png) return png.error();
        if (options.report) *options.report = {png->rowsWithData, png->picture.height()};
        return std::move(png->picture);
    }
    Result<PictureHeader> header = readPictureHeader(bytes, bytes.size());
    if (!header) return header.error();
    if (!header->complete) return Error{ErrorCode::Unreadable, "header cut short"};
    if (Status s = checkHeader(*header, bytes.size()); !s) return s.error();
    const auto* entry = std::find_if(std::begin(kDecoders), std::end(kDecoders),
                                     [&](const DecoderFor& d) { return d.kind == header->kind; });
    if (entry == std::end(kDecoders)) return Error{ErrorCode::Unreadable, "not a BMP, JPEG or GIF picture"};
    // Allocation failure is this picture's error, never the program's end.
    try {
        Result<Picture> picture = entry->decode(*header, bytes, options.report);
        if (!picture && picture.error().code == ErrorCode::OutOfMemory) return notEnoughMemory(*header);
        return picture;
    } catch (const std::bad_alloc&) {
        return notEnoughMemory(*header);
    }
}

// Whether `head`, shorter than a signature, may still grow into one of a kind the caller takes: a stream
// that gives its first bytes in small pieces is judged once it has given enough.
bool mayStillBeSignature(std::string_view head, const LoadOptions& options) {
    static constexpr std::string_view kSignatures[] = {"BM", "\xFF\xD8\xFF", "GIF87a", "GIF89a",
                                                       "\x89PNG\r\n\x1A\n"};
    for (std::string_view s : kSignatures)
        if ((options.png || !s.starts_with('\x89')) && head.size() < s.size() && s.starts_with(head))
            return true;
    return false;
}

// Judges the header if the bytes read so far hold it; an error ends the reading at once. Sets `judged`
// once it has been judged, and `enough` when the header tells how long the file needs to be.
Status judgeHead(std::string_view head, std::uint64_t fileSize, const LoadOptions& options, bool* judged,
                 std::uint64_t* enough) {
    if (*judged || head.empty()) return Status::success();
    if (head.size() < fileSize && mayStillBeSignature(head, options)) return Status::success();
    if (std::optional<Error> e = noKnownKind(head, options)) return *e;
    if (options.png && hasPngSignature(head)) {  // judged by its decoder
        *judged = true;
        return Status::success();
    }
    Result<PictureHeader> header = readPictureHeader(head, fileSize);
    if (!header) return header.error();
    if (!header->complete) return Status::success();
    *judged = true;
    if (Status s = checkHeader(*header, fileSize); !s) return s;
    // An uncompressed BMP needs nothing past its pixels.
    if (header->kind == PictureKind::Bmp && !header->bmp.runLength())
        *enough = header->bmp.pixelStart + header->bmp.pixelBytes;
    return Status::success();
}

using Clock = std::chrono::steady_clock;

// How long a stream may still take: the caller's silence bound and total bound, either absent.
struct StreamClock {
    std::optional<Clock::time_point> deadline;  // the total bound's end
    int totalMilliseconds = -1;
};

Error tookTooLong(int milliseconds) {
    return Error{ErrorCode::ReadFailed,
                 "the stream did not end within " + std::to_string(milliseconds) + " ms"};
}

// Waits until `fd` has bytes or has ended; an error on interruption, silence or the end of the total
// time. Sets `ended` when the stream is over (its writers have gone).
Status waitForBytes(int fd, const LoadOptions& options, const StreamClock& clock, bool* ended) {
    int silent = 0;
    for (;;) {
        if (interruptRequested()) return cancelled();
        int wait = kPollMilliseconds;
        if (clock.deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*clock.deadline - Clock::now()).count();
            if (left <= 0) return tookTooLong(clock.totalMilliseconds);
            wait = static_cast<int>(std::min<long long>(wait, left));
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, wait);
        if (r > 0) {  // bytes, the end, or an error that the read reports
            *ended = !(p.revents & POLLIN) && (p.revents & POLLHUP);
            return Status::success();
        }
        if (r < 0 && errno != EINTR)
            return systemError(ErrorCode::ReadFailed, "cannot wait for the stream: ", errno);
        silent += r == 0 ? wait : 0;
        if (options.streamIdleMilliseconds >= 0 && silent >= options.streamIdleMilliseconds)
            return Error{ErrorCode::ReadFailed, "nothing came from the stream for " +
                                                    std::to_string(options.streamIdleMilliseconds) + " ms"};
    }
}

// Reads what `fd` holds from its position on. `size` is a regular file's remaining length, or
// kLengthUnknown for a stream, which is waited for without blocking.
//
// The header is judged from the first bytes, and a stream's again each time it has doubled while the
// header goes on: reading and judging take time in proportion to the bytes, however long a header
// that never ends. A regular file whose header lies beyond its first 64 KiB is read whole and judged
// by its decoder.
Result<std::string> readAll(int fd, std::uint64_t size, const LoadOptions& options) {
    const bool stream = size == kLengthUnknown;
    if (!stream && size > kMaxFileBytes) return tooLong();
    StreamClock clock;
    if (stream && options.streamMilliseconds >= 0) {
        clock.deadline = Clock::now() + std::chrono::milliseconds(options.streamMilliseconds);
        clock.totalMilliseconds = options.streamMilliseconds;
    }
    std::string bytes;
    bool grown = false;  // a regular file longer than it was when its length was taken
    bool judged = false;
    std::uint64_t judgeAt = stream ? 1 : std::min<std::uint64_t>(size, kHeadBytes);
    std::uint64_t enough = kLengthUnknown;  // what the header says the file needs, when it says
    // A compressed picture is smaller than its decoded pixels, so a stream stops at the decoded-size limit.
    const std::uint64_t most = stream ? kMaxDecodedBytes + kHeadBytes : kMaxFileBytes;
    const auto wait = [&](bool* ended) { return waitForBytes(fd, options, clock, ended); };
    try {
        if (!stream) bytes.reserve(static_cast<std::size_t>(size));
        for (;;) {
            if (interruptRequested()) return cancelled();
            if (clock.deadline && Clock::now() >= *clock.deadline)
                return tookTooLong(clock.totalMilliseconds);
            if (bytes.size() >= enough) break;
            if (enough == kLengthUnknown && bytes.size() >= most) return tooLong();
            // The header first, then larger chunks; a regular file no further than its length, so the
            // bytes stay in the one buffer reserved for them instead of growing it to twice the file.
            std::size_t want = bytes.size() < kHeadBytes ? kHeadBytes - bytes.size() : kChunkBytes;
            const std::size_t have = bytes.size();
            const bool withinLength = !stream && !grown;
            if (withinLength && have < size)
                want = static_cast<std::size_t>(std::min<std::uint64_t>(want, size - have));
            if (withinLength && have >= size) {
                // At its length: a read that says the end has come, or the bytes of a file that grew.
                char more[4096];
                const ssize_t n = ::read(fd, more, sizeof more);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return systemError(ErrorCode::ReadFailed, "cannot read the file: ", errno);
                if (n == 0) break;
                bytes.append(more, static_cast<std::size_t>(n));
                grown = true;  // read on in chunks until the end, as before
                continue;
            }
            bytes.resize(have + want);
            const ssize_t n = ::read(fd, bytes.data() + have, want);
            bytes.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    bool ended = false;
                    if (Status s = wait(&ended); !s) return s.error();
                    if (ended) break;
                    continue;
                }
                return systemError(ErrorCode::ReadFailed, "cannot read the file: ", errno);
            }
            if (n == 0 && stream && bytes.empty()) {
                // A FIFO reads as ended while no writer has opened it yet: wait for one (Linux reports
                // the hang-up of a FIFO only once a writer has come and gone).
                bool ended = false;
                if (Status s = wait(&ended); !s) return s.error();
                if (ended) break;
                continue;
            }
            if (n == 0) break;
            if (!judged && bytes.size() >= judgeAt) {
                if (Status s = judgeHead(bytes, stream ? kLengthUnknown : size, options, &judged, &enough);
                    !s)
                    return s.error();
                judgeAt = stream ? 2 * bytes.size() : kLengthUnknown;
            }
        }
    } catch (const std::bad_alloc&) {
        return Error{ErrorCode::OutOfMemory, "not enough memory to read the file"};
    }
    if (bytes.size() > enough) bytes.resize(static_cast<std::size_t>(enough));
    return bytes;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<Picture> loadPictureDescriptor(int fd, const std::string& name, const LoadOptions& options) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return named(name, systemError(ErrorCode::ReadFailed, "", errno));
    std::uint64_t size = kLengthUnknown;
    if (S_ISREG(st.st_mode)) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        size = static_cast<std::uint64_t>(st.st_size) -
               static_cast<std::uint64_t>(std::clamp<off_t>(at, 0, st.st_size));
    } else if (S_ISDIR(st.st_mode)) {
        return named(name, Error{ErrorCode::ReadFailed, "is a folder, not a regular file"});
    } else if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) {
        return named(name, Error{ErrorCode::ReadFailed, "not a regular file"});
    }
    // Never wait inside a read: a stream is waited for by poll, which hears an interruption. The
    // descriptor's flags are the caller's (standard input may be shared), so they are put back.
    const int flags = size == kLengthUnknown ? ::fcntl(fd, F_GETFL) : -1;
    const bool madeNonBlocking =
        flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    Result<std::string> bytes = readAll(fd, size, options);
    if (madeNonBlocking) ::fcntl(fd, F_SETFL, flags);
    if (!bytes) return named(name, bytes.error());
    if (bytes->empty()) return named(name, Error{ErrorCode::Unreadable, "the file is empty"});
    Result<Picture> p = decodeWholeFile(*bytes, options);
    return p ? std::move(p) : named(name, p.error());
}

Result<Picture> loadPictureFile(const std::string& path, const LoadOptions& options) {
    // Without O_NONBLOCK, opening a FIFO that no one writes would wait for ever.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return named(path, systemError(ErrorCode::ReadFailed, "", errno));
    return loadPictureDescriptor(file.fd, path, options);
}

Result<Picture> loadPictureBytes(std::string_view bytes, const std::string& name,
                                 const LoadOptions& options) {
    Result<Picture> p = decodeWholeFile(bytes, options);
    return p ? std::move(p) : named(name, p.error());
}

}  // namespace pixolune
