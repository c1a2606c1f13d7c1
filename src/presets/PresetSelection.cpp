#include "presets/PresetSelection.h"

#include <algorithm>
#include <iterator>

namespace fs = std::filesystem;

std::string PresetSelection::key(const fs::path& path) {
    const std::string& text = path.native();
    if (!needsCollapsing(text))
        return text;
    std::string collapsed;
    collapsed.reserve(text.size());
    for (const char c : text)
        if (c != '/' || collapsed.empty() || collapsed.back() != '/')
            collapsed += c;
    return collapsed;
}

bool PresetSelection::contains(const fs::path& path) const {
    if (counts_.empty())
        return false;
    const std::string& text = path.native();
    if (!needsCollapsing(text))
        return counts_.count(std::string_view(text)) != 0;
    const std::string collapsed = key(path);
    return counts_.count(std::string_view(collapsed)) != 0;
}

void PresetSelection::count(const fs::path& entry) {
    const std::string& text = entry.native();
    if (!needsCollapsing(text)) {
        ++counts_[std::string_view(text)];
        return;
    }
    collapsed_.push_back(key(entry));
    ++counts_[std::string_view(collapsed_.back())];
}

void PresetSelection::recount() {
    counts_.clear();
    collapsed_.clear();
    counts_.reserve(order_.size());
    for (const fs::path& path : order_)
        count(path);
}

void PresetSelection::clear() {
    order_.clear();
    counts_.clear();
    collapsed_.clear();
}

void PresetSelection::assign(std::vector<fs::path> paths) {
    order_ = std::move(paths);
    recount();
}

void PresetSelection::assignOne(const fs::path& path) {
    order_.assign(1, path);
    recount();
}

void PresetSelection::push(const fs::path& path) {
    const size_t capacity = order_.capacity();
    order_.push_back(path);
    if (order_.capacity() != capacity)
        recount();  // the entries moved
    else
        count(order_.back());
}

bool PresetSelection::eraseFirst(const fs::path& path) {
    if (!contains(path))
        return false;
    order_.erase(std::find(order_.begin(), order_.end(), path));
    recount();
    return true;
}

void PresetSelection::trimAfter(const fs::path& path) {
    if (!contains(path))
        return;
    const auto found = std::find(order_.begin(), order_.end(), path);
    if (found + 1 == order_.end())
        return;
    order_.erase(found + 1, order_.end());
    recount();
}

void PresetSelection::keepIf(const std::function<bool(const fs::path&)>& keep) {
    const auto end = std::remove_if(order_.begin(), order_.end(), [&](const fs::path& path) { return !keep(path); });
    if (end == order_.end())
        return;
    order_.erase(end, order_.end());
    recount();
}

void PresetSelection::moveToEnd(std::vector<fs::path> paths) {
    if (!order_.empty()) {
        std::unordered_set<std::string_view> moving;
        std::deque<std::string> keys;
        moving.reserve(paths.size());
        for (const fs::path& path : paths) {
            if (!needsCollapsing(path.native())) {
                moving.insert(std::string_view(path.native()));
            } else {
                keys.push_back(key(path));
                moving.insert(std::string_view(keys.back()));
            }
        }
        const auto end = std::remove_if(order_.begin(), order_.end(), [&](const fs::path& path) {
            if (!needsCollapsing(path.native()))
                return moving.count(std::string_view(path.native())) != 0;
            const std::string collapsed = key(path);
            return moving.count(std::string_view(collapsed)) != 0;
        });
        order_.erase(end, order_.end());
    }
    order_.insert(order_.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
    recount();
}
