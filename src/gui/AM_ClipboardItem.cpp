// Clipboard items, the initiator's defaults and the promise folder.
#include "gui/AM_ClipboardItem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_Log.h"
#include "render/AM_ViewNode.h"

namespace fs = std::filesystem;

namespace AM_Clipboard {

std::vector<fs::path> Promiser::providePaths(const Item&, const fs::path&) { return {}; }
std::vector<fs::path> Promiser::provideMorePaths(const Item&, const fs::path&) { return {}; }

Item::Item(int32_t contentType, std::vector<fs::path> paths) : contentType_(contentType), paths_(std::move(paths)) {}

// The promiser is kept as a plain pointer and must outlive each use of getPaths on this item or a
// copy of it.
Item::Item(int32_t contentType, Promiser* promiser) : contentType_(contentType), promised_(true), promiser_(promiser) {}

Item Item::viewNode(AM_ViewNode* node) {
    Item item;
    item.kind_ = kViewNodeItem;
    if (node != nullptr) {
        item.node_ = node;
        // Kept beside the pointer so that getViewNode can tell when the node is gone. For a null
        // node it stays empty, which counts as expired, and getViewNode answers null.
        item.nodeLifetime_ = node->getLifetime();
    }
    return item;
}

std::vector<fs::path> Item::getPaths(const fs::path& destination) const {
    if (!promised_)
        return paths_;
    // A recorded file that still exists is reused, whatever the destination. This method records
    // nothing itself, so without such an entry each call asks the promiser again.
    if (const std::optional<std::string> recorded = getUserString("PromisedPath"); recorded && !recorded->empty()) {
        std::error_code error;
        if (fs::exists(fs::path(*recorded), error))
            return {fs::path(*recorded)};
    }
    if (promiser_ == nullptr)
        throw AM_Exception("clipboard item promises files but has no promiser");
    return promiser_->providePaths(*this, destination);
}

int32_t Item::getNumPaths() const {
    if (kind_ != kFileItem)
        return 0;
    // Answered without asking the promiser, so counting makes no files; the promiser may later
    // give another number.
    if (promised_)
        return 1;
    return static_cast<int32_t>(paths_.size());
}

std::optional<bool> Item::isOnSameVolume(const fs::path& destination) const {
    if (kind_ != kFileItem || promised_)
        return std::nullopt;
    for (const fs::path& path : paths_)
        if (AM_FilesystemSupport::pathsOnSameVolume(path, destination) == false)
            return false;
    return true;
}

bool DragImageDescription::isDefault() const {
    // Only the frame, the text and the icon decide; colours, text size, offset and the two inner
    // rectangles are not looked at.
    return frame.isEmpty() && text.empty() && icon == nullptr;
}

void Initiator::finished(std::vector<Item>&, int32_t, bool) {}
std::string Initiator::getSourceModule() { return {}; }
void Initiator::describeDragImage(DragImageDescription&, const Item&, int32_t) {}

fs::path promiseFolder() {
    std::error_code error;
    fs::path temp = fs::temp_directory_path(error);
    if (error)
        temp = "/tmp";
    return temp / "com.ovra.clipboard-promises";
}

namespace {

// Refuses a folder that is a link or not the user's own; true when it may be used (or is missing).
bool folderIsOurs(const fs::path& folder) {
    struct stat info {};
    // lstat looks at the link itself, where stat would report on its target and the link test
    // below could not work. A missing folder passes, since it can still be created; other errors
    // refuse it.
    if (::lstat(folder.c_str(), &info) != 0)
        return errno == ENOENT;
    if (S_ISLNK(info.st_mode)) {
        AM_STD::log("ERROR: promise folder '%s' is a link, refused", folder.string());
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        AM_STD::log("ERROR: promise folder '%s' belongs to another user, refused", folder.string());
        return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> preparePromiseFolder() { return preparePromiseFolder(promiseFolder()); }

std::optional<fs::path> preparePromiseFolder(const fs::path& folder) {
    // Checked before anything is removed, so a refused folder keeps its contents.
    if (!folderIsOurs(folder))
        return std::nullopt;
    std::error_code error;
    fs::remove_all(folder, error);  // removes a link inside, never what it points to
    if (error) {
        AM_STD::log("ERROR: could not empty promise folder '%s': %s", folder.string(), error.message());
        return std::nullopt;
    }
    // An existing folder is no failure here, because the checks below examine whatever now has
    // that name.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        AM_STD::log("ERROR: could not create promise folder '%s': %s", folder.string(), std::strerror(errno));
        return std::nullopt;
    }
    // Someone may have put something there between the removal and the creation.
    struct stat info {};
    // folderIsOurs also accepts a missing entry or a plain file, hence the second lstat and the
    // directory test. The chmod gives mode 0700 to a folder that was there already with another
    // mode.
    if (!folderIsOurs(folder) || ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        ::chmod(folder.c_str(), 0700) != 0) {
        AM_STD::log("ERROR: promise folder '%s' could not be prepared", folder.string());
        return std::nullopt;
    }
    return folder;
}

}  // namespace AM_Clipboard
