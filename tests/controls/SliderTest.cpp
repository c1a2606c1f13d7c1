/*
 * Drives a slider and a sixteen-fader box through a headless editor and checks the outcome in the
 * engine's values, the drawn pixels, the menus and the info line. SliderEditor does the shared
 * setup: it registers the parameters, starts the editor, adds the slider and connects its value
 * port. The tests then send mouse or port events to the control and read back what reached the
 * engine. Snap points travel as a binary record held by the view interface, so a test stores that
 * record before the slider reads it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/AM_View_Slider.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_View_Pane.h"
#include "render/AM_Colour.h"

namespace {

using vexa_test::Editor;

// Builds a fresh engine and slider for the test that declares it, so no value, menu or snap record
// carries over. The module's parameters get the ids 0 to 3 in the order they are added, which
// makes the slider's own parameter id 1.
struct SliderEditor {
    Editor e;
    // Ids in the engine, used both to index engine.values and to look up a ParamInfo. They stay -1
    // until the constructor has added the parameters.
    int32_t id = -1, feedback = -1, snaps = -1;
    AM_View_Slider* slider = nullptr;

    // The range, start value and bounds come from the test, because the expected numbers depend on
    // them. snapRecordSize changes just the declared size of the snap parameter; setSnaps takes
    // the actual size separately, and the two have to agree.
    SliderEditor(uint32_t type, float minimum, float maximum, float value, AM_Rect bounds, int32_t snapRecordSize = AM_View_Slider::kSnapRecordSize) {
        const int32_t m = e.engine.addModule("VCA1");
        e.engine.addParameter(m, "Type", 0, 0, 3, 0);
        id = e.engine.addParameter(m, "Vol", type, minimum, maximum, value);
        // The default is the minimum and not the start value, so a return to the default can be
        // told apart from a return to where the slider began.
        e.engine.params[size_t(id)].defaultValue = minimum;
        feedback = e.engine.addParameter(m, "Out", 3, 0, 1, 0);
        // The maximum carries the record's size in bytes. A test that passes 100 declares a record
        // that ends before the count at byte 384.
        snaps = e.engine.addParameter(m, "Snaps", 0x104, 0, float(snapRecordSize), 0);
        e.start();
        slider = e.addAs<AM_View_Slider>("Slider", bounds);
        // Port 0 carries the value. Ports 1 (feedback) and 2 (snap points) stay unconnected until
        // a test needs them.
        slider->connectParameterPort(0, e.viewInterface->getParamInfo(id, false));
    }
    // Reads the engine and not the slider, so an expectation on it also proves that the slider
    // sent its value on.
    float engineValue() const { return e.engine.values[size_t(id)]; }
    void click(vec2 p, uint32_t modifiers = 0) {
        slider->handleMouseDown(p, modifiers);
        slider->handleMouseUp(p, modifiers);
    }
    // A snap record of the given positions and count.
    void setSnaps(const std::vector<float>& positions, int32_t count, size_t size = AM_View_Slider::kSnapRecordSize) {
        // Entries take 24 bytes: the position as a float at offset 0 and a zero-terminated name at
        // offset 4. The second entry therefore starts at byte 24 with its name at 28, and the
        // count follows sixteen entries at 16 x 24 = 384. The zero fill leaves unused entries
        // empty.
        std::vector<uint8_t> record(size, 0);
        // Stops at the last entry that fits completely. A record of 100 bytes has room for four
        // entries, which end at byte 96.
        for (size_t i = 0; i < positions.size() && (i + 1) * 24 <= size; ++i) {
            std::memcpy(record.data() + i * 24, &positions[i], 4);
            // The modulo keeps the name to three characters at most, well inside the 20 bytes left
            // after the position.
            const std::string name = "P" + std::to_string(i % 100);
            std::memcpy(record.data() + i * 24 + 4, name.c_str(), name.size() + 1);
        }
        // The count lies behind the entries, so writing it into a shorter record would run past
        // the end of the vector. It is written as given and need not match the number of
        // positions, which lets a test store a wrong count.
        if (size >= size_t(AM_View_Slider::kSnapRecordSize))
            std::memcpy(record.data() + 16 * 24, &count, 4);
        // The record has to be in place before the port is connected, so that the slider finds the
        // new bytes when it reads them.
        e.viewInterface->records[snaps] = record;
        slider->connectParameterPort(2, e.viewInterface->getParamInfo(snaps, false));
    }
};

// The ends of the range count as snap points too: 0.1 is nearer to 0 than to 0.25, and 0.9 nearer
// to 1 than to 0.75. At 0.5 both points are 0.25 away and the lower one wins.
TEST(Slider, AltDragsSnapToTheNearestPointWithTiesGoingDown) {
    SliderEditor s(1, 0, 1, 0, AM_Rect{0, 0, 80, 20});
    s.slider->setVertical(false);
    // The higher point comes first, so taking the first of two equally near entries would give
    // 0.75 for the tie and fail.
    s.setSnaps({0.75f, 0.25f}, 2);
    // The inner track runs from x 1 over 78 px.
    const struct {
        float fraction, expected;
    } cases[] = {{0.6f, 0.75f}, {0.5f, 0.25f}, {0.1f, 0.0f}, {0.9f, 1.0f}};
    for (const auto& c : cases) {
        // Turns a fraction of the track into a pixel: 0.6 gives 1 + 46.8 = 47.8.
        const vec2 p{1.0f + c.fraction * 78.0f, 10};
        s.slider->handleMouseDown(p, AM_ViewControl::kAlt);
        s.slider->handleMouseDrag(p, AM_ViewControl::kAlt);
        s.slider->handleMouseUp(p, AM_ViewControl::kAlt);
        EXPECT_FLOAT_EQ(s.engineValue(), c.expected) << c.fraction;
    }
    // Without Alt the value follows the point.
    const vec2 p{1.0f + 0.6f * 78.0f, 10};
    s.slider->handleMouseDown(p, 0);
    s.slider->handleMouseUp(p, 0);
    // The same point gave 0.75 with Alt held, so this shows that the modifier and not the table
    // alone turns snapping on.
    EXPECT_NEAR(s.engineValue(), 0.6f, 1e-4);

    // Wider than 100 px: drags resolve to steps of 0.01 and do not snap.
    SliderEditor wide(1, 0, 1, 0, AM_Rect{0, 0, 160, 20});
    wide.slider->setVertical(false);
    wide.setSnaps({0.25f, 0.75f}, 2);
    const vec2 q{80, 10};
    wide.slider->handleMouseDown(q, AM_ViewControl::kAlt);
    wide.slider->handleMouseUp(q, AM_ViewControl::kAlt);
    // Pixel 80 is (80 - 1) / 158 = 0.5 of the inner track. The tolerance is just over one step of
    // 0.01, while snapping would have given 0.25 or 0.75.
    EXPECT_NEAR(wide.engineValue(), 0.5f, 0.011f);
}

// The count comes from the record and may hold any number, so the reader must limit it at both
// ends before it walks the entries.
TEST(Slider, TheSnapCountIsClampedToSixteenAndToTheRecord) {
    SliderEditor s(1, 0, 1, 0, AM_Rect{0, 0, 80, 20});
    s.slider->setVertical(false);
    std::vector<float> many(16);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = float(i) / 16.0f;
    // All sixteen entries are filled, so the size of 16 below comes from the limit and not from a
    // lack of data.
    s.setSnaps(many, 1000000);
    s.slider->readSnapTable();
    EXPECT_EQ(s.slider->getSnapTable().size(), 16u);
    // A negative count has to end as an empty table; converted to an unsigned size it would become
    // a huge one.
    s.setSnaps(many, -5);
    s.slider->readSnapTable();
    EXPECT_TRUE(s.slider->getSnapTable().empty());
    // A record shorter than its layout holds no count: no snap points, nothing read past it.
    SliderEditor shortRecord(1, 0, 1, 0, AM_Rect{0, 0, 80, 20}, 100);
    // The one position fits into the 100 bytes, but setSnaps leaves out the count. The entry must
    // not be used without it.
    shortRecord.setSnaps({0.5f}, 1, 100);
    shortRecord.slider->readSnapTable();
    EXPECT_TRUE(shortRecord.slider->getSnapTable().empty());
}

TEST(Slider, TheRightClickMenuOffersTheSnapPointsLastFirst) {
    // The range of 0 to 10 separates a snap point's position from its value: positions are
    // fractions of the range, so P1 at 0.25 sets 2.5 and P0 at 0.75 sets 7.5.
    SliderEditor s(1, 0, 10, 0, AM_Rect{0, 0, 80, 20});
    s.slider->setVertical(false);
    s.setSnaps({0.75f, 0.25f}, 2);  // P0 at 0.75, P1 at 0.25
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(s.e, *s.slider, vec2{40, 10}, "set to P1");
    const std::vector<std::string> texts = vexa_test::menuTexts(menu.items);
    // Has to stop the test on failure, because texts.end() - 3 is not valid for a shorter list.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()), (std::vector<std::string>{"-", "set to P0", "set to P1"}));
    EXPECT_EQ(texts.front(), "Lock");
    EXPECT_FLOAT_EQ(s.engineValue(), 2.5f);
    vexa_test::chooseFromMenu(s.e, *s.slider, vec2{40, 10}, "set to P0");
    EXPECT_FLOAT_EQ(s.engineValue(), 7.5f);
    // Without a parameter a right click shows nothing.
    auto* bare = s.e.add("Slider", AM_Rect{0, 40, 80, 20});
    // The number of menus presented so far. It must be the same after the right click, which tells
    // a menu that was never shown from one that was shown and left without a choice.
    const int32_t shown = s.e.viewMan->getHeadlessMenuAnswers().presentCount();
    vexa_test::chooseFromMenu(s.e, *bare, vec2{40, 50}, nullptr);
    EXPECT_EQ(s.e.viewMan->getHeadlessMenuAnswers().presentCount(), shown);
}

// In the iterative mode a press flips between the two values wherever it lands. The return to zero
// is a separate setting that acts at the release.
TEST(Slider, IterativeClicksToggleATwoValueSliderAndRtzReturnsToTheDefault) {
    SliderEditor s(0, 0, 1, 0, AM_Rect{0, 0, 24, 103});
    s.slider->preferenceChanged("Iterative Mode", "Only Buttons");
    // Row 90 lies near the bottom, where following the pointer would give a value near 0. The
    // result of 1 can only come from the toggle.
    s.click(vec2{12, 90});
    EXPECT_FLOAT_EQ(s.engineValue(), 1.0f);
    // The second press toggles back to 0. The drag ends near the top, where a slider that followed
    // it would read almost 1.
    s.slider->handleMouseDown(vec2{12, 90}, 0);
    s.slider->handleMouseDrag(vec2{12, 10}, 0);  // drags are ignored
    s.slider->handleMouseUp(vec2{12, 10}, 0);
    EXPECT_FLOAT_EQ(s.engineValue(), 0.0f);

    // Starts at 5 while the default is 0, so the release below has to go to the default and not
    // back to the start value.
    SliderEditor r(1, 0, 10, 5, AM_Rect{0, 0, 24, 103});
    r.slider->setWantRTZ(true);
    r.slider->handleMouseDown(vec2{12, 50}, 0);
    r.slider->handleMouseDrag(vec2{12, 40}, 0);
    // Checked before the release, to show that the drag did move the value and the return is not
    // just a slider that never changed.
    EXPECT_NE(r.engineValue(), 5.0f);
    r.slider->handleMouseUp(vec2{12, 40}, 0);
    EXPECT_FLOAT_EQ(r.engineValue(), 0.0f);  // the default
    // A wheel step has no release of its own, yet it must not leave the value away from the
    // default either.
    r.slider->mouseWheel(1, 0);
    EXPECT_FLOAT_EQ(r.engineValue(), 0.0f);
}

// Port 0 alone sets the slider's value. The other two ports receive 0.9 here, and 0.3 has to
// survive both.
TEST(Slider, FeedbackAndSnappingPortsNeverOverwriteTheSlidersValue) {
    SliderEditor s(1, 0, 1, 0.3f, AM_Rect{0, 0, 24, 103});
    EXPECT_FLOAT_EQ(s.slider->getSliderValue(), 0.3f);
    s.slider->connectParameterPort(1, s.e.viewInterface->getParamInfo(s.feedback, false));
    s.setSnaps({0.5f}, 1);
    const float other = 0.9f;
    s.slider->setPortValue(1, &other);
    s.slider->setPortValue(2, &other);
    EXPECT_FLOAT_EQ(s.slider->getSliderValue(), 0.3f);
    // The timer follows the feedback parameter for the drawing.
    s.e.engine.values[size_t(s.feedback)] = 0.5f;
    // The feedback value is changed in the engine without a port call, so the timer tick is what
    // picks it up.
    s.slider->onTimer();
    EXPECT_FLOAT_EQ(s.slider->getSliderValue(), 0.3f);
}

TEST(Slider, TheBarGrowsFromTheZeroLineAndTheWheelSteps) {
    // The height of 102 leaves 100 inner rows, 1 to 100. With a range of -1 to 1 one unit is 50
    // rows, so 0.5 covers rows 26 to 50.
    SliderEditor s(1, -1, 1, 0.5f, AM_Rect{0, 0, 24, 102});
    AM_Colour white("white", 0xFFFFFFFFu);
    // No other colour is set, so outside the bar the picture stays transparent and the alpha byte
    // alone tells bar from empty.
    s.slider->setColour(&white, AM_View_Slider::kValue);
    auto context = s.e.context(24, 102);
    s.slider->draw(*context);
    // Zero at the middle of the inner 100 rows: +0.5 fills 25 rows above it.
    EXPECT_EQ(Editor::pixel(*context, 12, 50) >> 24, 255u);
    // The samples keep a row or more away from the computed edges: 27 is inside the bar's top, 24
    // above it and 53 below the zero line.
    EXPECT_EQ(Editor::pixel(*context, 12, 27) >> 24, 255u);
    EXPECT_EQ(Editor::pixel(*context, 12, 24) >> 24, 0u);
    EXPECT_EQ(Editor::pixel(*context, 12, 53) >> 24, 0u);
    Editor::savePng(*context, "slider-half");
    // 0.5 + 1 would be 1.5, which the maximum cuts to 1.
    s.slider->mouseWheel(1, 0);
    EXPECT_FLOAT_EQ(s.engineValue(), 1.0f);  // a step of 1 (the range is above 1), clamped
}

TEST(Slider, ASteppedSliderShowsItsValueTextOnTheInfoLine) {
    SliderEditor s(0, 0, 2, 0, AM_Rect{0, 0, 20, 100});
    s.e.viewInterface->valueNames[s.id] = {"Low", "Mid", "High"};
    // The constructor connected the port before the names existed, so it has to be connected
    // again.
    s.slider->connectParameterPort(0, s.e.viewInterface->getParamInfo(s.id, false));  // reads the names
    // Kept as a reference: the expectations below see the line change without fetching it again.
    const AM_InfoLine& line = s.e.viewMan->getInfoLine(0);
    s.slider->setSliderValue(2);
    EXPECT_EQ(line.source, s.e.viewInterface->getModule(0));
    EXPECT_STREQ(line.name, "Vol");
    EXPECT_STREQ(line.value, "High");
    s.slider->setSliderValue(0);
    // Entering the slider with the mouse fills the line as well, without a change of value.
    s.slider->mouseEnter(vec2{10, 50});
    EXPECT_STREQ(line.value, "Low");
    // The port's formatter comes before the names.
    s.slider->getPort(0)->formatter = s.e.viewMan->findValueToString("onoff");
    // The value 1 is named \"Mid\" in the list, so \"On\" shows that the formatter was asked
    // first.
    s.slider->setSliderValue(1);
    EXPECT_STREQ(line.value, "On");
}

TEST(Slider, TheEditMenuTogglesDirectionAndOrderAndAttachesPanes) {
    SliderEditor s(1, 0, 1, 0, AM_Rect{0, 0, 20, 100});
    auto* pane = s.e.addAs<AM_View_Pane>("Pane", AM_Rect{100, 0, 100, 100});
    pane->setName("Views");
    pane->setLayerName(0, "A");
    pane->setLayerName(1, "B");
    s.slider->setEditable(true);
    // The entries are copied, so they still describe this menu after others have been opened.
    const std::vector<AM_MenuModel::Node> items = vexa_test::chooseFromMenu(s.e, *s.slider, vec2{10, 50}, "vertical").items;
    EXPECT_FALSE(s.slider->isVertical());
    // The mark shows the state when the menu was built. Choosing the entry then switched the
    // direction, which is why it is checked here while isVertical() is already false.
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(items, "vertical")));
    ASSERT_NE(vexa_test::findMenuEntry(items, "Value To String"), nullptr);
    const AM_MenuModel::Node* panes = vexa_test::findMenuEntry(items, "Attach Pane");
    // The children are read through this pointer next, so a missing entry has to end the test
    // here.
    ASSERT_NE(panes, nullptr);
    ASSERT_EQ(vexa_test::menuTexts(panes->children), (std::vector<std::string>{"Views"}));
    vexa_test::chooseFromMenu(s.e, *s.slider, vec2{10, 50}, "upsideDown");
    EXPECT_TRUE(s.slider->isUpsideDown());
    // An attached pane follows the value; the entry carries no mark and toggles.
    const std::vector<AM_MenuModel::Node> again = vexa_test::chooseFromMenu(s.e, *s.slider, vec2{10, 50}, "Attach Pane/Views").items;
    EXPECT_FALSE(vexa_test::isChecked(&vexa_test::findMenuEntry(again, "Attach Pane")->children[0]));
    EXPECT_EQ(s.slider->getLayerSelection().getPane(0), pane);
    s.slider->setEditable(false);
    s.slider->setSliderValue(1);
    // The value serves as the layer's index: 1 selects the second layer, \"B\".
    EXPECT_EQ(pane->getCurrentLayer(), 1);
    s.slider->setEditable(true);
    // The same entry detaches the pane again, so the menu needs no second command.
    vexa_test::chooseFromMenu(s.e, *s.slider, vec2{10, 50}, "Attach Pane/Views");
    EXPECT_EQ(s.slider->getLayerSelection().getPane(0), nullptr);

    // Copying the appearance takes direction and order.
    auto* other = s.e.addAs<AM_View_Slider>("Slider", AM_Rect{30, 0, 20, 100});
    // The slider copied from is horizontal and upside down by now, through the two menu choices
    // above.
    s.slider->copyAppearanceTo(*other);
    EXPECT_FALSE(other->isVertical());
    EXPECT_TRUE(other->isUpsideDown());
}

// Port 0 takes the step to highlight and ports 1 to 16 the faders. The step's parameter runs to
// 100, so it can exceed the number of cells: 17 modulo 16 gives cell 1.
TEST(FaderBox, TheHighlightedStepIsTheHiliteValueModuloSixteen) {
    Editor e;
    const int32_t m = e.engine.addModule("SEQ");
    const int32_t step = e.engine.addParameter(m, "Step", 0, 0, 100, 17);
    std::vector<int32_t> values;
    for (int i = 0; i < 16; ++i)
        values.push_back(e.engine.addParameter(m, ("V" + std::to_string(i)).c_str(), 1, 0, 1, 0.5f));
    e.start();
    auto* box = e.addAs<AM_View_FaderBox>("FaderBox16", AM_Rect{0, 0, 162, 102});
    box->connectParameterPort(0, e.viewInterface->getParamInfo(step, false));
    for (int i = 0; i < 16; ++i)
        box->connectParameterPort(i + 1, e.viewInterface->getParamInfo(values[size_t(i)], false));
    // The highlighted step is read on the timer, so without this tick the expectation below would
    // come too early.
    box->onTimer();
    EXPECT_EQ(box->getHighlightedStep(), 1);

    AM_Colour white("white", 0xFFFFFFFFu), red("red", 0xFF0000FFu);
    box->setColour(&white, AM_View_FaderBox::kValue);
    box->setColour(&red, AM_View_FaderBox::kHilite);
    auto context = e.context(162, 102);
    box->draw(*context);
    const AM_Rect c0 = box->cell(0), c1 = box->cell(1);
    // Faders at 0.5 fill the lower half of their cells, so row 80 is inside the bar. Colours are
    // given as RGBA but pixels come back as ARGB: red 0xFF0000FF reads 0xFFFF0000.
    EXPECT_EQ(Editor::pixel(*context, int32_t(c0.x + c0.width / 2), 80), 0xFFFFFFFFu);
    EXPECT_EQ(Editor::pixel(*context, int32_t(c1.x + c1.width / 2), 80), 0xFFFF0000u);

    // A drag in the third cell sets that fader.
    box->handleMouseDown(vec2{box->cell(2).x + 3, 26}, 0);
    box->handleMouseUp(vec2{box->cell(2).x + 3, 26}, 0);
    // Row 26 has 75 of the 100 inner rows below it, which is 0.75.
    EXPECT_NEAR(e.engine.values[size_t(values[2])], 0.75f, 0.01f);
}

}  // namespace
