/*
 * Turns 8-bit code-page text into UTF-8, decodes single UTF-8 characters and shortens UTF-8 text
 * at grapheme boundaries. The three functions don't call each other and share only constant
 * tables, which toUTF8 indexes by byte minus 0x80. They treat bad input differently:
 * decodeUTF8Char logs it and still returns a value, while truncateUTF8 gives an empty string. The
 * utf8proc library does the normalising and finds the cluster boundaries; utf8cpp encodes the
 * table characters.
 */
#include "foundation/AM_TextEncoding.h"

#include <utf8.h>
#include <utf8proc.h>

#include <array>
#include <cstdlib>

#include "foundation/AM_Log.h"

namespace AM_STD {

namespace {

// Bytes 0x80 to 0xFF, as the published mappings give them.
constexpr std::array<char16_t, 128> kMacRoman = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as blanks.
constexpr std::array<char16_t, 128> kWindows1252 = {
    0x20AC, 0x0020, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0020, 0x017D, 0x0020,
    0x0020, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0020, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

}  // namespace

std::string toUTF8(int codePage, const char* bytes, size_t count) {
    if (bytes == nullptr || count == 0)
        return {};
    const std::array<char16_t, 128>* table =
        codePage == kCodePageMacRoman ? &kMacRoman : codePage == kCodePageWindows1252 ? &kWindows1252 : nullptr;
    if (table == nullptr)
        return std::string(bytes, count);
    std::string out;
    // This is only a first estimate, as a table character can take up to three bytes; the string
    // grows when needed.
    out.reserve(count + count / 2);
    for (size_t i = 0; i < count; ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and would pass the test
        // below as ASCII. Mac OS Roman 0x80 reads entry 0, U+00C4, and is written as C3 84.
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80)
            out += static_cast<char>(byte);
        else
            utf8::append(static_cast<char32_t>((*table)[byte - 0x80]), std::back_inserter(out));
    }
    return out;
}

char32_t decodeUTF8Char(const char* text, size_t available, int& length) {
    length = 0;
    if (text == nullptr || available == 0)
        return 0;
    const unsigned char lead = static_cast<unsigned char>(text[0]);
    length = 1;
    if (lead < 0x80)
        return lead;
    // Bytes 0x80 to 0xBF only continue a sequence, and none starts above 0xF7. The byte's own
    // value is returned with length 1, so a caller stepping by length still moves on.
    if (lead <= 0xBF || lead > 0xF7) {
        logString("not a UTF-8 character");
        return lead;
    }
    const int expected = lead <= 0xDF ? 2 : lead <= 0xEF ? 3 : 4;
    // The mask keeps the payload bits of the lead byte, and each further byte adds six. E2 82 AC
    // starts with 2, becomes 0x82 and then 0x20AC.
    char32_t codePoint = lead & (expected == 2 ? 0x1F : expected == 3 ? 0x0F : 0x07);
    bool malformed = false;
    for (int k = 1; k < expected; ++k) {
        // The bound is tested before the byte is read. length then counts just the bytes present:
        // E2 82 at the end of the text gives U+FFFD with length 2.
        if (static_cast<size_t>(k) >= available || text[k] == '\0') {
            logString("not a UTF-8 string");
            return 0xFFFD;
        }
        const unsigned char next = static_cast<unsigned char>(text[k]);
        // A wrong byte does not stop the loop; its low six bits are used and it counts towards
        // length.
        if (next < 0x80 || next > 0xBF)
            malformed = true;
        codePoint = (codePoint << 6) | (next & 0x3F);
        length = k + 1;
    }
    // These cases are only logged, so the caller can receive a surrogate or a value beyond
    // Unicode: F4 90 80 80 returns 0x110000.
    if (malformed || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        logString("not a UTF-8 string");
    return codePoint;
}

std::string truncateUTF8(std::string_view text, size_t limit) {
    if (text.empty() || limit == 0)
        return {};
    // Composing comes before measuring because it changes the byte count: 'e' with U+0301 shrinks
    // from three bytes to two. utf8proc allocates the result with malloc, so each way out below
    // has to free it.
    utf8proc_uint8_t* normalised = nullptr;
    const utf8proc_ssize_t size = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                               static_cast<utf8proc_ssize_t>(text.size()), &normalised,
                                               static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (size < 0 || normalised == nullptr) {
        std::free(normalised);
        return {};
    }
    // position is the end of the code points that fit, kept the end of the last whole cluster
    // among them.
    size_t kept = 0, position = 0;
    utf8proc_int32_t previous = -1, state = 0;
    const size_t total = static_cast<size_t>(size);
    while (position < total) {
        utf8proc_int32_t codePoint = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(normalised + position,
                                                    static_cast<utf8proc_ssize_t>(total - position), &codePoint);
        if (n <= 0)
            break;
        // A cluster ends before a code point that starts a new one.
        if (previous >= 0 && utf8proc_grapheme_break_stateful(previous, codePoint, &state))
            kept = position;
        // Reaching the limit already stops the loop, which leaves one byte for a terminator. The
        // boundary test comes first, so a cluster ending right here still counts: "abcd" with
        // limit 4 gives "abc".
        if (position + static_cast<size_t>(n) >= limit)
            break;
        position += static_cast<size_t>(n);
        previous = codePoint;
    }
    // No code point follows the last cluster to mark its end, so a text that fits completely is
    // kept whole here.
    if (position >= total)
        kept = total;
    std::string result(reinterpret_cast<const char*>(normalised), kept);
    std::free(normalised);
    return result;
}

}  // namespace AM_STD
