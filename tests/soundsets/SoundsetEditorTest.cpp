// Sound sets in a whole editor on the real engine: archives and folders dropped through the window,
// "Install Soundset..." from the links button, the progress in the info display, Escape, the
// completion's dialogs, the library rescan, message 73 and the selection of the installed folder.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "controls/AM_Controls.h"
#include "controls/AM_View_InfoDisplay.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Object.h"
#include "gui/AM_FileArchiveProgress.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewManInternal.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/TestBoxes.h"
#include "platform/AM_EditorWindow.h"
#include "platform/AM_Process.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_Sqlite.h"
#include "presetdb/AM_SearchItem.h"
#include "presets/AM_PresetManager.h"
#include "presets/AM_PresetViews.h"
#include "presets/ModulePresetList.h"
#include "soundsets/AM_ArchiveReceiver.h"
#include "soundsets/AM_SoundSets.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "SoundsetTestSupport.h"

namespace fs = std::filesystem;

namespace {

// The tests depend on this geometry: the press at 320,20 falls inside Links (300 to 340 by 0 to
// 40), and drops at 100,100 hit the bare Root below the info display. The fixture looks up the
// display by its name "Info".
const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 400 200'\n"
    "CONTROL type='InfoDisplay' name='Info' parent='Root' bounds='0 0 240 40'\n"
    "CONTROL type='Button On-Off' name='Links' parent='Root' bounds='300 0 40 40'\n"
    "PROPERTY control='Links' name='ActionID' id='1' value='5F776562'\n";

// The extra text goes in behind the revision, inside the object, so it must begin with a comma and
// be valid JSON members.
std::string config(const std::string& title, const std::string& extra = "") {
    return R"({"type":"ovra-soundset","manufacturer":"Ovra","main_product":"VexaKT","sub_product":["VexaKT"],"title":")" +
           title + R"(","revision":1)" + extra + "}";
}

// The two arguments show up in different places: the author in the library's column, the level as
// the value CcOp takes in the engine after loading. preset("Ann", 41) writes CcOp=41.00.
std::string preset(const std::string& author, double level) {
    return fmt::format("/*@Meta\n\nAuthor:\n'{}'\n\n*/\n#cm=main\nCcOp={:.2f}\n", author, level);
}

// What the editor's root broadcasts about sound sets: the progress of message 62 and the module
// names of message 73.
class SoundsetMessages : public AM_Object {
public:
    // With all mask bits set no category is left out, and joining the host is what makes its
    // broadcasts arrive. The destructor leaves the host again, so this object has to go before the
    // editor that owns the host.
    explicit SoundsetMessages(AM_ObjectHost& host) {
        setCategoryMask(0xFFFFFFFFu);
        setHost(&host);
    }
    ~SoundsetMessages() override { setHost(nullptr); }
    // The record is untyped and its real type depends on the message number: a shared_ptr to the
    // progress for 62, a std::string for 73. The checks on number and null must therefore come
    // before the casts. The message is passed on to the base class in either case.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override {
        if (message == 62 && record)
            progress = *static_cast<std::shared_ptr<AM_FileArchive::Progress>*>(record);
        if (message == 73 && record)
            modules.push_back(fmt::format("{}/{}", *static_cast<std::string*>(record), argument));
        AM_Object::receiveMessage(sender, message, argument, record);
    }
    std::shared_ptr<AM_FileArchive::Progress> progress;
    std::vector<std::string> modules;
};

