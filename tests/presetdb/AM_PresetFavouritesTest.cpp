// Favourites files and the old mark lists.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "LibraryTestSupport.h"
#include "support/LogCapture.h"

using namespace library_test;
using nlohmann::json;
using vexa_test::TempFolder;

namespace {

// The presets are numbered in the order SetUp lists them, and the tests address them by that
// number: 0 is Pad One, 1 is Lead, 2 is Bass A and 3 is Trash. Adding or moving an entry shifts
// every expectation below.
class Favourites : public testing::Test {
protected:
    void SetUp() override {
        // The 4 is the format code of an .fxp file; the export test expects it back as the
        // extension ".fxp".
        database_ = folder_.openScanned({entry(folder_.root(), "Pads", "Pad One.h2p"), entry(folder_.root(), "", "Lead.h2p"),
                                         entry(folder_.root(), "Pads", "Bass A.fxp", {}, 4), entry(folder_.root(), "", "Trash.h2p")});
    }
    Database::Impl& library() { return *database_->impl(); }
    // The position in the result is the preset id and an empty optional is an unmarked preset, so
    // one comparison also shows that no other preset was touched.
    std::vector<std::optional<int64_t>> marks() {
        std::vector<std::optional<int64_t>> out;
        for (int64_t id = 0; id < 4; ++id)
            out.push_back(library().getFavourite(id));
        return out;
    }
    // The header carries the very names that import() expects, so a test varies only the
    // favourites object. Each call overwrites the same in.ovra-fav.
    fs::path favouritesFile(const json& favourites, const std::string& sub = "Presets") {
        const json doc{{"file_type", "favourites"}, {"manufacturer", "Ovra"}, {"main_product", "VexaKT"}, {"sub_product", sub},
                       {"tag-category-fav", favourites}};
        const fs::path file = folder_.folder() / "in.ovra-fav";
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is handed to an import.
        std::ofstream(file) << doc.dump(4);
        return file;
    }
    // Without a mark, every mark in the file is taken over. With one, only that mark's entries are
    // read, and target names the mark they get instead.
    AM_Presets::FavouritesImportResult import(const fs::path& file, std::optional<int> mark = std::nullopt,
                                              std::optional<int> target = std::nullopt) {
        return library().importFavourites(file, "Ovra", "VexaKT", "Presets", mark, target);
    }

    // Members are destroyed in reverse order, so the database goes before the folder it lives in.
    LibraryFolder folder_;
    std::unique_ptr<Database> database_;
};

using Marks = std::vector<std::optional<int64_t>>;
const std::optional<int64_t> kNone;

}  // namespace

TEST_F(Favourites, ExportAndImportCarryTheMarksOver) {
    library().setFavourite(0, kFav1);
    library().setFavourite(2, kFav1);
    library().setFavourite(1, kFav3);
    library().setFavourite(3, kJunk);
    const fs::path file = folder_.folder() / "out.ovra-fav";
    ASSERT_TRUE(library().exportFavourites(file, "Ovra", "VexaKT", "Presets"));

    const std::string text = TempFolder::read(file);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\n    \"file_type\": \"favourites\""), std::string::npos) << "four-space indentation";
    const json doc = json::parse(text);
    // Arrays compare in order, so this also pins the sorting: Bass A (id 2) stands before Pad One
    // (id 0). The unused Favourite 2 still gets an empty list, and db_path has forward slashes
    // where the library keeps backslashes.
    EXPECT_EQ(doc["tag-category-fav"],
              json::parse(R"({"Favourite 1": [{"db_path": "Local/Pads", "extension": ".fxp", "name": "Bass A"},
                                              {"db_path": "Local/Pads", "extension": ".h2p", "name": "Pad One"}],
                              "Favourite 2": [],
                              "Favourite 3": [{"db_path": "Local", "extension": ".h2p", "name": "Lead"}]})"));
    EXPECT_EQ(doc["main_product"], "VexaKT");

    // Into a library without marks: every exported mark comes back; Junk was not exported.
    library().clearFavourites(std::vector<int64_t>{0, 1, 2, 3});
    const AM_Presets::FavouritesImportResult result = import(file);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.foundMarks, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(result.applied, 3);
    EXPECT_EQ(result.unchanged, 0);
    EXPECT_EQ(marks(), (Marks{kFav1, kFav3, kFav1, kNone}));
    // Again: nothing left to change.
    EXPECT_EQ(import(file).unchanged, 3);
}

