// Cost of the skin editor's editors: one draw of the graphic-stack canvas at 760 x 512 with a
// five-layer stack (two images, a folder holding a third, a blur and a hue/saturation/value
// layer over the whole canvas) at scales 1 and 2 (goal: 16 ms, one frame), and one drag event of
// a colour strip of a 16-element gradient laid out by the main colour editor (80 strips; the
// change reaches every control that shows the colour).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "editors/AM_Editors.h"
#include "editors/AM_ViewGraphicControl.h"
#include "editors/AM_View_ColourView.h"
#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_EditMenus.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"
#include "render/AM_Graphic.h"
#include "render/AM_View_StackGraphic.h"

namespace {

// The static's initialiser runs at the first call alone, so the registrar gets each set of types
// once, however many Editor objects the benchmark runs build.
void registerOnce() {
    static const bool done = [] {
        AM_Gui::registerControlTypes(AM_View_ControlsRegistrar::get());
        AM_Editors::registerControlTypes(AM_View_ControlsRegistrar::get());
        return true;
    }();
    (void)done;
}

// The fixed seed makes the pixels the same in each run, so timings can be compared. Nothing here
// keeps the returned graphic; the caller hands it to the view manager.
AM_PNGGraphic* noiseImage(const char* name, int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 random(seed);
    AM_Image image{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
    // Every fourth byte is alpha and falls in 160 to 255 (160 + 0..95). No pixel is fully
    // transparent and nearly all let the layer below through, so the blending has real work to do.
    for (size_t i = 0; i < image.rgba.size(); ++i)
        image.rgba[i] = (i % 4 == 3) ? uint8_t(160 + random() % 96) : uint8_t(random());
    auto* graphic = new AM_PNGGraphic(name);
    graphic->setImage(image);
    return graphic;
}

// A view manager with a root pane of 1200 x 900, built afresh for each benchmark run so that no
// run sees the controls or colours of another.
struct Editor {
    Editor() {
        // This has to come first: createControl below finds its class by the type name, and the
        // names are known only after registration.
        registerOnce();
        const AM_Rect bounds{0, 0, 1200, 900};
        root = AM_View_ControlsRegistrar::get().createControl("Pane", &viewMan, &bounds);
        viewMan.setRootControl(root);
    }
    // Without a parent the control goes directly under the root pane. The result is the base type,
    // so callers that need the concrete editor cast it.
    AM_ViewControl* add(const char* type, const AM_Rect& bounds, AM_ViewControl* parent = nullptr) {
        AM_ViewControl* control = AM_View_ControlsRegistrar::get().createControl(type, &viewMan, &bounds);
        (parent != nullptr ? parent : root)->addChild(control, 1, false);
        return control;
    }
    AM_ViewMan viewMan;
    AM_ViewControl* root = nullptr;
    // Must stay declared before fontEngine, which is built from it: members are constructed in the
    // order of their declaration.
    AM_FontRegistry fonts;
    AM_FontEngine fontEngine{fonts};
};

void BM_GraphicStackCanvasDraw(benchmark::State& state) {
    const float scale = float(state.range(0));
    Editor e;
    auto* canvas = dynamic_cast<AM_ViewGraphicControl*>(e.add("GraphicControl", AM_Rect{0, 0, 760, 512}));
    auto* stack = new AM_View_StackGraphic("Panel");
    e.viewMan.addGraphic(stack);
    canvas->attachStack(stack);
    AM_Graphic* images[3] = {noiseImage("a", 400, 300, 1), noiseImage("b", 300, 300, 2), noiseImage("c", 200, 200, 3)};
    for (AM_Graphic* g : images)
        e.viewMan.addGraphic(g);
    // Wraps a graphic in a stack element; a null folder puts it at the top level. The element is
    // returned so that the caller can go on to set its blend mode.
    auto add = [&](AM_Graphic* g, const AM_Rect& r, AM_View_StackFolder* folder = nullptr) {
        auto* image = new AM_View_StackImage(g->getName(), r);
        image->setGraphic(g);
        stack->addElement(image, folder);
        return image;
    };
    add(images[0], AM_Rect{40, 60, 400, 300});
    // This image spans x 300 to 600 and y 120 to 420, so it shares an area of 140 x 240 with the
    // first one, and its blend mode has pixels beneath it to combine with.
    add(images[1], AM_Rect{300, 120, 300, 300})->setBlendMode(3);
    auto* folder = new AM_View_StackFolder("Folder", AM_Rect{0, 0, 760, 512});
    stack->addElement(folder);
    add(images[2], AM_Rect{500, 250, 200, 200}, folder);
    // The blur and the hue layer are graphics like the images, so they are registered and stacked
    // the same way.
    auto* blur = new AM_View_StackBlur();
    blur->setRadius(6);
    e.viewMan.addGraphic(blur);
    add(blur, AM_Rect{0, 0, 760, 512});
    auto* hsv = new AM_View_StackHSV();
    hsv->set(30, -0.2f, 0.1f);
    e.viewMan.addGraphic(hsv);
    add(hsv, AM_Rect{0, 0, 760, 512});
    // The layout stays at 760 x 512 units while the pixels grow with the scale: scale 2 gives 1520
    // x 1024, four times the pixels of scale 1.
    auto context = AM_makeOffscreenContext(int32_t(760 * scale), int32_t(512 * scale), scale);
    context->setFontEngine(&e.fontEngine);
    for (auto _ : state) {
        canvas->draw(*context);
        benchmark::ClobberMemory();
    }
    state.SetLabel("5 layers, 760 x 512 at scale " + std::to_string(int32_t(scale)));
}
BENCHMARK(BM_GraphicStackCanvasDraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ColourStripDragOnA16ElementGradient(benchmark::State& state) {
    Editor e;
    AM_ViewControl* pane = e.add("Pane", AM_Rect{0, 0, 400, 900});
    auto* view = dynamic_cast<AM_View_ColourView*>(e.add("ColourView", AM_Rect{10, 10, 40, 40}, pane));
    e.add("EditMenus", AM_Rect{60, 10, 120, 16}, pane)->setName("*i*ColSlider_1_1");
    auto* gradient = new AM_Colour("Long", 0x204060FFu);
    // Starts at 1 because the gradient colour itself counts as the first element; the 15 added
    // here make 16.
    for (int32_t i = 1; i < 16; ++i)
        gradient->addElement(new AM_Colour(("Long " + std::to_string(i)).c_str(), 0x808080FFu));
    e.viewMan.addColour(gradient);
    view->setMainEditor(true);
    view->editColour(gradient);
    // This strip is not added above. It exists only once the main editor has laid out its strips
    // for the gradient, so the search has to follow editColour.
    auto* strip = dynamic_cast<AM_View_EditMenus*>(AM_GuiObject::findControl(e.root, "*i*ColSlider_8_2"));
    if (strip == nullptr) {
        state.SkipWithError("no strip for element 8");
        // The return is needed as well as the skip, since the code below dereferences the strip.
        return;
    }
    const AM_Rect b = strip->getBounds();
    // One press before the loop starts the drag, so the loop times drag events alone.
    strip->handleMouseDown(vec2{b.x + 10, b.y + 8}, 0);
    float x = b.x + 10;
    for (auto _ : state) {
        // Each event moves one pixel, so none repeats the position before it. For a strip from 60
        // to 180, x runs from 71 to 171, then jumps back to 70 because 171 is beyond 170.
        x = x > b.right() - 10 ? b.x + 10 : x + 1;
        strip->handleMouseDrag(vec2{x, b.y + 8}, 0);
        // Empties the dirty area, so that one event's area is not carried into the next.
        e.viewMan.clearDirtyArea();
    }
    strip->handleMouseUp(vec2{x, b.y + 8}, 0);
    state.SetLabel("80 strips, one drag event");
}
BENCHMARK(BM_ColourStripDragOnA16ElementGradient)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