// Another connection that holds the library's write lock from its construction for `hold`, on a
// thread of its own; the destructor waits until it has let go.
class LibraryWriter {
public:
    // The thread opens a connection of its own because SQLite locks stand between connections. The
    // path is copied into the lambda, so the thread does not depend on the caller's argument.
    LibraryWriter(const fs::path& library, std::chrono::milliseconds hold) {
        thread_ = std::thread([this, path = library.string(), hold] {
            AM_Sqlite::Connection other(path);
            // If someone else is writing at that moment, wait up to ten seconds for the lock
            // instead of failing at once.
            other.setBusyTimeout(10000);
            // IMMEDIATE takes the write lock right here; a plain BEGIN would put it off until the
            // first write, and this transaction has none.
            AM_Sqlite::execute(other, "BEGIN IMMEDIATE TRANSACTION;");
            held_ = true;
            std::this_thread::sleep_for(hold);
            AM_Sqlite::execute(other, "END TRANSACTION;");
        });
        // Return only once the lock is really held, or the caller's drop could reach the library
        // first and meet no contention.
        while (!held_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LibraryWriter() { thread_.join(); }

private:
    // Set by the thread and polled by the constructor, hence atomic.
    std::atomic<bool> held_{false};
    std::thread thread_;
};

// Builds an editor with a preset list and an info display over a temporary data folder. A test
// drops paths, then ticks with runToCompletion() until the receiver is gone, then calls
// waitForLibrary() for the list's own rescan before looking at rows or the selection. Nothing but
// ticks moves the completion forward, so a test that does not tick sees the state between the
// worker's end and the completion.
class SoundsetEditor : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(data_ / "Data");
        ASSERT_TRUE(SSetDataPath(data_, "VexaKT"));
        // Control types must be known before the harness builds the skin, which names an
        // InfoDisplay.
        AM_PresetViews::registerControlTypes(AM_View_ControlsRegistrar::get());
        AM_SoundSets::registerControlTypes();
        vexa_test::EditorHarness::Options options;
        options.controlTypes = true;
        editor_ = std::make_unique<vexa_test::EditorHarness>(kSkin, options);
        // The scripts have to be in place before the preset listener below is added and the first
        // library scan is awaited.
        for (const char* name : {"VexaKT_Presets.tags", "VexaKT.nksmap"})
            fs::copy_file(fs::path(VEXA_SOURCE_DIR) / "data/Scripts" / name, editor_->scriptsFolder() / name);
        messages_ = std::make_unique<SoundsetMessages>(editor_->viewMan().getObjectHost());
        list_ = editor_->viewInterface().addPresetListener("Presets", "PCore", 0, 64);
        ASSERT_NE(list_, nullptr);
        // Start from an idle, scanned library, so that later changes in it come from the test's
        // own installs.
        ASSERT_TRUE(waitForLibrary());
        list_->updateFolderTree();
        info_ = editor_->find<AM_View_InfoDisplay>("Info");
        ASSERT_NE(info_, nullptr);
        // Expected paths are built on the canonical folder, since the temporary path may run
        // through symbolic links. canonical() needs the folder to exist, which the first step of
        // the set-up saw to.
        const fs::path root = fs::canonical(data_);
        userPresets_ = root / "UserPresets/VexaKT";
        backups_ = root / "Backups";
    }
    void TearDown() override {
        // A test may have installed a runner that refers to its own local variables; drop it
        // before anything else can call it.
        AM_Platform::setProgramRunner({});
        // The order matters: the message listener leaves the host while the editor still lives,
        // the list is released through the editor, and the libraries are closed before temp_
        // deletes their folder. The editor can be null when the set-up stopped early.
        messages_.reset();
        if (editor_)
            editor_->viewInterface().releasePresetListeners();
        editor_.reset();
        AM_PresetManager::instance().closeLibraries();
        AM_ViewHooks::resetForTesting();
        AM_ControlHooks::resetForTesting();
    }

