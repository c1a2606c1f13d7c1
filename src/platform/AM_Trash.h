#pragma once
// The recycle bin: the freedesktop.org trash of the current user ($XDG_DATA_HOME/Trash, with its
// "files" and "info" folders), so that the desktop's trash view can show and restore the item.
// Callable from any thread; two processes trashing items of the same name get distinct entries.
#include <filesystem>
#include <string>

namespace AM_Platform {

// The user's trash folder (it need not exist yet).
std::filesystem::path trashFolder();

// Moves a file or folder into the trash. False, with the reason in `error`, when the item does
// not exist or could not be moved; the item then stays where it was.
bool moveToTrash(const std::filesystem::path& item, std::string& error);
// The same; `trashed` receives where the item now lies inside the trash.
bool moveToTrash(const std::filesystem::path& item, std::string& error, std::filesystem::path& trashed);

// Puts an item that moveToTrash placed at `trashed` back at `original` and removes its trash
// entry. False, with the reason, when it is no longer in the trash, when something exists at the
// original place or when the move fails; nothing is replaced.
bool restoreFromTrash(const std::filesystem::path& trashed, const std::filesystem::path& original, std::string& error);

}  // namespace AM_Platform
