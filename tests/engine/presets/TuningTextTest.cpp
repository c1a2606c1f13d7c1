/*
 * Feeds short tuning texts to the section parser and compares the resulting pitch table, in
 * semitones, with the standard one. Each test fills a table first, because parsing changes only
 * the keys it accepts. Whole files go through a helper that finds the section headers and parses
 * both sections into the same table, so the order of the two calls decides which value wins.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/presets/AM_TuningText.h"
#include "engine/presets/PresetTextTestSupport.h"

namespace {

using presettext_test::LogRecorder;
using Table = std::array<float, kTuningTableSize>;

Table standard() {
    Table t;
    initStandardTuning(t);
    return t;
}

// What the preset manager's tuning loader does with a file's text.
Table loadTuning(std::string_view text) {
    Table t = standard();
    // The offset found lies just behind the header; at the header itself the parser would stop at
    // once. "[Tuning]" does not match inside "[Exact Tuning]", as the bracket must directly
    // precede the word. A missing section changes nothing.
    if (const auto at = findSubstring(text, "[Tuning]"))
        parseTuningSection(t, text.substr(*at));
    if (const auto at = findSubstring(text, "[Exact Tuning]"))
        parseTuningSection(t, text.substr(*at));
    return t;
}

TEST(TuningText, StandardTableIsEqualTemperament) {
    const Table t = standard();
    for (size_t k = 0; k < t.size(); ++k)
        EXPECT_EQ(t[k], static_cast<float>(k));
}

TEST(TuningText, KeyLines) {
    struct Case {
        const char* line;
        int key;      // the key to look at
        float pitch;  // its pitch afterwards
        const char* log;
    };
    // Values are cents, so 6050 gives 60.5. The accepted range follows from the keys: 0 - 1200 up
    // to 12700 + 1200 = 13900, both ends included. Lines with a bad key look at the nearest valid
    // key, which must keep its pitch.
    const Case cases[] = {
        {"note 69 = 6900", 69, 69.0f, nullptr},
        {"note 60 = 6050", 60, 60.5f, nullptr},
        {"note 60 = 6050,0", 60, 60.5f, nullptr},
        {"\t  note 0=-150", 0, -1.5f, nullptr},
        {"note 127 = 12800.5", 127, 128.005f, nullptr},
        {"note 128 = 100", 127, 127.0f, nullptr},
        {"note -1 = 100", 0, 0.0f, nullptr},
        {"note = 100", 0, 0.0f, nullptr},
        {"note 5 =", 5, 5.0f, "bad line! found vars: 0"},
        {"note 5 = x", 5, 5.0f, "bad line! found vars: 0"},
        {"note 5 = -", 5, 5.0f, "bad line! found vars: 0"},
        {"note 5 100", 5, 5.0f, nullptr},
        {"  ; note 3 = 100", 3, 3.0f, nullptr},
        {";note 3 = 100", 3, 3.0f, nullptr},
        // Pitches beyond the keys' range widened by an octave each way are refused.
        {"note 7 = 100000000000000000000000000000000000000", 7, 7.0f, "pitch outside -1200 to 13900 cents"},
        {"note 7 = -1200.5", 7, 7.0f, "pitch outside"},
        {"note 7 = -1200", 7, -12.0f, nullptr},
        {"note 7 = 13900", 7, 139.0f, nullptr},
    };
    for (const Case& c : cases) {
        LogRecorder log;
        Table t = standard();
        parseTuningSection(t, c.line);
        EXPECT_FLOAT_EQ(t[c.key], c.pitch) << c.line;
        // A null entry makes no claim about the log.
        if (c.log != nullptr) {
            EXPECT_TRUE(log.contains(c.log)) << c.line << ": " << log.text();
        }
        int changed = 0;
        for (size_t k = 0; k < t.size(); ++k)
            changed += t[k] != static_cast<float>(k);
        EXPECT_LE(changed, 1) << c.line << ": no other key moves";
    }
}

TEST(TuningText, SectionEndsAtTheNextHeaderAndLinesMayEndAnyway) {
    Table t = standard();
    parseTuningSection(t, "note 1 = 150\r\n\r\nnote 2 = 250\n  [Exact Tuning]\nnote 3 = 350\n");
    EXPECT_FLOAT_EQ(t[1], 1.5f);
    EXPECT_FLOAT_EQ(t[2], 2.5f);
    EXPECT_FLOAT_EQ(t[3], 3.0f) << "after a header nothing is read";

    // A line beyond 512 characters is cut; the next line is still read.
    Table u = standard();
    // The 9 stands far behind the cut, so it must neither change the pitch nor be read as a line
    // of its own.
    parseTuningSection(u, "note 4 = 450" + std::string(600, ' ') + "9\nnote 6 = 650\n");
    EXPECT_FLOAT_EQ(u[4], 4.5f);
    EXPECT_FLOAT_EQ(u[6], 6.5f);
}

TEST(TuningText, ExactTuningOverridesTuning) {
    // Key 60 occurs only in the first section and keeps 60.1, while key 61 goes from 61.1 to
    // 61.205. The BaseFreq line moves no key.
    const Table t = loadTuning(
        "; AnaMark tuning\n[Scale Begin]\nFormat= \"AnaMark-TUN\"\n[Tuning]\nnote 60 = 6010\nnote 61 = 6110\n"
        "[Exact Tuning]\nBaseFreq = 8.1757989156\nnote 61 = 6120.5\n[Scale End]\n");
    EXPECT_FLOAT_EQ(t[60], 60.1f);
    EXPECT_FLOAT_EQ(t[61], 61.205f);
    EXPECT_FLOAT_EQ(t[62], 62.0f);
    EXPECT_EQ(loadTuning("no sections at all\nnote 1 = 500\n"), standard());
}

TEST(TuningText, FindSubstring) {
    // The result is the offset after the match: 2 + 8 = 10.
    EXPECT_EQ(findSubstring("ab[Tuning]cd", "[Tuning]"), 10u);
    EXPECT_EQ(findSubstring("[Tuning", "[Tuning]"), std::nullopt);
    EXPECT_EQ(findSubstring("anything", ""), std::nullopt);
    // The explicit length is needed, since a view made from the bare literal would already end at
    // the zero byte.
    EXPECT_EQ(findSubstring(std::string_view("ab\0[Tuning]", 11), "[Tuning]"), std::nullopt) << "a zero byte ends the text";
}

}  // namespace
