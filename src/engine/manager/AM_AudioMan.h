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
#include <memory>
#include <mutex>

#include "engine/manager/AM_EngineTimer.h"
#include "engine/manager/AM_EventQueue.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/messages/AM_InterComObject.h"
#include "engine/messages/AM_PreferencesAudio.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/params/AM_IParameterProvider.h"
#include "foundation/AM_Object.h"

class AM_CircuitObject;
class AM_ObjectHost;
class AM_ParaMan;
class AM_StopWatch;
class AM_MainLoopCircuit;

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
    virtual void setParameterValue(int32_t index, float value, int32_t flags);
    virtual float getParameterValue(int32_t index);
    virtual void notifyWrapper(int32_t code, int32_t value);
    virtual int32_t getParameterIndex(int32_t objectIndex, int32_t localIndex);
    virtual AM_MwcRandom& getRandom() { return randomState; }
    virtual void routingChanged(AM_CircuitObject* circuit, int32_t position, int32_t value);

    // ---- object ----
    const char* getName() const override { return "AudioMan"; }
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override;
    virtual void beforeDelete();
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
    virtual void setPlugInID(int32_t id) { plugInId = id; }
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
    virtual void renderWholeTicks();
    virtual void renderSurround();
    virtual void renderMultiChannel();
    void applyPresetFade();
    void updateLevelMeters(bool outputs, int32_t channelCount, int32_t frames);
    // A state load (any thread) brackets itself with these; the render mutes, fades and keeps
    // away from the module tree meanwhile.
    void beginStateLoad();
    void endStateLoad();
    void setBypass(bool on) { bypass.store(on, std::memory_order_relaxed); }

    // ---- engine timer ----
    // Before engage: the clock of the timer and the watchdog, and whether engage starts the
    // timer thread (tests drive ticks themselves).
    void setClock(AM_EngineClock* clock) { clock_ = clock != nullptr ? clock : &AM_EngineClock::system(); }
    void setTimerThreadEnabled(bool on) { timerThreadEnabled_ = on; }
    // One tick. deferred: on the timer thread, the hook is not called; the notification waits
    // for takeDeferredNotifications on the main thread.
    void timerTick(bool deferred = false);
    // The wrapper's main thread: delivers notifications the timer thread left behind.
    int32_t takeDeferredNotifications();
    bool timerRunning() const { return timer_.isRunning(); }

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
    float outputRms(int32_t c) const { return outRms[static_cast<size_t>(c & 15)]; }
    float outputPeak(int32_t c) const { return outPeak[static_cast<size_t>(c & 15)]; }
    float inputRms(int32_t c) const { return inRms[static_cast<size_t>(c & 15)]; }
    float outputRmsDb() const { return outRmsDb; }
    float outputPeakDb() const { return outPeakDb; }
    float inputRmsDb() const { return inRmsDb; }
    float outputPeakHold() const { return peakHold; }
    const float* fifoBuffer(int32_t run) const { return fifoBuffers + 64 * run; }

protected:
    // For test doubles that bring their own host, record and tree: no own host, no state block.
    AM_AudioMan();

    // Levels in decibels by the fast base-2 logarithm.
    static float levelDb(float value);

    void renderStereoFifo();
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
    int32_t page = -1;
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
    std::atomic<bool> rendering{false};
    int32_t lastRootLatency = 0;
    std::recursive_mutex lock;
    bool beforeDeleteDone = false;
    int32_t standAloneMode = 0;
    AM_PreferencesAudio* preferences_ = nullptr;

    // Event queue.
    AM_EventQueue queue_;
    alignas(std::atomic_ref<float>::required_alignment) float midiActivity = 0.0f;

    // Block render.
    float* fifoBuffers = nullptr;  // output L/R, input L/R, side chain L/R: 64 floats each
    int32_t outFifoCount = 0;
    int32_t inFifoCount = 16;
    float outputGain = 1.0f;
    int32_t modMatrixCountdown = 0;
    std::atomic<int32_t> resetsThisBlock{0};
    std::atomic<bool> metaTablesDirty{false};
    std::atomic<bool> bypass{false};
    AM_ModuleRecord rootRecord;
    std::array<float, 16> inRms{}, inPeak{}, outRms{}, outPeak{};
    float inRmsDb = -120.0f, inPeakDb = -120.0f, outRmsDb = -120.0f, outPeakDb = -120.0f;
    float peakHold = 0.0f;
    double peakHoldTime = 0.0;
    std::atomic<bool> loading{false};
    std::atomic<int32_t> loadGeneration{0};
    bool resettingInFade = false;
    bool firstBlock = true;
    float fadeGain = 1.0f;
    int32_t fadeCount = 0;
    int32_t seenLoadGeneration = 0;
    bool loadActive = false;  // audio thread: this block keeps away from the tree
    bool tailCaptured = false;
    std::array<float, 16> tailValue{}, lastOut{};

    // Engine timer.
    AM_EngineTimer timer_;
    AM_EngineClock* clock_ = nullptr;
    bool timerThreadEnabled_ = true;
    uint32_t timerId = 0;
    std::atomic<uint64_t> renderStartedAt{0};
    std::atomic<int32_t> deferredLatency{-1};

    friend class AM_AudioManTestAccess;
};
