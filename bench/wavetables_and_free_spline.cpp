// Cost of the wavetable folder scan (8,000 files in 120 folders, warm cache; goal 200 ms) and of a
// full redraw of the free spline editor at 1000 pixels wide (3 points, and 64 points with the
// handles shown).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

#include "editors/AM_Editors.h"
#include "editors/AM_UnorderedSplineEditor.h"
#include "editors/WaveTableTree.h"
#include "engine/params/AM_IParameterProvider.h"
#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace fs = std::filesystem;

namespace {

// 120 folders of 66 or 67 files each, 8,000 in all, removed at the end of the program.
const fs::path& library() {
    // The first call builds the folders and later calls return the same path, so the files are
    // written once per run. The process id in the name keeps two runs at the same time out of each
    // other's folders.
    static const struct Library {
        Library() {
            path = fs::temp_directory_path() / ("vexa-bench-wavetables-" + std::to_string(::getpid()));
            for (int32_t f = 0, n = 0; f < 120; ++f) {
                const fs::path folder = path / ("Folder " + std::to_string(f));
                fs::create_directories(folder);
                // The first 80 folders get 67 files and the other 40 get 66: 80 * 67 + 40 * 66 =
                // 5360 + 2640 = 8000. The count n runs on across folders, so its limit is reached
                // just as the last folder is full. Upper and lower case extensions alternate.
                for (int32_t k = 0; k < (f < 80 ? 67 : 66) && n < 8000; ++k, ++n)
                    std::ofstream(folder / ("Table " + std::to_string(k) + (k % 2 == 0 ? ".wav" : ".WAV"))) << "RIFF";
                // An entry with another extension in each folder, on top of the 8,000, so the scan
                // also meets a file that is not a wave file.
                std::ofstream(folder / "notes.txt") << "x";
            }
        }
        ~Library() {
            // With an error code, remove_all reports a file system failure without throwing; an
            // exception leaving a destructor would end the program.
            std::error_code ec;
            fs::remove_all(path, ec);
        }
        fs::path path;
    } lib;
    return lib.path;
}

void BM_WavetableTreeScan(benchmark::State& state) {
    const fs::path& folder = library();
    int32_t folders = 0, files = 0;
    WaveTableTree::build(folder, folders, files);  // warms the cache
    for (auto _ : state) {
        // The tree goes out of scope inside the loop, so each measured iteration includes
        // releasing it.
        auto tree = WaveTableTree::build(folder, folders, files);
        benchmark::DoNotOptimize(tree.get());
    }
    state.counters["folders"] = folders;
    state.counters["files"] = files;
}
BENCHMARK(BM_WavetableTreeScan)->Unit(benchmark::kMillisecond);

class NoEngine : public AM_IParameterProvider {
public:
    const ParamInfo* getParamInfo(int32_t, bool) override { return nullptr; }
    int32_t getNumParameters(bool) override { return 0; }
    int32_t getNumAllParameters() override { return 0; }
    int32_t getNumModules() override { return 0; }
    const AM_ModuleEntry* findModule(const char*) override { return nullptr; }
    const AM_ModuleEntry* getModule(int32_t) override { return nullptr; }
};

void BM_FreeSplineRedraw(benchmark::State& state) {
    // The library may call this function several times for each argument; the static initialiser
    // registers the control types once, before createControl looks them up by name.
    static const bool registered = [] {
        AM_Gui::registerControlTypes(AM_View_ControlsRegistrar::get());
        AM_Editors::registerControlTypes(AM_View_ControlsRegistrar::get());
        return true;
    }();
    (void)registered;
    NoEngine engine;
    AM_View_Interface vi(&engine);
    AM_ViewMan viewMan(&vi);
    vi.attachViewMan(&viewMan);
    const AM_Rect bounds{0, 0, 1000, 200};
    AM_ViewControl* root = AM_View_ControlsRegistrar::get().createControl("Pane", &viewMan, &bounds);
    viewMan.setRootControl(root);
    auto* spline = dynamic_cast<AM_UnorderedSplineEditor*>(AM_View_ControlsRegistrar::get().createControl("UnoSplineWave", &viewMan, &bounds));
    root->addChild(spline, 1, false);
    AM_Colour background{"Background", 0x202020FFu}, line{"Line", 0xE0E0E0FFu};
    spline->setColour(&background, AM_UnorderedSplineEditor::kBackground);
    spline->setColour(&line, AM_UnorderedSplineEditor::kLine);
    // Counting starts at 3 for the points the spline already has: argument 3 adds none, argument
    // 64 adds 61. The fractional part of k * 0.618 scatters them out of order, for example 0.854
    // for k = 3 and 0.472 for k = 4.
    for (int32_t k = 3; k < state.range(0); ++k)
        spline->addPoint(std::fmod(float(k) * 0.618f, 1.0f), 0.5f + 0.4f * std::sin(float(k)), vec2{0.3f, 0.2f}, vec2{0.4f, 0.8f});
    if (state.range(0) > 3) {
        for (int32_t k = 0; k < spline->points().count; ++k)
            spline->points().points[size_t(k)].selected = 1;
        spline->paletteItemChanged(AM_UnorderedSplineEditor::kItemHandles, true);
    }
    auto context = AM_makeOffscreenContext(1000, 200, 1.0f);
    for (auto _ : state) {
        spline->draw(*context);
        benchmark::DoNotOptimize(context.get());
    }
}
BENCHMARK(BM_FreeSplineRedraw)->Arg(3)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
