// Cost of the controls' drawing: wrapping and drawing a meta label of 4096 characters, and a full
// redraw of an editor area holding 100 labels and 100 buttons.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/AM_Controls.h"
#include "controls/AM_View_Button.h"
#include "controls/AM_View_Label.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"

namespace {

// The function-local static runs its lambda on the first call and later calls do nothing, so every
// benchmark here can start with this call. It has to come before the first createControl, which
// looks control types up by name.
void registerOnce() {
    static const bool done = [] {
        AM_Gui::registerControlTypes(AM_View_ControlsRegistrar::get());
        AM_Controls::registerControlTypes(AM_View_ControlsRegistrar::get());
        return true;
    }();
    (void)done;
}

// Builds exactly 4096 characters. The sentence has 72 characters, so 56 copies fit (4032) and the
// remaining 64 are filled with 'x', which leaves one long run without a break at the end.
std::string metaText() {
    const std::string sentence = "A warm pad, slow attack; wide stereo - evolving: made for ambient cues. ";
    std::string text;
    // Tests the size before appending, so a sentence is never cut in the middle.
    while (text.size() + sentence.size() <= 4096)
        text += sentence;
    text.resize(4096, 'x');
    return text;
}

// A meta label's long buffer of 4096 characters, wrapped and drawn by the context on every pass.
void BM_WrapAndDrawMetaLabel(benchmark::State& state) {
    registerOnce();
    AM_ViewMan viewMan;
    const AM_Rect bounds{0, 0, 300, 2000};
    auto* label = dynamic_cast<AM_View_Label*>(AM_View_ControlsRegistrar::get().createControl("Label", &viewMan, &bounds));
    viewMan.setRootControl(label);
    label->setFontSize(11.0f);
    label->setFitTextToRect(true);
    // The limit of 4097 leaves room for the 4096 characters and the terminating zero that c_str()
    // supplies.
    ParamInfo text("MetaA", "MetaA", AM_ParamType::kComplexText, 0, 4097, 0, "");
    label->connectParameterPort(AM_View_Label::kTextPort, &text);
    const std::string meta = metaText();
    // Ports take a const float*, so the text travels as a reinterpreted pointer. The string is a
    // local of the whole benchmark, so the pointer stays valid through every draw.
    label->setPortValue(AM_View_Label::kTextPort, reinterpret_cast<const float*>(meta.c_str()));
    // Registry, engine and context are declared in order of dependence. Locals are destroyed in
    // reverse, so the context goes before the engine it points to, and the engine before its
    // registry.
    AM_FontRegistry fonts;
    AM_FontEngine engine(fonts);
    auto context = AM_makeOffscreenContext(300, 2000, 1.0f);
    context->setFontEngine(&engine);
    for (auto _ : state) {
        label->draw(*context);
        benchmark::DoNotOptimize(label->getMeasuredHeight());
    }
    // Set once after the loop, so it reports the height from the last draw. A change in this
    // number means that the wrapping itself changed, not only its speed.
    state.counters["height"] = label->getMeasuredHeight();
}
BENCHMARK(BM_WrapAndDrawMetaLabel)->Unit(benchmark::kMicrosecond);

// The label's own line breaking (the preset browser's wrap mode) of a full 254-byte text, then
// drawing the lines.
void BM_WrapLinesAndDraw(benchmark::State& state) {
    registerOnce();
    AM_ViewMan viewMan;
    const AM_Rect bounds{0, 0, 200, 400};
    auto* label = dynamic_cast<AM_View_Label*>(AM_View_ControlsRegistrar::get().createControl("Label", &viewMan, &bounds));
    viewMan.setRootControl(label);
    label->setWrapMode(true, 13.0f);
    label->setFontSize(11.0f);
    AM_FontRegistry fonts;
    AM_FontEngine engine(fonts);
    auto context = AM_makeOffscreenContext(200, 400, 1.0f);
    context->setFontEngine(&engine);
    const std::string text = metaText();
    for (auto _ : state) {
        // Setting the text inside the timed loop makes each pass break the lines again. Moved
        // above the loop, later passes could reuse the cached lines and only drawing would be
        // measured.
        label->setLabelText(text.c_str());  // clears the cache
        label->draw(*context);
        benchmark::DoNotOptimize(label->getWrappedLines().data());
    }
}
BENCHMARK(BM_WrapLinesAndDraw)->Unit(benchmark::kMicrosecond);

void BM_RedrawHundredLabelsAndButtons(benchmark::State& state) {
    registerOnce();
    AM_ViewMan viewMan;
    const AM_Rect rootBounds{0, 0, 760, 512};
    AM_ViewControl* root = AM_View_ControlsRegistrar::get().createControl("Pane", &viewMan, &rootBounds);
    viewMan.setRootControl(root);
    // The controls receive the addresses of these colours, so they must live until the last draw.
    AM_Colour white("w", 0xFFFFFFFF), grey("g", 0x606870FF), orange("o", 0xFF8000FF);
    std::vector<AM_ViewControl*> controls;
    for (int i = 0; i < 100; ++i) {
        // Lays out a 10 x 10 grid of cells 76 wide and 51 high. For i = 37 the column is 7 and the
        // row 3, giving x = 532 and y = 153; the last row ends at 510, inside the 512 of the root.
        const float x = float(i % 10) * 76.0f, y = float(i / 10) * 51.0f;
        const AM_Rect labelBounds{x, y, 70, 14};
        auto* label = dynamic_cast<AM_View_Label*>(AM_View_ControlsRegistrar::get().createControl("Label", &viewMan, &labelBounds));
        label->setLabelText(("Cutoff " + std::to_string(i)).c_str());
        label->setColour(&white, AM_View_Label::kTextColour);
        root->addChild(label, 1, false);
        // The button starts 18 below the label's top, so it clears the label's height of 14 and
        // ends at 38 within the cell of 51.
        const AM_Rect buttonBounds{x, y + 18, 70, 20};
        auto* button = dynamic_cast<AM_View_Button*>(AM_View_ControlsRegistrar::get().createControl("Button On-Off", &viewMan, &buttonBounds));
        button->setColour(&grey, AM_View_Button::kBackground);
        button->setColour(&orange, AM_View_Button::kBackgroundHilite);
        button->setColour(&white, AM_View_Button::kText);
        button->setColour(&white, AM_View_Button::kBorder);
        root->addChild(button, 1, false);
        controls.push_back(label);
        controls.push_back(button);
    }
    AM_FontRegistry fonts;
    AM_FontEngine engine(fonts);
    auto context = AM_makeOffscreenContext(760, 512, 1.0f);
    context->setFontEngine(&engine);
    for (auto _ : state) {
        context->clear(0x202830FF);
        // Draws the 200 controls directly from the list and not through the root, so the pane's
        // own drawing is not part of the time. The clear before it is.
        for (AM_ViewControl* c : controls)
            c->draw(*context);
    }
    // Counts each control as one item, 200 per iteration, so the report also shows controls drawn
    // per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(controls.size()));
}
BENCHMARK(BM_RedrawHundredLabelsAndButtons)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
