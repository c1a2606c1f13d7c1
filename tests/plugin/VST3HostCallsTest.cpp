// What reaches the VST 3 host of the engine's own changes: edits for parameters the engine moved
// (MIDI learn and assignments, a module's own write), one restart for bulk changes (a program
// change, a preset load), always on the host's main thread and only from its run-loop timer,
// never from inside another call of the host.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "VST3TestHost.h"
#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ParaManServices.h"
#include "plugin/vst3/AM_VST3_Processor.h"
#include "plugin/vst3/OvraParameter.h"
#include "support/LogCapture.h"

using namespace vexa_vst3_test;

namespace {

// Each test gets an initialized processor wired to a test host: `loop` holds the timer the plug-in
// registers, and `handler` records each call the plug-in makes. A test causes a change in the
// engine, fires the timer and reads `handler.calls`. `hostCallDepth` is shared with the handler,
// so that a recorded call can tell whether it arrived while the host was inside the plug-in.
class VST3HostCalls : public ::testing::Test {
public:
    void SetUp() override {
        processor = new AM_VST3_Processor_VeKT;
        ASSERT_EQ(processor->initialize(&application), kResultOk);
        // The tests deliver through this timer, so set-up stops here if initialize() registered
        // none.
        ASSERT_NE(loop.timer, nullptr);
        ProcessSetup setup{kRealtime, kSample32, 128, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        handler.hostCallDepth = &hostCallDepth;
        processor->setComponentHandler(&handler);
        // Delivering the leftovers before the clear keeps them from turning up later as if a test
        // had caused them.
        loop.fire();  // whatever set-up left
        handler.calls.clear();
        engine = processor->getAudioMan();
    }
    void TearDown() override {
        // The handler goes before terminate(), and release() must then return 0: any reference
        // still held on the processor shows up here.
        processor->setComponentHandler(nullptr);
        processor->terminate();
        EXPECT_EQ(processor->release(), 0u);
    }

    // A call of the host into the plug-in, counted while it runs.
    template <typename Call>
    auto hostCall(Call call) {
        // The result is stored first so that the depth drops again before returning; the call must
        // therefore return a value, not void.
        ++hostCallDepth;
        auto result = call();
        --hostCallDepth;
        return result;
    }
    tresult process(IParameterChanges* changes = nullptr) {
        return hostCall([&] {
            ProcessData data{};
            data.numSamples = 128;
            data.symbolicSampleSize = kSample32;
            data.numOutputs = 1;
            data.outputs = &buffers.output;
            data.inputParameterChanges = changes;
            return processor->process(data);
        });
    }
    // The first published, continuous parameter of a module.
    const ParamInfo* published(const char* module) {
        for (int32_t i = 0; i < engine->getNumParameters(true); ++i) {
            const ParamInfo* p = engine->getParamInfo(i, true);
            // A parameter names its module by index, so the module entry has to be looked up
            // before its short name can be compared.
            const AM_ModuleEntry* owner = p != nullptr ? engine->getModule(p->ownerIndex) : nullptr;
            // The name sits in a fixed-size array that it may fill without a terminating zero;
            // strnlen keeps the read inside the array.
            if (p != nullptr && owner != nullptr && p->kind() == AM_ParamType::kContinuous &&
                std::string(owner->shortName, strnlen(owner->shortName, sizeof(owner->shortName))) == module)
                return p;
        }
        return nullptr;
    }
    // An edit counts only as three neighbouring calls for the same ID: begin, perform, end. A call
    // of another kind or ID between them makes the match fail. The value is compared with a
    // tolerance of 1e-4, as it passes through float on the engine's side.
    bool editedWith(ParamID id, double value) const {
        // Written as i + 2 < size because size - 2 would wrap around for fewer than two calls.
        for (size_t i = 0; i + 2 < handler.calls.size(); ++i) {
            const auto& c = handler.calls;
            if (c[i].kind == 'b' && c[i].id == id && c[i + 1].kind == 'p' && c[i + 1].id == id &&
                c[i + 2].kind == 'e' && c[i + 2].id == id && std::abs(c[i + 1].value - value) < 1e-4)
                return true;
        }
        return false;
    }
    // For a restart the recorded value carries the flags; extra flags are accepted as long as all
    // the wanted ones are set.
    bool restartedWith(int32 flags) const {
        for (const auto& c : handler.calls)
            if (c.kind == 'r' && (static_cast<int32>(c.value) & flags) == flags)
                return true;
        return false;
    }

    TestRunLoop loop;
    TestHostApplication application{"VexaKT Test Host", &loop};
    TestComponentHandler handler;
    std::atomic<int> hostCallDepth{0};
    AM_VST3_Processor* processor = nullptr;
    AM_AudioMan* engine = nullptr;
    Buffers buffers{128};
};

}  // namespace

// The cases run one after another on the same processor, so the values, program and MIDI
// assignment of one case are still there in the next. Only the recorded calls are cleared between
// them.
TEST_F(VST3HostCalls, EngineChangesReachTheHostFromItsTimerOnItsMainThreadOnly) {
    struct Case {
        const char* what;
        std::function<void(VST3HostCalls&, const ParamInfo&)> cause;
        bool edit;           // an edit of the parameter, with the engine's value
        int32 restartFlags;  // a restart with these flags (0: none expected)
    };
    const Case cases[] = {
        {"MIDI learn, then the learned controller",
         [](VST3HostCalls& t, const ParamInfo& p) {
             dynamic_cast<AM_ParaManServices&>(*t.engine).setMidiLearnTarget(p.ParamID);
             TestParameterChanges cc;
             // A controller's ID is 200000 + 16 * controller + channel, so this is 201184:
             // controller 74 on the first channel, with the value 30 of 127.
             cc.set(200000 + 16 * 74 + 0, 30.0 / 127.0);
             t.process(&cc);
         },
         true, 0},
        {"a module's own write",
         [](VST3HostCalls& t, const ParamInfo& p) {
             AM_AudioObject* owner = t.engine->getHostInfo()->objects[p.ownerIndex];
             ASSERT_NE(owner, nullptr);
             // setOwnParameter() counts from the module's first parameter, so the engine-wide ID
             // is made relative. The value lies 30% into the range: 0.3 for 0..1, or -0.4 for
             // -1..1.
             owner->setOwnParameter(p.ParamID - owner->getFirstParameterIndex(), p.minValue + 0.3f * (p.maxValue - p.minValue),
                                    true);
         },
         true, 0},
        {"a program change",
         [](VST3HostCalls& t, const ParamInfo&) {
             TestParameterChanges program;
             // 400001 is the program parameter; 7/127 selects program 7.
             program.set(400001, 7.0 / 127.0);
             t.process(&program);
         },
         false, kParamValuesChanged},
        {"a preset load on another thread",
         [](VST3HostCalls& t, const ParamInfo& p) {
             // The state is copied before any value moves, so that loading it later really changes
             // them back.
             const std::string saved = [&] {
                 int32_t size = 0;
                 const char* text = t.engine->getStateInfo(&size, 0, nullptr);
                 return std::string(text, static_cast<size_t>(size));
             }();
             // Enough values differ for the host to be told in bulk.
             int32_t changed = 0;
             // The loop ends once 2 * kMaxEditsPerDelivery + 1 values have been set; with a limit
             // of 8 that would be 17.
             for (int32_t i = 0; i < t.engine->getNumParameters(true) && changed <= 2 * AM_VST3_Processor::kMaxEditsPerDelivery; ++i)
                 if (const ParamInfo* q = t.engine->getParamInfo(i, true); q != nullptr && q->kind() == AM_ParamType::kContinuous &&
                                                                          q->maxValue > q->minValue) {
                     t.engine->setParameterValue(q->ParamID, q->minValue + 0.37f * (q->maxValue - q->minValue), 0);
                     ++changed;
                 }
             (void)p;
             // Joining before the case returns means the load has finished when the next block and
             // the timer run, while the change itself still came from another thread.
             std::thread editor([&] { EXPECT_TRUE(t.engine->setStateInfo(saved.data(), static_cast<int32_t>(saved.size()), 0)); });
             editor.join();
         },
         false, kParamValuesChanged},
    };
    // A bulk change is one restart: the host reads every value again, so no single edits.
    auto noEdits = [this] {
        for (const auto& call : handler.calls)
            if (call.kind != 'r')
                return false;
        return true;
    };
    const ParamInfo* target = published("VCF1");
    if (target == nullptr)
        target = published("Filter1");
    ASSERT_NE(target, nullptr);
    // The host knows a parameter by its published index, the engine by its ParamID. Recorded calls
    // are matched by the first, engine values are read by the second.
    const auto id = static_cast<ParamID>(target->publishedIndex);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handler.calls.clear();
        c.cause(*this, *target);
        // A block, a value query and a latency query each give the processor a chance to deliver
        // early. With a run-loop timer present it must leave the change pending in all three.
        process();
        hostCall([&] { return processor->getParamNormalized(id); });
        hostCall([&] { return processor->getLatencySamples(); });
        EXPECT_TRUE(handler.calls.empty()) << "a call to the host before its timer";
        // Fired outside hostCall(), so the depth is 0 and the calls recorded now must not be
        // marked as inside a host call.
        loop.fire();
        for (const auto& call : handler.calls) {
            EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.kind;
            EXPECT_FALSE(call.insideHostCall) << call.kind;
        }
        if (c.edit) {
            // The expected value is read back from the engine, so the same check serves whatever
            // value the case left there.
            EXPECT_TRUE(editedWith(id, OvraParameter::normalize(*target, engine->getParameterValue(target->ParamID))))
                << handler.calls.size() << " calls";
        }
        if (c.restartFlags != 0) {
            EXPECT_TRUE(restartedWith(c.restartFlags)) << handler.calls.size() << " calls";
            EXPECT_TRUE(noEdits()) << handler.calls.size() << " calls";
        }
        const size_t delivered = handler.calls.size();
        loop.fire();
        EXPECT_EQ(handler.calls.size(), delivered) << "each change is delivered once";
    }
}

