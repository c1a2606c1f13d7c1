// Cost of the product skin on the instrument with a headless window: opening the editor to its
// first presented frame, a full redraw of the busiest page at 100 % and 200 %, one knob
// dragged from the pointer event to the presented area, and one editor tick with a key of the
// keyboard held and the output meter moving.
#include <benchmark/benchmark.h>

#include "engine/objects/ParamInfo.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_GuiScale.h"
#include "gui/AM_View_Pane.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_WindowsWindow.h"
#include "instrument/AM_OfflineRender.h"
#include "platform/AM_HeadlessWindow.h"
#include "plugin/AM_PluginGui.h"
#include "render/AM_Graphic.h"
#include "render/AM_ImageLoader.h"
#include "views/AM_View_WireIn.h"

namespace {

const std::filesystem::path kScripts = std::filesystem::path(VEXA_BENCH_SOURCE_DIR) / "data" / "Scripts";
constexpr int32_t kBusiestPage = 2;  // the envelopes and LFOs

struct SkinEditor {
    explicit SkinEditor(AM_OfflineRender& offline, float scale = 1.0f) : viewInterface(&offline.engine()) {
        AM_PluginGui::prepare();
        const int32_t gScale = offline.parameterIndex("PCore", "GScale");
        offline.engine().setParameterValue(gScale, scale != 1.0f ? AM_GuiScale::gScaleOf(*AM_GuiScale::indexOf(scale)) : 0.0f, 0);
        viewMan = std::make_unique<AM_AGG_ViewMan>(&viewInterface, nullptr, nullptr);
        viewMan->setPath(AM_ViewMan::kScriptsFolder, kScripts);
        viewMan->setPath(AM_ViewMan::kImagesFolder, kScripts.parent_path() / "Images");
        AM_Rect rect;
        viewMan->initialize(rect);
        // The first frame shows the skin's images: every one is decoded before it, and the
        // editor is drawn again with them in, as its tick does once the loader has them.
        if (AM_ImageLoader* loader = viewMan->getImageLoader())
            for (AM_Graphic* graphic : viewMan->getSkinGraphics()) {
                if (auto* png = dynamic_cast<AM_PNGGraphic*>(graphic))
                    loader->waitLoaded(png);
                else if (auto* multi = dynamic_cast<AM_MultiFrameGraphic*>(graphic))
                    for (int32_t i = 0; i < multi->getFrameCount(); ++i)
                        loader->waitLoaded(const_cast<AM_PNGGraphic*>(multi->getFrame(i)));
            }
        viewMan->redrawAll();
        window = std::make_unique<AM_WindowsWindow>(int32_t(rect.width), int32_t(rect.height), nullptr, viewMan.get());
        viewMan->onTimer();
    }
    ~SkinEditor() {
        viewMan->beforeDelete();
        window.reset();
        viewMan.reset();
    }
    AM_Platform::HeadlessWindow& headless() { return dynamic_cast<AM_Platform::HeadlessWindow&>(window->getPlatformWindow()); }
    void showPage(int32_t page) {
        if (auto* pages = dynamic_cast<AM_View_Pane*>(viewMan->getRootControl()->findControl("Pages")))
            pages->showLayer(page);
        viewMan->onTimer();
    }

