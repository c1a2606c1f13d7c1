// The VST 3 editor in an X11 host: the view a host embeds, its run-loop registrations, edits of a
// dragged knob reaching the host, and what survives a host that misbehaves. The host's window
// lives on a virtual server this test process starts; the editor's skin holds one TestKnob.
#include <gtest/gtest.h>

// The framework's headers first: Xlib's macros would rename their enumerators.
#include "EditorDataFolder.h"
#include "PresetListDouble.h"
#include "VST3TestHost.h"
#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ParaManServices.h"
#include "foundation/AM_FolderResolver.h"
#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_ViewControl.h"
#include "guisupport/GuiTestTypes.h"
#include "platform/AM_Library.h"
#include "plugin/vst3/AM_VST3_Processor.h"
#include "plugin/vst3/AM_VST3_ViewInterface.h"
#include "presets/AM_PresetManager.h"
#include "presets/AM_PresetViews.h"
#include "presets/ModulePresetList.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/X11TestHost.h"


#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vexa_vst3_test;
namespace fs = std::filesystem;

namespace {

// Plays the host of the plug-in's editor: embeds its view in a real X11 window, calls its timers
// and descriptor handlers, sends it a drag or keys, and compares what the controls, the engine and
// the host's callbacks report. The base fixture starts a processor whose host offers no run loop;
// the derived one replaces it when a test calls restartWithLoop(). The test thread then serves as
// both GUI and audio thread, and a new value shows in an attached control only after a tick. Views
// must be released before TearDown() gives up the processor.
constexpr const char* kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
    "CONTROL type='TestKnob' name='Cutoff' parent='Root' bounds='20 20 40 40'\n"
    "PARAMETER control='Cutoff' port='Knob Value' module='VCF1' parameter='Cut'\n";

class TestFrame : public HostObject<IPlugFrame> {
public:
    // A refused interface also clears the caller's pointer, as COM-style callers expect.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (answer<IPlugFrame>(iid, obj) || answer<FUnknown>(iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    // Grants each request at once by calling back into the view, so onSize() has already run when
    // the editor's request returns and no run loop is needed. The recorded sizes let a test count
    // requests as well as read the last one.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override {
        sizes.push_back(*size);
        return view->onSize(size);
    }
    std::vector<ViewRect> sizes;
};

class VST3Editor : public ::testing::Test {
protected:
    // The order matters: the window first, then the data folder and the control types, and the
    // processor last, so that it starts with the test's own data in place.
    void SetUp() override {
        ASSERT_TRUE(x.open()) << x.error();
        host = x.display;
        parent = x.window;

        // The product's data folder beside a library that is said to be here, with the test skin.
        vexa_plugin_test::prepareEditorDataFolder(folder, kSkin);
        // Proves that the search ends in the temporary folder before any test relies on it;
        // otherwise the editor could be reading some other data folder. canonical() resolves
        // symbolic links in the temporary path, which would make equal folders compare as
        // different.
        ASSERT_EQ(SFindDataFolder("VexaKT"), fs::canonical(folder.path()) / "VexaKT.data");
        // The skin names the control type TestKnob, so it has to be known before a view builds its
        // controls.
        vexa_test::registerTestTypes();

        // The fixture holds this one reference as a raw pointer until TearDown().
        processor = new AM_VST3_Processor_VeKT;
        ASSERT_EQ(processor->initialize(&application), kResultOk);
        processor->setComponentHandler(&handler);
    }
    void TearDown() override {
        // Still null when SetUp() stopped at an earlier assertion.
        if (processor != nullptr) {
            processor->setComponentHandler(nullptr);
            processor->terminate();
            // The count must reach zero here. Anything else means that a reference to the
            // processor was left behind.
            EXPECT_EQ(processor->release(), 0u);
        }
        // The override is static and would outlast the fixture, pointing the next search at a
        // folder that is deleted with this test.
        AM_Platform::setLibraryPathOverride({});
    }

