#pragma once
// An editor window without a display: `present` copies into a "screen" buffer of its own and
// records the rectangles; input is injected, queued and delivered by processPendingEvents (as a
// real window delivers what arrived on its connection); modifier state is what was set; focus
// requests, cursors and drags are recorded. Used when no display is there and by the tests.
// GUI thread only.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/AM_EditorWindow.h"

namespace AM_Platform {

class HeadlessWindow : public EditorWindow {
public:
    HeadlessWindow(int32_t width, int32_t height, WindowListener& listener);

    void* getHandle() override { return nullptr; }
    // The screen gets the new size, cleared to transparent black.
    void setSize(int32_t width, int32_t height) override;
    void present(const uint8_t* bgra, int32_t stride, std::span<const PixelRect> rects) override;
    int32_t getModifierState() override { return modifiers_; }
    void setCursor(int32_t kind) override { cursor_ = kind; }
    void requestKeyboardFocus(bool take) override;
    int32_t getConnectionFd() override { return -1; }
    void processPendingEvents() override;
    // True when injected events wait; never sleeps (nothing else can bring one).
    bool waitForEvent(int32_t timeoutMs) override;
    bool startDrag(const std::vector<std::string>& paths, int32_t allowed, int32_t& chosen) override;

    // Injection. Events carry the window's clock (advanceTime) and, for the mouse, the given
    // modifiers. injectDrop sends enter, then over (answered through onDragFeedback), then the
    // drop when the answer was not 0, else leave.
    void injectMouseDown(float x, float y, int32_t button = 1, int32_t modifiers = 0);
    void injectMouseMove(float x, float y, int32_t modifiers = 0);
    void injectMouseUp(float x, float y, int32_t button = 1, int32_t modifiers = 0);
    void injectMouseLeave();
    void injectWheel(float x, float y, float steps, int32_t modifiers = 0);
    void injectKey(int32_t key, int32_t modifiers = 0);
    void injectText(const std::string& text);
    void injectFocus(bool in);
    void injectDrop(const std::vector<std::string>& paths, float x, float y, int32_t keys = 0);
    void setModifierState(int32_t modifiers) { modifiers_ = modifiers; }
    void advanceTime(uint32_t ms) { timeMs_ += ms; }
    size_t pendingEventCount() const { return pending_.size(); }

    // What was shown and asked for.
    int32_t getWidth() const { return width_; }
    int32_t getHeight() const { return height_; }
    // The screen's 0xAARRGGBB word at (x, y) as presented; 0 outside.
    uint32_t screenPixel(int32_t x, int32_t y) const;
    const std::vector<uint32_t>& screen() const { return screen_; }
    const std::vector<PixelRect>& presentedRects() const { return presented_; }
    int32_t presentCount() const { return presentCount_; }
    void clearPresented() { presented_.clear(); presentCount_ = 0; }
    int32_t getCursor() const { return cursor_; }
    bool hasKeyboardFocus() const { return focus_; }
    const std::vector<bool>& focusRequests() const { return focusRequests_; }
    const std::vector<std::vector<std::string>>& startedDrags() const { return drags_; }
    int32_t lastDragFeedback() const { return lastFeedback_; }

private:
    void queue(WindowEvent event);

    WindowListener& listener_;
    int32_t width_ = 0, height_ = 0;
    std::vector<uint32_t> screen_;
    std::vector<PixelRect> presented_;
    int32_t presentCount_ = 0;
    std::deque<WindowEvent> pending_;
    int32_t modifiers_ = 0;
    uint32_t timeMs_ = 0;
    int32_t cursor_ = kCursorArrow;
    bool focus_ = false;
    std::vector<bool> focusRequests_;
    std::vector<std::vector<std::string>> drags_;
    int32_t lastFeedback_ = 0;
};

}  // namespace AM_Platform
