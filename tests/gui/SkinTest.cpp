/*
 * Runs a view manager through choosing, loading and replacing skins, and through the preferences
 * for skin, editor size, gamma and text antialiasing. The fixture writes small scripts into a
 * temporary folder and collects them into a list, whose indices the tests then use: 0 Light, 1
 * Wide, 2 a missing script, 3 a script that can't be loaded, 4 Dark. The view manager under test
 * overrides the notification hooks and turns each call into a line of text. A test clears these
 * lines, takes one step and compares the whole list, so a missing, extra or misplaced notification
 * fails it.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <cstdio>

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_Preferences.h"
#include "gui/AM_BuiltInSkin.h"
#include "gui/AM_DragDrop.h"
#include "gui/AM_GuiScale.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_View_StaticText.h"
#include "gui/GuiTestTypes.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// Records the calls the drawing view manager gets.
class RecordingViewMan : public AM_ViewMan {
public:
    // Every recording view manager describes itself with the same product and folder name,
    // including those that tests create next to the fixture's. The sizeof bounds keep the names
    // terminated inside the description's fixed arrays.
    RecordingViewMan() {
        ProcessDescription description;
        std::snprintf(description.productName, sizeof(description.productName), "GuiSkinTest");
        std::snprintf(description.folderName, sizeof(description.folderName), "GuiSkinTest");
        description.isInstrument = 1;
        setProcessDescription(description);
    }
    std::string preference(const char* key) {
        // A preference that isn't stored can come back as null, and a std::string must not be
        // built from a null pointer.
        const char* value = getPreferenceValue("AllViews", key, 0);
        return value != nullptr ? value : "";
    }
    Strings calls;

protected:
    void skinWillChange() override { calls.push_back("will change"); }
    void skinChanged() override {
        // Reads the size while the hook runs, so the entry also proves that the new size is in
        // force by the time skinChanged is called.
        const auto [w, h] = getScaledEditorSize();
        calls.push_back("changed " + std::to_string(w) + "x" + std::to_string(h));
    }
    void guiScaleChanged() override {
        const auto [w, h] = getScaledEditorSize();
        calls.push_back("scale " + std::to_string(w) + "x" + std::to_string(h));
    }
    // std::to_string writes six decimals; the first four characters turn 1.400000 into "1.40", the
    // form the gamma rows compare with.
    void reloadGraphics(float exponent) override { calls.push_back("reload " + std::to_string(exponent).substr(0, 4)); }
    // Asks for the state instead of getting it as an argument, so the setting has to be switched
    // before the hook is called.
    void textAntialiasingChanged() override { calls.push_back(isTextAntialiased() ? "antialiased" : "monochrome"); }
};

// Builds a complete skin of the given width and a fixed height of 400. skinScript("Light", 600, 3)
// gives a 600 x 400 pane with the knobs Light0, Light1 and Light2 at x 0, 10 and 20. The names
// carry the theme, so a test can tell from a control which skin is loaded. The pane comes first
// because the knobs name it as their parent.
std::string skinScript(const std::string& theme, int32_t width, int32_t knobs) {
    std::string text = "THEME name='" + theme + "'\nVIEW_PROPERTY name='editorSize' value='" + std::to_string(width) +
                       " 400'\nCONTROL type='Pane' name='Root' bounds='0 0 " + std::to_string(width) + " 400'\n";
    for (int32_t i = 0; i < knobs; ++i)
        text += "CONTROL type='TestKnob' name='" + theme + std::to_string(i) + "' bounds='" + std::to_string(i * 10) +
                " 10 40 40' parent='Root'\n";
    return text;
}

// Gives each test its own folder of scripts and a view manager that has the list of skins but
// hasn't selected one yet.
class Skins : public ::testing::Test {
protected:
    void SetUp() override {
        // The scripts use the control type TestKnob, which has to be registered before a test
        // loads one of them.
        vexa_test::registerTestTypes();
        folder.write("Scripts/Light.txt", skinScript("Light", 600, 3));
        folder.write("Scripts/Wide.txt", skinScript("Wide", 900, 2));
        // Comments and blank lines before the THEME line must not keep a file off the list. The
        // file holds two THEME lines: the list takes the first, "Dark", while the loaded skin
        // reports the last, "x".
        folder.write("Themes/Dark.txt", "// a theme\n\n/* made by hand\n*/\nTHEME name='Dark'\n" + skinScript("x", 500, 1));
        // THEME is not the first statement here, so the file doesn't count as a theme script.
        folder.write("Themes/Notes.txt", "COLOUR name='x' rgba='000000FF'\nTHEME name='Not a theme'\n");
        // Good enough for the list, which needs just the THEME line, but loading it fails on the
        // unknown control type.
        folder.write("Themes/Broken.txt", "THEME name='Broken'\nCONTROL type='NoSuchType' name='Root'\n");
        // Has a THEME line but not the .txt extension, and is left out of the list.
        folder.write("Themes/image.png", "THEME name='png'");
        viewMan.setPath(AM_ViewMan::kScriptsFolder, folder.path() / "Scripts");
        // Missing.txt was never written. It still gets its place in the list, since a script is
        // opened only when its skin is selected.
        viewMan.collectSkins({{"Light.txt", "Light Skin"}, {"Wide.txt", "Wide Skin"}, {"Missing.txt", "Gone"}},
                             folder.path() / "Themes");
    }

    // Declared before viewMan and therefore destroyed after it, so the folder object outlives the
    // view manager that reads from it.
    vexa_test::TempFolder folder{"vexa-skins"};
    RecordingViewMan viewMan;
};

