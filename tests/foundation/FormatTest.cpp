// The formatting engine and the number writers: directive output, decimal rounding, bounded
// targets and malformed formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "support/LogCapture.h"
#include "foundation/AM_Format.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_String.h"

using vexa_test::LogCapture;

namespace {

// Formats into a fixed array and returns the text as a string. The count sprintv returns must
// equal the length up to the terminator, so tests that go through this helper check the return
// value as well. Results have to stay below 512 characters; longer texts in this file go through
// formatString instead.
template <typename... Args>
std::string fmt(const char* format, const Args&... args) {
    char buffer[512];
    const size_t n = AM_STD::sprintv(buffer, format, args...);
    EXPECT_EQ(n, std::string(buffer).size()) << format;
    return buffer;
}

TEST(Sprintv, DirectiveOutput) {
    struct Case {
        std::string got, expected;
    };
    const float four[4] = {0.5f, 1.0f, -1.0f, 2.25f};
    AM_String wide("caf\xe9");
    // Note numbers split into octave and step by twelves: 61 is 5 * 12 + 1, hence C#5, and -1
    // rounds down to octave -1, step 11, hence B-1. An int of -1 prints as 32 bits under %u and
    // %x, while 64-bit values print whole. %c keeps the low byte, so 0x16b becomes 0x6b, 'k'. An
    // unknown letter loses only its percent sign here; the log engine also drops the character
    // after it. %v takes one argument for all four floats, so the next directive reads the 3.
    const Case cases[] = {
        {fmt("%d|%u|%x|%X", -5, 7, 255, 255), "-5|7|ff|FF"},
        {fmt("%u %x", -1, -1), "4294967295 ffffffff"},
        {fmt("%d", INT32_MIN), "-2147483648"},
        {fmt("%d %u", int64_t{-5000000000}, uint64_t{18446744073709551615ull}), "-5000000000 18446744073709551615"},
        {fmt("%c%c", 'o', 0x16b), "ok"},
        {fmt("%m %M %m %m %m", 61, 71, 60, 69, 0), "C#5 B5 C5 A5 C0"},
        {fmt("%m", -1), "B-1"},
        {fmt("%s and more", static_cast<const char*>(nullptr)), "NULL and more"},
        {fmt("%S!", wide), "caf\xe9!"},
        {fmt("100%%"), "100%"},
        {fmt("a%qb"), "aqb"},
        {fmt("%v|%d", four, 3), "0.50 1.00 -1.00 2.25|3"},
        {fmt("%f %f", 2, 1.5f), "2.00 1.50"},
        {fmt("%.f", 1.239), "1.24"},
        {fmt("%X", reinterpret_cast<void*>(uintptr_t{0xABCDEF012345})), "ABCDEF012345"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
    char buffer[32];
    // The count leaves out the terminator: "-5|7|ff|FF" has ten characters.
    EXPECT_EQ(AM_STD::sprintv(buffer, "%d|%u|%x|%X", -5, 7, 255, 255), 10u);
}

// Exact ties go to the even digit: 1.25 gives 1.2 and 0.0625 gives 0.062. Values such as 1.35 are
// no ties, because the nearest double lies slightly to one side. Zero decimals cut the fraction
// instead of rounding, so 2.7 gives 2, and a negative value keeps its sign even when only "-0" is
// left.
TEST(Sprintv, DecimalsRoundHalfToEvenOnTheStoredValue) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    for (const Case& c : {
             Case{1.005, 2, "1.00"},  // the stored double lies below 1.005
             Case{1.25, 1, "1.2"},
             Case{1.35, 1, "1.4"},
             Case{9.999, 2, "10.00"},
             Case{0.4, 0, "0"},
             Case{-0.4, 0, "-0"},
             Case{2.7, 0, "2"},
             Case{0.5, 9, "0.500000000"},
             Case{0.25, 2, "0.25"},
             Case{-99.995, 2, "-100.00"},  // stored just above 99.995: the carry passes the point
             Case{0.0625, 3, "0.062"},
             Case{123456789.125, 2, "123456789.12"},
             Case{0.1, 17, "0.10000000000000000"}  // chunks of 7 digits lose the tail,
         }) {
        char buffer[64];
        AM_STD::FtoA(buffer, c.value, c.decimals);
        EXPECT_STREQ(buffer, c.expected) << c.value << " with " << c.decimals;
        // The format is itself built with sprintv: "%%.%df" and 17 give "%.17f". The direct writer
        // and the directive are thereby held to the same expected text.
        char format[16];
        AM_STD::sprintv(format, "%%.%df", c.decimals);
        EXPECT_EQ(fmt(format, c.value), c.expected) << format;
    }
}

// 3000000000.25 is a tie at one decimal and goes to the even 2. 1e20 is beyond 64-bit integers, so
// the digits can't come from an integer conversion. -1e300 has 301 digits and a sign, which makes
// 302.
TEST(Sprintv, ValuesBeyond32BitsAndNonFinitePrintSensibly) {
    EXPECT_EQ(fmt("%.1f", 3000000000.25), "3000000000.2");
    EXPECT_EQ(fmt("%.0f", 1e20), "100000000000000000000");
    EXPECT_EQ(fmt("%.0f", -1e300).size(), 302u);
    EXPECT_EQ(fmt("%f %f %f", std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                  std::nan("")),
              "inf -inf NaN");
}

// The capacity includes the terminator, so a capacity of 4 leaves "abc" of "abcdef". Numbers are
// cut in the middle as well: -123456 into 5 bytes gives "-123". The returned count is the length
// actually written, not the length the full text would have needed as with snprintf.
TEST(Sprintv, OutputIsCutToTheTargetAndTerminated) {
    struct Case {
        size_t capacity;
        const char* format;
        const char* expected;
    };
    const std::string longText(1000, 'w');
    for (const Case& c : {Case{4, "abcdef", "abc"}, Case{1, "abc", ""}, Case{8, "%s", "wwwwwww"},
                          Case{6, "%.100f", "0.000"}, Case{5, "%d", "-123"}, Case{10, "%v", "NULL"}}) {
        char buffer[64];
        // The fill makes a write past the capacity visible: the byte at buffer[capacity] must
        // still be '#'. The array is larger than the largest capacity in the table, so that byte
        // can be read.
        std::memset(buffer, '#', sizeof buffer);
        size_t n;
        // The argument type has to match the directive and is fixed at compile time, so each kind
        // gets its own call. The last branch also serves the formats without a directive, where
        // the extra value has no effect on the text.
        if (std::string(c.format) == "%s")
            n = AM_STD::sprintv(buffer, c.capacity, c.format, longText);
        else if (std::string(c.format) == "%d")
            n = AM_STD::sprintv(buffer, c.capacity, c.format, -123456);
        else if (std::string(c.format) == "%v")
            n = AM_STD::sprintv(buffer, c.capacity, c.format, static_cast<const float*>(nullptr));
        else
            n = AM_STD::sprintv(buffer, c.capacity, c.format, 1.0e-300);
        EXPECT_STREQ(buffer, c.expected) << c.format << " into " << c.capacity;
        EXPECT_EQ(n, std::strlen(c.expected));
        EXPECT_EQ(buffer[c.capacity], '#') << "nothing written past the capacity";
    }
    // With capacity 0 there is no room even for a terminator, so the byte must stay as it was. The
    // size is written as size_t{0} because a bare 0 also converts to a null pointer and could be
    // taken for a format.
    char none[1] = {'#'};
    EXPECT_EQ(AM_STD::sprintv(none, size_t{0}, "abc"), 0u);
    EXPECT_EQ(none[0], '#');
}

// A directive that breaks off at the end of the format prints nothing, and the text before it
// stays. When a precision is followed by a letter that doesn't take one, the letter is printed as
// plain text: "%.3x|" gives "x|".
TEST(Sprintv, MalformedFormatsGiveATerminatedResult) {
    struct Case {
        const char* format;
        const char* expected;
    };
    for (const Case& c : {Case{"%", ""}, Case{"ab%", "ab"}, Case{"%.", ""}, Case{"%.-", ""}, Case{"%.3x|", "x|"},
                          Case{"%.5", ""}}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(fmt(c.format, 1.0), c.expected) << c.format;
        testing::internal::GetCapturedStdout();
    }
    // The requested precision doesn't fit 32 bits. It has to end at kMaxDecimals without wrapping
    // to a small or negative number.
    EXPECT_EQ(fmt("%.99999999999999f", 1.0), "1." + std::string(AM_STD::kMaxDecimals, '0'));
}

TEST(Sprintv, NullArgumentsAndMissingValuesAreLogged) {
    LogCapture capture;
    // The old text shows that a null format still empties the target: the buffer must read ""
    // after the call, not "unchanged".
    char buffer[16] = "unchanged";
    EXPECT_EQ(AM_STD::sprintv(static_cast<char*>(nullptr), 16, "x"), 0u);
    EXPECT_EQ(AM_STD::sprintv(buffer, static_cast<const char*>(nullptr)), 0u);
    EXPECT_STREQ(buffer, "");
    // The value that is there gets printed, the directive without one prints nothing, and the
    // shortage is logged once with its count.
    EXPECT_EQ(fmt("a%db%s", 1), "a1b");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "AM_STD::sprintv target NULL",
                                   "AM_STD::sprintv format NULL",
                                   "ERROR: AM_STD::sprintv - format \"a%db%s\" has 1 directive(s) without a value",
                               }));
}

