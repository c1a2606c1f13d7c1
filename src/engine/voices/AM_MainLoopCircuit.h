#pragma once
// The root of an engine's tree, "main: Main Output": runs every module once per sub-block, owns
// the output level and the patch-randomize request, and feeds the four global modulation
// sources ModWhl, PitchW, CtrlA and CtrlB from controller events, smoothed at control rate by
// the engine's controller-smoothing mode.
//
// Threads: the block routine and the controller events run on the audio thread;
// parameterChanged on whichever thread sets the parameter (a randomize request randomizes the
// tree on that thread, through the parameter interface, like any other parameter change).
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/objects/AM_CircuitObject.h"

class AM_MainLoopCircuit : public AM_CircuitObject {
public:
    static constexpr int32_t kOwnParameters = 3;
    static constexpr int32_t kControllers = 4;
    static constexpr float kSnap = 0.00006103888f;

    // The last 32 bytes of the shared slice.
    struct LoopRecord {
        float randomAmount = 10.0f;
        uint8_t reserved[20] = {};
        int32_t randomizeRequest = 0;
        int32_t firstSourceIndex = 0;
    };
    static_assert(sizeof(LoopRecord) == 32);

    // In the per-voice slice after the circuit's part.
    struct ControllerRecord {
        float target[kControllers];
        float current[kControllers];
        float slope[kControllers];
    };

    AM_MainLoopCircuit(AM_AudioMan* owner, int32_t channels);

    int32_t getStateSize() override { return 120; }
    int32_t getSharedStateSize() override;
    const ParamInfo* getParameterInfo(int32_t index) override;
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override;
    void* getParameterPointer(int32_t index) override;
    void parameterChanged(int32_t* index, float* value, float* sampleRate) override;
    void stateReady(AM_HostInfo* hostInfo) override;
    void getModSourceName(int32_t source, ModSourceName* out) override;
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    void runBlock(int32_t firstTick, int32_t tickCount, AM_ModuleRecord* ownRecord, AM_HostInfo* hostInfo) override;
    void notifyModMatrices(AM_ModuleRecord* ownRecord, int32_t value) override;
    // The engine timer: a randomize the audio thread asked for.
    void serviceTimer() override;
    using AM_CircuitObject::processEvent;
    void processEvent(int32_t type, int32_t channel, float key, float value, int32_t time) override;

    // The parameter manager stores the level through its value cell, from whatever thread loads.
    float getOutputLevel() const {
        return std::atomic_ref<float>(const_cast<float&>(outputLevel_)).load(std::memory_order_relaxed);
    }
    // Inline: the block routine looks both up in every block.
    LoopRecord* loopRecord() const {
        Header* h = header();
        return h != nullptr && h->end != nullptr ? reinterpret_cast<LoopRecord*>(h->end) : nullptr;
    }
    ControllerRecord* controllers() const {
        constexpr size_t kAfterVoiceState = (sizeof(VoiceState) + 15) & ~size_t{15};
        return voiceState_ != nullptr ? reinterpret_cast<ControllerRecord*>(voiceState_ + kAfterVoiceState) : nullptr;
    }

    static void mainLoopRoutine(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                AM_HostInfo* hostInfo);

    // Whether the block routine runs the compact list from the steps it made of it (the usual
    // way) or from the list itself every block, as it does before the list is announced.
    void keepSteps(bool on) { keepSteps_ = on; }

private:
    void smoothControllers(int32_t firstTick, int32_t tickCount, AM_HostInfo* hostInfo);

    // One compact entry as the block routine runs it: the record, the routine and channels the
    // record takes, and the sources of the module that have rows (first..end). Made by the
    // first block that runs the compact list, for that block's records and row count.
    struct Step {
        AM_ModuleRecord* record = nullptr;
        AM_ProcessCallback callback = nullptr;
        uint8_t inputChannel = 0;
        uint8_t outputChannel = 0;
        bool fullRun = false;
        int32_t firstSource = 0;
        int32_t endSource = 0;
    };
    static constexpr int32_t kNoSteps = -1;     // none made since the last forget
    static constexpr int32_t kStepsUnfit = -2;  // made, but a source lies past the per-block values
    void makeSteps(const RunList& list, const CompactList& compact, const Header& header, int32_t rows);
    void runSteps(int32_t firstTick, int32_t tickCount, uint8_t flagByte, AM_HostInfo* hostInfo);
    void runEntry(AM_ModuleRecord* record, AM_ProcessCallback callback, uint8_t inputChannel, uint8_t outputChannel,
                  uint8_t flagByte, bool fullRun, int32_t firstTick, int32_t tickCount, AM_HostInfo* hostInfo);
    // Forgotten when notifyModMatrices makes the compact list again and when the records are
    // laid out again (stateReady); not used for other records or another row count, after a
    // refresh of the list's routines, nor while the compact list does not serve the published
    // run list.
    std::array<Step, kMaxRecords> steps_{};
    int32_t stepCount_ = kNoSteps;
    const AM_ModuleRecord* stepsRecords_ = nullptr;
    uint32_t stepsRefreshes_ = 0;
    int32_t stepsRows_ = 0;
    bool keepSteps_ = true;

    float outputLevel_ = 100.0f;
    // Until the compact list has been built the full run order runs, so that a tree whose
    // matrix was never announced still sounds.
    std::atomic<bool> compactBuilt_{false};
    // Randomizing reads every module's descriptors and may build them: a request of the audio
    // thread (host automation) waits for the engine timer.
    std::atomic<bool> randomizePending_{false};
};
