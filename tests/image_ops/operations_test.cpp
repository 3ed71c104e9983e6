#include "image_ops/operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "image_ops/strength.h"
#include "picture/image_kind.h"

namespace pixolune::image_ops {
namespace {

using enum ControlArray;

struct Route {
    ControlArray array;
    int index;
    const char* name;
    bool readsStrength;
    std::optional<ImageKind> kind;  // none: keeps the kind
};

const Route kRoutes[] = {
    {MenuMain, 2, "2", false, ImageKind::TwoLevel},
    {MenuMain, 4, "4", false, ImageKind::FourLevel},
    {MenuMain, 8, "8", false, ImageKind::EightLevel},
    {MenuMain, 16, "16", false, ImageKind::SixteenLevel},
    {MenuMain, 17, "gray", false, ImageKind::Colour},
    {MenuMain, 18, "negative", false, ImageKind::Colour},
    {MenuFilter, 1, "red", true, ImageKind::Colour},
    {MenuFilter, 2, "green", true, ImageKind::Colour},
    {MenuFilter, 3, "blue", true, ImageKind::Colour},
    {MenuFilter, 4, "cyan", true, ImageKind::Colour},
    {MenuFilter, 5, "magenta", true, ImageKind::Colour},
    {MenuFilter, 6, "yellow", true, ImageKind::Colour},
    {MenuBrightness, 0, "bright", true, ImageKind::Colour},
    {MenuBrightness, 1, "dark", true, ImageKind::Colour},
    {MenuShade, 0, "shade-tl", true, ImageKind::Colour},
    {MenuShade, 1, "shade-tr", true, ImageKind::Colour},
    {MenuShade, 2, "shade-bl", true, ImageKind::Colour},
    {MenuShade, 3, "shade-br", true, ImageKind::Colour},
    {MenuMirror, 0, "mirror-h", false, {}},
    {MenuMirror, 1, "mirror-v", false, {}},
    {MenuRound, 0, "rotate-cw", false, {}},
    {MenuRound, 1, "rotate-ccw", false, {}},
    {MenuSize, 0, "resize", false, {}},
};

TEST(OperationTable, RoutesEveryControlIndexToOneNamedOperation) {
    ASSERT_EQ(allOperations().size(), std::size(kRoutes));
    for (const auto& r : kRoutes) {
        const Operation* byIndex = findOperation(r.array, r.index);
        ASSERT_NE(byIndex, nullptr) << r.name;
        EXPECT_EQ(byIndex, findOperation(r.name)) << r.name;
        EXPECT_EQ(byIndex->name, r.name);
        EXPECT_EQ(byIndex->readsStrength, r.readsStrength) << r.name;
        EXPECT_EQ(byIndex->kind, r.kind) << r.name;
        EXPECT_EQ(byIndex->geometric(), !r.kind) << r.name;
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
        ImageKind now = ImageKind::TwoLevel;
        ImageKind prev = ImageKind::Colour;
        recordKind(*findOperation(r.name), now, prev);
        EXPECT_EQ(prev, ImageKind::TwoLevel) << r.name;
        EXPECT_EQ(now, r.kind.value_or(ImageKind::TwoLevel)) << r.name;
    }
}

TEST(OperationTable, FrontEndTextsAndControlArrays) {
    // Every operation is in a menu, with an access key (and "..." when it opens a dialog first); the
    // panel's buttons are the main menu's.
    for (const Operation& op : allOperations()) {
        EXPECT_TRUE((op.menuText.ends_with(")") || (op.resizes() && op.menuText.ends_with(")..."))) &&
                    op.menuText.find("(&") != std::string_view::npos)
            << op.name;
        EXPECT_EQ(op.buttonCaption.empty(), op.array != MenuMain) << op.name;
        EXPECT_FALSE(op.help.empty()) << op.name;
    }
    EXPECT_EQ(withoutAccessKey(findOperation("16")->menuText), "１６値化");
    EXPECT_EQ(withoutAccessKey("マゼンダ(&M)"), "マゼンダ");
    EXPECT_EQ(withoutAccessKey("no key"), "no key");
    EXPECT_EQ(withoutAccessKey(findOperation("resize")->menuText), "サイズ変更");
    ASSERT_EQ(allControlArrays().size(), 7u);
    EXPECT_FALSE(allControlArrays()[0].inSubMenu);
    EXPECT_EQ(controlArrayInfo(MenuRound).titleName, "Menu_Round_Title");
    // The resize sits in "副処理(&S)" itself, last, below the five submenus.
    EXPECT_TRUE(allControlArrays().back().inSubMenu && allControlArrays().back().entriesInSubMenu);
    EXPECT_EQ(allControlArrays().back().array, MenuSize);
    EXPECT_EQ(std::count_if(allControlArrays().begin(), allControlArrays().end(),
                            [](const ControlArrayInfo& a) { return a.entriesInSubMenu; }),
              1);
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
