/*
 * Feeds short scripts to the compiler and checks what they leave behind: variables, log lines and
 * error codes. A successful compile runs its code at once, so results can be read as soon as run()
 * returns. Variables and functions of one Script stay known to its later compiles, which several
 * tests use to define in one block and call in the next. Where cases must not influence each
 * other, a new Script is made for each. Compile errors are negative codes and 0 means success.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <string>

#include "engine/script/ScriptTestSupport.h"
#include "engine/voices/AM_SharedRandom.h"

using vexa_script_test::Script;

namespace {
// The listing lines the compile logged, from "0:" on.
bool listingHas(const Script& s, const char* op) { return s.log.contains(std::string(" ") + op + " "); }
}  // namespace

TEST(ScriptCompiler, ArithmeticTakesTheLeftOperandsType) {
    Script s;
    // x goes 1, 3.5, 2.5, 10, 5. p is 6 + 20 - 1, because 6 / 4 is an integer division, and q is
    // (1 << 4) >> 2 = 4, as shifts group from the left.
    ASSERT_EQ(s.run("float x = 1; x += 2.5f; int n = 7 / 2; float y = 7 / 2; float z = 7.0 / 2;"
                    "int m = 1 + 2.9; float w = .5; int p = 2 * 3 + 4 * 5 - 6 / 4; int q = 1 << 4 >> 2;"
                    "float c = 4 < 4.5; int e = 2 == 2; x -= 1; x *= 4; x /= 2;"),
              0);
    EXPECT_FLOAT_EQ(s.f("x"), 5.0f);
    EXPECT_EQ(s.i("n"), 3);
    EXPECT_FLOAT_EQ(s.f("y"), 3.0f);  // integer division, then conversion
    EXPECT_FLOAT_EQ(s.f("z"), 3.5f);
    EXPECT_EQ(s.i("m"), 3);  // int + float: the float is truncated first
    EXPECT_FLOAT_EQ(s.f("w"), 0.5f);
    EXPECT_EQ(s.i("p"), 25);
    EXPECT_EQ(s.i("q"), 4);
    EXPECT_FLOAT_EQ(s.f("c"), 0.0f);  // compared with the truncated 4
    EXPECT_EQ(s.i("e"), 1);
}

TEST(ScriptCompiler, PrefixOperatorsOnConstantsAreFolded) {
    Script s;
    // The order of the statements carries the result: u is 4 when v takes -4, becomes 5 for w, is
    // still 5 when pre is stored, and drops back to 4 after that.
    ASSERT_EQ(s.run("int k = -5; float b = !2.0; float h = 0.5; float nh = !h; int five = 5; int n5 = !five;"
                    "int u = 4; int v = -u; int w = ++u; int pre = u--; float g = -2.5;"),
              0);
    EXPECT_EQ(s.i("k"), -5);
    EXPECT_FLOAT_EQ(s.f("b"), 1.0f);
    EXPECT_FLOAT_EQ(s.f("nh"), 1.0f);  // "!" of a non-zero float gives 1.0
    EXPECT_EQ(s.i("n5"), 0);
    EXPECT_EQ(s.i("v"), -4);
    EXPECT_EQ(s.i("w"), 5);
    EXPECT_EQ(s.i("pre"), 5);  // postfix applies after the statement's value is stored
    EXPECT_EQ(s.i("u"), 4);
    EXPECT_FLOAT_EQ(s.f("g"), -2.5f);
    // Only the variables' negation and "!" are instructions; the constants' were folded.
    EXPECT_EQ(s.log.countOf(" -i "), 1u);
    // -2.5 is the only negated float and it is a constant, so no float negation may appear. In the
    // next check, !h is the one float "!" on a variable.
    EXPECT_FALSE(listingHas(s, "-f"));
    EXPECT_EQ(s.log.countOf(" !f "), 1u);
}

TEST(ScriptCompiler, LoopsBreakAndKeepTheirCounter) {
    Script s;
    // break leaves before the increment, so i stays 3. The nested loops count two steps in each of
    // three outer passes, which gives 6.
    ASSERT_EQ(s.run("int i; for (i = 0; i < 10; i++) { if (i == 3) break; }"
                    "int sum = 0; for (int k = 1; k <= 4; k++) sum += k;"
                    "int outer = 0; for (int a = 0; a < 3; a++) { for (int b = 0; b < 10; b++) { if (b == 2) break; outer++; } }"),
              0);
    EXPECT_EQ(s.i("i"), 3);
    EXPECT_EQ(s.i("sum"), 10);
    EXPECT_EQ(s.i("outer"), 6);  // the inner break leaves only the inner loop
    EXPECT_TRUE(s.log.contains("Starting FOR in line 1"));
}

TEST(ScriptCompiler, IfElseChoosesOneBranch) {
    struct Case { const char* a; float y; };
    // 1.5 is the telling case: a is a float and stands on the left, so the comparison is made in
    // float. Cut to an integer it would be 1 and take the else branch.
    for (const Case c : {Case{"2", 2.0f}, Case{"0", 3.0f}, Case{"1.5", 2.0f}}) {
        Script s;
        ASSERT_EQ(s.run(std::string("float a = ") + c.a + "; float y; if (a > 1) y = 2; else y = 3;"), 0);
        EXPECT_FLOAT_EQ(s.f("y"), c.y) << "a = " << c.a;
    }
}

TEST(ScriptCompiler, FunctionsReturnRecurseAndReachLaterBlocks) {
    Script s;
    // The bodies come in two forms, a block in braces and a single return statement. This block
    // only defines functions; the calls come in a separate compile below.
    ASSERT_EQ(s.run("float sq(float a) { return a * a; }\n"
                    "int fact(int n) { if (n <= 1) return 1; return n * fact(n - 1); }\n"
                    "int early(int x) { if (x > 0) return 1; return 2; }\n"
                    "float mix(float a, int b, float c) return a + b * c;\n"),
              0);
    ASSERT_EQ(s.run("float r = sq(3.0); int f5 = fact(5); int e1 = early(4); int e2 = early(-4);"
                    "float m = mix(1, 2, 3.5); float nested = sq(sq(2)) + 1;",
                    10),
              0);
    // sq(sq(2)) passes the result of one call on as the argument of the next: 4, then 16, plus 1
    // is 17.
    EXPECT_FLOAT_EQ(s.f("r"), 9.0f);
    EXPECT_EQ(s.i("f5"), 120);  // n is loaded after the inner call: it must have been restored
    EXPECT_EQ(s.i("e1"), 1);
    EXPECT_EQ(s.i("e2"), 2);
    EXPECT_FLOAT_EQ(s.f("m"), 7.0f);  // int b times float c: c is truncated to 3
    EXPECT_FLOAT_EQ(s.f("nested"), 17.0f);
    // The first letter is the result type and the rest are the arguments, so three arguments give
    // four letters.
    EXPECT_TRUE(s.log.contains("Okay, Symbol 'mix' has 3 Arguments: FFIF"));
    // A text parameter compiles; the call says that it has no place for it.
    ASSERT_EQ(s.run("float named(string t, float v) return v; float nv = named(1, 4);"), 0);
    EXPECT_FLOAT_EQ(s.f("nv"), 4.0f);
    EXPECT_TRUE(s.log.contains("ERROR: unknown ObjFunc Attribute 'C' on execution"));
}

TEST(ScriptCompiler, ArraysIndexTruncateAndStayInBounds) {
    Script s;
    // A float index is cut towards zero, so 2.7 reads element 2 and -0.5 reads element 0. Reads
    // outside the array give 0 and writes outside it are dropped.
    ASSERT_EQ(s.run("float arr[4] = {10, 20, 30, 40}; float idx = 2.7; float e = arr[idx]; float i2 = -0.5;"
                    "float e2 = arr[i2]; float out = arr[7]; arr[9] = 5; arr[-1] = 5; arr[1] += 2;"
                    "int n[3]; n[2] = 7; int m = n[1 + 1];"),
              0);
    EXPECT_FLOAT_EQ(s.f("e"), 30.0f);
    EXPECT_FLOAT_EQ(s.f("e2"), 10.0f);
    EXPECT_FLOAT_EQ(s.f("out"), 0.0f);
    EXPECT_FLOAT_EQ(s.machine.getFloatElement("arr", 1), 22.0f);
    // Element 3 is the last one. Had the write to index 9 been moved to the nearest element, this
    // would be 5.
    EXPECT_FLOAT_EQ(s.machine.getFloatElement("arr", 3), 40.0f);
    EXPECT_EQ(s.i("m"), 7);
}

TEST(ScriptCompiler, BuiltInFunctions) {
    Script s;
    // The random generator is shared, so it has to be reset right before the run, and rand(0, 1)
    // has to stay the script's first draw. Otherwise the value computed below does not match.
    AM_SharedRandom::resetForTesting();
    ASSERT_EQ(s.run("float first = rand(0, 1); float one = rand(1, 1); float a = abs(-2); float c = clamp(5, 2);"
                    "float c2 = clamp(-5, 2); float mx = max(1, 3); float mn = min(1, 3); float p = pow(2, 10);"
                    "float p2 = pow2(3); float sq = sqrt(-4); float l2 = log2(8); float l10 = log10(1000);"
                    "float t = tanh(0); paramTest(1.5, 2, 3.25, 4, 5, 6);"),
              0);
    // Repeats the generator's first step by hand. The low 23 bits of b become the fraction of a
    // float with the exponent of 1.0, which gives a number from 1 up to 2; taking 1 away leaves 0
    // up to 1.
    const uint32_t a = 859219139u, b = (0u ^ 0x8c52fu) + a;
    EXPECT_FLOAT_EQ(s.f("first"), std::bit_cast<float>(0x3f800000u | (b & 0x7fffffu)) - 1.0f);
    EXPECT_FLOAT_EQ(s.f("one"), 1.0f);
    EXPECT_FLOAT_EQ(s.f("a"), 2.0f);
    // The second argument of clamp is a limit on both sides: with 2, the value 5 becomes 2 and -5
    // becomes -2.
    EXPECT_FLOAT_EQ(s.f("c"), 2.0f);
    EXPECT_FLOAT_EQ(s.f("c2"), -2.0f);
    EXPECT_FLOAT_EQ(s.f("mx"), 3.0f);
    EXPECT_FLOAT_EQ(s.f("mn"), 1.0f);
    EXPECT_FLOAT_EQ(s.f("p"), 1024.0f);
    EXPECT_FLOAT_EQ(s.f("p2"), 8.0f);
    // The root of a negative number is given as 0, not as NaN, so isolated bad input does not
    // spread through a script's later arithmetic.
    EXPECT_FLOAT_EQ(s.f("sq"), 0.0f);
    EXPECT_NEAR(s.f("l2"), 3.0f, 1e-6f);
    EXPECT_NEAR(s.f("l10"), 3.0f, 1e-6f);
    EXPECT_FLOAT_EQ(s.f("t"), 0.0f);
    // The last argument is written as 6 but printed as 6.00: it was converted to the float that
    // the function declares.
    EXPECT_TRUE(s.log.contains("paramTest( 1.50, 2, 3.25, 4, 5, 6.00 )"));
}

TEST(ScriptCompiler, DivisionByZeroAndOutOfRangeConversionsGiveDefinedValues) {
    Script s;
    // mn is the smallest int, and its quotient by -1 does not fit an int, which in C++ is
    // undefined. big is about 1e18, far beyond the int range on both sides.
    ASSERT_EQ(s.run("int z = 0; int q1 = 7 / z; float fz = 0; float q2 = 1.0 / fz; int q3 = 7 / 0.5;"
                    "int mn = -2147483647 - 1; int q4 = mn / -1; float big = 1000000000.0 * 1000000000.0;"
                    "int hi = big; int lo = -big; int nan = ln(-1.0); int big2 = 2147483647 + 1; int w = 9; w /= z;"),
              0);
    EXPECT_EQ(s.i("q1"), 0);
    EXPECT_FLOAT_EQ(s.f("q2"), 0.0f);
    EXPECT_EQ(s.i("q3"), 0);  // the float divisor is truncated to 0 first
    EXPECT_EQ(s.i("q4"), INT_MIN);
    EXPECT_EQ(s.i("hi"), INT_MAX);
    EXPECT_EQ(s.i("lo"), INT_MIN);
    EXPECT_EQ(s.i("nan"), 0);
    // Integer addition wraps around here, whereas the conversions above stop at the end of the
    // range.
    EXPECT_EQ(s.i("big2"), INT_MIN);
    EXPECT_EQ(s.i("w"), 0);
}

TEST(ScriptCompiler, TextAfterTheEndMarkIsNotCompiled) {
    Script s;
    const std::string text = "int a = 1; // note\n/* two\nlines */ int b = a + 1; ?> int c = 3;";
    // The result is the number of characters consumed, with the two of the end mark included, so a
    // caller can go on right behind it.
    EXPECT_EQ(s.machine.compileLine(text, 5), static_cast<int32_t>(text.find("?>") + 2));
    EXPECT_EQ(s.i("b"), 2);
    EXPECT_EQ(s.machine.getInt("c"), 0);
    EXPECT_EQ(s.machine.currentLine(), 7);
    EXPECT_TRUE(s.log.contains("Commented out 7 chars in line 5!"));
    EXPECT_TRUE(s.log.contains("Commented out 15 chars in line 6!"));
}

