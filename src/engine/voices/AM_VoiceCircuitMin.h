#pragma once
// The voice circuit "VCC: VoiceCircuit": turns notes into voices. Its children are the voice
// modules, whose per-voice state is replicated for 16 voice slots. It takes note, pressure,
// sustain and all-notes-off events, feeds the note scheduler, maps the due events to voice
// slots by voice mode (poly, mono, legato, duo, each with a voice stack of 1 to 8) and note
// priority, steals with a short fade, computes pitch (MTS-ESP master, retuning table or equal
// temperament, with transpose, drift, stack detune, glide, fine tune and bend), writes the
// per-voice modulation sources and renders each sounding voice through the voice modules,
// inline or on its 16 worker threads ("MultiCore").
//
// Threads: events, the block routine and mixing run on the audio thread; voice renders also on
// the workers (each only its own voice's state, on private copies of the per-block record).
// parameterChanged may run on any thread: a change of Voices, Voice Stack, Mode, Note Priority
// or ContinuousEnv is recorded there and applied by the audio thread at the start of the next
// block, so the scheduler and the voice records are only ever changed by the audio thread.
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_CircuitObject.h"
#include "engine/voices/AM_NoteScheduler.h"
#include "engine/voices/AM_VoiceWorkers.h"
#include "platform/AM_MtsClient.h"

// Gate types the circuit sends down the gate chain. The voice argument of a gate event points
// at the slot's 32-bit number.
namespace AM_VoiceGate {
inline constexpr int32_t kOff = 0;
inline constexpr int32_t kOn = 1;
inline constexpr int32_t kSteal = 2;   // the voice is taken for another note: fade it out
inline constexpr int32_t kLegato = 3;  // a new note that keeps the envelopes running
}  // namespace AM_VoiceGate

class AM_VoiceCircuitMin : public AM_CircuitObject {
public:
    static constexpr int32_t kVoices = 16;
    static constexpr int32_t kMaxStack = 8;
    static constexpr int32_t kMaxSources = 48;
    static constexpr int32_t kNoEvent = INT_MAX;
    static constexpr int32_t kNoCountdown = 1024;
    static constexpr int32_t kSlotFloats = 1536;
    static constexpr int32_t kSlotBytes = 6144;

    // Positions of the voice parameters after the circuit's own ones.
    enum VoiceParam : int32_t {
        kVoicesParam = 0, kVoicing, kMode, kGlideMode, kGlide, kGlide2, kGlideRange, kPitchBendUp, kPitchBendDown,
        kDrift, kTuningMode, kTuning, kTuningTable, kTranspose, kFineTune, kVoice1, kNotePriority = 23, kMultiCore,
        kContinuousEnv, kRemoteNote, kRemoteVel, kKeyPressed, kVoiceParamCount
    };
    // The circuit's own modulation sources.
    enum Source : int32_t { kGate = 0, kVelocity, kPressure, kKeyFollow, kKeyFollow2, kAlternate, kRandom, kStackVoice };

    struct VoiceRecord {
        int32_t state = 0;  // 0 idle, 1 sounding, 2 stolen (fading out)
        int32_t ticksTillNextEvent = kNoEvent;
        int32_t keepEnvelope = 0;
        int32_t gated = 0;
        int32_t ticksSinceGateOff = 0;
        int32_t key = 0;
        float pitch1 = 69.0f, pitch2 = 69.0f;
        float velocity = 0.0f;
        int32_t releaseCountdown = kNoCountdown;
        float alternate = 0.0f;
        float random = 0.0f;
        float stackPosition = 0.0f;
        float glideProgress1 = 1.0f, glideProgress2 = 1.0f;
        float glideStart1 = 69.0f, glideStart2 = 69.0f;
        float gateLevel = 0.0f;
        float gateDecay = 0.0f;
        float pressure = 0.0f;
        int32_t pendingKey = 0, pendingKeyCopy = 0;
        int32_t pendingVelocity = 0;
        int32_t pendingStackIndex = 0;
        int32_t number = 0;  // the slot's own number: the voice argument of its gate events
        float saved[kMaxSources] = {};
    };

    // The value cells of the voice parameters and the circuit's working fields (shared slice).
    struct VoiceBlock {
        int32_t voices = 1;
        int32_t voicing = 1;
        int32_t internalMode = 0;
        int32_t mode = 0;
        int32_t glideMode = 0;
        float glide = 0.0f, glide2 = 0.0f, glideRange = 100.0f;
        int32_t pitchBendUp = 2, pitchBendDown = 2;
        int32_t drift = 1;
        int32_t tuningMode = 0;
        char tuning[32] = {};
        float tuningTable[128] = {};
        int32_t transpose = 0;
        float fineTune = 0.0f;
        float voiceOffset[kMaxStack] = {};
        int32_t notePriority = 0;
        int32_t multiCore = 0;
        int32_t continuousEnv = 0;
        int32_t remoteNote = 0;
        int32_t remoteVel = 0;
        uint8_t keyPressed[16] = {};
        // Working fields.
        int32_t currentVoice = 0;
        float alternateSign = 1.0f;
        int32_t lastPlayedKey = 0;
        float glideReference = 69.0f;
    };

