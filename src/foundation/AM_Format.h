#pragma once
// Locale-free text formatting and scanning: the printf-like engine (`sprintv`), the scanf-like
// engine (`SScanf`), the number writers and the float sanity check. The decimal point is always
// '.', the scanner also takes ','. Every output is bounded by its target's capacity and always
// zero-terminated; a format that would write past the end is cut.
// Values are passed as typed C++ arguments and gathered into a small pack on the caller's
// stack, so a directive without a value prints nothing (and is logged) instead of reading
// garbage. Every function here may be called from any thread.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

class AM_String;

namespace AM_STD {

// One value handed to a formatting call, remembering what kind of value it was.
struct AM_Arg {
    enum class Kind : uint8_t { Int, Int64, UInt64, Double, Text, TextView, WideString, FloatPtr, Pointer };

    Kind kind = Kind::Int;
    union {
        int64_t i;
        double d;
        const char* s;
        const AM_String* w;
        const float* fv;
        const void* p;
    };
    size_t length = 0;  // for TextView only

    AM_Arg() : i(0) {}
    template <std::integral T>
    AM_Arg(T v) : kind(sizeof(T) < 8 ? Kind::Int : (std::is_signed_v<T> ? Kind::Int64 : Kind::UInt64)),
                  i(static_cast<int64_t>(v)) {}
    template <typename T>
        requires std::is_enum_v<T>
    AM_Arg(T v) : AM_Arg(static_cast<std::underlying_type_t<T>>(v)) {}
    template <std::floating_point T>
    AM_Arg(T v) : kind(Kind::Double), d(static_cast<double>(v)) {}
    AM_Arg(const char* text) : kind(Kind::Text), s(text) {}
    AM_Arg(std::nullptr_t) : kind(Kind::Text), s(nullptr) {}
    AM_Arg(const std::string& text) : kind(Kind::Text), s(text.c_str()) {}
    AM_Arg(std::string_view text) : kind(Kind::TextView), s(text.data()), length(text.size()) {}
    AM_Arg(const AM_String* text) : kind(Kind::WideString), w(text) {}
    AM_Arg(const AM_String& text) : kind(Kind::WideString), w(&text) {}
    AM_Arg(const float* four) : kind(Kind::FloatPtr), fv(four) {}
    template <typename T>
        requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, float> &&
                 !std::is_same_v<std::remove_cv_t<T>, AM_String>)
    AM_Arg(T* pointer) : kind(Kind::Pointer), p(pointer) {}
};

// The values of one call, consumed in format order.
struct AM_ArgPack {
    std::span<const AM_Arg> slots;
    size_t cursor = 0;
    // Directives that found no value, or a value they cannot print; reported after the call.
    int missing = 0;
    int mismatched = 0;

    const AM_Arg* next() {
        if (cursor >= slots.size()) {
            ++missing;
            return nullptr;
        }
        return &slots[cursor++];
    }
};

// One target handed to a scanning call. Text targets always carry their capacity: pass a char
// array or a std::span<char>; a char pointer is the single character of %c.
struct AM_ScanTarget {
    enum class Kind : uint8_t { None, Int32, UInt32, Float, Double, Char, Buffer };

    Kind kind = Kind::None;
    void* p = nullptr;
    size_t capacity = 0;

    AM_ScanTarget(std::nullptr_t) {}
    AM_ScanTarget(int32_t* v) : kind(v ? Kind::Int32 : Kind::None), p(v) {}
    AM_ScanTarget(uint32_t* v) : kind(v ? Kind::UInt32 : Kind::None), p(v) {}
    AM_ScanTarget(float* v) : kind(v ? Kind::Float : Kind::None), p(v) {}
    AM_ScanTarget(double* v) : kind(v ? Kind::Double : Kind::None), p(v) {}
    // A single character, for %c.
    AM_ScanTarget(char* v) : kind(v ? Kind::Char : Kind::None), p(v) {}
    AM_ScanTarget(std::span<char> buffer)
        : kind(buffer.empty() ? Kind::None : Kind::Buffer), p(buffer.data()), capacity(buffer.size()) {}
};

