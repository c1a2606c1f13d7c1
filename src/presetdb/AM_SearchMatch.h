#pragma once
// The text condition of a search evaluated in memory, with the answers SQLite gives the
// condition makeTextCondition writes: LIKE with "\" as the escape character and SQLite's own
// case folding (ASCII letters only), UTF-8 read as SQLite reads it (also where it is not valid),
// texts read up to their first NUL, and NULL columns, which make a term neither true nor false
// (so that NOT of it selects nothing either). Pure functions and values; any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace AM_Presets {

// Whether the text matches the LIKE pattern (with "\" escaping the next character), as SQLite's
// LIKE answers; both are read up to their first NUL.
bool likeMatches(std::string_view pattern, std::string_view text);

// The value a LIKE pattern written into a quoted SQL literal has: "''" is one quote.
std::string likeLiteralValue(const std::string& literal);

// A preset's texts in the order the condition names its columns: name, author, desc, use, bank;
// none for a NULL column. Each is the text as LIKE reads it: up to its first NUL, without it.
using ColumnTexts = std::array<std::optional<std::string_view>, 5>;

// Valid UTF-8 without NUL, surrogates, U+FFFE or U+FFFF: the texts whose characters, as SQLite
// reads them, are exactly their bytes.
bool isPlainUtf8(std::string_view text);

// The texts of many presets, for matching them all in one pass: each preset's column texts (as
// ColumnTexts holds them) one after another, and all of them again with ASCII letters in lower
// case, where a term's text is looked up in one search over every preset.
class TextTable {
public:
    void clear();
    void add(const ColumnTexts& texts);
    size_t size() const { return nulls_.size(); }
    ColumnTexts texts(size_t entry) const;

private:
    friend class TextMatcher;
    static constexpr size_t kColumns = 5;
    std::string text_, folded_;      // every column text followed by a NUL
    std::vector<uint32_t> starts_;   // column c of entry e begins at starts_[e * 5 + c]; one more for the end
    std::vector<uint8_t> nulls_;     // bit c: column c is NULL
    std::vector<uint32_t> unplain_;  // the entries with a text that is not plain UTF-8
};

class TextMatcher {
public:
    // Search texts longer than this are left to SQLite, with its limits on pattern length and
    // expression depth.
    static constexpr size_t kLongestText = 512;

    // The condition of the search text; a text that gives no condition (empty, or one the
    // language cannot read) matches every preset. None for a text left to SQLite.
    static std::optional<TextMatcher> compile(const std::string& searchString);

    bool matchesAll() const { return root_ < 0; }
    // For each entry of the table: 1 exactly when the condition is true for its texts.
    std::vector<uint8_t> matchTable(const TextTable& table) const;

private:
    enum class Truth : int8_t { False, Unknown, True };
    struct Node {
        enum Kind : int8_t { Term, And, Or, Not } kind = Term;
        int32_t left = -1, right = -1;
        uint8_t columns = 0;                // bit i: column i of ColumnTexts
        std::vector<std::string> patterns;  // the LIKE patterns as SQLite reads them
        // For each pattern: the text that a "%text%" pattern without other wildcards looks for,
        // plain UTF-8 with ASCII letters in lower case; empty for any other pattern.
        std::vector<std::string> contained;
    };
    class Parser;
    Truth evaluate(int32_t node, const ColumnTexts& texts) const;
    std::vector<Truth> evaluateTable(int32_t node, const TextTable& table) const;
    std::vector<Truth> evaluateTerm(const Node& term, const TextTable& table) const;

    std::vector<Node> nodes_;
    int32_t root_ = -1;
};

}  // namespace AM_Presets
