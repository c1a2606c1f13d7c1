// Main of every test program: before any test runs, HOME and the XDG folders point into a fresh
// temporary folder, so that the log's desktop file, the settings store and the data folder of a
// test never touch the user's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/TempFolder.h"

namespace vexa_test {

namespace {
std::unique_ptr<TempFolder> g_home;
}

const std::filesystem::path& testHome() { return g_home->path(); }

}  // namespace vexa_test

int main(int argc, char** argv) {
    using vexa_test::g_home;
    g_home = std::make_unique<vexa_test::TempFolder>("vexa-home");
    const std::filesystem::path home = g_home->path();
    struct Var { const char* name; std::filesystem::path value; };
    for (const Var& v : {Var{"HOME", home}, Var{"XDG_CONFIG_HOME", home / ".config"},
                         Var{"XDG_DATA_HOME", home / ".local/share"}, Var{"XDG_CACHE_HOME", home / ".cache"},
                         Var{"XDG_STATE_HOME", home / ".local/state"}, Var{"XDG_RUNTIME_DIR", home / "run"}}) {
        std::filesystem::create_directories(v.value);
        ::setenv(v.name, v.value.c_str(), 1);
    }
    ::unsetenv("XDG_DESKTOP_DIR");
    ::unsetenv("XDG_CONFIG_DIRS");
    // Glyph rendering must not depend on the caller's FreeType settings.
    ::unsetenv("FREETYPE_PROPERTIES");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    g_home.reset();
    return result;
}
