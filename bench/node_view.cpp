// A node view over a tree of 2,000 nodes (folders of 20 layers, some nested): one redraw of the
// 240 x 480 view, and a wheel step followed by the redraw it asks for. A frame of the editor has
// 16 ms; both should stay far below that.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "controls/AM_Controls.h"
#include "controls/AM_View_NodeView.h"
#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"
#include "render/AM_ViewNode.h"

namespace {

void registerOnce() {
    static const bool done = [] {
        AM_Gui::registerControlTypes(AM_View_ControlsRegistrar::get());
        AM_Controls::registerControlTypes(AM_View_ControlsRegistrar::get());
        return true;
    }();
    (void)done;
}

// 100 folders of 19 layers each, every tenth folder holding a nested folder of its own: 2,000
// nodes below the root, all listed.
std::unique_ptr<AM_ViewNode> bigTree() {
    auto root = std::make_unique<AM_ViewNode>("Stack", true);
    int32_t count = 0;
    for (int32_t f = 0; f < 100; ++f) {
        auto* folder = new AM_ViewNode(("Folder " + std::to_string(f)).c_str(), true);
        root->add(folder);
        ++count;
        AM_ViewNode* parent = folder;
        for (int32_t l = 0; l < 19; ++l) {
            if (f % 10 == 0 && l == 9) {
                auto* nested = new AM_ViewNode("Nested", true);
                folder->add(nested);
                parent = nested;
                ++count;
                continue;
            }
            parent->add(new AM_ViewNode(("Layer " + std::to_string(l)).c_str()));
            ++count;
        }
    }
    return root;
}

struct Scene {
    AM_ViewMan viewMan;
    AM_FontRegistry fonts;
    AM_FontEngine engine{fonts};
    std::unique_ptr<AM_ViewNode> tree = bigTree();
    AM_View_NodeView* view = nullptr;
    std::unique_ptr<AM_Context> context = AM_makeOffscreenContext(240, 480, 1.0f);
    AM_Colour back{"back", 0x303030FFu}, cell{"cell", 0x505050FFu}, text{"text", 0xFFFFFFFFu}, border{"border", 0x909090FFu};

    Scene() {
        registerOnce();
        const AM_Rect bounds{0, 0, 240, 480};
        view = dynamic_cast<AM_View_NodeView*>(AM_View_ControlsRegistrar::get().createControl("NodeView", &viewMan, &bounds));
        viewMan.setRootControl(view);
        view->setColour(&back, AM_View_TreeRows::kBackGround);
        view->setColour(&cell, AM_View_TreeRows::kCellBack);
        view->setColour(&text, AM_View_TreeRows::kText);
        view->setColour(&border, AM_View_TreeRows::kBorder);
        view->setRoot(tree.get());
        context->setFontEngine(&engine);
    }
    ~Scene() { view->setRoot(nullptr); }
};

void BM_NodeViewRedraw(benchmark::State& state) {
    Scene scene;
    scene.view->setFirstRow(1000);
    for (auto _ : state) {
        scene.view->draw(*scene.context);
        benchmark::ClobberMemory();
    }
    state.counters["listed"] = double(scene.view->listRows().size());
}
BENCHMARK(BM_NodeViewRedraw)->Unit(benchmark::kMillisecond);

void BM_NodeViewWheelAndRedraw(benchmark::State& state) {
    Scene scene;
    int32_t direction = -1;
    for (auto _ : state) {
        scene.view->mouseWheel(direction * 7, 0);
        scene.view->draw(*scene.context);
        if (scene.view->getFirstRow() == 0 || scene.view->getFirstRow() >= 1980)
            direction = -direction;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NodeViewWheelAndRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
