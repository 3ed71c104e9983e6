// The export writers and the text sink over small arbitrary pictures and settings. Properties: the output's
// length follows from the width, the height and (high grade) the colour runs, and terminal art's lines
// and cells from the size; the Shift_JIS output decodes
// back to the UTF-8 output of the same export; the bitmap's header agrees with its length; text pieces
// written through the sink in any order and buffer size come out as their encodings, in order.
#include <iconv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "codecs/bmp_writer.h"
#include "export/export_driver.h"
#include "export/high_grade_writer.h"
#include "export/standard_writer.h"
#include "export/terminal_writer.h"
#include "fuzz_check.h"
#include "io/text_sink.h"
#include "picture/image_kind.h"

namespace {

using namespace pixolune;
using namespace pixolune::exporting;

// Hands out the input one byte at a time. Past the end next() gives 0 and leaves at_ alone, so at_
// never passes n_, left() cannot wrap, and even an empty input still yields a complete picture and
// settings. The data is only pointed at, so it must outlive this object.
class Bytes {
  public:
    Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    std::uint8_t next() { return at_ < n_ ? d_[at_++] : 0; }
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(d_ + at_), n_ - at_);
        at_ = n_;
        return s;
    }
    std::size_t left() const { return n_ - at_; }

  private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t at_ = 0;
};

