/*
 * These tests place the controls of a skin script in a whole editor and work them by pointer at
 * fixed positions. Most concern the graphics switch: a menu path is queued, a press on the switch
 * opens the menu and takes the path, and the test then checks the menu model together with the
 * scale, preference or skin that changed. The hotspot test reads its result from the log instead.
 * Because positions are window pixels, a press has to follow the current scale.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/AM_View_Display.h"
#include "controls/AM_View_GSwitch.h"
#include "controls/AM_View_InfoDisplay.h"
#include "controls/AM_View_PreferencesMenu.h"
#include "controls/ControlsFixture.h"
#include "guisupport/EditorHarness.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::EditorHarness;
using vexa_test::menuTexts;

// Bounds are measured from the root even for a nested control: Second lies in a panel at 100 100,
// and the hotspot page still gives its place as 150 120.
const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 760 512'\n"
    "CONTROL type='GSwitch' name='Switch' parent='Root' bounds='700 10 16 16'\n"
    "CONTROL type='Hotspot' name='First' parent='Root' bounds='20 30 24 24'\n"
    "CONTROL type='Pane' name='Panel' parent='Root' bounds='100 100 200 100'\n"
    "CONTROL type='Hotspot' name='Second' parent='Panel' bounds='150 120 24 24'\n"
    "CONTROL type='Display' name='Wave' parent='Root' bounds='10 200 80 14'\n"
    "CONTROL type='InfoDisplay' name='Info' parent='Root' bounds='300 10 200 24'\n"
    "CONTROL type='PreferencesMenu' name='Prefs' parent='Root' bounds='400 200 300 200'\n";

// The options are returned by value, so a test can add a setup script to its own copy.
EditorHarness::Options withControls() {
    EditorHarness::Options options;
    options.controlTypes = true;
    return options;
}

// The plug-in registers these types; a skin places each by its name.
TEST(EditorTypes, ASkinPlacesEveryDisplayAndSettingsControlByName) {
    EditorHarness editor(kSkin, withControls());
    EXPECT_NE(editor.find<AM_View_GSwitch>("Switch"), nullptr);
    EXPECT_NE(editor.find<AM_View_Hotspot>("First"), nullptr);
    EXPECT_NE(editor.find<AM_View_Display>("Wave"), nullptr);
    EXPECT_NE(editor.find<AM_View_InfoDisplay>("Info"), nullptr);
    EXPECT_NE(editor.find<AM_View_PreferencesMenu>("Prefs"), nullptr);
    EXPECT_STREQ(editor.find("Wave")->getTypeName(), "Display");
}

TEST(GraphicsSwitch, ListsTheEditorSizesOfTheRootAndSetsTheScale) {
    EditorHarness editor(kSkin, withControls());
    AM_View_GSwitch* gswitch = editor.find<AM_View_GSwitch>("Switch");
    ASSERT_NE(gswitch, nullptr);
    // The sizes come from the root's 760 x 512: 70 % is 532 by 358.4, shown as 358, and 150 % is
    // 1140 by 768. The choice is queued first because the press itself opens the menu.
    editor.queueMenuChoice("70% - 532 x 358");
    editor.press(705, 15);
    editor.release(705, 15);
    const AM_MenuModel& menu = editor.viewMan().getHeadlessMenuAnswers().lastModel();
    const std::vector<std::string> texts = menuTexts(menu.items);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "70% - 532 x 358") << "a single skin is not offered, nor 'make default'";
    EXPECT_NE(std::find(texts.begin(), texts.end(), "150% - 1140 x 768"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "make default"), texts.end());
    EXPECT_EQ(texts.back(), "Gamma");
    EXPECT_EQ(menuTexts(menu.items.back().children), (std::vector<std::string>{"brighter", "bright", "neutral", "dark", "darker"}));
    // The engine parameter does not hold the percentage: 70 % is kept as -3, and 100 % further
    // down as 0.
    EXPECT_FLOAT_EQ(editor.engineValue("PCore", "GScale"), -3.0f);
    EXPECT_FLOAT_EQ(editor.viewMan().getGuiScale(), 0.7f);

    editor.queueMenuChoice("100% - 760 x 512");
    // At 70 % the switch has moved with the editor. It now begins at 490 across instead of 700, so
    // a press at 705 would miss it; 705 * 0.7 is 493.5 and hits.
    editor.press(705 * 0.7f, 15 * 0.7f);
    editor.release(705 * 0.7f, 15 * 0.7f);
    EXPECT_FLOAT_EQ(editor.engineValue("PCore", "GScale"), 0.0f);
    EXPECT_FLOAT_EQ(editor.viewMan().getGuiScale(), 1.0f);
    ASSERT_FALSE(editor.viewInterface().editorSizes.empty());
    EXPECT_EQ(editor.viewInterface().editorSizes.back(), (std::pair<int32_t, int32_t>{760, 512}));
    EXPECT_EQ(editor.window().getWidth(), 760);
}

TEST(GraphicsSwitch, SwitchesAntialiasingAndGammaThroughThePreferences) {
    EditorHarness editor(kSkin, withControls());
    AM_ViewMan& viewMan = editor.viewMan();
    // The press point is that of the unscaled editor, so this helper fits only while the scale is
    // 100 %.
    const auto choose = [&](const char* path) {
        editor.queueMenuChoice(path);
        editor.press(705, 15);
        editor.release(705, 15);
    };
    choose("Text Antialiasing");
    EXPECT_STREQ(viewMan.getPreferenceValue("AllViews", "Text Antialiasing", 0), "NO");
    EXPECT_FALSE(viewMan.isTextAntialiased());
    // The menu was built before the choice took effect, so the recorded model shows the state
    // before the switch, not after it.
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(viewMan.getHeadlessMenuAnswers().lastModel().items, "Text Antialiasing")))
        << "checked while it was on";
    choose("Text Antialiasing");
    EXPECT_STREQ(viewMan.getPreferenceValue("AllViews", "Text Antialiasing", 0), "YES");
    choose("Gamma/dark");
    // The gamma number is the entry's place in the sub-menu counted from 0, so dark is 3 and
    // brighter is 0, while the preference keeps the word.
    EXPECT_EQ(viewMan.getGraphicsGamma(), 3);
    EXPECT_STREQ(viewMan.getPreferenceValue("AllViews", "Graphics Gamma", 0), "dark");
    choose("Gamma/brighter");
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(viewMan.getHeadlessMenuAnswers().lastModel().items.back().children, "dark")));
    EXPECT_EQ(viewMan.getGraphicsGamma(), 0);
}

TEST(GraphicsSwitch, SeveralSkinsAreListedWithMakeDefault) {
    EditorHarness::Options options = withControls();
    // The extra line adds a second skin, which is what brings the skin names and "make default"
    // into the menu.
    options.setupScript = "ALTERNATIVE filename='Other.txt' name='Other Skin'\n";
    EditorHarness editor(kSkin, options);
    editor.queueMenuChoice("make default");
    editor.press(705, 15);
    editor.release(705, 15);
    const std::vector<std::string> texts = menuTexts(editor.viewMan().getHeadlessMenuAnswers().lastModel().items);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 5),
              (std::vector<std::string>{"Test Skin", "Other Skin", "-", "make default", "-"}));
    EXPECT_TRUE(vexa_test::isChecked(&editor.viewMan().getHeadlessMenuAnswers().lastModel().items[0]));
    // "make default" stores the name of the skin that is showing, not its number or file.
    EXPECT_STREQ(editor.viewMan().getPreferenceValue("AllViews", "DefaultSkin", 0), "Test Skin");
}

TEST(Hotspot, APressLogsThePageWithEveryHotspotInTreeOrder) {
    EditorHarness editor(kSkin, withControls());
    // The capture has to exist before the press, as the page is written to the log during it.
    vexa_test::LogCapture log;
    editor.press(30, 40);
    editor.release(30, 40);
    const std::string text = log.text();
    const std::vector<std::string> inOrder = {
        "<HTML><HEAD></HEAD><BODY>",
        "<style type=\"text/css\">",
        "DIV.image_map {display:block; width:760px; height:512px; background:url(",
        "a.HotSpot {display:block; width:24px; height:24px;",
        "#hotspot_First { display:block; left: 20px; top: 30px; width: 24px; height: 24px;",
        "#hotspot_Second { display:block; left: 150px; top: 120px; width: 24px; height: 24px;",
        "</style>",
        "<DIV class=\"image_map\">",
        "\t<DIV id=\"hotspot_First\"><a class=\"HotSpot\" rel=\"{content:'tipContainer_First',position:-1}\"></a></DIV>",
        "\t<DIV id=\"hotspot_Second\">",
        "</DIV>",
        "\t<DIV id=\"tipContainer_First\" class=\"tipContainer\">",
        "\t\t<H3>First</H3>",
        "\t\tsome text about First",
        "\t</DIV>",
        "\t<DIV id=\"tipContainer_Second\" class=\"tipContainer\">",
    };
    // Each search starts where the last match ended, so the pieces must appear in this order. They
    // are fragments, and other text may stand between them.
    size_t at = 0;
    for (const std::string& line : inOrder) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        at = found + line.size();
    }
}

}  // namespace

namespace {

TEST(GraphicsSwitch, ChoosingASkinSwitchesOnceThePressIsOverAndNamesItInGFile) {
    EditorHarness::Options options = withControls();
    options.setupScript = "ALTERNATIVE filename='Other.txt' name='Other Skin'\n";
    EditorHarness editor(kSkin, options);
    // The file is written into the editor's own folder, which exists only once the editor does,
    // and before the choice that makes the editor load it.
    editor.folder().write("Scripts/Other.txt",
                          "CONTROL type='Pane' name='Root' bounds='0 0 600 400'\n"
                          "CONTROL type='GSwitch' name='OtherSwitch' parent='Root' bounds='10 10 16 16'\n");
    editor.queueMenuChoice("Other Skin");
    editor.press(705, 15);
    editor.release(705, 15);
    EXPECT_NE(editor.find("Switch"), nullptr) << "nothing is deleted while the press runs";
    // The switch is carried out in these ticks. Were it done in the press, the control whose
    // handler is still running would be deleted under it.
    editor.tick(2);
    // Skins are numbered from 0 in the order of the menu, so the added one is 1.
    EXPECT_EQ(editor.viewMan().getCurrentSkin(), 1);
    EXPECT_EQ(editor.find("Switch"), nullptr);
    EXPECT_NE(editor.find<AM_View_GSwitch>("OtherSwitch"), nullptr);
    const std::vector<std::string>& texts = editor.viewInterface().texts;
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Other Skin"), texts.end()) << "GFile names the skin";
}

}  // namespace
