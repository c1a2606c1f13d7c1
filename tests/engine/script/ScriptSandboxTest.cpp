// Script code arrives with presets from anywhere: whatever it does, the machine stops in bounded
// time and memory, says so in the log, and the next script runs normally.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/script/ScriptTestSupport.h"

using vexa_script_test::Script;

namespace {
// The machine still works after whatever happened before.
void expectUsable(Script& s) {
    ASSERT_EQ(s.run("float alive = 2; alive *= 3;"), 0);
    EXPECT_FLOAT_EQ(s.f("alive"), 6.0f);
}
}  // namespace

TEST(ScriptSandbox, AnEndlessLoopStopsAtTheChainLimit) {
    Script s;
    ASSERT_EQ(s.run("int c = 0; for (;;) { c++; }"), 0);
    EXPECT_TRUE(s.machine.lastRunStopped());
    EXPECT_TRUE(s.log.contains("stopped machine after 100000 instruction chains"));
    EXPECT_GT(s.i("c"), 1000);  // the variables stay as they were when it stopped
    expectUsable(s);
}

TEST(ScriptSandbox, RunawayRecursionIsStopped) {
    struct Case { const char* script; const char* log; };
    const Case cases[] = {
        {"int down(int n) return down(n + 1); int z = down(0);", "nested deeper than 128 calls"},
        {"int two(int n) { if (n <= 0) return 0; return two(n - 1) + two(n - 1); } int z = two(60);",
         "stopped machine after 10000000 instructions"},
        {"int loop(int n) { for (;;) { n++; } return n; } int z = loop(1);", "returning from function after 100000"},
    };
    for (const Case& c : cases) {
        Script s;
        ASSERT_EQ(s.run(c.script), 0) << c.script;
        EXPECT_TRUE(s.machine.lastRunStopped()) << c.script;
        EXPECT_TRUE(s.log.contains(c.log)) << c.script;
        expectUsable(s);
    }
}

TEST(ScriptSandbox, OversizedCodeIsRefusedWhole) {
    Script s;
    ASSERT_EQ(s.run("int x = 0;"), 0);
    std::string flood;
    for (int k = 0; k < 9000; ++k)
        flood += "x = x + 1;";
    EXPECT_EQ(s.run(flood), AM_MachineCompiler::kErrorStoreFull);
    EXPECT_EQ(s.i("x"), 0);
    expectUsable(s);
    // A long script that fits runs, and its listing in the log is cut.
    ASSERT_EQ(s.run(flood.substr(0, 400 * 10)), 0);
    EXPECT_EQ(s.i("x"), 400);
    EXPECT_TRUE(s.log.contains("... listing ends after 1024 of"));

    // Registers: every call reserves its argument registers, and they add up within a statement.
    std::string wide = "float r = 0";
    for (int k = 0; k < 40; ++k)
        wide += " + pow(1.0, 1.0)";
    EXPECT_EQ(s.run(wide + ";"), -36);
    // Brackets inside brackets beyond the nesting limit.
    EXPECT_EQ(s.run("float p = " + std::string(200, '(') + "1" + std::string(200, ')') + ";"),
              AM_MachineCompiler::kErrorNesting);
    EXPECT_EQ(s.run(std::string(200, '{') + std::string(200, '}')), AM_MachineCompiler::kErrorNesting);
    expectUsable(s);
}

// Random token soup and every cut of a real script go through compiler and machine; whatever
// comes out, nothing crashes, every run ends, and the consumed count stays inside the text.
TEST(ScriptSandbox, RandomAndTruncatedScriptsAreHandledCleanly) {
    static const char* const tokens[] = {
        "float ", "int ", "string ", "const ", "if", "else", "for", "break", "return", "x", "y", "a", "f", "g",
        "sin", "rand", "pow", "paramTest", "OSC1.Tune", "Global.numModules", "Module@.id", "(", ")", "[", "]", "{",
        "}", ";", ",", "=", "+=", "-=", "*=", "/=", "+", "-", "*", "/", "<<", ">>", "<", "<=", ">", ">=", "==", "!=",
        "!", "++", "--", ".", "0", "1", "7", "2.5", ".5", "3f", "2147483647", "?", "?>", "\"", "'", "#", "//", "/*",
        "*/", "\n", " ", "\t", "\r\n", "@", "\x80", "\x01",
    };
    std::mt19937 random(20261227u);
    std::uniform_int_distribution<size_t> pick(0, std::size(tokens) - 1);
    std::uniform_int_distribution<int> length(1, 60);
    Script s;
    s.run("float x = 1; int y = 2; float a[4]; float f(float q) return q * 2; int g(int n) return n;");
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int k = length(random); k > 0; --k)
            text += tokens[pick(random)];
        const int32_t used = s.machine.compileLine(text, round);
        ASSERT_GE(used, 0);
        ASSERT_LE(used, static_cast<int32_t>(text.size())) << text;
        if (round % 500 == 0)
            s.log.text.clear();
    }
    std::uniform_int_distribution<int> byte(0, 255), bytes(1, 200);
    for (int round = 0; round < 1000; ++round) {
        std::string text;
        for (int k = bytes(random); k > 0; --k)
            text += static_cast<char>(byte(random));
        const int32_t used = s.machine.compileLine(text, round);
        ASSERT_LE(used, static_cast<int32_t>(text.size()));
        if (round % 200 == 0)
            s.log.text.clear();
    }
    const std::string real =
        "float gain = 0.5; int steps[4] = {1, 2, 3, 4};\n"
        "float shape(float v, int k) { if (v > 1) return 1; return v * k + steps[k]; }\n"
        "for (int i = 0; i < 4; i++) { gain += shape(gain, i) / 8; if (gain > 3) break; }\n"
        "float r = rand(0, 1); gain = clamp(gain, 2); ?>";
    for (size_t cut = 0; cut <= real.size(); ++cut) {
        Script t;
        const int32_t used = t.machine.compileLine(std::string_view(real).substr(0, cut), 1);
        ASSERT_LE(used, static_cast<int32_t>(cut));
    }
    expectUsable(s);
}

