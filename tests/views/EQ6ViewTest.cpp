/*
 * Drives the six-band and four-band equalizer views through mouse, keys, menus and host, and
 * checks the resulting parameter values, handle positions and pictures. BandEditor declares an
 * edit set and a display set of parameters, connects them in port order and draws once. Display
 * values written into the engine reach the view on a tick, and tests redraw before they read the
 * value row. Expected positions follow from the frame: frequency f lies at x = 30 + 2f, and a band
 * gain of g dB lies 2g pixels above the middle at y = 88.
 */
#include "views/AM_View_EQ6_View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/objects/ParamInfo.h"
#include "guisupport/PixelCompare.h"
#include "render/AM_Graphic.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"
#include "views/AM_View_EQView.h"
#include "views/EQFixture.h"

namespace {

using vexa_test::ViewsEditor;
using View = AM_View_EQ6_View;

// A disc of the colour in a w x h image.
AM_Image discImage(int32_t w, int32_t h, uint32_t rgb) {
    AM_Image image;
    image.width = w;
    image.height = h;
    image.rgba.assign(size_t(w * h * 4), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Measures from the pixel's centre in units of half the width and height, so a 12 x 8
            // image holds an ellipse. In a 10 x 10 image the corner pixel gives 0.81 + 0.81 = 1.62
            // and stays transparent.
            const float dx = (float(x) + 0.5f - float(w) / 2) / (float(w) / 2), dy = (float(y) + 0.5f - float(h) / 2) / (float(h) / 2);
            if (dx * dx + dy * dy > 1.0f)
                continue;
            uint8_t* p = &image.rgba[size_t((y * w + x) * 4)];
            p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb), p[3] = 255;
        }
    return image;
}

struct BandEditor : ViewsEditor {
    // A six-band (bands 6) or four-band (bands 4) view on a test module.
    explicit BandEditor(int32_t bands, float modeMaximum = 4, bool withHandles = true) : n(bands) {
        // The edit values are continuous parameters, the display values with the M suffix are
        // meters. Band b's frequency starts at 15 * b, so F2 is 30, the value the menu test
        // expects back after Clear.
        for (const char* suffix : {"", "M"}) {
            const uint32_t type = *suffix == 0 ? AM_ParamType::kContinuous : AM_ParamType::kMeter;
            for (int32_t b = 1; b <= n; ++b)
                param(("F" + std::string(suffix) + std::to_string(b)).c_str(), type, 0, 100, float(15 * b));
            for (int32_t b = 1; b <= n; ++b)
                param(("G" + std::string(suffix) + std::to_string(b)).c_str(), type, -24, 24, 0);
            for (int32_t b = 1; b <= n; ++b)
                param(("Q" + std::string(suffix) + std::to_string(b)).c_str(), type, 0, 100, 40);
            param(("Out" + std::string(suffix)).c_str(), type, -36, 36, 0);
        }
        param("Mode", AM_ParamType::kStepped, 0, modeMaximum, 0);
        start(300, 200);
        eq = addAs<View>(n == 6 ? "EQ6_View" : "EQView", AM_Rect{20, 30, 221, 117});
        const std::string prefix = n == 6 ? "EQ6_View" : "EQView";
        // Edit ports in order, then the display ports, then the mode.
        int32_t port = 0;
        // Runs through the kinds before the bands: with six bands F1 to F6 are ports 0 to 5, G1 to
        // G6 are 6 to 11, Q1 to Q6 are 12 to 17 and Out is 18. The display set repeats this from
        // port 19.
        for (const char* suffix : {"", "M"}) {
            for (const char* kind : {"F", "G", "Q"})
                for (int32_t b = 1; b <= n; ++b)
                    EXPECT_TRUE(eq->connectParameterPort(port++, info(kind + std::string(suffix) + std::to_string(b))));
            EXPECT_TRUE(eq->connectParameterPort(port++, info("Out" + std::string(suffix))));
        }
        EXPECT_TRUE(eq->connectParameterPort(eq->modePort(), info("Mode")));
        EXPECT_EQ(eq->findPort("EQ Mode"), eq->modePort());
        EXPECT_EQ(eq->findPort("Output Gain M"), 2 * eq->editCount() - 1);
        paint(*eq, View::kBackground, 0x1C1C20FFu);
        paint(*eq, View::kBorder, 0x505058FFu);
        paint(*eq, View::kValue, 0xFFFFFFFFu);
        paint(*eq, View::kMeter, 0xFF9030FFu);
        const uint32_t hues[] = {0xE05050u, 0x50C050u, 0x5080F0u, 0xE0B040u, 0xB060E0u, 0x40C0C0u};
        // Slots 1 to n take the band handles and slot n + 1 the gain handle, which is set even
        // when withHandles is false.
        for (int32_t b = 0; b < n && withHandles; ++b) {
            // The view is given a plain pointer, so the editor keeps the graphic. Holding it by
            // unique_ptr leaves its address unchanged when the vector grows.
            graphics.push_back(std::make_unique<AM_PNGGraphic>((prefix + "Handle" + std::to_string(b + 1)).c_str()));
            graphics.back()->setImage(discImage(10, 10, hues[b]));
            eq->setGraphic(graphics.back().get(), 1 + b);
        }
        graphics.push_back(std::make_unique<AM_PNGGraphic>((prefix + "GainHandle").c_str()));
        graphics.back()->setImage(discImage(12, 8, 0xF0F0F0u));
        eq->setGraphic(graphics.back().get(), 1 + n);
        redraw();
    }
    void redraw(float scale = 1.0f) {
        drawn = context(300, 200, scale);
        eq->draw(*drawn);
    }
    vec2 handleCentre(int32_t b) const {
        const AM_Rect r = eq->handleRect(b);
        return vec2{r.x + r.width / 2, r.y + r.height / 2};
    }
    // The line of 0 dB: with a top of 30 and a height of 117 it is 30 + 58 = 88.
    float middle() const { return eq->getBounds().y + (eq->getBounds().height - 1) / 2; }
    std::string name(const char* kind, int32_t b) const { return kind + std::to_string(b); }

