/*
 * Tests the generic EQ view on an engine with eight bands of parameters, from layouts and menu to
 * mouse, keys and drawing. Host changes go through hostSets into the engine and on to the view,
 * while input goes through the view manager and is checked by the values that arrive back in the
 * engine. The view is drawn straight into a context, so a test calls redraw after a change when it
 * looks at pixels or at the sum curve. Expected positions follow from the bounds set in the
 * fixture: the left edge is 20 and the centre line lies at y 88.
 */
#include "views/AM_View_GenericEQ_View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/objects/ParamInfo.h"
#include "guisupport/PixelCompare.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"
#include "views/EQFixture.h"

namespace {

using vexa_test::ViewsEditor;
using View = AM_View_GenericEQ_View;

const std::vector<std::string> kModeNames{"LS-P-P-P-P-HS", "4 Peaks", "LS-Peak-Peak-HS", "LP-BP-BP-HP", "4 Bandpasses", "Panned Bandpasses", "Tilt"};

// Builds 8 * 6 + 3 = 51 parameters, of which 25 are edit parameters: frequency, gain and Q of
// eight bands, and the output gain. The parameters exist before the editor starts, the ports are
// connected by name afterwards, and the constructor ends with a first draw, so each test begins
// with a view that has its layouts.
struct GenericEditor : ViewsEditor {
    explicit GenericEditor(float defaultMode = 0.0f) {
        for (int32_t b = 1; b <= 8; ++b) {
            const std::string n = std::to_string(b);
            param(("Freq" + n).c_str(), AM_ParamType::kContinuous, 0, 100, float(10 * b));
            param(("Gain" + n).c_str(), AM_ParamType::kContinuous, -24, 24, 0);
            param(("Q" + n).c_str(), AM_ParamType::kContinuous, 0, 100, 30);
            param(("FreqM" + n).c_str(), AM_ParamType::kMeter, 0, 100, float(10 * b));
            param(("GainM" + n).c_str(), AM_ParamType::kMeter, -24, 24, 0);
            param(("QM" + n).c_str(), AM_ParamType::kMeter, 0, 100, 30);
        }
        param("OGain", AM_ParamType::kContinuous, -36, 36, 0);
        param("OGainM", AM_ParamType::kMeter, -36, 36, 0);
        // The maximum is the last index, 6 for the seven names.
        param("Mode", AM_ParamType::kStepped, 0, float(kModeNames.size() - 1), defaultMode);
        start(300, 200);
        // The names must be in place before the first draw, which builds the layouts from them.
        viewInterface->valueNames[id("Mode")] = kModeNames;
        eq = addAs<View>("GenericEQ_View", AM_Rect{20, 30, 221, 117});
        for (int32_t b = 1; b <= 8; ++b) {
            const std::string n = std::to_string(b);
            connect("Freq band" + n, "Freq" + n);
            connect("Gain band" + n, "Gain" + n);
            connect("Q band" + n, "Q" + n);
            connect("Freq band" + n + " M", "FreqM" + n);
            connect("Gain band" + n + " M", "GainM" + n);
            connect("Q band" + n + " M", "QM" + n);
        }
        connect("Output Gain", "OGain");
        connect("Output Gain M", "OGainM");
        connect("EQ Mode", "Mode");
        paint(*eq, View::kBackground, 0x18181CFFu);
        paint(*eq, View::kBorder, 0x606068FFu);
        paint(*eq, View::kValue, 0xFFFFFFFFu);
        paint(*eq, View::kMeter, 0xFF9030FFu);
        paint(*eq, View::kNeutralLine, 0x808080FFu);
        paint(*eq, View::kHandleOutline, 0xFFFFFFFFu);
        paint(*eq, View::kHandleText, 0x000000FFu);
        const uint32_t hues[] = {0xE05050FFu, 0x50C050FFu, 0x5080F0FFu, 0xE0B040FFu, 0xB060E0FFu, 0x40C0C0FFu, 0xC0C040FFu, 0xF080A0FFu};
        for (int32_t b = 0; b < 8; ++b) {
            paint(*eq, View::kHandle + b, hues[b]);
            // The fill is the band's hue with its alpha byte replaced: 0xE05050FF becomes
            // 0xE0505040, about a quarter opaque.
            paint(*eq, View::kFill + b, (hues[b] & 0xFFFFFF00u) | 0x40u);
            paint(*eq, View::kOutline + b, hues[b]);
        }
        redraw();
    }
    void connect(const std::string& port, const std::string& name) {
        // A failed assertion leaves only this helper, so the constructor goes on to the other
        // ports and reports each one that fails.
        ASSERT_TRUE(eq->connectParameterPort(eq->findPort(port.c_str()), info(name))) << port;
    }
    void redraw(float scale = 1.0f) {
        drawn = context(300, 200, scale);
        eq->draw(*drawn);
    }
    // With top 30 and height 117 this is 30 + 116 / 2 = 88.
    float centreY() const { return eq->getBounds().y + (eq->getBounds().height - 1) / 2; }

