#pragma once
// An audio object that holds modules as its children and runs them, sub-block by sub-block, in
// its run order on its audio channels: one module record per module (or channel copy), an
// "Active" (bypass) parameter per bypassable module with a crossfade, optional routing
// parameters and "Sync Trigger", the modulation matrix applied around its modules, and the
// source values its modules wrote.
//
// Threads: the block routine, runModule and the crossfade run on the audio thread (voice
// modules also on the voice workers). The run order and the process routines may be changed
// from any thread (setRunCount, setModule, tree message 16, refreshCallbacks): such changes are
// built aside and published as a whole with one atomic pointer swap, so a block sees either
// the old run list or the new one (writers take a short lock among themselves; the audio
// thread's reading takes none). Bypass changes (parameterChanged) are handed to the audio
// thread, which applies them at the start of the circuit's next block.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_AudioObject.h"

class AM_CircuitObject : public AM_AudioObject {
public:
    static constexpr int32_t kMaxRecords = 63;
    static constexpr int32_t kMaxRoutingParameters = 8;
    static constexpr int32_t kScratchBytes = 8192;

    // One "Active" entry: the parameter's value cell and the record it switches.
    struct ActiveEntry {
        int32_t value = 0;
        int32_t record = 0;
    };

    // The start of the circuit's shared slice.
    struct Header {
        int32_t moduleCount = 0;
        AM_ModuleRecord* records = nullptr;
        int32_t circuitIndex = -1;
        int32_t routingValues[kMaxRoutingParameters] = {};
        int32_t activeCount = 0;
        ActiveEntry* activeTable = nullptr;
        uint8_t* end = nullptr;
    };

    // The circuit's per-voice slice.
    struct VoiceState {
        int32_t tickCount = 0;
        int32_t firstTick = 0;
        uint8_t* after = nullptr;
    };

    // One entry of a run list: which record runs, on which channels, with which routine.
    struct RunEntry {
        int32_t position = 0;
        uint8_t inputChannel = 0;
        uint8_t outputChannel = 0;
        AM_ProcessCallback callback = nullptr;
    };

    // A published run list. Never changed while it is published or read; each list a writer
    // publishes has a generation of its own.
    struct RunList {
        int32_t count = 0;
        std::array<RunEntry, kMaxRecords> entries{};
        uint64_t generation = 0;
        std::atomic<int32_t> readers{0};
    };

    // The records of one run list that run now (enabled or fading), with full-run marks: made by
    // notifyModMatrices on the audio thread from the published list, for that list only.
    struct CompactList {
        uint64_t generation = 0;  // of the run list it was made from; 0: none yet
        int32_t count = 0;
        std::array<uint8_t, kMaxRecords> positions{};
        std::array<uint8_t, kMaxRecords> fullRun{};
        // The first entry of the run list with each position: its callback and channels.
        std::array<uint8_t, kMaxRecords> entries{};
    };

    // Holds the published run list for reading; the list stays intact while the reader lives.
    class RunListReader {
    public:
        explicit RunListReader(const AM_CircuitObject& circuit);
        ~RunListReader();
        RunListReader(const RunListReader&) = delete;
        RunListReader& operator=(const RunListReader&) = delete;
        const RunList* get() const { return list_; }
        const RunList* operator->() const { return list_; }
        explicit operator bool() const { return list_ != nullptr; }

    private:
        RunList* list_;
    };

    // Groups set-up calls (setRunCount, setModule) into one change that is published when the
    // last edit of the thread ends.
    class RunOrderEdit {
    public:
        explicit RunOrderEdit(AM_CircuitObject& circuit);
        ~RunOrderEdit();
        RunOrderEdit(const RunOrderEdit&) = delete;
        RunOrderEdit& operator=(const RunOrderEdit&) = delete;

    private:
        AM_CircuitObject& circuit_;
    };

    AM_CircuitObject(AM_AudioMan* owner, const char* name, int32_t channels, int32_t channelBase);
    ~AM_CircuitObject() override;

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override;
    // Refuses a module that needs more channels than the circuit has, or one record too many.
    void add(AM_Tree* child) override;
    int32_t getStateSize() override;
    int32_t getSharedStateSize() override;
    void refreshCallbacks() override;
    // By the circuit's own position (subclasses subtract their own parameters first): the
    // routing parameters, the "Active" parameters, then "Sync Trigger".
    const ParamInfo* getParameterInfo(int32_t index) override;
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override;
    void* getParameterPointer(int32_t index) override;
    void parameterChanged(int32_t* index, float* value, float* sampleRate) override;
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    void stateReady(AM_HostInfo* hostInfo) override;
    bool isActive(int32_t objectIndex) override;

