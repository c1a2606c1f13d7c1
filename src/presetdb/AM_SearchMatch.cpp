/*
 * Decides in memory which presets a search text selects, giving each condition one of three truth
 * values as SQL does. TextMatcher::compile turns the text into tokens, then pieces, and Parser
 * builds from them a tree whose nodes sit in one vector and name each other by index. matchTable
 * walks that tree with a result per entry at each node. A term is either looked up in one search
 * through the table's folded texts or compared entry by entry with compare(). The table has to be
 * filled with add() first; its original and folded texts share one set of offsets.
 */
#include "presetdb/AM_SearchMatch.h"

#include <algorithm>
#include <cstring>

#include "presetdb/AM_SearchQueries.h"

namespace AM_Presets {

namespace {

using Byte = unsigned char;

// A text as SQLite reads it: up to its first NUL; 0 is the end.
struct Cursor {
    // compare() takes cursors by value, so a nested attempt moves its own copies and the caller's
    // place stays put.
    const Byte* at;
    const Byte* end;
};

// An empty view may have a null pointer, so memchr is skipped for it and the cursor is empty. For
// the four bytes "ab", NUL, "c" the cursor covers only "ab".
Cursor cursorOf(std::string_view text) {
    const auto* begin = reinterpret_cast<const Byte*>(text.data());
    const void* nul = text.empty() ? nullptr : std::memchr(begin, 0, text.size());
    return {begin, nul != nullptr ? static_cast<const Byte*>(nul) : begin + text.size()};
}

// The next character as SQLite decodes UTF-8: a byte from 0xC0 on takes every continuation byte
// after it; overlong forms, surrogates and U+FFFE and U+FFFF read as U+FFFD; any other byte is
// its own value.
uint32_t readChar(Cursor& c) {
    if (c.at == c.end)
        return 0;
    uint32_t value = *c.at++;
    if (value < 0xC0)
        return value;
    // Indexed from 0xC0 on, which is why smaller bytes have to return before the lookup.
    static constexpr Byte kLeadBits[64] = {
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
    };
    value = kLeadBits[value - 0xC0];
    // The number of continuation bytes is not checked against the lead byte; surplus bits shift
    // out of the unsigned value. With 0xC3 0xA9 the value goes from 3 to 3 * 64 + 0x29 = 0xE9.
    while (c.at != c.end && (*c.at & 0xC0) == 0x80)
        value = (value << 6) + (0x3F & *c.at++);
    // The first test also keeps 0xC0 0x80 from giving 0, which callers would take for the end.
    // Only values below 0x80 count as overlong here; a needlessly long form of a higher character
    // keeps its value.
    if (value < 0x80 || (value & 0xFFFFF800) == 0xD800 || (value & 0xFFFFFFFE) == 0xFFFE)
        value = 0xFFFD;
    return value;
}

// Bytes of multi-byte characters pass through unchanged and no length changes, so folding a text
// byte by byte keeps every offset in it.
constexpr uint32_t lowerAscii(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
constexpr uint32_t upperAscii(uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// kNoMatch lets an enclosing "%" try its next place. kNoWildcardMatch tells it to give up: a later
// place leaves even less text, so the part that just failed would fail there too.
enum Outcome { kMatch, kNoMatch, kNoWildcardMatch };

// LIKE's comparison: "%" any run, "_" one character, "\" takes the next character as it is.
// A failure after a "%" that tried every place of the text ends the whole search.
Outcome compare(Cursor pattern, Cursor text) {
    // The place in the pattern just behind the last escaped character; it tells an escaped "_"
    // from the wildcard.
    const Byte* escapedAt = nullptr;
    uint32_t c;
    while ((c = readChar(pattern)) != 0) {
        if (c == '%') {
            // A mixed run of "%" and "_" collapses into one "%" after each "_" has taken its
            // character: "%_%_a" demands two characters before the "a". The loop leaves the first
            // other pattern character in c.
            while ((c = readChar(pattern)) == '%' || c == '_')
                if (c == '_' && readChar(text) == 0)
                    return kNoWildcardMatch;
            // A pattern that ends in "%" accepts whatever text is left, also none.
            if (c == 0)
                return kMatch;
            // From here on c is a literal character, escaped or not, and the pattern cursor stands
            // behind it, where the nested comparison has to begin.
            if (c == '\\' && (c = readChar(pattern)) == 0)
                return kNoWildcardMatch;
            if (c < 0x80) {
                // An ASCII character is found byte by byte, in either case.
                const Byte a = static_cast<Byte>(lowerAscii(c)), b = static_cast<Byte>(upperAscii(c));
                // Skipping bytes cannot land inside a character here, since readChar takes only
                // bytes from 0x80 to 0xBF as continuations; a byte below 0x80 is a character of
                // its own.
                for (;;) {
                    while (text.at != text.end && *text.at != a && *text.at != b)
                        ++text.at;
                    if (text.at == text.end)
                        break;
                    ++text.at;
                    // Only kNoMatch moves on to the next place; a match and a hopeless failure
                    // both go straight up through every nested "%".
                    if (const Outcome o = compare(pattern, text); o != kNoMatch)
                        return o;
                }
            } else {
                // Other characters need whole reads, so that a match begins at a character as
                // SQLite sees it. They are compared exactly, without case folding.
                uint32_t t;
                while ((t = readChar(text)) != 0) {
                    if (t != c)
                        continue;
                    if (const Outcome o = compare(pattern, text); o != kNoMatch)
                        return o;
                }
            }
            return kNoWildcardMatch;
        }
        if (c == '\\') {
            // An escape with nothing behind it matches no text.
            if ((c = readChar(pattern)) == 0)
                return kNoMatch;
            escapedAt = pattern.at;
        }
        // At the end of the text t is 0, which equals no pattern character and is refused by "_",
        // so a text that is too short falls through to kNoMatch.
        const uint32_t t = readChar(text);
        if (c == t)
            continue;
        if (c < 0x80 && t < 0x80 && lowerAscii(c) == lowerAscii(t))
            continue;
        // Right after an escaped "_" the pattern cursor still equals escapedAt, so that "_"
        // matches only itself, through the equality test above.
        if (c == '_' && pattern.at != escapedAt && t != 0)
            continue;
        return kNoMatch;
    }
    // Without a closing "%" the whole text must be used up: "ab" does not match "abc".
    return text.at == text.end ? kMatch : kNoMatch;
}

// The text a "%text%" pattern looks for, when nothing else in it is a wildcard: its escapes
// resolved, ASCII letters in lower case; empty for any other pattern and for a text that is not
// plain UTF-8.
std::string containedText(const std::string& pattern) {
    // At least one character has to stand between the two "%".
    if (pattern.size() < 3 || pattern.front() != '%' || pattern.back() != '%')
        return {};
    std::string text;
    for (size_t i = 1; i + 1 < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '%' || c == '_')
            return {};
        if (c == '\\') {
            // In "%50\%" the backslash is at 3 and the step lands on 4, the last place of 5, so
            // the final "%" is literal and the form is refused. "%50\%%" passes and gives "50%".
            if (++i + 1 >= pattern.size())
                return {};  // the closing "%" escaped: not this form
            c = pattern[i];
        }
        text += static_cast<char>(lowerAscii(static_cast<unsigned char>(c)));
    }
    // A lookup by bytes is only right when bytes and characters agree; any other text goes through
    // compare().
    return isPlainUtf8(text) ? text : std::string();
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The bits follow the order of ColumnTexts, so bit 0 is the name and 0x1F all five columns. An
// unknown kind gives 0, which makes Parser::primary refuse the piece.
uint8_t columnsOfKind(int kind) {
    switch (kind) {
    case kTermAny: return 0x1F;
    case kTermName: return 0x01;
    case kTermAuthor: return 0x02;
    case kTermDesc: return 0x04;
    case kTermUse: return 0x08;
    case kTermBank: return 0x10;
    default: return 0;
    }
}

}  // namespace

bool isPlainUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == 0)
            return false;
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Bytes 0x80 to 0xC1 get length 0: continuation bytes cannot begin a character, and 0xC0
        // and 0xC1 would only begin overlong ones. The size check after this keeps the reads of
        // text[i + k] within the text.
        const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (length == 0 || b > 0xF4 || i + length > text.size())
            return false;
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        uint32_t value = b & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (c & 0x3F);
        }
        // The smallest value that needs this many bytes; anything below it is overlong. This is
        // stricter than readChar, which lets some of those forms stand, so texts holding them
        // count as unplain.
        const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF)
            return false;
        i += length;
    }
    return true;
}

