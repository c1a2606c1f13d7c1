// The control base's menus: the parameter entries (lock, MIDI learn, wheel raster), the meta
// assignments, and the default handling of the commands they carry.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Preferences.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

namespace {

AM_View_Interface* viewInterfaceOf(const AM_ViewControl& control) {
    AM_ViewMan* viewMan = control.getViewMan();
    return viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
}

std::string longNameOf(const ParamInfo* param) { return std::string(param->longNameText()); }

// An unset preference holds its table default ("YES").
bool wheelRasterOn(AM_ViewMan& viewMan) {
    const char* value = viewMan.getPreferenceValue("All", "MouseWheel Raster", 0);
    if (value == nullptr)
        if (const AM_PreferenceDefinition* definition = AM_PreferenceDefinitions::find("All", "MouseWheel Raster"))
            value = definition->defaultValue;
    return value != nullptr && std::strcmp(value, "YES") == 0;
}

}  // namespace

bool AM_ViewControl::isMidiLearnable(const ParamInfo* param) {
    if (param == nullptr)
        return false;
    const uint32_t kind = param->kind();
    if (kind >= AM_ParamType::kMeter && kind <= AM_ParamType::kParamReference)
        return false;
    if ((param->flags & (AM_ParamFlag::kNoLearnNoRandom | AM_ParamFlag::kHiddenFromLearn | AM_ParamFlag::kHidden)) != 0)
        return false;
    return param->minValue != param->maxValue;
}

bool AM_ViewControl::isLockable(const ParamInfo* param) {
    return param != nullptr &&
           (param->flags & (AM_ParamFlag::kNotLockable | AM_ParamFlag::kNoLearnNoRandom | AM_ParamFlag::kHidden)) == 0;
}

void AM_ViewControl::buildParameterMenu(int32_t subMenu) {
    std::vector<const ParamInfo*> params;
    for (int32_t port = 0; port < getNumPorts() && port < kMenuPorts; ++port)
        params.push_back(ports_[size_t(port)].param);
    addParameterMenu(subMenu, params);
}

void AM_ViewControl::addParameterMenu(int32_t subMenu, const std::vector<const ParamInfo*>& params) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    menuParameters_.clear();
    bool lockable = false, locked = false;
    std::vector<const ParamInfo*> learnable;
    for (const ParamInfo* param : params) {
        if (param == nullptr)
            continue;
        menuParameters_.push_back(param);
        lockable = lockable || isLockable(param);
        locked = locked || (param->flags & AM_ParamFlag::kLocked) != 0;
        if (isMidiLearnable(param))
            learnable.push_back(param);
    }
    bool groupAdded = false;
    if (lockable) {
        viewMan->addMenuItem(subMenu, AM_MenuCommand::make(kMenuLock, 0), locked ? "Locked" : "Lock",
                             AM_MenuFlags::kCheckable | (locked ? AM_MenuFlags::kChecked : 0), nullptr);
        groupAdded = true;
    }
    AM_ViewControl* root = viewMan->getRootControl();
    const bool learnPane = root != nullptr && AM_GuiObject::findControl(root, "MidiLearnPane") != nullptr;
    if (learnPane || learnable.empty())
        return;
    if (groupAdded)
        viewMan->addMenuItem(subMenu, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    if (learnable.size() == 1) {
        auto* data = const_cast<ParamInfo*>(learnable.front());
        viewMan->addMenuItem(subMenu, AM_MenuCommand::make(kMenuMidiLearn, 0), "MidiLearn", 0, data);
        viewMan->addMenuItem(subMenu, AM_MenuCommand::make(kMenuMidiUnlearn, 0), "MidiUnLearn", 0, data);
    } else {
        for (const auto& [title, kind] : {std::pair{"MidiLearn", kMenuMidiLearn}, std::pair{"MidiUnLearn", kMenuMidiUnlearn}}) {
            const int32_t sub = viewMan->addSubMenu(subMenu, title, nullptr);
            if (sub < 0)
                continue;
            for (const ParamInfo* param : learnable)
                viewMan->addMenuItem(sub, AM_MenuCommand::make(kind, 0), longNameOf(param).c_str(), AM_MenuFlags::kCopyText,
                                     const_cast<ParamInfo*>(param));
        }
    }
    viewMan->addMenuItem(subMenu, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    const bool raster = wheelRasterOn(*viewMan);
    viewMan->addMenuItem(subMenu, AM_MenuCommand::make(kMenuWheelRaster, 0), "MouseWheel is rastered",
                         AM_MenuFlags::kCheckable | (raster ? AM_MenuFlags::kChecked : 0), nullptr);
}

void AM_ViewControl::buildAssignMenu(int32_t subMenu) {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (viewMan == nullptr || vi == nullptr)
        return;
    const int32_t slots = std::min(vi->getNumMetaSlots(), 256);
    if (slots <= 0)
        return;
    for (int32_t port = 0; port < getNumPorts() && port < kMenuPorts; ++port) {
        const ParamInfo* param = ports_[size_t(port)].param;
        if (param == nullptr || param->kind() != AM_ParamType::kContinuous || (param->flags & AM_ParamFlag::kMidiLearn) == 0)
            continue;
        const int32_t sub = viewMan->addSubMenu(subMenu, "assign to", nullptr);
        if (sub < 0)
            return;
        for (int32_t slot = 0; slot < slots; ++slot) {
            const char* name = vi->getMetaSlotName(slot);
            char fallback[32];
            if (name == nullptr || name[0] == '\0') {
                std::snprintf(fallback, sizeof(fallback), "Meta %d", slot + 1);
                name = fallback;
            }
            const bool targets = vi->getMetaSlotTarget(slot) == param->ParamID;
            viewMan->addMenuItem(sub, AM_MenuCommand::make(kMenuAssignMeta, (port << 8) | slot), name,
                                 AM_MenuFlags::kCopyText | AM_MenuFlags::kCheckable | (targets ? AM_MenuFlags::kChecked : 0),
                                 const_cast<ParamInfo*>(param));
        }
    }
}

void AM_ViewControl::addMidiLearnMenu(int32_t subMenu) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    for (int32_t port = 0; port < getNumPorts() && port < kMenuPorts; ++port) {
        const ParamInfo* param = ports_[size_t(port)].param;
        if (isMidiLearnable(param))
            viewMan->addMenuItem(subMenu, AM_MenuCommand::make(kMenuMidiLearn, 0), longNameOf(param).c_str(),
                                 AM_MenuFlags::kCopyText, const_cast<ParamInfo*>(param));
    }
}

