/*
 * Checks how SaveOptions turns the selected file format, text style and picture kind into enabled
 * flags, a SaveMode and finally export settings. The tests write the selections straight into the
 * public fields, call UpdateOptions with the kind, and read flags and mode back; where a test
 * starts with activate, that call has already done the update for its opening state. Selections
 * and flags are separate state: disabling a choice leaves the selection as it was, so a selected
 * style can be a disabled one. Flags and mode are read after an update, since assigning a field
 * does not refresh them.
 */
#include "export/save_options.h"

#include <gtest/gtest.h>

#include "export/shape_art.h"
#include "image_ops/symbol_sets.h"
#include "picture/image_kind.h"

namespace pixolune::exporting {
namespace {

// A snapshot of the seven flags and the mode, so that one comparison covers the whole state. The
// expected values are filled in by position, and swapping two neighbouring bools would still
// compile, so the member order must stay in step with enabledOf and the table rows.
struct Enabled {
    bool saveStyle1, stringStyle0, stringStyle1, stringStyle2, useLayer, widthR, columns;
    int mode;
    friend bool operator==(const Enabled&, const Enabled&) = default;
};

// SaveMode is cast to int so that the rows can state it as a plain number from 0 to 3.
Enabled enabledOf(const SaveOptions& o) {
    return {o.saveStyle1Enabled, o.stringStyle0Enabled, o.stringStyle1Enabled, o.stringStyle2Enabled,
            o.useLayerEnabled,   o.widthREnabled,       o.columnsEnabled,      static_cast<int>(o.SaveMode)};
}

// GoogleTest finds this by argument-dependent lookup and prints a failed comparison with it
// instead of raw bytes. The labels follow the column names in the table below, where "txt" is
// saveStyle1.
std::ostream& operator<<(std::ostream& os, const Enabled& e) {
    return os << "{txt " << e.saveStyle1 << ", ss0 " << e.stringStyle0 << ", ss1 " << e.stringStyle1
              << ", ss2 " << e.stringStyle2 << ", layer " << e.useLayer << ", widthR " << e.widthR
              << ", columns " << e.columns << ", mode " << e.mode << "}";
}

TEST(SaveOptions, InitialStateIsTheDialogsFreshState) {
    // Neither activate nor UpdateOptions runs here, so these are the values of a
    // default-constructed object.
    const SaveOptions o;
    EXPECT_EQ(o.SaveStyle, 0);
    EXPECT_EQ(o.StringStyle, 0);
    EXPECT_EQ(o.UseLayer, 0);
    EXPECT_FALSE(o.WidthR);
    EXPECT_EQ(o.Columns, 80);
    EXPECT_TRUE(o.saveStyle1Enabled);
    EXPECT_FALSE(o.useLayerEnabled);
    EXPECT_FALSE(o.columnsEnabled);
}

TEST(SaveOptions, UpdateOptionsTable) {
    struct Case {
        int format;
        int textStyle;
        bool colour;
        Enabled expected;  // txt, ss0, ss1, ss2, layer, widthR, columns, mode
    };
    constexpr bool T = true, F = false;
    // The 18 rows are 3 formats × 3 text styles × gray or colour. Reading down them: layer is on
    // in mode 3 alone, widthR in modes 1 and 2 unless the style is 2, and columns with style 2
    // unless the format is BMP. A colour picture gets TXT with style 2 alone, even while BMP is
    // selected.
    const Case cases[] = {
        // HTML: every text style, standard only for a gray kind.
        {0, 0, F, {T, T, T, T, F, T, F, 2}},
        {0, 0, T, {F, F, T, T, F, T, F, 2}},
        {0, 1, F, {T, T, T, T, T, F, F, 3}},
        {0, 1, T, {F, F, T, T, T, F, F, 3}},
        {0, 2, F, {T, T, T, T, F, F, T, 2}},
        {0, 2, T, {T, F, T, T, F, F, T, 2}},
        // TXT: standard art whatever the style, but shape art with シェイプ. The colour kind has TXT only
        // with シェイプ, and then no other style (its standard rows are states the dialog cannot reach).
        {1, 0, F, {T, T, F, T, F, T, F, 1}},
        {1, 1, F, {T, T, F, T, F, T, F, 1}},
        {1, 2, F, {T, T, F, T, F, F, T, 1}},
        {1, 0, T, {F, F, F, T, F, T, F, 1}},
        {1, 1, T, {F, F, F, T, F, T, F, 1}},
        {1, 2, T, {T, F, F, T, F, F, T, 1}},
        // BMP: no text style.
        {2, 0, F, {T, F, F, F, F, F, F, 0}},
        {2, 1, F, {T, F, F, F, F, F, F, 0}},
        {2, 2, F, {T, F, F, F, F, F, F, 0}},
        {2, 0, T, {F, F, F, F, F, F, F, 0}},
        {2, 1, T, {F, F, F, F, F, F, F, 0}},
        {2, 2, T, {T, F, F, F, F, F, F, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.textStyle) +
                     (c.colour ? " colour" : " gray"));
        const ImageKind kind = c.colour ? ImageKind::Colour : ImageKind::EightLevel;
        // Starting once with every flag off and once with every flag on proves that UpdateOptions
        // writes each of them. A flag it left untouched would match the expected value in one pass
        // and fail in the other.
        for (bool startEnabled : {false, true}) {
            SaveOptions o;
            o.saveStyle1Enabled = o.stringStyle0Enabled = o.stringStyle1Enabled = o.stringStyle2Enabled =
                o.useLayerEnabled = o.widthREnabled = o.columnsEnabled = startEnabled;
            o.SaveStyle = c.format;
            o.StringStyle = c.textStyle;
            // These three differ from the defaults 0, false and 80, so a reset to the defaults
            // would show up in the checks below.
            o.UseLayer = 1;
            o.WidthR = true;
            o.Columns = 33;
            o.UpdateOptions(kind);
            EXPECT_EQ(enabledOf(o), c.expected);
            // Shape art is what 横の文字数 is for.
            EXPECT_EQ(o.shapeArt(), c.expected.columns);
            // In the row {2, 2} style 2 is still selected but the format is BMP, so columns is
            // false and no symbol set may be attached.
            EXPECT_EQ(o.exportSettings(kind).symbols != nullptr, c.expected.columns);
            // Selections are never changed by enabling or disabling.
            EXPECT_EQ(o.SaveStyle, c.format);
            EXPECT_EQ(o.StringStyle, c.textStyle);
            EXPECT_EQ(o.UseLayer, 1);
            EXPECT_TRUE(o.WidthR);
            EXPECT_EQ(o.Columns, 33);
        }
    }
}

// The dialog reaches every form of the table it offers by that form's own options, and no other.
TEST(SaveOptions, EachOfferedFormIsChosenByItsOwnOptions) {
    int offered = 0;
    for (const ExportForm& form : allExportForms()) {
        for (int stringStyle = 0; stringStyle < 2; ++stringStyle) {
            SaveOptions o;
            o.SaveStyle = form.saveStyle;
            o.StringStyle = stringStyle;
            o.UpdateOptions(ImageKind::SixteenLevel);
            // A negative saveStyle marks a form the dialog does not offer, and a negative
            // stringStyle one that fits either text style. Any other form must match both options,
            // or its mode must not come out.
            if (form.saveStyle >= 0 && (form.stringStyle < 0 || form.stringStyle == stringStyle)) {
                EXPECT_EQ(o.SaveMode, form.mode) << form.name;
                ++offered;
            } else {
                EXPECT_NE(o.SaveMode, form.mode) << form.name;
            }
        }
    }
    // Without this count the test would also pass if the table were empty or had lost an offered
    // form.
    EXPECT_EQ(offered, 6);  // BMP and TXT with either text style, HTML with each
}

TEST(SaveOptions, GrayKindsOpenWithHtmlAndStandard) {
    for (ImageKind kind :
         {ImageKind::TwoLevel, ImageKind::FourLevel, ImageKind::EightLevel, ImageKind::SixteenLevel}) {
        SCOPED_TRACE(std::string(kindName(kind)));
        SaveOptions o;
        // No UpdateOptions call follows: activate has to leave flags and mode ready to read.
        o.activate(kind);
        EXPECT_EQ(o.SaveStyle, 0);
        EXPECT_EQ(o.StringStyle, 0);
        EXPECT_TRUE(o.saveStyle1Enabled);
        EXPECT_EQ(enabledOf(o), (Enabled{true, true, true, true, false, true, false, 2}));
    }
}

TEST(SaveOptions, ColourKindOffersOnlyHighGradeHtmlAndBitmap) {
    SaveOptions o;
    o.activate(ImageKind::Colour);
    EXPECT_FALSE(o.saveStyle1Enabled);
    EXPECT_EQ(o.SaveStyle, 0);
    // Standard is disabled for colour, so activate selects style 1 instead of 0, which leads to
    // mode 3.
    EXPECT_EQ(o.StringStyle, 1);
    EXPECT_EQ(enabledOf(o), (Enabled{false, false, true, true, true, false, false, 3}));
    o.SaveStyle = 2;
    o.UpdateOptions(ImageKind::Colour);
    EXPECT_EQ(o.SaveMode, exporting::ExportMode(0));
    EXPECT_FALSE(o.saveStyle1Enabled);
}

TEST(SaveOptions, HighGradeThenTextGivesModeOneWithHighGradeStillSelected) {
    SaveOptions o;
    o.activate(ImageKind::SixteenLevel);
    o.StringStyle = 1;
    o.UpdateOptions(ImageKind::SixteenLevel);
    EXPECT_EQ(o.SaveMode, exporting::ExportMode(3));
    EXPECT_TRUE(o.useLayerEnabled);
    EXPECT_FALSE(o.widthREnabled);
    o.SaveStyle = 1;
    o.UpdateOptions(ImageKind::SixteenLevel);
    EXPECT_EQ(o.SaveMode, exporting::ExportMode(1));
    // The selection stays on 1 although that style is now disabled. The form to be written is
    // therefore told by SaveMode, not by StringStyle.
    EXPECT_EQ(o.StringStyle, 1);
    EXPECT_FALSE(o.stringStyle1Enabled);
    EXPECT_FALSE(o.useLayerEnabled);
    EXPECT_TRUE(o.widthREnabled);
}

TEST(SaveOptions, BitmapDisablesAllAndKeepsATickedWidthCorrection) {
    SaveOptions o;
    o.activate(ImageKind::TwoLevel);
    o.WidthR = true;
    o.SaveStyle = 2;
    o.UpdateOptions(ImageKind::TwoLevel);
    EXPECT_EQ(enabledOf(o), (Enabled{true, false, false, false, false, false, false, 0}));
    EXPECT_TRUE(o.WidthR);
}

TEST(SaveOptions, ActivationAgainKeepsWidthAndSquaresButResetsFormatAndTextStyle) {
    struct Case {
        ImageKind kind;
        int textStyle;
        int mode;
    };
    // The expected style and mode after the second activate: gray returns to 0 and mode 2, colour
    // to 1 and mode 3.
    const Case cases[] = {{ImageKind::FourLevel, 0, 2}, {ImageKind::Colour, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)));
        SaveOptions o;
        o.activate(c.kind);
        o.WidthR = true;
        o.StringStyle = 1;
        o.UpdateOptions(c.kind);
        // Set after the switch to style 1, because the layer choice is enabled in mode 3 alone.
        // The later move to BMP disables it again, yet the value must survive.
        o.UseLayer = 1;
        o.UpdateOptions(c.kind);
        o.SaveStyle = 2;
        o.UpdateOptions(c.kind);
        o.activate(c.kind);  // hidden by Cancel, then shown again
        EXPECT_TRUE(o.WidthR);
        EXPECT_EQ(o.UseLayer, 1);
        EXPECT_EQ(o.SaveStyle, 0);
        EXPECT_EQ(o.StringStyle, c.textStyle);
        EXPECT_EQ(o.SaveMode, exporting::ExportMode(c.mode));
    }
}

