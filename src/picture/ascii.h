// ASCII letters in lower case, for the names and extensions that are taken in any case. Every other byte
// stays as it is, so UTF-8 text passes through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace pixolune {

constexpr char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

// True when `text` with its ASCII letters lowered is `lower`.
constexpr bool equalsLowerAscii(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lowerAscii(text[i]) != lower[i]) return false;
    return true;
}

}  // namespace pixolune
