// The one table of image operations, with what each front end shows of them. The window builds its
// menus and buttons from it and routes its control arrays through it; the converter parses its operation
// names and writes its help from it; nothing dispatches on display strings.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "image_ops/pixel_rules.h"
#include "picture/image_kind.h"

namespace pixolune::image_ops {

// The control arrays of the main window that start an operation; the index within the array picks it.
enum class ControlArray { MenuMain, MenuFilter, MenuBrightness, MenuShade, MenuMirror, MenuRound, MenuSize };

// One control array as the window shows it: a menu of its own on the menu bar ("主処理(&M)") or a submenu
// of "副処理(&S)".
struct ControlArrayInfo {
    ControlArray array;
    std::string_view name;       // the entries' name: "Menu_Filter" gives "Menu_Filter(3)"
    std::string_view titleName;  // the menu's name: "Menu_Filter_Title"
    std::string_view title;      // with its access key: "フィルター(&F)"
    bool inSubMenu;              // a submenu of "副処理(&S)" rather than a menu of the bar
    // The entries sit in "副処理(&S)" itself, below a separator, with no menu (and title) of their own.
    bool entriesInSubMenu = false;
};

// In the order the window shows them: the main menu, then the submenus of "副処理(&S)".
std::span<const ControlArrayInfo> allControlArrays();
const ControlArrayInfo& controlArrayInfo(ControlArray array);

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
struct ResizeRule {};  // the size it makes is chosen for each run (image_ops/resize.h)
using Rule = std::variant<ToneRule, GrayRule, NegativeRule, MoveRule, ShadeRule, GeometricRule, ResizeRule>;

struct Operation {
    std::string_view name;  // stable: "16", "red", "shade-tl", "rotate-cw", …
    ControlArray array;
    int index;
    bool readsStrength;
    // The kind it leaves in `NowType`; none for mirror and rotation, which keep the kind.
    std::optional<ImageKind> kind;
    Rule rule;
    std::string_view menuText;       // the menu entry with its access key: "１６値化(&F)"
    std::string_view buttonCaption;  // the command panel's button, empty when there is none: "16値化"
    std::string_view help;           // one line for the converter's help and manual

    // Writes through the scratch picture: mirror, rotation and the resize.
    bool geometric() const {
        return std::holds_alternative<GeometricRule>(rule) || std::holds_alternative<ResizeRule>(rule);
    }
    // True for the quarter turns, which exchange the picture's width and height.
    bool turns() const;
    bool resizes() const { return std::holds_alternative<ResizeRule>(rule); }
};

// Every operation, in the order of its control array's menu; the arrays in table order: "2", "4", "8",
// "16", "gray", "negative", the six filters, "bright", "dark", the four shadings, "mirror-h", "mirror-v",
// "rotate-cw", "rotate-ccw", "resize".
std::span<const Operation> allOperations();

// nullptr when there is no such operation.
const Operation* findOperation(std::string_view name);
const Operation* findOperation(ControlArray array, int index);

// The caption of a menu text without its access key: "１６値化(&F)" gives "１６値化", "明るく(&B)" gives
// "明るく".
std::string_view withoutAccessKey(std::string_view menuText);

// The kind bookkeeping at the end of a run: `PrevType` takes `NowType`, then `NowType` takes the
// operation's kind if it has one.
void recordKind(const Operation& op, ImageKind& nowType, ImageKind& prevType);

}  // namespace pixolune::image_ops
