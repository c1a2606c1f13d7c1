// The edit-mode context menu of the control base, the graphics menu and the preset-stepping
// commands, driven through the headless presenter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "guisupport/EditorHarness.h"
#include "platform/AM_EditorWindow.h"
#include "guisupport/GuiTestTypes.h"
#include "render/AM_Colour.h"
#include "render/AM_Graphic.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::EditorHarness;
using vexa_test::TestKnob;

// Drives the menus without a display: an answer is queued, a right click opens the menu, and the
// presenter picks the queued entry and keeps the menu model for inspection. Tests then search that
// model by a path of labels or check what the chosen command did to the controls. In the skin
// below, two knobs use parameters of the same module and the third uses another module, which
// gives the module and listener entries something to switch between.
const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
    "CONTROL type='TestKnob' name='Cutoff' parent='Root' bounds='20 20 40 40'\n"
    "CONTROL type='TestKnob' name='Both' parent='Root' bounds='80 20 40 40'\n"
    "PARAMETER control='Cutoff' port='Knob Value' module='VCF1' parameter='Cut'\n"
    "CONTROL type='TestKnob' name='Env' parent='Root' bounds='140 20 40 40'\n"
    "PARAMETER control='Both' port='Knob Value' module='VCF1' parameter='Res'\n"
    "PARAMETER control='Env' port='Knob Value' module='ENV1' parameter='Atk'\n";

std::string moduleLongName(EditorHarness& editor, const char* shortName) {
    const AM_ModuleEntry* module = editor.viewInterface().findModule(shortName);
    // The name is a fixed-size array, so the length is bounded by its size in case no terminator
    // is found. An unknown module gives an empty string.
    return module != nullptr ? std::string(module->longName, strnlen(module->longName, sizeof(module->longName))) : std::string();
}

// Follows labels separated by slashes down the tree, one level per call, and returns null as soon
// as a label is missing. The first node with a matching label decides, and a label that itself
// contains a slash cannot be found.
const AM_MenuModel::Node* findPath(const std::vector<AM_MenuModel::Node>& nodes, const std::string& path) {
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    for (const auto& node : nodes)
        if (node.text == head)
            return slash == std::string::npos ? &node : findPath(node.children, path.substr(slash + 1));
    return nullptr;
}

// A right click on the control in edit mode, answered with the path (empty: cancelled).
const AM_MenuModel& rightClickInEditMode(EditorHarness& editor, const char* control, float x, float y, const std::string& answer) {
    // Editing is switched on at the root before the click, since these entries belong to the
    // edit-mode menu.
    editor.viewMan().getRootControl()->setEditable(true);
    // The answer has to be waiting before the click, because no user is there to choose once the
    // menu opens.
    if (answer.empty())
        editor.queueMenuCancel();
    else
        editor.queueMenuChoice(answer);
    // The position alone decides which control is hit. The control's name is passed just to make
    // the calls readable, so name and coordinates must be kept in step with the skin.
    editor.press(x, y, AM_ViewControl::kRightButton, 3);
    editor.release(x, y, AM_ViewControl::kRightButton, 3);
    (void)control;
    // This refers to the presenter's own copy of the last menu, so read it before the next right
    // click.
    return editor.viewMan().getHeadlessMenuAnswers().lastModel();
}

