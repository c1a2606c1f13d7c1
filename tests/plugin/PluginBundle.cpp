/*
 * Copies the built bundle into the test home once per process and returns the library path inside
 * that copy.
 */
#include "plugin/PluginBundle.h"

#include <filesystem>
#include <string>

#include "support/TempFolder.h"

namespace vexa_plugin_test {

const char* bundleLibrary() {
    namespace fs = std::filesystem;
    // The static string owns the characters, so the returned pointer stays valid across calls.
    static const std::string library = [] {
        const fs::path copy = vexa_test::testHome() / "plugins" / "VexaKT.vst3";
        std::error_code ec;
        // Files left at the target would make the copy below throw, since it has no overwrite
        // option.
        fs::remove_all(copy, ec);
        fs::create_directories(copy.parent_path());
        fs::copy(VEXA_VST3_BUNDLE, copy, fs::copy_options::recursive);
        return (copy / "Contents" / "x86_64-linux" / "VexaKT.so").string();
    }();
    return library.c_str();
}

}  // namespace vexa_plugin_test
