// Sound-set installs as the editor runs them, with the preset library:
// - installing an archive of 1,000 presets into a ready library of 10,000, with the rescan that
//   takes the new presets in (in one bulk change) and the folder-cache rebuild of the completion;
// - the latency of a browser listing (every preset of the library, by name, with marks) on the GUI side while
//   the install's rescan of 1,000 presets writes on its worker: the slowest and the mean listing;
// - the check of a sound-set folder dragged over the editor (dragEntered): 2 GB in 2,048 files of
//   1 MB and in 20,971 files of 100 KB. The files are sparse (their size is set, no data is
//   written), so the folder costs no disk space. The check reads the configuration alone; the
//   whole listing of the same folders without CRCs (what a check that listed would cost) is
//   measured beside it. The file system's cache is warm.
// The folders, the archive and the libraries are generated once; the first run of a size builds
// them (a few seconds).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/presets/AM_ClipboardType.h"
#include "foundation/AM_FolderResolver.h"
#include "gui/AM_ClipboardItem.h"
#include "gui/AM_DragDrop.h"
#include "platform/AM_Settings.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_SearchQueries.h"
#include "presetdb/AM_Sqlite.h"
#include "presetdb/PresetTreeFixture.h"
#include "soundsets/AM_ArchiveReceiver.h"
#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_Install.h"

namespace {

namespace fs = std::filesystem;
using namespace AM_FileArchive;

constexpr int kInstalled = 1000;
constexpr int kLibrary = 10000;

class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "vexa-bench-install-XXXXXX").string();
        if (const char* made = mkdtemp(pattern.data()))
            base_ = made;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    const fs::path& path() const { return base_; }

private:
    fs::path base_;
};

Scratch& scratch() {
    static Scratch folder;
    return folder;
}

std::string presetText(int n) {
    return "/*@Meta\n\nBank:\n'Bench'\n\nAuthor:\n'Author " + std::to_string(n % 10) + "'\n\n*/\n#AM=VexaKT\n#cm=main\n" +
           std::string(1500, 'x') + std::to_string(n) + "\n";
}

// The product's data folder, its two preset roots and a sound set of 1,000 presets.
struct Product {
    fs::path data, local, user, archive, tags;
};

const Product& product() {
    static const Product made = [] {
        Product p;
        p.data = scratch().path() / "VexaKT.data";
        fs::create_directories(p.data / "Data");
        AM_Platform::writeSetting(AM_Platform::SettingsScope::CurrentUser, "Software\\OVRA\\VexaKT", "DataPath",
                                  p.data.string());
        p.local = *SFindDirectory(kDirPresets, kDomainShared, "Ovra", "VexaKT", "VexaKT", kCreateIfMissing);
        p.user = *SFindDirectory(kDirPresets, kDomainUser, "Ovra", "VexaKT", "VexaKT", kCreateIfMissing);
        preset_tree::writePresetTree(p.local, kLibrary, false);
        p.tags = scratch().path() / "P_Presets.tagsdb";
        preset_tree::writeVocabulary(p.tags);
        p.archive = scratch().path() / "Bench.ovra-soundset";
        int error = 0;
        zip_t* archive = zip_open(p.archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        static const std::string config =
            R"({"type":"ovra-soundset","manufacturer":"Ovra","main_product":"VexaKT","sub_product":["VexaKT"],)"
            R"("title":"Bench","revision":1})";
        zip_file_add(archive, "config.json", zip_source_buffer(archive, config.data(), config.size(), 0), 0);
        static std::vector<std::string> bodies;
        bodies.reserve(kInstalled);
        for (int i = 0; i < kInstalled; ++i) {
            bodies.push_back(presetText(i));
            const std::string name = "Presets/VexaKT/Bench/Bank " + std::to_string(i / 100) + "/Set " + std::to_string(i) + ".h2p";
            zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bodies.back().data(), bodies.back().size(), 0), 0);
        }
        zip_close(archive);
        return p;
    }();
    return made;
}

void waitForScan(AM_Presets::Database::Impl& library) {
    while (library.scanningFlag())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    library.onTimer();
}

// A library over both roots, opened and scanned (a copy of the scanned library file is kept, so
// that each run starts from the same library without scanning again).
std::unique_ptr<AM_Presets::Database> openLibrary() {
    const Product& p = product();
    const fs::path scanned = scratch().path() / "scanned.presetsdb";
    const fs::path file = scratch().path() / "run.presetsdb";
    for (const char* suffix : {"", "-wal", "-shm", ".lock"}) {
        std::error_code ignored;
        fs::remove(fs::path(file.native() + suffix), ignored);
    }
    if (fs::exists(scanned))
        fs::copy_file(scanned, file);
    auto database = std::make_unique<AM_Presets::Database>(file);
    database->addRoot("Local", p.local);
    database->addRoot("User", p.user);
    database->impl()->open(scratch().path() / "P_Presets.tags", scratch().path() / "P.nksmap", false, !fs::exists(scanned),
                           false);
    waitForScan(*database->impl());
    if (!fs::exists(scanned)) {
        AM_Sqlite::execute(database->impl()->connection(), "PRAGMA wal_checkpoint(TRUNCATE);");
        fs::copy_file(file, scanned);
    }
    return database;
}

void clearInstall() {
    const Product& p = product();
    std::error_code ignored;
    fs::remove_all(p.user / "Bench", ignored);
    fs::remove_all(p.data / "Receipts", ignored);
}

int64_t presetCount(AM_Presets::Database& database) {
    return AM_Sqlite::queryInt64(database.impl()->connection(), "SELECT COUNT(*) FROM main.presets;");
}

