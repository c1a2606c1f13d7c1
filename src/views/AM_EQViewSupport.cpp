/*
 * Links EQ views to their parameters through the view control. It builds port descriptors, sends
 * an edit as one undo step, copies current parameter values into display ports, and looks up
 * ranges and defaults. Where parameter information is absent or not finite, the range and default
 * lookups use the caller's values.
 */
#include "views/AM_EQViewSupport.h"

#include <algorithm>
#include <cstdio>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

namespace AM_EQViewSupport {

std::vector<AM_PortDescriptor> makePorts(const std::vector<PortSpec>& specs) {
    std::vector<AM_PortDescriptor> ports(specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        ports[i].index = int32_t(i);
        // A name longer than the descriptor's field is cut short but still terminated.
        std::snprintf(ports[i].name, sizeof(ports[i].name), "%s", specs[i].name.c_str());
        ports[i].typeCount = 1;
        ports[i].types[0] = specs[i].type;
    }
    return ports;
}

void sendAsOneUndo(AM_ViewControl& control, int32_t port, float value) {
    const ParamInfo* info = control.getParamInfo(port);
    AM_ViewMan* viewMan = control.getViewMan();
    // Without parameter information or a view manager the value is still set, but with no undo
    // entry or gesture.
    if (info == nullptr || viewMan == nullptr) {
        control.setNormalisedValue(port, &value);
        return;
    }
    AM_View_Interface* vi = viewMan->getViewInterface();
    viewMan->commitUndo();
    if (vi != nullptr)
        vi->setGesture(info->ParamID, 1);
    // The undo object is built before the value changes, while the control still holds the old
    // one.
    viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, &control));
    control.setNormalisedValue(port, &value);
    if (vi != nullptr)
        vi->setGesture(info->ParamID, 0);
    viewMan->commitUndo();
}

void pollDisplayPorts(AM_ViewControl& control, int32_t first, int32_t last) {
    AM_ViewMan* viewMan = control.getViewMan();
    AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    if (vi == nullptr)
        return;
    // The last port is inclusive, and a range running past the control's ports is cut off.
    for (int32_t port = first; port <= last && port < control.getNumPorts(); ++port) {
        const AM_PortRecord* record = control.getPort(port);
        if (record == nullptr || record->param == nullptr)
            continue;
        const float* value = vi->getValuePointer(record->param->ParamID);
        // A NaN compares unequal to everything, so without the finite test it would be sent on
        // every poll.
        if (value != nullptr && std::isfinite(*value) && *value != record->value)
            control.setPortValue(port, value);
    }
}

float clampToPort(const AM_ViewControl& control, int32_t port, float value, float minimum, float maximum) {
    if (const ParamInfo* info = control.getParamInfo(port); info != nullptr && std::isfinite(info->minValue) && std::isfinite(info->maxValue)) {
        // std::clamp needs ordered limits, so a parameter declared from 20 to -20 is treated as
        // -20 to 20.
        minimum = std::min(info->minValue, info->maxValue);
        maximum = std::max(info->minValue, info->maxValue);
    }
    return std::clamp(value, minimum, maximum);
}

float defaultOf(const AM_ViewControl& control, int32_t port, float fallback) {
    const ParamInfo* info = control.getParamInfo(port);
    return info != nullptr && std::isfinite(info->defaultValue) ? info->defaultValue : fallback;
}

}  // namespace AM_EQViewSupport
