/*
 * Drives the render path from the test's own thread and leaves plain values to compare.
 * createModules() hands the counter and then the recorder to the manager; block() points the host
 * info at the caller's vectors and calls render(), during which the counter fills its output
 * channels and the recorder notes events against the tick count in that same host info. HookLog
 * receives notifications through a plain callback and is tied to a product only by the pointer
 * passed as user data.
 */
#pragma once
// A small product around the real audio manager: a counter module that writes a known stream
// into the stereo buses, an event recorder in the MIDI chain, and a clock the test moves by
// hand. The engine timer thread is off unless a test turns it on.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/params/AM_ParaManServices.h"
#include "engine/voices/AM_VoiceCircuitMin.h"

namespace vexa_manager_test {

// Time stands still between calls of advanceMs(); advanceMs(10) adds 10,000,000 ns. The count is
// atomic, so another thread may read it while a test moves it.
class ManualClock : public AM_EngineClock {
public:
    uint64_t nowNanoseconds() override { return now.load(); }
    void advanceMs(uint64_t ms) { now.fetch_add(ms * 1000000ull); }
    std::atomic<uint64_t> now{1000000000ull};
};

// Writes L = n, R = 2 n for the n-th rendered frame (from 1), unless passing its input on.
class CounterModule : public AM_AudioObject {
public:
    explicit CounterModule(AM_AudioMan* owner) : AM_AudioObject(owner, "CNT: Counter") {}
    int32_t getStateSize() override { return 16; }
    int32_t getSharedStateSize() override { return 16; }
    // A tick is 16 frames and a channel holds 64. *p is the first tick to write and *q the number
    // of ticks, so *p = 1 with *q = 2 fills frames 16 to 47. The right channel directly follows
    // the left one in channelBuffers.
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        maxTicks = std::max(maxTicks, *q);
        // Runs before the passInput check, so the callback also fires when the input is passed on,
        // and before this call has written a sample.
        if (during)
            during();
        // Returning here leaves frames as it was, so the stream later goes on with the next
        // number.
        if (passInput)
            return;
        float* l = h->channelBuffers + 64 * record->outputChannel + 16 * *p;
        float* r = l + 64;
        for (int32_t f = 0; f < 16 * *q; ++f) {
            ++frames;
            // A non-zero special value, NaN included, replaces both channels while frames keeps
            // counting. 0 means off.
            l[f] = special != 0.0f ? special : static_cast<float>(frames);
            r[f] = special != 0.0f ? special : 2.0f * static_cast<float>(frames);
        }
    }
    int64_t frames = 0;
    int32_t maxTicks = 0;
    bool passInput = false;
    float special = 0.0f;
    std::function<void()> during;
};

// Records every event with the engine frame at which it was dispatched.
class EventRecorder : public AM_AudioObject {
public:
    struct Seen { int32_t type; float key; float value; int64_t engineFrame; };
    explicit EventRecorder(AM_AudioMan* owner) : AM_AudioObject(owner, "REC: Recorder") {
        addCategoryBits(AM_Kind::kMidiChain);
    }
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 0; }
    // The position joins the tick count and the offset inside the tick: tickCount 3 with time 5
    // gives frame 53. The second argument is not recorded.
    void processEvent(int32_t type, int32_t, float key, float value, int32_t time) override {
        const AM_HostInfo* h = getOwner()->getHostInfo();
        // Events beyond the 4096 slots are dropped, so recording never grows the vector during a
        // render.
        if (count < seen.size())
            seen[count++] = {type, key, value, static_cast<int64_t>(h->tickCount) * 16 + time};
    }
    // Sized in advance; the valid entries are the first count ones, not seen.size().
    std::vector<Seen> seen = std::vector<Seen>(4096);
    size_t count = 0;
};

// Two parameters of one long name, two of one short name, and a modulation destination whose
// value lives outside the module's parameter block.
class CarelessModule : public AM_AudioObject {
public:
    explicit CarelessModule(AM_AudioMan* owner) : AM_AudioObject(owner, "BAD: Careless") {
        parameterCount_ = 3;
        // Parameters 0 and 1 collide on the first name, 0 and 2 on the second, so one set of three
        // covers both kinds of clash.
        params_[0] = ParamInfo("Gain", "Level", AM_ParamType::kContinuous, 0, 1, 0, "");
        params_[1] = ParamInfo("Gain", "Volume", AM_ParamType::kContinuous, 0, 1, 0, "");
        params_[2] = ParamInfo("Mix", "Level", AM_ParamType::kContinuous, 0, 1, 0, "");
        params_[2].flags = 0x8;
    }
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 16; }
    const ParamInfo* getParameterInfo(int32_t i) override { return i >= 0 && i < 3 ? &params_[i] : nullptr; }
    // Parameters 0 and 1 live in the shared state and have no address until it exists; parameter 2
    // has one from construction on.
    void* getParameterPointer(int32_t i) override {
        return i == 2 ? static_cast<void*>(&outside_) : (getSharedState() != nullptr ? getSharedState() + 4 * i : nullptr);
    }
    ParamInfo params_[3];
    float outside_ = 0.0f;
};

