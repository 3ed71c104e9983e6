// What the machine lets one run of the converter take: a memory budget for the pictures converted at once
// and the number of inputs the file descriptors allow at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"

namespace pixolune::cli {

// The memory the control groups leave this process: for every group on the way from its own up to the
// root that sets a limit (cgroup v2's memory.max, v1's memory.limit_in_bytes), that limit less what the
// group uses now (memory.current, memory.usage_in_bytes: the program, its neighbours in the group and
// the page cache charged to it); the smallest. `procCgroup` is the text of /proc/self/cgroup, `mount`
// where the hierarchies are mounted (/sys/fs/cgroup). Nullopt when no group sets a limit.
std::optional<std::uint64_t> cgroupMemoryRoom(std::string_view procCgroup, const std::string& mount);

// The bytes the pictures of a batch on `workers` workers may take at once: the smallest of half the
// physical memory, what the control groups leave less kReservePerWorker for each worker, and, under
// RLIMIT_AS, the address space it leaves beside what is mapped now and kReservePerWorker for each worker.
std::uint64_t memoryBudget(int workers);
// What a worker takes besides its picture: thread stacks of it and its stages, a heap arena of its own
// (glibc reserves 64 MiB of address space for each), the output's buffers and, in a memory group, the
// page cache its files fill.
inline constexpr std::uint64_t kReservePerWorker = std::uint64_t{128} << 20;

// How many inputs may be converted at once under RLIMIT_NOFILE, beside the descriptors open now: each
// takes kDescriptorsPerInput at most (its input, its output, the output's folder at the commit). At least 1.
inline constexpr int kDescriptorsPerInput = 3;
int descriptorWorkers();

// What converting one input takes from the budget, from its header alone: the most it holds at once,
// decoding (the picture and the decoder's buffers, pictureCostBytes) or in a step (a crop, a turn, a
// mirror or a resize holds the picture and its new one, and a scratch copy). Nothing for a file the
// loader refuses from its header or cannot open; the whole decoded-size limit for one whose size cannot
// be known before it is read (a pipe, standard input, a header beyond the first bytes).
struct InputCost {
    std::uint64_t bytes = 0;
    std::int64_t width = 0;  // 0 when unknown
    std::int64_t height = 0;
};
InputCost inputCost(const std::string& path, const Config& config);

// Admits conversions while the costs of those in flight fit the budget. Safe to use from every worker.
class MemoryBudget {
  public:
    explicit MemoryBudget(std::uint64_t bytes) : bytes_(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    enum class Admission { Admitted, TooLarge, Interrupted };
    // Waits until `cost` fits beside what is in flight. More than the whole budget is TooLarge at once; an
    // interrupt (picture/interrupt.h) ends the wait within a tenth of a second.
    Admission admit(std::uint64_t cost);
    // Gives back what an admitted conversion took.
    void release(std::uint64_t cost);

    std::uint64_t bytes() const { return bytes_; }

  private:
    const std::uint64_t bytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t inFlight_ = 0;  // guarded by mutex_
};

}  // namespace pixolune::cli
