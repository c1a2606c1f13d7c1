/*
 * Turns a file or folder name into text that a database can hold, and turns that text back into
 * the same bytes. Both directions walk their input one character at a time through decodeAt, whose
 * length 0 marks a byte that must be handled alone. storedName writes the escapes and
 * fileSystemName undoes them, so a change to one needs the matching change in the other.
 */
#include "presetdb/AM_DatabaseNames.h"

#include <algorithm>
#include <cstdint>

namespace AM_Presets {

namespace {

constexpr char32_t kMarker = 0xF700;
constexpr char32_t kFirstByte = 0xF780;   // byte 0x80 .. byte 0xFF: U+F780 .. U+F7FF
constexpr char32_t kReserved = 0xF7FF;    // U+F700 .. U+F7FF are the stored form's own
constexpr char32_t kBackslash = 0xFF3C;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character at `at` and its length; length 0 when the bytes there are not valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::pair<char32_t, size_t> decodeAt(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    size_t length = 0;
    char32_t c = 0, minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
        return {0, 0};
    }
    if (at + length > text.size())
        return {0, 0};
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {0, 0};
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 gives c = 0, below 0x80. Were it accepted,
    // storedName would copy the two bytes and its result would not be valid UTF-8.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {0, 0};
    return {c, length};
}

}  // namespace

std::string storedName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t at = 0; at < name.size();) {
        const auto [c, length] = decodeAt(name, at);
        if (length == 0) {
            // Only bytes from 0x80 up get here, since a lower one decodes as itself: a lone 0xE9
            // becomes U+F7E9. Without the unsigned cast, a signed char would give a value below
            // the marker.
            appendUtf8(out, kMarker + static_cast<unsigned char>(name[at]));
            ++at;
            continue;
        }
        if (c == '\\') {
            appendUtf8(out, kBackslash);
        } else if (c == kBackslash || (c >= kMarker && c <= kReserved)) {
            appendUtf8(out, kMarker);
            out.append(name.substr(at, length));
        } else {
            out.append(name.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string fileSystemName(std::string_view stored) {
    // Every stored form is a character beyond ASCII: a name of ASCII alone is its own.
    if (std::all_of(stored.begin(), stored.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(stored);
    std::string out;
    out.reserve(stored.size());
    for (size_t at = 0; at < stored.size();) {
        auto [c, length] = decodeAt(stored, at);
        if (length == 0) {  // not a stored form: kept as it is
            out += stored[at++];
            continue;
        }
        // The marker makes the next character literal: stored U+F700 U+FF3C gives U+FF3C back, not
        // a backslash, so this test comes before the mappings below. A marker at the end, or
        // before bytes that do not decode, is kept as ordinary text.
        if (c == kMarker && at + length < stored.size()) {
            const auto [next, nextLength] = decodeAt(stored, at + length);
            if (nextLength > 0) {
                out.append(stored.substr(at + length, nextLength));
                at += length + nextLength;
                continue;
            }
        }
        // U+F7E9 less U+F700 is 0xE9, the byte storedName met. U+F701..U+F77F stand for no byte
        // and fall through to the plain copy.
        if (c >= kFirstByte && c <= kReserved)
            out += static_cast<char>(c - kMarker);
        else if (c == kBackslash)
            out += '\\';
        else
            out.append(stored.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace AM_Presets