TEST_F(Skins, TheListHoldsTheAlternativesThenTheThemeScripts) {
    Strings names;
    // getSkin answers null for the first index past the end, which is what ends the loop.
    for (int32_t i = 0; viewMan.getSkin(i) != nullptr; ++i)
        names.push_back(viewMan.getSkin(i)->name + (viewMan.getSkin(i)->completePath ? " (complete)" : ""));
    // The alternatives keep the order they were given in. The theme scripts follow with Broken
    // before Dark, although Dark was written first. The complete flag marks entries whose path is
    // already the whole path, as the next check shows for Dark.
    EXPECT_EQ(names, (Strings{"Light Skin", "Wide Skin", "Gone", "Broken (complete)", "Dark (complete)"}));
    EXPECT_EQ(viewMan.getSkin(4)->path, folder.path() / "Themes/Dark.txt");
    EXPECT_EQ(viewMan.findSkin("Dark"), 4);
    EXPECT_EQ(viewMan.findSkin("Not a theme"), -1);
}

TEST_F(Skins, SelectingASkinRebuildsTheTreeAndDropsEveryReferenceToTheOldOne) {
    ASSERT_TRUE(viewMan.selectSkin(0));
    AM_ViewControl* root = viewMan.getRootControl();
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->findControl("Light2"), nullptr);
    auto* knob = dynamic_cast<AM_ViewControl*>(root->findControl("Light1"));
    ASSERT_NE(knob, nullptr);
    // The knob is entered in four places that hold pointers to controls: selection, tracked
    // control, display listeners and timer chain. Any of them left uncleared would point to a
    // control of the old tree after the switch.
    viewMan.selectControl(knob, true);
    viewMan.setTrackedControl(knob);
    viewMan.addDisplayListener(knob);
    viewMan.addToTimerChain(knob);

    viewMan.calls.clear();
    ASSERT_TRUE(viewMan.selectSkin(4));
    // The warning comes while the old skin still stands and the change is reported once the new
    // size applies, each exactly once.
    EXPECT_EQ(viewMan.calls, (Strings{"will change", "changed 500x400"}));
    EXPECT_EQ(viewMan.getCurrentSkin(), 4);
    EXPECT_EQ(viewMan.getRootControl()->findControl("Light1"), nullptr);
    EXPECT_NE(viewMan.getRootControl()->findControl("x0"), nullptr);
    EXPECT_TRUE(viewMan.getSelection().empty());
    EXPECT_FALSE(viewMan.hasTrackedControl());
    EXPECT_EQ(viewMan.getNextDisplayListener(nullptr), nullptr);
    EXPECT_TRUE(viewMan.getTimerChain().empty());
    // The record holds the theme of the loaded script, which differs here from the list name
    // "Dark".
    EXPECT_EQ(viewMan.getSkinRecord().theme, "x");
    // The list has five entries, so 5 is the first invalid index. A refused selection leaves the
    // current skin alone.
    EXPECT_FALSE(viewMan.selectSkin(5));
    EXPECT_EQ(viewMan.getCurrentSkin(), 4);
}

