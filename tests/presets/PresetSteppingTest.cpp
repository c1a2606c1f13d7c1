// Stepping through a list's presets across its folders, the lookups of rows, and going back to
// the preset that was current before browsing.
#include "PresetsTestSupport.h"

namespace presets_test {
namespace {

using Stepping = ManagerTest;

// Module presets in folders: Local holds L1, A holds a1 and a2, B nothing, C holds c1.
struct SteppingTree {
    explicit SteppingTree(Product& product) {
        const fs::path lfo = product.modules() / "LFO";
        Product::writePreset(lfo / "L1.h2p", "L1");
        Product::writePreset(lfo / "A" / "a1.h2p", "a1");
        Product::writePreset(lfo / "A" / "a2.h2p", "a2");
        fs::create_directories(lfo / "B");
        Product::writePreset(lfo / "C" / "c1.h2p", "c1");
    }
};

TEST_F(Stepping, NextAndPreviousCrossFoldersAndWrapAround) {
    Product product;
    SteppingTree tree(product);
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO", "LFO", ModulePresetList::kModulePresets);
    ASSERT_EQ(list->getSelectedFolderPath(), "\\Local");
    ASSERT_EQ(list->getRows().size(), 1u);
    ASSERT_TRUE(list->loadItem(list->getRows()[0]));
    ASSERT_EQ(list->getCurrentPresetName(), "L1");

    struct Step {
        bool next;
        int32_t answer;
        const char* name;
        const char* folder;
    };
    const Step steps[] = {
        {true, 0, "a1", "\\Local\\A"},    // the end of Local: on into A
        {true, 1, "a2", "\\Local\\A"},
        {true, 0, "c1", "\\Local\\C"},    // B has no rows
        {true, -1, "L1", "\\Local"},      // the last preset of the tree: back to the first in Local
        {false, -1, "c1", "\\Local\\C"},  // before the first: the last preset of the tree
        {false, 1, "a2", "\\Local\\A"},   // previous folder with rows, its last row
        {false, 0, "a1", "\\Local\\A"},
    };
    for (const Step& s : steps) {
        editor.viewInterface.states.clear();
        EXPECT_EQ(s.next ? list->selectNextPreset() : list->selectPreviousPreset(), s.answer) << s.name;
        EXPECT_EQ(list->getCurrentPresetName(), s.name);
        EXPECT_EQ(list->getSelectedFolderPath(), s.folder) << s.name;
        ASSERT_EQ(editor.viewInterface.states.size(), 1u) << s.name;
        EXPECT_NE(editor.viewInterface.states[0].text.find(std::string("'") + s.name + "'"), std::string::npos) << s.name;
        ASSERT_EQ(list->getMultiSelection().size(), 1u) << s.name;
        EXPECT_EQ(list->getMultiSelection()[0].stem(), s.name);
    }
}

TEST_F(Stepping, RowsAreFoundByPathAndByID) {
    Product product;
    SteppingTree tree(product);
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO", "LFO", ModulePresetList::kModulePresets);
    PresetFolder* a = list->getRootFolder()->findFolderByName("A");
    ASSERT_NE(a, nullptr);
    list->listFolder(a, false);
    const fs::path a2 = product.modules() / "LFO" / "A" / "a2.h2p";
    const auto [row, index] = list->findItemIndexByPath(a2);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(index, 1);
    // Rebuilding the rows replaces them: the row is found again by its id.
    const PresetListItem* again = list->findItemByPresetID(row->data()->id, true);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getPath(), a2);
    EXPECT_EQ(list->findItemByPath(product.modules() / "LFO" / "A" / "a2.H2P"), nullptr) << "exact comparison";
    EXPECT_EQ(list->findItemIndexByPath(product.modules() / "LFO" / "a2.h2p").second, -1) << "another folder";
    EXPECT_FALSE(list->isCurrentPresetListed());
    list->loadItem(*again);
    EXPECT_TRUE(list->isCurrentPresetListed());
}

TEST_F(Stepping, RevertBringsBackSoundNameRowAndFolder) {
    Product product;
    SteppingTree tree(product);
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO", "LFO", ModulePresetList::kModulePresets);
    // The first report of the engine keeps what is current for going back.
    editor.viewInterface.engineState = "the sound of L1";
    list->setCurrentPreset("L1", "h2p", std::nullopt);
    ASSERT_TRUE(list->hasRevertState());
    list->listFolder(list->getRootFolder()->findFolderByName("C"), false);
    ASSERT_TRUE(list->loadItem(list->getRows()[0]));
    editor.viewMan->commitUndo();
    const std::string browsed = editor.viewInterface.engineState;
    ASSERT_EQ(list->getSelectedFolderPath(), "\\Local\\C");

    list->revertToSavedState();
    EXPECT_EQ(editor.viewInterface.engineState, "the sound of L1");
    EXPECT_EQ(list->getCurrentPresetName(), "L1");
    EXPECT_EQ(list->getCurrentExtension(), ".h2p");
    EXPECT_EQ(list->getSelectedFolderPath(), "\\Local");
    ASSERT_EQ(list->getMultiSelection().size(), 1u);
    EXPECT_EQ(list->getMultiSelection()[0], product.modules() / "LFO" / "L1.h2p");
    // The revert is a step of its own: undo brings the browsed sound back.
    editor.viewMan->commitUndo();
    ASSERT_TRUE(editor.viewMan->undo());
    EXPECT_EQ(editor.viewInterface.engineState, browsed);
    // The kept preset stays for another cancel.
    EXPECT_TRUE(list->hasRevertState());
}

}  // namespace
}  // namespace presets_test

