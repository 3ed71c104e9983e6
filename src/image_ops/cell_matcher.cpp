#include "image_ops/cell_matcher.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "image_ops/xterm_palette.h"

// The sums over a cell are made in integers, exactly, and the little floating-point arithmetic after them
// runs in one fixed order, so every compiler and machine (the page's WebAssembly among them) gives the
// same cells. The one loop over all the characters of a set multiplies pairs of sixteen-bit values into
// thirty-two-bit sums in one instruction: SSE2 or AVX2 on x86-64, SIMD128 in WebAssembly, plain C++
// elsewhere; the sums are the same integers whichever runs.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PIXOLUNE_X86_SIMD 1
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define PIXOLUNE_WASM_SIMD 1
#endif

namespace pixolune::image_ops {
namespace {

constexpr int kN = kCellSamples;
constexpr double kNd = kCellSamples;
// The ranking reads a cell twice: by 2 × 2 samples (coarse), then, for the best few, by each.
constexpr int kCoarseWidth = kCellWidth / 2;
constexpr int kCoarse = kN / 4;

// Luma in 256ths: 77 R + 150 G + 29 B.
constexpr int kLumaR = 77, kLumaG = 150, kLumaB = 29;

struct Vec3 {
    double v[3] = {0, 0, 0};
    double& operator[](int i) { return v[i]; }
    double operator[](int i) const { return v[i]; }
};

// The space errors are measured in: luma, and the blue and red differences from it weighted by `chroma`,
// all in channel values. Linear, so a least-squares fit made in it is the fit made in RGB, seen there.
struct WorkSpace {
    double chroma;
    Vec3 fromRgb(double r, double g, double b) const {
        const double y = (kLumaR * r + kLumaG * g + kLumaB * b) / 256;
        return {{y, chroma * (b - y), chroma * (r - y)}};
    }
    Vec3 fromColour(Colour c) const { return fromRgb(c & 255u, (c >> 8) & 255u, (c >> 16) & 255u); }
    // The inverse, in RGB (not clamped).
    Vec3 toRgb(const Vec3& w) const {
        const double r = w[0] + w[2] / chroma;
        const double b = w[0] + w[1] / chroma;
        const double g = (256 * w[0] - kLumaR * r - kLumaB * b) / kLumaG;
        return {{r, g, b}};
    }
};

// Halves round up: a colour is rounded once, and this needs no library call.
int clampChannel(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v + 0.5); }

Colour rgbColour(const Vec3& rgb) {
    return composeColour(clampChannel(rgb[0]), clampChannel(rgb[1]), clampChannel(rgb[2]));
}

Vec3 colourRgb(Colour c) { return {{double(c & 255u), double((c >> 8) & 255u), double((c >> 16) & 255u)}}; }

// A set's characters as the matcher reads them, made once per set.
struct GlyphTable {
    std::vector<char32_t> characters;
    std::vector<std::int16_t> coverage;  // [glyph][sample], 0..255
    std::vector<std::int16_t> coarse;    // [pair of 2 × 2 samples][glyph][2], their sums (coarseDots)
    std::size_t paddedGlyphs = 0;
    std::vector<double> sum;  // Σa and Σa², a = coverage / 255
    std::vector<double> sumSquares;
    // The ranking's weights, 1 / (ΣA² − (ΣA)² / n) of the fine and the coarse samples; 0 for an even glyph.
    std::vector<float> rank;
    std::vector<float> coarseRank;
    std::vector<int> even;  // glyphs that ink every sample alike (the blank, shades, █)
    int blank = -1;         // the space, or braille's empty pattern
    // For the windowed error, [glyph][2 × 2 block], 255 to one: Σa and Σa² of each block, and the
    // coverage seen through each block's window (throughWindows) and that squared.
    std::vector<std::int16_t> blockSum, blockSquares, seen, seenSquares;
};

// The matcher holds a cell's samples in quarters: the upper-left sample of every 2 × 2 block first, then
// the upper-right, the lower-left and the lower-right ones, so that a block's sum is four samples kCoarse
// apart and every loop over a cell runs straight. Sums over a cell do not mind the order.
constexpr std::array<std::uint8_t, kN> kQuarterOrder = [] {
    std::array<std::uint8_t, kN> a{};
    for (int i = 0; i < kN; ++i) {
        const int y = i / kCellWidth, x = i % kCellWidth;
        a[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(((y & 1) * 2 + (x & 1)) * kCoarse + (y >> 1) * kCoarseWidth + (x >> 1));
    }
    return a;
}();

// The sum of the 2 × 2 samples of coarse sample b, of samples in quarters.
template <class T>
int coarseSample(const T* samples, int b) {
    return int(samples[b]) + int(samples[b + kCoarse]) + int(samples[b + 2 * kCoarse]) +
           int(samples[b + 3 * kCoarse]);
}

// SSIM of luma compares a drawing with its picture through Gaussian windows (σ 1.5 pixels of a 10 × 20
// cell). The windowed error reads them at the cell's 2 × 2 blocks: a window is the block and its eight
// neighbours weighted 1 2 1 each way (in 16ths), cut off at the cell's edges and not renormalised (an
// error beyond the cell counts as none), each block's weight spread over its four samples.
constexpr int kBlocksAcross = kCellWidth / 2, kBlocksDown = kCellHeight / 2;

// Every window's Σ of its weights times `blocks`, in 16ths.
template <class T>
void throughWindows(const T* blocks, T* out) {
    T across[kCoarse];
    for (int b = 0; b < kCoarse; ++b) {
        const int x = b % kBlocksAcross;
        across[b] =
            2 * blocks[b] + (x > 0 ? blocks[b - 1] : T(0)) + (x + 1 < kBlocksAcross ? blocks[b + 1] : T(0));
    }
    for (int b = 0; b < kCoarse; ++b) {
        const int y = b / kBlocksAcross;
        out[b] = 2 * across[b] + (y > 0 ? across[b - kBlocksAcross] : T(0)) +
                 (y + 1 < kBlocksDown ? across[b + kBlocksAcross] : T(0));
    }
}

GlyphTable makeTable(SymbolSetId id) {
    GlyphTable t;
    for (const AtlasGlyph* g : symbolGlyphs(id)) {
        const int index = static_cast<int>(t.characters.size());
        t.characters.push_back(g->codePoint);
        std::int64_t s = 0, ss = 0;
        bool even = true;
        std::int16_t* quarters = &*t.coverage.insert(t.coverage.end(), kN, 0);
        for (int i = 0; i < kN; ++i) {
            const int v = g->coverage[static_cast<std::size_t>(i)];
            even = even && v == g->coverage[0];
            quarters[kQuarterOrder[static_cast<std::size_t>(i)]] = static_cast<std::int16_t>(v);
            s += v, ss += v * v;
        }
        std::int64_t cs = 0, css = 0;
        for (int b = 0; b < kCoarse; ++b) {
            const int v = coarseSample(quarters, b);
            cs += v, css += v * v;
        }
        t.sum.push_back(static_cast<double>(s) / 255);
        t.sumSquares.push_back(static_cast<double>(ss) / (255.0 * 255.0));
        const double spread = static_cast<double>(ss) - static_cast<double>(s) * static_cast<double>(s) / kN;
        const double coarseSpread =
            static_cast<double>(css) - static_cast<double>(cs) * static_cast<double>(cs) / kCoarse;
        t.rank.push_back(even || spread < 1 ? 0.0f : static_cast<float>(1 / spread));
        t.coarseRank.push_back(even || coarseSpread < 1 ? 0.0f : static_cast<float>(1 / coarseSpread));
        if (even) t.even.push_back(index);
        if (even && s == 0 && t.blank < 0) t.blank = index;
        // Σa of a block is at most 4 × 255, seen through a window at most 16 × that over 64.
        int sums[kCoarse];
        for (int b = 0; b < kCoarse; ++b) {
            sums[b] = coarseSample(quarters, b);
            int squares = 0;
            for (int k = 0; k < 4; ++k) squares += quarters[b + k * kCoarse] * quarters[b + k * kCoarse];
            t.blockSum.push_back(static_cast<std::int16_t>(sums[b]));
            t.blockSquares.push_back(static_cast<std::int16_t>(squares / 255));
        }
        int windows[kCoarse];
        throughWindows(sums, windows);
        for (int p = 0; p < kCoarse; ++p) {
            const int seen = windows[p] / 64;  // 255 to one: Σ weights/16 × Σa/4
            t.seen.push_back(static_cast<std::int16_t>(seen));
            t.seenSquares.push_back(static_cast<std::int16_t>(seen * seen / 255));
        }
    }
    // Sample by sample over all glyphs, so that the first pass's products need no sums across lanes.
    t.paddedGlyphs = (t.characters.size() + 15) / 16 * 16;
    t.coarseRank.resize(t.paddedGlyphs, 0.0f);  // the padding scores 0, which never makes a shortlist
    t.coarse.assign(t.paddedGlyphs * kCoarse, 0);
    for (std::size_t g = 0; g < t.characters.size(); ++g)
        for (int b = 0; b < kCoarse; ++b)
            t.coarse[(static_cast<std::size_t>(b / 2) * t.paddedGlyphs + g) * 2 +
                     static_cast<std::size_t>(b % 2)] =
                static_cast<std::int16_t>(coarseSample(&t.coverage[g * kN], b));
    return t;
}

const GlyphTable& glyphTable(SymbolSetId id) {
    static const std::array<GlyphTable, 5> tables = {
        makeTable(SymbolSetId::Half), makeTable(SymbolSetId::Blocks), makeTable(SymbolSetId::Ascii),
        makeTable(SymbolSetId::Braille), makeTable(SymbolSetId::All)};
    return tables[static_cast<std::size_t>(id)];
}

// Σ a·z for every glyph, kept plain so that it becomes multiply-adds of sixteen-bit lanes.
template <int n>
[[gnu::always_inline]] inline void dots(const std::int16_t* a, std::size_t glyphs, const std::int16_t* z,
                                        std::int32_t* out) {
    for (std::size_t g = 0; g < glyphs; ++g) {
        const std::int16_t* row = a + g * n;
        std::int32_t sum = 0;
        for (int i = 0; i < n; ++i) sum += static_cast<std::int32_t>(row[i]) * z[i];
        out[g] = sum;
    }
}

// The coarse score of every glyph, d² × rank with d = Σ a·z over the coarse samples (d converted to float
// once, then two float products in this order, whichever loop runs), from a table of sample pairs: for
// pair p and glyph g the glyph's samples 2p and 2p + 1 side by side, glyphs padded to a multiple of 16
// (`glyphs`).
[[maybe_unused]] void coarseScoresPlain(const std::int16_t* a, std::size_t glyphs, const std::int16_t* z,
                                        const float* rank, float* out) {
    for (std::size_t g = 0; g < glyphs; ++g) {
        std::int32_t sum = 0;
        for (int p = 0; p < kCoarse / 2; ++p) {
            const std::int16_t* pair = a + (static_cast<std::size_t>(p) * glyphs + g) * 2;
            sum += pair[0] * static_cast<std::int32_t>(z[2 * p]) +
                   pair[1] * static_cast<std::int32_t>(z[2 * p + 1]);
        }
        const float d = static_cast<float>(sum);
        out[g] = d * d * rank[g];
    }
}

#if PIXOLUNE_X86_SIMD
std::int32_t zPair(const std::int16_t* z, int p) {
    return static_cast<std::int32_t>(static_cast<std::uint16_t>(z[2 * p]) |
                                     static_cast<std::uint32_t>(static_cast<std::uint16_t>(z[2 * p + 1]))
                                         << 16);
}

void coarseScoresSse2(const std::int16_t* a, std::size_t glyphs, const std::int16_t* z, const float* rank,
                      float* out) {
    __m128i pairs[kCoarse / 2];
    for (int p = 0; p < kCoarse / 2; ++p) pairs[p] = _mm_set1_epi32(zPair(z, p));
    for (std::size_t g = 0; g < glyphs; g += 4) {
        __m128i sum = _mm_setzero_si128();
        for (int p = 0; p < kCoarse / 2; ++p) {
            const __m128i v = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(a + (static_cast<std::size_t>(p) * glyphs + g) * 2));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(v, pairs[p]));
        }
        const __m128 d = _mm_cvtepi32_ps(sum);
        _mm_storeu_ps(out + g, _mm_mul_ps(_mm_mul_ps(d, d), _mm_loadu_ps(rank + g)));
    }
}

