#pragma once
// Reading a preset file for the library: its bytes copied into memory (never mapped, so a file
// that shrinks or vanishes while it is read is only a short read, not a fault of the process),
// up to a cap, and the test that the bytes are a preset of the kind the file's name claims.
// Any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace AM_Presets {

// Preset files larger than this are not read: a preset is a few kilobytes, and a file of this
// size in a preset folder is something else under a preset's name.
inline constexpr uint64_t kMaxPresetFileBytes = 64ull * 1024 * 1024;

struct PresetFileBytes {
    std::string bytes;
    std::optional<std::string> problem;  // in plain words; set when nothing was read
};

// The whole file, when it holds no more than maxBytes.
PresetFileBytes readPresetFile(const std::filesystem::path& file, uint64_t maxBytes = kMaxPresetFileBytes);

// None when the bytes are a preset of the format (the format codes of AM_PresetFileKinds.h);
// otherwise why not, in plain words.
std::optional<std::string> presetKindProblem(int format, std::string_view bytes);

}  // namespace AM_Presets