    // The caller owns the returned reference and ends with removed() and then release(). A failed
    // attach is reported, but the view is still returned, so that it can be released.
    IPlugView* createAttachedView() {
        IPlugView* view = processor->createView("editor");
        EXPECT_NE(view, nullptr);
        if (view == nullptr)
            return nullptr;
        // The frame comes before attached(), because the editor asks for its size while it is
        // being attached.
        view->setFrame(&frame);
        // An X11 window is a number, not an address: the host passes the ID itself in the pointer
        // argument.
        EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), kPlatformTypeX11EmbedWindowID), kResultOk);
        return view;
    }
    // The host's run loop: the editor's descriptor handler when its connection has data, and
    // every timer, for ms milliseconds.
    void runLoop(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            // Walks a copy, since a callback may register or unregister handlers and so invalidate
            // iterators into the real list. Each pass calls the handlers without polling their
            // descriptors, so a handler must cope with finding no data.
            for (auto& [handler, fd] : std::vector(loop.handlers))
                handler->onFDIsSet(fd);
            // Each timer fires on each pass, whatever its interval: with the 5 ms sleep, a 100 ms
            // run gives at most about 20 calls.
            for (auto& [timer, interval] : std::vector(loop.timers))
                timer->onTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    size_t editorTimers() const {
        // The editor's timer is recognised by its 25 ms interval, so timers with other intervals
        // on the same loop are not counted.
        return size_t(std::count_if(loop.timers.begin(), loop.timers.end(), [](auto& t) { return t.second == 25u; }));
    }
    std::vector<Window> childrenOfParent() {
        Window root = 0, parentOf = 0, *children = nullptr;
        unsigned count = 0;
        // Without children Xlib leaves the pointer null and the count 0, which gives an empty
        // vector and nothing to free. Otherwise the list belongs to the caller.
        XQueryTree(host, parent, &root, &parentOf, &children, &count);
        std::vector<Window> out(children, children + count);
        if (children != nullptr)
            XFree(children);
        return out;
    }

    // Declared first and so destroyed last: the X connection outlives the other members.
    vexa_test::X11TestHost x;
    Display* host = nullptr;
    Window parent = 0;
    vexa_test::TempFolder folder{"vst3-editor"};
    RecordingLoop loop;
    // The null second argument is the missing run loop; the recording loop above is offered only
    // by the derived fixture's host.
    TestHostApplication application{"VexaKT Editor Host", nullptr};
    TestComponentHandler handler;
    TestFrame frame;
    AM_VST3_Processor* processor = nullptr;

};

// A test calls restartWithLoop() before it takes the engine pointer or creates a view, because
// that call releases the processor they would belong to.
class VST3EditorWithLoop : public VST3Editor {
protected:
    // The base set-up still initializes its processor with the host that has no loop. The second
    // host is only made ready here, and the processor meets it in restartWithLoop().
    void SetUp() override {
        hostWithLoop = std::make_unique<LoopApplication>("VexaKT Editor Host", &loop);
        VST3Editor::SetUp();
    }
    // The fixture's processor was made with the host without a loop: start again with it.
    void restartWithLoop() {
        // The same sequence as in TearDown(): the handler goes first, so that the old processor no
        // longer refers to it while it shuts down.
        processor->setComponentHandler(nullptr);
        processor->terminate();
        processor->release();
        processor = new AM_VST3_Processor_VeKT;
        ASSERT_EQ(processor->initialize(hostWithLoop.get()), kResultOk);
        processor->setComponentHandler(&handler);
    }
    // One tick of the editor: its run-loop timer, on this (the host's GUI) thread.
    void editorTick() {
        // Only 25 ms timers fire, once each, so a test decides exactly when the editor looks for
        // new values. The copy guards against changes to the list during a callback.
        for (auto& [timer, interval] : std::vector(loop.timers))
            if (interval == 25u)
                timer->onTimer();
    }
    // Renders one block of 128 frames on the calling thread, which thereby acts as the audio
    // thread. A null argument means a block without parameter changes. setupProcessing() has to
    // come first.
    void process(IParameterChanges* changes) {
        Buffers buffers(128);
        ProcessData data{};
        data.numSamples = 128;
        data.symbolicSampleSize = kSample32;
        data.numOutputs = 1;
        data.outputs = &buffers.output;
        data.inputParameterChanges = changes;
        processor->process(data);
    }
    std::unique_ptr<LoopApplication> hostWithLoop;
};

}  // namespace

