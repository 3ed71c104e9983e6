// The overlapped conversion against the sequential one: the same bytes for every export form and for
// chains that mix colour rules, turns, mirrors and crops, on JPEGs large enough for the stages to run side
// by side; damage that the decoder finds only at the end fails the input with nothing written; an interrupt
// stops every stage. Also the row hand-over between stages and the decoder's row-by-row entry on their own.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch.h"
#include "cli/convert.h"
#include "cli/row_pipeline.h"
#include "cli/run_program.h"
#include "cli/sizing.h"
#include "cli/staged_conversion.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/picture_loader.h"
#include "export/export_driver.h"
#include "image_ops/resize.h"
#include "picture/interrupt.h"
#include "support/fixtures.h"

namespace pixolune::cli {
namespace {

using pixolune::cli::testing::runConverter;

// ImageMagick's, whatever else is first on the PATH.
const QString kMagick = QStringLiteral("/usr/bin/convert");

// A file that can't be opened gives the same empty array as an empty file, so a test that depends
// on the content has to check for that itself.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The view borrows the array's bytes. The array must stay alive and unchanged for as long as the
// view, or a decoder opened on it, is in use; the decoder tests hold it in a local declared before
// the decoder.
std::string_view viewOf(const QByteArray& b) { return {b.constData(), static_cast<std::size_t>(b.size())}; }

// Smooth ramps with fine detail, as a photo has; encoded by Qt's writer, so it needs no outside tool.
QImage photoImage(int w, int h) {
    // Red climbs from left to right and green from top to bottom, both ending at 254 for a 1000 x
    // 700 picture (999 * 255 / 1000). Blue wraps at 256 and so changes sharply between neighbours:
    // at x = 10, y = 7 it is 70 / 7 + 130 + 21 = 161.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 255) / w, (y * 255) / h, ((x * y) / 7 + x * 13 + y * 3) % 256));
    return image;
}

// The input pictures, made once for the whole suite. Those of at least kOverlapPixels run on three threads,
// the small grey and CMYK ones through the same stages on one.
class Inputs {
  public:
    // The function-local static builds the pictures on the first call, whichever test makes it,
    // and later calls reuse them. Tests must treat these files as read-only, because every other
    // test of the process shares them.
    static Inputs& get() {
        static Inputs inputs;
        return inputs;
    }
    // Only joins the name to the directory. It doesn't check that the file exists, which lets the
    // constructor use it for files still to be written.
    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    bool haveMagick() const { return haveMagick_; }

