// The library scan on a real folder: what a walk finds and skips, the folder cache, progress,
// GUI reads and marks while a rescan writes, aborts, a process killed mid-scan, and failures
// inside the scan thread.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "LibraryTestSupport.h"
#include "presetdb/AM_SqlHelpers.h"
#include "support/LogCapture.h"

using namespace library_test;
namespace pt = preset_tree;

namespace {

// Environment variable that hands the library folder to the second process of the kill test;
// without it the child test skips itself.
const char* const kChildFolder = "VEXA_TEST_SCAN_CHILD_FOLDER";

std::vector<std::string> column(const AM_Sqlite::Connection& db, const std::string& sql) { return tags_test::rows(db, sql); }

// Looks a preset up by its name and folder, since the id a real scan gives is not known
// beforehand. Returns -1 if there is no such row; 100 is SQLite's code for 'a row is ready'.
int64_t presetID(const AM_Sqlite::Connection& db, int i) {
    AM_Sqlite::Statement q(db, "SELECT presetID FROM main.presets WHERE name=? AND path=?;");
    q.bindText(1, pt::nameOf(i));
    q.bindText(2, pt::databaseFolderOf(i));
    return q.step() == 100 ? q.columnInt64(0) : -1;
}

// Opens a library whose opening runs the real scan, and waits for it.
std::unique_ptr<Database> openAndScan(const LibraryFolder& folder, AM_Presets::DatabaseUpdatesDelegate* delegate = nullptr) {
    auto database = folder.open(realScan(), false, nullptr, delegate);
    waitForScan(*database->impl());
    return database;
}

}  // namespace

TEST(LibraryScan, FillsRowsTagsAndFolderCacheAndSkipsWhatIsNoPreset) {
    LibraryFolder folder;
    // The writer returns the counts it expects, so the checks below follow the tree and not fixed
    // numbers.
    const pt::Expectation expected = pt::writePresetTree(folder.root(), 600, true);
    vexa_test::LogCapture log;
    RecordingDelegate delegate;
    auto database = openAndScan(folder, &delegate);
    Database::Impl& library = *database->impl();
    const AM_Sqlite::Connection& db = library.connection();

    EXPECT_EQ(value(db, "SELECT COUNT(*) FROM main.presets WHERE format=1;"), expected.h2p);
    EXPECT_EQ(value(db, "SELECT COUNT(*) FROM main.presets WHERE format=4;"), expected.others);
    EXPECT_EQ(value(db, "SELECT COUNT(*) FROM main.presets;"), expected.h2p + expected.others);
    EXPECT_EQ(value(db, "SELECT COUNT(*) FROM main.tagMap;"), expected.tagRows);
    for (const char* name : {"._Preset 0", "Empty", "default", "Kit", "notes", "Noise", "Letter"})
        EXPECT_EQ(value(db, std::string("SELECT COUNT(*) FROM main.presets WHERE name='") + name + "';"), 0) << name;
    EXPECT_EQ(value(db, "SELECT COUNT(*) FROM main.presets WHERE path LIKE '%loop%';"), 0) << "the link cycle is walked once";

    // One preset in full: its folder, texts and tags.
    const int i = 420;  // Glide, Unison and the unknown tag
    const int64_t id = presetID(db, i);
    // Stops here on -1, before the id is built into the queries below.
    ASSERT_GE(id, 0);
    EXPECT_EQ(column(db, "SELECT author, bank FROM main.presets WHERE presetID=" + std::to_string(id) + ";"),
              (std::vector<std::string>{pt::author(i) + "|Bank 0"}));
    // The preset's unknown tag must leave no trace: just its category and two feature tags are
    // stored, and the dropped one appears in the log count further down.
    EXPECT_EQ(column(db, "SELECT tagID FROM main.tagMap WHERE presetID=" + std::to_string(id) + " ORDER BY tagID;"),
              (std::vector<std::string>{std::to_string(pt::categoryTag(i)), "50000", "50001"}));

    // The folder cache: the virtual root, the root, every folder once, no node for the link.
    const auto rows = column(db, "SELECT level, dbPath FROM main.dirCache;");
    // Asserted first, because the next lines index into the rows.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "0|\\");
    EXPECT_EQ(rows[1], "1|Local");
    // The root is level 1, so 'Bank 0' is 2, 'Set 0' is 3 and 'Group 0' is 4; the count of 1 also
    // shows that the folder is not cached twice.
    EXPECT_EQ(value(db, "SELECT COUNT(*) FROM main.dirCache WHERE dbPath='Local\\Bank 0\\Set 0\\Group 0' AND level=4;"), 1);
    EXPECT_EQ(value(db, "SELECT COUNT(*) FROM main.dirCache WHERE dbPath LIKE '%loop%';"), 0);
    EXPECT_TRUE(library.publishedTreeValid());
    EXPECT_NE(library.publishedTree().children.at(0).findChild("Other"), nullptr) << "state 6 publishes the tree read back";
    EXPECT_TRUE(database->hasFolder(folder.root() / "Bank 0" / "Set 0"));
    EXPECT_FALSE(database->hasFolder(folder.root() / "Bank 0" / "loop"));

    // Logged, published and recorded.
    EXPECT_TRUE(log.has("Dropping tag 'Features:Wobble' " + std::to_string(expected.unknownTags) + " times."));
    EXPECT_TRUE(log.has("skipping scanning file " + (folder.root() / "Other" / "Kit.nksf").string()));
    EXPECT_TRUE(log.has("skipping scanning file " + (folder.root() / "Other" / "Kit.nksfx").string()));
    EXPECT_TRUE(log.has("scanPresetFile: skipping preset file " + (folder.root() / "Other" / "Empty.h2p").string() + " with byte size 0."));
    EXPECT_TRUE(log.has("Preset file '" + (folder.root() / "Other" / "Noise.h2p").string() +
                        "' is left out: it is not a text preset (it holds binary data)."));
    EXPECT_TRUE(log.has("Preset file '" + (folder.root() / "Other" / "Letter.fxp").string() + "' is left out: it is not a VST 2 program file."));
    EXPECT_TRUE(log.has("preset scan completed in "));
    EXPECT_EQ(library.progress().load(), 100.0f);
    // Scan state 0 means finished. The other tests meet 2 while a scan runs and 3 after an
    // interrupted one.
    EXPECT_EQ(library.getScanState(), 0);
    EXPECT_TRUE(library.isTagsDatabaseInSync());
    EXPECT_GE(value(db, "SELECT dbcc FROM main.globals;"), 1);
    // The delegate hears of the whole scan exactly once, with state 6.
    EXPECT_EQ(delegate.states, (std::vector<int>{6}));
}

