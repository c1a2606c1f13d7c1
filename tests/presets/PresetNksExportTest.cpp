// Converting presets into NKS files on the real engine: the question about targets that exist,
// the files written (their program text and the state without folder paths), the closing note,
// an unusable NKS folder, a preset that does not load, and a cancelled run, after all of which the
// engine plays the user's sound again.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PresetsTestSupport.h"

#include "controls/AM_Controls.h"
#include "controls/AM_View_InfoDisplay.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_View_IModalMessageBox.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/TestBoxes.h"
#include "instrument/VexaKT.h"
#include "nks/NKS_File.h"
#include "presets/AM_PresetBatch.h"
#include "presets/AM_PresetViews.h"
#include "platform/AM_Settings.h"
#include "support/LogCapture.h"
#include "support/OtherUser.h"

namespace presets_test {
namespace {

const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
    "CONTROL type='InfoDisplay' name='Info' parent='Root' bounds='0 0 240 40'\n";

// The shipped control types, which the modal boxes are made of.
vexa_test::EditorHarness::Options withControls() {
    vexa_test::EditorHarness::Options options;
    options.controlTypes = true;
    return options;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The plug-in state of an NKS file, or "" when it does not read.
std::string programOf(const fs::path& file) {
    const std::string bytes = readAll(file);
    std::string state, error;
    return NKS_readPluginState(file.c_str(), bytes, VexaKTIds::kPlugInId, state, error) ? state : "";
}

class NksExport : public ManagerTest {
protected:
    void SetUp() override {
        fs::create_directories(data() / "Data");
        ASSERT_TRUE(SSetDataPath(data(), "VexaKT"));
        AM_PresetViews::registerControlTypes(AM_View_ControlsRegistrar::get());
    }
    void TearDown() override {
        ManagerTest::TearDown();
        AM_ViewHooks::resetForTesting();
        AM_ControlHooks::resetForTesting();
    }
    fs::path data() const { return folder_.path() / "VexaKT.data"; }
    fs::path presets() const { return data() / "Presets" / "VexaKT"; }

    // The engine's state with the filter's cutoff at the value, as a preset file.
    static fs::path writeSound(vexa_test::EditorHarness& editor, const fs::path& file, float cutoff) {
        EXPECT_TRUE(editor.offline().setParameter("VCF1", "Cut", cutoff));
        int32_t size = 0;
        const char* state = editor.offline().engine().getStateInfo(&size, 0, nullptr);
        std::string text(state, size_t(size));
        text.resize(std::min(text.size(), text.find('\0')));
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // An editor on the real engine with a list over the presets, its library ready, "Local"
    // listed and NKS as the save format; the engine holds the user's sound (cutoff 33).
    ModulePresetList* open(vexa_test::EditorHarness& editor) {
        fs::copy_file(fs::path(VEXA_SOURCE_DIR) / "data/Scripts/VexaKT_Presets.tags", editor.scriptsFolder() / "VexaKT_Presets.tags");
        fs::copy_file(fs::path(VEXA_SOURCE_DIR) / "data/Scripts/VexaKT.nksmap", editor.scriptsFolder() / "VexaKT.nksmap");
        ModulePresetList* list = editor.viewInterface().addPresetListener("Presets", "PCore", 0, 64);
        if (list == nullptr) {
            ADD_FAILURE() << "no preset list";
            return nullptr;
        }
        for (int i = 0; i < 1000 && (editor.viewMan().isPresetScanRunning() || list->isStale()); ++i) {
            editor.tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(list->isStale());
        list->listFolder(list->getRootFolder()->findFolderByName("Local", true), false);
        editor.viewInterface().setPresetSaveKind(3);
        EXPECT_TRUE(editor.offline().setParameter("VCF1", "Cut", 33.0f));
        nks_ = list->getNKSPresetPath("x.nksf").parent_path();
        EXPECT_FALSE(nks_.empty());
        return list;
    }
    static std::vector<const PresetListItem*> rows(ModulePresetList& list, std::initializer_list<const char*> names) {
        std::vector<const PresetListItem*> out;
        for (const char* name : names)
            for (const PresetListItem& row : list.getRows())
                if (row.data() != nullptr && row.data()->name == name)
                    out.push_back(&row);
        EXPECT_EQ(out.size(), names.size());
        return out;
    }
    // Ticks until the list's command has ended; the last box it left, "" when none.
    static std::string finish(vexa_test::EditorHarness& editor, ModulePresetList& list) {
        // The files are put in place on a thread of their own: the run ends once they are.
        for (int i = 0; i < 5000 && list.getBatch() != nullptr && !list.getBatch()->isFinished(); ++i) {
            editor.tick();
            if (list.getBatch() != nullptr && !list.getBatch()->isFinished())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(list.getBatch() == nullptr || list.getBatch()->isFinished());
        // The boxes in the order they came; the last is the closing note.
        AM_ViewMan& viewMan = editor.viewMan();
        std::string text;
        for (int i = 0; i < 10; ++i) {
            if (viewMan.getCurrentModalBox() == nullptr && viewMan.getQueuedModalBoxCount() > 0)
                viewMan.onTimer();
            AM_View_IModalMessageBox* box = viewMan.getCurrentModalBox();
            if (box == nullptr)
                break;
            text = std::string(box->getHeadline()) + "|" + box->getMessage();
            box->close();
            viewMan.onTimer();
        }
        return text;
    }
    float cutoff(vexa_test::EditorHarness& editor) { return editor.engineValue("VCF1", "Cut"); }

    vexa_test::TempFolder folder_{"vexa-nks-export"};
    fs::path nks_;
};

TEST_F(NksExport, ThreePresetsOneOfThemThereSkipWritesTwoAndTellsSo) {
    vexa_test::EditorHarness editor(kSkin, withControls());
    for (const auto& [name, value] : {std::pair{"A", 20.0f}, std::pair{"B", 50.0f}, std::pair{"C", 80.0f}})
        writeSound(editor, presets() / (std::string(name) + ".h2p"), value);
    ModulePresetList* list = open(editor);
    ASSERT_NE(list, nullptr);
    fs::create_directories(nks_);
    std::ofstream(nks_ / "B.nksf") << "old";
    // Folder paths of this machine that the files must not carry.
    AM_View_Interface& view = editor.viewInterface();
    for (const char* name : {"PFold", "DFold"})
        view.setStringParameter(view.findParameter("PCore", name), "\\Local\\Secret");
    vexa_test::ScriptedDialogs dialogs;
    dialogs.choices = {std::string("Skip")};

    ASSERT_TRUE(list->exportNKS(rows(*list, {"A", "B", "C"})));
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0],
              "B.nksf already exists.|preset 'B.nksf' already exists at '" + nks_.string() + "'.\nWhat to do?|Replace,Skip,Cancel");
    ASSERT_NE(list->getBatch(), nullptr);
    EXPECT_EQ(list->getBatch()->progress()->getTotal(), 2);
    auto* info = editor.find<AM_View_InfoDisplay>("Info");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->hasProgress()) << "the info display shows the run's progress";
    EXPECT_EQ(finish(editor, *list),
              "Preset Conversion|2 presets saved as .nksf. Please go to preferences in your NKS host and Rescan the VexaKT preset directory.");
    EXPECT_EQ(list->getBatch()->progress()->getCurrent(), 2);
    EXPECT_EQ(readAll(nks_ / "B.nksf"), "old");
    EXPECT_FLOAT_EQ(cutoff(editor), 33.0f) << "the user's sound is back";
    EXPECT_EQ(list->getCurrentPresetName(), "...");
    const auto text = [&view](const char* name) { return view.getTextParameter(view.findParameter("PCore", name)->ParamID, 256); };
    EXPECT_EQ(text("PFold"), "\\Local\\Secret");
    EXPECT_EQ(text("DFold"), "\\Local\\Secret");
    for (const auto& [name, value] : {std::pair{"A", 20.0f}, std::pair{"C", 80.0f}}) {
        const std::string program = programOf(nks_ / (std::string(name) + ".nksf"));
        ASSERT_EQ(program.rfind(std::string("#pgm=") + name + "\n", 0), 0u) << name << ": " << program.substr(0, 40);
        // The state after the program line is the preset's sound, without the folders.
        const std::string state = program.substr(program.find('\n') + 1);
        ASSERT_TRUE(view.setStateInfo(state.data(), int32_t(state.size()), "Presets", 0)) << name;
        EXPECT_FLOAT_EQ(cutoff(editor), value) << name;
        EXPECT_EQ(text("PFold"), "") << name;
        EXPECT_EQ(text("DFold"), "") << name;
    }
    editor.viewInterface().releasePresetListeners();
}

TEST_F(NksExport, OneExistingTargetOffersReplaceOrCancel) {
    vexa_test::EditorHarness editor(kSkin, withControls());
    writeSound(editor, presets() / "B.h2p", 50.0f);
    writeSound(editor, presets() / "Gone.h2p", 60.0f);
    ModulePresetList* list = open(editor);
    ASSERT_NE(list, nullptr);
    fs::create_directories(nks_);
    std::ofstream(nks_ / "B.nksf") << "old";
    vexa_test::ScriptedDialogs dialogs;

    dialogs.choices = {std::string("Cancel")};
    EXPECT_FALSE(list->exportNKS(rows(*list, {"B"})));
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].substr(dialogs.questions[0].rfind('|')), "|Replace,Cancel");
    EXPECT_EQ(readAll(nks_ / "B.nksf"), "old");
    EXPECT_EQ(list->getBatch(), nullptr);
    EXPECT_FLOAT_EQ(cutoff(editor), 33.0f);

