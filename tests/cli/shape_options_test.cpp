// Shape-matched art through the converter: what --symbols, --background, --dither and --art-form choose
// by destination and refuse, and the bytes they make against the engine's own functions.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "cli/convert.h"
#include "cli/options.h"
#include "codecs/bmp_writer.h"
#include "codecs/picture_fixtures.h"
#include "codecs/png_decoder.h"
#include "export/art_drawing.h"
#include "export/art_request.h"
#include "export/export_driver.h"
#include "export/shape_art.h"
#include "image_ops/resize.h"
#include "io/byte_sink.h"

namespace pixolune::cli {
namespace {

using exporting::ExportMode;
using image_ops::Background;
using image_ops::SymbolSetId;

// Where the converted art is to go, as the argument parser learns it. parseTo turns each value
// into stream facts or an -o pair, so the destination rules can be tested without a real terminal,
// pipe or output file.
enum class To { Terminal, Pipe, File };

// Parses a case's arguments as if the program ran with that destination. The -o pair and the input
// name are appended here, so a case lists just the options it is about.
ParseResult parseTo(std::vector<std::string> args, To to) {
    Streams streams;
    if (to == To::Terminal) {
        streams.outIsTerminal = true;
        // 40 columns by 12 lines.
        streams.size = TerminalSize{40, 12};
    }
    // A file case sets neither stream flag by hand: the -o pair is what tells it apart from the
    // other two.
    streams.outIsPipe = to == To::Pipe;
    if (to == To::File) args.insert(args.end(), {"-o", "out"});
    args.push_back("in.bmp");
    return parseArguments(args, 1, streams);
}

// Gives the refusal's text, or a marker when the arguments were accepted. Comparing this string
// shows a readable difference in both directions, where reading the wrong alternative of the
// variant would throw. It also serves as the failure message where a Config is expected.
std::string refusal(const ParseResult& r) {
    if (const auto* e = std::get_if<UsageError>(&r)) return e->message;
    return "<accepted>";
}

// Whole messages are compared, not fragments, because the user has to learn from them what to
// write instead. A change of wording in the parser therefore needs the same change here.
TEST(ShapeOptions, UsageErrorsNameTheChoices) {
    struct Case {
        std::vector<std::string> args;
        To to;
        std::string message;
    };
    // The destination matters to some of these. Braille for a file is refused although no encoding
    // was given, while blocks for a pipe need an explicit sjis to be refused. A PNG is refused on
    // a terminal but accepted for a pipe in the next test. Half blocks do not count as
    // shape-matched art, so --dither is refused with them even for ansi.
    const Case cases[] = {
        {{"-f", "txt", "--symbols", "dots"},
         To::Pipe,
         "unknown symbol set 'dots' (half, blocks, ascii, braille or all)"},
        {{"-f", "txt", "--symbols", "ascii", "--dither", "floyd"},
         To::Pipe,
         "unknown dither 'floyd' (none, diffusion or ordered)"},
        {{"-f", "txt", "--background", "grey"}, To::Pipe, "unknown background 'grey' (light or dark)"},
        {{"-f", "png", "--art-form", "bmp"}, To::File, "unknown art form 'bmp' (txt, html or ansi)"},
        {{"-f", "bmp", "--symbols", "ascii"},
         To::File,
         "--symbols is for -f txt, html, ansi and png, not -f bmp"},
        {{"-f", "hi-html", "--symbols", "all"},
         To::Pipe,
         "--symbols is for -f txt, html, ansi and png, not -f hi-html"},
        {{"--symbols", "ascii"}, To::File, "--symbols is for -f txt, html, ansi and png: give one of them"},
        // Files are Shift_JIS unless told otherwise.
        {{"-f", "txt", "--symbols", "braille"},
         To::File,
         "--symbols braille: the braille symbols need UTF-8: Shift_JIS cannot write them; add --encoding "
         "utf-8"},
        {{"-f", "html", "--symbols", "blocks", "--encoding", "sjis"},
         To::Pipe,
         "--symbols blocks: the blocks symbols need UTF-8: Shift_JIS cannot write them; add --encoding "
         "utf-8"},
        {{"-f", "txt", "--art-form", "txt"}, To::Pipe, "--art-form is for -f png"},
        {{"-f", "ansi", "--symbols", "all", "--chars", "ab"},
         To::Pipe,
         "--symbols and --chars cannot be used together: --chars is the standard art's"},
        {{"-f", "txt", "--symbols", "ascii", "--width-correction"},
         To::Pipe,
         "--width-correction is for the standard art, not --symbols"},
        {{"--op", "16", "-f", "txt", "--dither", "ordered"},
         To::Pipe,
         "--dither is for shape-matched art (--symbols, and ansi's colour cells)"},
        {{"-f", "ansi", "--symbols", "half", "--dither", "ordered"},
         To::Pipe,
         "--dither is for shape-matched art (--symbols, and ansi's colour cells)"},
        {{"--op", "16", "-f", "html", "--background", "dark"},
         To::File,
         "-f html is dark characters on white; --background dark is for txt, ansi and png"},
        {{"-f", "png", "--encoding", "utf-8"},
         To::File,
         "-f png writes no text: --encoding and --line-ends are not for it"},
        {{"-f", "png"}, To::Terminal, "a PNG is not written to a terminal; use -o FILE"},
    };
    // These cases have no name of their own, so the expected message identifies the failing one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(refusal(parseTo(c.args, c.to)), c.message);
    }
}

// Pins what the parser fills in when an option is left out. The same format can give different
// settings by destination: ansi is Dark on a terminal with no arguments at all, but Light to a
// pipe or a file.
TEST(ShapeOptions, DefaultsByDestination) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        To to;
        ExportMode mode;
        // Null stands for the standard art, which uses no symbol set. The test compares addresses,
        // not contents, so it relies on symbolSet giving the same object for the same id on each
        // call.
        const image_ops::SymbolSet* symbols;
        Background background;
        ImageKind kind;  // the final kind: shape art reads the colour picture, the ramp its 16 levels
        ExportMode artForm = ExportMode::Text;
    };
    const auto* all = &image_ops::symbolSet(SymbolSetId::All);
    const auto* half = &image_ops::symbolSet(SymbolSetId::Half);
    const auto* ascii = &image_ops::symbolSet(SymbolSetId::Ascii);
    using enum ExportMode;
    // Two ways of leaving shape art differ in the picture they need: --chars drops the symbol set
    // but keeps the Colour kind, while --colors none also lowers the kind to SixteenLevel. For PNG
    // the background follows the art drawn: a colour picture gives ansi art on Dark, a gray one
    // gives txt art on Light. The upper-case DARK shows that the value is read without regard to
    // case.
    const Case cases[] = {
        {"colour on a terminal", {}, To::Terminal, Terminal, all, Background::Dark, ImageKind::Colour},
        {"ansi to a pipe", {"-f", "ansi"}, To::Pipe, Terminal, all, Background::Light, ImageKind::Colour},
        {"ansi to a file", {"-f", "ansi"}, To::File, Terminal, all, Background::Light, ImageKind::Colour},
        {"half asked for",
         {"-f", "ansi", "--symbols", "half"},
         To::Pipe,
         Terminal,
         half,
         Background::Light,
         ImageKind::Colour},
        {"--chars keeps the ramp",
         {"-f", "ansi", "--chars", "ab"},
         To::Pipe,
         Terminal,
         nullptr,
         Background::Light,
         ImageKind::Colour},
        {"colourless ansi on a terminal",
         {"--colors", "none"},
         To::Terminal,
         Terminal,
         nullptr,
         Background::Dark,
         ImageKind::SixteenLevel},
        {"gray on a terminal",
         {"--op", "4"},
         To::Terminal,
         Text,
         nullptr,
         Background::Dark,
         ImageKind::FourLevel},
        {"txt on a terminal",
         {"-f", "txt"},
         To::Terminal,
         Text,
         nullptr,
         Background::Dark,
         ImageKind::SixteenLevel},
        {"txt to a pipe", {"-f", "txt"}, To::Pipe, Text, nullptr, Background::Light, ImageKind::SixteenLevel},
        {"shape txt reads colour",
         {"-f", "txt", "--symbols", "ascii"},
         To::File,
         Text,
         ascii,
         Background::Light,
         ImageKind::Colour},
        {"--background wins",
         {"-f", "txt", "--symbols", "ascii", "--background", "DARK"},
         To::File,
         Text,
         ascii,
         Background::Dark,
         ImageKind::Colour},
        {"html on a terminal stays light",
         {"--op", "2", "-f", "html"},
         To::Terminal,
         StandardHtml,
         nullptr,
         Background::Light,
         ImageKind::TwoLevel},
        {"png of colour draws ansi",
         {"-f", "png"},
         To::File,
         Png,
         all,
         Background::Dark,
         ImageKind::Colour,
         Terminal},
        {"png of gray draws txt",
         {"--op", "8", "-f", "png"},
         To::Pipe,
         Png,
         nullptr,
         Background::Light,
         ImageKind::EightLevel,
         Text},
        {"png of html, shape",
         {"-f", "png", "--art-form", "html", "--symbols", "ascii"},
         To::File,
         Png,
         ascii,
         Background::Light,
         ImageKind::Colour,
         StandardHtml},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult r = parseTo(c.args, c.to);
        // Must come before std::get, which would throw on a refusal. A failure here ends the whole
        // test, so the later cases are not run.
        ASSERT_TRUE(std::holds_alternative<Config>(r)) << refusal(r);
        const exporting::ExportSettings& s = std::get<Config>(r).exportSettings;
        EXPECT_EQ(s.saveMode, c.mode);
        EXPECT_EQ(s.symbols, c.symbols);
        EXPECT_EQ(s.background, c.background);
        EXPECT_EQ(std::get<Config>(r).finalKind, c.kind);
        // No case in the table passes --dither, so None is the default being tested; a requested
        // dither is checked after the loop.
        EXPECT_EQ(s.dither, image_ops::Dither::None);
        // The art form is compared for PNG alone. In the other rows the field just keeps the value
        // preset in Case, which says nothing about the parser.
        if (c.mode == Png) {
            EXPECT_EQ(s.artForm, c.artForm);
        }
    }
    // The accepted counterpart of the braille refusal in the test above: the same format and
    // destination, now with the UTF-8 encoding that message asks for.
    const ParseResult braille = parseTo(
        {"-f", "txt", "--symbols", "braille", "--encoding", "utf-8", "--dither", "diffusion"}, To::File);
    ASSERT_TRUE(std::holds_alternative<Config>(braille)) << refusal(braille);
    EXPECT_EQ(std::get<Config>(braille).exportSettings.dither, image_ops::Dither::Diffusion);
    // A PNG's text is UTF-8 whatever its characters.
    EXPECT_EQ(refusal(parseTo({"-f", "png", "--art-form", "txt", "--symbols", "braille"}, To::File)),
              "<accepted>");
}

