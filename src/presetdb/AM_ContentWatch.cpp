/*
 * Turns three signs of change into one growing version number: a write counter raised by triggers,
 * SQLite's data version and its schema version. Each look compares them with the values remembered
 * from the last one and moves the number on if any differs. The triggers are installed on the
 * first settled look and again whenever the connection or the schema changes.
 */
#include "presetdb/AM_ContentWatch.h"

#include <sqlite3.h>

#include <optional>
#include <string>


namespace AM_Presets {

namespace {

using Count = std::shared_ptr<std::atomic<int64_t>>;

void countWrite(sqlite3_context* context, int, sqlite3_value**) {
    // Relaxed order is enough, as the counter guards no other data and only its value is compared.
    static_cast<Count*>(sqlite3_user_data(context))->get()->fetch_add(1, std::memory_order_relaxed);
    sqlite3_result_null(context);
}

// Drops only SQLite's share. The counter lives until both the watch and the registered function
// are gone, so a connection may outlive its watch.
void releaseCount(void* count) { delete static_cast<Count*>(count); }

std::optional<int64_t> pragmaValue(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    std::optional<int64_t> value;
    if (sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

}  // namespace

ContentWatch::ContentWatch() : writes_(std::make_shared<std::atomic<int64_t>>(0)) {}

bool ContentWatch::install(const AM_Sqlite::Connection& db) {
    sqlite3* handle = db.handle();
    auto* count = new Count(writes_);
    // SQLite owns the count's share from here on, also when the registration fails.
    if (sqlite3_create_function_v2(handle, "vexa_content_written", 0, SQLITE_UTF8, count, &countWrite, nullptr, nullptr, &releaseCount) !=
        SQLITE_OK)
        return false;
    // The triggers are temporary, so they stay private to this connection and leave the library
    // file and its schema version unchanged.
    std::string sql;
    for (const char* table : {"presets", "tagMap"})
        for (const char* event : {"INSERT", "DELETE", "UPDATE"}) {
            const std::string name = std::string("temp.vexa_watch_") + table + "_" + event;
            sql += "DROP TRIGGER IF EXISTS " + name + "; CREATE TRIGGER " + name + " AFTER " + event + " ON main." + table +
                   " BEGIN SELECT vexa_content_written(); END;";
        }
    try {
        AM_Sqlite::execute(db, sql);
        return true;
    } catch (const AM_Sqlite::sqlite_exception&) {
        return false;  // no tables yet: every answer is a new version until they are made
    }
}

int64_t ContentWatch::version(const AM_Sqlite::Connection& db) {
    sqlite3* handle = db.handle();
    if (handle == nullptr || sqlite3_get_autocommit(handle) == 0) {
        // What was read under these numbers may yet be rolled back: the next look moves on too.
        unsettled_ = true;
        return ++version_;
    }
    const std::optional<int64_t> schema = pragmaValue(handle, "PRAGMA main.schema_version;");
    const std::optional<int64_t> data = pragmaValue(handle, "PRAGMA main.data_version;");
    if (!schema || !data)
        return ++version_;
    // The first look after a transaction must also give a new number: if one inside it gave 6,
    // this one gives 7, and later looks stay at 7 while nothing changes.
    bool changed = unsettled_;
    unsettled_ = false;
    if (handle != handle_ || *schema != schema_) {
        // The handle and schema are remembered even when installing fails, so it is tried again
        // only once the schema changes, for example when the tables are made.
        installed_ = install(db);
        handle_ = handle;
        schema_ = *schema;
        changed = true;
    }
    // SQLite does not change this value for commits of the same connection, which is why the
    // triggers are needed too.
    if (*data != data_) {
        data_ = *data;
        changed = true;
    }
    if (const int64_t writes = writes_->load(std::memory_order_relaxed); writes != writesSeen_) {
        writesSeen_ = writes;
        changed = true;
    }
    if (changed || !installed_)
        ++version_;
    return version_;
}

}  // namespace AM_Presets
