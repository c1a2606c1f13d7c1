// The control base's menus shown through the headless presenter: the parameter entries (lock,
// MIDI learn, wheel raster, meta assignments) with the view-interface services behind them, the
// edit-mode context menu and the graphics menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Memory.h"
#include "gui/AM_Menu.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/GuiTestTypes.h"
#include "platform/AM_EditorWindow.h"
#include "render/AM_Graphic.h"

namespace {

using vexa_test::EditorHarness;
using vexa_test::TestKnob;

// Cutoff binds one port, Both binds two (a continuous one and a stepped one), and Env sits on
// another module so that its module can be switched. The tests click by coordinates: (30, 30)
// falls in Cutoff (20 to 60), (90, 30) in Both (80 to 120) and (150, 30) in Env (140 to 180), so
// moving a knob here means changing those points.
const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
    "CONTROL type='TestKnob' name='Cutoff' parent='Root' bounds='20 20 40 40'\n"
    "CONTROL type='TestKnob' name='Both' parent='Root' bounds='80 20 40 40'\n"
    "CONTROL type='TestKnob' name='Env' parent='Root' bounds='140 20 40 40'\n"
    "PARAMETER control='Cutoff' port='Knob Value' module='VCF1' parameter='Cut'\n"
    "PARAMETER control='Both' port='Knob Value' module='VCF1' parameter='Res'\n"
    "PARAMETER control='Both' port='Menu' module='VCF1' parameter='Typ'\n"
    "PARAMETER control='Env' port='Knob Value' module='ENV1' parameter='Atk'\n";

// The engine's record of a parameter, changed for one case and restored afterwards.
class RecordChange {
public:
    // Casts the const away to write into the very record that the control and the view interface
    // read; info must not be null, as its contents are copied at once.
    explicit RecordChange(const ParamInfo* info) : info_(const_cast<ParamInfo*>(info)), saved_(*info) {}
    // Copies the whole record back, so flags that changed in the meantime are undone too, also
    // when an ASSERT leaves the test early.
    ~RecordChange() { *info_ = saved_; }
    ParamInfo& operator*() { return *info_; }

private:
    ParamInfo* info_;
    ParamInfo saved_;
};

std::vector<std::string> texts(const std::vector<AM_MenuModel::Node>& nodes) {
    std::vector<std::string> out;
    for (const auto& node : nodes)
        out.push_back(node.text);
    return out;
}

std::string moduleLongName(EditorHarness& editor, const char* shortName) {
    const AM_ModuleEntry* module = editor.viewInterface().findModule(shortName);
    // The length is capped at the array's size because a name that fills longName may have no
    // terminating zero.
    return module != nullptr ? std::string(module->longName, strnlen(module->longName, sizeof(module->longName))) : std::string();
}

// Walks the menu tree one path part per call: "Module/X" finds "Module" here, then looks for "X"
// among its children. The answer points into the given nodes, so the model has to stay alive while
// it is used.
const AM_MenuModel::Node* findPath(const std::vector<AM_MenuModel::Node>& nodes, const std::string& path) {
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    // The first entry with the text decides; a later one with the same text is not tried, and an
    // entry whose own text holds a slash cannot be found.
    for (const auto& node : nodes)
        if (node.text == head)
            return slash == std::string::npos ? &node : findPath(node.children, path.substr(slash + 1));
    return nullptr;
}

// A right click on the control in edit mode, answered with the path (empty: cancelled).
const AM_MenuModel& rightClickInEditMode(EditorHarness& editor, float x, float y, const std::string& answer) {
    // Edit mode turns the right click into the context menu. It stays on after the call, so later
    // clicks in the same test are edit clicks as well.
    editor.viewMan().getRootControl()->setEditable(true);
    // The answer has to wait in the queue before the click, because the menu is shown and answered
    // inside the press and release calls.
    if (answer.empty())
        editor.queueMenuCancel();
    else
        editor.queueMenuChoice(answer);
    editor.press(x, y, AM_ViewControl::kRightButton, 3);
    editor.release(x, y, AM_ViewControl::kRightButton, 3);
    // A reference to the presenter's latest model, which the next menu replaces; read it before
    // clicking again.
    return editor.viewMan().getHeadlessMenuAnswers().lastModel();
}

// Builds the control's parameter menu (and its assign menu) in an ordinary menu and shows it with
// the queued answer; answers the model shown.
AM_MenuModel showParameterMenu(EditorHarness& editor, AM_ViewControl& control, const std::string& answer = {}) {
    if (answer.empty())
        editor.queueMenuCancel();
    else
        editor.queueMenuChoice(answer);
    AM_ViewMan& vm = editor.viewMan();
    // The order matters: entries are added between beginMenu and runMenu, and runMenu takes the
    // queued answer and carries out the chosen command.
    vm.beginMenu(&control, vec2{30, 30}, 0);
    control.buildParameterMenu();
    control.buildAssignMenu();
    vm.runMenu();
    return vm.getHeadlessMenuAnswers().lastModel();
}

// The top level for a parameter that may be locked and learned while no meta slots exist; "-" is a
// separator.
const std::vector<std::string> kFullMenu = {"Lock", "-", "MidiLearn", "MidiUnLearn", "-", "MouseWheel is rastered"};

TEST(ParameterMenu, TheEntriesFollowTheParameter) {
    struct Row {
        const char* name;
        std::function<void(ParamInfo&)> change;
        std::vector<std::string> expected;
    };
    // Two of the flags empty the menu altogether. Being hidden from learn, a meter, a parameter
    // reference or without a range (maxValue equal to minValue) removes the learn entries and the
    // wheel entry together and leaves the lock. A group that goes takes its separator with it.
    const std::vector<Row> rows = {
        {"plain", [](ParamInfo&) {}, kFullMenu},
        {"locked", [](ParamInfo& p) { p.flags |= AM_ParamFlag::kLocked; },
         {"Locked", "-", "MidiLearn", "MidiUnLearn", "-", "MouseWheel is rastered"}},
        {"not lockable", [](ParamInfo& p) { p.flags |= AM_ParamFlag::kNotLockable; },
         {"MidiLearn", "MidiUnLearn", "-", "MouseWheel is rastered"}},
        {"kept from learn and lock", [](ParamInfo& p) { p.flags |= AM_ParamFlag::kNoLearnNoRandom; }, {}},
        {"hidden", [](ParamInfo& p) { p.flags |= AM_ParamFlag::kHidden; }, {}},
        {"hidden from learn", [](ParamInfo& p) { p.flags |= AM_ParamFlag::kHiddenFromLearn; }, {"Lock"}},
        {"a meter", [](ParamInfo& p) { p.type = AM_ParamType::kMeter; }, {"Lock"}},
        {"a parameter reference", [](ParamInfo& p) { p.type = AM_ParamType::kParamReference; }, {"Lock"}},
        {"no range", [](ParamInfo& p) { p.maxValue = p.minValue; }, {"Lock"}},
    };
    EditorHarness editor(kSkin);
    auto* knob = editor.find<TestKnob>("Cutoff");
    ASSERT_NE(knob, nullptr);
    for (const Row& row : rows) {
        // A new RecordChange per row restores the record at the end of the pass, so the rows do
        // not add up: "not lockable" no longer sees the kLocked of the row before.
        RecordChange change(knob->getParamInfo(0));
        row.change(*change);
        const AM_MenuModel shown = showParameterMenu(editor, *knob);
        EXPECT_EQ(texts(shown.items), row.expected) << row.name;
        // The text and the check mark both tell the lock state and must agree; rows with neither
        // entry skip both checks.
        if (const AM_MenuModel::Node* lock = findPath(shown.items, "Locked")) {
            EXPECT_NE(lock->flags & AM_MenuFlags::kChecked, 0) << row.name;
        }
        if (const AM_MenuModel::Node* lock = findPath(shown.items, "Lock")) {
            EXPECT_EQ(lock->flags & AM_MenuFlags::kChecked, 0) << row.name;
        }
    }
}

// The added pane is of the same type as Root and is told apart by its name. With it present the
// menu drops the learn entries and the wheel entry, although the parameter itself is unchanged.
TEST(ParameterMenu, AMidiLearnPaneInTheEditorLeavesOnlyTheLock) {
    EditorHarness editor(std::string(kSkin) + "CONTROL type='Pane' name='MidiLearnPane' parent='Root' bounds='0 0 300 200'\n");
    auto* knob = editor.find<TestKnob>("Cutoff");
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(texts(showParameterMenu(editor, *knob).items), std::vector<std::string>{"Lock"});
}

TEST(ParameterMenu, LockAndUnlockPostToTheEngineAndMarkTheRecord) {
    EditorHarness editor(kSkin);
    auto* knob = editor.find<TestKnob>("Cutoff");
    ASSERT_NE(knob, nullptr);
    const ParamInfo* cut = knob->getParamInfo(0);
    const std::string lockText = "\\@PCore,GC1\\#lock Parameter\\+" + std::to_string(cut->ParamID);
    const std::string unlockText = "\\@PCore,GC1\\#unlock Parameter\\+" + std::to_string(cut->ParamID);
    auto& posted = editor.viewInterface().texts;

    showParameterMenu(editor, *knob, "Lock");
    EXPECT_NE(cut->flags & AM_ParamFlag::kLocked, 0u);
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), lockText);
    // A second lock posts nothing.
    const size_t count = posted.size();
    // The record is already locked, so the request ends without a post; a text goes out only when
    // the state changes.
    editor.viewInterface().setParameterLock(cut, 1);
    EXPECT_EQ(posted.size(), count);

    const AM_MenuModel shown = showParameterMenu(editor, *knob, "Locked");
    ASSERT_NE(findPath(shown.items, "Locked"), nullptr);
    EXPECT_EQ(cut->flags & AM_ParamFlag::kLocked, 0u);
    EXPECT_EQ(posted.back(), unlockText);
    editor.viewInterface().setParameterLock(cut, 0);
    editor.viewInterface().setParameterLock(nullptr, 1);
    // count was taken after the first lock. The unlock by menu adds one text; the repeated unlock
    // and the null parameter add none, hence count + 1.
    EXPECT_EQ(posted.size(), count + 1);
}

