// The converter's command line: any arguments (the input split at NUL bytes) are parsed without a crash,
// into a configuration or a one-line usage message; and when they are a usage error, the whole program run
// on them ends with status 2 having written nothing: nothing on standard output, no file anywhere (it runs
// in an empty folder, which must stay empty).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/options.h"
#include "fuzz_check.h"

namespace {

using namespace pixolune::cli;

// An empty folder of this process, removed again at exit.
struct Sandbox {
    std::string folder;
    Sandbox() {
        char name[] = "/tmp/pixolune-arguments-fuzz-XXXXXX";
        const char* made = ::mkdtemp(name);
        FUZZ_CHECK(made != nullptr, "a sandbox folder");
        folder = made;
    }
    ~Sandbox() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

const std::string& sandbox() {
    static const Sandbox box;
    return box.folder;
}

bool isEmptyFolder(const std::string& folder) {
    std::error_code ec;
    return std::filesystem::is_empty(folder, ec) && !ec;
}

// Runs the program on `args` inside the sandbox with standard output in a file and standard error
// discarded; returns its status and whether it wrote to standard output.
int runInSandbox(std::vector<std::string> args, bool& wroteOutput) {
    std::vector<char*> argv{const_cast<char*>("pixolune-convert")};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string outPath = sandbox() + "-stdout";
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(savedOut >= 0 && savedErr >= 0 && out >= 0 && null >= 0 && here >= 0, "redirections");
    ::dup2(out, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    FUZZ_CHECK(::chdir(sandbox().c_str()) == 0, "into the sandbox");

    const int status = runProgram(static_cast<int>(argv.size()) - 1, argv.data());

    std::fflush(stdout);
    std::fflush(stderr);
    FUZZ_CHECK(::fchdir(here) == 0, "back from the sandbox");
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    struct stat st {};
    ::fstat(out, &st);
    wroteOutput = st.st_size != 0;
    for (int fd : {savedOut, savedErr, out, null, here}) ::close(fd);
    ::unlink(outPath.c_str());
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size && args.size() <= 32; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    if (size == 0) args.clear();

    const ParseResult parsed = parseArguments(args, 4);
    bool usageError = false;
    if (const auto* e = std::get_if<UsageError>(&parsed)) {
        FUZZ_CHECK(!e->message.empty(), "a usage error says what is wrong");
        usageError = true;
    } else {
        const Config& c = std::get<Config>(parsed);
        if (c.help || c.version) return 0;
        FUZZ_CHECK(!c.inputs.empty(), "a configuration names its inputs");
        FUZZ_CHECK(c.output.has_value() != c.outputDir.has_value(), "one output or one output folder");
        FUZZ_CHECK(c.jobs >= 1, "at least one worker");
        FUZZ_CHECK(static_cast<std::size_t>(c.exportSettings.saveMode) <
                       pixolune::exporting::allExportForms().size(),
                   "an export mode");
        // Relative to the sandbox, where the program would run: planning looks but never writes.
        const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        FUZZ_CHECK(here >= 0 && ::chdir(sandbox().c_str()) == 0, "into the sandbox");
        const auto planned = planJobs(c);
        FUZZ_CHECK(::fchdir(here) == 0, "back from the sandbox");
        ::close(here);
        usageError = std::holds_alternative<UsageError>(planned);
    }
    FUZZ_CHECK(isEmptyFolder(sandbox()), "parsing and planning write nothing");
    // Only a usage error is run as a whole program: anything else would convert real files.
    if (!usageError) return 0;
    bool wroteOutput = false;
    const int status = runInSandbox(args, wroteOutput);
    FUZZ_CHECK(status == kExitUsage, "a usage error exits with status 2");
    FUZZ_CHECK(!wroteOutput, "a usage error writes nothing on standard output");
    FUZZ_CHECK(isEmptyFolder(sandbox()), "a usage error writes no file");
    return 0;
}
