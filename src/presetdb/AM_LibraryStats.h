#pragma once
// The preset library's content in numbers, written to the log when a profiled scan starts: how
// many presets of which kind, tag rows, marks, searches and banks. Runs a few counting queries on
// the connection it is given; any thread that may use that connection.
#include "presetdb/AM_Sqlite.h"

namespace AM_Presets {

// Logs "<indent><label>:<count>" for the counting query, or a line naming the label when the
// query fails; never raises.
void logCount(const AM_Sqlite::Connection& connection, const char* indent, const char* label, const char* query);

// "preset library stats" and one count line per measure.
void logLibraryStats(const AM_Sqlite::Connection& connection);

}  // namespace AM_Presets
