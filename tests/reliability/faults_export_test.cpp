// Exports of all four forms, through the settings dialog and through the converter, onto a file system that
// is full, that fills up during the write, or that is mounted read-only: for a new file and over an existing
// one, for a small and a large picture. The failure is reported, an old file stays byte for byte, no
// temporary file is left, and the same export to a good folder then works.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "child_process.h"
#include "cli/run_program.h"
#include "corpus.h"
#include "export/export_driver.h"
#include "main_window/form1_harness.h"
#include "main_window/form3.h"
#include "mount_namespace.h"
#include "support/case_names.h"

namespace pixolune::reliability {
namespace {

using testing::label;

using testing::Form1Harness;

QString u8(const char* s) { return QString::fromUtf8(s); }

enum class Fault { Full, FillsUp, ReadOnly };

struct FaultInfo {
    Fault fault;
    const char* name;
    const char* reason;  // the system's words in the message
};
void PrintTo(const FaultInfo& c, std::ostream* os) { *os << c.name; }  // what GetParam() shows
const FaultInfo kFaults[] = {{Fault::Full, "full", "No space left on device"},
                             {Fault::FillsUp, "fills_up", "No space left on device"},
                             {Fault::ReadOnly, "read_only", "Read-only file system"}};

struct Form {
    int mode;
    const char* ext;
    const char* cliFormat;
    int reduction;  // the tone reduction the standard forms need first; 0 for none
};
const Form kForms[] = {
    {0, ".bmp", "bmp", 0}, {1, ".txt", "txt", 4}, {2, ".html", "html", 4}, {3, ".html", "hi-html", 0}};

constexpr int kFsKib = 1024;
// The large picture's high-grade page is about 3 MB, its bitmap 270 KB: larger than what is left when the
// file system fills up during the write. The small one fits anywhere.
Picture pictureOfSize(bool large) { return testing::pattern(large ? 300 : 6, large ? 300 : 5); }

// One export case on the prepared file system: old file or none, then the fault, then the attempt.
struct Case {
    const Form& form;
    bool existing;
    bool large;
    QString name() const {
        return QStringLiteral("out-%1-%2-%3%4")
            .arg(form.mode)
            .arg(existing ? QStringLiteral("over") : QStringLiteral("new"))
            .arg(large ? QStringLiteral("large") : QStringLiteral("small"))
            .arg(QString::fromLatin1(form.ext));
    }
};

const std::string kOld = "the old export, which must survive\r\n";

bool applyFault(Tmpfs& fs, Fault f) {
    switch (f) {
        case Fault::Full:
            return fs.fill();
        case Fault::FillsUp:
            return fs.fill(64);
        case Fault::ReadOnly:
            return fs.remountReadOnly();
    }
    return false;
}

void undoFault(Tmpfs& fs, Fault f) {
    if (f == Fault::ReadOnly) {
        ASSERT_TRUE(fs.remountWritable());
    } else {
        fs.makeRoom();
    }
    fs.clear();
}

// Whether this case must fail: a small export still fits where the disk only fills up.
bool mustFail(Fault f, bool large) { return f != Fault::FillsUp || large; }

QStringList expectedEntries(const Case& c, Fault f, bool written) {
    QStringList names;
    if (f != Fault::ReadOnly) names << QString::fromLatin1(kFillerName);
    if (c.existing || written) names << c.name();
    names.sort();
    return names;
}

using cli::testing::engineBytes;

class ExportFaults : public ::testing::TestWithParam<FaultInfo> {
  protected:
    void SetUp() override {
        if (!mountsUnavailable().empty()) GTEST_SKIP() << mountsUnavailable();
    }
};

struct DialogHarness : Form1Harness {
    Form3& openDialog() {
        QApplication::processEvents();  // the dialog unloaded by the last export goes away first
        form->controls().CmdWrite->click();
        Form3* d = form->form3();
        d->Form_Activate();
        return *d;
    }
    // Runs the export of the given form to `path` as a user would: the dialog, the form's option, OK.
    void exportTo(const Form& f, const QString& path) {
        Form3& d = openDialog();
        if (f.mode == 0) d.SaveStyle[2]->click();
        if (f.mode == 1) d.SaveStyle[1]->click();
        ASSERT_EQ(d.SaveMode(), exporting::ExportMode(f.mode));
        dialogAnswers.push_back(path);
        d.Command1_Click();
    }
};

TEST_P(ExportFaults, TheSettingsDialogReportsTheFailureAndKeepsTheOldFile) {
    const FaultInfo& fault = GetParam();
    Tmpfs fs(kFsKib);
    ASSERT_TRUE(fs.mounted()) << fs.error();
    QTemporaryDir good;
    int survived = 0;
    for (const Form& form : kForms)
        for (bool existing : {false, true})
            for (bool large : {false, true}) {
                const Case c{form, existing, large};
                SCOPED_TRACE(c.name().toStdString() + " on a " + fault.name + " file system");
                DialogHarness h;
                h.loadPicture(pictureOfSize(large));
                if (form.reduction) h.form->controls().CmdMain.at(form.reduction)->click();
                const QString target = fs.file(c.name());
                if (existing) testing::writeBytes(target, QByteArray::fromStdString(kOld));
                ASSERT_TRUE(applyFault(fs, fault.fault));

                h.exportTo(form, target);
                const bool failed = mustFail(fault.fault, large);
                if (failed) {
                    ASSERT_EQ(h.messages.size(), 1u);
                    EXPECT_EQ(h.messages[0].title, u8("警告"));
                    EXPECT_TRUE(
                        h.messages[0].text.startsWith(u8("ファイルを保存できませんでした。\r") + target))
                        << h.messages[0].text.toStdString();
                    EXPECT_TRUE(h.messages[0].text.contains(QString::fromLatin1(fault.reason)))
                        << h.messages[0].text.toStdString();
                    if (existing) {
                        EXPECT_EQ(readFileBytes(target), kOld);
                    }
                    ++survived;
                } else {
                    EXPECT_TRUE(h.messages.empty());
                }
                EXPECT_EQ(fs.entries(), expectedEntries(c, fault.fault, !failed));
                EXPECT_EQ(h.form->form3(), nullptr);
                EXPECT_TRUE(h.form->controls().Frame2->isEnabled());
                EXPECT_TRUE(h.form->controls().CmdWrite->isEnabled());

                // The same export to a good folder gives exactly the engine's bytes.
                h.messages.clear();
                const QString retry = QDir(good.path()).filePath(c.name());
                h.exportTo(form, retry);
                EXPECT_TRUE(h.messages.empty());
                StringSink expected;
                ASSERT_TRUE(exporting::exportPicture(
                    h.form->Picture1Surface.image(),
                    exporting::ExportSettings{exporting::ExportMode(form.mode), h.form->NowType}, expected));
                EXPECT_TRUE(readFileBytes(retry) == expected.bytes);
                undoFault(fs, fault.fault);
            }
    RecordProperty("faults_survived", survived);
}

TEST_P(ExportFaults, TheConverterReportsTheFailureExitsOneAndKeepsTheOldFile) {
    const FaultInfo& fault = GetParam();
    Tmpfs fs(kFsKib);
    ASSERT_TRUE(fs.mounted()) << fs.error();
    QTemporaryDir good;
    int survived = 0;
    for (bool large : {false, true}) {
        const QString input = testing::writeBmpFile(
            QDir(good.path()).filePath(large ? QStringLiteral("large.bmp") : QStringLiteral("small.bmp")),
            pictureOfSize(large));
        for (const Form& form : kForms)
            for (bool existing : {false, true}) {
                const Case c{form, existing, large};
                SCOPED_TRACE(c.name().toStdString() + " on a " + fault.name + " file system");
                std::vector<std::string> args{"-q", "-f", form.cliFormat};
                if (form.reduction) args.insert(args.end(), {"--op", std::to_string(form.reduction)});
                const QString target = fs.file(c.name());
                if (existing) testing::writeBytes(target, QByteArray::fromStdString(kOld));
                ASSERT_TRUE(applyFault(fs, fault.fault));

                std::vector<std::string> toTarget = args;
                toTarget.insert(toTarget.end(), {"-o", target.toStdString(), input.toStdString()});
                const ChildRun run = runChild(converterPath(), toTarget);
                const bool failed = mustFail(fault.fault, large);
                if (failed) {
                    EXPECT_EQ(run.exitCode, 1);
                    EXPECT_NE(run.err.find("pixolune-convert: " + input.toStdString() + ": " +
                                           target.toStdString()),
                              std::string::npos)
                        << run.err;
                    EXPECT_NE(run.err.find(fault.reason), std::string::npos) << run.err;
                    if (existing) {
                        EXPECT_EQ(readFileBytes(target), kOld);
                    }
                    ++survived;
                } else {
                    EXPECT_EQ(run.exitCode, 0) << run.err;
                }
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(fs.entries(), expectedEntries(c, fault.fault, !failed));

                const QString retry = QDir(good.path()).filePath(c.name());
                std::vector<std::string> toGood = args;
                toGood.insert(toGood.end(), {"-o", retry.toStdString(), input.toStdString()});
                const ChildRun again = runChild(converterPath(), toGood);
                EXPECT_EQ(again.exitCode, 0) << again.err;
                EXPECT_TRUE(readFileBytes(retry) == engineBytes(args, input.toStdString()));
                undoFault(fs, fault.fault);
            }
    }
    RecordProperty("faults_survived", survived);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, ExportFaults, ::testing::ValuesIn(kFaults), testing::ByCaseName{});

}  // namespace
}  // namespace pixolune::reliability
