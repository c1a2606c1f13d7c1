#pragma once
// Fixtures of the search tests: a library database in memory with the preset tables of the real
// schema and a small tag vocabulary attached as "tagsDB", a set of presets to search, and test
// doubles for what a search list needs of its library and of the view manager.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "presetdb/AM_SearchList.h"
#include "presetdb/AM_SearchQueries.h"
#include "presetdb/AM_Sqlite.h"
#include "presetdb/AM_TagDescription.h"
#include "presetdb/AM_TagsDatabase.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "TagsTestSupport.h"

namespace search_test {

// The library's preset tables, as the library creates them.
inline constexpr const char* kPresetTables =
    "CREATE TABLE main.presets(presetID INTEGER PRIMARY KEY NOT NULL,name TEXT NOT NULL,format INT NOT NULL,path TEXT NOT NULL,"
    "last INT NOT NULL,author TEXT,desc TEXT,use TEXT,bank TEXT);"
    "CREATE TABLE main.tagMap(presetID INTEGER NOT NULL,tagID INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX idi ON presets(presetID);CREATE INDEX idb ON presets(bank);CREATE INDEX idx ON presets(name, format, path);"
    "CREATE INDEX idp ON tagMap(presetID);CREATE INDEX idt ON tagMap(tagID);";

// Tag IDs of the fixture vocabulary.
//   0 Favourites: 0 Junk, 1..3 Favourite n
//   1 Categories, sub-groups 2 Bass (20000 Bass, 20001 Synth, 20002 Acid), 3 Pad (30000 Pad, 30001 Warm, 30002 Airy)
//   4 Features: 40000 Mono, 40001 Glide, 40002 Unison
//   5 Character (opposite pairs): 50000 Bright, 50001 Dark, 50002 Warm, 50003 Cold
enum : int64_t {
    kJunk = 0, kFav1 = 1, kFav3 = 3,
    kBass = 20000, kBassSynth = 20001, kBassAcid = 20002,
    kPad = 30000, kPadWarm = 30001, kPadAiry = 30002,
    kMono = 40000, kGlide = 40001, kUnison = 40002,
    kBright = 50000, kDark = 50001, kWarm = 50002, kCold = 50003,
};
inline constexpr int64_t kGroupBass = 2, kGroupPad = 3, kGroupCharacter = 5;

// Writes the fixture vocabulary into a tags database file.
inline void writeVocabulary(const std::filesystem::path& file, bool withFeatures = true) {
    AM_Sqlite::Connection db(AM_Sqlite::pathToUtf8(file));
    AM_Sqlite::execute(db, "PRAGMA synchronous=OFF;");
    AM_Tags::createTables(db, "t");
    AM_Tags::DatabaseCreationDelegate d(db);
    d.beginGroup("Favourites");
    d.setFavouritesCount(4);
    d.beginGroup("Categories");
    d.beginSubGroup("Categories", "Bass", std::nullopt);
    d.addTag("Categories", "Bass", "Synth", std::nullopt, 0);
    d.addTag("Categories", "Bass", "Acid", std::nullopt, 0);
    d.beginSubGroup("Categories", "Pad", std::nullopt);
    d.addTag("Categories", "Pad", "Warm", std::nullopt, 0);
    d.addTag("Categories", "Pad", "Airy", std::nullopt, 0);
    d.beginGroup(withFeatures ? "Features" : "Playing");
    d.addTag("Features", std::nullopt, "Mono", std::nullopt, 0);
    d.addTag("Features", std::nullopt, "Glide", std::nullopt, 0);
    d.addTag("Features", std::nullopt, "Unison", std::nullopt, 0);
    d.beginGroup("Character");
    for (const char* name : {"Bright", "Dark", "Warm", "Cold"})
        d.addTag("Character", std::nullopt, name, std::nullopt, 0);
}

struct Preset {
    const char* name;
    const char* path;
    const char* author;
    const char* desc;
    const char* use;
    const char* bank;
    std::vector<int64_t> tags;
};

// The presets the queries run on; their IDs are their positions.
inline const std::vector<Preset>& fixturePresets() {
    static const std::vector<Preset> presets{
        {"Warm Pad", "\\Factory\\Pads", "Sam", "soft and slow", "chords", "Factory Basics", {kPad, kPadWarm, kWarm, kFav3}},
        {"Airy Pad", "\\Factory\\Pads", "Ann", "breathy", "", "Factory Basics", {kPad, kPadAiry, kBright}},
        {"Acid Line", "\\Factory\\Bass", "Sam", "squelchy 303", "bassline", "Factory Basics", {kBass, kBassAcid, kMono, kGlide}},
        {"Sub Bass", "\\Factory\\Bass", "Bob", "warm low end", "", "Factory Basics", {kBass, kBassSynth, kMono}},
        {"Supersaw Lead", "\\Factory", "Bob", "seven voices", "lead", "FactoryX Bank", {kUnison, kBright}},
        {"Junked Pad", "\\Factory\\Pads", "Sam", "warm but dull", "", "Factory Basics", {kPad, kJunk}},
        {"Sibling Keys", "\\FactoryX", "Ann", "", "", "FactoryX Bank", {}},
        {"50%_off", "\\User", "Eve", "", "", "", {}},
        {"50% off", "\\User", "Eve", "", "", "", {}},
        {"50x_off", "\\User", "Eve", "", "", "", {}},
        {"5000off", "\\User", "Eve", "", "", "", {}},
        {"it's alive", "\\User", "Eve", "", "", "", {kFav1}},
        {"its alive", "\\User", "Eve", "", "", "", {}},
        {"Caf\xC3\xA9 NFC", "\\User", "Eve", "", "", "", {}},
        {"Cafe\xCC\x81 NFD", "\\User", "Eve", "", "", "", {}},
        {"Cafe plain", "\\User", "Eve", "", "", "", {}},
        {"Quote Folder", "\\User\\It's", "Eve", "", "", "", {}},
        {"Bracket Folder", "\\User\\[Set]", "Eve", "", "", "", {}},
        {"Bracket Lookalike", "\\User\\S", "Eve", "", "", "", {}},
        {"Star Folder", "\\User\\Pad*", "Eve", "", "", "", {}},
        {"Star Lookalike", "\\User\\PadX", "Eve", "", "", "", {}},
        {"Question Folder", "\\User\\Pad?", "Eve", "", "", "", {}},
        {"Question Lookalike", "\\User\\Pad1", "Eve", "", "", "", {}},
        {"Deep Star", "\\User\\Pad*\\Deep", "Eve", "", "", "", {}},
        {"Warm Bass", "\\User", "Sam", "", "", "", {kBass, kWarm}},
        {"Warm Pad", "\\User", "Eve", "copy", "", "", {kPad}},
    };
    return presets;
}

// An in-memory library with the fixture vocabulary attached and, when asked, the presets.
struct Library {
    vexa_test::TempFolder folder{"search"};
    std::filesystem::path tagsFile = folder.path() / "t.tagsdb";
    AM_Sqlite::Connection db{":memory:"};
    AM_Tags::Description description;

