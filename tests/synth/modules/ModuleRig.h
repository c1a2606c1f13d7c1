/*
 * Sets up one module against a host info block whose pointers all lead into vectors owned by the
 * rig, so values a test writes there are what the module reads. engage() must come first, because
 * it sizes and assigns the state memory and sets the stride that record() uses to find a voice.
 * After that, set() and gate() feed the module, and record() gathers what run() needs to call its
 * routine.
 */
#pragma once
// A stand-in for the engine around one voice module: numbers its modulators, lays out its state
// (replicated for several voices as the voice circuit does), writes parameter values into their
// cells as the parameter manager does, delivers gate events and runs the module's routine for a
// voice. Buses, modulation rows, running flags and the source-to-modulator table are plain
// arrays a test can fill.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_AudioObject.h"

namespace vexa_test {

template <class Module>
class ModuleRig : public AM_AudioMan {
public:
    static constexpr int kBuses = 8;
    static constexpr int kRows = 48;

    ModuleRig(const char* name, int32_t voices = 1, int32_t firstModulator = 1)
        : voices_(voices), firstModulator_(firstModulator) {
        buses.assign(static_cast<size_t>(AM_HostInfo::kBusFrames * kBuses), 0.0f);
        rows.assign(static_cast<size_t>(AM_HostInfo::kControlValuesPerRow * kRows), AM_HostInfo::kUnwrittenRow);
        flags.assign(kRows, 0);
        sourceToModulator.assign(kRows, 0);
        for (int i = 0; i < kRows; ++i)
            sourceToModulator[static_cast<size_t>(i)] = i;
        info.sampleRate = 48000.0f;
        info.samplePeriod = 1.0f / 48000.0f;
        info.sampleRateD = 48000.0;
        info.tempo = 120.0;
        // These are raw pointers into the vectors: tests may overwrite elements, but resizing a
        // vector would leave info dangling.
        info.channelBuffers = buses.data();
        info.modulationValues = rows.data();
        info.modulationRowCount = kRows;
        info.modulatorCount = kRows;
        info.rowFlags = flags.data();
        info.sourceToModulator = sourceToModulator.data();
        info.workChannels = kBuses;
        module = std::make_unique<Module>(this, name);
    }

    // Numbering, state layout (ending with stateReady), voice copies, prepare.
    void engage() {
        // Two separate counters, passed by address, start at the same number so that advancing one
        // can't shift the other.
        int32_t slots = firstModulator_, modulators = firstModulator_;
        module->receiveMessage(this, AM_TreeMsg::kNumberValueSlots, 0, &slots);
        module->receiveMessage(this, AM_TreeMsg::kNumberModulators, 0, &modulators);
        stride = module->sumStateSize();
        const int32_t shared = module->sumSharedStateSize();
        // With stride 96, 4 voices and 32 shared bytes this takes 96 * 4 + 32 + 16 = 432 zeroed
        // bytes; the last 16 leave room for the rounding below.
        block_.assign(static_cast<size_t>(stride * voices_ + shared + 16), 0);
        // Rounds up to a 16-byte boundary: an address ending in 0x08 becomes 0x17 after adding 15,
        // then 0x10 once masked. Later voices keep that alignment only if stride is a multiple of
        // 16.
        uint8_t* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block_.data()) + 15) & ~uintptr_t{15});
        uint8_t* voiceCursor = start;
        uint8_t* sharedCursor = start + stride * voices_;
        module->layoutState(voiceCursor, sharedCursor, &info);
        if (voices_ > 1)
            module->setVoiceReplicas(voices_, stride);
        module->prepare();
    }

    // Every parameter at its default.
    void setDefaults() {
        for (int32_t i = 0; i < module->getNumParameters(false); ++i)
            if (const ParamInfo* pi = module->getParameterInfo(i))
                if (pi->kind() <= AM_ParamType::kContinuous)
                    set(i, pi->defaultValue);
    }
    // Stepped cells hold an int32_t, so the value is truncated toward zero (2.9 stores 2). Nothing
    // is clamped, and an index without a cell or info is ignored.
    void set(int32_t index, float value) {
        void* cell = module->getParameterPointer(index);
        const ParamInfo* pi = module->getParameterInfo(index);
        if (cell == nullptr || pi == nullptr)
            return;
        if (pi->type == AM_ParamType::kStepped)
            *static_cast<int32_t*>(cell) = static_cast<int32_t>(value);
        else
            *static_cast<float*>(cell) = value;
    }

    void gate(int32_t voice, int32_t type, float velocity = 1.0f, float pitch = 64.0f) {
        int32_t v = voice;
        // The slot pointer really addresses a local int32_t holding the voice number, so it is
        // valid only during this call.
        module->receiveEvent(reinterpret_cast<AM_VoiceSlot*>(&v), &type, &velocity, &pitch, &info);
    }

    AM_ModuleRecord record(int32_t voice, uint8_t inputChannel = 0) {
        AM_ModuleRecord r;
        r.module = module.get();
        // Voice 2 with stride 96 lies 192 bytes in. The voice number isn't checked, and before
        // engage() the stride is 0, so every voice would share one address.
        r.state = module->getVoiceState() + static_cast<ptrdiff_t>(voice) * stride;
        r.shared = module->getSharedState();
        r.callback = module->getProcessCallback(&info);
        r.inputChannel = inputChannel;
        return r;
    }
    // Runs the routine for ticks p .. p + q - 1 with the given record.
    void run(AM_ModuleRecord& r, int32_t p, int32_t q) { r.callback(&p, &q, &r, &info); }

    float* bus(int b) { return buses.data() + AM_HostInfo::kBusFrames * b; }
    float* row(int modulator) { return rows.data() + AM_HostInfo::kControlValuesPerRow * modulator; }
    void setActive(int32_t modulator, bool on) {
        uint32_t bits1 = AM_modulatorBits(info.activeModulators1), bits2 = AM_modulatorBits(info.activeModulators2);
        uint32_t& bits = modulator < 24 ? bits1 : bits2;
        // Modulators 1 to 23 use bits 0 to 22 of the first word, and 24 upward start at bit 0 of
        // the second, so 30 is bit 6 there. Modulator 0 must not be passed, as it would shift by
        // -1.
        const uint32_t mask = 1u << (modulator < 24 ? modulator - 1 : modulator - 24);
        bits = on ? bits | mask : bits & ~mask;
        info.activeModulators1 = AM_modulatorWord(bits1);
        info.activeModulators2 = AM_modulatorWord(bits2);
    }

    AM_HostInfo* getHostInfo() override { return &info; }
    // The module's calls back into the manager do nothing here; parameter cells change through
    // set().
    void setParameterValue(int32_t, float, int32_t) override {}
    float getParameterValue(int32_t) override { return 0.0f; }
    void notifyWrapper(int32_t, int32_t) override {}
    int32_t getParameterIndex(int32_t, int32_t) override { return -1; }
    AM_MwcRandom& getRandom() override { return random_; }
    void routingChanged(AM_CircuitObject*, int32_t, int32_t) override {}

    AM_HostInfo info;
    std::vector<float> buses, rows;
    std::vector<int32_t> flags, sourceToModulator;
    std::unique_ptr<Module> module;
    int32_t stride = 0;

private:
    int32_t voices_;
    int32_t firstModulator_;
    // Owns the memory behind the module's state; calling engage() again reassigns it, so take new
    // records afterwards.
    std::vector<uint8_t> block_;
    AM_MwcRandom random_;
};

}  // namespace vexa_test
