// The editor's modal boxes, InterCom, commands, and what a deleted control leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/messages/AM_InterComObject.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_View_Interface.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/GuiTestTypes.h"
#include "guisupport/TestBoxes.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::EditorHarness;
using vexa_test::TestBox;
using vexa_test::TestKnob;

// Cutoff covers x and y from 20 to 60, so the presses and moves at (30, 30), (35, 35) and (40, 40)
// in these tests fall on it whenever nothing is in the way.
const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
    "CONTROL type='TestKnob' name='Cutoff' parent='Root' bounds='20 20 40 40'\n"
    "PARAMETER control='Cutoff' port='Knob Value' module='VCF1' parameter='Cut'\n"
    "CONTROL type='TestKnob' name='Other' parent='Root' bounds='100 20 40 40'\n";

TEST(ModalBoxes, ShownOneAfterTheOtherAndDeletedWhenDone) {
    EditorHarness editor(kSkin);
    AM_ViewMan& vm = editor.viewMan();
    // The boxes write here through a pointer, and the vector is destroyed before the editor, so
    // the test has to bring all three boxes to their end while it still exists.
    std::vector<std::string> log;
    EXPECT_FALSE(vm.executeCommand(AM_ViewMan::kCommandConfirm));  // no box: nothing
    vm.pushModalBox(new TestBox(&vm, "first", &log));
    // The last argument makes init fail. Such a box must be deleted without being shown and must
    // not hold up the one queued behind it.
    vm.pushModalBox(new TestBox(&vm, "broken", &log, false));
    vm.pushModalBox(new TestBox(&vm, "second", &log));
    EXPECT_TRUE(log.empty());  // nothing before the tick
    editor.tick();
    // One box at a time: the other two are not even initialised while the first is up.
    EXPECT_EQ(log, (std::vector<std::string>{"first init", "first show"}));

    // While the box is up a press outside it reaches no control.
    auto* knob = editor.find<TestKnob>("Cutoff");
    editor.press(40, 40);
    editor.release(40, 40);
    EXPECT_TRUE(knob->events.empty());

    log.clear();
    // Confirming closes and hides the box at once but leaves its deletion to the next tick, so the
    // box is not destroyed in the middle of its own command.
    EXPECT_TRUE(vm.executeCommand(AM_ViewMan::kCommandConfirm));
    EXPECT_EQ(log, (std::vector<std::string>{"first confirm", "first close", "first hide"}));
    log.clear();
    editor.tick();  // the done box goes; the broken one is deleted unseen; the second shows
    EXPECT_EQ(log, (std::vector<std::string>{"first deleted", "broken init", "broken deleted", "second init", "second show"}));
    log.clear();
    editor.key(27);  // escape is the shown box's abort
    EXPECT_EQ(log.front(), "second abort");
    editor.tick();
    EXPECT_EQ(vm.getCurrentModalBox(), nullptr);
    // The same press as before now reaches the knob, which shows that it was the box that kept it
    // away.
    editor.press(40, 40);
    editor.release(40, 40);
    EXPECT_FALSE(knob->events.empty());
}

TEST(ModalBoxes, NoticesGoThroughTheFactoryOrTheLog) {
    vexa_test::TestNoticeFactory* factory = nullptr;
    EditorHarness editor(kSkin);
    {
        vexa_test::LogCapture log;
        // With no factory in existence yet, the notice becomes a log line made of headline, colon
        // and text.
        editor.viewMan().queueNotice(0, "Headline", "Only logged");
        EXPECT_TRUE(log.hasLine("Headline: Only logged"));
    }
    vexa_test::TestNoticeFactory notices;  // its boxes log into it: gone before the editor
    factory = &notices;
    editor.viewMan().queueNotice(0, "Headline", "Boxed");
    // The factory is asked as soon as the notice is queued, but its box waits for the tick before
    // it is initialised and shown, as any pushed box does.
    ASSERT_EQ(factory->notices.size(), 1u);
    editor.tick();
    EXPECT_EQ(factory->boxLog, (std::vector<std::string>{"notice1 init", "notice1 show"}));
    editor.viewMan().executeCommand(AM_ViewMan::kCommandConfirm);
    editor.tick();  // deleted while its log lives
}

// A control that records what InterCom brings it and may post while it is told.
struct Listener : AM_ViewControl {
    using AM_ViewControl::AM_ViewControl;
    // Subject and body are joined by a bar so that one string compare checks both. With postBack
    // set, the control posts a new message while the current delivery is still running.
    void receiveCom(const char* subject, const char* body) override {
        heard.push_back(std::string(subject) + "|" + body);
        if (postBack)
            getViewMan()->postInterComMessage("iCom", "ECHO", "again");
    }
    std::vector<std::string> heard;
    bool postBack = false;
};

