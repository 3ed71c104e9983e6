// The one table of image operations, with what each front end shows of them. The window builds its
// menus and buttons from it and routes its control arrays through it; the converter parses its operation
// names and writes its help from it; nothing dispatches on display strings.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "image_ops/arguments.h"
#include "image_ops/pixel_rules.h"
#include "picture/image_kind.h"

namespace pixolune::image_ops {

// The control arrays of the main window that start an operation; the index within the array picks it.
// `Picture1` is the view itself: its mouse gestures (the selection box) start the crop.
enum class ControlArray {
    MenuMain,
    MenuFilter,
    MenuBrightness,
    MenuShade,
    MenuMirror,
    MenuRound,
    MenuSize,
    Picture1
};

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
    bool inMenus = true;  // false for the view, whose operations have no menu entry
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
struct ResizeRule {};  // to the size of its argument (image_ops/resize.h); writes through the scratch picture
struct CropRule {};    // keeps the region of its argument
using Rule =
    std::variant<ToneRule, GrayRule, NegativeRule, MoveRule, ShadeRule, GeometricRule, ResizeRule, CropRule>;

// What a step does to the one undo level.
enum class UndoRule {
    KeepBefore,  // the picture before the step is kept, and undo gives it back
    Forget,      // the picture before the step is gone: undo is off until the next step that keeps one
};

struct Operation {
    std::string_view name;  // stable: "16", "red", "shade-tl", "rotate-cw", …
    ControlArray array;
    int index;
    ArgumentKind argument;  // what it takes besides the picture, and so how each front end asks for it
    // The kind it leaves in `NowType`; none for those that keep the kind.
    std::optional<ImageKind> kind;
    Rule rule;
    std::string_view menuText;       // the menu entry with its access key: "１６値化(&F)"
    std::string_view buttonCaption;  // the command panel's button, empty when there is none: "16値化"
    std::string_view help;           // one line for the converter's help and manual
    UndoRule undo = UndoRule::KeepBefore;
    // Follows from the argument; never given in a row.
    bool readsStrength = argument == ArgumentKind::Strength;

    // Writes through the scratch picture: mirror, rotation and the resize.
    bool geometric() const {
        return std::holds_alternative<GeometricRule>(rule) || std::holds_alternative<ResizeRule>(rule);
    }
    // Makes a picture of a size of its own (the quarter turns, which exchange width and height, and the
    // resize); the window's size caption follows it.
    bool changesSize() const;
    // The command panel's button takes half the panel's width (the tone reductions, two to a row).
    bool halfButton() const { return std::holds_alternative<ToneRule>(rule); }
};

// The size of the picture a step makes of a width × height one: turns exchange the sides, the resize
// and the crop take their argument's, the others keep it.
PixelSize resultSize(const Operation& op, const Argument& argument, PixelSize before);

// Every operation, in the order of its control array's menu; the arrays in table order: "2", "4", "8",
// "16", "gray", "negative", the six filters, "bright", "dark", the four shadings, "mirror-h", "mirror-v",
// "rotate-cw", "rotate-ccw", "resize", "crop".
std::span<const Operation> allOperations();

// nullptr when there is no such operation.
const Operation* findOperation(std::string_view name);
const Operation* findOperation(ControlArray array, int index);

// The caption of a menu text without its access key: "１６値化(&F)" gives "１６値化", "明るく(&B)" gives
// "明るく".
std::string_view withoutAccessKey(std::string_view menuText);

// The kind bookkeeping at the end of a step: `PrevType` takes `NowType`, then `NowType` takes the
// operation's kind if it has one.
void recordKind(const Operation& op, ImageKind& nowType, ImageKind& prevType);

}  // namespace pixolune::image_ops
