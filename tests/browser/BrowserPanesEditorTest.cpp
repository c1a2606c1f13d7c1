// The folder pane, the preset list and the saver in a whole editor on the real engine, over a
// small library: clicks, keys, menus, typed names and drops go through the window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/AM_Browser.h"
#include "browser/AM_View_PresetManager.h"
#include "browser/AM_View_PresetSaver.h"
#include "browser/AM_View_PresetSelector.h"
#include "controls/AM_Controls.h"
#include "foundation/AM_FolderResolver.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_ViewHooks.h"
#include "browser/BrowserTestSupport.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_View_Pane.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/PixelCompare.h"
#include "platform/AM_EditorWindow.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presets/AM_PresetBrowserPrefs.h"
#include "presets/AM_PresetManager.h"
#include "presets/AM_PresetViews.h"
#include "presets/ModulePresetList.h"
#include "presets/PresetFolder.h"
#include "presets/PresetListItem.h"
#include "support/LogCapture.h"
#include "support/RecordedZenity.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const char* const kSkin =
    "COLOUR name='pane back' rgba='20242AFF'\n"
    "COLOUR name='pane text' rgba='D8DCE0FF'\n"
    "COLOUR name='pane hilite' rgba='E08A2EFF'\n"
    "COLOUR name='pane hilite text' rgba='101010FF'\n"
    "COLOUR name='pane scroll' rgba='707880FF'\n"
    "CONTROL type='Pane' name='Root' bounds='0 0 400 220'\n"
    "CONTROL type='PresetSaver' name='Saver' parent='Root' bounds='10 2 200 16'\n"
    "PROPERTY control='Saver' name='colour' id='2' value='pane text'\n"
    "CONTROL type='PresetManager' name='Folders' parent='Root' bounds='0 20 160 200'\n"
    "PROPERTY control='Folders' name='colour' id='0' value='pane back'\n"
    "PROPERTY control='Folders' name='colour' id='1' value='pane text'\n"
    "PROPERTY control='Folders' name='colour' id='2' value='pane hilite'\n"
    "PROPERTY control='Folders' name='colour' id='3' value='pane hilite text'\n"
    "PROPERTY control='Folders' name='colour' id='4' value='pane scroll'\n"
    "PROPERTY control='Folders' name='colour' id='5' value='pane scroll'\n"
    "CONTROL type='PresetSelector' name='Presets' parent='Root' bounds='170 20 230 200'\n"
    "PROPERTY control='Presets' name='colour' id='1' value='pane text'\n"
    "PROPERTY control='Presets' name='colour' id='2' value='pane hilite'\n";

// The skin with module savers of two oscillators, a segment envelope and the tuning (no colours:
// they draw nothing over the header).
const std::string kSaversSkin = std::string(kSkin) +
                                "CONTROL type='PresetSaver' name='Osc1 Saver' parent='Root' bounds='215 2 40 16'\n"
                                "PARAMETER control='Osc1 Saver' port='MPreset' module='VMas' parameter='OSC1'\n"
                                "CONTROL type='PresetSaver' name='Osc2 Saver' parent='Root' bounds='260 2 40 16'\n"
                                "PARAMETER control='Osc2 Saver' port='MPreset' module='VMas' parameter='OSC2'\n"
                                "CONTROL type='PresetSaver' name='Mseg Saver' parent='Root' bounds='305 2 40 16'\n"
                                "PARAMETER control='Mseg Saver' port='MPreset' module='VMas' parameter='MSEG1'\n"
                                "CONTROL type='PresetSaver' name='Tune Saver' parent='Root' bounds='350 2 40 16'\n"
                                "PARAMETER control='Tune Saver' port='MPreset' module='VCC' parameter='MTunN'\n";

// A drag source inside the editor whose list has the preset type given.
class OtherPresetView : public AM_Clipboard::Initiator {
public:
    explicit OtherPresetView(std::string type, std::vector<fs::path> files = {}) : type_(std::move(type)), files_(std::move(files)) {}
    int32_t getItems(std::vector<AM_Clipboard::Item>& items) override {
        if (files_.empty())
            return 0;
        items.emplace_back(AM_Clipboard::patch, files_);
        return 1;
    }
    int32_t getAllowedEffects() override { return AM_DragDrop::kEffectCopy | AM_DragDrop::kEffectMove; }
    std::string getSourceModule() override { return type_; }

private:
    std::string type_;
    std::vector<fs::path> files_;
};

// The sound-set receiver of the editor, running an operation while running is set.
class BusyArchives : public AM_ArchiveReceiverHooks {
public:
    AM_DragDrop::Receiver* create(AM_ViewMan*) override { return new AM_DragDrop::Receiver(); }
    bool hasRunningWorker(AM_DragDrop::Receiver*) override { return running; }
    bool running = true;
};

std::string preset(const std::string& author, double level) {
    return "/*@Meta\n\nAuthor:\n'" + author + "'\n\n*/\n#cm=main\nCcOp=" + std::to_string(level) + "\n";
}

class BrowserPanesEditor : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(data() / "Data");
        ASSERT_TRUE(SSetDataPath(data(), "VexaKT"));
        const fs::path presets = data() / "Presets" / "VexaKT";
        write(presets / "Bass" / "Deep" / "Rumble.h2p", preset("Ann", 40));
        write(presets / "Bass" / "Sub.h2p", preset("Ann", 61));
        write(presets / "Bass" / "Two.h2p", preset("Bob", 72));
        write(presets / "Bass" / "Wide.h2p", preset("Bob", 83));
        write(presets / "Lead" / "Saw.h2p", preset("Cy", 94));
        AM_PresetViews::registerControlTypes(AM_View_ControlsRegistrar::get());
        AM_Browser::registerControlTypes(AM_View_ControlsRegistrar::get());
    }
    void TearDown() override {
        // The preferences outlive the editor (they belong to the process): the ones the tests
        // change go back to their defaults, so that every test starts from the same tree.
        if (editor_ != nullptr && list_ != nullptr) {
            list_->preferences()[AM_PresetBrowserPrefs::kShowJunk].setValue(false);
            list_->preferences()[AM_PresetBrowserPrefs::kConsolidateLibrary].setValue(false);
            list_->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(false);
            editor_->viewMan().setPreference("PresetManager", "Folder Expansion Level", "top level only", 1, 1, true);
        }
        editor_.reset();
        AM_PresetManager::instance().closeLibraries();
        AM_ViewHooks::resetForTesting();
        AM_ControlHooks::resetForTesting();
    }
    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // The editor of the skin with its "Presets" list over a library whose scan has finished.
    // Ticks until the library has taken in the files written on disk.
    void waitForLibrary() {
        for (int i = 0; i < 4000; ++i) {
            editor_->tick();
            if (!editor_->viewMan().isPresetScanRunning() && !list_->isStale() && list_->getDatabaseState() == AM_Presets::kStateReady)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        editor_->tick();
    }
    void open(float scale = 1.0f, const std::string& skin = kSkin) {
        vexa_test::EditorHarness::Options options;
        options.scale = scale;
        editor_ = std::make_unique<vexa_test::EditorHarness>(skin, options);
        list_ = editor_->viewInterface().findPresetListener("Presets");
        ASSERT_NE(list_, nullptr) << "the panes register the instrument's list";
        for (int i = 0; i < 4000 && (editor_->viewMan().isPresetScanRunning() || list_->isStale()); ++i) {
            editor_->tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(editor_->viewMan().isPresetScanRunning());
        editor_->tick(2);
        folders_ = editor_->find<AM_View_PresetManager>("Folders");
        selector_ = editor_->find<AM_View_PresetSelector>("Presets");
        saver_ = editor_->find<AM_View_PresetSaver>("Saver");
        ASSERT_NE(folders_, nullptr);
        ASSERT_NE(selector_, nullptr);
        ASSERT_NE(saver_, nullptr);
        ASSERT_EQ(folders_->getPresetList(), list_);
        ASSERT_EQ(selector_->getPresetList(), list_);
    }
    // The rows the folder pane shows.
    std::vector<ModulePresetList::FolderRow> paneRows() {
        return list_->getFolderRows(false);
    }
    // The index of a folder's row in the folder pane, or -1.
    int32_t folderRow(const std::string& name) {
        const std::vector<ModulePresetList::FolderRow> rows = paneRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].folder != nullptr && rows[i].folder->getName() == name)
                return int32_t(i);
        return -1;
    }
    PresetFolder* folderNamed(const std::string& name) {
        const int32_t r = folderRow(name);
        return r < 0 ? nullptr : paneRows()[size_t(r)].folder;
    }
    // A click on a folder's name, or on its triangle.
    void clickFolder(const std::string& name, bool triangle = false) {
        const int32_t r = folderRow(name) - folders_->getFirstRow();
        ASSERT_GE(r, 0) << name;
        const int32_t depth = paneRows()[size_t(folderRow(name))].depth;
        const float x = triangle ? float(depth - 1) * 16.0f + 4.0f : float(depth - 1) * 16.0f + 40.0f;
        editor_->press(x, 20.0f + float(r) * 16.0f + 8.0f);
        editor_->release(x, 20.0f + float(r) * 16.0f + 8.0f);
        editor_->tick();
    }
    int32_t presetRow(const std::string& name) {
        const std::vector<PresetListItem>& rows = list_->getRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].getDisplayText() == name)
                return int32_t(i);
        return -1;
    }
    void clickPreset(const std::string& name, int32_t modifiers = 0) {
        const int32_t r = presetRow(name);
        ASSERT_GE(r, 0) << name;
        editor_->press(200.0f, 20.0f + float(r) * 16.0f + 8.0f, modifiers);
        editor_->release(200.0f, 20.0f + float(r) * 16.0f + 8.0f, modifiers);
        editor_->tick();
    }
    std::vector<std::string> selectedNames() {
        std::vector<std::string> names;
        for (const fs::path& p : list_->getMultiSelection())
            names.push_back(p.stem().string());
        return names;
    }
    // A click with the secondary button, Control held on the keyboard too when asked (a menu
    // reads the keyboard's state when it is shown).
    void rightClick(float x, float y, int32_t modifiers = 0) {
        editor_->window().setModifierState(modifiers);
        editor_->press(x, y, modifiers, 3);
        editor_->release(x, y, modifiers, 3);
        editor_->window().setModifierState(0);
        editor_->tick();
    }
    float presetY(const std::string& name) { return 20.0f + float(presetRow(name) - selector_->getFirstLine()) * 16.0f + 8.0f; }
    float folderY(const std::string& name) { return 20.0f + float(folderRow(name) - folders_->getFirstRow()) * 16.0f + 8.0f; }
    // The entries of the menu shown last: text and flags, sub-menus left out.
    std::vector<std::pair<std::string, int32_t>> lastMenu() {
        std::vector<std::pair<std::string, int32_t>> entries;
        for (const AM_MenuModel::Node& node : editor_->viewMan().getHeadlessMenuAnswers().lastModel().items)
            if ((node.flags & AM_MenuFlags::kSeparator) == 0)
                entries.emplace_back(node.text, node.flags);
        return entries;
    }
    // -1 when the last menu has no such entry, else 1 when it is greyed and 0 when not.
    int32_t greyed(const std::string& text) {
        for (const auto& [entry, flags] : lastMenu())
            if (entry == text)
                return (flags & AM_MenuFlags::kGreyed) != 0 ? 1 : 0;
        return -1;
    }
    std::string fileText(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path presets() const { return data() / "Presets" / "VexaKT"; }
    // The preset list's part of the screen (scale 1), compared with a reference.
    std::string compareList(const std::string& reference) {
        const int32_t left = 170, top = 20, width = 230, height = 200;
        std::vector<uint32_t> words;
        for (int32_t y = top; y < top + height; ++y)
            for (int32_t x = left; x < left + width; ++x)
                words.push_back(editor_->screen()[size_t(y * 400 + x)]);
        return vexa_test::compareWithGuiReference(vexa_test::imageOfWords(words, width, height), "browser", reference);
    }
    std::string engineName() {
        char name[256] = "";
        ModulePresetList::getPresetnameFromState(&editor_->viewMan(), name);
        return name;
    }

    fs::path data() const { return data_.path() / "VexaKT.data"; }
    vexa_test::TempFolder data_{"vexa-browser-panes"};
    std::unique_ptr<vexa_test::EditorHarness> editor_;
    ModulePresetList* list_ = nullptr;
    AM_View_PresetManager* folders_ = nullptr;
    AM_View_PresetSelector* selector_ = nullptr;
    AM_View_PresetSaver* saver_ = nullptr;
};

