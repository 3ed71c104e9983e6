// The window's file names are QStrings; the engine takes the file system's bytes. These encode a name as
// the system does (QFile::encodeName) and hand it on, so the window never builds a path's bytes itself.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

#include "codecs/picture_loader.h"
#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune {

std::string localPath(const QString& path);

Result<Picture> loadPictureFile(const QString& path, const LoadOptions& options = {});
Result<Picture> loadPictureBytes(const QByteArray& bytes, const QString& name = {},
                                 const LoadOptions& options = {});
Status saveBitmapFile(const Picture& picture, const QString& path);

}  // namespace pixolune
