// Shape-matched art through the export forms: exact bytes of the writers, the settings they refuse, the
// half blocks kept as they were, bands, and the drawing of art with the glyph atlas.
#include <gtest/gtest.h>

#include "codecs/png_decoder.h"
#include "export/art_drawing.h"
#include "export/export_driver.h"
#include "export/shape_art.h"
#include "export/shape_writer.h"
#include "export/standard_writer.h"
#include "export_test_util.h"

namespace pixolune::exporting {
namespace {

using image_ops::kCellHeight;
using image_ops::kCellWidth;
using testing::esc;

ExportSettings shape(ExportMode mode, const char* set, ImageKind kind = ImageKind::Colour) {
    ExportSettings s;
    s.saveMode = mode;
    s.kind = kind;
    s.symbols = image_ops::findSymbolSet(set);
    s.encoding = mode == ExportMode::Terminal ? TextEncoding::Utf8 : TextEncoding::ShiftJis;
    s.lineEnd = mode == ExportMode::Terminal ? LineEnd::Lf : LineEnd::CrLf;
    return s;
}

std::string exported(const Picture& p, const ExportSettings& s) {
    StringSink out;
    const Status st = exportPicture(p, s, out);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().detail);
    return out.bytes;
}

// Two cells over two lines: a red quarter "▎" on white beside blue, then blue beneath.
Picture quarterAndBlue() {
    Picture p(2 * kCellWidth, 2 * kCellHeight, composeColour(0, 0, 255));
    for (int y = 0; y < kCellHeight; ++y)
        for (int x = 0; x < kCellWidth; ++x)
            p.set(x, y, x < kCellWidth / 4 ? composeColour(255, 0, 0) : composeColour(255, 255, 255));
    return p;
}

TEST(ShapeWriter, TerminalCellsWriteOnlyTheColoursThatChangeAndShow) {
    struct Case {
        TerminalColours colours;
        std::string bytes;
    };
    // The blank shows only its background, so the foreground stays unwritten on the second line.
    const Case cases[] = {
        {TerminalColours::TrueColour,
         "ESC[38;2;255;0;0mESC[48;2;255;255;255m▎ESC[48;2;0;0;255m ESC[0m\nESC[48;2;0;0;255m  ESC[0m\n"},
        {TerminalColours::Palette256,
         "ESC[38;5;196mESC[48;5;231m▎ESC[48;5;21m ESC[0m\nESC[48;5;21m  ESC[0m\n"},
        {TerminalColours::Basic16, "ESC[91mESC[107m▎ESC[44m ESC[0m\nESC[44m  ESC[0m\n"},
    };
    for (const Case& c : cases) {
        ExportSettings s = shape(ExportMode::Terminal, "blocks");
        s.colours = c.colours;
        EXPECT_EQ(exported(quarterAndBlue(), s), esc(c.bytes)) << static_cast<int>(c.colours);
    }
    // Braille's blank is its empty pattern, and shows its background alone too.
    const Picture blue(2 * kCellWidth, kCellHeight, composeColour(0, 0, 255));
    EXPECT_EQ(exported(blue, shape(ExportMode::Terminal, "braille")), esc("ESC[48;2;0;0;255m⠀⠀ESC[0m\n"));
}

TEST(ShapeWriter, HalfBlocksInColourAreTheTerminalArtOfBefore) {
    const Picture p = [] {
        Picture q(7, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) q.set(x, y, composeColour(x * 40, y * 60, (x * y * 17) % 256));
        return q;
    }();
    for (TerminalColours c :
         {TerminalColours::TrueColour, TerminalColours::Palette256, TerminalColours::Basic16}) {
        ExportSettings half = shape(ExportMode::Terminal, "half");
        half.colours = c;
        ExportSettings before = half;
        before.symbols = nullptr;
        EXPECT_EQ(exported(p, half), exported(p, before));
    }
}

TEST(ShapeWriter, TextAndPageOfAnyKindInFixedColours) {
    // 3 × 1.5 cells of a picture with every kind of pixel: two lines, the last of half a cell.
    Picture p(3 * kCellWidth, kCellHeight + kCellHeight / 2);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            p.set(x, y, composeColour(x * 11 % 256, y * 23 % 256, (x ^ y) * 7 % 256));
    const std::string text = exported(p, shape(ExportMode::Text, "ascii"));
    ASSERT_EQ(text.size(), 2 * (3 + 2)) << testing::hex(text);
    EXPECT_EQ(text.substr(3, 2), "\r\n");
    EXPECT_EQ(text.substr(8, 2), "\r\n");
    for (char c : text) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c <= 0x7E)) << testing::hex(text);

    // The page: the standard page's frame around the same characters, < > & written as entities.
    ExportSettings pageSettings = shape(ExportMode::StandardHtml, "ascii", ImageKind::SixteenLevel);
    const std::string page = exported(p, pageSettings);
    StringSink frame;
    TextSink sink(frame, TextEncoding::ShiftJis);
    StandardWriter standard({ImageKind::SixteenLevel, true, false, pageSettings.caption, {}});
    standard.header(sink, HeaderInfo{p.width(), p.height()});
    ASSERT_TRUE(sink.flush().ok());
    const std::size_t headerSize = frame.bytes.size();
    standard.footer(sink);
    (void)sink.flush();
    EXPECT_EQ(page.substr(0, headerSize), frame.bytes.substr(0, headerSize));
    EXPECT_EQ(page.substr(page.size() - (frame.bytes.size() - headerSize)), frame.bytes.substr(headerSize));
    std::string body = page.substr(headerSize, page.size() - frame.bytes.size());
    for (const char* entity : {"&lt;", "&gt;", "&amp;"})
        for (std::size_t at; (at = body.find(entity)) != std::string::npos;)
            body.replace(at, std::strlen(entity), "x");
    EXPECT_EQ(body.find_first_of("<>&"), std::string::npos) << body;
    EXPECT_EQ(body.size(), 2 * (3 + 2));
}

