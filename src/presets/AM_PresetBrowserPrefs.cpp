/*
 * Keeps one static table of switch definitions and, for each preset list, a set of values that
 * follow the matching preference entries. A value reads its entry when made and registers itself
 * as a listener; later changes arrive through preferenceChanged, while setValue writes the other
 * way. Both paths end in the optional callback, which only ShowJunk is given here. The enum order,
 * the table order and the order of the values must agree, because one index serves all three.
 */
#include "presets/AM_PresetBrowserPrefs.h"

#include <cstring>

#include "gui/AM_ViewMan.h"
#include "presets/ModulePresetList.h"

namespace {

constexpr AM_PreferenceValueName kNo{'N', 'O'};
constexpr AM_PreferenceValueName kYes{'Y', 'E', 'S'};
const AM_PreferenceValueName kOnOff[2] = {kNo, kYes};

// The value list is shared by all definitions and has static storage, so the pointer kept in a
// definition stays valid.
AM_PreferenceDefinition makeSwitch(const char* key, const char* defaultValue) {
    AM_PreferenceDefinition d;
    std::strncpy(d.group, "PresetBrowser", sizeof(d.group) - 1);
    std::strncpy(d.key, key, sizeof(d.key) - 1);
    std::strncpy(d.defaultValue, defaultValue, sizeof(d.defaultValue) - 1);
    d.id = 0;
    d.type = AM_PreferenceType::kGui;
    d.flag = 1;
    d.values = kOnOff;
    d.valueCount = 2;
    return d;
}

const AM_PreferenceDefinition* table() {
    // Rows must stand in the order of the Switch enum. The key text finds the stored entry, so
    // respelling a key would leave the user's stored setting unread and start again from the
    // default.
    static const AM_PreferenceDefinition kTable[AM_PresetBrowserPrefs::kSwitchCount] = {
        makeSwitch("ShowJunk", "NO"),
        makeSwitch("ShowEmptyFolders", "NO"),
        makeSwitch("ShowTagInspector", "YES"),
        makeSwitch("ShowPresetInspector", "YES"),
        makeSwitch("Always Save Into User Folder", "YES"),
        makeSwitch("Generational Save", "YES"),
        makeSwitch("Duplicate Names Folder", "NO"),
        makeSwitch("Scan On Startup", "YES"),
        makeSwitch("Profile Preset Scan", "NO"),
        makeSwitch("Slow Preset Scan", "NO"),
        makeSwitch("Show Folder Icons", "YES"),
        makeSwitch("Consolidate Library", "NO"),
    };
    return kTable;
}

// Exact and case-sensitive: "Yes", "1" and null all read as off.
bool isYes(const char* text) { return text != nullptr && std::strcmp(text, "YES") == 0; }

}  // namespace

PreferencesSyncedValue<bool>::PreferencesSyncedValue(AM_ViewMan* owner, const AM_PreferenceDefinition* definition, Callback callback)
    : owner_(owner), definition_(definition), callback_(std::move(callback)) {
    // Without an owner or a definition the value stays off, whatever the default says, and follows
    // nothing.
    if (owner_ == nullptr || definition_ == nullptr)
        return;
    const char* text = owner_->getPreferenceValue(definition_->group, definition_->key, definition_->id);
    value_ = isYes(text != nullptr ? text : definition_->defaultValue);
    AM_PreferencesView* preferences = owner_->getPreferencesView();
    // Without a preferences view the value read above is kept, but later changes do not reach it.
    if (preferences == nullptr)
        return;
    AM_PreferenceEntry* entry = preferences->getSetupPreferences(definition_->group, definition_->key, definition_->id);
    if (entry == nullptr) {
        // Without an entry there is nothing to listen to: the default becomes the entry.
        owner_->storePreference(definition_->group, definition_->key, definition_->defaultValue, definition_->id, definition_->type,
                                false);
        entry = preferences->getSetupPreferences(definition_->group, definition_->key, definition_->id);
    }
    preferences->registerListenerToPreference(entry, this);
}

PreferencesSyncedValue<bool>::~PreferencesSyncedValue() {
    if (owner_ == nullptr || definition_ == nullptr)
        return;
    // The entry is looked up again because no pointer to it was kept; the entry must not go on
    // holding a listener that is being destroyed.
    if (AM_PreferencesView* preferences = owner_->getPreferencesView())
        if (AM_PreferenceEntry* entry = preferences->getSetupPreferences(definition_->group, definition_->key, definition_->id))
            preferences->unregisterListenerToPreference(entry, this);
    callback_ = nullptr;
}

void PreferencesSyncedValue<bool>::setValue(bool value) {
    // Stored first, so that the entry's change, which reaches this value as a listener too, is
    // no change here and the callback runs once.
    value_ = value;
    if (owner_ != nullptr && definition_ != nullptr)
        owner_->setPreference(definition_->group, definition_->key, value ? "YES" : "NO", definition_->id, definition_->type, true);
    // Setting true on a value that is off: value_ is already true when the entry reports "YES", so
    // preferenceChanged returns early and this is the one call. It is also reached without an
    // owner.
    if (callback_)
        callback_(value);
}

void PreferencesSyncedValue<bool>::preferenceChanged(const char* key, const char* value) {
    if (!isListeningTo(key))
        return;
    const bool on = isYes(value);
    // Only a change of state goes on: an entry going from "NO" to another text that is not "YES"
    // stays off and calls nothing.
    if (on == value_)
        return;
    value_ = on;
    if (callback_)
        callback_(on);
}

bool PreferencesSyncedValue<bool>::isListeningTo(const char* key) {
    return key != nullptr && definition_ != nullptr && std::strcmp(key, definition_->key) == 0;
}

// Values are added in enum order, so values_[s] belongs to switch s. Each one is held by pointer
// because its address is registered as a listener and must not move.
AM_PresetBrowserPrefs::AM_PresetBrowserPrefs(AM_ViewMan* owner, ModulePresetList* list) {
    values_.reserve(kSwitchCount);
    for (int i = 0; i < kSwitchCount; ++i) {
        PreferencesSyncedValue<bool>::Callback callback;
        if (i == kShowJunk && list != nullptr)
            callback = [list](bool) { list->showJunkChanged(); };
        values_.push_back(std::make_unique<PreferencesSyncedValue<bool>>(owner, &table()[i], std::move(callback)));
    }
}

AM_PresetBrowserPrefs::~AM_PresetBrowserPrefs() {
    // Taken down from the last switch to the first, so ShowJunk, the one bound to the list, goes
    // last.
    while (!values_.empty())
        values_.pop_back();
}

const AM_PreferenceDefinition* AM_PresetBrowserPrefs::definition(Switch s) { return &table()[s]; }

// Adds to what the vector already holds; the pointers lead into the static table and stay valid.
void AM_PresetBrowserPrefs::appendAllKeys(std::vector<const AM_PreferenceDefinition*>& definitions) {
    for (int i = 0; i < kSwitchCount; ++i)
        definitions.push_back(&table()[i]);
}

std::vector<const AM_PreferenceDefinition*> AM_PresetBrowserPrefs::menuKeys() {
    std::vector<const AM_PreferenceDefinition*> keys;
    // Left out are the two save switches and ScanOnStartup. A new switch needs a row in the table,
    // and a place here if the menu is to show it.
    for (Switch s : {kShowJunk, kShowEmptyFolders, kShowTagInspector, kShowPresetInspector, kDuplicateNamesFolder, kProfilePresetScan,
                     kSlowPresetScan, kShowFolderIcons, kConsolidateLibrary})
        keys.push_back(&table()[s]);
    return keys;
}
