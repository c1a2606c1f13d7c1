// Keeping the library in step between scans: folder moves and removals whatever the folder names
// hold, renamed and moved presets, single columns, path translation and single-preset reads.
#include <gtest/gtest.h>

#include "LibraryTestSupport.h"
#include "support/LogCapture.h"

using namespace library_test;

namespace {

// Gives each preset as 'name@path' in name order, so one comparison shows both which rows are left
// and which folder each lies in.
std::vector<std::string> pathsOf(const AM_Sqlite::Connection& db) {
    return tags_test::rows(db, "SELECT name || '@' || path FROM main.presets ORDER BY name;");
}

// Four presets: a in the folder, b below it, c in a sibling whose name extends the folder's, d
// below the sibling; every one with a tag and b with a mark.
struct FolderCase {
    std::string folder, sibling;
};

std::vector<AM_Presets::ScanEntry> folderEntries(const LibraryFolder& f, const FolderCase& c) {
    // The order matters: the tests count on ids given from 0 in this order, so b, the preset below
    // the folder, is presetID 1.
    std::vector<AM_Presets::ScanEntry> entries{entry(f.root(), c.folder, "a.h2p", {kGlide}), entry(f.root(), c.folder + "\\Sub", "b.h2p", {kGlide}),
                                               entry(f.root(), c.sibling, "c.h2p", {kGlide}),
                                               entry(f.root(), c.sibling + "\\Sub", "d.h2p", {kGlide})};
    return entries;
}

// Each pair breaks one wrong way to pick a subtree. The quote ends an SQL text early, '[old]', '*'
// and '?' are GLOB patterns ('Pa?d' would match 'Paid'), '%' and '_' are LIKE wildcards, and 'Pad'
// is a plain text prefix of 'Pad2'.
const FolderCase kFolderCases[] = {
    {"Pad's", "Pad's X"},  {"Pad [old]", "Pad [old]2"}, {"Pad*", "PadX"}, {"Pa?d", "Paid"},
    {"100%_x", "100%_xy"}, {"Pad", "Pad2"},
};

}  // namespace

TEST(LibraryMaintenance, RemoveFolderTakesOnlyThatFolderWhateverItsNameHolds) {
    for (const FolderCase& c : kFolderCases) {
        LibraryFolder folder;
        auto database = folder.openScanned(folderEntries(folder, c));
        Database::Impl& library = *database->impl();
        const AM_Sqlite::Connection& db = library.connection();
        // The cache rows are written by hand, so the removal has entries for all four folders to
        // choose from.
        AM_Sqlite::execute(db, "CREATE TABLE IF NOT EXISTS main.dirCache(level INTEGER NOT NULL,fsPath TEXT NOT NULL,dbPath TEXT NOT NULL);");
        AM_Sqlite::Statement rows(db, "INSERT INTO main.dirCache VALUES(?, '', ?);");
        for (const std::string& path : {c.folder, c.folder + "\\Sub", c.sibling, c.sibling + "\\Sub"}) {
            // All four rows get level 2, even the Sub folders, so the level=2 query below sees
            // just these rows and no root row.
            rows.bindInt64(1, 2);
            rows.bindText(2, "Local\\" + path);
            // 101 is SQLite's result for a statement that has run to its end.
            EXPECT_EQ(rows.step(), 101);
            rows.resetAndClearBindings();
        }
        // The mark sits on b, below the folder and not in it, so the removal must reach marks in
        // subfolders too.
        library.setFavourite(1, kFav2);
        const int64_t counter = library.changeCounter();

        library.removeFolder("Local\\" + c.folder);
        EXPECT_EQ(pathsOf(db), (std::vector<std::string>{"c@Local\\" + c.sibling, "d@Local\\" + c.sibling + "\\Sub"})) << c.folder;
        // Four tag rows and one mark make five before the removal; a's tag, b's tag and b's mark
        // go, which leaves those of c and d.
        EXPECT_EQ(value(db, "SELECT COUNT(*) FROM main.tagMap;"), 2) << c.folder << ": the removed presets' tags and mark go too";
        EXPECT_EQ(tags_test::rows(db, "SELECT dbPath FROM main.dirCache WHERE level=2 ORDER BY rowid;"),
                  (std::vector<std::string>{"Local\\" + c.sibling, "Local\\" + c.sibling + "\\Sub"}))
            << c.folder;
        EXPECT_GT(library.changeCounter(), counter);
    }
}

