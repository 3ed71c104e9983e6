#include "cli/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <system_error>
#include <thread>

#include "cli/convert.h"
#include "cli/deferred_release.h"
#include "cli/help.h"
#include "cli/pipelined_sink.h"
#include "cli/progress.h"
#include "cli/resource_limits.h"
#include "cli/terminal.h"
#include "export/export_driver.h"
#include "export/terminal_writer.h"
#include "io/atomic_file.h"
#include "picture/interrupt.h"
#include "picture/message_text.h"

namespace pixolune::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string prefixed(std::string_view text) { return std::string(kProgramName) + ": " + std::string(text); }

Error cancelled() { return Error{ErrorCode::Cancelled, "interrupted"}; }

// Converts through a PipelinedSink into `out`, so the text is produced while the previous chunk is being
// written. When the real sink failed, its own error says more than the export's.
Status convertInto(const Config& config, const Job& job, ByteSink& out, const RunSettings& run,
                   const std::function<Status()>& outStatus) {
    PipelinedSink pipe(out);
    Status s = convertFile(config, job.input, pipe, run);
    pipe.finish();
    if (Status o = outStatus(); !o) return o;
    return s;
}

bool isDevice(const struct stat& st) { return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode); }

// Opens an existing FIFO or character device for writing as a shell's redirection would, but without
// blocking: a FIFO without a reader yet is waited for until an interrupt. The descriptor stays
// non-blocking, so a reader that stops reading cannot hold a write past an interrupt either.
Result<int> openDevice(const std::string& path) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            // Replaced by another kind of file since the batch was planned: never written into unchecked.
            if (::fstat(fd, &st) == 0 && isDevice(st)) return fd;
            ::close(fd);
            return Error{ErrorCode::WriteFailed, shownName(path) + ": no longer a FIFO or device"};
        }
        if (errno == EINTR || errno == ENXIO) {
            if (interruptRequested()) return cancelled();
            if (errno == ENXIO) std::this_thread::sleep_for(50ms);
            continue;
        }
        return Error{ErrorCode::WriteFailed, shownName(path) + ": cannot open: " + systemErrorText(errno)};
    }
}

// "a bitmap" or "a PNG", whose bytes could be any escape sequence; empty for text.
std::string binaryName(const Config& config) {
    return std::string(binaryOutput(&exporting::exportForm(config.exportSettings.saveMode)));
}

// After output to a terminal that stopped short (an interrupt, mostly in the middle of a line), ends the
// escape sequence or character it cut and resets the colours, so the prompt comes back as it was. The
// interrupt has come, so this waits a moment at most for a terminal that takes no bytes.
void endCutTerminalOutput(int fd, const std::string& tail) {
    const std::string end = exporting::endOfCutOutput(tail);
    for (std::size_t at = 0; at < end.size();) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 500) <= 0) return;
        const ssize_t n = ::write(fd, end.data() + at, end.size() - at);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

// Standard output, a device or a descriptor as it is.
Status convertIntoDescriptor(const Config& config, const Job& job, int fd, const RunSettings& run) {
    Status s = Status::success();
    std::string tail;
    {
        FdSink out(fd, job.output == Output::StandardOutput ? std::string("standard output")
                                                            : shownName(job.target));
        s = convertInto(config, job, out, run, [&] { return out.finish(); });
        tail = out.tail();
    }
    if (!s && isTerminal(fd)) endCutTerminalOutput(fd, tail);
    return s;
}

// Writes one job's output: to a temporary file renamed over the target only when everything was written,
// or straight to standard output, a device or a descriptor.
Status runJob(const Config& config, const Job& job, RunSettings run) {
    // Declared first, so the picture is freed while the output is still being flushed and synced.
    DeferredRelease release;
    run.release = &release;
    if (job.output == Output::StandardOutput) return convertIntoDescriptor(config, job, STDOUT_FILENO, run);
    if (job.output == Output::Descriptor) return convertIntoDescriptor(config, job, job.fd, run);
    if (job.output == Output::Device) {
        Result<int> fd = openDevice(job.target);
        if (!fd) return fd.error();
        // Only now is it known to be a terminal.
        if (const std::string binary = binaryName(config); !binary.empty() && isTerminal(*fd)) {
            ::close(*fd);
            return Error{ErrorCode::WriteFailed, shownName(job.target) + ": " + binary +
                                                     " is not written to a terminal; use -o FILE"};
        }
        const Status s = convertIntoDescriptor(config, job, *fd, run);
        ::close(*fd);
        return s;
    }
    AtomicFileSink file;
    if (Status s = file.open(job.target); !s) return s;
    Status s = convertInto(config, job, file, run, [&] { return file.status(); });
    if (!s) {
        file.cancel();
        return s;
    }
    return file.commit();
}

