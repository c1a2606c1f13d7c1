#pragma once
// The engine root of one plug-in instance: builds and owns the module tree, lays out the engine
// state block that begins with the per-block record, queues MIDI, renders host blocks in ticks
// of 16 frames through a 16-frame FIFO, runs the 50 ms engine timer and tells the wrapper
// through its notification hook what changed inside the engine.
//
// Threads: construction, engage, beforeDelete and the destructor run on the thread that owns
// the instance (the host's main or GUI thread); the timer ticks run on the engine's own timer
// thread and only set flags that need the main thread (takeDeferredNotifications). render and
// everything it calls run on the audio thread; processEvent and the queue's append on any
// thread. A state load on another thread brackets itself with beginStateLoad / endStateLoad.
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/manager/AM_ChannelRouting.h"
#include "engine/manager/AM_ControllerLayout.h"
#include "engine/manager/AM_EngineTimer.h"
#include "engine/manager/AM_EventQueue.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/manager/AM_MidiLearn.h"
#include "engine/manager/AM_MultiChannelRenderer.h"
#include "engine/manager/AM_PostedChanges.h"
#include "engine/messages/AM_InterComObject.h"
#include "engine/messages/AM_PreferencesAudio.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/params/AM_IParameterProvider.h"
#include "engine/voices/AM_InstanceRandom.h"
#include "foundation/AM_LogLimiter.h"
#include "foundation/AM_Object.h"
#include "platform/AM_CpuFeatures.h"

namespace AM_STD {
struct ThreadMarks;
}
class AM_CircuitObject;
class AM_ObjectHost;
class AM_ParaMan;
class AM_StopWatch;
class AM_MainLoopCircuit;
class AM_PresetText;
struct AM_InstanceRecs;
struct AM_MidiAssignPage;
class AM_StateStore;
struct AM_MidiProgramEntry;
struct AM_MidiProgramList;

// Multiply-with-carry generator with two 32-bit words; draws are uniform in [0, 1).
struct AM_MwcRandom {
    uint32_t z = 362436069u;
    uint32_t w = 521288629u;

    float next() {
        z = 36969u * (z & 0xffffu) + (z >> 16);
        w = 18000u * (w & 0xffffu) + (w >> 16);
        const uint32_t bits = ((z << 16) + w) & 0x7fffffu;
        return std::bit_cast<float>(0x3f800000u | bits) - 1.0f;
    }
};

// The product's processing set-up, read by the wrappers.
struct ProcessDescription {
    char displayName[32] = "AM_Plugin";
    char makerName[32] = "Ovra";
    char productName[32] = "AM_PluginComponent";
    char folderName[32] = "AM_Plugin";
    int32_t inputBusses = 1;
    int32_t outputBusses = 1;
    int32_t channelsPerBus = 2;
    int32_t latency = 16;
    uint8_t loadedFromSong = 0;
    uint8_t isInstrument = 0;
    uint8_t hasModSources = 0;
    uint8_t prefixParameterNames = 0;
    int32_t packedVersion = 0;
};

// The wrapper's notification function: (code, value, user data).
using AM_NotifyHook = int32_t (*)(int32_t code, int32_t value, intptr_t userData);

