#pragma once
// Tells whether the presets of a library or their tags may have changed since it was last asked,
// whichever connection changed them: this connection's own writes are counted by temporary
// triggers on main.presets and main.tagMap, other connections' commits show in the file's data
// version, and a changed schema (tables made again) counts as a change. Inside an open
// transaction every answer is a new version, as what it reads may still be rolled back.
// Used by the thread that owns the connection; the triggers' count may be raised by any thread
// that writes through the same connection.
#include <atomic>
#include <cstdint>
#include <memory>

#include "presetdb/AM_Sqlite.h"

namespace AM_Presets {

class ContentWatch {
public:
    ContentWatch();
    ContentWatch(const ContentWatch&) = delete;
    ContentWatch& operator=(const ContentWatch&) = delete;

    // A number that stays the same exactly as long as nothing of the presets' rows or the tag
    // map can have changed. Never raises: a connection it cannot read gives a new number.
    int64_t version(const AM_Sqlite::Connection& db);

private:
    bool install(const AM_Sqlite::Connection& db);

    std::shared_ptr<std::atomic<int64_t>> writes_;
    sqlite3* handle_ = nullptr;
    bool installed_ = false, unsettled_ = false;
    int64_t schema_ = -1, data_ = -1, writesSeen_ = -1;
    int64_t version_ = 0;
};

}  // namespace AM_Presets
