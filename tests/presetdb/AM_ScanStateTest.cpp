// What the library is doing and how it tells others: starting scans, the timer that publishes
// the state, and file-system changes, applied when ready and turned into one rescan when busy.
#include <gtest/gtest.h>

#include <optional>

#include "LibraryTestSupport.h"
#include "support/LogCapture.h"

using namespace library_test;
namespace pt = preset_tree;

namespace {

// Builds the path the tree gives to preset i and touches nothing on disk, so tests can also name
// files that are gone or about to change.
fs::path fileOf(const LibraryFolder& folder, int i) { return folder.root() / pt::folderOf(i) / (pt::nameOf(i) + ".h2p"); }

// Writes the preset files first, then opens the library with the real scan and returns once that
// scan is over. A delegate is attached from the opening on, so it may already have recorded calls
// when the test begins.
std::unique_ptr<Database> scannedLibrary(const LibraryFolder& folder, int presets, RecordingDelegate* delegate = nullptr) {
    pt::writePresetTree(folder.root(), presets, false);
    auto database = folder.open(realScan(), false, nullptr, delegate);
    waitForScan(*database->impl());
    return database;
}

// The default condition "1" holds for each row and so counts them all. The text goes into the
// statement as it is, so texts inside it need their own quotes.
int64_t count(Database& database, const std::string& where = "1") {
    return value(database.impl()->connection(), "SELECT COUNT(*) FROM main.presets WHERE " + where + ";");
}

}  // namespace

TEST(ScanState, AScanStartsOnlyWhenReadyAndTheLastOneFinishedOrWasAborted) {
    LibraryFolder folder;
    auto database = scannedLibrary(folder, 5);
    Database::Impl& library = *database->impl();
    // The second argument makes the scan slow, which keeps the library busy for the refused start
    // that follows.
    ASSERT_TRUE(library.startScan(false, true, 0));
    EXPECT_FALSE(library.startScan(false, false, 0)) << "state 2";
    library.abortScan();
    // An aborted scan leaves 3 in the stored flag, not 0. A new start is accepted from 3 but not
    // from 2.
    ASSERT_EQ(library.getScanState(), 3);
    EXPECT_TRUE(library.startScan(false, false, 0)) << "an aborted scan may be started again";
    waitForScan(library);
    // No scan is running at this point; the stored flag alone is enough to refuse the start.
    library.setScanState(2);  // what a crash leaves behind
    EXPECT_FALSE(library.startScan(false, false, 0));
}

TEST(ScanState, TheTimerPublishesTheScanStatesEndingReady) {
    LibraryFolder folder;
    RecordingDelegate delegate;
    auto database = scannedLibrary(folder, 800, &delegate);
    Database::Impl& library = *database->impl();
    // Drops what the opening scan published, so that the first entry below comes from the scan
    // started here.
    delegate.states.clear();
    ASSERT_TRUE(library.startScan(false, false, 0));
    // The test drives the timer itself. One more call is needed after the loop, because the last
    // state may be set between the final timer call and the moment the flag falls.
    while (library.scanningFlag())
        library.onTimer();
    library.onTimer();
    ASSERT_FALSE(delegate.states.empty());
    EXPECT_EQ(delegate.states.front(), 2);
    EXPECT_EQ(delegate.states.back(), 6);
    for (const int state : delegate.states)
        EXPECT_TRUE(state == 2 || state == 3 || state == 5 || state == 6) << state;
    library.onTimer();
    EXPECT_EQ(delegate.states.back(), 6) << "nothing new to publish";
}

