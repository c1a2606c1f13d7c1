// A sound-set archive dragged from another program onto the built bundle's editor under a virtual
// X server: the drag speaks XDND to the editor's window, the shipped registration makes the
// archive receiver, whose answer the header's info display shows; the drop is then taken and
// installed with its progress in the header, or refused as the answer said (while the editor has
// no ready preset library).
#include <gtest/gtest.h>

#include "PluginBundle.h"
#include "VST3TestHost.h"
#include "guisupport/PixelCompare.h"
#include "render/AM_PNGCodec.h"
#include "soundsets/AM_FileArchive.h"
#include "support/TempFolder.h"
#include "support/X11TestHost.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace vexa_vst3_test;
namespace fs = std::filesystem;

namespace {

// Plays host, drag source and user from one test thread, then judges the plug-in by screen pixels
// and by files on disk. DragSource queues messages on its own X connection, the runLoop lambda
// calls the plug-in's handlers and timers, and DragSource::pump answers the requests that come
// back, so the two must alternate for a drag to advance. Each capture is compared with one taken
// before the drag. The flag in the final XDND message selects which outcome on disk is checked.
class Frame : public HostObject<IPlugFrame> {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (answer<IPlugFrame>(iid, obj) || answer<FUnknown>(iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    // The requested size goes straight back to the view, whose result becomes the host's answer;
    // the X window itself is not resized here.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override { return view->onSize(size); }
};

// Another program's drag source on a connection of its own: it offers one file list.
class DragSource {
public:
    // The window is never mapped: it serves as the reply address and as owner of the selection.
    // Ownership has to stand before the first message, because the target asks the selection's
    // owner for the list. A name passed to send must be among those interned here, since a lookup
    // of another would yield atom 0.
    explicit DragSource(Display* display) : display_(display) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
        for (const char* name : {"XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop", "XdndFinished",
                                 "XdndSelection", "XdndActionCopy", "text/uri-list"})
            atom_[name] = XInternAtom(display_, name, False);
        XSetSelectionOwner(display_, atom_["XdndSelection"], window_, CurrentTime);
        XSync(display_, False);
    }
    // Needs the display still open, so the source must go out of scope before XCloseDisplay.
    ~DragSource() { XDestroyWindow(display_, window_); }

    void send(Window to, const char* type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = to;
        e.xclient.message_type = atom_[type];
        e.xclient.format = 32;
        // XDND carries the source window in the first word, which tells the target where to send
        // its status and finished messages.
        e.xclient.data.l[0] = static_cast<long>(window_);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        // With an empty event mask the server delivers the event to the client that created the
        // target window.
        XSendEvent(display_, to, False, NoEventMask, &e);
        XFlush(display_);
    }
    // The top byte is the protocol version, 5. Its low bit stays clear, meaning that the types, at
    // most three, are listed in the message itself.
    void enter(Window to) { send(to, "XdndEnter", 5L << 24, static_cast<long>(atom_["text/uri-list"]), 0, 0); }
    void position(Window to, int rootX, int rootY) {
        // The root position is packed with x in the high 16 bits and y in the low ones: (210, 205)
        // becomes 210 * 65536 + 205 = 13762765. Both must lie in 0..65535, or y would spill into
        // x.
        send(to, "XdndPosition", 0, (long(rootX) << 16) | rootY, 0, static_cast<long>(atom_["XdndActionCopy"]));
    }
    void drop(Window to) { send(to, "XdndDrop", 0, 0, 0, 0); }
    // Answers the target's requests for the list; notes its statuses and its finished message.
    void pump(const std::string& uriList) {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                // None tells the requestor that the conversion was refused; it stays so for a
                // target other than the URI list.
                reply.xselection.property = None;
                if (r.target == atom_["text/uri-list"]) {
                    // The data must be in the requestor's property before the notify is sent, as
                    // the requestor reads it on that event.
                    XChangeProperty(display_, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(uriList.data()), static_cast<int>(uriList.size()));
                    reply.xselection.property = r.property;
                }
                XSendEvent(display_, r.requestor, False, NoEventMask, &reply);
            } else if (e.type == ClientMessage && e.xclient.message_type == atom_["XdndStatus"]) {
                // Bit 0 says whether a drop here would be taken. A later status overwrites an
                // earlier one, so the last answer counts.
                accepted = (e.xclient.data.l[1] & 1) != 0;
            } else if (e.type == ClientMessage && e.xclient.message_type == atom_["XdndFinished"]) {
                finished = true;
                finishedAccepted = (e.xclient.data.l[1] & 1) != 0;
            }
        }
        XFlush(display_);
    }
    // Without a reply these stay false, so a silent target reads as a refusal; finished tells the
    // two apart.
    bool accepted = false, finished = false, finishedAccepted = false;

private:
    Display* display_;
    Window window_ = 0;
    std::map<std::string, Atom> atom_;
};