namespace presets_test {
namespace {

TEST_F(Stepping, NoStepWhileTheLibraryIsRebuiltOrHeldElsewhere) {
    Product product;
    Product::writePreset(product.local() / "A.h2p", "Ann");
    Product::writePreset(product.local() / "B.h2p", "Bob");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList();
    ASSERT_TRUE(editor.waitUntilReady(*list));
    ASSERT_TRUE(list->loadPresetFile(product.local() / "A.h2p"));
    AM_Presets::Database::Impl* library = list->getDatabase()->impl();
    struct Case {
        AM_Presets::LibraryState state;
        bool steps;
    };
    // A scan over usable content lets the user go on; a rebuild, another owner or an opening
    // library does not.
    for (const Case& c : {Case{AM_Presets::kStateRebuilding, false}, Case{AM_Presets::kStateOtherOwner, false},
                          Case{AM_Presets::kStateOpening, false}, Case{AM_Presets::kStateScanning, true},
                          Case{AM_Presets::kStateFoldersWalked, true}}) {
        library->setStateValue(c.state);
        editor.viewInterface.states.clear();
        const int32_t next = list->selectNextPreset();
        EXPECT_EQ(next == -1, !c.steps) << c.state;
        EXPECT_EQ(list->getCurrentPresetName(), c.steps ? "B" : "A") << c.state;
        const int32_t previous = list->selectPreviousPreset();
        EXPECT_EQ(previous == -1, !c.steps) << c.state;
        EXPECT_EQ(list->getCurrentPresetName(), "A") << c.state;
        EXPECT_EQ(editor.viewInterface.states.size(), c.steps ? 2u : 0u) << "the engine is left alone while it may not step";
    }
    library->setStateValue(AM_Presets::kStateReady);
}

}  // namespace
}  // namespace presets_test

namespace presets_test {
namespace {

// The results of one search: the presets of another folder, as the browser's search folders
// list what their search finds.
class SearchResults : public PresetVirtualFolder {
public:
    SearchResults(std::string name, PresetFolder* found) : PresetVirtualFolder(std::move(name)), found_(found) {}
    std::vector<PresetListItem> getItems() override { return found_->getItems(); }
    bool isSearchResult() const override { return true; }

private:
    PresetFolder* found_;
};

TEST_F(Stepping, StepsPastTheEndOfASearchsResultsTellTheBrowser) {
    Product product;
    SteppingTree tree(product);
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO", "LFO", ModulePresetList::kModulePresets);
    PresetFolder* root = list->getRootFolder();
    PresetFolder* results = PresetFolder::adopt(root, std::make_unique<SearchResults>("Found", root->findFolderByPath("\\Local\\A")));
    list->listFolder(results, false);
    ASSERT_EQ(list->getRows().size(), 2u);
    ASSERT_TRUE(list->loadItem(list->getRows()[0]));
    ASSERT_EQ(list->getSelectedFolderPath(), "\\Found") << "the search's results stay listed";
    editor.recorder->messages.clear();

    EXPECT_EQ(list->selectNextPreset(), 1);
    EXPECT_EQ(list->getCurrentPresetName(), "a2");
    EXPECT_TRUE(editor.recorder->numbered({115}).empty()) << "still inside the results";
    editor.recorder->messages.clear();
    // Past the last result: the browser hears of it, then the step goes on as from any folder.
    list->selectNextPreset();
    EXPECT_EQ(list->getCurrentPresetName(), "L1");
    const std::vector<std::string> heard = editor.recorder->numbered({115, 116});
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 2), (std::vector<std::string>{"115/0", "116/0"}));
    EXPECT_EQ(editor.recorder->messages.front().text, "LFO");
    // Past the end of a directory folder: no word of searches.
    editor.recorder->messages.clear();
    ASSERT_EQ(list->getSelectedFolderPath(), "\\Local");
    list->selectNextPreset();
    EXPECT_TRUE(editor.recorder->numbered({115}).empty());
}

}  // namespace
}  // namespace presets_test