    explicit Library(bool withPresets = true, bool withFeatures = true) {
        writeVocabulary(tagsFile, withFeatures);
        AM_Sqlite::Statement attach(db, "ATTACH DATABASE ? AS tagsDB;");
        attach.bindPath(1, tagsFile);
        EXPECT_EQ(attach.step(), 101);
        description.read(db);
        AM_Sqlite::execute(db, kPresetTables);
        AM_Sqlite::execute(db, AM_Presets::presetTextIndexSql());
        AM_Sqlite::execute(db, AM_Presets::presetTextTriggersSql());
        if (withPresets)
            addPresets();
    }

    void addPresets() {
        AM_Sqlite::Statement preset(db, "INSERT INTO main.presets VALUES(?,?,1,?,0,?,?,?,?);");
        AM_Sqlite::Statement tag(db, "INSERT INTO main.tagMap VALUES(?,?);");
        int64_t id = 0;
        for (const Preset& p : fixturePresets()) {
            preset.bindInt64(1, id);
            // Absent metadata is an empty text, never NULL, as the scan stores it.
            int column = 2;
            for (const char* text : {p.name, p.path, p.author, p.desc, p.use, p.bank})
                preset.bindText(column++, text, std::strlen(text));
            EXPECT_EQ(preset.step(), 101);
            preset.resetAndClearBindings();
            for (int64_t t : p.tags) {
                tag.bindInt64(1, id);
                tag.bindInt64(2, t);
                EXPECT_EQ(tag.step(), 101);
                tag.resetAndClearBindings();
            }
            ++id;
        }
    }

    // The names a list query selects, once per preset, in the query's order (rows repeat a
    // preset once per mark).
    std::vector<std::string> names(const std::string& sql) const {
        std::vector<std::string> out;
        std::vector<int64_t> seen;
        AM_Sqlite::Statement query(db, sql);
        for (int rc = query.step(); rc != 101; rc = query.step()) {
            EXPECT_EQ(rc, 100) << sql;
            if (rc != 100)
                break;
            const int64_t id = query.columnInt64(0);
            if (!seen.empty() && seen.back() == id)
                continue;
            seen.push_back(id);
            out.push_back(query.columnText(1));
        }
        return out;
    }
    int64_t count(const std::string& sql) const { return AM_Sqlite::queryInt64(db, sql); }
};

// The library as a search list sees it: records what it is told.
struct FakeOwner : AM_Presets::SearchListOwner {
    const AM_Sqlite::Connection& db;
    const AM_Tags::Description& description;
    int searchesChanged = 0, searchUpdated = 0, changeCounter = 0;
    explicit FakeOwner(const Library& library) : db(library.db), description(library.description) {}
    const AM_Sqlite::Connection& connection() const override { return db; }
    const AM_Tags::Description& tagDescription() const override { return description; }
    void notifySearchesChanged() override { ++searchesChanged; }
    void notifySearchUpdated() override { ++searchUpdated; }
    void incrementChangeCounter() override { ++changeCounter; }
    bool writeSearches(const char*, std::function<void(const AM_Sqlite::Connection&, bool again)> write) override {
        try {
            write(db, false);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
};

struct FakeBoxes : AM_Presets::ModalBoxQueue {
    std::vector<std::string> boxes;
    void queueSimpleMessageBox(const std::string& headline, const std::string& message) override {
        boxes.push_back(headline + "|" + message);
    }
};

// Catches what the code under test writes to the log.
struct LogText {
    vexa_test::LogCapture log;
    std::string text() { return log.text(); }
};

}  // namespace search_test
