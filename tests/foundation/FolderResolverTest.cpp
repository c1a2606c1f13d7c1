/*
 * Checks where the folder resolver finds the product's data folder and which paths it returns for
 * the different kinds of content. The fixture builds a plug-in bundle in a temporary folder and
 * points the library path and the machine settings there, so that the search depends on what a
 * test creates. Tests then add folders, links and stored DataPath values and compare the resolved
 * paths. ScriptedDialogs stands in for the system's dialogs when the user is asked for the folder,
 * and the path stored that way is found again by the normal search. The overrides and the user's
 * settings file outlive a test, so SetUp and TearDown both clear the stored value.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "platform/AM_Library.h"
#include "platform/AM_NativeDialogs.h"
#include "platform/AM_Settings.h"
#include "support/OtherUser.h"
#include "support/TempFolder.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;

namespace {

using vexa_test::LogCapture;

const std::string kUserKey = "Software\\OVRA\\VexaKT";

// A plug-in bundle in a temporary folder, with the resolver looking at its library file and at a
// machine settings folder of its own.
class FolderResolverTest : public ::testing::Test {
protected:
    vexa_test::TempFolder root{"resolver"};
    fs::path top, bundle;

    void SetUp() override {
        // Canonical, because resolved paths are compared literally; a temporary folder reached
        // through a link would otherwise give two spellings of one place.
        top = fs::canonical(root.path());
        bundle = top / "VexaKT.vst3/Contents/x86_64-linux";
        root.write("VexaKT.vst3/Contents/x86_64-linux/VexaKT.so", "not really a library");
        AM_Platform::setLibraryPathOverride(bundle / "VexaKT.so");
        AM_Platform::setMachineSettingsFolder(top / "etc");
        fs::remove(AM_Platform::settingsFile(AM_Platform::SettingsScope::CurrentUser, kUserKey));
    }
    void TearDown() override {
        AM_Platform::setLibraryPathOverride({});
        AM_Platform::setMachineSettingsFolder({});
        fs::remove(AM_Platform::settingsFile(AM_Platform::SettingsScope::CurrentUser, kUserKey));
    }

    // The Data entry is what makes a folder count as a data folder. The argument is returned so
    // that creating and naming it fit in one statement.
    static fs::path dataFolder(const fs::path& where) {
        fs::create_directories(where / "Data");
        return where;
    }
    // This value names the data folder itself. ASSERT_TRUE returns from the function it stands in,
    // so it needs a void function, and the calling test carries on after a failure.
    static void setUserDataPath(const fs::path& folder) {
        ASSERT_TRUE(AM_Platform::writeSetting(AM_Platform::SettingsScope::CurrentUser, kUserKey, "DataPath", folder.string()));
    }
    // Unlike the user's value, this one names the folder above: for common/VexaKT.data it stores
    // common.
    static void setMachineDataPath(const fs::path& folder) {
        ASSERT_TRUE(AM_Platform::writeSetting(AM_Platform::SettingsScope::LocalMachine, "Software\\OVRA\\VST", "DataPath",
                                              folder.string()));
    }
    static SPath find(int32_t type, int32_t domain = kDomainUser, const std::string& folder = "", int32_t mode = 0) {
        return SFindDirectory(type, domain, "OVRA", "VexaKT", folder, mode);
    }
};

TEST_F(FolderResolverTest, EveryDataFolderKindResolvesInEachMode) {
    const fs::path d = dataFolder(bundle / "VexaKT.data");
    struct Case { int32_t type, domain; std::string folder, relative; };
    // Domain 0 uses the product name where a folder needs one, as in UserPresets/VexaKT; domain 1
    // takes the name passed in, as in Presets/X. For kDirNKS the name is an optional extra level.
    const std::vector<Case> cases = {
        {kDirData, 0, "", "Data"},
        {kDirPresets, 0, "", "UserPresets/VexaKT"},
        {kDirPresets, 1, "X", "Presets/X"},
        {kDirModules, 0, "", "Modules"},
        {kDirNKS, 0, "", "NKS"},
        {kDirNKS, 0, "Vexa", "NKS/Vexa"},
        {kDirMetaAssignment, 0, "", "MetaAssignment"},
        {kDirTunefiles, 0, "", "Tunefiles"},
        {kDirCCMaps, 0, "", "CCMaps"},
        {kDirSupport, 0, "", "Support"},
        {kDirDocumentation, 0, "", "Documentation"},
        {kDirPresetDatabase, 0, "", "PresetDatabase"},
        {kDirWavetables, 0, "", "Wavetables"},
        {kDirNKSPreviews, 0, "", "NKS/.previews"},
        {kDirBackups, 0, "", "Backups"},
        {kDirReceipts, 0, "", "Receipts"},
        {kDirThemes, 0, "", "Support/Themes"},
        {kDirLocale, 0, "", "Locale"},
        {kDirMidiPrograms, 0, "", "Presets/VexaKT/MIDI Programs"},
        {kDirMidiPrograms, 1, "X", "Presets/X/MIDI Programs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " " + c.relative);
        const fs::path expected = d / c.relative;
        // Data is there from the setup; the other folders first appear when their own case creates
        // them. The order of the lookups below matters: the modes that create nothing come first,
        // because after kCreateIfMissing the folder exists and they could no longer show that.
        const bool existedBefore = fs::exists(expected);
        EXPECT_EQ(find(c.type, c.domain, c.folder, kPathEvenIfMissing), expected);
        EXPECT_EQ(fs::exists(expected), existedBefore) << "mode 2 creates nothing";
        EXPECT_EQ(find(c.type, c.domain, c.folder, kOnlyIfExisting), existedBefore ? SPath(expected) : std::nullopt);
        EXPECT_EQ(find(c.type, c.domain, c.folder, kCreateIfMissing), expected);
        EXPECT_TRUE(fs::is_directory(expected));
        EXPECT_EQ(find(c.type, c.domain, c.folder, 7), expected) << "unknown modes create";
    }
}

TEST_F(FolderResolverTest, AReadOnlyDataFolderSendsWhatIsWrittenToAPerUserFolder) {
    const fs::path d = dataFolder(bundle / "VexaKT.data");
    fs::create_directories(d / "Presets/VexaKT/MIDI Programs");
    root.write("VexaKT.vst3/Contents/x86_64-linux/VexaKT.data/Support/Themes/Shipped.txt", "shipped");
    vexa_test::TempFolder home("user");
    vexa_test::giveToOtherUser(home.path());
    vexa_test::openPathToEveryone(home.path());
    vexa_test::openPathToEveryone(bundle);
    // Comes after the shipped files are in place, since nothing can be written here by an ordinary
    // user afterwards. The paths above were opened so that the other user can reach both the
    // bundle and its own home.
    vexa_test::makeReadOnly(top / "VexaKT.vst3");
    const fs::path share = home.path() / "share", user = share / "VexaKT";
    // Permission bits do not stop the superuser, so the read-only case has to run as someone else.
    // XDG_DATA_HOME is set to share, which makes share/VexaKT the folder for what is written.
    const bool held = vexa_test::runAsOtherUser([&] {
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", share.c_str(), 1);
        LogCapture log;
        // Nothing written yet: the shipped folder is read where it is.
        EXPECT_EQ(find(kDirThemes, kDomainUser, "", kOnlyIfExisting), d / "Support/Themes");
        struct Case { int32_t type, domain; std::string relative; };
        for (const Case& c : {Case{kDirSupport, kDomainUser, "Support"}, Case{kDirThemes, kDomainUser, "Support/Themes"},
                              Case{kDirPresets, kDomainUser, "UserPresets/VexaKT"},
                              Case{kDirPresetDatabase, kDomainUser, "PresetDatabase"},
                              Case{kDirBackups, kDomainUser, "Backups"}}) {
            SCOPED_TRACE(c.relative);
            EXPECT_EQ(find(c.type, c.domain, "", kCreateIfMissing), user / c.relative);
            EXPECT_TRUE(fs::is_directory(user / c.relative));
            // Support/Themes shows the order: before the loop this mode gave the shipped folder
            // under d, and once the user's own exists it wins.
            EXPECT_EQ(find(c.type, c.domain, "", kOnlyIfExisting), user / c.relative) << "read back from there first";
        }
        // What the install ships stays where it is.
        EXPECT_EQ(find(kDirMidiPrograms, kDomainUser, "", kOnlyIfExisting), d / "Presets/VexaKT/MIDI Programs");
        EXPECT_EQ(find(kDirPresets, kDomainShared, "VexaKT", kOnlyIfExisting), d / "Presets/VexaKT");
        EXPECT_EQ(find(kDirData, kDomainUser, "", kOnlyIfExisting), d / "Data");
        EXPECT_EQ(log.occurrences("is not writable: what VexaKT writes goes to '" + user.string() + "'"), 1)
            << log.text();
    });
    // The install must be writable again for the last check, and for the temporary folder to be
    // removed.
    vexa_test::makeWritable(top / "VexaKT.vst3");
    EXPECT_TRUE(held);
    EXPECT_FALSE(fs::exists(d / "Support/Themes/.keep"));
    // A writable data folder keeps everything inside.
    EXPECT_EQ(find(kDirSupport, kDomainUser, "", kCreateIfMissing), d / "Support");
}

TEST_F(FolderResolverTest, FoldersOutsideTheDataFolderAndUnassignedKinds) {
    // No data folder at all: the known folders and the library file still resolve.
    const fs::path home = vexa_test::testHome();
    EXPECT_EQ(find(kDirDocuments, 0), home / "Documents");
    EXPECT_TRUE(fs::is_directory(home / "Documents"));
    EXPECT_EQ(find(kDirDesktop), home / "Desktop");
    EXPECT_EQ(find(kDirDownloads), home / "Downloads");
    EXPECT_EQ(find(kDirLibraryFile), bundle / "VexaKT.so");
    EXPECT_EQ(AM_STD::getProductFolder(kDirLibraryFile, 0, nullptr, kOnlyIfExisting), bundle / "VexaKT.so");
    EXPECT_EQ(find(kDirDocuments, 2), std::nullopt);
    EXPECT_EQ(find(kDirDocuments, 1), std::nullopt) << "Linux has no shared documents folder";

    LogCapture log;
    // The six plain numbers are kinds with no folder. kDirData and kDirSupport are known kinds,
    // but they need a data folder and this test makes none. The casts give the braced list a
    // single element type, which the loop requires.
    for (int32_t type : {9, 10, 17, 18, 25, -1, int32_t(kDirData), int32_t(kDirSupport)})
        EXPECT_EQ(find(type), std::nullopt) << type;
    EXPECT_EQ(AM_STD::getProductFolder(kDirData, 0, nullptr, 0), std::nullopt);
    EXPECT_EQ(log.text(), "") << "nothing found is not an error";
}

TEST_F(FolderResolverTest, DataFolderSearchFollowsItsOrder) {
    // All five places are filled up front, then the winner is knocked out step by step: beside the
    // library, the .lnk link, the user's setting, the machine setting, and last a neighbour of
    // another product's link target.
    const fs::path beside = dataFolder(bundle / "VexaKT.data");
    const fs::path linked = dataFolder(top / "linked" / "VexaKT.data");
    fs::create_directory_symlink(linked, bundle / "VexaKT.data.lnk");
    const fs::path user = dataFolder(top / "user" / "VexaKT.data");
    setUserDataPath(user);
    const fs::path machine = dataFolder(top / "common" / "VexaKT.data");
    setMachineDataPath(top / "common");
    const fs::path sibling = dataFolder(top / "other" / "VexaKT.data");
    // Vexa2.data has no Data entry and is never a result; it only leads the search to top/other,
    // where VexaKT.data lies beside it.
    fs::create_directories(top / "other" / "Vexa2.data");
    fs::create_directory_symlink(top / "other" / "Vexa2.data", bundle / "Vexa2.data.lnk");

    EXPECT_EQ(SFindDataFolder("VexaKT"), beside);
    fs::remove_all(beside / "Data");
    EXPECT_EQ(SFindDataFolder("VexaKT"), linked) << "a folder without Data is no data folder";
    fs::remove(bundle / "VexaKT.data.lnk");
    EXPECT_EQ(SFindDataFolder("VexaKT"), user) << "the user's value wins over the common one";
    fs::remove(AM_Platform::settingsFile(AM_Platform::SettingsScope::CurrentUser, kUserKey));
    EXPECT_EQ(SFindDataFolder("VexaKT"), machine) << "the common value names the folder that holds the data folder";
    fs::remove_all(machine / "Data");
    EXPECT_EQ(SFindDataFolder("VexaKT"), sibling) << "another product's link finds ours beside its target";
    fs::remove_all(sibling);
    EXPECT_EQ(SFindDataFolder("VexaKT"), std::nullopt);
    EXPECT_EQ(SFindDataFolder(""), std::nullopt);
}

TEST_F(FolderResolverTest, ACandidateNeedsTheExactNameAndADataEntry) {
    // Each of the two neighbours fails one condition: this one has Data but the wrong case in its
    // name, the next has the right name but no Data. The search passes both and reaches the user's
    // setting.
    dataFolder(bundle / "vexakt.data");
    fs::create_directories(bundle / "VexaKT.data");  // no "Data" inside
    const fs::path user = dataFolder(top / "user" / "VexaKT.data");
    setUserDataPath(user);
    EXPECT_EQ(SFindDataFolder("VexaKT"), user);
    EXPECT_FALSE(SIsDataFolder("VexaKT", bundle / "vexakt.data"));
    EXPECT_FALSE(SIsDataFolder("VexaKT", bundle / "VexaKT.data"));
    EXPECT_TRUE(SIsDataFolder("VexaKT", user));

    // A stored value that is no data folder, and a link that leads nowhere, count as absent.
    setUserDataPath(top / "nowhere" / "VexaKT.data");
    fs::create_directory_symlink(top / "missing" / "VexaKT.data", bundle / "VexaKT.data.lnk");
    EXPECT_EQ(SFindDataFolder("VexaKT"), std::nullopt);
}

TEST_F(FolderResolverTest, LinksInsideTheDataFolderAreFollowedToFoldersOnly) {
    const fs::path d = dataFolder(bundle / "VexaKT.data");
    const fs::path elsewhere = top / "big-disk" / "Wavetables";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, d / "Wavetables");
    EXPECT_EQ(fs::canonical(*find(kDirWavetables, 0, "", kOnlyIfExisting)), elsewhere);

    root.write("file.txt", "x");
    fs::create_symlink(top / "file.txt", d / "Backups");
    EXPECT_EQ(find(kDirBackups), std::nullopt) << "a link to a file is no folder";

    fs::create_symlink(top / "gone", d / "Receipts");
    LogCapture log;
    EXPECT_EQ(find(kDirReceipts), std::nullopt);
    EXPECT_TRUE(log.has("link to nothing")) << log.text();
    EXPECT_FALSE(fs::exists(top / "gone")) << "a broken link is not made real";
}

TEST_F(FolderResolverTest, OutsideNamesNeverLeaveTheirFolder) {
    const fs::path d = dataFolder(bundle / "VexaKT.data");
    LogCapture log;
    for (const std::string& name : std::vector<std::string>{"../../escape", "..", "a/b", "bad\nname"}) {
        EXPECT_EQ(find(kDirPresets, 1, name), std::nullopt) << name;
        EXPECT_EQ(find(kDirNKS, 0, name), std::nullopt) << name;
        EXPECT_EQ(SFindModuleDirectory(0, "OVRA", "VexaKT", "", name), std::nullopt) << name;
    }
    EXPECT_FALSE(fs::exists(d / "escape"));
    // Two steps up from Presets, NKS or Modules leave the data folder: d/Presets/../../escape is
    // bundle/escape. From a folder one level deeper the same name would end at d/escape.
    EXPECT_FALSE(fs::exists(bundle / "escape"));
    EXPECT_TRUE(log.has("refused folder name")) << log.text();
}

TEST_F(FolderResolverTest, ModuleFolders) {
    const fs::path d = dataFolder(bundle / "VexaKT.data");
    // Tuning is a special name that maps to Tunefiles; OSC1 goes to a folder of the same name
    // under Modules, which is created if missing.
    EXPECT_EQ(SFindModuleDirectory(0, "OVRA", "VexaKT", "", "Tuning"), d / "Tunefiles");
    EXPECT_EQ(SFindModuleDirectory(0, "OVRA", "VexaKT", "", "OSC1"), d / "Modules" / "OSC1");
    EXPECT_TRUE(fs::is_directory(d / "Modules" / "OSC1"));

    root.write("VexaKT.vst3/Contents/x86_64-linux/VexaKT.data/Modules/VCF1", "a file in the way");
    LogCapture log;
    EXPECT_EQ(SFindModuleDirectory(0, "OVRA", "VexaKT", "", "VCF1"), std::nullopt);
    EXPECT_TRUE(log.has("could not resolve link or link is not a directory")) << log.text();

    fs::remove_all(d);
    EXPECT_EQ(SFindModuleDirectory(0, "OVRA", "VexaKT", "", "OSC1"), std::nullopt);
    EXPECT_TRUE(log.has("Error(SFindModuleDirectory): could not find module dir ''")) << log.text();
}

// Answers the dialogs from a script and records what was asked.
class ScriptedDialogs : public AM_Platform::NativeDialogs {
public:
    std::deque<std::optional<int>> answers;
    std::deque<std::optional<fs::path>> picks;
    std::vector<std::string> boxes;  // "title|text|buttons|icon"
    std::vector<std::optional<fs::path>> pickerStarts;

    // Registers itself for the whole process and clears the registration when destroyed, so two
    // must not be alive at once: the end of the inner one would unhook the outer.
    ScriptedDialogs() { AM_Platform::setNativeDialogs(this); }
    ~ScriptedDialogs() override { AM_Platform::setNativeDialogs(nullptr); }

    bool available() const override { return true; }
    std::optional<int> messageBox(const std::string& title, const std::string& text, int buttons, int icon) override {
        boxes.push_back(title + "|" + text + "|" + std::to_string(buttons) + "|" + std::to_string(icon));
        // An empty script answers like a closed box, so a question the test did not expect ends
        // the dialog instead of blocking the run.
        if (answers.empty())
            return std::nullopt;
        std::optional<int> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<fs::path> pickFolder(const std::string& title, const std::optional<fs::path>& start) override {
        EXPECT_EQ(title, "Select VexaKT.data");
        pickerStarts.push_back(start);
        if (picks.empty())
            return std::nullopt;
        std::optional<fs::path> pick = picks.front();
        picks.pop_front();
        return pick;
    }
};

// Reads the setting directly, not through the search, so tests see exactly what was stored;
// nullopt means no value.
std::optional<std::string> storedUserDataPath() {
    return AM_Platform::readSetting(AM_Platform::SettingsScope::CurrentUser, kUserKey, "DataPath");
}

const AM_ProductNames kNames{"OVRA", "VexaKT", "VexaKT"};

TEST_F(FolderResolverTest, AskingForTheDataFolderStoresTheFolderThatWasMeant) {
    const fs::path d = dataFolder(top / "Library" / "VexaKT.data");
    {
        ScriptedDialogs dialogs;
        dialogs.answers = {AM_Platform::kAnswerYes, AM_Platform::kAnswerOK};
        dialogs.picks = {top / "Library"};  // the folder that holds the data folder
        EXPECT_TRUE(SAskForDataFolder(&kNames));
        // The picked folder only holds the data folder, and the stored value has to be the data
        // folder itself, as the user's DataPath requires.
        EXPECT_EQ(storedUserDataPath(), d.string());
        ASSERT_EQ(dialogs.boxes.size(), 2u);
        EXPECT_EQ(dialogs.boxes[0],
                  "VexaKT.data missing|Couldn't find VexaKT.data. Do you want to manually search for the folder?|12|0");
        EXPECT_EQ(dialogs.boxes[1], "Success|Successfully updated the path of VexaKT.data to " + d.string() +
                                        ". You might need to reload VexaKT or reopen the DAW project in order for the "
                                        "change to take effect.|1|0");
        ASSERT_EQ(dialogs.pickerStarts.size(), 1u);
        EXPECT_EQ(dialogs.pickerStarts[0], bundle) << "the picker opens beside the library";
        EXPECT_EQ(SFindDataFolder("VexaKT"), d);
    }
    // Clears the result of the first round, which would otherwise let the second one pass without
    // storing anything.
    fs::remove(AM_Platform::settingsFile(AM_Platform::SettingsScope::CurrentUser, kUserKey));
    {
        // A wrong folder first; the user tries again and picks the data folder itself.
        ScriptedDialogs dialogs;
        dialogs.answers = {AM_Platform::kAnswerYes, AM_Platform::kAnswerYes, AM_Platform::kAnswerOK};
        // top is wrong although top/Library/VexaKT.data exists below it: only the picked folder
        // and its direct entries count. d / "" ends in a slash, which must be gone from the stored
        // value.
        dialogs.picks = {top, d / ""};
        EXPECT_TRUE(SAskForDataFolder(&kNames));
        EXPECT_EQ(storedUserDataPath(), d.string());
        ASSERT_EQ(dialogs.boxes.size(), 3u);
        EXPECT_EQ(dialogs.boxes[1], "VexaKT Error|Path " + top.string() +
                                        " isn't a valid path. It doesn't contain VexaKT.data. Do you want to select a "
                                        "different path?|12|0");
        ASSERT_EQ(dialogs.pickerStarts.size(), 2u);
        EXPECT_EQ(dialogs.pickerStarts[1], top) << "the next pass opens where the user was";
    }
}

TEST_F(FolderResolverTest, AskingEndsWithoutStoringWhenTheUserGivesUp) {
    dataFolder(top / "Library" / "VexaKT.data");
    struct Case { const char* what; std::deque<std::optional<int>> answers; std::deque<std::optional<fs::path>> picks; size_t pickers; };
    // The lowercase case names a folder that does not exist under that spelling, while VexaKT.data
    // does, so matching without regard to case would wrongly accept it.
    const std::vector<Case> cases = {
        {"no search", {AM_Platform::kAnswerNo}, {}, 0},
        {"box closed", {std::nullopt}, {}, 0},
        {"picker cancelled", {AM_Platform::kAnswerYes}, {std::nullopt}, 1},
        {"wrong folder, no retry", {AM_Platform::kAnswerYes, AM_Platform::kAnswerNo}, {top / "nothing-here"}, 1},
        {"lowercase name", {AM_Platform::kAnswerYes, AM_Platform::kAnswerNo}, {top / "Library" / "vexakt.data"}, 1},
    };
    for (const Case& c : cases) {
        ScriptedDialogs dialogs;
        dialogs.answers = c.answers;
        dialogs.picks = c.picks;
        EXPECT_FALSE(SAskForDataFolder(&kNames)) << c.what;
        EXPECT_EQ(dialogs.pickerStarts.size(), c.pickers) << c.what;
        // SetUp removed any stored value, so nullopt means that none of the cases so far wrote
        // one.
        EXPECT_EQ(storedUserDataPath(), std::nullopt) << c.what;
    }
    EXPECT_FALSE(SAskForDataFolder(nullptr));
}

TEST_F(FolderResolverTest, AStoreThatCannotBeWrittenEndsWithTheErrorBox) {
    const fs::path d = dataFolder(top / "Library" / "VexaKT.data");
    const std::string savedConfig = std::getenv("XDG_CONFIG_HOME");
    // A regular file in place of the configuration folder makes the write fail for every user,
    // including the superuser, whom permission bits would not stop.
    root.write("not-a-folder", "x");
    ::setenv("XDG_CONFIG_HOME", (top / "not-a-folder").c_str(), 1);
    ScriptedDialogs dialogs;
    dialogs.answers = {AM_Platform::kAnswerYes, AM_Platform::kAnswerOK};
    dialogs.picks = {d};
    LogCapture log;
    EXPECT_FALSE(SAskForDataFolder(&kNames));
    ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    // The variable is already restored at this point: a failed ASSERT leaves the test at once, and
    // TearDown needs the real settings path.
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1], "VexaKT Error|Path " + d.string() +
                                    " seems to be valid but could not be set. Reinstall or check out the FAQ section on " +
                                    kMakerSupportAddress + " to solve this issue.|1|4");
    EXPECT_TRUE(log.has("Could not update registry to change .data Path")) << log.text();
}

TEST_F(FolderResolverTest, WithoutADialogProgramAskingCountsAsCancelled) {
    // No ScriptedDialogs is registered here, so the built-in dialogs are asked. PATH is pointed at
    // a folder that does not exist, so no dialog program can be found through it.
    const std::string savedPath = std::getenv("PATH");
    ::setenv("PATH", (top / "empty-bin").c_str(), 1);
    LogCapture log;
    EXPECT_FALSE(SAskForDataFolder(&kNames));
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_TRUE(log.has("counts as cancelled")) << log.text();
}

}  // namespace
