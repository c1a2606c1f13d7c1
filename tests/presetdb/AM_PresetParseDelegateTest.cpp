// Reading presets into the library one file at a time: the metadata block turned into texts and
// tag ids, the kinds of file a folder holds, and files that are empty, cut off, too large or
// written to do harm.
#include <gtest/gtest.h>

#include <fstream>

#include "LibraryTestSupport.h"
#include "presetdb/AM_LibraryStats.h"
#include "presetdb/AM_PresetParseDelegate.h"
#include "support/LogCapture.h"

using namespace library_test;
using AM_Presets::PresetParseDelegate;
using AM_Presets::ScanEntry;

namespace {

// The fixture vocabulary plus a third group, "Character", with a tag that is not ASCII.
void writeScanVocabulary(const fs::path& file) {
    AM_Sqlite::Connection db(AM_Sqlite::pathToUtf8(file));
    // Skips waiting for the disk, which a throwaway test file does not need.
    AM_Sqlite::execute(db, "PRAGMA synchronous=OFF;");
    AM_Tags::createTables(db, "P_Presets");
    AM_Tags::DatabaseCreationDelegate d(db);
    d.beginGroup("Favourites");
    d.setFavouritesCount(4);
    d.beginGroup("Categories");
    // The three sub groups share the tag names One, Two and Three, so a lookup that ignored the
    // sub group would find the wrong id.
    for (const char* sub : {"Bass", "Pad", "Lead"}) {
        d.beginSubGroup("Categories", sub, std::nullopt);
        for (const char* tag : {"One", "Two", "Three"})
            d.addTag("Categories", sub, tag, std::nullopt, 0);
    }
    d.beginGroup("Features");
    for (const char* tag : {"Glide", "Unison"})
        d.addTag("Features", std::nullopt, tag, std::nullopt, 0);
    d.beginGroup("Character");
    for (const char* tag : {"Warm", "Bright", "Caf\xc3\xa9"})
        d.addTag("Character", std::nullopt, tag, std::nullopt, 0);
}

// A library over a fresh folder with the vocabulary above, for reading one preset at a time. The
// vocabulary has to be in place before the library opens. The tally of dropped tags is shared by
// the whole process, so it is cleared here; otherwise counts from an earlier test would show up in
// the next.
class ScanLibrary {
public:
    ScanLibrary() {
        writeScanVocabulary(folder_.tagsDatabase());
        database_ = folder_.open();
        AM_Presets::clearDroppedTags();
    }
    Database::Impl& library() const { return *database_->impl(); }
    const AM_Sqlite::Connection& db() const { return library().connection(); }
    fs::path root() const { return folder_.root(); }