  private:
    // The order matters: the variants with a big header and with a cut end are derived from the
    // bytes of plasma.jpg, so that file has to be made first. Without ImageMagick only the two Qt
    // pictures and the bitmap exist.
    Inputs() {
        photoImage(1000, 700).save(path(QStringLiteral("qt.jpg")), "JPEG", 88);
        photoImage(333, 251)
            .convertToFormat(QImage::Format_Grayscale8)
            .save(path(QStringLiteral("qt-grey.jpg")), "JPEG", 75);
        pixolune::testing::writeBmpFile(path(QStringLiteral("pattern.bmp")),
                                        pixolune::testing::pattern(1000, 520));
        // Starts as "the program is there" and is lowered by any command that fails, so a broken
        // installation makes the plasma tests skip instead of fail on absent files.
        haveMagick_ = QFile::exists(kMagick);
        if (haveMagick_) {
            // Started with posix_spawn like the converter, not QProcess: Qt starts children with a clone
            // that shares this process's memory, and ThreadSanitizer's handling of that clone overwrites
            // its record of this thread, so every later lock of this process looks unheld to it.
            const auto magick = [&](const QStringList& args, const QString& name) {
                // The output path goes last, where ImageMagick's convert expects it. For
                // plasma.jpg the list is the seed, the size, the plasma source, the quality and
                // then the path.
                std::vector<std::string> all;
                for (const QString& a : args + QStringList{path(name)}) all.push_back(a.toStdString());
                // The && stops at the first failure: once one command has failed, the later ones
                // aren't started and the flag can't become true again.
                haveMagick_ = haveMagick_ && runConverter(all, {}, {}, kMagick.toStdString()).exitCode == 0;
            };
            // The fixed seed makes the random plasma repeatable, so a failing comparison can be
            // reproduced with the same pixels in the next run.
            const QStringList plasma = {QStringLiteral("-seed"), QStringLiteral("7"), QStringLiteral("-size"),
                                        QStringLiteral("1000x700"), QStringLiteral("plasma:fractal")};
            magick(plasma + QStringList{QStringLiteral("-quality"), QStringLiteral("90")},
                   QStringLiteral("plasma.jpg"));
            magick(plasma + QStringList{QStringLiteral("-interlace"), QStringLiteral("JPEG")},
                   QStringLiteral("plasma-progressive.jpg"));
            magick(plasma + QStringList{QStringLiteral("-colorspace"), QStringLiteral("Gray")},
                   QStringLiteral("plasma-grey.jpg"));
            // 40% of 1000 x 700 is 400 x 280, which keeps this the small picture among the plasma
            // ones.
            magick(plasma + QStringList{QStringLiteral("-resize"), QStringLiteral("40%"),
                                        QStringLiteral("-colorspace"), QStringLiteral("CMYK")},
                   QStringLiteral("plasma-cmyk.jpg"));
            // Metadata of 180 KB before the frame header, so the header lies beyond the first read.
            {
                const QByteArray whole = readAll(path(QStringLiteral("plasma.jpg")));
                QByteArray segments;
                // The length field of a JPEG segment has 16 bits, so one segment can't hold 180
                // KB. Three of them, each with a two-byte marker, a two-byte length and 60000
                // bytes of payload, come to 180012 bytes.
                for (int i = 0; i < 3; ++i) {
                    constexpr int kPayload = 60000;
                    segments += QByteArray("\xFF\xEF", 2);
                    // The length is stored high byte first and counts its own two bytes but not
                    // the marker: 60000 + 2 = 60002 = 0xEA62, written as EA and then 62.
                    segments += static_cast<char>((kPayload + 2) >> 8);
                    segments += static_cast<char>((kPayload + 2) & 0xFF);
                    segments += QByteArray(kPayload, 'm');
                }
                // The first two bytes are the start marker, which must remain at the very front.
                // The segments are spliced in right behind it and the rest of the file follows
                // unchanged.
                pixolune::testing::writeBytes(path(QStringLiteral("plasma-big-header.jpg")),
                                              whole.left(2) + segments + whole.mid(2));
            }
            // Cut short in its pixel data: libjpeg fills in the rest.
            const QByteArray whole = readAll(path(QStringLiteral("plasma.jpg")));
            // Three fifths of the file are kept, so the headers survive and the loss falls in the
            // pixel data. The conversion is still expected to succeed, with both paths filling the
            // gap with the same pixels.
            pixolune::testing::writeBytes(path(QStringLiteral("plasma-cut.jpg")),
                                          whole.left(whole.size() * 3 / 5));
        }
    }
    // Built before the constructor's body runs, which path() relies on there. The directory and
    // all the pictures in it are removed when the static object is destroyed at exit.
    QTemporaryDir dir_;
    bool haveMagick_ = false;
};

// A second scan where the end of the picture belongs: libjpeg fails on it only after the last row, when
// every stage has seen every row.
QByteArray withSecondScan(const QByteArray& jpeg) {
    // Finds the first scan header by its marker. The argument must be a complete JPEG that has one
    // and that ends with its two-byte end marker, since the steps below index from the position
    // found and cut the last two bytes off unseen.
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    // The length is stored high byte first. The casts matter where char is signed: a byte of 0x80
    // or more would otherwise widen to a negative number and spoil the sum.
    const int length =
        (static_cast<unsigned char>(jpeg[sos + 2]) << 8) | static_cast<unsigned char>(jpeg[sos + 3]);
    QByteArray damaged = jpeg.left(jpeg.size() - 2);  // without its end marker
    // The length leaves out the marker, hence the 2 added to it. A scan header for three
    // components has length 12, so 14 bytes are copied.
    damaged += jpeg.mid(sos, 2 + length);
    // A few bytes of filler stand in for the data of the repeated scan, and then the end marker
    // removed above is put back, so the file doesn't simply look cut short.
    damaged += QByteArray(8, '\0');
    damaged += QByteArray("\xFF\xD9", 2);
    return damaged;
}

// Completes the options with standard output as the target and the input, then parses them as the
// program would. The list is taken by value, so the caller's own copy stays without these
// additions and can be used again.
Config configFor(std::vector<std::string> args, const std::string& input) {
    args.insert(args.end(), {"-o", "-", input});
    ParseResult parsed = parseArguments(args, 1);
    EXPECT_TRUE(std::holds_alternative<Config>(parsed)) << ::testing::PrintToString(args);
    // A fatal assertion can't be used in a function that returns a value. A parse that fails is
    // therefore recorded as a test failure above, and the test goes on with a default Config.
    return std::holds_alternative<Config>(parsed) ? std::get<Config>(parsed) : Config{};
}

// The result of one conversion held in memory. The bytes are whatever reached the sink, so they
// count as a whole picture only when the status is ok.
struct Outcome {
    Status status;
    std::string bytes;
};

// Runs one conversion in the test's own process with the stages chosen by the caller, so both
// paths can be compared without starting the program. By default there is no progress hook and no
// export workers are asked for.
Outcome convert(const Config& config, const std::string& input, Stages stages,
                const ProgressHook& progress = {}, int exportWorkers = 0) {
    StringSink sink;
    Status s = convertFile(config, input, sink, {progress, stages, nullptr, nullptr, exportWorkers});
    return {s, sink.bytes};
}

// Each inner list becomes a series of --op options, in this order; the empty one leaves the
// picture as loaded. A crop added here has to fit the smallest input, 333 x 251, after any turn
// before it, because a crop that doesn't fit fails the conversion and with it the test.
const std::vector<std::vector<std::string>>& chains() {
    static const std::vector<std::vector<std::string>> all = {
        {},
        {"16"},
        {"gray", "bright@30", "8"},
        {"shade-br@50", "rotate-cw", "4"},
        {"red@40", "crop=10,20,300,200", "mirror-h", "negative", "2"},
        {"mirror-v", "dark@10", "16", "crop=1,1,250,180", "shade-tl@20"},
        {"rotate-ccw", "cyan@50"},
    };
    return all;
}

// The form's name has to stay the second element of each entry, since the comparison test reads
// form[1] to find the terminal forms. An entry may ask for something a chain can't deliver; such
// pairs are passed over when their arguments don't parse.
const std::vector<std::vector<std::string>>& forms() {
    static const std::vector<std::vector<std::string>> all = {
        {"-f", "bmp"},
        {"-f", "txt"},
        {"-f", "txt", "--width-correction"},
        {"-f", "html"},
        {"-f", "html", "--width-correction", "--encoding", "utf-8"},
        {"-f", "hi-html"},
        {"-f", "hi-html", "--fine"},
        {"-f", "hi-html", "--encoding", "utf-8"},
        {"-f", "ansi", "--colors", "24bit"},
        {"-f", "ansi", "--colors", "256"},
        {"-f", "ansi", "--colors", "16"},
    };
    return all;
}

// The parameter is the file name of a picture in Inputs. Each TEST_P on this class runs once for
// every name in the instantiation below, including the tests defined after it.
class StagedAgainstSequential : public ::testing::TestWithParam<const char*> {};

// The sequential run without export workers is the reference for each pair of chain and form. The
// overlapped run, and for terminal art the runs in bands, must match it byte for byte.
TEST_P(StagedAgainstSequential, EveryChainAndFormGivesTheSameBytes) {
    const QString name = QString::fromUtf8(GetParam());
    if (name.startsWith(QStringLiteral("plasma")) && !Inputs::get().haveMagick())
        GTEST_SKIP() << "no ImageMagick at " << kMagick.toStdString();
    const std::string input = Inputs::get().path(name).toStdString();
    // Counts the pairs really converted. Without it, a parser that refused everything would let
    // the test pass having compared nothing.
    int compared = 0;
    for (const auto& chain : chains()) {
        std::vector<std::string> ops;
        // Every step gets its own option: the chain gray, bright@30, 8 becomes --op gray --op
        // bright@30 --op 8.
        for (const std::string& op : chain) ops.insert(ops.end(), {"--op", op});
        for (const auto& form : forms()) {
            std::vector<std::string> args = ops;
            args.insert(args.end(), form.begin(), form.end());
            // A trial parse, made here and not through configFor, because configFor would report a
            // refused combination as a failure. It adds the same ending as configFor does, so both
            // judge the same command line.
            if (!std::holds_alternative<Config>(parseArguments(
                    [&] {
                        // Works on a copy: args must stay without the output and input, which
                        // configFor adds again below.
                        auto a = args;
                        a.insert(a.end(), {"-o", "-", input});
                        return a;
                    }(),
                    1)))
                continue;  // the form needs a grey kind that this chain does not leave
            SCOPED_TRACE(::testing::PrintToString(args));
            const Config config = configFor(args, input);
            const Outcome sequential = convert(config, input, Stages::Sequential);
            ASSERT_TRUE(sequential.status.ok()) << sequential.status.error().detail;

            // Progress is heard on the calling thread only, and never goes back.
            const std::thread::id caller = std::this_thread::get_id();
            // Together with the two flags this is shared by every run of the pair that uses the
            // hook. The flags are checked once, after the last run.
            double last = 0.0;
            bool fromCaller = true;
            bool forward = true;
            // The flags are joined with &&, so one bad report is remembered through all later good
            // ones. Equal values in a row are allowed; a smaller one, or one above 1.0, is not.
            // The hook returns true throughout, as false would cancel the conversion.
            const auto heard = [&](double f) {
                fromCaller = fromCaller && std::this_thread::get_id() == caller;
                forward = forward && f >= last && f <= 1.0;
                last = f;
                return true;
            };
            const Outcome staged = convert(config, input, Stages::Overlapped, heard);
            ASSERT_TRUE(staged.status.ok()) << staged.status.error().detail;
            // The comparison sits inside EXPECT_TRUE so that a mismatch prints the two sizes.
            // EXPECT_EQ would try to print both outputs, each of them the size of a whole picture.
            EXPECT_TRUE(staged.bytes == sequential.bytes)
                << "overlapped " << staged.bytes.size() << " bytes, sequential " << sequential.bytes.size();
            // Terminal art made in bands by several threads, after the decoding or beside it.
            if (form[1] == "ansi")
                for (Stages stages : {Stages::Sequential, Stages::Overlapped}) {
                    // Each conversion reports its progress from the start again. Without the
                    // reset, its first report would be compared with the end of the run before and
                    // look like a step back.
                    last = 0.0;
                    // Three export workers are asked for outright, so the bands are tested
                    // whatever number of cores the machine has. The reference is still the output
                    // made without them.
                    const Outcome banded = convert(config, input, stages, heard, 3);
                    ASSERT_TRUE(banded.status.ok()) << banded.status.error().detail;
                    EXPECT_TRUE(banded.bytes == sequential.bytes)
                        << "in bands, " << banded.bytes.size() << " bytes, " << sequential.bytes.size();
                }
            EXPECT_TRUE(fromCaller);
            EXPECT_TRUE(forward);
            ++compared;
        }
    }
    // Seven chains and eleven forms make 77 pairs. Some are refused by the parser, but at least 30
    // must have been converted and compared.
    EXPECT_GE(compared, 30);
}

INSTANTIATE_TEST_SUITE_P(Pictures, StagedAgainstSequential,
                         ::testing::Values("qt.jpg", "qt-grey.jpg", "pattern.bmp", "plasma.jpg",
                                           "plasma-progressive.jpg", "plasma-grey.jpg", "plasma-cmyk.jpg",
                                           "plasma-cut.jpg", "plasma-big-header.jpg"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so qt-grey.jpg becomes qt_grey_jpg. Names must remain
                             // distinct after that: two files differing only in punctuation would
                             // clash.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// A size asked for: both paths give the bytes of the same chain run on the picture loaded whole, resized
// and saved as a bitmap, for every kind of input, several sizes, cell aspects and forms.
TEST_P(StagedAgainstSequential, SizedArtIsTheChainOnThePictureResizedFirst) {
    const QString name = QString::fromUtf8(GetParam());
    if (name.startsWith(QStringLiteral("plasma")) && !Inputs::get().haveMagick())
        GTEST_SKIP() << "no ImageMagick at " << kMagick.toStdString();
    const std::string input = Inputs::get().path(name).toStdString();
    // Loaded once and left unchanged; every size below is made from these full pixels, not from an
    // earlier resized copy.
    Result<Picture> whole = loadPictureFile(input);
    ASSERT_TRUE(whole);
    QTemporaryDir dir;
    // The last size stretches one side and shrinks the other: 1000 x 700 becomes 1200 x 9. The
    // others leave the missing side, or the shape of the cells, to be worked out.
    const std::vector<std::vector<std::string>> sizes = {
        {"--columns", "150"},
        {"--rows", "40", "--cell-aspect", "2.5"},
        {"--columns", "90", "--rows", "90", "--width-correction"},
        {"--size", "1200x9"},
    };
    const std::vector<std::vector<std::string>> rest = {
        {"--op", "16", "-f", "txt"},
        {"--op", "rotate-cw", "--op", "4", "-f", "html"},
        {"--op", "red@30", "-f", "hi-html"},
        {"-f", "bmp"},
    };
    for (const auto& size : sizes)
        for (const auto& after : rest) {
            std::vector<std::string> args = size;
            args.insert(args.end(), after.begin(), after.end());
            SCOPED_TRACE(::testing::PrintToString(args));
            const Config config = configFor(args, input);
            // The target depends on the export settings as well as on the size options, so it is
            // worked out from the same Config that the conversion under test gets. A size computed
            // separately here could differ by a row.
            const Result<image_ops::PixelSize> target =
                resizedSize(config.size, config.exportSettings, whole->width(), whole->height());
            ASSERT_TRUE(target);
            // A bitmap keeps the resized pixels exactly, where a JPEG would change them before the
            // reference run reads them. The same file is overwritten for each combination, which
            // is fine because its reference is made before the next one is written.
            const QString resized = pixolune::testing::writeBmpFile(
                dir.filePath(QStringLiteral("resized.bmp")),
                image_ops::resizePicture(*whole, static_cast<int>(target->width),
                                         static_cast<int>(target->height)));
            // The reference run gets the steps and the form but not the size options, as its input
            // already has the final size.
            std::vector<std::string> plain(after);
            // This option is listed with the sizes but also changes the text that is written, as
            // its use among the forms shows. Dropping it with the other size options would give a
            // reference of a different width.
            if (std::find(size.begin(), size.end(), "--width-correction") != size.end())
                plain.push_back("--width-correction");
            const Outcome expected =
                convert(configFor(plain, resized.toStdString()), resized.toStdString(), Stages::Sequential);
            ASSERT_TRUE(expected.status.ok());
            // Here the sequential path is under test as well: its resize during the conversion has
            // to match the resize done beforehand in memory.
            for (const Stages stages : {Stages::Sequential, Stages::Overlapped}) {
                const Outcome got = convert(config, input, stages);
                ASSERT_TRUE(got.status.ok()) << got.status.error().detail;
                EXPECT_TRUE(got.bytes == expected.bytes)
                    << (stages == Stages::Overlapped ? "overlapped " : "sequential ") << got.bytes.size()
                    << " bytes, expected " << expected.bytes.size();
            }
        }
}

// Shape-matched art, whose lines are matched in bands by several threads as the resize makes their rows:
// the bytes of the art of the picture loaded whole and resized, in every kind of colours and form, with
// lines that stand apart and with diffusion, whose lines must run in order.
TEST_P(StagedAgainstSequential, ShapeArtIsTheArtOfThePictureResizedInMemory) {
    const QString name = QString::fromUtf8(GetParam());
    if (name.startsWith(QStringLiteral("plasma")) && !Inputs::get().haveMagick())
        GTEST_SKIP() << "no ImageMagick at " << kMagick.toStdString();
    const std::string input = Inputs::get().path(name).toStdString();
    Result<Picture> whole = loadPictureFile(input);
    ASSERT_TRUE(whole);
    // The cases without --columns or --rows take the picture at the size it was loaded. They cover
    // shape matching where no resize comes before it.
    const std::vector<std::vector<std::string>> cases = {
        {"-f", "ansi", "--colors", "24bit", "--symbols", "all"},
        {"-f", "ansi", "--colors", "24bit", "--symbols", "all", "--columns", "150"},
        {"-f", "ansi", "--colors", "256", "--symbols", "blocks", "--dither", "diffusion", "--columns", "100"},
        {"-f", "ansi", "--colors", "16", "--symbols", "braille", "--dither", "ordered", "--columns", "64"},
        {"-f", "txt", "--symbols", "ascii", "--columns", "150"},
        {"-f", "txt", "--symbols", "ascii", "--dither", "diffusion"},
        {"-f", "html", "--encoding", "utf-8", "--symbols", "all", "--rows", "30"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Config config = configFor(args, input);
        // Starts as a copy of the loaded picture and stays that way when no size is asked for, so
        // the whole picture remains available for the next case.
        Picture resized = *whole;
        if (config.size.any()) {
            const Result<image_ops::PixelSize> size =
                resizedSize(config.size, config.exportSettings, whole->width(), whole->height());
            ASSERT_TRUE(size);
            resized = image_ops::resizePicture(*whole, static_cast<int>(size->width),
                                               static_cast<int>(size->height));
        }
        exporting::ExportSettings settings = config.exportSettings;
        settings.kind = ImageKind::Colour;  // what loading gives, no step changing it
        StringSink expected;
        // The reference calls the exporter directly on a finished picture, without convertFile, so
        // a mistake common to both conversion paths can't hide in it.
        ASSERT_TRUE(exporting::exportPicture(resized, settings, expected).ok());
        for (const Stages stages : {Stages::Sequential, Stages::Overlapped})
            for (const int workers : {0, 3}) {
                // The empty braces stand for no progress hook and are needed only to reach the
                // worker count. With two kinds of stages and 0 or 3 workers, each case is
                // converted four times against one reference.
                const Outcome got = convert(config, input, stages, {}, workers);
                ASSERT_TRUE(got.status.ok()) << got.status.error().detail;
                EXPECT_TRUE(got.bytes == expected.bytes)
                    << (stages == Stages::Overlapped ? "overlapped, " : "sequential, ") << workers
                    << " workers: " << got.bytes.size() << " bytes, expected " << expected.bytes.size();
            }
    }
}

// Each test gets a fresh directory, removed afterwards, so a test may count the files in it. The
// shared pictures are in a different directory and don't disturb such a count.
class StagedFailures : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
};

TEST_F(StagedFailures, DamageFoundAfterTheLastRowFailsTheInputAndWritesNothing) {
    const QByteArray good = readAll(Inputs::get().path(QStringLiteral("qt.jpg")));
    // Stops here if the shared picture could not be read, since withSecondScan would otherwise
    // look for a scan header in an empty array.
    ASSERT_FALSE(good.isEmpty());
    const std::string damaged =
        pixolune::testing::writeBytes(path(QStringLiteral("damaged.jpg")), withSecondScan(good))
            .toStdString();
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--op", "16", "-f", "txt"},
                                               {"--op", "rotate-cw", "-f", "hi-html"},
                                               {"-f", "bmp"},
                                               {"--columns", "150", "--op", "16", "-f", "txt"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Config config = configFor(args, damaged);
        const Outcome sequential = convert(config, damaged, Stages::Sequential);
        const Outcome staged = convert(config, damaged, Stages::Overlapped);
        ASSERT_FALSE(sequential.status.ok());
        ASSERT_FALSE(staged.status.ok());
        EXPECT_EQ(staged.status.error().code, ErrorCode::Unreadable);
        // The message must not show which path ran: the overlapped stages have to report the
        // decoder's own reason, not a follow-up error from a stage that was stopped because of it.
        EXPECT_EQ(staged.status.error().detail, sequential.status.error().detail);
        EXPECT_NE(staged.status.error().detail.find(damaged + ": the JPEG decoder failed: "),
                  std::string::npos)
            << staged.status.error().detail;
    }

    // Through the program (one input: the overlapped stages): exit 1, the old file kept, no temporary.
    const std::string target =
        pixolune::testing::writeBytes(path(QStringLiteral("art.txt")), "old").toStdString();
    // The target already exists with known content, so this run shows whether a failure found
    // late, after all rows were decoded, still leaves the earlier file alone.
    const auto run = runConverter({"--op", "16", "-f", "txt", "-o", target, damaged});
    EXPECT_EQ(run.exitCode, kExitSomeFailed);
    EXPECT_NE(run.err.find(damaged + ": the JPEG decoder failed: "), std::string::npos) << run.err;
    EXPECT_EQ(readAll(path(QStringLiteral("art.txt"))), QByteArray("old"));
    // The two files are damaged.jpg and art.txt. Hidden files are counted too, so a temporary left
    // behind under a dotted name would also make a third.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(StagedFailures, ABatchWithDamageWritesTheOthersAsTheSequentialPathDoes) {
    // The batch writes into its own subdirectory, so the listing below holds only results and none
    // of the inputs.
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    const QByteArray good = readAll(Inputs::get().path(QStringLiteral("qt.jpg")));
    const std::string a = pixolune::testing::writeBytes(path(QStringLiteral("a.jpg")), good).toStdString();
    const std::string bad =
        pixolune::testing::writeBytes(path(QStringLiteral("bad.jpg")), withSecondScan(good)).toStdString();
    const std::string c = Inputs::get().path(QStringLiteral("qt-grey.jpg")).toStdString();
    const std::vector<std::string> ops = {"--op", "shade-tl@30", "--op", "8", "-f", "html"};
    std::vector<std::string> args = ops;
    // The damaged file stands between two good ones, so the test covers an input finished before
    // it as well as one that comes after it. Two inputs may be in work at once.
    args.insert(args.end(), {"-j", "2", "-O", path(QStringLiteral("out")).toStdString(), a, bad, c});
    const auto run = runConverter(args);
    EXPECT_EQ(run.exitCode, kExitSomeFailed);
    EXPECT_NE(run.err.find(bad + ": "), std::string::npos) << run.err;
    // The listing comes sorted by name, so it can be compared with a fixed list. It also proves
    // that there is neither a bad.html nor a temporary file.
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("a.html"), QStringLiteral("qt-grey.html")}));
    for (const auto& [input, out] :
         {std::pair{a, QStringLiteral("out/a.html")}, {c, QStringLiteral("out/qt-grey.html")}}) {
        // The same operations and form are converted in memory, one input at a time, so neither
        // the batch nor the failure beside it may change a byte of the good files.
        const Outcome expected = convert(configFor(ops, input), input, Stages::Sequential);
        EXPECT_TRUE(readAll(path(out)).toStdString() == expected.bytes) << input;
    }
}

TEST_F(StagedFailures, ACropThatDoesNotFitFailsAsInTheSequentialPath) {
    const std::string input = Inputs::get().path(QStringLiteral("qt.jpg")).toStdString();
    // The picture is 1000 x 700 and the turn makes it 700 x 1000, so a crop 800 wide no longer
    // fits. The size named in the message must be the one after the turn, since that is the
    // picture the crop applies to.
    const Config config =
        configFor({"--op", "16", "--op", "rotate-cw", "--op", "crop=0,0,800,800", "-f", "txt"}, input);
    const Outcome sequential = convert(config, input, Stages::Sequential);
    const Outcome staged = convert(config, input, Stages::Overlapped);
    ASSERT_FALSE(staged.status.ok());
    EXPECT_EQ(staged.status.error().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(staged.status.error().detail, sequential.status.error().detail);
    EXPECT_NE(staged.status.error().detail.find("700 x 1000 picture"), std::string::npos)
        << staged.status.error().detail;
}

// The third set of options includes a resize, so a stop is also tried where the rows pass through
// that step.
TEST_F(StagedFailures, AStopFromTheProgressHookEndsEveryStage) {
    const std::string input = Inputs::get().path(QStringLiteral("qt.jpg")).toStdString();
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--op", "16", "--op", "gray", "--op", "2", "-f", "txt"},
                                               {"--op", "mirror-h", "-f", "hi-html"},
                                               {"--columns", "300", "--op", "16", "-f", "txt"}}) {
        for (int after : {0, 1, 5}) {
            SCOPED_TRACE(::testing::PrintToString(args) + " after " + std::to_string(after));
            int calls = 0;
            // The counter is compared before it is raised, so `after` is the number of calls
            // answered with true: 0 refuses the first call, 5 the sixth. The conversion must
            // therefore report at least six times, or the last case would end normally.
            const Outcome staged = convert(configFor(args, input), input, Stages::Overlapped,
                                           [&](double) { return calls++ < after; });
            ASSERT_FALSE(staged.status.ok());
            EXPECT_EQ(staged.status.error().code, ErrorCode::Cancelled);
        }
    }
}

