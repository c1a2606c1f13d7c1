// The control base's menus: the parameter entries (lock, MIDI learn, wheel raster), the meta
// assignments, the edit-mode context menu, and the default handling of the commands they carry.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Preferences.h"
#include "render/AM_Colour.h"
#include "render/AM_Graphic.h"
#include "gui/AM_Menu.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Pane.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

namespace {

// Builds the control's menus and carries out the commands chosen from them. Each item packs a
// command kind and a small argument into one number and may carry a pointer to a parameter,
// control, graphic or colour, so the builders and the handlers must agree on both. In edit mode
// addEditMenu joins the groups for creating, connecting and styling with the parameter entries in
// a single context menu. A chosen item comes back through handleMenuCommand, which offers context
// menu items to handleEditCommand first and then handles the parameter commands itself.
AM_View_Interface* viewInterfaceOf(const AM_ViewControl& control) {
    AM_ViewMan* viewMan = control.getViewMan();
    return viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
}

std::string longNameOf(const ParamInfo* param) { return std::string(param->longNameText()); }

// An unset preference holds its table default ("YES").
bool wheelRasterOn(AM_ViewMan& viewMan) {
    const char* value = viewMan.getPreferenceValue("All", "MouseWheel Raster", 0);
    // Null means unset and leads to the definition table; if that has no entry either, the raster
    // counts as off.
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
    // The test excludes everything from kMeter to kParamReference inclusive, so it depends on the
    // order of the type constants: a new kind placed between them is excluded too.
    if (kind >= AM_ParamType::kMeter && kind <= AM_ParamType::kParamReference)
        return false;
    if ((param->flags & (AM_ParamFlag::kNoLearnNoRandom | AM_ParamFlag::kHiddenFromLearn | AM_ParamFlag::kHidden)) != 0)
        return false;
    // A parameter with a single possible value has nothing for a controller to change.
    return param->minValue != param->maxValue;
}

bool AM_ViewControl::isLockable(const ParamInfo* param) {
    return param != nullptr &&
           (param->flags & (AM_ParamFlag::kNotLockable | AM_ParamFlag::kNoLearnNoRandom | AM_ParamFlag::kHidden)) == 0;
}

// Ports without a parameter are passed on as null, and addParameterMenu skips them.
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
    // Kept as a member because the lock command arrives later and then acts on these parameters.
    // Each new build replaces the list, so the command refers to the menu built last.
    menuParameters_.clear();
    bool lockable = false, locked = false;
    std::vector<const ParamInfo*> learnable;
    for (const ParamInfo* param : params) {
        if (param == nullptr)
            continue;
        menuParameters_.push_back(param);
        // One lockable parameter is enough for the entry, and one locked parameter is enough to
        // show it checked. With one of three locked, choosing "Locked" therefore unlocks all that
        // can be locked, rather than locking the other two.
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
    // If a control named "MidiLearnPane" exists, both the learn entries and the wheel raster entry
    // are left out; the same happens when no parameter can be learned.
    const bool learnPane = root != nullptr && AM_GuiObject::findControl(root, "MidiLearnPane") != nullptr;
    if (learnPane || learnable.empty())
        return;
    // A separator makes sense only below a lock entry.
    if (groupAdded)
        viewMan->addMenuItem(subMenu, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    // A single parameter gets direct entries; several get one sub-menu per command with the
    // parameters listed by name.
    if (learnable.size() == 1) {
        // The item's data pointer is not const, so constness is dropped here; handleMenuCommand
        // casts back to a const pointer.
        auto* data = const_cast<ParamInfo*>(learnable.front());
        viewMan->addMenuItem(subMenu, AM_MenuCommand::make(kMenuMidiLearn, 0), "MidiLearn", 0, data);
        viewMan->addMenuItem(subMenu, AM_MenuCommand::make(kMenuMidiUnlearn, 0), "MidiUnLearn", 0, data);
    } else {
        for (const auto& [title, kind] : {std::pair{"MidiLearn", kMenuMidiLearn}, std::pair{"MidiUnLearn", kMenuMidiUnlearn}}) {
            const int32_t sub = viewMan->addSubMenu(subMenu, title, nullptr);
            if (sub < 0)
                continue;
            // longNameOf returns a temporary string that is gone once the call ends, which is why
            // the item is flagged kCopyText.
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
    // The slot travels in the low eight bits of the command argument, so slots from 256 on could
    // not be told apart.
    const int32_t slots = std::min(vi->getNumMetaSlots(), 256);
    if (slots <= 0)
        return;
    for (int32_t port = 0; port < getNumPorts() && port < kMenuPorts; ++port) {
        const ParamInfo* param = ports_[size_t(port)].param;
        // Only continuous parameters that carry kMidiLearn can be assigned to a meta slot.
        if (param == nullptr || param->kind() != AM_ParamType::kContinuous || (param->flags & AM_ParamFlag::kMidiLearn) == 0)
            continue;
        const int32_t sub = viewMan->addSubMenu(subMenu, "assign to", nullptr);
        if (sub < 0)
            return;
        for (int32_t slot = 0; slot < slots; ++slot) {
            const char* name = vi->getMetaSlotName(slot);
            char fallback[32];
            // A slot without a name is shown by its number counted from one, so slot 0 reads "Meta
            // 1". The buffer lives for one pass of the loop, so the item text must be copied.
            if (name == nullptr || name[0] == '\0') {
                std::snprintf(fallback, sizeof(fallback), "Meta %d", slot + 1);
                name = fallback;
            }
            const bool targets = vi->getMetaSlotTarget(slot) == param->ParamID;
            // The argument holds port and slot together: port 2 and slot 5 give 517, which
            // handleMenuCommand splits into 2 and 5 again.
            viewMan->addMenuItem(sub, AM_MenuCommand::make(kMenuAssignMeta, (port << 8) | slot), name,
                                 AM_MenuFlags::kCopyText | AM_MenuFlags::kCheckable | (targets ? AM_MenuFlags::kChecked : 0),
                                 const_cast<ParamInfo*>(param));
        }
    }
}

// A flat list with one learn entry per parameter and no unlearn entries; unlike addParameterMenu
// it leaves menuParameters_ alone.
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

// ---- the context menu

namespace {

std::string moduleName(const AM_ModuleEntry& module) {
    // strnlen stops at the end of the array, so a name that fills it without a terminating zero is
    // still read within bounds.
    return std::string(module.longName, strnlen(module.longName, sizeof(module.longName)));
}

}  // namespace

void AM_ViewControl::addEditMenu(vec2) {
    AM_ViewMan* viewMan = getViewMan();
    // The entries are added to a menu someone else has begun, so without an active one there is
    // nothing to do.
    if (viewMan == nullptr || !viewMan->getMenuBuilder().isActive())
        return;
    addCreateControlMenu(*viewMan);
    // The module and parameter groups need a port to connect and a module to choose from.
    if (AM_View_Interface* vi = viewInterfaceOf(*this); vi != nullptr && getNumPorts() > 0 && vi->getNumModules() > 0) {
        addModuleMenu(*viewMan, *vi);
        addParametersMenu(*viewMan, *vi);
    }
    if (getNumListeners() > 0)
        addListenersMenu(*viewMan);
    if (getNumGraphics() > 0)
        addGraphicSlotsMenu(*viewMan);
    if (getNumColours() > 0)
        addColourSlotsMenu(*viewMan);
    viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    viewMan->addMenuItem(0, AM_MenuCommand::make(kEditRename, 0), "Rename", 0, nullptr);
    // Offered only when the first slot holds a graphic, the one whose size kEditSizeToFit uses.
    if (getNumGraphics() > 0 && graphics_[0] != nullptr)
        viewMan->addMenuItem(0, AM_MenuCommand::make(kEditSizeToFit, 0), "Size to Fit", 0, nullptr);
    viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    // Menu 0 is the top level here, so these entries stand beside the edit groups rather than in a
    // sub-menu.
    buildParameterMenu(0);
    buildAssignMenu(0);
}

// Goes by port order, so the lowest connected port decides for the whole control.
const ParamInfo* AM_ViewControl::firstConnectedParameter() const {
    for (const AM_PortRecord& port : ports_)
        if (port.param != nullptr)
            return port.param;
    return nullptr;
}

void AM_ViewControl::addCreateControlMenu(AM_ViewMan& viewMan) {
    // The types the registry offers for creation.
    const int32_t create = viewMan.addSubMenu(0, "Create Control", nullptr);
    // A negative number means the sub-menu could not be made; the other builders test for it in
    // the same way.
    if (create < 0)
        return;
    AM_View_ControlsRegistrar::get().forEachType([&](const AM_ControlTypeRecord& record) {
        // The record itself travels with the item and is read again when the command is carried
        // out, so it has to outlive the menu.
        if ((record.flags & AM_ControlTypeRecord::kCreatable) != 0)
            viewMan.addMenuItem(create, AM_MenuCommand::make(kEditCreateControl, 0), record.typeName, AM_MenuFlags::kCopyText,
                                const_cast<AM_ControlTypeRecord*>(&record));
    });
}

void AM_ViewControl::addModuleMenu(AM_ViewMan& viewMan, AM_View_Interface& vi) {
    // Only with a connected port: the module of its parameter is checked.
    const ParamInfo* first = firstConnectedParameter();
    if (first == nullptr)
        return;
    // The item's argument is the module's index, which kEditModule hands to reassignPorts; the
    // check mark compares object indices instead.
    const int32_t modules = vi.getNumModules();
    const int32_t sub = viewMan.addSubMenu(0, "Module", nullptr);
    for (int32_t m = 0; sub >= 0 && m < modules && m < 0x7FFF; ++m)
        if (const AM_ModuleEntry* module = vi.getModuleEntry(m))
            viewMan.addMenuItem(sub, AM_MenuCommand::make(kEditModule, m), moduleName(*module).c_str(),
                                AM_MenuFlags::kCopyText | AM_MenuFlags::kCheckable |
                                    (first->ownerIndex == module->objectIndex ? AM_MenuFlags::kChecked : 0),
                                nullptr);
}

void AM_ViewControl::addParametersMenu(AM_ViewMan& viewMan, AM_View_Interface& vi) {
    const int32_t parameters = viewMan.addSubMenu(0, "Parameters", nullptr);
    // Its module also serves the control's unconnected ports. With no parameter connected at all,
    // the owner becomes -1 and the list covers every module.
    const ParamInfo* first = firstConnectedParameter();
    for (int32_t p = 0; parameters >= 0 && p < getNumPorts() && p < kMenuPorts; ++p) {
        const AM_PortRecord& port = ports_[size_t(p)];
        const int32_t sub = viewMan.addSubMenu(parameters, port.descriptor != nullptr ? port.descriptor->name : "", nullptr);
        if (sub < 0)
            break;
        // Carries no data, so choosing it passes a null parameter to connectParameterPort.
        viewMan.addMenuItem(sub, AM_MenuCommand::make(kEditParameter, p), "none",
                            AM_MenuFlags::kCheckable | (port.param == nullptr ? AM_MenuFlags::kChecked : 0), nullptr);
        // A connected port lists its module's parameters; an unconnected one every module's.
        const int32_t owner = port.param != nullptr ? port.param->ownerIndex : (first != nullptr ? first->ownerIndex : -1);
        addPortParameters(viewMan, vi, p, sub, owner);
    }
}

// Adds the parameters that the port's descriptor accepts and that are not hidden. With an owner of
// 0 or more they go straight into sub and other modules are passed over; with a negative owner
// they are sorted by module.
void AM_ViewControl::addPortParameters(AM_ViewMan& viewMan, AM_View_Interface& vi, int32_t p, int32_t sub, int32_t owner) {
    const AM_PortRecord& port = ports_[size_t(p)];
    const int32_t modules = vi.getNumModules();
    const int32_t count = vi.getNumAllParameters();
    // Without an owner the parameters go into one sub-menu per module, made when first needed
    // (-2: not yet, -1: the module has no entry).
    std::vector<int32_t> moduleMenus(size_t(modules), -2);
    for (int32_t id = 0; id < count; ++id) {
        const ParamInfo* param = vi.getParameterInfo(id);
        if (param == nullptr || port.descriptor == nullptr || !port.descriptor->accepts(param->type) ||
            (param->flags & AM_ParamFlag::kHidden) != 0)
            continue;
        int32_t target = sub;
        if (owner >= 0) {
            if (param->ownerIndex != owner)
                continue;
        } else {
            // This range check has to precede the index into moduleMenus, which has one element
            // per module.
            if (param->ownerIndex < 0 || param->ownerIndex >= modules)
                continue;
            // A reference, so the sub-menu made on first need is remembered for the module's later
            // parameters. Modules without a fitting parameter never get an empty sub-menu.
            int32_t& menu = moduleMenus[size_t(param->ownerIndex)];
            if (menu == -2) {
                const AM_ModuleEntry* module = vi.getModuleEntry(param->ownerIndex);
                menu = module != nullptr ? viewMan.addSubMenu(sub, moduleName(*module).c_str(), nullptr) : -1;
            }
            // Once a module's menu has come out as -1, its remaining parameters are skipped
            // without another attempt.
            if (menu < 0)
                continue;
            target = menu;
        }
        viewMan.addMenuItem(target, AM_MenuCommand::make(kEditParameter, p), std::string(param->longNameText()).c_str(),
                            AM_MenuFlags::kCopyText | AM_MenuFlags::kCheckable | (param == port.param ? AM_MenuFlags::kChecked : 0),
                            const_cast<ParamInfo*>(param));
    }
}

void AM_ViewControl::addListenersMenu(AM_ViewMan& viewMan) {
    // Each listener port offers every port of every other control (not being disposed).
    const int32_t listeners = viewMan.addSubMenu(0, "Listeners", nullptr);
    AM_ViewControl* root = viewMan.getRootControl();
    for (int32_t l = 0; listeners >= 0 && l < getNumListeners() && l < 256; ++l) {
        const AM_ListenerPort& own = listenerPorts_[size_t(l)];
        const int32_t sub = viewMan.addSubMenu(listeners, own.name, nullptr);
        if (sub < 0)
            break;
        // The listener index sits above the low eight bits, where the port goes. With no data
        // attached, this item passes a null control to connectListener.
        viewMan.addMenuItem(sub, AM_MenuCommand::make(kEditListener, l << 8), "none",
                            AM_MenuFlags::kCheckable | (own.listened == nullptr ? AM_MenuFlags::kChecked : 0), nullptr);
        // The tree is walked with an explicit stack instead of recursion; children come off in
        // reverse order.
        std::vector<AM_ViewControl*> stack;
        if (root != nullptr)
            stack.push_back(root);
        while (!stack.empty()) {
            AM_ViewControl* control = stack.back();
            stack.pop_back();
            for (AM_ViewControl* child = control->getFirstChildControl(); child != nullptr; child = child->getNextControl())
                stack.push_back(child);
            // The children are already on the stack at this point, so controls beneath this one or
            // beneath one being disposed are still offered.
            if (control == this || (control->getEditFlags() & kDisposing) != 0)
                continue;
            for (int32_t port = 0; port < control->getNumPorts() && port < 256; ++port) {
                const AM_PortRecord* record = control->getPort(port);
                const std::string text = std::string(control->getName()) + ": " + (record->descriptor != nullptr ? record->descriptor->name : "");
                const bool current = own.listened == control && own.port == port;
                // Listener 1 and port 3 give 256 + 3 = 259. The control to listen to travels as
                // the item's data, so its name in the text is only for the reader.
                viewMan.addMenuItem(sub, AM_MenuCommand::make(kEditListener, (l << 8) | port), text.c_str(),
                                    AM_MenuFlags::kCopyText | AM_MenuFlags::kCheckable | (current ? AM_MenuFlags::kChecked : 0), control);
            }
        }
    }
}

void AM_ViewControl::addGraphicSlotsMenu(AM_ViewMan& viewMan) {
    const int32_t graphics = viewMan.addSubMenu(0, "Graphics", nullptr);
    for (int32_t slot = 0; graphics >= 0 && slot < getNumGraphics() && slot < kEditSlots; ++slot) {
        const int32_t sub = viewMan.addSubMenu(graphics, graphicNames_[size_t(slot)].c_str(), nullptr);
        if (sub < 0)
            break;
        // An argument of -1 is how handleEditCommand recognises "none" and clears the slot.
        viewMan.addMenuItem(sub, AM_MenuCommand::make(kEditGraphic + slot, -1), "none",
                            AM_MenuFlags::kCheckable | (graphics_[size_t(slot)] == nullptr ? AM_MenuFlags::kChecked : 0), nullptr);
        // The slot is part of the command kind, so the entries added here lead back to the same
        // slot.
        viewMan.addGraphicsMenu(sub, kEditGraphic + slot, graphics_[size_t(slot)]);
    }
}

void AM_ViewControl::addColourSlotsMenu(AM_ViewMan& viewMan) {
    // The skin's colours, then the global ones.
    const int32_t colours = viewMan.addSubMenu(0, "Colours", nullptr);
    std::vector<AM_Colour*> all(viewMan.getSkinColours());
    // Joined into one list, so a single index runs through both groups. The handler goes by the
    // colour pointer in the item's data, not by this index.
    all.insert(all.end(), viewMan.getGlobalColours().begin(), viewMan.getGlobalColours().end());
    for (int32_t slot = 0; colours >= 0 && slot < getNumColours() && slot < kEditSlots; ++slot) {
        const int32_t sub = viewMan.addSubMenu(colours, colourNames_[size_t(slot)].c_str(), nullptr);
        if (sub < 0)
            break;
        for (size_t c = 0; c < all.size() && c < 0x7FFF; ++c)
            viewMan.addMenuItem(sub, AM_MenuCommand::make(kEditColour + slot, int32_t(c)), all[c]->getName(),
                                AM_MenuFlags::kCopyText | AM_MenuFlags::kCheckable |
                                    (all[c] == colours_[size_t(slot)] ? AM_MenuFlags::kChecked : 0),
                                all[c]);
    }
}

void AM_ViewControl::beginContextMenu(vec2 point) {
    if (AM_ViewMan* viewMan = getViewMan()) {
        viewMan->beginMenu(this, point, kContextMenuTag);
        // A greyed first line shows the control's name as a title; it carries command 0 and cannot
        // be chosen.
        viewMan->addMenuItem(0, 0, getName(), nullptr, AM_MenuFlags::kGreyed, nullptr);
    }
}

// With topLevel set this begins, fills and runs a menu of its own. Otherwise it only adds entries
// to the menu the caller has begun and returns false, since nothing was run.
bool AM_ViewControl::buildContextMenu(vec2 point, bool topLevel) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    if (topLevel)
        beginContextMenu(point);
    addEditMenu(point);
    return topLevel ? viewMan->runMenu() : false;
}

bool AM_ViewControl::handleEditCommand(const AM_MenuItem& item) {
    AM_ViewMan* viewMan = getViewMan();
    const int32_t kind = AM_MenuCommand::kind(item.command);
    const int32_t argument = AM_MenuCommand::argument(item.command);
    if (viewMan == nullptr)
        return false;
    // Graphic and colour commands occupy a run of kEditSlots kinds each, one per slot, so they are
    // tested as ranges before the switch: kEditGraphic + 3 means slot 3.
    if (kind >= kEditGraphic && kind < kEditGraphic + kEditSlots) {
        const int32_t slot = kind - kEditGraphic;
        if (slot >= getNumGraphics())
            return false;
        // The sign of the argument decides, so data is not looked at for "none".
        setGraphic(argument < 0 ? nullptr : static_cast<AM_Graphic*>(item.data), slot);
        invalidate();
        return true;
    }
    if (kind >= kEditColour && kind < kEditColour + kEditSlots) {
        const int32_t slot = kind - kEditColour;
        // Unlike a graphic, a colour slot cannot be emptied, so a missing colour is refused.
        if (slot >= getNumColours() || item.data == nullptr)
            return false;
        setColour(static_cast<AM_Colour*>(item.data), slot);
        invalidate();
        return true;
    }
    switch (kind) {
    case kEditCreateControl: {
        const auto* record = static_cast<const AM_ControlTypeRecord*>(item.data);
        if (record == nullptr)
            return false;
        // The press point becomes the new control's top left corner, and the type's record
        // supplies the size.
        const vec2 at = getPressPoint();
        const AM_Rect bounds{at.x, at.y, record->defaultWidth, record->defaultHeight};
        AM_ViewControl* control = AM_View_ControlsRegistrar::get().createControl(record->typeName, viewMan, &bounds);
        if (control == nullptr) {
            AM_STD::log("%s: can't create a %s", getName(), record->typeName);
            return false;
        }
        // A pane takes the new control as its child. Any other control puts it beside itself, or
        // inside itself when it has no parent control.
        AM_ViewControl* parent = dynamic_cast<AM_View_Pane*>(this) != nullptr ? this : getParentControl();
        if (parent == nullptr)
            parent = this;
        // The press point is already absolute, so addChild must not offset it. A child of this
        // control appears on all layers, while a sibling takes over this control's mask and so
        // shows on the same layers.
        parent->addChild(control, parent == this ? 0xFFFFFFFFu : getLayerMask(), false);
        control->setEditable(true);
        // The old selection is dropped first, so that the new control alone is selected.
        viewMan->selectControl(nullptr, false);
        viewMan->selectControl(control, true);
        control->invalidate();
        return true;
    }
    case kEditModule:
        reassignPorts(argument);
        invalidate();
        return true;
    case kEditParameter:
        if (argument < 0 || argument >= getNumPorts())
            return false;
        // The data may be null here, which is what the "none" entry sends.
        connectParameterPort(argument, static_cast<const ParamInfo*>(item.data));
        invalidate();
        return true;
    case kEditListener: {
        const int32_t listener = (argument >> 8) & 0xFF, port = argument & 0xFF;
        return connectListener(listener, static_cast<AM_ViewControl*>(item.data), port);
    }
    case kEditRename:
        // This only opens the text entry, filled with the current name; the name itself does not
        // change at this point.
        return viewMan->openSharedTextInput(this, AM_ViewMan::kSharedTextSize, getName(), 1);
    case kEditSizeToFit: {
        const AM_Graphic* graphic = getNumGraphics() > 0 ? graphics_[0] : nullptr;
        if (graphic == nullptr || graphic->getWidth() <= 0 || graphic->getHeight() <= 0)
            return false;
        // growBy takes differences, not sizes: a graphic 64 wide on a control 50 wide adds 14. The
        // top left corner stays in place.
        growBy(float(graphic->getWidth()) - bounds_.width, float(graphic->getHeight()) - bounds_.height);
        return true;
    }
    default:
        return false;
    }
}

// ---- the default command handling

bool AM_ViewControl::handleMenuCommand(int32_t, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen)
        return false;
    // Only items of the context menu are tried as edit commands. That menu also holds the lock,
    // learn and assign entries, so whatever handleEditCommand does not accept goes on to the
    // switch below.
    if (tag == kContextMenuTag && handleEditCommand(item))
        return true;
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewInterfaceOf(*this);
    // Not every item carries a parameter, so this pointer may be used only under the kinds that
    // do.
    const auto* param = static_cast<const ParamInfo*>(item.data);
    const int32_t argument = AM_MenuCommand::argument(item.command);
    switch (AM_MenuCommand::kind(item.command)) {
    case kMenuSetValue: {
        if (tag != 0)
            return false;
        AM_STD::log("setting Param %d to %d", param != nullptr ? param->ParamID : -1, argument);
        if (param != nullptr && vi != nullptr) {
            // The argument is the value itself in whole units; it goes straight to the interface,
            // without the curve or the info line.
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
        // Learning does not alter the value, so the redraw has to be asked for here.
        invalidate();
        return true;
    case kMenuLock: {
        if (vi == nullptr)
            return false;
        // The check mark the item was built with decides the direction: checked means unlock,
        // unchecked means lock.
        const int32_t lock = (item.flags & AM_MenuFlags::kChecked) != 0 ? 0 : 1;
        // A copy, so the loop is unaffected if the member list is rebuilt while the locks are set.
        // An empty list falls back to the control's own ports.
        std::vector<const ParamInfo*> params = menuParameters_;
        if (params.empty())
            for (int32_t port = 0; port < getNumPorts() && port < kMenuPorts; ++port)
                params.push_back(ports_[size_t(port)].param);
        // The list also holds parameters that cannot be locked, and null when it came from the
        // ports, so each one is tested again.
        for (const ParamInfo* p : params)
            if (isLockable(p))
                vi->setParameterLock(p, lock);
        invalidate();
        return true;
    }
    case kMenuWheelRaster:
        if (viewMan == nullptr)
            return false;
        // Switches to the opposite of the state shown in the menu, with the same "YES" and "NO"
        // that wheelRasterOn reads.
        viewMan->setPreference("All", "MouseWheel Raster", (item.flags & AM_MenuFlags::kChecked) != 0 ? "NO" : "YES", 0,
                               AM_PreferenceType::kGui, true);
        return true;
    case kMenuAssignMeta: {
        const int32_t port = (argument >> 8) & 0xFF, slot = argument & 0xFF;
        // The parameter is looked up from the port now rather than taken from the item's data, so
        // the port's current connection is what counts. The slot number is checked against the
        // present count as well.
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