// Little-endian. The cast through unsigned char keeps a byte of 0x80 or more from sign-extending
// over the higher ones. The four bytes must exist, so checkExport compares the file's length
// before calling this.
std::uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Shift_JIS (code page 932) bytes back to UTF-8; nullopt when they are not valid there.
std::optional<std::string> fromShiftJis(const std::string& in) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1), "iconv knows CP932");
    // Three bytes out for one in is the worst case: a half-width katakana is one byte in CP932 and
    // three in UTF-8. Ten bytes of input get room for 46, so iconv does not stop for want of
    // space.
    std::string out(in.size() * 3 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // iconv gives -1 for an invalid sequence and for one cut off at the end of the input, so a
    // lone lead byte is refused too.
    if (r == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
}

// Has the writer emit its header alone, so that the length checks can measure it instead of
// repeating its text. The flush comes before s.bytes is read, because the sink may still be
// holding text back.
std::string headerOf(Writer& w, TextEncoding e) {
    StringSink s;
    TextSink sink(s, e);
    w.header(sink, {});
    FUZZ_CHECK(sink.flush().ok(), "a writer's header always has an encoding");
    return s.bytes;
}

const std::array<ImageKind, 5> kKinds = {ImageKind::Colour, ImageKind::TwoLevel, ImageKind::FourLevel,
                                         ImageKind::EightLevel, ImageKind::SixteenLevel};

// Exports one picture twice, the settings differing only in encoding, and compares the two outputs
// with each other and with lengths computed here from the picture. Relies on a width and height of
// at least 1, which the entry point provides.
void checkExport(const Picture& p, const ExportSettings& base) {
    const std::size_t w = static_cast<std::size_t>(p.width());
    const std::size_t h = static_cast<std::size_t>(p.height());
    ExportSettings sjis = base;
    sjis.encoding = TextEncoding::ShiftJis;
    ExportSettings utf8 = base;
    utf8.encoding = TextEncoding::Utf8;
    StringSink a;
    StringSink b;
    const Status sa = exportPicture(p, sjis, a);
    const Status sb = exportPicture(p, utf8, b);
    const bool standard = base.saveMode == ExportMode::Text || base.saveMode == ExportMode::StandardHtml;
    // This refusal is the expected outcome, so the branch has to return before the check that both
    // exports succeeded.
    if (standard && base.kind == ImageKind::Colour) {
        FUZZ_CHECK(!sa.ok() && sa.error().code == ErrorCode::InvalidArgument, "no standard art of colour");
        return;
    }
    FUZZ_CHECK(sa.ok() && sb.ok(), "an export to memory works");

    if (base.saveMode == ExportMode::Bitmap) {
        FUZZ_CHECK(a.bytes == b.bytes, "a bitmap has no text encoding");
        FUZZ_CHECK(a.bytes.size() == bmpFileSize(p.width(), p.height()), "the bitmap's size");
        // Offsets from the BMP format: file length at 2, start of the pixels at 10, width at 18,
        // height at 22, pixel bytes at 34. The 54 is a 14-byte file header plus a 40-byte info
        // header. A 3x2 picture has rows of 9 bytes padded to 12, so 24 pixel bytes and a file of
        // 78.
        FUZZ_CHECK(le32(a.bytes, 2) == a.bytes.size(), "the header gives the file's length");
        FUZZ_CHECK(le32(a.bytes, 10) == 54, "the pixels follow the headers");
        FUZZ_CHECK(le32(a.bytes, 18) == w && le32(a.bytes, 22) == h, "the header gives the size");
        FUZZ_CHECK(le32(a.bytes, 34) == a.bytes.size() - 54, "the header gives the pixel bytes");
        return;
    }

    // Shift_JIS decodes to the UTF-8 export, but for the charset the page declares.
    std::optional<std::string> decoded = fromShiftJis(a.bytes);
    FUZZ_CHECK(decoded.has_value(), "the Shift_JIS output is valid Shift_JIS");
    std::string expected = b.bytes;
    // Only the high-grade page is patched; text and standard HTML must match without it, so their
    // output may not name the encoding. Just the first occurrence is replaced.
    if (base.saveMode == ExportMode::HighGradeHtml) {
        const std::string from = "charset=UTF-8";
        const std::size_t at = expected.find(from);
        FUZZ_CHECK(at != std::string::npos, "the page declares its charset");
        expected.replace(at, from.size(), "charset=Shift_JIS");
    }
    FUZZ_CHECK(*decoded == expected, "Shift_JIS decodes back to the same text");

    if (standard) {
        StandardWriter writer(
            {base.kind, base.saveMode == ExportMode::StandardHtml, base.widthCorrection, base.caption});
        const std::size_t head = headerOf(writer, TextEncoding::ShiftJis).size();
        // Characters per pixel, then CR LF: a width of 5 gives 7 bytes, or 12 with width
        // correction. The same number serves below as the stride for finding each row's end.
        const std::size_t row = w * (base.widthCorrection ? 2 : 1) + 2;
        const std::size_t foot = base.saveMode == ExportMode::StandardHtml
                                     ? std::string_view("</div></pre></body></html>\r\n").size()
                                     : 0;
        FUZZ_CHECK(a.bytes.size() == head + h * row + foot, "standard art: the length follows from the size");
        for (std::size_t y = 0; y < h; ++y)
            FUZZ_CHECK(a.bytes.compare(head + y * row + row - 2, 2, "\r\n") == 0, "every row ends in CR LF");
        return;
    }

    // High grade: one glyph a pixel, a colour tag a run, CR LF a row.
    for (const auto& [out, encoding] :
         {std::pair{&a.bytes, TextEncoding::ShiftJis}, {&b.bytes, TextEncoding::Utf8}}) {
        // A fresh writer for each encoding, since the encoding is one of its settings and alters
        // the header being measured.
        HighGradeWriter writer({base.kind, base.fine, base.caption, encoding});
        const std::size_t head = headerOf(writer, encoding).size();
        // Every glyph is taken to be a full-width character: two bytes in Shift_JIS, three in
        // UTF-8. A glyph of another length would break the formula below.
        const std::size_t glyph = encoding == TextEncoding::ShiftJis ? 2 : 3;
        const std::size_t foot = std::string_view("</font></pre></body></html>\r\n").size();
        std::size_t expectedSize = head + w * h * glyph + h * 2 + foot;
        // The two-level form's one "<font>" belongs to its header.
        if (base.kind != ImageKind::TwoLevel) {
            // Counts runs in reading order. `last` is not reset between rows, so a run goes on
            // over a line end: a 2x2 picture of one colour is a single run.
            std::size_t runs = 0;
            std::uint32_t last = 0;
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x) {
                    const std::uint32_t c = p.at(static_cast<int>(x), static_cast<int>(y));
                    // The test for 0 runs makes the first pixel open a run even when it is black,
                    // which equals the starting value of `last`.
                    if (runs == 0 || c != last) ++runs;
                    last = c;
                }
            // Each run opens a 28-byte tag, and each but the last closes it with 7 bytes; the last
            // one's closing tag is already in `foot`. Two runs add 2 * 28 + 7 = 63. There is at
            // least one pixel, so runs - 1 does not wrap.
            expectedSize += runs * std::string_view("<font style='color:#RRGGBB'>").size() +
                            (runs - 1) * std::string_view("</font>").size();
        }
        // The failed property prints only its condition, so the actual numbers are printed before
        // it aborts.
        if (out->size() != expectedSize)
            std::fprintf(stderr, "%s: %zu bytes, %zu expected (header %zu)\n",
                         encoding == TextEncoding::ShiftJis ? "Shift_JIS" : "UTF-8", out->size(),
                         expectedSize, head);
        FUZZ_CHECK(out->size() == expectedSize, "high grade: the length follows from the size and the runs");
    }
}

