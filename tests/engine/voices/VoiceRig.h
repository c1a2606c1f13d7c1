/*
 * Builds a playable voice tree in memory and steps it by hand, so a test can send notes and
 * inspect the sound, the gates and the parameter traffic. The constructor wires buffers and
 * modules, engage() numbers the tree, lays out its state and sets defaults, and only then can
 * notes and render() be used. A render runs the root's callback, in which the envelope fills a
 * source row and a running flag, the tone reads both, and the mixer adds the tone to the output
 * bus. The modules share only the buffers reached through AM_HostInfo. Time is counted in ticks of
 * 16 frames, with 4 source values per tick.
 */
#pragma once
// A small engine for the voice tests: the main loop as root, the voice circuit with three voice
// modules (an envelope that reports the end of a voice, a tone and a mixer) and an audio
// manager double that numbers and lays out the tree, keeps the parameters by global index and
// renders sub-blocks through the root's block routine.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_CPUInfo.h"
#include "engine/voices/AM_MainLoopCircuit.h"
#include "engine/voices/AM_VoiceCircuitMin.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "foundation/AM_ObjectHost.h"
#include "support/LogCapture.h"

namespace voices_test {

using LogCapture = vexa_test::LogCapture;

// One gate event as EnvModule::processEvent received it, copied by value so that a test can check
// it after the call.
struct GateSeen {
    int32_t voice, type;
    float velocity, pitch;
};

// Per-voice state of the test modules.
struct ToneState {
    // Counted in cycles, kept from 0 up to 1, not in radians.
    float phase;
    // 1 after an off or steal gate, 0 after any other gate type; the envelope may end the voice
    // only while it is 1.
    int32_t released;
    // Stays 0 when the rendering thread flushes denormals; a nonzero value shows that it does not.
    float denormalSeen;
};

// The envelope: a gate-chain member with one source (the squared gate, copied), which reports
// a voice as finished once its gate has fallen to 0 after a release.
class EnvModule : public AM_AudioObject {
public:
    explicit EnvModule(AM_AudioMan* owner) : AM_AudioObject(owner, "ENV1: Env1") {
        categoryMask_ |= AM_Kind::kGateChain | AM_Kind::kAudioModulator;
        // Claims one row of modulationValues, the one at firstModulator_ that process() fills.
        modulatorCount_ = 1;
        valueSlotCount_ = 1;
        useCount_ = 1;
    }
    int32_t getStateSize() override { return sizeof(ToneState); }
    int32_t getSharedStateSize() override { return 16; }
    bool usesParameterCopy() override { return false; }
    // Finds one voice's state inside the module's block, voice 0 lying at its start. The two low
    // bits of the stride are masked off, so a stride of 35 steps by 32 bytes and every slice keeps
    // the 4-byte alignment of the first. Valid only once the state has been laid out.
    ToneState* voiceSlice(int32_t v) {
        return reinterpret_cast<ToneState*>(voiceState_ + static_cast<ptrdiff_t>(replicaStride_ & ~3) * v);
    }
    using AM_AudioObject::processEvent;
    void processEvent(AM_VoiceSlot* voice, int32_t* type, float* velocity, float* pitch, AM_HostInfo*) override {
        // The voice number is read from the first 32-bit integer of the slot; an event without a
        // slot counts as voice 0.
        const int32_t v = voice != nullptr ? *reinterpret_cast<const int32_t*>(voice) : 0;
        gates.push_back({v, *type, *velocity, *pitch});
        // Any type other than off or steal clears the mark, so a voice that is struck again does
        // not end on a release from its previous note.
        voiceSlice(v)->released = (*type == AM_VoiceGate::kOff || *type == AM_VoiceGate::kSteal) ? 1 : 0;
    }
    // p holds the first tick and q the number of ticks. With p = 1 and q = 2 the loop copies
    // values 4 to 11 of the row and leaves the rest as they were.
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        auto* s = reinterpret_cast<ToneState*>(record->state);
        const int32_t gateRow = gateSource;
        float* mine = h->modulationValues + 16 * firstModulator_;
        const float* gate = h->modulationValues + 16 * gateRow;
        for (int32_t k = 4 * *p; k < 4 * (*p + *q); ++k)
            mine[k] = gate[k];
        // Like a real envelope, it reports through its running flag whether it still sounds.
        if (h->rowFlags != nullptr)
            h->rowFlags[firstModulator_] = s->released != 0 && gate[4 * (*p + *q) - 1] <= 0.0f ? 0 : 1;
        // Tests the last value of the sub-block, index 4 * (p + q) - 1, so the voice is kept until
        // the gate ends the sub-block at 0. The released mark is needed too, or a voice whose gate
        // has not risen yet would be ended at once.
        if (s->released != 0 && gate[4 * (*p + *q) - 1] <= 0.0f && finishWhenSilent)
            record->flags |= 0x20;
    }
    // Gates of all voices in order of arrival; nothing here empties it.
    std::vector<GateSeen> gates;
    // Absolute row number, known only after the sources are numbered, so engage() fills it in.
    int32_t gateSource = 0;
    // Set to false, the running flag still drops to 0 but the voice is not reported as finished,
    // which lets a test look at a silent voice that is still held.
    bool finishWhenSilent = true;
};

