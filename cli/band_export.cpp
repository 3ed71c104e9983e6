/*
 * Makes a picture's text in bands on several threads and writes it to one sink in picture order.
 * Workers take band numbers in turn and fill a ring of slots, while the calling thread waits for
 * each band, writes it and so frees its slot. One mutex guards the counters, the slots' band
 * numbers and statuses, and the error; one condition variable announces their changes. Buffers are
 * filled and written outside the lock, which works because a slot is not taken again until its
 * band is written. The first failure stops the workers.
 */
#include "cli/band_export.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "export/export_driver.h"

namespace pixolune::cli {
namespace {

using namespace std::chrono_literals;

// A band's bytes: grows as needed and lends its free room, so the text sink makes the bytes in place.
class BandBuffer final : public LendingSink {
  public:
    bool write(const char* data, std::size_t size) override {
        reserve(size);
        std::memcpy(bytes_.get() + size_, data, size);
        size_ += size;
        return true;
    }
    using ByteSink::write;
    // The bytes put here do not count until keep() adds them to the size, and a later call that
    // grows the buffer moves the storage.
    std::span<char> lend(std::size_t atLeast) override {
        reserve(atLeast);
        return {bytes_.get() + size_, capacity_ - size_};
    }
    bool keep(std::size_t n) override {
        size_ += std::min(n, capacity_ - size_);
        return true;
    }
    void clear() { size_ = 0; }
    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

