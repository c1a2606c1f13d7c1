/*
 * Loads the tag vocabulary from the attached tags database into memory and answers name and id
 * lookups on it. The read runs in a fixed order: the global flags first, because a group's display
 * name depends on one of them, then groups, then tags, which are filed under groups already read,
 * and last the NKS mapping, which is built by looking names up in the finished groups. Lookups are
 * linear scans that return pointers into the group vector, so these pointers hold only while that
 * vector stays unchanged. Text parsing and text building share the "Group:Tag" form.
 */
#include "presetdb/AM_TagDescription.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/AM_Log.h"
#include "foundation/AM_Paths.h"
#include "foundation/AM_StringHelpers.h"
#include "presetdb/AM_SqlHelpers.h"

namespace AM_Tags {

namespace {

// SQLite's SQLITE_ROW and SQLITE_DONE; any other step result is treated as a failure.
constexpr int kRow = 100;
constexpr int kDone = 101;

// Only the bytes A to Z change, whatever the locale; bytes of multi-byte UTF-8 characters pass
// through untouched.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::vector<std::string> splitAlternates(const AM_Sqlite::Statement& row, int column) {
    // NULL means no alternate names; otherwise "/" separates them, so "Low/Sub" gives two.
    if (row.isNull(column))
        return {};
    return AM_STD::splitAndTrim(row.columnText(column), "[/]");
}

// Steps to the end of a query and hands every row to the visitor; a failing step raises.
template <typename Visit>
void forEachRow(AM_Sqlite::Statement& statement, Visit visit) {
    for (;;) {
        const int rc = statement.step();
        if (rc == kDone)
            return;
        if (rc != kRow)
            AM_Sqlite::throwSqliteError(rc);
        // The visitor gets the statement itself, positioned on the current row, so it must take
        // what it needs from the columns before the next step replaces them.
        visit(statement);
    }
}

// An empty list matches nothing, so tags and groups without alternates drop out here.
bool anyEquals(const std::vector<std::string>& names, std::string_view text, Compare compare) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return compare(n, text) == 0; });
}

}  // namespace

int compareExact(std::string_view a, std::string_view b) { return a.compare(b); }

int compareNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned so that bytes from 0x80 up sort after ASCII even where char is
        // signed.
        const unsigned char x = static_cast<unsigned char>(lowerAscii(a[i]));
        const unsigned char y = static_cast<unsigned char>(lowerAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Reached when the common part is equal: "Pad" against "PADS" agrees over three letters, and
    // the shorter one sorts first, giving -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- TagGroup ----

const Tag* TagGroup::findTag(int64_t tagId) const {
    for (const Tag& tag : tags)
        if (tag.id == tagId)
            return &tag;
    return nullptr;
}

const Tag* TagGroup::findTagByExactName(std::string_view text, Compare compare) const {
    for (const Tag& tag : tags)
        if (compare(tag.name, text) == 0)
            return &tag;
    return nullptr;
}

const Tag* TagGroup::findTagByAlternateName(std::string_view text, Compare compare) const {
    for (const Tag& tag : tags)
        if (anyEquals(tag.alternates, text, compare))
            return &tag;
    return nullptr;
}

// All main names are tried before any alternate. If an early tag has the alternate "Lead" and a
// later tag is named "Lead", the later one wins.
const Tag* TagGroup::findTagByName(std::string_view text, Compare compare) const {
    const Tag* tag = findTagByExactName(text, compare);
    return tag ? tag : findTagByAlternateName(text, compare);
}

// Case counts here; an alternate name is answered with the tag's main name, and an unknown one
// with no value.
std::optional<std::string> TagGroup::canonicalTagName(std::string_view text) const {
    if (const Tag* tag = findTagByName(text, compareExact))
        return tag->name;
    return std::nullopt;
}

// ---- Description: reading ----

Description::~Description() = default;
Description::Description(Description&&) noexcept = default;
Description& Description::operator=(Description&&) noexcept = default;

void Description::read(const AM_Sqlite::Connection& database) {
    try {
        AM_Sqlite::Statement globals(database, "SELECT displaysGroups, NKSKind FROM tagsDB.tagGlobals;");
        const int rc = globals.step();
        // A NULL column reads as 0. If the table has no row at all, nothing is assigned and the
        // members keep their initial values, which differ from those set in the handler below.
        if (rc == kRow) {
            displaysGroups_ = !globals.isNull(0) && globals.columnInt64(0) != 0;
            nksKind_ = !globals.isNull(1) && globals.columnInt64(1) != 0 ? 1 : 0;
        } else if (rc != kDone) {
            AM_Sqlite::throwSqliteError(rc);
        }
    } catch (const AM_Sqlite::sqlite_exception&) {
        AM_STD::logString("ERROR: .tagsdb file is out of date. The displaysGroups or NKSKind field is missing. Delete the .tagsdb file.");
        displaysGroups_ = true;
        nksKind_ = 0;
    }
    // Queried apart from the other two flags so that a file lacking only this column still
    // delivers those.
    try {
        AM_Sqlite::Statement version(database, "SELECT NKSVersion FROM tagsDB.tagGlobals;");
        const int rc = version.step();
        if (rc == kRow)
            nksVersion_ = !version.isNull(0) && version.columnInt64(0) != 0 ? 1 : 0;
        else if (rc != kDone)
            AM_Sqlite::throwSqliteError(rc);
    } catch (const AM_Sqlite::sqlite_exception&) {
        AM_STD::logString("ERROR: .tagsdb file is out of date. The NKSVersion field is missing. Delete the .tagsdb file.");
        nksVersion_ = 1;
    }

    // Holds positions instead of pointers, because growing the vector while groups are read may
    // move them.
    std::unordered_map<int64_t, size_t> indexById;  // first group of each id, as a linear search finds it
    {
        AM_Sqlite::Statement query(database, "SELECT tagGroupID, name, mode, parentID, alt FROM tagsDB.tagGroups;");
        forEachRow(query, [&](const AM_Sqlite::Statement& row) {
            TagGroup group;
            group.id = row.columnInt64(0);
            group.name = row.columnText(1);
            // Needs the kind flag read above. Only the display name changes; lookups go on using
            // "Features".
            group.displayName = group.name == "Features" && nksKind_ == 1 ? "Application" : group.name;
            group.mode = static_cast<int32_t>(row.columnInt64(2));
            if (!row.isNull(3))
                group.parent = row.columnInt64(3);
            group.alternates = splitAlternates(row, 4);
            // emplace leaves an existing entry alone, so with a repeated id the tags go to the
            // first group; the later one is still stored, but stays without tags.
            indexById.emplace(group.id, groups_.size());
            groups_.push_back(std::move(group));
        });
    }
    {
        AM_Sqlite::Statement query(database, "SELECT tagID, name, tagGroupID, alt FROM tagsDB.tags;");
        forEachRow(query, [&](const AM_Sqlite::Statement& row) {
            // A NULL group id becomes -1. Tags whose group id was not read above are dropped
            // without a log line.
            const int64_t groupId = row.columnInt64(2, -1);
            auto it = indexById.find(groupId);
            if (it == indexById.end())
                return;
            TagGroup& group = groups_[it->second];
            Tag tag{row.columnInt64(0), row.columnText(1), splitAlternates(row, 3)};
            // The range starts inverted (largest value, smallest value), so the first tag sets
            // both ends: ids 14 and then 10 give 10 to 14. TagGroup::contains relies on this
            // range.
            group.firstTagId = std::min(group.firstTagId, tag.id);
            group.lastTagId = std::max(group.lastTagId, tag.id);
            group.tags.push_back(std::move(tag));
        });
    }
    // With fewer than two groups no mapping is created and nksMapping() returns null.
    if (groups_.size() >= 2)
        readNKSMapping(database);
}

void Description::readNKSMapping(const AM_Sqlite::Connection& database) {
    // Created before the first query, so after a failure the mapping exists but may be empty or
    // partial. One try block covers all the steps: the first exception skips every later one.
    nksMapping_ = std::make_unique<NKS_DefaultMapping>();
    NKS_DefaultMapping& mapping = *nksMapping_;
    try {
        AM_Sqlite::Statement types(database, "SELECT type,subtype FROM tagsDB.NKSPreDefinedTypes;");
        forEachRow(types, [&](const AM_Sqlite::Statement& row) { mapping.addDefaultType(row.columnText(0), row.columnText(1)); });

        AM_Sqlite::Statement modes(database, "SELECT mode FROM tagsDB.NKSPreDefinedModes;");
        forEachRow(modes, [&](const AM_Sqlite::Statement& row) { mapping.addDefaultMode(row.columnText(0)); });

        AM_Sqlite::Statement typeMap(database, "SELECT maptype,category,subcategory,type,subtype FROM tagsDB.NKSTypes;");
        forEachRow(typeMap, [&](const AM_Sqlite::Statement& row) {
            mapping.addCategoryTypes(static_cast<int>(row.columnInt64(0)), row.columnText(1), row.columnText(2),
                                     row.columnText(3), row.columnText(4), this);
        });

        // Null when there is no such group; it is handed on as it is. The lookup needs the groups
        // to be filled already.
        const TagGroup* features = findGroupByName("Features");
        AM_Sqlite::Statement featureModes(database, "SELECT feature,mode FROM NKSFeatureApplicationModes;");
        forEachRow(featureModes, [&](const AM_Sqlite::Statement& row) {
            mapping.addFeatureMode(row.columnText(0), row.columnText(1), features);
        });

        const TagGroup* character = findGroupByName("Character");
        AM_Sqlite::Statement characterModes(database, "SELECT character,mode FROM tagsDB.NKSCharacterModes;");
        forEachRow(characterModes, [&](const AM_Sqlite::Statement& row) {
            mapping.addCharacterMode(row.columnText(0), row.columnText(1), character);
        });

        // This table is optional. Preparing a query on a table that does not exist fails, which
        // would log an error for a file that merely lacks it.
        if (AM_Presets::tableExists(database, "tagsDB.NKSCategoryModes", "table")) {
            AM_Sqlite::Statement categoryModes(database, "SELECT category,subcategory,mode FROM tagsDB.NKSCategoryModes;");
            forEachRow(categoryModes, [&](const AM_Sqlite::Statement& row) {
                mapping.addCategoryMode(row.columnText(0), row.columnText(1), row.columnText(2), this);
            });
        }
    } catch (const std::exception& e) {
        AM_STD::log("ERROR: creating NKS map: %s", e.what());
    }
}

// ---- Description: lookups ----

const TagGroup* Description::findTopGroupByTagID(int64_t tagId) const {
    for (const TagGroup& group : groups_)
        if (group.isTopLevel() && group.contains(tagId))
            return &group;
    return nullptr;
}

const TagGroup* Description::findSubGroupByTagID(int64_t tagId) const {
    for (const TagGroup& group : groups_)
        if (!group.isTopLevel() && group.contains(tagId))
            return &group;
    return nullptr;
}

// A sub-group wins when its range and that of a top-level group both cover the id.
const TagGroup* Description::findGroupByTagID(int64_t tagId) const {
    const TagGroup* group = findSubGroupByTagID(tagId);
    return group ? group : findTopGroupByTagID(tagId);
}

const TagGroup* Description::findGroupByName(std::string_view name, Compare compare) const {
    for (const TagGroup& group : groups_)
        if (compare(group.name, name) == 0)
            return &group;
    return nullptr;
}

const TagGroup* Description::findGroupByAlternateName(std::string_view name) const {
    for (const TagGroup& group : groups_)
        if (anyEquals(group.alternates, name, compareExact))
            return &group;
    return nullptr;
}

// A main name anywhere in the list beats an alternate name of an earlier group.
const TagGroup* Description::findGroupByNameOrAlternate(std::string_view name) const {
    const TagGroup* group = findGroupByName(name);
    return group ? group : findGroupByAlternateName(name);
}

const TagGroup* Description::findGroupById(int64_t groupId) const {
    for (const TagGroup& group : groups_)
        if (group.id == groupId)
            return &group;
    return nullptr;
}

// Keeps the order of the group list. The link is the parent's id, so a group without a parent is
// never returned.
std::vector<const TagGroup*> Description::getSubGroups(const TagGroup& parent) const {
    std::vector<const TagGroup*> subGroups;
    for (const TagGroup& group : groups_)
        if (group.parent && *group.parent == parent.id)
            subGroups.push_back(&group);
    return subGroups;
}

// Tags hide sub-groups: a group with three tags and two sub-groups counts 3.
size_t Description::countEntries(const TagGroup& group) const {
    return group.tags.empty() ? getSubGroups(group).size() : group.tags.size();
}

std::string Description::getTagName(int64_t tagId, int style) const {
    const TagGroup* group = findSubGroupByTagID(tagId);
    if (!group)
        group = findTopGroupByTagID(tagId);
    const Tag* tag = group ? group->findTag(tagId) : nullptr;
    // Covers both an id outside every range and one that falls in a gap of the chosen group's
    // range. Past this point the group is known to exist too.
    if (!tag)
        return {};
    if (style == 1) {
        if (group->isTopLevel() || tag->name == group->name)
            return group->isTopLevel() ? tag->name : group->name;
        return group->name + ":" + tag->name;
    }
    if (style == 2 && !tag->alternates.empty())
        return tag->alternates.front();
    return tag->name;
}

std::string Description::joinTagNames(std::span<const int64_t> tagIds) const {
    std::string text;
    for (size_t i = 0; i < tagIds.size(); ++i) {
        // The separator depends on position alone, so an unknown id leaves an empty entry between
        // commas; parseTagNames skips such entries.
        if (i > 0)
            text += ", ";
        text += getTagName(tagIds[i], 1);
    }
    return text;
}

std::vector<int64_t> Description::parseTagNames(const std::string& text, const TagGroup& group) const {
    std::vector<int64_t> ids;
    // Decides how every name in the text is read: as a tag of this group, or as a sub-group with
    // an optional tag.
    const bool hasSubGroups = !getSubGroups(group).empty();
    for (const std::string& name : AM_STD::splitAndTrim(text, "[,]")) {
        if (name.empty())
            continue;
        if (!hasSubGroups) {
            if (const Tag* tag = group.findTagByName(name))
                ids.push_back(tag->id);
            continue;
        }
        const size_t colon = name.find(':');
        // A sub-group name alone stands for its first tag. getTagName writes that short form for
        // the tag named like its group, so the text leads back to the same id only if that tag
        // comes first.
        if (colon == std::string::npos) {
            const TagGroup* named = findGroupByNameOrAlternate(name);
            if (named && !named->tags.empty())
                ids.push_back(named->tags.front().id);
            continue;
        }
        // Split at the first colon and trimmed on both sides: "Bass : Sub" looks for "Sub" in
        // "Bass", and in "Bass:A:B" the tag name is "A:B". Unknown names are skipped silently.
        const TagGroup* named = findGroupByNameOrAlternate(AM_STD::trimString(name.substr(0, colon), true));
        const Tag* tag = named ? named->findTagByName(AM_STD::trimString(name.substr(colon + 1), true)) : nullptr;
        if (tag)
            ids.push_back(tag->id);
    }
    // unique removes only neighbouring repeats, hence the sort first: 14, 10, 14 becomes 10, 14.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<int64_t> Description::findTagsByPath(const std::string& text, Compare compare) const {
    std::vector<std::string> pieces = AM_STD::splitByRegex(text, "[:]");
    std::vector<int64_t> ids;
    // A bare name can match in several groups; each gives at most one id, in group order.
    if (pieces.size() == 1) {
        for (const TagGroup& group : groups_)
            if (const Tag* tag = group.findTagByName(pieces[0], compare))
                ids.push_back(tag->id);
        return ids;
    }
    // Must run before the two-piece case, which then handles the rest: "Cat:Bass:Sub" shrinks to
    // "Bass", "Sub". Four or more pieces match nothing.
    if (pieces.size() == 3) {
        if (compare(pieces[0], "Category") != 0 && compare(pieces[0], "Cat") != 0)
            return ids;
        pieces.erase(pieces.begin());
    }
    if (pieces.size() == 2) {
        // The group is found by its main name only, while the tag may also be given by an
        // alternate.
        const TagGroup* group = findGroupByName(pieces[0], compare);
        if (const Tag* tag = group ? group->findTagByName(pieces[1], compare) : nullptr)
            ids.push_back(tag->id);
    }
    return ids;
}

std::vector<Tag> Description::groupTagsByCategory(int64_t groupId, const std::map<int64_t, std::vector<int64_t>>& tagsByGroup) const {
    std::vector<Tag> entries;
    const TagGroup* group = findGroupById(groupId);
    if (!group)
        return entries;
    const std::vector<const TagGroup*> subGroups = getSubGroups(*group);
    // Once a group has sub-groups, ids stored under its own id are not listed. Entries follow
    // sub-group order, then the order of the ids in the map.
    if (!subGroups.empty()) {
        for (const TagGroup* subGroup : subGroups) {
            auto held = tagsByGroup.find(subGroup->id);
            if (held == tagsByGroup.end())
                continue;
            // Ids the sub-group does not know are skipped. The entry is a new Tag with the
            // combined name and no alternates, not a copy of the stored one.
            for (int64_t id : held->second)
                if (const Tag* tag = subGroup->findTag(id))
                    entries.push_back(Tag{id, subGroup->name + ":" + tag->name, {}});
        }
        return entries;
    }
    auto held = tagsByGroup.find(groupId);
    if (held != tagsByGroup.end())
        for (int64_t id : held->second)
            if (const Tag* tag = group->findTag(id))
                entries.push_back(*tag);
    return entries;
}

// The result points into the group list, seen through the mapping's interface; null when nothing
// matches.
const NKS_TagGroupLookup* Description::groupNamed(std::string_view name) const { return findGroupByName(name); }

const NKS_TagGroupLookup* Description::groupWithAlternateName(std::string_view name) const {
    return findGroupByAlternateName(name);
}

}  // namespace AM_Tags
