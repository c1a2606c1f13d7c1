#include "synth/mixer/AM_VexaVoiceMixer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <type_traits>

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
    AM_VoiceMixerCore::dropVerdict(voice.verdict);
    if (AM_VoiceMixerCore::renderAll(voice, shared, io, firstTick, tickCount, kKernel))
        std::atomic_ref<int32_t>(record->flags).fetch_or(AM_VexaVoiceMixer::kSilentFlag, std::memory_order_relaxed);
}

// A stamp no verdict has had before (see HeldVerdict): verdicts are made on the threads that
// render voices, so the count is shared.
std::atomic<uint64_t> verdictStamps{0};
inline uint64_t newVerdictStamp() { return verdictStamps.fetch_add(1, std::memory_order_relaxed) + 1; }

// After a held call: keeps what it found where the next call's tests depend only on words (no
// send source or level, no pan row); otherwise keeps nothing.
[[gnu::noinline]] void keepVerdict(VoiceMixerState& voice, const VoiceMixerSharedState& shared,
                                   const AM_HostInfo* h) {
    HeldVerdict& v = voice.verdict;
    AM_VoiceMixerCore::dropVerdict(v);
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
    const auto* const words = reinterpret_cast<const uint32_t*>(&shared);
    for (int32_t i = 0; i < HeldVerdict::kSharedWords; ++i)
        v.shared[i] = words[HeldVerdict::kSharedWordAt[i]];
    v.stamp = newVerdictStamp();
    v.kept = 1;
}

// The shared words a verdict keeps (HeldVerdict::kSharedWordAt), as two rows of eight: the first
// channel's words out of four rows by two interleaves, then words 28 .. 35 as they lie.
struct SharedRows {
    __m256i first, last;
};
VEXA_AVX2 inline SharedRows sharedRowsOf(const VoiceMixerSharedState& shared) {
    const auto* const w = reinterpret_cast<const uint32_t*>(&shared);
    // Words 1, 9, 2, 10 | 5, 13, 6, 14 and 17, 25, 18, 26 | 21, 29, 22, 30, then their first
    // halves: 1, 9, 17, 25 | 5, 13, 21, 29.
    const __m256i low = _mm256_unpacklo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 1)),
                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 9)));
    const __m256i high = _mm256_unpacklo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 17)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 25)));
    return {_mm256_unpacklo_epi64(low, high), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 28))};
}
static_assert(HeldVerdict::kSharedWordAt[0] == 1 && HeldVerdict::kSharedWordAt[1] == 9 &&
              HeldVerdict::kSharedWordAt[4] == 5 && HeldVerdict::kSharedWordAt[7] == 29 &&
              HeldVerdict::kSharedWordAt[8] == 28 && HeldVerdict::kSharedWordAt[15] == 35 &&
              sizeof(VoiceMixerSharedState) >= 36 * sizeof(uint32_t));

// The shared words of a verdict, in two AVX2 compares.
VEXA_AVX2 inline bool sameSharedWords(const HeldVerdict& v, const VoiceMixerSharedState& shared) {
    const auto* a = reinterpret_cast<const __m256i*>(v.shared);
    const SharedRows b = sharedRowsOf(shared);
    const __m256i diff = _mm256_or_si256(_mm256_xor_si256(_mm256_loadu_si256(a), b.first),
                                         _mm256_xor_si256(_mm256_loadu_si256(a + 1), b.last));
    return _mm256_testz_si256(diff, diff) != 0;
}
static_assert(HeldVerdict::kSharedWords * sizeof(uint32_t) == 2 * sizeof(__m256i));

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

// ---- The voice group ----

