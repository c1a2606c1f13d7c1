/*
 * Builds wavetable trees from temporary folders and checks their order, lookups, totals, skipped
 * names and neighbours, then the layout of the record that carries a path. A folder is filled
 * before its Scanned is constructed, because the scan runs once in that constructor. The flat list
 * from names() lets a whole hierarchy be compared in one assertion.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "editors/WaveTableTree.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::TempFolder;

// The names below a node in tree order, folders as "name/" followed by their contents and "..".
void listInto(const WaveTableTree* node, std::vector<std::string>& out) {
    // Siblings are walked by the loop and children by recursion, so an empty level, passed as
    // null, adds nothing.
    for (; node != nullptr; node = node->nextSibling()) {
        out.push_back(node->getOwnName() + (node->isFolder() ? "/" : ""));
        if (node->isFolder()) {
            listInto(node->firstChild(), out);
            out.push_back("..");
        }
    }
}

struct Scanned {
    // The tree is assigned in the body, after folders and files have received their -1; in an
    // initialiser list the scan would run first and those defaults would overwrite its counts.
    explicit Scanned(const std::optional<fs::path>& folder) { tree = WaveTableTree::build(folder, folders, files); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        listInto(tree->firstChild(), out);
        return out;
    }
    std::shared_ptr<WaveTableTree> tree;
    int32_t folders = -1, files = -1;
};

// Extensions in all lower or all upper case count, but the mixed "Pad.Wav" does not, so seven of
// the eleven files remain. The folder total of 2 is "0 Basics" and "deep": the root is not counted
// and branches without wavetables are dropped.
TEST(WaveTableTree, ListsWavetablesCaseIndependentlyFilesBeforeFoldersWithoutEmptyFolders) {
    TempFolder dir("wt");
    for (const char* name : {"b.wav", "A.wav", "Bass.WAV", "lead.wav", "Pad.Wav", "notes.txt", "x.aif", "k.OVM",
                             "0 Basics/Saw.wav", "0 Basics/deep/sine.ovm", "Only Text/readme.txt"})
        dir.write(name, "RIFF");
    fs::create_directories(dir.path() / "Empty" / "Emptier");

    Scanned s(dir.path());
    // With case ignored, "b.wav" comes before "Bass.WAV" because a dot sorts before a letter.
    EXPECT_EQ(s.names(), (std::vector<std::string>{"A.wav", "b.wav", "Bass.WAV", "k.OVM", "lead.wav", "0 Basics/",
                                                   "Saw.wav", "deep/", "sine.ovm", "..", ".."}));
    EXPECT_EQ(s.folders, 2);
    EXPECT_EQ(s.files, 7);
    EXPECT_STREQ(s.tree->getName(), "Wavetables");
    EXPECT_EQ(s.tree->getOwnName(), dir.path().string());
    EXPECT_TRUE(s.tree->isFolder());

    WaveTableTree* sine = s.tree->findByRelativePath("0 Basics/deep/sine.ovm");
    ASSERT_NE(sine, nullptr);
    EXPECT_EQ(sine->getRelativePath(), "0 Basics/deep/sine.ovm");
    EXPECT_EQ(sine->getFullPath(), (dir.path() / "0 Basics" / "deep" / "sine.ovm").string());
    EXPECT_EQ(s.tree->findByPath(sine->getFullPath()), sine);
    EXPECT_EQ(s.tree->findByPath((dir.path() / "Pad.Wav").string()), nullptr);
    EXPECT_EQ(s.tree->getRelativePath(), "");
}

TEST(WaveTableTree, FoldersOfOnlyEmptyFoldersOrAMissingFolderGiveAnEmptyRoot) {
    TempFolder dir("wt");
    fs::create_directories(dir.path() / "a" / "b");
    fs::create_directories(dir.path() / "c");
    EXPECT_EQ(Scanned(dir.path()).tree->getFirstChild(), nullptr);
    vexa_test::LogCapture log;
    Scanned missing(dir.path() / "gone");
    EXPECT_EQ(missing.tree->getFirstChild(), nullptr);
    EXPECT_EQ(missing.files, 0);
    EXPECT_NE(log.text().find("WaveTableTree: cannot read"), std::string::npos);
    Scanned none(std::nullopt);
    EXPECT_EQ(none.tree->getFirstChild(), nullptr);
}

// "loop" leads back to the root from inside it and would recurse without end if followed, and
// "Alias" would list A twice. A link to a file is listed like a file, which makes the third in the
// total.
TEST(WaveTableTree, FolderLinksAreNotFollowedSoACycleIsWalkedOnce) {
    TempFolder dir("wt");
    dir.write("A/one.wav", "x");
    dir.write("A/B/two.wav", "x");
    fs::create_directory_symlink(dir.path(), dir.path() / "A" / "B" / "loop");
    fs::create_directory_symlink(dir.path() / "A", dir.path() / "Alias");
    fs::create_symlink(dir.path() / "A" / "one.wav", dir.path() / "linked.wav");
    Scanned s(dir.path());
    EXPECT_EQ(s.names(), (std::vector<std::string>{"linked.wav", "A/", "one.wav", "B/", "two.wav", "..", ".."}));
    EXPECT_EQ(s.files, 3);
}

TEST(WaveTableTree, UnusableNamesAreSkippedWithALogLine) {
    TempFolder dir("wt");
    dir.write("good.wav", "x");
    dir.write(std::string("bad\nname.wav"), "x");
    // A name that would not fit the record's path field.
    std::string deep;
    // Each folder name has 200 characters, which a file system normally accepts, but the relative
    // path comes to 3 * 201 + 7 = 610 characters, more than the 511 that fit.
    for (int i = 0; i < 3; ++i)
        deep += std::string(200, char('a' + i)) + "/";
    dir.write(deep + "far.wav", "x");
    vexa_test::LogCapture log;
    Scanned s(dir.path());
    EXPECT_EQ(s.names(), (std::vector<std::string>{"good.wav"}));
    EXPECT_NE(log.text().find("unusable name"), std::string::npos);
}

TEST(WaveTableTree, LargeLibraryThresholds) {
    struct Case {
        int32_t folders, files;
        bool large;
    };
    // The limits are inclusive: 120 folders with 8000 files is still small, and passing either
    // limit is enough.
    for (const Case c : {Case{120, 8000, false}, Case{121, 10, true}, Case{3, 8001, true}, Case{0, 0, false}})
        EXPECT_EQ(WaveTableTree::isLarge(c.folders, c.files), c.large) << c.folders << " " << c.files;

    // The scan's totals are what the thresholds see: 121 folders with one file each.
    TempFolder dir("wt");
    for (int i = 0; i < 121; ++i)
        dir.write("F" + std::to_string(i) + "/t.wav", "x");
    Scanned s(dir.path());
    EXPECT_EQ(s.folders, 121);
    EXPECT_EQ(s.files, 121);
    EXPECT_TRUE(WaveTableTree::isLarge(s.folders, s.files));
}

TEST(WaveTableTree, NeighboursInDepthFirstOrder) {
    TempFolder dir("wt");
    for (const char* name : {"top.wav", "A/a1.wav", "A/a2.wav", "A/Sub/s1.wav", "B/b1.wav"})
        dir.write(name, "x");
    Scanned s(dir.path());
    auto at = [&](const char* p) { return s.tree->findByRelativePath(p); };
    auto name = [](const WaveTableTree* n) { return n != nullptr ? n->getOwnName() : std::string("-"); };
    struct Case {
        const char* current;
        const char *previous, *next, *previousOther, *nextOther;
    };
    // Depth-first order here is top, a1, a2, s1, b1. From a2 the previous file is a1, but
    // previousInOtherFolder passes over it, as it shares folder A, and gives top.wav. The ends
    // give null, shown as "-", so wrapping is left to the caller.
    for (const Case c : {Case{"top.wav", "-", "a1.wav", "-", "a1.wav"}, Case{"A/a1.wav", "top.wav", "a2.wav", "top.wav", "s1.wav"},
                         Case{"A/a2.wav", "a1.wav", "s1.wav", "top.wav", "s1.wav"},
                         Case{"A/Sub/s1.wav", "a2.wav", "b1.wav", "a2.wav", "b1.wav"},
                         Case{"B/b1.wav", "s1.wav", "-", "s1.wav", "-"}, Case{"", "-", "top.wav", "-", "top.wav"}}) {
        const auto n = s.tree->collectNeighbours(at(c.current));
        EXPECT_EQ(name(n.first), "top.wav");
        EXPECT_EQ(name(n.last), "b1.wav");
        EXPECT_EQ(name(n.previous), c.previous) << c.current;
        EXPECT_EQ(name(n.next), c.next) << c.current;
        EXPECT_EQ(name(n.previousInOtherFolder), c.previousOther) << c.current;
        EXPECT_EQ(name(n.nextInOtherFolder), c.nextOther) << c.current;
    }
}

TEST(WavetableFileRecord, NewRecordsCarryTheTagAndPathsStopAtTheirField) {
    WavetableFileRecord r;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 512), 4), "rDFS");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.source, 0);
    EXPECT_TRUE(r.setPath("a/b.wav"));
    EXPECT_EQ(r.pathString(), "a/b.wav");
    // A path needs room for its terminator: 512 characters are refused and leave the field empty
    // rather than cut, while 511 fit.
    EXPECT_FALSE(r.setPath(std::string(512, 'x')));
    EXPECT_EQ(r.pathString(), "");
    EXPECT_TRUE(r.setPath(std::string(511, 'x')));
    // An unterminated path from a sender is cut at its field.
    std::memset(r.path, 'y', sizeof(r.path));
    EXPECT_EQ(r.pathString(), std::string(512, 'y'));
}

}  // namespace
