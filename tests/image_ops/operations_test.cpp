#include "image_ops/operations.h"

#include <gtest/gtest.h>

#include <bit>

#include "image_ops/strength.h"
#include "platform/kind_labels.h"

namespace pixolune::image_ops {
namespace {

using enum ControlArray;

struct Route {
    ControlArray array;
    int index;
    const char* name;
    bool readsStrength;
    std::string_view label;  // empty: keeps the label
};

const Route kRoutes[] = {
    {MenuMain, 2, "2", false, kind::kTwoLevel},
    {MenuMain, 4, "4", false, kind::kFourLevel},
    {MenuMain, 8, "8", false, kind::kEightLevel},
    {MenuMain, 16, "16", false, kind::kSixteenLevel},
    {MenuMain, 17, "gray", false, kind::kColour},
    {MenuMain, 18, "negative", false, kind::kColour},
    {MenuFilter, 1, "red", true, kind::kColour},
    {MenuFilter, 2, "green", true, kind::kColour},
    {MenuFilter, 3, "blue", true, kind::kColour},
    {MenuFilter, 4, "cyan", true, kind::kColour},
    {MenuFilter, 5, "magenta", true, kind::kColour},
    {MenuFilter, 6, "yellow", true, kind::kColour},
    {MenuBrightness, 0, "bright", true, kind::kColour},
    {MenuBrightness, 1, "dark", true, kind::kColour},
    {MenuShade, 0, "shade-tl", true, kind::kColour},
    {MenuShade, 1, "shade-tr", true, kind::kColour},
    {MenuShade, 2, "shade-bl", true, kind::kColour},
    {MenuShade, 3, "shade-br", true, kind::kColour},
    {MenuMirror, 0, "mirror-h", false, {}},
    {MenuMirror, 1, "mirror-v", false, {}},
    {MenuRound, 0, "rotate-cw", false, {}},
    {MenuRound, 1, "rotate-ccw", false, {}},
};

TEST(OperationTable, RoutesEveryControlIndexToOneNamedOperation) {
    ASSERT_EQ(allOperations().size(), std::size(kRoutes));
    for (const auto& r : kRoutes) {
        const Operation* byIndex = findOperation(r.array, r.index);
        ASSERT_NE(byIndex, nullptr) << r.name;
        EXPECT_EQ(byIndex, findOperation(r.name)) << r.name;
        EXPECT_EQ(byIndex->name, r.name);
        EXPECT_EQ(byIndex->readsStrength, r.readsStrength) << r.name;
        EXPECT_EQ(byIndex->kindLabel.value_or(""), r.label) << r.name;
        EXPECT_EQ(byIndex->geometric(), r.label.empty()) << r.name;
    }
}

TEST(OperationTable, UnknownNamesAndIndexesFindNothing) {
    EXPECT_EQ(findOperation("32"), nullptr);
    EXPECT_EQ(findOperation("Red"), nullptr);
    EXPECT_EQ(findOperation("赤(&R)"), nullptr);
    EXPECT_EQ(findOperation(MenuMain, 3), nullptr);
    EXPECT_EQ(findOperation(MenuFilter, 0), nullptr);
    EXPECT_EQ(findOperation(MenuFilter, 7), nullptr);
    EXPECT_EQ(findOperation(MenuShade, 4), nullptr);
    EXPECT_EQ(findOperation(MenuRound, 2), nullptr);
}

TEST(RecordKind, PreviousTakesCurrentThenCurrentTakesTheLabel) {
    for (const auto& r : kRoutes) {
        std::string now(kind::kTwoLevel);
        std::string prev(kind::kColour);
        recordKind(*findOperation(r.name), now, prev);
        EXPECT_EQ(prev, kind::kTwoLevel) << r.name;
        EXPECT_EQ(now, r.label.empty() ? kind::kTwoLevel : r.label) << r.name;
    }
}

TEST(Strength, TableListAndPercent) {
    const std::uint32_t bits[] = {0x3DCCCCCDu, 0x3E4CCCCDu, 0x3E99999Au, 0x3ECCCCCDu, 0x3F000000u};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(DensityTable[i]), bits[i]) << i;
    EXPECT_NE(static_cast<double>(DensityTable[0]), 0.1);
    EXPECT_EQ(kList1Entries[kDefaultStrengthIndex], "20%");
    EXPECT_EQ(kList1Entries[0], "10%");
    EXPECT_EQ(kList1Entries[4], "50%");
    EXPECT_EQ(strengthIndexFromPercent(10), 0);
    EXPECT_EQ(strengthIndexFromPercent(30), 2);
    EXPECT_EQ(strengthIndexFromPercent(50), 4);
    for (int bad : {0, 5, 15, 60, -10}) EXPECT_EQ(strengthIndexFromPercent(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace pixolune::image_ops
