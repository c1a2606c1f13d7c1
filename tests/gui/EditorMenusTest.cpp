// Menus of the running editor: action menus, the text controls' font menu, and MIDI learn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
    "CONTROL type='StaticText' name='Title' parent='Root' bounds='20 20 100 20'\n"
    "CONTROL type='TestKnob' name='Cutoff' parent='Root' bounds='150 20 40 40'\n";

TEST(EditorMenus, PopupMenuAtRunsTheChosenActionAfterTheMenuClosed) {
    EditorHarness editor(kSkin);
    std::vector<std::string> ran;
    AM_Menu::Menu menu(&editor.viewMan(), vec2{10, 10});
    menu.addAction("First", [&] { ran.push_back("first"); });
    AM_Menu::Menu* more = menu.addSubMenu("More");
    more->addAction("Deep", [&] {
        ran.push_back("deep");
        EXPECT_EQ(editor.viewMan().getHeadlessMenuAnswers().presentCount(), 1);  // shown and closed
    });
    editor.queueMenuChoice("More/Deep");
    EXPECT_TRUE(editor.viewMan().popupMenuAt(vec2{10, 10}, 0, menu));
    editor.queueMenuCancel();
    EXPECT_FALSE(editor.viewMan().popupMenuAt(vec2{10, 10}, 0, menu));
    EXPECT_EQ(ran, std::vector<std::string>{"deep"});
}

TEST(EditorMenus, TheFontMenuSwitchesFontAndSize) {
    EditorHarness editor(kSkin);
    auto* title = editor.find<AM_FontControl>("Title");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(editor.viewMan().getFontRegistry().findFont("DejaVuSans-Bold"), nullptr);
    editor.queueMenuChoice("Font/DejaVuSans-Bold");
    EXPECT_TRUE(title->buildContextMenu(vec2{30, 30}, true));
    ASSERT_NE(title->getFont(), nullptr);
    EXPECT_EQ(title->getFont()->getName(), "DejaVuSans-Bold");
    const AM_MenuModel& shown = editor.viewMan().getHeadlessMenuAnswers().lastModel();
    ASSERT_GE(shown.items.size(), 3u);
    EXPECT_EQ(shown.items[0].text, "Title");
    editor.queueMenuChoice("Font Size/24");
    title->buildContextMenu(vec2{30, 30}, true);
    EXPECT_EQ(title->getFontSize(), 24.0f);
    // The current font is checked the next time.
    editor.queueMenuCancel();
    title->buildContextMenu(vec2{30, 30}, true);
    bool checked = false;
    for (const auto& item : editor.viewMan().getHeadlessMenuAnswers().lastModel().items)
        if (item.text == "Font")
            for (const auto& font : item.children)
                checked = checked || (font.text == "DejaVuSans-Bold" && (font.flags & AM_MenuFlags::kChecked) != 0);
    EXPECT_TRUE(checked);
}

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
        ASSERT_GE(blocks[i].second.size(), 8u);
        int32_t words[2];
        std::memcpy(words, blocks[i].second.data(), sizeof(words));
        EXPECT_EQ(words[0], expected[i].first) << i;
        EXPECT_EQ(words[1], expected[i].second) << i;
    }
    for (int32_t k = 0; k < 12; ++k)
        vm.addMidiLearnParameter(k);
    EXPECT_EQ(vm.getMidiLearnTargets().size(), 8u);
    vm.cancelMidiLearn();
    EXPECT_TRUE(vm.getMidiLearnTargets().empty());
}

}  // namespace

namespace {

TEST(EditorPreferences, TheListingOrderAndTheOffersOfOtherFolders) {
    EditorHarness editor(kSkin);
    static AM_PreferenceDefinition offered;
    std::snprintf(offered.key, sizeof(offered.key), "Offered Elsewhere");
    AM_ViewHooks::get().preferenceOffers.push_back([](std::vector<const AM_PreferenceDefinition*>& list) { list.push_back(&offered); });
    std::vector<const AM_PreferenceDefinition*> list;
    editor.viewMan().listPreferences(list);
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
