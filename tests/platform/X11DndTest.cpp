// The XDND drop target of the editor's window under a virtual server this test process starts,
// with a test source on a second connection.
#include <gtest/gtest.h>

// The framework's headers first: Xlib's macros (FocusIn, FocusOut) would rename their enumerators.
#include "platform/AM_DebugOutput.h"
#include "platform/AM_EditorWindow.h"
#include "platform/AM_X11Dnd.h"
#include "platform/AM_X11Window.h"
#include "support/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using AM_Platform::WindowEvent;
using Strings = std::vector<std::string>;

// The log sink is a lambda without captures, so the collected text needs static storage that it
// can reach without one.
std::string& platformLog() {
    static std::string all;
    return all;
}

// An XDND message from one window to another.
void sendXdnd(Display* d, Window from, Window to, Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    // Each XDND message carries the sender's window in the first long, which tells the receiver
    // where to send its reply.
    e.xclient.data.l[0] = static_cast<long>(from);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever that client selected.
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
}

// Records each event and answers drag feedback with a fixed effect: 4 ends up as XdndActionCopy in
// the status messages, 0 refuses the drag.
struct Recorder : AM_Platform::WindowListener {
    std::vector<WindowEvent> events;
    int32_t answer = 4;
    void onWindowEvent(const WindowEvent& event) override { events.push_back(event); }
    int32_t onDragFeedback(const WindowEvent& event) override {
        events.push_back(event);
        return answer;
    }
    Strings kinds() const {
        // Indexed by the numeric value of WindowEvent::Kind, so the order must match that
        // enumeration; a kind inserted there would shift the names after it.
        static const char* const names[] = {"MouseDown", "MouseUp", "MouseMove", "MouseLeave", "Wheel", "Key", "Text",
                                            "FocusIn", "FocusOut", "Expose", "DragEnter", "DragOver", "DragLeave", "Drop"};
        Strings out;
        for (const WindowEvent& e : events)
            out.push_back(names[e.kind]);
        return out;
    }
};

// The target's window on one connection, the source's window on another; the test pumps both.
class Xdnd : public ::testing::Test {
protected:
    void SetUp() override {
        vexa_test::XvfbServer& server = vexa_test::XvfbServer::shared();
        ASSERT_TRUE(server.ok()) << server.error();
        // Two connections make the target and the source separate clients, so what they exchange
        // passes through the server as it would between programs.
        target = XOpenDisplay(server.display().c_str());
        source = XOpenDisplay(server.display().c_str());
        ASSERT_NE(target, nullptr);
        ASSERT_NE(source, nullptr);
        XSetWindowAttributes attributes{};
        // Keeps a window manager from moving or framing the window; moveTo relies on it staying at
        // (100, 50).
        attributes.override_redirect = True;
        window = XCreateWindow(target, DefaultRootWindow(target), 100, 50, 300, 200, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect, &attributes);
        XMapRaised(target, window);
        // The window must exist on the server before the other connection addresses it; the sync
        // after creating the drop target does the same for its XdndAware property.
        XSync(target, False);
        dnd = std::make_unique<AM_Platform::X11DndTarget>(target, window, recorder);
        XSync(target, False);
        sourceWindow = XCreateSimpleWindow(source, DefaultRootWindow(source), 0, 0, 10, 10, 0, 0, 0);
        // Atoms are shared by all clients of a server, so values interned on the source's
        // connection also match those the target sends.
        for (const char* name : {"XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
                                 "XdndFinished", "XdndSelection", "XdndActionCopy", "text/uri-list", "text/plain"})
            atom[name] = XInternAtom(source, name, False);
        // The target fetches the file list by converting this selection, so the source has to own
        // it before a drop sequence starts.
        XSetSelectionOwner(source, atom["XdndSelection"], sourceWindow, CurrentTime);
        XSync(source, False);
        platformLog().clear();
        AM_Platform::setLogSink([](const char* line) { platformLog() += std::string(line) + "\n"; });
    }
    // Runs even when an assertion stopped SetUp, hence the null checks. The drop target was given
    // the target connection, so it is destroyed before that connection closes.
    void TearDown() override {
        AM_Platform::setLogSink(nullptr);
        editor.reset();
        dnd.reset();
        if (source != nullptr)
            XCloseDisplay(source);
        if (target != nullptr)
            XCloseDisplay(target);
    }

