// The library facade: roots, reloading and copying marks, counts, delegates, changes made by
// another library object on the same file, folder lookups and the sound-set installer's rescan.
#include <gtest/gtest.h>

#include "LibraryTestSupport.h"
#include "support/LogCapture.h"

using namespace library_test;
namespace pt = preset_tree;

namespace {

// The scan goes on after open() returns, so the wait is what lets a test look up ids at once. The
// delegate is a bare pointer that the caller keeps alive; the tests declare it before the
// database.
std::unique_ptr<Database> scannedLibrary(const LibraryFolder& folder, RecordingDelegate* delegate = nullptr) {
    auto database = folder.open(realScan(), false, nullptr, delegate);
    waitForScan(*database->impl());
    return database;
}

// Looks the preset up by its library path, not its place on disk. A missing preset gives -1, so a
// comparison fails instead of an empty optional being read.
int64_t idOf(Database& database, int i) {
    const auto id = database.impl()->findPresetID(database.impl()->makeFileSystemPath(pt::databaseFolderOf(i)) / (pt::nameOf(i) + ".h2p"));
    return id ? *id : -1;
}

// Sorted by number, not by the order of writing. A mark is a row of this table too, so Favourite 2
// shows up as tag 2.
std::vector<std::string> tagsOf(Database& database, int64_t id) {
    return tags_test::rows(database.impl()->connection(), "SELECT tagID FROM main.tagMap WHERE presetID=" + std::to_string(id) + " ORDER BY tagID;");
}

// The place on disk of the preset that idOf finds by its library path.
fs::path fileOf(const LibraryFolder& folder, int i) { return folder.root() / pt::folderOf(i) / (pt::nameOf(i) + ".h2p"); }

}  // namespace

TEST(PresetLibrary, ARootNameIsAddedOnce) {
    LibraryFolder folder;
    Database database(folder.library());
    database.addRoot("Local", folder.root());
    database.addRoot("Local", folder.folder() / "Elsewhere");
    database.addRoot("User", folder.folder() / "User");
    ASSERT_EQ(database.impl()->roots().size(), 2u);
    // The second "Local" is ignored, not taken as a new folder for the name: the first folder
    // stays.
    EXPECT_EQ(database.impl()->roots()[0].folder, folder.root());
}

TEST(PresetLibrary, ReloadKeepsIdAndMarkAndReadsTheTagsAgain) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 10, false);
    RecordingDelegate delegate;
    auto database = scannedLibrary(folder, &delegate);
    const int64_t id = idOf(*database, 4);
    database->setFavourite(id, kFav2);
    // File 4 gets the text of preset 5, so a category tag of preset 5 proves that the file was
    // read again.
    pt::writeFile(fileOf(folder, 4), pt::presetText(5));

    EXPECT_EQ(database->reloadPreset(id, fileOf(folder, 4)), id);
    EXPECT_EQ(tagsOf(*database, id), (std::vector<std::string>{"2", std::to_string(pt::categoryTag(5)), "50001"}));
    EXPECT_EQ(database->getPreset(id)->mark, kFav2);
    // The delegate was attached before the scan, so these counts also say that the scan itself
    // reports no single preset or folder.
    EXPECT_EQ(delegate.presets, 1);
    EXPECT_EQ(delegate.folders, 1);
}

