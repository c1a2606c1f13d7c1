/*
 * Simulates an editor window in memory, with a pixel buffer for a screen and a queue for an event
 * source. The inject methods build events and hand them to queue, which stamps them with the
 * window's clock and appends them. Nothing reaches the listener until processPendingEvents runs,
 * and that takes events from the front until none is left. Output goes the other way: present
 * clips each rectangle, records it and copies its pixels into the screen buffer.
 */
#include "platform/AM_HeadlessWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace AM_Platform {

HeadlessWindow::HeadlessWindow(int32_t width, int32_t height, WindowListener& listener) : listener_(listener) {
    setSize(width, height);
}

void HeadlessWindow::setSize(int32_t width, int32_t height) {
    // A negative size becomes 0 before the casts below; cast directly, -1 would turn into a huge
    // size_t.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    screen_.assign(size_t(width_) * size_t(height_), 0);
}

void HeadlessWindow::present(const uint8_t* bgra, int32_t stride, std::span<const PixelRect> rects) {
    // Counted before the check, so a call without a usable buffer raises the count but records no
    // rectangle.
    ++presentCount_;
    if (bgra == nullptr || stride <= 0)
        return;
    // The buffer's rows are stride bytes long; nothing beyond them or the screen is read.
    for (const PixelRect& rect : rects) {
        PixelRect r;
        if (!clipPresentRect(rect, width_, height_, stride, r))
            continue;
        // The clipped rectangle is recorded, not the one passed in.
        presented_.push_back(r);
        for (int32_t y = r.y; y < r.y + r.height; ++y)
            std::memcpy(&screen_[size_t(y) * size_t(width_) + size_t(r.x)], bgra + size_t(y) * size_t(stride) + size_t(r.x) * 4,
                        size_t(r.width) * 4);
    }
}

uint32_t HeadlessWindow::screenPixel(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ ? screen_[size_t(y) * size_t(width_) + size_t(x)] : 0;
}

void HeadlessWindow::requestKeyboardFocus(bool take) {
    focusRequests_.push_back(take);
    focus_ = take;
}

void HeadlessWindow::queue(WindowEvent event) {
    // The stamp is the time of injection: a later advanceTime does not alter events already
    // waiting.
    event.timeMs = timeMs_;
    pending_.push_back(std::move(event));
}

void HeadlessWindow::processPendingEvents() {
    // An event's handler may run a nested loop that delivers the ones after it.
    while (!pending_.empty()) {
        // Taken out of the queue before the handler runs, so a nested call cannot deliver it twice
        // and new injections cannot invalidate it.
        WindowEvent event = std::move(pending_.front());
        pending_.pop_front();
        if (event.kind == WindowEvent::DragOver) {
            lastFeedback_ = listener_.onDragFeedback(event);
            WindowEvent end = event;
            end.kind = lastFeedback_ != 0 ? WindowEvent::Drop : WindowEvent::DragLeave;
            if (end.kind == WindowEvent::Drop)
                end.action = lastFeedback_;
            // Put at the front so that the drop or leave comes before events still waiting behind
            // the drag. It is a copy of the DragOver event, so position, paths and time stay the
            // same.
            pending_.push_front(std::move(end));
        } else {
            listener_.onWindowEvent(event);
        }
    }
}

bool HeadlessWindow::waitForEvent(int32_t) { return !pending_.empty(); }

bool HeadlessWindow::startDrag(const std::vector<std::string>& paths, int32_t, int32_t& chosen) {
    drags_.push_back(paths);
    // The drag is only recorded; the caller is told that none took place.
    chosen = 0;
    return false;
}

namespace {
WindowEvent mouse(WindowEvent::Kind kind, float x, float y, int32_t button, int32_t modifiers) {
    WindowEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.button = button;
    event.modifiers = modifiers;
    return event;
}
}  // namespace

void HeadlessWindow::injectMouseDown(float x, float y, int32_t button, int32_t modifiers) {
    queue(mouse(WindowEvent::MouseDown, x, y, button, modifiers));
}

void HeadlessWindow::injectMouseMove(float x, float y, int32_t modifiers) { queue(mouse(WindowEvent::MouseMove, x, y, 0, modifiers)); }

void HeadlessWindow::injectMouseUp(float x, float y, int32_t button, int32_t modifiers) {
    queue(mouse(WindowEvent::MouseUp, x, y, button, modifiers));
}

void HeadlessWindow::injectMouseLeave() { queue(mouse(WindowEvent::MouseLeave, 0, 0, 0, modifiers_)); }

void HeadlessWindow::injectWheel(float x, float y, float steps, int32_t modifiers) {
    WindowEvent event = mouse(WindowEvent::Wheel, x, y, 0, modifiers);
    event.wheelSteps = steps;
    queue(std::move(event));
}

void HeadlessWindow::injectKey(int32_t key, int32_t modifiers) {
    WindowEvent event;
    event.kind = WindowEvent::Key;
    event.key = key;
    event.modifiers = modifiers;
    queue(std::move(event));
}

void HeadlessWindow::injectText(const std::string& text) {
    WindowEvent event;
    event.kind = WindowEvent::Text;
    event.text = text;
    event.modifiers = modifiers_;
    queue(std::move(event));
}

void HeadlessWindow::injectFocus(bool in) {
    WindowEvent event;
    event.kind = in ? WindowEvent::FocusIn : WindowEvent::FocusOut;
    queue(std::move(event));
}

void HeadlessWindow::injectDrop(const std::vector<std::string>& paths, float x, float y, int32_t keys) {
    WindowEvent event = mouse(WindowEvent::DragEnter, x, y, 0, keys);
    event.paths = paths;
    // Queued as a copy, because the same event with its paths is reused for DragOver.
    queue(event);
    event.kind = WindowEvent::DragOver;
    queue(std::move(event));
}

}  // namespace AM_Platform
