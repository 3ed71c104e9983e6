// The command panel's places from the operation table: today's buttons exactly where they are, and a
// new button row in the flow, clear of UNDO and everything else.
#include "main_window/panel_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pixolune {
namespace {

using image_ops::allOperations;
using image_ops::Operation;

// Takes the first button whose operation has that name. When none has it, the failure is recorded
// without stopping the test, and the returned PanelRect{} lets the caller's own comparison go on.
PanelRect placeOf(const PanelLayout& l, std::string_view name) {
    for (const PanelLayout::Button& b : l.buttons)
        if (b.op->name == name) return b.place;
    ADD_FAILURE() << "no button for " << name;
    return {};
}

// The comparisons are strict, so rectangles that only touch do not overlap: button "2" ends at x =
// 6 + 46 = 52, just where "4" begins, and 52 < 52 is false.
bool overlap(const PanelRect& a, const PanelRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.bottom() && b.y < a.bottom();
}

TEST(PanelLayout, TodaysTableGivesTodaysPlaces) {
    const PanelLayout l = layoutPanel(allOperations());
    ASSERT_EQ(l.buttons.size(), 6u);
    const struct {
        const char* name;
        PanelRect place;
    } buttons[] = {
        {"2", {6, 104, 46, 25}},   {"4", {52, 104, 46, 25}},   {"8", {6, 129, 46, 25}},
        {"16", {52, 129, 46, 25}}, {"gray", {6, 154, 92, 25}}, {"negative", {6, 179, 92, 25}},
    };
    // Looked up by name, so this says nothing about the order of l.buttons.
    for (const auto& b : buttons) EXPECT_EQ(placeOf(l, b.name), b.place) << b.name;
    EXPECT_EQ(l.load, (PanelRect{6, 16, 92, 25}));
    EXPECT_EQ(l.list, (PanelRect{40, 72, 57, 20}));
    EXPECT_EQ(l.undo, (PanelRect{6, 216, 92, 25}));
    EXPECT_EQ(l.write, (PanelRect{6, 256, 92, 25}));
    // Each line lies in a gap between controls: 208 is between the bottom of "negative" (179 + 25
    // = 204) and the top of UNDO (216).
    EXPECT_EQ(l.separators, (std::vector<int>{48, 96, 208, 248}));
    EXPECT_EQ(l.panel, (PanelRect{328, 0, 105, 289}));
    EXPECT_EQ(l.logo, (PanelRect{334, 292, 88, 31}));
    EXPECT_EQ(l.clientHeight, 336);
}

TEST(PanelLayout, NewButtonRowsFlowWithoutOverlappingAnything) {
    const PanelLayout today = layoutPanel(allOperations());
    struct Case {
        const char* name;
        std::vector<std::string> added;  // captions of new rows, "half:" for a tone reduction's width
    };
    const Case cases[] = {
        {"one full-width row", {"sepia"}},
        {"a half-width pair", {"half:32", "half:64"}},
        {"a lone half-width button, then a full one", {"half:32", "sepia"}},
        {"three rows", {"sepia", "posterize", "sharpen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Operation> table(allOperations().begin(), allOperations().end());
        std::vector<std::string> names;
        // Reserved in full so that no string moves while later names are added; a row that refers
        // to an earlier one stays valid.
        names.reserve(c.added.size());
        for (const std::string& added : c.added) {
            Operation row = table.front();  // a panel button of the main menu
            const bool half = added.starts_with("half:");
            names.push_back(half ? added.substr(5) : added);
            row.name = names.back();
            row.buttonCaption = names.back();
            // The rule decides the width: a row that keeps the copied one is 46 wide, one with
            // GrayRule takes the full 92, like "gray".
            if (!half) row.rule = image_ops::GrayRule{};
            table.push_back(row);
        }
        const PanelLayout l = layoutPanel(table);
        // Must stop here on a mismatch, because the loop below indexes l.buttons with today's
        // count.
        ASSERT_EQ(l.buttons.size(), today.buttons.size() + c.added.size());
        // Today's buttons stay where they are; everything else moves down with the flow.
        for (std::size_t i = 0; i < today.buttons.size(); ++i)
            EXPECT_EQ(l.buttons[i].place, today.buttons[i].place) << today.buttons[i].op->name;

        std::vector<PanelRect> controls = {l.load, l.list, l.undo, l.write};
        for (const PanelLayout::Button& b : l.buttons) controls.push_back(b.place);
        // A separator becomes a strip two pixels high around its line, so a control touching the
        // line counts as an overlap.
        for (int y : l.separators) controls.push_back({4, y - 1, 97, 2});
        // In a failure message, indexes 0 to 3 are load, list, undo and write; then come the
        // buttons, then the separators.
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const PanelRect& a = controls[i];
            EXPECT_TRUE(a.x >= 0 && a.x + a.width <= l.panel.width && a.y >= 0 &&
                        a.bottom() <= l.panel.height)
                << "control " << i << " outside the panel";
            // Starting at i + 1 takes each pair once and leaves out a control against itself,
            // which would overlap.
            for (std::size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(overlap(a, controls[j])) << "controls " << i << " and " << j;
        }
        EXPECT_GT(l.undo.y, l.buttons.back().place.bottom());
        EXPECT_GE(l.logo.y, l.panel.bottom());
        EXPECT_LE(l.logo.bottom(), l.clientHeight);
        EXPECT_GT(l.clientHeight, today.clientHeight);
    }
}

}  // namespace
}  // namespace pixolune
