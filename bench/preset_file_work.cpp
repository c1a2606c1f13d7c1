// The preset lists' file work on a library of 2,000 folders (40 banks of 50 sets, one preset in
// each): a folder with a sub-folder moved into another bank and back, with the library, its folder cache, the
// browser tree and the listed folder following (goal 100 ms per move); a folder renamed; and a
// preset saved over an existing one without asking (complete new file renamed over the old one,
// the library entry replaced under the same id). The program runs in a temporary home.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_FolderResolver.h"
#include "gui/AM_ViewMan.h"
#include "PresetBenchSupport.h"
#include "gui/AM_View_Interface.h"
#include "presets/AM_PresetManager.h"
#include "presets/ModulePresetList.h"

namespace {

namespace fs = std::filesystem;

using vexa_bench::makeTemp;

// A minimal text preset: a metadata block with an author, then two settings lines. It is 48 bytes
// long, and every preset that this program writes itself has exactly this content.
const char* const kPresetText = "/*@Meta\n\nAuthor:\n'Ann'\n\n*/\n#cm=main\nCcOp=100.00\n";

class ProductView : public vexa_bench::ProductView {
public:
    // Any non-empty state counts as loaded, without being parsed, so no engine work enters the
    // measured times.
    bool setStateInfo(const char*, int32_t size, const char*, int32_t) override { return size > 0; }
    // The state handed out for a save is 3,049 bytes: the 48 of the preset text, 3,000 filler
    // characters and a final newline.
    std::vector<uint8_t> getStateInfo(const char*) override {
        const std::string text = std::string(kPresetText) + std::string(3000, 'x') + "\n";
        return {text.begin(), text.end()};
    }
};

// A product P whose Local folder holds `banks` banks of `sets` sets with one preset each.
class Product {
public:
    // The paths below all derive from base_, so it has to be set before the body runs. Each
    // directory is created before a file is written into it, because an ofstream does not create
    // missing directories.
    Product(int banks, int sets) : base_(makeTemp("vexa-bench-filework")) {
        fs::create_directories(data() / "Data");
        SSetDataPath(data(), "P");
        fs::create_directories(scripts());
        std::ofstream(scripts() / "P_Presets.tags") << "Favourites: 8\n\nCategories:\n'\nBass: One, Two\n'\n";
        for (int i = 0; i < banks; ++i)
            for (int j = 0; j < sets; ++j) {
                const fs::path set = local() / ("Bank " + std::to_string(i)) / ("Set " + std::to_string(j));
                fs::create_directories(set);
                // The temporary stream closes at the end of the statement, so each file is
                // complete before an Editor starts its scan.
                std::ofstream(set / "Preset.h2p") << kPresetText;
            }
    }
    ~Product() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    fs::path data() const { return base_ / "P.data"; }
    fs::path scripts() const { return base_ / "Scripts"; }
    fs::path local() const { return data() / "Presets" / "P"; }

private:
    fs::path base_;
};

// Member order matters: viewMan is built with a pointer to view, so view comes first and is
// destroyed last. A Product has to be declared before its Editor, so that the libraries are closed
// before the product's folder is removed.
struct Editor {
    explicit Editor(const Product& product) : viewMan(&view) {
        view.attachViewMan(&viewMan);
        ProcessDescription description;
        view.copyProcessDescription(&description);
        viewMan.setProcessDescription(description);
        viewMan.setPath(AM_ViewMan::kScriptsFolder, product.scripts());
        list.reset(AM_PresetManager::instance().createModulePresetList(&viewMan, "Presets", "PCore", 0, 64));
        list->getDatabase()->impl()->startScan(false, false, 0);
        // The timer clients are run by hand while waiting. Both conditions are needed: no scan may
        // be running, and the library must have reached its ready state.
        while (list->getDatabase()->impl()->scanningFlag() || list->getDatabase()->impl()->state() != AM_Presets::kStateReady) {
            viewMan.runTimerClients();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The loop can end on a flag that changed after its last tick, so the timer clients get
        // one more run with the scan finished.
        viewMan.runTimerClients();
        list->rebuildFolderTree();
    }
    ~Editor() {
        // The list goes before the libraries are closed, while viewMan, which it was created with,
        // still exists.
        list.reset();
        AM_PresetManager::instance().closeLibraries();
    }
    // Returns null when no folder has this path. The timed loops look their folder up again in
    // each iteration instead of keeping a pointer across a move or rename.
    PresetFolder* folder(const std::string& tree) const { return list->getRootFolder()->findFolderByPath(tree); }
    ProductView view;
    AM_ViewMan viewMan;
    std::unique_ptr<ModulePresetList> list;
};

void BM_MoveFolder(benchmark::State& state) {
    Product product(40, 50);
    fs::create_directories(product.local() / "Bank 0" / "Moving" / "Inner");
    std::ofstream(product.local() / "Bank 0" / "Moving" / "Inner" / "Moved.h2p") << kPresetText;
    Editor editor(product);
    // The listed folder is neither the source nor the target of the moves.
    editor.list->listFolder(editor.folder("\\Local\\Bank 2"), true);
    bool there = false;
    int64_t failed = 0;
    for (auto _ : state) {
        // With there false, Bank 0/Moving goes into Bank 1; the next iteration takes Bank 1/Moving
        // back. The 20 iterations are ten round trips.
        const fs::path from = product.local() / (there ? "Bank 1" : "Bank 0") / "Moving";
        PresetFolder* into = editor.folder(there ? "\\Local\\Bank 0" : "\\Local\\Bank 1");
        if (into == nullptr || !editor.list->movePaths({from}, into))
            ++failed;
        there = !there;
    }
    if (failed > 0)
        state.SkipWithError("a move failed");
    state.counters["folders"] = editor.list->getRootFolder()->countFolders(true);
}
BENCHMARK(BM_MoveFolder)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RenameFolder(benchmark::State& state) {
    Product product(40, 50);
    Editor editor(product);
    bool renamed = false;
    // Failures are only counted inside the loop and reported once after it.
    int64_t failed = 0;
    for (auto _ : state) {
        PresetFolder* folder = editor.folder(renamed ? "\\Local\\Bank 7 renamed" : "\\Local\\Bank 7");
        if (folder == nullptr || !editor.list->renameFolder(folder, renamed ? "Bank 7" : "Bank 7 renamed"))
            ++failed;
        renamed = !renamed;
    }
    if (failed > 0)
        state.SkipWithError("a rename failed");
}
BENCHMARK(BM_RenameFolder)->Unit(benchmark::kMillisecond)->Iterations(20);

// 500 presets moved from one folder into another and back, each keeping its library entry.
void BM_MovePresets(benchmark::State& state) {
    // Two banks of one set give just the source and the target, Bank 0/Set 0 and Bank 1/Set 0.
    Product product(2, 1);
    const int count = static_cast<int>(state.range(0));
    // Both lists hold the same file names, one under each folder; at first only the files of
    // inFirst exist. The names "Moved 0.h2p" onwards do not collide with the "Preset.h2p" already
    // in each set.
    std::vector<fs::path> inFirst, inSecond;
    for (int i = 0; i < count; ++i) {
        const std::string name = "Moved " + std::to_string(i) + ".h2p";
        std::ofstream(product.local() / "Bank 0" / "Set 0" / name) << kPresetText;
        inFirst.push_back(product.local() / "Bank 0" / "Set 0" / name);
        inSecond.push_back(product.local() / "Bank 1" / "Set 0" / name);
    }
    Editor editor(product);
    bool there = false;
    int64_t failed = 0;
    for (auto _ : state) {
        PresetFolder* into = editor.folder(there ? "\\Local\\Bank 0\\Set 0" : "\\Local\\Bank 1\\Set 0");
        if (into == nullptr || !editor.list->movePaths(there ? inSecond : inFirst, into))
            ++failed;
        there = !there;
    }
    if (failed > 0)
        state.SkipWithError("a move failed");
    state.counters["presets"] = count;
}
BENCHMARK(BM_MovePresets)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

void BM_SaveOverExistingPreset(benchmark::State& state) {
    Product product(40, 50);
    Editor editor(product);
    // The list already exists here, so the preference is set both in the view manager and in the
    // list's own preferences.
    editor.viewMan.setPreference("PresetBrowser", "Always Save Into User Folder", "NO", 0, 1, false);
    editor.list->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(false);
    editor.view.setPresetSaveKind(1);
    // This set already contains "Preset.h2p", so saving under the name "Preset" meets an existing
    // file from the first iteration on.
    editor.list->listFolder(editor.folder("\\Local\\Bank 3\\Set 3"), true);
    int64_t failed = 0;
    for (auto _ : state)
        failed += editor.list->savePreset("Preset", true, false) ? 0 : 1;
    if (failed > 0)
        state.SkipWithError("a save failed");
}
BENCHMARK(BM_SaveOverExistingPreset)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    const fs::path home = makeTemp("vexa-bench-home");
    // The environment is changed before any benchmark creates a view or a library; the last
    // argument 1 replaces values that are already set.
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
