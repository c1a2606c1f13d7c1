// The whole preset browser as a skin places it (its 24 named children, the inspector, the tag
// filter and a tagger beside it) in an editor on the real engine, over a small library with the
// product's tag list: what it draws, the keys that move between its panes, the tagger's hold on
// the save rules, and bad texts in the metadata, the tags and the search field.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/AM_Browser.h"
#include "browser/AM_View_PresetBrowser.h"
#include "browser/AM_View_PresetInspector.h"
#include "browser/AM_View_PresetManager.h"
#include "browser/AM_View_PresetSelector.h"
#include "browser/AM_View_PresetTagger.h"
#include "controls/AM_Controls.h"
#include "controls/AM_View_Label.h"
#include "controls/AM_View_TextInput.h"
#include "foundation/AM_FolderResolver.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_ViewHooks.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/PixelCompare.h"
#include "platform/AM_EditorWindow.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_SearchItem.h"
#include "presetdb/AM_TagDescription.h"
#include "presets/AM_PresetBrowserPrefs.h"
#include "presets/AM_PresetManager.h"
#include "presets/AM_PresetViews.h"
#include "presets/ModulePresetList.h"
#include "presets/PresetFolder.h"
#include "presets/PresetListItem.h"
#include "support/LogCapture.h"
#include "support/SourceFolder.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A button of the skin with its caption.
std::string button(const std::string& name, const std::string& bounds, const std::string& parent, const std::string& caption) {
    return "CONTROL type='Button On-Off' name='" + name + "' bounds='" + bounds + "' parent='" + parent + "' layerMask='FFFFFFFF'\n"
           "PROPERTY control='" + name + "' name='colour' id='0' value='b field'\n"
           "PROPERTY control='" + name + "' name='colour' id='1' value='b line'\n"
           "CONTROL type='Label' name='" + name + " Caption' bounds='0 2 34 14' parent='" + name + "' layerMask='FFFFFFFF'\n"
           "PROPERTY control='" + name + " Caption' name='colour' id='1' value='b text'\n"
           "PROPERTY control='" + name + " Caption' name='FontSize' id='0' value='8'\n"
           "PROPERTY control='" + name + " Caption' name='parentLabel' id='0' value='yes'\n"
           "PROPERTY control='" + name + " Caption' name='clickThrough' id='0' value='yes'\n"
           "PROPERTY control='" + name + " Caption' name='labeltext' id='0' value='" + caption + "'\n";
}

std::string stack(const std::string& name, const std::string& bounds, const std::string& parent, int orientation) {
    return "CONTROL type='Layout-Stack' name='" + name + "' bounds='" + bounds + "' parent='" + parent + "' layerMask='FFFFFFFF'\n"
           "PROPERTY control='" + name + "' name='orientation' id='0' value='" + std::to_string(orientation) + "'\n"
           "PROPERTY control='" + name + "' name='spacing' id='0' value='2'\n";
}

std::string colours(const std::string& name, std::initializer_list<std::pair<int, const char*>> slots) {
    std::string lines;
    for (const auto& [id, colour] : slots)
        lines += "PROPERTY control='" + name + "' name='colour' id='" + std::to_string(id) + "' value='" + colour + "'\n";
    return lines;
}

