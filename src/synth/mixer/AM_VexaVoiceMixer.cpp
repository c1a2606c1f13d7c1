#include "synth/mixer/AM_VexaVoiceMixer.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "engine/manager/AM_HostInfo.h"
#include "synth/AM_GateEvents.h"
#include "synth/mixer/AM_VoiceMixerFrames.h"

namespace {

using Row = AM_ParamRow;

constexpr Row kRows[AM_VexaVoiceMixer::kParameterCount] = {
    {"Gate1", "Gate1", 0, 0, 0, 0, 0x10110},
    {"Pan1", "Pan1", 1, -100, 100, 0, 0xB},
    {"PanMS1", "Pan Mod Src1", 0, 0, 0, 0, 0x10},
    {"PanMD1", "Pan Mod Dpt1", 1, -100, 100, 0, 0xB},
    {"Vol1", "Volume1", 1, 0, 100, 50, 0xB},
    {"VCA1", "VCA1", 0, 0, 0, 0, 0x500010},
    {"ModSrc1", "Modulation1", 0, 0, 0, 0, 0x10},
    {"ModDpt1", "Mod Depth1", 1, -100, 100, 0, 0xB},
    {"Send1", "Send1", 1, 0, 100, 0, 0xB},
    {"SnSrc1", "SendMod1", 0, 0, 0, 0, 0x10},
    {"SnDpt1", "SendDepth1", 1, -100, 100, 0, 0xB},
    {"AttS", "AttackSmooth", 0, 0, 1, 1, 0},
};

// The VCA selector's source number goes through the source-to-modulator table.
constexpr uint32_t kTranslatedSource = 0x400000;

const std::array<ParamInfo, AM_VexaVoiceMixer::kParameterCount> kTable = [] {
    std::array<ParamInfo, AM_VexaVoiceMixer::kParameterCount> t;
    for (size_t i = 0; i < t.size(); ++i) {
        const Row& r = kRows[i];
        ParamInfo info(r.shortName, r.longName, r.type, r.minValue, r.maxValue, r.defaultValue, "");
        info.flags = r.flags;
        t[i] = info;
    }
    return t;
}();

// The rows of the modulators: modulator m has one for 1 <= m < the row count (the modulator
// count where the record gives no row count); "none" (0) and other numbers have none.
struct Rows {
    const float* values;
    uint32_t limit;  // the row count - 1, 0 without rows
    explicit Rows(const AM_HostInfo* h) : values(h->modulationValues) {
        const int32_t rows = h->modulationRowCount > 0 ? h->modulationRowCount : h->modulatorCount;
        limit = values != nullptr && rows > 1 ? static_cast<uint32_t>(rows - 1) : 0u;
    }
    const float* of(int32_t modulator) const {
        return static_cast<uint32_t>(modulator) - 1u < limit ? values + AM_HostInfo::kControlValuesPerRow * modulator
                                                             : nullptr;
    }
};

// The row of a modulator, or null for "none" and numbers without a row (the whole render's
// form of Rows::of).
const float* rowOf(const AM_HostInfo* h, int32_t modulator) {
    if (h->modulationValues == nullptr || modulator <= 0)
        return nullptr;
    const int32_t rows = h->modulationRowCount > 0 ? h->modulationRowCount : h->modulatorCount;
    if (modulator >= rows)
        return nullptr;
    return h->modulationValues + AM_HostInfo::kControlValuesPerRow * modulator;
}

float* busOf(const AM_HostInfo* h, int32_t bus) {
    return h->channelBuffers != nullptr && bus >= 0 ? h->channelBuffers + AM_HostInfo::kBusFrames * bus : nullptr;
}

}  // namespace

AM_VexaVoiceMixer::AM_VexaVoiceMixer(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name) {
    categoryMask_ |= AM_Kind::kGateChain | AM_Kind::kAudioModulator;
    parameterCount_ = kParameterCount;
}

AM_VexaVoiceMixer::~AM_VexaVoiceMixer() = default;

const ParamInfo* AM_VexaVoiceMixer::getParameterInfo(int32_t index) {
    if (index < 0 || index >= kParameterCount)
        return nullptr;
    static_assert(kRows[5].flags & kTranslatedSource);
    return &kTable[static_cast<size_t>(index)];
}

void* AM_VexaVoiceMixer::getParameterPointer(int32_t index) {
    VoiceMixerSharedState* s = sharedState();
    if (s == nullptr)
        return nullptr;
    switch (index) {
    case 0: return &s->gate;
    case 1: return &s->pan[0];
    case 2: return &s->panModSource[0];
    case 3: return &s->panModDepth[0];
    case 4: return &s->volume[0];
    case 5: return &s->vcaSource[0];
    case 6: return &s->modSource[0];
    case 7: return &s->modDepth[0];
    case 8: return &s->send1;
    case 9: return &s->send1Source;
    case 10: return &s->send1Depth;
    case 11: return &s->attackSmooth;
    default: return nullptr;
    }
}

