#pragma once
// The multi-selection of a preset list: full file paths in selection order, with a count of each
// path beside them, so that asking whether a row is selected costs the same for one selected row
// as for ten thousand. Paths compare as std::filesystem::path does (element by element), and a
// path may stand in the order more than once (rows of one file with two marks): it stays
// selected until its last entry goes. The counts are kept by the path's text with runs of
// separators made one, which two paths share exactly when they compare equal; that text is the
// path's own in the common case, and the counts then refer to it instead of copying it. GUI
// thread only.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class PresetSelection {
public:
    PresetSelection() = default;
    PresetSelection(const PresetSelection&) = delete;
    PresetSelection& operator=(const PresetSelection&) = delete;

    const std::vector<std::filesystem::path>& paths() const { return order_; }
    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    bool contains(const std::filesystem::path& path) const;

    void clear();
    void assign(std::vector<std::filesystem::path> paths);
    void assignOne(const std::filesystem::path& path);
    void push(const std::filesystem::path& path);
    // Removes the first entry of the path; false when it was not selected.
    bool eraseFirst(const std::filesystem::path& path);
    // Drops the entries after the first entry of the path; nothing when it is not selected.
    void trimAfter(const std::filesystem::path& path);
    // The paths become the selection's end, in their order; entries of them selected before
    // leave their places.
    void moveToEnd(std::vector<std::filesystem::path> paths);
    // Keeps the entries that pass, in their order.
    void keepIf(const std::function<bool(const std::filesystem::path&)>& keep);

    // Whether the path's text has a run of separators, which its key makes one.
    static bool needsCollapsing(const std::string& text) { return text.find("//") != std::string::npos; }
    // The text two paths share exactly when they compare equal.
    static std::string key(const std::filesystem::path& path);

private:
    // The counts again from the order (after entries moved in memory or went).
    void recount();
    void count(const std::filesystem::path& entry);

    std::vector<std::filesystem::path> order_;
    // Keys are views of the entries' own texts (or of collapsed copies kept below), valid while
    // the entries stay where they are: every change that moves or removes entries recounts.
    std::unordered_map<std::string_view, size_t> counts_;
    std::deque<std::string> collapsed_;
};