// A tone whose frequency follows KeyFollow and whose level is the envelope's source; writes its
// output channel (overwriting).
class ToneModule : public AM_AudioObject {
public:
    explicit ToneModule(AM_AudioMan* owner) : AM_AudioObject(owner, "OSC1: Oscillator1") { useCount_ = 1; }
    int32_t getStateSize() override { return sizeof(ToneState); }
    int32_t getSharedStateSize() override { return 16; }
    bool usesParameterCopy() override { return false; }
    // Needs the envelope to have run first in the same sub-block, since it reads that module's row
    // and running flag.
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        auto* s = reinterpret_cast<ToneState*>(record->state);
        const float* kf = h->modulationValues + 16 * keyFollowSource;
        const float* env = h->modulationValues + 16 * envSource;
        float* out = h->channelBuffers + 64 * record->outputChannel;
        // A denormal product: flushed to zero on every thread that renders.
        volatile float tiny = 1e-30f;
        // 1e-30 times 1e-10 is 1e-40, below the smallest normal float of about 1.2e-38. The
        // volatile operand forces the multiplication to happen at run time, under the thread's own
        // floating-point mode.
        s->denormalSeen = tiny * 1e-10f;
        // Reads the running flag its voice's envelope has just written, as the voice mixer does.
        const bool running = h->rowFlags == nullptr || h->rowFlags[envSource] != 0;
        // Each source value serves four frames, hence f / 4: frames 0 to 3 use value 0, and frame
        // 16, the first of tick 1, uses value 4.
        for (int32_t f = 16 * *p; f < 16 * (*p + *q); ++f) {
            // Maps the source back to a key number and lowers it by an octave. A value of 0.265625
            // gives 17 + 64 - 12 = 69, which the next step turns into 440 Hz.
            const float semis = kf[f / 4] * 64.0f + 64.0f - 12.0f;
            const float hz = 440.0f * std::exp2((semis - 69.0f) / 12.0f);
            s->phase += hz * h->samplePeriod;
            // Drops whole cycles so the phase does not grow and lose precision over a long render.
            s->phase -= std::floor(s->phase);
            // A stopped voice writes zeros instead of skipping the frame; otherwise the mixer
            // would add whatever the channel held before.
            out[f] = running ? std::sin(6.2831853f * s->phase) * env[f / 4] : 0.0f;
        }
    }
    int32_t keyFollowSource = 0, envSource = 0;
};

// Adds its input channel into its output channel: the voices' sum.
class MixModule : public AM_AudioObject {
public:
    explicit MixModule(AM_AudioMan* owner) : AM_AudioObject(owner, "VCA1: VoiceMix") { useCount_ = 1; }
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 0; }
    // Adds rather than overwrites, so several voices can run through it one after another into the
    // same output. It does not clear that output itself.
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        const float* in = h->channelBuffers + 64 * record->inputChannel;
        float* out = h->channelBuffers + 64 * record->outputChannel;
        for (int32_t f = 16 * *p; f < 16 * (*p + *q); ++f)
            out[f] += in[f];
    }
};

