// Load held over time. The window through many load / operation / undo / export cycles: every cycle gives
// the right pictures and bytes, the snapshot on disk stays valid, and the process's memory stays flat. The
// converter over the whole corpus again and again: the same bytes every time, exactly the same refusals, no
// leak reported, and a batch of the corpus several times over needs no more memory than the corpus once.
//
// The default run is short. PIXOLUNE_LONG=1 with the long settings (ctest -L long, or
// scripts/reliability-report) runs 1000 cycles and 50 corpus rounds twice.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "child_process.h"
#include "corpus.h"
#include "desktop/local_files.h"
#include "export/export_driver.h"
#include "main_window/form1_harness.h"
#include "main_window/form3.h"
#include "main_window/snapshot_store.h"

namespace pixolune::reliability {
namespace {

using testing::label;

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::atoi(v) : fallback;
}

// A long variant runs only when asked for: its ctest entry sets PIXOLUNE_SOAK_LONG, the user PIXOLUNE_LONG.
bool skipLong() { return std::getenv("PIXOLUNE_SOAK_LONG") && !std::getenv("PIXOLUNE_LONG"); }
#define SKIP_UNLESS_ASKED() \
    if (skipLong()) GTEST_SKIP() << "a long run: set PIXOLUNE_LONG=1 (scripts/reliability-report does)"

long residentKib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

struct Window : testing::Form1Harness {
    Form3& openDialog() {
        // The dialog the last export unloaded waits for the event loop to delete it; a running program's
        // loop does that at once, this driver has no loop of its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        form->controls().CmdWrite->click();
        Form3* d = form->form3();
        d->Form_Activate();
        return *d;
    }
};

TEST(GuiCycles, LoadOperationUndoExportKeepsPicturesBytesSnapshotAndMemory) {
    SKIP_UNLESS_ASKED();
    const int cycles = envInt("PIXOLUNE_SOAK_CYCLES", 60);
    const Corpus& corpus = Corpus::built();
    // Pictures of every kind and shape from the corpus, loaded in turn.
    std::vector<const CorpusEntry*> pictures;
    for (const char* name :
         {"bmp-24bit.bmp", "gif-table-full-and-cleared.gif", "jpeg-progressive.jpg", "bmp-rle8-rows.bmp",
          "写真 の 名前.bmp", "gif-interlaced.gif", "jpeg-cmyk.jpg", "bmp-65535x1.bmp"}) {
        const CorpusEntry* e = corpus.find(name);
        ASSERT_NE(e, nullptr) << name;
        pictures.push_back(e);
    }
    std::map<std::string, Picture> loaded;
    for (const CorpusEntry* e : pictures) {
        Result<Picture> p = loadPictureFile(corpus.path(*e));
        ASSERT_TRUE(p) << e->name;
        loaded[e->name] = std::move(*p);
    }
    const int operations[] = {2, 4, 8, 16, 17, 18};
    const QStringList modeNames{QStringLiteral("out.bmp"), QStringLiteral("out.txt"),
                                QStringLiteral("out.html"), QStringLiteral("hi.html")};

    Window h;
    Form1& f = *h.form;
    long warm = 0;
    long peak = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const CorpusEntry& e = *pictures[static_cast<std::size_t>(cycle) % pictures.size()];
        h.load(corpus.path(e));
        ASSERT_TRUE(h.messages.empty()) << e.name;
        const Picture& whole = loaded[e.name];
        const Picture view = whole.region(0, 0, std::min(whole.width(), 300), std::min(whole.height(), 300));
        ASSERT_EQ(f.Picture1Surface.image(), view);

        const int op = operations[cycle % 6];
        f.controls().CmdMain.at(op)->click();
        ASSERT_TRUE(h.messages.empty());
        const Picture operated = f.Picture1Surface.image();
        // The snapshot on disk is the picture before the operation, readable by the loader.
        Result<Picture> snapshot = loadPictureFile(f.snapshots()->snapshotPath());
        ASSERT_TRUE(snapshot);
        ASSERT_EQ(*snapshot, view);

        f.controls().CmdUNDO->click();
        ASSERT_TRUE(h.messages.empty());
        ASSERT_EQ(f.Picture1Surface.image(), view);
        Result<Picture> exchanged = loadPictureFile(f.snapshots()->snapshotPath());
        ASSERT_TRUE(exchanged);
        ASSERT_EQ(*exchanged, operated);  // a second undo would redo
        f.controls().CmdUNDO->click();
        ASSERT_EQ(f.Picture1Surface.image(), operated);

        // Export the operated picture in one of the forms its kind offers.
        const bool gray = label(f.NowType) != QString::fromUtf8("カラー画像");
        const int mode = gray ? cycle % 4 : (cycle % 2 == 0 ? 0 : 3);
        Form3& d = h.openDialog();
        if (mode == 0) d.SaveStyle[2]->click();
        if (mode == 1) d.SaveStyle[1]->click();
        if (mode == 3 && gray) d.StringStyle[1]->click();
        ASSERT_EQ(d.SaveMode(), exporting::ExportMode(mode));
        const QString target = h.file(modeNames[mode]);
        h.dialogAnswers.push_back(target);
        d.Command1_Click();
        ASSERT_TRUE(h.messages.empty());
        StringSink expected;
        ASSERT_TRUE(exporting::exportPicture(
            f.Picture1Surface.image(), exporting::ExportSettings{exporting::ExportMode(mode), f.NowType},
            expected));
        ASSERT_TRUE(readFileBytes(target) == expected.bytes);

        if (cycle == std::max(8, cycles / 10)) warm = residentKib();
        peak = std::max(peak, residentKib());
    }
    const long end = residentKib();
    std::printf("window: %d cycles, resident %ld KiB after warm-up, %ld KiB at the end, peak %ld KiB\n",
                cycles, warm, end, peak);
    RecordProperty("cycles", cycles);
    RecordProperty("resident_warm_kib", static_cast<int>(warm));
    RecordProperty("resident_end_kib", static_cast<int>(end));
    // The sanitizer keeps freed memory in quarantine, so only a plain build measures growth.
    if (!kSanitized) {
        EXPECT_LT(end - warm, 16 * 1024) << "memory grew from " << warm << " to " << end << " KiB";
    }
}

