/*
 * Drives the equaliser view through a small editor whose host parameters are wired to its ports.
 * Values go in from the host, the mouse, the wheel or the keys, and the tests read them back as
 * band settings, handle places, curve points, parameter values and undo steps. Handle places
 * follow the band values when the view is drawn, so a test that changes a gain from the host
 * redraws before it points at that handle. The last test compares whole drawings with stored
 * pictures at two scales.
 */
#include "views/AM_View_SplineEQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/objects/ParamInfo.h"
#include "guisupport/PixelCompare.h"
#include "render/RenderTestSupport.h"
#include "views/EQFixture.h"

namespace {

using vexa_test::ViewsEditor;
namespace R = AM_SplineEQResponse;

// Holds four connected bands with flat gain, a global gain, and parameters for a fifth band whose
// ports are connected on request. The parameters are added before start, and the first redraw at
// the end of the constructor gives the handles their places.
struct SplineEditor : ViewsEditor {
    explicit SplineEditor(bool connectUpperBands = false) {
        // Port values of 100, 500, 2000 and 10000 Hz.
        const float frequencies[] = {10.35f, 38.2f, 62.2f, 90.1f};
        for (int32_t b = 1; b <= 4; ++b) {
            // A frequency port counts semitones from pitch 33: 10.35 is pitch 43.35, about 100 Hz.
            param(("Freq" + std::to_string(b)).c_str(), AM_ParamType::kContinuous, -20, 100, frequencies[b - 1]);
            param(("Gain" + std::to_string(b)).c_str(), AM_ParamType::kContinuous, -12, 12, 0);
            param(("Q" + std::to_string(b)).c_str(), AM_ParamType::kContinuous, 0, 100, 50);  // Q 4
        }
        param("GGain", AM_ParamType::kContinuous, -12, 12, 0);
        param("Freq5", AM_ParamType::kContinuous, 0, 100, 0);
        param("Gain5", AM_ParamType::kContinuous, -12, 12, 0);
        param("Q5", AM_ParamType::kContinuous, 0, 100, 0);
        start(300, 200);
        eq = addAs<AM_View_SplineEQ>("SplineEQ_View", AM_Rect{20, 30, 221, 117});
        for (int32_t b = 1; b <= 4; ++b) {
            connect("Freq Band " + std::to_string(b), "Freq" + std::to_string(b));
            connect("Gain Band " + std::to_string(b), "Gain" + std::to_string(b));
            connect("Q Band " + std::to_string(b), "Q" + std::to_string(b));
        }
        connect("Global Gain", "GGain");
        if (connectUpperBands) {
            connect("Freq Band 5", "Freq5");
            connect("Gain Band 5", "Gain5");
            connect("Q Band 5", "Q5");
        }
        paint(*eq, AM_View_SplineEQ::kZeroLine, 0x808080FFu);
        paint(*eq, AM_View_SplineEQ::kMixedCurve, 0xFFFFFFFFu);
        const uint32_t hues[] = {0xE05050FFu, 0x50C050FFu, 0x5080F0FFu, 0xE0B040FFu};
        for (int32_t p = 0; p < 4; ++p) {
            paint(*eq, AM_View_SplineEQ::kHandle + p, hues[p]);
            paint(*eq, AM_View_SplineEQ::kCurve + p, hues[p]);
            // Colours hold alpha in their lowest byte: the fill keeps the band's hue and takes
            // alpha 0x50, the hovered fill 0xA0.
            paint(*eq, AM_View_SplineEQ::kFill + p, (hues[p] & 0xFFFFFF00u) | 0x50u);
            paint(*eq, AM_View_SplineEQ::kHoveredHandle + p, 0xFFFFFFFFu);
            paint(*eq, AM_View_SplineEQ::kHoveredCurve + p, 0xFFFFFFFFu);
            paint(*eq, AM_View_SplineEQ::kHoveredFill + p, (hues[p] & 0xFFFFFF00u) | 0xA0u);
        }
        drawn = context(300, 200);
        redraw();
    }
    void connect(const std::string& port, const std::string& name) {
        // A failed ASSERT in a helper leaves only this function, so the constructor goes on; the
        // port's name in the message tells which connection failed.
        ASSERT_TRUE(eq->connectParameterPort(eq->findPort(port.c_str()), info(name))) << port;
    }
    // Starts a new context each time, so nothing of an earlier drawing remains, and fills it with
    // an opaque ground on which the half-transparent fills blend the same way in each run.
    void redraw(float scale = 1.0f) {
        drawn = context(300, 200, scale);
        drawn->setPaintARGB(0x202024FFu);
        drawn->fillRect(AM_Rect{0, 0, 300, 200});
        eq->draw(*drawn);
    }
    // Bands count from 0 here but from 1 in the port names: handle(1) belongs to "Freq2" and
    // "Gain2". at() throws if the view has no such handle.
    vec2 handle(int32_t b) const { return eq->getHandles().at(size_t(b)); }

