// Edits of the three editors through a real audio manager: a small module publishes a step
// record, an envelope record and a cell mask and renders them, so that an edit is measured in
// the block that follows it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "editors/AM_View_GenericStep.h"
#include "editors/AM_View_MultiStage.h"
#include "editors/AM_View_SegmentEnvelope.h"
#include "editors/AM_View_SegmentSelector.h"
#include "editors/EditorsFixture.h"
#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/AM_ModuleRecord.h"
#include "engine/params/AM_ParaManServices.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"

namespace {

// Left: step k % 128 of the step record at frame k of a block. Right: the envelope's first start
// level plus the cell mask of row A plus ten times the value of the multi-stage envelope's point 1.
class RecordModule : public AM_AudioObject {
public:
    enum Local : int32_t { kSteps = 0, kEnvelope = 1, kMask = 2, kStages = 3 };
    explicit RecordModule(AM_AudioMan* owner) : AM_AudioObject(owner, "SEQ: Sequencer") {
        parameterCount_ = 4;
        params_[kSteps] = ParamInfo("Steps", "Steps", 0x904, 0, 512, 0, "");
        params_[kEnvelope] = ParamInfo("Env", "Envelope", AM_ParamType::kComplex, 0, 904, 0, "");
        params_[kMask] = ParamInfo("SelA", "Cells A", AM_ParamType::kStepped, 0, 255, 0, "");
        params_[kStages] = ParamInfo("MSEG1", "Stages", 0x504, 0, 560, 0, "");
        for (ParamInfo& p : params_)
            p = p.validatedCopy();
        const AM_View_SegmentEnvelope::Record fresh = AM_View_SegmentEnvelope::defaultRecord();
        std::memcpy(envelope.data(), &fresh, sizeof(fresh));
        const AM_View_MultiStage::Record stages0 = AM_View_MultiStage::defaultRecord();
        std::memcpy(stages.data(), &stages0, sizeof(stages0));
    }
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 16; }
    const ParamInfo* getParameterInfo(int32_t i) override { return i >= 0 && i < 4 ? &params_[i] : nullptr; }
    void* getParameterPointer(int32_t i) override {
        switch (i) {
        case kSteps: return steps.data();
        case kEnvelope: return envelope.data();
        case kMask: return &mask;
        case kStages: return stages.data();
        default: return nullptr;
        }
    }
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        float* l = h->channelBuffers + 64 * record->outputChannel + 16 * *p;
        float* r = l + 64;
        float start = 0.0f;
        std::memcpy(&start, envelope.data() + 520, sizeof(start));
        float stage = 0.0f;
        std::memcpy(&stage, stages.data() + 32 + 16 + 4, sizeof(stage));
        for (int32_t f = 0; f < 16 * *q; ++f, ++frame_) {
            l[f] = steps[size_t(frame_ % 128)];
            r[f] = start + float(mask) + 10.0f * stage;
        }
    }
    void restartBlock() { frame_ = 0; }

    std::array<float, 128> steps{};
    std::array<uint8_t, 904> envelope{};
    int32_t mask = 0;
    std::array<uint8_t, 560> stages{};

private:
    ParamInfo params_[4];
    int64_t frame_ = 0;
};

class RecordProduct : public AM_ParaManServices {
public:
    RecordProduct() : AM_ParaManServices(nullptr, 14) {
        std::strcpy(processDescription.productName, "VexaKT");
        std::strcpy(processDescription.folderName, "VexaKT");
        processDescription.isInstrument = 1;
        setTimerThreadEnabled(false);
        engage();
        AM_HostInfo* h = getHostInfo();
        h->sampleRate = 48000.0f;
        h->samplePeriod = 1.0f / 48000.0f;
        h->sampleRateD = 48000.0;
        h->samplePeriodD = 1.0 / 48000.0;
        h->sampleRateInt = 48000;
    }
    void createModules() override {
        module = new RecordModule(this);
        addModule(module);
    }
    int32_t id(int32_t local) { return findParameterIndex(module->getObjectIndex(), local); }
    // One host block of n frames (after the engine's base latency the module's frames show).
    void block(int32_t n, std::vector<float>& left, std::vector<float>& right) {
        left.assign(size_t(n), 0.0f);
        right.assign(size_t(n), 0.0f);
        AM_HostInfo* h = getHostInfo();
        h->framesInBlock = n;
        h->outputs[0] = left.data();
        h->outputs[1] = right.data();
        h->inputs[0] = h->inputs[1] = nullptr;
        render();
    }
    RecordModule* module = nullptr;
};

// The view road of an adapter: a value set by the editor goes to the engine first.
class EngineBoundInterface : public AM_View_Interface {
public:
    explicit EngineBoundInterface(RecordProduct& product) : AM_View_Interface(&product), product_(product) {}
    void view_setParameter(int32_t id, const float* value) override {
        const ParamInfo* info = value != nullptr ? getParamInfo(id, false) : nullptr;
        if (info != nullptr && info->kind() == AM_ParamType::kComplex)
            product_.setParameterValueComplex(id, value, int32_t(info->maxValue));
        else if (info != nullptr)
            product_.setParameterValue(id, *value, 0);
        AM_View_Interface::view_setParameter(id, value);
    }

private:
    RecordProduct& product_;
};

