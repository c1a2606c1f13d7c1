#pragma once
// One row of a preset list as the library reads it, and a list of them. Values; the thread that
// holds them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "presetdb/AM_DatabaseNames.h"

namespace AM_Presets {

// One row of a preset list as the library reads it; the browser's list items own these.
struct PresetListItemData {
    // The two paths of a row's folder, made once and shared by every row of the folder: a list
    // of thousands of rows holds a few hundred folders.
    struct FolderPaths {
        std::filesystem::path directory;     // file-system folder
        std::filesystem::path databasePath;  // database folder path
    };
    int64_t id = 0;
    std::string name;       // file stem
    std::string extension;  // with its dot
    std::shared_ptr<const FolderPaths> folder;  // null: both paths empty
    int32_t mark = -1;                          // -1: no mark
    std::wstring wideName;                      // filled on first use by PresetRowWideName
    const std::filesystem::path& directory() const { return folder != nullptr ? folder->directory : noPath(); }
    const std::filesystem::path& databasePath() const { return folder != nullptr ? folder->databasePath : noPath(); }
    void setFolder(std::filesystem::path directory, std::filesystem::path databasePath) {
        folder = std::make_shared<const FolderPaths>(FolderPaths{std::move(directory), std::move(databasePath)});
    }
    std::filesystem::path getPath() const { return directory() / std::filesystem::path(fileSystemName(name) + extension); }

private:
    static const std::filesystem::path& noPath() {
        static const std::filesystem::path none;
        return none;
    }
};
using PresetRows = std::vector<std::unique_ptr<PresetListItemData>>;

}  // namespace AM_Presets
