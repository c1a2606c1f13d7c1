// The preset lists' commands over many presets: one tag added to 1,000 text presets (the library
// in one transaction, the files' metadata blocks rewritten together), a bank and a mark set for
// 1,000 presets, 5,000 marks kept across a rebuild of 30,000 presets, the library's metadata
// consolidated into 5,000 presets, and 1,000 presets converted into NKS files on the real engine,
// each run in slices on the editor's timer (the counters give the longest tick). The program runs
// in a temporary home, so that the product's data folder it registers never reaches the user's
// settings.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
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
#include "instrument/AM_OfflineRender.h"
#include "presetdb/AM_Sqlite.h"
#include "presetdb/PresetTreeFixture.h"
#include "presets/AM_PresetBatch.h"
#include "presets/AM_PresetManager.h"
#include "presets/ModulePresetList.h"

namespace {

namespace fs = std::filesystem;

using vexa_bench::makeTemp;

// The view interface of the real engine, as an adapter has it.
class EngineView : public AM_View_Interface {
public:
    explicit EngineView(AM_OfflineRender& offline) : AM_View_Interface(&offline.engine()) {}
};

// The product's data folder with the shipped tag list and NKS mapping.
class Product {
public:
    Product() : base_(makeTemp("vexa-bench-edits")) {
        fs::create_directories(data() / "Data");
        SSetDataPath(data(), "VexaKT");
        fs::create_directories(scripts());
        fs::copy_file(fs::path(VEXA_BENCH_SOURCE_DIR) / "data/Scripts/VexaKT_Presets.tags", scripts() / "VexaKT_Presets.tags");
        fs::copy_file(fs::path(VEXA_BENCH_SOURCE_DIR) / "data/Scripts/VexaKT.nksmap", scripts() / "VexaKT.nksmap");
    }
    ~Product() {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    fs::path data() const { return base_ / "VexaKT.data"; }
    fs::path presets() const { return data() / "Presets" / "VexaKT"; }
    fs::path scripts() const { return base_ / "Scripts"; }

private:
    fs::path base_;
};

struct Editor {
    explicit Editor(const Product& product) : view(offline), viewMan(&view) {
        view.attachViewMan(&viewMan);
        ProcessDescription description;
        view.copyProcessDescription(&description);
        viewMan.setProcessDescription(description);
        viewMan.setPath(AM_ViewMan::kScriptsFolder, product.scripts());
    }
    ModulePresetList& open() {
        list.reset(AM_PresetManager::instance().createModulePresetList(&viewMan, "Presets", "PCore", 0, 64));
        while (list->getDatabase() != nullptr &&
               (list->getDatabase()->impl()->scanningFlag() || list->getDatabase()->impl()->publishedState() != AM_Presets::kStateReady ||
                list->isStale())) {
            viewMan.runTimerClients();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return *list;
    }
    // Ticks until the list's command has ended; the longest tick in milliseconds (and the number
    // of ticks longer than 50 ms).
    double runBatch(int* over50 = nullptr) {
        double longest = 0.0;
        while (list->getBatch() != nullptr && !list->getBatch()->isFinished()) {
            const auto start = std::chrono::steady_clock::now();
            viewMan.runTimerClients();
            const double tick = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            longest = std::max(longest, tick);
            if (over50 != nullptr && tick > 50.0)
                ++*over50;
        }
        return longest;
    }
    ~Editor() {
        list.reset();
        AM_PresetManager::instance().closeLibraries();
    }
    AM_OfflineRender offline;
    EngineView view;
    AM_ViewMan viewMan;
    std::unique_ptr<ModulePresetList> list;
};

std::vector<fs::path> presetFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".h2p")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// One tag added to every preset of a 1,000-preset selection, library and files; the tag is
// the other of a pair each time, so that every round changes every preset.
void BM_TagAThousandPresets(benchmark::State& state) {
    Product product;
    preset_tree::writePresetTree(product.presets(), static_cast<int>(state.range(0)), false);
    Editor editor(product);
    ModulePresetList& list = editor.open();
    const std::vector<fs::path> paths = presetFiles(product.presets());
    const std::optional<int64_t> bright = list.findTagID("Character:Bright"), dark = list.findTagID("Character:Dark");
    if (!bright || !dark) {
        state.SkipWithError("no tags");
        return;
    }
    bool second = false;
    int32_t considered = 0;
    for (auto _ : state) {
        considered = list.addTagToPaths(paths, second ? *dark : *bright);
        second = !second;
    }
    if (considered != static_cast<int32_t>(paths.size()))
        state.SkipWithError("not every preset was considered");
    state.counters["presets"] = considered;
}
BENCHMARK(BM_TagAThousandPresets)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The bank of 1,000 presets set (library and files), and their favourite mark (library only).
void BM_BankAndMarkForAThousandPresets(benchmark::State& state) {
    Product product;
    preset_tree::writePresetTree(product.presets(), 1000, false);
    Editor editor(product);
    ModulePresetList& list = editor.open();
    const std::vector<fs::path> paths = presetFiles(product.presets());
    const bool marks = state.range(0) != 0;
    bool second = false;
    int32_t changed = 0;
    for (auto _ : state) {
        changed = marks ? list.setFavouriteForPaths(paths, second ? 2 : 1)
                        : list.setMetaDataForPaths(paths, AM_Presets::kMetaBank, second ? "Bank B" : "Bank A");
        second = !second;
    }
    if (changed != static_cast<int32_t>(paths.size()))
        state.SkipWithError("not every preset was changed");
    state.counters["presets"] = changed;
}
BENCHMARK(BM_BankAndMarkForAThousandPresets)->ArgName("marks")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The favourite marks kept across a rebuild of the library: 5,000 marks among 30,000 presets
// dumped, the marks gone as a rebuild leaves them, and restored in the rebuild's transaction.
void BM_FavouritesAcrossRebuild(benchmark::State& state) {
    Product product;
    const int count = static_cast<int>(state.range(0)), marked = static_cast<int>(state.range(1));
    preset_tree::writePresetTree(product.presets(), count, false);
    Editor editor(product);
    ModulePresetList& list = editor.open();
    AM_Presets::Database::Impl& library = *list.getDatabase()->impl();
    {
        AM_Presets::Database::Impl::WriteUnit unit(library.connection());
        AM_Sqlite::Statement ids(library.connection(), "SELECT presetID FROM main.presets ORDER BY presetID LIMIT ?;");
        ids.bindInt64(1, marked);
        std::vector<int64_t> chosen;
        while (ids.step() == 100)  // a row
            chosen.push_back(ids.columnInt64(0));
        for (size_t i = 0; i < chosen.size(); ++i)
            library.setFavourite(chosen[i], int64_t(1 + i % 7));
        unit.commit();
    }
    bool restored = true;
    for (auto _ : state) {
        library.dumpFavourites(false);
        state.PauseTiming();
        AM_Sqlite::execute(library.connection(), "DELETE FROM main.tagMap WHERE tagID < 10000;");
        state.ResumeTiming();
        AM_Presets::Database::Impl::WriteUnit unit(library.connection());
        restored = library.restoreFavourites(library.connection(), false) && restored;
        unit.commit();
        state.PauseTiming();
        library.clearFavouritesDump(library.connection(), false);
        state.ResumeTiming();
    }
    const int32_t kept = library.queryInt("SELECT COUNT(*) FROM main.tagMap WHERE tagID < 10000;");
    if (!restored || kept != marked)
        state.SkipWithError("the marks did not come back");
    state.counters["marks"] = kept;
}
BENCHMARK(BM_FavouritesAcrossRebuild)->Args({30000, 5000})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The library's metadata written back into every text preset of a 5,000-preset library.
void BM_ConsolidateLibrary(benchmark::State& state) {
    Product product;
    preset_tree::writePresetTree(product.presets(), static_cast<int>(state.range(0)), false);
    Editor editor(product);
    ModulePresetList& list = editor.open();
    PresetFolder* local = list.getRootFolder()->findFolderByName("Local", true);
    double longest = 0.0;
    for (auto _ : state) {
        if (!list.consolidatePresets({local}))
            state.SkipWithError("nothing to consolidate");
        longest = std::max(longest, editor.runBatch());
    }
    state.counters["presets"] = list.getBatch() != nullptr ? double(list.getBatch()->itemsDone()) : 0.0;
    state.counters["longest_tick_ms"] = longest;
}
BENCHMARK(BM_ConsolidateLibrary)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// 1,000 presets of the real engine, each loaded and written as an NKS file.
void BM_NksExport(benchmark::State& state) {
    Product product;
    const int count = static_cast<int>(state.range(0));
    Editor editor(product);
    fs::create_directories(product.presets());
    for (int i = 0; i < count; ++i) {
        editor.offline.setParameter("VCF1", "Cut", 10.0f + float(i % 90));
        int32_t size = 0;
        const char* text = editor.offline.engine().getStateInfo(&size, 0, nullptr);
        std::string preset(text, size_t(size));
        preset.resize(std::min(preset.size(), preset.find('\0')));
        std::ofstream(product.presets() / ("Sound " + std::to_string(1000 + i) + ".h2p"), std::ios::binary) << preset;
    }
    ModulePresetList& list = editor.open();
    editor.view.setPresetSaveKind(3);
    list.listFolder(list.getRootFolder()->findFolderByName("Local", true), false);
    std::vector<const PresetListItem*> rows;
    for (const PresetListItem& row : list.getRows())
        rows.push_back(&row);
    const fs::path nks = list.getNKSPresetPath("x.nksf").parent_path();
    double longest = 0.0, firstPass = 0.0;
    int over50 = 0;
    size_t saved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(nks, ignored))
            fs::remove(entry.path(), ignored);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!list.exportNKS(rows))
            state.SkipWithError("the export did not start");
        // The first pass (targets and the question) runs at once, before the slices.
        firstPass = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, firstPass);
        longest = std::max(longest, editor.runBatch(&over50));
        saved = list.getBatch() != nullptr ? list.getBatch()->itemsDone() : 0;
    }
    size_t files = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(nks, ignored))
        files += entry.path().extension() == ".nksf" ? 1 : 0;
    if (files != saved)
        state.SkipWithError("not every converted preset is in place");
    state.counters["presets"] = double(saved);
    state.counters["ticks_over_50ms"] = over50;
    state.counters["longest_tick_ms"] = longest;
    state.counters["first_pass_ms"] = firstPass;
}
BENCHMARK(BM_NksExport)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
