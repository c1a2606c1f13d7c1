/*
 * Holds the table of known preferences, reads and writes the preferences text file, and keeps the
 * live values in memory. Loading runs from AM_PreferencesView::load through loadPreferences and
 * readPreferencesFile, which hands each preference line to parsePreferenceValue, and that one
 * calls back into the view through the AM_IPreferencesStorage it was given. Storing goes the other
 * way: the view passes its stored list to formatPreferences and the text is written atomically.
 * Both ways share one recursive file lock, and a per-thread loading depth keeps a load from
 * starting a save. AM_ValueList is a separate registry of named lists.
 */
#include "foundation/AM_Preferences.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "foundation/AM_ObjectHost.h"
#include "foundation/AM_ReadLog.h"
#include "foundation/AM_ScriptLine.h"
#include "foundation/AM_TextReader.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kFieldLength = 31;
constexpr int32_t kAuthorLength = 127;

// Copies at most `limit` bytes of the text, stepping back so that a UTF-8 sequence is never cut.
template <size_t N>
void copyField(char (&target)[N], std::string_view text, size_t limit = N - 1) {
    size_t n = std::min(text.size(), limit);
    // text[n] is the first byte left out; while it is a continuation byte the cut would split a
    // character. With limit 31 and a two-byte character at bytes 30 and 31, n drops to 30.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(target, text.data(), n);
    target[n] = 0;
}

AM_PreferenceValueName valueName(std::string_view text) {
    AM_PreferenceValueName name{};
    const size_t n = std::min<size_t>(text.size(), name.size() - 1);
    std::memcpy(name.data(), text.data(), n);
    return name;
}

// ---- definition table ----

struct ValueLists {
    std::vector<AM_PreferenceValueName> noYes, standardInverted, gamma, uiSize, sizes3, smoothing, xySetup,
        threads, controllers;
};

std::vector<AM_PreferenceValueName> names(std::initializer_list<const char*> list) {
    std::vector<AM_PreferenceValueName> out;
    for (const char* text : list)
        out.push_back(valueName(text));
    return out;
}

// Owns what the definitions point to. Callers get pointers into rows, and rows point into lists,
// so after the constructor rows keeps its length and only fields of its elements change.
struct DefinitionTable {
    ValueLists lists;
    std::vector<AM_PreferenceDefinition> rows;
    std::array<AM_PreferenceValueName, 20> skinNames{};
    std::unique_ptr<AM_PreferenceDefinition> defaultSkin;
    std::mutex lock;