TEST_F(Favourites, AnImportCanPutOneMarkOntoAnother) {
    // The brace depth matters to the JSON library: a list of pairs that each start with a string
    // becomes an object, and one more pair of braces around it makes an array holding that object.
    const fs::path file = favouritesFile({{"Favourite 1", {{{"db_path", "Local"}, {"name", "Lead"}, {"extension", ".h2p"}}}},
                                          {"Junk", {{{"db_path", "Local/Pads"}, {"name", "Pad One"}, {"extension", ".h2p"}}}}});
    const AM_Presets::FavouritesImportResult result = import(file, kFav1, kFav2);
    // foundMarks reports the mark as the file has it, 1, although Lead ends up with Favourite 2.
    EXPECT_EQ(result.foundMarks, std::vector<int>{1});
    EXPECT_EQ(marks(), (Marks{kNone, kFav2, kNone, kNone}));
    // Without a mark given, Junk is imported as well.
    import(file);
    // Lead moves from Favourite 2 to Favourite 1: a preset holds one mark, and an import replaces
    // it.
    EXPECT_EQ(marks(), (Marks{kJunk, kFav1, kNone, kNone}));
}

TEST_F(Favourites, MissingPresetsAreCountedAndTheOthersApplied) {
    const fs::path file = favouritesFile({{"Favourite 2",
                                           {{{"db_path", "Local/Gone"}, {"name", "Lost"}, {"extension", ".h2p"}},
                                            {{"db_path", "Local/Pads"}, {"name", "Bass A"}, {"extension", ".fxp"}}}}});
    vexa_test::LogCapture log;
    const AM_Presets::FavouritesImportResult result = import(file);
    EXPECT_EQ(result.missing, 1);
    EXPECT_EQ(result.applied, 1);
    // The folder is logged in the library's backslash form and joined to the name with a slash, so
    // "Local/Gone" from the file appears as "Local\Gone".
    EXPECT_TRUE(log.contains("Error: file 'Local\\Gone/Lost.h2p' not found. Can not apply Favourite 2."));
    EXPECT_EQ(marks(), (Marks{kNone, kNone, kFav2, kNone}));
}

TEST_F(Favourites, AFileForAnotherProductOrABrokenFileChangesNothing) {
    // A mark set beforehand shows that a refused import neither adds marks nor removes existing
    // ones.
    library().setFavourite(1, kFav3);
    const json good{{"Favourite 1", {{{"db_path", "Local"}, {"name", "Trash"}, {"extension", ".h2p"}}}}};
    struct Case {
        std::string manufacturer, mainProduct, subProduct;
        std::string error;
    };
    // Each case has one wrong header field and two right ones, so the message can only come from
    // the field under test.
    const Case cases[] = {
        {"Other", "VexaKT", "Presets", "manufacturer is Other, but expected Ovra."},
        {"Ovra", "Tune", "Presets", "main product is Tune, but expected VexaKT."},
        {"Ovra", "VexaKT", "Lead", "sub product is Lead, but expected Presets."},
    };
    const fs::path file = folder_.folder() / "other.ovra-fav";
    for (const Case& c : cases) {
        std::ofstream(file) << json{{"manufacturer", c.manufacturer}, {"main_product", c.mainProduct}, {"sub_product", c.subProduct},
                                    {"tag-category-fav", good}}
                                   .dump();
        const AM_Presets::FavouritesImportResult result = import(file);
        // An empty optional is unequal to any string, so an import without an error fails here
        // too.
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(marks(), (Marks{kNone, kFav3, kNone, kNone}));
    }
    // A broken entry after a good one: the good one is not applied either.
    const fs::path broken = favouritesFile({{"Favourite 1", {{{"db_path", "Local"}, {"name", "Trash"}, {"extension", ".h2p"}},
                                                             {{"db_path", "Local"}, {"name", 7}, {"extension", ".h2p"}}}}});
    // The second entry has the number 7 as its name. Trash comes before it and is valid, so an
    // import that applied entries while still reading would leave Trash marked.
    const AM_Presets::FavouritesImportResult result = import(broken);
    ASSERT_TRUE(result.error);
    // rfind with position 0 tests for a prefix; the reason after the dash is left open.
    EXPECT_EQ(result.error->rfind("Error reading favourites file " + broken.string() + " - ", 0), 0u) << *result.error;
    std::ofstream(broken) << "{ not json";
    EXPECT_TRUE(import(broken).error);
    EXPECT_EQ(marks(), (Marks{kNone, kFav3, kNone, kNone}));
}

TEST_F(Favourites, AnExportThatCannotBeWrittenAnswersFalseAndKeepsTheOldFile) {
    library().setFavourite(0, kFav1);
    // A plain file cannot be a parent folder, so opening a path below it fails whatever rights the
    // test runs with.
    const fs::path blocker = folder_.folder() / "plain-file";
    std::ofstream(blocker) << "x";
    vexa_test::LogCapture log;
    EXPECT_FALSE(library().exportFavourites(blocker / "out.ovra-fav", "Ovra", "VexaKT", "Presets"));
    EXPECT_TRUE(log.contains("ERROR: Could not open/create file at '" + (blocker / "out.ovra-fav").string() + "'"));

    // A file whose content cannot be written (a name that is no UTF-8) leaves the earlier export.
    const fs::path file = folder_.folder() / "kept.ovra-fav";
    std::ofstream(file) << "earlier";
    // The cast keeps the single byte ff a text value instead of a blob. The JSON library's dump
    // throws on text that is not UTF-8 under its default error handling.
    AM_Sqlite::execute(library().connection(), "UPDATE presets SET name=CAST(x'ff' AS TEXT) WHERE presetID=0;");
    EXPECT_FALSE(library().exportFavourites(file, "Ovra", "VexaKT", "Presets"));
    EXPECT_TRUE(log.has("Error writing favourties file to " + file.string() + " - "));
    // Opening the target for writing would have emptied it, so the text has to be complete before
    // the old file is touched.
    EXPECT_EQ(TempFolder::read(file), "earlier");
}

