// The library while the user edits it: marks set, a preset saved, a folder renamed and a search
// added to the history while a cold scan, a rescan or another connection's single-file add runs.
// Every scan completes and every edit is there afterwards, applied at once, queued while the
// library is busy, or applied again over the rows a scan writes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "LibraryTestSupport.h"
#include "support/LogCapture.h"

using namespace library_test;
namespace pt = preset_tree;

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// The sanitizers slow the code down many times, so their builds use smaller trees. The expected
// counts below are computed from these constants.
constexpr int kPresets = 1500, kLargeLibrary = 3000;
#else
constexpr int kPresets = 10000, kLargeLibrary = 50000;
#endif

// What keeps the library busy while the edits are made. It also decides which rows exist by then
// and which edits may have to wait.
enum class During { ColdScan, Rescan, SingleFileAdd };

// `where` is pasted into the SQL as it stands, so "1" counts every preset.
int64_t count(const Database::Impl& library, const std::string& where) {
    return value(library.connection(), "SELECT COUNT(*) FROM main.presets WHERE " + where + ";");
}

// The expected number comes from the tree generator, not from the database. The added slash keeps
// "Bank 3" from also matching a name such as "Bank 30".
int presetsBelow(const std::string& folder) {
    int n = 0;
    for (int i = 0; i < kPresets; ++i)
        n += pt::folderOf(i).starts_with(folder + "/") ? 1 : 0;
    return n;
}

// Brings the library into the wanted busy state, makes the edits, lets the background work finish
// and then compares the tables with what the edits should have left.
void editWhileBusy(During during) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), kPresets, false);
    std::unique_ptr<Database> database = std::make_unique<Database>(folder.library());
    Database::Impl& library = *database->impl();
    library.addRoot("Local", folder.root());
    library.setScanBody(realScan());
    // The gate has to be in place before open(), because the cold scan must stop at it. The other
    // two cases open it first, so that their initial scan runs through and fills the library.
    ScanGate gate(library);
    if (during != During::ColdScan) {
        gate.open();
        library.open(folder.tagList(), folder.nksMapping(), false, false, false);
        waitForScan(library);
    } else {
        library.open(folder.tagList(), folder.nksMapping(), false, false, false);
    }
    const fs::path saved = folder.root() / pt::folderOf(0) / "Saved.h2p";
    const fs::path installed = folder.root() / pt::folderOf(1) / "Installed.h2p";
    // Written only after the initial scan has finished, so the row for this file comes from the
    // installer's rescanFiles() call.
    if (during == During::SingleFileAdd)
        pt::writeFile(installed, pt::presetText(3));

    std::atomic<bool> installing{false};
    std::thread installer;
    std::optional<ScanGate> rescanGate;
    if (during == During::Rescan) {
        // The first gate is already open by now, so the rescan needs one of its own, set before
        // startScan().
        rescanGate.emplace(library);
        ASSERT_TRUE(library.startScan(false, false, 0));
    }
    if (during == During::SingleFileAdd) {
        // Another connection writes one file and holds its transaction for a while.
        installer = std::thread([&] {
            // The callback runs inside the writer's transaction. Sleeping there keeps the library
            // locked while the edits below are tried.
            library.rescanFiles({}, {installed}, [&](int, int) {
                installing = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
            });
        });
        // Editing before the installer holds its transaction would find the library free, and
        // nothing would have to be queued.
        while (!installing)
            std::this_thread::yield();
    } else {
        // The scan has read every file and is about to write: what the user changes now is newer.
        (rescanGate ? *rescanGate : gate).waitUntilReached();
    }

    // The three edits.
    const int64_t marked = during == During::ColdScan ? -1 : *library.findPresetID(folder.root() / pt::folderOf(7) / (pt::nameOf(7) + ".h2p"));
    // A cold scan waiting at the gate has written no rows, so there is no preset to look up and -1
    // skips this edit.
    if (marked >= 0)
        library.setFavourite(marked, kFav1);
    pt::writeFile(saved, pt::presetText(4));
    library.addPresetFile(saved);
    // Empty if the add was only queued, which may happen while the installer holds the library.
    // The mark is then left out here and not checked below.
    const std::optional<int64_t> savedID = library.findPresetID(saved);
    if (savedID)
        library.setFavourite(*savedID, kFav2);
    // The waiting scan has already read the files under the old folder name, so the rename must
    // also reach the rows it writes later.
    fs::rename(folder.root() / "Bank 3", folder.root() / "Bank 3 renamed");
    library.moveFolder("Local\\Bank 3", "Local\\Bank 3 renamed", true);
    ASSERT_NE(library.searchHistory()->addSearch("warm pad", {}, {}, std::nullopt), nullptr);

    if (installer.joinable())
        installer.join();
    if (rescanGate)
        rescanGate->open();
    // Only a cold scan is still waiting here; in the other cases this gate was opened at the
    // start.
    gate.open();
    waitForScan(library);
    // onTimer() is called by hand to give queued edits another try. At 100 rounds of 10 ms, an
    // edit that never gets through fails the next check after about a second instead of hanging
    // the test.
    for (int i = 0; i < 100 && library.queuedEdits() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        library.onTimer();
    }

    EXPECT_EQ(library.queuedEdits(), 0u);
    EXPECT_EQ(library.getScanState(), 0) << "the scan completed";
    EXPECT_EQ(library.state(), AM_Presets::kStateReady);
    // Saved.h2p is added in every case, Installed.h2p only by the installer: 10000 presets become
    // 10001 or 10002.
    const int64_t extra = during == During::SingleFileAdd ? 2 : 1;
    EXPECT_EQ(count(library, "1"), kPresets + extra);
    EXPECT_EQ(count(library, "name='Saved'"), 1) << "the saved preset is there once";
    // The backslash before the star limits the match to folders below "Bank 3"; without it the
    // pattern would also catch "Bank 3 renamed".
    EXPECT_EQ(count(library, "path='Local\\Bank 3' OR path GLOB 'Local\\Bank 3\\*'"), 0);
    EXPECT_EQ(count(library, "path GLOB 'Local\\Bank 3 renamed\\*'"), presetsBelow("Bank 3"));
    // A preset can have other tags in tagMap; the limit of 10000 picks out the marks.
    const auto markOf = [&library](const std::string& name) {
        return value(library.connection(), "SELECT m.tagID FROM main.presets p JOIN main.tagMap m ON m.presetID=p.presetID AND "
                                           "m.tagID < 10000 WHERE p.name='" + name + "';");
    };
    if (marked >= 0) {
        EXPECT_EQ(markOf(pt::nameOf(7)), kFav1);
    }
    if (during != During::SingleFileAdd) {
        ASSERT_TRUE(savedID) << "a scan's read pass leaves the library free for the edit";
        EXPECT_EQ(markOf("Saved"), kFav2);
    }
    // Exactly one: the entry must be neither lost nor added twice.
    EXPECT_EQ(value(library.connection(), "SELECT COUNT(*) FROM main.searchHistory WHERE userInput='warm pad';"), 1)
        << "the search history keeps the entry";
    EXPECT_TRUE(database->hasFolder(folder.root() / "Bank 3 renamed"));
    EXPECT_FALSE(database->hasFolder(folder.root() / "Bank 3"));
}

}  // namespace

