// The hand-over of rows between the stages of one conversion on several threads (decoding, the
// operations, the export): each stage publishes how many rows of the picture it has finished, and the
// stage after it waits for the rows it is about to read. A waiting stage spins briefly and then naps, a
// millisecond at a time, until its rows are there: so it never burns a core its leader needs, and the
// leader never has to wake it (a wake-up costs the waker a system call and, on a virtual machine, an
// interrupt between cores; see docs/benchmarks.md), except when the leader is done or the pipeline stops.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "picture/result.h"

namespace pixolune::cli {

class RowPipeline {
  public:
    // Published by a stage that is done: more than any row count, so every wait on it is over.
    static constexpr int kFinished = INT_MAX;

    // How long a waiting stage naps before it looks again. A follower that has caught up with its leader
    // finds a few dozen new rows after each nap; when the leader is done, it is woken at once.
    static constexpr std::chrono::microseconds kNap{1000};
    // Naps grow up to this while the leader publishes nothing new.
    static constexpr std::chrono::microseconds kLongestNap{16000};

    // Called every kTickInterval while a stage with a tick waits; false stops the pipeline (Cancelled).
    using Tick = std::function<bool()>;
    static constexpr std::chrono::milliseconds kTickInterval{50};

    explicit RowPipeline(int stages);
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    // Stage `stage` has written its first `rows` rows and never touches them again (release: what it wrote
    // is seen by whoever waited for them). Counts only grow; kFinished when the stage is done.
    void publish(int stage, int rows);
    void finish(int stage) { publish(stage, kFinished); }

    // Waits until stage `stage` has published at least `rows` (acquire). False when the pipeline stopped.
    bool waitFor(int stage, int rows, const Tick& tick = {});
    bool waitForAll(int stage, const Tick& tick = {}) { return waitFor(stage, kFinished, tick); }

    int published(int stage) const;

    // Stops every stage: waits return false and the stages return at their next row. The first error
    // given is what the pipeline's status reports; later ones (usually the Cancelled of stages that were
    // stopped) are dropped.
    void stop(Error reason);
    bool stopped() const { return stopped_.load(std::memory_order_acquire); }
    Status status() const;

  private:
    struct alignas(64) Counter {  // a line of its own: each is written by one thread, read by another
        std::atomic<int> rows{0};
    };

    bool ready(int stage, int rows) const;

    int stages_;
    std::unique_ptr<Counter[]> counters_;
    std::atomic<bool> stopped_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Error> error_;  // guarded by mutex_
};

}  // namespace pixolune::cli