void BM_InstallPresetsWithRescan(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        clearInstall();
        std::unique_ptr<AM_Presets::Database> database = openLibrary();
        const int64_t before = presetCount(*database);
        AM_Presets::Database::Impl* library = database->impl();
        state.ResumeTiming();

        library->beginBulkChange();
        auto progress = SharedProgress::create();
        auto context = InstallThreadContext::create();
        context->overwriteMode = Backup;
        context->productIdentity = {"Ovra", "VexaKT", "VexaKT", true};
        const bool installed = runInstall({product().archive}, progress, context, [library](InstallThreadContext& done, Progress& p) {
            p.setStage("scanning");
            library->rescanFiles(done.replacedPresets, done.newPresets, [&p](int last, int current) {
                p.setPercent(last > 0 ? static_cast<float>(current) / static_cast<float>(last) * 100.0f : 100.0f);
            });
        });
        library->endBulkChange();
        library->refreshFolderCache();

        state.PauseTiming();
        if (!installed || presetCount(*database) != before + kInstalled)
            state.SkipWithError("the install or its rescan missed presets");
        database.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInstalled);
}
BENCHMARK(BM_InstallPresetsWithRescan)->Unit(benchmark::kMillisecond)->Iterations(5);

// Iteration time: the slowest listing seen while one rescan ran.
void BM_ListingDuringInstallRescan(benchmark::State& state) {
    const Product& p = product();
    std::vector<fs::path> added;
    for (int i = 0; i < kInstalled; ++i) {
        const fs::path file = p.user / "Listed" / ("Bank " + std::to_string(i / 100)) / ("Set " + std::to_string(i) + ".h2p");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << presetText(i);
        added.push_back(file);
    }
    std::unique_ptr<AM_Presets::Database> database = openLibrary();
    AM_Presets::Database::Impl* library = database->impl();
    // The scan of the opened library saw the files already: they go, so that the rescan adds them.
    library->removePresets(added);
    const std::string sql = AM_Presets::makeFolderPresetsQuery(false, "", std::nullopt, true);
    double slowest = 0, total = 0;
    int64_t listings = 0;
    size_t rows = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            library->rescanFiles({}, added, [](int, int) {});
            done = true;
        });
        double worst = 0;
        do {
            const auto start = std::chrono::steady_clock::now();
            const AM_Presets::PresetRows found = database->queryPresets(sql);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rows = std::max(rows, found.size());
            worst = std::max(worst, seconds);
            total += seconds;
            ++listings;
        } while (!done);
        worker.join();
        state.SetIterationTime(worst);
        slowest = std::max(slowest, worst);
        library->removePresets(added);
    }
    state.counters["slowest_ms"] = slowest * 1000;
    state.counters["mean_ms"] = listings ? total / static_cast<double>(listings) * 1000 : 0;
    state.counters["listings"] = static_cast<double>(listings);
    state.counters["rows"] = static_cast<double>(rows);
    database.reset();
    std::error_code ignored;
    fs::remove_all(p.user / "Listed", ignored);
}
BENCHMARK(BM_ListingDuringInstallRescan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A sound-set folder of 2 GB in sparse files of the given size (KB).
const fs::path& largeFolder(int64_t fileKilobytes) {
    static std::map<int64_t, fs::path> made;
    auto it = made.find(fileKilobytes);
    if (it == made.end()) {
        const fs::path folder = scratch().path() / ("Large " + std::to_string(fileKilobytes));
        fs::create_directories(folder);
        std::ofstream(folder / "config.json")
            << R"({"type":"ovra-soundset","title":"Large","main_product":"","sub_product":[""]})";
        const int64_t count = (int64_t(2) << 20) / fileKilobytes;
        for (int64_t i = 0; i < count; ++i) {
            const fs::path file = folder / "Wavetables" / "Large" / ("Bank " + std::to_string(i / 256)) /
                                  ("Table " + std::to_string(i) + ".wav");
            if (i % 256 == 0)
                fs::create_directories(file.parent_path());
            std::ofstream{file};
            fs::resize_file(file, static_cast<uintmax_t>(fileKilobytes) << 10);
        }
        it = made.emplace(fileKilobytes, folder).first;
    }
    return it->second;
}

void BM_DragEnteredLargeFolder(benchmark::State& state) {
    const fs::path& folder = largeFolder(state.range(0));
    uintmax_t bytes = 0;
    int64_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file()) {
            bytes += item.file_size();
            ++files;
        }
    for (auto _ : state) {
        // The receiver checks against the product of its view manager: none here, so the folder's
        // configuration names an empty product.
        AM_ArchiveReceiver receiver(nullptr);
        AM_DragDrop::Session session;
        session.setAllowedEffects(7);
        session.getItems().emplace_back(AM_Clipboard::directory, std::vector<fs::path>{folder});
        receiver.dragEntered(session);
        if (receiver.dragHover(session).message != "install '%1'") {
            state.SkipWithError("the folder was refused");
            break;
        }
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["apparent_GB"] = static_cast<double>(bytes) / double(1 << 30);
}
BENCHMARK(BM_DragEnteredLargeFolder)->Arg(1024)->Arg(100)->Unit(benchmark::kMicrosecond);

// For comparison: the whole listing of the same folders without CRCs (names, kinds and sizes).
void BM_ListLargeFolder(benchmark::State& state) {
    const fs::path& folder = largeFolder(state.range(0));
    size_t entries = 0;
    for (auto _ : state) {
        DIR::Reader reader;
        reader.setComputeCrc(false);
        reader.open(folder, false, [](const fs::path&) { return false; });
        entries = reader.getEntries().size();
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ListLargeFolder)->Arg(1024)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The settings that name the product's data folder go into a home folder of the benchmark's own.
    setenv("HOME", scratch().path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch().path() / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch().path() / ".local/share").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
