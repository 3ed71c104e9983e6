// The bad-input corpus through the real converter and, for the dimension bombs, through the window in a
// process of its own: the right outputs and refusals, outputs that do not depend on what the heap held before
// (freed and fresh memory filled with two different bytes give the same files), and bombs refused at once
// with little memory.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "child_process.h"
#include "corpus.h"

namespace pixolune::reliability {
namespace {

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// What one converter run over the whole corpus gave: the outputs by input name, the failure lines by input
// name, and the run itself.
struct CorpusRun {
    ChildRun run;
    std::map<std::string, std::string> outputs;
    std::map<std::string, std::string> failures;
    std::vector<std::string> strayLines;  // neither a failure line nor a decoder's warning
};

// Freed memory gets the byte `perturb` and fresh memory its complement, in glibc's allocator and in the
// sanitizer's, so a pixel the decoder never wrote takes a value that depends on it.
CorpusRun convertCorpus(const Corpus& corpus, const QString& outDir, int jobs, int perturb) {
    std::vector<std::string> args{"-q", "-f", "bmp", "-j", std::to_string(jobs), "-O", outDir.toStdString(),
                                  "--"};
    for (const CorpusEntry& e : corpus.entries()) args.push_back(e.name);
    ChildOptions options;
    options.cwd = corpus.folder().toStdString();
    options.env["MALLOC_PERTURB_"] = std::to_string(perturb);
    options.env["ASAN_OPTIONS"] = withAsanOptions("malloc_fill_byte=" + std::to_string(255 - perturb) +
                                                  ":max_malloc_fill_size=268435456");
    CorpusRun r;
    r.run = runChild(converterPath(), args, options);
    for (const CorpusEntry& e : corpus.entries()) {
        const QString out = QDir(outDir).filePath(
            QString::fromStdString(e.name.substr(0, e.name.rfind('.'))) + QStringLiteral(".bmp"));
        if (QFile::exists(out)) r.outputs[e.name] = readFileBytes(out);
    }
    const std::string prefix = "pixolune-convert: ";
    std::size_t at = 0;
    while (at < r.run.err.size()) {
        std::size_t end = r.run.err.find('\n', at);
        if (end == std::string::npos) end = r.run.err.size();
        const std::string line = r.run.err.substr(at, end - at);
        at = end + 1;
        if (line.rfind(prefix, 0) != 0) {
            if (!line.empty() && line.rfind("qt.gui.imageio", 0) != 0) r.strayLines.push_back(line);
            continue;
        }
        const std::string rest = line.substr(prefix.size());
        // The longest name that the line starts with (names may contain ": ").
        std::string best;
        for (const CorpusEntry& e : corpus.entries())
            if (e.name.size() > best.size() && rest.rfind(e.name + ": ", 0) == 0) best = e.name;
        if (best.empty())
            r.strayLines.push_back(line);
        else
            r.failures[best] = rest.substr(best.size() + 2);
    }
    return r;
}

TEST(CorpusThroughTheConverter, EveryFileGivesItsPicturesOrItsRefusalAndNoOutputDependsOnTheHeap) {
    const Corpus& corpus = Corpus::built();
    QTemporaryDir first;
    QTemporaryDir second;
    const CorpusRun a = convertCorpus(corpus, first.path(), cores(), 0xA5);
    const CorpusRun b = convertCorpus(corpus, second.path(), 1 + cores() / 2, 0x3C);
    ASSERT_EQ(a.run.signal, 0) << a.run.err.substr(0, 4000);
    EXPECT_EQ(a.run.exitCode, 1);
    EXPECT_EQ(b.run.exitCode, 1);
    for (const CorpusRun* r : {&a, &b}) {
        EXPECT_TRUE(r->strayLines.empty()) << r->strayLines.front();
    }

    int loaded = 0;
    int refused = 0;
    for (const CorpusEntry& entry : corpus.entries()) {
        const CorpusEntry& e = entry;
        SCOPED_TRACE(e.name);
        const auto out = a.outputs.find(e.name);
        const auto failure = a.failures.find(e.name);
        EXPECT_NE(out == a.outputs.end(), failure == a.failures.end())
            << "an output and a failure, or neither";
        if (out == a.outputs.end()) {
            ++refused;
            EXPECT_TRUE(e.mayBeRefused()) << (failure != a.failures.end() ? failure->second : "");
            if (failure != a.failures.end()) {
                const bool limit = failure->second.find("limit") != std::string::npos;
                EXPECT_EQ(limit, e.expect == Expect::TooLarge) << failure->second;
            }
        } else {
            ++loaded;
            const std::optional<Picture> p = parseBmp24(out->second);
            ASSERT_TRUE(p) << "not a 24-bit bitmap";
            EXPECT_EQ(corpus.judgeLoaded(e, *p), "");
        }
        // The second run, with other bytes in fresh and freed memory and another number of workers.
        const auto other = b.outputs.find(e.name);
        EXPECT_EQ(other != b.outputs.end(), out != a.outputs.end());
        if (other != b.outputs.end() && out != a.outputs.end()) {
            EXPECT_TRUE(other->second == out->second);
        }
    }
    RecordProperty("files", static_cast<int>(corpus.entries().size()));
    RecordProperty("refused", refused);
    RecordProperty("loaded", loaded);
}

// The bombs one by one, each in a process of its own: the converter, and the window's load command.
TEST(CorpusBombs, AreRefusedWithinASecondAndWithLittleMemoryByBothFrontEnds) {
    const Corpus& corpus = Corpus::built();
    QTemporaryDir out;
    const CorpusEntry* small = corpus.find("bmp-24bit.bmp");
    ASSERT_NE(small, nullptr);
    ChildOptions quietAsan;
    // Peak memory is the figure here: no quarantine that keeps freed blocks resident.
    quietAsan.env["ASAN_OPTIONS"] = withAsanOptions("quarantine_size_mb=0");
    quietAsan.deadline = std::chrono::seconds(60);
    quietAsan.measurePeak = true;

    const auto cli = [&](const CorpusEntry& e) {
        return runChild(converterPath(),
                        {"-q", "-f", "bmp", "-o", (out.path() + QStringLiteral("/x.bmp")).toStdString(), "--",
                         corpus.path(e).toStdString()},
                        quietAsan);
    };
    const auto gui = [&](const CorpusEntry& e) {
        return runChild(binPath("reliability_gui_probe"), {"load", corpus.path(e).toStdString()}, quietAsan);
    };
    const ChildRun cliBase = cli(*small);
    const ChildRun guiBase = gui(*small);
    ASSERT_EQ(cliBase.exitCode, 0) << cliBase.err;
    ASSERT_EQ(guiBase.exitCode, 0) << guiBase.err;
    ASSERT_EQ(guiBase.out.rfind("loaded 13 7\n", 0), 0u) << guiBase.out;

    long worstCli = 0;
    long worstGui = 0;
    int bombs = 0;
    for (const CorpusEntry& e : corpus.entries()) {
        if (!e.isBomb()) continue;
        SCOPED_TRACE(e.name);
        ++bombs;
        const ChildRun c = cli(e);
        const ChildRun g = gui(e);
        ASSERT_FALSE(c.timedOut);
        ASSERT_FALSE(g.timedOut);
        EXPECT_EQ(c.signal, 0);
        EXPECT_EQ(g.signal, 0);
        if (e.expect == Expect::TooLarge) {
            EXPECT_EQ(c.exitCode, 1);
            EXPECT_NE(c.err.find("limit"), std::string::npos) << c.err;
            EXPECT_EQ(g.out.rfind("refused 画像が大きすぎます。\n", 0), 0u) << g.out;
        }
        // A bomb that loads (a PNG whose chunks or data after its last row are skipped) gives its picture.
        if (e.expect == Expect::Load) {
            EXPECT_EQ(c.exitCode, 0) << c.err;
            EXPECT_EQ(g.out.rfind("loaded ", 0), 0u) << g.out;
        }
        // The time of the load itself as the window measured it, and the whole converter run.
        const double guiMs = std::stod(g.out.substr(g.out.find("ms ") + 3));
        EXPECT_LT(guiMs, 1000.0);
        EXPECT_LT(c.wallMs, 1000.0 + (kSanitized ? 4000.0 : 0.0));
        // Above the same program's run on a small picture: the memory the bomb made it take.
        EXPECT_LT(c.maxRssKib - cliBase.maxRssKib, 100 * 1024) << c.maxRssKib << " KiB";
        EXPECT_LT(g.maxRssKib - guiBase.maxRssKib, 100 * 1024) << g.maxRssKib << " KiB";
        if (!kSanitized) {
            EXPECT_LT(c.maxRssKib, 100 * 1024);
            EXPECT_LT(g.maxRssKib, 100 * 1024);
        }
        worstCli = std::max(worstCli, c.maxRssKib);
        worstGui = std::max(worstGui, g.maxRssKib);
        std::printf("bomb %-48s converter %6.0f ms %7ld KiB   window load %6.1f ms %7ld KiB\n",
                    e.name.c_str(), c.wallMs, c.maxRssKib, guiMs, g.maxRssKib);
    }
    std::printf("baseline (a 13 x 7 picture): converter %ld KiB, window %ld KiB\n", cliBase.maxRssKib,
                guiBase.maxRssKib);
    EXPECT_GE(bombs, 10);
    RecordProperty("bombs", bombs);
    RecordProperty("worst_converter_kib", static_cast<int>(worstCli));
    RecordProperty("worst_window_kib", static_cast<int>(worstGui));
}

}  // namespace
}  // namespace pixolune::reliability
