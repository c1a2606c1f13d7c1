#pragma once
// Base of every engine object in the audio manager's tree: circuits, the parameter manager, the
// message channel and every module. Gives an object its two names, its parameters and their
// global numbering, its modulation sources, its slices of the engine's one state block, shared
// memory, membership in the MIDI and gate event chains, and the answers to the numbered tree
// messages with which the audio manager numbers and lays out the tree.
//
// Threads: construction, tree building, the numbering messages and the state layout run on the
// thread that builds the engine; process routines, activity tests and the event chains run on
// the audio thread (voice modules also on the voice workers). Nothing here takes a lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/objects/AM_ModuleRecord.h"
#include "engine/objects/ParamInfo.h"
#include "engine/voices/AM_InstanceRandom.h"
#include "foundation/AM_Tree.h"

class AM_AudioMan;
struct AM_HostInfo;
struct AM_VoiceSlot;

// Kind bits (the object's category mask) and behaviour bits of audio objects.
namespace AM_Kind {
inline constexpr uint32_t kAudioMan = 0x1;
inline constexpr uint32_t kAudioObject = 0x2;
inline constexpr uint32_t kAudioCircuit = 0x4;
inline constexpr uint32_t kAudioMetaProcess = 0x8;
inline constexpr uint32_t kAudioModulator = 0x10;
// Also: the object runs only while one of its own modulators is in use.
inline constexpr uint32_t kAudioMixer = 0x20;
inline constexpr uint32_t kAudioEffect = 0x40;
inline constexpr uint32_t kAudioProxy = 0x80;
inline constexpr uint32_t kViewMan = 0x100;
inline constexpr uint32_t kMidiChain = 0x20000;
inline constexpr uint32_t kGateChain = 0x40000;
inline constexpr uint32_t kHasActiveParameter = 0x1000000;
inline constexpr uint32_t kForcedActive = 0x2000000;
// After each run the circuit copies every modulator's value, not only the object's own.
inline constexpr uint32_t kCopiesAllModulators = 0x40000000;

// "AudioMan", "AudioObject", ... "ViewSceneObject": the name of bit n at position n.
inline constexpr int kNameCount = 16;
extern const char* const kNames[kNameCount];
}  // namespace AM_Kind

// Tree message codes handled by audio objects.
namespace AM_TreeMsg {
inline constexpr int32_t kInterCom = 8;
inline constexpr int32_t kFillModuleTable = 10;
inline constexpr int32_t kNumberModulators = 11;
inline constexpr int32_t kNumberValueSlots = 12;
inline constexpr int32_t kModulatorNames = 13;
inline constexpr int32_t kNumberObjects = 14;
inline constexpr int32_t kObjectTable = 15;
inline constexpr int32_t kRefreshCallbacks = 16;
inline constexpr int32_t kDiagnosticBlock = 18;
inline constexpr int32_t kCountAnswer = 25;
inline constexpr int32_t kNumberCircuits = 26;
inline constexpr int32_t kCircuitTable = 27;
inline constexpr int32_t kPrintDiagnostics = 32;
inline constexpr int32_t kRequestAnswer = 33;
}  // namespace AM_TreeMsg

// The highest modulator number the usage words can carry.
inline constexpr int32_t AM_kMaxModulators = 46;

// A link of the MIDI event chain: (type, channel, key, value, frame time).
class AM_MidiEventChain {
public:
    virtual ~AM_MidiEventChain() = default;
    virtual void processEvent(int32_t type, int32_t channel, float key, float value, int32_t time);
    // Handles the event here, then passes it on.
    virtual void receiveEvent(int32_t type, int32_t channel, float key, float value, int32_t time);
    virtual void passEvent(int32_t type, int32_t channel, float key, float value, int32_t time);

    AM_MidiEventChain* nextMidiLink = nullptr;
};

// A link of the gate event chain: (voice slot, gate type, velocity, pitch, per-block record).
class AM_GateEventChain {
public:
    virtual ~AM_GateEventChain() = default;
    virtual void processEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                              AM_HostInfo* hostInfo);
    virtual void receiveEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                              AM_HostInfo* hostInfo);
    virtual void passEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                           AM_HostInfo* hostInfo);

    AM_GateEventChain* nextGateLink = nullptr;
};