    AM_View_Interface viewInterface;
    std::unique_ptr<AM_AGG_ViewMan> viewMan;
    std::unique_ptr<AM_WindowsWindow> window;
};

void BM_OpenToFirstFrame(benchmark::State& state) {
    AM_OfflineRender offline;
    for (auto _ : state) {
        SkinEditor editor(offline);
        benchmark::DoNotOptimize(editor.headless().screen().data());
    }
}
BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_BusiestPageRedraw(benchmark::State& state) {
    AM_OfflineRender offline;
    SkinEditor editor(offline, float(state.range(0)) / 100.0f);
    editor.showPage(kBusiestPage);
    for (auto _ : state)
        editor.viewMan->redrawAll();
}
BENCHMARK(BM_BusiestPageRedraw)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_KnobDragToPresented(benchmark::State& state) {
    AM_OfflineRender offline;
    SkinEditor editor(offline);
    editor.showPage(1);  // the filter page: VCF1's first knob
    AM_ViewControl* knob = dynamic_cast<AM_ViewControl*>(editor.viewMan->getRootControl()->findControl("VCF1 Cut"));
    if (knob == nullptr) {
        state.SkipWithError("no VCF1 Cut knob");
        return;
    }
    const AM_Rect b = knob->getBounds();
    const float x = b.x + b.width / 2, y = b.y + b.height / 2;
    AM_Platform::HeadlessWindow& window = editor.headless();
    window.injectMouseDown(x, y, 1, 0);
    editor.window->processPendingEvents();
    float dy = 0.0f, step = 1.0f;
    for (auto _ : state) {
        dy += step;
        if (dy > 60.0f || dy < -60.0f)
            step = -step;
        window.advanceTime(10);
        window.injectMouseMove(x, y - dy, 0);
        editor.window->processPendingEvents();
        editor.viewMan->drawDirty();
    }
    window.injectMouseUp(x, y, 1, 0);
    editor.window->processPendingEvents();
}
BENCHMARK(BM_KnobDragToPresented)->Unit(benchmark::kMicrosecond);

// One timer tick of the editor and the redraw it causes, while a note played on the on-screen
// keyboard sounds: the keyboard polls its held keys, the meter follows the output.
void BM_TickWithKeyboardAndMeter(benchmark::State& state) {
    AM_OfflineRender offline;
    SkinEditor editor(offline);
    AM_ViewControl* keyboard = dynamic_cast<AM_ViewControl*>(editor.viewMan->getRootControl()->findControl("Keyboard"));
    if (keyboard == nullptr) {
        state.SkipWithError("no keyboard");
        return;
    }
    const AM_Rect b = keyboard->getBounds();
    const float x = b.x + 14.5f * b.width / 36.0f, y = b.y + b.height * 0.85f;  // middle C
    AM_Platform::HeadlessWindow& window = editor.headless();
    window.injectMouseDown(x, y, 1, 0);
    editor.window->processPendingEvents();
    std::vector<float> left(256), right(256);
    for (auto _ : state) {
        state.PauseTiming();
        offline.renderBlock(left, right);
        state.ResumeTiming();
        window.advanceTime(20);
        editor.viewMan->onTimer();
        editor.viewMan->drawDirty();
    }
    window.injectMouseUp(x, y, 1, 0);
    editor.window->processPendingEvents();
}
BENCHMARK(BM_TickWithKeyboardAndMeter)->Unit(benchmark::kMicrosecond);

// The timed part of one tick, on its own so that an instruction count can single it out.
[[gnu::noinline]] void cableTick(SkinEditor& editor, int32_t parameter, float source) {
    // The change reaches the editor as a host's automation does.
    editor.viewInterface.extern_setParameter(parameter, &source, false);
    editor.headless().advanceTime(20);
    editor.viewMan->onTimer();
    editor.viewMan->drawDirty();
}

// The same on the filter page, whose cables hang from the plugs above the keyboard: before every
// tick the cutoff's first source flips between the two LFOs (as automation), so its cable moves
// (redrawn along the rows it crosses) and the editor lays itself out again, while a held key
// sounds and the output meter follows it.
void BM_TickWithKeyboardMeterAndMovingCable(benchmark::State& state) {
    AM_OfflineRender offline;
    SkinEditor editor(offline);
    editor.showPage(1);
    AM_ViewControl* keyboard = dynamic_cast<AM_ViewControl*>(editor.viewMan->getRootControl()->findControl("Keyboard"));
    if (keyboard == nullptr || editor.viewMan->getRootControl()->findControl("VCF1 FS1") == nullptr) {
        state.SkipWithError("no keyboard or no cutoff source socket");
        return;
    }
    const ParamInfo* fs1 = offline.engine().findParameter("VCF1", "FS1");
    const float lfo1 = 16.0f, lfo2 = 17.0f;  // the selector's values of the two LFOs
    const AM_Rect b = keyboard->getBounds();
    const float x = b.x + 14.5f * b.width / 36.0f, y = b.y + b.height * 0.85f;  // middle C
    AM_Platform::HeadlessWindow& window = editor.headless();
    window.injectMouseDown(x, y, 1, 0);
    editor.window->processPendingEvents();
    std::vector<float> left(256), right(256);
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        offline.renderBlock(left, right);
        const float source = (flip = !flip) ? lfo1 : lfo2;
        offline.engine().setParameterValue(fs1->ParamID, source, 0);
        state.ResumeTiming();
        cableTick(editor, fs1->ParamID, source);
    }
    window.injectMouseUp(x, y, 1, 0);
    editor.window->processPendingEvents();
    // The socket followed the flips: it shows the value set before the last tick.
    const auto* socket = dynamic_cast<AM_View_WireIn*>(editor.viewMan->getRootControl()->findControl("VCF1 FS1"));
    if (socket == nullptr || float(socket->getCurrentValue()) != (flip ? lfo1 : lfo2) || !socket->isConnected())
        state.SkipWithError("the cable did not follow the cutoff's source");
}
BENCHMARK(BM_TickWithKeyboardMeterAndMovingCable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
