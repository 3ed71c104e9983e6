// The desktop program and the converter agree: for small pictures (at most 300 × 300, where the window
// shows and processes the whole picture) and chains of operations, the files written through the main
// window's commands and the settings dialog's OK are byte for byte the converter's, for every export
// form; and the converter refuses exactly the forms the dialog does not offer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/run_program.h"
#include "image_ops/cell_matcher.h"
#include "image_ops/operations.h"
#include "image_ops/strength.h"
#include "main_window/form1_harness.h"
#include "main_window/form3.h"
#include "main_window/resize_dialog.h"

namespace pixolune::cli {
namespace {

using pixolune::cli::testing::runConverter;
using pixolune::testing::Form1Harness;

std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing " + path.toStdString() + ">";
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Pictures made in code, so no decoder difference can reach the comparison.
Picture stripes(int w, int h) {
    // Few colours in long runs that go on across row ends: the high-grade page's run changes.
    const Colour colours[] = {0x102030u, 0x102030u, 0xFF8010u, 0x0A00FFu, 0xFFFFFFu};
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.set(x, y, colours[((y * w + x) / 7) % 5]);
    return p;
}

Picture photoLike(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.set(x, y,
                  composeColour((x * 255) / std::max(w - 1, 1), (y * 255) / std::max(h - 1, 1),
                                ((x * y) / 3 + x * 7) % 256));
    return p;
}

struct Fixture {
    const char* name;
    Picture picture;
};

struct Chain {
    const char* name;
    std::vector<std::string> ops;  // as --op takes them
};

// One export form, as the dialog's options and as the converter's.
struct Form {
    const char* name;
    int saveStyle;    // -1: leave the dialog's defaults (auto)
    int stringStyle;  // -1: leave
    bool widthR;
    bool fine;
    std::vector<std::string> args;
};

const std::vector<Form>& forms() {
    static const std::vector<Form> all = {
        {"auto", -1, -1, false, false, {}},
        {"bmp", 2, -1, false, false, {"-f", "bmp"}},
        {"txt", 1, -1, false, false, {"-f", "txt"}},
        {"txt wide", 1, -1, true, false, {"-f", "txt", "--width-correction"}},
        {"html", 0, 0, false, false, {"-f", "html"}},
        {"html wide", 0, 0, true, false, {"-f", "html", "--width-correction"}},
        {"hi-html", 0, 1, false, false, {"-f", "hi-html"}},
        {"hi-html fine", 0, 1, false, true, {"-f", "hi-html", "--fine"}},
    };
    return all;
}

class GuiAgreement : public ::testing::TestWithParam<std::tuple<int, int>> {};

const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = {
        {"pattern 7x5", pixolune::testing::pattern(7, 5)},
        {"stripes 23x11", stripes(23, 11)},
        {"photo 300x300", photoLike(300, 300)},
        {"photo 120x45", photoLike(120, 45)},
    };
    return all;
}

const std::vector<Chain>& chains() {
    static const std::vector<Chain> all = {
        {"none", {}},
        {"16", {"16"}},
        {"2", {"2"}},
        {"red 8", {"red@30", "8"}},
        {"shade rotate 4", {"shade-br@50", "rotate-cw", "4"}},
        {"crop mirror negative", {"crop=1,1,5,3", "mirror-h", "negative"}},
        {"gray bright turn 16", {"gray", "bright@10", "mirror-v", "rotate-ccw", "16"}},
        {"shade dark cyan 2 crop", {"shade-tl@10", "dark@40", "cyan", "2", "crop=2,0,4,4"}},
        {"resize 16", {"resize=5,3", "16"}},
        {"4 resize enlarge turn", {"4", "resize=280,33", "rotate-cw"}},
    };
    return all;
}

// The main window's commands for a chain, as a user gives them.
void runInWindow(Form1& f, const std::vector<std::string>& ops) {
    for (const std::string& text : ops) {
        auto parsed = parseStep(text);
        ASSERT_TRUE(std::holds_alternative<Step>(parsed)) << text;
        const Step& step = std::get<Step>(parsed);
        if (const auto* c = std::get_if<CropStep>(&step)) {
            // A box dragged from (x, y) to (x + w, y + h), then a press inside it.
            const auto x = static_cast<float>(c->x);
            const auto y = static_cast<float>(c->y);
            f.Picture1_MouseDown(x, y);
            f.Picture1_MouseMove(x + static_cast<float>(c->width), y + static_cast<float>(c->height));
            f.Picture1_MouseUp(x + static_cast<float>(c->width), y + static_cast<float>(c->height));
            f.Picture1_MouseDown(x + 0.5f, y + 0.5f);
            continue;
        }
        const auto& o = std::get<OperationStep>(step);
        if (o.op->readsStrength) f.controls().List1->setCurrentIndex(o.percent / 10 - 1);
        using image_ops::ControlArray;
        switch (o.op->array) {
            case ControlArray::MenuMain:
                f.controls().Menu_Main.at(o.op->index)->trigger();
                break;
            case ControlArray::MenuFilter:
                f.controls().Menu_Filter.at(o.op->index)->trigger();
                break;
            case ControlArray::MenuBrightness:
                f.controls().Menu_Brightness.at(o.op->index)->trigger();
                break;
            case ControlArray::MenuShade:
                f.controls().Menu_Shade.at(o.op->index)->trigger();
                break;
            case ControlArray::MenuMirror:
                f.controls().Menu_Mirror.at(o.op->index)->trigger();
                break;
            case ControlArray::MenuRound:
                f.controls().Menu_Round.at(o.op->index)->trigger();
                break;
            case ControlArray::MenuSize:
                // The dialog answered with the step's size, proportions not linked.
                setResizeDialogSeam([&o](ResizeDialog& d) {
                    d.KeepAspect->setChecked(false);
                    d.WidthBox->setValue(static_cast<int>(o.size.width));
                    d.HeightBox->setValue(static_cast<int>(o.size.height));
                    return static_cast<int>(QDialog::Accepted);
                });
                f.controls().Menu_Size.at(o.op->index)->trigger();
                setResizeDialogSeam({});
                break;
            case ControlArray::Picture1:
                ADD_FAILURE() << "a crop comes as a CropStep, above";
                break;
        }
    }
}

// Exports the window's picture in every form and compares each with the converter given `cliArgs` on
// `input`; returns how many forms were compared.
int compareEveryForm(Form1Harness& h, const QString& input, const std::vector<std::string>& cliArgs) {
    int compared = 0;
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        QApplication::processEvents();  // the dialog unloaded by the last export goes away first
        h.form->controls().CmdWrite->click();
        Form3& d = *h.form->form3();
        d.Form_Activate();  // offscreen platforms do not activate windows
        if (form.saveStyle >= 0) d.SaveStyle[static_cast<std::size_t>(form.saveStyle)]->click();
        if (form.stringStyle >= 0) d.StringStyle[static_cast<std::size_t>(form.stringStyle)]->click();
        if (form.widthR) d.WidthR->click();
        if (form.fine) d.UseLayer[1]->click();
        // A click on a disabled option does nothing: the dialog does not offer the form for this kind.
        const bool offered =
            (form.saveStyle < 0 || d.SaveStyle[static_cast<std::size_t>(form.saveStyle)]->isChecked()) &&
            (form.stringStyle < 0 || d.StringStyle[static_cast<std::size_t>(form.stringStyle)]->isChecked());

        const QString base = h.file(QString::fromUtf8(form.name).replace(' ', '_'));
        std::vector<std::string> args = cliArgs;
        args.insert(args.end(), form.args.begin(), form.args.end());
        args.insert(args.end(), {"-o", (base + QStringLiteral("_cli")).toStdString(), input.toStdString()});
        const auto run = runConverter(args);

        if (!offered) {
            h.form->unloadForm3();  // the next hand-off starts from a fresh dialog, as after an export
            // The converter makes the gray kind the form needs: the bytes of --op 16 at the end.
            EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;
            std::vector<std::string> plain = cliArgs, sixteen = cliArgs;
            sixteen.insert(sixteen.end(), {"--op", "16"});
            for (auto* a : {&plain, &sixteen}) {
                a->insert(a->end(), form.args.begin(), form.args.end());
                a->insert(a->end(), {"-o", "-", input.toStdString()});
            }
            const auto reduced = runConverter(sixteen);
            EXPECT_EQ(reduced.exitCode, kExitSuccess) << reduced.err;
            EXPECT_EQ(runConverter(plain).out, reduced.out);
            continue;
        }
        const exporting::ExportMode mode = d.SaveMode();
        h.dialogAnswers.push_back(base + QStringLiteral("_gui"));
        d.Command1_Click();
        EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;
        const std::string ext = std::string(exporting::exportForm(mode).extension);
        const std::string gui = readFile(base + QStringLiteral("_gui") + QString::fromStdString(ext));
        const std::string cli = readFile(base + QStringLiteral("_cli") + QString::fromStdString(ext));
        EXPECT_GT(gui.size(), 0u);
        EXPECT_TRUE(gui == cli) << "the window wrote " << gui.size() << " bytes, the converter "
                                << cli.size();
        ++compared;
    }
    return compared;
}

