#pragma once
// The editor's window as the framework sees it: a rectangle of device pixels that shows the view
// manager's buffer and reports input. An X11 child window when a display and a parent window are
// there, a headless one otherwise. Nothing above the platform folder sees a windowing system's
// types. GUI thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/AM_TextClipboard.h"

namespace AM_Platform {

struct PixelRect { int32_t x, y, width, height; };  // device pixels

// Modifier bits of events and of getModifierState.
inline constexpr int32_t kModifierShift = 1, kModifierRightButton = 2, kModifierControl = 4, kModifierAlt = 8;

// The framework's key codes (other keys carry their character).
inline constexpr int32_t kKeyHome = 1, kKeyEnd = 4, kKeyBackSpace = 8, kKeyTab = 9, kKeyReturn = 13, kKeyEscape = 27,
                         kKeyLeft = 28, kKeyRight = 29, kKeyUp = 30, kKeyDown = 31, kKeySpace = 32,
                         kKeyPageUp = 11, kKeyPageDown = 12;

enum CursorKind : int32_t { kCursorArrow, kCursorWait, kCursorText, kCursorHand, kCursorMove };

struct WindowEvent {
    enum Kind { MouseDown, MouseUp, MouseMove, MouseLeave, Wheel, Key, Text,
                FocusIn, FocusOut, Expose, DragEnter, DragOver, DragLeave, Drop } kind = MouseMove;
    float x = 0, y = 0; int32_t button = 0; int32_t modifiers = 0;   // modifier bits above
    float wheelSteps = 0; int32_t key = 0; std::string text;         // key: the codes above
    std::vector<std::string> paths; int32_t action = 0; uint32_t timeMs = 0;
};

class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onWindowEvent(const WindowEvent& event) = 0;
    // The effect answered to a drag source over the window; 0 refuses the drop.
    virtual int32_t onDragFeedback(const WindowEvent& event) = 0;
};

class EditorWindow {
public:
    virtual ~EditorWindow() = default;
    virtual void* getHandle() = 0;                                    // X11 Window id, or null
    virtual void setSize(int32_t width, int32_t height) = 0;
    // Shows the rectangles of a buffer of 32-bit B, G, R, A pixels (stride in bytes).
    virtual void present(const uint8_t* bgra, int32_t stride, std::span<const PixelRect> rects) = 0;
    virtual int32_t getModifierState() = 0;                           // negative: none can be read
    virtual void setCursor(int32_t kind) = 0;                         // a CursorKind
    virtual void requestKeyboardFocus(bool take) = 0;                 // text entry only
    virtual int32_t getConnectionFd() = 0;                            // -1 when nothing to poll
    virtual void processPendingEvents() = 0;                          // delivers to the listener
    virtual bool waitForEvent(int32_t timeoutMs) = 0;                 // nested loops
    virtual bool startDrag(const std::vector<std::string>& paths, int32_t allowed, int32_t& chosen) = 0;
    // The clipboard this window's editor reads and writes.
    virtual TextClipboard& getClipboard() { return memoryClipboard(); }
};

// The part of a rectangle that a window of width x height can show from a buffer whose rows are
// stride bytes long; false when nothing of it is left.
inline bool clipPresentRect(const PixelRect& rect, int32_t width, int32_t height, int32_t stride, PixelRect& clipped) {
    const int64_t x0 = rect.x > 0 ? rect.x : 0, y0 = rect.y > 0 ? rect.y : 0;
    int64_t x1 = int64_t(rect.x) + rect.width, y1 = int64_t(rect.y) + rect.height;
    x1 = x1 < width ? x1 : width;
    x1 = x1 < stride / 4 ? x1 : stride / 4;
    y1 = y1 < height ? y1 : height;
    if (x1 <= x0 || y1 <= y0)
        return false;
    clipped = PixelRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    return true;
}

// The platform window for an editor inside the parent (a host's X11 window id): headless without
// a parent, without a display, when the parent is no window or when VEXA_HEADLESS is set to 1.
std::unique_ptr<EditorWindow> createEditorWindow(void* parent, int32_t width, int32_t height,
                                                 WindowListener& listener);

}  // namespace AM_Platform
