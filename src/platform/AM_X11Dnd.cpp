/*
 * Speaks both ends of the XDND protocol through client messages, while the file list itself
 * travels through a selection and a window property. As the target, X11DndTarget keeps the state
 * of one drag: the first position requests the list, its arrival starts the reports to the
 * listener, and a drop that comes earlier waits for it. As the source, runX11DragSource runs its
 * own event loop until the drag ends, with its state in a DragSource on the stack. Both ends share
 * the atom table, sendMessage and the effect numbers.
 */
#include "platform/AM_X11Dnd.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/AM_DebugOutput.h"

namespace AM_Platform {

namespace {

// Indexes into kAtomNames and into each atom array filled from it, so both lists must keep the
// same order. X11DndTarget::atoms_ has room for 16 entries, which kAtomCount must not exceed.
enum AtomIndex {
    kAware, kEnter, kPosition, kStatus, kLeave, kDrop, kFinished, kSelection, kTypeList,
    kActionCopy, kActionMove, kActionLink, kUriList, kProperty, kAtomCount
};
const char* const kAtomNames[kAtomCount] = {
    "XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished",
    "XdndSelection", "XdndTypeList", "XdndActionCopy", "XdndActionMove", "XdndActionLink", "text/uri-list",
    "VEXA_XDND_DATA"};
// The newest protocol version spoken: it is announced on the window, sources above it are ignored,
// and the version used with a target is capped to it.
constexpr long kVersion = 5;

// Returns -1 for a character that is no hex digit, which localPath treats as a broken escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void logIgnored(std::string_view uri, const char* why) {
    char line[600];
    // The URI is cut to 400 bytes to leave room for the rest of the line. The explicit length is
    // also needed because a string_view has no terminator.
    std::snprintf(line, sizeof line, "drop: '%.*s' %s and is ignored", static_cast<int>(std::min<size_t>(uri.size(), 400)),
                  uri.data(), why);
    logLine(line);
}

// A decoded file path, or empty for a URI that is none.
std::string localPath(std::string_view uri, std::string_view hostName) {
    constexpr std::string_view kScheme = "file:";
    // The length is compared first, since strncasecmp would otherwise read past the end of a short
    // view. Case is ignored, so FILE: is accepted as well.
    if (uri.size() < kScheme.size() || strncasecmp(uri.data(), kScheme.data(), kScheme.size()) != 0) {
        logIgnored(uri, "is no local file");
        return {};
    }
    std::string_view rest = uri.substr(kScheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (slash == std::string_view::npos || (!host.empty() && host != "localhost" && host != hostName)) {
            logIgnored(uri, "is on another host");
            return {};
        }
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with("/")) {
        logIgnored(uri, "has no absolute path");
        return {};
    }
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            // Both digits must lie inside the view; a trailing %4 yields -1 and rejects the URI. A
            // %20 gives 2 * 16 + 0 = 32, a space.
            const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
            const int low = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
            if (high < 0 || low < 0) {
                logIgnored(uri, "has a broken escape");
                return {};
            }
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // A %00 would end the path early in every call that takes a C string, so the whole URI is
        // rejected.
        if (c == '\0') {
            logIgnored(uri, "holds a zero byte");
            return {};
        }
        path.push_back(c);
    }
    return path;
}

// One XDND message: data.l[0] is the sender's window.
void sendMessage(Display* d, Window from, Window to, Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(from);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // With NoEventMask the server delivers the event to the client that created the destination
    // window.
    XSendEvent(d, to, False, NoEventMask, &e);
    // Without the flush the message could stay in Xlib's output buffer while this side waits for
    // the answer.
    XFlush(d);
}

}  // namespace

std::vector<std::string> pathsFromUriList(std::string_view list, std::string_view hostName) {
    std::vector<std::string> paths;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        // The last line may lack a line feed; the position then passes the end of the list and the
        // loop stops.
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view line = list.substr(at, end - at);
        at = end + 1;
        // Lines end in CR LF, and the CR would otherwise become the last character of the path.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        // In a text/uri-list a line that starts with # is a comment.
        if (line.empty() || line.front() == '#')
            continue;
        std::string path = localPath(line, hostName);
        if (!path.empty())
            paths.push_back(std::move(path));
    }
    return paths;
}

