// Voice groups in the voice circuit, on small test modules: which module the voices are grouped
// through, and grouped runs against the circuit's general module run (every voice through every
// module, one voice after the other), block by block the very same buses, source values and rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/voices/VoiceRig.h"

using voices_test::EnvModule;
using voices_test::ToneState;
using voices_test::VoiceRig;
using VC = AM_VoiceCircuitMin;

namespace {

// A group routine that renders each lane through the module's process routine, on a copy of the
// per-block record with the lane's buses, rows and running flags.
template <class Module>
void laneByLane(int32_t p, int32_t q, const AM_VoiceLane* lanes, int32_t count, const AM_HostInfo* h) {
    for (int32_t i = 0; i < count; ++i) {
        AM_HostInfo lane = *h;
        lane.channelBuffers = lanes[i].buses;
        lane.modulationValues = lanes[i].rows;
        lane.rowFlags = lanes[i].flags;
        int32_t first = p, ticks = q;
        static_cast<Module*>(lanes[i].record->module)->process(&first, &ticks, lanes[i].record, &lane);
    }
}

// How a module answers voiceCallUse: not at all (the circuit keeps the order voice by voice), or
// with the buses it reads and writes.
// Fixed, the answer says it holds while the routine does.
struct Answer {
    bool given = false;
    uint32_t reads = 0, writes = 0;
    uint32_t draws = 0;
    bool fixed = false;
};

bool answer(const Answer& a, AM_VoiceCallUse& use) {
    use = AM_VoiceCallUse{a.reads, a.writes, a.draws};
    use.fixed = a.fixed;
    return a.given;
}

// The tones' second routine (the same calls), which a tone that draws later switches to.
void drawingRoutine(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) {
    AM_processModule(p, q, record, h);
}

// The output stage's second routine (the same calls), which it switches to where it starts to
// hand out its group routine.
void groupingStageRoutine(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) {
    AM_processModule(p, q, record, h);
}

// The envelope of the rig, which may answer voiceCallUse, may move its ticks (it reports the
// call's first tick only, where its source's value is then taken) and may hand out a group
// routine (which finishes voices as the process routine does). Counting its calls (countsCalls),
// its level swells by a hundredth a call from the voice's start on, so that a call run twice
// shows for the rest of the note.
class LaneEnv : public EnvModule {
public:
    explicit LaneEnv(AM_AudioMan* owner) : EnvModule(owner) {}
    using EnvModule::processEvent;
    void processEvent(AM_VoiceSlot* voice, int32_t* type, float* velocity, float* pitch, AM_HostInfo* h) override {
        EnvModule::processEvent(voice, type, velocity, pitch, h);
        const int32_t v = voice != nullptr ? *reinterpret_cast<const int32_t*>(voice) : 0;
        if (voiceSlice(v)->released == 0)
            voiceSlice(v)->phase = 0.0f;  // the calls since the start
    }
    AM_VoiceGroupCallback getVoiceGroupCallback(AM_ProcessCallback) override {
        return group ? &laneByLane<LaneEnv> : nullptr;
    }
    bool voiceCallUse(AM_ProcessCallback, const AM_ModuleRecord&, const AM_HostInfo*, AM_VoiceCallUse& use) override {
        return answer(use_, use);
    }
    // Sources beyond the first (before the circuit is engaged), each a fraction of the first
    // plus a ramp that moves on from block to block, so that each value a voice's end saves
    // shows, plus half the value the row holds as the call starts (its value at the voice's last
    // run's end, as the voice's start fills it).
    void useRows(int32_t rows) {
        modulatorCount_ = rows;
        valueSlotCount_ = rows;
    }
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        EnvModule::process(p, q, record, h);
        float* const rows = h->modulationValues + 16 * firstModulator_;
        for (int32_t row = 1; row < modulatorCount_; ++row) {
            const float before = rows[16 * row + 4 * *p];
            for (int32_t k = 4 * *p; k < 4 * (*p + *q); ++k)
                rows[16 * row + k] = 0.25f * static_cast<float>(row) * rows[k] + 0.5f * before +
                                     1e-4f * static_cast<float>(row * (h->tickCount % 97) + k);
        }
        if (countsCalls) {
            auto* s = reinterpret_cast<ToneState*>(record->state);
            s->phase += 1.0f;
            float* mine = h->modulationValues + 16 * firstModulator_;
            for (int32_t k = 4 * *p; k < 4 * (*p + *q); ++k)
                mine[k] *= 1.0f + 0.01f * s->phase;
        }
        // Its running flag tells the voices apart, so that the block's flags show whose they are.
        if (h->rowFlags != nullptr)
            h->rowFlags[firstModulator_] *= 1 + record->modulationLane;
        // Moving its ticks, it writes a ramp, so that where its value is taken shows.
        if (movesTicks && *q > 1) {
            float* mine = h->modulationValues + 16 * firstModulator_;
            for (int32_t k = 4 * *p; k < 4 * (*p + *q); ++k)
                mine[k] += 0.001f * static_cast<float>(k);
            *q = 1;
        }
    }
    Answer use_;
    bool movesTicks = false;
    bool group = false;
    bool countsCalls = false;
};