// Terminal art: valid UTF-8 of one line per two rows (colour cells, each line reset at its end) or one per
// row (characters), whatever the colours.
void checkTerminal(const Picture& p, ImageKind kind, TerminalColours colours) {
    const std::size_t w = static_cast<std::size_t>(p.width());
    const std::size_t h = static_cast<std::size_t>(p.height());
    TerminalWriter writer({kind, colours, false, {}});
    StringSink out;
    // A buffer of 64 bytes is smaller than many of these lines, so escape sequences and multi-byte
    // characters get to straddle its end.
    TextSink sink(out, TextEncoding::Utf8, LineEnd::Lf, 64);
    FUZZ_CHECK(writeTextExport(p, writer, sink).ok(), "terminal art to memory works");
    // Encoding to UTF-8 serves here as a validity check; the encoded text itself is dropped.
    FUZZ_CHECK(encodeText(out.bytes, TextEncoding::Utf8).ok(), "terminal art is UTF-8");
    const bool cells = kind == ImageKind::Colour && colours != TerminalColours::None;
    std::size_t lines = 0, blocks = 0;
    // The search runs in the condition, and ++at then steps past the newline found; without it the
    // same one would be found for ever.
    for (std::size_t at = 0; (at = out.bytes.find('\n', at)) != std::string::npos; ++at) {
        ++lines;
        if (cells) FUZZ_CHECK(at >= 4 && out.bytes.compare(at - 4, 4, "\x1b[0m") == 0, "a line ends reset");
    }
    // Counts the upper half block, U+2580, whose three UTF-8 bytes are skipped at once.
    for (std::size_t at = 0; (at = out.bytes.find("\xE2\x96\x80", at)) != std::string::npos; at += 3)
        ++blocks;
    // A cell stands for two rows, rounded up so that an odd last row still gets a line: a height
    // of 5 makes 3 lines.
    FUZZ_CHECK(lines == (cells ? (h + 1) / 2 : h), "the line count follows from the height");
    FUZZ_CHECK(blocks == (cells ? w * ((h + 1) / 2) : 0), "one cell a column of every line");
    if (!cells) FUZZ_CHECK(out.bytes.size() == h * (w + 1), "character art is a character a pixel");
}

// Pieces, lines and raw bytes through a sink with a small buffer: the same bytes as each one encoded alone.
void checkTextSink(Bytes& in) {
    const TextEncoding encoding = (in.next() & 1) ? TextEncoding::Utf8 : TextEncoding::ShiftJis;
    // From 1 to 64, so the buffer is never empty, and many pieces are longer than it or cross its
    // end.
    const std::size_t buffer = 1 + in.next() % 64;
    StringSink out;
    TextSink sink(out, encoding, buffer);
    std::string expected;
    bool failed = false;
    while (in.left() > 0) {
        const std::uint8_t op = in.next();
        const std::size_t n = std::min<std::size_t>(in.next() % 24, in.left());
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>(in.next()));
        // The operation is op % 3: 0 a piece, 1 a line, which adds CR LF, 2 raw bytes, which
        // bypass the encoding and so cannot fail for want of one.
        if (op % 3 == 2) {
            sink.raw(text);
            if (!failed) expected += text;
            continue;
        }
        Result<std::string> encoded = encodeText(text, encoding);
        if (op % 3 == 0)
            sink.piece(text);
        else
            sink.line(text);
        if (!encoded) {
            // The failure has to stick: later operations still reach the sink, but `expected`
            // stops growing and the final flush must report the error.
            failed = true;
            FUZZ_CHECK(!sink.ok(), "a text without an encoding fails the sink");
        } else if (!failed) {
            expected += *encoded + (op % 3 == 1 ? "\r\n" : "");
        }
    }
    const Status s = sink.flush();
    FUZZ_CHECK(s.ok() == !failed, "the sink fails exactly when a text had no encoding");
    if (!failed) FUZZ_CHECK(out.bytes == expected, "the sink writes the encodings in order");
}

}  // namespace

// The top bit of the first byte chooses between the sink test and the export test; in the latter
// its low bits also choose the save mode and kind. Changing the order of the reads changes what
// every saved input means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const std::uint8_t what = in.next();
    if (what & 0x80) {
        checkTextSink(in);
        return 0;
    }
    // Widths of 1 to 24 and heights of 1 to 12: never 0, and small enough to keep each run quick.
    const int w = 1 + in.next() % 24;
    const int h = 1 + in.next() % 12;
    ExportSettings settings;
    settings.saveMode = ExportMode(what % 4);
    settings.kind = kKinds[(what >> 2) % kKinds.size()];
    const std::uint8_t flags = in.next();
    settings.widthCorrection = flags & 1;
    settings.fine = flags & 2;
    // Few colours make long runs; the flag picks either.
    const int palette = (flags & 4) ? 3 : 256;
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // With the small palette one byte makes a grey of 0, 127 or 254, so neighbours often
            // match; otherwise each pixel takes three bytes. Once the input is used up the
            // remaining pixels are black.
            const int r = in.next() % palette;
            const int g = palette == 3 ? r : in.next();
            const int b = palette == 3 ? r : in.next();
            p.set(x, y,
                  composeColour(r * (palette == 3 ? 127 : 1), g * (palette == 3 ? 127 : 1),
                                b * (palette == 3 ? 127 : 1)));
        }
    checkExport(p, settings);
    checkTerminal(p, settings.kind, static_cast<TerminalColours>((flags >> 3) % 4));
    return 0;
}
