/*
 * Splits text by a regular expression, escapes text for SQL literals and GLOB patterns, and asks a
 * schema's master table whether an object exists. The GLOB escaping builds on the plain quote
 * doubling, and the table test uses the splitter to part the schema from the object name. That
 * test binds type and name as values, so only the schema becomes part of the SQL text.
 */
#include "presetdb/AM_SqlHelpers.h"

#include <cctype>
// g++ 12 reports a false "may be used uninitialized" inside <regex> when it inlines the
// sanitizer builds' code; the warning belongs to the library header, not to this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace AM_STD {

namespace {

std::string trimmed(std::string_view text)
{
    // std::isspace is undefined for negative values, which bytes of multi-byte UTF-8 characters
    // are where char is signed; hence the cast.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

std::vector<std::string> splitAndTrim(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    const std::regex separator(pattern, std::regex::ECMAScript);
    // Submatch index -1 selects the stretches between matches instead of the matches themselves.
    for (std::sregex_token_iterator piece(text.begin(), text.end(), separator, -1), end; piece != end; ++piece)
        pieces.push_back(trimmed(piece->str()));
    return pieces;
}

}  // namespace AM_STD

namespace AM_Presets {

std::string sqlEscape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        escaped += c;
        if (c == '\'')
            escaped += '\'';
    }
    return escaped;
}

std::string sqlGlobEscape(std::string_view text)
{
    std::string escaped;
    // Quotes are doubled first, then one pass adds the brackets, so added brackets are not escaped
    // again: Bob's* becomes Bob''s[*].
    for (char c : sqlEscape(text)) {
        switch (c) {
        case '[': escaped += "[[]"; break;
        case ']': escaped += "[]]"; break;
        case '*': escaped += "[*]"; break;
        case '?': escaped += "[?]"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

bool tableExists(const AM_Sqlite::Connection& database, const std::string& name, const std::string& type)
{
    const std::vector<std::string> parts = AM_STD::splitAndTrim(name, "[.]");
    if (parts.empty())
        return false;
    // The schema is an identifier and cannot be bound; it is quoted as one instead.
    std::string master = "sqlite_master";
    if (parts.size() == 2) {
        std::string schema;
        for (char c : parts[0])
            schema += c == '"' ? std::string("\"\"") : std::string(1, c);
        master = "\"" + schema + "\".sqlite_master";
    }
    AM_Sqlite::Statement statement(database, "SELECT count(*) FROM " + master + " WHERE type=?1 AND name=?2;");
    statement.bindText(1, type.data(), type.size());
    statement.bindText(2, parts.back().data(), parts.back().size());
    const int rc = statement.step();
    // count(*) without GROUP BY gives one row even when nothing matches, so any answer but 100
    // (row) is a failure.
    if (rc != 100)
        AM_Sqlite::throwSqliteError(rc);
    return statement.columnInt64(0, 0) != 0;
}

}  // namespace AM_Presets
