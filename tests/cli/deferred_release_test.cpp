// The batch's release of finished pictures: large ones freed on a thread of their own, one after another.
// What it guards is seen by the sanitizers (the tsan and asan builds): the picture moves into the thread
// whole, each thread is joined before the next starts and when the release goes, and nothing leaks.
#include "cli/deferred_release.h"

#include <gtest/gtest.h>

#include <utility>

namespace pixolune::cli {
namespace {

TEST(DeferredRelease, FreesLargePicturesOneAfterAnotherAndSmallOnesAtOnce) {
    // 3000 × 3000 is above kDeferredBytes, 100 × 100 far below it.
    static_assert(std::size_t{3000} * 3000 * 4 > DeferredRelease::kDeferredBytes);
    DeferredRelease release;
    for (int i = 0; i < 3; ++i) {
        Picture large(3000, 3000, 0x102030u + static_cast<Colour>(i));
        Picture small(100, 100, 0x405060u);
        release.hand(std::move(large));
        release.hand(std::move(small));
    }
}

}  // namespace
}  // namespace pixolune::cli