AM_ProcessCallback AM_VexaVoiceMixer::getProcessCallback(AM_HostInfo* hostInfo) {
    return callbackFor(AM_VoiceMixerCore::kernelFor(hostInfo != nullptr ? hostInfo->processorLevel : 1));
}

AM_ProcessCallback AM_VexaVoiceMixer::callbackFor(AM_VoiceMixerCore::Kernel kernel) {
    switch (kernel) {
    case AM_VoiceMixerCore::Kernel::kAVX2: return &renderAVX2;
    case AM_VoiceMixerCore::Kernel::kSSE2: return &renderSSE2;
    default: return &renderCallback;
    }
}

VoiceMixerState* AM_VexaVoiceMixer::voiceState(int32_t voice) {
    if (voiceState_ == nullptr || voice < 0 || voice >= replicaCount_)
        return nullptr;
    return reinterpret_cast<VoiceMixerState*>(voiceState_ + static_cast<ptrdiff_t>(voice) * (replicaStride_ & ~3));
}

void AM_VexaVoiceMixer::prepare() {
    for (int32_t v = 0; v < replicaCount_; ++v)
        if (VoiceMixerState* state = voiceState(v))
            AM_VoiceMixerCore::prepare(*state);
}

void AM_VexaVoiceMixer::stateReady(AM_HostInfo*) {
    if (VoiceMixerState* first = voiceState(0))
        first->reset = 1;
    if (VoiceMixerSharedState* s = sharedState())
        s->outputBusBase = outputBusBase_;
}

void AM_VexaVoiceMixer::processEvent(AM_VoiceSlot* voice, int32_t* gateType, float*, float*, AM_HostInfo*) {
    if (gateType == nullptr)
        return;
    if (VoiceMixerState* state = voiceState(AM_gateVoiceIndex(voice)))
        AM_VoiceMixerCore::gateEvent(*state, *gateType);
}