// A click on a folder lists it, a click on a row loads that preset into the engine and the saver
// shows its name; Down and Return do the same from the keyboard.
TEST_F(BrowserPanesEditor, AFolderClickAndARowClickLoadThePresetAndTheSaverShowsItsName) {
    open();
    clickFolder("Bass");
    ASSERT_EQ(list_->getSelectedFolder(), folderNamed("Bass"));
    ASSERT_GE(presetRow("Two"), 0);
    clickPreset("Two");
    EXPECT_EQ(list_->getCurrentPresetName(), "Two");
    EXPECT_EQ(engineName(), "Two");
    EXPECT_NEAR(editor_->engineValue("main", "CcOp"), 72.0f, 0.01f) << "the engine holds the file's state";
    EXPECT_EQ(saver_->getDisplayName(), "Two");

    editor_->key(AM_Platform::kKeyDown);
    editor_->tick();
    EXPECT_EQ(list_->getCurrentPresetName(), "Wide");
    EXPECT_EQ(engineName(), "Wide");
    EXPECT_NEAR(editor_->engineValue("main", "CcOp"), 83.0f, 0.01f);
    EXPECT_EQ(saver_->getDisplayName(), "Wide");
    editor_->key(AM_Platform::kKeyHome);
    EXPECT_EQ(list_->getCurrentPresetName(), list_->getRows().front().getDisplayText());
    editor_->key(AM_Platform::kKeyEnd);
    EXPECT_EQ(list_->getCurrentPresetName(), "Wide");
    editor_->key('s');
    EXPECT_EQ(list_->getCurrentPresetName(), "Sub") << "a typed letter selects the next name starting with it";
    // Delete asks first; the question unanswered (no dialog program here) recycles nothing.
    vexa_test::LogCapture log;
    editor_->key(AM_Platform::kKeyBackSpace);
    EXPECT_TRUE(log.has("answering 'Cancel'")) << log.text();
    EXPECT_TRUE(fs::exists(data() / "Presets" / "VexaKT" / "Bass" / "Sub.h2p"));
    EXPECT_GE(presetRow("Sub"), 0);
}

// At scale 2 the same clicks (in editor units) and keys reach the same rows.
TEST_F(BrowserPanesEditor, ClicksAndKeysReachTheSameRowsAtScaleTwo) {
    open(2.0f);
    clickFolder("Bass");
    clickPreset("Sub");
    EXPECT_EQ(list_->getCurrentPresetName(), "Sub");
    editor_->key(AM_Platform::kKeyDown);
    EXPECT_EQ(list_->getCurrentPresetName(), "Two");
    editor_->key(AM_Platform::kKeyUp);
    EXPECT_EQ(list_->getCurrentPresetName(), "Sub");
    editor_->key(AM_Platform::kKeyPageDown);
    EXPECT_EQ(list_->getCurrentPresetName(), "Wide");
    EXPECT_EQ(saver_->getDisplayName(), "Wide");
}

// Shift ranges run from the current preset to the clicked row; a Shift-click inside the range
// drops the rows selected after it; Alt toggles one row; a click on a selected row of a
// multi-selection keeps the selection and loads nothing.
TEST_F(BrowserPanesEditor, ShiftRangesUndoToTheClickedRowAltTogglesAndASelectedRowDoesNotLoad) {
    open();
    clickFolder("Bass");
    const std::vector<PresetListItem>& rows = list_->getRows();
    ASSERT_GE(rows.size(), 3u);
    const std::string first = rows[0].getDisplayText(), second = rows[1].getDisplayText(), third = rows[2].getDisplayText();
    clickPreset(first);
    clickPreset(third, AM_ViewControl::kShift);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{first, second, third}));
    clickPreset(second, AM_ViewControl::kShift);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{first, second})) << "the selections after the clicked row are undone";
    clickPreset(third, AM_ViewControl::kAlt);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{first, second, third}));
    clickPreset(first, AM_ViewControl::kAlt);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{second, third}));
    const std::string current = list_->getCurrentPresetName();
    clickPreset(third);
    EXPECT_EQ(list_->getCurrentPresetName(), current) << "a selected row of a multi-selection is not loaded";
    EXPECT_EQ(selectedNames().size(), 2u);
}

// A triangle click collapses the expanded ancestor of the selected folder and lists it; the
// wheel scrolls and a tree that fits shows no scroll bar.
TEST_F(BrowserPanesEditor, ATriangleClickCollapsesTheAncestorOfTheSelectionAndListsIt) {
    open();
    clickFolder("Bass");
    PresetFolder* bass = folderNamed("Bass");
    ASSERT_NE(bass, nullptr);
    if (!bass->isExpanded())
        clickFolder("Bass", true);
    ASSERT_TRUE(bass->isExpanded());
    ASSERT_GE(folderRow("Deep"), 0);
    clickFolder("Deep");
    EXPECT_EQ(list_->getSelectedFolder()->getName(), "Deep");
    EXPECT_EQ(presetRow("Rumble"), 0);
    clickFolder("Bass", true);
    EXPECT_FALSE(bass->isExpanded());
    EXPECT_EQ(list_->getSelectedFolder(), bass);
    EXPECT_LT(folderRow("Deep"), 0);
    // The tree is longer than the pane: the wheel scrolls it and stops at the end.
    ASSERT_TRUE(folders_->hasScrollBar());
    editor_->wheel(80, 100, -50);
    editor_->tick();
    EXPECT_EQ(folders_->getFirstRow(), folders_->getRowCount() - folders_->getVisibleRows());
    editor_->wheel(80, 100, 50);
    EXPECT_EQ(folders_->getFirstRow(), 0);
}

// The folder pane seen at scale 1 and 2.
TEST_F(BrowserPanesEditor, TheFolderPaneDrawsIndentedRowsWithTrianglesAtScaleOneAndTwo) {
    for (const float scale : {1.0f, 2.0f}) {
        open(scale);
        clickFolder("Bass");
        if (!folderNamed("Bass")->isExpanded())
            clickFolder("Bass", true);
        editor_->tick(2);
        const int32_t width = int32_t(400 * scale), height = int32_t(220 * scale);
        const AM_Image shown = vexa_test::imageOfWords(editor_->screen(), width, height);
        EXPECT_EQ(vexa_test::compareWithGuiReference(shown, "browser", scale == 1.0f ? "panes_100" : "panes_200"), "");
        editor_.reset();
        AM_PresetManager::instance().closeLibraries();
    }
}

// The instrument saver's menu offers the save formats without "nksf"; the choice sets the
// format. Preset files dropped on it are loaded, two at once are refused.
TEST_F(BrowserPanesEditor, TheSaverMenuSetsTheFormatAndADroppedPresetIsLoaded) {
    open();
    editor_->queueMenuChoice("h2p extended");
    editor_->press(50, 10, 0, 3);
    editor_->release(50, 10, 0, 3);
    EXPECT_EQ(editor_->viewInterface().getPresetFormat(), 2);
    EXPECT_EQ(saver_->getFormatIndex(), 2);

    const fs::path lead = data() / "Presets" / "VexaKT" / "Lead" / "Saw.h2p";
    editor_->window().injectDrop({fs::canonical(lead).string()}, 50, 10);
    editor_->window().processPendingEvents();
    editor_->tick();
    EXPECT_EQ(list_->getCurrentPresetName(), "Saw");
    EXPECT_EQ(saver_->getDisplayName(), "Saw");
    EXPECT_NEAR(editor_->engineValue("main", "CcOp"), 94.0f, 0.01f);
    const fs::path sub = data() / "Presets" / "VexaKT" / "Bass" / "Sub.h2p";
    editor_->window().injectDrop({fs::canonical(lead).string(), fs::canonical(sub).string()}, 50, 10);
    editor_->window().processPendingEvents();
    editor_->tick();
    EXPECT_EQ(editor_->window().lastDragFeedback(), 0) << "two files are not allowed";
    EXPECT_EQ(list_->getCurrentPresetName(), "Saw");
}

