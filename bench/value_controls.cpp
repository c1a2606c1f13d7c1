// Cost of the value controls on the editor's tick and in redraws: one tick over 250 knobs,
// sliders and meters whose values do not change (p50 and p99 of single ticks), a full redraw of a
// 760 x 512 editor holding 200 knobs and sliders at GUI scale 1 and 2, and the partial redraw of
// one knob's area after its value moved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "controls/AM_Controls.h"
#include "controls/AM_View_Knob.h"
#include "controls/AM_View_Meter.h"
#include "controls/AM_View_Slider.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_IParameterProvider.h"
#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"
#include "render/AM_PNGCodec.h"

namespace {

void registerOnce() {
    static const bool done = [] {
        AM_Gui::registerControlTypes(AM_View_ControlsRegistrar::get());
        AM_Controls::registerControlTypes(AM_View_ControlsRegistrar::get());
        return true;
    }();
    (void)done;
}

// One module of continuous parameters and one of meters.
class Engine : public AM_IParameterProvider {
public:
    Engine(int32_t parameters, int32_t meters) {
        for (int32_t m = 0; m < 2; ++m) {
            AM_ModuleEntry entry;
            std::snprintf(entry.shortName, sizeof(entry.shortName), "%s", m == 0 ? "VCF1" : "VMas");
            entry.objectIndex = m;
            modules.push_back(entry);
        }
        for (int32_t i = 0; i < parameters + meters; ++i) {
            const bool meter = i >= parameters;
            const std::string name = (meter ? "M" : "P") + std::to_string(i);
            ParamInfo info(name.c_str(), name.c_str(), meter ? AM_ParamType::kMeter : AM_ParamType::kContinuous, 0, meter ? 1.0f : 100.0f, 0, "");
            info.ParamID = i;
            info.ownerIndex = meter ? 1 : 0;
            params.push_back(info);
            values.push_back(meter ? 0.5f : 40.0f);
        }
    }
    const ParamInfo* getParamInfo(int32_t index, bool) override {
        return index >= 0 && size_t(index) < params.size() ? &params[size_t(index)] : nullptr;
    }
    int32_t getNumParameters(bool) override { return int32_t(params.size()); }
    int32_t getNumAllParameters() override { return int32_t(params.size()); }
    int32_t getNumModules() override { return int32_t(modules.size()); }
    const AM_ModuleEntry* findModule(const char* name) override {
        for (const AM_ModuleEntry& m : modules)
            if (m.matchesName(name))
                return &m;
        return nullptr;
    }
    const AM_ModuleEntry* getModule(int32_t index) override {
        return index >= 0 && size_t(index) < modules.size() ? &modules[size_t(index)] : nullptr;
    }
    float getParameterValue(int32_t index, bool) override { return values[size_t(index)]; }
    void setParameterValue(int32_t index, float value, int32_t) override { values[size_t(index)] = value; }

    std::vector<ParamInfo> params;
    std::vector<AM_ModuleEntry> modules;
    std::vector<float> values;
};

AM_Image solid(int32_t size, uint8_t grey) {
    AM_Image image;
    image.width = image.height = size;
    image.rgba.assign(size_t(size) * size_t(size) * 4, grey);
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
    return image;
}

// 760 x 512 with the given numbers of knobs, sliders and meters in a grid; knobs show a 32-frame
// strip and a rotated pointer, sliders a handle image, meters a bar.
struct Skin {
    Engine engine;
    AM_View_Interface viewInterface{&engine};
    AM_ViewMan viewMan{&viewInterface};
    AM_ViewControl* root = nullptr;
    AM_MultiFrameGraphic strip{"strip"};
    AM_PNGGraphic pointer{"pointer"}, handle{"handle"};
    AM_Colour white{"w", 0xFFFFFFFFu}, grey{"g", 0x404850FFu}, orange{"o", 0xFF8000FFu};
    std::vector<AM_View_Knob*> knobs;