TEST_F(StagedFailures, InputsTheLoaderJudgesKeepItsMessages) {
    // Not a JPEG by name only, a JPEG refused at its header, and a missing file: the loader's own words.
    const std::string fake =
        pixolune::testing::writeBytes(path(QStringLiteral("fake.jpg")), "GIF? no").toStdString();
    const std::string header =
        pixolune::testing::writeBytes(path(QStringLiteral("header.jpg")),
                                      QByteArray::fromHex("FFD8FFE000104A46494600010100000100010000FFDB0043"))
            .toStdString();
    const std::string missing = path(QStringLiteral("missing.jpg")).toStdString();
    for (const std::string& input : {fake, header, missing}) {
        SCOPED_TRACE(input);
        const Config config = configFor({"-f", "bmp"}, input);
        const Outcome sequential = convert(config, input, Stages::Sequential);
        const Outcome staged = convert(config, input, Stages::Overlapped);
        ASSERT_FALSE(staged.status.ok());
        // The sequential result is the standard here, so the wording of the messages can change
        // without touching this test, as long as both paths give the same one.
        EXPECT_EQ(staged.status.error().code, sequential.status.error().code);
        EXPECT_EQ(staged.status.error().detail, sequential.status.error().detail);
    }
}

// A sink whose buffer cannot grow after `bytes` bytes, as under a memory limit.
class ExhaustedSink final : public ByteSink {
  public:
    explicit ExhaustedSink(std::size_t bytes) : left_(bytes) {}
    // Throws where an ordinary sink would return false, so it is the handling of the exception
    // that is tested. A write that exactly uses up the rest still succeeds: with 100000 bytes, a
    // first write of 60000 leaves 40000 and a second of 60000 throws.
    bool write(const char*, std::size_t size) override {
        if (size > left_) throw std::bad_alloc();
        left_ -= size;
        return true;
    }
    using ByteSink::write;

