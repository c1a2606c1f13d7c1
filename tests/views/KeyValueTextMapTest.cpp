/*
 * Checks the text form of a size-limited string map, in which items read key>value, are joined by
 * ':' and carry a backslash before a separator inside a key or value. Every test but the last
 * builds its own map, fills it through set or parse and reads it back through serialize, keys or
 * get. Where input is refused, a LogCapture is created before the call, since the log line is part
 * of what is checked.
 */
#include "views/KeyValueTextMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using vexa_test::LogCapture;

TEST(KeyValueTextMap, SeparatorsAreEscapedAndRoundTrip) {
    KeyValueTextMap map(8);
    map.set("a:b", "1>2");
    EXPECT_EQ(map.serialize(), "a\\:b>1\\>2");
    KeyValueTextMap back(8);
    back.parse(map.serialize());
    EXPECT_EQ(back.keys(), std::vector<std::string>{"a:b"});
    EXPECT_EQ(back.get("a:b"), "1>2");
    // Items come out in key order, joined by ':' only between them.
    map.set("0", "z");
    EXPECT_EQ(map.serialize(), "0>z:a\\:b>1\\>2");
    EXPECT_EQ(KeyValueTextMap(4).serialize(), "");
}

TEST(KeyValueTextMap, ParsesWellFormedTexts) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        {"x>1:y>2", {{"x", "1"}, {"y", "2"}}},
        {":x>1", {{":x", "1"}}},  // a ':' at the start is never a separator
        {"x>1:", {{"x", "1"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        KeyValueTextMap map(8);
        map.set("old", "gone");  // parse replaces what was there
        map.parse(c.text);
        std::vector<std::pair<std::string, std::string>> got;
        // The result follows the order of keys(), so the expected entries above have to be listed
        // in key order.
        for (const std::string& key : map.keys())
            got.emplace_back(key, map.get(key));
        EXPECT_EQ(got, c.entries) << c.text;
    }
}

TEST(KeyValueTextMap, MalformedItemsAreReportedAndSkipped) {
    struct Case {
        const char* text;
        const char* logLine;
    } cases[] = {
        {"abc", "parser error: can't find '>' in string abc"},
        {">5", "parser error: can't find '>' in string >5"},
        {"k>", "error: key or value is empty!"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        KeyValueTextMap map(8);
        // The well-formed item behind each bad one shows that parsing resumes at the next ':'. In
        // ">5:good>1" the '>' at position 0 does not count as a separator, so the first item fails
        // like "abc".
        map.parse(std::string(c.text) + ":good>1");
        EXPECT_EQ(map.keys(), std::vector<std::string>{"good"}) << c.text;
        EXPECT_TRUE(log.has(c.logLine)) << c.text;
    }
}

TEST(KeyValueTextMap, FullMapRefusesNewKeysButChangesExistingOnes) {
    LogCapture log;
    KeyValueTextMap map(128);
    for (int i = 0; i < 128; ++i)
        map.set("k" + std::to_string(i), "v");
    // k0 to k127 already fill all 128 places, so this is the 129th key.
    map.set("k128", "v");
    EXPECT_EQ(map.size(), 128u);
    EXPECT_FALSE(map.contains("k128"));
    EXPECT_TRUE(log.has("can't add new entry. max size of 128 entries reached."));
    map.set("k5", "changed");
    EXPECT_EQ(map.get("k5"), "changed");
    EXPECT_TRUE(map.containsValue("changed"));
    map.remove("k5");
    EXPECT_EQ(map.get("k5"), "");
}

TEST(KeyValueTextMap, Helpers) {
    // Position 0 is passed over as the start of the text and position 3 because a backslash
    // precedes it, which leaves the ':' at 5.
    EXPECT_EQ(KeyValueTextMap::findUnescaped(":a\\:b:c", ':'), 5);
    EXPECT_EQ(KeyValueTextMap::findUnescaped("abc", ':'), -1);
    // Scanning goes on after the inserted text, so a replacement holding the pattern ends.
    EXPECT_EQ(KeyValueTextMap::replaceAll("a>b>", ">", "\\>"), "a\\>b\\>");
}

}  // namespace
