// Cost of the curve editors: a full redraw of the step editor (128 steps, each drawing mode), the
// segment envelope (with and without the hexagon clip), the multi-stage envelope, the spline
// wave editor and the multi-point wave editor (point and wavetable mode) at 1000 pixels wide; a
// drag across all 128 steps, a point drag on the spline editor and one on the multi-point editor
// (each event sending the 8196-byte curve), one mouse event at a time (goal: well under 1 ms per
// event).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "editors/AM_Editors.h"
#include "editors/AM_SplineWaveEditor.h"
#include "editors/AM_View_GenericStep.h"
#include "editors/AM_View_MultiStage.h"
#include "editors/AM_View_Multipoint.h"
#include "editors/AM_View_SegmentEnvelope.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_IParameterProvider.h"
#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace {

// The static's lambda runs on the first call only. Bench calls this in its constructor, ahead of
// any createControl, so the benchmarks don't have to.
void registerOnce() {
    static const bool done = [] {
        AM_Gui::registerControlTypes(AM_View_ControlsRegistrar::get());
        AM_Editors::registerControlTypes(AM_View_ControlsRegistrar::get());
        return true;
    }();
    (void)done;
}

// Record parameters ("Steps" of 512 bytes, "Env" of 904, "Curve" of 8196, "WaTb" of 8192) and
// the records themselves.
class RecordEngine : public AM_IParameterProvider {
public:
    // The order of these entries fixes the ids that the benchmarks pass as plain numbers: 0 is
    // Steps, 1 Env, 2 Curve and 3 WaTb. Inserting one in the middle would connect the editors to
    // the wrong record.
    RecordEngine() {
        module_.objectIndex = 0;
        std::strcpy(module_.shortName, "Seq");
        params_.emplace_back("Steps", "Steps", 0x904, 0, 512, 0, "");
        params_.emplace_back("Env", "Envelope", AM_ParamType::kComplex, 0, 904, 0, "");
        params_.emplace_back("Curve", "Curve", 0x204, 0, 8196, 0, "");
        params_.emplace_back("WaTb", "WaveTable", 0x404, 0, 8192, 0, "");
        // Runs after the last emplace_back, when the vector no longer grows, so the addresses
        // handed out by getParamInfo stay valid. Owner 0 matches the objectIndex of the single
        // module.
        for (int32_t i = 0; i < int32_t(params_.size()); ++i) {
            params_[size_t(i)].ParamID = i;
            params_[size_t(i)].ownerIndex = 0;
            // The parameter's maximum value serves as the record's size in bytes, and each record
            // starts filled with zeros. Steps, for example, gets 512 bytes, four for each of 128
            // steps.
            records[i].assign(size_t(params_[size_t(i)].maxValue), 0);
        }
    }
    // An index below zero or past the end gives null. The flag is ignored, so both kinds of lookup
    // see the same list.
    const ParamInfo* getParamInfo(int32_t index, bool) override {
        return index >= 0 && size_t(index) < params_.size() ? &params_[size_t(index)] : nullptr;
    }
    int32_t getNumParameters(bool) override { return int32_t(params_.size()); }
    int32_t getNumAllParameters() override { return int32_t(params_.size()); }
    int32_t getNumModules() override { return 1; }
    // Returns the one module whatever name is asked for, and getModule does the same for every
    // index.
    const AM_ModuleEntry* findModule(const char*) override { return &module_; }
    const AM_ModuleEntry* getModule(int32_t) override { return &module_; }
    std::map<int32_t, std::vector<uint8_t>> records;

private:
    std::vector<ParamInfo> params_;
    AM_ModuleEntry module_;
};

// Connects the views to the engine's byte records: getValueRecord hands out the stored bytes
// themselves, and view_setParameter overwrites them. It keeps only a reference, so the engine must
// outlive it.
class RecordInterface : public AM_View_Interface {
public:
    explicit RecordInterface(RecordEngine& engine) : AM_View_Interface(&engine), engine_(engine) {}
    // The pointer leads into the map's own vector, not to a copy. An unknown id or an empty record
    // gives size 0 and null.
    void* getValueRecord(int32_t id, size_t& size) override {
        auto it = engine_.records.find(id);
        size = it != engine_.records.end() ? it->second.size() : 0;
        return size > 0 ? it->second.data() : nullptr;
    }
    // For an id that has a record, value is not a single float but the start of a block, and the
    // record's full size is read from it. A caller sending id 2 must therefore supply 8196 bytes.
    // A null value leaves the record as it is.
    void view_setParameter(int32_t id, const float* value) override {
        if (auto it = engine_.records.find(id); it != engine_.records.end() && value != nullptr)
            std::memcpy(it->second.data(), value, it->second.size());
        // Comes after the copy, so anything the base class reads back through getValueRecord
        // already sees the new bytes.
        AM_View_Interface::view_setParameter(id, value);
    }

private:
    RecordEngine& engine_;
};