    int32_t n;
    View* eq = nullptr;
    std::unique_ptr<AM_Context> drawn;
    std::vector<std::unique_ptr<AM_PNGGraphic>> graphics;
};

TEST(EQ6View, TheGainHandleStopsAt28DecibelsUpOrDown) {
    for (const int32_t bands : {6, 4}) {
        BandEditor e(bands);
        struct Case {
            float gain, pixelsUp;
        };
        // Up to 24 dB the handle moves two pixels per dB, 48 at the end. Beyond that it goes
        // straight to the stop at 56: a gain of 25 gives 56, not 50.
        for (const Case& c : {Case{30, 56}, Case{25, 56}, Case{24, 48}, Case{-10, -20}, Case{-30, -56}}) {
            e.hostSets("Out", c.gain);
            const AM_Rect r = e.eq->handleRect(e.eq->gainHandleIndex());
            EXPECT_FLOAT_EQ(r.y + r.height / 2, e.middle() - c.pixelsUp) << bands << " " << c.gain;
            EXPECT_FLOAT_EQ(r.right(), e.eq->getBounds().right());
        }
    }
}

TEST(EQ6View, AltClickCopiesTheDisplayValuesToTheEditPorts) {
    for (const int32_t bands : {6, 4}) {
        BandEditor e(bands);
        for (int32_t b = 1; b <= bands; ++b) {
            e.engine.values[size_t(e.id(e.name("FM", b)))] = float(7 * b);
            e.engine.values[size_t(e.id(e.name("GM", b)))] = float(b) - 3.0f;
        }
        e.engine.values[size_t(e.id("OutM"))] = 4.5f;
        // The tick brings the display values into the view. The list of sent changes is cleared
        // after it, so the count below covers the click alone.
        e.tick();
        e.viewInterface->sent.clear();
        e.press(vec2{25, 35}, AM_ViewControl::kAlt);
        // 3 * bands + 1 changes, 19 or 13. Q is sent too, although it already equals its display
        // value of 40.
        EXPECT_EQ(int32_t(e.viewInterface->sent.size()), e.eq->editCount());
        for (int32_t b = 1; b <= bands; ++b) {
            EXPECT_EQ(e.value(e.name("F", b)), float(7 * b));
            EXPECT_EQ(e.value(e.name("G", b)), float(b) - 3.0f);
            EXPECT_EQ(e.value(e.name("Q", b)), 40.0f);
        }
        EXPECT_EQ(e.value("Out"), 4.5f);
    }
}

