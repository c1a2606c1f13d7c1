/*
 * Builds and walks the tree of folders that groups presets by directory or by other criteria. A
 * parent owns its children through unique pointers, while the link back to the parent is a plain
 * pointer. Tree path and depth are derived from the ancestors and are filled in once a folder
 * hangs below a root, which is why children are added through adopt(). Directory folders read the
 * disk whenever rows are requested, and folders with a count in their name cache the label until
 * the count is refreshed or invalidated.
 */
#include "presets/PresetFolder.h"

#include <algorithm>
#include <system_error>

#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewMan.h"
#include "presetdb/AM_FolderCache.h"
#include "presets/ModulePresetList.h"

namespace fs = std::filesystem;

PresetFolder::PresetFolder(std::string name) : name_(std::move(name)) {}

PresetFolder::~PresetFolder() = default;

PresetFolder* PresetFolder::adopt(PresetFolder* parent, std::unique_ptr<PresetFolder> child) {
    // The raw pointer is taken first because the child is moved into the parent's list. With a
    // null parent ownership passes to the caller, who has to delete the folder.
    PresetFolder* raw = child.get();
    if (raw == nullptr)
        return nullptr;
    if (parent != nullptr)
        parent->children_.push_back(std::move(child));
    else
        child.release();  // a root of its own: its caller keeps it
    raw->setParent(parent);
    return raw;
}

void PresetFolder::setParent(PresetFolder* parent) {
    parent_ = parent;
    // The walk starts at the folder itself. A subtree built without a root gets no paths yet; once
    // its top is adopted below a root, attach() fills them in for the whole subtree.
    for (const PresetFolder* f = this; f != nullptr; f = f->parent_)
        if (f->isRoot()) {
            attach();
            return;
        }
}

void PresetFolder::attach() {
    setTreePath(buildTreePath());
    // The parent's depth has to be set before the children are visited, since each adds 1 to it.
    depth_ = parent_ != nullptr ? parent_->depth_ + 1 : 0;
    for (const auto& child : children_)
        child->attach();
}

// Destroys the whole subtree, so raw pointers to folders in it dangle afterwards.
void PresetFolder::clearChildren() { children_.clear(); }

std::unique_ptr<PresetFolder> PresetFolder::releaseChild(PresetFolder* child) {
    // Searches the direct children; a deeper folder gives null. The released folder keeps its old
    // path and depth until it is adopted again.
    auto found = std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; });
    if (found == children_.end())
        return nullptr;
    std::unique_ptr<PresetFolder> out = std::move(*found);
    children_.erase(found);
    out->parent_ = nullptr;
    return out;
}

void PresetFolder::dump() {
    print();
    for (const auto& child : children_)
        child->dump();
}

void PresetFolder::print() { AM_STD::log("%d - %s", depth_, name_.c_str()); }

bool PresetFolder::isVisible() const {
    // The folder's own expanded state plays no part. The root counts as open whatever its flag
    // says, so the walk ends there.
    for (const PresetFolder* f = parent_; f != nullptr; f = f->parent_) {
        if (f->isRoot())
            return true;
        if (!f->expanded_)
            return false;
    }
    return true;
}

AM_Graphic* PresetFolder::getIcon(AM_ViewMan*, bool) { return nullptr; }

std::vector<PresetFolder*> PresetFolder::getChildren() const {
    std::vector<PresetFolder*> out;
    out.reserve(children_.size());
    for (const auto& child : children_)
        out.push_back(child.get());
    return out;
}

namespace {
// The index of the folder in its parent's child list; -1 without a parent.
ptrdiff_t indexInParent(const PresetFolder* folder) {
    const PresetFolder* parent = folder->getParent();
    if (parent == nullptr)
        return -1;
    const auto& siblings = parent->children();
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == folder)
            return static_cast<ptrdiff_t>(i);
    return -1;
}
}  // namespace

PresetFolder* PresetFolder::getNextFolder(bool force) {
    // Next folder in display order: the first child if open, otherwise the next sibling, otherwise
    // that of the nearest ancestor having one. With A (a1, a2) and B, a2 has no sibling left, so
    // the walk climbs to A and returns B. force treats collapsed folders as open.
    if (!children_.empty() && (expanded_ || force))
        return children_.front().get();
    for (PresetFolder* f = this; f != nullptr && f->parent_ != nullptr; f = f->parent_) {
        const ptrdiff_t i = indexInParent(f);
        const auto& siblings = f->parent_->children_;
        if (i >= 0 && static_cast<size_t>(i + 1) < siblings.size())
            return siblings[static_cast<size_t>(i + 1)].get();
    }
    return nullptr;
}