// Shared setup of the benchmarks. The members are initialised in declaration order before the
// constructor's body runs, and each needs the one before it: the interface takes the engine, the
// view manager takes the interface. Reordering them would pass on objects that are not yet built.
struct Bench {
    Bench() {
        registerOnce();
        // Closes the circle: the view manager already got the interface in its initialiser, and
        // here the interface learns of the view manager. This happens before any control exists.
        vi.attachViewMan(&viewMan);
        const AM_Rect bounds{0, 0, 1000, 200};
        root = AM_View_ControlsRegistrar::get().createControl("Pane", &viewMan, &bounds);
        viewMan.setRootControl(root);
    }
    // Creates a control by its registered type name, hangs it under the root and connects port 0
    // to the parameter with the given id. T must be the class registered under that name, since
    // the cast result is used at once.
    template <class T>
    T* add(const char* type, const AM_Rect& bounds, int32_t id) {
        auto* control = dynamic_cast<T*>(AM_View_ControlsRegistrar::get().createControl(type, &viewMan, &bounds));
        root->addChild(control, 1, false);
        control->connectParameterPort(0, vi.getParamInfo(id, false));
        return control;
    }
    RecordEngine engine;
    RecordInterface vi{engine};
    AM_ViewMan viewMan{&vi};
    AM_ViewControl* root = nullptr;
    // Held as members because the controls are given their addresses, which must stay valid for as
    // long as anything is drawn.
    AM_Colour background{"Background", 0x202020FFu}, line{"Line", 0xE0E0E0FFu}, fill{"Fill", 0x3060A0FFu}, dot{"Dot", 0xFF4040FFu};
};