TEST_F(VST3Editor, ViewsAreMadeForTheEditorOnlyAndSupportX11Embedding) {
    EXPECT_EQ(processor->createView("view"), nullptr);
    EXPECT_EQ(processor->createView(nullptr), nullptr);
    IPlugView* view = processor->createView("editor");
    ASSERT_NE(view, nullptr);
    // The name is matched without regard to case, and a second request returns the existing view
    // with one more reference. That is why this test calls release() twice.
    EXPECT_EQ(processor->createView("Editor"), view) << "one view per processor";
    view->release();
    struct Case { const char* type; tresult answer; };
    for (const Case& c : {Case{kPlatformTypeX11EmbedWindowID, kResultTrue}, Case{kPlatformTypeHWND, kResultFalse},
                          Case{kPlatformTypeNSView, kResultFalse}, Case{"", kResultFalse}})
        EXPECT_EQ(view->isPlatformTypeSupported(c.type), c.answer) << c.type;
    EXPECT_EQ(view->canResize(), kResultFalse);
    {
        vexa_test::LogCapture log;
        // The refused attach leaves the view unattached, so the removed() that follows has nothing
        // to undo: it still returns kResultOk, but logs the fact.
        EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), kPlatformTypeHWND), kResultFalse);
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_NE(log.text().find("removed without attached"), std::string::npos) << log.text();
    }
    view->release();
}

TEST_F(VST3Editor, TheUsersThemeScriptsJoinTheSkinList) {
    // Without a Themes folder only the set-up script's skin is listed, and opening an editor makes
    // no folder; with one, its THEME scripts follow in name order and other texts are left out.
    const fs::path themes = folder.path() / "VexaKT.data/Support/Themes";
    struct Case { bool withFolder; std::vector<std::string> skins; };
    // The order of the cases counts, since the files written for the second one stay in the
    // folder.
    for (const Case& c : {Case{false, {"Test Skin"}}, Case{true, {"Test Skin", "Dark", "Light"}}}) {
        if (c.withFolder) {
            // Written before a.txt, so a list in order of creation would read Light, Dark and
            // fail.
            folder.write("VexaKT.data/Support/Themes/b.txt", std::string("THEME name='Light'\n") + kSkin);
            folder.write("VexaKT.data/Support/Themes/a.txt", std::string("THEME name='Dark'\n") + kSkin);
            folder.write("VexaKT.data/Support/Themes/notes.txt", "a text that is not a skin\n");
        }
        IPlugView* view = createAttachedView();
        ASSERT_NE(view, nullptr);
        const AM_AGG_ViewMan* viewMan = static_cast<AM_VST3_ViewInterface*>(view)->getAggViewMan();
        ASSERT_NE(viewMan, nullptr);
        std::vector<std::string> skins;
        for (int32_t i = 0; i < viewMan->getNumSkins(); ++i)
            skins.push_back(viewMan->getSkin(i)->name);
        EXPECT_EQ(skins, c.skins);
        EXPECT_EQ(fs::exists(themes), c.withFolder);
        // The view is closed completely in each case, so that the next one reads the folder anew.
        EXPECT_EQ(view->removed(), kResultOk);
        view->release();
    }
}

TEST_F(VST3Editor, WithoutARunLoopTheEditorIsDrawnOnceAndSaysSo) {
    // Has to exist before the view, since the message is written during attached().
    vexa_test::LogCapture log;
    IPlugView* view = createAttachedView();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(log.text().find("ERROR: host provides no Linux::IRunLoop; the editor will not update"), std::string::npos)
        << log.text();
    // The child window has the skin's size and the host was asked for it.
    XSync(host, False);
    const std::vector<Window> children = childrenOfParent();
    // The editor makes exactly one direct child of the host's window.
    ASSERT_EQ(children.size(), 1u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(host, children[0], &attributes));
    EXPECT_EQ(attributes.width, 300);
    EXPECT_EQ(attributes.height, 200);
    // At least one request must have come from attaching alone; no size has been set yet.
    ASSERT_FALSE(frame.sizes.empty());
    EXPECT_EQ(frame.sizes.back().getWidth(), 300);
    ViewRect size;
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getHeight(), 200);
    // The editor asks for another size (a GUI-scale change): the host is asked, the window follows.
    static_cast<AM_VST3_ViewInterface*>(view)->setEditorSize(420, 280);
    ASSERT_FALSE(frame.sizes.empty());
    EXPECT_EQ(frame.sizes.back().getWidth(), 420);
    EXPECT_EQ(frame.sizes.back().getHeight(), 280);
    XSync(host, False);
    ASSERT_TRUE(XGetWindowAttributes(host, children[0], &attributes));
    EXPECT_EQ(attributes.width, 420);
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 420);
    // Sizes no window can have are refused: no request, no change.
    for (auto [w, h] : {std::pair{0, 280}, std::pair{420, 0}, std::pair{100000, 280}}) {
        // A fresh capture for each size, so that a refusal logged for an earlier one cannot
        // satisfy the check.
        vexa_test::LogCapture log;
        const size_t requests = frame.sizes.size();
        // The same size is tried from both sides, as the editor's own request and as the host's
        // onSize(). 100000 is more than X11 can express, since its window sizes are 16-bit.
        static_cast<AM_VST3_ViewInterface*>(view)->setEditorSize(w, h);
        ViewRect bad(0, 0, w, h);
        EXPECT_EQ(view->onSize(&bad), kInvalidArgument);
        // An unchanged count shows that the frame was never asked, not merely that the size stayed
        // the same.
        EXPECT_EQ(frame.sizes.size(), requests);
        EXPECT_TRUE(log.has("onSize " + std::to_string(w) + " x " + std::to_string(h) + " refused")) << log.text();
    }
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 420);
    EXPECT_EQ(view->removed(), kResultOk);
    XSync(host, False);
    // removed() must take the child window away, not just stop drawing into it.
    EXPECT_TRUE(childrenOfParent().empty());
    view->release();
}

