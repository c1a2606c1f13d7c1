// Damaged and busy library files: a library whose file is cut short or holds garbage is moved
// aside and built again with the marks of its last dump, a damaged tags database is generated
// again, and a library another process writes is reported busy without blocking the opening.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "LibraryTestSupport.h"
#include "support/LogCapture.h"

using namespace library_test;
namespace pt = preset_tree;

namespace {

constexpr int kPresets = 200;

// "r+b" changes bytes in place and keeps the rest of the file, where "wb" would empty it first.
// The pattern (13, 164, 59, ...) is the same on each run and, as 151 is odd, goes through all 256
// byte values before it repeats.
void overwrite(const fs::path& file, uintmax_t offset, size_t bytes) {
    std::FILE* out = std::fopen(file.c_str(), "r+b");
    ASSERT_NE(out, nullptr);
    std::fseek(out, static_cast<long>(offset), SEEK_SET);
    for (size_t i = 0; i < bytes; ++i)
        std::fputc(static_cast<int>((i * 151 + 13) % 256), out);
    std::fclose(out);
}

// Finds the preset by its generated name, not by ID, so it does not matter whether a rebuilt
// library numbers its rows differently.
int64_t markOfPreset(const Database::Impl& library, int i) {
    return value(library.connection(), "SELECT m.tagID FROM main.presets p JOIN main.tagMap m ON m.presetID=p.presetID AND m.tagID < "
                                       "10000 WHERE p.name='" + pt::nameOf(i) + "';");
}

// Compares only the start of the file name, so whatever follows "damaged-" is accepted.
bool hasDamagedCopy(const LibraryFolder& folder) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.folder()))
        if (entry.path().filename().string().starts_with("P_Presets.presetsdb.damaged-"))
            return true;
    return false;
}

}  // namespace

TEST(LibraryDamage, ADamagedFileOpensRebuiltWithTheMarksOfTheLastDump) {
    struct Case {
        const char* what;
        std::function<void(const LibraryFolder&)> damage;
        // Also selects the log message: "was damaged" once for a library that is moved aside, "is
        // damaged" once when only the tags database is hit.
        bool libraryMovedAside;
    };
    // The first two cases leave the start of the file, with the SQLite header, intact, so the
    // damage shows only further in. The third destroys the header as well.
    const Case cases[] = {
        {"library cut short", [](const LibraryFolder& f) { fs::resize_file(f.library(), fs::file_size(f.library()) / 2); }, true},
        {"pages of garbage", [](const LibraryFolder& f) { overwrite(f.library(), fs::file_size(f.library()) / 2, 8192); }, true},
        {"a file of garbage", [](const LibraryFolder& f) { overwrite(f.library(), 0, static_cast<size_t>(fs::file_size(f.library()))); },
         true},
        {"tags database of garbage", [](const LibraryFolder& f) { overwrite(f.tagsDatabase(), 0, static_cast<size_t>(fs::file_size(f.tagsDatabase()))); },
         false},
    };
    for (const Case& c : cases) {
        LibraryFolder folder;
        pt::writePresetTree(folder.root(), kPresets, false);
        {
            // The enclosing block closes this database before the damage is done, so no open
            // connection can write to the file afterwards.
            auto database = folder.open(realScan());
            Database::Impl& library = *database->impl();
            waitForScan(library);
            // The preset's row must exist before it can be marked, hence the wait for the first
            // scan. A dump from that scan would not hold the mark yet, so a second scan follows.
            library.setFavourite(*library.findPresetID(folder.root() / pt::folderOf(5) / (pt::nameOf(5) + ".h2p")), kFav1);
            // The rescan's dump is the last good one.
            ASSERT_TRUE(library.startScan(false, false, 0));
            // The dump must be complete before the file is damaged, as the mark is restored from
            // it.
            waitForScan(library);
        }
        c.damage(folder);

        // Started only now, so that the exact message counts below cover the damaged opening
        // alone.
        vexa_test::LogCapture log;
        bool opened = false;
        // Declared outside the macro, which runs its statement in a block of its own.
        std::unique_ptr<Database> database;
        ASSERT_NO_THROW(database = folder.open(realScan(), false, &opened)) << c.what;
        Database::Impl& library = *database->impl();
        waitForScan(library);
        EXPECT_TRUE(opened) << c.what;
        EXPECT_EQ(library.state(), AM_Presets::kStateReady) << c.what;
        EXPECT_EQ(value(library.connection(), "SELECT COUNT(*) FROM main.presets;"), kPresets) << c.what;
        EXPECT_EQ(markOfPreset(library, 5), kFav1) << c.what;
        EXPECT_EQ(hasDamagedCopy(folder), c.libraryMovedAside) << c.what;
        EXPECT_EQ(log.occurrences("was damaged"), c.libraryMovedAside ? 1 : 0) << c.what << "\n" << log.text();
        EXPECT_EQ(log.occurrences("is damaged"), c.libraryMovedAside ? 0 : 1) << c.what << "\n" << log.text();
    }
}

TEST(LibraryDamage, ALibraryAnotherProcessWritesIsReportedBusyWithoutBlockingOrKeepingTheLock) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 20, false);
    folder.openScanned({});
    AM_Sqlite::Connection other = folder.raw();
    // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. The update sets
    // the column to itself, so the lock is all that stands in the way of the opening.
    AM_Sqlite::execute(other, "BEGIN IMMEDIATE TRANSACTION; UPDATE main.globals SET count = count;");

    auto database = std::make_unique<Database>(folder.library());
    database->impl()->addRoot("Local", folder.root());
    database->impl()->setScanBody(noScan());
    vexa_test::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(database->impl()->open(folder.tagList(), folder.nksMapping(), false, false, false), AM_Sqlite::exceptions::busy);
    // The other transaction ends only further down, so an opening that waited for the lock would
    // run past this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(log.has("busy, try again: another process writes the preset library"));
    // A failed opening must leave nothing behind: no ownership, no lock file, and the state from
    // before the call. The second attempt below relies on that.
    EXPECT_FALSE(database->impl()->ownsLibrary());
    EXPECT_FALSE(fs::exists(folder.lockFile()));
    EXPECT_EQ(database->impl()->state(), AM_Presets::kStateConstructed);

    AM_Sqlite::execute(other, "END TRANSACTION;");
    // The same object is opened again, with the root and scan body it was given before the
    // failure.
    EXPECT_TRUE(database->impl()->open(folder.tagList(), folder.nksMapping(), false, false, false)) << "tried again, it opens";
    EXPECT_TRUE(database->impl()->ownsLibrary());
}