  private:
    void reserve(std::size_t more) {
        if (capacity_ - size_ >= more) return;
        // At least doubles, so many small writes copy little: an empty buffer asked for 10 bytes
        // gets 65536; one holding 65000 of 65536 and asked for 100000 gets 165000.
        const std::size_t capacity = std::max({capacity_ * 2, size_ + more, std::size_t{1} << 16});
        auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

Error cancelled() { return Error{ErrorCode::Cancelled, "the export was cancelled"}; }

class BandRun {
  public:
    // The band count rounds up: 100 rows in bands of 48 make 3 bands, the last of 4 rows. The
    // references must outlive the run.
    BandRun(const Picture& view, const exporting::ExportSettings& settings, int bandRows, int workers,
            const BandHooks& hooks)
        : view_(view),
          settings_(settings),
          hooks_(hooks),
          height_(view.height()),
          bandRows_(bandRows),
          bands_((height_ + bandRows - 1) / bandRows),
          slots_(static_cast<std::size_t>(2 * workers + 2)) {}

    // One worker's loop: the next band not yet taken, while the slots hold fewer than they can.
    void work() {
        std::unique_ptr<exporting::Writer> writer;
        for (;;) {
            int band = 0;
            {
                std::unique_lock lock(mutex_);
                // A band may start only when its slot is free: with 4 workers there are 10 slots,
                // so band 10 waits until band 0 is written. This also bounds the text held in
                // memory.
                changed_.wait(lock,
                              [this] { return failed_ || next_ >= bands_ || next_ < written_ + window(); });
                if (failed_ || next_ >= bands_) return;
                band = next_++;
            }
            Slot& slot = slots_[static_cast<std::size_t>(band) % slots_.size()];
            Status s = Status::success();
            try {
                s = makeBand(band, slot.buffer, writer);
            } catch (const std::bad_alloc&) {
                // An exception leaving the thread would end the program, so it becomes the band's
                // status, which writeAll meets when it reaches that band.
                s = Error{ErrorCode::OutOfMemory, "not enough memory for the export"};
            }
            {
                std::lock_guard lock(mutex_);
                // Set only after the buffer is complete, and for a failed band too, or await would
                // go on waiting for it.
                slot.band = band;
                slot.status = std::move(s);
            }
            // Workers and the writing thread wait on the same condition, so waking just one could
            // wake the wrong one.
            changed_.notify_all();
        }
    }

    // The calling thread: each band in its order to `out`.
    Status writeAll(ByteSink& out) {
        for (int band = 0; band < bands_; ++band) {
            Slot& slot = slots_[static_cast<std::size_t>(band) % slots_.size()];
            if (Status made = await(slot, band); !made) return fail(made.error());
            if (!out.write(slot.buffer.data(), slot.buffer.size()))
                return fail(Error{ErrorCode::WriteFailed, "the output could not be written"});
            const int rows = std::min(height_, (band + 1) * bandRows_);
            {
                std::lock_guard lock(mutex_);
                // Must follow the write, since raising it lets a worker clear and refill this
                // slot.
                written_ = band + 1;
            }
            changed_.notify_all();
            if (hooks_.progress && !hooks_.progress(rows, height_)) return fail(cancelled());
        }
        return Status::success();
    }

    // Stops every worker at its next band; the first error is the one reported.
    Status fail(Error e) {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            first = !failed_;
            if (first) error_ = e;
            failed_ = true;
        }
        changed_.notify_all();
        // Called outside the lock and for the first error only.
        if (first && hooks_.stopped) hooks_.stopped(e);
        std::lock_guard lock(mutex_);
        return *error_;
    }

  private:
    struct Slot {
        BandBuffer buffer;
        // Keeps the old number until the next band is made, so await cannot mistake band 0's bytes
        // for band 10's in the same slot.
        int band = -1;  // the band it holds once made
        Status status = Status::success();
    };

    // Waits until `slot` holds `band`, reporting progress meanwhile: the band's status, or the error that
    // stopped the export.
    Status await(Slot& slot, int band) {
        std::unique_lock lock(mutex_);
        while (slot.band != band && !failed_) {
            if (changed_.wait_for(lock, 50ms) == std::cv_status::timeout) {
                // The hook runs unlocked so that workers can store their bands meanwhile; the loop
                // then checks the slot again, as a notification may have passed unheard.
                lock.unlock();
                const bool going = !hooks_.progress || hooks_.progress(band * bandRows_, height_);
                lock.lock();
                if (!going) return cancelled();
            }
        }
        if (failed_) return *error_;
        return slot.status;
    }

    int window() const { return static_cast<int>(slots_.size()); }

    Status makeBand(int band, BandBuffer& buffer, std::unique_ptr<exporting::Writer>& writer) {
        const int first = band * bandRows_;
        const int end = std::min(height_, first + bandRows_);
        // Asks for the rows up to the band's end before any of them is read.
        if (hooks_.rowsReady && !hooks_.rowsReady(end)) return cancelled();
        if (!writer) {
            Result<std::unique_ptr<exporting::Writer>> made = exporting::makeExportWriter(settings_);
            if (!made) return made.error();
            writer = std::move(*made);
        }
        buffer.clear();
        exporting::TextSink sink(buffer, settings_.encoding, settings_.lineEnd);
        return exporting::writeTextBand(view_, *writer, sink, first, end);
    }

    const Picture& view_;
    const exporting::ExportSettings& settings_;
    const BandHooks& hooks_;
    const int height_;
    const int bandRows_;
    const int bands_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int next_ = 0;     // the next band to take
    int written_ = 0;  // bands written to the output
    bool failed_ = false;
    std::optional<Error> error_;
};

}  // namespace

bool exportsInBands(const exporting::ExportSettings& settings) {
    Result<std::unique_ptr<exporting::Writer>> writer = exporting::makeExportWriter(settings);
    return writer && (*writer)->bandRows() > 0;
}

Status exportInBands(const Picture& view, const exporting::ExportSettings& settings, ByteSink& out,
                     int workers, const BandHooks& hooks) {
    Result<std::unique_ptr<exporting::Writer>> writer = exporting::makeExportWriter(settings);
    if (!writer) return writer.error();
    const int unit = (*writer)->bandRows();
    if (unit <= 0) return Error{ErrorCode::InvalidArgument, "this form is written in one piece"};
    const int width = std::max(view.width(), 1);
    // The most whole units that fit in kBandPixels, but at least one: a limit of 1000000 pixels,
    // units of 16 rows and a width of 4000 would give 15 units, 240 rows.
    const int bandRows = unit * std::max(1, kBandPixels / (unit * width));
    BandRun run(view, settings, bandRows, std::max(workers, 1), hooks);
    Status s = Status::success();
    {
        // Leaving this block joins the threads, while the run they use, declared before them,
        // still exists.
        std::vector<std::jthread> threads;
        for (int i = 0; i < std::max(workers, 1); ++i) {
            try {
                threads.emplace_back([&run] { run.work(); });
            } catch (const std::system_error&) {
                // Any number of workers from one up can finish the job, as each loops until no
                // band is left.
                break;  // fewer workers
            }
        }
        if (threads.empty()) {
            // No thread to be had: the export in one piece on this thread.
            if (hooks.rowsReady && !hooks.rowsReady(1)) return cancelled();
            // Asks for one row ahead before going on, and for none after the last: of 100 rows, a
            // call with 99 asks for row 100.
            return exporting::exportPicture(view, settings, out, [&hooks](int rows, int rowCount) {
                if (hooks.progress && !hooks.progress(rows, rowCount)) return false;
                return rows >= rowCount || !hooks.rowsReady || hooks.rowsReady(rows + 1);
            });
        }
        s = run.writeAll(out);
    }
    return s;
}

}  // namespace pixolune::cli
