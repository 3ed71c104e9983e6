// The batch's progress bar on standard error, and the one place that writes report lines there, so a
// failure message never lands in the middle of a half-drawn bar. Safe to call from every worker.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace pixolune::cli {

class Progress {
  public:
    // `drawBar` false (quiet, or standard error is no terminal): only the report lines are written.
    Progress(std::FILE* out, int pictures, int workers, bool drawBar);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Worker `worker` is `fraction` (0..1) through its current picture.
    void update(int worker, double fraction);
    // Worker `worker` finished a picture, converted or failed.
    void pictureDone(int worker);
    // One line of report (a failure), written whole.
    void report(const std::string& line);
    // Removes the bar at the end.
    void finish();

    // The bar's text for a share of the work done: "[#####-----]  50%  1/2".
    static std::string barText(double share, int done, int total, int width = 30);

  private:
    void drawLocked(bool force);
    void clearLocked();

    std::FILE* out_;
    int total_;
    bool drawBar_;
    std::mutex mutex_;
    std::vector<double> current_;
    int done_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace pixolune::cli