// Reads the last block sent to the engine as two 32-bit words, first the ParamID, then the code: 1
// for learn, 0 for unlearn. With no block, or one under 8 bytes, it returns -99 and leaves
// parameter untouched.
int32_t lastMidiCode(EditorHarness& editor, int32_t& parameter) {
    const auto& blocks = editor.viewInterface().blocks;
    if (blocks.empty() || blocks.back().second.size() < 8)
        return -99;
    int32_t words[2];
    std::memcpy(words, blocks.back().second.data(), sizeof(words));
    parameter = words[0];
    return words[1];
}

TEST(ParameterMenu, LearnAndUnlearnTheChosenParameter) {
    EditorHarness editor(kSkin);
    auto* one = editor.find<TestKnob>("Cutoff");
    auto* both = editor.find<TestKnob>("Both");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(both, nullptr);
    struct Row {
        TestKnob* control;
        const char* answer;
        const ParamInfo* param;
        int32_t code;
    };
    // A control with a single learnable parameter answers to the plain entry; with two, the entry
    // becomes a sub-menu and the path names the parameter. The indexes of Both follow the skin: 0
    // is Resonance, 1 is Type.
    const Row rows[] = {
        {one, "MidiLearn", one->getParamInfo(0), 1},
        {one, "MidiUnLearn", one->getParamInfo(0), 0},
        {both, "MidiLearn/Type", both->getParamInfo(1), 1},
        {both, "MidiUnLearn/Resonance", both->getParamInfo(0), 0},
    };
    for (const Row& row : rows) {
        showParameterMenu(editor, *row.control, row.answer);
        int32_t parameter = -1;
        EXPECT_EQ(lastMidiCode(editor, parameter), row.code) << row.answer;
        EXPECT_EQ(parameter, row.param->ParamID) << row.answer;
    }
    // Several learnable parameters: two sub-menus in port order.
    const AM_MenuModel shown = showParameterMenu(editor, *both);
    EXPECT_EQ(texts(shown.items), kFullMenu);
    const AM_MenuModel::Node* learn = findPath(shown.items, "MidiLearn");
    ASSERT_NE(learn, nullptr);
    EXPECT_EQ(texts(learn->children), (std::vector<std::string>{"Resonance", "Type"}));

    // The learn pane's menu: one entry per learnable parameter.
    editor.queueMenuChoice("Type");
    editor.viewMan().beginMenu(both, vec2{90, 30}, 0);
    // Adds the parameters straight to the top level, so the queued answer is "Type" without
    // "MidiLearn/" in front.
    both->addMidiLearnMenu();
    editor.viewMan().runMenu();
    EXPECT_EQ(texts(editor.viewMan().getHeadlessMenuAnswers().lastModel().items), (std::vector<std::string>{"Resonance", "Type"}));
    int32_t parameter = -1;
    // The last row above was an unlearn with code 0 and the menu after it was cancelled, so a 1
    // has to come from this choice.
    EXPECT_EQ(lastMidiCode(editor, parameter), 1);
    EXPECT_EQ(parameter, both->getParamInfo(1)->ParamID);
}