TEST_F(Skins, GFileWinsThenTheDefaultSkinPreferenceAndMakeDefaultThemeStoresTheName) {
    viewMan.storePreference("AllViews", "DefaultSkin", "Dark", 0, AM_PreferenceType::kGui, false);
    // The name passed in goes before the stored preference: Dark is stored, yet Wide opens.
    viewMan.openInitialSkin("Wide Skin");
    EXPECT_EQ(viewMan.getCurrentSkin(), 1);
    EXPECT_EQ(viewMan.getScaledEditorSize(), (std::pair<int32_t, int32_t>{900, 400}));
    viewMan.openInitialSkin("");
    EXPECT_EQ(viewMan.getCurrentSkin(), 4);
    // A name that isn't in the list is no reason to fall back to the first skin: the result is
    // still 4, the one the preference names.
    viewMan.openInitialSkin("No such skin");
    EXPECT_EQ(viewMan.getCurrentSkin(), 4);
    viewMan.storePreference("AllViews", "DefaultSkin", "", 0, AM_PreferenceType::kGui, false);
    viewMan.openInitialSkin("");
    EXPECT_EQ(viewMan.getCurrentSkin(), 0);

    // "DefaultSkin" selects once the definition was offered.
    EXPECT_TRUE(viewMan.viewPreferenceChanged("DefaultSkin", "Wide Skin"));
    EXPECT_EQ(viewMan.getCurrentSkin(), 0);
    const AM_PreferenceDefinition* definition = viewMan.offerSkinPreference();
    ASSERT_NE(definition, nullptr);
    // The values of the preference follow the order of the skin list, so entry 4 is skin 4.
    EXPECT_STREQ(definition->values[4].data(), "Dark");
    EXPECT_TRUE(viewMan.viewPreferenceChanged("DefaultSkin", "Wide Skin"));
    EXPECT_EQ(viewMan.getCurrentSkin(), 1);
    // Stores the name of the current skin, not its index, so the choice doesn't depend on
    // positions in the list.
    viewMan.makeDefaultTheme();
    EXPECT_EQ(viewMan.preference("DefaultSkin"), "Wide Skin");
}

TEST_F(Skins, WithoutAReadableSkinTheBuiltInSkinOpensAt760By512AndWarnsOnce) {
    vexa_test::LogCapture log;
    struct Row {
        const char* name;
        int32_t skin;  // -1: no skins at all
    };
    // Three ways to end without a skin: nothing was collected, the script file doesn't exist, or
    // it exists but can't be loaded. All must lead to the same fallback.
    for (const Row row : {Row{"no data folder", -1}, Row{"missing script", 2}, Row{"unreadable script", 3}}) {
        // A new view manager for each row, because the warning is limited to once per view manager
        // and every row expects its own.
        RecordingViewMan editor;
        if (row.skin >= 0) {
            editor.setPath(AM_ViewMan::kScriptsFolder, folder.path() / "Scripts");
            editor.collectSkins({{"Light.txt", "Light Skin"}, {"Wide.txt", "Wide Skin"}, {"Missing.txt", "Gone"}},
                                folder.path() / "Themes");
            editor.selectSkin(row.skin);
            editor.selectSkin(row.skin);  // the warning still comes once
        } else {
            editor.openInitialSkin("");
        }
        EXPECT_TRUE(editor.isOnBuiltInSkin()) << row.name;
        EXPECT_EQ(editor.getScaledEditorSize(), (std::pair<int32_t, int32_t>{760, 512})) << row.name;
        // Looks at the last call only, as the number of calls before it differs with the way the
        // fallback was reached.
        EXPECT_EQ(editor.calls.back(), "changed 760x512") << row.name;
        ASSERT_NE(editor.getRootControl(), nullptr);
        EXPECT_EQ(editor.getRootControl()->getBounds().width, 760.0f);
        auto* notice = dynamic_cast<AM_View_StaticText*>(editor.getRootControl()->findControl("FallbackNotice"));
        ASSERT_NE(notice, nullptr) << row.name;
        EXPECT_EQ(log.countLines(AM_BuiltInSkin::kWarning), 1) << row.name;
        // Without this, the next row would count this row's warning too.
        log.clear();
    }
}

