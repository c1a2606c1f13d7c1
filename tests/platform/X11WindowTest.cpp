// The editor's X11 window under a virtual server this test process starts: what it shows, the
// client side of XEmbed, where the keyboard focus goes, the input it reports, the X errors it
// survives and the clipboard between two connections.
#include <gtest/gtest.h>

// The framework's headers first: Xlib's macros (FocusIn, FocusOut) would rename their enumerators.
#include "platform/AM_DebugOutput.h"
#include "platform/AM_EditorWindow.h"
#include "platform/AM_HeadlessWindow.h"
#include "platform/AM_X11Window.h"
#include "support/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>


namespace {

// The platform layer's log lines while one is alive.
class PlatformLog {
public:
    PlatformLog() {
        lines().clear();
        AM_Platform::setLogSink([](const char* line) { lines() += std::string(line) + "\n"; });
    }
    ~PlatformLog() { AM_Platform::setLogSink(nullptr); }
    std::string text() const { return lines(); }

private:
    static std::string& lines() {
        static std::string all;
        return all;
    }
};

using AM_Platform::PixelRect;
using AM_Platform::WindowEvent;
using AM_Platform::X11Window;

struct Recorder : AM_Platform::WindowListener {
    std::vector<WindowEvent> events;
    void onWindowEvent(const WindowEvent& event) override { events.push_back(event); }
    int32_t onDragFeedback(const WindowEvent&) override { return 0; }
    size_t count(WindowEvent::Kind kind) const {
        size_t n = 0;
        for (const WindowEvent& e : events)
            n += e.kind == kind;
        return n;
    }
};

// The test's own connection plays the host: a top-level parent window at (0, 0) that selects
// keys, and the server's input driven through XTest.
class X11Host : public ::testing::Test {
protected:
    Display* host = nullptr;
    Window parent = 0;

    void SetUp() override {
        vexa_test::XvfbServer& server = vexa_test::XvfbServer::shared();
        ASSERT_TRUE(server.ok()) << server.error();
        host = XOpenDisplay(server.display().c_str());
        ASSERT_NE(host, nullptr) << "Xvfb could not be started: run scripts/setup.sh";
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask = KeyPressMask | SubstructureNotifyMask;
        parent = XCreateWindow(host, DefaultRootWindow(host), 0, 0, 600, 400, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(host, parent);
        XSync(host, False);
        XSetInputFocus(host, parent, RevertToParent, CurrentTime);
        XSync(host, False);
    }
    void TearDown() override {
        if (host != nullptr) {
            if (parent != 0)
                XDestroyWindow(host, parent);
            XCloseDisplay(host);
        }
    }

    std::unique_ptr<AM_Platform::EditorWindow> open(Recorder& recorder, int32_t width = 200, int32_t height = 100) {
        return AM_Platform::createEditorWindow(reinterpret_cast<void*>(uintptr_t(parent)), width, height, recorder);
    }
    // Lets the window take what the server sent it.
    static void pump(AM_Platform::EditorWindow& window, int32_t ms = 50) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (window.waitForEvent(5))
                window.processPendingEvents();
        }
    }
    Window focus() const {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(host, &w, &revert);
        return w;
    }
    void click(int x, int y, unsigned button = 1) {
        XTestFakeMotionEvent(host, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(host, button, True, CurrentTime);
        XTestFakeButtonEvent(host, button, False, CurrentTime);
        XSync(host, False);
    }
    void key(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(host, symbol);
        XTestFakeKeyEvent(host, code, True, CurrentTime);
        XTestFakeKeyEvent(host, code, False, CurrentTime);
        XSync(host, False);
    }
    // Key presses the parent received on the host's connection.
    int parentKeyPresses() {
        XSync(host, False);
        int n = 0;
        XEvent event;
        while (XCheckTypedWindowEvent(host, parent, KeyPress, &event))
            ++n;
        return n;
    }
    // The window's pixels as 0xRRGGBB (the alpha byte is undefined at depth 24).
    std::vector<uint32_t> screen(Window window, int width, int height) {
        XImage* image = XGetImage(host, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        std::vector<uint32_t> out;
        if (image == nullptr)
            return out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu);
        XDestroyImage(image);
        return out;
    }
};

std::vector<uint32_t> pattern(int width, int height) {
    std::vector<uint32_t> pixels(size_t(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y * width + x)] = 0xFF000000u | uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 |
                                            uint32_t((x + y) & 0xFF);
    return pixels;
}

std::vector<uint32_t> rgb(const std::vector<uint32_t>& pixels) {
    std::vector<uint32_t> out;
    for (uint32_t p : pixels)
        out.push_back(p & 0xFFFFFFu);
    return out;
}

TEST_F(X11Host, ChildHasTheEditorSizeShowsWhatTheHeadlessWindowShowsAndAnswersExposeFromItsBuffer) {
    Recorder recorder;
    auto window = open(recorder, 200, 100);
    auto* x11 = dynamic_cast<X11Window*>(window.get());
    ASSERT_NE(x11, nullptr) << "a display and a parent give an X11 window";
    const Window child = Window(reinterpret_cast<uintptr_t>(window->getHandle()));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(host, child, &attributes));
    EXPECT_EQ(attributes.width, 200);
    EXPECT_EQ(attributes.height, 100);
    Window root = 0, parentOf = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(host, child, &root, &parentOf, &children, &count);
    XFree(children);
    EXPECT_EQ(parentOf, parent);