TEST(EQ6View, MenusCopyPasteClearAndChooseTheMode) {
    struct Case {
        int32_t bands;
        float modeMaximum;
        std::vector<std::string> entries;
    };
    // Only the four-band view lists further modes, and the last of them appears when the mode
    // parameter reaches 4.
    const Case cases[] = {
        {6, 4, {"Copy", "Paste", "-", "Clear", "-", "EQ"}},
        {4, 3, {"Copy", "Paste", "-", "Clear", "-", "EQ", "Peaks", "Filter LP-BP-BP-HP", "Bandpasses"}},
        {4, 4, {"Copy", "Paste", "-", "Clear", "-", "EQ", "Peaks", "Filter LP-BP-BP-HP", "Bandpasses", "Panned BPs"}},
    };
    for (const Case& c : cases) {
        BandEditor e(c.bands, c.modeMaximum);
        const vec2 empty{25, 140};
        const AM_MenuModel& menu = vexa_test::chooseFromMenu(e, *e.eq, empty, "Copy");
        EXPECT_EQ(vexa_test::menuTexts(menu.items), c.entries) << c.bands;
        EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(menu.items, "EQ")));
        e.hostSets("G2", 9.0f);
        vexa_test::chooseFromMenu(e, *e.eq, empty, "Paste");
        EXPECT_EQ(e.value("G2"), 0.0f);
        e.hostSets("F2", 77.0f);
        vexa_test::chooseFromMenu(e, *e.eq, empty, "Clear");
        EXPECT_EQ(e.value("F2"), 30.0f);
        if (c.bands == 4) {
            vexa_test::chooseFromMenu(e, *e.eq, empty, "Bandpasses");
            EXPECT_EQ(e.value("Mode"), 3.0f);
            EXPECT_EQ(e.eq->getMode(), 3);
        }
    }
}

TEST(EQ6View, ModeOneDrawsFourPeaksAndKeepsTheOuterHandlesDraggable) {
    BandEditor e(6);
    e.hostSets("Mode", 1.0f);
    e.hostSets("G5", 10.0f);
    e.redraw();
    // Band 5 draws no shape: the row stays on the baseline around its position.
    const float f5 = e.eq->editValue(e.eq->freqPort(4));
    // The row is indexed by frequency, and f5 is 75. G5 is 10, so a drawn shape would lift this
    // entry about 20 pixels off the baseline.
    EXPECT_EQ(e.eq->getValueRow().at(size_t(f5)).y, e.middle());
    const vec2 c = e.handleCentre(4);
    e.press(c);
    EXPECT_EQ(e.eq->getGrabbed(), 4);
    e.drag(vec2{c.x + 6, c.y});
    EXPECT_NEAR(e.value("F5"), (c.x + 6 - (20 + 10)) * 0.5f, 1e-4f);
    e.release(vec2{c.x + 6, c.y});
    EXPECT_EQ(e.eq->getGrabbed(), -1);
}

TEST(EQ6View, DragsFollowThePointerAndTheRightButtonChangesQ) {
    BandEditor e(4);
    const vec2 c = e.handleCentre(1);
    e.press(c);
    // No grab offset: the band jumps to the pointer; 24 dB at 10 pixels below the top.
    e.drag(vec2{30 + 100, 30 + 10});
    // From the frame, (130 - 30) / 2 = 50 and (88 - 40) / 2 = 24.
    EXPECT_EQ(e.value("F2"), 50.0f);
    EXPECT_EQ(e.value("G2"), 24.0f);
    e.drag(vec2{-500, 900});
    EXPECT_EQ(e.value("F2"), 0.0f);
    EXPECT_EQ(e.value("G2"), -24.0f);
    e.release(vec2{-500, 900});
    e.redraw();
    const vec2 d = e.handleCentre(2);
    e.press(d, AM_ViewControl::kRightButton);
    // The Q drag is relative to the press, one unit per pixel upwards: 40 + 15 = 55.
    e.drag(vec2{d.x, d.y - 15}, AM_ViewControl::kRightButton);
    EXPECT_EQ(e.value("Q3"), 55.0f);
    e.release(vec2{d.x, d.y - 15}, AM_ViewControl::kRightButton);
    const vec2 g = e.handleCentre(e.eq->gainHandleIndex());
    e.press(g);
    e.drag(vec2{g.x, g.y + 8});
    EXPECT_EQ(e.value("Out"), -4.0f);
    e.release(vec2{g.x, g.y + 8});
}