TEST(LibraryScan, ProfiledScanLogsItsTimingsAndStatistics) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 20, false);
    // The returned library is destroyed at the end of this statement, so it is closed before the
    // next line opens the same files again.
    openAndScan(folder);
    auto database = folder.open(realScan());
    Database::Impl& library = *database->impl();
    // The library must be ready before a scan is asked for by hand, and the log capture starts
    // after that, so the lines found belong to the profiled scan alone.
    ASSERT_EQ(library.state(), AM_Presets::kStateReady);
    vexa_test::LogCapture log;
    // The first argument turns profiling on; the other tests pass false.
    ASSERT_TRUE(library.startScan(true, false, 0));
    waitForScan(library);
    for (const char* line : {"preset library stats", "  presets:20", "scanning presets:", ":scan directories in ",
                             ":update directory cache in ", ":scan h2p preset '", "  scan   time min ", "  load   time min ",
                             "  parse  time min "})
        EXPECT_TRUE(log.has(line)) << line;
    // One sample per preset, matching the 20 files written above.
    EXPECT_EQ(library.scanStatistics().count, 20.0);
    EXPECT_LE(library.scanStatistics().scan.min, library.scanStatistics().scan.max);
}

TEST(LibraryScan, GuiReadsAndMarksDuringARescanSeeCommittedContentAndSurvive) {
    LibraryFolder folder;
    const int before = 1500, added = 1500;
    pt::writePresetTree(folder.root(), before, false);
    auto database = openAndScan(folder);
    Database::Impl& library = *database->impl();
    const AM_Sqlite::Connection& db = library.connection();
    const int64_t marked = presetID(db, 7);
    library.setFavourite(marked, kFav1);
    // The last argument is the first index to write: presets 0 to 1499 exist, and this adds 1500
    // to 2999.
    pt::writePresetTree(folder.root(), added, false, before);

    // The gate has to stand before the scan starts, or the scan could run past the point where it
    // is to be held.
    ScanGate gate(library);
    ASSERT_TRUE(library.startScan(false, false, 0));
    gate.waitUntilReached();
    // A mark set while the rescan runs, and a search entry: the library's own data, which the
    // rebuild must keep.
    library.setFavourite(presetID(db, 11), kFav3);
    const int64_t historyBefore = value(db, "SELECT COUNT(*) FROM main.searchHistory;");
    EXPECT_NE(library.searchHistory()->addSearch("pad", {}, {}), nullptr);
    // Taken while the scan is held at the gate, so the old count of 1500 is certain to be in the
    // set; the scan could otherwise finish before the loop reads once.
    std::set<int64_t> counts{value(db, "SELECT COUNT(*) FROM main.presets;")};
    gate.open();
    std::vector<float> progress;
    // Reads on this thread while the scan thread writes. A set keeps each distinct count once, so
    // a single half-written view, say 2200, would show up as a third element.
    while (library.scanningFlag()) {
        counts.insert(value(db, "SELECT COUNT(*) FROM main.presets;"));
        progress.push_back(library.progress());
    }
    waitForScan(library);
    progress.push_back(library.progress());
    counts.insert(value(db, "SELECT COUNT(*) FROM main.presets;"));

    EXPECT_EQ(counts, (std::set<int64_t>{before, before + added})) << "readers see the old or the new library, never a part";
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "progress only grows";
    // Up to the last sample, progress is a fraction from 0 to 1 or the final 100, which the loop
    // may already see before the flag drops. The last sample is checked on its own below.
    EXPECT_TRUE(std::all_of(progress.begin(), progress.end() - 1, [](float p) { return (p >= 0.0f && p <= 1.0f) || p == 100.0f; }));
    EXPECT_EQ(progress.back(), 100.0f);
    // The ids are looked up again by name and folder, so the check holds even if the rescan
    // numbered the presets anew.
    EXPECT_EQ(library.getFavourite(presetID(db, 7)), kFav1);
    EXPECT_EQ(library.getFavourite(presetID(db, 11)), kFav3);
    EXPECT_EQ(value(db, "SELECT COUNT(*) FROM main.searchHistory;"), historyBefore + 1);
}