    // Per-key state of the circuit (per-voice slice).
    struct KeyBlock {
        float keyPressure[128] = {};
        float lastPressure = 0.0f;
        int32_t heldKeys = 0;
        int32_t voicesRunning = 0;
        int32_t sustain = 0;
        uint8_t held[128] = {};
        VoiceRecord voices[kVoices];
    };

    AM_VoiceCircuitMin(AM_AudioMan* owner, const char* name = "VCC: VoiceCircuit");
    ~AM_VoiceCircuitMin() override;

    // Configuration, before the engine is engaged.
    int32_t useCompactParameters();
    void useConstantSource(bool reduced);
    void useThreeModes(bool reduced);
    void useContinuousEnvDefault();
    void useVoiceCountList(bool on);
    // Names are kept by pointer: they must outlive the circuit.
    void setModeNames(const char* const* names, int32_t count);
    void setGlideSpread(const float* table, int32_t count);
    // Tuning master for pitch (tests, tools); the default is the MTS-ESP library of the machine.
    void setTuningMaster(AM_Platform::AM_TuningMaster* master);
    // The audio manager sets this around the reset with which it fades back in after a preset
    // load: prepare then keeps sounding voices.
    void setPostLoadReset(bool on) { postLoadReset_ = on; }

    uint32_t getGatedVoices() const { return gatedVoices_.load(std::memory_order_relaxed); }
    bool isMonoMode() const;
    bool isPolyMode() const;
    void clearSpareWord() { spareWord_ = 0; }
    void releaseIfKeyUp(int32_t voice);

    // Overrides.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override;
    void add(AM_Tree* child) override;
    int32_t getStateSize() override;
    int32_t getSharedStateSize() override;
    const ParamInfo* getParameterInfo(int32_t index) override;
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override;
    void* getParameterPointer(int32_t index) override;
    void* getParameterData(int32_t index) override;
    void setParameterComplex(int32_t index, const void* data) override;
    void parameterChanged(int32_t* index, float* value, float* sampleRate) override;
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    void prepare() override;
    void getModSourceName(int32_t source, ModSourceName* out) override;
    void stateReady(AM_HostInfo* hostInfo) override;
    using AM_CircuitObject::processEvent;
    void processEvent(int32_t type, int32_t channel, float key, float value, int32_t time) override;
    void processEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                      AM_HostInfo* hostInfo) override;
    void runBlock(int32_t firstTick, int32_t tickCount, AM_ModuleRecord* ownRecord, AM_HostInfo* hostInfo) override;

    // The pitch of a key (semitones + 12) as a new note on this voice slot gets it.
    float pitchOfKey(int32_t key, int32_t voice, bool withDrift) const;
    // Whether the last block rendered its voices on the workers.
    bool lastBlockUsedWorkers() const { return lastBlockMultiCore_; }
    // Voices rendered inline go through a voice module with a voice-group routine (the filter)
    // up to four at a time, unless this is off (tests and benchmarks compare the two). Audio
    // thread, or between blocks.
    void setVoiceGroups(bool on) {
        voiceGroupsAllowed_ = on;
        keptPlanCount_ = -1;
    }
    // Voices the last block rendered through a voice-group routine.
    int32_t lastBlockGroupedVoices() const { return groupedVoices_; }
    // Whether the last block's voice groups ran the modules before the grouped one a module at a
    // time over the group's voices (see AM_AudioObject::voiceCallUse).
    bool lastBlockRanByModule() const { return groupEntry_ >= 0 && byModule_; }
    // Tests: how the voices run their modules. kPlanned keeps the block's plans, the voices'
    // records and the voice groups while the run list and the records are as before (the
    // records as their change count tells); kCompared does so comparing the records byte for
    // byte every block; kAfresh makes them anew every block; kReference runs every voice module
    // through the circuit's general module run (records copied per run, facts looked up per
    // module, source values taken as they are written) and groups no voices; it also keeps
    // nothing about the voices between blocks (every voice is visited, hanging notes are looked
    // for every block). Audio thread, or between blocks.
    enum class RunMode { kPlanned, kCompared, kAfresh, kReference };
    void setRunMode(RunMode mode) {
        plannedRuns_ = mode != RunMode::kReference;
        plansAfresh_ = mode == RunMode::kAfresh;
        recordsCompared_ = mode == RunMode::kCompared;
        keptPlanCount_ = -1;
    }
    // How many times the voices' plans were made (tests: kept plans leave it as it was).
    uint64_t plansMade() const { return planEpoch_; }

    // Read access for diagnostics and tests (audio thread, or between blocks).
    VoiceBlock* voiceBlock() const { return voiceBlock_; }
    KeyBlock* keyBlock() const { return keyBlock_; }
    const VoiceRecord& voice(int32_t v) const { return keyBlock_->voices[v & (kVoices - 1)]; }
    // The voice's ticksSinceGateOff as counted up to now (an idle voice's record waits for its
    // next visit).
    int32_t ticksSinceGateOff(int32_t v) const {
        v &= kVoices - 1;
        const VoiceRecord& r = keyBlock_->voices[v];
        if ((liveVoices_ >> v & 1) != 0 || r.gated != 0)
            return r.ticksSinceGateOff;
        return static_cast<int32_t>(static_cast<uint32_t>(r.ticksSinceGateOff) +
                                    (gateClock_ - gateCounted_[static_cast<size_t>(v)]));
    }
    note_scheduler& scheduler() { return *scheduler_; }
    int32_t ownParameterBase() const { return parameterCount_ - voiceParamCount_; }
    AM_VoiceWorkers& workers() { return *workers_; }
    // Control thread (the engine timer, or the thread that owns the engine; never the audio
    // thread): starts the workers once a block wanted them and stops them once MultiCore is off.
    void serviceWorkers();
    void serviceTimer() override;

    static constexpr float kDriftOffsets[kVoices] = {0.0f,   0.01f,  -0.01f, 0.03f,  -0.032f,  0.024f,
                                                     -0.022f, 0.008f, -0.006f, 0.02f, 0.012f,  -0.012f,
                                                     0.032f, -0.0322f, 0.0242f, -0.0222f};

