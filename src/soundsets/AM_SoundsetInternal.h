#pragma once
// Helpers shared by the files of the sound-set folder; not for use outside it.
#include <filesystem>
#include <string>

namespace AM_FileArchive::internal {

// The text as a path with every "\" turned into "/".
std::filesystem::path slashPath(std::string text);

// The key under which findEntry looks a name up: its elements joined by "/" ("\\" counts as "/").
std::string entryKey(const std::filesystem::path& name);

// Whether `inner` is `outer` or lies below it (both taken as far as they exist, links resolved).
bool isWithin(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Renames without replacing an existing target; false with the system's text in `error`.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

}  // namespace AM_FileArchive::internal
