// Escaping, trimming, splitting, searching and extension stripping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/AM_StringHelpers.h"

namespace {

using Pieces = std::vector<std::string>;

// Runs each string helper on short literals and compares the complete result. The cases
// concentrate on the edges: where the in-place and the copying unescape differ, when empty pieces
// survive a split or a trim, and which extensions count as a match. The tests share no state, so
// each can be changed alone.
TEST(StringHelpers, EscapeAndUnescapeRoundTrip) {
    EXPECT_EQ(AM_STD::escapeString("a\tb'c\\d\"e\r\n"), "a\\tb\\'c\\\\d\\\"e\\r\\n");
    for (const std::string text : {"plain", "tab\there", "it's \"quoted\" \\ back", ""})
        EXPECT_EQ(AM_STD::unescapeString(AM_STD::escapeString(text)), text);
    // A bare line feed does not survive the round trip: it is escaped as \n, and unescaping writes
    // \r\n for that. It is therefore checked apart from the loop above.
    EXPECT_EQ(AM_STD::unescapeString(AM_STD::escapeString("one\ntwo")), "one\r\ntwo");
}

TEST(StringHelpers, UnescapeCases) {
    struct Case {
        std::string escaped, inPlace, copied;
    };
    // \r\n and \n\r each become one line end, while \n\n becomes two. For an unknown escape the
    // two functions differ: in place, x\xy stays as it is, but the copy loses the letter after the
    // backslash and gives x\y. A backslash at the very end is kept by both.
    for (const Case& c : {
             Case{"a\\r\\nb", "a\r\nb", "a\r\nb"},
             Case{"a\\n\\rb", "a\r\nb", "a\r\nb"},
             Case{"a\\n\\nb", "a\r\n\r\nb", "a\r\n\r\nb"},
             Case{"\\r\\n\\r\\n", "\r\n\r\n", "\r\n\r\n"},
             Case{"x\\xy", "x\\xy", "x\\y"},
             Case{"\\t\\'\\\"\\\\", "\t'\"\\", "\t'\"\\"},
             Case{"end\\", "end\\", "end\\"},
         }) {
        // The in-place version writes into its argument and gets no length, so it needs a
        // writable, zero-terminated copy.
        std::vector<char> buffer(c.escaped.begin(), c.escaped.end());
        buffer.push_back(0);
        AM_STD::unescapeInPlace(buffer.data());
        EXPECT_EQ(std::string(buffer.data()), c.inPlace) << c.escaped;
        EXPECT_EQ(AM_STD::unescapeString(c.escaped), c.copied) << c.escaped;
    }
    // The zero ends the text although the length passed is 5, so 'b' is not reached.
    const char withZero[] = {'a', '\\', 't', 0, 'b'};
    EXPECT_EQ(AM_STD::unescapeString(withZero, sizeof withZero), "a\t");
    EXPECT_EQ(AM_STD::unescapeString("ab\\", 2), "ab") << "the length is respected";
}

TEST(StringHelpers, SplitHonoursQuotes) {
    const std::string text = "a,\"b,c\",,d";
    // The quotes stay in the piece they protect. A quote character of 0 turns quoting off, and the
    // last flag drops empty pieces.
    EXPECT_EQ(AM_STD::splitString(text, ',', '"', false), (Pieces{"a", "\"b,c\"", "", "d"}));
    EXPECT_EQ(AM_STD::splitString(text, ',', '"', true), (Pieces{"a", "\"b,c\"", "d"}));
    EXPECT_EQ(AM_STD::splitString(text, ',', 0, false), (Pieces{"a", "\"b", "c\"", "", "d"}));
    EXPECT_EQ(AM_STD::splitString("a,", ',', 0, false), (Pieces{"a", ""}));
    EXPECT_EQ(AM_STD::splitString("", ',', 0, false), (Pieces{""}));
    EXPECT_EQ(AM_STD::splitString("", ',', 0, true), (Pieces{}));
}

TEST(StringHelpers, TrimKeepsLineEndsUnlessAsked) {
    EXPECT_EQ(AM_STD::trimString(" \tvalue\r", false), "value\r");
    EXPECT_EQ(AM_STD::trimString(" \tvalue\r", true), "value");
    EXPECT_EQ(AM_STD::trimString("\n a b \n", true), "a b");
    EXPECT_EQ(AM_STD::trimString("   ", false), "");
    EXPECT_EQ(AM_STD::trimStrings({" a ", "  ", "b\n"}, true, true), (Pieces{"a", "b"}));
    EXPECT_EQ(AM_STD::trimStrings({" a ", "  "}, false, false), (Pieces{"a", ""}));
}

TEST(StringHelpers, FindAndUpper) {
    EXPECT_EQ(AM_STD::findString("lo", "hello"), 3);
    EXPECT_EQ(AM_STD::findString("LO", "hello"), -1);
    // An empty search text counts as not found, unlike std::string::find, which would return 0.
    EXPECT_EQ(AM_STD::findString("", "hello"), -1);
    EXPECT_EQ(AM_STD::findString("hello!", "hello"), -1);
    EXPECT_EQ(AM_STD::toUpper('a'), 'A');
    EXPECT_EQ(AM_STD::toUpper('z'), 'Z');
    EXPECT_EQ(AM_STD::toUpper('1'), '1');
    EXPECT_EQ(AM_STD::toUpper('\xe4'), '\xe4');
}

TEST(StringHelpers, StripExtension) {
    const char* list = "h2p,aupreset,vstpreset,fxp,fxb,nksf,nksfx";
    struct Case {
        const char* name;
        const char* list;
        const char* expected;
    };
    // Case matters, just the last extension is removed, and a name without a point stays whole. A
    // leading comma belongs to the list entry: ",b" leaves "a.b" alone but cuts "a.,b" to "a".
    for (const Case& c : {Case{"Pad.h2p", list, "Pad"}, Case{"Pad.H2P", list, "Pad.H2P"},
                          Case{"Bass.nksfx", list, "Bass"}, Case{"Bass.nksf", list, "Bass"},
                          Case{"x.fxp.h2p", list, "x.fxp"}, Case{"h2p", list, "h2p"}, Case{".h2p", list, ""},
                          Case{"a.b", "", "a.b"}, Case{"a.b", ",b", "a.b"}, Case{"a.,b", ",b", "a"}}) {
        char name[64];
        // The name is cut in place, so the literal is first copied to a writable array.
        std::strcpy(name, c.name);
        AM_STD::stripExtension(name, c.list);
        EXPECT_STREQ(name, c.expected) << c.name << " with '" << c.list << "'";
    }
}

}  // namespace