private:
    // A module record's fade as one voice's render left it.
    struct FadeCopy {
        int32_t position = -1;
        uint8_t fading = 0;
        float fadeTime = 0.0f, fadeLevel = 0.0f;
        uint8_t fadeTarget = 0;
        uint64_t fadeStamp = 0;
    };
    struct WorkerSlot {
        AM_HostInfo host;
        std::array<FadeCopy, AM_CircuitObject::kMaxRecords> fades{};
        int32_t fadeCount = 0;
        int32_t firstTick = 0;
        int32_t tickCount = 0;
        float* area = nullptr;  // kSlotFloats, 256-byte aligned
        // In this block's mix (audio thread).
        bool listed = false;
        // The private copies are made (by whichever thread renders the voice first).
        bool prepared = false;
        // The block's first tick and tick count, for the copies.
        int32_t blockFirst = 0;
        int32_t blockTicks = 0;
        bool busesCleared = false;
        int32_t clearFrom = 0;
        int32_t clearCount = 0;
        // Buses holding any bit that is not zero after the voice's last run (all until known).
        uint32_t writtenBuses = ~0u;
    };
    void clearSlotBuses(WorkerSlot& s);
    void noteWrittenBuses(WorkerSlot& s) const;

    static void voiceRoutine(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    static void workerJob(void* context, int32_t slot);

    int32_t sourceCount() const { return modulatorCount_; }
    int32_t stack() const;
    void applyModeChange(AM_HostInfo* hostInfo);
    void sendGate(int32_t voice, int32_t gateType, float velocity, float pitch, AM_HostInfo* hostInfo);
    void stealForModeChange(VoiceRecord& r, AM_HostInfo* hostInfo);
    void updateKeyPressed();
    void noteEvent(int32_t key, int32_t velocity, int32_t time);

    void runVoiceRoutine(int32_t p, int32_t q, AM_HostInfo* h);
    // The voices the voice loops visit: every voice that sounds (state != 0) or has an event
    // pending (ticksTillNextEvent != kNoEvent) has its bit; a voice without one is idle, and a
    // loop passing it by leaves it as visiting it would. A bit is set wherever an event is
    // placed on an idle voice (wakeVoice), and cleared once a voice routine's loop leaves the
    // voice idle. Stray bits cost a visit only: the layout and prepare set them all.
    static constexpr uint32_t kAllVoices = (1u << kVoices) - 1;
    uint32_t liveVoices_ = kAllVoices;
    // Each voice counts ticksSinceGateOff while it is visited; an idle voice's count waits:
    // gateClock_ is the ticks the loops have counted, gateCounted_[v] the clock an idle voice's
    // count stands at (a voice with a bit stands at the clock itself).
    uint32_t gateClock_ = 0;
    std::array<uint32_t, kVoices> gateCounted_{};
    void countGateTicks(int32_t v);
    void wakeVoice(int32_t v) {
        const uint32_t bit = 1u << v;
        if ((liveVoices_ & bit) == 0) {
            liveVoices_ |= bit;
            countGateTicks(v);
        }
    }
    // Brings every voice's count up to the clock and marks every voice for a visit: before
    // something other than the voice loop changes the voices' gates.
    void wakeAllVoices();
    // The end of a loop over the voices of mask visited: their counts go on by q ticks, and the
    // ones left idle lose their bit (the priority routine and the reference run; the voice
    // routine counts each voice at its visit).
    void countVisitedVoices(uint32_t visited, int32_t q);
    // In the voice routine's loop: the slot it visits last (-1 outside it) and the block's ticks.
    int32_t loopLastSlot_ = -1;
    int32_t loopTicks_ = 0;
    // Counts what may change whether a voice's key is up or its note hangs: key events (held
    // keys, the sustain pedal), a voice's event in the voice loop (gates, keys), a mode change,
    // prepare and the layout. The voice loop's release of voices whose key is up and the
    // hanging-note check after a block look again only once it or the scheduler's held counts
    // (note_scheduler::heldChanges) moved since they last looked.
    uint32_t keyChanges_ = 1;
    uint32_t releaseKeys_ = 0, releaseHeld_ = 0;
    uint32_t hangKeys_ = 0, hangHeld_ = 0;
    void runPriorityRoutine(int32_t p, int32_t q, AM_HostInfo* h);
    void mapNoteToVoice(int32_t q);
    void timestampEvents(int32_t q, bool& glideOff, int32_t& legatoMask);
    void noteStart(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, bool glideOff, bool sendGateEvent);
    void noteEnd(int32_t v, AM_HostInfo* h);
    void afterBlock(AM_HostInfo* h, bool priorityRoutine);

    // Renders voice v over ticks p .. p + q - 1 with the given per-block record.
    // inline: outside a multi-core run, so the fades go straight back into the module records.
    void renderVoice(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, bool inlineRun);
    // Its parts: the voice's sources and glides before its modules run; run-list entries
    // [from, to) on the voice's state, with the finished flag of the entries before (returns it
    // with theirs); the voice's end (finished, the matrix undone, its sources' last values kept).
    // planned: the run goes through this block's plan (the list is blockRunList_), so the values
    // of the sources the plan takes at the voice's end are taken there instead of where they are
    // written (nothing reads the per-block record's source values while a voice renders).
    void beginVoice(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, bool planned);
    // The voice's glides over q ticks (while either is under way).
    void advanceGlides(int32_t v, int32_t q, const AM_HostInfo* h);
    int32_t runModules(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, bool inlineRun, const RunList& list,
                       bool planned, int32_t from, int32_t to, int32_t carried);
    // A planned run of entries [from, to); kAllDirect: every one of them is direct.
    template <bool kAllDirect>
    int32_t runPlanned(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, bool inlineRun, const RunList* list,
                       int32_t from, int32_t to, int32_t carried);
    // The planned run of a grouped voice (inline, through this block's plan, whose entries are
    // all direct: see planGroups).
    int32_t runGrouped(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, int32_t from, int32_t to, int32_t carried);
    // Run-list entry i on a copy of its record (the path of a module that is not direct).
    int32_t runEntry(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, bool inlineRun, const RunList& list,
                     bool planned, int32_t i, int32_t carried);
    void endVoice(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, bool finished, bool planned);

    // Voice groups (inline runs of the voice routine). Each voice of a group renders on rows and
    // running flags of its own: its sources and the modules before the grouped one run voice by
    // voice, in the voices' order, then the group routine for all of them, then the modules
    // after it (output stages only) voice by voice in the same order. Every voice then sees what
    // it would see rendered alone, and the outputs add up in the same order. Where the modules
    // before the grouped one allow it (byModule_), they run a module at a time over the group's
    // voices instead, each voice on buses of its own as well, once the group is full.
    static constexpr int32_t kGroupLanes = 4;
    static constexpr int32_t kGroupRows = 64;
    struct GroupLane {
        int32_t voice = 0;
        int32_t carried = 0;
        AM_ModuleRecord* record = nullptr;  // the voice's copy of the grouped module's record
        float* rows = nullptr;      // kGroupRows rows
        int32_t* flags = nullptr;   // kGroupRows running flags
        float* buses = nullptr;     // AM_HostInfo::kMaxBusChannels buses
    };
    bool groupsUsable(AM_HostInfo* h) const;
    // The modules up to the grouped one for voice v (a full-block run); the group renders once
    // it holds four voices.
    void groupVoice(int32_t v, int32_t p, int32_t q, AM_HostInfo* h);
    // The block's rows that no voice writes, rows [0, voiceRowsFirst) and [voiceRowsEnd,
    // rowTotal) over the run of ticks from p, into lanes [from, kGroupLanes) (kValues: the
    // run's control values where they are known, else values).
    template <int32_t kValues>
    void fillLanes(const float* rows, int32_t from, int32_t voiceRowsFirst, int32_t voiceRowsEnd, int32_t rowTotal,
                   int32_t p, int32_t values = kValues);
    // The modules before the grouped one for the lane's voice, on the block's buses and the
    // lane's rows and flags, and the grouped module's buses as they leave them kept in the lane
    // (the order voice by voice); rows and flags: the block record's own.
    void runBeforeAlone(GroupLane& lane, int32_t p, int32_t q, AM_HostInfo* h, float* rows, int32_t* flags);
    // Renders the voices the group holds to their end; flushLanes with a full group's lanes
    // counted at compile time (kCount 4) or any count (0).
    void flushGroup(AM_HostInfo* h);
    template <int32_t kCount>
    void flushLanes(AM_HostInfo* h, int32_t lanes);
    // The ends of a flushed group's voices after the output stage's group routine, lane after
    // lane, as endVoice makes them on each lane's rows (kKept: the count of kept sources where
    // it is known at compile time, else 0).
    template <int32_t kCount, int32_t kKept>
    void endLanes(AM_HostInfo* h, int32_t lanes);
    // The output stages of a flushed group voice by voice, each voice ended after its stages.
    void runStagesAlone(AM_HostInfo* h, int32_t count);
    // The voice rows as the last flushed group's last voice left them, into the block's record:
    // before a voice renders outside a group and at the end of the voice loop. A group that
    // starts meanwhile writes them all again, so its flush makes the copy unneeded (the lane:
    // settleLane_, -1 for none).
    void settleGroupRows(AM_HostInfo* h);
    // The voice's private copies of the per-block record and rows, made by the thread that
    // renders the voice first in the block.
    void prepareSlot(int32_t v);
    void postVoiceJob(int32_t v, int32_t p, int32_t q);
    bool multiCoreUsable(AM_HostInfo* h) const;

    // Configuration.
    bool compact_ = true;
    bool constantSource_ = false;
    bool threeModes_ = false;
    bool reducedSet_ = false;
    bool continuousEnvDefault_ = false;
    bool voiceCountList_ = false;
    const char* const* modeNames_ = nullptr;
    int32_t modeNameCount_ = 0;
    int32_t voiceParamCount_ = 0;
    const float* glideSpread_ = nullptr;
    int32_t glideSpreadCount_ = 0;
    int32_t modulatorModules_ = 0, otherModules_ = 0;

    std::unique_ptr<note_scheduler> scheduler_;
    std::atomic<uint32_t> gatedVoices_{0};
    int32_t voiceStride_ = 0;
    bool postLoadReset_ = false;
    int32_t spareWord_ = 0;
    int32_t cached_[5] = {-1000, -1000, -1000, -1000, -1000};
    std::atomic<bool> modeChangePending_{false};
    // Notes of the editor's keyboards (RNote, then RVel; velocity 0 releases): queued by the
    // thread that sets RVel, played at the start of the next block. Writers on other threads take
    // the mutex; the audio thread writes its own ring; the block only reads the rings.
    static constexpr uint32_t kRemoteNoteQueue = 64;
    void queueRemoteNote(int32_t key, int32_t velocity);
    void playRemoteNotes();
    std::array<std::atomic<uint32_t>, kRemoteNoteQueue> remoteNotes_{};
    std::atomic<uint32_t> remoteHead_{0}, remoteTail_{0};
    std::mutex remoteWriter_;
    // The audio thread's own queue (host automation inside the block): one writer, no lock.
    std::array<std::atomic<uint32_t>, kRemoteNoteQueue> audioNotes_{};
    std::atomic<uint32_t> audioHead_{0}, audioTail_{0};
    bool lastBlockMultiCore_ = false;
    // Voices are on the workers in this run: another voice's record is touched only after its
    // render of the run has ended.
    bool multiActive_ = false;
    // The run list a block holds for all its voices (null outside a block), and the facts of
    // its modules by run-list entry, looked up once per block instead of once per voice.
    const RunList* blockRunList_ = nullptr;
    std::array<ModuleFacts, kMaxRecords> blockFacts_{};
    // A run-list entry's record as every voice's copy of it starts in this block (a voice adds
    // its state slice, its lane and the flags carried from earlier modules), for a module that
    // runs straight through its routine: enabled, not fading, with a routine, and neither a
    // parameter copy nor modulation. Any other entry copies its record for each voice.
    struct ModulePlan {
        AM_ModuleRecord record;
        ptrdiff_t stateStep = 0;   // per voice; 0 for a module without per-voice state
        bool direct = false;
        // A direct module whose sources' values the voice's end takes (see beginVoice).
        bool takenAtEnd = false;
        int32_t firstSource = 0;   // its sources, [firstSource, sourceEnd)
        int32_t sourceEnd = 0;
    };
    std::array<ModulePlan, kMaxRecords> blockPlans_{};
    // Whether blockFacts_ and blockPlans_ hold this block's run list: they are made for the
    // block's first voice, so a block without a sounding voice makes none.
    bool blockPlanned_ = false;
    void planBlock();
    // The number of plans the last block made (-1: none kept): a block whose plans are the
    // same keeps the voices' records, the takes and the voice groups planned from them.
    int32_t keptPlanCount_ = -1;
    // The use generation (AM_AudioObject::useGeneration) the kept facts were asked at.
    uint32_t factsGeneration_ = 0;
    // The record change count (recordChanges) the kept plans were compared at.
    uint32_t recordsChanged_ = 0;
    // The run list (and its generation) the kept plans were made or compared from, and whether
    // any of their modules was in use.
    const RunList* keptList_ = nullptr;
    uint64_t keptListGeneration_ = 0;
    bool plansInUse_ = true;
    AM_ModuleRecord* plannedRecords(int32_t v) {
        if (voiceEpochs_[static_cast<size_t>(v)] != planEpoch_)
            makeVoiceRecords(v);
        return voiceRecords_.get() + static_cast<ptrdiff_t>(kMaxRecords) * v;
    }
    void makeVoiceRecords(int32_t v);
    // The values of a direct module's sources at control value at, where runModule takes them.
    void takeSources(int32_t v, const ModulePlan& plan, int32_t at, AM_HostInfo* h);
    // The sources whose values a planned run takes at the voice's end: the direct modules'
    // (bits of sources below kMaxSources, with the module for the alert of an unwritten one),
    // and the circuit's own below kMaxSources. Per voice, the bits of sources that a module's
    // run took where they were written instead (a routine that moved its ticks).
    uint64_t endTakes_ = 0;
    std::array<AM_AudioObject*, kMaxSources> takenFrom_{};
    std::array<uint64_t, kVoices> takenEarly_{};
    // The sources endVoice keeps are exactly those the run takes there ...
    bool endTakesAll_ = false;
    // ... and no module of the plan takes any where it runs (every entry is direct): every
    // voice takes the same sources, so the values that stand are the last voice's.
    bool laterTakes_ = false;
    // The voices of this block render on this thread and on the block's record (no workers):
    // a voice's takes wait until the next voice's end replaces them, or until the block's end.
    // The voice whose takes wait, or -1.
    bool deferTakes_ = false;
    int32_t deferredVoice_ = -1;
    // The values of sources [from, to) as voice record r kept them.
    void takeKept(const VoiceRecord& r, int32_t from, int32_t to, AM_HostInfo* h);
    // The waiting voice's takes, before any other take (and at the end of the block).
    void takeDeferred(AM_HostInfo* h);
    // This block's record lists matrix slots of this circuit (apply or undo).
    bool blockMatrix_ = true;
    // See setRunMode.
    bool plannedRuns_ = true;
    bool plansAfresh_ = false;
    bool recordsCompared_ = false;
    void planGroups();
    // Planned with the block: the run-list entry with a voice-group routine that the voices may
    // be grouped through (-1 for none), and its routine.
    int32_t groupEntry_ = -1;
    AM_VoiceGroupCallback groupCallback_ = nullptr;
    // The group routine of the output stage after the grouped module, where it is the only
    // module after it, has no sources and hands one out (see AM_AudioObject::isVoiceOutputStage);
    // else null, and the stages run voice by voice.
    AM_VoiceGroupCallback stageGroup_ = nullptr;
    // The stage's input pair (planned with stageGroup_).
    int32_t stageInput_ = 0;
    // The entry just before the grouped one (the last stage of the group's input, such as a
    // noise added in place), which a grouped voice leaves out where its module says the call
    // changes nothing for the voice (voicesAddingNothing), or -1: direct, its sources taken at
    // the voice's end, on per-voice state, without the finished flag in its record. Asked once
    // per block, at the block's first grouped voice: the voices that leave it out.
    int32_t quietCandidate_ = -1;
    // The modules before the grouped one may run module by module (the grouped module's buses
    // allow it), each through its group routine where it has one (preGroup_, by run-list
    // entry), else voice by voice; they do in this block where every one of them agrees
    // (voiceCallUse, asked with the quiet entry, before the block's first grouped voice).
    bool byModulePlanned_ = false;
    bool byModule_ = false;
    // ... and every one of them through its group routine, its sources taken at the voices' ends.
    bool groupRoutinesOnly_ = false;
    // (The fields below are read by every group's flush and by the voice loop: they lie
    // together, after the plan's, so that a call touches few lines of the circuit.)
    // The sources a voice's end keeps, [keptFrom_, min(keptEnd_, row count)), set for the block
    // before any voice renders.
    int32_t keptFrom_ = 1, keptEnd_ = 1;
    // The lanes (bit k for lane k) whose copy of the pair of buses clearedPair_ (the grouped
    // module's output pair) is cleared over ticks [clearedFirst_, clearedFirst_ + clearedTicks_),
    // as the output stages left them. A lane's bit goes once its voices' modules may write the
    // pair; a stage over other ticks or another pair starts the set again from its own lanes.
    uint32_t clearedLanes_ = 0;
    int32_t clearedPair_ = -1;
    int32_t clearedFirst_ = 0, clearedTicks_ = 0;
    int32_t settleLane_ = -1;
    VoiceBlock* voiceBlock_ = nullptr;
    KeyBlock* keyBlock_ = nullptr;
    int32_t childSourceFirst_ = 0, childSourceEnd_ = 0;
    // Each voice's records of the direct entries, as the plans give them with the voice's state
    // slice and lane (kVoices rows of kMaxRecords; the flags are set before every run). Made
    // again for a voice whose epoch is not the plans' one, by the thread that renders the voice.
    std::unique_ptr<AM_ModuleRecord[]> voiceRecords_;
    uint64_t planEpoch_ = 1;
    std::array<uint64_t, kVoices> voiceEpochs_{};
    // Each plan's record flags (blockPlans_[i].record.flags, set with it) in one run of words:
    // a group's flush walks them entry by entry, and the plans lie a line and a half apart.
    alignas(64) std::array<int32_t, kMaxRecords> planFlags_{};
    bool quietAsked_ = false;
    uint32_t quietVoices_ = 0;
    // What a grouped voice's end does in this block, set with the quiet entry (the block's first
    // grouped voice, once the block is planned): whether its ends keep the sources alone (see
    // endLanes), whether the circuit's eight sources come first among the kept ones, and the
    // number of kept sources. Nothing they are made from changes until the block's end.
    bool endKeptOnly_ = false;
    bool endOwnFirst_ = false;
    int32_t endKept_ = 0;
    // Asked with the quiet entry where the modules run module by module: bit i for an entry
    // before the grouped one whose calls change nothing in this block (voiceCallUse's idle),
    // whose group routine the groups leave out.
    uint64_t idleEntries_ = 0;
    void askQuietEntry(const AM_HostInfo* h);
    // This block's voice loop groups its voices.
    bool groupingBlock_ = false;
    bool voiceGroupsAllowed_ = true;
    int32_t groupedVoices_ = 0;
    std::array<GroupLane, kGroupLanes> lanes_{};
    // The lanes as the group routines take them: each lane's buses and rows, its running flags
    // (null in a block without them) and the block's row count, set with the lane's rows at its
    // first voice of the block; the record is set for each routine's call.
    std::array<AM_VoiceLane, kGroupLanes> laneCalls_{};
    int32_t laneCount_ = 0;
    // The lanes' own rows (kGroupRows rows each), and the rows the four lanes share in a block of
    // one tick: lane k's values of tick p of a row lie in the row's four floats k, so that the
    // four lanes' values of a row are one line (a one-tick call reads and writes nothing else of
    // a lane's rows). The rows of lane k start at tickRows_ + 4 * (k - p). placedRows_: the tick
    // p the lanes' rows are placed for, -1 for their own rows.
    static constexpr int32_t kTickRowsMargin = 16;
    std::array<float*, kGroupLanes> laneRows_{};
    float* tickRows_ = nullptr;
    int32_t placedRows_ = -1;
    // Lanes [0, lanesFilled_) hold this block's rows of the sources no voice writes (and their
    // calls the block's row count and flags).
    int32_t lanesFilled_ = 0;
    // The lanes a voice of a grouped block joins straight from the voice loop: the filled ones
    // where the group's modules run module by module (their starts wait for the flush), else none.
    int32_t joinLanes_ = 0;
    int32_t groupFirst_ = 0, groupTicks_ = 0;
    float* groupArea_ = nullptr;
    // The per-block record of a multi-core block, which every voice's copies are made from.
    const AM_HostInfo* blockHost_ = nullptr;
    bool lastVoiceCheck_ = false;
    std::array<AM_VoiceGroupCallback, kMaxRecords> preGroup_{};
    bool planByModule(const RunList& list, int32_t grouped);
    // Whether they do in this block, and the entries whose calls are idle in it (use.idle).
    bool askByModule(const AM_HostInfo* h, uint64_t& idle);
    // The answers of entries before the grouped one that said they are fixed (bits of
    // fixedUses_), kept while the plans' epoch is fixedUsesEpoch_.
    std::array<AM_VoiceCallUse, kMaxRecords> keptUses_{};
    uint64_t fixedUses_ = 0;
    uint64_t fixedUsesEpoch_ = 0;
    // The starts of the group's voices (beginVoice on each lane's rows, from the block's flags),
    // made at the flush where the modules run module by module; kCount: the run's control
    // values where they are known (0 for any), kLanes: the group's lanes where they are counted
    // at compile time (0 for any).
    template <int32_t kLanes>
    void beginLanes(AM_HostInfo* h, int32_t lanes);
    template <int32_t kCount, int32_t kLanes>
    void beginLanesOf(AM_HostInfo* h, int32_t lanes);
    // The values a voice's start writes into its eight source rows, kept where each row holds
    // one value over the run and the start changes nothing in the voice's record (a held note:
    // the gate held without a release countdown, the pressure at its target, both glides done,
    // the pitch wheel's row one value), with everything they are made from: the record's words
    // from key to number, the key's pressure and the voice's stack offset, and the run's shared
    // inputs (source count, the key follows' bend and fine tune, the wheel's value) by the number
    // sourceInputs_ gives them. A start whose inputs are the kept ones bit for bit writes the
    // kept values, over a run of any length (a held row is one value whatever the length), and
    // has no countdown to count (its record's is the kept one's); the values follow from the
    // inputs alone, so nothing else forgets them.
    struct KeptSources {
        std::array<uint32_t, 20> record{};
        uint32_t pressure = 0, offset = 0;
        uint8_t key = 0, stackIndex = 0;
        uint64_t inputs = 0;  // 0: none kept
        alignas(16) std::array<std::array<float, 4>, 8> rows{};
    };
    std::array<KeptSources, kVoices> keptSources_{};
    // By voice: whether its last start wrote its source rows from its kept values (set by a
    // group's start, cleared by every other start, beginVoice); and whether the record's saved
    // values of the circuit's own sources are its kept values (each kept row's one value): set
    // where a group's end gathers them after a start from the kept values, cleared where any
    // other end saves them (endVoice). Both are written on the thread that renders the voice,
    // and cleared by prepare and stateReady. A start from the kept values that the saved ones
    // are writes the same rows again, so the end of such a voice in a group gathers only the
    // other sources. (New kept values come with a start that does not write them.)
    std::array<uint8_t, kVoices> keptStarts_{};
    std::array<uint8_t, kVoices> savedKept_{};
    struct SourceInputs {
        int32_t sources = 0;
        uint32_t bend = 0, fine = 0, wheel = 0;
        bool operator==(const SourceInputs&) const = default;
    };
    SourceInputs sourceInputs_{};
    uint64_t sourceInputsNumber_ = 1;
    // Runs entries [0, groupEntry_) for the group's voices, module by module.
    // (kCount: the group's lanes where they are counted at compile time, 0 for any.)
    template <int32_t kCount>
    void runBeforeGroup(AM_HostInfo* h, int32_t lanes);

    // Multi-core rendering.
    uint8_t* voiceBuffer_ = nullptr;
    // Each worker's dry copies of a cross-fading module (the engine's scratch run is one).
    float* workerScratch_ = nullptr;
    static constexpr int32_t kScratchFloats = AM_HostInfo::kMaxBusChannels * AM_HostInfo::kBusFrames;
    WorkerSlot slots_[kVoices];
    std::array<int32_t, kVoices> mixOrder_{};
    int32_t mixCount_ = 0;
    std::unique_ptr<AM_VoiceWorkers> workers_;
    enum : int32_t { kNoDemand = 0, kStartWorkers = 1, kStopWorkers = 2 };
    // What the render or a MultiCore change asks of serviceWorkers.
    std::atomic<int32_t> workerDemand_{kNoDemand};

    std::unique_ptr<AM_Platform::AM_MtsClient> mts_;
    std::unique_ptr<AM_ValueName[]> modeNameTable_;
    ParamInfo customMode_;
};