  private:
    // The bytes that may still be written. It only goes down, and a refused write leaves it as it
    // was.
    std::size_t left_;
};

TEST_F(StagedFailures, RunningOutOfMemoryIsAnErrorOfTheInputInBothPaths) {
    const std::string input = Inputs::get().path(QStringLiteral("qt.jpg")).toStdString();
    for (const auto& args : std::vector<std::vector<std::string>>{{"--op", "16", "-f", "txt"},
                                                                  {"--op", "rotate-cw", "-f", "hi-html"},
                                                                  {"--size", "900x600", "-f", "hi-html"}}) {
        // With 0 the first write that carries any bytes fails; with 100000 the failure comes once
        // output is under way. Each output must be longer than 100000 bytes, or the second case
        // would succeed.
        for (std::size_t bytes : {std::size_t{0}, std::size_t{100000}}) {
            for (Stages stages : {Stages::Sequential, Stages::Overlapped}) {
                SCOPED_TRACE(::testing::PrintToString(args) + " after " + std::to_string(bytes) +
                             (stages == Stages::Overlapped ? " overlapped" : " sequential"));
                ExhaustedSink sink(bytes);
                // Calls convertFile itself because the convert helper brings its own sink, which
                // has no limit. The options after the stages keep their defaults.
                const Status s = convertFile(configFor(args, input), input, sink, {{}, stages});
                ASSERT_FALSE(s.ok());
                EXPECT_EQ(s.error().code, ErrorCode::OutOfMemory);
                // The message names the picture being exported, not the file read: 1000 × 700
                // becomes 700 × 1000 after the turn and 900 × 600 after the resize. The test looks
                // at fixed positions in the arguments, so their order in the list above matters.
                const bool turned = args[1] == "rotate-cw";
                const bool sized = args[0] == "--size";
                EXPECT_EQ(s.error().detail, turned  ? "not enough memory for a 700 × 1000 picture"
                                            : sized ? "not enough memory for a 900 × 600 picture"
                                                    : "not enough memory for a 1000 × 700 picture");
            }
        }
    }
}