    // Gives up after 4000 rounds of at least 2 ms, so about eight seconds or more, and returns
    // false instead of hanging. Ticking is part of the wait, as the scan's end is picked up on
    // this thread.
    bool waitForLibrary() {
        for (int i = 0; i < 4000 && editor_->viewMan().isPresetScanRunning(); ++i) {
            editor_->tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return !editor_->viewMan().isPresetScanRunning();
    }
    fs::path libraryFile() {
        AM_Sqlite::Statement databases(list_->getDatabase()->impl()->connection(), "PRAGMA main.database_list;");
        while (databases.step() == 100)
            if (databases.columnText(1) == "main")
                return databases.columnText(2);
        return {};
    }
    // The window's drag from another program: enter, over, then the drop when it is taken.
    void drop(const std::vector<fs::path>& paths, int32_t keys = 0) {
        // The events are handled before this returns, so a caller can check the receiver and
        // message 62 straight away. A refused drag also returns normally; callers tell by the
        // receiver or the drag feedback.
        std::vector<std::string> texts;
        for (const fs::path& path : paths)
            texts.push_back(path.string());
        editor_->window().injectDrop(texts, 100, 100, keys);
        editor_->window().processPendingEvents();
    }
    // Ticks until the operation's receiver has gone (its completion ran), noting the info
    // display's first text line of every tick.
    bool runToCompletion() {
        // Bounded like waitForLibrary(): 20000 rounds of at least 1 ms, then false if the receiver
        // is still there.
        for (int i = 0; i < 20000 && editor_->viewMan().getArchiveReceiver(); ++i) {
            editor_->tick();
            noteShownStage();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return editor_->viewMan().getArchiveReceiver() == nullptr;
    }
    void noteShownStage() {
        AM_Context* context = editor_->viewMan().getDrawingContext();
        if (!context || !info_->hasProgress())
            return;
        // Drawing first refreshes the drawn texts; without it they would be those of an earlier
        // paint.
        info_->draw(*context);
        const auto& texts = info_->getDrawnTexts();
        // Two texts are what the display draws while showing progress. A stage is noted only when
        // it differs from the last one, so one that stays up for many ticks gives a single entry.
        if (texts.size() == 2 && (shown_.empty() || shown_.back() != texts[0].text))
            shown_.push_back(texts[0].text);
    }
    fs::path archive(const std::string& file, const std::vector<std::pair<std::string, std::string>>& items) {
        const fs::path path = temp_.path() / file;
        vexa_test::writeZip(path, items);
        return path;
    }

    // Declared first because data_ is built from it, and destroyed last, after the members that
    // use files inside it.
    vexa_test::TempFolder temp_{"soundset-editor"};
    fs::path data_ = temp_.path() / "VexaKT.data";
    fs::path userPresets_, backups_;
    std::unique_ptr<vexa_test::EditorHarness> editor_;
    std::unique_ptr<SoundsetMessages> messages_;
    // Plain pointers into objects the editor holds; they are valid only until TearDown releases
    // the listeners and the editor.
    ModulePresetList* list_ = nullptr;
    AM_View_InfoDisplay* info_ = nullptr;
    std::vector<std::string> shown_;
};

TEST_F(SoundsetEditor, ADroppedArchiveInstallsShowsItsProgressAndEndsInTheLibrary) {
    vexa_test::ScriptedDialogs dialogs;
    const fs::path pads = archive("Pads.ovra-soundset", {{"config.json", config("Pads")},
                                                         {"Presets/VexaKT/Pads/Soft.h2p", preset("Ann", 41)},
                                                         {"Presets/VexaKT/Pads/Wide.h2p", preset("Bob", 42)},
                                                         {"Modules/Arp/Arp.txt", "arp"},
                                                         {"Modules/Chord/Chord.txt", "chord"}});
    drop({pads});
    ASSERT_NE(editor_->viewMan().getArchiveReceiver(), nullptr) << "the drop was taken";
    ASSERT_TRUE(messages_->progress) << "message 62 went out with the drop";
    EXPECT_TRUE(info_->hasProgress()) << "the info display took the progress";
    ASSERT_TRUE(runToCompletion());

    EXPECT_TRUE(fs::exists(userPresets_ / "Pads/Soft.h2p"));
    EXPECT_TRUE(messages_->progress->isDone());
    EXPECT_EQ(messages_->progress->getStage(), std::string("soundsets installed"));
    // The display showed the stages in their order and holds the final text.
    ASSERT_FALSE(shown_.empty());
    EXPECT_EQ(shown_.back(), "soundsets installed");
    // The worker runs beside the ticks, so a short stage may be missed, but none may come back.
    // The search starts at the last match: after "scanning" at index 3, a later "installing
    // 'Pads'" at index 1 would not be found and fails.
    const std::vector<std::string> order = {"preparing installation", "installing 'Pads'", "'Pads' installed", "scanning",
                                            "soundsets installed"};
    size_t at = 0;
    for (const std::string& text : shown_) {
        const auto found = std::find(order.begin() + static_cast<std::ptrdiff_t>(at), order.end(), text);
        ASSERT_NE(found, order.end()) << "shown out of order or unknown: " << text;
        at = static_cast<size_t>(found - order.begin());
    }
    // One message 73 per module folder, with 2048.
    std::vector<std::string> modules = messages_->modules;
    // Sorted so the test does not depend on the order in which the module folders were announced.
    std::sort(modules.begin(), modules.end());
    EXPECT_EQ(modules, (std::vector<std::string>{"Arp/2048", "Chord/2048"}));
    EXPECT_TRUE(dialogs.questions.empty()) << "nothing changed by the user: no box";

    // The library knows the new presets at once (the install's rescan), and after the list's
    // own rescan the installed folder under "User" is selected and listed.
    std::shared_ptr<AM_Presets::Database> library = list_->getDatabase();
    // Looked up before waitForLibrary(), so the hit cannot be credited to waiting for the list's
    // later rescan.
    EXPECT_EQ(library->impl()->findPresetsByName("Soft", ".h2p").size(), 1u);
    ASSERT_TRUE(waitForLibrary());
    PresetFolder* selected = list_->getSelectedFolder();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->getName(), "Pads");
    ASSERT_NE(selected->getParent(), nullptr);
    EXPECT_EQ(selected->getParent()->getName(), "User");
    std::vector<std::string> rows;
    for (const PresetListItem& row : list_->getRows())
        rows.push_back(row.getDisplayText());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"Soft", "Wide"}));
}

