// The converter as a program: batches with a broken input, standard output, extension completion, and
// outputs that are never left half written or replaced by a failure.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/convert.h"
#include "cli/help.h"
#include "cli/progress.h"
#include "cli/run_program.h"
#include "support/fixtures.h"

namespace pixolune::cli {
namespace {

using exporting::ExportMode;
using pixolune::cli::testing::converterPath;
using pixolune::cli::testing::runConverter;
using pixolune::testing::pattern;
using pixolune::testing::writeBmpFile;
using pixolune::testing::writeBytes;

// A file that cannot be opened gives a marker instead of an empty string, so a comparison with
// empty or expected contents cannot pass by accident.
std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Hidden files are listed too, so a temporary file left behind under a dot name breaks the exact
// comparisons in the tests. Subfolders are not listed. Sorting makes the result independent of the
// folder's own order.
std::vector<std::string> entries(const QString& dir) {
    std::vector<std::string> names;
    for (const QString& n : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
        names.push_back(n.toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// What the converter's engine path gives for these arguments, computed in this process.
std::string expected(std::vector<std::string> args, const std::string& input) {
    args.insert(args.end(), {"-o", "-", input});
    const ParseResult parsed = parseArguments(args, 1);
    // If the arguments are refused, std::get below throws, so the test fails instead of comparing
    // with an empty export.
    EXPECT_TRUE(std::holds_alternative<Config>(parsed));
    StringSink sink;
    EXPECT_TRUE(convertFile(std::get<Config>(parsed), input, sink).ok());
    return sink.bytes;
}

// A JPEG that starts like one and then stops: the decoder fails on it.
const QByteArray kBrokenJpeg = QByteArray::fromHex("FFD8FFE000104A46494600010100000100010000FFDB0043");

// Every test works in a fresh temporary folder that is removed with the fixture. path() serves the
// Qt calls, spath() the command lines.
class CliBatch : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    std::string spath(const QString& name) const { return path(name).toStdString(); }
};

// The failing input stands second of five, so the batch has to go on past it. The other names try
// the naming rule: c.picture.bmp loses its last suffix only, and d has none to lose, nor any to
// tell that it is a BMP.
TEST_F(CliBatch, OneBrokenInputFailsAloneAndLeavesNothingBehind) {
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    const std::vector<std::string> inputs = {
        writeBmpFile(path(QStringLiteral("a.bmp")), pattern(17, 9)).toStdString(),
        writeBytes(path(QStringLiteral("broken.jpg")), kBrokenJpeg).toStdString(),
        writeBmpFile(path(QStringLiteral("b.bmp")), pattern(40, 3)).toStdString(),
        writeBmpFile(path(QStringLiteral("c.picture.bmp")), pattern(1, 1)).toStdString(),
        writeBmpFile(path(QStringLiteral("d")), pattern(5, 6)).toStdString(),
    };
    const std::vector<std::string> ops = {"--op", "shade-br@30",       "--op", "16", "-f",
                                          "txt",  "--width-correction"};
    std::vector<std::string> args = ops;
    args.insert(args.end(), {"-O", spath(QStringLiteral("out")), "-j", "3"});
    args.insert(args.end(), inputs.begin(), inputs.end());

    const auto run = runConverter(args);
    EXPECT_EQ(run.exitCode, kExitSomeFailed);
    EXPECT_TRUE(run.out.empty());
    // One line for the broken input, naming it; none for the others.
    EXPECT_NE(run.err.find("pixolune-convert: " + inputs[1] + ": "), std::string::npos) << run.err;
    // A single newline in all of standard error also rules out a progress bar line or a closing
    // summary.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

    const QString out = path(QStringLiteral("out"));
    // The exact list shows that the broken input left neither a broken.txt nor a temporary file.
    EXPECT_EQ(entries(out), (std::vector<std::string>{"a.txt", "b.txt", "c.picture.txt", "d.txt"}));
    // Each output is compared with its own input's conversion, so results swapped between the jobs
    // would show. inputs[1] is the broken one and has no output.
    EXPECT_EQ(readFile(out + "/a.txt"), expected(ops, inputs[0]));
    EXPECT_EQ(readFile(out + "/b.txt"), expected(ops, inputs[2]));
    EXPECT_EQ(readFile(out + "/c.picture.txt"), expected(ops, inputs[3]));
    EXPECT_EQ(readFile(out + "/d.txt"), expected(ops, inputs[4]));
}

// The three cases cover a grey page, a colour page after a rotation, and a binary form, whose
// bytes must reach standard output unchanged.
TEST_F(CliBatch, StandardOutputStreamsTheExport) {
    const std::string input = writeBmpFile(path(QStringLiteral("p.bmp")), pattern(30, 20)).toStdString();
    for (const auto& ops : std::vector<std::vector<std::string>>{
             {"--op", "4", "-f", "html"}, {"--op", "rotate-cw", "-f", "hi-html", "--fine"}, {"-f", "bmp"}}) {
        SCOPED_TRACE(::testing::PrintToString(ops));
        std::vector<std::string> args = ops;
        args.insert(args.end(), {"-o", "-", input});
        const auto run = runConverter(args, dir.path().toStdString());
        EXPECT_EQ(run.exitCode, kExitSuccess);
        EXPECT_EQ(run.out, expected(ops, input));
        EXPECT_EQ(run.err, "");  // no progress bar: standard error is no terminal
    }
    // Writing to standard output made no file beside the input.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"p.bmp"});

    const std::string broken = writeBytes(path(QStringLiteral("x.jpg")), kBrokenJpeg).toStdString();
    const auto failed = runConverter({"-o", "-", broken});
    EXPECT_EQ(failed.exitCode, kExitSomeFailed);
    // The failure comes before the first byte of the export, so a reader of the pipe gets nothing
    // rather than a part.
    EXPECT_EQ(failed.out, "");

    // A full device: the failure is reported, not passed over.
    const auto full = runConverter({"-o", "-", "--op", "16", input}, {}, "/dev/full");
    // A write that fails counts as a failed conversion, with the same exit code as a broken input,
    // and the message names the output rather than the input.
    EXPECT_EQ(full.exitCode, kExitSomeFailed);
    EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;
}

// A suffix that fits the format is kept in whatever letter case it was typed, and .htm does for a
// page. Any other suffix is added to, not replaced: page.html written as txt becomes
// page.html.txt. The whole suffix has to match, so p.htmlx becomes p.htmlx.html.
TEST_F(CliBatch, OutputNamesAreCompletedByTheExportRules) {
    const std::string input = writeBmpFile(path(QStringLiteral("p.bmp")), pattern(3, 2)).toStdString();
    struct Case {
        std::string format;
        std::string name;
        std::string written;
    };
    const Case cases[] = {
        {"txt", "art", "art.txt"},         {"txt", "art.TXT", "art.TXT"},
        {"html", "page", "page.html"},     {"html", "page.htm", "page.htm"},
        {"hi-html", "hi.HtMl", "hi.HtMl"}, {"txt", "page.html", "page.html.txt"},
        {"bmp", "copy", "copy.bmp"},       {"bmp", "copy.Bmp", "copy.Bmp"},
        {"auto", "auto", "auto.html"},     {"html", "p.htmlx", "p.htmlx.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format + " " + c.name);
        const auto run =
            runConverter({"--op", "8", "-f", c.format, "-o", spath(QString::fromStdString(c.name)), input});
        EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;
        EXPECT_TRUE(QFile::exists(path(QString::fromStdString(c.written))));
    }
    // Here the name is derived from the input's: the folder goes and the last suffix is replaced,
    // so a.b.gif gives a.b.html. A leading dot starts a name, not a suffix, so .hidden gives
    // .hidden.txt. The casts also pin the numbers of the modes: 0 is the BMP form, 1 the text, 2
    // and 3 the pages.
    EXPECT_EQ(outputFileName(ExportMode(0), "dir/cat.jpg"), "cat.bmp");
    EXPECT_EQ(outputFileName(ExportMode(3), "a.b.gif"), "a.b.html");
    EXPECT_EQ(outputFileName(ExportMode(1), ".hidden"), ".hidden.txt");
    EXPECT_EQ(outputFileName(ExportMode(2), "noext"), "noext.html");
}

// The target exists beforehand, so a converter that opened it for writing too early would empty it
// even though the conversion fails.
TEST_F(CliBatch, AFailedConversionLeavesAnExistingOutputAsItWas) {
    const QByteArray old("the old contents\r\n");
    const std::string target = writeBytes(path(QStringLiteral("art.txt")), old).toStdString();
    const std::string broken = writeBytes(path(QStringLiteral("broken.jpg")), kBrokenJpeg).toStdString();
    const std::string small = writeBmpFile(path(QStringLiteral("small.bmp")), pattern(4, 4)).toStdString();

    // The decoder fails; then a crop that does not fit fails after the picture is loaded.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--op", "16", "-f", "txt", "-o", target, broken},
             {"--op", "crop=2,2,3,1", "--op", "16", "-f", "txt", "-o", target, small}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto run = runConverter(args);
        EXPECT_EQ(run.exitCode, kExitSomeFailed);
        EXPECT_EQ(readFile(path(QStringLiteral("art.txt"))), old.toStdString());
        // The inputs lie in the same folder as the target, so a temporary file made next to the
        // target would appear in this list.
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"art.txt", "broken.jpg", "small.bmp"}));
    }
    // The crop starts at column 2 and is 3 wide, so it would end at 5 in a picture 4 wide; its one
    // row at 2 fits. The message repeats the operation as typed and gives the picture's size.
    const auto crop = runConverter({"--op", "crop=2,2,3,1", "-f", "bmp", "-o", target, small});
    EXPECT_NE(crop.err.find("small.bmp: --op crop=2,2,3,1 does not lie inside the 4 x 4 picture"),
              std::string::npos)
        << crop.err;
}

// The crop ends at column 9 and row 9. That lies inside 12 x 10 but outside 8 x 8, so only the
// picture itself can tell, and the result is a failed input, not a usage error.
TEST_F(CliBatch, ACropThatFitsOnlySomeInputsFailsTheOthers) {
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    const std::string big = writeBmpFile(path(QStringLiteral("big.bmp")), pattern(12, 10)).toStdString();
    const std::string small = writeBmpFile(path(QStringLiteral("small.bmp")), pattern(8, 8)).toStdString();
    const auto run =
        runConverter({"--op", "crop=2,1,7,8", "-f", "bmp", "-O", spath(QStringLiteral("out")), big, small});
    EXPECT_EQ(run.exitCode, kExitSomeFailed);
    EXPECT_NE(run.err.find(small + ": --op crop=2,1,7,8 does not lie inside"), std::string::npos) << run.err;
    EXPECT_EQ(entries(path(QStringLiteral("out"))), std::vector<std::string>{"big.bmp"});
    // The expected file is built from region() and writeBmp24 without the converter's argument
    // handling, which checks that the four numbers are taken as left, top, width and height.
    StringSink bmp;
    writeBmp24(pattern(12, 10).region(2, 1, 7, 8), bmp);
    EXPECT_EQ(readFile(path(QStringLiteral("out/big.bmp"))), bmp.bytes);
}

// These mistakes must be found before the first conversion, even where some of the inputs could
// have been converted.
TEST_F(CliBatch, UsageErrorsWriteNothing) {
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const std::string a = writeBmpFile(path(QStringLiteral("a.bmp")), pattern(3, 3)).toStdString();
    // A BMP under a .jpg name in another folder: with folder and suffix dropped it gets the same
    // output name as a.bmp.
    const std::string subA = writeBmpFile(path(QStringLiteral("sub/a.jpg")), pattern(3, 3)).toStdString();
    const std::string out = spath(QStringLiteral("out"));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"-O", out, a, subA}, "would both be written to"},
        {{"-O", a, a}, "not a folder"},
        {{"--op", "crop=0,0,0,1", "-O", spath(QStringLiteral("missing")), a}, "at least 1"},
        {{"-f", "ansi", "--encoding", "shift_jis", "-O", out, a}, "-f ansi is always UTF-8"},
        {{"--chars", "ab", "-f", "hi-html", "-O", out, a}, "--chars is for gray art"},
        {{"-o", out + "/x", a, subA}, "-o takes exactly one input"},
        {{"--op", "crop=0,0,0,1", "-O", out, a}, "at least 1"},
        {{"--op", "mirror-h@20", "-O", out, a}, "takes no strength"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto run = runConverter(c.args);
        EXPECT_EQ(run.exitCode, kExitUsage);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos);
        EXPECT_EQ(run.out, "");
        // The cases share one output folder, so a file written by an earlier case would fail the
        // later ones too.
        EXPECT_TRUE(entries(path(QStringLiteral("out"))).empty());
        // The converter makes a missing output folder when the arguments are good, so this shows
        // that the bad crop is refused before that happens.
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing"))));
    }
}