__attribute__((target("avx2"))) void coarseScoresAvx2(const std::int16_t* a, std::size_t glyphs,
                                                      const std::int16_t* z, const float* rank, float* out) {
    __m256i pairs[kCoarse / 2];
    for (int p = 0; p < kCoarse / 2; ++p) pairs[p] = _mm256_set1_epi32(zPair(z, p));
    for (std::size_t g = 0; g < glyphs; g += 16) {
        __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
        for (int p = 0; p < kCoarse / 2; ++p) {
            const std::int16_t* row = a + (static_cast<std::size_t>(p) * glyphs + g) * 2;
            low = _mm256_add_epi32(
                low, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)), pairs[p]));
            high = _mm256_add_epi32(
                high,
                _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16)), pairs[p]));
        }
        const __m256 dl = _mm256_cvtepi32_ps(low), dh = _mm256_cvtepi32_ps(high);
        _mm256_storeu_ps(out + g, _mm256_mul_ps(_mm256_mul_ps(dl, dl), _mm256_loadu_ps(rank + g)));
        _mm256_storeu_ps(out + g + 8, _mm256_mul_ps(_mm256_mul_ps(dh, dh), _mm256_loadu_ps(rank + g + 8)));
    }
}

// The least of the sixteen maxima of scores[i], scores[i + 16], … (i < 16), over `glyphs` (a multiple of 16).
float leastLaneMaximum(const float* scores, std::size_t glyphs) {
    __m128 m[4] = {_mm_loadu_ps(scores), _mm_loadu_ps(scores + 4), _mm_loadu_ps(scores + 8),
                   _mm_loadu_ps(scores + 12)};
    for (std::size_t g = 16; g < glyphs; g += 16)
        for (int i = 0; i < 4; ++i) m[i] = _mm_max_ps(m[i], _mm_loadu_ps(scores + g + 4 * i));
    __m128 least = _mm_min_ps(_mm_min_ps(m[0], m[1]), _mm_min_ps(m[2], m[3]));
    least = _mm_min_ps(least, _mm_movehl_ps(least, least));
    least = _mm_min_ss(least, _mm_shuffle_ps(least, least, 1));
    return _mm_cvtss_f32(least);
}

// Bit i set for each of the 16 scores from `scores` above `threshold`.
unsigned scoresAbove(const float* scores, float threshold) {
    const __m128 t = _mm_set1_ps(threshold);
    unsigned bits = 0;
    for (int i = 0; i < 16; i += 4)
        bits |= static_cast<unsigned>(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(scores + i), t))) << i;
    return bits;
}
#endif

#if PIXOLUNE_WASM_SIMD
void coarseScoresWasm(const std::int16_t* a, std::size_t glyphs, const std::int16_t* z, const float* rank,
                      float* out) {
    for (std::size_t g = 0; g < glyphs; g += 4) {
        v128_t sum = wasm_i32x4_splat(0);
        for (int p = 0; p < kCoarse / 2; ++p) {
            const v128_t pair = wasm_i16x8_make(z[2 * p], z[2 * p + 1], z[2 * p], z[2 * p + 1], z[2 * p],
                                                z[2 * p + 1], z[2 * p], z[2 * p + 1]);
            sum = wasm_i32x4_add(
                sum, wasm_i32x4_dot_i16x8(wasm_v128_load(a + (static_cast<std::size_t>(p) * glyphs + g) * 2),
                                          pair));
        }
        const v128_t d = wasm_f32x4_convert_i32x4(sum);
        wasm_v128_store(out + g, wasm_f32x4_mul(wasm_f32x4_mul(d, d), wasm_v128_load(rank + g)));
    }
}