// A lane the group's held path does not take: the process routine on the block's buses, with the
// lane's input pair over the call's frames copied in and, as the routine leaves it, back (the
// block's copy cleared again), and the lane's rows and flags (a note start, a fade, a send, a
// lane on other settings).
template <AM_ProcessCallback kRoutine>
[[gnu::noinline]] void renderAlone(int32_t firstTick, int32_t tickCount, const AM_VoiceLane& lane,
                                   const AM_HostInfo* h) {
    AM_HostInfo host = *h;
    host.modulationValues = lane.rows;
    host.rowFlags = lane.flags;
    const AM_ModuleRecord* const record = lane.record;
    if (record == nullptr || lane.buses == nullptr || h->channelBuffers == nullptr ||
        record->inputChannel < 0 || record->inputChannel + 2 > AM_HostInfo::kMaxBusChannels) {
        kRoutine(&firstTick, &tickCount, lane.record, &host);
        return;
    }
    constexpr int32_t kFrames = AM_HostInfo::kBusFrames;
    const int32_t from = std::clamp(AM_VoiceMixerCore::kTickFrames * firstTick, 0, kFrames);
    const int32_t to = std::clamp(AM_VoiceMixerCore::kTickFrames * (firstTick + tickCount), from, kFrames);
    float* const own = lane.buses + size_t{kFrames} * static_cast<uint32_t>(record->inputChannel);
    float* const block = h->channelBuffers + size_t{kFrames} * static_cast<uint32_t>(record->inputChannel);
    for (int32_t c = 0; c < 2; ++c)
        std::copy(own + kFrames * c + from, own + kFrames * c + to, block + kFrames * c + from);
    kRoutine(&firstTick, &tickCount, lane.record, &host);
    for (int32_t c = 0; c < 2; ++c) {
        std::copy(block + kFrames * c + from, block + kFrames * c + to, own + kFrames * c + from);
        std::fill(block + kFrames * c + from, block + kFrames * c + to, 0.0f);
    }
}

// What the held calls of a group share, found once from the shared settings and the block's
// record: renderHeld's tests that read nothing of the voice, and the rows it takes (as offsets
// into a lane's rows; with the lane's rows present, whether a modulator has a row depends only
// on the block's row count).
struct GroupHeld {
    bool held = false;    // the group's calls may be held: a valid range, the sends unset, a VCA row
    bool panRow = false;  // the pan follows a row (its value then is the lane's)
    bool modRow = false;
    int32_t vcaModulator = 0;
    size_t vcaAt = 0, modAt = 0, panAt = 0;
    float depth = 0.0f;   // the modulation depth of the VCA
    VcaLookup vca{};
    // The call's frames, and the offsets of its first frame in an input and in the dry pair.
    int32_t frames = 0;
    size_t frameAt = 0, dryAt = 0;
};

// The rest of a held group's fields, from its VCA modulator and whether the modulation and pan
// rows are there. (Offsets as unsigned words: the range is valid, the modulators above 0, the bus
// base not negative.)
[[gnu::always_inline]] inline void placeGroupHeld(GroupHeld& g, const VoiceMixerSharedState& shared,
                                                  int32_t firstTick, int32_t tickCount) {
    constexpr size_t kRow = AM_HostInfo::kControlValuesPerRow;
    const size_t firstValue = size_t{AM_VoiceMixerCore::kTickFrames / AM_VoiceMixerCore::kFramesPerValue} *
                              static_cast<uint32_t>(firstTick);
    g.vcaAt = kRow * static_cast<uint32_t>(g.vcaModulator) + firstValue;
    g.modAt = kRow * static_cast<uint32_t>(shared.modSource[0]) + firstValue;
    g.depth = shared.modDepth[0] * 0.01f;
    g.frames = AM_VoiceMixerCore::kTickFrames * tickCount;
    g.frameAt = size_t{AM_VoiceMixerCore::kTickFrames} * static_cast<uint32_t>(firstTick);
    g.dryAt = size_t{AM_HostInfo::kBusFrames} * static_cast<uint32_t>(shared.outputBusBase) + g.frameAt;
    g.panAt = kRow * static_cast<uint32_t>(shared.panModSource[0]);
}

