#include "platform/AM_NaturalCompare.h"

#include <utf8proc.h>

#include <string>

namespace AM_Platform {

namespace {

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

char32_t fold(char32_t c) {
    if (c < 0x80)
        return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    if (c > 0x10FFFF)
        return c;
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                                    static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        if (n <= 0) {
            // Beyond every code point, keeping the byte's value for a stable order.
            out.push_back(0x110000 + static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.push_back(static_cast<char32_t>(cp));
            i += static_cast<size_t>(n);
        }
    }
    return out;
}

}  // namespace

int compareLogical(std::u32string_view a, std::u32string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare digit runs by value without converting: skip leading zeros, then the longer
            // run is larger, else the first differing digit decides.
            size_t ia = i, jb = j;
            while (ia < a.size() && a[ia] == U'0')
                ++ia;
            while (jb < b.size() && b[jb] == U'0')
                ++jb;
            size_t ea = ia, eb = jb;
            while (ea < a.size() && isDigit(a[ea]))
                ++ea;
            while (eb < b.size() && isDigit(b[eb]))
                ++eb;
            if (ea - ia != eb - jb)
                return ea - ia < eb - jb ? -1 : 1;
            for (size_t k = 0; k < ea - ia; ++k)
                if (a[ia + k] != b[jb + k])
                    return a[ia + k] < b[jb + k] ? -1 : 1;
            i = ea;
            j = eb;
            continue;
        }
        const char32_t ca = fold(a[i]), cb = fold(b[j]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

int compareLogical(std::wstring_view a, std::wstring_view b) {
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide strings hold code points on this platform");
    return compareLogical(std::u32string_view(reinterpret_cast<const char32_t*>(a.data()), a.size()),
                          std::u32string_view(reinterpret_cast<const char32_t*>(b.data()), b.size()));
}

std::u32string naturalSortKey(std::u32string_view text) {
    std::u32string key;
    key.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size();) {
        if (!isDigit(text[i])) {
            key.push_back(fold(text[i]));
            ++i;
            continue;
        }
        size_t start = i;
        while (start < text.size() && text[start] == U'0')
            ++start;
        size_t end = start;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        key.push_back(U'0');
        key.push_back(static_cast<char32_t>(end - start));
        key.append(text.substr(start, end - start));
        i = end;
    }
    return key;
}

std::u32string naturalSortKey(std::wstring_view text) {
    return naturalSortKey(std::u32string_view(reinterpret_cast<const char32_t*>(text.data()), text.size()));
}

int compareLogicalUTF8(std::string_view a, std::string_view b) {
    const std::u32string wa = decode(a), wb = decode(b);
    return compareLogical(std::u32string_view(wa), std::u32string_view(wb));
}

}  // namespace AM_Platform
