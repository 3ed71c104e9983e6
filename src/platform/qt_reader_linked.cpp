// The Qt reader linked into the program.
#include "platform/qt_reader.h"

namespace pixolune {

Result<QtPictureReader> qtPictureReader() { return &readWithQt; }

}  // namespace pixolune
