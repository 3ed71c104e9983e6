// The pixel rules of the image operations as pure functions, with the exact arithmetic every caller must
// reproduce: stored values in single precision, arithmetic in double in the stated order, conversion to
// an integer by round half to even. The frame's fast kernels are built from these and nothing else.
#pragma once

#include <cmath>

#include "picture/numeric.h"
#include "picture/picture.h"

namespace pixolune::image_ops {

// The nearest integer to (red + green + blue) ÷ 3; a third is never a half, so integer division of the
// sum plus one gives it exactly. 0..255.
constexpr int grayValue(int red, int green, int blue) { return (red + green + blue + 1) / 3; }

// Tone reduction to `levels` (2, 4, 8 or 16) gray levels: s × floor(gray ÷ s + 0.5) with
// s = 255 ÷ (levels − 1), then to the nearest integer.
inline int toneLevel(int gray, int levels) {
    const double s = 255.0 / static_cast<double>(levels - 1);
    return static_cast<int>(roundHalfEven(s * std::floor(static_cast<double>(gray) / s + 0.5)));
}

inline Rgb negative(Rgb c) { return {255 - c.red, 255 - c.green, 255 - c.blue}; }

// The two channel moves of the filters and brightness steps. d is the single-precision strength; every
// intermediate is exact in double, so only the final rounding decides (at 50 % exact halves occur).
enum class Move { Raise, Lower };

// (255 − c) × d + c: pushes c towards 255, stays within c..255.
inline int raiseChannel(int c, float d) {
    return static_cast<int>(
        roundHalfEven(static_cast<double>(255 - c) * static_cast<double>(d) + static_cast<double>(c)));
}
// (1 − d) × c: pushes c towards 0, stays within 0..c.
inline int lowerChannel(int c, float d) {
    return static_cast<int>(roundHalfEven((1.0 - static_cast<double>(d)) * static_cast<double>(c)));
}
inline int moveChannel(Move m, int c, float d) {
    return m == Move::Raise ? raiseChannel(c, d) : lowerChannel(c, d);
}

// Which move each channel takes.
struct ChannelMoves {
    Move red;
    Move green;
    Move blue;
};

// The filter table (by menu index 1..6) and the brightness table (by menu index 0, 1).
inline constexpr ChannelMoves kRedFilter{Move::Raise, Move::Lower, Move::Lower};
inline constexpr ChannelMoves kGreenFilter{Move::Lower, Move::Raise, Move::Lower};
inline constexpr ChannelMoves kBlueFilter{Move::Lower, Move::Lower, Move::Raise};
inline constexpr ChannelMoves kCyanFilter{Move::Lower, Move::Raise, Move::Raise};
inline constexpr ChannelMoves kMagentaFilter{Move::Raise, Move::Lower, Move::Raise};
inline constexpr ChannelMoves kYellowFilter{Move::Raise, Move::Raise, Move::Lower};
inline constexpr ChannelMoves kBrighter{Move::Raise, Move::Raise, Move::Raise};
inline constexpr ChannelMoves kDarker{Move::Lower, Move::Lower, Move::Lower};

inline Rgb applyMoves(ChannelMoves m, Rgb c, float d) {
    return {moveChannel(m.red, c.red, d), moveChannel(m.green, c.green, d), moveChannel(m.blue, c.blue, d)};
}

// Corner shading darkens towards the named corner and brightens towards the opposite one (menu index 0..3).
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// K = 2 × d + 1, kept in single precision like the strength it comes from.
inline float shadeConstant(float d) { return static_cast<float>(2.0 * static_cast<double>(d) + 1.0); }

// A pixel's position as a fraction of the view's size in twips: (i ÷ (15 × size)) × 15, in this order
// (so it is not always exactly i ÷ size).
inline double shadePosition(int i, int size) {
    return (static_cast<double>(i) / (15.0 * static_cast<double>(size))) * 15.0;
}

// F = 1 − (K ÷ 2 − (v × u) × K) for the position terms u and v.
inline double shadeFactorFromTerms(double u, double v, float k) {
    const double kd = static_cast<double>(k);
    return 1.0 - (kd / 2.0 - (v * u) * kd);
}

// The terms by the corner table: u from the column, v from the row; 1 − p towards the right, 1 − q
// towards the bottom.
inline double shadeTermU(Corner corner, double p) {
    return (corner == Corner::TopRight || corner == Corner::BottomRight) ? 1.0 - p : p;
}
inline double shadeTermV(Corner corner, double q) {
    return (corner == Corner::BottomLeft || corner == Corner::BottomRight) ? 1.0 - q : q;
}

// The factor at pixel (x, y) of a width × height view.
inline double shadeFactor(Corner corner, int x, int y, int width, int height, float k) {
    return shadeFactorFromTerms(shadeTermU(corner, shadePosition(x, width)),
                                shadeTermV(corner, shadePosition(y, height)), k);
}

// c × F to the nearest integer; may exceed 255, which composing the colour clips.
inline int shadeChannel(int c, double f) {
    return static_cast<int>(roundHalfEven(static_cast<double>(c) * f));
}

// Mirror and quarter turns: every pixel moves to a place in a scratch picture of size sw × sh.
enum class Geometry { MirrorLeftRight, MirrorTopBottom, TurnClockwise, TurnCounterClockwise };

struct Size {
    int width;
    int height;
    friend bool operator==(const Size&, const Size&) = default;
};

// Turns exchange width and height; mirrors keep the size.
constexpr Size scratchSize(Geometry g, int width, int height) {
    return (g == Geometry::TurnClockwise || g == Geometry::TurnCounterClockwise) ? Size{height, width}
                                                                                 : Size{width, height};
}

}  // namespace pixolune::image_ops