// A click on the saver asks for a name and saves the sound under it: the new preset is the current
// one, and its file holds the engine's sound.
TEST_F(BrowserPanesEditor, TheSaverSavesTheSoundUnderTheNameGivenInItsDialog) {
    open();
    clickFolder("Bass");
    clickPreset("Two");
    ASSERT_NEAR(editor_->engineValue("main", "CcOp"), 72.0f, 0.01f);
    editor_->viewInterface().setPresetSaveKind(1);  // text presets; this host has no program files
    vexa_test::RecordedZenity zenity;
    zenity.answer(0, "Fresh Sound\n");
    editor_->press(50, 10);
    editor_->release(50, 10);
    editor_->tick();
    ASSERT_FALSE(zenity.calls.empty()) << "the save dialog was asked";
    fs::path saved;
    for (const auto& entry : fs::recursive_directory_iterator(data()))
        if (entry.path().filename() == "Fresh Sound.h2p")
            saved = entry.path();
    ASSERT_FALSE(saved.empty()) << "the preset was written";
    EXPECT_EQ(list_->getCurrentPresetName(), "Fresh Sound");
    std::ifstream in(saved, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("CcOp"), std::string::npos);
}

// The row menu renames in place: the typed name renames the file; the same name is discarded
// with its log line. The folder menu creates a subfolder from a typed name.
TEST_F(BrowserPanesEditor, RenameAPresetAndCreateAFolderInPlaceFromTheMenus) {
    open();
    clickFolder("Bass");
    const int32_t r = presetRow("Sub");
    ASSERT_GE(r, 0);
    const float y = 20.0f + float(r) * 16.0f + 8.0f;
    vexa_test::LogCapture log;
    editor_->queueMenuChoice("Rename...");
    editor_->press(200, y, 0, 3);
    editor_->release(200, y, 0, 3);
    ASSERT_TRUE(editor_->viewMan().isTextInputOpen());
    editor_->key(AM_Platform::kKeyReturn);
    EXPECT_EQ(log.countLines("zero length or same name - preset rename discarted"), 1) << log.text();
    const fs::path bass = data() / "Presets" / "VexaKT" / "Bass";
    EXPECT_TRUE(fs::exists(bass / "Sub.h2p"));

    editor_->queueMenuChoice("Rename...");
    editor_->press(200, y, 0, 3);
    editor_->release(200, y, 0, 3);
    ASSERT_TRUE(editor_->viewMan().isTextInputOpen());
    for (int i = 0; i < 3; ++i)
        editor_->key(AM_Platform::kKeyBackSpace);
    editor_->type("Deep Sub");
    editor_->key(AM_Platform::kKeyReturn);
    editor_->tick(2);
    EXPECT_TRUE(fs::exists(bass / "Deep Sub.h2p")) << log.text();
    EXPECT_FALSE(fs::exists(bass / "Sub.h2p"));
    EXPECT_GE(presetRow("Deep Sub"), 0);

    const int32_t row = folderRow("Lead");
    ASSERT_GE(row, 0);
    const float fy = 20.0f + float(row - folders_->getFirstRow()) * 16.0f + 8.0f;
    editor_->queueMenuChoice("Create New...");
    editor_->press(60, fy, 0, 3);
    editor_->release(60, fy, 0, 3);
    ASSERT_TRUE(editor_->viewMan().isTextInputOpen());
    for (int i = 0; i < 3; ++i)
        editor_->key(AM_Platform::kKeyBackSpace);
    editor_->type("  Plucks ");
    editor_->key(AM_Platform::kKeyReturn);
    editor_->tick(2);
    PresetFolder* plucks = list_->getRootFolder()->findFolderByName("Plucks");
    ASSERT_NE(plucks, nullptr) << log.text();
    EXPECT_EQ(plucks->getParent()->getName(), "Lead");
    EXPECT_TRUE(fs::is_directory(static_cast<PresetFileFolder*>(plucks)->getDirectory()));
    EXPECT_EQ(log.countLines("New folder 'Plucks'"), 1);
}

// The row menu marks and unmarks a favourite; the entry of the mark a row carries reads
// "Unmark".
TEST_F(BrowserPanesEditor, TheRowMenuMarksAndUnmarksAFavourite) {
    open();
    clickFolder("Bass");
    const auto markOf = [&](const std::string& name) {
        const int32_t r = presetRow(name);
        return r < 0 || list_->getRows()[size_t(r)].data() == nullptr ? -2 : list_->getRows()[size_t(r)].data()->mark;
    };
    const auto menuOn = [&](const std::string& name, const std::string& choice) {
        const float y = 20.0f + float(presetRow(name)) * 16.0f + 8.0f;
        editor_->queueMenuChoice(choice);
        editor_->press(200, y, 0, 3);
        editor_->release(200, y, 0, 3);
        editor_->tick(2);
    };
    ASSERT_EQ(markOf("Two"), -1);
    menuOn("Two", "Mark as Favourite 1");
    EXPECT_EQ(markOf("Two"), 1);
    EXPECT_EQ(markOf("Sub"), -1) << "an unselected row's menu acts on that row alone";
    menuOn("Two", "Unmark as Favourite 1");
    EXPECT_EQ(markOf("Two"), -1);
    // Junk leaves the list while junk is hidden; "Show Junk" brings it back with its mark.
    const bool junkShown = list_->preferences().isOn(AM_PresetBrowserPrefs::kShowJunk);
    ASSERT_FALSE(junkShown) << "junk is hidden by default";
    menuOn("Two", "Mark as Junk");
    EXPECT_LT(presetRow("Two"), 0);
    menuOn("Sub", "Show Junk");
    EXPECT_NE(list_->preferences().isOn(AM_PresetBrowserPrefs::kShowJunk), junkShown);
    EXPECT_EQ(markOf("Two"), 0);
    menuOn("Two", "Unmark as Junk");
    EXPECT_EQ(markOf("Two"), -1);
}

// Dragged out of the editor, selected rows go as their files; with Shift and Alt as one promised
// "Presets.zip" holding them.
TEST_F(BrowserPanesEditor, RowsDraggedOutGoAsFilesAndWithShiftAndAltAsPresetsZip) {
    open();
    clickFolder("Bass");
    const auto dragOut = [&](const std::string& name, int32_t modifiers) {
        const float y = 20.0f + float(presetRow(name)) * 16.0f + 8.0f;
        editor_->press(200, y, modifiers);
        editor_->advance(300);
        editor_->drag(230, y + 20, modifiers);
        editor_->drag(260, y + 40, modifiers);
        editor_->leave();
        editor_->release(260, y + 40, modifiers);
        editor_->tick();
    };
    dragOut("Two", 0);
    ASSERT_FALSE(editor_->window().startedDrags().empty());
    ASSERT_EQ(editor_->window().startedDrags().back().size(), 1u);
    EXPECT_EQ(fs::path(editor_->window().startedDrags().back().front()).filename(), "Two.h2p");
    dragOut("Wide", AM_ViewControl::kShift | AM_ViewControl::kAlt);
    ASSERT_EQ(editor_->window().startedDrags().size(), 2u);
    ASSERT_EQ(editor_->window().startedDrags().back().size(), 1u);
    const fs::path zip = editor_->window().startedDrags().back().front();
    EXPECT_EQ(zip.filename(), "Presets.zip");
    EXPECT_TRUE(fs::exists(zip));
}

// "auto" with two columns lays the rows out horizontally with one row less per column; a
// click on empty space clears the selection.
TEST_F(BrowserPanesEditor, AutoWithTwoColumnsIsHorizontalWithOneRowLessAndAnEmptyClickClearsTheSelection) {
    open();
    clickFolder("Bass");
    EXPECT_FALSE(selector_->isHorizontal());
    ASSERT_TRUE(selector_->readProperty("Columns", 1, "2"));
    ASSERT_TRUE(selector_->readProperty("ScrollType", 1, "auto"));
    EXPECT_TRUE(selector_->isHorizontal());
    editor_->tick();
    EXPECT_EQ(selector_->getVisibleRows(), 200 / 16 - 1);
    clickPreset("Sub");
    ASSERT_FALSE(list_->getMultiSelection().empty());
    editor_->press(390, 210);
    editor_->release(390, 210);
    EXPECT_TRUE(list_->getMultiSelection().empty());
    ASSERT_TRUE(selector_->readProperty("ScrollType", 1, "vertical"));
    EXPECT_FALSE(selector_->isHorizontal());
}

// The folder menu stores the expansion level ("all levels" then carries the check mark, so the
// headless answer of the same entry still finds it); "Convert to native" is greyed for an ".h2p"
// row while the save format is "native".
TEST_F(BrowserPanesEditor, TheExpandLevelIsStoredAndConvertToNativeIsGreyedForH2p) {
    open();
    const float y = 20.0f + float(folderRow("Local")) * 16.0f + 8.0f;
    editor_->queueMenuChoice("On Open Expand to/all levels");
    editor_->press(60, y, 0, 3);
    editor_->release(60, y, 0, 3);
    const char* level = editor_->viewMan().getPreferenceValue("PresetManager", "Folder Expansion Level", 1);
    ASSERT_NE(level, nullptr);
    EXPECT_STREQ(level, "all levels");
    EXPECT_GE(list_->readFolderExpansionLevel(), 5) << "all levels";

    clickFolder("Bass");
    editor_->queueMenuChoice("native");
    editor_->press(50, 10, 0, 3);
    editor_->release(50, 10, 0, 3);
    ASSERT_EQ(editor_->viewInterface().getPresetFormat(), 0);
    vexa_test::LogCapture log;
    const float row = 20.0f + float(presetRow("Sub")) * 16.0f + 8.0f;
    editor_->queueMenuChoice("Convert to native");
    editor_->press(200, row, 0, 3);
    editor_->release(200, row, 0, 3);
    EXPECT_TRUE(log.has("AM_HeadlessMenuAnswers: no entry to choose for 'Convert to native'")) << log.text();
}