// A colour picture with a gradient, an edge and a bright spot: its cells differ from one another.
Picture fixture(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Runs from 0 in the first column to 255 in the last, so w must be at least 2 or this
            // divides by zero. At a width of 37, column 18 gives 18 * 255 / 36 = 127.
            const int v = x * 255 / (w - 1);
            // The bright area is the lower right part: for 37 x 29 it is x above 18 and y above 9.
            // The gradient goes on above it, so there is a horizontal and a vertical edge.
            p.set(x, y,
                  x > w / 2 && y > h / 3 ? composeColour(250, 240, 20) : composeColour(v, 255 - v, y * 8));
        }
    return p;
}

// Compares two routes from one picture to bytes. converted() goes through argument parsing,
// decoding of the BMP file and convertFile; exported() hands a picture and hand-made settings
// straight to the engine. Equal bytes mean the command line chose the same settings and the same
// resizing as the test wrote out.
class ShapeBytes : public ::testing::Test {
  protected:
    // A failed assertion here keeps the test body from running. A 24-bit BMP stores the colours
    // without loss, which is why picture_ can stand for the decoded file in the comparisons.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        picture_ = fixture(37, 29);
        StringSink bmp;
        ASSERT_TRUE(writeBmp24(picture_, bmp));
        input_ = dir_.filePath("in.bmp").toStdString();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test reads the file.
        std::ofstream(input_, std::ios::binary) << bmp.bytes;
    }

    // The converter's bytes for `args` into a file (or its failure's message after "!").
    std::string converted(std::vector<std::string> args) {
        // The -o path makes the parser treat the destination as a file and apply a file's
        // defaults. The bytes themselves are collected in the StringSink given to convertFile.
        args.insert(args.end(), {"-o", dir_.filePath("out").toStdString(), input_});
        const ParseResult r = parseArguments(args, 1);
        // The two prefixes keep the stages apart: "usage: " for arguments the parser refused, "!"
        // for a conversion that started and failed. Either one makes a byte comparison fail with
        // the reason in view.
        if (const auto* e = std::get_if<UsageError>(&r)) return "usage: " + e->message;
        StringSink out;
        const Status s = convertFile(std::get<Config>(r), input_, out);
        if (!s) return "!" + s.error().detail;
        return out.bytes;
    }

    // The expected side of the comparisons. The check is not fatal, since a function that returns
    // a value cannot use ASSERT; after a failure the test goes on with whatever reached the sink.
    // The error is read only when the check fails.
    static std::string exported(const Picture& view, const exporting::ExportSettings& s) {
        StringSink out;
        const Status st = exporting::exportPicture(view, s, out);
        EXPECT_TRUE(st.ok()) << st.error().detail;
        return out.bytes;
    }

    // Removes the directory with its files when the test's fixture object is destroyed, so input_
    // is valid only as long as this member.
    QTemporaryDir dir_;
    Picture picture_;
    std::string input_;
};

