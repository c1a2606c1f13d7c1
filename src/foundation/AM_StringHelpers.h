#pragma once
// Small string helpers: the backslash escapes of quoted texts (preset lines, labels, database
// fields), trimming, quote-aware splitting, a plain substring search, ASCII upper case and the
// removal of a known file extension. Pure functions, callable from any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace AM_STD {

// Tab, line feed, carriage return, both quotes and the backslash become two-character escapes.
std::string escapeString(std::string_view text);
// Undoes escapes in place; the buffer never grows. An unknown escape stays as it is.
void unescapeInPlace(char* buffer);
// A new string with the escapes undone; stops at a zero byte. An unknown escape gives the
// backslash alone.
std::string unescapeString(const char* buffer, size_t length);
inline std::string unescapeString(std::string_view text) { return unescapeString(text.data(), text.size()); }

// Without leading and trailing blanks and tabs; with lineEnds also without CR and LF.
std::string trimString(std::string_view text, bool lineEnds);
std::vector<std::string> trimStrings(const std::vector<std::string>& list, bool dropEmpty, bool lineEnds);
// The pieces between separators; a separator inside a quoted stretch does not split (quote 0:
// none); quotes stay in the pieces.
std::vector<std::string> splitString(std::string_view text, char separator, char quote, bool dropEmpty);
// Index of the first occurrence of needle in text; -1 when absent or the needle is empty.
int findString(std::string_view needle, std::string_view text);
char toUpper(char c);
// Removes the first extension of the comma-separated list (in list order) that ends the name,
// with its dot. Case-sensitive.
void stripExtension(char* name, const char* extensions);

}  // namespace AM_STD
