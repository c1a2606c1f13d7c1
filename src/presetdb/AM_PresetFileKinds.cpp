/*
 * Ties file names to format codes by comparing text alone. The tests build on presetFileExtension,
 * so they share its rule for where an extension begins, and one table indexed by format code
 * serves the way from extension to code and back.
 */
#include "presetdb/AM_PresetFileKinds.h"

#include <array>
#include <string_view>

namespace AM_Presets {

namespace {

// The position is the format code, so the order must follow PresetFormat: index 4 is ".fxp", as
// kFormatFxp is 4.
constexpr std::array<const char*, 8> kExtensionOfFormat = {
    "", ".h2p", ".nksf", ".aupreset", ".fxp", ".vstpreset", ".nksfx", ".tfx",
};

}  // namespace

std::string presetFileExtension(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    if (name == "." || name == "..")
        return {};
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool isPresetExtension(const std::filesystem::path& path)
{
    std::string extension = presetFileExtension(path);
    // A view into the string above, which must therefore outlive it.
    std::string_view kept = extension;
    if (kept.starts_with('.'))
        kept.remove_prefix(1);
    for (std::string_view known : {"h2p", "aupreset", "fxp", "vstpreset", "nksf", "nksfx", "tfx"})
        if (kept == known)
            return true;
    return false;
}

int formatOfPath(const std::filesystem::path& path)
{
    std::string extension = presetFileExtension(path);
    // A bare "fxp" has no dot, so the whole text is taken and gets one below: ".fxp" gives 4.
    if (extension.empty())
        extension = path.string();
    if (!extension.starts_with('.'))
        extension.insert(extension.begin(), '.');
    for (int format : {kFormatH2p, kFormatAuPreset, kFormatFxp, kFormatVstPreset, kFormatTfx})
        if (extension == kExtensionOfFormat[format])
            return format;
    return kFormatNone;
}

const char* extensionOfFormat(int format)
{
    if (format < 1 || format >= static_cast<int>(kExtensionOfFormat.size()))
        return "";
    return kExtensionOfFormat[format];
}

bool isNotAppleDoubleFile(const std::filesystem::path& path)
{
    return !path.filename().string().starts_with("._");
}

bool isH2pPresetFile(const std::filesystem::path& path)
{
    return presetFileExtension(path) == ".h2p" && isNotAppleDoubleFile(path);
}

}  // namespace AM_Presets
