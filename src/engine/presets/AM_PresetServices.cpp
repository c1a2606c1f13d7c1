#include "engine/presets/AM_PresetServices.h"

#include <atomic>

#include "foundation/AM_Log.h"

namespace {

bool isDigitOrSpace(char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class StandInServices final : public AM_PresetServices {
public:
    AM_LegacyFavourites importLegacyFavourites(const std::filesystem::path& path) override {
        AM_STD::logFormat("Error(importLegacyFavourites): no preset library to read {}", path.string());
        AM_LegacyFavourites result;
        result.failed = true;
        result.error = "no preset library";
        return result;
    }
    std::string modulePresetTypeShortName(std::string_view moduleName) override {
        return AM_standardModulePresetTypeShortName(moduleName);
    }
};

StandInServices standIn;
std::atomic<AM_PresetServices*> installed{nullptr};

}  // namespace

// Release pairs with the acquire in current: a thread that sees the pointer also sees the object
// as it was built before.
void AM_PresetServices::install(AM_PresetServices* services) { installed.store(services, std::memory_order_release); }

AM_PresetServices& AM_PresetServices::current() {
    AM_PresetServices* services = installed.load(std::memory_order_acquire);
    return services != nullptr ? *services : standIn;
}

std::string AM_standardModulePresetTypeShortName(std::string_view moduleName) {
    // "ModEnv2/x" is cut to "ModEnv2", then "ModEnv", and ends as "Env"; "12" stays "12".
    std::string name(moduleName.substr(0, moduleName.find('/')));
    size_t end = name.size();
    while (end > 0 && isDigitOrSpace(name[end - 1]))
        --end;
    if (end > 0)
        name.resize(end);
    if (name == "AmpEnv" || name == "ModEnv")
        return "Env";
    return name;
}