// The window must exist already: writing XdndAware here is what makes sources start sending
// messages to it. The listener is held by reference and has to outlive this object.
X11DndTarget::X11DndTarget(_XDisplay* display, unsigned long window, WindowListener& listener)
    : display_(display), window_(window), listener_(listener) {
    Atom atoms[kAtomCount];
    XInternAtoms(display_, const_cast<char**>(kAtomNames), kAtomCount, False, atoms);
    for (int i = 0; i < kAtomCount; ++i)
        atoms_[i] = atoms[i];
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, so the value
    // must be an Atom and not a 32-bit integer.
    const Atom version = kVersion;
    XChangeProperty(display_, window_, atoms_[kAware], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
}

bool X11DndTarget::handleEvent(void* xevent) {
    XEvent& e = *static_cast<XEvent*>(xevent);
    // Answers to other selections or for other windows are left to the caller.
    if (e.type == SelectionNotify && e.xselection.requestor == window_ && e.xselection.selection == atoms_[kSelection]) {
        selectionArrived(xevent);
        return true;
    }
    if (e.type != ClientMessage || e.xclient.window != window_ || e.xclient.format != 32)
        return false;
    const Atom type = e.xclient.message_type;
    const long* data = e.xclient.data.l;
    if (type == atoms_[kEnter])
        enter(data);
    else if (type == atoms_[kPosition])
        position(data);
    else if (type == atoms_[kLeave])
        leave(data);
    else if (type == atoms_[kDrop])
        drop(data);
    else
        return false;
    return true;
}

// With source_ at 0, every later position, leave, drop or selection answer is ignored until the
// next enter. The coordinates keep their old values, and hasPosition_ tells that they no longer
// count.
void X11DndTarget::reset() {
    source_ = 0;
    offersUriList_ = requested_ = havePaths_ = entered_ = dropPending_ = hasPosition_ = false;
    paths_.clear();
    action_ = modifiers_ = 0;
}

void X11DndTarget::enter(const long* data) {
    if (entered_) {  // a second enter without a leave: the first drag is over
        // Sent before reset, while the event still carries the paths of the old drag.
        listener_.onWindowEvent(event(WindowEvent::DragLeave));
    }
    reset();
    source_ = static_cast<unsigned long>(data[0]);
    // The version sits in the top byte: 0x05000001 is version 5 with bit 0 set.
    const long version = (data[1] >> 24) & 0xFF;
    if (version > kVersion) {
        // Forgetting the source makes the rest of its messages fall through without an answer.
        reset();
        return;
    }
    // Bit 0 says that the source has more than three types and lists them in a property on its own
    // window. Otherwise up to three types are in the message itself.
    if ((data[1] & 1) != 0) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        // The length counts 32-bit units, so at most 1024 types are read. The items come back as
        // longs, which is why they can be read as Atom.
        if (XGetWindowProperty(display_, source_, atoms_[kTypeList], 0, 1024, False, XA_ATOM, &type, &format, &count,
                               &after, &value) == Success && value != nullptr) {
            const Atom* types = reinterpret_cast<const Atom*>(value);
            for (unsigned long i = 0; i < count; ++i)
                offersUriList_ = offersUriList_ || types[i] == atoms_[kUriList];
            XFree(value);
        }
    } else {
        for (int i = 2; i < 5; ++i)
            offersUriList_ = offersUriList_ || static_cast<Atom>(data[i]) == atoms_[kUriList];
    }
    if (!offersUriList_)
        logLine("drop: the source offers no file list");
}

