#pragma once
// Text encodings: 8-bit code pages of older preset files (Mac OS Roman, Windows-1252) to UTF-8,
// reading one UTF-8 character, and cutting UTF-8 text to a byte limit without breaking a
// character or a grapheme cluster. Stateless; callable from any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace AM_STD {

// Code pages of toUTF8.
enum AM_CodePage : int { kCodePageMacRoman = 1, kCodePageWindows1252 = 2 };

// Bytes below 0x80 are copied; others go through the code page's table. Any other code page
// copies every byte unchanged.
std::string toUTF8(int codePage, const char* bytes, size_t count);
inline std::string toUTF8(int codePage, std::string_view bytes) { return toUTF8(codePage, bytes.data(), bytes.size()); }

// The code point of the UTF-8 character at the start of the text and, through `length`, the
// bytes it takes. Malformed input is logged ("not a UTF-8 character" for a stray byte, "not a
// UTF-8 string" for a bad sequence) and decoded as well as it goes; the decoder never reads past
// `available` bytes or a zero byte inside a sequence (a sequence cut short gives U+FFFD).
char32_t decodeUTF8Char(const char* text, size_t available, int& length);
inline char32_t decodeUTF8Char(std::string_view text, int& length) {
    return decodeUTF8Char(text.data(), text.size(), length);
}

// The text in NFC, cut to its longest prefix of whole grapheme clusters that is shorter than
// `limit` bytes (room for a terminator in a buffer of that size). Empty for an empty or invalid
// text.
std::string truncateUTF8(std::string_view text, size_t limit);

}  // namespace AM_STD
