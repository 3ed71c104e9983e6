// Decoding with Qt's image reader (Qt Gui), for what the loader does not decode itself: BMP, GIF and the
// JPEGs left to Qt (CMYK, YCCK). A program gets it in one of two ways, chosen when it is linked:
//   pixolune_qt_reader         linked in (the desktop program and the tests);
//   pixolune_qt_reader_loader  loaded from the module pixolune-qt-reader.so the first time a picture needs
//                              it (the converter: Qt Gui and the 30 libraries it brings would otherwise
//                              take as long to load at every start as a small picture takes to convert).
// Both run the same code, so a picture decodes to the same pixels either way.
#pragma once

#include <QByteArray>

#include "platform/picture.h"
#include "platform/picture_probe.h"
#include "platform/result.h"

class QImage;

namespace pixolune {

// The whole file's bytes decoded as header.kind (taken by value, so they are gone once decoded).
// Unreadable when Qt's reader takes them for another kind, fails, or gives another size than the header.
using QtPictureReader = Result<Picture> (*)(QByteArray bytes, const PictureHeader& header);

Result<Picture> readWithQt(QByteArray bytes, const PictureHeader& header);

// The reader of this program, or why it cannot be had (a module that is missing or of another build).
// Safe to call from several threads at once.
Result<QtPictureReader> qtPictureReader();

// A decoded image as a picture: the colour of each pixel without its alpha. Null for a null image.
Picture toPicture(const QImage& image);

// What the module hands over, through its one exported function kQtReaderEntry.
struct QtReaderModule {
    int abi;  // kQtReaderAbi of the build it comes from
    QtPictureReader read;
};
inline constexpr int kQtReaderAbi = 1;  // raised whenever the types passed across change
inline constexpr const char* kQtReaderEntry = "pixolune_qt_reader_module";

}  // namespace pixolune