TEST(ParameterMenu, TheWheelRasterEntryTogglesThePreference) {
    EditorHarness editor(kSkin);
    auto* knob = editor.find<TestKnob>("Cutoff");
    ASSERT_NE(knob, nullptr);
    AM_ViewMan& vm = editor.viewMan();
    auto raster = [&] {
        const char* value = vm.getPreferenceValue("All", "MouseWheel Raster", 0);
        return std::string(value != nullptr ? value : "YES");  // the table default
    };
    EXPECT_EQ(vm.getPreferenceValue("All", "MouseWheel Raster", 0), nullptr);
    // From the unset default the values run NO, YES, NO. The third pass shows that a stored YES
    // toggles just as the default does.
    for (const char* expected : {"NO", "YES", "NO"}) {
        // Read before the menu runs: the model shows the state before the choice, while raster()
        // afterwards shows the one after it.
        const bool wasOn = raster() == "YES";
        const AM_MenuModel shown = showParameterMenu(editor, *knob, "MouseWheel is rastered");
        const AM_MenuModel::Node* entry = findPath(shown.items, "MouseWheel is rastered");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ((entry->flags & AM_MenuFlags::kChecked) != 0, wasOn);
        EXPECT_EQ(raster(), expected);
    }
}

TEST(ParameterMenu, MetaSlotsOfferAnAssignSubMenuPerContinuousLearnablePort) {
    EditorHarness editor(kSkin);
    auto* knob = editor.find<TestKnob>("Cutoff");
    auto* both = editor.find<TestKnob>("Both");
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(both, nullptr);
    const int32_t cut = knob->getParamInfo(0)->ParamID;
    // No slots: no sub-menu.
    EXPECT_EQ(findPath(showParameterMenu(editor, *knob).items, "assign to"), nullptr);

    auto& slots = editor.viewInterface().metaSlots;
    // Each slot holds the ParamID assigned to it, or -1 when free; the entry "Meta 1" stands for
    // slots[0].
    slots = {-1, cut};
    const AM_MenuModel shown = showParameterMenu(editor, *knob, "assign to/Meta 1");
    const AM_MenuModel::Node* assign = findPath(shown.items, "assign to");
    ASSERT_NE(assign, nullptr);
    ASSERT_EQ(texts(assign->children), (std::vector<std::string>{"Meta 1", "Meta 2"}));
    // The model was built before the choice took effect: Meta 1 is still unchecked in it, although
    // slots[0] holds the id by now.
    EXPECT_EQ(assign->children[0].flags & AM_MenuFlags::kChecked, 0);
    EXPECT_NE(assign->children[1].flags & AM_MenuFlags::kChecked, 0);
    EXPECT_EQ(slots[0], cut);

    // "Both": Resonance is continuous and learnable, Type is stepped: one sub-menu, for port 0.
    const AM_MenuModel second = showParameterMenu(editor, *both, "assign to/Meta 2");
    // Counted in a loop, as findPath stops at the first match and would miss a second sub-menu.
    int32_t subMenus = 0;
    for (const auto& node : second.items)
        subMenus += node.text == "assign to" ? 1 : 0;
    EXPECT_EQ(subMenus, 1);
    EXPECT_EQ(slots[1], both->getParamInfo(0)->ParamID);
    // Without flag 0x8 there is nothing to assign.
    RecordChange change(knob->getParamInfo(0));
    (*change).flags &= ~AM_ParamFlag::kMidiLearn;
    // Both slots still exist at this point, so the missing sub-menu is due to the cleared flag.
    EXPECT_EQ(findPath(showParameterMenu(editor, *knob).items, "assign to"), nullptr);
}