void TextTable::clear() {
    text_.clear();
    folded_.clear();
    starts_.clear();
    nulls_.clear();
    unplain_.clear();
}

// Offsets are 32 bits wide, so all texts together must stay below 4 GiB. For "ab", NULL, "", "c",
// "d" in an empty table, starts_ becomes 0, 3, 4, 5, 7, 9: NULL and "" take up one NUL each, and
// only nulls_ tells them apart.
void TextTable::add(const ColumnTexts& texts) {
    if (starts_.empty())
        starts_.push_back(0);
    // The end mark of the entries so far is also the start of the new entry; it is taken off here
    // and pushed again by the first column.
    starts_.pop_back();
    uint8_t nulls = 0;
    bool plain = true;
    for (size_t c = 0; c < kColumns; ++c) {
        starts_.push_back(uint32_t(text_.size()));
        if (!texts[c]) {
            nulls |= uint8_t(1u << c);
        } else {
            text_ += *texts[c];
            for (const char ch : *texts[c])
                folded_ += static_cast<char>(lowerAscii(static_cast<unsigned char>(ch)));
            plain = plain && isPlainUtf8(*texts[c]);
        }
        // The NUL keeps a lookup from matching across two columns, as no text looked for contains
        // one. Both strings get it, which keeps their offsets equal.
        text_ += '\0';
        folded_ += '\0';
    }
    starts_.push_back(uint32_t(text_.size()));
    // nulls_ has not grown yet, so its size is the index of this entry; pushing to it first would
    // record the next one.
    if (!plain)
        unplain_.push_back(uint32_t(nulls_.size()));
    nulls_.push_back(nulls);
}

