// The number rules every pixel rule, caption and writer shares: rounding, the progress figure and the
// "number text" of captions. One place, so no rule reinvents them.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace pixolune {

// Nearest integer, ties to even (the default floating-point rounding mode).
inline long long roundHalfEven(double v) { return static_cast<long long>(std::nearbyint(v)); }

// floor((rows done ÷ height in twips) × 1500): the division first, then the product, in double precision.
// So row 81 of 300 gives 26, not 27.
inline int progressFigure(int rowsDone, int heightPixels) {
    const double twips = 15.0 * static_cast<double>(heightPixels);
    return static_cast<int>(std::floor((static_cast<double>(rowsDone) / twips) * 1500.0));
}

// A number as captions show it: decimal, one leading blank when not negative (" 320", "-5").
inline std::string numberText(long long v) { return (v >= 0 ? " " : "") + std::to_string(v); }

// The size caption of the command panel: " 320x 240".
inline std::string sizeCaption(long long width, long long height) {
    return numberText(width) + "x" + numberText(height);
}

}  // namespace pixolune
