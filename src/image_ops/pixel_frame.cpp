#include "image_ops/pixel_frame.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

#include "image_ops/crop.h"
#include "image_ops/resize.h"

namespace pixolune::image_ops {
namespace {

using Word = std::uint32_t;
constexpr Word kOpaque = Picture::kOpaque;

constexpr int channelSum(Word v) {
    return static_cast<int>(v & 255u) + static_cast<int>((v >> 8) & 255u) +
           static_cast<int>((v >> 16) & 255u);
}

constexpr Word grayWord(int level) { return static_cast<Word>(level) * 0x010101u | kOpaque; }

constexpr int clampChannel(int c) { return std::clamp(c, 0, 255); }

// Tone reduction and grayscale depend only on the channel sum (0..765), so a table built from the rules
// once per run replaces the per-pixel arithmetic.
using SumTable = std::array<Word, 766>;

SumTable toneTable(int levels) {
    SumTable t{};
    for (int sum = 0; sum < static_cast<int>(t.size()); ++sum)
        t[static_cast<std::size_t>(sum)] = grayWord(toneLevel(grayValue(sum, 0, 0), levels));
    return t;
}

SumTable grayTable() {
    SumTable t{};
    for (int sum = 0; sum < static_cast<int>(t.size()); ++sum)
        t[static_cast<std::size_t>(sum)] = grayWord(grayValue(sum, 0, 0));
    return t;
}

// A channel move depends only on the channel value and the strength: one table per channel, holding the
// moved value already in its byte of the word.
using ChannelTable = std::array<Word, 256>;

ChannelTable moveTable(Move m, float d, int shift) {
    ChannelTable t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<Word>(clampChannel(moveChannel(m, c, d))) << shift;
    return t;
}

// The loop of the colour rules: H once, the width anew at every row, the hook after every row.
// Kernel: void(Word* row, int width, int y), rewriting the row in place.
template <class Kernel>
LoopOutcome rewriteRows(PictureSurface& view, const RowHook& hook, Kernel&& kernel) {
    Picture& image = view.drawnImage();
    const int h = view.height();
    for (int y = 0; y < h; ++y) {
        if (y < image.height()) kernel(image.row(y), image.width(), y);
        view.notifyChanged();
        if (hook && !hook(y + 1)) return LoopOutcome::Stopped;
    }
    return LoopOutcome::Completed;
}

LoopOutcome runTone(PictureSurface& view, const SumTable& table, const RowHook& hook) {
    return rewriteRows(view, hook, [&table](Word* row, int w, int) {
        for (int x = 0; x < w; ++x) row[x] = table[static_cast<std::size_t>(channelSum(row[x]))];
    });
}

LoopOutcome runNegative(PictureSurface& view, const RowHook& hook) {
    return rewriteRows(view, hook, [](Word* row, int w, int) {
        for (int x = 0; x < w; ++x) row[x] ^= 0xFFFFFFu;
    });
}

LoopOutcome runMoves(PictureSurface& view, ChannelMoves moves, float d, const RowHook& hook) {
    const ChannelTable red = moveTable(moves.red, d, 0);
    const ChannelTable green = moveTable(moves.green, d, 8);
    const ChannelTable blue = moveTable(moves.blue, d, 16);
    return rewriteRows(view, hook, [&](Word* row, int w, int) {
        for (int x = 0; x < w; ++x) {
            const Word v = row[x];
            row[x] = red[v & 255u] | green[(v >> 8) & 255u] | blue[(v >> 16) & 255u] | kOpaque;
        }
    });
}

LoopOutcome runShade(PictureSurface& view, Corner corner, float d, const RowHook& hook) {
    const float k = shadeConstant(d);
    const int h = view.height();
    // u depends on the column alone; recomputed only if the width were to change between rows.
    std::vector<double> us;
    return rewriteRows(view, hook, [&](Word* row, int w, int y) {
        if (static_cast<int>(us.size()) != w) {
            us.resize(static_cast<std::size_t>(w));
            for (int x = 0; x < w; ++x)
                us[static_cast<std::size_t>(x)] = shadeTermU(corner, shadePosition(x, w));
        }
        const double v = shadeTermV(corner, shadePosition(y, h));
        for (int x = 0; x < w; ++x) {
            const double f = shadeFactorFromTerms(us[static_cast<std::size_t>(x)], v, k);
            const Word c = row[x];
            const int r = clampChannel(shadeChannel(static_cast<int>(c & 255u), f));
            const int g = clampChannel(shadeChannel(static_cast<int>((c >> 8) & 255u), f));
            const int b = clampChannel(shadeChannel(static_cast<int>((c >> 16) & 255u), f));
            row[x] = static_cast<Word>(r) | static_cast<Word>(g) << 8 | static_cast<Word>(b) << 16 | kOpaque;
        }
    });
}

// Mirror and rotation: the view is only read during the loop, so no pixel is overwritten before it is
// read; the result reaches the view in one copy after the last row.
LoopOutcome runGeometric(PictureSurface& view, PictureSurface& scratch, Geometry g, const RowHook& hook) {
    assert(&view != &scratch);
    const int w0 = view.width();
    const int h0 = view.height();
    const Size size = scratchSize(g, w0, h0);
    scratch.resize(size.width, size.height);
    Picture& out = scratch.drawnImage();
    const Picture& in = view.image();
    const auto sw = static_cast<std::ptrdiff_t>(out.width());
    const auto sh = static_cast<std::ptrdiff_t>(out.height());
    for (int y = 0; y < h0; ++y) {
        if (y < in.height() && sw > 0 && sh > 0) {
            // Within the size the scratch was made for, whatever the view does meanwhile.
            const int w = std::min(in.width(), w0);
            const Word* src = in.row(y);
            switch (g) {
                case Geometry::MirrorLeftRight: {
                    Word* dst = out.row(y) + (sw - 1);
                    for (int x = 0; x < w; ++x) dst[-x] = src[x];
                    break;
                }
                case Geometry::MirrorTopBottom:
                    std::copy(src, src + w, out.row(static_cast<int>(sh - 1 - y)));
                    break;
                case Geometry::TurnClockwise: {
                    Word* dst = out.row(0) + (sw - 1 - y);
                    for (int x = 0; x < w; ++x) dst[x * sw] = src[x];
                    break;
                }
                case Geometry::TurnCounterClockwise: {
                    Word* dst = out.row(static_cast<int>(sh - 1)) + y;
                    for (int x = 0; x < w; ++x) dst[-x * sw] = src[x];
                    break;
                }
            }
        }
        if (hook && !hook(y + 1)) return LoopOutcome::Stopped;
    }
    scratch.notifyChanged();
    view.resize(size.width, size.height);
    view.paintPicture(scratch.image(), 0, 0, 0, 0, size.width, size.height);
    return LoopOutcome::Completed;
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang 14, which builds the fuzz targets).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

LoopOutcome runPixelLoop(PictureSurface& view, PictureSurface& scratch, const Operation& op,
                         const Argument& argument, const RowHook& hook) {
    assert(kindOf(argument) == op.argument);
    const auto* strength = std::get_if<StrengthArgument>(&argument);
    const float d = strength ? strength->value : 0.0f;
    return std::visit(
        Overloaded{
            [&](const ToneRule& r) { return runTone(view, toneTable(r.levels), hook); },
            [&](const GrayRule&) { return runTone(view, grayTable(), hook); },
            [&](const NegativeRule&) { return runNegative(view, hook); },
            [&](const MoveRule& r) { return runMoves(view, r.moves, d, hook); },
            [&](const ShadeRule& r) { return runShade(view, r.corner, d, hook); },
            [&](const GeometricRule& r) { return runGeometric(view, scratch, r.geometry, hook); },
            [&](const ResizeRule&) {
                const auto* s = std::get_if<SizeArgument>(&argument);
                const int w = s ? static_cast<int>(s->size.width) : view.width();
                const int h = s ? static_cast<int>(s->size.height) : view.height();
                return runResizeLoop(view, scratch, view.image(), w, h, hook);
            },
            [&](const CropRule&) {
                const auto* r = std::get_if<CropRect>(&argument);
                if (r) {
                    view.drawnImage() = cropOf(view, *r);
                    view.notifyChanged();
                }
                return LoopOutcome::Completed;
            },
        },
        op.rule);
}

LoopOutcome runPixelLoop(PictureSurface& view, const Operation& op, const Argument& argument,
                         const RowHook& hook) {
    PictureSurface scratch(0, 0);
    return runPixelLoop(view, scratch, op, argument, hook);
}

}  // namespace pixolune::image_ops
