// Small pictures and files for tests: exact pixels, written with the program's own BMP writer so no
// decoder difference reaches an exact comparison.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "codecs/bmp_writer.h"
#include "picture/image_kind.h"
#include "picture/picture.h"

namespace pixolune::testing {

// A kind as the dialog shows it, to compare with the labels the windows are known by.
inline QString label(ImageKind k) {
    const std::string_view s = kindLabel(k);
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Every pixel distinct enough to catch a shift by one: red follows x, green y, blue both.
inline Picture pattern(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.set(x, y, composeColour(x % 256, y % 256, (x * 3 + y * 5) % 256));
    return p;
}

inline QString writeBmpFile(const QString& path, const Picture& picture) {
    StringSink sink;
    writeBmp24(picture, sink);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(sink.bytes.data(), static_cast<qint64>(sink.bytes.size()));
    return path;
}

// Puts the process's current folder back when it goes: choosing a file in a dialog moves the process into
// that file's folder, which is often a temporary folder about to be removed.
class KeepCurrentFolder {
  public:
    KeepCurrentFolder() = default;
    KeepCurrentFolder(const KeepCurrentFolder&) = delete;
    KeepCurrentFolder& operator=(const KeepCurrentFolder&) = delete;
    ~KeepCurrentFolder() { (void)QDir::setCurrent(saved_); }  // nothing better to do in a destructor

  private:
    QString saved_ = QDir::currentPath();
};

inline QString writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes);
    return path;
}

}  // namespace pixolune::testing
