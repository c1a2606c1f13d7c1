#include "gui/AM_WindowsWindow.h"

#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_ViewControl.h"

AM_WindowsWindow::AM_WindowsWindow(int32_t width, int32_t height, void* parentWindow, AM_AGG_ViewMan* viewMan)
    : viewMan_(viewMan), window_(AM_Platform::createEditorWindow(parentWindow, width, height, *this)) {
    window_->setSize(width, height);
    if (viewMan_ != nullptr)
        viewMan_->attachWindow(this);
}

AM_WindowsWindow::~AM_WindowsWindow() {
    if (viewMan_ != nullptr && viewMan_->getWindow() == this)
        viewMan_->attachWindow(nullptr);
}

void AM_WindowsWindow::setSize(int32_t width, int32_t height) { window_->setSize(width, height); }

void* AM_WindowsWindow::getHandle() { return window_->getHandle(); }

void AM_WindowsWindow::onWindowEvent(const AM_Platform::WindowEvent& event) {
    using AM_Platform::WindowEvent;
    if (viewMan_ == nullptr)
        return;
    viewMan_->setEventTime(event.timeMs);
    uint32_t modifiers = uint32_t(event.modifiers);
    if (event.button == 3)
        modifiers |= AM_ViewControl::kRightButton;
    const vec2 point{event.x, event.y};
    switch (event.kind) {
    case WindowEvent::MouseDown:
        ++buttonsDown_;
        viewMan_->handleMouseDown(point, modifiers);
        break;
    case WindowEvent::MouseUp:
        if (buttonsDown_ > 0)
            --buttonsDown_;
        viewMan_->handleMouseUp(point, modifiers);
        break;
    case WindowEvent::MouseMove:
        if (buttonsDown_ > 0)
            viewMan_->handleMouseDrag(point, modifiers);
        else
            viewMan_->handleMouseMove(point, modifiers);
        break;
    case WindowEvent::MouseLeave:
        if (viewMan_->isDragging())
            viewMan_->dragLeftEditor(*window_);
        else if (buttonsDown_ == 0)
            viewMan_->handleMouseLeaveWindow();
        break;
    case WindowEvent::DragEnter:
    case WindowEvent::DragOver:
    case WindowEvent::DragLeave:
    case WindowEvent::Drop:
        viewMan_->handleExternalDrag(event);
        break;
    case WindowEvent::Wheel:
        viewMan_->handleMouseWheel(point, modifiers, event.wheelSteps);
        break;
    case WindowEvent::Key:
        viewMan_->handleKeyEvent(event.key, modifiers);
        break;
    case WindowEvent::Text:
        viewMan_->handleTextInput(event.text.c_str());
        break;
    case WindowEvent::Expose:
        viewMan_->presentAll();
        break;
    default:
        break;
    }
}

int32_t AM_WindowsWindow::onDragFeedback(const AM_Platform::WindowEvent& event) {
    return viewMan_ != nullptr ? viewMan_->handleExternalDrag(event) : 0;
}
