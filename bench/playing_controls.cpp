// Cost of the playing controls: a snapshot slot change that re-targets 64 entries (64 broadcasts
// over an editor of 500 controls), and a full redraw of a 61-key graphics keyboard with every
// key sounding at GUI scale 1.0 and 2.0.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "controls/AM_Controls.h"
#include "controls/AM_View_Keyboard.h"
#include "controls/AM_View_SnapshotDial.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_IParameterProvider.h"
#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

// The static local runs the lambda on the first call only, so both benchmarks can call this and
// the types are registered once per process. It has to come before any createControl call that
// names one of these types.
void registerOnce() {
    static const bool done = [] {
        AM_Gui::registerControlTypes(AM_View_ControlsRegistrar::get());
        AM_Controls::registerControlTypes(AM_View_ControlsRegistrar::get());
        return true;
    }();
    (void)done;
}

// One module of parameters with values, enough for the view interface.
class Parameters : public AM_IParameterProvider {
public:
    Parameters() {
        std::snprintf(module_.shortName, sizeof(module_.shortName), "SNP");
    }
    // The ID is the index into both vectors, which grow together, and the value starts at the
    // minimum. Add every parameter before handing out ParamInfo pointers: a later push_back can
    // move the storage and leave them dangling.
    int32_t add(const char* name, uint32_t type, float minimum, float maximum) {
        ParamInfo info(name, name, type, minimum, maximum, minimum, "");
        info.ParamID = int32_t(params_.size());
        info.ownerIndex = 0;
        params_.push_back(info);
        values_.push_back(minimum);
        return info.ParamID;
    }
    const ParamInfo* getParamInfo(int32_t index, bool) override {
        return index >= 0 && size_t(index) < params_.size() ? &params_[size_t(index)] : nullptr;
    }
    int32_t getNumParameters(bool) override { return int32_t(params_.size()); }
    int32_t getNumAllParameters() override { return int32_t(params_.size()); }
    int32_t getNumModules() override { return 1; }
    const AM_ModuleEntry* findModule(const char* name) override { return module_.matchesName(name) ? &module_ : nullptr; }
    const AM_ModuleEntry* getModule(int32_t objectIndex) override { return objectIndex == 0 ? &module_ : nullptr; }
    float getParameterValue(int32_t index, bool) override { return index >= 0 && size_t(index) < values_.size() ? values_[size_t(index)] : 0.0f; }
    // An index out of range is ignored, just as reading one gives 0.
    void setParameterValue(int32_t index, float value, int32_t) override {
        if (index >= 0 && size_t(index) < values_.size())
            values_[size_t(index)] = value;
    }

private:
    AM_ModuleEntry module_;
    std::vector<ParamInfo> params_;
    std::vector<float> values_;
};

AM_Image keyImage(int32_t w, int32_t h, uint8_t v) {
    AM_Image image;
    image.width = w;
    image.height = h;
    // Fills all four channels with v, then the loop sets bytes 3, 7, 11 and so on, the alpha, to
    // 255. The result is an opaque grey image.
    image.rgba.assign(size_t(w) * size_t(h) * 4, v);
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
    return image;
}

