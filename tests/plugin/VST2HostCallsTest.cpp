// What a VST 2.4 host hears of the effect's own changes: a parameter the engine moved (a learned
// controller on the audio thread) comes as audioMasterAutomate, a program change by MIDI renames
// the program; both only at the host's next call on another thread, never from the audio thread
// and never from inside a call the effect makes to the host.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ParaManServices.h"
#include "instrument/VexaKT.h"
#include "plugin/vst2/AM_VST_base.h"

namespace op = AM_VST2;

namespace {

// One call from the effect to the host. The thread tells whether it came from the audio thread,
// and insideHostCall whether a dispatch() of the test was running at that moment.
struct HostCall {
    int32_t opcode;
    int32_t index;
    float opt;
    std::thread::id thread;
    bool insideHostCall;
};
// Guards g_calls, which the callback may fill from the audio thread while the test thread reads or
// clears it.
std::mutex g_lock;
std::vector<HostCall> g_calls;
std::atomic<int> g_hostCallDepth{0};

// The questions about version and process level are answered before the lock and not recorded, so
// they do not mix with the calls under test.
intptr_t callback(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
    if (opcode == op::audioMasterVersion)
        return 2400;
    if (opcode == op::audioMasterGetCurrentProcessLevel)
        return op::kProcessLevelRealtime;
    std::lock_guard<std::mutex> guard(g_lock);
    g_calls.push_back({opcode, index, opt, std::this_thread::get_id(), g_hostCallDepth.load() > 0});
    return opcode == op::audioMasterAutomate || opcode == op::audioMasterUpdateDisplay ? 1 : 0;
}

// Counts itself in and out around the call, so that whatever the effect sends back meanwhile is
// recorded as made inside a host call.
intptr_t dispatch(AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f) {
    ++g_hostCallDepth;
    const intptr_t r = e->dispatcher(e, opcode, index, value, ptr, opt);
    --g_hostCallDepth;
    return r;
}

}  // namespace

TEST(VST2HostCalls, ALearnedControllerBecomesAutomationAtTheHostsNextMainThreadCall) {
    auto* effect = new AM_VST_Edit(&callback, VexaKTIds::kPlugInId);
    AEffect* e = effect->getAeffect();
    dispatch(e, op::kSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(e, op::kMainsChanged, 0, 1);
    AM_AudioMan& engine = *effect->getEngine();
    const ParamInfo* target = nullptr;
    for (int32_t i = 0; i < engine.getNumParameters(true) && target == nullptr; ++i)
        if (const ParamInfo* p = engine.getParamInfo(i, true); p != nullptr && p->kind() == AM_ParamType::kContinuous)
            target = p;
    ASSERT_NE(target, nullptr);
    // The cast is to a reference, so an engine without these services throws here and the test
    // does not go on with a null pointer.
    dynamic_cast<AM_ParaManServices&>(engine).setMidiLearnTarget(target->ParamID);
    {
        // Drops what was recorded during start-up. The braces release the lock before the audio
        // thread runs, whose callbacks need it too.
        std::lock_guard<std::mutex> guard(g_lock);
        g_calls.clear();
    }

    // Plays the audio thread for one block: controller 20 with value 64 on the first channel, then
    // 64 frames, so that the engine takes up the learned controller there.
    std::thread audio([e] {
        VstMidiEvent cc{};
        cc.type = op::kVstMidiType;
        cc.byteSize = sizeof(cc);
        cc.midiData[0] = static_cast<char>(0xB0);
        cc.midiData[1] = 20;
        cc.midiData[2] = 64;
        VstEvents list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&cc);
        dispatch(e, op::kProcessEvents, 0, 0, &list);
        std::vector<float> left(64), right(64);
        float* outputs[2] = {left.data(), right.data()};
        e->processReplacing(e, nullptr, outputs, 64);
    });
    // Joined before looking, so the block is over and an empty list means that nothing was sent,
    // not that it is still to come.
    audio.join();
    // Returns copies made under the lock, so the caller can look at them without holding it.
    auto automations = [] {
        std::lock_guard<std::mutex> guard(g_lock);
        std::vector<HostCall> found;
        for (const HostCall& c : g_calls)
            if (c.opcode == op::audioMasterAutomate)
                found.push_back(c);
        return found;
    };
    EXPECT_TRUE(automations().empty()) << "nothing from the audio thread";

    char name[64] = {};
    // The name itself does not matter; any request from this thread gives the effect its chance to
    // pass on the waiting change.
    dispatch(e, op::kGetProgramName, 0, 0, name);
    const std::vector<HostCall> sent = automations();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].index, target->publishedIndex);
    EXPECT_NEAR(sent[0].opt, e->getParameter(e, target->publishedIndex), 1e-6f);
    EXPECT_EQ(sent[0].thread, std::this_thread::get_id());
    // A second request must find nothing left to send, so the total stays at one.
    dispatch(e, op::kGetProgramName, 0, 0, name);
    EXPECT_EQ(automations().size(), 1u) << "once";
    e->dispatcher(e, op::kClose, 0, 0, nullptr, 0.0f);
}
