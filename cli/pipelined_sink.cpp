#include "cli/pipelined_sink.h"

#include <cstring>
#include <new>
#include <system_error>

namespace pixolune::cli {

PipelinedSink::Chunk PipelinedSink::newChunk() {
    return Chunk{std::make_unique_for_overwrite<char[]>(kChunkBytes), 0};
}

PipelinedSink::PipelinedSink(ByteSink& out) : out_(out), filling_(newChunk()) {
    try {
        writer_ = std::thread([this] { drain(); });
    } catch (const std::system_error&) {
        // No thread to be had: the bytes go straight to the real sink on the caller's thread.
        direct_ = true;
    }
}

PipelinedSink::~PipelinedSink() { finish(); }

bool PipelinedSink::good() {
    std::lock_guard lock(mutex_);
    return !failed_;
}

bool PipelinedSink::write(const char* data, std::size_t size) {
    if (direct_) {
        if (!failed_ && !out_.write(data, size)) failed_ = true;
        return !failed_;
    }
    while (size > 0) {
        const std::size_t n = std::min(size, kChunkBytes - filling_.size);
        std::memcpy(filling_.bytes.get() + filling_.size, data, n);
        filling_.size += n;
        data += n;
        size -= n;
        if (filling_.size == kChunkBytes) handOver();
    }
    return good();
}

std::span<char> PipelinedSink::lend(std::size_t atLeast) {
    // Without a writer thread the bytes are not gathered, so there is nothing to lend.
    if (direct_ || atLeast > kChunkBytes) return {};
    if (kChunkBytes - filling_.size < atLeast) handOver();
    return {filling_.bytes.get() + filling_.size, kChunkBytes - filling_.size};
}

bool PipelinedSink::keep(std::size_t n) {
    filling_.size += std::min(n, kChunkBytes - filling_.size);
    if (filling_.size == kChunkBytes) handOver();
    return good();
}

void PipelinedSink::handOver() {
    std::unique_lock lock(mutex_);
    // Bounded: wait while the writer is kChunks chunks behind (it wakes this when it sees it waiting).
    producerWaiting_ = true;
    changed_.wait(lock, [this] { return queued_.size() < kChunks || failed_; });
    producerWaiting_ = false;
    if (failed_) {
        filling_.size = 0;  // nothing more will be written
        return;
    }
    // The next chunk first: if it cannot be had, the one being filled stays as it was.
    Chunk next;
    if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
    } else {
        next = newChunk();
    }
    queued_.push_back(std::move(filling_));
    filling_ = std::move(next);
    filling_.size = 0;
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
        Chunk chunk = std::move(queued_.front());
        queued_.pop_front();
        const bool skip = failed_;
        lock.unlock();
        bool ok = false;
        try {
            ok = skip || out_.write(chunk.bytes.get(), chunk.size);
        } catch (const std::bad_alloc&) {
            // The sink's own buffer could not grow: the output fails, the program goes on.
        }
        lock.lock();
        if (!ok) failed_ = true;
        chunk.size = 0;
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
    if (filling_.size > 0) handOver();
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
    return !failed_;
}

}  // namespace pixolune::cli