    // The same present as the headless window: the same pixels, in two rectangles.
    const std::vector<uint32_t> frame = pattern(200, 100);
    const PixelRect rects[] = {{0, 0, 200, 60}, {0, 60, 200, 40}};
    Recorder other;
    AM_Platform::HeadlessWindow headless(200, 100, other);
    headless.present(reinterpret_cast<const uint8_t*>(frame.data()), 200 * 4, rects);
    window->present(reinterpret_cast<const uint8_t*>(frame.data()), 200 * 4, rects);
    pump(*window);
    EXPECT_EQ(screen(child, 200, 100), rgb(headless.screen()));

    // An expose (the area cleared to the background first) shows the buffer again by itself.
    const int32_t presents = x11->getPresentCount();
    XClearArea(host, child, 10, 10, 50, 50, True);
    XSync(host, False);
    pump(*window);
    EXPECT_GE(x11->getExposeCount(), 1);
    EXPECT_EQ(x11->getPresentCount(), presents);
    EXPECT_TRUE(recorder.events.empty()) << "an expose asks the editor for nothing";
    EXPECT_EQ(screen(child, 200, 100), rgb(headless.screen()));

    // _XEMBED_INFO: version 0, mapped.
    const Atom info = XInternAtom(host, "_XEMBED_INFO", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(host, child, info, 0, 2, False, info, &type, &format, &items, &after, &data), Success);
    ASSERT_EQ(items, 2u);
    const auto* values = reinterpret_cast<const long*>(data);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 1);
    XFree(data);

    // A test embedder: EMBEDDED_NOTIFY is remembered, its resize followed without resizing the editor.
    XEvent notify{};
    notify.xclient.type = ClientMessage;
    notify.xclient.window = child;
    notify.xclient.message_type = XInternAtom(host, "_XEMBED", False);
    notify.xclient.format = 32;
    notify.xclient.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
    notify.xclient.data.l[3] = long(parent);
    XSendEvent(host, child, False, NoEventMask, &notify);
    XResizeWindow(host, child, 300, 150);
    XSync(host, False);
    pump(*window);
    EXPECT_EQ(x11->getEmbedder(), parent);
    EXPECT_EQ(x11->getWindowWidth(), 300);
    EXPECT_EQ(x11->getWindowHeight(), 150);
    window->present(reinterpret_cast<const uint8_t*>(frame.data()), 200 * 4, rects);
    pump(*window);
    EXPECT_EQ(screen(child, 200, 100), rgb(headless.screen()));
}