TEST_F(Favourites, AnExportWithoutMarksListsEveryMarkEmpty) {
    const fs::path file = folder_.folder() / "empty.ovra-fav";
    ASSERT_TRUE(library().exportFavourites(file, "Ovra", "VexaKT", "Presets"));
    EXPECT_EQ(json::parse(TempFolder::read(file))["tag-category-fav"],
              json::parse(R"({"Favourite 1": [], "Favourite 2": [], "Favourite 3": []})"));
    // An explicit mark limits the export to that one, which is also how Junk gets into a file at
    // all.
    ASSERT_TRUE(library().exportFavourites(file, "Ovra", "VexaKT", "Presets", kJunk));
    EXPECT_EQ(json::parse(TempFolder::read(file))["tag-category-fav"], json::parse(R"({"Junk": []})"));
}

TEST(FavouritesFileInfo, KeysGiveTheirMarks) {
    TempFolder temp;
    const fs::path file = temp.write("a.ovra-fav", json{{"manufacturer", "Ovra"},
                                                        {"main_product", "VexaKT"},
                                                        {"sub_product", "Presets"},
                                                        {"tag-category-fav",
                                                         {{"Favourite", json::array()},
                                                          {"Favourite 0", json::array()},
                                                          {"Favourite 100", json::array()},
                                                          {"Favourite 12", json::array()},
                                                          {"Favourite x", json::array()},
                                                          {"Junk", json::array()},
                                                          {"Pads", json::array()}}}}
                                                       .dump());
    const AM_Presets::FavouritesFileInfo info = AM_Presets::readFavouritesFileInfo(file);
    EXPECT_FALSE(info.error);
    EXPECT_EQ(info.manufacturer, "Ovra");
    EXPECT_EQ(info.subProduct, "Presets");
    // The JSON object keeps its keys sorted, so the list follows that order with one number per
    // key: -1 for a key that names no mark, 12 for "Favourite 12" and 0 for "Junk". Both 0 and 100
    // are refused as favourite numbers.
    EXPECT_EQ(info.marks, (std::vector<int>{-1, -1, -1, 12, -1, 0, -1}));

    const AM_Presets::FavouritesFileInfo missing = AM_Presets::readFavouritesFileInfo(temp.path() / "none.ovra-fav");
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->rfind("Error scanning favourites file ", 0), 0u);
}

TEST_F(Favourites, OldMarkListsMarkThePresetsTheyName) {
    fs::create_directories(folder_.root());
    // The first line names a file before any folder; "Bass A.fxp" is found below "Local\Pads";
    // the last line lacks its line end and loses its last character, as such lists always did.
    std::ofstream(folder_.root() / "Favourites.db.txt", std::ios::binary) << "Lead.h2p\r\n\\Pads\\\r\nBass A.fxp\r\n\\\nLead.h2px";
    // A line in backslashes sets the folder for the names after it. This list ends its lines with
    // a bare line feed, the other mostly with CR LF, and both must be read.
    std::ofstream(folder_.root() / "Junk.db.txt", std::ios::binary) << "\\Pads\\\nPad One.h2p\nNone.h2p\n";
    library().importLegacyFavourites(folder_.root() / "Favourites.db.txt", kFav1, false);
    library().importLegacyFavourites(folder_.root() / "Junk.db.txt", kJunk, false);
    library().importLegacyFavourites(folder_.root() / "Missing.db.txt", kJunk, false);
    // Pad One gets Junk from the second list; Bass A and Lead get Favourite 1 from the first,
    // where "Lead.h2px" is cut to "Lead.h2p". The unknown None.h2p and the missing list file
    // change nothing.
    EXPECT_EQ(marks(), (Marks{kJunk, kFav1, kFav1, kNone}));

    // The first line alone, before any folder line, marks nothing.
    library().clearFavourites(std::vector<int64_t>{0, 1});
    std::ofstream(folder_.root() / "Favourites.db.txt", std::ios::binary) << "Lead.h2p\n";
    library().importLegacyFavourites(folder_.root() / "Favourites.db.txt", kFav1, false);
    // Bass A (id 2) still held Favourite 1, since the clear above names only 0 and 1. Expecting it
    // unmarked means that reading a list for a mark also takes the mark from presets the list does
    // not name.
    EXPECT_EQ(marks(), (Marks{kNone, kNone, kNone, kNone}));
}
