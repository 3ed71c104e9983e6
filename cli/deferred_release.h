// The batch's way of freeing a large working picture on a thread of its own, and waiting for that when it
// goes: giving a large picture's pages back to the system takes milliseconds (docs/benchmarks.md), and
// handed over at the end of a conversion they overlap the output's flush and fsync instead of coming
// before them. Only the batch makes one; a conversion is merely handed it (convertFile's `release`).
#pragma once

#include <cstddef>
#include <thread>

#include "picture/picture.h"

namespace pixolune::cli {

class DeferredRelease {
  public:
    DeferredRelease() = default;
    DeferredRelease(const DeferredRelease&) = delete;
    DeferredRelease& operator=(const DeferredRelease&) = delete;
    ~DeferredRelease() = default;  // the thread is joined

    // Pictures of fewer bytes are freed at once.
    static constexpr std::size_t kDeferredBytes = std::size_t{32} << 20;

    void hand(Picture picture);

  private:
    std::jthread thread_;
};

}  // namespace pixolune::cli