// The sender of tree message 8: the message channel, asked for the delivery in progress.
class AM_InterComSource {
public:
    virtual ~AM_InterComSource() = default;
    virtual const char* getCurrentSubject() const = 0;
    virtual const char* getCurrentBody() const = 0;
};

// A modulation slot attached to an object: applies its change to the parameter block of a
// module before the module runs, and undoes it afterwards.
class AM_ModulationSlot {
public:
    virtual ~AM_ModulationSlot() = default;
    // True when the slot changed the block.
    virtual bool apply(int32_t lane, int32_t lastControlIndex, AM_HostInfo* hostInfo, uint8_t* parameterBlock) = 0;
    virtual void undo(AM_AudioObject* module) = 0;

    AM_ModulationSlot* next = nullptr;
};

// Memory that several objects share, reference counted. Allocated with the tracked allocator.
struct AM_SharedMemoryRec {
    uint8_t* data = nullptr;
    int32_t size = 0;
    AM_AudioObject* creator = nullptr;
    int32_t count = 0;
};

// One entry of the audio manager's module table; an entry's position is its object's index.
// With the alias flag (marker) the short-name area holds a list of names.
struct AM_ModuleEntry {
    bool matchesName(const char* name) const {
        return AM_nameAreaMatches(shortName, sizeof(shortName), marker != 0, name);
    }

    char shortName[32] = {};
    char longName[24] = {};
    int32_t objectIndex = 0;
    int32_t moduleTag = 0;
    uint8_t marker = 0;
    int32_t matrix = 0;  // negative for modules the matrix must not target
};
using ModuleInfo = AM_ModuleEntry;

class AM_AudioObject : public AM_Tree, public AM_MidiEventChain, public AM_GateEventChain {
public:
    static constexpr int kNameLength = 31;

    // A null name gives "untitled". Names are cut at 31 characters (logged).
    AM_AudioObject(AM_AudioMan* owner, const char* name);
    // Releases the shared-memory record; the tree base then deletes the subtree and every later
    // sibling.
    ~AM_AudioObject() override;

    using AM_MidiEventChain::passEvent;
    using AM_MidiEventChain::processEvent;
    using AM_MidiEventChain::receiveEvent;
    using AM_GateEventChain::passEvent;
    using AM_GateEventChain::processEvent;
    using AM_GateEventChain::receiveEvent;

    // Tree.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override;
    const char* getName() const override { return fullName_; }
    // Logs a short-name conflict anywhere in the tree and adds the child all the same; the child
    // takes over this object's module tag.
    void add(AM_Tree* child) override;

    virtual void tracePoint(const char* label);
    // Bytes of the per-voice slice (per channel) and of the shared slice.
    virtual int32_t getStateSize() = 0;
    virtual int32_t getSharedStateSize() = 0;
    virtual int32_t getActiveLatency();
    // True: the circuit may run the object on a copy of its shared slice while modulation is
    // applied, so what the object writes into its shared slice while it runs is not kept.
    virtual bool usesParameterCopy() { return true; }
    virtual void refreshCallbacks() {}
    virtual void setChainTag(int32_t value);
    virtual int32_t getChainTag() { return chainTag_; }
    virtual void voicesChanged() {}
    virtual uint8_t* getSharedMemory(int32_t bytes);
    virtual AM_SharedMemoryRec* setSharedMemory(AM_SharedMemoryRec* record);
    virtual bool hasShortName(const char* text);

    // Parameters by own (local) index.
    virtual const ParamInfo* getParameterInfo(int32_t index);
    virtual int32_t getValueStrings(int32_t index, const AM_ValueName** names);
    virtual void* getParameterPointer(int32_t index);
    virtual float getParameterValue(int32_t index);
    virtual void* getParameterData(int32_t index);
    // sampleRate may be null.
    virtual void parameterChanged(int32_t* index, float* value, float* sampleRate);
    virtual void setParameterComplex(int32_t index, const void* data);
    virtual bool executeCommand(const char* command);
    virtual void setOwnParameter(int32_t index, float value, bool notify);
    virtual float getOwnParameter(int32_t index);
    virtual int32_t getFirstParameterIndex() { return firstParameterIndex_; }

