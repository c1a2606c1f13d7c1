#pragma once
// What the browser's folder kinds share: the content type of a list's presets, the tests that
// dropped paths pass, the library's readiness and the scope of its queries (the list's directory
// folder), the first file item of a kind in a drag, the folder pane as a drag source, and the
// name check of renames and new values. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/AM_DragDrop.h"
#include "presets/PresetFolder.h"

class ModulePresetList;

namespace AM_Browser {

// The content type of a list's presets: kind 0 gives 3 (whole patches), 2 gives 5 (module
// presets), 4 gives 6 (tunings). Raises std::runtime_error("unsupported type") for any other kind.
int32_t presetContentType(const ModulePresetList& list);

// A ".h2p" file whose name does not begin with "._" (the resource forks other systems leave).
bool isH2pCandidate(const std::filesystem::path& path);
// Any file whose name does not begin with "._".
bool isNotResourceFork(const std::filesystem::path& path);

// The list has a library that may be read (scanning or ready: states 2, 3, 6).
bool libraryReadable(const ModulePresetList* list);
// The list has a library in state 6, the only state in which the browser changes it.
bool libraryReady(const ModulePresetList* list);
// The list's ShowJunk switch.
bool showJunk(ModulePresetList& list);

// The library's folder path of a browser path: the path without the root's "\"; none for the root.
std::optional<std::string> databasePathOf(const PresetTreePath& path);
// The folder the library's views are restricted to: the directory folder's library path; none
// (the whole library) when the directory folder is the root or not set.
std::optional<std::string> scopePath(const ModulePresetList& list);

// The first file item of that content type, or null.
const AM_Clipboard::Item* findFileItem(const AM_DragDrop::Session& session, int32_t contentType);
AM_Clipboard::Item* findFileItem(AM_DragDrop::Session& session, int32_t contentType);
// The first file item of the list's preset type (for kind 0 lists also one of host presets).
const AM_Clipboard::Item* findPresetItem(const AM_DragDrop::Session& session, const ModulePresetList& list);

// The folder pane as the source of a drag: the list it shows and the folder being dragged.
class FolderDragSource {
public:
    virtual ~FolderDragSource() = default;
    virtual ModulePresetList* getDragPresetList() const = 0;
    virtual PresetFolder* getPressedFolder() const = 0;
};
// The folder dragged from the folder pane of that list, or null for every other drag.
PresetFolder* pressedFolder(const AM_DragDrop::Session& session, const ModulePresetList* list);
// The paths of the pressed folder's rows, then those of the rows of each direct subfolder.
std::vector<std::filesystem::path> collectDraggedFolderPaths(const AM_DragDrop::Session& session, ModulePresetList* list);

// True when the name holds neither "/" nor "\"; otherwise the "Invalid Characters" dialog.
bool checkNameCharacters(const std::string& name);

// The paths as UTF-8 texts.
std::vector<std::string> pathTexts(const std::vector<std::filesystem::path>& paths);

}  // namespace AM_Browser

namespace AM_Browser {

// The key of a text in natural order (numbers by value), as the sorts below compare texts.
std::u32string naturalSortKeyOf(const std::string& text);
// The key of the row of a library preset of that name and extension: that of its display text.
std::u32string librarySortKey(const std::string& name, const std::string& extension);
// Sorts rows by the natural order of their display texts, each text converted once; rows of
// equal texts keep their order.
void sortRowsNaturally(std::vector<PresetListItem>& rows);
// The order of a library's rows read in no order of their own: natural order of the display
// texts, then the name without regard to ASCII letter case (the library's NOCASE order), the
// preset id and the mark, which is the order sortRowsNaturally gives the rows of the library's
// name-ordered queries.
void sortLibraryRowsNaturally(std::vector<PresetListItem>& rows);

}  // namespace AM_Browser