TEST(ShapeWriter, RefusesWhatCannotBeWritten) {
    struct Case {
        const char* name;
        ExportSettings settings;
        const char* says;
    };
    ExportSettings braille = shape(ExportMode::Text, "braille");
    ExportSettings page = shape(ExportMode::HighGradeHtml, "ascii");
    ExportSettings bitmap = shape(ExportMode::Bitmap, "ascii");
    ExportSettings blocksHtml = shape(ExportMode::StandardHtml, "blocks");
    const Case cases[] = {
        {"braille in Shift_JIS", braille, "the braille symbols need UTF-8: Shift_JIS cannot write them"},
        {"blocks in Shift_JIS", blocksHtml, "the blocks symbols need UTF-8"},
        {"the high-grade page", page, "symbol sets are for the txt, html and ansi forms, not hi-html"},
        {"the bitmap", bitmap, "not bmp"},
    };
    for (const Case& c : cases) {
        const Result<std::unique_ptr<Writer>> w = makeExportWriter(c.settings);
        ASSERT_FALSE(w.ok()) << c.name;
        EXPECT_EQ(w.error().code, ErrorCode::InvalidArgument) << c.name;
        EXPECT_NE(w.error().detail.find(c.says), std::string::npos) << w.error().detail;
    }
    braille.encoding = TextEncoding::Utf8;
    EXPECT_TRUE(makeExportWriter(braille).ok());
    // What the sets claim of Shift_JIS is what the encoder finds.
    for (const image_ops::SymbolSet& set : image_ops::allSymbolSets()) {
        bool all = true;
        for (const image_ops::AtlasGlyph* g : image_ops::symbolGlyphs(set.id)) {
            std::string utf8;
            const char32_t c = g->codePoint;
            if (c < 0x80) {
                utf8 = std::string(1, static_cast<char>(c));
            } else {
                utf8 += static_cast<char>(0xE0 | (c >> 12));
                utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
            all = all && encodeText(utf8, TextEncoding::ShiftJis).ok();
        }
        EXPECT_EQ(set.shiftJis, all) << set.name;
        EXPECT_TRUE(canWrite(set, TextEncoding::Utf8));
        EXPECT_EQ(canWrite(set, TextEncoding::ShiftJis), set.shiftJis);
    }
}

TEST(ShapeWriter, LinesMakeBandsUnlessDiffusionCarriesError) {
    Picture p(5 * kCellWidth, 5 * kCellHeight - 3);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            p.set(x, y, composeColour((x * 9 + y) % 256, (y * 5) % 256, (x * y) % 256));
    const ExportSettings s = shape(ExportMode::Terminal, "all");
    auto writer = makeExportWriter(s);
    ASSERT_TRUE(writer.ok());
    ASSERT_EQ((*writer)->bandRows(), kCellHeight);
    std::string joined;
    for (int first = 0; first < p.height(); first += 2 * kCellHeight) {
        auto fresh = makeExportWriter(s);
        StringSink out;
        TextSink sink(out, TextEncoding::Utf8, LineEnd::Lf);
        ASSERT_TRUE(
            writeTextBand(p, **fresh, sink, first, std::min(p.height(), first + 2 * kCellHeight)).ok());
        joined += out.bytes;
    }
    EXPECT_EQ(joined, exported(p, s));
    EXPECT_EQ((*makeExportWriter(shape(ExportMode::Text, "ascii")))->bandRows(), kCellHeight);
    ExportSettings diffused = s;
    diffused.dither = image_ops::Dither::Diffusion;
    EXPECT_EQ((*makeExportWriter(diffused))->bandRows(), 0);
}

TEST(ArtDrawing, CellsTakeTheirCharactersCoverageInTheirColours) {
    const Result<Picture> d =
        drawArtText(esc("ESC[38;2;255;0;0mESC[48;2;0;0;255m▀ESC[0m \nESC[91mxESC[104m\n"),
                    composeColour(0, 0, 0), composeColour(255, 255, 255));
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(d->width(), 2 * kCellWidth);
    ASSERT_EQ(d->height(), 2 * kCellHeight);
    EXPECT_EQ(d->at(3, 2), composeColour(255, 0, 0));                   // the upper half in the foreground
    EXPECT_EQ(d->at(3, kCellHeight - 1), composeColour(0, 0, 255));     // the lower in the background
    EXPECT_EQ(d->at(kCellWidth + 3, 5), composeColour(255, 255, 255));  // after the reset: the defaults
    EXPECT_EQ(d->at(kCellWidth + 3, kCellHeight + 5), composeColour(255, 255, 255));  // beyond a short line
    // "x" in bright red (FF0000) on white: its strokes are red, and nothing is blue.
    int reddest = 255;
    for (int y = kCellHeight; y < 2 * kCellHeight; ++y)
        for (int x = 0; x < kCellWidth; ++x) {
            const Rgb c = splitColour(d->at(x, y));
            EXPECT_EQ(c.red, 255);
            EXPECT_EQ(c.green, c.blue);
            reddest = std::min(reddest, c.green);
        }
    EXPECT_LT(reddest, 64);
    // A character the atlas lacks is a hollow box; text that is not UTF-8 is refused.
    const Result<Picture> box = drawArtText("あ", composeColour(0, 0, 0), composeColour(255, 255, 255));
    ASSERT_TRUE(box.ok());
    EXPECT_EQ(box->at(1, 8), composeColour(0, 0, 0));
    EXPECT_EQ(box->at(4, 8), composeColour(255, 255, 255));
    EXPECT_FALSE(drawArtText("\xff", 0, 0).ok());
}

TEST(ArtDrawing, FormsAsTheyAreSeenAndTheLimit) {
    // Half blocks of a 1 × 2 picture: one cell, red over blue, on a dark terminal.
    Picture two(1, 2);
    two.set(0, 0, composeColour(255, 0, 0));
    two.set(0, 1, composeColour(0, 0, 255));
    ExportSettings ansi;
    ansi.saveMode = ExportMode::Terminal;
    const Result<Picture> cells = drawArt(two, ansi);
    ASSERT_TRUE(cells.ok());
    EXPECT_EQ(cells->width(), kCellWidth);
    EXPECT_EQ(cells->at(0, 0), composeColour(255, 0, 0));
    EXPECT_EQ(cells->at(0, kCellHeight - 1), composeColour(0, 0, 255));
    // Standard art on paper: a white two-level pixel is a blank on white, the html page the same drawing.
    Picture white(2, 1, composeColour(255, 255, 255));
    ExportSettings txt{ExportMode::Text, ImageKind::TwoLevel};
    ExportSettings html{ExportMode::StandardHtml, ImageKind::TwoLevel};
    const Result<Picture> paper = drawArt(white, txt);
    ASSERT_TRUE(paper.ok());
    EXPECT_EQ(paper->width(), 2 * kCellWidth);
    EXPECT_EQ(paper->at(5, 5), composeColour(255, 255, 255));
    EXPECT_TRUE(*paper == *drawArt(white, html));
    // Shape art for a dark background is drawn on one.
    ExportSettings dark = shape(ExportMode::Text, "ascii");
    dark.background = image_ops::Background::Dark;
    EXPECT_EQ(drawArt(Picture(kCellWidth, kCellHeight, 0), dark)->at(0, 0), composeColour(0, 0, 0));

    EXPECT_EQ(drawArt(white, ExportSettings{ExportMode::HighGradeHtml}).error().code,
              ErrorCode::InvalidArgument);
    // 2048 × 1100 pixels of standard art would be 16384 × 17600 pixels drawn: past the limit, refused
    // before any art is made.
    const Result<Picture> huge =
        drawArt(Picture(2048, 1100), ExportSettings{ExportMode::Text, ImageKind::TwoLevel});
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().code, ErrorCode::TooLarge);
    EXPECT_NE(huge.error().detail.find("fewer columns"), std::string::npos);
}

TEST(ArtDrawing, PngHoldsTheDrawingExactly) {
    StringSink png;
    ASSERT_TRUE(exportArtPng(quarterAndBlue(), shape(ExportMode::Terminal, "blocks"), png).ok());
    const Result<DecodedPng> back = decodePng(png.bytes);
    ASSERT_TRUE(back.ok()) << back.error().detail;
    EXPECT_TRUE(back->picture == *drawArt(quarterAndBlue(), shape(ExportMode::Terminal, "blocks")));
}

}  // namespace
}  // namespace pixolune::exporting
