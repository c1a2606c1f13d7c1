#pragma once
// The one object a VST 3 host gets from the factory: component, audio processor, edit controller,
// MIDI mapping and unit information at once, owning one engine. It maps the host's parameter IDs,
// MIDI and transport onto the engine, renders the engine's blocks, keeps the host state as the
// engine's preset text and turns the engine's notifications into host requests.
//
// Threads, as VST 3 prescribes: process on the host's audio thread, everything else on its main
// thread (the thread that called initialize); hosts also set and read parameters from other
// threads. Parameter changes from any thread but the audio thread are posted to the engine, which
// applies them at the start of its next block; reads for display answer the posted value until
// then. Calls to the host (edits, restartComponent) are made only on the main thread and never
// from inside another host call: whatever thread the engine notifies on, the notification leaves
// flags, which the host's run-loop timer turns into the calls, or, with a host that offers no run
// loop, the start of its next main-thread call.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/params/AM_ParameterInterface.h"
#include "foundation/AM_LogLimiter.h"
#include "plugin/AM_RefusedState.h"
#include "plugin/AM_SongRestoreWindow.h"
#include "plugin/AM_ViewChangeMarks.h"
#include "plugin/vst3/sdk/AudioEffect.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"

class AM_AudioMan;
class AM_VST3_ViewInterface;
struct ParamInfo;