// Each item carries a command but no data, and no meta slots were set up; the handler has to
// return false and send no block.
TEST(ParameterMenu, CommandsWithoutTheirDataChangeNothing) {
    EditorHarness editor(kSkin);
    auto* knob = editor.find<TestKnob>("Cutoff");
    ASSERT_NE(knob, nullptr);
    const size_t blocks = editor.viewInterface().blocks.size();
    for (int32_t kind : {AM_ViewControl::kMenuMidiLearn, AM_ViewControl::kMenuMidiUnlearn, AM_ViewControl::kMenuAssignMeta}) {
        AM_MenuItem item;
        item.command = AM_MenuCommand::make(kind, kind == AM_ViewControl::kMenuAssignMeta ? (7 << 8) | 3 : 0);
        // The qualified name calls the base class handler directly, past an override in TestKnob
        // if there is one.
        EXPECT_FALSE(knob->AM_ViewControl::handleMenuCommand(0, 0, true, item)) << kind;
    }
    EXPECT_EQ(editor.viewInterface().blocks.size(), blocks);
}

TEST(ViewInterfaceLists, ValueNamesAndModulationSources) {
    EditorHarness editor(kSkin);
    auto& vi = editor.viewInterface();
    const ParamInfo* type = vi.findParameter("VCF1", "Typ");
    ASSERT_NE(type, nullptr);
    // The caller owns this list and frees it with AM_FREE; the list from getModulatorNames further
    // down is not freed here.
    AM_ValueName* names = vi.buildValueNameList(type);
    ASSERT_NE(names, nullptr);
    int32_t count = 0;
    while (names[count][0] != '\0')
        ++count;
    // One name per whole step with both ends counted: a range of 0 to 3 would give 3 - 0 + 1 = 4.
    EXPECT_EQ(count, int32_t(type->maxValue - type->minValue) + 1);
    char first[32];
    const float minimum = type->minValue;
    vi.getParameterText(type->ParamID, &minimum, first);
    EXPECT_STREQ(names[0], first);
    AM_FREE(names);
    EXPECT_EQ(vi.buildValueNameList(nullptr), nullptr);

    int32_t sources = 0;
    const AM_ValueName* modulators = vi.getModulatorNames(&sources);
    ASSERT_GT(sources, 1);
    EXPECT_STREQ(modulators[0], "none");
    EXPECT_EQ(modulators[sources][0], '\0');
    EXPECT_EQ(vi.moduleNameToIndex(modulators[1]), 1);
    EXPECT_EQ(vi.moduleNameToIndex("no such source"), -1);
    // A valid index is enough by itself, even with a null name.
    EXPECT_EQ(vi.moduleNameToIndex(nullptr, 1), 1);
    EXPECT_EQ(vi.moduleNameToIndex("none", sources), 0);  // an index out of range falls back to the name

    // A selector's value texts become the list.
    vi.createModulatorList(type);
    vi.getModulatorNames(&sources);
    EXPECT_EQ(sources, count);
}

