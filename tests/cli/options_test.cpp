// The command line as a table: every operation name, strengths, crops, format and kind, the output rules.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/help.h"
#include "cli/options.h"
#include "image_ops/strength.h"
#include "picture/image_kind.h"

namespace pixolune::cli {
namespace {

// The 6 stands in for the core count a caller passes as the default number of jobs.
// OutputsInputsAndJobs expects to see it again when no -j is given.
ParseResult parse(std::vector<std::string> args) { return parseArguments(args, 6); }

// A refused command line is added as a failure, but the test goes on with a default Config, since
// a helper that returns a value cannot use ASSERT. The Config comes back by value, so callers that
// bind it to a const reference keep it alive to the end of their scope.
Config ok(const ParseResult& r) {
    if (const auto* e = std::get_if<UsageError>(&r)) ADD_FAILURE() << "usage error: " << e->message;
    return std::holds_alternative<Config>(r) ? std::get<Config>(r) : Config{};
}

// An accepted command line gives "<accepted>" and not an empty string, so a search for the
// expected words fails and the printed message shows why.
std::string refusal(const ParseResult& r) {
    if (const auto* e = std::get_if<UsageError>(&r)) return e->message;
    return "<accepted>";
}

// Goes through the operation table itself, so a row added there is tested without a change here,
// unless it brings an argument kind that must have a value.
TEST(CliOptions, EveryOperationOfTheTableIsAnOpName) {
    for (const image_ops::Operation& op : image_ops::allOperations()) {
        SCOPED_TRACE(std::string(op.name));
        // Those that must be given a value, by the kind of their argument; the crop is a step of its own.
        const bool sized = op.argument == image_ops::ArgumentKind::Size;
        // Spells the operation with the least it accepts: resize becomes "resize=3,2", crop
        // becomes "crop=0,0,1,1", and one without such an argument stays bare, as "red".
        const std::string text = sized ? std::string(op.name) + "=3,2"
                                 : op.argument == image_ops::ArgumentKind::Region
                                     ? std::string(op.name) + "=0,0,1,1"
                                     : std::string(op.name);
        // With bmp no 16-level step is added at the end, as txt would add one after a colour
        // operation, so the single step counted below is the one given.
        const Config& c = ok(parse({"--op", text, "-f", "bmp", "-o", "x", "in.bmp"}));
        ASSERT_EQ(c.steps.size(), 1u);
        // stepName writes the strength out even when it was left to the default: "red" comes back
        // as "red@20", while "crop=0,0,1,1" comes back unchanged.
        EXPECT_EQ(stepName(c.steps[0]), text + (op.readsStrength ? "@20" : ""));
        // Compares addresses: the step must point at the table's own row, not at a copy of it.
        EXPECT_EQ(documentStep(c.steps[0]).op, &op);
        // A crop is held as a CropStep, so the std::get<OperationStep> below would throw for it.
        if (op.argument == image_ops::ArgumentKind::Region) continue;
        const auto& step = std::get<OperationStep>(c.steps[0]);
        EXPECT_EQ(step.op, &op);
        // An operation without a size must keep the default PixelSize, so a stray size cannot pass
        // unnoticed.
        EXPECT_EQ(step.size, (sized ? image_ops::PixelSize{3, 2} : image_ops::PixelSize{}));
        // The strength list's default entry, "20%", for those that read it; nothing for the others.
        EXPECT_EQ(step.strength, op.readsStrength ? image_ops::DensityTable[1] : 0.0f);
    }
    EXPECT_NE(refusal(parse({"--op", "sepia", "-o", "x", "in.bmp"})).find("unknown operation"),
              std::string::npos);
    // Names are taken in any case, as every value that names something.
    const Config& upper = ok(parse({"--op", "Red@30", "--op", "SHADE-TL", "-f", "BMP", "-o", "x", "in.bmp"}));
    EXPECT_EQ(std::get<OperationStep>(upper.steps[0]).op, image_ops::findOperation("red"));
    EXPECT_EQ(std::get<OperationStep>(upper.steps[1]).op, image_ops::findOperation("shade-tl"));
    EXPECT_EQ(upper.exportSettings.saveMode, exporting::ExportMode::Bitmap);
}

TEST(CliOptions, StrengthsAcceptedAndRefused) {
    struct Case {
        std::string op;
        // Strengths are table entries and so not negative, which leaves -1 free to mark a refusal.
        float strength;  // < 0: refused
    };
    // A strength is a whole percentage out of five, with or without the percent sign. Leading
    // zeros do not matter, so "020" is 20, but "20.0", a blank or a fraction such as "0.2" is
    // refused, and so are whole numbers between the steps, such as 15.
    const Case cases[] = {
        {"red@10", image_ops::DensityTable[0]},
        {"green@20", image_ops::DensityTable[1]},
        {"bright@30", image_ops::DensityTable[2]},
        {"shade-br@40", image_ops::DensityTable[3]},
        {"dark@50", image_ops::DensityTable[4]},
        {"cyan@30%", image_ops::DensityTable[2]},
        {"red@0", -1},
        {"red@5", -1},
        {"red@15", -1},
        {"red@60", -1},
        {"red@100", -1},
        {"red@-10", -1},
        {"red@", -1},
        {"red@abc", -1},
        {"red@ 20", -1},
        {"red@20.0", -1},
        {"red@0.2", -1},
        {"red@020", image_ops::DensityTable[1]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        const ParseResult r = parse({"--op", c.op, "-o", "x", "in.bmp"});
        if (c.strength < 0) {
            // The same list of accepted values must be in the message whether the strength was
            // missing, not a number or merely out of the list.
            EXPECT_NE(refusal(r).find("10, 20, 30, 40 or 50"), std::string::npos) << refusal(r);
        } else {
            ASSERT_EQ(ok(r).steps.size(), 1u);
            // The floats are compared exactly, so the parser has to hand on the table's own entry.
            // A value worked out from the percentage could differ in its last bit and fail here.
            EXPECT_EQ(std::get<OperationStep>(ok(r).steps[0]).strength, c.strength);
        }
    }
}

TEST(CliOptions, AStrengthOnAnOperationThatReadsNoneIsRefused) {
    for (const image_ops::Operation& op : image_ops::allOperations()) {
        if (op.readsStrength) continue;
        SCOPED_TRACE(std::string(op.name));
        // Operations that need a value are given none here, so "resize@20" is wrong in two ways.
        // The strength is the fault that must be reported.
        const std::string message =
            refusal(parse({"--op", std::string(op.name) + "@20", "-o", "x", "in.bmp"}));
        EXPECT_NE(message.find("takes no strength"), std::string::npos) << message;
    }
    EXPECT_NE(refusal(parse({"--op", "crop@20", "-o", "x", "in.bmp"})).find("no strength"),
              std::string::npos);
}

TEST(CliOptions, CropParsing) {
    const Config& c = ok(parse({"--op", "crop=1,2,30,40", "-f", "bmp", "-o", "x", "in.bmp"}));
    ASSERT_EQ(c.steps.size(), 1u);
    const auto& crop = std::get<CropStep>(c.steps[0]);
    EXPECT_EQ(crop.x, 1);
    EXPECT_EQ(crop.y, 2);
    EXPECT_EQ(crop.width, 30);
    EXPECT_EQ(crop.height, 40);
    // The name of a crop step is the argument as it was given, region included.
    EXPECT_EQ(stepName(c.steps[0]), "crop=1,2,30,40");

    // Refused before anything runs: malformed, negative, empty, or beyond any picture.
    for (const std::string bad :
         {"crop=", "crop", "crop=1,2,3", "crop=1,2,3,4,5", "crop=-1,0,5,5", "crop=0,0,0,5", "crop=0,0,5,0",
          "crop=a,b,c,d", "crop=1, 2,3,4", "crop=1,,3,4", "crop=0,0,5,5,", "crop=0,0,3000000000,1",
          "crop=2147483647,0,1,1", "crop=+1,0,1,1"}) {
        // The two large numbers test different bounds: 3000000000 does not fit a signed 32-bit int
        // by itself, while 2147483647 does, and only x plus width, 2147483648, goes beyond it.
        SCOPED_TRACE(bad);
        EXPECT_NE(refusal(parse({"--op", bad, "-o", "x", "in.bmp"})).find("--op"), std::string::npos);
    }
    // Whether the region lies inside a picture is known only once the picture is loaded.
    EXPECT_TRUE(std::holds_alternative<Config>(parse({"--op", "crop=5000,5000,10,10", "-o", "x", "in.bmp"})));
}

TEST(CliOptions, ArtSizeOptions) {
    // Puts the options under test before a command line that is valid by itself, so a refusal can
    // come only from them. The 16-level step makes the picture fit for txt.
    const auto base = [](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--op", "16", "-f", "txt", "-o", "x", "in.jpg"};
        args.insert(args.begin(), extra.begin(), extra.end());
        return args;
    };
    const Config& cols = ok(parse(base({"--columns", "80", "--rows=24", "--cell-aspect", "2.2"})));
    EXPECT_EQ(cols.size.columns, 80);
    EXPECT_EQ(cols.size.rows, 24);
    // The ratio is kept as a fraction of the digits typed, not reduced: "2.2" is 22/10 and not
    // 11/5, so no rounding enters the size calculation by way of a float.
    EXPECT_EQ(cols.size.cellAspect.numerator, 22u);
    EXPECT_EQ(cols.size.cellAspect.denominator, 10u);
    EXPECT_FALSE(cols.size.exact);
    const Config& exact = ok(parse(base({"--size", "320x240"})));
    EXPECT_EQ(exact.size.exact, (image_ops::PixelSize{320, 240}));
    // Without a size option the size is unset as a whole.
    EXPECT_FALSE(ok(parse(base({}))).size.any());
    EXPECT_FALSE(cols.size.fast);
    EXPECT_TRUE(ok(parse(base({"--size", "20x20", "--fast"}))).size.fast);
    // Two columns are one pixel with width correction.
    EXPECT_EQ(ok(parse(base({"--columns", "2", "--width-correction"}))).size.columns, 2);
    // Width correction is ignored for hi-html, so one column is one pixel there.
    EXPECT_TRUE(std::holds_alternative<Config>(
        parse({"--columns", "1", "--width-correction", "-f", "hi-html", "-o", "x", "in.jpg"})));

    struct Refused {
        std::vector<std::string> args;
        const char* says;
    };
    // Each row has one fault, and the other options in it are there to keep a second one away:
    // "--fast=yes" comes with --columns so that only its value is wrong. With width correction two
    // columns make one pixel in txt, so one column is less than a pixel.
    const Refused refused[] = {
        {{"--columns", "0"}, "--columns needs a whole number of at least 1"},
        {{"--columns", "-5"}, "--columns needs a whole number"},
        {{"--rows", "ten"}, "--rows needs a whole number"},
        {{"--size", "320"}, "--size is WxH"},
        {{"--size", "0x240"}, "at least 1"},
        {{"--size", "20000x20000"}, "beyond the limit"},
        {{"--size", "320x240", "--columns", "80"}, "cannot be used with --columns or --rows"},
        {{"--cell-aspect", "2"}, "--cell-aspect applies only with --columns or --rows"},
        {{"--columns", "80", "--cell-aspect", "0"}, "--cell-aspect needs a positive number"},
        {{"--columns", "80", "--cell-aspect", "two"}, "--cell-aspect needs a positive number"},
        {{"--columns", "1", "--width-correction"}, "less than one pixel"},
        {{"--fast"}, "--fast applies only with --columns, --rows or --size"},
        {{"--fast=yes", "--columns", "80"}, "--fast takes no value"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        EXPECT_NE(refusal(parse(base(r.args))).find(r.says), std::string::npos)
            << refusal(parse(base(r.args)));
    }
}

TEST(CliOptions, ResizeParsing) {
    const Config& c = ok(parse({"--op", "resize=300,240", "--op", "16", "-f", "txt", "-o", "x", "in.bmp"}));
    ASSERT_EQ(c.steps.size(), 2u);
    EXPECT_EQ(std::get<OperationStep>(c.steps[0]).size, (image_ops::PixelSize{300, 240}));
    // The resize leaves a colour picture in colour; the kind comes from the 16 after it.
    EXPECT_EQ(c.finalKind, ImageKind::SixteenLevel);
    // The kind is kept: a resize after the tone reduction still allows txt.
    EXPECT_TRUE(std::holds_alternative<Config>(
        parse({"--op", "16", "--op", "resize=9,9", "-f", "txt", "-o", "x", "in.bmp"})));
    struct Refused {
        const char* op;
        const char* says;
    };
    for (const Refused& r :
         {Refused{"resize", "a resize is resize=W,H"}, Refused{"resize=3", "resize=W,H"},
          Refused{"resize=3,", "resize=W,H"}, Refused{"resize=a,b", "resize=W,H"},
          Refused{"resize=-3,2", "resize=W,H"}, Refused{"resize=3,2,1", "resize=W,H"},
          Refused{"resize=0,2", "at least 1"}, Refused{"resize=20000,20000", "beyond the limit"},
          Refused{"resize@20", "takes no strength"}}) {
        SCOPED_TRACE(r.op);
        const std::string message = refusal(parse({"--op", r.op, "-o", "x", "in.bmp"}));
        EXPECT_NE(message.find(r.says), std::string::npos) << message;
        // The message quotes the argument as typed, so that with several --op options the user can
        // tell which one is meant.
        EXPECT_NE(message.find(std::string("--op ") + r.op), std::string::npos) << message;
    }
}

TEST(CliOptions, FormatAgainstTheKindTheOperationsLeave) {
    struct Case {
        std::vector<std::string> ops;
        std::string format;
        // The value of an ExportMode: 0 is bmp, 1 txt, 2 html, 3 hi-html and 4 ansi.
        int saveMode;
        bool sixteenAdded;  // standard art of a colour picture: the 16-level reduction, as --op 16 at the end
    };
    // Turning, mirroring and cropping keep the reduced tones, but a colour change, a shade or a
    // negative after the reduction ends them. So "16" then "red@30" needs a second 16 for txt,
    // while "bright" then "2" needs none for html. With auto, a reduced picture becomes html and
    // others hi-html; hi-html, bmp and ansi take either kind without an added step.
    const Case cases[] = {
        {{}, "auto", 3, false},
        {{}, "bmp", 0, false},
        {{}, "hi-html", 3, false},
        {{}, "txt", 1, true},
        {{}, "html", 2, true},
        {{"16"}, "auto", 2, false},
        {{"16"}, "txt", 1, false},
        {{"16"}, "html", 2, false},
        {{"16"}, "hi-html", 3, false},
        {{"2"}, "bmp", 0, false},
        {{"8", "mirror-h", "rotate-ccw", "crop=0,0,2,2"}, "txt", 1, false},
        {{"16", "red@30"}, "txt", 1, true},
        {{"4", "shade-tl"}, "auto", 3, false},
        {{"4", "negative"}, "html", 2, true},
        {{"gray"}, "txt", 1, true},
        {{"bright", "2"}, "html", 2, false},
        {{}, "ansi", 4, false},
        {{"4"}, "ansi", 4, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        for (const std::string& op : c.ops) args.insert(args.end(), {"--op", op});
        args.insert(args.end(), {"-f", c.format, "-o", "x", "in.bmp"});
        SCOPED_TRACE(testing::PrintToString(args));
        const Config& config = ok(parse(args));
        EXPECT_EQ(config.exportSettings.saveMode, exporting::ExportMode(c.saveMode));
        // The exporter reads the kind from its own settings, which must agree with what the steps
        // leave behind.
        EXPECT_EQ(config.exportSettings.kind, config.finalKind);
        // For {"16", "red@30"} as txt this is 2 + 1 = 3 steps; for {"16"} it stays 1.
        ASSERT_EQ(config.steps.size(), c.ops.size() + (c.sixteenAdded ? 1 : 0));
        if (c.sixteenAdded) {
            EXPECT_EQ(std::get<OperationStep>(config.steps.back()).op, image_ops::findOperation("16"));
            EXPECT_EQ(config.finalKind, ImageKind::SixteenLevel);
        }
    }
}

TEST(CliOptions, KindAndExportSettings) {
    // The kind follows the last step that changes it: red leaves colour, 4 makes four levels, and
    // the rotation keeps them.
    const Config& grey = ok(parse({"--op", "red", "--op", "4", "--op", "rotate-cw", "--width-correction",
                                   "-f", "txt", "-o", "x", "in.bmp"}));
    EXPECT_EQ(grey.finalKind, ImageKind::FourLevel);
    EXPECT_TRUE(grey.exportSettings.widthCorrection);
    // The caption and the Shift_JIS encoding are defaults, as neither is named in the command
    // line.
    EXPECT_EQ(grey.exportSettings.caption, "Pixolune[2.00]");
    EXPECT_EQ(grey.exportSettings.encoding, exporting::TextEncoding::ShiftJis);

    const Config& fine = ok(parse({"--fine", "--encoding", "utf-8", "-o", "x", "in.bmp"}));
    EXPECT_EQ(fine.finalKind, ImageKind::Colour);
    // No -f is given, so the form is chosen as for auto, which is hi-html for a colour picture.
    EXPECT_EQ(fine.exportSettings.saveMode, exporting::ExportMode::HighGradeHtml);
    EXPECT_TRUE(fine.exportSettings.fine);
    EXPECT_EQ(fine.exportSettings.encoding, exporting::TextEncoding::Utf8);

    EXPECT_NE(refusal(parse({"--encoding", "latin1", "-o", "x", "in.bmp"})).find("unknown encoding"),
              std::string::npos);
    EXPECT_NE(refusal(parse({"-f", "gif", "-o", "x", "in.bmp"})).find("unknown format"), std::string::npos);
}

TEST(CliOptions, OutputsInputsAndJobs) {
    struct Case {
        std::vector<std::string> args;
        std::string refusal;  // empty: accepted
    };
    // One input may go to a file, or to standard output with or without "-o -". Several inputs
    // need -O, and since -O names each output after its input, standard input cannot be among
    // them. "-" also counts as an input for the rule of one input per -o.
    const Case cases[] = {
        {{"-o", "x", "a.bmp", "b.bmp"}, "-o takes exactly one input, but 2 were given"},
        {{"-o", "-", "a.bmp", "b.bmp"}, "-o takes exactly one input"},
        {{"-o", "-", "a.bmp"}, ""},
        {{"-O", "out", "a.bmp", "b.bmp", "c.bmp"}, ""},
        {{"-o", "x", "-O", "out", "a.bmp"}, "cannot be used together"},
        {{"a.bmp"}, ""},  // one input, no output named: standard output
        {{"a.bmp", "b.bmp"}, "no output given for 2 inputs"},
        {{"-o", "x"}, "no input picture given"},
        {{"-o", "", "a.bmp"}, "needs a file name"},
        {{"-o"}, "-o needs a value"},
        {{"-j", "0", "-o", "x", "a.bmp"}, "-j needs a whole number of at least 1"},
        {{"--jobs=two", "-o", "x", "a.bmp"}, "--jobs needs a whole number"},
        {{"--frobnicate", "-o", "x", "a.bmp"}, "unknown option '--frobnicate'"},
        {{"-x", "-o", "x", "a.bmp"}, "unknown option '-x'"},
        {{"--quiet=yes", "-o", "x", "a.bmp"}, "--quiet takes no value"},
        {{"-o", "x", "-"}, ""},  // standard input
        {{"-"}, ""},
        {{"-o", "x", "-", "-"}, "standard input ('-') can be read only once"},
        {{"-O", "out", "-", "a.bmp"}, "standard input ('-') has no name for -O DIR"},
        {{"-o", "x", "--", "-"}, ""},  // after "--", "-" is a file name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ParseResult r = parse(c.args);
        if (c.refusal.empty())
            EXPECT_TRUE(std::holds_alternative<Config>(r)) << refusal(r);
        else
            EXPECT_NE(refusal(r).find(c.refusal), std::string::npos) << refusal(r);
    }

    const Config& toStdout = ok(parse({"-o", "-", "a.bmp"}));
    EXPECT_TRUE(toStdout.toStandardOutput());
    EXPECT_TRUE(ok(parse({"a.bmp"})).toStandardOutput());
    // After "--" the dash is a file, so it is stored as "./-". A bare "-" in the inputs can then
    // mean standard input and nothing else.
    EXPECT_EQ(ok(parse({"-o", "x", "--", "-"})).inputs[0], "./-");
    EXPECT_EQ(ok(parse({"-"})).inputs[0], "-");
    EXPECT_EQ(toStdout.jobs, 6);  // the default given by the caller: the number of cores

    // Short options may share one dash, and the first that takes a value takes the rest of the
    // word: "-qj3" is -q and -j 3, "-ftxt" is -f txt. Long options take theirs after "=".
    const Config& clustered = ok(parse({"-qj3", "--output=out.txt", "--op=16", "-ftxt", "a.bmp"}));
    EXPECT_TRUE(clustered.quiet);
    EXPECT_EQ(clustered.jobs, 3);
    EXPECT_EQ(*clustered.output, "out.txt");
    EXPECT_EQ(clustered.exportSettings.saveMode, exporting::ExportMode::Text);
    EXPECT_FALSE(clustered.toStandardOutput());
}

TEST(CliOptions, HelpAndVersionStopBeforeTheRest) {
    // There is no input here, which would otherwise be refused, so help has to be settled before
    // the inputs are checked.
    EXPECT_TRUE(ok(parse({"--help"})).help);
    EXPECT_TRUE(ok(parse({"-h", "-f", "txt"})).help);  // nothing else is checked
    EXPECT_TRUE(ok(parse({"--version"})).version);
    const std::string help = helpText();
    EXPECT_TRUE(help.starts_with("Usage: pixolune-convert [OPTIONS] INPUT [INPUT...]"));
    for (const image_ops::Operation& op : image_ops::allOperations())
        EXPECT_NE(help.find(std::string(op.name)), std::string::npos) << op.name;
    for (const char* name : {"１６値化", "左右反転", "右回転", "陰影", "マゼンダ", "超緻密",
                             "Examples:", "--columns N", "--rows N", "--cell-aspect R", "--size WxH"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace pixolune::cli

namespace pixolune::cli {
namespace {

// A value each kind of row takes; numbers by the row's label.
std::string sampleValue(const Option& o) {
    // The values must suit every row of their kind, as the table test below uses them without
    // knowing the option. A new kind of argument needs a case here, or its rows are tried with an
    // empty value.
    switch (o.argument) {
        case ArgumentKind::None:
            return {};
        case ArgumentKind::File:
            return "x";
        case ArgumentKind::Folder:
            return "dir";
        case ArgumentKind::Text:
            return "ab";
        case ArgumentKind::Name:
            // Takes the name from the row's own list, so it stays valid when the list changes.
            return std::string(usualNames(o.values).back());
        case ArgumentKind::Form:
            return "txt";
        case ArgumentKind::Step:
            return "16";
        case ArgumentKind::Number:
            // Number rows differ in form, and only the label tells them apart: a WxH row needs
            // "8x6", the others accept "2".
            return o.label == "WxH" ? "8x6" : "2";
    }
    return {};
}

TEST(CliOptionTable, EveryRowIsParsedByItsNamesAndNothingElseIs) {
    // Collects the letters in use, for the check after the loop that no other letter is accepted.
    std::string letters;
    for (const Option& o : allOptions()) {
        SCOPED_TRACE(std::string(o.name));
        // The address is compared, so two rows with the same name would be noticed: the lookup
        // could return only one of them.
        EXPECT_EQ(findOption(o.name), &o);
        std::vector<std::string> spellings{"--" + std::string(o.name)};
        if (o.letter) {
            EXPECT_EQ(findOption(o.letter), &o);
            spellings.push_back(std::string("-") + o.letter);
            letters += o.letter;
        }
        for (const std::string& spelled : spellings) {
            // Accepted in a plain command line, or with a size for the options that refine one.
            bool accepted = false;
            std::string said;
            // For --fast the first try is refused, as it applies only with a size, and the second,
            // with --columns 80, is accepted. An option that conflicts with --columns passes on
            // the first try.
            for (const bool sized : {false, true}) {
                std::vector<std::string> args{spelled};
                if (o.takesValue()) args.push_back(sampleValue(o));
                args.insert(args.end(), {"-f", "txt", "in.bmp"});
                // Options that refine another are given it.
                if (o.name == "symbols") args.insert(args.end(), {"--encoding", "utf-8"});
                if (o.name == "dither") args.insert(args.end(), {"--symbols", "ascii"});
                if (o.name == "art-form") args.insert(args.end(), {"-f", "png", "-o", "x"});
                if (sized) args.insert(args.end(), {"--columns", "80"});
                const ParseResult r = parse(args);
                accepted = accepted || std::holds_alternative<Config>(r);
                // Kept only while no try has succeeded, so a failure shows the refusal of the last
                // one.
                if (!accepted) said = refusal(r);
            }
            EXPECT_TRUE(accepted) << spelled << ": " << said;
            if (o.takesValue()) {
                // The option stands last, after the input, so no word is left for it to take as
                // its value. The message names it as spelled, "-o" or "--output".
                EXPECT_EQ(refusal(parse({"in.bmp", spelled})), spelled + " needs a value");
            }
        }
        if (!o.takesValue()) {
            EXPECT_EQ(refusal(parse({"--" + std::string(o.name) + "=1", "in.bmp"})),
                      "--" + std::string(o.name) + " takes no value");
        }
    }
    // No letter or name besides the rows'.
    for (char c = '0'; c <= 'z'; ++c) {
        // The range from '0' to 'z' also holds punctuation, which is skipped. The cast is needed
        // because isalnum is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(c)) || letters.find(c) != std::string::npos) continue;
        EXPECT_EQ(refusal(parse({std::string("-") + c, "in.bmp"})),
                  std::string("unknown option '-") + c + "'");
    }
    // Names close to real ones: a longer word that begins with an option's name must not match it,
    // and unlike the names of operations and formats, option names keep their case.
    for (const std::string name : {"--outputs", "--op16", "--help-me", "--Output"})
        EXPECT_EQ(refusal(parse({name, "x", "in.bmp"})), "unknown option '" + name + "'");
}

TEST(CliOptionTable, TheHelpListsEveryRowAndTheDocumentsNameNoOtherOption) {
    const std::string help = helpText();
    for (const Option& o : allOptions()) {
        // Builds the label as the help shows it, with the letter first if there is one. The line
        // break and indent before it and the blank after it, in the search below, keep it from
        // matching inside running text or as the start of a longer name.
        const std::string label = (o.letter ? std::string("-") + o.letter + ", --" : std::string("--")) +
                                  std::string(o.name) + (o.label.empty() ? "" : " " + std::string(o.label));
        EXPECT_NE(help.find("\n  " + label + " "), std::string::npos) << label;
    }
    // Every option the help, the manual and the README mention is a row of the table.
    std::string texts = help + manualOptions();
    // The line filter applies to the manual page too. Its option rows need not contain "pixolune",
    // and are covered by manualOptions() above.
    for (const char* file : {"/packaging/pixolune-convert.1", "/README.md"}) {
        std::ifstream in(std::string(PIXOLUNE_SOURCE_DIR) + file, std::ios::binary);
        // The README's other commands (cmake's) have options of their own.
        for (std::string line; std::getline(in, line);)
            if (line.find("pixolune") != std::string::npos && line.find("cmake") == std::string::npos)
                texts += line + "\n";
    }
    // A mention must follow white space, an opening bracket, a comma or a semicolon, so a double
    // dash inside a word is passed over. The dashes may be escaped as in a manual page. The name
    // in group 1 ends in a letter, which leaves out punctuation after it.
    const std::regex mention(R"((?:^|[\s(\[,;])(?:\\?-\\?-)([a-z][a-z\\-]*[a-z]))");
    int seen = 0;
    for (auto it = std::sregex_iterator(texts.begin(), texts.end(), mention); it != std::sregex_iterator();
         ++it) {
        std::string name = (*it)[1].str();
        // Manual pages write "cell\-aspect"; without the backslash it is the name in the table.
        std::erase(name, '\\');
        ++seen;
        EXPECT_TRUE(findOption(name)) << "--" << name << " is named but is no option";
    }
    // Without this the test would pass if the pattern matched nothing. Repeated mentions count
    // each time.
    EXPECT_GT(seen, 40);
}

TEST(CliHelp, FitsItsWidthAndWrapsAtWordsOnly) {
    // Leaves out a lone backslash, the sign that a command goes on in the next line, because its
    // number depends on where the text is wrapped.
    const auto words = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string w; in >> w;)
            if (w != "\\") out.push_back(w);
        return out;
    };
    // At a width of 1000 next to nothing needs wrapping, so this is the text the narrow versions
    // are compared with.
    const std::vector<std::string> wide = words(helpText(1000));
    for (const int width : {80, 60, 40}) {
        SCOPED_TRACE(width);
        const std::string help = helpText(width);
        std::istringstream lines(help);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(displayWidth(line), static_cast<std::size_t>(width)) << line;
        // The same words in the same order show that wrapping neither split nor dropped one.
        EXPECT_EQ(words(help), wide);
    }
    // Full-width characters take two columns: four of them make 8, and the blank with "(*)" makes
    // 4 more. The byte length would be larger.
    EXPECT_EQ(displayWidth("１６値化 (*)"), 12u);
    // The width of a terminal, never wider than 80 and never so narrow that no word fits.
    EXPECT_EQ(helpWidth(0), 80);
    // Widths are held between 40 and 80, so 200 becomes 80, 64 stays and 10 becomes 40. Zero,
    // which is no usable width, gives 80 and not the lower bound.
    EXPECT_EQ(helpWidth(200), 80);
    EXPECT_EQ(helpWidth(64), 64);
    EXPECT_EQ(helpWidth(10), 40);
}

TEST(CliOptionTable, ListsComeFromTheirTables) {
    EXPECT_EQ(toneLevels(), "2, 4, 8 or 16");
    EXPECT_EQ(formExtensions(),
              R"(bmp ".bmp", txt ".txt", html and hi-html ".html" or ".htm", ansi ".ans", png ".png")");
    // The prefix is put before each level, not once before the list.
    EXPECT_EQ(toneLevels("--op "), "--op 2, --op 4, --op 8 or --op 16");
}

}  // namespace
}  // namespace pixolune::cli
