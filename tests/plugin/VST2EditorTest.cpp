// The VST 2.4 editor in an X11 host: opened in the host's window, driven by idle calls only, a
// dragged knob heard as an edit with automation, closed and opened again, and a host that
// destroys its window first. The host's window lives on a virtual server this test starts.
#include <gtest/gtest.h>

#include "EditorDataFolder.h"
#include "PresetListDouble.h"

// The framework's headers first: Xlib's macros would rename their enumerators.
#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_ControllerLayout.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ParaManServices.h"
#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_GuiScale.h"
#include "gui/AM_ViewControl.h"
#include "foundation/AM_FolderResolver.h"
#include "guisupport/GuiTestTypes.h"
#include "instrument/VexaKT.h"
#include "nks/NKS_Chunks.h"
#include "platform/AM_Library.h"
#include "plugin/vst2/AM_VST_Editor.h"
#include "plugin/vst2/AM_VST_base.h"
#include "presets/AM_PresetManager.h"
#include "presets/AM_PresetViews.h"
#include "presets/ModulePresetList.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/X11TestHost.h"


#include <chrono>
#include <cstring>
#include <utility>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace op = AM_VST2;
namespace fs = std::filesystem;

namespace {

// One host callback as the plug-in made it. The message bytes are copied during the call, so a
// test can compare them later whatever the plug-in has done with its buffer since.
struct Call {
    int32_t opcode, index;
    float opt;
    intptr_t value = 0;
    std::string bytes = {};  // what a vendor-specific message points to (value bytes)
};
std::vector<Call> g_calls;
// These globals outlive a test that changes them, so SetUp puts all three back to 1.
intptr_t g_canSizeWindow = 1, g_sizeWindowAnswer = 1, g_nksCallbacks = 1;  // the host's answers

// The host side of the plug-in. The version and process level questions are answered before the
// recording step, so they do not appear in g_calls; every other opcode is recorded first and
// answered afterwards.
intptr_t callback(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (opcode == op::audioMasterVersion)
        return 2400;
    if (opcode == op::audioMasterGetCurrentProcessLevel)
        return op::kProcessLevelUser;
    // For a vendor-specific message the value is taken as the byte count at ptr. A null pointer or
    // a count of zero or less records an empty string instead of reading memory.
    g_calls.push_back({opcode, index, opt, value,
                       opcode == op::audioMasterVendorSpecific && ptr != nullptr && value > 0
                           ? std::string(static_cast<const char*>(ptr), size_t(value))
                           : std::string()});
    if (opcode == op::audioMasterCanDo && ptr != nullptr &&
        std::strcmp(static_cast<const char*>(ptr), "NIMKPIVendorSpecificCallbacks") == 0)
        return g_nksCallbacks;
    if (opcode == op::audioMasterCanDo && ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "sizeWindow") == 0)
        return g_canSizeWindow;
    if (opcode == op::audioMasterSizeWindow)
        return g_sizeWindowAnswer;
    // The answer to audioMasterGetTime is read as a pointer to the time info, so it has to be 0
    // for "none"; the general answer of 1 would be followed as an address.
    return opcode == op::audioMasterGetTime ? 0 : 1;  // no transport
}