    View* eq = nullptr;
    std::unique_ptr<AM_Context> drawn;
};

TEST(GenericEQView, TheModeParametersNamesBuildTheLayouts) {
    // The capture starts before the editor, because the message about the missing layout is logged
    // during the constructor's draw.
    vexa_test::LogCapture log;
    GenericEditor e(3.0f);
    EXPECT_TRUE(e.eq->configurationsBuilt());
    EXPECT_NE(log.text().find("Error: no configuration found for mode: Tilt."), std::string::npos);
    struct Case {
        float mode;
        int32_t count;
        std::vector<int32_t> types;
    };
    // The type numbers follow the mode names: P is 0, BP 1, LS 2, LP 3, HS 4 and HP 5, so
    // LP-BP-BP-HP reads 3, 1, 1, 5.
    const Case cases[] = {
        {3, 4, {3, 1, 1, 5}},          // the parameter's default, applied by the first draw
        {0, 6, {2, 0, 0, 0, 0, 4}},    {1, 4, {0, 0, 0, 0}}, {2, 4, {2, 0, 0, 4}},
        {5, 4, {1, 1, 1, 1}},          {6, 6, {2, 0, 0, 0, 0, 4}},  // no layout: the six-band default
    };
    for (const Case& c : cases) {
        // Mode 3 is not sent, so its case passes only if the default was taken up without a host
        // change.
        if (c.mode != 3)
            e.hostSets("Mode", c.mode);
        EXPECT_EQ(e.eq->getMode(), int32_t(c.mode));
        ASSERT_EQ(e.eq->getBandCount(), c.count) << c.mode;
        for (int32_t b = 0; b < c.count; ++b)
            EXPECT_EQ(e.eq->getBandType(b), c.types[size_t(b)]) << c.mode << " " << b;
    }
}

// Uses the plain fixture and connects no port, so the draw finds no mode names, logs that and
// leaves the six default bands.
TEST(GenericEQView, WithoutAModeParameterItWaitsAndKeepsSixBands) {
    vexa_test::LogCapture log;
    ViewsEditor e;
    e.start(300, 200);
    auto* eq = e.addAs<View>("GenericEQ_View", AM_Rect{0, 0, 221, 117});
    auto context = e.context(300, 200);
    eq->draw(*context);
    EXPECT_FALSE(eq->configurationsBuilt());
    EXPECT_EQ(eq->getBandCount(), 6);
    EXPECT_NE(log.text().find("no ports yet?"), std::string::npos);
}

TEST(GenericEQView, PasteBeforeCopySendsZeroToTheEditPorts) {
    GenericEditor e;
    for (int32_t b = 1; b <= 8; ++b)
        e.hostSets("Gain" + std::to_string(b), 5.0f);
    e.hostSets("OGain", 7.0f);
    // Emptied here so that the count covers the paste alone: 8 * 3 + 1 = 25 edit ports, without
    // the meters and the mode.
    e.viewInterface->sent.clear();
    // The point lies inside the view but 47 pixels below the centre line, away from the band
    // handles.
    vexa_test::chooseFromMenu(e, *e.eq, vec2{30, 135}, "Paste");
    EXPECT_EQ(e.viewInterface->sent.size(), 25u);
    for (const auto& [id, value] : e.viewInterface->sent)
        EXPECT_EQ(value, 0.0f) << id;
    EXPECT_EQ(e.value("OGain"), 0.0f);
    // Copy, change, paste: the copied values come back.
    e.hostSets("Gain2", -6.0f);
    vexa_test::chooseFromMenu(e, *e.eq, vec2{30, 135}, "Copy");
    e.hostSets("Gain2", 9.0f);
    vexa_test::chooseFromMenu(e, *e.eq, vec2{30, 135}, "Paste");
    EXPECT_EQ(e.value("Gain2"), -6.0f);
    // Clear: every edit port to its default.
    vexa_test::chooseFromMenu(e, *e.eq, vec2{30, 135}, "Clear");
    EXPECT_EQ(e.value("Gain2"), 0.0f);
    // Freq3 has been 0 since the first paste, and the copy took that 0 along, so 30 can only come
    // from the parameter's default.
    EXPECT_EQ(e.value("Freq3"), 30.0f);
}

TEST(GenericEQView, TheMenuOffersTheModesAndSendsTheChosenOne) {
    GenericEditor e;
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(e, *e.eq, vec2{30, 135}, "LP-BP-BP-HP");
    std::vector<std::string> expected{"Copy", "Paste", "-", "Clear", "-"};
    expected.insert(expected.end(), kModeNames.begin(), kModeNames.end());
    EXPECT_EQ(vexa_test::menuTexts(menu.items), expected);
    // The check mark still stands at mode 0, because the menu was filled before the choice was
    // sent.
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(menu.items, "LS-P-P-P-P-HS")));
    EXPECT_EQ(e.value("Mode"), 3.0f);
    EXPECT_EQ(e.eq->getBandCount(), 4);
}