// A tone whose level is the envelope's source. In place, it adds itself into its pair (the right
// channel at half level); else it writes its output channel, and with quietLeavesBus a call whose
// envelope has stopped leaves that bus as it was. With draws, every call adds a small value drawn
// from the engine's generator; silent (its phase kept) once a module before it finished the
// voice. Muted, a call changes nothing (and voicesAddingNothing says so),
// for every voice or, with oddVoicesOnly, for the voices of odd slots. Idle, every call changes
// nothing, and voiceCallUse says so (use.idle).
class LaneTone : public AM_AudioObject {
public:
    LaneTone(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name) {}
    int32_t getStateSize() override { return sizeof(ToneState); }
    int32_t getSharedStateSize() override { return 16; }
    bool usesParameterCopy() override { return false; }
    AM_VoiceGroupCallback getVoiceGroupCallback(AM_ProcessCallback) override {
        return group ? &laneByLane<LaneTone> : nullptr;
    }
    // With a fixed answer, a tone that draws has a routine of its own.
    AM_ProcessCallback getProcessCallback(AM_HostInfo*) override {
        return use_.fixed && draws ? &drawingRoutine : &AM_processModule;
    }
    bool voiceCallUse(AM_ProcessCallback, const AM_ModuleRecord&, const AM_HostInfo*, AM_VoiceCallUse& use) override {
        const bool given = answer(use_, use);
        use.idle = idle;
        return given;
    }
    uint32_t voicesAddingNothing(AM_ProcessCallback, const AM_ModuleRecord&, ptrdiff_t, int32_t count) override {
        return muted ? (oddVoicesOnly ? 0xaaaaaaaau : ~0u) & ((1u << count) - 1) : 0;
    }
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        if (idle)
            return;
        if (muted && (!oddVoicesOnly || (record->modulationLane & 1) != 0))
            return;
        auto* s = reinterpret_cast<ToneState*>(record->state);
        const float* kf = h->modulationValues + 16 * keyFollowSource;
        const float* env = h->modulationValues + 16 * envSource;
        const bool running = h->rowFlags == nullptr || h->rowFlags[envSource] != 0;
        if (!running && quietLeavesBus)
            return;
        // A running flag that no voice writes halves the tone while it is 0; the record's own
        // flags (as its plan gives them, the finished one aside) shape it a little.
        const float level = (h->rowFlags != nullptr && h->rowFlags[kBlockFlag] == 0 ? 0.5f : 1.0f) *
                            (1.0f + 1e-3f * static_cast<float>(record->flags & 0xf));
        const float jitter = draws ? 1e-3f * instanceRandom().nextBipolar() : 0.0f;
        // A call whose record carries the finished flag of a module before it renders silence
        // and keeps its phase, where the voice's next note starts.
        const bool finished = (record->flags & 0x20) != 0;
        float* left = h->channelBuffers + 64 * record->outputChannel;
        const float* in = h->channelBuffers + 64 * record->inputChannel;
        for (int32_t f = 16 * *p; f < 16 * (*p + *q); ++f) {
            const float hz = ratio * 220.0f * std::exp2(kf[f / 4] * 5.0f);
            if (!finished) {
                s->phase += hz * h->samplePeriod;
                s->phase -= std::floor(s->phase);
            }
            const float x =
                running && !finished ? level * std::sin(6.2831853f * s->phase) * env[f / 4] + jitter : 0.0f;
            if (inPlace) {
                left[f] = in[f] + x;
                left[64 + f] = in[64 + f] + 0.5f * x;
            } else {
                left[f] = x;
            }
        }
    }
    static constexpr int32_t kBlockFlag = 1;  // the first modulator's: no voice module's
    int32_t keyFollowSource = 0, envSource = 0;
    float ratio = 1.0f;
    bool group = false, inPlace = true, quietLeavesBus = false, draws = false, muted = false, oddVoicesOnly = false;
    bool idle = false;
    Answer use_;
};