    void sendToTarget(const char* type, long l1, long l2, long l3, long l4) {
        sendXdnd(source, sourceWindow, window, atom[type], l1, l2, l3, l4);
    }
    // The top byte of the second long holds protocol version 5. Its lowest bit stays clear,
    // meaning that the offered types fit in the three remaining longs; here there is one.
    void enter(const char* type = "text/uri-list") { sendToTarget("XdndEnter", 5L << 24, static_cast<long>(atom[type]), 0, 0); }
    // A position in window coordinates (the window is at 100, 50 of the root).
    void moveTo(int x, int y) {
        // XDND positions are root coordinates, with x in the upper 16 bits and y in the lower.
        // moveTo(40, 30) sends (140 << 16) | 80, and the target has to subtract the window's
        // origin again.
        sendToTarget("XdndPosition", 0, ((x + 100L) << 16) | (y + 50L), 0, static_cast<long>(atom["XdndActionCopy"]));
    }

    // Lets both sides answer each other for a while.
    void pump() {
        // One position can need several exchanges: the target requests the list, the source
        // supplies it, and only then does the final status follow. A single round would not carry
        // that through.
        for (int round = 0; round < 40; ++round) {
            // Once an editor exists, its own event handling serves the drop, and the stand-alone
            // target is left unpumped.
            if (editor != nullptr) {
                editor->processPendingEvents();
            } else {
                // The round trip brings in events the server has already queued for this
                // connection, so XPending can see them.
                XSync(target, False);
                while (XPending(target) > 0) {
                    XEvent e;
                    XNextEvent(target, &e);
                    dnd->handleEvent(&e);
                }
            }
            XSync(source, False);
            while (XPending(source) > 0) {
                XEvent e;
                XNextEvent(source, &e);
                if (e.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = r.requestor;
                    reply.xselection.selection = r.selection;
                    reply.xselection.target = r.target;
                    reply.xselection.time = r.time;
                    // None tells the requestor that the conversion was refused; it is replaced
                    // only for text/uri-list.
                    reply.xselection.property = None;
                    if (r.target == atom["text/uri-list"]) {
                        // The data has to be in the property before the notification goes out,
                        // because the requestor reads it as soon as that arrives.
                        XChangeProperty(source, r.requestor, r.property, r.target, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(uriList.data()), static_cast<int>(uriList.size()));
                        reply.xselection.property = r.property;
                    }
                    XSendEvent(source, r.requestor, False, NoEventMask, &reply);
                } else if (e.type == ClientMessage && e.xclient.message_type == atom["XdndStatus"]) {
                    // Bit 0 of the second long says whether the drop is accepted. The action is in
                    // the last long of a status but in the third of a finished message, so both
                    // end up as the same kind of pair.
                    statuses.push_back({e.xclient.data.l[1] & 1, e.xclient.data.l[4]});
                } else if (e.type == ClientMessage && e.xclient.message_type == atom["XdndFinished"]) {
                    finished.push_back({e.xclient.data.l[1] & 1, e.xclient.data.l[2]});
                }
            }
            XFlush(source);
        }
    }

    // Pumps until `done` holds, for at most 5 s: on a loaded machine a message the other
    // connection sent can take longer than one pump's round trips to arrive.
    template <typename Done>
    void pumpUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Pumps once before the first check. A timeout is not reported here; it shows up in the
        // caller's expectations.
        for (pump(); !done() && std::chrono::steady_clock::now() < end; pump())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    Display* target = nullptr;
    Display* source = nullptr;
    Window window = 0, sourceWindow = 0;
    std::map<std::string, Atom> atom;
    Recorder recorder;
    std::unique_ptr<AM_Platform::X11DndTarget> dnd;
    std::unique_ptr<AM_Platform::X11Window> editor;  // when set, the drop goes to its window
    // Four lines that should give two paths: the escaped local file and the one on localhost. The
    // http address is skipped with a log line, the comment without a path.
    std::string uriList = "file:///tmp/vexa%20drop/A%20b.h2p\r\nhttp://example.com/x.h2p\r\n# a comment\r\n"
                          "file://localhost/tmp/vexa%20drop/C.h2p\r\n";
    std::vector<std::pair<long, long>> statuses, finished;  // (accepted, action)
};