// Both folder names end in a slash, which must not get into the way of making them, and -j asks
// for more jobs than there are inputs.
TEST_F(CliBatch, AMissingOutputFolderIsMadeOrSaysWhyItCannotBe) {
    const std::string a = writeBmpFile(path(QStringLiteral("a.bmp")), pattern(3, 3)).toStdString();
    const std::string b = writeBmpFile(path(QStringLiteral("b.bmp")), pattern(2, 4)).toStdString();
    // The README's example, and a folder whose parent is missing too.
    for (const QString& folder : {QStringLiteral("pages/"), QStringLiteral("shots/2026/")}) {
        const auto made = runConverter({"-f", "hi-html", "--fine", "-j", "4", "-O", spath(folder), a, b});
        EXPECT_EQ(made.exitCode, kExitSuccess) << made.err;
        EXPECT_EQ(made.err, "");
        EXPECT_EQ(entries(path(folder)), (std::vector<std::string>{"a.html", "b.html"}));
    }

    // Below a file no folder can be: said once, nothing converted.
    const auto refused = runConverter({"-f", "bmp", "-O", a + "/pages", a});
    // Unlike -O naming an existing file, which is a usage error, this is found when the folder is
    // being made, hence the other exit code. Comparing the whole text shows that the reason is
    // given once and not again for the input.
    EXPECT_EQ(refused.exitCode, kExitSomeFailed);
    EXPECT_EQ(refused.err,
              "pixolune-convert: -O " + a + "/pages: the folder cannot be made: Not a directory\n");
    EXPECT_EQ(refused.out, "");
}

