// The batch runner of pixolune-convert: where each input goes, a bounded pool of workers that convert
// the inputs, and the whole program from argv to exit status.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/convert.h"
#include "cli/options.h"

namespace pixolune::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;

struct Job {
    std::string input;
    std::string target;  // "-" is standard output
};

// The name an input gets in an output folder: its file name without the last extension, plus the
// extension of `saveMode`'s form ("shots/cat.jpg" for the high-grade page gives "cat.html").
std::string outputFileName(exporting::ExportMode saveMode, std::string_view input);

// Every input with its output. A usage error when -O names no folder or two inputs would write the
// same file. Looks at the file system (the output folder) but writes nothing.
std::variant<std::vector<Job>, UsageError> planJobs(const Config& config);

struct RunOptions {
    std::FILE* err = stderr;
    bool progressBar = false;
    // Set (to a signal number) from a signal handler: the workers stop at the next row and discard their
    // outputs.
    const std::atomic<int>* interrupted = nullptr;
};

// How each job of a batch run on `workers` threads at once uses the machine's `cores`. The overlapped
// stages take three threads per input besides the output's writer, keep about two cores busy and spend
// some CPU time handing rows over: worth it for one worker, or while there are four cores for each, not
// once the workers alone fill the machine (docs/benchmarks.md has the figures behind the four cores).
// Standard output is written sequentially: there the bytes of an export that overlaps a decoder could
// not be taken back if the decoder found damage at the end.
Stages stagesFor(int workers, int cores, bool toStandardOutput);

// Converts the jobs on min(config.jobs, jobs) threads, each output written atomically (or streamed to
// standard output); reports every failure on `err` as "pixolune-convert: INPUT: REASON". Returns
// kExitSuccess or kExitSomeFailed.
int runJobs(const Config& config, const std::vector<Job>& jobs, const RunOptions& options);

// The program: parse, help, version, usage errors (exit 2, nothing written), the batch.
int runProgram(int argc, char** argv);

}  // namespace pixolune::cli
