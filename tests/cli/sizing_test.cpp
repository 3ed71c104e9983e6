// The converter's sizes: the numbers it reads, how each export form shows a pixel, and the refusals.
#include "cli/sizing.h"

#include <gtest/gtest.h>

#include "cli/options.h"
#include "picture/limits.h"

namespace pixolune::cli {
namespace {

// A ratio is kept as whole numbers, with a power of ten below, so no binary rounding enters. It is
// not reduced: "2.25" stays 225 / 100 and ".5" stays 5 / 10.
TEST(CliSizing, RatiosAreReadExactly) {
    struct Case {
        const char* text;
        std::uint64_t numerator, denominator;  // 0: refused
    };
    // The cases mark the edges: six decimals are read and seven refused, 1000 is accepted and
    // 1000.5 is not, and zero is refused in either spelling. A point needs a digit after it but
    // none before it.
    const Case cases[] = {
        {"2", 2, 1},       {"2.25", 225, 100}, {".5", 5, 10}, {"0.000001", 1, 1000000},
        {"1000", 1000, 1}, {"0", 0, 0},        {"0.0", 0, 0}, {"1000.5", 0, 0},
        {"2.", 0, 0},      {"", 0, 0},         {"-2", 0, 0},  {"2.1234567", 0, 0},
        {"2,5", 0, 0},     {"1e3", 0, 0},      {" 2", 0, 0},  {".", 0, 0},
    };
    for (const Case& c : cases) {
        const auto r = parseRatio(c.text);
        // A numerator of 0 marks a refused text, which leaves no ratio to compare.
        if (c.numerator == 0) {
            EXPECT_FALSE(r) << c.text;
            continue;
        }
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(r->numerator, c.numerator) << c.text;
        EXPECT_EQ(r->denominator, c.denominator) << c.text;
    }
}

TEST(CliSizing, PixelSizesAreTwoWholeNumbers) {
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(parsePixelSize("300x240"), (image_ops::PixelSize{300, 240}));
    EXPECT_EQ(parsePixelSize("0x5"), (image_ops::PixelSize{0, 5}));  // read; the size check refuses it
    // The separator is a small x, and signs, spaces and a third number are refused.
    for (const char* bad : {"300", "300x", "x240", "300X240", "300x240x1", "-3x4", "3 x 4", "3x+4", ""})
        EXPECT_FALSE(parsePixelSize(bad)) << bad;
}

TEST(CliSizing, EachFormShowsItsPixelsAsTheyAreSeen) {
    using enum exporting::ExportMode;
    struct Case {
        const char* what;
        exporting::ExportMode saveMode;
        bool widthCorrection;
        // In square pixels 80 columns give 80 * 1200 / 1600 = 60 rows. A text cell twice as tall
        // as wide halves that to 30. Width correction spends two characters on a pixel, so 80
        // columns hold 40 pixels while the rows stay at 30.
        image_ops::PixelSize want;  // for --columns 80 of a 1600 x 1200 picture
    };
    const Case cases[] = {
        {"txt: cells twice as tall", Text, false, {80, 30}},
        {"html: the same", StandardHtml, false, {80, 30}},
        {"txt with width correction: two characters a pixel", Text, true, {40, 30}},
        {"hi-html: square", HighGradeHtml, false, {80, 60}},
        {"hi-html ignores width correction", HighGradeHtml, true, {80, 60}},
        {"bmp: square", Bitmap, false, {80, 60}},
    };
    SizeRequest request;
    request.columns = 80;
    for (const Case& c : cases) {
        exporting::ExportSettings s;
        s.saveMode = c.saveMode;
        s.widthCorrection = c.widthCorrection;
        const Result<image_ops::PixelSize> size = resizedSize(request, s, 1600, 1200);
        ASSERT_TRUE(size) << c.what;
        EXPECT_EQ(*size, c.want) << c.what;
    }
    // A cell aspect of 2.5 changes the text forms only.
    request.cellAspect = {25, 10};
    exporting::ExportSettings text;
    text.saveMode = exporting::ExportMode::Text;
    // 60 square rows divided by 2.5 give 24.
    EXPECT_EQ(*resizedSize(request, text, 1600, 1200), (image_ops::PixelSize{80, 24}));
    text.widthCorrection = true;  // a pixel 2 wide and 2.5 tall
    // Half as many pixels across, but the art is still 80 characters wide, so it needs the same 24
    // rows.
    EXPECT_EQ(*resizedSize(request, text, 1600, 1200), (image_ops::PixelSize{40, 24}));
    exporting::ExportSettings page;
    page.saveMode = exporting::ExportMode::HighGradeHtml;
    EXPECT_EQ(*resizedSize(request, page, 1600, 1200), (image_ops::PixelSize{80, 60}));
}

TEST(CliSizing, SizesBeyondThePictureLimitAreRefusedWithTheOptions) {
    SizeRequest request;
    request.columns = 16384;
    exporting::ExportSettings square;
    square.saveMode = exporting::ExportMode::HighGradeHtml;
    // 16384 x 12288 is 201,326,592 pixels, still below the limit of 2 to the power 28.
    EXPECT_TRUE(resizedSize(request, square, 4000, 3000));
    // Widening one column of pixels to 16384 multiplies the height of 16384 by the same factor,
    // far past the limit.
    const Result<image_ops::PixelSize> tall = resizedSize(request, square, 1, 16384);
    ASSERT_FALSE(tall);
    EXPECT_EQ(tall.error().code, ErrorCode::TooLarge);
    // rfind with position 0 tests for a prefix: the message must open with the option and the
    // picture's size, and what follows is left open.
    EXPECT_EQ(tall.error().detail.rfind("--columns 16384 for a picture of 1 x 16384 pixels: ", 0), 0u)
        << tall.error().detail;
    // One character is half a pixel under width correction. That is an invalid request and not one
    // that is too large, hence the other error code.
    request.columns = 1;
    exporting::ExportSettings corrected;
    corrected.saveMode = exporting::ExportMode::Text;
    corrected.widthCorrection = true;
    EXPECT_EQ(resizedSize(request, corrected, 100, 100).error().code, ErrorCode::InvalidArgument);
}

// The terminal's size is not the user's: art too large for the limit is made smaller, and a message that
// is still due names the terminal, not options never given.
TEST(CliSizing, ArtFittedToAHugeTerminalStaysWithinTheLimitAndNamesNoOption) {
    struct Case {
        const char* name;
        TerminalSize screen;
        std::vector<std::string> args;
        int width, height;  // the picture
    };
    // Zero lines means the height of the terminal is not known, so the width alone sets the size.
    // The 1 x 16384 picture grows mostly in height, where the others are wide.
    const Case cases[] = {
        {"65535 columns", {65535, 65535}, {}, 400, 300},
        {"COLUMNS=300000, no lines", {300000, 0}, {}, 400, 300},
        {"gray art", {65535, 65535}, {"--op", "4"}, 400, 300},
        {"a tall picture", {300000, 0}, {"--op", "4"}, 1, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Streams streams;
        streams.outIsTerminal = true;
        streams.size = c.screen;
        std::vector<std::string> args = c.args;
        args.push_back("in.png");
        const ParseResult parsed = parseArguments(args, 1, streams);
        ASSERT_TRUE(std::holds_alternative<Config>(parsed)) << std::get<UsageError>(parsed).message;
        const Config& config = std::get<Config>(parsed);
        const Result<image_ops::PixelSize> size =
            resizedSize(config.size, config.exportSettings, c.width, c.height);
        ASSERT_TRUE(size) << size.error().detail;
        EXPECT_TRUE(fitsDecodedLimit(size->width, size->height)) << size->width << " x " << size->height;
        // Nearly the limit, and in the picture's proportions (as the art is seen) to a part in a thousand.
        const image_ops::PixelSize unlimited =
            image_ops::artPixels(c.width, c.height, artRequest(config.size, config.exportSettings));
        // Guards against shrinking too far: the result must keep more than 99 percent of
        // 268,435,456 pixels.
        EXPECT_GT(static_cast<double>(size->width) * size->height, 0.99 * (1 << 28));
        // Rounding each side to a whole pixel can shift the ratio by about 1 / width + 1 / height
        // of itself, so the tolerance is scaled by the ratio and by the size reached.
        EXPECT_NEAR(static_cast<double>(size->width) / size->height,
                    static_cast<double>(unlimited.width) / unlimited.height,
                    static_cast<double>(unlimited.width) / unlimited.height *
                        (1.0 / size->width + 1.0 / size->height));
        EXPECT_EQ(describe(config.size).find("--"), std::string::npos) << describe(config.size);
    }
    // A single column cannot hold a pixel of two characters. Unlike an explicit --columns 1, which
    // resizedSize refuses above, this is refused while parsing. The message may name
    // --width-correction, because the user did give that option.
    Streams narrow;
    narrow.outIsTerminal = true;
    narrow.size = TerminalSize{1, 24};
    const std::vector<std::string> args = {"--op", "4", "--width-correction", "in.png"};
    const ParseResult corrected = parseArguments(args, 1, narrow);
    ASSERT_TRUE(std::holds_alternative<UsageError>(corrected));
    EXPECT_EQ(std::get<UsageError>(corrected).message,
              "a terminal of width 1 with --width-correction is less than one pixel (each pixel is two "
              "characters)");
}

// The expected scale is the largest of 8, 4, 2 and 1 that leaves both sides at least as large as
// the target, so the final resize does not have to enlarge. 4000 x 3000 at 8 is exactly 500 x 375;
// a target one pixel wider falls back to 4. A target larger than the picture gives 1.
TEST(CliSizing, FastDecodingScalesOnlyWhileThePictureStaysAtLeastTheTarget) {
    struct Case {
        int w, h;
        image_ops::PixelSize target;
        int scale;
    };
    const Case cases[] = {
        {4000, 3000, {200, 75}, 8},  {4000, 3000, {500, 375}, 8}, {4000, 3000, {501, 375}, 4},
        {4000, 3000, {1999, 10}, 2}, {4000, 3000, {2001, 10}, 1}, {4001, 3000, {502, 375}, 4},
        {4001, 3001, {501, 376}, 8},  // 4001 / 8 rounds up to 501, 3001 / 8 to 376
        {10, 10, {10, 10}, 1},       {10, 10, {40, 40}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fastScale(c.w, c.h, c.target), c.scale) << c.w << " x " << c.h << " to " << c.target.width;
}

TEST(CliSizing, DescribesTheOptionsAsWritten) {
    SizeRequest r;
    r.columns = 80;
    r.rows = 24;
    r.cellAspect = {225, 100};
    // The aspect has a value even when nobody asked for one, so whether to mention it needs a flag
    // of its own.
    r.cellAspectGiven = true;
    // The ratio 225 / 100 is printed as the decimal it was read from.
    EXPECT_EQ(describe(r), "--columns 80 --rows 24 --cell-aspect 2.25");
    r.fast = true;
    EXPECT_EQ(describe(r), "--columns 80 --rows 24 --cell-aspect 2.25 --fast");
    SizeRequest exact;
    // An exact size is described by --size alone, with no columns or rows.
    exact.exact = image_ops::PixelSize{300, 240};
    EXPECT_EQ(describe(exact), "--size 300x240");
}

}  // namespace
}  // namespace pixolune::cli