// Only a pane the browser connected takes double clicks, and only right of depth x indent +
// distance: there the folder becomes the directory folder.
TEST_F(BrowserPanesEditor, ADoubleClickRightOfTheIndentMakesTheFolderTheDirectoryFolder) {
    open();
    clickFolder("Bass");
    PresetFolder* bass = folderNamed("Bass");
    const int32_t depth = paneRows()[size_t(folderRow("Bass"))].depth;
    const float y = 20.0f + float(folderRow("Bass") - folders_->getFirstRow()) * 16.0f + 8.0f;
    const auto doubleClick = [&](float x) {
        editor_->press(x, y);
        editor_->release(x, y);
        editor_->press(x, y, 0, 1, 100);
        editor_->release(x, y);
        editor_->tick();
    };
    PresetFolder* before = list_->getDirectoryFolder();
    doubleClick(100);
    EXPECT_EQ(list_->getDirectoryFolder(), before) << "not connected by a browser";
    folders_->setDoubleClickEnabled(true);
    doubleClick(float(depth) * 16.0f + 12.0f - 2.0f);
    EXPECT_EQ(list_->getDirectoryFolder(), before) << "left of depth x indent + distance";
    doubleClick(float(depth) * 16.0f + 12.0f + 20.0f);
    EXPECT_EQ(list_->getDirectoryFolder(), bass);
}

// A folder whose directory vanished sets the list's refresh request when it is clicked; the
// pane's timer then rescans the folders and the folder is gone from the tree.
TEST_F(BrowserPanesEditor, AVanishedFolderIsRescannedAwayByThePanesTimer) {
    open();
    ASSERT_NE(folderNamed("Lead"), nullptr);
    fs::remove_all(data() / "Presets" / "VexaKT" / "Lead");
    clickFolder("Lead");
    for (int i = 0; i < 2000 && folderNamed("Lead") != nullptr; ++i) {
        editor_->tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(folderNamed("Lead"), nullptr);
    EXPECT_FALSE(list_->isRefreshPending());
    EXPECT_NE(folderNamed("Bass"), nullptr);
}

// A row dragged inside the editor onto another folder of the pane moves the preset there.
TEST_F(BrowserPanesEditor, ARowDroppedOnAFolderMovesThePresetThere) {
    open();
    clickFolder("Bass");
    const float y = 20.0f + float(presetRow("Two")) * 16.0f + 8.0f;
    const float leadY = 20.0f + float(folderRow("Lead") - folders_->getFirstRow()) * 16.0f + 8.0f;
    editor_->press(200, y);
    editor_->advance(300);
    editor_->drag(150, y);
    editor_->drag(60, leadY);
    EXPECT_EQ(folders_->getDropTarget(), folderNamed("Lead"));
    editor_->release(60, leadY);
    editor_->tick(2);
    const fs::path presets = data() / "Presets" / "VexaKT";
    EXPECT_TRUE(fs::exists(presets / "Lead" / "Two.h2p"));
    EXPECT_FALSE(fs::exists(presets / "Bass" / "Two.h2p"));
    EXPECT_LT(presetRow("Two"), 0) << "the listed folder no longer shows it";
}

// A row dropped on the "Bank" folder asks for the new bank in place; the typed value becomes the
// preset's bank.
TEST_F(BrowserPanesEditor, ADropOnTheBankFolderAsksForTheNewBankInPlace) {
    open();
    clickFolder("Bass");
    const float y = 20.0f + float(presetRow("Two")) * 16.0f + 8.0f;
    const float bankY = 20.0f + float(folderRow("Bank") - folders_->getFirstRow()) * 16.0f + 8.0f;
    editor_->press(200, y);
    editor_->advance(300);
    editor_->drag(150, y);
    editor_->drag(60, bankY);
    editor_->release(60, bankY);
    ASSERT_TRUE(editor_->viewMan().isTextInputOpen()) << "the folder's prompt is a text input prefilled with new";
    for (int i = 0; i < 3; ++i)
        editor_->key(AM_Platform::kKeyBackSpace);
    editor_->type("Lows");
    editor_->key(AM_Platform::kKeyReturn);
    editor_->tick(2);
    std::ifstream file(data() / "Presets" / "VexaKT" / "Bass" / "Two.h2p");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("'Lows'"), std::string::npos) << text;
}

// A file from another program dropped on a folder is refused while the library is busy, and
// copied into the folder once it is ready again.
TEST_F(BrowserPanesEditor, AFolderDropIsRefusedWhileTheLibraryIsBusy) {
    open();
    const fs::path outside = data_.path() / "Elsewhere" / "Pluck.h2p";
    write(outside, "/*@Meta\n\nAuthor:\n'Di'\n\n*/\n#AM=VexaKT\n#cm=main\nCcOp=50.00\n");
    const float leadY = 20.0f + float(folderRow("Lead") - folders_->getFirstRow()) * 16.0f + 8.0f;
    const fs::path copied = data() / "Presets" / "VexaKT" / "Lead" / "Pluck.h2p";
    list_->getDatabase()->impl()->beginBulkChange();
    editor_->window().injectDrop({fs::canonical(outside).string()}, 60, leadY);
    editor_->window().processPendingEvents();
    EXPECT_EQ(editor_->window().lastDragFeedback(), 0);
    EXPECT_FALSE(fs::exists(copied));
    list_->getDatabase()->impl()->endBulkChange();
    editor_->tick();
    editor_->window().injectDrop({fs::canonical(outside).string()}, 60, leadY);
    editor_->window().processPendingEvents();
    editor_->tick();
    EXPECT_NE(editor_->window().lastDragFeedback(), 0);
    EXPECT_TRUE(fs::exists(copied));
    EXPECT_TRUE(fs::exists(outside)) << "a file from another volume or program is copied";
}

// A drag held at the pane's top edge scrolls the tree up one row each 0.1 s of the pane's clock.
TEST_F(BrowserPanesEditor, ADragHeldAtTheTopEdgeScrollsOneRowEachTenthOfASecond) {
    open();
    clickFolder("Bass");
    int64_t now = 0;
    folders_->setClock([&now] { return now; });
    editor_->wheel(80, 100, -3);
    ASSERT_EQ(folders_->getFirstRow(), 3);
    const float y = 20.0f + float(presetRow("Two")) * 16.0f + 8.0f;
    editor_->press(200, y);
    editor_->advance(300);
    editor_->drag(150, y);
    editor_->drag(80, 22);
    ASSERT_EQ(folders_->getAutoScroll(), 1);
    now += 50'000'000;
    editor_->tick();
    EXPECT_EQ(folders_->getFirstRow(), 3) << "not before 0.1 s";
    now += 60'000'000;
    editor_->tick();
    EXPECT_EQ(folders_->getFirstRow(), 2);
    for (int i = 0; i < 5; ++i) {
        now += 110'000'000;
        editor_->tick();
    }
    EXPECT_EQ(folders_->getFirstRow(), 0) << "not above the first row";
    editor_->release(80, 22);
}

// Both panes keep the label text and the row text settings, each under the property names its
// stored scripts use: written after the control's own lines and read back, not copied by a
// clone (except the text), and the other pane's names are not theirs.
TEST_F(BrowserPanesEditor, ThePanesKeepTheLabelPropertiesUnderTheNamesTheirScriptsUse) {
    open();
    struct Case {
        AM_ViewControl* pane;
        const char* prefix;  // of the four setting names
        size_t textLimit;    // 0: none
    };
    for (const Case& c : {Case{folders_, "label", 62}, Case{selector_, "mLabel", 0}}) {
        SCOPED_TRACE(c.prefix);
        const std::string p = c.prefix, other = p == "label" ? "mLabel" : "label";
        const std::string longText(70, 'x');
        EXPECT_TRUE(c.pane->readProperty("labeltext", 0, longText.c_str()));
        EXPECT_TRUE(c.pane->readProperty((p + "TextAlignment").c_str(), 0, "2"));
        EXPECT_TRUE(c.pane->readProperty((p + "TextVAlignment").c_str(), 0, "0"));
        EXPECT_TRUE(c.pane->readProperty((p + "TextSize").c_str(), 0, "13.5"));
        EXPECT_TRUE(c.pane->readProperty((p + "TextVOffset").c_str(), 0, "-3"));
        EXPECT_FALSE(c.pane->readProperty((p + "TextSize").c_str(), 0, "big")) << "a value that cannot be read";
        EXPECT_FALSE(c.pane->readProperty((other + "TextSize").c_str(), 0, "20")) << "the other pane's name";
        AM_LayoutWriter writer;
        c.pane->writeProperties(writer);
        const std::string name = c.pane->getName();
        const std::string line = "\nPROPERTY control='" + name + "' name='";
        const std::string text = c.textLimit > 0 ? longText.substr(0, c.textLimit) : longText;
        for (const std::string& expected : {line + "labeltext' id='0' value='" + text + "'", line + p + "TextAlignment' id='0' value='2'",
                                            line + p + "TextVAlignment' id='0' value='0'", line + p + "TextSize' id='0' value='13.50'",
                                            line + p + "TextVOffset' id='0' value='-3.00'"})
            EXPECT_NE(writer.text().find(expected), std::string::npos) << expected << "\n" << writer.text();
        EXPECT_EQ(writer.text().find(other + "TextSize"), std::string::npos);

        std::unique_ptr<AM_ViewControl> copy(c.pane->clone());
        ASSERT_NE(copy, nullptr);
        AM_LayoutWriter copied;
        copy->writeProperties(copied);
        EXPECT_NE(copied.text().find(p + "TextSize' id='0' value='13.50'"), std::string::npos) << copied.text();
        EXPECT_NE(copied.text().find(p + "TextVOffset' id='0' value='-3.00'"), std::string::npos);
        EXPECT_EQ(copied.text().find(text), std::string::npos) << "the clone keeps its own label text";
    }
}