// The converter over the corpus: the outputs, and the names of the refused inputs.
struct Round {
    std::map<std::string, std::string> outputs;
    std::set<std::string> refused;
    ChildRun run;
};

Round convert(const Corpus& corpus, const std::vector<std::string>& names, const QString& cwd, bool measure) {
    QTemporaryDir out;
    std::vector<std::string> args{
        "-q", "-f", "bmp", "-j", std::to_string(cores()), "-O", out.path().toStdString(), "--"};
    args.insert(args.end(), names.begin(), names.end());
    ChildOptions o;
    o.cwd = cwd.toStdString();
    o.measurePeak = measure;
    Round r;
    r.run = runChild(converterPath(), args, o);
    for (const std::string& n : names) {
        const QString file =
            out.filePath(QString::fromStdString(n.substr(0, n.rfind('.'))) + QStringLiteral(".bmp"));
        if (QFile::exists(file))
            r.outputs[n] = readFileBytes(file);
        else
            r.refused.insert(n);
    }
    (void)corpus;
    return r;
}

TEST(ConverterRounds, TheWholeCorpusAgainAndAgainGivesTheSameBytesTheSameRefusalsAndNoLeak) {
    SKIP_UNLESS_ASKED();
    const int rounds = envInt("PIXOLUNE_SOAK_ROUNDS", 1);
    const int series = envInt("PIXOLUNE_SOAK_SERIES", 1);
    const Corpus& corpus = Corpus::built();
    std::vector<std::string> names;
    std::set<std::string> mustRefuse;
    for (const CorpusEntry& e : corpus.entries()) {
        names.push_back(e.name);
        if (e.mustBeRefused()) mustRefuse.insert(e.name);
    }
    std::optional<Round> first;
    long firstPeak = 0;
    long worstPeak = 0;
    for (int s = 0; s < series; ++s)
        for (int r = 0; r < rounds; ++r) {
            SCOPED_TRACE("series " + std::to_string(s) + ", round " + std::to_string(r));
            Round now = convert(corpus, names, corpus.folder(), true);
            ASSERT_EQ(now.run.exitCode, 1) << now.run.err.substr(0, 2000);
            EXPECT_EQ(now.run.err.find("Sanitizer"), std::string::npos) << now.run.err.substr(0, 4000);
            for (const std::string& n : mustRefuse)
                EXPECT_TRUE(now.refused.count(n)) << n << " was not refused";
            if (!first) {
                firstPeak = now.run.maxRssKib;
                first = std::move(now);
                continue;
            }
            EXPECT_TRUE(now.refused == first->refused);
            EXPECT_TRUE(now.outputs == first->outputs);
            worstPeak = std::max(worstPeak, now.run.maxRssKib);
        }
    ASSERT_TRUE(first);

    // The corpus several times over in one batch, under names of their own: no more memory than once.
    const int copies = envInt("PIXOLUNE_SOAK_COPIES", 2);
    QTemporaryDir links;
    std::vector<std::string> many;
    for (int k = 0; k < copies; ++k)
        for (const std::string& n : names) {
            const std::string link = std::to_string(k) + "-" + n;
            QFile::link(corpus.folder() + QLatin1Char('/') + QString::fromStdString(n),
                        links.filePath(QString::fromStdString(link)));
            many.push_back(link);
        }
    const Round batch = convert(corpus, many, links.path(), true);
    EXPECT_EQ(batch.run.exitCode, 1);
    EXPECT_EQ(batch.refused.size(), first->refused.size() * static_cast<std::size_t>(copies));
    std::printf(
        "converter: %d x %d rounds of %zu files, %zu refused each time; peak %ld KiB first, %ld KiB worst;"
        " %d copies in one batch: peak %ld KiB\n",
        series, rounds, names.size(), first->refused.size(), firstPeak, std::max(firstPeak, worstPeak),
        copies, batch.run.maxRssKib);
    RecordProperty("files", static_cast<int>(names.size()));
    RecordProperty("refused", static_cast<int>(first->refused.size()));
    RecordProperty("peak_first_kib", static_cast<int>(firstPeak));
    RecordProperty("peak_batch_kib", static_cast<int>(batch.run.maxRssKib));
    if (!kSanitized) {
        EXPECT_LT(batch.run.maxRssKib, firstPeak + 32 * 1024) << "memory grew with the batch";
        if (worstPeak > 0) {
            EXPECT_LT(worstPeak, firstPeak + 32 * 1024);
        }
    }
}

