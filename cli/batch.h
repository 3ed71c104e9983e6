// The batch runner of pixolune-convert: where each input goes, a bounded pool of workers that convert
// the inputs, and the whole program from argv to exit status.
#pragma once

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

enum class Output {
    File,            // written to a temporary file that replaces the target when complete
    StandardOutput,  // target "-"
    Device,          // an existing FIFO or character device, written into as it is
    Descriptor,      // /dev/fd/N and its other names: descriptor N as the program was given it
};

struct Job {
    std::string input;
    std::string target;
    Output output = Output::File;
    int fd = -1;  // Output::Descriptor
};

// The name an input gets in an output folder: its file name without the last extension, plus the
// extension of `saveMode`'s form ("shots/cat.jpg" for the high-grade page gives "cat.html").
std::string outputFileName(exporting::ExportMode saveMode, std::string_view input);

// Every input with its output. -o naming an existing FIFO or character device writes into it as it is
// (no extension added), and so does a name of an open descriptor (/dev/fd/N, /proc/self/fd/N, /dev/stderr;
// a usage error when it is not open for writing). A usage error when -O names something other than a folder,
// two inputs would write the same file, or an output is one of the inputs (the same file, or the same path
// once resolved). Looks at the file system but writes nothing.
std::variant<std::vector<Job>, UsageError> planJobs(const Config& config);

// Makes the -O folder, with its parents, when it does not exist yet; WriteFailed, naming it and the reason,
// when it cannot be made.
Status makeOutputFolder(const Config& config);

// An interrupt (picture/interrupt.h, requested by runProgram's signal handler) stops the workers at their
// next row; each discards its output.
struct RunOptions {
    std::FILE* err = stderr;
    bool progressBar = false;
};

// How each job of a batch run on `workers` threads at once uses the machine's `cores`. The overlapped
// stages take three threads per input besides the output's writer, keep about two cores busy and spend
// some CPU time handing rows over: worth it for one worker, or while there are four cores for each, not
// once the workers alone fill the machine (docs/benchmarks.md has the figures behind the four cores).
// Standard output is written sequentially: there the bytes of an export that overlaps a decoder could
// not be taken back if the decoder found damage at the end.
Stages stagesFor(int workers, int cores, bool toStandardOutput);

// The threads that make one large export (cli/band_export.h): for a worker alone, the cores that the
// decoder and the output's writer leave, at most three (past that the writing alone is slower), or six
// for shape art, whose matching is what costs (more gained nothing, docs/benchmarks.md); none in a batch
// of several workers, which keep the cores busy themselves.
int exportWorkersFor(int workers, int cores, bool shapeArt = false);

// Converts the jobs on min(config.jobs, jobs, what the descriptors allow) workers, the calling thread one
// of them and fewer when threads cannot be had; a worker starts an input only while the pictures in
// flight fit the memory budget (cli/resource_limits.h). Each output is written atomically (or streamed to
// standard output or a device); reports every failure on `err` as "pixolune-convert: INPUT: REASON"
// (running out of memory in one input included). Returns kExitSuccess or kExitSomeFailed.
int runJobs(const Config& config, const std::vector<Job>& jobs, const RunOptions& options);

// The program: parse, help, version, usage errors (exit 2, nothing written), the batch. SIGINT, SIGTERM
// and SIGHUP stop it within a second, temporary files removed, art cut on a terminal ended cleanly, and it
// then ends by that signal; SIGXFSZ is ignored (a file too large is a write failure); a closed standard
// error does not stop the batch, while a closed standard output still ends the program by SIGPIPE (after
// the progress bar is erased). Descriptors 0, 1 and 2 that are closed at the start get /dev/null, and
// output meant for a closed standard output is refused ("standard output is closed", exit 1).
int runProgram(int argc, char** argv);

}  // namespace pixolune::cli