// An empty folder shows "folder empty"; a library that another instance scans shows "updating
// database..." (and the folder pane nothing) as soon as its state changes, and input on that
// screen is refused with a log line.
TEST_F(BrowserPanesEditor, TheListSaysFolderEmptyOrUpdatingDatabaseAndRefusesInputWhileItSaysSo) {
    open();
    clickFolder("User");
    ASSERT_TRUE(list_->getRows().empty());
    editor_->tick(2);
    EXPECT_EQ(compareList("list_empty_100"), "");

    clickFolder("Bass");
    clickPreset("Sub");
    ASSERT_EQ(list_->getCurrentPresetName(), "Sub");
    AM_Presets::Database::Impl* library = list_->getDatabase()->impl();
    library->setScanState(2);
    editor_->tick(2);
    ASSERT_EQ(list_->getDatabaseState(), AM_Presets::kStateOtherOwner);
    EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOfWords(editor_->screen(), 400, 220), "browser", "list_updating_100"), "");
    {
        vexa_test::LogCapture log;
        editor_->press(40, 20.0f + 8.0f);
        editor_->release(40, 20.0f + 8.0f);
        editor_->press(200, 20.0f + 2 * 16.0f + 8.0f);
        editor_->release(200, 20.0f + 2 * 16.0f + 8.0f);
        editor_->key(AM_Platform::kKeyDown);
        EXPECT_TRUE(log.contains("Preset list: the library is updating; the click is not carried out"));
        EXPECT_TRUE(log.contains("Preset list: the library is updating; the key is not carried out"));
        EXPECT_TRUE(log.contains("Folder pane: the library is updating; the click is not carried out"));
    }
    EXPECT_EQ(selector_->getDeferredInputCount(), 0u);
    EXPECT_EQ(folders_->getDeferredInputCount(), 0u);
    library->setScanState(0);
    editor_->tick(2);
    ASSERT_EQ(list_->getDatabaseState(), AM_Presets::kStateReady);
    EXPECT_EQ(list_->getCurrentPresetName(), "Sub") << "nothing refused is carried out later";
    editor_->key(AM_Platform::kKeyDown);
    EXPECT_EQ(list_->getCurrentPresetName(), "Two");
}

// Clicks and keys on rows still on the screen when the library turned busy (its state changed
// since the last draw) are kept and carried out in their order by the timer once the library can
// be read; a kept row that is gone by then is logged and skipped.
TEST_F(BrowserPanesEditor, InputOnRowsShownWhenTheLibraryTurnedBusyIsCarriedOutWhenItIsFree) {
    open();
    clickFolder("Bass");
    clickPreset("Sub");
    ASSERT_EQ(list_->getCurrentPresetName(), "Sub");
    AM_Presets::Database::Impl* library = list_->getDatabase()->impl();
    // The library notices the other owner between two draws.
    const auto turnBusy = [&] {
        library->setScanState(2);
        library->onTimer();
        ASSERT_EQ(list_->getDatabaseState(), AM_Presets::kStateOtherOwner);
    };
    turnBusy();
    const float twoY = presetY("Two");
    editor_->press(200, twoY);
    editor_->release(200, twoY);
    editor_->key(AM_Platform::kKeyDown);
    editor_->key(AM_ViewControl::kKeyDelete);  // a question: never kept
    EXPECT_EQ(selector_->getDeferredInputCount(), 2u);
    for (int i = 0; i < 5; ++i)
        editor_->tick();
    EXPECT_EQ(list_->getCurrentPresetName(), "Sub") << "nothing is loaded while the library is busy";
    EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOfWords(editor_->screen(), 400, 220), "browser", "list_updating_100"), "")
        << "the list says so at its next draw";
    library->setScanState(0);
    editor_->tick(2);
    ASSERT_EQ(list_->getDatabaseState(), AM_Presets::kStateReady);
    EXPECT_EQ(list_->getCurrentPresetName(), "Wide") << "the click loaded Two, the key stepped on";
    EXPECT_EQ(selector_->getDeferredInputCount(), 0u);
    EXPECT_EQ(engineName(), "Wide");

    // A kept click whose row has gone when the library is free again.
    turnBusy();
    const float subY = presetY("Sub");
    editor_->press(200, subY);
    editor_->release(200, subY);
    ASSERT_EQ(selector_->getDeferredInputCount(), 1u);
    list_->listFolder(folderNamed("Lead"), true);
    {
        vexa_test::LogCapture log;
        library->setScanState(0);
        editor_->tick(2);
        ASSERT_EQ(list_->getDatabaseState(), AM_Presets::kStateReady);
        EXPECT_TRUE(log.contains("Sub.h2p', clicked while the library was updating, is no longer listed"));
    }
    EXPECT_EQ(list_->getCurrentPresetName(), "Wide");
    EXPECT_EQ(selector_->getDeferredInputCount(), 0u);

    // The folder pane keeps a click on a folder it showed, and lists the folder when it can.
    turnBusy();
    clickFolder("Bass");
    EXPECT_EQ(folders_->getDeferredInputCount(), 1u);
    EXPECT_EQ(list_->getSelectedFolder(), folderNamed("Lead"));
    library->setScanState(0);
    editor_->tick(2);
    ASSERT_EQ(list_->getDatabaseState(), AM_Presets::kStateReady);
    EXPECT_EQ(list_->getSelectedFolder(), folderNamed("Bass"));
    EXPECT_EQ(folders_->getDeferredInputCount(), 0u);
}

// In the vertical layout with two columns, the current preset is brought into view by its line
// within its column, moving the first line as little as possible.
TEST_F(BrowserPanesEditor, TheCurrentPresetIsBroughtIntoViewByItsLineInTwoColumns) {
    for (int i = 0; i < 30; ++i)
        write(presets() / "Lead" / ("P" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".h2p"), preset("Di", 10 + i));
    open();
    clickFolder("Lead");
    ASSERT_EQ(list_->getRows().size(), 31u);
    ASSERT_TRUE(selector_->readProperty("Columns", 1, "2"));
    ASSERT_FALSE(selector_->isHorizontal());
    editor_->tick();
    ASSERT_EQ(selector_->getVisibleRows(), 12);
    // 31 rows in two columns: 16 lines per column, 12 of them shown.
    struct Case {
        int32_t row;
        int32_t firstLine;
    };
    for (const Case& c : {Case{3, 0}, Case{15, 4}, Case{16, 0}, Case{30, 3}, Case{20, 3}, Case{17, 1}}) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(list_->loadItem(list_->getRows()[size_t(c.row)]));
        selector_->makeCurrentPresetVisible();
        EXPECT_EQ(selector_->getFirstLine(), c.firstLine);
        editor_->tick();
        const int32_t line = c.row % 16 - selector_->getFirstLine(), column = c.row / 16;
        EXPECT_EQ(selector_->rowIndexAt(vec2{170.0f + float(column) * 107.0f + 50.0f, 20.0f + float(line) * 16.0f + 8.0f}), c.row)
            << "the row is drawn where a click finds it";
    }
    // A preset that is not in the list is logged and changes nothing.
    ASSERT_TRUE(list_->loadItem(list_->getRows()[0]));
    clickFolder("Bass");
    vexa_test::LogCapture log;
    selector_->makeCurrentPresetVisible();
    EXPECT_TRUE(log.has("makeCurrentPresetVisible failed. name: P00.h2p")) << log.text();
}

// Favourite and junk rows take their own colours, selected or not; a plain selected row the
// highlight; a plain row none.
TEST_F(BrowserPanesEditor, FavouriteAndJunkRowsTakeTheirColoursSelectedOrNot) {
    const std::string skin = std::string(kSkin) +
                             "COLOUR name='fav back' rgba='2E7D32FF'\n"
                             "COLOUR name='fav hilite' rgba='66BB6AFF'\n"
                             "COLOUR name='junk back' rgba='6D4C41FF'\n"
                             "COLOUR name='junk hilite' rgba='A1887FFF'\n"
                             "COLOUR name='fav text' rgba='FFF59DFF'\n"
                             "COLOUR name='junk text' rgba='B0B0B0FF'\n"
                             "PROPERTY control='Presets' name='colour' id='6' value='fav text'\n"
                             "PROPERTY control='Presets' name='colour' id='8' value='fav back'\n"
                             "PROPERTY control='Presets' name='colour' id='9' value='fav hilite'\n"
                             "PROPERTY control='Presets' name='colour' id='10' value='junk text'\n"
                             "PROPERTY control='Presets' name='colour' id='12' value='junk back'\n"
                             "PROPERTY control='Presets' name='colour' id='13' value='junk hilite'\n";
    open(1.0f, skin);
    list_->preferences()[AM_PresetBrowserPrefs::kShowJunk].setValue(true);
    clickFolder("Bass");
    const auto rowOf = [&](const std::string& name) { return &list_->getRows()[size_t(presetRow(name))]; };
    list_->setFavouriteForItems({rowOf("Sub")}, 1);
    list_->setFavouriteForItems({rowOf("Two")}, 0);
    list_->refreshItems(true);
    ASSERT_EQ(list_->getRows().size(), 3u);
    struct Case {
        const char* row;
        bool selected;
        uint32_t back;  // 0xRRGGBB at the right end of the row; 0 for the list's own background
    };
    const Case cases[] = {{"Sub", false, 0x2E7D32}, {"Sub", true, 0x66BB6A}, {"Two", false, 0x6D4C41},
                          {"Two", true, 0xA1887F},  {"Wide", false, 0},      {"Wide", true, 0xE08A2E}};
    for (const bool selected : {false, true}) {
        std::vector<fs::path> selection;
        if (selected)
            for (const PresetListItem& row : list_->getRows())
                selection.push_back(row.getPath());
        list_->setSelection(std::move(selection));
        selector_->invalidate();
        editor_->tick(2);
        EXPECT_EQ(compareList(selected ? "list_marks_selected_100" : "list_marks_100"), "");
        for (const Case& c : cases) {
            if (c.selected != selected)
                continue;
            SCOPED_TRACE(std::string(c.row) + (selected ? " selected" : ""));
            const uint32_t pixel = editor_->window().screenPixel(370, int32_t(presetY(c.row)) + 2) & 0xFFFFFF;
            EXPECT_EQ(pixel, c.back) << std::hex << pixel;
        }
    }
}