TEST(ContextMenu, TheEditEntriesOfAControl) {
    // The registrar is one object for the whole process, so the type outlives the test; the guard
    // keeps a repeated run from registering it twice.
    static bool registered = false;
    if (!registered) {
        // Flag 0x200 alone does not get a type offered: TestKnob makes the same control and is
        // listed below.
        AM_View_ControlsRegistrar::get().registerType(
            AM_ControlTypeRecord::make("NotOffered", 10, 10, 0x200, AM_makeControl<TestKnob>));
        registered = true;
    }
    EditorHarness editor(kSkin);
    const int32_t shown = editor.viewMan().getHeadlessMenuAnswers().presentCount();
    const AM_MenuModel& menu = rightClickInEditMode(editor, 30, 30, "");
    EXPECT_EQ(editor.viewMan().getHeadlessMenuAnswers().presentCount(), shown + 1);
    ASSERT_FALSE(menu.items.empty());
    EXPECT_EQ(menu.items[0].text, "Cutoff");
    EXPECT_NE(menu.items[0].flags & AM_MenuFlags::kGreyed, 0);
    // Offered types only.
    const AM_MenuModel::Node* create = findPath(menu.items, "Create Control");
    ASSERT_NE(create, nullptr);
    std::vector<std::string> types;
    for (const auto& node : create->children)
        types.push_back(node.text);
    EXPECT_NE(std::find(types.begin(), types.end(), "TestKnob"), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), "Pane"), types.end());
    EXPECT_EQ(std::find(types.begin(), types.end(), "NotOffered"), types.end());
    // The current module and parameter are checked; the other port lists the same module.
    const std::string vcf1 = moduleLongName(editor, "VCF1");
    const AM_MenuModel::Node* module = findPath(menu.items, "Module/" + vcf1);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(module->flags & AM_MenuFlags::kChecked, 0);
    const AM_MenuModel::Node* cutoff = findPath(menu.items, "Parameters/Knob Value/Cutoff");
    ASSERT_NE(cutoff, nullptr);
    EXPECT_NE(cutoff->flags & AM_MenuFlags::kChecked, 0);
    EXPECT_NE(findPath(menu.items, "Parameters/Menu/Type"), nullptr);
    EXPECT_EQ(findPath(menu.items, "Parameters/Menu/Cutoff"), nullptr);  // a stepped port
    EXPECT_EQ(findPath(menu.items, "Parameters/Menu/key source"), nullptr);  // hidden
    EXPECT_NE(findPath(menu.items, "Listeners/Follow/Both: Knob Value"), nullptr);
    EXPECT_NE(findPath(menu.items, "Colours/Background/grey"), nullptr);
    EXPECT_EQ(findPath(menu.items, "Graphics"), nullptr);  // the knob has no graphic slots
    EXPECT_NE(findPath(menu.items, "Rename"), nullptr);
    EXPECT_NE(findPath(menu.items, "Lock"), nullptr);
    EXPECT_NE(findPath(menu.items, "MouseWheel is rastered"), nullptr);
}