inline GroupHeld groupHeldOf(const VoiceMixerSharedState& shared, const AM_HostInfo* h, int32_t firstTick,
                             int32_t tickCount) {
    GroupHeld g;
    using AM_VoiceMixerCore::allZero;
    if (!AM_VoiceMixerCore::validRange(firstTick, tickCount) || shared.outputBusBase < 0 || h->channelBuffers == nullptr ||
        (shared.send1Source | shared.send2Source) != 0 || !allZero(shared.send1, shared.send2, 0.0f, 0.0f))
        return g;
    const int32_t rows = h->modulationRowCount > 0 ? h->modulationRowCount : h->modulatorCount;
    const uint32_t limit = rows > 1 ? static_cast<uint32_t>(rows - 1) : 0u;
    const auto hasRow = [limit](int32_t modulator) { return static_cast<uint32_t>(modulator) - 1u < limit; };
    g.vca = vcaLookupOf(h, shared.vcaSource[0]);
    const int32_t vca = g.vca.modulator;
    if (!hasRow(vca) || vca >= h->modulatorCount)
        return g;
    g.held = true;
    g.vcaModulator = vca;
    g.modRow = hasRow(shared.modSource[0]);
    g.panRow = hasRow(shared.panModSource[0]);
    placeGroupHeld(g, shared, firstTick, tickCount);
    return g;
}

// The group as a voice's verdict found it: where the verdict's words are the call's
// (renderAgain's tests of words, without the running flags, which are each lane's), every lookup
// of groupHeldOf comes out as it did for the call that kept the verdict (a held call: sends
// unset, a VCA row, no pan row), and makeGroupVerdict would write the verdict's words, but for
// the fade gain and flags, which each lane sets. Not held for any other call.
VEXA_AVX2 inline GroupHeld groupHeldAgain(const HeldVerdict& v, const VoiceMixerSharedState& shared,
                                          const AM_HostInfo* h, int32_t firstTick, int32_t tickCount) {
    GroupHeld g;
    if (v.kept == 0 || !AM_VoiceMixerCore::validRange(firstTick, tickCount) || h->channelBuffers == nullptr ||
        h->modulationRowCount != v.rowCount || h->modulatorCount != v.modulatorCount || h->viaTable != v.viaTable ||
        h->sourceToModulator != v.sourceToModulator || !sameSharedWords(v, shared))
        return g;
    if ((v.viaEntry != nullptr && *v.viaEntry != v.viaValue) || (v.mapEntry != nullptr && *v.mapEntry != v.mapValue))
        return g;
    g.held = true;
    g.vcaModulator = v.vcaModulator;
    g.modRow = v.modModulator != 0;
    g.panRow = false;
    placeGroupHeld(g, shared, firstTick, tickCount);
    return g;
}

// The shared words of a verdict, as keepVerdict copies them.
VEXA_AVX2 inline void copySharedWords(HeldVerdict& v, const VoiceMixerSharedState& shared) {
    auto* const to = reinterpret_cast<__m256i*>(v.shared);
    const SharedRows rows = sharedRowsOf(shared);
    _mm256_storeu_si256(to, rows.first);
    _mm256_storeu_si256(to + 1, rows.last);
}

// The verdict a held call of the group keeps, but for the voice's fade gain and the lane's
// running flags: keepVerdict's words (a verdict that renderAgain takes holds the same words).
inline void makeGroupVerdict(HeldVerdict& v, const VoiceMixerSharedState& shared, const GroupHeld& g,
                             const AM_HostInfo* h) {
    v.kept = 1;
    v.vcaModulator = g.vcaModulator;
    v.modModulator = g.modRow ? shared.modSource[0] : 0;
    v.fadeGain = 0;
    v.rowCount = h->modulationRowCount;
    v.modulatorCount = h->modulatorCount;
    v.viaTable = h->viaTable;
    v.sourceToModulator = h->sourceToModulator;
    v.rowFlags = nullptr;
    v.viaEntry = g.vca.viaEntry;
    v.mapEntry = g.vca.mapEntry;
    v.viaValue = g.vca.viaEntry != nullptr ? *g.vca.viaEntry : 0;
    v.mapValue = g.vca.mapEntry != nullptr ? *g.vca.mapEntry : 0;
    v.stamp = newVerdictStamp();
    copySharedWords(v, shared);
}

