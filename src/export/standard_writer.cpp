/*
 * Writes one character for each pixel, chosen by the pixel's gray value from a built-in ramp or
 * one the user gave, optionally inside an HTML page. The constructor reduces the ramp to a table
 * by channel sum when each of its characters is a single byte. Otherwise it keeps the characters
 * until prepare() can encode them for the sink, and row() then takes the multi-byte path. The
 * user's ramp is decoded and checked here too, by the same function the constructor uses.
 */
#include "export/standard_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "image_ops/pixel_rules.h"

namespace pixolune::exporting {

namespace {

struct Step {
    double below;  // the character covers gray values under this bound (and at or above the previous one)
    char character;
};
// Above any gray value, so a ramp ending in it has a step for each of 0 to 255 and the search in
// the constructor never runs off the end.
constexpr double kTop = 1e9;

struct Ramp {
    ImageKind kind;
    std::initializer_list<Step> steps;
};

// Bounds must ascend, since the first one above the gray value wins. Gray 100 is past 95.6 but
// under 111.5, so it is '*' in sixteen levels; it is 'n' in eight and in four, and 'M' in two.
const Ramp kRamps[] = {
    {ImageKind::SixteenLevel,
     {{15.9, 'M'},
      {31.9, '#'},
      {47.8, 'B'},
      {63.8, 'H'},
      {79.7, 'X'},
      {95.6, 'm'},
      {111.5, '*'},
      {127.5, 'n'},
      {143.4, 'r'},
      {159.4, '='},
      {175.2, 'j'},
      {191.3, '-'},
      {207.1, 'i'},
      {223.1, ':'},
      {239, '.'},
      {kTop, ' '}}},
    {ImageKind::EightLevel,
     {{31.9, 'M'},
      {63.8, 'H'},
      {95.6, '*'},
      {127.5, 'n'},
      {159.4, '-'},
      {191.3, 'i'},
      {223.1, ':'},
      {kTop, ' '}}},
    {ImageKind::FourLevel, {{63.8, 'H'}, {127.5, 'n'}, {191.3, 'i'}, {kTop, ' '}}},
    {ImageKind::TwoLevel, {{127.5, 'M'}, {kTop, ' '}}},
};

// The built-in ramps need no escaping; a character of the user's may.
std::string htmlText(const std::string& c) {
    if (c == "<") return "&lt;";
    if (c == ">") return "&gt;";
    if (c == "&") return "&amp;";
    return c;
}

// Null means the kind has no built-in ramp, and the constructor then leaves hasRamp_ as it was.
// Otherwise the pointer is into the static table.
const Ramp* rampFor(ImageKind kind) {
    for (const Ramp& r : kRamps)
        if (r.kind == kind) return &r;
    return nullptr;
}

}  // namespace

namespace {

std::string hexBytes(std::string_view bytes) {
    std::string text;
    for (const char b : bytes) {
        char two[4];
        // The cast keeps bytes from 0x80 up from being sign-extended, which would print more than
        // two digits where char is signed.
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(b));
        text += (text.empty() ? "" : " ") + std::string(two);
    }
    return text;
}

std::string codePointName(std::uint32_t cp) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return name;
}

// The length of the UTF-8 character at the start of `s` and its code point, or what is wrong with it.
// Checked here rather than left to iconv: some iconv builds take code points beyond U+10FFFF, surrogates
// or overlong forms, and what they let through would be written into files that are then not UTF-8.
Result<std::pair<std::size_t, std::uint32_t>> nextCharacter(std::string_view s) {
    // `s` must not be empty; rampCharacters calls this only while bytes remain.
    const auto lead = static_cast<unsigned char>(s[0]);
    if (lead < 0x80) return std::pair<std::size_t, std::uint32_t>{1, lead};
    // Zero marks a byte that cannot lead: a continuation byte, 0x80 to 0xBF, or anything from 0xF8
    // up.
    const std::size_t n = lead >= 0xC0 && lead < 0xE0   ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF8 ? 4
                                                        : 0;
    const auto bad = [&](std::size_t length, const std::string& what) {
        return Error{ErrorCode::InvalidArgument,
                     "the ramp is not UTF-8: the bytes " + hexBytes(s.substr(0, length)) + " " + what};
    };
    if (n == 0) return bad(1, "cannot start a character");
    // Strips the length bits: for n = 3 the mask is 0x7F >> 3 = 0x0F, so a lead of E2 leaves 2.
    std::uint32_t cp = lead & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        // Covers both a string that stops early and a byte that is no continuation. The message
        // shows the `i` bytes that were good so far, not the one that broke the character.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return bad(i, "end before their character does");
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    // Indexed by length, the least code point that needs that many bytes. C0 AF decodes to 0x2F,
    // which is under 0x80 and so is refused as an overlong U+002F.
    constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kShortest[n]) return bad(n, "are an overlong form of " + codePointName(cp));
    if (cp > 0x10FFFF) return bad(n, "are beyond U+10FFFF");
    if (cp >= 0xD800 && cp <= 0xDFFF) return bad(n, "are a surrogate (" + codePointName(cp) + ")");
    return std::pair<std::size_t, std::uint32_t>{n, cp};
}

}  // namespace

