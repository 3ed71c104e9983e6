/*
 * Converts Qt strings and byte arrays to standard types and hands them to the engine's overloads
 * of the same names.
 */
#include "desktop/local_files.h"

#include <QFile>
#include <string_view>

#include "codecs/bmp_writer.h"

namespace pixolune {

std::string localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

Result<Picture> loadPictureFile(const QString& path, const LoadOptions& options) {
    return loadPictureFile(localPath(path), options);
}

Result<Picture> loadPictureBytes(const QByteArray& bytes, const QString& name, const LoadOptions& options) {
    // The view borrows the buffer of `bytes` without a copy; the name goes over as UTF-8, unlike a
    // localPath() result.
    return loadPictureBytes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                            name.toStdString(), options);
}

Status saveBitmapFile(const Picture& picture, const QString& path) {
    return saveBitmapFile(picture, localPath(path));
}

}  // namespace pixolune
