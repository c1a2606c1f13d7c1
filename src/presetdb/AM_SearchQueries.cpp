/*
 * Turns a search text into SQL text and builds the queries that list or count presets by tag,
 * folder and name; nothing here runs them. tokenizeSearchText comes first, and its tokens feed
 * both the LIKE condition and the FTS5 query. Both go through isWellFormed, so a malformed text
 * yields an empty result from either. The FTS5 query only narrows the candidates, while the
 * condition decides. Values are written into the SQL itself, so each path has to escape them for
 * the place they go to.
 */
#include "presetdb/AM_SearchQueries.h"

#include <cstdlib>
#include <memory>

#include <utf8proc.h>

#include "presetdb/AM_SqlHelpers.h"

namespace AM_Presets {

namespace {

// Kept as text because it is joined into SQL. makeTaggedPresetsQuery writes the same bound out in
// its own string, so the two have to change together.
constexpr const char* kTagLimit = "10000";

// Works on ASCII letters whatever the locale is, and leaves bytes of multi-byte characters alone.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = lowerAscii(c);
    return lower;
}

// Null when the text is not valid UTF-8.
std::optional<std::string> normalized(const std::string& text, bool composed) {
    // utf8proc reads up to the first NUL and returns a buffer from malloc, hence the release with
    // std::free.
    const auto* input = reinterpret_cast<const utf8proc_uint8_t*>(text.c_str());
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> result(composed ? utf8proc_NFC(input) : utf8proc_NFD(input), &std::free);
    if (!result)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(result.get()));
}

// The pattern goes between the quotes as it is, so it must already have come through
// escapeLikePattern. The escape character in the SQL is a single backslash.
std::string like(const char* column, const std::string& pattern) {
    return std::string(column) + " LIKE '" + pattern + "' ESCAPE '\\'";
}

// Null for kTermAny too: makeTermCondition handles that kind before asking, and termQuery takes
// null to mean all columns.
const char* columnOfKind(int kind) {
    switch (kind) {
    case kTermName: return "name";
    case kTermAuthor: return "author";
    case kTermBank: return "bank";
    case kTermDesc: return "desc";
    case kTermUse: return "use";
    default: return nullptr;
    }
}

// A quoted value loses its quotes; an unterminated one keeps its last character.
std::string unquoted(const std::string& value) {
    if (value.empty() || value.front() != '"')
        return value;
    // For "ab" in quotes the size is 4 and end is 3; with the closing quote missing the size and
    // end are both 3. Either way substr(1, 2) gives ab. A lone quote gives an empty string.
    const size_t end = value.size() >= 2 && value.back() == '"' ? value.size() - 1 : value.size();
    return value.substr(1, end - 1);
}

// Whether the operators and terms of a token list form an expression SQLite accepts.
bool isWellFormed(const std::vector<std::string>& tokens) {
    bool expectOperand = true;  // at the start, after "(", "AND", "OR", "NOT"
    int depth = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (t.empty())
            continue;
        // These are also accepted right after an operand, because makeTextConditionPieces joins
        // them to it with AND.
        if (t == "(" || t == "NOT") {
            if (t == "(")
                ++depth;
            expectOperand = true;
        } else if (t == ")") {
            // Refuses "()" and an operator right before ")", as well as a ")" that closes nothing.
            if (expectOperand || --depth < 0)
                return false;
        } else if (t == "AND" || t == "OR") {
            if (expectOperand)
                return false;
            expectOperand = true;
        } else {
            // The token after a key is its value whatever it says, so name:AND looks for the word
            // AND. A term in closed quotes ends in its quote and is not taken for a key.
            const bool isKey = !t.empty() && (t.back() == ':' || t.back() == '=');
            if (isKey && ++i >= tokens.size())
                return !expectOperand;  // a trailing key adds nothing
            expectOperand = false;
        }
    }
    return !expectOperand && depth == 0;
}

// Leaves a trailing AND behind, so the caller has to append another condition.
void appendFolderPart(std::string& sql, const std::optional<std::string>& folder) {
    if (folder)
        sql += makeFolderCondition("p.path", *folder) + " AND ";
}

}  // namespace

