#pragma once
// The SQL of the preset browser's database folders: the search language (terms, field keys,
// wildcards, AND / OR / NOT and parentheses) turned into conditions over the text columns of
// main.presets, and the list and count queries of library, tag, favourite and duplicate-name
// folders. Every text that comes from the user is written into a quoted literal escaped for its
// pattern kind (LIKE with the escape character "\", GLOB with one-character sets), so it can only
// ever select what it names. Pure functions; any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace AM_Presets {

// Term kinds: 1 all five text columns, 2 name, 3 author, 4 bank, 5 desc, 6 use.
enum TermKind : int { kTermAny = 1, kTermName = 2, kTermAuthor = 3, kTermBank = 4, kTermDesc = 5, kTermUse = 6 };

// Lower-case key word -> term kind ("*", "any", "all", "name", "author", "bank", "desc",
// "description", "use", "usage").
const std::map<std::string, int>& searchKeys();

// The operator words, matched case-sensitively: "NOT", "AND", "OR", "(", ")".
bool isSearchOperator(std::string_view token);

// Splits a search text into terms, key tokens ("name:", "bank="), quoted phrases (quotes kept)
// and operators. A text the language cannot read (unbalanced parentheses, "name:(", "a::b")
// gives no tokens.
std::vector<std::string> tokenizeSearchText(const std::string& text);

// "%", "_" and "\" preceded by "\"; a single quote written "\''" (the escape character, then
// the quote doubled for the SQL literal). NUL bytes are dropped: SQLite would end the statement
// text there.
std::string escapeLikePattern(std::string_view text);

// The condition of one kind with an escaped pattern; empty for an unknown kind.
std::string makeTermCondition(int kind, const std::string& pattern);
// The pattern in both Unicode normal forms: the one-form condition when NFC and NFD agree (or
// the text is not valid UTF-8), else the two-form condition, NFC first.
std::string makeNormalizedTermCondition(int kind, const std::string& pattern);
// "Contains": quotes around the value removed, escaped, wrapped in "%".
std::string makeContainsTermCondition(int kind, const std::string& value);
// Wildcard: quotes removed, escaped, "*" becomes "%" and "?" becomes "_"; nothing added around.
std::string makeWildcardTermCondition(int kind, const std::string& value);
// The LIKE patterns (escaped for a quoted SQL literal, "\" as the escape character) of a
// "contains" term and of a wildcard term.
std::string makeContainsPattern(const std::string& value);
std::string makeWildcardPattern(const std::string& value);
// The pattern's forms a term matches: the pattern itself when NFC and NFD agree (or the text is
// not valid UTF-8), else its NFC and its NFD form.
std::vector<std::string> normalizedPatterns(const std::string& pattern);

// One piece of a text condition, in the order the condition writes them: an operator ("AND",
// "OR", "NOT", "(", ")", kind 0), or a term of a kind with its pattern, which matches the kind's
// columns in every form of normalizedPatterns.
struct TextConditionPiece {
    std::string op;
    int kind = 0;
    std::string pattern;
};
// The pieces of makeTextCondition: AND written between neighbouring terms as the condition has
// it; none when the list gives no condition.
std::vector<TextConditionPiece> makeTextConditionPieces(const std::vector<std::string>& tokens);
// The condition of a whole token list; empty when the list gives none or its operators do not
// form an expression ("pad AND", "OR pad", "()").
std::string makeTextCondition(const std::vector<std::string>& tokens);

// The full-text index of the presets' five text columns: a trigram index (it finds any run of
// three or more characters, in any case), its rows the presets' ids, kept in step with
// main.presets by triggers. A full scan drops the triggers for its batch and rebuilds the index
// once from the rows it wrote.
const char* presetTextIndexSql();
const char* presetTextTriggersSql();
const char* dropPresetTextTriggersSql();
// An FTS5 query over that index that selects at least every preset the token list selects, so
// that a search can look up its candidates instead of reading every preset; empty when the index
// cannot narrow the search (a term of fewer than three characters on its own, a NOT, a list that
// makeTextCondition does not read).
std::string makeTextIndexQuery(const std::vector<std::string>& tokens);

// The condition that the column holds the database folder (UTF-8, "\" separated) or a folder
// below it. The root "\" gives every preset.
std::string makeFolderCondition(const std::string& column, const std::string& folder);

// Presets carrying one tag (tag and favourite folders).
std::string makeTaggedPresetsQuery(int64_t tagID, const std::optional<std::string>& folder, bool includeJunk, bool orderByName);
std::string makeTaggedPresetsCountQuery(int64_t tagID, const std::optional<std::string>& folder, bool includeJunk);
// Presets of a folder with an optional further condition written by the library code itself
// (never user text: the caller escapes any value inside it).
std::string makeFolderPresetsQuery(bool showJunk, const std::string& extraCondition, const std::optional<std::string>& folder,
                                   bool orderByName);
std::string makeFolderPresetsCountQuery(bool showJunk, const std::string& extraCondition, const std::optional<std::string>& folder);
// Presets whose name occurs more than once.
std::string makeDuplicateNamesQuery(const std::optional<std::string>& folder);

}  // namespace AM_Presets
