/*
 * Shows an editor inside a host's X11 window on a connection opened for that window, with a
 * headless window as the fallback. Pixels go from present into buffer_ and from there to the
 * server through putRect, which also answers Expose events. Input runs from processPendingEvents
 * through handle, where the drop target looks first, and reaches the listener as window events.
 * The clipboard shares the connection and gets its requests from handle, but waits for the answers
 * to its own reads. The connection is registered with the error handler before any request that
 * can fail, and unregistered after it is closed.
 */
#include "platform/AM_X11Window.h"

#include <optional>

// Xlib's headers define FocusIn and FocusOut as macros: the window event kinds are named first.
namespace {
constexpr auto kEventFocusIn = AM_Platform::WindowEvent::FocusIn;
constexpr auto kEventFocusOut = AM_Platform::WindowEvent::FocusOut;
}  // namespace

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/AM_DebugOutput.h"
#include "platform/AM_HeadlessWindow.h"
#include "platform/AM_X11Dnd.h"

namespace AM_Platform {

namespace {

template <typename... Args>
void logf(const char* format, Args... args) {
    // A longer message is cut to 511 characters; snprintf still ends it with a zero.
    char line[512];
    std::snprintf(line, sizeof line, format, args...);
    logLine(line);
}

// XEmbed messages (the protocol's numbers) and the info flag.
constexpr long kXEmbedEmbeddedNotify = 0, kXEmbedWindowActivate = 1, kXEmbedWindowDeactivate = 2,
               kXEmbedRequestFocus = 3, kXEmbedFocusIn = 4, kXEmbedFocusOut = 5;
constexpr long kXEmbedMapped = 1;

// The chaining error handler: the editors' connections are registered here; an error on one of
// them is logged and swallowed, any other goes to the handler that was there before ours.
struct ErrorChain {
    // Guards the three fields below; it is not recursive, so no foreign handler may be called
    // while it is held.
    std::mutex lock;
    std::vector<Display*> ours;
    XErrorHandler previous = nullptr;
    bool installed = false;
};

ErrorChain& errorChain() {
    static ErrorChain* chain = new ErrorChain;  // outlives every window, never destroyed
    return *chain;
}

// Set while the previous handler runs on this thread, so that a loop between two chained handlers
// ends after one round.
thread_local bool t_inChain = false;

// Xlib keeps one error handler for the whole process, so errors of the host's and other plug-ins'
// connections arrive here too. The display decides: ours are logged, the others are forwarded.
// Xlib ignores the returned value.
int chainedErrorHandler(Display* display, XErrorEvent* error) {
    // A handler installed after ours that calls ours again ends here.
    if (t_inChain)
        return 0;
    ErrorChain& chain = errorChain();
    XErrorHandler previous;
    {
        std::lock_guard<std::mutex> guard(chain.lock);
        if (std::find(chain.ours.begin(), chain.ours.end(), display) != chain.ours.end()) {
            logf("X error %d on request %d", int(error->error_code), int(error->request_code));
            return 0;
        }
        // Copied out so that the lock is released before the call: the previous handler is foreign
        // code and may take any time or raise errors of its own.
        previous = chain.previous;
    }
    if (previous == nullptr)
        return 0;
    t_inChain = true;
    const int result = previous(display, error);
    t_inChain = false;
    return result;
}

// Must run before the connection's first request that can fail; until then its errors would go to
// the previous handler, and Xlib's default one ends the process.
void registerConnection(Display* display) {
    ErrorChain& chain = errorChain();
    std::lock_guard<std::mutex> guard(chain.lock);
    // Installed with the first window, and again when someone replaced it since: the handler
    // found then is the one errors on other connections go to.
    const XErrorHandler current = XSetErrorHandler(&chainedErrorHandler);
    // When our own handler was still in place, previous stays as it is. Storing ourselves there
    // would make the chain forward to itself and lose the foreign handler.
    if (!chain.installed || current != &chainedErrorHandler)
        chain.previous = current;
    chain.installed = true;
    chain.ours.push_back(display);
}

// Only the connection is forgotten; the handler stays installed, because another one may have been
// chained on top of it.
void unregisterConnection(Display* display) {
    ErrorChain& chain = errorChain();
    std::lock_guard<std::mutex> guard(chain.lock);
    chain.ours.erase(std::remove(chain.ours.begin(), chain.ours.end(), display), chain.ours.end());
}

// These masks match the 0xAARRGGBB words in buffer_, so the pixels can be sent without conversion.
// Any other layout would show wrong colours.
bool isStandardTrueColor(const Visual* visual, int depth) {
    return visual != nullptr && (depth == 24 || depth == 32) && visual->c_class == TrueColor &&
           visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

// X reports the state as it was just before an event, so a press does not yet contain its own
// button. The caller passes that in leftButton: Super with a left press arrives with Mod4Mask but
// no Button1Mask, and still yields the right-button bit.
int32_t modifiersOf(unsigned int state, bool leftButton) {
    int32_t bits = 0;
    if (state & ShiftMask)
        bits |= kModifierShift;
    if (state & ControlMask)
        bits |= kModifierControl;
    if (state & Mod1Mask)
        bits |= kModifierAlt;
    if (state & Button3Mask)
        bits |= kModifierRightButton;
    // The left Super key with the left button counts as the right button.
    if ((state & Mod4Mask) && (leftButton || (state & Button1Mask)))
        bits |= kModifierRightButton;
    return bits;
}

// The framework's code of a key symbol, 0 when it has none of its own.
int32_t keyCodeOf(KeySym symbol) {
    // Gets the unshifted symbol from handleKey. Main and keypad keys share a code, and F1 to F5
    // give the same codes as the letters g, c, s, i and h, so a listener cannot tell F1 from G by
    // the code.
    switch (symbol) {
    case XK_Return:
    case XK_KP_Enter: return kKeyReturn;
    case XK_Escape: return kKeyEscape;
    case XK_Left: return kKeyLeft;
    case XK_Right: return kKeyRight;
    case XK_Up: return kKeyUp;
    case XK_Down: return kKeyDown;
    case XK_Home:
    case XK_KP_Home: return kKeyHome;
    case XK_End:
    case XK_KP_End: return kKeyEnd;
    case XK_Page_Up:
    case XK_KP_Page_Up: return kKeyPageUp;
    case XK_Page_Down:
    case XK_KP_Page_Down: return kKeyPageDown;
    case XK_space: return kKeySpace;
    case XK_BackSpace:
    case XK_Delete: return kKeyBackSpace;
    case XK_Tab: return kKeyTab;
    case XK_F1: return 'g';
    case XK_F2: return 'c';
    case XK_F3: return 's';
    case XK_F4: return 'i';
    case XK_F5: return 'h';
    default: break;
    }
    // Printable ASCII keys carry their character.
    if (symbol > 0x20 && symbol < 0x7F)
        return int32_t(symbol);
    // For example the key for é, symbol 0xE9, has no code here; handleKey can still deliver it as
    // text.
    return 0;
}

// Latin-1 bytes equal their code points, so two UTF-8 bytes are enough for the upper half: 0xE9
// (é) becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string latin1ToUtf8(const char* text, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        const auto c = uint8_t(text[i]);
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

// The CLIPBOARD selection on the window's connection: the targets UTF8_STRING, STRING and
// TARGETS; a read waits at most 500 ms for the owner's answer; no INCR transfers.
struct X11Window::Clipboard final : public TextClipboard {
    X11Window& window;
    Atom clipboard, utf8, targets, incr, property;
    // The UTF-8 text served to other clients. It stays here after the selection is lost, so it
    // counts only while owning is true.
    std::string owned;
    bool owning = false;

    // Atoms belong to a display, so they are looked up on this window's connection; False creates
    // those that do not exist yet.
    explicit Clipboard(X11Window& w) : window(w) {
        Display* d = window.display_;
        clipboard = XInternAtom(d, "CLIPBOARD", False);
        utf8 = XInternAtom(d, "UTF8_STRING", False);
        targets = XInternAtom(d, "TARGETS", False);
        incr = XInternAtom(d, "INCR", False);
        property = XInternAtom(d, "VEXA_CLIPBOARD", False);
    }

    // The limit for both directions. XMaxRequestSize counts 4-byte units: a server that reports
    // 65535 gives 262140 - 1024 = 261116 bytes.
    size_t maximumBytes() const {
        // A property that fits one request, with room for the request's own header.
        return size_t(XMaxRequestSize(window.display_)) * 4 - 1024;
    }

    void setText(const std::string& text) override {
        Display* d = window.display_;
        if (window.gone_)
            return;
        owned = text;
        XSetSelectionOwner(d, clipboard, window.window_, CurrentTime);
        // XSetSelectionOwner reports no failure, so the owner is read back. When another client
        // holds the selection, owning stays false and getText asks that client instead of
        // returning owned.
        owning = XGetSelectionOwner(d, clipboard) == window.window_;
        if (!owning)
            logLine("clipboard: the selection could not be taken");
        XFlush(d);
    }

    // Asks the selection's owner for one target and waits for the answer. No value means refusal,
    // timeout or a text that is too long; an empty string means the answer held no 8-bit data.
    std::optional<std::string> convert(Atom target) {
        Display* d = window.display_;
        // Removes what an earlier transfer may have left, so that old data cannot be taken for the
        // new answer.
        XDeleteProperty(d, window.window_, property);
        XConvertSelection(d, clipboard, target, property, window.window_, CurrentTime);
        XFlush(d);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        XEvent event;
        for (;;) {
            // Takes only the SelectionNotify of this window; the other events stay queued in order
            // for processPendingEvents.
            if (XCheckTypedWindowEvent(d, window.window_, SelectionNotify, &event))
                break;
            // Worked out again each round, because unrelated traffic also ends the poll: after 200
            // ms of it the next poll may wait 300 ms, not a fresh 500.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                logLine("clipboard: the owner did not answer within 500 ms");
                return std::nullopt;
            }
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            ::poll(&p, 1, int(left.count()));
            // Moves what arrived on the socket into Xlib's queue, where the check at the top of
            // the loop finds it.
            XEventsQueued(d, QueuedAfterReading);
        }
        // None is the owner's way of saying that it cannot supply this target.
        if (event.xselection.property == None)
            return std::nullopt;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<std::string> text;
        // The length is counted in 32-bit units, hence the division by 4. True deletes the
        // property after reading, but only when nothing of it was left over.
        if (XGetWindowProperty(d, window.window_, property, 0, long(maximumBytes() / 4), True, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success) {
            // With this type the property holds only the start of a transfer in pieces, not text.
            if (type == incr) {
                logLine("clipboard: the text is too long (incremental transfers are not supported)");
            } else if (after > 0) {
                logLine("clipboard: the text is too long and is not pasted");
            } else if (format == 8 && data != nullptr) {
                const char* bytes = reinterpret_cast<const char*>(data);
                // For format 8 the count is in bytes. STRING is Latin-1 by definition and is
                // converted; UTF8_STRING is taken as it comes.
                text = target == utf8 ? std::string(bytes, count) : latin1ToUtf8(bytes, int(count));
            } else {
                text = std::string();
            }
        }
        // Xlib allocates the data even when it is rejected above, so it is freed on every path.
        if (data != nullptr)
            XFree(data);
        return text;
    }

    // Tries UTF8_STRING first and STRING when that gives no value. Each try has its own 500 ms, so
    // an owner that answers neither holds the caller for about a second.
    std::string getText() override {
        Display* d = window.display_;
        if (window.gone_)
            return {};
        const Window owner = XGetSelectionOwner(d, clipboard);
        if (owner == None)
            return {};
        // Our own text has to be returned directly. The request would come back to this window as
        // a SelectionRequest, which nobody handles while convert waits, and the read would end in
        // the timeout.
        if (owner == window.window_ && owning)
            return owned;
        if (auto text = convert(utf8))
            return *text;
        return convert(XA_STRING).value_or(std::string());
    }

    // Writes the text into the requestor's property, then notifies it. A reply goes out in every
    // case, since the requestor is waiting for one.
    void answer(const XSelectionRequestEvent& request) {
        Display* d = window.display_;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = d;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // Obsolete clients give no property: the target names it.
        const Atom where = request.property != None ? request.property : request.target;
        // None means refusal; it is replaced only after the data has been written, so each early
        // way out below refuses correctly.
        reply.xselection.property = None;
        if (owning && request.selection == clipboard) {
            if (request.target == targets) {
                // Format 32 data is passed to Xlib as an array of C longs whatever their size,
                // which an array of Atom satisfies.
                const Atom offered[] = {targets, utf8, XA_STRING};
                XChangeProperty(d, request.requestor, where, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 3);
                reply.xselection.property = where;
            } else if (request.target == utf8 || request.target == XA_STRING) {
                std::string bytes;
                if (request.target == utf8) {
                    bytes = owned;
                } else {
                    // Latin-1: characters beyond it become '?'.
                    for (size_t i = 0; i < owned.size();) {
                        const auto c = uint8_t(owned[i]);
                        uint32_t code = c;
                        size_t length = 1;
                        // Two-byte sequences cover U+0080 to U+07FF, of which only those below
                        // 0x100 fit: C3 A9 gives (3 << 6) | 0x29 = 0xE9 and is kept, while C4 80
                        // gives 0x100 and becomes '?'.
                        if (c >= 0xC0 && c < 0xE0 && i + 1 < owned.size()) {
                            code = ((c & 0x1Fu) << 6) | (uint8_t(owned[i + 1]) & 0x3Fu);
                            length = 2;
                        } else if (c >= 0xE0) {
                            // Longer sequences lie beyond Latin-1, so any value from 0x100 up will
                            // do. The length still matters: the three bytes of € must produce one
                            // '?', not three.
                            code = 0x100;
                            length = c >= 0xF0 ? 4 : 3;
                        }
                        bytes += code < 0x100 ? char(code) : '?';
                        i += length;
                    }
                }
                // The property stays None here, so the requestor sees a refusal and not a cut
                // text.
                if (bytes.size() > maximumBytes()) {
                    logLine("clipboard: the text is too long to offer (incremental transfers are not supported)");
                } else {
                    XChangeProperty(d, request.requestor, where, request.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
                    reply.xselection.property = where;
                }
            }
        }
        XSendEvent(d, request.requestor, False, NoEventMask, &reply);
        XFlush(d);
    }
};

// Every failure after the display is opened leaves through the destructor, which copes with a
// half-built window and closes the connection.
std::unique_ptr<X11Window> X11Window::create(unsigned long parent, int32_t width, int32_t height,
                                             WindowListener& listener) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        logLine("X11: no display could be opened; the editor is not shown");
        return nullptr;
    }
    registerConnection(display);
    std::unique_ptr<X11Window> window(new X11Window(display, listener));
    if (!window->build(parent, width, height))
        return nullptr;
    return window;
}

X11Window::X11Window(_XDisplay* display, WindowListener& listener) : display_(display), listener_(listener) {}

// Each step needs the one before it: the parent's visual decides how the window is made, the image
// takes its visual from the window, and the helpers get the window's id. Mapping comes last, when
// all that can answer events exists.
bool X11Window::build(unsigned long parent, int32_t width, int32_t height) {
    Display* d = display_;
    parent_ = parent;
    XWindowAttributes parentAttributes;
    // A parent id that is no window answers with a BadWindow, which the handler swallows.
    if (parent == 0 || XGetWindowAttributes(d, parent, &parentAttributes) == 0) {
        logf("X11: the parent 0x%lx is no window; the editor is not shown in it", parent);
        return false;
    }
    Visual* visual = parentAttributes.visual;
    int depth = parentAttributes.depth;
    unsigned long valueMask = CWEventMask | CWBackPixel;
    XSetWindowAttributes attributes{};
    if (!isStandardTrueColor(visual, depth)) {
        // A parent of another layout, for instance 16-bit, gets a child with a 24-bit visual of
        // its own.
        XVisualInfo info;
        if (XMatchVisualInfo(d, DefaultScreen(d), 24, TrueColor, &info) == 0 ||
            !isStandardTrueColor(info.visual, info.depth)) {
            logLine("X11: the display has no 24-bit TrueColor visual; the editor is not shown");
            return false;
        }
        visual = info.visual;
        depth = info.depth;
        // A visual other than the parent's needs its own colormap and an explicit border pixel.
        colormap_ = XCreateColormap(d, parent, visual, AllocNone);
        attributes.colormap = colormap_;
        attributes.border_pixel = 0;
        valueMask |= CWColormap | CWBorderPixel;
    }
    // The server paints newly exposed areas with this value before the Expose event is answered.
    attributes.background_pixel = 0;
    // No key events yet. setKeyboardEvents repeats this list because XSelectInput replaces the
    // whole mask; a kind added only here is lost at the first focus request.
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask | FocusChangeMask | StructureNotifyMask;
    // X rejects windows with a zero width or height.
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    window_ = XCreateWindow(d, parent, 0, 0, unsigned(width_), unsigned(height_), 0, depth, InputOutput, visual,
                            valueMask, &attributes);
    // XCreateWindow returns an id at once, even when the server will refuse it. The sync brings
    // out the error, and the query below tells whether the window really exists.
    XSync(d, False);
    XWindowAttributes own;
    if (window_ == 0 || XGetWindowAttributes(d, window_, &own) == 0) {
        logf("X11: no window could be made in the parent 0x%lx", parent);
        // Keeps the destructor from destroying a window that never existed.
        window_ = 0;
        return false;
    }
    windowWidth_ = own.width;
    windowHeight_ = own.height;
    xembed_ = XInternAtom(d, "_XEMBED", False);
    // Longs, not int32_t: Xlib reads format 32 data as C longs, also where these have 64 bits.
    const long info[2] = {0, kXEmbedMapped};  // version 0, mapped
    const Atom xembedInfo = XInternAtom(d, "_XEMBED_INFO", False);
    XChangeProperty(d, window_, xembedInfo, xembedInfo, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
    gc_ = XCreateGC(d, window_, 0, nullptr);
    allocateImage(width_, height_);
    clipboard_ = std::make_unique<Clipboard>(*this);
    dnd_ = std::make_unique<X11DndTarget>(d, window_, listener_);
    XMapWindow(d, window_);
    XFlush(d);
    return true;
}

// Releases everything that needs the connection before the connection itself.
X11Window::~X11Window() {
    Display* d = display_;
    if (d == nullptr)
        return;
    if (image_ != nullptr) {
        auto* image = static_cast<XImage*>(image_);
        // XDestroyImage frees the data pointer along with the image, and this memory belongs to
        // the vector.
        image->data = nullptr;  // the buffer is ours
        XDestroyImage(image);
    }
    // A parent the host destroyed first took our window with it: the destroy costs one
    // swallowed BadWindow, and the syncs keep its error on this connection.
    XSync(d, False);
    // The context belongs to the input method and goes first.
    if (inputContext_ != nullptr)
        XDestroyIC(static_cast<XIC>(inputContext_));
    if (inputMethod_ != nullptr)
        XCloseIM(static_cast<XIM>(inputMethod_));
    if (gc_ != nullptr)
        XFreeGC(d, static_cast<GC>(gc_));
    for (unsigned long cursor : cursors_)
        if (cursor != 0)
            XFreeCursor(d, cursor);
    if (window_ != 0 && !gone_)
        XDestroyWindow(d, window_);
    if (colormap_ != 0)
        XFreeColormap(d, colormap_);
    XSync(d, False);
    XCloseDisplay(d);
    // Closing sends the last requests and can still report errors, so the connection must be known
    // to the handler until then. Only the pointer is compared here; the display behind it is
    // already freed.
    unregisterConnection(d);
}

// Makes an empty buffer of the new size and an XImage that points into it. The old picture is
// lost, so the window shows zeros until the next present.
void X11Window::allocateImage(int32_t width, int32_t height) {
    Display* d = display_;
    if (image_ != nullptr) {
        auto* old = static_cast<XImage*>(image_);
        old->data = nullptr;
        XDestroyImage(old);
        image_ = nullptr;
    }
    // May move the memory, which is why the old image had to go first.
    buffer_.assign(size_t(width) * size_t(height), 0);
    XWindowAttributes own;
    Visual* visual = DefaultVisual(d, DefaultScreen(d));
    int depth = 24;
    // The image must have the window's own depth, which build may have chosen differently from the
    // screen's default; XPutImage fails on a mismatch.
    if (window_ != 0 && XGetWindowAttributes(d, window_, &own) != 0) {
        visual = own.visual;
        depth = own.depth;
    }
    // The pixels are not copied: the image refers to buffer_, with rows of width * 4 bytes and no
    // padding.
    XImage* image = XCreateImage(d, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(buffer_.data()),
                                 unsigned(width), unsigned(height), 32, width * 4);
    // image_ stays null and putRect then draws nothing, while present still fills the buffer.
    if (image == nullptr) {
        logLine("X11: no image could be made for the editor");
        return;
    }
    // The buffer holds B, G, R, A bytes: little-endian 32-bit words 0xAARRGGBB.
    image->byte_order = LSBFirst;
    image->bitmap_bit_order = LSBFirst;
    image_ = image;
}

void* X11Window::getHandle() { return reinterpret_cast<void*>(uintptr_t(window_)); }

// An unchanged size returns early and so keeps the picture. windowWidth_ and windowHeight_ are not
// set here; they follow when the server's ConfigureNotify arrives.
void X11Window::setSize(int32_t width, int32_t height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    allocateImage(width, height);
    if (!gone_) {
        XResizeWindow(display_, window_, unsigned(width), unsigned(height));
        XFlush(display_);
    }
}

// Sends a part of the buffer to the same place in the window. It does not flush; the callers do
// that once after their last rectangle.
void X11Window::putRect(const PixelRect& rect) {
    if (image_ == nullptr || gone_)
        return;
    const int32_t x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
    // Added in 64 bits, so that a huge width cannot overflow. With width_ 100, a rectangle at x =
    // -5 and 20 wide becomes x0 = 0 and x1 = 15.
    const int32_t x1 = int32_t(std::min(int64_t(rect.x) + rect.width, int64_t(width_)));
    const int32_t y1 = int32_t(std::min(int64_t(rect.y) + rect.height, int64_t(height_)));
    if (x1 <= x0 || y1 <= y0)
        return;
    XPutImage(display_, window_, static_cast<GC>(gc_), static_cast<XImage*>(image_), x0, y0, x0, y0, unsigned(x1 - x0),
              unsigned(y1 - y0));
}

// Copies the changed parts into buffer_, so the caller's frame is not needed afterwards. The frame
// must have the size last given to setSize, with rows stride bytes apart.
void X11Window::present(const uint8_t* bgra, int32_t stride, std::span<const PixelRect> rects) {
    ++presentCount_;
    if (bgra == nullptr || stride <= 0)
        return;
    for (const PixelRect& rect : rects) {
        PixelRect r;
        if (!clipPresentRect(rect, width_, height_, stride, r))
            continue;
        // Row by row, because the two row lengths differ. With width_ 100 and stride 512, the
        // pixel x = 3, y = 2 is read at byte 2 * 512 + 12 = 1036 and written at index 203.
        for (int32_t y = r.y; y < r.y + r.height; ++y)
            std::memcpy(&buffer_[size_t(y) * size_t(width_) + size_t(r.x)], bgra + size_t(y) * size_t(stride) + size_t(r.x) * 4,
                        size_t(r.width) * 4);
        putRect(r);
    }
    // Without a window the buffer is still kept up to date, but nothing is sent.
    if (!gone_)
        XFlush(display_);
}

// Asks the server, which costs a round trip, and so gives the present state even between events.
// -1 means unknown: the window is gone or the pointer is on another screen.
int32_t X11Window::getModifierState() {
    if (gone_)
        return -1;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display_, window_, &root, &child, &rootX, &rootY, &x, &y, &mask))
        return -1;
    return modifiersOf(mask, (mask & Button1Mask) != 0);
}

void X11Window::setCursor(int32_t kind) {
    if (kind < 0 || kind > kCursorMove || gone_)
        return;
    // Indexed by kind, like cursors_. A new kind needs an entry here, a larger cursors_ and a
    // higher limit in the check above.
    static constexpr unsigned int shapes[] = {XC_left_ptr, XC_watch, XC_xterm, XC_hand2, XC_fleur};
    // Made at first use and kept until the destructor, so repeated changes create nothing new on
    // the server.
    if (cursors_[kind] == 0)
        cursors_[kind] = XCreateFontCursor(display_, shapes[kind]);
    XDefineCursor(display_, window_, cursors_[kind]);
    XFlush(display_);
}

void X11Window::setKeyboardEvents(bool on) {
    // Key events reach this window only while a text entry asks for them: otherwise a key typed
    // over the editor goes on to the parent, as the host expects.
    long mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                FocusChangeMask | StructureNotifyMask;
    if (on)
        mask |= KeyPressMask | KeyReleaseMask;
    XSelectInput(display_, window_, mask);
}

// Must be called only with a known embedder. The two data fields not set here stay zero, and the
// caller flushes.
void X11Window::sendEmbedderMessage(long message, long detail) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = embedder_;
    event.xclient.message_type = xembed_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = message;
    event.xclient.data.l[2] = detail;
    XSendEvent(display_, embedder_, False, NoEventMask, &event);
}

