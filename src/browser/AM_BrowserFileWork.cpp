/*
 * Passes the browser's file, metadata and tag edits on to the ModulePresetList, which does the
 * work and holds the state; nothing is stored here. Many functions are plain forwards that turn
 * references into the pointers the list takes. A few decide something first: whether the library
 * is ready, which source a copied file has, which mark an import goes to. After a drop has changed
 * folders, treeChangedAfterDrop brings library, tree and lists back in step.
 */
#include "browser/AM_BrowserFileWork.h"

#include "browser/AM_BrowserSupport.h"
#include "foundation/AM_Log.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presets/ModulePresetList.h"

namespace fs = std::filesystem;

namespace AM_Browser {


bool movePaths(ModulePresetList& list, const std::vector<fs::path>& paths, PresetFileFolder& target) {
    return list.movePaths(paths, &target);
}

bool copyPaths(ModulePresetList& list, const std::vector<fs::path>& paths, PresetFileFolder& target, std::vector<fs::path>& made) {
    return list.copyPaths(paths, &target, &made);
}

void registerCopiedPresets(ModulePresetList& list, const std::vector<fs::path>& paths, const std::vector<std::optional<fs::path>>& sources) {
    std::vector<fs::path> known;
    std::vector<ModulePresetList::CopySource> from;
    // Paths and sources are matched by index, and sources may be the shorter: with three paths and
    // one source, the second and third path go in with an empty source and false.
    for (size_t i = 0; i < paths.size(); ++i) {
        known.push_back(paths[i]);
        // A file written for a promise carries its source's mark over.
        const std::optional<fs::path>& source = i < sources.size() ? sources[i] : std::nullopt;
        from.push_back({source.value_or(fs::path()), source.has_value()});
    }
    list.registerCopiedPresets(known, from);
}

bool addToLibrary(ModulePresetList& list, const std::vector<fs::path>& paths) {
    if (!libraryReady(&list))
        return false;
    for (const fs::path& path : paths) {
        std::error_code error;
        // symlink_status does not follow links, so a link to a directory is not walked, while
        // is_regular_file below does follow, so a link to a file is entered. The error_code keeps
        // an unreadable path from throwing.
        if (fs::is_directory(fs::symlink_status(path, error))) {
            for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error))
                if (it->is_regular_file(error) && !list.addPresetFileToDatabase(it->path()))
                    break;
        } else if (fs::is_regular_file(path, error)) {
            list.addPresetFileToDatabase(path);
        }
    }
    return true;
}

void renameFolder(ModulePresetList& list, PresetFileFolder& folder, const std::string& name) { list.renameFolder(&folder, name); }

bool recycleFolder(ModulePresetList& list, PresetFileFolder& folder) { return list.recycleFolder(&folder, false); }

void treeChangedAfterDrop(ModulePresetList& list) {
    AM_Presets::Database::Impl* library = list.getDatabase() != nullptr ? list.getDatabase()->impl() : nullptr;
    // The cache is refreshed before updateFolderTree, so the tree is rebuilt once the library
    // knows the new folders. In a state other than ready the cache is left alone, but the tree is
    // still rebuilt and the lists told.
    if (library != nullptr && libraryReady(&list))
        library->refreshFolderCache();
    list.updateFolderTree();
    if (library != nullptr)
        library->notifyFoldersChanged(&list);
    else
        list.presetsChanged(nullptr);
}

}  // namespace AM_Browser

namespace AM_Browser {

bool changeMetaDataOfPresets(ModulePresetList& list, int32_t kind, const std::vector<fs::path>& paths, const std::string& value, bool ask) {
    // The list takes the flag the other way round: ask true arrives as false.
    return list.changeMetaDataOfPresets(kind, paths, value, !ask);
}

void renameMetaDataValue(ModulePresetList& list, int32_t kind, const std::string& oldValue, const std::string& newValue) {
    list.renameMetaDataValue(kind, oldValue, newValue);
}

int32_t setMetaDataForPaths(ModulePresetList& list, const std::vector<fs::path>& paths, int32_t kind, const std::string& value) {
    return list.setMetaDataForPaths(paths, kind, value);
}

bool importFavourites(ModulePresetList& list, const fs::path& file, bool replace, int32_t fileMark, bool single,
                      std::optional<int32_t> targetMark) {
    // Into a target only the file's one mark goes; otherwise every mark of the file.
    const std::optional<int32_t> selection = targetMark && single ? std::optional<int32_t>(fileMark) : std::nullopt;
    // With mark 3 in the file, single set and target 7, the list gets selection 3, mark 7 and
    // true. Without a target it gets no selection, mark 3 and false, whatever single says.
    return list.importFavouritesFile(file, replace, selection, targetMark.value_or(fileMark), targetMark.has_value());
}

int32_t removeTagRangeForPaths(ModulePresetList& list, const std::vector<fs::path>& paths, int64_t first, int64_t last, bool writeBack) {
    return list.removeTagRangeForPaths(paths, first, last, writeBack);
}

int32_t addTagToPaths(ModulePresetList& list, const std::vector<fs::path>& paths, int64_t tagID) { return list.addTagToPaths(paths, tagID); }

int32_t countPathsWithTag(ModulePresetList& list, const std::vector<fs::path>& paths, int64_t tagID) {
    return list.countPathsWithTag(paths, tagID);
}

void writeMetaDataToFiles(ModulePresetList& list, const std::vector<const PresetListItem*>& rows) { list.writeMetaDataToFiles(rows); }

void updateTagDisplay(ModulePresetList& list, int64_t tagID) { list.updateTagDisplay(tagID); }

}  // namespace AM_Browser
