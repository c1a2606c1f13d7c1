#pragma once
// The preset browser's twelve on/off switches (group "PresetBrowser"). Each preset list holds
// its own set; every value mirrors one preference entry of the editor: read when made, followed
// as a listener, written (and the preferences file saved) when the program sets it. A value is on
// exactly when the entry reads "YES". GUI thread only.
#include <functional>
#include <memory>
#include <vector>

#include "foundation/AM_Preferences.h"

class AM_ViewMan;
class ModulePresetList;

template <class T>
class PreferencesSyncedValue;

template <>
class PreferencesSyncedValue<bool> : public AM_View_IPreferenceListener {
public:
    using Callback = std::function<void(bool)>;
    // Reads the entry (missing: the definition's default, which then becomes the entry) and
    // listens to it.
    PreferencesSyncedValue(AM_ViewMan* owner, const AM_PreferenceDefinition* definition, Callback callback = {});
    ~PreferencesSyncedValue() override;
    PreferencesSyncedValue(const PreferencesSyncedValue&) = delete;
    PreferencesSyncedValue& operator=(const PreferencesSyncedValue&) = delete;

    bool get() const { return value_; }
    operator bool() const { return value_; }
    // Writes and saves the entry, then calls the callback, also when the value is unchanged.
    void setValue(bool value);
    const AM_PreferenceDefinition* definition() const { return definition_; }

    void preferenceChanged(const char* key, const char* value) override;
    bool isListeningTo(const char* key) override;

private:
    AM_ViewMan* owner_;
    const AM_PreferenceDefinition* definition_;
    bool value_ = false;
    Callback callback_;
};

class AM_PresetBrowserPrefs {
public:
    enum Switch : int {
        kShowJunk,
        kShowEmptyFolders,
        kShowTagInspector,
        kShowPresetInspector,
        kAlwaysSaveIntoUserFolder,
        kGenerationalSave,
        kDuplicateNamesFolder,
        kScanOnStartup,
        kProfilePresetScan,
        kSlowPresetScan,
        kShowFolderIcons,
        kConsolidateLibrary,
        kSwitchCount
    };

    // The list's ShowJunk reaction is bound to the first switch; a null list binds nothing.
    AM_PresetBrowserPrefs(AM_ViewMan* owner, ModulePresetList* list);
    ~AM_PresetBrowserPrefs();

    PreferencesSyncedValue<bool>& operator[](Switch s) { return *values_[s]; }
    bool isOn(Switch s) const { return values_[s]->get(); }

    // The twelve definitions in table order.
    static const AM_PreferenceDefinition* definition(Switch s);
    static void appendAllKeys(std::vector<const AM_PreferenceDefinition*>& definitions);
    // The nine switches of the preferences menu.
    static std::vector<const AM_PreferenceDefinition*> menuKeys();

private:
    std::vector<std::unique_ptr<PreferencesSyncedValue<bool>>> values_;
};