// Both byte strings are the same black square, once in UTF-8 and once in Shift_JIS. Without
// --encoding the page is Shift_JIS, and the declared charset has to follow the bytes in either
// case.
TEST_F(CliBatch, TheUtf8PageSaysSoAndHoldsUtf8Squares) {
    const std::string input = writeBmpFile(path(QStringLiteral("p.bmp")), pattern(3, 2)).toStdString();
    const auto utf8 = runConverter({"--encoding", "utf-8", "-f", "hi-html", "-o", "-", input});
    EXPECT_EQ(utf8.exitCode, kExitSuccess);
    EXPECT_NE(utf8.out.find("charset=UTF-8"), std::string::npos);
    EXPECT_NE(utf8.out.find("\xE2\x96\xA0"), std::string::npos);  // ■
    const auto sjis = runConverter({"-f", "hi-html", "-o", "-", input});
    EXPECT_NE(sjis.out.find("charset=Shift_JIS"), std::string::npos);
    EXPECT_NE(sjis.out.find("\x81\xA1"), std::string::npos);
}

TEST_F(CliBatch, AnInterruptLeavesNoOutputAndNoTemporaryFile) {
    // Long enough to be interrupted in the middle: a 2000 x 2000 picture shaded 200 times.
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    // The input lies outside the output folder, so that folder's listing shows nothing but what
    // the converter leaves there.
    const std::string input =
        writeBmpFile(path(QStringLiteral("big.bmp")), pattern(2000, 2000)).toStdString();
    const std::string old = "kept";
    // This is the very name the conversion would write, so the test also shows that an interrupt
    // does not cost the user the previous output.
    writeBytes(path(QStringLiteral("out/big.txt")), QByteArray::fromStdString(old));
    std::vector<std::string> args = {converterPath()};
    for (int i = 0; i < 200; ++i) args.insert(args.end(), {"--op", "shade-tl"});
    args.insert(args.end(), {"--op", "16", "-f", "txt", "-O", spath(QStringLiteral("out")), input});
    // argv points into the strings of args, so args must not change from here until the program
    // has been started. The null at the end is what posix_spawn needs to find the end of the list.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The program is started by hand because the test needs its process number while it is still
    // running.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The wait gives the program time to start and get to work. Were it to finish within that
    // time, it would end normally and the signal check below would fail.
    usleep(300 * 1000);
    kill(pid, SIGINT);
    int status = 0;
    // Until this call collects it, the process number stays taken, so the signal above cannot
    // reach another process. The folder may be looked at only after the program has ended.
    waitpid(pid, &status, 0);
    // It ends by the signal, as an interrupted program does, after removing its temporary file.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(entries(path(QStringLiteral("out"))), std::vector<std::string>{"big.txt"});
    // The comparison inside EXPECT_TRUE keeps a failure from printing a whole text export.
    EXPECT_TRUE(readFile(path(QStringLiteral("out/big.txt"))) == old);
}