// A file the library cannot read leaves the entry it replaces whole, under its id with its mark
// and tags, for a reload as for the sound-set installer's update of a changed file.
TEST(PresetLibrary, AReloadOrAnUpdateFromAnUnreadableFileKeepsTheOldEntryAndItsMark) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 10, false);
    auto database = scannedLibrary(folder);
    Database::Impl& library = *database->impl();
    const int64_t id = idOf(*database, 4);
    database->setFavourite(id, kFav2);
    // Taken once, before the loop: all eight rounds, four bad files for each of the two ways in,
    // must leave exactly this state.
    const std::vector<std::string> tagsBefore = tagsOf(*database, id);
    const int64_t presets = value(library.connection(), "SELECT COUNT(*) FROM main.presets;");
    const std::string rowBefore = tags_test::rows(library.connection(), "SELECT * FROM main.presets WHERE presetID=" + std::to_string(id) + ";")[0];
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The binary case gives its length because the literal contains a NUL: eight characters of
    // "#cm=main", the NUL and one more byte make 10. Without the length the string would stop at
    // the NUL.
    const Case cases[] = {
        {"empty", ""},
        {"no product or module", "/*@Meta\n\n*/\nCcOp=1\n"},
        {"metadata without end", "/*@Meta\n\nAuthor:\n'Cut'\n"},
        {"binary", std::string("#cm=main\0\1", 10)},
    };
    for (const bool installer : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (installer ? ", installer" : ", reload"));
            pt::writeFile(fileOf(folder, 4), c.bytes);
            vexa_test::LogCapture log;
            // The installer's call returns nothing to check, so the log line below is the sign of
            // refusal that both ways share.
            if (installer)
                library.rescanFiles({fileOf(folder, 4)}, {}, [](int, int) {});
            else
                EXPECT_EQ(database->reloadPreset(id, fileOf(folder, 4)), std::nullopt);
            EXPECT_TRUE(log.has("the library keeps its entry of '" + fileOf(folder, 4).string() + "'")) << log.text();
            EXPECT_EQ(idOf(*database, 4), id);
            EXPECT_EQ(tags_test::rows(library.connection(), "SELECT * FROM main.presets WHERE presetID=" + std::to_string(id) + ";"),
                      std::vector<std::string>{rowBefore});
            EXPECT_EQ(tagsOf(*database, id), tagsBefore);
            EXPECT_EQ(database->getPreset(id)->mark, kFav2);
        }
    // A readable file then replaces it, keeping the id and the mark.
    pt::writeFile(fileOf(folder, 4), pt::presetText(5));
    EXPECT_EQ(database->reloadPreset(id, fileOf(folder, 4)), id);
    EXPECT_EQ(tagsOf(*database, id), (std::vector<std::string>{"2", std::to_string(pt::categoryTag(5)), "50001"}));
    EXPECT_EQ(database->getPreset(id)->mark, kFav2);
    // The same number of rows as at the start: the new content took the old row's place and did
    // not add a second one.
    EXPECT_EQ(value(library.connection(), "SELECT COUNT(*) FROM main.presets;"), presets);
}

TEST(PresetLibrary, CopyFavouriteCopiesAMarkButNeverClearsOne) {
    LibraryFolder folder;
    auto database = folder.openScanned({entry(folder.root(), "", "a.h2p"), entry(folder.root(), "", "b.h2p"), entry(folder.root(), "", "c.h2p")});
    // The ids follow the order of the entries: a is 0, b is 1 and c is 2. copyFavourite takes the
    // source first, then the target.
    database->setFavourite(2, kFav3);
    database->copyFavourite(0, 2);
    EXPECT_EQ(database->impl()->getFavourite(2), kFav3) << "an unmarked source leaves the target";
    database->setFavourite(0, kJunk);
    database->copyFavourite(0, 1);
    EXPECT_EQ(database->impl()->getFavourite(1), kJunk);
}

TEST(PresetLibrary, CountsBindTheirTextsAndAnEmptyResultIsZero) {
    LibraryFolder folder;
    auto database = folder.openScanned({entry(folder.root(), "", "a.h2p"), entry(folder.root(), "Pad's", "b.h2p")});
    // The apostrophe in "Pad's" would end a string literal if the text were pasted into the SQL;
    // as a bound value it simply matches.
    EXPECT_EQ(database->queryCountBound("SELECT COUNT(*) FROM main.presets WHERE path=?;", {"Local\\Pad's"}), 1);
    // No row at all and a row holding NULL both count as 0, while SQL that does not compile still
    // throws.
    EXPECT_EQ(database->queryCountBound("SELECT presetID FROM main.presets WHERE path=?;", {"nowhere"}), 0);
    EXPECT_EQ(database->queryCountBound("SELECT NULL;", {}), 0);
    EXPECT_THROW(database->queryCountBound("SELECT nope FROM main.presets;", {}), AM_Sqlite::sqlite_exception);
}

TEST(PresetLibrary, ChangesOfAnotherLibraryObjectAreNoticedOnce) {
    LibraryFolder folder;
    auto owner = folder.openScanned({entry(folder.root(), "", "a.h2p")});
    // A second object on the same file does not become the owner while the first is open.
    auto other = folder.open();
    ASSERT_FALSE(other->impl()->ownsLibrary());
    // The owner's own scan must not count as a change from outside.
    EXPECT_FALSE(owner->checkForExternalChange());
    other->setPresetName(0, "renamed");
    EXPECT_TRUE(owner->checkForExternalChange());
    // Asking also takes note of the new state, so the same change is reported once.
    EXPECT_FALSE(owner->checkForExternalChange());
    EXPECT_EQ(owner->getPreset(0)->name, "renamed");
}