TEST(InterCom, DeliveryToTheViewManagerByNameAndByKind) {
    vexa_test::TestNoticeFactory notices;  // outlives the editor and its boxes
    EditorHarness editor(kSkin);
    AM_ViewMan& vm = editor.viewMan();
    auto* listener = new Listener(&vm, AM_Rect{0, 0, 10, 10});
    listener->setName("Listener");
    vm.getRootControl()->addChild(listener);
    AM_InterComObject* channel = editor.viewInterface().getInterComObject();
    ASSERT_NE(channel, nullptr);

    // Three ways to address a receiver: the name of one control, the word ViewObject for controls
    // as a kind, and ViewMan for the view manager itself. Nothing is delivered until the tick.
    channel->queueMessage("Listener", "HELLO", "by name");
    channel->queueMessage("ViewObject", "ALL", "by kind");
    channel->queueMessage("ViewMan", "COM_LATENCY_EMERGENCY", "reset");
    listener->postBack = true;  // a receiver that posts while it is told
    editor.tick();
    // At least two rather than exactly two, because the messages posted back during delivery may
    // arrive as well.
    ASSERT_GE(listener->heard.size(), 2u);
    EXPECT_EQ(listener->heard[0], "HELLO|by name");
    EXPECT_EQ(listener->heard[1], "ALL|by kind");
    ASSERT_EQ(notices.notices.size(), 1u);
    EXPECT_EQ(notices.notices[0].headline, "Base Latency Reset");
    EXPECT_EQ(notices.notices[0].kind, AM_NoticeBoxFactory::kBaseLatencyEmergency);
    // The latency message does two things: it raises the notice checked above and stores YES in
    // the audio preferences.
    const char* stored = vm.getPreferenceValue("AudioPrefs", "BaseLatencyBuffer16", 0);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored, "YES");
}

TEST(InterCom, BadMessagesAreRefusedWithALogLine) {
    EditorHarness editor(kSkin);
    AM_ViewMan& vm = editor.viewMan();
    vexa_test::LogCapture log;
    // One character over the limit: 32 are refused for the addressee and for the subject alike,
    // while a name of 31 is accepted below.
    const std::string longName(32, 'a');
    EXPECT_FALSE(vm.postInterComMessage(longName.c_str(), "S", "B"));
    EXPECT_TRUE(log.has("addressee too long"));
    EXPECT_FALSE(vm.postInterComMessage("AudioMan", longName.c_str(), "B"));
    EXPECT_TRUE(log.has("subject too long"));
    EXPECT_FALSE(vm.postInterComMessage(nullptr, "S", "B"));
    EXPECT_TRUE(vm.postInterComMessage(std::string(31, 'b').c_str(), "S", "B"));
    // Texts without markers, and bodies over 1024 bytes, arrive without harm.
    AM_InterComObject* channel = editor.viewInterface().getInterComObject();
    // Put straight into the ring, past the checks of postInterComMessage, so the receiving side
    // has to cope with the 3000 characters itself.
    channel->ring().queueMessage("ViewMan", "COM_WARNING_DIALOG", std::string(3000, 'x').c_str());
    editor.tick();
    EXPECT_FALSE(log.has("CAN'T FIND"));
}

TEST(DeletedControls, NoReferenceIsLeftBehind) {
    EditorHarness editor(kSkin);
    AM_ViewMan& vm = editor.viewMan();
    auto* knob = editor.find<TestKnob>("Cutoff");
    // From here to the wheel call the knob is entered in each place where the view manager can
    // hold a control: timer chain, overlays, hover, capture, text input and pending hover.
    knob->addObjectFlags(AM_GuiObject::kFlagTimerChain);
    vm.addToTimerChain(knob);
    vm.setOverlayControl(knob, true);
    editor.move(30, 30);   // hovered
    editor.press(40, 40);  // captured
    char buffer[8] = "x";
    ASSERT_TRUE(vm.setTextInputTarget(knob, sizeof(buffer), buffer, 1, false));  // the text target
    vm.setPendingHover(knob);
    editor.wheel(40, 40, 1);
    // Deleted directly while all those references are set, so the destruction of the control
    // itself has to clear them.
    delete knob;
    EXPECT_EQ(vm.getCapturedControl(), nullptr);
    EXPECT_EQ(vm.getTrackedControl(), nullptr);
    EXPECT_FALSE(vm.isTextInputOpen());
    EXPECT_TRUE(vm.getOverlayControls().empty());
    EXPECT_TRUE(vm.getTimerChain().empty());
    // Everything that could still point at it runs.
    editor.drag(40, 10);
    // The events repeat the routes set up before: drag and release go to the captured control, the
    // key to the text target, and the tick runs the timer chain. A pointer left in one of them
    // would be used here.
    editor.release(40, 10);
    editor.wheel(40, 40, 1);
    editor.key('a');
    editor.move(35, 35);
    editor.tick(25);
    EXPECT_EQ(vm.getCapturedControl(), nullptr);
}

TEST(Commands, UndoRedoAndBadInput) {
    EditorHarness editor(kSkin);
    AM_ViewMan& vm = editor.viewMan();
    vexa_test::LogCapture log;
    EXPECT_FALSE(vm.runMenu());
    EXPECT_TRUE(log.hasLine("AM_ViewMan::runMenu without beginMenu"));
    EXPECT_FALSE(vm.executeCommand(0x756E646F));  // 'undo' with nothing to undo
    // A code that no command has is answered with false, like a command that has nothing to do.
    EXPECT_FALSE(vm.executeCommand(0x12345678));
    vm.pushModalBox(nullptr);
    EXPECT_TRUE(log.has("pushModalBox: no box"));
    // A negative index together with a null value, then an index far beyond the parameters: both
    // must be turned away before the value is read.
    vm.getViewInterface()->view_setParameter(-1, nullptr);
    const float v = 1.0f;
    vm.getViewInterface()->view_setParameter(1 << 20, &v);
    EXPECT_TRUE(log.has("view_setParameter with paramID"));
    // Comparisons with NaN are false, so such a point lies inside no bounds; the infinite wheel
    // step would carry any value it is added to out of range. The closing tick shows that the
    // editor still runs.
    vm.handleMouseDown(vec2{std::nanf(""), 0}, 0);
    vm.handleMouseWheel(vec2{10, 10}, 0, std::numeric_limits<float>::infinity());
    editor.tick();
}

}  // namespace
