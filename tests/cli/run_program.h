// Runs the built pixolune-convert as a child process and collects its exit status and both output
// streams, so the tests see exactly what a shell would; and what its engine writes for the same
// arguments in this process, to compare with.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <variant>
#include <vector>

#include "cli/convert.h"
#include "cli/options.h"
#include "io/byte_sink.h"

namespace pixolune::cli::testing {

struct ProgramRun {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// What the converter's engine writes for these arguments and this input, computed in this process.
inline std::string engineBytes(std::vector<std::string> args, const std::string& input) {
    args.insert(args.end(), {"-o", "-", input});
    const ParseResult parsed = parseArguments(args, 1);
    if (!std::holds_alternative<Config>(parsed)) return "<usage error>";
    StringSink sink;
    if (!convertFile(std::get<Config>(parsed), input, sink)) return "<conversion failed>";
    return sink.bytes;
}

inline std::string converterPath() { return std::string(PIXOLUNE_BIN_DIR) + "/pixolune-convert"; }

// `stdoutPath` non-empty: standard output goes to that file (for example /dev/full) instead of a pipe.
// `program`: another copy of the converter.
inline ProgramRun runConverter(const std::vector<std::string>& args, const std::string& cwd = {},
                               const std::string& stdoutPath = {},
                               const std::string& program = converterPath()) {
    ProgramRun run;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutPath.empty())
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A session of its own, without the controlling terminal the test may have: with one, a pipe would
    // get terminal art (| less -R).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned == 0) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        std::string* into[2] = {&run.out, &run.err};
        int open = 2;
        char buffer[65536];
        while (open > 0 && poll(fds, 2, -1) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    into[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    return run;
}

}  // namespace pixolune::cli::testing