// The expected settings name no symbol set at all, while the command line asks for half. Equal
// bytes show that the option leads to the same art as the plain Terminal mode, for each colour
// depth and also after a resize.
TEST_F(ShapeBytes, HalfIsTheHalfBlockArtOfBefore) {
    struct Case {
        const char* colours;
        exporting::TerminalColours expected;
        int columns;  // 0: the picture's own size
    };
    const Case cases[] = {
        {"24bit", exporting::TerminalColours::TrueColour, 0},
        {"256", exporting::TerminalColours::Palette256, 0},
        {"16", exporting::TerminalColours::Basic16, 0},
        {"24bit", exporting::TerminalColours::TrueColour, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.colours) + " " + std::to_string(c.columns));
        // UTF-8 and LF are set by hand below because the arguments mention neither: the converter
        // has to arrive at them from -f ansi alone.
        exporting::ExportSettings before{ExportMode::Terminal, ImageKind::Colour};
        before.encoding = exporting::TextEncoding::Utf8;
        before.lineEnd = exporting::LineEnd::Lf;
        before.colours = c.expected;
        Picture view = picture_;
        std::vector<std::string> args{"-f", "ansi", "--symbols", "half", "--colors", c.colours};
        if (c.columns > 0) {
            // Repeats the converter's sizing step by step: 11 columns and no row count give a size
            // in pixels, and the picture is resized to it before it is exported.
            const image_ops::PixelSize size = image_ops::artPixels(
                view.width(), view.height(), exporting::artRequestFor(before, c.columns, 0));
            view = image_ops::resizePicture(picture_, static_cast<int>(size.width),
                                            static_cast<int>(size.height));
            // Added only for a resized case, so the 0 that means the picture's own size does not
            // reach the command line.
            args.insert(args.end(), {"--columns", std::to_string(c.columns)});
        }
        EXPECT_EQ(converted(args), exported(view, before));
    }
}

