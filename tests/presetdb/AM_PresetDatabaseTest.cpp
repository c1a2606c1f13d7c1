// Opening a preset library: schema and migration, the owner lock between processes, recovery
// after crashes, states and bulk changes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "LibraryTestSupport.h"
#include "presetdb/AM_SqlHelpers.h"
#include "support/LogCapture.h"

using namespace library_test;
using AM_Presets::tableExists;

namespace {

// Its presence in the environment tells the child from a normal run, and its value is the library
// folder.
const char* const kChildLibrary = "VEXA_TEST_CHILD_LIBRARY";

// Runs this test program again as a second process that opens the library of the folder and
// answers open's result and the state in its exit code (10 * opened + state).
int openInChildProcess(const LibraryFolder& folder) {
    // A bare fork would carry a copy of the owner's open library into the child. The exec replaces
    // that copy with a freshly started program, so the child meets the library as an unrelated
    // process would.
    const pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so the variable exists in the child alone and the parent's later
        // tests still run as a normal run.
        setenv(kChildLibrary, folder.folder().c_str(), 1);
        execl("/proc/self/exe", "presetdb_tests", "--gtest_filter=LibraryChildProcess.OpensTheLibraryOfItsParent", nullptr);
        // Reached when the exec fails. _exit ends the copied process without running the parent's
        // exit handlers or going on with its tests, and 127 is none of the codes the lock tests
        // expect.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code; -1 then matches no expected answer, so a crash
    // fails the calling test.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The child side of the lock tests; does nothing in a normal run.
TEST(LibraryChildProcess, OpensTheLibraryOfItsParent) {
    const char* folder = std::getenv(kChildLibrary);
    if (!folder)
        GTEST_SKIP() << "runs only as the second process of the lock tests";
    const fs::path base(folder);
    std::atomic<int> runs{0};
    auto database = std::make_unique<Database>(base / "P_Presets.presetsdb");
    // The root and the scan body are set before open, because open itself can start the scan.
    database->impl()->addRoot("Local", base / "Presets");
    database->impl()->setScanBody(fakeScan({}, &runs));
    const bool opened = database->impl()->open(base / "P_Presets.tags", base / "P.nksmap", false, true, false);
    // The scan is ended before the state is read, so the answer does not depend on how far a
    // running scan has got.
    database->impl()->abortScan();
    const int state = database->impl()->state();
    // _exit runs no destructors, so the database is closed by hand first; otherwise an owning
    // child would leave its lock file behind.
    database.reset();
    // A further 50 is added when the scan body ran. Opened, ready (6) and scanned gives 10 + 6 +
    // 50 = 66, while a refused open without a scan gives the bare state. Leaving through _exit
    // also keeps the test runner from putting its own result in the exit code.
    _exit((opened ? 10 : 0) + state + (runs > 0 ? 50 : 0));
}

TEST(LibraryOpen, NewFileGetsItsGlobalsAndTablesAndAFullBuild) {
    LibraryFolder folder;
    RecordingDelegate delegate;
    bool opened = false;
    auto database = folder.open({}, false, &opened, &delegate);
    Database::Impl& library = *database->impl();

    EXPECT_TRUE(opened);
    EXPECT_EQ(library.state(), AM_Presets::kStateRebuilding);
    EXPECT_TRUE(delegate.states.empty()) << "5 is the published state to begin with";
    EXPECT_TRUE(fs::exists(folder.lockFile()));
    const auto globals = tags_test::rows(library.connection(), "SELECT version, count, dbcc, scan, tagCreate, product FROM main.globals;");
    ASSERT_EQ(globals.size(), 1u);
    // The scan flag is already 1 in the file while the first full build is pending, so a process
    // that ends before the build is done leaves a trace for the next open.
    EXPECT_EQ(globals[0], "8|1|0|1|0|" + folder.library().string());
    for (const char* table : {"main.presets", "main.tagMap", "main.searchHistory", "main.savedSearches"})
        EXPECT_TRUE(tableExists(library.connection(), table, "table")) << table;
    for (const char* index : {"idi", "idb", "idx", "idp", "idt", "idtp", "idpt"})
        EXPECT_TRUE(tableExists(library.connection(), index, "index")) << index;
    EXPECT_EQ(AM_Sqlite::queryJournalMode(library.connection()), AM_Sqlite::JournalMode::Wal);
    EXPECT_EQ(library.tagDescription().findGroupByName("Favourites")->tags.size(), 4u);

    // Opening again answers false and only reloads the searches.
    library.addUpdatesDelegate(&delegate);
    // False is no error here: the library stays open and usable. The same answer comes back when
    // another owner holds the library, so callers need the state to tell the two apart.
    EXPECT_FALSE(library.open(folder.tagList(), folder.nksMapping(), false, false, false));
    EXPECT_GE(delegate.searches, 1);
}

// Both cases expect the rebuild to find the old preset by its folder, name and format, since its
// number changes: the mark set on preset 7 must turn up on preset 0. They differ in the old tag
// tables, which go for version 2 and stay for version 5.
TEST(LibraryOpen, OlderSchemasAreRecreatedKeepingTheirMarksForTheRebuild) {
    struct Case {
        int version;
        bool legacyTagTablesGo;
    };
    for (const Case c : {Case{2, true}, Case{5, false}}) {
        LibraryFolder folder;
        {
            // The block closes this connection before the library is opened, so the old schema is
            // complete in the file and nothing else holds it.
            AM_Sqlite::Connection old = folder.raw();
            AM_Sqlite::execute(old, "CREATE TABLE main.globals(version INT, scan INT, dbcc INT); INSERT INTO main.globals VALUES(" +
                                        std::to_string(c.version) + ", 0, 0);"
                                        "CREATE TABLE main.presets(presetID INTEGER PRIMARY KEY, name TEXT, format INT, path TEXT);"
                                        "CREATE TABLE main.tagMap(presetID INTEGER, tagID INTEGER);"
                                        "CREATE TABLE main.tags(x); CREATE TABLE main.tagGroups(x);"
                                        "INSERT INTO presets VALUES(7, 'Old', 1, 'Local\\Pads'); INSERT INTO tagMap VALUES(7, 2);");
        }
        // -1 means that the scan body did not run; the fake scan stores the mode it was asked for
        // here.
        std::atomic<int> mode{-1};
        auto database = folder.open(fakeScan({entry(folder.root(), "Pads", "Old.h2p")}, nullptr, nullptr, &mode));
        Database::Impl& library = *database->impl();
        library.abortScan();
        const AM_Sqlite::Connection& db = library.connection();
        // Mode 1 is what a recreated schema asks for; the recoveries of an intact schema further
        // down get mode 2.
        EXPECT_EQ(mode, 1) << "version " << c.version;
        EXPECT_EQ(value(db, "SELECT version FROM main.globals;"), 8);
        EXPECT_EQ(tableExists(db, "main.tags", "table"), !c.legacyTagTablesGo) << "version " << c.version;
        EXPECT_EQ(tableExists(db, "main.tagGroups", "table"), !c.legacyTagTablesGo);
        // The rebuild numbered the preset anew and gave it back its mark.
        EXPECT_EQ(library.findPresetID(folder.root() / "Pads" / "Old.h2p"), std::optional<int64_t>(0));
        EXPECT_EQ(library.getFavourite(0), std::optional<int64_t>(kFav2));
    }
}

// Each case closes a fully scanned library, changes its flag or stamp from outside and opens it
// again. The scan flag values are those other tests here leave behind: 1 for a pending full build,
// 2 for an unfinished bulk change, 3 for a failed scan.
TEST(LibraryOpen, ScanFlagsAndTagStampChooseTheRecovery) {
    struct Case {
        int flag;
        bool stampMatches;
        bool scanOnStartup;
        const char* logLine;  // null: none of the recovery lines
        bool scans;
        int state;  // at the start of the scan, or after open without one
    };
    const Case cases[] = {
        {0, true, false, nullptr, false, AM_Presets::kStateReady},
        {0, true, true, nullptr, true, AM_Presets::kStateScanning},
        {3, true, false, "Recovering database from quitting while scanning...", true, AM_Presets::kStateScanning},
        {1, true, false, "ALERT! Recovering database from crash or misbehaving host...", true, AM_Presets::kStateScanning},
        {2, true, false, "ALERT! Recovering database from crash or misbehaving host...", true, AM_Presets::kStateScanning},
        {0, false, false, "TagsDB and PresetDB out of sync (tag creation changed). Requires scanning...", true,
         AM_Presets::kStateRebuilding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << " stamp " << c.stampMatches << " startup " << c.scanOnStartup);
        LibraryFolder folder;
        // The returned database is dropped at the end of this statement, which closes the library
        // before its globals are edited below.
        folder.openScanned({entry(folder.root(), "", "A.h2p")});
        {
            AM_Sqlite::Connection db = folder.raw();
            AM_Sqlite::execute(db, "UPDATE main.globals SET scan=" + std::to_string(c.flag) + ";");
            if (!c.stampMatches)
                AM_Sqlite::execute(db, "UPDATE main.globals SET tagCreate = tagCreate - 5;");
        }
        vexa_test::LogCapture log;
        std::atomic<int> runs{0}, stateAtStart{-1}, mode{-1};
        bool opened = false;
        auto database = folder.open(fakeScan({entry(folder.root(), "", "A.h2p")}, &runs, &stateAtStart, &mode), c.scanOnStartup, &opened);
        // Used just for the case without a scan. With one, this value would depend on how far the
        // scan thread had got, so the state that the scan body recorded at its start is compared
        // instead.
        const int stateAfterOpen = database->impl()->state();
        database->impl()->abortScan();
        EXPECT_TRUE(opened);
        EXPECT_EQ(runs, c.scans ? 1 : 0);
        EXPECT_EQ(c.scans ? stateAtStart.load() : stateAfterOpen, c.state);
        if (c.scans) {
            // Even flag 1 and a changed tag stamp give mode 2, although the stamp case shows the
            // rebuilding state: state and mode are chosen separately.
            EXPECT_EQ(mode, 2);
        }
        // Each line is checked both ways. With flag 3 the first must appear and the other two must
        // not; with a null logLine all three must be absent, and the null test comes first so that
        // no string is compared with a null pointer.
        for (const char* line : {"Recovering database from quitting while scanning...", "ALERT! Recovering database from crash or misbehaving host...",
                                 "TagsDB and PresetDB out of sync (tag creation changed). Requires scanning..."})
            EXPECT_EQ(log.has(line), c.logLine && std::string(line) == c.logLine) << line;
        EXPECT_EQ(value(database->impl()->connection(), "SELECT dbcc FROM main.globals;"), 0);
    }
}

TEST(LibraryOpen, AMissingIndexIsCreatedAgainWithAWarning) {
    LibraryFolder folder;
    folder.openScanned({});
    // The temporary connection closes with the statement, so the index is gone from the file
    // before the library opens.
    AM_Sqlite::execute(folder.raw(), "DROP INDEX idx;");
    // Capturing starts after the library was first created, so only lines of the second open
    // count.
    vexa_test::LogCapture log;
    auto database = folder.open();
    EXPECT_TRUE(log.contains("WARNING: index idx didn't exist. Trying to create."));
    // An index that is still there must not be reported, so the check works index by index.
    EXPECT_FALSE(log.has("index idi didn't exist"));
    EXPECT_TRUE(tableExists(database->impl()->connection(), "idx", "index"));
}

TEST(LibraryOpen, ALibraryWithoutTheCoveringTagIndexesGainsThemQuietly) {
    LibraryFolder folder;
    folder.openScanned({});
    AM_Sqlite::execute(folder.raw(), "DROP INDEX idtp; DROP INDEX idpt;");
    vexa_test::LogCapture log;
    auto database = folder.open();
    // The text names no index, so a warning about any of them would fail the test.
    EXPECT_FALSE(log.has("didn't exist"));
    EXPECT_FALSE(log.has("ERROR"));
    for (const char* index : {"idtp", "idpt"})
        EXPECT_TRUE(tableExists(database->impl()->connection(), index, "index")) << index;
    // A tag filter reads the tag map through them alone.
    const auto plan = tags_test::rows(database->impl()->connection(),
                                      "EXPLAIN QUERY PLAN SELECT presetID FROM main.tagMap WHERE tagID=30002;");
    // back() on an empty list is undefined, so the test stops here if the plan has no rows.
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan.back().find("COVERING INDEX idtp"), std::string::npos) << plan.back();
}

TEST(LibraryOpen, AQuoteInThePathIsDoubledInTheAttachment) {
    vexa_test::TempFolder temp;
    // The apostrophe is in the folder name, so it ends up in the path of the tag database.
    // Undoubled, it would close the quoted path early and the attachment would fail.
    const fs::path base = temp.path() / "Ann's";
    fs::create_directories(base);
    writeVocabulary(base / "P_Presets.tagsdb");
    Database database(base / "P_Presets.presetsdb");
    EXPECT_TRUE(database.impl()->open(base / "P_Presets.tags", base / "P.nksmap", false, false, false));
    EXPECT_EQ(value(database.impl()->connection(), "SELECT COUNT(*) FROM tagsDB.tags;"), 18);
}

TEST(LibraryLock, ASecondProcessSeesTheLibraryOwnedAndStartsNoScan) {
    LibraryFolder folder;
    auto owner = folder.openScanned({entry(folder.root(), "", "A.h2p")});
    ASSERT_TRUE(owner->impl()->ownsLibrary());
    // Compared after the child has run, to show that a process refused the library neither deletes
    // the owner's lock file nor writes it again.
    const auto lockTime = fs::last_write_time(folder.lockFile());

    // Scan On Startup is on in the child: without the lock it must still not scan.
    EXPECT_EQ(openInChildProcess(folder), 0 + AM_Presets::kStateOtherOwner);
    EXPECT_TRUE(fs::exists(folder.lockFile()));
    EXPECT_EQ(fs::last_write_time(folder.lockFile()), lockTime);
    EXPECT_EQ(value(owner->impl()->connection(), "SELECT COUNT(*) FROM main.presets;"), 1);

    // A full build pending in the owner shows as a rebuild to the others.
    AM_Sqlite::execute(owner->impl()->connection(), "UPDATE main.globals SET scan=1;");
    // The child still does not open the library as owner; the flag it reads from the file changes
    // just the state it reports.
    EXPECT_EQ(openInChildProcess(folder), 0 + AM_Presets::kStateRebuilding);

    // Once the owner has closed, the lock file is gone and the next process owns the library.
    AM_Sqlite::execute(owner->impl()->connection(), "UPDATE main.globals SET scan=0;");
    owner.reset();
    EXPECT_FALSE(fs::exists(folder.lockFile()));
    // 10 + 6 + 50 = 66: the child owns the library, its scan on startup ran, and the library is
    // ready afterwards.
    EXPECT_EQ(openInChildProcess(folder), 10 + AM_Presets::kStateReady + 50);
}

TEST(LibraryLock, ASecondObjectInTheSameProcessIsNoOwnerAndALeftLockFileBlocksNoOne) {
    LibraryFolder folder;
    auto owner = folder.openScanned({});
    // Starts as true, so the false below must have been written by the open.
    bool opened = true;
    auto second = folder.open({}, false, &opened);
    EXPECT_FALSE(opened);
    EXPECT_EQ(second->impl()->state(), AM_Presets::kStateOtherOwner);
    EXPECT_FALSE(second->impl()->ownsLibrary());
    second.reset();
    EXPECT_TRUE(fs::exists(folder.lockFile())) << "only the owner deletes the lock file";
    owner.reset();

    // A lock file left behind by a process that ended without closing.
    std::ofstream(folder.lockFile()).put('x');
    // The file alone does not make an owner: with no living holder behind it, the next open takes
    // the library over.
    auto next = folder.open({}, false, &opened);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(next->impl()->ownsLibrary());
}

TEST(LibraryState, BulkChangesBracketTheStateAndTheScanFlag) {
    LibraryFolder folder;
    folder.openScanned({});
    RecordingDelegate delegate;
    auto database = folder.open({}, false, nullptr, &delegate);
    Database::Impl& library = *database->impl();
    ASSERT_EQ(library.state(), AM_Presets::kStateReady);
    // Publishes the current state although nothing changed, which is the first 6 in the list
    // below. The exact list also shows that the start and the end of a bulk change each notify
    // once.
    library.setState();
    library.beginBulkChange();
    // The flag is in the file during the change, so a process that dies in the middle leaves 2
    // there and the next open scans to recover.
    EXPECT_EQ(library.getScanState(), 2);
    library.endBulkChange();
    EXPECT_EQ(library.getScanState(), 0);
    EXPECT_EQ(delegate.states, (std::vector<int>{6, 2, 6}));
}

// Another connection writing the library for longer than one wait of the GUI connection: the
// bulk change waits for it within about a second and beyond that is refused, leaving the library
// as it was. Its end never fails: a flag it could not clear is cleared by the timer, and the
// library reads ready meanwhile.
TEST(LibraryState, ABulkChangeWaitsForAnotherWriterWithinReasonAndIsRefusedCleanlyBeyond) {
    using namespace std::chrono_literals;
    LibraryFolder folder;
    folder.openScanned({});
    auto database = folder.open();
    Database::Impl& library = *database->impl();
    {
        // 400 ms is shorter than the total wait, so the change starts late but does start; the
        // 1500 ms holders further down outlast it.
        WriteLockHolder other(folder.library(), 400ms);
        EXPECT_NO_THROW(library.beginBulkChange());
    }
    EXPECT_EQ(library.getScanState(), 2);
    EXPECT_EQ(library.state(), AM_Presets::kStateScanning);
    {
        vexa_test::LogCapture log;
        WriteLockHolder other(folder.library(), 1500ms);
        EXPECT_NO_THROW(library.endBulkChange());
        EXPECT_EQ(library.state(), AM_Presets::kStateReady);
        EXPECT_TRUE(log.has("the timer clears it")) << log.text();
        // The other writer may still hold the file, so the flag can still read 2. The library has
        // to know this as its own leftover, or it would report a scan that nobody runs.
        library.onTimer();
        EXPECT_EQ(library.state(), AM_Presets::kStateReady) << "not taken for another process's scan";
    }
    // The writer is gone now, so this tick can write the flag back to 0.
    library.onTimer();
    EXPECT_EQ(library.getScanState(), 0);
    EXPECT_EQ(library.state(), AM_Presets::kStateReady);
    {
        WriteLockHolder other(folder.library(), 1500ms);
        EXPECT_THROW(library.beginBulkChange(), AM_Sqlite::exceptions::busy);
        EXPECT_EQ(library.state(), AM_Presets::kStateReady);
    }
    // A refused change must leave no flag behind, or the next open would take it for a crash and
    // scan.
    EXPECT_EQ(library.getScanState(), 0);
}

TEST(LibraryState, AFailingScanBodyLeavesTheLibraryMarkedForRecovery) {
    LibraryFolder folder;
    vexa_test::LogCapture log;
    // The library is new, so opening it starts the full build, and the body throws inside that
    // scan. The exception must end as a log line and not leave the scan.
    auto database = folder.open([](Database::Impl&, const AM_Presets::ScanRequest&) -> bool { throw std::runtime_error("disk gone"); });
    database->impl()->abortScan();
    EXPECT_TRUE(log.has("ERROR: preset scan failed - disk gone"));
    // 3 makes the next open recover as from quitting while scanning, while this process goes on
    // with a library that reads ready.
    EXPECT_EQ(database->impl()->getScanState(), 3);
    EXPECT_EQ(database->impl()->state(), AM_Presets::kStateReady);
}
