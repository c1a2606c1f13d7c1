/*
 * Tests a control that moves two other controls at once, set up with two knobs on separate
 * parameters and a link lying over both. Input goes to the link alone, and the engine values of
 * the two parameters show what reached each knob. The linked controls are set by name from a
 * script, directly, or from the edit menu, and either may be absent or go away while the link
 * stays usable. The last test covers the right-click menu, which acts on the parameters of both
 * linked controls together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/AM_View_ControlLink.h"
#include "controls/AM_View_Knob.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

struct LinkEditor {
    Editor e;
    int32_t a = -1, b = -1;
    AM_View_Knob* knob1 = nullptr;
    AM_View_Knob* knob2 = nullptr;
    AM_View_ControlLink* link = nullptr;

    // The knobs get their names here because a script line finds a linked control by name. Both
    // parameters run from 0 to 100 and start at 50, so a change up or down is easy to read.
    LinkEditor() {
        const int32_t m = e.engine.addModule("VCF1");
        e.engine.addParameter(m, "Type", 0, 0, 3, 0);
        a = e.engine.addParameter(m, "Cut", 1, 0, 100, 50);
        b = e.engine.addParameter(m, "Res", 1, 0, 100, 50);
        e.start();
        knob1 = e.addAs<AM_View_Knob>("Knob", AM_Rect{20, 20, 48, 48});
        knob1->setName("K1");
        knob1->connectParameterPort(0, e.viewInterface->getParamInfo(a, false));
        knob2 = e.addAs<AM_View_Knob>("Knob", AM_Rect{20, 20, 48, 48});
        knob2->setName("K2");
        knob2->connectParameterPort(0, e.viewInterface->getParamInfo(b, false));
        // The link has the same rectangle as the knobs, x and y from 20 to 68, so its centre at
        // 44, 44 lies over both of them. The search for an underlying control depends on this.
        link = e.addAs<AM_View_ControlLink>("ControlLink", AM_Rect{20, 20, 48, 48});
    }
    // A full press, drag and release at the link's centre. A negative dy is upwards; 20 units up
    // raise a knob by 10.
    void drag(float dy, uint32_t modifiers = 0) {
        link->handleMouseDown(vec2{44, 44}, modifiers);
        link->handleMouseDrag(vec2{44, 44 + dy}, modifiers);
        link->handleMouseUp(vec2{44, 44 + dy}, modifiers);
    }
    float value(int32_t id) const { return e.engine.values[size_t(id)]; }
};

TEST(ControlLink, ProportionalLinksMoveTheKnobsOppositelyAndAltReverses) {
    LinkEditor l;
    EXPECT_TRUE(l.link->readProperty("linkedControl1", 1, "K1"));
    EXPECT_TRUE(l.link->readProperty("linkedControl2", 1, "K2"));
    l.drag(-20);  // up: both +10
    EXPECT_FLOAT_EQ(l.value(l.a), 60.0f);
    EXPECT_FLOAT_EQ(l.value(l.b), 60.0f);
    l.link->setSwitchProportional(true);
    // Both knobs stand at 60, and the same upward drag now takes the first to 50 and the second to
    // 70.
    l.drag(-20);
    EXPECT_FLOAT_EQ(l.value(l.a), 50.0f);
    EXPECT_FLOAT_EQ(l.value(l.b), 70.0f);
    l.drag(-20, AM_ViewControl::kAlt);  // Alt turns it back to parallel
    EXPECT_FLOAT_EQ(l.value(l.a), 60.0f);
    EXPECT_FLOAT_EQ(l.value(l.b), 80.0f);
    // The proportional switch is still on and no Alt is held, so one step takes the first from 60
    // to 59 and the second from 80 to 81.
    l.link->mouseWheel(1, 0);  // the wheel: control 1 the other way
    EXPECT_FLOAT_EQ(l.value(l.a), 59.0f);
    EXPECT_FLOAT_EQ(l.value(l.b), 81.0f);
    EXPECT_FALSE(l.link->isPressed());
    // The link's own centre is not what it finds below itself.
    AM_ViewControl* below = l.link->findUnderlyingControl();
    // Either knob will do, as both share the link's rectangle. What matters is that the link does
    // not return itself.
    EXPECT_TRUE(below == l.knob1 || below == l.knob2);
}

TEST(ControlLink, AMissingOrDeletedControlLeavesTheLinkWorkingOnTheOther) {
    {
        vexa_test::LogCapture log;
        LinkEditor l;
        // The property counts as read even though no control has that name: the call returns true,
        // a message is logged and the slot stays null.
        EXPECT_TRUE(l.link->readProperty("linkedControl1", 1, "Nobody"));
        EXPECT_NE(log.text().find("WOOOPS... " + std::string(l.link->getName()) + " wants linkedControl1 Nobody, but it doesn't exist..."), std::string::npos);
        EXPECT_EQ(l.link->getLinkedControl(1), nullptr);
        l.link->readProperty("linkedControl2", 1, "K2");
        l.drag(-20);
        EXPECT_FLOAT_EQ(l.value(l.a), 50.0f);
        EXPECT_FLOAT_EQ(l.value(l.b), 60.0f);
    }
    {
        LinkEditor l;
        l.link->setLinkedControl(1, l.knob1);
        l.link->setLinkedControl(2, l.knob2);
        // Unlink, then delete. The link has to drop its pointer by itself, which the check for
        // null confirms before any input is sent.
        l.knob1->unlink();
        delete l.knob1;
        EXPECT_EQ(l.link->getLinkedControl(1), nullptr);
        l.drag(-20);
        l.link->mouseWheel(1, 0);
        // The drag has moved the second knob away from 50, so ending at 50 shows that the
        // double-click reached it with the first slot empty.
        l.link->mouseDoubleClick(vec2{44, 44}, 0);
        EXPECT_FLOAT_EQ(l.value(l.b), 50.0f);  // the double-click reset it
        EXPECT_FLOAT_EQ(l.value(l.a), 50.0f);
    }
}

TEST(ControlLink, TheEditMenuListsKnobsSlidersAndSwitchesAndLinksTheChosenOne) {
    vexa_test::LogCapture log;
    LinkEditor l;
    auto* slider = l.e.add("Slider", AM_Rect{100, 0, 20, 100});
    slider->setName("S1");
    auto* rotary = l.e.add("Rotary Switch", AM_Rect{130, 0, 28, 28});
    rotary->setName("R1");
    // A label is there to be left out: the lists below hold the knobs, the slider and the rotary
    // switch, but neither the label nor the link itself.
    l.e.add("Label", AM_Rect{160, 0, 40, 12})->setName("Caption");
    l.link->setLinkedControl(1, l.knob1);
    l.link->setEditable(true);
    // Copied, because this test opens another menu later. It shows the state before the choice was
    // applied, so the second slot is still empty in it.
    const std::vector<AM_MenuModel::Node> items = vexa_test::chooseFromMenu(l.e, *l.link, vec2{44, 44}, "Linked Control 2/S1").items;
    for (const char* title : {"Linked Control 1", "Linked Control 2"}) {
        const AM_MenuModel::Node* sub = vexa_test::findMenuEntry(items, title);
        ASSERT_NE(sub, nullptr) << title;
        EXPECT_EQ(vexa_test::menuTexts(sub->children), (std::vector<std::string>{"K1", "K2", "S1", "R1"})) << title;
        // K1 is in slot 1 when the menu opens, so it is checked in the first list and unchecked in
        // the second.
        const bool first = std::string(title) == "Linked Control 1";
        EXPECT_EQ(vexa_test::isChecked(vexa_test::findMenuEntry(sub->children, "K1")), first) << title;
    }
    EXPECT_EQ(l.link->getLinkedControl(2), slider);
    EXPECT_EQ(l.link->getLinkedControl(1), l.knob1);
    EXPECT_NE(log.text().find("linked control 2: S1"), std::string::npos);
    // Replacing the control in slot 1 must leave the slider in slot 2 untouched.
    vexa_test::chooseFromMenu(l.e, *l.link, vec2{44, 44}, "Linked Control 1/R1");
    EXPECT_EQ(l.link->getLinkedControl(1), rotary);
    EXPECT_EQ(l.link->getLinkedControl(2), slider);
}

TEST(ControlLink, TheRightClickMenuLocksAndLearnsBothParameters) {
    LinkEditor l;
    l.link->setLinkedControl(1, l.knob2);  // "Res": listed after "Cut" by long name
    l.link->setLinkedControl(2, l.knob1);
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(l.e, *l.link, vec2{44, 44}, "Lock");
    EXPECT_EQ(vexa_test::menuTexts(menu.items), (std::vector<std::string>{"Lock", "-", "MidiLearn", "MidiUnLearn", "-", "MouseWheel is rastered"}));
    // Learning applies to one parameter at a time, so this entry opens a list with both, whereas
    // the single "Lock" entry acts on the two together.
    EXPECT_EQ(vexa_test::menuTexts(menu.items[2].children), (std::vector<std::string>{"Cut", "Res"}));
    EXPECT_FALSE(l.link->isPressed());
    for (const int32_t id : {l.a, l.b})
        EXPECT_NE(l.e.viewInterface->getParamInfo(id, false)->flags & AM_ParamFlag::kLocked, 0u) << id;
    // Once both are locked the entry reads "Locked" and is checked. Choosing it takes the lock off
    // both parameters again.
    const AM_MenuModel& again = vexa_test::chooseFromMenu(l.e, *l.link, vec2{44, 44}, "Locked");
    EXPECT_TRUE(vexa_test::isChecked(&again.items[0]));
    for (const int32_t id : {l.a, l.b})
        EXPECT_EQ(l.e.viewInterface->getParamInfo(id, false)->flags & AM_ParamFlag::kLocked, 0u) << id;
    // Nothing linked: no menu.
    auto* empty = l.e.addAs<AM_View_ControlLink>("ControlLink", AM_Rect{100, 100, 28, 28});
    // Menus shown earlier in this test are already counted, so the number before the click is kept
    // for comparison.
    const int32_t shown = l.e.viewMan->getHeadlessMenuAnswers().presentCount();
    vexa_test::chooseFromMenu(l.e, *empty, vec2{110, 110}, nullptr);
    EXPECT_EQ(l.e.viewMan->getHeadlessMenuAnswers().presentCount(), shown);
}

}  // namespace
