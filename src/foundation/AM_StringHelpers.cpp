/*
 * Escapes and unescapes backslash sequences, trims and splits texts, and cuts known extensions off
 * names. Both unescape functions share unescapeOne, which writes through a callback and keeps the
 * line-end state in a variable of its caller; they differ in how they treat an unknown escape.
 * trimStrings applies trimString to each entry. The other helpers work independently, and no state
 * outlives a call.
 */
#include "foundation/AM_StringHelpers.h"

#include <cstring>

namespace AM_STD {

std::string escapeString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        case '\\': out += "\\\\"; break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

namespace {

// One step of unescaping at read position r (a backslash with a known follower). Appends to the
// output through put and returns true when the escape was known. prevLineEnd tracks the last
// \r or \n escape so that the pairs \r\n and \n\r give one line end.
template <typename Put>
bool unescapeOne(char next, char& prevLineEnd, Put&& put) {
    switch (next) {
    case '"':
    case '\'':
    case '\\': put(next); prevLineEnd = 0; return true;
    case 't': put('\t'); prevLineEnd = 0; return true;
    case 'n':
    case 'r':
        // The escapes \r\n write CR LF for the first and nothing for the second. Clearing the
        // state after a pair lets the next escape count again, so \r\n\n gives two line ends, as
        // does \n\n.
        if ((next == 'n' && prevLineEnd == 'r') || (next == 'r' && prevLineEnd == 'n')) {
            prevLineEnd = 0;
        } else {
            put('\r');
            put('\n');
            prevLineEnd = next;
        }
        return true;
    default: return false;
    }
}

}  // namespace

void unescapeInPlace(char* buffer) {
    if (buffer == nullptr)
        return;
    size_t r = 0, w = 0;
    char prev = 0;
    // The \r\n output is two characters for a two-character escape, so writing never passes
    // reading; a lone line-end escape keeps that too.
    while (buffer[r] != 0) {
        // A backslash right before the terminator is copied as plain text. For an unknown escape
        // unescapeOne writes nothing, so the copy below takes the backslash now and its follower
        // in the next round.
        if (buffer[r] == '\\' && buffer[r + 1] != 0 &&
            unescapeOne(buffer[r + 1], prev, [&](char c) { buffer[w++] = c; })) {
            r += 2;
            continue;
        }
        buffer[w++] = buffer[r++];
        prev = 0;
    }
    buffer[w] = 0;
}

std::string unescapeString(const char* buffer, size_t length) {
    std::string out;
    if (buffer == nullptr)
        return out;
    out.reserve(length);
    char prev = 0;
    for (size_t r = 0; r < length && buffer[r] != 0;) {
        if (buffer[r] == '\\' && r + 1 < length && buffer[r + 1] != 0) {
            // The follower of an unknown escape is skipped with it: \q leaves only the backslash
            // here, while unescapeInPlace keeps both characters.
            if (!unescapeOne(buffer[r + 1], prev, [&](char c) { out.push_back(c); })) {
                out.push_back('\\');
                prev = 0;
            }
            r += 2;
            continue;
        }
        out.push_back(buffer[r++]);
        prev = 0;
    }
    return out;
}

std::string trimString(std::string_view text, bool lineEnds) {
    auto trimmed = [lineEnds](char c) { return c == ' ' || c == '\t' || (lineEnds && (c == '\r' || c == '\n')); };
    size_t begin = 0, end = text.size();
    while (begin < end && trimmed(text[begin]))
        ++begin;
    // Stopping at begin lets a text of blanks alone end as an empty string.
    while (end > begin && trimmed(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> trimStrings(const std::vector<std::string>& list, bool dropEmpty, bool lineEnds) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const std::string& s : list) {
        std::string t = trimString(s, lineEnds);
        if (!dropEmpty || !t.empty())
            out.push_back(std::move(t));
    }
    return out;
}

std::vector<std::string> splitString(std::string_view text, char separator, char quote, bool dropEmpty) {
    std::vector<std::string> out;
    std::string piece;
    bool quoted = false;
    for (const char c : text) {
        // The quote state changes before the separator test, and the quote itself is still added
        // to the piece. With ',' and '"', the text a,"b,c",d gives a, "b,c" and d. An unclosed
        // quote keeps the whole rest in one piece.
        if (quote != 0 && c == quote)
            quoted = !quoted;
        if (c == separator && !quoted) {
            if (!dropEmpty || !piece.empty())
                out.push_back(piece);
            piece.clear();
            continue;
        }
        piece.push_back(c);
    }
    // The last piece has no separator after it, so it is added here. Without dropEmpty, "a," gives
    // "a" and an empty piece, and an empty text gives one empty piece.
    if (!dropEmpty || !piece.empty())
        out.push_back(piece);
    return out;
}

int findString(std::string_view needle, std::string_view text) {
    // An empty needle has to be caught here, because find would report it at index 0.
    if (needle.empty() || needle.size() > text.size())
        return -1;
    const size_t at = text.find(needle);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

char toUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void stripExtension(char* name, const char* extensions) {
    if (name == nullptr || extensions == nullptr)
        return;
    const size_t nameLength = std::strlen(name);
    const char* item = extensions;
    while (*item != 0) {
        const char* comma = std::strchr(item, ',');
        // A comma in the first position counts as no further comma: the item is the whole rest.
        if (comma == item)
            comma = nullptr;
        const size_t itemLength = comma != nullptr ? static_cast<size_t>(comma - item) : std::strlen(item);
        char ending[32];
        ending[0] = '.';
        // The dot, at most 30 characters and the zero fill the 32 bytes; a longer item is compared
        // by its first 30 characters only.
        const size_t kept = itemLength < 30 ? itemLength : 30;
        std::memcpy(ending + 1, item, kept);
        ending[kept + 1] = 0;
        const size_t endingLength = kept + 1;
        // The length test keeps the comparison from starting before the name. For "a.wav" and the
        // list "aif,wav", ".aif" fails, then ".wav" matches and the zero goes to index 1, leaving
        // "a".
        if (nameLength >= endingLength && std::memcmp(name + nameLength - endingLength, ending, endingLength) == 0) {
            name[nameLength - endingLength] = 0;
            return;
        }
        if (comma == nullptr)
            return;
        item = comma + 1;
    }
}

}  // namespace AM_STD