// ---- the default command handling

bool AM_ViewControl::buildContextMenu(vec2, bool) { return false; }

bool AM_ViewControl::handleMenuCommand(int32_t, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen)
        return false;
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewInterfaceOf(*this);
    const auto* param = static_cast<const ParamInfo*>(item.data);
    const int32_t argument = AM_MenuCommand::argument(item.command);
    switch (AM_MenuCommand::kind(item.command)) {
    case kMenuSetValue: {
        if (tag != 0)
            return false;
        AM_STD::log("setting Param %d to %d", param != nullptr ? param->ParamID : -1, argument);
        if (param != nullptr && vi != nullptr) {
            const float v = float(argument);
            vi->view_setParameter(param->ParamID, &v);
        }
        return true;
    }
    case kMenuMidiLearn:
    case kMenuMidiUnlearn:
        if (param == nullptr || viewMan == nullptr) {
            AM_STD::logString("AM_ViewControl: MIDI learn entry without a parameter");
            return false;
        }
        if (AM_MenuCommand::kind(item.command) == kMenuMidiLearn)
            viewMan->midiLearnParameter(param->ParamID);
        else
            viewMan->midiUnlearnParameter(param->ParamID);
        invalidate();
        return true;
    case kMenuLock: {
        if (vi == nullptr)
            return false;
        const int32_t lock = (item.flags & AM_MenuFlags::kChecked) != 0 ? 0 : 1;
        std::vector<const ParamInfo*> params = menuParameters_;
        if (params.empty())
            for (int32_t port = 0; port < getNumPorts() && port < kMenuPorts; ++port)
                params.push_back(ports_[size_t(port)].param);
        for (const ParamInfo* p : params)
            if (isLockable(p))
                vi->setParameterLock(p, lock);
        invalidate();
        return true;
    }
    case kMenuWheelRaster:
        if (viewMan == nullptr)
            return false;
        viewMan->setPreference("All", "MouseWheel Raster", (item.flags & AM_MenuFlags::kChecked) != 0 ? "NO" : "YES", 0,
                               AM_PreferenceType::kGui, true);
        return true;
    case kMenuAssignMeta: {
        const int32_t port = (argument >> 8) & 0xFF, slot = argument & 0xFF;
        const ParamInfo* target = getParamInfo(port);
        if (vi == nullptr || target == nullptr || slot >= vi->getNumMetaSlots()) {
            AM_STD::log("AM_ViewControl: no meta slot %d for port %d", slot, port);
            return false;
        }
        return vi->assignMetaSlot(slot, target->ParamID);
    }
    default:
        return false;
    }
}