// Adds bus `from` into its output pair (the left plus, the right minus), in place.
class AddModule : public AM_AudioObject {
public:
    explicit AddModule(AM_AudioMan* owner) : AM_AudioObject(owner, "ADD1: Add1") {}
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 0; }
    bool voiceCallUse(AM_ProcessCallback, const AM_ModuleRecord&, const AM_HostInfo*, AM_VoiceCallUse& use) override {
        return answer(use_, use);
    }
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        const float* in = h->channelBuffers + 64 * from;
        float* out = h->channelBuffers + 64 * record->outputChannel;
        for (int32_t f = 16 * *p; f < 16 * (*p + *q); ++f) {
            out[f] += in[f];
            out[64 + f] -= in[f];
        }
    }
    int32_t from = 0;
    Answer use_;
};

// A one-pole low-pass of its input pair into its output pair, without sources of its own.
class LaneFilter : public AM_AudioObject {
public:
    explicit LaneFilter(AM_AudioMan* owner) : AM_AudioObject(owner, "VCF1: Filter1") {}
    int32_t getStateSize() override { return 2 * sizeof(float); }
    int32_t getSharedStateSize() override { return 16; }
    bool usesParameterCopy() override { return false; }
    AM_VoiceGroupCallback getVoiceGroupCallback(AM_ProcessCallback) override { return &laneByLane<LaneFilter>; }
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        auto* memory = reinterpret_cast<float*>(record->state);
        for (int32_t c = 0; c < 2; ++c) {
            const float* in = h->channelBuffers + 64 * (record->inputChannel + c);
            float* out = h->channelBuffers + 64 * (record->outputChannel + c);
            for (int32_t f = 16 * *p; f < 16 * (*p + *q); ++f) {
                memory[c] += 0.25f * (in[f] - memory[c]);
                out[f] = memory[c];
            }
        }
    }
};

// Adds its input pair, at a gain that follows its own state, into its output pair and clears the
// input pair. Its group routine (where it hands one out) is an output stage's: each lane's input
// pair on the lane's buses, the adds into the block's buses lane after lane.
class OutStage : public AM_AudioObject {
public:
    explicit OutStage(AM_AudioMan* owner) : AM_AudioObject(owner, "VCA1: VoiceMix") {}
    int32_t getStateSize() override { return sizeof(float); }
    int32_t getSharedStateSize() override { return 0; }
    bool usesParameterCopy() override { return false; }
    bool isVoiceOutputStage() const override { return true; }
    AM_VoiceGroupCallback getVoiceGroupCallback(AM_ProcessCallback) override { return group ? &mixLanes : nullptr; }
    AM_ProcessCallback getProcessCallback(AM_HostInfo*) override {
        return group ? &groupingStageRoutine : &AM_processModule;
    }
    static void mix(int32_t p, int32_t q, AM_ModuleRecord* record, float* input, float* output) {
        auto* gain = reinterpret_cast<float*>(record->state);
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t f = 16 * p; f < 16 * (p + q); ++f) {
                *gain = *gain * 0.9f + 0.1f;
                output[64 * c + f] += *gain * input[64 * c + f];
                input[64 * c + f] = 0.0f;
            }
    }
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        mix(*p, *q, record, h->channelBuffers + 64 * record->inputChannel, h->channelBuffers + 64 * record->outputChannel);
    }
    static void mixLanes(int32_t p, int32_t q, const AM_VoiceLane* lanes, int32_t count, const AM_HostInfo* h) {
        for (int32_t i = 0; i < count; ++i) {
            AM_ModuleRecord* record = lanes[i].record;
            static_cast<OutStage*>(record->module)->groupLanes += 1;
            mix(p, q, record, lanes[i].buses + 64 * record->inputChannel, h->channelBuffers + 64 * record->outputChannel);
        }
    }
    bool group = false;
    int32_t groupLanes = 0;
};