// A voice's verdict: the group's, with the voice's fade gain and the lane's flags. A verdict of
// the group's stamp holds the group's words already (the usual held voice, whose last call
// kept the same verdict): it takes the three words of its own alone.
VEXA_AVX2 inline void keepGroupVerdict(HeldVerdict& to, const HeldVerdict& from, float fadeGain,
                                       const int32_t* rowFlags) {
    if (to.stamp == from.stamp) {
        to.kept = from.kept;
        to.fadeGain = std::bit_cast<uint32_t>(fadeGain);
        to.rowFlags = rowFlags;
        return;
    }
    static_assert(sizeof(HeldVerdict) > 4 * sizeof(__m256i) && sizeof(HeldVerdict) <= 5 * sizeof(__m256i));
    auto* const out = reinterpret_cast<unsigned char*>(&to);
    const auto* const in = reinterpret_cast<const unsigned char*>(&from);
    constexpr size_t kLast = sizeof(HeldVerdict) - sizeof(__m256i);
    for (size_t at = 0; at < 4 * sizeof(__m256i); at += sizeof(__m256i))
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + kLast),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + kLast)));
    to.fadeGain = std::bit_cast<uint32_t>(fadeGain);
    to.rowFlags = rowFlags;
}

// The lanes of a group that may be held (kPanRow: the pan follows a row): a held lane
// (renderHeld's tests pass on its voice, rows and flags) is mixed here with the group's lookups
// and, where kRoutine keeps one, given the verdict keepVerdict would write; every other lane goes
// through kRoutine. Lanes are rendered in order. (kModRow: g.modRow, as a constant, so that no lane
// asks again which modulation row it mixes.)
template <AM_VoiceMixerCore::HeldFrames kMix, bool kVerdict, AM_ProcessCallback kRoutine, bool kPanRow,
          bool kModRow>
