#pragma once
// Preference files and the in-memory preferences of one product. Every entry is named by a
// group, a key and a numeric id and holds a short text value. `AM_Preferences` reads and writes
// the product's file in its Support folder; `AM_PreferencesView` keeps the entries, notifies
// listeners and saves the file after a change; `AM_PreferenceDefinitions` lists every known
// preference with its default and its allowed values; `AM_ValueList` is the registry of named
// value lists (menus).
//
// Threads: file input and output may run on any thread (except the audio thread) and are
// serialised by one process-wide lock. An `AM_PreferencesView` and its entries are used on the
// GUI thread only; the definition table is filled once at start-up and read-only afterwards.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Object.h"

struct AM_PreferenceDefinition;
struct AM_View_PropertyInfo;
class AM_ReadLog;

// A party that wants to hear of preference changes (the editor and its panes).
class AM_View_IPreferenceListener {
public:
    virtual ~AM_View_IPreferenceListener() = default;
    // Appends the definitions of the preferences that this listener offers (the preferences menu).
    virtual void listPreferences(std::vector<const AM_PreferenceDefinition*>& definitions) { (void)definitions; }
    virtual void preferenceChanged(const char* key, const char* value) = 0;
    // Appends the descriptors of the preferences this listener's class offers.
    virtual void collectPreferenceInfo(std::vector<const AM_View_PropertyInfo*>& info) { (void)info; }
    // Whether the listener wants to hear of changes of that key.
    virtual bool isListeningTo(const char* key) { (void)key; return false; }
};

// Where the entries of a preference file go while it is read.
class AM_IPreferencesStorage {
public:
    virtual ~AM_IPreferencesStorage() = default;
    virtual void setPreference(const char* group, const char* key, const char* value, int32_t id, int32_t type,
                               bool save) = 0;
    // The entry's value text, or null.
    virtual const char* getPreferenceValue(const char* group, const char* key, int32_t id) = 0;
    virtual void setAuthor(const char* author) = 0;
};

namespace AM_PreferenceType {
inline constexpr int32_t kFile = 0;
inline constexpr int32_t kGui = 1;
inline constexpr int32_t kAudio = 3;        // group "AudioPrefs"
inline constexpr int32_t kGuiVolatile = 4;  // kept in memory only
// Types 0, 1 and 3 go into the file; every other type is kept in memory only.
constexpr bool isStored(int32_t type) { return type == 0 || type == 1 || type == 3; }
}  // namespace AM_PreferenceType

// A fixed-width name of a definition's allowed values: at most 31 characters and a terminator.
using AM_PreferenceValueName = std::array<char, 32>;

struct AM_PreferenceDefinition {
    char group[32] = {};
    char key[32] = {};
    char defaultValue[32] = {};
    int32_t id = 0;
    int32_t type = 0;
    uint8_t flag = 1;
    const AM_PreferenceValueName* values = nullptr;
    int32_t valueCount = 0;

    std::span<const AM_PreferenceValueName> allowedValues() const {
        return {values, static_cast<size_t>(valueCount > 0 ? valueCount : 0)};
    }
};

// The table of known preferences (built when the library loads) and the editor's run-time
// "DefaultSkin" definition.
namespace AM_PreferenceDefinitions {
// The 30 built-in rows in table order.
std::span<const AM_PreferenceDefinition> table();
// The built-in row of that group and key, or null.
const AM_PreferenceDefinition* find(std::string_view group, std::string_view key);
// The controller names ("None" and the 119 controller names) are known to the engine, which
// installs them here once at start-up; until then the two Control rows offer no values.
void setControllerNames(std::span<const AM_PreferenceValueName> names);
// Refills the skin-name list from the editor's skins (at most 20, each cut to 30 characters) and
// returns the "DefaultSkin" definition, or null with fewer than two skins. GUI thread only.
const AM_PreferenceDefinition* offerDefaultSkin(std::span<const std::string> skins);
}  // namespace AM_PreferenceDefinitions

// One stored or volatile entry. Texts are cut to 31 bytes (never inside a UTF-8 sequence).
struct AM_PreferenceEntry {
    char group[32] = {};
    char key[32] = {};
    char value[32] = {};
    int32_t id = 0;
    int32_t type = 0;
    AM_PreferenceEntry* next = nullptr;
    std::vector<AM_View_IPreferenceListener*> listeners;  // each at most once, in registration order
};

// Reading and writing of the preference files "com.<maker>.<product>.Preferences.txt" (and the
// older "...UIprefs.txt", read only) in the product's Support folder.
class AM_Preferences {
public:
    static std::string fileName(const AM_ProductNames& names);
    static std::string olderFileName(const AM_ProductNames& names);

