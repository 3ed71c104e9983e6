#include "platform/picture_loader.h"

#include <QFile>
#include <string_view>

#include "platform/jpeg_decoder.h"
#include "platform/limits.h"
#include "platform/picture_probe.h"
#include "platform/qt_reader.h"

namespace pixolune {
namespace {

// Enough for every BMP header and palette and for the usual JPEG and GIF headers; a header that goes on
// beyond it is read from the whole file.
constexpr qint64 kHeadBytes = 64 * 1024;
// No picture within the limit needs a file this long (32-bit BMP pixels are as large as decoded ones).
constexpr std::uint64_t kMaxFileBytes = 2 * kMaxDecodedBytes;

Error named(const QString& name, Error e) {
    if (!name.isEmpty()) e.detail = name.toStdString() + ": " + e.detail;
    return e;
}

std::string_view viewOf(const QByteArray& b) { return {b.constData(), static_cast<std::size_t>(b.size())}; }

Status checkLimit(const PictureHeader& h) {
    if (fitsDecodedLimit(h.width, h.height)) return Status::success();
    const auto bytes =
        static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height) * kBytesPerDecodedPixel;
    return Error{ErrorCode::TooLarge,
                 std::string(pictureKindName(h.kind)) + " of " + std::to_string(h.width) + " x " +
                     std::to_string(h.height) + " pixels would take " + std::to_string(bytes) +
                     " bytes, more than the limit of " + std::to_string(kMaxDecodedBytes)};
}

// Everything that can be told from the header and the file length alone.
Status checkHeader(const PictureHeader& h, std::uint64_t fileSize) {
    if (Status s = checkLimit(h); !s) return s;
    if (h.kind == PictureKind::Bmp) return checkBmpPixelData(h.bmp, fileSize);
    return Status::success();
}

Result<Picture> decodeWholeFile(QByteArray bytes) {
    const auto fileSize = static_cast<std::uint64_t>(bytes.size());
    Result<PictureHeader> header = readPictureHeader(viewOf(bytes), fileSize);
    if (!header) return header.error();
    if (!header->complete) return Error{ErrorCode::Unreadable, "header cut short"};
    if (Status s = checkHeader(*header, fileSize); !s) return s.error();

    if (header->kind == PictureKind::Bmp) {
        // Qt's reader leaves the pixels an RLE stream skips as uninitialised memory: decoded here instead.
        if (header->bmp.runLength()) return decodeBmpRunLength(header->bmp, viewOf(bytes));
        if (std::string rewritten = bmpRewrittenForDecoder(header->bmp, viewOf(bytes)); !rewritten.empty())
            bytes = QByteArray(rewritten.data(), static_cast<qsizetype>(rewritten.size()));
    }
    if (header->kind == PictureKind::Jpeg)
        if (std::optional<Result<Picture>> decoded = decodeJpeg(viewOf(bytes))) {
            if (*decoded && ((*decoded)->width() != header->width || (*decoded)->height() != header->height))
                return Error{ErrorCode::Unreadable,
                             "the JPEG decoder gave another size than the header announces"};
            return std::move(*decoded);
        }
    const Result<QtPictureReader> reader = qtPictureReader();
    if (!reader) return reader.error();
    return (*reader)(std::move(bytes), *header);
}

Result<QByteArray> readAll(QFile& file) {
    QByteArray bytes;
    for (;;) {
        const QByteArray chunk = file.read(kHeadBytes);
        if (chunk.isEmpty()) break;
        if (static_cast<std::uint64_t>(bytes.size() + chunk.size()) > kMaxFileBytes)
            return Error{ErrorCode::TooLarge, "the file is longer than any picture within the limit"};
        bytes += chunk;
    }
    if (file.error() != QFileDevice::NoError)
        return Error{ErrorCode::ReadFailed, file.errorString().toStdString()};
    return bytes;
}

}  // namespace

Result<Picture> loadPictureFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return named(path, Error{ErrorCode::ReadFailed, file.errorString().toStdString()});
    if (file.isSequential()) {
        Result<QByteArray> all = readAll(file);
        if (!all) return named(path, all.error());
        Result<Picture> p = decodeWholeFile(std::move(*all));
        return p ? std::move(p) : named(path, p.error());
    }

    const qint64 size = file.size();
    if (static_cast<std::uint64_t>(size) > kMaxFileBytes)
        return named(path,
                     Error{ErrorCode::TooLarge, "the file is longer than any picture within the limit"});
    // The header first: a bomb or a short file is refused before the rest is read.
    QByteArray bytes = file.read(std::min(size, kHeadBytes));
    if (file.error() != QFileDevice::NoError)
        return named(path, Error{ErrorCode::ReadFailed, file.errorString().toStdString()});
    Result<PictureHeader> header = readPictureHeader(viewOf(bytes), static_cast<std::uint64_t>(size));
    if (!header) return named(path, header.error());
    if (header->complete)
        if (Status s = checkHeader(*header, static_cast<std::uint64_t>(size)); !s)
            return named(path, s.error());

    qint64 have = bytes.size();
    bytes.resize(size);
    while (have < size) {
        const qint64 n = file.read(bytes.data() + have, size - have);
        if (n < 0) return named(path, Error{ErrorCode::ReadFailed, file.errorString().toStdString()});
        if (n == 0) break;  // the file shrank meanwhile: what is there is judged again below
        have += n;
    }
    bytes.resize(have);
    file.close();
    Result<Picture> p = decodeWholeFile(std::move(bytes));
    return p ? std::move(p) : named(path, p.error());
}

Result<Picture> loadPictureBytes(QByteArray bytes, const QString& name) {
    Result<Picture> p = decodeWholeFile(std::move(bytes));
    return p ? std::move(p) : named(name, p.error());
}

}  // namespace pixolune
