#include "image_ops/cell_matcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace pixolune::image_ops {
namespace {

constexpr int kN = kCellSamples;
constexpr float kNf = static_cast<float>(kCellSamples);

constexpr std::array<std::uint32_t, 16> kAnsi16 = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

struct Vec3 {
    float v[3] = {0, 0, 0};
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};

// The space errors are measured in: luma, and the blue and red differences from it weighted by `chroma`.
// Linear, so a least-squares fit made in it is the fit made in RGB, seen there.
struct WorkSpace {
    float chroma;
    Vec3 fromRgb(float r, float g, float b) const {
        const float y = 0.299f * r + 0.587f * g + 0.114f * b;
        return {{y, chroma * (b - y), chroma * (r - y)}};
    }
    Vec3 fromColour(Colour c) const {
        return fromRgb(static_cast<float>(c & 255u), static_cast<float>((c >> 8) & 255u),
                       static_cast<float>((c >> 16) & 255u));
    }
    // The inverse, in RGB (not clamped).
    Vec3 toRgb(const Vec3& w) const {
        const float r = w[0] + w[2] / chroma;
        const float b = w[0] + w[1] / chroma;
        const float g = (w[0] - 0.299f * r - 0.114f * b) / 0.587f;
        return {{r, g, b}};
    }
};

int clampChannel(float v) {
    const float r = std::nearbyint(v);
    return r < 0 ? 0 : r > 255 ? 255 : static_cast<int>(r);
}

Colour rgbColour(const Vec3& rgb) {
    return composeColour(clampChannel(rgb[0]), clampChannel(rgb[1]), clampChannel(rgb[2]));
}

Vec3 colourRgb(Colour c) {
    return {{static_cast<float>(c & 255u), static_cast<float>((c >> 8) & 255u),
             static_cast<float>((c >> 16) & 255u)}};
}

// A set's characters as the matcher reads them, made once per set.
struct GlyphTable {
    std::vector<char32_t> characters;
    std::vector<std::int16_t> coverage16;  // [glyph][sample], 0..255: the ranking's dot products
    std::vector<float> coverage;           // [glyph][sample], 0..1: the fits
    std::vector<float> sum;                // Σa
    std::vector<float> sumSquares;         // Σa²
    std::vector<float> inverseSpread16;    // 1 / (ΣA² − (ΣA)²/n) in 0..255 units; 0 for an even glyph
    std::vector<int> even;                 // glyphs that ink every sample alike (space, shades, █)
    int space = -1;
};

GlyphTable makeTable(SymbolSetId id) {
    GlyphTable t;
    for (const AtlasGlyph* g : symbolGlyphs(id)) {
        t.characters.push_back(g->codePoint);
        double s = 0, ss = 0, s16 = 0, ss16 = 0;
        bool even = true;
        for (int i = 0; i < kN; ++i) {
            const int v = g->coverage[static_cast<std::size_t>(i)];
            even = even && v == g->coverage[0];
            t.coverage16.push_back(static_cast<std::int16_t>(v));
            const double a = v / 255.0;
            t.coverage.push_back(static_cast<float>(a));
            s += a, ss += a * a, s16 += v, ss16 += static_cast<double>(v) * v;
        }
        t.sum.push_back(static_cast<float>(s));
        t.sumSquares.push_back(static_cast<float>(ss));
        const double spread = ss16 - s16 * s16 / kN;
        t.inverseSpread16.push_back(even || spread < 1 ? 0.0f : static_cast<float>(1.0 / spread));
        if (even) t.even.push_back(static_cast<int>(t.characters.size()) - 1);
        // The blank: the space, or braille's empty pattern.
        if (even && s == 0 && t.space < 0) t.space = static_cast<int>(t.characters.size()) - 1;
    }
    return t;
}

const GlyphTable& glyphTable(SymbolSetId id) {
    static const std::array<GlyphTable, 5> tables = {
        makeTable(SymbolSetId::Half), makeTable(SymbolSetId::Blocks), makeTable(SymbolSetId::Ascii),
        makeTable(SymbolSetId::Braille), makeTable(SymbolSetId::All)};
    return tables[static_cast<std::size_t>(id)];
}

// Σ a·z over a cell for every glyph: the one loop over all the characters of a set, kept plain so that
// the compiler makes it multiply-adds of sixteen-bit lanes.
void dotAll(const std::int16_t* coverage, std::size_t glyphs, const std::int16_t* z, std::int32_t* out) {
    for (std::size_t g = 0; g < glyphs; ++g) {
        const std::int16_t* a = coverage + g * kN;
        std::int32_t sum = 0;
        for (int i = 0; i < kN; ++i) sum += static_cast<std::int32_t>(a[i]) * z[i];
        out[g] = sum;
    }
}

float dot(const float* a, const float* b) {
    float s = 0;
    for (int i = 0; i < kN; ++i) s += a[i] * b[i];
    return s;
}

constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

float orderedOffset(int cx, int line) { return (kBayer4[line & 3][cx & 3] + 0.5f) / 16.0f - 0.5f; }

}  // namespace