// The browser (460 x 320, three columns of 150 with a gap of 4) and a tagger of the categories
// beside it, the browser's children as the product's skin places them.
std::string skin() {
    std::string s =
        "COLOUR name='b page' rgba='242932FF'\n"
        "COLOUR name='b field' rgba='15181DFF'\n"
        "COLOUR name='b line' rgba='3A4150FF'\n"
        "COLOUR name='b text' rgba='D8DCE0FF'\n"
        "COLOUR name='b accent' rgba='FF9A2EFF'\n"
        "CONTROL type='Pane' name='Root' bounds='0 0 600 320'\n"
        "PROPERTY control='Root' name='colour' id='0' value='b page'\n"
        "CONTROL type='PresetBrowser' name='Browser' bounds='0 0 460 320' parent='Root' layerMask='FFFFFFFF'\n"
        "PROPERTY control='Browser' name='colour' id='0' value='b page'\n"
        "PROPERTY control='Browser' name='colour' id='1' value='b line'\n"
        "PROPERTY control='Browser' name='columns' id='0' value='3'\n"
        "PROPERTY control='Browser' name='spacing' id='0' value='4'\n";
    s += stack("_PresetManagerStack", "0 0 150 320", "Browser", 0);
    s += stack("Modes", "0 0 150 18", "_PresetManagerStack", 1);
    s += button("_DirectoryButton", "0 0 34 18", "Modes", "Dir");
    s += button("_SearchButton", "36 0 34 18", "Modes", "Tags");
    s += button("_ShowEmptyFoldersButton", "72 0 34 18", "Modes", "Empty");
    s += button("_ShowJunkButton", "108 0 34 18", "Modes", "Junk");
    s += stack("_PresetManagerFrameStack", "0 20 150 300", "_PresetManagerStack", 0);
    s += "CONTROL type='PresetManager' name='_PresetManagerView' bounds='0 0 150 300' parent='_PresetManagerFrameStack' layerMask='FFFFFFFF'\n";
    s += colours("_PresetManagerView", {{0, "b field"}, {1, "b text"}, {2, "b accent"}, {3, "b field"}, {4, "b line"}, {5, "b accent"}});
    s += stack("_TagFilterFrameStack", "0 20 150 300", "_PresetManagerStack", 0);
    s += "CONTROL type='TagFilter' name='_TagFilterView' bounds='0 0 150 300' parent='_TagFilterFrameStack' layerMask='FFFFFFFF'\n";
    s += colours("_TagFilterView", {{0, "b field"}, {1, "b line"}, {2, "b page"}, {3, "b text"}, {7, "b field"}, {8, "b line"}, {9, "b text"},
                                    {10, "b accent"}, {11, "b line"}, {12, "b field"}});
    s += stack("_PresetSelectorStack", "0 0 150 320", "Browser", 0);
    s += stack("Search", "0 0 150 18", "_PresetSelectorStack", 1);
    s += "CONTROL type='TextInput' name='_SearchTextInput' bounds='0 0 70 18' parent='Search' layerMask='FFFFFFFF'\n";
    s += colours("_SearchTextInput", {{0, "b field"}, {1, "b page"}, {2, "b text"}, {3, "b line"}, {4, "b line"}, {6, "b accent"}});
    s += "CONTROL type='StateButton' name='_DatabaseUpdateIndicator' bounds='72 0 40 18' parent='Search' layerMask='FFFFFFFF'\n";
    s += button("_ViewMenuButtonPS", "114 0 34 18", "Search", "View");
    s += button("_ViewMenuButtonPI", "114 0 34 18", "Search", "View");
    s += stack("_DisplayRootStack", "0 20 150 18", "_PresetSelectorStack", 1);
    s += button("_FolderUpButton", "0 0 34 18", "_DisplayRootStack", "Up");
    s += "CONTROL type='Label' name='_DisplayPathLabel' bounds='36 0 78 18' parent='_DisplayRootStack' layerMask='FFFFFFFF'\n";
    s += "PROPERTY control='_DisplayPathLabel' name='labeltext' id='0' value=''\n";
    s += colours("_DisplayPathLabel", {{1, "b text"}});
    s += button("_ClearFolderButton", "116 0 34 18", "_DisplayRootStack", "Clear");
    s += "CONTROL type='PresetSelector' name='_PresetSelectorView' bounds='0 40 150 260' parent='_PresetSelectorStack' layerMask='FFFFFFFF'\n";
    s += colours("_PresetSelectorView", {{0, "b field"}, {1, "b text"}, {2, "b accent"}, {3, "b field"}, {4, "b line"}, {5, "b accent"}});
    s += stack("Restore", "0 302 150 18", "_PresetSelectorStack", 1);
    s += button("_RestoreButton", "0 0 34 18", "Restore", "Back");
    s += "CONTROL type='Label' name='_RestoreLabel' bounds='36 0 114 18' parent='Restore' layerMask='FFFFFFFF'\n";
    s += "PROPERTY control='_RestoreLabel' name='labeltext' id='0' value=''\n";
    s += colours("_RestoreLabel", {{1, "b text"}});
    s += stack("_PresetInspectorStack", "0 0 150 320", "Browser", 0);
    s += button("_ShowTagInspectorButton", "0 0 34 18", "_PresetInspectorStack", "Tags");
    s += "CONTROL type='PresetInspector' name='_PresetInspectorView' bounds='0 20 150 300' parent='_PresetInspectorStack' layerMask='FFFFFFFF'\n";
    s += colours("_PresetInspectorView", {{0, "b field"}, {1, "b line"}, {2, "b page"}, {3, "b text"}, {8, "b text"}, {10, "b text"},
                                          {12, "b text"}, {14, "b text"}});
    s += "CONTROL type='PresetTagger' name='Tagger' bounds='464 0 136 320' parent='Root' layerMask='FFFFFFFF'\n";
    s += colours("Tagger", {{0, "b field"}, {1, "b line"}, {2, "b text"}, {3, "b accent"}, {4, "b field"}});
    s += "PROPERTY control='Tagger' name='FontSize' id='0' value='8'\n";
    s += "PARAMETER control='Tagger' port='Tags' module='PCore' parameter='MetaCat'\n";
    return s;
}