TEST(ScriptCompiler, ACompileErrorRunsNothingAndKeepsWhatCameBefore) {
    Script s;
    ASSERT_EQ(s.run("int t = 5;"), 0);
    // The block starts with a valid assignment and a valid function, so that a partial run or a
    // leftover definition would show. The long sum that follows is what makes the compile fail
    // with -34.
    std::string big = "t = 7; float g(float q) return q; t = 1";
    for (int k = 0; k < 128; ++k)
        big += "+1";
    big += "; ?> rest";
    // Despite the error the text is consumed up to and including the end mark; only the 5
    // characters of " rest" remain.
    EXPECT_EQ(s.machine.compileLine(big, 3), static_cast<int32_t>(big.size() - 5));
    EXPECT_EQ(s.machine.lastError(), -34);
    EXPECT_TRUE(s.log.contains("Error in Line 3: Code -34"));
    // Still 5 and not 7: the valid statement before the error did not run either.
    EXPECT_EQ(s.i("t"), 5);
    // The function of the failed block is gone with its code.
    EXPECT_EQ(s.run("float u = g(1);"), -63);
    // The same machine compiles and runs again after two failed blocks.
    EXPECT_EQ(s.run("t = 1 + 1;"), 0);
    EXPECT_EQ(s.i("t"), 2);
}

