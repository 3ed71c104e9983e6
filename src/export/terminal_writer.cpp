#include "export/terminal_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include "image_ops/xterm_palette.h"

namespace pixolune::exporting {

namespace {

using image_ops::kAnsi16;
using image_ops::kCubeLevels;

// Of each channel value, the nearest cube level (the lower on a tie: 115, 155, 195, 235 lie halfway) and
// the squared distance to it, so the cube's nearest colour and its distance come from three lookups.
struct CubeChannel {
    std::uint8_t index;
    std::uint16_t error;
};
constexpr std::array<CubeChannel, 256> kCube = [] {
    std::array<CubeChannel, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int best = 0;
        for (int i = 1; i < 6; ++i) {
            const int d = v - kCubeLevels[static_cast<std::size_t>(i)];
            const int e = v - kCubeLevels[static_cast<std::size_t>(best)];
            if (d * d < e * e) best = i;
        }
        const int e = v - kCubeLevels[static_cast<std::size_t>(best)];
        t[static_cast<std::size_t>(v)] = {static_cast<std::uint8_t>(best), static_cast<std::uint16_t>(e * e)};
    }
    return t;
}();

// Of the gray ramp L = 8 + 10k, the k nearest to a colour of channel sum s: the squared distance is
// ((3L − s)² + a part that does not depend on L) / 3, so the nearest |3L − s| wins, the lower on a tie.
// The distance itself is r² + g² + b² + (3L² − 2Ls), the last part kept here.
struct GrayStep {
    std::uint8_t k;
    std::int32_t offset;
};
constexpr std::array<GrayStep, 766> kGray = [] {
    std::array<GrayStep, 766> t{};
    for (int s = 0; s <= 765; ++s) {
        int best = 0;
        for (int k = 1; k < 24; ++k) {
            const int d = 3 * (8 + 10 * k) - s;
            const int e = 3 * (8 + 10 * best) - s;
            if (d * d < e * e) best = k;
        }
        const int level = 8 + 10 * best;
        t[static_cast<std::size_t>(s)] = {static_cast<std::uint8_t>(best), 3 * level * level - 2 * level * s};
    }
    return t;
}();

constexpr std::array<std::int32_t, 256> kSquares = [] {
    std::array<std::int32_t, 256> t{};
    for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)] = v * v;
    return t;
}();

int square(int v) { return v * v; }

// Decimal digits of 0..255 and the character after them (";" or "m"), as the bytes of one 32-bit store
// and how many of them count, so an escape is built without formatting calls.
struct Number {
    char text[4];
    std::uint32_t size;
};
constexpr std::array<Number, 256> numbers(char after) {
    std::array<Number, 256> t{};
    for (int v = 0; v < 256; ++v) {
        Number& d = t[static_cast<std::size_t>(v)];
        if (v >= 100) d.text[d.size++] = static_cast<char>('0' + v / 100);
        if (v >= 10) d.text[d.size++] = static_cast<char>('0' + v / 10 % 10);
        d.text[d.size++] = static_cast<char>('0' + v % 10);
        d.text[d.size++] = after;
    }
    return t;
}
constexpr std::array<Number, 256> kThenSemicolon = numbers(';'), kThenM = numbers('m');

// The escapes' openings, each copied as a fixed 8 bytes of which `size` count: a copy of a known size
// is a few moves, not a call (the room asked for covers the spare bytes).
struct Opening {
    char text[8];
    std::size_t size;
};
constexpr Opening kForeground24{"\x1b[38;2;", 7}, kBackground24{"\x1b[48;2;", 7};
constexpr Opening kForeground256{"\x1b[38;5;", 7}, kBackground256{"\x1b[48;5;", 7};
constexpr Opening kCsi{"\x1b[", 2};

char* put(char* out, const Opening& o) {
    std::memcpy(out, o.text, sizeof o.text);
    return out + o.size;
}

char* put(char* out, const Number& n) {
    std::memcpy(out, n.text, sizeof n.text);
    return out + n.size;
}

constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;
// ESC[38;2;255;255;255m and ESC[48;2;…m, then the block of at most 8 bytes.
constexpr std::size_t kMostPerCell = 19 + 19 + 8;
constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

int nearestXterm256(Colour c) {
    const std::size_t r = c & 255u, g = (c >> 8) & 255u, b = (c >> 16) & 255u;
    const int cube = kCube[r].error + kCube[g].error + kCube[b].error;
    const GrayStep& gray = kGray[r + g + b];
    // The cube's indexes are the lower ones, so it keeps a tie.
    if (kSquares[r] + kSquares[g] + kSquares[b] + gray.offset < cube) return 232 + gray.k;
    return 16 + 36 * kCube[r].index + 6 * kCube[g].index + kCube[b].index;
}

