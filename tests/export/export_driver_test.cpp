/*
 * Checks how a picture becomes a finished export: looking up the form of a mode, completing the
 * file name, making the writer, walking the rows and reporting how it ended. Small pictures go
 * through `writeTextExport`, `writeTextBand` or `exportPicture` into a sink in memory, and the
 * tests compare the bytes, the status and the hook's calls. The walk calls the writer for header,
 * rows and footer, adds the line ends itself and calls the hook after each row. A recording writer
 * shows that order apart from any real format, and a failing sink shows how errors come back.
 */
#include "export/export_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "codecs/bmp_writer.h"
#include "export_test_util.h"
#include "picture/image_kind.h"
#include "picture/picture_surface.h"

namespace pixolune::exporting {
namespace {

using testing::FailingSink;
using testing::pictureOf;

TEST(ExportDriver, FormTable) {
    struct Case {
        ExportMode mode;
        std::string_view name;
        std::string_view description;
        std::string_view pattern;
        bool needsGray;
    };
    const Case cases[] = {
        {ExportMode::Bitmap, "bmp", "24bitﾋﾞｯﾄﾏｯﾌﾟ形式(*.bmp)", "*.bmp", false},
        {ExportMode::Text, "txt", "ﾃｷｽﾄ形式 (*.txt)", "*.txt", true},
        {ExportMode::StandardHtml, "html", "HTML形式 (*.html)", "*.html", true},
        {ExportMode::HighGradeHtml, "hi-html", "HTML形式(*.html)", "*.html", false},
        {ExportMode::Terminal, "ansi", "", "", false},  // the converter's own: no dialog filter
        {ExportMode::Png, "png", "", "", false},
    };
    // The sizes must agree, so a form added to the driver fails here until it has a row in this
    // table.
    ASSERT_EQ(allExportForms().size(), std::size(cases));
    for (const Case& c : cases) {
        const ExportForm& form = exportForm(c.mode);
        EXPECT_EQ(form.mode, c.mode);
        EXPECT_EQ(form.name, c.name);
        // Compares addresses: the lookup by name and the lookup by mode must give the same table
        // entry, not an equal copy.
        EXPECT_EQ(findExportForm(c.name), &form);
        EXPECT_EQ(form.needsGray, c.needsGray);
        // One NUL stands between description and pattern. It is added as a char, since a C string
        // literal would end at it. A mode without a dialog filter gives just that NUL.
        EXPECT_EQ(filterText(c.mode), std::string(c.description) + '\0' + std::string(c.pattern));
    }
    // Names match exactly, case included, unlike the file extensions below; "auto" is no form of
    // its own.
    EXPECT_EQ(findExportForm("auto"), nullptr);
    EXPECT_EQ(findExportForm("HTML"), nullptr);
}

// A name that already ends in an accepted extension, in any case, stays as typed. Otherwise the
// extension is appended and nothing is replaced, so "cat.txt" saved as HTML becomes
// "cat.txt.html". Both HTML modes accept .htm as well as .html but append .html. Names shorter
// than the extension, even an empty one, must work too.
TEST(ExportDriver, CompletesTheExtensionOfTheMode) {
    struct Case {
        int mode;  // `SaveMode`
        std::string_view name;
        std::string_view completed;
    };
    const Case cases[] = {
        {2, "cat", "cat.html"},
        {2, "cat.HTM", "cat.HTM"},
        {2, "cat.Html", "cat.Html"},
        {2, "cat.txt", "cat.txt.html"},
        {3, "a.htm", "a.htm"},
        {3, "a.HTML", "a.HTML"},
        {3, "a.xhtml", "a.xhtml.html"},  // the dot is part of the extension
        {3, "a.htmlx", "a.htmlx.html"},
        {1, "cat.TXT", "cat.TXT"},
        {1, "cat.text", "cat.text.txt"},
        {1, "cat.html", "cat.html.txt"},
        {0, "cat.jpg", "cat.jpg.bmp"},
        {0, "A.BMP", "A.BMP"},
        {0, "", ".bmp"},
        {1, "xt", "xt.txt"},
        {2, "/tmp/猫の絵.Htm", "/tmp/猫の絵.Htm"},
        {1, "/tmp/ｔｘｔ", "/tmp/ｔｘｔ.txt"},  // full-width letters are no extension
        {0, "/tmp/写真ＢＭＰ", "/tmp/写真ＢＭＰ.bmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(completeExtension(ExportMode(c.mode), c.name), c.completed) << c.mode << " " << c.name;
}

// Records the calls of the walk as text.
class RecordingWriter final : public Writer {
  public:
    void header(TextSink& s, const HeaderInfo& info) override {
        s.piece("H" + std::to_string(info.width) + "x" + std::to_string(info.height) + "|");
    }
    // Writes no line end, so any line end in the recorded text comes from the walk. The mask keeps
    // the 24 colour bits and drops the word's top byte.
    void row(TextSink& s, int y, const std::uint32_t* words, int width) override {
        for (int x = 0; x < width; ++x) {
            const Rgb c = splitColour(words[x] & 0xFFFFFFu);
            s.piece("P" + std::to_string(x) + "," + std::to_string(y) + ":" + std::to_string(c.red) + "," +
                    std::to_string(c.green) + "," + std::to_string(c.blue) + "|");
        }
    }
    void footer(TextSink& s) override { s.piece("F"); }
};

TEST(ExportDriver, OnePixelViewIsOneRow) {
    const Picture view = pictureOf({{{1, 2, 3}}});
    RecordingWriter writer;
    StringSink out;
    TextSink sink(out, TextEncoding::ShiftJis);
    std::vector<std::pair<int, int>> hooks;
    const Status s = writeTextExport(view, writer, sink, [&](int k, int h) {
        hooks.emplace_back(k, h);
        return true;
    });
    ASSERT_TRUE(s.ok());
    // The CR LF follows the row; the walk adds none after the header or the footer.
    EXPECT_EQ(out.bytes, "H1x1|P0,0:1,2,3|\r\nF");
    // The hook is given the number of rows done, counted from 1, and the height, so its last call
    // reads as 100%.
    EXPECT_EQ(hooks, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(progressCaption(1, 1), "保存設定ダイアログ...処理中... 100%");
}

// The header knows the picture's size, whether the export is written whole or in bands; only the
// first band has the header.
TEST(ExportDriver, TheHeaderIsGivenThePictureSize) {
    const Picture view(3, 2, composeColour(0, 0, 0));
    RecordingWriter writer;
    const auto written = [&](auto write) {
        StringSink out;
        TextSink sink(out, TextEncoding::ShiftJis);
        EXPECT_TRUE(write(sink).ok());
        // Keeps what comes before the first pixel record. The sink is still alive here, so the
        // write itself must have flushed its buffer.
        return out.bytes.substr(0, out.bytes.find('P'));
    };
    EXPECT_EQ(written([&](TextSink& s) { return writeTextExport(view, writer, s); }), "H3x2|");
    EXPECT_EQ(written([&](TextSink& s) { return writeTextBand(view, writer, s, 0, 1); }), "H3x2|");
    EXPECT_EQ(written([&](TextSink& s) { return writeTextBand(view, writer, s, 1, 2); }), "");
}

TEST(ExportDriver, EveryRowEndsWithCrLfAndCallsTheHook) {
    const Picture view(300, 200, composeColour(0, 0, 0));
    auto writer = makeExportWriter({ExportMode(1), ImageKind::TwoLevel});
    ASSERT_TRUE(writer.ok());
    StringSink out;
    TextSink sink(out, TextEncoding::ShiftJis);
    std::vector<int> ks;
    ASSERT_TRUE(writeTextExport(view, **writer, sink, [&](int k, int h) {
                    EXPECT_EQ(h, 200);
                    ks.push_back(k);
                    return true;
                }).ok());
    ASSERT_EQ(ks.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(ks[static_cast<std::size_t>(i)], i + 1);
    // The text form has no header or footer: each row is 300 characters and CR LF, 302 bytes, and
    // the first CR is at offset 300.
    EXPECT_EQ(out.bytes.size(), 200u * 302u);
    EXPECT_EQ(std::count(out.bytes.begin(), out.bytes.end(), '\n'), 200);
    EXPECT_EQ(out.bytes.substr(300, 2), "\r\n");
    EXPECT_EQ(out.bytes.substr(out.bytes.size() - 2), "\r\n");
}

TEST(ExportDriver, AnLfSinkEndsTheHeaderLinesAndTheRowsWithLf) {
    auto writer = makeExportWriter({ExportMode::StandardHtml, ImageKind::TwoLevel});
    ASSERT_TRUE(writer.ok());
    StringSink out;
    TextSink sink(out, TextEncoding::Utf8, LineEnd::Lf);
    ASSERT_TRUE(writeTextExport(pictureOf({{{0, 0, 0}}, {{255, 255, 255}}}), **writer, sink).ok());
    EXPECT_EQ(out.bytes.find('\r'), std::string::npos);
    // Seven line ends in the header, the last one after `<div>`, then one for each of the two rows
    // and one after the closing tags.
    EXPECT_EQ(std::count(out.bytes.begin(), out.bytes.end(), '\n'), 7 + 2 + 1);
    EXPECT_NE(out.bytes.find("<div>\nM\n \n</div></pre></body></html>\n"), std::string::npos);
}

TEST(ExportDriver, ProgressCaptions) {
    EXPECT_EQ(progressCaption(84, 200), "保存設定ダイアログ...処理中... 42%");
    // Multiplying first would give 8100 / 300 = 27. 81 / 300 has no exact binary value, and the
    // caption cuts the product down to a whole number, here 26.
    EXPECT_EQ(progressCaption(81, 300), "保存設定ダイアログ...処理中... 26%");  // the division comes first
    EXPECT_EQ(progressCaption(0, 300), "保存設定ダイアログ...処理中... 0%");
}

TEST(ExportDriver, HookCanCancel) {
    const Picture view(3, 5);
    RecordingWriter writer;
    StringSink out;
    TextSink sink(out, TextEncoding::ShiftJis);
    int calls = 0;
    // The hook agrees after row 1 and refuses after row 2. By then the second row and its line end
    // are already written, so two line ends remain, and the hook is not asked again.
    const Status s = writeTextExport(view, writer, sink, [&](int k, int) {
        ++calls;
        return k < 2;
    });
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().code, ErrorCode::Cancelled);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(sink.flush().ok());                     // cancelling is not a failure of the output
    EXPECT_EQ(out.bytes.find('F'), std::string::npos);  // no footer
    EXPECT_EQ(std::count(out.bytes.begin(), out.bytes.end(), '\n'), 2);
}

TEST(ExportDriver, StopsAtTheFirstSinkFailure) {
    const Picture view(100, 1000);
    auto writer = makeExportWriter({ExportMode(1), ImageKind::TwoLevel});
    FailingSink out(1000);
    TextSink sink(out, TextEncoding::ShiftJis, 256);
    int calls = 0;
    const Status s = writeTextExport(view, **writer, sink, [&](int, int) { return ++calls, true; });
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().code, ErrorCode::WriteFailed);
    // A row takes 102 bytes, so the 1000th byte falls in the tenth row, and the 256-byte buffer
    // can delay the failure by about three rows more. The bound of 20 leaves some room but still
    // catches a walk that runs on through all 1000 rows.
    EXPECT_LT(calls, 20);
}

TEST(ExportDriver, HeightIsTakenOnceAndWidthForEveryRow) {
    // The view shrinks to 2 × 2 after the first row: the second row has two pixels, and the two rows
    // outside the view read as white.
    PictureSurface surface(3, 4, 0);
    auto writer = makeExportWriter({ExportMode(1), ImageKind::TwoLevel});
    StringSink out;
    TextSink sink(out, TextEncoding::ShiftJis);
    // The walk must read the surface's own picture, not a copy, or the resize in the hook would
    // not show and every row would be "MMM".
    const Status s = writeTextExport(surface.image(), **writer, sink, [&](int k, int) {
        if (k == 1) surface.resize(2, 2);
        return true;
    });
    ASSERT_TRUE(s.ok());
    // Row 0 is read at width 3, row 1 at width 2. The height of 4 still holds, so rows 2 and 3 are
    // written as two white pixels each, which are spaces.
    EXPECT_EQ(out.bytes, "MMM\r\nMM\r\n  \r\n  \r\n");
}

TEST(ExportDriver, ExportPictureWritesEveryMode) {
    const Picture view = pictureOf({{{0, 0, 0}, {255, 255, 255}}});
    {
        StringSink out, bmp;
        ASSERT_TRUE(exportPicture(view, {ExportMode(0), ImageKind::Colour}, out).ok());
        ASSERT_TRUE(writeBmp24(view, bmp));
        EXPECT_EQ(out.bytes, bmp.bytes);
    }
    {
        StringSink out;
        ASSERT_TRUE(exportPicture(view, {ExportMode(1), ImageKind::TwoLevel}, out).ok());
        EXPECT_EQ(out.bytes, "M \r\n");
    }
    // The text and standard HTML forms need a grey kind. A colour picture is refused before the
    // first byte, so the target stays empty.
    for (int mode : {1, 2}) {
        StringSink out;
        const Status s = exportPicture(view, {ExportMode(mode), ImageKind::Colour}, out);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().code, ErrorCode::InvalidArgument);
        EXPECT_EQ(out.bytes, "");
    }
}

TEST(ExportDriver, CaptionWithoutShiftJisCodeFailsTheExport) {
    ExportSettings s{ExportMode(3), ImageKind::Colour};
    // Ends in a four-byte UTF-8 character that Shift_JIS cannot express. The failure has the same
    // code as a failing target; in UTF-8 the same caption passes through byte for byte.
    s.caption = "Pixolune \xF0\x9F\x98\x80";
    StringSink out;
    const Status st = exportPicture(Picture(1, 1), s, out);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, ErrorCode::WriteFailed);

    s.encoding = TextEncoding::Utf8;
    StringSink utf8;
    ASSERT_TRUE(exportPicture(Picture(1, 1), s, utf8).ok());
    EXPECT_NE(utf8.bytes.find("Pixolune \xF0\x9F\x98\x80 with"), std::string::npos);
}

TEST(ExportDriver, FailingTargetIsReported) {
    const Picture view(50, 50);
    for (int mode : {0, 1, 2, 3}) {
        FailingSink out(10);
        // `TwoLevel` suits all four modes, so the only possible cause is the target. Ten bytes are
        // too few for any of them: the text form alone needs 50 × 52 = 2600.
        const Status s = exportPicture(view, {ExportMode(mode), ImageKind::TwoLevel}, out);
        ASSERT_FALSE(s.ok()) << mode;
        EXPECT_EQ(s.error().code, ErrorCode::WriteFailed);
        EXPECT_FALSE(s.error().detail.empty());
    }
}

}  // namespace
}  // namespace pixolune::exporting