TEST(ScriptCompiler, ErrorCodes) {
    struct Case { const char* text; int32_t code; };
    // The code depends on where a mistake is met, not only on its kind. An open bracket gives -28
    // when a semicolon follows and -50 when the text ends; break gives -73 outside a loop and -62
    // inside an expression. Eight parameters are too many, which gives -71.
    const Case cases[] = {
        {"undeclared = 1;", -68},     {"int a[0];", -13},          {"int a[2] = {1, 2, 3};", -53},
        {"float q = {1};", -16},      {"break;", -73},             {"return 1;", -74},
        {"nope(1);", -63},            {"float s = sin(1, 2);", -67}, {"float v = 1.2.3;", -7},
        {"int v = 3f;", -8},          {"if x", -56},               {"int x; else x = 1;", -58},
        {"int w; w = (1;", -28},      {"int w; w = (1", -50},      {"int aa[2]; aa = 1;", -23},
        {"5 = 3;", -31},              {"string s;", -15},          {"int i1; float i1;", -3},
        {"float(1);", -4},            {"int x; x = * 2;", -32},    {"int x; x = = 2;", -42},
        {"int x; x++ ++;", -29},      {"int x; x = 2 !;", -59},    {"int x; x = (1));", -18},
        {"float f(float a) { float g(float b) return b; }", -70},
        {"float f(float a, float b, float c, float d, float e, float g, float h, float i) return a;", -71},
        {"float f() return;", -75},   {"for (;;) break", -61},     {"int y = 1 + break;", -62},
        {"int x; x = sin  (1);", -66}, {"int i; for (i = 0; i < 1; i = i + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1) ;", -60}, {"int x y;", -52},          {"int x; x = float;", -2},   {"int x; x = -int;", -44},
        {"int x; x = -if;", -45},     {"int x; x = for;", -46},          {"int a.b;", -1},
        {"float thisNameIsMuchLongerThanThirtyOneChars = 1;", AM_MachineCompiler::kErrorNameTooLong},
        {"{ int x = 1;", -38},        {"}", -37},                  {"int q; q = 1, 2;", -39},
    };
    for (const Case& c : cases) {
        // A new machine for each case keeps declarations and errors of one text out of the next.
        Script s;
        EXPECT_EQ(s.run(c.text), c.code) << c.text;
    }
}