// The converter needs nothing beside it: a copy alone in a folder decodes every kind itself.
TEST_F(CliBatch, ACopyAloneInAFolderConvertsEveryKind) {
    QDir(dir.path()).mkpath(QStringLiteral("bin"));
    QDir(dir.path()).mkpath(QStringLiteral("out"));
    const std::string lonely = spath(QStringLiteral("bin/pixolune-convert"));
    // QFile::copy carries the permissions over, so the copy can be run.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(converterPath()), QString::fromStdString(lonely)));
    const std::string bmp = writeBmpFile(path(QStringLiteral("a.bmp")), pattern(6, 4)).toStdString();
    const std::string jpg = spath(QStringLiteral("b.jpg"));
    // What the JPEG shows is of no account: both sides of the comparison below read the same saved
    // file.
    ASSERT_TRUE(QImage(8, 6, QImage::Format_RGB32).save(QString::fromStdString(jpg), "JPG"));

    // The last argument makes the copy run instead of the built converter. No lib folder stands
    // beside its bin folder, so a decoder module looked for there would not be found.
    const auto run = runConverter({"--op", "16", "-f", "txt", "-O", spath(QStringLiteral("out")), bmp, jpg},
                                  {}, {}, lonely);
    EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;
    EXPECT_EQ(entries(path(QStringLiteral("out"))), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(readFile(path(QStringLiteral("out/a.txt"))), expected({"--op", "16", "-f", "txt"}, bmp));
    EXPECT_EQ(readFile(path(QStringLiteral("out/b.txt"))), expected({"--op", "16", "-f", "txt"}, jpg));
}

TEST(CliProgram, HelpVersionAndTheBar) {
    const auto help = runConverter({"--help"});
    EXPECT_EQ(help.exitCode, kExitSuccess);
    // The whole of standard output is compared, so nothing may be printed around the help text.
    EXPECT_EQ(help.out, helpText());
    const auto version = runConverter({"--version"});
    EXPECT_EQ(version.exitCode, kExitSuccess);
    EXPECT_EQ(version.out, "pixolune-convert 2.00\n");

    // The filled part is the share of the last argument, here 5 of 10 cells. The percentage is
    // padded to three places, so the text after the bar does not shift as it grows from 0 to 100.
    EXPECT_EQ(Progress::barText(0.5, 1, 2, 10), "[#####-----]  50%  1/2");
    EXPECT_EQ(Progress::barText(1.0, 3, 3, 4), "[####] 100%  3/3");
    EXPECT_EQ(Progress::barText(0.0, 0, 7, 4), "[----]   0%  0/7");
}

}  // namespace
}  // namespace pixolune::cli

namespace pixolune::cli {
namespace {

TEST(CliMemory, MemoryThatRunsOutBeforeThePictureIsHadNamesTheAnnouncedSize) {
    // The first two numbers are the size of the picture in hand and win when they are set; the
    // announced size stands in while they are 0, and with neither the message gives no size.
    EXPECT_EQ(notEnoughMemory(0, 0, {4000, 3000}).detail, "not enough memory for a 4000 × 3000 picture");
    EXPECT_EQ(notEnoughMemory(80, 40, {4000, 3000}).detail, "not enough memory for a 80 × 40 picture");
    EXPECT_EQ(notEnoughMemory(0, 0, {}).detail, "not enough memory to convert it");
    // An error about a file says which; the converter's line names it once.
    const Error e = named("in.bmp", Error{ErrorCode::Unreadable, "header cut short"});
    EXPECT_EQ(e.detail, "in.bmp: header cut short");
    // The name is also kept apart from the detail, so it can be told which file the error is about
    // without taking the text to pieces.
    EXPECT_EQ(e.subject, "in.bmp");
}

}  // namespace
}  // namespace pixolune::cli