    // The relative path may bring new folders, or leave the root with "..". Binary mode keeps line
    // ends and NULs as given.
    fs::path write(const std::string& relative, const std::string& content) const {
        const fs::path file = root() / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    // Without an id the library picks one; with an id the row is written under it, as a reload
    // needs.
    std::optional<int64_t> scan(const fs::path& file, std::optional<int64_t> id = std::nullopt) const {
        return AM_Presets::scanPresetFile(file, "Local", root(), library(), id);
    }
    int64_t tag(const std::string& group, const std::string& name) const {
        // A sub group is a row of tagGroups like any group, so a category tag is found by its sub
        // group's name: tag("Bass", "One"), not "Categories".
        AM_Sqlite::Statement q(db(), "SELECT t.tagID FROM tags t JOIN tagGroups g ON t.tagGroupID=g.tagGroupID "
                                     "WHERE g.name=? AND t.name=?;");
        q.bindText(1, group);
        q.bindText(2, name);
        // 100 is SQLite's SQLITE_ROW. A tag that is not found gives -1, which no expected list
        // should contain.
        return q.step() == 100 ? q.columnInt64(0) : -1;
    }
    // name|format|path|author|desc|use|bank of the row.
    std::string row(int64_t id) const {
        const auto r = tags_test::rows(db(), "SELECT name, format, path, author, desc, use, bank FROM main.presets WHERE presetID=" +
                                                 std::to_string(id) + ";");
        return r.empty() ? std::string("(none)") : r[0];
    }
    std::vector<int64_t> tagsOf(int64_t id) const {
        std::vector<int64_t> ids;
        // Ordered by rowid, so the tags come in the order they were written, which the tests
        // compare with the order in the metadata block.
        AM_Sqlite::Statement q(db(), "SELECT tagID FROM main.tagMap WHERE presetID=? ORDER BY rowid;");
        q.bindInt64(1, id);
        while (q.step() == 100)
            ids.push_back(q.columnInt64(0));
        return ids;
    }
    int64_t count(const std::string& table) const { return value(db(), "SELECT COUNT(*) FROM " + table + ";"); }

private:
    LibraryFolder folder_;
    std::unique_ptr<Database> database_;
};

// A text preset: the block, then the header lines every preset the instrument writes carries.
std::string preset(const std::string& block) { return block + "\n#AM=VexaKT\n#cm=main\n"; }

// The smallest files of the host kinds that their readers accept as such.
std::string hostFile(const char* kind) {
    // The lengths are part of the samples: 4 + 56 = 60 bytes for fxp and 4 + 44 = 48 for
    // vstpreset. The tfx sample starts with the bytes 0, 0, 0, 0x38, which read as 56, its whole
    // length of 4 + 52. Its length is passed explicitly because of the NULs. Any other kind gets
    // the property list.
    const std::string k(kind);
    if (k == "fxp")
        return "CcnK" + std::string(56, '\x01');
    if (k == "vstpreset")
        return "VST3" + std::string(44, '0');
    if (k == "tfx")
        return std::string("\0\0\0\x38", 4) + std::string(52, '\x02');
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>";
}

// Parses without touching the disk. The paths are filled in only because log lines name the preset
// by them; the delegate writes its results straight into the entry.
ScanEntry parse(const ScanLibrary& s, const std::string& text) {
    ScanEntry entry;
    entry.folderPath = "Local\\Sub";
    entry.filePath = s.root() / "Sub" / "Test.h2p";
    PresetParseDelegate delegate(&s.library(), &entry);
    AM_Parser::parseMetaComment(text, delegate);
    return entry;
}

// Values stand in single quotes, so a quote inside one is escaped: \\' here is \' in the file.
// Likewise \\n puts a backslash and an n into the file, not a line end.
const char* const kFullBlock =
    "/*@Meta\n\n"
    "Bank:\n'Factory \\'24'\n\n"
    "Author:\n'Ann O\\'Brien'\n\n"
    "Description:\n'Two lines\\nof text'\n\n"
    "Usage:\n'Mod wheel: \"brightness\"'\n\n"
    "Categories:\n'Bass:One, Bass:Two, Pad:Three'\n\n"
    "Features:\n'Unison, Glide'\n\n"
    "Character:\n'Caf\xc3\xa9, Warm'\n\n"
    "*/\n\n#AM=VexaKT\n#cm=main\n";

}  // namespace

TEST(PresetParseDelegate, FillsTextsAndTagsOfEveryGroupInTheOrderMet) {
    ScanLibrary s;
    const ScanEntry e = parse(s, kFullBlock);
    EXPECT_EQ(e.bank, "Factory '24");
    EXPECT_EQ(e.author, "Ann O'Brien");
    EXPECT_EQ(e.description, "Two lines\r\nof text") << "a line-end escape reads as a Windows line end";
    EXPECT_EQ(e.usage, "Mod wheel: \"brightness\"");
    // In the order of the block, not of the vocabulary: Unison comes before Glide and Café before
    // Warm.
    const std::vector<int64_t> expected{s.tag("Bass", "One"),       s.tag("Bass", "Two"),  s.tag("Pad", "Three"),
                                        s.tag("Features", "Unison"), s.tag("Features", "Glide"),
                                        s.tag("Character", "Caf\xc3\xa9"), s.tag("Character", "Warm")};
    EXPECT_EQ(e.tags, expected);
    EXPECT_TRUE(AM_Presets::droppedTags().empty());
}

TEST(PresetParseDelegate, HeaderKindDecidesTheCodePageAndNoHeaderMeansNoMetadata) {
    ScanLibrary s;
    struct Case {
        const char* text;
        const char* author;
        size_t tags;
    };
    // The spelling of the header selects the encoding: after "@meta" the byte e9 is read as
    // Windows-1252 and becomes c3 a9, after "@Meta" the text is kept as UTF-8. The placeholders
    // for no author and no bank leave their fields empty, and CategoriesHidden gives tags just as
    // Categories does.
    const Case cases[] = {
        {"/*@meta\nAuthor:\n'Ren\xe9'\nFeatures:\n'Glide'\n*/\n", "Ren\xc3\xa9", 1},  // Windows-1252
        {"/*@Meta\nAuthor:\n'Ren\xc3\xa9'\n*/\n", "Ren\xc3\xa9", 0},                  // UTF-8 kept
        {"#AM=VexaKT\n/*@Meta\nAuthor:\n'Ann'\nFeatures:\n'Glide'\n*/\n", "", 0},      // block not first
        {"/*@Meta\nAuthor:\n'[no Author]'\nBank:\n'[no Bank]'\n*/\n", "", 0},
        {"/*@Meta\nCategoriesHidden:\n'Lead:Two'\n*/\n", "", 1},
    };
    for (const Case& c : cases) {
        vexa_test::LogCapture log;
        const ScanEntry e = parse(s, c.text);
        EXPECT_EQ(e.author, c.author) << c.text;
        EXPECT_EQ(e.tags.size(), c.tags) << c.text;
        EXPECT_TRUE(e.bank.empty()) << c.text;
        if (std::string(c.text).find("[no Author]") != std::string::npos) {
            EXPECT_TRUE(log.has("[unknown] author name found."));
            EXPECT_TRUE(log.has("[no bank] bank name found."));
        }
    }
}

TEST(PresetParseDelegate, RepeatedTagsMergeAndUnknownTagsAreCountedAsDropped) {
    ScanLibrary s;
    vexa_test::LogCapture log;
    const ScanEntry e = parse(s,
                              "/*@Meta\nFeatures:\n'Glide, Laser, Glide'\n\nMood:\n'Happy'\n\n"
                              "Categories:\n'Bass:Nine, Bass:One, Drum:One'\n*/\n");
    // Seven tags are named and two ids remain: the second Glide merges with the first, and Laser,
    // Happy, Nine and Drum:One are not in the vocabulary.
    EXPECT_EQ(e.tags, (std::vector<int64_t>{s.tag("Features", "Glide"), s.tag("Bass", "One")}));
    EXPECT_TRUE(log.has("Tag 'Features:Glide' found twice in meta data of 'Local\\Sub/Test.h2p'. Will merge tags in database."));
    EXPECT_TRUE(log.has("error: tag-category Mood not in definition file!"));
    // The key is the path to the tag, with the sub group in the middle where there is one, and is
    // made even when the group or sub group itself is unknown.
    const std::map<std::string, int> expected{
        {"Categories:Bass:Nine", 1}, {"Categories:Drum:One", 1}, {"Features:Laser", 1}, {"Mood:Happy", 1}};
    EXPECT_EQ(AM_Presets::droppedTags(), expected);

    // Counts add up across files until a parse pass starts over; the report lists them in order.
    parse(s, "/*@Meta\nMood:\n'Happy'\n*/\n");
    EXPECT_EQ(AM_Presets::droppedTags().at("Mood:Happy"), 2);
    // Empties the capture so that the positions compared next belong to the report alone.
    log.clear();
    AM_Presets::reportDroppedTags();
    EXPECT_LT(log.text().find("Dropping tag 'Categories:Bass:Nine' 1 times."), log.text().find("Dropping tag 'Mood:Happy' 2 times."));
    AM_Presets::clearDroppedTags();
    EXPECT_TRUE(AM_Presets::droppedTags().empty());
}

TEST(PresetParseDelegate, FaultsOfTheBlockEndTheParse) {
    ScanLibrary s;
    ScanEntry entry;
    PresetParseDelegate delegate(&s.library(), &entry);
    EXPECT_THROW(AM_Parser::parseMetaComment("/*@Meta\nAuthor:\n'Ann'\nFavourites: 3\n*/", delegate), AM_Presets::PresetParseError);
    EXPECT_EQ(entry.author, "Ann") << "what came before the key stays for the whole-library scan";

    // The exception left the delegate in the middle of a block. Setting the entry starts it afresh
    // with no group open, which is why the tag that follows is refused.
    delegate.setEntry(&entry);
    EXPECT_THROW(delegate.addTag("Features", std::nullopt, "Glide", std::nullopt, 3), AM_Presets::PresetParseError) << "no key yet";
    delegate.beginGroup("Features");
    // A sub group must belong to the group that is open, and that is Features here, not
    // Categories.
    EXPECT_THROW(delegate.beginSubGroup("Categories", "Bass", std::nullopt), AM_Presets::PresetParseError);
}

TEST(PresetParseDelegate, AScanThreadLooksTagsUpThroughItsOwnConnection) {
    ScanLibrary s;
    ScanEntry entry;
    // The third argument gives the delegate a connection of its own for looking up tags, in place
    // of the library's.
    PresetParseDelegate delegate(&s.library(), &entry, s.library().openWorkerConnection());
    AM_Parser::parseMetaComment("/*@Meta\nCategories:\n'Lead:Three'\n*/\n", delegate);
    EXPECT_EQ(entry.tags, std::vector<int64_t>{s.tag("Lead", "Three")});
}

TEST(ScanPresetFile, IndexesEveryKindWithItsFolderPathAndOnlyTextPresetsWithMetadata) {
    ScanLibrary s;
    const std::string block = "/*@Meta\nAuthor:\n'Ann'\nFeatures:\n'Glide'\n*/\n";
    struct Case {
        const char* file;
        std::string content;
        std::string row;
        size_t tags;
    };
    // The .fxp and .vstpreset samples carry a valid metadata block behind their content and must
    // still come out without author or tags. "Default.h2p" with a capital is an ordinary preset;
    // the lower-case name is skipped in the next test.
    const Case cases[] = {
        {"Sub/Deep/Lead.h2p", preset(kFullBlock), "Lead|1|Local\\Sub\\Deep|Ann O'Brien|Two lines\r\nof text|Mod wheel: \"brightness\"|Factory '24", 7},
        {"Top.h2p", preset(block), "Top|1|Local|Ann|||", 1},
        {"Sub/Plain.h2p", "#AM=VexaKT\n#cm=main\n", "Plain|1|Local\\Sub||||", 0},
        {"Sub/Default.h2p", preset(block), "Default|1|Local\\Sub|Ann|||", 1},
        {"Sub/Prog.fxp", hostFile("fxp") + block, "Prog|4|Local\\Sub||||", 0},
        {"Sub/Host.vstpreset", hostFile("vstpreset") + block, "Host|5|Local\\Sub||||", 0},
        {"Sub/Tools.tfx", hostFile("tfx"), "Tools|7|Local\\Sub||||", 0},
        {"Sub/Mac.aupreset", hostFile("aupreset"), "Mac|3|Local\\Sub||||", 0},
    };
    std::vector<int64_t> ids;
    for (const Case& c : cases) {
        const std::optional<int64_t> id = s.scan(s.write(c.file, c.content));
        ASSERT_TRUE(id) << c.file;
        EXPECT_EQ(s.row(*id), c.row) << c.file;
        EXPECT_EQ(s.tagsOf(*id).size(), c.tags) << c.file;
        ids.push_back(*id);
    }
    EXPECT_EQ(s.tagsOf(ids[0]), (std::vector<int64_t>{s.tag("Bass", "One"), s.tag("Bass", "Two"), s.tag("Pad", "Three"),
                                                 s.tag("Features", "Unison"), s.tag("Features", "Glide"),
                                                 s.tag("Character", "Caf\xc3\xa9"), s.tag("Character", "Warm")}));

    // Read again under its old id, as a reload does.
    ASSERT_TRUE(s.library().removePreset(ids[1], true));
    // The old row had to be removed first: an insert under an id that is still taken fails.
    EXPECT_EQ(s.scan(s.root() / "Top.h2p", ids[1]), ids[1]);
    EXPECT_EQ(s.row(ids[1]), "Top|1|Local|Ann|||");
    EXPECT_EQ(s.tagsOf(ids[1]), std::vector<int64_t>{s.tag("Features", "Glide")});
}

TEST(ScanPresetFile, SkipsWhatIsNoPresetWithItsLogLineAndNoRow) {
    ScanLibrary s;
    // A folder with a preset's extension: the name alone must not be enough to have it read.
    fs::create_directories(s.root() / "Folder.h2p");
    struct Case {
        fs::path file;
        const char* line;  // nullptr: skipped without a line
    };
    const Case cases[] = {
        {s.write("Sub/Empty.h2p", ""), "scanPresetFile: skipping preset file "},
        {s.root() / "Sub/Missing.h2p", "scanPresetFile: skipping preset file "},
        {s.write("Sub/default.h2p", "/*@Meta\n*/\n"), nullptr},
        {s.write("Sub/Kit.nksf", "NIKS"), "skipping scanning file "},
        {s.write("Sub/notes.txt", "text"), "skipping scanning file "},
        {s.root() / "Folder.h2p", "scanPresetFile: skipping "},
    };
    for (const Case& c : cases) {
        vexa_test::LogCapture log;
        EXPECT_FALSE(s.scan(c.file)) << c.file;
        if (c.line)
            EXPECT_TRUE(log.has(std::string(c.line) + c.file.string())) << log.text();
        else
            EXPECT_EQ(log.text(), "");
    }
    EXPECT_EQ(s.count("main.presets"), 0);
}

TEST(ScanPresetFile, CutOffOversizedAndOutsideFilesFailCleanly) {
    ScanLibrary s;
    const fs::path big = s.write("Big.h2p", preset("/*@Meta\nAuthor:\n'Ann'\n*/\n"));
    // One byte above the limit. The valid start of the file stays as it is, so the size is the
    // only reason to refuse it.
    fs::resize_file(big, AM_Presets::kMaxPresetFileBytes + 1);  // sparse: costs no disk
    vexa_test::TempFolder elsewhere;
    // A folder beside the root whose path begins with the root's whole text. Comparing the paths
    // as strings would take a file in it for one below the root.
    fs::create_directories(s.root().string() + "2");
    struct Case {
        fs::path file;
        const char* reason;
    };
    const Case cases[] = {
        {s.write("Cut.h2p", "/*@Meta\n\nAuthor:\n'Ann'\nFeatures:\n'Gli"), "the metadata block has no end"},
        {big, "more than a preset can hold"},
        {s.write("Fav.h2p", preset("/*@Meta\nAuthor:\n'Ann'\nFavourites: 4\n*/\n")), "favourties can't be defined in presets"},
        {elsewhere.write("Away.h2p", "#AM=VexaKT\n"), "is not below the root folder"},
        {s.write("../Presets2/Sibling.h2p", "#AM=VexaKT\n"), "is not below the root folder"},
    };
    for (const Case& c : cases) {
        vexa_test::LogCapture log;
        EXPECT_FALSE(s.scan(c.file)) << c.file;
        EXPECT_TRUE(log.has("ERROR: scan single preset file '" + c.file.string() + "' - ")) << log.text();
        EXPECT_TRUE(log.has(c.reason)) << log.text();
    }
    // Every case fails before or during the write, and none may leave a row or tags behind.
    EXPECT_EQ(s.count("main.presets"), 0);
    EXPECT_EQ(s.count("main.tagMap"), 0);
}

TEST(ScanPresetFile, HostileTextIsStoredAsDataNeverRunAsSql) {
    ScanLibrary s;
    // The file holds \' here, so the quote belongs to the value and does not end it. The stored
    // author has the bare quote, which would close an SQL literal if the text were pasted into a
    // statement.
    const std::string evil = "x\\'); DROP TABLE presets; --";
    const std::optional<int64_t> id = s.scan(s.write("Evil.h2p", preset("/*@Meta\nAuthor:\n'" + evil + "'\nFeatures:\n'Glide\"; DELETE FROM tags; --'\n*/\n")));
    ASSERT_TRUE(id);
    EXPECT_EQ(s.row(*id), "Evil|1|Local|x'); DROP TABLE presets; --|||");
    EXPECT_GT(s.count("tags"), 0);
    // The whole text up to the closing quote is one unknown tag, since it contains no comma.
    EXPECT_EQ(AM_Presets::droppedTags().size(), 1u);

    // Bytes of every value, NULs included, behind a valid header: no crash, and a row or a clean refusal.
    std::string junk = "/*@Meta\n";
    // 131 is odd, so each run of 256 steps meets every byte value once; 4096 bytes go through all
    // of them 16 times.
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 131 + 7) % 256);
    junk += "\n*/\n";
    const std::optional<int64_t> junkId = s.scan(s.write("Junk.h2p", junk));
    // Whether the parser takes the junk or refuses it is left open; what counts is that the table
    // agrees with the answer.
    EXPECT_EQ(s.count("main.presets"), junkId ? 2 : 1);
}