namespace {

int channel(std::uint32_t rrggbb, int shift) { return static_cast<int>((rrggbb >> shift) & 255u); }

// The least and the greatest of (v − p)² for v in [low, low + 7].
int leastSquare(int low, int p) { return p < low ? square(low - p) : p > low + 7 ? square(p - low - 7) : 0; }
int greatestSquare(int low, int p) { return std::max(square(low - p), square(low + 7 - p)); }

// The colour space in boxes of 8 × 8 × 8, each with the colours that can be nearest somewhere inside it:
// those whose least distance to the box is no more than the least of all colours' greatest distances.
// The nearest colour of a point is always one of them, so only they are searched, and a box with one
// (most of them) answers at once.
struct Ansi16Boxes {
    std::array<std::uint16_t, 32 * 32 * 32> candidates{};
    Ansi16Boxes() {
        for (int br = 0; br < 32; ++br)
            for (int bg = 0; bg < 32; ++bg)
                for (int bb = 0; bb < 32; ++bb) {
                    std::array<int, 16> least{};
                    int bound = 1 << 30;
                    for (std::size_t i = 0; i < 16; ++i) {
                        const std::uint32_t p = kAnsi16[i];
                        least[i] = leastSquare(br * 8, channel(p, 16)) + leastSquare(bg * 8, channel(p, 8)) +
                                   leastSquare(bb * 8, channel(p, 0));
                        bound = std::min(bound, greatestSquare(br * 8, channel(p, 16)) +
                                                    greatestSquare(bg * 8, channel(p, 8)) +
                                                    greatestSquare(bb * 8, channel(p, 0)));
                    }
                    std::uint16_t mask = 0;
                    for (std::size_t i = 0; i < 16; ++i)
                        if (least[i] <= bound) mask = static_cast<std::uint16_t>(mask | 1u << i);
                    candidates[static_cast<std::size_t>((br * 32 + bg) * 32 + bb)] = mask;
                }
    }
};

}  // namespace