// A char array becomes a text target with its capacity, not a single character.
template <size_t N>
AM_ScanTarget scanTarget(char (&buffer)[N]) {
    return AM_ScanTarget(std::span<char>(buffer, N));
}
template <typename T>
AM_ScanTarget scanTarget(T&& target) {
    return AM_ScanTarget(target);
}

struct AM_ScanPack {
    std::span<const AM_ScanTarget> slots;
    size_t cursor = 0;
    int missing = 0;

    const AM_ScanTarget* next() {
        if (cursor >= slots.size()) {
            ++missing;
            return nullptr;
        }
        return &slots[cursor++];
    }
};

// Walks the format as the value packer does: reports a malformed precision ("%.-1f", "%.3x") as
// "format mismatch error" on the standard output and returns the number of directives that take
// a value.
int packArguments(AM_ArgPack& pack, const char* format, bool scanner);

// The formatting engine. Writes at most capacity - 1 characters and a terminator; returns the
// length written (without the terminator). A null target or format logs and returns 0.
size_t vsprintv(char* target, size_t capacity, const char* format, AM_ArgPack& pack);

template <typename... Args>
size_t sprintv(char* target, size_t capacity, const char* format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        AM_ArgPack pack;
        return vsprintv(target, capacity, format, pack);
    } else {
        const AM_Arg slots[] = {AM_Arg(args)...};
        AM_ArgPack pack{slots};
        return vsprintv(target, capacity, format, pack);
    }
}
template <size_t N, typename... Args>
size_t sprintv(char (&target)[N], const char* format, const Args&... args) {
    return sprintv(static_cast<char*>(target), N, format, args...);
}
template <typename... Args>
size_t sprintv(std::span<char> target, const char* format, const Args&... args) {
    return sprintv(target.data(), target.size(), format, args...);
}
// Formats into a new string (no length limit besides memory).
std::string vformatString(const char* format, AM_ArgPack& pack);
template <typename... Args>
std::string formatString(const char* format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        AM_ArgPack pack;
        return vformatString(format, pack);
    } else {
        const AM_Arg slots[] = {AM_Arg(args)...};
        AM_ArgPack pack{slots};
        return vformatString(format, pack);
    }
}

// The scanning engine: returns the number of conversions that read something.
int vSScanf(const char* text, const char* format, AM_ScanPack& pack);

template <typename... Targets>
int SScanf(const char* text, const char* format, Targets&&... targets) {
    if constexpr (sizeof...(Targets) == 0) {
        AM_ScanPack pack;
        return vSScanf(text, format, pack);
    } else {
        const AM_ScanTarget slots[] = {scanTarget(targets)...};
        AM_ScanPack pack{slots};
        return vSScanf(text, format, pack);
    }
}

// Reads hexadecimal digits from the start of the text; returns how many it read and stores their
// value (modulo 2^32) only when it read at least one.
int parseHex(const char* text, uint32_t* target);

// Number writers. Each writes a zero-terminated text of at most capacity - 1 characters and
// returns its length; a text that does not fit is cut.
int ItoA(char* target, size_t capacity, int32_t value, int minimumDigits = 0);
int UtoA(char* target, size_t capacity, uint32_t value);
int ItoX(char* target, size_t capacity, uint32_t value);
int FtoA(char* target, size_t capacity, double value, int decimals);
template <size_t N>
int ItoA(char (&target)[N], int32_t value, int minimumDigits = 0) { return ItoA(target, N, value, minimumDigits); }
template <size_t N>
int UtoA(char (&target)[N], uint32_t value) { return UtoA(target, N, value); }
template <size_t N>
int ItoX(char (&target)[N], uint32_t value) { return ItoX(target, N, value); }
template <size_t N>
int FtoA(char (&target)[N], double value, int decimals) { return FtoA(target, N, value, decimals); }

// The most decimals FtoA writes; a larger request is cut to this.
inline constexpr int kMaxDecimals = 100;

// Float sanity check: 0 normal, 1 infinity, 2 NaN, 3 magnitude above 100000. Logs its finding
// under the check name unless the name is null.
int testFloat(const char* checkName, float value);

}  // namespace AM_STD