std::string preset(const std::string& meta) { return "/*@Meta\n\n" + meta + "*/\n#AM=P\n#cm=main\nCcOp=60.00\n"; }

class BrowserEditor : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(data() / "Data");
        ASSERT_TRUE(SSetDataPath(data(), "VexaKT"));
        const fs::path presets = data() / "Presets" / "VexaKT";
        write(presets / "Pads" / "Glass Pad.h2p",
              preset("Bank:\n'Factory'\n\nAuthor:\n'Ann'\n\nDescription:\n'A glassy pad with a slow attack, bright on top, for long chords.'\n\nCategories:\n'Pad: Glassy, Pad: Airy'\n\n"));
        write(presets / "Pads" / "Warm Pad.h2p", preset("Author:\n'Bob'\n\nCategories:\n'Pad: Warm'\n\n"));
        write(presets / "Bass" / "Acid Bass.h2p", preset("Author:\n'Cy'\n\nCategories:\n'Bass: Acid'\n\n"));
        write(presets / "Bass" / "Sub.h2p", preset(""));
        write(presets / "Lead" / "Saw Lead.h2p", preset("Author:\n'Ann'\n\n"));
        AM_PresetViews::registerControlTypes(AM_View_ControlsRegistrar::get());
        AM_Browser::registerControlTypes(AM_View_ControlsRegistrar::get());
    }
    void TearDown() override {
        editor_.reset();
        AM_PresetManager::instance().closeLibraries();
        AM_ViewHooks::resetForTesting();
        AM_ControlHooks::resetForTesting();
    }
    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // The editor with its "Presets" list over the library, the scan finished.
    void open(float scale = 1.0f) {
        vexa_test::EditorHarness::Options options;
        options.scale = scale;
        options.controlTypes = true;
        const fs::path scripts = fs::path(VEXA_SOURCE_DIR) / "data" / "Scripts";
        options.scriptFiles = {scripts / "VexaKT_Presets.tags", scripts / "VexaKT.nksmap"};
        editor_ = std::make_unique<vexa_test::EditorHarness>(skin(), options);
        list_ = editor_->viewInterface().findPresetListener("Presets");
        ASSERT_NE(list_, nullptr);
        for (int i = 0; i < 4000 && (editor_->viewMan().isPresetScanRunning() || list_->isStale() || !list_->isDatabaseUsable()); ++i) {
            editor_->tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(list_->isDatabaseUsable());
        editor_->tick(2);
        browser_ = editor_->find<AM_View_PresetBrowser>("Browser");
        ASSERT_NE(browser_, nullptr);
        ASSERT_EQ(browser_->countFoundChildren(), AM_View_PresetBrowser::kChildCount);
        inspector_ = static_cast<AM_View_PresetInspector*>(browser_->child(AM_View_PresetBrowser::kInspectorView));
        field_ = static_cast<AM_View_TextInput*>(browser_->child(AM_View_PresetBrowser::kSearchTextInput));
    }
    PresetFolder* folder(const std::string& path) { return list_->getRootFolder()->findFolderByPath(path, false); }
    // A folder of the local presets listed, a preset of it loaded as a click on its row would.
    void load(const std::string& folderName, const std::string& name) {
        PresetFolder* f = nullptr;
        list_->getRootFolder()->findFolder([&](PresetFolder& candidate) {
            if (candidate.getName() == folderName && f == nullptr)
                f = &candidate;
            return f != nullptr;
        });
        ASSERT_NE(f, nullptr) << folderName;
        list_->listFolder(f, true);
        for (const PresetListItem& row : list_->getRows())
            if (row.getDisplayText() == name) {
                ASSERT_TRUE(list_->loadItem(row)) << name;
                editor_->tick(4);
                return;
            }
        FAIL() << name << " is not listed in " << folderName;
    }
    std::string engineName() {
        char name[256] = "";
        ModulePresetList::getPresetnameFromState(&editor_->viewMan(), name);
        return name;
    }
    std::string engineText(const char* parameter) {
        const ParamInfo* info = editor_->viewInterface().findParameter("PCore", parameter);
        return info != nullptr ? editor_->viewInterface().getTextParameter(info->ParamID, 1 << 16) : std::string("?");
    }
    void setEngineText(const char* parameter, const std::string& text) {
        editor_->viewInterface().setStringParameter(editor_->viewInterface().findParameter("PCore", parameter), text.c_str());
    }
    std::vector<std::string> rowNames() {
        std::vector<std::string> names;
        for (const PresetListItem& row : list_->getRows())
            names.push_back(row.getDisplayText());
        return names;
    }
    // The current preset's tags in the library, as tag paths.
    std::vector<int64_t> libraryTags() {
        std::vector<int64_t> ids;
        const auto meta = list_->getDatabase()->getMetaData(*list_->getCurrentPresetID());
        if (meta != nullptr)
            for (const auto& [group, tags] : meta->tagsByGroup)
                ids.insert(ids.end(), tags.begin(), tags.end());
        return ids;
    }

    fs::path data() const { return data_.path() / "VexaKT.data"; }
    fs::path local(const std::string& relative) const { return data() / "Presets" / "VexaKT" / relative; }
    vexa_test::TempFolder data_{"vexa-browser-editor"};
    std::unique_ptr<vexa_test::EditorHarness> editor_;
    ModulePresetList* list_ = nullptr;
    AM_View_PresetBrowser* browser_ = nullptr;
    AM_View_PresetInspector* inspector_ = nullptr;
    AM_View_TextInput* field_ = nullptr;
};

