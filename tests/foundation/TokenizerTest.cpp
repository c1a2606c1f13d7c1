// Script-line tokenizer and text-line reader: the lexical rules of the system's own text files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/AM_ScriptLine.h"
#include "foundation/AM_STD.h"
#include "foundation/AM_TextReader.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::LogCapture;

// Pins down how script lines are cut into tokens and how the text reader returns lines, mostly by
// comparing complete lists. A call to tokenize fills the record from one line and moves the
// caller's position past it, so repeated calls with the same position walk through a text. Tokens
// are copied into strings here because the record is reused for the next line. getAttribute
// returns an attribute's text and also leaves its numbers in the record's arrays, with their count
// in the second argument.
std::vector<std::string> tokensOf(const AM_ScriptLine& line) {
    std::vector<std::string> tokens;
    for (int32_t i = 0; i < line.tokenCount(); ++i)
        tokens.emplace_back(line.token(i));
    return tokens;
}

// Tokenizes every line of the text the way the script readers do.
std::vector<std::vector<std::string>> tokenizeAll(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    AM_ScriptLine line;
    int32_t position = 0;
    // The loop relies on tokenize moving the position forward on every call. It stops at the end
    // of the text, so a final line end adds no empty line: "A\n\nB\n" gives three lines, not four.
    while (position < static_cast<int32_t>(text.size())) {
        line.clear();
        line.tokenize(position, text);
        lines.push_back(tokensOf(line));
    }
    return lines;
}

// Reads the first line of the text and ignores what follows it.
std::vector<std::string> tokenizeOne(const std::string& text) {
    AM_ScriptLine line;
    int32_t position = 0;
    line.tokenize(position, text);
    return tokensOf(line);
}

using Tokens = std::vector<std::string>;

}  // namespace

TEST(ScriptLine, ControlLineGivesItsTokensAndBounds) {
    // Both texts must give the same result, since leading blanks produce neither a token nor a
    // separator.
    for (const std::string text : {"CONTROL type='knob' name='Cutoff 1' bounds='10 20 40 40'",
                                   " \t  CONTROL type='knob' name='Cutoff 1' bounds='10 20 40 40'"}) {
        AM_ScriptLine line;
        int32_t position = 0;
        line.tokenize(position, text);
        EXPECT_EQ(position, static_cast<int32_t>(text.size()));
        // One less than the number of tokens: seven tokens, six separators.
        EXPECT_EQ(line.separatorCount(), 6);
        EXPECT_EQ(tokensOf(line), (Tokens{"CONTROL", "type", "knob", "name", "Cutoff 1", "bounds", "10 20 40 40"}));

        // Starts at -1 so that the checks below prove the call has written the count.
        int32_t count = -1;
        const char* bounds = line.getAttribute(ATTR_CONTROL_BOUNDS, count);
        ASSERT_NE(bounds, nullptr);
        EXPECT_STREQ(bounds, "10 20 40 40");
        // For a numeric attribute the count is the number of values found, here the four parts of
        // the bounds.
        EXPECT_EQ(count, 4);
        EXPECT_EQ(std::vector<float>(line.floats().begin(), line.floats().begin() + 4),
                  (std::vector<float>{10, 20, 40, 40}));
        // A text attribute counts as 1 however many words it has. An attribute missing from the
        // line gives null and resets the count to 0.
        EXPECT_STREQ(line.getAttribute(ATTR_CONTROL_NAME, count), "Cutoff 1");
        EXPECT_EQ(count, 1);
        EXPECT_EQ(line.getAttribute(ATTR_CONTROL_PARENT, count), nullptr);
        EXPECT_EQ(count, 0);
    }
}