    virtual void setSplitChannels(bool on) { splitChannels_ = on; }
    virtual void enableSyncTrigger(bool on);
    // Returns the routing position, or -1 when the circuit already has the most it can hold.
    virtual int32_t makeRoutingParameterInfo(int32_t valueCount, const char* name, int32_t defaultValue);
    virtual void setRoutingValueNames(int32_t position, const AM_ValueName* names);
    virtual int32_t getRoutingValue(int32_t position);
    virtual void setRunCount(int32_t count);
    virtual void setModule(const char* fullName, int32_t inputChannel, int32_t outputChannel);
    virtual int32_t getChannelBase() { return channelBase_; }
    virtual void setChannelBase(int32_t base) { channelBase_ = base; }
    virtual void notifyModMatrices(AM_ModuleRecord* ownRecord, int32_t value);
    virtual AM_ModulationSlot* applyModulation(AM_AudioObject* module, uint8_t* parameterBlock, int32_t lane,
                                               AM_HostInfo* hostInfo);
    virtual void undoModulation(AM_AudioObject* module, AM_ModulationSlot* handle, AM_HostInfo* hostInfo);

    // What runModule asks of a module beyond its record. It holds for a whole block, so a
    // circuit that runs its modules for many voices looks it up once per block.
    struct ModuleFacts {
        uint8_t* shared = nullptr;  // the module's own shared slice
        int32_t sharedSize = 0;     // for the parameter copy; 0 when the module takes none
        int32_t firstSource = 0;
        int32_t sourceCount = 0;
        bool inUse = false;
        bool circuit = false;
        bool parameterCopy = false;
        bool copiesAllSources = false;  // takes the values of every source, not only its own
        // Runs on its record as it is (no parameter copy, no modulation): while enabled and not
        // fading, runModule only calls its routine and takes its source values.
        bool direct = false;
    };
    static ModuleFacts factsOf(AM_AudioObject* module);
    // Runs one module: parameter copy and modulation, crossfade or routine, source values.
    void runModule(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    // The same with the module's facts looked up before (factsOf(record->module)).
    void runModule(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo,
                   const ModuleFacts& facts);
    // runModule's path for a record that runs as it is (facts.direct, not fading).
    void runDirect(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo,
                   const ModuleFacts& facts);
    // The bypass crossfade of a fading record.
    void runCrossfade(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    // The circuit's block routine (its process callback).
    static void blockRoutine(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    virtual void runBlock(int32_t firstTick, int32_t tickCount, AM_ModuleRecord* ownRecord, AM_HostInfo* hostInfo);
    // Applies the bypass switches and routine refreshes requested since the last block; audio
    // thread. Most blocks find none, which is looked at here: no request came, and the list
    // published is the one the refreshes so far were applied to (or there were none).
    void applyPendingSwitches(AM_HostInfo* hostInfo) {
        if (refreshRequests_.load(std::memory_order_relaxed) != 0 ||
            (refreshedPositions_ != 0 && published_.load(std::memory_order_acquire) != refreshedList_) ||
            switchesPending_.load(std::memory_order_relaxed))
            applyPendingChanges(hostInfo);
    }
    // Any thread, no lock: the records whose module has this shared state (every record when
    // null) choose their process routine again at the circuit's next block boundary. The audio
    // thread's form of tree message 16, which takes the writer lock.
    void requestCallbackRefresh(const void* shared);

    // Whether the block routine runs from the steps it kept of the run list (the usual way) or
    // looks every entry up again in each block; for tests that compare the two.
    void keepBlockSteps(bool on) { keepBlockSteps_ = on; }

    int32_t getModuleCount() const { return moduleCount_; }
    int32_t getActiveCount() const { return activeCount_; }
    int32_t getRoutingCount() const { return static_cast<int32_t>(routing_.size()); }
    bool hasSyncTrigger() const { return syncTrigger_; }
    Header* header() const { return reinterpret_cast<Header*>(sharedState_); }
    // A record, for reading or writing: handing it out counts as a change of the records (a
    // writer asks for it again before each write rather than keep the pointer).
    AM_ModuleRecord* getRecord(int32_t position) const;
    // The record position of a module (its first channel copy), or -1.
    int32_t findRecord(const AM_AudioObject* module) const;

protected:
    // The block routine's run list: the published one, which the routine holds (counted as one
    // reader) from the block that first finds it published until a block finds another one, so
    // a block in which the published list stays the same changes no count of readers. Only for
    // a circuit whose blocks one thread renders at a time (the root).
    const RunList* blockRunList() {
        if (published_.load(std::memory_order_acquire) != blockList_) [[unlikely]]
            holdPublishedList();
        return blockList_;
    }
    // The same for any circuit: where a circuit above this one renders its modules voice by
    // voice (which voice workers may do side by side), a block that finds the list it held
    // published no more counts itself in as a reader of the published one (counted, which the
    // block counts out again at its end) and holds nothing. oneRenderer_ (found by stateReady)
    // says that no circuit above renders voice by voice.
    const RunList* blockRunList(RunList*& counted) {
        if (published_.load(std::memory_order_acquire) == blockList_) [[likely]]
            return blockList_;
        return otherBlockList(counted);
    }
    // Audio thread: the compact list notifyModMatrices made last.
    const CompactList& compactList() const { return compactList_; }
    // What runModule does after a module's routine: the last value of the run of each of the
    // module's sources (of every source, for a module that takes them all) becomes the source's
    // current value in the per-block record. last is the run's last control value.
    void takeSourceValues(AM_HostInfo* hostInfo, const ModuleFacts& facts, AM_AudioObject* module, int32_t last) {
        if (hostInfo == nullptr || hostInfo->modulationValues == nullptr)
            return;
        const int32_t rows =
            hostInfo->modulationRowCount > 0 ? hostInfo->modulationRowCount : hostInfo->modulatorCount;
        auto take = [&](int32_t source) {
            if (source <= 0 || source >= rows)
                return;
            float value = hostInfo->modulationValues[AM_HostInfo::kControlValuesPerRow * source + last];
            if (value == AM_HostInfo::kUnwrittenRow) {
                alertUnwrittenSource(module, source);
                value = 0.0f;
            }
            if (source < AM_HostInfo::kRowValueCount)
                hostInfo->rowValues[source] = value;
        };
        if (facts.copiesAllSources) {
            for (int32_t s = 1; s < hostInfo->modulatorCount; ++s)
                take(s);
        } else {
            for (int32_t i = 0; i < facts.sourceCount; ++i)
                take(facts.firstSource + i);
        }
    }
    void alertUnwrittenSource(AM_AudioObject* module, int32_t source);
    // The matrix slots of this circuit, applied before its modules run and undone after them;
    // a circuit with none (the usual case) learns it here.
    void matrixApply(int32_t firstTick, int32_t tickCount, AM_HostInfo* hostInfo) {
        if (hasSlotList(hostInfo, hostInfo != nullptr ? hostInfo->slotLists : nullptr,
                        hostInfo != nullptr ? hostInfo->slotListCounts : nullptr))
            applyMatrixSlots(firstTick, tickCount, hostInfo);
    }
    void matrixUndo(AM_HostInfo* hostInfo) {
        if (hasSlotList(hostInfo, hostInfo != nullptr ? hostInfo->undoLists : nullptr,
                        hostInfo != nullptr ? hostInfo->undoListCounts : nullptr))
            undoMatrixSlots(hostInfo);
    }
    // Logs from the audio thread at most a few times per circuit.
    bool takeAlertBudget();
    // How often the records changed: every place that writes a record (lay-out, switches,
    // fades, getRecord) counts, so that what a block read from them stands while the count is
    // the same. Records are written on the thread that renders the circuit or between blocks.
    uint32_t recordChanges() const { return recordChanges_.load(std::memory_order_acquire); }
    // How often a refresh changed routines of the published list in place (same list, same
    // generation); audio thread. What a block keeps of the list's routines stands while it is
    // the same.
    uint32_t routineRefreshes() const { return routineRefreshes_; }
    // (No locked add: a count that two writers raise at once still differs from the last one.)
    void noteRecordChange() const {
        recordChanges_.store(recordChanges_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    int32_t moduleCount_ = 0;
    int32_t channels_ = 0;
    int32_t activeCount_ = 0;
    int32_t extraParameterCount_ = 0;
    int32_t channelBase_ = 0;
    bool splitChannels_ = false;
    bool syncTrigger_ = false;
    AM_HostInfo* hostInfo_ = nullptr;

private:
    mutable std::atomic<uint32_t> recordChanges_{0};
    uint32_t routineRefreshes_ = 0;
    struct Routing {
        int32_t valueCount = 0;
        const AM_ValueName* names = nullptr;
        ParamInfo info;
    };
    struct PendingSetup {
        bool isRunCount;
        int32_t count;
        std::string name;
        int32_t inputChannel, outputChannel;
    };

    RunList* acquireRunList() const;
    // blockRunList's change of the list it holds.
    void holdPublishedList();
    const RunList* otherBlockList(RunList*& counted);
    // Publishes the writer's run order and routines as a new run list. Writer lock held.
    void publish();
    void switchRecord(int32_t position, bool on, AM_HostInfo* hostInfo);
    void switchWithLinks(int32_t position, bool on, AM_HostInfo* hostInfo);

    std::vector<Routing> routing_;
    std::vector<ParamInfo> ownInfos_;
    bool setUp_ = false;

    // Writer side, guarded by writerLock_.
    std::recursive_mutex writerLock_;
    int32_t editDepth_ = 0;
    std::array<RunEntry, kMaxRecords> setup_{};
    std::array<AM_AudioObject*, kMaxRecords> setupModules_{};
    std::array<int32_t, kMaxRecords> order_{};
    int32_t orderCount_ = 0;
    uint64_t publishedGenerations_ = 0;
    std::vector<PendingSetup> pending_;

    // Audio thread only.
    CompactList compactList_;
    // The facts runBlock looked up for the run list's entries, by entry: those of a module not
    // in use stand while no use count changed (AM_AudioObject::useGeneration) and the tree was
    // not laid out again (layouts_, counted by stateReady: a lay-out gives the modules their
    // slices, and the sources and kinds they have are set before it). A module in use is looked
    // up every block.
    //
    // Where no module of the list is in use, the block also keeps each entry's record, routine,
    // channels and the sources it takes that have rows (first..end): the next block runs from
    // those while the use counts and the lay-out stand, and it runs the same list (by
    // generation; a refresh of its routines forgets them) on the same records with the same row
    // and source counts.
    struct KeptFacts {
        uint32_t useGeneration = 0;
        uint32_t layout = 0;
        std::array<AM_AudioObject*, kMaxRecords> modules{};
        std::array<ModuleFacts, kMaxRecords> facts{};
        struct Step {
            AM_ModuleRecord* record = nullptr;
            AM_AudioObject* module = nullptr;
            AM_ProcessCallback callback = nullptr;
            uint8_t inputChannel = 0;
            uint8_t outputChannel = 0;
            int32_t firstSource = 0;
            int32_t endSource = 0;
        };
        std::array<Step, kMaxRecords> steps{};
        bool stepsKept = false;
        int32_t stepCount = 0;
        uint64_t stepsGeneration = 0;
        const AM_ModuleRecord* stepsRecords = nullptr;
        uint64_t stepsShape = 0;  // the row count and the source count, side by side
    };
    KeptFacts keptFacts_;
    bool keepBlockSteps_ = true;
    // The block routine's loop over kept steps (runBlock).
    void runKeptSteps(int32_t firstTick, int32_t tickCount, uint8_t flagByte, AM_HostInfo* hostInfo);
    std::atomic<uint32_t> layouts_{0};

    // Enough lists that a writer finds a free one while readers still hold older ones.
    std::array<RunList, 8> pool_;
    std::atomic<RunList*> published_{nullptr};
    RunList* blockList_ = nullptr;  // the list blockRunList holds
    bool oneRenderer_ = false;

    // Bypass switches on their way to the audio thread: -1 none, else the requested state.
    std::array<std::atomic<int8_t>, kMaxRecords> requested_;
    std::atomic<bool> switchesPending_{false};
    // Routine refreshes on their way to the audio thread, one bit per record position.
    std::atomic<uint64_t> refreshRequests_{0};
    // Audio thread: the positions refreshed so far, chosen again in every newly published list
    // (whose routines the writer copied before it knew), and the list they were applied to.
    uint64_t refreshedPositions_ = 0;
    const RunList* refreshedList_ = nullptr;
    void applyCallbackRefresh();
    // Whether the circuit has a list of slots among lists with their counts, and any in it.
    bool hasSlotList(const AM_HostInfo* h, const int32_t* lists, const int32_t* counts) const {
        return h != nullptr && h->slotListStride != 0 && h->matrixSlots != nullptr && lists != nullptr &&
               counts != nullptr && circuitIndex_ >= 0 && counts[circuitIndex_] > 0;
    }
    void applyMatrixSlots(int32_t firstTick, int32_t tickCount, AM_HostInfo* hostInfo);
    void undoMatrixSlots(AM_HostInfo* hostInfo);
    // applyPendingSwitches' work where it found something to look at.
    void applyPendingChanges(AM_HostInfo* hostInfo);
    std::atomic<int32_t> alertBudget_{16};
};