// Works out the pointer, action and modifiers, then answers the source. Messages from a window
// other than the current source are dropped, such as late ones from a drag that is over.
void X11DndTarget::position(const long* data) {
    if (source_ == 0 || static_cast<unsigned long>(data[0]) != source_)
        return;
    // Both root coordinates share one value, x in the upper 16 bits: 0x006400C8 is x 100 and y
    // 200.
    const int rootX = static_cast<int>((data[2] >> 16) & 0xFFFF), rootY = static_cast<int>(data[2] & 0xFFFF);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, DefaultRootWindow(display_), window_, rootX, rootY, &x, &y, &child);
    x_ = static_cast<float>(x);
    y_ = static_cast<float>(y);
    const Atom action = static_cast<Atom>(data[4]);
    // Any action other than move or link, a private one included, counts as copy.
    action_ = action == atoms_[kActionMove] ? 2 : action == atoms_[kActionLink] ? 8 : 4;
    Window root = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    modifiers_ = 0;
    // The position message carries no modifier keys, so they are asked from the server.
    if (XQueryPointer(display_, window_, &root, &child, &rx, &ry, &wx, &wy, &mask)) {
        modifiers_ |= (mask & ShiftMask) != 0 ? kModifierShift : 0;
        modifiers_ |= (mask & ControlMask) != 0 ? kModifierControl : 0;
        modifiers_ |= (mask & Mod1Mask) != 0 ? kModifierAlt : 0;
    }
    hasPosition_ = true;
    if (!offersUriList_) {
        // A refusal is still sent, because a source expects a status for its position.
        sendStatus(0);
        return;
    }
    if (!havePaths_) {
        request(static_cast<unsigned long>(data[3]));
        sendStatus(0);  // not yet: the answer follows when the list arrived
        return;
    }
    report();
}

// Asks for the list once per drag, however many positions arrive before it. The list comes later
// as a SelectionNotify, so nothing here blocks.
void X11DndTarget::request(unsigned long time) {
    if (requested_)
        return;
    requested_ = true;
    XConvertSelection(display_, atoms_[kSelection], atoms_[kUriList], atoms_[kProperty], window_,
                      time != 0 ? time : CurrentTime);
    XFlush(display_);
}

void X11DndTarget::selectionArrived(void* xevent) {
    const XSelectionEvent& answer = static_cast<XEvent*>(xevent)->xselection;
    // Drops an answer that comes after the drag ended, one that was never asked for and a second
    // one.
    if (source_ == 0 || !requested_ || havePaths_)
        return;
    // Set even if the source refuses or the read fails: the drag then goes on with an empty path
    // list and is not asked about again.
    havePaths_ = true;
    if (answer.property == None) {
        logLine("drop: the source gave no file list");
    } else {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        // The length is in units of four bytes, so up to 64 MiB are read. True deletes the
        // property once it has been read to its end.
        if (XGetWindowProperty(display_, window_, atoms_[kProperty], 0, 16 * 1024 * 1024, True, AnyPropertyType, &type,
                               &format, &count, &after, &value) == Success && value != nullptr) {
            // The buffer is zeroed and its last byte withheld from gethostname, so the name is
            // terminated even when it is cut.
            char host[256] = {};
            ::gethostname(host, sizeof host - 1);
            if (format == 8)
                paths_ = pathsFromUriList(std::string_view(reinterpret_cast<const char*>(value), count), host);
            if (after != 0)
                logLine("drop: the file list is too long; its end is left out");
            XFree(value);
        }
    }
    // A drop that was waiting takes precedence; otherwise the position already known is reported
    // at once, without waiting for the pointer to move again.
    if (dropPending_)
        finishDrop();
    else if (hasPosition_)
        report();
}

WindowEvent X11DndTarget::event(WindowEvent::Kind kind) const {
    WindowEvent e;
    e.kind = kind;
    e.x = x_;
    e.y = y_;
    e.paths = paths_;
    e.action = action_;
    e.modifiers = modifiers_;
    return e;
}

// Makes sure that the listener gets DragEnter once, ahead of the first DragOver, and sends its
// effect back as the status.
void X11DndTarget::report() {
    if (!entered_) {
        listener_.onWindowEvent(event(WindowEvent::DragEnter));
        entered_ = true;
    }
    sendStatus(listener_.onDragFeedback(event(WindowEvent::DragOver)));
}

void X11DndTarget::leave(const long* data) {
    if (source_ == 0 || static_cast<unsigned long>(data[0]) != source_)
        return;
    // A listener that never got DragEnter gets no DragLeave either.
    if (entered_)
        listener_.onWindowEvent(event(WindowEvent::DragLeave));
    reset();
}

