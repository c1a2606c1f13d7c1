#pragma once
// A small bounded map of text keys to text values with a one-line text form: items of key, '>'
// and value joined by ':', the two separators escaped with a backslash. The wire boss keeps the
// cable colours of its sockets in one. Not thread-safe.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class KeyValueTextMap {
public:
    explicit KeyValueTextMap(int32_t maximumEntries) : maximum_(maximumEntries) {}

    // Replaces the value of a key; a new key is added only while there is room (logged otherwise).
    void set(const std::string& key, const std::string& value);
    // The value, or the empty text when the key is absent.
    std::string get(const std::string& key) const;
    bool contains(const std::string& key) const { return entries_.count(key) != 0; }
    void remove(const std::string& key) { entries_.erase(key); }
    void clear() { entries_.clear(); }
    bool containsValue(const std::string& value) const;
    std::vector<std::string> keys() const;
    size_t size() const { return entries_.size(); }
    int32_t getMaximum() const { return maximum_; }

    // The text form, items in key order.
    std::string serialize() const;
    // Empties the map, then adds the items of the text; malformed items are logged and skipped.
    void parse(const std::string& text);

    // The index of the first separator at index 1 or later that no backslash precedes, or -1.
    static int32_t findUnescaped(const std::string& text, char separator);
    // Every occurrence of pattern replaced, scanning on after each replacement.
    static std::string replaceAll(std::string text, const std::string& pattern, const std::string& replacement);

private:
    void parseEntry(const std::string& item);

    std::map<std::string, std::string> entries_;
    int32_t maximum_;
};
