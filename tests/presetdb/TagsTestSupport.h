#pragma once
// Shared helpers of the tags-database tests: a log recorder, small queries on a tags database,
// and the vocabulary read back through an attachment as the preset library reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sqlite3.h>
#include <vector>

#include "foundation/AM_Log.h"
#include "presetdb/AM_Sqlite.h"
#include "presetdb/AM_TagDescription.h"
#include "support/LogCapture.h"

namespace tags_test {

using LogCapture = vexa_test::LogCapture;

// Every row of a query, its columns joined with "|" (NULL written as "NULL").
inline std::vector<std::string> rows(const AM_Sqlite::Connection& db, const std::string& sql) {
    std::vector<std::string> out;
    AM_Sqlite::Statement query(db, sql);
    while (query.step() == 100) {
        std::string row;
        const int columns = sqlite3_column_count(query.handle());
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                row += "|";
            row += query.isNull(c) ? std::string("NULL") : query.columnText(c);
        }
        out.push_back(row);
    }
    return out;
}

// A description read from the tags database file through an attachment, as the library reads it.
inline AM_Tags::Description readDescription(const std::filesystem::path& tagsDatabase) {
    AM_Sqlite::Connection db(":memory:");
    AM_Sqlite::Statement attach(db, "ATTACH DATABASE ? AS tagsDB;");
    attach.bindPath(1, tagsDatabase);
    EXPECT_EQ(attach.step(), 101);
    AM_Tags::Description description;
    description.read(db);
    return description;
}

// The project's data folder in the source tree.
inline std::filesystem::path shippedScriptsFolder() {
    return std::filesystem::path(VEXA_SOURCE_DIR) / "data" / "Scripts";
}

}  // namespace tags_test