TEST(PresetLibrary, NotifyDelegatesTellsEveryDelegateInOrder) {
    LibraryFolder folder;
    RecordingDelegate first, second;
    auto database = folder.openScanned({});
    database->impl()->addUpdatesDelegate(&first);
    database->impl()->addUpdatesDelegate(&second);
    database->notifyDelegates(AM_Presets::kMetaBank);
    database->removeUpdatesDelegate(&first);
    database->notifyDelegates(AM_Presets::kMetaAuthor);
    // The kinds arrive as codes, 7 for the bank and 1 for the author. The first delegate left
    // before the second message and so has only the 7.
    EXPECT_EQ(first.metaDataKinds, (std::vector<int>{7}));
    EXPECT_EQ(second.metaDataKinds, (std::vector<int>{7, 1}));
}

// The editor's tick drives the library through its timer-client side; the library leaves an
// editor's timer when the last delegate of that editor goes.
TEST(PresetLibrary, TheLibraryLeavesAnEditorTimerWithItsLastDelegateThere) {
    // Stands in for an editor's timer and only keeps its list of clients, so the test can see
    // whether the library is still registered.
    struct Host : AM_TimerHost {
        std::vector<AM_TimerClient*> clients;
        void registerClient(AM_TimerClient* client) override { clients.push_back(client); }
        void unregisterClient(AM_TimerClient* client) override { std::erase(clients, client); }
    };
    struct EditorDelegate : RecordingDelegate {
        AM_TimerHost* host = nullptr;
        AM_TimerHost* getTimerHost() override { return host; }
    };
    LibraryFolder folder;
    auto database = folder.openScanned({});
    Host editorA, editorB;
    EditorDelegate a1, a2, b;
    a1.host = a2.host = &editorA;
    b.host = &editorB;
    RecordingDelegate plain;
    for (EditorDelegate* d : {&a1, &a2, &b})
        database->impl()->addUpdatesDelegate(d);
    database->impl()->addUpdatesDelegate(&plain);
    // The library object is itself the timer client. The test registers it by hand, and the count
    // of one below shows that adding a delegate does not register it again.
    editorA.registerClient(database->impl());
    editorB.registerClient(database->impl());
    for (AM_TimerClient* client : editorA.clients)
        EXPECT_TRUE(client->onTimer());

    database->removeUpdatesDelegate(&a1);
    EXPECT_EQ(editorA.clients.size(), 1u) << "a2 still needs editor A's ticks";
    database->removeUpdatesDelegate(&a2);
    EXPECT_TRUE(editorA.clients.empty());
    database->removeUpdatesDelegate(&a2);  // not a delegate any more: nothing happens
    // This delegate belongs to neither editor, so its going must leave editor B's timer alone.
    database->removeUpdatesDelegate(&plain);
    EXPECT_EQ(editorB.clients.size(), 1u);
    database->removeUpdatesDelegate(&b);
    EXPECT_TRUE(editorB.clients.empty());
}

TEST(PresetLibrary, RemovingTheLastDelegateAbortsARunningScan) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 10, false);
    RecordingDelegate delegate;
    auto database = scannedLibrary(folder, &delegate);
    // A slow scan waits a minute before it writes; the abort must not wait it out.
    ASSERT_TRUE(database->impl()->startScan(false, true, 0));
    vexa_test::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    database->removeUpdatesDelegate(&delegate);
    EXPECT_TRUE(log.has("waiting for preset scan to abort..."));
    // Checked with no wait in between, so removing the delegate has to block until the scan has
    // ended.
    EXPECT_FALSE(database->impl()->scanningFlag());
    // Thirty seconds leaves room for a slow machine and is still well below the minute that a scan
    // left alone would wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(database->impl()->getScanState(), 3);
}

TEST(PresetLibrary, AddPresetsInFolderAddsEveryFileOnceAndEndsAtALinkCycle) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 5, true);
    auto database = folder.openScanned({});
    // The tree is written with its link cycle and the library starts empty, so a walk that
    // followed the link would not end or would not stop at six.
    database->addPresetsInFolder(folder.root());
    EXPECT_EQ(value(database->impl()->connection(), "SELECT COUNT(*) FROM main.presets;"), 6) << "five presets and the program file";
    EXPECT_THROW(database->addPresetsInFolder(folder.folder() / "missing"), fs::filesystem_error);
}

