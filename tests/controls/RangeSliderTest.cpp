/*
 * Checks a two-handled range slider against a recording client and against engine parameters. A
 * fixture joins slider and client; tests set a range, send mouse events at positions computed from
 * values, and compare the slider's range with what the client or the parameters received. One
 * geometry runs through it: values map to a 91 px track, but a drag over the whole track moves by
 * the span less the smallest width. Further tests cover deletion order, the client menu, scripts,
 * a track of no length and the drawn pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "controls/AM_View_RangeSlider.h"
#include "controls/ControlsFixture.h"
#include "gui/AM_LayoutScript.h"
#include "render/AM_Colour.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// A curve editor stand-in: span 0..end, a smallest width, and the ranges it was told.
class FakeRangeClient : public AM_ViewControl, public iRangeSliderClient {
public:
    // The client is itself a control, placed at x 200, clear of the sliders that the tests press.
    FakeRangeClient(AM_ViewMan* viewMan, float end, float smallest) : AM_ViewControl(viewMan, AM_Rect{200, 0, 50, 50}), end_(end), smallest_(smallest) {}
    float getRangeStart() const override { return 0.0f; }
    float getSpanEnd() const override { return end_; }
    float getSmallestRangeWidth() const override { return smallest_; }
    // Each call is kept in order, so back() is the range the slider reported last.
    void setRange(float lower, float upper) override { told.emplace_back(lower, upper); }
    std::vector<std::pair<float, float>> told;

private:
    float end_, smallest_;
};

// A 24 x 103 vertical slider (triangles 6 high: the track runs 91 px from y 6 to 97) following a
// client of span 0..100 with a smallest width of 10.
struct SliderFixture {
    Editor e;
    AM_View_RangeSlider* slider = nullptr;
    FakeRangeClient* client = nullptr;

    // The client is created with new and given to the root control. It is named because the menu
    // and the script refer to clients by name.
    SliderFixture() {
        e.start();
        slider = e.addAs<AM_View_RangeSlider>("RangeSlider", AM_Rect{0, 0, 24, 103});
        client = new FakeRangeClient(e.viewMan.get(), 100.0f, 10.0f);
        client->setName("Curve");
        e.root->addChild(client);
        slider->connectClient(client, true);
    }
    // A press, drags through the points and the release.
    void drag(vec2 from, std::initializer_list<vec2> through, uint32_t modifiers = 0) {
        slider->mouseDown(from, modifiers);
        vec2 last = from;
        for (vec2 p : through) {
            slider->mouseDrag(p, modifiers);
            last = p;
        }
        slider->mouseUp(last, modifiers);
    }
    // The y of a value's line.
    static float lineY(float value) { return 6.0f + (1.0f - value / 100.0f) * 91.0f; }
};

TEST(RangeSlider, ConnectingTakesTheClientsSpanAndShowsItWhole) {
    SliderFixture f;
    EXPECT_EQ(f.client->getRangeSlider(), f.slider);
    EXPECT_FLOAT_EQ(f.slider->getSpanEnd(), 100.0f);
    EXPECT_FLOAT_EQ(f.slider->getSmallestWidth(), 10.0f);
    EXPECT_FLOAT_EQ(f.slider->getLowerValue(), 0.0f);
    EXPECT_FLOAT_EQ(f.slider->getUpperValue(), 100.0f);
    // The value at a point is the inverse of the line geometry.
    EXPECT_NEAR(f.slider->valueAtPoint(vec2{12, SliderFixture::lineY(25)}), 25.0f, 1e-4);
}

// The handles' limits depend on each other: the lower one may rise to the upper less 10, and the
// upper one may fall to the lower plus 10. From 20..60, pulling the lower far up therefore ends at
// 50, and pulling the upper far down ends at 30. The handle that is not dragged must keep its
// value.
TEST(RangeSlider, HandlesKeepTheSmallestWidthAndStayInsideTheSpan) {
    struct Case {
        const char* what;
        float lower, upper;  // the range before the drag
        float pressValue;    // the handle pressed (its band lies just beyond its line)
        float dragPixels;    // upwards
        float lower2, upper2;
    };
    const Case cases[] = {
        {"lower dragged far up stops a smallest width below the upper", 20, 60, 20, 300, 50, 60},
        {"lower dragged far down stops at the start", 20, 60, 20, -300, 0, 60},
        {"lower of the whole span stops at the highest lower value", 0, 100, 0, 500, 90, 100},
        {"upper dragged far down stops a smallest width above the lower", 20, 60, 60, -300, 20, 30},
        {"upper dragged far up stops at the end", 20, 60, 60, 300, 20, 100},
        {"lower dragged by 91 px moves by the span less the smallest width", 0, 100, 0, 45.5f, 45, 100},
    };
    for (const Case& c : cases) {
        // A new fixture for every case keeps ranges and recorded calls from carrying over.
        SliderFixture f;
        f.slider->setRange(c.lower, c.upper, nullptr);
        const bool lowerHandle = c.pressValue == c.lower;
        // The press is 3 px outside the range, below the lower line or above the upper one, which
        // is within the 6 px triangle. On the inner side it would meet the bar.
        const float y = SliderFixture::lineY(c.pressValue) + (lowerHandle ? 3.0f : -3.0f);
        f.drag(vec2{12, y}, {vec2{12, y - c.dragPixels}});
        EXPECT_EQ(f.slider->getDragPart(), lowerHandle ? AM_View_RangeSlider::kLower : AM_View_RangeSlider::kUpper) << c.what;
        EXPECT_NEAR(f.slider->getLowerValue(), c.lower2, 1e-3) << c.what;
        EXPECT_NEAR(f.slider->getUpperValue(), c.upper2, 1e-3) << c.what;
        ASSERT_FALSE(f.client->told.empty()) << c.what;
        EXPECT_NEAR(f.client->told.back().first, c.lower2, 1e-3) << c.what;
    }
}

// A drag of the whole 91-px track moves by the span less the smallest width (90 units).
TEST(RangeSlider, DragMiddleKeepsTheWidthUntilAnEndStops) {
    // With 90 units for 91 px, 9.1 px moves both ends by 9, from 20..60 to 29..69. The 200 px
    // drags would go past the span, so the range stops at an end with its width of 40 intact.
    for (const auto& [pixels, lower, upper] : {std::tuple{9.1f, 29.0f, 69.0f}, std::tuple{200.0f, 60.0f, 100.0f}, std::tuple{-200.0f, 0.0f, 40.0f}}) {
        SliderFixture f;
        f.slider->setDragMiddle(true);
        f.slider->setRange(20, 60, nullptr);
        f.drag(vec2{12, SliderFixture::lineY(40)}, {vec2{12, SliderFixture::lineY(40) - pixels}});
        EXPECT_EQ(f.slider->getDragPart(), AM_View_RangeSlider::kBoth);
        EXPECT_NEAR(f.slider->getLowerValue(), lower, 1e-3) << pixels;
        EXPECT_NEAR(f.slider->getUpperValue(), upper, 1e-3) << pixels;
    }
    // A fine (Shift) drag moves a hundredth as far.
    SliderFixture f;
    f.slider->setDragMiddle(true);
    f.slider->setRange(20, 60, nullptr);
    f.drag(vec2{12, SliderFixture::lineY(40)}, {vec2{12, SliderFixture::lineY(40) - 91.0f}}, AM_ViewControl::kShift);
    // The full track would give 90 units; a hundredth of that is 0.9, hence 20.9.
    EXPECT_NEAR(f.slider->getLowerValue(), 20.9f, 1e-3);
}

TEST(RangeSlider, TwoDoubleClicksInTheBarShowTheFullSpanAndThenThePreviousRange) {
    SliderFixture f;
    f.slider->setRange(20, 60, nullptr);
    const vec2 inBar{12, SliderFixture::lineY(40)};
    // A double click is sent as a press followed by the double-click call, and the press inside
    // the bar must not itself drop the saved range.
    f.slider->mouseDown(inBar, 0);
    f.slider->mouseDoubleClick(inBar, 0);
    EXPECT_FLOAT_EQ(f.slider->getLowerValue(), 0.0f);
    EXPECT_FLOAT_EQ(f.slider->getUpperValue(), 100.0f);
    EXPECT_TRUE(f.slider->hasSavedRange());
    // The bar now fills the whole track, so the same point is still inside it.
    f.slider->mouseDown(inBar, 0);
    f.slider->mouseDoubleClick(inBar, 0);
    EXPECT_FLOAT_EQ(f.slider->getLowerValue(), 20.0f);
    EXPECT_FLOAT_EQ(f.slider->getUpperValue(), 60.0f);
    EXPECT_FALSE(f.slider->hasSavedRange());

    // Outside the bar a double click changes nothing, and the press there forgets a saved range.
    f.slider->mouseDown(inBar, 0);
    f.slider->mouseDoubleClick(inBar, 0);
    // The track begins at y 6, so y 2 is outside the bar even while the whole span is shown. The
    // range has just been saved again, which gives this press something to forget.
    const vec2 outside{12, 2};  // above the upper line of the whole span
    f.slider->mouseDown(outside, 0);
    f.slider->mouseDoubleClick(outside, 0);
    EXPECT_FALSE(f.slider->hasSavedRange());
    EXPECT_FLOAT_EQ(f.slider->getUpperValue(), 100.0f);
}

TEST(RangeSlider, AnAutoSlideEndsExactlyOnItsTarget) {
    struct Case {
        float lower, upper, pressValue;
        float lower2, upper2;
    };
    // Pressing beyond a handle (farther than the glue distance) pages by the range's width; at the
    // ends the slide stops at the span.
    for (const Case& c : {Case{0, 20, 60, 20, 40}, Case{60, 82, 100, 78, 100}, Case{40, 60, 10, 20, 40}, Case{18, 40, 0, 0, 22}}) {
        SliderFixture f;
        f.slider->setSlidable(true);
        f.slider->setRange(c.lower, c.upper, nullptr);
        f.slider->mouseDown(vec2{12, SliderFixture::lineY(c.pressValue)}, 0);
        f.slider->mouseUp(vec2{12, SliderFixture::lineY(c.pressValue)}, 0);
        ASSERT_TRUE(f.slider->isAutoSliding()) << c.pressValue;
        int32_t ticks = 0;
        // The timer is stepped by hand. The limit of 100 keeps a slide that never settles from
        // hanging the test, and the check below wants it finished in fewer than 10 ticks.
        while (f.slider->isAutoSliding() && ticks < 100) {
            f.slider->timerTick();
            ++ticks;
        }
        EXPECT_LT(ticks, 10) << c.pressValue;
        // The final values are compared as floats with no wide tolerance, so a slide that merely
        // came close to its target would fail.
        EXPECT_FLOAT_EQ(f.slider->getLowerValue(), c.lower2) << c.pressValue;
        EXPECT_FLOAT_EQ(f.slider->getUpperValue(), c.upper2) << c.pressValue;
    }
}

TEST(RangeSlider, ARangeTheParametersCannotHoldIsRefusedWhole) {
    Editor e;
    const int32_t m = e.engine.addModule("Edit");
    const int32_t lo = e.engine.addParameter(m, "RLo", AM_ParamType::kContinuous, 0, 100, 0);
    const int32_t hi = e.engine.addParameter(m, "RHi", AM_ParamType::kContinuous, 0, 100, 100);
    const int32_t zoom = e.engine.addParameter(m, "Zoom", AM_ParamType::kContinuous, 0, 16, 0);
    const int32_t scroll = e.engine.addParameter(m, "Scroll", AM_ParamType::kContinuous, 0, 1, 0);
    e.start();
    auto* slider = e.addAs<AM_View_RangeSlider>("RangeSlider", AM_Rect{0, 0, 24, 103});
    // Here the slider works on parameters without a client. All four are added before the first
    // address is taken, so no later addition comes between the connection and its use.
    slider->connectParameterPort(AM_View_RangeSlider::kMinValue, &e.engine.params[size_t(lo)]);
    slider->connectParameterPort(AM_View_RangeSlider::kMaxValue, &e.engine.params[size_t(hi)]);
    slider->connectParameterPort(AM_View_RangeSlider::kZoom, &e.engine.params[size_t(zoom)]);
    slider->connectParameterPort(AM_View_RangeSlider::kScroll, &e.engine.params[size_t(scroll)]);
    slider->setRange(25, 75, nullptr);
    EXPECT_FLOAT_EQ(e.engine.values[size_t(lo)], 25.0f);
    EXPECT_FLOAT_EQ(e.engine.values[size_t(hi)], 75.0f);
    // In the first two pairs one end would fit its parameter. It must not be sent alone, since
    // that would leave the parameters holding half of a refused range.
    for (const auto& [lower, upper] : {std::pair{-1.0f, 50.0f}, std::pair{10.0f, 101.0f}, std::pair{-5.0f, 105.0f}}) {
        // Clearing the record first means that anything found in it came from the refused call.
        e.viewInterface->sent.clear();
        slider->setRange(lower, upper, nullptr);
        EXPECT_TRUE(e.viewInterface->sent.empty()) << lower << ".." << upper;
        EXPECT_FLOAT_EQ(slider->getLowerValue(), 25.0f);
        EXPECT_FLOAT_EQ(slider->getUpperValue(), 75.0f);
    }
    // Zoom and scroll: half the span shown is zoom 1, its lower end halfway is scroll 0.5.
    slider->sendZoomAndScroll();
    EXPECT_NEAR(e.engine.values[size_t(zoom)], 1.0f, 1e-4);
    // A range 50 wide can start anywhere from 0 to 50, and a start at 25 is half of that way.
    EXPECT_NEAR(e.engine.values[size_t(scroll)], 0.5f, 1e-4);
}

TEST(RangeSlider, AZeroLengthTrackDrawsNothingAndMovesNothing) {
    Editor e;
    e.start();
    // Two triangles of 6 px use up the height of 12, which leaves a track of 0 px. Any conversion
    // that divides by the track length has to allow for this.
    auto* slider = e.addAs<AM_View_RangeSlider>("RangeSlider", AM_Rect{0, 0, 24, 12});
    AM_Colour red("red", 0xFF0000FFu);
    // All four colours are set, so the blank picture comes from the missing track and not from
    // missing colours.
    for (int32_t slot = 0; slot < 4; ++slot)
        slider->setColour(&red, slot);
    auto context = e.context(24, 12);
    slider->draw(*context);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 24; ++x)
            ASSERT_EQ(Editor::pixel(*context, x, y), 0u) << x << "," << y;
    // The point has no meaningful value here, but the result must be a finite number, as infinity
    // or NaN would spread into the range.
    EXPECT_TRUE(std::isfinite(slider->valueAtPoint(vec2{12, 6})));
    slider->mouseDown(vec2{12, 2}, 0);
    slider->mouseDrag(vec2{12, 50}, 0);
    EXPECT_FLOAT_EQ(slider->getLowerValue(), 0.0f);
    EXPECT_FLOAT_EQ(slider->getUpperValue(), 100.0f);
}

TEST(RangeSlider, WhicheverSideGoesFirstLeavesNoPointerBehind) {
    SliderFixture f;
    // A client moved to another slider leaves the first.
    auto* second = f.e.addAs<AM_View_RangeSlider>("RangeSlider", AM_Rect{30, 0, 24, 103});
    // A client has one slider at a time, so connecting it here must also take it off the first
    // slider's list.
    second->connectClient(f.client, true);
    EXPECT_FALSE(f.slider->isClientConnected(f.client));
    EXPECT_EQ(f.client->getRangeSlider(), second);
    // The client deleted first: the slider forgets it.
    f.client->unlink();
    delete f.client;
    EXPECT_FALSE(second->isClientConnected(f.client));
    // A slot of a deleted client may remain in the list as null, so code that walks getClients
    // must expect null entries. An empty list passes as well.
    for (iRangeSliderClient* c : second->getClients())
        EXPECT_EQ(c, nullptr);

    // The slider deleted first: the client's slider pointer is cleared.
    auto* client = new FakeRangeClient(f.e.viewMan.get(), 1.0f, 0.01f);
    f.e.root->addChild(client);
    f.slider->connectClient(client, true);
    // Capturing starts only now, so the message found below belongs to deleting this slider and
    // not to the earlier moves.
    vexa_test::LogCapture log;
    f.slider->unlink();
    delete f.slider;
    EXPECT_EQ(client->getRangeSlider(), nullptr);
    EXPECT_NE(log.text().find("disConnect!"), std::string::npos);
}

TEST(RangeSlider, TheMenuListsClientsAndTogglesThemAndScriptsKeepThem) {
    SliderFixture f;
    auto* other = new FakeRangeClient(f.e.viewMan.get(), 1.0f, 0.01f);
    other->setName("Other");
    f.e.root->addChild(other);
    f.slider->setName("Range");
    f.slider->setEditable(true);
    vexa_test::LogCapture log;
    // The slash separates the submenu from the entry in it. The returned model shows the menu as
    // it was opened, so Other is still unchecked there although the slider is connected to it by
    // the time the call returns.
    const AM_MenuModel& model = vexa_test::chooseFromMenu(f.e, *f.slider, vec2{12, 50}, "Range Slider Clients/Other");
    const AM_MenuModel::Node* clients = vexa_test::findMenuEntry(model.items, "Range Slider Clients");
    ASSERT_NE(clients, nullptr);
    EXPECT_EQ(vexa_test::menuTexts(clients->children), (std::vector<std::string>{"Curve", "Other"}));
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(clients->children, "Curve")));
    EXPECT_FALSE(vexa_test::isChecked(vexa_test::findMenuEntry(clients->children, "Other")));
    EXPECT_TRUE(f.slider->isClientConnected(other));
    EXPECT_NE(log.text().find("found 2 sliders"), std::string::npos);

    // Its script names both clients; reading it into a fresh slider connects them again.
    AM_LayoutWriter writer;
    f.slider->writeProperties(writer);
    const std::string text = writer.text();
    EXPECT_NE(text.find("name='client' id='0' value='Curve'"), std::string::npos) << text;
    EXPECT_NE(text.find("name='client' id='1' value='Other'"), std::string::npos) << text;
    auto* copy = f.e.addAs<AM_View_RangeSlider>("RangeSlider", AM_Rect{30, 0, 24, 103});
    // Clients are found again by name. Reading this also moves Curve from the original slider to
    // the copy.
    EXPECT_TRUE(copy->readProperty("client", 0, "Curve"));
    EXPECT_TRUE(copy->isClientConnected(f.client));
    // A control named Range exists but is a slider. The property still counts as read, so true
    // does not prove that a client was connected.
    EXPECT_TRUE(copy->readProperty("client", 0, "Range"));  // not a client: logged, nothing connected
    EXPECT_NE(log.text().find("NULL -> iRangeSliderClient*"), std::string::npos);
}

}  // namespace

namespace {

TEST(RangeSlider, DrawsTheBarBetweenTheLinesAndATriangleBeyondEach) {
    SliderFixture f;
    f.slider->setRange(20, 60, nullptr);
    AM_Colour back("b", 0x202020FFu), border("d", 0x808080FFu), value("v", 0xFF8000FFu), bar("r", 0x3070C0FFu);
    f.slider->setColour(&back, AM_View_RangeSlider::kBackground);
    f.slider->setColour(&border, AM_View_RangeSlider::kBorder);
    f.slider->setColour(&value, AM_View_RangeSlider::kValue);
    f.slider->setColour(&bar, AM_View_RangeSlider::kBar);
    // The context is drawn at four times the size, which keeps the sampled points clear of blended
    // edges; the at helper scales by the same 4 and masks out alpha.
    auto context = f.e.context(24, 103, 4.0f);
    f.slider->draw(*context);
    Editor::savePng(*context, "range_slider");
    const auto at = [&](float x, float y) { return Editor::pixel(*context, int32_t(x * 4), int32_t(y * 4)) & 0x00FFFFFFu; };
    EXPECT_EQ(at(12, SliderFixture::lineY(40)), 0x3070C0u);   // the bar
    EXPECT_EQ(at(12, SliderFixture::lineY(80)), 0x202020u);   // above the range
    // The triangles' right angles lie at the right end of their lines.
    EXPECT_EQ(at(22, SliderFixture::lineY(20) + 2), 0xFF8000u);
    // Near the left end, 5 px below the line, the sloping side has already left the triangle, so
    // the background shows. A triangle facing the other way would be filled here.
    EXPECT_EQ(at(3, SliderFixture::lineY(20) + 5), 0x202020u);
    EXPECT_EQ(at(22, SliderFixture::lineY(60) - 2), 0xFF8000u);
}

}  // namespace
