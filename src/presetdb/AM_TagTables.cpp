/*
 * Adds tag groups and tags to the tables and finds their ids by name, with all values passed as
 * bound parameters. The table names carry no schema prefix, so SQLite resolves them on the given
 * connection, its main database before attached ones. Failures surface differently: some functions
 * log runtime errors and return, others let them reach the caller.
 */
#include "presetdb/AM_TagTables.h"

#include "foundation/AM_Log.h"
#include "presetdb/AM_TagDescription.h"

namespace AM_Presets {

namespace {

constexpr int kRow = 100;
constexpr int kDone = 101;

// Passes the length because a string_view need not end in a zero byte.
void bindName(AM_Sqlite::Statement& statement, int parameter, std::string_view text) {
    statement.bindText(parameter, text.data(), text.size());
}

// No value and an empty text differ: only the first is stored as NULL. This relies on a freshly
// prepared statement, since SQLite keeps old bindings across a reset.
void bindOptionalName(AM_Sqlite::Statement& statement, int parameter, std::optional<std::string_view> text) {
    if (text)
        bindName(statement, parameter, *text);
    // an unbound parameter is NULL
}

// Column 0 of the first row (NULL gives nullValue), none without a row; a failing step raises.
std::optional<int64_t> firstId(AM_Sqlite::Statement& statement, int64_t nullValue) {
    // Steps once, so further matches are ignored.
    const int rc = statement.step();
    if (rc == kRow)
        return statement.columnInt64(0, nullValue);
    if (rc != kDone)
        AM_Sqlite::throwSqliteError(rc);
    return std::nullopt;
}

}  // namespace

void insertTagGroup(const AM_Sqlite::Connection& database, std::string_view name, int64_t groupId, int32_t mode,
                    std::optional<int64_t> parentId, std::optional<std::string_view> alternates) {
    AM_Sqlite::Statement insert(database, "INSERT INTO tagGroups(tagGroupID, name, mode, parentID, alt) VALUES(?,?,?,?,?);");
    // Parameters count from 1, in the order of the column list, while result columns count from 0.
    insert.bindInt64(1, groupId);
    bindName(insert, 2, name);
    insert.bindInt64(3, mode);
    insert.bindOptionalInt64(4, parentId);
    bindOptionalName(insert, 5, alternates);
    insert.step();
}

void insertTag(const AM_Sqlite::Connection& database, std::string_view name, int64_t tagId, int64_t groupId,
               std::optional<std::string_view> alternates) {
    try {
        AM_Sqlite::Statement insert(database, "INSERT INTO tags(tagID, name, tagGroupID, alt) VALUES(?,?,?,?);");
        insert.bindInt64(1, tagId);
        bindName(insert, 2, name);
        insert.bindInt64(3, groupId);
        bindOptionalName(insert, 4, alternates);
        const int rc = insert.step();
        // Thrown only to reach the handler below: a failed insert is logged and the caller gets no
        // sign of it.
        if (rc != kDone)
            AM_Sqlite::throwSqliteError(rc);
    } catch (const std::runtime_error& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
}

std::optional<int64_t> findTagGroupID(const AM_Sqlite::Connection& database, const AM_Tags::Description* description,
                                      std::string_view name, std::optional<int64_t> parentId) {
    try {
        std::optional<int64_t> id;
        // Two queries are needed because in SQL "parentID=NULL" is never true; top-level groups
        // must be asked for with IS NULL.
        if (parentId) {
            AM_Sqlite::Statement query(database, "SELECT tagGroupID FROM tagGroups WHERE name=? AND parentID=?;");
            bindName(query, 1, name);
            query.bindInt64(2, *parentId);
            id = firstId(query, 0);
        } else {
            AM_Sqlite::Statement query(database, "SELECT tagGroupID FROM tagGroups WHERE name=? AND parentID IS NULL;");
            bindName(query, 1, name);
            id = firstId(query, 0);
        }
        // Tried only when the table has no match. It searches the description's groups, whatever
        // their parent, and so knows only the groups that were read into it.
        if (!id && description)
            if (const AM_Tags::TagGroup* group = description->findGroupByAlternateName(name))
                id = group->id;
        return id;
    } catch (const std::runtime_error& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        // A caller cannot tell a failed query from an unknown name.
        return std::nullopt;
    }
}

// Compares the name column only, not alternates. A NULL id comes back as -1, and errors go to the
// caller, unlike in findTagGroupID.
std::optional<int64_t> findTagID(const AM_Sqlite::Connection& database, std::string_view name, int64_t groupId) {
    AM_Sqlite::Statement query(database, "SELECT tagID FROM tags WHERE name=? AND tagGroupID=?;");
    bindName(query, 1, name);
    query.bindInt64(2, groupId);
    return firstId(query, -1);
}

}  // namespace AM_Presets