    DefinitionTable() {
        lists.noYes = names({"NO", "YES"});
        lists.standardInverted = names({"standard", "inverted"});
        lists.gamma = names({"brighter", "bright", "neutral", "dark", "darker"});
        lists.uiSize = names({"70%", "80%", "90%", "100%", "110%", "120%", "130%", "140%", "150%", "160%", "170%",
                              "180%", "190%", "200%"});
        lists.smoothing = names({"OFF", "LIGHT", "SMOOTH"});
        lists.xySetup = names({"never", "on load", "if empty"});
        lists.threads = names({"2", "3", "4", "5", "6", "7", "8"});

        const auto row = [&](const char* group, const char* key, const char* def, int32_t type,
                             const std::vector<AM_PreferenceValueName>& values, uint8_t flag = 1) {
            AM_PreferenceDefinition d;
            copyField(d.group, group);
            copyField(d.key, key);
            copyField(d.defaultValue, def);
            d.type = type;
            d.flag = flag;
            // Takes the address of the list passed in, which must therefore be filled before the
            // row is added. An empty list gives null and count 0, as for the controller rows until
            // setControllerNames runs.
            d.values = values.empty() ? nullptr : values.data();
            d.valueCount = static_cast<int32_t>(values.size());
            rows.push_back(d);
        };
        row("All", "MouseWheel Raster", "YES", 1, lists.noYes);
        row("All", "Scroll Horizontal", "standard", 4, lists.standardInverted);
        row("AllViews", "Graphics Gamma", "neutral", 1, lists.gamma);
        row("AllViews", "DefaultUISize", "100%", 1, lists.uiSize, 0);
        row("AllViews", "KeyControl", "NO", 1, lists.noYes);
        row("AllViews", "Text Antialiasing", "YES", 1, lists.noYes);
        row("AudioPrefs", "BaseLatencyBuffer16", "YES", 3, lists.noYes);
        row("AudioPrefs", "SmoothMidiCtrls", "LIGHT", 3, lists.smoothing);
        // The third and the twelfth controller name; the list itself comes from the engine.
        row("AudioPrefs", "Control A Default", "CC 2 Breath", 3, lists.controllers);
        row("AudioPrefs", "Control B Default", "CC 11 Expression", 3, lists.controllers);
        row("AudioPrefs", "NKS Colour Fit", "NO", 3, lists.noYes);
        row("AudioPrefs", "XY Auto Setup", "if empty", 3, lists.xySetup);
        row("AudioPrefs", "NKS Auto Map", "NO", 3, lists.noYes);
        row("AudioPrefs", "Auto Tag Features", "never", 3, lists.xySetup);
        row("AudioPrefs", "Number Of Threads", "4", 3, lists.threads, 0);
        row("AudioPrefs", "SequencerAutoRoot", "YES", 3, lists.noYes);
        row("AudioPrefs", "HQ Default", "NO", 3, lists.noYes);
        row("AudioPrefs", "Sleepy Default", "NO", 3, lists.noYes);
        for (const char* key : {"ShowJunk", "ShowEmptyFolders"})
            row("PresetBrowser", key, "NO", 1, lists.noYes);
        for (const char* key : {"ShowTagInspector", "ShowPresetInspector", "Always Save Into User Folder",
                                "Generational Save"})
            row("PresetBrowser", key, "YES", 1, lists.noYes);
        row("PresetBrowser", "Duplicate Names Folder", "NO", 1, lists.noYes);
        row("PresetBrowser", "Scan On Startup", "YES", 1, lists.noYes);
        row("PresetBrowser", "Profile Preset Scan", "NO", 1, lists.noYes);
        row("PresetBrowser", "Slow Preset Scan", "NO", 1, lists.noYes);
        row("PresetBrowser", "Show Folder Icons", "YES", 1, lists.noYes);
        row("PresetBrowser", "Consolidate Library", "NO", 1, lists.noYes);
    }
};

// A function-local static is built on first use, once even with several threads, so code that runs
// before definitionsBuilt is initialised still finds a full table.
DefinitionTable& definitions() {
    static DefinitionTable table;
    return table;
}

// Built when the library loads, as the rest of the system expects of the table.
[[maybe_unused]] const bool definitionsBuilt = (definitions(), true);

// ---- file helpers ----

thread_local int loadingDepth = 0;

// A count and not a flag, because scopes nest: AM_PreferencesView::load opens one and
// loadPreferences opens another inside it. The destructor lowers the count on every way out. The
// count belongs to one thread, so other threads may still ask for a save; they wait at the file
// lock.
struct LoadingScope {
    LoadingScope() { ++loadingDepth; }
    ~LoadingScope() { --loadingDepth; }
};

SPath supportFolder(const AM_ProductNames& names) {
    return AM_STD::getProductFolder(kDirSupport, kDomainUser, &names, kCreateIfMissing);
}

std::string formatName(const char* pattern, const AM_ProductNames& names) {
    return AM_STD::formatString(pattern, names.maker.c_str(), names.product.c_str());
}

// Splits at every ':' that is not escaped by a backslash; the parts keep their escapes.
std::vector<std::string_view> splitValue(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Steps over the escaped character, so "a\:b:c" gives "a\:b" and "c". A backslash at the
        // very end escapes nothing and stays in the last part.
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
        } else if (text[i] == ':') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // Runs even when nothing is left, so n separators give n + 1 parts and an empty text gives one
    // empty part.
    parts.push_back(text.substr(start));
    return parts;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// ---- definitions ----

std::span<const AM_PreferenceDefinition> AM_PreferenceDefinitions::table() { return definitions().rows; }

const AM_PreferenceDefinition* AM_PreferenceDefinitions::find(std::string_view group, std::string_view key) {
    for (const AM_PreferenceDefinition& d : definitions().rows)
        if (group == d.group && key == d.key)
            return &d;
    return nullptr;
}