TEST(ContextMenu, TheEditEntriesOfAControl) {
    // The registrar outlives the test, so the flag stops a repeated run in the same process from
    // registering the type twice.
    static bool registered = false;
    if (!registered) {
        AM_View_ControlsRegistrar::get().registerType(
            AM_ControlTypeRecord::make("NotOffered", 10, 10, 0x200, AM_makeControl<TestKnob>));
        registered = true;
    }
    EditorHarness editor(kSkin);
    // Taken before the click, so that the check can ask for exactly one more menu.
    const int32_t shown = editor.viewMan().getHeadlessMenuAnswers().presentCount();
    const AM_MenuModel& menu = rightClickInEditMode(editor, "Cutoff", 30, 30, "");
    EXPECT_EQ(editor.viewMan().getHeadlessMenuAnswers().presentCount(), shown + 1);
    ASSERT_FALSE(menu.items.empty());
    // The first entry is a title: it shows the control's name and is greyed so that it cannot be
    // chosen.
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
    // The labels are long names, unlike the skin text: its 'Cut' in VCF1 appears here as "Cutoff".
    const AM_MenuModel::Node* cutoff = findPath(menu.items, "Parameters/Knob Value/Cutoff");
    ASSERT_NE(cutoff, nullptr);
    EXPECT_NE(cutoff->flags & AM_MenuFlags::kChecked, 0);
    EXPECT_NE(findPath(menu.items, "Parameters/Menu/Type"), nullptr);
    EXPECT_EQ(findPath(menu.items, "Parameters/Menu/Cutoff"), nullptr);  // a stepped port
    EXPECT_EQ(findPath(menu.items, "Parameters/Menu/key source"), nullptr);  // hidden
    // A listener entry names the other control and the port to follow on it.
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

    rightClickInEditMode(editor, "Cutoff", 30, 30, "Parameters/Knob Value/Resonance");
    // The label "Resonance" must lead back to the same parameter object that the short name 'Res'
    // finds.
    EXPECT_EQ(knob->getParamInfo(0), vi.findParameter("VCF1", "Res"));
    auto* env = editor.find<TestKnob>("Env");
    ASSERT_NE(env, nullptr);
    rightClickInEditMode(editor, "Env", 150, 30, "Module/" + moduleLongName(editor, "ENV2"));
    // A change of module keeps the parameter by its short name: Atk of ENV1 becomes Atk of ENV2.
    EXPECT_EQ(env->getParamInfo(0), vi.findParameter("ENV2", "Atk"));
    rightClickInEditMode(editor, "Cutoff", 30, 30, "Parameters/Knob Value/none");
    // "none" removes the assignment, so the port returns null rather than some default parameter.
    EXPECT_EQ(knob->getParamInfo(0), nullptr);

    rightClickInEditMode(editor, "Cutoff", 30, 30, "Listeners/Follow/Both: Knob Value");
    EXPECT_EQ(knob->getListenerPort(0)->listened, both);
    // The listener stores the control and a port index, and port 0 of the other knob is its "Knob
    // Value".
    EXPECT_EQ(knob->getListenerPort(0)->port, 0);
    rightClickInEditMode(editor, "Cutoff", 30, 30, "Listeners/Follow/none");
    EXPECT_EQ(knob->getListenerPort(0)->listened, nullptr);

    rightClickInEditMode(editor, "Cutoff", 30, 30, "Colours/Background/grey");
    EXPECT_EQ(knob->getColour(0), editor.viewMan().findColour("grey"));

    // Rename through the shared text entry.
    rightClickInEditMode(editor, "Both", 90, 30, "Rename");
    ASSERT_TRUE(editor.viewMan().isTextInputOpen());
    EXPECT_EQ(editor.viewMan().getTextInputTarget(), both);
    editor.type("Resonance Knob");
    // The typed text replaces the old name in the shared buffer and is not appended to "Both".
    EXPECT_STREQ(editor.viewMan().getSharedTextBuffer(), "Resonance Knob");
    // Return closes the entry, and after that the control carries the new name.
    editor.key(AM_Platform::kKeyReturn);
    EXPECT_FALSE(editor.viewMan().isTextInputOpen());
    EXPECT_STREQ(both->getName(), "Resonance Knob");

    // A new control at the press point, in the knob's parent, editable and selected.
    rightClickInEditMode(editor, "Cutoff", 30, 30, "Create Control/StaticText");
    // The command hands back no pointer, so the new control is reached through the selection,
    // which must hold it alone.
    const auto& selection = editor.viewMan().getSelection();
    ASSERT_EQ(selection.size(), 1u);
    AM_ViewControl* created = selection[0];
    EXPECT_STREQ(created->getTypeName(), "StaticText");
    EXPECT_EQ(created->getParentControl(), editor.viewMan().getRootControl());
    // The root lies at 0, 0, so the press point and the position inside the parent are the same
    // numbers here.
    EXPECT_EQ(created->getBounds().x, 30.0f);
    EXPECT_EQ(created->getBounds().y, 30.0f);
    EXPECT_TRUE(created->isEditable());
}

TEST(ContextMenu, TheGraphicsMenuSortsGraphicsIntoTheirFolders) {
    EditorHarness editor(kSkin);
    AM_ViewMan& vm = editor.viewMan();
    // Folder 2 will receive graphics and folder 3 stays empty. Number 7, used below, never gets a
    // name.
    vm.setImageSubFolder(2, "Knobs");
    vm.setImageSubFolder(3, "Empty");
    auto add = [&](const char* name, int32_t folder) {
        auto* graphic = new AM_PNGGraphic(name);
        vm.addGraphic(graphic);
        // The folder belongs to the graphic's source entry in the skin record, which is looked up
        // by the pointer. Despite its name, path holds the folder's number.
        vm.getSkinRecord().graphicSources[graphic].path = folder;
        return graphic;
    };
    add("Background", 0);
    AM_Graphic* knob = add("KnobStrip", 2);
    add("Unknown Folder", 7);
    add("KnobCap", 2);
    vm.beginMenu(nullptr, vec2{10, 10}, 0);
    // The 4 comes back below as the kind of each item's command, and the last argument is the
    // graphic to be shown as checked.
    vm.addGraphicsMenu(0, 4, knob);
    const AM_MenuModel model = vm.getMenuBuilder().buildModel(0);
    std::vector<std::string> top;
    for (const auto& node : model.items)
        top.push_back(node.text);
    // The empty folder gets no submenu. Graphics in folder 0 or in a folder without a name go
    // straight to the top level.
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
    // KnobStrip was added second, after Background, so its index is 1.
    EXPECT_EQ(AM_MenuCommand::argument(item->command), 1);
    vm.getMenuBuilder().clear();
}

}  // namespace