// Each test gets its own X server window, data folder and plug-in. The plug-in is reached in two
// ways: through e, as a host would, and through effect, for looking inside.
class VST2Editor : public ::testing::Test {
protected:
    // The window and the data folder are ready before the plug-in is created. If the display
    // cannot be opened, the ASSERT leaves here with e still null, which is why TearDown checks it.
    void SetUp() override {
        ASSERT_TRUE(x.open()) << x.error();
        host = x.display;
        parent = x.window;
        vexa_plugin_test::prepareEditorDataFolder(folder,
                                                  "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
                                                  "CONTROL type='TestKnob' name='Cutoff' parent='Root' bounds='20 20 40 40'\n"
                                                  "PARAMETER control='Cutoff' port='Knob Value' module='VCF1' parameter='Cut'\n");
        vexa_test::registerTestTypes();
        effect = new AM_VST_Edit(&callback, VexaKTIds::kPlugInId);
        e = effect->getAeffect();
        e->dispatcher(e, op::kSetSampleRate, 0, 0, nullptr, 48000.0f);
        // Drops what the plug-in asked for while it was being created, so that a test counts its
        // own calls from zero.
        g_calls.clear();
        g_canSizeWindow = g_sizeWindowAnswer = g_nksCallbacks = 1;
    }
    // The members x and folder are destroyed after this has run, so the plug-in is closed while
    // its display and its files still exist.
    void TearDown() override {
        // There is no delete for effect: kClose is how a VST 2.4 host gives the plug-in up, and
        // neither effect nor e may be used after it.
        if (e != nullptr)
            e->dispatcher(e, op::kClose, 0, 0, nullptr, 0.0f);
        AM_Platform::setLibraryPathOverride({});
    }
    // Shortcut for opcodes that need neither index nor opt, both sent as 0. Tests that need one of
    // them call e->dispatcher directly.
    intptr_t dispatch(int32_t opcode, intptr_t value = 0, void* ptr = nullptr) {
        return e->dispatcher(e, opcode, 0, value, ptr, 0.0f);
    }
    // An X11 window is an integer id, not an address. It travels in the pointer argument of
    // kEditOpen and must not be dereferenced.
    void* parentHandle() const { return reinterpret_cast<void*>(uintptr_t(parent)); }
    // The host's idle calls every periodMs for ms milliseconds.
    void idle(int ms, int periodMs = 5) {
        // A steady clock keeps the duration right if the system time is changed. With the
        // defaults, idle(60) makes at most 12 calls, and fewer when the calls themselves take
        // time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            dispatch(op::kEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
        }
    }
    // One tick of the editor: the host's idle call once the editor's tick is due.
    void editorTick() {
        // The wait comes before the single idle call, so tests can check that nothing has happened
        // yet, call this, and then check the effect of one tick. idle() would run several.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        dispatch(op::kEditIdle);
    }
    // Processes one silent block of 128 frames, the size the tests announce with kSetBlockSize.
    // The output is thrown away; what counts is that the plug-in runs its audio-side work.
    void render() {
        std::vector<float> l(128), r(128), il(128), ir(128);
        float* outputs[2] = {l.data(), r.data()};
        float* inputs[2] = {il.data(), ir.data()};
        e->processReplacing(e, inputs, outputs, 128);
    }
    void midi(uint8_t status, uint8_t d1, uint8_t d2) {
        // Zero-filled, so deltaFrames is 0 and the event belongs to the first sample of the next
        // block. The event and its list live on the stack and are valid during the dispatcher call
        // only.
        VstMidiEvent m{};
        m.type = op::kVstMidiType;
        m.byteSize = sizeof(VstMidiEvent);
        m.midiData[0] = char(status), m.midiData[1] = char(d1), m.midiData[2] = char(d2);
        // Laid out like the VST 2.4 event list: a count, a reserved word, then event pointers. The
        // count of 1 keeps the null second entry from being read.
        struct {
            int32_t numEvents;
            intptr_t reserved;
            VstEvent* events[2];
        } list{1, 0, {reinterpret_cast<VstEvent*>(&m), nullptr}};
        e->dispatcher(e, op::kProcessEvents, 0, 0, &list, 0.0f);
    }
    // Returns copies in the order the calls were made, so a result stays valid after g_calls is
    // cleared.
    std::vector<Call> calls(int32_t opcode) const {
        std::vector<Call> out;
        for (const Call& c : g_calls)
            if (c.opcode == opcode)
                out.push_back(c);
        return out;
    }

    // Declared before folder, so it is destroyed after it; host and parent are plain copies of its
    // display and window and own nothing.
    vexa_test::X11TestHost x;
    Display* host = nullptr;
    Window parent = 0;
    vexa_test::TempFolder folder{"vst2-editor"};
    AM_VST_Edit* effect = nullptr;
    AEffect* e = nullptr;
};

}  // namespace

