/*
 * Answers what the folder kinds ask during drags, queries and renames, and sorts preset rows in
 * natural order. The drag helpers go from the session to its file items, or through its initiator
 * to the pressed folder, which must belong to the asking list. The two sorts share one path: keys
 * are built from the display texts, the keys are sorted, and the rows are then moved into that
 * order. No state is kept here between calls.
 */
#include "browser/AM_BrowserSupport.h"

#include <stdexcept>

#include <algorithm>

#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_Native.h"
#include "foundation/AM_Paths.h"
#include "platform/AM_NaturalCompare.h"
#include "presets/ModulePresetList.h"

namespace fs = std::filesystem;

namespace AM_Browser {

int32_t presetContentType(const ModulePresetList& list) {
    switch (list.getKind()) {
    case ModulePresetList::kInstrumentPresets: return AM_Clipboard::patch;
    case ModulePresetList::kModulePresets: return AM_Clipboard::modulePreset;
    case ModulePresetList::kTunings: return AM_Clipboard::tuning;
    default: throw std::runtime_error("unsupported type");
    }
}

bool isNotResourceFork(const fs::path& path) { return path.filename().string().rfind("._", 0) != 0; }

// A file named just ".h2p" has no extension for std::filesystem, so it is not a candidate.
bool isH2pCandidate(const fs::path& path) { return path.extension() == ".h2p" && isNotResourceFork(path); }

bool libraryReadable(const ModulePresetList* list) { return list != nullptr && list->isDatabaseUsable(); }

bool libraryReady(const ModulePresetList* list) { return list != nullptr && list->getDatabaseState() == AM_Presets::kStateReady; }

bool showJunk(ModulePresetList& list) { return list.preferences().isOn(AM_PresetBrowserPrefs::kShowJunk); }

std::optional<std::string> databasePathOf(const PresetTreePath& path) {
    std::string_view text(path);
    // "\Bank\Lead" becomes "Bank\Lead", while "\" and an empty path both give no value. One
    // leading backslash is removed, not a run of them.
    if (!text.empty() && text.front() == '\\')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> scopePath(const ModulePresetList& list) {
    const std::optional<PresetTreePath> directory = list.getDirectoryFolderPath();
    return directory ? databasePathOf(*directory) : std::nullopt;
}

const AM_Clipboard::Item* findFileItem(const AM_DragDrop::Session& session, int32_t contentType) {
    for (const AM_Clipboard::Item& item : session.getItems())
        if (item.getKind() == AM_Clipboard::Item::kFileItem && item.getContentType() == contentType)
            return &item;
    return nullptr;
}

AM_Clipboard::Item* findFileItem(AM_DragDrop::Session& session, int32_t contentType) {
    // The cast gives back the access the caller already had through its non-const session; the
    // search itself stays in the const overload.
    return const_cast<AM_Clipboard::Item*>(findFileItem(static_cast<const AM_DragDrop::Session&>(session), contentType));
}

const AM_Clipboard::Item* findPresetItem(const AM_DragDrop::Session& session, const ModulePresetList& list) {
    const int32_t type = presetContentType(list);
    // The list's own type wins wherever it stands: with a host preset first and a patch second,
    // the patch is returned.
    if (const AM_Clipboard::Item* item = findFileItem(session, type))
        return item;
    return type == AM_Clipboard::patch ? findFileItem(session, AM_Clipboard::hostPreset) : nullptr;
}

PresetFolder* pressedFolder(const AM_DragDrop::Session& session, const ModulePresetList* list) {
    const auto* source = dynamic_cast<const FolderDragSource*>(session.getInitiator());
    // A folder dragged from another list's pane counts as no folder here. dynamic_cast also gives
    // null for a null initiator, so that needs no test of its own.
    if (source == nullptr || list == nullptr || source->getDragPresetList() != list)
        return nullptr;
    return source->getPressedFolder();
}

std::vector<fs::path> collectDraggedFolderPaths(const AM_DragDrop::Session& session, ModulePresetList* list) {
    std::vector<fs::path> paths;
    PresetFolder* folder = pressedFolder(session, list);
    if (folder == nullptr)
        return paths;
    for (const fs::path& path : folder->getItemPaths())
        paths.push_back(path);
    // This goes one level down: rows of grandchildren are not collected, and a path found in both
    // the folder and a child appears twice.
    for (PresetFolder* child : folder->getChildren())
        for (const fs::path& path : child->getItemPaths())
            paths.push_back(path);
    return paths;
}

bool checkNameCharacters(const std::string& name) {
    if (name.find_first_of("/\\") == std::string::npos)
        return true;
    AM_Native::runDialog("Invalid Characters", "Name can't include / or \\ characters.\n", 1, 0);
    return false;
}

std::vector<std::string> pathTexts(const std::vector<fs::path>& paths) {
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (const fs::path& path : paths)
        texts.push_back(path.string());
    return texts;
}

}  // namespace AM_Browser

namespace AM_Browser {

// The cast to unsigned char matters where char is signed: a UTF-8 byte such as 0xC3 would be
// negative, pass as below 0x80 and be widened to a wrong code point. Empty text takes the ASCII
// way.
std::u32string naturalSortKeyOf(const std::string& text) {
    // ASCII text is its own wide text; anything else goes the path's way (UTF-8 checked and
    // replaced where invalid).
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return AM_Platform::naturalSortKey(std::u32string_view(std::u32string(text.begin(), text.end())));
    return AM_Platform::naturalSortKey(std::wstring_view(AM_STD::wideFromPath(fs::path(text))));
}

std::u32string librarySortKey(const std::string& name, const std::string& extension) {
    const std::string label = AM_Presets::presetLabel(name, extension);
    return naturalSortKeyOf(label.empty() ? name : label);
}

namespace {

// The index is the row's place before sorting, so the sort moves these small keys and not the
// rows.
struct SortKey {
    std::u32string text;
    size_t index;
};

std::vector<SortKey> naturalKeys(const std::vector<PresetListItem>& rows) {
    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        keys.push_back({naturalSortKeyOf(rows[i].getDisplayText()), i});
    return keys;
}

// The keys must name each row exactly once: rows are moved out, so a repeated index would yield an
// emptied item and an omitted row would be lost.
void reorder(std::vector<PresetListItem>& rows, const std::vector<SortKey>& keys) {
    std::vector<PresetListItem> sorted;
    sorted.reserve(rows.size());
    for (const SortKey& key : keys)
        sorted.push_back(std::move(rows[key.index]));
    rows = std::move(sorted);
}

// SQLite's NOCASE: bytes compared with ASCII letters folded.
int compareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Bytes are compared as unsigned, so non-ASCII bytes come after ASCII ones. "Bass" and
        // "bass2" agree in four bytes, then the shorter comes first, giving -1.
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        ca = ca >= 'A' && ca <= 'Z' ? static_cast<unsigned char>(ca + 32) : ca;
        cb = cb >= 'A' && cb <= 'Z' ? static_cast<unsigned char>(cb + 32) : cb;
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

void sortRowsNaturally(std::vector<PresetListItem>& rows) {
    std::vector<SortKey> keys = naturalKeys(rows);
    std::stable_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) { return a.text < b.text; });
    reorder(rows, keys);
}

void sortLibraryRowsNaturally(std::vector<PresetListItem>& rows) {
    std::vector<SortKey> keys = naturalKeys(rows);
    // std::sort is not stable, so the comparison goes on until something differs: with equal texts
    // and names, id 12 precedes 40; with the same id, mark 1 precedes 3; the index settles the
    // rest. The lambda reads the rows through the stored indices, so reorder must wait until the
    // sort is done.
    std::sort(keys.begin(), keys.end(), [&rows](const SortKey& a, const SortKey& b) {
        if (const int order = a.text.compare(b.text); order != 0)
            return order < 0;
        const PresetListItem::Data* da = rows[a.index].data();
        const PresetListItem::Data* db = rows[b.index].data();
        if (da == nullptr || db == nullptr)  // rows that were moved from: none come from the library
            return a.index < b.index;
        if (const int order = compareNoCase(da->name, db->name); order != 0)
            return order < 0;
        if (da->id != db->id)
            return da->id < db->id;
        if (da->mark != db->mark)
            return da->mark < db->mark;
        return a.index < b.index;
    });
    reorder(rows, keys);
}

}  // namespace AM_Browser
