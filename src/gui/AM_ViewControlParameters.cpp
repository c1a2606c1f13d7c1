// The control base's parameter services: the learnable parameters, what a control takes from
// drags of parameters and modulation sources, assigning a dropped source, and moving the ports
// to another module.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

namespace {

AM_View_Interface* viewInterfaceOf(const AM_ViewControl& control) {
    AM_ViewMan* viewMan = control.getViewMan();
    return viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
}

bool isSourceSelector(const ParamInfo* param) {
    return param != nullptr && (param->flags & AM_ParamFlag::kModSourceSelector) != 0 &&
           (param->flags & AM_ParamFlag::kNotASourceSelector) == 0;
}

bool rangeHolds(const ParamInfo* param, int32_t index) {
    const float value = float(index);
    return index >= 0 && value >= std::min(param->minValue, param->maxValue) && value <= std::max(param->minValue, param->maxValue);
}

// The source's index: the given one when it names a source, else the name's; -1 when neither.
int32_t resolveSource(const AM_ViewControl& control, const char* name, int32_t index) {
    AM_View_Interface* vi = viewInterfaceOf(control);
    if (vi == nullptr)
        return index >= 0 ? index : -1;
    return vi->moduleNameToIndex(name, index);
}

}  // namespace

void AM_ViewControl::collectParameters(std::vector<const ParamInfo*>& list) {
    for (int32_t port = 0; port < getNumPorts() && port < kMenuPorts; ++port) {
        const ParamInfo* param = ports_[size_t(port)].param;
        if (isMidiLearnable(param) && std::find(list.begin(), list.end(), param) == list.end())
            list.push_back(param);
    }
}

bool AM_ViewControl::acceptsParameter(int32_t kind, const char* name, int32_t index, const ParamInfo* param) {
    if (kind == kAssignParameter) {
        if (param == nullptr)
            return false;
        for (const AM_PortRecord& port : ports_)
            if (port.descriptor != nullptr && port.descriptor->accepts(param->type))
                return true;
        return false;
    }
    if (kind != kAssignSource)
        return false;
    const int32_t source = resolveSource(*this, name, index);
    if (source < 0)
        return false;
    for (const AM_PortRecord& port : ports_)
        if (isSourceSelector(port.param) && rangeHolds(port.param, source))
            return true;
    return false;
}

bool AM_ViewControl::acceptsModulationTarget(int32_t kind, const char* name, int32_t* index) {
    return kind == kAssignTarget && findAssignableParameter(kind, name, index) != nullptr;
}

const ParamInfo* AM_ViewControl::findAssignableParameter(int32_t kind, const char* name, int32_t* index) {
    const int32_t given = index != nullptr ? *index : -1;
    const int32_t source = kind == kAssignParameter ? -1 : resolveSource(*this, name, given);
    if (kind == kAssignTarget && index != nullptr && source >= 0)
        *index = source;
    for (const AM_PortRecord& port : ports_) {
        const ParamInfo* param = port.param;
        if (param == nullptr)
            continue;
        switch (kind) {
        case kAssignTarget:
            if ((param->flags & AM_ParamFlag::kMidiLearn) != 0)
                return param;
            break;
        case kAssignSource:
            if (source >= 0 && isSourceSelector(param) && rangeHolds(param, source))
                return param;
            break;
        case kAssignParameter:
            return param;
        default:
            return nullptr;
        }
    }
    return nullptr;
}

bool AM_ViewControl::assignDroppedParameter(int32_t kind, const char* name, int32_t index, const ParamInfo* param) {
    AM_ViewMan* viewMan = getViewMan();
    if (kind == kAssignSource && viewMan != nullptr) {
        const int32_t source = resolveSource(*this, name, index);
        for (int32_t port = 0; source >= 0 && port < getNumPorts(); ++port) {
            const ParamInfo* selector = ports_[size_t(port)].param;
            if (!isSourceSelector(selector) || !rangeHolds(selector, source))
                continue;
            AM_View_Interface* vi = viewInterfaceOf(*this);
            viewMan->commitUndo();
            if (vi != nullptr)
                vi->setGesture(selector->ParamID, 1);
            viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", selector, this));
            const float value = float(source);
            setNormalisedValue(port, &value);
            if (vi != nullptr)
                vi->setGesture(selector->ParamID, 0);
            viewMan->commitUndo();
            return true;
        }
    }
    const std::string what = name != nullptr && name[0] != '\0' ? std::string(name)
                             : param != nullptr                ? std::string(param->longNameText())
                                                               : std::to_string(index);
    AM_STD::log("%s doesn't know how to actually handle %s", getName(), what.c_str());
    return false;
}

void AM_ViewControl::reassignPorts(int32_t moduleIndex) {
    AM_View_Interface* vi = viewInterfaceOf(*this);
    const AM_ModuleEntry* module = vi != nullptr ? vi->getModuleEntry(moduleIndex) : nullptr;
    if (module == nullptr) {
        AM_STD::log("%s: no module %d to reassign the ports to", getName(), moduleIndex);
        return;
    }
    const int32_t count = vi->getNumAllParameters();
    for (int32_t port = 0; port < getNumPorts(); ++port) {
        const ParamInfo* current = ports_[size_t(port)].param;
        if (current == nullptr || current->ownerIndex == module->objectIndex)
            continue;
        const std::string shortName(current->shortNameText());
        const ParamInfo* found = nullptr;
        for (int32_t id = 0; id < count && found == nullptr; ++id) {
            const ParamInfo* candidate = vi->getParameterInfo(id);
            if (candidate != nullptr && candidate->ownerIndex == module->objectIndex && candidate->matchesName(shortName.c_str()))
                found = candidate;
        }
        if (found != nullptr)
            connectParameterPort(port, found);
        else
            AM_STD::log("%s: %s has no parameter %s", getName(),
                        std::string(module->longName, strnlen(module->longName, sizeof(module->longName))).c_str(), shortName.c_str());
    }
}