// Up and Down step through a library folder (the author "Bob") and on into the next and the
// previous folder of the tree, loading each preset into the engine and showing it in the saver.
TEST_F(BrowserPanesEditor, UpAndDownStepThroughALibraryFolderAndOnIntoItsNeighbours) {
    open();
    ASSERT_NE(folderNamed("Author"), nullptr);
    if (!folderNamed("Author")->isExpanded())
        clickFolder("Author", true);
    for (int i = 0; i < 10 && folderRow("Bob") >= folders_->getFirstRow() + folders_->getVisibleRows(); ++i)
        editor_->wheel(80, 100, -1);
    clickFolder("Bob");
    ASSERT_EQ(list_->getSelectedFolder(), folderNamed("Bob"));
    ASSERT_EQ(list_->getRows().size(), 2u);
    clickPreset("Two");
    struct Step {
        int32_t key;
        const char* name;
        const char* folder;
        float level;
    };
    for (const Step& s : {Step{AM_Platform::kKeyDown, "Wide", "Bob", 83}, Step{AM_Platform::kKeyDown, "Saw", "Cy", 94},
                          Step{AM_Platform::kKeyUp, "Wide", "Bob", 83}, Step{AM_Platform::kKeyUp, "Two", "Bob", 72},
                          Step{AM_Platform::kKeyUp, "Sub", "Ann", 61}}) {
        SCOPED_TRACE(s.name);
        editor_->key(s.key);
        editor_->tick();
        EXPECT_EQ(list_->getCurrentPresetName(), s.name);
        ASSERT_NE(list_->getSelectedFolder(), nullptr);
        EXPECT_EQ(list_->getSelectedFolder()->getName(), s.folder);
        EXPECT_NEAR(editor_->engineValue("main", "CcOp"), s.level, 0.01f);
        EXPECT_EQ(saver_->getDisplayName(), s.name);
    }
}

// With Control, the row menu's "Show in Explorer" gives way to "Show in Browser": from a
// library folder with one row selected it lists the current preset's own directory folder and
// the folder pane scrolls to it; in a directory folder it is greyed.
TEST_F(BrowserPanesEditor, ShowInBrowserListsTheCurrentPresetsDirectoryFolderFromALibraryFolder) {
    open();
    clickFolder("Bass");
    rightClick(200, presetY("Sub"));
    EXPECT_EQ(greyed("Show in Explorer"), 0);
    EXPECT_EQ(greyed("Show in Browser"), -1) << "only with Control";
    rightClick(200, presetY("Sub"), AM_ViewControl::kControl);
    EXPECT_EQ(greyed("Show in Explorer"), -1);
    EXPECT_EQ(greyed("Show in Browser"), 1) << "the list shows a directory folder";

    // The preset's folder scrolled out of the pane, and also hidden under its collapsed parent:
    // the parent opens and the pane scrolls to the folder.
    for (const bool collapsed : {false, true}) {
        SCOPED_TRACE(collapsed ? "parent collapsed" : "parent open");
        editor_->wheel(80, 100, 50);
        editor_->tick();
        clickFolder("Bass");
        if (folderNamed("Bass")->isExpanded() == collapsed)
            clickFolder("Bass", true);
        ASSERT_EQ(folderRow("Deep") < 0, collapsed);
        if (!folderNamed("Author")->isExpanded())
            clickFolder("Author", true);
        editor_->wheel(80, 100, -50);
        editor_->tick();
        clickFolder("Ann");
        clickPreset("Rumble");
        ASSERT_EQ(list_->getCurrentPresetName(), "Rumble");
        ASSERT_EQ(list_->getMultiSelection().size(), 1u);
        const int32_t firstRowBefore = folders_->getFirstRow();
        ASSERT_GT(firstRowBefore, folderRow("Deep")) << "the folder of the preset is scrolled out of the pane";
        editor_->queueMenuChoice("Show in Browser");
        rightClick(200, presetY("Rumble"), AM_ViewControl::kControl);
        EXPECT_TRUE(folderNamed("Bass")->isExpanded());
        ASSERT_GE(folderRow("Deep"), 0);
        ASSERT_NE(list_->getSelectedFolder(), nullptr);
        EXPECT_EQ(list_->getSelectedFolder(), folderNamed("Deep"));
        EXPECT_EQ(list_->findCurrentItem().second, presetRow("Rumble"));
        EXPECT_LE(folders_->getFirstRow(), folderRow("Deep")) << "the folder pane scrolled to the folder";
        EXPECT_LT(folderRow("Deep"), folders_->getFirstRow() + folders_->getVisibleRows());
        EXPECT_EQ(list_->getCurrentPresetName(), "Rumble");
    }

    // Two rows selected: greyed.
    editor_->wheel(80, 100, 50);
    clickFolder("Bass");
    clickPreset("Sub");
    clickPreset("Two", AM_ViewControl::kShift);
    rightClick(200, presetY("Two"), AM_ViewControl::kControl);
    EXPECT_EQ(greyed("Show in Browser"), 1);
}

// Alt on the instrument saver saves the current preset: over its file, or as a copy in "User"
// while "Always Save Into User Folder" is on (the default); with Shift it then loads the next
// preset, with Control the previous one; nothing is saved while the library is busy. A fresh
// saver starts with format 1 and the save kind of the adapter's own program file.
TEST_F(BrowserPanesEditor, AltClicksOnTheSaverSaveTheCurrentPresetAndStepWithShiftOrControl) {
    open();
    EXPECT_EQ(saver_->getFormatIndex(), 1);
    EXPECT_EQ(editor_->viewInterface().getPresetSaveKind(), 0);
    editor_->viewInterface().setPresetSaveKind(1);  // text presets; this host has no program files
    auto* user = dynamic_cast<PresetFileFolder*>(folderNamed("User"));
    ASSERT_NE(user, nullptr);
    clickFolder("Bass");
    clickPreset("Two");
    AM_Presets::Database::Impl* library = list_->getDatabase()->impl();
    struct Case {
        int32_t modifiers;
        bool intoUser;
        bool busy;
        const char* saved;  // the preset saved, or null
        const char* after;  // the current preset then
    };
    const int32_t alt = AM_ViewControl::kAlt, shift = AM_ViewControl::kShift, control = AM_ViewControl::kControl;
    for (const Case& c : {Case{alt | shift, false, false, "Two", "Wide"}, Case{alt | control, false, false, "Wide", "Two"},
                          Case{alt, false, false, "Two", "Two"}, Case{alt | control, false, true, nullptr, "Two"},
                          Case{alt, true, false, "Two", "Two"}}) {
        SCOPED_TRACE(std::to_string(c.modifiers) + (c.intoUser ? " into User" : "") + (c.busy ? " busy" : ""));
        list_->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(c.intoUser);
        // Every file of the folder gets a comment that no saved file has.
        for (const char* name : {"Two", "Wide"})
            write(presets() / "Bass" / (std::string(name) + ".h2p"), preset("Bob", 50) + "/* left alone */\n");
        waitForLibrary();
        if (c.busy) {
            library->setScanState(2);
            editor_->tick();
        }
        editor_->press(50, 10, c.modifiers);
        editor_->release(50, 10, c.modifiers);
        editor_->tick();
        for (const char* name : {"Two", "Wide"}) {
            const bool saved = c.saved != nullptr && std::string(name) == c.saved;
            EXPECT_EQ(fileText(presets() / "Bass" / (std::string(name) + ".h2p")).find("left alone") == std::string::npos, saved && !c.intoUser)
                << name;
            EXPECT_EQ(fs::exists(user->getDirectory() / (std::string(name) + ".h2p")), saved && c.intoUser) << name;
        }
        if (c.busy) {
            library->setScanState(0);
            editor_->tick();
        }
        EXPECT_EQ(list_->getCurrentPresetName(), c.after);
        EXPECT_EQ(saver_->getDisplayName(), c.after);
        EXPECT_TRUE(c.intoUser || list_->getRows().size() == 3u) << "a preset saved over keeps its one library entry";
    }
    EXPECT_NE(fileText(user->getDirectory() / "Two.h2p").find("CcOp"), std::string::npos);
}

