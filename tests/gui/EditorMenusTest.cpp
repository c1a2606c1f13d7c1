// Menus of the running editor: action menus, the text controls' font menu, and MIDI learn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_FontControl.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewHooks.h"
#include "foundation/AM_Preferences.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/GuiTestTypes.h"
#include "render/AM_Font.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::EditorHarness;

// Title covers x 20 to 120 and y 20 to 40, so the menu point (30, 30) used below lies on it.
const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
    "CONTROL type='StaticText' name='Title' parent='Root' bounds='20 20 100 20'\n"
    "CONTROL type='TestKnob' name='Cutoff' parent='Root' bounds='150 20 40 40'\n";

// The same menu object is shown twice, first with a choice and then with a cancel. Only the chosen
// action may run, and only once.
TEST(EditorMenus, PopupMenuAtRunsTheChosenActionAfterTheMenuClosed) {
    EditorHarness editor(kSkin);
    std::vector<std::string> ran;
    AM_Menu::Menu menu(&editor.viewMan(), vec2{10, 10});
    menu.addAction("First", [&] { ran.push_back("first"); });
    AM_Menu::Menu* more = menu.addSubMenu("More");
    more->addAction("Deep", [&] {
        ran.push_back("deep");
        // The action runs inside popupMenuAt, but the showing is already counted by then. An
        // action run while the menu was still up would find 0 here.
        EXPECT_EQ(editor.viewMan().getHeadlessMenuAnswers().presentCount(), 1);  // shown and closed
    });
    editor.queueMenuChoice("More/Deep");
    EXPECT_TRUE(editor.viewMan().popupMenuAt(vec2{10, 10}, 0, menu));
    // Answers are used up one per showing, so the second popup needs its own. Cancelled, it
    // returns false and runs no action.
    editor.queueMenuCancel();
    EXPECT_FALSE(editor.viewMan().popupMenuAt(vec2{10, 10}, 0, menu));
    EXPECT_EQ(ran, std::vector<std::string>{"deep"});
}

TEST(EditorMenus, TheFontMenuSwitchesFontAndSize) {
    EditorHarness editor(kSkin);
    auto* title = editor.find<AM_FontControl>("Title");
    ASSERT_NE(title, nullptr);
    // The menu path below can only be chosen if this font is registered, so its absence is
    // reported here and not as a failed choice.
    ASSERT_NE(editor.viewMan().getFontRegistry().findFont("DejaVuSans-Bold"), nullptr);
    editor.queueMenuChoice("Font/DejaVuSans-Bold");
    EXPECT_TRUE(title->buildContextMenu(vec2{30, 30}, true));
    ASSERT_NE(title->getFont(), nullptr);
    EXPECT_EQ(title->getFont()->getName(), "DejaVuSans-Bold");
    const AM_MenuModel& shown = editor.viewMan().getHeadlessMenuAnswers().lastModel();
    ASSERT_GE(shown.items.size(), 3u);
    // The first entry of the menu is the control's own name from the skin.
    EXPECT_EQ(shown.items[0].text, "Title");
    editor.queueMenuChoice("Font Size/24");
    title->buildContextMenu(vec2{30, 30}, true);
    EXPECT_EQ(title->getFontSize(), 24.0f);
    // The current font is checked the next time.
    editor.queueMenuCancel();
    // A cancelled menu is still built in full, so its model can be examined without changing the
    // font again.
    title->buildContextMenu(vec2{30, 30}, true);
    bool checked = false;
    for (const auto& item : editor.viewMan().getHeadlessMenuAnswers().lastModel().items)
        if (item.text == "Font")
            for (const auto& font : item.children)
                checked = checked || (font.text == "DejaVuSans-Bold" && (font.flags & AM_MenuFlags::kChecked) != 0);
    EXPECT_TRUE(checked);
}