// Keys are in lower case, and lookups have to lower the typed key first. The map is built on the
// first call and shared from then on.
const std::map<std::string, int>& searchKeys() {
    static const std::map<std::string, int> keys{
        {"*", kTermAny},     {"any", kTermAny},        {"all", kTermAny}, {"name", kTermName},  {"author", kTermAuthor},
        {"bank", kTermBank}, {"desc", kTermDesc}, {"description", kTermDesc}, {"use", kTermUse}, {"usage", kTermUse}};
    return keys;
}

// Case matters: "and" is an ordinary word to search for.
bool isSearchOperator(std::string_view token) {
    return token == "NOT" || token == "AND" || token == "OR" || token == "(" || token == ")";
}

std::vector<std::string> tokenizeSearchText(const std::string& text) {
    std::vector<std::string> result;
    std::string token;
    bool inQuotes = false;
    // True while the last token in result is a key still waiting for its value; the branches below
    // that drop the last token rely on that.
    bool keyClosed = false;
    int depth = 0;
    const auto endToken = [&] {
        if (!token.empty())
            result.push_back(std::move(token));
        // A moved-from string has no specified content, so it is cleared before the next token
        // begins.
        token.clear();
    };
    for (const char c : text) {
        if (inQuotes) {
            token += c;
            if (c == '"') {
                inQuotes = false;
                endToken();
            } else if (c != ' ') {
                keyClosed = false;
            }
            continue;
        }
        switch (c) {
        case ' ':
            // "name: foo" therefore gives the single token "foo": the blank ends the key without a
            // value, and the key is dropped.
            if (!token.empty()) {
                endToken();
            } else if (keyClosed) {
                result.pop_back();  // a key followed by a blank has no value
                keyClosed = false;
            }
            break;
        case '"':
            endToken();
            // The quotes stay in the token, so that a quoted AND or "(" is not read as an
            // operator; unquoted() removes them when the pattern is made.
            token = "\"";
            inQuotes = true;
            break;
        case '(':
        case ')':
            // A key takes a single value, not a group, so "name:(" voids the whole text.
            if (keyClosed && token.empty())
                return {};
            endToken();
            result.emplace_back(1, c);
            // Only the balance is counted here. A wrong order such as ")(" also comes to zero and
            // is refused later by isWellFormed.
            depth += c == '(' ? 1 : -1;
            break;
        case ':':
        case '=':
            // Two key marks with nothing between them, as in "a:=", void the whole text.
            if (keyClosed)
                return {};
            token += c;
            endToken();
            keyClosed = true;
            break;
        default:
            token += c;
            keyClosed = false;
            break;
        }
    }
    endToken();
    // A key at the very end has no value either: "foo name:" leaves only "foo".
    if (keyClosed && !result.empty())
        result.pop_back();
    if (depth != 0)
        return {};
    return result;
}

