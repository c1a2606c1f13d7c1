// The rack: units stacked in child order, the indent, scrolling limits, layer states and the
// easing of units into place, the scroll modes and the layer properties of the script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guisupport/ControlsFixture.h"
#include "guisupport/GuiTestTypes.h"
#include "views/AM_View_Rack.h"
#include "views/WireFixture.h"

namespace {

using vexa_test::Editor;

// Gives a test one rack at x 20, y 50, 200 wide and 400 high unless told otherwise, with one knob
// per height. Unit i sits on layer i alone, since its mask is the single bit 1 << i, so a state
// set by the name "Unit1" touches units[1] and no other unit. A mask has 32 bits, which limits a
// rack built here to 32 units.
struct RackEditor : Editor {
    explicit RackEditor(const std::vector<float>& heights, float rackHeight = 400) {
        vexa_test::registerViewTypesOnce();
        vexa_test::registerTestTypes();
        start(400, 600);
        rack = addAs<AM_View_Rack>("Rack", AM_Rect{20, 50, 200, rackHeight});
        for (size_t i = 0; i < heights.size(); ++i) {
            rack->setLayerName(int32_t(i), ("Unit" + std::to_string(i)).c_str());
            AM_ViewControl* unit = add("TestKnob", AM_Rect{0, 0, 180, heights[i]}, rack);
            unit->setLayerMask(1u << i);
            units.push_back(unit);
        }
    }
    // Units ease towards their places in onTimer, so a test that reads a position without these
    // ticks may catch a unit on its way.
    void settle(int32_t ticks = 40) {
        for (int32_t t = 0; t < ticks; ++t)
            rack->onTimer();
    }
    float y(size_t k) const { return units[k]->getBounds().y; }
    float x(size_t k) const { return units[k]->getBounds().x; }