TEST_F(SoundsetEditor, AUserEditGoesToTheBackupAndShowRevealsTheBackups) {
    vexa_test::ScriptedDialogs dialogs;
    const fs::path pads = archive("Pads.ovra-soundset",
                                  {{"config.json", config("Pads")}, {"Presets/VexaKT/Pads/Soft.h2p", preset("Ann", 41)}});
    drop({pads});
    ASSERT_TRUE(runToCompletion());
    ASSERT_TRUE(waitForLibrary());
    // The user edits the preset later (another author), and the library takes the edit in.
    const fs::path soft = userPresets_ / "Pads/Soft.h2p";
    std::ofstream(soft, std::ios::trunc) << preset("Zed", 77);
    AM_Presets::Database::Impl* library = list_->getDatabase()->impl();
    // The library has to know the edit first. Otherwise finding "Ann" after the second install
    // would prove nothing, as the row might still be the first install's.
    library->rescanFiles({soft}, {}, [](int, int) {});
    const std::string author = "SELECT author FROM main.presets WHERE name='Soft';";
    ASSERT_EQ(library->queryStrings(author), (std::vector<std::string>{"Zed"}));
    // A modification time one minute ahead makes the edit clearly later than the first install,
    // without sleeping past the file system's time resolution.
    const int64_t later = std::chrono::duration_cast<std::chrono::seconds>(
                              (std::chrono::system_clock::now() + std::chrono::seconds(60)).time_since_epoch())
                              .count();
    const timeval times[2] = {{static_cast<time_t>(later), 0}, {static_cast<time_t>(later), 0}};
    ASSERT_EQ(::utimes(soft.c_str(), times), 0);

    std::vector<std::vector<std::string>> runs;
    // Records the command lines and reports success, so that no real file manager is started. It
    // holds runs by reference, which is why TearDown removes it.
    AM_Platform::setProgramRunner([&runs](const std::vector<std::string>& argv, bool) {
        runs.push_back(argv);
        return std::optional<AM_Platform::ProgramResult>(AM_Platform::ProgramResult{0, ""});
    });
    // The answer is queued before the drop because the completion's box opens while
    // runToCompletion() ticks, with no chance to answer then.
    dialogs.choices.push_back(std::string("Show..."));
    drop({pads});
    // When the worker is done, before the completion's own rescan, the install's rescan has
    // given the replaced preset the archive's author.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Deliberately no ticks here: the completion runs from a tick, so the library's state after
    // this loop is the work of the install alone.
    while (!messages_->progress->isDone() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(library->queryStrings(author), (std::vector<std::string>{"Ann"}));
    ASSERT_TRUE(runToCompletion());
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0], "Installation completed|Some modified files were found and have been backed up.\n|OK,Show...");
    // The edited file sits in the dated backup at its archive path; the archive's version is back.
    std::vector<fs::path> saved;
    for (const auto& item : fs::recursive_directory_iterator(backups_))
        if (item.is_regular_file())
            saved.push_back(item.path().lexically_relative(backups_));
    ASSERT_EQ(saved.size(), 1u);
    // The first path component is the backup's own folder, whose name starts with a varying date,
    // so only its ending is compared. Taking the rest relative to that component leaves the path
    // inside the archive.
    EXPECT_TRUE(saved[0].begin()->string().ends_with("-install-Pads")) << saved[0];
    EXPECT_EQ(saved[0].lexically_relative(*saved[0].begin()), fs::path("Presets/VexaKT/Pads/Soft.h2p"));
    std::ifstream in(soft);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), preset("Ann", 41));
    // "Show..." asked the file manager for the backups folder.
    ASSERT_FALSE(runs.empty());
    const std::string uri = "file://" + backups_.string();
    // Either form is accepted, a file URI or the bare path, since the command used to show a
    // folder differs between systems.
    EXPECT_TRUE(std::any_of(runs.back().begin(), runs.back().end(),
                            [&](const std::string& a) { return a.find(uri) != std::string::npos || a == backups_.string(); }))
        << runs.back().front();
}