// The machine reaches nothing but its own memory and the keyword object: the built-in functions
// are the mathematical ones and the diagnostic paramTest, nothing that touches files or processes.
TEST(ScriptSandbox, TheBuiltInFunctionsAreOnlyMathematical) {
    std::string names;
    for (const AM_ScriptFunction* f = KeyWordMan::builtins(); f->handler != nullptr; ++f)
        names += std::string(f->name) + " ";
    EXPECT_EQ(names, "abs atan cos clamp ln log2 log10 max min pow pow2 rand sin sqrt tan tanh paramTest ");
}

// A machine writes a limited number of log lines, whatever the script makes the compiler, the
// machine or the keyword object report; the rest is counted in one line when the store is
// emptied, and the log of the process keeps its budget for everyone else.
TEST(ScriptSandbox, LogLinesAreCappedPerMachine) {
    struct Case { const char* what; std::string script; };
    const Case cases[] = {
        {"unknown characters", std::string(200000, '~')},
        {"characters outside the language", std::string(5000, '\x80')},
        {"a diagnostic call in a loop", "for (int k = 0; k < 50000; k++) paramTest(1.0, 2, 3.0, 4, 5, 6.0);"},
        {"a large array dumped", "float big[60000]; int many[60000];"},
    };
    for (const Case& c : cases) {
        Script s;
        s.machine.setLogLimit(20);
        const int before = AM_STD::logMessageCount();
        s.run(c.script);
        s.machine.dumpVariables();
        EXPECT_LE(AM_STD::logMessageCount() - before, 21) << c.what;
        EXPECT_TRUE(s.log.contains("further script messages suppressed")) << c.what;
        const int now = AM_STD::logMessageCount();
        AM_STD::log("after the script");
        EXPECT_EQ(AM_STD::logMessageCount(), now + 1) << c.what;
        expectUsable(s);
    }
}

// A budget spans every compile and run of the machine: the runs share its instructions, and
// after its deadline nothing compiles.
TEST(ScriptSandbox, ABudgetSpansAllRunsOfAMachine) {
    Script s;
    s.machine.setBudget(50000, AM_MachineCompiler::Clock::time_point::max());
    ASSERT_EQ(s.run("int n = 0; for (int k = 0; k < 1000; k++) n++;"), 0);
    EXPECT_EQ(s.i("n"), 1000);
    EXPECT_FALSE(s.machine.budgetSpent());
    ASSERT_EQ(s.run("for (;;) n++;"), 0);
    EXPECT_TRUE(s.machine.lastRunStopped());
    EXPECT_TRUE(s.machine.budgetSpent());
    EXPECT_TRUE(s.log.contains("stopped machine: the script budget is spent"));
    EXPECT_EQ(s.run("n = 1;"), AM_MachineCompiler::kErrorBudgetSpent);
    EXPECT_NE(s.i("n"), 1);

    Script late;
    late.machine.setBudget(1'000'000, AM_MachineCompiler::Clock::now());
    EXPECT_EQ(late.run("float x = 2;"), AM_MachineCompiler::kErrorBudgetSpent);
    Script timed;
    timed.machine.setBudget(INT64_MAX, AM_MachineCompiler::Clock::now() + std::chrono::milliseconds(30));
    // Each run stops at the chain limit after a millisecond or so; the deadline ends them all.
    for (int k = 0; k < 5000 && !timed.machine.budgetSpent(); ++k)
        timed.run("int d = 0; for (;;) { d++; }");
    EXPECT_TRUE(timed.machine.budgetSpent());
    EXPECT_EQ(timed.run("int e = 1;"), AM_MachineCompiler::kErrorBudgetSpent);
}