// Until names arrive, the two controller rows have a default text but no values. An empty span
// leaves the list empty, so a later call can still install one.
void AM_PreferenceDefinitions::setControllerNames(std::span<const AM_PreferenceValueName> controllerNames) {
    DefinitionTable& t = definitions();
    std::lock_guard<std::mutex> guard(t.lock);
    if (!t.lists.controllers.empty())
        return;  // installed once; the rows keep pointing at the first list
    t.lists.controllers.assign(controllerNames.begin(), controllerNames.end());
    for (AM_PreferenceDefinition& d : t.rows) {
        if (std::strcmp(d.key, "Control A Default") == 0 || std::strcmp(d.key, "Control B Default") == 0) {
            d.values = t.lists.controllers.data();
            d.valueCount = static_cast<int32_t>(t.lists.controllers.size());
        }
    }
}

// The returned definition points to skinNames, whose slots are rewritten on each call, so a
// definition handed out earlier shows the new names too. It is rebuilt, and the earlier one
// destroyed, only when the usable count changes; otherwise it keeps its default value as well. At
// most 20 names are used: 25 skins give a valueCount of 20.
const AM_PreferenceDefinition* AM_PreferenceDefinitions::offerDefaultSkin(std::span<const std::string> skins) {
    DefinitionTable& t = definitions();
    const size_t filled = std::min(skins.size(), t.skinNames.size());
    for (size_t i = 0; i < t.skinNames.size(); ++i) {
        t.skinNames[i].fill(0);
        if (i < filled)
            std::memcpy(t.skinNames[i].data(), skins[i].data(), std::min<size_t>(skins[i].size(), 30));
    }
    if (skins.size() < 2)
        return nullptr;
    if (t.defaultSkin == nullptr || t.defaultSkin->valueCount != static_cast<int32_t>(filled)) {
        auto d = std::make_unique<AM_PreferenceDefinition>();
        copyField(d->group, "AllViews");
        copyField(d->key, "DefaultSkin");
        std::memcpy(d->defaultValue, skins[0].data(), std::min<size_t>(skins[0].size(), kFieldLength));
        d->type = AM_PreferenceType::kGui;
        d->flag = 0;
        d->values = t.skinNames.data();
        d->valueCount = static_cast<int32_t>(filled);
        t.defaultSkin = std::move(d);
    }
    return t.defaultSkin.get();
}

// ---- files ----

std::string AM_Preferences::fileName(const AM_ProductNames& names) {
    return formatName("com.%s.%s.Preferences.txt", names);
}

std::string AM_Preferences::olderFileName(const AM_ProductNames& names) {
    return formatName("com.%s.%s.UIprefs.txt", names);
}

// Recursive because the holders call each other: load takes it, then loadPreferences, then
// readPreferencesFile, all on one thread.
std::recursive_mutex& AM_Preferences::fileLock() {
    static std::recursive_mutex lock;
    return lock;
}

bool AM_Preferences::isLoading() { return loadingDepth > 0; }

// The older file is read only when the newer one can't be used, and the two are not merged.
// Success means that the file was read, not that it held a preference: lines that are skipped do
// not turn the result to false.
bool AM_Preferences::loadPreferences(const AM_ProductNames& names, AM_IPreferencesStorage& storage) {
    std::lock_guard<std::recursive_mutex> guard(fileLock());
    LoadingScope loading;
    if (readPreferencesFile(fileName(names), names, storage))
        return true;
    return readPreferencesFile(olderFileName(names), names, storage);
}