TEST_F(SoundsetEditor, ADroppedSoundsetFolderInstallsItsPresets) {
    vexa_test::ScriptedDialogs dialogs;
    const fs::path folder = temp_.path() / "Keys";
    // This set is also packed further down, so its config and presets carry fuller data than the
    // other tests' sets.
    temp_.write("Keys/config.json", config("Keys", R"(,"min_product_version":"1.0.0","author":"Cy","copyright":"c","description":"d")"));
    const std::string head = "/*@Meta\n\nBank:\n'Keys'\n\nAuthor:\n'Cy'\n*/\n#AM=VexaKT\n#Vers=10001\n#cm=main\n";
    temp_.write("Keys/Presets/VexaKT/Keys/Bell.h2p", head + "CcOp=43.00\n");
    temp_.write("Keys/Presets/VexaKT/Keys/Organ.h2p", head + "CcOp=44.00\n");
    drop({folder});
    ASSERT_NE(editor_->viewMan().getArchiveReceiver(), nullptr);
    ASSERT_TRUE(runToCompletion());
    EXPECT_EQ(messages_->progress->getStage(), std::string("soundsets installed"));
    EXPECT_TRUE(fs::exists(userPresets_ / "Keys/Bell.h2p"));
    EXPECT_TRUE(fs::exists(userPresets_ / "Keys/Organ.h2p"));
    EXPECT_EQ(list_->getDatabase()->impl()->findPresetsByName("Organ", ".h2p").size(), 1u);
    ASSERT_TRUE(waitForLibrary());
    ASSERT_NE(list_->getSelectedFolder(), nullptr);
    EXPECT_EQ(list_->getSelectedFolder()->getName(), "Keys");

    // The same folder with Shift is verified and packed beside itself instead.
    ASSERT_TRUE(waitForLibrary());
    // The modifier alone turns the same drop from an install into a packing run; both go through a
    // receiver and end the same way.
    drop({folder}, AM_Platform::kModifierShift);
    ASSERT_NE(editor_->viewMan().getArchiveReceiver(), nullptr);
    ASSERT_TRUE(runToCompletion());
    EXPECT_TRUE(messages_->progress->isDone());
    // The archive is named after the folder and lies next to it, and its entries are relative to
    // the folder, so config.json sits at the top.
    const std::vector<std::string> packed = vexa_test::zipNames(temp_.path() / "Keys.ovra-soundset");
    EXPECT_NE(std::find(packed.begin(), packed.end(), "Presets/VexaKT/Keys/Organ.h2p"), packed.end());
    EXPECT_NE(std::find(packed.begin(), packed.end(), "config.json"), packed.end());
}

