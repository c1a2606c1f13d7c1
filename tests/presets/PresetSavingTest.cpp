// Saving the current sound: names, formats, the instance flag, the question and the backups
// before a preset is replaced, the target folder and the proposed name, and an old preset that
// survives every failure of its replacement.
#include <sys/resource.h>

#include "PresetFileWorkSupport.h"

#include "engine/objects/ParamInfo.h"
#include "presets/AM_PresetFileTransfer.h"
#include "support/LogCapture.h"

namespace presets_test {
namespace {

using Saving = ManagerTest;

// PCore's text parameters and the instance flag, which keep what the list sets.
struct Core {
    // Both callbacks capture this, so the Core has to stay in place and alive for as long as the
    // view may call them. The tests therefore create it right after the library and keep it to the
    // end of the test.
    explicit Core(ProductEditor& editor) : view(editor.viewInterface), engine(editor.engine) {
        const int32_t core = engine.addModule("PCore");
        for (const char* name : {"PFile", "PFold", "DFold"})
            texts[name] = engine.addParameter(core, name, AM_ParamType::kComplexText, 0, 256, 0);
        instance = engine.addParameter(core, "0Instnc", 0, 0, 1, 0);
        // The text is stored as a record of exactly 256 bytes, the size the parameters were
        // registered with: "Warm.h2p" becomes its 8 characters followed by 248 zeros. A longer
        // text would be cut at 256 bytes and carry no closing zero.
        view.onStringParameter = [this](const ParamInfo* info, const char* text) {
            std::vector<uint8_t> bytes(text, text + std::strlen(text));
            bytes.resize(256, 0);
            view.records[info->ParamID] = bytes;
        };
        // The flag is sampled at the moment a state is taken, because after the save it is back at
        // 0 and would no longer show what the written state was taken with.
        view.onStateTaken = [this] { flagWhenTaken.push_back(engine.values[size_t(instance)]); };
    }
    // The name has to be one of the three registered in the constructor. The map's operator[]
    // would enter any other name with id 0 and read the wrong parameter.
    std::string text(const char* name) { return view.getTextParameter(texts[name], 256); }
    float flag() const { return engine.values[size_t(instance)]; }
    ProductViewInterface& view;
    vexa_test::FakeEngine& engine;
    std::map<std::string, int32_t> texts;
    int32_t instance = -1;
    // One entry for each state taken, in order: a save that first takes the old state and then the
    // one to write leaves 0 and then 1.
    std::vector<float> flagWhenTaken;
};

// The files of a folder that are not hidden, sorted.
std::vector<std::string> visibleIn(const fs::path& folder) {
    // Filtering keeps the order namesIn gives. A leftover dot file is dropped here, so a check for
    // leftovers has to compare namesIn itself.
    std::vector<std::string> names;
    for (const std::string& name : namesIn(folder))
        if (name.front() != '.')
            names.push_back(name);
    return names;
}

TEST_F(Saving, NamesAFileMayNotCarryAreRefusedAndNothingIsWritten) {
    Library lib({"Pad.h2p"});
    Core core(*lib.editor);
    lib.show("\\Local");
    vexa_test::LogCapture log;
    // Besides characters that file systems or shells treat specially, the list has names that
    // would leave the folder: ".." is its parent and "a/b" points into a subfolder. "bell\a" ends
    // in a control character.
    for (const std::string name : {"a:b", "x*y", "why?", "q\"t", "..", "a/b", "bell\a"}) {
        EXPECT_FALSE(lib.list->savePreset(name, false, false)) << name;
        // Exactly one box is expected in each round, so a name that raised two boxes, or none,
        // fails here just like one that was accepted.
        EXPECT_EQ(lib.boxes(), std::vector<std::string>{"Saving preset failed|The name '" + name + "' can't be used."}) << name;
    }
    EXPECT_NE(log.text().find("Saving preset failed"), std::string::npos);
    EXPECT_EQ(namesIn(lib.local()), std::vector<std::string>{"Pad.h2p"});
    EXPECT_TRUE(core.flagWhenTaken.empty()) << "no state was even taken";
}

TEST_F(Saving, EachKindWritesItsBytesWithTheInstanceFlagSetDuringTheSave) {
    Library lib({"Pad.h2p"});
    Core core(*lib.editor);
    // With this preference on, a save from Local would land in the User folder, and the files read
    // below would not be in Local.
    lib.list->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(false);
    lib.show("\\Local");
    lib.editor->viewInterface.engineState = "/*@Meta\n\n*/\n#cm=main\nWarm state\n";
    // The length is given because the image contains zero bytes: 4 letters, 4 bytes with values 0,
    // 0, 1, 0, and 4 letters make 12. Built from the literal alone, the string would end after
    // "CcnK".
    lib.editor->viewInterface.programImage = std::string("CcnK\0\0\1\0FPCh", 12);
    lib.editor->viewInterface.rackPatch = "<patch/>";
    lib.editor->viewInterface.setPresetSuffix("fxp");
    struct Case {
        int32_t kind;
        const char* file;
        std::string bytes;
    };
    // The expected bytes are copies made here, so each file is compared with the state as it was
    // before the first save. The three "Warm" files differ in their extension, so none of them
    // replaces another and no question comes up. "Cold" has to stay last, since the current preset
    // is compared with it after the loop.
    const Case cases[] = {
        {1, "Warm.h2p", lib.editor->viewInterface.engineState},
        {0, "Warm.fxp", lib.editor->viewInterface.programImage},
        {45, "Warm.repatch", "<patch/>"},
        {7, "Cold.h2p", lib.editor->viewInterface.engineState},  // any other kind writes a text preset
    };
    for (const Case& c : cases) {
        core.flagWhenTaken.clear();
        lib.editor->viewInterface.setPresetSaveKind(c.kind);
        // savePreset takes the name without its extension and the kind decides what is appended:
        // "Warm.fxp" is passed as "Warm" with kind 0.
        const std::string name = fs::path(c.file).stem().string();
        ASSERT_TRUE(lib.list->savePreset(name, false, false)) << c.kind;
        EXPECT_EQ(readAll(lib.local() / c.file), c.bytes) << c.kind;
        // (the first save also keeps the state current before it, with the flag off)
        ASSERT_FALSE(core.flagWhenTaken.empty()) << c.kind;
        EXPECT_EQ(core.flagWhenTaken.back(), 1.0f) << "the state written is taken with the flag on, kind " << c.kind;
        // The flag has to be cleared again after the save, or states taken later for other
        // purposes would carry it too.
        EXPECT_EQ(core.flag(), 0.0f) << c.kind;
        // For kind 45 neither the state's file name nor the current preset's name is checked; the
        // folder below is checked for each kind.
        if (c.kind != 45) {
            EXPECT_EQ(core.text("PFile"), c.file) << "the new name goes into the state, kind " << c.kind;
            EXPECT_EQ(lib.list->getCurrentPresetName(), name);
        }
        EXPECT_EQ(core.text("PFold"), "\\Local") << c.kind;
    }
    EXPECT_TRUE(lib.id(lib.local() / "Warm.h2p")) << "the new preset is in the library";
    EXPECT_EQ(lib.list->getCurrentPresetID(), lib.id(lib.local() / "Cold.h2p"));
    EXPECT_EQ(visibleIn(lib.local()), (std::vector<std::string>{"Cold.h2p", "Pad.h2p", "Warm.fxp", "Warm.h2p", "Warm.repatch"}));
    // The five names above are only the visible ones. The same count over all names shows that no
    // dot file stands beside them.
    EXPECT_EQ(namesIn(lib.local()).size(), 5u) << "no hidden file is left";
}

TEST_F(Saving, BackupAndSaveKeepsTheIDAndMarkAndKeepsAtMostTwoBackups) {
    Library lib({"Pad.h2p"});
    Core core(*lib.editor);
    lib.list->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(false);
    lib.show("\\Local");
    const fs::path pad = lib.local() / "Pad.h2p";
    const std::optional<int64_t> id = lib.id(pad);
    ASSERT_TRUE(id);
    lib.list->getDatabase()->setFavourite(*id, 3);
    lib.editor->viewInterface.setPresetSaveKind(1);

    // The answer has to be queued before the save, because the question is put and answered inside
    // savePreset.
    lib.dialogs.choices.push_back(std::string("Cancel"));
    const std::string first = readAll(pad);
    EXPECT_FALSE(lib.list->savePreset("Pad", false, false));
    ASSERT_EQ(lib.dialogs.questions.size(), 1u);
    EXPECT_EQ(lib.dialogs.questions[0],
              "Preset exists|A preset with that filename already exists!\nWhat do you want me to do?|Backup + Save,Overwrite,Cancel");
    EXPECT_EQ(readAll(pad), first);

    // The files are the complete content of the folder after the save, hidden names included, so
    // an extra backup or a temporary file fails the comparison.
    struct Step {
        std::vector<std::string> files;
        const char* newest;  // the backup that holds the content before this save
    };
    const Step steps[] = {
        {{"Pad.h2p", "Pad.h2p.bak"}, "Pad.h2p.bak"},
        {{"Pad.h2p", "Pad.h2p.bak", "Pad.h2p.bak1"}, "Pad.h2p.bak1"},
        {{"Pad.h2p", "Pad.h2p.bak"}, "Pad.h2p.bak"},  // both taken: both deleted, ".bak" again
    };
    // Traced through: save 0 puts the original into ".bak"; save 1 puts "save 0" into ".bak1";
    // save 2 finds both names taken, deletes both and puts "save 1" into ".bak". At the end the
    // preset holds "save 2" and the original is gone.
    for (int i = 0; i < 3; ++i) {
        // Read before the save, since afterwards this content exists only in the backup.
        const std::string before = readAll(pad);
        lib.editor->viewInterface.engineState = "/*@Meta\n\n*/\n#cm=main\nsave " + std::to_string(i) + "\n";
        lib.dialogs.choices.push_back(std::string("Backup + Save"));
        ASSERT_TRUE(lib.list->savePreset("Pad", false, false)) << i;
        EXPECT_EQ(namesIn(lib.local()), steps[i].files) << i;
        EXPECT_EQ(readAll(lib.local() / steps[i].newest), before) << i;
        EXPECT_EQ(readAll(pad), lib.editor->viewInterface.engineState) << i;
        EXPECT_EQ(lib.id(pad), id) << "the library entry keeps its id";
        EXPECT_EQ(lib.list->getDatabase()->impl()->getFavourite(*id), 3) << "and its mark";
    }
    // Overwrite replaces without a backup. This state names no product or module, so the library
    // cannot read the new file: its entry stays, with its id and mark, rather than going away.
    lib.dialogs.choices.push_back(std::string("Overwrite"));
    lib.editor->viewInterface.engineState = "/*@Meta\n\n*/\noverwritten\n";
    vexa_test::LogCapture log;
    ASSERT_TRUE(lib.list->savePreset("Pad", false, false));
    // The ".bak" is the one left by the last round above. Overwrite neither adds another nor
    // removes it.
    EXPECT_EQ(namesIn(lib.local()), (std::vector<std::string>{"Pad.h2p", "Pad.h2p.bak"}));
    EXPECT_EQ(readAll(pad), "/*@Meta\n\n*/\noverwritten\n");
    EXPECT_TRUE(log.has("the library keeps its entry of '" + pad.string() + "'")) << log.text();
    EXPECT_EQ(lib.id(pad), id);
    EXPECT_EQ(lib.list->getDatabase()->impl()->getFavourite(*id), 3);
    // The row has to survive along with the entry, or the user would lose sight of a preset that
    // is still on disk.
    ASSERT_NE(lib.row("Pad"), nullptr);
    EXPECT_EQ(lib.row("Pad")->data()->id, *id);
}

TEST_F(Saving, AFullDiskAnEmptyStateOrARefusedFolderLeaveTheOldFileByteIdentical) {
    Library lib({"Pad.h2p"});
    Core core(*lib.editor);
    lib.list->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(false);
    lib.show("\\Local");
    const fs::path pad = lib.local() / "Pad.h2p";
    const std::string old = readAll(pad);
    lib.editor->viewInterface.setPresetSaveKind(1);
    // A known current name, different from "Pad", lets the checks below tell a record left alone
    // from one that a failed save has changed.
    lib.list->setCurrentPresetRecord("Before", ".h2p", std::nullopt);

    // An empty state: refused before anything on disk is touched, with or without the question.
    lib.editor->viewInterface.engineState.clear();
    {
        vexa_test::LogCapture log;
        // The second argument decides about the question: true replaces an existing file without
        // asking, false asks first. Both ways have to end in the same refusal.
        EXPECT_FALSE(lib.list->savePreset("Pad", true, false));
        EXPECT_NE(log.text().find("ERROR: state of plugin empty on saving '" + pad.string() + "'."), std::string::npos);
        lib.dialogs.choices.push_back(std::string("Backup + Save"));
        EXPECT_FALSE(lib.list->savePreset("Pad", false, false));
    }
    EXPECT_EQ(readAll(pad), old);
    EXPECT_EQ(namesIn(lib.local()), std::vector<std::string>{"Pad.h2p"}) << "no backup is left of a save that did not happen";
    EXPECT_EQ(lib.list->getCurrentPresetName(), "Before") << "a failed save does not claim the new name";

    // A full disk: the write of the new content is cut; overwriting without asking and Backup +
    // Save both leave the old preset whole and nothing beside it.
    lib.editor->viewInterface.engineState = std::string(4096, 'n');
    // The empty answer stands for overwriting without a question, so both ways of replacing a file
    // run under the same limit.
    for (const char* answer : {"", "Backup + Save"}) {
        const bool ask = *answer != '\0';
        if (ask)
            lib.dialogs.choices.push_back(std::string(answer));
        // The process's file size limit stands in for the full disk: with 1024 bytes allowed,
        // writing the 4096 byte state breaks off partway. The limit applies to every file of the
        // process, so it is lifted again before the results are checked.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write fail with an error that the save can handle.
        auto* previous = signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit keeps its value, because a process
        // without privileges could not raise it again.
        const rlimit limit{1024, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool result = lib.list->savePreset("Pad", !ask, false);
        // The limit goes back first and the signal handler second; the other way round, a write
        // between the two calls could still end the process.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
        EXPECT_FALSE(result) << answer;
        EXPECT_EQ(readAll(pad), old) << answer;
        EXPECT_EQ(namesIn(lib.local()), std::vector<std::string>{"Pad.h2p"}) << answer;
    }
    EXPECT_TRUE(lib.id(pad));

    // A folder that cannot take a new file: the test write refuses with its box.
    PresetFolder* bass = lib.list->createFolder(lib.folder("\\Local"), "Bass");
    ASSERT_NE(bass, nullptr);
    // Only the directory on disk goes; the list's folder object stays and is passed as the target.
    // Unlike removed write permissions, a missing directory stops the root user as well.
    fs::remove(lib.local() / "Bass");
    EXPECT_FALSE(lib.list->savePreset("New", false, false, bass));
    EXPECT_EQ(lib.boxes(), std::vector<std::string>{
                               "Saving file failed|Sorry, this didn't work. \nPlease check your permissions or contact Ovra support."});
}

TEST_F(Saving, AProcessKilledDuringASaveLosesNothing) {
    Product product;
    const fs::path lfo = product.modules() / "LFO";
    Product::writePreset(lfo / "Slow.h2p", "old");
    const std::string old = readAll(lfo / "Slow.h2p");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO", "LFO", ModulePresetList::kModulePresets);
    vexa_test::ScriptedDialogs dialogs;
    editor.viewInterface.engineState = "new state";
    for (int step = 1; step <= 2; ++step) {
        dialogs.choices.push_back(std::string("Backup + Save"));
        // The hook is installed inside the function that is run and killed, just before the save
        // it is to interrupt. The save's own result is not looked at, only the files it leaves
        // behind.
        ASSERT_TRUE(runKilledAtStep(step, [&](AM_Presets::TransferStepHook hook) {
            AM_Presets::setSaveStepHookForTesting(hook);
            list->savePreset("Slow", false, false);
        })) << step;
        // The preset is always there, whole: old after the backup, new once written; the backup
        // always holds the old content.
        EXPECT_EQ(readAll(lfo / "Slow.h2p"), step == 1 ? old : "new state") << step;
        EXPECT_EQ(readAll(lfo / "Slow.h2p.bak"), old) << step;
        // Back to the starting point for the second step: with the first backup still there, the
        // next one would take the name ".bak1" and the check of ".bak" would look at the wrong
        // save.
        fs::remove(lfo / "Slow.h2p.bak");
        std::ofstream(lfo / "Slow.h2p", std::ios::trunc) << old;
    }
    // The loop itself removes nothing but the ".bak", so any temporary file a killed save had left
    // would show up here.
    EXPECT_EQ(namesIn(lfo), std::vector<std::string>{"Slow.h2p"});
}

TEST_F(Saving, TheTargetFolderAndTheProposedName) {
    Library lib({"Pad.h2p", "Bass/Sub.h2p"});
    Core core(*lib.editor);
    lib.editor->viewInterface.setPresetSaveKind(1);
    lib.editor->viewInterface.engineState = "/*@Meta\n\n*/\n#cm=main\nCcOp=1.00\n";
    lib.list->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(true);
    lib.list->preferences()[AM_PresetBrowserPrefs::kGenerationalSave].setValue(true);
    lib.show("\\Local\\Bass");
    auto* user = dynamic_cast<PresetFileFolder*>(lib.folder("\\User"));
    ASSERT_NE(user, nullptr);
    // Always Save Into User Folder takes a folder outside User to User.
    EXPECT_EQ(lib.list->getSaveTargetFolder(), user);
    ASSERT_TRUE(lib.list->savePreset("Mine", false, false));
    EXPECT_TRUE(fs::exists(lib.product.user() / "Mine.h2p"));
    EXPECT_TRUE(lib.id(lib.product.user() / "Mine.h2p"));
    // The folder is shown again so that the next check starts from Bass, wherever the save has
    // left the selection.
    lib.show("\\Local\\Bass");
    lib.list->setSaveRulesOverridden(true);
    EXPECT_EQ(lib.list->getSaveTargetFolder(), lib.folder("\\Local\\Bass")) << "the browser's switch keeps the rules off";
    lib.list->setSaveRulesOverridden(false);

    lib.list->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(false);
    lib.show("\\Local\\Bass");
    EXPECT_EQ(lib.list->getSaveTargetFolder(), lib.folder("\\Local\\Bass"));
    // Generational Save: a name taken in the target gets the next number.
    lib.list->setCurrentPresetRecord("Sub", ".h2p", std::nullopt);
    // Bass already holds "Sub.h2p", so the proposal moves on to "Sub 2", while "Fresh" is free
    // there and comes back unchanged.
    EXPECT_EQ(lib.list->suggestSaveName("Sub"), "Sub 2");
    EXPECT_EQ(lib.list->suggestSaveName("Fresh"), "Fresh");
    lib.list->preferences()[AM_PresetBrowserPrefs::kGenerationalSave].setValue(false);
    // Without the preference a taken name is proposed as it is, and the question of the save
    // itself decides about the existing file.
    EXPECT_EQ(lib.list->suggestSaveName("Sub"), "Sub");
    EXPECT_EQ(lib.list->suggestSaveName(""), lib.list->getPresetTypeName());

    // NKS without a usable folder: a file stands where the folder would be.
    fs::create_directories(lib.product.data() / "NKS");
    // A regular file with the product's name blocks the path, so no directory can be created there
    // or used.
    std::ofstream(lib.product.data() / "NKS" / lib.product.name()) << "not a folder";
    lib.editor->viewInterface.setPresetSaveKind(3);
    EXPECT_FALSE(lib.list->savePreset("Nks", false, false));
    ASSERT_FALSE(lib.dialogs.questions.empty());
    EXPECT_EQ(lib.dialogs.questions.back(), "Error|Can't access NKS directory|OK");
}

TEST_F(Saving, AModulePresetNeedsASelectedFolder) {
    Product product;
    const fs::path lfo = product.modules() / "LFO";
    Product::writePreset(lfo / "Slow.h2p");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO", "LFO", ModulePresetList::kModulePresets);
    editor.viewInterface.engineState = "module state";
    // No folder has this path, so the list is left without a selected folder. A module preset then
    // has no target, and the save ends with a log line instead of picking some folder.
    list->selectFolderPath("\\Nowhere");
    vexa_test::LogCapture log;
    EXPECT_FALSE(list->savePreset("Fast", false, false));
    EXPECT_NE(log.text().find("Error can't save module preset: no target folder selected."), std::string::npos);
    EXPECT_EQ(namesIn(lfo), std::vector<std::string>{"Slow.h2p"});

    // Listing Local gives the save its target; the same call that was refused above now succeeds.
    list->listFolder(list->getRootFolder()->findFolderByName("Local", true), true);
    ASSERT_TRUE(list->savePreset("Fast", false, false));
    EXPECT_EQ(readAll(lfo / "Fast.h2p"), "module state");
    EXPECT_EQ(list->getCurrentPresetName(), "Fast");
    // The saved file becomes the only selected one, so what the user does next applies to the new
    // preset and not to an earlier selection.
    ASSERT_EQ(list->getMultiSelection().size(), 1u);
    EXPECT_EQ(list->getMultiSelection()[0], lfo / "Fast.h2p");
}

}  // namespace
}  // namespace presets_test
