// The preset lists in a whole editor on the real engine, reached through the framework's hooks as
// the shipped plug-in installs them.
#include "PresetsTestSupport.h"

#include "controls/AM_Controls.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewManInternal.h"
#include "guisupport/EditorHarness.h"
#include "presets/AM_PresetViews.h"

namespace presets_test {
namespace {

const char* const kSkin = "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n";

class PresetEditor : public ManagerTest {
protected:
    void SetUp() override {
        fs::create_directories(data_.path() / "VexaKT.data" / "Data");
        ASSERT_TRUE(SSetDataPath(data_.path() / "VexaKT.data", "VexaKT"));
        Product::writePreset(data_.path() / "VexaKT.data" / "Presets" / "VexaKT" / "Bass" / "Sub.h2p");
        Product::writePreset(data_.path() / "VexaKT.data" / "Presets" / "VexaKT" / "Bass" / "Two.h2p", "Bob");
        AM_PresetViews::registerControlTypes(AM_View_ControlsRegistrar::get());
    }
    void TearDown() override {
        ManagerTest::TearDown();
        AM_ViewHooks::resetForTesting();
        AM_ControlHooks::resetForTesting();
    }
    static void copyScripts(const vexa_test::EditorHarness& editor) {
        fs::copy_file(fs::path(VEXA_SOURCE_DIR) / "data/Scripts/VexaKT_Presets.tags", editor.scriptsFolder() / "VexaKT_Presets.tags");
        fs::copy_file(fs::path(VEXA_SOURCE_DIR) / "data/Scripts/VexaKT.nksmap", editor.scriptsFolder() / "VexaKT.nksmap");
    }
    vexa_test::TempFolder data_{"vexa-presets-data"};
};

TEST_F(PresetEditor, TheHooksMakeTheListsThatTheEditorFindsAndClosingReleasesThem) {
    vexa_test::EditorHarness editor(kSkin);
    copyScripts(editor);
    AM_ViewMan& viewMan = editor.viewMan();
    // The sound-set entry stays greyed until there is a list whose library is ready.
    const auto& scanning = AM_ControlHooks::get().presetScanRunning;
    ASSERT_TRUE(scanning);
    EXPECT_TRUE(viewMan.isPresetScanRunning()) << "no list yet";
    EXPECT_TRUE(scanning(&viewMan));
    ModulePresetList* list = editor.viewInterface().addPresetListener("Presets", "PCore", 0, 64);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(viewMan.findObject("Presets"), static_cast<AM_Object*>(list));
    EXPECT_EQ(editor.viewInterface().findPresetListener("Presets"), list);
    ModulePresetList* lfo = editor.viewInterface().addPresetListener("LFO 1", "LFO1", 2, 32);
    ASSERT_NE(lfo, nullptr);
    EXPECT_EQ(viewMan.findObject("LFO"), static_cast<AM_Object*>(lfo));

    std::shared_ptr<AM_Presets::Database> library = list->getDatabase();
    ASSERT_NE(library, nullptr);
    // The scan thread marks the library ready at once; the list takes the finished scan on the
    // tick after that, so the wait is for both.
    for (int i = 0; i < 1000 && (viewMan.isPresetScanRunning() || list->isStale()); ++i) {
        editor.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(viewMan.isPresetScanRunning());
    EXPECT_FALSE(scanning(&viewMan));
    ASSERT_FALSE(list->isStale());
    ASSERT_FALSE(list->getRows().empty()) << list->getSelectedFolderPath();

    std::vector<const AM_PreferenceDefinition*> offered;
    viewMan.listPreferences(offered);
    const auto has = [&offered](const char* key) {
        return std::any_of(offered.begin(), offered.end(), [key](const AM_PreferenceDefinition* d) { return std::strcmp(d->key, key) == 0; });
    };
    EXPECT_TRUE(has("ShowJunk"));
    EXPECT_TRUE(has("Consolidate Library"));
    EXPECT_FALSE(has("Generational Save"));

    editor.viewInterface().releasePresetListeners();
    EXPECT_EQ(viewMan.findObject("Presets"), nullptr);
    EXPECT_EQ(viewMan.findObject("LFO"), nullptr);
    EXPECT_TRUE(library->impl()->delegates().empty());
    EXPECT_FALSE(viewMan.isTimerClient(library->impl()));
    EXPECT_TRUE(viewMan.isPresetScanRunning());
}

TEST_F(PresetEditor, TheNextAndPreviousCommandsStepTheListOnTheRealEngine) {
    vexa_test::EditorHarness editor(kSkin);
    copyScripts(editor);
    AM_ViewMan& viewMan = editor.viewMan();
    ModulePresetList* list = editor.viewInterface().addPresetListener("Presets", "PCore", 0, 64);
    ASSERT_NE(list, nullptr);
    // The list takes the library's finished scan, its folder tree included, on the tick after
    // the library reports it.
    for (int i = 0; i < 1000 && (viewMan.isPresetScanRunning() || list->isStale()); ++i) {
        editor.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(viewMan.isPresetScanRunning());
    ASSERT_FALSE(list->isStale());
    const fs::path bass = data_.path() / "VexaKT.data" / "Presets" / "VexaKT" / "Bass";
    ASSERT_TRUE(list->loadPresetFile(bass / "Sub.h2p"));
    // The engine holds the loaded preset's name, as the host and the browser read it back.
    char name[256] = "";
    ModulePresetList::getPresetnameFromState(&viewMan, name);
    EXPECT_STREQ(name, "Sub");
    ASSERT_TRUE(viewMan.executeCommand(AM_commandCode("pNxt"), nullptr));
    EXPECT_EQ(list->getCurrentPresetName(), "Two");
    ModulePresetList::getPresetnameFromState(&viewMan, name);
    EXPECT_STREQ(name, "Two");
    ASSERT_TRUE(viewMan.executeCommand(AM_commandCode("pPrv"), nullptr));
    EXPECT_EQ(list->getCurrentPresetName(), "Sub");
    editor.viewInterface().releasePresetListeners();
}

}  // namespace
}  // namespace presets_test
