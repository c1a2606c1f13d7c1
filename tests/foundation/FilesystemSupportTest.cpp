/*
 * Runs the filesystem helpers against real files and folders and checks the returned value, what
 * is on disk afterwards and, where it matters, what was logged. Tests that touch the disk build
 * their own temporary folder first, and a LogCapture collects the messages of the calls that
 * follow its declaration. Cases that depend on the machine adapt to it: moves across file systems
 * need a second one, and the unreadable-folder check gives up superuser rights in a child process.
 * Reveal replaces the process-wide program runner and has to put it back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_Log.h"
#include "platform/AM_KnownFolders.h"
#include "platform/AM_Process.h"
#include "support/TempFolder.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;
using namespace AM_FilesystemSupport;

namespace {

using vexa_test::LogCapture;

std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths)
        out.push_back(p.filename().string());
    return out;
}

// A small preset tree: nested folders, files and a link to a folder outside the tree.
void makeTree(const vexa_test::TempFolder& folder) {
    folder.write("src/Bank A/Pad.h2p", "pad");
    folder.write("src/Bank A/Deep/Lead.h2p", "lead");
    folder.write("src/Bank B/Bass.h2p", "bass");
    folder.write("src/readme.txt", "hello");
    folder.write("outside/big.wav", "samples");
    // The target lies outside src, so a copy that walked into the link would leave a real Samples
    // folder holding big.wav, which the is_symlink checks catch.
    fs::create_directory_symlink(folder.path() / "outside", folder.path() / "src" / "Samples");
}

TEST(CopyRecursive, CopiesTreesAndRefusesExistingTargets) {
    vexa_test::TempFolder folder;
    makeTree(folder);
    const fs::path src = folder.path() / "src", dst = folder.path() / "dst";
    ASSERT_TRUE(copyRecursive(src, dst));
    EXPECT_EQ(vexa_test::TempFolder::read(dst / "Bank A/Deep/Lead.h2p"), "lead");
    EXPECT_EQ(vexa_test::TempFolder::read(dst / "Bank B/Bass.h2p"), "bass");
    EXPECT_EQ(vexa_test::TempFolder::read(dst / "readme.txt"), "hello");
    EXPECT_TRUE(fs::is_symlink(dst / "Samples")) << "a linked folder is copied as the link, not walked";
    EXPECT_EQ(fs::read_symlink(dst / "Samples"), folder.path() / "outside");

    // An existing target is left alone.
    folder.write("taken/keep.txt", "mine");
    EXPECT_FALSE(copyRecursive(src, folder.path() / "taken"));
    EXPECT_EQ(names(listDirectory(folder.path() / "taken")), std::vector<std::string>{"keep.txt"});
    // A missing source has to be noticed before the target is made, or an empty new folder would
    // be left behind.
    EXPECT_FALSE(copyRecursive(folder.path() / "missing", folder.path() / "new"));
    EXPECT_FALSE(fs::exists(folder.path() / "new"));

    // A single file is copied as a file.
    EXPECT_TRUE(copyRecursive(src / "readme.txt", folder.path() / "copy.txt"));
    EXPECT_EQ(vexa_test::TempFolder::read(folder.path() / "copy.txt"), "hello");
}

TEST(CopyRecursive, AFailureIsLoggedAndKeepsWhatWasCopied) {
    vexa_test::TempFolder folder;
    folder.write("src/a.txt", "a");
    ::mkfifo((folder.path() / "src" / "pipe").c_str(), 0600);  // a special file cannot be copied
    LogCapture log;
    EXPECT_FALSE(copyRecursive(folder.path() / "src", folder.path() / "dst"));
    EXPECT_TRUE(log.has("Could not copy " + (folder.path() / "src").string() + " to " + (folder.path() / "dst").string()))
        << log.text();
    // Only the folder is checked: directory order is unspecified, so a.txt may come before or
    // after the pipe that stops the copy.
    EXPECT_TRUE(fs::is_directory(folder.path() / "dst"));
}

// A temporary folder on another file system than the default one, when the machine has one.
fs::path otherDeviceFolder(const fs::path& reference) {
    for (const char* candidate : {"/dev/shm", "/run/user"}) {
        struct stat a {}, b {};
        // Differing st_dev values mean different file systems, between which rename fails with
        // EXDEV. The access check drops a candidate in which the test could not create its folder.
        if (::stat(candidate, &a) == 0 && ::stat(reference.c_str(), &b) == 0 && a.st_dev != b.st_dev &&
            ::access(candidate, W_OK) == 0)
            return candidate;
    }
    return {};
}

TEST(MoveOrCopy, RenamesAndFallsBackToCopyAcrossFileSystems) {
    vexa_test::TempFolder folder;
    makeTree(folder);
    // Same file system: a rename, also replacing an existing file.
    folder.write("old.txt", "new content");
    folder.write("target.txt", "old content");
    EXPECT_TRUE(moveOrCopy(folder.path() / "old.txt", folder.path() / "target.txt"));
    EXPECT_EQ(vexa_test::TempFolder::read(folder.path() / "target.txt"), "new content");
    EXPECT_FALSE(moveOrCopy(folder.path() / "missing", folder.path() / "any"));

    const fs::path other = otherDeviceFolder(folder.path());
    if (other.empty())
        GTEST_SKIP() << "no second file system to move across";
    const fs::path away = other / ("vexa-move-" + std::to_string(::getpid()));
    fs::remove_all(away);
    ASSERT_TRUE(moveOrCopy(folder.path() / "src", away));
    EXPECT_FALSE(fs::exists(folder.path() / "src"));
    EXPECT_EQ(vexa_test::TempFolder::read(away / "Bank A/Deep/Lead.h2p"), "lead");
    EXPECT_TRUE(fs::is_symlink(away / "Samples"));
    // This crosses the file systems again, in the other direction and for a single file.
    // target.txt still holds "new content" from the first part, so the replacement is tested on
    // the copy route as well.
    ASSERT_TRUE(moveOrCopy(away / "readme.txt", folder.path() / "target.txt")) << "a file replaces its target";
    EXPECT_EQ(vexa_test::TempFolder::read(folder.path() / "target.txt"), "hello");
    EXPECT_FALSE(fs::exists(away / "readme.txt"));
    fs::remove_all(away);
}

TEST(CreateDirectory, CreatesWritableFoldersOnly) {
    vexa_test::TempFolder folder;
    LogCapture log;
    EXPECT_TRUE(createDirectory(folder.path() / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(folder.path() / "a" / "b" / "c"));
    EXPECT_TRUE(createDirectory(folder.path() / "a"));
    const fs::path file = folder.write("file.txt", "x");
    EXPECT_FALSE(createDirectory(file));
    EXPECT_EQ(log.text(), "") << "an existing file is refused silently";
    // A regular file stands where a parent folder is needed, so creation itself fails, and that
    // failure is logged.
    EXPECT_FALSE(createDirectory(file / "below"));
    EXPECT_TRUE(log.has("Could not create dir at " + (file / "below").string())) << log.text();
}

TEST(FixPermissions, GivesTheOwnerAccessWhereItIsMissing) {
    vexa_test::TempFolder folder;
    const fs::path locked = folder.path() / "locked";
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    const fs::path file = folder.write("preset.h2p", "x");
    ::chmod(file.c_str(), 0444);
    EXPECT_TRUE(fixPermissions(locked));
    EXPECT_TRUE(fixPermissions(file));
    EXPECT_TRUE(fixPermissions(folder.path() / "missing"));
    // The folder goes from 0500 to 0700 and the file from 0444 to 0644: the owner's missing bits
    // are added and the rest stays. The mask cuts the value down to the nine access bits before
    // comparing.
    EXPECT_EQ(fs::status(locked).permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0644)) << "files do not become programs";
}

TEST(PermissionsToString, WordsInOrder) {
    struct Case { uint32_t mask; const char* text; };
    // Three bits set together collapse into one word: 0755 has 7 for the owner, giving owner_all,
    // and 5 for group and others, giving read and exe. Each word ends in a space, while the texts
    // for 0 and 0xFFFF stand alone without one. 0xFFFF has every flag bit set, so it must be
    // recognised as a whole before single bits are looked at.
    for (const Case& c : {Case{0755, "owner_all group_read group_exe others_read others_exe "},
                          Case{0, "no_perms"},
                          Case{0xFFFF, "perms_not_known"},
                          Case{0640, "owner_read owner_write group_read "},
                          Case{01777, "owner_all group_all others_all sticky_bit "},
                          Case{046000 | 0100, "owner_exe symlink_perms set_uid_on_exe set_gid_on_exe "},
                          Case{030000, "add_perms remove_perms "}})
        EXPECT_EQ(permissionsToString(c.mask), c.text) << std::oct << c.mask;
}

TEST(SplitFirstComponent, FirstElementAndRest) {
    struct Case { const char* path; const char* first; const char* rest; };
    for (const Case& c : {Case{"a/b/", "a", "b"}, Case{"a/b/c", "a", "b/c"}, Case{"/a/b", "/", "a/b"},
                          Case{"single", "single", ""}, Case{"", "", ""}, Case{"/", "/", ""}}) {
        const auto [first, rest] = splitFirstComponent(c.path);
        EXPECT_EQ(first, fs::path(c.first)) << c.path;
        // Path equality goes element by element, and "b/" has an empty last element that "b"
        // lacks, so a slash left on the rest would fail here.
        EXPECT_EQ(rest, fs::path(c.rest)) << c.path;
    }
}

TEST(PathsOnSameVolume, ComparesFileSystems) {
    vexa_test::TempFolder folder;
    folder.write("a/x", "1");
    folder.write("b/y", "2");
    EXPECT_EQ(pathsOnSameVolume(folder.path() / "a", folder.path() / "b/y"), true);
    const fs::path other = otherDeviceFolder(folder.path());
    if (!other.empty()) {
        // The result is an optional: a definite false is not the same as the nullopt returned when
        // a path cannot be examined.
        EXPECT_EQ(pathsOnSameVolume(folder.path() / "a", other), false);
    }
    LogCapture log;
    EXPECT_EQ(pathsOnSameVolume(folder.path() / "missing", folder.path()), std::nullopt);
    EXPECT_TRUE(log.has("Error-pathsOnSameVolume: ")) << log.text();
}

TEST(ListDirectory, NaturalOrderAndCounts) {
    vexa_test::TempFolder folder;
    // Digits compare by value: 9 and 09 tie, so "item9" comes before "item09b" because it ends
    // first, and both come before "item10". Letters ignore case, which puts "Item1" ahead of
    // "item2", and dot files are listed too.
    for (const char* name : {"item10", "item9", "Item1", "item09b", ".hidden", "b", "A"})
        folder.write(name, "x");
    fs::create_directory(folder.path() / "item2");
    fs::create_symlink(folder.path() / "b", folder.path() / "link-to-b");
    fs::create_symlink(folder.path() / "gone", folder.path() / "broken");
    EXPECT_EQ(names(listDirectory(folder.path())),
              (std::vector<std::string>{".hidden", "A", "b", "broken", "Item1", "item2", "item9", "item09b", "item10",
                                        "link-to-b"}));
    EXPECT_EQ(listDirectory(folder.path())[0].parent_path(), folder.path()) << "full paths";
    // Seven written files and link-to-b make 8; item2 is a folder and broken leads nowhere.
    EXPECT_EQ(countFiles(folder.path()), 8) << "regular files, links followed";
    EXPECT_TRUE(listDirectory(folder.path() / "missing").empty());
    EXPECT_TRUE(listDirectory(folder.path() / "b").empty()) << "a file is no folder";
    EXPECT_EQ(countFiles(folder.path() / "missing"), 0);
}

// Runs the check in a child process as an ordinary user (the superuser reads every folder).
bool asOrdinaryUser(const std::function<bool()>& check) {
    if (::geteuid() != 0)
        return check();
    // Only the exit code comes back from the child, so the check must report through its return
    // value; a failed EXPECT inside it would not reach the parent's results.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Exit code 2 keeps a failed switch from passing as a good check.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ListDirectory, AnUnreadableFolderGivesNothingAndALogLine) {
    vexa_test::TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    folder.write("closed/x", "1");
    ::chmod((folder.path() / "closed").c_str(), 0);
    const fs::path closed = folder.path() / "closed";
    EXPECT_TRUE(asOrdinaryUser([&] {
        // The capture is created inside the check because a forked child has its own copy of
        // memory; one held by the parent would not see the child's lines.
        LogCapture log;
        return listDirectory(closed).empty() && countFiles(closed) == 0 && log.has("ERROR: could not list " + closed.string()) &&
               log.has("ERROR: could not count the files of " + closed.string());
    }));
}

TEST(NaturalCompare, DigitsByValueLettersWithoutCase) {
    struct Case { const char* a; const char* b; int sign; };
    // The last pair is 2^64 and 2^64 - 1: the first does not fit into 64 bits, so digit runs
    // cannot be compared by converting them to such an integer. Leading zeros do not count, and
    // case folding covers UTF-8 letters beyond ASCII, here Ä and ä.
    for (const Case& c : {Case{"item9", "item10", -1}, Case{"Item", "item", 0}, Case{"a2b", "a02b", 0},
                          Case{"x100", "x99", 1}, Case{"\xC3\x84pfel", "\xC3\xA4pfel", 0}, Case{"a", "ab", -1},
                          Case{"Pad 2", "Pad 10", -1}, Case{"18446744073709551616", "18446744073709551615", 1}}) {
        const int result = SCompareNatural(std::string_view(c.a), std::string_view(c.b));
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_LT(SCompareNatural(std::wstring_view(L"track2"), std::wstring_view(L"Track11")), 0);
}

TEST(ResolveLink, FollowsLinksAndReportsWhatItFound) {
    vexa_test::TempFolder folder;
    fs::create_directory(folder.path() / "target");
    const fs::path file = folder.write("plain.txt", "not a link");
    fs::create_directory_symlink(folder.path() / "target", folder.path() / "folder.lnk");
    fs::create_symlink(file, folder.path() / "file.lnk");
    fs::create_symlink(folder.path() / "gone", folder.path() / "broken.lnk");
    struct Case { fs::path path; std::optional<fs::path> target; bool resolved, isDirectory; const char* log; };
    // The folder flag is independent of success: a plain folder is not resolved, yet is reported
    // as a folder. A broken link gets its own message, while a missing path is logged like a
    // non-link.
    const std::vector<Case> cases = {
        {folder.path() / "folder.lnk", folder.path() / "target", true, true, ""},
        {folder.path() / "file.lnk", file, true, false, ""},
        {file, std::nullopt, false, false, "most likely that is not a link"},
        {folder.path() / "target", std::nullopt, false, true, "most likely that is not a link"},
        {folder.path() / "broken.lnk", std::nullopt, false, false, "Could not resolve link for"},
        {folder.path() / "missing", std::nullopt, false, false, "most likely that is not a link"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Both outputs start out misleading: isDirectory is the opposite of what is expected, and
        // resolved is true, so the four unresolved cases pass only if the function writes false.
        bool resolved = true, isDirectory = !c.isDirectory;
        EXPECT_EQ(resolveLink(c.path, resolved, isDirectory), c.target) << c.path;
        EXPECT_EQ(resolved, c.resolved) << c.path;
        EXPECT_EQ(isDirectory, c.isDirectory) << c.path;
        EXPECT_TRUE(log.has(c.log)) << c.path << ": " << log.text();
    }
}

TEST(RecycleBin, TrashedItemsCanBeRestoredFromTheUsersTrash) {
    vexa_test::TempFolder folder;
    const fs::path preset = folder.write("Old Pad.h2p", "pad");
    const fs::path trash = AM_Platform::knownFolder(AM_Platform::KnownFolder::Data) / "Trash";
    ASSERT_TRUE(moveToRecycleBin(preset));
    EXPECT_FALSE(fs::exists(preset));
    EXPECT_EQ(vexa_test::TempFolder::read(trash / "files" / "Old Pad.h2p"), "pad");
    const std::string info = vexa_test::TempFolder::read(trash / "info" / "Old Pad.h2p.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
    EXPECT_NE(info.find("/Old%20Pad.h2p\nDeletionDate="), std::string::npos) << info;

    // A second item of the same name gets its own entry.
    folder.write("Old Pad.h2p", "second");
    ASSERT_TRUE(moveToRecycleBin(folder.path() / "Old Pad.h2p"));
    // The number goes behind the full name, extension included, and the info entry carries the
    // same number.
    EXPECT_EQ(vexa_test::TempFolder::read(trash / "files" / "Old Pad.h2p.2"), "second");
    EXPECT_TRUE(fs::exists(trash / "info" / "Old Pad.h2p.2.trashinfo"));

    LogCapture log;
    EXPECT_FALSE(moveToRecycleBin(folder.path() / "missing"));
    EXPECT_TRUE(log.has("Error: moving '")) << log.text();
}

TEST(Reveal, AsksTheFileManagerWithoutAShell) {
    vexa_test::TempFolder folder;
    const fs::path item = folder.write("Pad; rm -rf ~.h2p", "x");
    std::vector<std::vector<std::string>> calls;
    int dbusExit = 0;
    // The stub holds references to calls and dbusExit, so setting dbusExit later changes its next
    // answer, and it must be taken out before those locals end.
    AM_Platform::setProgramRunner([&](const std::vector<std::string>& argv, bool) {
        calls.push_back(argv);
        return std::optional<AM_Platform::ProgramResult>(
            AM_Platform::ProgramResult{argv[0] == "dbus-send" ? dbusExit : 0, ""});
    });
    EXPECT_TRUE(reveal(item));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][0], "dbus-send");
    // The name travels as one argument in URI form: the semicolon becomes %3B and a space %20,
    // while - and ~ stay.
    EXPECT_EQ(calls[0][7], "array:string:file://" + folder.path().string() + "/Pad%3B%20rm%20-rf%20~.h2p");

    calls.clear();
    dbusExit = 1;  // no file manager service: open the folder instead
    EXPECT_TRUE(reveal(item));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (std::vector<std::string>{"xdg-open", folder.path().string()}));

    AM_Platform::setProgramRunner([](const std::vector<std::string>&, bool) { return std::optional<AM_Platform::ProgramResult>(); });
    LogCapture log;
    EXPECT_FALSE(reveal(item));
    EXPECT_TRUE(log.has("ERROR revealing file or folder '" + item.string() + "'")) << log.text();
    AM_Platform::setProgramRunner({});
}

}  // namespace