// Module savers cut a name to their parameter's capacity less one byte at a character boundary;
// "Paste" takes the settings copied from a saver of the same module type only. A tuning saver
// offers to load one dropped tune file and refuses two files or a module preset.
TEST_F(BrowserPanesEditor, ModuleSaversCutNamesAndPasteOnlyTheirTypeAndTheTuningSaverTakesATuneFile) {
    open(1.0f, kSaversSkin);
    auto* osc1 = editor_->find<AM_View_PresetSaver>("Osc1 Saver");
    auto* osc2 = editor_->find<AM_View_PresetSaver>("Osc2 Saver");
    auto* mseg = editor_->find<AM_View_PresetSaver>("Mseg Saver");
    auto* tune = editor_->find<AM_View_PresetSaver>("Tune Saver");
    ASSERT_TRUE(osc1 != nullptr && osc2 != nullptr && mseg != nullptr && tune != nullptr);
    EXPECT_EQ(osc1->getPresetKind(), AM_View_PresetSaver::kModuleKind);
    EXPECT_EQ(tune->getPresetKind(), AM_View_PresetSaver::kTuningKind);
    EXPECT_EQ(osc1->getPresetType(), "Oscillator1");

    // The text a saver sent comes back to it as its port's value, as the host reports it.
    const auto echo = [&](AM_View_PresetSaver* saver) {
        const std::string sent = editor_->viewInterface().texts.back();
        saver->setPortValue(AM_View_PresetSaver::kPresetPort, reinterpret_cast<const float*>(sent.c_str()));
    };
    struct Name {
        std::string typed;
        std::string shown;
    };
    const std::string e = "\xC3\xA9";  // two bytes
    for (const Name& n : {Name{std::string(40, 'a'), std::string(31, 'a')}, Name{std::string(30, 'b') + e + e + e, std::string(30, 'b')},
                          Name{"Short", "Short"}}) {
        ASSERT_TRUE(osc1->setPresetName(n.typed));
        ASSERT_FALSE(editor_->viewInterface().texts.empty());
        EXPECT_EQ(editor_->viewInterface().texts.back(), n.shown) << n.typed;
        echo(osc1);
        EXPECT_EQ(osc1->getDisplayName(), n.shown) << n.typed;
    }

    const auto saverMenu = [&](AM_View_PresetSaver* saver, const std::string& choice) {
        if (!choice.empty())
            editor_->queueMenuChoice(choice);
        const AM_Rect b = saver->getBounds();
        rightClick(b.x + 5, b.y + 5);
    };
    saverMenu(osc1, "Copy");
    ASSERT_NE(AM_View_PresetSaver::settingsClipboard(), nullptr);
    EXPECT_EQ(AM_View_PresetSaver::settingsClipboard()->presetName, "Short");
    saverMenu(osc2, "");
    EXPECT_EQ(greyed("Paste"), 0) << "another oscillator is of the same module type";
    saverMenu(mseg, "");
    EXPECT_EQ(greyed("Paste"), 1);
    saverMenu(osc2, "Paste");
    editor_->tick();
    EXPECT_EQ(editor_->viewInterface().texts.back(), "Short");
    echo(osc2);
    EXPECT_EQ(osc2->getDisplayName(), "Short");
    const std::string msegName = mseg->getDisplayName();
    saverMenu(mseg, "Paste");
    editor_->tick();
    EXPECT_EQ(mseg->getDisplayName(), msegName);

    const fs::path tun = data_.path() / "Tunings" / "Just.tun";
    write(tun, "[Tuning]\nNote 0=0\n");
    const fs::path other = data_.path() / "Tunings" / "Werck.tun";
    write(other, "[Tuning]\nNote 0=0\n");
    struct Drop {
        int32_t type;
        std::vector<fs::path> paths;
        std::string shown;
    };
    for (const Drop& d : {Drop{AM_Clipboard::tuning, {tun}, "Load Tune File Just"}, Drop{AM_Clipboard::tuning, {tun, other}, "Not Allowed"},
                          Drop{AM_Clipboard::modulePreset, {presets() / "Bass" / "Sub.h2p"}, "Not Allowed"}}) {
        SCOPED_TRACE(d.shown + " " + std::to_string(d.paths.size()));
        AM_DragDrop::Session session = browser_test::drag({browser_test::files(d.type, d.paths)}, AM_DragDrop::kEffectCopy);
        DropFeedback feedback;
        tune->getDropFeedback(feedback, session);
        EXPECT_EQ(browser_test::shown(feedback), d.shown);
        EXPECT_EQ(feedback.count, d.shown == "Not Allowed" ? 0 : 1);
    }
    // From another program through the window: the file is recognised as a tune file.
    editor_->window().injectDrop({fs::canonical(tun).string()}, 360, 10);
    editor_->window().processPendingEvents();
    editor_->tick();
    EXPECT_NE(editor_->window().lastDragFeedback(), 0);
}

// The folder menu: "Consolidate Library" (when its preference is on) and "Show in Explorer" in
// place of "Refresh" and "Open in Explorer" while Control is held.
TEST_F(BrowserPanesEditor, TheFolderMenuTakesItsControlVariants) {
    open();
    struct Case {
        bool consolidate;
        int32_t modifiers;
        std::vector<std::string> shown, left;
    };
    const int32_t control = AM_ViewControl::kControl;
    for (const Case& c : {Case{false, 0, {"Refresh", "Open in Explorer"}, {"Consolidate Library", "Show in Explorer"}},
                          Case{false, control, {"Refresh", "Show in Explorer"}, {"Consolidate Library", "Open in Explorer"}},
                          Case{true, 0, {"Refresh", "Open in Explorer"}, {"Consolidate Library", "Show in Explorer"}},
                          Case{true, control, {"Consolidate Library", "Show in Explorer"}, {"Refresh", "Open in Explorer"}}}) {
        SCOPED_TRACE(std::to_string(c.consolidate) + " " + std::to_string(c.modifiers));
        list_->preferences()[AM_PresetBrowserPrefs::kConsolidateLibrary].setValue(c.consolidate);
        editor_->queueMenuCancel();
        rightClick(60, folderY("Lead"), c.modifiers);
        for (const std::string& entry : c.shown)
            EXPECT_EQ(greyed(entry), 0) << entry;
        for (const std::string& entry : c.left)
            EXPECT_EQ(greyed(entry), -1) << entry;
        EXPECT_EQ(greyed("Create New..."), 0);
        EXPECT_EQ(greyed("Rename ..."), 0);
    }
}

// Names typed into the folder pane that are blank, unchanged or cancelled change nothing; blank
// ones and renames say so in the log.
TEST_F(BrowserPanesEditor, BlankUnchangedOrCancelledFolderNamesAreDiscarded) {
    open();
    struct Case {
        const char* entry;
        const char* typed;  // after the prefilled text is cleared; null keeps it
        bool cancel;
        const char* log;    // the line logged once, or null for none of the two
    };
    const char* const created = "zero length - preset folder creation discarted";
    const char* const renamed = "zero length - preset folder rename discarted";
    for (const Case& c : {Case{"Create New...", "   ", false, created}, Case{"Create New...", nullptr, true, nullptr},
                          Case{"Rename ...", nullptr, false, renamed}, Case{"Rename ...", "  ", false, renamed},
                          Case{"Rename ...", "Other", true, renamed}}) {
        SCOPED_TRACE(std::string(c.entry) + " '" + (c.typed != nullptr ? c.typed : "") + "'" + (c.cancel ? " cancelled" : ""));
        const std::vector<std::string> before = [&] {
            std::vector<std::string> names;
            for (const auto& row : paneRows())
                names.push_back(row.folder->getName());
            return names;
        }();
        vexa_test::LogCapture log;
        editor_->queueMenuChoice(c.entry);
        rightClick(60, folderY("Lead"));
        ASSERT_TRUE(editor_->viewMan().isTextInputOpen());
        if (c.typed != nullptr) {
            for (int i = 0; i < 8; ++i)
                editor_->key(AM_Platform::kKeyBackSpace);
            editor_->type(c.typed);
        }
        editor_->key(c.cancel ? AM_Platform::kKeyEscape : AM_Platform::kKeyReturn);
        editor_->tick(2);
        EXPECT_FALSE(editor_->viewMan().isTextInputOpen());
        EXPECT_EQ(log.countLines(created), c.log == created ? 1 : 0) << log.text();
        EXPECT_EQ(log.countLines(renamed), c.log == renamed ? 1 : 0) << log.text();
        std::vector<std::string> after;
        for (const auto& row : paneRows())
            after.push_back(row.folder->getName());
        EXPECT_EQ(after, before);
        EXPECT_TRUE(fs::is_directory(presets() / "Lead"));
        EXPECT_FALSE(fs::exists(presets() / "Lead" / "new"));
    }
}

// While a sound-set operation runs, a file from another program is refused by the folder pane
// and by the list; once it has ended the same drops copy the file.
TEST_F(BrowserPanesEditor, DropsOnThePanesAreRefusedWhileASoundSetOperationRuns) {
    BusyArchives archives;
    open();
    AM_ViewHooks::get().archiveReceivers = &archives;
    clickFolder("Lead");
    const fs::path outside = data_.path() / "Elsewhere" / "Pluck.h2p";
    write(outside, "/*@Meta\n\nAuthor:\n'Di'\n\n*/\n#AM=VexaKT\n#cm=main\nCcOp=50.00\n");
    const fs::path copied = presets() / "Lead" / "Pluck.h2p";
    struct Case {
        const char* pane;
        float x, y;
    };
    for (const Case& c : {Case{"folder pane", 60, folderY("Lead")}, Case{"list", 250, 150}}) {
        SCOPED_TRACE(c.pane);
        archives.running = true;
        ASSERT_TRUE(editor_->viewMan().setArchiveReceiver(new AM_DragDrop::Receiver()));
        editor_->window().injectDrop({fs::canonical(outside).string()}, c.x, c.y);
        editor_->window().processPendingEvents();
        editor_->tick();
        EXPECT_EQ(editor_->window().lastDragFeedback(), 0);
        EXPECT_FALSE(fs::exists(copied));
        archives.running = false;
        editor_->window().injectDrop({fs::canonical(outside).string()}, c.x, c.y);
        editor_->window().processPendingEvents();
        editor_->tick(2);
        EXPECT_NE(editor_->window().lastDragFeedback(), 0);
        EXPECT_TRUE(fs::exists(copied));
        fs::remove(copied);
        waitForLibrary();
    }
    editor_.reset();
    AM_ViewHooks::get().archiveReceivers = nullptr;
}

