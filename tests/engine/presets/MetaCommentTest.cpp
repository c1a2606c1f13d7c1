/*
 * Tests parseMetaComment, which walks the text of a preset's comment block or a bare tag list and
 * reports keys, categories and values to a delegate. RecordingDelegate turns each callback into a
 * string, so a test compares the whole sequence, order included, with an expected list. The
 * delegate also steers the parser through two questions it answers: whether each item opens its
 * own category, and whether a header is required. In these tests a true result goes with a final
 * "end" call, and a false one without it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/presets/AM_Parser.h"

namespace {

// Writes every callback as one line: "key Bank", "value Bank|main|Factory|extra|3", ...
class RecordingDelegate : public AM_Parser::Delegate {
public:
    // The defaults describe the lenient reader: a main category carries over to later items, and
    // text without a header is accepted.
    explicit RecordingDelegate(bool perItem = false, bool needsHeader = false)
        : perItem_(perItem), needsHeader_(needsHeader) {}

    void onFavourites(int32_t value) override { calls.push_back("favourites " + std::to_string(value)); }
    void onKey(std::string_view key) override { calls.push_back("key " + std::string(key)); }
    void onCategory(std::string_view key, std::string_view main, std::string_view extra) override {
        calls.push_back("category " + std::string(key) + "|" + std::string(main) + "|" + std::string(extra));
    }
    void onValue(std::string_view key, std::string_view main, std::string_view value, std::string_view extra,
                 int32_t kind) override {
        calls.push_back("value " + std::string(key) + "|" + std::string(main) + "|" + std::string(value) + "|" +
                        std::string(extra) + "|" + std::to_string(kind));
    }
    bool onEnd() override {
        calls.push_back("end");
        return true;
    }
    bool oneCategoryPerItem() override { return perItem_; }
    bool needsMetaHeader() override { return needsHeader_; }
    void onHiddenCategories() override { calls.push_back("hidden"); }

    std::vector<std::string> calls;

private:
    bool perItem_, needsHeader_;
};

using Calls = std::vector<std::string>;

// Uses a fresh delegate for each call, so no calls leak from one text to the next. The list is
// returned by value because the delegate dies here.
Calls parse(std::string_view text, bool perItem = false, bool needsHeader = false, bool* result = nullptr) {
    RecordingDelegate d(perItem, needsHeader);
    const bool ok = AM_Parser::parseMetaComment(text, d);
    if (result)
        *result = ok;
    return d.calls;
}

TEST(MetaComment, TheWritersBlockGivesKeysValuesAndEnd) {
    bool ok = false;
    const Calls calls = parse("/*@Meta\n\nBank:\n'Factory'\n\nAuthor:\n'Jo'\n\n*/\n#AM=VexaKT\n#cm=main\n", true, true, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(calls, (Calls{"key Bank", "value Bank||Factory||3", "key Author", "value Author||Jo||3", "end"}));

    // The lower-case "@meta" changes only the kind, to 2. The colon inside the quoted text does
    // not start a new key.
    const Calls older = parse("/*@meta\nUsage:\n'Mod wheel: filter'\n*/", true, true, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(older, (Calls{"key Usage", "value Usage||Mod wheel: filter||2", "end"})) << "code page 1252";
}

TEST(MetaComment, FreeTextKeepsApostrophesAndEscapedQuotes) {
    // In free text only a quote at the end of a line can close the value, so the apostrophes in
    // "It's" and "isn't" stay. After "it?" the parser sees \' and goes on; after "line two" it
    // sees two backslashes, which form a pair and leave the quote free to close. The backslashes
    // are delivered as written.
    const Calls calls = parse("/*@Meta\nDescription:\n'It's warm, isn't it?\\'\nline two \\\\'\n*/");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], "value Description||It's warm, isn't it?\\'\nline two \\\\||3")
        << "a quote escaped at a line end stays, one after an escaped backslash closes";
}

TEST(MetaComment, CategoryListsByDelegateKind) {
    const char* text = "/*@Meta\nCategories:\n'Bass:Acid, Lead'\n*/";
    // "Lead" has no colon. With one category per item it becomes its own main category and also
    // its own value; in the second call it stays a value under Bass.
    EXPECT_EQ(parse(text, true), (Calls{"key Categories", "category Categories|Bass|", "value Categories|Bass|Acid||3",
                                        "category Categories|Lead|", "value Categories|Lead|Lead||3", "end"}));
    EXPECT_EQ(parse(text, false), (Calls{"key Categories", "category Categories|Bass|", "value Categories|Bass|Acid||3",
                                         "value Categories|Bass|Lead||3", "end"}))
        << "a main category stays current when items do not open their own";
    // A tag list: no header, a main category repeated does not begin again.
    EXPECT_EQ(parse("Categories:\n'Bass:Sub Bass, Bass:Acid, Pad:Warm'\n"),
              (Calls{"key Categories", "category Categories|Bass|", "value Categories|Bass|Sub Bass||0",
                     "value Categories|Bass|Acid||0", "category Categories|Pad|", "value Categories|Pad|Warm||0", "end"}));
}

