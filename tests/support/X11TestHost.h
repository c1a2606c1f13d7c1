#pragma once
// The host's side of a test with X11: a connection to the test process's Xvfb (started on first
// use) and a top-level window at (0, 0) that no window manager moves, standing in for the host's
// editor window. Include it after the framework's headers (Xlib's macros rename enumerators).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "support/XvfbServer.h"

namespace vexa_test {

class X11TestHost {
public:
    // False with error() when no server or connection could be had.
    bool open(int width = 640, int height = 480, long eventMask = 0) {
        XvfbServer& server = XvfbServer::shared();
        if (!server.ok()) {
            error_ = server.error();
            return false;
        }
        display = XOpenDisplay(server.display().c_str());
        if (display == nullptr) {
            error_ = "Xvfb could not be started: run scripts/setup.sh (no connection)";
            return false;
        }
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask = eventMask;
        window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(display, window);
        XSync(display, False);
        return true;
    }
    ~X11TestHost() {
        if (display != nullptr) {
            if (window != 0)
                XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
    // The host destroys its window itself.
    void destroyWindow() {
        XDestroyWindow(display, window);
        window = 0;
        XSync(display, False);
    }
    // A press at (x, fromY), moves in steps of 7 pixels up to toY and the release, made by the
    // server as a user's would be; pump (milliseconds) lets the editor take them in between.
    void dragUp(int x, int fromY, int toY, const std::function<void(int)>& pump) {
        XTestFakeMotionEvent(display, -1, x, fromY, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        pump(50);
        for (int y = fromY - 2; y >= toY; y -= 7) {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XSync(display, False);
            pump(30);
        }
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        pump(80);
    }
    // The same downwards, from fromY to toY below it.
    void dragDown(int x, int fromY, int toY, const std::function<void(int)>& pump) {
        XTestFakeMotionEvent(display, -1, x, fromY, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        pump(50);
        for (int y = fromY + 2; y <= toY; y += 7) {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XSync(display, False);
            pump(30);
        }
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        pump(80);
    }
    void* handle() const { return reinterpret_cast<void*>(uintptr_t(window)); }
    const std::string& error() const { return error_; }

    Display* display = nullptr;
    Window window = 0;

private:
    std::string error_;
};

}  // namespace vexa_test