int nearestAnsi16(Colour c) {
    const int r = static_cast<int>(c & 255u), g = static_cast<int>((c >> 8) & 255u),
              b = static_cast<int>((c >> 16) & 255u);
    static const Ansi16Boxes boxes;  // made on first use: most runs never need it
    unsigned mask = boxes.candidates[static_cast<std::size_t>(((r >> 3) * 32 + (g >> 3)) * 32 + (b >> 3))];
    int best = std::countr_zero(mask);
    if ((mask &= mask - 1) == 0) return best;
    const auto distanceTo = [r, g, b](int i) {
        const std::uint32_t p = kAnsi16[static_cast<std::size_t>(i)];
        return square(r - channel(p, 16)) + square(g - channel(p, 8)) + square(b - channel(p, 0));
    };
    // In index order with a strict test, so a tie keeps the lower index.
    int bestDistance = distanceTo(best);
    for (; mask != 0; mask &= mask - 1) {
        const int i = std::countr_zero(mask);
        const int d = distanceTo(i);
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

TerminalWriter::TerminalWriter(TerminalSettings settings) : settings_(std::move(settings)) {
    const bool gray = isGrayKind(settings_.kind);
    if (gray || settings_.colours == TerminalColours::None)
        characters_ = std::make_unique<StandardWriter>(StandardSettings{
            gray ? settings_.kind : ImageKind::SixteenLevel, false, settings_.widthCorrection,
            std::string(kMainCaption), settings_.ramp, settings_.lightOnDark});
}

void TerminalWriter::header(TextSink& sink, const HeaderInfo& info) {
    if (characters_) return characters_->header(sink, info);
    if (block_.empty()) block_ = sink.encoded("▀");  // fails the sink if it has no such character
}

namespace {

// What a colour becomes in the escapes of `colours`: the colour itself, or its palette index.
template <TerminalColours colours>
[[gnu::always_inline]] inline std::uint32_t code(std::uint32_t colour) {
    if constexpr (colours == TerminalColours::Palette256)
        return static_cast<std::uint32_t>(nearestXterm256(colour));
    else if constexpr (colours == TerminalColours::Basic16)
        return static_cast<std::uint32_t>(nearestAnsi16(colour));
    else
        return colour;
}

template <TerminalColours colours>
[[gnu::always_inline]] inline char* escape(char* out, bool background, std::uint32_t c) {
    if constexpr (colours == TerminalColours::Palette256) {
        return put(put(out, background ? kBackground256 : kForeground256), kThenM[c & 255u]);
    } else if constexpr (colours == TerminalColours::Basic16) {
        return put(put(out, kCsi), kThenM[(c < 8 ? 30 : 90 - 8) + c + (background ? 10 : 0)]);
    } else {
        out = put(out, background ? kBackground24 : kForeground24);
        out = put(out, kThenSemicolon[c & 255u]);
        out = put(out, kThenSemicolon[(c >> 8) & 255u]);
        return put(out, kThenM[(c >> 16) & 255u]);
    }
}

// One line of cells, without its reset and line end; `lower` null for a last row of its own. Made for
// each kind of colour, so the cell loop has no choice to make but whether a colour changed.
template <TerminalColours colours>
void writeCells(TextSink& sink, const std::uint32_t* upper, const std::uint32_t* lower, int width,
                const std::string& blockText) {
    std::uint32_t fg = kNoColour, bg = kNoColour;
    char block[8] = {};
    const std::size_t blockSize = std::min(blockText.size(), sizeof block);
    std::memcpy(block, blockText.data(), blockSize);
    const std::size_t chunk = sink.maxRoom() / kMostPerCell;
    for (int x = 0; x < width;) {
        const int end = std::min(width, x + static_cast<int>(chunk));
        char* const start = sink.room(static_cast<std::size_t>(end - x) * kMostPerCell);
        char* out = start;
        for (; x < end; ++x) {
            if constexpr (colours == TerminalColours::TrueColour) {
                // A photo changes colour at nearly every cell, so the escape is made and then kept only when
                // the colour changed: no branch to guess wrong along the line.
                const std::uint32_t up = upper[x] & 0xFFFFFFu;
                char* next = escape<colours>(out, false, up);
                out = up != fg ? next : out;
                fg = up;
                if (lower) {
                    const std::uint32_t low = lower[x] & 0xFFFFFFu;
                    next = escape<colours>(out, true, low);
                    out = low != bg ? next : out;
                    bg = low;
                }
            } else {
                const std::uint32_t c = code<colours>(upper[x]);
                char* next = escape<colours>(out, false, c);
                out = c != fg ? next : out;
                fg = c;
                if (lower) {
                    const std::uint32_t d = code<colours>(lower[x]);
                    next = escape<colours>(out, true, d);
                    out = d != bg ? next : out;
                    bg = d;
                }
            }
            std::memcpy(out, block, sizeof block);
            out += blockSize;
        }
        sink.commit(static_cast<std::size_t>(out - start));
    }
}

}  // namespace

void TerminalWriter::writeLine(TextSink& sink, const std::uint32_t* upper, const std::uint32_t* lower,
                               int width) {
    switch (settings_.colours) {
        case TerminalColours::Palette256:
            writeCells<TerminalColours::Palette256>(sink, upper, lower, width, block_);
            break;
        case TerminalColours::Basic16:
            writeCells<TerminalColours::Basic16>(sink, upper, lower, width, block_);
            break;
        default:
            writeCells<TerminalColours::TrueColour>(sink, upper, lower, width, block_);
            break;
    }
    sink.raw(kReset);
    sink.endLine();
}

void TerminalWriter::row(TextSink& sink, int y, const std::uint32_t* words, int width) {
    if (characters_) {
        characters_->row(sink, y, words, width);
        sink.endLine();
        return;
    }
    if (block_.empty()) header(sink, {});
    if (!haveUpper_) {
        upper_.assign(words, words + std::max(width, 0));
        haveUpper_ = true;
        return;
    }
    haveUpper_ = false;
    const int cells = static_cast<int>(upper_.size());
    if (width >= cells) return writeLine(sink, upper_.data(), words, cells);
    // A lower row shorter than the upper one: what it lacks reads as white, as outside a picture.
    std::vector<std::uint32_t> lower(upper_.size(), 0xFFFFFFu);
    std::copy(words, words + std::max(width, 0), lower.begin());
    writeLine(sink, upper_.data(), lower.data(), cells);
}

void TerminalWriter::footer(TextSink& sink) {
    if (characters_) return characters_->footer(sink);
    if (haveUpper_) {
        haveUpper_ = false;
        writeLine(sink, upper_.data(), nullptr, static_cast<int>(upper_.size()));
    }
}

std::string endOfCutOutput(std::string_view tail) {
    if (tail.empty() || tail.back() == '\n') return {};
    std::string end;
    const std::size_t escape = tail.rfind('\x1b');
    const std::string_view after =
        escape == std::string_view::npos ? std::string_view() : tail.substr(escape + 1);
    // A control sequence ends at its first byte from 0x40 to 0x7E after the "[".
    const bool cutSequence =
        escape != std::string_view::npos &&
        (after.empty() || (after[0] == '[' && std::none_of(after.begin() + 1, after.end(),
                                                           [](char c) { return c >= 0x40 && c <= 0x7E; })));
    if (cutSequence) {
        end = after.empty() ? "[m" : "m";
    } else {
        // A cut "▀" is finished; any other cut character is ended by the escape that follows.
        constexpr std::string_view kBlock = "\xE2\x96\x80";
        for (std::size_t n = 1; n < kBlock.size(); ++n)
            if (tail.ends_with(kBlock.substr(0, n))) end = kBlock.substr(n);  // E2 only ever leads
    }
    return end + "\x1b[0m\n";
}

}  // namespace pixolune::exporting
