/*
 * Builds folders and ZIP files in a temporary folder and checks that the folder reader, the ZIP
 * reader and the ZIP writer treat names, sizes and errors as expected. Both readers are opened
 * with a path, a flag for including the folder's own name and a skip predicate, and are then used
 * through their common base. The writer is opened on a path that must not exist yet, collects
 * items and produces the file on close or destruction unless it is discarded. Several tests end by
 * listing the folder to show that no temporary files remain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "soundsets/AM_FileArchive.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "SoundsetTestSupport.h"

namespace fs = std::filesystem;
using namespace AM_FileArchive;
using vexa_test::LogCapture;
using vexa_test::TempFolder;
using vexa_test::writeZip;

namespace {

// The predicate answers whether a path is to be skipped, so a constant false keeps every entry.
const Reader::SkipPredicate kTakeAll = [](const fs::path&) { return false; };

// The fields of an entry that can be written down in an expected list; the defaulted comparison
// takes all four into account.
struct Listed {
    std::string path;
    uint64_t size;
    bool hasStat;
    bool isDirectory;
    bool operator==(const Listed&) const = default;
};

// Keeps the reader's own order, so comparing a ZIP listing also checks the order of its items.
// Generic paths use forward slashes on every platform.
std::vector<Listed> listing(const Reader& reader) {
    std::vector<Listed> out;
    for (const Entry& e : reader.getEntries())
        out.push_back({e.path.generic_string(), e.size, e.hasStat, e.isDirectory});
    return out;
}

// GoogleTest finds this through the namespace of Listed and prints readable entries when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << l.path << " (" << l.size << (l.hasStat ? ", stat" : "") << (l.isDirectory ? ", dir" : "") << ")";
}

TEST(ArchiveKinds, ClassifyPathByFolderAndExactExtension) {
    TempFolder temp("kinds");
    // A folder with a ZIP extension: being a folder must count before the extension is looked at.
    fs::create_directories(temp.path() / "x.zip");
    struct Case { fs::path path; int32_t kind; };
    // Apart from the two folders none of these paths exist, so files are classified by name alone.
    // Extensions are case sensitive and only the last one counts, which is why a.zip.txt is no
    // archive.
    for (const Case& c : {Case{temp.path() / "x.zip", Directory}, Case{temp.path() / "Pads.ovra-soundset", Soundset},
                          Case{"Pads.OVRA-SOUNDSET", None}, Case{"fr.ovra-locale", Locale}, Case{"a.zip", Zip},
                          Case{"a.ZIP", None}, Case{"a.zip.txt", None}, Case{temp.path(), Directory}}) {
        EXPECT_EQ(classifyPath(c.path), c.kind) << c.path;
    }
    EXPECT_NE(dynamic_cast<DIR::Reader*>(createReader(temp.path()).get()), nullptr);
    // A locale file is read as a ZIP archive despite its extension.
    EXPECT_NE(dynamic_cast<ZIP::Reader*>(createReader("p.ovra-locale").get()), nullptr);
    EXPECT_EQ(createReader("p.txt"), nullptr);
    // Writers are chosen by the number of the kind; kind 1 has none and gives null.
    EXPECT_EQ(createWriter(3)->getExtension(), ".ovra-soundset");
    EXPECT_EQ(createWriter(4)->getExtension(), ".ovra-locale");
    EXPECT_EQ(createWriter(1), nullptr);
}

// The same content as a folder and as a ZIP file lists the same tree.
TEST(ArchiveReaders, FolderAndZipListTheSameTree) {
    TempFolder temp("readers");
    temp.write("Pads/Presets/A.h2p", "preset A");
    temp.write("Pads/Presets/Empty.h2p", "");
    // A name ending in a slash makes a directory item. The reader lists it without the slash.
    writeZip(temp.path() / "Pads.zip", {{"Presets/", ""}, {"Presets/A.h2p", "preset A"}, {"Presets/Empty.h2p", ""}});

    DIR::Reader folder;
    ASSERT_TRUE(folder.open(temp.path() / "Pads", false, kTakeAll));
    ZIP::Reader zip;
    ASSERT_TRUE(zip.open(temp.path() / "Pads.zip", false, kTakeAll));

    // Directory iteration has no specified order, so the folder listing is sorted before it is
    // compared. The ZIP listing is compared as it comes.
    auto sorted = [](std::vector<Listed> v) {
        std::sort(v.begin(), v.end(), [](const Listed& a, const Listed& b) { return a.path < b.path; });
        return v;
    };
    EXPECT_EQ(listing(zip), (std::vector<Listed>{{"Presets", 0, true, true}, {"Presets/A.h2p", 8, true, false},
                                                  {"Presets/Empty.h2p", 0, true, false}}));
    // Differs from the ZIP listing in one flag: a directory found on disk carries no stat, while a
    // directory item in the ZIP does.
    EXPECT_EQ(sorted(listing(folder)), (std::vector<Listed>{{"Presets", 0, false, true}, {"Presets/A.h2p", 8, true, false},
                                                            {"Presets/Empty.h2p", 0, true, false}}));
    for (Reader* reader : {static_cast<Reader*>(&folder), static_cast<Reader*>(&zip)}) {
        // Backslashes in a requested name are matched against the entry stored with forward
        // slashes.
        const Entry* found = reader->findEntry("Presets\\A.h2p");
        ASSERT_NE(found, nullptr);
        // Holds for the folder as well, where no archive has stored a checksum.
        EXPECT_EQ(found->crc, vexa_test::RawZip::crcOf("preset A"));
        std::optional<AM_FileView> view = reader->loadFile("Presets/A.h2p");
        ASSERT_TRUE(view);
        EXPECT_EQ(view->text(), "preset A");
    }
}

TEST(ArchiveReaders, UnknownNamesAndExtractionOntoExistingFiles) {
    TempFolder temp("extract");
    temp.write("Pads/Presets/A.h2p", "preset A");
    writeZip(temp.path() / "Pads.zip", {{"Presets/A.h2p", "preset A"}});
    const fs::path existing = temp.write("out/A.h2p", "mine");

    DIR::Reader folder;
    folder.open(temp.path() / "Pads", false, kTakeAll);
    ZIP::Reader zip;
    zip.open(temp.path() / "Pads.zip", false, kTakeAll);
    {
        LogCapture log;
        EXPECT_EQ(zip.loadFile("Presets/B.h2p"), std::nullopt);
        EXPECT_EQ(folder.loadFile("Presets/B.h2p"), std::nullopt);
        EXPECT_EQ(log.text(), "") << "a name that is not listed is no error";
    }
    for (Reader* reader : {static_cast<Reader*>(&folder), static_cast<Reader*>(&zip)}) {
        // The refusal has to come before anything is written, so the existing file still reads
        // mine afterwards.
        EXPECT_FALSE(reader->extractFile("Presets/A.h2p", existing));
        EXPECT_EQ(reader->lastError(), "Destination file '" + existing.string() + "' already exists.");
        EXPECT_EQ(TempFolder::read(existing), "mine");
        // A missing parent folder is reported and not created.
        EXPECT_FALSE(reader->extractFile("Presets/A.h2p", temp.path() / "none/A.h2p"));
        EXPECT_EQ(reader->lastError(), "Destination parent directory '" + (temp.path() / "none").string() +
                                           "' does not exist.");
        // Each reader needs a name of its own, or the second would fail on the file extracted by
        // the first.
        const fs::path fresh = temp.path() / "out" / (reader == &zip ? "zip.h2p" : "dir.h2p");
        EXPECT_TRUE(reader->extractFile("Presets/A.h2p", fresh));
        EXPECT_EQ(TempFolder::read(fresh), "preset A");
    }
    // Asking to load an unlisted name is silent, but extracting one is a failure with a message.
    EXPECT_FALSE(zip.extractFile("Presets/B.h2p", temp.path() / "out/B.h2p"));
    EXPECT_EQ(zip.lastError(), "Could not read file 'Presets/B.h2p' from archive.");
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(temp.path() / "out"))
        left.push_back(item.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"A.h2p", "dir.h2p", "zip.h2p"})) << "no temporary file stays behind";
}

TEST(ArchiveReaders, ZipWithoutDirectoryItemsAndFolderWithOwnEntry) {
    TempFolder temp("nodirs");
    writeZip(temp.path() / "flat.zip", {{"Presets/Sub/A.h2p", "a"}, {"config.json", "{}"}});
    ZIP::Reader zip;
    ASSERT_TRUE(zip.open(temp.path() / "flat.zip", false, kTakeAll));
    // Parent folders that have no item of their own in the archive are not made up from the file
    // names.
    EXPECT_EQ(listing(zip), (std::vector<Listed>{{"Presets/Sub/A.h2p", 1, true, false}, {"config.json", 2, true, false}}));

    temp.write("Sets/Pads/Presets/A.h2p", "a");
    DIR::Reader folder;
    // The trailing slash leaves the path without a last component, yet the entries must still
    // begin with Pads.
    ASSERT_TRUE(folder.open((temp.path() / "Sets/Pads").string() + "/", true, kTakeAll));
    // Guards the call of front below, which needs at least one entry.
    ASSERT_FALSE(folder.getEntries().empty());
    EXPECT_EQ(folder.getEntries().front().path, "Pads");
    for (const Entry& e : folder.getEntries())
        EXPECT_EQ(e.path.begin()->string(), "Pads") << e.path;

    DIR::Reader skipping;
    // Skipping the files leaves their folder in the listing, even though it now appears empty.
    skipping.open(temp.path() / "Sets/Pads", false, [](const fs::path& p) { return p.extension() == ".h2p"; });
    EXPECT_EQ(listing(skipping), (std::vector<Listed>{{"Presets", 0, false, true}}));
}

TEST(ArchiveReaders, FolderReaderLeavesLinksOut) {
    TempFolder temp("links");
    const fs::path secret = temp.write("secret.txt", "private");
    temp.write("Pads/Presets/A.h2p", "a");
    fs::create_symlink(secret, temp.path() / "Pads/Presets/link.h2p");
    // This link points back to a parent of the folder being read, so following it would descend
    // without end.
    fs::create_directory_symlink(temp.path(), temp.path() / "Pads/loop");
    DIR::Reader folder;
    folder.open(temp.path() / "Pads", false, kTakeAll);
    std::vector<std::string> names;
    for (const Entry& e : folder.getEntries())
        names.push_back(e.path.generic_string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Presets", "Presets/A.h2p"}));
    // The file exists at that relative path, but a name is served only if it is among the listed
    // entries.
    EXPECT_EQ(folder.loadFile("../secret.txt"), std::nullopt);
}

TEST(ArchiveWriter, CreatesNewArchivesOnlyAndRefusesDuplicates) {
    TempFolder temp("writer");
    const fs::path existing = temp.write("old.zip", "not mine to replace");
    ZIP::Writer writer(".zip");
    {
        LogCapture log;
        EXPECT_FALSE(writer.open(existing));
        EXPECT_TRUE(log.hasLine("ERROR: Archive " + existing.string() + " already exists."));
    }
    const fs::path path = temp.path() / "new.zip";
    ASSERT_TRUE(writer.open(path));
    {
        LogCapture log;
        // A second open is refused and leaves the first archive in place, so the items below still
        // go to new.zip.
        EXPECT_FALSE(writer.open(temp.path() / "other.zip"));
        EXPECT_TRUE(log.hasLine("ERROR: Zip archive already open at " + path.string() + "."));
    }
    EXPECT_FALSE(fs::exists(path)) << "nothing appears at the path before the archive is written";
    // The two contents differ in length, so both the size and the text tell which one ended up in
    // the archive. They are declared outside the inner blocks because the writer may still need
    // the bytes until it has written them.
    const std::vector<char> first{'1'}, second{'2', '2'};
    EXPECT_TRUE(writer.addDirectory("Presets"));
    EXPECT_TRUE(writer.addBytes("Presets\\B.h2p", first, false));
    {
        LogCapture log;
        // The earlier name used a backslash and this one a slash. Both mean the same item, so
        // without the replace flag the second is refused.
        EXPECT_FALSE(writer.addBytes("Presets/B.h2p", second, false));
        EXPECT_TRUE(log.has("zip_file_add failed"));
    }
    EXPECT_TRUE(writer.addBytes("Presets/B.h2p", second, true));
    // A null pointer is accepted together with a length of 0 and gives an empty file.
    EXPECT_TRUE(writer.addData("empty.txt", nullptr, 0, false));
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(TempFolder::read(existing), "not mine to replace");

    // The replaced item appears once and keeps its place between the other two.
    EXPECT_EQ(vexa_test::zipNames(path), (std::vector<std::string>{"Presets/", "Presets/B.h2p", "empty.txt"}));
    ZIP::Reader reader;
    ASSERT_TRUE(reader.open(path, false, kTakeAll));
    EXPECT_EQ(reader.loadFile("Presets/B.h2p")->text(), "22");
    EXPECT_EQ(listing(reader), (std::vector<Listed>{{"Presets", 0, true, true}, {"Presets/B.h2p", 2, true, false},
                                                    {"empty.txt", 0, true, false}}));
    std::vector<std::string> files;
    for (const auto& item : fs::directory_iterator(temp.path()))
        files.push_back(item.path().filename().string());
    std::sort(files.begin(), files.end());
    // The refused other.zip has left no trace, and neither has any intermediate file.
    EXPECT_EQ(files, (std::vector<std::string>{"new.zip", "old.zip"}));
}

TEST(ArchiveWriter, CommitWritesWhatWasAddedAndDiscardLeavesNothing) {
    TempFolder temp("commit");
    const fs::path path = temp.path() / "a.ovra-soundset";
    {
        const std::vector<char> other{'o'};  // held until the writer has written it
        // Declared after other, so it is destroyed first and can still read those bytes when its
        // destructor writes the archive.
        ZIP::Writer writer(".ovra-soundset");
        ASSERT_TRUE(writer.open(path));
        std::vector<char> bytes(1000, 'x');
        EXPECT_TRUE(writer.addBytes("one", bytes, false));
        const std::vector<char> big(100000, 'b');
        EXPECT_TRUE(writer.addBytes("big", big, false));
        ASSERT_TRUE(writer.commit());
        bytes.assign(1000, 'y');  // the committed item no longer needs the bytes
        EXPECT_TRUE(writer.addFile("two", temp.write("src.txt", "from a file"), false));
        // Only the finished commit counts; the file added since then is still pending.
        EXPECT_EQ(writer.commitCount(), 1);
        // Names stay unique across commits, and a replacement replaces the committed item.
        EXPECT_TRUE(writer.addDirectory("dir"));
        EXPECT_TRUE(writer.commit());
        {
            LogCapture log;
            // The item was committed earlier and is no longer pending, yet its name remains taken;
            // the same goes for the directory below.
            EXPECT_FALSE(writer.addBytes("one", other, false));
            EXPECT_FALSE(writer.addDirectory("dir"));
            EXPECT_EQ(log.occurrences("File already exists"), 2) << log.text();
        }
        EXPECT_TRUE(writer.addBytes("one", other, true));
        EXPECT_TRUE(writer.addBytes("three", other, false));
    }  // deleting an open writer writes the archive
    // The first item added was one, but its replacement is stored anew and therefore comes after
    // dir/.
    EXPECT_EQ(vexa_test::zipNames(path), (std::vector<std::string>{"big", "two", "dir/", "one", "three"}));
    ZIP::Reader reader;
    ASSERT_TRUE(reader.open(path, false, kTakeAll));
    EXPECT_EQ(reader.loadFile("one")->text(), "o");
    EXPECT_EQ(reader.loadFile("two")->text(), "from a file");
    EXPECT_EQ(reader.loadFile("big")->size(), 100000u);
    // A run of 100000 equal bytes shrinks to far less than 1000, so a larger size here would mean
    // it was stored unpacked.
    EXPECT_LT(reader.findEntry("big")->compressedSize, 1000u) << "copied between parts without losing its compression";

    const fs::path dropped = temp.path() / "b.zip";
    ZIP::Writer writer(".zip");
    ASSERT_TRUE(writer.open(dropped));
    const std::vector<char> bytes{'z'};
    writer.addBytes("z", bytes, false);
    // Committing first shows that discard also drops what has already been committed, not only
    // pending items.
    writer.commit();
    writer.discard();
    std::vector<std::string> files;
    // The writer still exists at this point, so the listing would also show temporary files
    // waiting for its destructor. The src.txt in it is the source file added to the first archive.
    for (const auto& item : fs::directory_iterator(temp.path()))
        files.push_back(item.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.ovra-soundset", "src.txt"}));
}

}  // namespace