// The values are the same in each round while the directives are random, so they often disagree in
// kind or number. Only the bounds, the terminator and the count are checked, not the text. The
// fixed seed repeats the same formats on each run, so a failure can be reproduced.
TEST(Sprintv, RandomFormatsStayInsideTheirBuffers) {
    vexa_test::QuietLog quiet;
    // The percent sign appears four times to make directives frequent. The draw below leaves out
    // the array's terminator, which would otherwise end a format early.
    const char alphabet[] = "%%%%.-0123456789fdusSvxXcmM ab\t";
    const float four[4] = {1, 2, 3, 4};
    AM_String wide("w");
    const std::string longText(300, 'L');
    std::mt19937 random(1234);
    testing::internal::CaptureStdout();
    for (int round = 0; round < 20000; ++round) {
        char format[24];
        // At most 23, which leaves the last element for the terminator.
        const size_t length = random() % (sizeof format);
        for (size_t k = 0; k < length; ++k)
            format[k] = alphabet[random() % (sizeof alphabet - 1)];
        format[length] = 0;
        // Between 1 and 40, so buffer[capacity] stays inside the 64 bytes.
        const size_t capacity = 1 + random() % 40;
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        const size_t n = AM_STD::sprintv(buffer, capacity, format, 7, 2.5, longText, four, wide, -3);
        ASSERT_LT(n, capacity) << format;
        ASSERT_EQ(buffer[n], 0) << format;
        ASSERT_EQ(std::strlen(buffer), n) << format;
        ASSERT_EQ(buffer[capacity], '#') << format;
        char target[8] = "";
        int32_t i;
        float f;
        // The random text serves as input and as format at once, so plain characters match
        // themselves and the scan gets as far as the directives.
        AM_STD::SScanf(format, format, &i, &f, target, &i, nullptr);
        ASSERT_LT(std::strlen(target), sizeof target);
        if (round % 4 == 0) {
            // The log engine's line buffer with long texts in between.
            std::string logFormat = format;
            logFormat += "%s";
            logFormat += format;
            ASSERT_NO_THROW(AM_STD::log(logFormat.c_str(), 7, 2.5, longText, four, wide, -3, longText));
        }
    }
    testing::internal::GetCapturedStdout();
}