TEST(ScriptCompiler, BlockVariablesLeaveLookupButKeepTheirSlots) {
    Script s;
    ASSERT_EQ(s.run("float before = 1; { float inner = 2; before = inner; } float after = 3;"), 0);
    EXPECT_FLOAT_EQ(s.f("before"), 2.0f);
    EXPECT_EQ(s.run("after = inner;"), -68);
    // Slots count from 0: before has 0, inner has 1 and after has 2. Code compiled for the block
    // keeps its slot number, even though the name is gone.
    EXPECT_EQ(s.machine.lookupVariable("after")->slot, 2);  // a new slot, not the inner one's
}

TEST(ScriptCompiler, UnknownCharactersAreLoggedAndSkipped) {
    Script s;
    // The odd characters are reported and left out, so the statements around them compile as if
    // they were not there. '7' in quotes gives the number 7, not its character code.
    ASSERT_EQ(s.run("int a = 1 # ; int b = 2 ? ; int c = '7';"), 0);
    EXPECT_TRUE(s.log.contains("ERROR: Unknown instruction in Line 1: '#'"));
    EXPECT_TRUE(s.log.contains("Conditional Operator not yet implemented. Line 1"));
    EXPECT_TRUE(s.log.contains("oh, an integer constant"));
    EXPECT_EQ(s.i("b"), 2);
    EXPECT_EQ(s.i("c"), 7);
}

// An integer literal beyond the int range keeps its value where the target can hold it: a float
// gets it in full, an int is held to its range by the conversion.
TEST(ScriptCompiler, LargeIntegerLiteralsAreNotCutBeforeConversion) {
    Script s;
    // 2147483648 is itself one above the int range, so the sign must be applied before the value
    // is cut. Cut first, low would end as -2147483647.
    ASSERT_EQ(s.run("float big = 3000000000; int clipped = 3000000000; float neg = -2147483648; int low = -2147483648;"
                    "int top = 2147483647; float huge = 99999999999999999999999999999999999999999999;"),
              0);
    EXPECT_FLOAT_EQ(s.f("big"), 3.0e9f);
    EXPECT_EQ(s.i("clipped"), INT32_MAX);
    EXPECT_FLOAT_EQ(s.f("neg"), -2147483648.0f);
    EXPECT_EQ(s.i("low"), INT32_MIN);
    EXPECT_EQ(s.i("top"), INT32_MAX);
    // The literal is far above the largest float, about 3.4e38, and must be held to a large finite
    // value and not become infinity.
    EXPECT_TRUE(std::isfinite(s.f("huge")));
    EXPECT_GT(s.f("huge"), 1e38f);
}