TEST_F(Xdnd, AFileListDropArrivesAsPathsAndTheSourceGetsStatusAndFinished) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    ASSERT_EQ(XGetWindowProperty(source, window, atom["XdndAware"], 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                                 &value), Success);
    ASSERT_NE(value, nullptr);
    // Xlib hands back format 32 items as longs, even where a long has 64 bits, so the value is
    // read as an Atom and not as a 32-bit integer.
    EXPECT_EQ(*reinterpret_cast<Atom*>(value), 5u);
    XFree(value);

    enter();
    moveTo(40, 30);
    // Pumping between the moves lets the list arrive first, so the second position can be answered
    // with the effect straight away.
    pump();
    moveTo(60, 35);
    pump();
    sendToTarget("XdndDrop", 0, 0, 0, 0);
    pumpUntil([&] { return !finished.empty(); });
    // The enter message alone reports nothing; DragEnter comes with the first position, once the
    // list is known. That is why each event below, DragEnter included, carries the paths.
    EXPECT_EQ(recorder.kinds(), (Strings{"DragEnter", "DragOver", "DragOver", "Drop"}));
    for (const WindowEvent& e : recorder.events) {
        EXPECT_EQ(e.paths, (Strings{"/tmp/vexa drop/A b.h2p", "/tmp/vexa drop/C.h2p"}));
        EXPECT_EQ(e.action, 4);
    }
    // Back in window coordinates: root x 140 minus the window's 100 gives 40.
    EXPECT_EQ(recorder.events[1].x, 40.0f);
    EXPECT_EQ(recorder.events[2].y, 35.0f);
    // The first position is answered "not yet" while the list is fetched, then with the effect.
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0], (std::pair<long, long>{0, 0}));
    EXPECT_EQ(statuses[1], (std::pair<long, long>{1, static_cast<long>(atom["XdndActionCopy"])}));
    EXPECT_EQ(statuses[2], (std::pair<long, long>{1, static_cast<long>(atom["XdndActionCopy"])}));
    EXPECT_EQ(finished, (std::vector<std::pair<long, long>>{{1, static_cast<long>(atom["XdndActionCopy"])}}));
    EXPECT_NE(platformLog().find("drop: 'http://example.com/x.h2p' is no local file and is ignored"), std::string::npos)
        << platformLog();
    EXPECT_FALSE(dnd->isActive());
}

TEST_F(Xdnd, LeavesEntersWithoutADropRefusalsAndSourcesWithoutFiles) {
    // An enter and a hover, then a leave.
    enter();
    moveTo(10, 10);
    pump();
    sendToTarget("XdndLeave", 0, 0, 0, 0);
    pump();
    EXPECT_EQ(recorder.kinds(), (Strings{"DragEnter", "DragOver", "DragLeave"}));
    EXPECT_FALSE(dnd->isActive());

    // An enter without a drop, then a new drag that the editor refuses.
    recorder.events.clear();
    statuses.clear();
    // This drag is abandoned after its enter. As nothing was reported for it, no DragLeave is
    // expected either; the next enter simply replaces it.
    enter();
    pump();
    recorder.answer = 0;
    enter();
    moveTo(10, 10);
    pump();
    sendToTarget("XdndDrop", 0, 0, 0, 0);
    pump();
    // The editor still gets the Drop event after answering 0; the refusal shows in the finished
    // message, which carries neither the accept bit nor an action.
    EXPECT_EQ(recorder.kinds(), (Strings{"DragEnter", "DragOver", "Drop"}));
    EXPECT_EQ(statuses.back(), (std::pair<long, long>{0, 0}));
    EXPECT_EQ(finished, (std::vector<std::pair<long, long>>{{0, 0}}));

    // A source that offers no file list is refused without asking the editor.
    recorder.events.clear();
    finished.clear();
    // Nothing is pumped between these messages, so enter, position and drop are all waiting when
    // the target starts reading. It must still send exactly one refused finished message.
    enter("text/plain");
    moveTo(10, 10);
    sendToTarget("XdndDrop", 0, 0, 0, 0);
    pump();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(finished, (std::vector<std::pair<long, long>>{{0, 0}}));
    EXPECT_NE(platformLog().find("drop: the source offers no file list"), std::string::npos);
}

