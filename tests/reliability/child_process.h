// Runs a program as a child process, as a shell would, and measures it: exit status or signal, both output
// streams, wall time and peak resident memory (from wait4). A child may also be started, watched and killed
// (kill -9 tests), or given a deadline after which it is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pixolune::reliability {

// The exit status of a child whose sanitizer reported an error or a leak.
inline constexpr int kSanitizerExitCode = 86;

// Whether this build runs under AddressSanitizer (slower, and with shadow memory of its own).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

struct ChildOptions {
    std::string cwd;                         // empty: this process's folder
    std::map<std::string, std::string> env;  // added to (or replacing in) this process's environment
    std::vector<std::string> unsetEnv;       // removed from it
    std::optional<std::chrono::milliseconds> deadline;  // killed with SIGKILL when it runs longer
    // Run through reliability_peak_rss, so maxRssKib is the child's own peak; without it a child spawned
    // from this process starts from this process's high-water mark.
    bool measurePeak = false;
};

struct ChildRun {
    int exitCode = -1;      // -1 when it did not exit normally
    int signal = 0;         // the signal that ended it, 0 when it exited
    bool timedOut = false;  // killed at the deadline
    std::string out;
    std::string err;
    double wallMs = 0;
    long maxRssKib = 0;  // peak resident set size of the child (see measurePeak)
};

class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();  // kills and reaps a child still running

    // Starts `program` with `args` in a process group of its own; false when it could not be started.
    bool start(const std::string& program, const std::vector<std::string>& args,
               const ChildOptions& options = {});
    pid_t pid() const { return pid_; }
    bool running();
    void kill(int sig);  // the whole process group
    // Reads its output until it ends (or the deadline passes) and reaps it.
    ChildRun wait();

  private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::chrono::steady_clock::time_point started_;
    std::string peakReport_;  // the file reliability_peak_rss writes, when measuring
};

ChildRun runChild(const std::string& program, const std::vector<std::string>& args,
                  const ChildOptions& options = {});

std::string converterPath();                   // the built pixolune-convert
std::string guiPath();                         // the built pixolune
std::string binPath(const std::string& name);  // a program built into the bin folder

// Appends to the sanitizer options already set, so a child keeps LSan suppressions and the like.
std::string withAsanOptions(const std::string& more);

}  // namespace pixolune::reliability
