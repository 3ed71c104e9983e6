// Checked file output. AtomicFileSink writes a new file beside the target and only puts it in the target's
// place once every byte is known to be on disk, so a failure (full disk, read-only folder, I/O error) leaves
// an old file of that name byte for byte as it was and no temporary file behind. FdSink writes to an open
// file descriptor (standard output) with every write checked. Errors are WriteFailed with the path and the
// system's reason. Paths are bytes, handed to the system as they are (desktop/local_files.h encodes the
// window's names); messages show them with picture/message_text.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_sink.h"
#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune {

class AtomicFileSink final : public ByteSink {
  public:
    AtomicFileSink() = default;
    AtomicFileSink(const AtomicFileSink&) = delete;
    AtomicFileSink& operator=(const AtomicFileSink&) = delete;
    ~AtomicFileSink() override;  // without a successful commit(), cancels

    // Creates the temporary file in the target's folder (a symbolic link is written through, not replaced).
    // The new file takes the old one's permissions, or the usual ones for a new file. Its name,
    // ".pixolune-PID-RANDOM.tmp", says which process left it should that process be killed.
    Status open(const std::string& path);
    // Buffers; false once any write has failed (the first error is kept for commit()).
    bool write(const char* data, std::size_t size) override;
    using ByteSink::write;
    // Writes what is buffered, flushes it to disk (fsync), closes, and only then renames the new file onto
    // the target. On any error, cancels and reports the first one.
    Status commit();
    // Removes the temporary file; the target stays as it was. Harmless when nothing is open.
    void cancel();

    bool isOpen() const { return fd_ >= 0; }
    // The first error so far (success while every write has worked).
    Status status() const { return error_ ? Status(*error_) : Status::success(); }
    const std::string& path() const { return target_; }

  private:
    bool flushBuffer();
    void wrote(std::size_t bytes);
    void fail(const char* what, int error);

    int fd_ = -1;
    std::uint64_t written_ = 0;      // bytes in the temporary file
    std::uint64_t writtenBack_ = 0;  // of which writeback has been started
    std::string target_;             // as the caller named it, for messages
    std::string destination_;        // what the rename replaces: the target, or the file its link points to
    std::string temp_;
    std::vector<char> buffer_;
    std::optional<Error> error_;
};

// Writes to a file descriptor it does not own (1 for standard output); buffered, every write checked. A
// closed pipe raises SIGPIPE as usual; a program that wants EPIPE reported instead ignores that signal.
// A pipe, socket or terminal can keep a write waiting as long as its reader likes: such a descriptor is
// written only as far as poll() says it takes (through a non-blocking descriptor of its own where the
// system gives one), so an interrupt (picture/interrupt.h) ends the wait within a tenth of a second (the
// write fails with "Operation canceled").
class FdSink final : public ByteSink {
  public:
    explicit FdSink(int fd, std::string name = "standard output");
    FdSink(const FdSink&) = delete;
    FdSink& operator=(const FdSink&) = delete;
    ~FdSink() override;  // writes what is still buffered; call finish() to learn whether that worked

    bool write(const char* data, std::size_t size) override;
    using ByteSink::write;
    // Writes what is buffered and reports the first error of the whole output. Later writes still work.
    Status finish();
    // The last bytes (up to kTailBytes) that reached the descriptor, so that a caller can end what a cut
    // left open (an escape sequence on a terminal).
    static constexpr std::size_t kTailBytes = 32;
    const std::string& tail() const { return tail_; }

  private:
    bool flushBuffer();
    int writeOut(const char* data, std::size_t size);  // the errno of a failure, or 0

    int fd_;
    int waits_;      // how writes to fd_ may wait (see atomic_file.cpp)
    int twin_ = -1;  // until finish(): a non-blocking descriptor of its own on fd_'s pipe or device
    std::string name_;
    std::vector<char> buffer_;
    std::string tail_;
    std::optional<Error> error_;
};

}  // namespace pixolune