// The scan clears its flag before the library reads ready, however slow that last write is: a
// write of the GUI side as soon as it does (a sound set's bulk change) neither waits for the scan
// nor is undone by it.
TEST(ScanState, TheLibraryReadsReadyOnlyOnceTheScanHasClearedItsFlag) {
    LibraryFolder folder;
    auto database = scannedLibrary(folder, 5);
    Database::Impl& library = *database->impl();
    // Lives outside the hook so that the lock outlasts the callback which creates it.
    std::optional<WriteLockHolder> other;
    // Puts another writer in the way just as the scan turns to ready, which draws out whatever the
    // scan still has to write.
    library.setScanPhaseHook([&](AM_Presets::LibraryState phase) {
        if (phase == AM_Presets::kStateReady)
            other.emplace(folder.library(), std::chrono::milliseconds(600));
    });
    ASSERT_TRUE(library.startScan(false, false, 0));
    while (library.state() != AM_Presets::kStateReady)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read through a separate raw connection, so it shows the flag in the database and not a value
    // kept in memory.
    EXPECT_EQ(value(folder.raw(), "SELECT scan FROM main.globals;"), 0);
    EXPECT_NO_THROW(library.beginBulkChange());
    // The library can read ready while the scan is still winding up. Waiting for its end here
    // makes sure that anything it writes late has happened before the flag is compared with the 2
    // set by beginBulkChange.
    while (library.scanningFlag())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    other.reset();
    EXPECT_EQ(library.getScanState(), 2) << "the bulk change's flag stays";
    library.endBulkChange();
    EXPECT_EQ(library.getScanState(), 0);
}

// Two Database objects on one folder take the parts of the two processes. The second does not own
// the library and learns of the owner's flag when its timer runs, so each change needs an onTimer
// call before the state is checked.
TEST(ScanState, TheTimerFollowsAnotherProcessesScanFlag) {
    LibraryFolder folder;
    auto owner = scannedLibrary(folder, 1);
    auto other = folder.open();
    ASSERT_FALSE(other->impl()->ownsLibrary());
    owner->impl()->setScanState(2);
    other->impl()->onTimer();
    EXPECT_EQ(other->impl()->state(), AM_Presets::kStateOtherOwner);
    owner->impl()->setScanState(0);
    other->impl()->onTimer();
    EXPECT_EQ(other->impl()->state(), AM_Presets::kStateReady);
}

TEST(ScanState, ChangesWhileBusyAreRefusedAndLeadToOneFullRescan) {
    LibraryFolder folder;
    RecordingDelegate delegate;
    auto database = scannedLibrary(folder, 5, &delegate);
    Database::Impl& library = *database->impl();
    vexa_test::LogCapture log;
    ASSERT_TRUE(library.startScan(false, true, 0));  // slow: busy until aborted

    const fs::path created = folder.root() / "New.h2p";
    pt::writeFile(created, pt::presetText(9));
    library.beginChanges();
    library.fileCreated(created, false);
    // The file is not renamed on disk. The refused events are not kept for later: the rescan reads
    // the folder as it is and still finds this preset under its old name.
    library.fileRenamed(fileOf(folder, 1), folder.root() / "x.h2p", false);
    library.endChanges(false);
    EXPECT_TRUE(log.contains("-creation of '" + created.string() + "' blocked."));
    EXPECT_TRUE(log.contains("-renaming of '" + fileOf(folder, 1).string() + "' to '" + (folder.root() / "x.h2p").string() + "' blocked."));
    EXPECT_TRUE(log.has("NOTE: file system changes blocked by database scan."));
    EXPECT_TRUE(library.rescanPending());

    library.abortScan();
    // The timer sees the library ready with a rescan pending, starts it and clears the request.
    // Two changes were refused, but the tree is announced once and one scan completes.
    library.onTimer();  // ready again: the rescan starts
    EXPECT_FALSE(library.rescanPending());
    EXPECT_EQ(delegate.trees, 1);
    waitForScan(library);
    EXPECT_EQ(log.occurrences("preset scan completed in "), 1);
    EXPECT_EQ(delegate.states.back(), 6);
    // The five presets of the tree plus New.h2p; the name x.h2p from the refused renaming gets no
    // row.
    EXPECT_EQ(count(*database), 6);
    EXPECT_EQ(count(*database, "name='New'"), 1);
}