    // Replace converts it; a preset whose file went since the listing is not saved at all.
    fs::remove(presets() / "Gone.h2p");
    dialogs.choices = {std::string("Replace")};
    ASSERT_TRUE(list->exportNKS(rows(*list, {"B", "Gone"})));
    EXPECT_EQ(dialogs.questions.back().substr(dialogs.questions.back().rfind('|')), "|Replace,Skip,Cancel");
    EXPECT_EQ(finish(editor, *list).rfind("Preset Conversion|1 presets saved as .nksf.", 0), 0u);
    EXPECT_EQ(programOf(nks_ / "B.nksf").rfind("#pgm=B\n", 0), 0u);
    EXPECT_FALSE(fs::exists(nks_ / "Gone.nksf"));
    EXPECT_FLOAT_EQ(cutoff(editor), 33.0f);
    editor.viewInterface().releasePresetListeners();
}

TEST_F(ManagerTest, AReadOnlyNksFolderStopsTheConversionBeforeAnythingIsLoaded) {
    Product product("VexaKT");
    Product::writePreset(product.local() / "A.h2p");
    ProductEditor editor(product);
    editor.viewInterface.setPresetSaveKind(3);
    ModulePresetList& list = *editor.makeList();
    ASSERT_TRUE(editor.waitUntilReady(list));
    list.listFolder(list.getRootFolder()->findFolderByName("Local", true), false);
    ASSERT_EQ(list.getRows().size(), 1u);
    const fs::path nks = list.getNKSPresetPath("A.nksf").parent_path();
    ASSERT_FALSE(nks.empty());
    // Read-only for a user who cannot give himself the rights back.
    vexa_test::makeReadOnly(nks);
    vexa_test::openPathToEveryone(nks);
    vexa_test::openPathToEveryone(AM_Platform::settingsFile(AM_Platform::SettingsScope::CurrentUser, "Software\\OVRA\\VexaKT"));
    vexa_test::ScriptedDialogs dialogs;
    const std::vector<const PresetListItem*> rows{&list.getRows().front()};
    EXPECT_TRUE(vexa_test::runAsOtherUser([&] {
        vexa_test::LogCapture log;
        EXPECT_FALSE(list.exportNKS(rows));
        EXPECT_TRUE(log.has("No permission to save in nks preset directory: '" + nks.string() + "' - ")) << log.text();
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_EQ(dialogs.questions[0], "Error|Can't access NKS directory|OK");
        EXPECT_TRUE(editor.viewInterface.states.empty()) << "nothing was loaded";
    }));
    vexa_test::makeWritable(nks);
    EXPECT_FALSE(fs::exists(nks / "A.nksf"));
}

TEST_F(NksExport, EscapeStopsARunThatKeepsTheWholeFilesItWroteAndTheUsersSound) {
    vexa_test::EditorHarness editor(kSkin, withControls());
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
        names.push_back("P" + std::to_string(100 + i));
        writeSound(editor, presets() / (names.back() + ".h2p"), 10.0f + 0.5f * float(i));
    }
    ModulePresetList* list = open(editor);
    ASSERT_NE(list, nullptr);
    std::vector<const PresetListItem*> all;
    for (const PresetListItem& row : list->getRows())
        all.push_back(&row);
    ASSERT_EQ(all.size(), 100u);
    // One preset a tick, so that the cancel comes after exactly ten.
    AM_PresetBatch::setSliceForTesting(std::chrono::milliseconds(0));
    ASSERT_TRUE(list->exportNKS(all));
    const std::shared_ptr<AM_FileArchive::Progress> progress = list->getBatch()->progress();
    EXPECT_EQ(progress->getTotal(), 100);
    int32_t last = 0;
    for (int i = 0; i < 1000 && list->getBatch()->itemsDone() < 10; ++i) {
        editor.tick();
        EXPECT_GE(progress->getCurrent(), last) << "the progress counts up";
        last = progress->getCurrent();
    }
    EXPECT_EQ(last, 10) << "counted from 1";
    // Escape in the editor stops the run after the preset being worked on.
    editor.key(AM_ViewControl::kKeyEscape);
    const std::string note = finish(editor, *list);
    AM_PresetBatch::setSliceForTesting(std::chrono::milliseconds(20));
    const size_t done = list->getBatch()->itemsDone();
    ASSERT_EQ(done, 10u);
    EXPECT_EQ(note.rfind("Preset Conversion|" + std::to_string(done) + " presets saved as .nksf.", 0), 0u) << note;
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(nks_)) {
        ++files;
        EXPECT_EQ(programOf(entry.path()).rfind("#pgm=P", 0), 0u) << entry.path() << " is whole";
    }
    EXPECT_EQ(files, done);
    EXPECT_FLOAT_EQ(cutoff(editor), 33.0f);
    EXPECT_TRUE(progress->isDone());
    editor.viewInterface().releasePresetListeners();
}

}  // namespace
}  // namespace presets_test

