/*
 * Presents one engine parameter to a VST 3 host, which sees values from 0 to 1, while the engine
 * works in plain units between minValue and maxValue. The constructor fills the host's info record
 * through the static helpers, and later conversions work from param_. Names and value texts pass
 * through two converters that stay within the given capacity, counted in output units with the
 * terminator included.
 */
#include "plugin/vst3/OvraParameter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace AM_VST3_Text {

void toUtf16(const char* text, TChar* out, int capacity) {
    if (out == nullptr || capacity <= 0)
        return;
    int n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*s != 0 && n < capacity - 1) {
        uint32_t c = *s++;
        // The lead byte tells how many continuation bytes follow, and the mask below keeps its
        // payload bits. For C3 A9, more is 1, c starts as 3 and ends as E9.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && more == 0)
            c = 0xFFFD;  // a stray continuation byte
        else
            c &= more == 3 ? 0x07u : more == 2 ? 0x0Fu : more == 1 ? 0x1Fu : 0x7Fu;
        for (; more > 0; --more) {
            // A sequence cut short becomes one U+FFFD. The offending byte is not consumed but
            // decoded afresh, and the text's terminator also fails this test, so reading never
            // runs past the end.
            if ((*s & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*s++ & 0x3Fu);
        }
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // A surrogate pair is written whole or not at all. U+1F600 leaves F600 after the
            // subtraction and becomes D83D DE00.
            if (n + 2 > capacity - 1)
                break;
            c -= 0x10000;
            out[n++] = static_cast<TChar>(0xD800 + (c >> 10));
            out[n++] = static_cast<TChar>(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = static_cast<TChar>(c > 0xFFFF ? 0xFFFD : c);
        }
    }
    out[n] = 0;
}

void toUtf8(const TChar* text, char* out, int capacity) {
    if (out == nullptr || capacity <= 0)
        return;
    int n = 0;
    auto put = [&](const char* bytes, int count) {
        // Refuses a character that does not fit whole, so the output never ends in the middle of a
        // sequence.
        if (n + count > capacity - 1)
            return false;
        std::memcpy(out + n, bytes, static_cast<size_t>(count));
        n += count;
        return true;
    };
    for (const TChar* s = text; s != nullptr && *s != 0; ++s) {
        uint32_t c = static_cast<uint16_t>(*s);
        // Looking at s[1] stays inside the text: *s is not zero, so the next unit is at worst the
        // terminator.
        if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(s[1]) - 0xDC00);
            ++s;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // an unpaired surrogate
        }
        char b[4];
        int count;
        if (c < 0x80) {
            b[0] = static_cast<char>(c), count = 1;
        } else if (c < 0x800) {
            b[0] = static_cast<char>(0xC0 | (c >> 6)), b[1] = static_cast<char>(0x80 | (c & 0x3F)), count = 2;
        } else if (c < 0x10000) {
            b[0] = static_cast<char>(0xE0 | (c >> 12)), b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            b[2] = static_cast<char>(0x80 | (c & 0x3F)), count = 3;
        } else {
            b[0] = static_cast<char>(0xF0 | (c >> 18)), b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F)), b[3] = static_cast<char>(0x80 | (c & 0x3F));
            count = 4;
        }
        if (!put(b, count))
            break;
    }
    out[n] = '\0';
}

}  // namespace AM_VST3_Text

// Automatable parameters with a published index use it as their id, the same number the editor
// passes to performEdit. The others are numbered from kInternalIdBase.
ParamID OvraParameter::idOf(const ParamInfo& p) {
    if ((p.flagBits() & AM_ParamFlag::kAutomatable) != 0 && p.publishedIndex >= 0)
        return static_cast<ParamID>(p.publishedIndex);
    return kInternalIdBase + static_cast<ParamID>(p.ParamID);
}

float OvraParameter::normalize(const ParamInfo& p, float plain) {
    const float range = p.maxValue - p.minValue;
    // Guards the division below; an empty or infinite range gives 0. With a range of -12 to 12, a
    // plain 6 gives 18 / 24 = 0.75.
    if (range == 0.0f || !std::isfinite(range))
        return 0.0f;
    const float n = (plain - p.minValue) / range;
    // NaN is caught first because clamp would let it through.
    return std::isnan(n) ? 0.0f : std::clamp(n, 0.0f, 1.0f);
}

float OvraParameter::denormalize(const ParamInfo& p, float v, bool round) {
    if (p.maxValue == p.minValue)
        return p.minValue;
    float plain = p.minValue + (p.maxValue - p.minValue) * v;
    // Rounds to the nearest whole step: for 0 to 4, v = 0.3 gives 1.2 and then 1, while 0.4 gives
    // 1.6 and then 2.
    if (round && p.kind() == AM_ParamType::kStepped)
        plain = std::floor(plain + 0.5f);
    return plain;
}

int32 OvraParameter::stepCountOf(const ParamInfo& p) {
    if (p.kind() != AM_ParamType::kStepped)
        return 0;
    const float steps = p.maxValue - p.minValue;
    // A range from a preset or a table can be anything; a host wants a sane count.
    return steps >= 0.0f && steps < 2.0e9f ? static_cast<int32>(steps) : 0;
}

OvraParameter::OvraParameter(const ParamInfo& p) : param_(p) {
    info.id = idOf(p);
    info.stepCount = stepCountOf(p);
    if (p.kind() == AM_ParamType::kMeter)
        info.flags |= ParameterInfo::kIsReadOnly;
    // Unit 0 is the root unit in VST 3, so owner 0 becomes unit 1.
    info.unitId = p.ownerIndex + 1;
    if ((p.flags & AM_ParamFlag::kAutomatable) != 0)
        info.flags |= ParameterInfo::kCanAutomate;
    info.defaultNormalizedValue = normalize(p, p.defaultValue);
    const std::string longName(p.longNameText());
    const std::string shortName(p.shortNameText());
    AM_VST3_Text::toUtf16(longName.c_str(), info.title, 61);
    AM_VST3_Text::toUtf16(shortName.c_str(), info.shortTitle, 33);
    info.units[0] = 0;
    valueNormalized = info.defaultNormalizedValue;
}

ParamValue OvraParameter::toPlain(ParamValue v) const {
    return denormalize(param_, static_cast<float>(v), true);
}

ParamValue OvraParameter::toNormalized(ParamValue plain) const {
    return normalize(param_, static_cast<float>(plain));
}

void OvraParameter::toString(ParamValue v, String128 string) const {
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f", toPlain(v));
    AM_VST3_Text::toUtf16(text, string, 33);
}

bool OvraParameter::fromString(const TChar* string, ParamValue& v) const {
    char text[256];
    AM_VST3_Text::toUtf8(string, text, sizeof(text));
    double number = 0.0;
    const int read = std::sscanf(text, "%lf", &number);
    // Text with nothing to read gives EOF and is refused. Text that does not start with a number
    // gives 0 and is taken as a plain 0, then normalized like any other value.
    if (read == EOF)
        return false;
    v = read == 1 ? toNormalized(number) : toNormalized(0.0);
    return true;
}
