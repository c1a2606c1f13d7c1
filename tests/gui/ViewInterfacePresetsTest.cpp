// The view interface's preset lists, module states, preset texts and pages, and the view
// manager's preset-side services, against the real engine where they read it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_View_Interface.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/GuiTestTypes.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::EditorHarness;
using vexa_test::TestKnob;

// Only the knob Cutoff is bound, to VCF1's Cut. Other parameters the tests use, such as OSC1's
// Tune and PCore's SelMod, have no control here, so their values are checked in the engine.
const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
    "CONTROL type='TestKnob' name='Cutoff' parent='Root' bounds='20 20 40 40'\n"
    "PARAMETER control='Cutoff' port='Knob Value' module='VCF1' parameter='Cut'\n";

// The preset manager as far as the editor asks it: lists are records kept here.
struct FakeLists : AM_PresetListHooks {
    // Holds what one createList call was given, plus the state and preset name the hooks report
    // back. The view interface sees its address only as an opaque ModulePresetList pointer.
    struct List {
        std::string type, module;
        int32_t kind;
        uint32_t limit;
        const ParamInfo* linked;
        // Stays -1 until a test sets another state; AM_ViewMan::isPresetScanRunning takes that as
        // a scan still running.
        int32_t state = -1;
        std::string current;
    };
    // The hooks are reached through one shared object, so the fake installs itself here and its
    // destructor clears it for the next test. When declared before a view or editor it is
    // destroyed after it, and so still receives the destroyList calls made while that view goes
    // away.
    FakeLists() { AM_ViewHooks::get().presetLists = this; }
    ~FakeLists() override { AM_ViewHooks::resetForTesting(); }
    // Turns a handle back into its record. This holds only for a pointer that createList returned;
    // null must not come here.
    static List& of(ModulePresetList* list) { return *reinterpret_cast<List*>(list); }

    ModulePresetList* createList(AM_View_Interface*, const char* type, const char* module, int32_t kind, uint32_t limit,
                                 const ParamInfo* linked) override {
        // A refusal adds nothing to made, so made.size() counts only the lists really handed out.
        if (refuse)
            return nullptr;
        // Each record has its own allocation, so the handles stay good when the vector grows. Both
        // type and module are copied into strings and must not be null.
        made.push_back(std::make_unique<List>(List{type, module, kind, limit, linked, -1, ""}));
        return reinterpret_cast<ModulePresetList*>(made.back().get());
    }
    // Only notes the release. The record lives on in made, so a test may still read it, and
    // releasing one list twice would show as an extra entry.
    void destroyList(ModulePresetList* list) override { destroyed.push_back(&of(list)); }
    std::string getCurrentPresetName(ModulePresetList* list) override { return of(list).current; }
    std::string getPresetExtension(ModulePresetList*) override { return "h2p"; }
    void setCurrentPreset(ModulePresetList* list, const char* name) override { of(list).current = name; }
    int32_t getDatabaseState(ModulePresetList* list) override { return of(list).state; }
    void stepPreset(ModulePresetList*, int32_t) override {}
    bool savePreset(ModulePresetList*, const char*) override { return false; }

    bool refuse = false;
    std::vector<std::unique_ptr<List>> made;
    std::vector<List*> destroyed;
};

// Counts the messages a control receives.
struct MessageProbe : AM_ViewControl {
    using AM_ViewControl::AM_ViewControl;
    // The record is read as a C string for kPresetName only, and copied, so names does not depend
    // on how long the sender keeps its text. Each message then goes on to the base class, so the
    // probe still acts as an ordinary control.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override {
        if (message == AM_ViewMessage::kPresetName)
            names.emplace_back(static_cast<const char*>(record));
        if (message == AM_ViewMessage::kLayoutLoaded)
            ++layouts;
        AM_ViewControl::receiveMessage(sender, message, argument, record);
    }
    std::vector<std::string> names;
    int32_t layouts = 0;
};

// ASSERT macros cannot be used in a function that returns a value, so a miss is reported here and
// null is still returned. Callers that want to stop at once assert on the result themselves.
const ParamInfo* parameter(EditorHarness& editor, const char* module, const char* name) {
    const ParamInfo* info = editor.viewInterface().findParameter(module, name);
    EXPECT_NE(info, nullptr) << module << " " << name;
    return info;
}