// The loaded preset in every pane: the inspector reads the engine's metadata texts (bank, author,
// a description of three lines 48 high, the category tags), the tagger shows the categories the
// engine's text names, and the whole browser matches its reference at scale 1 and 2.
TEST_F(BrowserEditor, TheLoadedPresetInEveryPaneAndTheWholeBrowserMatchesItsReference) {
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        open(scale);
        load("Pads", "Glass Pad");
        EXPECT_EQ(engineName(), "Glass Pad");
        EXPECT_STREQ(inspector_->getNameLabel()->getLabelText(), "Glass Pad");
        EXPECT_STREQ(inspector_->getBankLabel()->getLabelText(), "in Factory");
        EXPECT_STREQ(inspector_->getAuthorLabel()->getLabelText(), "by Ann");
        EXPECT_FLOAT_EQ(inspector_->getDescriptionLabel()->getBounds().height, 48.0f);
        EXPECT_EQ(inspector_->tagTexts(0), (std::vector<std::string>{"Pad:Airy", "Pad:Glassy"}));
        auto* tagger = editor_->find<AM_View_PresetTagger>("Tagger");
        ASSERT_NE(tagger, nullptr);
        ASSERT_NE(tagger->getShownGroup(), nullptr) << "the tagger takes its group once the library is there";
        EXPECT_EQ(tagger->getSelection().size(), 2u);

        // Each pane inside its column.
        using B = AM_View_PresetBrowser;
        for (const auto& [pane, column] : {std::pair{B::kManagerView, B::kManagerStack}, std::pair{B::kSelectorView, B::kSelectorStack},
                                          std::pair{B::kInspectorView, B::kInspectorStack}}) {
            const AM_Rect p = browser_->child(pane)->getBounds(), c = browser_->child(column)->getBounds();
            EXPECT_TRUE(p.x >= c.x && p.right() <= c.right()) << B::kChildNames[pane];
        }
        const AM_Rect content = inspector_->getContent()->getBounds(), pane = inspector_->getBounds();
        EXPECT_TRUE(content.x >= pane.x && content.right() <= pane.right());

        editor_->viewMan().redrawAll();
        const AM_Image shown = vexa_test::imageOfWords(editor_->screen(), editor_->window().getWidth(), editor_->window().getHeight());
        EXPECT_EQ(vexa_test::compareWithGuiReference(shown, "browser", scale == 1.0f ? "browser_100" : "browser_200"), "");
        editor_.reset();
        AM_PresetManager::instance().closeLibraries();
    }
}