// What the window's and the page's "横の文字数" make: shapeArtPicture, then the shape writer with a text
// file's defaults.
TEST_F(ShapeBytes, ColumnsAreShapeArtPictureThenTheShapeWriter) {
    // form and mode are the same choice in two spellings, one for the command line and one for the
    // engine, and must agree in each row.
    struct Case {
        const char* form;
        ExportMode mode;
        int columns;
    };
    // At 8 pixels to a character, 40 columns need a picture 320 pixels wide, so the 37-pixel one
    // is enlarged; 1 and 3 columns reduce it to 8 and 24.
    const Case cases[] = {
        {"txt", ExportMode::Text, 1},          {"txt", ExportMode::Text, 3},
        {"txt", ExportMode::Text, 9},          {"txt", ExportMode::Text, 40},  // larger than the picture
        {"html", ExportMode::StandardHtml, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form) + " " + std::to_string(c.columns));
        exporting::ExportSettings s{c.mode, ImageKind::Colour};
        s.symbols = &image_ops::symbolSet(SymbolSetId::Ascii);
        const Result<Picture> small = exporting::shapeArtPicture(picture_, c.columns);
        ASSERT_TRUE(small.ok());
        const std::string expected = exported(*small, s);
        EXPECT_EQ(converted({"-f", c.form, "--symbols", "ascii", "--columns", std::to_string(c.columns)}),
                  expected);
        // A line of characters for every 16 rows of whole cells, each line its CR LF.
        if (c.mode == ExportMode::Text) {
            // Each ASCII character is one byte, so a line of 9 columns takes 11 bytes with its CR
            // LF. The integer division drops a last part row: a height of 56, for example, gives 3
            // lines.
            EXPECT_EQ(expected.size(), static_cast<std::size_t>(small->height() / 16) *
                                           static_cast<std::size_t>(c.columns + 2));
        }
    }
    // A JPEG is resized as it is decoded, in rows; the picture it decodes to gives the same cells.
    const std::string jpeg = dir_.filePath("in.jpg").toStdString();
    std::ofstream(jpeg, std::ios::binary) << fixtures::jpegFile(fixture(301, 203), 90);
    // The expected art starts from the decoded file and not from the fixture, because JPEG is
    // lossy and its pixels differ from the ones that were encoded.
    const Result<Picture> decoded = loadInput(jpeg);
    ASSERT_TRUE(decoded.ok());
    exporting::ExportSettings txt{ExportMode::Text, ImageKind::Colour};
    txt.symbols = &image_ops::symbolSet(SymbolSetId::Ascii);
    // 7 and 30 columns are 56 and 240 pixels, both narrower than the 301 of the JPEG, so both
    // really reduce it.
    for (const int columns : {7, 30}) {
        SCOPED_TRACE(columns);
        // Written out here because converted() appends the BMP as its input. The name after -o
        // just selects a file's defaults; the bytes go to the sink.
        const std::vector<std::string> args{
            "-f", "txt", "--symbols", "ascii", "--columns", std::to_string(columns), "-o", "x", jpeg};
        const ParseResult r = parseArguments(args, 1);
        ASSERT_TRUE(std::holds_alternative<Config>(r));
        StringSink out;
        ASSERT_TRUE(convertFile(std::get<Config>(r), jpeg, out).ok());
        EXPECT_EQ(out.bytes, exported(*exporting::shapeArtPicture(*decoded, columns), txt));
    }

    // No size: a character for every 8 x 16 pixels of the picture as it is.
    exporting::ExportSettings own{ExportMode::Text, ImageKind::Colour};
    own.symbols = &image_ops::symbolSet(SymbolSetId::Ascii);
    // 37 x 29 is no multiple of 8 x 16, so the pixels left over at the right and the bottom must
    // also be treated alike on both routes.
    EXPECT_EQ(converted({"-f", "txt", "--symbols", "ascii"}), exported(picture_, own));
}