void X11DndTarget::drop(const long* data) {
    if (source_ == 0 || static_cast<unsigned long>(data[0]) != source_)
        return;
    if (!offersUriList_) {
        // Even a refused drop is finished explicitly, since the source waits for that message.
        sendFinished(0);
        reset();
        return;
    }
    // When the list is still under way, request returns at once and selectionArrived completes the
    // drop.
    dropPending_ = true;
    if (havePaths_)
        finishDrop();
    else
        request(static_cast<unsigned long>(data[2]));
}

// Runs with the list settled, from drop or from selectionArrived. A fast drop can get here before
// any report, so DragEnter is made up for first.
void X11DndTarget::finishDrop() {
    if (!entered_) {
        listener_.onWindowEvent(event(WindowEvent::DragEnter));
        entered_ = true;
    }
    const int32_t effect = paths_.empty() ? 0 : listener_.onDragFeedback(event(WindowEvent::Drop));
    // Must come before reset, which clears the window the message goes to.
    sendFinished(effect);
    reset();
}

namespace {
// The reverse of the mapping in position: 2 is move, 8 is link, any other nonzero effect is copy,
// and 0 gives no action.
long actionAtom(const unsigned long* atoms, int32_t effect) {
    if (effect == 2)
        return static_cast<long>(atoms[kActionMove]);
    if (effect == 8)
        return static_cast<long>(atoms[kActionLink]);
    return effect != 0 ? static_cast<long>(atoms[kActionCopy]) : 0;
}
}  // namespace

// An effect of 2 sends flags 3 with the move action; a refusal sends flags 2 with no action.
void X11DndTarget::sendStatus(int32_t effect) {
    // Bit 0: the drop would be taken; bit 1: send every position (no quiet rectangle).
    send(atoms_[kStatus], (effect != 0 ? 1 : 0) | 2, 0, 0, actionAtom(atoms_, effect));
}

void X11DndTarget::sendFinished(int32_t effect) {
    send(atoms_[kFinished], effect != 0 ? 1 : 0, actionAtom(atoms_, effect), 0, 0);
}

void X11DndTarget::send(unsigned long type, long l1, long l2, long l3, long l4) {
    if (source_ != 0)
        sendMessage(display_, window_, source_, type, l1, l2, l3, l4);
}

// ---- the source

std::string uriListFromPaths(const std::vector<std::string>& paths) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string list;
    for (const std::string& path : paths) {
        list += "file://";
        for (const char c : path) {
            // A plain char may be negative, which would spoil both the range tests and the index
            // into kHex.
            const auto u = static_cast<unsigned char>(c);
            if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || std::strchr("/-._~", c) != nullptr) {
                list.push_back(c);
            } else {
                // Encoding goes byte by byte, so a UTF-8 é becomes %C3%A9 and localPath gets the
                // same bytes back.
                list.push_back('%');
                list.push_back(kHex[u >> 4]);
                list.push_back(kHex[u & 15]);
            }
        }
        list += "\r\n";
    }
    return list;
}

namespace {

// State of one outgoing drag. runX11DragSource fills the members up to allowed by position, so
// their order matters.
struct DragSource {
    Display* d;
    Window window;
    Atom atoms[kAtomCount];
    std::string list;
    // A sum of the effect numbers: 4 copy, 2 move, 8 link. Zero is treated as copy.
    int32_t allowed;
    Window target = 0;
    long version = 0;
    bool accepted = false;
    // The action of the target's latest status, or None when it refused.
    Atom action = None;
    bool finished = false;
    // Set by each position sent and cleared by a status; the release waits on it.
    bool awaitingStatus = false;
    Atom performed = None;

    // The deepest window under the root point that is XdndAware (not ours), with its version.
    Window findTarget(int rootX, int rootY, long& targetVersion) {
        const Window root = DefaultRootWindow(d);
        Window found = 0, w = root;
        // Each round steps to the child window under the point, starting at the root; the limit
        // bounds the number of round trips to the server.
        for (int depth = 0; depth < 32; ++depth) {
            int x = 0, y = 0;
            Window child = 0;
            if (!XTranslateCoordinates(d, root, w, rootX, rootY, &x, &y, &child) || child == None)
                break;
            w = child;
            // Gives up even if an outer window was found aware, so the editor never drops on its
            // own surroundings.
            if (w == window)
                return 0;  // over the editor itself
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(d, w, atoms[kAware], 0, 1, False, XA_ATOM, &type, &format, &count, &after, &value) ==
                    Success && value != nullptr) {
                if (count == 1 && type == XA_ATOM) {
                    const long v = static_cast<long>(*reinterpret_cast<Atom*>(value));
                    // A deeper aware window replaces an outer one. Versions below 3 are passed
                    // over, and a target announcing 7 is spoken to as 5.
                    if (v >= 3) {
                        found = w;
                        targetVersion = std::min(v, kVersion);
                    }
                }
                XFree(value);
            }
        }
        return found;
    }