Colour xtermColour(int index) {
    if (index < 16) {
        const std::uint32_t p = kAnsi16[static_cast<std::size_t>(index < 0 ? 0 : index)];
        return composeColour(static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 255u),
                             static_cast<int>(p & 255u));
    }
    if (index < 232) {
        const int i = index - 16;
        return composeColour(kCubeLevels[static_cast<std::size_t>(i / 36)],
                             kCubeLevels[static_cast<std::size_t>(i / 6 % 6)],
                             kCubeLevels[static_cast<std::size_t>(i % 6)]);
    }
    const int v = 8 + 10 * (std::min(index, 255) - 232);
    return composeColour(v, v, v);
}

MatchTuning defaultTuning(CellColours colours) {
    MatchTuning t;
    // Palette colours are farther apart than the errors of luma that matter; weighted more, colour keeps
    // its hue (the colour difference per cell) at some cost in structure.
    if (colours == CellColours::Palette256 || colours == CellColours::Basic16) t.chroma = 0.2f;
    return t;
}

Colour fixedInk(Background background) {
    return background == Background::Light ? composeColour(0, 0, 0) : composeColour(0xE5, 0xE5, 0xE5);
}

Colour fixedPaper(Background background) {
    return background == Background::Light ? composeColour(255, 255, 255) : composeColour(0, 0, 0);
}

struct CellMatcher::State {
    MatchSettings settings;
    MatchTuning tuning;
    const GlyphTable& table;
    WorkSpace space;
    // The palette in the work space, and its colours.
    std::vector<Vec3> paletteWork;
    std::vector<Colour> paletteColour;
    int paletteFirst = 0;  // the index of paletteWork[0]
    // Fixed colours: each glyph's ink over the blocks, and its mean.
    int blocksX = 0, blocksY = 0, blocks = 0;
    std::vector<float> blockInk;  // [glyph][block]
    std::vector<float> meanInk;
    float inkRange = 1;
    // Diffusion: what the cells of this line and of the next receive (RGB, or ink for fixed colours).
    std::vector<Vec3> errorHere, errorNext;
    std::vector<float> aboveWanted, aboveDrawn;
    // Per-cell scratch.
    std::array<float, kN> x[3];
    std::array<std::int16_t, kN> z;
    std::vector<std::int32_t> dots;

    State(const MatchSettings& s)
        : settings(s),
          tuning(s.tuning.value_or(defaultTuning(s.colours))),
          table(glyphTable(s.symbols)),
          space{tuning.chroma} {
        if (s.colours == CellColours::Palette256 || s.colours == CellColours::Basic16) {
            paletteFirst = s.colours == CellColours::Palette256 ? 16 : 0;
            const int last = s.colours == CellColours::Palette256 ? 256 : 16;
            for (int i = paletteFirst; i < last; ++i) {
                paletteColour.push_back(xtermColour(i));
                paletteWork.push_back(space.fromColour(xtermColour(i)));
            }
        }
        if (s.colours == CellColours::Fixed) prepareBlocks();
        dots.resize(table.characters.size());
    }

    void prepareBlocks() {
        const int bw = std::clamp(tuning.blockWidth, 1, kCellWidth);
        const int bh = std::clamp(tuning.blockHeight, 1, kCellHeight);
        blocksX = kCellWidth / bw;
        blocksY = kCellHeight / bh;
        blocks = blocksX * blocksY;
        float most = 0;
        for (std::size_t g = 0; g < table.characters.size(); ++g) {
            const float* a = &table.coverage[g * kN];
            for (int b = 0; b < blocks; ++b) blockInk.push_back(blockMean(a, b));
            meanInk.push_back(table.sum[g] / kNf);
            most = std::max(most, meanInk.back());
        }
        inkRange = (most > 0 ? most : 1) * tuning.inkScale;
    }

