#pragma once
// The rows of the preset browser: one preset file each, with the label the browser shows for it
// and the folder that produced it; and the browser's vocabulary of preset file kinds. Rows are
// values that move and never copy. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "presetdb/AM_PresetDatabase.h"
#include "presets/PresetSelection.h"

class PresetFolder;

class PresetListItem {
public:
    // The file data of one row: library id (file-system folders number their files instead),
    // stem, extension with its dot, folder on disk, browser path of the producing folder, mark.
    using Data = AM_Presets::PresetListItemData;
    using Compare = std::function<bool(const PresetListItem&, const PresetListItem&)>;

    PresetListItem(int64_t presetID, const std::filesystem::path& file, const std::string& treePath, PresetFolder* folder);
    // Takes over a record read from the library.
    PresetListItem(std::unique_ptr<Data> data, PresetFolder* folder);
    PresetListItem(PresetListItem&& other) noexcept;
    PresetListItem& operator=(PresetListItem&& other) noexcept;
    PresetListItem(const PresetListItem&) = delete;
    PresetListItem& operator=(const PresetListItem&) = delete;
    virtual ~PresetListItem() = default;

    // Null only in a row that was moved from.
    const Data* data() const { return data_.get(); }
    Data* data() { return data_.get(); }
    const std::string& getLabel() const { return label_; }
    // The label, or the name when the label is empty.
    const std::string& getDisplayText() const;
    PresetFolder* getFolder() const { return folder_; }
    // The file's full path, built on first use and kept: a row's name, extension and directory
    // do not change once it is built (its mark may). Empty in a row that was moved from.
    const std::filesystem::path& getPath() const;
    // The same path as the record that selections share with the row (null in a row that was
    // moved from).
    const SharedPresetPath& getSharedPath() const;
    // The file's name with its extension, as the path ends, without building the path.
    std::string getFileName() const;
    void updateLabel();

    // One row per record, in record order, sorted afterwards when a comparison is given.
    static std::vector<PresetListItem> makeItems(PresetFolder* folder, const Compare& compare, AM_Presets::PresetRows records);
    // Natural order of the display texts (numbers by value), as a file manager sorts.
    static bool naturalLess(const PresetListItem& a, const PresetListItem& b);

private:
    std::unique_ptr<Data> data_;
    std::string label_;
    PresetFolder* folder_ = nullptr;
    mutable SharedPresetPath path_;
};

namespace AM_Presets {

// The label of a preset of that name and extension (exact, case-sensitive extension test):
// empty for ".h2p" and ".tun", the name and a format mark for the host formats, the name and
// the extension for anything else.
std::string presetLabel(const std::string& name, const std::string& extension);

// The seven preset extensions in the order they are tested.
const std::vector<std::string>& presetExtensions();
bool isPresetFile(const std::filesystem::path& path);
bool isH2pFile(const std::filesystem::path& path);
bool isTuningFile(const std::filesystem::path& path);
// Whether a folder of a list of that preset kind lists the file: 0 and 1 every preset file, 2
// ".h2p" only, 4 ".tun" only, any other kind nothing.
bool passesFileTest(int32_t presetKind, const std::filesystem::path& path);
// The clipboard item kinds a list of that kind takes in drops (empty: "unsupported type").
std::vector<int32_t> acceptedClipboardKinds(int32_t presetKind);

}  // namespace AM_Presets