TEST(ContextMenu, TheEditCommands) {
    EditorHarness editor(kSkin);
    auto* knob = editor.find<TestKnob>("Cutoff");
    auto* both = editor.find<TestKnob>("Both");
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(both, nullptr);
    auto& vi = editor.viewInterface();

    rightClickInEditMode(editor, 30, 30, "Parameters/Knob Value/Resonance");
    EXPECT_EQ(knob->getParamInfo(0), vi.findParameter("VCF1", "Res"));
    auto* env = editor.find<TestKnob>("Env");
    ASSERT_NE(env, nullptr);
    // A module switch keeps the parameter's short name, so Atk of ENV1 becomes Atk of ENV2.
    rightClickInEditMode(editor, 150, 30, "Module/" + moduleLongName(editor, "ENV2"));
    EXPECT_EQ(env->getParamInfo(0), vi.findParameter("ENV2", "Atk"));
    rightClickInEditMode(editor, 30, 30, "Parameters/Knob Value/none");
    EXPECT_EQ(knob->getParamInfo(0), nullptr);

    rightClickInEditMode(editor, 30, 30, "Listeners/Follow/Both: Knob Value");
    EXPECT_EQ(knob->getListenerPort(0)->listened, both);
    EXPECT_EQ(knob->getListenerPort(0)->port, 0);
    rightClickInEditMode(editor, 30, 30, "Listeners/Follow/none");
    EXPECT_EQ(knob->getListenerPort(0)->listened, nullptr);

    rightClickInEditMode(editor, 30, 30, "Colours/Background/grey");
    EXPECT_EQ(knob->getColour(0), editor.viewMan().findColour("grey"));

    // Rename through the shared text entry.
    rightClickInEditMode(editor, 90, 30, "Rename");
    ASSERT_TRUE(editor.viewMan().isTextInputOpen());
    EXPECT_EQ(editor.viewMan().getTextInputTarget(), both);
    // The typed text replaces the old name in the shared buffer, and Return hands it to the
    // control.
    editor.type("Resonance Knob");
    EXPECT_STREQ(editor.viewMan().getSharedTextBuffer(), "Resonance Knob");
    editor.key(AM_Platform::kKeyReturn);
    EXPECT_FALSE(editor.viewMan().isTextInputOpen());
    EXPECT_STREQ(both->getName(), "Resonance Knob");

    // A new control at the press point, in the knob's parent, editable and selected.
    rightClickInEditMode(editor, 30, 30, "Create Control/StaticText");
    const auto& selection = editor.viewMan().getSelection();
    ASSERT_EQ(selection.size(), 1u);
    AM_ViewControl* created = selection[0];
    EXPECT_STREQ(created->getTypeName(), "StaticText");
    EXPECT_EQ(created->getParentControl(), editor.viewMan().getRootControl());
    EXPECT_EQ(created->getBounds().x, 30.0f);
    EXPECT_EQ(created->getBounds().y, 30.0f);
    EXPECT_TRUE(created->isEditable());
}

