#include "export/terminal_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

namespace pixolune::exporting {

namespace {

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// The nearest cube level of each channel value, the lower on a tie (115, 155, 195, 235 lie halfway).
constexpr std::array<std::uint8_t, 256> kCubeIndex = [] {
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int best = 0;
        for (int i = 1; i < 6; ++i) {
            const int d = v - kCubeLevels[static_cast<std::size_t>(i)];
            const int e = v - kCubeLevels[static_cast<std::size_t>(best)];
            if (d * d < e * e) best = i;
        }
        t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(best);
    }
    return t;
}();

// Of the gray ramp 8 + 10k, the k nearest to a colour of channel sum s: the squared distance is
// ((3L − s)² + a part that does not depend on L) / 3, so the nearest |3L − s| wins, the lower on a tie.
constexpr std::array<std::uint8_t, 766> kGrayIndex = [] {
    std::array<std::uint8_t, 766> t{};
    for (int s = 0; s <= 765; ++s) {
        int best = 0;
        for (int k = 1; k < 24; ++k) {
            const int d = 3 * (8 + 10 * k) - s;
            const int e = 3 * (8 + 10 * best) - s;
            if (d * d < e * e) best = k;
        }
        t[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(best);
    }
    return t;
}();

// As RRGGBB, the way palettes are published (not the packed layout, which has red in the low byte).
constexpr std::array<std::uint32_t, 16> kAnsi16 = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

int square(int v) { return v * v; }

int distance(const Rgb& a, int r, int g, int b) {
    return square(a.red - r) + square(a.green - g) + square(a.blue - b);
}

// Decimal digits of 0..255, so an escape is built without formatting calls.
struct Digits {
    char text[3];
    std::uint8_t size;
};
constexpr std::array<Digits, 256> kDigits = [] {
    std::array<Digits, 256> t{};
    for (int v = 0; v < 256; ++v) {
        Digits& d = t[static_cast<std::size_t>(v)];
        if (v >= 100) d.text[d.size++] = static_cast<char>('0' + v / 100);
        if (v >= 10) d.text[d.size++] = static_cast<char>('0' + v / 10 % 10);
        d.text[d.size++] = static_cast<char>('0' + v % 10);
    }
    return t;
}();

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

char* putNumber(char* out, std::uint32_t v) {
    const Digits& d = kDigits[v & 255u];
    std::memcpy(out, d.text, sizeof d.text);
    return out + d.size;
}

constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;
// ESC[38;2;255;255;255m and ESC[48;2;…m, then the block of at most 8 bytes.
constexpr std::size_t kMostPerCell = 19 + 19 + 8;
constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

int nearestXterm256(Colour c) {
    const Rgb v = splitColour(c & 0xFFFFFFu);
    const int ir = kCubeIndex[static_cast<std::size_t>(v.red)];
    const int ig = kCubeIndex[static_cast<std::size_t>(v.green)];
    const int ib = kCubeIndex[static_cast<std::size_t>(v.blue)];
    const int cube =
        distance(v, kCubeLevels[static_cast<std::size_t>(ir)], kCubeLevels[static_cast<std::size_t>(ig)],
                 kCubeLevels[static_cast<std::size_t>(ib)]);
    const int k = kGrayIndex[static_cast<std::size_t>(v.red + v.green + v.blue)];
    const int level = 8 + 10 * k;
    // The cube's indexes are the lower ones, so it keeps a tie.
    if (distance(v, level, level, level) < cube) return 232 + k;
    return 16 + 36 * ir + 6 * ig + ib;
}

namespace {

int searchAnsi16(int r, int g, int b, bool* tie) {
    int best = 0;
    int bestDistance = 1 << 30;
    *tie = false;
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t p = kAnsi16[static_cast<std::size_t>(i)];
        const int d = square(r - static_cast<int>(p >> 16)) + square(g - static_cast<int>((p >> 8) & 255u)) +
                      square(b - static_cast<int>(p & 255u));
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
            *tie = false;
        } else if (d == bestDistance) {
            *tie = true;
        }
    }
    return best;
}

// The colour space in boxes of 8 × 8 × 8: a box whose eight corners are all nearest to one colour, none
// by a tie, is that colour's throughout (which colour is nearer is an affine test, true inside a box when
// true at its corners); −1 marks the boxes that straddle a boundary, searched point by point.
struct Ansi16Boxes {
    std::array<std::int8_t, 32 * 32 * 32> index{};
    Ansi16Boxes() {
        for (int br = 0; br < 32; ++br)
            for (int bg = 0; bg < 32; ++bg)
                for (int bb = 0; bb < 32; ++bb) {
                    int found = -1;
                    bool uniform = true;
                    for (int corner = 0; corner < 8 && uniform; ++corner) {
                        bool tie = false;
                        const int i =
                            searchAnsi16(br * 8 + (corner & 1 ? 7 : 0), bg * 8 + (corner & 2 ? 7 : 0),
                                         bb * 8 + (corner & 4 ? 7 : 0), &tie);
                        uniform = !tie && (found < 0 || found == i);
                        found = i;
                    }
                    index[static_cast<std::size_t>((br * 32 + bg) * 32 + bb)] =
                        static_cast<std::int8_t>(uniform ? found : -1);
                }
    }
};

}  // namespace