namespace presets_test {
namespace {

TEST_F(NksExport, WithTextPresetsChosenTheSameCommandSavesThePresetsAgainInPlace) {
    vexa_test::EditorHarness editor(kSkin, withControls());
    const fs::path a = writeSound(editor, presets() / "A.h2p", 20.0f);
    const fs::path b = writeSound(editor, presets() / "B.h2p", 70.0f);
    ModulePresetList* list = open(editor);
    ASSERT_NE(list, nullptr);
    editor.viewInterface().setPresetSaveKind(1);
    const std::optional<int64_t> id = list->getDatabase()->impl()->findPresetID(a);
    // A line the engine does not write itself: a file saved again loses it.
    std::ofstream(a, std::ios::app) << "#unknown=1\n";
    vexa_test::ScriptedDialogs dialogs;
    dialogs.choices = {std::string("Replace")};
    ASSERT_TRUE(list->exportNKS(rows(*list, {"A", "B"})));
    EXPECT_EQ(dialogs.questions.at(0), "2 presets already exists.|2 of 2 presets already exists.\nWhat to do?|Replace,Cancel");
    EXPECT_EQ(finish(editor, *list), "") << "no closing note";
    EXPECT_EQ(readAll(a).find("#unknown=1"), std::string::npos) << "saved again";
    EXPECT_EQ(list->getDatabase()->impl()->findPresetID(a), id) << "the library keeps the preset";
    EXPECT_FLOAT_EQ(cutoff(editor), 33.0f);
    ASSERT_TRUE(list->loadPresetFile(b));
    EXPECT_FLOAT_EQ(cutoff(editor), 70.0f);
    ASSERT_TRUE(list->loadPresetFile(a));
    EXPECT_FLOAT_EQ(cutoff(editor), 20.0f);
    editor.viewInterface().releasePresetListeners();
}

}  // namespace
}  // namespace presets_test