class AM_VST3_Processor : public Steinberg::Vst::AudioEffect,
                          public Steinberg::Vst::IEditController,
                          public Steinberg::Vst::IMidiMapping,
                          public Steinberg::Vst::IUnitInfo,
                          public AM_ParameterChangeListener {
public:
    using ParamID = Steinberg::Vst::ParamID;
    using ParamValue = Steinberg::Vst::ParamValue;
    using tresult = Steinberg::tresult;
    using int32 = Steinberg::int32;

    // Parameter ID spaces.
    static constexpr ParamID kInternalIdBase = 100000;
    static constexpr ParamID kProxyIdBase = 200000;
    static constexpr int32 kProxyControllers = 130;  // 0..127, 128 pressure, 129 pitch bend
    static constexpr int32 kProxyCount = kProxyControllers * 16;
    static constexpr ParamID kBypassId = 400000;
    static constexpr ParamID kProgramId = 400001;
    static constexpr int32 kProgramCount = 128;

    static constexpr int32 kMeterQueueSize = 1024;
    // The largest state accepted from a host: far above any preset text.
    static constexpr int32 kMaxStateBytes = 64 << 20;
    // The run-loop timer that delivers deferred host calls, when the host offers a run loop.
    static constexpr Steinberg::Linux::TimerInterval kServiceIntervalMs = 50;

    explicit AM_VST3_Processor(int32_t pluginId);
    ~AM_VST3_Processor() override;

    // ---- IPluginBase ----
    tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    tresult PLUGIN_API terminate() override;

    // ---- IComponent ----
    tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo&, Steinberg::Vst::RoutingInfo&) override {
        return Steinberg::kNotImplemented;
    }
    tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode) override { return Steinberg::kNotImplemented; }

    // ---- IAudioProcessor ----
    tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs, int32 numOuts) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    tresult PLUGIN_API setProcessing(Steinberg::TBool) override { return Steinberg::kNotImplemented; }
    tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override { return process12001(data); }
    Steinberg::uint32 PLUGIN_API getTailSamples() override { return 0; }
    // The block: parameter changes, events, transport, render, meter output. Always kResultOk.
    tresult process12001(Steinberg::Vst::ProcessData& data);

    // ---- IEditController ----
    tresult PLUGIN_API setComponentState(Steinberg::IBStream*) override { return Steinberg::kResultOk; }
    int32 PLUGIN_API getParameterCount() override;
    tresult PLUGIN_API getParameterInfo(int32 paramIndex, Steinberg::Vst::ParameterInfo& info) override;
    tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                             Steinberg::Vst::String128 string) override;
    tresult PLUGIN_API getParamValueByString(ParamID id, Steinberg::Vst::TChar* string,
                                             ParamValue& valueNormalized) override;
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue PLUGIN_API getParamNormalized(ParamID id) override;
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override;
    tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // ---- IMidiMapping ----
    tresult PLUGIN_API getMidiControllerAssignment(int32 busIndex, Steinberg::int16 channel,
                                                   Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                   ParamID& id) override;

    // ---- IUnitInfo ----
    int32 PLUGIN_API getUnitCount() override;
    tresult PLUGIN_API getUnitInfo(int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
    int32 PLUGIN_API getProgramListCount() override;
    tresult PLUGIN_API getProgramListInfo(int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override;
    tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId, int32 programIndex,
                                      Steinberg::Vst::String128 name) override;
    tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID, int32, Steinberg::Vst::CString,
                                      Steinberg::Vst::String128) override {
        return Steinberg::kNotImplemented;
    }
    tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID, int32) override {
        return Steinberg::kNotImplemented;
    }
    tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID, int32, Steinberg::int16,
                                           Steinberg::Vst::String128) override {
        return Steinberg::kNotImplemented;
    }
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return 0; }
    tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override {
        return unitId == 0 ? Steinberg::kResultOk : Steinberg::kInvalidArgument;
    }
    tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection, int32, int32,
                                    Steinberg::Vst::UnitID& unitId) override {
        unitId = 0;
        return Steinberg::kResultOk;
    }
    tresult PLUGIN_API setUnitProgramData(int32, int32, Steinberg::IBStream*) override {
        return Steinberg::kNotImplemented;
    }

    // ---- meter listener (the parameter manager, inside the render) ----
    void parameterChanged(int32_t index, uint32_t valueBits) override;

    // ---- engine notifications ----
    static int32_t notificationCallback(int32_t code, int32_t value, intptr_t userData);
    void handleEngineNotification(int32_t code, int32_t value);

    // Delivers what other threads left for the main thread: engine notifications, restart flags.
    // Main thread, outside every other host call.
    void serviceMainThread();
    // Engine-side changes of more parameters than this in one delivery go to the host as one
    // restartComponent(kParamValuesChanged) instead of one edit each.
    static constexpr int32_t kMaxEditsPerDelivery = 64;

    // ---- read-outs ----
    AM_AudioMan* getAudioMan() const { return audioMan; }
    // For tests: as if the processor had been set up `age` ago (a host restoring a project hands
    // its state over within the first two seconds).
    void setSongWindowAge(AM_SongRestoreWindow::Clock::duration age) { songWindow_.setAge(age); }
    const AM_SongRestoreWindow& getSongWindow() const { return songWindow_; }
    // What the editor view uses: the host's component handler and run loop (either may be null).
    Steinberg::Vst::IComponentHandler* getComponentHandler() const { return componentHandler; }
    Steinberg::Linux::IRunLoop* getRunLoop() const { return runLoop_; }
    AM_VST3_ViewInterface* getView() const { return view_; }
    // Parameters whose values the host or the engine changed, for the editor's next tick.
    AM_ViewChangeMarks& getViewChanges() { return viewChanges_; }
    int32_t getPluginId() const { return pluginId; }
    int32_t getCurrentProgram() const { return currentProgram.load(std::memory_order_relaxed); }
    bool hidesProgramParameter() const { return noProgramParameter; }
    int32_t getPendingRestartFlags() const { return pendingRestartFlags.load(std::memory_order_relaxed); }

    // ---- object ----
    OBJ_METHODS(AM_VST3_Processor, AudioEffect)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Vst::IEditController)
        DEF_INTERFACE(Steinberg::Vst::IMidiMapping)
        DEF_INTERFACE(Steinberg::Vst::IUnitInfo)
    END_DEFINE_INTERFACES(AudioEffect)
    REFCOUNT_METHODS(AudioEffect)

