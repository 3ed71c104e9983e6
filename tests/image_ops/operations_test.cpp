/*
 * Checks the table of image operations and the helpers that read its rows. The expected rows in
 * `kRoutes` are compared with the table by control index and by name, and reused to check how an
 * operation updates the current and previous picture kinds. The later tests go through the menu
 * texts, the parsing of an operation's argument from text and back, the picture size that results,
 * and the strength table behind the "@" arguments. The tests share only constant data, so they can
 * run in any order.
 */
#include "image_ops/operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "image_ops/arguments.h"
#include "image_ops/strength.h"
#include "picture/image_kind.h"

namespace pixolune::image_ops {
namespace {

using enum ControlArray;

// One expected row of the table, written out independently of it, so a change to an operation's
// index, name, argument or kind has to be made here as well.
struct Route {
    ControlArray array;
    int index;
    const char* name;
    ArgumentKind argument;
    std::optional<ImageKind> kind;  // none: keeps the kind
};

// Indexes are not consecutive in every array: the main menu uses the number of levels for its
// first four rows, then 17 and 18, and the filters start at 1 where the other arrays start at 0.
const Route kRoutes[] = {
    {MenuMain, 2, "2", ArgumentKind::None, ImageKind::TwoLevel},
    {MenuMain, 4, "4", ArgumentKind::None, ImageKind::FourLevel},
    {MenuMain, 8, "8", ArgumentKind::None, ImageKind::EightLevel},
    {MenuMain, 16, "16", ArgumentKind::None, ImageKind::SixteenLevel},
    {MenuMain, 17, "gray", ArgumentKind::None, ImageKind::Colour},
    {MenuMain, 18, "negative", ArgumentKind::None, ImageKind::Colour},
    {MenuFilter, 1, "red", ArgumentKind::Strength, ImageKind::Colour},
    {MenuFilter, 2, "green", ArgumentKind::Strength, ImageKind::Colour},
    {MenuFilter, 3, "blue", ArgumentKind::Strength, ImageKind::Colour},
    {MenuFilter, 4, "cyan", ArgumentKind::Strength, ImageKind::Colour},
    {MenuFilter, 5, "magenta", ArgumentKind::Strength, ImageKind::Colour},
    {MenuFilter, 6, "yellow", ArgumentKind::Strength, ImageKind::Colour},
    {MenuBrightness, 0, "bright", ArgumentKind::Strength, ImageKind::Colour},
    {MenuBrightness, 1, "dark", ArgumentKind::Strength, ImageKind::Colour},
    {MenuShade, 0, "shade-tl", ArgumentKind::Strength, ImageKind::Colour},
    {MenuShade, 1, "shade-tr", ArgumentKind::Strength, ImageKind::Colour},
    {MenuShade, 2, "shade-bl", ArgumentKind::Strength, ImageKind::Colour},
    {MenuShade, 3, "shade-br", ArgumentKind::Strength, ImageKind::Colour},
    {MenuMirror, 0, "mirror-h", ArgumentKind::None, {}},
    {MenuMirror, 1, "mirror-v", ArgumentKind::None, {}},
    {MenuRound, 0, "rotate-cw", ArgumentKind::None, {}},
    {MenuRound, 1, "rotate-ccw", ArgumentKind::None, {}},
    {MenuSize, 0, "resize", ArgumentKind::Size, {}},
    {Picture1, 0, "crop", ArgumentKind::Region, {}},
};

TEST(OperationTable, RoutesEveryControlIndexToOneNamedOperation) {
    // The equal count, together with finding each distinct name below, means the table cannot hold
    // an operation that is absent from `kRoutes`.
    ASSERT_EQ(allOperations().size(), std::size(kRoutes));
    for (const auto& r : kRoutes) {
        const Operation* byIndex = findOperation(r.array, r.index);
        ASSERT_NE(byIndex, nullptr) << r.name;
        // The pointers are compared, so both lookups must lead to the same row and not merely to
        // equal contents.
        EXPECT_EQ(byIndex, findOperation(r.name)) << r.name;
        EXPECT_EQ(byIndex->name, r.name);
        EXPECT_EQ(byIndex->argument, r.argument) << r.name;
        EXPECT_EQ(byIndex->readsStrength, r.argument == ArgumentKind::Strength) << r.name;
        EXPECT_EQ(byIndex->kind, r.kind) << r.name;
        // Those that keep the kind write through the scratch picture, except the crop, which keeps a part.
        EXPECT_EQ(byIndex->geometric(), !r.kind && r.array != Picture1) << r.name;
        // Only the crop leaves the picture before it behind.
        EXPECT_EQ(byIndex->undo == UndoRule::Forget, r.array == Picture1) << r.name;
    }
}

// Names match by exact case, and a menu text is not accepted as a name. The indexes tried are a
// gap inside the main menu and the values just outside the other ranges.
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

// The two starting kinds differ so that the order of the assignments shows. For "16", the previous
// kind must become TwoLevel and the current one SixteenLevel; overwriting the current kind first
// would lose the TwoLevel. An operation without a kind, such as "crop", leaves both at TwoLevel.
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
        EXPECT_FALSE(op.help.empty()) << op.name;
        if (!controlArrayInfo(op.array).inMenus) continue;  // the crop: the view's selection box
        EXPECT_TRUE((op.menuText.ends_with(")") ||
                     (op.argument == ArgumentKind::Size && op.menuText.ends_with(")..."))) &&
                    op.menuText.find("(&") != std::string_view::npos)
            << op.name;
        // A button caption is present exactly for the operations of the main menu.
        EXPECT_EQ(op.buttonCaption.empty(), op.array != MenuMain) << op.name;
    }
    // Stripping removes the "(&X)" marker and, as the resize shows, the "..." after it; a text
    // with no marker comes back unchanged.
    EXPECT_EQ(withoutAccessKey(findOperation("16")->menuText), "１６値化");
    EXPECT_EQ(withoutAccessKey("マゼンダ(&M)"), "マゼンダ");
    EXPECT_EQ(withoutAccessKey("no key"), "no key");
    EXPECT_EQ(withoutAccessKey(findOperation("resize")->menuText), "サイズ変更");
    // An assertion that stops the test, because the lines below index the first entry and the one
    // before the last.
    ASSERT_EQ(allControlArrays().size(), 8u);
    EXPECT_FALSE(allControlArrays()[0].inSubMenu);
    EXPECT_EQ(controlArrayInfo(MenuRound).titleName, "Menu_Round_Title");
    // The resize sits in "副処理(&S)" itself, last of the menus, below the five submenus; the view's
    // selection box, which starts the crop, has no menu.
    const ControlArrayInfo& last = allControlArrays()[allControlArrays().size() - 2];
    EXPECT_TRUE(last.inSubMenu && last.entriesInSubMenu);
    EXPECT_EQ(last.array, MenuSize);
    EXPECT_EQ(allControlArrays().back().array, Picture1);
    EXPECT_FALSE(allControlArrays().back().inMenus);
    EXPECT_EQ(std::count_if(allControlArrays().begin(), allControlArrays().end(),
                            [](const ControlArrayInfo& a) { return a.entriesInSubMenu; }),
              1);
}