// The view is made before the fake manager so that adding a list without any manager can be
// checked first. The manager is therefore destroyed before the view, which is why the view's lists
// are released by hand further down.
TEST(PresetLists, RegisteredUnderTheirTypeFoundAndReleased) {
    AM_View_Interface view;
    {
        vexa_test::LogCapture log;
        EXPECT_EQ(view.addPresetListener("Oscillator1", "OSC", 2, 24), nullptr);
        EXPECT_TRUE(log.has("no preset manager")) << log.text();
    }
    FakeLists lists;
    ModulePresetList* first = view.addPresetListener("Oscillator1", "OSC", 2, 24);
    ModulePresetList* second = view.addPresetListener("Oscillator1", "OSC", 2, 24);  // not checked
    ModulePresetList* presets = view.addPresetListener("Presets", "PCore", 0, 64);
    ASSERT_EQ(lists.made.size(), 3u);
    EXPECT_NE(first, second);
    EXPECT_EQ(FakeLists::of(first).module, "OSC");
    EXPECT_EQ(FakeLists::of(first).limit, 24u);
    // Two lists share this type; the search returns the one added first.
    EXPECT_EQ(view.findPresetListener("Oscillator1"), first);
    EXPECT_EQ(view.findPresetListener("Presets"), presets);
    EXPECT_EQ(view.findPresetListener("Oscillator2"), nullptr);
    EXPECT_EQ(view.findPresetListener(nullptr), nullptr);
    EXPECT_EQ(view.getPresetListKind(first), 2);
    EXPECT_EQ(view.getPresetListKind(presets), 0);
    lists.refuse = true;
    {
        vexa_test::LogCapture log;
        EXPECT_EQ(view.addPresetListener("Tuning", "VCC", 4, 32), nullptr);
        EXPECT_TRUE(log.has("the preset manager made no list")) << log.text();
    }
    view.releasePresetListeners();
    // Three, not four: the refused Tuning list was never registered, so there is nothing to
    // destroy for it.
    EXPECT_EQ(lists.destroyed.size(), 3u);
    EXPECT_EQ(view.findPresetListener("Oscillator1"), nullptr);
    // A view interface that goes away releases what is left.
    lists.refuse = false;
    {
        AM_View_Interface other;
        other.addPresetListener("Presets", "PCore", 0, 64);
    }
    // Three from the explicit release above and one from the end of the inner view.
    EXPECT_EQ(lists.destroyed.size(), 4u);
}

TEST(PresetLists, TheTuningListIsMadeOnceForItsParameter) {
    FakeLists lists;
    EditorHarness editor(kSkin);
    AM_View_Interface& view = editor.viewInterface();
    EXPECT_EQ(view.getTuningPresetType(nullptr), "not applicable");
    const ParamInfo* tune = parameter(editor, "OSC1", "Tune");
    ASSERT_NE(tune, nullptr);
    lists.refuse = true;
    // A failed attempt is not remembered: the same call succeeds as soon as the manager stops
    // refusing.
    EXPECT_EQ(view.getTuningPresetType(tune), "not applicable");
    lists.refuse = false;
    EXPECT_EQ(view.getTuningPresetType(tune), "Tuning");
    ASSERT_EQ(lists.made.size(), 1u);
    EXPECT_EQ(lists.made[0]->kind, 4);
    EXPECT_EQ(lists.made[0]->linked, tune);
    // The limit is taken from the parameter's own maximum, not from a fixed number as for the
    // other lists.
    EXPECT_EQ(lists.made[0]->limit, uint32_t(tune->maxValue));
    EXPECT_EQ(view.getTuningPresetType(tune), "Tuning");
    // Once the list exists the argument no longer matters: null gave "not applicable" at the start
    // and gives "Tuning" now, without a second list.
    EXPECT_EQ(view.getTuningPresetType(nullptr), "Tuning");
    EXPECT_EQ(lists.made.size(), 1u);
}

// A scan counts as running whenever readiness cannot be shown: without hooks, without a Presets
// list, or with a list in state -1, 2 or 3. Of the states tried, only 6 ends it.
TEST(PresetLists, AScanRunsUnlessThePresetsDatabaseIsReady) {
    {
        AM_View_Interface view;
        AM_ViewMan viewMan(&view);
        EXPECT_TRUE(viewMan.isPresetScanRunning()) << "no preset side";
    }
    FakeLists lists;
    AM_View_Interface view;
    AM_ViewMan viewMan(&view);
    EXPECT_TRUE(viewMan.isPresetScanRunning()) << "no list";
    view.addPresetListener("Oscillator1", "OSC", 2, 24);
    FakeLists::of(view.findPresetListener("Oscillator1")).state = 6;
    EXPECT_TRUE(viewMan.isPresetScanRunning()) << "only the Presets list counts";
    // This refers to the manager's own record, so each state written in the loop is what
    // getDatabaseState reports next.
    FakeLists::List& presets = FakeLists::of(view.addPresetListener("Presets", "PCore", 0, 64));
    for (const auto& [state, running] : std::vector<std::pair<int32_t, bool>>{{-1, true}, {2, true}, {3, true}, {6, false}}) {
        presets.state = state;
        EXPECT_EQ(viewMan.isPresetScanRunning(), running) << state;
    }
}

