#pragma once
// What the EQ views share: port descriptors built from names, one keyboard edit as one undo
// entry, and safe numbers from the engine.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/AM_PortRecord.h"

class AM_ViewControl;

namespace AM_EQViewSupport {

// Descriptors numbered in order, each accepting the one parameter kind given with its name.
struct PortSpec {
    std::string name;
    uint32_t type;
};
std::vector<AM_PortDescriptor> makePorts(const std::vector<PortSpec>& specs);

// Sends the value to the port's parameter as one undo entry ("Change Parameter") between an
// edit gesture's begin and end, as a key press on a knob does. Without a parameter the port
// only stores the value.
void sendAsOneUndo(AM_ViewControl& control, int32_t port, float value);
// The value held to the port's parameter range (to the fallback range without a parameter).
float clampToPort(const AM_ViewControl& control, int32_t port, float value, float minimum, float maximum);
// The parameter's default, or the fallback without a parameter.
float defaultOf(const AM_ViewControl& control, int32_t port, float fallback);

// Display (meter) parameters are not pushed to their ports: reads the engine's current value
// of every connected port in first..last and hands a changed one to setPortValue.
void pollDisplayPorts(AM_ViewControl& control, int32_t first, int32_t last);

inline bool finite(const float* value) { return value != nullptr && std::isfinite(*value); }

}  // namespace AM_EQViewSupport