namespace {

// The modulator the VCA selector names: its value goes through the via table to a source number
// (it counts over the via sources), and that through the source-to-modulator table (identity
// without one); 0 for none.
int32_t vcaModulatorOf(const AM_HostInfo* h, int32_t source) {
    if (h->viaTable != nullptr && source > 0 && source < h->modulatorCount)
        source = h->viaTable[source];
    if (source > 0 && source < h->modulatorCount)
        return h->sourceToModulator != nullptr ? h->sourceToModulator[source] : source;
    return 0;
}
// vcaModulatorOf with each range test of a source (1 .. modulator count - 1) in one unsigned
// compare, and the table entries it went through.
struct VcaLookup {
    int32_t modulator;
    const int32_t* viaEntry;
    const int32_t* mapEntry;
};
inline VcaLookup vcaLookupOf(const AM_HostInfo* h, int32_t source) {
    const uint32_t limit = h->modulatorCount > 1 ? static_cast<uint32_t>(h->modulatorCount - 1) : 0u;
    VcaLookup found{0, nullptr, nullptr};
    if (h->viaTable != nullptr && static_cast<uint32_t>(source) - 1u < limit) {
        found.viaEntry = h->viaTable + source;
        source = *found.viaEntry;
    }
    if (static_cast<uint32_t>(source) - 1u < limit) {
        if (h->sourceToModulator != nullptr) {
            found.mapEntry = h->sourceToModulator + source;
            source = *found.mapEntry;
        }
        found.modulator = source;
    }
    return found;
}

inline int32_t vcaModulatorOfHeld(const AM_HostInfo* h, int32_t source) { return vcaLookupOf(h, source).modulator; }

inline bool runs(const AM_HostInfo* h, const float* row, int32_t modulator) {
    return row != nullptr && h->rowFlags != nullptr && modulator < h->modulatorCount && h->rowFlags[modulator] != 0;
}

// The rows of a held call, looked up where it uses them.
struct HeldRows {
    Rows rows;
    const AM_HostInfo* host;
    const VoiceMixerSharedState& shared;
    const float* panRow() const { return rows.of(shared.panModSource[0]); }
    const float* modRow() const { return rows.of(shared.modSource[0]); }
    const float* vcaRow() const {
        const int32_t modulator = vcaModulatorOfHeld(host, shared.vcaSource[0]);
        const float* const row = rows.of(modulator);
        return runs(host, row, modulator) ? row : nullptr;
    }
    const float* send1Row() const { return rows.of(shared.send1Source); }
    const float* send2Row() const { return rows.of(shared.send2Source); }
};

// The whole render of one call: every bus and row looked up on its own.
template <AM_VoiceMixerCore::Kernel kKernel>
[[gnu::noinline]] void renderAll(VoiceMixerState& voice, const VoiceMixerSharedState& shared, AM_ModuleRecord* record,
                                 AM_HostInfo* hostInfo, int32_t firstTick, int32_t tickCount) {
    AM_VoiceMixerIO io;
    const int32_t input = record->inputChannel;
    const int32_t base = shared.outputBusBase;
    io.inputLeft = busOf(hostInfo, input);
    io.inputRight = busOf(hostInfo, input + 1);
    io.dry[0] = busOf(hostInfo, base);
    io.dry[1] = busOf(hostInfo, base + 1);
    io.send1[0] = busOf(hostInfo, base + 2);
    io.send1[1] = busOf(hostInfo, base + 3);
    io.send2[0] = busOf(hostInfo, base + 4);
    io.send2[1] = busOf(hostInfo, base + 5);
    io.panRow = rowOf(hostInfo, shared.panModSource[0]);
    io.modRow = rowOf(hostInfo, shared.modSource[0]);
    io.send1Row = rowOf(hostInfo, shared.send1Source);
    io.send2Row = rowOf(hostInfo, shared.send2Source);
    const int32_t vcaModulator = vcaModulatorOf(hostInfo, shared.vcaSource[0]);
    io.vcaRow = rowOf(hostInfo, vcaModulator);
    io.vcaRunning = runs(hostInfo, io.vcaRow, vcaModulator);
    voice.verdict.kept = 0;
    if (AM_VoiceMixerCore::renderAll(voice, shared, io, firstTick, tickCount, kKernel))
        std::atomic_ref<int32_t>(record->flags).fetch_or(AM_VexaVoiceMixer::kSilentFlag, std::memory_order_relaxed);
}

// After a held call: keeps what it found where the next call's tests depend only on words (no
// send source or level, no pan row); otherwise keeps nothing.
[[gnu::noinline]] void keepVerdict(VoiceMixerState& voice, const VoiceMixerSharedState& shared,
                                   const AM_HostInfo* h) {
    HeldVerdict& v = voice.verdict;
    v.kept = 0;
    const Rows rows(h);
    if ((shared.send1Source | shared.send2Source) != 0 ||
        !AM_VoiceMixerCore::allZero(shared.send1, shared.send2, 0.0f, 0.0f) ||
        rows.of(shared.panModSource[0]) != nullptr)
        return;
    const VcaLookup vca = vcaLookupOf(h, shared.vcaSource[0]);
    v.vcaModulator = vca.modulator;
    v.modModulator = rows.of(shared.modSource[0]) != nullptr ? shared.modSource[0] : 0;
    v.fadeGain = std::bit_cast<uint32_t>(voice.fadeGain);
    v.rowCount = h->modulationRowCount;
    v.modulatorCount = h->modulatorCount;
    v.viaTable = h->viaTable;
    v.sourceToModulator = h->sourceToModulator;
    v.rowFlags = h->rowFlags;
    v.viaEntry = vca.viaEntry;
    v.mapEntry = vca.mapEntry;
    v.viaValue = vca.viaEntry != nullptr ? *vca.viaEntry : 0;
    v.mapValue = vca.mapEntry != nullptr ? *vca.mapEntry : 0;
    std::memcpy(v.shared, &shared, sizeof v.shared);
    v.kept = 1;
}

// The shared words of a verdict, in one pass of AVX2 compares.
VEXA_AVX2 inline bool sameSharedWords(const HeldVerdict& v, const VoiceMixerSharedState& shared) {
    const auto* a = reinterpret_cast<const __m256i*>(v.shared);
    const auto* b = reinterpret_cast<const __m256i*>(&shared);
    const __m256i d0 = _mm256_xor_si256(_mm256_loadu_si256(a), _mm256_loadu_si256(b));
    const __m256i d1 = _mm256_xor_si256(_mm256_loadu_si256(a + 1), _mm256_loadu_si256(b + 1));
    const __m256i d2 = _mm256_xor_si256(_mm256_loadu_si256(a + 2), _mm256_loadu_si256(b + 2));
    const __m256i d3 = _mm256_xor_si256(_mm256_loadu_si256(a + 3), _mm256_loadu_si256(b + 3));
    __m256i diff = _mm256_or_si256(_mm256_or_si256(d0, d1), _mm256_or_si256(d2, d3));
    const __m128i tail = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4)));
    diff = _mm256_or_si256(diff, _mm256_zextsi128_si256(tail));
    return _mm256_testz_si256(diff, diff) != 0;
}
static_assert(HeldVerdict::kSharedWords * sizeof(uint32_t) == 4 * sizeof(__m256i) + sizeof(__m128i));

