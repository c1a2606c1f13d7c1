/*
 * Checks how the finder picks out matrix modules by name and parameters, reads their routings from
 * the engine's values and puts a slot parameter back to its default. Each test builds its own
 * Matrix, which fills a fake engine with near misses as well as real matrices and then starts the
 * editor. Tests then change values through set(), behind the finder's back, and query again. A
 * parameter's id is both its index in the engine's values and the number a Dest value holds to
 * name it as target.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controls/ControlsFixture.h"
#include "controls/ModMatrixFinder.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Preferences.h"

namespace {

using vexa_test::Editor;
using vexa_test::FakeEngine;

// A matrix module with the given slot numbers (Dest, Depth, Curve, Qntze, Rect, Slew, SH each),
// optionally without "Via" or without the Curve parameters.
int32_t addMatrix(FakeEngine& engine, const char* name, const std::vector<int>& slots, bool via = true, bool curves = true) {
    const int32_t m = engine.addModule(name);
    engine.addParameter(m, "Source", 0, 0, 17, 0);
    if (via)
        engine.addParameter(m, "Via", 0, 0, 17, 0);
    for (const int k : slots) {
        for (const char* prefix : {"Dest", "Depth", "Curve", "Qntze", "Rect", "Slew", "SH"}) {
            // Leaving out Curve keeps the other six parameters of the slot, so the module still
            // counts as a matrix: MM2 below is listed although it has no curves.
            if (!curves && std::string(prefix) == "Curve")
                continue;
            const std::string n = prefix + std::to_string(k);
            // Depth defaults to 0, Dest to -1 and the rest to 0.5; -1 is one of the values that
            // the tests read as no destination.
            const float def = std::string(prefix) == "Depth" ? 0.0f : std::string(prefix) == "Dest" ? -1.0f : 0.5f;
            engine.addParameter(m, n.c_str(), 1, -100, 1000, def);
        }
    }
    return m;
}

struct Matrix {
    Editor e;
    int32_t cutoff = -1, resonance = -1;

    Matrix() {
        // The target goes in first, so its Type takes id 0 and Cut and Res get ids that a Dest
        // value can name.
        const int32_t tgt = e.engine.addModule("VCF1");
        e.engine.addParameter(tgt, "Type", 0, 0, 3, 0);  // parameter 0: no destination
        cutoff = e.engine.addParameter(tgt, "Cut", 1, 0, 100, 50);
        resonance = e.engine.addParameter(tgt, "Res", 1, 0, 100, 0);
        addMatrix(e.engine, "MM1", {1, 2, 3});
        addMatrix(e.engine, "MM2", {1, 2, 4}, true, false);  // Dest3 missing: two slots
        addMatrix(e.engine, "MM3", {1}, false);               // no Via: not a matrix
        addMatrix(e.engine, "MM", {1});                       // no digits
        addMatrix(e.engine, "xMM4", {1});
        addMatrix(e.engine, "MM5b", {1});                     // characters after the digits are fine
        e.start();
    }
    ModMatrixFinder& finder() { return *e.viewInterface->getModMatrixFinder(); }
    // Writes into the engine directly, so nothing is added to sent. An unknown name stops here
    // before the null pointer is used, but the fatal assertion leaves only this helper and the
    // calling test runs on.
    void set(const char* module, const char* parameter, float value) {
        const ParamInfo* info = e.viewInterface->findParameter(module, parameter);
        ASSERT_NE(info, nullptr) << module << ":" << parameter;
        e.engine.values[size_t(info->ParamID)] = value;
    }
};

TEST(ModMatrixFinder, ListsTheMatrixModulesWithTheirConsecutiveSlots) {
    Matrix m;
    ModMatrixFinder* finder = m.e.viewInterface->getModMatrixFinder();
    ASSERT_NE(finder, nullptr);
    EXPECT_EQ(m.e.viewInterface->getModMatrixFinder(), finder);  // made once
    std::vector<std::pair<std::string, uint32_t>> listed;
    for (const ModMatrixFinder::Module& module : finder->getModules())
        listed.emplace_back(module.name, module.slotCount);
    // Counting stops at the first gap: MM2 has Dest1, Dest2 and Dest4, which gives 2.
    const std::vector<std::pair<std::string, uint32_t>> expected{{"MM1", 3}, {"MM2", 2}, {"MM5b", 1}};
    EXPECT_EQ(listed, expected);

    ModMatrixFinder::Module module;
    EXPECT_FALSE(ModMatrixFinder::findMatrixModule(m.e.viewInterface.get(), nullptr, module));
    EXPECT_FALSE(ModMatrixFinder::findMatrixModule(m.e.viewInterface.get(), "VCF1", module));
    EXPECT_EQ(module.name, nullptr);
    EXPECT_EQ(module.slotCount, 0u);

    const ModMatrixFinder::Module& mm1 = finder->getModules()[0];
    // Slot indexes start at 0 while the names start at 1, so index 2 is Depth3 and index 3, equal
    // to slotCount, is already out of range.
    EXPECT_EQ(ModMatrixFinder::getSlotParameter(mm1, ModMatrixFinder::kDepth, 2), m.e.viewInterface->findParameter("MM1", "Depth3"));
    EXPECT_EQ(ModMatrixFinder::getSlotParameter(mm1, ModMatrixFinder::kDepth, 3), nullptr);
    EXPECT_EQ(ModMatrixFinder::getSlotParameter(mm1, 7, 0), nullptr);
    EXPECT_EQ(ModMatrixFinder::getSlotParameter(mm1, -1, 0), nullptr);
}

TEST(ModMatrixFinder, AssignmentsAreReadLiveFromTheSlotValues) {
    Matrix m;
    m.set("MM1", "Source", 3);
    m.set("MM1", "Dest1", float(m.cutoff));
    m.set("MM1", "Dest2", 0);     // no destination
    m.set("MM1", "Dest3", -1);    // no destination
    m.set("MM2", "Source", 3.9f);  // truncated to 3
    m.set("MM2", "Dest1", float(m.resonance) + 0.7f);  // truncated to the parameter
    m.set("MM2", "Dest2", 100000);  // no such parameter: skipped
    m.set("MM5b", "Source", 0);
    m.set("MM5b", "Dest1", float(m.cutoff));

    std::vector<std::string> got;
    for (const ModMatrixFinder::Assignment& a : m.finder().getAssignmentsForSource(3))
        got.push_back(std::string(a.module.name) + ":" + std::to_string(a.slot) + "->" + std::string(a.destination->shortNameText()) + " in " +
                      a.destinationModule->shortName + " from " + std::to_string(a.source));
    EXPECT_EQ(got, (std::vector<std::string>{"MM1:0->Cut in VCF1 from 3", "MM2:0->Res in VCF1 from 3"}));

    // By target, whatever the source: source 0 is listed too.
    got.clear();
    for (const ModMatrixFinder::Assignment& a : m.finder().getAssignmentsForTarget(m.cutoff))
        got.push_back(std::string(a.module.name) + ":" + std::to_string(a.slot) + " from " + std::to_string(a.source));
    EXPECT_EQ(got, (std::vector<std::string>{"MM1:0 from 3", "MM5b:0 from 0"}));
    // MM1's Dest3 holds -1 at this point, so a plain comparison of values would find it.
    EXPECT_TRUE(m.finder().getAssignmentsForTarget(-1).empty());

    // A later change of the engine's values is seen at once; values that are no numbers route nothing.
    m.set("MM1", "Dest1", std::nanf(""));
    m.set("MM2", "Source", INFINITY);
    EXPECT_TRUE(m.finder().getAssignmentsForSource(3).empty());
    // MM1 has lost its destination and MM2 its source, which leaves MM5b as the one slot aimed at
    // Cut.
    EXPECT_EQ(m.finder().getAssignmentsForTarget(m.cutoff).size(), 1u);
}

TEST(ModMatrixFinder, LabelsComeFromTheModulationValueList) {
    Matrix m;
    // The list is not passed to the finder: it is found by its name while it exists, so it has to
    // outlive the queries. Labels go by entry value, so 3 gives the first entry.
    const AM_ValueList list("Modulation", "", {{3, "LFO 1"}, {4, "LFO 2"}});
    EXPECT_EQ(m.finder().getAssignmentLabel(3), "LFO 1");
    // No entry and no engine with modulation sources: no label.
    EXPECT_EQ(m.finder().getAssignmentLabel(9), "");
}

TEST(ModMatrixFinder, ChangeSlotParameterSetsTheDefaultOrNothing) {
    Matrix m;
    const ModMatrixFinder::Module mm1 = m.finder().getModules()[0];
    const ModMatrixFinder::Module mm2 = m.finder().getModules()[1];
    m.set("MM1", "Depth2", 40);
    // Slot index 1 is Depth2; the 40 set before makes the return to 0 visible in the engine.
    m.finder().changeSlotParameter(mm1, ModMatrixFinder::kDepth, 1);
    const ParamInfo* depth2 = m.e.viewInterface->findParameter("MM1", "Depth2");
    ASSERT_EQ(m.e.viewInterface->sent.size(), 1u);
    EXPECT_EQ(m.e.viewInterface->sent[0], std::make_pair(depth2->ParamID, 0.0f));
    EXPECT_EQ(m.e.engine.values[size_t(depth2->ParamID)], 0.0f);

    m.finder().changeSlotParameter(mm1, 7, 0);                         // no such kind
    m.finder().changeSlotParameter(mm2, ModMatrixFinder::kCurve, 0);   // the module has no curves
    m.finder().changeSlotParameter(mm1, ModMatrixFinder::kDest, 5);    // no such slot
    EXPECT_EQ(m.e.viewInterface->sent.size(), 1u);
}

}  // namespace