// 64 entries of 8 snapshots each (base 1 + i, alias 65 + i), 64 knobs showing the bases and 436
// labels: 500 controls that every broadcast visits.
void BM_SnapshotSlotChange(benchmark::State& state) {
    registerOnce();
    Parameters parameters;
    // Takes ID 0, so that P0 gets ID 1 and the 512 values lie in blocks of 64: IDs 1 to 64 for k =
    // 0, 65 to 128 for k = 1, up to 449 to 512 for k = 7. The dial's own parameter then gets 513.
    parameters.add("Dummy", AM_ParamType::kContinuous, 0, 1);
    for (int32_t k = 0; k < 8; ++k)
        for (int32_t i = 0; i < 64; ++i) {
            char name[8];
            std::snprintf(name, sizeof(name), "P%d", k * 64 + i);
            parameters.add(name, AM_ParamType::kContinuous, 0, 100);
        }
    const int32_t dialParam = parameters.add("Snap", AM_ParamType::kContinuous, 0, 8);
    AM_View_Interface viewInterface(&parameters);
    AM_ViewMan viewMan(&viewInterface);
    // The manager is built with the interface's address, so the link back can only be made once
    // both exist.
    viewInterface.attachViewMan(&viewMan);
    const AM_Rect rootBounds{0, 0, 1000, 1000};
    AM_ViewControl* root = AM_View_ControlsRegistrar::get().createControl("Pane", &viewMan, &rootBounds);
    viewMan.setRootControl(root);
    // Creates a control by its registered type name and hangs it under the root, so the root must
    // exist before the first call.
    auto add = [&](const char* type, const AM_Rect& bounds) {
        AM_ViewControl* control = AM_View_ControlsRegistrar::get().createControl(type, &viewMan, &bounds);
        root->addChild(control, 1, false);
        return control;
    };
    auto* dial = dynamic_cast<AM_View_SnapshotDial*>(add("SnapshotDial", AM_Rect{0, 0, 129, 129}));
    dial->connectParameterPort(AM_View_SnapshotDial::kDialValue, viewInterface.getParamInfo(dialParam, false));
    // Entry i and knob i share the base ID 1 + i. The knobs stand 16 to a row at a pitch of 50: i
    // = 17 lies at x = 50, y = 250, since i / 16 is an integer division.
    for (int32_t i = 0; i < 64; ++i) {
        dial->addEntry(1 + i, 65 + i);
        AM_ViewControl* knob = add("Knob", AM_Rect{float(i % 16) * 50, 200 + float(i / 16) * 50, 48, 48});
        knob->connectParameterPort(0, viewInterface.getParamInfo(1 + i, false));
    }
    // With the dial and the 64 knobs, these 435 labels bring the root to 500 children.
    for (int32_t i = 0; i < 435; ++i)
        add("Label", AM_Rect{float(i % 20) * 50, 500 + float(i / 20) * 14, 48, 12});
    // Switching between slots 1 and 2 makes every iteration a real change of slot rather than a
    // repeat of the current one.
    int32_t slot = 1;
    for (auto _ : state) {
        dial->selectSnapshot(slot, false);
        slot = slot == 1 ? 2 : 1;
        // Empties the dirty area so that it does not build up from one iteration to the next. This
        // is part of the timed work.
        viewMan.clearDirtyArea();
    }
    // Both counters are fixed labels, not measurements, and must be edited along with the loops
    // above.
    state.counters["broadcasts"] = 64;
    state.counters["controls"] = 500;
}
BENCHMARK(BM_SnapshotSlotChange)->Unit(benchmark::kMicrosecond);

// A 720 x 108 keyboard of 61 keys made of key graphics, every key sounding.
void BM_KeyboardV2FullRedraw(benchmark::State& state) {
    registerOnce();
    // Benchmark arguments are integers, so the scale comes in percent: 200 means 2.0.
    const float scale = float(state.range(0)) / 100.0f;
    AM_ViewMan viewMan;
    const AM_Rect bounds{0, 0, 720, 108};
    auto* keyboard = dynamic_cast<AM_View_KeyboardV2*>(AM_View_ControlsRegistrar::get().createControl("KeyboardV2", &viewMan, &bounds));
    viewMan.setRootControl(keyboard);
    // The keyboard gets bare pointers, so this vector has to keep the graphics alive while
    // drawing. Growing it moves only the unique_ptrs, and the addresses already handed over stay
    // good.
    std::vector<std::unique_ptr<AM_PNGGraphic>> graphics;
    auto give = [&](int32_t slot, AM_Image image) {
        graphics.push_back(std::make_unique<AM_PNGGraphic>("key"));
        graphics.back()->setImage(std::move(image));
        keyboard->setGraphic(graphics.back().get(), slot);
    };
    give(AM_KeyboardBase::kKeyboardBackground, keyImage(720, 108, 240));
    give(AM_KeyboardBase::kKeyWp, keyImage(20, 108, 120));
    // One graphic per semitone of the octave, where isBlack picks the short, dark image or the
    // full-height one.
    for (int32_t s = 0; s < 12; ++s)
        give(AM_KeyboardBase::kKeyFirst + s, AM_KeyboardBase::isBlack(s) ? keyImage(12, 70, 40) : keyImage(20, 108, 120));
    // Both ends are included, which gives 96 - 36 + 1 = 61 keys.
    for (int32_t key = 36; key <= 96; ++key)
        keyboard->setSounding(key, true);
    // The context is sized in device pixels, so scale 2.0 gives 1440 x 216, four times the pixels
    // of 1.0.
    auto context = AM_makeOffscreenContext(int32_t(720 * scale), int32_t(108 * scale), scale);
    for (auto _ : state) {
        // Calls draw directly instead of going through the view manager, so no dirty area has to
        // be set up for each pass.
        keyboard->draw(*context);
        benchmark::ClobberMemory();
    }
    state.counters["keys"] = keyboard->getKeyCount();
}
BENCHMARK(BM_KeyboardV2FullRedraw)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