std::string reasonOf(const Error& e) {
    if (!e.detail.empty()) return e.detail;
    switch (e.code) {
        case ErrorCode::Unreadable:
            return "not a readable BMP, JPEG, GIF or PNG picture";
        case ErrorCode::TooLarge:
            return "the picture is too large to decode";
        case ErrorCode::OutOfMemory:
            return "not enough memory";
        case ErrorCode::WriteFailed:
            return "the output could not be written";
        case ErrorCode::Cancelled:
            return "interrupted";
        default:
            return "the conversion failed";
    }
}

// "pixolune-convert: INPUT: REASON", the name shown escaped; the input's name that the loader's details
// start with is left out.
std::string failureLine(const std::string& input, const Error& e) {
    std::string reason = reasonOf(e);
    if (!e.subject.empty()) reason.erase(0, std::min(reason.size(), e.subject.size() + 2));
    const std::string shown = input == kStandardInput ? std::string("standard input") : shownName(input);
    return prefixed(shown + ": " + reason);
}

std::string mebibytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); }

// One input: admitted by the memory budget, converted, and whatever it ran out of its own error.
Status convertAdmitted(const Config& config, const Job& job, MemoryBudget& budget, RunSettings run) {
    InputCost cost;
    try {
        cost = inputCost(job.input, config);
    } catch (const std::bad_alloc&) {
        return notEnoughMemory(0, 0);
    }
    // A size that shows only while reading waits for the whole budget, or what there is of it.
    if (cost.width == 0) cost.bytes = std::min(cost.bytes, budget.bytes());
    switch (budget.admit(cost.bytes)) {
        case MemoryBudget::Admission::Admitted:
            break;
        case MemoryBudget::Admission::TooLarge:
            // Not an allocation that failed: the run declines a picture that all it may take cannot hold.
            return Error{
                ErrorCode::OutOfMemory,
                notEnoughMemory(cost.width, cost.height).detail + ": its conversion needs " +
                    mebibytes(cost.bytes) + " MiB, more than the " + mebibytes(budget.bytes()) +
                    " MiB this run may take for pictures (half the memory, or less under a memory or "
                    "address-space limit)"};
        case MemoryBudget::Admission::Interrupted:
            return cancelled();
    }
    struct Release {
        MemoryBudget& budget;
        std::uint64_t bytes;
        ~Release() { budget.release(bytes); }
    } release{budget, cost.bytes};
    // The conversion may run out of memory before it knows the size; the header told it.
    run.announced = {cost.width, cost.height};
    try {
        return runJob(config, job, std::move(run));
    } catch (const std::bad_alloc&) {
        return notEnoughMemory(cost.width, cost.height);
    }
}

// The signal that asked the program to stop, 0 while none did.
std::atomic<int> gInterrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void onInterrupt(int sig) {
    gInterrupted.store(sig);
    requestInterrupt();
}

struct FileId {
    dev_t dev;
    ino_t ino;
    auto operator<=>(const FileId&) const = default;
};

// A usage error when a job's output is one of the inputs: the same file (a link, another name) or the
// same path once resolved (an input that does not exist yet would still be replaced).
std::optional<UsageError> outputThatIsAnInput(const std::vector<Job>& jobs) {
    std::map<FileId, const std::string*> inputById;
    std::map<std::string, const std::string*> inputByPath;
    for (const Job& job : jobs) {
        struct stat st {};
        if (::stat(job.input.c_str(), &st) == 0) inputById.emplace(FileId{st.st_dev, st.st_ino}, &job.input);
        std::error_code ec;
        const fs::path resolved = fs::weakly_canonical(job.input, ec);
        if (!ec) inputByPath.emplace(resolved.string(), &job.input);
    }
    for (const Job& job : jobs) {
        if (job.output == Output::StandardOutput) continue;
        const std::string* input = nullptr;
        struct stat st {};
        if (::stat(job.target.c_str(), &st) == 0)
            if (const auto it = inputById.find(FileId{st.st_dev, st.st_ino}); it != inputById.end())
                input = it->second;
        std::error_code ec;
        const fs::path resolved = fs::weakly_canonical(job.target, ec);
        if (!input && !ec)
            if (const auto it = inputByPath.find(resolved.string()); it != inputByPath.end())
                input = it->second;
        if (input)
            return UsageError{"the output " + shownName(job.target) + " would replace the input " +
                              shownName(*input) + "; name another output"};
    }
    return std::nullopt;
}

}  // namespace

