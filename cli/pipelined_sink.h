// A ByteSink that hands its bytes to another thread, which writes them to the real sink: the export's
// writer fills the next chunk while the previous one goes to the file, so producing the text and
// writing it overlap. At most kChunks chunks of kChunkBytes are held, so memory stays bounded whatever
// the size of the output. It lends the chunk being filled (LendingSink), so a text sink makes its bytes
// in the chunk itself instead of copying them in (docs/benchmarks.md has what that copy cost).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "io/byte_sink.h"

namespace pixolune::cli {

class PipelinedSink final : public LendingSink {
  public:
    static constexpr std::size_t kChunkBytes = 1 << 20;
    static constexpr std::size_t kChunks = 3;
    // How long the writer naps when nothing is queued: about what the export takes to fill a chunk of the
    // largest pages, so the queue seldom holds more than one.
    static constexpr std::chrono::microseconds kNap{1000};
    // Naps in a row with nothing queued before the writer rests until it is woken (the export has not
    // begun, or the steps before it take long).
    static constexpr int kNapsBeforeRest = 4;

    explicit PipelinedSink(ByteSink& out);
    PipelinedSink(const PipelinedSink&) = delete;
    PipelinedSink& operator=(const PipelinedSink&) = delete;
    ~PipelinedSink() override;  // finishes (the bytes still reach `out`)

    // False once a write of the real sink has failed (it may have failed a chunk or two earlier).
    bool write(const char* data, std::size_t size) override;
    using ByteSink::write;
    std::span<char> lend(std::size_t atLeast) override;
    bool keep(std::size_t n) override;
    // Hands over what is left and waits until the real sink has taken everything; false when any write
    // failed. The real sink may be used (committed) once this returns.
    bool finish();

  private:
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    static Chunk newChunk();
    bool good();
    void handOver();
    void drain();

    ByteSink& out_;
    Chunk filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> queued_;
    std::vector<Chunk> spare_;
    bool closing_ = false;
    bool failed_ = false;           // guarded by mutex_
    bool producerWaiting_ = false;  // likewise
    bool resting_ = false;          // likewise
    bool finished_ = false;
    bool direct_ = false;  // no writer thread: write() hands its bytes straight on
    std::thread writer_;
};

}  // namespace pixolune::cli