class AM_AudioMan : public AM_Object,
                    public AM_MidiEventChain,
                    public AM_GateEventChain,
                    public AM_IParameterProvider,
                    public AM_InterComRouter,
                    public AM_AudioOptionSink {
public:
    static constexpr int32_t kBaseLatency = 16;
    static constexpr int32_t kSubBlockFrames = 64;
    static constexpr int32_t kMaxAdopted = 16;
    static constexpr int32_t kOptionCount = 6;
    static constexpr uint64_t kWatchdogNs = 2000000000ull;
    // Report-mode bits.
    static constexpr int32_t kReportEveryTick = 1, kReportEvery20 = 2, kReportOnReset = 8, kReportOnTransport = 16;
    // Notification codes.
    enum : int32_t { kNotifyPage = 0, kNotifyParameter = 1, kNotifyProgram = 2, kNotifyLatency = 3, kNotifyMidiAssign = 8 };
    enum : int32_t { kNotEngaged = 0, kEngaging = 1, kEngaged = 2 };

    // host null: the manager makes its own host "AudioHost" of 256 entries. workChannels is the
    // root circuit's channel count (at least 14 with a voice circuit). product is not used here.
    AM_AudioMan(AM_ObjectHost* host, int32_t workChannels, void* product = nullptr);
    ~AM_AudioMan() override;

    // ---- what the audio objects call ----
    virtual AM_HostInfo* getHostInfo();
    // published non-zero: index is a published index (see the parameter provider below).
    virtual void setParameterValue(int32_t index, float value, int32_t published);
    // By internal index.
    virtual float getParameterValue(int32_t index);
    virtual void notifyWrapper(int32_t code, int32_t value);
    virtual int32_t getParameterIndex(int32_t objectIndex, int32_t localIndex);
    virtual AM_MwcRandom& getRandom() { return randomState; }
    // The generators the sound draws from, restarted at each reset (see AM_InstanceRandom).
    AM_InstanceRandom& instanceRandom() { return instanceRandom_; }
    virtual void routingChanged(AM_CircuitObject* circuit, int32_t position, int32_t value);

    // ---- object ----
    const char* getName() const override { return "AudioMan"; }
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override;
    virtual void beforeDelete();
    // The wrapper's hook; setting none (a wrapper letting go) also ends the engine timer.
    virtual void setNotifyCallback(AM_NotifyHook hook, intptr_t userData);
    // Runs the hook whatever the engage state (the direct codes 0 and 8 and the page/MIDI code 1).
    int32_t callHookDirectly(int32_t code, int32_t value);
    virtual void loadDefaultPreset() {}

    // ---- building ----
    virtual void createModules();
    virtual void setupParameters() {}
    virtual void modulesPrepared() {}
    virtual void addModule(AM_AudioObject* module);
    virtual void engage();
    virtual ProcessDescription* getProcessDescription() { return &processDescription; }
    virtual int32_t setLatency(int32_t samples);
    virtual void reportLatencyChange();
    virtual void setHostName(const char* name);
    virtual const char* getHostName();
    virtual void setPluginAPI(const char* api);
    virtual const char* getPluginAPI();
    virtual void setStandAloneMode(int32_t mode) { standAloneMode = mode; }
    virtual void setMatrixSizes(int32_t a, int32_t b);
    // Stores the ID and counts this instance in AM_InstanceRecs (once per manager).
    virtual void setPlugInID(int32_t id);
    virtual int32_t getPlugInID() { return plugInId; }
    virtual int32_t adoptObject(AM_Object* object);
    virtual AM_Object* findAdoptedObject(const char* name);
    virtual void setParaMan(AM_ParaMan* p) { paraManSecond = p; }
    virtual AM_ParaMan* getParaMan() { return paraMan; }
    virtual int32_t getNumModSources() { return modulatorCount; }
    virtual void timerElapsed(float /*milliseconds*/) {}

    // ---- options (the option table; audio preferences reach it through setOption) ----
    void setOption(int32_t option, int32_t value) override;
    virtual int32_t getOption(int32_t option);
    // Switches an audio preference; false when the key or value is unknown.
    virtual bool setPreference(const char* key, const char* value);
    virtual void audioOptionChanged(int32_t, int32_t) {}
    virtual bool messageToInterCom(const char* addressee, const char* subject, const char* body);

    // ---- message channel routing ----
    AM_AudioObject* findObject(const char* name) override;
    AM_PreferencesAudio* getPreferencesAudio() override { return preferences_; }
    AM_IParameterProvider* getParameterProvider() override { return this; }

    // ---- parameter provider (descriptors and the module table; GUI and engage threads) ----
    const ParamInfo* getParamInfo(int32_t index, bool published) override;
    int32_t getNumParameters(bool published) override;
    int32_t getNumAllParameters() override;
    int32_t getNumModules() override { return moduleCount; }
    const AM_ModuleEntry* findModule(const char* name) override;
    const AM_ModuleEntry* getModule(int32_t objectIndex) override;

    // ==== parameter provider: values, lookups and shaping (AM_AudioManParameters.cpp) ====
    // Every index-taking operation checks the index against its space (internal, or published
    // with `published`), logs an out-of-range index and gives null, 0 or -1. The value
    // operations take no lock and may run on any thread; the find operations run on the thread
    // that builds or edits the engine; the shaping operations only in setupParameters.
    bool hasBypassParameter() override { return false; }
    float getParameterValue(int32_t index, bool published) override;
    // min + (max - min) * x, through setParameterValue.
    virtual void setParameterNormalized(int32_t index, float x, bool published);
    // The name of the current value of an enumerated parameter, or "n/a".
    virtual const char* getParameterValueText(int32_t index, bool published);
    // The value names of a parameter (32 bytes each) and their count; 0 when it has none.
    virtual int32_t getValueStrings(int32_t index, const AM_ValueName** names, bool published);
    // The value whose name is text (min + its position); 0 when there is none (logged).
    virtual float getValueForValueString(int32_t index, const char* text, bool published);
    // The data of a complex parameter (from its owner module), else null.
    virtual void* getParameterValueComplex(int32_t index);
    virtual void setParameterValueComplex(int32_t index, const void* data, int32_t size);
    virtual int32_t getPublishedIndex(int32_t internalIndex);
    virtual int32_t getInternalIndex(int32_t publishedIndex);
    // ---- parameter changes from threads other than the audio thread (AM_PostedParameters.cpp) ----
    // A host's or an editor's thread posts; the render applies at the start of its next block, so
    // that module code runs only where the engine renders. The value is rounded and held to its
    // range as setParameterValue does; until the render applies it getDisplayedValue answers it.
    // Before engage the value is set at once.
    virtual void postParameterValue(int32_t index, float value, bool published);
    // A controller message as handleControlChange takes it, applied in the order posted; false
    // when the queue is full and the message is lost (logged at most once per second).
    virtual bool postControlChange(int32_t channel, int32_t controller, int32_t value);
    // What a host or an editor shows: the value posted and not yet applied, else the current one.
    float getDisplayedValue(int32_t index, bool published);
    // The host's main thread, before it reads the state: returns once everything posted so far
    // is applied. A running render applies it with its next block; without one the caller does,
    // keeping the render away meanwhile.
    void flushPostedChanges();
    const AM_PostedChanges& postedChanges() const { return posted_; }
    // The internal index most recently set through setParameterValue, -1 before any.
    int32_t getLastSetParameter() const { return lastSetParameter_.load(std::memory_order_relaxed); }

    virtual int32_t findModuleIndex(const char* name);
    virtual const ParamInfo* findParameter(const char* moduleName, const char* parameterName);
    virtual const ParamInfo* findParameter(int32_t moduleIndex, const char* parameterName);
    virtual const ParamInfo* findParameterByName(const char* name);
    virtual int32_t findParameterIndex(int32_t objectIndex, int32_t localIndex);
    // The ParamID of findParameter, -1 when not found.
    virtual int32_t getParameterIndex(const char* moduleName, const char* parameterName);
    virtual const char* getObjectName(int32_t objectIndex);
    virtual AM_AudioObject* getModuleObject(int32_t moduleIndex);
    // The position of a modulation source by its name or its former name; 0 ("none") otherwise.
    virtual int32_t findModSourceLegacy(const char* name);

    // Shaping of the parameter set, for setupParameters (module and parameter short names).
    virtual void makeParameterPresetOnly(const char* moduleName, const char* parameterName);
    virtual void hideParameter(const char* moduleName, const char* parameterName);
    virtual void hideParameterFromMIDILearn(const char* moduleName, const char* parameterName);
    virtual void makeParameterInternal(const char* moduleName, const char* parameterName, bool keepMidiLearn);
    virtual void hideModule(const char* moduleName);
    virtual void setParameterOrder(const char* moduleName, const char* parameterName, int32_t revision);
    virtual void setParameterRange(const char* moduleName, const char* parameterName, float minValue,
                                   float maxValue, float defaultValue);
    virtual void makeAutomatable(const char* moduleName, const char* parameterName, int32_t revision);
    virtual void setDefaultModulation(const char* moduleName, const char* parameterName, const char* sourceName);
    virtual void increaseMaxValue(const char* moduleName, const char* parameterName, int32_t amount);
    virtual void setParameterDefault(const char* moduleName, const char* parameterName, float value);
    virtual void setParameterDefault(AM_AudioObject* module, const char* parameterName, float value);
    virtual void setParameterMaximum(const char* moduleName, const char* parameterName, float value);

    // ==== instance records, options, audio preferences and InterCom (AM_AudioManMessages.cpp) ====
    // Buses of a plug-in ID from the product's plug-in definition table; the base knows none.
    struct PlugInBuses {
        int32_t inputBusses = 0, channelsPerBus = 0, outputBusses = 0;
    };
    virtual bool lookUpPlugInDefinition(int32_t /*id*/, PlugInBuses& /*buses*/) { return false; }
    // The record of this manager's plug-in ID and its index (kMaxRecords with null when none).
    virtual AM_InstanceRecs* getInstanceRecord(int32_t* index = nullptr);
    virtual int32_t getInstanceCount();
    // The installed option of that key in the product's audio preferences, or null.
    virtual const AudioPrefEnum* findAudioPreference(const char* key);
    virtual int32_t getPage() { return page.load(std::memory_order_relaxed); }
    // A new page sets PCore's PAGE and tells the wrapper (code 1 with PAGE's index, then code 0).
    virtual void setPage(int32_t newPage);
    // The page record of that number in the product's MIDI assignment map, or nothing (logged).
    virtual std::optional<AM_MidiAssignPage> findMidiAssignPage(int32_t pageNumber);
    // Tree message 197 and "SET_PLUGIN_INIT_STATE": the product loads its first built-in preset
    // for that author (may be null).
    virtual void loadDefaultPreset(const char* /*author*/) {}
    // Tree messages 32, 55 and 65 end here.
    virtual void treeMessageHook(AM_Object* /*sender*/, int32_t /*message*/, int32_t /*argument*/, void* /*out*/) {}
    // The editor reported that it is up: without the product's "Data" or "Support" folder the user
    // is asked to locate the data folder.
    virtual void viewInitialized();
    // ==== end of instance records, options and InterCom ====

    // ---- render mode and transport ----
    virtual void setRenderMode(int32_t mode);
    virtual int32_t getRenderMode() { return renderMode; }
    virtual bool isResettingInFade() { return resettingInFade; }
    virtual void setTempo(uint32_t frames);
    virtual int32_t reset();
    virtual void beginBlock();
    virtual void requestMetaRebuild() { metaTablesDirty.store(true, std::memory_order_release); }
    void setTransportChanged() { transportChanged.store(1, std::memory_order_release); }

    // ---- events ----
    using AM_MidiEventChain::processEvent;
    // The event sink of the adapters and the byte decoder; any thread.
    void processEvent(int32_t type, int32_t channel, float key, float value, int32_t time) override;
    void dispatchEvents(int32_t from, int32_t to);
    void requeueLateEvents(int32_t done);
    AM_EventQueue& eventQueue() { return queue_; }

    // ---- render (audio thread) ----
    virtual void render();
    // render() for an adapter that has looked the calling thread's marks up already for its own
    // guards: the render's scope takes them rather than looking them up again.
    void renderWith(AM_STD::ThreadMarks& marks);
    virtual void renderWholeTicks();
    virtual void renderSurround();
    virtual void renderMultiChannel();
    void applyPresetFade();
    // With sanitizeFirst (outputs only), sanitizeOutputs' work is done in the same pass.
    void updateLevelMeters(bool outputs, int32_t channelCount, int32_t frames, bool sanitizeFirst = false);
    // Samples the render's sanitiser replaced by silence because they were infinite or NaN (a
    // module blew up), in the last block and in all blocks since construction; readable from any
    // thread. Flushed denormals do not count. countReplacedSamples adds to the block under way
    // (audio thread).
    int32_t getReplacedSamplesLastBlock() const { return replacedLastBlock_.load(std::memory_order_relaxed); }
    int64_t getReplacedSamplesTotal() const { return replacedTotal_.load(std::memory_order_relaxed); }
    void countReplacedSamples(int32_t count) { replacedThisBlock_ += count; }
    // A state load (any thread) brackets itself with these; the render mutes, fades and keeps
    // away from the module tree meanwhile.
    void beginStateLoad();
    void endStateLoad();
    void setBypass(bool on) { bypass.store(on, std::memory_order_relaxed); }

    // ---- engine timer ----
    // Before engage: the clock of the timer and the watchdog, and whether engage starts the
    // timer thread (tests drive ticks themselves).
    void setClock(AM_EngineClock* clock) {
        clock_ = clock != nullptr ? clock : &AM_EngineClock::system();
        systemClock_ = clock_ == &AM_EngineClock::system();
    }
    void setTimerThreadEnabled(bool on) { timerThreadEnabled_ = on; }
    // Before engage: whether engage runs the instance's start-up sequence (loadPreferences). The
    // product turns it on; engines built for tests of single mechanisms leave it off.
    void setStartUpSequenceEnabled(bool on) { startUpSequenceEnabled_ = on; }
    // One tick. deferred: on the timer thread, the hook is not called; the notification waits
    // for takeDeferredNotifications on the main thread.
    void timerTick(bool deferred = false);
    // The wrapper's main thread: delivers notifications the timer thread left behind, and writes
    // the MIDI assignments that learning or a removal asked for (writeRequestedMidiAssigns).
    int32_t takeDeferredNotifications();
    bool timerRunning() const { return timer_.isRunning(); }
    // Part of every tick; a driver without the timer thread calls it between blocks (never on
    // the audio thread): each object's timer service, such as starting or stopping the voice
    // workers, then the real-time log lines into the log.
    void serviceObjects();

    // ---- read-outs ----
    int32_t getEngageState() const { return engageState.load(std::memory_order_acquire); }
    int32_t getReportMode() const { return reportMode.load(); }
    bool isNotBitwig() const { return notBitwig != 0; }
    AM_AudioObject* getRoot() const { return root; }
    AM_InterComObject* getInterCom() const { return interCom; }
    AM_StopWatch* getStopWatch() const { return stopWatch; }
    AM_ObjectHost* getOwnHost() const { return ownHost; }
    int32_t getModuleCount() const { return moduleCount; }
    const AM_ModuleEntry* getModuleTable() const { return moduleTable; }
    int32_t getObjectCount() const { return objectCount_; }
    int32_t getStateBlockSize() const { return stateBlockSize; }
    const uint8_t* getStateBlock() const { return stateBlock; }
    int32_t getCircuitCount() const { return circuitCount; }
    int32_t getModulatorSlotCount() const { return modulatorSlotCount; }
    int32_t getWorkChannels() const { return workChannels; }
    int32_t getOutFifoCount() const { return outFifoCount; }
    int32_t getInFifoCount() const { return inFifoCount; }
    float getOutputGain() const { return outputGain; }
    float getMidiActivity() const { return midiActivity; }
    float getFadeGain() const { return fadeGain; }
    int32_t getFadeCount() const { return fadeCount; }
    // Resets that ran (not those the one-per-block guard left out).
    int32_t getResetCount() const { return resetCount_.load(std::memory_order_relaxed); }
    // Audio thread, during a block: whether this block leaves the module tree to a state load
    // (events still arrive; the tree's own state must not be touched).
    bool blockKeepsAwayFromTree() const { return loadActive; }
    float outputRms(int32_t c) const { return outRms[static_cast<size_t>(c & 15)]; }
    float outputPeak(int32_t c) const { return outPeak[static_cast<size_t>(c & 15)]; }
    float inputRms(int32_t c) const { return inRms[static_cast<size_t>(c & 15)]; }
    float outputRmsDb() const { return outRmsDb; }
    float outputPeakDb() const { return outPeakDb; }
    float inputRmsDb() const { return inRmsDb; }
    float outputPeakHold() const { return peakHold; }
    const float* fifoBuffer(int32_t run) const { return fifoBuffers + 64 * run; }

    // ==== whole-tick, surround and multi-bus render (AM_MultiBusRender.cpp) ====
    // Audio thread, except createBypassDelays: the adapter that bypasses with the latency kept
    // creates the delay lines while it sets up, before processing starts.
    // The bypass: the host input reaches the output delayed by the reported latency, and
    // feedBypassDelays keeps the lines filled while the engine renders.
    virtual void renderBypassed();
    virtual void feedBypassDelays();
    // One delay line per channel of the bus, each holding at least maxDelay frames.
    void createBypassDelays(int32_t maxDelay);
    const AM_ChannelRouting& getChannelRouting() const { return routing_; }
    AM_MultiChannelRenderer& getMultiChannelRenderer() { return multiRenderer_; }
    int32_t getSideChainFifoCount() const { return sideChainFifoCount_; }

protected:
    int32_t busChannels() const;
    void routeChannels();
    AM_ChannelRouting routing_;
    AM_MultiChannelRenderer multiRenderer_;
    int32_t sideChainFifoCount_ = 16;
    int32_t passRingPosition_ = 0;
    std::array<std::array<float, 16>, 16> passRing_{};
    struct BypassDelay {
        std::unique_ptr<float[]> ring;
        int32_t mask = 0;
        int32_t writePosition = 0;
        int32_t delay = 0;
        bool alerted = false;
    };
    std::array<BypassDelay, 16> bypassDelays_{};

public:
    // ==== end of whole-tick, surround and multi-bus render ====

    // ==== state save and restore, preset names, start-up preferences, MIDI programs ====
    // (AM_StateInfo.cpp, AM_MidiPrograms.cpp.) The state operations run on whatever thread the
    // host uses for state, never on the audio thread; they take no lock and are reconciled with
    // the render by its mute and fade. setMidiProgram may run on the audio thread: it touches no
    // file and allocates nothing.
    //
    // The complete state as preset text (extraText, when given, is its first line). The text
    // belongs to the manager and stays valid until the next request; *size gets its size.
    virtual const char* getStateInfo(int32_t* size, int32_t flag, const char* extraText);
    // Two-step form for hosts that ask for the size first: prepare writes and caches the text
    // and answers its size; fetch hands out the cached, NUL-terminated copy (null when empty).
    virtual int32_t prepareStateInfo(const char* extraText);
    virtual const char* fetchStateInfo(int32_t* size);
    // Loads a state text of size bytes (it need not be NUL-terminated). flag 0: a preset file,
    // 1: a complete state. False when the text could not be read (logged; nothing applied).
    virtual bool setStateInfo(const char* text, int32_t size, int32_t flag);
    virtual void initPluginState();
    virtual void importStateInfo();
    // Preset identity: the buffers stay untouched when the engine has no such parameter.
    virtual void getPresetName(char* buffer, int32_t size);
    virtual void setPresetName(const char* text);
    virtual void getPresetFolder(char* buffer, int32_t size);
    // Per-instance start-up (engage): preferences, public parameter table, MIDI assignments,
    // built-in and default presets.
    virtual void loadPreferences();
    // Writes the MIDI assignment file and the bank cache "Midi.Bank.Cache.txt".
    virtual void writeMidiBankCache();
    // Applies the snapshot of program inProgram of bank midiBank; outText (64 bytes, may be
    // null) gets its display name. False when there is no such program. On the audio thread the
    // change is only taken: the render is silent until the engine timer's next service applies
    // it (a snapshot rebuilds structure, which locks and allocates), then fades in.
    virtual bool setMidiProgram(int32_t inProgram, char* outText);
    // True while a program change of the audio thread waits for the engine timer.
    bool midiProgramPending() const { return pendingMidiProgram_.load(std::memory_order_acquire) >= 0; }
    // Rebuilds the program list from the "MIDI Programs" folder (loads every preset once and
    // leaves the engine in the state it had).
    virtual void createMidiPrograms();
    // Appends one entry per preset file of files (in order), numbered from 0 in bank.
    virtual void createMidiBank(std::span<const std::filesystem::path> files, int32_t bank, AM_MidiProgramList& list);
    // Loads one preset file by its extension (.h2p, .fxp, .nksf, .nksfx). False when the file
    // could not be read or was refused (logged).
    virtual bool loadPreset(const char* path);
    // The controller layout for NKS controllers: the published parameters in published order,
    // slotsPerPage (at most 8) a page, each module's run of parameters a section named after the
    // module; meters and text parameters are left out. request is the NKS host's request number
    // (5). Main thread.
    virtual void getControllerLayout(int32_t request, int32_t slotsPerPage, std::vector<AM_ControllerLayoutPage>& pages);
    // The display name ("%d:%d %s") of a program of a bank into buffer; false when none.
    virtual bool getMidiProgramName(int32_t bank, int32_t program, char* buffer, int32_t size);
    virtual int32_t getMidiBank() const { return midiBank.load(std::memory_order_relaxed); }
    // The preset text reader and writer of this engine (null without a parameter manager); the
    // product installs its script host and option lines here.
    AM_PresetText* getPresetText();

protected:
    // Last bank-select value (controller 0), written by the MIDI input.
    std::atomic<int32_t> midiBank{0};
    // Cache, preset text engine and shared program store (AM_StateInfo.cpp).
    std::shared_ptr<AM_StateStore> stateStore_;
    // Made on first use; not on the audio thread.
    AM_StateStore& stateStore();
    // Loads and program changes under way: only the last one to finish ends the load.
    std::atomic<int32_t> stateLoadDepth{0};
    // Held by a load and by a bank build; a program change only tries it, so that two of them
    // never write the parameters at once and the audio thread never waits.
    std::recursive_mutex stateLoadLock_;
    // Loads and bank builds under way, counted while they hold stateLoadLock_. A program change
    // that finds the lock taken while none is counted (a state save, a name read, the timer's
    // latency walk hold it for a moment) is handed to the timer instead of being refused.
    std::atomic<int32_t> stateWriters_{0};
    struct StateWriteScope {
        explicit StateWriteScope(std::atomic<int32_t>& count) : count_(count) { count_.fetch_add(1, std::memory_order_acq_rel); }
        ~StateWriteScope() { count_.fetch_sub(1, std::memory_order_acq_rel); }
        StateWriteScope(const StateWriteScope&) = delete;
        StateWriteScope& operator=(const StateWriteScope&) = delete;
        std::atomic<int32_t>& count_;
    };
    void beginLoadDepth(bool logInterrupt);
    void endLoadDepth();
    // The snapshot of a program entry, muted like a load; stateLoadLock_ held.
    void applyMidiProgramEntry(const AM_MidiProgramEntry& entry);
    // The engine timer's part of a program change handed to it (serviceObjects).
    void applyPendingMidiProgram();
    // bank << 8 | program of the change handed to the timer (taken on the audio thread, or while
    // another thread held the state lock for a moment), -1 for none.
    std::atomic<int32_t> pendingMidiProgram_{-1};
    // ==== end of state and MIDI programs ====

public:
    // ==== MIDI input, learn and controller assignment (AM_MidiInput.cpp) ====
    // Any thread that delivers MIDI may call the input operations, the audio thread included:
    // they never wait for a lock, allocate or write a file. A learn or a change of the
    // assignments leaves a write request, which the main thread (takeDeferredNotifications, a
    // tick of timerTick(false), beforeDelete) turns into the assignment file and the bank cache.
    //
    // Decodes the one message at bytes[0] with time as its frame offset (data bytes masked to
    // 7 bits) and returns the bytes it occupies: 3, or 2 for program change and channel
    // pressure; 0 when bytes[0] is not a channel-voice status byte or the message is cut short.
    int32_t receiveMidiBytes(std::span<const uint8_t> bytes, int32_t time);
    // A byte stream (a MIDI file's track data, a serial port): running status, real-time bytes
    // in between, system exclusive and system common messages are handled; returns the number
    // of channel messages delivered.
    int32_t receiveMidiStream(std::span<const uint8_t> bytes, int32_t time);
    // channel 0-15, controller 0-127, value 0-127 (anything else is logged and dropped).
    virtual void handleControlChange(int32_t channel, int32_t controller, int32_t value, int32_t time);
    virtual void cancelMidiLearn();
    // Main thread: writes the assignment file and the bank cache when something asked
    // for it since the last call; true when it wrote.
    bool writeRequestedMidiAssigns();
    AM_MidiLearnState& getMidiLearnState() { return midiLearn_; }

protected:
    float midiLearnSeconds();
    MidiAssignMap* midiAssignMapIfAny();
    void learnController(int32_t channel, int32_t controller);
    void checkFourteenBitPartner(int32_t channel, int32_t controller);
    void applyMidiAssigns(int32_t channel, int32_t controller, int32_t value);
    AM_MidiLearnState midiLearn_;
    // ==== end of MIDI input and learn ====

protected:
    // For test doubles that bring their own host, record and tree: no own host, no state block.
    AM_AudioMan();

    // Levels in decibels by the fast base-2 logarithm.
    static float levelDb(float value);

    void renderStereoFifo();
    // renderStereoFifo's one-tick block into two outputs with both FIFOs at rest.
    void renderStereoTick();
    // The output meters of that block, sanitising first, as updateLevelMeters(true, 2, 16, true)
    // leaves them: for two buffers at least a tick apart, no channel beyond the pair marked, and
    // a render level with AVX2 (the caller checks).
    void meterTickPair(float* x0, float* x1);
    // Around every render mode: the stop-watch and input meters before, and after it the MIDI
    // activity decay, the events carried into the next block, the output meters and the load.
    void beginBlockRender(int32_t channels, int32_t frames);
    // outputsMetered: updateLevelMeters(true, ...) ran for the block already.
    void finishBlockRender(int32_t done, int32_t channels, int32_t frames, bool outputsMetered = false);
    // The FIFO renders render whole ticks: the R frames a block still owes take R rounded up to
    // 16 (none when R <= 0). A per-block ramp steps once per frame rendered, so it reaches its
    // target over these frames, not over the host's, which may be fewer.
    static int32_t renderedFrames(int32_t owed) { return owed > 0 ? (owed + 15) & ~15 : 0; }
    float rampStep(float target, int32_t frames) const {
        return frames > 0 ? (target - outputGain) / static_cast<float>(frames) : 0.0f;
    }
    // The last step before the host hears the block: infinities and NaNs (counted) and
    // denormals become silence on every output channel the host gave, each buffer once.
    void sanitizeOutputs(int32_t channels, int32_t frames);
    // The frames past the last whole group of four, which sanitizeSamples leaves (most blocks
    // have none).
    void sanitizeTail(float* out, int32_t frames) {
        if ((frames & 3) != 0)
            sanitizeTailFrames(out, frames);
    }
    void sanitizeTailFrames(float* out, int32_t frames);
    void objectCheck(AM_AudioObject* object);
    void checkOneObject(AM_AudioObject* object);
    void layoutStateBlock();
    float rootOutputLevel();
    // The parameter manager "PCore: Core" with the three matrix sizes; a manager without the
    // parameter services has none.
    virtual AM_ParaMan* createParaMan(int32_t metaSlots, int32_t a, int32_t b);

    AM_ObjectHost* ownHost = nullptr;
    AM_AudioObject* root = nullptr;
    AM_MainLoopCircuit* mainLoop = nullptr;
    AM_ModuleEntry* moduleTable = nullptr;
    AM_ParaMan* paraMan = nullptr;
    AM_ParaMan* paraManSecond = nullptr;
    uint8_t* stateBlock = nullptr;
    uint8_t* stateBlockRaw = nullptr;
    AM_HostInfo* hostInfo = nullptr;
    AM_AudioObject** objectPointers = nullptr;
    int32_t objectCount_ = 0;
    std::atomic<int32_t> engageState{kNotEngaged};
    int32_t tickCountdown = 0;
    std::atomic<uint8_t> resetPending{0};
    std::atomic<uint8_t> transportChanged{0};
    uint64_t lastTickTime = 0;
    AM_NotifyHook notifyHook = nullptr;
    intptr_t notifyUserData = 0;
    std::atomic<uint8_t> latencyChanged{0};
    int32_t baseLatency = 0;
    std::atomic<int32_t> reportMode{kReportEveryTick};
    // The editor page: set by the editor and by MIDI page controllers on the audio thread.
    std::atomic<int32_t> page{-1};
    int32_t moduleCount = 0;
    int32_t workChannels = 0;
    int32_t matrixSizes[3] = {0, 0, 0};
    int32_t circuitCount = 0;
    int32_t modulatorSlotCount = 1;
    int32_t modulatorCount = 1;
    int32_t stateBlockSize = 0;
    std::atomic<int32_t> renderMode{-1};
    std::array<AM_Object*, kMaxAdopted> adopted{};
    ProcessDescription processDescription;
    int32_t plugInId = -1;
    std::array<std::atomic<int32_t>, kOptionCount> options{};
    char hostName[128] = "unknown";
    char pluginApi[128] = "unknown";
    uint8_t notBitwig = 1;
    AM_InterComObject* interCom = nullptr;
    AM_StopWatch* stopWatch = nullptr;
    AM_MwcRandom randomState{5687865u, 65107134u};
    AM_InstanceRandom instanceRandom_;
    std::atomic<bool> rendering{false};
    int32_t lastRootLatency = 0;
    std::recursive_mutex lock;
    // Set by beforeDelete on the main thread, read by the timer thread's tick.
    std::atomic<bool> beforeDeleteDone{false};
    int32_t standAloneMode = 0;
    AM_PreferencesAudio* preferences_ = nullptr;
    // ---- instance record and parameter provider state ----
    // The plug-in ID this manager counted in AM_InstanceRecs (0: none), undone by the destructor.
    int32_t countedPlugInId_ = 0;
    std::atomic<int32_t> lastSetParameter_{-1};
    // Looks up the product's preference object for engage; stores it in the instance record.
    void attachAudioPreferences();
    // The destructor's part: undoes this manager's count in AM_InstanceRecs.
    void releaseInstanceRecord();
    // The user locates the data folder (a dialog); true when a new folder was stored.
    virtual bool askForDataFolder(const AM_ProductNames& names);
    void handleInterComMessage(const char* subject, const char* body);
    // Asks the render to refresh the state in its next block, from any thread.
    void requestParameterRefresh() { parameterRefreshAsked_.store(true, std::memory_order_release); }

    // Posted parameter changes; taken by the owner of the tree (the render, a state load).
    // takenAtNs: the steady clock's nanoseconds now, when the caller has read it (else -1).
    void takePostedChanges(int64_t takenAtNs = -1);
    AM_PostedChanges posted_;
    AM_LogLimiter postedOverflowLog_;
    std::atomic<int64_t> lastPostedTakeNs_{INT64_MIN / 2};

    // Event queue.
    AM_EventQueue queue_;

    // Block render.
    float* fifoBuffers = nullptr;  // output L/R, input L/R, side chain L/R: 64 floats each
    int32_t outFifoCount = 0;
    int32_t inFifoCount = 16;
    // The render's frames until it next refreshes the state (its own count), and a refresh asked
    // for by parameter changes on any thread (requestParameterRefresh).
    int32_t modMatrixCountdown = 0;
    std::atomic<bool> parameterRefreshAsked_{false};
    // The count down of a block of the given frames, and the refresh where it is due or asked for
    // (a look at the request alone in the usual block: no read-modify-write of a shared word).
    void countDownParameterRefresh(int32_t frames) {
        modMatrixCountdown -= frames;
        if (modMatrixCountdown > 0 && !parameterRefreshAsked_.load(std::memory_order_relaxed)) [[likely]]
            return;
        refreshParameters();
    }
    void refreshParameters();
    std::atomic<int32_t> resetsThisBlock{0};
    std::atomic<int32_t> resetCount_{0};
    std::atomic<bool> metaTablesDirty{false};
    std::atomic<bool> bypass{false};
    // The root's record as the renders pass it. Its module, state, shared state and routine are
    // asked of the root once and kept from block to block while the record names the root: a
    // new root, the state block laid out again (layoutStateBlock) and a refresh of the tree's
    // callbacks (engage) make it ask again. The renders set the input channel themselves.
    AM_ModuleRecord rootRecord;
    void keepRootRecord() {
        if (rootRecord.module != root) [[unlikely]]
            askRootRecord();
    }
    void askRootRecord();
    void forgetRootRecord() { rootRecord.module = nullptr; }
    // Every module of the tree asks for its routines again, and the root's record is asked again.
    void refreshTreeCallbacks();
    // What a block reads and writes after the tree, with the output meters' first channels: the
    // line these start (the class is aligned to 64 bytes) holds the scalars up to inMarkedFrom_
    // in 56 bytes and then outRms[0] and [1]; the next one ends with outPeak[0] and [1].
    alignas(64) std::atomic<int64_t> replacedTotal_{0};
    double peakHoldTime = 0.0;
    float outputGain = 1.0f;
    alignas(std::atomic_ref<float>::required_alignment) float midiActivity = 0.0f;
    int32_t replacedThisBlock_ = 0;
    std::atomic<int32_t> replacedLastBlock_{0};
    // The output meter channels from this one on hold the marks of an absent channel (-1, 0):
    // they are not written again while the channel count holds. 16 when nothing is known.
    int32_t outMarkedFrom_ = 16;
    float outRmsDb = -120.0f, outPeakDb = -120.0f;
    float peakHold = 0.0f;
    // The processor's AVX and AVX2, looked up once for the render's calls.
    const bool cpuAvx_ = AM_Platform::cpuFeatures().avx;
    const bool cpuAvx2_ = AM_Platform::cpuFeatures().avx2;
    int32_t inMarkedFrom_ = 16;  // the same for the input meters
    std::array<float, 16> outRms{}, outPeak{}, inRms{}, inPeak{};
    // From here to lastOut[1], what a block's start and its fade read and write, on one line.
    alignas(64) std::atomic<bool> loading{false};
    std::atomic<int32_t> loadGeneration{0};
    // The audio thread applies the host's automation of a block before its render: a load waits
    // for such a change under way as for a render, and while a load holds the tree the audio
    // thread posts its changes instead (the render applies them once the load is done).
    std::atomic<int32_t> audioThreadWrites_{0};
    static inline thread_local int32_t audioThreadWritesHere_ = 0;
    bool resettingInFade = false;
    bool firstBlock = true;
    float fadeGain = 1.0f;
    int32_t fadeCount = 0;
    int32_t seenLoadGeneration = 0;
    bool loadActive = false;  // audio thread: this block keeps away from the tree
    bool tailCaptured = false;
    // The input meters' levels, written before the tree beside what the block's start reads.
    float inRmsDb = -120.0f, inPeakDb = -120.0f;
    std::array<float, 16> lastOut{}, tailValue{};

    // Engine timer.
    AM_EngineTimer timer_;
    // From here to renderStartedAt, what the render call's start reads and writes, on one line.
    alignas(64) AM_EngineClock* clock_ = nullptr;
    bool systemClock_ = true;  // clock_ is the system clock (as the constructors set it)
    uint64_t renderCallStartNs_ = 0;  // audio thread: the clock at the start of the render call
    bool timerThreadEnabled_ = true;
    bool startUpSequenceEnabled_ = false;
    uint32_t timerId = 0;
    std::atomic<uint64_t> renderStartedAt{0};
    std::atomic<int32_t> deferredLatency{-1};

    friend class AM_AudioManTestAccess;
};