float leastLaneMaximum(const float* scores, std::size_t glyphs) {
    v128_t m[4] = {wasm_v128_load(scores), wasm_v128_load(scores + 4), wasm_v128_load(scores + 8),
                   wasm_v128_load(scores + 12)};
    for (std::size_t g = 16; g < glyphs; g += 16)
        for (int i = 0; i < 4; ++i) m[i] = wasm_f32x4_max(m[i], wasm_v128_load(scores + g + 4 * i));
    const v128_t least = wasm_f32x4_min(wasm_f32x4_min(m[0], m[1]), wasm_f32x4_min(m[2], m[3]));
    return std::min(std::min(wasm_f32x4_extract_lane(least, 0), wasm_f32x4_extract_lane(least, 1)),
                    std::min(wasm_f32x4_extract_lane(least, 2), wasm_f32x4_extract_lane(least, 3)));
}

unsigned scoresAbove(const float* scores, float threshold) {
    const v128_t t = wasm_f32x4_splat(threshold);
    unsigned bits = 0;
    for (int i = 0; i < 16; i += 4)
        bits |= static_cast<unsigned>(wasm_i32x4_bitmask(wasm_f32x4_gt(wasm_v128_load(scores + i), t))) << i;
    return bits;
}
#endif

#if !PIXOLUNE_X86_SIMD && !PIXOLUNE_WASM_SIMD
float leastLaneMaximum(const float* scores, std::size_t glyphs) {
    float m[16];
    std::copy_n(scores, 16, m);
    for (std::size_t g = 16; g < glyphs; g += 16)
        for (int i = 0; i < 16; ++i) m[i] = std::max(m[i], scores[g + static_cast<std::size_t>(i)]);
    return *std::min_element(m, m + 16);
}

unsigned scoresAbove(const float* scores, float threshold) {
    unsigned bits = 0;
    for (int i = 0; i < 16; ++i) bits |= (scores[i] > threshold ? 1u : 0u) << i;
    return bits;
}
#endif

void coarseScores(const std::int16_t* a, std::size_t glyphs, const std::int16_t* z, const float* rank,
                  float* out) {
#if PIXOLUNE_X86_SIMD
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return coarseScoresAvx2(a, glyphs, z, rank, out);
    return coarseScoresSse2(a, glyphs, z, rank, out);
#elif PIXOLUNE_WASM_SIMD
    return coarseScoresWasm(a, glyphs, z, rank, out);
#else
    return coarseScoresPlain(a, glyphs, z, rank, out);
#endif
}

std::int32_t fineDot(const std::int16_t* a, const std::int16_t* z) {
    std::int32_t out;
    dots<kN>(a, 1, z, &out);
    return out;
}

// A glyph ranked by a score, higher better.
struct Ranked {
    float score;
    int glyph;
};

// The best `want` (at most `capacity`) of scores by index, highest first, ties to the lower index.
template <std::size_t capacity>
[[gnu::always_inline]] inline int keepBest(std::array<Ranked, capacity>& best, int kept, int want,
                                           float score, int index) {
    if (kept == want && score <= best[static_cast<std::size_t>(kept - 1)].score) return kept;
    int at = kept < want ? kept++ : kept - 1;
    while (at > 0 && best[static_cast<std::size_t>(at - 1)].score < score) {
        best[static_cast<std::size_t>(at)] = best[static_cast<std::size_t>(at - 1)];
        --at;
    }
    best[static_cast<std::size_t>(at)] = {score, index};
    return kept;
}

constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

double orderedOffset(int cx, int line) { return (kBayer4[line & 3][cx & 3] + 0.5) / 16 - 0.5; }

// The pixels of cell cx of a line in quarters, white outside the rows given or past `width`.
void gatherCell(std::span<const std::uint32_t* const> rows, int width, int cx, std::uint32_t* out) {
    const int x0 = cx * kCellWidth;
    for (int y = 0; y < kCellHeight; ++y) {
        const std::uint32_t* row =
            static_cast<std::size_t>(y) < rows.size() ? rows[static_cast<std::size_t>(y)] : nullptr;
        const std::uint8_t* to = &kQuarterOrder[static_cast<std::size_t>(y * kCellWidth)];
        for (int x = 0; x < kCellWidth; ++x) out[to[x]] = row && x0 + x < width ? row[x0 + x] : 0xFFFFFFu;
    }
}

// Carries a cell's error e (of cell cx) on by the Floyd–Steinberg weights; the vectors have one spare
// element on each side.
void diffuse(std::vector<Vec3>& here, std::vector<Vec3>& next, int cx, const Vec3& e, double part) {
    const std::size_t i = static_cast<std::size_t>(cx) + 1;
    for (int c = 0; c < 3; ++c) {
        const double v = e[c] * part;
        here[i + 1][c] += v * 7 / 16;
        next[i - 1][c] += v * 3 / 16;
        next[i][c] += v * 5 / 16;
        next[i + 1][c] += v * 1 / 16;
    }
}

// The Sobel gradient magnitudes of a cell's blocks (bw × bh, row by row) within a patch of blocks one wider
// each way: `patch` is (bw + 2) × (bh + 2), the cell's blocks in its middle.
void blockGradients(const double* patch, int bw, int bh, double* out) {
    const int pw = bw + 2;
    for (int y = 1; y <= bh; ++y)
        for (int x = 1; x <= bw; ++x) {
            const double* p = patch + y * pw + x;
            const double gx = (p[-pw + 1] + 2 * p[1] + p[pw + 1]) - (p[-pw - 1] + 2 * p[-1] + p[pw - 1]);
            const double gy = (p[pw - 1] + 2 * p[pw] + p[pw + 1]) - (p[-pw - 1] + 2 * p[-pw] + p[-pw + 1]);
            out[(y - 1) * bw + x - 1] = std::sqrt(gx * gx + gy * gy);
        }
}

// Fills a patch: the middle from `cell`, the left column from `left` (its right column), the right column
// from `right` (its left column), each nullptr for the cell's own edge repeated; the rows above and below
// repeat the cell's first and last, lines being matched apart.
void fillPatch(double* patch, const double* cell, const double* left, const double* right, int bw, int bh) {
    const int pw = bw + 2;
    for (int y = 0; y < bh; ++y) {
        double* row = patch + (y + 1) * pw;
        for (int x = 0; x < bw; ++x) row[x + 1] = cell[y * bw + x];
        row[0] = left ? left[y * bw + bw - 1] : cell[y * bw];
        row[pw - 1] = right ? right[y * bw] : cell[y * bw + bw - 1];
    }
    for (int x = 0; x < pw; ++x) {
        patch[x] = patch[pw + x];
        patch[(bh + 1) * pw + x] = patch[bh * pw + x];
    }
}

// SSIM of luma at a window compares the drawing's mean with the picture's relative to E = 2μ² + C1, and
// what is left of their difference, its variance there, relative to D = 2σ² + C2, σ² the picture's
// variance in the window (the drawing's taken to be alike). So an error in a flat part counts far more
// than one of the same size where the picture varies, and an error even over a window (a tone a little
// off) hardly counts beside one that varies across it. The windowed error of a cell is that summed over
// its windows: eᵀMe of the error e, M = diag(u) − Gᵀ diag(v) G, G the windows (throughWindows),
// u = Gᵀ(1/D) and v = 1/D − 1/E.
constexpr float kSsimC1 = 6.5025f;   // (0.01 × 255)²
constexpr float kSsimC2 = 58.5225f;  // (0.03 × 255)²

