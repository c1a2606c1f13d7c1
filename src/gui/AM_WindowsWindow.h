#pragma once
// The editor's window as the adapters see it: makes the platform window (X11 inside a host's
// window when a display is there, headless otherwise), forwards its events to the view manager
// and presents the view manager's buffer. Deleting it destroys the window. GUI thread only.
#include <cstdint>
#include <memory>

#include "platform/AM_EditorWindow.h"

class AM_AGG_ViewMan;

class AM_WindowsWindow : public AM_Platform::WindowListener {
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
    AM_AGG_ViewMan* viewMan_;
    std::unique_ptr<AM_Platform::EditorWindow> window_;
    int32_t buttonsDown_ = 0;
};
