#include "image_ops/operations.h"

#include <array>

#include "platform/kind_labels.h"

namespace pixolune::image_ops {
namespace {

using enum ControlArray;

constexpr std::array<Operation, 22> kOperations = {{
    {"2", MenuMain, 2, false, kind::kTwoLevel, ToneRule{2}},
    {"4", MenuMain, 4, false, kind::kFourLevel, ToneRule{4}},
    {"8", MenuMain, 8, false, kind::kEightLevel, ToneRule{8}},
    {"16", MenuMain, 16, false, kind::kSixteenLevel, ToneRule{16}},
    {"gray", MenuMain, 17, false, kind::kColour, GrayRule{}},
    {"negative", MenuMain, 18, false, kind::kColour, NegativeRule{}},
    {"red", MenuFilter, 1, true, kind::kColour, MoveRule{kRedFilter}},
    {"green", MenuFilter, 2, true, kind::kColour, MoveRule{kGreenFilter}},
    {"blue", MenuFilter, 3, true, kind::kColour, MoveRule{kBlueFilter}},
    {"cyan", MenuFilter, 4, true, kind::kColour, MoveRule{kCyanFilter}},
    {"magenta", MenuFilter, 5, true, kind::kColour, MoveRule{kMagentaFilter}},
    {"yellow", MenuFilter, 6, true, kind::kColour, MoveRule{kYellowFilter}},
    {"bright", MenuBrightness, 0, true, kind::kColour, MoveRule{kBrighter}},
    {"dark", MenuBrightness, 1, true, kind::kColour, MoveRule{kDarker}},
    {"shade-tl", MenuShade, 0, true, kind::kColour, ShadeRule{Corner::TopLeft}},
    {"shade-tr", MenuShade, 1, true, kind::kColour, ShadeRule{Corner::TopRight}},
    {"shade-bl", MenuShade, 2, true, kind::kColour, ShadeRule{Corner::BottomLeft}},
    {"shade-br", MenuShade, 3, true, kind::kColour, ShadeRule{Corner::BottomRight}},
    {"mirror-h", MenuMirror, 0, false, std::nullopt, GeometricRule{Geometry::MirrorLeftRight}},
    {"mirror-v", MenuMirror, 1, false, std::nullopt, GeometricRule{Geometry::MirrorTopBottom}},
    {"rotate-cw", MenuRound, 0, false, std::nullopt, GeometricRule{Geometry::TurnClockwise}},
    {"rotate-ccw", MenuRound, 1, false, std::nullopt, GeometricRule{Geometry::TurnCounterClockwise}},
}};

}  // namespace

std::span<const Operation> allOperations() { return kOperations; }

const Operation* findOperation(std::string_view name) {
    for (const Operation& op : kOperations)
        if (op.name == name) return &op;
    return nullptr;
}

const Operation* findOperation(ControlArray array, int index) {
    for (const Operation& op : kOperations)
        if (op.array == array && op.index == index) return &op;
    return nullptr;
}

void recordKind(const Operation& op, std::string& nowType, std::string& prevType) {
    prevType = nowType;
    if (op.kindLabel) nowType = std::string(*op.kindLabel);
}

}  // namespace pixolune::image_ops