TEST_F(SoundsetEditor, EscapeStopsARunningInstallAndTheNextDropCompletesTheSet) {
    vexa_test::ScriptedDialogs dialogs;
    std::vector<std::pair<std::string, std::string>> items{{"config.json", config("Many")}};
    // A thousand entries keep the worker busy long enough for Escape to arrive in the middle.
    for (int i = 0; i < 1000; ++i)
        items.emplace_back(fmt::format("Presets/VexaKT/Many/P{:04}.h2p", i), preset("Ann", i % 100));
    const fs::path many = archive("Many.ovra-soundset", items);
    drop({many});
    ASSERT_TRUE(messages_->progress);
    // Escape once the first entries are placed: the worker stops after the entry it is writing.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Yields instead of sleeping so as to react soon after the first progress. The deadline keeps
    // a stalled worker from hanging the test.
    while (messages_->progress->getPercent() < 1.0f && !messages_->progress->isDone() &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    // Without this guard a very fast install would finish first and the test would check no
    // cancellation at all.
    ASSERT_FALSE(messages_->progress->isDone()) << "the install ended before Escape";
    editor_->key(AM_ViewControl::kKeyEscape);
    ASSERT_TRUE(runToCompletion());
    EXPECT_EQ(messages_->progress->getStage(), std::string("cancelled"));
    size_t placed = 0;
    for (const auto& item : fs::directory_iterator(userPresets_ / "Many")) {
        // A leftover under a temporary name would show up here by its extension.
        EXPECT_EQ(item.path().extension(), ".h2p") << "no half file: " << item.path();
        ++placed;
    }
    // Both bounds count: some presets placed and not all of them proves a stop midway.
    EXPECT_GT(placed, 0u);
    EXPECT_LT(placed, 1000u);
    // The receipt marks a completed install, so a cancelled one must leave none; the second drop
    // below then writes it.
    EXPECT_FALSE(fs::exists(fs::canonical(data_) / "Receipts/Many.json"));
    // Escape with nothing running is an ordinary key.
    editor_->key(AM_ViewControl::kKeyEscape);

    ASSERT_TRUE(waitForLibrary());
    // The same archive again, over a partly filled folder: the presets already there must not
    // block the missing ones, and the total must come out at exactly 1000.
    drop({many});
    ASSERT_TRUE(runToCompletion());
    EXPECT_EQ(messages_->progress->getStage(), std::string("soundsets installed"));
    placed = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(userPresets_ / "Many"))
        ++placed;
    EXPECT_EQ(placed, 1000u);
    EXPECT_TRUE(fs::exists(fs::canonical(data_) / "Receipts/Many.json"));
}