// The views point into text_ and hold only until the next add() or clear(). The 1 taken from the
// length is the closing NUL.
ColumnTexts TextTable::texts(size_t entry) const {
    ColumnTexts texts;
    for (size_t c = 0; c < kColumns; ++c)
        if ((nulls_[entry] & (1u << c)) == 0)
            texts[c] = std::string_view(text_).substr(starts_[entry * kColumns + c], starts_[entry * kColumns + c + 1] - starts_[entry * kColumns + c] - 1);
    return texts;
}

bool likeMatches(std::string_view pattern, std::string_view text) { return compare(cursorOf(pattern), cursorOf(text)) == kMatch; }

// escapeLikePattern writes a quote as a backslash and two quotes; this leaves a backslash and one
// quote, which compare() reads as a plain quote.
std::string likeLiteralValue(const std::string& literal) {
    std::string value;
    value.reserve(literal.size());
    for (size_t i = 0; i < literal.size(); ++i) {
        value += literal[i];
        if (literal[i] == '\'' && i + 1 < literal.size() && literal[i + 1] == '\'')
            ++i;
    }
    return value;
}

// The pieces read with SQL's precedence: OR below AND below NOT.
class TextMatcher::Parser {
public:
    Parser(const std::vector<TextConditionPiece>& pieces, std::vector<Node>& nodes) : pieces_(pieces), nodes_(nodes) {}

    // The root, or -1 when the pieces do not form an expression (SQLite would refuse them).
    int32_t parse() {
        // Pieces left over after a complete expression, such as a second term without an operator,
        // also fail. Nodes added before a failure stay in the vector, but no root refers to them.
        const int32_t root = orExpression();
        return ok_ && at_ == pieces_.size() ? root : -1;
    }

private:
    bool next(const char* op) const { return at_ < pieces_.size() && pieces_[at_].kind == 0 && pieces_[at_].op == op; }
    int32_t add(Node node) {
        // Links are indices because the vector may move its nodes as it grows.
        nodes_.push_back(std::move(node));
        return int32_t(nodes_.size() - 1);
    }
    int32_t binary(Node::Kind kind, int32_t left, int32_t right) {
        Node node;
        node.kind = kind;
        node.left = left;
        node.right = right;
        return add(std::move(node));
    }
    // Chains lean left: "a OR b OR c" becomes (a OR b) OR c. Such a chain makes the tree deeper
    // without raising depth_; the length limit in compile bounds it.
    int32_t orExpression() {
        int32_t left = andExpression();
        while (ok_ && next("OR")) {
            ++at_;
            left = binary(Node::Or, left, andExpression());
        }
        return left;
    }
    int32_t andExpression() {
        int32_t left = notExpression();
        while (ok_ && next("AND")) {
            ++at_;
            left = binary(Node::And, left, notExpression());
        }
        return left;
    }
    int32_t notExpression() {
        // Nested "NOT" and "(" both come through here, so this one counter bounds the parser's
        // recursion. Beyond the limit the parse fails and compile returns none.
        if (++depth_ > kDeepest)
            ok_ = false;
        int32_t node = -1;
        if (ok_ && next("NOT")) {
            ++at_;
            node = binary(Node::Not, notExpression(), -1);
        } else if (ok_) {
            node = primary();
        }
        --depth_;
        return node;
    }
    int32_t primary() {
        if (at_ >= pieces_.size()) {
            ok_ = false;
            return -1;
        }
        const TextConditionPiece& piece = pieces_[at_++];
        if (piece.kind == 0 && piece.op == "(") {
            const int32_t inner = orExpression();
            if (!next(")"))
                ok_ = false;
            ++at_;
            return inner;
        }
        // An operator where a term is due, such as ")" or "AND", gets no columns and ends the
        // parse.
        const uint8_t columns = piece.kind != 0 ? columnsOfKind(piece.kind) : 0;
        if (columns == 0) {
            ok_ = false;
            return -1;
        }
        Node term;
        term.columns = columns;
        // patterns and contained must stay parallel, since evaluateTerm uses one index for both.
        // The SQL quoting comes off first, because containedText expects the pattern as LIKE sees
        // it.
        for (const std::string& form : normalizedPatterns(piece.pattern)) {
            term.patterns.push_back(likeLiteralValue(form));
            term.contained.push_back(containedText(term.patterns.back()));
        }
        return add(std::move(term));
    }