TEST_F(VST3EditorWithLoop, AttachedRegistersTheWindowAndATimerAndADraggedKnobReachesTheHost) {
    restartWithLoop();
    // Counted after the restart, so that handlers registered by anything but the view do not
    // disturb the comparison.
    const size_t handlersBefore = loop.handlers.size();

    IPlugView* view = createAttachedView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(loop.handlers.size(), handlersBefore + 1);
    EXPECT_EQ(editorTimers(), 1u);
    // Lets the new window settle, then clears the record, so that what follows comes from the drag
    // alone.
    runLoop(100);
    handler.calls.clear();

    // Drag the knob upwards through the server, as a user would.
    x.dragUp(40, 40, 10, [&](int ms) { runLoop(ms); });

    auto* vst3View = static_cast<AM_VST3_ViewInterface*>(view);
    const ParamInfo* cut = vst3View->findParameter("VCF1", "Cut");
    ASSERT_NE(cut, nullptr);
    ASSERT_GE(cut->publishedIndex, 0) << "the test knob's parameter is published";
    // The host knows a parameter by its published index, not by the engine's own number for it.
    const ParamID published = ParamID(cut->publishedIndex);
    // One gesture is at least three calls: a begin, one or more values, and an end. The begin must
    // come first and the end last, all for the same parameter.
    ASSERT_GE(handler.calls.size(), 3u);
    EXPECT_EQ(handler.calls.front().kind, 'b');
    EXPECT_EQ(handler.calls.front().id, published);
    EXPECT_EQ(handler.calls.back().kind, 'e');
    EXPECT_EQ(handler.calls.back().id, published);
    int performs = 0;
    for (const auto& call : handler.calls)
        if (call.kind == 'p') {
            ++performs;
            EXPECT_EQ(call.id, published);
            EXPECT_GE(call.value, 0.0);
            EXPECT_LE(call.value, 1.0);
        }
    EXPECT_GE(performs, 1);

    EXPECT_EQ(view->removed(), kResultOk);
    // A handler or timer left on the loop would have the host calling into a closed editor.
    EXPECT_EQ(loop.handlers.size(), handlersBefore);
    EXPECT_EQ(editorTimers(), 0u);
    // Attached again after removed: registered again.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(editorTimers(), 1u);
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
}

TEST_F(VST3Editor, AParentDestroyedBeforeRemovedLeavesACleanClose) {
    IPlugView* view = createAttachedView();
    ASSERT_NE(view, nullptr);
    {
        vexa_test::LogCapture log;
        EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), kPlatformTypeX11EmbedWindowID), kResultFalse)
            << "attached twice";
    }
    // The server destroys a window's children with it, so the editor's own window is already gone
    // when removed() runs.
    x.destroyWindow();
    parent = 0;
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    // The process and the host's connection both go on.
    Window probe = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 10, 10, 0, 0, 0);
    // Waits for the server to process the requests, so that an X error would surface here. Xlib's
    // default error handler ends the process.
    XSync(host, False);
    XDestroyWindow(host, probe);
}