TEST_F(X11Host, KeyboardFocusStaysWithTheHostExceptDuringTextEntry) {
    Recorder recorder;
    auto window = open(recorder);
    const Window child = Window(reinterpret_cast<uintptr_t>(window->getHandle()));
    ASSERT_NE(child, 0u);
    pump(*window);
    ASSERT_EQ(focus(), parent);

    // A click on the editor: reported, and the parent keeps the focus.
    click(50, 40);
    pump(*window);
    EXPECT_EQ(recorder.count(WindowEvent::MouseDown), 1u);
    EXPECT_EQ(focus(), parent);
    // A key typed over the editor after the click reaches the parent, not the editor.
    key(XK_a);
    pump(*window);
    EXPECT_EQ(parentKeyPresses(), 1);
    EXPECT_EQ(recorder.count(WindowEvent::Key) + recorder.count(WindowEvent::Text), 0u);

    // A text entry takes the focus, gets the typed text and its keys, then gives the focus back.
    window->requestKeyboardFocus(true);
    XSync(host, False);
    EXPECT_EQ(focus(), child);
    key(XK_b);
    key(XK_Return);
    key(XK_Home);
    key(XK_End);
    key(XK_F12);  // no code of the editor: a log line, nothing delivered
    pump(*window);
    EXPECT_EQ(parentKeyPresses(), 0);
    ASSERT_EQ(recorder.count(WindowEvent::Text), 1u);
    std::vector<int32_t> keys;
    for (const WindowEvent& e : recorder.events) {
        if (e.kind == WindowEvent::Text) {
            EXPECT_EQ(e.text, "b");
        }
        if (e.kind == WindowEvent::Key)
            keys.push_back(e.key);
    }
    EXPECT_EQ(keys, (std::vector<int32_t>{AM_Platform::kKeyReturn, AM_Platform::kKeyHome, AM_Platform::kKeyEnd}));
    window->requestKeyboardFocus(false);
    XSync(host, False);
    EXPECT_EQ(focus(), parent);
    key(XK_c);
    EXPECT_EQ(parentKeyPresses(), 1);

    // With an embedder the focus is asked of it with XEMBED_REQUEST_FOCUS.
    XEvent notify{};
    notify.xclient.type = ClientMessage;
    notify.xclient.window = child;
    notify.xclient.message_type = XInternAtom(host, "_XEMBED", False);
    notify.xclient.format = 32;
    notify.xclient.data.l[3] = long(parent);
    XSendEvent(host, child, False, NoEventMask, &notify);
    XSync(host, False);
    pump(*window);
    window->requestKeyboardFocus(true);
    XSync(host, False);
    XEvent request;
    bool asked = false;
    while (XCheckTypedWindowEvent(host, parent, ClientMessage, &request))
        asked = asked || request.xclient.data.l[1] == 3;  // XEMBED_REQUEST_FOCUS
    EXPECT_TRUE(asked);
    window->requestKeyboardFocus(false);
}

