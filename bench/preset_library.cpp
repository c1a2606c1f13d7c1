// The preset library's scan and search: files scanned per second into a new library (cold: the
// library file is created and filled from nothing) and into one that holds them already (warm:
// a full rescan that keeps the marks), and the latency of a browser search with a tag filter, of
// a text-only search and of the root folder's listing.
// The preset folders are generated once per size; the file system's own cache is warm in both
// scans. Arguments: the number of presets (10,000 and 50,000).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_SearchItem.h"
#include "presetdb/AM_SearchQueries.h"
#include "presetdb/PresetTreeFixture.h"

namespace {

namespace fs = std::filesystem;

// One generated preset folder with its tags database, removed when the program ends.
class PresetFolder {
public:
    explicit PresetFolder(int count) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexa-bench-presets-XXXXXX").string();
        if (const char* made = mkdtemp(pattern.data()))
            base_ = made;
        preset_tree::writeVocabulary(tagsDatabase());
        preset_tree::writePresetTree(root(), count, true);
    }
    ~PresetFolder() {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    PresetFolder(const PresetFolder&) = delete;
    PresetFolder& operator=(const PresetFolder&) = delete;

    fs::path root() const { return base_ / "Presets"; }
    fs::path tagsDatabase() const { return base_ / "P_Presets.tagsdb"; }
    fs::path library(const std::string& name) const { return base_ / (name + ".presetsdb"); }

    void removeLibrary(const std::string& name) const {
        for (const char* suffix : {"", "-wal", "-shm", ".lock"}) {
            std::error_code ignored;
            fs::remove(fs::path(library(name).native() + suffix), ignored);
        }
    }

    // A library on the folder, opened; its opening scan (when there is one) has finished.
    std::unique_ptr<AM_Presets::Database> open(const std::string& name) const {
        auto database = std::make_unique<AM_Presets::Database>(library(name));
        database->addRoot("Local", root());
        database->impl()->open(base_ / "P_Presets.tags", base_ / "P.nksmap", false, false, false);
        waitForScan(*database->impl());
        return database;
    }

    static void waitForScan(AM_Presets::Database::Impl& library) {
        while (library.scanningFlag())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        library.onTimer();
    }

private:
    fs::path base_;
};

const PresetFolder& presetFolder(int count) {
    static std::map<int, std::unique_ptr<PresetFolder>> folders;
    auto& folder = folders[count];
    if (!folder)
        folder = std::make_unique<PresetFolder>(count);
    return *folder;
}

void BM_ScanCold(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const PresetFolder& folder = presetFolder(count);
    for (auto _ : state) {
        folder.removeLibrary("cold");
        const auto start = std::chrono::steady_clock::now();
        auto database = folder.open("cold");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (database->impl()->state() != AM_Presets::kStateReady ||
            AM_Sqlite::queryInt64(database->impl()->connection(), "SELECT COUNT(*) FROM main.presets WHERE format=1;") != count)
            state.SkipWithError("the scan did not index every preset");
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel("files/s");
}

void BM_ScanWarm(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const PresetFolder& folder = presetFolder(count);
    folder.removeLibrary("warm");
    auto database = folder.open("warm");
    AM_Presets::Database::Impl& library = *database->impl();
    // Some marks, which every full rescan keeps.
    for (int64_t id = 0; id < count; id += 100)
        library.setFavourite(id, 1);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!library.startScan(false, false, 0)) {
            state.SkipWithError("the scan did not start");
            break;
        }
        PresetFolder::waitForScan(library);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel("files/s");
}

// The browser's search with the tag "Pad:Two" chosen in the tag filter, listed with marks over
// the whole library: alone (argument 0), and with a text (argument 1) that the browser matches
// in every text column of the presets the tag leaves.
void BM_SearchWithTagFilter(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const PresetFolder& folder = presetFolder(count);
    auto database = folder.open("warm");
    AM_Presets::Database::Impl& library = *database->impl();
    AM_Presets::SearchItem search;
    const int64_t padTwo = 30002;
    search.setFromUserInput(std::span<const int64_t>(&padTwo, 1), {}, library.tagDescription(), state.range(1) ? "Author 3" : "");
    const std::string sql = search.makePresetQuery(library.tagDescription(), std::nullopt, std::string("Local"), false);
    size_t rows = 0;
    for (auto _ : state) {
        const AM_Presets::PresetRows found = database->queryPresets(sql);
        rows = found.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// A text-only search of the browser over the root of the library: a name that few presets have
// (argument 0) and an author that a tenth of them have (argument 1), listed with marks.
void BM_TextSearch(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const PresetFolder& folder = presetFolder(count);
    auto database = folder.open("warm");
    AM_Presets::SearchItem search;
    search.searchString = state.range(1) ? "\"Author 3\"" : "\"Preset 4711\"";
    const std::string sql = search.makePresetQuery(database->impl()->tagDescription(), std::nullopt, std::string("Local"), false);
    size_t rows = 0;
    for (auto _ : state) {
        const AM_Presets::PresetRows found = database->queryPresets(sql);
        rows = found.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The root folder of the browser: every preset of the library, junk hidden, by name, with marks.
void BM_RootListing(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const PresetFolder& folder = presetFolder(count);
    auto database = folder.open("warm");
    const std::string sql = AM_Presets::makeFolderPresetsQuery(false, "", std::string("Local"), true);
    size_t rows = 0;
    for (auto _ : state) {
        const AM_Presets::PresetRows found = database->queryPresets(sql);
        rows = found.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

BENCHMARK(BM_ScanCold)->Arg(10000)->Arg(50000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanWarm)->Arg(10000)->Arg(50000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWithTagFilter)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSearch)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RootListing)->Arg(50000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
