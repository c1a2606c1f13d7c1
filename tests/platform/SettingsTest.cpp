/*
 * Drives the settings store through its public functions and checks the files it leaves on disk:
 * where a key is stored, what the text looks like after rewrites, how malformed lines are read,
 * and what failed or competing writes leave behind. The fixture redirects the machine scope to a
 * temporary folder, while the user scope writes to .config/OVRA under the test home. The redirect
 * outlives a single call, so it is set before each test and cleared after it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/AM_Settings.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using AM_Platform::SettingsScope;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Built before SetUp and destroyed after TearDown, so the redirect is cleared while the folder
    // still exists.
    vexa_test::TempFolder machine{"machine-settings"};
    void SetUp() override { AM_Platform::setMachineSettingsFolder(machine.path()); }
    void TearDown() override {
        AM_Platform::setMachineSettingsFolder({});
        // The user scope has no redirect here, so its files are deleted by hand; leftovers would
        // break the nullopt read and the file count in ValuesSurviveAWriteAndRead.
        fs::remove_all(vexa_test::testHome() / ".config" / "OVRA");
    }
};

TEST_F(SettingsTest, KeysBecomeFilesInTheConfigFolders) {
    // The leading "Software" is dropped, the middle parts become folders and the last part gets
    // the .conf suffix.
    EXPECT_EQ(AM_Platform::settingsFile(SettingsScope::CurrentUser, "Software\\OVRA\\VexaKT"),
              vexa_test::testHome() / ".config" / "OVRA" / "VexaKT.conf");
    EXPECT_EQ(AM_Platform::settingsFile(SettingsScope::LocalMachine, "Software\\OVRA\\VST"),
              machine.path() / "OVRA" / "VST.conf");
    // Keys that are empty, have a single part or contain "." or ".." parts give an empty path.
    for (const char* bad : {"", "Software", "Software\\..\\x", "OVRA\\.", "a/../../b"})
        EXPECT_EQ(AM_Platform::settingsFile(SettingsScope::CurrentUser, bad), fs::path()) << bad;

    // With the redirect cleared, the first absolute entry of XDG_CONFIG_DIRS wins; with the
    // variable unset, the result is /etc/xdg.
    AM_Platform::setMachineSettingsFolder({});
    ::setenv("XDG_CONFIG_DIRS", "relative/ignored:/opt/xdg:/etc/xdg", 1);
    EXPECT_EQ(AM_Platform::machineSettingsFolder(), fs::path("/opt/xdg"));
    ::unsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(AM_Platform::machineSettingsFolder(), fs::path("/etc/xdg"));
}

TEST_F(SettingsTest, ValuesSurviveAWriteAndRead) {
    const std::string key = "Software\\OVRA\\VexaKT";
    EXPECT_EQ(AM_Platform::readSetting(SettingsScope::CurrentUser, key, "DataPath"), std::nullopt);
    const std::string longPath = "/data/" + std::string(3000, 'x') + "/VexaKT.data";
    struct Case { std::string name, value; };
    // DataPath comes first and last, so the final write replaces a value while Odd and Empty are
    // already stored. Empty must read back as an empty string, not as nullopt.
    for (const Case& c : {Case{"DataPath", longPath}, Case{"Odd", "back\\slash\nnew line\r= sign # hash"},
                          Case{"Empty", ""}, Case{"DataPath", "/second/VexaKT.data"}}) {
        ASSERT_TRUE(AM_Platform::writeSetting(SettingsScope::CurrentUser, key, c.name, c.value)) << c.name;
        EXPECT_EQ(AM_Platform::readSetting(SettingsScope::CurrentUser, key, c.name), c.value) << c.name;
    }
    // The rewrite kept the other values and left no temporary file behind.
    EXPECT_EQ(AM_Platform::readSetting(SettingsScope::CurrentUser, key, "Odd"), "back\\slash\nnew line\r= sign # hash");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(vexa_test::testHome() / ".config" / "OVRA"))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);

    const std::string text = vexa_test::TempFolder::read(AM_Platform::settingsFile(SettingsScope::CurrentUser, key));
    EXPECT_NE(text.find("DataPath=/second/VexaKT.data\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("DataPath=/data"), std::string::npos) << "one line per value";
}

TEST_F(SettingsTest, StoresWrittenByHandAreReadLeniently) {
    // The CRLF endings must not end up in the value, and a line without "=" defines no name.
    machine.write("OVRA/VST.conf", "# common install folder\r\nDataPath=/opt/ovra\r\nbroken line\n=no name\n");
    EXPECT_EQ(AM_Platform::readSetting(SettingsScope::LocalMachine, "Software\\OVRA\\VST", "DataPath"), "/opt/ovra");
    EXPECT_EQ(AM_Platform::readSetting(SettingsScope::LocalMachine, "Software\\OVRA\\VST", "broken line"), std::nullopt);
}

TEST_F(SettingsTest, AFailedWriteKeepsTheOldStore) {
    const std::string key = "Software\\OVRA\\VST";
    ASSERT_TRUE(AM_Platform::writeSetting(SettingsScope::LocalMachine, key, "DataPath", "/old"));
    std::string error;
    // "=" separates name and value in the file, so a name containing it is refused, as is an empty
    // one.
    EXPECT_FALSE(AM_Platform::writeSetting(SettingsScope::LocalMachine, key, "bad=name", "x", &error));
    EXPECT_FALSE(AM_Platform::writeSetting(SettingsScope::LocalMachine, key, "", "x", &error));

    // A folder that cannot hold the temporary file: the folder's place is taken by a file.
    const fs::path blocked = machine.write("blocked", "a file");
    AM_Platform::setMachineSettingsFolder(blocked);
    EXPECT_FALSE(AM_Platform::writeSetting(SettingsScope::LocalMachine, key, "DataPath", "/new", &error));
    EXPECT_FALSE(error.empty());
    AM_Platform::setMachineSettingsFolder(machine.path());
    EXPECT_EQ(AM_Platform::readSetting(SettingsScope::LocalMachine, key, "DataPath"), "/old");
}

TEST_F(SettingsTest, ConcurrentWritersLoseNoValue) {
    const std::string key = "Software\\OVRA\\VexaKT";
    // Both threads rewrite the same file under different names, so a lost update would show as a
    // missing or older value. Each thread's last write is 39.
    auto writer = [&](const std::string& name) {
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(AM_Platform::writeSetting(SettingsScope::CurrentUser, key, name, std::to_string(i)));
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();
    EXPECT_EQ(AM_Platform::readSetting(SettingsScope::CurrentUser, key, "A"), "39");
    EXPECT_EQ(AM_Platform::readSetting(SettingsScope::CurrentUser, key, "B"), "39");
}

}  // namespace