TEST(EQ6View, ABandWithoutAHandleGraphicCannotBeGrabbedButIsDrawn) {
    BandEditor e(6, 4, false);
    e.hostSets("G3", 12.0f);
    e.redraw();
    const float f3 = e.eq->editValue(e.eq->freqPort(2));
    EXPECT_NEAR(e.eq->getValueRow().at(size_t(f3)).y, e.middle() - 24.0f, 0.5f);
    const vec2 at{20 + 10 + 2 * f3, e.middle() - 24};
    // This is the top of band 3's peak, at (120, 64), where its handle would be. With no graphic
    // the press finds nothing to grab.
    e.press(at);
    EXPECT_EQ(e.eq->getGrabbed(), -1);
    e.release(at);
}

// The click chooses band 1, and two steps right lead to band 3. Down lowers the gain by 0.5, with
// Shift by 0.1. Undo takes back the last key alone, from -0.6 to -0.5.
TEST(EQ6View, KeysStepTheChosenBandsGain) {
    BandEditor e(6);
    e.press(e.handleCentre(0));
    e.release(e.handleCentre(0));
    e.key(AM_ViewControl::kKeyRight);
    e.key(AM_ViewControl::kKeyRight);
    e.key(AM_ViewControl::kKeyDown);
    e.key(AM_ViewControl::kKeyDown, AM_ViewControl::kShift);
    EXPECT_NEAR(e.value("G3"), -0.6f, 1e-6f);
    ASSERT_TRUE(e.viewMan->undo());
    EXPECT_NEAR(e.value("G3"), -0.5f, 1e-6f);
}

TEST(EQ6View, BadValuesAndShapesOutsideTheRow) {
    vexa_test::LogCapture log;
    BandEditor e(4);
    for (const float bad : {NAN, INFINITY}) {
        e.hostSets("G2", bad);
        e.engine.values[size_t(e.id("GM2"))] = bad;
    }
    e.tick();
    // A value that is not finite reads as 0, in the edit set and in the display set.
    EXPECT_EQ(e.eq->editValue(e.eq->gainPort(1)), 0.0f);
    EXPECT_EQ(e.eq->displayValue(e.eq->gainPort(1)), 0.0f);
    // Positions far outside the frame in every mode draw only inside the row.
    for (const float f : {-300.0f, 150.0f, 1e9f}) {
        // Goes one past each end of the modes 0 to 4. The frequencies lie outside 0 to 100, so the
        // centres of the shapes fall off the row.
        for (int32_t mode = -1; mode <= 5; ++mode) {
            e.hostSets("Mode", float(mode));
            for (int32_t b = 1; b <= 4; ++b)
                e.hostSets(e.name("F", b), f);
            e.redraw();
        }
    }
    EXPECT_EQ(log.text().find("SETPOINT OUT OF BOUNDS"), std::string::npos);
}

TEST(EQ6View, BothViewsMatchTheirReferences) {
    for (const int32_t bands : {6, 4}) {
        BandEditor e(bands);
        const float gains[] = {8, -6, 10, -4, 5, -7};
        for (int32_t b = 1; b <= bands; ++b) {
            e.hostSets(e.name("G", b), gains[b - 1]);
            e.engine.values[size_t(e.id(e.name("GM", b)))] = gains[b - 1] / 2;
        }
        // Beyond 24 dB, so the pictures also show the gain handle at its stop. The display gains
        // are half the edit gains, which keeps the two sets distinct.
        e.hostSets("Out", 30.0f);
        e.tick();
        e.redraw();
        const std::string name = bands == 6 ? "eq6_view" : "eq_view";
        EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*e.drawn), "views", name), "");
        e.redraw(2.0f);
        EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*e.drawn), "views", name + "_scale2"), "");
    }
}

}  // namespace