TEST_F(Skins, GuiScalesSizeTheBufferAndTheHostWindowAndMapToGScale) {
    // Stands in for the host window and keeps every size it is asked for, in order.
    struct Host : AM_View_Interface {
        void setEditorSize(int32_t width, int32_t height) override { asked.emplace_back(width, height); }
        std::vector<std::pair<int32_t, int32_t>> asked;
    } host;
    viewMan.setViewInterface(&host);
    viewMan.selectSkin(0);  // 600 x 400: the size the editor opens at, not asked for
    EXPECT_TRUE(host.asked.empty());
    for (int32_t index = 0; index < 14; ++index) {
        viewMan.calls.clear();
        const float scale = AM_GuiScale::kScales[static_cast<size_t>(index)];
        viewMan.setGuiScale(scale);
        EXPECT_EQ(viewMan.getGuiScaleIndex(), index);
        // The cast drops the fraction, so sizes are rounded down and not to the nearest pixel.
        const int32_t w = static_cast<int32_t>(600 * scale), h = static_cast<int32_t>(400 * scale);
        EXPECT_EQ(viewMan.getScaledEditorSize(), (std::pair<int32_t, int32_t>{w, h})) << index;
        // The default size may pass without a notification. At every other index exactly one scale
        // call and a matching request to the host are required.
        if (index != AM_GuiScale::kDefaultIndex || !viewMan.calls.empty()) {
            EXPECT_EQ(viewMan.calls, Strings{"scale " + std::to_string(w) + "x" + std::to_string(h)}) << index;
            EXPECT_EQ(host.asked.back(), (std::pair<int32_t, int32_t>{w, h})) << index;
        }
        // "GScale" is the index - 3; 0 means "not set" (the preference decides).
        const float g = AM_GuiScale::gScaleOf(index);
        EXPECT_EQ(g, static_cast<float>(index - 3));
        if (index == AM_GuiScale::kDefaultIndex) {
            // Index 3 maps to 0, and 0 can't be mapped back because it means that nothing was set.
            // The caller has to tell this case from a real index.
            EXPECT_FALSE(AM_GuiScale::indexFromGScale(g).has_value());
        } else {
            EXPECT_EQ(AM_GuiScale::indexFromGScale(g), index);
        }
        EXPECT_EQ(AM_GuiScale::indexFromPreference(AM_GuiScale::preferenceName(index)), index);
    }
    // Values outside the table are held at its ends: 40 + 3 would be 43 and becomes 13, -9 + 3
    // would be -6 and becomes 0.
    EXPECT_EQ(AM_GuiScale::indexFromGScale(40.0f), 13);
    EXPECT_EQ(AM_GuiScale::indexFromGScale(-9.0f), 0);
    EXPECT_EQ(AM_GuiScale::indexFromGScale(1.5f), 4);  // truncated
    vexa_test::LogCapture log;
    viewMan.calls.clear();
    // A scale that isn't in the table is logged and ignored; it is not moved to the nearest size.
    viewMan.setGuiScale(1.05f);
    EXPECT_TRUE(viewMan.calls.empty());
    EXPECT_TRUE(log.has("none of the GUI sizes"));
    EXPECT_TRUE(viewMan.viewPreferenceChanged("DefaultUISize", "120%"));
    EXPECT_EQ(viewMan.getScaledEditorSize(), (std::pair<int32_t, int32_t>{720, 480}));
    EXPECT_EQ(host.asked.back(), (std::pair<int32_t, int32_t>{720, 480}));
    // A skin of another size asks for it too.
    viewMan.selectSkin(1);
    // The scale stays at 120% across the change of skin: 900 x 400 becomes 1080 x 480.
    EXPECT_EQ(host.asked.back(), (std::pair<int32_t, int32_t>{1080, 480}));
    // host is local to this test while viewMan belongs to the fixture and lives longer, so the
    // pointer has to be taken back before host goes.
    viewMan.setViewInterface(nullptr);
}

TEST_F(Skins, GammaChangesStoreLogAndReloadAndAntialiasingSwitches) {
    vexa_test::LogCapture log;
    struct Row {
        int32_t index;
        int32_t used;
        const char* stored;
        const char* exponent;
    };
    // 7 and -1 lie outside the table and both end at index 2, neutral. The last row changes
    // nothing, since index 2 is already in use, and still has to reload.
    for (const Row row : {Row{0, 0, "brighter", "0.70"}, Row{4, 4, "darker", "1.40"}, Row{7, 2, "neutral", "1.00"},
                          Row{-1, 2, "neutral", "1.00"}}) {
        viewMan.calls.clear();
        log.clear();
        viewMan.setGraphicsGamma(row.index);
        EXPECT_EQ(viewMan.getGraphicsGamma(), row.used);
        EXPECT_EQ(viewMan.preference("Graphics Gamma"), row.stored);
        EXPECT_TRUE(log.hasLine("RELOAD INITIATED"));
        // The index asked for is logged only when it had to be replaced, so rows 0 and 4 must not
        // produce the line.
        EXPECT_EQ(log.hasLine("inGamma " + std::to_string(row.index)), row.index != row.used);
        EXPECT_EQ(viewMan.calls, Strings{std::string("reload ") + row.exponent}) << row.index;
    }
    viewMan.calls.clear();
    EXPECT_TRUE(viewMan.viewPreferenceChanged("Graphics Gamma", "dark"));
    EXPECT_EQ(viewMan.getGraphicsGamma(), 3);
    EXPECT_TRUE(viewMan.viewPreferenceChanged("Text Antialiasing", "NO"));
    // Repeating the same value is accepted but must not call the hook again; the list below has a
    // single "monochrome".
    EXPECT_TRUE(viewMan.viewPreferenceChanged("Text Antialiasing", "NO"));
    EXPECT_TRUE(viewMan.viewPreferenceChanged("Text Antialiasing", "YES"));
    EXPECT_EQ(viewMan.calls, (Strings{"reload 1.20", "monochrome", "antialiased"}));
    // False tells the caller that this key isn't handled here, unlike a known key whose value
    // stays the same.
    EXPECT_FALSE(viewMan.viewPreferenceChanged("KeyControl", "YES"));
}

