#include "synth/envelope/AM_EnvelopeVexa.h"

#include <array>
#include <cstring>

#include "engine/manager/AM_HostInfo.h"
#include "platform/AM_CpuFeatures.h"
#include "synth/AM_GateEvents.h"

namespace {

using Row = AM_ParamRow;

constexpr Row kRows[AM_EnvelopeVexa::kParameterCount] = {
    {"Mode", "Mode", 0, 0, 2, 2, 0x20},
    {"iMode", "InitMode", 0, 0, 2, 0, 0x20},
    {"sMode", "SustainMode", 0, 0, 8, 0, 0x20},
    {"init", "Init", 1, 0, 100, 0, 0xF},
    {"Atk", "Attack", 1, 0, 100, 0, 0xD},
    {"Dec", "Decay", 1, 0, 100, 50, 0xD},
    {"Sus", "Sustain", 1, 0, 100, 80, 0xF},
    {"SusT", "Fall/Rise", 1, -100, 100, 0, 0xF},
    {"Sus2", "Sustain2", 1, 0, 100, 0, 0xF},
    {"Rel", "Release", 1, 0, 100, 15, 0xF},
    {"Vel", "Velocity", 1, -100, 100, 0, 0xF},
    {"V2I", "Vel2I", 1, -100, 100, 0, 0x9},
    {"V2A", "Vel2A", 1, -100, 100, 0, 0x9},
    {"V2D", "Vel2D", 1, -100, 100, 0, 0x9},
    {"V2S", "Vel2S", 1, -100, 100, 0, 0xB},
    {"V2FR", "Vel2FR", 1, -100, 100, 0, 0xB},
    {"V2S2", "Vel2S2", 1, -100, 100, 0, 0xB},
    {"V2R", "Vel2R", 1, -100, 100, 0, 0xB},
    {"K2I", "Key2I", 1, -100, 100, 0, 0x9},
    {"K2A", "Key2A", 1, -100, 100, 0, 0x9},
    {"K2D", "Key2D", 1, -100, 100, 0, 0x9},
    {"K2S", "Key2S", 1, -100, 100, 0, 0xB},
    {"K2FR", "Key2FR", 1, -100, 100, 0, 0xB},
    {"K2S2", "Key2S2", 1, -100, 100, 0, 0xB},
    {"K2R", "Key2R", 1, -100, 100, 0, 0xB},
    {"Slope", "Slope", 1, -100, 100, -60, 0xF},
    {"TBase", "Timebase", 0, 0, 5, 0, 0},
};

// Value 2, the v-slope default, has no name: the list is one short of the range.
const AM_ValueName kModeNames[2] = {"quadric", "linear"};
const AM_ValueName kInitModeNames[3] = {"none", "Init", "Delay"};
const AM_ValueName kSustainModeNames[9] = {"none", "Sust2", "LoopA", "LoopD", "LoopS",
                                           "Rel25", "Rel50", "Rel75", "Re100"};
const AM_ValueName kTimeBaseNames[6] = {"8sX", "16sX", "10s", "1/4", "1/1", "4/1"};

const std::array<ParamInfo, AM_EnvelopeVexa::kParameterCount>& parameterTable() {
    static const std::array<ParamInfo, AM_EnvelopeVexa::kParameterCount> table = AM_makeParamTable(kRows);
    return table;
}

}  // namespace

AM_EnvelopeVexa::AM_EnvelopeVexa(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name) {
    categoryMask_ |= AM_Kind::kGateChain | AM_Kind::kAudioMixer;
    parameterCount_ = kParameterCount;
    modulatorCount_ = 1;
    valueSlotCount_ = 1;
}

AM_EnvelopeVexa::~AM_EnvelopeVexa() = default;

const ParamInfo* AM_EnvelopeVexa::getParameterInfo(int32_t index) {
    if (index < 0 || index >= kParameterCount)
        return nullptr;
    return &parameterTable()[static_cast<size_t>(index)];
}