TEST(LibraryScan, AnAbortDuringTheParsePassKeepsThePresetsAndTheNextOpenRescans) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 200, false);
    {
        // The inner block closes the library after the abort, so that the open further down is a
        // real second opening of the same files.
        auto database = openAndScan(folder);
        pt::writePresetTree(folder.root(), 3000, false, 200);
        Database::Impl& library = *database->impl();
        vexa_test::LogCapture log;
        // Holds the scan when the folders are walked but no file is read yet, so the abort falls
        // into the pass that parses the presets.
        ScanGate gate(library, AM_Presets::kStateFoldersWalked);
        ASSERT_TRUE(library.startScan(false, false, 0));
        gate.waitUntilReached();
        // Called with the scan still held and without opening the gate. The scan has ended when
        // this returns, which is why log, rows and state can be checked at once.
        library.abortScan();
        EXPECT_TRUE(log.has("waiting for preset scan to abort..."));
        EXPECT_TRUE(log.has("terminate during scan presets detected."));
        EXPECT_FALSE(log.has("Dropping tag")) << "an aborted pass reports no dropped tags";
        // The 3000 new files were already found on disk, yet none shows up: an aborted scan leaves
        // the earlier rows as they were.
        EXPECT_EQ(value(library.connection(), "SELECT COUNT(*) FROM main.presets;"), 200);
        // State 3 is stored in the library and is what makes the next opening scan again.
        EXPECT_EQ(library.getScanState(), 3);
        EXPECT_EQ(library.state(), AM_Presets::kStateReady);
    }
    // Set up before the open, since the recovery message is logged during it.
    vexa_test::LogCapture log;
    auto database = folder.open(realScan());
    EXPECT_TRUE(log.has("Recovering database from quitting while scanning..."));
    waitForScan(*database->impl());
    // The 200 presets from the first scan and the 3000 added before the aborted one.
    EXPECT_EQ(value(database->impl()->connection(), "SELECT COUNT(*) FROM main.presets;"), 3200);
    EXPECT_EQ(database->impl()->getScanState(), 0);
}

// The child side of the kill test: opens the library with a scan on start-up that runs slowly,
// and waits to be killed.
TEST(LibraryScanChild, ScansUntilKilled) {
    // In a normal run of the test program the variable is not set, and this test must not open
    // anything or it would never end.
    const char* base = std::getenv(kChildFolder);
    if (!base)
        GTEST_SKIP() << "runs only as the second process of the kill test";
    const fs::path folder(base);
    // Works in the folder the parent made. The file names must match those of LibraryFolder, or
    // parent and child would look at different libraries.
    auto database = std::make_unique<Database>(folder / "P_Presets.presetsdb");
    database->impl()->addRoot("Local", folder / "Presets");
    database->impl()->open(folder / "P_Presets.tags", folder / "P.nksmap", false, true, true);
    // pause() returns when a signal handler has run, so it is called again; the process ends only
    // when the parent kills it.
    for (;;)
        pause();
}

