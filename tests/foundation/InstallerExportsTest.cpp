/*
 * Calls the functions exported to the installer and checks their return values, log lines and
 * handling of empty or null input. Paths are built in temporary folders and passed as wide
 * strings; names and link targets come back as narrow text. Link targets share one buffer, so a
 * result has to be compared or copied before the next call. Permission checks go through a child
 * process when the tests run as root, and its exit code carries the answer back. The plug name
 * source outlives a single call, so the test that installs one also removes it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/AM_InstallerExports.h"
#include "foundation/AM_Log.h"
#include "support/TempFolder.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;

namespace {

using vexa_test::LogCapture;

// Each byte is widened by itself without decoding UTF-8. That is why the link names below stay
// ASCII and only a link's target holds other characters.
std::wstring wide(const fs::path& path) {
    const std::string text = path.string();
    return std::wstring(text.begin(), text.end());  // the fixtures use ASCII paths
}

// Runs the check as an unprivileged user: the superuser may write everywhere the file system
// allows, so a read-only folder only means something to an ordinary user.
bool checkAsOrdinaryUser(const fs::path& path) {
    if (::geteuid() != 0)
        return checkWritePermissions(wide(path).c_str());
    // Giving up root can't be undone within a process, so a child does it and the test process
    // keeps its rights.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first: once the user is no longer root, setgid would be refused.
        // Exit code 2 marks a failed change, apart from 1 for writable and 0 for not writable.
        // _exit skips the exit handlers and stream buffers copied from the parent.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(checkWritePermissions(wide(path).c_str()) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become an ordinary user";
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(InstallerExports, FixedAnswers) {
    EXPECT_EQ(getBuildNo(), 12001);
    EXPECT_TRUE(InitDll());
    EXPECT_TRUE(ExitDll());
    postInstall();
    EXPECT_NE(AM_STD::moduleHandle(), nullptr);
    LogCapture log;
    Function1();
    // The wide character U+00E4 reaches the log as UTF-8, the two bytes C3 A4.
    Function2(L"from the installer \u00e4");
    EXPECT_TRUE(log.has("HELLO WORLD!\n")) << log.text();
    EXPECT_TRUE(log.has("Log: from the installer \xC3\xA4\n")) << log.text();
}

TEST(InstallerExports, PlugNamesAreLookedUpWithinBounds) {
    LogCapture log;
    EXPECT_STREQ(getPlugName(0), "") << "no definitions installed";
    // The source knows only index 0 and returns null for others, which must come out as an empty
    // string, never as a null pointer.
    AM_STD::setPlugNameSource([](int32_t index) -> const char* { return index == 0 ? "VexaKT" : nullptr; });
    EXPECT_STREQ(getPlugName(0), "VexaKT");
    EXPECT_STREQ(getPlugName(1), "");
    EXPECT_STREQ(getPlugName(-5), "");
    // Removing the source restores the state that the first check of this test relies on.
    AM_STD::setPlugNameSource(nullptr);
    EXPECT_TRUE(log.has("getPlugName -5")) << log.text();
}

TEST(InstallerExports, WritePermissionsAreCheckedOnTheNearestExistingFolder) {
    vexa_test::TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);  // reachable for the ordinary user
    const fs::path writable = folder.path() / "writable";
    const fs::path readOnly = folder.path() / "read-only";
    fs::create_directories(writable);
    fs::create_directories(readOnly);
    ::chmod(writable.c_str(), 0777);
    ::chmod(readOnly.c_str(), 0555);
    const fs::path file = folder.write("read-only/preset.h2p", "x");

    EXPECT_TRUE(checkAsOrdinaryUser(writable));
    // None of the three last levels exists, so the answer comes from climbing up to the writable
    // folder.
    EXPECT_TRUE(checkAsOrdinaryUser(writable / "not" / "there" / "yet"));
    EXPECT_FALSE(checkAsOrdinaryUser(readOnly));
    EXPECT_FALSE(checkAsOrdinaryUser(readOnly / "new" / "folder")) << "answers for the nearest existing parent";
    EXPECT_FALSE(checkAsOrdinaryUser(file)) << "a file is answered for by its folder";
    // Empty and null paths have no folder to climb to and give false for any user, so no child
    // process is needed.
    EXPECT_FALSE(checkWritePermissions(L""));
    EXPECT_FALSE(checkWritePermissions(nullptr));
}

TEST(InstallerExports, ResolveShortcutReadsLinksIntoOneSharedBuffer) {
    vexa_test::TempFolder folder;
    fs::create_directories(folder.path() / "Target One");
    fs::create_directories(folder.path() / "Two");
    fs::create_directory_symlink(folder.path() / "Target One", folder.path() / "one.lnk");
    fs::create_directory_symlink("Two", folder.path() / "two.lnk");  // relative to the link's folder
    const fs::path notALink = folder.write("plain.lnk", "shell link bytes");

    LogCapture log;
    const char* first = resolveShortcut(wide(folder.path() / "one.lnk").c_str());
    EXPECT_EQ(std::string(first), (folder.path() / "Target One").string());
    const char* second = resolveShortcut(wide(folder.path() / "two.lnk").c_str());
    // Both are const char pointers, so this compares addresses. The text behind first has been
    // overwritten by now, which is why it was checked before the second call.
    EXPECT_EQ(first, second) << "one buffer for all calls";
    EXPECT_EQ(std::string(second), (folder.path() / "Two").string());

    // The installer reads the system code page: characters outside it come back as '?'.
    fs::create_directory_symlink(folder.path() / "Caf\xC3\xA9 \xE9\x9F\xB3", folder.path() / "foreign.lnk");
    // The target folder is never created: the answer comes from the link alone. U+00E9 becomes the
    // single byte E9, and the three bytes of the other character become one '?'.
    EXPECT_EQ(std::string(resolveShortcut(wide(folder.path() / "foreign.lnk").c_str())),
              folder.path().string() + "/Caf\xE9 ?");

    // Drops the lines of the earlier calls, so the checks below see only the attempt on the plain
    // file.
    log.clear();
    EXPECT_STREQ(resolveShortcut(wide(notALink).c_str()), "");
    EXPECT_TRUE(log.has("Trying to resolve link called " + notALink.string() + "\n")) << log.text();
    EXPECT_TRUE(log.has("What we found was: \n(equally): \n")) << log.text();
    EXPECT_STREQ(resolveShortcut(nullptr), "");
}

}  // namespace