    void send(Window to, AtomIndex type, long l1, long l2, long l3, long l4) {
        sendMessage(d, window, to, atoms[type], l1, l2, l3, l4);
    }

    // Copy wins over move, and move over link: a mask of 10 (move and link) proposes move.
    Atom proposedAction() const {
        if ((allowed & 4) != 0 || allowed == 0)
            return atoms[kActionCopy];
        if ((allowed & 2) != 0)
            return atoms[kActionMove];
        return (allowed & 8) != 0 ? atoms[kActionLink] : atoms[kActionCopy];
    }

    // Follows the pointer to the window under it. When that window changes, the old target gets
    // its leave before the new one gets its enter, and a position follows in either case.
    void moveTo(int rootX, int rootY, Time time) {
        long targetVersion = 0;
        const Window now = findTarget(rootX, rootY, targetVersion);
        if (now != target) {
            if (target != 0)
                send(target, kLeave, 0, 0, 0, 0);
            target = now;
            version = targetVersion;
            // The old target's consent must not carry over to the new one.
            accepted = false;
            action = None;
            // Version 5 gives 0x05000000. Bit 0 stays clear because the single type offered fits
            // in the message.
            if (target != 0)
                send(target, kEnter, version << 24, static_cast<long>(atoms[kUriList]), 0, 0);
        }
        if (target != 0) {
            // The mask keeps y within the lower 16 bits, so that it cannot disturb x above it.
            send(target, kPosition, 0, (static_cast<long>(rootX) << 16) | (rootY & 0xFFFF), static_cast<long>(time),
                 static_cast<long>(proposedAction()));
            awaitingStatus = true;
        }
    }

    void answer(const XSelectionRequestEvent& request) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = d;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // None tells the requestor that the conversion was refused; it stays so for any target
        // other than text/uri-list.
        reply.xselection.property = None;
        // Older clients may leave the property out; by convention the target's atom then names it.
        const Atom where = request.property != None ? request.property : request.target;
        if (request.target == atoms[kUriList]) {
            XChangeProperty(d, request.requestor, where, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
            reply.xselection.property = where;
        }
        // Sent after the property is written, since the requestor reads it as soon as this event
        // arrives.
        XSendEvent(d, request.requestor, False, NoEventMask, &reply);
        XFlush(d);
    }

    // Takes the drag's own events; false for others.
    bool take(XEvent& e) {
        if (e.type == SelectionRequest && e.xselectionrequest.selection == atoms[kSelection]) {
            answer(e.xselectionrequest);
            return true;
        }
        // Only the current target is listened to, so a late status from a window already left
        // cannot change accepted.
        if (e.type == ClientMessage && e.xclient.window == window && target != 0 &&
            static_cast<Window>(e.xclient.data.l[0]) == target) {
            if (e.xclient.message_type == atoms[kStatus]) {
                accepted = (e.xclient.data.l[1] & 1) != 0;
                awaitingStatus = false;
                action = accepted ? static_cast<Atom>(e.xclient.data.l[4]) : None;
                return true;
            }
            if (e.xclient.message_type == atoms[kFinished]) {
                finished = true;
                // The success bit and the performed action exist from version 5 on. For an older
                // target the finish itself counts as success, with the action of its last status.
                const bool taken = version < 5 || (e.xclient.data.l[1] & 1) != 0;
                performed = !taken ? None : version >= 5 ? static_cast<Atom>(e.xclient.data.l[2]) : action;
                return true;
            }
        }
        return false;
    }

