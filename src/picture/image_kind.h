// The image kinds: what the working picture is (`NowType`, `PrevType`). A kind decides which export
// forms are offered and which character ramp the standard writer uses; its label is only shown or
// written, never compared.
#pragma once

#include <array>
#include <string_view>

namespace pixolune {

enum class ImageKind { Colour, TwoLevel, FourLevel, EightLevel, SixteenLevel };

struct ImageKindInfo {
    ImageKind kind;
    std::string_view label;  // UTF-8
    std::string_view name;   // for tests and messages in English
};

inline constexpr std::array<ImageKindInfo, 5> kImageKinds = {{
    {ImageKind::Colour, "カラー画像", "colour"},
    {ImageKind::TwoLevel, "白黒画像", "two-level"},
    {ImageKind::FourLevel, "４階調画像", "four-level"},
    {ImageKind::EightLevel, "８階調画像", "eight-level"},
    {ImageKind::SixteenLevel, "１６階調画像", "sixteen-level"},
}};

constexpr std::string_view kindLabel(ImageKind k) { return kImageKinds[static_cast<std::size_t>(k)].label; }
constexpr std::string_view kindName(ImageKind k) { return kImageKinds[static_cast<std::size_t>(k)].name; }

// A picture just loaded is in colour, in the window as in the converter.
inline constexpr ImageKind kLoadedKind = ImageKind::Colour;

// The kinds of 2, 4, 8 or 16 gray levels, which standard character art needs.
constexpr bool isGrayKind(ImageKind k) { return k != ImageKind::Colour; }

}  // namespace pixolune