// The picture's terms at every block of a line of `columns` cells (rows of blocks, kBlocksDown of them,
// kBlocksAcross a cell), from Σ luma and Σ luma² of each block (luma 0..255): its windows weighted as
// throughWindows', reaching into the neighbouring cells and mirrored at the line's ends.
void windowTerms(const std::vector<std::int32_t>& sums, const std::vector<std::int32_t>& squares, int columns,
                 std::vector<float>& recipD, std::vector<float>& lessMean) {
    const int w = columns * kBlocksAcross;
    const std::size_t n = static_cast<std::size_t>(w) * kBlocksDown;
    std::vector<std::int32_t> across(n), acrossSquares(n);
    for (int y = 0; y < kBlocksDown; ++y) {
        const std::int32_t* s = sums.data() + static_cast<std::size_t>(y * w);
        const std::int32_t* q = squares.data() + static_cast<std::size_t>(y * w);
        for (int x = 0; x < w; ++x) {
            const int l = x > 0 ? x - 1 : 0, r = x + 1 < w ? x + 1 : w - 1;
            across[static_cast<std::size_t>(y * w + x)] = s[l] + 2 * s[x] + s[r];
            acrossSquares[static_cast<std::size_t>(y * w + x)] = q[l] + 2 * q[x] + q[r];
        }
    }
    recipD.resize(n);
    lessMean.resize(n);
    for (int y = 0; y < kBlocksDown; ++y) {
        const std::size_t up = static_cast<std::size_t>((y > 0 ? y - 1 : 0) * w),
                          at = static_cast<std::size_t>(y * w),
                          down = static_cast<std::size_t>((y + 1 < kBlocksDown ? y + 1 : y) * w);
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(x);
            // 16 × 4 samples: at most 64 × 255 and 64 × 255².
            const float mean =
                static_cast<float>(across[up + i] + 2 * across[at + i] + across[down + i]) / 64;
            const float meanSquare = static_cast<float>(acrossSquares[up + i] + 2 * acrossSquares[at + i] +
                                                        acrossSquares[down + i]) /
                                     64;
            const float variance = std::max(meanSquare - mean * mean, 0.0f);
            const float d = 2 * variance + kSsimC2, e = 2 * mean * mean + kSsimC1;
            const float both = 1 / (d * e);  // one division for 1 / D and 1 / E
            recipD[at + i] = e * both;
            lessMean[at + i] = (e - d) * both;
        }
    }
}

// A vector in sixteen bits for the dot products, `scale` sixteen-bit units to one.
template <int n>
struct Quantized {
    alignas(32) std::int16_t v[n];
    float scale;
};

template <int n>
Quantized<n> quantized(const float* in) {
    // The largest magnitude by the bits, which order as the magnitudes do.
    std::int32_t most = 0;
    for (int i = 0; i < n; ++i)
        most =
            std::max(most, static_cast<std::int32_t>(__builtin_bit_cast(std::uint32_t, in[i]) & 0x7FFFFFFFu));
    const float largest = __builtin_bit_cast(float, most);  // emscripten's library has no std::bit_cast
    Quantized<n> out;
    out.scale = largest > 0 ? 32000 / largest : 1;
    for (int i = 0; i < n; ++i) out.v[i] = static_cast<std::int16_t>(in[i] * out.scale);
    return out;
}

template <int n>
double dotOf(const std::int16_t* a, const Quantized<n>& z, double unit) {
    std::int32_t out;
    dots<n>(a, 1, z.v, &out);
    return out / (unit * z.scale);
}

// (w of the sample's block × h) / 65536 of samples in quarters.
void weightedSamples(const std::int16_t* w, const std::int16_t* h, std::int16_t* out) {
    for (int k = 0; k < 4; ++k)
        for (int b = 0; b < kCoarse; ++b)
            out[k * kCoarse + b] =
                static_cast<std::int16_t>((static_cast<std::int32_t>(w[b]) * h[k * kCoarse + b]) >> 16);
}

std::int32_t sumOf16(const std::int16_t* a) {
    std::int32_t s = 0;
    for (int i = 0; i < kN; ++i) s += a[i];
    return s;
}

template <int n>
double sumOf(const Quantized<n>& z) {
    std::int32_t s = 0;
    for (int i = 0; i < n; ++i) s += z.v[i];
    return s / static_cast<double>(z.scale);
}

// The windows' weights summed over each window, in 16ths, and 255 times it in sixteen bits.
struct WindowWeights {
    float of[kCoarse];
    alignas(32) std::int16_t scaled[kCoarse];
};

const WindowWeights& windowWeights() {
    static const WindowWeights w = [] {
        WindowWeights o{};
        int ones[kCoarse], windows[kCoarse];
        for (int b = 0; b < kCoarse; ++b) ones[b] = 1;
        throughWindows(ones, windows);
        for (int p = 0; p < kCoarse; ++p) {
            o.of[p] = static_cast<float>(windows[p]) / 16;
            o.scaled[p] = static_cast<std::int16_t>(windows[p] * 255 / 16);
        }
        return o;
    }();
    return w;
}

}  // namespace

MatchTuning defaultTuning(CellColours colours) {
    MatchTuning t;
    // Palette colours are farther apart than the errors of luma that matter; weighted more, colour keeps
    // its hue (the colour difference per cell) at some cost in structure.
    if (colours == CellColours::Palette256 || colours == CellColours::Basic16) t.chroma = 0.2f;
    return t;
}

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
    int paletteFirst = 0;  // the xterm index of paletteWork[0]
    // Fixed colours: each glyph's ink over the blocks and its mean; the blocks of a cell.
    int blocksX = 0, blocksY = 0, blocks = 0;
    std::vector<int> blockOf;      // [sample, in quarters] → block
    std::vector<int> blockSize;    // samples in each block
    std::vector<double> blockInk;  // [glyph][block]
    std::vector<double> meanInk;
    double inkRange = 1;
    // Diffusion: what the cells of this line and of the next receive (RGB, or ink for fixed colours).
    std::vector<Vec3> errorHere, errorNext;
    std::vector<float> scores;  // the coarse score of every glyph of a cell
    // 24-bit colour, windowed: the line's pixels cell by cell (in quarters), Σ luma and Σ luma² of its
    // blocks, and its windowTerms.
    std::vector<std::uint32_t> linePixels;
    std::vector<std::int32_t> blockLuma, blockLumaSquares;
    std::vector<float> lineRecipD, lineLessMean;

    explicit State(const MatchSettings& s)
        : settings(s),
          tuning(s.tuning.value_or(defaultTuning(s.colours))),
          table(glyphTable(s.symbols)),
          space{tuning.chroma > 0 ? tuning.chroma : 1.0} {
        if (s.colours == CellColours::Palette256 || s.colours == CellColours::Basic16) {
            paletteFirst = s.colours == CellColours::Palette256 ? 16 : 0;
            const int last = s.colours == CellColours::Palette256 ? 256 : 16;
            for (int i = paletteFirst; i < last; ++i) {
                paletteColour.push_back(xtermColour(i));
                paletteWork.push_back(space.fromColour(xtermColour(i)));
            }
        }
        if (s.colours == CellColours::Fixed) prepareBlocks();
        scores.resize(table.paddedGlyphs);
    }

    void prepareBlocks() {
        blocksX = kCellWidth / std::clamp(tuning.blockWidth, 1, kCellWidth);
        blocksY = kCellHeight / std::clamp(tuning.blockHeight, 1, kCellHeight);
        blocks = blocksX * blocksY;
        // Columns or rows that make no whole block join the last one.
        blockOf.resize(kN);
        blockSize.assign(static_cast<std::size_t>(blocks), 0);
        for (int y = 0; y < kCellHeight; ++y)
            for (int x = 0; x < kCellWidth; ++x) {
                const int b = std::min(y * blocksY / kCellHeight, blocksY - 1) * blocksX +
                              std::min(x * blocksX / kCellWidth, blocksX - 1);
                blockOf[kQuarterOrder[static_cast<std::size_t>(y * kCellWidth + x)]] = b;
                ++blockSize[static_cast<std::size_t>(b)];
            }
        double most = 0;
        for (std::size_t g = 0; g < table.characters.size(); ++g) {
            std::vector<double> ink(static_cast<std::size_t>(blocks), 0.0);
            for (int i = 0; i < kN; ++i)
                ink[static_cast<std::size_t>(blockOf[static_cast<std::size_t>(i)])] +=
                    table.coverage[g * kN + static_cast<std::size_t>(i)];
            for (int b = 0; b < blocks; ++b)
                blockInk.push_back(ink[static_cast<std::size_t>(b)] /
                                   (255.0 * blockSize[static_cast<std::size_t>(b)]));
            meanInk.push_back(table.sum[g] / kNd);
            most = std::max(most, meanInk.back());
        }
        inkRange = (most > 0 ? most : 1) * tuning.inkScale;
    }

    // The error of drawing glyph g in (f, b) (work space) over a cell of this mean, `moment` being
    // Σ a (x − mean) of the glyph's coverage a, less what is the same for every drawing of the cell.
    double drawingError(int g, const Vec3& mean, const Vec3& moment, const Vec3& f, const Vec3& b) const {
        const double s1 = table.sum[static_cast<std::size_t>(g)];
        const double s2 = table.sumSquares[static_cast<std::size_t>(g)];
        const double n1 = s1 - s2, n2 = kNd - 2 * s1 + s2;
        double e = 0;
        for (int c = 0; c < 3; ++c) {
            const double total = kNd * mean[c];
            const double inked = moment[c] + mean[c] * s1;
            e += -2 * (b[c] * (total - inked) + f[c] * inked) + b[c] * b[c] * n2 + 2 * b[c] * f[c] * n1 +
                 f[c] * f[c] * s2;
        }
        return e;
    }

    // The least-squares pair (work space) of glyph g for a cell of this mean and these moments.
    void fit(int g, const Vec3& mean, const Vec3& moment, Vec3& f, Vec3& b) const {
        const double s1 = table.sum[static_cast<std::size_t>(g)],
                     s2 = table.sumSquares[static_cast<std::size_t>(g)];
        const double spread = s2 - s1 * s1 / kNd;
        for (int c = 0; c < 3; ++c) {
            const double slope = moment[c] / spread;
            b[c] = mean[c] - slope * s1 / kNd;
            f[c] = b[c] + slope;
        }
    }

    // The palette entries (indexes into paletteWork) worth trying for a colour wanted (RGB).
    void paletteNear(const Vec3& rgb, int count, std::vector<int>& out) const {
        out.clear();
        if (settings.colours == CellColours::Palette256) {
            // The cube's levels on either side in each channel, and the two nearest grays.
            int lo[3];
            for (int c = 0; c < 3; ++c) {
                const double v = std::clamp(rgb[c], 0.0, 255.0);
                int i = 0;
                while (i < 4 && kCubeLevels[static_cast<std::size_t>(i + 1)] <= v) ++i;
                lo[c] = i;
            }
            for (int r = lo[0]; r <= lo[0] + 1; ++r)
                for (int g = lo[1]; g <= lo[1] + 1; ++g)
                    for (int b = lo[2]; b <= lo[2] + 1; ++b) out.push_back(36 * r + 6 * g + b);
            const double gray = (rgb[0] + rgb[1] + rgb[2]) / 3;
            const int k = std::clamp(static_cast<int>(std::floor((gray - 8) / 10)), 0, 23);
            out.push_back(216 + k);
            if (k < 23) out.push_back(216 + k + 1);
            return;
        }
        // 16 colours: the nearest `count` in the work space.
        const Vec3 w = space.fromRgb(rgb[0], rgb[1], rgb[2]);
        std::array<std::pair<double, int>, 16> d;
        for (std::size_t i = 0; i < 16; ++i) {
            double s = 0;
            for (int c = 0; c < 3; ++c) s += (paletteWork[i][c] - w[c]) * (paletteWork[i][c] - w[c]);
            d[i] = {s, static_cast<int>(i)};
        }
        const int k = std::min(count, 16);
        std::partial_sort(d.begin(), d.begin() + k, d.end());
        for (int i = 0; i < k; ++i) out.push_back(d[static_cast<std::size_t>(i)].second);
    }

    // With recipD and lessMean (the cell's windowTerms by block) by the windowed error, else plain.
    Cell matchColourCell(const std::uint32_t* pixels, const Vec3& shift, const float* recipD = nullptr,
                         const float* lessMean = nullptr);
    void matchColourLine(std::span<const std::uint32_t* const> rows, int width, int line,
                         std::vector<Cell>& cells);
    void matchFixedLine(std::span<const std::uint32_t* const> rows, int width, int line,
                        std::vector<Cell>& cells);
};