TEST(ContextMenu, TheGraphicsMenuSortsGraphicsIntoTheirFolders) {
    EditorHarness editor(kSkin);
    AM_ViewMan& vm = editor.viewMan();
    vm.setImageSubFolder(2, "Knobs");
    vm.setImageSubFolder(3, "Empty");
    // Adds in call order, which fixes the indexes: Background 0, KnobStrip 1, Unknown Folder 2,
    // KnobCap 3.
    auto add = [&](const char* name, int32_t folder) {
        auto* graphic = new AM_PNGGraphic(name);
        vm.addGraphic(graphic);
        vm.getSkinRecord().graphicSources[graphic].path = folder;
        return graphic;
    };
    add("Background", 0);
    AM_Graphic* knob = add("KnobStrip", 2);
    // No name is set for folder 7, so the graphic has to land at the top level like one of folder
    // 0.
    add("Unknown Folder", 7);
    add("KnobCap", 2);
    vm.beginMenu(nullptr, vec2{10, 10}, 0);
    // 4 is the command kind given to the entries, and knob is the current graphic, to be checked.
    vm.addGraphicsMenu(0, 4, knob);
    // The model is built without running the menu, so no answer is queued and the items stay in
    // the builder for getItem.
    const AM_MenuModel model = vm.getMenuBuilder().buildModel(0);
    std::vector<std::string> top;
    for (const auto& node : model.items)
        top.push_back(node.text);
    // "Empty" is missing as no graphic lies in it; "Knobs" appears once for its two graphics.
    EXPECT_EQ(top, (std::vector<std::string>{"Background", "Knobs", "Unknown Folder"}));
    const AM_MenuModel::Node* strip = findPath(model.items, "Knobs/KnobStrip");
    ASSERT_NE(strip, nullptr);
    EXPECT_NE(strip->flags & AM_MenuFlags::kChecked, 0);
    ASSERT_NE(findPath(model.items, "Knobs/KnobCap"), nullptr);
    // The item carries the graphic and its index.
    const AM_MenuItem* item = vm.getMenuBuilder().getItem(strip->id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->data, knob);
    EXPECT_EQ(AM_MenuCommand::kind(item->command), 4);
    EXPECT_EQ(AM_MenuCommand::argument(item->command), 1);
    // No runMenu followed beginMenu, so the open menu is dropped by hand.
    vm.getMenuBuilder().clear();
}

}  // namespace
