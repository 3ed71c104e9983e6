#include "cli/pipelined_sink.h"

#include <cstring>
#include <new>
#include <system_error>

namespace pixolune::cli {

PipelinedSink::PipelinedSink(ByteSink& out) : out_(out) {
    filling_.reserve(kChunkBytes);
    try {
        writer_ = std::thread([this] { drain(); });
    } catch (const std::system_error&) {
        // No thread to be had: the bytes go straight to the real sink on the caller's thread.
        direct_ = true;
    }
}

PipelinedSink::~PipelinedSink() { finish(); }

bool PipelinedSink::write(const char* data, std::size_t size) {
    if (direct_) {
        if (!failed_ && !out_.write(data, size)) failed_ = true;
        return !failed_;
    }
    while (size > 0) {
        const std::size_t n = std::min(size, kChunkBytes - filling_.size());
        filling_.insert(filling_.end(), data, data + n);
        data += n;
        size -= n;
        if (filling_.size() == kChunkBytes) handOver();
    }
    std::lock_guard lock(mutex_);
    return !failed_;
}

void PipelinedSink::handOver() {
    std::unique_lock lock(mutex_);
    // Bounded: wait while the writer is kChunks chunks behind (it wakes this when it sees it waiting).
    producerWaiting_ = true;
    changed_.wait(lock, [this] { return queued_.size() < kChunks || failed_; });
    producerWaiting_ = false;
    if (failed_) {
        filling_.clear();  // nothing more will be written
        return;
    }
    queued_.push_back(std::move(filling_));
    if (!spare_.empty()) {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        filling_ = {};
        filling_.reserve(kChunkBytes);
    }
    filling_.clear();
    // The writer is woken only when it rests: while chunks come, it looks every kNap. Waking it for every
    // chunk would cost this thread, the export's, a system call and an interrupt between cores each time.
    const bool wake = resting_;
    lock.unlock();
    if (wake) changed_.notify_all();
}

void PipelinedSink::drain() {
    std::unique_lock lock(mutex_);
    for (;;) {
        for (int naps = 0; queued_.empty() && !closing_; ++naps) {
            if (naps < kNapsBeforeRest) {
                changed_.wait_for(lock, kNap);
            } else {
                resting_ = true;
                changed_.wait(lock);
                resting_ = false;
            }
        }
        if (queued_.empty()) return;
        std::vector<char> chunk = std::move(queued_.front());
        queued_.pop_front();
        const bool skip = failed_;
        lock.unlock();
        bool ok = false;
        try {
            ok = skip || out_.write(chunk.data(), chunk.size());
        } catch (const std::bad_alloc&) {
            // The sink's own buffer could not grow: the output fails, the program goes on.
        }
        lock.lock();
        if (!ok) failed_ = true;
        chunk.clear();
        // Kept for reuse when there is room; a chunk that cannot be kept is simply freed.
        try {
            spare_.push_back(std::move(chunk));
        } catch (const std::bad_alloc&) {
        }
        if (producerWaiting_) {
            lock.unlock();
            changed_.notify_all();
            lock.lock();
        }
    }
}

bool PipelinedSink::finish() {
    if (finished_) {
        std::lock_guard lock(mutex_);
        return !failed_;
    }
    finished_ = true;
    if (direct_) return !failed_;
    if (!filling_.empty()) handOver();
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
    return !failed_;
}

}  // namespace pixolune::cli
