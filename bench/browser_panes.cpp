// The preset browser's panes over large content: a full redraw of a preset list of 10,000 rows
// with every row selected (goal 16 ms), selecting all of them and a Shift range over all of them
// (goal 5 ms each); a folder pane over 2,000 folders: a full redraw and a wheel step with its
// redraw (goal 16 ms). No library: the rows come from directories, as without a preset library.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "browser/AM_Browser.h"
#include "browser/AM_View_PresetManager.h"
#include "browser/AM_View_PresetSelector.h"
#include "browser/PresetDirectoryFolders.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "PresetBenchSupport.h"
#include "gui/AM_View_Interface.h"
#include "presets/ModulePresetList.h"
#include "presets/PresetFolder.h"
#include "presets/PresetListItem.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"

namespace {

namespace fs = std::filesystem;

using vexa_bench::makeTemp;

struct Fixture {
    Fixture() : base(makeTemp("vexa-bench-panes")), viewMan(&view), list(&viewMan, "P", "Presets", "PCore", 0) {
        AM_Browser::registerControlTypes(AM_View_ControlsRegistrar::get());
        view.attachViewMan(&viewMan);
        root = list.createRootFolder();
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    fs::path base;
    AM_View_Interface view;
    AM_ViewMan viewMan;
    ModulePresetList list;
    PresetFolder* root = nullptr;
    AM_FontRegistry fonts;
    AM_FontEngine engine{fonts};
    AM_Colour hilite{"bench hilite", 0xE08A2EFFu};
};

// A list of `count` presets shown in four columns of a 600 x 800 pane.
struct ListFixture : Fixture {
    explicit ListFixture(int count) {
        const fs::path folder = base / "Many";
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i)
            std::ofstream(folder / ("Preset " + std::to_string(i) + ".h2p")) << "x";
        PresetFolder* listed = PresetFolder::adopt(root, std::make_unique<PresetFSFolder>("Many", folder));
        list.listFolder(listed, false);
        const AM_Rect bounds{0, 0, 600, 800};
        selector = std::make_unique<AM_View_PresetSelector>(&viewMan, bounds);
        selector->readProperty("Columns", 1, "4");
        selector->setColour(&hilite, AM_View_PresetSelector::kHiliteBack);
        selector->setPresetList(&list);
        context = AM_makeOffscreenContext(600, 800, 1.0f);
        context->setFontEngine(&engine);
    }
    std::unique_ptr<AM_View_PresetSelector> selector;
    std::unique_ptr<AM_Context> context;
};

void BM_PresetListRedraw(benchmark::State& state) {
    ListFixture f(int(state.range(0)));
    f.list.selectAll();
    for (auto _ : state)
        f.selector->draw(*f.context);
    state.counters["rows"] = double(f.list.getRows().size());
    state.counters["selected"] = double(f.list.getMultiSelection().size());
}
BENCHMARK(BM_PresetListRedraw)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PresetListSelectAll(benchmark::State& state) {
    ListFixture f(int(state.range(0)));
    for (auto _ : state) {
        f.list.selectAll();
        benchmark::DoNotOptimize(f.list.getSelectionCount());
    }
    state.counters["selected"] = double(f.list.getMultiSelection().size());
}
BENCHMARK(BM_PresetListSelectAll)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first select-all of a folder just listed, whose rows have not made their paths yet.
void BM_PresetListSelectAllAfterListing(benchmark::State& state) {
    ListFixture f(int(state.range(0)));
    PresetFolder* listed = f.list.getSelectedFolder();
    for (auto _ : state) {
        state.PauseTiming();
        f.list.clearSelection();
        f.list.refreshItems(false);
        state.ResumeTiming();
        f.list.selectAll();
        benchmark::DoNotOptimize(f.list.getSelectionCount());
    }
    state.counters["selected"] = double(f.list.getSelectionCount());
    state.counters["listed"] = listed != nullptr ? 1.0 : 0.0;
}
BENCHMARK(BM_PresetListSelectAllAfterListing)->Arg(10000)->Unit(benchmark::kMillisecond);

// A Shift-click on the last row with the first row current selects every row of the list.
void BM_PresetListShiftRange(benchmark::State& state) {
    ListFixture f(int(state.range(0)));
    const PresetListItem& first = f.list.getRows().front();
    f.list.setCurrentPresetRecord(first.getDisplayText(), first.data()->extension, std::nullopt);
    // One column, scrolled to the end, so that the last row is under the bottom of the pane.
    f.selector->readProperty("Columns", 1, "1");
    f.selector->mouseWheel(-1000000, 0);
    f.selector->draw(*f.context);
    const vec2 lastRow{10.0f, 800.0f - 8.0f};
    for (auto _ : state) {
        state.PauseTiming();
        f.list.selectPresetFile(first);
        state.ResumeTiming();
        f.selector->mouseDown(lastRow, AM_ViewControl::kShift);
    }
    state.counters["selected"] = double(f.list.getMultiSelection().size());
}
BENCHMARK(BM_PresetListShiftRange)->Arg(10000)->Unit(benchmark::kMillisecond);

// A folder pane of 200 x 800 over one directory folder holding `count` subfolders.
struct FolderFixture : Fixture {
    explicit FolderFixture(int count) {
        const fs::path top = base / "Top";
        for (int i = 0; i < count; ++i)
            fs::create_directories(top / ("Folder " + std::to_string(i)));
        auto* folder = static_cast<PresetFileFolder*>(PresetFolder::adopt(root, std::make_unique<PresetFSFolder>("Top", top)));
        folder->scanSubfolders();
        folder->setExpanded(true);
        list.listFolder(folder, false);
        list.markFolderRowsDirty();
        const AM_Rect bounds{0, 0, 200, 800};
        pane = std::make_unique<AM_View_PresetManager>(&viewMan, bounds);
        pane->setColour(&hilite, AM_View_PresetManager::kHiliteBack);
        pane->setModuleName("Presets");
        context = AM_makeOffscreenContext(200, 800, 1.0f);
        context->setFontEngine(&engine);
    }
    std::unique_ptr<AM_View_PresetManager> pane;
    std::unique_ptr<AM_Context> context;
};

void BM_FolderPaneRedraw(benchmark::State& state) {
    FolderFixture f(int(state.range(0)));
    f.pane->setPresetList(&f.list);
    for (auto _ : state)
        f.pane->draw(*f.context);
    state.counters["rows"] = double(f.pane->getRowCount());
}
BENCHMARK(BM_FolderPaneRedraw)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_FolderPaneWheel(benchmark::State& state) {
    FolderFixture f(int(state.range(0)));
    f.pane->setPresetList(&f.list);
    f.pane->draw(*f.context);
    int32_t direction = -3;
    for (auto _ : state) {
        f.pane->mouseWheel(direction, 0);
        f.pane->draw(*f.context);
        if (f.pane->getFirstRow() == 0 || f.pane->getFirstRow() + f.pane->getVisibleRows() >= f.pane->getRowCount())
            direction = -direction;
    }
    state.counters["rows"] = double(f.pane->getRowCount());
}
BENCHMARK(BM_FolderPaneWheel)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