TEST_F(VST3EditorWithLoop, HostAndEngineValuesMoveTheKnobAtTheEditorsNextTick) {
    restartWithLoop();
    ProcessSetup setup{kRealtime, kSample32, 128, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    // Taken after the restart; the engine of the fixture's first processor went with it.
    AM_AudioMan* engine = processor->getAudioMan();
    const ParamInfo* cut = engine->findParameter("VCF1", "Cut");
    ASSERT_NE(cut, nullptr);
    ASSERT_GE(cut->publishedIndex, 0);
    const float range = cut->maxValue - cut->minValue;
    // Maps 0..1 linearly onto the parameter's range: with limits of 30 and 150, 0.25 would give
    // 60.
    auto plain = [&](float n) { return cut->minValue + n * range; };
    // Has a side effect: the engine keeps the cut-off at n after its state has been read.
    auto stateWithCut = [&](float n) {
        engine->setParameterValue(cut->ParamID, plain(n), 0);
        int32_t size = 0;
        const char* text = engine->getStateInfo(&size, 0, nullptr);
        return std::string(text, size_t(size));
    };
    // Two programs in the product's bank: the second sets the cut-off to 0.7 of its range.
    const fs::path programs = folder.path() / "VexaKT.data/Presets/VexaKT/MIDI Programs";
    // folder.write() takes paths relative to the temporary folder, so the absolute path is cut
    // back first.
    folder.write(fs::relative(programs / "a.h2p", folder.path()).string(), stateWithCut(0.1f));
    folder.write(fs::relative(programs / "b.h2p", folder.path()).string(), stateWithCut(0.7f));
    // The bank is built after the files are written. They are taken in name order, so a.h2p is
    // program 0 and b.h2p is program 1.
    engine->createMidiPrograms();
    // A host state in which it is 0.55.
    TestStream saved;
    // Called only for its side effect: getState() then saves a cut-off of 0.55. The stream is
    // rewound afterwards, or setState() would start reading at its end.
    stateWithCut(0.55f);
    ASSERT_EQ(processor->getState(&saved), kResultOk);
    saved.position = 0;

    IPlugView* view = createAttachedView();
    ASSERT_NE(view, nullptr);
    auto* vst3View = static_cast<AM_VST3_ViewInterface*>(view);
    auto* knob = dynamic_cast<AM_ViewControl*>(vst3View->getAggViewMan()->getRootControl()->findControl("Cutoff"));
    ASSERT_NE(knob, nullptr);

    struct Case {
        const char* what;
        std::function<void()> cause;
        float expected;  // normalised
    };
    const Case cases[] = {
        {"setParamNormalized from another thread",
         [&] { std::thread([&] { processor->setParamNormalized(ParamID(cut->publishedIndex), 0.25); }).join(); }, 0.25f},
        {"a host state", [&] { EXPECT_EQ(processor->setState(&saved), kResultOk); }, 0.55f},
        {"a program change",
         [&] {
             TestParameterChanges c;
             // 1/127 is step 1 of the program parameter, which selects b.h2p and so a cut-off of
             // 0.7.
             process(&c.set(AM_VST3_Processor::kProgramId, 1.0 / 127.0));
             // Taken on the audio thread, applied by the engine timer.
             for (int i = 0; i < 400 && engine->midiProgramPending(); ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
             // The loop waits at most 400 * 5 ms, or two seconds. The check tells a program that
             // never arrived from one that did not move the knob.
             ASSERT_FALSE(engine->midiProgramPending());
         },
         0.7f},
        {"a MIDI-learned controller",
         [&] {
             // The next controller to arrive is bound to the cut-off. The block then brings
             // controller 74 on the first channel at full value, which takes the knob to 1.0.
             dynamic_cast<AM_ParaManServices&>(*engine).setMidiLearnTarget(cut->ParamID);
             TestParameterChanges c;
             process(&c.set(AM_VST3_Processor::kProxyIdBase + 16 * 74, 127.0 / 127.0));
         },
         1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        process(nullptr);  // what the host posted before reaches the engine
        TestParameterChanges automation;  // the host's automation in a block
        // Each case starts from 0.4, at least 0.15 away from any expected result. With a tolerance
        // of 0.02, a knob that did not move cannot pass.
        process(&automation.set(ParamID(cut->publishedIndex), 0.4));
        editorTick();
        ASSERT_NEAR(knob->getValue(0), plain(0.4f), 1e-3f * range);
        c.cause();
        // A cause on any thread may only leave a mark; the control itself changes on the GUI
        // thread, in the tick.
        EXPECT_NEAR(knob->getValue(0), plain(0.4f), 1e-3f * range) << "nothing before the tick";
        editorTick();
        EXPECT_NEAR(knob->getValue(0), plain(c.expected), 2e-2f * range);
    }
    EXPECT_EQ(view->removed(), kResultOk);
    // Removed: the marks wait, nothing reaches a control that is gone.
    processor->setParamNormalized(ParamID(cut->publishedIndex), 0.9);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), kPlatformTypeX11EmbedWindowID), kResultOk);
    // Looked up again, because the controls of the first attachment are gone and the old pointer
    // with them.
    knob = dynamic_cast<AM_ViewControl*>(vst3View->getAggViewMan()->getRootControl()->findControl("Cutoff"));
    ASSERT_NE(knob, nullptr);
    EXPECT_NEAR(knob->getValue(0), plain(0.9f), 2e-2f * range) << "the new controls read the value";
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
}