void X11Window::requestKeyboardFocus(bool take) {
    // A repeated request must change nothing: taking the focus twice would replace the remembered
    // window.
    if (gone_ || take == keyboardFocus_)
        return;
    keyboardFocus_ = take;
    setKeyboardEvents(take);
    if (take) {
        if (embedder_ != 0) {
            // The embedder decides about the focus and answers with its own messages, so no
            // earlier focus window is remembered in this case.
            sendEmbedderMessage(kXEmbedRequestFocus, 0);
        } else {
            int revert = 0;
            Window focus = 0;
            XGetInputFocus(display_, &focus, &revert);
            // Our own window is not worth remembering; with 0 the focus later goes to the parent.
            focusBefore_ = focus == window_ ? 0 : focus;
            XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        }
    } else if (focusBefore_ > PointerRoot) {
        // Back to the window that had the focus, when it still exists.
        XWindowAttributes attributes;
        // Setting the focus to a window that is not viewable is a BadMatch error, so a hidden
        // window is left alone. The values None and PointerRoot are no windows and never get this
        // far.
        if (XGetWindowAttributes(display_, focusBefore_, &attributes) != 0 && attributes.map_state == IsViewable)
            XSetInputFocus(display_, focusBefore_, RevertToParent, CurrentTime);
        focusBefore_ = 0;
    } else if (embedder_ == 0) {
        // No earlier focus window is known, so the parent gets the focus and the host's shortcuts
        // work again.
        XSetInputFocus(display_, parent_, RevertToParent, CurrentTime);
    }
    XFlush(display_);
}