bool AM_Preferences::readPreferencesFile(const std::string& name, const AM_ProductNames& names,
                                         AM_IPreferencesStorage& storage) {
    std::lock_guard<std::recursive_mutex> guard(fileLock());
    const SPath folder = supportFolder(names);
    if (!folder)
        return false;
    const fs::path path = *folder / fs::u8path(name);

    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::error_code ec;
        if (fs::exists(path, ec))
            AM_STD::logFormat("ERROR: Can't open preferences file '{}'", path.string());
        return false;
    }
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    // The upper limit is the largest int32_t, because position below counts through the text in
    // that type.
    if (ec || size == 0 || size > 0x7fffffffu) {
        const std::string reason = ec ? ec.message() : size == 0 ? std::string("the file is empty")
                                                                 : std::string("the file is too large");
        AM_STD::logFormat("Can't determine size of file '{}': {}", path.string(), reason);
        return false;
    }
    // One byte more than the file for the closing zero. The memory is released by hand, so each
    // return from here on needs its own AM_FREE.
    char* buffer = static_cast<char*>(AM_ALLOC(size + 1));
    file.read(buffer, static_cast<std::streamsize>(size));
    const auto got = static_cast<uintmax_t>(file.gcount());
    if (got != size) {
        AM_STD::logFormat("ERROR: Can't read all bytes from file '{}', read {} expected {} bytes.", path.string(), got,
                          size);
        AM_FREE(buffer);
        return false;
    }
    buffer[size] = 0;
    std::string_view text(buffer, static_cast<size_t>(size));
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
    if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        AM_STD::logFormat("ERROR: preferences file '{}' is UTF-16 text, not read (it must be UTF-8)", path.string());
        AM_FREE(buffer);
        return false;
    }
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);  // a UTF-8 byte-order mark is no part of the first line

    AM_ReadLog readLog;
    AM_ScriptLine line;
    int32_t position = 0;
    while (position < static_cast<int32_t>(text.size())) {
        line.clear();
        line.tokenize(position, text);
        const char* first = line.token(0);
        if (first == nullptr || first[0] == 0)
            continue;  // blank lines (and the second half of CR LF)
        if (std::strcmp(first, "V_PROPERTY") != 0) {
            readLog.log("setPreferencesFromText error: expecting \"V_PROPERTY\" got \"%s\"", first);
            continue;
        }
        int32_t count = 0;
        const char* property = line.getAttribute(ATTR_PROPERTY_NAME, count);
        const char* value = line.getAttribute(ATTR_PROPERTY_VALUE, count);
        if (property == nullptr || value == nullptr)
            continue;
        int32_t id = 0;
        if (line.getAttribute(ATTR_PROPERTY_ID, count) != nullptr && count > 0)
            id = line.ints()[0];
        if (std::strcmp(property, "Preference") == 0)
            parsePreferenceValue(id, value, storage, &readLog);
        else if (std::strcmp(property, "Author") == 0)
            storage.setAuthor(unescapeField(value).c_str());
    }
    AM_FREE(buffer);
    return true;
}

// Expects "group:key:value", for example "AllViews:Text Antialiasing:NO", and accepts exactly
// three parts; an empty part counts as one. False means that nothing was handed to the storage.
bool AM_Preferences::parsePreferenceValue(int32_t id, const char* value, AM_IPreferencesStorage& storage,
                                          AM_ReadLog* readLog) {
    if (value == nullptr)
        return false;
    const std::string_view text(value, strnlen(value, 255));
    const std::vector<std::string_view> parts = splitValue(text);
    if (parts.size() != 3) {
        if (readLog != nullptr)
            readLog->log("Detected strange number of strings for prefs property '%s'", std::string(text));
        else
            AM_STD::log("Detected strange number of strings for prefs property '%s'", std::string(text));
        return false;
    }
    // Unescaped only after the split: done earlier, an escaped ':' inside a name would look like a
    // separator.
    const std::string group = unescapeField(parts[0]);
    const std::string key = unescapeField(parts[1]);
    const std::string entry = unescapeField(parts[2]);
    // The file does not carry the type, so it is derived from the group: "AudioPrefs" gives
    // kAudio, every other group kFile.
    const int32_t type = group == "AudioPrefs" ? AM_PreferenceType::kAudio : AM_PreferenceType::kFile;
    storage.setPreference(group.c_str(), key.c_str(), entry.c_str(), id, type, false);
    return true;
}