TEST_F(X11Host, ButtonsWheelAndModifiersBecomeTheFrameworksEvents) {
    Recorder recorder;
    auto window = open(recorder);
    pump(*window);
    struct Case { unsigned button; KeySym held; WindowEvent::Kind kind; int32_t buttonOut, modifiers; float steps; };
    const Case cases[] = {
        {1, 0, WindowEvent::MouseDown, 1, 0, 0},
        {3, 0, WindowEvent::MouseDown, 3, AM_Platform::kModifierRightButton, 0},
        {1, XK_Shift_L, WindowEvent::MouseDown, 1, AM_Platform::kModifierShift, 0},
        {1, XK_Control_L, WindowEvent::MouseDown, 1, AM_Platform::kModifierControl, 0},
        {1, XK_Super_L, WindowEvent::MouseDown, 3, AM_Platform::kModifierRightButton, 0},
        {4, 0, WindowEvent::Wheel, 0, 0, 1},
        {5, 0, WindowEvent::Wheel, 0, 0, -1},
        {2, 0, WindowEvent::MouseMove, 0, 0, 0},  // the middle button is ignored
    };
    for (const Case& c : cases) {
        recorder.events.clear();
        const KeyCode held = c.held != 0 ? XKeysymToKeycode(host, c.held) : 0;
        if (held != 0)
            XTestFakeKeyEvent(host, held, True, CurrentTime);
        click(30, 20, c.button);
        if (held != 0)
            XTestFakeKeyEvent(host, held, False, CurrentTime);
        XSync(host, False);
        pump(*window);
        const WindowEvent* found = nullptr;
        for (const WindowEvent& e : recorder.events)
            if (e.kind == WindowEvent::MouseDown || e.kind == WindowEvent::Wheel || e.kind == WindowEvent::MouseUp) {
                found = &e;
                break;
            }
        if (c.kind == WindowEvent::MouseMove) {
            EXPECT_EQ(found, nullptr) << c.button;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.button;
        EXPECT_EQ(found->kind, c.kind) << c.button;
        EXPECT_EQ(found->button, c.buttonOut) << c.button;
        EXPECT_EQ(found->modifiers, c.modifiers) << c.button << " " << c.held;
        EXPECT_EQ(found->wheelSteps, c.steps);
        EXPECT_EQ(found->x, 30.0f);
        EXPECT_EQ(found->y, 20.0f);
        if (c.kind == WindowEvent::MouseDown) {
            EXPECT_EQ(recorder.count(WindowEvent::MouseUp), 1u);
        }
    }
}

int g_hostErrors = 0;
int hostHandler(Display*, XErrorEvent*) {
    ++g_hostErrors;
    return 0;
}

TEST_F(X11Host, TheParentDestroyedFirstAndOtherConnectionsErrorsAreLeftToTheirHandler) {
    // The host's handler, installed before the editor's.
    const XErrorHandler before = XSetErrorHandler(&hostHandler);
    g_hostErrors = 0;
    PlatformLog log;
    {
        Recorder recorder;
        auto window = open(recorder);
        auto* x11 = dynamic_cast<X11Window*>(window.get());
        ASSERT_NE(x11, nullptr);
        pump(*window);
        // The host destroys its window (and ours with it) before closing the editor.
        XDestroyWindow(host, parent);
        parent = 0;
        XSync(host, False);
        pump(*window);
        EXPECT_TRUE(x11->isWindowGone());
        window->present(nullptr, 0, {});
        window->requestKeyboardFocus(true);
        window->setCursor(AM_Platform::kCursorHand);
    }
    EXPECT_EQ(g_hostErrors, 0) << "errors on the editor's connection stay with the editor";
    // An error on another connection still reaches the handler that was there before.
    XMapWindow(host, Window(0x7FFFFF0));
    XSync(host, False);
    EXPECT_EQ(g_hostErrors, 1);
    XSetErrorHandler(before);
}

TEST_F(X11Host, BadParentsFallBackToTheHeadlessWindow) {
    PlatformLog log;
    Recorder recorder;
    auto window = AM_Platform::createEditorWindow(reinterpret_cast<void*>(uintptr_t(0x7FFFFF1)), 100, 50, recorder);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getHandle(), nullptr);
    EXPECT_NE(log.text().find("is no window"), std::string::npos) << log.text();
    // Without a parent, and with VEXA_HEADLESS=1, headless as well.
    EXPECT_EQ(AM_Platform::createEditorWindow(nullptr, 100, 50, recorder)->getHandle(), nullptr);
    ::setenv("VEXA_HEADLESS", "1", 1);
    EXPECT_EQ(open(recorder)->getHandle(), nullptr);
    ::unsetenv("VEXA_HEADLESS");
}

TEST_F(X11Host, ClipboardTextCrossesBetweenTwoConnections) {
    Recorder a, b;
    auto owner = open(a);
    auto reader = open(b);
    std::atomic<bool> stop{false};
    // The owner answers on its own thread, as another editor would on another host's thread.
    std::thread answering([&] {
        while (!stop.load())
            if (owner->waitForEvent(5))
                owner->processPendingEvents();
    });
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 / Pad";
    owner->getClipboard().setText(text);
    EXPECT_EQ(reader->getClipboard().getText(), text);
    EXPECT_EQ(owner->getClipboard().getText(), text);
    stop = true;
    answering.join();

    // An owner that never answers: empty within the wait, with a log line.
    PlatformLog log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader->getClipboard().getText(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_NE(log.text().find("did not answer"), std::string::npos) << log.text();

    // No owner at all: empty at once.
    owner.reset();
    EXPECT_EQ(reader->getClipboard().getText(), "");
}

}  // namespace
