/*
 * Joins a platform window to the view manager: it creates the window, registers itself and a menu
 * overlay, and turns window events into the manager's mouse, key, drag and repaint calls. A count
 * of held buttons decides whether a mouse move is a drag. While eventTarget_ is set, it receives
 * the events instead of the manager. The destructor undoes the registrations, so the view manager
 * must outlive this object.
 */
#include "gui/AM_WindowsWindow.h"

#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_ViewControl.h"
#include "render/AM_Colour.h"

#include <cstring>

AM_WindowsWindow::AM_WindowsWindow(int32_t width, int32_t height, void* parentWindow, AM_AGG_ViewMan* viewMan)
    : viewMan_(viewMan), window_(AM_Platform::createEditorWindow(parentWindow, width, height, *this)) {
    window_->setSize(width, height);
    if (viewMan_ != nullptr) {
        viewMan_->attachWindow(this);
        // The overlay is made only for a window with a native handle; otherwise the manager keeps
        // the presenter it had.
        if (window_->getHandle() != nullptr) {
            overlay_ = std::make_unique<AM_MenuOverlay>(*static_cast<AM_MenuOverlay::Host*>(this));
            viewMan_->setMenuPresenter(overlay_.get());
        }
    }
}

AM_WindowsWindow::~AM_WindowsWindow() {
    // Both links are cut only if they still point here, so a window or presenter set later is left
    // in place. The presenter goes first, since overlay_ is destroyed right after this body.
    if (viewMan_ != nullptr && overlay_ != nullptr && &viewMan_->getMenuPresenter() == overlay_.get())
        viewMan_->setMenuPresenter(nullptr);
    if (viewMan_ != nullptr && viewMan_->getWindow() == this)
        viewMan_->attachWindow(nullptr);
}

// This and the other menu services use viewMan_ unchecked: the overlay that asks for them is
// created only when there is a view manager.
AM_FrameBuffer& AM_WindowsWindow::getMenuFrameBuffer() { return viewMan_->getFrameBuffer(); }

AM_FontEngine* AM_WindowsWindow::getMenuFontEngine() { return &viewMan_->getFontEngine(); }

float AM_WindowsWindow::getMenuScale() { return viewMan_->getGuiScale(); }

uint32_t AM_WindowsWindow::getMenuColour(const char* name, uint32_t fallback) {
    const AM_Colour* colour = viewMan_->findColour(name);
    // The name is compared again, so a colour returned under another name does not replace the
    // caller's fallback.
    return colour != nullptr && std::strcmp(colour->getName(), name) == 0 ? colour->toRGBA32() : fallback;
}

void AM_WindowsWindow::redrawArea(const AM_Platform::PixelRect& area) {
    // Turns window pixels into view units: at scale 2, x 100 and width 50 become 50 and 25. A
    // scale of 0 or less counts as 1, which avoids a division by zero.
    const float scale = viewMan_->getGuiScale() > 0 ? viewMan_->getGuiScale() : 1.0f;
    const AM_Rect rect{float(area.x) / scale, float(area.y) / scale, float(area.width) / scale, float(area.height) / scale};
    viewMan_->drawDirty(&rect);
}

void AM_WindowsWindow::setSize(int32_t width, int32_t height) { window_->setSize(width, height); }

void* AM_WindowsWindow::getHandle() { return window_->getHandle(); }

void AM_WindowsWindow::onWindowEvent(const AM_Platform::WindowEvent& event) {
    using AM_Platform::WindowEvent;
    if (eventTarget_ != nullptr) {
        eventTarget_->onWindowEvent(event);
        return;
    }
    if (viewMan_ == nullptr)
        return;
    // Set before the dispatch, so the handlers below work with this event's time.
    viewMan_->setEventTime(event.timeMs);
    uint32_t modifiers = uint32_t(event.modifiers);
    if (event.button == 3)
        modifiers |= AM_ViewControl::kRightButton;
    const vec2 point{event.x, event.y};
    switch (event.kind) {
    case WindowEvent::MouseDown:
        // A count rather than a flag: with two buttons down and one released it is still 1, and
        // moves remain drags.
        ++buttonsDown_;
        viewMan_->handleMouseDown(point, modifiers);
        break;
    case WindowEvent::MouseUp:
        // A release whose press was not counted here must not take the count below zero, or the
        // next press would not start a drag.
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
        // A running drag is handed over to the platform window. Otherwise leaving is reported only
        // with no button held, so a control being dragged keeps the mouse outside the window.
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

// Same handler as for the drag events above, but here its answer goes back to the caller; 0
// without a view manager.
int32_t AM_WindowsWindow::onDragFeedback(const AM_Platform::WindowEvent& event) {
    return viewMan_ != nullptr ? viewMan_->handleExternalDrag(event) : 0;
}