std::string outputFileName(exporting::ExportMode saveMode, std::string_view input) {
    std::string name = fs::path(std::string(input)).filename().string();
    // A leading dot starts a hidden name, not an extension.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name + std::string(exporting::exportForm(saveMode).extension);
}

std::variant<std::vector<Job>, UsageError> planJobs(const Config& config) {
    std::vector<Job> jobs;
    const exporting::ExportMode mode = config.exportSettings.saveMode;
    if (config.output) {
        Job job{{}, exporting::completeExtension(mode, *config.output), Output::File};
        struct stat st {};
        const std::optional<int> descriptor = descriptorName(*config.output);
        if (config.toStandardOutput()) {
            job = {{}, "-", Output::StandardOutput};
        } else if (descriptor) {
            const int flags = ::fcntl(*descriptor, F_GETFL);
            const bool closed = *descriptor <= 2 && (config.streams.closed & (1 << *descriptor)) != 0;
            if (flags < 0 || closed || (flags & O_ACCMODE) == O_RDONLY)
                return UsageError{"-o " + shownName(*config.output) + ": descriptor " +
                                  std::to_string(*descriptor) + " is not open for writing"};
            if (const std::string binary = binaryName(config); !binary.empty() && isTerminal(*descriptor))
                return UsageError{"-o " + shownName(*config.output) + ": " + binary +
                                  " is not written to a terminal; use -o FILE"};
            job = {{}, *config.output, Output::Descriptor, *descriptor};
        } else if (::stat(config.output->c_str(), &st) == 0 && isDevice(st)) {
            job = {{}, *config.output, Output::Device};
        }
        for (const std::string& input : config.inputs) {
            job.input = input;
            jobs.push_back(job);
        }
    } else {
        const fs::path dir(*config.outputDir);
        // A folder that is missing is made once the whole command line is known to be good.
        std::error_code ec;
        if (!fs::is_directory(dir, ec) && fs::exists(dir, ec))
            return UsageError{"-O " + shownName(*config.outputDir) + ": not a folder"};

        std::map<std::string, std::string> inputOfTarget;
        for (const std::string& input : config.inputs) {
            const std::string target = (dir / outputFileName(mode, input)).string();
            const std::string key = fs::path(target).lexically_normal().string();
            if (const auto it = inputOfTarget.find(key); it != inputOfTarget.end())
                return UsageError{"the inputs " + shownName(it->second) + " and " + shownName(input) +
                                  " would both be written to " + shownName(target)};
            inputOfTarget.emplace(key, input);
            jobs.push_back({input, target, Output::File});
        }
    }
    if (auto e = outputThatIsAnInput(jobs)) return *e;
    return jobs;
}

Status makeOutputFolder(const Config& config) {
    if (!config.outputDir) return Status::success();
    std::error_code ec;
    if (fs::is_directory(*config.outputDir, ec)) return Status::success();
    fs::create_directories(*config.outputDir, ec);
    // Made meanwhile by someone else is as good.
    if (ec && !fs::is_directory(*config.outputDir)) {
        return Error{ErrorCode::WriteFailed,
                     "-O " + shownName(*config.outputDir) + ": the folder cannot be made: " + ec.message()};
    }
    return Status::success();
}

int exportWorkersFor(int workers, int cores, bool shapeArt) {
    return workers == 1 ? std::clamp(cores - 2, 0, shapeArt ? 6 : 3) : 0;
}

Stages stagesFor(int workers, int cores, bool toStandardOutput) {
    if (toStandardOutput || cores < 2) return Stages::Sequential;
    return workers == 1 || 4 * workers <= cores ? Stages::Overlapped : Stages::Sequential;
}

int runJobs(const Config& config, const std::vector<Job>& jobs, const RunOptions& options) {
    const int total = static_cast<int>(jobs.size());
    const int workers = std::clamp(std::min(config.jobs, descriptorWorkers()), 1, std::max(total, 1));
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    Progress progress(options.err, total, workers, options.progressBar);
    MemoryBudget budget(memoryBudget(workers));
    std::atomic<int> next{0};
    std::atomic<bool> anyFailed{false};

    const auto work = [&](int worker) {
        for (int i = next.fetch_add(1); i < total && !interruptRequested(); i = next.fetch_add(1)) {
            const Job& job = jobs[static_cast<std::size_t>(i)];
            Status s = Status::success();
            std::string warning;
            try {
                RunSettings run;
                run.progress = [&](double fraction) {
                    progress.update(worker, fraction);
                    return !interruptRequested();
                };
                run.stages = stagesFor(workers, cores, job.output != Output::File);
                run.exportWorkers =
                    exportWorkersFor(workers, cores, config.exportSettings.symbols != nullptr);
                run.warning = &warning;
                s = convertAdmitted(config, job, budget, std::move(run));
            } catch (const std::bad_alloc&) {
                s = notEnoughMemory(0, 0);
            }
            // A damaged picture converted: said once the art is out, never between its lines.
            if (s && !warning.empty() && !config.quiet)
                progress.report(failureLine(job.input, {ErrorCode::Unreadable, warning}));
            if (!s) {
                anyFailed = true;
                // After an interrupt every running job stops; that needs no line each.
                if (s.error().code != ErrorCode::Cancelled && !interruptRequested())
                    progress.report(failureLine(job.input, s.error()));
            }
            progress.pictureDone(worker);
        }
    };
    {
        // The calling thread is a worker too; a thread that cannot be started leaves the batch to fewer.
        std::vector<std::jthread> pool;
        pool.reserve(static_cast<std::size_t>(workers));
        for (int w = 1; w < workers; ++w) {
            try {
                pool.emplace_back(work, w);
            } catch (const std::system_error&) {
                break;
            }
        }
        work(0);
    }
    progress.finish();
    return anyFailed ? kExitSomeFailed : kExitSuccess;
}