std::vector<uint32_t> capture(vexa_test::X11TestHost& x, int width, int height) {
    XSync(x.display, False);
    XImage* image = XGetImage(x.display, x.window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    std::vector<uint32_t> words(size_t(width * height), 0);
    if (image == nullptr)
        return words;
    // Only the low 24 bits are colour. The rest is replaced by an opaque alpha, so equal colours
    // give equal words.
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width; ++i)
            words[size_t(y * width + i)] = 0xFF000000u | (uint32_t(XGetPixel(image, i, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return words;
}

// Pixels of the header's info display (12, 8, 300 x 40) that differ between two captures.
int changedInfoPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width) {
    // The area holds 12000 pixels, so the callers' threshold of 200 is under 2 % of it.
    int changed = 0;
    for (int y = 8; y < 48; ++y)
        for (int i = 12; i < 312; ++i)
            changed += a[size_t(y * width + i)] != b[size_t(y * width + i)] ? 1 : 0;
    return changed;
}

}  // namespace

TEST(SoundsetDropBundle, AnArchiveDraggedOverTheEditorIsAnsweredInTheHeaderAndTheDropGoesAsItSaid) {
    vexa_test::X11TestHost x;
    ASSERT_TRUE(x.open(760, 512)) << x.error();
    RecordingLoop loop;
    LoopApplication application{"VexaKT Bundle Host", &loop};
    Frame frame;
    // Declared after the loop and before the instance: destruction runs in reverse, so the
    // instance goes while the library and the loop still exist.
    Bundle bundle{vexa_plugin_test::bundleLibrary()};
    ASSERT_NE(bundle.factory(), nullptr);
    Instance instance{bundle.factory()};
    ASSERT_TRUE(instance.complete());
    ASSERT_EQ(instance.initialize(&application), kResultOk);
    ASSERT_EQ(instance.setup(48000.0, 512), kResultOk);
    const auto runLoop = [&](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            // Iterates over copies, as a callback may register or remove entries. Handlers are
            // called without polling their descriptors, and timers on each pass whatever their
            // interval.
            for (auto& [h, fd] : std::vector(loop.handlers))
                h->onFDIsSet(fd);
            for (auto& [timer, interval] : std::vector(loop.timers))
                timer->onTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };

    // A sound set of 200 presets for the running product.
    vexa_test::TempFolder temp("bundle-drop");
    const fs::path archive = temp.path() / "BundlePads.ovra-soundset";
    {
        AM_FileArchive::ZIP::Writer writer(".ovra-soundset");
        ASSERT_TRUE(writer.open(archive));
        std::vector<std::vector<char>> held;
        // One config entry plus 200 presets. The buffers outlive close(), so the bytes handed to
        // the writer stay valid until the archive is complete.
        held.reserve(201);
        const auto add = [&](const std::string& name, const std::string& text) {
            held.emplace_back(text.begin(), text.end());
            ASSERT_TRUE(writer.addBytes(name, held.back(), false));
        };
        add("config.json", R"({"type":"ovra-soundset","manufacturer":"Ovra","main_product":"VexaKT",)"
                           R"("sub_product":["VexaKT"],"title":"Bundle Pads","revision":1})");
        // The number in the name keeps the 200 files distinct, which the later count relies on;
        // the value repeats after 80, running from 20.00 to 99.00.
        for (int i = 0; i < 200; ++i)
            add("Presets/VexaKT/Bundle Pads/Pad " + std::to_string(i) + ".h2p",
                "/*@Meta\n\nAuthor:\n'Ann'\n\n*/\n#cm=main\nCcOp=" + std::to_string(20 + i % 80) + ".00\n");
        ASSERT_TRUE(writer.close());
    }

    IPlugView* view = instance.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(x.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    runLoop(1000);  // the editor opens and its preset library finishes its first scan
    const std::vector<uint32_t> idle = capture(x, 760, 512);

    // The editor's window inside the host's, and where its point (200, 200) lies on the screen.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(x.display, x.window, &root, &parent, &children, &count));
    ASSERT_GE(count, 1u);
    const Window editor = children[0];
    XFree(children);
    int rootX = 0, rootY = 0;
    Window ignored = 0;
    // XDND positions are in root coordinates, so the editor's point has to be translated.
    XTranslateCoordinates(x.display, editor, root, 200, 200, &rootX, &rootY, &ignored);

    // A separate connection has its own event queue, so the source reads only what is addressed to
    // it.
    Display* other = XOpenDisplay(vexa_test::XvfbServer::shared().display().c_str());
    ASSERT_NE(other, nullptr);
    std::filesystem::create_directories("skin-actual");
    bool taken = false;
    {
        DragSource source(other);
        // URI lists end each line with CR LF. The path is inserted without percent-encoding.
        const std::string uri = "file://" + archive.string() + "\r\n";
        const auto pump = [&](int rounds) {
            for (int i = 0; i < rounds; ++i) {
                runLoop(10);
                source.pump(uri);
            }
        };
        source.enter(editor);
        source.position(editor, rootX, rootY);
        pump(20);
        // Moving by five pixels asks for a fresh status once the first exchange has had time to
        // finish.
        source.position(editor, rootX + 5, rootY + 5);
        pump(20);
        const std::vector<uint32_t> hover = capture(x, 760, 512);
        AM_PNGCodec::write("skin-actual/bundle_soundset_hover.png", vexa_test::imageOfWords(hover, 760, 512));
        EXPECT_GT(changedInfoPixels(idle, hover, 760), 200) << "the receiver's answer is shown in the info display";
        source.drop(editor);
        pump(20);
        EXPECT_TRUE(source.finished);
        taken = source.finishedAccepted;
        EXPECT_EQ(source.accepted, taken) << "the drop goes as the hover said";
    }
    XCloseDisplay(other);

    const fs::path presets = fs::path(vexa_plugin_test::bundleLibrary()).parent_path() / "VexaKT.data" / "UserPresets" /
                             "VexaKT" / "Bundle Pads";
    const auto placed = [&presets] {
        size_t n = 0;
        std::error_code ec;
        // A missing folder sets ec and counts as zero, so this can be polled before the install
        // creates it.
        for (fs::directory_iterator it(presets, ec), end; !ec && it != end; it.increment(ec))
            ++n;
        return n;
    };
    if (!taken) {
        // A skin without the preset library's views has no ready library: the receiver refuses
        // ("blocked during preset scan") and nothing is written.
        runLoop(200);
        EXPECT_EQ(placed(), 0u);
    } else {
        // The install places every preset; the header shows the progress to its end.
        for (int i = 0; i < 500 && placed() < 200; ++i)
            runLoop(20);
        // The wait ends at 200 entries or after 500 turns of 20 ms, about ten seconds.
        EXPECT_EQ(placed(), 200u) << presets;
        runLoop(500);
        const std::vector<uint32_t> shown = capture(x, 760, 512);
        AM_PNGCodec::write("skin-actual/bundle_soundset_installed.png", vexa_test::imageOfWords(shown, 760, 512));
        EXPECT_GT(changedInfoPixels(idle, shown, 760), 200) << "the info display shows the install";
    }

    // The view is detached while its parent window and run loop still exist, and only then
    // released.
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
}
