/*
 * Turns a wavetable folder on disk into a sorted tree of nodes and answers lookups, navigation and
 * menu building from it. build makes a root and scan fills it recursively; the order in which scan
 * attaches children is the order that stepping and the menus later follow. Full and relative paths
 * are not stored but put together from the parent links when asked for. The current tree, the
 * large-library flag and the folder source sit in one mutex-guarded static. A new tree is built
 * without that lock and takes effect only once it is passed to publish.
 */
#include "editors/WaveTableTree.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"

namespace fs = std::filesystem;

// ---- the record

std::string WavetableFileRecord::pathString() const { return std::string(path, strnlen(path, sizeof(path))); }

// The field is cleared first, which also supplies the terminator, as the copy below adds none: 511
// bytes fit, 512 are refused. A text with an embedded zero is refused because pathString would cut
// it there.
bool WavetableFileRecord::setPath(const std::string& text) {
    std::memset(path, 0, sizeof(path));
    if (text.size() >= sizeof(path) || text.find('\0') != std::string::npos) {
        AM_STD::log("WavetableFileRecord: path of %d bytes refused", int32_t(text.size()));
        return false;
    }
    std::memcpy(path, text.data(), text.size());
    return true;
}

// ---- nodes

namespace {

// Names as they are compared for the order: upper case, then the locale's collation.
std::string sortKey(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// Names that differ only in case have equal keys, so the raw bytes decide: "BASS.wav" comes before
// "bass.wav". Without this tie-break their order could vary with the order in which the directory
// lists them.
bool byName(const std::unique_ptr<WaveTableTree>& a, const std::unique_ptr<WaveTableTree>& b) {
    const int order = std::strcoll(sortKey(a->getOwnName()).c_str(), sortKey(b->getOwnName()).c_str());
    return order != 0 ? order < 0 : a->getOwnName() < b->getOwnName();
}

// A name that a menu can show and a record can carry.
bool usableName(const std::string& name) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
    // otherwise be negative and count as control characters.
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

constexpr size_t kMaximumRelativePath = sizeof(WavetableFileRecord::path) - 1;

}  // namespace

// Only the part from the last dot counts, and only in all lower or all upper case: "a.wav.bak" and
// "a.Wav" are both refused.
bool WaveTableTree::isWavetableName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = name.substr(dot);
    return ext == ".wav" || ext == ".WAV" || ext == ".ovm" || ext == ".OVM";
}

// The root's own name is its whole disk path, which getFullPath builds on, so a fixed label is
// shown instead. The test is for a missing parent, so a node that is not attached gives the label
// too.
const char* WaveTableTree::getName() const { return getParent() == nullptr ? "Wavetables" : name_.c_str(); }

void WaveTableTree::scan(const fs::path& path, bool isRoot, int32_t& folderCount, int32_t& fileCount) {
    if (isRoot) {
        name_ = path.string();
        folderCount = fileCount = 0;
    } else {
        name_ = path.filename().string();
        AM_STD::log("%s <- %s", name_.c_str(), path.string().c_str());
    }
    isFolder_ = true;
    // Length of what precedes a child's name in its relative path, separator included. In
    // "Bass/Sub" it is 8 + 1 = 9, so names of up to 502 bytes still fit the 511 that a record can
    // carry.
    const size_t prefix = isRoot ? 0 : getRelativePath().size() + 1;

    std::vector<std::unique_ptr<WaveTableTree>> files, folders;
    std::error_code ec;
    fs::directory_iterator it(path, ec), end;
    if (ec) {
        AM_STD::log("WaveTableTree: cannot read %s (%s)", path.string().c_str(), ec.message().c_str());
        return;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            AM_STD::log("WaveTableTree: listing of %s ended early (%s)", path.string().c_str(), ec.message().c_str());
            break;
        }
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        std::error_code statError;
        // Links to folders are never followed, so that a link cycle cannot make the walk endless.
        if (entry.is_symlink(statError) && entry.is_directory(statError))
            continue;
        const bool directory = entry.is_directory(statError);
        // This test follows links, so a link to a wavetable file is listed like the file itself,
        // while links to folders were skipped above.
        const bool regular = !directory && entry.is_regular_file(statError);
        if (!directory && !(regular && isWavetableName(name)))
            continue;
        if (!usableName(name) || prefix + name.size() > kMaximumRelativePath) {
            AM_STD::log("WaveTableTree: skipped %s (unusable name)", entry.path().string().c_str());
            continue;
        }
        auto node = std::make_unique<WaveTableTree>();
        if (directory) {
            // The node needs its place in the tree while it scans, for its relative paths.
            add(node.get());
            int32_t folders2 = 0, files2 = 0;
            node->scan(entry.path(), false, folders2, files2);
            // Detached again because its final place is known only after sorting; until then the
            // unique_ptr alone keeps it.
            node->unlink();
            // As the inner scan has already dropped its own empty folders, a folder that holds
            // nothing but empty folders goes as well.
            if (node->getFirstChild() == nullptr)
                continue;
            folderCount += folders2;
            fileCount += files2;
            folders.push_back(std::move(node));
        } else {
            node->name_ = name;
            files.push_back(std::move(node));
        }
    }
    std::sort(files.begin(), files.end(), byName);
    std::sort(folders.begin(), folders.end(), byName);
    // Adds this level to what the subfolders reported. A root with 2 files and one folder of 3
    // files ends with 1 folder and 2 + 3 = 5 files.
    folderCount += int32_t(folders.size());
    fileCount += int32_t(files.size());
    // Files are attached before folders, so a depth-first walk meets a folder's own files before
    // those of its subfolders. The release hands each node over to the tree.
    for (auto* list : {&files, &folders})
        for (auto& node : *list)
            add(node.release());
}

