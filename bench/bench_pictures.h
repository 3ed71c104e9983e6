// Pictures the benchmarks work on: every channel varies from pixel to pixel, so no rule meets long runs
// of one colour that a real photo would not give it.
#pragma once

#include "picture/picture.h"

namespace pixolune::bench {

inline Picture varied(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.set(x, y, composeColour((x * 3 + y) & 255, (x * 7 + y * 13) & 255, (x * 31 + y * 5) & 255));
    return p;
}

}  // namespace pixolune::bench