int32_t X11Window::getConnectionFd() { return ConnectionNumber(display_); }

bool X11Window::waitForEvent(int32_t timeoutMs) {
    // Events that Xlib has already read no longer show on the socket; polling without this check
    // could sleep while they wait. XPending also sends the requests still in the output buffer.
    if (XPending(display_) > 0)
        return true;
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    // A negative timeout would make poll wait without end, so it becomes 0.
    const int ready = ::poll(&p, 1, std::max(timeoutMs, 0));
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP))) {
        logLine("X11: the display connection was closed");
        return false;
    }
    // Readable bytes need not be an event, so the queue decides.
    return ready > 0 && XPending(display_) > 0;
}

void X11Window::processPendingEvents() {
    // A handler may run a nested loop that takes the events after its own.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // The input method takes the keys it needs for composing; passing them on as well would
        // type them twice.
        if (inputContext_ != nullptr && XFilterEvent(&event, window_))
            continue;
        handle(&event);
    }
}

bool X11Window::startDrag(const std::vector<std::string>& paths, int32_t allowed, int32_t& chosen) {
    // Set before any return, so that a drag that does not start reports no action.
    chosen = 0;
    if (gone_ || paths.empty())
        return false;
    // The press that began the drag holds the pointer: its motion and release still come here.
    chosen = runX11DragSource(display_, window_, paths, allowed,
                              [](void* self, void* xevent) { static_cast<X11Window*>(self)->handle(xevent); }, this);
    return true;
}