TEST_F(StagedFailures, AnInterruptStopsEveryStage) {
    const std::string input = Inputs::get().path(QStringLiteral("qt.jpg")).toStdString();
    const Config config = configFor({"--op", "16", "--op", "mirror-h", "-f", "txt"}, input);
    const Config sized = configFor({"--columns", "300", "--op", "16", "-f", "txt"}, input);
    // The request is global to the process and is raised before any conversion starts. All three
    // conversions in the list below run while it is set, and only then are their results checked.
    requestInterrupt();
    // The stages look for themselves; the sequential path hears it through the batch's progress hook.
    for (const Outcome& o :
         {convert(config, input, Stages::Overlapped), convert(sized, input, Stages::Overlapped),
          convert(config, input, Stages::Sequential, [](double) { return !interruptRequested(); })}) {
        ASSERT_FALSE(o.status.ok());
        EXPECT_EQ(o.status.error().code, ErrorCode::Cancelled);
    }
    // The request stays set until it is cleared, and would cancel the conversions of later tests
    // in the same process too. The conversion after it shows that nothing of the stop remains.
    clearInterrupt();
    EXPECT_TRUE(convert(configFor({"-f", "bmp"}, input), input, Stages::Overlapped).status.ok());
}

// The cases with one worker fit the cores less two, with a ceiling of 3, or 6 for shape art: 4
// cores give 2, 6 cores give 4, and 15 cores reach the ceiling. With two workers the expected
// number is 0, even on 15 cores.
TEST(CliExportWorkersFor, TheCoresLeftToAWorkerAloneMoreForShapeArt) {
    struct Case {
        int workers, cores;
        bool shapeArt;
        int expected;
    };
    for (const Case c : {Case{1, 15, false, 3}, Case{1, 15, true, 6}, Case{1, 6, true, 4},
                         Case{1, 2, true, 0}, Case{2, 15, true, 0}, Case{1, 4, false, 2}}) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.cores) + " cores");
        EXPECT_EQ(exportWorkersFor(c.workers, c.cores, c.shapeArt), c.expected);
    }
}