TEST_F(VST3EditorWithLoop, KeysFromTheHostReachThePressedControlByTheirKeyCode) {
    // The host's virtual key codes, as the interface numbers them.
    enum : int16 {
        KEY_RETURN = 4, KEY_ESCAPE = 6, KEY_SPACE = 7, KEY_END = 9, KEY_HOME = 10, KEY_LEFT = 11, KEY_UP = 12,
        KEY_RIGHT = 13, KEY_DOWN = 14, KEY_PAGEUP = 15, KEY_PAGEDOWN = 16, KEY_F1 = 40, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6
    };
    restartWithLoop();
    IPlugView* view = createAttachedView();
    ASSERT_NE(view, nullptr);
    // Keys go to the control that was last pressed. Before the drag below there is none, so the
    // key is declined and stays with the host.
    EXPECT_EQ(view->onKeyDown(0, KEY_F3, 0), kResultFalse) << "no control was pressed";
    x.dragUp(40, 40, 38, [&](int ms) { runLoop(ms); });
    auto* knob = dynamic_cast<vexa_test::TestKnob*>(
        static_cast<AM_VST3_ViewInterface*>(view)->getAggViewMan()->getRootControl()->findControl("Cutoff"));
    ASSERT_NE(knob, nullptr);
    struct Case {
        int16 keyCode;
        int32_t heard;  // 0: not passed on
    };
    // Codes from 128 to 255 are passed on less 80: 128 becomes 48, the character '0', and 255
    // becomes 175. The neighbours 127 and 256 are refused. F1 to F5 arrive as letters, while F6 is
    // not passed on.
    const Case cases[] = {{KEY_RETURN, 13}, {KEY_ESCAPE, 27}, {KEY_LEFT, 28}, {KEY_UP, 30},  {KEY_RIGHT, 29},
                          {KEY_DOWN, 31},   {KEY_SPACE, 32},  {KEY_HOME, 1},  {KEY_END, 4}, {KEY_F1, 'g'},
                          {KEY_F2, 'c'},    {KEY_F3, 's'},    {KEY_F4, 'i'},  {KEY_F5, 'h'}, {128, 48},
                          {180, 100},       {255, 175},       {KEY_F6, 0},    {KEY_PAGEUP, 11}, {KEY_PAGEDOWN, 12}, {127, 0}, {256, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyCode);
        knob->events.clear();
        // The character the host adds is not what counts.
        EXPECT_EQ(view->onKeyDown('z', c.keyCode, 0), c.heard != 0 ? kResultTrue : kResultFalse);
        const std::vector<std::string> expected =
            c.heard != 0 ? std::vector<std::string>{"key " + std::to_string(c.heard)} : std::vector<std::string>{};
        EXPECT_EQ(knob->events, expected);
    }
    EXPECT_EQ(view->removed(), kResultOk);
    // After removed() no pressed control may be remembered, since it no longer exists.
    EXPECT_EQ(view->onKeyDown(0, KEY_F3, 0), kResultFalse) << "removed";
    view->release();
}

