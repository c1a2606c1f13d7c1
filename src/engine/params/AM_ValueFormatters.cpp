/*
 * Turns a parameter value into display text, with the unit chosen by the formatter object and the
 * layout by the descriptor's kind. A caller looks a formatter up with find on the first node of
 * the chain that AM_createValueFormatters builds, then calls valueToString with a descriptor, a
 * value and a buffer. Each numeric formatter handles stepped and continuous kinds itself and hands
 * other kinds to genericToString, which may ask the host for its parameter provider. Thresholds
 * are tested on the value before printf-style rounding, so a number just below a limit keeps the
 * decimals of the lower band. Formatting changes no formatter state; the result exists only in the
 * caller's buffer.
 */
#include "engine/params/AM_ValueFormatters.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_IParameterProvider.h"
#include "foundation/AM_Format.h"

namespace {

// floor(v + 0.5) and v cut toward zero, as integers; values beyond the integers saturate and a
// value that is not a number counts as 0, so no conversion is undefined.
int32_t toInt(double v) {
    // NaN fails both range comparisons below, so it has to be caught first or it would reach the
    // cast.
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (v <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}
// Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2. The sum is made in double
// because in float the largest value below 0.5 plus 0.5 would round to 1.
int32_t rounded(float v) { return toInt(std::floor(static_cast<double>(v) + 0.5)); }
int32_t truncated(float v) { return toInt(static_cast<double>(v)); }

template <typename... Args>
void write(std::span<char> text, const char* format, const Args&... args) {
    // An empty span has no room even for a terminator, so nothing is written.
    if (!text.empty())
        AM_STD::sprintv(text.data(), text.size(), format, args...);
}

// XY coordinates count as continuous here, so the unit formatters give them the same decimals as
// ordinary continuous parameters.
bool continuousKind(const ParamInfo& d) {
    const uint32_t k = d.kind();
    return k == AM_ParamType::kContinuous || k == AM_ParamType::kXYCoordinate;
}

}  // namespace

AM_ValueToStringObject::AM_ValueToStringObject(const char* name) {
    const char* text = name != nullptr ? name : "noSetATValueToStringObject";
    std::strncpy(name_, text, kNameLength);
    // strncpy adds no terminator when the name has 31 characters or more, so the last byte is set
    // explicitly.
    name_[kNameLength] = 0;
}

// Recursion through both child and sibling means that a search covers only what follows the
// starting node; begin at the first formatter to reach them all. A null result means that no name
// matched.
AM_ValueToStringObject* AM_ValueToStringObject::find(const char* name) {
    if (name == nullptr)
        return nullptr;
    // The comparison spans all 32 bytes including the terminator, so a name that was cut at 31
    // characters is found by its cut form and not by the longer one.
    if (std::strncmp(name_, name, sizeof(name_)) == 0)
        return this;
    // A child or sibling that is not a formatter makes the cast yield null, which ends the search
    // along that link.
    if (auto* child = dynamic_cast<AM_ValueToStringObject*>(getFirstChild()))
        if (AM_ValueToStringObject* found = child->find(name))
            return found;
    if (auto* next = dynamic_cast<AM_ValueToStringObject*>(getNextSibling()))
        return next->find(name);
    return nullptr;
}

// The flags are read only once a tracked control is known to exist. Without a host the answer is
// false, so formatting works without a view manager, in the normal precision.
bool AM_ValueToStringObject::fineMode(AM_ValueFormatterHost* viewMan) {
    return viewMan != nullptr && viewMan->hasTrackedControl() && (viewMan->getTrackedMouseDownFlags() & 1u) != 0;
}

void AM_ValueToStringObject::valueToString(AM_ValueFormatterHost* viewMan, const ParamInfo* descriptor,
                                           const float* value, std::span<char> text) {
    if (descriptor != nullptr && value != nullptr)
        genericToString(viewMan, *descriptor, *value, text);
}

void AM_ValueToStringObject::genericToString(AM_ValueFormatterHost* viewMan, const ParamInfo& descriptor, float v,
                                             std::span<char> text) {
    switch (descriptor.kind()) {
    // The generic rule cuts stepped values where the unit formatters round them: 2.7 becomes "2"
    // here but "3dB" in the decibel formatter.
    case AM_ParamType::kStepped:
        write(text, "%d", truncated(v));
        return;
    case AM_ParamType::kContinuous:
    case AM_ParamType::kXYCoordinate:
        write(text, "%.2f", v);
        return;
    // The value is itself a parameter index, with -1 for no reference. The text joins the owning
    // module's short name and the target's long name. If the provider, target or module cannot be
    // had, text keeps its former content, so the caller should not assume that it was written.
    case AM_ParamType::kParamReference: {
        const int32_t index = truncated(v);
        if (index == -1) {
            write(text, "none");
            return;
        }
        AM_IParameterProvider* provider = viewMan != nullptr ? viewMan->getParameterProvider() : nullptr;
        if (provider == nullptr)
            return;
        const ParamInfo* target = provider->getParamInfo(index, false);
        if (target == nullptr)
            return;
        const AM_ModuleEntry* module = provider->getModule(target->ownerIndex);
        if (module == nullptr)
            return;
        // The length is bounded by the array's size, so a short name that fills its array without
        // a terminator is still read within bounds.
        const std::string_view shortName(module->shortName, strnlen(module->shortName, sizeof(module->shortName)));
        write(text, "%s: %s", shortName, target->longNameText());
        return;
    }
    default:
        write(text, "unknown value");
        return;
    }
}

// Decimals shrink as the ratio grows: 1.5 gives "1.50 : 1", 4 gives "4.0 : 1" and 20 gives "20 :
// 1". The stepped form has no spaces around the colon.
void AM_RatioValueToStringObject::valueToString(AM_ValueFormatterHost* viewMan, const ParamInfo* d, const float* value,
                                                std::span<char> text) {
    if (d == nullptr || value == nullptr)
        return;
    const float v = *value;
    if (d->kind() == AM_ParamType::kStepped)
        write(text, "%d:1", rounded(v));
    else if (!continuousKind(*d))
        genericToString(viewMan, *d, v, text);
    else if (v >= 10.0f)
        write(text, "%.0f : 1", v);
    else if (v >= 2.0f)
        write(text, "%.1f : 1", v);
    else
        write(text, "%.2f : 1", v);
}

namespace {

// A value in a base unit that switches to the unit a thousand times larger from 1000 on:
// whole numbers for stepped parameters, otherwise fewer decimals as the value grows.
struct ThousandsUnit {
    const char* steppedBase;    // "%dHz"
    const char* large;          // "%.2fkHz", the value divided by 1000
    const char* hundreds;       // from 100
    const char* middle;         // from middleFrom
    const char* small;          // below middleFrom
    // The limit differs per unit: 5 prints as "5.00Hz" but as "5.0ms".
    float middleFrom;
};

// `generic` formats the kinds that are neither stepped nor continuous.
template <typename Generic>
void thousandsToString(const ThousandsUnit& unit, const ParamInfo* d, const float* value, std::span<char> text,
                       Generic generic) {
    if (d == nullptr || value == nullptr)
        return;
    const float v = *value;
    if (d->kind() == AM_ParamType::kStepped) {
        // The limit is tested after rounding, so a stepped 999.6 becomes 1000 and prints as
        // "1.00kHz", while a continuous 999.6 stays in the hundreds form and prints as "1000Hz".
        const int32_t n = rounded(v);
        if (n >= 1000)
            write(text, unit.large, v / 1000.0f);
        else
            write(text, unit.steppedBase, n);
    } else if (!continuousKind(*d)) {
        generic(v);
    } else if (v >= 1000.0f) {
        write(text, unit.large, v / 1000.0f);
    } else if (v >= 100.0f) {
        write(text, unit.hundreds, v);
    } else if (v >= unit.middleFrom) {
        write(text, unit.middle, v);
    } else {
        // Negative values end up here whatever their size, because the limits compare the signed
        // value: -2000 Hz prints as "-2000.00Hz".
        write(text, unit.small, v);
    }
}

constexpr ThousandsUnit kHertz{"%dHz", "%.2fkHz", "%.0fHz", "%.1fHz", "%.2fHz", 10.0f};
constexpr ThousandsUnit kMilliseconds{"%dms", "%.2fs", "%.0fms", "%.1fms", "%.2fms", 1.0f};

}  // namespace

void AM_HertzValueToStringObject::valueToString(AM_ValueFormatterHost* viewMan, const ParamInfo* d, const float* value,
                                                std::span<char> text) {
    // The lambda may dereference d because thousandsToString returns on a null descriptor before
    // it calls generic.
    thousandsToString(kHertz, d, value, text, [&](float v) { genericToString(viewMan, *d, v, text); });
}

void AM_MsecValueToStringObject::valueToString(AM_ValueFormatterHost* viewMan, const ParamInfo* d, const float* value,
                                               std::span<char> text) {
    thousandsToString(kMilliseconds, d, value, text, [&](float v) { genericToString(viewMan, *d, v, text); });
}

// Fine mode fixes two decimals for continuous kinds, so small drags stay visible: 42.25 shows as
// "42.25%" instead of "42%". Stepped values ignore it.
void AM_PercentValueToStringObject::valueToString(AM_ValueFormatterHost* viewMan, const ParamInfo* d,
                                                  const float* value, std::span<char> text) {
    if (d == nullptr || value == nullptr)
        return;
    const float v = *value;
    if (d->kind() == AM_ParamType::kStepped)
        write(text, "%d%%", rounded(v));
    else if (!continuousKind(*d))
        genericToString(viewMan, *d, v, text);
    else if (fineMode(viewMan))
        write(text, "%.2f%%", v);
    else if (v >= 10.0f)
        write(text, "%.0f%%", v);
    else
        write(text, "%.1f%%", v);
}

void AM_MixValueToStringObject::valueToString(AM_ValueFormatterHost* viewMan, const ParamInfo* d, const float* value,
                                              std::span<char> text) {
    if (d == nullptr || value == nullptr)
        return;
    const float v = *value;
    const uint32_t k = d->kind();
    if (k != AM_ParamType::kStepped && !continuousKind(*d)) {
        genericToString(viewMan, *d, v, text);
        return;
    }
    const int32_t n = rounded(v);
    // Whole numbers are used only when they hide no more than 0.005: 30 gives "70 : 30", but 30.4
    // gives "69.60 : 30.40". Fine mode takes the decimal form even for 30, and stepped parameters
    // follow the same rule.
    if (!fineMode(viewMan) && std::fabs(static_cast<double>(v) - n) <= 0.005)
        write(text, "%d : %d", 100 - n, n);
    else
        write(text, "%.2f : %.2f", 100.0f - v, v);
}

void AM_BalanceValueToStringObject::valueToString(AM_ValueFormatterHost* viewMan, const ParamInfo* d,
                                                  const float* value, std::span<char> text) {
    if (d == nullptr || value == nullptr)
        return;
    const float v = *value;
    if (d->kind() != AM_ParamType::kStepped && !continuousKind(*d)) {
        genericToString(viewMan, *d, v, text);
        return;
    }
    // Each side stays at 100 until the value passes the centre away from it, then falls twice as
    // fast as the value moves. For 30, left is min(100, 140) = 100 and right is 60, shown as "100
    // : 60"; 50 gives "100 : 100".
    const float left = std::fmin(100.0f, 2.0f * (100.0f - v));
    const float right = std::fmin(100.0f, 2.0f * v);
    if (fineMode(viewMan))
        write(text, "%.1f : %.1f", left, right);
    else
        write(text, "%d : %d", rounded(left), rounded(right));
}

void AM_DBValueToStringObject::valueToString(AM_ValueFormatterHost* viewMan, const ParamInfo* d, const float* value,
                                             std::span<char> text) {
    if (d == nullptr || value == nullptr)
        return;
    const float v = *value;
    // The magnitude picks the decimals so that cuts and boosts look alike: -12.34 gives "-12.3dB"
    // and 12.34 gives "12.3dB".
    const float magnitude = std::fabs(v);
    if (d->kind() == AM_ParamType::kStepped)
        write(text, "%ddB", rounded(v));
    else if (!continuousKind(*d))
        genericToString(viewMan, *d, v, text);
    else if (magnitude >= 99.9999f)
        write(text, "%.0fdB", v);
    else if (magnitude >= 10.0f)
        write(text, "%.1fdB", v);
    else
        write(text, "%.2fdB", v);
}

void AM_IpsValueToStringObject::valueToString(AM_ValueFormatterHost* viewMan, const ParamInfo* d, const float* value,
                                              std::span<char> text) {
    if (d == nullptr || value == nullptr)
        return;
    const float v = *value;
    const float magnitude = std::fabs(v);
    if (d->kind() == AM_ParamType::kStepped)
        write(text, "%dips", rounded(v));
    else if (!continuousKind(*d))
        genericToString(viewMan, *d, v, text);
    else if (magnitude >= 50.0f)
        write(text, "%.0fips", v);
    else if (magnitude >= 10.0f)
        write(text, "%.1fips", v);
    else
        write(text, "%.2fips", v);
}

// Only the pointers are kept, so the texts must outlive the formatter, as string literals do.
AM_BtnValueToStringObject::AM_BtnValueToStringObject(const char* name, const char* offText, const char* onText)
    : AM_ValueToStringObject(name), offText_(offText != nullptr ? offText : ""), onText_(onText != nullptr ? onText : "") {}

void AM_BtnValueToStringObject::valueToString(AM_ValueFormatterHost* viewMan, const ParamInfo* d, const float* value,
                                              std::span<char> text) {
    if (d == nullptr || value == nullptr)
        return;
    if (d->kind() != AM_ParamType::kStepped) {
        genericToString(viewMan, *d, *value, text);
        return;
    }
    // The value is cut toward zero before the test, so the on text starts at 1: 0.9 still shows
    // the off text.
    write(text, truncated(*value) > 0 ? onText_ : offText_);
}

void AM_EmptyValueToStringObject::valueToString(AM_ValueFormatterHost*, const ParamInfo* d, const float* value,
                                                std::span<char> text) {
    if (d != nullptr && value != nullptr)
        write(text, "");
}

// The caller owns the returned chain. The names are the keys that find compares, so renaming one
// breaks lookups by the old name, and a new formatter must be added here to be found.
AM_ValueToStringObject* AM_createValueFormatters() {
    auto* first = new AM_ValueToStringObject("generic");
    first->addSibling(new AM_RatioValueToStringObject("ratio"));
    first->addSibling(new AM_HertzValueToStringObject("hertz"));
    first->addSibling(new AM_MsecValueToStringObject("msec"));
    first->addSibling(new AM_PercentValueToStringObject("percent"));
    first->addSibling(new AM_MixValueToStringObject("mix"));
    first->addSibling(new AM_BalanceValueToStringObject("balance"));
    first->addSibling(new AM_DBValueToStringObject("dbval"));
    first->addSibling(new AM_IpsValueToStringObject("ips"));
    first->addSibling(new AM_BtnValueToStringObject("onoff", "Off", "On"));
    first->addSibling(new AM_EmptyValueToStringObject("empty"));
    first->addSibling(new AM_BtnValueToStringObject("onetwo", "1", "2"));
    first->addSibling(new AM_BtnValueToStringObject("bipolarUnipolar", "Bipolar", "Unipolar"));
    return first;
}