TEST(Sprintv, FormatStringHasNoLengthLimit) {
    const std::string text(5000, 'q');
    EXPECT_EQ(AM_STD::formatString("<%s>", text), "<" + text + ">");
}

// 10000 characters is the longest wide string that %S prints. One more and nothing of it appears,
// leaving the two brackets. An empty string gives the same output by the normal path.
TEST(Sprintv, WideStringsPrintFromOneTo10000Characters) {
    for (const size_t length : {size_t{1}, size_t{10000}, size_t{10001}}) {
        AM_String wide(std::string(length, 'w').c_str());
        EXPECT_EQ(AM_STD::formatString("<%S>", wide).size(), length <= 10000 ? length + 2 : 2u) << length;
    }
    AM_String empty("");
    EXPECT_EQ(AM_STD::formatString("<%S>", empty), "<>");
}

TEST(NumberWriters, Cases) {
    char b[40];
    struct Case {
        int length;
        std::string got, expected;
    };
    // Braced initialisers run from left to right, so each writer fills b before it is copied. The
    // copy has to be a std::string, since the next case overwrites b. The third argument of ItoA
    // is a minimum number of digits without the sign, and it stops at 32: asking for 99 gives 31
    // zeros and the 1.
    const Case cases[] = {
        {AM_STD::ItoX(b, 43981u), b, "ABCD"},
        {AM_STD::ItoX(b, 0u), b, "0"},
        {AM_STD::ItoX(b, 0xFFFFFFFFu), b, "FFFFFFFF"},
        {AM_STD::ItoA(b, 7, 3), b, "007"},
        {AM_STD::ItoA(b, -7, 3), b, "-007"},
        {AM_STD::ItoA(b, INT32_MIN, 0), b, "-2147483648"},
        {AM_STD::ItoA(b, 1, 99), b, std::string(31, '0') + "1"},
        {AM_STD::UtoA(b, 4000000000u), b, "4000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected);
        EXPECT_EQ(c.length, static_cast<int>(c.expected.size()));
    }
    // "-007" needs five bytes. Only two characters and the terminator fit, and the count reports
    // those two.
    char small[3];
    EXPECT_EQ(AM_STD::ItoA(small, -7, 3), 2);
    EXPECT_STREQ(small, "-0");
}

// The result is the number of characters read. With none read the variable keeps its value. Beyond
// eight digits the highest ones drop out, so the leading 1 of "123456789" is lost.
TEST(NumberWriters, ParseHexStoresOnlyWhatItRead) {
    uint32_t v = 99;
    EXPECT_EQ(AM_STD::parseHex("zz", &v), 0);
    EXPECT_EQ(v, 99u);
    EXPECT_EQ(AM_STD::parseHex("aBc9x", &v), 4);
    EXPECT_EQ(v, 0xABC9u);
    EXPECT_EQ(AM_STD::parseHex("123456789", &v), 9);
    EXPECT_EQ(v, 0x23456789u) << "modulo 2^32";
}

TEST(TestFloat, ResultsAndFindings) {
    struct Case {
        float value;
        int result;
        const char* logged;  // null: nothing logged
    };
    // A denormal is logged but still counts as good, with result 0. The limit itself passes:
    // 100000.0f is silent, and the next case exceeds it. That one is stored as 100000.1015625,
    // which six decimals print as 100000.101562.
    const Case cases[] = {
        {-0.0f, 0, nullptr},
        {1.0e-40f, 0, "test_Float denormal at check c"},
        {100000.0f, 0, nullptr},
        {100000.1f, 3, "test_Float BIGZAHL at 100000.101562 - c"},
        {std::numeric_limits<float>::infinity(), 1, "test_Float infinity at check c"},
        {-std::numeric_limits<float>::infinity(), 1, "test_Float infinity at check c"},
        {std::numeric_limits<float>::quiet_NaN(), 2, "test_Float NaN at check c"},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        EXPECT_EQ(AM_STD::testFloat("c", c.value), c.result) << c.value;
        EXPECT_EQ(capture.lines(), c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{})
            << c.value;
        // Without a name the result stays the same, but nothing is logged.
        LogCapture quiet;
        EXPECT_EQ(AM_STD::testFloat(nullptr, c.value), c.result);
        EXPECT_TRUE(quiet.lines().empty());
    }
}

}  // namespace