// Escapes for two readers at once: the backslash is for LIKE, the doubled quote for the SQL
// literal around the pattern. O'N becomes O\''N, which SQL reads as O\'N and LIKE as O'N. A NUL is
// dropped, as it would end the pattern early.
std::string escapeLikePattern(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
        case '%':
        case '_':
        case '\\': escaped += '\\'; escaped += c; break;
        case '\'': escaped += "\\''"; break;
        case '\0': break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

// The parentheses hold the OR together when the term stands beside AND or behind NOT. An unknown
// kind gives an empty string.
std::string makeTermCondition(int kind, const std::string& pattern) {
    if (kind == kTermAny)
        return "(" + like("name", pattern) + " OR " + like("author", pattern) + " OR " + like("desc", pattern) + " OR " +
               like("use", pattern) + " OR " + like("bank", pattern) + ")";
    const char* column = columnOfKind(kind);
    return column ? like(column, pattern) : std::string();
}

// LIKE compares code points, so "é" as one character and as "e" with a combining accent would miss
// each other. Both forms are asked for when they differ; text without such characters, or that is
// not valid UTF-8, is compared once as it is.
std::string makeNormalizedTermCondition(int kind, const std::string& pattern) {
    const std::optional<std::string> nfc = normalized(pattern, true);
    const std::optional<std::string> nfd = normalized(pattern, false);
    if (!nfc || !nfd || *nfc == *nfd)
        return makeTermCondition(kind, pattern);
    if (kind == kTermAny)
        return "(" + like("name", *nfc) + " OR " + like("name", *nfd) + " OR " + like("author", *nfc) + " OR author LIKE '" + *nfd +
               "'  ESCAPE '\\' OR " + like("desc", *nfc) + " OR " + like("desc", *nfd) + " OR " + like("use", *nfc) + " OR " +
               like("use", *nfd) + " OR " + like("bank", *nfc) + " OR " + like("bank", *nfd) + ")";
    const char* column = columnOfKind(kind);
    return column ? "(" + like(column, *nfc) + " OR " + like(column, *nfd) + ")" : std::string();
}

// The quotes come off before the escaping, and the outer "%" are added after it so that they stay
// wildcards.
std::string makeContainsPattern(const std::string& value) { return "%" + escapeLikePattern(unquoted(value)) + "%"; }

// The wildcards are put in after the escaping, so a typed "%" or "_" remains literal: Ba*_1?
// becomes Ba%\_1_. No "%" is added around it, so the pattern has to cover the whole text.
std::string makeWildcardPattern(const std::string& value) {
    std::string pattern = escapeLikePattern(unquoted(value));
    for (char& c : pattern) {
        if (c == '*')
            c = '%';
        else if (c == '?')
            c = '_';
    }
    return pattern;
}

std::string makeContainsTermCondition(int kind, const std::string& value) {
    return makeNormalizedTermCondition(kind, makeContainsPattern(value));
}

std::string makeWildcardTermCondition(int kind, const std::string& value) {
    return makeNormalizedTermCondition(kind, makeWildcardPattern(value));
}

// TextMatcher compares these forms in memory, so they must be the same ones
// makeNormalizedTermCondition writes into SQL; otherwise the two searches would give different
// answers.
std::vector<std::string> normalizedPatterns(const std::string& pattern) {
    std::optional<std::string> nfc = normalized(pattern, true);
    std::optional<std::string> nfd = normalized(pattern, false);
    if (!nfc || !nfd || *nfc == *nfd)
        return {pattern};
    return {std::move(*nfc), std::move(*nfd)};
}

std::vector<TextConditionPiece> makeTextConditionPieces(const std::vector<std::string>& tokens) {
    std::vector<TextConditionPiece> pieces;
    if (!isWellFormed(tokens))
        return pieces;
    const auto addOperator = [&pieces](const std::string& op) { pieces.push_back({op, 0, {}}); };
    // Whether a complete operand stands just before, so that another one needs an AND between. The
    // tokens a, b, NOT, c come out as a AND b AND NOT c.
    bool needAnd = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token.empty())
            continue;
        if (isSearchOperator(token)) {
            // A term or ")" followed by "NOT" or "(" is joined to it with AND, as two terms are.
            if ((token == "NOT" || token == "(") && needAnd)
                addOperator("AND");
            addOperator(token);
            // Of the operators only ")" completes an operand; after the others the next term
            // follows directly.
            needAnd = token == ")";
            continue;
        }
        const char mode = token.back();
        const bool isKey = mode == ':' || mode == '=';
        if (isKey && i + 1 >= tokens.size())
            break;  // a key without a value adds nothing
        if (needAnd)
            addOperator("AND");
        needAnd = true;
        if (!isKey) {
            pieces.push_back({{}, kTermAny, makeContainsPattern(token)});
            continue;
        }
        const std::string& value = tokens[++i];
        const auto key = searchKeys().find(lowerAscii(std::string_view(token).substr(0, token.size() - 1)));
        // An unknown key is taken as part of the text: foo:bar looks for "foo:bar" in every
        // column. The mark still decides the pattern, with ":" for text anywhere in the column and
        // "=" for the whole column with wildcards.
        const int kind = key != searchKeys().end() ? key->second : kTermAny;
        const std::string term = key != searchKeys().end() ? value : token + value;
        pieces.push_back({{}, kind, mode == ':' ? makeContainsPattern(term) : makeWildcardPattern(term)});
    }
    return pieces;
}

std::string makeTextCondition(const std::vector<std::string>& tokens) {
    std::string condition;
    // Kind 0 marks an operator, which gets blanks around it so that it does not run into its
    // neighbours.
    for (const TextConditionPiece& piece : makeTextConditionPieces(tokens))
        condition += piece.kind == 0 ? " " + piece.op + " " : makeNormalizedTermCondition(piece.kind, piece.pattern);
    return condition;
}

