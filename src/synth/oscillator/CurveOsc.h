#pragma once
// The instrument's wavetable oscillator ("OSC1: Oscillator1", "OSC2: Oscillator2"), a voice
// module: each voice keeps its own 2048-sample wave, rebuilt at control rate from the preset's
// wave data and two spectral effects, band-limited to the voice's pitch and played back.
//
// Threads: construction, stateReady, prepare and voicesChanged run on the thread that builds the
// engine (prepare also on the thread that loads a preset, through message 98); parameter changes,
// commands and the row operations on whichever thread sets them, without locks, as every module;
// the render routines on the audio thread or a voice worker, one voice per call (a voice-group
// routine up to four, one after the other). Each voice has its own wave table and build
// workspace, allocated off the audio path.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/objects/AM_AudioObject.h"
#include "engine/script/AM_ScriptObjects.h"
#include "synth/oscillator/AM_CurveOscState.h"
#include "synth/oscillator/AM_WaveBuilder.h"

class CurveOsc : public AM_AudioObject, public AM_ScriptableObject {
public:
    static constexpr int32_t kParameterCount = AM_Osc::kParameterCount;
    static constexpr uint32_t kObjectFlags = 0x5040010;
    static constexpr int32_t kMaxVoices = 32;
    static constexpr const char* kDefaultExportName = "Vx2 Wavetable Export";

    CurveOsc(AM_AudioMan* owner, const char* name, int32_t origin = 0);
    ~CurveOsc() override;

    // The number of oscillators alive in the process.
    static int32_t liveCount();

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override;
    int32_t getStateSize() override { return static_cast<int32_t>(sizeof(AM_Osc::VoiceState)); }
    int32_t getSharedStateSize() override { return static_cast<int32_t>(sizeof(AM_Osc::SharedState)); }
    const ParamInfo* getParameterInfo(int32_t index) override;
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override;
    void* getParameterPointer(int32_t index) override;
    void parameterChanged(int32_t* index, float* value, float* sampleRate) override;
    // The decimal index of a data parameter: resets it to its default.
    bool executeCommand(const char* command) override;
    bool executeCommand(int32_t index);
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    // The vector stacks' voice-group routines (stackGroupRoutine); none for the other routines.
    AM_VoiceGroupCallback getVoiceGroupCallback(AM_ProcessCallback routine) override {
        return stackGroupRoutine(routine);
    }
    // Every render routine reads its input pair and writes its output pair over the call's frames
    // (a silent call, and every call of renderer mode 2, leaves the output as it was: it counts as
    // read); its wave builds draw from the Turbulence generator while an effect slot holds
    // Turbulence.
    bool voiceCallUse(AM_ProcessCallback routine, const AM_ModuleRecord& record, const AM_HostInfo* h, AM_VoiceCallUse& use) override;
    void prepare() override;
    void randomizeParameters(float amount, bool post) override;
    void stateReady(AM_HostInfo* hostInfo) override;
    void voicesChanged() override;