// The settings of a take. The circuit's buses: 0/1 the voices' sum, 2/3 the pair the tones add
// into and the filter works on in place, 5 the second tone's own bus where it has one.
struct Options {
    const char* name = "";
    bool answers = false;  // every module before the filter answers voiceCallUse
    bool groups = false;   // the tones hand out group routines
    bool flaggedSecond = false;  // the second tone's record carries a flag of its own from block 1 on
    bool envelopeGroup = false;  // the envelope hands out one
    bool ownBus = false;   // the second tone writes bus 5, which an adder adds into the pair
    bool quietLeavesBus = false;
    int32_t drawing = 0;   // tones that draw from the generator
    bool movesTicks = false;
    bool muteSecond = false;  // the second tone is muted for a while: its calls are left out
    bool muteOddVoices = false;  // ... for the voices of odd slots only
    bool idleSecond = false;  // the second tone is idle for a while (voiceCallUse's idle)
    bool secondDrawsLater = false;  // the second tone draws too from block 50 on (and says so)
    // The modules' answers are fixed; the second tone that draws later does so with a routine
    // of its own (a routine refresh between blocks).
    bool fixedAnswers = false;
    bool glides = false;      // the voices glide to their notes
    bool pressure = false;  // pressure and the pitch wheel move, the sustain pedal holds notes for a while
    // The voices glide shortly and the pitch wheel moves; the fine tune, bend ranges, stack
    // offset and pressure change once each.
    bool tuning = false;
    bool stacked = false;  // two voices a note (the second at its own stack offset)
    bool byModule = false;    // expected: the modules before the filter run module by module
    bool stageGroup = false;  // the output stage hands out its group routine
    bool stageGroupFrom50 = false;  // ... from block 50 on (a routine refresh between blocks)
    bool countingEnvelope = false;  // the envelope's level swells call by call
    bool forgetsNotes = false;  // the scheduler forgets the held notes at block 45
    int32_t envelopeRows = 1;   // the envelope's sources
    bool laterTicks = false;    // the blocks of one tick start at ticks 1 to 3 of their sub-block
};