[[gnu::always_inline]] inline void renderHeldLanes(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes,
                                                   int32_t count, const AM_HostInfo* h,
                                                   const VoiceMixerSharedState& shared, const GroupHeld& g,
                                                   const HeldVerdict& verdict) {
    constexpr size_t kFrames = AM_HostInfo::kBusFrames;
    // The dry pair is the block's for every lane (read once: the verdict's word copies below may
    // write anywhere, as far as the compiler knows, and would have it read again lane by lane).
    float* const dry = h->channelBuffers + g.dryAt;
    // The group's stamp, read once too (the lanes before the last write other voices' verdicts).
    const uint64_t stamp = verdict.stamp;
    // The AVX2 loop without a modulation row takes each VCA value's factor made once for the lanes.
    // (Compared as template arguments: an instrumented build does not fold a comparison of two
    // functions' addresses into a constant.)
    constexpr bool kUnmodulated =
        !kModRow && std::is_same_v<std::integral_constant<decltype(kMix), kMix>,
                                   std::integral_constant<decltype(kMix), &AM_VoiceMixerCore::mixHeldFrames>>;
    const __m128 scale = AM_VoiceMixerCore::unmodulatedScale(g.depth);
    for (int32_t i = 0; i < count; ++i) {
        const AM_VoiceLane& lane = lanes[i];
        AM_ModuleRecord* const record = lane.record;
        if (record == nullptr || record->state == nullptr ||
            record->shared != reinterpret_cast<const uint8_t*>(&shared) || lane.buses == nullptr ||
            lane.rows == nullptr || lane.flags == nullptr) {
            renderAlone<kRoutine>(firstTick, tickCount, lane, h);
            continue;
        }
        auto& voice = *reinterpret_cast<VoiceMixerState*>(record->state);
        using AM_VoiceMixerCore::bitsOf;
        // A voice that kept the group's verdict passes the tests of its own words (see HeldVerdict):
        // only the lane's running flag is left to test. (The group's verdict is kept, so its stamp
        // is not 0, and a verdict of that stamp is kept too.)
        const bool kept = kVerdict && !kPanRow && voice.verdict.stamp == stamp;
        // The pan and volume words are worked out only for a lane that tests them.
        const auto pan = [&] { return AM_VoiceMixerCore::panOf(shared, kPanRow ? lane.rows + g.panAt : nullptr); };
        if (lane.flags[g.vcaModulator] == 0 ||
            (!kept && ((voice.reset | voice.fadeCountdown) != 0 || voice.coefficientsKept == 0 ||
                       !AM_VoiceMixerCore::allZero(0.0f, 0.0f, voice.send1Level, voice.send2Level) ||
                       bitsOf(pan()) != bitsOf(voice.keptPan) ||
                       bitsOf(AM_VoiceMixerCore::volumeOf(shared, voice)) != bitsOf(voice.keptVolume)))) {
            renderAlone<kRoutine>(firstTick, tickCount, lane, h);
            continue;
        }
        // mixHeldCall's mix, with the group's offsets and depth.
        const AM_VoiceMixerCore::Coefficients c{voice.leftToLeft, voice.rightToRight, voice.leftToRight,
                                                voice.rightToLeft};
        float* const input = lane.buses + kFrames * record->inputChannel + g.frameAt;
        if constexpr (kUnmodulated)
            voice.vcaGain = AM_VoiceMixerCore::mixUnmodulatedFrames(scale, lane.rows + g.vcaAt, voice.vcaGain, c, input,
                                                                    input + kFrames, dry, dry + kFrames, g.frames);
        else
            voice.vcaGain = kMix(kModRow ? lane.rows + g.modAt : nullptr, lane.rows + g.vcaAt, g.depth,
                                 voice.vcaGain, c, input, input + kFrames, dry, dry + kFrames, g.frames);
        // (A voice that kept the verdict has its send levels at +0 already: its last held call
        // wrote them.)
        if (!kept) {
            voice.send1Level = 0.0f;
            voice.send2Level = 0.0f;
        }
        if constexpr (kVerdict) {
            if constexpr (kPanRow)
                AM_VoiceMixerCore::dropVerdict(voice.verdict);
            else if (kept)
                voice.verdict.rowFlags = lane.flags;  // its kept and fade gain words are the voice's already
            else
                keepGroupVerdict(voice.verdict, verdict, voice.fadeGain, lane.flags);
        }
    }
}

// renderHeldLanes with g.modRow as a constant.
template <AM_VoiceMixerCore::HeldFrames kMix, bool kVerdict, AM_ProcessCallback kRoutine, bool kPanRow>
[[gnu::always_inline]] inline void renderHeldGroup(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes,
                                                   int32_t count, const AM_HostInfo* h,
                                                   const VoiceMixerSharedState& shared, const GroupHeld& g,
                                                   const HeldVerdict& verdict) {
    if (g.modRow)
        renderHeldLanes<kMix, kVerdict, kRoutine, kPanRow, true>(firstTick, tickCount, lanes, count, h, shared, g,
                                                                 verdict);
    else
        renderHeldLanes<kMix, kVerdict, kRoutine, kPanRow, false>(firstTick, tickCount, lanes, count, h, shared, g,
                                                                  verdict);
}