// The one reader of whole numbers, which the converter's counts and descriptor names use too.
TEST(Arguments, ParseCountTakesDigitsWithinIntOnly) {
    struct Case {
        std::string_view text;
        std::optional<int> value;
    };
    // 2147483647 is the largest int and one more is refused instead of wrapping round. Leading
    // zeros are accepted, but a sign, a space or any trailing character refuses the whole text.
    const Case cases[] = {
        {"0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(image_ops::parseCount(c.text), c.value) << c.text;
}

TEST(Arguments, EachKindParsesWhatItWritesAndRefusesTheRest) {
    struct Case {
        ArgumentKind kind;
        const char* given;
        std::optional<Argument> want;  // none: refused
        const char* message = "";      // a part of the refusal
    };
    // A `{}` in the third place is an empty optional, so a refusal, whereas `NoArgument{}` is a
    // successful parse that holds no value. Strength falls back to the default entry when nothing
    // is given, while size and region have no default and are refused. In the last row each number
    // fits an int, but X + W would be 2147483648, which does not.
    const Case cases[] = {
        {ArgumentKind::None, "", NoArgument{}},
        {ArgumentKind::None, "@20", {}, "takes no strength"},
        {ArgumentKind::None, "=1,2", {}, "takes no value"},
        {ArgumentKind::Strength, "", StrengthArgument{DensityTable[kDefaultStrengthIndex]}},
        {ArgumentKind::Strength, "@10", StrengthArgument{DensityTable[0]}},
        {ArgumentKind::Strength, "@50%", StrengthArgument{DensityTable[4]}},
        {ArgumentKind::Strength, "@25", {}, "10, 20, 30, 40 or 50"},
        {ArgumentKind::Strength, "@", {}, "10, 20, 30, 40 or 50"},
        {ArgumentKind::Strength, "=20", {}, "op@STRENGTH"},
        {ArgumentKind::Size, "=3,2", SizeArgument{{3, 2}}},
        {ArgumentKind::Size, "", {}, "a op is op=W,H and takes no strength"},
        {ArgumentKind::Size, "@20", {}, "takes no strength"},
        {ArgumentKind::Size, "=3", {}, "two whole numbers"},
        {ArgumentKind::Size, "=0,2", {}, ""},
        {ArgumentKind::Region, "=1,2,30,40", CropRect{1, 2, 30, 40}},
        {ArgumentKind::Region, "", {}, "a op is op=X,Y,W,H"},
        {ArgumentKind::Region, "=1,2,3", {}, "(four whole numbers)"},
        {ArgumentKind::Region, "=1,-2,3,4", {}, "none negative"},
        {ArgumentKind::Region, "=0,0,0,5", {}, "at least 1"},
        {ArgumentKind::Region, "=2147483647,0,1,1", {}, "beyond any picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // The result holds either the parsed argument or the text of the refusal. The operation's
        // name is passed only to word that text, which is why the expected messages speak of "op".
        const auto parsed = parseArgument(c.kind, "op", c.given);
        if (!c.want) {
            // These checks on the held type stop the test, since `std::get` on the wrong
            // alternative would throw.
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
            EXPECT_NE(std::get<std::string>(parsed).find(c.message), std::string::npos)
                << std::get<std::string>(parsed);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Argument>(parsed)) << std::get<std::string>(parsed);
        const Argument& a = std::get<Argument>(parsed);
        EXPECT_EQ(a, *c.want);
        EXPECT_EQ(kindOf(a), c.kind);
        // What it writes reads back the same.
        EXPECT_EQ(std::get<Argument>(parseArgument(c.kind, "op", argumentText(a))), a);
    }
}

TEST(Arguments, ResultSizeFollowsTheRowAndItsArgument) {
    // The sides differ so that a quarter turn is visible: 7 by 5 becomes 5 by 7. With equal sides
    // a rotation that failed to swap them would pass.
    const PixelSize before{7, 5};
    EXPECT_EQ(resultSize(*findOperation("16"), NoArgument{}, before), before);
    EXPECT_EQ(resultSize(*findOperation("mirror-h"), NoArgument{}, before), before);
    EXPECT_EQ(resultSize(*findOperation("rotate-ccw"), NoArgument{}, before), (PixelSize{5, 7}));
    EXPECT_EQ(resultSize(*findOperation("resize"), SizeArgument{{30, 2}}, before), (PixelSize{30, 2}));
    EXPECT_EQ(resultSize(*findOperation("crop"), CropRect{1, 1, 3, 2}, before), (PixelSize{3, 2}));
    // The crop is not counted by `changesSize()`, although `resultSize` gives it the size of its
    // rectangle, so that flag alone does not tell whether the size stays the same.
    for (const Operation& op : allOperations())
        EXPECT_EQ(op.changesSize(), op.name == "rotate-cw" || op.name == "rotate-ccw" || op.name == "resize")
            << op.name;
}

TEST(Strength, TableListAndPercent) {
    // The bit patterns are compared so that each entry must be exactly the expected
    // single-precision value; a nearly equal one fails.
    const std::uint32_t bits[] = {0x3DCCCCCDu, 0x3E4CCCCDu, 0x3E99999Au, 0x3ECCCCCDu, 0x3F000000u};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(DensityTable[i]), bits[i]) << i;
    // Widening 0.1f to double keeps its single-precision rounding, so it differs from the double
    // 0.1. Replacing the table with doubles would therefore change the values used.
    EXPECT_NE(static_cast<double>(DensityTable[0]), 0.1);
    EXPECT_EQ(kList1Entries[kDefaultStrengthIndex], "20%");
    EXPECT_EQ(kList1Entries[0], "10%");
    EXPECT_EQ(kList1Entries[4], "50%");
    EXPECT_EQ(strengthIndexFromPercent(10), 0);
    EXPECT_EQ(strengthIndexFromPercent(30), 2);
    EXPECT_EQ(strengthIndexFromPercent(50), 4);
    // Only the five listed percentages have an index; others are refused rather than rounded to a
    // neighbour, so 15 becomes neither 10 nor 20.
    for (int bad : {0, 5, 15, 60, -10}) EXPECT_EQ(strengthIndexFromPercent(bad), std::nullopt) << bad;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(percentOf(DensityTable[i]), (i + 1) * 10);
    // A strength that is not in the table gives 0, which is no valid percentage, and not the
    // nearest entry.
    EXPECT_EQ(percentOf(0.25f), 0);
}

}  // namespace
}  // namespace pixolune::image_ops
