/*
 * Installs small generated soundsets into a temporary data folder and checks what ends up on disk,
 * in the receipts, in the backups and in the context. InstallFixture points the DataPath setting
 * at that folder, builds archives and runs installs either on the calling thread or through the
 * worker with GUI ticks. Most tests install more than once, since the outcome depends on the files
 * and the receipt an earlier install left behind. Cancelled and killed installs are followed by a
 * complete one that has to pick up from the files already placed.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fstream>

#include "platform/AM_Settings.h"
#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_Install.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "SoundsetTestSupport.h"

namespace fs = std::filesystem;
using namespace AM_FileArchive;
using vexa_test::LogCapture;
using vexa_test::ScriptedMessageBox;
using vexa_test::TempFolder;

namespace {

// The settings key under which the fixture stores DataPath; its last two parts match the
// manufacturer and product used throughout.
const char* kKey = "Software\\OVRA\\VexaKT";

// Joins the JSON as plain text. `extra` goes straight behind the revision number, so it has to
// start with a comma, as in `,"install_nks_content":"no"`. `subProducts` is a complete JSON array.
// The title is not escaped and must not contain quotes.
std::string config(const std::string& title, int revision, const std::string& extra = "",
                   const std::string& subProducts = R"(["VexaKT"])") {
    return R"({"type":"ovra-soundset","manufacturer":"Ovra","main_product":"VexaKT","sub_product":)" + subProducts +
           R"(,"title":")" + title + R"(","revision":)" + std::to_string(revision) + extra + "}";
}

// A missing folder gives an empty list instead of an exception, so "nothing was installed" can be
// tested the same way as any other content. Folders are listed along with files.
std::vector<std::string> treeOf(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return out;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        out.push_back(item.path().lexically_relative(folder).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// Ages a file's last-write time, as a user's later edit or an earlier install would leave it.
void setWriteTime(const fs::path& file, int64_t secondsFromNow) {
    // Positive values lie in the future: 3600 dates the file one hour ahead.
    const auto now = std::chrono::system_clock::now() + std::chrono::seconds(secondsFromNow);
    const int64_t t = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // utimes takes the access time first and the modification time second; both get the same whole
    // second.
    const timeval times[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
    ::utimes(file.c_str(), times);
}

// The members depend on their order: `data` is built from `temp`, so `temp` has to be declared
// first. It is then also destroyed after the members below it.
struct InstallFixture {
    TempFolder temp{"install"};
    fs::path data = temp.path() / "VexaKT.data";
    fs::path presets, wavetables, modules, nks, backups, receipts;
    std::shared_ptr<SharedProgress> progress = SharedProgress::create();
    std::shared_ptr<InstallThreadContext> context = InstallThreadContext::create();

    InstallFixture() {
        // Has to exist before fs::canonical below, which throws for a missing path.
        fs::create_directories(data / "Data");
        // Sends the install to the temporary folder; it has to be written before anything asks for
        // the product's folders.
        AM_Platform::writeSetting(AM_Platform::SettingsScope::CurrentUser, kKey, "DataPath", data.string());
        // The tests compare whole paths with those the install reports. A temporary folder reached
        // through a link would otherwise be spelled differently on the two sides.
        const fs::path root = fs::canonical(data);
        presets = root / "UserPresets/VexaKT";
        wavetables = root / "Wavetables";
        modules = root / "Modules";
        // Asks the code under test for the destination instead of spelling it out. This relies on
        // the second folder map being the NKS one.
        nks = buildFolderMaps("Ovra", "VexaKT", {"VexaKT"})[1].destination;
        backups = root / "Backups";
        receipts = root / "Receipts";
        reset();
    }
    // Removes the settings file written by the constructor, so the DataPath does not outlast the
    // fixture.
    ~InstallFixture() { fs::remove(AM_Platform::settingsFile(AM_Platform::SettingsScope::CurrentUser, kKey)); }

    // Each install gets a new progress and context. Error counts, preset lists and state therefore
    // describe the latest install alone and do not add up over several.
    void reset(int32_t mode = Backup) {
        progress = SharedProgress::create();
        context = InstallThreadContext::create();
        context->overwriteMode = mode;
        context->productIdentity = {"Ovra", "VexaKT", "VexaKT", true};
    }
    fs::path zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& items) {
        const fs::path path = temp.path() / name;
        vexa_test::writeZip(path, items);
        return path;
    }
    // Runs on the calling thread, with no ticks to serve a question. Tests that use the Ask mode
    // go through installThreaded.
    bool install(const std::vector<fs::path>& archives, int32_t mode = Backup) {
        reset(mode);
        return runInstall(archives, progress, context, nullptr);
    }
    // Through the worker thread, with the GUI side ticking the hand-off.
    bool installThreaded(const std::vector<fs::path>& archives, int32_t mode) {
        reset(mode);
        bool result = false;
        // The callback sets `result`, so the return value tells that the completion was delivered,
        // not that the install succeeded. The lambda refers to a local variable, which is why this
        // function stays in the tick loop until Finished.
        context->thread = startInstall(archives, progress, context, [&](InstallThreadContext&, Progress&) {
            result = true;
        });
        while (context->onGuiTick() != ThreadContext::Tick::Finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return result;
    }
    std::string finalStage() const { return progress->getStage(); }
    // The names come in directory order, which is unspecified; callers look at the count or at a
    // single element. No backup folder at all gives an empty list.
    std::vector<std::string> backupFolders() const {
        std::vector<std::string> names;
        std::error_code ec;
        if (fs::is_directory(backups, ec))
            for (const auto& item : fs::directory_iterator(backups))
                names.push_back(item.path().filename().string());
        return names;
    }
};

TEST(SoundsetInstall, EntriesMapIntoTheProductFolders) {
    InstallFixture f;
    LogCapture log;
    // Presets lose their first two folders: Presets/VexaKT/Pads/Soft.h2p becomes Pads/Soft.h2p
    // below the product's presets. The sub-product is matched with its case, so "vexakt" is left
    // out. .DS_Store, Info.plist and list.xml are dropped even inside the right folder.
    const fs::path archive = f.zip(
        "Pads.ovra-soundset",
        {{"config.json", config("Pads", 1)},
         {"Presets/VexaKT/Pads/Soft.h2p", "soft"},
         {"Presets/vexakt/Pads/Other.h2p", "other case"},
         {"Presets/Pads/Loose.h2p", "no sub-product"},
         {"Presets/VexaKT/.DS_Store", "x"},
         {"Presets/VexaKT/Info.plist", "x"},
         {"Presets/VexaKT/list.xml", "x"},
         {"__MACOSX/Presets/x.h2p", "x"},
         {"Wavetables/VexaKT/Saw.ovm", "saw"},
         {"Modules/Arp/Arp.txt", "arp"},
         {"NKS Presets/VexaKT/Pads/Soft.nksf", "nks"},
         {"NKS Previews/VexaKT/Pads/Soft.nksf.ogg", "ogg"},
         {"NKS Previews/VexaKT/Pads/Soft.nksf", "not a preview"},
         {"NKS Previews/VexaKT/Pads/.previews/Old.nksf.ogg", "inner previews"},
         {"Elsewhere/file.txt", "x"}});
    ASSERT_TRUE(f.install({archive}));
    EXPECT_EQ(treeOf(f.presets), (std::vector<std::string>{"Pads", "Pads/Soft.h2p"}));
    EXPECT_EQ(vexa_test::TempFolder::read(f.presets / "Pads/Soft.h2p"), "soft");
    // Unlike presets, wavetables keep the sub-product folder.
    EXPECT_EQ(treeOf(f.wavetables), (std::vector<std::string>{"VexaKT", "VexaKT/Saw.ovm"}));
    EXPECT_EQ(treeOf(f.modules), (std::vector<std::string>{"Arp", "Arp/Arp.txt"}));
    EXPECT_TRUE(treeOf(f.nks).empty()) << "no NKS folder and no install_nks_content";
    EXPECT_EQ(f.context->newPresets, (std::vector<fs::path>{f.presets / "Pads/Soft.h2p"}));
    // The module name is the first folder below Modules.
    EXPECT_EQ(f.context->moduleNames, (std::unordered_set<std::string>{"Arp"}));
    EXPECT_EQ(f.context->installedTitles, (std::vector<std::string>{"Pads"}));
    EXPECT_EQ(f.context->errorCount, 0) << f.context->firstError;
    EXPECT_EQ(f.finalStage(), "soundsets installed");
    EXPECT_FALSE(log.has("no subproduct")) << "entries outside the sub-product folder go silently";
    // The receipt takes its name from the title.
    EXPECT_TRUE(fs::is_regular_file(f.receipts / "Pads.json"));

    // "install_nks_content" with any text installs NKS; only previews reach ".previews".
    const fs::path nks = f.zip("Nks.ovra-soundset", {{"config.json", config("Nks", 1, R"(,"install_nks_content":"no")")},
                                                     {"NKS Presets/VexaKT/Pads/Soft.nksf", "nks"},
                                                     {"NKS Previews/VexaKT/Pads/", ""},
                                                     {"NKS Previews/VexaKT/Pads/Soft.nksf.ogg", "ogg"},
                                                     {"NKS Previews/VexaKT/Pads/Soft.nksf", "not a preview"},
                                                     {"NKS Previews/VexaKT/Pads/.previews/Old.nksf.ogg", "x"}});
    ASSERT_TRUE(f.install({nks}));
    // The preview lies beside its preset in the archive but lands in a .previews folder next to
    // it. One that is already under .previews in the archive is left out, as is a preview entry
    // without the .ogg ending.
    EXPECT_EQ(treeOf(f.nks), (std::vector<std::string>{"Pads", "Pads/.previews", "Pads/.previews/Soft.nksf.ogg",
                                                       "Pads/Soft.nksf"}));
}

TEST(SoundsetInstall, ReinstallWritesNothingAndUserEditsGoToTheBackup) {
    InstallFixture f;
    const fs::path archive = f.zip("Pads.ovra-soundset", {{"config.json", config("Pads", 1)},
                                                          {"Presets/VexaKT/Pads/Soft.h2p", "soft"},
                                                          {"Presets/VexaKT/Pads/Warm.h2p", "warm"}});
    ASSERT_TRUE(f.install({archive}));
    const fs::path soft = f.presets / "Pads/Soft.h2p";
    // Taken before the second install, to prove that an identical file is not even rewritten.
    const auto written = fs::last_write_time(soft);

    ASSERT_TRUE(f.install({archive}));
    EXPECT_EQ(f.finalStage(), "soundset already installed");
    EXPECT_EQ(fs::last_write_time(soft), written);
    EXPECT_FALSE(f.context->modifiedFilesFound);
    EXPECT_TRUE(f.backupFolders().empty());

    // The user edits a preset after the install.
    std::ofstream(soft, std::ios::trunc) << "my edit";
    // Dates the edit clearly after the install; both happen within moments here, and their real
    // times could be too close to tell apart.
    setWriteTime(soft, 3600);
    ASSERT_TRUE(f.install({archive}));
    EXPECT_TRUE(f.context->modifiedFilesFound);
    // The overwritten file is reported as replaced, not as new.
    EXPECT_EQ(f.context->replacedPresets, (std::vector<fs::path>{soft}));
    EXPECT_EQ(TempFolder::read(soft), "soft");
    const std::vector<std::string> folders = f.backupFolders();
    ASSERT_EQ(folders.size(), 1u);
    // The part between the leading Y and the suffix depends on the current time, so only the two
    // ends are compared.
    EXPECT_TRUE(folders[0].starts_with("Y") && folders[0].ends_with("-install-Pads")) << folders[0];
    // The backup repeats the path from the archive, Presets/VexaKT/..., and not the one in the
    // data folder, UserPresets/VexaKT/....
    EXPECT_EQ(TempFolder::read(f.backups / folders[0] / "Presets/VexaKT/Pads/Soft.h2p"), "my edit");
    EXPECT_EQ(f.finalStage(), "soundsets installed");
}

TEST(SoundsetInstall, ANewRevisionReplacesItsOwnFilesWithoutBackup) {
    InstallFixture f;
    ASSERT_TRUE(f.install({f.zip("Pads.ovra-soundset",
                                 {{"config.json", config("Pads", 1)}, {"Presets/VexaKT/Pads/Soft.h2p", "soft 1"}})}));
    // The disk holds "soft 1", exactly what the first install placed. Differing from the new
    // archive is therefore not enough to make a file count as the user's: there is no backup and
    // no modified flag.
    ASSERT_TRUE(f.install({f.zip("Pads.ovra-soundset",
                                 {{"config.json", config("Pads", 2)}, {"Presets/VexaKT/Pads/Soft.h2p", "soft 2"}})}));
    EXPECT_EQ(TempFolder::read(f.presets / "Pads/Soft.h2p"), "soft 2");
    EXPECT_FALSE(f.context->modifiedFilesFound);
    EXPECT_TRUE(f.backupFolders().empty());
    EXPECT_EQ(treeOf(f.presets), (std::vector<std::string>{"Pads", "Pads/Soft.h2p"})) << "nothing left aside";
    EXPECT_EQ(f.finalStage(), "soundsets installed");
}

TEST(SoundsetInstall, TheQuestionDecidesForAllArchives) {
    // `newWritten` is about archive A, which has no conflict of its own; `soft` is about the
    // conflicting file of archive B.
    struct Case {
        std::string answer;
        std::string soft;  // the changed file afterwards
        bool newWritten;
        std::string stage;
    };
    // Stop leaves even A/New.h2p unwritten although the conflict is in B, so the question has to
    // come before the first archive is placed. Skip keeps the edited file but still counts as a
    // completed install.
    for (const Case& c : {Case{"Replace", "soft", true, "soundsets installed"},
                          Case{"Skip", "my edit", true, "soundsets installed"},
                          Case{"Stop", "my edit", false, "soundset installation aborted"}}) {
        InstallFixture f;
        const fs::path first = f.zip("A.ovra-soundset", {{"config.json", config("A", 1)},
                                                         {"Presets/VexaKT/A/New.h2p", "new"}});
        const fs::path second = f.zip("B.ovra-soundset", {{"config.json", config("B", 1)},
                                                          {"Presets/VexaKT/B/Soft.h2p", "soft"}});
        const fs::path soft = f.presets / "B/Soft.h2p";
        fs::create_directories(soft.parent_path());
        // Exists before any install and without a receipt, and differs from the archive, which is
        // enough to raise the question.
        std::ofstream(soft) << "my edit";
        ScriptedMessageBox box({c.answer});
        f.installThreaded({first, second}, Ask);
        // One answer has to serve both archives; a second question would show in this count.
        EXPECT_EQ(box.asked().size(), 1u) << c.answer;
        EXPECT_EQ(TempFolder::read(soft), c.soft) << c.answer;
        EXPECT_EQ(fs::exists(f.presets / "A/New.h2p"), c.newWritten) << c.answer;
        EXPECT_EQ(f.finalStage(), c.stage) << c.answer;
        // Skipping a file still leaves a receipt for its archive; only Stop prevents it.
        EXPECT_EQ(fs::exists(f.receipts / "B.json"), c.answer != "Stop") << c.answer;
        if (c.answer == "Replace") {
            EXPECT_EQ(f.backupFolders().size(), 2u) << "both archives get a backup folder";
        }
    }
}

TEST(SoundsetInstall, HostileNamesStayInsideTheirFolders) {
    InstallFixture f;
    LogCapture log;
    // A title that names another folder, a sub-product that is a path, and a link planted in
    // the presets folder that would lead the entries elsewhere.
    const fs::path outside = f.temp.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(f.presets);
    fs::create_directory_symlink(outside, f.presets / "Linked");
    // Three attempts in one archive: the title climbs two folders, a sub-product is itself a path
    // with an entry that uses it, and another entry goes through the planted link. Ok.h2p is the
    // control that has to arrive.
    const fs::path archive =
        f.zip("Evil.ovra-soundset", {{"config.json", config("../../Evil", 1, "", R"(["VexaKT","../../x"])")},
                                     {"Presets/VexaKT/Linked/Pwn.h2p", "pwn"},
                                     {"Presets/../../x/Pwn.h2p", "pwn"},
                                     {"Presets/VexaKT/Ok.h2p", "ok"}});
    // The refused entries do not make this install fail; it returns true and places the remaining
    // one.
    ASSERT_TRUE(f.install({archive}));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::exists(f.presets / "Ok.h2p"));
    EXPECT_TRUE(log.has("names the sub-product '../../x'")) << log.text();
    // Searches the whole temporary folder, `outside` included. The iterator does not follow links
    // to folders by default, but `outside` lies below the same root and is visited directly.
    for (const auto& item : fs::recursive_directory_iterator(f.temp.path()))
        EXPECT_EQ(item.path().filename().string().find("Pwn"), std::string::npos) << item.path();
    EXPECT_TRUE(fs::is_regular_file(f.receipts / ".. .. Evil.json") || !treeOf(f.receipts).empty());
    // The names are relative to the receipts folder, so one without a slash lies directly in it:
    // the title did not create subfolders.
    for (const std::string& name : treeOf(f.receipts))
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
}

TEST(SoundsetInstall, DeleteModeKeepsAFileNamedLikeItsTemporary) {
    InstallFixture f;
    const fs::path soft = f.presets / "Soft.h2p";
    fs::create_directories(f.presets);
    std::ofstream(soft) << "my edit";
    // Occupies the name formed by adding "_delete" to the file about to be replaced. It has to
    // survive with its content.
    std::ofstream(f.presets / "Soft.h2p_delete") << "user file";
    ASSERT_TRUE(f.install({f.zip("D.ovra-soundset",
                                 {{"config.json", config("D", 1)}, {"Presets/VexaKT/Soft.h2p", "soft"}})},
                          Delete));
    EXPECT_EQ(TempFolder::read(soft), "soft");
    EXPECT_EQ(TempFolder::read(f.presets / "Soft.h2p_delete"), "user file");
    // Both files and nothing more: no temporary name is left behind by the replacement.
    EXPECT_EQ(treeOf(f.presets), (std::vector<std::string>{"Soft.h2p", "Soft.h2p_delete"}));
}

TEST(SoundsetInstall, FailuresAreCountedAndAnUnreadableReceiptCountsAsNone) {
    InstallFixture f;
    LogCapture log;
    fs::create_directories(f.receipts);
    // A receipt that cannot be parsed gives a warning, and the install goes on as if there were
    // none.
    std::ofstream(f.receipts / "Pads.json") << "{not json";
    const fs::path archive = f.zip("Pads.ovra-soundset", {{"config.json", config("Pads", 1)},
                                                          {"Presets/VexaKT/Soft.h2p", "soft"}});
    ASSERT_TRUE(f.install({archive}));
    EXPECT_TRUE(log.has("Warning: install receipt of 'Pads' is unreadable")) << log.text();
    EXPECT_EQ(f.finalStage(), "soundsets installed");

    // An invalid mode for a changed file is an exception: counted, shown, no receipt.
    std::ofstream(f.presets / "Soft.h2p", std::ios::trunc) << "my edit";
    // The edit has to be recognised as a change, since the overwrite mode is consulted only for
    // changed files.
    setWriteTime(f.presets / "Soft.h2p", 3600);
    // Kept to show that the failed install leaves the earlier receipt alone.
    const auto receipt = fs::last_write_time(f.receipts / "Pads.json");
    // 7 is not a valid mode, and the exception it causes ends as a counted error and a false
    // result.
    EXPECT_FALSE(f.install({archive}, 7));
    EXPECT_EQ(f.context->errorCount, 1);
    EXPECT_EQ(f.context->firstError, "ERROR: overwrite mode invalid.");
    // Failure still finishes the progress and ends the context, so whoever waits on either is
    // released.
    EXPECT_TRUE(f.progress->isDone());
    EXPECT_EQ(f.context->state(), ThreadContext::Ended);
    EXPECT_EQ(fs::last_write_time(f.receipts / "Pads.json"), receipt);

    EXPECT_FALSE(f.install({f.temp.path() / "missing.zip"}));
    // One and not two, because install() starts with a new context.
    EXPECT_EQ(f.context->errorCount, 1);
}

TEST(SoundsetInstall, CancelStopsAfterTheCurrentEntryAndTheNextInstallCompletes) {
    InstallFixture f;
    std::vector<std::pair<std::string, std::string>> items{{"config.json", config("Many", 1)}};
    for (int i = 0; i < 1000; ++i)
        items.emplace_back("Presets/VexaKT/Many/P" + std::to_string(i) + ".h2p", "preset " + std::to_string(i));
    const fs::path archive = f.zip("Many.ovra-soundset", items);
    f.reset();
    // Cancel once 100 entries are placed.
    struct CancellingProgress final : Progress {
        ThreadContext* context = nullptr;
        int32_t steps = 0;
        std::string stage;
        void setStage(const std::string& text) override { stage = text; }
        // Counts calls and cancels on the hundredth. The test expects exactly 100 presets
        // afterwards, so it depends on how often the install reports a percentage.
        void setPercent(float) override {
            if (++steps == 100)
                context->cancel();
        }
        void setDone() override {}
        void setCurrent(int32_t) override {}
        void setTotal(int32_t) override {}
        // Points into `stage`, so the text is good only until the next setStage.
        const char* getStage() const override { return stage.c_str(); }
        float getPercent() const override { return 0; }
        bool isDone() const override { return false; }
        int32_t getCurrent() const override { return 0; }
        int32_t getTotal() const override { return 0; }
    };
    auto cancelling = std::make_shared<CancellingProgress>();
    // A plain pointer is enough here: the fixture holds the context until after runInstall has
    // returned.
    cancelling->context = f.context.get();
    // Calls runInstall directly, because f.install would replace both the progress and the context
    // that was just connected to it.
    EXPECT_FALSE(runInstall({archive}, cancelling, f.context, nullptr));
    EXPECT_EQ(cancelling->stage, "cancelled");
    // Without a receipt the cancelled set does not count as installed.
    EXPECT_FALSE(fs::exists(f.receipts / "Many.json"));
    std::vector<std::string> placed = treeOf(f.presets / "Many");
    EXPECT_EQ(placed.size(), 100u);
    for (const std::string& name : placed)
        EXPECT_TRUE(name.ends_with(".h2p")) << "no half file: " << name;

    ASSERT_TRUE(f.install({archive}));
    EXPECT_EQ(treeOf(f.presets / "Many").size(), 1000u);
    // 1000 minus the 100 already placed. Those are recognised by what they contain, as there is no
    // receipt to name them, and so they are neither new nor modified.
    EXPECT_EQ(f.context->newPresets.size(), 900u);
    EXPECT_FALSE(f.context->modifiedFilesFound);
    EXPECT_TRUE(fs::exists(f.receipts / "Many.json"));
}

TEST(SoundsetInstall, AProcessKilledMidInstallLosesNothingAndTheNextInstallCompletesTheSet) {
    InstallFixture f;
    std::vector<std::pair<std::string, std::string>> items{{"config.json", config("Killed", 1)}};
    // About 20 KB each, so the install runs long enough to be interrupted. The text differs per
    // index: body(27) starts with "preset 27" and is filled with 'b', since 27 % 26 is 1. A cut or
    // mixed-up file therefore does not compare equal.
    const auto body = [](int i) { return "preset " + std::to_string(i) + "\n" + std::string(20000, char('a' + i % 26)); };
    for (int i = 0; i < 1000; ++i)
        items.emplace_back("Presets/VexaKT/Killed/P" + std::to_string(i) + ".h2p", body(i));
    const fs::path archive = f.zip("Killed.ovra-soundset", items);
    const fs::path placed = f.presets / "Killed";
    // Reads the folder while another process is filling it. The error code covers a folder that
    // does not exist yet, which counts as 0, and the extension check leaves out files still under
    // another name.
    const auto presetsPlaced = [&placed] {
        size_t n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(placed, ec), end; !ec && it != end; it.increment(ec))
            n += it->path().extension() == ".h2p" ? 1 : 0;
        return n;
    };
    // The child gets a copy of the fixture's memory but works on the same folders, so the parent
    // can watch its files appear.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child has to leave by _exit: returning would run the fixture's destructor, which
        // removes the settings file the parent still needs.
        f.install({archive});
        ::_exit(0);
    }
    // The child is killed once a hundred presets are in place, wherever it is in its work.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (presetsPlaced() < 100 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ::kill(child, SIGKILL);
    int status = 0;
    // Also waits until the child is really gone, so that the files no longer change while they are
    // counted and compared.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when the child reached its _exit, in which case the install was not interrupted and
    // the rest would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";
    EXPECT_FALSE(fs::exists(f.receipts / "Killed.json"));
    const size_t before = presetsPlaced();
    EXPECT_GE(before, 100u);
    EXPECT_LT(before, 1000u);
    // Every preset in place is whole: entries land by rename.
    for (const auto& item : fs::directory_iterator(placed))
        if (item.path().extension() == ".h2p") {
            // The file name carries the index: "P12.h2p" has the stem "P12", and without its first
            // letter gives 12.
            const int i = std::stoi(item.path().stem().string().substr(1));
            EXPECT_EQ(vexa_test::TempFolder::read(item.path()), body(i)) << item.path();
        }

    ASSERT_TRUE(f.install({archive}));
    EXPECT_EQ(presetsPlaced(), 1000u);
    // Only the missing presets are written: with 130 in place before, 870 are new.
    EXPECT_EQ(f.context->newPresets.size(), 1000u - before);
    EXPECT_FALSE(f.context->modifiedFilesFound) << "what the killed install placed is the archive's";
    EXPECT_TRUE(fs::exists(f.receipts / "Killed.json"));
}

TEST(SoundsetInstall, ProgressReportsStagesAndCountsInOrder) {
    InstallFixture f;
    const fs::path a = f.zip("A.ovra-soundset", {{"config.json", config("A", 1)}, {"Presets/VexaKT/a.h2p", "a"}});
    const fs::path b = f.zip("B.ovra-soundset", {{"config.json", config("B", 1)}, {"Presets/VexaKT/b.h2p", "b"}});
    ASSERT_TRUE(f.installThreaded({a, b}, Backup));
    // The list begins with the empty stage from before the start. Each archive adds one text when
    // it begins and one when it ends, and the closing text comes once for all of them.
    EXPECT_EQ(f.progress->stages(),
              (std::vector<std::string>{"", "preparing installation", "installing 'A'", "'A' installed",
                                        "installing 'B'", "'B' installed", "soundsets installed"}));
    EXPECT_EQ(f.progress->getPercent(), 100.0f);
    // The total is back at 0 when everything is done, while the percentage stays at 100.
    EXPECT_EQ(f.progress->getTotal(), 0);
    EXPECT_TRUE(f.progress->isDone());
}

TEST(SoundsetInstall, BackupFolderNamesAreUtcAndUnique) {
    TempFolder temp("backup");
    const std::optional<fs::path> first = makeBackupFolder(temp.path(), "install", "Dark Pads");
    // Same arguments, moments later: the time alone may not tell the two apart, and still a
    // separate folder is expected.
    const std::optional<fs::path> second = makeBackupFolder(temp.path(), "install", "Dark Pads");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // tm_year counts from 1900 and tm_mon from 0, and the month is not padded: March 2031 gives
    // "Y2031M3D". The comparison stops before the day, so passing midnight between the calls
    // matters only at the end of a month.
    EXPECT_TRUE(first->filename().string().starts_with("Y" + std::to_string(utc.tm_year + 1900) + "M" +
                                                       std::to_string(utc.tm_mon + 1) + "D"))
        << *first;
    EXPECT_TRUE(fs::is_directory(*second));
    // A title with "../" must not move the folder: its parent is still the given root.
    EXPECT_EQ(makeBackupFolder(temp.path(), "install", "../x")->parent_path(), temp.path());
}

}  // namespace
