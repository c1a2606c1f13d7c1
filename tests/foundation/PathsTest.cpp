/*
 * Checks the AM_STD helpers that find a free file name, refuse or clean names, join them to a
 * folder, split text and convert paths between UTF-8 and wide strings. Tests whose result depends
 * on existing files create them in a TempFolder first; the others work on strings alone. A refused
 * or exhausted search shows as an empty path or nullopt, and several tests also look for the
 * matching line in the captured log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/AM_Log.h"
#include "foundation/AM_Paths.h"
#include "support/TempFolder.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;

namespace {

using vexa_test::LogCapture;

TEST(UniqueNumberedName, ContinuesTheNumberTheNameEndsWith) {
    struct Case { std::vector<std::string> existing; std::string name, expected; };
    // A trailing number counts only after a space: "Bass12" is a plain name and gets " 2", as does
    // the run of 23 digits. The width is kept, so 009 leads to 010, and grows when needed, from 99
    // to 100. "Pad 7" is free and stays, while a name without a number starts at 2 even in an
    // empty folder.
    const std::vector<Case> cases = {
        {{"Pad 09.h2p", "Pad 10.h2p"}, "Pad 09", "Pad 11.h2p"},
        {{}, "Lead", "Lead 2.h2p"},
        {{"Lead 2.h2p"}, "Lead", "Lead 3.h2p"},
        {{"Pad 009.h2p"}, "Pad 009", "Pad 010.h2p"},
        {{}, "Pad 7", "Pad 7.h2p"},
        {{"Pad 99.h2p"}, "Pad 99", "Pad 100.h2p"},
        {{}, "Bass12", "Bass12 2.h2p"},
        {{"Keys 2.h2p"}, "Keys 99999999999999999999999", "Keys 99999999999999999999999 2.h2p"},
    };
    for (const Case& c : cases) {
        vexa_test::TempFolder folder;
        for (const std::string& file : c.existing)
            folder.write(file, "x");
        EXPECT_EQ(AM_STD::uniqueNumberedName(folder.path(), c.name, 100, "h2p"), folder.path() / c.expected) << c.name;
    }
}

TEST(UniqueNumberedName, ShortensTheBaseToStayBelowTheLimit) {
    vexa_test::TempFolder folder;
    // "Bras", "2" and ".h2p" make 9 characters, the most that a limit of 10 allows.
    const fs::path path = AM_STD::uniqueNumberedName(folder.path(), "Brass Section", 10, ".h2p");
    EXPECT_LT(path.filename().string().size(), 10u);
    EXPECT_EQ(path.filename().string(), "Bras2.h2p");
    EXPECT_EQ(path.parent_path(), folder.path());

    // A limit that the number and extension alone reach still keeps one character of the base,
    // and a multi-byte character is never cut in half.
    EXPECT_EQ(AM_STD::uniqueNumberedName(folder.path(), "Brass", 3, ".h2p").filename(), "B2.h2p");
    // The literal is split because "\x9F" would otherwise take the following e as a further hex
    // digit. The result has 3 + 1 + 4 = 8 bytes, below the limit of 9.
    EXPECT_EQ(AM_STD::uniqueNumberedName(folder.path(), "Gro\xC3\x9F" "e", 9, ".h2p").filename(), "Gro2.h2p");
}

TEST(UniqueNumberedName, GivesUpAfterTenThousandNumbersAndRefusesPathNames) {
    vexa_test::TempFolder folder;
    LogCapture log;
    // Every number the search may try is taken: it stops instead of running on.
    for (int n = 2; n < 10002; ++n) {
        std::string name = "x ";
        name += std::to_string(n);
        name += ".h2p";
        std::FILE* f = std::fopen((folder.path() / name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(AM_STD::uniqueNumberedName(folder.path(), "x", 100, ".h2p"), fs::path());
    EXPECT_TRUE(log.has("too many files")) << log.text();

    for (const std::string& name : std::vector<std::string>{"../evil", "..", "", "a/b", "tab\tname"}) {
        EXPECT_EQ(AM_STD::uniqueNumberedName(folder.path(), name, 100, ".h2p"), fs::path()) << name;
        EXPECT_EQ(AM_STD::makeFilePath(folder.path(), name, ".h2p"), fs::path()) << name;
    }
    EXPECT_TRUE(log.has("makeFilePath refuses")) << log.text();
}

TEST(UniquePath, FirstFreeNameAndTheLimit) {
    vexa_test::TempFolder folder;
    const auto numbered = [](int n) { return "Take " + std::to_string(n) + ".wav"; };
    EXPECT_EQ(AM_STD::uniquePath("Take.wav", numbered, 1, folder.path()), folder.path() / "Take.wav");
    folder.write("Take.wav", "x");
    folder.write("Take 1.wav", "x");
    // The plain name and number 1 are taken, so the search that starts at 1 ends at 2.
    EXPECT_EQ(AM_STD::uniquePath("Take.wav", numbered, 1, folder.path()), folder.path() / "Take 2.wav");

    LogCapture log;
    // The callback gives the same taken name for each number, so only the limit on tries can end
    // the search. The log names the folder, the first name and the last path tried.
    EXPECT_EQ(AM_STD::uniquePath("Take.wav", [](int) { return std::string("Take.wav"); }, 1, folder.path()), std::nullopt);
    EXPECT_TRUE(log.has("ERROR[AM_STD::uniquePath(" + folder.path().string() + ",Take.wav)]: too many files '" +
                        (folder.path() / "Take.wav").string() + "'"))
        << log.text();
    // Take.wav exists, so the callback is asked, and its name, which leads out of the folder, is
    // refused.
    EXPECT_EQ(AM_STD::uniquePath("Take.wav", [](int) { return std::string("../Take.wav"); }, 1, folder.path()),
              std::nullopt);
}

TEST(FileNames, ValidityCleaningAndJoining) {
    struct Case { std::string name; bool valid; std::string cleaned; };
    // Each forbidden character or line break becomes one space, so the length stays the same.
    // Names made of dots alone, "." and "..", turn into underscores, but "..hidden" is valid as it
    // stands.
    const std::vector<Case> cases = {
        {"Pad #1", true, "Pad #1"},
        {"a=b", false, "a b"},
        {"a:b?c", false, "a b c"},
        {"\"%*/:<=>?\\|", false, "           "},
        {"", false, ""},
        {".", false, "_"},
        {"..", false, "__"},
        {"line\nbreak", false, "line break"},
        {"..hidden", true, "..hidden"},
        {"Gro\xC3\x9F", true, "Gro\xC3\x9F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AM_STD::isValidFileName(c.name), c.valid) << c.name;
        EXPECT_EQ(AM_STD::sanitizeFileName(c.name), c.cleaned) << c.name;
        const std::string cleaned = AM_STD::sanitizeFileName(c.name);
        if (!cleaned.empty()) {
            const fs::path joined = AM_STD::makeFilePath("/presets", cleaned, "h2p");
            EXPECT_EQ(joined.parent_path(), fs::path("/presets")) << "a cleaned name stays in its folder: " << c.name;
        }
    }
    // The dot of the extension is optional, and an empty extension adds nothing, not even a dot.
    EXPECT_EQ(AM_STD::makeFilePath("/p", "Lead", "h2p"), AM_STD::makeFilePath("/p", "Lead", ".h2p"));
    EXPECT_EQ(AM_STD::makeFilePath("/p", "Lead", ".h2p"), fs::path("/p/Lead.h2p"));
    EXPECT_EQ(AM_STD::makeFilePath("/p", "Lead", ""), fs::path("/p/Lead"));
}