// With content='presets' the index stores no copy of the texts and reads them from presets by
// presetID. Such an index does not follow its table by itself, which is what the triggers are for.
// The trigram tokenizer finds text inside words, from three characters on.
const char* presetTextIndexSql() {
    return "CREATE VIRTUAL TABLE IF NOT EXISTS main.presetText USING fts5(name, author, desc, use, bank, content='presets', "
           "content_rowid='presetID', tokenize='trigram');";
}

// An FTS5 index with external content removes a row through the special 'delete' insert, which
// needs the old values exactly as they were indexed. An update therefore deletes with old before
// it inserts with new.
const char* presetTextTriggersSql() {
    return "CREATE TRIGGER IF NOT EXISTS main.presetTextInsert AFTER INSERT ON main.presets BEGIN INSERT INTO presetText(rowid, name, "
           "author, desc, use, bank) VALUES(new.presetID, new.name, new.author, new.desc, new.use, new.bank); END;"
           "CREATE TRIGGER IF NOT EXISTS main.presetTextDelete AFTER DELETE ON main.presets BEGIN INSERT INTO presetText(presetText, "
           "rowid, name, author, desc, use, bank) VALUES('delete', old.presetID, old.name, old.author, old.desc, old.use, old.bank); "
           "END;"
           "CREATE TRIGGER IF NOT EXISTS main.presetTextUpdate AFTER UPDATE OF name, author, desc, use, bank ON main.presets BEGIN "
           "INSERT INTO presetText(presetText, rowid, name, author, desc, use, bank) VALUES('delete', old.presetID, old.name, "
           "old.author, old.desc, old.use, old.bank); INSERT INTO presetText(rowid, name, author, desc, use, bank) "
           "VALUES(new.presetID, new.name, new.author, new.desc, new.use, new.bank); END;";
}

// Without these triggers, changes to presets no longer reach the index, so it falls behind until
// it is brought up to date.
const char* dropPresetTextTriggersSql() {
    return "DROP TRIGGER IF EXISTS main.presetTextInsert;DROP TRIGGER IF EXISTS main.presetTextDelete;"
           "DROP TRIGGER IF EXISTS main.presetTextUpdate;";
}