    Skin(int32_t knobCount, int32_t sliderCount, int32_t meterCount) : engine(knobCount + sliderCount, meterCount) {
        registerOnce();
        viewInterface.attachViewMan(&viewMan);
        const AM_Rect bounds{0, 0, 760, 512};
        root = AM_View_ControlsRegistrar::get().createControl("Pane", &viewMan, &bounds);
        viewMan.setRootControl(root);
        for (int32_t f = 0; f < 32; ++f) {
            auto* frame = new AM_PNGGraphic("frame");
            frame->setImage(solid(48, uint8_t(40 + f * 6)));
            strip.addFrame(frame);
        }
        pointer.setImage(solid(8, 255));
        handle.setImage(solid(24, 200));
        int32_t slot = 0, id = 0;
        auto place = [&](float w, float h) {
            const int32_t column = slot % 19, row = slot / 19;
            ++slot;
            return AM_Rect{float(column) * 40.0f, float(row) * 36.0f, w, h};
        };
        for (int32_t i = 0; i < knobCount; ++i, ++id) {
            const AM_Rect r = place(36, 36);
            auto* knob = dynamic_cast<AM_View_Knob*>(AM_View_ControlsRegistrar::get().createControl("Knob", &viewMan, &r));
            knob->setGraphic(&strip, AM_View_Knob::kKnobForeGround);
            knob->setGraphic(&pointer, AM_View_Knob::kKnobForePointer);
            root->addChild(knob, 1, false);
            knob->connectParameterPort(0, engine.getParamInfo(id, false));
            knobs.push_back(knob);
        }
        for (int32_t i = 0; i < sliderCount; ++i, ++id) {
            const AM_Rect r = place(16, 34);
            auto* slider = dynamic_cast<AM_View_Slider*>(AM_View_ControlsRegistrar::get().createControl("Slider", &viewMan, &r));
            slider->setColour(&grey, AM_View_Slider::kBackground);
            slider->setColour(&orange, AM_View_Slider::kValue);
            slider->setGraphic(&handle, AM_View_Slider::kSliderHandle);
            root->addChild(slider, 1, false);
            slider->connectParameterPort(0, engine.getParamInfo(id, false));
            // Half the sliders show an engine value of their own and poll it on the tick.
            if (i % 2 == 0)
                slider->connectParameterPort(1, engine.getParamInfo(knobCount + sliderCount + (i / 2) % std::max(meterCount, 1), false));
        }
        for (int32_t i = 0; i < meterCount; ++i, ++id) {
            const AM_Rect r = place(36, 8);
            auto* meter = dynamic_cast<AM_View_Meter*>(AM_View_ControlsRegistrar::get().createControl("Meter", &viewMan, &r));
            meter->setColour(&white, AM_View_Meter::kValue);
            root->addChild(meter, 1, false);
            meter->connectParameterPort(0, engine.getParamInfo(id, false));
        }
    }
};

// One tick with nothing changed: every timer client polls its parameter and finds it unchanged.
void BM_TickOver250ValueControls(benchmark::State& state) {
    Skin skin(100, 100, 50);
    skin.viewMan.onTimer();  // the first tick takes the values
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        skin.viewMan.onTimer();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_TickOver250ValueControls)->Unit(benchmark::kMicrosecond);

// The whole editor drawn into a buffer of the editor size times the GUI scale.
void BM_FullRedraw200KnobsAndSliders(benchmark::State& state) {
    const float scale = float(state.range(0));
    Skin skin(100, 100, 0);
    auto context = AM_makeOffscreenContext(int32_t(760 * scale), int32_t(512 * scale), scale);
    const AM_Rect all{0, 0, 760, 512};
    for (auto _ : state)
        skin.viewMan.drawArea(*context, all);
    state.SetItemsProcessed(int64_t(state.iterations()) * 200);
}
BENCHMARK(BM_FullRedraw200KnobsAndSliders)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One knob moves: its area is drawn again, everything under and over it included.
void BM_PartialRedrawAfterOneKnobMoves(benchmark::State& state) {
    Skin skin(100, 100, 0);
    auto context = AM_makeOffscreenContext(760, 512, 1.0f);
    skin.viewMan.drawArea(*context, AM_Rect{0, 0, 760, 512});
    AM_View_Knob* knob = skin.knobs[42];
    float value = 10.0f;
    for (auto _ : state) {
        value = value > 90.0f ? 10.0f : value + 1.0f;
        skin.engine.values[size_t(knob->getParamInfo(0)->ParamID)] = value;
        knob->setPortValue(0, &value);
        skin.viewMan.drawArea(*context, knob->copyBounds());
    }
}
BENCHMARK(BM_PartialRedrawAfterOneKnobMoves)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
