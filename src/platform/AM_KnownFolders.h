#pragma once
// The user's known folders on Linux: the XDG user directories (desktop, documents, downloads)
// with the usual fallbacks below the home folder. Callable from any thread; reads the
// environment and ~/.config/user-dirs.dirs on every call, so tests may change HOME freely.
#include <filesystem>

namespace AM_Platform {

enum class KnownFolder { Home, Desktop, Documents, Downloads, Config, Data };

// The folder's path, or an empty path when there is no home folder at all. The folder itself
// need not exist.
std::filesystem::path knownFolder(KnownFolder kind);

inline std::filesystem::path desktopFolder() { return knownFolder(KnownFolder::Desktop); }
inline std::filesystem::path documentsFolder() { return knownFolder(KnownFolder::Documents); }
inline std::filesystem::path downloadsFolder() { return knownFolder(KnownFolder::Downloads); }

}  // namespace AM_Platform
