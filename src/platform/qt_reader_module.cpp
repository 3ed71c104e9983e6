// The module pixolune-qt-reader.so: the Qt reader for programs that load it only when a picture needs it.
// Its one exported symbol; everything else in it is hidden.
#include "platform/qt_reader.h"

extern "C" __attribute__((visibility("default"))) const pixolune::QtReaderModule*
pixolune_qt_reader_module() {
    static constexpr pixolune::QtReaderModule kModule{pixolune::kQtReaderAbi, &pixolune::readWithQt};
    return &kModule;
}