    // The mean of samples v over block b (blocks row by row; the cell's last columns or rows that make no
    // whole block join the last one).
    float blockMean(const float* v, int b) const {
        const int bx = b % blocksX, by = b / blocksX;
        const int x0 = bx * kCellWidth / blocksX, x1 = (bx + 1) * kCellWidth / blocksX;
        const int y0 = by * kCellHeight / blocksY, y1 = (by + 1) * kCellHeight / blocksY;
        float s = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) s += v[y * kCellWidth + x];
        return s / static_cast<float>((x1 - x0) * (y1 - y0));
    }

    // The error of drawing glyph g in (f, b) (work space) over a cell of this mean, `moment` being
    // Σ a (x − mean) of the glyph's coverage a, less what is the same for every drawing of the cell.
    float drawingError(int g, const Vec3& mean, const Vec3& moment, const Vec3& f, const Vec3& b) const {
        const float s1 = table.sum[static_cast<std::size_t>(g)];
        const float s2 = table.sumSquares[static_cast<std::size_t>(g)];
        const float n1 = s1 - s2, n2 = kNf - 2 * s1 + s2;
        float e = 0;
        for (int c = 0; c < 3; ++c) {
            const float total = kNf * mean[c];
            const float inked = moment[c] + mean[c] * s1;
            e += -2 * (b[c] * (total - inked) + f[c] * inked) + b[c] * b[c] * n2 + 2 * b[c] * f[c] * n1 +
                 f[c] * f[c] * s2;
        }
        return e;
    }

    // The palette entries (indexes into paletteWork) worth trying for a colour wanted (RGB).
    void paletteNear(const Vec3& rgb, int count, std::vector<int>& out) const {
        out.clear();
        if (settings.colours == CellColours::Palette256) {
            int lo[3], hi[3];
            for (int c = 0; c < 3; ++c) {
                const float v = std::clamp(rgb[c], 0.0f, 255.0f);
                int i = 0;
                while (i < 4 && static_cast<float>(kCubeLevels[static_cast<std::size_t>(i + 1)]) <= v) ++i;
                lo[c] = i;
                hi[c] = i + 1;
            }
            for (int r = lo[0]; r <= hi[0]; ++r)
                for (int g = lo[1]; g <= hi[1]; ++g)
                    for (int b = lo[2]; b <= hi[2]; ++b) out.push_back(36 * r + 6 * g + b);
            const float gray = (rgb[0] + rgb[1] + rgb[2]) / 3;
            const int k = std::clamp(static_cast<int>(std::floor((gray - 8) / 10)), 0, 23);
            out.push_back(216 + k);
            if (k < 23) out.push_back(216 + k + 1);
            return;
        }
        // 16 colours: the nearest `count` in the work space.
        const Vec3 w = space.fromRgb(rgb[0], rgb[1], rgb[2]);
        std::array<std::pair<float, int>, 16> d;
        for (int i = 0; i < 16; ++i) {
            float s = 0;
            for (int c = 0; c < 3; ++c)
                s += (paletteWork[static_cast<std::size_t>(i)][c] - w[c]) *
                     (paletteWork[static_cast<std::size_t>(i)][c] - w[c]);
            d[static_cast<std::size_t>(i)] = {s, i};
        }
        const int k = std::min(count, 16);
        std::partial_sort(d.begin(), d.begin() + k, d.end());
        for (int i = 0; i < k; ++i) out.push_back(d[static_cast<std::size_t>(i)].second);
    }

    void matchColourLine(std::span<const std::uint32_t* const> rows, int width, int line,
                         std::vector<Cell>& cells);
    void matchFixedLine(std::span<const std::uint32_t* const> rows, int width, int line,
                        std::vector<Cell>& cells);
    Cell matchColourCell(const Vec3& shift);
};

namespace {

// The pixel (x, y) of a line's rows, white outside.
inline Colour pixelAt(std::span<const std::uint32_t* const> rows, int width, int x, int y) {
    if (x >= width || static_cast<std::size_t>(y) >= rows.size() ||
        rows[static_cast<std::size_t>(y)] == nullptr)
        return 0xFFFFFFu;
    return rows[static_cast<std::size_t>(y)][x] & 0xFFFFFFu;
}

// Carries a cell's error e (of cell cx) on by the Floyd–Steinberg weights.
template <class T>
void diffuse(std::vector<T>& here, std::vector<T>& next, int cx, const T& e, float part) {
    // The vectors have one spare element on each side.
    const std::size_t i = static_cast<std::size_t>(cx) + 1;
    for (int c = 0; c < 3; ++c) {
        const float v = e[c] * part;
        here[i + 1][c] += v * 7 / 16;
        next[i - 1][c] += v * 3 / 16;
        next[i][c] += v * 5 / 16;
        next[i + 1][c] += v * 1 / 16;
    }
}

}  // namespace

