/*
 * Keeps one flag for the whole process; it stays set until clearInterrupt(), so an old request
 * would also stop later work.
 */
#include "picture/interrupt.h"

#include <atomic>

namespace pixolune {
namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

}  // namespace

// Relaxed order is enough, as the flag guards no other data.
void requestInterrupt() noexcept { interrupted.store(true, std::memory_order_relaxed); }
bool interruptRequested() noexcept { return interrupted.load(std::memory_order_relaxed); }
void clearInterrupt() noexcept { interrupted.store(false, std::memory_order_relaxed); }

}  // namespace pixolune