int32_t AM_EnvelopeVexa::getValueStrings(int32_t index, const AM_ValueName** names) {
    const AM_ValueName* list = nullptr;
    int32_t count = 0;
    switch (index) {
    case 0: list = kModeNames; count = 2; break;
    case 1: list = kInitModeNames; count = 3; break;
    case 2: list = kSustainModeNames; count = 9; break;
    case 26: list = kTimeBaseNames; count = 6; break;
    default: break;
    }
    if (names != nullptr && count > 0)
        *names = list;
    return count;
}

void* AM_EnvelopeVexa::getParameterPointer(int32_t index) {
    EnvelopeSharedState* s = sharedState();
    if (s == nullptr || index < 0 || index >= kParameterCount)
        return nullptr;
    switch (index) {
    case 0: return &s->mode;
    case 1: return &s->initMode;
    case 2: return &s->sustainMode;
    case 10: return &s->velocity;
    case 25: return &s->slope;
    case 26: return &s->timeBase;
    default: break;
    }
    if (index <= 9)
        return &s->stageValue[index - 3];
    if (index <= 17)
        return &s->velocityAmount[index - 11];
    return &s->keyAmount[index - 18];
}

AM_ProcessCallback AM_EnvelopeVexa::getProcessCallback(AM_HostInfo*) {
    return AM_Platform::cpuFeatures().avx2 ? &renderCallbackAVX2 : &renderCallback;
}

AM_VoiceGroupCallback AM_EnvelopeVexa::getVoiceGroupCallback(AM_ProcessCallback routine) {
    if (routine == &renderCallback)
        return &renderVoices;
    if (routine == &renderCallbackAVX2)
        return &renderVoicesAVX2;
    return nullptr;
}

bool AM_EnvelopeVexa::voiceCallUse(AM_ProcessCallback routine, const AM_ModuleRecord&, const AM_HostInfo*, AM_VoiceCallUse& use) {
    if (routine != &renderCallback && routine != &renderCallbackAVX2)
        return false;
    use = AM_VoiceCallUse{};
    use.fixed = true;
    return true;
}

EnvelopeVoiceState* AM_EnvelopeVexa::voiceState(int32_t voice) {
    if (voiceState_ == nullptr || voice < 0 || voice >= replicaCount_)
        return nullptr;
    return reinterpret_cast<EnvelopeVoiceState*>(voiceState_ + static_cast<ptrdiff_t>(voice) * (replicaStride_ & ~3));
}

void AM_EnvelopeVexa::prepare() {
    for (int32_t v = 0; v < replicaCount_; ++v)
        if (EnvelopeVoiceState* state = voiceState(v))
            std::memset(static_cast<void*>(state), 0, sizeof(EnvelopeVoiceState));
}

void AM_EnvelopeVexa::getModSourceName(int32_t source, ModSourceName* out) {
    AM_AudioObject::getModSourceName(source, out);
    if (out == nullptr)
        return;
    out->flags = 0x590000;
    out->count = 1;
}

void AM_EnvelopeVexa::stateReady(AM_HostInfo*) {
    if (EnvelopeSharedState* s = sharedState())
        AM_EnvelopeCore::initShared(*s, firstModulator_);
}

void AM_EnvelopeVexa::processEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                                   AM_HostInfo*) {
    if (gateType == nullptr)
        return;
    if (EnvelopeVoiceState* state = voiceState(AM_gateVoiceIndex(voice)))
        AM_EnvelopeCore::postGate(*state, *gateType, velocity != nullptr ? *velocity : 0.0f,
                                  pitch != nullptr ? *pitch : 64.0f);
}

