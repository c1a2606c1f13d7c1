/*
 * Answers preset searches from memory. update reads the presets and the tag map into arrays tied
 * together by the entry's index: texts_, order_ and the selection in select all use it, and an
 * entry refers to its folder and to its slice of tags_. select tests the entries against text,
 * folder and tags and lists the hits in the order that orderBy gives; rows turns hits into list
 * items. update must have succeeded before select can answer, and hits hold indexes, so they are
 * good only until update reads again.
 */
#include "presetdb/AM_PresetCatalogue.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_map>

#include "foundation/AM_Log.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_PresetFileKinds.h"
#include "presetdb/AM_SearchItem.h"
#include "presetdb/AM_SearchMatch.h"
#include "presetdb/AM_SearchQueries.h"
#include "presetdb/AM_TagDescription.h"

namespace fs = std::filesystem;

namespace AM_Presets {

namespace {

constexpr int kRow = 100, kDone = 101;

// SQLite's NOCASE: bytes compared with ASCII letters folded.
int compareNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so that the bytes of non-ASCII characters sort after ASCII and not before it.
        auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        ca = ca >= 'A' && ca <= 'Z' ? static_cast<unsigned char>(ca + 32) : ca;
        cb = cb >= 'A' && cb <= 'Z' ? static_cast<unsigned char>(cb + 32) : cb;
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // When one text is the start of the other, the shorter comes first: "Pad" before "pad 2",
    // while "Pad" and "PAD" are equal.
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Both ascending.
bool holdsAny(std::span<const int64_t> tags, const std::vector<int64_t>& wanted) {
    // Walks the shorter list and looks up in the longer: 2 wanted tags against 30 held cost 2
    // binary searches, not 30. An empty list on either side gives false, so select tests for an
    // empty condition before it calls this.
    if (wanted.size() <= tags.size()) {
        for (int64_t tag : wanted)
            if (std::binary_search(tags.begin(), tags.end(), tag))
                return true;
        return false;
    }
    for (int64_t tag : tags)
        if (std::binary_search(wanted.begin(), wanted.end(), tag))
            return true;
    return false;
}

std::vector<int64_t> sorted(std::vector<int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

bool PresetCatalogue::update(const AM_Sqlite::Connection& db, int64_t version) {
    if (isCurrent(version))
        return true;
    // Cleared before the reading starts, so that select refuses to answer after a read that failed
    // halfway.
    read_ = false;
    names_.clear();
    texts_.clear();
    entries_.clear();
    tags_.clear();
    folders_.clear();
    order_.clear();
    orderKey_ = nullptr;
    rootsVersion_ = size_t(-1);
    foldersPlain_ = true;
    try {
        std::unordered_map<std::string, uint32_t> folderIndex;
        AM_Sqlite::Statement presets(db, "SELECT presetID, name, format, path, author, desc, use, bank FROM main.presets;");
        int rc;
        while ((rc = presets.step()) == kRow) {
            Entry entry;
            entry.id = presets.columnInt64(0);
            entry.format = static_cast<int32_t>(presets.columnInt64(2));
            const std::string path = presets.columnText(3);
            // Each distinct path is stored once: a new one takes the next index in folders_, a
            // known one returns its old index. Paths A, B, A give 0, 1, 0. select can then test
            // folders once instead of once per preset.
            auto [found, added] = folderIndex.try_emplace(path, uint32_t(folders_.size()));
            if (added) {
                folders_.push_back({path, nullptr});
                foldersPlain_ = foldersPlain_ && isPlainUtf8(path);
            }
            entry.folder = found->second;
            const std::string name = presets.columnText(1);
            // The names lie end to end in one string: "Bass" then "Lead" gives offsets 0 and 4.
            // Offsets have 32 bits, so all names together must stay below 4 GiB.
            entry.nameOffset = uint32_t(names_.size());
            entry.nameLength = uint32_t(name.size());
            names_ += name;
            // The texts as LIKE reads them: up to a NUL.
            static constexpr int kColumns[5] = {1, 4, 5, 6, 7};
            std::string texts[5];
            ColumnTexts columns;
            for (int i = 0; i < 5; ++i)
                if (!presets.isNull(kColumns[i])) {
                    texts[i] = presets.columnText(kColumns[i]);
                    // The view points into texts[i], which therefore has to live until the add
                    // below. Without a NUL, find gives npos and substr keeps the whole text; a
                    // NULL column leaves its slot untouched.
                    columns[size_t(i)] = std::string_view(texts[i]).substr(0, texts[i].find('\0'));
                }
            // Added in step with entries_, because select pairs the results of matchTable with the
            // entries by index.
            texts_.add(columns);
            entries_.push_back(entry);
        }
        if (rc != kDone)
            AM_Sqlite::throwSqliteError(rc);

        // The tag map rows of each preset, grouped by preset in ascending order.
        std::unordered_map<int64_t, uint32_t> entryOf;
        entryOf.reserve(entries_.size());
        for (uint32_t i = 0; i < entries_.size(); ++i)
            entryOf.emplace(entries_[i].id, i);
        std::vector<std::pair<uint32_t, int64_t>> rows;
        AM_Sqlite::Statement tagMap(db, "SELECT presetID, tagID FROM main.tagMap;");
        // A tag row whose preset was not read above has no entry and is dropped.
        while ((rc = tagMap.step()) == kRow)
            if (const auto e = entryOf.find(tagMap.columnInt64(0)); e != entryOf.end())
                rows.emplace_back(e->second, tagMap.columnInt64(1));
        if (rc != kDone)
            AM_Sqlite::throwSqliteError(rc);
        // Sorts by entry index, then by tag. The loop below needs the rows of one entry side by
        // side, and holdsAny needs the tags of a preset ascending.
        std::sort(rows.begin(), rows.end());
        tags_.reserve(rows.size());
        size_t at = 0;
        // Entry i takes the run of rows that carry its index. Rows (0,5), (0,9), (2,7) give the
        // ranges 0 to 2, 2 to 2 and 2 to 3, the end not included, so a preset without tags gets an
        // empty range.
        for (uint32_t i = 0; i < entries_.size(); ++i) {
            entries_[i].tagsBegin = uint32_t(tags_.size());
            for (; at < rows.size() && rows[at].first == i; ++at)
                tags_.push_back(rows[at].second);
            entries_[i].tagsEnd = uint32_t(tags_.size());
        }
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: the presets could not be read for searching - {}", std::string(e.what()));
        names_.clear();
        texts_.clear();
        entries_.clear();
        tags_.clear();
        folders_.clear();
        return false;
    }
    read_ = true;
    version_ = version;
    return true;
}

const std::vector<uint32_t>& PresetCatalogue::orderBy(SortKey key) {
    // The last order is reused while the same key function is asked for; update clears it, since
    // its indexes belong to the old entries.
    if (orderKey_ == key && order_.size() == entries_.size())
        return order_;
    std::vector<std::u32string> keys;
    keys.reserve(entries_.size());
    for (const Entry& entry : entries_)
        keys.push_back(key(std::string(nameOf(entry)), extensionOfFormat(entry.format)));
    order_.resize(entries_.size());
    for (uint32_t i = 0; i < order_.size(); ++i)
        order_[i] = i;
    // Equal keys fall back to the name without regard to case, then to the ID, so that presets of
    // the same name keep a fixed order.
    std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
        if (const int order = keys[a].compare(keys[b]); order != 0)
            return order < 0;
        if (const int order = compareNoCase(nameOf(entries_[a]), nameOf(entries_[b])); order != 0)
            return order < 0;
        return entries_[a].id < entries_[b].id;
    });
    orderKey_ = key;
    return order_;
}

// No value means that the catalogue cannot answer this search; an empty list means that it can and
// nothing matches. The refusals all come before the first entry is tested.
std::optional<std::vector<PresetCatalogue::Hit>> PresetCatalogue::select(const SearchItem& search, const AM_Tags::Description& tagDescription,
                                                                          std::optional<int64_t> contextTag,
                                                                          const std::optional<std::string>& folder, bool showJunk,
                                                                          SortKey key) {
    if (!read_)
        return std::nullopt;
    const std::optional<TextMatcher> text = TextMatcher::compile(search.searchString);
    if (!text || search.searchPath.size() > TextMatcher::kLongestText)
        return std::nullopt;

    // The folders the search may list: at or below the folder (matched as GLOB matches it), and
    // holding the kept path.
    std::vector<char> folderListed(folders_.size(), 1);
    if (folder) {
        std::string_view scope(*folder);
        // "\Bass\" becomes "\Bass", and "\" alone becomes empty, which stands for the root below.
        while (!scope.empty() && scope.back() == '\\')
            scope.remove_suffix(1);
        if (!scope.empty() && (!foldersPlain_ || !isPlainUtf8(scope)))
            return std::nullopt;
        for (size_t i = 0; i < folders_.size(); ++i) {
            const std::string_view path(folders_[i].path);
            // A longer path must go on with a backslash: the scope "\Bass" takes "\Bass" and
            // "\Bass\Sub" but not "\Bassoon".
            folderListed[i] = scope.empty() ? path.starts_with('\\')
                                            : path == scope || (path.size() > scope.size() && path.starts_with(scope) && path[scope.size()] == '\\');
        }
    }
    if (!search.searchPath.empty()) {
        // Narrows what the folder test left, as both must hold. The % at each end lets the text
        // stand anywhere in the folder's path.
        const std::string pattern = "%" + likeLiteralValue(escapeLikePattern(search.searchPath)) + "%";
        for (size_t i = 0; i < folders_.size(); ++i)
            folderListed[i] = folderListed[i] && likeMatches(pattern, folders_[i].path);
    }

    const SearchItem::TagTerms terms = search.makeTagTerms(tagDescription, contextTag);
    const std::vector<int64_t> marks = sorted(terms.marks), anyOf = sorted(terms.anyOf), allOf = sorted(terms.allOf);
    std::vector<int64_t> excluded;
    // Tag 0 joins the search's own exclusions unless junk is shown: exclusions {7} become {0, 7}
    // with junk hidden and stay {7} with it shown. With junk shown and no exclusions the list is
    // empty and the test is skipped.
    if (!search.tagsExcluded.empty() || !showJunk) {
        excluded = search.tagsExcluded;
        if (!showJunk || search.tagsExcluded.empty())
            excluded.push_back(0);
        std::sort(excluded.begin(), excluded.end());
    }
    const auto tagsPass = [&](std::span<const int64_t> tags) {
        if (!marks.empty() && !holdsAny(tags, marks))
            return false;
        if (!anyOf.empty() && !holdsAny(tags, anyOf))
            return false;
        if (!allOf.empty()) {
            // Counts the preset's tag rows that are among the wanted ones. For allOf {5, 9}, the
            // tags {5, 9, 12} count 2 and pass, while {5, 12} count 1 and fail.
            size_t rows = 0;
            for (int64_t tag : tags)
                rows += std::binary_search(allOf.begin(), allOf.end(), tag) ? 1 : 0;
            if (rows != terms.allOf.size())
                return false;
        }
        if (terms.context && std::find(tags.begin(), tags.end(), *terms.context) == tags.end())
            return false;
        return excluded.empty() || !holdsAny(tags, excluded);
    };

    // The presets selected, found in the order they are held; then listed in the key's order.
    std::vector<uint8_t> selected = text->matchTable(texts_);
    for (size_t index = 0; index < entries_.size(); ++index) {
        const Entry& entry = entries_[index];
        // The tag test stands last because it searches lists; entries already ruled out by text or
        // folder skip it.
        selected[index] = selected[index] && folderListed[entry.folder] &&
                          tagsPass(std::span<const int64_t>(tags_.data() + entry.tagsBegin, entry.tagsEnd - entry.tagsBegin));
    }
    std::vector<Hit> hits;
    hits.reserve(entries_.size());
    // Walking the entries in their sorted order leaves the hits sorted, so a search with the same
    // key needs no sort of its own.
    for (const uint32_t index : orderBy(key)) {
        if (!selected[index])
            continue;
        const Entry& entry = entries_[index];
        const std::span<const int64_t> tags(tags_.data() + entry.tagsBegin, entry.tagsEnd - entry.tagsBegin);
        // One row per mark (tags below the vocabulary's first id), ascending; one without.
        bool marked = false;
        // A preset with the marks 1 and 3 gives two neighbouring hits, so there can be more hits
        // than presets.
        for (int64_t tag : tags)
            if (tag < kFirstVocabularyTag) {
                hits.push_back({index, static_cast<int32_t>(tag)});
                marked = true;
            }
        if (!marked)
            hits.push_back({index, -1});
    }
    return hits;
}

PresetRows PresetCatalogue::rows(const std::vector<Hit>& hits, const std::function<fs::path(const fs::path&)>& fileSystemPath,
                                 size_t rootsVersion) {
    // The file system paths depend on the roots, so another version drops them all. Rows handed
    // out earlier keep theirs through their own shared pointer.
    if (rootsVersion != rootsVersion_) {
        for (Folder& folder : folders_)
            folder.paths.reset();
        rootsVersion_ = rootsVersion;
    }
    PresetRows rows;
    rows.reserve(hits.size());
    for (const Hit& hit : hits) {
        const Entry& entry = entries_[hit.entry];
        Folder& folder = folders_[entry.folder];
        // Resolved at the first hit in a folder and shared by the others: 500 hits in 3 folders
        // call fileSystemPath at most 3 times.
        if (folder.paths == nullptr) {
            fs::path databasePath(folder.path);
            fs::path directory = fileSystemPath(databasePath);
            folder.paths = std::make_shared<const PresetListItemData::FolderPaths>(
                PresetListItemData::FolderPaths{std::move(directory), std::move(databasePath)});
        }
        auto row = std::make_unique<PresetListItemData>();
        row->id = entry.id;
        row->name = nameOf(entry);
        row->extension = extensionOfFormat(entry.format);
        row->folder = folder.paths;
        row->mark = hit.mark;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace AM_Presets