Cell CellMatcher::State::matchColourCell(const std::uint32_t* pixels, const Vec3& shift, const float* recipD,
                                         const float* lessMean) {
    // Luma and the blue and red differences, in 256ths of a channel value, and their sums.
    alignas(32) std::int32_t x[3][kN];
    std::int32_t sums[3] = {0, 0, 0};
    for (int i = 0; i < kN; ++i) {
        const std::uint32_t p = pixels[i];
        const std::int32_t r = static_cast<std::int32_t>(p & 255u),
                           g = static_cast<std::int32_t>((p >> 8) & 255u),
                           b = static_cast<std::int32_t>((p >> 16) & 255u);
        const std::int32_t y = kLumaR * r + kLumaG * g + kLumaB * b;
        x[0][i] = y;
        x[1][i] = 256 * b - y;
        x[2][i] = 256 * r - y;
    }
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < kN; ++i) sums[c] += x[c][i];
    // Each less the mean, as h = 128 (x − mean) in channel values, and their products' sums.
    alignas(32) std::int16_t h[3][kN];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < kN; ++i) h[c][i] = static_cast<std::int16_t>((kN * x[c][i] - sums[c]) >> 8);
    // The covariance of the 2 × 2 samples' means is the cell's but for its finest detail, which does
    // not turn the main axis of colour.
    alignas(32) std::int16_t hc[3][kCoarse];
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < kCoarse; ++b) hc[c][b] = static_cast<std::int16_t>(coarseSample(h[c], b) >> 2);
    std::int64_t products[3][3] = {};
    for (int a = 0; a < 3; ++a)
        for (int b = a; b < 3; ++b) {
            std::int64_t s = 0;
            for (int i = 0; i < kCoarse; ++i) s += static_cast<std::int32_t>(hc[a][i]) * hc[b][i];
            products[a][b] = s * 4;
        }
    const double weight[3] = {1, space.chroma, space.chroma};
    double cov[3][3];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            cov[a][b] = weight[a] * weight[b] * static_cast<double>(a <= b ? products[a][b] : products[b][a]);
    const double total = cov[0][0] + cov[1][1] + cov[2][2];

    // The cell in the work space: its mean moved by the dither, and what a coverage's moments are in it.
    Vec3 target;
    const Vec3 shiftWork = space.fromRgb(shift[0], shift[1], shift[2]);
    for (int c = 0; c < 3; ++c) target[c] = weight[c] * sums[c] / (256.0 * kN) + shiftWork[c];
    const auto momentOf = [&](int g) {
        const std::int16_t* a = &table.coverage[static_cast<std::size_t>(g) * kN];
        Vec3 m;
        for (int c = 0; c < 3; ++c) m[c] = weight[c] * fineDot(a, h[c]) / (255.0 * kN);
        return m;
    };

    struct Candidate {
        int glyph;
        Vec3 moment;  // Σ a (x − mean)
    };
    std::array<Candidate, 24> candidates;
    int count = 0;
    // Variation below a quarter of a channel value per sample is no structure to draw.
    if (total > 0.25 * kN * kN * kN) {
        // The main axis of the cell's colours, by a few power steps from the axis that varies most.
        int axis = cov[1][1] > cov[0][0] ? 1 : 0;
        if (cov[2][2] > cov[axis][axis]) axis = 2;
        Vec3 u;
        u[axis] = 1;
        for (int step = 0; step < 6; ++step) {
            Vec3 v;
            double norm = 0;
            for (int a = 0; a < 3; ++a) {
                v[a] = cov[a][0] * u[0] + cov[a][1] * u[1] + cov[a][2] * u[2];
                norm += v[a] * v[a];
            }
            if (norm <= 0) break;
            norm = 1 / std::sqrt(norm);
            for (int a = 0; a < 3; ++a) u[a] = v[a] * norm;
        }
        // The samples along the axis, in sixteen bits, exactly from the integers.
        std::int32_t along[3];
        for (int c = 0; c < 3; ++c) along[c] = static_cast<std::int32_t>(std::lround(256 * u[c] * weight[c]));
        alignas(32) std::int32_t z32[kN];
        std::int32_t most = 0;
        for (int i = 0; i < kN; ++i) {
            z32[i] = along[0] * h[0][i] + along[1] * h[1][i] + along[2] * h[2][i];
            most = std::max(most, z32[i] < 0 ? -z32[i] : z32[i]);
        }
        const int shiftBits =
            std::max(0, static_cast<int>(std::bit_width(static_cast<std::uint32_t>(most))) - 15);
        alignas(32) std::int16_t z[kN];
        for (int i = 0; i < kN; ++i) z[i] = static_cast<std::int16_t>(z32[i] >> shiftBits);
        alignas(32) std::int16_t zc[kCoarse];
        for (int b = 0; b < kCoarse; ++b) zc[b] = static_cast<std::int16_t>(coarseSample(z, b) >> 2);
        // Every glyph by the coarse samples, the best of them by every sample, the best few of those fitted:
        // each by the variation it explains along the axis.
        coarseScores(table.coarse.data(), table.paddedGlyphs, zc, table.coarseRank.data(), scores.data());
        std::array<Ranked, 64> rough;
        int roughKept = 0;
        const int roughWant = std::clamp(tuning.shortlist, 1, static_cast<int>(rough.size()));
        // What a score must pass: above 0 until the shortlist is full, then above its last. Sixteen scores
        // are held against it at once; few pass once the shortlist is full. Sixteen glyphs score at least
        // the least of the maxima of the sixteen lanes, so while the shortlist is no longer, a score below
        // that least maximum would not stay on it: it starts there (a score equal to it may stay).
        float threshold = 0;
        if (roughWant <= 16)
            threshold =
                std::max(0.0f, std::nextafter(leastLaneMaximum(scores.data(), table.paddedGlyphs), 0.0f));
        const float first = threshold;
        for (std::size_t g0 = 0; g0 < table.paddedGlyphs; g0 += 16)
            for (unsigned bits = scoresAbove(&scores[g0], threshold); bits != 0; bits &= bits - 1) {
                const std::size_t g = g0 + static_cast<std::size_t>(std::countr_zero(bits));
                const float score = scores[g];
                if (score <= threshold) continue;  // the threshold rose within these sixteen
                roughKept = keepBest(rough, roughKept, roughWant, score, static_cast<int>(g));
                if (roughKept == roughWant)
                    threshold = std::max(first, rough[static_cast<std::size_t>(roughKept - 1)].score);
            }
        std::array<Ranked, 24> best;
        int kept = 0;
        const int want = std::clamp(tuning.candidates, 1, static_cast<int>(best.size()));
        for (int k = 0; k < roughKept; ++k) {
            const int g = rough[static_cast<std::size_t>(k)].glyph;
            const float d = static_cast<float>(fineDot(&table.coverage[static_cast<std::size_t>(g) * kN], z));
            kept = keepBest(best, kept, want, d * d * table.rank[static_cast<std::size_t>(g)], g);
        }
        for (int k = 0; k < kept; ++k) {
            const int g = best[static_cast<std::size_t>(k)].glyph;
            candidates[static_cast<std::size_t>(count++)] = {g, momentOf(g)};
        }
    }

    Cell chosen;
    double chosenError = std::numeric_limits<double>::infinity();
    const auto consider = [&](int g, const Vec3& moment, Colour f, Colour b, int fi, int bi) {
        const double e = drawingError(g, target, moment, space.fromColour(f), space.fromColour(b));
        if (e < chosenError) {
            chosenError = e;
            chosen = {
                table.characters[static_cast<std::size_t>(g)], f, b, fi, bi, static_cast<std::uint16_t>(g)};
        }
    };
    const Vec3 targetRgb = space.toRgb(target);

    // A cell with no structure to draw is its mean, as without the windows.
    if (settings.colours == CellColours::TrueColour && recipD && count > 0) {
        // The luma x of the samples (the dither's shift apart), and what the windows see of it.
        const WindowWeights& weights = windowWeights();
        float blockX[kCoarse], seenX[kCoarse], u[kCoarse], v1[kCoarse], vx[kCoarse];
        for (int b = 0; b < kCoarse; ++b) blockX[b] = static_cast<float>(coarseSample(x[0], b)) / 256;
        // What the windows see of x (Σ weights/16 × Σx/4), and u of a sample of each block: Σ over the
        // windows of their weight for it (a quarter of the block's) / D.
        throughWindows(blockX, seenX);
        throughWindows(recipD, u);
        for (int p = 0; p < kCoarse; ++p) {
            seenX[p] /= 64;
            u[p] /= 64;
            v1[p] = lessMean[p] * weights.of[p];
            vx[p] = lessMean[p] * seenX[p];
        }
        const auto tu = quantized<kCoarse>(u), tv = quantized<kCoarse>(lessMean),
                   tv1 = quantized<kCoarse>(v1), tvx = quantized<kCoarse>(vx);
        // Σ u a x as Σ u a (x − mean) + mean Σ u a, of the samples less their mean h (128 to one).
        alignas(32) std::int16_t uh[kN];
        weightedSamples(tu.v, h[0], uh);
        const double uhUnit = tu.scale * 128.0 / 65536;
        const double mean = target[0] - shiftWork[0];  // the dither's shift comes in below
        const double sumU = 4 * sumOf(tu);
        const double s11 = sumU - dotOf(weights.scaled, tv1, 255);
        // The dither moves every sample alike: x + s gives s1x + s·s11 and sxa + s·s1a.
        const double s1x =
            sumOf16(uh) / uhUnit + mean * sumU - dotOf(weights.scaled, tvx, 255) + shiftWork[0] * s11;
        // Chroma counts by plain squared error, in the units of u.
        const double chromaWeight = sumU / kNd;
        // Higher is better: the windowed error the best colours of a character take away.
        int best = table.blank;
        double bestScore = s11 > 0 ? s1x * s1x / s11 : 0;
        for (int k = 0; k < count; ++k) {
            const Candidate& c = candidates[static_cast<std::size_t>(k)];
            const std::size_t g = static_cast<std::size_t>(c.glyph);
            const std::int16_t* seen = &table.seen[g * kCoarse];
            const double saa = dotOf(&table.blockSquares[g * kCoarse], tu, 255) -
                               dotOf(&table.seenSquares[g * kCoarse], tv, 255);
            const double sua = dotOf(&table.blockSum[g * kCoarse], tu, 255);
            const double s1a = sua - dotOf(seen, tv1, 255);
            const double sxa = fineDot(&table.coverage[g * kN], uh) / (255 * uhUnit) + mean * sua -
                               dotOf(seen, tvx, 255) + shiftWork[0] * s1a;
            const double det = s11 * saa - s1a * s1a;
            const double luma = det > 1e-9 * s11 * saa
                                    ? (saa * s1x * s1x - 2 * s1a * s1x * sxa + s11 * sxa * sxa) / det
                                    : bestScore;
            const double spread = table.sumSquares[g] - table.sum[g] * table.sum[g] / kNd;
            const double chroma =
                spread > 0 ? (c.moment[1] * c.moment[1] + c.moment[2] * c.moment[2]) / spread : 0;
            const double score = luma + chromaWeight * chroma;
            if (score > bestScore) bestScore = score, best = c.glyph;
        }
        // Its colours: least squares weighted by 1 / D, for each channel of the work space. The sums are
        // exact but for the weights' rounding, so that a cell drawn in a character gives back its colours.
        const std::size_t g = static_cast<std::size_t>(best);
        const auto tw = quantized<kCoarse>(recipD);
        const std::int16_t* a = &table.coverage[g * kN];
        // By block: Σa, Σa², and of the samples less their mean h, Σh and Σah.
        std::int32_t sa[kCoarse] = {}, saa[kCoarse] = {}, sh[3][kCoarse] = {}, sah[3][kCoarse] = {};
        for (int k = 0; k < 4; ++k)
            for (int bl = 0; bl < kCoarse; ++bl) {
                const std::int32_t v = a[k * kCoarse + bl];
                sa[bl] += v;
                saa[bl] += v * v;
            }
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 4; ++k)
                for (int bl = 0; bl < kCoarse; ++bl) {
                    const std::int32_t v = h[c][k * kCoarse + bl];
                    sh[c][bl] += v;
                    sah[c][bl] += a[k * kCoarse + bl] * v;
                }
        double w1 = 0, wa = 0, waa = 0, wh[3] = {0, 0, 0}, wah[3] = {0, 0, 0};
        for (int bl = 0; bl < kCoarse; ++bl) {
            const double w = tw.v[bl];
            w1 += w, wa += w * sa[bl], waa += w * saa[bl];
            for (int c = 0; c < 3; ++c) wh[c] += w * sh[c][bl], wah[c] += w * sah[c][bl];
        }
        const double sw = 4 * w1 / tw.scale, swa = wa / (255.0 * tw.scale),
                     swaa = waa / (255.0 * 255.0 * tw.scale);
        Vec3 total, inkedWork;
        for (int c = 0; c < 3; ++c) {
            // h is 128 (x − mean); target is the mean, with the dither's shift.
            total[c] = weight[c] * wh[c] / (128.0 * tw.scale) + target[c] * sw;
            inkedWork[c] = weight[c] * wah[c] / (128.0 * 255.0 * tw.scale) + target[c] * swa;
        }
        const double det = sw * swaa - swa * swa;
        if (best == table.blank || !(det > 1e-9 * sw * swaa) || !(sw > 0)) {
            Vec3 mean;
            for (int c = 0; c < 3; ++c) mean[c] = sw > 0 ? total[c] / sw : target[c];
            const Colour flat = rgbColour(space.toRgb(mean));
            return {table.characters[static_cast<std::size_t>(table.blank)],
                    flat,
                    flat,
                    -1,
                    -1,
                    static_cast<std::uint16_t>(table.blank)};
        }
        Vec3 f, b;
        for (int c = 0; c < 3; ++c) {
            const double d = (sw * inkedWork[c] - swa * total[c]) / det;
            b[c] = (total[c] - swa * d) / sw;
            f[c] = b[c] + d;
        }
        // A colour beyond black or white is held there and the other refitted to it, channel by channel.
        const double n1 = swa - swaa, n2 = sw - 2 * swa + swaa;
        const Vec3 fr = space.toRgb(f), br = space.toRgb(b), inked = space.toRgb(inkedWork),
                   all = space.toRgb(total);
        Vec3 fc = fr, bc = br;
        for (int ch = 0; ch < 3; ++ch) {
            const double paper = all[ch] - inked[ch];  // Σ w (1 − a) x
            if (fr[ch] < 0 || fr[ch] > 255) {
                fc[ch] = std::clamp(fr[ch], 0.0, 255.0);
                if (n2 > 0) bc[ch] = (paper - fc[ch] * n1) / n2;
            } else if (br[ch] < 0 || br[ch] > 255) {
                bc[ch] = std::clamp(br[ch], 0.0, 255.0);
                if (swaa > 0) fc[ch] = (inked[ch] - bc[ch] * n1) / swaa;
            }
        }
        return {table.characters[g], rgbColour(fc), rgbColour(bc), -1, -1, static_cast<std::uint16_t>(g)};
    }

    if (settings.colours == CellColours::TrueColour) {
        const Colour flat = rgbColour(targetRgb);
        consider(table.blank, {}, flat, flat, -1, -1);
        for (int k = 0; k < count; ++k) {
            const Candidate& c = candidates[static_cast<std::size_t>(k)];
            const std::size_t g = static_cast<std::size_t>(c.glyph);
            Vec3 f, b;
            fit(c.glyph, target, c.moment, f, b);
            // A colour beyond black or white is held there and the other refitted to it, channel by channel.
            const double s1 = table.sum[g], s2 = table.sumSquares[g];
            const double n1 = s1 - s2, n2 = kNd - 2 * s1 + s2;
            Vec3 inkedWork;
            for (int ch = 0; ch < 3; ++ch) inkedWork[ch] = c.moment[ch] + target[ch] * s1;
            const Vec3 fr = space.toRgb(f), br = space.toRgb(b), inked = space.toRgb(inkedWork);
            Vec3 fc = fr, bc = br;
            for (int ch = 0; ch < 3; ++ch) {
                const double paper = targetRgb[ch] * kNd - inked[ch];  // Σ (1 − a) x
                if (fr[ch] < 0 || fr[ch] > 255) {
                    fc[ch] = std::clamp(fr[ch], 0.0, 255.0);
                    if (n2 > 0) bc[ch] = (paper - fc[ch] * n1) / n2;
                } else if (br[ch] < 0 || br[ch] > 255) {
                    bc[ch] = std::clamp(br[ch], 0.0, 255.0);
                    if (s2 > 0) fc[ch] = (inked[ch] - bc[ch] * n1) / s2;
                }
            }
            consider(c.glyph, c.moment, rgbColour(fc), rgbColour(bc), -1, -1);
        }
        return chosen;
    }

    // Palette colours: around the fitted pair for each shape, and the mixes of near colours for the
    // characters that ink evenly.
    std::vector<int> fs, bs;
    const int near = settings.colours == CellColours::Basic16 ? 4 : 0;
    for (int k = 0; k < count; ++k) {
        const Candidate& c = candidates[static_cast<std::size_t>(k)];
        Vec3 f, b;
        fit(c.glyph, target, c.moment, f, b);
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
        if (table.sum[static_cast<std::size_t>(g)] == kNd) continue;  // the blank with its colours swapped
        for (int bi : fs) {
            const Colour paper = paletteColour[static_cast<std::size_t>(bi)];
            if (blank) {
                consider(g, {}, paper, paper, bi + paletteFirst, bi + paletteFirst);
                continue;
            }
            for (int fi : fs)
                if (fi != bi)
                    consider(g, {}, paletteColour[static_cast<std::size_t>(fi)], paper, fi + paletteFirst,
                             bi + paletteFirst);
        }
    }
    return chosen;
}