TextClipboard& X11Window::getClipboard() { return *clipboard_; }

// Cases that end in break send the filled event to the listener at the end; those that return have
// done their work or have nothing to report.
void X11Window::handle(void* xevent) {
    if (dnd_ != nullptr && dnd_->handleEvent(xevent))
        return;
    XEvent& event = *static_cast<XEvent*>(xevent);
    WindowEvent out;
    switch (event.type) {
    case Expose: {
        // From the buffer: the tree is not drawn again.
        ++exposeCount_;
        putRect(PixelRect{event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height});
        // count tells how many Expose events still follow, so a series is flushed once, at its
        // end.
        if (event.xexpose.count == 0)
            XFlush(display_);
        return;
    }
    case ButtonPress:
    case ButtonRelease: {
        const unsigned int button = event.xbutton.button;
        out.x = float(event.xbutton.x);
        out.y = float(event.xbutton.y);
        out.timeMs = uint32_t(event.xbutton.time);
        out.modifiers = modifiersOf(event.xbutton.state, button == Button1);
        if (button == Button4 || button == Button5) {
            // A wheel step arrives as a press and a release of button 4 or 5. Only the press
            // counts, or each step would scroll twice.
            if (event.type == ButtonRelease)
                return;
            out.kind = WindowEvent::Wheel;
            out.wheelSteps = button == Button4 ? 1.0f : -1.0f;
        } else if (button == Button1 || button == Button3) {
            out.kind = event.type == ButtonPress ? WindowEvent::MouseDown : WindowEvent::MouseUp;
            const bool right = button == Button3 || (out.modifiers & kModifierRightButton) != 0;
            if (right)
                out.modifiers |= kModifierRightButton;
            // A left press with Super held has the right-button bit from modifiersOf, so it is
            // reported as button 3.
            out.button = right ? 3 : 1;
        } else {
            return;
        }
        break;
    }
    case MotionNotify:
        out.kind = WindowEvent::MouseMove;
        out.x = float(event.xmotion.x);
        out.y = float(event.xmotion.y);
        out.timeMs = uint32_t(event.xmotion.time);
        out.modifiers = modifiersOf(event.xmotion.state, false);
        break;
    case LeaveNotify:
        // Grabs also produce leave events although the pointer has not moved away, for example
        // when a menu grabs it.
        if (event.xcrossing.mode != NotifyNormal)
            return;
        out.kind = WindowEvent::MouseLeave;
        out.timeMs = uint32_t(event.xcrossing.time);
        break;
    case FocusIn:
    case FocusOut:
        // A keyboard grab sends focus events although the focus does not change; passing them on
        // could end a text entry.
        if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab)
            return;
        out.kind = event.type == FocusIn ? kEventFocusIn : kEventFocusOut;
        break;
    case KeyPress: handleKey(xevent); return;
    case ClientMessage: handleClientMessage(xevent); return;
    case ConfigureNotify:
        // The host may size us itself: followed, the editor keeps its own size.
        if (event.xconfigure.window == window_) {
            // Only the reported size is noted; width_, height_ and the buffer keep the editor's
            // size.
            windowWidth_ = event.xconfigure.width;
            windowHeight_ = event.xconfigure.height;
        }
        return;
    case DestroyNotify:
        if (event.xdestroywindow.window == window_) {
            // From here on the id is dead and each request naming it would be a BadWindow, so the
            // drawing, cursor and focus methods check this flag first.
            gone_ = true;
            logLine("X11: the editor's window was destroyed with its parent");
        }
        return;
    case ReparentNotify:
        if (event.xreparent.window == window_)
            parent_ = event.xreparent.parent;
        return;
    case SelectionRequest: clipboard_->answer(event.xselectionrequest); return;
    case SelectionClear:
        // Another client has taken the clipboard: requests are refused from now on, and getText
        // asks the new owner.
        if (event.xselectionclear.selection == clipboard_->clipboard)
            clipboard_->owning = false;
        return;
    default: return;
    }
    listener_.onWindowEvent(out);
}

