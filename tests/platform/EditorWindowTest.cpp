/*
 * Drives the headless editor window and the time stamp type with no display attached. A Recorder
 * is given to the window as its listener and stores what it receives, so the checks compare its
 * list with what was injected. Injected input waits in the window until processPendingEvents runs,
 * and the Recorder can run that same loop again from inside a handler. Pixels that were presented
 * are read back through screenPixel, and event times follow advanceTime.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/AM_EditorWindow.h"
#include "platform/AM_HeadlessWindow.h"
#include "platform/AM_TimeStamp.h"

namespace {

using AM_Platform::HeadlessWindow;
using AM_Platform::PixelRect;
using AM_Platform::WindowEvent;

// The window pointer must be set before nestOnFirstDown is turned on, because the handler uses it
// without a null check.
struct Recorder : AM_Platform::WindowListener {
    std::vector<WindowEvent> events;
    // Returned from every onDragFeedback call. Zero turns the drop down; a nonzero value comes
    // back as the action of the Drop event.
    int32_t feedback = 1;
    HeadlessWindow* window = nullptr;
    bool nestOnFirstDown = false;
    void onWindowEvent(const WindowEvent& event) override {
        // Stored before the nested loop starts, so the outer event stands ahead of the events
        // delivered inside it.
        events.push_back(event);
        // A nested loop inside a handler delivers the events after this one.
        if (nestOnFirstDown && event.kind == WindowEvent::MouseDown) {
            // Cleared before looping, so another MouseDown delivered by the nested loop would not
            // open a further loop.
            nestOnFirstDown = false;
            // The loop ends when waitForEvent reports nothing more to deliver.
            while (window->waitForEvent(10))
                window->processPendingEvents();
        }
    }
    int32_t onDragFeedback(const WindowEvent& event) override {
        events.push_back(event);
        return feedback;
    }
};

TEST(HeadlessWindow, PresentCopiesOnlyTheRectanglesInsideScreenAndBuffer) {
    Recorder recorder;
    // The screen is wider than the buffer below, 8 columns against 6, so columns 6 and 7 have no
    // source pixel.
    auto window = AM_Platform::createEditorWindow(nullptr, 8, 4, recorder);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getHandle(), nullptr);
    EXPECT_EQ(window->getConnectionFd(), -1);
    auto& headless = static_cast<HeadlessWindow&>(*window);

    // A buffer of 6 x 4 pixels, each word naming its position.
    std::vector<uint32_t> buffer(6 * 4);
    // The low byte holds x and the next one y, so pixel (5, 3) is 0xFF000305 and a misplaced copy
    // shows where it came from.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            buffer[size_t(y * 6 + x)] = 0xFF000000u | uint32_t(y << 8 | x);
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    // Each is x, y, width, height. {-3, -3, 4, 4} covers -3 to 0 on both axes and keeps only pixel
    // (0, 0); {4, 2, 100, 100} keeps columns 4 and 5 of rows 2 and 3.
    const PixelRect rects[] = {{1, 1, 2, 2}, {-3, -3, 4, 4}, {4, 2, 100, 100}, {7, 0, 0, 3}};
    window->present(bytes, 6 * 4, rects);

    EXPECT_EQ(headless.presentCount(), 1);
    ASSERT_EQ(headless.presentedRects().size(), 3u);  // the empty one is left out
    EXPECT_EQ(headless.presentedRects()[1].width, 1);  // clipped at the screen's top left
    EXPECT_EQ(headless.presentedRects()[2].width, 2);  // clipped at the buffer's right edge
    EXPECT_EQ(headless.screenPixel(1, 1), 0xFF000101u);
    EXPECT_EQ(headless.screenPixel(2, 2), 0xFF000202u);
    EXPECT_EQ(headless.screenPixel(0, 0), 0xFF000000u);
    EXPECT_EQ(headless.screenPixel(5, 3), 0xFF000305u);
    EXPECT_EQ(headless.screenPixel(6, 3), 0u);  // beyond the buffer: never read
    EXPECT_EQ(headless.screenPixel(3, 0), 0u);  // not presented
    EXPECT_EQ(headless.screenPixel(-1, 0), 0u);

    // A null buffer still counts as a present.
    window->present(nullptr, 24, rects);
    EXPECT_EQ(headless.presentCount(), 2);
    EXPECT_EQ(headless.presentedRects().size(), 3u);
    // A new size drops the old contents: pixel (1, 1) is still inside 3 x 3, yet reads 0
    // afterwards.
    window->setSize(3, 3);
    EXPECT_EQ(headless.getWidth(), 3);
    EXPECT_EQ(headless.screenPixel(1, 1), 0u);
}

TEST(HeadlessWindow, InjectedEventsArriveInOrderWithClockModifiersAndDropAnswers) {
    Recorder recorder;
    HeadlessWindow window(100, 100, recorder);
    recorder.window = &window;
    window.setModifierState(AM_Platform::kModifierShift);
    EXPECT_EQ(window.getModifierState(), 1);

    // The modifiers passed here win over the window's own state: the recorded event carries Alt
    // alone, although Shift was set above.
    window.injectMouseDown(10, 20, 1, AM_Platform::kModifierAlt);
    // Events take their time when injected, not when delivered: the press keeps 0 and the move
    // gets 250, though both are delivered later.
    window.advanceTime(250);
    window.injectMouseMove(11, 21);
    window.injectMouseUp(12, 22);
    window.injectWheel(5, 5, -1.0f);
    window.injectKey(AM_Platform::kKeyReturn);
    window.injectText("Täst");
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(window.waitForEvent(0));
    // The MouseDown handler now drains the other five events itself. The outer call must not
    // deliver them a second time, which the size check below would show.
    recorder.nestOnFirstDown = true;
    window.processPendingEvents();
    EXPECT_FALSE(window.waitForEvent(0));

    const std::vector<WindowEvent::Kind> kinds{WindowEvent::MouseDown, WindowEvent::MouseMove, WindowEvent::MouseUp,
                                               WindowEvent::Wheel, WindowEvent::Key, WindowEvent::Text};
    ASSERT_EQ(recorder.events.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(recorder.events[i].kind, kinds[i]) << i;
    EXPECT_EQ(recorder.events[0].modifiers, AM_Platform::kModifierAlt);
    EXPECT_EQ(recorder.events[0].timeMs, 0u);
    EXPECT_EQ(recorder.events[1].timeMs, 250u);
    EXPECT_EQ(recorder.events[3].wheelSteps, -1.0f);
    EXPECT_EQ(recorder.events[4].key, 13);
    EXPECT_EQ(recorder.events[5].text, "Täst");

    for (const int32_t answer : {2, 0}) {
        recorder.events.clear();
        recorder.feedback = answer;
        // One call yields three events, and the listener's answer decides whether the last is a
        // Drop or a DragLeave.
        window.injectDrop({"/tmp/a.png"}, 30, 40, AM_Platform::kModifierControl);
        window.processPendingEvents();
        ASSERT_EQ(recorder.events.size(), 3u);
        EXPECT_EQ(recorder.events[0].kind, WindowEvent::DragEnter);
        EXPECT_EQ(recorder.events[1].kind, WindowEvent::DragOver);
        EXPECT_EQ(recorder.events[2].kind, answer != 0 ? WindowEvent::Drop : WindowEvent::DragLeave);
        EXPECT_EQ(recorder.events[2].paths, std::vector<std::string>{"/tmp/a.png"});
        EXPECT_EQ(recorder.events[2].action, answer);
        EXPECT_EQ(window.lastDragFeedback(), answer);
    }

    window.requestKeyboardFocus(true);
    window.requestKeyboardFocus(false);
    EXPECT_EQ(window.focusRequests(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(window.hasKeyboardFocus());
    window.setCursor(AM_Platform::kCursorText);
    EXPECT_EQ(window.getCursor(), AM_Platform::kCursorText);
    // Starts at -1 so that the 0 checked below proves startDrag wrote it even though it returned
    // false.
    int32_t chosen = -1;
    EXPECT_FALSE(window.startDrag({"/tmp/b.txt"}, 1, chosen));
    EXPECT_EQ(chosen, 0);
    ASSERT_EQ(window.startedDrags().size(), 1u);
}

TEST(TimeStamp, StampsAreMicrosecondsInNanosecondsAndDoNotOverflow) {
    const AM_TimeStamp first;
    EXPECT_EQ(first.elapsed, 0);
    // The unit is nanoseconds but the step is a whole microsecond, so the last three digits are
    // zero.
    EXPECT_EQ(first.stamp % 1000, 0);
    AM_TimeStamp later;
    later.restart();
    // Two stamps taken within the same microsecond are equal, hence not a strict comparison.
    EXPECT_GE(later.stamp, first.stamp);

    struct Case { int64_t counter, frequency, nanoseconds; };
    const int64_t big = std::numeric_limits<int64_t>::max() / 1000;  // about 106 days in nanoseconds
    // 1999 ticks at 1 GHz hold one whole microsecond, giving 1000; 30 ticks at 3 Hz are ten
    // seconds. Multiplying big by a million before dividing would pass the 64-bit range. A zero or
    // negative frequency gives 0 instead of a division.
    for (const Case& c : {Case{1999, 1000000000, 1000}, Case{1234567891, 1000000000, 1234567000},
                          Case{30, 3, 10000000000}, Case{big, 1000000000, big / 1000 * 1000},
                          Case{5, 0, 0}, Case{5, -1, 0}}) {
        EXPECT_EQ(AM_TimeStamp::toNanoseconds(c.counter, c.frequency), c.nanoseconds) << c.counter << " " << c.frequency;
    }
}

}  // namespace
