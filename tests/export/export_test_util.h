// Small helpers the export tests share: pictures from gray values, readable byte dumps, and the
// Shift_JIS bytes of the two non-ASCII characters the pages use, written out by hand.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_sink.h"
#include "picture/picture.h"

namespace pixolune::exporting::testing {

inline std::string hex(std::string_view bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// "■" → 81 A1 and "　" → 81 40; everything else in `utf8` must be ASCII.
inline std::string sjis(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        if (utf8.substr(i, 3) == "■") {
            out += "\x81\xA1";
            i += 3;
        } else if (utf8.substr(i, 3) == "　") {
            out += "\x81\x40";
            i += 3;
        } else {
            out += utf8[i++];
        }
    }
    return out;
}

// Rows of colours, top row first.
inline Picture pictureOf(std::initializer_list<std::initializer_list<Rgb>> rows) {
    const int h = static_cast<int>(rows.size());
    const int w = h == 0 ? 0 : static_cast<int>(rows.begin()->size());
    Picture p(w, h);
    int y = 0;
    for (const auto& row : rows) {
        int x = 0;
        for (const Rgb& c : row) p.set(x++, y, composeColour(c));
        ++y;
    }
    return p;
}

inline Rgb grayRgb(int g) { return {g, g, g}; }

// "ESC" written out in the expected texts, for reading.
inline std::string esc(std::string text) {
    for (std::size_t at; (at = text.find("ESC")) != std::string::npos;) text.replace(at, 3, "\x1b");
    return text;
}

// One row of gray pixels.
inline Picture grayRow(const std::vector<int>& grays) {
    Picture p(static_cast<int>(grays.size()), 1);
    for (std::size_t x = 0; x < grays.size(); ++x)
        p.set(static_cast<int>(x), 0, composeColour(grayRgb(grays[x])));
    return p;
}

// Accepts `budget` bytes, then fails for good.
class FailingSink final : public ByteSink {
  public:
    explicit FailingSink(std::size_t budget) : budget_(budget) {}
    bool write(const char* data, std::size_t size) override {
        ++calls;
        if (failed_ || size > budget_) {
            failed_ = true;
            return false;
        }
        budget_ -= size;
        bytes.append(data, size);
        return true;
    }
    using ByteSink::write;
    std::string bytes;
    int calls = 0;

  private:
    std::size_t budget_;
    bool failed_ = false;
};

}  // namespace pixolune::exporting::testing
