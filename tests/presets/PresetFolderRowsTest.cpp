// Folder creation, the rows of the folder pane and the rebuild of the tree from disk.
#include "PresetsTestSupport.h"

#include "gui/AM_View_IModalMessageBox.h"

namespace presets_test {
namespace {

using FolderRows = ManagerTest;

// The headline and message of the box the view manager shows next, "" when none is queued.
std::string nextBox(AM_ViewMan& viewMan) {
    // A box can be waiting in the queue or already be up as the current one, so both are asked;
    // only when neither holds is there nothing to report.
    if (viewMan.getQueuedModalBoxCount() == 0 && viewMan.getCurrentModalBox() == nullptr)
        return "";
    // The tick comes before the read so that a box that is only queued can become the current one.
    // Read first, the pointer could still be null although a box is on its way.
    viewMan.onTimer();
    AM_View_IModalMessageBox* box = viewMan.getCurrentModalBox();
    return box != nullptr ? std::string(box->getHeadline()) + "|" + box->getMessage() : "";
}

TEST_F(FolderRows, CreatingAFolderRefusesBadAndExistingNamesAndListsTheNewOne) {
    Product product;
    const fs::path lfo = product.modules() / "LFO";
    Product::writePreset(lfo / "A.h2p");
    // Slow is on disk before the editor and its list are made, so the later request for the same
    // name meets an existing directory.
    fs::create_directories(lfo / "Slow");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO", "LFO", 2);
    PresetFolder* local = list->getRootFolder()->findFolderByName("Local", true);
    ASSERT_NE(local, nullptr);

    EXPECT_EQ(list->createFolder(local, "a:b"), nullptr);
    EXPECT_EQ(nextBox(*editor.viewMan), "Creating folder failed|The name 'a:b' can't be used.");
    EXPECT_FALSE(fs::exists(lfo / "a:b"));
    EXPECT_EQ(list->createFolder(local, "Slow"), nullptr);
    // The first refusal's box has already left the queue through the tick in nextBox, so the one
    // box counted here belongs to the refusal of Slow. Without that nextBox call the count would
    // take in both refusals.
    EXPECT_EQ(editor.viewMan->getQueuedModalBoxCount(), 1u);

    PresetFolder* made = list->createFolder(local, "Fast");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(fs::is_directory(lfo / "Fast"));
    EXPECT_EQ(made->getPath(), "\\Local\\Fast");
    // Creating a folder also selects it: the selected path moves to the new folder without a
    // listFolder call.
    EXPECT_EQ(list->getSelectedFolderPath(), "\\Local\\Fast");
    // No folder is called Nothing, so the search yields null and createFolder gets a null parent.
    // It has to return null for that as it does for a refused name.
    EXPECT_EQ(list->createFolder(list->getRootFolder()->findFolderByName("Nothing"), "X"), nullptr);
}

TEST_F(FolderRows, ExpandedDirectoryFoldersStayExpandedWhenTheTreeIsRebuilt) {
    Product product;
    const fs::path lfo = product.modules() / "LFO";
    fs::create_directories(lfo / "A" / "Inner");
    fs::create_directories(lfo / "B" / "Deep");
    ProductEditor editor(product);
    // Set before makeList, so the list starts out with its folders collapsed and what is expanded
    // later comes from the two setExpanded calls alone.
    editor.viewMan->setPreference("PresetManager", "Folder Expansion Level", "none", 1, 1, false);
    ModulePresetList* list = editor.makeList("LFO", "LFO", 2);
    PresetFolder* root = list->getRootFolder();
    root->findFolderByPath("\\Local")->setExpanded(true);
    root->findFolderByPath("\\Local\\A")->setExpanded(true);
    // B moves into A.
    fs::rename(lfo / "B", lfo / "A" / "B");
    // The root pointer taken earlier is used again after this call, so the root object has to
    // outlive a rebuild. The folders below it are looked up afresh by path, because a rebuild may
    // replace them.
    list->rebuildFolderTree();
    EXPECT_TRUE(root->findFolderByPath("\\Local")->isExpanded());
    EXPECT_TRUE(root->findFolderByPath("\\Local\\A")->isExpanded());
    ASSERT_NE(root->findFolderByPath("\\Local\\A\\B"), nullptr);
    // Inner was never expanded. That it is still collapsed shows that each folder gets back its
    // own state and that an expanded parent does not open its children.
    EXPECT_FALSE(root->findFolderByPath("\\Local\\A\\Inner")->isExpanded());
    EXPECT_FALSE(list->isRefreshPending());
}

TEST_F(FolderRows, TheJunkRowComesAndGoesWithShowJunk) {
    Product product;
    Product::writePreset(product.local() / "Bass" / "Sub.h2p");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList();
    ASSERT_TRUE(editor.waitUntilReady(*list));
    // Only rows of depth 1 are collected, the folders directly under the root, so a sub folder
    // that opens or closes cannot disturb the comparison of the two lists.
    auto names = [](const std::vector<ModulePresetList::FolderRow>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows)
            if (row.depth == 1)
                out.push_back(row.folder->getName());
        return out;
    };
    // Fails only when the update reports false while the state is 1; a true result, or any other
    // state, passes.
    EXPECT_TRUE(list->updateFolderRows(true) || list->folderRowsState() != 1);
    const std::vector<std::string> without = names(list->folderRows());
    EXPECT_EQ(std::count(without.begin(), without.end(), "Junk"), 0);
    EXPECT_EQ(without.front(), "Local");
    list->preferences()[AM_PresetBrowserPrefs::kShowJunk].setValue(true);
    list->updateFolderRows(true);
    const std::vector<std::string> with = names(list->folderRows());
    EXPECT_EQ(std::count(with.begin(), with.end(), "Junk"), 1);
    // The size check goes further than the Junk count: with five top-level rows before there must
    // be six now, so no other row may come or go along with Junk.
    EXPECT_EQ(with.size(), without.size() + 1);