namespace {

using StageRender = void (*)(EnvelopeVoiceState&, const EnvelopeSharedState&, float*, int32_t, bool, int32_t*, double,
                             double);

using AM_EnvelopeCore::EnvelopeLane;
using VoicesRender = void (*)(const EnvelopeSharedState&, const EnvelopeLane*, int32_t, int32_t, bool, double, double);
using UnheldRender = void (*)(const EnvelopeSharedState&, const EnvelopeLane*, int32_t, int32_t, const uint32_t (&)[5],
                              double, double);

// Modulator m's running flag among flags (those of a block with modulatorCount), or null.
inline int32_t* runningFlagOf(int32_t* flags, int32_t modulatorCount, int32_t m) {
    return flags != nullptr && m > 0 && m < modulatorCount ? &flags[m] : nullptr;
}

// Whether the block uses the envelope's modulator.
inline bool activeIn(const AM_HostInfo& hostInfo, const EnvelopeSharedState& shared) {
    const float word = shared.activeWord == 0 ? hostInfo.activeModulators1 : hostInfo.activeModulators2;
    return (AM_modulatorBits(word) & shared.activeMask) != 0;
}

// 0 <= p, 0 <= q and p + q <= the ticks of a row.
inline bool tickRangeOk(int32_t p, int32_t q) {
    constexpr int32_t ticksPerRow = AM_HostInfo::kControlValuesPerRow / AM_EnvelopeCore::kValuesPerTick;
    return static_cast<uint32_t>(p) <= static_cast<uint32_t>(ticksPerRow) &&
           static_cast<uint32_t>(q) <= static_cast<uint32_t>(ticksPerRow - p);
}

// A call without a row: the values go to a scratch row. Out of line, so that the callback keeps
// no frame and ends with a jump to the stage render.
template <StageRender RenderStage>
[[gnu::noinline, gnu::cold]] void renderDiscarded(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared,
                                                  int32_t ticks, bool active, int32_t* runningFlag,
                                                  double sampleRate, double tempo) {
    float discard[AM_HostInfo::kControlValuesPerRow];
    if (!AM_EnvelopeCore::renderHeldTicks(voice, shared, discard, ticks, active, runningFlag))
        RenderStage(voice, shared, discard, AM_EnvelopeCore::kValuesPerTick * ticks, active, runningFlag, sampleRate,
                    tempo);
}

template <StageRender RenderStage>
[[gnu::noinline, gnu::cold]] void renderWithoutRow(EnvelopeVoiceState& voice, const EnvelopeSharedState& shared,
                                                   int32_t ticks, bool active, AM_HostInfo& hostInfo) {
    renderDiscarded<RenderStage>(voice, shared, ticks, active,
                                 runningFlagOf(hostInfo.rowFlags, hostInfo.modulatorCount, shared.modulatorIndex),
                                 hostInfo.sampleRate, hostInfo.tempo);
}

// The callback's work, compiled into each build of the callback with that build's stage render.
template <StageRender RenderStage>
[[gnu::always_inline]] inline void renderEnvelope(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                                  AM_HostInfo* hostInfo) {
    if (record == nullptr || record->state == nullptr || record->shared == nullptr || hostInfo == nullptr)
        return;
    auto& voice = *reinterpret_cast<EnvelopeVoiceState*>(record->state);
    const auto& shared = *reinterpret_cast<const EnvelopeSharedState*>(record->shared);
    const int32_t p = firstTick != nullptr ? *firstTick : 0;
    const int32_t q = tickCount != nullptr ? *tickCount : 0;
    const int32_t ticksPerRow = AM_HostInfo::kControlValuesPerRow / AM_EnvelopeCore::kValuesPerTick;
    const int32_t m = shared.modulatorIndex;

    const float word = shared.activeWord == 0 ? hostInfo->activeModulators1 : hostInfo->activeModulators2;
    const bool active = (AM_modulatorBits(word) & shared.activeMask) != 0;

    // 0 <= p, 0 <= q and p + q <= ticksPerRow.
    const bool rangeOk = static_cast<uint32_t>(p) <= static_cast<uint32_t>(ticksPerRow) &&
                         static_cast<uint32_t>(q) <= static_cast<uint32_t>(ticksPerRow - p);
    const int32_t ticks = rangeOk ? q : 0;
    if (hostInfo->modulationValues == nullptr || m <= 0 || !rangeOk ||
        (hostInfo->modulationRowCount > 0 && m >= hostInfo->modulationRowCount)) [[unlikely]] {
        renderWithoutRow<RenderStage>(voice, shared, ticks, active, *hostInfo);
        return;
    }
    // m and p are now known not to be negative: the row's offset is worked out in unsigned words.
    int32_t* const runningFlag =
        hostInfo->rowFlags != nullptr && m > 0 && m < hostInfo->modulatorCount ? &hostInfo->rowFlags[m] : nullptr;
    float* out = hostInfo->modulationValues + (static_cast<uint32_t>(m) * AM_HostInfo::kControlValuesPerRow +
                                               static_cast<uint32_t>(p) * AM_EnvelopeCore::kValuesPerTick);
    if (AM_EnvelopeCore::renderHeldTicks(voice, shared, out, ticks, active, runningFlag))
        return;
    RenderStage(voice, shared, out, AM_EnvelopeCore::kValuesPerTick * ticks, active, runningFlag, hostInfo->sampleRate,
                hostInfo->tempo);
}

// A lane of a group call that the group render does not take with the others (another shared
// state, no row, no record), as the render routine runs it on the lane's rows and flags. A lane
// writes only within its own rows: a modulator past them counts as one without a row.
template <VoicesRender RenderVoices, StageRender RenderStage>
[[gnu::noinline, gnu::cold]] void renderLaneAlone(int32_t p, int32_t q, const AM_VoiceLane& lane,
                                                  const AM_HostInfo& hostInfo) {
    const AM_ModuleRecord* record = lane.record;
    if (record == nullptr || record->state == nullptr || record->shared == nullptr)
        return;
    auto& voice = *reinterpret_cast<EnvelopeVoiceState*>(record->state);
    const auto& shared = *reinterpret_cast<const EnvelopeSharedState*>(record->shared);
    const int32_t m = shared.modulatorIndex;
    const bool rangeOk = tickRangeOk(p, q);
    const int32_t ticks = rangeOk ? q : 0;
    const bool active = activeIn(hostInfo, shared);
    int32_t* const runningFlag = runningFlagOf(lane.flags, hostInfo.modulatorCount, m);
    if (lane.rows == nullptr || m <= 0 || !rangeOk || m >= lane.rowCount ||
        (hostInfo.modulationRowCount > 0 && m >= hostInfo.modulationRowCount)) {
        renderDiscarded<RenderStage>(voice, shared, ticks, active, runningFlag, hostInfo.sampleRate, hostInfo.tempo);
        return;
    }
    const EnvelopeLane call{&voice,
                            lane.rows + (static_cast<uint32_t>(m) * AM_HostInfo::kControlValuesPerRow +
                                         static_cast<uint32_t>(p) * AM_EnvelopeCore::kValuesPerTick),
                            runningFlag};
    RenderVoices(shared, &call, 1, ticks, active, hostInfo.sampleRate, hostInfo.tempo);
}

// Every lane of a group call alone: a call whose first lane has no shared state, or whose group
// words give no row.
template <VoicesRender RenderVoices, StageRender RenderStage>
[[gnu::noinline, gnu::cold]] void renderLanesAlone(int32_t p, int32_t q, const AM_VoiceLane* lanes, int32_t count,
                                                   const AM_HostInfo& hostInfo) {
    for (int32_t i = 0; i < count && i < 4; ++i)
        renderLaneAlone<RenderVoices, RenderStage>(p, q, lanes[i], hostInfo);
}

// The lanes of a group call on one shared state that is active over whole ticks, as
// renderEnvelopeVoices takes them (see there): the held ones made here, the others to the group
// render together. Count: 4 for the build of a full group, whose lane loop unrolls; 0 for a
// group of count lanes (1 to 3). Ticks: 1 for the build of a one-tick call (q is 1), whose held
// lanes store their one tick without a loop; 0 for any tick count. offset: the row's and first
// tick's offset in a lane's rows; FlagOk: whether the modulator has a running flag (a constant,
// so that a lane's flag is its flags' word or null without a branch).
template <VoicesRender RenderVoices, UnheldRender RenderUnheld, StageRender RenderStage, int32_t Count,
          int32_t Ticks, bool FlagOk>
[[gnu::always_inline]] inline void renderHeldOrNot(int32_t p, int32_t q, const AM_VoiceLane* lanes, int32_t count,
                                                   const AM_HostInfo& hostInfo, const EnvelopeSharedState& shared,
                                                   uint32_t offset) {
    const int32_t n = Count > 0 ? Count : count;
    const int32_t m = shared.modulatorIndex;
    // The running flag's index, as an unsigned word made once (the caller has found m above 0).
    const size_t flagAt = static_cast<uint32_t>(m);
    const auto* const sharedWords = reinterpret_cast<const uint8_t*>(&shared);
    uint32_t words[5];
    AM_EnvelopeCore::heldWordsOf(shared, words);
    const AM_EnvelopeCore::HeldKey key = AM_EnvelopeCore::heldKeyOf(words);
    EnvelopeLane calls[4];
    EnvelopeLane* next = calls;
#pragma GCC unroll 4
    for (int32_t i = 0; i < n; ++i) {
        const AM_VoiceLane& lane = lanes[i];
        const AM_ModuleRecord* record = lane.record;
        if (record == nullptr || record->state == nullptr || record->shared != sharedWords || lane.rows == nullptr ||
            m >= lane.rowCount) [[unlikely]] {
            renderLaneAlone<RenderVoices, RenderStage>(p, q, lane, hostInfo);
            continue;
        }
        auto* const voice = reinterpret_cast<EnvelopeVoiceState*>(record->state);
        float* const out = lane.rows + offset;
        if (AM_EnvelopeCore::heldOn(*voice, key)) {
            AM_EnvelopeCore::fillTicks(out, Ticks > 0 ? Ticks : q, voice->lastOutput);
            if constexpr (FlagOk)
                if (lane.flags != nullptr)
                    lane.flags[flagAt] = 1;
            continue;
        }
        int32_t* runningFlag = nullptr;
        if constexpr (FlagOk)
            runningFlag = lane.flags != nullptr ? lane.flags + flagAt : nullptr;
        *next++ = EnvelopeLane{voice, out, runningFlag};
    }
    if (next != calls)
        RenderUnheld(shared, calls, static_cast<int32_t>(next - calls), q, words, hostInfo.sampleRate,
                     hostInfo.tempo);
}

// The group routine's work, compiled into each build with that build's renders. The lanes of the
// first lane's shared state (the planned record's, as every voice's is while the circuit runs a
// group) whose rows hold the envelope's row go to the group render together, the others alone. In
// a call that is active over whole ticks, the held lanes among them (the group render's held case,
// on the shared words read once) are made here, and only the others go to the group render.
template <VoicesRender RenderVoices, UnheldRender RenderUnheld, UnheldRender RenderUnheldTick, StageRender RenderStage>
[[gnu::always_inline]] inline void renderEnvelopeVoices(int32_t p, int32_t q, const AM_VoiceLane* lanes, int32_t count,
                                                        const AM_HostInfo* hostInfo) {
    if (lanes == nullptr || hostInfo == nullptr || count <= 0)
        return;
    const AM_ModuleRecord* first = lanes[0].record;
    const uint8_t* const sharedWords = first != nullptr ? first->shared : nullptr;
    if (sharedWords == nullptr) [[unlikely]] {
        renderLanesAlone<RenderVoices, RenderStage>(p, q, lanes, count, *hostInfo);
        return;
    }
    const auto& shared = *reinterpret_cast<const EnvelopeSharedState*>(sharedWords);
    const int32_t m = shared.modulatorIndex;
    // The checks of the render routine that depend on the group's words only, made once: a row in
    // the block's rows over a valid tick range (without one every lane goes alone), and a running
    // flag. The lane loop checks only each lane's own words.
    if (!tickRangeOk(p, q) || m <= 0 || (hostInfo->modulationRowCount > 0 && m >= hostInfo->modulationRowCount))
        [[unlikely]] {
        renderLanesAlone<RenderVoices, RenderStage>(p, q, lanes, count, *hostInfo);
        return;
    }
    const bool flagOk = m < hostInfo->modulatorCount;
    const uint32_t offset = static_cast<uint32_t>(m) * AM_HostInfo::kControlValuesPerRow +
                            static_cast<uint32_t>(p) * AM_EnvelopeCore::kValuesPerTick;
    EnvelopeLane calls[4];
    EnvelopeLane* next = calls;
    const bool active = activeIn(*hostInfo, shared);
    if (!active || q <= 0) [[unlikely]] {
        for (int32_t i = 0; i < count && i < 4; ++i) {
            const AM_VoiceLane& lane = lanes[i];
            const AM_ModuleRecord* record = lane.record;
            if (record == nullptr || record->state == nullptr || record->shared != sharedWords ||
                lane.rows == nullptr || m >= lane.rowCount) {
                renderLaneAlone<RenderVoices, RenderStage>(p, q, lane, *hostInfo);
                continue;
            }
            *next++ = EnvelopeLane{reinterpret_cast<EnvelopeVoiceState*>(record->state), lane.rows + offset,
                                   flagOk && lane.flags != nullptr ? lane.flags + m : nullptr};
        }
        if (next != calls)
            RenderVoices(shared, calls, static_cast<int32_t>(next - calls), q, active, hostInfo->sampleRate,
                         hostInfo->tempo);
        return;
    }
    if (!flagOk) [[unlikely]]
        renderHeldOrNot<RenderVoices, RenderUnheld, RenderStage, 0, 0, false>(p, q, lanes, count, *hostInfo, shared,
                                                                             offset);
    else if (count < 4)
        renderHeldOrNot<RenderVoices, RenderUnheld, RenderStage, 0, 0, true>(p, q, lanes, count, *hostInfo, shared,
                                                                            offset);
    else if (q == 1)
        renderHeldOrNot<RenderVoices, RenderUnheldTick, RenderStage, 4, 1, true>(p, 1, lanes, 4, *hostInfo, shared,
                                                                                offset);
    else
        renderHeldOrNot<RenderVoices, RenderUnheld, RenderStage, 4, 0, true>(p, q, lanes, 4, *hostInfo, shared,
                                                                            offset);
}

}  // namespace

