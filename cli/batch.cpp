#include "cli/batch.h"

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "cli/convert.h"
#include "cli/help.h"
#include "cli/pipelined_sink.h"
#include "cli/progress.h"
#include "export/export_driver.h"
#include "platform/atomic_file.h"

namespace pixolune::cli {
namespace {

namespace fs = std::filesystem;

std::string prefixed(std::string_view text) { return std::string(kProgramName) + ": " + std::string(text); }

// Converts through a PipelinedSink into `out`, so the text is produced while the previous chunk is being
// written. When the real sink failed, its own error says more than the export's.
Status convertInto(const Config& config, const Job& job, ByteSink& out, const ProgressHook& hook,
                   Stages stages, DeferredRelease& release, const std::function<Status()>& outStatus) {
    PipelinedSink pipe(out);
    Status s = convertFile(config, job.input, pipe, hook, stages, &release);
    pipe.finish();
    if (Status o = outStatus(); !o) return o;
    return s;
}

// Writes one job's output: to a temporary file renamed over the target only when everything was written,
// or straight to standard output.
Status runJob(const Config& config, const Job& job, const ProgressHook& hook, Stages stages) {
    // Declared first, so the picture is freed while the output is still being flushed and synced.
    DeferredRelease release;
    if (job.target == "-") {
        FdSink out(STDOUT_FILENO);
        return convertInto(config, job, out, hook, stages, release, [&] { return out.finish(); });
    }
    AtomicFileSink file;
    if (Status s = file.open(QString::fromStdString(job.target)); !s) return s;
    Status s = convertInto(config, job, file, hook, stages, release, [&] { return file.status(); });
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
            return "not a readable BMP, JPEG or GIF picture";
        case ErrorCode::TooLarge:
            return "the picture is too large to decode";
        case ErrorCode::WriteFailed:
            return "the output could not be written";
        case ErrorCode::Cancelled:
            return "interrupted";
        default:
            return "the conversion failed";
    }
}

// "pixolune-convert: INPUT: REASON"; the loader's details already start with the file's name.
std::string failureLine(const std::string& input, const Error& e) {
    const std::string reason = reasonOf(e);
    if (reason.starts_with(input + ": ")) return prefixed(reason);
    return prefixed(input + ": " + reason);
}

// The signal that asked the program to stop, 0 while none did.
std::atomic<int> gInterrupted{0};

void onInterrupt(int sig) { gInterrupted.store(sig); }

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
        const std::string target =
            config.toStandardOutput() ? std::string("-") : exporting::completeExtension(mode, *config.output);
        for (const std::string& input : config.inputs) jobs.push_back({input, target});
        return jobs;
    }
    const fs::path dir(*config.outputDir);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return UsageError{"-O " + *config.outputDir + ": no such folder"};

    std::map<std::string, std::string> inputOfTarget;
    for (const std::string& input : config.inputs) {
        const std::string target = (dir / outputFileName(mode, input)).string();
        const std::string key = fs::path(target).lexically_normal().string();
        if (const auto it = inputOfTarget.find(key); it != inputOfTarget.end())
            return UsageError{"the inputs " + it->second + " and " + input + " would both be written to " +
                              target};
        inputOfTarget.emplace(key, input);
        jobs.push_back({input, target});
    }
    return jobs;
}

Stages stagesFor(int workers, int cores, bool toStandardOutput) {
    if (toStandardOutput || cores < 2) return Stages::Sequential;
    return workers == 1 || 4 * workers <= cores ? Stages::Overlapped : Stages::Sequential;
}

int runJobs(const Config& config, const std::vector<Job>& jobs, const RunOptions& options) {
    const int total = static_cast<int>(jobs.size());
    const int workers = std::clamp(config.jobs, 1, std::max(total, 1));
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    Progress progress(options.err, total, workers, options.progressBar);
    std::atomic<int> next{0};
    std::atomic<bool> anyFailed{false};

    const auto work = [&](int worker) {
        for (int i = next.fetch_add(1); i < total; i = next.fetch_add(1)) {
            const Job& job = jobs[static_cast<std::size_t>(i)];
            const Status s = runJob(
                config, job,
                [&](double fraction) {
                    progress.update(worker, fraction);
                    return !(options.interrupted &&
                             options.interrupted->load(std::memory_order_relaxed) != 0);
                },
                stagesFor(workers, cores, job.target == "-"));
            if (!s) {
                anyFailed = true;
                // After an interrupt every running job stops; that needs no line each.
                if (s.error().code != ErrorCode::Cancelled)
                    progress.report(failureLine(job.input, s.error()));
            }
            progress.pictureDone(worker);
        }
    };
    if (workers == 1) {
        work(0);
    } else {
        std::vector<std::jthread> pool;
        pool.reserve(static_cast<std::size_t>(workers));
        for (int w = 0; w < workers; ++w) pool.emplace_back(work, w);
    }
    progress.finish();
    return anyFailed ? kExitSomeFailed : kExitSuccess;
}

int runProgram(int argc, char** argv) {
    const unsigned cores = std::thread::hardware_concurrency();
    ParseResult parsed = parseArguments(argc, argv, cores == 0 ? 1 : static_cast<int>(cores));
    const auto usageError = [](const std::string& message) {
        std::fputs((prefixed(message) + "\nTry 'pixolune-convert --help' for more information.\n").c_str(),
                   stderr);
        return kExitUsage;
    };
    if (const auto* e = std::get_if<UsageError>(&parsed)) return usageError(e->message);
    const Config& config = std::get<Config>(parsed);
    if (config.help) {
        std::fputs(helpText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitSomeFailed;
    }
    if (config.version) {
        std::fputs((versionText() + "\n").c_str(), stdout);
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitSomeFailed;
    }
    auto planned = planJobs(config);
    if (const auto* e = std::get_if<UsageError>(&planned)) return usageError(e->message);

    // An interrupt stops the workers at their next row; each discards its temporary file, and then the
    // program ends by the same signal.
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
    // Qt ties its plugin loaders to the main thread, which without an application object is whichever
    // thread touched Qt first: a worker that may already be gone when the next one loads a decoder. The
    // core application (no display needed) pins it to this thread.
    QCoreApplication app(argc, argv);

    RunOptions options;
    options.progressBar = !config.quiet && isatty(STDERR_FILENO) == 1;
    options.interrupted = &gInterrupted;
    const int status = runJobs(config, std::get<std::vector<Job>>(planned), options);
    if (const int sig = gInterrupted.load(); sig != 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    return status;
}

}  // namespace pixolune::cli