// The state calls narrow the engine to one module by setting SelMod for the duration of the call
// and then returning it to 0. The checks for 0 after a read and after a load guard that return.
TEST(ModuleStates, AModuleListReadsAndWritesItsModuleAloneThroughSelMod) {
    FakeLists lists;
    EditorHarness editor(kSkin);
    AM_View_Interface& view = editor.viewInterface();
    const ParamInfo* selMod = parameter(editor, "PCore", "SelMod");
    ASSERT_NE(selMod, nullptr);
    view.addPresetListener("Oscillator1", "OSC", 2, 24);
    view.addPresetListener("Oscillator2", "OSC", 2, 24);
    // The values differ so that the load at the end shows which oscillator was written: the 7 in
    // the text has to replace -3 in OSC2.
    const float tune1 = 7.0f, tune2 = -3.0f;
    view.view_setParameter(parameter(editor, "OSC1", "Tune")->ParamID, &tune1);
    view.view_setParameter(parameter(editor, "OSC2", "Tune")->ParamID, &tune2);

    std::vector<uint8_t> module;
    {
        vexa_test::LogCapture log;
        module = view.getStateInfo("Oscillator1");
        EXPECT_TRUE(log.has("setting ModuleSelect")) << log.text();
    }
    const std::string text(module.begin(), module.end());
    // The section is headed OSC without the oscillator's number, so the text does not say where it
    // belongs. The list name given to setStateInfo decides that.
    EXPECT_NE(text.find("#cm=OSC\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("#cm=VCF1"), std::string::npos);
    EXPECT_EQ(editor.engineValue("PCore", "SelMod"), 0.0f) << "selected back";

    // The whole instrument without a module list, and for a module the engine does not have.
    const std::string whole = [&] { auto s = view.getStateInfo("Presets"); return std::string(s.begin(), s.end()); }();
    EXPECT_NE(whole.find("#cm=VCF1"), std::string::npos);
    // This list can be registered although the engine has no such module. The read then logs the
    // miss and falls back to the whole instrument, so a caller cannot take the result for a single
    // module.
    view.addPresetListener("Oscillator9", "OSC", 2, 24);
    {
        vexa_test::LogCapture log;
        const std::vector<uint8_t> unknown = view.getStateInfo("Oscillator9");
        EXPECT_TRUE(log.hasLine("getStateInfo Module not found: Oscillator9")) << log.text();
        EXPECT_NE(std::string(unknown.begin(), unknown.end()).find("#cm=VCF1"), std::string::npos);
    }

    // Oscillator 1's section loaded for oscillator 2's list lands in oscillator 2 only.
    const float other = 11.0f;
    // OSC1 moves from 7 to 11 first. A load that reached it would bring back the 7 from the text,
    // so finding 11 afterwards proves it was left alone.
    view.view_setParameter(parameter(editor, "OSC1", "Tune")->ParamID, &other);
    EXPECT_TRUE(view.setStateInfo(text.data(), int32_t(text.size()), "Oscillator2", 0));
    EXPECT_EQ(editor.engineValue("OSC2", "Tune"), tune1);
    EXPECT_EQ(editor.engineValue("OSC1", "Tune"), other);
    EXPECT_EQ(editor.engineValue("PCore", "SelMod"), 0.0f);
}

TEST(ModuleStates, APresetTextLoadsIntoTheEngineAndTheControlsShowIt) {
    EditorHarness editor(kSkin);
    AM_View_Interface& view = editor.viewInterface();
    auto* knob = editor.find<TestKnob>("Cutoff");
    const ParamInfo* cut = knob->getParamInfo(0);
    // Rounded to a whole number so that the two decimals of %.2f carry it exactly and the floats
    // can be compared for equality. A range of 0 to 150, for example, would give 50 and the line
    // Cut=50.00.
    const float target = std::round((cut->minValue + cut->maxValue) / 3.0f);
    // If the engine already held this value, a load that did nothing would pass.
    ASSERT_NE(editor.engineValue("VCF1", "Cut"), target);
    char text[128];
    std::snprintf(text, sizeof(text), "\n#cm=VCF1\nCut=%.2f\n \n", double(target));
    // The length counts the terminating zero as well, and the text has blank lines around its
    // section; the loader has to accept both.
    EXPECT_TRUE(view.loadPresetText(text, int32_t(std::strlen(text) + 1), "Presets", 0));
    EXPECT_EQ(editor.engineValue("VCF1", "Cut"), target);
    // The knob shows the value with no tick in between.
    EXPECT_EQ(knob->getValue(0), target);
    vexa_test::LogCapture log;
    EXPECT_FALSE(view.loadPresetText(nullptr, 10, "Presets", 0));
    EXPECT_TRUE(log.has("without a text"));
}

// The selection name is "#page" followed by the value, so 3.0 gives #page3. It follows a value set
// from outside as well as one set by a control.
TEST(Pages, APageValueSelectsItsPageOnlyWhilePagesAreOn) {
    EditorHarness editor(kSkin);
    AM_View_Interface& view = editor.viewInterface();
    const int32_t page = parameter(editor, "PCore", "PAGE")->ParamID;
    const int32_t pagesOn = parameter(editor, "PCore", "PagesOn")->ParamID;
    const float three = 3.0f, five = 5.0f, on = 1.0f;
    view.extern_setParameter(page, &three, false);
    EXPECT_EQ(editor.viewMan().getSelectionName(), "") << "pages off";
    view.view_setParameter(pagesOn, &on);
    view.extern_setParameter(page, &three, false);
    EXPECT_EQ(editor.viewMan().getSelectionName(), "#page3");
    view.view_setParameter(page, &five);  // from a control
    EXPECT_EQ(editor.viewMan().getSelectionName(), "#page5");
    const float otherValue = 2.0f;
    // If the parameter were not checked, this 2 would select #page2.
    view.extern_setParameter(pagesOn, &otherValue, false);  // not the page parameter
    EXPECT_EQ(editor.viewMan().getSelectionName(), "#page5");
}

TEST(Pages, SpecialParametersAskForANewLayout) {
    // The selector flag counts for type 0 but not for type 1, while the relayout flag counts even
    // with type 1.
    struct Case {
        uint32_t type, flags;
        bool special;
    };
    for (const Case& c : {Case{0, AM_ParamFlag::kModSourceSelector, true}, Case{1, AM_ParamFlag::kModSourceSelector, false},
                          Case{1, AM_View_Interface::kRelayoutFlag, true}, Case{0, AM_ParamFlag::kAutomatable, false}}) {
        ParamInfo info;
        info.type = c.type;
        info.flags = c.flags;
        EXPECT_EQ(AM_View_Interface().isSpecialParameter(&info), c.special) << c.type << " " << c.flags;
    }
    EXPECT_FALSE(AM_View_Interface().isSpecialParameter(nullptr));

    // A modulation-source selector changed outside the editor: message 74 after the next tick.
    EditorHarness editor(kSkin);
    AM_View_Interface& view = editor.viewInterface();
    auto* probe = new MessageProbe(&editor.viewMan(), AM_Rect{200, 100, 20, 20});
    editor.viewMan().getRootControl()->addChild(probe);
    int32_t selector = -1;
    // Takes the first special parameter. The second condition ends the loop at the hit, and a null
    // record needs no test of its own because isSpecialParameter answers false for it.
    for (int32_t id = 0; id < view.getNumAllParameters() && selector < 0; ++id)
        if (const ParamInfo* info = view.getParamInfo(id, false); view.isSpecialParameter(info))
            selector = id;
    ASSERT_GE(selector, 0);
    // Lets layout messages still due from opening the editor arrive first, so that the count below
    // starts at 0.
    editor.tick();
    probe->layouts = 0;
    const float value = 1.0f;
    // An ordinary parameter goes first as a cross-check: neither a value change as such nor a tick
    // may count as a new layout.
    view.extern_setParameter(parameter(editor, "VCF1", "Cut")->ParamID, &value, false);
    editor.tick();
    EXPECT_EQ(probe->layouts, 0);
    view.extern_setParameter(selector, &value, false);
    editor.tick();
    EXPECT_EQ(probe->layouts, 1);
}

TEST(PresetName, TheDisplayHearsThePresetNameOnTheDatabaseMark) {
    FakeLists lists;
    EditorHarness editor(kSkin);
    AM_ViewMan& vm = editor.viewMan();
    auto* display = new MessageProbe(&vm, AM_Rect{200, 100, 20, 20});
    vm.getRootControl()->addChild(display);
    vm.addDisplayListener(display);
    // The name is looked for only after a tick. With no Presets list that tick sends nothing, so
    // the mark is set again once the list exists.
    vm.setDatabaseReadyMark();
    editor.tick();
    EXPECT_TRUE(display->names.empty()) << "no Presets list";
    FakeLists::of(editor.viewInterface().addPresetListener("Presets", "PCore", 0, 64)).current = "Warm Pad";
    vm.setDatabaseReadyMark();
    editor.tick();
    EXPECT_EQ(display->names, std::vector<std::string>{"Warm Pad"});
    editor.tick();
    EXPECT_EQ(display->names.size(), 1u) << "the mark is cleared";
}

}  // namespace