// Four workers mark the turning point: they overlap on 16 cores, four for each, but not on 15. A
// lone worker overlaps from two cores on. Standard output and a core count of 0 both give the
// sequential path.
TEST(CliStagesFor, OverlapOnlyWhereCoresAreLeftOver) {
    struct Case {
        int workers;
        int cores;
        bool toStandardOutput;
        Stages expected;
    };
    const Case cases[] = {
        {1, 15, false, Stages::Overlapped}, {1, 2, false, Stages::Overlapped},
        {3, 15, false, Stages::Overlapped}, {4, 15, false, Stages::Sequential},
        {4, 16, false, Stages::Overlapped}, {15, 15, false, Stages::Sequential},
        {1, 1, false, Stages::Sequential},  {1, 15, true, Stages::Sequential},
        {1, 0, false, Stages::Sequential},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stagesFor(c.workers, c.cores, c.toStandardOutput), c.expected)
            << c.workers << " workers on " << c.cores << " cores";
}

// A leader writes rows of its own and publishes them; followers read each row only after waiting for it.
TEST(CliRowPipeline, FollowersSeeEveryRowTheirLeaderPublished) {
    constexpr int kRows = 2000;
    // The leader publishes as stage 0 and the middle thread as stage 1, while the test's own
    // thread follows stage 1. The two vectors are plain memory, so only publish and waitFor keep a
    // reader from touching a row while it is being written.
    RowPipeline pipe(3);
    std::vector<int> rows(kRows, 0);
    std::vector<int> doubled(kRows, 0);
    std::atomic<bool> wrong{false};
    {
        std::jthread leader([&] {
            for (int y = 0; y < kRows; ++y) {
                // Stores y + 1, not y, so that a row read too early shows as 0 and can't be
                // mistaken for a finished row 0.
                rows[static_cast<std::size_t>(y)] = y + 1;
                // Rows are published in groups of seven, as a count and not an index. The last
                // full group ends at 1995, and the second condition publishes the remaining five
                // of the 2000.
                if (y % 7 == 6 || y + 1 == kRows) pipe.publish(0, y + 1);
                // Short pauses at rows 0, 500, 1000 and 1500 let the followers catch up, so they
                // have to wait for rows and don't just find them all ready.
                if (y % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            pipe.finish(0);
        });
        std::jthread middle([&] {
            for (int y = 0; y < kRows; ++y) {
                // Row y is the (y + 1)th, so the wait is for a count of y + 1. Waiting for y would
                // return before this row was written.
                ASSERT_TRUE(pipe.waitFor(0, y + 1));
                doubled[static_cast<std::size_t>(y)] = 2 * rows[static_cast<std::size_t>(y)];
                pipe.publish(1, y + 1);
            }
            pipe.finish(1);
        });
        for (int y = 0; y < kRows; ++y) {
            ASSERT_TRUE(pipe.waitFor(1, y + 1));
            if (doubled[static_cast<std::size_t>(y)] != 2 * (y + 1)) wrong = true;
        }
        EXPECT_TRUE(pipe.waitForAll(1));
    }
    // Leaving the block above joins both threads, so from here on nothing changes the pipeline or
    // the rows any more.
    EXPECT_FALSE(wrong);
    EXPECT_TRUE(pipe.status().ok());
    // finish replaces the row count with this marker, so a finished stage no longer shows 2000.
    EXPECT_EQ(pipe.published(0), RowPipeline::kFinished);
}

TEST(CliRowPipeline, AStopWakesEveryWaiterAndTheFirstReasonStays) {
    RowPipeline pipe(3);
    // Two waits must come back false: the follower's for a row that never arrives, and this
    // thread's for a stage that never finishes.
    std::atomic<int> stoppedWaits{0};
    {
        // A leader that fails at row 37 of 100, and two followers asleep behind it.
        std::jthread leader([&] {
            for (int y = 1; y <= 37; ++y) pipe.publish(0, y);
            // Gives the follower time to use up the 37 rows and fall asleep, so that stop has to
            // wake it. The checks don't depend on this: a follower that is slower still ends with
            // a failed wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pipe.stop(Error{ErrorCode::Unreadable, "damaged at row 37"});
        });
        std::jthread follower([&] {
            // y is the number of rows received so far. It goes up only after a successful wait, so
            // the follower never publishes a row that its leader has not. It may end below 37 if
            // the stop overtakes it, which is why the check is an upper bound.
            int y = 0;
            while (y < 100 && pipe.waitFor(0, y + 1)) pipe.publish(1, ++y);
            if (y < 100) ++stoppedWaits;
            EXPECT_LE(y, 37);
        });
        if (!pipe.waitForAll(1)) ++stoppedWaits;
    }
    // Read only after the block has joined both threads, so each wait has had its chance to count.
    EXPECT_EQ(stoppedWaits, 2);
    // A second stop, as when several stages fail one after another. It must not replace the first
    // reason, which is the one that explains the failure to the user.
    pipe.stop(Error{ErrorCode::Cancelled, "later"});
    ASSERT_FALSE(pipe.status().ok());
    EXPECT_EQ(pipe.status().error().detail, "damaged at row 37");
    EXPECT_FALSE(pipe.waitFor(0, 1));  // rows there, but the pipeline stopped
}

TEST(CliRowPipeline, ATickThatSaysStopCancels) {
    RowPipeline pipe(1);
    int ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    // Nothing is ever published here, so only the tick can end the wait. It answers true twice and
    // false the third time, and the pipeline turns that into a Cancelled status.
    EXPECT_FALSE(pipe.waitFor(0, 5, [&] { return ++ticks < 3; }));
    EXPECT_EQ(ticks, 3);
    // Three ticks have at least two full intervals between them. The bound leaves open whether the
    // first tick comes at once or after an interval of its own.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * RowPipeline::kTickInterval);
    ASSERT_FALSE(pipe.status().ok());
    EXPECT_EQ(pipe.status().error().code, ErrorCode::Cancelled);
}

// --fast: a JPEG decoded smaller first gives the size asked for and pixels near the exact ones (but not
// the same); where the picture is not twice the size asked for, exactly the exact pixels.
TEST(CliLoadResized, FastIsNearTheExactPixelsAndExactWhereItCannotScale) {
    std::vector<QString> files = {QStringLiteral("qt.jpg"), QStringLiteral("qt-grey.jpg")};
    if (Inputs::get().haveMagick()) files.push_back(QStringLiteral("plasma.jpg"));
    exporting::ExportSettings squares;
    squares.saveMode = exporting::ExportMode::HighGradeHtml;
    for (const QString& name : files) {
        const std::string input = Inputs::get().path(name).toStdString();
        // The widths reach from strong shrinking to hardly any: for the 1000 pixels of qt.jpg, 60
        // is far below half and 900 is not. For the 333 pixels of the grey picture, 900 even
        // enlarges.
        for (const std::int64_t columns : {60, 120, 300, 900}) {
            SCOPED_TRACE(input + " at " + std::to_string(columns) + " columns");
            SizeRequest request;
            request.columns = columns;
            const Result<Picture> exact = loadResized(input, request, squares);
            // Only this flag differs between the two loads, so any difference in size or pixels
            // comes from the faster decoding.
            request.fast = true;
            const Result<Picture> fast = loadResized(input, request, squares);
            ASSERT_TRUE(exact && fast);
            ASSERT_EQ(fast->width(), exact->width());
            ASSERT_EQ(fast->height(), exact->height());
            double difference = 0;
            for (int y = 0; y < exact->height(); ++y)
                for (int x = 0; x < exact->width(); ++x) {
                    const Rgb a = splitColour(exact->at(x, y));
                    const Rgb b = splitColour(fast->at(x, y));
                    difference +=
                        std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
                }
            // The sum runs over three channels of every pixel, so this is the mean difference per
            // channel. If every pixel were off by 3 in red alone, the result would be 1.0.
            difference /= 3.0 * static_cast<double>(exact->width()) * exact->height();
            // A few levels on average (the finest detail of the synthetic pictures differs most); a shift
            // or a wrong scale would be tens.
            EXPECT_LT(difference, 8.0);
            const Result<Picture> whole = loadPictureFile(input);
            ASSERT_TRUE(whole);
            const image_ops::PixelSize size{exact->width(), exact->height()};
            // Checks both directions: a scale of 1 must give identical pixels, and any other scale
            // must give different ones. The second half shows that the smaller decoding really
            // took place and did not quietly fall back to the exact one.
            EXPECT_EQ(*fast == *exact, fastScale(whole->width(), whole->height(), size) == 1);
        }
    }
}

// Loading resized stops when told to, and refuses a size beyond the limit with the option in the reason.
TEST(CliLoadResized, AStopAndASizeBeyondTheLimit) {
    const std::string input = Inputs::get().path(QStringLiteral("qt.jpg")).toStdString();
    SizeRequest request;
    request.columns = 100;
    exporting::ExportSettings settings;
    int calls = 0;
    // The hook agrees twice and refuses the third time. The count checked below shows that it is
    // not called again after its refusal.
    const Result<Picture> stopped =
        loadResized(input, request, settings, [&](double) { return ++calls < 3; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code, ErrorCode::Cancelled);
    EXPECT_EQ(calls, 3);

    // The column count from above is still set. The message must name --size, so the exact size is
    // the one judged: 20000 x 20000, or 400 million pixels.
    request.exact = image_ops::PixelSize{20000, 20000};
    const Result<Picture> tooLarge = loadResized(input, request, settings);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().code, ErrorCode::TooLarge);
    EXPECT_NE(tooLarge.error().detail.find("--size 20000x20000"), std::string::npos);
}

// The decoder's row-by-row entry, which the overlapped stages follow.
TEST(CliJpegRows, TheHookHearsOfEveryRowInOrderAndThePixelsAreThoseOfDecodeJpeg) {
    std::vector<QString> files = {Inputs::get().path(QStringLiteral("qt.jpg")),
                                  Inputs::get().path(QStringLiteral("qt-grey.jpg"))};
    if (Inputs::get().haveMagick())
        files.push_back(Inputs::get().path(QStringLiteral("plasma-progressive.jpg")));
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray file = readAll(name);
        Result<JpegDecoder> opened = JpegDecoder::open(viewOf(file));
        ASSERT_TRUE(opened);
        JpegDecoder& decoder = *opened;
        // The pixels start out undefined, so decodeInto has to write all of them. The comparison
        // with decodeJpeg below would show rows left out.
        Picture picture(decoder.width(), decoder.height(), Picture::Uninitialized{});
        std::vector<int> counts;
        ASSERT_TRUE(decoder.decodeInto(picture, [&](int rows) {
            counts.push_back(rows);
            return true;
        }));
        ASSERT_FALSE(counts.empty());
        // Sorted and without equal neighbours means strictly rising: 8, 16, 24 passes, while 8, 8,
        // 16 does not. Each call gives the number of rows finished so far, so one call may cover
        // several rows.
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()) &&
                    std::adjacent_find(counts.begin(), counts.end()) == counts.end());
        EXPECT_GT(counts.front(), 0);
        EXPECT_EQ(counts.back(), decoder.height());
        const Result<Picture> whole = decodeJpeg(viewOf(file));
        ASSERT_TRUE(whole);
        EXPECT_TRUE(picture == *whole);

        // A decoder can be used for one picture only. A second call must be refused as a wrong
        // use, even though the picture has the right size.
        const Status again = decoder.decodeInto(picture);
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().code, ErrorCode::InvalidArgument);
    }
}