TEST(ScanState, FileChangesWhenReadyUpdateTheRowsAndTellTheDelegatesAtTheEndOfTheBatch) {
    LibraryFolder folder;
    RecordingDelegate delegate;
    auto database = scannedLibrary(folder, 60, &delegate);
    Database::Impl& library = *database->impl();
    // Looked up before the batch, to show afterwards that a modified file keeps its row and does
    // not get a new id.
    const int64_t id1 = *library.findPresetID(fileOf(folder, 1));
    library.setFavourite(id1, kFav1);
    const fs::path created = folder.root() / "New.h2p";
    const fs::path module = folder.root() / "Osc.h2p";
    pt::writeFile(created, pt::presetText(9));
    // The #cm= line marks the file as a module preset, so its creation event must add no row.
    pt::writeFile(module, "/*@Meta\n\n*/\n\n#AM=VexaKT\n#cm=OSC1\n");

    library.beginChanges();
    library.fileCreated(created, false);
    library.fileCreated(created, false);
    library.fileCreated(module, false);
    // Nothing is renamed or moved on disk for these two events; the rows follow the two paths
    // given in the call.
    library.fileRenamed(fileOf(folder, 2), folder.root() / pt::folderOf(2) / "Renamed.h2p", false);
    library.fileMoved(fileOf(folder, 3), folder.root() / "Bank 1" / "Preset 3.h2p", false);
    // The new text has to be on disk before the event, since fileModified reads the tags from the
    // file. Afterwards the preset has tag 50001 once and still its id and its mark.
    pt::writeFile(fileOf(folder, 1), pt::presetText(5));
    library.fileModified(fileOf(folder, 1), false);
    library.fileRemoved(fileOf(folder, 4), false);
    // Delegates may be told of presets during the batch too, so the check asks for exactly one
    // more call from endChanges and not for a fixed total.
    const int toldBeforeTheEnd = delegate.presets;
    library.endChanges(false);

    EXPECT_EQ(count(*database, "name='New' AND path='Local'"), 1) << "added once";
    EXPECT_EQ(count(*database, "name='Osc'"), 0) << "a module preset is not a preset of the library";
    EXPECT_EQ(count(*database, "name='Renamed'"), 1);
    EXPECT_EQ(count(*database, "name='Preset 3' AND path='Local\\Bank 1'"), 1);
    EXPECT_EQ(count(*database, "name='Preset 4'"), 0);
    EXPECT_EQ(library.findPresetID(fileOf(folder, 1)), id1);
    EXPECT_EQ(library.getFavourite(id1), kFav1);
    EXPECT_EQ(value(library.connection(), "SELECT COUNT(*) FROM main.tagMap WHERE tagID=50001 AND presetID=" + std::to_string(id1) + ";"), 1);
    EXPECT_EQ(delegate.presets, toldBeforeTheEnd + 1) << "once more at the end of the batch";
    EXPECT_GE(delegate.folders, 1);
}

TEST(ScanState, FolderRenamesAndRemovalsKeepIdsAndMarksOrDropThePresets) {
    LibraryFolder folder;
    RecordingDelegate delegate;
    auto database = scannedLibrary(folder, 120, &delegate);  // Bank 0 and Bank 1 hold 50 each, Bank 2 twenty
    Database::Impl& library = *database->impl();
    const int64_t id = *library.findPresetID(fileOf(folder, 0));
    library.setFavourite(id, kFav2);

    fs::rename(folder.root() / "Bank 0", folder.root() / "Bank Zero");
    library.beginChanges();
    library.fileRenamed(folder.root() / "Bank 0", folder.root() / "Bank Zero", true);
    library.endChanges(false);
    // GLOB lets the star run across backslashes, so this counts the presets in all the folders
    // below Bank Zero, not just those directly in it.
    EXPECT_EQ(count(*database, "path GLOB 'Local\\Bank Zero*'"), 50);
    // The same id as before the renaming: the paths of the rows are rewritten in place, which is
    // why the mark stays with the preset.
    EXPECT_EQ(library.findPresetID(folder.root() / "Bank Zero" / "Set 0" / "Group 0" / "Preset 0.h2p"), id);
    EXPECT_EQ(library.getFavourite(id), kFav2);
    EXPECT_EQ(delegate.trees, 1);
    EXPECT_TRUE(database->hasFolder(folder.root() / "Bank Zero" / "Set 0"));
    EXPECT_FALSE(database->hasFolder(folder.root() / "Bank 0"));

    fs::remove_all(folder.root() / "Bank 1");
    library.beginChanges();
    library.fileRemoved(folder.root() / "Bank 1", true);
    library.endChanges(false);
    // 120 presets less the 50 of Bank 1.
    EXPECT_EQ(count(*database), 70);
    EXPECT_EQ(count(*database, "path GLOB 'Local\\Bank 1*'"), 0);
    EXPECT_FALSE(database->hasFolder(folder.root() / "Bank 1"));
}

