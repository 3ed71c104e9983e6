#include "cli/progress.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>

namespace pixolune::cli {
namespace {

// Often enough to look alive, rarely enough to cost nothing next to the conversions.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Writes `text` without letting a closed pipe end the program: standard error may be a pipe whose reader
// has gone while the conversions go on. SIGPIPE is held back on this thread for the write, and one that
// the write raised is taken back (a SIGPIPE of standard output, raised on another write, still ends the
// program).
void writeKeepingTheRun(std::FILE* out, const std::string& text) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    std::fputs(text.c_str(), out);
    std::fflush(out);
    sigpending(&pending);
    if (!wasPending && sigismember(&pending, SIGPIPE) == 1) {
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

Progress::Progress(std::FILE* out, int pictures, int workers, bool drawBar)
    : out_(out),
      total_(std::max(pictures, 1)),
      drawBar_(drawBar),
      current_(static_cast<std::size_t>(std::max(workers, 1)), 0.0) {}

std::string Progress::barText(double share, int done, int total, int width) {
    share = std::clamp(share, 0.0, 1.0);
    const int filled = static_cast<int>(std::floor(share * width));
    std::string text = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(width - filled), '-') + "] ";
    const int percent = static_cast<int>(std::floor(share * 100.0));
    char tail[64];
    std::snprintf(tail, sizeof tail, "%3d%%  %d/%d", percent, done, total);
    return text + tail;
}

void Progress::update(int worker, double fraction) {
    if (!drawBar_) return;
    std::lock_guard lock(mutex_);
    current_[static_cast<std::size_t>(worker)] = fraction;
    drawLocked(false);
}

void Progress::pictureDone(int worker) {
    std::lock_guard lock(mutex_);
    current_[static_cast<std::size_t>(worker)] = 0.0;
    ++done_;
    if (drawBar_) drawLocked(true);
}

void Progress::report(const std::string& line) {
    std::lock_guard lock(mutex_);
    clearLocked();
    writeKeepingTheRun(out_, line + "\n");
    if (drawBar_) drawLocked(true);
}

void Progress::finish() {
    std::lock_guard lock(mutex_);
    clearLocked();
}

void Progress::drawLocked(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && shown_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    double share = done_;
    for (double f : current_) share += f;
    share /= total_;
    writeKeepingTheRun(out_, "\r" + barText(share, done_, total_) + "\033[K");
    shown_ = true;
}

void Progress::clearLocked() {
    if (!shown_) return;
    writeKeepingTheRun(out_, "\r\033[K");
    shown_ = false;
}

}  // namespace pixolune::cli