TEST(SaveOptions, ExportSettingsCarryTheChoice) {
    SaveOptions o;
    o.activate(ImageKind::Colour);
    o.UseLayer = 1;
    o.WidthR = true;
    const ExportSettings s = o.exportSettings(ImageKind::Colour);
    EXPECT_EQ(s.saveMode, ExportMode::HighGradeHtml);
    EXPECT_EQ(s.kind, ImageKind::Colour);
    EXPECT_TRUE(s.fine);
    // widthREnabled is false in mode 3, but the tick is still passed on here. Shape art differs:
    // there the settings drop it.
    EXPECT_TRUE(s.widthCorrection);
    EXPECT_EQ(s.caption, "Pixolune[2.00]");
    EXPECT_EQ(s.encoding, TextEncoding::ShiftJis);
}

// The colour kind reaches shape art as a user clicks: シェイプ offers TXT, which then leaves it no other
// text style, and ハイグレード takes TXT away again.
TEST(SaveOptions, ColourKindReachesShapeTextThroughShapeAlone) {
    constexpr ImageKind kind = ImageKind::Colour;
    SaveOptions o;
    o.activate(kind);
    o.StringStyle = 2;
    o.UpdateOptions(kind);
    EXPECT_EQ(enabledOf(o), (Enabled{true, false, true, true, false, false, true, 2}));
    o.SaveStyle = 1;
    o.UpdateOptions(kind);
    EXPECT_EQ(enabledOf(o), (Enabled{true, false, false, true, false, false, true, 1}));
    // The way back goes through HTML first, because under TXT style 1 is disabled for colour.
    o.SaveStyle = 0;
    o.UpdateOptions(kind);
    o.StringStyle = 1;
    o.UpdateOptions(kind);
    EXPECT_EQ(enabledOf(o), (Enabled{false, false, true, true, true, false, false, 3}));
}

