#pragma once
// The directive walk shared by the formatting engine and the log engine. Private to the
// foundation library: callers use AM_Format.h and AM_Log.h.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/AM_Format.h"

namespace AM_STD::detail {

// Digit writers used by both engines; each returns the number of characters written into a
// work buffer of at least 32 characters.
int writeSigned(char* work, int64_t value);
int writeUnsigned(char* work, uint64_t value);
int writeHex(char* work, uint64_t value, bool upper);
// FtoA into a work buffer of at least kFtoAWork characters (not terminated).
inline constexpr int kFtoAWork = 1 + 320 + 1 + kMaxDecimals + 8;
int writeDecimal(char* work, double value, int decimals);
// The note name of n modulo 12 followed by the octave n / 12 (rounded down).
int writeNoteName(char* work, int64_t note);

// Converts an AM_String to the code page for %S; returns false when the string has no text
// (after failing the assertion check, which is caught here) and leaves out an empty or
// over-long text.
bool wideText(const AM_String* string, std::string& out);

// The engine's two flavours differ in a few directives.
enum class Flavour { Format, Log };

// Float value of a slot for %f / %v; false when the slot holds no number.
inline bool doubleOf(const AM_Arg& a, double& v) {
    switch (a.kind) {
    case AM_Arg::Kind::Double: v = a.d; return true;
    case AM_Arg::Kind::Int: v = static_cast<double>(static_cast<int32_t>(a.i)); return true;
    case AM_Arg::Kind::Int64: v = static_cast<double>(a.i); return true;
    case AM_Arg::Kind::UInt64: v = static_cast<double>(static_cast<uint64_t>(a.i)); return true;
    default: return false;
    }
}

// Writes the four floats of %v (null prints "NULL"); logMode runs each through the float check.
template <class Out>
void writeFourFloats(Out& out, const float* four, bool logMode);
// Writes one %f value. With a check name (the log engine) the value is converted to single
// precision and run through the float check first; an infinity prints "inf", a NaN "NaN".
template <class Out>
void writeFloat(Out& out, double value, int decimals, const char* checkName);

inline void formatMismatch() {
    std::fputs("format mismatch error\n", stdout);
    std::fflush(stdout);
}

template <class Out>
void writeWork(Out& out, const char* work, int n) {
    for (int k = 0; k < n; ++k)
        out.put(work[k]);
}

template <class Out>
void writeFloat(Out& out, double value, int decimals, const char* checkName) {
    char work[kFtoAWork];
    if (checkName != nullptr) {
        float f;
        if (value != value)
            f = __builtin_nanf("");
        else if (value > 3.4028234663852886e38)
            f = __builtin_inff();
        else if (value < -3.4028234663852886e38)
            f = -__builtin_inff();
        else
            f = static_cast<float>(value);
        const int check = testFloat(checkName, f);
        if (check == 1) {
            writeWork(out, "inf", 3);
            return;
        }
        if (check == 2) {
            writeWork(out, "NaN", 3);
            return;
        }
        value = f;
    }
    writeWork(out, work, writeDecimal(work, value, decimals));
}

template <class Out>
void writeFourFloats(Out& out, const float* four, bool logMode) {
    if (four == nullptr) {
        writeWork(out, "NULL", 4);
        return;
    }
    for (int k = 0; k < 4; ++k) {
        if (k > 0)
            out.put(' ');
        writeFloat(out, four[k], 2, logMode ? "logging" : nullptr);
    }
}

// The walk. Out provides put(char) for directive output, text(char) for characters that may
// end a log piece (ordinary characters and the characters of %s and %S) and textRun for a
// stretch of those.
template <class Out>
void runFormat(Out& out, const char* format, AM_ArgPack& pack, Flavour flavour) {
    const bool logMode = flavour == Flavour::Log;
    char work[40];
    const char* f = format;
    while (*f != 0) {
        if (*f != '%') {
            const char* end = ::strchrnul(f, '%');
            out.textRun(f, static_cast<size_t>(end - f));
            f = end;
            continue;
        }
        ++f;
        const char d = *f;
        if (d == 0)
            break;
        ++f;
        switch (d) {
        case 'd':
        case 'u':
        case 'x':
        case 'X':
        case 'c':
        case 'm':
        case 'M': {
            const AM_Arg* a = pack.next();
            if (a == nullptr)
                break;
            int64_t v = 0;
            bool wide = false, isUnsigned = false;
            switch (a->kind) {
            case AM_Arg::Kind::Int: v = static_cast<int32_t>(a->i); break;
            case AM_Arg::Kind::Int64: v = a->i; wide = true; break;
            case AM_Arg::Kind::UInt64: v = a->i; wide = isUnsigned = true; break;
            case AM_Arg::Kind::Double: {
                const double x = a->d;
                v = x != x ? 0 : x >= 9.2e18 ? INT64_MAX : x <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(x);
                wide = v < INT32_MIN || v > INT32_MAX;
                break;
            }
            case AM_Arg::Kind::Pointer:
                if (d == 'x' || d == 'X') {
                    v = static_cast<int64_t>(reinterpret_cast<uintptr_t>(a->p));
                    wide = isUnsigned = true;
                    break;
                }
                [[fallthrough]];
            default: ++pack.mismatched; continue;
            }
            int n = 0;
            switch (d) {
            case 'd':
                n = isUnsigned ? writeUnsigned(work, static_cast<uint64_t>(v)) : writeSigned(work, v);
                break;
            case 'u':
                n = writeUnsigned(work, wide ? static_cast<uint64_t>(v) : static_cast<uint32_t>(v));
                break;
            case 'x':
            case 'X':
                n = writeHex(work, wide ? static_cast<uint64_t>(v) : static_cast<uint32_t>(v), d == 'X');
                break;
            case 'c': work[0] = static_cast<char>(v & 0xff); n = 1; break;
            default: n = writeNoteName(work, v); break;
            }
            writeWork(out, work, n);
            break;
        }
        case 's': {
            const AM_Arg* a = pack.next();
            if (a == nullptr)
                break;
            if (a->kind == AM_Arg::Kind::Text) {
                const char* s = a->s != nullptr ? a->s : "NULL";
                out.textRun(s, std::strlen(s));
            } else if (a->kind == AM_Arg::Kind::TextView) {
                out.textRun(a->s, a->length);
            } else {
                ++pack.mismatched;
            }
            break;
        }
        case 'S': {
            const AM_Arg* a = pack.next();
            if (a == nullptr)
                break;
            if (a->kind != AM_Arg::Kind::WideString) {
                ++pack.mismatched;
                break;
            }
            if (a->w == nullptr) {
                writeWork(out, "NULL", 4);
                break;
            }
            std::string narrow;
            if (wideText(a->w, narrow))
                out.textRun(narrow.data(), narrow.size());
            break;
        }
        case 'f': {
            const AM_Arg* a = pack.next();
            double v;
            if (a == nullptr)
                break;
            if (!doubleOf(*a, v)) {
                ++pack.mismatched;
                break;
            }
            writeFloat(out, v, 2, logMode ? "printfdouble" : nullptr);
            break;
        }
        case '.': {
            bool negative = false;
            if (*f == '-') {
                negative = true;
                ++f;
            }
            int digits = 0, precision = 0;
            while (*f >= '0' && *f <= '9') {
                if (precision <= kMaxDecimals)
                    precision = precision * 10 + (*f - '0');
                ++digits;
                ++f;
            }
            if (*f == 'f' && !negative) {
                // "%.f" has no digits: it prints with the default two decimals.
                ++f;
                const AM_Arg* a = pack.next();
                double v;
                if (a == nullptr)
                    break;
                if (!doubleOf(*a, v)) {
                    ++pack.mismatched;
                    break;
                }
                writeFloat(out, v, digits == 0 ? 2 : (precision > kMaxDecimals ? kMaxDecimals : precision),
                           logMode ? "printfdouble" : nullptr);
            } else {
                formatMismatch();
            }
            break;
        }
        case 'v': {
            const AM_Arg* a = pack.next();
            if (a == nullptr)
                break;
            if (a->kind != AM_Arg::Kind::FloatPtr) {
                ++pack.mismatched;
                break;
            }
            writeFourFloats(out, a->fv, logMode);
            break;
        }
        case '%': out.text('%'); break;
        default:
            if (logMode) {
                // The log drops the unknown letter and the character after it.
                if (*f != 0)
                    ++f;
            } else {
                out.text(d);
            }
            break;
        }
    }
}

}  // namespace AM_STD::detail