void CellMatcher::State::matchColourLine(std::span<const std::uint32_t* const> rows, int width, int line,
                                         std::vector<Cell>& cells) {
    const int columns = (width + kCellWidth - 1) / kCellWidth;
    cells.resize(static_cast<std::size_t>(std::max(columns, 0)));
    const bool diffusing = settings.dither == Dither::Diffusion;
    if (diffusing && (line == 0 || errorHere.size() != static_cast<std::size_t>(columns + 2))) {
        errorHere.assign(static_cast<std::size_t>(columns + 2), {});
        errorNext.assign(static_cast<std::size_t>(columns + 2), {});
    }
    const bool windowed = settings.colours == CellColours::TrueColour && tuning.windowed != 0 && columns > 0;
    const std::size_t nc = static_cast<std::size_t>(std::max(columns, 0));
    if (windowed) {
        // The picture's terms need the blocks of the neighbours on either side.
        linePixels.resize(nc * kN);
        blockLuma.resize(nc * kCoarse);
        blockLumaSquares.resize(nc * kCoarse);
        const std::size_t w = nc * kBlocksAcross;
        for (std::size_t c = 0; c < nc; ++c) {
            std::uint32_t* p = &linePixels[c * kN];
            gatherCell(rows, width, static_cast<int>(c), p);
            std::int32_t luma[kN];
            for (int i = 0; i < kN; ++i)
                luma[i] = (kLumaR * static_cast<std::int32_t>(p[i] & 255u) +
                           kLumaG * static_cast<std::int32_t>((p[i] >> 8) & 255u) +
                           kLumaB * static_cast<std::int32_t>((p[i] >> 16) & 255u) + 128) >>
                          8;
            for (int b = 0; b < kCoarse; ++b) {
                std::int32_t s = 0, q = 0;
                for (int k = 0; k < 4; ++k)
                    s += luma[b + k * kCoarse], q += luma[b + k * kCoarse] * luma[b + k * kCoarse];
                const std::size_t at = static_cast<std::size_t>(b / kBlocksAcross) * w + c * kBlocksAcross +
                                       static_cast<std::size_t>(b % kBlocksAcross);
                blockLuma[at] = s;
                blockLumaSquares[at] = q;
            }
        }
        windowTerms(blockLuma, blockLumaSquares, columns, lineRecipD, lineLessMean);
    }
    alignas(32) std::uint32_t pixels[kN];
    float cellRecipD[kCoarse], cellLessMean[kCoarse];
    for (int cx = 0; cx < columns; ++cx) {
        const std::uint32_t* cellPixels = pixels;
        if (windowed) {
            cellPixels = &linePixels[static_cast<std::size_t>(cx) * kN];
            for (int b = 0; b < kCoarse; ++b) {
                const std::size_t at = static_cast<std::size_t>(b / kBlocksAcross) * nc * kBlocksAcross +
                                       static_cast<std::size_t>(cx * kBlocksAcross + b % kBlocksAcross);
                cellRecipD[b] = lineRecipD[at];
                cellLessMean[b] = lineLessMean[at];
            }
        } else {
            gatherCell(rows, width, cx, pixels);
        }
        Vec3 shift{};
        Vec3 mean{};
        if (diffusing) {
            for (int i = 0; i < kN; ++i) {
                const Vec3 p = colourRgb(cellPixels[i]);
                for (int c = 0; c < 3; ++c) mean[c] += p[c] / kNd;
            }
            // What the cell can be is at most white and at least black.
            shift = errorHere[static_cast<std::size_t>(cx) + 1];
            for (int c = 0; c < 3; ++c) shift[c] = std::clamp(shift[c], -mean[c], 255 - mean[c]);
        } else if (settings.dither == Dither::Ordered) {
            const double o = orderedOffset(cx, line) * tuning.orderedSpread;
            shift = {{o, o, o}};
        }
        const Cell cell = windowed ? matchColourCell(cellPixels, shift, cellRecipD, cellLessMean)
                                   : matchColourCell(cellPixels, shift);
        cells[static_cast<std::size_t>(cx)] = cell;
        if (diffusing) {
            const double inked = table.sum[cell.glyph] / kNd;
            const Vec3 f = colourRgb(cell.foreground), b = colourRgb(cell.background);
            Vec3 e;
            for (int c = 0; c < 3; ++c) e[c] = mean[c] + shift[c] - (b[c] + inked * (f[c] - b[c]));
            diffuse(errorHere, errorNext, cx, e, tuning.diffusion);
        }
    }
    if (diffusing) {
        errorHere.swap(errorNext);
        std::fill(errorNext.begin(), errorNext.end(), Vec3{});
    }
}