std::string WaveTableTree::getFullPath() const {
    if (parent() == nullptr)
        return name_;
    return (fs::path(parent()->getFullPath()) / name_).string();
}

std::string WaveTableTree::getRelativePath() const {
    if (parent() == nullptr)
        return {};
    if (parent()->parent() == nullptr)
        return name_;
    return (fs::path(parent()->getRelativePath()) / name_).string();
}

// Later siblings of the starting node are searched too, so the whole tree is covered only when the
// call starts at the root. Comparing as paths rather than strings makes doubled separators
// irrelevant.
WaveTableTree* WaveTableTree::findByPath(const std::string& path) {
    const fs::path wanted(path);
    for (WaveTableTree* node = this; node != nullptr; node = node->nextSibling()) {
        if (fs::path(node->getFullPath()) == wanted)
            return node;
        if (WaveTableTree* child = node->firstChild())
            if (WaveTableTree* found = child->findByPath(path))
                return found;
    }
    return nullptr;
}

// Goes down one level per path element, comparing names exactly, case included. An empty path
// gives the node itself, which matches the empty relative path of the root.
WaveTableTree* WaveTableTree::findByRelativePath(const std::string& relativePath) {
    if (relativePath.empty())
        return this;
    WaveTableTree* node = this;
    for (const fs::path& element : fs::path(relativePath)) {
        WaveTableTree* child = node->firstChild();
        while (child != nullptr && child->name_ != element.string())
            child = child->nextSibling();
        if (child == nullptr)
            return nullptr;
        node = child;
    }
    return node;
}

namespace {

void collectFiles(WaveTableTree* node, std::vector<WaveTableTree*>& files) {
    for (; node != nullptr; node = node->nextSibling()) {
        if (!node->isFolder())
            files.push_back(node);
        collectFiles(node->firstChild(), files);
    }
}

}  // namespace

// Flattens the tree into a list of files and looks around the current one. With a/1, a/2, b/1 and
// a/2 current, previous is a/1, next and nextInOtherFolder are b/1, and previousInOtherFolder
// stays null. There is no wrapping at the ends; first and last are there for a caller that wants
// it.
WaveTableTree::Neighbours WaveTableTree::collectNeighbours(const WaveTableTree* current) {
    Neighbours n;
    std::vector<WaveTableTree*> files;
    collectFiles(static_cast<WaveTableTree*>(getRoot()), files);
    if (files.empty())
        return n;
    n.first = files.front();
    n.last = files.back();
    const auto at = std::find(files.begin(), files.end(), current);
    const AM_Tree* folder = current != nullptr ? current->getParent() : nullptr;
    if (at == files.end()) {
        // Not a file (the root): every file comes after it.
        n.next = n.nextInOtherFolder = files.front();
        return n;
    }
    const size_t index = size_t(at - files.begin());
    if (index > 0)
        n.previous = files[index - 1];
    if (index + 1 < files.size())
        n.next = files[index + 1];
    // Runs backwards from the file just before the current one, and not at all for index 0. It
    // stops at the nearest file with another parent, so from b/1 it finds a/2, the last file of
    // that folder, not a/1.
    for (size_t k = index; k-- > 0;)
        if (files[k]->getParent() != folder) {
            n.previousInOtherFolder = files[k];
            break;
        }
    for (size_t k = index + 1; k < files.size(); ++k)
        if (files[k]->getParent() != folder) {
            n.nextInOtherFolder = files[k];
            break;
        }
    return n;
}

// ---- menus

