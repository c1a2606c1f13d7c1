#pragma once
// Shortcuts are symbolic links here: a "VexaKT.data.lnk" beside the library, or any "*.data.lnk",
// is a symbolic link to a folder. Callable from any thread.
#include <filesystem>
#include <optional>
#include <system_error>

namespace AM_Platform {

// The target a link names, made absolute against the link's own folder; the target need not
// exist. Nothing (with `error` set) when the path is no symbolic link or cannot be read.
std::optional<std::filesystem::path> readShortcut(const std::filesystem::path& link, std::error_code& error);

// The target of a link when it names a path that exists (through any further links).
std::optional<std::filesystem::path> resolveShortcutTarget(const std::filesystem::path& link);

}  // namespace AM_Platform
