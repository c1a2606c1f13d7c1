/*
 * Keeps an ordered list of selected files, duplicates included, beside a hash table that tells
 * quickly whether a file is in it. The order owns the shared path records; the table's slots hold
 * bare pointers to them with a count per file. Removing entries therefore rebuilds the table
 * through recount(), while push() inserts directly as long as hasRoom() agrees. Each operation
 * that alters the selection ends in changed(), and the plain path list is made only when paths()
 * is asked for it.
 */
#include "presets/PresetSelection.h"

#include <algorithm>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::vector<SharedPresetPath> entriesOf(const std::vector<fs::path>& paths) {
    std::vector<SharedPresetPath> entries;
    entries.reserve(paths.size());
    for (const fs::path& path : paths)
        entries.push_back(std::make_shared<const PresetPath>(path));
    return entries;
}

}  // namespace

// text_ must be initialised before path_, whose initialiser moves the argument away. Members
// initialise in declaration order, so the class has to declare them in that order.
PresetPath::PresetPath(fs::path path) : text_(path.native()), path_(std::make_unique<fs::path>(std::move(path))) { makeKey(); }

PresetPath::PresetPath(std::string text, int) : text_(std::move(text)) { makeKey(); }

// collapsed_ is filled before key() is hashed. A text that needs no collapsing leaves it
// untouched, which saves a second copy of the path.
void PresetPath::makeKey() {
    if (PresetSelection::needsCollapsing(text_))
        collapsed_ = PresetSelection::key(fs::path(text_));
    hash_ = std::hash<std::string_view>{}(key());
}

const fs::path& PresetPath::path() const {
    if (path_ == nullptr)
        path_ = std::make_unique<fs::path>(text_);
    return *path_;
}

// A "/" is dropped when the last kept character is one too: "/a//b///c" becomes "/a/b/c". Nothing
// else is normalised; letter case, "." and ".." stay as they are.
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

const std::vector<fs::path>& PresetSelection::paths() const {
    if (!pathsMade_) {
        paths_.clear();
        paths_.reserve(order_.size());
        for (const SharedPresetPath& entry : order_)
            paths_.push_back(entry->path());
        pathsMade_ = true;
    }
    return paths_;
}

// Linear probing: the table size is a power of two, so the mask wraps the index. With 16 slots a
// hash of 30 starts at 14, then tries 15 and 0. A free slot ends the search, so blanking a single
// slot could hide entries placed beyond it.
const PresetSelection::Slot* PresetSelection::find(const PresetPath& path) const {
    if (order_.empty() || table_.empty())
        return nullptr;
    const size_t mask = table_.size() - 1;
    for (size_t i = path.hash() & mask;; i = (i + 1) & mask) {
        const Slot& slot = table_[i];
        if (slot.entry == nullptr)
            return nullptr;
        if (slot.hash == path.hash() && slot.entry->sameFile(path))
            return &slot;
    }
}

bool PresetSelection::contains(const fs::path& path) const { return !order_.empty() && contains(PresetPath::fromText(path.native())); }

// Needs a table with a free slot, or the probe would not end. The slot keeps the address of the
// entry, so the record must stay owned by order_; a repeated file only raises the count.
void PresetSelection::insert(const PresetPath& entry) {
    const size_t mask = table_.size() - 1;
    for (size_t i = entry.hash() & mask;; i = (i + 1) & mask) {
        Slot& slot = table_[i];
        if (slot.entry == nullptr) {
            slot = Slot{&entry, entry.hash(), 1};
            return;
        }
        if (slot.hash == entry.hash() && slot.entry->sameFile(entry)) {
            ++slot.count;
            return;
        }
    }
}

// Expects order_ to hold the new entry already. With 16 slots, 7 entries pass (16 <= 16) and the
// eighth does not (18), so recount() then grows the table to 32.
bool PresetSelection::hasRoom() const { return order_.size() * 2 + 2 <= table_.size(); }

