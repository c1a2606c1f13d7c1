#pragma once
// The tag vocabulary of a preset library: tag groups with their tags and alternate names, the
// tags database's global flags and the NKS mapping built from its NKS tables. Read once from the
// attached tags database ("tagsDB") when the library opens and not changed afterwards, so any
// number of threads may read a filled description; read() itself belongs to one thread.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nks/NKS_Mapping.h"
#include "presetdb/AM_Sqlite.h"

namespace AM_Tags {

// Name comparison handed to the lookups: 0 means equal.
using Compare = int (*)(std::string_view, std::string_view);
int compareExact(std::string_view a, std::string_view b);
int compareNoCase(std::string_view a, std::string_view b);  // ASCII letters without case

struct Tag {
    int64_t id = 0;
    std::string name;
    std::vector<std::string> alternates;
};

// Group modes.
enum : int32_t { kGroupPlain = 0, kGroupOppositePairs = 1, kGroupFavourites = 2 };

class TagGroup : public NKS_TagGroupLookup {
public:
    int64_t id = 0;
    std::string name;
    std::string displayName;  // "Application" for "Features" of an effect, else the name
    int32_t mode = kGroupPlain;
    std::optional<int64_t> parent;  // set for the sub-categories of "Categories"
    int64_t firstTagId = std::numeric_limits<int64_t>::max();
    int64_t lastTagId = std::numeric_limits<int64_t>::min();
    std::vector<std::string> alternates;
    std::vector<Tag> tags;  // ascending ids

    // A group without tags contains no id.
    bool contains(int64_t tagId) const { return firstTagId <= tagId && tagId <= lastTagId; }
    bool isTopLevel() const { return !parent.has_value(); }

    const Tag* findTag(int64_t tagId) const;
    const Tag* findTagByExactName(std::string_view text, Compare compare = compareExact) const;
    const Tag* findTagByAlternateName(std::string_view text, Compare compare = compareExact) const;
    // By exact name, else by alternate name.
    const Tag* findTagByName(std::string_view text, Compare compare = compareExact) const;

    std::optional<std::string> canonicalTagName(std::string_view text) const override;
    const std::string& groupName() const override { return name; }
};

class Description : public NKS_TagDescriptionLookup {
public:
    Description() = default;
    ~Description() override;
    Description(Description&&) noexcept;
    Description& operator=(Description&&) noexcept;
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;

    // Fills an empty description from the database that has the tags database attached as
    // "tagsDB". Old files without the flag columns get defaults and a log line; failures of the
    // group and tag queries raise the access layer's exceptions; failures while building the NKS
    // mapping are logged and keep what was added before them.
    void read(const AM_Sqlite::Connection& database);

    const std::vector<TagGroup>& groups() const { return groups_; }
    const NKS_DefaultMapping* nksMapping() const { return nksMapping_.get(); }
    int32_t nksKind() const { return nksKind_; }        // 0 synthesizer, 1 effect
    int32_t nksVersion() const { return nksVersion_; }  // 0 NKS 1.0, 1 NKS 1.5
    bool displaysGroups() const { return displaysGroups_; }

    // Group lookups: linear, first match in group order; null when nothing matches.
    const TagGroup* findTopGroupByTagID(int64_t tagId) const;
    const TagGroup* findSubGroupByTagID(int64_t tagId) const;
    const TagGroup* findGroupByTagID(int64_t tagId) const;  // the sub-group first
    const TagGroup* findGroupByName(std::string_view name, Compare compare = compareExact) const;
    const TagGroup* findGroupByAlternateName(std::string_view name) const;
    std::vector<const TagGroup*> getSubGroups(const TagGroup& group) const;
    // Its tags, or, when it has none, its sub-groups.
    size_t countEntries(const TagGroup& group) const;

    // Style 1: "Sub-category:Tag" for a tag of a sub-group (the sub-group's own tag gives the
    // sub-group name alone), the name for a top-level tag; style 2: the first alternate name when
    // there is one, else the name; any other style: the name. Unknown ids give "".
    std::string getTagName(int64_t tagId, int style) const;
    std::string joinTagNames(std::span<const int64_t> tagIds) const;  // style-1 names, ", "
    // The ids of the comma-separated names in the text, looked up in the group (or, for a group
    // with sub-groups, as "Sub-category:Tag" or a sub-category alone); sorted, without repeats.
    std::vector<int64_t> parseTagNames(const std::string& text, const TagGroup& group) const;
    // The ids of "Tag", "Group:Tag" or "Category:Group:Tag" ("Cat" also serves as the first piece).
    std::vector<int64_t> findTagsByPath(const std::string& text, Compare compare = compareExact) const;
    // The tags a preset's metadata (group id -> its tag ids, ascending) holds for a top-level
    // group, as the metadata writer lists them; sub-group tags named "Sub-category:Tag".
    std::vector<Tag> groupTagsByCategory(int64_t groupId, const std::map<int64_t, std::vector<int64_t>>& tagsByGroup) const;

    // What the NKS mapping needs: exact group names, exact alternate names.
    const NKS_TagGroupLookup* groupNamed(std::string_view name) const override;
    const NKS_TagGroupLookup* groupWithAlternateName(std::string_view name) const override;

private:
    void readNKSMapping(const AM_Sqlite::Connection& database);
    const TagGroup* findGroupById(int64_t groupId) const;
    const TagGroup* findGroupByNameOrAlternate(std::string_view name) const;

    std::vector<TagGroup> groups_;
    std::unique_ptr<NKS_DefaultMapping> nksMapping_;
    int32_t nksKind_ = 1;
    int32_t nksVersion_ = 0;
    bool displaysGroups_ = true;
};

}  // namespace AM_Tags
