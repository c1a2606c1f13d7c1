#include "foundation/AM_Format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/AM_FormatEngine.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_String.h"

namespace AM_STD {

namespace detail {

int writeUnsigned(char* work, uint64_t value) {
    char rev[24];
    int n = 0;
    do {
        rev[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int k = 0; k < n; ++k)
        work[k] = rev[n - 1 - k];
    return n;
}

int writeSigned(char* work, int64_t value) {
    if (value < 0) {
        work[0] = '-';
        return 1 + writeUnsigned(work + 1, static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
    }
    return writeUnsigned(work, static_cast<uint64_t>(value));
}

int writeHex(char* work, uint64_t value, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char rev[20];
    int n = 0;
    do {
        rev[n++] = digits[value & 15];
        value >>= 4;
    } while (value != 0);
    for (int k = 0; k < n; ++k)
        work[k] = rev[n - 1 - k];
    return n;
}

int writeNoteName(char* work, int64_t note) {
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    int64_t octave = note / 12;
    int64_t index = note % 12;
    if (index < 0) {
        index += 12;
        --octave;
    }
    int n = 0;
    for (const char* s = names[index]; *s != 0; ++s)
        work[n++] = *s;
    return n + writeSigned(work + n, octave);
}

int writeDecimal(char* work, double value, int decimals) {
    if (decimals < 0)
        decimals = 0;
    if (decimals > kMaxDecimals)
        decimals = kMaxDecimals;
    int n = 0;
    if (value != value) {
        std::memcpy(work, "NaN", 3);
        return 3;
    }
    if (value < 0) {
        work[n++] = '-';
        value = -value;
    }
    if (std::isinf(value)) {
        std::memcpy(work + n, "inf", 3);
        return n + 3;
    }
    // Digits behind one guard '0' that takes a carry of the rounding.
    char buf[kFtoAWork];
    int len = 0;
    buf[len++] = '0';
    double fraction = 0;
    if (value < 9223372036854775808.0) {
        const uint64_t whole = static_cast<uint64_t>(value);
        fraction = value - static_cast<double>(whole);
        len += writeUnsigned(buf + len, whole);
    } else {
        // Beyond 64 bits a double holds an integer; write it exactly.
        const auto r = std::to_chars(buf + len, buf + len + 320, value, std::chars_format::fixed, 0);
        len = static_cast<int>(r.ptr - buf);
    }
    if (decimals >= 1) {
        buf[len++] = '.';
        static const double powers[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
        int left = decimals;
        while (left > 0) {
            const int chunk = left < 7 ? left : 7;
            fraction *= powers[chunk];
            uint32_t digits = static_cast<uint32_t>(fraction);
            if (digits >= static_cast<uint32_t>(powers[chunk]))
                digits = static_cast<uint32_t>(powers[chunk]) - 1;
            fraction -= digits;
            for (int k = chunk - 1; k >= 0; --k) {
                buf[len + k] = static_cast<char>('0' + digits % 10);
                digits /= 10;
            }
            len += chunk;
            left -= chunk;
        }
        const bool lastOdd = ((buf[len - 1] - '0') & 1) != 0;
        if (fraction > 0.5 || (fraction == 0.5 && lastOdd)) {
            int k = len - 1;
            while (k >= 0) {
                if (buf[k] == '.') {
                    --k;
                    continue;
                }
                if (buf[k] == '9') {
                    buf[k] = '0';
                    --k;
                    continue;
                }
                ++buf[k];
                break;
            }
        }
    }
    // Drop leading zeros but keep one digit before the point.
    int start = 0;
    while (start < len - 1 && buf[start] == '0' && buf[start + 1] != '.')
        ++start;
    std::memcpy(work + n, buf + start, static_cast<size_t>(len - start));
    return n + len - start;
}

bool wideText(const AM_String* string, std::string& out) {
    if (!string->hasText()) {
        try {
            assertFailed("AM_String", 175, "string not valid");
        } catch (const char*) {
        }
        return false;
    }
    const size_t length = string->length();
    if (length >= 1 && length <= 10000)
        out = wideToAnsi(string->view());
    return true;
}

}  // namespace detail

namespace {

// Bounded output: keeps the last place for the terminator and remembers a cut.
struct BoundedOut {
    char* target;
    size_t capacity;
    size_t length = 0;
    bool cut = false;
    void put(char c) {
        if (length + 1 < capacity)
            target[length++] = c;
        else
            cut = true;
    }
    void text(char c) { put(c); }
    void textRun(const char* s, size_t n) {
        const size_t room = capacity - 1 - length;
        if (n > room) {
            n = room;
            cut = true;
        }
        std::memcpy(target + length, s, n);
        length += n;
    }
};

struct StringOut {
    std::string& s;
    void put(char c) { s.push_back(c); }
    void text(char c) { s.push_back(c); }
    void textRun(const char* t, size_t n) { s.append(t, n); }
};

void reportPack(const char* entry, const char* format, const AM_ArgPack& pack) {
    if (pack.missing > 0)
        log("ERROR: %s - format \"%s\" has %d directive(s) without a value", entry, format, pack.missing);
    if (pack.mismatched > 0)
        log("ERROR: %s - format \"%s\" has %d value(s) of the wrong kind", entry, format, pack.mismatched);
}

int copyBounded(char* target, size_t capacity, const char* work, int n) {
    if (target == nullptr || capacity == 0)
        return 0;
    const size_t m = static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : capacity - 1;
    std::memcpy(target, work, m);
    target[m] = 0;
    return static_cast<int>(m);
}

}  // namespace

int packArguments(AM_ArgPack& pack, const char* format, bool scanner) {
    pack.cursor = 0;
    pack.missing = pack.mismatched = 0;
    int count = 0;
    if (format == nullptr)
        return 0;
    for (const char* f = format; *f != 0;) {
        if (*f++ != '%')
            continue;
        const char d = *f;
        if (d == 0)
            break;
        if (std::strchr("MSXcdmsuvxf", d) != nullptr) {
            ++count;
            ++f;
        } else if (d == '.') {
            ++f;
            bool negative = false;
            if (*f == '-') {
                negative = true;
                ++f;
            }
            while (*f >= '0' && *f <= '9')
                ++f;
            if (*f == 'f' && !negative) {
                ++count;
                ++f;
            } else {
                detail::formatMismatch();
            }
        } else if (d == '%' && !scanner) {
            ++f;
        }
    }
    return count;
}

size_t vsprintv(char* target, size_t capacity, const char* format, AM_ArgPack& pack) {
    if (target == nullptr) {
        logString("AM_STD::sprintv target NULL");
        return 0;
    }
    if (format == nullptr) {
        logString("AM_STD::sprintv format NULL");
        if (capacity > 0)
            target[0] = 0;
        return 0;
    }
    if (capacity == 0)
        return 0;
    BoundedOut out{target, capacity};
    detail::runFormat(out, format, pack, detail::Flavour::Format);
    target[out.length] = 0;
    reportPack("AM_STD::sprintv", format, pack);
    return out.length;
}

std::string vformatString(const char* format, AM_ArgPack& pack) {
    std::string s;
    if (format == nullptr) {
        logString("AM_STD::sprintv format NULL");
        return s;
    }
    StringOut out{s};
    detail::runFormat(out, format, pack, detail::Flavour::Format);
    reportPack("AM_STD::sprintv", format, pack);
    return s;
}

int parseHex(const char* text, uint32_t* target) {
    if (text == nullptr)
        return 0;
    uint32_t value = 0;
    int n = 0;
    for (;; ++n) {
        const char c = text[n];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else
            break;
        value = (value << 4) | digit;
    }
    if (n > 0 && target != nullptr)
        *target = value;
    return n;
}

int ItoA(char* target, size_t capacity, int32_t value, int minimumDigits) {
    if (minimumDigits > 32)
        minimumDigits = 32;
    char work[48];
    int n = 0;
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        work[n++] = '-';
        magnitude = 0u - magnitude;
    }
    char digits[16];
    const int count = detail::writeUnsigned(digits, magnitude);
    for (int k = count; k < minimumDigits; ++k)
        work[n++] = '0';
    std::memcpy(work + n, digits, static_cast<size_t>(count));
    return copyBounded(target, capacity, work, n + count);
}

int UtoA(char* target, size_t capacity, uint32_t value) {
    char work[16];
    return copyBounded(target, capacity, work, detail::writeUnsigned(work, value));
}

int ItoX(char* target, size_t capacity, uint32_t value) {
    char work[16];
    return copyBounded(target, capacity, work, detail::writeHex(work, value, true));
}

int FtoA(char* target, size_t capacity, double value, int decimals) {
    char work[detail::kFtoAWork];
    return copyBounded(target, capacity, work, detail::writeDecimal(work, value, decimals));
}

int testFloat(const char* checkName, float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t exponent = (bits >> 23) & 0xff;
    const uint32_t mantissa = bits & 0x7fffff;
    if (exponent == 0xff) {
        if (checkName != nullptr)
            log(mantissa == 0 ? "test_Float infinity at check %s" : "test_Float NaN at check %s", checkName);
        return mantissa == 0 ? 1 : 2;
    }
    if (exponent == 0 && mantissa != 0 && checkName != nullptr)
        log("test_Float denormal at check %s", checkName);
    if (std::fabs(value) > 100000.0f) {
        if (checkName != nullptr) {
            char text[512];
            std::snprintf(text, sizeof text, "%f - %s", static_cast<double>(value), checkName);
            log("test_Float BIGZAHL at %s", text);
        }
        return 3;
    }
    return 0;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Stores an integer conversion; false when the target cannot take one.
bool storeInteger(const AM_ScanTarget& t, int64_t v) {
    switch (t.kind) {
    case AM_ScanTarget::Kind::Int32: *static_cast<int32_t*>(t.p) = static_cast<int32_t>(static_cast<uint32_t>(v)); return true;
    case AM_ScanTarget::Kind::UInt32: *static_cast<uint32_t*>(t.p) = static_cast<uint32_t>(v); return true;
    case AM_ScanTarget::Kind::Float: *static_cast<float*>(t.p) = static_cast<float>(v); return true;
    case AM_ScanTarget::Kind::Double: *static_cast<double*>(t.p) = static_cast<double>(v); return true;
    default: return false;
    }
}

bool storeReal(const AM_ScanTarget& t, double v) {
    switch (t.kind) {
    case AM_ScanTarget::Kind::Float: *static_cast<float*>(t.p) = static_cast<float>(v); return true;
    case AM_ScanTarget::Kind::Double: *static_cast<double*>(t.p) = v; return true;
    default: return false;
    }
}

}  // namespace

int vSScanf(const char* text, const char* format, AM_ScanPack& pack) {
    if (text == nullptr || format == nullptr)
        return 0;
    const char* t = text;
    const char* f = format;
    while (isBlank(*t))
        ++t;
    while (isBlank(*f))
        ++f;
    int count = 0, mismatched = 0;
    bool outOfTargets = false;
    while (*t != 0 && *f != 0) {
        if (*f != '%') {
            ++f;
            ++t;
            continue;
        }
        ++f;
        while (isBlank(*t))
            ++t;
        const char d = *f;
        if (d == 0)
            break;
        ++f;
        if (std::strchr("duxXfcsS", d) == nullptr)
            continue;
        const AM_ScanTarget* target = pack.next();
        if (target == nullptr) {
            outOfTargets = true;
            break;
        }
        // A null target consumes its directive and leaves the text where it is.
        if (target->kind == AM_ScanTarget::Kind::None)
            continue;
        switch (d) {
        case 'd':
        case 'u': {
            bool negative = false;
            if (d == 'd' && *t == '-') {
                negative = true;
                ++t;
            }
            // Numbers beyond the target's range stop at its nearest end instead of wrapping.
            uint64_t v = 0;
            int digits = 0;
            for (; *t >= '0' && *t <= '9'; ++t, ++digits)
                v = std::min<uint64_t>(v * 10u + static_cast<uint64_t>(*t - '0'), uint64_t{1} << 32);
            if (digits == 0)
                break;
            const int64_t value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
            const int64_t limited = d == 'd' || target->kind == AM_ScanTarget::Kind::Int32 ? std::clamp<int64_t>(value, INT32_MIN, INT32_MAX) : std::min<int64_t>(value, UINT32_MAX);
            if (storeInteger(*target, limited))
                ++count;
            else
                ++mismatched;
            break;
        }
        case 'x':
        case 'X': {
            uint32_t v = 0;
            const int digits = parseHex(t, &v);
            t += digits;
            if (digits == 0)
                break;
            if (storeInteger(*target, v))
                ++count;
            else
                ++mismatched;
            break;
        }
        case 'f': {
            bool negative = false;
            if (*t == '-') {
                negative = true;
                ++t;
            }
            uint64_t whole = 0;
            double big = 0;
            bool useBig = false;
            int digits = 0, fractionDigits = 0;
            bool inFraction = false;
            for (;; ++t) {
                if (*t >= '0' && *t <= '9') {
                    const int digit = *t - '0';
                    if (!useBig && whole < 100000000000000000ull) {
                        whole = whole * 10 + static_cast<uint64_t>(digit);
                    } else {
                        if (!useBig)
                            big = static_cast<double>(whole);
                        useBig = true;
                        big = big * 10 + digit;
                    }
                    ++digits;
                    if (inFraction)
                        ++fractionDigits;
                } else if ((*t == '.' || *t == ',') && !inFraction) {
                    inFraction = true;
                } else {
                    break;
                }
            }
            if (digits == 0)
                break;
            static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                            1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                                            1e18, 1e19, 1e20, 1e21, 1e22, 1e23};
            double v = useBig ? big : static_cast<double>(whole);
            v /= fractionDigits <= 23 ? powers[fractionDigits] : std::pow(10.0, fractionDigits);
            if (storeReal(*target, negative ? -v : v))
                ++count;
            else
                ++mismatched;
            break;
        }
        case 'c':
            if (target->kind == AM_ScanTarget::Kind::Char) {
                *static_cast<char*>(target->p) = *t;
                ++count;
            } else if (storeInteger(*target, static_cast<unsigned char>(*t))) {
                ++count;
            } else {
                ++mismatched;
            }
            break;
        case 's': {
            const char stop = *f;
            if (target->kind != AM_ScanTarget::Kind::Buffer) {
                ++mismatched;
                while (*t != 0 && *t != stop)
                    ++t;
                break;
            }
            char* out = static_cast<char*>(target->p);
            size_t n = 0;
            // A text longer than the buffer is cut; the scan still moves past all of it.
            for (; *t != 0 && *t != stop; ++t)
                if (n + 1 < target->capacity)
                    out[n++] = *t;
            out[n] = 0;
            ++count;
            break;
        }
        case 'S': {
            logString("percent-S not supported in SScanf!");
            const char stop = *f;
            while (*t != 0 && *t != stop)
                ++t;
            break;
        }
        }
    }
    if (outOfTargets)
        log("ERROR: AM_STD::SScanf - format \"%s\" has more directives than targets", format);
    if (mismatched > 0)
        log("ERROR: AM_STD::SScanf - format \"%s\" has %d target(s) of the wrong kind", format, mismatched);
    return count;
}

}  // namespace AM_STD