// Tab moves the keys from the search field to the folder pane, to the list and back to the
// field (Shift+Tab the other way); Down from the field makes the typed search and enters the
// list at its first row; Down steps there and Return loads the row.
TEST_F(BrowserEditor, TabDownAndReturnMoveBetweenThePanesAndLoad) {
    open();
    using B = AM_View_PresetBrowser;
    const float fx = field_->getBounds().x + 10.0f, fy = field_->getBounds().y + 9.0f;
    editor_->press(fx, fy);
    editor_->release(fx, fy);
    ASSERT_EQ(browser_->getKeyPane(), B::kSearchTextInput);
    editor_->type("pad");
    editor_->tick();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Glass Pad", "Warm Pad"}));

    struct Step {
        int32_t key, modifiers;
        B::Child pane;
    };
    const Step ring[] = {{AM_Platform::kKeyTab, 0, B::kManagerView}, {AM_Platform::kKeyTab, 0, B::kSelectorView},
                         {AM_Platform::kKeyTab, 0, B::kSearchTextInput}, {AM_Platform::kKeyTab, AM_ViewControl::kShift, B::kSelectorView},
                         {AM_Platform::kKeyTab, AM_ViewControl::kShift, B::kManagerView},
                         {AM_Platform::kKeyTab, AM_ViewControl::kShift, B::kSearchTextInput}};
    for (const Step& s : ring) {
        editor_->key(s.key, s.modifiers);
        EXPECT_EQ(browser_->getKeyPane(), s.pane) << B::kChildNames[s.pane];
        EXPECT_EQ(editor_->viewMan().isTextInputOpen(), s.pane == B::kSearchTextInput);
    }
    EXPECT_STREQ(field_->getText(), "pad") << "leaving the field keeps its search";

    editor_->key(AM_Platform::kKeyDown);
    editor_->tick();
    EXPECT_EQ(browser_->getKeyPane(), B::kSelectorView);
    EXPECT_FALSE(editor_->viewMan().isTextInputOpen());
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Glass Pad", "Warm Pad"}));
    EXPECT_EQ(engineName(), "Glass Pad") << "the first row";
    editor_->key(AM_Platform::kKeyDown);
    editor_->tick();
    EXPECT_EQ(engineName(), "Warm Pad");
    setEngineText("MetaA", "");
    editor_->key(AM_Platform::kKeyReturn);
    editor_->tick(2);
    EXPECT_EQ(engineName(), "Warm Pad");
    EXPECT_EQ(engineText("MetaA"), "Bob") << "Return loaded the row again";

    // In search mode the folder pane is hidden: Tab goes from the list to the field and on.
    browser_->receiveMessage(nullptr, 124, 0, nullptr);
    editor_->tick();
    editor_->key(AM_Platform::kKeyTab);
    EXPECT_EQ(browser_->getKeyPane(), B::kSearchTextInput);
    editor_->key(AM_Platform::kKeyTab);
    EXPECT_EQ(browser_->getKeyPane(), B::kSelectorView);
}

// The tagger's message: while it is shown, saving ignores "Generational Save" (and "Always Save
// Into User Folder"), so a preset tagged in the browser is saved under its own name.
TEST_F(BrowserEditor, WhileTheTaggerIsShownASaveKeepsThePresetsName) {
    open();
    load("Bass", "Sub");
    // "Generational Save" alone: the next free numbered name in the preset's folder.
    list_->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(false);
    list_->preferences()[AM_PresetBrowserPrefs::kGenerationalSave].setValue(true);
    const std::string generational = list_->suggestSaveName("Sub");
    EXPECT_NE(generational, "Sub");
    // "Always Save Into User Folder" alone: the user folder, not the preset's.
    list_->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(true);
    PresetFileFolder* user = list_->getSaveTargetFolder();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->getName(), "User");
    list_->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(false);
    PresetFileFolder* own = list_->getSaveTargetFolder();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getName(), "Bass");
    list_->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(true);

    // The tagger shown: both rules are set aside; hidden: they hold again.
    browser_->receiveMessage(nullptr, AM_View_PresetTagger::kMsgColumnModeShown, 1, nullptr);
    EXPECT_EQ(list_->suggestSaveName("Sub"), "Sub");
    EXPECT_EQ(list_->getSaveTargetFolder(), own);
    browser_->receiveMessage(nullptr, AM_View_PresetTagger::kMsgColumnModeShown, 0, nullptr);
    EXPECT_EQ(list_->getSaveTargetFolder(), user);
    list_->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(false);
    EXPECT_EQ(list_->suggestSaveName("Sub"), generational);
}