// Capacity doubles from 16 until it fits: 100 entries need 202, which gives 256 slots.
void PresetSelection::recount() {
    size_t capacity = 16;
    while (capacity < order_.size() * 2 + 2)
        capacity *= 2;
    // At most half full, so that a probe ends soon and always finds a free slot. The storage
    // of a selection of some ten thousand rows is kept for the next one (a click after a
    // select-all allocates nothing); only a far larger one is given back.
    constexpr size_t kKeptSlots = size_t(1) << 15;
    if (table_.size() < capacity || (table_.size() > kKeptSlots && table_.size() > capacity * 8))
        table_.assign(capacity, Slot{});
    else
        std::fill(table_.begin(), table_.end(), Slot{});
    for (const SharedPresetPath& entry : order_)
        insert(*entry);
}

void PresetSelection::clear() {
    order_.clear();
    std::fill(table_.begin(), table_.end(), Slot{});
    changed();
}

// Nulls are removed first because recount() dereferences every entry.
void PresetSelection::assignEntries(std::vector<SharedPresetPath> entries) {
    order_ = std::move(entries);
    std::erase(order_, nullptr);
    recount();
    changed();
}

void PresetSelection::assign(const std::vector<fs::path>& paths) { assignEntries(entriesOf(paths)); }

void PresetSelection::assignOne(SharedPresetPath entry) {
    order_.clear();
    if (entry != nullptr)
        order_.push_back(std::move(entry));
    recount();
    changed();
}

void PresetSelection::push(SharedPresetPath entry) {
    if (entry == nullptr)
        return;
    // The entries are shared records: growing the order moves pointers to them, not the records.
    order_.push_back(std::move(entry));
    // recount() already counts the entry just appended, so exactly one of the two branches may
    // run.
    if (hasRoom())
        insert(*order_.back());
    else
        recount();
    changed();
}

// Removes one occurrence, so a file selected twice stays selected. The early return also
// guarantees that the search below finds an entry to erase.
bool PresetSelection::eraseFirst(const fs::path& path) {
    const PresetPath wanted = PresetPath::fromText(path.native());
    if (!contains(wanted))
        return false;
    order_.erase(std::find_if(order_.begin(), order_.end(), [&](const SharedPresetPath& e) { return e->sameFile(wanted); }));
    // The slot may point at the record just released, so lowering its count would not be enough.
    recount();
    changed();
    return true;
}

// Cuts behind the first occurrence: A, B, C, B trimmed after B leaves A, B. An unknown file, or
// one that is already last, changes nothing and skips changed().
void PresetSelection::trimAfter(const PresetPath& path) {
    if (!contains(path))
        return;
    const auto found = std::find_if(order_.begin(), order_.end(), [&](const SharedPresetPath& e) { return e->sameFile(path); });
    if (found + 1 == order_.end())
        return;
    order_.erase(found + 1, order_.end());
    recount();
    changed();
}

// The predicate runs while order_ is being compacted, so it must not touch this selection.
void PresetSelection::keepIf(const std::function<bool(const fs::path&)>& keep) {
    const auto end = std::remove_if(order_.begin(), order_.end(), [&](const SharedPresetPath& e) { return !keep(e->path()); });
    if (end == order_.end())
        return;
    order_.erase(end, order_.end());
    recount();
    changed();
}

// With A, B, C selected, moving B, D gives A, C, B, D: files not selected before are added as
// well.
void PresetSelection::moveEntriesToEnd(std::vector<SharedPresetPath> entries) {
    std::erase(entries, nullptr);
    std::vector<SharedPresetPath> before = std::move(order_);
    // The table counts the moving entries first, which tells the entries of their files among
    // those selected before; the ones that stay go first, then the table takes them in too.
    order_ = std::move(entries);
    recount();
    const auto end = std::remove_if(before.begin(), before.end(), [&](const SharedPresetPath& e) { return find(*e) != nullptr; });
    before.erase(end, before.end());
    const size_t kept = before.size();
    before.insert(before.end(), std::make_move_iterator(order_.begin()), std::make_move_iterator(order_.end()));
    order_ = std::move(before);
    // The moving entries are already counted and their records did not move, so only the first
    // kept entries are still to insert. A table that is too small is rebuilt from the whole order
    // instead.
    if (!hasRoom())
        recount();
    else
        for (size_t i = 0; i < kept; ++i)
            insert(*order_[i]);
    changed();
}

void PresetSelection::moveToEnd(const std::vector<fs::path>& paths) { moveEntriesToEnd(entriesOf(paths)); }