TEST(SplitByRegex, PiecesBetweenMatches) {
    struct Case { std::string text, expression; std::vector<std::string> pieces; };
    // Empty pieces at the start and in the middle are kept, but not the one after a final match,
    // and empty text gives no pieces. With "+" a run such as "\r\n" is a single separator.
    const std::vector<Case> cases = {
        {"a..b", "[.]", {"a", "", "b"}},
        {".a", "[.]", {"", "a"}},
        {"a.", "[.]", {"a"}},
        {"abc", "[.]", {"abc"}},
        {"", "[.]", {}},
        {"one\r\ntwo\n\nthree", "[\n\r]+", {"one", "two", "three"}},
        {"VCF1:Cutoff", "[:]", {"VCF1", "Cutoff"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AM_STD::splitByRegex(c.text, c.expression), c.pieces) << c.text;
    LogCapture log;
    // "[" is not a valid expression; the text then comes back whole, as one piece.
    EXPECT_EQ(AM_STD::splitByRegex("a[b", "["), std::vector<std::string>{"a[b"});
    EXPECT_TRUE(log.has("bad expression")) << log.text();
}

TEST(FopenUTF8, OpensFilesWithUTF8Names) {
    vexa_test::TempFolder folder;
    const fs::path file = folder.write("Kl\xC3\xA4nge.txt", "ok");
    std::FILE* f = AM_STD::fopenUTF8(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Two bytes are read into three zeroed ones, so the text stays terminated for the comparison.
    char text[3] = {};
    EXPECT_EQ(std::fread(text, 1, 2, f), 2u);
    std::fclose(f);
    EXPECT_STREQ(text, "ok");
    EXPECT_EQ(AM_STD::fopenUTF8((folder.path() / "missing").c_str(), "rb"), nullptr);
}

}  // namespace

namespace {

TEST(WidePaths, ConvertThroughUTF8WhateverTheLocale) {
    const std::wstring wide = L"/presets/Kl\u00e4nge/\u97f3.h2p";
    const fs::path path = AM_STD::pathFromWide(wide);
    EXPECT_EQ(path.string(), "/presets/Kl\xC3\xA4nge/\xE9\x9F\xB3.h2p");
    EXPECT_EQ(AM_STD::wideFromPath(path), wide);
    // A lone surrogate has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD. In the other
    // direction the byte FF, which can't occur in UTF-8, becomes the same character.
    EXPECT_EQ(AM_STD::pathFromWide(std::wstring(1, static_cast<wchar_t>(0xD800))).string(), "\xEF\xBF\xBD");
    EXPECT_EQ(AM_STD::wideFromPath(fs::path("a\xFF")), L"a\uFFFD");
}

}  // namespace