TEST_F(ShapeBytes, PngIsTheDrawingOfItsArtForm) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        exporting::ExportSettings drawn;  // what drawArt is given, of the picture of `columns`
        int columns;
    };
    // These are the settings the parser should reach by itself for a PNG of a colour picture: the
    // case's arguments give just the colours and the columns, not the art form, the symbols or the
    // background.
    exporting::ExportSettings ansi{ExportMode::Terminal, ImageKind::Colour};
    ansi.colours = exporting::TerminalColours::TrueColour;
    ansi.symbols = &image_ops::symbolSet(SymbolSetId::All);
    ansi.background = Background::Dark;
    exporting::ExportSettings ascii{ExportMode::StandardHtml, ImageKind::Colour};
    ascii.symbols = &image_ops::symbolSet(SymbolSetId::Ascii);
    const Case cases[] = {
        {"ansi of colour", {"-f", "png", "--colors", "24bit", "--columns", "6"}, ansi, 6},
        {"shape html on paper",
         {"-f", "png", "--art-form", "html", "--symbols", "ascii", "--columns", "4"},
         ascii,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = converted(c.args);
        // The comparison is made on decoded pixels, so it does not depend on how the PNG is
        // compressed. If the conversion failed, the string holds its message, which does not
        // decode and is then printed.
        const Result<DecodedPng> back = decodePng(png);
        ASSERT_TRUE(back.ok()) << png.substr(0, 200);
        const Result<Picture> expected =
            exporting::drawArt(*exporting::shapeArtPicture(picture_, c.columns), c.drawn);
        ASSERT_TRUE(expected.ok());
        // Six columns make 48 pixels, four make 32.
        EXPECT_EQ(back->picture.width(), c.columns * 8);
        EXPECT_TRUE(back->picture == *expected);
    }
    // Standard gray art: the text file's characters drawn black on white.
    const Result<DecodedPng> gray = decodePng(converted({"--op", "2", "-f", "png", "--columns", "5"}));
    ASSERT_TRUE(gray.ok());
    // The same art as text, in UTF-8 with LF, since a file's defaults would be Shift_JIS with CR
    // LF.
    const std::string text =
        converted({"--op", "2", "-f", "txt", "--columns", "5", "--encoding", "utf-8", "--line-ends", "lf"});
    // Without a visible character, two blank drawings could agree and prove nothing.
    ASSERT_NE(text.find('M'), std::string::npos);
    const Result<Picture> paper =
        exporting::drawArtText(text, composeColour(0, 0, 0), composeColour(255, 255, 255));
    ASSERT_TRUE(paper.ok());
    EXPECT_EQ(gray->picture.width(), 5 * 8);
    EXPECT_TRUE(gray->picture == *paper);
}

