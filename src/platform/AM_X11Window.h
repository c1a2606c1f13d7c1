#pragma once
// The editor's X11 window: a child of the host's window on a connection of its own, with the
// client side of XEmbed. Presses report button 1 (left) or 3 (right, also with modifier bit 2;
// the left Super key with the left button counts as right). It shows the view manager's buffer with XPutImage, turns the server's
// input into window events, owns the CLIPBOARD selection for its editor, never takes the
// keyboard focus on a click (the host keeps its shortcuts) and takes it only while a text entry
// asks for it. X errors on the editors' connections are logged and swallowed; errors on any other
// connection go to the handler that was installed before. GUI thread only (the thread that
// created the window uses its connection, nothing else does).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/AM_EditorWindow.h"

struct _XDisplay;

namespace AM_Platform {

class X11DndTarget;

class X11Window final : public EditorWindow {
public:
    // A window inside the parent window id, or null with a log line when no display can be opened
    // or the parent is no window.
    static std::unique_ptr<X11Window> create(unsigned long parent, int32_t width, int32_t height,
                                             WindowListener& listener);
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    void* getHandle() override;
    // The editor's size: the window and the image it shows.
    void setSize(int32_t width, int32_t height) override;
    void present(const uint8_t* bgra, int32_t stride, std::span<const PixelRect> rects) override;
    int32_t getModifierState() override;
    void setCursor(int32_t kind) override;
    // With an embedder: XEMBED_REQUEST_FOCUS; otherwise the focus is taken with XSetInputFocus and
    // given back to the window that had it. Keys reach this window only in between.
    void requestKeyboardFocus(bool take) override;
    int32_t getConnectionFd() override;
    void processPendingEvents() override;
    bool waitForEvent(int32_t timeoutMs) override;
    bool startDrag(const std::vector<std::string>& paths, int32_t allowed, int32_t& chosen) override;
    TextClipboard& getClipboard() override;

    // What the tests and the embedding code look at.
    _XDisplay* getDisplay() const { return display_; }
    unsigned long getWindow() const { return window_; }
    unsigned long getEmbedder() const { return embedder_; }   // 0 until EMBEDDED_NOTIFY
    int32_t getWindowWidth() const { return windowWidth_; }   // as the server last reported
    int32_t getWindowHeight() const { return windowHeight_; }
    bool isWindowGone() const { return gone_; }               // destroyed with its parent
    int32_t getPresentCount() const { return presentCount_; }
    int32_t getExposeCount() const { return exposeCount_; }   // exposes answered from the buffer

    struct Clipboard;

private:
    X11Window(_XDisplay* display, WindowListener& listener);
    bool build(unsigned long parent, int32_t width, int32_t height);
    void allocateImage(int32_t width, int32_t height);
    void putRect(const PixelRect& rect);
    void handle(void* xevent);
    void handleKey(void* xevent);
    void handleClientMessage(void* xevent);
    void sendEmbedderMessage(long message, long detail);
    void setKeyboardEvents(bool on);

    _XDisplay* display_ = nullptr;
    WindowListener& listener_;
    unsigned long window_ = 0, parent_ = 0, embedder_ = 0, focusBefore_ = 0, colormap_ = 0, xembed_ = 0;
    void* gc_ = nullptr;
    void* image_ = nullptr;           // the XImage over buffer_
    std::vector<uint32_t> buffer_;    // what the window shows, in the server's pixel order
    int32_t width_ = 0, height_ = 0, windowWidth_ = 0, windowHeight_ = 0;
    bool gone_ = false, keyboardFocus_ = false, embedderActive_ = false;
    int32_t presentCount_ = 0, exposeCount_ = 0;
    unsigned long cursors_[5] = {};
    void* inputMethod_ = nullptr;
    void* inputContext_ = nullptr;
    std::vector<unsigned long> unknownKeysLogged_;
    std::unique_ptr<Clipboard> clipboard_;
    std::unique_ptr<X11DndTarget> dnd_;  // drops from file managers (XDND)
};

}  // namespace AM_Platform