Cell CellMatcher::State::matchColourCell(const Vec3& shift) {
    Vec3 mean;
    for (int c = 0; c < 3; ++c) {
        float s = 0;
        for (int i = 0; i < kN; ++i) s += x[c][static_cast<std::size_t>(i)];
        mean[c] = s / kNf;
    }
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < kN; ++i) x[c][static_cast<std::size_t>(i)] -= mean[c];
    // The covariance of the cell's colours, and its main axis by a few power steps.
    float cov[3][3] = {};
    for (int i = 0; i < kN; ++i)
        for (int a = 0; a < 3; ++a)
            for (int b = a; b < 3; ++b)
                cov[a][b] += x[a][static_cast<std::size_t>(i)] * x[b][static_cast<std::size_t>(i)];
    cov[1][0] = cov[0][1], cov[2][0] = cov[0][2], cov[2][1] = cov[1][2];
    const float total = cov[0][0] + cov[1][1] + cov[2][2];
    // The dither shift moves the whole cell, so only the mean it is fitted to.
    const Vec3 shiftWork = space.fromRgb(shift[0], shift[1], shift[2]);
    Vec3 target;
    for (int c = 0; c < 3; ++c) target[c] = mean[c] + shiftWork[c];

    struct Candidate {
        int glyph;
        Vec3 moment;  // Σ a (x − mean)
    };
    std::array<Candidate, 32> candidates;
    int count = 0;
    if (total > kNf * 0.25f) {
        int axis = cov[1][1] > cov[0][0] ? 1 : 0;
        if (cov[2][2] > cov[axis][axis]) axis = 2;
        Vec3 u;
        u[axis] = 1;
        for (int step = 0; step < 6; ++step) {
            Vec3 v;
            float norm = 0;
            for (int a = 0; a < 3; ++a) {
                v[a] = cov[a][0] * u[0] + cov[a][1] * u[1] + cov[a][2] * u[2];
                norm += v[a] * v[a];
            }
            if (norm <= 0) break;
            norm = 1 / std::sqrt(norm);
            for (int a = 0; a < 3; ++a) u[a] = v[a] * norm;
        }
        float most = 0;
        std::array<float, kN> zf;
        for (int i = 0; i < kN; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            zf[k] = u[0] * x[0][k] + u[1] * x[1][k] + u[2] * x[2][k];
            most = std::max(most, std::abs(zf[k]));
        }
        if (most > 0) {
            const float scale = 32000.0f / most;
            for (int i = 0; i < kN; ++i)
                z[static_cast<std::size_t>(i)] =
                    static_cast<std::int16_t>(std::lrint(zf[static_cast<std::size_t>(i)] * scale));
            dotAll(table.coverage16.data(), table.characters.size(), z.data(), dots.data());
            // The best few by the variation they explain along the axis.
            const int want = std::clamp(tuning.candidates, 1, 24);
            std::array<std::pair<float, int>, 25> best;
            int kept = 0;
            for (std::size_t g = 0; g < dots.size(); ++g) {
                const float inv = table.inverseSpread16[g];
                if (inv == 0) continue;
                const float d = static_cast<float>(dots[g]);
                const float score = d * d * inv;
                if (kept == want && score <= best[static_cast<std::size_t>(kept - 1)].first) continue;
                int at = kept < want ? kept++ : kept - 1;
                while (at > 0 && best[static_cast<std::size_t>(at - 1)].first < score) {
                    best[static_cast<std::size_t>(at)] = best[static_cast<std::size_t>(at - 1)];
                    --at;
                }
                best[static_cast<std::size_t>(at)] = {score, static_cast<int>(g)};
            }
            for (int k = 0; k < kept; ++k) {
                const int g = best[static_cast<std::size_t>(k)].second;
                const float* a = &table.coverage[static_cast<std::size_t>(g) * kN];
                candidates[static_cast<std::size_t>(count++)] = {
                    g, {{dot(a, x[0].data()), dot(a, x[1].data()), dot(a, x[2].data())}}};
            }
        }
    }

    Cell best;
    float bestError = std::numeric_limits<float>::infinity();
    const auto consider = [&](int g, const Vec3& moment, Colour f, Colour b, int fi, int bi) {
        const float e = drawingError(g, target, moment, space.fromColour(f), space.fromColour(b));
        if (e < bestError) {
            bestError = e;
            best = {
                table.characters[static_cast<std::size_t>(g)], f, b, fi, bi, static_cast<std::uint16_t>(g)};
        }
    };
    const Vec3 targetRgb = space.toRgb(target);

    if (settings.colours == CellColours::TrueColour) {
        const Colour flat = rgbColour(targetRgb);
        consider(table.space, {}, flat, flat, -1, -1);
        for (int k = 0; k < count; ++k) {
            const Candidate& c = candidates[static_cast<std::size_t>(k)];
            const std::size_t g = static_cast<std::size_t>(c.glyph);
            const float s1 = table.sum[g], s2 = table.sumSquares[g];
            const float spread = s2 - s1 * s1 / kNf;
            const float mean1 = s1 / kNf;
            Vec3 f, b;
            for (int ch = 0; ch < 3; ++ch) {
                const float slope = c.moment[ch] / spread;
                b[ch] = target[ch] - slope * mean1;
                f[ch] = b[ch] + slope;
            }
            Vec3 inked;
            for (int ch = 0; ch < 3; ++ch) inked[ch] = c.moment[ch] + target[ch] * table.sum[g];
            const Vec3 fr = space.toRgb(f), br = space.toRgb(b), sums = space.toRgb(inked), whole = targetRgb;
            Vec3 fc, bc;
            for (int ch = 0; ch < 3; ++ch) {
                // A colour beyond black or white is held there and the other refitted to it.
                const float n1 = s1 - s2, n2 = kNf - 2 * s1 + s2;
                const float paper = whole[ch] * kNf - sums[ch];  // Σ (1 − a) x
                fc[ch] = fr[ch], bc[ch] = br[ch];
                if (fr[ch] < 0 || fr[ch] > 255) {
                    fc[ch] = std::clamp(fr[ch], 0.0f, 255.0f);
                    if (n2 > 0) bc[ch] = (paper - fc[ch] * n1) / n2;
                } else if (br[ch] < 0 || br[ch] > 255) {
                    bc[ch] = std::clamp(br[ch], 0.0f, 255.0f);
                    if (s2 > 0) fc[ch] = (sums[ch] - bc[ch] * n1) / s2;
                }
            }
            consider(c.glyph, c.moment, rgbColour(fc), rgbColour(bc), -1, -1);
        }
        return best;
    }

    // Palette colours: around the fitted pair for each shape, and the mixes of near colours for the
    // characters that ink evenly.
    std::vector<int> fs, bs;
    const int near = settings.colours == CellColours::Basic16 ? 4 : 0;
    for (int k = 0; k < count; ++k) {
        const Candidate& c = candidates[static_cast<std::size_t>(k)];
        const std::size_t g = static_cast<std::size_t>(c.glyph);
        const float s1 = table.sum[g], s2 = table.sumSquares[g];
        const float spread = s2 - s1 * s1 / kNf;
        const float mean1 = s1 / kNf;
        Vec3 f, b;
        for (int ch = 0; ch < 3; ++ch) {
            const float slope = c.moment[ch] / spread;
            b[ch] = target[ch] - slope * mean1;
            f[ch] = b[ch] + slope;
        }
        paletteNear(space.toRgb(f), near, fs);
        paletteNear(space.toRgb(b), near, bs);
        for (int fi : fs)
            for (int bi : bs)
                if (fi != bi)
                    consider(c.glyph, c.moment, paletteColour[static_cast<std::size_t>(fi)],
                             paletteColour[static_cast<std::size_t>(bi)], fi + paletteFirst,
                             bi + paletteFirst);
    }
    paletteNear(targetRgb, settings.colours == CellColours::Basic16 ? 6 : 0, fs);
    for (int g : table.even) {
        const bool blank = table.sum[static_cast<std::size_t>(g)] == 0;
        const bool full = table.sum[static_cast<std::size_t>(g)] == kNf;
        if (full) continue;  // the blank with its colours swapped
        for (int bi : fs) {
            if (blank) {
                consider(g, {}, paletteColour[static_cast<std::size_t>(bi)],
                         paletteColour[static_cast<std::size_t>(bi)], bi + paletteFirst, bi + paletteFirst);
                continue;
            }
            for (int fi : fs)
                if (fi != bi)
                    consider(g, {}, paletteColour[static_cast<std::size_t>(fi)],
                             paletteColour[static_cast<std::size_t>(bi)], fi + paletteFirst,
                             bi + paletteFirst);
        }
    }
    return best;
}