TEST_F(VST2Editor, OpensInTheHostsWindowAndADraggedKnobIsAnAutomatedEdit) {
    EXPECT_NE(e->flags & op::effFlagsHasEditor, 0);
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(op::kEditGetRect, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    // Before the first open the skin has not set the size yet, so this is the closed editor's own
    // width. After opening, the rectangle follows the Root pane's 300 by 200.
    EXPECT_EQ(rect->right - rect->left, 760);
    ASSERT_EQ(dispatch(op::kEditOpen, 0, parentHandle()), 1);
    ASSERT_EQ(dispatch(op::kEditGetRect, 0, &rect), 1);
    EXPECT_EQ(rect->right, 300) << "the skin's size";
    EXPECT_EQ(rect->bottom, 200);
    idle(60);
    // Opening and settling may call the host too; from here on the record holds the drag alone.
    g_calls.clear();

    // The press lands on the Cutoff knob. The callback keeps the idle calls coming between the
    // mouse steps, because the editor handles its window events during those calls.
    x.dragUp(40, 40, 10, [&](int ms) { idle(ms); });

    const ParamInfo* cut = effect->getVstEditor()->getViewInterface()->findParameter("VCF1", "Cut");
    ASSERT_NE(cut, nullptr);
    const auto begins = calls(op::audioMasterBeginEdit), ends = calls(op::audioMasterEndEdit),
               automated = calls(op::audioMasterAutomate);
    // A drag is one gesture, so exactly one begin and one end. How many automation values come
    // between depends on how the motion events fall into idle calls, so at least one is asked for.
    // The ASSERTs also guard the [0] accesses below.
    ASSERT_EQ(begins.size(), 1u);
    ASSERT_EQ(ends.size(), 1u);
    ASSERT_GE(automated.size(), 1u);
    // The host knows a parameter by its published index, so all three kinds of call have to carry
    // that and not the engine's ParamID.
    EXPECT_EQ(begins[0].index, cut->publishedIndex);
    EXPECT_EQ(ends[0].index, cut->publishedIndex);
    for (const Call& c : automated) {
        EXPECT_EQ(c.index, cut->publishedIndex);
        EXPECT_GE(c.opt, 0.0f);
        EXPECT_LE(c.opt, 1.0f);
    }

    // Closed and opened again; a second open while open changes nothing.
    dispatch(op::kEditClose);
    EXPECT_FALSE(effect->getVstEditor()->isOpen());
    ASSERT_EQ(dispatch(op::kEditOpen, 0, parentHandle()), 1);
    {
        vexa_test::LogCapture log;
        EXPECT_EQ(dispatch(op::kEditOpen, 0, parentHandle()), 1);
        EXPECT_NE(log.text().find("open while open"), std::string::npos);
    }
    idle(30);
    dispatch(op::kEditClose);
    dispatch(op::kEditClose);  // closing a closed editor does nothing
}

TEST_F(VST2Editor, AParentDestroyedBeforeCloseLeavesACleanClose) {
    ASSERT_EQ(dispatch(op::kEditOpen, 0, parentHandle()), 1);
    idle(30);
    x.destroyWindow();
    // These idle calls run with the window already gone, so the editor meets the loss while it is
    // still open, before it is asked to close.
    idle(30);
    dispatch(op::kEditClose);
    EXPECT_FALSE(effect->getVstEditor()->isOpen());
    // A bad parent id: the editor opens headless, with a log line.
    vexa_test::LogCapture log;
    // The answer is 1 although there is no window to draw in, so a successful open does not prove
    // that the editor is visible.
    EXPECT_EQ(dispatch(op::kEditOpen, 0, reinterpret_cast<void*>(uintptr_t(0x7FFFFF3))), 1);
    EXPECT_NE(log.text().find("is no window"), std::string::npos) << log.text();
    dispatch(op::kEditClose);
}

TEST_F(VST2Editor, HostAndEngineValuesMoveTheKnobAtTheEditorsNextTick) {
    AM_AudioMan* engine = effect->getEngine();
    const ParamInfo* cut = engine->findParameter("VCF1", "Cut");
    ASSERT_NE(cut, nullptr);
    ASSERT_GE(cut->publishedIndex, 0);
    const float range = cut->maxValue - cut->minValue;
    // Maps a normalised value to the parameter's own range. Knob and engine work in plain values,
    // while the host's setParameter takes 0 to 1.
    auto plain = [&](float n) { return cut->minValue + n * range; };
    // Has a side effect: the engine keeps the value that was set, so after the last call Cut
    // stands at 0.55. The text is copied by its size and not up to a zero, because the state may
    // end in zero bytes.
    auto stateWithCut = [&](float n) {
        engine->setParameterValue(cut->ParamID, plain(n), 0);
        int32_t size = 0;
        const char* text = engine->getStateInfo(&size, 0, nullptr);
        return std::string(text, size_t(size));
    };
    const fs::path programs = folder.path() / "VexaKT.data/Presets/VexaKT/MIDI Programs";
    // The files must exist before createMidiPrograms reads the folder. Programs are numbered by
    // file name, so a.h2p becomes program 0 and b.h2p program 1.
    folder.write(fs::relative(programs / "a.h2p", folder.path()).string(), stateWithCut(0.1f));
    folder.write(fs::relative(programs / "b.h2p", folder.path()).string(), stateWithCut(0.7f));
    engine->createMidiPrograms();
    std::string chunk = stateWithCut(0.55f);
    // The block size is set while the plug-in is still switched off, as VST 2.4 hosts do, and
    // matches the 128 frames of render().
    e->dispatcher(e, op::kSetBlockSize, 0, 128, nullptr, 0.0f);
    e->dispatcher(e, op::kMainsChanged, 0, 1, nullptr, 0.0f);

    ASSERT_EQ(dispatch(op::kEditOpen, 0, parentHandle()), 1);
    auto* knob = dynamic_cast<AM_ViewControl*>(effect->getVstEditor()->getViewMan()->getRootControl()->findControl("Cutoff"));
    ASSERT_NE(knob, nullptr);
    struct Case {
        const char* what;
        std::function<void()> cause;
        float expected;  // normalised
    };
    // Each case changes the same parameter by another route. The expected values all differ from
    // the starting value of 0.4 by at least 0.15, far more than the tolerance, so a change that
    // does not arrive cannot pass.
    const Case cases[] = {
        {"setParameter from another thread",
         [&] { std::thread([&] { e->setParameter(e, cut->publishedIndex, 0.25f); }).join(); }, 0.25f},
        {"a host chunk", [&] { EXPECT_EQ(e->dispatcher(e, op::kSetChunk, 0, intptr_t(chunk.size()), chunk.data(), 0.0f), 1); },
         0.55f},
        {"a MIDI program change",
         [&] {
             // Program change on the first channel with data byte 1, which selects b.h2p and its
             // Cut of 0.7.
             midi(0xC0, 1, 0);
             // Taken on the audio thread, applied by the engine timer.
             for (int i = 0; i < 400 && engine->midiProgramPending(); ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
             // A failed ASSERT leaves just this lambda, not the test; the loop goes on to its own
             // checks. The wait above gives up after 400 steps of 5 ms, about two seconds.
             ASSERT_FALSE(engine->midiProgramPending());
         },
         0.7f},
        {"a MIDI-learned controller",
         [&] {
             // With a learn target set, the next controller to arrive is bound to Cut and also
             // moves it: controller 74 at 127 gives the top of the range. The cast is to a
             // reference, so an engine without this interface throws instead of yielding null.
             dynamic_cast<AM_ParaManServices&>(*engine).setMidiLearnTarget(cut->ParamID);
             midi(0xB0, 74, 127);
         },
         1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        render();
        // Puts the knob back to 0.4 and shows it, so no case depends on what the one before it
        // left behind.
        e->setParameter(e, cut->publishedIndex, 0.4f);
        render();
        editorTick();
        ASSERT_NEAR(knob->getValue(0), plain(0.4f), 1e-3f * range);
        c.cause();
        // The engine may already hold the new value here, but the knob is updated during an idle
        // call and none has been made since the cause.
        EXPECT_NEAR(knob->getValue(0), plain(0.4f), 1e-3f * range) << "nothing before the tick";
        editorTick();
        // Wider than the check of the starting value: 2 % of the range instead of 0.1 %.
        EXPECT_NEAR(knob->getValue(0), plain(c.expected), 2e-2f * range);
    }
    dispatch(op::kEditClose);
}

TEST_F(VST2Editor, AHostProgramChangeBecomesTheListsCurrentPresetAndIsShownAfterOneTick) {
    // The real preset lists (as the plug-in installs them, also after a test's double), and a
    // display of the current preset's name.
    AM_PresetViews::registerControlTypes(AM_View_ControlsRegistrar::get());
    vexa_plugin_test::registerPresetDisplay();
    // Replaces the skin written by SetUp. The plug-in already exists, so this relies on the skin
    // being read when the editor opens.
    folder.write("VexaKT.data/Data/Scripts/Skin.txt",
                 std::string("CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n") + vexa_plugin_test::kPresetDisplayLine);
    for (const char* name : {"VexaKT_Presets.tags", "VexaKT.nksmap"})
        fs::copy_file(fs::path(VEXA_SOURCE_DIR) / "data/Scripts" / name, folder.path() / "VexaKT.data/Data/Scripts" / name);
    AM_AudioMan* engine = effect->getEngine();
    int32_t size = 0;
    const char* text = engine->getStateInfo(&size, 0, nullptr);
    std::string state(text, size_t(size));
    // Removes the zero bytes at the end of the state so that the program files hold text alone.
    while (!state.empty() && state.back() == '\0')
        state.pop_back();
    // Written in the opposite order to their numbers: sorted by name, Bright Lead is program 0 and
    // Soft Pad program 1.
    for (const char* program : {"Soft Pad", "Bright Lead"})
        folder.write(std::string("VexaKT.data/Presets/VexaKT/MIDI Programs/") + program + ".h2p", state);
    engine->createMidiPrograms();
    e->dispatcher(e, op::kSetBlockSize, 0, 128, nullptr, 0.0f);
    e->dispatcher(e, op::kMainsChanged, 0, 1, nullptr, 0.0f);

    ASSERT_EQ(dispatch(op::kEditOpen, 0, parentHandle()), 1);
    AM_VST_Editor* editor = effect->getVstEditor();
    auto* display = dynamic_cast<vexa_plugin_test::TestPresetDisplay*>(editor->getViewMan()->getRootControl()->findControl("Preset"));
    ASSERT_NE(display, nullptr);
    ModulePresetList* list = editor->getViewInterface()->findPresetListener("Presets");
    ASSERT_NE(list, nullptr);
    // The bank's display name, without an extension, is what the list and the display take.
    for (const auto& [program, name] : {std::pair{1, "0:1 Soft Pad"}, std::pair{0, "0:0 Bright Lead"}}) {
        SCOPED_TRACE(name);
        // Emptied for each program so that the comparison below sees this change alone.
        display->shown.clear();
        midi(0xC0, uint8_t(program), 0);
        render();
        // Taken on the audio thread, applied by the engine timer.
        for (int i = 0; i < 400 && engine->midiProgramPending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(engine->midiProgramPending());
        EXPECT_TRUE(display->shown.empty()) << "nothing before the tick";
        editorTick();
        EXPECT_EQ(list->getCurrentPresetName(), name);
        EXPECT_EQ(list->getCurrentExtension(), "");
        // Comparing the whole record shows that the name was displayed exactly once, not merely
        // that it came last.
        EXPECT_EQ(display->shown, std::vector<std::string>{name});
        char hostName[64] = "";
        // The answer is 0 even though the name is written, so the buffer has to be checked and not
        // the return value.
        EXPECT_EQ(e->dispatcher(e, op::kGetProgramName, 0, 0, hostName, 0.0f), 0);
        EXPECT_STREQ(hostName, name) << "the host's program name follows";
    }
    dispatch(op::kEditClose);
    // The manager is a singleton and outlives this test, so its libraries are closed here, before
    // the data folder they were opened in goes away.
    AM_PresetManager::instance().closeLibraries();
}

TEST_F(VST2Editor, KeysFromTheHostReachThePressedControlThroughTheKeyTable) {
    {
        vexa_test::LogCapture log;
        EXPECT_EQ(e->dispatcher(e, op::kEditKeyDown, 0, op::VKEY_F3, nullptr, 0.0f), 0) << "closed: no editor to use it";
    }
    ASSERT_EQ(dispatch(op::kEditOpen, 0, parentHandle()), 1);
    idle(60);
    x.dragUp(40, 40, 38, [&](int ms) { idle(ms); });  // the knob becomes the pressed control
    auto* knob = dynamic_cast<vexa_test::TestKnob*>(
        effect->getVstEditor()->getViewMan()->getRootControl()->findControl("Cutoff"));
    ASSERT_NE(knob, nullptr);
    // What the knob hears and what the host is told are separate: the 'x' case reaches the knob
    // and is still answered 0, so the host may use the key itself.
    struct Case {
        int32_t character;
        unsigned char virt;
        int32_t heard;  // what the knob is told, 0 for nothing
        intptr_t answer;
    };
    const Case cases[] = {
        {0, op::VKEY_F1, 'g', 1},  {0, op::VKEY_F2, 'c', 1},   {0, op::VKEY_F3, 's', 1},  {0, op::VKEY_F4, 'i', 1},
        {0, op::VKEY_F5, 'h', 1},  {0, op::VKEY_RETURN, 13, 1}, {0, op::VKEY_ESCAPE, 27, 1}, {0, op::VKEY_LEFT, 28, 1},
        {0, op::VKEY_UP, 30, 1},   {0, op::VKEY_RIGHT, 29, 1}, {0, op::VKEY_DOWN, 31, 1}, {0, op::VKEY_DELETE, 8, 1},
        {'a', 0, 0, 0},            // a plain character is the window's own
        {0, op::VKEY_HOME, 0, 0},  // not in the table
        {'q', 60, 'q', 1},         // past the virtual keys: its character
        {'x', 60, 'x', 0},         // the knob leaves 'x' to others
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "virt " << int(c.virt) << " char " << c.character);
        knob->events.clear();
        vexa_test::LogCapture log;
        EXPECT_EQ(e->dispatcher(e, op::kEditKeyDown, c.character, c.virt, nullptr, 0.0f), c.answer);
        // For example, VKEY_F1 is heard as 'g', which gives "key 103". Where nothing should be
        // heard the list is empty, so any stray event fails the comparison.
        const std::vector<std::string> expected =
            c.heard != 0 ? std::vector<std::string>{"key " + std::to_string(c.heard)} : std::vector<std::string>{};
        EXPECT_EQ(knob->events, expected);
        // Matched word for word against the plug-in's log lines, so a change to that wording has
        // to be made here too.
        EXPECT_NE(log.text().find(c.answer != 0 ? "key handled by Ovra plugin" : "doesn't use key"), std::string::npos);
    }
    EXPECT_EQ(e->dispatcher(e, op::kEditKeyUp, 0, op::VKEY_F3, nullptr, 0.0f), 0);
    EXPECT_EQ(e->dispatcher(e, op::kSetEditKnobMode, 0, 2, nullptr, 0.0f), 0);
    dispatch(op::kEditClose);
}

TEST_F(VST2Editor, OpeningNamesTheInitialProgramAndTheFxpImageWrapsTheState) {
    // Has to be in place before the editor opens, since opening is what creates the lists it
    // records.
    vexa_plugin_test::RecordingPresetLists lists;
    vexa_plugin_test::registerPresetDisplay();
    folder.write("VexaKT.data/Data/Scripts/Skin.txt",
                 std::string("CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n") +
                     vexa_plugin_test::kPresetDisplayLine);
    // A program the host calls "..." is shown as the initial one; another name is left to the file.
    struct Case {
        const char* program;
        std::vector<std::string> sets;
    };
    for (const Case& c : {Case{"...", {"initialize"}}, Case{"Warm Pad", {}}}) {
        SCOPED_TRACE(c.program);
        char name[64] = {};
        // The buffer starts zero-filled and its last byte is left alone, so the name ends in a
        // zero whatever its length.
        std::strncpy(name, c.program, sizeof(name) - 1);
        e->dispatcher(e, op::kSetProgramName, 0, 0, name, 0.0f);
        lists.sets.clear();
        ASSERT_EQ(dispatch(op::kEditOpen, 0, parentHandle()), 1);
        EXPECT_EQ(lists.sets, c.sets);
        dispatch(op::kEditClose);
    }

    ASSERT_EQ(dispatch(op::kEditOpen, 0, parentHandle()), 1);
    AM_VST_View_Interface* view = effect->getVstEditor()->getViewInterface();
    // The host's chunk is its own copy: making the image afterwards leaves it as it was.
    void* chunkData = nullptr;
    // Index 1 asks for the current program rather than the whole bank. The plug-in keeps ownership
    // of the memory behind chunkData, so a copy is taken to compare with at the end.
    const auto chunkSize = e->dispatcher(e, op::kGetChunk, 1, 0, &chunkData, 0.0f);
    ASSERT_GT(chunkSize, 0);
    const std::string chunk(static_cast<const char*>(chunkData), size_t(chunkSize));
    int32_t stateSize = 0;
    const char* stateText = effect->getEngine()->getStateInfo(&stateSize, 0, nullptr);
    const std::string state(stateText, size_t(stateSize));
    // Reads a 32-bit big-endian number, the byte order of fxp files: the bytes 0, 0, 1, 2 give
    // 258.
    auto be = [](const std::vector<uint8_t>& b, size_t at) {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
    };
    struct NameCase {
        std::string listName, programName;
    };
    for (const NameCase& n : {NameCase{"", "init"}, NameCase{"Bright Pad", "Bright Pad"},
                              NameCase{std::string(40, 'n'), std::string(27, 'n')}}) {
        SCOPED_TRACE(n.listName);
        // Every open adds to lists.made, so the last entry belongs to the editor that is open now.
        lists.made.back()->current = n.listName;
        std::vector<uint8_t> image;
        ASSERT_TRUE(view->getFxpImage(image));
        // The header is 60 bytes: seven 4-byte fields, a 28-byte name and the 4-byte chunk size. A
        // state of 1000 bytes gives an image of 1060.
        ASSERT_EQ(image.size(), state.size() + 60);
        EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "CcnK");
        // This size leaves out the first 8 bytes, the magic and the size field itself: 1052 for a
        // state of 1000 bytes.
        EXPECT_EQ(be(image, 4), state.size() + 52);
        EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 12), "FPCh");
        EXPECT_EQ(be(image, 12), 1u);
        EXPECT_EQ(be(image, 16), uint32_t(VexaKTIds::kPlugInId));
        EXPECT_EQ(be(image, 20), 1u);
        EXPECT_EQ(be(image, 24), uint32_t(e->numParams));
        // The name starts at byte 28 and is read up to its first zero. The field ends at byte 55,
        // so a name of 40 characters is cut to 27 to leave room for that zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 28)), n.programName);
        EXPECT_EQ(image[55], 0) << "the name field ends in a zero";
        EXPECT_EQ(be(image, 56), state.size());
        EXPECT_EQ(std::string(image.begin() + 60, image.end()), state);
    }
    // Reads through the plug-in's own pointer again: the images made above must neither have moved
    // nor rewritten the chunk the host was given.
    EXPECT_EQ(std::string(static_cast<const char*>(chunkData), size_t(chunkSize)), chunk);
    dispatch(op::kEditClose);
}