// A raw quote would end the value='...' attribute and a raw ':' would start a new field. Bytes of
// 0x80 and above pass unchanged, so UTF-8 text stays readable.
std::string AM_Preferences::escapeField(std::string_view text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because as negative numbers the bytes of UTF-8 characters would fall under the
        // u < 0x20 test below.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == ':') {
            out += '\\';
            out += c;
        } else if (c == '\'' || c == '=' || c == '/' || u < 0x20 || u == 0x7f) {
            // The high four bits come first: a quote is 0x27, so hex[2] and hex[7] give \x27.
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes escapeField. A backslash that starts no known or complete escape is kept as a plain
// character, so "\q" and a cut-off "\x2" come through unchanged.
std::string AM_Preferences::unescapeField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char n = text[i + 1];
            if (n == '\\' || n == ':') {
                out += n;
                ++i;
                continue;
            }
            if (n == 'x' && i + 3 < text.size() && hexDigit(text[i + 2]) >= 0 && hexDigit(text[i + 3]) >= 0) {
                // "\x3D" gives 3 * 16 + 13 = 61, the '='. The step of 3 passes the x and both
                // digits, and the loop adds one more.
                out += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
                i += 3;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Each field is escaped by itself and the ':' between them is added raw, which is what lets
// parsePreferenceValue split them again. An entry "UI", "Size", "a:b" gets value='UI:Size:a\:b'.
std::string AM_Preferences::formatPreferences(const AM_PreferenceEntry* first, const char* author) {
    std::string text = "V_PROPERTY name='Author' id='0' value='" + escapeField(author != nullptr ? author : "") + "'\n";
    for (const AM_PreferenceEntry* e = first; e != nullptr; e = e->next) {
        text += "V_PROPERTY name='Preference' id='" + std::to_string(e->id) + "' value='" + escapeField(e->group) +
                ":" + escapeField(e->key) + ":" + escapeField(e->value) + "'\n";
    }
    return text;
}

// The list is formatted while the lock is held. An empty list is logged but still written, which
// leaves a file with the Author line alone.
bool AM_Preferences::storeUIPreferences(const std::string& name, const AM_PreferenceEntry* first,
                                        const AM_ProductNames& names, const char* author) {
    std::lock_guard<std::recursive_mutex> guard(fileLock());
    const SPath folder = supportFolder(names);
    if (!folder) {
        AM_STD::logString("Can't store UI Preferences");
        return false;
    }
    if (first == nullptr)
        AM_STD::logString("myPrefRec == NULL");
    std::string error;
    if (!AM_STD::writeFileAtomically(*folder / fs::u8path(name), formatPreferences(first, author), &error)) {
        AM_STD::logString("Can't store UI Preferences");
        AM_STD::logFormat("AM_Preferences::storeUIPreferences: '{}': {}", (*folder / fs::u8path(name)).string(), error);
        return false;
    }
    return true;
}

// ---- the in-memory preferences ----

namespace {
std::atomic<int32_t> viewInstances{0};
}

AM_PreferencesView::AM_PreferencesView() { ++viewInstances; }

// Keeps the result of its own decrement for the log, since another view may change the counter in
// the meantime. The entries belong to the view, so pointers from getSetupPreferences end with it.
AM_PreferencesView::~AM_PreferencesView() {
    const int32_t left = --viewInstances;
    deleteList(stored_);
    deleteList(volatile_);
    attachment_.reset();
    AM_STD::log("AM_PreferencesView::~AM_PreferencesView(), instanceCount after destruction: %d", left);
    AM_STD::logString("AM_PreferencesView::~AM_PreferencesView(), all preference entries in this instance deleted");
}

int32_t AM_PreferencesView::instanceCount() { return viewInstances.load(); }

void AM_PreferencesView::deleteList(AM_PreferenceEntry* first) {
    while (first != nullptr) {
        AM_PreferenceEntry* next = first->next;
        delete first;
        first = next;
    }
}

void AM_PreferencesView::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) {
    if (message == 191) {
        AM_STD::log("got the message! Host= %s", host_ != nullptr ? host_->getName() : "");
        return;
    }
    AM_Object::receiveMessage(sender, message, argument, out);
}

// Searches stored_ before volatile_; group, key and id must all match. The entry stays the view's
// property and is not to be deleted by the caller.
AM_PreferenceEntry* AM_PreferencesView::getSetupPreferences(const char* group, const char* key, int32_t id) {
    if (group == nullptr || key == nullptr)
        return nullptr;
    if (stored_ == nullptr)
        AM_STD::logString("AM_PreferencesView::getSetupPreferences: NO PREFS LOADED");
    for (AM_PreferenceEntry* list : {stored_, volatile_})
        for (AM_PreferenceEntry* e = list; e != nullptr; e = e->next)
            if (e->id == id && std::strncmp(e->group, group, 32) == 0 && std::strncmp(e->key, key, 32) == 0)
                return e;
    return nullptr;
}

void AM_PreferencesView::setPreference(const char* group, const char* key, const char* value, int32_t id, int32_t type,
                                       const AM_ProductNames& names, bool save, bool notify) {
    if (group == nullptr || key == nullptr)
        return;
    // Lookups compare the texts as they are kept, so a long name finds the entry it made.
    AM_PreferenceEntry probe;
    copyField(probe.group, group);
    copyField(probe.key, key);
    AM_PreferenceEntry* entry = nullptr;
    // Looks through both lists, so a second call with another type changes the entry that exists;
    // the type counts only when an entry is made.
    for (AM_PreferenceEntry* list : {stored_, volatile_})
        for (AM_PreferenceEntry* e = list; e != nullptr && entry == nullptr; e = e->next)
            if (e->id == id && std::strcmp(e->group, probe.group) == 0 && std::strcmp(e->key, probe.key) == 0)
                entry = e;
    const bool existed = entry != nullptr;
    if (existed) {
        copyField(entry->value, value != nullptr ? value : "");
    } else {
        entry = new AM_PreferenceEntry;
        copyField(entry->group, group);
        copyField(entry->key, key);
        copyField(entry->value, value != nullptr ? value : "");
        entry->id = id;
        entry->type = type;
        // The reference names the member itself, so setting head puts the entry in front of the
        // chosen list. Entries therefore stand in reverse order of creation, and a file read into
        // empty lists comes out reversed.
        AM_PreferenceEntry*& head = AM_PreferenceType::isStored(type) ? stored_ : volatile_;
        entry->next = head;
        head = entry;
    }
    // During a load the list may hold only part of the file, and a save would overwrite the file
    // with that part.
    if (save && !AM_Preferences::isLoading())
        store(names);
    // A new entry has no listeners yet, because they are registered on the entry itself. The save
    // comes before this, so listeners run after the attempt to write the file.
    if (notify && existed) {
        // A listener may unregister itself while it is called.
        const std::vector<AM_View_IPreferenceListener*> listeners = entry->listeners;
        // Copied since a listener may set the same preference again; all listeners of this round
        // then still get the same texts. The copied list is walked to its end, so a listener
        // unregistered by another one midway is still called.
        const std::string keyText = entry->key, valueText = entry->value;
        for (AM_View_IPreferenceListener* listener : listeners)
            listener->preferenceChanged(keyText.c_str(), valueText.c_str());
    }
}

// Only the pointer is kept, so a listener must be unregistered before it is destroyed. A second
// registration of the same listener is dropped, which keeps it to one call per change.
void AM_PreferencesView::registerListenerToPreference(AM_PreferenceEntry* entry, AM_View_IPreferenceListener* listener) {
    if (entry == nullptr || listener == nullptr) {
        AM_STD::logString("AM_PreferencesView::registerListenerToPreference: why are you passing NULLs?");
        return;
    }
    if (std::find(entry->listeners.begin(), entry->listeners.end(), listener) == entry->listeners.end())
        entry->listeners.push_back(listener);
}

void AM_PreferencesView::unregisterListenerToPreference(AM_PreferenceEntry* entry,
                                                        AM_View_IPreferenceListener* listener) {
    if (entry == nullptr || listener == nullptr) {
        AM_STD::logString("AM_PreferencesView::unregisterListenerToPreference: why are you passing NULLs?");
        return;
    }
    std::erase(entry->listeners, listener);
}

// The lists are not cleared first: a line for a known entry overwrites its value in place, so
// entry pointers and listeners survive a reload, and an entry missing from the file keeps its
// value.
bool AM_PreferencesView::load(const AM_ProductNames& names) {
    std::lock_guard<std::recursive_mutex> guard(AM_Preferences::fileLock());
    LoadingScope loading;
    // Entries applied from the file do not call listeners: nobody has registered yet, and a
    // reload must not look like a user's change.
    struct Quiet : AM_IPreferencesStorage {
        AM_PreferencesView& view;
        const AM_ProductNames& names;
        Quiet(AM_PreferencesView& v, const AM_ProductNames& n) : view(v), names(n) {}
        void setPreference(const char* g, const char* k, const char* v, int32_t id, int32_t type, bool) override {
            view.setPreference(g, k, v, id, type, names, false, false);
        }
        const char* getPreferenceValue(const char* g, const char* k, int32_t id) override {
            AM_PreferenceEntry* e = view.getSetupPreferences(g, k, id);
            return e != nullptr ? e->value : nullptr;
        }
        void setAuthor(const char* author) override { view.setAuthor(author); }
    } quiet(*this, names);
    return AM_Preferences::loadPreferences(names, quiet);
}

// Writes stored_ only; entries in volatile_ last as long as the view.
bool AM_PreferencesView::store(const AM_ProductNames& names) {
    return AM_Preferences::storeUIPreferences(AM_Preferences::fileName(names), stored_, names, author_);
}

void AM_PreferencesView::setAuthor(const char* author) {
    // This limit replaces the default of N - 1, so author_ must have room for 127 bytes and the
    // closing zero.
    copyField(author_, author != nullptr ? author : "", kAuthorLength);
}

void AM_PreferencesView::Storage::setPreference(const char* group, const char* key, const char* value, int32_t id,
                                                int32_t type, bool save) {
    view_.setPreference(group, key, value, id, type, names_, save, true);
}

const char* AM_PreferencesView::Storage::getPreferenceValue(const char* group, const char* key, int32_t id) {
    AM_PreferenceEntry* e = view_.getSetupPreferences(group, key, id);
    // Points into the entry, so the text changes with the next setPreference for it.
    return e != nullptr ? e->value : nullptr;
}

// ---- named value lists ----

namespace {
// Built on first use, inside the first AM_ValueList constructor at the latest. A static list
// therefore finds it ready whatever the initialisation order, and it is destroyed after that list,
// whose destructor still needs it.
std::vector<AM_ValueList*>& valueLists() {
    static std::vector<AM_ValueList*> lists;
    return lists;
}
std::mutex& valueListLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

// The registry keeps the address, so the object must stay where it was built until its destructor
// takes the address out.
AM_ValueList::AM_ValueList(std::string name, std::string owner, std::vector<Entry> entries)
    : name_(std::move(name)), owner_(std::move(owner)), entries_(std::move(entries)) {
    std::lock_guard<std::mutex> guard(valueListLock());
    valueLists().push_back(this);
}

AM_ValueList::~AM_ValueList() {
    std::lock_guard<std::mutex> guard(valueListLock());
    std::erase(valueLists(), this);
}

// A list with the wanted owner wins wherever it stands; else the first ownerless list of that name
// is returned. The lock covers the search only, so the list must outlive the caller's use of it.
const AM_ValueList* AM_ValueList::find(std::string_view name, std::string_view owner) {
    std::lock_guard<std::mutex> guard(valueListLock());
    const AM_ValueList* fallback = nullptr;
    for (const AM_ValueList* list : valueLists()) {
        if (list->name_ != name)
            continue;
        if (list->owner_ == owner)
            return list;
        if (list->owner_.empty() && fallback == nullptr)
            fallback = list;
    }
    return owner.empty() ? nullptr : fallback;
}

// Finds the label that starts with the first typed character and holds the others in order, with
// gaps allowed and case ignored. The label where the last character is found earliest wins: "ct"
// ends at 2 in "Cutoff" and at 7 in "Chorus Time", so "Cutoff" is chosen.
const AM_ValueList::Entry* AM_ValueList::findBestMatch(std::string_view typed) const {
    constexpr size_t kMatchLimit = 64;
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    if (typed.empty())
        return nullptr;
    const Entry* best = nullptr;
    size_t bestEnd = kMatchLimit;
    for (const Entry& entry : entries_) {
        const std::string& label = entry.label;
        if (label.empty() || lower(label[0]) != lower(typed[0]))
            continue;
        if (typed.size() == 1)
            return &entry;
        size_t at = 0;
        bool matched = true;
        for (size_t t = 1; t < typed.size(); ++t) {
            // Taking the nearest hit for each character gives the earliest possible end for this
            // label. Positions of 64 and above are not looked at.
            size_t p = at + 1;
            while (p < label.size() && p < kMatchLimit && lower(label[p]) != lower(typed[t]))
                ++p;
            if (p >= label.size() || p >= kMatchLimit) {
                matched = false;
                break;
            }
            at = p;
        }
        // The strict comparison lets the earlier entry win a tie.
        if (matched && at < bestEnd) {
            best = &entry;
            bestEnd = at;
        }
    }
    return best;
}