TEST_F(SoundsetEditor, ADragDuringARunningInstallLeavesItRunning) {
    vexa_test::ScriptedDialogs dialogs;
    std::vector<std::pair<std::string, std::string>> items{{"config.json", config("Many")}};
    for (int i = 0; i < 1000; ++i)
        items.emplace_back(fmt::format("Presets/VexaKT/Many/P{:04}.h2p", i), preset("Ann", i % 100));
    const fs::path many = archive("Many.ovra-soundset", items);
    const fs::path other = archive("Other.ovra-soundset", {{"config.json", config("Other")},
                                                           {"Presets/VexaKT/Other/O.h2p", preset("Bob", 50)}});
    drop({many});
    // Kept to compare identities later: a second operation would bring a receiver and a progress
    // object of its own.
    AM_DragDrop::Receiver* running = editor_->viewMan().getArchiveReceiver();
    ASSERT_NE(running, nullptr);
    const std::shared_ptr<AM_FileArchive::Progress> first = messages_->progress;
    ASSERT_TRUE(first) << "the first drop started an install";
    // The new drag is answered "operation in progress" with no effect, so the window never drops
    // (until a timer pass has joined it, the worker counts as running, ended or not).
    drop({other});
    EXPECT_EQ(editor_->window().lastDragFeedback(), 0);
    EXPECT_EQ(editor_->viewMan().getArchiveReceiver(), running) << "the running operation keeps its receiver";
    EXPECT_EQ(messages_->progress, first) << "nothing else started";
    ASSERT_TRUE(runToCompletion());
    // The first progress is checked through its own copy, so this is the original install
    // finishing undisturbed.
    EXPECT_EQ(first->getStage(), std::string("soundsets installed"));
    EXPECT_FALSE(fs::exists(userPresets_ / "Other"));
}

// Another connection writes the library at the drop, briefly or for long: the drop is never lost.
// Within the library's wait the install takes its presets into the library as ever; beyond it the
// install goes ahead without the library, says so, and the completion's rescan takes them in.
TEST_F(SoundsetEditor, ADropWhileAnotherConnectionWritesTheLibraryIsNotLost) {
    vexa_test::ScriptedDialogs dialogs;
    struct Case {
        std::string title;
        int holdMs;
        bool intoTheLibrary;
    };
    // The two hold times lie on either side of the library's wait: 400 ms is sat out, 2500 ms is
    // not.
    for (const Case& c : {Case{"Brief", 400, true}, Case{"Long", 2500, false}}) {
        SCOPED_TRACE(c.title);
        const fs::path path = archive(c.title + ".ovra-soundset", {{"config.json", config(c.title)},
                                                                   {"Presets/VexaKT/" + c.title + "/" + c.title + ".h2p", preset("Ann", 41)}});
        // No scan of the list may be running when the other connection takes the lock, or the drop
        // would compete with that too.
        ASSERT_TRUE(waitForLibrary());
        vexa_test::LogCapture log;
        // Cleared so that a progress found after the drop must come from this drop and not from
        // the previous round.
        messages_->progress.reset();
        {
            // The writer lives in this block alone: the lock is held when the drop starts, and
            // leaving the block joins the thread, so the lock is free again before the ticks
            // begin.
            LibraryWriter other(libraryFile(), std::chrono::milliseconds(c.holdMs));
            drop({path});
        }
        ASSERT_TRUE(messages_->progress) << "the drop started an install";
        ASSERT_TRUE(runToCompletion());
        EXPECT_EQ(messages_->progress->getStage(), std::string("soundsets installed"));
        EXPECT_TRUE(fs::exists(userPresets_ / c.title / (c.title + ".h2p")));
        // The message must appear in the long case and must be absent in the brief one; the
        // comparison checks both.
        EXPECT_EQ(log.has("the soundset is installed without it"), !c.intoTheLibrary) << log.text();
        AM_Presets::Database::Impl* library = list_->getDatabase()->impl();
        if (c.intoTheLibrary) {
            EXPECT_EQ(library->findPresetsByName(c.title, ".h2p").size(), 1u) << "the install's own rescan";
        }
        ASSERT_TRUE(waitForLibrary());
        EXPECT_EQ(library->getScanState(), 0);
        // Exactly one in both cases: in the brief one the preset was already there, and the second
        // rescan must not add it twice.
        EXPECT_EQ(library->findPresetsByName(c.title, ".h2p").size(), 1u) << "the completion's rescan";
    }
}

