// AM_String: code-page conversions, appending and the debug name.
#include <gtest/gtest.h>

#include <string>

#include "support/LogCapture.h"
#include "foundation/AM_String.h"

namespace {

// Converts between single-byte text and wide strings, then checks the string class built on wide
// text: it takes bytes through setText and gives bytes back in its debug name. Failed
// preconditions surface as a thrown C string, which the last test catches and compares.
TEST(AM_String, CodePageRoundTripAndUnmappableCharacters) {
    std::string all;
    // Zero is left out, so byte b sits at index b - 1, which explains the subtractions below.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::wstring wide = AM_STD::ansiToWide(all);
    EXPECT_EQ(wide[0x80 - 1], L'\x20AC') << "the euro sign";
    EXPECT_EQ(wide[0xE9 - 1], L'\xE9');
    EXPECT_EQ(AM_STD::wideToAnsi(wide), all);
    // A character without a place in the code page becomes one '?', while the long dash has its
    // own byte, 0x97.
    EXPECT_EQ(AM_STD::wideToAnsi(L"\x4E2D|\x1F3B9|\x2014"), "?|?|\x97");
    // A decomposed accent joins its letter (composite check).
    EXPECT_EQ(AM_STD::wideToAnsi(L"Cafe\x0301 x\x0301"), "Caf\xe9 x?");
}

TEST(AM_String, TextAppendAndDebugName) {
    AM_String s;
    EXPECT_FALSE(s.hasText());
    s.setText("Gr\xfc\xdf");
    EXPECT_EQ(s.view(), std::wstring_view(L"Gr\xfc\xdf"));
    s.append(L" Gott");
    s.appendCounted(L"!!!", 1);
    EXPECT_EQ(s.view(), std::wstring_view(L"Gr\xfc\xdf Gott!"));
    EXPECT_EQ(s.getDebugName(), "AM_String:Gr\xfc\xdf Gott!");
    s.setText(std::string(40, 'x').c_str());
    // The debug name shows at most 32 characters of the text.
    EXPECT_EQ(s.getDebugName(), "AM_String:" + std::string(32, 'x'));
    s.setText(nullptr);
    EXPECT_FALSE(s.hasText());
    AM_String moved(std::move(s));
    EXPECT_FALSE(moved.hasText());
}

TEST(AM_String, NullAppendFailsTheAssertion) {
    vexa_test::LogCapture capture;
    AM_String s("a");
    try {
        s.append(nullptr);
        FAIL();
    } catch (const char* text) {
        EXPECT_STREQ(text, "Assert failed at AM_String line 606: \"parameter error\"");
    }
    try {
        s.appendCounted(nullptr, 3);
        FAIL();
    } catch (const char* text) {
        EXPECT_STREQ(text, "Assert failed at AM_String line 620: \"parameter error\"");
    }
    // Both failed calls must leave the text as it was.
    EXPECT_EQ(s.view(), std::wstring_view(L"a"));
}

}  // namespace