TEST_F(Xdnd, TheEditorsX11WindowIsATarget) {
    editor = AM_Platform::X11Window::create(window, 200, 100, recorder);
    ASSERT_NE(editor, nullptr);
    // From here on the messages go to the editor's child window. It sits at the parent's origin,
    // so the offsets in moveTo still hold.
    window = editor->getWindow();  // at (0, 0) of the parent, which is at (100, 50)
    XSync(target, False);
    enter();
    moveTo(20, 20);
    pump();
    sendToTarget("XdndDrop", 0, 0, 0, 0);
    pumpUntil([&] { return !finished.empty(); });
    Strings drags;
    // The editor's window may also report events unrelated to the drag, such as an expose, so only
    // the drag kinds and Drop are compared.
    for (const std::string& kind : recorder.kinds())
        if (kind.rfind("Drag", 0) == 0 || kind == "Drop")
            drags.push_back(kind);
    EXPECT_EQ(drags, (Strings{"DragEnter", "DragOver", "Drop"}));
    EXPECT_EQ(recorder.events.back().paths.size(), 2u);
    EXPECT_EQ(finished, (std::vector<std::pair<long, long>>{{1, static_cast<long>(atom["XdndActionCopy"])}}));
}

// Another program's drop window, served on its own thread and connection.
struct OtherProgram {
    Display* d = nullptr;
    Window window = 0;
    std::map<std::string, Atom> atom;
    // Filled by serve() on its own thread and read by the test only after joining it, so neither
    // this nor the received text needs a lock.
    Strings messages;
    std::string received;

    explicit OtherProgram(const std::string& display) {
        d = XOpenDisplay(display.c_str());
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        // Covers x 500 to 700 and y 50 to 250 of the root, clear of the editor's parent, which
        // ends at x 400. The pointer's last stop at (600, 100) lies inside.
        window = XCreateWindow(d, DefaultRootWindow(d), 500, 50, 200, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect, &attributes);
        for (const char* name : {"XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
                                 "XdndFinished", "XdndSelection", "XdndActionCopy", "text/uri-list", "DATA"})
            atom[name] = XInternAtom(d, name, False);
        // Format 32 properties are passed to Xlib as an array of longs, so this must be an Atom
        // and not a 32-bit integer.
        const Atom version = 5;
        XChangeProperty(d, window, atom["XdndAware"], XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XMapRaised(d, window);
        XSync(d, False);
    }
    ~OtherProgram() { XCloseDisplay(d); }

    void reply(Window to, const char* type, long l1, long l2, long l4) { sendXdnd(d, window, to, atom[type], l1, l2, 0, l4); }

    // Until the drop is finished (or five seconds passed).
    void serve() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        Window source = 0;
        while (std::chrono::steady_clock::now() < end) {
            // XNextEvent would block without an event, and the deadline would never be checked
            // again.
            if (XPending(d) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionNotify) {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* value = nullptr;
                // Reads at most 65536 units of four bytes and deletes the property once it has
                // been read completely.
                XGetWindowProperty(d, window, atom["DATA"], 0, 65536, True, AnyPropertyType, &type, &format, &count, &after, &value);
                if (value != nullptr) {
                    received.assign(reinterpret_cast<const char*>(value), count);
                    XFree(value);
                }
                // The selection event does not name the drag's source window, so the one
                // remembered from the last client message is used. Finished is sent only after the
                // data has been taken.
                reply(source, "XdndFinished", 1, static_cast<long>(atom["XdndActionCopy"]), 0);
                messages.push_back("finished");
                return;
            }
            if (e.type != ClientMessage)
                continue;
            source = static_cast<Window>(e.xclient.data.l[0]);
            // Repeats in a row are recorded once, so the expected list does not depend on how many
            // positions the moving pointer causes.
            for (const char* name : {"XdndEnter", "XdndPosition", "XdndLeave", "XdndDrop"})
                if (e.xclient.message_type == atom[name] && (messages.empty() || messages.back() != name))
                    messages.push_back(name);
            // Bit 0 accepts the drop; bit 1 asks for further positions even while the pointer
            // stays inside the rectangle, which is left empty here.
            if (e.xclient.message_type == atom["XdndPosition"])
                reply(source, "XdndStatus", 1 | 2, 0, static_cast<long>(atom["XdndActionCopy"]));
            // The conversion uses the timestamp from the drop message. Its result arrives later as
            // the SelectionNotify handled above.
            if (e.xclient.message_type == atom["XdndDrop"])
                XConvertSelection(d, atom["XdndSelection"], atom["text/uri-list"], atom["DATA"], window,
                                  static_cast<Time>(e.xclient.data.l[2]));
        }
    }
};

