/*
 * Drives layer selectors and the panes they switch inside a test editor, through clicks, wheel
 * steps, port values and menus, and reads the outcome back from the panes. pane() builds panes
 * whose layers are called L0, L1 and so on, and those names come back as the preference stored for
 * Sel. Tests that store or read preferences first give the view manager the description from
 * preferencesProduct(). LayerSelectionExtension is exercised directly, as an object of its own and
 * not through a control.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/manager/AM_AudioMan.h"

#include "controls/AM_View_LayerSelector.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_View_Pane.h"
#include "render/AM_Colour.h"
#include "gui/AM_Menu.h"

namespace {

using vexa_test::Editor;
using vexa_test::findMenuEntry;
using vexa_test::isChecked;
using vexa_test::menuTexts;

// A product description, so that preferences can be stored.
ProcessDescription preferencesProduct() {
    ProcessDescription description;
    std::snprintf(description.productName, sizeof(description.productName), "LayerSelectorTest");
    std::snprintf(description.folderName, sizeof(description.folderName), "LayerSelectorTest");
    return description;
}

// Layer names come from the index, so layer 2 is L2, and the preference tests compare stored names
// with them. The rectangle starts at y 100, below the 16-pixel selectors at the top. Attaching the
// pane is left to the caller.
AM_View_Pane* pane(Editor& e, const char* name, int32_t layers) {
    auto* p = e.addAs<AM_View_Pane>("Pane", AM_Rect{0, 100, 100, 100});
    p->setName(name);
    for (int32_t i = 0; i < layers; ++i)
        p->setLayerName(i, (std::string("L") + std::to_string(i)).c_str());
    return p;
}

TEST(LayerSelector, SkipSelectedLeavesTheCurrentTabOutOfTheClicks) {
    Editor e;
    e.start();
    auto* selector = e.addAs<AM_View_LayerSelector>("LayerSelector", AM_Rect{0, 0, 92, 16});
    AM_View_Pane* p = pane(e, "Views", 4);
    selector->attachPane(p, -1);
    selector->setSkipSelected(true);
    // Layer 1 is current before the click, so the tabs stand for layers 0, 2 and 3, each 30 pixels
    // wide.
    p->showLayer(1);
    // Three tabs over the 90-px track: the second (x 31..60) is layer 2 while layer 1 is current.
    selector->mouseDown(vec2{45, 8}, 0);
    EXPECT_EQ(p->getCurrentLayer(), 2);
    // Layer 2 is now the one left out, which makes the tabs 0, 1 and 3; x 5 falls in the first.
    selector->mouseDown(vec2{5, 8}, 0);
    EXPECT_EQ(p->getCurrentLayer(), 0);

    // The wheel wraps at both ends (with scrolling).
    selector->setScrolling(true);
    selector->mouseWheel(-1, 0);
    EXPECT_EQ(p->getCurrentLayer(), 3);
    selector->mouseWheel(1, 0);
    EXPECT_EQ(p->getCurrentLayer(), 0);

    // Drawn with a border: three tabs, the current one left out; without a border only the fill.
    AM_Colour white("white", 0xFFFFFFFFu);
    selector->setColour(&white, AM_View_LayerSelector::kBorder);
    selector->setColour(nullptr, AM_View_LayerSelector::kText);
    auto context = e.context(100, 20);
    selector->draw(*context);
    int32_t edges = 0;
    // The scan keeps a few pixels away from both ends of the 92-pixel width, so the frame's own
    // vertical lines are not counted.
    for (int32_t x = 3; x < 89; ++x)
        edges += (Editor::pixel(*context, x, 8) >> 24) > 128 ? 1 : 0;
    EXPECT_EQ(edges, 2);  // the leading edges of the second and third tabs (the first lies on the frame)
}

TEST(LayerSelector, TheUnsetDefaultTakesTheStoredLayer) {
    Editor e;
    const int32_t m = e.engine.addModule("VMas");
    const int32_t view = e.engine.addParameter(m, "View", 0, -1, 3, -1);
    e.engine.params[size_t(view)].defaultValue = -1;
    e.start();
    e.viewMan->setProcessDescription(preferencesProduct());
    auto* selector = e.addAs<AM_View_LayerSelector>("LayerSelector", AM_Rect{0, 0, 92, 16});
    selector->setName("Sel");
    AM_View_Pane* p = pane(e, "Views", 4);
    selector->attachPane(p, -1);
    // The name is stored before the port is connected and given its value, so it is there when the
    // selector meets the unset value.
    e.viewMan->storePreference("Sel", "default", "L2", 0, 0, false);
    selector->connectParameterPort(0, e.viewInterface->getParamInfo(view, false));
    EXPECT_TRUE(selector->isUnsetDefaultMode());
    const float unset = -1.0f;
    // The -1 is replaced, not shown: L2 is matched against the pane's layer names, which gives
    // index 2, and that index also goes to the engine, so parameter and view agree.
    selector->setPortValue(0, &unset);
    EXPECT_EQ(p->getCurrentLayer(), 2);
    EXPECT_FLOAT_EQ(e.engine.values[size_t(view)], 2.0f);

    // A click with alwaysSyncToPrefs stores the layer's name.
    selector->setAlwaysSyncToPrefs(true);
    // Nothing is skipped here, so four tabs share the 90 pixels at 22.5 each; (80 - 1) / 22.5 is
    // about 3.5, which is layer 3.
    selector->mouseDown(vec2{80, 8}, 0);
    EXPECT_EQ(p->getCurrentLayer(), 3);
    const char* stored = e.viewMan->getPreferenceValue("Sel", "default", 0);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored, "L3");
}

TEST(LayerSelector, EightPanesAttachAndANinthIsRefused) {
    Editor e;
    e.start();
    auto* selector = e.addAs<AM_View_LayerSelector>("LayerSelector", AM_Rect{0, 0, 92, 16});
    LayerSelectionExtension extension;
    AM_View_Pane* panes[9];
    for (int i = 0; i < 9; ++i) {
        panes[i] = pane(e, ("P" + std::to_string(i)).c_str(), 3);
        selector->attachPane(panes[i], -1);
        EXPECT_EQ(extension.attach(panes[i], -1), i < 8) << i;
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(selector->getPane(i), panes[i]);
        EXPECT_EQ(extension.getPane(i), panes[i]);
    }
    // A pane that goes leaves the selector.
    panes[3]->unlink();
    delete panes[3];
    EXPECT_EQ(selector->getPane(3), nullptr);
    // The freed slot stays empty and the panes behind it do not move up.
    EXPECT_EQ(selector->getPane(4), panes[4]);
    // The pane is already deleted, so the pointer can serve as nothing more than an address to
    // look for.
    extension.paneDestroyed(panes[3]);
    EXPECT_EQ(extension.getPane(3), nullptr);
}

TEST(LayerSelector, TheExtensionFollowsTheSmallestPane) {
    Editor e;
    e.start();
    LayerSelectionExtension extension;
    AM_View_Pane* four = pane(e, "Four", 4);
    AM_View_Pane* six = pane(e, "Six", 6);
    extension.attach(four, -1);
    extension.attach(six, -1);
    // Four layers end at index 3 and six at index 5; the smaller limit counts, so that the chosen
    // index exists in both panes.
    EXPECT_EQ(extension.getMaximumLayer(), 3);
    extension.setCurrentLayer(3);
    extension.applyLayer();
    EXPECT_EQ(six->getCurrentLayer(), 3);
    EXPECT_TRUE(extension.attach(four, -1));  // detached: the six-layer pane alone
    EXPECT_EQ(extension.getMaximumLayer(), 5);
    EXPECT_EQ(extension.getCurrentLayer(), 3);
    AM_View_Pane* two = pane(e, "Two", 2);
    // The limit falls to 1, so the current layer drops from 3 to 1 and both panes are switched by
    // the attach itself, without a call to applyLayer.
    extension.attach(two, -1);
    EXPECT_EQ(extension.getMaximumLayer(), 1);
    EXPECT_EQ(extension.getCurrentLayer(), 1);
    EXPECT_EQ(six->getCurrentLayer(), 1);
    EXPECT_EQ(two->getCurrentLayer(), 1);
}

TEST(LayerSelector, TheMenuButtonOffersSetAsDefaultViewWhichStoresTheCurrentLayer) {
    Editor e;
    e.start();
    e.viewMan->setProcessDescription(preferencesProduct());
    auto* selector = e.addAs<AM_View_LayerSelector>("LayerSelector", AM_Rect{0, 0, 92, 16});
    selector->setName("Sel");
    AM_View_Pane* p = pane(e, "Views", 4);
    selector->attachPane(p, -1);
    p->showLayer(2);
    AM_HeadlessMenuAnswers& answers = e.viewMan->getHeadlessMenuAnswers();
    // x 10 lies on the first tab, which stands for layer 0, so an unwanted switch would show in
    // the pane, whose current layer is 2.
    const AM_MenuModel& shown = vexa_test::chooseFromMenu(e, *selector, vec2{10, 8}, "Set as Default View");
    EXPECT_EQ(menuTexts(shown.items), (std::vector<std::string>{"Set as Default View"}));
    EXPECT_EQ(p->getCurrentLayer(), 2);  // the menu button does not switch
    const char* stored = e.viewMan->getPreferenceValue("Sel", "default", 0);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored, "L2");

    // Cancelled: nothing stored. With alwaysSyncToPrefs the menu button is an ordinary click.
    p->showLayer(1);
    vexa_test::chooseFromMenu(e, *selector, vec2{10, 8}, nullptr);
    EXPECT_STREQ(e.viewMan->getPreferenceValue("Sel", "default", 0), "L2");
    // The count is taken before the click, so that finding it unchanged proves no menu was
    // presented.
    const int32_t presented = answers.presentCount();
    selector->setAlwaysSyncToPrefs(true);
    selector->handleMouseDown(vec2{80, 8}, AM_ViewControl::kRightButton);
    EXPECT_EQ(answers.presentCount(), presented);
    EXPECT_EQ(p->getCurrentLayer(), 3);
    EXPECT_STREQ(e.viewMan->getPreferenceValue("Sel", "default", 0), "L3");
}

TEST(LayerSelector, TheEditMenuSwitchesAndAttachesPanesOfTwoLayersOrMore) {
    Editor e;
    e.start();
    auto* selector = e.addAs<AM_View_LayerSelector>("LayerSelector", AM_Rect{0, 0, 92, 16});
    AM_View_Pane* two = pane(e, "Two", 2);
    pane(e, "One", 1);
    selector->setEditable(true);
    auto choose = [&](const char* path) -> const AM_MenuModel& { return vexa_test::chooseFromMenu(e, *selector, vec2{10, 8}, path); };
    // The items are copied out of the returned model, so the pointers found in them stay valid
    // whatever later menus do to it.
    const std::vector<AM_MenuModel::Node> items = choose("vertical").items;
    EXPECT_TRUE(selector->isVertical());
    const AM_MenuModel::Node* panes = findMenuEntry(items, "Attach Pane");
    ASSERT_NE(panes, nullptr);
    EXPECT_EQ(menuTexts(panes->children), (std::vector<std::string>{"Two"}));  // the one-layer pane is not offered
    for (const char* name : {"scrolling", "vertical", "skip selected"})
        EXPECT_NE(findMenuEntry(items, name), nullptr) << name;
    EXPECT_FALSE(isChecked(findMenuEntry(items, "vertical")));  // shown before the toggle
    choose("skip selected");
    // One call does two things: its menu shows the check mark left by the earlier choice of
    // vertical, and choosing scrolling turns that switch on for the check below.
    EXPECT_TRUE(isChecked(findMenuEntry(choose("scrolling").items, "vertical")));
    EXPECT_TRUE(selector->isSkipSelected());
    EXPECT_TRUE(selector->isScrolling());
    choose("Attach Pane/Two");
    EXPECT_EQ(selector->getPane(0), two);
    choose("Attach Pane/Two");  // chosen again: detached
    EXPECT_EQ(selector->getPane(0), nullptr);
}

}  // namespace
