/*
 * Converts between Windows-1252 bytes and wide characters and manages the heap block behind a wide
 * string. One table serves both directions: ansiToWide indexes it by byte, while wideToAnsi
 * searches it by character through ansiByte. setText builds on ansiToWide and getDebugName on
 * wideToAnsi, and append leaves its copying to appendCounted. Between calls text_ is either null
 * with length_ 0, or a zero-terminated block from the C heap whose length_ leaves out the
 * terminator.
 */
#include "foundation/AM_String.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

#include "foundation/AM_Log.h"

namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0 marks the five unassigned bytes.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The code-page byte of a character, or -1 when it has none.
int ansiByte(char32_t c) {
    // In these two ranges the code page and Unicode use the same numbers, so the character value
    // is already the byte.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    // The five unassigned bytes travel as the control characters of the same number.
    if (c >= 0x80 && c <= 0x9F && kHighControls[c - 0x80] == 0)
        return static_cast<int>(c);
    // The index is the offset from 0x80: U+20AC is entry 0 and gives 0x80, U+0160 is entry 10 and
    // gives 0x8A. The zero entries cannot match, since c = 0 has returned above.
    for (int k = 0; k < 32; ++k)
        if (kHighControls[k] == c)
            return 0x80 + k;
    return -1;
}

// Letter + combining accent pairs that the code page holds as one character.
struct Composite {
    char32_t base, mark, composed;
};
constexpr Composite kComposites[] = {
    {'A', 0x300, 0xC0}, {'A', 0x301, 0xC1}, {'A', 0x302, 0xC2}, {'A', 0x303, 0xC3}, {'A', 0x308, 0xC4},
    {'A', 0x30A, 0xC5}, {'C', 0x327, 0xC7}, {'E', 0x300, 0xC8}, {'E', 0x301, 0xC9}, {'E', 0x302, 0xCA},
    {'E', 0x308, 0xCB}, {'I', 0x300, 0xCC}, {'I', 0x301, 0xCD}, {'I', 0x302, 0xCE}, {'I', 0x308, 0xCF},
    {'N', 0x303, 0xD1}, {'O', 0x300, 0xD2}, {'O', 0x301, 0xD3}, {'O', 0x302, 0xD4}, {'O', 0x303, 0xD5},
    {'O', 0x308, 0xD6}, {'U', 0x300, 0xD9}, {'U', 0x301, 0xDA}, {'U', 0x302, 0xDB}, {'U', 0x308, 0xDC},
    {'Y', 0x301, 0xDD}, {'a', 0x300, 0xE0}, {'a', 0x301, 0xE1}, {'a', 0x302, 0xE2}, {'a', 0x303, 0xE3},
    {'a', 0x308, 0xE4}, {'a', 0x30A, 0xE5}, {'c', 0x327, 0xE7}, {'e', 0x300, 0xE8}, {'e', 0x301, 0xE9},
    {'e', 0x302, 0xEA}, {'e', 0x308, 0xEB}, {'i', 0x300, 0xEC}, {'i', 0x301, 0xED}, {'i', 0x302, 0xEE},
    {'i', 0x308, 0xEF}, {'n', 0x303, 0xF1}, {'o', 0x300, 0xF2}, {'o', 0x301, 0xF3}, {'o', 0x302, 0xF4},
    {'o', 0x303, 0xF5}, {'o', 0x308, 0xF6}, {'u', 0x300, 0xF9}, {'u', 0x301, 0xFA}, {'u', 0x302, 0xFB},
    {'u', 0x308, 0xFC}, {'y', 0x301, 0xFD}, {'y', 0x308, 0xFF}, {'S', 0x30C, 0x160}, {'s', 0x30C, 0x161},
    {'Z', 0x30C, 0x17D}, {'z', 0x30C, 0x17E}, {'Y', 0x308, 0x178},
};

// No entry composes to 0, so 0 can stand for "no such pair" and the caller tests the result
// directly.
char32_t compose(char32_t base, char32_t mark) {
    for (const Composite& c : kComposites)
        if (c.base == base && c.mark == mark)
            return c.composed;
    return 0;
}

}  // namespace

namespace AM_STD {

std::wstring ansiToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        char32_t c = b;
        // An unassigned byte keeps its own number: 0x81 becomes U+0081, which ansiByte turns back
        // into 0x81.
        if (b >= 0x80 && b <= 0x9F)
            c = kHighControls[b - 0x80] != 0 ? kHighControls[b - 0x80] : b;
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

std::string wideToAnsi(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
        char32_t c = static_cast<char32_t>(text[k]);
        // 'e' followed by U+0301 becomes the single byte 0xE9. The extra step of k consumes the
        // accent, which would otherwise come out as a '?' of its own. Only one accent joins a
        // letter; a second one is converted alone.
        if (k + 1 < text.size()) {
            if (const char32_t composed = compose(c, static_cast<char32_t>(text[k + 1]))) {
                c = composed;
                ++k;
            }
        }
        const int b = ansiByte(c);
        out.push_back(b >= 0 ? static_cast<char>(b) : '?');
    }
    return out;
}

}  // namespace AM_STD

AM_String::~AM_String() { std::free(text_); }

// The source is left without text, so the block has one owner and is freed once.
AM_String::AM_String(AM_String&& other) noexcept
    : text_(std::exchange(other.text_, nullptr)), length_(std::exchange(other.length_, 0)) {}

AM_String& AM_String::operator=(AM_String&& other) noexcept {
    // Moving onto itself would otherwise free the text and then keep the pointer to it.
    if (this != &other) {
        std::free(text_);
        text_ = std::exchange(other.text_, nullptr);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

void AM_String::setText(const char* ansiText) {
    // The members are reset before the conversion, so null input, a failed allocation or an
    // exception all leave a valid object without text.
    std::free(text_);
    text_ = nullptr;
    length_ = 0;
    if (ansiText == nullptr)
        return;
    const std::wstring wide = AM_STD::ansiToWide(ansiText);
    text_ = static_cast<wchar_t*>(std::malloc((wide.size() + 1) * sizeof(wchar_t)));
    if (text_ == nullptr)
        return;
    std::memcpy(text_, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    length_ = wide.size();
}

void AM_String::append(const wchar_t* text) {
    if (text == nullptr)
        AM_STD::assertFailed("AM_String", 606, "parameter error");
    appendCounted(text, std::wcslen(text));
}

void AM_String::appendCounted(const wchar_t* text, size_t count) {
    if (text == nullptr)
        AM_STD::assertFailed("AM_String", 620, "parameter error");
    // With no text yet, text_ is null and realloc acts as malloc. The block has room for all of
    // count, even if the text turns out shorter.
    wchar_t* grown = static_cast<wchar_t*>(std::realloc(text_, (length_ + count + 1) * sizeof(wchar_t)));
    if (grown == nullptr) {
        // A failed realloc leaves the old block allocated, so it is released here; the earlier
        // text is lost too.
        std::free(text_);
        text_ = nullptr;
        length_ = 0;
        return;
    }
    text_ = grown;
    // A text shorter than count ends at its terminator.
    size_t n = 0;
    while (n < count && text[n] != 0) {
        text_[length_ + n] = text[n];
        ++n;
    }
    length_ += n;
    text_[length_] = 0;
}

std::string AM_String::getDebugName() const {
    std::string name = "AM_String:";
    if (text_ != nullptr)
        name += AM_STD::wideToAnsi(view()).substr(0, 32);
    return name;
}