// Splits the ramp into one string per character, keeping order and duplicates. The first error
// ends it, so a caller gets either the whole ramp or none of it.
Result<std::vector<std::string>> rampCharacters(std::string_view utf8) {
    if (utf8.empty()) return Error{ErrorCode::InvalidArgument, "a ramp needs at least one character"};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto next = nextCharacter(utf8.substr(i));
        if (!next) return next.error();
        const auto [n, cp] = *next;
        // Refuses 0x00 to 0x1F and 0x7F to 0x9F. A line feed, for one, would break the rows of the
        // picture.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            return Error{ErrorCode::InvalidArgument,
                         "the control character " + codePointName(cp) + " cannot be in a ramp"};
        out.emplace_back(utf8.substr(i, n));
        // A successful nextCharacter reports at least 1, so the loop always moves on.
        i += n;
    }
    return out;
}

// Decoding comes first, so encodeText sees only well-formed characters, one at a time, and the
// message can name the one that does not fit.
Status checkRamp(std::string_view utf8, TextEncoding encoding) {
    Result<std::vector<std::string>> chars = rampCharacters(utf8);
    if (!chars) return chars.error();
    for (const std::string& c : *chars)
        if (!encodeText(c, encoding))
            return Error{ErrorCode::InvalidArgument, "the character \"" + c + "\" cannot be written in " +
                                                         std::string(charsetName(encoding))};
    return Status::success();
}

StandardWriter::StandardWriter(StandardSettings settings) : settings_(std::move(settings)) {
    if (!settings_.ramp.empty()) {
        Result<std::vector<std::string>> chars = rampCharacters(settings_.ramp);
        // A ramp that was not checked beforehand and fails writes no characters, as a kind without one.
        hasRamp_ = chars.ok();
        // Escaping precedes the length test below on purpose: "<" becomes the four bytes "&lt;",
        // so on a page a ramp containing it takes the multi-byte path even if it is plain ASCII.
        if (hasRamp_ && settings_.page)
            for (std::string& c : *chars) c = htmlText(c);
        if (hasRamp_ &&
            std::any_of(chars->begin(), chars->end(), [](const std::string& c) { return c.size() > 1; })) {
            custom_ = std::move(*chars);
            return;  // encoded by prepare(), once the sink's encoding is known
        }
        if (hasRamp_) {
            const std::size_t n = chars->size();
            // Splits the 256 grays evenly among the n characters. With n = 4, gray 100 gives 400 /
            // 256 = 1, the second character, and gray 255 gives 1020 / 256 = 3, the last. The
            // index stays below n; with more than 256 characters some are skipped.
            for (std::size_t g = 0; g < 256; ++g) byGray_[g] = (*chars)[place(g * n / 256, n)][0];
        }
    } else if (const Ramp* ramp = rampFor(settings_.kind)) {
        hasRamp_ = true;
        for (int g = 0; g < 256; ++g) {
            // The bounds are compared with the gray value as real numbers.
            const auto step = std::find_if(ramp->steps.begin(), ramp->steps.end(),
                                           [g](const Step& s) { return static_cast<double>(g) < s.below; });
            // The step's position, not its character, is kept so that place() can mirror it: in
            // the sixteen-level ramp gray 0 is step 0, 'M', or step 15, the space, when
            // lightOnDark is set.
            const auto k = static_cast<std::size_t>(step - ramp->steps.begin());
            byGray_[static_cast<std::size_t>(g)] =
                ramp->steps.begin()[place(k, ramp->steps.size())].character;
        }
    }
    // Reached without a usable ramp too; row() then goes by hasRamp_ and does not read the table.
    prepared_ = true;
    setSingleBytes();
}

// Needs k < n, because the subtraction is unsigned and would wrap.
std::size_t StandardWriter::place(std::size_t k, std::size_t n) const {
    return settings_.lightOnDark ? n - 1 - k : k;
}

// Covers each possible sum of three channels, 0 to 3 × 255 = 765, so row() needs one lookup per
// pixel. byGray_ has to be filled before this runs.
void StandardWriter::setSingleBytes() {
    for (int sum = 0; sum <= 765; ++sum)
        bySum_[static_cast<std::size_t>(sum)] =
            byGray_[static_cast<std::size_t>(image_ops::grayValue(sum, 0, 0))];  // it depends on the sum only
}

