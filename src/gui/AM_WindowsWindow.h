#pragma once
// The editor's window as the adapters see it: makes the platform window (X11 inside a host's
// window when a display is there, headless otherwise), forwards its events to the view manager
// and presents the view manager's buffer. Deleting it destroys the window. GUI thread only.
#include <cstdint>
#include <memory>

#include "gui/AM_MenuOverlay.h"
#include "platform/AM_EditorWindow.h"

class AM_AGG_ViewMan;

// A window with a display shows the editor's menus inside the editor (AM_MenuOverlay); a
// headless one leaves the view manager's headless answers in place.
class AM_WindowsWindow : public AM_Platform::WindowListener, private AM_MenuOverlay::Host {
public:
    AM_WindowsWindow(int32_t width, int32_t height, void* parentWindow, AM_AGG_ViewMan* viewMan);
    ~AM_WindowsWindow() override;
    AM_WindowsWindow(const AM_WindowsWindow&) = delete;
    AM_WindowsWindow& operator=(const AM_WindowsWindow&) = delete;

    void setSize(int32_t width, int32_t height);
    // The X11 window id, or null.
    void* getHandle();
    AM_Platform::EditorWindow& getPlatformWindow() { return *window_; }
    // Delivers what arrived (a real window's connection, a headless window's queue).
    void processPendingEvents() { window_->processPendingEvents(); }

    void onWindowEvent(const AM_Platform::WindowEvent& event) override;
    int32_t onDragFeedback(const AM_Platform::WindowEvent& event) override;

private:
    AM_Platform::EditorWindow& getMenuWindow() override { return *window_; }
    AM_FrameBuffer& getMenuFrameBuffer() override;
    AM_FontEngine* getMenuFontEngine() override;
    float getMenuScale() override;
    uint32_t getMenuColour(const char* name, uint32_t fallback) override;
    // A menu that ends takes the press it began in with it.
    void setEventTarget(AM_Platform::WindowListener* target) override {
        eventTarget_ = target;
        if (target == nullptr)
            buttonsDown_ = 0;
    }
    void redrawArea(const AM_Platform::PixelRect& area) override;

    AM_AGG_ViewMan* viewMan_;
    std::unique_ptr<AM_Platform::EditorWindow> window_;
    int32_t buttonsDown_ = 0;
    std::unique_ptr<AM_MenuOverlay> overlay_;
    AM_Platform::WindowListener* eventTarget_ = nullptr;  // a running menu's
};