void CellMatcher::State::matchFixedLine(std::span<const std::uint32_t* const> rows, int width, int line,
                                        std::vector<Cell>& cells) {
    const int columns = (width + kCellWidth - 1) / kCellWidth;
    const std::size_t nc = static_cast<std::size_t>(std::max(columns, 0));
    cells.resize(nc);
    const bool light = settings.background == Background::Light;
    const bool diffusing = settings.dither == Dither::Diffusion;
    if (diffusing && (line == 0 || errorHere.size() != nc + 2)) {
        errorHere.assign(nc + 2, {});
        errorNext.assign(nc + 2, {});
    }
    const Colour ink = fixedInk(settings.background), paper = fixedPaper(settings.background);
    const double toneWeight = tuning.toneWeight * blocks;
    const double gradientWeight = tuning.gradientWeight;
    const std::size_t nb = static_cast<std::size_t>(blocks);
    const std::size_t glyphs = table.characters.size();
    // The whole line's wanted ink by blocks first: the edges look at the next cell's.
    std::vector<double> wantedBlocks(nb * nc);
    std::vector<double> wantedMeans(nc);
    alignas(32) std::uint32_t pixels[kN];
    std::vector<std::int32_t> blockSums(nb);
    for (std::size_t c = 0; c < nc; ++c) {
        gatherCell(rows, width, static_cast<int>(c), pixels);
        std::fill(blockSums.begin(), blockSums.end(), 0);
        std::int32_t sum = 0;
        for (int i = 0; i < kN; ++i) {
            const std::uint32_t p = pixels[i];
            std::int32_t y = kLumaR * static_cast<std::int32_t>(p & 255u) +
                             kLumaG * static_cast<std::int32_t>((p >> 8) & 255u) +
                             kLumaB * static_cast<std::int32_t>((p >> 16) & 255u);
            if (light) y = 255 * 256 - y;
            blockSums[static_cast<std::size_t>(blockOf[static_cast<std::size_t>(i)])] += y;
            sum += y;
        }
        for (std::size_t b = 0; b < nb; ++b)
            wantedBlocks[c * nb + b] = blockSums[b] * inkRange / (255.0 * 256 * blockSize[b]);
        wantedMeans[c] = sum * inkRange / (255.0 * 256 * kN);
    }
    constexpr int kShortlist = 12;
    const int want = gradientWeight > 0 ? kShortlist : 1;
    std::vector<std::array<Ranked, kShortlist>> shortlists(nc);
    std::vector<int> kept(nc), chosen(nc);
    std::vector<double> patch(static_cast<std::size_t>((blocksX + 2) * (blocksY + 2)));
    std::vector<double> wantedGradient(nb), gradient(nb), shifted(nb);
    std::vector<float> errors(glyphs);
    // Among a cell's shortlist, the glyph whose edges with its neighbours (the chosen glyph on the left,
    // the wanted ink on the right) are most like the picture's.
    const auto byEdges = [&](std::size_t c) {
        const double* here = &wantedBlocks[c * nb];
        const double* left = c > 0 ? &blockInk[static_cast<std::size_t>(chosen[c - 1]) * nb] : nullptr;
        const double* right = c + 1 < nc ? here + nb : nullptr;
        fillPatch(patch.data(), here, c > 0 ? here - nb : nullptr, right, blocksX, blocksY);
        blockGradients(patch.data(), blocksX, blocksY, wantedGradient.data());
        double bestError = std::numeric_limits<double>::infinity();
        int best = shortlists[c][0].glyph;
        for (int k = 0; k < kept[c]; ++k) {
            const auto [base, g] = shortlists[c][static_cast<std::size_t>(k)];
            fillPatch(patch.data(), &blockInk[static_cast<std::size_t>(g) * nb], left, right, blocksX,
                      blocksY);
            blockGradients(patch.data(), blocksX, blocksY, gradient.data());
            double e = -base;
            for (std::size_t b = 0; b < nb; ++b) {
                const double d = gradient[b] - wantedGradient[b];
                e += gradientWeight * d * d;
            }
            if (e < bestError) bestError = e, best = g;
        }
        return best;
    };
    for (std::size_t c = 0; c < nc; ++c) {
        const double mean = wantedMeans[c];
        double shift = 0;
        if (diffusing)
            shift = std::clamp(errorHere[c + 1][0], -mean, inkRange - mean);
        else if (settings.dither == Dither::Ordered)
            shift = orderedOffset(static_cast<int>(c), line) * tuning.orderedSpread / 255 * inkRange;
        for (std::size_t b = 0; b < nb; ++b) shifted[b] = wantedBlocks[c * nb + b] + shift;
        const double wantedMean = mean + shift;
        // The best few by blocks and tone (scores are the errors negated, so that higher is better).
        for (std::size_t g = 0; g < glyphs; ++g) {
            const double* p = &blockInk[g * nb];
            double e = 0;
            for (std::size_t b = 0; b < nb; ++b) e += (shifted[b] - p[b]) * (shifted[b] - p[b]);
            const double t = wantedMean - meanInk[g];
            errors[g] = static_cast<float>(e + toneWeight * t * t);
        }
        int& n = kept[c];
        n = 0;
        for (std::size_t g = 0; g < glyphs; ++g)
            n = keepBest(shortlists[c], n, want, -errors[g], static_cast<int>(g));
        chosen[c] = gradientWeight > 0 && !diffusing ? byEdges(c) : shortlists[c][0].glyph;
        if (diffusing)
            diffuse(errorHere, errorNext, static_cast<int>(c),
                    {{wantedMean - meanInk[static_cast<std::size_t>(chosen[c])], 0, 0}}, tuning.diffusion);
    }
    for (std::size_t c = 0; c < nc; ++c) {
        const int g = chosen[c];
        cells[c] = {
            table.characters[static_cast<std::size_t>(g)], ink, paper, -1, -1, static_cast<std::uint16_t>(g)};
    }
    if (diffusing) {
        errorHere.swap(errorNext);
        std::fill(errorNext.begin(), errorNext.end(), Vec3{});
    }
}

CellMatcher::CellMatcher(const MatchSettings& settings) : state_(std::make_unique<State>(settings)) {}
CellMatcher::~CellMatcher() = default;

const MatchSettings& CellMatcher::settings() const { return state_->settings; }

bool CellMatcher::carriesError() const { return state_->settings.dither == Dither::Diffusion; }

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