// Has work only for a ramp kept in custom_; the constructor has already set prepared_ for the
// others.
void StandardWriter::prepare(TextSink& sink) {
    if (prepared_) return;
    prepared_ = true;  // once, even when the sink refused a character: it has failed then and says why
    std::vector<Glyph> byIndex(custom_.size());
    bool single = true;
    for (std::size_t i = 0; i < custom_.size(); ++i) {
        const std::string bytes = sink.encoded(custom_[i]);
        // Cut to the room in a Glyph, so the copy below cannot run past its array.
        byIndex[i].size = static_cast<std::uint8_t>(std::min(bytes.size(), sizeof byIndex[i].bytes));
        std::memcpy(byIndex[i].bytes, bytes.data(), byIndex[i].size);
        single = single && byIndex[i].size == 1;
    }
    const std::size_t n = custom_.size();
    // When each encoded character turns out to be one byte, the faster table path serves after
    // all, and glyphs_ stays empty.
    if (single) {  // half-width kana in Shift_JIS, say
        for (std::size_t g = 0; g < 256; ++g) byGray_[g] = byIndex[place(g * n / 256, n)].bytes[0];
        setSingleBytes();
        return;
    }
    // A filled glyphs_ is what sends row() to multiByteRow().
    glyphs_.resize(256);
    for (std::size_t g = 0; g < 256; ++g) glyphs_[g] = byIndex[place(g * n / 256, n)];
}

void StandardWriter::multiByteRow(TextSink& sink, const std::uint32_t* words, int width) {
    // The most one pixel can take: a full Glyph array, plus the blank of width correction. Room is
    // requested at this rate because each copy below writes the whole array, even for a shorter
    // character.
    const std::size_t per = sizeof(Glyph::bytes) + (settings_.widthCorrection ? 1 : 0);
    const std::size_t chunk = sink.maxRoom() / per;
    std::size_t left = static_cast<std::size_t>(std::max(width, 0));
    while (left > 0) {
        const std::size_t n = std::min(left, chunk);
        char* const start = sink.room(n * per);
        char* out = start;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t w = words[i];
            const int sum = static_cast<int>((w & 255u) + ((w >> 8) & 255u) + ((w >> 16) & 255u));
            const Glyph& g = glyphs_[static_cast<std::size_t>(image_ops::grayValue(sum, 0, 0))];
            // Copies a fixed number of bytes but advances by the character's own size, so the next
            // write covers the spare ones.
            std::memcpy(out, g.bytes, sizeof g.bytes);
            out += g.size;
            if (settings_.widthCorrection) *out++ = ' ';
        }
        // Commits only the bytes that count, which may be fewer than the room requested.
        sink.commit(static_cast<std::size_t>(out - start));
        words += n;
        left -= n;
    }
}

// Prepares even when there is no page to open, so a character the sink refuses shows up before the
// first row.
void StandardWriter::header(TextSink& sink, const HeaderInfo&) {
    prepare(sink);
    if (!settings_.page) return;
    sink.line("<html><head><title>Generated by " + settings_.caption + " with Style Sheet</title>");
    sink.line("<style type='text/css'>");
    sink.line("div {");
    sink.line("  font-size: 6pt;");
    sink.line("  line-height: 6pt;");
    sink.line("}</style>");
    sink.line("</head><body><pre><div>");
}

// Writes no line end; that is left to the caller, as TerminalWriter::row does after calling this.
void StandardWriter::row(TextSink& sink, int, const std::uint32_t* words, int width) {
    prepare(sink);
    if (!glyphs_.empty()) return multiByteRow(sink, words, width);
    const bool ramp = hasRamp_;
    if (!ramp && !settings_.widthCorrection) return;
    // Without a ramp a pixel is its width-correction blank alone.
    const std::size_t per = ramp && settings_.widthCorrection ? 2 : 1;
    // Long rows go out in pieces, as a single request may not exceed maxRoom().
    const std::size_t chunk = sink.maxRoom() / per;
    std::size_t left = static_cast<std::size_t>(std::max(width, 0));
    while (left > 0) {
        const std::size_t n = std::min(left, chunk);
        char* out = sink.room(n * per);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t w = words[i];
            // Masking each channel leaves out the word's top byte and keeps the index within 0 to
            // 765.
            const char c = ramp ? bySum_[(w & 255u) + ((w >> 8) & 255u) + ((w >> 16) & 255u)] : ' ';
            if (per == 2) {
                out[2 * i] = c;
                out[2 * i + 1] = ' ';
            } else {
                out[i] = c;
            }
        }
        sink.commit(n * per);
        words += n;
        left -= n;
    }
}

// Closes the elements header() opened, innermost first, so it belongs after the last row.
void StandardWriter::footer(TextSink& sink) {
    if (settings_.page) sink.line("</div></pre></body></html>");
}

}  // namespace pixolune::exporting
