#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/AM_Log.h"
#include "foundation/AM_TextEncoding.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::LogCapture;

TEST(ToUTF8, CodePagesMapTheirUpperHalf) {
    struct Case { int codePage; std::string bytes, utf8; };
    const std::vector<Case> cases = {
        {2, "\x80", "\xE2\x82\xAC"},                  // euro sign
        {2, "\x8D", " "},                             // undefined bytes read as blanks
        {2, "\x81\x8F\x90\x9D", "    "},
        {2, "\x9F", "\xC5\xB8"},                      // Y with diaeresis
        {2, "Caf\xE9", "Caf\xC3\xA9"},
        {1, "\x80", "\xC3\x84"},                      // A with diaeresis
        {1, "\xA5", "\xE2\x80\xA2"},                  // bullet
        {1, "\xDB", "\xE2\x82\xAC"},                  // euro sign in the current mapping
        {1, "\xF0", "\xEF\xA3\xBF"},                  // the maker's logo in the private use area
        {1, "\xFF", "\xCB\x87"},                      // caron
        {3, "\x80\xFF", "\x80\xFF"},                  // unknown code page: bytes unchanged
        {1, "plain", "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AM_STD::toUTF8(c.codePage, c.bytes), c.utf8) << "code page " << c.codePage;
}

TEST(DecodeUTF8Char, WellFormedAndMalformedInput) {
    struct Case { std::string text; char32_t codePoint; int length; bool logs; };
    const std::vector<Case> cases = {
        {"\x7F", 0x7F, 1, false},
        {"\xE2\x82\xAC", 0x20AC, 3, false},
        {"\xC3\xA4x", 0xE4, 2, false},
        {"\xF0\x9F\x8E\xB9", 0x1F3B9, 4, false},
        {"\x80", 0x80, 1, true},             // stray continuation byte
        {"\xF8", 0xF8, 1, true},
        {"\xC3\x41", (0x03 << 6) | 0x01, 2, true},  // bad continuation, used all the same
        {"\xED\xA0\x80", 0xD800, 3, true},   // surrogate
        {"\xE2\x82", 0xFFFD, 2, true},       // cut short by the end of the text
    };
    for (const Case& c : cases) {
        LogCapture log;
        int length = -1;
        EXPECT_EQ(AM_STD::decodeUTF8Char(c.text, length), c.codePoint) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
        EXPECT_EQ(!log.text().empty(), c.logs) << c.text << ": " << log.text();
    }
    // A zero byte inside a sequence ends it without reading further.
    const char cut[] = {'\xE2', '\0', '\xAC'};
    int length = 0;
    EXPECT_EQ(AM_STD::decodeUTF8Char(cut, 3, length), 0xFFFDu);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(AM_STD::decodeUTF8Char("", length), 0u);
    EXPECT_EQ(length, 0);
}

TEST(TruncateUTF8, KeepsWholeGraphemeClusters) {
    struct Case { std::string text; size_t limit; std::string expected; };
    const std::vector<Case> cases = {
        {"q\xCC\x81x", 4, "q\xCC\x81"},              // q + combining acute stays together, x would reach 4
        {"q\xCC\x81x", 3, ""},                      // never the q without its accent
        {"q\xCC\x81x", 5, "q\xCC\x81x"},
        {"a\xCC\x88", 3, "\xC3\xA4"},                // NFC composes a + diaeresis into one 2-byte letter
        {"abc", 3, "ab"},                            // room for a terminator
        {"abc", 1, ""},
        {"", 10, ""},
        {"\xFF\xFE", 10, ""},                        // not UTF-8
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 9, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},  // emoji + skin tone
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 8, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AM_STD::truncateUTF8(c.text, c.limit), c.expected) << c.text << " limit " << c.limit;
}

}  // namespace