// The envelope, two tones (and the adder), the filter and the output stage.
struct GroupRig : VoiceRig {
    explicit GroupRig(const Options& o) : VoiceRig(false) {
        envelope = new LaneEnv(this);
        first = new LaneTone(this, "OSC1: Oscillator1");
        second = new LaneTone(this, "OSC2: Oscillator2");
        filter = new LaneFilter(this);
        stage = new OutStage(this);
        const uint32_t pair = 3u << (kBase + 2), own = 1u << (kBase + 5);
        envelope->use_ = Answer{o.answers, 0, 0, 0, o.fixedAnswers};
        envelope->movesTicks = o.movesTicks;
        envelope->group = o.envelopeGroup;
        envelope->countsCalls = o.countingEnvelope;
        envelope->useRows(o.envelopeRows);
        first->setChannelOffsets(2, 2);
        first->use_ = Answer{o.answers, pair, pair, o.drawing > 0 ? 1u : 0u, o.fixedAnswers};
        first->draws = o.drawing > 0;
        second->ratio = 1.5f;
        second->draws = o.drawing > 1;
        second->quietLeavesBus = o.quietLeavesBus;
        second->oddVoicesOnly = o.muteOddVoices;
        second->inPlace = !o.ownBus;
        second->setChannelOffsets(o.ownBus ? 5 : 2, o.ownBus ? 5 : 2);
        second->use_ = Answer{o.answers, o.ownBus ? (o.quietLeavesBus ? own : 0) : pair, o.ownBus ? own : pair,
                              o.drawing > 1 ? 1u : 0u, o.fixedAnswers};
        for (LaneTone* t : {first, second})
            t->group = o.groups;
        filter->setChannelOffsets(2, 2);
        stage->setChannelOffsets(2, 0);
        stage->group = o.stageGroup;
        vc->add(envelope);
        vc->add(first);
        vc->add(second);
        if (o.ownBus) {
            adder = new AddModule(this);
            adder->setChannelOffsets(2, 2);
            adder->from = kBase + 5;
            adder->use_ = Answer{o.answers, own | pair, pair, 0};
            vc->add(adder);
        }
        vc->add(filter);
        vc->add(stage);
        engage();
        envelope->gateSource = vc->getFirstModulator() + VC::kGate;
        for (LaneTone* t : {first, second}) {
            t->keyFollowSource = vc->getFirstModulator() + VC::kKeyFollow;
            t->envSource = envelope->getFirstModulator();
        }
        set("Trsp", 0);
        set("Drft", 0);
        // Modules that nothing modulates run straight through their routines.
        envelope->changeUseCount(false);
        render(4);
    }
    static constexpr int32_t kBase = VoiceRig::kSum;  // the circuit's first bus
    LaneEnv* envelope = nullptr;
    LaneTone *first = nullptr, *second = nullptr;
    AddModule* adder = nullptr;
    LaneFilter* filter = nullptr;
    OutStage* stage = nullptr;
};

struct Take {
    // The sum pair, source values, rows, running flags and the voices' records, block by block.
    std::vector<std::vector<float>> blocks;
    int32_t groupedVoices = 0;
    int32_t partialBlocks = 0;  // blocks with a group of fewer than four voices
    bool byModule = false;
    bool byModuleFrom50 = false;  // in a block from block 50 on
    int32_t stageGroupLanes = 0;  // lanes the output stage's group routine rendered
    int32_t groupedVoicesFrom50 = 0;
};

