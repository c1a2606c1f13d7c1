/*
 * Exercises MidiAssignMap, which ties MIDI controllers to parameters and keeps the ties and its
 * controller pages in a text file. Most tests fill a map, write it and read it into a second one,
 * with a provider double turning parameter numbers into names and back. Others feed single lines
 * to the parsers, push the map to its limits, edit entries, or write while another thread adds.
 * Log texts are part of what is checked, so a changed message fails here too.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/params/AM_MidiAssignMap.h"
#include "engine/params/ParameterProviderDouble.h"
#include "foundation/AM_Log.h"
#include "platform/AM_Library.h"
#include "support/TempFolder.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;

namespace {

using vexa_test::LogCapture;

// The narrowing casts drop high bits without a word, so callers have to stay within a byte: 263
// would become controller 7.
AM_MidiAssign assign(int channel, int controller, int parameterId, int mode, int page, int type, int pageOnly) {
    AM_MidiAssign a;
    a.channel = static_cast<uint8_t>(channel);
    a.controller = static_cast<uint8_t>(controller);
    a.parameterId = parameterId;
    a.mode = static_cast<uint8_t>(mode);
    a.page = static_cast<uint8_t>(page);
    a.type = static_cast<uint8_t>(type);
    a.pageOnly = static_cast<uint8_t>(pageOnly);
    return a;
}

AM_MidiAssignPage page(const char* name, int id, int left, int right, int up, int down) {
    AM_MidiAssignPage p;
    // strncpy fills up a shorter name with zeros but adds none to a name that uses the full count,
    // so the names passed in should stay well below the size of the field.
    std::strncpy(p.name, name, sizeof p.name - 1);
    p.id = static_cast<uint8_t>(id);
    p.left = static_cast<uint8_t>(left);
    p.right = static_cast<uint8_t>(right);
    p.up = static_cast<uint8_t>(up);
    p.down = static_cast<uint8_t>(down);
    return p;
}

// Leaves out fromText and reserved2, which the parser sets and a hand-made entry does not have.
// The index only labels a failure.
void expectSameAssign(const AM_MidiAssign& a, const AM_MidiAssign& b, size_t i) {
    EXPECT_EQ(a.channel, b.channel) << i;
    EXPECT_EQ(a.controller, b.controller) << i;
    EXPECT_EQ(a.parameterId, b.parameterId) << i;
    EXPECT_EQ(a.mode, b.mode) << i;
    EXPECT_EQ(a.page, b.page) << i;
    EXPECT_EQ(a.type, b.type) << i;
    EXPECT_EQ(a.pageOnly, b.pageOnly) << i;
}

class MidiAssignFileTest : public ::testing::Test {
protected:
    vexa_test::TempFolder root{"midiassign"};
    vexa_test::ParameterProviderDouble provider;
    fs::path path;

    void SetUp() override { path = root.path() / "com.OVRA.VexaKT.midiassign.txt"; }
};

TEST_F(MidiAssignFileTest, WriteThenReadKeepsEveryEntryInEveryModeAndEveryPage) {
    MidiAssignMap map;
    std::vector<AM_MidiAssign> written;
    // The loop reaches each mode from 0 to 14 while the other fields cycle at their own pace, so
    // parameters 0 to 3 and types 0 to 3 turn up in several combinations.
    for (int mode = 0; mode < 15; ++mode)
        written.push_back(assign(1 + mode, 10 + mode, mode % 4, mode, mode % 3, mode % 4, mode % 2));
    // The two extra entries take the ends of the ranges: channel 0 with no parameter, then channel
    // 16 with controller 127.
    written.push_back(assign(0, 7, -1, 1, 0, 2, 0));   // no parameter
    written.push_back(assign(16, 127, 3, 7, 5, 3, 1)); // aliased parameter name
    for (const AM_MidiAssign& a : written)
        ASSERT_TRUE(map.addAssign(a));
    // The comma inside "Filter, Amp" is also the separator of the page line, so this name checks
    // that the reader does not split it.
    const std::vector<AM_MidiAssignPage> pages = {page("Main", 1, 0, 2, 0, 0), page("Filter, Amp", 2, 1, 0, 3, 0),
                                                  page("Env", 3, 0, 0, 0, 2)};
    map.setPages(pages);
    ASSERT_TRUE(map.writeFile(path, &provider));

    MidiAssignMap reread;
    // A page that is not in the file has to vanish, as reading replaces the pages and does not add
    // to them.
    reread.setPages(std::vector<AM_MidiAssignPage>{page("stale", 9, 9, 9, 9, 9)});
    ASSERT_TRUE(reread.readFile(path, &provider));
    const std::vector<AM_MidiAssign> got = reread.getAssigns();
    ASSERT_EQ(got.size(), written.size());
    for (size_t i = 0; i < got.size(); ++i) {
        expectSameAssign(got[i], written[i], i);
        EXPECT_EQ(got[i].fromText, 1);
    }
    const std::vector<AM_MidiAssignPage> gotPages = reread.getPages();
    ASSERT_EQ(gotPages.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_STREQ(gotPages[i].name, pages[i].name);
        // Compares id, left, right, up and down in one go, which relies on these five bytes lying
        // next to each other in AM_MidiAssignPage.
        EXPECT_EQ(std::memcmp(&gotPages[i].id, &pages[i].id, 5), 0) << i;
    }
}

TEST_F(MidiAssignFileTest, FileTextIsTheHeaderThenPagesThenEntries) {
    MidiAssignMap map;
    map.addAssign(assign(1, 7, 0, 1, 0, 2, 0));
    map.addAssign(assign(2, 74, -1, 3, 1, 0, 1));
    map.setPages(std::vector<AM_MidiAssignPage>{page("Main", 1, 0, 2, 0, 0)});
    // The counter is shared by all maps of the process, so only the difference from here on says
    // something.
    const int32_t before = MidiAssignMap::changeCounter();
    ASSERT_TRUE(map.writeFile(path, &provider));
    EXPECT_EQ(MidiAssignMap::changeCounter(), before + 1);
    // The whole text is fixed byte for byte, because files already saved by users have this form.
    // Parameter 0 appears by its name and not its number, and what follows the slashes is a note
    // for human readers.
    EXPECT_EQ(vexa_test::TempFolder::read(path),
              "// Global MidiCC Map\n\n\n"
              "Page1:Main, 0, 2, 0, 0\n"
              "1:7=VCF1:Cut, normal, 0, Continuous7bit, No //Filter1:Cutoff\n"
              "2:74=none, fine, 1, Encoder127, Yes //no parameter\n");
}

TEST_F(MidiAssignFileTest, AnUnchangedMapWritesNoFile) {
    MidiAssignMap map;
    map.addAssign(assign(1, 7, 0, 1, 0, 2, 0));
    ASSERT_TRUE(map.writeFile(path, &provider));
    const int32_t before = MidiAssignMap::changeCounter();
    // The same map again into a folder that can no longer be written (a read-only install).
    fs::permissions(root.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Taken after the first write, so that any rewrite of the file would show as a newer time.
    const fs::file_time_type stamp = fs::last_write_time(path);
    EXPECT_TRUE(map.writeFile(path, &provider)) << "nothing to write is no failure";
    EXPECT_EQ(fs::last_write_time(path), stamp);
    EXPECT_EQ(MidiAssignMap::changeCounter(), before) << "no write, no new revision";
    map.addAssign(assign(2, 74, -1, 3, 1, 0, 1));
    // The superuser is not held back by folder permissions, so the expected result depends on who
    // runs the test.
    const bool superUser = ::geteuid() == 0;  // writes anyway
    // The file itself is still writable; the expected failure means that the writer needs to
    // create something in the folder instead of overwriting in place.
    EXPECT_EQ(map.writeFile(path, &provider), superUser) << "a changed map is written, or fails there";
    // The permission has to come back, since files in a folder without it could not be removed
    // afterwards.
    fs::permissions(root.path(), fs::perms::owner_write, fs::perm_options::add);
}

// Three outcomes are told apart. A line is kept in full, it is kept with a fallback, or it is
// refused. Unknown words for mode, type or yes/no fall back to 0; a controller such as 200, which
// fits a byte but is above 127, and a name without a colon both keep the entry but with parameter
// -1. An unknown module or a parameter that does not belong to it refuses the line.
TEST(MidiAssignLine, ParsesAsTheTableSays) {
    vexa_test::ParameterProviderDouble provider;
    struct Case {
        const char* line;
        bool kept;
        AM_MidiAssign expected;
    };
    // In the refused numbers 263 would wrap to controller 7, 257 to page 1, and 4294967297, which
    // is 2^32 + 1, to channel 1 in 32 bits. Range checks therefore have to come before any
    // narrowing.
    const Case cases[] = {
        {"1:7=none, normal, 0, Continuous7bit, No //anything", true, assign(1, 7, -1, 1, 0, 2, 0)},
        {"3:20=ENV1:Att, fine, 2, Encoder64, Yes //Env1:Attack", true, assign(3, 20, 2, 3, 2, 1, 1)},
        {"3:20=ENV1:Decy, octaves, 0, Continuous14bit, No", true, assign(3, 20, 3, 4, 0, 3, 0)},
        {"1:1=VCF1:Res, pageUp, 0, Continuous7bit, No", true, assign(1, 1, 1, 13, 0, 2, 0)},
        {"1:1=VCF1:Res, bogus, 0, bogus, maybe", true, assign(1, 1, 1, 0, 0, 0, 0)},
        {"1:200=VCF1:Res, normal, 0, Continuous7bit, No", true, assign(1, 200, -1, 1, 0, 2, 0)},
        {"1:5=Cutoff, normal, 0, Continuous7bit, No", true, assign(1, 5, -1, 1, 0, 2, 0)},
        {"1:5=NOPE:Cut, normal, 0, Continuous7bit, No", false, {}},
        {"1:5=Hid:Cut, normal, 0, Continuous7bit, No", false, {}},
        {"1:5=VCF1:Att, normal, 0, Continuous7bit, No", false, {}},
        {"x:5=none, normal, 0, Continuous7bit, No", false, {}},
        // Numbers that would wrap into another channel, controller or page are refused.
        {"300:7=VCF1:Cut, normal, 0, Continuous7bit, No", false, {}},
        {"17:7=VCF1:Cut, normal, 0, Continuous7bit, No", false, {}},
        {"-1:7=VCF1:Cut, normal, 0, Continuous7bit, No", false, {}},
        {"1:263=VCF1:Cut, normal, 0, Continuous7bit, No", false, {}},
        {"1:7=VCF1:Cut, normal, 257, Continuous7bit, No", false, {}},
        {"4294967297:7=VCF1:Cut, normal, 0, Continuous7bit, No", false, {}},
    };
    for (const Case& c : cases) {
        AM_MidiAssign entry;
        ASSERT_EQ(MidiAssignMap::parseAssignLine(c.line, &entry, &provider), c.kept) << c.line;
        // Only a kept line says anything about the entry; after a refusal its contents are not
        // looked at.
        if (c.kept) {
            expectSameAssign(entry, c.expected, 0);
            EXPECT_EQ(entry.fromText, 1);
            EXPECT_EQ(entry.reserved2, 1);
        }
    }
}

// All these lines give false, but for different reasons. Blank lines and comments are normal in a
// file, and a well-formed line with an unknown parameter is passed over silently; only text that
// does not have the form of an assignment is reported.
TEST(MidiAssignLine, OnlyUnparseableTextIsLogged) {
    vexa_test::ParameterProviderDouble provider;
    struct Case { const char* line; bool logged; };
    for (const Case& c : {Case{"", false}, Case{"   ", false}, Case{"// Global MidiCC Map", false},
                          Case{"  // indented comment", false}, Case{"1:5=NOPE:Cut, normal, 0, Continuous7bit, No", false},
                          Case{"hello", true}, Case{"1:7=none, normal", true}}) {
        // A fresh capture for each case keeps a message from an earlier line out of this check.
        LogCapture log;
        AM_MidiAssign entry;
        EXPECT_FALSE(MidiAssignMap::parseAssignLine(c.line, &entry, &provider));
        EXPECT_EQ(log.has("Error: was not able to parse line: '" + std::string(c.line) + "'"), c.logged) << c.line;
        if (!c.logged) {
            EXPECT_TRUE(log.text().empty()) << c.line << ": " << log.text();
        }
    }
}

// The counts follow the order of parsing: the page number first, then the four numbers from the
// end of the line, then the name as whatever remains. That is how a name can hold commas. A full
// line gives 6; with "x" among the numbers, 4 and 0 are read before it, so the count is 1 + 2 = 3;
// a bad last number leaves 1.
TEST(MidiAssignPageLine, NamesMayHoldCommasAndNumbersMustFitAByte) {
    struct Case { const char* line; bool kept; const char* name; int32_t found; };
    for (const Case& c : {Case{"Page3:Env, Mod, 1, 2, 0, 4", true, "Env, Mod", 6}, Case{"Page3:, 1, 2, 0, 4", true, "", 6},
                          Case{"Page3:Main, 1, 2, 0", false, "", 4}, Case{"Page300:Main, 1, 2, 0, 4", false, "", 0},
                          Case{"Page3:Main, 1, 2, 0, 4294967297", false, "", 1}, Case{"Page3:Main, 1, x, 0, 4", false, "", 3},
                          Case{"Pages", false, "", 0}}) {
        AM_MidiAssignPage p{};
        // Starts at -1, so an expected 0 shows that the parser sets the count even when it refuses
        // the line at once.
        int32_t found = -1;
        EXPECT_EQ(MidiAssignMap::parsePageLine(c.line, &p, &found), c.kept) << c.line;
        EXPECT_EQ(found, c.found) << c.line;
        if (c.kept) {
            EXPECT_STREQ(p.name, c.name);
            EXPECT_EQ(p.id, 3);
            EXPECT_EQ(p.down, 4);
        }
    }
}

TEST(MidiAssignMapLimits, AssignsStopAt1023AndPagesAt127) {
    std::string text;
    // Seven entries and three pages more than the map holds. The remainder keeps controllers
    // within 0 to 127, so no line is refused for its number.
    for (int i = 0; i < 1030; ++i)
        text += "1:" + std::to_string(i % 128) + "=none, normal, 0, Continuous7bit, No\n";
    for (int i = 0; i < 130; ++i)
        text += "Page" + std::to_string(i) + ":P, 0, 0, 0, 0\n";
    MidiAssignMap map;
    LogCapture log;
    // No provider is needed, as "none" has no name to look up.
    ASSERT_TRUE(map.readText(text, nullptr));
    EXPECT_EQ(map.getCount(), 1023);
    EXPECT_EQ(map.getPageCount(), 127);
    // The seven entries too many give one message together, not one each.
    EXPECT_EQ(log.occurrences("error: MidiAssignMap::setNumberOfMIDIassigns, number of assigns is limited to 1024"), 1);

    EXPECT_FALSE(map.addAssign(assign(1, 1, -1, 1, 0, 2, 0)));
    EXPECT_TRUE(log.has("error: too many midi assigns. cannot set any more!"));
    EXPECT_EQ(map.getCount(), 1023);
    // The limit is on what the map holds now, so one removal makes room for one entry again.
    ASSERT_TRUE(map.removeAssignAt(0));
    EXPECT_TRUE(map.addAssign(assign(1, 1, -1, 1, 0, 2, 0)));
}

TEST_F(MidiAssignFileTest, MissingOrEmptyFileLeavesTheMapAlone) {
    MidiAssignMap map;
    map.addAssign(assign(1, 7, 0, 1, 0, 2, 0));
    // The first round has no file and the second an empty one; both count as having nothing to
    // read, so the entry already in the map stays.
    for (const bool create : {false, true}) {
        if (create)
            root.write(path.filename().string(), "");
        LogCapture log;
        EXPECT_FALSE(map.readFile(path, &provider));
        EXPECT_TRUE(log.has("No midiassign-file"));
        EXPECT_EQ(map.getCount(), 1);
    }
    LogCapture log;
    // The writer does not create missing folders; it logs the failure and returns false.
    EXPECT_FALSE(map.writeFile(root.path() / "no such folder" / "file.txt", &provider));
    EXPECT_TRUE(log.has("Can't open midiAssignFile for writing"));
}

TEST(MidiAssignMapEdits, RemovalsKeepTheOrderOfTheRest) {
    MidiAssignMap map;
    // The unwanted id stands first, in the middle and last, so a removal that skips the entry
    // moving up, or misses either end, would show.
    for (const int id : {1, 2, 1, 3, 1})
        map.addAssign(assign(1, id * 10, id, 1, 0, 2, 0));
    map.removeAssignsOfParameter(1);
    std::vector<int32_t> ids;
    for (const AM_MidiAssign& a : map.getAssigns())
        ids.push_back(a.parameterId);
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 3}));

    // This entry has the map's type but does not lie in its storage. Removal goes by address, so a
    // foreign pointer has to change nothing.
    AM_MidiAssign outside;
    map.removeAssign(&outside);
    EXPECT_EQ(map.getCount(), 2);
    // Two entries are left, with indices 0 and 1, so index 2 is one past the end and is refused.
    EXPECT_FALSE(map.replaceAssign(2, assign(1, 1, 1, 1, 1, 1, 1)));
    EXPECT_TRUE(map.replaceAssign(1, assign(5, 6, 0, 2, 1, 3, 1)));
    expectSameAssign(map.getAssigns()[1], assign(5, 6, 0, 2, 1, 3, 1), 1);
}

TEST(MidiAssignMapEdits, TheEditorsMapLivesAndDiesWithItsPreferences) {
    auto view = std::make_unique<AM_PreferencesView>();
    // The first call for a view makes its map and later calls return the same one, so edits made
    // through one reference are seen through the other.
    MidiAssignMap& map = MidiAssignMap::of(*view);
    EXPECT_EQ(&MidiAssignMap::of(*view), &map);
    EXPECT_EQ(map.getCount(), 0);
    map.addAssign(assign(1, 7, -1, 1, 0, 2, 0));
    // The reference taken above is dangling from here on and must not be used again.
    view.reset();  // frees the map; the sanitizer builds report a leak or a double free
}

TEST(MidiAssignVocabulary, ChoicesOfTheEditorsTable) {
    EXPECT_EQ(MidiAssignMap::channelNames().size(), 16u);
    EXPECT_STREQ(MidiAssignMap::channelNames()[15].data(), "16");
    const auto controllers = MidiAssignMap::controllerChoices();
    // 127 single controllers and 32 pairs make 159 choices. A single controller n is at index n -
    // 1; pair k is at 127 + k and joins k with k + 32, the way MIDI splits a 14-bit value into a
    // coarse and a fine controller.
    ASSERT_EQ(controllers.size(), 159u);
    EXPECT_STREQ(controllers[0].data(), "1");
    EXPECT_STREQ(controllers[126].data(), "127");
    EXPECT_STREQ(controllers[127].data(), "00+32");
    EXPECT_STREQ(controllers[158].data(), "31+63");
}

TEST(MidiAssignPath, NamedAfterMakerAndFolderProductInSupport) {
    vexa_test::TempFolder root("assignpath");
    // Links in the temporary path are resolved first, so that the comparison at the end does not
    // fail over two spellings of one folder.
    const fs::path bundle = fs::canonical(root.path());
    root.write("VexaKT.so", "library");
    fs::create_directories(bundle / "VexaKT.data/Data");
    AM_Platform::setLibraryPathOverride(bundle / "VexaKT.so");
    const auto path = getMidiAssignPath("OVRA", "VexaKT", "VexaFolder");
    // Reset before the first assertion, because a failing ASSERT leaves the test at once and the
    // override would stay set for the tests that follow.
    AM_Platform::setLibraryPathOverride({});
    ASSERT_TRUE(path.has_value());
    // The file is named after the third argument, the folder product, and not after the second.
    EXPECT_EQ(*path, bundle / "VexaKT.data/Support/com.OVRA.VexaFolder.midiassign.txt");
}

TEST_F(MidiAssignFileTest, WritingWhileMidiLearnAddsNeverTearsTheFile) {
    MidiAssignMap map;
    std::atomic<bool> done{false};
    // Adds 500 entries, well below the limit of 1023, while the main thread keeps writing the same
    // map. It sets done last, so the loop below ends only after the final entry is in.
    std::thread learn([&] {
        for (int i = 0; i < 500; ++i)
            map.addAssign(assign(1, i % 128, i % 4, 1, 0, 2, 0));
        done = true;
    });
    int previous = 0;
    while (!done) {
        ASSERT_TRUE(map.writeFile(path, &provider));
        MidiAssignMap reread;
        // A failed read is accepted only as long as no entry has been read back; after that the
        // file must be readable each time.
        ASSERT_TRUE(reread.readFile(path, &provider) || previous == 0);
        const int count = reread.getCount();
        // Entries are only added, so each file holds at least as many as the one before. A file
        // caught half written would show up as a smaller count.
        EXPECT_GE(count, previous);
        previous = count;
    }
    learn.join();
}

}  // namespace