void WaveTableTree::addTarget(AM_ViewMan& viewMan, int32_t menu, const WaveTableTree* current, bool checked,
                              MenuTargets& targets) {
    (void)current;
    targets.push_back(MenuTarget{getRelativePath(), isFolder_});
    viewMan.addMenuItem(menu, kFileCommand, getName(), &targets.back(), checked ? AM_MenuFlags::kChecked : 0, nullptr);
}

// Folders become submenus, and inside them siblings are always included; withSiblings only decides
// whether the nodes beside the starting one appear at the top level.
void WaveTableTree::buildMenu(AM_ViewMan& viewMan, int32_t parentMenu, const WaveTableTree* current, bool withSiblings,
                              MenuTargets& targets) {
    for (WaveTableTree* node = this; node != nullptr; node = withSiblings ? node->nextSibling() : nullptr) {
        if (node->isFolder_ && node->firstChild() != nullptr) {
            const int32_t sub = viewMan.addSubMenu(parentMenu, node->getName(), nullptr);
            node->firstChild()->buildMenu(viewMan, sub, current, true, targets);
        } else {
            node->addTarget(viewMan, parentMenu, current, node == current, targets);
        }
    }
}

// Puts the folders of all depths into one flat menu, each directly followed by its subfolders. The
// checked entry is the folder that directly holds the current file, not the folders above it.
void WaveTableTree::buildFolderMenu(AM_ViewMan& viewMan, int32_t menu, const WaveTableTree* current, MenuTargets& targets) {
    const AM_Tree* folder = current != nullptr ? current->getParent() : nullptr;
    for (WaveTableTree* node = this; node != nullptr; node = node->nextSibling()) {
        if (!node->isFolder_ || node->firstChild() == nullptr)
            continue;
        node->addTarget(viewMan, menu, current, node == folder, targets);
        node->firstChild()->buildFolderMenu(viewMan, menu, current, targets);
    }
}

void WaveTableTree::buildFileMenu(AM_ViewMan& viewMan, int32_t menu, const WaveTableTree* current, MenuTargets& targets) {
    for (WaveTableTree* node = this; node != nullptr; node = node->nextSibling())
        if (!node->isFolder_)
            node->addTarget(viewMan, menu, current, node == current, targets);
}

// ---- the process-wide tree

namespace {

// The mutex guards the other three members, but not the nodes of the tree: readers walk those
// without a lock, which works because a published tree is not changed.
struct Shared {
    std::mutex mutex;
    std::shared_ptr<WaveTableTree> tree;
    bool large = false;
    std::function<std::optional<fs::path>()> source;
};

Shared& shared() {
    static Shared s;
    return s;
}

}  // namespace

std::shared_ptr<WaveTableTree> WaveTableTree::shared() {
    std::lock_guard lock(::shared().mutex);
    // Returns a counted reference, so a caller's tree stays alive while it is held, even if
    // publish replaces it meanwhile. The leading :: is needed since a plain shared would name this
    // member function.
    return ::shared().tree;
}

void WaveTableTree::publish(std::shared_ptr<WaveTableTree> tree) {
    // Declared outside the locked block so that, if this was the last reference, the old tree is
    // destroyed after the mutex is released and other threads need not wait for it.
    std::shared_ptr<WaveTableTree> old;
    {
        std::lock_guard lock(::shared().mutex);
        old = std::exchange(::shared().tree, std::move(tree));
    }
}

bool WaveTableTree::largeLibrary() {
    std::lock_guard lock(::shared().mutex);
    return ::shared().large;
}

void WaveTableTree::setLargeLibrary(bool on) {
    std::lock_guard lock(::shared().mutex);
    ::shared().large = on;
}

void WaveTableTree::setFolderSource(std::function<std::optional<fs::path>()> source) {
    std::lock_guard lock(::shared().mutex);
    ::shared().source = std::move(source);
}

std::optional<fs::path> WaveTableTree::wavetableFolder(const AM_ProductNames* names) {
    std::function<std::optional<fs::path>()> source;
    {
        std::lock_guard lock(::shared().mutex);
        // Copied under the lock and called without it: the mutex is not recursive, so a source
        // that itself used one of these functions would otherwise lock up.
        source = ::shared().source;
    }
    if (source)
        return source();
    return AM_STD::getProductFolder(kDirWavetables, kDomainUser, names, kCreateIfMissing);
}

std::shared_ptr<WaveTableTree> WaveTableTree::build(const std::optional<fs::path>& folder, int32_t& folderCount,
                                                    int32_t& fileCount) {
    auto root = std::make_shared<WaveTableTree>();
    // Zeroed here as well as in the root scan, because without a folder no scan runs and the
    // caller's old values would remain.
    folderCount = fileCount = 0;
    if (folder)
        root->scan(*folder, true, folderCount, fileCount);
    return root;
}
