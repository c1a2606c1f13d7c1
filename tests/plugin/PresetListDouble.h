#pragma once
// The preset manager as the editors' preset names reach it: one list record per list made, the
// presets posted to it and the names set on it. And "TestPresetDisplay", a control that registers
// the instrument's "Presets" list when the skin makes it, as the editor's preset display does.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"

namespace vexa_plugin_test {

struct RecordingPresetLists : AM_PresetListHooks {
    struct List {
        std::string type;
        std::string current;
    };
    RecordingPresetLists() { AM_ViewHooks::get().presetLists = this; }
    ~RecordingPresetLists() override { AM_ViewHooks::get().presetLists = nullptr; }
    static List& of(ModulePresetList* list) { return *reinterpret_cast<List*>(list); }

    ModulePresetList* createList(AM_View_Interface*, const char* type, const char*, int32_t, uint32_t,
                                 const ParamInfo*) override {
        made.push_back(std::make_unique<List>(List{type, current}));
        return reinterpret_cast<ModulePresetList*>(made.back().get());
    }
    void destroyList(ModulePresetList*) override {}
    std::string getCurrentPresetName(ModulePresetList* list) override { return of(list).current; }
    std::string getPresetExtension(ModulePresetList*) override { return "fxp"; }
    void setCurrentPreset(ModulePresetList* list, const char* name) override {
        of(list).current = name;
        sets.emplace_back(name);
    }
    void postPresetChanged(ModulePresetList*, const char* name, const char* extension) override {
        posts.emplace_back(name, extension);
    }
    int32_t getDatabaseState(ModulePresetList*) override { return 6; }
    void stepPreset(ModulePresetList*, int32_t) override {}
    bool savePreset(ModulePresetList*, const char*) override { return false; }

    std::string current;  // the name a new list starts with
    std::vector<std::unique_ptr<List>> made;
    std::vector<std::pair<std::string, std::string>> posts;
    std::vector<std::string> sets;
};

class TestPresetDisplay : public AM_ViewControl {
public:
    TestPresetDisplay(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
        if (AM_View_Interface* view = viewMan != nullptr ? viewMan->getViewInterface() : nullptr)
            view->addPresetListener("Presets", "PCore", 0, 64);
    }
    // The names the list has the display show, in order.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override {
        if (message == AM_ViewMessage::kPresetName && record != nullptr)
            shown.emplace_back(static_cast<const char*>(record));
        AM_ViewControl::receiveMessage(sender, message, argument, record);
    }
    std::vector<std::string> shown;
};

inline void registerPresetDisplay() {
    static std::once_flag once;
    std::call_once(once, [] {
        AM_View_ControlsRegistrar::get().registerType(
            AM_ControlTypeRecord::make("TestPresetDisplay", 100, 20, 0x1100, AM_makeControl<TestPresetDisplay>));
    });
}

inline constexpr const char* kPresetDisplayLine =
    "CONTROL type='TestPresetDisplay' name='Preset' parent='Root' bounds='100 20 100 20'\n";

}  // namespace vexa_plugin_test