// A voice still held with the words of its verdict: mixes it into the buses buses() gives and
// returns true.
template <AM_VoiceMixerCore::HeldFrames kMix, class Buses>
[[gnu::always_inline]] inline bool renderAgain(VoiceMixerState& voice, const VoiceMixerSharedState& shared,
                                                         const Buses& buses,
                                                         const AM_HostInfo* h, int32_t first, int32_t ticks) {
    const HeldVerdict& v = voice.verdict;
    if (v.kept == 0 || !AM_VoiceMixerCore::validRange(first, ticks) || (voice.reset | voice.fadeCountdown) != 0 ||
        !AM_VoiceMixerCore::allZero(0.0f, 0.0f, voice.send1Level, voice.send2Level) ||
        std::bit_cast<uint32_t>(voice.fadeGain) != v.fadeGain || h->modulationRowCount != v.rowCount ||
        h->modulatorCount != v.modulatorCount || h->viaTable != v.viaTable ||
        h->sourceToModulator != v.sourceToModulator || h->rowFlags != v.rowFlags ||
        h->modulationValues == nullptr || !sameSharedWords(v, shared))
        return false;
    if ((v.viaEntry != nullptr && *v.viaEntry != v.viaValue) || (v.mapEntry != nullptr && *v.mapEntry != v.mapValue) ||
        v.rowFlags[v.vcaModulator] == 0)
        return false;
    const float* const rows = h->modulationValues;
    constexpr size_t kRow = AM_HostInfo::kControlValuesPerRow;
    AM_VoiceMixerCore::mixHeldCall<kMix>(voice, shared, buses(), rows + kRow * static_cast<uint32_t>(v.vcaModulator),
                                         v.modModulator != 0 ? rows + kRow * static_cast<uint32_t>(v.modModulator)
                                                             : nullptr,
                                         first, ticks);
    return true;
}

// One call: a held voice takes the short path (the buses as pairs side by side in the bus
// area), every other call the whole render.
template <AM_VoiceMixerCore::Kernel kKernel, AM_VoiceMixerCore::HeldFrames kMix, bool kVerdict = false>
[[gnu::always_inline]] inline void renderCall(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                              AM_HostInfo* hostInfo) {
    if (record == nullptr || record->state == nullptr || record->shared == nullptr || hostInfo == nullptr ||
        firstTick == nullptr || tickCount == nullptr)
        return;
    auto& voice = *reinterpret_cast<VoiceMixerState*>(record->state);
    const auto& shared = *reinterpret_cast<const VoiceMixerSharedState*>(record->shared);
    const int32_t first = *firstTick, ticks = *tickCount;

    float* const buses = hostInfo->channelBuffers;
    const int32_t base = shared.outputBusBase;
    if (buses != nullptr && base >= 0) {
        // Offsets as unsigned words: the channel and bus base are not negative.
        constexpr size_t kFrames = AM_HostInfo::kBusFrames;
        float* const input = buses + kFrames * record->inputChannel;
        float* const dry = buses + kFrames * static_cast<uint32_t>(base);
        // The four buses, made where the mix takes them.
        const auto busesOf = [=] { return AM_VoiceMixerCore::HeldBuses{input, input + kFrames, dry, dry + kFrames}; };
        if constexpr (kVerdict) {
            if (renderAgain<kMix>(voice, shared, busesOf, hostInfo, first, ticks))
                return;
        }
        if (AM_VoiceMixerCore::renderHeld<kMix>(voice, shared, busesOf(), HeldRows{Rows(hostInfo), hostInfo, shared},
                                                first, ticks)) {
            if constexpr (kVerdict)
                keepVerdict(voice, shared, hostInfo);
            return;
        }
    }
    renderAll<kKernel>(voice, shared, record, hostInfo, first, ticks);
}

}  // namespace

void AM_VexaVoiceMixer::renderCallback(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                       AM_HostInfo* hostInfo) {
    using AM_VoiceMixerCore::Kernel;
    renderCall<Kernel::kPlain, AM_VoiceMixerCore::kHeldFrames<Kernel::kPlain>>(firstTick, tickCount, record,
                                                                                hostInfo);
}

void AM_VexaVoiceMixer::renderSSE2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                   AM_HostInfo* hostInfo) {
    using AM_VoiceMixerCore::Kernel;
    renderCall<Kernel::kSSE2, AM_VoiceMixerCore::kHeldFrames<Kernel::kSSE2>>(firstTick, tickCount, record, hostInfo);
}

// The held frame loop inline.
[[gnu::flatten]] VEXA_AVX2 void AM_VexaVoiceMixer::renderAVX2(int32_t* firstTick, int32_t* tickCount,
                                                              AM_ModuleRecord* record, AM_HostInfo* hostInfo) {
    renderCall<AM_VoiceMixerCore::Kernel::kAVX2, &AM_VoiceMixerCore::mixHeldFrames, true>(firstTick, tickCount,
                                                                                         record, hostInfo);
}