TEST(ScanPresetFile, ARowIsWrittenWithAllItsTagsOrNotAtAll) {
    ScanLibrary s;
    const fs::path file = s.write("Tagged.h2p", preset("/*@Meta\nFeatures:\n'Glide, Unison'\n*/\n"));
    const std::optional<int64_t> first = s.scan(file);
    ASSERT_TRUE(first);

    // The id is taken: the insert fails, and no tag rows go to a preset that was not written.
    vexa_test::LogCapture log;
    // The file is fine and only the id is in use, so the tag count of 2 below is still Glide and
    // Unison from the first scan.
    EXPECT_FALSE(s.scan(file, *first));
    EXPECT_EQ(s.count("main.presets"), 1);
    EXPECT_EQ(s.count("main.tagMap"), 2);

    // The tag rows fail after the preset row went in: the preset row goes too.
    AM_Sqlite::execute(s.db(), "CREATE TEMP TRIGGER refuseTags BEFORE INSERT ON main.tagMap BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The trigger is temporary and so exists only on this connection, which is also the one the
    // scan writes through. It lets the preset row in and stops the first tag row.
    EXPECT_FALSE(s.scan(file));
    EXPECT_EQ(s.count("main.presets"), 1);
    AM_Sqlite::execute(s.db(), "DROP TRIGGER refuseTags;");

    // Inside a transaction of the caller's the scan nests, and the caller decides.
    AM_Sqlite::execute(s.db(), "BEGIN TRANSACTION;");
    // SQLite refuses a BEGIN inside an open transaction, so the scan cannot simply start its own
    // here.
    EXPECT_TRUE(s.scan(file));
    AM_Sqlite::execute(s.db(), "ROLLBACK TRANSACTION;");
    // The scan reported success, yet its row went with the caller's rollback.
    EXPECT_EQ(s.count("main.presets"), 1);
    EXPECT_EQ(s.count("main.tagMap"), 2);
}

TEST(DatabaseFolderPath, IsTheRootNameAndTheFoldersBelowTheRoot) {
    // These folders need not exist: the answers come from the text of the paths.
    const fs::path root = "/lib/Presets";
    EXPECT_EQ(AM_Presets::databaseFolderPath(root, "Local", root), fs::path("Local"));
    EXPECT_EQ(AM_Presets::databaseFolderPath(root / "A" / "B", "Local", "/lib/Presets/"), fs::path("Local\\A\\B"));
    // "." and ".." are resolved before the comparison, so A/../C is C and leaves no trace of A.
    EXPECT_EQ(AM_Presets::databaseFolderPath("/lib/Presets/./A/../C", "Local", root), fs::path("Local\\C"));
    // Presets2 begins with the root's text but is a different folder, and the root's parent lies
    // above it; neither has a library path.
    EXPECT_THROW(AM_Presets::databaseFolderPath("/lib/Presets2/A", "Local", root), std::out_of_range);
    EXPECT_THROW(AM_Presets::databaseFolderPath("/lib", "Local", root), std::out_of_range);
}

TEST(LibraryStats, CountsEachMeasureAndGoesOnPastOneThatFails) {
    ScanLibrary s;
    const std::optional<int64_t> text = s.scan(s.write("Top.h2p", preset("/*@Meta\nBank:\n'Factory'\nFeatures:\n'Glide'\n*/\n")));
    const std::optional<int64_t> program = s.scan(s.write("Prog.fxp", hostFile("fxp")));
    ASSERT_TRUE(text && program);
    // Marks are tags with their own numbers, 0 for Junk and 1 for Favourite 1. With Glide that
    // makes three tags in the presets: one fav, one junk and one other.
    ASSERT_TRUE(s.library().addTag(*text, 0));
    ASSERT_TRUE(s.library().addTag(*program, 1));
    // Takes away the table that one measure counts, so that measure must fail while the ones after
    // it still appear.
    AM_Sqlite::execute(s.db(), "DROP TABLE IF EXISTS main.favDump;");

    vexa_test::LogCapture log;
    AM_Presets::logLibraryStats(s.db());
    for (const char* line : {"preset library stats", "  presets:2", "    h2p:1", "    other:1", "  tags in presets:3", "    fav:1",
                             "    junk:1", "  soundbanks cnt:2"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
    // Once for the preset that is not h2p and once for the tag that is no mark.
    EXPECT_EQ(log.countLines("    other:1"), 2);
    EXPECT_TRUE(log.has("counting fav dump cache failed with error:"));
    EXPECT_LT(log.text().find("counting fav dump cache"), log.text().find("soundbanks cnt"));
}

TEST(ScanPresetFile, RepeatedLinesOfOnePresetAreCapped) {
    ScanLibrary s;
    // 2001 times the same tag, which makes 2000 repeats, each good for one line if nothing held
    // them back.
    std::string tags = "Glide";
    for (int i = 0; i < 2000; ++i)
        tags += ", Glide";
    vexa_test::LogCapture log;
    ASSERT_TRUE(s.scan(s.write("Many.h2p", preset("/*@Meta\nFeatures:\n'" + tags + "'\n*/\n"))));
    // Ten lines get through, then a single note says that more are left out.
    EXPECT_EQ(log.occurrences("found twice in meta data of"), 10);
    EXPECT_TRUE(log.has("NOTE: further lines like \"Tag found twice in meta data\" of this scan are left out."));
    // The cap applies to that kind of line alone, so other messages must still reach the log
    // afterwards.
    AM_Presets::logLibraryStats(s.db());
    EXPECT_TRUE(log.has("preset library stats")) << "the log still speaks";
}