Take play(VC::RunMode mode, const Options& o) {
    GroupRig rig(o);
    rig.vc->setRunMode(mode);
    if (o.glides) {
        rig.set("Porta", 30.0f);
        rig.set("Porta2", -10.0f);
    }
    if (o.pressure) {
        rig.set("PB", 5.0f);
        rig.set("PBD", 12.0f);
    }
    // Short glides: each ends within a few ticks, where the voice's next start holds its values.
    if (o.tuning)
        rig.set("Porta", 5.0f);
    if (o.stacked)
        rig.set("Voicing", 2.0f);
    Take take;
    AM_HostInfo& h = rig.info();
    for (int32_t b = 0; b < 160; ++b) {
        const int32_t ticks = 1 + b % 4;
        const int32_t first = o.laterTicks && ticks == 1 ? 1 + (b / 4) % 3 : 0;
        // A running flag that no voice writes changes between blocks.
        h.rowFlags[LaneTone::kBlockFlag] = (b / 3) % 2;
        if (o.pressure && b % 7 == 3)
            rig.event(4, -1, 0.1f * static_cast<float>(b % 5));
        if (o.pressure && (b == 20 || b == 40))
            rig.event(8, 64, b == 20 ? 127.0f : 0.0f);
        // The pitch wheel moves either way of its centre.
        if ((o.pressure || o.tuning) && b % 11 == 5)
            rig.event(2, 0, 0.5f * static_cast<float>(b % 3 - 1));
        // What the held voices' sources are made from changes under them: the fine tune, the
        // bend ranges each way (the wheel down from block 27, up from block 38), the stack
        // voice's offset and the pressure.
        if (o.tuning && b == 26)
            rig.set("FTun", 25.0f);
        if (o.tuning && b == 33)
            rig.set("PBD", 7.0f);
        if (o.tuning && b == 44)
            rig.set("PB", 9.0f);
        if (o.tuning && b == 37)
            rig.set("Vc1", 3.0f);
        if (o.tuning && (b == 47 || b == 64))
            rig.event(4, -1, b == 47 ? 0.25f : 0.5f);
        // The second stack voice's offset alone (the first one's is the same until block 37), and
        // the pressure of one held key, while the held voices keep their values.
        if (o.flaggedSecond && b == 1)
            rig.vc->getRecord(rig.vc->findRecord(rig.second))->flags |= 0x4;
        if (o.tuning && b == 35)
            rig.set("Vc2", -2.0f);
        if (o.tuning && b == 43)
            rig.event(4, 69, 0.75f);
        // Notes start and end inside blocks; up to 16 voices sound, and they release and end.
        if (b < 60 && b % 3 == 0)
            rig.note(40 + (b * 7) % 40, 40 + b, (b * 5) % (16 * ticks));
        if (b >= 12 && b % 5 == 2)
            rig.note(40 + ((b - 12) * 7) % 40, 0, (b * 3) % (16 * ticks));
        if (o.muteSecond && (b == 30 || b == 45))
            rig.second->muted = b == 30;
        if (o.idleSecond && (b == 30 || b == 45))
            rig.second->idle = b == 30;
        if (o.secondDrawsLater && b == 50) {
            rig.second->draws = true;
            rig.second->use_.draws = 1;
            if (o.fixedAnswers)
                rig.vc->requestCallbackRefresh(rig.second->getSharedState());
        }
        // The held voices' keys are up without an event of theirs: the voice loop releases them.
        if (o.forgetsNotes && b == 45)
            rig.vc->scheduler().reset();
        if (o.stageGroupFrom50 && b == 50) {
            rig.stage->group = true;
            rig.vc->requestCallbackRefresh(rig.stage->getSharedState());
        }
        rig.render(ticks, first);
        const int32_t grouped = rig.vc->lastBlockGroupedVoices();
        take.groupedVoices += grouped;
        take.groupedVoicesFrom50 += b >= 50 ? grouped : 0;
        take.partialBlocks += grouped % 4 != 0 ? 1 : 0;
        const bool byModule = grouped > 0 && rig.vc->lastBlockRanByModule();
        take.byModule = take.byModule || byModule;
        take.byModuleFrom50 = take.byModuleFrom50 || (b >= 50 && byModule);
        const float* const sum = rig.bus(VoiceRig::kSum) + 16 * first;
        std::vector<float> words(sum, sum + 16 * ticks);
        words.insert(words.end(), sum + 64, sum + 64 + 16 * ticks);
        words.insert(words.end(), std::begin(h.rowValues), std::end(h.rowValues));
        words.insert(words.end(), h.modulationValues, h.modulationValues + 16 * VoiceRig::kRows);
        for (int32_t row = 0; row < std::max(h.modulatorCount, 1); ++row)
            words.push_back(static_cast<float>(h.rowFlags[row]));
        // The voices' records as the voice loop leaves them (a grouped voice joins its lane
        // straight from the loop: its countdowns, key-up release and gate count as voice by voice).
        for (int32_t v = 0; v < VC::kVoices; ++v) {
            const VC::VoiceRecord& r = rig.vc->voice(v);
            for (int32_t field : {r.state, r.gated, r.ticksTillNextEvent, r.releaseCountdown,
                                  rig.vc->ticksSinceGateOff(v)})
                words.push_back(static_cast<float>(field));
            words.push_back(r.pressure);
        }
        take.blocks.push_back(std::move(words));
    }
    take.stageGroupLanes = rig.stage->groupLanes;
    return take;
}