TEST(LibraryMaintenance, MoveFolderRenamesThatSubtreeAndKeepsIdsAndMarks) {
    for (const FolderCase& c : kFolderCases) {
        LibraryFolder folder;
        auto database = folder.openScanned(folderEntries(folder, c));
        Database::Impl& library = *database->impl();
        const AM_Sqlite::Connection& db = library.connection();
        library.setFavourite(1, kFav2);

        // The target holds quotes and a space as well, so the new name must be handled as data
        // just like the old one.
        library.moveFolder("Local\\" + c.folder, "Local\\Moved 'x'", false);
        EXPECT_EQ(pathsOf(db), (std::vector<std::string>{"a@Local\\Moved 'x'", "b@Local\\Moved 'x'\\Sub", "c@Local\\" + c.sibling,
                                                        "d@Local\\" + c.sibling + "\\Sub"}))
            << c.folder;
        // The row is changed in place: b keeps id 1, and the mark set under that id is still
        // found.
        EXPECT_EQ(value(db, "SELECT presetID FROM main.presets WHERE name='b';"), 1);
        EXPECT_EQ(library.getFavourite(1), kFav2);
        EXPECT_EQ(library.findPresetFolders("Local\\Moved 'x'").size(), 2u);
    }
}

TEST(LibraryMaintenance, NamesPathsAndColumnsChangeOneRowAndRaiseTheCounter) {
    LibraryFolder folder;
    auto database = folder.openScanned({entry(folder.root(), "", "a.h2p"), entry(folder.root(), "Pads", "b.h2p")});
    Database::Impl& library = *database->impl();
    const AM_Sqlite::Connection& db = library.connection();
    const int64_t counter = library.changeCounter();

    library.setPresetName(0, "Ann's \"Lead\"");
    library.setPresetPath(0, "Local\\Leads");
    library.setPresetField(1, AM_Presets::kMetaAuthor, "O'Brien");
    // Text that looks like SQL has to end up in the column as it is, with the table still there
    // for the next query.
    library.setPresetField(1, AM_Presets::kMetaBank, "Bank; DROP TABLE presets");
    EXPECT_EQ(tags_test::rows(db, "SELECT name, path, author, bank FROM main.presets ORDER BY presetID;"),
              (std::vector<std::string>{"Ann's \"Lead\"|Local\\Leads|Ann|Factory", "b|Local\\Pads|O'Brien|Bank; DROP TABLE presets"}));
    // Four setters, four steps: each successful change raises the counter by exactly one, and the
    // stored dbcc keeps up with the value in memory.
    EXPECT_EQ(library.changeCounter(), counter + 4);
    EXPECT_EQ(value(db, "SELECT dbcc FROM main.globals;"), library.changeCounter());

    vexa_test::LogCapture log;
    // 5 names no column that can be set. The call is refused with a log line, and the field name
    // in it is empty, hence the two spaces after 'field'.
    library.setPresetField(1, 5, "x");
    EXPECT_TRUE(log.has("could not change field  to 'x' for presetID 1, error: "));
    EXPECT_EQ(library.getPresetPath(1), "Local\\Pads");
    // An id without a row gives an empty path, not an error.
    EXPECT_EQ(library.getPresetPath(7), "");
}

