#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/AM_TextEntry.h"
#include "platform/AM_EditorWindow.h"

namespace {

using Outcome = AM_TextEditBuffer::Outcome;
namespace P = AM_Platform;

TEST(TextEntry, EditsInPlaceAndCancelRestoresTheOriginal) {
    char buffer[32] = "Cutoff";
    AM_TextEditBuffer edit(buffer, sizeof(buffer), false);
    EXPECT_EQ(edit.selectedText(), "Cutoff");  // all selected on open
    edit.insert("Reso");                        // typing replaces the selection
    EXPECT_STREQ(buffer, "Reso");
    edit.key(P::kKeyLeft, 0);
    edit.key(P::kKeyLeft, P::kModifierShift);
    EXPECT_EQ(edit.selectedText(), "s");
    edit.insert("\tz\x01");  // control characters are left out of a single line
    EXPECT_STREQ(buffer, "Rezo");
    edit.key(P::kKeyBackSpace, 0);
    EXPECT_STREQ(buffer, "Reo");
    EXPECT_EQ(edit.key(P::kKeyReturn, 0), Outcome::kCommit);
    EXPECT_EQ(edit.key(P::kKeyEscape, 0), Outcome::kCancel);
    EXPECT_STREQ(buffer, "Cutoff");
    EXPECT_EQ(edit.selectedText(), "Cutoff");
    edit.key('a', P::kModifierControl);
    edit.deleteSelection();
    EXPECT_STREQ(buffer, "");
    edit.key(P::kKeyBackSpace, 0);  // nothing before the caret
    edit.key(P::kKeyLeft, 0);
    EXPECT_EQ(edit.caret(), 0);
}

TEST(TextEntry, TheBufferNeverOverflowsNorSplitsACharacter) {
    struct Case { const char* start; int32_t capacity; const char* typed; const char* result; };
    for (const Case& c : {Case{"", 6, "abcdefgh", "abcde"},
                          Case{"", 6, "ab\xC3\xA4\xC3\xB6", "ab\xC3\xA4"},      // ö would need bytes 5 and 6
                          Case{"", 5, "\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC"},  // one euro sign of two
                          Case{"", 1, "x", ""}}) {
        char buffer[16];
        std::memset(buffer, '#', sizeof(buffer));
        std::strcpy(buffer, c.start);
        AM_TextEditBuffer edit(buffer, c.capacity, false);
        edit.insert(c.typed);
        EXPECT_STREQ(buffer, c.result) << c.typed;
        EXPECT_EQ(buffer[c.capacity], '#') << "nothing written past the capacity";
    }
    // A buffer without a terminator inside its capacity, ending inside a character, is cut.
    char unterminated[5] = {'a', 'b', 'c', '\xC3', '\xA4'};
    AM_TextEditBuffer edit(unterminated, 5, false);
    EXPECT_EQ(edit.text(), "abc");
    EXPECT_EQ(unterminated[3], '\0');
    // Moving over a character of several bytes takes it whole.
    char umlaut[16] = "T\xC3\xA4st";
    AM_TextEditBuffer walk(umlaut, sizeof(umlaut), false);
    walk.key(P::kKeyLeft, 0);  // the selection collapses to its start
    EXPECT_EQ(walk.caret(), 0);
    walk.key(P::kKeyRight, 0);
    EXPECT_EQ(walk.caret(), 1);
    walk.key(P::kKeyRight, P::kModifierShift);
    EXPECT_EQ(walk.selectedText(), "\xC3\xA4");
    walk.key(P::kKeyBackSpace, 0);
    EXPECT_STREQ(umlaut, "Tst");
}

TEST(TextEntry, MultiLineBreaksOnReturnAndCommitsWithControlReturn) {
    char buffer[16] = "one";
    AM_TextEditBuffer edit(buffer, sizeof(buffer), true);
    edit.key(P::kKeyRight, 0);
    EXPECT_EQ(edit.key(P::kKeyReturn, 0), Outcome::kContinue);
    edit.insert("two\nthree");
    EXPECT_STREQ(buffer, "one\ntwo\nthree");
    // Home and end keep to the caret's line.
    edit.key(P::kKeyLeft, 0);
    edit.key(P::kKeyLeft, 0);
    edit.key(P::kKeyHome, P::kModifierShift);
    EXPECT_EQ(edit.selectedText(), "thr");
    edit.key(P::kKeyEnd, 0);
    EXPECT_EQ(edit.caret(), int32_t(std::strlen(buffer)));
    edit.key(P::kKeyLeft, 0);
    edit.key(P::kKeyLeft, 0);
    edit.key(P::kKeyLeft, 0);
    edit.key(P::kKeyLeft, 0);
    edit.key(P::kKeyLeft, 0);
    edit.key(P::kKeyLeft, 0);  // on the line break after "two"
    edit.key(P::kKeyHome, 0);
    EXPECT_EQ(edit.caret(), 4);
    edit.key(P::kKeyEnd, P::kModifierShift);
    EXPECT_EQ(edit.selectedText(), "two");
    EXPECT_EQ(edit.key(P::kKeyReturn, P::kModifierControl), Outcome::kCommit);
}

}  // namespace
