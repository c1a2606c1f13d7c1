/*
 * Exercises how a folder archive's config.json is read, stored and verified, and how install
 * receipts and folder maps are derived from a configured data path. The config tests write JSON
 * into a temporary "Pads" folder and open a reader on it, which logs problems and stores keys;
 * verifyConfig then judges the same reader separately, so a value can be stored and still be
 * reported as an error. The receipt and folder-map tests instead write a per-user DataPath setting
 * first, because the destinations are looked up through it, and remove that setting at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/AM_FolderResolver.h"
#include "platform/AM_Settings.h"
#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_SoundsetConfig.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using namespace AM_FileArchive;
using vexa_test::LogCapture;
using vexa_test::TempFolder;

namespace {

// A folder archive holding only the given config.json, opened.
struct ConfigFixture {
    // Declared before the reader, so it is destroyed after it: the folder outlives the reader
    // opened on it.
    TempFolder temp{"config"};
    DIR::Reader reader;
    // The config must be on disk before open(), since the tests read stored keys and log lines
    // straight after construction. A LogCapture meant to see those lines has to exist before the
    // fixture does.
    explicit ConfigFixture(const std::string& json) {
        temp.write("Pads/config.json", json);
        reader.open(temp.path() / "Pads", false, [](const fs::path&) { return false; });
    }
    Report verify() {
        Report report;
        verifyConfig(reader, report);
        return report;
    }
};

// The version is pasted into the JSON unescaped, so it must hold no quote or backslash. The other
// required keys are valid, which leaves the version as the one possible source of errors.
std::string soundset(const std::string& version) {
    return R"({"type":"ovra-soundset","manufacturer":"Ovra","main_product":"VexaKT","sub_product":"VexaKT",)"
           R"("min_product_version":")" + version + R"(","title":"Pads","revision":3})";
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each version part takes one byte, major highest: "1.2.3" becomes 0x10203 and "2" becomes
// 0x20000. Storing and verifying differ on purpose in the table: "1.2." is stored as 0x10200
// without a log line, yet verification rejects its format. A part above 255 does not fit its byte
// and is stored as kUnreachableVersion rather than spilling into the next part.
TEST(SoundsetConfig, MinimumVersionIsPackedAndJudged) {
    const std::string formatError = "has not the correct format of 'x', 'x.x' or 'x.x.x'";
    struct Case {
        std::string text;
        std::optional<uint32_t> stored;
        std::string logged;   // part of the one log line, or "" for none
        std::string finding;  // part of the verification's error, or "" for the note
    };
    for (const Case& c : {Case{"2", 0x20000u, "", ""}, Case{"1.2.3", 0x10203u, "", ""},
                          Case{"1.2.", 0x10200u, "", formatError}, Case{"1..2", std::nullopt, "creates exception", formatError},
                          Case{".5", std::nullopt, "creates exception", formatError},
                          Case{"1.2.3.4", std::nullopt, "", formatError}, Case{"", std::nullopt, "", formatError},
                          Case{"1.a", std::nullopt, "creates exception", "has invalid string value '1.a'"},
                          Case{"1.256", kUnreachableVersion, "has a part out of range", "has a part above 255"},
                          Case{"70000", kUnreachableVersion, "has a part out of range", "has a part above 255"}}) {
        LogCapture log;
        ConfigFixture fixture(soundset(c.text));
        EXPECT_EQ(fixture.reader.getUser<uint32_t>("min_product_version"), c.stored) << c.text;
        // An empty text stands for silence: no log line may mention the key. The count is taken
        // before verify(), so it covers opening alone.
        if (c.logged.empty())
            EXPECT_EQ(log.occurrences("min_product_version"), 0) << c.text;
        else
            EXPECT_EQ(log.occurrences(c.logged), 1) << c.text << "\n" << log.text();
        const Report report = fixture.verify();
        if (c.finding.empty()) {
            EXPECT_TRUE(report.errors.empty()) << c.text << ": " << report.errors.front();
            EXPECT_TRUE(contains(report.notes, "config: key 'min_product_version' has value '" + c.text + "'.")) << c.text;
        } else {
            // Exactly one error, so a bad version must not also be reported as missing or under a
            // second rule.
            ASSERT_EQ(report.errors.size(), 1u) << c.text;
            EXPECT_NE(report.errors[0].find(c.finding), std::string::npos) << c.text << ": " << report.errors[0];
        }
    }
}

TEST(SoundsetConfig, KeysAreStoredWithTheirTypes) {
    ConfigFixture fixture(
        R"({"type":"ovra-soundset","manufacturer":"Ovra","main_product":"VexaKT","sub_product":["VexaKT","Vexa2"],)"
        R"("min_product_version":"1.1","title":"Pads","author":"Anna","revision":3,"factory_content":"yes"})");
    const Reader& r = fixture.reader;
    EXPECT_EQ(r.getUserString("manufacturer"), "Ovra");
    EXPECT_EQ(r.getUser<std::vector<std::string>>("sub_product"), (std::vector<std::string>{"VexaKT", "Vexa2"}));
    EXPECT_EQ(r.getUser<uint32_t>("min_product_version"), 0x10100u);
    EXPECT_EQ(r.getUser<int32_t>("revision"), 3);
    EXPECT_TRUE(r.hasUser("factory_content"));
    EXPECT_FALSE(r.hasUser("install_nks_content"));
    EXPECT_EQ(r.getTitle(), "Pads");
    const Report report = fixture.verify();
    EXPECT_TRUE(report.errors.empty());
    EXPECT_TRUE(contains(report.notes, "config: key 'sub_product' has values: ['VexaKT', 'Vexa2']."));
    EXPECT_TRUE(contains(report.notes, "config: key 'copyright' not set."));

    struct Case { std::string json; std::string logged; std::string finding; };
    // Three ways to fail: a value of the wrong type, a string where an integer is due, and an
    // array that mixes strings with a number. The last is reported as a malformed file rather than
    // a wrong type.
    for (const Case& c : {Case{R"({"type":"ovra-soundset","sub_product":5,"revision":3.5})", "wrong type of key 'sub_product'",
                               "config: wrong type of key 'sub_product'."},
                          Case{R"({"type":"ovra-soundset","revision":"3"})", "key 'revision' is not of type integer",
                               "config: key 'revision' is not of type integer."},
                          Case{R"({"type":"ovra-soundset","sub_product":["a",1]})", "Error: config file malformed - ",
                               "config: file malformed: '"}}) {
        LogCapture log;
        ConfigFixture bad(c.json);
        EXPECT_TRUE(log.has(c.logged)) << c.json << "\n" << log.text();
        EXPECT_FALSE(bad.reader.hasUser("sub_product")) << c.json;
        const Report found = bad.verify();
        // These configs also lack required keys, so the expected finding is searched for among
        // other errors. It is compared as a prefix because the malformed case goes on with a
        // detail text that is not fixed here.
        EXPECT_TRUE(std::any_of(found.errors.begin(), found.errors.end(),
                                [&](const std::string& e) { return e.rfind(c.finding, 0) == 0; }))
            << c.json;
    }
}

TEST(SoundsetConfig, AnArrayMissesEveryKeyAndLocalesReadTheirOwn) {
    {
        LogCapture log;
        // An array is valid JSON but has no keys, so it passes the parser and then misses each
        // lookup. A missing type is logged as an error, the other keys as warnings.
        ConfigFixture fixture("[1, 2]");
        const std::string archive = (fixture.temp.path() / "Pads").string();
        EXPECT_TRUE(log.hasLine("Error: config file of '" + archive + "' hasn't required key 'type'."));
        for (const char* key : {"manufacturer", "main_product", "sub_product", "min_product_version", "title", "author",
                                "copyright", "description", "revision", "factory_content", "install_nks_content"})
            EXPECT_TRUE(log.hasLine("Warning: " + archive + " missed key '" + key + "' in config file.")) << key;
        const Report report = fixture.verify();
        for (const char* key : {"type", "manufacturer", "main_product", "sub_product", "min_product_version", "title",
                                "revision"})
            EXPECT_TRUE(contains(report.errors, std::string("config: missing key '") + key + "'.")) << key;
        for (const char* key : {"author", "copyright", "description"})
            EXPECT_TRUE(contains(report.notes, std::string("config: key '") + key + "' not set.")) << key;
        // With no title in the config, the title comes out as the archive folder's name.
        EXPECT_EQ(fixture.reader.getTitle(), "Pads");
    }
    {
        LogCapture log;
        ConfigFixture locale(R"({"type":"ovra-locale","revision":2})");
        // Exactly one line: a locale is not asked for the soundset keys, only its missing language
        // is noted.
        EXPECT_EQ(log.lines().size(), 1u) << log.text();
        EXPECT_TRUE(log.has("missed key 'language'"));
        EXPECT_EQ(locale.reader.getUser<int32_t>("revision"), 2);
    }
    // A type that is neither soundset nor locale leaves even a well-formed title unstored.
    ConfigFixture other(R"({"type":"something else","title":"x"})");
    EXPECT_FALSE(other.reader.hasUser("title"));
}

TEST(SoundsetConfig, ReceiptsRoundTripInsideTheReceiptsFolder) {
    TempFolder temp("receipts");
    const fs::path data = temp.path() / "VexaKT.data";
    fs::create_directories(data / "Data");
    const std::string key = "Software\\OVRA\\VexaKT";
    // Receipts are located through this setting, so it has to be written before the first
    // receiptPath().
    ASSERT_TRUE(AM_Platform::writeSetting(AM_Platform::SettingsScope::CurrentUser, key, "DataPath", data.string()));

    const std::optional<fs::path> path = receiptPath("Ovra", "VexaKT", "Pads");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, fs::canonical(data) / "Receipts/Pads.json");
    // Asking for the path creates no receipt, and a missing one reads as nullopt rather than as an
    // error.
    EXPECT_EQ(readReceipt("Ovra", "VexaKT", "Pads"), std::nullopt);
    ASSERT_TRUE(writeReceipt("Ovra", "VexaKT", "VexaKT", 0x10101, "Pads", 2, {100, 200}));
    // The second write replaces the first whole: the receipt below holds revision 3, the times 300
    // and 400, and 65794, which is 0x10102.
    ASSERT_TRUE(writeReceipt("Ovra", "VexaKT", "VexaKT", 0x10102, "Pads", 3, {300, 400}));
    const std::optional<nlohmann::json> receipt = readReceipt("Ovra", "VexaKT", "Pads");
    ASSERT_TRUE(receipt);
    // nlohmann::json keeps object keys sorted by byte value, so capitals come before lower case
    // and the dump can be compared as one string.
    EXPECT_EQ(receipt->dump(), R"({"LastInstallDateFinished":400,"LastInstallDateStarted":300,"main_product":"VexaKT",)"
                               R"("manufacturer":"Ovra","min_product_version":65794,"revision":3,"sub_product":"VexaKT",)"
                               R"("title":"Pads"})");
    // The first 36 characters cover the brace, the line break, the four-space indent and the first
    // entry, which pins the file's pretty-printed layout.
    EXPECT_EQ(TempFolder::read(*path).substr(0, 36), "{\n    \"LastInstallDateFinished\": 400");

    // Titles come from archives, so whatever they contain must end as a plain, non-hidden file
    // name directly inside Receipts. Even the empty title has to yield a usable name.
    for (const char* title : {"../../x", "..", "a/b", ".hidden", ""}) {
        const std::optional<fs::path> cleaned = receiptPath("Ovra", "VexaKT", title);
        ASSERT_TRUE(cleaned) << title;
        EXPECT_EQ(cleaned->parent_path(), path->parent_path()) << title;
        EXPECT_NE(cleaned->filename().string().front(), '.') << title;
    }
    EXPECT_TRUE(writeReceipt("Ovra", "VexaKT", "VexaKT", 0, "../../x", 1, {}));
    // Taken literally from Receipts, "../../x" would land in the temporary folder itself; the next
    // check covers climbing one level instead of two.
    EXPECT_FALSE(fs::exists(temp.path() / "x.json"));
    EXPECT_FALSE(fs::exists(data / "x.json"));

    fs::create_directories(data / "Receipts");
    temp.write("VexaKT.data/Receipts/Broken.json", "{not json");
    // An unreadable receipt throws, unlike a missing one, so callers can tell the two apart.
    EXPECT_THROW(readReceipt("Ovra", "VexaKT", "Broken"), nlohmann::json::parse_error);
    // The setting names a temporary folder that is about to go, so it must not stay behind for
    // later tests.
    fs::remove(AM_Platform::settingsFile(AM_Platform::SettingsScope::CurrentUser, key));
}

TEST(SoundsetConfig, FolderTableAndFolderMaps) {
    std::vector<std::string> names;
    for (const FolderMap& row : soundsetFolders())
        names.push_back(row.name.string());
    EXPECT_EQ(names, (std::vector<std::string>{"Presets", "NKS Presets", "NKS Previews", "Documentation", "Modules",
                                               "Wavetables", "Tunefiles"}));
    TempFolder temp("maps");
    const fs::path data = temp.path() / "VexaKT.data";
    fs::create_directories(data / "Data");
    const std::string key = "Software\\OVRA\\VexaKT";
    ASSERT_TRUE(AM_Platform::writeSetting(AM_Platform::SettingsScope::CurrentUser, key, "DataPath", data.string()));
    const std::vector<FolderMap> maps = buildFolderMaps("Ovra", "VexaKT", {"VexaKT", "Vexa2"});
    // Seven folders times two sub-products. The sub-products vary fastest, so entries 0 and 1 are
    // both the presets row, once for each.
    ASSERT_EQ(maps.size(), 14u);
    EXPECT_EQ(maps[0].destination, fs::canonical(data) / "UserPresets/VexaKT");
    EXPECT_EQ(maps[1].destination, fs::canonical(data) / "UserPresets/Vexa2");
    EXPECT_EQ(maps[1].subProduct, "Vexa2");
    EXPECT_FALSE(fs::exists(data / "UserPresets")) << "resolving creates nothing";
    LogCapture log;
    // A name that would climb out of its folder loses at least one of the seven rows one
    // sub-product normally gets.
    EXPECT_TRUE(buildFolderMaps("Ovra", "VexaKT", {"../x"}).size() < 7u) << "a sub-product is one plain name";
    fs::remove(AM_Platform::settingsFile(AM_Platform::SettingsScope::CurrentUser, key));
}

}  // namespace