    static constexpr int kDeepest = 200;
    const std::vector<TextConditionPiece>& pieces_;
    std::vector<Node>& nodes_;
    size_t at_ = 0;
    int depth_ = 0;
    bool ok_ = true;
};

// There are three results: none leaves the text to SQLite, a matcher with root_ at -1 selects
// everything, and one with a tree decides per entry. The limit counts bytes, not characters.
std::optional<TextMatcher> TextMatcher::compile(const std::string& searchString) {
    TextMatcher matcher;
    if (searchString.size() > kLongestText)
        return std::nullopt;
    if (searchString.empty())
        return matcher;
    const std::vector<TextConditionPiece> pieces = makeTextConditionPieces(tokenizeSearchText(searchString));
    if (pieces.empty())
        return matcher;
    matcher.root_ = Parser(pieces, matcher.nodes_).parse();
    if (matcher.root_ < 0)
        return std::nullopt;
    return matcher;
}

TextMatcher::Truth TextMatcher::evaluate(int32_t index, const ColumnTexts& texts) const {
    const Node& node = nodes_[size_t(index)];
    switch (node.kind) {
    case Node::Term: {
        // A term is an OR over its columns and patterns, so one match outweighs any NULL. With a
        // NULL author and no match elsewhere the answer is Unknown, and NOT leaves it Unknown.
        bool unknown = false;
        for (size_t column = 0; column < texts.size(); ++column) {
            if ((node.columns & (1u << column)) == 0)
                continue;
            if (!texts[column]) {
                unknown = true;
                continue;
            }
            const auto* text = reinterpret_cast<const unsigned char*>(texts[column]->data());
            for (const std::string& pattern : node.patterns) {
                // The patterns hold no NUL (escapeLikePattern drops them), the texts none either.
                const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
                if (compare({p, p + pattern.size()}, {text, text + texts[column]->size()}) == kMatch)
                    return Truth::True;
            }
        }
        return unknown ? Truth::Unknown : Truth::False;
    }
    case Node::Not: {
        const Truth inner = evaluate(node.left, texts);
        return inner == Truth::Unknown ? inner : inner == Truth::True ? Truth::False : Truth::True;
    }
    case Node::And: {
        const Truth left = evaluate(node.left, texts);
        // False decides an AND whatever the other side says, even Unknown; for OR, True does the
        // same.
        if (left == Truth::False)
            return left;
        const Truth right = evaluate(node.right, texts);
        return right == Truth::False ? right : left == Truth::Unknown ? left : right;
    }
    case Node::Or: {
        const Truth left = evaluate(node.left, texts);
        if (left == Truth::True)
            return left;
        const Truth right = evaluate(node.right, texts);
        return right == Truth::True ? right : left == Truth::Unknown ? left : right;
    }
    }
    return Truth::False;
}