    using AM_AudioObject::processEvent;
    void processEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                      AM_HostInfo* hostInfo) override;

    virtual void resetCurve();
    virtual void clearWaveTableData();
    virtual void resetKeyVelZones();
    // Row 1..16 (clamped), at most 128 values, each clamped to -1..1; every voice rebuilds.
    virtual void setWaveTableRow(int32_t row, const float* values, int32_t count);
    virtual void getWaveTableRow(int32_t row, float* destination, int32_t count);

    // Script access to the wave-table rows: "WaveTable" with the sub-name "set" or "get" gives a
    // new method object (the caller owns it); any other name gives none. The keyword object
    // hands over the names after the module, joined by dots ("WaveTable.set").
    AM_AudioObjectMethod* getScriptMethods(const char* name, int32_t parts) override;
    AM_AudioObjectMethod* getScriptMethods(const char* const* names, int32_t count);

    // Writes the recorded frames as a 32-bit float WAV file (48000 Hz, mono, 2048 samples per
    // frame) named after `WTName` and the frame count into the product's "Wavetables" folder, or
    // into the given folder. False when nothing was written (no frames, no folder, or a failed
    // write). Runs on the thread that sets `Save`; set on the audio thread, it runs at the
    // engine's next timer service.
    bool exportWavetable();
    bool exportWavetable(const std::filesystem::path& folder);
    // "<name> -WT2048 x<frames>.wav" with the name made one safe file-name component (the
    // default name when nothing is left of it).
    static std::string exportFileName(const char* name, int32_t frames);

    // The render routines: by `Poly` (single, dual, quad, eleven) and whether sync or PWM is on;
    // the plain ones also with SSE2, chosen from processor level 3 on, and the stacks with AVX2,
    // which replaces SSE2 where the processor has it: the AVX2 stacks read the wave table by
    // gathers where the processor's gathers are fast (AM_Platform::CpuFeatures::fastGather),
    // else by loads (the `Loads` forms). The vector stacks give the plain stacks' output bit for
    // bit.
    static void renderPoly1(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPoly2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPoly4(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPoly11(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPoly1SSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPoly2SSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPoly4SSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPoly11SSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPoly2AVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPoly4AVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPoly11AVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPoly2AVX2Loads(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPoly4AVX2Loads(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderPoly11AVX2Loads(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    // The voice-group routine of a vector stack routine, in the routine's form (SSE2, AVX2 with
    // gathers or with loads): each lane rendered as the routine renders that voice on a per-block
    // record whose buses and rows are the lane's. Null for every other routine.
    static AM_VoiceGroupCallback stackGroupRoutine(AM_ProcessCallback routine);
    static void renderSyncPoly1(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderSyncPoly2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderSyncPoly4(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void renderSyncPoly11(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);

    // The per-note gain of the key/velocity zones: four little-endian words of key thresholds,
    // key levels, velocity thresholds and velocity levels (first entry in byte 3).
    static float keyVelZoneGain(const uint8_t* zones, int32_t key, int32_t velocity);

    // Builds the voice of the record at the given tick (its modulation values apply) for the
    // pitch value and the 23-bit phase increment; the render routines call it when the voice's
    // countdown runs out. True when a new wave was stored.
    static bool buildWave(AM_ModuleRecord* record, int32_t tick, float pitch, uint32_t increment,
                          AM_HostInfo* hostInfo);
    // The same with the modulation rows given (rowCount of them, as AM_HostInfo's
    // modulationValues) and the sample rate: a voice group's lane renders on its own rows.
    static bool buildWave(AM_ModuleRecord* record, int32_t tick, float pitch, uint32_t increment,
                          const float* modulationValues, int32_t rowCount, float sampleRate);

    AM_Osc::VoiceState* voiceState(int32_t voice);
    AM_Osc::SharedState* sharedState() { return reinterpret_cast<AM_Osc::SharedState*>(sharedState_); }
    const AM_Osc::CurveData& curveData() const { return curve_; }
    const AM_Osc::WaveTableData& waveTableData() const { return table_; }
    const char* exportName() const { return exportName_; }
    int32_t lastVersion() const { return lastVersion_; }
    int32_t recordedFrames() const { return recorder_.count.load(std::memory_order_relaxed); }
    const float* recordingBuffer() const { return recorder_.buffer.load(std::memory_order_acquire); }
    int32_t prepareCount() const { return prepareCount_; }
    // The held groups of the AVX2 loads form's voice-group routine, and the group a voice's
    // lanes keep in: that of its voice index's four.
    AM_Osc::HeldGroups& heldGroups() { return heldGroups_; }
    int32_t heldGroupOf(const uint8_t* state) const;

    // Engine timer: the recording buffer and the export that a change on the audio thread asked
    // for (neither allocates nor writes a file there).
    void serviceTimer() override;

private:
    void invalidateWaves();
    void allocateRecording();
    void sanitiseCurve();
    void sanitiseWaveTable();
    void assignVoiceMemory();
    int32_t voiceIndexOf(const uint8_t* state) const;
    AM_OscWorkspace& workspaceFor(int32_t voice);

    int32_t lastVersion_ = 0;
    int32_t origin_ = 0;
    AM_Osc::CurveData curve_{};
    AM_Osc::WaveTableData table_{};
    AM_WaveRecorder recorder_;
    std::atomic<bool> recordingWanted_{false};
    std::atomic<bool> exportWanted_{false};
    float recordedMeter_ = 0.0f;
    char exportName_[32] = {};
    int32_t prepareCount_ = 0;
    // Where the voices' start phases of every preparation begin (taken at the first).
    uint32_t phaseSeed_ = 0;
    bool phaseSeedTaken_ = false;
    std::array<float*, kMaxVoices> waveTables_{};
    std::array<std::unique_ptr<AM_OscWorkspace>, kMaxVoices> workspaces_{};
    AM_Osc::HeldGroups heldGroups_{};
};
