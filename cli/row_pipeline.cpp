#include "cli/row_pipeline.h"

#include <algorithm>

namespace pixolune::cli {
namespace {

// A few microseconds: long enough to catch the next group of rows of a leader that is just finishing it,
// short enough to cost nothing when it is not.
constexpr int kSpins = 256;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

RowPipeline::RowPipeline(int stages)
    : stages_(std::max(stages, 1)),
      counters_(std::make_unique<Counter[]>(static_cast<std::size_t>(stages_))) {}

bool RowPipeline::ready(int stage, int rows) const {
    return counters_[static_cast<std::size_t>(stage)].rows.load(std::memory_order_acquire) >= rows;
}

int RowPipeline::published(int stage) const {
    return counters_[static_cast<std::size_t>(stage)].rows.load(std::memory_order_acquire);
}

void RowPipeline::publish(int stage, int rows) {
    counters_[static_cast<std::size_t>(stage)].rows.store(rows, std::memory_order_release);
    if (rows == kFinished) {
        // A follower checks under the lock before it naps, so once this has taken the lock the follower
        // either has seen the count or is napping and hears the notification. Notified after unlocking,
        // so that it does not wake into a lock still held.
        { std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }
}

bool RowPipeline::waitFor(int stage, int rows, const Tick& tick) {
    for (int spin = 0; spin < kSpins; ++spin) {
        if (stopped()) return false;
        if (ready(stage, rows)) return true;
        cpuRelax();
    }
    auto lastTick = std::chrono::steady_clock::now();
    bool cancelled = false;
    auto nap = kNap;
    int seen = published(stage);
    std::unique_lock lock(mutex_);
    while (!stopped() && !ready(stage, rows)) {
        changed_.wait_for(lock, nap);
        // A leader that publishes nothing meanwhile (a turn of the whole picture, or one that only
        // publishes when it is done, which wakes this) is looked at less and less often.
        const int now = published(stage);
        nap = now != seen ? kNap : std::min(2 * nap, kLongestNap);
        seen = now;
        if (tick && std::chrono::steady_clock::now() - lastTick >= kTickInterval) {
            lock.unlock();
            cancelled = !tick();
            lock.lock();
            if (cancelled) break;
            lastTick = std::chrono::steady_clock::now();
        }
    }
    lock.unlock();
    if (cancelled) stop(Error{ErrorCode::Cancelled, "interrupted"});
    return !stopped() && ready(stage, rows);
}

void RowPipeline::stop(Error reason) {
    {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::move(reason);
        stopped_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
}

Status RowPipeline::status() const {
    std::lock_guard lock(mutex_);
    if (error_) return *error_;
    return Status::success();
}

}  // namespace pixolune::cli
