#pragma once
// The XDND (version 5) drop target of an editor's X11 window: the window announces itself as
// XdndAware, asks a source that enters for its "text/uri-list" (at the first position, without
// waiting), and reports the drag to the window listener: DragEnter through onWindowEvent once
// the paths are known, DragOver and Drop through onDragFeedback, whose effect (4 copy, 2 move,
// 8 link, 0 refused) goes back to the source in XdndStatus and XdndFinished; DragLeave when the
// source leaves. Only local file:// URIs become paths (percent-decoded); others are logged and
// ignored. GUI thread only, on the window's own connection.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AM_EditorWindow.h"

struct _XDisplay;

namespace AM_Platform {

// The local paths of a text/uri-list; every URI that is not a local file is logged and left out.
std::vector<std::string> pathsFromUriList(std::string_view list, std::string_view hostName);

// A text/uri-list of the paths (file:// URIs, percent-encoded, CR LF after each).
std::string uriListFromPaths(const std::vector<std::string>& paths);

// The XDND source of a drag that leaves the editor: owns XdndSelection with the paths as a
// text/uri-list and, while the button stays held (the press's own grab brings the motion),
// sends XdndEnter, XdndPosition and XdndLeave to the deepest XdndAware window under the pointer
// (never the editor's own window); the release drops on a target that accepted. Events that
// are not the drag's go to `other`. The effect the target performed (4 copy, 2 move, 8 link) or 0.
int32_t runX11DragSource(_XDisplay* display, unsigned long window, const std::vector<std::string>& paths,
                         int32_t allowed, void (*other)(void* context, void* xevent), void* context);

class X11DndTarget {
public:
    X11DndTarget(_XDisplay* display, unsigned long window, WindowListener& listener);
    X11DndTarget(const X11DndTarget&) = delete;
    X11DndTarget& operator=(const X11DndTarget&) = delete;

    // Takes the XDND client messages for the window and the answer of the source's selection;
    // false for every other event.
    bool handleEvent(void* xevent);
    // Whether a source is over the window.
    bool isActive() const { return source_ != 0; }

private:
    void enter(const long* data);
    void position(const long* data);
    void leave(const long* data);
    void drop(const long* data);
    void selectionArrived(void* xevent);
    void request(unsigned long time);
    void report();
    void finishDrop();
    void sendStatus(int32_t effect);
    void sendFinished(int32_t effect);
    void send(unsigned long type, long l1, long l2, long l3, long l4);
    WindowEvent event(WindowEvent::Kind kind) const;
    void reset();

    _XDisplay* display_;
    unsigned long window_;
    WindowListener& listener_;
    unsigned long atoms_[16] = {};

    unsigned long source_ = 0;
    bool offersUriList_ = false;
    bool requested_ = false;
    bool havePaths_ = false;
    bool entered_ = false;
    bool dropPending_ = false;
    bool hasPosition_ = false;
    std::vector<std::string> paths_;
    float x_ = 0, y_ = 0;
    int32_t action_ = 0;
    int32_t modifiers_ = 0;
};

}  // namespace AM_Platform
