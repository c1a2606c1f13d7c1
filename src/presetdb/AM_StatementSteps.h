#pragma once
// Statement helpers shared by the library's maintenance and edit paths: SQLite's step results
// (a row, the end), paths as the UTF-8 text the tables store, and text bound with its exact
// length. Any thread that owns the statement.
#include <filesystem>
#include <string>

#include "presetdb/AM_Sqlite.h"

namespace AM_Presets {

inline constexpr int kRow = 100;
inline constexpr int kDone = 101;

inline std::string utf8(const std::filesystem::path& path) { return AM_Sqlite::pathToUtf8(path); }

inline void bindExactText(AM_Sqlite::Statement& statement, int parameter, const std::string& text) {
    statement.bindText(parameter, text.data(), text.size());
}

}  // namespace AM_Presets
