// The walk of the library's folders: links never lead it out of its roots nor list a preset
// twice, folder and file names keep every character the file system allows, and a file that is
// cut short or removed while the scan reads it is left out cleanly.
#include <gtest/gtest.h>

#include "LibraryTestSupport.h"
#include "presetdb/AM_DatabaseNames.h"
#include "support/LogCapture.h"

using namespace library_test;
namespace pt = preset_tree;

namespace {

int64_t count(const Database::Impl& library, const std::string& where) {
    return value(library.connection(), "SELECT COUNT(*) FROM main.presets WHERE " + where + ";");
}

}  // namespace

TEST(LibraryWalk, LinksAndOddNamesListEachPresetOnceUnderItsOwnPath) {
    LibraryFolder folder;
    const int presets = 60;
    pt::writePresetTree(folder.root(), presets, false);
    vexa_test::TempFolder outside;
    pt::writeFile(outside.path() / "Outside.h2p", pt::presetText(1));
    const fs::path odd = folder.root() / "AC\\DC";
    fs::create_directories(odd / "Sub");
    pt::writeFile(odd / "Sub" / "Back\\slash.h2p", pt::presetText(2));
    const std::string latin1 = std::string("Caf") + '\xE9';  // not UTF-8
    pt::writeFile(folder.root() / (latin1 + ".h2p"), pt::presetText(3));
    for (const auto& [link, target] : std::vector<std::pair<fs::path, fs::path>>{
             {folder.root() / "Bank 0" / "Up", folder.folder()},            // an ancestor of the root
             {folder.root() / "Everything", "/"},                             // the whole disk
             {folder.root() / "Home", outside.path()},                        // a folder elsewhere
             {folder.root() / "Again", folder.root() / "Bank 1"},             // a folder of the root
         })
        fs::create_directory_symlink(target, link);
    fs::create_symlink("/etc/passwd", folder.root() / "Passwords.h2p");
    fs::create_symlink(folder.root() / pt::folderOf(0) / (pt::nameOf(0) + ".h2p"), folder.root() / "Twice.h2p");

    vexa_test::LogCapture log;
    auto database = folder.open(realScan());
    Database::Impl& library = *database->impl();
    waitForScan(library);
    EXPECT_EQ(library.getScanState(), 0);
    EXPECT_EQ(count(library, "1"), presets + 2) << "every preset once, nothing from outside the root";
    EXPECT_EQ(count(library, "name IN ('Outside', 'Passwords', 'Twice')"), 0);
    EXPECT_EQ(count(library, "path GLOB '*Up*' OR path GLOB '*Everything*' OR path GLOB '*Home*' OR path GLOB '*Again*'"), 0);
    EXPECT_TRUE(log.has("is a link; the library lists what lies in its own folders and does not follow it."));

    // The folder with a backslash is one folder, and its preset leads back to its file.
    const std::optional<int64_t> slash = library.findPresetID(odd / "Sub" / "Back\\slash.h2p");
    ASSERT_TRUE(slash);
    const std::unique_ptr<AM_Presets::PresetListItemData> row = library.getPreset(*slash);
    EXPECT_EQ(row->getPath(), odd / "Sub" / "Back\\slash.h2p");
    EXPECT_EQ(value(library.connection(), "SELECT COUNT(*) FROM main.dirCache WHERE dbPath='Local\\" + AM_Presets::storedName("AC\\DC") +
                                              "' AND level=2;"), 1);
    EXPECT_TRUE(database->hasFolder(odd / "Sub"));

    // The name that is not UTF-8 is stored as valid UTF-8 and leads back to the same file.
    const std::optional<int64_t> cafe = library.findPresetID(folder.root() / (latin1 + ".h2p"));
    ASSERT_TRUE(cafe);
    const std::unique_ptr<AM_Presets::PresetListItemData> cafeRow = library.getPreset(*cafe);
    EXPECT_EQ(cafeRow->getPath(), folder.root() / (latin1 + ".h2p"));
    EXPECT_TRUE(fs::exists(cafeRow->getPath()));
    EXPECT_EQ(AM_Presets::PresetRowWideName(*cafeRow).find(L'\uFFFD'), std::wstring::npos) << "no broken UTF-8 in the stored name";
}

TEST(LibraryWalk, StoredNamesLeadBackToEveryName) {
    const std::string names[] = {
        "Plain", "AC\\DC", "\\\\", std::string("Caf") + '\xE9', "\xC3\xA9t\xC3\xA9", "\xEF\xBC\xBC",  // U+FF3C itself
        "\xEF\x9C\x80x",                                                                         // U+F700 itself
        "\xEF\x9E\x80", std::string("\xC0\xAF"), std::string("\xED\xA0\x80"), std::string("a\xF4\x90\x80\x80"), "\xFF\xFE",
    };
    for (const std::string& name : names) {
        const std::string stored = AM_Presets::storedName(name);
        EXPECT_EQ(AM_Presets::fileSystemName(stored), name) << name;
        EXPECT_EQ(stored.find('\\'), std::string::npos) << name;
    }
    EXPECT_EQ(AM_Presets::storedName("Plain"), "Plain");
    EXPECT_EQ(AM_Presets::storedName("AC\\DC"), "AC\xEF\xBC\xBC" "DC");
}

TEST(LibraryWalk, FilesCutShortOrRemovedWhileTheScanReadsThemAreLeftOut) {
    LibraryFolder folder;
    pt::writePresetTree(folder.root(), 30, false);
    auto database = folder.open(realScan());
    Database::Impl& library = *database->impl();
    waitForScan(library);
    ScanGate gate(library, AM_Presets::kStateFoldersWalked);
    vexa_test::LogCapture log;
    ASSERT_TRUE(library.startScan(false, false, 0));
    gate.waitUntilReached();
    // Found by the walk, changed before they are read.
    const fs::path cut = folder.root() / pt::folderOf(1) / (pt::nameOf(1) + ".h2p");
    const fs::path emptied = folder.root() / pt::folderOf(2) / (pt::nameOf(2) + ".h2p");
    const fs::path removed = folder.root() / pt::folderOf(3) / (pt::nameOf(3) + ".h2p");
    fs::resize_file(cut, 20);
    fs::resize_file(emptied, 0);
    fs::remove(removed);
    gate.open();
    waitForScan(library);
    EXPECT_EQ(library.getScanState(), 0);
    EXPECT_EQ(count(library, "1"), 27) << "the scan rewrote the rows without the three";
    EXPECT_TRUE(log.has("Preset file '" + cut.string() + "' is left out: its metadata block has no end (the file may be cut short)."));
    EXPECT_TRUE(log.has("Preset file '" + emptied.string() + "' is left out: it is empty."));
    EXPECT_TRUE(log.has("Preset file '" + removed.string() + "' is left out: it cannot be opened"));
}