struct ProductConfig {
    bool withCarelessModule = false;
    bool withVoiceCircuit = false;
    int32_t workChannels = 14;
    AM_ObjectHost* host = nullptr;
};

class TestProduct : public AM_ParaManServices {
public:
    explicit TestProduct(ProductConfig config = {})
        : AM_ParaManServices(config.host, config.workChannels), config_(config) {
        std::strcpy(processDescription.productName, "VexaKT");
        std::strcpy(processDescription.folderName, "VexaKT");
        processDescription.isInstrument = 1;
        processDescription.packedVersion = 0x010101;
        setClock(&clock);
        setTimerThreadEnabled(false);
    }
    // The clock is a member and is destroyed before the base class destructor runs, so the manager
    // has to let go of it here.
    ~TestProduct() override { setClock(nullptr); }

    // The order of the addModule() calls is fixed: voice circuit, counter, recorder, careless
    // module. The raw pointers kept here are for the tests to look through; this class does not
    // delete them. createCalls shows how often the manager asked for modules.
    void createModules() override {
        createCalls++;
        if (config_.withVoiceCircuit) {
            voices = new AM_VoiceCircuitMin(this);
            addModule(voices);
        }
        counter = new CounterModule(this);
        addModule(counter);
        recorder = new EventRecorder(this);
        addModule(recorder);
        if (config_.withCarelessModule)
            addModule(new CarelessModule(this));
    }
    void timerElapsed(float ms) override {
        elapsed.push_back(ms);
    }

    // Renders one host block of n frames into the given stereo output (resized).
    void block(int32_t n, std::vector<float>& left, std::vector<float>& right, const float* inL = nullptr,
               const float* inR = nullptr) {
        // The fill value exposes frames that a render left untouched. assign() may reallocate, so
        // the output pointers are taken only afterwards.
        left.assign(static_cast<size_t>(n), -99.0f);
        right.assign(static_cast<size_t>(n), -99.0f);
        AM_HostInfo* h = getHostInfo();
        h->framesInBlock = n;
        h->outputs[0] = left.data();
        h->outputs[1] = right.data();
        h->inputs[0] = const_cast<float*>(inL);
        h->inputs[1] = const_cast<float*>(inR);
        render();
    }
    // The float, double and integer fields describe one rate and have to change together. The
    // integer form truncates: 44100.5 becomes 44100.
    void setSampleRate(double rate) {
        AM_HostInfo* h = getHostInfo();
        h->sampleRate = static_cast<float>(rate);
        h->samplePeriod = static_cast<float>(1.0 / rate);
        h->sampleRateD = rate;
        h->samplePeriodD = 1.0 / rate;
        h->sampleRateInt = static_cast<int32_t>(rate);
    }
    // The rate is written after engage(), so 48000 stands whatever engage() left in the host info.
    void engageAt48k() {
        engage();
        setSampleRate(48000.0);
    }
    int32_t outputLevelIndex() { return getParameterIndex(getRoot()->getObjectIndex(), 0); }

    // Internals the tests look at.
    using AM_AudioMan::fadeCount;
    using AM_AudioMan::fadeGain;
    using AM_AudioMan::options;

    ManualClock clock;
    CounterModule* counter = nullptr;
    EventRecorder* recorder = nullptr;
    AM_VoiceCircuitMin* voices = nullptr;
    std::vector<float> elapsed;
    int createCalls = 0;

private:
    ProductConfig config_;
};

// Collects hook calls.
struct HookLog {
    struct Call { int32_t code, value; };
    std::vector<Call> calls;
    // Static, so that it fits a plain function pointer; user carries the HookLog address. The
    // vector is not guarded, so calls must not come from two threads at once.
    static int32_t hook(int32_t code, int32_t value, intptr_t user) {
        reinterpret_cast<HookLog*>(user)->calls.push_back({code, value});
        return 7;
    }
    int count(int32_t code) const {
        int n = 0;
        for (const Call& c : calls)
            n += c.code == code;
        return n;
    }
};

}  // namespace vexa_manager_test