// Stands in as the tree's owner: modules get it in their constructors, and it answers their calls
// for host data, parameters and random numbers. Construct it, call engage() once, then send events
// and render.
class VoiceRig : public AM_AudioMan {
public:
    static constexpr int kBuses = 16;
    static constexpr int kRows = 48;
    static constexpr int kSum = 6;  // the voice mixer's output bus

    explicit VoiceRig(bool withModules = true, AM_Platform::AM_TuningMaster* master = nullptr) : host_(256) {
        setHost(&host_);
        // Each channel holds 64 frames, which is 4 ticks of 16, so a sub-block must not reach past
        // tick 4.
        buses_.assign(64 * kBuses, 0.0f);
        scratch_.assign(64 * kBuses, 0.0f);
        // A row holds 16 values, 4 for each of the 4 ticks, matching the 16 * row offsets in the
        // modules.
        rows_.assign(16 * kRows, AM_HostInfo::kUnwrittenRow);
        info_.sampleRate = 48000.0f;
        info_.samplePeriod = 1.0f / 48000.0f;
        info_.sampleRateD = 48000.0;
        info_.samplePeriodD = 1.0 / 48000.0;
        info_.sampleRateInt = 48000;
        info_.channelBuffers = buses_.data();
        info_.scratchBuffers = scratch_.data();
        info_.modulationValues = rows_.data();
        flags_.assign(kRows + 1, 0);
        info_.rowFlags = flags_.data();
        info_.modulationRowCount = kRows;
        info_.workChannels = kBuses;
        main = new AM_MainLoopCircuit(this, kBuses);
        main->setHost(&host_);
        vc = new AM_VoiceCircuitMin(this);
        vc->useCompactParameters();
        vc->useConstantSource(false);
        vc->setTuningMaster(master);
        main->add(vc);
        if (withModules) {
            env = new EnvModule(this);
            tone = new ToneModule(this);
            mix = new MixModule(this);
            // The tone's output and the mixer's input share offset 1, while the mixer writes to
            // offset 0, so the raw tone never lands directly in the sum.
            tone->setChannelOffsets(0, 1);
            mix->setChannelOffsets(1, 0);
            // The envelope is added ahead of the tone, which depends on the row and flag it
            // writes.
            vc->add(env);
            vc->add(tone);
            vc->add(mix);
        }
    }
    // The tree goes first, while its state block, the buffers and host_ still exist. The host is
    // detached last in the body because members are destroyed before the base class destructor
    // runs, and the base must not be left pointing at a dead host_.
    ~VoiceRig() override {
        delete main;
        if (block_ != nullptr)
            AM_FREE(block_);
        setHost(nullptr);
    }

