// The preset manager's road to a usable browser: from an editor's first request for the list
// "Presets" to its first listed folder, over a library of 50,000 presets that is ready (opened,
// not scanned again), and the build of the browser tree below the library roots with 200 tag
// folders; one step to the next preset of that library (the engine taking the state at once),
// and the metadata rewrite of 1,000 text presets. The program runs in a temporary home, so that the product's data folder it registers
// never reaches the user's settings.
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

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_FolderResolver.h"
#include "gui/AM_ViewMan.h"
#include "PresetBenchSupport.h"
#include "gui/AM_View_Interface.h"
#include "presetdb/AM_TagDescription.h"
#include "presetdb/PresetTreeFixture.h"
#include "presets/AM_PresetManager.h"
#include "presets/AM_PresetRewrite.h"
#include "presets/ModulePresetList.h"

namespace {

namespace fs = std::filesystem;

using vexa_bench::makeTemp;

class ProductView : public vexa_bench::ProductView {
public:
    // The engine takes every state at once: a step measures the list, not the engine's load.
    bool setStateInfo(const char*, int32_t size, const char*, int32_t) override { return size > 0; }
};

// A product P with a data folder of `count` generated presets and a tag list of `tags` tags.
class Product {
public:
    Product(int count, int tags) : base_(makeTemp("vexa-bench-manager")) {
        fs::create_directories(data() / "Data");
        SSetDataPath(data(), "P");
        fs::create_directories(scripts());
        std::ofstream list(scripts() / "P_Presets.tags");
        list << "Favourites: 8\n\nCategories:\n'\nBass: One, Two, Three,\nPad: One, Two, Three,\nLead: One, Two, Three\n'\n\nFeatures:\n'\n";
        for (int i = 0; i < tags; ++i)
            list << "Feature " << i << (i + 1 < tags ? ",\n" : "\n");
        list << "'\n";
        list.close();
        fs::copy_file(fs::path(VEXA_BENCH_SOURCE_DIR) / "data/Scripts/VexaKT.nksmap", scripts() / "P.nksmap");
        preset_tree::writePresetTree(data() / "Presets" / "P", count, false);
    }
    ~Product() {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    fs::path data() const { return base_ / "P.data"; }
    fs::path scripts() const { return base_ / "Scripts"; }

private:
    fs::path base_;
};

struct Editor {
    explicit Editor(const Product& product) : viewMan(&view) {
        view.attachViewMan(&viewMan);
        ProcessDescription description;
        view.copyProcessDescription(&description);
        viewMan.setProcessDescription(description);
        viewMan.setPath(AM_ViewMan::kScriptsFolder, product.scripts());
        viewMan.setPreference("PresetBrowser", "Scan On Startup", "NO", 0, 1, false);
    }
    // Ticks until the list's library is ready and no scan runs.
    void waitUntilReady(ModulePresetList& list) {
        while (list.getDatabase() != nullptr &&
               (list.getDatabase()->impl()->scanningFlag() || list.getDatabase()->impl()->state() != AM_Presets::kStateReady)) {
            viewMan.runTimerClients();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        viewMan.runTimerClients();
    }
    ProductView view;
    AM_ViewMan viewMan;
};

void BM_FirstListedFolder(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Product product(count, 20);
    Editor editor(product);
    AM_PresetManagerImpl& manager = AM_PresetManager::instance();
    {
        // The first opening builds the library; from then on it is ready when opened.
        std::unique_ptr<ModulePresetList> list(manager.createModulePresetList(&editor.viewMan, "Presets", "PCore", 0, 64));
        list->getDatabase()->impl()->startScan(false, false, 0);
        editor.waitUntilReady(*list);
        manager.closeLibraries();
    }
    size_t rows = 0;
    for (auto _ : state) {
        std::unique_ptr<ModulePresetList> list(manager.createModulePresetList(&editor.viewMan, "Presets", "PCore", 0, 64));
        rows = list->getRows().size();
        benchmark::DoNotOptimize(rows);
        state.PauseTiming();
        if (list->isStale() || rows == 0)
            state.SkipWithError("the list was not ready");
        list.reset();
        manager.closeLibraries();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FirstListedFolder)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BrowserTreeBuild(benchmark::State& state) {
    const int tags = static_cast<int>(state.range(0));
    Product product(0, tags);
    Editor editor(product);
    AM_PresetManagerImpl& manager = AM_PresetManager::instance();
    std::unique_ptr<ModulePresetList> list(manager.createModulePresetList(&editor.viewMan, "Presets", "PCore", 0, 64));
    const std::shared_ptr<AM_Presets::Database> library = list->getDatabase();
    int32_t folders = 0;
    for (auto _ : state) {
        list->createRootFolder();
        manager.buildBrowserTree(*list, library);
        folders = list->getRootFolder()->countFolders(true);
    }
    state.counters["folders"] = folders;
    list.reset();
    manager.closeLibraries();
}
BENCHMARK(BM_BrowserTreeBuild)->Arg(200)->Unit(benchmark::kMillisecond);

// One call of the folder pane's row update on a tree of 2,000 directory folders (40 folders of
// 50 each), every folder shown and due for its count: the rows are computed again and the counts
// updated within the call's budget.
void BM_UpdateFolderRows(benchmark::State& state) {
    Product product(0, 20);
    const fs::path local = product.data() / "Presets" / "P";
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 50; ++j)
            fs::create_directories(local / ("Bank " + std::to_string(i)) / ("Set " + std::to_string(j)));
    Editor editor(product);
    AM_PresetManagerImpl& manager = AM_PresetManager::instance();
    std::unique_ptr<ModulePresetList> list(manager.createModulePresetList(&editor.viewMan, "Presets", "PCore", 0, 64));
    list->getDatabase()->impl()->startScan(false, false, 0);
    editor.waitUntilReady(*list);
    list->updateFolderTree();
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PresetFolder::forEachFolder(list->getRootFolder(), [](PresetFolder& f) {
            f.setShown(true);
            if (auto* counted = dynamic_cast<PresetFolderWithCountInName*>(&f))
                counted->invalidateCount();
        });
        list->markFolderRowsDirty();
        state.ResumeTiming();
        list->updateFolderRows(true);
        rows = static_cast<int64_t>(list->folderRows().size());
    }
    state.counters["rows"] = static_cast<double>(rows);
    list.reset();
    manager.closeLibraries();
}
BENCHMARK(BM_UpdateFolderRows)->Unit(benchmark::kMillisecond);

// One step to the next preset of a library of 50,000 presets: the current row found among the
// listed folder's rows, the next one read and handed over, made current and selected.
void BM_NextPreset(benchmark::State& state) {
    Product product(static_cast<int>(state.range(0)), 20);
    Editor editor(product);
    AM_PresetManagerImpl& manager = AM_PresetManager::instance();
    std::unique_ptr<ModulePresetList> list(manager.createModulePresetList(&editor.viewMan, "Presets", "PCore", 0, 64));
    list->getDatabase()->impl()->startScan(false, false, 0);
    editor.waitUntilReady(*list);
    list->selectNextPreset();  // the first preset below "Local"
    size_t rows = list->getRows().size();
    if (rows < 2)
        state.SkipWithError("no rows to step through");
    for (auto _ : state)
        benchmark::DoNotOptimize(list->selectNextPreset());
    state.counters["rows"] = static_cast<double>(rows);
    list.reset();
    manager.closeLibraries();
}
BENCHMARK(BM_NextPreset)->Arg(50000)->Unit(benchmark::kMillisecond);

// The metadata blocks of 1,000 text presets rewritten, each through its backup and a flushed
// replacement.
void BM_RewriteMetaData(benchmark::State& state) {
    const fs::path folder = makeTemp("vexa-bench-rewrite");
    const int count = static_cast<int>(state.range(0));
    std::vector<fs::path> presets;
    for (int i = 0; i < count; ++i) {
        presets.push_back(folder / ("Preset " + std::to_string(i) + ".h2p"));
        std::ofstream(presets.back()) << "/*@Meta\n\nAuthor:\n'Ann'\n\n*/\n#cm=main\n" << std::string(3000, 'x') << "\n";
    }
    const AM_Tags::Description tags;
    const AM_Presets::PresetMetaData meta{"Sam", "Pads", "A warm pad", "Factory", {}};
    const bool oneByOne = state.range(1) != 0;
    std::vector<AM_Presets::MetaDataRewrite> batch;
    for (const fs::path& preset : presets)
        batch.push_back({preset, meta});
    int failed = 0;
    for (auto _ : state) {
        if (oneByOne) {
            for (const fs::path& preset : presets)
                failed += AM_Presets::rewriteMetaDataBlock(preset, meta, tags) ? 0 : 1;
        } else {
            for (const bool done : AM_Presets::rewriteMetaDataBlocks(batch, tags))
                failed += done ? 0 : 1;
        }
    }
    if (failed > 0)
        state.SkipWithError("a rewrite failed");
    state.counters["presets"] = count;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
// Rewriting the metadata of 1,000 presets (goal 2 s) as one batch, and one preset at a time.
BENCHMARK(BM_RewriteMetaData)->ArgNames({"presets", "oneByOne"})->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const fs::path home = makeTemp("vexa-bench-home");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