std::vector<uint8_t> TextMatcher::matchTable(const TextTable& table) const {
    std::vector<uint8_t> matched(table.size(), 1);
    if (root_ < 0)
        return matched;
    const std::vector<Truth> truth = evaluateTable(root_, table);
    // Unknown selects nothing, as in a WHERE clause.
    for (size_t e = 0; e < matched.size(); ++e)
        matched[e] = truth[e] == Truth::True ? 1 : 0;
    return matched;
}

std::vector<TextMatcher::Truth> TextMatcher::evaluateTable(int32_t index, const TextTable& table) const {
    const Node& node = nodes_[size_t(index)];
    if (node.kind == Node::Term)
        return evaluateTerm(node, table);
    // The left vector is reused for the result. Both sides are worked out for the whole table,
    // without the shortcuts evaluate() takes.
    std::vector<Truth> left = evaluateTable(node.left, table);
    if (node.kind == Node::Not) {
        for (Truth& t : left)
            t = t == Truth::Unknown ? t : t == Truth::True ? Truth::False : Truth::True;
        return left;
    }
    const std::vector<Truth> right = evaluateTable(node.right, table);
    // False < Unknown < True: AND is the smaller, OR the larger of the two.
    for (size_t e = 0; e < left.size(); ++e)
        left[e] = node.kind == Node::And ? std::min(left[e], right[e]) : std::max(left[e], right[e]);
    return left;
}

std::vector<TextMatcher::Truth> TextMatcher::evaluateTerm(const Node& term, const TextTable& table) const {
    const size_t count = table.size();
    std::vector<Truth> result(count);
    // This is the answer if no pattern matches; the loops over the patterns only raise entries to
    // True.
    for (size_t e = 0; e < count; ++e)
        result[e] = (table.nulls_[e] & term.columns) != 0 ? Truth::Unknown : Truth::False;
    bool recheckUnplain = false;
    for (size_t form = 0; form < term.patterns.size(); ++form) {
        const std::string& contained = term.contained[form];
        if (contained.empty()) {
            for (size_t e = 0; e < count; ++e)
                if (result[e] != Truth::True) {
                    const ColumnTexts texts = table.texts(e);
                    const auto* p = reinterpret_cast<const Byte*>(term.patterns[form].data());
                    for (size_t column = 0; column < texts.size(); ++column)
                        if ((term.columns & (1u << column)) != 0 && texts[column]) {
                            const auto* t = reinterpret_cast<const Byte*>(texts[column]->data());
                            if (compare({p, p + term.patterns[form].size()}, {t, t + texts[column]->size()}) == kMatch) {
                                result[e] = Truth::True;
                                break;
                            }
                        }
                }
            continue;
        }
        // One search over every preset's folded texts: a found place names its entry and
        // column, and the entry is done once a column of the term holds the text. Bytes and
        // characters agree for ASCII always, for other characters in plain texts.
        recheckUnplain = recheckUnplain || !isAscii(contained);
        const std::string& folded = table.folded_;
        const std::vector<uint32_t>& starts = table.starts_;
        size_t at = 0, e = 0;
        while (at < folded.size()) {
            const void* found = memmem(folded.data() + at, folded.size() - at, contained.data(), contained.size());
            if (found == nullptr)
                break;
            const size_t place = size_t(static_cast<const char*>(found) - folded.data());
            // Places are found in rising order, so e only moves forward. The end mark in starts_
            // is greater than any place and stops the loop at the last entry.
            while (starts[(e + 1) * TextTable::kColumns] <= place)
                ++e;
            // Finds the last column that begins at or before the place. With starts 0, 3, 4, 5, 7,
            // 9, place 5 gives column 3, as column 4 begins at 7.
            size_t column = TextTable::kColumns - 1;
            while (starts[e * TextTable::kColumns + column] > place)
                --column;
            if ((term.columns & (1u << column)) != 0) {
                result[e] = Truth::True;
                at = starts[(e + 1) * TextTable::kColumns];
            } else {
                // A hit in a column outside the term says nothing about the entry, so the search
                // goes on at the next column, which may still belong to it.
                at = starts[e * TextTable::kColumns + column + 1];
            }
        }
    }
    // In unplain texts a byte hit may not be a character match, and a match may have other bytes,
    // so these answers are replaced in full. The index comes from the term's address, so term must
    // be an element of nodes_.
    if (recheckUnplain)
        for (const uint32_t e : table.unplain_)
            result[e] = evaluate(int32_t(&term - nodes_.data()), table.texts(e));
    return result;
}

}  // namespace AM_Presets
