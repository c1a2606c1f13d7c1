/*
 * Keeps a bounded set of text pairs and converts it to and from one string of the form
 * key>value:key>value. Separators inside keys and values carry a backslash; parsing splits at the
 * bare ones first and removes the backslashes only afterwards, since the reverse order would split
 * inside the texts.
 */
#include "views/KeyValueTextMap.h"

#include "foundation/AM_Log.h"

namespace {

std::string escape(const std::string& text) {
    // Key "a:b" with value "c>d" is written as a\:b>c\>d.
    return KeyValueTextMap::replaceAll(KeyValueTextMap::replaceAll(text, ">", "\\>"), ":", "\\:");
}

std::string unescape(const std::string& text) {
    return KeyValueTextMap::replaceAll(KeyValueTextMap::replaceAll(text, "\\>", ">"), "\\:", ":");
}

}  // namespace

void KeyValueTextMap::set(const std::string& key, const std::string& value) {
    // Looked up before the size check, so a full map still accepts new values for its existing
    // keys.
    if (const auto it = entries_.find(key); it != entries_.end()) {
        it->second = value;
        return;
    }
    if (int64_t(entries_.size()) >= int64_t(maximum_)) {
        AM_STD::log("can't add new entry. max size of %d entries reached.", int(maximum_));
        return;
    }
    entries_.emplace(key, value);
}

std::string KeyValueTextMap::get(const std::string& key) const {
    const auto it = entries_.find(key);
    // A missing key and a stored empty value give the same answer.
    return it != entries_.end() ? it->second : std::string();
}

bool KeyValueTextMap::containsValue(const std::string& value) const {
    for (const auto& [key, entry] : entries_)
        if (entry == value)
            return true;
    return false;
}

std::vector<std::string> KeyValueTextMap::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_)
        out.push_back(entry.first);
    return out;
}

std::string KeyValueTextMap::serialize() const {
    std::string out;
    for (const auto& [key, value] : entries_) {
        // Each entry adds at least its '>', so out is empty only before the first one.
        if (!out.empty())
            out += ':';
        out += escape(key);
        out += '>';
        out += escape(value);
    }
    return out;
}

// Replaces the former contents. A faulty item is logged and skipped while the rest is still read,
// a repeated key keeps its last value, and one trailing ':' is accepted.
void KeyValueTextMap::parse(const std::string& text) {
    entries_.clear();
    std::string rest = text;
    for (;;) {
        const int32_t colon = findUnescaped(rest, ':');
        if (colon < 0) {
            if (!rest.empty())
                parseEntry(rest);
            return;
        }
        parseEntry(rest.substr(0, size_t(colon)));
        rest = rest.substr(size_t(colon) + 1);
        if (rest.empty())
            return;
    }
}

void KeyValueTextMap::parseEntry(const std::string& item) {
    const int32_t arrow = findUnescaped(item, '>');
    if (arrow < 0) {
        AM_STD::log("parser error: can't find '>' in string %s", item.c_str());
        return;
    }
    const std::string key = item.substr(0, size_t(arrow)), value = item.substr(size_t(arrow) + 1);
    if (key.empty() || value.empty()) {
        AM_STD::log("error: key or value is empty!");
        return;
    }
    set(unescape(key), unescape(value));
}

int32_t KeyValueTextMap::findUnescaped(const std::string& text, char separator) {
    // Starts at 1 because the character before is inspected; a separator at position 0 is
    // therefore not found.
    for (size_t i = 1; i < text.size(); ++i)
        if (text[i] == separator && text[i - 1] != '\\')
            return int32_t(i);
    return -1;
}

std::string KeyValueTextMap::replaceAll(std::string text, const std::string& pattern, const std::string& replacement) {
    if (pattern.empty())
        return text;
    // The search resumes behind the inserted text. Replacing ">" by "\>" would otherwise find its
    // own result again and never end.
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + replacement.size()))
        text.replace(at, pattern.size(), replacement);
    return text;
}
