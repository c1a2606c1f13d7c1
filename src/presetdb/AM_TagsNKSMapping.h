#pragma once
// Reads the product's NKS mapping text (".nksmap") into the NKS tables of the tags database that
// is being built: each line is checked against the NKS vocabulary of the declared product kind
// and NKS version, faulty lines are logged and counted, and the count is logged at the end.
// Runs on the thread that builds the tags database.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "presetdb/AM_Sqlite.h"

namespace AM_Tags {

// Processes the file into the open tags database. Faulty lines never stop the processing; a
// failing NKSKind or NKSVersion update raises. Answers the error count that the final log line
// reports (callers may ignore it).
int processNKSMapping(const std::filesystem::path& path, const AM_Sqlite::Connection& database);
// The same for a text already in memory; the path only names the file in the log.
int processNKSMappingText(const std::string& text, const std::string& pathForLog, const AM_Sqlite::Connection& database);

void setNKSKind(int value, const AM_Sqlite::Connection& database);
void setNKSVersion(int value, const AM_Sqlite::Connection& database);

// The table writers: fields are the line's trimmed comma-separated pieces, the keyword first and
// every argument still in its quotes. Each answers 0 when the row was stored, 1 when the line
// failed (and logs why).
int addTypeMapping(int line, const std::vector<std::string>& fields, const AM_Sqlite::Connection& database,
                   int64_t mapType, int kind, int version);
int addFeatureMode(int line, const std::vector<std::string>& fields, const AM_Sqlite::Connection& database, int flag,
                   int version);
int addCharacterMode(int line, const std::vector<std::string>& fields, const AM_Sqlite::Connection& database, int kind,
                     int version);
int addCategoryMode(int line, const std::vector<std::string>& fields, const AM_Sqlite::Connection& database, int kind,
                    int version);
int addPredefinedType(int line, const std::vector<std::string>& fields, const AM_Sqlite::Connection& database, int kind,
                      int version);
int addPredefinedMode(int line, const std::vector<std::string>& fields, const AM_Sqlite::Connection& database, int kind,
                      int version);

}  // namespace AM_Tags
