#pragma once
// Helpers of the preset text tests: a log recorder, a quiet log for tests that log thousands of
// lines, and a stand-in for the preset library and preset manager services.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/presets/AM_PresetServices.h"
#include "foundation/AM_Log.h"
#include "platform/AM_KnownFolders.h"
#include "support/LogCapture.h"

namespace presettext_test {

// Records the log's text while it lives.
using LogRecorder = vexa_test::LogCapture;

// Sends the log into a desktop log file while it lives, keeping the test's error stream short.
class QuietLog {
public:
    QuietLog() : file_(AM_Platform::desktopFolder() / "VexaKT.log") {
        std::filesystem::create_directories(file_.parent_path());
        std::ofstream{file_};
        AM_STD::resetLogForTesting();
    }
    ~QuietLog() {
        AM_STD::resetLogForTesting();
        std::error_code ec;
        std::filesystem::remove(file_, ec);
    }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    std::filesystem::path file_;
};

// The services of the preset library and manager as a test sets them up; installed while it lives.
class ServicesDouble final : public AM_PresetServices {
public:
    ServicesDouble() { AM_PresetServices::install(this); }
    ~ServicesDouble() override { AM_PresetServices::install(nullptr); }

    AM_LegacyFavourites importLegacyFavourites(const std::filesystem::path& path) override {
        favouritesAsked.push_back(path);
        return favourites;
    }
    std::string modulePresetTypeShortName(std::string_view moduleName) override {
        shortNamesAsked.emplace_back(moduleName);
        return AM_standardModulePresetTypeShortName(moduleName);
    }

    AM_LegacyFavourites favourites;
    std::vector<std::filesystem::path> favouritesAsked;
    std::vector<std::string> shortNamesAsked;
};

}  // namespace presettext_test