    // Only folders the pane shows are counted; the rows stay due until they are.
    PresetFolder* local = list->getRootFolder()->findFolderByName("Local", true);
    local->setShown(true);
    list->preferences()[AM_PresetBrowserPrefs::kShowJunk].setValue(false);
    list->updateFolderRows(true);
    EXPECT_FALSE(local->isCountPending());
    EXPECT_EQ(list->folderRowsState(), 2);
}

TEST_F(FolderRows, DroppedPathsCountWhenTheyLieInTheTree) {
    Product product;
    const fs::path lfo = product.modules() / "LFO";
    const fs::path preset = Product::writePreset(lfo / "A.h2p");
    fs::create_directories(lfo / "Sub");
    vexa_test::TempFolder outside;
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO", "LFO", 2);
    const auto h2p = [](const fs::path& p) { return AM_Presets::isH2pFile(p); };
    // Two of the five count: A.h2p, which passes the filter, and Sub, which is a directory in the
    // tree. The outside folder and its B.h2p fail on their place, although B.h2p would pass the
    // filter; C.fxp has a path in the tree but fails the filter.
    EXPECT_EQ(list->countAcceptablePaths({preset, lfo / "Sub", outside.path(), outside.write("B.h2p", "x"), lfo / "C.fxp"}, h2p), 2);
}

}  // namespace
}  // namespace presets_test

namespace presets_test {
namespace {

TEST_F(FolderRows, AChangeByAnotherInstanceRefreshesTheListOnce) {
    Product product;
    Product::writePreset(product.local() / "Bass" / "Sub.h2p");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList();
    ASSERT_TRUE(editor.waitUntilReady(*list));
    // Messages from the first scan are dropped here, so the checks below see only what each
    // scanIfNeeded call sends.
    editor.recorder->messages.clear();
    list->scanIfNeeded();
    EXPECT_TRUE(editor.recorder->numbered({70, 71}).empty()) << "nothing changed";
    {
        // Another instance on the same file (its own connection and lock) changes the library.
        AM_Presets::Database other(product.library());
        // The editor's library already owns the file, so this second connection must not become
        // the owner. It can still raise the change counter, and that is what the next scan has to
        // notice.
        EXPECT_FALSE(other.impl()->ownsLibrary());
        other.impl()->incrementChangeCounter();
    }
    // The other connection is gone by now, as it was destroyed at the end of the block. The change
    // is therefore found through the counter left in the file.
    list->scanIfNeeded();
    EXPECT_EQ(editor.recorder->numbered({70, 71}), (std::vector<std::string>{"71/0", "70/0"}));
    editor.recorder->messages.clear();
    // The scan before must have remembered the counter it saw; otherwise the same change would
    // refresh the list again on each scan.
    list->scanIfNeeded();
    EXPECT_TRUE(editor.recorder->numbered({70, 71}).empty());
}

}  // namespace
}  // namespace presets_test

namespace presets_test {
namespace {

TEST_F(FolderRows, TheFirstScanOfANewLibraryShowsTheSubFoldersAtOnce) {
    Product product;
    Product::writePreset(product.local() / "Bass" / "Sub.h2p");
    Product::writePreset(product.local() / "Pads" / "Warm" / "Air.h2p");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList();
    ASSERT_TRUE(editor.waitUntilReady(*list));
    // The test asks for no rebuild or refresh: once the wait is over, the folders found by the
    // first scan have to hang in the tree already.
    PresetFolder* local = list->getRootFolder()->findFolderByName("Local", true);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(childNames(local), (std::vector<std::string>{"Bass", "Pads"}));
    EXPECT_NE(list->getRootFolder()->findFolderByPath("\\Local\\Pads\\Warm"), nullptr);
    std::vector<std::string> rows;
    // Rows of other top-level folders are filtered out by path. The four that remain must come in
    // tree order, each parent before its children, so Warm follows Pads.
    for (const ModulePresetList::FolderRow& row : list->getFolderRows(true))
        if (row.folder->getPath().starts_with("\\Local"))
            rows.push_back(row.folder->getPath());
    EXPECT_EQ(rows, (std::vector<std::string>{"\\Local", "\\Local\\Bass", "\\Local\\Pads", "\\Local\\Pads\\Warm"}));
}

}  // namespace
}  // namespace presets_test
