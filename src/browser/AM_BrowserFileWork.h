#pragma once
// The file work of drops on browser folders, through the preset list that owns the folders:
// moving and copying presets and folders (each one undo step of the list), entering files into
// the library, renaming and recycling folders, and the refresh after a drop changed the tree.
// GUI thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class ModulePresetList;
class PresetFileFolder;
class PresetListItem;

namespace AM_Browser {

bool movePaths(ModulePresetList& list, const std::vector<std::filesystem::path>& paths, PresetFileFolder& target);
// The new paths in `made`.
bool copyPaths(ModulePresetList& list, const std::vector<std::filesystem::path>& paths, PresetFileFolder& target,
               std::vector<std::filesystem::path>& made);
// Enters files written for a promise into the library with the entries of their sources.
void registerCopiedPresets(ModulePresetList& list, const std::vector<std::filesystem::path>& paths,
                           const std::vector<std::optional<std::filesystem::path>>& sources);
// Enters every file (and every file below a directory) into a ready library where it lies;
// false without a ready library.
bool addToLibrary(ModulePresetList& list, const std::vector<std::filesystem::path>& paths);
void renameFolder(ModulePresetList& list, PresetFileFolder& folder, const std::string& name);
bool recycleFolder(ModulePresetList& list, PresetFileFolder& folder);
// The library's folder cache walked again, the directory folders rebuilt and the lists told.
void treeChangedAfterDrop(ModulePresetList& list);

}  // namespace AM_Browser

namespace AM_Browser {

// The list's metadata and tag edits (each writes the library and the preset files, then tells
// the list's delegates).
bool changeMetaDataOfPresets(ModulePresetList& list, int32_t kind, const std::vector<std::filesystem::path>& paths,
                             const std::string& value, bool ask);
void renameMetaDataValue(ModulePresetList& list, int32_t kind, const std::string& oldValue, const std::string& newValue);
int32_t setMetaDataForPaths(ModulePresetList& list, const std::vector<std::filesystem::path>& paths, int32_t kind,
                            const std::string& value);
bool importFavourites(ModulePresetList& list, const std::filesystem::path& file, bool replace, int32_t fileMark, bool single,
                      std::optional<int32_t> targetMark);
// The number of presets changed.
int32_t removeTagRangeForPaths(ModulePresetList& list, const std::vector<std::filesystem::path>& paths, int64_t first,
                               int64_t last, bool writeBack);
int32_t addTagToPaths(ModulePresetList& list, const std::vector<std::filesystem::path>& paths, int64_t tagID);
// Read only: the presets among the paths that carry the tag.
int32_t countPathsWithTag(ModulePresetList& list, const std::vector<std::filesystem::path>& paths, int64_t tagID);
void writeMetaDataToFiles(ModulePresetList& list, const std::vector<const PresetListItem*>& rows);
void updateTagDisplay(ModulePresetList& list, int64_t tagID);

}  // namespace AM_Browser
