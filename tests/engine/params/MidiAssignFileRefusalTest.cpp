// An assignment file that is not one is refused with a log line: the map keeps what it had and
// the user's file is kept aside before anything writes over it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/params/AM_MidiAssignMap.h"
#include "engine/params/ParameterProviderDouble.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using vexa_test::LogCapture;

namespace {

// Mode 1 and type 2 stand for "normal" and "Continuous7bit" in the file's text.
AM_MidiAssign learned(int controller, int parameter) {
    AM_MidiAssign a;
    a.channel = 1;
    a.controller = static_cast<uint8_t>(controller);
    a.parameterId = parameter;
    a.mode = 1;
    a.type = 2;
    return a;
}

class MidiAssignFileRefusal : public ::testing::Test {
protected:
    vexa_test::TempFolder root{"midiassign-refusal"};
    vexa_test::ParameterProviderDouble provider;
    MidiAssignMap map;
    fs::path path;

    // These two entries are what a refused file must leave untouched; controllers 7 and 8 tell
    // them apart.
    void SetUp() override {
        path = root.path() / "com.OVRA.VexaKT.midiassign.txt";
        ASSERT_TRUE(map.addAssign(learned(7, 1)));
        ASSERT_TRUE(map.addAssign(learned(8, 2)));
    }
};

}  // namespace

TEST_F(MidiAssignFileRefusal, BinaryOrUnreadableTextLeavesTheMapAndKeepsTheFileAside) {
    // The binary text is built with an explicit length because it holds zero bytes, which would
    // end a C string early. The 16 counts the 15 characters written plus the literal's closing
    // zero.
    struct Case { std::string name, text, logged; };
    const Case cases[] = {
        {"binary", std::string("PK\x03\x04\0\0garbage\x01\x02", 16), "not a MIDI assignment text (binary data)"},
        {"nothing parses", "hello\nthis is not\n1:2\n", "no line of the text is an assignment (3 refused)"},
    };
    for (const Case& c : cases) {
        root.write(path.filename().string(), c.text);
        LogCapture log;
        EXPECT_FALSE(map.readFile(path, &provider)) << c.name;
        EXPECT_TRUE(log.has(c.logged)) << c.name << ": " << log.text();
        EXPECT_TRUE(log.has("refused; kept as")) << c.name;
        ASSERT_EQ(map.getCount(), 2) << c.name;
        EXPECT_EQ(map.getAssigns()[1].controller, 8) << c.name;
        // The suffix is added to the whole file name, giving a name that ends in .txt.rejected;
        // replacing the extension would give another one.
        fs::path kept = path;
        kept += ".rejected";
        // Both cases use the same kept name, so the second refusal has to replace the file kept by
        // the first.
        EXPECT_EQ(vexa_test::TempFolder::read(kept), c.text) << c.name;
    }
}

// One usable line is enough for the file to count as an assignment text. Its contents then replace
// the two entries from SetUp, which leaves a single entry.
TEST_F(MidiAssignFileRefusal, AFileWithSomeGoodLinesIsTakenWithoutTheBadOnes) {
    root.write(path.filename().string(),
               "// Global MidiCC Map\n\n\ngarbage line\n3:20=ENV1:Att, fine, 2, Encoder64, Yes //Env1:Attack\n"
               "1:5=NOPE:Cut, normal, 0, Continuous7bit, No\n");
    LogCapture log;
    ASSERT_TRUE(map.readFile(path, &provider));
    // Only the garbage line is reported as unparseable; the line for the unknown module NOPE has
    // the right form and is dropped for its parameter.
    EXPECT_TRUE(log.has("Error: was not able to parse line: 'garbage line'"));
    ASSERT_EQ(map.getCount(), 1);
    EXPECT_EQ(map.getAssigns()[0].controller, 20);

    // What the writer leaves of an empty map reads back as an empty map, not as a refusal.
    MidiAssignMap empty;
    ASSERT_TRUE(empty.writeFile(path, &provider));
    // An empty map is written as a header without entries. Refusal therefore has to depend on
    // lines that were turned down, not on finding no assignment, or a user who cleared the map
    // could not load it again.
    EXPECT_TRUE(map.readFile(path, &provider));
    EXPECT_EQ(map.getCount(), 0);
}
