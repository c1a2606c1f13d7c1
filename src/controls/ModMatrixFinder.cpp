/*
 * Finds modulation matrix modules and reports which of their slots connect a source to a
 * parameter. The constructor collects the modules once; the queries then build parameter names
 * such as "Dest1" and read the current values through the view interface, so changed assignments
 * show up without a new finder, but a changed module list does not. The stored modules refer to
 * the view interface, which must outlive them. With a null interface the module list stays empty
 * and the queries return empty results.
 */
#include "controls/ModMatrixFinder.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ParaMan.h"
#include "foundation/AM_Preferences.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewInstanceRecord.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

namespace {

// Indexed by the slot parameter kind, so the order must follow the kinds from kDest to kSH.
constexpr const char* kSlotPrefix[] = {"Dest", "Depth", "Curve", "Qntze", "Rect", "Slew", "SH"};

// "MM" and at least one digit at the start; more may follow.
bool isMatrixName(const char* name) {
    // The tests run left to right and stop at the first mismatch, so a name shorter than three
    // characters is not read beyond its terminator.
    return name[0] == 'M' && name[1] == 'M' && name[2] >= '0' && name[2] <= '9';
}

const ParamInfo* moduleParameter(const ModMatrixFinder::Module& module, const char* parameter) {
    return module.viewInterface->findParameter(module.name, parameter);
}

// The value of a matrix parameter as an index, truncated toward zero; false for a missing
// parameter or a value that is no number of the index range.
bool readIndex(AM_View_Interface* viewInterface, const ParamInfo* info, int32_t& index) {
    if (info == nullptr)
        return false;
    const float value = viewInterface->getParameterValue(info->ParamID, false);
    // Converting a float outside the int32_t range is undefined, so the check comes before the
    // cast. The limit is the largest float below 2^31 and is itself refused. Accepted values lose
    // their fraction: 3.9 becomes 3 and -0.5 becomes 0. On failure index is left untouched.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483520.0f)
        return false;
    index = int32_t(value);
    return true;
}

}  // namespace

ModMatrixFinder::ModMatrixFinder(AM_View_Interface* viewInterface) : viewInterface_(viewInterface) {
    if (viewInterface_ == nullptr)
        return;
    for (int32_t i = 0, n = viewInterface_->getNumModules(); i < n; ++i) {
        const AM_ModuleEntry* entry = viewInterface_->getModuleEntry(i);
        Module module;
        if (entry != nullptr && findMatrixModule(viewInterface_, entry->shortName, module))
            modules_.push_back(module);
    }
}

// Accepts a module only if it has "Source", "Via" and at least one destination slot. On failure
// module is left in its default state, not with its previous content.
bool ModMatrixFinder::findMatrixModule(AM_View_Interface* viewInterface, const char* name, Module& module) {
    module = Module{};
    if (viewInterface == nullptr || name == nullptr || !isMatrixName(name))
        return false;
    const AM_ModuleEntry* entry = viewInterface->findModule(name);
    if (entry == nullptr)
        return false;
    // Takes the name from the module entry, so the result does not depend on the caller's string.
    // Slots are counted up to the first gap: with Dest1, Dest2 and Dest4 present, slotCount is 2.
    Module candidate{viewInterface, entry->shortName, 0};
    while (getSlotParameter(candidate, kDest, int32_t(candidate.slotCount)) != nullptr)
        ++candidate.slotCount;
    if (candidate.slotCount == 0 || moduleParameter(candidate, "Source") == nullptr || moduleParameter(candidate, "Via") == nullptr)
        return false;
    module = candidate;
    return true;
}

// Slots count from 0 here but from 1 in the names, so kDest with slot 2 looks up "Dest3". An
// invalid kind, a negative slot or an incomplete module gives null.
const ParamInfo* ModMatrixFinder::getSlotParameter(const Module& module, int32_t kind, int32_t slot) {
    if (kind < kDest || kind > kSH || slot < 0 || module.viewInterface == nullptr || module.name == nullptr)
        return nullptr;
    // The longest prefix has 5 letters, which with 10 digits and the terminator just fills the 16
    // characters.
    char name[16];
    std::snprintf(name, sizeof(name), "%s%d", kSlotPrefix[kind], slot + 1);
    return moduleParameter(module, name);
}

