#pragma once
// Normalised parameter values as hosts pass them. A value is taken when it is a number within
// 0..1, a rounding's width beyond clamped to the range; anything else (NaN, an infinity, 1e30)
// leaves the parameter as it was and is logged with the call and the parameter, at most once a
// second per limiter (each plug-in instance has one for all its routes). Any thread, the audio
// thread included: allocates nothing.
#include <algorithm>
#include <cstdint>

#include "foundation/AM_LogLimiter.h"

namespace AM_HostValue {

// True with the value in out when the host's value is usable.
inline bool take(double value, AM_LogLimiter& refusals, const char* call, int64_t id, float& out) {
    constexpr double kSlack = 1e-3;
    if (value >= -kSlack && value <= 1.0 + kSlack) {
        out = std::clamp(static_cast<float>(value), 0.0f, 1.0f);
        return true;
    }
    AM_STD::logLimited(refusals, "ERROR: %s - the value %f for parameter %d is not a normalised value, ignored", call,
                       value, id);
    return false;
}

}  // namespace AM_HostValue
