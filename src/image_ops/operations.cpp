/*
 * Holds two constant tables, one of control arrays and one of operations, and answers questions
 * about their rows. A front end finds a row by name or by control array and index, then reads its
 * rule, argument kind and texts. The helpers work out the size a step leaves, strip access keys
 * from captions and keep the record of picture kinds. No pixels are changed here: a row only
 * describes its step.
 */
#include "image_ops/operations.h"

namespace pixolune::image_ops {
namespace {

using enum ControlArray;
using enum ImageKind;
using enum ArgumentKind;

// Rows stand in display order, which differs from the enumerators' (MenuRound comes before
// MenuMirror here), so a row must be found by its `array` field and not by using the enumerator as
// a subscript.
constexpr ControlArrayInfo kControlArrays[] = {
    {MenuMain, "Menu_Main", "Menu_Main_Title", "主処理(&M)", false},
    {MenuFilter, "Menu_Filter", "Menu_Filter_Title", "フィルター(&F)", true},
    {MenuBrightness, "Menu_Brightness", "Menu_Brightness_Title", "明るさ(&B)", true},
    {MenuShade, "Menu_Shade", "Menu_Shade_Title", "陰影(&S)", true},
    {MenuRound, "Menu_Round", "Menu_Round_Title", "回転(&R)", true},
    {MenuMirror, "Menu_Mirror", "Menu_Mirror_Title", "鏡像(&M)", true},
    {MenuSize, "Menu_Size", "", "", true, true},
    {Picture1, "Picture1", "", "", false, false, false},
};

// The number after the array is the index within that control array, not the row's position:
// MenuMain uses 2, 4, 8, 16, 17 and 18, the filters start at 1. Both lookups return the first
// match, so names and pairs of array and index must stay unique. A kind of std::nullopt leaves the
// current kind alone.
constexpr Operation kOperations[] = {
    {"2", MenuMain, 2, None, TwoLevel, ToneRule{2}, "２値化(&2)", "２値化", "reduce to 2 gray levels"},
    {"4", MenuMain, 4, None, FourLevel, ToneRule{4}, "４値化(&4)", "４値化", "reduce to 4 gray levels"},
    {"8", MenuMain, 8, None, EightLevel, ToneRule{8}, "８値化(&8)", "８値化", "reduce to 8 gray levels"},
    {"16", MenuMain, 16, None, SixteenLevel, ToneRule{16}, "１６値化(&F)", "16値化",
     "reduce to 16 gray levels"},
    {"gray", MenuMain, 17, None, Colour, GrayRule{}, "グレイスケール化(&G)", "GrayScale化",
     "grayscale; the picture keeps the colour kind"},
    {"negative", MenuMain, 18, None, Colour, NegativeRule{}, "ネガ化(&N)", "ネガ化", "negative"},
    {"red", MenuFilter, 1, Strength, Colour, MoveRule{kRedFilter}, "赤(&R)", "", "red filter"},
    {"green", MenuFilter, 2, Strength, Colour, MoveRule{kGreenFilter}, "緑(&G)", "", "green filter"},
    {"blue", MenuFilter, 3, Strength, Colour, MoveRule{kBlueFilter}, "青(&B)", "", "blue filter"},
    {"cyan", MenuFilter, 4, Strength, Colour, MoveRule{kCyanFilter}, "シアン(&C)", "", "cyan filter"},
    {"magenta", MenuFilter, 5, Strength, Colour, MoveRule{kMagentaFilter}, "マゼンダ(&M)", "",
     "magenta filter"},
    {"yellow", MenuFilter, 6, Strength, Colour, MoveRule{kYellowFilter}, "黄(&Y)", "", "yellow filter"},
    {"bright", MenuBrightness, 0, Strength, Colour, MoveRule{kBrighter}, "明るく(&B)", "", "brighter"},
    {"dark", MenuBrightness, 1, Strength, Colour, MoveRule{kDarker}, "暗く(&D)", "", "darker"},
    {"shade-tl", MenuShade, 0, Strength, Colour, ShadeRule{Corner::TopLeft}, "左上(&L)", "",
     "shade toward the top left corner"},
    {"shade-tr", MenuShade, 1, Strength, Colour, ShadeRule{Corner::TopRight}, "右上(&R)", "",
     "shade toward the top right corner"},
    {"shade-bl", MenuShade, 2, Strength, Colour, ShadeRule{Corner::BottomLeft}, "左下(&E)", "",
     "shade toward the bottom left corner"},
    {"shade-br", MenuShade, 3, Strength, Colour, ShadeRule{Corner::BottomRight}, "右下(&I)", "",
     "shade toward the bottom right corner"},
    {"mirror-h", MenuMirror, 0, None, std::nullopt, GeometricRule{Geometry::MirrorLeftRight}, "左右反転(&H)",
     "", "mirror left to right; the kind is kept"},
    {"mirror-v", MenuMirror, 1, None, std::nullopt, GeometricRule{Geometry::MirrorTopBottom}, "上下反転(&V)",
     "", "mirror top to bottom; the kind is kept"},
    {"rotate-cw", MenuRound, 0, None, std::nullopt, GeometricRule{Geometry::TurnClockwise}, "右回転(&R)", "",
     "quarter turn clockwise; the kind is kept"},
    {"rotate-ccw", MenuRound, 1, None, std::nullopt, GeometricRule{Geometry::TurnCounterClockwise},
     "左回転(&L)", "", "quarter turn counter-clockwise; the kind is kept"},
    {"resize", MenuSize, 0, Size, std::nullopt, ResizeRule{}, "サイズ変更(&Z)...", "",
     "resize to W x H pixels by area means; the kind is kept"},
    {"crop", Picture1, 0, Region, std::nullopt, CropRule{}, "切り抜き", "",
     "keep the W x H region at (X, Y); the kind is kept", UndoRule::Forget},
};

}  // namespace

std::span<const ControlArrayInfo> allControlArrays() { return kControlArrays; }

const ControlArrayInfo& controlArrayInfo(ControlArray array) {
    for (const ControlArrayInfo& info : kControlArrays)
        if (info.array == array) return info;
    return kControlArrays[0];  // every enumerator has a row
}

// Decided by the type of rule, not by comparing sizes: a quarter turn of a square picture counts
// too, and a crop does not.
bool Operation::changesSize() const {
    const auto* g = std::get_if<GeometricRule>(&rule);
    const bool turn =
        g && (g->geometry == Geometry::TurnClockwise || g->geometry == Geometry::TurnCounterClockwise);
    return turn || std::holds_alternative<ResizeRule>(rule);
}

// A geometric rule is settled first, whatever the argument holds. After that the argument's type
// decides, not the rule, so it must be the one the operation takes. A 640 × 480 picture becomes
// 480 × 640 by a turn, and 100 × 50 by a crop of that size.
PixelSize resultSize(const Operation& op, const Argument& argument, PixelSize before) {
    if (const auto* g = std::get_if<GeometricRule>(&op.rule)) {
        const bool turn =
            g->geometry == Geometry::TurnClockwise || g->geometry == Geometry::TurnCounterClockwise;
        return turn ? PixelSize{before.height, before.width} : before;
    }
    if (const auto* s = std::get_if<SizeArgument>(&argument)) return s->size;
    if (const auto* r = std::get_if<CropRect>(&argument)) return {r->width, r->height};
    return before;
}

std::span<const Operation> allOperations() { return kOperations; }

const Operation* findOperation(std::string_view name) {
    for (const Operation& op : kOperations)
        if (op.name == name) return &op;
    return nullptr;
}

// MenuMain with 16 gives "16"; with 3, which no row uses, nullptr.
const Operation* findOperation(ControlArray array, int index) {
    for (const Operation& op : kOperations)
        if (op.array == array && op.index == index) return &op;
    return nullptr;
}

// Cuts from the last "(&" to the end, so "サイズ変更(&Z)..." loses its dots as well; a text without a
// key, such as "切り抜き", comes back whole. The result views the caller's characters and must not
// outlive them.
std::string_view withoutAccessKey(std::string_view menuText) {
    const std::size_t open = menuText.rfind("(&");
    return open == std::string_view::npos ? menuText : menuText.substr(0, open);
}

void recordKind(const Operation& op, ImageKind& nowType, ImageKind& prevType) {
    // Saved before the overwrite, or the old kind would be lost. "gray" on a SixteenLevel picture
    // leaves SixteenLevel in prevType and Colour in nowType; after a mirror both hold the same
    // kind.
    prevType = nowType;
    if (op.kind) nowType = *op.kind;
}

}  // namespace pixolune::image_ops
