// Module preset lists: folder expansion, listing and selection, the library's notifications and
// file-change batches, and the browser switches.
#include "PresetsTestSupport.h"

#include "presets/AM_PresetBrowserPrefs.h"
#include "presetdb/AM_DatabaseNames.h"
#include "presets/PresetListItem.h"
#include "presets/PresetSelection.h"

namespace presets_test {
namespace {

using PresetLists = ManagerTest;

TEST(PresetListExpansion, LevelNamesNumbersAndJunk) {
    struct Case {
        const char* text;
        int32_t level;
    };
    // A null text gives level 1, but an empty one gives 0. The number 4 stays 4, while 7 already
    // means all levels, 999. Text after a digit spoils the whole value, so 3x is -1 and not 3.
    for (const Case& c : {Case{nullptr, 1}, Case{"none", 0}, Case{"two down", 3}, Case{"all levels", 999}, Case{"7", 999},
                          Case{"4", 4}, Case{"junk", -1}, Case{"3x", -1}, Case{"", 0}})
        EXPECT_EQ(ModulePresetList::parseFolderExpansionLevel(c.text), c.level) << (c.text ? c.text : "(none)");
}

TEST_F(PresetLists, ExpansionLevelExpandsFoldersUpToItsDepth) {
    Product product;
    const fs::path lfo = product.modules() / "LFO";
    Product::writePreset(lfo / "A.h2p");
    Product::writePreset(lfo / "One" / "Two" / "Three" / "Deep.h2p");
    ProductEditor editor(product);
    // The tree has folders at depths 1 to 4: LFO's own folder, One, Two and Three. Level 3 must
    // open the first three and leave Three closed. The text junk parses to -1 and opens nothing,
    // just like none.
    for (const auto& [text, expandedDepths] : std::vector<std::pair<std::string, int>>{{"two down", 3}, {"none", 0}, {"junk", 0}}) {
        editor.viewMan->setPreference("PresetManager", "Folder Expansion Level", text.c_str(), 1, 1, false);
        // Each text gets a list of its own, made after the preference is set, so no expansion is
        // carried over from the round before.
        ModulePresetList* list = editor.makeList("LFO", "LFO", 2);
        int deepestExpanded = 0;
        PresetFolder::forEachFolder(list->getRootFolder(), [&](PresetFolder& f) {
            // The root is left out of the measure because it stays expanded at every level;
            // counting it would hide nothing here, but its state is checked separately below.
            if (!f.isRoot() && f.isExpanded())
                deepestExpanded = std::max(deepestExpanded, f.getDepth());
        });
        EXPECT_EQ(deepestExpanded, expandedDepths) << text;
        EXPECT_TRUE(list->getRootFolder()->isExpanded());
    }
}

TEST_F(PresetLists, ListingAgainKeepsTheSelectedRowsThatStillExist) {
    Product product;
    const fs::path lfo = product.modules() / "LFO";
    const fs::path a = Product::writePreset(lfo / "A.h2p"), b = Product::writePreset(lfo / "B.h2p");
    Product::writePreset(lfo / "C.fxp");  // not a module preset
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO", "LFO", 2);
    ASSERT_EQ(list->getRows().size(), 2u);
    list->selectAll();
    EXPECT_EQ(list->getMultiSelection(), (std::vector<fs::path>{a, b}));
    fs::remove(b);
    // B is removed from disk while it is still selected. Listing the same folder again has to drop
    // the path of the missing file and keep A selected, without a new selection by the caller.
    list->listFolder(list->getSelectedFolder(), false);
    EXPECT_EQ(list->getMultiSelection(), (std::vector<fs::path>{a}));
    ASSERT_EQ(list->getSelectedItems().size(), 1u);
    // A null item must leave the selection as it is, so A is still selected afterwards.
    list->deselectItem(nullptr);
    EXPECT_EQ(list->getMultiSelection().size(), 1u);
}

TEST(PresetSelectionSet, OrderAndMembershipStayTogether) {
    using Paths = std::vector<fs::path>;
    const fs::path a = "/p/A.h2p", b = "/p/B.h2p", c = "/p/C.h2p", d = "/p/D.h2p";
    PresetSelection s;
    s.assign({a, b, a});
    // Only the earliest entry goes: {a, b, a} becomes {b, a}, then {b}, and a third call finds
    // nothing and returns false. Membership therefore has to follow the number of entries, not
    // just whether a path was ever erased.
    EXPECT_TRUE(s.eraseFirst(a));
    EXPECT_EQ(s.paths(), (Paths{b, a}));
    EXPECT_TRUE(s.contains(a)) << "a second entry keeps the path selected";
    EXPECT_TRUE(s.eraseFirst(a));
    EXPECT_FALSE(s.contains(a));
    EXPECT_FALSE(s.eraseFirst(a));
    // Paths compare element by element: doubled separators name the same file.
    s.push("/p//C.h2p");
    EXPECT_TRUE(s.contains(c));
    // A trailing separator adds an empty last element to a path, so this one differs from the
    // entry although a doubled separator does not.
    EXPECT_FALSE(s.contains("/p/C.h2p/"));
    s.assign({a, b, c, d});
    // The given path itself stays and everything behind it goes, from the order and from the
    // lookup alike.
    s.trimAfter(b);
    EXPECT_EQ(s.paths(), (Paths{a, b}));
    EXPECT_FALSE(s.contains(c));
    s.trimAfter(d);  // not selected: nothing
    EXPECT_EQ(s.paths(), (Paths{a, b}));
    s.assign({a, b, c, d});
    // Entries are taken out wherever they stand and appended in the order and spelling given: {a,
    // b, c, d} becomes {b, d, c, /p//A.h2p}. The doubled separator does not stop a from being
    // matched and moved.
    s.moveToEnd({c, "/p//A.h2p"});
    EXPECT_EQ(s.paths(), (Paths{b, d, c, "/p//A.h2p"}));
    EXPECT_TRUE(s.contains(a));
    s.keepIf([&](const fs::path& p) { return p != d; });
    EXPECT_EQ(s.paths(), (Paths{b, c, "/p//A.h2p"}));
    EXPECT_FALSE(s.contains(d));
    // Short names live inside their path objects: growing the order moves them, and every
    // entry must still be found afterwards.
    s.clear();
    for (int i = 0; i < 200; ++i)
        s.push(std::to_string(i));
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(s.contains(std::to_string(i))) << i;
    EXPECT_FALSE(s.contains("200"));
    // A short range moved behind a long selection: every entry is still found, each once.
    s.moveToEnd({"7", "300"});
    ASSERT_EQ(s.size(), 201u);
    EXPECT_EQ(s.paths()[198], fs::path("199"));
    EXPECT_EQ(s.paths()[199], fs::path("7"));
    EXPECT_EQ(s.paths()[200], fs::path("300"));
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(s.contains(std::to_string(i))) << i;
    EXPECT_TRUE(s.contains("300"));
    EXPECT_TRUE(s.eraseFirst("7"));
    EXPECT_FALSE(s.contains("7")) << "the moved entry was the file's only one";
}

// A row's path is the file's path as its record joins directory and name, for every shape of
// directory and for names that the library stores in its own form.
TEST(PresetRowPaths, ARowsPathIsItsRecordsPath) {
    for (const char* file : {"/a/b/Name.h2p", "rel/dir/Name.fxp", "Name.h2p", "/Name.h2p", "/a//b/Doubled.h2p", "/a/b/\xc3\x9cml\xc3\xa4ut.h2p",
                             "/a/b/No Extension"}) {
        SCOPED_TRACE(file);
        PresetListItem row(7, fs::path(file), "\\Local", nullptr);
        // The raw strings are compared here because path equality goes by elements and would let
        // /a//b pass for /a/b. A row must spell its path exactly as its record does.
        EXPECT_EQ(row.getPath().native(), row.data()->getPath().native());
        EXPECT_EQ(row.getPath(), fs::path(file));
    }
    auto data = std::make_unique<PresetListItem::Data>();
    // The name holds a backslash and the byte 0xff, which is not valid UTF-8. storedName gives the
    // form the library keeps, and the path built from the record must come back to the bytes of
    // the file name.
    data->name = AM_Presets::storedName("Back\\slash \xff");
    data->extension = ".h2p";
    data->setFolder("/lib/dir/", {});
    PresetListItem stored(std::move(data), nullptr);
    EXPECT_EQ(stored.getPath().native(), stored.data()->getPath().native());
    EXPECT_EQ(stored.getPath(), fs::path("/lib/dir/Back\\slash \xff.h2p"));
    PresetSelection s;
    // The selection takes the shared path that the row hands out. A lookup with a separately built
    // path, here with a doubled separator, must still find that entry.
    s.push(stored.getSharedPath());
    EXPECT_TRUE(s.contains(fs::path("/lib//dir/Back\\slash \xff.h2p")));
}

TEST_F(PresetLists, RowPathsFollowTheirRowsThroughSortsAndSelections) {
    Product product;
    const fs::path lfo = product.modules() / "LFO";
    std::vector<fs::path> files;
    // The files are written out of order, and b10 and b9 tell the two sort orders apart: by number
    // 9 comes before 10, by plain text b10 would come before b9.
    for (const char* name : {"b10", "b9", "a", "c"})
        files.push_back(Product::writePreset(lfo / (std::string(name) + ".h2p")));
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO", "LFO", 2);
    ASSERT_EQ(list->getRows().size(), 4u);
    // Paths asked for before the rows move keep to their rows.
    std::vector<PresetListItem> rows = list->getSelectedFolder()->getItems();
    const fs::path first = rows.front().getPath();
    // Reversing moves the row objects themselves, so a path that was already asked for must travel
    // with its row: the path of the front row is now found at the back.
    std::reverse(rows.begin(), rows.end());
    EXPECT_EQ(rows.back().getPath(), first);
    for (const PresetListItem& row : rows)
        EXPECT_EQ(row.getPath(), lfo / row.getFileName());
    // The listed rows in natural order, each selected by its own path.
    const std::vector<std::string> order = {"a", "b9", "b10", "c"};
    for (size_t i = 0; i < order.size(); ++i) {
        const PresetListItem& row = list->getRows()[i];
        EXPECT_EQ(row.getPath(), lfo / (order[i] + ".h2p"));
        EXPECT_FALSE(list->isItemSelected(&row));
    }
    // The selection takes exactly the paths given and does not fill in what lies between them: b10
    // sits between b9 and c in the list and stays unselected. The paths are also given in the
    // opposite order to the rows.
    list->selectRange({lfo / "c.h2p", lfo / "b9.h2p"});
    EXPECT_TRUE(list->isItemSelected(&list->getRows()[1]));
    EXPECT_FALSE(list->isItemSelected(&list->getRows()[2]));
    list->selectAll();
    // The row is identified by its path, so only a leaves the selection, and the other three keep
    // the order of the list.
    list->deselectItem(&list->getRows()[0]);
    EXPECT_EQ(list->getMultiSelection(), (std::vector<fs::path>{lfo / "b9.h2p", lfo / "b10.h2p", lfo / "c.h2p"}));
    EXPECT_EQ(list->getSelectedItems().size(), 3u);
}

// A folder whose rows, while they are read, ask the list to list another folder.
class ReentrantFolder : public PresetVirtualFolder {
public:
    using PresetVirtualFolder::PresetVirtualFolder;
    // Listing this folder reads its items, and reading them asks the list to list Other, so the
    // second listFolder call arrives while the first is still running. The null check covers a
    // parent that has no such folder.
    std::vector<PresetListItem> getItems() override {
        ++reads;
        if (PresetFolder* other = getParent()->findFolderByName("Other"))
            getPresetList()->listFolder(other, true);
        return {};
    }
    int reads = 0;
};

TEST_F(PresetLists, ListingFromInsideAListingDoesNothing) {
    Product product;
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO", "LFO", 2);
    // The cast relies on adopt returning the folder it was given; the object was made as a
    // ReentrantFolder in this same statement. The raw pointer is only borrowed, as the root now
    // owns the folder.
    auto* reentrant = static_cast<ReentrantFolder*>(
        PresetFolder::adopt(list->getRootFolder(), std::make_unique<ReentrantFolder>("Here")));
    PresetFolder::adopt(list->getRootFolder(), std::make_unique<PresetVirtualFolder>("Other"));
    list->listFolder(reentrant, false);
    // Had the inner call run, the selection would have ended on Other. A single read shows that
    // the outer listing was not started over, and the listing mark has to be down again at the end
    // or later listings would be refused as well.
    EXPECT_EQ(reentrant->reads, 1);
    EXPECT_EQ(list->getSelectedFolderPath(), "\\Here");
    EXPECT_FALSE(list->isListing());
}

// Counts the hooks the list calls on every folder.
class CountingFolder : public PresetVirtualFolder {
public:
    using PresetVirtualFolder::PresetVirtualFolder;
    void onPresetsChanged() override { ++presets; }
    void refresh() override { ++refreshes; }
    int presets = 0, refreshes = 0;
};

TEST_F(PresetLists, LibraryStatesReachTheBrowserAsMessages) {
    Product product;
    Product::writePreset(product.local() / "Sub.h2p");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList();
    ASSERT_TRUE(editor.waitUntilReady(*list));
    auto* counting = static_cast<CountingFolder*>(PresetFolder::adopt(list->getRootFolder(), std::make_unique<CountingFolder>("Count")));
    AM_Presets::Database::Impl* library = list->getDatabase()->impl();
    editor.recorder->messages.clear();
    // The library publishes each state it is set to.
    for (AM_Presets::LibraryState state : {AM_Presets::kStateScanning, AM_Presets::kStateFoldersWalked, AM_Presets::kStateOtherOwner,
                                           AM_Presets::kStateRebuilding, AM_Presets::kStateOpening}) {
        // The value has to be in place before setState, which passes the current state on to the
        // list.
        library->setStateValue(state);
        library->setState();
    }
    // Five states give only four messages of these numbers, and 120 is not among them; it comes
    // with the ready state further down.
    EXPECT_EQ(editor.recorder->numbered({120, 121, 122}), (std::vector<std::string>{"121/0", "121/1", "121/2", "122/0"}));
    EXPECT_TRUE(list->isStale());
    EXPECT_EQ(editor.recorder->messages[0].text, "Presets");

    // Ready twice: one full refresh, then only the mark (and 120 only when asked for).
    editor.recorder->messages.clear();
    library->setStateValue(AM_Presets::kStateReady);
    library->setState();
    EXPECT_FALSE(list->isStale());
    EXPECT_EQ(counting->presets, 1);
    EXPECT_EQ(editor.recorder->count(120), 1);
    // The mark is cleared first, so that finding it set again proves that the repeated ready state
    // did it.
    list->clearFolderRowsDirty();
    // The list is called directly so that the last argument can be chosen. With false a repeated
    // ready leaves both counts at 1 and only marks the rows; with true it sends 120 once more,
    // making 2, but the folders are still not told a second time.
    list->databaseStateChanged(list->getDatabase().get(), AM_Presets::kStateReady, false);
    EXPECT_EQ(counting->presets, 1);
    EXPECT_EQ(editor.recorder->count(120), 1);
    EXPECT_TRUE(list->areFolderRowsDirty());
    list->databaseStateChanged(list->getDatabase().get(), AM_Presets::kStateReady, true);
    EXPECT_EQ(counting->presets, 1);
    EXPECT_EQ(editor.recorder->count(120), 2);
}

TEST_F(PresetLists, ABatchOfFileChangesGivesTreeContentsAndNamesInOrder) {
    Product product;
    Product::writePreset(product.modules() / "LFO" / "A.h2p");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO", "LFO", 2);
    struct Case {
        const char* what;
        std::function<void()> events;
        bool rescan;
        std::vector<std::string> messages;
    };
    const fs::path file = product.modules() / "LFO" / "A.h2p";
    // A batch folds its events together: a rename and a new folder give one 72, one 71 and one 70,
    // in that order. A modified file alone gives only 70. A needed rescan gives the full set even
    // without events, and an empty batch stays silent.
    const Case cases[] = {
        {"renamed file and new folder",
         [&] {
             // Only the notifications are sent; no file is renamed and no folder is made on disk,
             // so B.h2p and New do not exist when the batch ends.
             list->fileRenamed(file, file.parent_path() / "B.h2p", false);
             list->fileCreated(file.parent_path() / "New", true);
         },
         false,
         {"72/0", "71/0", "70/0"}},
        {"one modified file", [&] { list->fileModified(file, false); }, false, {"70/0"}},
        {"nothing, but a rescan is needed", [] {}, true, {"72/0", "71/0", "70/0"}},
        {"nothing", [] {}, false, {}},
    };
    for (const Case& c : cases) {
        list->beginChanges();
        c.events();
        // Cleared after the events and before endChanges, so only what closing the batch sends is
        // compared.
        editor.recorder->messages.clear();
        list->endChanges(c.rescan);
        EXPECT_EQ(editor.recorder->numbered({70, 71, 72}), c.messages) << c.what;
    }
}

TEST_F(PresetLists, AClosingLibraryLeavesTheListWithoutOne) {
    Product product;
    Product::writePreset(product.local() / "Sub.h2p");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList();
    ASSERT_TRUE(editor.waitUntilReady(*list));
    // This copy keeps the library alive after the list has let go of its own. Its delegates and
    // its timer entry can then still be looked at, and the second closing call still gets a valid
    // pointer.
    std::shared_ptr<AM_Presets::Database> library = list->getDatabase();
    list->databaseClosing(library.get());
    EXPECT_EQ(list->getDatabase(), nullptr);
    // Closing has to undo both ties: the library must no longer hold the list as a delegate, and
    // the view manager must no longer tick the library.
    EXPECT_TRUE(library->impl()->delegates().empty());
    EXPECT_FALSE(editor.viewMan->isTimerClient(library->impl()));
    list->databaseClosing(library.get());  // again: nothing
    // A list without a library reports -1 as its state.
    EXPECT_EQ(list->getDatabaseState(), -1);
    // Without a library the list lists from the disk and marks nothing.
    list->refreshItems(false);
    // The file is on disk, but marks are kept in the library, so without one the number of marked
    // files is 0.
    EXPECT_EQ(list->setFavouriteForPaths({product.local() / "Sub.h2p"}, 1), 0);
}

TEST_F(PresetLists, MarksGoToTheLibraryForFilesBelowTheGivenPaths) {
    Product product;
    const fs::path one = Product::writePreset(product.local() / "Bass" / "One.h2p");
    Product::writePreset(product.local() / "Bass" / "Deeper" / "Two.h2p");
    Product::writePreset(product.local() / "Pad" / "Three.h2p");
    // A folder linked into its own subtree is not entered.
    fs::create_directory_symlink(product.local() / "Bass", product.local() / "Bass" / "Deeper" / "Loop");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList();
    ASSERT_TRUE(editor.waitUntilReady(*list));
    // The argument 2 is the mark and the result 2 is the number of files: One and Deeper/Two.
    // Three lies beside Bass and is not touched, and following Loop would only lead back to the
    // same two files.
    EXPECT_EQ(list->setFavouriteForPaths({product.local() / "Bass"}, 2), 2);
    const auto id = list->getDatabase()->impl()->findPresetID(one);
    // The lookup gives an empty optional for an unknown file, so the test has to stop here before
    // the id is dereferenced.
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(list->getDatabase()->impl()->getFavourite(*id), std::optional<int64_t>(2));
}

TEST_F(PresetLists, BrowserSwitchesFollowTheirPreferenceEntries) {
    Product product;
    ProductEditor editor(product);
    AM_ViewMan& viewMan = *editor.viewMan;
    viewMan.setPreference("PresetBrowser", "ShowEmptyFolders", "yes", 0, 1, false);
    int calls = 0;
    bool last = false;
    // The callback keeps both the number of calls and the last value, so the test can tell a
    // repeated message from a real change.
    PreferencesSyncedValue<bool> junk(&viewMan, AM_PresetBrowserPrefs::definition(AM_PresetBrowserPrefs::kShowJunk), [&](bool on) {
        ++calls;
        last = on;
    });
    AM_PresetBrowserPrefs prefs(&viewMan, nullptr);
    EXPECT_FALSE(junk.get());
    EXPECT_TRUE(prefs.isOn(AM_PresetBrowserPrefs::kShowTagInspector));
    EXPECT_TRUE(prefs.isOn(AM_PresetBrowserPrefs::kScanOnStartup));
    EXPECT_FALSE(prefs.isOn(AM_PresetBrowserPrefs::kShowEmptyFolders)) << "only YES reads as on";

    junk.setValue(false);  // unchanged, still written and told
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(viewMan.getPreferenceValue("PresetBrowser", "ShowJunk", 0), "NO");
    junk.setValue(true);
    EXPECT_STREQ(viewMan.getPreferenceValue("PresetBrowser", "ShowJunk", 0), "YES");
    EXPECT_TRUE(prefs.isOn(AM_PresetBrowserPrefs::kShowJunk)) << "every holder follows the entry";
    EXPECT_EQ(calls, 2);
    // Unlike setValue, which reports even an unchanged value, preferenceChanged stays quiet when
    // the value or the key gives it nothing new. The count therefore stays at 2.
    junk.preferenceChanged("ShowJunk", "YES");  // no change: nothing
    junk.preferenceChanged("ShowEmptyFolders", "NO");  // another key: nothing
    EXPECT_EQ(calls, 2);
    // This write goes past junk, straight to the view manager, and the callback must still hear of
    // it: the third call, now with false.
    viewMan.setPreference("PresetBrowser", "ShowJunk", "NO", 0, 1, false);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(last);

    std::vector<const AM_PreferenceDefinition*> all;
    AM_PresetBrowserPrefs::appendAllKeys(all);
    ASSERT_EQ(all.size(), 12u);
    EXPECT_STREQ(all[4]->key, "Always Save Into User Folder");
    EXPECT_STREQ(all[4]->defaultValue, "YES");
    // The menu has 9 of the keys and the full list has 12, so positions do not match: index 4 is
    // Always Save Into User Folder in the full list and Duplicate Names Folder in the menu. An
    // index from one must not be used in the other.
    const auto menu = AM_PresetBrowserPrefs::menuKeys();
    ASSERT_EQ(menu.size(), 9u);
    EXPECT_STREQ(menu[4]->key, "Duplicate Names Folder");
}

}  // namespace
}  // namespace presets_test
