// Input of the running editor: presses that open menus, text entry and its message 67, typed
// values, double clicks, hover, the wheel and undo groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_TextEntry.h"
#include "gui/AM_ViewControl.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/GuiTestTypes.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::EditorHarness;
using vexa_test::TestKnob;

// Cutoff covers 20 to 60 in both directions, so (40, 40) is its centre. Other has no PARAMETER
// line and stays without a parameter until a test connects one.
const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
    "CONTROL type='TestKnob' name='Cutoff' parent='Root' bounds='20 20 40 40'\n"
    "PARAMETER control='Cutoff' port='Knob Value' module='VCF1' parameter='Cut'\n"
    "CONTROL type='TestKnob' name='Other' parent='Root' bounds='100 20 40 40'\n"
    "CONTROL type='StaticText' name='Title' parent='Root' bounds='160 20 100 20'\n";

// Reads the id from port 0 of the knob, so the gesture counts refer to the parameter the skin
// really connected.
int32_t cutId(EditorHarness& editor) { return editor.find<TestKnob>("Cutoff")->getParamInfo(0)->ParamID; }

// The menu opens while the button is still down. By the time press returns, the edit must have
// begun and ended exactly once and the capture must be gone, so the later drag and release find no
// control to act on.
TEST(PressThenMenu, ThePressEndsOnceAndTheReleaseChangesNothing) {
    struct Row {
        const char* what;
        TestKnob::PressMenu mode;
        bool choose;
        int32_t groups;
        const char* menuEvent;
    };
    const Row rows[] = {
        {"runMenu from mouseDown, chosen", TestKnob::PressMenu::kRunMenu, true, 1, "menu chosen 7"},
        {"runMenu from mouseDown, cancelled", TestKnob::PressMenu::kRunMenu, false, 0, "menu cancelled"},
        {"a menu begun and not shown", TestKnob::PressMenu::kBeginOnly, true, 0, "menu chosen 7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EditorHarness editor(kSkin);
        auto* knob = editor.find<TestKnob>("Cutoff");
        knob->pressMenu = row.mode;
        // The answer is queued before the press because the menu is answered while the press is
        // being handled.
        if (row.choose)
            editor.queueMenuChoice("Seven");
        else
            editor.queueMenuCancel();
        const int32_t id = cutId(editor);
        const float before = editor.engineValue("VCF1", "Cut");

        editor.press(40, 40);
        EXPECT_EQ(editor.viewMan().getHeadlessMenuAnswers().presentCount(), 1);
        // Argument 1 counts begun gestures and 0 counts ended ones. Both must be 1 even when the
        // menu was cancelled and no undo group came of it.
        EXPECT_EQ(editor.viewInterface().countGestures(id, 1), 1);
        EXPECT_EQ(editor.viewInterface().countGestures(id, 0), 1);
        EXPECT_EQ(editor.viewMan().getCapturedControl(), nullptr);
        EXPECT_EQ(editor.viewMan().getUndoStack().getGroupCount(), row.groups);
        EXPECT_NE(std::find(knob->events.begin(), knob->events.end(), row.menuEvent), knob->events.end());
        const float afterMenu = editor.engineValue("VCF1", "Cut");
        // The choice carries the knob value 7, which mapValue turns into the engine's range. The
        // third row expects this value too, although it counts no undo group.
        EXPECT_EQ(afterMenu, row.choose ? knob->mapValue(0, 0, 7.0f) : before);

        // Taken after the menu, so events of the press itself do not count; an extra drag or
        // release event would raise it.
        const size_t eventsBefore = knob->events.size();
        editor.drag(40, 0);
        editor.release(40, 0);
        EXPECT_EQ(knob->events.size(), eventsBefore);  // no drag, no up
        EXPECT_EQ(editor.engineValue("VCF1", "Cut"), afterMenu);
        EXPECT_EQ(editor.viewMan().getUndoStack().getGroupCount(), row.groups);
        EXPECT_EQ(editor.viewInterface().countGestures(id, 0), 1);
    }
}

// A control that records how its text entries end.
struct EntryProbe : AM_ViewControl {
    using AM_ViewControl::AM_ViewControl;
    // Records each end of an entry before passing the message on to the base class, so a test can
    // check both how often it came and what it carried.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override {
        if (message == AM_ViewMessage::kTextEntryEnded) {
            ends.push_back(argument);
            records.push_back(record);
            // The record has a different meaning for each entry point: the caller's extra pointer,
            // the shared buffer, or the address of an id. It is read as an int32_t only after the
            // other two and null are ruled out; otherwise text or an unrelated object would be
            // taken for an id.
            idSeen = record != nullptr && record != extra && record != getViewMan()->getSharedTextBuffer()
                         ? *static_cast<const int32_t*>(record)
                         : -1;
        }
        AM_ViewControl::receiveMessage(sender, message, argument, record);
    }
    std::vector<int32_t> ends;
    std::vector<void*> records;
    int32_t idSeen = -1;
    // Only the address of this member matters. It gives each probe a pointer that equals no
    // buffer.
    int extraTarget = 0;
    void* extra = &extraTarget;
};