TEST_F(Xdnd, ADragLeavingTheEditorDropsItsFilesOnAnotherProgram) {
    editor = AM_Platform::X11Window::create(window, 200, 100, recorder);
    ASSERT_NE(editor, nullptr);
    XSync(target, False);
    editor->processPendingEvents();
    const std::string display = vexa_test::XvfbServer::shared().display();
    OtherProgram other(display);
    // The pointer gets a connection of its own, so the thread moving it shares no Display with the
    // editor or the other program.
    Display* pointer = XOpenDisplay(display.c_str());
    ASSERT_NE(pointer, nullptr);
    XTestFakeMotionEvent(pointer, -1, 150, 80, CurrentTime);  // inside the editor
    // The button has to be down before startDrag is called; its release on the other thread is
    // what drops the files.
    XTestFakeButtonEvent(pointer, 1, True, CurrentTime);
    XSync(pointer, False);
    std::thread program([&] { other.serve(); });
    std::thread hand([pointer] {
        // Twelve steps from x 160 to 600 take the pointer out of the editor, which ends at x 300,
        // and into the other program's window. The pause before the release leaves time for the
        // last position to be answered.
        for (int x = 160; x <= 600; x += 40) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            XTestFakeMotionEvent(pointer, -1, x, 100, CurrentTime);
            XFlush(pointer);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        XTestFakeButtonEvent(pointer, 1, False, CurrentTime);
        XSync(pointer, False);
    });
    int32_t chosen = -1;
    // Offers two effects; the other program answers with copy, so 4 is the one reported back. The
    // call needs the pointer to move while it runs, hence the separate threads.
    const bool started = editor->startDrag({"/tmp/vexa drop/A b.h2p", "/tmp/C.h2p"}, 4 | 2, chosen);
    hand.join();
    program.join();
    XCloseDisplay(pointer);
    EXPECT_TRUE(started);
    EXPECT_EQ(chosen, 4);
    EXPECT_EQ(other.messages, (Strings{"XdndEnter", "XdndPosition", "XdndDrop", "finished"}));
    // Spaces are escaped as %20 and each address ends in CRLF, the last one too. Decoding the text
    // again must give the original paths.
    EXPECT_EQ(other.received, "file:///tmp/vexa%20drop/A%20b.h2p\r\nfile:///tmp/C.h2p\r\n");
    EXPECT_EQ(AM_Platform::pathsFromUriList(other.received, ""), (Strings{"/tmp/vexa drop/A b.h2p", "/tmp/C.h2p"}));
}

TEST(UriList, OnlyLocalFilesBecomePathsDecoded) {
    std::string log;
    // A lambda without captures cannot reach the local log, so it goes through this static
    // pointer. The sink is removed at the end, before the string it points to is destroyed.
    static std::string* sink = nullptr;
    sink = &log;
    AM_Platform::setLogSink([](const char* line) { *sink += std::string(line) + "\n"; });
    const std::string list =
        "file:///a/b%20c.h2p\nfile:/plain/path\r\nfile://myhost/ours\nfile://elsewhere/theirs\n"
        "file:///bad%2\nfile:///zero%00byte\nFILE:///upper%c3%a4\nhttps://x/y\nfile://nohostslash\n\n#comment\n";
    EXPECT_EQ(AM_Platform::pathsFromUriList(list, "myhost"),
              (Strings{"/a/b c.h2p", "/plain/path", "/ours", "/upper\xc3\xa4"}));
    // Rejected entries are logged with their text still escaped, as it stood in the list.
    for (const char* line : {"'file://elsewhere/theirs' is on another host", "'file:///bad%2' has a broken escape",
                             "'file:///zero%00byte' holds a zero byte", "'https://x/y' is no local file",
                             "'file://nohostslash' is on another host"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    AM_Platform::setLogSink(nullptr);
}

}  // namespace
