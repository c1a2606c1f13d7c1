/*
 * Checks what a knob, a slider and a meter draw when they have no usable image: a simple form in
 * two colours that is reported once in the log, with knob and slider still following the mouse.
 * PlainEditor registers one parameter, starts the editor and binds port 0 of each added control to
 * it, so a drag ends in the engine's value array, where the tests read it. Each drawing gets a new
 * context, whose pixels are compared through near. The log capture is set up before the first
 * drawing so that the first notice is counted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "controls/AM_View_Knob.h"
#include "controls/AM_View_Meter.h"
#include "controls/AM_View_Slider.h"
#include "controls/ControlsFixture.h"
#include "render/AM_Colour.h"
#include "render/AM_Graphic.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

using vexa_test::Editor;

// The colours of the plain form in a skin without default colours.
constexpr uint32_t kTrack = 0x5A606Au, kValue = 0xE4E7ECu;

// An alpha below 250 fails at once, so an untouched pixel never matches, not even against black.
// Each channel may then differ by up to 8: the red of kTrack is 0x5A, or 90, so 82 to 98 passes.
// The channels are made signed before the subtraction because an unsigned difference would wrap
// instead of going negative.
bool near(uint32_t argb, uint32_t rgb) {
    if ((argb >> 24) < 250)
        return false;
    for (int shift : {0, 8, 16})
        if (std::abs(int32_t(argb >> shift & 0xFF) - int32_t(rgb >> shift & 0xFF)) > 8)
            return false;
    return true;
}

// One control on a fake engine parameter of the range 0..100.
struct PlainEditor {
    Editor e;
    // Stays -1 until the constructor body has registered the parameter; engineValue uses it as an
    // index, so it is valid only after that.
    int32_t id = -1;
    explicit PlainEditor(float value = 0.0f, uint32_t type = 1) {
        const int32_t m = e.engine.addModule("VCF1");
        id = e.engine.addParameter(m, "Cut", type, 0, 100, value);
        e.start();
    }
    // The type string and T have to name the same control. Controls added to one PlainEditor all
    // share its single parameter.
    template <class T>
    T* add(const char* type, const AM_Rect& bounds) {
        T* control = e.addAs<T>(type, bounds);
        control->connectParameterPort(0, e.viewInterface->getParamInfo(id, false));
        return control;
    }
    float engineValue() const { return e.engine.values[size_t(id)]; }
    // Draws this control alone into a context that starts transparent, so an alpha of 0 means the
    // control left that pixel untouched. Bounds must stay within 140 by 140 to be seen.
    std::unique_ptr<AM_Context> drawn(AM_ViewControl& control) {
        auto context = e.context(140, 140);
        control.draw(*context);
        return context;
    }
};

TEST(PlainForm, AKnobWithoutImagesDrawsItsRingAndPointerAndStillDrags) {
    PlainEditor p;
    vexa_test::LogCapture log;
    auto* knob = p.add<AM_View_Knob>("Knob", AM_Rect{20, 20, 60, 60});
    // At the minimum the top of the ring is track and the pointer points down to the left;
    // at the maximum the ring is value-coloured all the way round to the top.
    auto context = p.drawn(*knob);
    // The centre is at 50, 50 with 30 to each side. The first pixel lies 26 above it, on the ring;
    // the second lies 8 to the left and 13 below, on the pointer.
    EXPECT_TRUE(near(Editor::pixel(*context, 50, 24), kTrack)) << std::hex << Editor::pixel(*context, 50, 24);
    EXPECT_TRUE(near(Editor::pixel(*context, 42, 63), kValue)) << std::hex << Editor::pixel(*context, 42, 63);
    EXPECT_EQ(Editor::pixel(*context, 50, 50) >> 24, 0u) << "the centre stays open";
    Editor::savePng(*context, "plain-knob-minimum");

    // The value starts at the minimum, so only an upward drag that raises it can pass the check
    // below.
    knob->handleMouseDown(vec2{50, 50}, 0);
    knob->handleMouseDrag(vec2{50, 10}, 0);
    knob->handleMouseUp(vec2{50, 10}, 0);
    EXPECT_GT(p.engineValue(), 0.0f) << "the drag reached the engine";
    float top = 100.0f;
    // Engine and port both get the maximum, so they agree whichever one the drawing reads.
    p.e.engine.values[size_t(p.id)] = top;
    knob->setPortValue(0, &top);
    context = p.drawn(*knob);
    EXPECT_TRUE(near(Editor::pixel(*context, 50, 24), kValue)) << std::hex << Editor::pixel(*context, 50, 24);
    Editor::savePng(*context, "plain-knob-maximum");
    EXPECT_EQ(log.occurrences("the skin gives no image, drawn as a plain form"), 1) << "one line however often it draws";
}

TEST(PlainForm, ASliderWithoutImagesDrawsAGrooveAndAThumbAndStillDrags) {
    PlainEditor p(50.0f);
    vexa_test::LogCapture log;
    auto* slider = p.add<AM_View_Slider>("Slider", AM_Rect{20, 20, 24, 103});
    // Half of the 91 travel is 45.5, so the thumb covers y 65.5 to 77.5 and y 71 hits it, while y
    // 30 shows the bare groove. The middle of the control is x 32; x 22 is only 2 in from its left
    // edge.
    auto context = p.drawn(*slider);
    // The thumb (12 px) sits half way down the travel of 103 - 12; the groove runs in the middle.
    EXPECT_TRUE(near(Editor::pixel(*context, 32, 71), kValue)) << std::hex << Editor::pixel(*context, 32, 71);
    EXPECT_TRUE(near(Editor::pixel(*context, 32, 30), kTrack)) << std::hex << Editor::pixel(*context, 32, 30);
    EXPECT_EQ(Editor::pixel(*context, 22, 30) >> 24, 0u) << "beside the groove";
    Editor::savePng(*context, "plain-slider");

    const float before = p.engineValue();
    slider->handleMouseDown(vec2{32, 71}, 0);
    slider->handleMouseDrag(vec2{32, 41}, 0);
    slider->handleMouseUp(vec2{32, 41}, 0);
    EXPECT_GT(p.engineValue(), before);
    EXPECT_EQ(log.occurrences("drawn as a plain form"), 1);
}

TEST(PlainForm, AMeterWithoutImagesOrValueColourDrawsItsBar) {
    PlainEditor p(0.0f, 3);
    vexa_test::LogCapture log;
    auto* meter = p.add<AM_View_Meter>("Meter", AM_Rect{10, 10, 100, 16});
    float half = 50.0f;
    // The port takes a pointer to a value in the parameter's own units. 50 of 0..100 fills x 10 to
    // 60, so x 30 lies in the bar and x 90 beyond it.
    meter->setPortValue(AM_View_Meter::kMeterValue, &half);
    EXPECT_FLOAT_EQ(meter->getMeterValue(), 50.0f);
    auto context = p.drawn(*meter);
    EXPECT_TRUE(near(Editor::pixel(*context, 30, 18), kValue)) << std::hex << Editor::pixel(*context, 30, 18);
    EXPECT_TRUE(near(Editor::pixel(*context, 90, 18), kTrack)) << std::hex << Editor::pixel(*context, 90, 18);
    Editor::savePng(*context, "plain-meter");
    // Drawn again only for the log count; the returned context is dropped at once.
    p.drawn(*meter);
    EXPECT_EQ(log.occurrences("drawn as a plain form"), 1);

    // A value colour of the skin draws the value as before: no plain form, no line.
    PlainEditor coloured(0.0f, 3);
    AM_Colour red("red bar", 0xFF0000FFu);
    auto* other = coloured.add<AM_View_Meter>("Meter", AM_Rect{10, 10, 100, 16});
    other->setColour(&red, AM_View_Meter::kValue);
    other->setPortValue(AM_View_Meter::kMeterValue, &half);
    vexa_test::LogCapture quiet;
    context = coloured.drawn(*other);
    EXPECT_TRUE(near(Editor::pixel(*context, 30, 18), 0xFF0000u));
    // Past the fill the pixel stays transparent, because the track belongs to the plain form.
    EXPECT_EQ(Editor::pixel(*context, 90, 18) >> 24, 0u);
    EXPECT_FALSE(quiet.has("plain form"));
}

TEST(PlainForm, AnImageThatFailsToDecodeGivesThePlainFormAndNamesTheImage) {
    vexa_test::TempFolder folder("vexa-plain");
    // The file begins with the PNG signature but continues with text, so loading fails on the
    // content and not on a missing file. The length 20 is 8 signature bytes, 11 of text and the
    // closing null.
    folder.write("broken.png", std::string("\x89PNG\r\n\x1a\n not really", 20));
    PlainEditor p;
    vexa_test::LogCapture log;
    AM_PNGGraphic broken("broken");
    EXPECT_FALSE(broken.load(folder.path() / "broken.png"));
    ASSERT_TRUE(broken.hasFailed());
    auto* knob = p.add<AM_View_Knob>("Knob", AM_Rect{20, 20, 60, 60});
    knob->setGraphic(&broken, AM_View_Knob::kKnobForeGround);
    auto context = p.drawn(*knob);
    EXPECT_TRUE(near(Editor::pixel(*context, 50, 24), kTrack));
    p.drawn(*knob);
    EXPECT_EQ(log.occurrences("image broken could not be loaded, drawn as a plain form"), 1);
    // The graphic is declared after the editor and so destroyed before it; detaching it keeps the
    // knob from holding a dead pointer.
    knob->setGraphic(nullptr, AM_View_Knob::kKnobForeGround);

    // A usable image: the knob draws it and no plain form.
    AM_PNGGraphic good("good");
    good.setImage(vexa_test::solidImage(0, 0, 255));
    // A background image alone is enough to replace the plain form. The earlier knob has the same
    // bounds but does not interfere, since drawn paints only the control it is given.
    auto* imaged = p.add<AM_View_Knob>("Knob", AM_Rect{20, 20, 60, 60});
    imaged->setGraphic(&good, AM_View_Knob::kKnobBackground);
    context = p.drawn(*imaged);
    EXPECT_TRUE(near(Editor::pixel(*context, 50, 24), 0x0000FFu));
    imaged->setGraphic(nullptr, AM_View_Knob::kKnobBackground);
}

}  // namespace
