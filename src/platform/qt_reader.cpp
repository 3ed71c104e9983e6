/*
 * Decodes a picture's bytes with QImageReader and converts the result to the program's own pixel
 * words. readWithQt passes the bytes and the header parsed earlier to decodeImage, which refuses
 * an image whose format or size disagrees with that header; toPicture then rewrites the accepted
 * image row by row. Header and decoder must agree because the limits were checked against the
 * header's size. The one state shared between calls is Qt's process-wide allocation limit, set
 * before a reader is made.
 */
#include "platform/qt_reader.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <array>
#include <mutex>
#include <string>

#include "platform/limits.h"

namespace pixolune {
namespace {

// Qt's reader refuses anything above its allocation limit (128 MB by default, less than one 8000 × 6000
// photo). The limit is process-wide, so it is set once, before the first decode, to the program's own.
void setDecoderLimit() {
    // A thread that arrives while another is setting the limit waits here, so no decode starts
    // under Qt's default.
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(kMaxDecodedMebibytes); });
}

// The spelling must be the one QImageReader::format() reports, since decodeImage compares the two.
QByteArray qtFormatName(PictureKind kind) {
    switch (kind) {
        case PictureKind::Bmp:
            return QByteArrayLiteral("bmp");
        case PictureKind::Jpeg:
            return QByteArrayLiteral("jpeg");
        case PictureKind::Gif:
            return QByteArrayLiteral("gif");
        case PictureKind::None:
            break;
    }
    return {};
}

Result<QImage> decodeImage(QByteArray bytes, const PictureHeader& h) {
    setDecoderLimit();
    // The buffer works on this array without copying it, and the reader holds a pointer to the
    // buffer, so both must outlive the read.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // With the orientation applied, a 40 x 30 JPEG tagged as lying on its side would come out 30 x
    // 40 and fail the size check below.
    reader.setAutoTransform(false);
    const QByteArray format = reader.format();
    const std::string kind = pictureKindName(h.kind);
    // Compared before read(), so a file that Qt takes for another kind is refused without decoding
    // its pixels.
    if (format != qtFormatName(h.kind))
        return Error{ErrorCode::Unreadable, "the " + kind + " decoder does not take it (" +
                                                (format.isEmpty() ? std::string("no decoder does")
                                                                  : "read as " + format.toStdString()) +
                                                ")"};
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return Error{ErrorCode::Unreadable,
                     "the " + kind + " decoder failed: " + reader.errorString().toStdString()};
    if (image.width() != h.width || image.height() != h.height)
        return Error{ErrorCode::Unreadable, "the header announces " + std::to_string(h.width) + " x " +
                                                std::to_string(h.height) + " pixels, the decoder gave " +
                                                std::to_string(image.width()) + " x " +
                                                std::to_string(image.height())};
    return image;
}

}  // namespace

Result<Picture> readWithQt(QByteArray bytes, const PictureHeader& header) {
    Result<QImage> image = decodeImage(std::move(bytes), header);
    if (!image) return image.error();
    return toPicture(*image);
}

Picture toPicture(const QImage& image) {
    // This also ends the recursion of the default case: a conversion that runs out of memory gives
    // a null image, which stops here.
    if (image.isNull()) return {};
    const int w = image.width();
    const int h = image.height();
    constexpr std::uint32_t kOpaque = Picture::kOpaque;
    // Each case writes every pixel, so the picture is not filled first.
    switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32: {
            Picture out(w, h, Picture::Uninitialized{});
            for (int y = 0; y < h; ++y) {
                const auto* from = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
                std::uint32_t* to = out.row(y);
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t v = from[x];  // 0xAARRGGBB
                    // Red and blue change places, green stays, and the source's top byte is
                    // dropped: 0x80102030 becomes 0xFF302010.
                    to[x] = ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | kOpaque;
                }
            }
            return out;
        }
        case QImage::Format_Grayscale8: {
            Picture out(w, h, Picture::Uninitialized{});
            for (int y = 0; y < h; ++y) {
                const uchar* from = image.constScanLine(y);
                std::uint32_t* to = out.row(y);
                // The multiplication repeats the grey level in all three colour bytes: 0x80 gives
                // 0x808080.
                for (int x = 0; x < w; ++x) to[x] = from[x] * 0x010101u | kOpaque;
            }
            return out;
        }
        case QImage::Format_Indexed8:
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB: {
            // One entry for each value a byte can have, so the loops below need no range check on
            // the index.
            std::array<std::uint32_t, 256> table{};
            table.fill(kOpaque);  // an index beyond the colour table shows black
            const QList<QRgb> colours = image.colorTable();
            for (qsizetype i = 0; i < colours.size() && i < 256; ++i)
                table[static_cast<std::size_t>(i)] =
                    composeColour(qRed(colours[i]), qGreen(colours[i]), qBlue(colours[i])) | kOpaque;
            const QImage::Format format = image.format();
            Picture out(w, h, Picture::Uninitialized{});
            for (int y = 0; y < h; ++y) {
                const uchar* from = image.constScanLine(y);
                std::uint32_t* to = out.row(y);
                if (format == QImage::Format_Indexed8) {
                    for (int x = 0; x < w; ++x) to[x] = table[from[x]];
                } else if (format == QImage::Format_Mono) {
                    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by
                    // 5.
                    for (int x = 0; x < w; ++x) to[x] = table[(from[x >> 3] >> (7 - (x & 7))) & 1u];
                } else {
                    // The leftmost pixel is the lowest bit: x = 10 reads byte 1, shifted right by
                    // 2.
                    for (int x = 0; x < w; ++x) to[x] = table[(from[x >> 3] >> (x & 7)) & 1u];
                }
            }
            return out;
        }
        default:
            // ARGB32 has its own case above, so this calls itself once at most.
            return toPicture(image.convertToFormat(QImage::Format_ARGB32));
    }
}

}  // namespace pixolune
