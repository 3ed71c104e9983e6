#include "cli/progress.h"

#include <algorithm>
#include <cmath>

namespace pixolune::cli {
namespace {

// Often enough to look alive, rarely enough to cost nothing next to the conversions.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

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
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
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
    std::fputs(("\r" + barText(share, done_, total_) + "\033[K").c_str(), out_);
    std::fflush(out_);
    shown_ = true;
}

void Progress::clearLocked() {
    if (!shown_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    shown_ = false;
}

}  // namespace pixolune::cli