TEST(ScriptLine, LexicalRules) {
    struct Case {
        std::string text;
        Tokens tokens;
    };
    const Case cases[] = {
        {"PROPERTY a='x=y'", {"PROPERTY", "a", "x y"}},
        {"PROPERTY a='x\ty'", {"PROPERTY", "a", "x y"}},
        {"// only a comment", {""}},
        {"A /* note */ B", {"A", "B"}},
        {"A/* note */B", {"AB"}},
        {"A /* never closed", {"A", ""}},
        {"INCLUDE filename='skins/main.txt'", {"INCLUDE", "filename", "skins/main.txt"}},
        {"a = 'b'   c", {"a", "b", "c"}},
        // An empty quoted value is a token of its own, so the pairs after it stay paired.
        {"PROPERTY name='' id='1'", {"PROPERTY", "name", "", "id", "1"}},
        {"V_PROPERTY name='x' value='a b' // trailing", {"V_PROPERTY", "name", "x", "value", "a b", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokenizeOne(c.text), c.tokens) << c.text;
}

TEST(ScriptLine, LineEnds) {
    struct Case {
        std::string text;
        std::vector<Tokens> lines;
    };
    // Carriage return, line feed and a zero byte each end a line on their own, so \r\n yields an
    // extra line with one empty token. The text with the zero is built with an explicit length,
    // because a plain literal would stop at that byte.
    const Case cases[] = {
        {"A x\r\nB y", {{"A", "x"}, {""}, {"B", "y"}}},
        {"A\rB\nC", {{"A"}, {"B"}, {"C"}}},
        {std::string("A\0B", 3), {{"A"}, {"B"}}},
        {"A // c\nB", {{"A", ""}, {"B"}}},
        // A block comment that spans lines continues the line it started on.
        {"A /* x\ny */ B\nC", {{"A", "B"}, {"C"}}},
        {"A\n\nB\n", {{"A"}, {""}, {"B"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokenizeAll(c.text), c.lines) << c.text;
}

TEST(ScriptLine, OverlongLinesAreCutAndTheNextLineIsIntact) {
    {
        // Each block has its own capture, so a message from one case cannot satisfy or spoil the
        // check of another.
        LogCapture log;
        const std::string text = "K v='" + std::string(1500, 'x') + "' more='1'\nNEXT a='b'";
        AM_ScriptLine line;
        int32_t position = 0;
        line.tokenize(position, text);
        // The cut falls inside the quoted value, so the "more" attribute is lost and three tokens
        // with two separators remain.
        EXPECT_EQ(line.separatorCount(), 2);
        // "K", "v" and their terminators take 4 of the 1023 characters.
        EXPECT_EQ(std::string(line.token(2)), std::string(1023 - 4, 'x'));
        EXPECT_NE(log.text().find("longer than 1023"), std::string::npos);

        // The position must have passed the entire long line, not just the characters that were
        // kept. Otherwise this call would start among the x's.
        line.clear();
        line.tokenize(position, text);
        EXPECT_EQ(tokensOf(line), (Tokens{"NEXT", "a", "b"}));
    }
    {
        LogCapture log;
        std::string text = "K";
        for (int i = 0; i < 40; ++i)
            text += " t" + std::to_string(i);
        text += "\nNEXT";
        AM_ScriptLine line;
        int32_t position = 0;
        line.tokenize(position, text);
        // The text has 41 tokens, K and t0 to t39. The first 32 are kept, which makes t30 the last
        // one, at index 31. An index past the end gives null.
        EXPECT_EQ(line.tokenCount(), 32);
        EXPECT_STREQ(line.token(31), "t30");
        EXPECT_EQ(line.token(32), nullptr);
        EXPECT_NE(log.text().find("more than 32 tokens"), std::string::npos);
        line.clear();
        line.tokenize(position, text);
        EXPECT_EQ(tokensOf(line), (Tokens{"NEXT"}));
    }
    {
        // Exactly 32 tokens with trailing blanks fit.
        LogCapture log;
        std::string text = "K";
        for (int i = 1; i < 32; ++i)
            text += " t" + std::to_string(i);
        AM_ScriptLine line;
        int32_t position = 0;
        // The blanks after t31 must not open a 33rd token, which would cause the message about too
        // many tokens.
        line.tokenize(position, text + "   ");
        EXPECT_EQ(line.tokenCount(), 32);
        EXPECT_STREQ(line.token(31), "t31");
        EXPECT_EQ(log.text(), "");
    }
}

TEST(ScriptLine, NumericAttributes) {
    AM_ScriptLine line;
    int32_t position = 0;
    // Both lines sit in one string, so the second tokenize continues where the first one stopped.
    std::string text = "DEFAULT id='7 8 9'\nDEFAULT id='3 x 5'\n";
    int32_t count = 0;
    line.tokenize(position, text);
    ASSERT_NE(line.getAttribute(ATTR_DEFAULT_ID, count), nullptr);
    EXPECT_EQ(count, 3);
    // The next line without clear(): a piece that is not a number keeps the previous element.
    line.tokenize(position, text);
    ASSERT_STREQ(line.getAttribute(ATTR_DEFAULT_ID, count), "3 x 5");
    // The piece "x" still counts, so the count is 3 with just two numbers read. Index 1 keeps the
    // 8 from the line before, and a caller cannot tell this from the count.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(line.ints()[0], 3);
    EXPECT_EQ(line.ints()[1], 8);
    EXPECT_EQ(line.ints()[2], 5);

    line.clear();
    position = 0;
    text = "COLOUR name='bg' rgba='ff102030' location='0,5 -1.25'";
    line.tokenize(position, text);
    line.getAttribute(ATTR_COLOUR_RGBA, count);
    EXPECT_EQ(count, 1);
    // The value does not fit a positive int32_t, so the bits are compared as unsigned.
    EXPECT_EQ(static_cast<uint32_t>(line.hexValues()[0]), 0xff102030u);
    line.getAttribute(ATTR_COLOUR_LOCATION, count);
    EXPECT_EQ(count, 2);
    // A comma is a decimal mark here and does not separate values: "0,5 -1.25" is two numbers, not
    // three.
    EXPECT_FLOAT_EQ(line.floats()[0], 0.5f);
    EXPECT_FLOAT_EQ(line.floats()[1], -1.25f);
    EXPECT_EQ(line.getAttribute(ATTR_COUNT, count), nullptr);
    // An index below the table gives null instead of a read in front of it.
    EXPECT_EQ(line.getAttribute(-1, count), nullptr);
}

TEST(ScriptLine, NumericValuesBeyondTheRecordAreCut) {
    LogCapture log;
    std::string numbers;
    for (int i = 1; i <= 20; ++i)
        numbers += std::to_string(i) + " ";
    AM_ScriptLine line;
    int32_t position = 0;
    line.tokenize(position, "CONTROL bounds='" + numbers + "'");
    int32_t count = 0;
    ASSERT_NE(line.getAttribute(ATTR_CONTROL_BOUNDS, count), nullptr);
    // The record has room for 16 numbers, so 17 to 20 are dropped and the loss is logged.
    EXPECT_EQ(count, 16);
    EXPECT_FLOAT_EQ(line.floats()[15], 16.0f);
    EXPECT_NE(log.text().find("more than 16 numbers"), std::string::npos);

    // 127 characters are kept: the long first piece is read, the rest of the value is not.
    line.clear();
    position = 0;
    // The 120 ones and " 2 3 4 " make up 120 + 7 = 127 characters, so the 5 and the 6 fall
    // outside. That leaves four numbers.
    line.tokenize(position, "CONTROL bounds='" + std::string(120, '1') + " 2 3 4 5 6'");
    ASSERT_NE(line.getAttribute(ATTR_CONTROL_BOUNDS, count), nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_FLOAT_EQ(line.floats()[3], 4.0f);
}

TEST(AttributeTable, NamesAndTypesOfTheReadRecords) {
    struct Case {
        int32_t index;
        const char* name;
        int32_t type;
    };
    // Ties the enumerators to the table rows. A row added or moved on one side alone would shift
    // the indices and show up here as a wrong name or type.
    const Case cases[] = {{ATTR_CONTROL_TYPE, "type", AM_ATTR_TEXT},        {ATTR_CONTROL_BOUNDS, "bounds", AM_ATTR_FLOAT},
                          {ATTR_CONTROL_LAYERMASK, "layerMask", AM_ATTR_HEX}, {ATTR_GRAPHIC_PATH, "path", AM_ATTR_INT},
                          {ATTR_GR_PROPERTY_ID, "id", AM_ATTR_INT},         {ATTR_COL_ELEMENT_RGBA, "rgba", AM_ATTR_HEX},
                          {ATTR_COL_ELEMENT_LOCATION, "location", AM_ATTR_FLOAT},
                          {ATTR_LISTENER_LISTENTO, "listento", AM_ATTR_TEXT},
                          {ATTR_PARAMETER_VALUESTRING, "valuestring", AM_ATTR_TEXT},
                          {ATTR_THEME_NAME, "name", AM_ATTR_TEXT},          {ATTR_DEFAULT_ID, "id", AM_ATTR_INT},
                          {ATTR_DEFAULT_VALUE, "value", AM_ATTR_TEXT}};
    for (const Case& c : cases) {
        EXPECT_STREQ(AM_AttributeTable[static_cast<size_t>(c.index)].name, c.name) << c.index;
        EXPECT_EQ(AM_AttributeTable[static_cast<size_t>(c.index)].type, c.type) << c.index;
    }
    for (const AM_AttributeRecord& r : AM_AttributeTable)
        EXPECT_NE(r.type, AM_ATTR_UNSIGNED) << r.name;
}

namespace {

// One call of readLine: its return value and the text it wrote. The return value is the text
// length plus one, so an empty line gives 1 and 0 is left to mean the end. The defaulted
// comparison lets whole vectors be compared.
struct ReadLine {
    int32_t result;
    std::string text;
    bool operator==(const ReadLine&) const = default;
};
// Lets the test framework print readable lines when a comparison fails.
std::ostream& operator<<(std::ostream& os, const ReadLine& r) { return os << r.result << ":'" << r.text << "'"; }

std::vector<ReadLine> readAll(const std::string& text, bool strip, int32_t maximum = 255) {
    AM_TextReader reader(text, strip);
    std::vector<ReadLine> lines;
    // The maximum counts text characters without the terminator, hence the extra element.
    std::vector<char> target(static_cast<size_t>(maximum) + 1);
    // The bound makes a reader that never reports the end fail the comparison instead of hanging
    // the test.
    for (int guard = 0; guard < 100; ++guard) {
        const int32_t n = reader.readLine(target.data(), maximum);
        if (n == 0)
            break;
        lines.push_back({n, target.data()});
    }
    return lines;
}

}  // namespace

TEST(TextReader, ReadsLines) {
    struct Case {
        std::string text;
        bool strip;
        std::vector<ReadLine> lines;
    };
    // With stripping on, leading blanks and comments go, but the blank before a comment stays: "
    // a // c" reads as "a " and returns 3. A line holding just a comment still comes back as an
    // empty line. A zero byte ends the whole text, whereas for the tokenizer it ends one line.
    const Case cases[] = {
        {"", true, {}},
        {"a\r\nb", false, {{2, "a"}, {1, ""}, {2, "b"}}},
        {"a\rb\n", false, {{2, "a"}, {2, "b"}}},
        {"  a // c\n\n", false, {{9, "  a // c"}, {1, ""}}},
        {"  a // c\n\t\n", true, {{3, "a "}, {1, ""}}},
        {"// only\nb", true, {{1, ""}, {2, "b"}}},
        // A block comment ends the line where it closes; "/*/" does not close it.
        {"x /*/ y\n*/z\nw", true, {{3, "x "}, {2, "z"}, {2, "w"}}},
        {"x /**/\ny", true, {{3, "x "}, {2, "y"}}},
        {std::string("a\0b", 3), false, {{2, "a"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readAll(c.text, c.strip), c.lines) << c.text;
}

TEST(TextReader, LongLinesAreCutAndLinesAreCounted) {
    // The return value follows the cut text: 3 + 1 = 4. The remaining "def" is skipped and does
    // not appear as a line of its own.
    EXPECT_EQ(readAll("abcdef\ngh", false, 3), (std::vector<ReadLine>{{4, "abc"}, {3, "gh"}}));

    AM_TextReader reader("a /* 1\n2\n3 */\nb\r\nc", true);
    char target[16];
    while (reader.readLine(target) != 0) {
    }
    // Two line feeds inside the comment and four line ends read.
    EXPECT_EQ(reader.lineCounter(), 6);

    // A target without room consumes the line without writing.
    AM_TextReader empty("abc\nd", false);
    // The result is 1 and not 0, so a caller does not mistake the line for the end of the text.
    EXPECT_EQ(empty.readLine(std::span<char>()), 1);
    EXPECT_EQ(empty.readLine(target), 2);
    EXPECT_STREQ(target, "d");
}
