#pragma once
// What a drag or a copy carries: clipboard items (files, or a promise of files that is kept
// until a destination asks for them), the interfaces of the source that offers them and of the
// object that makes promised files, the description of a drag image, and the folder promised
// files are written into when they leave the editor. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/presets/AM_ClipboardType.h"
#include "gui/AM_UserDataMixIn.h"
#include "render/AM_Colour.h"
#include "render/AM_Geometry.h"

class AM_Graphic;
class AM_ViewNode;

namespace AM_Clipboard {

class Item;

// Where an item was made, stored under "DropSource".
enum DropSource : int32_t { kDropSourceUnknown = 0, kDropSourcePresetList = 2 };

// Makes promised files on demand.
class Promiser {
public:
    virtual ~Promiser() = default;
    // Writes the promised files of the item into the destination folder and answers their paths.
    virtual std::vector<std::filesystem::path> providePaths(const Item& item, const std::filesystem::path& destination);
    // A second way to the promised files; nothing by default.
    virtual std::vector<std::filesystem::path> provideMorePaths(const Item& item, const std::filesystem::path& destination);
};

class Item : public AM_UserDataMixIn {
public:
    static constexpr int32_t kFileItem = 1;
    // A node of a view-node tree (a layer of a graphic stack) dragged inside the editor.
    static constexpr int32_t kViewNodeItem = 2;

    Item() = default;
    // A file item holding these paths.
    Item(int32_t contentType, std::vector<std::filesystem::path> paths);
    // A promised file item: kind 1, the content type, promised, the promiser (not owned).
    Item(int32_t contentType, Promiser* promiser);
    // A view-node item; the node is not owned.
    static Item viewNode(AM_ViewNode* node);

    int32_t getKind() const { return kind_; }
    void setKind(int32_t kind) { kind_ = kind; }
    // An AM_Clipboard::Type.
    int32_t getContentType() const { return contentType_; }
    void setContentType(int32_t type) { contentType_ = type; }
    bool isPromised() const { return promised_; }
    Promiser* getPromiser() const { return promiser_; }
    // The paths a plain item holds.
    const std::vector<std::filesystem::path>& paths() const { return paths_; }
    void addPath(const std::filesystem::path& path) { paths_.push_back(path); }

    // The item's files: a plain item's own paths; for a promised one the path recorded under
    // "PromisedPath" while that file exists, else what its promiser makes in the destination.
    // Throws AM_Exception for a promised item with neither.
    std::vector<std::filesystem::path> getPaths(const std::filesystem::path& destination) const;
    // 0 unless a file item; 1 when promised; else the number of paths.
    int32_t getNumPaths() const;
    // For a plain file item: false when a path is known to lie on another volume than the
    // destination (paths whose volume cannot be told are passed over), else true. No answer for
    // promised and other items.
    std::optional<bool> isOnSameVolume(const std::filesystem::path& destination) const;
    // A view-node item's node while it lives; null for other items and once it is deleted.
    AM_ViewNode* getViewNode() const { return nodeLifetime_.expired() ? nullptr : node_; }

private:
    int32_t kind_ = kFileItem;
    int32_t contentType_ = unrecognised;
    bool promised_ = false;
    std::vector<std::filesystem::path> paths_;
    Promiser* promiser_ = nullptr;
    AM_ViewNode* node_ = nullptr;
    std::weak_ptr<const void> nodeLifetime_;
};

// How one dragged item looks under the pointer. A default description (all zero, no text) asks
// for the framework's own image: a frame with the first path's file name.
struct DragImageDescription {
    AM_Rect frame;
    AM_Rect iconRect;
    AM_Graphic* icon = nullptr;  // not owned
    AM_Rect textRect;
    std::string text;
    AM_Colour colours[2];
    float textSize = 0;
    float verticalOffset = 0;

    bool isDefault() const;
};

// The source of a drag or a copy.
class Initiator {
public:
    virtual ~Initiator() = default;
    // Appends the items the drag carries; answers their number.
    virtual int32_t getItems(std::vector<Item>& items) = 0;
    // Drop effect bits the source allows (2 move, 4 copy, 8 link; 1, 16, 32 further).
    virtual int32_t getAllowedEffects() = 0;
    // The drag ended, with the chosen effect (0 when none).
    virtual void finished(std::vector<Item>& items, int32_t effect, bool cancelled);
    // The preset type short name of the source; empty by default.
    virtual std::string getSourceModule();
    // Fills the drag image of one item; the default leaves the description as it is.
    virtual void describeDragImage(DragImageDescription& description, const Item& item, int32_t kind);
};

// "com.ovra.clipboard-promises" in the system's temporary folder.
std::filesystem::path promiseFolder();
// Empties the promise folder and makes it again, readable by its owner only. Refused with a log
// line (and nothing removed) when the folder is a link or belongs to another user; the folder,
// or nothing.
std::optional<std::filesystem::path> preparePromiseFolder();
// The same for a given folder.
std::optional<std::filesystem::path> preparePromiseFolder(const std::filesystem::path& folder);

}  // namespace AM_Clipboard