// The group routine of process routine kRoutine (frame loop kMix; kVerdict: it keeps verdicts,
// AVX2 only): held lanes with what the group shares, made once or taken from the last lane's
// verdict (see renderHeldLanes); a group whose calls cannot be held, lane by lane through kRoutine.
template <AM_VoiceMixerCore::HeldFrames kMix, bool kVerdict, AM_ProcessCallback kRoutine>
[[gnu::always_inline]] inline void renderVoices(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes,
                                                int32_t count, const AM_HostInfo* h) {
    if (lanes == nullptr || h == nullptr || count <= 0)
        return;
    count = std::min(count, 4);
    const AM_ModuleRecord* const lead = lanes[0].record;
    const auto* const shared =
        reinterpret_cast<const VoiceMixerSharedState*>(lead != nullptr ? lead->shared : nullptr);
    if (shared == nullptr) {
        for (int32_t i = 0; i < count; ++i)
            renderAlone<kRoutine>(firstTick, tickCount, lanes[i], h);
        return;
    }
    // The usual group of held voices: the verdict the last lane's voice kept in the call before
    // holds the group's lookups, and is the verdict each held lane keeps (the lanes before the
    // last, other voices, leave it as it is, and the last lane's own copy writes its words again).
    const AM_ModuleRecord* const last = lanes[count - 1].record;
    const auto* const lastVoice = last != nullptr ? reinterpret_cast<const VoiceMixerState*>(last->state) : nullptr;
    GroupHeld g;
    if constexpr (kVerdict) {
        if (lastVoice != nullptr)
            g = groupHeldAgain(lastVoice->verdict, *shared, h, firstTick, tickCount);
    }
    if (g.held) {
        renderHeldGroup<kMix, kVerdict, kRoutine, false>(firstTick, tickCount, lanes, count, h, *shared, g,
                                                         lastVoice->verdict);
        return;
    }
    g = groupHeldOf(*shared, h, firstTick, tickCount);
    if (!g.held) {
        for (int32_t i = 0; i < count; ++i)
            renderAlone<kRoutine>(firstTick, tickCount, lanes[i], h);
        return;
    }
    alignas(32) HeldVerdict verdict;
    if (g.panRow) {
        renderHeldGroup<kMix, kVerdict, kRoutine, true>(firstTick, tickCount, lanes, count, h, *shared, g, verdict);
        return;
    }
    if constexpr (kVerdict)
        makeGroupVerdict(verdict, *shared, g, h);
    renderHeldGroup<kMix, kVerdict, kRoutine, false>(firstTick, tickCount, lanes, count, h, *shared, g, verdict);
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

void AM_VexaVoiceMixer::renderVoicesPlain(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes,
                                          int32_t count, const AM_HostInfo* hostInfo) {
    using AM_VoiceMixerCore::Kernel;
    renderVoices<AM_VoiceMixerCore::kHeldFrames<Kernel::kPlain>, false, &renderCallback>(firstTick, tickCount, lanes,
                                                                                         count, hostInfo);
}

void AM_VexaVoiceMixer::renderVoicesSSE2(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes,
                                         int32_t count, const AM_HostInfo* hostInfo) {
    using AM_VoiceMixerCore::Kernel;
    renderVoices<AM_VoiceMixerCore::kHeldFrames<Kernel::kSSE2>, false, &renderSSE2>(firstTick, tickCount, lanes,
                                                                                    count, hostInfo);
}

// The held frame loop inline, as in renderAVX2.
[[gnu::flatten]] VEXA_AVX2 void AM_VexaVoiceMixer::renderVoicesAVX2(int32_t firstTick, int32_t tickCount,
                                                                    const AM_VoiceLane* lanes, int32_t count,
                                                                    const AM_HostInfo* hostInfo) {
    renderVoices<&AM_VoiceMixerCore::mixHeldFrames, true, &renderAVX2>(firstTick, tickCount, lanes, count, hostInfo);
}

AM_VoiceGroupCallback AM_VexaVoiceMixer::getVoiceGroupCallback(AM_ProcessCallback routine) {
    if (routine == &renderAVX2)
        return &renderVoicesAVX2;
    if (routine == &renderSSE2)
        return &renderVoicesSSE2;
    if (routine == &renderCallback)
        return &renderVoicesPlain;
    return nullptr;
}