TEST_P(GuiAgreement, TheWindowAndTheConverterWriteTheSameBytes) {
    const Fixture& fixture = fixtures()[static_cast<std::size_t>(std::get<0>(GetParam()))];
    const Chain& chain = chains()[static_cast<std::size_t>(std::get<1>(GetParam()))];

    Form1Harness h;
    const QString input = h.file(QStringLiteral("p.bmp"));
    h.loadPicture(fixture.picture);
    runInWindow(*h.form, chain.ops);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    std::vector<std::string> opArgs;
    for (const std::string& op : chain.ops) opArgs.insert(opArgs.end(), {"--op", op});
    // Every kind offers at least the bitmap, the high-grade pages and its default.
    EXPECT_GE(compareEveryForm(h, input, opArgs), 4);
    EXPECT_TRUE(h.messages.empty());
}

// A picture larger than the view: the window's resize right after the load takes the whole picture, as
// the converter does, whether asked by --op resize=W,H or by --columns.
TEST(GuiAgreementLarge, TheWholePictureResizedGivesTheSameBytes) {
    struct Case {
        const char* what;
        std::vector<std::string> window;  // the steps in the window
        std::vector<std::string> cli;     // the converter's arguments for them
    };
    const Case cases[] = {
        {"resize 16", {"resize=300,225", "16"}, {"--op", "resize=300,225", "--op", "16"}},
        {"resize red turn",
         {"resize=123,77", "red@30", "rotate-ccw"},
         {"--op", "resize=123,77", "--op", "red@30", "--op", "rotate-ccw"}},
        {"columns of squares", {"resize=300,225"}, {"--columns", "300", "-f", "hi-html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Form1Harness h;
        const QString input = h.file(QStringLiteral("large.bmp"));
        h.loadPicture(photoLike(640, 480), QStringLiteral("large.bmp"));
        runInWindow(*h.form, c.window);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (c.cli.front() == "--columns") {
            // --columns decides the form too; the one comparison is the high-grade page.
            h.form->controls().CmdWrite->click();
            Form3& d = *h.form->form3();
            d.Form_Activate();
            d.SaveStyle[0]->click();
            d.StringStyle[1]->click();
            h.dialogAnswers.push_back(h.file(QStringLiteral("gui")));
            d.Command1_Click();
            std::vector<std::string> args = c.cli;
            args.insert(args.end(), {"-o", h.file(QStringLiteral("cli")).toStdString(), input.toStdString()});
            const auto run = runConverter(args);
            ASSERT_EQ(run.exitCode, kExitSuccess) << run.err;
            const std::string gui = readFile(h.file(QStringLiteral("gui.html")));
            EXPECT_GT(gui.size(), 0u);
            EXPECT_TRUE(gui == readFile(h.file(QStringLiteral("cli.html"))));
            continue;
        }
        EXPECT_GE(compareEveryForm(h, input, c.cli), 4);
        EXPECT_TRUE(h.messages.empty());
    }
}

// シェイプ with 横の文字数 N, as TXT and as HTML, exported from the window; returns the file's bytes.
std::string windowShapeArt(Form1Harness& h, int saveStyle, int columns, const QString& base) {
    QApplication::processEvents();  // the dialog unloaded by the last export goes away first
    h.form->controls().CmdWrite->click();
    Form3& d = *h.form->form3();
    d.Form_Activate();
    d.StringStyle[2]->click();  // first: the colour kind has TXT only with シェイプ
    d.SaveStyle[static_cast<std::size_t>(saveStyle)]->click();
    d.Columns->setValue(columns);
    EXPECT_TRUE(d.StringStyle[2]->isChecked());
    EXPECT_TRUE(d.SaveStyle[static_cast<std::size_t>(saveStyle)]->isChecked());
    h.dialogAnswers.push_back(base);
    d.Command1_Click();
    return readFile(base + (saveStyle == 1 ? QStringLiteral(".txt") : QStringLiteral(".html")));
}

// Compares the window's シェイプ at `columns` with the converter's shape-matched ASCII given `cliArgs`
// (the steps and the size) as TXT and as HTML; returns how many were compared.
int compareShapeArt(Form1Harness& h, const QString& input, const std::vector<std::string>& cliArgs,
                    int columns) {
    struct ShapeForm {
        const char* name;
        int saveStyle;
        const char* format;
    };
    int compared = 0;
    for (const ShapeForm& form : {ShapeForm{"shape_txt", 1, "txt"}, ShapeForm{"shape_html", 0, "html"}}) {
        SCOPED_TRACE(form.name);
        const std::string gui =
            windowShapeArt(h, form.saveStyle, columns, h.file(QString::fromUtf8(form.name)));
        std::vector<std::string> args = cliArgs;
        args.insert(args.end(), {"-f", form.format, "--symbols", "ascii", "-o", "-", input.toStdString()});
        const auto run = runConverter(args);
        EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;
        EXPECT_GT(gui.size(), 0u);
        EXPECT_TRUE(gui == run.out) << "the window wrote " << gui.size() << " bytes, the converter "
                                    << run.out.size();
        ++compared;
    }
    return compared;
}

class GuiAgreementShape : public ::testing::TestWithParam<std::tuple<int, int>> {};

// The converter's --columns sizes the picture as it is loaded, before the steps, as it always has; the
// window's シェイプ resizes the picture the steps left. Right after a load the two are one picture; after
// steps the converter gives the window's bytes when the same resize comes after them.
TEST_P(GuiAgreementShape, ShapeArtOfTheWindowIsTheConvertersShapeMatchedAscii) {
    const Fixture& fixture = fixtures()[static_cast<std::size_t>(std::get<0>(GetParam()))];
    const Chain& chain = chains()[static_cast<std::size_t>(std::get<1>(GetParam()))];
    constexpr int kColumns = 24;
    Form1Harness h;
    const QString input = h.file(QStringLiteral("p.bmp"));
    h.loadPicture(fixture.picture);
    runInWindow(*h.form, chain.ops);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::vector<std::string> args;
    for (const std::string& op : chain.ops) args.insert(args.end(), {"--op", op});
    if (chain.ops.empty()) {
        args.insert(args.end(), {"--columns", std::to_string(kColumns)});
    } else {
        const Picture& after = h.form->Picture1Surface.image();
        const image_ops::PixelSize cells =
            image_ops::shapeArtPixels(after.width(), after.height(), kColumns, 0);
        args.insert(args.end(),
                    {"--op", "resize=" + std::to_string(cells.width) + "," + std::to_string(cells.height)});
    }
    EXPECT_EQ(compareShapeArt(h, input, args, kColumns), 2);
    EXPECT_TRUE(h.messages.empty());
}

// Right after the load of a picture larger than the view, shape art is of the whole picture, as the
// converter reads it.
TEST(GuiAgreementShapeLarge, RightAfterALoadTheWholePictureGivesTheSameBytes) {
    for (int columns : {8, 80, 300}) {
        SCOPED_TRACE(columns);
        Form1Harness h;
        const QString input = h.file(QStringLiteral("large.bmp"));
        h.loadPicture(photoLike(640, 480), QStringLiteral("large.bmp"));
        EXPECT_EQ(compareShapeArt(h, input, {"--columns", std::to_string(columns)}, columns), 2);
        EXPECT_TRUE(h.messages.empty());
    }
}

std::string caseName(const ::testing::TestParamInfo<GuiAgreement::ParamType>& info) {
    std::string name = std::string(fixtures()[static_cast<std::size_t>(std::get<0>(info.param))].name) + "_" +
                       chains()[static_cast<std::size_t>(std::get<1>(info.param))].name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(PicturesAndChains, GuiAgreement,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(0, 10)), caseName);
INSTANTIATE_TEST_SUITE_P(PicturesAndChains, GuiAgreementShape,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(0, 10)), caseName);

}  // namespace
}  // namespace pixolune::cli