TEST(SaveOptions, ActivationKeepsTheColumnsAndLeavesShape) {
    SaveOptions o;
    o.activate(ImageKind::TwoLevel);
    o.StringStyle = 2;
    o.Columns = 120;
    o.UpdateOptions(ImageKind::TwoLevel);
    o.activate(ImageKind::TwoLevel);
    EXPECT_EQ(o.StringStyle, 0);
    EXPECT_EQ(o.Columns, 120);
    EXPECT_FALSE(o.columnsEnabled);
}

TEST(SaveOptions, ShapeSettingsAreMatchedAsciiDarkOnWhiteInTheStandardFiles) {
    struct Case {
        int format;
        ImageKind kind;
        ExportMode mode;
    };
    // One case for each form that can hold shape art: TXT for colour, which reaches it through
    // style 2, and HTML for a gray kind.
    for (const Case& c : {Case{1, ImageKind::Colour, ExportMode::Text},
                          Case{0, ImageKind::SixteenLevel, ExportMode::StandardHtml}}) {
        SCOPED_TRACE(c.format);
        SaveOptions o;
        // activate must come before the selections, since it resets format and text style.
        o.activate(c.kind);
        o.StringStyle = 2;
        o.SaveStyle = c.format;
        o.WidthR = true;  // ticked before, disabled now: matched cells take no blank
        o.UpdateOptions(c.kind);
        const ExportSettings s = o.exportSettings(c.kind);
        EXPECT_EQ(s.saveMode, c.mode);
        EXPECT_EQ(s.kind, c.kind);
        // An ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(s.symbols, nullptr);
        EXPECT_EQ(s.symbols->name, "ascii");
        EXPECT_EQ(s.background, image_ops::Background::Light);
        EXPECT_EQ(s.dither, image_ops::Dither::None);
        EXPECT_FALSE(s.widthCorrection);
        EXPECT_EQ(s.encoding, TextEncoding::ShiftJis);
        EXPECT_EQ(s.lineEnd, LineEnd::CrLf);
        EXPECT_TRUE(checkShapeSettings(s));
    }
}

TEST(SaveOptions, ShapeColumnsStayWithinTheirBounds) {
    // The bounds are 8 and 300, each tried on the limit and one step outside: 7 becomes 8 and 301
    // becomes 300. The first element spells out std::pair because the list's type is deduced from
    // it; a bare {7, 8} has no type of its own.
    for (auto [given, used] : {std::pair{-5, 8}, {7, 8}, {8, 8}, {80, 80}, {300, 300}, {301, 300}}) {
        SaveOptions o;
        o.Columns = given;
        EXPECT_EQ(o.shapeColumns(), used) << given;
    }
}

}  // namespace
}  // namespace pixolune::exporting