TEST(MetaComment, KeysListsAndTheirSpecialForms) {
    struct Case {
        const char* name;
        const char* text;
        Calls calls;
    };
    // None of these texts has a header, so every value ends in kind 0. "CategoriesHidden" is
    // reported as a "hidden" call followed by the plain key "Categories". The number after
    // "Favourites:" may stand on the next line, and one too large for int32_t is held at
    // 2147483647 instead of wrapping. In a word list a slash splits the item, so "Dirty/Dreckig"
    // gives the value "Dirty" with the extra text "Dreckig".
    const Case cases[] = {
        {"hidden categories", "CategoriesHidden:\n'Keys:EP'\n",
         {"hidden", "key Categories", "category Categories|Keys|", "value Categories|Keys|EP||0", "end"}},
        {"favourites then a word list", "Favourites: \n 12\nFeatures:\n'Warm, Wide Stereo'\n",
         {"key Favourites", "favourites 12", "key Features", "value Features||Warm||0", "value Features||Wide Stereo||0",
          "end"}},
        {"line comment in key position", "// Bank:\n//'x'\nCharacter:\n'Dark'\n",
         {"key Character", "value Character||Dark||0", "end"}},
        {"extra text after a single slash", "Features:\n'Analog / Analogue, Dirty/Dreckig'\n",
         {"key Features", "value Features||Analog|Analogue|0", "value Features||Dirty|Dreckig|0", "end"}},
        {"one-letter items are reported", "Character:\n'X, Y'\n",
         {"key Character", "value Character||X||0", "value Character||Y||0", "end"}},
        {"UTF-8 letters belong to words", "Character:\n'Café, Ambiënt'\n",
         {"key Character", "value Character||Café||0", "value Character||Ambiënt||0", "end"}},
        {"quotes inside a line are ordinary", "Features:\n'Rock'n'Roll'\n",
         {"key Features", "value Features||Rock'n'Roll||0", "end"}},
        {"Windows line ends", "Bank:\r\n'Factory'\r\nFeatures:\r\n'Warm, Wide'\r\n",
         {"key Bank", "value Bank||Factory||0", "key Features", "value Features||Warm||0", "value Features||Wide||0",
          "end"}},
        {"a colon without a key is ignored", ": :\nBank:\n'B'\n", {"key Bank", "value Bank||B||0", "end"}},
        {"huge favourites number saturates", "Favourites: 99999999999999999999\n",
         {"key Favourites", "favourites 2147483647", "end"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text), c.calls) << c.name;
}

TEST(MetaComment, HeaderRulesAndTheEndOfTheBlock) {
    // Starts as true so that the first check proves the parser returned false.
    bool ok = true;
    EXPECT_TRUE(parse("Bank:\n'Factory'\n", false, true, &ok).empty());
    EXPECT_FALSE(ok) << "a delegate that needs the header reads nothing without it";

    EXPECT_EQ(parse("Bank:\n'x'\n*/ Author:\n'y'\n", false, false, &ok), (Calls{"key Bank", "value Bank||x||0"}));
    EXPECT_FALSE(ok) << "\"*/\" in a text without header";

    EXPECT_EQ(parse("/*@Meta\nBank:\n'cut */ here'\nAuthor:\n'Jo'\n", false, false, &ok), (Calls{"key Bank", "end"}));
    EXPECT_TRUE(ok) << "the first \"*/\" ends the block";

    // A value without its closing quote is left out rather than reported in part. The key has
    // already been sent by then.
    EXPECT_EQ(parse("/*@Meta\nAuthor:\n'unfinished", false, false, &ok), (Calls{"key Author", "end"}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(parse("", false, false, &ok), Calls{"end"});
    // A header cut short counts as no header, so a strict delegate gets no calls, not even "end".
    EXPECT_EQ(parse("/*@Me", false, true, &ok), Calls{});
    EXPECT_FALSE(ok);
}

TEST(MetaComment, MetaDelegateFillsTheFourTextsRaw) {
    AM_Parser::MetaTexts texts;
    AM_Parser::MetaDelegate delegate(&texts);
    // "\\n" and "\\'" in this literal are two characters each in the parsed text. The delegate has
    // to store them unchanged, so undoing the escapes is left to whoever uses the texts. The
    // Categories entry goes into none of the four.
    const char* text =
        "/*@Meta\nBank:\n'Factory'\nAuthor:\n'Jo \\'JJ\\' Smith'\nDescription:\n'Line one\\nline two'\n"
        "Usage:\n'MW = cutoff'\nCategories:\n'Bass:Acid'\n*/\n#AM=VexaKT\n";
    EXPECT_TRUE(AM_Parser::parseMetaComment(text, delegate));
    EXPECT_EQ(texts.bank, "Factory");
    EXPECT_EQ(texts.author, "Jo \\'JJ\\' Smith");
    EXPECT_EQ(texts.description, "Line one\\nline two");
    EXPECT_EQ(texts.usage, "MW = cutoff");
    AM_Parser::MetaTexts none;
    // Same class as above, fed a text without a header: MetaDelegate insists on one and leaves its
    // texts untouched.
    AM_Parser::MetaDelegate strict(&none);
    EXPECT_FALSE(AM_Parser::parseMetaComment("#AM=VexaKT\nAuthor:\n'x'\n", strict));
    EXPECT_TRUE(none.author.empty());
}

}  // namespace