    AM_View_Rack* rack = nullptr;
    // Kept in creation order: when the rack reorders its children, units[2] is still the knob of
    // layer "Unit2".
    std::vector<AM_ViewControl*> units;
};

TEST(Rack, UnitsStackInChildOrderWithTheIndentAndScrollLimitsOfTheirHeight) {
    struct Case {
        std::vector<float> heights;
        float content;
        float indent;
        bool scrolls;
        // The offset is zero or negative, and its lower limit is rack height less content height:
        // 400 - 450 = -50. Content that fits leaves no room, so the limit is 0.
        float lowestOffset;
    };
    const Case cases[] = {
        {{100, 150, 200}, 450, 0, true, -50},
        {{100, 200}, 300, 6, false, 0},
        {{}, 0, 6, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heights.size());
        RackEditor editor(c.heights);
        editor.settle();
        AM_View_Rack& rack = *editor.rack;
        EXPECT_FLOAT_EQ(rack.getContentHeight(), c.content);
        // The expected y is the rack's own top plus the heights of the units above: 50, 150 and
        // 300 in the first case.
        float top = 50;
        for (size_t k = 0; k < c.heights.size(); ++k) {
            EXPECT_FLOAT_EQ(editor.y(k), top) << k;
            EXPECT_FLOAT_EQ(editor.x(k), 20 + c.indent) << k;
            top += c.heights[k];
        }
        EXPECT_EQ(rack.isIndented(), c.indent != 0);
        // The wheel and the scroll strip take input only when the content is taller.
        rack.mouseWheel(-5, 0);
        EXPECT_FLOAT_EQ(rack.getScrollOffset(), c.lowestOffset);
        // x 215 lies in the strip at the rack's right edge of 220, and x 150 lies beside it. The
        // rack is called directly, so the result tells whether the rack itself took the press.
        EXPECT_EQ(rack.mouseDown(vec2{215, 100}, 0), c.scrolls);
        EXPECT_FALSE(rack.mouseDown(vec2{150, 100}, 0));
        rack.mouseWheel(20, 0);
        EXPECT_FLOAT_EQ(rack.getScrollOffset(), 0);
    }
}

TEST(Rack, ScrollingMovesTheUnitsAndHidesThoseOutsideTheRack) {
    // The content is 750 high, so the lowest offset is 400 - 750 = -350.
    RackEditor editor({100, 150, 200, 300});
    editor.settle();
    EXPECT_FALSE(editor.units[3]->isVisible());  // below the rack at y + 450
    // A strip drag of 10 pixels moves the content by 10 x 750 / 400.
    ASSERT_TRUE(editor.rack->mouseDown(vec2{215, 60}, 0));
    editor.rack->mouseDrag(vec2{215, 70}, 0);
    // 10 x 750 / 400 is 18.75; the offset is a whole number of pixels with the fraction dropped.
    EXPECT_FLOAT_EQ(editor.rack->getScrollOffset(), -18);
    editor.rack->mouseWheel(-20, 0);
    EXPECT_FLOAT_EQ(editor.rack->getScrollOffset(), -350);
    editor.settle();
    EXPECT_FLOAT_EQ(editor.y(0), 50 - 350);
    // Unit 0 now spans -300 to -200, above the rack's top at 50, while unit 3 spans 150 to 450 and
    // just fits.
    EXPECT_FALSE(editor.units[0]->isVisible());
    EXPECT_TRUE(editor.units[3]->isVisible());
    EXPECT_FLOAT_EQ(editor.y(3), 50 + 100);
}

TEST(Rack, HidingALayerClosesTheGapOverTheNextTicks) {
    RackEditor editor({100, 150, 100});
    editor.settle();
    ASSERT_FLOAT_EQ(editor.y(2), 300);
    // The result tells whether a layer of that name was found.
    ASSERT_TRUE(editor.rack->setLayerState("Unit1", AM_View_Rack::kHide));
    EXPECT_FALSE(editor.rack->setLayerState("NoSuchUnit", AM_View_Rack::kHide));
    editor.rack->onTimer();
    EXPECT_FALSE(editor.units[1]->isVisible());
    // A move of more than 10 pixels covers three quarters per tick after a state change.
    EXPECT_FLOAT_EQ(editor.y(2), 300 - 112);
    // Six more ticks must finish the move to 150, the bottom of unit 0, without a step backwards
    // on the way.
    std::vector<float> path;
    for (int32_t t = 0; t < 6; ++t) {
        editor.rack->onTimer();
        path.push_back(editor.y(2));
    }
    EXPECT_FLOAT_EQ(path.back(), 150);
    for (size_t k = 1; k < path.size(); ++k)
        EXPECT_LE(path[k], path[k - 1]);
    // Once the units have arrived the easing reads 0.35, not the three quarters used right after
    // the state change.
    EXPECT_FLOAT_EQ(editor.rack->getEasing(), 0.35f);
    // Shown again by message 35, as a grid asks.
    editor.rack->receiveMessage(nullptr, AM_View_Rack::kSetLayerStateMessage, 1, const_cast<char*>("Unit1"));
    editor.settle();
    EXPECT_TRUE(editor.units[1]->isVisible());
    EXPECT_FLOAT_EQ(editor.y(2), 300);
}

TEST(Rack, SelectingAUnitScrollsItIntoViewOrPutsItOnTop) {
    {
        RackEditor editor({200, 200, 200, 200});
        editor.settle();
        // Unit3 starts at 50 + 600 = 650, below the rack's bottom at 450, so the selection has to
        // scroll. The unheld result would be 100 - 600 = -500. The offset takes its new value at
        // once, and the units follow over the ticks.
        ASSERT_TRUE(editor.rack->setLayerState("Unit3", AM_View_Rack::kSelect));
        // Centred: offset += (400 - 200) / 2 + (50 - 650), then held to 400 - 800.
        EXPECT_FLOAT_EQ(editor.rack->getScrollOffset(), -400);
        EXPECT_STREQ(editor.rack->getSelectedName(), "Unit3");
        editor.settle();
        EXPECT_FLOAT_EQ(editor.y(3), 250);
        // A unit already inside the rack leaves the offset.
        editor.rack->setLayerState("Unit2", AM_View_Rack::kSelect);
        // Unit2 stands at 450 - 400 = 50 and ends at 250, wholly inside the rack.
        EXPECT_FLOAT_EQ(editor.rack->getScrollOffset(), -400);
        // Down and Up walk the units' layers.
        EXPECT_TRUE(editor.rack->keyChar(AM_ViewControl::kKeyDown, 0));
        EXPECT_STREQ(editor.rack->getSelectedName(), "Unit3");
        EXPECT_TRUE(editor.rack->keyChar(AM_ViewControl::kKeyUp, 0));
        EXPECT_TRUE(editor.rack->keyChar(AM_ViewControl::kKeyUp, 0));
        EXPECT_STREQ(editor.rack->getSelectedName(), "Unit1");
    }
    {
        RackEditor editor({200, 200, 200, 200});
        editor.rack->setScrollMode(AM_View_Rack::kSelectedOnTop);
        editor.settle();
        // Moves the offset away from 0 first, so that the 0 read after the selection shows that
        // selecting reset it.
        editor.rack->mouseWheel(-3, 0);
        editor.rack->setLayerState("Unit2", AM_View_Rack::kSelect);
        // The child order changes at once, the positions only with the ticks: Unit2 goes to 50 and
        // pushes Unit0 down by its 200 pixels.
        EXPECT_EQ(editor.rack->getFirstChildControl(), editor.units[2]);
        EXPECT_FLOAT_EQ(editor.rack->getScrollOffset(), 0);
        editor.settle();
        EXPECT_FLOAT_EQ(editor.y(2), 50);
        EXPECT_FLOAT_EQ(editor.y(0), 250);
    }
}

TEST(Rack, TheScrollModeMenuTogglesEachMode) {
    RackEditor editor({100});
    AM_View_Rack& rack = *editor.rack;
    const struct {
        const char* choice;
        // The steps share one rack, so each expected mode builds on the one before. The first
        // choice gives 0 because a new rack starts with auto scroll on.
        int32_t mode;
    } steps[] = {{"auto scroll", 0}, {"selected on top", 2}, {"selected on top", 0}, {"auto scroll", 1}};
    for (const auto& step : steps) {
        // The answer has to be queued before the right press, because the menu is opened and
        // answered inside mouseDown.
        editor.viewMan->getHeadlessMenuAnswers().queueChoice(step.choice);
        rack.mouseDown(vec2{100, 100}, AM_ViewControl::kRightButton);
        EXPECT_EQ(rack.getScrollMode(), step.mode) << step.choice;
    }
}

TEST(Rack, LayerPropertiesKeepToThirtyTwoLayersOfThirtyOneCharacters) {
    RackEditor editor({});
    AM_View_Rack& rack = *editor.rack;
    EXPECT_EQ(rack.getNumLayers(), 0);
    EXPECT_TRUE(rack.readProperty("layer", 5, "Delay"));
    // Naming layer 5 creates the layers below it too, 0 to 5, and those without a name get a
    // default counted from one: layer 2 is "RackUnit 3".
    EXPECT_EQ(rack.getNumLayers(), 6);
    EXPECT_STREQ(rack.getLayerName(5), "Delay");
    EXPECT_STREQ(rack.getLayerName(2), "RackUnit 3");
    EXPECT_TRUE(rack.readProperty("layer", 32, "Beyond"));
    EXPECT_TRUE(rack.readProperty("layer", -1, "Before"));
    // Ids outside 0 to 31 are accepted as a known property but change nothing.
    EXPECT_EQ(rack.getNumLayers(), 6);
    rack.readProperty("layer", 31, std::string(40, 'x').c_str());
    EXPECT_EQ(rack.getNumLayers(), 32);
    EXPECT_EQ(std::string(rack.getLayerName(31)), std::string(31, 'x'));
    // A selected name keeps 15 characters.
    rack.setLayerName(0, "AVeryLongModuleNameIndeed");
    // The 25 characters fit the limit of 31 for layer names, so the full name still finds the
    // layer; only the stored selection is cut.
    rack.setLayerState("AVeryLongModuleNameIndeed", AM_View_Rack::kSelect);
    EXPECT_STREQ(rack.getSelectedName(), "AVeryLongModule");
    EXPECT_EQ(rack.addLayer(), -1);  // all 32 in use

    rack.readProperty("movable", 0, "YES");
    rack.readProperty("hideOnInit", 0, "maybe");
    rack.readProperty("allowSwapping", 0, "NO");
    const std::string text = editor.viewMan->layoutScriptText();
    EXPECT_NE(text.find("name='layer' id='5' value='Delay'"), std::string::npos);
    EXPECT_NE(text.find("name='movable' id='0' value='YES'"), std::string::npos);
    // "maybe" is neither YES nor NO and leaves no entry in the script.
    EXPECT_EQ(text.find("name='hideOnInit'"), std::string::npos);
    EXPECT_NE(text.find("name='allowSwapping' id='0' value='NO'"), std::string::npos);
}

TEST(Rack, AControlEmbeddedByMessageFiftyNineJoinsANewLayer) {
    RackEditor editor({100});
    AM_ViewControl* outside = editor.add("TestKnob", AM_Rect{300, 300, 80, 120});
    // Layer -1 asks for a new layer: the rack had one, so the control gets index 1 and the mask 1
    // << 1 = 2.
    editor.rack->receiveMessage(outside, AM_ViewMessage::kMoveIntoPane, -1, nullptr);
    EXPECT_EQ(outside->getParentControl(), editor.rack);
    EXPECT_EQ(editor.rack->getNumLayers(), 2);
    EXPECT_EQ(editor.rack->getCurrentLayer(), 1);
    EXPECT_EQ(outside->getLayerMask(), 2u);
    editor.settle();
    EXPECT_FLOAT_EQ(outside->getBounds().y, 150);
    // 220 pixels of content fit in 400, so the units keep the indent: 20 + 6.
    EXPECT_FLOAT_EQ(outside->getBounds().x, 26);
    // The rack's own ancestors stay where they are.
    editor.rack->receiveMessage(editor.root, AM_ViewMessage::kMoveIntoPane, 1, nullptr);
    // The root is the rack's parent; taking it in would make the tree a loop.
    EXPECT_EQ(editor.rack->getParentControl(), editor.root);
}

}  // namespace
