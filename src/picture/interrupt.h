// A process-wide request to stop long work (a signal handler, or the user), checked by the decoders in
// their loops. Lock-free, so requestInterrupt() is safe to call from a signal handler.
#pragma once

namespace pixolune {

void requestInterrupt() noexcept;
bool interruptRequested() noexcept;
void clearInterrupt() noexcept;

}  // namespace pixolune
