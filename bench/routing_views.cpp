// Cost of the routing and container views: the MIDI-learn sheet rebuilt for a 1520 x 1024
// editor (fill, mask with holes over 8 click-through layer selectors, eight-direction soften,
// mask applied; goal 20 ms), and one layout tick of a rack of 32 layers while its units ease into
// place and once they rest.
#include <benchmark/benchmark.h>

#include <string>

#include "controls/AM_Controls.h"
#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "render/AM_Colour.h"
#include "views/AM_View_MidiLearnPane.h"
#include "views/AM_View_Rack.h"
#include "views/AM_Views.h"

namespace {

// Builds small view trees without a window and times two operations on them: rebuilding the
// MIDI-learn sheet and laying out a rack. Both benchmarks first call registerOnce(), since make()
// creates controls by type name from the shared registrar; its static initialiser keeps repeated
// runs from registering the types twice. Each then sets a root pane, hangs the controls under it
// and prepares them before its loop.
void registerOnce() {
    static const bool done = [] {
        AM_View_ControlsRegistrar& registrar = AM_View_ControlsRegistrar::get();
        AM_Gui::registerControlTypes(registrar);
        AM_Controls::registerControlTypes(registrar);
        AM_Views::registerControlTypes(registrar);
        return true;
    }();
    (void)done;
}

AM_ViewControl* make(AM_ViewMan& viewMan, const char* type, const AM_Rect& bounds, AM_ViewControl* parent) {
    AM_ViewControl* control = AM_View_ControlsRegistrar::get().createControl(type, &viewMan, &bounds);
    // A null parent is for the root, which the caller passes to setRootControl() instead.
    if (parent != nullptr)
        parent->addChild(control, 1, false);
    return control;
}

void BM_MidiLearnSheetRebuild(benchmark::State& state) {
    registerOnce();
    AM_ViewMan viewMan;
    AM_ViewControl* root = make(viewMan, "Pane", AM_Rect{0, 0, 1520, 1024}, nullptr);
    viewMan.setRootControl(root);
    for (int32_t i = 0; i < 8; ++i) {
        // Selectors are 160 wide at a pitch of 180, so the holes never touch; the last spans 1280
        // to 1440, inside the 1520 wide pane.
        AM_ViewControl* selector = make(viewMan, "LayerSelector", AM_Rect{20.0f + 180.0f * float(i), 40, 160, 30}, root);
        selector->readProperty("throughMidiLearn", 0, "yes");
    }
    auto* pane = dynamic_cast<AM_View_MidiLearnPane*>(make(viewMan, "MidiLearnPane", AM_Rect{0, 0, 1520, 1024}, root));
    AM_Colour sheet("sheet", 0x10305080u);
    pane->setColour(&sheet, 0);
    pane->setClickThroughAlpha(0.25f);
    // Runs after the selectors exist and are marked click-through, and before the loop, so
    // collecting isn't part of the measured rebuild.
    pane->collectLearnableControls();
    for (auto _ : state) {
        pane->rebuildSheet(1.0f);
        benchmark::DoNotOptimize(pane->getSheet());
    }
    state.SetLabel("1520 x 1024, 8 holes");
}
BENCHMARK(BM_MidiLearnSheetRebuild)->Unit(benchmark::kMillisecond);

// range(0): 1 while the units ease (every pass starts them 300 pixels away), 0 at rest.
void BM_RackLayoutTick(benchmark::State& state) {
    registerOnce();
    const bool easing = state.range(0) != 0;
    AM_ViewMan viewMan;
    AM_ViewControl* root = make(viewMan, "Pane", AM_Rect{0, 0, 400, 800}, nullptr);
    viewMan.setRootControl(root);
    auto* rack = dynamic_cast<AM_View_Rack*>(make(viewMan, "Rack", AM_Rect{0, 0, 300, 800}, root));
    for (int32_t i = 0; i < AM_View_Rack::kMaximumLayers; ++i) {
        rack->setLayerName(i, ("Unit" + std::to_string(i)).c_str());
        AM_ViewControl* unit = make(viewMan, "Pane", AM_Rect{0, 0, 280, 60}, rack);
        // One bit per unit ties it to the layer of the same index. The literal is unsigned because
        // the last of the 32 units needs bit 31.
        unit->setLayerMask(1u << i);
    }
    // Lets the units settle first, so the resting case doesn't measure the end of their initial
    // movement.
    for (int32_t t = 0; t < 60; ++t)
        rack->layoutUnits();
    for (auto _ : state) {
        if (easing) {
            // Displacing the units is kept off the clock. One layout tick follows per pass, so the
            // easing figure is the cost of a single tick, not of a whole movement.
            state.PauseTiming();
            for (AM_ViewControl* unit = rack->getFirstChildControl(); unit != nullptr; unit = unit->getNextControl())
                unit->offsetBy(0, 300);
            rack->setLayerState("Unit0", AM_View_Rack::kShow);
            state.ResumeTiming();
        }
        rack->layoutUnits();
        // Empties the dirty area on every pass so that it doesn't build up over the run; this call
        // is part of the measured time.
        viewMan.clearDirtyArea();
        benchmark::DoNotOptimize(rack->getContentHeight());
    }
    state.SetLabel(easing ? "32 units easing" : "32 units at rest");
}
BENCHMARK(BM_RackLayoutTick)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
