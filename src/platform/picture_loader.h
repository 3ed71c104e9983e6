// Loading a BMP, JPEG or GIF picture, recognised by its content and never by its name, within the
// decoded-size limit of platform/limits.h. Safe to call from several threads at once.
//
// Errors (the detail names the file and the reason):
//   Unreadable  not a BMP, JPEG or GIF picture, or a damaged one: a header that contradicts itself, pixel
//   data
//               cut short or placed past the end, a decoder failure, a decoded size other than the announced
//               one;
//   TooLarge    the header announces more than the limit; refused before any pixel memory is taken;
//   ReadFailed  the file cannot be opened or read (missing, a folder, no permission, an I/O error).
//
// Colours: a pixel is the colour stored in the file; alpha is ignored (a transparent GIF pixel shows its
// palette colour, a 32-bit BMP pixel its red, green and blue whatever its alpha). A GIF gives its first
// frame, on its logical screen; what that frame does not cover shows the background colour, or black. A
// JPEG's orientation tag is not applied. BMP RLE pixels that the stream skips show palette entry 0.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/picture.h"
#include "platform/result.h"

namespace pixolune {

Result<Picture> loadPictureFile(const QString& path);

// The same from the bytes of a whole file; `name` only goes into error details.
Result<Picture> loadPictureBytes(QByteArray bytes, const QString& name = {});

}  // namespace pixolune