void CellMatcher::State::matchColourLine(std::span<const std::uint32_t* const> rows, int width, int line,
                                         std::vector<Cell>& cells) {
    const int columns = (width + kCellWidth - 1) / kCellWidth;
    cells.resize(static_cast<std::size_t>(std::max(columns, 0)));
    const bool diffusing = settings.dither == Dither::Diffusion;
    if (diffusing) {
        if (line == 0 || errorHere.size() != static_cast<std::size_t>(columns + 2)) {
            errorHere.assign(static_cast<std::size_t>(columns + 2), {});
            errorNext.assign(static_cast<std::size_t>(columns + 2), {});
        }
    }
    for (int cx = 0; cx < columns; ++cx) {
        Vec3 mean{};
        for (int y = 0; y < kCellHeight; ++y)
            for (int i = 0; i < kCellWidth; ++i) {
                const Vec3 rgb = colourRgb(pixelAt(rows, width, cx * kCellWidth + i, y));
                const Vec3 w = space.fromRgb(rgb[0], rgb[1], rgb[2]);
                const std::size_t k = static_cast<std::size_t>(y * kCellWidth + i);
                x[0][k] = w[0], x[1][k] = w[1], x[2][k] = w[2];
                for (int c = 0; c < 3; ++c) mean[c] += rgb[c];
            }
        Vec3 shift{};
        if (diffusing) {
            shift = errorHere[static_cast<std::size_t>(cx) + 1];
            // What the cell can be is at most white and at least black.
            for (int c = 0; c < 3; ++c) {
                const float m = mean[c] / kNf;
                shift[c] = std::clamp(shift[c], -m, 255 - m);
            }
        } else if (settings.dither == Dither::Ordered) {
            const float o = orderedOffset(cx, line) * tuning.orderedSpread;
            shift = {{o, o, o}};
        }
        const Cell cell = matchColourCell(shift);
        cells[static_cast<std::size_t>(cx)] = cell;
        if (diffusing) {
            const float inked = table.sum[cell.glyph] / kNf;
            const Vec3 f = colourRgb(cell.foreground), b = colourRgb(cell.background);
            Vec3 e;
            for (int c = 0; c < 3; ++c) e[c] = mean[c] / kNf + shift[c] - (b[c] + inked * (f[c] - b[c]));
            diffuse(errorHere, errorNext, cx, e, tuning.diffusion);
        }
    }
    if (diffusing) {
        errorHere.swap(errorNext);
        std::fill(errorNext.begin(), errorNext.end(), Vec3{});
    }
}

