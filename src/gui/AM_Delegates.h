#pragma once
// Delegates through which an owner takes the mouse input or the context menu of a control, and
// the listener of a header that opens or closes.
#include <cstdint>

#include "render/AM_Geometry.h"

class AM_ViewControl;

class AM_View_MouseDelegate {
public:
    virtual ~AM_View_MouseDelegate() = default;
    virtual bool doubleClicked(AM_ViewControl* control, vec2 point, uint32_t flags) { (void)control, (void)point, (void)flags; return false; }
    // Answers whether the delegate consumed the press; result is the control's answer then.
    virtual bool pressed(AM_ViewControl* control, vec2 point, uint32_t flags, bool& result) {
        (void)control, (void)point, (void)flags, (void)result;
        return false;
    }
    virtual bool dragged(AM_ViewControl* control, vec2 point, uint32_t flags) { (void)control, (void)point, (void)flags; return false; }
    virtual bool released(AM_ViewControl* control, vec2 point, uint32_t flags) { (void)control, (void)point, (void)flags; return false; }
    // Left empty by panes.
    virtual void hovered(AM_ViewControl* control, vec2 point) { (void)control, (void)point; }
};

class AM_View_MenuDelegate {
public:
    virtual ~AM_View_MenuDelegate() = default;
    // Answers whether the delegate handled the request.
    virtual bool contextMenuRequested(AM_ViewControl* control, vec2 point, uint32_t flags) = 0;
    bool menuRequested(AM_ViewControl* control, vec2 point, uint32_t flags) { return contextMenuRequested(control, point, flags); }
};

class AM_EnflateListener {
public:
    virtual ~AM_EnflateListener() = default;
    virtual void enflateChanged(AM_ViewControl* header) = 0;
};
