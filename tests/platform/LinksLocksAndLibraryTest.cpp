#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/AM_FileLock.h"
#include "platform/AM_Library.h"
#include "platform/AM_NaturalCompare.h"
#include "platform/AM_Shortcut.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

TEST(Shortcuts, TargetsAreReadRelativeToTheLinksFolder) {
    vexa_test::TempFolder folder;
    fs::create_directories(folder.path() / "Libraries" / "Vexa2.data");
    fs::create_directory_symlink("Libraries/Vexa2.data", folder.path() / "Vexa2.data.lnk");
    fs::create_symlink(folder.path() / "gone", folder.path() / "broken.lnk");
    const fs::path plain = folder.write("plain.lnk", "x");

    std::error_code ec;
    EXPECT_EQ(AM_Platform::readShortcut(folder.path() / "Vexa2.data.lnk", ec), folder.path() / "Libraries" / "Vexa2.data");
    EXPECT_EQ(AM_Platform::resolveShortcutTarget(folder.path() / "Vexa2.data.lnk"),
              folder.path() / "Libraries" / "Vexa2.data");
    EXPECT_EQ(AM_Platform::readShortcut(folder.path() / "broken.lnk", ec), folder.path() / "gone");
    EXPECT_EQ(AM_Platform::resolveShortcutTarget(folder.path() / "broken.lnk"), std::nullopt);
    EXPECT_EQ(AM_Platform::readShortcut(plain, ec), std::nullopt);
    EXPECT_TRUE(ec);
}

TEST(FileLocks, AnExclusiveLockKeepsOthersOut) {
    vexa_test::TempFolder folder;
    const fs::path lockFile = folder.path() / "prefs.lock";
    {
        AM_Platform::FileLock lock(lockFile, AM_Platform::FileLock::Kind::Exclusive);
        ASSERT_TRUE(lock.locked()) << lock.error();
        const int other = ::open(lockFile.c_str(), O_RDWR);
        EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
        ::close(other);
    }
    const int other = ::open(lockFile.c_str(), O_RDWR);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "released with the object";
    ::close(other);
    AM_Platform::FileLock failed(folder.path() / "no" / "folder" / "x.lock", AM_Platform::FileLock::Kind::Shared);
    EXPECT_FALSE(failed.locked());
}

TEST(Library, PathAndHandleComeFromTheLoader) {
    EXPECT_NE(AM_Platform::libraryHandle(), nullptr);
    const fs::path self = AM_Platform::libraryPath();
    EXPECT_TRUE(self.is_absolute()) << self;
    EXPECT_TRUE(fs::equivalent(self, "/proc/self/exe")) << "linked into the test program, the program is the answer";
    AM_Platform::setLibraryPathOverride("/opt/VexaKT.vst3/Contents/x86_64-linux/VexaKT.so");
    EXPECT_EQ(AM_Platform::libraryPath(), fs::path("/opt/VexaKT.vst3/Contents/x86_64-linux/VexaKT.so"));
    AM_Platform::setLibraryPathOverride({});
    EXPECT_EQ(AM_Platform::libraryPath(), self);
}

TEST(NaturalCompare, InvalidUTF8StillHasAStableOrder) {
    EXPECT_LT(AM_Platform::compareLogicalUTF8("abc", "ab\xFF"), 0) << "a stray byte sorts after every character";
    EXPECT_LT(AM_Platform::compareLogicalUTF8("ab\xFE", "ab\xFF"), 0);
    EXPECT_EQ(AM_Platform::compareLogicalUTF8("ab\xFF", "AB\xFF"), 0);
    EXPECT_LT(AM_Platform::compareLogicalUTF8("file 7", "file_7"), 0);
    EXPECT_LT(AM_Platform::compareLogical(std::u32string_view(U"\u00e9t\u00e99"), std::u32string_view(U"\u00c9T\u00c910")), 0);
}

}  // namespace