int nearestAnsi16(Colour c) {
    static const Ansi16Boxes boxes;
    const Rgb v = splitColour(c & 0xFFFFFFu);
    const int known =
        boxes.index[static_cast<std::size_t>(((v.red >> 3) * 32 + (v.green >> 3)) * 32 + (v.blue >> 3))];
    if (known >= 0) return known;
    bool tie = false;
    return searchAnsi16(v.red, v.green, v.blue, &tie);
}

TerminalWriter::TerminalWriter(TerminalSettings settings) : settings_(std::move(settings)) {
    const bool gray = isGrayKind(settings_.kind);
    if (gray || settings_.colours == TerminalColours::None)
        characters_ = std::make_unique<StandardWriter>(
            StandardSettings{gray ? settings_.kind : ImageKind::SixteenLevel, false,
                             settings_.widthCorrection, std::string(kMainCaption), settings_.ramp});
}

void TerminalWriter::header(TextSink& sink) {
    if (characters_) return characters_->header(sink);
    if (block_.empty()) block_ = sink.encoded("▀");  // fails the sink if it has no such character
}

std::uint32_t TerminalWriter::code(std::uint32_t colour) const {
    switch (settings_.colours) {
        case TerminalColours::Palette256:
            return static_cast<std::uint32_t>(nearestXterm256(colour));
        case TerminalColours::Basic16:
            return static_cast<std::uint32_t>(nearestAnsi16(colour));
        default:
            return colour & 0xFFFFFFu;
    }
}

void TerminalWriter::writeLine(TextSink& sink, const std::uint32_t* upper, const std::uint32_t* lower,
                               int width) {
    const TerminalColours colours = settings_.colours;
    std::uint32_t fg = kNoColour, bg = kNoColour;
    // The palette searches are skipped along a run of one colour.
    std::uint32_t fgFrom = kNoColour, bgFrom = kNoColour;
    const auto escape = [colours](char* out, bool background, std::uint32_t c) {
        switch (colours) {
            case TerminalColours::Palette256:
                out = putNumber(put(out, background ? kBackground256 : kForeground256), c);
                break;
            case TerminalColours::Basic16:
                out = putNumber(put(out, kCsi), (c < 8 ? 30 : 90 - 8) + c + (background ? 10 : 0));
                break;
            default:
                out = put(out, background ? kBackground24 : kForeground24);
                out = putNumber(out, c);
                *out++ = ';';
                out = putNumber(out, c >> 8);
                *out++ = ';';
                out = putNumber(out, c >> 16);
                break;
        }
        *out++ = 'm';
        return out;
    };
    char block[8] = {};
    const std::size_t blockSize = std::min(block_.size(), sizeof block);
    std::memcpy(block, block_.data(), blockSize);
    const std::size_t chunk = sink.maxRoom() / kMostPerCell;
    for (int x = 0; x < width;) {
        const int end = std::min(width, x + static_cast<int>(chunk));
        char* const start = sink.room(static_cast<std::size_t>(end - x) * kMostPerCell);
        char* out = start;
        for (; x < end; ++x) {
            const std::uint32_t up = upper[x] & 0xFFFFFFu;
            if (up != fgFrom) {
                fgFrom = up;
                const std::uint32_t c = code(up);
                if (c != fg) out = escape(out, false, fg = c);
            }
            if (lower) {
                const std::uint32_t low = lower[x] & 0xFFFFFFu;
                if (low != bgFrom) {
                    bgFrom = low;
                    const std::uint32_t c = code(low);
                    if (c != bg) out = escape(out, true, bg = c);
                }
            }
            std::memcpy(out, block, sizeof block);
            out += blockSize;
        }
        sink.commit(static_cast<std::size_t>(out - start));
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
    if (block_.empty()) header(sink);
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

}  // namespace pixolune::exporting