// Runs all 12 pairs of four entry points and three ways to end, each in a new editor so no open
// entry carries over.
TEST(TextEntry, MessageSixtySevenFollowsTheEntryPoint) {
    enum class End { kReturn, kEscape, kPressOutside };
    using Entry = AM_ViewMan::TextEntryPoint;
    for (Entry entry : {Entry::kBegin, Entry::kOpen, Entry::kTarget, Entry::kShared})
        for (End end : {End::kReturn, End::kEscape, End::kPressOutside}) {
            SCOPED_TRACE(std::to_string(int(entry)) + "/" + std::to_string(int(end)));
            EditorHarness editor(kSkin);
            auto* probe = new EntryProbe(&editor.viewMan(), AM_Rect{20, 100, 100, 20});
            editor.viewMan().getRootControl()->addChild(probe);
            char buffer[16] = "abc";
            AM_ViewMan& vm = editor.viewMan();
            bool opened = false;
            switch (entry) {
            // The entry points differ in what comes back with the message: kBegin and kOpen return
            // the extra pointer, kTarget the id 77, and kShared the manager's own buffer.
            case Entry::kBegin: opened = vm.beginTextInput(probe, sizeof(buffer), buffer, probe->extra); break;
            case Entry::kOpen: opened = vm.openTextInput(probe, sizeof(buffer), buffer, probe->extra, false); break;
            case Entry::kTarget: opened = vm.setTextInputTarget(probe, sizeof(buffer), buffer, 77, false); break;
            case Entry::kShared: opened = vm.openSharedTextInput(probe, 16, "abc", 0); break;
            }
            ASSERT_TRUE(opened);
            {
                // While one entry is open a second is refused with a log line, and the first must
                // go on undisturbed: the text typed next still lands in its buffer.
                vexa_test::LogCapture log;
                char other[8] = "";
                EXPECT_FALSE(vm.beginTextInput(probe, sizeof(other), other, nullptr));
                EXPECT_TRUE(log.hasLine("not starting new text input, because there seems to be one other open input window"));
            }
            editor.type("xyz");  // replaces the selected text
            switch (end) {
            case End::kReturn: editor.key(13); break;
            case End::kEscape: editor.key(27); break;
            // The probe spans x 20 to 120 and y 100 to 120, so this press misses it. Pressing
            // elsewhere commits the text just as Return does.
            case End::kPressOutside: editor.press(250, 150); break;
            }
            EXPECT_FALSE(vm.isTextInputOpen());
            const bool committed = end != End::kEscape;
            ASSERT_EQ(probe->ends.size(), 1u);
            // The kTarget entry reports the other way round: 0 for a commit and 1 for a cancel.
            // The other three send 1 for a commit and 0 for a cancel.
            const int32_t expected = entry == Entry::kTarget ? (committed ? 0 : 1) : (committed ? 1 : 0);
            EXPECT_EQ(probe->ends[0], expected);
            // A shared entry leaves its text in the manager's buffer; the local buffer is not
            // passed to it at all.
            const char* text = entry == Entry::kShared ? vm.getSharedTextBuffer() : buffer;
            EXPECT_STREQ(text, committed ? "xyz" : "abc");
            switch (entry) {
            case Entry::kBegin:
            case Entry::kOpen: EXPECT_EQ(probe->records[0], probe->extra); break;
            case Entry::kTarget: EXPECT_EQ(probe->idSeen, 77); break;
            case Entry::kShared: EXPECT_EQ(probe->records[0], vm.getSharedTextBuffer()); break;
            }
        }
}