// End to end: "Install Soundset..." with a scripted file pick and a dropped archive, 1,000
// presets each; a library search finds one and loading it puts its state into the engine.
TEST_F(SoundsetEditor, InstalledPresetsAreFoundBySearchAndLoadIntoTheEngine) {
    vexa_test::ScriptedDialogs dialogs;
    // The title doubles as the author, and the level follows the index as 1 + i % 97, so it runs
    // from 1 to 97. That lets the loaded value be worked out from the preset's number.
    const auto bank = [&](const std::string& title) {
        std::vector<std::pair<std::string, std::string>> items{{"config.json", config(title)}};
        for (int i = 0; i < 1000; ++i)
            items.emplace_back(fmt::format("Presets/VexaKT/{}/{} {:04}.h2p", title, title, i), preset(title, 1 + i % 97));
        return archive(title + ".ovra-soundset", items);
    };
    const fs::path strings = bank("Strings");
    const fs::path brass = bank("Brass");

    // The file and the menu choice are queued before the press, since menu and file box are
    // answered from these queues as they open.
    dialogs.files.push_back(strings);
    editor_->queueMenuChoice("Install Soundset...");
    editor_->press(320, 20);
    editor_->release(320, 20);
    ASSERT_EQ(std::count(dialogs.questions.begin(), dialogs.questions.end(), "file:Select Ovra Soundset"), 1);
    ASSERT_NE(editor_->viewMan().getArchiveReceiver(), nullptr) << "the pick started the install";
    ASSERT_TRUE(runToCompletion());
    ASSERT_TRUE(waitForLibrary());
    drop({brass});
    ASSERT_TRUE(runToCompletion());
    ASSERT_TRUE(waitForLibrary());
    // The second bank is now selected, so the list shows its 1000 presets and not the 2000 the
    // library holds.
    EXPECT_EQ(list_->getSelectedFolder()->getName(), "Brass");
    EXPECT_EQ(list_->getRows().size(), 1000u);

    AM_Presets::Database::Impl* library = list_->getDatabase()->impl();
    // Without quotes the words narrow the result together: "Strings" alone finds its whole bank,
    // and adding "0537" leaves one.
    for (const auto& [text, expected] : {std::pair<std::string, size_t>{"Strings 0537", 1}, {"Brass", 1000}, {"Strings", 1000}}) {
        AM_Presets::SearchItem search;
        search.searchString = text;
        const AM_Presets::PresetRows found =
            library->queryPresets(search.makePresetQuery(library->tagDescription(), std::nullopt, std::nullopt, true));
        EXPECT_EQ(found.size(), expected) << text;
    }
    AM_Presets::SearchItem search;
    // Quoted, the text is searched as one phrase, which has to lead to the same single preset.
    search.searchString = "\"Strings 0537\"";
    const AM_Presets::PresetRows found =
        library->queryPresets(search.makePresetQuery(library->tagDescription(), std::nullopt, std::nullopt, true));
    ASSERT_EQ(found.size(), 1u);
    const fs::path file = found[0]->getPath();
    EXPECT_EQ(file, userPresets_ / "Strings/Strings 0537.h2p");
    ASSERT_TRUE(list_->loadPresetFile(file));
    // 537 % 97 is 52, so preset 0537 was written with CcOp=53.00, and the engine must hold 53
    // after loading.
    EXPECT_FLOAT_EQ(editor_->engineValue("main", "CcOp"), float(1 + 537 % 97));
    EXPECT_EQ(list_->getCurrentPresetName(), "Strings 0537");
}

}  // namespace