// Valgrind's leak check over the valid and damaged files (not the truncation sweeps: the same code paths, a
// hundred times slower under valgrind). Long runs only, and only where valgrind is installed.
TEST(ConverterUnderValgrind, LeaksNothingDefinitely) {
    if (!std::getenv("PIXOLUNE_LONG")) GTEST_SKIP() << "a long run: set PIXOLUNE_LONG=1";
    if (kSanitized) GTEST_SKIP() << "the sanitizer's leak check covers this build";
    if (::access("/usr/bin/valgrind", X_OK) != 0) GTEST_SKIP() << "valgrind is not installed";
    const Corpus& corpus = Corpus::built();
    QTemporaryDir out;
    std::vector<std::string> args{"--leak-check=full",
                                  "--errors-for-leak-kinds=definite",
                                  "--error-exitcode=99",
                                  "-q",
                                  converterPath(),
                                  "-q",
                                  "-f",
                                  "bmp",
                                  "-j",
                                  "2",
                                  "-O",
                                  out.path().toStdString(),
                                  "--"};
    int files = 0;
    for (const CorpusEntry& e : corpus.entries())
        if (e.name.rfind("cut-", 0) != 0) {
            args.push_back(e.name);
            ++files;
        }
    ChildOptions o;
    o.cwd = corpus.folder().toStdString();
    const ChildRun run = runChild("/usr/bin/valgrind", args, o);
    EXPECT_EQ(run.exitCode, 1) << run.err.substr(0, 4000);
    EXPECT_EQ(run.err.find("definitely lost"), std::string::npos) << run.err.substr(0, 4000);
    std::printf("valgrind: %d files, exit %d\n", files, run.exitCode);
    RecordProperty("valgrind_files", files);
}

}  // namespace
}  // namespace pixolune::reliability
