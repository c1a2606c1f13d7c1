#pragma once
// Fixtures of the preset library tests: a temporary product folder with a tags database of a
// small vocabulary, libraries opened on it, scan entries, a stand-in scan body and a delegate
// that records the states it is told.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_Sqlite.h"
#include "presetdb/AM_TagsDatabase.h"
#include "support/TempFolder.h"
#include "PresetTreeFixture.h"
#include "TagsTestSupport.h"

namespace library_test {

namespace fs = std::filesystem;
using AM_Presets::Database;

// Tag ids of the fixture vocabulary.
//   0 Favourites: 0 Junk, 1..3 Favourite n
//   1 Categories, sub-groups 2 Bass (20000 Bass, 20001..20003), 3 Pad (30000 Pad, 30001..30003),
//     4 Lead (40000 Lead, 40001..40003): twelve sub-category tags
//   5 Features: 50000 Glide, 50001 Unison
inline constexpr int64_t kJunk = 0, kFav1 = 1, kFav2 = 2, kFav3 = 3;
inline constexpr int64_t kGlide = 50000, kUnison = 50001;
inline std::vector<int64_t> subCategoryTags() {
    std::vector<int64_t> tags;
    for (int64_t group : {2, 3, 4})
        for (int64_t i = 0; i < 4; ++i)
            tags.push_back(group * 10000 + i);
    return tags;
}

inline void writeVocabulary(const fs::path& file) { preset_tree::writeVocabulary(file); }

// Column 0 of the first row; -1 without a row.
inline int64_t value(const AM_Sqlite::Connection& db, const std::string& sql) {
    AM_Sqlite::Statement query(db, sql);
    return query.step() == 100 ? query.columnInt64(0) : -1;
}

inline AM_Presets::ScanEntry entry(const fs::path& root, const std::string& folder, const std::string& file,
                                   std::vector<int64_t> tags = {}, int format = 1) {
    AM_Presets::ScanEntry e;
    e.format = format;
    e.filePath = root / folder / file;
    e.folderPath = folder.empty() ? fs::path("Local") : fs::path("Local\\" + folder);
    e.lastWrite = 1700000000;
    e.author = "Ann";
    e.bank = "Factory";
    e.tags = std::move(tags);
    return e;
}

// What the scan thread does with entries, in short: replace the rows, mark the scan complete.
inline AM_Presets::ScanBody fakeScan(std::vector<AM_Presets::ScanEntry> entries, std::atomic<int>* runs = nullptr,
                                     std::atomic<int>* stateAtStart = nullptr, std::atomic<int>* mode = nullptr) {
    return [=](Database::Impl& library, const AM_Presets::ScanRequest& request) {
        if (stateAtStart)
            *stateAtStart = library.state();
        if (mode)
            *mode = request.mode;
        std::lock_guard<std::mutex> guard(library.mutex());
        AM_Sqlite::Connection db = library.openWorkerConnection();
        std::vector<AM_Presets::ScanEntry> copy = entries;
        const bool ok = library.insertPresets(db, copy, false, request.incremental != 0);
        AM_Sqlite::execute(db, "UPDATE main.globals SET tagCreate = (SELECT creation FROM tagsDB.tagGlobals);");
        AM_Sqlite::execute(db, "UPDATE main.globals SET scan=0;");
        library.setStateValue(AM_Presets::kStateReady);
        if (runs)
            ++*runs;
        return ok;
    };
}

// Waits until the scan thread has finished its body, then lets the timer join it and publish.
inline void waitForScan(Database::Impl& library) {
    while (library.scanningFlag())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    library.onTimer();
}

// A scan that does nothing: the library stays as the opening left it.
inline AM_Presets::ScanBody noScan() {
    return [](Database::Impl&, const AM_Presets::ScanRequest&) { return false; };
}
// The library's own scan.
inline AM_Presets::ScanBody realScan() {
    return [](Database::Impl& library, const AM_Presets::ScanRequest& r) {
        return library.runScan(r.mode, r.profile, r.slow, r.incremental);
    };
}

// Holds a scan at one of its phases (by default between its read of the files and its write)
// until the test lets it go or aborts the scan.
class ScanGate {
public:
    explicit ScanGate(Database::Impl& library, AM_Presets::LibraryState at = AM_Presets::kStateRebuilding) {
        library.setScanPhaseHook([this, at, &library](AM_Presets::LibraryState phase) {
            if (phase != at)
                return;
            std::unique_lock<std::mutex> lock(mutex_);
            reached_ = true;
            changed_.notify_all();
            while (!open_ && !library.abortRequested())
                changed_.wait_for(lock, std::chrono::milliseconds(2));
        });
    }
    void waitUntilReached() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return reached_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false, open_ = false;
};

// Another connection that holds the library's write lock for a while, on a thread of its own:
// taken when the constructor returns, let go after `hold`; the destructor waits for that.
class WriteLockHolder {
public:
    WriteLockHolder(const fs::path& library, std::chrono::milliseconds hold) {
        thread_ = std::thread([this, path = AM_Sqlite::pathToUtf8(library), hold] {
            AM_Sqlite::Connection other(path);
            other.setBusyTimeout(10000);
            AM_Sqlite::execute(other, "BEGIN IMMEDIATE TRANSACTION;");
            {
                std::lock_guard<std::mutex> lock(mutex_);
                held_ = true;
            }
            changed_.notify_all();
            std::this_thread::sleep_for(hold);
            AM_Sqlite::execute(other, "END TRANSACTION;");
        });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    ~WriteLockHolder() { thread_.join(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::thread thread_;
};

class RecordingDelegate : public AM_Presets::DatabaseUpdatesDelegate {
public:
    std::vector<int> states;
    int searches = 0, presets = 0, folders = 0, trees = 0;
    std::vector<int> metaDataKinds;
    void databaseStateChanged(Database*, int state, bool) override { states.push_back(state); }
    void presetsChanged(Database*) override { ++presets; }
    void folderContentsChanged(Database*) override { ++folders; }
    void folderTreeChanged(Database*, bool) override { ++trees; }
    void tagsChanged(Database*) override {}
    void metaDataChanged(Database*, int kind) override { metaDataKinds.push_back(kind); }
    void searchesChanged(Database*) override { ++searches; }
    void searchUpdated(Database*) override {}
    void databaseClosing(Database*) override {}
    void soundSetInstalled(Database*) override {}
};

// A product folder: the library file, its tag list (absent: the tags database stands alone) and
// the tags database of the fixture vocabulary, and the root "Local".
class LibraryFolder {
public:
    LibraryFolder() {
        fs::create_directories(root());
        writeVocabulary(tagsDatabase());
    }
    fs::path folder() const { return temp_.path(); }
    fs::path library() const { return folder() / "P_Presets.presetsdb"; }
    fs::path tagList() const { return folder() / "P_Presets.tags"; }
    fs::path tagsDatabase() const { return folder() / "P_Presets.tagsdb"; }
    fs::path nksMapping() const { return folder() / "P.nksmap"; }
    fs::path root() const { return folder() / "Presets"; }
    fs::path lockFile() const { return fs::path(library().native() + ".lock"); }

    // A library with the root, opened; the scan body runs the opening's scan. Without one the
    // opening scans nothing (the tests fill the library themselves); realScan() is the
    // library's own scan.
    std::unique_ptr<Database> open(AM_Presets::ScanBody body = {}, bool scanOnStartup = false, bool* opened = nullptr,
                                   AM_Presets::DatabaseUpdatesDelegate* delegate = nullptr) const {
        auto database = std::make_unique<Database>(library());
        database->impl()->addRoot("Local", root());
        database->impl()->setScanBody(body ? std::move(body) : noScan());
        if (delegate)
            database->impl()->addUpdatesDelegate(delegate);
        const bool result = database->impl()->open(tagList(), nksMapping(), false, scanOnStartup, false);
        if (opened)
            *opened = result;
        return database;
    }
    // Opened, scanned with the entries and waited for.
    std::unique_ptr<Database> openScanned(const std::vector<AM_Presets::ScanEntry>& entries) const {
        auto database = open(fakeScan(entries));
        database->impl()->abortScan();
        return database;
    }
    AM_Sqlite::Connection raw() const { return AM_Sqlite::Connection(AM_Sqlite::pathToUtf8(library())); }

private:
    vexa_test::TempFolder temp_;
};

}  // namespace library_test
