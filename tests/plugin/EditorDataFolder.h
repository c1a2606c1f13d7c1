#pragma once
// The product's data folder for the editor tests: inside the test's temporary folder, beside a
// library that the plug-in is told it was loaded from, with one skin listed by the set-up script.
// The test puts the library path back (`AM_Platform::setLibraryPathOverride({})`) when it ends.
#include <filesystem>
#include <string>

#include "platform/AM_Library.h"
#include "support/TempFolder.h"

namespace vexa_plugin_test {

inline void prepareEditorDataFolder(vexa_test::TempFolder& folder, const std::string& skin) {
    const std::filesystem::path binaries = std::filesystem::canonical(folder.path());
    folder.write("VexaKT.data/Data/Scripts/EditorSetup.txt", "ALTERNATIVE filename='Skin.txt' name='Test Skin'\n");
    folder.write("VexaKT.data/Data/Scripts/Skin.txt", skin);
    folder.write("VexaKT.so", "");
    AM_Platform::setLibraryPathOverride(binaries / "VexaKT.so");
}

}  // namespace vexa_plugin_test
