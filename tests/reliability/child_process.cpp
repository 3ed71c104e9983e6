/*
 * Runs a program with both output streams on pipes and collects everything about its run.
 * Child::start builds the environment and arguments and spawns the process; wait() then reads both
 * pipes until they close, enforces the deadline, reaps the child and returns a ChildRun. pid_ ties
 * the methods together: it is above zero only between a successful start() and the end of wait(),
 * and outside that time running(), kill() and wait() do nothing. runChild does both steps in one
 * call.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace pixolune::reliability {

// The kill has to come first, or wait() would block until the child ended by itself. wait() also
// closes the pipes.
Child::~Child() {
    if (pid_ > 0) {
        kill(SIGKILL);
        wait();
    }
}

bool Child::start(const std::string& program, const std::vector<std::string>& args, const ChildOptions& o) {
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec leaves the child only the copies made as its stdout and stderr. A stray write
    // end in another spawned process would keep wait() from seeing the end of the output.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return false;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    // With an empty stdin, a program that reads it gets end of file at once instead of waiting for
    // input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The folder changes before the program is executed, so a relative program path is looked up
    // from o.cwd.
    if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.cwd.c_str());

    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // Split at the first "=", so a value may contain more of them: A=b=c gives A the value
        // b=c.
        if (eq) env[std::string(static_cast<const char*>(*e), eq)] = eq + 1;
    }
    // Removed before the additions, so a name in both unsetEnv and env ends up set.
    for (const std::string& name : o.unsetEnv) env.erase(name);
    for (const auto& [k, v] : o.env) env[k] = v;
    // A sanitizer report in a child must not pass for the converter's "some inputs failed" (exit status 1,
    // the sanitizers' default): it ends the child with a status of its own.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        std::string& v = env[name];
        // Added after options already there, so it overrides an earlier exitcode: "detect_leaks=0"
        // becomes "detect_leaks=0:exitcode=86".
        v += (v.empty() ? "" : ":") + std::to_string(kSanitizerExitCode).insert(0, "exitcode=");
    }
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    // envp points into the strings of envText, so that vector must be complete first; growing it
    // later would move them. The same goes for argv and argText.
    std::vector<char*> envp;
    for (std::string& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText{program};
    if (o.measurePeak) {
        char name[] = "/tmp/pixolune-peak-XXXXXX";
        // mkstemp creates the file and fills in the X's of its name. Only the name is needed, so
        // the descriptor is closed.
        const int fd = ::mkstemp(name);
        if (fd >= 0) ::close(fd);
        peakReport_ = name;
        // The helper becomes the program started; it gets the report file, then the real program
        // and its arguments.
        argText = {binPath("reliability_peak_rss"), peakReport_, program};
    }
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argText) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own is a process group of its own, and has no controlling terminal: the converter
    // then gives a pipe a file's bytes wherever the test runs, as it does under cron.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    started_ = std::chrono::steady_clock::now();
    const int spawned =
        posix_spawn(&pid_, argText[0].c_str(), &actions, &attributes, argv.data(), envp.data());
    // Once the spawn is done the parent must close its own write ends too: while it held them, the
    // pipes would never report end of file.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return false;
    }
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    if (o.deadline) deadline_ = started_ + *o.deadline;
    return true;
}

bool Child::running() {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    // When the child has not ended, waitid succeeds with si_pid at 0; for an ended child it fills
    // in the pid.
    info.si_pid = 0;
    // WNOWAIT: look without reaping, so wait() still collects the status and the resource use.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

void Child::kill(int sig) {
    // The new session makes the group's id equal to the child's pid, so the negative number
    // reaches its descendants too. Without the check, a pid_ of -1 would become process 1.
    if (pid_ > 0) ::kill(-pid_, sig);
}

ChildRun Child::wait() {
    ChildRun run;
    if (pid_ <= 0) return run;
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other once that was full.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        int timeout = -1;
        if (deadline_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline_ - std::chrono::steady_clock::now());
            // The cast drops fractions, so less than a millisecond left already counts as the
            // deadline.
            if (left.count() <= 0) {
                if (!run.timedOut) kill(SIGKILL);
                run.timedOut = true;
                timeout = 200;  // the pipes close once the child (and what inherited them) is gone
            } else {
                timeout = static_cast<int>(left.count());
            }
        }
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            if (run.timedOut) break;  // a grandchild keeps the pipe open: stop reading
            // The wait ran out exactly at the deadline; the next round finds no time left and
            // kills the group.
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips negative descriptors. The real one stays in outFd_ or errFd_ and is
                // closed below.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    // Linux gives ru_maxrss in KiB.
    run.maxRssKib = usage.ru_maxrss;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    if (!peakReport_.empty()) {
        // The stand-in exits with 128 + the signal that ended the program.
        if (run.exitCode > 128 && run.exitCode < 128 + 65) {
            // Exit status 137 becomes signal 9, and exitCode goes back to -1 as for a child that
            // was killed directly.
            run.signal = run.exitCode - 128;
            run.exitCode = -1;
        }
        if (std::FILE* f = std::fopen(peakReport_.c_str(), "r")) {
            // The file is still empty if the helper was killed before it could report; the peak is
            // then 0, not the helper's own.
            if (std::fscanf(f, "%ld", &run.maxRssKib) != 1) run.maxRssKib = 0;
            std::fclose(f);
        }
        std::remove(peakReport_.c_str());
        peakReport_.clear();
    }
    ::close(outFd_);
    ::close(errFd_);
    outFd_ = errFd_ = -1;
    // From here a second wait() returns an empty ChildRun and the destructor has nothing to do.
    pid_ = -1;
    return run;
}

ChildRun runChild(const std::string& program, const std::vector<std::string>& args,
                  const ChildOptions& options) {
    Child child;
    if (!child.start(program, args, options)) {
        // A failed start is told apart by its message: exitCode stays -1 and signal 0.
        ChildRun failed;
        failed.err = "could not start " + program;
        return failed;
    }
    return child.wait();
}

std::string binPath(const std::string& name) { return std::string(PIXOLUNE_BIN_DIR) + "/" + name; }
std::string converterPath() { return binPath("pixolune-convert"); }
std::string guiPath() { return binPath("pixolune"); }

// Returns the text without setting it here. It is meant for ChildOptions::env, where a value
// replaces the inherited one, so the old options have to be carried along.
std::string withAsanOptions(const std::string& more) {
    const char* old = std::getenv("ASAN_OPTIONS");
    return (old && *old) ? std::string(old) + ":" + more : more;
}

}  // namespace pixolune::reliability
