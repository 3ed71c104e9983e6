#include "export/save_options.h"

#include <gtest/gtest.h>

#include "picture/image_kind.h"

namespace pixolune::exporting {
namespace {

struct Enabled {
    bool stringStyle0, stringStyle1, useLayer, widthR;
    int mode;
    friend bool operator==(const Enabled&, const Enabled&) = default;
};

Enabled enabledOf(const SaveOptions& o) {
    return {o.stringStyle0Enabled, o.stringStyle1Enabled, o.useLayerEnabled, o.widthREnabled,
            static_cast<int>(o.SaveMode)};
}

std::ostream& operator<<(std::ostream& os, const Enabled& e) {
    return os << "{ss0 " << e.stringStyle0 << ", ss1 " << e.stringStyle1 << ", layer " << e.useLayer
              << ", widthR " << e.widthR << ", mode " << e.mode << "}";
}

TEST(SaveOptions, InitialStateIsTheDialogsFreshState) {
    const SaveOptions o;
    EXPECT_EQ(o.SaveStyle, 0);
    EXPECT_EQ(o.StringStyle, 0);
    EXPECT_EQ(o.UseLayer, 0);
    EXPECT_FALSE(o.WidthR);
    EXPECT_TRUE(o.saveStyle1Enabled);
    EXPECT_FALSE(o.useLayerEnabled);
}

TEST(SaveOptions, UpdateOptionsTable) {
    struct Case {
        int format;
        int textStyle;
        bool colour;
        Enabled expected;
    };
    const Case cases[] = {
        {0, 0, false, {true, true, false, true, 2}},    {0, 0, true, {false, true, false, true, 2}},
        {0, 1, false, {true, true, true, false, 3}},    {0, 1, true, {false, true, true, false, 3}},
        {1, 0, false, {true, false, false, true, 1}},   {1, 1, false, {true, false, false, true, 1}},
        {1, 0, true, {true, false, false, true, 1}},    {1, 1, true, {true, false, false, true, 1}},
        {2, 0, false, {false, false, false, false, 0}}, {2, 1, false, {false, false, false, false, 0}},
        {2, 0, true, {false, false, false, false, 0}},  {2, 1, true, {false, false, false, false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.textStyle) +
                     (c.colour ? " colour" : " gray"));
        for (bool startEnabled : {false, true}) {
            SaveOptions o;
            o.stringStyle0Enabled = o.stringStyle1Enabled = o.useLayerEnabled = o.widthREnabled =
                startEnabled;
            o.SaveStyle = c.format;
            o.StringStyle = c.textStyle;
            o.UseLayer = 1;
            o.WidthR = true;
            o.UpdateOptions(c.colour ? ImageKind::Colour : ImageKind::EightLevel);
            EXPECT_EQ(enabledOf(o), c.expected);
            // Selections are never changed by enabling or disabling.
            EXPECT_EQ(o.SaveStyle, c.format);
            EXPECT_EQ(o.StringStyle, c.textStyle);
            EXPECT_EQ(o.UseLayer, 1);
            EXPECT_TRUE(o.WidthR);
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
            if (form.saveStyle >= 0 && (form.stringStyle < 0 || form.stringStyle == stringStyle)) {
                EXPECT_EQ(o.SaveMode, form.mode) << form.name;
                ++offered;
            } else {
                EXPECT_NE(o.SaveMode, form.mode) << form.name;
            }
        }
    }
    EXPECT_EQ(offered, 6);  // BMP and TXT with either text style, HTML with each
}

TEST(SaveOptions, GrayKindsOpenWithHtmlAndStandard) {
    for (ImageKind kind :
         {ImageKind::TwoLevel, ImageKind::FourLevel, ImageKind::EightLevel, ImageKind::SixteenLevel}) {
        SCOPED_TRACE(std::string(kindName(kind)));
        SaveOptions o;
        o.activate(kind);
        EXPECT_EQ(o.SaveStyle, 0);
        EXPECT_EQ(o.StringStyle, 0);
        EXPECT_TRUE(o.saveStyle1Enabled);
        EXPECT_EQ(enabledOf(o), (Enabled{true, true, false, true, 2}));
    }
}

TEST(SaveOptions, ColourKindOffersOnlyHighGradeHtmlAndBitmap) {
    SaveOptions o;
    o.activate(ImageKind::Colour);
    EXPECT_FALSE(o.saveStyle1Enabled);
    EXPECT_EQ(o.SaveStyle, 0);
    EXPECT_EQ(o.StringStyle, 1);
    EXPECT_EQ(enabledOf(o), (Enabled{false, true, true, false, 3}));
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
    EXPECT_EQ(enabledOf(o), (Enabled{false, false, false, false, 0}));
    EXPECT_TRUE(o.WidthR);
}

TEST(SaveOptions, ActivationAgainKeepsWidthAndSquaresButResetsFormatAndTextStyle) {
    struct Case {
        ImageKind kind;
        int textStyle;
        int mode;
    };
    const Case cases[] = {{ImageKind::FourLevel, 0, 2}, {ImageKind::Colour, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)));
        SaveOptions o;
        o.activate(c.kind);
        o.WidthR = true;
        o.StringStyle = 1;
        o.UpdateOptions(c.kind);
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
    EXPECT_TRUE(s.widthCorrection);
    EXPECT_EQ(s.caption, "Pixolune[2.00]");
    EXPECT_EQ(s.encoding, TextEncoding::ShiftJis);
}

}  // namespace
}  // namespace pixolune::exporting