namespace {

// The Sobel gradient magnitudes of a cell's blocks (bw × bh, row by row) within a patch of blocks one wider
// each way: `patch` is (bw + 2) × (bh + 2), the cell's blocks in its middle.
void blockGradients(const float* patch, int bw, int bh, float* out) {
    const int pw = bw + 2;
    for (int y = 1; y <= bh; ++y)
        for (int x = 1; x <= bw; ++x) {
            const float* p = patch + y * pw + x;
            const float gx = (p[-pw + 1] + 2 * p[1] + p[pw + 1]) - (p[-pw - 1] + 2 * p[-1] + p[pw - 1]);
            const float gy = (p[pw - 1] + 2 * p[pw] + p[pw + 1]) - (p[-pw - 1] + 2 * p[-pw] + p[-pw + 1]);
            out[(y - 1) * bw + x - 1] = std::sqrt(gx * gx + gy * gy);
        }
}

// Fills a patch: the middle from `cell`, the left column from `left` (its blocks' right column), the right
// column from `right` (left column), each nullptr for the cell's own edge repeated; the rows above and below
// repeat the cell's first and last rows of the patch.
void fillPatch(float* patch, const float* cell, const float* left, const float* right, int bw, int bh,
               const float* above = nullptr) {
    const int pw = bw + 2;
    for (int y = 0; y < bh; ++y) {
        float* row = patch + (y + 1) * pw;
        for (int x = 0; x < bw; ++x) row[x + 1] = cell[y * bw + x];
        row[0] = left ? left[y * bw + bw - 1] : cell[y * bw];
        row[pw - 1] = right ? right[y * bw] : cell[y * bw + bw - 1];
    }
    for (int x = 0; x < pw; ++x) {
        patch[x] = above ? above[x] : patch[pw + x];
        patch[(bh + 1) * pw + x] = patch[bh * pw + x];
    }
}

}  // namespace