    // A performed action other than move and link is reported as copy, None as 0.
    int32_t effectOf(Atom a) const {
        if (a == atoms[kActionMove])
            return 2;
        if (a == atoms[kActionLink])
            return 8;
        return a != None ? 4 : 0;
    }
};

}  // namespace

int32_t runX11DragSource(_XDisplay* display, unsigned long window, const std::vector<std::string>& paths,
                         int32_t allowed, void (*other)(void* context, void* xevent), void* context) {
    DragSource s{display, window, {}, uriListFromPaths(paths), allowed};
    XInternAtoms(display, const_cast<char**>(kAtomNames), kAtomCount, False, s.atoms);
    XSetSelectionOwner(display, s.atoms[kSelection], window, CurrentTime);
    // XSetSelectionOwner reports no failure, so the owner is asked for. Without the selection no
    // target could fetch the list.
    if (XGetSelectionOwner(display, s.atoms[kSelection]) != window) {
        logLine("drag: the drag selection could not be taken");
        return 0;
    }
    using Clock = std::chrono::steady_clock;
    auto lastEvent = Clock::now();
    bool released = false;
    Clock::time_point dropDeadline{};
    for (;;) {
        // The two time limits are looked at only while no event is waiting; XNextEvent would block
        // on an empty queue and they would never run out.
        if (XPending(display) == 0) {
            const auto now = Clock::now();
            if (released && now > dropDeadline) {
                logLine("drag: the drop target did not finish within 3 s");
                return 0;
            }
            if (!released && now - lastEvent > std::chrono::seconds(30)) {
                logLine("drag: no pointer events for 30 s, the drag is cancelled");
                if (s.target != 0)
                    s.send(s.target, kLeave, 0, 0, 0, 0);
                return 0;
            }
            // Waits at most 50 ms for input, so the limits above are checked again even if the
            // server stays silent.
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            ::poll(&p, 1, 50);
            XEventsQueued(display, QueuedAfterReading);
            continue;
        }
        XEvent e;
        XNextEvent(display, &e);
        lastEvent = Clock::now();
        // Comes before the pointer handling and also runs after the release, because the target
        // may fetch the list only once it got the drop.
        if (s.take(e)) {
            if (s.finished)
                return s.effectOf(s.performed);
            continue;
        }
        if (!released && e.type == MotionNotify && e.xmotion.window == window) {
            s.moveTo(e.xmotion.x_root, e.xmotion.y_root, e.xmotion.time);
            continue;
        }
        if (!released && e.type == ButtonRelease && e.xbutton.window == window) {
            // One more position at the place of the release makes the target decide about that
            // exact point.
            s.moveTo(e.xbutton.x_root, e.xbutton.y_root, e.xbutton.time);
            if (s.target == 0)
                return 0;
            // The answer to the last position decides (at most one second).
            const auto statusDeadline = Clock::now() + std::chrono::seconds(1);
            // List requests are served here too, as a target may want the list before it answers.
            // Pointer events are discarded, and the rest goes to other. If no status comes in
            // time, the last known answer stands.
            while (s.awaitingStatus && Clock::now() < statusDeadline) {
                if (XPending(display) == 0) {
                    pollfd p{ConnectionNumber(display), POLLIN, 0};
                    ::poll(&p, 1, 20);
                    XEventsQueued(display, QueuedAfterReading);
                    continue;
                }
                XEvent next;
                XNextEvent(display, &next);
                if (!s.take(next) && other != nullptr && next.type != MotionNotify && next.type != ButtonPress &&
                    next.type != ButtonRelease)
                    other(context, &next);
            }
            if (!s.accepted) {
                // A target that refused gets a leave in place of the drop, so that it can end its
                // drag state.
                s.send(s.target, kLeave, 0, 0, 0, 0);
                return 0;
            }
            s.send(s.target, kDrop, 0, static_cast<long>(e.xbutton.time), 0, 0);
            // The loop goes on after the drop to serve the list until XdndFinished arrives or the
            // three seconds are over.
            released = true;
            dropDeadline = Clock::now() + std::chrono::seconds(3);
            continue;
        }
        // Further buttons pressed during the drag are swallowed and do not reach the editor.
        if (!released && e.type == ButtonPress)
            continue;
        if (other != nullptr)
            other(context, &e);
    }
}

}  // namespace AM_Platform