TEST_F(VST2Editor, TheEditorsSizeGoesThroughAHostThatSizesWindowsAndStraightToTheWindowOtherwise) {
    // Closed at a GUI scale of 200 %: the host is told the scaled size.
    const ParamInfo* scale = effect->getEngine()->findParameter("PCore", "GScale");
    ASSERT_NE(scale, nullptr);
    effect->getEngine()->setParameterValue(scale->ParamID, AM_GuiScale::gScaleOf(13), 0);
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(op::kEditGetRect, 0, &rect), 1);
    // Twice the unscaled 760; the height of 1024 is likewise twice 512.
    EXPECT_EQ(rect->right - rect->left, 1520);
    EXPECT_EQ(rect->bottom - rect->top, 1024);
    // Put back before the editor opens, because the cases below expect the child window at the
    // skin's unscaled width of 300.
    effect->getEngine()->setParameterValue(scale->ParamID, AM_GuiScale::gScaleOf(3), 0);

    // Asks the X server for the real width of the editor's window instead of trusting what the
    // editor reports. Anything but exactly one child gives -1, which no expected width matches.
    auto childWidth = [&] {
        XSync(host, False);
        Window root = 0, parentOf = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(host, parent, &root, &parentOf, &children, &count);
        XWindowAttributes attributes{};
        if (count == 1)
            XGetWindowAttributes(host, children[0], &attributes);
        // Xlib allocates the child list and the caller has to free it; without children the
        // pointer is null.
        if (children != nullptr)
            XFree(children);
        return count == 1 ? attributes.width : -1;
    };
    struct Case {
        const char* what;
        intptr_t canSize, sizeAnswer;
        size_t sizeRequests;
        int width;  // of the child window afterwards
    };
    // The window follows the host's answer. A refused request leaves it at 300, while a host that
    // cannot size windows is not asked at all and the editor resizes its own window to 420.
    const Case cases[] = {{"a host that sizes windows", 1, 1, 1, 420},
                          {"a host that refuses the size", 1, 0, 1, 300},
                          {"a host that cannot size windows", 0, 0, 0, 420}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_canSizeWindow = c.canSize;
        g_sizeWindowAnswer = c.sizeAnswer;
        ASSERT_EQ(dispatch(op::kEditOpen, 0, parentHandle()), 1);
        // Opening again starts from the skin's size, so the 420 of an earlier case does not carry
        // over.
        ASSERT_EQ(childWidth(), 300);
        g_calls.clear();
        effect->getVstEditor()->resize(420, 280);
        const auto requests = calls(op::audioMasterSizeWindow);
        EXPECT_EQ(requests.size(), c.sizeRequests);
        if (!requests.empty()) {
            EXPECT_EQ(requests[0].index, 420);
        }
        EXPECT_EQ(childWidth(), c.width);
        ASSERT_EQ(dispatch(op::kEditGetRect, 0, &rect), 1);
        // Holds for the refused request as well: the reported rectangle takes the new size even
        // where the window stayed at 300.
        EXPECT_EQ(rect->right, 420);
        // Sizes no window can have change nothing.
        for (auto [w, h] : {std::pair{0, 280}, std::pair{420, -5}, std::pair{100000, 280}}) {
            vexa_test::LogCapture log;
            g_calls.clear();
            effect->getVstEditor()->resize(w, h);
            EXPECT_NE(log.text().find("refused"), std::string::npos);
            EXPECT_TRUE(calls(op::audioMasterSizeWindow).empty());
            EXPECT_EQ(rect->right, 420);
        }
        dispatch(op::kEditClose);
    }
}

