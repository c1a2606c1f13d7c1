#pragma once
// The wavetable files on disk as a tree: the root stands for the product's wavetable folder, inner
// nodes for its sub-folders and leaves for the wavetable files (".wav", ".WAV", ".ovm", ".OVM").
// One tree exists per process; it is replaced as a whole and never edited in place. Menus built
// from it carry relative paths (owned by the caller's MenuTargets), never nodes, so a tree that is
// replaced while a menu is open leaves the menu's entries working. Also the 624-byte record that
// the wavetable selectors exchange with an oscillator's wavetable parameter.
// GUI thread, except that a scan of a fresh tree may run on any thread.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/AM_Tree.h"

class AM_ViewMan;
struct AM_ProductNames;

struct WavetableFileRecord {
    static constexpr uint32_t kTag = 0x53464472u;  // the bytes 72 44 46 53: "rDFS"
    enum Status : int32_t { kNotFound = 0, kLoadRequested = 2, kInPresetFolder = 3, kEmbedded = 6 };
    enum Source : int32_t { kFile = 0, kFormula = 3, kNothing = 4 };

    char path[512] = {};
    uint32_t tag = kTag;
    uint32_t reserved1[2] = {};
    int32_t status = 0;
    int32_t source = 0;
    uint8_t reserved2[28] = {};
    uint8_t reserved3[64] = {};

    // The record's path as a string, cut at its field when the sender left it unterminated.
    std::string pathString() const;
    // Sets the path; false (and the path left empty) when it does not fit with its terminator.
    bool setPath(const std::string& text);
};
static_assert(sizeof(WavetableFileRecord) == 624);

class WaveTableTree : public AM_Tree {
public:
    // What a menu entry built from the tree stands for.
    struct MenuTarget {
        std::string relativePath;
        bool isFolder = false;
    };
    // Stable storage for the entries of one menu (a deque: adding keeps earlier addresses).
    using MenuTargets = std::deque<MenuTarget>;

    // The navigation record around a current node: file nodes only, nullptr where there is none.
    struct Neighbours {
        WaveTableTree* first = nullptr;
        WaveTableTree* last = nullptr;
        WaveTableTree* previous = nullptr;
        WaveTableTree* next = nullptr;
        WaveTableTree* previousInOtherFolder = nullptr;
        WaveTableTree* nextInOtherFolder = nullptr;
    };

    static constexpr int32_t kLargeFolderCount = 120;
    static constexpr int32_t kLargeFileCount = 8000;
    static constexpr int32_t kFileCommand = 5;

    WaveTableTree() = default;
    ~WaveTableTree() override = default;

    // "Wavetables" for the root, the own name otherwise.
    const char* getName() const override;
    const std::string& getOwnName() const { return name_; }
    bool isFolder() const { return isFolder_; }

    // Fills this node from a folder. Folder links are not followed, unreadable folders and
    // files whose names cannot be used are left out with a log line, folders that end up
    // without children are dropped. The counters grow by the kept folders and files below.
    void scan(const std::filesystem::path& path, bool isRoot, int32_t& folderCount, int32_t& fileCount);

    std::string getFullPath() const;
    std::string getRelativePath() const;
    // The first node depth first (node, its children, its later siblings) with that full path.
    WaveTableTree* findByPath(const std::string& path);
    // The first node of this node's subtree (this node included) with that relative path.
    WaveTableTree* findByRelativePath(const std::string& relativePath);
    // Walks the tree that holds `current` from its root; current may be the root.
    Neighbours collectNeighbours(const WaveTableTree* current);

    WaveTableTree* firstChild() const { return static_cast<WaveTableTree*>(getFirstChild()); }
    WaveTableTree* nextSibling() const { return static_cast<WaveTableTree*>(getNextSibling()); }
    WaveTableTree* parent() const { return static_cast<WaveTableTree*>(getParent()); }

    // Menu builders: entries of command kFileCommand, the node's getName as text and a target of
    // `targets` as their object; the current file (or its folder in the folder menu) is checked.
    void buildMenu(AM_ViewMan& viewMan, int32_t parentMenu, const WaveTableTree* current, bool withSiblings,
                   MenuTargets& targets);
    void buildFolderMenu(AM_ViewMan& viewMan, int32_t menu, const WaveTableTree* current, MenuTargets& targets);
    void buildFileMenu(AM_ViewMan& viewMan, int32_t menu, const WaveTableTree* current, MenuTargets& targets);

    // ---- the process-wide tree

    // The tree shared by every selector; nullptr before the first build.
    static std::shared_ptr<WaveTableTree> shared();
    static void publish(std::shared_ptr<WaveTableTree> tree);
    static bool largeLibrary();
    static void setLargeLibrary(bool on);
    // The product's wavetable folder (created when missing); nothing when it does not resolve.
    static std::optional<std::filesystem::path> wavetableFolder(const AM_ProductNames* names);
    // Replaces where the wavetable folder comes from (an empty function restores the product's).
    static void setFolderSource(std::function<std::optional<std::filesystem::path>()> source);
    // A new root scanned from the folder (a root without children when there is none), with the
    // totals it counted.
    static std::shared_ptr<WaveTableTree> build(const std::optional<std::filesystem::path>& folder,
                                                int32_t& folderCount, int32_t& fileCount);
    static bool isWavetableName(const std::string& name);
    static bool isLarge(int32_t folderCount, int32_t fileCount) {
        return folderCount > kLargeFolderCount || fileCount > kLargeFileCount;
    }

private:
    void addTarget(AM_ViewMan& viewMan, int32_t menu, const WaveTableTree* current, bool checked, MenuTargets& targets);

    std::string name_;
    bool isFolder_ = false;
};