// An abort puts the start text back and reports a cancel. Deleting the control instead must close
// the entry without anything reaching the deleted object.
TEST(TextEntry, AbortLogsBothLinesAndADeletedTargetLeavesNoEntry) {
    EditorHarness editor(kSkin);
    AM_ViewMan& vm = editor.viewMan();
    auto* probe = new EntryProbe(&vm, AM_Rect{20, 100, 100, 20});
    vm.getRootControl()->addChild(probe);
    char buffer[8] = "keep";
    ASSERT_TRUE(vm.beginTextInput(probe, sizeof(buffer), buffer, nullptr));
    editor.type("zz");
    {
        vexa_test::LogCapture log;
        vm.abortTextInput();
        EXPECT_TRUE(log.hasLine("AM_ViewMan::abortTextInput()"));
        EXPECT_TRUE(log.hasLine("AM_ViewMan::abortTextInput called"));
    }
    EXPECT_STREQ(buffer, "keep");
    // Exactly one message with 0, the cancel value of this entry point. The probe's lists cannot
    // be checked after the second entry, since the probe is deleted there.
    EXPECT_EQ(probe->ends, std::vector<int32_t>{0});

    ASSERT_TRUE(vm.beginTextInput(probe, sizeof(buffer), buffer, nullptr));
    // The control goes away with its entry still open. The Return key and the tick below would
    // reach a pointer left behind, so they must find no target.
    delete probe;
    EXPECT_FALSE(vm.isTextInputOpen());
    editor.key(13);
    editor.tick();
    // Captured only from here, so the line looked for must come from the call with a null control.
    vexa_test::LogCapture log;
    EXPECT_FALSE(vm.beginTextInput(nullptr, 8, buffer, nullptr));
    EXPECT_TRUE(log.has("text input without control"));
}