// Each of the four calls writes one block, and the blocks are compared in call order. A record
// starts with two 32-bit words, the parameter id and a code: 1 for learn, 3 for adding another
// parameter, 0 for unlearn. Cancelling writes -1 as the id.
TEST(EditorMenus, MidiLearnWritesTheMidiCRecord) {
    EditorHarness editor(kSkin);
    const ParamInfo* cut = editor.viewInterface().findParameter("VCF1", "Cut");
    ASSERT_NE(cut, nullptr);
    const int32_t id = cut->ParamID;
    AM_ViewMan& vm = editor.viewMan();
    EXPECT_TRUE(vm.midiLearnParameter(id));
    EXPECT_TRUE(vm.addMidiLearnParameter(id + 1));
    EXPECT_TRUE(vm.midiUnlearnParameter(id));
    EXPECT_TRUE(vm.cancelMidiLearn());
    const auto& blocks = editor.viewInterface().blocks;
    ASSERT_EQ(blocks.size(), 4u);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{id, 1}, {id + 1, 3}, {id, 0}, {-1, 1}};
    for (size_t i = 0; i < blocks.size(); ++i) {
        // The size is checked first because the next lines copy 8 bytes out of the block.
        ASSERT_GE(blocks[i].second.size(), 8u);
        int32_t words[2];
        std::memcpy(words, blocks[i].second.data(), sizeof(words));
        EXPECT_EQ(words[0], expected[i].first) << i;
        EXPECT_EQ(words[1], expected[i].second) << i;
    }
    // Twelve parameters are offered, but the list of targets stops at 8. Cancelling then empties
    // it.
    for (int32_t k = 0; k < 12; ++k)
        vm.addMidiLearnParameter(k);
    EXPECT_EQ(vm.getMidiLearnTargets().size(), 8u);
    vm.cancelMidiLearn();
    EXPECT_TRUE(vm.getMidiLearnTargets().empty());
}

// Builds the list as a submenu, checks its marks in the model, then chooses a row and turns the
// chosen item back into its code.
TEST(EditorMenus, TheCommandListMarksTheCurrentCodeAndAnswersTheChosenOne) {
    EditorHarness editor(kSkin);
    AM_ViewMan& vm = editor.viewMan();
    const std::vector<AM_ViewMan::CommandEntry>& table = AM_ViewMan::getCommandTable();
    ASSERT_GE(table.size(), 2u);
    EXPECT_EQ(table[0].code, 0);
    const int32_t redo = 0x7265646F;  // 'redo'
    const int32_t restore = 0x72657350;  // 'resP'

    // Entries can only be added after a menu was begun; the end of this test shows addCommandList
    // returning 0 without one.
    vm.beginMenu(nullptr, vec2{10, 10}, kContextMenuTag);
    vm.addMenuItem(0, 5, "Before", nullptr, 0, nullptr);
    const int32_t sub = vm.addSubMenu(0, "Commands", nullptr);
    // Answers the number of rows added, one for each table entry. The redo code passed in selects
    // which row is checked.
    EXPECT_EQ(vm.addCommandList(sub, redo), int32_t(table.size()));
    const AM_MenuModel model = vm.getMenuBuilder().buildModel(0);
    ASSERT_EQ(model.items.size(), 2u);
    // "Before" is item 0, so the submenu is item 1. Its rows must follow the order of the table,
    // because the two are compared by index.
    const auto& rows = model.items[1].children;
    ASSERT_EQ(rows.size(), table.size());
    for (size_t row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(rows[row].text, table[row].name);
        EXPECT_NE(rows[row].flags & AM_MenuFlags::kCheckable, 0);
        EXPECT_EQ((rows[row].flags & AM_MenuFlags::kChecked) != 0, table[row].code == redo) << rows[row].text;
    }
    // Queued choices go by menu text, so the name of the code has to be looked up in the table
    // first.
    std::string restoreName;
    for (const auto& entry : table)
        if (entry.code == restore)
            restoreName = entry.name;
    ASSERT_FALSE(restoreName.empty());

    AM_MenuItem chosen;
    vm.getHeadlessMenuAnswers().queueChoice("Commands/" + restoreName);
    ASSERT_TRUE(vm.getMenuBuilder().show(vm.getHeadlessMenuAnswers(), vec2{}, 0, chosen));
    // Starts at 0 so that the restore code can only have come from the chosen item.
    int32_t code = 0;
    EXPECT_TRUE(AM_ViewMan::getCommandListCode(chosen, code));
    EXPECT_EQ(code, restore);
    vm.getMenuBuilder().clear();

    // Entries that are not the list's answer no code.
    AM_MenuItem other;
    // The text matches a table row but the kind does not, so the item is refused: the command
    // decides, not the name. The next two have the right kind but a row just past the end and a
    // row of -1.
    other.command = AM_MenuCommand::make(5, 1);
    other.text = table[1].name;
    EXPECT_FALSE(AM_ViewMan::getCommandListCode(other, code));
    other.command = AM_MenuCommand::make(AM_ViewMan::kCommandListKind, int32_t(table.size()));
    EXPECT_FALSE(AM_ViewMan::getCommandListCode(other, code));
    other.command = AM_MenuCommand::make(AM_ViewMan::kCommandListKind, -1);
    EXPECT_FALSE(AM_ViewMan::getCommandListCode(other, code));
    // None of the refused items may touch the output, so the code from the real choice is still
    // there.
    EXPECT_EQ(code, restore);
    // Without a begun menu nothing is added.
    EXPECT_EQ(vm.addCommandList(0, 0), 0);
}