// With "Always Save Into User Folder" on, a row outside "User" offers "Copy to User Folder" in
// place of "Duplicate", and the copy lands in "User"; without it "Duplicate" copies in place.
TEST_F(BrowserPanesEditor, CopyToUserFolderTakesThePlaceOfDuplicateForRowsOutsideUser) {
    open();
    auto* user = dynamic_cast<PresetFileFolder*>(folderNamed("User"));
    ASSERT_NE(user, nullptr);
    const auto count = [](const fs::path& directory) {
        size_t n = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(directory, error))
            n += entry.path().extension() == ".h2p" ? 1 : 0;
        return n;
    };
    clickFolder("Bass");
    const size_t inBass = count(presets() / "Bass");
    list_->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(true);
    editor_->queueMenuChoice("Copy to User Folder");
    rightClick(200, presetY("Sub"));
    EXPECT_EQ(greyed("Duplicate"), -1);
    editor_->tick(2);
    EXPECT_EQ(count(user->getDirectory()), 1u);
    EXPECT_EQ(count(presets() / "Bass"), inBass);
    waitForLibrary();

    list_->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(false);
    clickFolder("Bass");
    editor_->queueMenuChoice("Duplicate");
    rightClick(200, presetY("Sub"));
    EXPECT_EQ(greyed("Copy to User Folder"), -1);
    editor_->tick(2);
    EXPECT_EQ(count(presets() / "Bass"), inBass + 1);
    EXPECT_EQ(count(user->getDirectory()), 1u);
    waitForLibrary();

    // A row inside "User" is duplicated there, whatever the preference.
    list_->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(true);
    clickFolder("User");
    ASSERT_EQ(list_->getRows().size(), 1u);
    editor_->queueMenuChoice("Duplicate");
    rightClick(200, 28);
    editor_->tick(2);
    EXPECT_EQ(count(user->getDirectory()), 2u);
}

// "Move to Recycle Bin" from the row menu takes the selected rows' files away (they go to the
// trash, not to nothing); the editor's Undo brings them back into the list.
TEST_F(BrowserPanesEditor, RowsMovedToTheRecycleBinComeBackWithUndo) {
    open();
    clickFolder("Bass");
    clickPreset("Two");
    clickPreset("Wide", AM_ViewControl::kShift);
    ASSERT_EQ(selectedNames().size(), 2u);
    editor_->queueMenuChoice("Move to Recycle Bin");
    rightClick(200, presetY("Wide"));
    editor_->tick(2);
    for (const char* name : {"Two", "Wide"}) {
        EXPECT_FALSE(fs::exists(presets() / "Bass" / (std::string(name) + ".h2p"))) << name;
        EXPECT_LT(presetRow(name), 0) << name;
    }
    EXPECT_TRUE(fs::exists(presets() / "Bass" / "Sub.h2p")) << "an unselected row stays";
    ASSERT_TRUE(editor_->viewMan().undo());
    editor_->tick(2);
    for (const char* name : {"Two", "Wide"}) {
        EXPECT_TRUE(fs::exists(presets() / "Bass" / (std::string(name) + ".h2p"))) << name;
        EXPECT_GE(presetRow(name), 0) << name;
    }
}

// A drag from a preset view of another preset type is answered "Not Allowed" by the list; one
// from a view of the list's own type is taken by the selected folder.
TEST_F(BrowserPanesEditor, TheListRefusesDragsFromAnotherPresetType) {
    open();
    clickFolder("Lead");
    const fs::path outside = data_.path() / "Elsewhere" / "Pluck.h2p";
    struct Case {
        std::string source;
        bool allowed;
    };
    for (const Case& c : {Case{"OSC", false}, Case{list_->getPresetTypeShortName(), true}, Case{"", true}}) {
        SCOPED_TRACE(c.source);
        write(outside, "/*@Meta\n\nAuthor:\n'Di'\n\n*/\n#AM=VexaKT\n#cm=main\nCcOp=50.00\n");
        OtherPresetView view(c.source);
        AM_DragDrop::Session session = browser_test::drag({browser_test::files(AM_Clipboard::patch, {outside})},
                                                          AM_DragDrop::kEffectCopy | AM_DragDrop::kEffectMove, 0, &view);
        DropFeedback feedback;
        selector_->getDropFeedback(feedback, session);
        EXPECT_EQ(feedback.isAllowed(), c.allowed);
        EXPECT_EQ(feedback.message == "Not Allowed", !c.allowed) << feedback.message;
        EXPECT_EQ(selector_->acceptDrop(session), c.allowed);
        EXPECT_EQ(fs::exists(presets() / "Lead" / "Pluck.h2p"), c.allowed);
        fs::remove(presets() / "Lead" / "Pluck.h2p");
        editor_->tick(2);
    }
}

// Over the folder pane too, a drag from a preset view of another preset type is "Not Allowed"
// and moves nothing; one from a view of the pane's own type is taken by the folder under it.
TEST_F(BrowserPanesEditor, TheFolderPaneRefusesDragsFromAnotherPresetType) {
    open();
    clickFolder("Bass");
    struct Case {
        std::string source;
        bool taken;
    };
    for (const Case& c : {Case{"OSC", false}, Case{list_->getPresetTypeShortName(), true}}) {
        SCOPED_TRACE(c.source);
        OtherPresetView view(c.source, {fs::canonical(presets() / "Bass" / "Two.h2p")});
        const float y = presetY("Two"), leadY = folderY("Lead");
        editor_->press(200, y);
        editor_->viewMan().beginDragSource(&view, vec2{200, y});
        editor_->advance(300);
        editor_->drag(150, y);
        editor_->drag(60, leadY);
        EXPECT_EQ(folders_->getDropTarget() == folderNamed("Lead"), c.taken);
        editor_->release(60, leadY);
        editor_->tick(2);
        EXPECT_EQ(fs::exists(presets() / "Lead" / "Two.h2p"), c.taken);
        EXPECT_NE(fs::exists(presets() / "Bass" / "Two.h2p"), c.taken);
    }
}

}  // namespace

// A folder pane that first shows after the library is ready (as the browser behind the editor's
// "Presets" tab does) opens at its first row with the selected folder in view, however often the
// library announced itself ready while the pane was hidden: a pane that has never been drawn
// does not know its height, so it brings the folder into view when it is drawn.
TEST_F(BrowserPanesEditor, AFolderPaneShownOnlyAfterTheLibraryIsReadyOpensWithTheSelectedFolderInView) {
    std::string skin = kSkin;
    const std::string pane = "CONTROL type='PresetManager' name='Folders' parent='Root' bounds='0 20 160 200'";
    ASSERT_NE(skin.find(pane), std::string::npos);
    skin.replace(skin.find(pane), pane.size(),
                 pane + " layerMask='2'\nPROPERTY control='Root' name='layer' id='0' value='Play'\n"
                        "PROPERTY control='Root' name='layer' id='1' value='Presets'");
    auto* root = [&] {
        open(1.0f, skin);
        return editor_->find<AM_View_Pane>("Root");
    }();
    ASSERT_NE(root, nullptr);
    ASSERT_FALSE(folders_->isVisible(true));
    ASSERT_EQ(list_->getSelectedFolder(), folderNamed("Local"));
    ASSERT_EQ(folderRow("Local"), 0);
    struct Case {
        const char* folder;
        int32_t readyAnnouncements;
    };
    for (const Case& c : {Case{"Local", 1}, Case{"Local", 2}, Case{"Cy", 1}, Case{"Cy", 2}}) {
        SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.readyAnnouncements));
        root->showLayer(0);
        editor_->tick();
        list_->listFolder(folderNamed(c.folder), true);
        for (int32_t i = 0; i < c.readyAnnouncements; ++i)
            list_->databaseStateChanged(list_->getDatabase().get(), AM_Presets::kStateReady, true);
        root->showLayer(1);
        editor_->tick(2);
        ASSERT_TRUE(folders_->isVisible(true));
        ASSERT_TRUE(folders_->hasScrollBar()) << "the tree is longer than the pane";
        const int32_t row = folderRow(c.folder), visible = folders_->getVisibleRows();
        EXPECT_EQ(folders_->getFirstRow(), std::max(0, row - visible + 1)) << "the least scroll that shows the folder";
    }
    // A wheel step before the next draw is not undone by it.
    folders_->scrollToSelectedFolder();
    editor_->wheel(80, 100, 1);
    editor_->tick();
    EXPECT_EQ(folders_->getFirstRow(), folderRow("Cy") - folders_->getVisibleRows());
}

// A folder name longer than a narrow pane's rows is cut at the left edge of the scroll-bar area:
// the text reaches that edge and nothing of it shows between the edge and the bar's track nor in
// the track around the thumb.
TEST_F(BrowserPanesEditor, ANarrowFolderPaneCutsLongNamesLeftOfItsScrollBar) {
    std::string skin = kSkin;
    const std::string pane = "bounds='0 20 160 200'";
    ASSERT_NE(skin.find(pane), std::string::npos);
    skin.replace(skin.find(pane), pane.size(), "bounds='0 20 90 200'");
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        open(scale, skin);
        editor_->tick(2);
        ASSERT_TRUE(folders_->hasScrollBar());
        const int32_t row = folderRow("Saved Searches") - folders_->getFirstRow();
        ASSERT_GE(row, 0);
        ASSERT_LT(row, folders_->getVisibleRows());
        // Pixels of the row's text are the only ones brighter than the scroll bar's grey.
        const auto inked = [&](float left, float right) {
            int32_t count = 0;
            for (float y = 20.0f + float(row) * 16.0f; y < 20.0f + float(row + 1) * 16.0f; y += 1.0f / scale)
                for (float x = left; x < right; x += 1.0f / scale) {
                    const uint32_t p = editor_->window().screenPixel(int32_t(x * scale), int32_t(y * scale));
                    count += ((p >> 16) & 0xFF) > 0x90 || ((p >> 8) & 0xFF) > 0x90 || (p & 0xFF) > 0x90 ? 1 : 0;
                }
            return count;
        };
        EXPECT_GT(inked(60.0f, 74.0f), 0) << "the name runs up to the scroll-bar area";
        EXPECT_EQ(inked(74.0f, 90.0f), 0) << "the name is drawn under the scroll bar";
        editor_.reset();
        AM_PresetManager::instance().closeLibraries();
    }
}
