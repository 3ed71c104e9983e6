#include "cli/deferred_release.h"

#include <system_error>
#include <utility>

namespace pixolune::cli {

void DeferredRelease::hand(Picture picture) {
    // Smaller pictures go back to the heap, which keeps their pages for the next one (see runProgram's
    // mallopt): freeing them costs nothing worth a thread.
    if (picture.bytesPerLine() * static_cast<std::size_t>(picture.height()) < kDeferredBytes) return;
    if (thread_.joinable()) thread_.join();
    try {
        thread_ = std::jthread([p = std::move(picture)]() mutable { p = Picture(); });
    } catch (const std::system_error&) {
        // No thread to be had: the picture, moved into the thread's function, is freed here instead.
    }
}

}  // namespace pixolune::cli