TEST(EditorMenus, ValueRecordsAreTheEnginesRecordsOfComplexParametersOnly) {
    EditorHarness editor(kSkin);
    AM_View_Interface& vi = editor.viewInterface();
    AM_AudioMan* engine = vi.getAudioMan();
    ASSERT_NE(engine, nullptr);
    const ParamInfo* learn = vi.findParameter("PCore", "MidiC");
    const ParamInfo* skin = vi.findParameter("PCore", "GFile");
    const ParamInfo* cut = vi.findParameter("VCF1", "Cut");
    ASSERT_NE(learn, nullptr);
    ASSERT_NE(skin, nullptr);
    ASSERT_NE(cut, nullptr);
    size_t size = 0;
    // The pointer must be the engine's own, not that of a copy. The size reported with it is the
    // parameter's maxValue.
    EXPECT_EQ(vi.getValueRecord(learn->ParamID, size), engine->getParameterValueComplex(learn->ParamID));
    EXPECT_EQ(size, size_t(learn->maxValue));
    EXPECT_EQ(vi.getValueRecord(skin->ParamID, size), nullptr);  // a text is no record
    EXPECT_EQ(vi.getValueRecord(cut->ParamID, size), nullptr);
    EXPECT_EQ(vi.getValueRecord(-1, size), nullptr);
    // The first lookup had set the size to the record's length, so 0 here shows that a failed
    // lookup resets it.
    EXPECT_EQ(size, 0u);
}

}  // namespace

namespace {

// The built-in preferences come in a fixed order, and entries offered through the hook follow
// them.
TEST(EditorPreferences, TheListingOrderAndTheOffersOfOtherFolders) {
    EditorHarness editor(kSkin);
    // Static because the lambda below has no captures and hands out this object's address.
    static AM_PreferenceDefinition offered;
    std::snprintf(offered.key, sizeof(offered.key), "Offered Elsewhere");
    AM_ViewHooks::get().preferenceOffers.push_back([](std::vector<const AM_PreferenceDefinition*>& list) { list.push_back(&offered); });
    std::vector<const AM_PreferenceDefinition*> list;
    editor.viewMan().listPreferences(list);
    // The hooks are shared by the whole process, so the offer is taken out at once and later
    // listings do not contain it.
    AM_ViewHooks::get().preferenceOffers.clear();
    std::vector<std::string> keys;
    for (const AM_PreferenceDefinition* d : list)
        keys.emplace_back(d->key);
    // One skin: no "DefaultSkin" entry.
    EXPECT_EQ(keys, (std::vector<std::string>{"BaseLatencyBuffer16", "SmoothMidiCtrls", "Control A Default", "Control B Default",
                                              "Graphics Gamma", "MouseWheel Raster", "DefaultUISize", "KeyControl",
                                              "Text Antialiasing", "NKS Auto Map", "NKS Colour Fit", "Offered Elsewhere"}));
}

}  // namespace
