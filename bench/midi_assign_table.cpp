// Cost of the MIDI-assignment table with a full map of 1,023 assignments on the instrument: the
// reload of the editor's copy from the assignment file, a full redraw of a page of 40 rows, and a
// page flip (Page Down or Page Up, then the redraw). Goal: 16 ms each.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_MidiAssignMap.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewInstanceRecord.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "instrument/AM_OfflineRender.h"
#include "platform/AM_Library.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"
#include "views/AM_View_MidiAssignMenu.h"

namespace {

namespace fs = std::filesystem;

// An editor of the instrument whose assignment file holds 1,023 assignments, in a folder of its
// own (the Support folder beside a pretend plug-in library).
struct FullTable {
    // The order matters: folder and path override first, then the engine, the interface on top of
    // it and the view manager on top of that, and last the assignment file, which the table can
    // load only once it is written.
    FullTable() {
        // The process id in the name keeps two runs at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("vexa-bench-midi-" + std::to_string(::getpid()));
        fs::create_directories(folder / "VexaKT.data/Data");
        { std::FILE* f = std::fopen((folder / "VexaKT.so").c_str(), "wb"); if (f != nullptr) std::fclose(f); }
        AM_Platform::setLibraryPathOverride(folder / "VexaKT.so");
        offline = std::make_unique<AM_OfflineRender>();
        vi = std::make_unique<AM_View_Interface>(&offline->engine());
        viewMan = std::make_unique<AM_ViewMan>(vi.get());
        vi->attachViewMan(viewMan.get());
        ProcessDescription description{};
        if (vi->copyProcessDescription(&description))
            viewMan->setProcessDescription(description);
        auto* root = new AM_ViewControl(viewMan.get(), AM_Rect{0, 0, 900, 900});
        viewMan->setRootControl(root);
        table = new AM_View_MidiAssignMenu(viewMan.get(), AM_Rect{10, 10, 430, 12});
        root->addChild(table, 1, false);
        table->readProperty("maxDisplayedRows", 0, "40");
        table->readProperty("gapYRow", 0, "3");
        table->readProperty("FontSize", 0, "12");
        table->readProperty("widthParamName", 0, "200");

        MidiAssignMap full;
        const auto& parameters = table->getAssignableParameters();
        // Fills the map up to its limit. With no assignable parameters the loop does not run,
        // which also keeps the modulo below from dividing by zero.
        for (int32_t i = 0; i < MidiAssignMap::kMaxAssigns && !parameters.empty(); ++i) {
            AM_MidiAssign a;
            // Channels run from 1 to 16 and controllers from 1 to 127. For i = 130 that gives
            // channel 3, controller 4, mode 1 and type 2. As 16 and 127 share no factor, a channel
            // and controller pair would repeat only after 2032 entries, so each assignment here
            // has its own.
            a.channel = uint8_t(1 + i % 16);
            a.controller = uint8_t(1 + i % 127);
            a.parameterId = parameters[size_t(i) % parameters.size()]->ParamID;
            a.mode = uint8_t(1 + i % 5);
            a.type = uint8_t(i % 4);
            full.addAssign(a);
        }
        const AM_ProductNames names = viewMan->getInstanceRecord()->productNames();
        // Without a path for the product, the file goes into the bench's own folder.
        path = getMidiAssignPath(names.maker, names.product, names.folderProduct).value_or(folder / "none.txt");
        full.writeFile(path, vi.get());
        // The table was created before the file was written, so it has to read it now.
        table->reloadMap();
        context = AM_makeOffscreenContext(900, 900, 1.0f);
        context->setFontEngine(&fontEngine);
    }
    // The objects go in reverse order of creation, since each was built on a pointer to the one
    // before. Resetting them by hand, instead of leaving it to the member destructors, ends them
    // while the path override and the folder still exist.
    ~FullTable() {
        viewMan.reset();
        vi.reset();
        offline.reset();
        AM_Platform::setLibraryPathOverride({});
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder, path;
    std::unique_ptr<AM_OfflineRender> offline;
    std::unique_ptr<AM_View_Interface> vi;
    std::unique_ptr<AM_ViewMan> viewMan;
    // Plain pointer into the view tree below the root control; not deleted here, and not to be
    // used once viewMan is reset.
    AM_View_MidiAssignMenu* table = nullptr;
    AM_FontRegistry fonts;
    // Built on fonts, so it must stay declared after it; the context, which is given a pointer to
    // this engine, comes later still and is destroyed first.
    AM_FontEngine fontEngine{fonts};
    std::unique_ptr<AM_Context> context;
};

void BM_MidiTableReload(benchmark::State& state) {
    FullTable t;
    for (auto _ : state)
        benchmark::DoNotOptimize(t.table->reloadMap());
    state.SetLabel(std::to_string(t.table->getRowCount()) + " rows");
}
BENCHMARK(BM_MidiTableReload)->Unit(benchmark::kMillisecond);

void BM_MidiTableFullRedraw(benchmark::State& state) {
    FullTable t;
    // Starts mid-list, so that a whole page of rows is there to draw.
    t.table->setFirstRow(500);
    for (auto _ : state) {
        t.context->clear(0);
        t.table->draw(*t.context);
    }
    state.SetLabel(std::to_string(t.table->getVisibleRowCount()) + " rows drawn of " + std::to_string(t.table->getRowCount()));
}
BENCHMARK(BM_MidiTableFullRedraw)->Unit(benchmark::kMillisecond);

void BM_MidiTablePageFlip(benchmark::State& state) {
    FullTable t;
    t.table->setFirstRow(500);
    // Alternating the direction keeps the view around row 500. Paging one way only would reach an
    // end of the list, where a flip no longer moves the rows.
    bool down = true;
    for (auto _ : state) {
        t.table->keyChar(down ? 12 : 11, 0);  // Page Down, Page Up
        down = !down;
        t.context->clear(0);
        t.table->draw(*t.context);
    }
    state.SetLabel("first row " + std::to_string(t.table->getFirstRow()));
}
BENCHMARK(BM_MidiTablePageFlip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
