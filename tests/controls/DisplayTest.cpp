/*
 * These tests drive AM_View_Display with synthetic clicks, drags, wheel turns and key presses,
 * then compare the engine's values, the shown text and the recorded menus. DisplayEditor builds an
 * editor around one stepped parameter, MatrixEditor one around a parameter reference with two
 * neighbours and two target modules. In both, the engine is filled first, then the editor is
 * started, value names are set and the display is connected. Menus never wait for a user: an
 * answer is queued before the press that opens the menu, and the model it showed is read
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/AM_View_Display.h"
#include "controls/AM_View_Knob.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Preferences.h"
#include "gui/AM_ViewMan.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;
using vexa_test::menuTexts;

// The count is one more than the highest name, so 3 gives v0, v1 and v2; zero or less gives an
// empty table.
std::vector<std::string> numberNames(int32_t count) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back("v" + std::to_string(i));
    return names;
}

// A stepped parameter of the range 0..maximum, named v0, v1, ...
struct DisplayEditor {
    // The table needs maximum + 1 names because both ends of the range are values: a maximum of 39
    // gives 40 names, v0 to v39. It is filled before the display connects.
    explicit DisplayEditor(float maximum, float editorHeight = 300, float value = 0) {
        module = e.engine.addModule("OSC1");
        id = e.engine.addParameter(module, "Wave", AM_ParamType::kStepped, 0, maximum, value);
        e.start(400, editorHeight);
        e.viewInterface->valueNames[id] = numberNames(int32_t(maximum) + 1);
        display = e.addAs<AM_View_Display>("Display", AM_Rect{10, 10, 80, 14});
        EXPECT_TRUE(display->connectParameter("integer", "OSC1", "Wave", nullptr));
    }
    float value() const { return e.engine.values[size_t(id)]; }
    // A left click; answers whether a menu was shown (it is cancelled).
    bool clickShowsMenu() {
        // The menu is detected by comparing the count of presented menus before and after the
        // press. The press is not released here, so a caller can go on with a drag from y 15.
        AM_HeadlessMenuAnswers& answers = e.viewMan->getHeadlessMenuAnswers();
        const int32_t before = answers.presentCount();
        answers.queueCancel();
        display->handleMouseDown(vec2{20, 15}, 0);
        const bool shown = answers.presentCount() > before;
        // Without a menu the queued cancel is still waiting and would answer the next menu
        // instead, so the whole answer object is replaced by a fresh one.
        if (!shown)
            answers = AM_HeadlessMenuAnswers{};
        return shown;
    }
    Editor e;
    int32_t module = 0, id = 0;
    AM_View_Display* display = nullptr;
};

TEST(ParameterDisplay, AClickOpensTheValueMenuForSmallRangesAndStartsADragForLargeOnes) {
    struct Case {
        float maximum;
        int32_t dragMode;
        bool menu;
    };
    // In the automatic mode the border lies between 50 values (maximum 49, menu) and 51 values
    // (maximum 50, drag). The two forced modes override it in both directions: 11 values drag and
    // 51 values show a menu.
    const Case cases[] = {{39, AM_View_Display::kAuto, true},      {49, AM_View_Display::kAuto, true},
                          {50, AM_View_Display::kAuto, false},     {10, AM_View_Display::kForceDrag, false},
                          {50, AM_View_Display::kForceMenu, true}};
    for (const Case& c : cases) {
        DisplayEditor d(c.maximum);
        d.display->setDragMode(c.dragMode);
        EXPECT_EQ(d.clickShowsMenu(), c.menu) << c.maximum << " mode " << c.dragMode;
        // The press made by clickShowsMenu at y 15 is still held, so moving to y 5 is 10 pixels of
        // travel and takes the value from 0 to 10.
        if (!c.menu) {
            // Moving up raises the value, one value per pixel.
            d.display->handleMouseDrag(vec2{20, 5}, 0);
            d.display->handleMouseUp(vec2{20, 5}, 0);
            EXPECT_FLOAT_EQ(d.value(), 10.0f) << c.maximum;
        }
    }
}

TEST(ParameterDisplay, ARightClickOnALargeRangeOffersOnlyTheParameterEntries) {
    // The border here is lower than for the left click: 40 values are still listed by name, 41 are
    // not, although a left click opens a value menu for up to 50.
    DisplayEditor small(39), large(40);
    const AM_MenuModel& smallMenu = vexa_test::chooseFromMenu(small.e, *small.display, vec2{20, 15}, nullptr);
    EXPECT_EQ(menuTexts(smallMenu.items).front(), "v0");
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(smallMenu.items, "v0")));
    const AM_MenuModel& largeMenu = vexa_test::chooseFromMenu(large.e, *large.display, vec2{20, 15}, nullptr);
    EXPECT_EQ(vexa_test::findMenuEntry(largeMenu.items, "v0"), nullptr);
    EXPECT_FALSE(largeMenu.items.empty());
    // Choosing a value from the menu sets it.
    small.e.viewMan->getHeadlessMenuAnswers().queueChoice("v7");
    // The chosen entry's place in the name table becomes the value, so v7 sets 7.
    small.display->handleMouseDown(vec2{20, 15}, 0);
    EXPECT_FLOAT_EQ(small.value(), 7.0f);
}

TEST(ParameterDisplay, NormedMouseTravelCoversTheRangeInThatShareOfTheEditorHeight) {
    // A travel of 50 in an editor 500 high spreads the whole range over 250 pixels. From the press
    // at y 400, y 275 is 125 pixels or half the range, y 150 is the full 250, and y 0 would be 400
    // pixels and stops at the maximum.
    DisplayEditor d(100, 500);
    d.display->setNormedMouseTravel(50);
    d.display->handleMouseDown(vec2{20, 400}, 0);
    d.display->handleMouseDrag(vec2{20, 275}, 0);
    EXPECT_FLOAT_EQ(d.value(), 50.0f);
    d.display->handleMouseDrag(vec2{20, 150}, 0);
    EXPECT_FLOAT_EQ(d.value(), 100.0f);
    d.display->handleMouseDrag(vec2{20, 0}, 0);
    EXPECT_FLOAT_EQ(d.value(), 100.0f) << "clamped at the maximum";
    d.display->handleMouseUp(vec2{20, 0}, 0);
}

TEST(ParameterDisplay, IterateWrapsOnClicksAndDoubleClicksTheWheelAndKeysNever) {
    // Starting at the maximum makes the wrap visible at once: the click goes from 3 to 0, and the
    // double click then steps on from 0 to 1.
    DisplayEditor d(3, 300, 3);
    d.display->setIterate(true);
    d.display->handleMouseDown(vec2{20, 15}, 0);
    d.display->handleMouseUp(vec2{20, 15}, 0);
    EXPECT_FLOAT_EQ(d.value(), 0.0f);
    d.display->mouseDoubleClick(vec2{20, 15}, 0);
    EXPECT_FLOAT_EQ(d.value(), 1.0f);

    // A second editor, on which setIterate is not called, starts at the maximum again, so a step
    // up has nowhere to go while a step down shows.
    DisplayEditor w(3, 300, 3);
    w.display->mouseWheel(1, 0);
    EXPECT_FLOAT_EQ(w.value(), 3.0f) << "the wheel never wraps";
    w.display->mouseWheel(-1, 0);
    EXPECT_FLOAT_EQ(w.value(), 2.0f);
    // From 2, Down gives 1 and the first Left gives 0. The second Left cannot go lower, yet it
    // still reports the key as handled.
    EXPECT_TRUE(w.display->keyChar(AM_ViewControl::kKeyDown, 0));
    EXPECT_TRUE(w.display->keyChar(AM_ViewControl::kKeyLeft, 0));
    EXPECT_TRUE(w.display->keyChar(AM_ViewControl::kKeyLeft, 0));
    EXPECT_FLOAT_EQ(w.value(), 0.0f);
    EXPECT_TRUE(w.display->keyChar(AM_ViewControl::kKeyUp, 0));
    EXPECT_FLOAT_EQ(w.value(), 1.0f);
    // Every key press is one undo step.
    ASSERT_TRUE(w.e.viewMan->undo());
    // Only the last press is taken back, from 1 to 0. Had the presses been joined into one step,
    // undo would have gone back to the 2 that stood before them.
    EXPECT_FLOAT_EQ(w.value(), 0.0f);
}

TEST(ParameterDisplay, AValueListListsDefaultSeparatorsAndHidesHiddenEntries) {
    // The display finds this list by its name and keeps a pointer to this very object, as the
    // check of getValueList shows, so the list must exist before the connection and outlive its
    // use. Each entry pairs a value with a text. Against the range 0 to 4, the entry for 9 falls
    // outside and is left out, while "default" is listed although its 5 is outside too.
    const AM_ValueList list("TestWaveList", "", {{0, "Sine"}, {1, "#hidden"}, {-1, "-"}, {2, "Saw"}, {5, "default"}, {9, "Beyond"}});
    Editor e;
    const int32_t module = e.engine.addModule("OSC1");
    const int32_t id = e.engine.addParameter(module, "Wave", AM_ParamType::kStepped, 0, 4, 0);
    // The default, 3, is a value no entry of the list carries, so reaching 3 later can only come
    // from the "default" entry.
    e.engine.params[size_t(id)].defaultValue = 3;
    // The flag says that the unit field holds a list name at an offset; flag and name are both in
    // place before the display connects and looks them up.
    e.engine.params[size_t(id)].stateByte |= AM_View_Display::kValueListFlag;
    std::strcpy(e.engine.params[size_t(id)].unit + AM_View_Display::kValueListNameOffset, "TestWaveList");
    e.start();
    auto* display = e.addAs<AM_View_Display>("Display", AM_Rect{10, 10, 80, 14});
    ASSERT_TRUE(display->connectParameter("integer", "OSC1", "Wave", nullptr));
    EXPECT_EQ(display->getValueList(), &list);
    // No drag mode was set, so the menu mode comes from the value list itself.
    EXPECT_EQ(display->getDragMode(), AM_View_Display::kForceMenu);

    e.viewMan->getHeadlessMenuAnswers().queueChoice("default");
    display->handleMouseDown(vec2{20, 15}, 0);
    const AM_MenuModel& menu = e.viewMan->getHeadlessMenuAnswers().lastModel();
    EXPECT_EQ(menuTexts(menu.items), (std::vector<std::string>{"Sine", "-", "Saw", "default"}));
    EXPECT_FLOAT_EQ(e.engine.values[size_t(id)], 3.0f) << "'default' stands for the parameter's default";

    // The wheel walks the list without wrapping; a value outside the list stops it.
    e.engine.values[size_t(id)] = 2;
    display->connectParameter("integer", "OSC1", "Wave", nullptr);
    display->mouseWheel(-1, 0);
    EXPECT_FLOAT_EQ(e.engine.values[size_t(id)], 0.0f);
    display->mouseWheel(-1, 0);
    EXPECT_FLOAT_EQ(e.engine.values[size_t(id)], 0.0f);
    const float outside = 3;
    display->setNormalisedValue(0, &outside);
    display->mouseWheel(1, 0);
    EXPECT_FLOAT_EQ(e.engine.values[size_t(id)], 3.0f);
    EXPECT_EQ(display->shownText(), "") << "a value the list does not name draws nothing";
}

TEST(ParameterDisplay, EngineValuesOutsideTheRangeDrawNothing) {
    DisplayEditor d(3);
    // The table has the names v0 to v3. The -0.5 matters because cutting its fraction first would
    // give 0 and show v0, so the range has to be checked on the uncut value.
    const float cases[] = {-1.0f, 4.0f, 1e9f, -0.5f};
    for (const float v : cases) {
        d.display->setPortValue(0, &v);
        EXPECT_EQ(d.display->shownText(), "") << v;
        auto context = d.e.context();
        d.display->draw(*context);  // reads no name past the table (ASan)
    }
    const float inside = 2.6f;
    d.display->setPortValue(0, &inside);
    EXPECT_EQ(d.display->shownText(), "v2") << "a fraction is cut off";
}

TEST(ParameterDisplay, ADroppedNameSelectsItsValue) {
    DisplayEditor d(5);
    // The dropped text is matched against the value names, and the position of the match is the
    // new value. acceptsParameter answers the question beforehand, and a text that is no value
    // name is turned down.
    EXPECT_TRUE(d.display->acceptsParameter(AM_ViewControl::kAssignSource, "v4", -1));
    EXPECT_TRUE(d.display->assignDroppedParameter(AM_ViewControl::kAssignSource, "v4", -1));
    EXPECT_FLOAT_EQ(d.value(), 4.0f);
    EXPECT_FALSE(d.display->acceptsParameter(AM_ViewControl::kAssignSource, "nothing", -1));
}

// A modulation row: a destination reference and two integer neighbours, and two target modules.
struct MatrixEditor {
    // The reference holds the id of the parameter it points at, as a float, and -1 for none.
    // Modules carry a short name for connecting, such as VCF1, and a long name for menus, such as
    // "Filter 1"; the tests rely on the two being different.
    MatrixEditor() {
        const int32_t lfo = e.engine.addModule("LFO1");
        const int32_t filter = e.engine.addModule("VCF1");
        matrix = e.engine.addModule("MMX1");
        std::strcpy(e.engine.modules[size_t(matrix)].longName, "Matrix");
        std::strcpy(e.engine.modules[size_t(lfo)].longName, "LFO 1");
        std::strcpy(e.engine.modules[size_t(filter)].longName, "Filter 1");
        // The tag puts the filter into group 1, so its targets are expected after those of the
        // LFO.
        e.engine.modules[size_t(filter)].moduleTag = 1;
        rate = e.engine.addParameter(lfo, "Rate", AM_ParamType::kContinuous, 0, 1, 0);
        cutoff = e.engine.addParameter(filter, "Cutoff", AM_ParamType::kContinuous, 0, 1, 0);
        hidden = e.engine.addParameter(filter, "Drive", AM_ParamType::kContinuous, 0, 1, 0);
        for (int32_t id : {rate, cutoff, hidden})
            e.engine.params[size_t(id)].flags |= AM_View_Display::kModulationTarget;
        // This parameter carries both flags, which shows that the never-target flag outweighs the
        // target flag.
        e.engine.params[size_t(hidden)].flags |= AM_View_Display::kNeverTarget;
        std::strcpy(e.engine.params[size_t(cutoff)].longName, "Cutoff");
        target = e.engine.addParameter(matrix, "Dest", AM_ParamType::kParamReference, -1, 2, -1);
        e.engine.params[size_t(target)].flags |= 0x10000;
        // The last argument is the start value and, for the reset test, also the default to which
        // the neighbour returns: 2 here and 1 for the polarity.
        via = e.engine.addParameter(matrix, "Via", AM_ParamType::kStepped, 0, 2, 2);
        std::strcpy(e.engine.params[size_t(via)].longName, "#1 Via");
        polarity = e.engine.addParameter(matrix, "Pol", AM_ParamType::kStepped, 0, 1, 1);
        e.start();
        e.viewInterface->setModuleFlag("LFO1", true);
        e.viewInterface->setModuleFlag("VCF1", true);
        e.viewInterface->valueNames[via] = {"none", "velocity", "key"};
        display = e.addAs<AM_View_Display>("Display", AM_Rect{10, 10, 120, 14});
        EXPECT_TRUE(display->connectParameter("integer", "MMX1", "Dest", nullptr));
    }
    float value(int32_t id) const { return e.engine.values[size_t(id)]; }
    Editor e;
    int32_t matrix = 0, rate = 0, cutoff = 0, hidden = 0, target = 0, via = 0, polarity = 0;
    AM_View_Display* display = nullptr;
};

TEST(ParameterReference, ShowsNoneForMinusOneAndOffersTheTargetsGroupedByModule) {
    MatrixEditor m;
    EXPECT_EQ(m.display->shownText(), "none");
    const float v = float(m.cutoff);
    // Writing to rate before the menu opens is what gives "Assign Recent" its single entry, "LFO
    // 1: Rate".
    m.e.viewInterface->view_setParameter(m.rate, &v);  // the most recent parameter
    // The slash in the path leads into a sub-menu. The returned model is the one shown when the
    // choice was made, so "not assigned" is still checked in it although the target has been set
    // by then.
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(m.e, *m.display, vec2{20, 15}, "Filter 1/Cutoff");
    const std::vector<std::string> top = menuTexts(menu.items);
    ASSERT_GE(top.size(), 6u);
    EXPECT_EQ(top[0], "Via") << "the row's unshown integer neighbour, without its '#1 ' mark";
    EXPECT_EQ(top[1], "Pol");
    EXPECT_EQ(top[2], "-");
    EXPECT_EQ(top[3], "Assign Recent");
    EXPECT_EQ(top[4], "not assigned");
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(menu.items, "not assigned")));
    EXPECT_EQ(menuTexts(vexa_test::findMenuEntry(menu.items, "Assign Recent")->children), (std::vector<std::string>{"LFO 1: Rate"}));
    // Group 0 before group 1, a separator before each; the never-target parameter is left out.
    const auto lfo = std::find(top.begin(), top.end(), "LFO 1"), filter = std::find(top.begin(), top.end(), "Filter 1");
    // Both entries must be found before the iterators are stepped back and read, since end() may
    // not be dereferenced.
    ASSERT_NE(lfo, top.end());
    ASSERT_NE(filter, top.end());
    EXPECT_LT(lfo, filter);
    EXPECT_EQ(*(lfo - 1), "-");
    EXPECT_EQ(*(filter - 1), "-");
    EXPECT_EQ(menuTexts(vexa_test::findMenuEntry(menu.items, "Filter 1")->children), (std::vector<std::string>{"Cutoff"}));
    EXPECT_FLOAT_EQ(m.value(m.target), float(m.cutoff));
    // The display names the module by its short name, whereas the menu path used the long one.
    EXPECT_EQ(m.display->shownText(), "VCF1: Cutoff");
}

TEST(ParameterReference, NotAssignedResetsTheRowsNeighbours) {
    MatrixEditor m;
    // The neighbours are first moved away from their defaults to 0, so that the return to 2 and 1
    // can be seen. The reference needs a target as well, because the menu entry names the
    // parameter it would release.
    const float chosen = float(m.rate), zero = 0;
    m.display->setNormalisedValue(0, &chosen);
    m.e.viewInterface->view_setParameter(m.via, &zero);
    m.e.viewInterface->view_setParameter(m.polarity, &zero);
    vexa_test::LogCapture log;
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(m.e, *m.display, vec2{20, 15}, "unassign LFO 1: Rate");
    EXPECT_NE(vexa_test::findMenuEntry(menu.items, "unassign LFO 1: Rate"), nullptr);
    EXPECT_FLOAT_EQ(m.value(m.target), -1.0f);
    EXPECT_FLOAT_EQ(m.value(m.via), 2.0f);
    EXPECT_FLOAT_EQ(m.value(m.polarity), 1.0f);
    // The log keeps the neighbour's full name with its "#1 " mark, which the menu strips.
    EXPECT_TRUE(log.has("InfoDisplay defaults alien parameter value 2 for #1 Via")) << log.text();
    // A neighbour's sub-menu sets the neighbour.
    vexa_test::chooseFromMenu(m.e, *m.display, vec2{20, 15}, "Via/velocity");
    // "velocity" is second in the neighbour's name table, so its value is 1.
    EXPECT_FLOAT_EQ(m.value(m.via), 1.0f);
}

TEST(ParameterReference, ABeamDroppedOnAKnobTakesItsParameterAndItsOverlayGoes) {
    MatrixEditor m;
    // The knob covers 200 to 248 across and 100 to 148 down, so the drag to (224, 124) ends at its
    // centre.
    auto* knob = m.e.addAs<AM_View_Knob>("Knob", AM_Rect{200, 100, 48, 48});
    ASSERT_TRUE(knob->connectParameter("Knob Value", "VCF1", "Cutoff", nullptr));
    ASSERT_TRUE(m.display->handleMouseDown(vec2{30, 15}, 0));
    EXPECT_TRUE(m.display->isBeamActive());
    // The list is held by reference, so the same variable shows the display joining the overlays
    // on the press and leaving them on the release.
    const auto& overlays = m.e.viewMan->getOverlayControls();
    EXPECT_NE(std::find(overlays.begin(), overlays.end(), m.display), overlays.end());
    m.display->handleMouseDrag(vec2{224, 124}, 0);
    EXPECT_EQ(AM_View_Display::getBeamTarget(), knob);
    auto context = m.e.context();
    m.e.viewMan->drawArea(*context, AM_Rect{0, 0, 400, 300});
    vexa_test::Editor::savePng(*context, "display-beam");
    // The sampled pixel lies 12 to the right of the pointer. The top byte is its alpha, so any
    // coverage there passes.
    EXPECT_NE(Editor::pixel(*context, 224 + 12, 124) >> 24, 0u) << "the beam's end is drawn";
    m.display->handleMouseUp(vec2{224, 124}, 0);
    EXPECT_FALSE(m.display->isBeamActive());
    EXPECT_EQ(std::find(overlays.begin(), overlays.end(), m.display), overlays.end());
    EXPECT_EQ(AM_View_Display::getBeamTarget(), nullptr);
    EXPECT_FLOAT_EQ(m.value(m.target), float(m.cutoff));
}

}  // namespace