    // Processing.
    virtual AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo);
    // The routine that renders several voices at once in place of this module's process routine
    // (one that getProcessCallback returned), or null: the voice circuit then renders its voices
    // one by one. Any thread.
    virtual AM_VoiceGroupCallback getVoiceGroupCallback(AM_ProcessCallback) { return nullptr; }
    // True for a voice module that reads no bus but its input pair, leaves that pair cleared over
    // the call's frames, and adds into buses that no voice module before it in its circuit
    // touches (a mixer of the voice into the outputs): its circuit may run it for a voice after
    // the modules before it ran for later voices.
    // Such a module's group routine (getVoiceGroupCallback), where its circuit runs it after a
    // grouped module, takes the output stage's lanes: it reads each lane's input pair from the
    // lane's buses and leaves it cleared there, and adds into the buses of the per-block record
    // (hostInfo->channelBuffers, the voices' shared outputs) lane after lane in lane order, so
    // that every sum comes out as voice by voice; each lane otherwise as the process routine
    // renders its voice on the lane's record, rows and flags. The block's copy of its input pair
    // it leaves as it is (cleared). Its calls read no source value of the per-block record
    // (rowValues): the circuit ends each lane's voice after the group's call.
    virtual bool isVoiceOutputStage() const { return false; }
    // The voices for which a call of routine (one that getProcessCallback returned) on record,
    // with voice v's state slice at record.state + v * stateStep, now changes nothing at all: no
    // bus, row, running flag, record field or state; bit v for voice v below count. An answer
    // stays true through the gate events its voice then takes, until the module's shared slice
    // or its routine changes or a call of the routine runs for that voice, so a voice circuit
    // may leave the voice's calls out for the rest of the block. Audio thread, between calls.
    virtual uint32_t voicesAddingNothing(AM_ProcessCallback, const AM_ModuleRecord&, ptrdiff_t, int32_t) {
        return 0;
    }
    // Whether a voice circuit may run calls of routine (one that getProcessCallback returned) on
    // copies of record a module at a time over the voices of a group (every voice through this
    // module, then every voice through the next), each voice on buses, rows and running flags of
    // its own, instead of one voice through all its modules after the other; use tells how. True
    // promises, for every voice's call:
    // - it depends only on the buses of use.reads over the call's frames, the voice's record,
    //   state slice, rows and running flags, the module's shared slice and those fields of the
    //   per-block record that no voice module's call changes;
    // - it changes only the buses of use.writes over the call's frames (a bus it may leave as it
    //   was, such as an output that a silent call does not touch, is in use.reads as well), the
    //   voice's record flags, state slice, rows and running flags, and the module's shared slice,
    //   which no call of another module reads or writes;
    // - it draws from no random generator of the engine but those of use.draws.
    // The circuit checks the chain: it runs module by module only where every module before the
    // grouped one answers true, each reads only buses that modules before it write or the
    // grouped module's output pair (clear at every voice's start), no two of them draw from the
    // same generator, and the grouped module's input pair is written before it.
    // Where such a module hands out a group routine (getVoiceGroupCallback), the circuit renders
    // the group's voices through it: one to four lanes in the voices' order, not always the same
    // voices (a voice for which the module adds nothing, voicesAddingNothing, is left out), each
    // lane on its voice's record, state, buses, rows and flags. The routine renders each lane as
    // the process routine renders that voice, with the ticks it was given, writing the lane's
    // record flags as the process routine writes them; what it keeps in the shared slice and
    // what it draws, it keeps and draws lane after lane, as the process routine would voice
    // after voice.
    // With the block's record h (or null), use.idle also tells whether every call of routine on a
    // copy of record in this block, whatever voice it is for, changes nothing at all (no bus,
    // row, running flag, record field, state or shared slice) and draws nothing: a voice circuit
    // may leave them out (a voice LFO that no modulation uses, for instance, which keeps no phase
    // meanwhile). Without h, or where the module cannot tell, use.idle is false. use.fixed tells
    // that the answer but idle follows from routine and record alone (never from the shared slice
    // or h): a circuit may keep it while they stay as they are, taking idle as false.
    // Audio thread, before a block's first call of routine for a voice group; the answer holds
    // for every call of routine on copies of record to the end of the block, through the gate
    // events its voices take meanwhile (it may follow the module's shared slice, which stays as
    // it is through the block: a random wave draws only while it is chosen, for instance).
    virtual bool voiceCallUse(AM_ProcessCallback, const AM_ModuleRecord&, const AM_HostInfo*, AM_VoiceCallUse&) {
        return false;
    }
    virtual void process(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    virtual bool hasModSources() { return modulatorCount_ > 0; }
    virtual void prepare() {}
    virtual void getModSourceName(int32_t source, ModSourceName* out);
    virtual void setModuleTag(int32_t value, bool toSubtree, bool toSiblings);
    virtual int32_t getModuleTag() { return moduleTag_; }
    virtual int32_t changeUseCount(bool inUse);
    virtual bool isInUse();
    // Counts the use count changes of all modules (changeUseCount): an answer of isInUse kept
    // while this stays the same is still the answer.
    static uint32_t useGeneration() { return useGeneration_.load(std::memory_order_acquire); }

    virtual AM_ModulationSlot* attachModulationSlot(AM_ModulationSlot* slot, int32_t keyLow, int32_t keyHigh);
    virtual AM_ModulationSlot* getFirstModulationSlot() { return firstSlot_; }
    virtual AM_ModulationSlot* getLastModulationSlot() { return lastSlot_; }

    virtual void printDiagnostics(int32_t ignored);
    virtual void setTestValue(float* value) { testValue_ = value; }
    virtual void printTestValue(const char* label);
    // New values for the own parameters; with post, they are handed to the audio thread, which
    // applies them with its next block (for a caller that does not own the tree meanwhile).
    virtual void randomizeParameters(float amount, bool post);
    virtual std::span<AM_AudioObject* const> getLinkedModules() { return {}; }

    // Links every object of the subtree (and the later siblings) that carries the chain bit
    // behind last; returns the new last link.
    virtual AM_MidiEventChain* collectMidiChain(AM_MidiEventChain* last);
    virtual AM_GateEventChain* collectGateChain(AM_GateEventChain* last);
    // Gives this object, its subtree and its later siblings their slices and ends each object's
    // layout with its stateReady (children before parents).
    virtual void layoutState(uint8_t*& voiceCursor, uint8_t*& sharedCursor, AM_HostInfo* hostInfo);
    virtual void stateReady(AM_HostInfo* hostInfo);
    virtual void refreshTreeCallbacks();
    virtual void setVoiceReplicas(int32_t count, int32_t stride);
    // Own parameters; with recursive, also those of the subtree and of every later sibling.
    virtual int32_t getNumParameters(bool recursive);
    virtual const ParamInfo* getParameterInfoRecursive(int32_t globalIndex);
    virtual bool copyParameterInfo(int32_t globalIndex, ParamInfo* out);
    virtual void* getParameterPointerRecursive(int32_t globalIndex);
    virtual void setFirstParameterIndex(int32_t index) { firstParameterIndex_ = index; }
    virtual uint8_t* getChannelState(int32_t channel);
    virtual uint8_t* getSharedState() { return sharedState_; }
    virtual void parameterChangedLate(int32_t, int32_t) {}
    virtual void prepareTree();
    virtual void randomizeTree(float amount, bool post = false);
    virtual int32_t getObjectIndex() { return objectIndex_; }
    virtual bool usesModulators(const AM_HostInfo* hostInfo);
    // Whether the object with that index runs: circuits answer for their modules.
    virtual bool isActive(int32_t objectIndex);
    virtual bool checkActive() { return isActive(objectIndex_); }
    virtual void setForcedActive(bool on);
    virtual void receiveCom(const char* subject, const char* body);
    // Engine timer thread, every tick (never the audio thread): work that the render asked for
    // and may not do itself, such as starting or stopping threads.
    virtual void serviceTimer() {}
    virtual int32_t getRequiredChannels() { return requiredChannels_; }
    virtual void setChannelOffsets(int32_t input, int32_t output);
    virtual int32_t getInputChannelOffset() { return inputChannelOffset_; }
    virtual int32_t getOutputChannelOffset() { return outputChannelOffset_; }
    virtual void setSideChainBuffer(int32_t sideChain);

    // Per-voice arena size of this object, its subtree (times the voice replication) and its
    // later siblings; also fixes each object's state words. Called on the root.
    int32_t sumStateSize();
    // Shared arena size of the same objects.
    int32_t sumSharedStateSize();

    AM_AudioObject* findObjectByIndex(int32_t index);
    AM_AudioObject* findByFullName(const char* name);
    AM_AudioObject* findByShortName(const char* name);

    const char* getShortName() const { return shortName_; }
    // The full name after the colon and the blank that follows it.
    const char* getLongName() const;
    AM_AudioMan* getOwner() const { return owner_; }
    // The generators of the owner's sound (a process-wide set without an owner).
    AM_InstanceRandom& instanceRandom() const { return AM_InstanceRandom::of(owner_); }
    bool isCircuit() const { return (categoryMask_ & AM_Kind::kAudioCircuit) != 0; }
    int32_t getModulatorCount() const { return modulatorCount_; }
    int32_t getFirstModulator() const { return firstModulator_; }
    int32_t getValueSlotCount() const { return valueSlotCount_; }
    int32_t getFirstValueSlot() const { return firstValueSlot_; }
    uint32_t getUsageWord(int which) const { return usageWords_[which & 1]; }
    int32_t getCircuitIndex() const { return circuitIndex_; }
    int32_t getStateWords() const { return stateWords_; }
    int32_t getSharedWords() const { return sharedWords_; }
    int32_t getChannelCount() const { return channelCount_; }
    // Channels that share the object: one copy of its per-voice slice each.
    void setChannelCount(int32_t count) { channelCount_ = count > 0 ? count : 1; }
    int32_t getVoiceReplication() const { return voiceReplication_; }
    int32_t getReplicaStride() const { return replicaStride_; }
    int32_t getReplicaCount() const { return replicaCount_; }
    uint8_t* getVoiceState() const { return voiceState_; }
    int32_t getUseCount() const { return useCount_; }
    int32_t getLatency() const { return latency_; }
    void setModuleMarker(uint8_t marker) { moduleMarker_ = marker; }
    AM_SharedMemoryRec* getSharedMemoryRecord() const { return sharedMemory_; }
    const int32_t* getDiagnosticBlock() const { return diagnostics_; }

    static AM_AudioObject* asAudioObject(AM_Tree* node);

protected:
    AM_AudioObject* firstChildObject() const { return asAudioObject(firstChild_); }
    AM_AudioObject* nextSiblingObject() const { return asAudioObject(next_); }
    AM_AudioObject* parentObject() const { return asAudioObject(parent_); }

    int32_t latency_ = 0;
    int32_t slotKey_[2] = {-1, 0};
    AM_ModulationSlot* firstSlot_ = nullptr;
    AM_ModulationSlot* lastSlot_ = nullptr;
    float* testValue_ = nullptr;
    AM_AudioMan* owner_ = nullptr;
    char fullName_[32] = {};
    char shortName_[32] = {};
    uint8_t moduleMarker_ = 0;
    int32_t stateWords_ = 0;
    int32_t sharedWords_ = 0;
    int32_t voiceReplication_ = 1;
    int32_t replicaStride_ = 0;
    int32_t replicaCount_ = 1;
    int32_t parameterCount_ = 0;
    int32_t requiredChannels_ = 1;
    int32_t inputChannelOffset_ = 0;
    int32_t outputChannelOffset_ = 0;
    int32_t channelCount_ = 1;
    int32_t modulatorCount_ = 0;
    int32_t firstModulator_ = 0;
    int32_t valueSlotCount_ = 0;
    int32_t firstValueSlot_ = 0;
    uint32_t usageWords_[2] = {0, 0};
    int32_t firstParameterIndex_ = 0;
    int32_t objectIndex_ = 0;
    int32_t moduleTag_ = -1;
    int32_t circuitIndex_ = -1;
    int32_t useCount_ = 0;
    static inline std::atomic<uint32_t> useGeneration_{0};
    int32_t chainTag_ = 0;
    uint8_t* voiceState_ = nullptr;
    uint8_t* sharedState_ = nullptr;
    AM_SharedMemoryRec* sharedMemory_ = nullptr;
    uint64_t timing_[2] = {0, 0};
    int32_t diagnostics_[32] = {};

private:
    void releaseSharedMemory();
};

// The base process routine: runs process of the module named in the record.
void AM_processModule(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);