struct EngineEditor {
    EngineEditor() {
        vexa_test::registerEditorTypesOnce();
        viewMan = std::make_unique<AM_ViewMan>(&vi);
        vi.attachViewMan(viewMan.get());
        const AM_Rect bounds{0, 0, 400, 300};
        root = AM_View_ControlsRegistrar::get().createControl("Pane", viewMan.get(), &bounds);
        viewMan->setRootControl(root);
    }
    template <class T>
    T* add(const char* type, const AM_Rect& bounds, int32_t local, int32_t port = 0) {
        auto* control = dynamic_cast<T*>(AM_View_ControlsRegistrar::get().createControl(type, viewMan.get(), &bounds));
        root->addChild(control, 1, false);
        control->connectParameterPort(port, vi.getParamInfo(product.id(local), false));
        return control;
    }
    // The frames of a few blocks after the edit, once the engine's latency has passed.
    void render(std::vector<float>& left, std::vector<float>& right) {
        std::vector<float> l, r;
        for (int32_t b = 0; b < 4; ++b)
            product.block(128, l, r);
        product.module->restartBlock();
        product.block(128, l, r);
        product.block(128, left, right);
    }
    RecordProduct product;
    EngineBoundInterface vi{product};
    std::unique_ptr<AM_ViewMan> viewMan;
    AM_ViewControl* root = nullptr;
};

TEST(EngineEdits, ADrawnStepReachesTheModulesOutput) {
    EngineEditor e;
    // 128 steps over 128 pixels (bounds 138 wide): step i at x 15 + i + 0.5.
    auto* step = e.add<AM_View_GenericStep>("GenericStep", AM_Rect{10, 10, 138, 70}, RecordModule::kSteps);
    ASSERT_EQ(step->getNumSteps(), 128);
    step->handleMouseDown(vec2{15.0f + 40.5f, 30.0f}, 0);  // value (45 - 30) / 30 = 0.5
    step->handleMouseUp(vec2{15.0f + 40.5f, 30.0f}, 0);
    EXPECT_FLOAT_EQ(e.product.module->steps[40], 0.5f);
    std::vector<float> left, right;
    e.render(left, right);
    // The output cycles through the 128 steps: exactly the frames of step 40 carry 0.5.
    int32_t marked = 0;
    for (size_t f = 0; f < left.size(); ++f)
        marked += left[f] == 0.5f;
    EXPECT_EQ(marked, 1);
    // Undo brings the engine's record back.
    ASSERT_TRUE(e.viewMan->undo());
    EXPECT_FLOAT_EQ(e.product.module->steps[40], 0.0f);
}

TEST(EngineEdits, ADraggedLevelAndAToggledCellChangeTheOutput) {
    EngineEditor e;
    auto* envelope = e.add<AM_View_SegmentEnvelope>("SegmentEnvelope", AM_Rect{0, 0, 256, 64}, RecordModule::kEnvelope);
    auto* selector = e.add<AM_View_SegmentSelector>("SegmentSelector", AM_Rect{0, 100, 256, 64}, RecordModule::kMask);
    std::vector<float> left, right;
    e.render(left, right);
    EXPECT_FLOAT_EQ(right.back(), 1.0f);  // start level 1, no cell on
    // The start handle of segment 0 (level 1: y -4..14) dragged down by 16 of 64 pixels.
    envelope->handleMouseDown(vec2{4, 5}, 0);
    envelope->handleMouseDrag(vec2{4, 21}, 0);
    envelope->handleMouseUp(vec2{4, 21}, 0);
    // Row A's cell 2 (even columns of the upper line in "2x2": x 64..80).
    selector->handleMouseDown(vec2{70, 110}, 0);
    selector->handleMouseUp(vec2{70, 110}, 0);
    e.render(left, right);
    EXPECT_FLOAT_EQ(right.back(), 0.75f + 4.0f);
    EXPECT_EQ(e.product.module->mask, 4);
}

TEST(EngineEdits, AMovedStagePointChangesTheOutput) {
    EngineEditor e;
    // 330 x 128: time t at x 5 + 20 t, value v at y 112 - 100 v.
    auto* stages = e.add<AM_View_MultiStage>("MultiStage", AM_Rect{0, 0, 330, 128}, RecordModule::kStages);
    stages->handleMouseDown(vec2{25, 112}, 0);
    stages->handleMouseDrag(vec2{25, 92}, 0);
    stages->handleMouseDrag(vec2{25, 72}, 0);
    stages->handleMouseUp(vec2{25, 72}, 0);
    std::vector<float> left, right;
    e.render(left, right);
    EXPECT_NEAR(right.back(), 1.0f + 10.0f * 0.4f, 1e-4);
}

}  // namespace
