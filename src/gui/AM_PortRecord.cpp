/*
 * Checks a parameter's type against a port's list; a port that lists no types accepts nothing.
 */
#include "gui/AM_PortRecord.h"

bool AM_PortDescriptor::accepts(uint32_t parameterType) const {
    for (int32_t i = 0; i < typeCount && i < kMaximumTypes; ++i) {
        const uint32_t t = types[i];
        if (t > 255 ? t == parameterType : t == (parameterType & 0xFFu))
            return true;
    }
    return false;
}
