/*
 * Finds or registers the preset lists that the panes show, answers whether a list's library may be
 * read or changed, and stores the panes' label settings in layout scripts. The lists are held by
 * the view interface of the control's editor, so panes asking there for the same name share one
 * list. A control without a view interface gets no list, and nothing is registered.
 */
#include "browser/AM_BrowserPanes.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "browser/AM_View_PresetManager.h"
#include "browser/AM_View_PresetSaver.h"
#include "browser/AM_View_PresetSelector.h"
#include "controls/AM_ControlSupport.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presets/ModulePresetList.h"

namespace AM_BrowserPanes {

ModulePresetList* findList(AM_ViewControl& control, const std::string& moduleName) {
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(control);
    if (vi == nullptr || moduleName.empty())
        return nullptr;
    if (ModulePresetList* list = vi->findPresetListener(moduleName.c_str()))
        return list;
    // Other names are looked up but not created here; connectModuleList registers the module
    // lists.
    if (moduleName != kMainList)
        return nullptr;
    // The instrument's list: the first pane of the editor that asks for it registers it.
    uint32_t limit = kMainNameLimit;
    // The capacity counts from 2.0 up: 128.0 gives 128, while 1.0, a NaN or a missing parameter
    // leaves 64. isfinite comes before the cast because converting an infinite float to uint32_t
    // is undefined.
    if (const ParamInfo* file = vi->findParameter("PCore", "PFile"); file != nullptr && std::isfinite(file->maxValue) && file->maxValue >= 2.0f)
        limit = uint32_t(file->maxValue);
    return vi->addPresetListener(kMainList, "PCore", 0, limit);
}

bool isUsable(const ModulePresetList* list) { return list != nullptr && (list->getDatabase() == nullptr || list->isDatabaseUsable()); }

// A list without a library counts as ready here but not in hasReadyLibrary; a null list fails in
// both.
bool isReady(const ModulePresetList* list) {
    return list != nullptr && (list->getDatabase() == nullptr || list->getDatabaseState() == AM_Presets::kStateReady);
}

bool hasReadyLibrary(const ModulePresetList* list) {
    return list != nullptr && list->getDatabase() != nullptr && list->getDatabaseState() == AM_Presets::kStateReady;
}

std::string trimModuleNumber(const std::string& shortName) {
    size_t end = shortName.size();
    // Digits and blanks go in any mix: "LFO 12" gives "LFO", "Env2B" stays whole and "12" gives an
    // empty string. The cast is needed because isdigit is undefined for a negative char.
    while (end > 0 && (std::isdigit(static_cast<unsigned char>(shortName[end - 1])) || shortName[end - 1] == ' '))
        --end;
    return shortName.substr(0, end);
}

std::string connectModuleList(AM_ViewControl& control, const ParamInfo* param) {
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(control);
    const AM_ModuleEntry* module = vi != nullptr && param != nullptr ? vi->getModule(param->ownerIndex) : nullptr;
    if (module == nullptr)
        return {};
    const std::string name = module->longName;
    // Looking up first keeps a second pane from registering the module's list again. A maxValue of
    // 32.7 gives limit 32; one below 1 or not finite gives 0.
    if (vi->findPresetListener(name.c_str()) == nullptr) {
        const uint32_t limit = std::isfinite(param->maxValue) && param->maxValue >= 1.0f ? uint32_t(param->maxValue) : 0u;
        vi->addPresetListener(name.c_str(), trimModuleNumber(module->shortName).c_str(), 2, limit);
    }
    return name;
}

void LabelProperties::write(AM_LayoutWriter& writer, const AM_ViewControl& control) const {
    const char* name = control.getName();
    writer.add("\nPROPERTY control='%s' name='labeltext' id='%d' value='%s'", name, 0, writer.clean(text.c_str(), &control).c_str());
    writer.add("\nPROPERTY control='%s' name='%s' id='%d' value='%d'", name, names_.alignment, 0, alignment);
    writer.add("\nPROPERTY control='%s' name='%s' id='%d' value='%d'", name, names_.vAlignment, 0, vAlignment);
    // Two decimals are kept, so a size of 11.256 is read back as 11.26.
    writer.add("\nPROPERTY control='%s' name='%s' id='%d' value='%.2f'", name, names_.size, 0, double(size));
    writer.add("\nPROPERTY control='%s' name='%s' id='%d' value='%.2f'", name, names_.vOffset, 0, double(vOffset));
}

bool LabelProperties::read(const char* name, const char* value, bool& taken) {
    if (std::strcmp(name, "labeltext") == 0) {
        setText(value);
        taken = true;
    } else if (std::strcmp(name, names_.alignment) == 0) {
        // sscanf reads a leading number and ignores the rest, so "12px" sets 12 and counts as
        // taken; a value without one leaves taken false while the function still returns true.
        taken = std::sscanf(value, "%d", &alignment) == 1;
    } else if (std::strcmp(name, names_.vAlignment) == 0) {
        taken = std::sscanf(value, "%d", &vAlignment) == 1;
    } else if (std::strcmp(name, names_.size) == 0) {
        taken = std::sscanf(value, "%f", &size) == 1;
    } else if (std::strcmp(name, names_.vOffset) == 0) {
        taken = std::sscanf(value, "%f", &vOffset) == 1;
    } else {
        return false;
    }
    return true;
}

void registerPaneTypes(AM_View_ControlsRegistrar& registrar) {
    registrar.registerType(AM_ControlTypeRecord::make("PresetManager", 160, 200, 0x1100, AM_makeControl<AM_View_PresetManager>));
    registrar.registerType(AM_ControlTypeRecord::make("PresetSelector", 200, 200, 0x1100, AM_makeControl<AM_View_PresetSelector>));
    registrar.registerType(AM_ControlTypeRecord::make("PresetSaver", 120, 16, 0x1100, AM_makeControl<AM_View_PresetSaver>));
}

}  // namespace AM_BrowserPanes