TEST(CliJpegRows, AStopAWrongPictureAndDamageAtTheEnd) {
    const QByteArray file = readAll(Inputs::get().path(QStringLiteral("qt.jpg")));
    {
        auto opened = JpegDecoder::open(viewOf(file));
        ASSERT_TRUE(opened);
        Picture picture(opened->width(), opened->height(), Picture::Uninitialized{});
        int calls = 0;
        // Agrees to the first report and refuses the second. The count of 2 shows that the decoder
        // stops there and does not go on reporting rows.
        const Status s = opened->decodeInto(picture, [&](int) { return ++calls < 2; });
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().code, ErrorCode::Cancelled);
        EXPECT_EQ(calls, 2);
    }
    {
        auto opened = JpegDecoder::open(viewOf(file));
        ASSERT_TRUE(opened);
        // One row too short, the smallest mismatch there is. It must be refused, since decoding
        // all the rows into it would write beyond its end.
        Picture wrong(opened->width(), opened->height() - 1);
        const Status s = opened->decodeInto(wrong);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().code, ErrorCode::InvalidArgument);
    }
    {
        // Kept in a local of its own because the decoder is opened on a view of it; a temporary
        // would be gone before decodeInto reads the data.
        const QByteArray damaged = withSecondScan(file);
        auto opened = JpegDecoder::open(viewOf(damaged));
        ASSERT_TRUE(opened);
        Picture picture(opened->width(), opened->height(), Picture::Uninitialized{});
        int last = 0;
        const Status s = opened->decodeInto(picture, [&](int rows) {
            last = rows;
            return true;
        });
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().code, ErrorCode::Unreadable);
        EXPECT_NE(s.error().detail.find("the JPEG decoder failed: "), std::string::npos) << s.error().detail;
        EXPECT_EQ(last, opened->height());  // every row was reported before the end was read
    }
    if (Inputs::get().haveMagick()) {
        const QByteArray cmyk = readAll(Inputs::get().path(QStringLiteral("plasma-cmyk.jpg")));
        EXPECT_TRUE(JpegDecoder::open(viewOf(cmyk)).ok());  // decoded here too, its inks made colours
    }
}

}  // namespace
}  // namespace pixolune::cli