PresetFolder* PresetFolder::getPreviousFolder(bool force) {
    if (parent_ == nullptr)
        return nullptr;
    const ptrdiff_t i = indexInParent(this);
    if (i > 0) {
        // The reverse of getNextFolder: from the previous sibling it descends through last
        // children as far as they are open. A first child leads to its parent, but the root is not
        // returned.
        PresetFolder* f = parent_->children_[static_cast<size_t>(i - 1)].get();
        while (!f->children_.empty() && (force || f->expanded_))
            f = f->children_.back().get();
        return f;
    }
    return parent_->isRoot() ? nullptr : parent_;
}

PresetFolder* PresetFolder::getFirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }

PresetFolder* PresetFolder::getLastChild() const { return children_.empty() ? nullptr : children_.back().get(); }

PresetFolder* PresetFolder::getAncestorAtLevel(int32_t level) {
    PresetFolder* f = this;
    // A folder at or above the level is returned itself. From depth 3, level 1 takes two steps up.
    while (f != nullptr && f->depth_ > level)
        f = f->parent_;
    return f;
}

PresetFolder* PresetFolder::findFolder(const std::function<bool(PresetFolder&)>& predicate) {
    // Direct children are tested before any goes deeper, and the folder itself is not tested.
    // Below that the first child's whole subtree comes before the second's, so this is not a
    // search level by level.
    for (const auto& child : children_)
        if (predicate(*child))
            return child.get();
    for (const auto& child : children_)
        if (PresetFolder* found = child->findFolder(predicate))
            return found;
    return nullptr;
}

PresetFolder* PresetFolder::findFolderByName(const std::string& name, bool fileFoldersOnly) {
    return findFolder([&](PresetFolder& f) {
        return f.getName() == name && (!fileFoldersOnly || dynamic_cast<PresetFileFolder*>(&f) != nullptr);
    });
}

PresetFolder* PresetFolder::findFolderByPath(const PresetTreePath& path, bool fileFoldersOnly) {
    return findFolder([&](PresetFolder& f) {
        return f.getPath() == path && (!fileFoldersOnly || dynamic_cast<PresetFileFolder*>(&f) != nullptr);
    });
}

PresetFolder* PresetFolder::findFileFolderByPath(const fs::path& directory) {
    return findFolder([&](PresetFolder& f) {
        auto* file = dynamic_cast<PresetFileFolder*>(&f);
        // Paths are compared as written, without asking the disk: "a/b" and "a/./b" do not match.
        return file != nullptr && file->getDirectory() == directory;
    });
}

int32_t PresetFolder::countFolders(bool force) {
    int32_t count = 0;
    for (const auto& child : children_) {
        ++count;
        if (force || child->expanded_)
            count += child->countFolders(force);
    }
    return count;
}

std::vector<fs::path> PresetFolder::getItemPaths() {
    std::vector<fs::path> paths;
    for (const PresetListItem& row : getItems())
        paths.push_back(row.getPath());
    return paths;
}

ModulePresetList* PresetFolder::getPresetList() const { return parent_ != nullptr ? parent_->getPresetList() : nullptr; }

bool PresetFolder::hasContent() {
    return std::any_of(children_.begin(), children_.end(), [](const auto& child) { return child->hasContent(); });
}

PresetTreePath PresetFolder::appendTreePath(const PresetTreePath& path, const std::string& name) {
    // No second separator is added behind a root named "\": its child "Bank" becomes "\Bank", and
    // "Factory" below that "\Bank\Factory".
    if (path.empty() || path.back() == '\\' || path.back() == '/' || path.back() == ':')
        return path + name;
    return path + "\\" + name;
}

PresetTreePath PresetFolder::buildTreePath() const {
    return appendTreePath(parent_ != nullptr ? parent_->buildTreePath() : PresetTreePath(), name_);
}

void PresetFolder::forEachFolder(PresetFolder* start, const std::function<void(PresetFolder&)>& callback) {
    if (start == nullptr)
        return;
    std::vector<PresetFolder*> stack{start};
    while (!stack.empty()) {
        PresetFolder* f = stack.back();
        stack.pop_back();
        callback(*f);
        // Children are read after the callback, so it may change the list of the folder it
        // receives, but must not delete that folder. The stack visits the last sibling first.
        for (const auto& child : f->children_)
            stack.push_back(child.get());
    }
}

// ---- root, count and virtual folders ------------------------------------------------------------

PresetRootFolder::PresetRootFolder(std::string name, ModulePresetList* list) : PresetFolder(std::move(name)), presetList_(list) {
    treePath_ = name_;
    expanded_ = true;
}

