/*
 * Walks a fixed table of counting queries and writes one log line for each. logLibraryStats writes
 * the heading and hands the entries in turn to logCount, which catches its own failure so that one
 * query that cannot run does not cost the counts after it.
 */
#include "presetdb/AM_LibraryStats.h"

#include <array>
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/AM_Log.h"

namespace AM_Presets {

namespace {

struct Measure {
    const char* indent;
    const char* label;
    const char* query;
};

// Table order is log order, and a deeper indent marks a part of the total above it. The parts need
// not add up: a preset whose format is NULL meets neither format=1 nor NOT format=1, and a
// negative tagID falls into none of the three tag ranges.
constexpr std::array<Measure, 11> kMeasures{{
    {"  ", "presets", "SELECT COUNT(*) FROM main.presets;"},
    {"    ", "h2p", "SELECT COUNT(*) FROM main.presets WHERE format=1;"},
    {"    ", "other", "SELECT COUNT(*) FROM main.presets WHERE NOT format=1;"},
    {"  ", "tags in presets", "SELECT COUNT(*) FROM main.tagMap;"},
    {"    ", "fav", "SELECT COUNT(*) FROM main.tagMap WHERE tagID > 0 AND tagID < 10000;"},
    {"    ", "junk", "SELECT COUNT(*) FROM main.tagMap WHERE tagID = 0;"},
    {"    ", "other", "SELECT COUNT(*) FROM main.tagMap WHERE tagID >= 10000;"},
    {"  ", "search entries", "SELECT COUNT(*) FROM main.searchHistory;"},
    {"  ", "saved searches", "SELECT COUNT(*) FROM main.savedSearches;"},
    {"  ", "fav dump cache", "SELECT COUNT(*) FROM main.favDump;"},
    {"  ", "soundbanks cnt", "SELECT COUNT(DISTINCT bank) FROM main.presets;"},
}};

}  // namespace

void logCount(const AM_Sqlite::Connection& connection, const char* indent, const char* label, const char* query) {
    try {
        const int64_t count = AM_Sqlite::queryInt64(connection, query);
        AM_STD::log("%s%s:%d", indent, label, count);
    } catch (const std::exception& e) {
        AM_STD::log("counting %s failed with error:%s.", label, std::string(e.what()));
    }
}

void logLibraryStats(const AM_Sqlite::Connection& connection) {
    AM_STD::log("preset library stats");
    for (const Measure& measure : kMeasures)
        logCount(connection, measure.indent, measure.label, measure.query);
}

}  // namespace AM_Presets
