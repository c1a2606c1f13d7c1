#pragma once
// Row helpers of the tag tables (tagGroups, tags): used while the tags database is built and by
// the scan's metadata reader. They work on any connection whose main schema has the tables, bind
// every name as a parameter and run on the caller's thread.
#include <cstdint>
#include <optional>
#include <string_view>

#include "presetdb/AM_Sqlite.h"

namespace AM_Tags {
class Description;
}

namespace AM_Presets {

// Inserts a group; an absent parent or alternate text is stored as NULL. Raises.
void insertTagGroup(const AM_Sqlite::Connection& database, std::string_view name, int64_t groupId, int32_t mode,
                    std::optional<int64_t> parentId, std::optional<std::string_view> alternates);
// Inserts a tag; an absent alternate text is stored as NULL. SQLite failures are logged
// ("sqlite error:...") and ignored.
void insertTag(const AM_Sqlite::Connection& database, std::string_view name, int64_t tagId, int64_t groupId,
               std::optional<std::string_view> alternates);
// The id of the group of that name below the parent (or at the top without one); without such a
// row, the first group of the description that lists the name among its alternates. SQLite
// failures are logged and give none.
std::optional<int64_t> findTagGroupID(const AM_Sqlite::Connection& database, const AM_Tags::Description* description,
                                      std::string_view name, std::optional<int64_t> parentId);
// The id of the tag of that name in the group (a NULL id gives -1), or none. Raises.
std::optional<int64_t> findTagID(const AM_Sqlite::Connection& database, std::string_view name, int64_t groupId);

}  // namespace AM_Presets