// Each row opens an entry on its start text, plays its keys, and checks buffer and clipboard while
// the entry is still open and the buffer again after Return.
TEST(TextEntry, ClipboardKeysAndHomeEndKeepTheBufferWhole) {
    namespace P = AM_Platform;
    constexpr int32_t C = P::kModifierControl, S = P::kModifierShift;
    struct Step {
        int32_t key;  // 0: type the text
        int32_t modifiers;
        const char* text;
    };
    struct Row {
        const char* name;
        const char* start;
        // Counts the terminating zero: capacity 8 holds 7 bytes of text, so "abc" leaves room for
        // 4.
        int32_t capacity;
        const char* clipboardBefore;
        std::vector<Step> steps;
        const char* result;
        const char* clipboardAfter;
    };
    // An entry opens with its whole text selected, which is why the plain copy row needs no
    // selecting keys. In the cut row, End and two Shift+Left select "lo" and leave "hel"; 'X' and
    // 'x' both cut. Without a selection a cut must leave the clipboard alone. In the last row End
    // and Left put the caret before 'c', so Shift+Home selects "ab".
    const Row rows[] = {
        {"select all and type", "hello", 16, "", {{P::kKeyHome, 0, ""}, {'a', C, ""}, {0, 0, "new"}}, "new", ""},
        {"copy", "hello", 16, "old", {{'c', C, ""}}, "hello", "hello"},
        {"cut", "hello", 16, "", {{P::kKeyEnd, 0, ""}, {P::kKeyLeft, S, ""}, {P::kKeyLeft, S, ""}, {'X', C, ""}}, "hel", "lo"},
        {"cut without a selection", "hello", 16, "keep", {{P::kKeyEnd, 0, ""}, {'x', C, ""}}, "hello", "keep"},
        {"paste that fits", "ab", 16, "Z\xC3\xBC", {{P::kKeyEnd, 0, ""}, {'v', C, ""}}, "abZ\xC3\xBC", "Z\xC3\xBC"},
        // 4 bytes left: "de" fits, the euro sign (3 bytes) would not and is not cut.
        {"paste too long", "abc", 8, "de\xE2\x82\xAC" "fgh", {{P::kKeyEnd, 0, ""}, {'v', C, ""}}, "abcde", "de\xE2\x82\xAC" "fgh"},
        {"paste replaces the selection, line breaks dropped", "abc", 16, "x\ny", {{'v', C, ""}}, "xy", "x\ny"},
        {"home and end", "abc", 16, "", {{P::kKeyHome, 0, ""}, {0, 0, "X"}, {P::kKeyEnd, 0, ""}, {0, 0, "Y"}}, "XabcY", ""},
        {"shift home selects to the start", "abc", 16, "", {{P::kKeyEnd, 0, ""}, {P::kKeyLeft, 0, ""}, {P::kKeyHome, S, ""}, {'c', C, ""}}, "abc", "ab"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EditorHarness editor(kSkin);
        AM_ViewMan& vm = editor.viewMan();
        auto* probe = new EntryProbe(&vm, AM_Rect{20, 100, 100, 20});
        vm.getRootControl()->addChild(probe);
        vm.setClipboardText(row.clipboardBefore);
        char buffer[24];
        // The fill comes before the start text is copied in. Capacities are at most 16 and the
        // array has 24 bytes, so the byte at index capacity is a '#' that shows a write past the
        // end.
        std::memset(buffer, '#', sizeof(buffer));
        std::strcpy(buffer, row.start);
        ASSERT_TRUE(vm.beginTextInput(probe, row.capacity, buffer, nullptr));
        for (const Step& step : row.steps) {
            if (step.key == 0)
                editor.type(step.text);
            else
                editor.key(step.key, step.modifiers);
        }
        ASSERT_TRUE(vm.isTextInputOpen());
        // The buffer follows the edits while the entry is open, not only on Return, so it must
        // already hold the result here.
        EXPECT_STREQ(buffer, row.result);
        EXPECT_EQ(buffer[row.capacity], '#') << "nothing written past the buffer";
        EXPECT_EQ(vm.getClipboardText(), row.clipboardAfter);
        editor.key(13);
        EXPECT_STREQ(buffer, row.result);
        EXPECT_EQ(probe->ends, std::vector<int32_t>{1});
    }
}

// Text that parses is clamped to the parameter's range and set as one undoable change; text that
// does not parse leaves the value alone and logs a warning.
TEST(TypedEntry, AltDoubleClickTypesAValue) {
    // This editor only supplies the parameter's range for the table. It stays alive for the whole
    // test, and each row works on an editor of its own.
    EditorHarness probeEditor(kSkin);
    const ParamInfo* cut = probeEditor.find<TestKnob>("Cutoff")->getParamInfo(0);
    const float low = cut->minValue, high = cut->maxValue;
    struct Row {
        const char* typed;
        bool accepted;
        float expected;
    };
    const Row rows[] = {
        {"440", true, std::clamp(440.0f, low, high)},
        {"1e9", true, high},
        {"75.5", true, std::clamp(75.5f, low, high)},
        {"abc", false, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        EditorHarness editor(kSkin);
        auto* knob = editor.find<TestKnob>("Cutoff");
        const float before = editor.engineValue("VCF1", "Cut");
        // If the start value equalled the expected one, a row could pass without the typed value
        // having been applied.
        if (row.accepted) {
            ASSERT_NE(before, row.expected);
        }
        editor.press(40, 40, 8);
        editor.release(40, 40, 8);
        editor.press(41, 41, 8, 1, 100);  // within 400 ms and 4 px, Alt held
        editor.release(41, 41, 8);
        ASSERT_TRUE(editor.viewMan().isTextInputOpen());
        EXPECT_EQ(editor.viewMan().getTextInputTarget(), knob);
        // The view manager takes the Alt double click for itself; the knob must not see it as a
        // double click of its own.
        EXPECT_EQ(std::count(knob->events.begin(), knob->events.end(), "double"), 0);
        vexa_test::LogCapture log;
        editor.type(row.typed);
        editor.key(13);
        if (row.accepted) {
            // The value is mapped to the knob's scale and back, so the expected number takes the
            // same rounding as one that went through the knob.
            EXPECT_FLOAT_EQ(editor.engineValue("VCF1", "Cut"), knob->mapValue(0, 0, knob->mapValue(0, 1, row.expected)));
            EXPECT_EQ(editor.viewMan().getUndoName(0), "Change Parameter");
        } else {
            EXPECT_TRUE(log.hasLine(std::string("WARNING: typed value '") + row.typed + "' is not a number")) << log.text();
            EXPECT_EQ(editor.engineValue("VCF1", "Cut"), before);
        }
    }
}

// Picks a parameter by its properties instead of by name, then types the name of its highest value
// in capitals.
TEST(TypedEntry, AValueNameOfASteppedParameter) {
    EditorHarness editor(kSkin);
    // A stepped parameter whose values have names.
    const ParamInfo* named = nullptr;
    // The loop stops at the first match, so afterwards these still hold the texts of the chosen
    // parameter.
    char first[32] = {}, last[32] = {};
    for (int32_t id = 0, n = editor.viewInterface().getNumAllParameters(); id < n && named == nullptr; ++id) {
        const ParamInfo* info = editor.viewInterface().getParamInfo(id, false);
        // A range of at least 2 means three or more steps. Locked parameters are passed over, as
        // the test has to change the value.
        if (info == nullptr || info->kind() != AM_ParamType::kStepped || info->maxValue - info->minValue < 2 ||
            (info->flags & AM_ParamFlag::kLocked) != 0)
            continue;
        const float low = info->minValue, high = info->maxValue;
        editor.viewInterface().getParameterText(id, &low, first);
        editor.viewInterface().getParameterText(id, &high, last);
        // The text must start with a letter, so that it is entered as a name and not as a number,
        // and must differ from the text of the lowest value. The cast is needed because isalpha is
        // undefined for negative char values.
        if (std::isalpha(static_cast<unsigned char>(last[0])) && std::strcmp(first, last) != 0)
            named = info;
    }
    ASSERT_NE(named, nullptr);
    auto* knob = editor.find<TestKnob>("Other");
    // The skin gave Other no parameter, so the one found is connected here. Typed entry is begun
    // directly, without the Alt double click.
    ASSERT_TRUE(knob->connectParameterPort(0, named));
    ASSERT_TRUE(knob->beginTypedValueEntry());
    std::string upper = last;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    editor.type(upper);  // case does not matter
    editor.key(13);
    EXPECT_EQ(editor.viewInterface().getParameterValue(named->ParamID, false), named->maxValue);
}

// Both limits are inclusive: 390 ms after the release makes 400 ms and still counts with 4 px,
// while 401 ms or 5 px does not. A second press with button 3 after one with button 1 is no double
// click either.
TEST(Input, DoubleClicksNeedTheSameButtonWithin400MsAnd4Pixels) {
    struct Row {
        uint32_t afterMs;
        float dx;
        int32_t secondButton;
        bool doubleClick;
    };
    // afterMs counts from the release, which came 10 ms after the first press.
    const Row rows[] = {{90, 0, 1, true}, {390, 4, 1, true}, {391, 0, 1, false}, {90, 5, 1, false}, {90, 0, 3, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.afterMs + 10) + " ms, " + std::to_string(row.dx) + " px, button " + std::to_string(row.secondButton));
        EditorHarness editor(kSkin);
        auto* knob = editor.find<TestKnob>("Other");
        editor.press(110, 30);
        editor.release(110, 30);
        editor.press(110 + row.dx, 30, 0, row.secondButton, row.afterMs);
        editor.release(110 + row.dx, 30, 0, row.secondButton);
        EXPECT_EQ(std::count(knob->events.begin(), knob->events.end(), "double"), row.doubleClick ? 1 : 0);
    }
}

TEST(Input, LeaveOnlyAfterATrueEnter) {
    EditorHarness editor(kSkin);
    auto* cutoff = editor.find<TestKnob>("Cutoff");
    auto* other = editor.find<TestKnob>("Other");
    // Other now refuses the enter. A control that refused is not the hovered one, so it gets
    // neither moves nor a leave.
    other->enterAnswer = false;
    editor.move(30, 30);   // enter Cutoff (true)
    editor.move(32, 30);   // hover
    editor.move(110, 30);  // leave Cutoff, enter Other (false)
    editor.move(112, 30);  // no hover for a refused enter
    editor.move(200, 150); // the root: Other gets no leave
    EXPECT_EQ(cutoff->events, (std::vector<std::string>{"enter", "move", "leave"}));
    EXPECT_EQ(other->events, (std::vector<std::string>{"enter"}));
    editor.move(30, 30);
    // The pointer leaves the window while over Cutoff, which must still get its leave though no
    // other control is entered.
    editor.leave();
    EXPECT_EQ(cutoff->events.back(), "leave");
}

TEST(Input, WheelStepsFormOneUndoGroupUntilTwentyTicksPass) {
    EditorHarness editor(kSkin);
    const int32_t id = cutId(editor);
    const float before = editor.engineValue("VCF1", "Cut");
    // The steps are 3 ticks apart, well under 20, so each one restarts the wait and the edit stays
    // open. After the loop 3 ticks have passed since the last step.
    for (int i = 0; i < 5; ++i) {
        editor.wheel(40, 40, 1);
        editor.tick(3);
    }
    // Five steps share one begun gesture, and it has not ended yet.
    EXPECT_EQ(editor.viewInterface().countGestures(id, 1), 1);
    EXPECT_EQ(editor.viewInterface().countGestures(id, 0), 0);
    editor.tick(16);  // 19 ticks since the last step
    EXPECT_EQ(editor.viewInterface().countGestures(id, 0), 0);
    editor.tick(1);  // the 20th tick without wheel: endParameterEdit
    EXPECT_EQ(editor.viewInterface().countGestures(id, 0), 1);
    EXPECT_EQ(editor.viewMan().getUndoStack().getGroupCount(), 1);
    EXPECT_EQ(editor.viewMan().getUndoName(0), "Wheel Parameter");
    EXPECT_NE(editor.engineValue("VCF1", "Cut"), before);
    // A single undo takes back all five steps, since they belong to one group.
    editor.viewMan().undo();
    EXPECT_EQ(editor.engineValue("VCF1", "Cut"), before);
}

// Only a press that changes the value may leave a group, and a new change after an undo removes
// what could have been redone.
TEST(Input, UndoGroupsOfPresses) {
    EditorHarness editor(kSkin);
    auto* knob = editor.find<TestKnob>("Cutoff");
    AM_UndoStack& undo = editor.viewMan().getUndoStack();
    // A press without change leaves no group.
    editor.press(40, 40);
    editor.release(40, 40);
    EXPECT_EQ(undo.getGroupCount(), 0);
    // Two drags, undo one, a new drag drops the redo.
    auto dragBy = [&](float dy) {
        // Each drag starts at the knob's centre, and a positive dy moves the pointer up the
        // screen.
        editor.press(40, 40);
        editor.drag(40, 40 - dy);
        editor.release(40, 40 - dy);
    };
    dragBy(10);
    dragBy(-20);
    EXPECT_EQ(undo.getGroupCount(), 2);
    editor.viewMan().undo();
    EXPECT_TRUE(editor.viewMan().canRedo());
    dragBy(5);
    EXPECT_FALSE(editor.viewMan().canRedo());
    // Two drags, one undone, then one more: the new group takes the place of the undone one. A
    // count of 3 would mean the old group was kept.
    EXPECT_EQ(undo.getGroupCount(), 2);
    // A key press on the knob goes to it.
    editor.key('a');
    EXPECT_EQ(knob->events.back(), "key 97");
}

// The press makes Other the receiver of keys, and moving the pointer over Cutoff does not change
// that until key control is switched on.
TEST(Input, KeysGoToThePressedControlThenTheTrackedOneWithKeyControl) {
    EditorHarness editor(kSkin);
    auto* cutoff = editor.find<TestKnob>("Cutoff");
    auto* other = editor.find<TestKnob>("Other");
    editor.press(110, 30);
    editor.release(110, 30);
    editor.move(30, 30);  // tracked: Cutoff
    // The call answers false even though Other gets the key, so the return value does not tell
    // whether a control saw it. The 120 in the event is the code of 'x'.
    EXPECT_FALSE(editor.viewMan().handleKeyEvent('x', 0));
    EXPECT_EQ(other->events.back(), "key 120");
    EXPECT_EQ(std::count(cutoff->events.begin(), cutoff->events.end(), "key 120"), 0);
    // With key control on, the control under the pointer comes first, so Cutoff gets the key
    // without ever having been pressed.
    editor.viewMan().setKeyControlEnabled(true);
    editor.key('x');
    EXPECT_EQ(cutoff->events.back(), "key 120");
}

}  // namespace
