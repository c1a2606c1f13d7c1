// The preset browser's folders over large content: the counts of 200 tag folders, of the author
// and bank folders, of duplicate names and of untagged presets on a library of 50,000 presets with
// 200,000 tag rows (each count on its own, as the folder pane asks for them); a directory of
// 10,000 presets listed in natural order; and a folder of 1,000 and 5,000 presets packed into a
// ZIP archive. The program runs in a temporary home, so that the product's data folder it
// registers never reaches the user's settings.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/AM_Browser.h"
#include "engine/manager/AM_AudioMan.h"
#include "browser/PresetDirectoryFolders.h"
#include "browser/PresetFolderExport.h"
#include "browser/PresetLibraryFolders.h"
#include "foundation/AM_FolderResolver.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "PresetBenchSupport.h"
#include "gui/AM_View_Interface.h"
#include "presetdb/AM_Sqlite.h"
#include "presetdb/PresetTreeFixture.h"
#include "presets/AM_PresetManager.h"
#include "presets/ModulePresetList.h"

namespace {

namespace fs = std::filesystem;

using vexa_bench::makeTemp;

using vexa_bench::ProductView;

// A product P with `count` generated presets, a tag list whose Features group has 200 tags, and
// a view manager with the browser's folder kinds installed.
struct Fixture {
    explicit Fixture(int count) : base(makeTemp("vexa-bench-browser")), viewMan(&view) {
        fs::create_directories(data() / "Data");
        SSetDataPath(data(), "P");
        fs::create_directories(scripts());
        std::ofstream list(scripts() / "P_Presets.tags");
        list << "Favourites: 8\n\nCategories:\n'\nBass: One, Two, Three\n'\n\nFeatures:\n'\n";
        for (int i = 0; i < 200; ++i)
            list << "Feature " << i << (i + 1 < 200 ? ",\n" : "\n");
        list << "'\n";
        list.close();
        fs::copy_file(fs::path(VEXA_BENCH_SOURCE_DIR) / "data/Scripts/VexaKT.nksmap", scripts() / "P.nksmap");
        preset_tree::writePresetTree(data() / "Presets" / "P", count, false);
        AM_Browser::registerControlTypes(AM_View_ControlsRegistrar::get());
        view.attachViewMan(&viewMan);
        ProcessDescription description;
        view.copyProcessDescription(&description);
        viewMan.setProcessDescription(description);
        viewMan.setPath(AM_ViewMan::kScriptsFolder, scripts());
    }
    ~Fixture() {
        presets.reset();
        AM_PresetManager::instance().closeLibraries();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    fs::path data() const { return base / "P.data"; }
    fs::path scripts() const { return base / "Scripts"; }
    // The main list over a scanned library, with every preset given one of 200 authors and banks
    // and four tags of the Features group.
    ModulePresetList& library() {
        presets.reset(AM_PresetManager::instance().createModulePresetList(&viewMan, "Presets", "PCore", 0, 64));
        presets->getDatabase()->impl()->startScan(false, false, 0);
        while (presets->getDatabase()->impl()->scanningFlag() || presets->getDatabase()->impl()->state() != AM_Presets::kStateReady) {
            viewMan.runTimerClients();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        viewMan.runTimerClients();
        AM_Presets::Database::Impl* impl = presets->getDatabase()->impl();
        const AM_Tags::TagGroup* features = impl->tagDescription().findGroupByName("Features");
        const AM_Sqlite::Connection& db = impl->connection();
        AM_Sqlite::execute(db, "BEGIN;");
        AM_Sqlite::execute(db, "UPDATE main.presets SET author = 'Author ' || (presetID % 200), bank = 'Bank ' || (presetID % 200);");
        AM_Sqlite::execute(db, "DELETE FROM main.tagMap WHERE tagID >= 10000;");
        for (int k = 0; k < 4; ++k)
            AM_Sqlite::execute(db, "INSERT OR IGNORE INTO main.tagMap(presetID, tagID) SELECT presetID, " + std::to_string(features->firstTagId) +
                                    " + ((presetID * 7 + " + std::to_string(k * 50) + ") % 200) FROM main.presets;");
        AM_Sqlite::execute(db, "COMMIT;");
        tagRows = AM_Sqlite::queryInt64(db, "SELECT COUNT(*) FROM main.tagMap;");
        presetCount = AM_Sqlite::queryInt64(db, "SELECT COUNT(*) FROM main.presets;");
        PresetFolder::forEachFolder(presets->getRootFolder(), [](PresetFolder& f) { f.refresh(); });
        return *presets;
    }

    fs::path base;
    ProductView view;
    AM_ViewMan viewMan;
    std::unique_ptr<ModulePresetList> presets;
    int64_t tagRows = 0, presetCount = 0;
};

// Made by the first benchmark that needs it, and removed with its files once every benchmark has
// run (its folders take a few hundred megabytes).
Fixture* madeLibrary = nullptr;

Fixture& largeLibrary() {
    if (madeLibrary == nullptr) {
        madeLibrary = new Fixture(50000);
        madeLibrary->library();
    }
    return *madeLibrary;
}

template <class Kind>
std::vector<PresetFolderWithCountInName*> foldersOf(PresetFolder* root) {
    std::vector<PresetFolderWithCountInName*> folders;
    PresetFolder::forEachFolder(root, [&](PresetFolder& f) {
        if (auto* kind = dynamic_cast<Kind*>(&f))
            folders.push_back(kind);
    });
    return folders;
}

// Every folder counted once per iteration: the time of one count is the time over "folders".
void runCounts(benchmark::State& state, const std::vector<PresetFolderWithCountInName*>& folders) {
    Fixture& fixture = largeLibrary();
    int64_t counted = 0;
    for (auto _ : state)
        for (PresetFolderWithCountInName* folder : folders) {
            folder->invalidateCount();
            folder->updateCount();
            counted += folder->getCount();
        }
    benchmark::DoNotOptimize(counted);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(folders.size()));
    state.counters["folders"] = static_cast<double>(folders.size());
    state.counters["presets"] = static_cast<double>(fixture.presetCount);
    state.counters["tag rows"] = static_cast<double>(fixture.tagRows);
}

void BM_TagFolderCounts(benchmark::State& state) {
    PresetFolder* features = largeLibrary().presets->getRootFolder()->findFolderByPath("\\Tags\\Features");
    runCounts(state, foldersOf<PresetTagFolder>(features));
}
BENCHMARK(BM_TagFolderCounts)->Unit(benchmark::kMillisecond);

void BM_AuthorFolderCounts(benchmark::State& state) {
    PresetFolder* author = largeLibrary().presets->getRootFolder()->findFolderByPath("\\Author");
    runCounts(state, foldersOf<PresetMetaDataFolder>(author));
}
BENCHMARK(BM_AuthorFolderCounts)->Unit(benchmark::kMillisecond);

void BM_BankFolderCounts(benchmark::State& state) {
    PresetFolder* bank = largeLibrary().presets->getRootFolder()->findFolderByPath("\\Bank");
    runCounts(state, foldersOf<PresetMetaDataFolder>(bank));
}
BENCHMARK(BM_BankFolderCounts)->Unit(benchmark::kMillisecond);

void BM_UntaggedCount(benchmark::State& state) {
    runCounts(state, foldersOf<PresetUntaggedFolder>(largeLibrary().presets->getRootFolder()));
}
BENCHMARK(BM_UntaggedCount)->Unit(benchmark::kMillisecond);

void BM_DuplicateNamesCount(benchmark::State& state) {
    static PresetFolder* folder =
        PresetFolder::adopt(largeLibrary().presets->getRootFolder(), std::make_unique<PresetDoubleNameFolder>());
    benchmark::DoNotOptimize(folder);
    runCounts(state, foldersOf<PresetDoubleNameFolder>(largeLibrary().presets->getRootFolder()));
}
BENCHMARK(BM_DuplicateNamesCount)->Unit(benchmark::kMillisecond);

// A directory of 10,000 presets listed by a file-system folder, sorted in natural order.
void BM_DirectoryListing(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Fixture fixture(0);
    const fs::path folder = fixture.base / "Many";
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i)
        std::ofstream(folder / ("Preset " + std::to_string((i * 7919) % count) + ".h2p")) << "x";
    ModulePresetList list(&fixture.viewMan, "P", "Presets", "PCore", 0);
    PresetFolder* listed = PresetFolder::adopt(list.createRootFolder(), std::make_unique<PresetFSFolder>("Many", folder));
    size_t rows = 0;
    for (auto _ : state)
        rows = listed->getItems().size();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_DirectoryListing)->Arg(10000)->Unit(benchmark::kMillisecond);

// A folder of presets packed into a new ZIP archive (near-linear in the number of presets).
void BM_PackIntoZip(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Fixture fixture(0);
    const fs::path folder = fixture.base / "Pack";
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i)
        std::ofstream(folder / ("Preset " + std::to_string(i) + ".h2p")) << std::string(2000 + i % 500, char('a' + i % 26));
    ModulePresetList list(&fixture.viewMan, "P", "Presets", "PCore", 0);
    PresetFolder* packed = PresetFolder::adopt(list.createRootFolder(), std::make_unique<PresetFSFolder>("Pack", folder));
    const fs::path archive = fixture.base / "Pack.zip";
    uintmax_t bytes = 0;
    for (auto _ : state) {
        if (!AM_Browser::packIntoZip(archive, *packed))
            state.SkipWithError("packing failed");
        state.PauseTiming();
        bytes = fs::file_size(archive);
        fs::remove(archive);
        state.ResumeTiming();
    }
    state.counters["presets"] = count;
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PackIntoZip)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const fs::path home = makeTemp("vexa-bench-home");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete madeLibrary;
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