TEST(ScanState, ALibraryWithoutTheLockIgnoresFileChanges) {
    LibraryFolder folder;
    auto owner = scannedLibrary(folder, 3);
    auto other = folder.open();
    ASSERT_FALSE(other->impl()->ownsLibrary());
    const fs::path created = folder.root() / "New.h2p";
    pt::writeFile(created, pt::presetText(9));
    vexa_test::LogCapture log;
    other->impl()->beginChanges();
    other->impl()->fileCreated(created, false);
    other->impl()->fileRemoved(fileOf(folder, 0), false);
    // Even an inconclusive batch does nothing here. New.h2p is not added, preset 0 is not removed,
    // and the log stays empty, without the "blocked" lines a busy owner writes.
    other->impl()->endChanges(true);
    EXPECT_EQ(count(*owner), 3);
    EXPECT_EQ(log.text(), "");
}

TEST(ScanState, AnInconclusiveBatchRebuildsTheFolderCache) {
    LibraryFolder folder;
    auto database = scannedLibrary(folder, 3);
    // No event reports this folder. It can become known only because endChanges(true) has the
    // folders read again.
    fs::create_directories(folder.root() / "Fresh");
    vexa_test::LogCapture log;
    database->impl()->beginChanges();
    database->impl()->endChanges(true);
    EXPECT_TRUE(log.has("NOTE: Encountered inconclusive filesystem event, rescan is required."));
    EXPECT_TRUE(database->hasFolder(folder.root() / "Fresh"));
}

TEST(ScanState, MarksAreNeverLostToARescanThatCannotKeepThem) {
    LibraryFolder folder;
    auto database = scannedLibrary(folder, 20);
    Database::Impl& library = *database->impl();
    const AM_Sqlite::Connection& db = library.connection();
    library.setFavourite(3, 1);

    // The marks cannot be dumped: the rescan does not start, and nothing changes.
    AM_Sqlite::execute(db, "DROP TABLE IF EXISTS main.favDump; CREATE VIEW main.favDump AS SELECT 1 AS path;");
    {
        // Each part captures its log in a block of its own, so messages of one part cannot satisfy
        // or spoil the checks of the next.
        vexa_test::LogCapture log;
        EXPECT_FALSE(library.startScan(false, false, 0));
        EXPECT_TRUE(log.has("ERROR: the favourite marks could not be saved, so the presets are not rescanned now."));
        EXPECT_EQ(library.state(), AM_Presets::kStateReady);
        // The refused start leaves neither the state nor the stored flag busy; a 2 left here would
        // block the next start.
        EXPECT_EQ(library.getScanState(), 0);
    }
    // SQLite cannot insert into a plain view, which is what made the dump fail. With it gone the
    // next scan gets past the dump and fails at the rows instead.
    AM_Sqlite::execute(db, "DROP VIEW main.favDump;");

    // The rows cannot be written: the scan fails, keeps the library and its flag, and the next
    // opening recovers.
    AM_Sqlite::execute(db, "CREATE TRIGGER refuse BEFORE INSERT ON main.presets BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    {
        vexa_test::LogCapture log;
        ASSERT_TRUE(library.startScan(false, false, 0));
        waitForScan(library);
        EXPECT_TRUE(log.has("ERROR: preset scan failed - "));
        EXPECT_FALSE(log.has("preset scan completed"));
        // The flag stays at 2 as the sign of an unfinished scan. Resetting it to 0 on failure
        // would keep the next opening from noticing that it has to recover.
        EXPECT_EQ(library.getScanState(), 2);
        EXPECT_EQ(count(*database), 20);
        EXPECT_EQ(library.getFavourite(3), 1);
    }
    // The trigger is stored in the database file and would refuse the rows of the recovering scan
    // as well, so it has to go before the library is closed.
    AM_Sqlite::execute(db, "DROP TRIGGER refuse;");
    // Closes the library first, because a second opening beside it would not own the library.
    database.reset();
    vexa_test::LogCapture log;
    auto reopened = folder.open(realScan());
    EXPECT_TRUE(log.has("ALERT! Recovering database from crash or misbehaving host..."));
    waitForScan(*reopened->impl());
    EXPECT_EQ(reopened->impl()->getScanState(), 0);
    EXPECT_EQ(count(*reopened), 20);
    // Searches by the mark's tag and not by preset 3, since the recovering scan numbers the
    // presets anew.
    EXPECT_EQ(value(reopened->impl()->connection(), "SELECT COUNT(*) FROM main.tagMap WHERE tagID=1;"), 1);
}
