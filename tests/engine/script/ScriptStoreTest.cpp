/*
 * Checks the script variable store on its own through AM_PScript, and in the last test through a
 * compiler whose compiled lines fill it. Each test builds a fresh store, creates variables and
 * then reads back either the returned record or the text of the log. LogCapture takes the log over
 * when it is constructed, so it is declared ahead of the calls whose messages are checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/script/ScriptTestSupport.h"
#include "foundation/AM_Memory.h"

using vexa_script_test::LogCapture;

TEST(ScriptStore, RedeclaringReusesOnlyTheSameKind) {
    LogCapture log;
    AM_PScript store(nullptr);
    // The second argument is the type, 0 for float and 1 for int; the third is the array length,
    // with 0 for a scalar.
    AM_ScriptVariable* x = store.createVariable("x", 0, 0);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(store.createVariable("x", 0, 0), x);
    EXPECT_EQ(store.createVariable("x", 1, 0), nullptr);
    EXPECT_TRUE(log.contains("ERROR can't redeclare variable x"));
    EXPECT_EQ(store.createVariable("x", 0, 3), nullptr);  // an array is another kind
    EXPECT_EQ(store.createVariable("s", 4, 0), nullptr);
    EXPECT_TRUE(log.contains("ERROR can't create variable s of type 4"));
}

TEST(ScriptStore, ScopesHideNamesAndNeverGiveSlotsBack) {
    AM_PScript store(nullptr);
    store.pushScope();
    AM_ScriptVariable* inner = store.createVariable("inner", 0, 0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(store.lookupVariable("inner"), inner);
    store.popScope();
    EXPECT_EQ(store.lookupVariable("inner"), nullptr);
    // The record of inner is still read after its scope has closed. If inner had slot 0, next gets
    // slot 1: popping hides the name but does not free the slot.
    EXPECT_EQ(store.createVariable("next", 0, 0)->slot, inner->slot + 1);
    store.popScope();  // below depth 0 nothing happens
    EXPECT_EQ(store.scopeDepth(), 0);
}

TEST(ScriptStore, SlotLimitsAndNameLength) {
    LogCapture log;
    AM_PScript store(nullptr);
    for (int k = 0; k < AM_PScript::kScalarSlots; ++k)
        ASSERT_NE(store.createVariable(("f" + std::to_string(k)).c_str(), 0, 0), nullptr);
    EXPECT_EQ(store.createVariable("one_too_many", 0, 0), nullptr);
    EXPECT_TRUE(log.contains("OUT OF MEMORY ERROR: can't create float one_too_many"));
    EXPECT_NE(store.createVariable("an_int", 1, 0), nullptr);  // ints have slots of their own
    for (int k = 0; k < AM_PScript::kArraySlots; ++k)
        ASSERT_NE(store.createVariable(("a" + std::to_string(k)).c_str(), 1, 2), nullptr);
    EXPECT_EQ(store.createVariable("array17", 1, 2), nullptr);
    EXPECT_TRUE(log.contains("OUT OF MEMORY ERROR: can't create int array array17"));
    // The message names 65537, so the longest array allowed is 65536 elements.
    EXPECT_EQ(store.createVariable("huge", 0, AM_PScript::kMaxArrayLength + 1), nullptr);
    EXPECT_TRUE(log.contains("OUT OF MEMORY ERROR: can't create float array huge[ 65537 ]"));

    const std::string name31(31, 'n');
    AM_ScriptVariable* v = store.createVariable(name31.c_str(), 1, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v->name), name31);
    EXPECT_EQ(store.createVariable(std::string(32, 'n').c_str(), 1, 0), nullptr);
}

TEST(ScriptStore, DumpLogsEveryElementAndFreesTheArrays) {
    LogCapture log;
    // Other allocations may already be outstanding, so the test compares differences from this
    // count.
    const int32_t before = AM_MemoryRecord::counts().outstanding;
    {
        KeyWordMan keywords;
        AM_MachineCompiler machine(&keywords);
        machine.compileLine("float a[3] = {1, 2.5, 3}; int n = 4; float f(float x) return x;", 1);
        // Of the three declarations only the array a adds an outstanding allocation.
        EXPECT_EQ(AM_MemoryRecord::counts().outstanding, before + 1);
        machine.dumpVariables();
        EXPECT_EQ(AM_MemoryRecord::counts().outstanding, before);
        EXPECT_EQ(keywords.firstSymbol(), nullptr);
        EXPECT_EQ(machine.instructionCount(), 0);
        // The emptied store takes a new preset's script.
        machine.compileLine("float a = 2; float b = a * 2;", 1);
        EXPECT_FLOAT_EQ(machine.getFloat("b"), 4.0f);
    }
    for (const char* line : {"a[  0 ] = 1.000000", "a[  1 ] = 2.500000", "a[  2 ] = 3.000000", "n = 4"})
        EXPECT_TRUE(log.contains(line)) << line;
}