std::vector<ModMatrixFinder::Assignment> ModMatrixFinder::getAssignmentsForSource(int32_t source) const {
    std::vector<Assignment> list;
    for (const Module& module : modules_) {
        // A module has one source for all its slots, so a single comparison decides whether its
        // slots are searched at all.
        int32_t moduleSource = 0;
        if (!readIndex(viewInterface_, moduleParameter(module, "Source"), moduleSource) || moduleSource != source)
            continue;
        for (uint32_t i = 0; i < module.slotCount; ++i) {
            int32_t destination = 0;
            // Destinations of 0 or below count as unassigned and are left out.
            if (!readIndex(viewInterface_, getSlotParameter(module, kDest, int32_t(i)), destination) || destination <= 0)
                continue;
            const ParamInfo* target = viewInterface_->getParamInfo(destination, false);
            if (target == nullptr)
                continue;  // a destination the engine has no parameter for
            list.push_back(Assignment{source, module, int32_t(i), viewInterface_->getModule(target->ownerIndex), target});
        }
    }
    return list;
}

std::vector<ModMatrixFinder::Assignment> ModMatrixFinder::getAssignmentsForTarget(int32_t parameterIndex) const {
    std::vector<Assignment> list;
    const ParamInfo* target = viewInterface_ != nullptr ? viewInterface_->getParamInfo(parameterIndex, false) : nullptr;
    if (target == nullptr)
        return list;
    for (const Module& module : modules_) {
        int32_t source = 0;
        // An unreadable source does not hide the slot, since the question is what reaches the
        // target; the assignment is listed with source 0.
        if (!readIndex(viewInterface_, moduleParameter(module, "Source"), source))
            source = 0;
        for (uint32_t i = 0; i < module.slotCount; ++i) {
            int32_t destination = 0;
            if (readIndex(viewInterface_, getSlotParameter(module, kDest, int32_t(i)), destination) && destination == parameterIndex)
                list.push_back(Assignment{source, module, int32_t(i), viewInterface_->getModule(target->ownerIndex), target});
        }
    }
    return list;
}

// Prefers the label of the "Modulation" value list and falls back to the engine's source names if
// there is no list or it lacks this source. An index outside those names gives an empty string.
std::string ModMatrixFinder::getAssignmentLabel(int32_t source) const {
    if (viewInterface_ == nullptr)
        return {};
    AM_ViewMan* viewMan = viewInterface_->getViewMan();
    const AM_ViewInstanceRecord* record = viewMan != nullptr ? viewMan->getInstanceRecord() : nullptr;
    if (const AM_ValueList* list = AM_ValueList::find("Modulation", record != nullptr ? record->name : "")) {
        for (const AM_ValueList::Entry& entry : list->entries())
            if (entry.value == source)
                return entry.label;
    }
    AM_AudioMan* engine = viewInterface_->getAudioMan();
    AM_ParaMan* paraMan = engine != nullptr ? engine->getParaMan() : nullptr;
    if (paraMan == nullptr)
        return {};
    const auto names = paraMan->getModulationSourceNames();
    if (source < 0 || size_t(source) >= names.size())
        return {};
    // The length is bounded by the array, so a name that fills it without a terminator is still
    // read correctly.
    return std::string(names[size_t(source)].name, strnlen(names[size_t(source)].name, sizeof(names[size_t(source)].name)));
}

// Sets the slot parameter to its default value; a slot parameter that does not exist is ignored.
// The undo entry is created before the write, while the old value is still in place, and the write
// also happens when there is no view manager to record it.
void ModMatrixFinder::changeSlotParameter(const Module& module, int32_t kind, int32_t slot) const {
    const ParamInfo* info = getSlotParameter(module, kind, slot);
    if (info == nullptr || module.viewInterface == nullptr)
        return;
    const float value = info->defaultValue;
    if (AM_ViewMan* viewMan = module.viewInterface->getViewMan())
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, nullptr));
    module.viewInterface->view_setParameter(info->ParamID, &value);
}