std::string PresetFolderWithCountInName::getDisplayName() const {
    // An empty label_ means "not built yet"; a built one holds at least the brackets. A count of
    // 12 shows as " (12)", a pending one as " (*)".
    if (label_.empty())
        label_ = getLabelText() + (countPending_ ? std::string(" (*)") : " (" + std::to_string(count_) + ")");
    return label_;
}

bool PresetFolderWithCountInName::hasContent() { return count_ != 0 || PresetFolder::hasContent(); }

void PresetFolderWithCountInName::updateCount() {
    countPending_ = false;
    count_ = countPresets();
    // The label has to be cleared after counting, or getDisplayName would return the old one.
    label_.clear();
    getDisplayName();
}

void PresetFolderWithCountInName::invalidateCount() {
    label_.clear();
    countPending_ = true;
}

PresetVirtualFolder::PresetVirtualFolder(std::string name, std::optional<std::string> iconName)
    : PresetFolder(std::move(name)), iconName_(std::move(iconName)) {
    draggable_ = true;
}

AM_Graphic* PresetVirtualFolder::getIcon(AM_ViewMan* viewMan, bool showIcons) {
    if (!showIcons || !iconName_ || viewMan == nullptr)
        return nullptr;
    return viewMan->findGraphic(iconName_->c_str());
}

// ---- directory folders ------------------------------------------------------------------------------

PresetFileFolder::PresetFileFolder(std::string name, fs::path directory) : PresetFolder(std::move(name)), directory_(std::move(directory)) {}

std::vector<PresetListItem> PresetFileFolder::getItems() {
    const ModulePresetList* list = getPresetList();
    const int32_t kind = list != nullptr ? list->getKind() : 0;
    std::vector<PresetListItem> rows;
    int64_t number = 0;
    for (const fs::path& entry : AM_FilesystemSupport::listDirectory(directory_)) {
        std::error_code error;
        // is_regular_file follows links, so a linked file is listed, while scanSubfolders leaves
        // linked folders out.
        if (!fs::is_regular_file(entry, error) || !AM_Presets::passesFileTest(kind, entry))
            continue;
        rows.emplace_back(number++, entry, treePath_, this);
    }
    std::sort(rows.begin(), rows.end(), PresetListItem::naturalLess);
    return rows;
}

int32_t PresetFileFolder::countPresets() { return static_cast<int32_t>(getItems().size()); }

PresetFolder* PresetFileFolder::createSubfolder(const std::string& name) {
    std::error_code error;
    const fs::path directory = directory_ / fs::path(name);
    fs::create_directories(directory, error);
    // The directory is made before the node, so a failure leaves the tree as it was.
    if (error) {
        AM_STD::logFormat("ERROR: could not create folder '{}' - {}", directory.string(), error.message());
        return nullptr;
    }
    return adopt(this, makeChild(name, directory));
}

void PresetFileFolder::scanSubfolders() {
    clearChildren();
    for (const fs::path& entry : AM_FilesystemSupport::listDirectory(directory_)) {
        std::error_code error;
        // Linked folders are not followed, so a link into its own subtree cannot loop.
        if (fs::is_symlink(fs::symlink_status(entry, error)) || !fs::is_directory(entry, error))
            continue;
        PresetFileFolder* child = static_cast<PresetFileFolder*>(adopt(this, makeChild(entry.filename().string(), entry)));
        // The child is adopted before it is scanned, so that folders found below it can reach the
        // root and get their paths at once.
        child->scanSubfolders();
    }
}

void PresetFileFolder::ensureDirectory() {
    std::error_code error;
    // An error is dropped here, so returning does not prove that the directory exists.
    if (!fs::exists(directory_, error))
        fs::create_directories(directory_, error);
}

std::unique_ptr<PresetFileFolder> PresetFileFolder::makeChild(const std::string& name, const fs::path& directory) {
    return std::make_unique<PresetFileFolder>(name, directory);
}

// The cache node is ignored and the folders are read from disk.
void PresetFileFolder::createSubfolders(const AM_Presets::FolderCacheNode&) { scanSubfolders(); }

namespace AM_Presets {

std::string metaDataFieldName(int32_t kind) {
    static const char* const kNames[] = {"Author", "Description", "Usage", "Name", "Path", "Tag", "Bank"};
    // Kinds start at 1: 1 gives "Author", 7 gives "Bank", and 0 or 8 an empty name.
    return kind >= 1 && kind <= 7 ? kNames[kind - 1] : "";
}

}  // namespace AM_Presets
