// The running editor without a display: a knob bound to the engine, gestures, undo, redraw and
// what reaches the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_ViewControl.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/GuiTestTypes.h"
#include "guisupport/PixelCompare.h"

namespace {

using vexa_test::EditorHarness;
using vexa_test::TestKnob;

// The knob covers x and y from 20 to 60, so a press at (40, 40) hits its middle. Its port is bound
// to the engine's VCF1 Cut, the value that the test follows on both sides.
const char* const kKnobSkin =
    "COLOUR name='panel' rgba='202830FF'\n"
    "CONTROL type='Pane' name='Root' bounds='0 0 200 120'\n"
    "PROPERTY control='Root' name='colour' id='0' value='panel'\n"
    "CONTROL type='TestKnob' name='Cutoff' parent='Root' bounds='20 20 40 40'\n"
    "PARAMETER control='Cutoff' port='Knob Value' module='VCF1' parameter='Cut'\n"
    "CONTROL type='StaticText' name='Title' parent='Root' bounds='80 30 100 20'\n"
    "PROPERTY control='Title' name='text' value='Filter'\n"
    "PROPERTY control='Title' name='colour' id='0' value='white'\n";

TEST(EditorRuntime, AKnobDragIsOneGestureOneUndoGroupAndOnlyTheKnobIsPresented) {
    EditorHarness editor(kKnobSkin);
    auto* knob = editor.find<TestKnob>("Cutoff");
    ASSERT_NE(knob, nullptr);
    const ParamInfo* cut = knob->getParamInfo(0);
    ASSERT_NE(cut, nullptr);
    const int32_t id = cut->ParamID;
    const float before = editor.engineValue("VCF1", "Cut");
    EXPECT_EQ(knob->getValue(0), before);

    // The first tick brings the opening picture to the window; clearing the list afterwards leaves
    // only what the drag presents.
    editor.tick();
    editor.window().clearPresented();
    editor.press(40, 40);
    // Four moves up, to y 30, 20, 10 and 0. The last two lie above the knob, whose top is at 20,
    // so the knob must keep receiving them through its capture.
    for (int i = 1; i <= 4; ++i)
        editor.drag(40, 40 - 10.0f * i);
    editor.release(40, 0);

    EXPECT_EQ(editor.viewInterface().countGestures(id, 1), 1);
    EXPECT_EQ(editor.viewInterface().countGestures(id, 0), 1);
    // A travel of 200 pixels covers the whole range, so 40 pixels add a fifth of it. With a range
    // of 0 to 1 and a start of 0.5 the position would be 0.7; past the end it stops at the limit.
    const float position = std::clamp(before + 40.0f * (cut->maxValue - cut->minValue) / 200.0f, cut->minValue, cut->maxValue);
    const float expected = knob->mapValue(0, 0, position);
    EXPECT_FLOAT_EQ(editor.engineValue("VCF1", "Cut"), expected);
    // Guards the test itself: a parameter that began at its maximum would not move, and the undo
    // checks below would prove nothing.
    EXPECT_NE(expected, before);
    EXPECT_EQ(editor.viewMan().getCapturedControl(), nullptr);
    ASSERT_TRUE(editor.viewMan().canUndo());
    EXPECT_EQ(editor.viewMan().getUndoName(0), "Change Parameter");
    // Four value changes, but one group, so a single undo takes back the whole drag.
    EXPECT_EQ(editor.viewMan().getUndoStack().getGroupCount(), 1);

    // After a tick only the knob's rectangle reached the window, and the screen is as drawn.
    editor.tick();
    ASSERT_EQ(editor.window().presentedRects().size(), 1u);
    const AM_Platform::PixelRect shown = editor.window().presentedRects()[0];
    EXPECT_EQ(shown.x, 20);
    EXPECT_EQ(shown.y, 20);
    EXPECT_EQ(shown.width, 40);
    EXPECT_EQ(shown.height, 40);
    const AM_Image screen = vexa_test::imageOfWords(editor.screen(), editor.window().getWidth(), editor.window().getHeight());
    // The comparison returns a description of the difference, so an empty string means that the
    // picture matches the reference.
    EXPECT_EQ(vexa_test::compareWithGuiReference(screen, "gui", "knob_dragged"), "");

    // Undo puts engine and knob back, redo moves them again.
    EXPECT_TRUE(editor.viewMan().undo());
    EXPECT_FLOAT_EQ(editor.engineValue("VCF1", "Cut"), before);
    EXPECT_FLOAT_EQ(knob->getValue(0), before);
    EXPECT_TRUE(editor.viewMan().redo());
    EXPECT_FLOAT_EQ(editor.engineValue("VCF1", "Cut"), expected);
    EXPECT_FLOAT_EQ(knob->getValue(0), expected);
    // Undo and redo may open gestures of their own, but each one opened must also be closed.
    EXPECT_EQ(editor.viewInterface().countGestures(id, 1), editor.viewInterface().countGestures(id, 0));
}

TEST(EditorRuntime, TheSoundsGFileChoosesTheSkinTheEditorOpensWith) {
    // Two entries of the skin list; the sound's "GFile" names the one to open, else the first.
    EditorHarness::Options options;
    // The second entry names the same Skin.txt, so the Cutoff knob exists whichever entry is
    // opened and only the index of the current skin tells them apart.
    options.setupScript = "ALTERNATIVE filename='Skin.txt' name='Second Skin'\n";
    for (const auto& [gFile, skin] : {std::pair<const char*, int32_t>{"", 0}, {"Second Skin", 1}, {"No Such Skin", 0}}) {
        options.gFile = gFile;
        // The choice is made as the editor opens, so each name needs an editor of its own.
        EditorHarness editor(kKnobSkin, options);
        EXPECT_EQ(editor.viewMan().getCurrentSkin(), skin) << gFile;
        EXPECT_NE(editor.find("Cutoff"), nullptr) << gFile;
    }
}

}  // namespace
