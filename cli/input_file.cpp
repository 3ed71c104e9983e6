#include "cli/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "platform/message_text.h"
#include "platform/picture_loader.h"

namespace pixolune::cli {

Result<Picture> loadInputFile(const std::string& path) {
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
    if (QFile::encodeName(name).toStdString() == path) return loadPictureFile(name);
    // O_PATH opens nothing for reading: no FIFO is woken and nothing blocks. The loader opens the file
    // anew through the descriptor's entry, with its own flags.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return Error{ErrorCode::ReadFailed, shownName(path) + ": " + systemErrorText(errno)};
    const std::string alias = "/proc/self/fd/" + std::to_string(fd);
    Result<Picture> loaded = loadPictureFile(QString::fromStdString(alias));
    ::close(fd);
    if (loaded) return loaded;
    Error e = loaded.error();
    const std::string shown = shownName(path);
    for (std::size_t at = e.detail.find(alias); at != std::string::npos;
         at = e.detail.find(alias, at + shown.size()))
        e.detail.replace(at, alias.size(), shown);
    return e;
}

}  // namespace pixolune::cli
