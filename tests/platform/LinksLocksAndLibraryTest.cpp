/*
 * Checks the file, library and text helpers against real files and the running program. Shortcuts
 * are symbolic links made in a temporary folder, and the file lock is probed through a second
 * descriptor with plain flock calls. The library path is compared with the program's own entry in
 * /proc, then replaced and restored. The natural text order is checked first on chosen pairs, then
 * against the sort keys that must order texts the same way.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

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
    // The link text is relative, so it has to be joined to the folder holding the link; joined to
    // the working directory it would point elsewhere.
    fs::create_directory_symlink("Libraries/Vexa2.data", folder.path() / "Vexa2.data.lnk");
    // Reading a link only needs its text, so a missing target is still reported. Resolving needs
    // the target to exist and gives nothing here.
    fs::create_symlink(folder.path() / "gone", folder.path() / "broken.lnk");
    // A regular file with the link extension: the name alone does not make it a shortcut, and
    // reading it sets the error code.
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
        // The test does not create the lock file, and the opens below do not ask for creation, so
        // the lock object has to create it and leave it there after release.
        AM_Platform::FileLock lock(lockFile, AM_Platform::FileLock::Kind::Exclusive);
        ASSERT_TRUE(lock.locked()) << lock.error();
        const int other = ::open(lockFile.c_str(), O_RDWR);
        // flock ties a lock to the open file description, so a second open in the same process
        // conflicts as another process would. Without LOCK_NB this call would wait forever, since
        // the holder lives in this very thread.
        EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
        ::close(other);
    }
    const int other = ::open(lockFile.c_str(), O_RDWR);
    // An exclusive request succeeds only when nobody holds even a shared lock.
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "released with the object";
    ::close(other);
    // The parent folder is missing, so the file cannot be opened; the constructor reports this
    // through locked().
    AM_Platform::FileLock failed(folder.path() / "no" / "folder" / "x.lock", AM_Platform::FileLock::Kind::Shared);
    EXPECT_FALSE(failed.locked());
}

TEST(Library, PathAndHandleComeFromTheLoader) {
    EXPECT_NE(AM_Platform::libraryHandle(), nullptr);
    const fs::path self = AM_Platform::libraryPath();
    EXPECT_TRUE(self.is_absolute()) << self;
    // equivalent compares the files themselves, so a different spelling of the path or a symbolic
    // link does not matter.
    EXPECT_TRUE(fs::equivalent(self, "/proc/self/exe")) << "linked into the test program, the program is the answer";
    AM_Platform::setLibraryPathOverride("/opt/VexaKT.vst3/Contents/x86_64-linux/VexaKT.so");
    EXPECT_EQ(AM_Platform::libraryPath(), fs::path("/opt/VexaKT.vst3/Contents/x86_64-linux/VexaKT.so"));
    // An empty path removes the override and the loader's answer comes back; otherwise later
    // callers would keep getting the replaced path.
    AM_Platform::setLibraryPathOverride({});
    EXPECT_EQ(AM_Platform::libraryPath(), self);
}

TEST(NaturalCompare, InvalidUTF8StillHasAStableOrder) {
    EXPECT_LT(AM_Platform::compareLogicalUTF8("abc", "ab\xFF"), 0) << "a stray byte sorts after every character";
    // Stray bytes are ordered by value, so two different ones do not count as equal.
    EXPECT_LT(AM_Platform::compareLogicalUTF8("ab\xFE", "ab\xFF"), 0);
    EXPECT_EQ(AM_Platform::compareLogicalUTF8("ab\xFF", "AB\xFF"), 0);
    EXPECT_LT(AM_Platform::compareLogicalUTF8("file 7", "file_7"), 0);
    // Digit runs compare as numbers, so 9 comes before 10 although the character 1 precedes 9, and
    // accented letters match across case.
    EXPECT_LT(AM_Platform::compareLogical(std::u32string_view(U"\u00e9t\u00e99"), std::u32string_view(U"\u00c9T\u00c910")), 0);
}

TEST(NaturalCompare, SortKeysOrderAsTheComparisonDoes) {
    // Pairs where a digit meets a letter, a run meets a longer run, leading zeros, letter case,
    // non-ASCII letters and stray bytes; then every pair of a set of generated texts.
    std::vector<std::u32string> texts = {U"",       U"0",        U"00",     U"007",    U"7",      U"a",       U"A",
                                         U"a1",     U"a01",      U"a10",    U"a9b",    U"a9",     U"a 9",     U"a_9",
                                         U"a/9",    U"a:9",      U"ab",     U"a0b",    U"a00b",   U"a0",      U"Preset 2",
                                         U"preset 10", U"\u00e9t\u00e99", U"\u00c9T\u00c910", std::u32string(U"x") + char32_t(0x110041), std::u32string(U"x") + char32_t(0x110042),
                                         U"9a",     U"10a",      U"1 0",    U"10",     U"1.5",    U"1.50"};
    // A fixed seed generates the same texts on every run, so a failing pair can be reproduced. The
    // unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    const char32_t pieces[] = {U'0', U'1', U'9', U'a', U'B', U' ', U'_', U'\u00e9', U'.'};
    for (int n = 0; n < 300; ++n) {
        std::u32string t;
        // Shifting by 28 keeps the top four bits, so a text has 0 to 15 characters, the empty one
        // included.
        for (int k = int((seed = seed * 1103515245u + 12345u) >> 28); k > 0; --k)
            t.push_back(pieces[((seed = seed * 1103515245u + 12345u) >> 16) % std::size(pieces)]);
        texts.push_back(t);
    }
    // Only the sign of either comparison has a meaning, so both are reduced to -1, 0 or 1.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    // 32 fixed and 300 generated texts make 110224 ordered pairs, covering both directions and
    // each text against itself.
    for (const std::u32string& a : texts)
        for (const std::u32string& b : texts) {
            const std::u32string ka = AM_Platform::naturalSortKey(std::u32string_view(a)), kb = AM_Platform::naturalSortKey(std::u32string_view(b));
            ASSERT_EQ(sign(ka.compare(kb)), sign(AM_Platform::compareLogical(std::u32string_view(a), std::u32string_view(b))))
                << std::string(a.begin(), a.end()) << " / " << std::string(b.begin(), b.end());
        }
}

}  // namespace
