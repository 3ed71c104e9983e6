#include "picture/message_text.h"

#include <cstdint>
#include <cstring>

namespace pixolune {
namespace {

// The length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one (overlong forms,
// surrogates and values above U+10FFFF are not valid).
std::size_t sequenceLength(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t n = 0;
    std::uint32_t c = 0;
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
    if (c >= 0xD800 && c <= 0xDFFF) return 0;
    // C1 controls (U+0080..U+009F) move a terminal's cursor like C0 ones.
    if (c >= 0x80 && c <= 0x9F) return 0;
    return n;
}

}  // namespace

std::string shownName(std::string_view name) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(name.size());
    while (!name.empty()) {
        const auto b = static_cast<unsigned char>(name[0]);
        const std::size_t n = sequenceLength(name);
        if (n == 0 || b < 0x20 || b == 0x7F) {
            const std::size_t bytes = n == 0 ? 1 : n;
            for (std::size_t i = 0; i < bytes; ++i) {
                const auto e = static_cast<unsigned char>(name[i]);
                shown += "\\x";
                shown += kHex[e >> 4];
                shown += kHex[e & 0x0F];
            }
            name.remove_prefix(bytes);
            continue;
        }
        shown.append(name.substr(0, n));
        name.remove_prefix(n);
    }
    return shown;
}

std::string systemErrorText(int error) {
    char buffer[256] = "";
    // glibc's form returns the text, which may or may not be in the buffer; the POSIX form (the page's C
    // library) returns a status and fills the buffer.
    struct Text {
        const char* buffer;
        const char* operator()(const char* text) const { return text; }
        const char* operator()(int) const { return buffer; }
    };
    return Text{buffer}(::strerror_r(error, buffer, sizeof buffer));
}

}  // namespace pixolune