private:
    class ServiceTimer;
    // A host call into the object, for its lifetime. Without the host's run-loop timer, the
    // outermost call on the main thread first delivers what waited for the main thread.
    class HostCall {
    public:
        explicit HostCall(AM_VST3_Processor& owner);
        ~HostCall();
        HostCall(const HostCall&) = delete;
        HostCall& operator=(const HostCall&) = delete;
    };
    enum class IdKind { Published, Internal, Proxy, Bypass, Program, Invalid };

    IdKind kindOf(ParamID id) const;
    // The descriptor a published or internal ID names, null for none.
    const ParamInfo* paramInfoOf(ParamID id) const;
    void logBadParameter(const char* operation, ParamID id) const;
    bool onMainThread() const;

    void createEngine();
    void releaseEngine();
    void declareBuses();
    void setProxy(int32 index, float value, int32 sampleOffset, bool fromProcess);
    void applyProgramChange(int32 program, bool fromProcess);
    // The block's changes and events, count of them given (most blocks bring none, and those
    // make no call past the count's).
    void processParameterChanges(Steinberg::Vst::IParameterChanges& changes, int32 count);
    void processEvents(Steinberg::Vst::IEventList& events, int32 count, int32 numSamples);
    void processTransport(const Steinberg::Vst::ProcessContext* context);
    void renderBuffers(Steinberg::Vst::ProcessData& data, AM_STD::ThreadMarks& marks);
    void passBypassedBlock(Steinberg::Vst::ProcessData& data);
    void sendMeters(Steinberg::Vst::IParameterChanges* outputs);
    void performHostEdit(ParamID id, ParamValue value);
    void restartComponent(int32 flags);
    void startServiceTimer();
    void stopServiceTimer();
    // The engine goes away: the editor view is closed and forgets the processor.
    void dropView();

    std::atomic<bool> latencyReportPending{false};  // set by a notification on any thread
    AM_AudioMan* audioMan = nullptr;
    int32_t pluginId;
    AM_SongRestoreWindow songWindow_{AM_SongRestoreWindow::kVst2Length};  // as long as the VST 2.4 adapter's
    struct MeterEntry {
        int32_t index;
        float value;
    };
    MeterEntry meterQueue[kMeterQueueSize] = {};
    int32_t meterCount = 0;
    Steinberg::Vst::IComponentHandler* componentHandler = nullptr;
    bool lastPlaying = false;
    std::atomic<int32_t> currentProgram{0};
    std::atomic<uint8_t> ccValues[kProxyCount] = {};
    std::atomic<int32_t> pendingRestartFlags{0};
    Steinberg::Vst::SpeakerArrangement inputArrangement = Steinberg::Vst::SpeakerArr::kStereo;
    Steinberg::Vst::SpeakerArrangement sideChainArrangement = Steinberg::Vst::SpeakerArr::kStereo;
    Steinberg::Vst::SpeakerArrangement outputArrangement = Steinberg::Vst::SpeakerArr::kStereo;
    bool noProgramParameter = false;
    int32_t declaredInputBuses_ = 0;
    bool bypassed = false;

    // Deferred work for the main thread: parameters the engine changed (one bit per internal
    // index). A thread inside process is never the main thread for it, whichever it is.
    std::unique_ptr<std::atomic<uint64_t>[]> changedParameters_;
    int32_t changedWords_ = 0;
    std::atomic<bool> changedAny_{false};
    std::thread::id mainThread_;
    Steinberg::Linux::IRunLoop* runLoop_ = nullptr;
    ServiceTimer* serviceTimer_ = nullptr;
    AM_VST3_ViewInterface* view_ = nullptr;  // the editor view, one reference held
    AM_ViewChangeMarks viewChanges_;
    AM_RefusedState refusedState_;
    AM_LogLimiter refusedValues_;  // host values that are no normalised value
    // The published parameters' normalised values as the new instance plays them (its starting
    // sound), taken once the engine is engaged. Hosts that read only the declared defaults at
    // insert show and save these, and "reset to default" returns a control to them.
    std::vector<float> startingValues_;
};

// The product's processor: fixes the plug-in ID.
class AM_VST3_Processor_VeKT : public AM_VST3_Processor {
public:
    static constexpr int32_t kPluginId = ('V' << 24) | ('e' << 16) | ('K' << 8) | 'T';
    AM_VST3_Processor_VeKT() : AM_VST3_Processor(kPluginId) {}
};
