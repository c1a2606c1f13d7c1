/*
 * Drives the colour view and its component strips the way a user or another control would: wheel,
 * keys, mouse presses, menu choices, messages, listener values and script properties. Each test
 * builds its own ColourFixture, so no colour, undo step or requester carries over between tests.
 * The view holds a pointer to the edited colour and binds strips to its elements and components;
 * edits through either write to that same AM_Colour, which the tests then read back as floats or
 * as packed RGBA. Main editor mode has to be on before editColour in the tests that look for a
 * full grid of strips.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editors/AM_View_ColourView.h"
#include "editors/EditorsFixture.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_View_EditMenus.h"
#include "guisupport/PixelCompare.h"
#include "render/AM_Colour.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;
using ColourView = AM_View_ColourView;
using Strip = AM_View_EditMenus;

// A skin-editor pane with a colour view (40 wide) and the template strip "*i*ColSlider_1_1", over
// three skin colours and a three-element gradient.
struct ColourFixture {
    // The template strip's name carries element 1 and row 1, and stripAt builds names of the same
    // pattern, so both spellings have to change together. The order in which colours are added is
    // also relied on: the wheel test expects red, green, half, Sky.
    ColourFixture() {
        e.start(400, 400);
        pane = e.add("Pane", AM_Rect{0, 0, 300, 200});
        pane->setName("ColourPane");
        view = e.addAs<ColourView>("ColourView", AM_Rect{10, 10, 40, 40}, pane);
        strip = e.addAs<Strip>("EditMenus", AM_Rect{60, 10, 120, 16}, pane);
        strip->setName("*i*ColSlider_1_1");
        for (const auto& [name, rgba] : {std::pair{"red", 0xFF0000FFu}, {"green", 0x00FF00FFu}, {"half", 0x0000FF80u}}) {
            // The raw pointers stay usable for the tests after addColour; the fixture itself never
            // deletes them.
            auto* c = new AM_Colour(name, rgba);
            e.viewMan->addColour(c);
            colours.push_back(c);
        }
        gradient = new AM_Colour("Sky", 0x101010FFu);
        // Counting starts at 1 because the gradient is its own element 0. Two added elements
        // therefore give getNumElements() of 3, here with added positions 0.5 and 1.0.
        for (int32_t i = 1; i < 3; ++i) {
            auto* element = new AM_Colour(("Sky " + std::to_string(i)).c_str(), 0x8080FFFFu);
            element->setPosition(0.5f * float(i));
            gradient->addElement(element);
        }
        e.viewMan->addColour(gradient);
    }
    // Both numbers are 1-based, while getElement is 0-based: stripAt(2, 1) is the first row of
    // getElement(1). A control of another type under that name also gives null, because of the
    // dynamic_cast.
    Strip* stripAt(int32_t element, int32_t row) const {
        const std::string name = "*i*ColSlider_" + std::to_string(element) + "_" + std::to_string(row);
        return dynamic_cast<Strip*>(AM_GuiObject::findControl(e.root, name.c_str()));
    }
    vexa_test::EditorsEditor e;
    AM_ViewControl* pane = nullptr;
    ColourView* view = nullptr;
    Strip* strip = nullptr;
    std::vector<AM_Colour*> colours;
    AM_Colour* gradient = nullptr;
};

TEST(ColourView, WithoutAColourTheListenerPortsChangeNothing) {
    ColourFixture f;
    // Has to exist before the port calls, so that what they log is captured.
    vexa_test::LogCapture log;
    const float one = 1.0f;
    for (int32_t port = 0; port < 4; ++port)
        f.view->listenerValueChanged(port, &one);
    EXPECT_FALSE(log.has("changing ColourProperty"));
    // Red already has red and alpha at 1, so this check alone would only notice a write to green
    // or blue; the log check above covers the other two ports.
    EXPECT_EQ(f.colours[0]->toRGBA32(), 0xFF0000FFu);
    // With a colour each port sets its component.
    f.view->editColour(f.colours[0]);
    const float half = 0.5f;
    f.view->listenerValueChanged(ColourView::kGreen, &half);
    f.view->listenerValueChanged(ColourView::kAlpha, &half);
    // 0.5 * 255 is 127.5, which truncates to 127, or 7F, in both green and alpha.
    EXPECT_EQ(ColourView::packedValue(*f.colours[0]), 0xFF7F007Fu);
    EXPECT_TRUE(log.has("changing ColourProperty of red"));
    EXPECT_STREQ(f.e.viewMan->getInfoLine(1).value, "RGBA: FF7F007F");
}

TEST(ColourView, PackedValuesTruncateEachChannel) {
    struct Case {
        float r, g, b, a;
        uint32_t packed;
    };
    // Second case: 63.75 becomes 3F and 254.745 becomes FE, where rounding would give 40 and FF.
    // Third case: 2 and -1 are held to FF and 00 instead of spilling into neighbouring bytes.
    for (const Case& c : {Case{1, 0, 0, 1, 0xFF0000FFu}, Case{0.5f, 0.25f, 0.999f, 0, 0x7F3FFE00u}, Case{2, -1, 0, 1, 0xFF0000FFu}}) {
        AM_Colour colour("x");
        colour.setRGBA(c.r, c.g, c.b, c.a);
        // Written straight to the fields as well, so that the out-of-range 2 and -1 reach
        // packedValue whatever setRGBA does with them.
        colour.red = c.r, colour.green = c.g;
        EXPECT_EQ(ColourView::packedValue(colour), c.packed) << c.r << " " << c.g;
    }
}

TEST(ColourView, TheWheelStepsThroughTheSkinColoursAndWrapsToTheFirst) {
    ColourFixture f;
    struct Step {
        int32_t steps;
        const char* expected;
    };
    // From no colour the first is taken; past the last, and before the first, the first again.
    for (const Step& s : {Step{1, "red"}, Step{1, "green"}, Step{1, "half"}, Step{1, "Sky"}, Step{1, "red"}, Step{-1, "red"}, Step{1, "green"},
                          Step{-1, "red"}}) {
        // The same view is kept for the whole list, so each step starts from the colour the
        // previous one left. The step after Sky lands on red, not on "Sky 1": gradient elements
        // are not stops of their own.
        f.view->mouseWheel(s.steps, 0);
        ASSERT_NE(f.view->getEditedColour(), nullptr);
        EXPECT_STREQ(f.view->getEditedColour()->getName(), s.expected);
        EXPECT_STREQ(f.view->getLabelText() != nullptr ? f.view->getLabelText() : s.expected, s.expected);
    }
    // Up and Down step the same way.
    f.view->keyChar(AM_ViewControl::kKeyUp, 0);
    // Up goes forward in the list, red to green, and Down goes back.
    EXPECT_STREQ(f.view->getEditedColour()->getName(), "green");
    f.view->keyChar(AM_ViewControl::kKeyDown, 0);
    EXPECT_STREQ(f.view->getEditedColour()->getName(), "red");
}

TEST(ColourView, AsMainEditorAGradientGetsFiveStripsPerElementAndLaterRowsHide) {
    ColourFixture f;
    f.view->setMainEditor(true);
    // A five-element gradient first makes rows 1 to 5.
    auto* wide = new AM_Colour("Wide", 0xFFFFFFFFu);
    for (int32_t i = 1; i < 5; ++i)
        wide->addElement(new AM_Colour(("Wide " + std::to_string(i)).c_str(), 0x000000FFu));
    // Wide is one colour plus four added elements, so editing it asks for 5 times 5 strips. They
    // have to exist before the three-element gradient is edited, or there would be no surplus rows
    // to hide.
    f.e.viewMan->addColour(wide);
    f.view->editColour(wide);
    ASSERT_NE(f.stripAt(5, 5), nullptr);
    f.view->editColour(f.gradient);
    const float w = 40;
    // With w at 40 the pane becomes 196 by 168 and the view 120 high, 40 for each of the three
    // elements.
    EXPECT_EQ(f.pane->getBounds(), (AM_Rect{0, 0, w + 156, 3 * w + 48}));
    EXPECT_EQ(f.view->getBounds().height, 3 * w);
    for (int32_t i = 1; i <= 5; ++i)
        for (int32_t k = 1; k <= 5; ++k) {
            Strip* s = f.stripAt(i, k);
            ASSERT_NE(s, nullptr) << i << " " << k;
            const bool shown = i <= 3;
            EXPECT_EQ(s->isVisible(), shown) << i << " " << k;
            EXPECT_EQ(s->getLayerMask(), shown ? 1u : 4u) << i << " " << k;
            // Surplus strips are kept but lose their binding: colour null and component -1. The
            // shown ones take component k - 1, so row 1 is component 0 and row 5 is component 4.
            EXPECT_EQ(s->getBoundColour(), shown ? f.gradient->getElement(i - 1) : nullptr) << i << " " << k;
            EXPECT_EQ(s->getBoundComponent(), shown ? k - 1 : -1) << i << " " << k;
            // Each strip sits below the template by its element and row.
            EXPECT_EQ(s->getBounds().y, 10 + float(i - 1) * w + float(k - 1) * 18) << i << " " << k;
        }
    EXPECT_EQ(f.stripAt(6, 1), nullptr);
    // An element that is gone leaves no strip pointing at it.
    f.view->editColour(f.colours[0]);
    EXPECT_EQ(f.stripAt(2, 1)->getBoundColour(), nullptr);
    EXPECT_FALSE(f.stripAt(2, 1)->isVisible());
}

TEST(ColourView, APlainClickTogglesHsvModeWhichRebindsTheFirstThreeStrips) {
    ColourFixture f;
    f.view->setMainEditor(true);
    f.view->editColour(f.gradient);
    EXPECT_FALSE(f.view->isHSVMode());
    f.view->handleMouseDown(vec2{20, 20}, 0);
    // The mode flips once for the whole click; the release must not flip it back.
    f.view->handleMouseUp(vec2{20, 20}, 0);
    EXPECT_TRUE(f.view->isHSVMode());
    for (int32_t i = 1; i <= 3; ++i) {
        // Only rows 1 to 3 change meaning between the modes; alpha and position stay in rows 4 and
        // 5.
        const int32_t expected[] = {Strip::kHue, Strip::kSaturation, Strip::kValue, Strip::kAlpha, Strip::kPosition};
        for (int32_t k = 1; k <= 5; ++k)
            EXPECT_EQ(f.stripAt(i, k)->getBoundComponent(), expected[k - 1]) << i << " " << k;
    }
    // In HSV mode the strips edit hue, saturation and value, and red, green and blue follow.
    f.view->editColour(f.colours[0]);
    // Components are set as fractions of their range, so a hue of 120 degrees is one third. Red
    // starts with full saturation and value, which is why turning only the hue gives pure green.
    f.stripAt(1, 1)->setComponentValue(120.0f / 360.0f);
    EXPECT_EQ(ColourView::packedValue(*f.colours[0]), 0x00FF00FFu);
    EXPECT_EQ(f.stripAt(1, 1)->getValueText(), "120");
    // No release follows here: the press alone already switches the mode.
    f.view->handleMouseDown(vec2{20, 20}, 0);
    EXPECT_FALSE(f.view->isHSVMode());
    EXPECT_EQ(f.stripAt(1, 1)->getBoundComponent(), Strip::kRed);
}

TEST(ColourViewStrip, ShowsRangeTimesValueRoundedAndHueInDegrees) {
    ColourFixture f;
    AM_Colour* c = f.colours[2];  // alpha 0x80
    // Hue and saturation are stored beside red, green and blue, so they are brought up to date
    // before the strip shows them.
    c->updateHSVFromRGB();
    struct Case {
        int32_t component;
        const char* text;
    };
    // Hue is scaled by 360 and the others by 255: pure blue has hue 2/3, shown as 240. Alpha 0x80
    // is 128/255, and rounding keeps it at 128 even if the float product falls just short.
    for (const Case& k : {Case{Strip::kRed, "0"}, Case{Strip::kBlue, "255"}, Case{Strip::kAlpha, "128"}, Case{Strip::kHue, "240"},
                          Case{Strip::kSaturation, "255"}, Case{Strip::kPosition, "0"}}) {
        f.strip->setColourBinding(f.view, c, k.component);
        EXPECT_EQ(f.strip->getValueText(), k.text) << k.component;
    }
    // A component number out of range clears the binding altogether; the position binding from the
    // last case must not survive it.
    f.strip->setColourBinding(f.view, c, 8);
    EXPECT_EQ(f.strip->getBoundColour(), nullptr);
    EXPECT_EQ(f.strip->getValueText(), "");
    EXPECT_STREQ(Strip::trackColourName(Strip::kHue), "green");
    EXPECT_STREQ(Strip::trackColourName(Strip::kAlpha), "trans black");
}

TEST(ColourView, MenuLeavesOutElementsAndDuplicateCopiesTheColour) {
    ColourFixture f;
    f.view->editColour(f.colours[0]);
    // Changed after editColour on purpose: the duplicate has to take the colour's present values,
    // not those it had when editing began.
    f.colours[0]->setRGBA(0.2f, 0.4f, 0.6f, 0.8f);
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(f.e, *f.view, vec2{20, 20}, "Duplicate red");
    const std::vector<std::string> texts = vexa_test::menuTexts(menu.items);
    for (const char* expected : {"create new Colour", "create new Gradient", "Duplicate red", "Rename red", "red", "green", "half", "Sky"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Sky 1"), texts.end());
    // This entry depends on what is being edited. Red is no gradient, so it is absent here, while
    // the next test picks it with a gradient edited.
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "add Gradient Element"), texts.end());
    AM_Colour* copy = f.view->getEditedColour();
    ASSERT_NE(copy, f.colours[0]);
    EXPECT_STRNE(copy->getName(), "red");
    EXPECT_EQ(copy->toRGBA32(), f.colours[0]->toRGBA32());
    // The copy goes to the end of the skin's list, which also makes it the last wheel stop.
    EXPECT_EQ(f.e.viewMan->getSkinColours().back(), copy);
    EXPECT_TRUE(copy->isPersistent());
}

TEST(ColourView, NewColoursGradientsAndElementsFromTheMenu) {
    ColourFixture f;
    vexa_test::chooseFromMenu(f.e, *f.view, vec2{20, 20}, "create new Colour");
    AM_Colour* made = f.view->getEditedColour();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->toRGBA32(), 0x000000FFu);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test; the rest of the generated name is left open.
    EXPECT_EQ(std::string(made->getName()).rfind("Colour ", 0), 0u);
    vexa_test::chooseFromMenu(f.e, *f.view, vec2{20, 20}, "create new Gradient");
    AM_Colour* gradient = f.view->getEditedColour();
    ASSERT_TRUE(gradient->isGradient());
    EXPECT_EQ(gradient->toRGBA32(), 0xFFFFFFFFu);
    // The new gradient itself is element 0, and one added element closes it at position 1.
    EXPECT_EQ(gradient->getNumElements(), 2);
    EXPECT_EQ(gradient->getElement(1)->position, 1.0f);
    EXPECT_TRUE(gradient->getElement(1)->isElement);
    // Works on the gradient that the previous menu choice left as the edited colour, so the order
    // of these choices matters.
    vexa_test::chooseFromMenu(f.e, *f.view, vec2{20, 20}, "add Gradient Element");
    EXPECT_EQ(gradient->getNumElements(), 3);
    // Choosing a listed colour edits it.
    vexa_test::chooseFromMenu(f.e, *f.view, vec2{20, 20}, "green");
    EXPECT_EQ(f.view->getEditedColour(), f.colours[1]);
}

TEST(ColourView, RenamingTakesAtMostThirtyOneCharacters) {
    ColourFixture f;
    f.view->editColour(f.colours[1]);
    vexa_test::chooseFromMenu(f.e, *f.view, vec2{20, 20}, "Rename green");
    ASSERT_TRUE(f.e.viewMan->isTextInputOpen());
    f.e.viewMan->handleKeyEvent(AM_ViewControl::kKeyDelete, 0);  // the selected old name goes
    // Nine characters over the limit; the surplus is dropped and the rename still goes through
    // with the first 31.
    const std::string typed(40, 'q');
    f.e.viewMan->handleTextInput(typed.c_str());
    f.e.viewMan->handleKeyEvent(AM_ViewControl::kKeyReturn, 0);
    EXPECT_FALSE(f.e.viewMan->isTextInputOpen());
    EXPECT_EQ(std::string(f.colours[1]->getName()), std::string(31, 'q'));
}

TEST(ColourView, AControlsRequestEditsItsColourAndTheChosenColourComesBackToIt) {
    ColourFixture f;
    // The product's knobs draw images; a slider stands in for a control that draws in a colour.
    AM_ViewControl* knob = f.e.add("Slider", AM_Rect{200, 100, 40, 40});
    ASSERT_NE(knob, nullptr);
    ASSERT_GT(knob->getNumColours(), 0);
    knob->setColour(f.colours[1], 0);
    // The index 0 names the sender's colour slot. The view remembers the sender and slot, and a
    // later menu choice is written back there.
    f.view->receiveMessage(knob, AM_ColourViewMessage::kSelectColour, 0, f.colours[1]);
    EXPECT_EQ(f.view->getEditedColour(), f.colours[1]);
    EXPECT_EQ(f.view->getRequester(), knob);
    // An edit of the colour redraws the knob, which draws in it.
    f.e.viewMan->clearDirtyArea();
    // Emptied first, so the area read below comes from the edit alone. Green's green goes from 1
    // to 0, a real change, and (220, 120) is the middle of the knob.
    const float zero = 0.0f;
    f.view->listenerValueChanged(ColourView::kGreen, &zero);
    const AM_Rect dirty = f.e.viewMan->getDirtyArea();
    EXPECT_TRUE(dirty.contains(vec2{220, 120})) << dirty.x << " " << dirty.y << " " << dirty.width << " " << dirty.height;
    // A colour chosen in the menu goes to the knob's colour slot.
    vexa_test::chooseFromMenu(f.e, *f.view, vec2{20, 20}, "half");
    EXPECT_EQ(knob->getColour(0), f.colours[2]);
    // A requesting control that is deleted is forgotten.
    delete knob;
    // The pointer has to be cleared when the control dies, or the next menu choice would write a
    // colour into a deleted object.
    EXPECT_EQ(f.view->getRequester(), nullptr);
    vexa_test::chooseFromMenu(f.e, *f.view, vec2{20, 20}, "red");
    EXPECT_EQ(f.view->getEditedColour(), f.colours[0]);
}

TEST(ColourView, IndexMinusOneOnlyPassesTheSelectionOnToMainEditors) {
    ColourFixture f;
    // A plain view without a connected red port ignores a selection passed on; a main editor
    // takes it.
    f.view->receiveMessage(nullptr, AM_ColourViewMessage::kSelectColour, -1, f.colours[2]);
    EXPECT_EQ(f.view->getEditedColour(), nullptr);
    f.view->setMainEditor(true);
    f.view->receiveMessage(nullptr, AM_ColourViewMessage::kSelectColour, -1, f.colours[2]);
    EXPECT_EQ(f.view->getEditedColour(), f.colours[2]);
    EXPECT_EQ(f.view->getRequester(), nullptr);
    // With no colour and index 1 the view edits nothing.
    f.view->receiveMessage(nullptr, AM_ColourViewMessage::kSelectColour, 1, nullptr);
    EXPECT_EQ(f.view->getEditedColour(), nullptr);
    EXPECT_STREQ(f.view->getLabelText() != nullptr ? f.view->getLabelText() : "no colour", "no colour");
}

TEST(ColourView, AStripDragIsOneUndoStepThatRestoresTheColour) {
    ColourFixture f;
    f.view->editColour(f.colours[0]);
    // The view is not a main editor here, so the test binds the template strip by hand.
    f.strip->setColourBinding(f.view, f.colours[0], Strip::kGreen);
    const uint32_t before = f.colours[0]->toRGBA32();
    f.strip->handleMouseDown(vec2{90, 18}, 0);
    f.strip->handleMouseDrag(vec2{120, 18}, 0);
    f.strip->handleMouseUp(vec2{120, 18}, 0);
    const uint32_t after = f.colours[0]->toRGBA32();
    EXPECT_NE(after, before);
    // The strip starts at x 60 and is 120 wide, with one unit left out at each end: (120 - 60 - 1)
    // / (120 - 2) = 59 / 118, or one half.
    EXPECT_NEAR(f.colours[0]->green, 59.0f / 118.0f, 1e-3f);
    EXPECT_EQ(f.e.viewMan->getUndoName(0), "Change Colour");
    ASSERT_TRUE(f.e.viewMan->undo());
    // Undo goes back to the colour before the press, not to the value that the press at x 90 had
    // already set.
    EXPECT_EQ(f.colours[0]->toRGBA32(), before);
    ASSERT_TRUE(f.e.viewMan->redo());
    EXPECT_EQ(f.colours[0]->toRGBA32(), after);
    // A run of wheel steps is one step too.
    for (int32_t i = 0; i < 5; ++i)
        f.strip->mouseWheel(1, 0);
    // Wheel steps have no release to end them, so the run is closed here before it is undone as a
    // whole.
    f.e.viewMan->commitUndo();
    ASSERT_TRUE(f.e.viewMan->undo());
    EXPECT_EQ(f.colours[0]->toRGBA32(), after);
    // A listener change outside a press is a step of its own.
    const float one = 1.0f;
    f.view->listenerValueChanged(ColourView::kBlue, &one);
    EXPECT_EQ(f.colours[0]->blue, 1.0f);
    // No commitUndo is needed in between: the listener's change can be undone at once, and undoing
    // it leaves the earlier drag in place.
    ASSERT_TRUE(f.e.viewMan->undo());
    EXPECT_EQ(f.colours[0]->toRGBA32(), after);
}

TEST(ColourView, EditedColourAndMainEditorReadBackFromTheScript) {
    ColourFixture f;
    f.view->editColour(f.colours[2]);
    f.view->setMainEditor(true);
    AM_LayoutWriter writer;
    f.view->writeControl(writer);
    const std::string text = writer.text();
    const std::string name = f.view->getName();
    EXPECT_NE(text.find("PROPERTY control='" + name + "' name='editColour' id='0' value='half'"), std::string::npos) << text;
    EXPECT_NE(text.find("PROPERTY control='" + name + "' name='MainEditor' id='0' value='YES'"), std::string::npos) << text;
    auto* other = f.e.addAs<ColourView>("ColourView", AM_Rect{0, 0, 40, 40});
    EXPECT_TRUE(other->readProperty("editColour", 0, "half"));
    // The property's presence is what counts: reading it with the value NO still turns main editor
    // mode on.
    EXPECT_TRUE(other->readProperty("MainEditor", 0, "NO"));
    EXPECT_EQ(other->getEditedColour(), f.colours[2]);
    EXPECT_TRUE(other->isMainEditor());
    // An unknown colour name is still accepted as a property, but it clears the edited colour
    // instead of keeping half.
    EXPECT_TRUE(other->readProperty("editColour", 0, "nothing"));
    EXPECT_EQ(other->getEditedColour(), nullptr);
}

TEST(ColourView, AnEditedGradientIsWrittenAndReadBackEqual) {
    ColourFixture f;
    f.view->setMainEditor(true);
    f.view->editColour(f.gradient);
    f.stripAt(2, 1)->setComponentValue(0.25f);  // element 1's red
    f.stripAt(3, 5)->setComponentValue(0.75f);  // element 2's position
    f.stripAt(1, 4)->setComponentValue(0.5f);   // the gradient's alpha
    const std::string text = f.e.viewMan->layoutScriptText();
    // A separate manager, so that a Sky found in it can only have come from the text.
    AM_ViewMan second;
    AM_LayoutReader reader(second);
    reader.readText(text, "written.txt");
    EXPECT_EQ(reader.refusedLines(), 0);
    const AM_Colour* copy = second.findColour("Sky");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getNumElements(), 3);
    // Index 0 is the gradient itself, so its changed alpha is compared along with the two added
    // elements.
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(copy->getElement(i)->toRGBA32(), f.gradient->getElement(i)->toRGBA32()) << i;
        EXPECT_NEAR(copy->getElement(i)->position, f.gradient->getElement(i)->position, 1e-3f) << i;
    }
    // Writing the copy out again must give the same text, which also covers whatever the element
    // checks above do not compare.
    EXPECT_EQ(second.layoutScriptText(), text);
}

TEST(ColourViewDrawing, TheSwatchOverTheCheckerboardAndTheStrips) {
    for (const float scale : {1.0f, 2.0f}) {
        // A new fixture for each scale, so the second drawing does not start from the first one's
        // state.
        ColourFixture f;
        f.view->setMainEditor(true);
        f.view->editColour(f.colours[2]);  // half-transparent blue
        auto context = f.e.context(200, 120, scale);
        f.view->draw(*context);
        for (int32_t k = 1; k <= 5; ++k)
            f.stripAt(1, k)->draw(*context);
        // Blue at half alpha over the white quarter and over the black one.
        const auto at = [&](float x, float y) { return Editor::pixel(*context, int32_t(x * scale), int32_t(y * scale)); };
        // The low byte is blue and bits 16 to 23 are red. Over white, blue stays 255 and red falls
        // to 255 - 128 = 127; over black, red is 0 and blue 128. The tolerances allow for rounding
        // in the blend.
        EXPECT_NEAR(double(at(15, 15) & 0xFF), 255.0, 2.0);
        EXPECT_NEAR(double((at(15, 15) >> 16) & 0xFF), 127.0, 3.0);
        EXPECT_NEAR(double((at(45, 15) >> 16) & 0xFF), 0.0, 2.0);
        EXPECT_NEAR(double(at(45, 15) & 0xFF), 128.0, 3.0);
        const std::string reference = scale == 1.0f ? "colourview" : "colourview_x2";
        // Saved before the comparison, so the picture is there to look at when the comparison
        // fails.
        Editor::savePng(*context, reference);
        EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*context), "editors", reference), "");
    }
}

}  // namespace
