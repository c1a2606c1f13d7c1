/*
 * Checks how a text file in the support folder rearranges the slots under which a host sees the
 * parameters. Each line gives a slot number, a module and parameter, and a long name in quotes.
 * ListFixture engages a small engine, createCrossReference reads the list into the table, and
 * getInternalIDFromPublished then applies it to the parameter manager. The tests compare the
 * resulting slots, the change count and the log lines for lists that are missing, good or bad.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/params/AM_CustomParamTable.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/params/ParaManFixture.h"
#include "support/TempFolder.h"

using namespace vexa_params_test;

namespace {

// Five published parameters in two modules, plus one that is not published.
struct ListFixture {
    ParamsEngine engine{ParamsEngine::Config{0, 0, 0}};
    vexa_test::TempFolder support{"publicparams"};
    ListFixture() {
        // The flag 0x4 marks a parameter as published and hands out slots in order of creation:
        // Tune 0, Wave 1, Cut 2, Res 3, Drive 4. Hid has no flag and takes no slot, so internal
        // and published numbers differ from there on.
        engine.addModule("OSC1: Osc1", {param("Tune", 1, 0, 1, 0, 0x4), param("Wave", 0, 0, 3, 0, 0x4),
                                        param("Hid", 1, 0, 1, 0, 0x0)});
        engine.addModule("VCF1: Filter1", {param("Cut", 1, 0, 1, 0, 0x4), param("Res", 1, 0, 1, 0, 0x4),
                                           param("Drive", 1, 0, 1, 0, 0x4)});
        engine.engage();
    }
    // Makes the table from the given list (none: no file) and applies it.
    std::unique_ptr<AM_CustomParamTable> apply(const char* list) {
        // The file has to be in place before the cross reference is made, since that call is given
        // the folder to read from.
        if (list != nullptr)
            support.write(AM_CustomParamTable::fileName("OVRA", "VexaKT"), list);
        auto table = std::make_unique<AM_CustomParamTable>(*engine.para);
        table->createCrossReference(engine, *engine.para, support.path());
        // Reading the list only fills the table; this step is what changes the slots the parameter
        // manager reports.
        engine.para->getInternalIDFromPublished(*table);
        return table;
    }
    // The host's view: short name and long name of each published slot.
    std::vector<std::string> slots() {
        std::vector<std::string> out;
        // The table is indexed by slot and holds internal indices, so walking it gives the
        // parameters in the host's order.
        for (int32_t internal : engine.para->getPublishedIndexTable()) {
            const ParamInfo* p = engine.para->paramInfo(internal);
            out.push_back(std::string(p->shortNameText()) + "/" + std::string(p->longNameText()));
        }
        return out;
    }
};

}  // namespace

TEST(CustomParamTable, WithoutTheFileNothingChanges) {
    LogCapture log;
    ListFixture f;
    const std::vector<std::string> before = f.slots();
    auto table = f.apply(nullptr);
    EXPECT_EQ(table->getChangeCount(), 0);
    EXPECT_EQ(f.slots(), before);
    EXPECT_TRUE(log.contains("Can't load Published"));
    EXPECT_TRUE(log.contains("sorted 0 automatable parameters"));
    // Without a file the table is still filled, with each parameter in its own slot, so entry 2 is
    // the third published one.
    EXPECT_STREQ(table->getEntry(2)->path, "VCF1:Cut");
    EXPECT_STREQ(table->getName(), "CustomParamTable");

    AM_CustomParamTable unresolved(*f.engine.para);
    // No folder at all is a different case from a folder without the file: it has its own log
    // line, and the slots again keep their order.
    unresolved.createCrossReference(f.engine, *f.engine.para, std::nullopt);
    EXPECT_TRUE(log.contains("Could not get App Support Dir."));
    EXPECT_EQ(unresolved.internalOfSlot(4), f.engine.para->getPublishedIndexTable()[4]);
}

TEST(CustomParamTable, ARearrangedListRearrangesThePublishedIndices) {
    ListFixture f;
    // The list names two slots only. Parameters not named keep their slot if it is free, as Res
    // and Drive do; Wave loses slot 1 to Tune and moves to the one that Cut left.
    auto table = f.apply("0:VCF1:Cut \"Cutoff\" \n1:OSC1:Tune \"Pitch\" \n");
    EXPECT_EQ(table->getChangeCount(), 3);  // Cut 2 -> 0, Tune 0 -> 1, and Wave fills slot 2
    EXPECT_EQ(f.slots(), (std::vector<std::string>{"Cut/Cutoff", "Tune/Pitch", "Wave/Wave", "Res/Res", "Drive/Drive"}));
    const ParamInfo* cut = f.engine.findParameter("VCF1", "Cut");
    EXPECT_EQ(cut->publishedIndex, 0);
    // The same parameter is read by slot and by its internal ID. Equal values show that the host's
    // route was moved along with the table.
    EXPECT_FLOAT_EQ(f.engine.para->getParamValue(0, true), f.engine.para->getParamValue(cut->ParamID, false));
}

TEST(CustomParamTable, SwappingTwoSlotsCountsTwoChanges) {
    ListFixture f;
    // Tune and Wave trade places and each counts as a change, while the other three stay where
    // they were.
    auto table = f.apply("0:OSC1:Wave \"Wave\" \n1:OSC1:Tune \"Tune\" \n");
    EXPECT_EQ(table->getChangeCount(), 2);
    EXPECT_EQ(f.slots(), (std::vector<std::string>{"Wave/Wave", "Tune/Tune", "Cut/Cut", "Res/Res", "Drive/Drive"}));
}

TEST(CustomParamTable, BadLinesAreRefusedOrCutWithALogLine) {
    LogCapture log;
    ListFixture f;
    // This line is cut at 63 characters but still counts, as its slot number and path come well
    // before the cut; Drive has to turn up in slot 3.
    const std::string longLine = "3:VCF1:Drive \"A drive name that is far too long for the host\" " + std::string(20, 'x');
    auto table = f.apply((std::string(
        "0:VCF1:Res \"Resonance of the filter, long\" \n"  // name cut to 22
        "1:VCF1:Res \"Again\" \n"                          // the same parameter twice
        "1:OSC1:Hid \"Hidden\" \n"                         // not published
        "garbage line\n"
        "x:OSC1:Tune \"Bad number\" \n"
        "9:OSC1:Tune \"Beyond the slots\" \n"
        "2:NoColonHere \"No path\" \n"
        "2:OSC9:Tune \"Unknown module\" \n"
        "2147483647:OSC1:Tune \"The last slot number\" \n"
        "-2147483648:OSC1:Tune \"The first one\" \n")
        + longLine + "\n").c_str());
    // Res already has slot 0, so the second line may not give it slot 1 as well, or another
    // parameter would be pushed out.
    EXPECT_TRUE(log.contains("double assignemnt to Param 1 - ignored"));
    EXPECT_TRUE(log.contains("non-automatable parameter OSC1 Hid can not be assigned automation slot"));
    // Slot numbers must rise from line to line, so an equal number is out of order too.
    EXPECT_TRUE(log.contains("Out Of order: Param 1 after 1"));
    // The two ends of the 32-bit range follow each other here. Comparing them directly works,
    // while subtracting one from the other would overflow.
    EXPECT_TRUE(log.contains("Out Of order: Param -2147483648 after 2147483647"));
    EXPECT_TRUE(log.contains("longer than 63 characters - cut"));
    EXPECT_TRUE(log.contains("line 4 is no slot assignment - ignored"));
    EXPECT_TRUE(log.contains("line 5 is no slot assignment - ignored"));
    const std::vector<std::string> s = f.slots();
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0], "Res/Resonance of the filte");  // 22 characters
    // Four characters are "Res/" and the other 22 are the longest name that is kept.
    EXPECT_EQ(s[0].size(), 4u + 22u);
    EXPECT_EQ(s[3].substr(0, 6), "Drive/");
    // Every parameter keeps exactly one slot: nobody is out of the host's reach.
    std::vector<int32_t> seen(f.engine.para->getPublishedIndexTable().begin(), f.engine.para->getPublishedIndexTable().end());
    std::sort(seen.begin(), seen.end());
    // Once sorted, a parameter that sits in two slots would stand next to itself. With five slots
    // and no repeats, none of the five is lost.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}