namespace {

// The narrowing of a part of a search: all presets (nothing to narrow by), or an FTS5 query.
struct IndexQuery {
    // The default value means "cannot narrow", so returning {} anywhere below lets every preset
    // through; query counts only when all is false.
    bool all = true;
    std::string query;
};

// Counts the bytes that are not UTF-8 continuation bytes, so "é" with its two bytes is one.
size_t codePoints(std::string_view text) {
    size_t n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// Inside an FTS5 string only the quote is special, and it is doubled: a"b becomes "a""b".
// Operators in the text lose their meaning there.
std::string ftsString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\0')
            continue;
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

// A run of text that every match of the term holds, in the term's columns.
IndexQuery termQuery(int kind, const std::string& value, bool wildcard) {
    std::string literal = unquoted(value);
    if (wildcard) {
        // The longest run between the wildcards.
        std::string best, run;
        // The added "*" closes the last run, so it is weighed like the others: Ba*Synth?1 has the
        // runs Ba, Synth and 1 and keeps Synth. Of equally long runs the first one stays.
        for (const char c : literal + "*") {
            if (c == '*' || c == '?') {
                if (codePoints(run) > codePoints(best))
                    best = run;
                run.clear();
            } else {
                run += c;
            }
        }
        literal = best;
    }
    // A trigram index cannot look up fewer than three characters, so such a term narrows nothing
    // and is left to the LIKE condition.
    if (codePoints(literal) < 3)
        return {};
    std::string phrases = ftsString(literal);
    const std::optional<std::string> nfc = normalized(literal, true), nfd = normalized(literal, false);
    if (nfc && nfd && *nfc != *nfd)
        phrases = "(" + ftsString(*nfc) + " OR " + ftsString(*nfd) + ")";
    // The column filter applies to a whole phrase or group, which is why the two normalized forms
    // are in parentheses. Without a column the phrase is looked for in all five.
    const char* column = columnOfKind(kind);
    return {false, column ? std::string("{") + column + "} : " + phrases : phrases};
}

// Reads the tokens with the precedence of the condition, but treats any part it cannot narrow by
// as all presets. The result may let through presets the condition refuses, so the condition still
// has to be applied to them.
class IndexQueryParser {
public:
    explicit IndexQueryParser(const std::vector<std::string>& tokens) : tokens_(tokens) {}
    IndexQuery parse() {
        IndexQuery q = orExpression();
        // Tokens left over mean the text was not understood as a whole, and then nothing is
        // narrowed.
        return at_ == tokens_.size() ? q : IndexQuery{};
    }

private:
    bool next(const char* token) const { return at_ < tokens_.size() && tokens_[at_] == token; }

    IndexQuery orExpression() {
        IndexQuery q = andExpression();
        while (next("OR")) {
            ++at_;
            const IndexQuery other = andExpression();
            // If either side lets everything through, so does the OR; narrowing by the other side
            // alone would lose matches.
            q = q.all || other.all ? IndexQuery{} : IndexQuery{false, "(" + q.query + ") OR (" + other.query + ")"};
        }
        return q;
    }
    IndexQuery andExpression() {
        IndexQuery q = unary();
        for (;;) {
            if (next("AND"))
                ++at_;
            else if (at_ >= tokens_.size() || next("OR") || next(")"))
                return q;
            const IndexQuery other = unary();
            // A side that cannot narrow drops out of an AND: "ab drum" is narrowed by drum alone,
            // since ab is too short for the index.
            if (q.all)
                q = other;
            else if (!other.all)
                q = {false, "(" + q.query + ") AND (" + other.query + ")"};
        }
    }
    IndexQuery unary() {
        if (at_ >= tokens_.size())
            return {};
        const std::string& token = tokens_[at_++];
        if (token == "NOT") {
            // The operand is still parsed, to move past its tokens, but its query is thrown away:
            // leaving out its index hits could lose presets the condition selects.
            unary();  // a NOT narrows nothing
            return {};
        }
        if (token == "(") {
            const IndexQuery q = orExpression();
            if (next(")"))
                ++at_;
            return q;
        }
        const char mode = token.empty() ? '\0' : token.back();
        if (mode != ':' && mode != '=')
            return termQuery(kTermAny, token, false);
        if (at_ >= tokens_.size())
            return {};
        const std::string& value = tokens_[at_++];
        // Keys and unknown keys must be treated as in makeTextConditionPieces; if the two
        // differed, the index could drop presets that the condition matches.
        const auto key = searchKeys().find(lowerAscii(std::string_view(token).substr(0, token.size() - 1)));
        const int kind = key != searchKeys().end() ? key->second : kTermAny;
        return termQuery(kind, key != searchKeys().end() ? value : token + value, mode == '=');
    }

    // Only a reference, so the token list has to outlive the parser.
    const std::vector<std::string>& tokens_;
    size_t at_ = 0;
};

}  // namespace

std::string makeTextIndexQuery(const std::vector<std::string>& tokens) {
    // An empty result stands both for a malformed text and for one with nothing to narrow by.
    if (!isWellFormed(tokens))
        return {};
    // isWellFormed skips empty tokens, but the parser would read one as an operand, so they are
    // taken out first.
    std::vector<std::string> kept;
    for (const std::string& token : tokens)
        if (!token.empty())
            kept.push_back(token);
    const IndexQuery q = IndexQueryParser(kept).parse();
    return q.all ? std::string() : q.query;
}

// The OR for the folder itself is in parentheses because callers join the condition with AND. The
// path is escaped twice in different ways, since GLOB has wildcards of its own and the comparison
// with "=" has none.
std::string makeFolderCondition(const std::string& column, const std::string& folder) {
    // A trailing separator names the same folder; only the root is left empty by dropping it.
    std::string_view path(folder);
    // "\Factory\" and "\Factory" give the same condition, and a folder of separators alone ends up
    // empty like the root.
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    // GLOB gives the backslash no special meaning, so this accepts every path that begins with
    // one.
    if (path.empty())
        return column + " GLOB '\\*'";
    // Below the folder means below its separator, so "\Factory" does not claim "\FactoryX".
    return "(" + column + " GLOB '" + sqlGlobEscape(path) + "\\*' OR " + column + " = '" + sqlEscape(path) + "')";
}

// The join gives one row per tag below the bound, so a preset with three such tags comes back
// three times, and one with none of them once with a NULL tagID. The wanted tag is tested in a
// subquery, because a test on m.tagID would hide the preset's other tags.
std::string makeTaggedPresetsQuery(int64_t tagID, const std::optional<std::string>& folder, bool includeJunk, bool orderByName) {
    std::string sql =
        "SELECT p.presetID, p.name, p.path, p.format, m.tagID FROM main.presets p LEFT JOIN main.tagMap m ON m.presetID = "
        "p.presetID AND m.tagID < 10000 WHERE ";
    appendFolderPart(sql, folder);
    sql += "p.presetID IN (SELECT m.presetID FROM main.tagMap m WHERE m.tagID=" + std::to_string(tagID) + ")";
    if (!includeJunk)
        sql += " AND p.presetID NOT IN (SELECT m.presetID FROM main.tagMap m WHERE m.tagID=0)";
    sql += orderByName ? " ORDER BY p.name COLLATE NOCASE;" : ";";
    return sql;
}

// Has no join, so each preset counts once, whereas makeTaggedPresetsQuery may return several rows
// for it.
std::string makeTaggedPresetsCountQuery(int64_t tagID, const std::optional<std::string>& folder, bool includeJunk) {
    std::string sql = "SELECT COUNT(p.presetID) FROM main.presets p WHERE ";
    appendFolderPart(sql, folder);
    // The parenthesis opened here is closed by either branch of the next statement.
    sql += "p.presetID IN (SELECT m.presetID FROM main.tagMap m WHERE m.tagID=" + std::to_string(tagID);
    sql += includeJunk ? ");" : ") AND p.presetID NOT IN (SELECT m.presetID FROM main.tagMap m WHERE m.tagID=0);";
    return sql;
}

namespace {

// extraCondition goes in without parentheses, so one with an OR at its top level must bring its
// own, or the AND parts added after it would bind to its last term only.
std::string folderPresetsWhere(bool showJunk, const std::string& extraCondition, const std::optional<std::string>& folder) {
    // Without any filter there must be no WHERE at all, as an empty one is a syntax error.
    if (showJunk && extraCondition.empty() && !folder)
        return {};
    std::string where = " WHERE " + extraCondition;
    // Keeps track of whether an AND is due, since any of the three parts may be absent.
    bool somethingBefore = !extraCondition.empty();
    if (folder) {
        if (somethingBefore)
            where += " AND ";
        where += makeFolderCondition("p.path", *folder);
        somethingBefore = true;
    }
    if (!showJunk) {
        if (somethingBefore)
            where += " AND ";
        where += "p.presetID NOT IN (SELECT m.presetID FROM main.tagMap m WHERE m.tagID=0)";
    }
    return where;
}

}  // namespace

// A preset comes back once per tag below the bound, or once with a NULL tagID. The bound is part
// of the join and not of WHERE, where it would drop the presets without tags.
std::string makeFolderPresetsQuery(bool showJunk, const std::string& extraCondition, const std::optional<std::string>& folder,
                                   bool orderByName) {
    return std::string("SELECT p.presetID, p.name, p.path, p.format, m.tagID FROM main.presets p LEFT JOIN main.tagMap m ON "
                       "m.presetID = p.presetID  AND m.tagID < ") +
           kTagLimit + folderPresetsWhere(showJunk, extraCondition, folder) + (orderByName ? " ORDER BY p.name COLLATE NOCASE;" : ";");
}

// Counts joined rows, as makeFolderPresetsQuery returns them, and not presets: one with three tags
// below the bound adds three.
std::string makeFolderPresetsCountQuery(bool showJunk, const std::string& extraCondition, const std::optional<std::string>& folder) {
    return std::string("SELECT COUNT(*) FROM main.presets p LEFT JOIN main.tagMap m ON m.presetID = p.presetID  AND m.tagID < ") +
           kTagLimit + folderPresetsWhere(showJunk, extraCondition, folder) + ";";
}

// The folder limits only what is listed; the names are counted over all presets, so a preset
// appears even when its namesake lies in another folder. The text ends without a semicolon, unlike
// the other queries here.
std::string makeDuplicateNamesQuery(const std::optional<std::string>& folder) {
    std::string sql = std::string("SELECT p.presetID, p.name, p.path, p.format, m.tagID FROM presets p LEFT JOIN tagMap m ON "
                                  "m.presetID = p.presetID AND m.tagID < ") +
                      kTagLimit + " WHERE ";
    appendFolderPart(sql, folder);
    sql += "p.name IN (SELECT name FROM presets GROUP BY name HAVING COUNT(name) > 1) ORDER BY p.name COLLATE NOCASE";
    return sql;
}

}  // namespace AM_Presets