    // Makes the tree ready to render. The order matters: sources are numbered before their rows
    // are looked up, state is laid out before its pointers are read, and parameters are numbered
    // before defaults are written. Modules must already have been added.
    void engage() {
        // Value slots and modulators count from 1, so number 0 is not handed out to a module; the
        // modulator total stored in info_ includes that starting 1.
        int32_t valueSlots = 1, modulators = 1, circuits = 0;
        host_.broadcast(this, 0, AM_TreeMsg::kNumberValueSlots, 0, &valueSlots);
        host_.broadcast(this, 0, AM_TreeMsg::kNumberModulators, 0, &modulators);
        host_.broadcast(this, 0, AM_TreeMsg::kNumberCircuits, 0, &circuits);
        info_.modulatorCount = modulators;
        const int32_t voiceArena = main->sumStateSize();
        const int32_t sharedArena = main->sumSharedStateSize();
        // The 16 spare bytes cover the alignment below: a block at an address ending in 8 loses 8
        // bytes at its front, and the loss is never more than 15.
        const size_t total = static_cast<size_t>(voiceArena + sharedArena) + 16;
        block_ = static_cast<uint8_t*>(AM_ALLOC(total));
        // Gives every voice a defined start, with phase 0 and no release pending.
        std::memset(block_, 0, total);
        auto* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block_) + 15) & ~uintptr_t{15});
        uint8_t* voiceCursor = start;
        // Shared state begins right after the whole voice arena, in the same allocation.
        uint8_t* sharedCursor = start + voiceArena;
        main->layoutState(voiceCursor, sharedCursor, &info_);
        int32_t objects = 0;
        // A first pass counts the objects so that the table has its full size before a second pass
        // fills it through a raw pointer.
        host_.broadcast(this, 0, AM_TreeMsg::kNumberObjects, 0, &objects);
        objectTable.assign(static_cast<size_t>(objects), nullptr);
        host_.broadcast(this, 0, AM_TreeMsg::kObjectTable, 0, objectTable.data());
        info_.objects = objectTable.data();
        info_.objectCount = objects;
        info_.midiChainHead = &midiHead;
        info_.gateChainHead = &gateHead;
        main->collectMidiChain(&midiHead);
        main->collectGateChain(&gateHead);
        int32_t first = 0;
        numberParameters(main, first);
        values_.assign(static_cast<size_t>(first), 0.0f);
        rootRecord = AM_ModuleRecord{};
        rootRecord.module = main;
        // These pointers exist only after layoutState has run.
        rootRecord.state = main->getChannelState(0);
        rootRecord.shared = main->getSharedState();
        rootRecord.callback = main->getProcessCallback(&info_);
        main->refreshTreeCallbacks();
        main->prepareTree();
        // Without modules there is nothing to connect, and the bare circuit is rendered as it is.
        if (env != nullptr) {
            env->gateSource = vc->getFirstModulator() + AM_VoiceCircuitMin::kGate;
            tone->keyFollowSource = vc->getFirstModulator() + AM_VoiceCircuitMin::kKeyFollow;
            tone->envSource = env->getFirstModulator();
        }
        // Every parameter at its default, as the parameter manager sets them.
        for (int32_t g = 0; g < first; ++g) {
            const ParamInfo* pi = main->getParameterInfoRecursive(g);
            if (pi != nullptr && (pi->kind() == AM_ParamType::kStepped || pi->kind() == AM_ParamType::kContinuous))
                setParameterValue(g, pi->defaultValue, 0);
        }
    }

    // One sub-block (its ticks from first on); unwritten source rows hold -5 first, as the
    // engine leaves them.
    void render(int32_t ticks, int32_t first = 0) {
        std::fill(rows_.begin(), rows_.end(), AM_HostInfo::kUnwrittenRow);
        // The callback gets copies by address, so the bookkeeping below relies on the untouched
        // arguments.
        int32_t p = first, q = ticks;
        rootRecord.callback(&p, &q, &rootRecord, &info_);
        info_.tickCount += static_cast<uint64_t>(ticks);
        sum.insert(sum.end(), bus(kSum) + 16 * first, bus(kSum) + 16 * (first + ticks));
    }
    // Splits a long stretch into sub-blocks that each start at tick 0; 10 ticks become 4, 4 and 2.
    // perBlock must lie between 1 and 4, as 0 would never reduce the count.
    void renderTicks(int32_t ticks, int32_t perBlock = 4) {
        while (ticks > 0) {
            const int32_t t = std::min(ticks, perBlock);
            render(t);
            ticks -= t;
        }
    }

    // Same path as event() with type 0; time is passed on unchanged to the MIDI chain.
    void note(int32_t key, int32_t velocity, int32_t time = 0) {
        midiHead.receiveEvent(0, 0, static_cast<float>(key), static_cast<float>(velocity), time);
    }
    void event(int32_t type, float key, float value, int32_t time = 0) {
        midiHead.receiveEvent(type, 0, key, value, time);
    }

    // A voice-circuit parameter by short name: value, value cell, owner told.
    void set(const char* shortName, float value) {
        const int32_t base = vc->ownParameterBase();
        for (int32_t i = base; i < vc->getNumParameters(false); ++i) {
            const ParamInfo* pi = vc->getParameterInfo(i);
            if (pi != nullptr && pi->shortNameText() == shortName) {
                setParameter(vc->getFirstParameterIndex() + i, value);
                return;
            }
        }
        ADD_FAILURE() << "no parameter " << shortName;
    }
    // Stores the value first and then tells the owner, so that parameterChanged already finds the
    // new value in its cell.
    void setParameter(int32_t global, float value) {
        setParameterValue(global, value, 0);
        for (AM_AudioObject* o : objectTable) {
            // The owner is the object whose index range contains the number: with a first index of
            // 10 and 5 parameters, global 12 is its local 2. An object without parameters can
            // never match.
            const int32_t local = global - o->getFirstParameterIndex();
            if (local >= 0 && local < o->getNumParameters(false)) {
                int32_t at = local;
                float v = value;
                o->parameterChanged(&at, &v, nullptr);
                return;
            }
        }
    }

    float* bus(int channel) { return buses_.data() + 64 * channel; }
    float* row(int source) { return rows_.data() + 16 * source; }
    AM_HostInfo& info() { return info_; }
    AM_ObjectHost& host() { return host_; }

    AM_HostInfo* getHostInfo() override { return &info_; }
    // Keeps the value table and the module's own cell in step, without telling the owner. An index
    // out of range is ignored and not counted; a parameter without a cell is still stored and
    // counted.
    void setParameterValue(int32_t index, float value, int32_t) override {
        if (index < 0 || index >= static_cast<int32_t>(values_.size()))
            return;
        values_[static_cast<size_t>(index)] = value;
        const ParamInfo* pi = main->getParameterInfoRecursive(index);
        if (void* cell = main->getParameterPointerRecursive(index)) {
            // The cell's type follows the parameter kind. A stepped value is cut toward zero, so
            // 2.9 is written as 2 while the table keeps 2.9; other kinds leave the cell untouched.
            if (pi != nullptr && pi->kind() == AM_ParamType::kStepped)
                *static_cast<int32_t*>(cell) = static_cast<int32_t>(value);
            else if (pi != nullptr && pi->kind() == AM_ParamType::kContinuous)
                *static_cast<float*>(cell) = value;
        }
        ++parameterWrites;
    }
    float getParameterValue(int32_t index) override {
        return index >= 0 && index < static_cast<int32_t>(values_.size()) ? values_[static_cast<size_t>(index)] : 0.0f;
    }
    void notifyWrapper(int32_t, int32_t) override {}
    // Turns an object's position in objectTable and a local index into a global index; -1 means
    // that either one is out of range.
    int32_t getParameterIndex(int32_t objectIndex, int32_t localIndex) override {
        if (objectIndex < 0 || objectIndex >= static_cast<int32_t>(objectTable.size()))
            return -1;
        AM_AudioObject* o = objectTable[static_cast<size_t>(objectIndex)];
        if (localIndex < 0 || localIndex >= o->getNumParameters(false))
            return -1;
        return o->getFirstParameterIndex() + localIndex;
    }
    AM_MwcRandom& getRandom() override { return random; }
    void routingChanged(AM_CircuitObject*, int32_t, int32_t) override {}
    // Notes the two watched messages in order and passes every message on to the base class, so
    // recording does not change how the manager reacts.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override {
        if (message == 82 || message == 83)
            messages.push_back(message);
        AM_AudioMan::receiveMessage(sender, message, argument, out);
    }

    AM_MainLoopCircuit* main = nullptr;
    AM_VoiceCircuitMin* vc = nullptr;
    EnvModule* env = nullptr;
    ToneModule* tone = nullptr;
    MixModule* mix = nullptr;
    AM_MwcRandom random;
    AM_MidiEventChain midiHead;
    AM_GateEventChain gateHead;
    AM_ModuleRecord rootRecord;
    std::vector<AM_AudioObject*> objectTable;
    std::vector<float> sum;  // the voice mixer's bus, block after block
    std::vector<int32_t> messages;
    // Counts accepted setParameterValue calls, including those that write the same value again.
    int32_t parameterWrites = 0;

private:
    // Numbers depth first: an object, then its children, then its next sibling, with one running
    // counter shared by reference. If the root has 2 parameters and its child 5, they start at 0
    // and 2, and the next object starts at 7. At the end the counter is the total that sizes
    // values_.
    static void numberParameters(AM_AudioObject* o, int32_t& first) {
        for (; o != nullptr; o = AM_AudioObject::asAudioObject(o->getNextSibling())) {
            o->setFirstParameterIndex(first);
            first += o->getNumParameters(false);
            numberParameters(AM_AudioObject::asAudioObject(o->getFirstChild()), first);
        }
    }

    AM_ObjectHost host_;
    AM_HostInfo info_;
    // The address as allocated, not the aligned start, because this is the one that has to be
    // freed.
    uint8_t* block_ = nullptr;
    std::vector<float> buses_, scratch_, rows_, values_;
    std::vector<int32_t> flags_;
};

}  // namespace voices_test