TEST_F(VST2Editor, ControllerHostsGetTheirPropertiesKeysAndPagesFromTheMainThread) {
    EXPECT_EQ(e->dispatcher(e, op::kCanDo, 0, 0, const_cast<char*>("NKSCallbacks"), 0.0f), 1);
    EXPECT_EQ(e->dispatcher(e, op::kCanDo, 0, 0, const_cast<char*>("NKSCallbacksX"), 0.0f), 0);

    // The property table: (request, property, value) -> answer, and what is written.
    auto vendor = [&](int32_t request, int32_t property, intptr_t value, void* ptr) {
        return e->dispatcher(e, op::kVendorSpecific, (request << 16) | property, value, ptr, 0.0f);
    };
    // The length of written also sets how many bytes are compared, so a case with an empty list
    // checks the answer alone.
    struct Case {
        int32_t request, property;
        bool withPointer;
        intptr_t answer;
        std::vector<uint8_t> written;  // the first bytes at the pointer afterwards
    };
    const int32_t NI = AM_VST_Edit::kNksGet, Ni = AM_VST_Edit::kNksInfo, ni = AM_VST_Edit::kNksSet;
    // The info rows agree with the others: their first four bytes give the size in bytes that the
    // get request writes, 4 or 1, lowest byte first. The fifth is 1 for properties 13 and 32, the
    // two that the set requests below accept.
    const Case cases[] = {
        {NI, 12, true, 1, {3, 0, 0, 0}}, {NI, 13, true, 1, {0, 0, 0, 0}}, {NI, 32, true, 1, {1, 0, 0, 0}},
        {NI, 28, true, 1, {1, 0xEE, 0xEE, 0xEE}}, {NI, 12, false, 0, {}}, {NI, 28, false, 1, {}},
        {NI, 99, true, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
        {Ni, 12, true, 1, {4, 0, 0, 0, 0}}, {Ni, 13, true, 1, {4, 0, 0, 0, 1}}, {Ni, 32, true, 1, {4, 0, 0, 0, 1}},
        {Ni, 28, true, 1, {1, 0, 0, 0, 0}}, {Ni, 13, false, 1, {}}, {Ni, 99, true, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0x1234, 12, true, 0, {0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.request << " " << std::dec << c.property);
        uint8_t buffer[8];
        // The filler makes untouched bytes visible: property 28 changes one byte and leaves 0xEE
        // in the next three.
        std::memset(buffer, 0xEE, sizeof(buffer));
        vexa_test::LogCapture log;
        EXPECT_EQ(vendor(c.request, c.property, 0, c.withPointer ? buffer : nullptr), c.answer);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.written.size()), c.written);
        // Property 28 answers 1 even without a pointer, so the log line is expected just for
        // requests that were turned down.
        if (!c.withPointer && c.answer == 0) {
            EXPECT_NE(log.text().find("without a pointer"), std::string::npos);
        }
    }
    // Settings from the host: the view size and its version are taken with a 4-byte value only.
    {
        vexa_test::LogCapture log;
        int32_t setting = 2;
        EXPECT_EQ(vendor(ni, 13, 4, &setting), 1);
        setting = 3;
        EXPECT_EQ(vendor(ni, 32, 4, &setting), 1);
        // The value argument is the size of the setting in bytes, so 2 is refused, as is the null
        // pointer on the next line.
        EXPECT_EQ(vendor(ni, 13, 2, &setting), 0);
        EXPECT_EQ(vendor(ni, 13, 4, nullptr), 0);
        EXPECT_NE(log.text().find("Set the plugin to compact view"), std::string::npos);
        EXPECT_NE(log.text().find("Current nks version of the host is: 3"), std::string::npos);
    }

    auto nksMessages = [&](int32_t index) {
        std::vector<std::string> out;
        for (const Call& c : g_calls)
            if (c.opcode == op::audioMasterVendorSpecific && c.index == index)
                out.push_back(c.bytes);
        return out;
    };
    // The braces build the string from a list of characters, so a value of 0 is kept as a second
    // byte and does not end the string.
    auto key = [](int k, int v) { return std::string{char(k), char(v)}; };
    e->dispatcher(e, op::kSetBlockSize, 0, 128, nullptr, 0.0f);
    e->dispatcher(e, op::kMainsChanged, 0, 1, nullptr, 0.0f);

    // The host's answer changes while the same plug-in lives on, so the second round passes only
    // if the plug-in does not hold on to the first answer.
    for (intptr_t hostTakesThem : {1, 0}) {
        SCOPED_TRACE(hostTakesThem ? "a controller host" : "a host without the callbacks");
        g_nksCallbacks = hostTakesThem;
        // The same actions run in both rounds; a host without the callbacks must receive nothing
        // at all.
        auto expect = [&](int32_t index, const std::vector<std::string>& sent) {
            EXPECT_EQ(nksMessages(index), hostTakesThem ? sent : std::vector<std::string>{});
        };
        // Held keys: sent from the main thread once a block shows them.
        g_calls.clear();
        midi(0x90, 60, 100);
        midi(0x90, 64, 100);
        render();
        EXPECT_TRUE(nksMessages(AM_VST_Edit::kNksKeyState).empty()) << "not from the audio thread";
        // The editor is closed, so there are no idle calls to send from. This harmless question
        // stands in for any call the host makes on its main thread.
        dispatch(op::kGetVendorVersion);
        // The notes came in at velocity 100 and go out as 127: the message says that the key is
        // down, not how hard it was struck.
        expect(AM_VST_Edit::kNksKeyState, {key(60, 127), key(64, 127)});
        g_calls.clear();
        midi(0x80, 60, 0);
        render();
        dispatch(op::kGetVendorVersion);
        // Key 64 is still held but is not sent again; only the key that changed is.
        expect(AM_VST_Edit::kNksKeyState, {key(60, 0)});
        // Lets go of the last key so that the second round starts with none held.
        midi(0x80, 64, 0);
        render();
        dispatch(op::kGetVendorVersion);

        // Key colours: level 50 is colour 7 on every key.
        g_calls.clear();
        effect->handleEngineNotification(4, 50);
        dispatch(op::kGetVendorVersion);
        std::vector<std::string> colours;
        for (int k = 0; k < 128; ++k)
            colours.push_back(key(k, 7));
        expect(AM_VST_Edit::kNksKeyColour, colours);

        // The controller pages, asked for again by the host (property 34).
        g_calls.clear();
        int32_t changed = 1;
        EXPECT_EQ(vendor(ni, 34, 1, &changed), 1);
        EXPECT_TRUE(nksMessages(AM_VST_Edit::kNksControllers).empty()) << "not inside the host's call";
        dispatch(op::kGetVendorVersion);
        const auto blocks = nksMessages(AM_VST_Edit::kNksControllers);
        // One block for the controller host, none for the other.
        ASSERT_EQ(blocks.size(), size_t(hostTakesThem));
        if (hostTakesThem) {
            std::vector<AM_ControllerLayoutPage> layout;
            // The arguments have to match those the plug-in uses for its own block, or the
            // comparison of the packed bytes below fails.
            effect->getEngine()->getControllerLayout(5, 8, layout);
            ASSERT_FALSE(layout.empty());
            ControllerAssignmentChunk parsed;
            ASSERT_TRUE(parsed.parse(std::span<const char>(blocks[0].data(), blocks[0].size())));
            ASSERT_EQ(parsed.pages().size(), layout.size());
            std::string expected;
            ControllerAssignmentChunk::buildFromLayout(layout).pack(expected);
            // Parsing shows that the block is readable; this shows that it is byte for byte what
            // the engine's present layout packs to.
            EXPECT_EQ(blocks[0], expected);
            EXPECT_EQ(effect->getNksBlock(), blocks[0]);
        }
    }

    // Opening the editor offers the pages too.
    g_nksCallbacks = 1;
    ASSERT_EQ(dispatch(op::kEditOpen, 0, parentHandle()), 1);
    // Cleared after the open, so the one message counted below was sent by the idle call and not
    // from inside kEditOpen.
    g_calls.clear();
    dispatch(op::kEditIdle);
    EXPECT_EQ(nksMessages(AM_VST_Edit::kNksControllers).size(), 1u);
    dispatch(op::kEditClose);
}