// Bad texts: metadata with format directives, control characters and huge lengths is shown as
// text and cut; unknown tags in the engine's tag texts are left out; a search text of the same
// kind finds nothing and is cut to the field; a tag edit the library refuses changes no tags.
TEST_F(BrowserEditor, BadTextsAreShownAsTextCutAndRefusedEditsChangeNoTags) {
    open();
    load("Pads", "Glass Pad");
    vexa_test::LogCapture log;
    struct Case {
        const char* parameter;
        std::string text;
        std::string shown;  // the author or bank label; empty: not checked
    };
    const std::string huge(20000, 'x');
    const Case cases[] = {
        {"MetaA", "{tagName} %s%n %d", "by {tagName} %s%n %d"},
        {"MetaA", "Ann\x01\x02\x7f", "by Ann\x01\x02\x7f"},
        {"MetaB", "{} {0} {:>9999}", "in {} {0} {:>9999}"},
        {"MetaD", huge, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        setEngineText(c.parameter, c.text);
        inspector_->refresh();
        if (std::string(c.parameter) == "MetaA") {
            EXPECT_STREQ(inspector_->getAuthorLabel()->getLabelText(), c.shown.c_str());
        } else if (std::string(c.parameter) == "MetaB") {
            EXPECT_STREQ(inspector_->getBankLabel()->getLabelText(), c.shown.c_str());
        }
    }
    const std::string description = inspector_->getDescriptionLabel()->getLabelText();
    EXPECT_LE(description.size(), 4096u);
    EXPECT_EQ(description, std::string(description.size(), 'x'));
    editor_->viewMan().redrawAll();

    // Unknown tags and format directives in the engine's category text are left out.
    setEngineText("MetaCat", "Pad: Glassy, Pad: {tagName}, Nowhere: %s, Pad: \x01");
    inspector_->refresh();
    EXPECT_EQ(inspector_->tagTexts(0), (std::vector<std::string>{"Pad:Glassy"}));

    // Refused tag edits: an unknown tag, and a tag of no group, leave the preset's tags alone.
    const std::vector<int64_t> before = libraryTags();
    std::ifstream in(local("Pads/Glass Pad.h2p"));
    const std::string fileBefore((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const int64_t tag : {int64_t(987654), int64_t(-5)}) {
        inspector_->addTagToCurrent(tag);
        editor_->tick(3);
        inspector_->removeTagFromCurrent(tag);
        editor_->tick(3);
    }
    EXPECT_EQ(libraryTags(), before);
    EXPECT_EQ(log.countLines("Preset inspector: Add Tag refused, tag 987654 is not in the vocabulary"), 1) << log.text();
    EXPECT_EQ(log.countLines("Preset inspector: Remove Tag refused, tag -5 is not in the vocabulary"), 1) << log.text();
    std::ifstream again(local("Pads/Glass Pad.h2p"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), fileBefore);

    // Search texts: typed through the window, cut to the field's capacity at a character
    // boundary, never read as format or LIKE patterns.
    const float fx = field_->getBounds().x + 10.0f, fy = field_->getBounds().y + 9.0f;
    struct Search {
        std::string typed;
        size_t rows;
    };
    const Search searches[] = {{"{tagName} %s", 0}, {"%_%", 0}, {"pad\"; DROP TABLE presets; --", 0}, {std::string(300, 'a') + "\xc3\xa9", 0},
                               // control characters are no text: the field stays empty and lists every preset
                               {"\x01\x02\x1b", 5}};
    for (const Search& search : searches) {
        SCOPED_TRACE(search.typed.substr(0, 20));
        editor_->press(fx, fy);
        editor_->release(fx, fy);
        editor_->type(search.typed);
        editor_->tick();
        editor_->key(AM_Platform::kKeyReturn);
        editor_->tick();
        const std::string kept = field_->getText();
        EXPECT_EQ(rowNames().size(), search.rows) << "'" << kept << "'";
        EXPECT_LT(kept.size(), size_t(AM_View_TextInput::kTextCapacity));
        if (search.rows == 0)
            EXPECT_EQ(search.typed.compare(0, kept.size(), kept), 0) << "a prefix of what was typed";
        else
            EXPECT_EQ(kept, "");
    }
    // The library still answers: a plain search finds its presets.
    editor_->press(fx, fy);
    editor_->release(fx, fy);
    editor_->key(AM_Platform::kKeyEnd);
    for (int i = 0; i < 300; ++i)
        editor_->key(AM_Platform::kKeyBackSpace);
    editor_->type("pad");
    editor_->key(AM_Platform::kKeyReturn);
    editor_->tick();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Glass Pad", "Warm Pad"}));
}

}  // namespace