void expectSameBlocks(const Take& take, const Take& reference, const std::string& where) {
    ASSERT_EQ(take.blocks.size(), reference.blocks.size()) << where;
    for (size_t b = 0; b < take.blocks.size(); ++b) {
        ASSERT_EQ(take.blocks[b].size(), reference.blocks[b].size()) << where;
        for (size_t k = 0; k < take.blocks[b].size(); ++k)
            ASSERT_EQ(std::memcmp(&take.blocks[b][k], &reference.blocks[b][k], sizeof(float)), 0)
                << where << ", block " << b << ", word " << k << ": " << take.blocks[b][k] << " vs "
                << reference.blocks[b][k];
    }
    double level = 0.0;
    for (const auto& block : reference.blocks)
        for (size_t k = 0; k < 16; ++k)
            level = std::max(level, static_cast<double>(std::fabs(block[k])));
    EXPECT_GT(level, 0.05) << where << ": the take should sound";
}

// The table's second case is a module before the filter with a group routine: the voices are
// grouped through the filter all the same.
TEST(VoiceGroups, ModulesBeforeTheGroupedOneRunModuleByModuleAsTheyWouldVoiceByVoice) {
    const Options cases[] = {
        {.name = "no answers: voice by voice"},
        {.name = "tones with group routines, no answers", .groups = true},
        {.name = "process routines module by module", .answers = true, .byModule = true},
        {.name = "group routines", .answers = true, .groups = true, .byModule = true},
        // Each module's record carries its own flags, as its plan gives them (the second row:
        // every module before the filter through its group routine).
        {.name = "group routines, a tone's record with a flag of its own", .answers = true, .groups = true,
         .flaggedSecond = true, .byModule = true},
        {.name = "group routines of all, a tone's record with a flag of its own", .answers = true, .groups = true,
         .flaggedSecond = true, .envelopeGroup = true, .byModule = true},
        // Voices end as the envelope's group routine finishes them.
        {.name = "an envelope's group routine", .answers = true, .groups = true, .envelopeGroup = true,
         .byModule = true},
        {.name = "a muted tone left out", .answers = true, .muteSecond = true, .byModule = true},
        {.name = "a muted tone's group routine left out", .answers = true, .groups = true, .muteSecond = true,
         .byModule = true},
        // The muted voices of a group leave the tone out, the others run it.
        {.name = "a tone muted for some voices left out for them", .answers = true, .muteSecond = true,
         .muteOddVoices = true, .byModule = true},
        {.name = "a tone's group routine muted for some voices", .answers = true, .groups = true, .muteSecond = true,
         .muteOddVoices = true, .byModule = true},
        // The idle tone's calls are left out while it says they change nothing, block by block:
        // its group routine runs again once it is no longer idle.
        {.name = "an idle tone", .answers = true, .idleSecond = true, .byModule = true},
        {.name = "an idle tone's group routine left out", .answers = true, .groups = true, .idleSecond = true,
         .byModule = true},
        {.name = "an idle tone's group routine left out while another draws", .answers = true, .groups = true,
         .drawing = 1, .idleSecond = true, .byModule = true},
        {.name = "a bus of its own", .answers = true, .groups = true, .ownBus = true, .byModule = true},
        // A silent call leaves the tone's own bus as the voice before left it: voice by voice.
        {.name = "a bus left as it was", .answers = true, .groups = true, .ownBus = true, .quietLeavesBus = true},
        {.name = "one module draws", .answers = true, .groups = true, .drawing = 1, .byModule = true},
        // Two modules draw from one generator (the two-word sequence): their draws stay in the
        // order voice by voice.
        {.name = "two modules draw", .answers = true, .groups = true, .drawing = 2},
        // The answer is asked every block: module by module until the second tone draws too.
        {.name = "a second module drawing later", .answers = true, .groups = true, .drawing = 1,
         .secondDrawsLater = true, .byModule = true},
        // Fixed answers are kept while the plans stand: the second tone's new routine (which
        // draws) is asked again.
        {.name = "a second module drawing later with fixed answers", .answers = true, .groups = true,
         .drawing = 1, .secondDrawsLater = true, .fixedAnswers = true, .byModule = true},
        // (A kept answer takes the tone as never idle: its calls run and change nothing.)
        {.name = "fixed answers, an idle tone", .answers = true, .groups = true, .idleSecond = true,
         .fixedAnswers = true, .byModule = true},
        {.name = "an envelope that moves its ticks", .answers = true, .movesTicks = true, .byModule = true},
        // The voices' starts wait for the group: glides, pressure, bends and releases as voice by voice.
        {.name = "glides, pressure and the sustain pedal", .answers = true, .glides = true, .pressure = true,
         .byModule = true},
        {.name = "glides, pressure and the sustain pedal through group routines", .answers = true, .groups = true,
         .glides = true, .pressure = true, .byModule = true},
        // Held voices' starts keep their source values while what they are made from stays.
        {.name = "held notes under changes of tuning, bends and pressure", .answers = true, .groups = true,
         .tuning = true, .byModule = true},
        {.name = "held stacked notes under changes of tuning, bends and pressure", .answers = true, .groups = true,
         .tuning = true, .stacked = true, .byModule = true},
        // The output stage's group routine adds the lanes into the block's buses lane after lane.
        {.name = "an output stage's group routine", .stageGroup = true},
        {.name = "an output stage's group routine after group routines module by module", .answers = true,
         .groups = true, .muteSecond = true, .byModule = true, .stageGroup = true},
        // The voices' ends after the stage's group routine take the sources the envelope's run
        // took where it wrote them.
        {.name = "an output stage's group routine after an envelope that moves its ticks", .answers = true,
         .movesTicks = true, .byModule = true, .stageGroup = true},
        // The stage's group routine from block 50 on, after stages run lane by lane (whose lanes
        // keep the grouped module's output): a group over more ticks than the stage before it
        // left cleared clears its lanes' copies of that pair again.
        {.name = "an output stage's group routine from block 50 on", .answers = true, .byModule = true,
         .stageGroupFrom50 = true},
        // The voices' modules run once each, where the envelope's group routine finishes a voice.
        {.name = "an envelope's group routine counting its calls", .answers = true, .groups = true,
         .envelopeGroup = true, .byModule = true, .countingEnvelope = true},
        // Four sources of the voices' modules, with the circuit's eight the usual twelve that a
        // voice's end keeps: held voices through the output stage's group routine, whose ends
        // save only the four where their starts wrote the kept values again.
        {.name = "held notes through an output stage's group routine, an envelope of four sources",
         .answers = true, .groups = true, .tuning = true, .byModule = true, .stageGroup = true, .envelopeRows = 4},
        // Voices whose keys are up are released in the voice loop, the ones that join their
        // lanes there too.
        {.name = "held notes that the scheduler forgets", .answers = true, .groups = true, .byModule = true,
         .forgetsNotes = true},
        // Blocks of one tick later in their sub-block: the lanes share their rows' lines there
        // (each lane's values of the tick side by side), every row still the lane's own.
        {.name = "one-tick blocks at later ticks, held notes through an output stage's group routine",
         .answers = true, .groups = true, .tuning = true, .byModule = true, .stageGroup = true, .envelopeRows = 4,
         .laterTicks = true},
    };
    for (const Options& o : cases) {
        const Take reference = play(VC::RunMode::kReference, o);
        const Take grouped = play(VC::RunMode::kPlanned, o);
        EXPECT_EQ(reference.groupedVoices, 0) << o.name;
        EXPECT_GT(grouped.groupedVoices, 0) << o.name << ": the voices go through the filter's group routine";
        EXPECT_GT(grouped.partialBlocks, 0) << o.name << ": some groups should hold fewer than four voices";
        EXPECT_EQ(grouped.byModule, o.byModule) << o.name;
        EXPECT_EQ(grouped.byModuleFrom50, o.byModule && !o.secondDrawsLater) << o.name;
        EXPECT_EQ(reference.stageGroupLanes, 0) << o.name;
        EXPECT_EQ(grouped.stageGroupLanes,
                  o.stageGroup ? grouped.groupedVoices : o.stageGroupFrom50 ? grouped.groupedVoicesFrom50 : 0)
            << o.name;
        expectSameBlocks(grouped, reference, o.name);
    }
}

}  // namespace
