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
    Counter& c = counters_[static_cast<std::size_t>(stage)];
    // Sequentially consistent with the follower's store of wakeAt and its load of rows below: either the
    // follower sees these rows before it sleeps, or this sees its wakeAt and wakes it.
    c.rows.store(rows, std::memory_order_seq_cst);
    if (rows >= c.wakeAt.load(std::memory_order_seq_cst)) {
        // The follower stored wakeAt under the lock and holds it until it sleeps, so once this has taken
        // the lock the follower is asleep. Notified after unlocking, so that it does not wake into a lock
        // still held.
        { std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }
}

bool RowPipeline::waitFor(int stage, int rows, int wakeAt, const Tick& tick) {
    for (int spin = 0; spin < kSpins; ++spin) {
        if (stopped()) return false;
        if (ready(stage, rows)) return true;
        cpuRelax();
    }
    Counter& c = counters_[static_cast<std::size_t>(stage)];
    wakeAt = std::max(wakeAt, rows);
    const auto woken = [&] {
        return stopped_.load(std::memory_order_seq_cst) || c.rows.load(std::memory_order_seq_cst) >= wakeAt;
    };
    std::unique_lock lock(mutex_);
    c.wakeAt.store(wakeAt, std::memory_order_seq_cst);
    bool cancelled = false;
    if (!tick) {
        changed_.wait(lock, woken);
    } else {
        while (!changed_.wait_for(lock, kTickInterval, woken)) {
            lock.unlock();
            cancelled = !tick();
            lock.lock();
            if (cancelled) break;
        }
    }
    c.wakeAt.store(kFinished, std::memory_order_seq_cst);
    lock.unlock();
    if (cancelled) stop(Error{ErrorCode::Cancelled, "interrupted"});
    return !stopped() && ready(stage, rows);
}

void RowPipeline::stop(Error reason) {
    {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::move(reason);
        stopped_.store(true, std::memory_order_seq_cst);
    }
    changed_.notify_all();
}

Status RowPipeline::status() const {
    std::lock_guard lock(mutex_);
    if (error_) return *error_;
    return Status::success();
}

}  // namespace pixolune::cli