// The picture itself is small, about 2.25 million pixels. It is the drawing, at 8 x 16 pixels a
// character, that comes to 288,358,400 pixels and passes the limit of 2 to the power 28, which is
// 268,435,456.
TEST_F(ShapeBytes, ADrawingPastTheLimitFailsAndSuggestsColumns) {
    // 2048 x 1100 pixels of standard art would be drawn in 16384 x 17600 pixels.
    const std::string failed = converted({"--size", "2048x1100", "--op", "2", "-f", "png"});
    // The "!" shows that the arguments were accepted and the conversion failed, as opposed to a
    // usage error.
    EXPECT_TRUE(failed.starts_with("!")) << failed.substr(0, 80);
    EXPECT_NE(failed.find("decoded-size limit"), std::string::npos) << failed;
    EXPECT_NE(failed.find("--columns"), std::string::npos) << failed;
}

TEST_F(ShapeBytes, StandardArtOnDarkReversesTheRampAndTxtStaysAsBefore) {
    // A two-level picture: black pixels "M" on paper, blanks on a dark background, and white the other
    // way round.
    const std::string light = converted({"--op", "2", "-f", "txt", "--columns", "4"});
    const std::string dark = converted({"--op", "2", "-f", "txt", "--columns", "4", "--background", "dark"});
    // The loop reads dark at light's positions, so the lengths must agree first.
    ASSERT_EQ(light.size(), dark.size());
    // An empty text would pass the loop without a single comparison.
    ASSERT_FALSE(light.empty());
    for (std::size_t i = 0; i < light.size(); ++i) {
        // Line ends are not part of the ramp and must stay where they are.
        if (light[i] == '\r' || light[i] == '\n') {
            EXPECT_EQ(dark[i], light[i]);
        } else {
            EXPECT_EQ(dark[i], light[i] == 'M' ? ' ' : 'M') << i;
        }
    }
    // Without --symbols, txt and html are the standard writer's bytes of the 16-level picture.
    for (const std::string form : {"txt", "html"}) {
        // The explicit 16-level art is the reference; leaving out --op, or naming the light
        // background, must not change a byte.
        const std::string standard = converted({"--op", "16", "-f", form});
        EXPECT_EQ(converted({"-f", form}), standard) << form;
        EXPECT_EQ(converted({"-f", form, "--background", "light"}), standard) << form;
    }
    // The list holds the sixteen characters of the ramp and the line end, so finding nothing
    // outside it means the text uses no other. A failure message would be caught too, as "!" is
    // not in the list.
    EXPECT_EQ(converted({"--op", "16", "-f", "txt"}).find_first_not_of(" .:i-jr=n*mXHB#M\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace pixolune::cli