TEST_F(VST3Editor, ThePresetFileNameReachesThePresetListAsNameAndExtension) {
    // The recording double and the display type have to be in place before the view builds its
    // controls from the skin.
    vexa_plugin_test::RecordingPresetLists lists;
    vexa_plugin_test::registerPresetDisplay();
    // Replaces the skin written by the fixture with one that also holds a preset display.
    folder.write("VexaKT.data/Data/Scripts/Skin.txt", std::string(kSkin) + vexa_plugin_test::kPresetDisplayLine);
    AM_AudioMan* engine = processor->getAudioMan();
    const ParamInfo* file = engine->findParameter("PCore", "PFile");
    ASSERT_NE(file, nullptr);
    auto setFile = [&](const std::string& text) {
        // The length includes the terminating null character.
        engine->setParameterValueComplex(file->ParamID, text.c_str(), int32_t(text.size() + 1));
    };
    setFile("Bright.Pad.h2p");
    IPlugView* view = createAttachedView();
    ASSERT_NE(view, nullptr);
    auto* vst3View = static_cast<AM_VST3_ViewInterface*>(view);
    using Post = std::pair<std::string, std::string>;
    EXPECT_EQ(lists.posts, (std::vector<Post>{{"Bright.Pad", "h2p"}})) << "shown when attached";

    struct Case {
        const char* file;
        std::vector<Post> posts;
    };
    // The name is split at its last dot, so "Bright.Pad.h2p" keeps the first one, and a leading
    // dot does not start an extension. The names that are posted have at least seven characters;
    // the three with four or fewer post nothing.
    const Case cases[] = {{"Bright.Pad.h2p", {{"Bright.Pad", "h2p"}}},
                          {"Warm.fxp", {{"Warm", "fxp"}}},
                          {"Strings", {{"Strings", ""}}},
                          {".hidden", {{".hidden", ""}}},
                          {"Lead", {}},
                          {"a.b", {}},
                          {"", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        lists.posts.clear();
        setFile(c.file);
        // There is no run loop in this fixture, so the test itself makes the call that presents
        // the change.
        vst3View->presentPresetChanged();
        EXPECT_EQ(lists.posts, c.posts);
    }

    // A name from outside (the clipboard's program name) becomes the list's current preset once.
    vst3View->externSetPresetName("Lead");
    vst3View->externSetPresetName("Lead");
    // The second call with the same name must not set the list again.
    EXPECT_EQ(lists.sets, std::vector<std::string>{"Lead"});
    EXPECT_EQ(view->removed(), kResultOk);
    lists.posts.clear();
    vst3View->presentPresetChanged();
    EXPECT_TRUE(lists.posts.empty()) << "removed: no list to tell";
    view->release();
}

TEST_F(VST3EditorWithLoop, AHostProgramChangeBecomesTheListsCurrentPresetAndIsShownAfterOneTick) {
    // The real preset lists (as the plug-in installs them, also after a test's double), and a
    // display of the current preset's name.
    AM_PresetViews::registerControlTypes(AM_View_ControlsRegistrar::get());
    vexa_plugin_test::registerPresetDisplay();
    folder.write("VexaKT.data/Data/Scripts/Skin.txt", std::string(kSkin) + vexa_plugin_test::kPresetDisplayLine);
    for (const char* name : {"VexaKT_Presets.tags", "VexaKT.nksmap"})
        fs::copy_file(fs::path(VEXA_SOURCE_DIR) / "data/Scripts" / name, folder.path() / "VexaKT.data/Data/Scripts" / name);
    restartWithLoop();
    ProcessSetup setup{kRealtime, kSample32, 128, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    AM_AudioMan* engine = processor->getAudioMan();
    int32_t size = 0;
    const char* text = engine->getStateInfo(&size, 0, nullptr);
    std::string state(text, size_t(size));
    // The engine's text can end in null characters, which have no place in a preset file.
    while (!state.empty() && state.back() == '\0')
        state.pop_back();
    // Written out of order on purpose of the check below: by name "Bright Lead" comes first and is
    // program 0, which leaves "Soft Pad" as program 1.
    for (const char* program : {"Soft Pad", "Bright Lead"})
        folder.write(std::string("VexaKT.data/Presets/VexaKT/MIDI Programs/") + program + ".h2p", state);
    engine->createMidiPrograms();
    // The host's program list names the bank's programs.
    String128 programName{};
    ASSERT_EQ(processor->getProgramName(0, 1, programName), kResultOk);
    EXPECT_EQ(vexa_vst3_test::narrow(programName), "0:1 Soft Pad");

    IPlugView* view = createAttachedView();
    ASSERT_NE(view, nullptr);
    auto* vst3View = static_cast<AM_VST3_ViewInterface*>(view);
    auto* display = dynamic_cast<vexa_plugin_test::TestPresetDisplay*>(vst3View->getAggViewMan()->getRootControl()->findControl("Preset"));
    ASSERT_NE(display, nullptr);
    ModulePresetList* list = vst3View->findPresetListener("Presets");
    ASSERT_NE(list, nullptr);
    // A program's name is the bank's display name, without an extension: the list's current
    // preset and the display take it as it stands.
    for (const auto& [program, name] : {std::pair{1, "0:1 Soft Pad"}, std::pair{0, "0:0 Bright Lead"}}) {
        SCOPED_TRACE(name);
        // Forgets what was shown earlier, at attaching or for the previous program, so that the
        // final comparison proves exactly one update.
        display->shown.clear();
        TestParameterChanges change;
        // Division by 127.0 gives the normalised step. Program 1 is chosen first, so that going to
        // program 0 afterwards is a real change.
        process(&change.set(AM_VST3_Processor::kProgramId, program / 127.0));
        // Taken on the audio thread, applied by the engine timer.
        for (int i = 0; i < 400 && engine->midiProgramPending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(engine->midiProgramPending());
        EXPECT_TRUE(display->shown.empty()) << "nothing before the tick";
        editorTick();
        EXPECT_EQ(list->getCurrentPresetName(), name);
        // The display name is not split like a file name, so the extension stays empty.
        EXPECT_EQ(list->getCurrentExtension(), "");
        EXPECT_EQ(display->shown, std::vector<std::string>{name});
    }
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    // The manager is a single instance that outlives the fixture, so its libraries are closed
    // while the temporary folder still exists.
    AM_PresetManager::instance().closeLibraries();
}

TEST_F(VST3EditorWithLoop, AHostStateThatChangesTheCutOffMovesTheKnobAndReachesTheRender) {
    restartWithLoop();
    ProcessSetup setup{kRealtime, kSample32, 128, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    AM_AudioMan* engine = processor->getAudioMan();
    const ParamInfo* cut = engine->findParameter("VCF1", "Cut");
    ASSERT_NE(cut, nullptr);
    const float range = cut->maxValue - cut->minValue;
    auto plain = [&](float n) { return cut->minValue + n * range; };
    // Sets the cut-off in the engine and saves the whole state to a stream of its own. The engine
    // is left at n.
    auto hostState = [&](float n) {
        engine->setParameterValue(cut->ParamID, plain(n), 0);
        auto stream = std::make_unique<TestStream>();
        EXPECT_EQ(processor->getState(stream.get()), kResultOk);
        return stream;
    };
    // The bright state is saved last, so the engine stands at 0.9 and loading the dark one first
    // is a real change.
    auto dark = hostState(0.1f), bright = hostState(0.9f);
    IPlugView* view = createAttachedView();
    ASSERT_NE(view, nullptr);
    auto* knob = dynamic_cast<AM_ViewControl*>(
        static_cast<AM_VST3_ViewInterface*>(view)->getAggViewMan()->getRootControl()->findControl("Cutoff"));
    ASSERT_NE(knob, nullptr);
    // Declared outside the loop, because the process data points into these buffers for all the
    // blocks.
    Buffers buffers(128);
    ProcessData data{};
    data.numSamples = 128;
    data.symbolicSampleSize = kSample32;
    data.numOutputs = 1;
    data.outputs = &buffers.output;
    for (auto [state, n] : {std::pair{dark.get(), 0.1f}, std::pair{bright.get(), 0.9f}, std::pair{dark.get(), 0.1f}}) {
        SCOPED_TRACE(n);
        // Rewound before each load: the dark stream is used twice and would otherwise be at its
        // end the second time.
        state->position = 0;
        ASSERT_EQ(processor->setState(state), kResultOk);
        editorTick();
        EXPECT_NEAR(knob->getValue(0), plain(n), 1e-3f * range);
        // The blocks after the load render with it: the engine's own value, no posted one.
        for (int block = 0; block < 4; ++block)
            processor->process(data);
        EXPECT_TRUE(buffers.finite());
        EXPECT_NEAR(engine->getParameterValue(cut->ParamID, false), plain(n), 1e-3f * range);
        float posted = 0.0f;
        // A posted value still waiting for the cut-off could replace the loaded one in a later
        // block, so none may be left.
        EXPECT_FALSE(engine->postedChanges().postedValue(cut->ParamID, posted));
    }
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
}
