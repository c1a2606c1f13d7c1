// The scanning engine: conversions, what counts as read, bounded text targets and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>

#include "support/LogCapture.h"
#include "foundation/AM_Format.h"

using vexa_test::LogCapture;

namespace {

// Checks the scanner by its return value, which counts the directives that stored something, and
// by what ends up in the targets. The number tests preset their targets to markers such as 9 or
// -1, so that a target left alone can be told from one that received a zero. Conversions come
// first, then directives that leave the text position where it was, then bounded buffers, and last
// malformed calls, whose log lines are compared as one list.
TEST(SScanf, QuotedTextUpToTheFollowingFormatCharacter) {
    char name[32] = "";
    EXPECT_EQ(AM_STD::SScanf("INCLUDE filename='skin'", "INCLUDE filename='%s'", name), 1);
    EXPECT_STREQ(name, "skin");
    // An empty value is a valid text.
    EXPECT_EQ(AM_STD::SScanf("name=''", "name='%s'", name), 1);
    EXPECT_STREQ(name, "");
    // At the end of the format the text runs to the end.
    EXPECT_EQ(AM_STD::SScanf("  key rest of line", "key %s", name), 1);
    EXPECT_STREQ(name, "rest of line");
}

TEST(SScanf, FloatsTakeCommaOrPointAndOnlyCountWhenADigitWasRead) {
    float a = 9, b = 9, c = 9, d = 9;
    EXPECT_EQ(AM_STD::SScanf("1,5 2.25 -3 x", "%f %f %f %f", &a, &b, &c, &d), 3);
    EXPECT_FLOAT_EQ(a, 1.5f);
    EXPECT_FLOAT_EQ(b, 2.25f);
    EXPECT_FLOAT_EQ(c, -3.0f);
    EXPECT_EQ(d, 9.0f) << "nothing read, nothing stored";

    struct Case {
        const char* text;
        int count;
        double value;
    };
    // The exponent is not part of the number, so "1e5" reads as 1. A lone sign or point holds no
    // digit and counts 0. The target is a double here, and the long values are compared at double
    // precision.
    for (const Case& k : {Case{"0.000000000000000000000000001", 1, 1e-27}, Case{"12345678901234567890", 1, 1.2345678901234567e19},
                          Case{"-.5", 1, -0.5}, Case{"7.", 1, 7.0}, Case{"1e5", 1, 1.0}, Case{"-", 0, 0}, Case{".", 0, 0}}) {
        double v = 0;
        EXPECT_EQ(AM_STD::SScanf(k.text, "%f", &v), k.count) << k.text;
        if (k.count == 1) {
            EXPECT_DOUBLE_EQ(v, k.value) << k.text;
        }
    }
}

TEST(SScanf, IntegersAndHexadecimal) {
    struct Case {
        const char* text;
        const char* format;
        int count;
        int32_t value;
    };
    // Decimal values beyond the int32_t range are clamped, not wrapped: 4294967297 is 2^32 + 1 and
    // would wrap to 1, but INT32_MAX is expected, for %u too. %u refuses a minus sign. %x keeps
    // all 32 bits, so DEADbeef arrives as a negative number. Literal text that differs, y against
    // x, does not stop the scan.
    for (const Case& k : {Case{"12", "%d", 1, 12}, Case{"ab", "%d", 0, -1}, Case{"-42z", "%d", 1, -42},
                          Case{"-", "%d", 0, -1}, Case{"  \t77", "%u", 1, 77}, Case{"-1", "%u", 0, -1},
                          Case{"ff", "%x", 1, 255}, Case{"DEADbeef", "%X", 1, static_cast<int32_t>(0xDEADBEEF)},
                          Case{"g", "%x", 0, -1}, Case{"99999999999", "%d", 1, INT32_MAX},
                          Case{"4294967297", "%d", 1, INT32_MAX}, Case{"-99999999999", "%d", 1, INT32_MIN},
                          Case{"4294967297", "%u", 1, INT32_MAX},
                          Case{"x=5", "x=%d", 1, 5}, Case{"y=5", "x=%d", 1, 5}}) {
        int32_t v = -1;
        EXPECT_EQ(AM_STD::SScanf(k.text, k.format, &v), k.count) << k.text << " / " << k.format;
        EXPECT_EQ(v, k.value) << k.text << " / " << k.format;
    }
}

TEST(SScanf, CharacterIsStoredWithoutMovingOn) {
    char c = 0;
    int32_t v = 0;
    // %d reads the same '7' again, so a text of one character satisfies two directives.
    EXPECT_EQ(AM_STD::SScanf("7", "%c%d", &c, &v), 2);
    EXPECT_EQ(c, '7');
    EXPECT_EQ(v, 7);
}

TEST(SScanf, NullTargetSkipsItsDirectiveWithoutMovingInTheText) {
    int32_t v = 0;
    EXPECT_EQ(AM_STD::SScanf("5", "%d%d", nullptr, &v), 1);
    EXPECT_EQ(v, 5);
}

TEST(SScanf, LongTextIsCutToItsBufferAndScanningGoesOn) {
    char small[4];
    int32_t after = 0;
    // The rest of the quoted text must be skipped up to its closing quote, or %d would meet
    // "defgh" instead of 12.
    EXPECT_EQ(AM_STD::SScanf("name='abcdefgh' 12", "name='%s' %d", small, &after), 2);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(after, 12);

    char big[16];
    // The span's length of 2 is the limit, not the 16 of the array: one character and the
    // terminator.
    EXPECT_EQ(AM_STD::SScanf("xy", "%s", std::span<char>(big, 2)), 1);
    EXPECT_STREQ(big, "x");
}

TEST(SScanf, BadInputIsLoggedAndEndsCleanly) {
    LogCapture capture;
    int32_t v = 0;
    float f = 0;
    char text[8];
    EXPECT_EQ(AM_STD::SScanf("1 2", "%d %d", &v), 1);
    EXPECT_EQ(AM_STD::SScanf("abc|5", "%S|%d", &v, &v), 1);
    EXPECT_EQ(AM_STD::SScanf("1.5", "%f", &v), 0);
    EXPECT_EQ(AM_STD::SScanf("abc", "%s", &f), 0);
    EXPECT_EQ(AM_STD::SScanf("5", "%q%d", &v), 1) << "unknown letters take no target";
    EXPECT_EQ(AM_STD::SScanf("", "%d", &v), 0);
    EXPECT_EQ(AM_STD::SScanf("5", "", &v), 0);
    EXPECT_EQ(AM_STD::SScanf(nullptr, "%d", &v), 0);
    EXPECT_EQ(AM_STD::SScanf("5", nullptr, &v), 0);
    EXPECT_EQ(AM_STD::SScanf("abc", "%s%", text), 1);
    // Too few targets, %S and targets of the wrong kind are logged. Empty or null arguments, an
    // unknown letter and a trailing percent sign stay silent.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "ERROR: AM_STD::SScanf - format \"%d %d\" has more directives than targets",
                                   "percent-S not supported in SScanf!",
                                   "ERROR: AM_STD::SScanf - format \"%f\" has 1 target(s) of the wrong kind",
                                   "ERROR: AM_STD::SScanf - format \"%s\" has 1 target(s) of the wrong kind",
                               }));
}

}  // namespace