void CellMatcher::State::matchFixedLine(std::span<const std::uint32_t* const> rows, int width, int line,
                                        std::vector<Cell>& cells) {
    const int columns = (width + kCellWidth - 1) / kCellWidth;
    cells.resize(static_cast<std::size_t>(std::max(columns, 0)));
    const bool light = settings.background == Background::Light;
    const bool diffusing = settings.dither == Dither::Diffusion;
    if (diffusing && (line == 0 || errorHere.size() != static_cast<std::size_t>(columns + 2))) {
        errorHere.assign(static_cast<std::size_t>(columns + 2), {});
        errorNext.assign(static_cast<std::size_t>(columns + 2), {});
    }
    const Colour ink = fixedInk(settings.background), paper = fixedPaper(settings.background);
    const float toneWeight = tuning.toneWeight * static_cast<float>(blocks);
    const float gradientWeight = tuning.gradientWeight;
    const std::size_t nb = static_cast<std::size_t>(blocks);
    // The whole line's wanted ink by blocks first: the gradients look at the next cell's.
    std::vector<float> wantedBlocks(nb * static_cast<std::size_t>(columns));
    std::vector<float> wantedMeans(static_cast<std::size_t>(columns));
    std::array<float, kN> wanted;
    for (int cx = 0; cx < columns; ++cx) {
        float sum = 0;
        for (int y = 0; y < kCellHeight; ++y)
            for (int i = 0; i < kCellWidth; ++i) {
                const Colour p = pixelAt(rows, width, cx * kCellWidth + i, y);
                const float luma = 0.299f * static_cast<float>(p & 255u) +
                                   0.587f * static_cast<float>((p >> 8) & 255u) +
                                   0.114f * static_cast<float>((p >> 16) & 255u);
                const float v = (light ? 255 - luma : luma) / 255 * inkRange;
                wanted[static_cast<std::size_t>(y * kCellWidth + i)] = v;
                sum += v;
            }
        for (int b = 0; b < blocks; ++b)
            wantedBlocks[static_cast<std::size_t>(cx) * nb + static_cast<std::size_t>(b)] =
                blockMean(wanted.data(), b);
        wantedMeans[static_cast<std::size_t>(cx)] = sum / kNf;
    }
    std::vector<float> patch(static_cast<std::size_t>((blocksX + 2) * (blocksY + 2)));
    std::vector<float> wantedGradient(nb), gradient(nb), shifted(nb);
    constexpr int kShortlist = 12;
    const int want = gradientWeight > 0 ? kShortlist : 1;
    std::vector<std::pair<float, int>> shortlists(static_cast<std::size_t>(columns) * kShortlist);
    std::vector<int> kept(static_cast<std::size_t>(columns));
    std::vector<int> chosen(static_cast<std::size_t>(columns));
    // Among a cell's shortlist, the glyph whose edges with its neighbours' glyphs (or, not chosen yet, their
    // wanted ink) are most like the picture's.
    const auto byEdges = [&](int cx) {
        const std::size_t c = static_cast<std::size_t>(cx);
        const float* here = &wantedBlocks[c * nb];
        const float* left = cx > 0 ? &blockInk[static_cast<std::size_t>(chosen[c - 1]) * nb] : nullptr;
        const float* right = cx + 1 < columns ? here + nb : nullptr;
        const bool above =
            line > 0 && aboveWanted.size() == static_cast<std::size_t>((columns + 2) * blocksX);
        fillPatch(
            patch.data(), here, cx > 0 ? here - nb : nullptr, cx + 1 < columns ? here + nb : nullptr, blocksX,
            blocksY,
            above
                ? &aboveWanted[c * static_cast<std::size_t>(blocksX) + static_cast<std::size_t>(blocksX) - 1]
                : nullptr);
        blockGradients(patch.data(), blocksX, blocksY, wantedGradient.data());
        float bestError = std::numeric_limits<float>::infinity();
        int best = shortlists[c * kShortlist].second;
        for (int k = 0; k < kept[c]; ++k) {
            const auto& [base, g] = shortlists[c * kShortlist + static_cast<std::size_t>(k)];
            fillPatch(patch.data(), &blockInk[static_cast<std::size_t>(g) * nb], left, right, blocksX,
                      blocksY,
                      above ? &aboveDrawn[c * static_cast<std::size_t>(blocksX) +
                                          static_cast<std::size_t>(blocksX) - 1]
                            : nullptr);
            blockGradients(patch.data(), blocksX, blocksY, gradient.data());
            float e = base;
            for (std::size_t b = 0; b < nb; ++b) {
                const float d = gradient[b] - wantedGradient[b];
                e += gradientWeight * d * d;
            }
            if (e < bestError) bestError = e, best = g;
        }
        return best;
    };
    for (int cx = 0; cx < columns; ++cx) {
        const std::size_t c = static_cast<std::size_t>(cx);
        const float mean = wantedMeans[c];
        float shift = 0;
        if (diffusing)
            shift = std::clamp(errorHere[c + 1][0], -mean, inkRange - mean);
        else if (settings.dither == Dither::Ordered)
            shift = orderedOffset(cx, line) * tuning.orderedSpread / 255 * inkRange;
        const float* here = &wantedBlocks[c * nb];
        for (std::size_t b = 0; b < nb; ++b) shifted[b] = here[b] + shift;
        const float wantedMean = mean + shift;
        // The best few by blocks and tone.
        std::pair<float, int>* list = &shortlists[c * kShortlist];
        int& n = kept[c];
        n = 0;
        for (std::size_t g = 0; g < table.characters.size(); ++g) {
            const float* p = &blockInk[g * nb];
            float e = 0;
            for (std::size_t b = 0; b < nb; ++b) {
                const float d = shifted[b] - p[b];
                e += d * d;
            }
            const float t = wantedMean - meanInk[g];
            e += toneWeight * t * t;
            if (n == want && e >= list[n - 1].first) continue;
            int at = n < want ? n++ : n - 1;
            while (at > 0 && list[at - 1].first > e) {
                list[at] = list[at - 1];
                --at;
            }
            list[at] = {e, static_cast<int>(g)};
        }
        chosen[c] = gradientWeight > 0 && !diffusing ? byEdges(cx) : list[0].second;
        if (diffusing) {
            Vec3 e{{wantedMean - meanInk[static_cast<std::size_t>(chosen[c])], 0, 0}};
            diffuse(errorHere, errorNext, cx, e, tuning.diffusion);
        }
    }
    for (int cx = 0; cx < columns; ++cx) {
        const int g = chosen[static_cast<std::size_t>(cx)];
        cells[static_cast<std::size_t>(cx)] = {
            table.characters[static_cast<std::size_t>(g)], ink, paper, -1, -1, static_cast<std::uint16_t>(g)};
    }
    // The last block row of this line, wanted and drawn, with one block of margin each side, for the next.
    {
        const std::size_t bx = static_cast<std::size_t>(blocksX);
        aboveWanted.assign((static_cast<std::size_t>(columns) + 2) * bx, 0);
        aboveDrawn.assign(aboveWanted.size(), 0);
        for (int cx = 0; cx < columns; ++cx)
            for (std::size_t x = 0; x < bx; ++x) {
                const std::size_t last = (static_cast<std::size_t>(blocksY) - 1) * bx + x;
                aboveWanted[(static_cast<std::size_t>(cx) + 1) * bx + x] =
                    wantedBlocks[static_cast<std::size_t>(cx) * nb + last];
                aboveDrawn[(static_cast<std::size_t>(cx) + 1) * bx + x] =
                    blockInk[static_cast<std::size_t>(chosen[static_cast<std::size_t>(cx)]) * nb + last];
            }
        for (std::size_t x = 0; x < bx; ++x) {
            aboveWanted[x] = aboveWanted[bx];
            aboveDrawn[x] = aboveDrawn[bx];
            aboveWanted[aboveWanted.size() - bx + x] = aboveWanted[aboveWanted.size() - 2 * bx + bx - 1];
            aboveDrawn[aboveDrawn.size() - bx + x] = aboveDrawn[aboveDrawn.size() - 2 * bx + bx - 1];
        }
    }
    if (diffusing) {
        errorHere.swap(errorNext);
        std::fill(errorNext.begin(), errorNext.end(), Vec3{});
    }
}

CellMatcher::CellMatcher(const MatchSettings& settings) : state_(std::make_unique<State>(settings)) {}
CellMatcher::~CellMatcher() = default;

const MatchSettings& CellMatcher::settings() const { return state_->settings; }

bool CellMatcher::carriesError() const {
    return state_->settings.dither == Dither::Diffusion ||
           (state_->settings.colours == CellColours::Fixed && state_->tuning.gradientWeight > 0);
}

void CellMatcher::matchLine(std::span<const std::uint32_t* const> rows, int width, int line,
                            std::vector<Cell>& cells) {
    if (state_->settings.colours == CellColours::Fixed)
        state_->matchFixedLine(rows, width, line, cells);
    else
        state_->matchColourLine(rows, width, line, cells);
}

PixelSize shapeArtPixels(std::int64_t width, std::int64_t height, std::int64_t columns, std::int64_t rows,
                         Ratio cellAspect) {
    if (columns <= 0 && rows <= 0) return {width, height};
    const PixelSize cells = artPixels(width, height, ArtRequest{columns, rows, 1, cellAspect});
    return {cells.width * kCellWidth, cells.height * kCellHeight};
}

}  // namespace pixolune::image_ops