void BM_StepEditorRedraw(benchmark::State& state) {
    Bench b;
    auto* step = b.add<AM_View_GenericStep>("GenericStep", AM_Rect{0, 0, 1000, 200}, 0);
    // The benchmark argument (0, 1 or 2) selects the drawing mode. It is converted to float first
    // because ports take a pointer to float.
    float mode = float(state.range(0));
    step->setPortValue(AM_View_GenericStep::kStepMode, &mode);
    // A sine with a period of about 31 steps, so roughly four waves cross the 128 steps and
    // neighbouring steps get different values between -1 and 1.
    for (int32_t i = 0; i < 128; ++i)
        step->setStep(i, std::sin(float(i) * 0.2f));
    step->setColour(&b.background, AM_View_GenericStep::kBackground);
    step->setColour(&b.line, AM_View_GenericStep::kLine);
    step->setColour(&b.fill, AM_View_GenericStep::kFill);
    step->setColour(&b.dot, AM_View_GenericStep::kDot);
    auto context = AM_makeOffscreenContext(1000, 200, 1.0f);
    for (auto _ : state) {
        step->draw(*context);
        benchmark::DoNotOptimize(context.get());
    }
}
BENCHMARK(BM_StepEditorRedraw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_SegmentEnvelopeRedraw(benchmark::State& state) {
    Bench b;
    auto* envelope = b.add<AM_View_SegmentEnvelope>("SegmentEnvelope", AM_Rect{0, 0, 1000, 200}, 1);
    // Edits the control's record in place before the first draw, so one ratchet and one shape
    // differ from the starting values in both variants.
    envelope->editRecord().ratchet[8] = 4.0f;
    envelope->editRecord().shape[12] = 2;
    envelope->setColour(&b.background, AM_View_SegmentEnvelope::kBackground);
    envelope->setColour(&b.line, AM_View_SegmentEnvelope::kLine);
    // Argument 0 leaves the property untouched and argument 1 sets it, so the difference between
    // the two results is the cost of the clip.
    if (state.range(0) > 0)
        envelope->readProperty("hexagonClip", 0, "10");
    auto context = AM_makeOffscreenContext(1000, 200, 1.0f);
    for (auto _ : state) {
        envelope->draw(*context);
        benchmark::DoNotOptimize(context.get());
    }
}
BENCHMARK(BM_SegmentEnvelopeRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One press, 128 drag events (one per step, each sending the record) and the release; the
// time per iteration divided by 130 is the cost of one event.
void BM_StepEditorDragAcross128Steps(benchmark::State& state) {
    Bench b;
    auto* step = b.add<AM_View_GenericStep>("GenericStep", AM_Rect{0, 0, 1000, 200}, 0);
    // 990 / 128: 7 pixels per step.
    for (auto _ : state) {
        // Presses within the first step, at the same x as the first drag event: for i = 0 the
        // drag's x is 5 + 0 + 3 = 8.
        step->handleMouseDown(vec2{8, 40}, 0);
        // Each event moves 7 pixels, one step further. The last, i = 127, lands at x = 897, still
        // inside the width of 1000. The height runs from 40 to 89 and starts again every 50
        // events, so the values written vary.
        for (int32_t i = 0; i < 128; ++i)
            step->handleMouseDrag(vec2{5.0f + 7.0f * float(i) + 3.0f, 40.0f + float(i % 50)}, 0);
        step->handleMouseUp(vec2{900, 60}, 0);
    }
    // Seconds per mouse event.
    state.counters["per_event"] = benchmark::Counter(130.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepEditorDragAcross128Steps)->Unit(benchmark::kMicrosecond);

void BM_MultiStageRedraw(benchmark::State& state) {
    Bench b;
    auto* control = dynamic_cast<AM_View_MultiStage*>(AM_View_ControlsRegistrar::get().createControl("MultiStage", &b.viewMan, nullptr));
    b.root->addChild(control, 1, false);
    // The control was created without bounds, so it gets its size here, after joining the root. It
    // is not connected to a parameter, and only its own record is drawn.
    control->alignTo(AM_Rect{0, 0, 1000, 200});
    control->setColour(&b.background, AM_View_MultiStage::kBackground);
    control->setColour(&b.line, AM_View_MultiStage::kLine);
    control->setColour(&b.fill, AM_View_MultiStage::kFill);
    control->setColour(&b.dot, AM_View_MultiStage::kDot);
    // Goes up to and including 16, so 17 points are set. They alternate between 0.1 and 0.9, which
    // makes every stage a steep rise or fall.
    for (int32_t j = 0; j <= 16; ++j)
        control->editRecord().points[j].value = j % 2 == 0 ? 0.1f : 0.9f;
    auto context = AM_makeOffscreenContext(1000, 200, 1.0f);
    for (auto _ : state) {
        control->draw(*context);
        benchmark::DoNotOptimize(context.get());
    }
}
BENCHMARK(BM_MultiStageRedraw)->Unit(benchmark::kMicrosecond);

void BM_SplineWaveRedraw(benchmark::State& state) {
    Bench b;
    auto* control = dynamic_cast<AM_SplineWaveEditor*>(AM_View_ControlsRegistrar::get().createControl("SplineWave", &b.viewMan, nullptr));
    b.root->addChild(control, 1, false);
    control->alignTo(AM_Rect{0, 0, 1000, 200});
    control->setColour(&b.background, AM_SplineWaveEditor::kBackground);
    control->setColour(&b.line, AM_SplineWaveEditor::kLine);
    auto context = AM_makeOffscreenContext(1000, 200, 1.0f);
    for (auto _ : state) {
        control->draw(*context);
        benchmark::DoNotOptimize(context.get());
    }
}
BENCHMARK(BM_SplineWaveRedraw)->Unit(benchmark::kMicrosecond);

// A press on point 2 and 100 drag events back and forth across its neighbours (each one merges
// and splits segments), then the release.
void BM_SplineWavePointDrag(benchmark::State& state) {
    Bench b;
    auto* control = dynamic_cast<AM_SplineWaveEditor*>(AM_View_ControlsRegistrar::get().createControl("SplineWave", &b.viewMan, nullptr));
    b.root->addChild(control, 1, false);
    control->alignTo(AM_Rect{0, 0, 1000, 200});
    // Gives access through the const member functions only, so looking up the point cannot go
    // through a function that changes the curve.
    const AM_SplineWaveEditor& editor = *control;
    for (auto _ : state) {
        // Looked up again in each iteration, because the drags before may have left the point
        // elsewhere. The end of segment 1 is point 2, so the press lands on it wherever it now is.
        const vec2 from = editor.curveToView(editor.container().segment(1).end);
        control->handleMouseDown(from, 0);
        // The sine swings up to 300 pixels to either side of the start while y rises by 0 to 39
        // pixels. At i = 8 the mouse is about 300 to the right and 8 up; a full swing takes about
        // 31 events, so the neighbours are crossed several times.
        for (int32_t i = 0; i < 100; ++i)
            control->handleMouseDrag(vec2{from.x + 300.0f * std::sin(float(i) * 0.2f), from.y - float(i % 40)}, 0);
        control->handleMouseUp(from, 0);
    }
    // Counts 102 events: the press, 100 drags and the release.
    state.counters["per_event"] = benchmark::Counter(102.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SplineWavePointDrag)->Unit(benchmark::kMicrosecond);

// Builds the editor that both multi-point benchmarks use. Parameter 2, the curve, goes to port 0
// through add; parameter 3, the wavetable, needs its own connection.
AM_View_Multipoint* addMultipoint(Bench& b) {
    auto* control = b.add<AM_View_Multipoint>("MultiPoint", AM_Rect{0, 0, 1000, 200}, 2);
    control->connectParameterPort(AM_View_Multipoint::kWavetablePort, b.vi.getParamInfo(3, false));
    AM_View_Multipoint::Curve& curve = control->editCurve();
    curve.count = 32;
    for (int32_t w = 0; w < AM_View_Multipoint::kWaves; ++w)
        for (int32_t k = 0; k < 32; ++k) {
            // Spaces the 32 points evenly from 0 to 31/32, in rising order and without reaching 1.
            curve.x[w][k] = float(k) / 32.0f;
            // Adding the wave number to the phase gives each wave a different shape, with heights
            // within 0.8 of zero.
            curve.y[w][k] = std::sin(float(k + w) * 0.7f) * 0.8f;
            curve.in[w][k] = curve.out[w][k] = 1.0f / 3.0f;
        }
    for (int32_t w = 0; w < AM_View_Multipoint::kWaves; ++w)
        for (int32_t i = 0; i < AM_View_Multipoint::kSamples; ++i)
            control->editWavetable().samples[w][i] = std::sin(float(i) * 0.05f * float(w + 1));
    // The loops write straight into the control's data, so curve and wavetable are each sent once
    // when complete, not on every change.
    control->sendCurve();
    control->sendWavetable();
    control->setColour(&b.background, AM_View_Multipoint::kBackground);
    control->setColour(&b.line, AM_View_Multipoint::kLine);
    control->setColour(&b.fill, AM_View_Multipoint::kCurveFill);
    control->setColour(&b.dot, AM_View_Multipoint::kDot);
    control->setColour(&b.line, AM_View_Multipoint::kMorphCurve);
    // A position halfway between 3 and 4, so the selection does not fall exactly on one wave.
    const float position = 3.5f;
    control->setPortValue(AM_View_Multipoint::kSelectPort, &position);
    return control;
}

// Arg 0: point mode (32 points, the morph curve); arg 2: wavetable mode.
void BM_MultiPointRedraw(benchmark::State& state) {
    Bench b;
    AM_View_Multipoint* control = addMultipoint(b);
    const float mode = float(state.range(0));
    control->setPortValue(AM_View_Multipoint::kModePort, &mode);
    auto context = AM_makeOffscreenContext(1000, 200, 1.0f);
    for (auto _ : state) {
        control->draw(*context);
        benchmark::DoNotOptimize(context.get());
    }
}
BENCHMARK(BM_MultiPointRedraw)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

// A press on point 8 and 100 drag events past its neighbours, each one sending the whole curve
// record, then the release.
void BM_MultiPointPointDrag(benchmark::State& state) {
    Bench b;
    AM_View_Multipoint* control = addMultipoint(b);
    for (auto _ : state) {
        // Fetched anew in each iteration, so the press below starts from where point 8 lies after
        // the previous drag.
        const AM_View_Multipoint::Curve& curve = control->getCurve();
        const int32_t w = control->getCurrentWave();
        const vec2 from = control->toView(curve.x[w][8], curve.y[w][8]);
        control->handleMouseDown(from, 0);
        // Swings up to 100 pixels to each side. With 32 points over at most 1000 pixels the
        // neighbours start about 31 pixels apart, so the mouse passes about three of them in each
        // direction.
        for (int32_t i = 0; i < 100; ++i)
            control->handleMouseDrag(vec2{from.x + 100.0f * std::sin(float(i) * 0.2f), from.y - float(i % 40)}, 0);
        control->handleMouseUp(from, 0);
    }
    state.counters["per_event"] = benchmark::Counter(102.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MultiPointPointDrag)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