TEST(LibraryConcurrency, EditsDuringAColdScanArePresentAfterwards) { editWhileBusy(During::ColdScan); }
TEST(LibraryConcurrency, EditsDuringARescanArePresentAfterwards) { editWhileBusy(During::Rescan); }
TEST(LibraryConcurrency, EditsDuringAnotherConnectionsWriteAreQueuedAndApplied) {
    // The final tables would look the same had the edits never met a lock; the logged message
    // shows that they did.
    vexa_test::LogCapture log;
    editWhileBusy(During::SingleFileAdd);
    EXPECT_TRUE(log.has("busy, try again: the preset library is in use; "));
}

TEST(LibraryConcurrency, ASearchAddedWhileAColdScanOfALargeLibraryWritesIsKept) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), kLargeLibrary, false);
    Database database(folder.library());
    Database::Impl& library = *database.impl();
    library.addRoot("Local", folder.root());
    library.setScanBody(realScan());
    ScanGate gate(library);
    library.open(folder.tagList(), folder.nksMapping(), false, false, false);
    gate.waitUntilReached();
    // Added while the scan stands at the gate, so the write of the whole library comes after it
    // and must leave the entry in place.
    ASSERT_NE(library.searchHistory()->addSearch("glassy bell", {}, {}, std::nullopt), nullptr);
    gate.open();
    waitForScan(library);
    for (int i = 0; i < 100 && library.queuedEdits() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        library.onTimer();
    }
    EXPECT_EQ(library.getScanState(), 0) << "the scan completed";
    // No file was added after the tree was written, so the count is exact.
    EXPECT_EQ(count(library, "1"), kLargeLibrary);
    EXPECT_EQ(value(library.connection(), "SELECT COUNT(*) FROM main.searchHistory WHERE userInput='glassy bell';"), 1);
}