// A busy audio thread (here: held inside a block while it reads the block's events) keeps no
// other thread from being the host's main thread: the run-loop timer delivers meanwhile.
TEST_F(VST3HostCalls, EditsReachTheHostWhileTheAudioThreadIsInsideABlock) {
    // process() asks for the event count on the audio thread, which then stays in this call until
    // `release` is set. `inside` tells the test that the block has begun. The count of 0 lets the
    // block finish without reading an event.
    class HeldEvents : public TestEventList {
    public:
        int32 PLUGIN_API getEventCount() override {
            inside.store(true);
            while (!release.load())
                std::this_thread::yield();
            return 0;
        }
        std::atomic<bool> inside{false}, release{false};
    };
    const ParamInfo* target = published("VCF1");
    ASSERT_NE(target, nullptr);
    HeldEvents events;
    std::thread audio([&] {
        ProcessData data{};
        data.numSamples = 128;
        data.symbolicSampleSize = kSample32;
        data.numOutputs = 1;
        data.outputs = &buffers.output;
        data.inputEvents = &events;
        processor->process(data);
    });
    // Without this wait the change and the timer could run before the block starts, and the test
    // would prove nothing.
    while (!events.inside.load())
        std::this_thread::yield();
    AM_AudioObject* owner = engine->getHostInfo()->objects[target->ownerIndex];
    ASSERT_NE(owner, nullptr);
    handler.calls.clear();
    owner->setOwnParameter(target->ParamID - owner->getFirstParameterIndex(),
                           target->minValue + 0.3f * (target->maxValue - target->minValue), true);
    loop.fire();
    // The outcome is only stored here and checked after the join, so that the audio thread is let
    // go whether or not the edit arrived.
    const bool delivered = editedWith(static_cast<ParamID>(target->publishedIndex),
                                      OvraParameter::normalize(*target, engine->getParameterValue(target->ParamID)));
    events.release.store(true);
    audio.join();
    EXPECT_TRUE(delivered) << handler.calls.size() << " calls while the block ran";
}
