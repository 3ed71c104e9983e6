/*
 * Drives runPixelLoop with operations looked up by name and compares the resulting pixels. Most
 * tests go through run, which puts a Picture into a fresh PictureSurface, applies the operation
 * and hands back the view's image, so the input stays available for comparison. Colour rules are
 * checked against onePixel, which works out a single pixel from the pure rule functions, and
 * against fixed numbers. Mirrors and turns are checked by coordinates and by undoing them. The
 * remaining tests call the loop directly to watch the scratch surface, the row hook and a stop
 * halfway.
 */
#include "image_ops/pixel_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "image_ops/strength.h"

namespace pixolune::image_ops {
namespace {

// An unknown name throws here, so a misspelt entry in a case table fails its test instead of
// dereferencing null.
const Operation& op(std::string_view name) {
    const Operation* o = findOperation(name);
    if (!o) throw std::invalid_argument(std::string(name));
    return *o;
}

PictureSurface surfaceOf(const Picture& p) {
    PictureSurface s(p.width(), p.height());
    s.assignPicture(p);
    return s;
}

// Channels that run through every value along x and mix along y, so the sums cover 0..765 widely.
Picture varied(int w, int h) {
    // Both multipliers of x are odd, so in a row 256 wide green and blue also take each of the 256
    // values once, in another order than red.
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.set(x, y, composeColour(x & 255, (x * 7 + y * 13) & 255, (x * 31 + y * 5) & 255));
    return p;
}

// The argument of a colour rule: the strength for those that read one.
Argument strength(const Operation& o, float d) {
    // Both arms name Argument because the conditional operator needs one common type.
    return o.readsStrength ? Argument{StrengthArgument{d}} : Argument{NoArgument{}};
}

Picture run(const Picture& p, std::string_view name, float d = DensityTable[kDefaultStrengthIndex]) {
    PictureSurface view = surfaceOf(p);
    // EXPECT rather than ASSERT: gtest's fatal assertions return without a value and don't compile
    // in a function that returns a Picture.
    EXPECT_EQ(runPixelLoop(view, op(name), strength(op(name), d)), LoopOutcome::Completed);
    return view.image();
}

Rgb at(const Picture& p, int x, int y) { return splitColour(p.at(x, y)); }

// The one-pixel rule, straight from the pure functions: the oracle for the fast kernels.
Rgb onePixel(const Operation& o, Rgb c, int x, int y, int w, int h, float d) {
    // Only the shading branch uses the position and the size; the other rules depend on the colour
    // alone, and the strength matters just to moves and shading.
    if (auto* r = std::get_if<ToneRule>(&o.rule)) {
        const int l = toneLevel(grayValue(c.red, c.green, c.blue), r->levels);
        return {l, l, l};
    }
    if (std::holds_alternative<GrayRule>(o.rule)) {
        const int g = grayValue(c.red, c.green, c.blue);
        return {g, g, g};
    }
    if (std::holds_alternative<NegativeRule>(o.rule)) return negative(c);
    if (auto* r = std::get_if<MoveRule>(&o.rule)) return applyMoves(r->moves, c, d);
    // Whatever reaches this line must hold a ShadeRule, as std::get throws for any other
    // alternative. Callers therefore filter out geometric operations and CropRule first.
    const double f = shadeFactor(std::get<ShadeRule>(o.rule).corner, x, y, w, h, shadeConstant(d));
    return splitColour(
        composeColour(shadeChannel(c.red, f), shadeChannel(c.green, f), shadeChannel(c.blue, f)));
}

TEST(PixelLoop, EveryColourRuleMatchesTheOnePixelRuleAtEveryStrength) {
    const Picture in = varied(256, 12);
    for (const Operation& o : allOperations()) {
        // These have no branch in onePixel.
        if (o.geometric() || std::holds_alternative<CropRule>(o.rule)) continue;
        // A rule that reads no strength would give the same picture five times, so it runs once.
        for (int i = 0; i < (o.readsStrength ? 5 : 1); ++i) {
            const float d = DensityTable[i];
            const Picture out = run(in, o.name, d);
            bool same = true;
            // The flag ends both loops at the first wrong pixel, which keeps a broken kernel from
            // printing thousands of failures.
            for (int y = 0; y < in.height() && same; ++y)
                for (int x = 0; x < in.width() && same; ++x) {
                    const Rgb want = onePixel(o, at(in, x, y), x, y, in.width(), in.height(), d);
                    same = at(out, x, y) == want;
                    EXPECT_EQ(at(out, x, y), want) << o.name << " strength " << i << " at " << x << "," << y;
                }
            // The opaque top byte stays, so the view can wrap the words as they are.
            for (int y = 0; y < out.height(); ++y) EXPECT_EQ(out.row(y)[0] >> 24, 0xFFu) << o.name;
        }
    }
}

TEST(PixelLoop, PureRedThroughTheSixMainVariants) {
    const Picture red(1, 1, composeColour(255, 0, 0));
    // Red has the mean 255 / 3 = 85. Two levels take that down to 0, four and sixteen have 85
    // itself as a level, and the nearest of eight is 73.
    const std::pair<const char*, Rgb> cases[] = {
        {"2", {0, 0, 0}},     {"4", {85, 85, 85}},    {"8", {73, 73, 73}},
        {"16", {85, 85, 85}}, {"gray", {85, 85, 85}}, {"negative", {0, 255, 255}},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(at(run(red, name), 0, 0), want) << name;
}

TEST(PixelLoop, NegativeTwiceRestores) {
    const Picture in = varied(256, 8);
    EXPECT_EQ(run(run(in, "negative"), "negative"), in);
}

// The colour fills the whole view, so the result at x, y depends on position alone; strengthIndex
// points into DensityTable, from 10% at 0 to 50% at 4.
struct ShadeCase {
    const char* op;
    int strengthIndex;
    Rgb colour;
    int x, y;
    Rgb want;
};

TEST(PixelLoop, ShadingAtNamedPixelsOfA300View) {
    // At 10% the top-left factor is 0.4 in the corner and 0.7 at (150,150), turning 100 into 40
    // and 70. At 50% it is 0.5 there: 101 gives 50.5 and 99 gives 49.5, and both go to the even
    // 50.
    const ShadeCase cases[] = {
        {"shade-tl", 0, {100, 100, 100}, 0, 0, {40, 40, 40}},
        {"shade-tl", 0, {100, 100, 100}, 150, 150, {70, 70, 70}},
        {"shade-tl", 0, {100, 100, 100}, 299, 299, {159, 159, 159}},
        {"shade-tl", 4, {200, 101, 99}, 150, 150, {100, 50, 50}},
        {"shade-br", 0, {200, 100, 100}, 0, 0, {255, 160, 160}},  // 320 clipped
        {"shade-tr", 0, {100, 100, 100}, 299, 0, {40, 40, 40}},
        {"shade-tr", 0, {100, 100, 100}, 0, 299, {160, 160, 160}},
    };
    for (const auto& c : cases) {
        const Picture out =
            run(Picture(300, 300, composeColour(c.colour)), c.op, DensityTable[c.strengthIndex]);
        EXPECT_EQ(at(out, c.x, c.y), c.want) << c.op << " at " << c.x << "," << c.y;
    }
}

TEST(PixelLoop, ShadingTopLeftAtFiftyPercentBlackensTopRowAndLeftColumn) {
    const Picture out = run(Picture(300, 300, composeColour(255, 255, 255)), "shade-tl", DensityTable[4]);
    for (int i = 0; i < 300; ++i) {
        // at() is expected to give the colour without the opaque top byte that the words of row()
        // carry, hence plain 0.
        EXPECT_EQ(out.at(i, 0), 0u) << "top row " << i;
        EXPECT_EQ(out.at(0, i), 0u) << "left column " << i;
    }
    EXPECT_EQ(at(out, 150, 150), (Rgb{128, 128, 128}));  // 127.5 to even
}

TEST(PixelLoop, ShadingAOnePixelView) {
    const Picture grey(1, 1, composeColour(100, 100, 100));
    // The single pixel lies in all four corners at once, yet only shade-br brightens it: its
    // factor is 1.6 at 10% and 2 at 50%, against 0.4 and 0 for the others.
    const std::pair<const char*, int> cases[] = {
        {"shade-tl", 40}, {"shade-tr", 40}, {"shade-bl", 40}, {"shade-br", 160}};
    for (const auto& [name, want] : cases) {
        EXPECT_EQ(at(run(grey, name, DensityTable[0]), 0, 0), (Rgb{want, want, want})) << name;
        EXPECT_EQ(at(run(grey, name, DensityTable[4]), 0, 0).red, want == 40 ? 0 : 200) << name;
    }
}

// Every pixel distinct, with black and white among them.
Picture numbered(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.set(x, y, static_cast<Colour>(1 + x + w * y));
    // These replace the values 2 and 3. The width must be at least 3, and w * h must stay below
    // 0xFFFFFF, or white would occur twice.
    p.set(1, 0, 0x000000);
    p.set(2, 0, 0xFFFFFF);
    return p;
}

struct MoveCase {
    const char* op;
    int fromX, fromY, toX, toY;
};

TEST(PixelLoop, MirrorAndTurnMovesOfA300By200Picture) {
    const Picture in = numbered(300, 200);
    // Clockwise takes (x, y) to (h − 1 − y, x), so (299, 0) lands on (199, 299). Counter-clockwise
    // takes it to (y, w − 1 − x), so (299, 0) lands on (0, 0).
    const MoveCase cases[] = {
        {"rotate-cw", 0, 0, 199, 0},      {"rotate-cw", 299, 0, 199, 299},  {"rotate-cw", 299, 199, 0, 299},
        {"rotate-cw", 0, 199, 0, 0},      {"rotate-ccw", 0, 0, 0, 299},     {"rotate-ccw", 299, 0, 0, 0},
        {"rotate-ccw", 0, 199, 199, 299}, {"rotate-ccw", 299, 199, 199, 0}, {"mirror-h", 0, 0, 299, 0},
        {"mirror-h", 10, 20, 289, 20},    {"mirror-v", 0, 0, 0, 199},       {"mirror-v", 10, 20, 10, 179},
    };
    for (const auto& c : cases) {
        const Picture out = run(in, c.op);
        const bool turn = op(c.op).name.starts_with("rotate");
        EXPECT_EQ(out.width(), turn ? 200 : 300) << c.op;
        EXPECT_EQ(out.height(), turn ? 300 : 200) << c.op;
        EXPECT_EQ(out.at(c.toX, c.toY), in.at(c.fromX, c.fromY))
            << c.op << " (" << c.fromX << "," << c.fromY << ") -> (" << c.toX << "," << c.toY << ")";
    }
}

TEST(PixelLoop, TurnsAndMirrorsUndoThemselves) {
    // Unequal sides matter: after one turn the picture is 200 by 300, so a mix-up of width and
    // height can't cancel out unseen.
    const Picture in = numbered(300, 200);
    EXPECT_EQ(run(run(run(run(in, "rotate-cw"), "rotate-cw"), "rotate-cw"), "rotate-cw"), in);
    EXPECT_EQ(run(run(in, "rotate-cw"), "rotate-ccw"), in);
    EXPECT_EQ(run(run(in, "rotate-ccw"), "rotate-cw"), in);
    EXPECT_EQ(run(run(in, "mirror-h"), "mirror-h"), in);
    EXPECT_EQ(run(run(in, "mirror-v"), "mirror-v"), in);
    // Two half turns are a mirror both ways.
    EXPECT_EQ(run(run(in, "rotate-cw"), "rotate-cw"), run(run(in, "mirror-h"), "mirror-v"));
}

TEST(PixelLoop, GeometricOperationsKeepEveryColourAndAOnePixelPicture) {
    const Picture in = numbered(7, 5);
    for (const char* name : {"mirror-h", "mirror-v", "rotate-cw", "rotate-ccw"}) {
        const Picture out = run(in, name);
        // 35 is 7 × 5, which a turn to 5 × 7 keeps. Sorted, the two lists are equal only if no
        // colour was lost, doubled or altered.
        std::vector<Colour> a(in.words(), in.words() + 35), b(out.words(), out.words() + 35);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << name;
        const Picture one(1, 1, 0x123456);
        EXPECT_EQ(run(one, name), one) << name;
    }
}

TEST(PixelLoop, ScratchIsResizedAndItsOldContentNeverShows) {
    PictureSurface view = surfaceOf(numbered(3, 2));
    // Larger than the 2 × 3 result and filled with a colour that numbered(3, 2) doesn't contain,
    // so a leftover pixel would be recognised.
    PictureSurface scratch(177, 137);
    scratch.assignPicture(Picture(177, 137, 0xABCDEF));
    ASSERT_EQ(runPixelLoop(view, scratch, op("rotate-cw"), NoArgument{}, {}), LoopOutcome::Completed);
    EXPECT_EQ(scratch.width(), 2);
    EXPECT_EQ(scratch.height(), 3);
    EXPECT_EQ(view.image(), scratch.image());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_NE(view.image().at(x, y), 0xABCDEFu);
}

TEST(PixelLoop, HookRunsAfterEveryRowWithRowsDone) {
    const Picture in = varied(5, 4);
    PictureSurface view = surfaceOf(in);
    int changes = 0;
    // Set after surfaceOf has assigned the picture, so only the loop's own changes are counted:
    // one for each of the four rows.
    view.setChangeListener([&] { ++changes; });
    std::vector<int> seen;
    const Picture expected = run(in, "negative");
    const auto outcome = runPixelLoop(view, op("negative"), NoArgument{}, [&](int k) {
        seen.push_back(k);
        // Row k − 1 is finished and row k not yet begun: the hook never runs inside a row.
        EXPECT_EQ(view.image().at(4, k - 1), expected.at(4, k - 1)) << k;
        // After the last row k equals the height, and there is no row k to look at.
        if (k < 4) {
            EXPECT_EQ(view.image().at(0, k), in.at(0, k)) << k;
        }
        return true;
    });
    EXPECT_EQ(outcome, LoopOutcome::Completed);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(changes, 4);
}

TEST(PixelLoop, HookStopsAColourRuleAfterTheCurrentRow) {
    const Picture in = varied(6, 5);
    PictureSurface view = surfaceOf(in);
    int calls = 0;
    // The hook agrees after row 0 and refuses after row 1, so two rows are done.
    EXPECT_EQ(runPixelLoop(view, op("16"), NoArgument{}, [&](int k) { return ++calls, k < 2; }),
              LoopOutcome::Stopped);
    EXPECT_EQ(calls, 2);
    const Picture done = run(in, "16");
    // Row 1 is the last one changed and row 2 the first untouched; a stopped colour rule keeps its
    // finished rows in the view.
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(view.image().at(x, 1), done.at(x, 1));
        EXPECT_EQ(view.image().at(x, 2), in.at(x, 2));
    }
}

TEST(PixelLoop, StoppedTurnLeavesTheViewAsItWas) {
    const Picture in = numbered(30, 20);
    for (const char* name : {"rotate-ccw", "mirror-h"}) {
        PictureSurface view = surfaceOf(in);
        std::vector<int> seen;
        // Refused at the tenth of 20 rows. Unlike a colour rule, a geometric operation must show
        // no partial result.
        EXPECT_EQ(
            runPixelLoop(view, op(name), NoArgument{}, [&](int k) { return seen.push_back(k), k < 10; }),
            LoopOutcome::Stopped);
        EXPECT_EQ(seen.size(), 10u);
        EXPECT_EQ(view.image(), in) << name;
    }
    // A turn's progress counts the source's rows.
    PictureSurface view = surfaceOf(in);
    std::vector<int> seen;
    runPixelLoop(view, op("rotate-cw"), NoArgument{}, [&](int k) { return seen.push_back(k), true; });
    // The source has 20 rows and the turned picture 30, so the count tells the two apart.
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_EQ(seen.back(), 20);
}

}  // namespace
}  // namespace pixolune::image_ops