TEST(LibraryScan, AProcessKilledDuringAScanIsRecoveredOnTheNextOpen) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 300, false);
    // Fills the library with 300 presets and closes it at once, so the child can become its owner.
    openAndScan(folder);

    const pid_t pid = fork();
    if (pid == 0) {
        // The child replaces itself with a fresh run of this test program, limited to the child
        // test, and so does not go on with the parent's copied state.
        setenv(kChildFolder, folder.folder().c_str(), 1);
        execl("/proc/self/exe", "presetdb_tests", "--gtest_filter=LibraryScanChild.ScansUntilKilled", nullptr);
        // Reached only if execl fails. _exit skips the exit handlers copied from the parent; the
        // scan flag then never turns 2 and the parent's check fails.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    {
        // The child owns the library once its scan flag says a scan runs.
        AM_Sqlite::Connection raw = folder.raw();
        // The child writes to the same file, so a read may meet a lock; this lets it wait up to 3
        // seconds.
        raw.setBusyTimeout(3000);
        // Polls up to 2000 times, 5 ms apart, about 10 seconds, and goes on as soon as the flag
        // reads 2. The extra connection closes with this block, before the kill.
        for (int i = 0; i < 2000 && value(raw, "SELECT scan FROM main.globals;") != 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(value(raw, "SELECT scan FROM main.globals;"), 2);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // SIGKILL cannot be caught, so the child gets no chance to reset its scan flag or remove its
    // lock file.
    kill(pid, SIGKILL);
    int status = 0;
    // Waits until the child is really gone; before that it could still hold the library that is
    // opened next.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(fs::exists(folder.lockFile())) << "a killed owner leaves its lock file";

    vexa_test::LogCapture log;
    bool opened = false;
    auto database = folder.open(realScan(), false, &opened);
    EXPECT_TRUE(opened) << "a left-behind lock file does not block the next owner";
    // The flag was left at 2, a scan that never ended, and not at 3 as after an abort, so this
    // opening reports a crash and not a quit while scanning.
    EXPECT_TRUE(log.has("ALERT! Recovering database from crash or misbehaving host..."));
    waitForScan(*database->impl());
    EXPECT_EQ(value(database->impl()->connection(), "SELECT COUNT(*) FROM main.presets;"), 300);
    EXPECT_EQ(database->impl()->getScanState(), 0);
}

TEST(LibraryScan, ALibraryFailureInsideTheScanEndsItAsInterrupted) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 10, false);
    auto database = openAndScan(folder);
    Database::Impl& library = *database->impl();
    // A view in the folder cache's place: writing the cache fails inside the scan thread.
    AM_Sqlite::execute(library.connection(), "DROP TABLE main.dirCache; CREATE VIEW main.dirCache AS SELECT 1 AS level, '' AS fsPath, '' AS dbPath;");
    vexa_test::LogCapture log;
    // Starting succeeds, because the failure comes later on the scan thread; it must end there as
    // a log line and not take down the process.
    ASSERT_TRUE(library.startScan(false, false, 0));
    waitForScan(library);
    EXPECT_TRUE(log.has("ERROR: preset scan failed - "));
    EXPECT_EQ(library.getScanState(), 3) << "the next opening scans again";
    EXPECT_EQ(library.state(), AM_Presets::kStateReady);
    // The failed scan leaves the ten earlier presets untouched.
    EXPECT_EQ(value(library.connection(), "SELECT COUNT(*) FROM main.presets;"), 10);
}

TEST(LibraryScan, AnIncrementalScanAddsOnlyNewFilesAndKeepsTheOthersIds) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 40, false);
    auto database = openAndScan(folder);
    Database::Impl& library = *database->impl();
    const int64_t id = presetID(library.connection(), 3);
    pt::writePresetTree(folder.root(), 10, false, 40);
    // The last argument is 1 here and 0 for the full rescans in the other tests.
    ASSERT_TRUE(library.startScan(false, false, 1));
    // Waits on the flag alone, so progress is read before the test makes the timer call itself.
    while (library.scanningFlag())
        std::this_thread::yield();
    EXPECT_EQ(library.progress().load(), 100.0f);
    library.onTimer();
    EXPECT_EQ(value(library.connection(), "SELECT COUNT(*) FROM main.presets;"), 50);
    // As many distinct ids as rows: no new preset took the id of an existing one.
    EXPECT_EQ(value(library.connection(), "SELECT COUNT(DISTINCT presetID) FROM main.presets;"), 50);
    EXPECT_EQ(presetID(library.connection(), 3), id);
}