    // Reads the file, or the older one when the file cannot be read (missing, empty, unreadable).
    // Holds the process-wide lock throughout; while it runs, saves on this thread are suppressed
    // so that applying the entries never rewrites the file. True when one of them was read.
    static bool loadPreferences(const AM_ProductNames& names, AM_IPreferencesStorage& storage);
    // True when the file was read; every Preference line goes through parsePreferenceValue.
    static bool readPreferencesFile(const std::string& fileName, const AM_ProductNames& names,
                                    AM_IPreferencesStorage& storage);
    // Splits "group:key:value" at the separating colons; exactly three parts set the entry
    // (type 3 for group "AudioPrefs", else 0, without saving).
    static bool parsePreferenceValue(int32_t id, const char* value, AM_IPreferencesStorage& storage,
                                     AM_ReadLog* readLog = nullptr);
    // Replaces the file with the author line and one line per entry of the list.
    static bool storeUIPreferences(const std::string& fileName, const AM_PreferenceEntry* first,
                                   const AM_ProductNames& names, const char* author);

    // The file's text for the entries (what storeUIPreferences writes).
    static std::string formatPreferences(const AM_PreferenceEntry* first, const char* author);
    // A field as it is written inside a quoted value: '\' and ':' are preceded by '\', and the
    // characters that the line syntax would change (quote, '=', '/', control characters) are
    // written as "\x" and two hex digits. unescapeField reverses it; other backslashes stay.
    static std::string escapeField(std::string_view text);
    static std::string unescapeField(std::string_view text);

    // Whether this thread is applying a file right now.
    static bool isLoading();
    // The process-wide lock of preference-file input and output.
    static std::recursive_mutex& fileLock();
};

// The preferences of one product in memory (the editor's side). Its name is "Preferences".
class AM_PreferencesView : public AM_Object {
public:
    // Owned extras that live and die with the view (the editor's MIDI assignment map).
    class Attachment {
    public:
        virtual ~Attachment() = default;
    };

    // The storage interface over a view, with the product's names for saving: sets entries with
    // notification, as the editor does.
    class Storage : public AM_IPreferencesStorage {
    public:
        Storage(AM_PreferencesView& view, AM_ProductNames names) : view_(view), names_(std::move(names)) {}
        void setPreference(const char* group, const char* key, const char* value, int32_t id, int32_t type,
                           bool save) override;
        const char* getPreferenceValue(const char* group, const char* key, int32_t id) override;
        void setAuthor(const char* author) override { view_.setAuthor(author); }

    private:
        AM_PreferencesView& view_;
        AM_ProductNames names_;
    };

    AM_PreferencesView();
    ~AM_PreferencesView() override;

    const char* getName() const override { return "Preferences"; }
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override;

    // Exact, case-sensitive; the stored list first, then the volatile list; null when none.
    AM_PreferenceEntry* getSetupPreferences(const char* group, const char* key, int32_t id);
    void setPreference(const char* group, const char* key, const char* value, int32_t id, int32_t type,
                       const AM_ProductNames& names, bool save, bool notify);
    void registerListenerToPreference(AM_PreferenceEntry* entry, AM_View_IPreferenceListener* listener);
    void unregisterListenerToPreference(AM_PreferenceEntry* entry, AM_View_IPreferenceListener* listener);

    // Loads the product's file into this view (without notification).
    bool load(const AM_ProductNames& names);
    // Writes the stored list under the current file name.
    bool store(const AM_ProductNames& names);

    void setAuthor(const char* author);
    const char* getAuthor() const { return author_; }

    AM_PreferenceEntry* firstStored() const { return stored_; }
    AM_PreferenceEntry* firstVolatile() const { return volatile_; }

    Attachment* getAttachment() const { return attachment_.get(); }
    void setAttachment(std::unique_ptr<Attachment> attachment) { attachment_ = std::move(attachment); }

    static int32_t instanceCount();

private:
    static void deleteList(AM_PreferenceEntry* first);

    AM_PreferenceEntry* stored_ = nullptr;
    AM_PreferenceEntry* volatile_ = nullptr;
    char author_[128] = {};
    std::unique_ptr<Attachment> attachment_;
};

// A named list of values (integer and label), looked up by name; lists register themselves while
// they live. Lists are made at start-up or on the GUI thread; lookups run on the GUI thread.
class AM_ValueList {
public:
    struct Entry {
        int32_t value;
        std::string label;
    };

    AM_ValueList(std::string name, std::string owner, std::vector<Entry> entries);
    ~AM_ValueList();
    AM_ValueList(const AM_ValueList&) = delete;
    AM_ValueList& operator=(const AM_ValueList&) = delete;

    // The list with that name and owner; when the owner is not empty and there is none, the list
    // with that name and an empty owner; null when none.
    static const AM_ValueList* find(std::string_view name, std::string_view owner);
    // The entry whose label best matches what the user typed (see the source), or null.
    const Entry* findBestMatch(std::string_view typed) const;

    const std::string& name() const { return name_; }
    const std::string& owner() const { return owner_; }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::string name_;
    std::string owner_;
    std::vector<Entry> entries_;
};