TEST(PresetLibrary, HasFolderAnswersForTheWalkedFolders) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 60, false);
    auto database = scannedLibrary(folder);
    EXPECT_TRUE(database->hasFolder(folder.root()));
    EXPECT_TRUE(database->hasFolder(folder.root() / "Bank 1" / "Set 0" / "Group 0"));
    // Appending an empty name gives the path a trailing separator, which must not change the
    // answer.
    EXPECT_TRUE(database->hasFolder(folder.root() / "Bank 1" / "Set 0" / ""));
    EXPECT_FALSE(database->hasFolder(folder.root() / "Bank 2"));
}

TEST(PresetLibrary, RescanFilesReportsProgressForEachFileHandled) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 3, false);
    auto database = scannedLibrary(folder);
    Database::Impl& library = *database->impl();
    const int64_t id = idOf(*database, 1);
    library.setFavourite(id, kFav1);
    pt::writeFile(fileOf(folder, 1), pt::presetText(5));
    pt::writeFile(folder.root() / pt::folderOf(0) / "Added.h2p", pt::presetText(2));
    std::vector<std::pair<int, int>> calls;

    library.beginBulkChange();
    // The first list holds changed files, the second added ones. Unknown.h2p is in neither the
    // library nor the tree.
    library.rescanFiles({fileOf(folder, 1), folder.root() / "Unknown.h2p"}, {folder.root() / pt::folderOf(0) / "Added.h2p"},
                        [&calls](int last, int index) { calls.emplace_back(last, index); });
    library.endBulkChange();
    // The first number is the last index of all three files, 3 - 1 = 2. The second counts the
    // files handled, so the unknown one gets no call and the indexes run 0, 1.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}}));
    EXPECT_EQ(tagsOf(*database, id), (std::vector<std::string>{"1", std::to_string(pt::categoryTag(5)), "50001"}));
    EXPECT_EQ(value(library.connection(), "SELECT COUNT(*) FROM main.presets;"), 4);
    // Calling an empty std::function throws, and this happens once the file has been worked on, so
    // the rescan has something to undo.
    EXPECT_THROW(library.rescanFiles({}, {folder.root() / pt::folderOf(0) / "Added.h2p"}, {}), std::bad_function_call);
    EXPECT_EQ(value(library.connection(), "SELECT COUNT(*) FROM main.presets;"), 4) << "rolled back";
}

TEST(PresetLibrary, AnInstallWritesApartFromTheGuiSideAndItsRollbackTakesNoGuiEdit) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 3, false);
    auto database = scannedLibrary(folder);
    Database::Impl& library = *database->impl();
    const int64_t id = idOf(*database, 1);
    const std::vector<std::string> tagsBefore = tagsOf(*database, id);
    pt::writeFile(fileOf(folder, 1), pt::presetText(5));
    const fs::path added = folder.root() / "Added.h2p";
    pt::writeFile(added, pt::presetText(2));

    // Set on the installer's thread and read on this one, hence atomic.
    std::atomic<bool> firstFileDone{false};
    vexa_test::LogCapture log;
    // An exception leaving this function would end the process, so reaching join() also shows that
    // rescanFiles logs the failure and returns.
    std::thread installer([&] {
        library.rescanFiles({fileOf(folder, 1)}, {added}, [&](int, int index) {
            if (index == 0) {
                firstFileDone = true;
                // Keeps the transaction open long enough for the read and the edit below to fall
                // inside it.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            } else {
                throw std::runtime_error("disk full");
            }
        });
    });
    // Without this wait the edit could run before the install has begun, and the test would show
    // nothing.
    while (!firstFileDone)
        std::this_thread::yield();
    // While the install holds its transaction: the GUI side reads the committed library, and its
    // edit waits for the install (or, past the GUI's short wait, is queued) instead of joining it.
    EXPECT_EQ(tagsOf(*database, id), tagsBefore);
    database->setPresetName(0, "kept");
    installer.join();
    // A queued edit is written on a timer tick. After join() the transaction is gone, so one tick
    // must empty the queue; an edit that got through by waiting leaves it empty already.
    library.onTimer();
    EXPECT_EQ(library.queuedEdits(), 0u);

    EXPECT_TRUE(log.has("could not rescan presets, error: disk full"));
    EXPECT_EQ(tagsOf(*database, id), tagsBefore) << "the install was rolled back";
    EXPECT_EQ(value(library.connection(), "SELECT COUNT(*) FROM main.presets WHERE name='Added';"), 0);
    EXPECT_EQ(database->getPreset(0)->name, "kept") << "the GUI's edit is not part of the rollback";
}