TEST(GenericEQView, HandlesSitTwoPixelsPerUnitFromTheCentre) {
    GenericEditor e;
    struct Case {
        float gain, pixelsUp;
    };
    for (const Case& c : {Case{24, 48}, Case{-24, -48}, Case{6, 12}}) {
        e.hostSets("Gain2", c.gain);
        EXPECT_FLOAT_EQ(e.eq->handleCentre(1).y, e.centreY() - c.pixelsUp) << c.gain;
    }
    e.hostSets("Freq2", 40.0f);
    // Left edge 20, an inset of 10, then two pixels per unit: 40 * 2 = 80, so x is 110.
    EXPECT_FLOAT_EQ(e.eq->handleCentre(1).x, 20 + 10 + 80);
    // The handle is drawn there.
    e.hostSets("Gain2", 24.0f);
    e.redraw();
    const vec2 c = e.eq->handleCentre(1);
    const uint32_t ink = ViewsEditor::pixel(*e.drawn, int32_t(c.x) + 3, int32_t(c.y) + 3);
    EXPECT_GT((ink >> 8) & 0xFF, (ink >> 16) & 0xFF);  // the band's green
    EXPECT_GT((ink >> 8) & 0xFF, ink & 0xFF);
    // The default row has 101 points.
    EXPECT_EQ(e.eq->getSumRow().size(), 101u);
}

TEST(GenericEQView, DragsMoveFrequencyGainAndWithTheRightButtonQ) {
    GenericEditor e;
    e.hostSets("Gain3", 0.0f);
    e.redraw();
    const vec2 c = e.eq->handleCentre(2);
    // A left drag: half a unit of frequency and half a dB per pixel.
    e.press(c);
    EXPECT_EQ(e.eq->getGrabbed(), 2);
    const float f0 = e.value("Freq3"), g0 = e.value("Gain3");
    // y grows downwards, so 8 pixels less is up: 10 * 0.5 = 5 units of frequency and 8 * 0.5 = 4
    // dB.
    e.drag(vec2{c.x + 10, c.y - 8});
    EXPECT_NEAR(e.value("Freq3") - f0, 5.0f, 0.3f);
    EXPECT_NEAR(e.value("Gain3") - g0, 4.0f, 0.3f);
    e.release(vec2{c.x + 10, c.y - 8});
    EXPECT_EQ(e.eq->getGrabbed(), -1);
    ASSERT_TRUE(e.viewMan->undo());
    EXPECT_EQ(e.value("Freq3"), 30.0f);
    // A right drag: one unit of Q per pixel, up is more.
    e.redraw();
    // The undo moved the handle back, so its centre is asked for again.
    const vec2 d = e.eq->handleCentre(2);
    e.press(d, AM_ViewControl::kRightButton);
    e.drag(vec2{d.x, d.y - 12}, AM_ViewControl::kRightButton);
    // Q starts at 30, and 12 pixels up make it 42.
    EXPECT_NEAR(e.value("Q3"), 42.0f, 1e-4f);
    e.release(vec2{d.x, d.y - 12}, AM_ViewControl::kRightButton);
    // The output-gain handle: half a dB per pixel.
    e.press(e.eq->gainHandleCentre());
    // The output-gain handle is numbered right after the bands, so its index equals the band
    // count.
    EXPECT_EQ(e.eq->getGrabbed(), e.eq->getBandCount());
    e.drag(vec2{e.eq->gainHandleCentre().x, e.eq->gainHandleCentre().y - 10});
    EXPECT_NEAR(e.value("OGain"), 5.0f, 1e-4f);
    e.release(vec2{e.eq->gainHandleCentre().x, e.eq->gainHandleCentre().y - 10});
}