TEST(LibraryScan, ARootThatIsNoFolderAddsNothingAndTheScanCompletes) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 5, false);
    auto database = std::make_unique<Database>(folder.library());
    // The missing root is added first, so a walk that stopped at it would never reach 'Local'.
    database->addRoot("Gone", folder.folder() / "missing");
    database->addRoot("Local", folder.root());
    database->impl()->open(folder.tagList(), folder.nksMapping(), false, false, false);
    waitForScan(*database->impl());
    const auto rows = column(database->impl()->connection(), "SELECT level, dbPath FROM main.dirCache WHERE level < 2;");
    // 'Gone' gets no row of its own in the cache, not even an empty one.
    EXPECT_EQ(rows, (std::vector<std::string>{"0|\\", "1|Local"}));
    EXPECT_EQ(value(database->impl()->connection(), "SELECT COUNT(*) FROM main.presets;"), 5);
}

TEST(FolderCache, RowsAreReadBackAsATreeAndDeeperJumpsGoOneLevelDown) {
    AM_Sqlite::Connection db(":memory:");
    // The rows are in walk order and the level alone gives the nesting. 'Local\a' has level 2 and
    // the next row level 4, so level 3 is skipped; the row after it returns to level 2 and so
    // belongs to 'Local' again.
    AM_Sqlite::execute(db, "CREATE TABLE main.dirCache(level INTEGER NOT NULL,fsPath TEXT NOT NULL,dbPath TEXT NOT NULL);"
                           "INSERT INTO main.dirCache VALUES(0,'\\','\\'),(1,'/p','Local'),(2,'/p/a','Local\\a'),"
                           "(4,'/p/a/b/c','Local\\a\\b\\c'),(2,'/p/d','Local\\d'),(1,'/u','User');");
    AM_Presets::FolderCacheNode tree;
    ASSERT_TRUE(tree.loadFromTable(db, false, std::chrono::steady_clock::now()));
    ASSERT_EQ(tree.children.size(), 2u);
    const AM_Presets::FolderCacheNode& local = tree.children[0];
    ASSERT_EQ(local.children.size(), 2u);
    EXPECT_EQ(local.children[0].dbPath, "Local\\a");
    ASSERT_EQ(local.children[0].children.size(), 1u);
    EXPECT_EQ(local.children[0].children[0].dbPath, "Local\\a\\b\\c") << "attached one level below the previous node";
    // findChild takes the folder's own name, not its full path, and gives the node inside the
    // tree, not a copy.
    EXPECT_EQ(local.findChild("d"), &local.children[1]);
    // The table has no column for the canonical path, so it is empty in a tree that was read back.
    EXPECT_TRUE(local.children[0].children[0].canonicalPath.empty());
    EXPECT_EQ(tree.children[1].dbPath, "User");

    // Written back, the same rows come out (the deep row now one level below its parent).
    tree.saveToTable(db, false, std::chrono::steady_clock::now());
    // The row read with level 4 is written with 3, its real depth in the tree: Local, a, then c.
    EXPECT_EQ(tags_test::rows(db, "SELECT level, dbPath FROM main.dirCache;"),
              (std::vector<std::string>{"0|\\", "1|Local", "2|Local\\a", "3|Local\\a\\b\\c", "2|Local\\d", "1|User"}));
}

TEST(FolderCache, ATableWithAForeignRootRowIsDeletedAndNotRestored) {
    LibraryFolder folder;
    auto database = openAndScan(folder);
    Database::Impl& library = *database->impl();
    // The first row has to be the virtual root '\', as in the scan test above; here it is '/', so
    // the table is not taken as a folder cache.
    AM_Sqlite::execute(library.connection(), "DELETE FROM main.dirCache; INSERT INTO main.dirCache VALUES(0,'/','/'),(1,'/x','X');");
    // The refusal also empties the table, so neither of the two rows can be read later.
    EXPECT_FALSE(library.restoreFolderCache(false));
    EXPECT_EQ(value(library.connection(), "SELECT COUNT(*) FROM main.dirCache;"), 0);
}
