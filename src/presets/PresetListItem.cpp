/*
 * Turns preset files and library records into browser rows, and decides by extension how a row is
 * labelled and which files a list takes. Both data constructors end in updateLabel(), which asks
 * presetLabel(); an empty label makes getDisplayText() fall back to the name, and naturalLess()
 * compares that text. The full path is not built with the row but joined on the first
 * getSharedPath() call, and getPath() reads it from the same shared record. A moved-from row has
 * no data and answers with empty values.
 */
#include "presets/PresetListItem.h"

#include <algorithm>

#include "foundation/AM_FilesystemSupport.h"
#include "presetdb/AM_DatabaseNames.h"

namespace fs = std::filesystem;

// The file name is split at its last dot: "Sub.v2.h2p" gives the name "Sub.v2" and the extension
// ".h2p". The label is derived from both, so updateLabel() has to come after they are set.
PresetListItem::PresetListItem(int64_t presetID, const fs::path& file, const std::string& treePath, PresetFolder* folder)
    : data_(std::make_unique<Data>()), folder_(folder) {
    data_->id = presetID;
    data_->name = file.stem().string();
    data_->extension = file.extension().string();
    data_->setFolder(file.parent_path(), fs::path(treePath));
    data_->mark = -1;
    updateLabel();
}

PresetListItem::PresetListItem(std::unique_ptr<Data> data, PresetFolder* folder) : data_(std::move(data)), folder_(folder) {
    updateLabel();
}

// A moved-from std::string is left in an unspecified state, so label, folder and path are reset by
// hand; the source then reads as an empty row.
PresetListItem::PresetListItem(PresetListItem&& other) noexcept
    : data_(std::move(other.data_)), label_(std::move(other.label_)), folder_(other.folder_), path_(std::move(other.path_)) {
    other.label_.clear();
    other.folder_ = nullptr;
    other.path_.reset();
}

PresetListItem& PresetListItem::operator=(PresetListItem&& other) noexcept {
    if (this != &other) {
        data_ = std::move(other.data_);
        label_ = std::move(other.label_);
        folder_ = other.folder_;
        path_ = std::move(other.path_);
        other.label_.clear();
        other.folder_ = nullptr;
        other.path_.reset();
    }
    return *this;
}

const std::string& PresetListItem::getDisplayText() const {
    static const std::string kNone;
    if (!label_.empty() || data_ == nullptr)
        return data_ == nullptr ? kNone : label_;
    return data_->name;
}

const SharedPresetPath& PresetListItem::getSharedPath() const {
    if (path_ == nullptr && data_ != nullptr) {
        // The text of directory / file as std::filesystem joins them (an absolute file stands
        // alone), without making the path object yet: a selection needs only the text.
        const std::string name = AM_Presets::fileSystemName(data_->name);
        const std::string& extension = data_->extension;
        const std::string& directory = data_->directory().native();
        // An absolute file drops the directory. With an empty name the text begins with the
        // extension, so its first character decides instead.
        const bool absolute = !name.empty() ? name.front() == '/' : !extension.empty() && extension.front() == '/';
        std::string text;
        text.reserve(directory.size() + 1 + name.size() + extension.size());
        // Directory "/p/Bass", file system name "Sub" and extension ".h2p" join to
        // "/p/Bass/Sub.h2p". A directory that already ends in "/", such as the root, gets no
        // second one.
        if (!directory.empty() && !absolute) {
            text += directory;
            if (text.back() != '/')
                text += '/';
        }
        text += name;
        text += extension;
        path_ = std::make_shared<const PresetPath>(PresetPath::fromText(std::move(text)));
    }
    return path_;
}

// The reference points into the shared record, not into the row, so it stays valid for as long as
// some holder keeps that record.
const fs::path& PresetListItem::getPath() const {
    static const fs::path kNone;
    const SharedPresetPath& shared = getSharedPath();
    return shared != nullptr ? shared->path() : kNone;
}

std::string PresetListItem::getFileName() const {
    return data_ != nullptr ? AM_Presets::fileSystemName(data_->name) + data_->extension : std::string();
}

void PresetListItem::updateLabel() { label_ = data_ != nullptr ? AM_Presets::presetLabel(data_->name, data_->extension) : std::string(); }

// Null records are skipped, so there can be fewer rows than records. std::sort is not stable: rows
// that the comparison treats as equal may come out in another order than their records.
std::vector<PresetListItem> PresetListItem::makeItems(PresetFolder* folder, const Compare& compare, AM_Presets::PresetRows records) {
    std::vector<PresetListItem> rows;
    rows.reserve(records.size());
    for (std::unique_ptr<Data>& record : records)
        if (record != nullptr)
            rows.emplace_back(std::move(record), folder);
    if (compare)
        std::sort(rows.begin(), rows.end(), compare);
    return rows;
}

bool PresetListItem::naturalLess(const PresetListItem& a, const PresetListItem& b) {
    return SCompareNatural(std::string_view(a.getDisplayText()), std::string_view(b.getDisplayText())) < 0;
}

namespace AM_Presets {

// "Lead" with ".fxp" becomes "Lead (VST)", while ".FXP" matches no entry and gives "Lead.FXP".
std::string presetLabel(const std::string& name, const std::string& extension) {
    if (extension == ".h2p")  // nearly every row of a list
        return {};
    struct Suffix {
        const char* extension;
        const char* mark;
    };
    static constexpr Suffix kSuffixes[] = {{".h2p", nullptr},          {".tun", nullptr},        {".aupreset", " (AU)"},
                                           {".vstpreset", " (VST3)"}, {".fxp", " (VST)"},       {".nksf", " (NKS)"},
                                           {".nksfx", " (NKSFX)"},    {".tfx", " (TFX)"}};
    for (const Suffix& s : kSuffixes)
        if (extension == s.extension)
            return s.mark == nullptr ? std::string() : name + s.mark;
    return name + extension;
}

// ".tun" is not in this list, so isPresetFile() rejects tuning files; passesFileTest() lets them
// through for kind 4 alone.
const std::vector<std::string>& presetExtensions() {
    static const std::vector<std::string> kExtensions = {".h2p", ".aupreset", ".fxp", ".vstpreset", ".nksf", ".nksfx", ".tfx"};
    return kExtensions;
}

bool isPresetFile(const fs::path& path) {
    const std::string extension = path.extension().string();
    const auto& all = presetExtensions();
    return std::find(all.begin(), all.end(), extension) != all.end();
}

bool isH2pFile(const fs::path& path) { return path.extension() == ".h2p"; }

bool isTuningFile(const fs::path& path) { return path.extension() == ".tun"; }

bool passesFileTest(int32_t presetKind, const fs::path& path) {
    switch (presetKind) {
    case 0:
    case 1: return isPresetFile(path);
    case 2: return isH2pFile(path);
    case 4: return isTuningFile(path);
    default: return false;
    }
}

// Kind 1 lists the same files as kind 0 in passesFileTest(), but here it falls to the default and
// takes no drops.
std::vector<int32_t> acceptedClipboardKinds(int32_t presetKind) {
    switch (presetKind) {
    case 0: return {3, 4};
    case 2: return {5};
    case 4: return {6};
    default: return {};
    }
}

}  // namespace AM_Presets