namespace presets_test {
namespace {

TEST_F(NksExport, AListClosedDuringTheRunGivesTheSoundBackFirst) {
    vexa_test::EditorHarness editor(kSkin, withControls());
    for (int i = 0; i < 5; ++i)
        writeSound(editor, presets() / ("P" + std::to_string(i) + ".h2p"), 60.0f + float(i));
    ModulePresetList* list = open(editor);
    ASSERT_NE(list, nullptr);
    std::vector<const PresetListItem*> all;
    for (const PresetListItem& row : list->getRows())
        all.push_back(&row);
    AM_PresetBatch::setSliceForTesting(std::chrono::milliseconds(0));
    ASSERT_TRUE(list->exportNKS(all));
    editor.tick(2);
    AM_PresetBatch::setSliceForTesting(std::chrono::milliseconds(20));
    EXPECT_NE(cutoff(editor), 33.0f) << "a preset of the run is loaded";
    editor.viewInterface().releasePresetListeners();
    EXPECT_FLOAT_EQ(cutoff(editor), 33.0f);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(nks_))
        files += programOf(entry.path()).empty() ? 0 : 1;
    EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace presets_test

namespace presets_test {
namespace {

// A conversion's files are flushed and renamed on a thread of their own: a process killed at any
// moment of the run leaves every file of the NKS folder whole, the one it replaces old or new,
// and the next run clears the temporary files it left.
TEST_F(NksExport, AProcessKilledDuringTheRunLeavesEachFileWholeAndTheNextRunClearsWhatItLeft) {
    vexa_test::EditorHarness editor(kSkin, withControls());
    for (int i = 0; i < 40; ++i)
        writeSound(editor, presets() / ("P" + std::to_string(100 + i) + ".h2p"), 10.0f + float(i));
    ModulePresetList* list = open(editor);
    ASSERT_NE(list, nullptr);
    std::vector<const PresetListItem*> all;
    for (const PresetListItem& row : list->getRows())
        all.push_back(&row);
    ASSERT_EQ(all.size(), 40u);
    fs::create_directories(nks_);
    const fs::path replaced = nks_ / "P100.nksf";
    vexa_test::ScriptedDialogs dialogs;
    int killedDuringTheRun = 0;
    for (const int delay : {0, 2, 10, 30, 80}) {
        std::ofstream(replaced, std::ios::trunc) << "old";
        dialogs.choices = {std::string("Replace")};
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Started, then ended: one byte each; then it waits to be killed.
            const bool started = list->exportNKS(all);
            (void)!::write(ready[1], started ? "s" : "x", 1);
            while (list->getBatch() != nullptr && !list->getBatch()->isFinished())
                editor.tick();
            (void)!::write(ready[1], "e", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char state = 0;
        ASSERT_EQ(::read(ready[0], &state, 1), 1);
        ASSERT_EQ(state, 's');
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        killedDuringTheRun += ::read(ready[0], &state, 1) == 1 ? 0 : 1;
        ::close(ready[0]);

        const std::string old = readAll(replaced);
        EXPECT_TRUE(old == "old" || programOf(replaced).rfind("#pgm=P100\n", 0) == 0) << delay << ": old or whole";
        for (const auto& entry : fs::directory_iterator(nks_)) {
            const std::string name = entry.path().filename().string();
            if (name.front() == '.' || entry.path() == replaced)
                continue;
            EXPECT_EQ(programOf(entry.path()).rfind("#pgm=" + entry.path().stem().string() + "\n", 0), 0u) << delay << ": " << name;
        }
    }
    EXPECT_GT(killedDuringTheRun, 0) << "some kill came before the run's end";

    // A run to its end: every file in place, and nothing hidden is left beside them.
    dialogs.choices = {std::string("Replace")};
    ASSERT_TRUE(list->exportNKS(all));
    EXPECT_EQ(finish(editor, *list).rfind("Preset Conversion|40 presets saved as .nksf.", 0), 0u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(nks_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string listed;
    for (const std::string& name : names)
        listed += name + " ";
    ASSERT_EQ(names.size(), 40u) << listed;
    EXPECT_EQ(names.front(), "P100.nksf");
    EXPECT_EQ(names.back(), "P139.nksf");
    EXPECT_EQ(programOf(replaced).rfind("#pgm=P100\n", 0), 0u);
    editor.viewInterface().releasePresetListeners();
}

}  // namespace
}  // namespace presets_test

namespace presets_test {
namespace {

// A disk that fills up during the run (a file-size limit cuts every file): no file is written,
// the one to be replaced stays as it was, nothing is left beside it, and the sound comes back.
TEST_F(NksExport, AFullDiskWritesNothingAndLeavesTheFileToBeReplacedAsItWas) {
    vexa_test::EditorHarness editor(kSkin, withControls());
    writeSound(editor, presets() / "A.h2p", 20.0f);
    writeSound(editor, presets() / "B.h2p", 50.0f);
    ModulePresetList* list = open(editor);
    ASSERT_NE(list, nullptr);
    fs::create_directories(nks_);
    std::ofstream(nks_ / "B.nksf") << "old";
    vexa_test::ScriptedDialogs dialogs;
    dialogs.choices = {std::string("Replace")};
    vexa_test::LogCapture log;
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool started = list->exportNKS(rows(*list, {"A", "B"}));
    const std::string note = finish(editor, *list);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    ASSERT_TRUE(started);
    EXPECT_EQ(note, "") << "no preset was saved";
    EXPECT_TRUE(log.has("Error while trying to write nks file!")) << log.text();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(nks_))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"B.nksf"});
    EXPECT_EQ(readAll(nks_ / "B.nksf"), "old");
    EXPECT_FLOAT_EQ(cutoff(editor), 33.0f);
    editor.viewInterface().releasePresetListeners();
}

}  // namespace
}  // namespace presets_test
