#pragma once
// Replaces a file's whole content so that a reader (or the next start after a crash) sees either
// the old file or the new one, never a half-written one: the bytes go to a hidden temporary file
// in the same folder, which is flushed to disk and then renamed over the target. Callable from
// any thread except the audio thread; callers serialise writers of one file themselves.
#include <filesystem>
#include <string>
#include <string_view>

namespace AM_STD {

// True when the file now holds exactly the bytes. On failure the old file is untouched, the
// temporary file is removed and `error` (when given) holds the system's message.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr);

// True when the file exists and holds exactly these bytes: a writer of an unchanged content
// leaves the file (and a folder the user may not write) alone.
bool fileHolds(const std::filesystem::path& path, std::string_view bytes);

}  // namespace AM_STD
