// What an operation takes besides the picture, as part of its row in the operation table: nothing, a
// strength of the list `List1`, a size, or a region. The kind of argument decides how each front end asks
// for it (the converter's `--op NAME@STRENGTH` or `NAME=…`, the window's list and dialogs, the page's
// controls) and which value the operation's rule receives; one parser per kind serves them all.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "image_ops/art_size.h"

namespace pixolune::image_ops {

enum class ArgumentKind { None, Strength, Size, Region };

struct NoArgument {
    friend bool operator==(const NoArgument&, const NoArgument&) = default;
};
// The `DensityTable` value of the entry selected when the command was chosen.
struct StrengthArgument {
    float value = 0.0f;
    friend bool operator==(const StrengthArgument&, const StrengthArgument&) = default;
};
// The size the resize makes.
struct SizeArgument {
    PixelSize size;
    friend bool operator==(const SizeArgument&, const SizeArgument&) = default;
};
// A w × h region at (x, y) of the picture as it is at that point: what the crop keeps.
struct CropRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const CropRect&, const CropRect&) = default;
};

using Argument = std::variant<NoArgument, StrengthArgument, SizeArgument, CropRect>;

ArgumentKind kindOf(const Argument& argument);

// One kind as the converter writes and reads it.
struct ArgumentKindInfo {
    ArgumentKind kind;
    std::string_view syntax;  // what follows the name: "", "@STRENGTH", "=W,H", "=X,Y,W,H"
    bool optional;            // the name alone takes a default (the strength list's entry at start-up)
};
std::span<const ArgumentKindInfo> allArgumentKinds();
const ArgumentKindInfo& argumentKindInfo(ArgumentKind kind);
// The converter's help on the values of a kind, one paragraph; "" when there is nothing to say.
std::string argumentHelp(ArgumentKind kind);

// The argument of the operation `name`, which takes `kind`, from `given`: what followed the name on the
// command line, separator included ("@30", "=3,2", "" for the name alone). The error is one line for
// the user without the operation's text: "the strength must be 10, 20, 30, 40 or 50 (percent)".
std::variant<Argument, std::string> parseArgument(ArgumentKind kind, std::string_view name,
                                                  std::string_view given);
// A whole non-negative decimal number, digits only (no sign, no blanks); none beyond int's range. The
// converter's counts and descriptor numbers read the same way.
std::optional<int> parseCount(std::string_view s);

// What parseArgument reads back into the same argument: "@30", "=3,2", "=1,2,30,40", "" for none.
std::string argumentText(const Argument& argument);

}  // namespace pixolune::image_ops
