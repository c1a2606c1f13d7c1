// A preset saved from the real engine, renamed and moved by its list, loads into a fresh engine
// and plays as the sound that was saved.
#include "PresetFileWorkSupport.h"

#include <cmath>

#include "engine/objects/ParamInfo.h"
#include "guisupport/EditorHarness.h"

namespace presets_test {
namespace {

using FileWorkEngine = ManagerTest;

// A held note and its release, both channels, after the engine has settled.
std::vector<float> renderNote(AM_OfflineRender& offline) {
    offline.settle();
    std::vector<float> out, left(256), right(256);
    // The note sounds for blocks 0 to 69 and releases over the remaining 30. At 256 samples a
    // block and two channels, the result holds 100 * 2 * 256 = 51200 values.
    for (int block = 0; block < 100; ++block) {
        if (block == 0)
            offline.noteOn(57, 100);
        if (block == 70)
            offline.noteOff(57);
        offline.renderBlock(left, right);
        // The channels follow each other block by block and are not interleaved, which is enough
        // for comparing renders made by this same function.
        out.insert(out.end(), left.begin(), left.end());
        out.insert(out.end(), right.begin(), right.end());
    }
    return out;
}

// The root mean square over both channels. An empty vector would give 0 / 0, not a number, but a
// render always has samples.
double level(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float v : samples)
        sum += double(v) * v;
    return std::sqrt(sum / double(samples.size()));
}

// A whole editor on a fresh engine with the instrument's "Presets" list and its library; each
// engine draws from random generators of its own, so one sound plays the same samples in any.
struct RealEditor {
    RealEditor() {
        editor = std::make_unique<vexa_test::EditorHarness>("CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n");
        // The scripts have to be in the editor's folder before the list is created below.
        for (const char* name : {"VexaKT_Presets.tags", "VexaKT.nksmap"})
            fs::copy_file(fs::path(VEXA_SOURCE_DIR) / "data/Scripts" / name, editor->scriptsFolder() / name);
        list.reset(AM_PresetManager::instance().createModulePresetList(&editor->viewMan(), "Presets", "PCore", 0, 64));
    }
    ~RealEditor() {
        // The list goes first and the libraries are closed after it, while the editor is still
        // alive: members are destroyed only after this body.
        list.reset();
        AM_PresetManager::instance().closeLibraries();
    }
    bool waitUntilReady() {
        // Each round ticks the editor itself, then sleeps 5 ms, so the wait gives up after roughly
        // ten seconds. Both the published state and the scanning flag have to agree before the
        // library counts as ready.
        for (int i = 0; i < 2000; ++i) {
            editor->viewMan().runTimerClients();
            if (list->getDatabase() != nullptr && list->getDatabase()->impl()->publishedState() == AM_Presets::kStateReady &&
                !list->getDatabase()->impl()->scanningFlag())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The answer points into the list's own rows, so take it anew after the folder is listed
    // again. Rows without preset data are passed over.
    const PresetListItem* row(const std::string& name) const {
        for (const PresetListItem& r : list->getRows())
            if (r.data() != nullptr && r.data()->name == name)
                return &r;
        return nullptr;
    }
    AM_OfflineRender& offline() { return editor->offline(); }
    std::unique_ptr<vexa_test::EditorHarness> editor;
    std::unique_ptr<ModulePresetList> list;
};

TEST_F(FileWorkEngine, ASavedRenamedAndMovedPresetPlaysAsTheSoundThatWasSaved) {
    vexa_test::TempFolder data{"vexa-presets-data"};
    fs::create_directories(data.path() / "VexaKT.data" / "Data");
    ASSERT_TRUE(SSetDataPath(data.path() / "VexaKT.data", "VexaKT"));
    const fs::path local = data.path() / "VexaKT.data" / "Presets" / "VexaKT";
    fs::create_directories(local);

    std::vector<float> initial;
    fs::path moved;
    std::string savedBytes;
    {
        RealEditor e;
        ASSERT_TRUE(e.waitUntilReady());
        e.list->rebuildFolderTree();
        PresetFolder* localFolder = e.list->getRootFolder()->findFolderByPath("\\Local");
        ASSERT_NE(localFolder, nullptr);
        // With this preference off, the save goes to the listed Local folder, where the next
        // checks look for it. It is set back at the end of the block because its value is stored
        // beyond this list.
        e.list->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(false);
        e.list->listFolder(localFolder, true);
        // Rendered before the parameters change, so that the saved sound can later be shown to
        // differ from the starting one.
        initial = renderNote(e.offline());
        ASSERT_TRUE(e.offline().setParameter("VCF1", "Cut", 35.0f));
        ASSERT_TRUE(e.offline().setParameter("OSC1", "Tune", -5.0f));

        e.editor->viewInterface().setPresetSaveKind(1);
        ASSERT_TRUE(e.list->savePreset("Dark", false, false));
        ASSERT_TRUE(fs::exists(local / "Dark.h2p"));
        // The bytes are kept now because the rename takes this path away; they serve both the
        // comparison after the move and the reference file.
        savedBytes = readAll(local / "Dark.h2p");
        EXPECT_TRUE(e.list->getDatabase()->impl()->findPresetID(local / "Dark.h2p"));

        e.list->listFolder(localFolder, true);
        ASSERT_NE(e.row("Dark"), nullptr);
        ASSERT_TRUE(e.list->renamePreset(*e.row("Dark"), "Darker"));
        PresetFolder* into = e.list->createFolder(localFolder, "Moved");
        ASSERT_NE(into, nullptr);
        ASSERT_TRUE(e.list->movePaths({local / "Darker.h2p"}, into));
        moved = local / "Moved" / "Darker.h2p";
        EXPECT_TRUE(e.list->getDatabase()->impl()->findPresetID(moved));
        e.list->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(true);
    }
    // Hidden names are listed too, so this shows that neither the old names nor a leftover work
    // file remain beside the new folder.
    ASSERT_EQ(namesIn(local), (std::vector<std::string>{"Moved"}));
    EXPECT_EQ(readAll(moved), savedBytes) << "renamed and moved, the file is the one saved";

    // The file as it was saved, loaded into a fresh engine, is the reference the moved preset
    // plays against (each fresh engine is seeded alike).
    std::vector<float> saved;
    {
        RealEditor reference;
        // The reference is written under "Copy", outside the presets folder, so it loads by its
        // path alone and takes no part in the rename or move.
        ASSERT_TRUE(reference.list->loadPresetFile(writeFile(data.path() / "Copy" / "Dark.h2p", savedBytes)));
        EXPECT_FLOAT_EQ(reference.editor->engineValue("VCF1", "Cut"), 35.0f);
        saved = renderNote(reference.offline());
    }
    // Two silent renders would be equal as well, so the sound has to be audible before equality
    // means something.
    ASSERT_GT(level(saved), 1e-3);
    ASSERT_NE(saved, initial) << "the saved sound differs from the first sound";
    RealEditor fresh;
    ASSERT_TRUE(fresh.list->loadPresetFile(moved));
    // The name follows the renamed file, although its bytes are still those saved as "Dark".
    EXPECT_EQ(fresh.list->getCurrentPresetName(), "Darker");
    EXPECT_FLOAT_EQ(fresh.editor->engineValue("VCF1", "Cut"), 35.0f);
    EXPECT_FLOAT_EQ(fresh.editor->engineValue("OSC1", "Tune"), -5.0f);
    // The samples are compared exactly, without tolerance; both renders come from a new engine
    // that loaded its file and played the same note.
    EXPECT_TRUE(renderNote(fresh.offline()) == saved) << "the moved preset plays as the sound that was saved";
}

}  // namespace
}  // namespace presets_test
