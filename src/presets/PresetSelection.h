#pragma once
// The multi-selection of a preset list: full file paths in selection order, with a table of
// each path beside them, so that asking whether a row is selected costs the same for one
// selected row as for ten thousand. Paths compare as std::filesystem::path does (element by
// element), and a path may stand in the order more than once (rows of one file with two marks):
// it stays selected until its last entry goes. The entries are PresetPath records that a row
// makes once and shares with every selection that holds it, so selecting ten thousand rows copies
// no path and hashes no text. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A preset file's full path with the text two paths share exactly when they compare equal (the
// path's own text with runs of separators made one) and that text's hash, made once. Made from
// a path's text, it makes the path object (which parses the text into its elements) only when
// it is asked for.
class PresetPath {
public:
    explicit PresetPath(std::filesystem::path path);
    static PresetPath fromText(std::string text) { return PresetPath(std::move(text), 0); }
    const std::string& text() const { return text_; }
    const std::filesystem::path& path() const;
    std::string_view key() const { return collapsed_.empty() ? std::string_view(text_) : std::string_view(collapsed_); }
    size_t hash() const { return hash_; }
    bool sameFile(const PresetPath& other) const { return this == &other || (hash_ == other.hash_ && key() == other.key()); }

private:
    PresetPath(std::string text, int);
    void makeKey();

    std::string text_;
    mutable std::unique_ptr<std::filesystem::path> path_;
    std::string collapsed_;  // only when the path's text has a run of separators
    size_t hash_ = 0;
};
using SharedPresetPath = std::shared_ptr<const PresetPath>;

class PresetSelection {
public:
    PresetSelection() = default;
    PresetSelection(const PresetSelection&) = delete;
    PresetSelection& operator=(const PresetSelection&) = delete;

    // The entries in selection order.
    const std::vector<SharedPresetPath>& entries() const { return order_; }
    // The paths in selection order, made from the entries on the first call after a change.
    const std::vector<std::filesystem::path>& paths() const;
    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    bool contains(const PresetPath& path) const { return find(path) != nullptr; }
    bool contains(const std::filesystem::path& path) const;

    void clear();
    void assignEntries(std::vector<SharedPresetPath> entries);
    void assign(const std::vector<std::filesystem::path>& paths);
    void assignOne(SharedPresetPath entry);
    void push(SharedPresetPath entry);
    void push(const std::filesystem::path& path) { push(std::make_shared<const PresetPath>(path)); }
    // Removes the first entry of the path; false when it was not selected.
    bool eraseFirst(const std::filesystem::path& path);
    // Drops the entries after the first entry of the path; nothing when it is not selected.
    void trimAfter(const PresetPath& path);
    void trimAfter(const std::filesystem::path& path) { trimAfter(PresetPath::fromText(path.native())); }
    // The entries become the selection's end, in their order; entries of their files selected
    // before leave their places.
    void moveEntriesToEnd(std::vector<SharedPresetPath> entries);
    void moveToEnd(const std::vector<std::filesystem::path>& paths);
    // Keeps the entries that pass, in their order.
    void keepIf(const std::function<bool(const std::filesystem::path&)>& keep);

    // Whether the path's text has a run of separators, which its key makes one.
    static bool needsCollapsing(const std::string& text) { return text.find("//") != std::string::npos; }
    // The text two paths share exactly when they compare equal.
    static std::string key(const std::filesystem::path& path);

private:
    // An open-addressed table of the selected files: the first entry of each file and how many
    // entries it has. Rebuilt whole after entries move or go, which reuses its storage.
    struct Slot {
        const PresetPath* entry = nullptr;
        size_t hash = 0;
        uint32_t count = 0;
    };
    const Slot* find(const PresetPath& path) const;
    // Counts one entry; the table must have room for the whole order.
    void insert(const PresetPath& entry);
    bool hasRoom() const;
    // The table again from the order (after entries moved or went).
    void recount();
    void changed() { pathsMade_ = false; }

    std::vector<SharedPresetPath> order_;
    std::vector<Slot> table_;
    mutable std::vector<std::filesystem::path> paths_;
    mutable bool pathsMade_ = true;
};
