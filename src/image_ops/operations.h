// The one table of image operations. The GUI routes its control arrays through it and the command-line
// converter parses its operation names with it; nothing dispatches on display strings.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "image_ops/pixel_rules.h"

namespace pixolune::image_ops {

// The control arrays of the main window that start an operation; the index within the array picks it.
enum class ControlArray { MenuMain, MenuFilter, MenuBrightness, MenuShade, MenuMirror, MenuRound };

// What an operation does to the pixels.
struct ToneRule {
    int levels;  // 2, 4, 8 or 16
};
struct GrayRule {};
struct NegativeRule {};
struct MoveRule {
    ChannelMoves moves;  // filters and brightness; read the strength
};
struct ShadeRule {
    Corner corner;  // reads the strength
};
struct GeometricRule {
    Geometry geometry;  // writes through the scratch picture; may change the size
};
using Rule = std::variant<ToneRule, GrayRule, NegativeRule, MoveRule, ShadeRule, GeometricRule>;

struct Operation {
    std::string_view name;  // stable: "16", "red", "shade-tl", "rotate-cw", …
    ControlArray array;
    int index;
    bool readsStrength;
    // The kind label it leaves in `NowType`; none for mirror and rotation, which keep the label.
    std::optional<std::string_view> kindLabel;
    Rule rule;

    bool geometric() const { return std::holds_alternative<GeometricRule>(rule); }
};

// Every operation, in menu order: "2", "4", "8", "16", "gray", "negative", the six filters, "bright",
// "dark", the four shadings, "mirror-h", "mirror-v", "rotate-cw", "rotate-ccw".
std::span<const Operation> allOperations();

// nullptr when there is no such operation.
const Operation* findOperation(std::string_view name);
const Operation* findOperation(ControlArray array, int index);

// The kind bookkeeping at the end of a run: `PrevType` takes `NowType`, then `NowType` takes the
// operation's label if it has one.
void recordKind(const Operation& op, std::string& nowType, std::string& prevType);

}  // namespace pixolune::image_ops