TEST(LibraryMaintenance, GetPresetGivesTheRowWithItsFolderAndMark) {
    LibraryFolder folder;
    auto database = folder.openScanned({entry(folder.root(), "Pads", "a.h2p"), entry(folder.root(), "", "b.fxp", {}, 4)});
    Database::Impl& library = *database->impl();
    // Only b gets a mark, so the two reads tell 'no mark' (-1) apart from junk (0).
    library.setFavourite(1, kJunk);
    const auto a = library.getPreset(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "a");
    EXPECT_EQ(a->extension, ".h2p");
    EXPECT_EQ(a->databasePath(), "Local\\Pads");
    // directory() is the place on disk: the root's own folder replaces the leading 'Local' of the
    // database path.
    EXPECT_EQ(a->directory(), folder.root() / "Pads");
    EXPECT_EQ(a->mark, -1);
    const auto b = library.getPreset(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->extension, ".fxp");
    EXPECT_EQ(b->mark, 0) << "junk is mark 0, not 'none'";
    EXPECT_EQ(library.getPreset(9), nullptr);
}

TEST(LibraryMaintenance, RootsTranslateOnlyWholeFolderNames) {
    LibraryFolder folder;
    auto database = folder.openScanned({});
    Database::Impl& library = *database->impl();
    library.addRoot("User", folder.folder() / "User");
    struct Case {
        fs::path fsPath;
        std::string dbPath;
    };
    // 'Presets2' begins with the text of the root folder 'Presets' but is another folder, so it
    // must translate to nothing, as 'Other' does.
    for (const Case& c : {Case{folder.root(), "Local"}, Case{folder.root() / "A" / "B", "Local\\A\\B"},
                          Case{folder.folder() / "Presets2" / "A", ""}, Case{folder.folder() / "User" / "x", "User\\x"},
                          Case{folder.folder() / "Other", ""}}) {
        EXPECT_EQ(library.makeDatabasePath(c.fsPath).string(), c.dbPath) << c.fsPath;
        // An empty result means 'below no root' and has no way back, so the reverse direction is
        // checked for translated paths only.
        if (!c.dbPath.empty()) {
            EXPECT_EQ(library.makeFileSystemPath(c.dbPath), c.fsPath);
        }
    }
    EXPECT_EQ(library.findRootPath("User\\x"), folder.folder() / "User");
    // 'Users' starts with 'User' but is not that root; the comparison has to end at a separator.
    EXPECT_EQ(library.findRoot("Users\\x"), nullptr);
}

TEST(LibraryMaintenance, RescanFileAddsAPresetFileAsANewRowButNoCompanionFile) {
    LibraryFolder folder;
    auto database = folder.openScanned({entry(folder.root(), "", "a.h2p")});
    Database::Impl& library = *database->impl();
    fs::create_directories(folder.root() / "Pads");
    preset_tree::writeFile(folder.root() / "Pads" / "New.h2p", preset_tree::presetText(4));
    // Both files hold the same valid preset text, so only the '._' at the start of the name can be
    // why this one is refused.
    preset_tree::writeFile(folder.root() / "Pads" / "._New.h2p", preset_tree::presetText(4));
    EXPECT_EQ(library.rescanFile(folder.root() / "Pads", "._New", ".h2p"), std::nullopt);
    // The existing preset has id 0, so the new row gets 1.
    EXPECT_EQ(library.rescanFile(folder.root() / "Pads", "New", ".h2p"), 1);
    // 'New' comes before 'a' because the names sort by byte value, capitals first.
    EXPECT_EQ(pathsOf(library.connection()), (std::vector<std::string>{"New@Local\\Pads", "a@Local"}));
    vexa_test::LogCapture log;
    // This folder is the parent of the root, so no root covers it; the call logs that and returns
    // no id.
    EXPECT_EQ(library.rescanFile(folder.folder(), "P_Presets", ".tagsdb"), std::nullopt);
    EXPECT_TRUE(log.has("lies in none of the library's folders."));
}