int runProgram(int argc, char** argv) {
    // A file beyond RLIMIT_FSIZE is then a write that fails with EFBIG, reported like a full disk, instead
    // of a signal that ends the program with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // Before anything is opened: a file, pipe or eventfd on a closed 1 or 2 would receive the art or the
    // messages meant for it.
    const int closed = reopenClosedStandardStreams();
    const unsigned cores = std::thread::hardware_concurrency();
    Streams streams = inspectStreams(STDOUT_FILENO, STDERR_FILENO);
    streams.closed = closed;
    ParseResult parsed = parseArguments(argc, argv, cores == 0 ? 1 : static_cast<int>(cores), streams);
    const auto usageError = [](const std::string& message) {
        std::fputs((prefixed(message) + "\nTry 'pixolune-convert --help' for more information.\n").c_str(),
                   stderr);
        return kExitUsage;
    };
    if (const auto* e = std::get_if<UsageError>(&parsed)) return usageError(e->message);
    const Config& config = std::get<Config>(parsed);
    const auto closedStream = [&](int fd, const char* name) {
        if ((closed & (1 << fd)) == 0) return false;
        std::fputs((prefixed(std::string(name) + " is closed") + "\n").c_str(), stderr);
        return true;
    };
    if ((config.help || config.version || config.toStandardOutput()) &&
        closedStream(STDOUT_FILENO, "standard output"))
        return kExitSomeFailed;
    if (!config.help && !config.version &&
        std::find(config.inputs.begin(), config.inputs.end(), kStandardInput) != config.inputs.end() &&
        closedStream(STDIN_FILENO, "standard input"))
        return kExitSomeFailed;
    if (config.help) {
        // Wrapped for the terminal that shows it, if it is narrower than the usual 80 columns.
        const int columns = streams.outIsTerminal && streams.size ? streams.size->columns : 0;
        std::fputs(helpText(helpWidth(columns)).c_str(), stdout);
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitSomeFailed;
    }
    if (config.version) {
        std::fputs((versionText() + "\n").c_str(), stdout);
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitSomeFailed;
    }
    auto planned = planJobs(config);
    if (const auto* e = std::get_if<UsageError>(&planned)) return usageError(e->message);
    if (Status s = makeOutputFolder(config); !s) {
        std::fputs((prefixed(s.error().detail) + "\n").c_str(), stderr);
        return kExitSomeFailed;
    }

    // An interrupt stops the workers at their next row and a wait at its next look; each discards its
    // temporary file, and then the program ends by the same signal. Without SA_RESTART, a system call
    // that waits on this thread returns at once.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);

#ifdef __GLIBC__
    // Every picture allocates and frees buffers of several MiB. Kept in the heap instead of going back to
    // the system, they are reused by the next picture already paged in, instead of being faulted in afresh
    // as zeroed pages: a third less time for a batch of 1920 x 1080 pictures on one worker. (32 MiB is the
    // most glibc allows; larger pictures keep their own mappings.)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
    RunOptions options;
    options.progressBar = !config.quiet && progressBarAllowed(streams, config.toStandardOutput()) &&
                          !(config.pipedToTerminal && streams.errIsThatTerminal);
    // A reader that leaves (| head) ends the run as an interrupt does, so the bar is erased first; the
    // program then ends by SIGPIPE as before.
    if (options.progressBar) sigaction(SIGPIPE, &action, nullptr);
    const int status = runJobs(config, std::get<std::vector<Job>>(planned), options);
    if (const int sig = gInterrupted.load(); sig != 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    return status;
}

}  // namespace pixolune::cli
