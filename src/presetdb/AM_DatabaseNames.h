#pragma once
// Names of files and folders as the library stores them: UTF-8 text that always leads back to
// the same name on disk. A name that is valid UTF-8 and holds no backslash is stored as it is.
// A backslash, which separates the folders of a database path, is stored as U+FF3C (a full-width
// reverse solidus, shown like a backslash); every byte that is not part of valid UTF-8 as one
// character of U+F780..U+F7FF; and a name's own U+FF3C or character of U+F700..U+F7FF behind the
// marker U+F700. Pure functions; any thread.
#include <filesystem>
#include <string>
#include <string_view>

namespace AM_Presets {

// One file or folder name (no separator) as the library stores it.
std::string storedName(std::string_view fileSystemName);
inline std::string storedName(const std::string& name) { return storedName(std::string_view(name)); }
inline std::string storedName(const char* name) { return storedName(std::string_view(name)); }
inline std::string storedName(const std::filesystem::path& name) { return storedName(std::string_view(name.native())); }
// The name on disk of a stored name.
std::string fileSystemName(std::string_view stored);

}  // namespace AM_Presets