void AM_EnvelopeVexa::renderVoices(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes, int32_t count,
                                   const AM_HostInfo* hostInfo) {
    renderEnvelopeVoices<&AM_EnvelopeCore::renderVoices, &AM_EnvelopeCore::renderUnheldVoices,
                         &AM_EnvelopeCore::renderUnheldTick, &AM_EnvelopeCore::renderStage>(firstTick, tickCount, lanes, count, hostInfo);
}

__attribute__((target("avx2,no-fma"))) void AM_EnvelopeVexa::renderVoicesAVX2(int32_t firstTick, int32_t tickCount,
                                                                               const AM_VoiceLane* lanes,
                                                                               int32_t count,
                                                                               const AM_HostInfo* hostInfo) {
    renderEnvelopeVoices<&AM_EnvelopeCore::renderVoicesAVX2, &AM_EnvelopeCore::renderUnheldVoicesAVX2,
                         &AM_EnvelopeCore::renderUnheldTickAVX2, &AM_EnvelopeCore::renderStageAVX2>(firstTick, tickCount, lanes, count, hostInfo);
}

void AM_EnvelopeVexa::renderCallback(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                     AM_HostInfo* hostInfo) {
    renderEnvelope<&AM_EnvelopeCore::renderStage>(firstTick, tickCount, record, hostInfo);
}

__attribute__((target("avx2,no-fma"))) void AM_EnvelopeVexa::renderCallbackAVX2(int32_t* firstTick,
                                                                                 int32_t* tickCount,
                                                                                 AM_ModuleRecord* record,
                                                                                 AM_HostInfo* hostInfo) {
    renderEnvelope<&AM_EnvelopeCore::renderStageAVX2>(firstTick, tickCount, record, hostInfo);
}
