#pragma once
// The library's presets held in memory for the searches the browser makes while the user types:
// each preset's five texts, folder path, format and tag map rows, read whole from the library
// and read again when the library's content version changes. A search selects exactly the rows
// of its unordered list query with the rows its marks give (SearchItem::makeUnorderedPresetQuery
// and Database::Impl::queryPresetsWithMarks), in the browser's order, by a scan in memory.
// Searches it cannot answer exactly (texts longer than TextMatcher::kLongestText, folder paths
// that are not plain UTF-8) are left to SQL. The library owns one; GUI thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presetdb/AM_PresetListItemData.h"
#include "presetdb/AM_SearchMatch.h"
#include "presetdb/AM_Sqlite.h"

namespace AM_Tags {
class Description;
}

namespace AM_Presets {

struct SearchItem;

class PresetCatalogue {
public:
    // The key the browser sorts a preset's rows by, made from its name and extension once per
    // preset and read of the library. The rows are ordered by it, then by the name compared
    // with ASCII letters folded (SQLite's NOCASE), the id and the mark.
    using SortKey = std::u32string (*)(const std::string& name, const std::string& extension);
    // One row: a preset of the catalogue and its mark (-1 for none).
    struct Hit {
        uint32_t entry;
        int32_t mark;
    };

    // Reads every preset again unless the version is the one read last; false (logged, the
    // catalogue left empty) when the library could not be read.
    bool update(const AM_Sqlite::Connection& db, int64_t version);
    bool isCurrent(int64_t version) const { return read_ && version_ == version; }
    size_t size() const { return entries_.size(); }

    // The rows of the search in the order the key gives; none for a search left to SQL.
    std::optional<std::vector<Hit>> select(const SearchItem& search, const AM_Tags::Description& tagDescription,
                                           std::optional<int64_t> contextTag, const std::optional<std::string>& folder, bool showJunk,
                                           SortKey key);
    // The list rows of the hits, each folder's two paths made once (the library's folder path
    // to its file-system folder by the given translation, made again when rootsVersion changes).
    PresetRows rows(const std::vector<Hit>& hits, const std::function<std::filesystem::path(const std::filesystem::path&)>& fileSystemPath,
                    size_t rootsVersion);

private:
    struct Entry {
        int64_t id = 0;
        int32_t format = 0;
        uint32_t folder = 0;
        uint32_t tagsBegin = 0, tagsEnd = 0;  // the preset's tag map rows in tags_, ascending, repeats kept
        uint32_t nameOffset = 0, nameLength = 0;  // the whole name in names_
    };
    struct Folder {
        std::string path;
        std::shared_ptr<const PresetListItemData::FolderPaths> paths;  // made on first use
    };
    std::string_view nameOf(const Entry& entry) const { return std::string_view(names_).substr(entry.nameOffset, entry.nameLength); }
    const std::vector<uint32_t>& orderBy(SortKey key);

    bool read_ = false;
    int64_t version_ = 0;
    std::string names_;
    TextTable texts_;  // the texts searches match, by entry
    std::vector<Entry> entries_;
    std::vector<int64_t> tags_;
    std::vector<Folder> folders_;
    bool foldersPlain_ = true;  // every folder path valid UTF-8 without NUL
    size_t rootsVersion_ = size_t(-1);
    SortKey orderKey_ = nullptr;
    std::vector<uint32_t> order_;
};

}  // namespace AM_Presets
