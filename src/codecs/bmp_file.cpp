/*
 * Saves a picture as a bitmap through an atomic sink: both argument checks come before the sink is
 * opened, and only a complete encoding reaches commit.
 */
#include <cstdint>
#include <limits>

#include "codecs/bmp_writer.h"
#include "io/atomic_file.h"
#include "picture/message_text.h"

namespace pixolune {

Status saveBitmapFile(const Picture& picture, const std::string& path) {
    if (picture.isNull()) return Error{ErrorCode::InvalidArgument, shownName(path) + ": no picture to save"};
    if (bmpFileSize(picture.width(), picture.height()) > std::numeric_limits<std::uint32_t>::max())
        return Error{ErrorCode::InvalidArgument, shownName(path) + ": too large for a bitmap file"};
    AtomicFileSink sink;
    if (Status s = sink.open(path); !s) return s;
    if (!writeBmp24(picture, sink)) {
        // Taken before cancel() so that the sink's own error is kept; if it holds none,
        // WriteFailed is returned instead.
        const Status failed = sink.status();
        sink.cancel();
        return failed ? Status(Error{ErrorCode::WriteFailed, shownName(path) + ": cannot write"}) : failed;
    }
    return sink.commit();
}

}  // namespace pixolune