TEST(GenericEQView, DoubleClickAltClickAndKeys) {
    GenericEditor e;
    e.hostSets("Gain4", 11.0f);
    e.redraw();
    const vec2 c = e.eq->handleCentre(3);
    e.press(c);
    e.release(c);
    EXPECT_EQ(e.value("Gain4"), 11.0f) << "a click without a move keeps the band";
    // Only 100 ms after the last event, this press counts as the second of a double click; the
    // default gap of a second keeps other presses single.
    e.press(c, 0, 100);
    e.release(c);
    EXPECT_EQ(e.value("Gain4"), 0.0f);
    ASSERT_TRUE(e.viewMan->undo());
    EXPECT_EQ(e.value("Gain4"), 11.0f);
    // Alt-click sends every edit port its current value.
    e.viewInterface->sent.clear();
    e.press(vec2{30, 135}, AM_ViewControl::kAlt);
    EXPECT_EQ(e.viewInterface->sent.size(), 25u);
    // Keys act on the band last grabbed.
    e.key(AM_ViewControl::kKeyRight);
    e.key(AM_ViewControl::kKeyUp);
    EXPECT_EQ(e.value("Gain5"), 0.5f);
    e.key(AM_ViewControl::kKeyDown, AM_ViewControl::kShift);
    // With Shift the step is 0.1, so 0.5 drops to 0.4.
    EXPECT_NEAR(e.value("Gain5"), 0.4f, 1e-6f);
    e.key(AM_ViewControl::kKeyReturn);
    EXPECT_EQ(e.value("Gain5"), 0.0f);
    ASSERT_TRUE(e.viewMan->undo());
    EXPECT_NEAR(e.value("Gain5"), 0.4f, 1e-6f);
}

TEST(GenericEQView, OutlineAlphaIsFiniteForABlackColour) {
    GenericEditor e;
    struct Case {
        uint32_t rgba;
        float alpha;
    };
    // Plain alpha x 0.5 for black; divided by the luminance otherwise, at most 1.
    for (const Case& c : {Case{0x000000FFu, 0.5f}, Case{0xFFFFFFFFu, 0.5f}, Case{0x00000080u, 0.25f}, Case{0x202020FFu, 1.0f}}) {
        const AM_Colour colour("Outline", c.rgba);
        const float a = e.eq->inactiveOutlineAlpha(colour);
        EXPECT_TRUE(std::isfinite(a));
        // For 0x202020 the luminance is about 0.125, and 0.5 / 0.125 = 4 is cut to 1. Black has
        // luminance 0, so it must skip the division.
        EXPECT_NEAR(a, c.alpha, 0.01f) << std::hex << c.rgba;
    }
    e.paint(*e.eq, View::kOutline + 1, 0x000000FFu);
    e.hostSets("Gain2", 9.0f);
    e.redraw();  // draws without a non-number paint
}

TEST(GenericEQView, DisplayValuesArePolledOnTheTick) {
    GenericEditor e;
    // Written straight into the engine without telling the interface, so only the tick can carry
    // the values to the ports. The port of the output meter stays at 0 instead of taking the
    // non-number.
    e.engine.values[size_t(e.id("GainM2"))] = 7.0f;
    e.engine.values[size_t(e.id("OGainM"))] = NAN;
    e.tick();
    EXPECT_EQ(e.eq->getPort(View::kGainM + 1)->value, 7.0f);
    EXPECT_EQ(e.eq->getPort(View::kOutputGainM)->value, 0.0f);
}

TEST(GenericEQView, BadValuesAreKeptOut) {
    GenericEditor e;
    e.hostSets("Gain2", 6.0f);
    for (const float bad : {NAN, INFINITY, -INFINITY}) {
        e.hostSets("Gain2", bad);
        e.hostSets("Freq2", bad);
        e.hostSets("Mode", bad);
    }
    // The last good gain of 6 still holds: 88 - 12 = 76.
    EXPECT_EQ(e.eq->handleCentre(1).y, e.centreY() - 12);
    e.redraw();
    for (const vec2& p : e.eq->getSumRow())
        ASSERT_TRUE(std::isfinite(p.y));
}

TEST(GenericEQView, DrawingMatchesItsReference) {
    GenericEditor e;
    const float gains[] = {6, -8, 10, 0, -5, 4};
    for (int32_t b = 0; b < 6; ++b)
        e.hostSets("Gain" + std::to_string(b + 1), gains[b]);
    e.hostSets("GainM3", 5.0f);
    e.hostSets("FreqM3", 45.0f);
    // The tick brings the meter values of the third band to the view before the picture is drawn.
    e.tick();
    e.hostSets("OGain", 9.0f);
    // The button stays down through both drawings, so the pictures at scale 1 and 2 show the
    // second band grabbed.
    e.press(e.eq->handleCentre(1));
    e.redraw();
    EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*e.drawn), "views", "generic_eq"), "");
    e.redraw(2.0f);
    EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*e.drawn), "views", "generic_eq_scale2"), "");
    e.release(e.eq->handleCentre(1));
}

}  // namespace
