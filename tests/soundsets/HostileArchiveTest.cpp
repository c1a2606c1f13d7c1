// Archives made to break out of their folder or to exhaust memory and disk: each is refused with
// one clear log line, and nothing lands outside the target.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_Unpack.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "SoundsetTestSupport.h"

namespace fs = std::filesystem;
using namespace AM_FileArchive;
using vexa_test::LogCapture;
using vexa_test::RawZip;
using vexa_test::TempFolder;

namespace {

// Answers false for every path, so a reader opened with it leaves out nothing on the caller's
// account.
const Reader::SkipPredicate kTakeAll = [](const fs::path&) { return false; };

// Every file below the folder, relative to it.
std::vector<std::string> treeOf(const fs::path& folder) {
    // The iterator yields folders as well as files, so "Presets" is listed beside "Presets/A.h2p".
    // Its order is unspecified, hence the sort before lists are compared.
    std::vector<std::string> out;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        out.push_back(item.path().lexically_relative(folder).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// rfind with position 0 matches only at the start of a line, so a line that mentions ERROR further
// on is not counted.
int errorLines(const LogCapture& log) {
    int n = 0;
    for (const std::string& line : log.lines())
        n += line.rfind("ERROR", 0) == 0 ? 1 : 0;
    return n;
}

TEST(EntryNames, TheValidatorRefusesEveryEscape) {
    struct Case { std::string name; bool safe; };
    // Dots are refused only as a whole path component: "..x/y.." passes, "a/.." does not. The name
    // with a zero byte is built with its length of 3, since the plain literal would end at the
    // zero and become the harmless "a".
    for (const Case& c : {Case{"Presets/A.h2p", true}, Case{"a/./b", true}, Case{"..x/y..", true}, Case{"../evil", false},
                          Case{"/etc/x", false}, Case{"a/../../x", false}, Case{"..\\x", false}, Case{"a\\..\\b", false},
                          Case{"", false}, Case{std::string("a\0b", 3), false}, Case{"C:x", false},
                          Case{"c:/windows", false}, Case{"\\\\server\\share", false}, Case{"a/..", false}}) {
        // The result of checkEntryName converts to true when the name is refused, hence the
        // negation.
        EXPECT_EQ(!checkEntryName(c.name), c.safe) << c.name;
        EXPECT_EQ(entryTarget("/target", c.name).has_value(), c.safe) << c.name;
    }
    TempFolder temp("names");
    fs::create_directories(temp.path() / "target");
    // The link points back to the parent of the target. "link/x" is fine as text, so only a look
    // at the disk can reveal that it leads out.
    fs::create_directory_symlink(temp.path(), temp.path() / "target/link");
    std::string why;
    EXPECT_EQ(entryTarget(temp.path() / "target", "link/x", &why), std::nullopt);
    EXPECT_EQ(why, "a symbolic link is in the way");
    EXPECT_EQ(entryTarget(temp.path() / "target", "./", &why), std::nullopt) << "the destination itself";
    // A trailing slash on the destination must not change the resulting path.
    EXPECT_EQ(entryTarget(temp.path() / "target/", "a/b"), temp.path() / "target/a/b");
}

TEST(HostileArchives, NamesThatEscapeAreRefusedAndNothingLandsOutside) {
    TempFolder temp("escape");
    const fs::path sets = temp.path() / "Sets";
    fs::create_directories(sets);
    struct Case { std::string name; RawZip::Item item; };
    // An item gives name, data, CRC and declared size; the link case adds a Unix mode. The data of
    // a symbolic link is the path it points to, here abs-evil.
    const std::vector<Case> cases = {
        {"dotdot", {"../evil", "x", RawZip::crcOf("x"), 1}},
        {"absolute", {(temp.path() / "abs-evil").string(), "x", RawZip::crcOf("x"), 1}},
        {"inner", {"a/../../evil", "x", RawZip::crcOf("x"), 1}},
        {"backslash", {"..\\evil", "x", RawZip::crcOf("x"), 1}},
        {"link", {"Presets", (temp.path() / "abs-evil").string(), RawZip::crcOf((temp.path() / "abs-evil").string()),
                  (temp.path() / "abs-evil").string().size(), S_IFLNK | 0777}},
    };
    for (const Case& c : cases) {
        const fs::path archive = sets / (c.name + ".zip");
        RawZip zip;
        zip.addItem(c.item);
        // A good item follows the bad one. In the link case it lies below the link's own name, so
        // a link that had been created would carry it out to abs-evil.
        zip.addItem({"Presets/A.h2p", "a", RawZip::crcOf("a"), 1});
        zip.write(archive);
        LogCapture log;
        auto progress = SharedProgress::create();
        auto context = PackThreadContext::create();
        // One refused item makes the whole call return false, but the remaining items are still
        // written, as the tree below shows.
        EXPECT_FALSE(unpackArchives({{archive, sets / c.name}}, progress, context)) << c.name;
        EXPECT_EQ(errorLines(log), 1) << c.name << "\n" << log.text();
        EXPECT_TRUE(log.has("refused")) << c.name;
        EXPECT_EQ(treeOf(sets / c.name), (std::vector<std::string>{"Presets", "Presets/A.h2p"})) << c.name;
        EXPECT_TRUE(fs::is_regular_file(sets / c.name / "Presets/A.h2p")) << "the link did not become a folder";
    }
    EXPECT_FALSE(fs::exists(temp.path() / "evil"));
    EXPECT_FALSE(fs::exists(temp.path() / "abs-evil"));
    // Seen from Sets/dotdot, "../evil" lands here, and so does "a/../../evil" from Sets/inner.
    EXPECT_FALSE(fs::exists(sets / "evil"));
}

TEST(HostileArchives, LyingSizesAndCorruptDataAreFailuresNotData) {
    TempFolder temp("lying");
    const fs::path archive = temp.path() / "bad.zip";
    RawZip zip;
    // Four items: a wrong CRC over intact data, 20 bytes declared as 6, 4 bytes declared as 2 <<
    // 30, and one honest item.
    zip.addItem({"badcrc.txt", "hello", 0x12345678u, 5});
    zip.addItem({"longer.txt", "twenty bytes of data", RawZip::crcOf("twenty bytes of data"), 6});
    zip.addItem({"huge.bin", "tiny", RawZip::crcOf("tiny"), uint64_t(2) << 30});
    zip.addItem({"good.txt", "good", RawZip::crcOf("good"), 4});
    zip.write(archive);

    LogCapture log;
    ZIP::Reader reader;
    // Opening succeeds: an oversized item is dropped and counted, and the others stay usable.
    ASSERT_TRUE(reader.open(archive, false, kTakeAll));
    EXPECT_EQ(reader.refusedCount(), 1);
    EXPECT_EQ(reader.findEntry("huge.bin"), nullptr) << "a declared 2 GiB item is not listed";
    EXPECT_EQ(log.occurrences("huge.bin"), 1);
    for (const char* name : {"badcrc.txt", "longer.txt"}) {
        log.clear();
        EXPECT_EQ(reader.loadFile(name), std::nullopt) << name;
        EXPECT_FALSE(reader.extractFile(name, temp.path() / name)) << name;
        EXPECT_FALSE(fs::exists(temp.path() / name)) << name;
        // Two lines, because loadFile and extractFile each make one attempt on the cleared log.
        EXPECT_EQ(errorLines(log), 2) << name << ": one line per attempt\n" << log.text();
    }
    // Seven is the declared 6 plus one: reading stops at the first byte too many, not after all
    // 20. The log holds only the lines of longer.txt by now.
    EXPECT_TRUE(log.has("Decompressed lenght is 7 but expected 6."));
    EXPECT_EQ(reader.loadFile("good.txt")->text(), "good");
}

TEST(HostileArchives, TooManyItemsOrTooManyBytesRefuseTheArchive) {
    TempFolder temp("bombs");
    const fs::path many = temp.path() / "many.zip";
    {
        int error = 0;
        zip_t* archive = zip_open(many.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        // The items are empty and stored uncompressed, so the number of entries is what goes
        // beyond the limit.
        for (int i = 0; i < 70000; ++i) {
            const zip_int64_t index =
                zip_file_add(archive, std::to_string(i).c_str(), zip_source_buffer(archive, nullptr, 0, 0), 0);
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        ASSERT_EQ(zip_close(archive), 0);
    }
    LogCapture log;
    ZIP::Reader reader;
    EXPECT_FALSE(reader.open(many, false, kTakeAll));
    EXPECT_TRUE(reader.getEntries().empty());
    // Compares the complete log: one line for the archive, none for single items.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR: zip archive `" + many.string() +
                                                     "' holds 70000 items, more than 65535."}));

    // Each item within the limits, all of them together beyond the total.
    Limits small;
    // Each item has 6 bytes and fits; together they make 12, more than 10.
    small.maxTotalSize = 10;
    setLimitsForTesting(&small);
    const fs::path total = temp.path() / "total.zip";
    RawZip().add("a", "123456").add("b", "123456").write(total);
    log.clear();
    ZIP::Reader second;
    EXPECT_FALSE(second.open(total, false, kTakeAll));
    // Restores the normal limits for the tests that follow. The checks before this point are
    // EXPECTs, since an ASSERT would return early and skip it.
    setLimitsForTesting(nullptr);
    EXPECT_EQ(errorLines(log), 1) << log.text();
    EXPECT_TRUE(second.getEntries().empty());
}

}  // namespace
