#pragma once
// What the preset scanners of the engine ask of the preset library and the preset manager, which
// are built on top of the engine: those install their implementation at start-up. Until then a
// built-in stand-in answers (no favourites files can be read; module names are reduced by the
// manager's rule). Install before any scan starts: scans run on worker threads and only read the
// installed pointer.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The header of a favourites file as the preset library reads it.
struct AM_LegacyFavourites {
    // The three texts of the file's header keys; the third names the product of the file.
    std::array<std::string, 3> header;
    // One mark per preset: 0 "Junk", 1 to 99 a favourite number, -1 anything else.
    std::vector<int32_t> marks;
    bool failed = false;
    std::string error;
};

class AM_PresetServices {
public:
    virtual ~AM_PresetServices() = default;

    // The preset library's reader of a favourites file (a JSON document).
    virtual AM_LegacyFavourites importLegacyFavourites(const std::filesystem::path& path) = 0;
    // The preset manager's preset type of a module: the name cut at its first "/", trailing
    // digits and white space removed (a name of only digits and white space stays whole);
    // "AmpEnv" and "ModEnv" become "Env".
    virtual std::string modulePresetTypeShortName(std::string_view moduleName) = 0;

    // Installs the services (not owned; null goes back to the stand-in).
    static void install(AM_PresetServices* services);
    static AM_PresetServices& current();
};

// The preset manager's rule for module preset types, for the stand-in and for implementations
// that want it.
std::string AM_standardModulePresetTypeShortName(std::string_view moduleName);
