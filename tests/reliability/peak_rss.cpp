// Runs a program and writes its peak resident memory (KiB) to a file. A test process cannot measure its own
// children directly: a child started by vfork or fork inherits the parent's high-water mark at exec, so it
// would never look smaller than the test. This small process stands in between and is what the child
// inherits.
//
//   reliability_peak_rss REPORT PROGRAM [ARGS...]     exits with the program's status (128 + signal)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: reliability_peak_rss REPORT PROGRAM [ARGS...]\n", stderr);
        return 125;
    }
    const pid_t child = fork();
    if (child < 0) return 126;
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (std::FILE* f = std::fopen(argv[1], "w")) {
        std::fprintf(f, "%ld\n", usage.ru_maxrss);
        std::fclose(f);
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
