#pragma once
// Paths and file names. Paths are std::filesystem paths whose narrow text is UTF-8 (on Linux the
// native form); new-file names are found by numbering, and names from outside (presets, sound
// sets, the user) are checked or cleaned before they are joined to a folder, so that a joined
// name always stays one entry inside that folder. Every function works on its arguments only
// and may be called from any thread.
#include <pthread.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace AM_STD {

// Paths from and to wide text (UTF-32 here) through UTF-8, whatever the process locale: the
// path type's own wide conversion follows the locale, which a plug-in must not change. Invalid
// code points become U+FFFD; invalid UTF-8 in a path's text is replaced the same way.
std::filesystem::path pathFromWide(std::wstring_view text);
std::wstring wideFromPath(const std::filesystem::path& path);

// The first of folder/name, folder/nameFor(first), folder/nameFor(first + 1), ... that does not
// exist. Nothing (and a log line) when the numbers reach 10000 or a name is not a single safe
// file name.
std::optional<std::filesystem::path> uniquePath(const std::string& name, const std::function<std::string(int)>& nameFor,
                                                int first, const std::filesystem::path& folder);

// A path in the folder that does not exist yet: "<name> <number><extension>", continuing a
// number that the name already ends with (keeping its zero-padded width), else starting at 2.
// The base is shortened so that the file name stays below maxLength bytes. Empty (and a log
// line) when no free name is found within 10000 numbers or the name is not a safe file name.
std::filesystem::path uniqueNumberedName(const std::filesystem::path& folder, const std::string& name, size_t maxLength,
                                         const std::string& extension);

// folder / (name + extension), with a '.' put between when a non-empty extension has none.
// Empty (and a log line) when the result would not be a single safe name inside the folder.
std::filesystem::path makeFilePath(const std::filesystem::path& folder, const std::string& name,
                                   const std::string& extension);

// False for an empty name, ".", "..", a name holding a control character or any of
// " % * / : < = > ? \ |; true otherwise.
bool isValidFileName(std::string_view name);
// A copy with each of those characters (and control characters) replaced by a blank; "." and
// ".." become "_" and "__".
std::string sanitizeFileName(std::string_view name);
// Whether the name can be joined to a folder as one entry of it: not empty, not "." or "..",
// no '/', no control character. Weaker than isValidFileName: it guards paths, not style.
bool isSafeFileName(std::string_view name);

// The C stream of a file whose path and mode are UTF-8 texts, or null.
std::FILE* fopenUTF8(const char* path, const char* mode);

// Names a thread for debuggers and system tools (the platform keeps 15 characters; the product
// prefix "com.ovra." is dropped first).
void setThreadName(pthread_t thread, const std::string& name);
void setThreadName(const std::string& name);  // the calling thread

// The pieces of the text between the matches of an ECMAScript expression. A leading match gives
// an empty first piece, adjacent matches an empty piece, a trailing match no piece; an empty text
// gives no piece. An invalid expression is logged and gives the whole text as one piece.
std::vector<std::string> splitByRegex(const std::string& text, const std::string& expression);

}  // namespace AM_STD
