/*
 * Connects the framework's preset-list hooks to ModulePresetList, so that editors can make, query,
 * step and save through lists without knowing the class. Calls with a null list do nothing or give
 * a neutral answer. A list made by createList lives until destroyList deletes it.
 * registerControlTypes stores the one hooks object in AM_ViewHooks and the scan query in
 * AM_ControlHooks, where the controls find them.
 */
#include "presets/AM_PresetViews.h"

#include "controls/AM_Controls.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "presets/AM_PresetBatch.h"
#include "presets/AM_PresetBrowserPrefs.h"
#include "presets/AM_PresetManager.h"
#include "presets/ModulePresetList.h"

namespace {

class PresetListHooks : public AM_PresetListHooks {
public:
    ModulePresetList* createList(AM_View_Interface* viewInterface, const char* typeName, const char* moduleShortName, int32_t kind,
                                 uint32_t nameLimit, const ParamInfo* linked) override {
        AM_ViewMan* viewMan = viewInterface != nullptr ? viewInterface->getViewMan() : nullptr;
        if (viewMan == nullptr || typeName == nullptr)
            return nullptr;
        // A missing short name becomes an empty text, because a std::string cannot be built from a
        // null pointer.
        ModulePresetList* list = AM_PresetManager::instance().createModulePresetList(
            viewMan, typeName, moduleShortName != nullptr ? moduleShortName : "", kind, static_cast<int32_t>(nameLimit));
        // A tuning list loads its tables into the parameter it was made for.
        if (list != nullptr && linked != nullptr)
            list->setTuneParameter(linked->ParamID);
        return list;
    }
    void destroyList(ModulePresetList* list) override { delete list; }
    std::string getCurrentPresetName(ModulePresetList* list) override { return list != nullptr ? list->getCurrentPresetName() : ""; }
    std::string getPresetExtension(ModulePresetList* list) override { return list != nullptr ? list->getCurrentExtension() : ""; }
    void setCurrentPreset(ModulePresetList* list, const char* name) override {
        // The name comes without an extension, so the current one is kept. The ID is dropped
        // because it belonged to the previous preset. This changes the record alone: no row is
        // selected and no message goes out.
        if (list != nullptr && name != nullptr)
            list->setCurrentPresetRecord(name, list->getCurrentExtension(), std::nullopt);
    }
    void postPresetChanged(ModulePresetList* list, const char* name, const char* extension) override {
        if (list != nullptr)
            list->postPresetChanged(name != nullptr ? name : "", extension != nullptr ? extension : "");
    }
    // A list without a library answers -1 as well, so -1 does not prove that the list is missing.
    int32_t getDatabaseState(ModulePresetList* list) override { return list != nullptr ? list->getDatabaseState() : -1; }
    void stepPreset(ModulePresetList* list, int32_t direction) override {
        // Zero steps backwards too; just a positive direction goes forward.
        if (list != nullptr)
            direction > 0 ? list->selectNextPreset() : list->selectPreviousPreset();
    }
    // The name the user gave in the save dialog: an existing preset of that name is not replaced
    // without the list's question, and the saved preset becomes the current one.
    bool savePreset(ModulePresetList* list, const char* name) override {
        if (list == nullptr || name == nullptr || *name == 0) {
            AM_STD::log("saving presets is not available in this list");
            return false;
        }
        return list->savePreset(name, false, false, nullptr);
    }
    bool cancelRunningCommand(ModulePresetList* list) override {
        // The list may still hold a batch that has ended, so its presence alone does not mean that
        // something is running.
        if (list == nullptr || list->getBatch() == nullptr || list->getBatch()->isFinished())
            return false;
        list->cancelBatch();
        return true;
    }
};

}  // namespace

namespace AM_PresetViews {

AM_PresetListHooks& presetListHooks() {
    // Made on the first call and kept until the process ends, so the pointer stored in
    // AM_ViewHooks stays valid.
    static PresetListHooks hooks;
    return hooks;
}

void registerControlTypes(AM_View_ControlsRegistrar&) {
    AM_ViewHooks& hooks = AM_ViewHooks::get();
    // Lists that a front end (or a test) installed before stay; the switches are offered once.
    if (hooks.presetLists == nullptr) {
        hooks.presetLists = &presetListHooks();
        hooks.preferenceOffers.push_back([](std::vector<const AM_PreferenceDefinition*>& definitions) {
            for (const AM_PreferenceDefinition* d : AM_PresetBrowserPrefs::menuKeys())
                definitions.push_back(d);
        });
    }
    // Set on each call, even when other list hooks were already installed. Without a view manager
    // the answer is "running".
    AM_ControlHooks::get().presetScanRunning = [](AM_ViewMan* viewMan) { return viewMan == nullptr || viewMan->isPresetScanRunning(); };
}

}  // namespace AM_PresetViews