    AM_View_SplineEQ* eq = nullptr;
    std::unique_ptr<AM_Context> drawn;
};

TEST(SplineEQView, PortValuesSetFrequencyAndQ) {
    SplineEditor e;
    struct Case {
        const char* param;
        float value;
        int32_t band;
        // Either value is -1 where the case does not check it.
        float frequency, q;
    };
    // Port value 36 is pitch 33 + 36 = 69, 440 Hz, and 0 is pitch 33, 55 Hz. The Q positions 0, 50
    // and 100 stand for 0.1, 4 and 12, so the scale is not linear.
    const Case cases[] = {
        {"Freq1", 36, 0, 440, -1}, {"Freq1", 0, 0, 55, -1}, {"Freq3", 12, 2, 110, -1},
        {"Q2", 50, 1, -1, 4},      {"Q2", 0, 1, -1, 0.1f},  {"Q2", 100, 1, -1, 12},
    };
    for (const Case& c : cases) {
        e.hostSets(c.param, c.value);
        if (c.frequency > 0) {
            EXPECT_NEAR(e.eq->getBand(c.band).frequency, c.frequency, c.frequency * 1e-3f) << c.param << " " << c.value;
        }
        if (c.q > 0) {
            EXPECT_NEAR(e.eq->getBand(c.band).q, c.q, 1e-3f) << c.param << " " << c.value;
        }
    }
    // Non-numbers leave the band as it was.
    e.hostSets("Gain1", 4.0f);
    e.hostSets("Gain1", NAN);
    // The NaN came second, so the 4 dB set before it must remain.
    EXPECT_EQ(e.eq->getBand(0).gain, 4.0f);
}

TEST(SplineEQView, PortsOfBandsFiveToEightAreIgnored) {
    SplineEditor e(true);
    e.hostSets("Freq5", 40);
    e.hostSets("Gain5", 9);
    e.hostSets("Q5", 80);
    for (int32_t b = 0; b < 4; ++b)
        EXPECT_EQ(e.eq->getBand(b).gain, 0.0f) << b;
    // Were the fifth band's values to wrap round to the first band, its frequency would no longer
    // be 100 Hz.
    EXPECT_NEAR(e.eq->getBand(0).frequency, 100.0f, 0.1f);
    e.redraw();
    EXPECT_EQ(e.eq->getHandles().size(), 4u);
}

TEST(SplineEQView, AHoveredOrDraggedHandleIgnoresHostValues) {
    SplineEditor e;
    const vec2 h = e.handle(1);
    e.move(h);
    EXPECT_EQ(e.eq->getHoveredBand(), 1);
    // A value from the host would pull the handle away from under the pointer, so the band keeps
    // its 0 dB while it is hovered.
    e.hostSets("Gain2", 6.0f);
    EXPECT_EQ(e.eq->getBand(1).gain, 0.0f);
    // 40 pixels further down is off the handle; the same host value, sent again, is now taken.
    e.move(vec2{h.x, h.y + 40});
    EXPECT_FALSE(e.eq->isHovering());
    e.hostSets("Gain2", 6.0f);
    EXPECT_EQ(e.eq->getBand(1).gain, 6.0f);

    e.redraw();
    e.press(e.handle(2));
    EXPECT_TRUE(e.eq->isDragging());
    e.hostSets("Freq3", 0.0f);
    // Port value 0 would have meant 55 Hz. The start value 62.2 is pitch 95.2, about 1998.5 Hz,
    // hence the tolerance of 4.
    EXPECT_NEAR(e.eq->getBand(2).frequency, 2000.0f, 4.0f);
    e.release(e.handle(2));
}

TEST(SplineEQView, DraggingSetsFrequencyAndGainWithinThePlotAsOneUndo) {
    SplineEditor e;
    const AM_Rect plot = e.eq->plotRect();
    e.press(e.handle(1));
    e.drag(vec2{plot.x + plot.width / 2, plot.y - 50});
    // Overshoot above the plot: +12 dB; the frequency of the middle of the axis.
    EXPECT_NEAR(e.value("Gain2"), 12.0f, 1e-4f);
    const float f = R::xToFrequency(e.eq->getAxes(), plot.width / 2);
    // The port holds the pitch less 33, the reverse of the reading in the band.
    EXPECT_NEAR(e.value("Freq2"), R::pitchOf(f) - 33.0f, 0.01f);
    // Far below and left of the plot, so both values are held: the gain to -12 dB, the frequency
    // to the left end of the axis.
    e.drag(vec2{plot.x - 30, plot.bottom() + 80});
    EXPECT_NEAR(e.value("Gain2"), -12.0f, 1e-4f);
    EXPECT_NEAR(e.eq->getBand(1).frequency, R::xToFrequency(e.eq->getAxes(), 0), 0.01f);
    e.release(vec2{plot.x - 30, plot.bottom() + 80});
    EXPECT_FALSE(e.eq->isDragging());
    ASSERT_TRUE(e.viewMan->canUndo());
    EXPECT_EQ(e.viewMan->getUndoName(0), "Change Parameter");
    // One undo takes back both drags and both parameters, as the whole gesture is one step.
    e.viewMan->undo();
    EXPECT_EQ(e.value("Gain2"), 0.0f);
    EXPECT_NEAR(e.value("Freq2"), 38.2f, 1e-5f);
    // The press began gestures that the release ended.
    EXPECT_FALSE(e.viewInterface->gestures.empty());
    EXPECT_EQ(e.viewInterface->gestures.back().second, 0);
}

TEST(SplineEQView, DoubleClickResetsTheGainWithOneUndo) {
    SplineEditor e;
    e.hostSets("Gain3", 7.5f);
    // The host moved the gain to 7.5 dB, so the handle has to be placed again before it can be
    // hit.
    e.redraw();
    const vec2 h = e.handle(2);
    e.press(h);
    e.release(h);
    e.press(h, 0, 100);
    e.release(h);
    EXPECT_EQ(e.value("Gain3"), 0.0f);
    EXPECT_EQ(e.eq->getBand(2).gain, 0.0f);
    ASSERT_TRUE(e.viewMan->canUndo());
    // A single undo leads from 0 back to 7.5, so the double click is one step in the history.
    e.viewMan->undo();
    EXPECT_EQ(e.value("Gain3"), 7.5f);
}

TEST(SplineEQView, TheWheelOverAHoveredBandStepsItsQPosition) {
    SplineEditor e;
    e.hostSets("Q2", 50.0f);
    e.redraw();
    // The wheel acts on the hovered band, so the pointer has to move there first.
    e.move(e.handle(1));
    e.wheel(e.handle(1), 1.0f);
    EXPECT_NEAR(e.value("Q2"), 51.0f, 1e-3f);
    // A notch adds 1 to the port's position, 50 to 51, and not to Q itself; the band's Q follows
    // through the position's scale.
    EXPECT_NEAR(e.eq->getBand(1).q, e.eq->qOfPosition(51.0f), 1e-5f);
    // Not over a handle: nothing.
    e.move(vec2{25, 35});
    e.wheel(vec2{25, 35}, 1.0f);
    EXPECT_NEAR(e.value("Q2"), 51.0f, 1e-3f);
}

TEST(SplineEQView, KeysChooseABandAndStepItsGainOneUndoEach) {
    SplineEditor e;
    e.press(vec2{30, 40});  // the view takes the keys
    e.release(vec2{30, 40});
    struct Step {
        int32_t key;
        uint32_t modifiers;
        const char* param;
        float expected;
    };
    // The keys start on the first band, so Right leads to the second, whose gain is "Gain2". A
    // plain step is 0.5 dB and one with Shift 0.1 dB: 0.5, then 0.6, then 0.6 - 0.5 = 0.1, and
    // Return sets 0.
    const Step steps[] = {
        {AM_ViewControl::kKeyRight, 0, nullptr, 0},
        {AM_ViewControl::kKeyUp, 0, "Gain2", 0.5f},
        {AM_ViewControl::kKeyUp, AM_ViewControl::kShift, "Gain2", 0.6f},
        {AM_ViewControl::kKeyDown, 0, "Gain2", 0.1f},
        {AM_ViewControl::kKeyReturn, 0, "Gain2", 0.0f},
    };
    int32_t edits = 0;
    for (const Step& s : steps) {
        e.key(s.key, s.modifiers);
        if (s.param != nullptr) {
            ++edits;
            EXPECT_NEAR(e.value(s.param), s.expected, 1e-5f) << s.key;
        }
    }
    EXPECT_EQ(e.eq->getKeyBand(), 1);
    // Four edits were made; undoing three leaves the first, 0.5 dB. Choosing the band is not an
    // edit and takes no undo step.
    for (int32_t i = 0; i < edits - 1; ++i)
        ASSERT_TRUE(e.viewMan->undo());
    EXPECT_NEAR(e.value("Gain2"), 0.5f, 1e-5f);
}

TEST(SplineEQView, TheMixedCurveIsTheSumOfTheBands) {
    SplineEditor e;
    e.hostSets("Gain2", 6.0f);
    e.hostSets("Gain4", -4.0f);
    e.redraw();
    const AM_Rect plot = e.eq->plotRect();
    const auto& mixed = e.eq->getMixedCurve();
    // The curve has one point per pixel column, so an x offset within the plot serves as its index
    // below.
    ASSERT_EQ(mixed.size(), size_t(plot.width));
    // At the peak's handle the sum is the peak (the other bands are flat or far away).
    const vec2 h = e.handle(1);
    const vec2& at = mixed.at(size_t(std::lround(h.x - plot.x)));
    EXPECT_NEAR(at.y, h.y, 1.0f);
    // At the right end the high shelf's -4 dB.
    EXPECT_NEAR(mixed.back().y, plot.y + R::gainToY(e.eq->getAxes(), -4.0f), 1.5f);
    // The global gain moves everything by its pixels.
    e.hostSets("GGain", 6.0f);
    e.redraw();
    // 6 dB of the 24 dB between -12 and 12 is a quarter of the plot's height, and upwards means a
    // smaller y.
    EXPECT_NEAR(e.handle(1).y, h.y - plot.height / 4, 1e-3f);
}

TEST(SplineEQView, DrawingMatchesItsReferenceAtBothScales) {
    SplineEditor e;
    e.hostSets("Gain1", 5.0f);
    e.hostSets("Gain2", -6.0f);
    e.hostSets("Q2", 70.0f);
    e.hostSets("Gain3", 8.0f);
    e.hostSets("Gain4", -3.0f);
    e.redraw();
    // Hovering changes the state of the view but not the picture already drawn, so another redraw
    // has to follow.
    e.move(e.handle(2));  // the highlighted band and its label
    e.redraw();
    EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*e.drawn), "views", "spline_eq"), "");
    e.redraw(2.0f);
    EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*e.drawn), "views", "spline_eq_scale2"), "");
}

}  // namespace