TEST_F(Skins, TheViewManagerFollowsItsPreferencesUntilItIsDeleted) {
    {
        RecordingViewMan editor;
        editor.setPath(AM_ViewMan::kScriptsFolder, folder.path() / "Scripts");
        editor.collectSkins({{"Light.txt", "Light Skin"}, {"Wide.txt", "Wide Skin"}}, std::nullopt);
        editor.selectSkin(0);
        // From here on, changes made through setPreference reach the editor by themselves; the
        // test no longer calls viewPreferenceChanged.
        editor.followViewPreferences();
        std::vector<const AM_PreferenceDefinition*> offered;
        // By the time "DefaultSkin" is set below, its definition has been offered. Without that
        // the change would be taken but would select no skin.
        editor.listPreferences(offered);
        ASSERT_EQ(offered.size(), 12u);  // the skin choice first, then the editor's eleven
        EXPECT_STREQ(offered[0]->key, "DefaultSkin");
        editor.calls.clear();
        editor.setPreference("AllViews", "Text Antialiasing", "NO", 0, AM_PreferenceType::kGui, false);
        editor.setPreference("AllViews", "DefaultSkin", "Wide Skin", 0, AM_PreferenceType::kGui, false);
        editor.setPreference("AllViews", "DefaultUISize", "80%", 0, AM_PreferenceType::kGui, false);
        // One entry per effect, in the order the preferences were set. The skin loads at full size
        // first, then 80% of 900 x 400 gives 720 x 320.
        EXPECT_EQ(editor.calls, (Strings{"monochrome", "will change", "changed 900x400", "scale 720x320"}));
        EXPECT_EQ(editor.getCurrentSkin(), 1);
    }
    // The preferences outlive the editor; a change after it went reaches nobody.
    viewMan.setPreference("AllViews", "Text Antialiasing", "YES", 0, AM_PreferenceType::kGui, false);
    EXPECT_TRUE(viewMan.calls.empty());
}

// The drawing view manager switches its glyph renderer when the preference changes; with "NO"
// text has no grey levels.
TEST_F(Skins, TextAntialiasingNoDrawsMonochromeText) {
    // Replaces the recording hook with one that passes the setting on to a real font engine, so
    // the test can look at drawn pixels instead of calls.
    class FontViewMan : public RecordingViewMan {
    public:
        // The base class is constructed before the engine member, so the font registry is there to
        // build it from.
        FontViewMan() : engine(getFontRegistry()) {}
        AM_FontEngine engine;

    protected:
        void textAntialiasingChanged() override { engine.setAntialiasing(isTextAntialiased()); }
    };
    FontViewMan editor;
    // Draws the same text into a new offscreen context and returns the distinct alpha values found
    // in it. A smooth edge gives many values between 0 and 255, a hard edge none.
    const auto greyLevels = [&] {
        auto context = AM_makeOffscreenContext(200, 30, 1.0f);
        context->setFontEngine(&editor.engine);
        context->setPaintARGB(0x000000FF);
        context->setFontSize(14.0f);
        context->drawText("Resonance 0.72", AM_Rect{0, 0, 200, 30}, 0, 1);
        std::vector<uint32_t> pixels(200 * 30);
        context->readPixels(pixels.data(), 200, 30);
        std::set<uint32_t> alphas;
        for (const uint32_t p : pixels)
            alphas.insert(p >> 24);
        return alphas;
    };
    EXPECT_GT(greyLevels().size(), 10u);
    editor.viewPreferenceChanged("Text Antialiasing", "NO");
    // Exactly these two values: 255 proves that text was drawn at all, and the lack of others that
    // no edge was smoothed.
    EXPECT_EQ(greyLevels(), (std::set<uint32_t>{0u, 255u}));
    editor.viewPreferenceChanged("Text Antialiasing", "YES");
    EXPECT_GT(greyLevels().size(), 10u);
}

}  // namespace
