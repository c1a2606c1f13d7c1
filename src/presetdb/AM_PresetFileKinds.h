#pragma once
// The preset file kinds the library knows: the format code stored with every preset, the
// extensions behind the codes, and the name tests that decide which files are presets at all.
// Pure functions of their argument (no disk access); callable from any thread.
#include <filesystem>
#include <string>

namespace AM_Presets {

// Format codes as stored in the library's `format` column. The NKS codes are only ever given by
// callers that know they hold an NKS file; no extension test yields them.
enum PresetFormat : int {
    kFormatNone = 0,
    kFormatH2p = 1,
    kFormatNksf = 2,
    kFormatAuPreset = 3,
    kFormatFxp = 4,
    kFormatVstPreset = 5,
    kFormatNksfx = 6,
    kFormatTfx = 7,
};

// The extension of the path's last element, from its last "." to the end, dot included; empty
// for "." and ".." and for names without a dot. Unlike std::filesystem on Linux, a name that
// starts with its only dot (".h2p") has that whole name as extension.
std::string presetFileExtension(const std::filesystem::path& path);

// True for the extensions of every kind the library lists: h2p, aupreset, fxp, vstpreset,
// nksf, nksfx, tfx (case-sensitive).
bool isPresetExtension(const std::filesystem::path& path);

// The format code of a path or of a bare extension ("fxp" or ".fxp"); 0 for NKS files and for
// anything unknown.
int formatOfPath(const std::filesystem::path& path);

// ".h2p" for 1 and so on; the empty text for codes outside 1..7.
const char* extensionOfFormat(int format);

// False for the "._" companion files that Mac file systems leave next to every file.
bool isNotAppleDoubleFile(const std::filesystem::path& path);

// A text preset whose metadata block can be rewritten: ".h2p" and no AppleDouble companion.
bool isH2pPresetFile(const std::filesystem::path& path);

}  // namespace AM_Presets
