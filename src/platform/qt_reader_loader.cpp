// The Qt reader loaded from its module, the first time a picture needs it. The module is found at a fixed
// place relative to the program's own folder (bin/ → lib/pixolune/, in the build as when installed), never
// through a search path or the environment.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <string>

#include "platform/qt_reader.h"

#ifndef PIXOLUNE_QT_READER_MODULE
#error "PIXOLUNE_QT_READER_MODULE: where the module lies, from the program's folder"
#endif

namespace pixolune {
namespace {

Result<QtPictureReader> load() {
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/" PIXOLUNE_QT_READER_MODULE));
    const auto failed = [](const std::string& why) -> Result<QtPictureReader> {
        return Error{ErrorCode::Unreadable, "BMP, GIF and CMYK JPEG pictures need Qt's reader, but " + why};
    };
    // Never closed: the decoder's code stays in use until the program ends.
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return failed(::dlerror());
    using Entry = const QtReaderModule* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, kQtReaderEntry));
    const QtReaderModule* reader = entry ? entry() : nullptr;
    if (!reader || reader->abi != kQtReaderAbi || !reader->read)
        return failed(path.toStdString() + " belongs to another build of the program");
    return reader->read;
}

}  // namespace

Result<QtPictureReader> qtPictureReader() {
    static const Result<QtPictureReader> reader = load();  // once, whichever thread asks first
    return reader;
}

}  // namespace pixolune