// The embedder's focus messages become the same window events as real focus changes, so the
// listener need not know which way the focus came.
void X11Window::handleClientMessage(void* xevent) {
    const XClientMessageEvent& message = static_cast<XEvent*>(xevent)->xclient;
    if (message.message_type != xembed_ || message.format != 32)
        return;
    WindowEvent out;
    switch (message.data.l[1]) {
    // This message carries the embedder's window id in l[3]. From now on focus requests are sent
    // there instead of using XSetInputFocus.
    case kXEmbedEmbeddedNotify: embedder_ = Window(message.data.l[3]); return;
    case kXEmbedWindowActivate: embedderActive_ = true; return;
    case kXEmbedWindowDeactivate: embedderActive_ = false; return;
    case kXEmbedFocusIn: out.kind = kEventFocusIn; break;
    case kXEmbedFocusOut: out.kind = kEventFocusOut; break;
    default: return;
    }
    listener_.onWindowEvent(out);
}

// Reports a key press as either Text or Key, not both. Text is tried only while a text entry has
// the keyboard; whatever yields none goes on as a key code.
void X11Window::handleKey(void* xevent) {
    XKeyEvent& key = static_cast<XEvent*>(xevent)->xkey;
    // Index 0 is the symbol without Shift: Shift+A gives 'a' here, and the shift shows only in the
    // modifiers.
    const KeySym symbol = XLookupKeysym(&key, 0);
    // Shift, Control and the like send no event of their own; they appear as bits on the other
    // events.
    if (IsModifierKey(symbol))
        return;
    WindowEvent out;
    out.timeMs = uint32_t(key.time);
    out.modifiers = modifiersOf(key.state, false);
    // Typed text while a text entry has the keyboard, through an input method where there is one.
    if (keyboardFocus_) {
        // Opened at the first key typed into a text entry, not with the window. When no method can
        // be opened, the context stays null and the Latin-1 way below is used.
        if (inputMethod_ == nullptr) {
            XSetLocaleModifiers("");
            inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
            if (inputMethod_ != nullptr)
                inputContext_ = XCreateIC(static_cast<XIM>(inputMethod_), XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                          XNClientWindow, window_, XNFocusWindow, window_, nullptr);
        }
        char text[64];
        KeySym typed = 0;
        int length = 0;
        if (inputContext_ != nullptr) {
            Status status = 0;
            length = Xutf8LookupString(static_cast<XIC>(inputContext_), &key, text, int(sizeof text) - 1, &typed, &status);
            // With other results, such as XBufferOverflow, the length does not describe bytes
            // stored in text, so it must not be used.
            if (status != XLookupChars && status != XLookupBoth)
                length = 0;
        } else {
            char latin[32];
            const int got = XLookupString(&key, latin, int(sizeof latin), &typed, nullptr);
            const std::string utf8 = latin1ToUtf8(latin, got);
            // 32 Latin-1 bytes can grow to 64 in UTF-8, one more than is allowed here.
            length = int(std::min(utf8.size(), sizeof text - 1));
            std::memcpy(text, utf8.data(), size_t(length));
        }
        // Control+C gives the single byte 0x03 and Return gives 0x0D. They are no text and go on
        // as keys, with the code and the modifiers.
        const bool control = length == 1 && (uint8_t(text[0]) < 0x20 || text[0] == 0x7F);
        const int32_t code = keyCodeOf(symbol);
        // Keys without a code, such as é, count as text, as do codes above kKeySpace and the space
        // bar itself; the other named keys stay keys.
        if (length > 0 && !control && (code == 0 || code > kKeySpace || symbol == XK_space)) {
            out.kind = WindowEvent::Text;
            out.text.assign(text, size_t(length));
            listener_.onWindowEvent(out);
            return;
        }
    }
    const int32_t code = keyCodeOf(symbol);
    if (code == 0) {
        // Each unknown symbol is logged once per window, so a held key does not fill the log.
        if (std::find(unknownKeysLogged_.begin(), unknownKeysLogged_.end(), symbol) == unknownKeysLogged_.end()) {
            unknownKeysLogged_.push_back(symbol);
            logf("X11: key 0x%lx has no code of the editor; ignored", static_cast<unsigned long>(symbol));
        }
        return;
    }
    out.kind = WindowEvent::Key;
    out.key = code;
    listener_.onWindowEvent(out);
}

// The caller gets a window in any case: without a parent or a display, with VEXA_HEADLESS set to
// exactly 1, or when the X11 window cannot be made, it is the headless one.
std::unique_ptr<EditorWindow> createEditorWindow(void* parent, int32_t width, int32_t height, WindowListener& listener) {
    const char* headless = std::getenv("VEXA_HEADLESS");
    const char* display = std::getenv("DISPLAY");
    if (parent != nullptr && !(headless != nullptr && std::strcmp(headless, "1") == 0) && display != nullptr &&
        *display != 0) {
        if (auto window = X11Window::create(reinterpret_cast<uintptr_t>(parent), width, height, listener))
            return window;
    }
    return std::make_unique<HeadlessWindow>(width, height, listener);
}

}  // namespace AM_Platform
