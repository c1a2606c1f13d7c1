#include "engine/voices/AM_VoiceCircuitMin.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>

#include <emmintrin.h>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/voices/AM_VoiceSourceRows.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"

namespace {

int32_t roundUp16(int32_t bytes) { return (bytes + 15) & ~15; }

constexpr int32_t kStateLoadEnd = 89;
constexpr int32_t kFirstVoiceStarts = 82;
constexpr int32_t kLastVoiceEnds = 83;
constexpr int32_t kPitchWheelSource = 2;
constexpr uint32_t kVoiceFinished = 0x20;

// Fades as bit patterns, so that every build decays by exactly the same steps.
const float kStealDecay = std::bit_cast<float>(0x3c010204u);     // 1/127 per control value
const float kReleaseDecay = std::bit_cast<float>(0x3b124925u);   // 1/448
const float kPriorityDecay = std::bit_cast<float>(0x3b000000u);  // 1/512

ParamInfo makeInfo(const char* s, const char* l, uint32_t type, float mn, float mx, float def, uint32_t flags) {
    ParamInfo p(s, l, type, mn, mx, def, "");
    p.flags = flags;
    return p;
}

struct Tables {
    std::array<ParamInfo, AM_VoiceCircuitMin::kVoiceParamCount> p;
    ParamInfo threeModes, continuousOn, voiceCountList;
};

const Tables& tables() {
    static const Tables t = [] {
        Tables t;
        t.p[0] = makeInfo("Voices", "Voices", 0, 0, 2, 1, 0xa4);
        t.p[1] = makeInfo("Voicing", "Voice Stack", 0, 1, 8, 1, 0xa4);
        t.p[2] = makeInfo("Mode", "Mode", 0, 0, 3, 0, 0xa4);
        t.p[3] = makeInfo("PortaM", "GlideMode", 0, 0, 1, 0, 0xa4);
        t.p[4] = makeInfo("Porta", "Glide", 1, 0, 100, 0, 0xf);
        t.p[5] = makeInfo("Porta2", "Glide2", 1, -100, 100, 0, 0xf);
        t.p[6] = makeInfo("PRange", "PortaRange", 1, 0, 100, 100, 0xf);
        t.p[7] = makeInfo("PB", "PitchBend Up", 0, 0, 24, 2, 0x4);
        t.p[8] = makeInfo("PBD", "PitchBend Down", 0, 0, 24, 2, 0x4);
        t.p[9] = makeInfo("Drft", "Drift", 0, 0, 1, 1, 0);
        t.p[10] = makeInfo("MTunS", "TuningMode", 0, 0, 1, 0, 0);
        t.p[11] = makeInfo("MTunN", "Tuning", 0x604, 0, 64, 0, 0x8000080);
        t.p[12] = makeInfo("MTunT", "TuningTable", 0x104, 0, 512, 1, 0x80);
        // 0: a key sounds at its MIDI note's frequency (key 69 at 440 Hz, or at a tuning
        // master's frequency for it) through the pitch's +12 and the oscillators' offset of 76.
        t.p[13] = makeInfo("Trsp", "Transpose", 0, -24, 24, 0, 0x4);
        t.p[14] = makeInfo("FTun", "FineTuneCents", 1, -100, 100, 0, 0x4);
        for (int i = 0; i < 8; ++i) {
            char s[8], l[16];
            std::snprintf(s, sizeof(s), "Vc%d", i + 1);
            std::snprintf(l, sizeof(l), "Voice%d", i + 1);
            t.p[static_cast<size_t>(15 + i)] = makeInfo(s, l, 1, -24, 24, 0, 0);
        }
        t.p[23] = makeInfo("Prior", "Note Priority", 0, 0, 2, 0, 0xa0);
        t.p[24] = makeInfo("MuCore", "MultiCore", 0, 0, 1, 0, 0x8080);
        t.p[25] = makeInfo("ContEn", "ContinuousEnv", 0, 0, 1, 0, 0x80);
        t.p[26] = makeInfo("RNote", "RemoteNote", 0, 0, 127, 0, 0);
        t.p[27] = makeInfo("RVel", "RemoteVel", 0, 0, 127, 0, 0x80);
        t.p[28] = makeInfo("KeyP", "KeyPressed", 0x104, 0, 16, 1, 0x400);
        t.threeModes = makeInfo("Mode", "Mode", 0, 0, 2, 0, 0xa4);
        t.continuousOn = makeInfo("ContEn", "ContinuousEnv", 0, 0, 1, 1, 0x80);
        t.voiceCountList = makeInfo("Voices", "Voices", 0, 0, 7, 5, 0x84);
        return t;
    }();
    return t;
}

const AM_ValueName kVoiceNames[3] = {"few", "medium", "many"};
const AM_ValueName kVoiceCountNames[8] = {"2", "3", "4", "5", "6", "8", "12", "16"};
constexpr int32_t kVoiceCounts[8] = {2, 3, 4, 5, 6, 8, 12, 16};
const AM_ValueName kModeNames[4] = {"poly", "mono", "legato", "duo"};
const AM_ValueName kGlideModeNames[2] = {"time", "rate"};
const AM_ValueName kPriorityNames[3] = {"last", "lowest", "highest"};

struct SourceRow {
    const char* name;
    uint32_t flags;
};
constexpr SourceRow kSourceRows[8] = {{"Gate", 0x410000},      {"Velocity", 0x30000}, {"Pressure", 0x40000},
                                      {"KeyFollow", 0x20001},  {"KeyFollow2", 0x1},   {"Alternate", 0x1},
                                      {"Random", 0xa0000},     {"StackVoice", 0x1}};

// The slot numbers that gate events point at.
constexpr std::array<int32_t, AM_VoiceCircuitMin::kVoices> kSlotNumbers = {0, 1, 2,  3,  4,  5,  6,  7,
                                                                          8, 9, 10, 11, 12, 13, 14, 15};

int32_t rowCount(const AM_HostInfo* h) {
    return h->modulationRowCount > 0 ? h->modulationRowCount : h->modulatorCount;
}

// A bus over a whole sub-block (64 frames), copied or cleared; out of line, so that the short
// forms below stay small where they are inlined.
[[gnu::noinline]] void copySubBlock(float* to, const float* from) {
    for (int32_t i = 0; i < AM_HostInfo::kBusFrames; i += 16) {
        const __m128 a = _mm_loadu_ps(from + i), b = _mm_loadu_ps(from + i + 4), c = _mm_loadu_ps(from + i + 8),
                     d = _mm_loadu_ps(from + i + 12);
        _mm_storeu_ps(to + i, a);
        _mm_storeu_ps(to + i + 4, b);
        _mm_storeu_ps(to + i + 8, c);
        _mm_storeu_ps(to + i + 12, d);
    }
}
[[gnu::noinline]] void clearSubBlock(float* to) {
    for (int32_t i = 0; i < AM_HostInfo::kBusFrames; i += 16) {
        _mm_storeu_ps(to + i, _mm_setzero_ps());
        _mm_storeu_ps(to + i + 4, _mm_setzero_ps());
        _mm_storeu_ps(to + i + 8, _mm_setzero_ps());
        _mm_storeu_ps(to + i + 12, _mm_setzero_ps());
    }
}

// Short copies and clears of a few control values or frames (a multiple of four), without a
// library call each; one tick's control values (4) and frames (16) are the usual lengths.
inline void copyFour(float* to, const float* from, int32_t n) {
    if (n == 4) {
        _mm_storeu_ps(to, _mm_loadu_ps(from));
        return;
    }
    if (n == 16) {
        const __m128 a = _mm_loadu_ps(from), b = _mm_loadu_ps(from + 4), c = _mm_loadu_ps(from + 8),
                     d = _mm_loadu_ps(from + 12);
        _mm_storeu_ps(to, a);
        _mm_storeu_ps(to + 4, b);
        _mm_storeu_ps(to + 8, c);
        _mm_storeu_ps(to + 12, d);
        return;
    }
    if (n == 64) {  // a bus over a whole sub-block
        copySubBlock(to, from);
        return;
    }
    for (int32_t i = 0; i < n; i += 4)
        _mm_storeu_ps(to + i, _mm_loadu_ps(from + i));
}
inline void clearFour(float* to, int32_t n) {
    if (n == 16) {
        _mm_storeu_ps(to, _mm_setzero_ps());
        _mm_storeu_ps(to + 4, _mm_setzero_ps());
        _mm_storeu_ps(to + 8, _mm_setzero_ps());
        _mm_storeu_ps(to + 12, _mm_setzero_ps());
        return;
    }
    if (n == 64) {
        clearSubBlock(to);
        return;
    }
    for (int32_t i = 0; i < n; i += 4)
        _mm_storeu_ps(to + i, _mm_setzero_ps());
}
// A few running-flag words, between two different arrays: four at a time, the last four ending
// at word n (they may copy some words the loop copied, with the same values), without a word by
// word tail.
inline void copyWords(int32_t* to, const int32_t* from, int32_t n) {
    auto copyVector = [&](int32_t i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    };
    if (n < 4) {
        for (int32_t i = 0; i < n; ++i)
            to[i] = from[i];
        return;
    }
    for (int32_t i = 0; i + 4 < n; i += 4)
        copyVector(i);
    copyVector(n - 4);
}

// The same words into each of count arrays (as copyWords into each), each vector loaded once.
template <int32_t kCount>
inline void copyWordsToEach(int32_t* const* to, int32_t count, const int32_t* from, int32_t n) {
    const int32_t arrays = kCount != 0 ? kCount : count;
    if (n < 4) {
        for (int32_t k = 0; k < arrays; ++k)
            for (int32_t i = 0; i < n; ++i)
                to[k][i] = from[i];
        return;
    }
    auto copyVector = [&](int32_t i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        for (int32_t k = 0; k < arrays; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to[k] + i), x);
    };
    for (int32_t i = 0; i + 4 < n; i += 4)
        copyVector(i);
    copyVector(n - 4);
}

// Whether n control values (a multiple of four) are one value, bit for bit.
inline bool oneValue(const float* row, int32_t n) {
    const __m128i x = _mm_set1_epi32(std::bit_cast<int32_t>(row[0]));
    __m128i same = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), x);
    for (int32_t k = 4; k < n; k += 4)
        same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k)), x));
    return _mm_movemask_epi8(same) == 0xffff;
}

// The first four words of a voice record, which the voice loop tests at once.
static_assert(offsetof(AM_VoiceCircuitMin::VoiceRecord, state) == 0 &&
              offsetof(AM_VoiceCircuitMin::VoiceRecord, ticksTillNextEvent) == 4 &&
              offsetof(AM_VoiceCircuitMin::VoiceRecord, gated) == 12);

// Whether a voice record's words from key to number are the kept ones (KeptSources).
static_assert(offsetof(AM_VoiceCircuitMin::VoiceRecord, number) - offsetof(AM_VoiceCircuitMin::VoiceRecord, key) ==
              19 * sizeof(uint32_t));
inline bool sameRecordWords(const AM_VoiceCircuitMin::VoiceRecord& r, const std::array<uint32_t, 20>& kept) {
    const auto* from = reinterpret_cast<const __m128i*>(&r.key);
    const auto* to = reinterpret_cast<const __m128i*>(kept.data());
    __m128i same = _mm_cmpeq_epi32(_mm_loadu_si128(from), _mm_load_si128(to));
    for (int32_t k = 1; k < 5; ++k)
        same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_loadu_si128(from + k), _mm_load_si128(to + k)));
    return _mm_movemask_epi8(same) == 0xffff;
}

template <typename T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace

// ---- construction ----

AM_VoiceCircuitMin::AM_VoiceCircuitMin(AM_AudioMan* owner, const char* name)
    : AM_CircuitObject(owner, name, 8, 6), scheduler_(std::make_unique<note_scheduler>()) {
    categoryMask_ |= 0x60004u;
    voiceReplication_ = kVoices;
    requiredChannels_ = 8;
    // The instrument's set: the larger default set with its arpeggiator is not offered.
    useCompactParameters();
    voiceBuffer_ = static_cast<uint8_t*>(AM_ALLOC(kVoices * kSlotBytes + 256));
    auto* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(voiceBuffer_) + 255) & ~uintptr_t{255});
    for (int32_t v = 0; v < kVoices; ++v)
        slots_[v].area = reinterpret_cast<float*>(start + static_cast<ptrdiff_t>(kSlotBytes) * v);
    workerScratch_ = static_cast<float*>(AM_ALLOC(kVoices * kScratchFloats * static_cast<int32_t>(sizeof(float))));
    std::memset(workerScratch_, 0, static_cast<size_t>(kVoices * kScratchFloats) * sizeof(float));
    constexpr int32_t kLaneFloats = kGroupRows * (AM_HostInfo::kControlValuesPerRow + 1) +
                                    AM_HostInfo::kMaxBusChannels * AM_HostInfo::kBusFrames;
    constexpr int32_t kTickRowFloats = kGroupRows * AM_HostInfo::kControlValuesPerRow + 2 * kTickRowsMargin;
    groupArea_ = static_cast<float*>(
        AM_ALLOC((kGroupLanes * kLaneFloats + kTickRowFloats) * static_cast<int32_t>(sizeof(float)) + 64));
    float* lane = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(groupArea_) + 63) & ~uintptr_t{63});
    for (size_t k = 0; k < lanes_.size(); ++k) {
        GroupLane& l = lanes_[k];
        l.buses = lane;
        l.rows = lane + AM_HostInfo::kMaxBusChannels * AM_HostInfo::kBusFrames;
        l.flags = reinterpret_cast<int32_t*>(l.rows + kGroupRows * AM_HostInfo::kControlValuesPerRow);
        laneRows_[k] = l.rows;
        laneCalls_[k].buses = l.buses;
        laneCalls_[k].rows = l.rows;
        std::memset(lane, 0, kLaneFloats * sizeof(float));
        lane += kLaneFloats;
    }
    std::memset(lane, 0, kTickRowFloats * sizeof(float));
    tickRows_ = lane + kTickRowsMargin;
    voiceRecords_ = std::make_unique<AM_ModuleRecord[]>(static_cast<size_t>(kVoices) * kMaxRecords);
    workers_ = std::make_unique<AM_VoiceWorkers>(&AM_VoiceCircuitMin::workerJob, this);
    mts_ = std::make_unique<AM_Platform::AM_MtsClient>(AM_Platform::mtsLibraryMaster());
}

AM_VoiceCircuitMin::~AM_VoiceCircuitMin() {
    scheduler_.reset();
    workers_.reset();
    if (voiceBuffer_ != nullptr)
        AM_FREE(voiceBuffer_);
    if (workerScratch_ != nullptr)
        AM_FREE(workerScratch_);
    if (groupArea_ != nullptr)
        AM_FREE(groupArea_);
    mts_.reset();
}

void AM_VoiceCircuitMin::serviceWorkers() {
    switch (workerDemand_.exchange(kNoDemand, std::memory_order_relaxed)) {
    case kStartWorkers:
        workers_->start();
        break;
    case kStopWorkers:
        // Held by a block in progress: the next tick tries again.
        if (!workers_->stop())
            workerDemand_.store(kStopWorkers, std::memory_order_relaxed);
        break;
    default:
        break;
    }
}

void AM_VoiceCircuitMin::serviceTimer() { serviceWorkers(); }

void AM_VoiceCircuitMin::setTuningMaster(AM_Platform::AM_TuningMaster* master) {
    mts_.reset();
    mts_ = std::make_unique<AM_Platform::AM_MtsClient>(master);
}

// ---- configuration ----

int32_t AM_VoiceCircuitMin::useCompactParameters() {
    compact_ = true;
    parameterCount_ += kVoiceParamCount - voiceParamCount_;
    voiceParamCount_ = kVoiceParamCount;
    modulatorCount_ = 8;
    valueSlotCount_ = 8;
    reducedSet_ = false;
    return voiceParamCount_;
}

void AM_VoiceCircuitMin::useConstantSource(bool reduced) {
    constantSource_ = true;
    if (reduced) {
        parameterCount_ += 15 - voiceParamCount_;
        voiceParamCount_ = 15;
        modulatorCount_ = 5;
        valueSlotCount_ = 5;
        reducedSet_ = true;
    }
}

void AM_VoiceCircuitMin::useThreeModes(bool reduced) {
    threeModes_ = true;
    if (reduced) {
        parameterCount_ += 15 - voiceParamCount_;
        voiceParamCount_ = 15;
        modulatorCount_ = 4;
        valueSlotCount_ = 4;
        reducedSet_ = true;
    }
}

void AM_VoiceCircuitMin::useContinuousEnvDefault() { continuousEnvDefault_ = true; }
void AM_VoiceCircuitMin::useVoiceCountList(bool on) { voiceCountList_ = on; }

void AM_VoiceCircuitMin::setModeNames(const char* const* names, int32_t count) {
    modeNames_ = names;
    modeNameCount_ = names != nullptr ? std::max(count, 0) : 0;
    modeNameTable_.reset(modeNameCount_ > 0 ? new AM_ValueName[static_cast<size_t>(modeNameCount_)] : nullptr);
    for (int32_t i = 0; i < modeNameCount_; ++i) {
        std::memset(modeNameTable_[static_cast<size_t>(i)], 0, sizeof(AM_ValueName));
        if (names[i] != nullptr)
            std::strncpy(modeNameTable_[static_cast<size_t>(i)], names[i], sizeof(AM_ValueName) - 1);
    }
    customMode_ = tables().p[kMode];
    customMode_.maxValue = static_cast<float>(std::max(modeNameCount_ - 1, 0));
}

void AM_VoiceCircuitMin::setGlideSpread(const float* table, int32_t count) {
    glideSpread_ = table;
    glideSpreadCount_ = table != nullptr ? std::max(count, 0) : 0;
}

bool AM_VoiceCircuitMin::isMonoMode() const {
    const int32_t m = voiceBlock_ != nullptr ? voiceBlock_->internalMode : 0;
    return m >= 1 && m <= 4;
}

bool AM_VoiceCircuitMin::isPolyMode() const {
    const int32_t m = voiceBlock_ != nullptr ? voiceBlock_->internalMode : 0;
    return m == 0 || m == 5 || m == 6;
}

int32_t AM_VoiceCircuitMin::stack() const { return std::clamp(voiceBlock_->voicing, 1, kMaxStack); }

// ---- tree ----

void AM_VoiceCircuitMin::add(AM_Tree* child) {
    AM_AudioObject* module = asAudioObject(child);
    if (module != nullptr && module->getRequiredChannels() > channels_) {
        AM_STD::log("CIRCUIT ERROR: AudioObject %s needs more Channels than available!", module->getName());
        return;
    }
    const int32_t before = countChildren();
    AM_CircuitObject::add(child);
    if (module == nullptr || countChildren() == before)
        return;
    if ((module->getCategoryMask() & (AM_Kind::kAudioModulator | AM_Kind::kAudioEffect)) != 0)
        ++modulatorModules_;
    else
        ++otherModules_;
}

void AM_VoiceCircuitMin::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) {
    AM_CircuitObject::receiveMessage(sender, message, argument, out);
    if (message != kStateLoadEnd || argument < 1 || argument > 2405 || owner_ == nullptr || voiceParamCount_ <= kFineTune)
        return;
    // Presets before revision 2406 stored half the fine tune.
    const ParamInfo& info = tables().p[kFineTune];
    if ((info.flags & AM_ParamFlag::kLocked) != 0)
        return;
    const int32_t global = getFirstParameterIndex() + ownParameterBase() + kFineTune;
    owner_->setParameterValue(global, owner_->getParameterValue(global) * 2.0f, 0);
}

int32_t AM_VoiceCircuitMin::getStateSize() {
    return roundUp16(AM_CircuitObject::getStateSize()) + static_cast<int32_t>(sizeof(KeyBlock));
}

int32_t AM_VoiceCircuitMin::getSharedStateSize() {
    return roundUp16(AM_CircuitObject::getSharedStateSize()) + roundUp16(static_cast<int32_t>(sizeof(VoiceBlock)));
}

// ---- parameters ----

const ParamInfo* AM_VoiceCircuitMin::getParameterInfo(int32_t index) {
    const int32_t base = ownParameterBase();
    if (index < base)
        return AM_CircuitObject::getParameterInfo(index);
    const int32_t i = index - base;
    if (i < 0 || i >= voiceParamCount_)
        return nullptr;
    const Tables& t = tables();
    if (i == kVoicesParam && voiceCountList_)
        return &t.voiceCountList;
    if (i == kMode && threeModes_)
        return &t.threeModes;
    if (i == kContinuousEnv && continuousEnvDefault_)
        return &t.continuousOn;
    if (i == kMode && modeNameCount_ > 0)
        return &customMode_;
    return &t.p[static_cast<size_t>(i)];
}

int32_t AM_VoiceCircuitMin::getValueStrings(int32_t index, const AM_ValueName** names) {
    const int32_t base = ownParameterBase();
    if (index < base)
        return AM_CircuitObject::getValueStrings(index, names);
    const AM_ValueName* list = nullptr;
    int32_t count = 0;
    switch (index - base) {
    case kVoicesParam:
        list = voiceCountList_ ? kVoiceCountNames : kVoiceNames;
        count = voiceCountList_ ? 8 : 3;
        break;
    case kMode:
        if (modeNameCount_ > 0) {
            list = modeNameTable_.get();
            count = modeNameCount_;
        } else {
            list = kModeNames;
            count = threeModes_ ? 3 : 4;
        }
        break;
    case kGlideMode:
        list = kGlideModeNames;
        count = 2;
        break;
    case kNotePriority:
        list = kPriorityNames;
        count = 3;
        break;
    default:
        break;
    }
    if (names != nullptr)
        *names = list;
    return count;
}

void* AM_VoiceCircuitMin::getParameterPointer(int32_t index) {
    const int32_t base = ownParameterBase();
    if (index < base)
        return AM_CircuitObject::getParameterPointer(index);
    VoiceBlock* b = voiceBlock_;
    const int32_t i = index - base;
    if (b == nullptr || i >= voiceParamCount_)
        return nullptr;
    switch (i) {
    case kVoicesParam: return &b->voices;
    case kVoicing: return &b->voicing;
    case kMode: return &b->mode;
    case kGlideMode: return &b->glideMode;
    case kGlide: return &b->glide;
    case kGlide2: return &b->glide2;
    case kGlideRange: return &b->glideRange;
    case kPitchBendUp: return &b->pitchBendUp;
    case kPitchBendDown: return &b->pitchBendDown;
    case kDrift: return &b->drift;
    case kTuningMode: return &b->tuningMode;
    case kTuning: return b->tuning;
    case kTuningTable: return b->tuningTable;
    case kTranspose: return &b->transpose;
    case kFineTune: return &b->fineTune;
    case kNotePriority: return &b->notePriority;
    case kMultiCore: return &b->multiCore;
    case kContinuousEnv: return &b->continuousEnv;
    case kRemoteNote: return &b->remoteNote;
    case kRemoteVel: return &b->remoteVel;
    case kKeyPressed: return b->keyPressed;
    default:
        if (i >= kVoice1 && i < kVoice1 + kMaxStack)
            return &b->voiceOffset[i - kVoice1];
        return nullptr;
    }
}

void* AM_VoiceCircuitMin::getParameterData(int32_t index) {
    const int32_t i = index - ownParameterBase();
    if (i == kTuning || i == kTuningTable || i == kKeyPressed)
        return getParameterPointer(index);
    return nullptr;
}

void AM_VoiceCircuitMin::setParameterComplex(int32_t index, const void* data) {
    VoiceBlock* b = voiceBlock_;
    const int32_t i = index - ownParameterBase();
    if (b == nullptr || data == nullptr)
        return;
    if (i == kTuning) {
        // The name has 32 bytes in the block, whatever the descriptor allows: longer names are cut.
        const char* text = static_cast<const char*>(data);
        const size_t length = strnlen(text, 64);
        if (length > sizeof(b->tuning) - 1)
            AM_STD::log("VoiceCircuit: tuning name \"%s\" is cut to %d characters", std::string(text, length).c_str(),
                        static_cast<int32_t>(sizeof(b->tuning) - 1));
        std::memset(b->tuning, 0, sizeof(b->tuning));
        std::memcpy(b->tuning, text, std::min(length, sizeof(b->tuning) - 1));
    } else if (i == kTuningTable) {
        float table[128];
        std::memcpy(table, data, sizeof(table));
        for (int32_t k = 0; k < 128; ++k)
            if (!std::isfinite(table[k]) || std::fabs(table[k]) > 1000.0f) {
                AM_STD::log("VoiceCircuit: tuning table entry %d is not a pitch, key kept in equal temperament", k);
                table[k] = static_cast<float>(k);
            }
        std::memcpy(b->tuningTable, table, sizeof(table));
    }
}

void AM_VoiceCircuitMin::parameterChanged(int32_t* index, float* value, float* sampleRate) {
    if (index == nullptr)
        return;
    const int32_t base = ownParameterBase();
    if (*index < base) {
        AM_CircuitObject::parameterChanged(index, value, sampleRate);
        return;
    }
    switch (*index - base) {
    case kVoicesParam:
    case kVoicing:
    case kMode:
    case kNotePriority:
    case kContinuousEnv:
        modeChangePending_.store(true, std::memory_order_release);
        break;
    case kRemoteVel:
        if (voiceBlock_ != nullptr && value != nullptr && std::isfinite(*value))
            queueRemoteNote(voiceBlock_->remoteNote, static_cast<int32_t>(*value));
        break;
    case kMultiCore:
        if (voiceBlock_ != nullptr && voiceBlock_->multiCore == 0)
            workerDemand_.store(kStopWorkers, std::memory_order_relaxed);
        break;
    default:
        break;
    }
}

void AM_VoiceCircuitMin::getModSourceName(int32_t source, ModSourceName* out) {
    if (out == nullptr)
        return;
    out->count = 1;
    if (source >= 0 && source < 8) {
        out->setName(source == kStackVoice && constantSource_ ? "Constant" : kSourceRows[source].name);
        out->flags = kSourceRows[source].flags;
        return;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%s %d", getName(), static_cast<int>(source));
    out->setName(text);
    out->flags = 0xa0000;
}

// ---- set-up ----

void AM_VoiceCircuitMin::stateReady(AM_HostInfo* hostInfo) {
    AM_CircuitObject::stateReady(hostInfo);
    Header* h = header();
    voiceBlock_ = h != nullptr && h->end != nullptr ? reinterpret_cast<VoiceBlock*>(h->end) : nullptr;
    keyBlock_ = voiceState_ != nullptr
                    ? reinterpret_cast<KeyBlock*>(voiceState_ + roundUp16(static_cast<int32_t>(sizeof(VoiceState))))
                    : nullptr;
    if (voiceBlock_ == nullptr || keyBlock_ == nullptr) {
        AM_STD::log("VoiceCircuit %s has no state", getName());
        return;
    }
    *voiceBlock_ = VoiceBlock{};
    if (continuousEnvDefault_)
        voiceBlock_->continuousEnv = 1;
    if (voiceCountList_)
        voiceBlock_->voices = 5;
    for (int32_t k = 0; k < 128; ++k)
        voiceBlock_->tuningTable[k] = static_cast<float>(k);
    *keyBlock_ = KeyBlock{};
    savedKept_.fill(0);
    keptStarts_.fill(0);
    for (int32_t v = 0; v < kVoices; ++v)
        keyBlock_->voices[v].number = v;
    liveVoices_ = kAllVoices;
    gateCounted_.fill(gateClock_);
    ++keyChanges_;
    reinterpret_cast<VoiceState*>(voiceState_)->after = reinterpret_cast<uint8_t*>(keyBlock_);

    AM_AudioObject* first = firstChildObject();
    voiceStride_ = first != nullptr ? (first->getReplicaStride() & ~3) : 0;
    childSourceFirst_ = getFirstModulator() + modulatorCount_;
    childSourceEnd_ = childSourceFirst_;
    for (AM_AudioObject* c = first; c != nullptr; c = asAudioObject(c->getNextSibling()))
        if (c->getModulatorCount() > 0)
            childSourceEnd_ = std::max(childSourceEnd_, c->getFirstModulator() + c->getModulatorCount());
    childSourceEnd_ = std::min(childSourceEnd_, kMaxSources);
    // The records and strides are laid out anew: the next block plans from scratch.
    keptPlanCount_ = -1;
    ++planEpoch_;

    scheduler_->numVoices = std::min(kVoices, note_scheduler::kMaxVoices);
    scheduler_->keepStolenNotes = 0;
    scheduler_->reset();
    // The configuration the parameters hold, now, before any note can be queued: a later
    // change of it empties the scheduler.
    applyModeChange(hostInfo);
}

void AM_VoiceCircuitMin::prepare() {
    keptPlanCount_ = -1;
    savedKept_.fill(0);
    keptStarts_.fill(0);
    if (keyBlock_ == nullptr)
        return;
    wakeAllVoices();
    ++keyChanges_;
    if (postLoadReset_) {
        for (VoiceRecord& r : keyBlock_->voices)
            r.keepEnvelope = 1;
        return;
    }
    scheduler_->reset();
    for (float& p : keyBlock_->keyPressure)
        p = 1.0f;
    for (VoiceRecord& r : keyBlock_->voices) {
        r.state = 0;
        r.gated = 0;
        r.ticksTillNextEvent = kNoEvent;
        r.keepEnvelope = 0;
    }
    gatedVoices_.store(0, std::memory_order_relaxed);
}

void AM_VoiceCircuitMin::applyModeChange(AM_HostInfo* h) {
    VoiceBlock* b = voiceBlock_;
    const int32_t now[5] = {b->voices, b->voicing, b->mode, b->notePriority, b->continuousEnv};
    if (std::equal(std::begin(now), std::end(now), std::begin(cached_)))
        return;
    std::copy(std::begin(now), std::end(now), std::begin(cached_));
    wakeAllVoices();
    ++keyChanges_;

    if (modeNameCount_ > 0) {
        const int32_t m = std::clamp(b->mode, 0, modeNameCount_ - 1);
        const char* name = modeNames_[m] != nullptr ? modeNames_[m] : "";
        static constexpr const char* kKnown[] = {"poly", "mono", "legato", "arpeggiator", "duo", "unison", "poly2"};
        if (std::strcmp(name, "Poly") == 0)
            b->internalMode = 0;
        for (int32_t i = 0; i < 7; ++i)
            if (std::strcmp(name, kKnown[i]) == 0)
                b->internalMode = i;
    } else {
        b->internalMode = std::clamp(b->mode, 0, threeModes_ ? 2 : 3);
    }
    // The arpeggiator belongs to the default set, which is not offered: it plays as mono.
    if (b->internalMode == 3 && modeNameCount_ > 0)
        b->internalMode = 1;
    if (b->voicing < 1)
        b->voicing = 1;

    note_scheduler& s = *scheduler_;
    const int32_t mode = b->internalMode;
    if (mode == 0 || mode == 6) {
        const int32_t c = voiceCountList_ ? kVoiceCounts[std::clamp(b->voices, 0, 7)]
                                          : 16 >> (2 - std::clamp(b->voices, 0, 2));
        const int32_t n = std::min(16, std::max(c, 2)) / stack();
        if (n < 2) {
            s.numVoices = 1;
            s.keepStolenNotes = 1;
        } else {
            s.numVoices = std::min(n, note_scheduler::kMaxVoices);
            s.keepStolenNotes = 0;
        }
    } else if (mode == 1 || mode == 2) {
        s.numVoices = b->notePriority != 0 ? 16 : 1;
        s.keepStolenNotes = b->notePriority != 0 ? 0 : 1;
    } else if (mode == 3 || mode == 4) {
        s.numVoices = 16;
        s.keepStolenNotes = 1;
    }
    s.reset();
    for (VoiceRecord& r : keyBlock_->voices) {
        r.gated = 0;
        if (r.state != 0)
            stealForModeChange(r, h);
    }
    // What prepare does, except idling the voices: that would cut off the fades just started.
    for (float& pressure : keyBlock_->keyPressure)
        pressure = 1.0f;
    for (VoiceRecord& r : keyBlock_->voices) {
        r.ticksTillNextEvent = kNoEvent;
        r.keepEnvelope = 0;
        r.pendingVelocity = 0;
    }
}

void AM_VoiceCircuitMin::stealForModeChange(VoiceRecord& r, AM_HostInfo* h) {
    r.state = 2;
    r.gateDecay = kStealDecay;
    r.releaseCountdown = 31;
    r.gated = 0;
    sendGate(r.number, AM_VoiceGate::kSteal, 0.0f, 0.0f, h);
}

AM_ProcessCallback AM_VoiceCircuitMin::getProcessCallback(AM_HostInfo*) { return &voiceRoutine; }

// ---- events ----

void AM_VoiceCircuitMin::updateKeyPressed() {
    for (int32_t byte = 0; byte < 16; ++byte) {
        uint8_t bits = 0;
        for (int32_t bit = 0; bit < 8; ++bit)
            if (keyBlock_->held[static_cast<size_t>(byte * 8 + bit)] != 0)
                bits |= static_cast<uint8_t>(1u << bit);
        voiceBlock_->keyPressed[byte] = bits;
    }
}

void AM_VoiceCircuitMin::queueRemoteNote(int32_t key, int32_t velocity) {
    if (key < 0 || key > 127)
        return;
    const uint32_t word = static_cast<uint32_t>(key) | (static_cast<uint32_t>(std::clamp(velocity, 0, 127)) << 8);
    if (AM_STD::onRealTimeThread()) {
        const uint32_t head = audioHead_.load(std::memory_order_relaxed);
        if (head - audioTail_.load(std::memory_order_acquire) >= kRemoteNoteQueue)
            return;
        audioNotes_[head % kRemoteNoteQueue].store(word, std::memory_order_relaxed);
        audioHead_.store(head + 1, std::memory_order_release);
        return;
    }
    std::lock_guard<std::mutex> lock(remoteWriter_);
    const uint32_t head = remoteHead_.load(std::memory_order_relaxed);
    if (head - remoteTail_.load(std::memory_order_acquire) >= kRemoteNoteQueue)
        return;  // a full queue drops the note rather than blocking
    remoteNotes_[head % kRemoteNoteQueue].store(word, std::memory_order_relaxed);
    remoteHead_.store(head + 1, std::memory_order_release);
}

void AM_VoiceCircuitMin::playRemoteNotes() {
    auto drain = [this](std::array<std::atomic<uint32_t>, kRemoteNoteQueue>& ring, std::atomic<uint32_t>& headWord,
                        std::atomic<uint32_t>& tailWord) {
        const uint32_t head = headWord.load(std::memory_order_acquire);
        uint32_t tail = tailWord.load(std::memory_order_relaxed);
        for (; tail != head; ++tail) {
            const uint32_t word = ring[tail % kRemoteNoteQueue].load(std::memory_order_relaxed);
            const int32_t key = static_cast<int32_t>(word & 0x7F), velocity = static_cast<int32_t>((word >> 8) & 0x7F);
            // A release of a key that no one holds (a preset's stored RVel of 0) is no event.
            if (velocity > 0 || keyBlock_->held[static_cast<size_t>(key)] > 0)
                noteEvent(key, velocity, 0);
        }
        tailWord.store(tail, std::memory_order_release);
    };
    drain(remoteNotes_, remoteHead_, remoteTail_);
    drain(audioNotes_, audioHead_, audioTail_);
}

void AM_VoiceCircuitMin::noteEvent(int32_t key, int32_t velocity, int32_t time) {
    ++keyChanges_;
    // A voice configuration changed since the last block (a preset loaded before the first
    // block, the host's mode change in this one) takes effect before the note is queued:
    // applied by the block routine afterwards it would empty the scheduler and lose the note.
    if (owner_ != nullptr && !owner_->blockKeepsAwayFromTree() &&
        modeChangePending_.exchange(false, std::memory_order_acquire))
        applyModeChange(owner_->getHostInfo());
    scheduler_->putEvent(key, velocity, static_cast<unsigned>(std::max(time, 0)));
    uint8_t& held = keyBlock_->held[static_cast<size_t>(key)];
    if (velocity > 0) {
        if (held < 255)
            ++held;
    } else if (held > 0) {
        --held;
    }
    updateKeyPressed();
}

void AM_VoiceCircuitMin::processEvent(int32_t type, int32_t, float keyValue, float value, int32_t time) {
    if (keyBlock_ == nullptr || voiceBlock_ == nullptr)
        return;
    ++keyChanges_;
    switch (type) {
    case 0: {
        if (!(keyValue >= 0.0f && keyValue <= 127.0f) || !std::isfinite(value))
            return;
        const int32_t key = static_cast<int32_t>(keyValue);
        noteEvent(key, std::clamp(static_cast<int32_t>(value), 0, 127), time);
        return;
    }
    case 4: {
        if (!std::isfinite(value) || !std::isfinite(keyValue))
            return;
        keyBlock_->lastPressure = value;
        const int32_t key = static_cast<int32_t>(keyValue);
        if (key == -1) {
            for (float& p : keyBlock_->keyPressure)
                p = value;
        } else if (key >= 0 && key <= 127) {
            keyBlock_->keyPressure[static_cast<size_t>(std::clamp(key + voiceBlock_->transpose, 0, 127))] = value;
        }
        return;
    }
    case 6: {
        const std::array<uint8_t, 128> counts = scheduler_->heldCount;
        processEvent(8, 0, 64.0f, 0.0f, time);
        for (int32_t k = 0; k < 128; ++k)
            for (int32_t n = 0; n < counts[static_cast<size_t>(k)]; ++n)
                processEvent(0, 0, static_cast<float>(k), 0.0f, time);
        keyBlock_->sustain = 0;
        std::memset(keyBlock_->held, 0, sizeof(keyBlock_->held));
        updateKeyPressed();
        return;
    }
    case 8: {
        const bool down = value >= 64.0f;
        scheduler_->sustainMode = down ? 1 : 2;
        keyBlock_->sustain = down ? 1 : 0;
        return;
    }
    default:
        return;
    }
}

void AM_VoiceCircuitMin::processEvent(AM_VoiceSlot* voice, int32_t* gateType, float*, float*, AM_HostInfo*) {
    if (gateType == nullptr || keyBlock_ == nullptr)
        return;
    const int32_t v = (voice != nullptr ? *reinterpret_cast<const int32_t*>(voice) : 0) & (kVoices - 1);
    const uint32_t bit = 1u << v;
    if (*gateType == AM_VoiceGate::kOn || *gateType == AM_VoiceGate::kLegato) {
        if (keyBlock_->voicesRunning == 0) {
            sendMessage(0, kFirstVoiceStarts, 0, nullptr);
            keyBlock_->voicesRunning = 1;
        }
        gatedVoices_.fetch_or(bit, std::memory_order_relaxed);
    } else if (*gateType == AM_VoiceGate::kOff || *gateType == AM_VoiceGate::kSteal) {
        gatedVoices_.fetch_and(~bit, std::memory_order_relaxed);
        // Looked at once the voices of the block have rendered (workers may still be writing
        // their records now).
        lastVoiceCheck_ = true;
    }
}

void AM_VoiceCircuitMin::sendGate(int32_t voice, int32_t gateType, float velocity, float pitch, AM_HostInfo* h) {
    int32_t type = gateType;
    float vel = velocity;
    float pit = pitch;
    auto* slot = reinterpret_cast<AM_VoiceSlot*>(const_cast<int32_t*>(&kSlotNumbers[static_cast<size_t>(voice & 15)]));
    if (h != nullptr && h->gateChainHead != nullptr)
        h->gateChainHead->receiveEvent(slot, &type, &vel, &pit, h);
    else
        receiveEvent(slot, &type, &vel, &pit, h);
}

// ---- pitch ----

float AM_VoiceCircuitMin::pitchOfKey(int32_t key, int32_t voice, bool withDrift) const {
    const VoiceBlock* b = voiceBlock_;
    const int32_t k = std::clamp(key + b->transpose, 0, 127);
    double pitch;
    if (b->tuningMode == 1)
        pitch = b->tuningTable[k];
    else if (mts_ != nullptr && mts_->hasMaster())
        pitch = k + mts_->retuningSemitones(k);
    else
        pitch = k;
    if (withDrift && b->drift != 0)
        pitch += kDriftOffsets[voice & (kVoices - 1)];
    return static_cast<float>(pitch + 12.0);
}

// ---- block routine ----

void AM_VoiceCircuitMin::voiceRoutine(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                      AM_HostInfo* hostInfo) {
    static_cast<AM_VoiceCircuitMin*>(record->module)->runBlock(*firstTick, *tickCount, record, hostInfo);
}

void AM_VoiceCircuitMin::runBlock(int32_t p, int32_t q, AM_ModuleRecord*, AM_HostInfo* h) {
    if (auto* vs = reinterpret_cast<VoiceState*>(voiceState_)) {
        vs->tickCount = q;
        vs->firstTick = p;
    }
    if (voiceBlock_ == nullptr || keyBlock_ == nullptr || h == nullptr || q <= 0)
        return;
    applyPendingSwitches(h);
    if (modeChangePending_.load(std::memory_order_relaxed) && modeChangePending_.exchange(false, std::memory_order_acquire))
        applyModeChange(h);
    playRemoteNotes();
    // The reference run keeps nothing about the voices from the blocks before.
    if (!plannedRuns_) {
        wakeAllVoices();
        ++keyChanges_;
    }

    // One run list for all voices of the block (a run order published meanwhile takes effect at
    // the next block); the look-up of its modules' facts waits for the block's first voice. The
    // block holds the published list from block to block as the root does (no count of readers
    // changes while it stays published), or, rendered voice by voice from above, counts itself
    // in as a reader until the block ends.
    struct CountedOut {
        RunList* list = nullptr;
        ~CountedOut() {
            if (list != nullptr)
                list->readers.fetch_sub(1);
        }
    } counted;
    blockRunList_ = blockRunList(counted.list);
    blockPlanned_ = false;
    keptFrom_ = std::max(std::min(getFirstModulator(), childSourceFirst_), 1);
    keptEnd_ = std::min(std::max(childSourceEnd_, getFirstModulator() + sourceCount()), kMaxSources);

    const int32_t mode = voiceBlock_->internalMode;
    bool priority;
    if (mode == 3 || mode == 4)
        priority = true;
    else if (mode == 1 || mode == 2 || scheduler_->numVoices == 1)
        priority = voiceBlock_->notePriority != 0;
    else
        priority = false;
    // The matrix lists of this circuit stand for the block.
    blockMatrix_ = h->slotListStride != 0 && h->matrixSlots != nullptr && circuitIndex_ >= 0 &&
                   ((h->slotLists != nullptr && h->slotListCounts != nullptr && h->slotListCounts[circuitIndex_] > 0) ||
                    (h->undoLists != nullptr && h->undoListCounts != nullptr && h->undoListCounts[circuitIndex_] > 0));
    if (priority)
        runPriorityRoutine(p, q, h);
    else
        runVoiceRoutine(p, q, h);
    // The source values the block's last voice took at its end.
    takeDeferred(h);
    deferTakes_ = false;
    blockMatrix_ = true;
    afterBlock(h, priority);
    blockRunList_ = nullptr;
}

void AM_VoiceCircuitMin::planBlock() {
    blockPlanned_ = true;
    const Header* header = this->header();
    if (blockRunList_ == nullptr || header == nullptr) {
        keptPlanCount_ = -1;
        keptList_ = nullptr;
        endTakes_ = 0;
        endTakesAll_ = laterTakes_ = false;
        planGroups();
        return;
    }
    const int32_t count = blockRunList_->count;
    bool same = count == keptPlanCount_ && !plansAfresh_;
    // The facts of a module not in use stand while no use count changed and the module's
    // shared slice, sources and kind are as they were.
    const uint32_t generation = AM_AudioObject::useGeneration();
    const bool factsKept = same && generation == factsGeneration_;
    factsGeneration_ = generation;
    // The records stand while their change count does (matrix slots write through addresses
    // the circuit does not know: with slots of this circuit the records are compared).
    const uint32_t changes = recordChanges();
    const bool recordsKept = same && !recordsCompared_ && !blockMatrix_ && changes == recordsChanged_;
    recordsChanged_ = changes;
    // Nothing the plans were made from changed: the same published run list, the same records,
    // no use count changed and no module of the plans in use. The rest of a module's facts (its
    // shared slice, sources and kind) is set when the tree is numbered and laid out, and a lay-out
    // ends with stateReady, which forgets the kept plans.
    if (recordsKept && factsKept && !plansInUse_ && blockRunList_ == keptList_ &&
        blockRunList_->generation == keptListGeneration_)
        return;
    keptList_ = blockRunList_;
    keptListGeneration_ = blockRunList_->generation;
    bool inUse = false;
    for (int32_t i = 0; i < count; ++i) {
        // The records do not change until the voice loop ends, except the fade of a fading
        // one (whose entry is not direct).
        const RunEntry& entry = blockRunList_->entries[static_cast<size_t>(i)];
        const AM_ModuleRecord& original = header->records[entry.position];
        ModuleFacts& facts = blockFacts_[static_cast<size_t>(i)];
        if (AM_AudioObject* module = original.module;
            !(factsKept && module != nullptr && !facts.inUse && blockPlans_[static_cast<size_t>(i)].record.module == module &&
              facts.shared == module->getSharedState() && facts.firstSource == module->getFirstModulator() &&
              facts.sourceCount == module->getModulatorCount() && facts.circuit == module->isCircuit() &&
              facts.copiesAllSources == ((module->getCategoryMask() & AM_Kind::kCopiesAllModulators) != 0)))
            facts = factsOf(module);
        inUse = inUse || facts.inUse;
        const ptrdiff_t stateStep = original.state != nullptr ? voiceStride_ : 0;
        const bool direct = facts.direct && !facts.copiesAllSources && entry.callback != nullptr &&
                            (original.flags & AM_ModuleRecord::kEnabled) != 0 && original.fading == 0;
        const int32_t firstSource = std::max(facts.firstSource, 1);
        const int32_t sourceEnd = facts.firstSource + facts.sourceCount;
        ModulePlan& plan = blockPlans_[static_cast<size_t>(i)];
        // The record as the plan holds it is the original byte for byte but for the entry's
        // routine and channels.
        constexpr size_t kHead = offsetof(AM_ModuleRecord, callback);
        constexpr size_t kTail = offsetof(AM_ModuleRecord, flagByte);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&original);
        auto* planned = reinterpret_cast<uint8_t*>(&plan.record);
        if (same &&
            (recordsKept || (std::memcmp(planned, bytes, kHead) == 0 &&
                             std::memcmp(planned + kTail, bytes + kTail, sizeof(AM_ModuleRecord) - kTail) == 0)) &&
            plan.record.callback == entry.callback && plan.record.inputChannel == entry.inputChannel &&
            plan.record.outputChannel == entry.outputChannel && plan.stateStep == stateStep && plan.direct == direct &&
            plan.firstSource == firstSource && plan.sourceEnd == sourceEnd)
            continue;
        same = false;
        std::memcpy(planned, bytes, sizeof(AM_ModuleRecord));
        plan.record.callback = entry.callback;
        plan.record.inputChannel = entry.inputChannel;
        plan.record.outputChannel = entry.outputChannel;
        plan.stateStep = stateStep;
        plan.direct = direct;
        plan.takenAtEnd = direct && sourceEnd <= kMaxSources;
        plan.firstSource = firstSource;
        plan.sourceEnd = sourceEnd;
        planFlags_[static_cast<size_t>(i)] = plan.record.flags;
    }
    plansInUse_ = inUse;
    // The same plans as the last block's: the voices' records, the takes and the groups stand.
    if (same)
        return;
    keptPlanCount_ = count;
    ++planEpoch_;
    endTakes_ = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ModulePlan& plan = blockPlans_[static_cast<size_t>(i)];
        if (!plan.takenAtEnd)
            continue;
        for (int32_t src = plan.firstSource; src < plan.sourceEnd; ++src) {
            endTakes_ |= uint64_t{1} << src;
            takenFrom_[static_cast<size_t>(src)] = plan.record.module;
        }
    }
    // Whether the sources a planned run takes at its end are exactly those endVoice keeps.
    auto bitsOf = [](int32_t from, int32_t to) {
        uint64_t bits = 0;
        for (int32_t src = std::max(from, 0); src < std::min(to, 64); ++src)
            bits |= uint64_t{1} << src;
        return bits;
    };
    const int32_t own = getFirstModulator();
    const uint64_t ownTaken = bitsOf(std::max(own, 1), std::min(own + sourceCount(), kMaxSources));
    const uint64_t kept = bitsOf(std::max(std::min(own, childSourceFirst_), 1),
                                 std::min(std::max(childSourceEnd_, own + sourceCount()), kMaxSources));
    endTakesAll_ = (ownTaken & endTakes_) == 0 && (ownTaken | endTakes_) == kept;
    // Every voice of the block takes these sources and nothing else takes any: only the last
    // voice's takes need to be made.
    bool allDirect = true;
    for (int32_t i = 0; i < count; ++i)
        allDirect = allDirect && blockPlans_[static_cast<size_t>(i)].direct;
    laterTakes_ = endTakesAll_ && allDirect && own + sourceCount() <= kMaxSources;
    planGroups();
}

void AM_VoiceCircuitMin::makeVoiceRecords(int32_t v) {
    AM_ModuleRecord* records = voiceRecords_.get() + static_cast<ptrdiff_t>(kMaxRecords) * v;
    voiceEpochs_[static_cast<size_t>(v)] = planEpoch_;
    for (int32_t i = 0; i < keptPlanCount_; ++i) {
        const ModulePlan& plan = blockPlans_[static_cast<size_t>(i)];
        if (!plan.direct)
            continue;
        AM_ModuleRecord& record = records[i];
        record = plan.record;
        record.state += plan.stateStep * v;
        record.modulationLane = static_cast<uint8_t>(v);
    }
}

void AM_VoiceCircuitMin::planGroups() {
    groupEntry_ = -1;
    groupCallback_ = nullptr;
    stageGroup_ = nullptr;
    quietCandidate_ = -1;
    byModulePlanned_ = false;
    groupRoutinesOnly_ = false;
    const RunList* list = blockRunList_;
    const Header* header = this->header();
    if (list == nullptr || header == nullptr || !voiceGroupsAllowed_)
        return;
    // Every module runs straight through its routine (no fade, no parameter copy, no
    // modulation: the records stay as planned for the whole voice loop). The grouped module is
    // the last one without sources of its own that has a group routine and after which every
    // module is an output stage reading its output pair; modules before it may have group
    // routines of their own. An output stage is not grouped: its outputs add up over the voices.
    for (int32_t i = 0; i < list->count; ++i)
        if (!blockPlans_[static_cast<size_t>(i)].direct)
            return;
    int32_t grouped = -1;
    AM_VoiceGroupCallback callback = nullptr;
    for (int32_t i = list->count - 1; i >= 0; --i) {
        const ModulePlan& plan = blockPlans_[static_cast<size_t>(i)];
        const RunEntry& entry = list->entries[static_cast<size_t>(i)];
        AM_AudioObject* module = header->records[entry.position].module;
        if (module == nullptr)
            return;
        if (module->isVoiceOutputStage())
            continue;
        // Modules (i, count) are output stages: they must read this module's output pair.
        for (int32_t j = i + 1; j < list->count; ++j)
            if (list->entries[static_cast<size_t>(j)].inputChannel != entry.outputChannel)
                return;
        if (plan.stateStep == 0 || plan.record.state == nullptr || plan.firstSource < plan.sourceEnd ||
            entry.inputChannel + 1 >= AM_HostInfo::kMaxBusChannels ||
            entry.outputChannel + 1 >= AM_HostInfo::kMaxBusChannels ||
            (callback = module->getVoiceGroupCallback(entry.callback)) == nullptr)
            return;
        grouped = i;
        break;
    }
    if (grouped < 0)
        return;
    groupEntry_ = grouped;
    groupCallback_ = callback;
    if (grouped + 2 == list->count) {
        const ModulePlan& stage = blockPlans_[static_cast<size_t>(grouped + 1)];
        stageInput_ = stage.record.inputChannel;
        if (stage.firstSource >= stage.sourceEnd && stage.record.module != nullptr)
            stageGroup_ = stage.record.module->getVoiceGroupCallback(stage.record.callback);
    }
    byModulePlanned_ = planByModule(*list, grouped);
    groupRoutinesOnly_ = byModulePlanned_;
    for (int32_t i = 0; i < grouped && groupRoutinesOnly_; ++i)
        groupRoutinesOnly_ = preGroup_[static_cast<size_t>(i)] != nullptr && blockPlans_[static_cast<size_t>(i)].takenAtEnd;
    if (grouped == 0)
        return;
    const ModulePlan& before = blockPlans_[static_cast<size_t>(grouped - 1)];
    if (before.takenAtEnd && before.stateStep != 0 && before.record.state != nullptr &&
        before.record.module != nullptr && (before.record.flags & static_cast<int32_t>(kVoiceFinished)) == 0)
        quietCandidate_ = grouped - 1;
}

bool AM_VoiceCircuitMin::planByModule(const RunList& list, int32_t grouped) {
    const RunEntry& entry = list.entries[static_cast<size_t>(grouped)];
    const uint32_t inPair = 3u << entry.inputChannel, outPair = 3u << entry.outputChannel;
    // The grouped module's output pair is clear at every voice's start: one of the circuit's
    // channels (cleared at the block's start) that the output stages leave cleared. Its input
    // pair is that pair or apart from it.
    if (entry.outputChannel < channelBase_ || entry.outputChannel + 2 > channelBase_ + channels_ ||
        (inPair != outPair && (inPair & outPair) != 0))
        return false;
    // The voice sources' values are taken at the voices' ends only (beginVoice takes none).
    if (getFirstModulator() + sourceCount() > kMaxSources)
        return false;
    for (int32_t i = 0; i < grouped; ++i) {
        AM_AudioObject* module = blockPlans_[static_cast<size_t>(i)].record.module;
        if (module == nullptr)
            return false;
        preGroup_[static_cast<size_t>(i)] = module->getVoiceGroupCallback(blockPlans_[static_cast<size_t>(i)].record.callback);
    }
    return true;
}

bool AM_VoiceCircuitMin::askByModule(const AM_HostInfo* h, uint64_t& idle) {
    const RunEntry& entry = blockRunList_->entries[static_cast<size_t>(groupEntry_)];
    const uint32_t inPair = 3u << entry.inputChannel, outPair = 3u << entry.outputChannel;
    uint32_t written = 0, drawn = 0;
    idle = 0;
    // The fixed answers stand while the plans do (any change of a plan's record or routine
    // makes them anew, with a new epoch).
    if (fixedUsesEpoch_ != planEpoch_) {
        fixedUsesEpoch_ = planEpoch_;
        fixedUses_ = 0;
    }
    for (int32_t i = 0; i < groupEntry_; ++i) {
        const ModulePlan& plan = blockPlans_[static_cast<size_t>(i)];
        const uint64_t bit = uint64_t{1} << i;
        AM_VoiceCallUse use;
        if ((fixedUses_ & bit) != 0) {
            use = keptUses_[static_cast<size_t>(i)];
        } else {
            if (!plan.record.module->voiceCallUse(plan.record.callback, plan.record, h, use))
                return false;
            if (use.fixed) {
                use.idle = false;
                keptUses_[static_cast<size_t>(i)] = use;
                fixedUses_ |= bit;
            }
        }
        if ((use.reads & ~(written | outPair)) != 0 || (use.draws & drawn) != 0)
            return false;
        written |= use.writes;
        drawn |= use.draws;
        // (An idle entry is left out only where the groups run it through its group routine.)
        if (use.idle && preGroup_[static_cast<size_t>(i)] != nullptr)
            idle |= uint64_t{1} << i;
    }
    return (inPair & ~(written | outPair)) == 0;
}

void AM_VoiceCircuitMin::askQuietEntry(const AM_HostInfo* h) {
    quietAsked_ = true;
    uint64_t idle = 0;
    byModule_ = byModulePlanned_ && askByModule(h, idle);
    idleEntries_ = byModule_ ? idle : 0;
    quietVoices_ = 0;
    if (quietCandidate_ < 0)
        return;
    const ModulePlan& plan = blockPlans_[static_cast<size_t>(quietCandidate_)];
    quietVoices_ = plan.record.module->voicesAddingNothing(plan.record.callback, plan.record, plan.stateStep, kVoices);
}

bool AM_VoiceCircuitMin::groupsUsable(AM_HostInfo* h) const {
    if (!voiceGroupsAllowed_ || !plannedRuns_ || h->channelBuffers == nullptr || h->modulationValues == nullptr)
        return false;
    // The lanes hold every row a module may read (sources below the larger of the two counts).
    // Every source a voice writes is one whose row the voice's run fills first.
    if (rowCount(h) > kGroupRows || std::max(h->modulatorCount, 1) > kGroupRows || childSourceEnd_ >= kMaxSources ||
        getFirstModulator() + sourceCount() != childSourceFirst_ ||
        (h->modulationRowCount > 0 && h->modulationRowCount < h->modulatorCount))
        return false;
    // Matrix slots of this circuit change module parameters voice by voice.
    return !(h->slotListStride != 0 && h->slotListCounts != nullptr && circuitIndex_ >= 0 &&
             h->slotListCounts[circuitIndex_] > 0);
}

[[gnu::always_inline]] inline void AM_VoiceCircuitMin::runBeforeAlone(GroupLane& lane, int32_t p, int32_t q,
                                                                       AM_HostInfo* h, float* rows, int32_t* flags) {
    const int32_t v = lane.voice;
    const int32_t frames = AM_HostInfo::kTickFrames * q;
    // (A voice for which the entry before the grouped one adds nothing leaves it out.)
    const int32_t carried = runGrouped(v, p, q, h, 0, groupEntry_ - static_cast<int32_t>((quietVoices_ >> v) & 1), 0);
    h->modulationValues = rows;
    h->rowFlags = flags;
    // The grouped module's buses as the voice left them: its input, and its output, which a
    // call answered with silence may leave as it was.
    const RunEntry& entry = blockRunList_->entries[static_cast<size_t>(groupEntry_)];
    const size_t offset = static_cast<size_t>(AM_HostInfo::kTickFrames * p);
    auto keepPair = [&](int32_t channel) {
        for (int32_t ch = channel; ch < channel + 2; ++ch) {
            const size_t at = static_cast<size_t>(AM_HostInfo::kBusFrames * ch) + offset;
            copyFour(lane.buses + at, h->channelBuffers + at, frames);
        }
    };
    keepPair(entry.inputChannel);
    if (entry.outputChannel != entry.inputChannel)
        keepPair(entry.outputChannel);
    // The next voice's modules find that pair as the output stages leave it: cleared.
    for (int32_t ch = entry.outputChannel; ch < entry.outputChannel + 2; ++ch)
        clearFour(h->channelBuffers + static_cast<size_t>(AM_HostInfo::kBusFrames * ch) + offset, frames);
    lane.record = plannedRecords(v) + groupEntry_;
    lane.record->flags = planFlags_[static_cast<size_t>(groupEntry_)] | carried;
    lane.carried = carried;
}

template <int32_t kValues>
void AM_VoiceCircuitMin::fillLanes(const float* rows, int32_t from, int32_t voiceRowsFirst, int32_t voiceRowsEnd,
                                   int32_t rowTotal, int32_t p, int32_t values) {
    const int32_t n = kValues != 0 ? kValues : values;
    const ptrdiff_t first = 4 * p;
    std::array<float*, kGroupLanes> to{};
    const int32_t laneCount = kGroupLanes - from;
    for (int32_t k = 0; k < laneCount; ++k)
        to[static_cast<size_t>(k)] = lanes_[static_cast<size_t>(from + k)].rows + first;
    // (Every lane, the usual case, with the count known.)
    auto copyRows = [&](auto known, int32_t fromRow, int32_t toRow) {
        const int32_t lanes = decltype(known)::value != 0 ? decltype(known)::value : laneCount;
        for (int32_t row = fromRow; row < toRow; ++row) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(AM_HostInfo::kControlValuesPerRow) * row;
            for (int32_t i = 0; i < n; i += 4) {
                const __m128 x = _mm_loadu_ps(rows + first + at + i);
                for (int32_t k = 0; k < lanes; ++k)
                    _mm_storeu_ps(to[static_cast<size_t>(k)] + at + i, x);
            }
        }
    };
    if (from == 0) {
        copyRows(std::integral_constant<int32_t, kGroupLanes>{}, 0, voiceRowsFirst);
        copyRows(std::integral_constant<int32_t, kGroupLanes>{}, voiceRowsEnd, rowTotal);
    } else {
        copyRows(std::integral_constant<int32_t, 0>{}, 0, voiceRowsFirst);
        copyRows(std::integral_constant<int32_t, 0>{}, voiceRowsEnd, rowTotal);
    }
}

void AM_VoiceCircuitMin::groupVoice(int32_t v, int32_t p, int32_t q, AM_HostInfo* h) {
    if (!blockPlanned_)
        planBlock();
    if (groupEntry_ < 0 || blockRunList_ == nullptr) {
        renderVoice(v, p, q, h, true);
        return;
    }
    if (!quietAsked_) {
        askQuietEntry(h);
        endKeptOnly_ = !blockMatrix_ && endTakesAll_ && deferTakes_ && laterTakes_;
        endOwnFirst_ = keptFrom_ == getFirstModulator() && sourceCount() == kStackVoice + 1;
        endKept_ = std::min(keptEnd_, rowCount(h)) - keptFrom_;
    }
    GroupLane& lane = lanes_[static_cast<size_t>(laneCount_)];
    float* const rows = h->modulationValues;
    int32_t* const flags = h->rowFlags;
    const int32_t rowTotal = rowCount(h);
    const int32_t flagCount = std::max(h->modulatorCount, 1);
    // The rows and running flags the voice starts from, as the voice rendered before it left
    // them. The voice's own rows (the circuit's sources and its modules') are written over the
    // call's range before any module reads them, so only the others are needed, over that range.
    // No voice writes the other rows, so the lanes keep them from the block's first grouped
    // voice on, and their calls' row count and flags with them: that voice fills its lane and
    // every lane after it, each row loaded once.
    if (laneCount_ >= lanesFilled_) {
        const int32_t voiceRowsFirst = std::clamp(getFirstModulator(), 1, rowTotal);
        const int32_t voiceRowsEnd = std::clamp(childSourceEnd_, voiceRowsFirst, rowTotal);
        const int32_t from = laneCount_;
        if (q == 1)
            fillLanes<4>(rows, from, voiceRowsFirst, voiceRowsEnd, rowTotal, p);
        else if (q == 4)
            fillLanes<16>(rows, from, voiceRowsFirst, voiceRowsEnd, rowTotal, p);
        else
            fillLanes<0>(rows, from, voiceRowsFirst, voiceRowsEnd, rowTotal, p, 4 * q);
        for (int32_t k = from; k < kGroupLanes; ++k) {
            AM_VoiceLane& call = laneCalls_[static_cast<size_t>(k)];
            call.rowCount = rowTotal;
            call.flags = flags != nullptr ? lanes_[static_cast<size_t>(k)].flags : nullptr;
        }
        lanesFilled_ = kGroupLanes;
        joinLanes_ = byModule_ ? kGroupLanes : 0;
    }
    lane.voice = v;
    if (!byModule_) {
        if (flags != nullptr)
            copyWords(lane.flags, flags, flagCount);
        h->modulationValues = lane.rows;
        if (flags != nullptr)
            h->rowFlags = lane.flags;
        beginVoice(v, p, q, h, true);
        runBeforeAlone(lane, p, q, h, rows, flags);
    }
    // Where the modules run module by module, the voice's start and its modules wait for the
    // group's flush (beginLanes): until then nothing changes what the start reads (the voice's
    // record, the circuit's values, the block's rows and flags), since any other render, event or
    // release flushes the group first. (A voice whose lane the block has filled joins the group
    // in the voice loop without this call.)
    if (++laneCount_ == 1) {
        groupFirst_ = p;
        groupTicks_ = q;
    }
    if (laneCount_ == kGroupLanes)
        flushGroup(h);
}

template <int32_t kCount>
void AM_VoiceCircuitMin::runBeforeGroup(AM_HostInfo* h, int32_t lanes) {
    const int32_t count = kCount != 0 ? kCount : lanes;
    const int32_t p = groupFirst_, q = groupTicks_;
    const int32_t entries = groupEntry_;
    float* const buses = h->channelBuffers;
    float* const rows = h->modulationValues;
    int32_t* const flags = h->rowFlags;
    AM_VoiceLane* const calls = laneCalls_.data();
    // Each voice's records (its lane's record is its grouped module's: see groupVoice), the
    // finished flag each voice's modules carry on, and any lane's (until a module finishes one
    // of the group's voices, which is rare, no lane carries it).
    std::array<AM_ModuleRecord*, kGroupLanes> records;
    std::array<int32_t, kGroupLanes> carried{};
    int32_t carriedByAny = 0;
    // The lanes whose voices entry entries - 1 adds nothing for leave it out; where that is
    // every lane, the group's modules end before it.
    // (Where every voice or none is quiet, so are the lanes.)
    const uint32_t allLanes = (1u << count) - 1;
    const uint32_t quietVoices = quietVoices_;
    uint32_t quietLanes = quietVoices == kAllVoices ? allLanes : 0;
    for (int32_t k = 0; k < count; ++k)
        records[static_cast<size_t>(k)] = lanes_[static_cast<size_t>(k)].record - entries;
    if (quietVoices != 0 && quietVoices != kAllVoices) [[unlikely]]
        for (int32_t k = 0; k < count; ++k)
            quietLanes |= ((quietVoices >> lanes_[static_cast<size_t>(k)].voice) & 1) << k;
    const int32_t end = quietLanes == allLanes ? entries - 1 : entries;
    const int32_t partlyLeftOut = quietLanes != 0 && quietLanes != allLanes ? entries - 1 : -1;
    constexpr int32_t kFinished = static_cast<int32_t>(kVoiceFinished);
    int32_t i = 0;
    if (groupRoutinesOnly_) [[likely]] {
        // Every module before the grouped one runs through its group routine, its sources taken
        // at the voices' ends: the loop below, with the lanes' records walked entry by entry, up
        // to a lane left out or a module that finishes a voice.
        const int32_t straightEnd = partlyLeftOut >= 0 ? partlyLeftOut : end;
        // The lanes' calls hold the records as the loop walks them (nothing else is live
        // across a routine's call but the loop's counters).
        // Each pass over the lanes after a routine looks at the flags it left and sets the next
        // entry's (a record that no module of the group runs next has its flags set again where
        // one does).
        const int32_t* planFlags = planFlags_.data();
        if (i < straightEnd)
            for (int32_t k = 0, firstFlags = *planFlags; k < count; ++k) {
                calls[k].record = records[static_cast<size_t>(k)];
                calls[k].record->flags = firstFlags;
            }
        // (The loop walks the routines and the idle entries' bits; the entry it ends at is
        // counted from the routines once it ends.)
        const AM_VoiceGroupCallback* const routines = preGroup_.data();
        const AM_VoiceGroupCallback* routine = routines;
        const AM_VoiceGroupCallback* const routinesEnd = routines + std::max(straightEnd, 0);
        for (uint64_t idle = idleEntries_; routine < routinesEnd; ++routine, idle >>= 1) {
            if ((idle & 1) == 0)
                (*routine)(p, q, calls, count, h);
            const int32_t nextFlags = *++planFlags;
            int32_t seen = 0;
            for (int32_t k = 0; k < count; ++k) {
                AM_ModuleRecord* const record = calls[k].record;
                seen |= record->flags;
                record[1].flags = nextFlags;
                calls[k].record = record + 1;
            }
            if ((seen & kFinished) != 0) [[unlikely]] {
                const ptrdiff_t at = routine - routines;
                for (int32_t k = 0; k < count; ++k)
                    carried[static_cast<size_t>(k)] |= records[static_cast<size_t>(k)][at].flags & kFinished;
                carriedByAny = kFinished;
                ++routine;
                break;
            }
        }
        i = static_cast<int32_t>(routine - routines);
    }
    while (i < end) {
        const AM_VoiceGroupCallback routine = preGroup_[static_cast<size_t>(i)];
        if (routine == nullptr) {
            // A stretch of modules without group routines: voice by voice over it.
            int32_t stretchEnd = i + 1;
            while (stretchEnd < end && preGroup_[static_cast<size_t>(stretchEnd)] == nullptr)
                ++stretchEnd;
            for (int32_t k = 0; k < count; ++k) {
                const GroupLane& lane = lanes_[static_cast<size_t>(k)];
                h->channelBuffers = lane.buses;
                h->modulationValues = lane.rows;
                if (flags != nullptr)
                    h->rowFlags = lane.flags;
                const bool quiet = stretchEnd == entries && ((quietLanes >> k) & 1) != 0;
                carried[static_cast<size_t>(k)] =
                    runGrouped(lane.voice, p, q, h, i, stretchEnd - (quiet ? 1 : 0), carried[static_cast<size_t>(k)]);
                carriedByAny |= carried[static_cast<size_t>(k)];
            }
            h->channelBuffers = buses;
            h->modulationValues = rows;
            h->rowFlags = flags;
            i = stretchEnd;
            continue;
        }
        const ModulePlan& plan = blockPlans_[static_cast<size_t>(i)];
        const int32_t planFlags = planFlags_[static_cast<size_t>(i)];
        if (carriedByAny == 0) [[likely]] {
            for (int32_t k = 0; k < count; ++k) {
                AM_ModuleRecord* record = records[static_cast<size_t>(k)] + i;
                record->flags = planFlags;
                calls[k].record = record;
            }
        } else {
            for (int32_t k = 0; k < count; ++k) {
                AM_ModuleRecord* record = records[static_cast<size_t>(k)] + i;
                record->flags = planFlags | carried[static_cast<size_t>(k)];
                calls[k].record = record;
            }
        }
        if (plan.takenAtEnd && i != partlyLeftOut) [[likely]] {
            // (A module whose calls change nothing in this block is left out.)
            if (((idleEntries_ >> i) & 1) == 0)
                routine(p, q, calls, count, h);
            // The lanes are told apart only where the module finished a voice.
            int32_t seen = 0;
            for (int32_t k = 0; k < count; ++k)
                seen |= records[static_cast<size_t>(k)][i].flags;
            if ((seen & kFinished) != 0) [[unlikely]] {
                for (int32_t k = 0; k < count; ++k)
                    carried[static_cast<size_t>(k)] |= records[static_cast<size_t>(k)][i].flags & kFinished;
                carriedByAny = kFinished;
            }
        } else {
            // Some lanes left out, or sources taken where they are written (at the call's end: a
            // group routine moves no ticks).
            const bool leavesOut = i == partlyLeftOut;
            std::array<AM_VoiceLane, kGroupLanes> some;
            std::array<int32_t, kGroupLanes> which{};
            int32_t n = 0;
            for (int32_t k = 0; k < count; ++k)
                if (!leavesOut || ((quietLanes >> k) & 1) == 0) {
                    some[static_cast<size_t>(n)] = calls[k];
                    which[static_cast<size_t>(n++)] = k;
                }
            if (n > 0 && ((idleEntries_ >> i) & 1) == 0)
                routine(p, q, some.data(), n, h);
            for (int32_t j = 0; j < n; ++j) {
                const int32_t k = which[static_cast<size_t>(j)];
                if (!plan.takenAtEnd) {
                    h->modulationValues = some[static_cast<size_t>(j)].rows;
                    takeSources(lanes_[static_cast<size_t>(k)].voice, plan, 4 * (p + q) - 1, h);
                    h->modulationValues = rows;
                }
                carried[static_cast<size_t>(k)] |= some[static_cast<size_t>(j)].record->flags & kFinished;
                carriedByAny |= carried[static_cast<size_t>(k)];
            }
        }
        ++i;
    }
    const int32_t groupFlags = planFlags_[static_cast<size_t>(entries)];
    for (int32_t k = 0; k < count; ++k) {
        GroupLane& lane = lanes_[static_cast<size_t>(k)];
        lane.carried = carried[static_cast<size_t>(k)];
        lane.record->flags = groupFlags | lane.carried;
    }
}

void AM_VoiceCircuitMin::flushGroup(AM_HostInfo* h) {
    const int32_t count = laneCount_;
    if (count == 0)
        return;
    laneCount_ = 0;
    groupedVoices_ += count;
    // A full group's lanes are counted at compile time.
    if (count == kGroupLanes)
        flushLanes<kGroupLanes>(h, count);
    else
        flushLanes<0>(h, count);
}

template <int32_t kCount>
void AM_VoiceCircuitMin::flushLanes(AM_HostInfo* h, int32_t lanes) {
    const int32_t count = kCount != 0 ? kCount : lanes;
    const int32_t p = groupFirst_, q = groupTicks_;
    if (byModule_) {
        beginLanes<kCount>(h, count);
        runBeforeGroup<kCount>(h, count);
    }
    AM_VoiceLane* const calls = laneCalls_.data();
    for (int32_t i = 0; i < count; ++i)
        calls[i].record = lanes_[static_cast<size_t>(i)].record;
    groupCallback_(p, q, calls, count, h);

    int32_t* const flags = h->rowFlags;
    if (stageGroup_ != nullptr) {
        // The output stage's group routine: each lane's input pair (the grouped module's output
        // pair) on the lane's buses, the adds into the block's buses lane after lane. The block's
        // copy of that pair stays cleared, as the stage leaves it.
        const int32_t stageFlags = planFlags_[static_cast<size_t>(groupEntry_ + 1)];
        // (The stage's record follows the grouped module's among the voice's records.) The
        // stage leaves each lane's copy of its input pair cleared over the group's ticks.
        if (clearedPair_ != stageInput_ || clearedFirst_ != p || clearedTicks_ != q) [[unlikely]] {
            clearedPair_ = stageInput_;
            clearedFirst_ = p;
            clearedTicks_ = q;
            clearedLanes_ = 0;
        }
        clearedLanes_ |= (1u << count) - 1;
        for (int32_t i = 0; i < count; ++i) {
            GroupLane& lane = lanes_[static_cast<size_t>(i)];
            AM_ModuleRecord* record = lane.record + 1;
            lane.carried |= lane.record->flags & static_cast<int32_t>(kVoiceFinished);
            record->flags = stageFlags | lane.carried;
            calls[i].record = record;
        }
        stageGroup_(p, q, calls, count, h);
        // (The usual count of kept sources, the circuit's eight first and four of its modules',
        // is gathered with its steps known at compile time.)
        if (endKept_ == 12 && endOwnFirst_)
            endLanes<kCount, 12>(h, count);
        else
            endLanes<kCount, 0>(h, count);
    } else {
        runStagesAlone(h, count);
    }
    // The flags as the last voice left them, as a voice rendered alone leaves them (the next
    // group's voices start from them); its rows once no group follows (see settleGroupRows: a
    // group that starts after this one writes every voice row over the block's ticks again, and
    // its own flush, which always comes before the rows are settled, names its last lane).
    const GroupLane& last = lanes_[static_cast<size_t>(count - 1)];
    if (flags != nullptr)
        copyWords(flags, last.flags, std::max(h->modulatorCount, 1));
    settleLane_ = count - 1;
}

template <int32_t kCount, int32_t kKept>
void AM_VoiceCircuitMin::endLanes(AM_HostInfo* h, int32_t lanes) {
    const int32_t count = kCount != 0 ? kCount : lanes;
    const int32_t p = groupFirst_, q = groupTicks_;
    constexpr int32_t kFinished = static_cast<int32_t>(kVoiceFinished);
    float* const rows = h->modulationValues;
    int32_t* const flags = h->rowFlags;
    // Where every voice's end keeps the sources its run takes and a later voice's takes replace
    // them (the last voice's wait for the block's end), an end is the kept values alone, unless
    // a module's run took some where they were written.
    // (Made once for the block with the quiet entry.)
    const bool keptOnly = endKeptOnly_;
    const int32_t last = 4 * (p + q) - 1;
    const int32_t from = keptFrom_, kept = kKept != 0 ? kKept : endKept_;
    const ptrdiff_t at = static_cast<ptrdiff_t>(AM_HostInfo::kControlValuesPerRow) * from + last;
    for (int32_t k = 0; k < count; ++k) {
        const GroupLane& lane = lanes_[static_cast<size_t>(k)];
        const int32_t v = lane.voice;
        const bool finished = ((lane.carried | lane.record[1].flags) & kFinished) != 0;
        if (keptOnly && takenEarly_[static_cast<size_t>(v)] == 0) [[likely]] {
            VoiceRecord& r = keyBlock_->voices[v];
            if (finished)
                r.state = 0;
            // (The usual twelve: the circuit's eight first, whose saved values may stand.)
            uint8_t& savedKept = savedKept_[static_cast<size_t>(v)];
            const uint8_t keptStart = keptStarts_[static_cast<size_t>(v)];
            if (kKept == 12 && (keptStart & savedKept) != 0) {
                AM_VoiceRows::gather(lane.rows + at + 8 * AM_HostInfo::kControlValuesPerRow,
                                     AM_HostInfo::kControlValuesPerRow, kept - 8, r.saved + from + 8);
            } else if (kept > 0) {
                AM_VoiceRows::gather(lane.rows + at, AM_HostInfo::kControlValuesPerRow, kept, r.saved + from);
                savedKept = keptStart;
            }
            deferredVoice_ = v;
            continue;
        }
        h->modulationValues = lane.rows;
        if (flags != nullptr)
            h->rowFlags = lane.flags;
        endVoice(v, p, q, h, finished, true);
        h->modulationValues = rows;
        h->rowFlags = flags;
    }
}

void AM_VoiceCircuitMin::runStagesAlone(AM_HostInfo* h, int32_t count) {
    const int32_t p = groupFirst_, q = groupTicks_;
    const RunEntry& entry = blockRunList_->entries[static_cast<size_t>(groupEntry_)];
    float* const rows = h->modulationValues;
    int32_t* const flags = h->rowFlags;
    const size_t offset = static_cast<size_t>(AM_HostInfo::kTickFrames * p);
    const int32_t frames = AM_HostInfo::kTickFrames * q;
    // The lanes' copies of the grouped module's output pair keep that output.
    clearedLanes_ &= ~((1u << count) - 1);
    for (int32_t i = 0; i < count; ++i) {
        GroupLane& lane = lanes_[static_cast<size_t>(i)];
        for (int32_t ch = entry.outputChannel; ch < entry.outputChannel + 2; ++ch) {
            const size_t at = static_cast<size_t>(AM_HostInfo::kBusFrames * ch) + offset;
            copyFour(h->channelBuffers + at, lane.buses + at, frames);
        }
        h->modulationValues = lane.rows;
        if (flags != nullptr)
            h->rowFlags = lane.flags;
        int32_t carried = lane.carried | (lane.record->flags & static_cast<int32_t>(kVoiceFinished));
        carried = runGrouped(lane.voice, p, q, h, groupEntry_ + 1, blockRunList_->count, carried);
        endVoice(lane.voice, p, q, h, carried != 0, true);
        h->modulationValues = rows;
        h->rowFlags = flags;
    }
}

void AM_VoiceCircuitMin::settleGroupRows(AM_HostInfo* h) {
    if (settleLane_ < 0)
        return;
    const GroupLane& last = lanes_[static_cast<size_t>(settleLane_)];
    settleLane_ = -1;
    float* const rows = h->modulationValues;
    const int32_t rowTotal = rowCount(h);
    const int32_t p = groupFirst_, q = groupTicks_;
    const int32_t voiceRowsFirst = std::clamp(getFirstModulator(), 1, rowTotal);
    const int32_t voiceRowsEnd = std::clamp(childSourceEnd_, voiceRowsFirst, rowTotal);
    constexpr ptrdiff_t kStride = AM_HostInfo::kControlValuesPerRow;
    const ptrdiff_t first = kStride * voiceRowsFirst + 4 * p;
    float* const to = rows + first;
    const float* const from = last.rows + first;
    const int32_t count = voiceRowsEnd - voiceRowsFirst;
    // (One tick's four values a row, the usual run, in a loop of its own.)
    if (q == 1) {
        for (int32_t row = 0; row < count; ++row)
            _mm_storeu_ps(to + kStride * row, _mm_loadu_ps(from + kStride * row));
        return;
    }
    for (int32_t row = 0; row < count; ++row)
        copyFour(to + kStride * row, from + kStride * row, 4 * q);
}

bool AM_VoiceCircuitMin::multiCoreUsable(AM_HostInfo* h) const {
    // A worker's area holds its buses, its rows and one running-flag word per row.
    const int32_t rows = std::max(h->modulatorCount, 1);
    if (14 * 64 + 17 * rows > kSlotFloats || channelBase_ + channels_ > 14)
        return false;
    // Matrix slots of this circuit write into module parameters that every voice reads: they
    // are applied voice after voice, so such voices render inline.
    if (h->slotListStride != 0 && h->slotListCounts != nullptr && circuitIndex_ >= 0 &&
        h->slotListCounts[circuitIndex_] > 0)
        return false;
    return true;
}

void AM_VoiceCircuitMin::runVoiceRoutine(int32_t p, int32_t q, AM_HostInfo* h) {
    VoiceBlock* b = voiceBlock_;
    const int32_t mode = b->internalMode;
    const bool poly = mode == 0 || mode == 5 || mode == 6;
    const int32_t stackSize = stack();
    bool multi = b->multiCore != 0 && (poly || stackSize > 2);
    if (multi && !multiCoreUsable(h)) {
        multi = false;
        if (takeAlertBudget())
            AM_STD::log("VoiceCircuit: %d modulation sources do not fit the worker buffers, voices render inline",
                        h->modulatorCount);
    }
    if (b->multiCore == 0) {
        if (workers_->running())
            workerDemand_.store(kStopWorkers, std::memory_order_relaxed);
    } else if (multi && !workers_->acquire()) {
        // First use: a control thread starts the workers; until then the voices render inline.
        multi = false;
        workerDemand_.store(kStartWorkers, std::memory_order_relaxed);
    }
    lastBlockMultiCore_ = multi;
    multiActive_ = multi;
    // Voices rendered on this thread and this record take their source values in turn, so only
    // the last one's stand: it takes them once the block's voices are done.
    deferTakes_ = !multi;
    if (multi) {
        // The voices' copies of the record are made on the threads that render them, while this
        // thread goes on through the voice loop, so the record must not change until the wait
        // below: in the loop this thread only reads it, hands it to the gate receivers (which
        // change their own voice's state, never the record) and renders on the voices' copies.
        // The rows and running flags are written only by renders, which here all work on their
        // copies too.
        blockHost_ = h;
        workers_->setAllIdle();
        for (WorkerSlot& s : slots_)
            s.listed = false;
        mixCount_ = 0;
    }

    int32_t current = std::clamp(b->currentVoice, 0, kVoices - 1);
    if (!poly && b->continuousEnv != 0)
        current = 0;
    {
        const VoiceRecord& c = keyBlock_->voices[current];
        b->glideReference = c.glideStart1 + (c.pitch1 - c.glideStart1) * c.glideProgress1;
    }

    // (The buses' addresses and count through locals, which the clears' stores would have read
    // again bus after bus; one tick's sixteen frames a bus in a loop of their own.)
    if (float* const buses = h->channelBuffers; buses != nullptr) {
        float* const first = buses + static_cast<ptrdiff_t>(AM_HostInfo::kBusFrames) * channelBase_ + 16 * p;
        const int32_t count = channels_;
        if (q == 1) {
            for (int32_t ch = 0; ch < count; ++ch)
                clearFour(first + static_cast<ptrdiff_t>(AM_HostInfo::kBusFrames) * ch, 16);
        } else {
            for (int32_t ch = 0; ch < count; ++ch)
                clearFour(first + static_cast<ptrdiff_t>(AM_HostInfo::kBusFrames) * ch, 16 * q);
        }
    }

    bool glideOff = false;
    int32_t legatoMask = 0;
    if (poly)
        mapNoteToVoice(q);
    else
        timestampEvents(q, glideOff, legatoMask);

    auto render = [&](int32_t v, int32_t from, int32_t ticks, bool mayPost) {
        if (ticks <= 0)
            return;
        // Planned here, on the block's thread, before any worker reads the plan.
        if (!blockPlanned_)
            planBlock();
        if (!multi) {
            renderVoice(v, from, ticks, h, true);
            return;
        }
        WorkerSlot& s = slots_[v];
        if (!s.listed) {
            s.listed = true;
            s.prepared = false;
            s.blockFirst = p;
            s.blockTicks = q;
            mixOrder_[static_cast<size_t>(mixCount_++)] = v;
        }
        if (mayPost) {
            postVoiceJob(v, from, ticks);
        } else {
            prepareSlot(v);
            clearSlotBuses(s);
            renderVoice(v, from, ticks, &s.host, false);
        }
    };

    // The voices the loop visits, with this block's events placed: any other is idle, and
    // nothing in the loop wakes one (a voice the loop steals for another note sounds already).
    const uint32_t visited = liveVoices_;
    // Voices that render the whole block without an event go through the group; any other
    // render, and every event, waits until the voices before it have rendered to their end.
    groupingBlock_ = !multi && visited != 0 && groupsUsable(h);
    groupedVoices_ = 0;
    laneCount_ = 0;
    lanesFilled_ = 0;
    // The lanes' rows as this block's ticks place them (kept from block to block).
    if (const int32_t placed = q == 1 ? p : -1; groupingBlock_ && placed != placedRows_) [[unlikely]] {
        placedRows_ = placed;
        for (int32_t k = 0; k < kGroupLanes; ++k) {
            float* const rows = placed >= 0 ? tickRows_ + 4 * (k - placed) : laneRows_[static_cast<size_t>(k)];
            lanes_[static_cast<size_t>(k)].rows = rows;
            laneCalls_[static_cast<size_t>(k)].rows = rows;
        }
    }
    joinLanes_ = 0;
    quietAsked_ = false;
    byModule_ = false;
    settleLane_ = -1;
    // A voice whose key is up is released in the loop. Once a block's loop has released them,
    // that takes a key event, a voice's event, a mode change or prepare (keyChanges_), or a
    // change of the scheduler's held counts: until then no voice's key goes up.
    bool checkReleases = false;
    if (visited != 0 && (keyChanges_ != releaseKeys_ || scheduler_->heldChanges() != releaseHeld_)) {
        checkReleases = true;
        releaseKeys_ = keyChanges_;
        releaseHeld_ = scheduler_->heldChanges();
    }
    // The order: every slot but the current voice's upwards, then the current voice's.
    const int32_t currentSlot = std::clamp(b->currentVoice, 0, kVoices - 1);
    // The reference run counts the gates after the loop, as a loop over every voice.
    const bool countInLoop = plannedRuns_;
    loopLastSlot_ = countInLoop ? currentSlot : -1;
    loopTicks_ = q;
    // A voice that the loop leaves idle loses its bit, its gate count standing at the clock
    // after this block.
    auto leaveIdle = [&](int32_t v) {
        liveVoices_ &= ~(1u << v);
        gateCounted_[static_cast<size_t>(v)] = gateClock_ + static_cast<uint32_t>(q);
    };
    // (The current voice's bit moves above the others' as bit kVoices.)
    const uint32_t currentBit = 1u << currentSlot;
    const uint32_t order = (visited & ~currentBit) | ((visited & currentBit) << (kVoices - currentSlot));
    for (uint32_t bits = order; bits != 0; bits &= bits - 1) {
        const int32_t slot = std::countr_zero(bits);
        const int32_t v = slot == kVoices ? currentSlot : slot;
        VoiceRecord& r = keyBlock_->voices[v];
        int32_t e = r.ticksTillNextEvent;
        // The usual visit, a held voice without an event that joins its lane: what the branches
        // below make of it (no key-up test to make, no countdown, no gate count). The voices
        // after it join in the same loop while they are held the same way (a flush changes no
        // later voice's record, nor the lanes they join).
        if (e == kNoEvent && r.state != 0 && r.gated != 0 && !checkReleases && laneCount_ < joinLanes_) [[likely]] {
            int32_t lane = laneCount_;
            for (int32_t joining = v;;) {
                lanes_[static_cast<size_t>(lane)].voice = joining;
                if (++lane == kGroupLanes) {
                    laneCount_ = lane;
                    flushGroup(h);
                    lane = 0;
                }
                const uint32_t next = bits & (bits - 1);
                if (next == 0)
                    break;
                const int32_t nextSlot = std::countr_zero(next);
                joining = nextSlot == kVoices ? currentSlot : nextSlot;
                // (The record's first four words at once: sounding, no event, gated.)
                const VoiceRecord& n = keyBlock_->voices[joining];
                const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&n.state));
                const int32_t same = _mm_movemask_ps(
                    _mm_castsi128_ps(_mm_cmpeq_epi32(words, _mm_setr_epi32(0, kNoEvent, 0, 0))));
                if ((same & 0b1011) != 0b0010)
                    break;
                bits = next;
            }
            laneCount_ = lane;
            continue;
        }
        if (e < 0) {
            if (takeAlertBudget())
                AM_STD::log("chunksTillNextEvent < 0 - %d", e);
            e = 0;
        }
        if (e < q) {
            int32_t remaining;
            // (A countdown alone leaves ticksTillNextEvent short of kNoEvent, where the
            // hanging-note check passes a voice by, and changes no gate.)
            ++keyChanges_;
            if (groupingBlock_) {
                flushGroup(h);
                settleGroupRows(h);
            }
            if (r.state != 0)
                render(v, p, e, false);
            if (r.pendingVelocity > 0) {
                const bool legato = (legatoMask & (1 << v)) != 0;
                noteStart(v, p, q, h, glideOff && !legato, !legato);
            } else {
                noteEnd(v, h);
            }
            if (r.state == 2 && r.pendingVelocity > 0 && r.ticksTillNextEvent == kNoEvent - 1) {
                // Stolen: its own note starts 31 ticks later, after the fade.
                remaining = e + 31;
            } else {
                remaining = kNoEvent;
            }
            // (The voice's state is read before a worker may take the voice.)
            if (r.state != 0)
                render(v, p + e, q - e, true);
            else if (remaining == kNoEvent)
                leaveIdle(v);
            r.ticksTillNextEvent = remaining >= kNoEvent / 2 ? kNoEvent : remaining - q;
        } else if (r.state != 0) {
            // (releaseIfKeyUp's test of the held key, made here for every sounding voice.)
            if (checkReleases && keyBlock_->sustain == 0 && r.gated != 0 &&
                scheduler_->heldCount[static_cast<size_t>(std::clamp(r.pendingKeyCopy, 0, 127))] == 0) {
                // The group's earlier voices, whose modules wait for a full group, run before
                // the gate event, as they would voice by voice.
                if (groupingBlock_ && byModule_)
                    flushGroup(h);
                releaseIfKeyUp(v);
            }
            if (laneCount_ < joinLanes_) [[likely]] {
                // A lane this block has filled already, in a group whose voices wait for its flush:
                // the voice joins it (see groupVoice).
                lanes_[static_cast<size_t>(laneCount_)].voice = v;
                if (++laneCount_ == kGroupLanes)
                    flushGroup(h);
            } else if (groupingBlock_) {
                groupVoice(v, p, q, h);
            } else {
                render(v, p, q, true);
            }
            // (A sounding voice that its render finishes keeps its bit until its next visit.)
            if (e != kNoEvent) [[unlikely]]
                r.ticksTillNextEvent = e >= kNoEvent / 2 ? kNoEvent : e - q;
        } else {
            // A voice whose fade has ended counting down to its own note, or an idle one.
            if (e >= kNoEvent / 2)
                leaveIdle(v);
            r.ticksTillNextEvent = e >= kNoEvent / 2 ? kNoEvent : e - q;
        }
        // The gate count of the block, as a count at the end of the loop would make it: only a
        // voice's own visit changes its gate, but for the voices a mono start takes over, which
        // noteStart counts; and a gated voice's count is 0 already (a voice routine gates a
        // voice only through noteStart, which zeroes it; a priority block leaves the gated
        // voices' counts at 0).
        if (r.gated == 0 && countInLoop) [[unlikely]]
            r.ticksSinceGateOff =
                static_cast<int32_t>(static_cast<uint32_t>(r.ticksSinceGateOff) + static_cast<uint32_t>(q));
    }
    loopLastSlot_ = -1;
    if (groupingBlock_) {
        flushGroup(h);
        settleGroupRows(h);
    }
    groupingBlock_ = false;

    if (multi) {
        workers_->waitAll();
        multiActive_ = false;
        blockHost_ = nullptr;
        // The fades as the last voice left them, as an inline run leaves them.
        Header* header = this->header();
        for (int32_t i = mixCount_ - 1; i >= 0 && header != nullptr; --i) {
            const WorkerSlot& s = slots_[mixOrder_[static_cast<size_t>(i)]];
            if (s.fadeCount == 0)
                continue;
            for (int32_t f = 0; f < s.fadeCount; ++f) {
                const FadeCopy& c = s.fades[static_cast<size_t>(f)];
                if (c.position < 0 || c.position >= header->moduleCount)
                    continue;
                AM_ModuleRecord& r = header->records[c.position];
                noteRecordChange();
                std::atomic_ref<uint8_t>(r.fading).store(c.fading, std::memory_order_relaxed);
                r.fadeTime = c.fadeTime;
                r.fadeLevel = c.fadeLevel;
                r.fadeTarget = c.fadeTarget;
                r.fadeStamp = c.fadeStamp;
            }
            break;
        }
        if (mixCount_ > 0 && h->rowFlags != nullptr) {
            const WorkerSlot& s = slots_[mixOrder_[static_cast<size_t>(mixCount_ - 1)]];
            if (s.host.rowFlags != nullptr)
                std::memcpy(h->rowFlags, s.host.rowFlags,
                            static_cast<size_t>(std::max(h->modulatorCount, 1)) * sizeof(int32_t));
        }
        for (int32_t i = 0; i < mixCount_; ++i) {
            const int32_t v = mixOrder_[static_cast<size_t>(i)];
            WorkerSlot& s = slots_[v];
            const int32_t channelsTotal = channelBase_ + channels_;
            if (h->channelBuffers != nullptr)
                for (int32_t ch = 0; ch < channelsTotal; ++ch) {
                    // A bus the voice left all zero bits adds nothing.
                    if ((s.writtenBuses & (1u << ch)) == 0)
                        continue;
                    float* out = h->channelBuffers + AM_HostInfo::kBusFrames * ch + 16 * p;
                    const float* in = s.area + AM_HostInfo::kBusFrames * ch + 16 * p;
                    for (int32_t f = 0; f < 16 * q; ++f)
                        out[f] += in[f];
                }
            if (v == b->currentVoice && h->modulationValues != nullptr) {
                const int32_t rows = std::min(s.host.modulationRowCount, rowCount(h));
                std::memcpy(h->modulationValues, s.host.modulationValues,
                            static_cast<size_t>(rows) * AM_HostInfo::kControlValuesPerRow * sizeof(float));
                std::memcpy(h->rowValues, s.host.rowValues, sizeof(h->rowValues));
            }
            workers_->setIdle(v);
        }
        workers_->release();
    }

    if (countInLoop)
        gateClock_ += static_cast<uint32_t>(q);
    else
        countVisitedVoices(kAllVoices, q);
}

void AM_VoiceCircuitMin::countGateTicks(int32_t v) {
    VoiceRecord& r = keyBlock_->voices[v];
    uint32_t& counted = gateCounted_[static_cast<size_t>(v)];
    if (r.gated == 0)
        r.ticksSinceGateOff = static_cast<int32_t>(static_cast<uint32_t>(r.ticksSinceGateOff) + (gateClock_ - counted));
    counted = gateClock_;
}

void AM_VoiceCircuitMin::wakeAllVoices() {
    for (uint32_t bits = ~liveVoices_ & kAllVoices; bits != 0; bits &= bits - 1)
        countGateTicks(std::countr_zero(bits));
    liveVoices_ = kAllVoices;
}

void AM_VoiceCircuitMin::countVisitedVoices(uint32_t visited, int32_t q) {
    const uint32_t clock = gateClock_ + static_cast<uint32_t>(q);
    VoiceRecord* const voices = keyBlock_->voices;
    uint32_t live = liveVoices_ & ~visited;
    for (uint32_t bits = visited; bits != 0; bits &= bits - 1) {
        const int32_t v = std::countr_zero(bits);
        VoiceRecord& r = voices[v];
        const int32_t counted = static_cast<int32_t>(static_cast<uint32_t>(r.ticksSinceGateOff) + static_cast<uint32_t>(q));
        r.ticksSinceGateOff = r.gated != 0 ? 0 : counted;
        if (r.state == 0 && r.ticksTillNextEvent == kNoEvent) [[unlikely]]
            gateCounted_[static_cast<size_t>(v)] = clock;
        else
            live |= 1u << v;
    }
    liveVoices_ = live;
    gateClock_ = clock;
}

void AM_VoiceCircuitMin::mapNoteToVoice(int32_t q) {
    note_scheduler& s = *scheduler_;
    s.timeOffset = 8;
    const int32_t stackSize = stack();
    for (;;) {
        const note_scheduler::Result& ev = s.getEvent(static_cast<unsigned>(16 * q));
        if (ev.note < 0)
            break;
        const int32_t d = s.numVoices - ev.voice - 1;
        for (int32_t i = 0; i < stackSize; ++i) {
            int32_t slot = i + d * stackSize;
            if (slot >= kVoices || slot < 0)
                slot = 0;
            VoiceRecord& r = keyBlock_->voices[slot];
            r.pendingKey = r.pendingKeyCopy = ev.note;
            r.pendingVelocity = ev.velocity;
            r.pendingStackIndex = i;
            r.ticksTillNextEvent = std::max(ev.time, 0) / 16;
            wakeVoice(slot);
        }
    }
}

void AM_VoiceCircuitMin::timestampEvents(int32_t q, bool& glideOff, int32_t& legatoMask) {
    note_scheduler& s = *scheduler_;
    VoiceBlock* b = voiceBlock_;
    s.timeOffset = 8;
    const int32_t stackSize = stack();
    const bool continuous = b->continuousEnv != 0;
    const int32_t current = std::clamp(b->currentVoice, 0, kVoices - 1);
    bool releasePending = false;
    bool legatoMove = false;
    bool firstOn = true;
    for (;;) {
        const note_scheduler::Result& ev = s.getEvent(static_cast<unsigned>(16 * q));
        if (ev.note < 0)
            break;
        int32_t time = ev.time;
        if (time < -1)
            if (takeAlertBudget())
                AM_STD::log("TimeStamp < 0 - %d", time);
        time = std::max(time, 0);
        const int32_t ticks = time / 16;
        if (ev.velocity == 0) {
            for (VoiceRecord& r : keyBlock_->voices)
                if (r.pendingKeyCopy == ev.note && r.pendingVelocity > 0 && r.ticksTillNextEvent < 5 &&
                    r.ticksTillNextEvent != kNoEvent) {
                    r.pendingVelocity = 0;
                    r.ticksTillNextEvent = kNoEvent;
                    r.state = 0;
                }
        }
        for (int32_t j = 0; j < stackSize; ++j) {
            int32_t slot;
            if (continuous)
                slot = j;
            else if (ev.velocity > 0)
                slot = (stackSize + current + j) % kVoices;
            else
                slot = (j + current) % kVoices;
            if (ev.velocity == 0) {
                keyBlock_->heldKeys = std::max(keyBlock_->heldKeys - 1, 0);
                if (!legatoMove) {
                    VoiceRecord& r = keyBlock_->voices[slot];
                    r.pendingKey = r.pendingKeyCopy = ev.note;
                    r.pendingVelocity = 0;
                    r.ticksTillNextEvent = ticks;
                    wakeVoice(slot);
                    releasePending = true;
                }
                continue;
            }
            ++keyBlock_->heldKeys;
            int32_t velocity = ev.velocity;
            if (b->internalMode == 2) {
                const int32_t currentGroup = continuous ? j : (j + current) % kVoices;
                const VoiceRecord& c = keyBlock_->voices[continuous ? j : current];
                if (c.pendingVelocity == 0 || releasePending) {
                    glideOff = true;
                } else if (firstOn || !continuous) {
                    legatoMove = true;
                    slot = currentGroup;
                    velocity = std::max(static_cast<int32_t>(std::lround(c.velocity * 127.0f)), 1);
                    legatoMask |= 1 << slot;
                }
            }
            VoiceRecord& r = keyBlock_->voices[slot];
            r.pendingKey = r.pendingKeyCopy = ev.note;
            r.pendingStackIndex = j;
            r.pendingVelocity = velocity;
            r.ticksTillNextEvent = ticks;
            wakeVoice(slot);
        }
        if (ev.velocity > 0)
            firstOn = false;
    }
}

void AM_VoiceCircuitMin::noteStart(int32_t v, int32_t, int32_t, AM_HostInfo* h, bool glideOff, bool sendGateEvent) {
    VoiceBlock* b = voiceBlock_;
    VoiceRecord& r = keyBlock_->voices[v];
    const int32_t mode = b->internalMode;
    const bool poly = mode == 0 || mode == 5 || mode == 6;
    const bool mono = !poly;
    const int32_t key = std::clamp(r.pendingKey + b->transpose, 0, 127);
    const float pitch = pitchOfKey(r.pendingKey, v, true);
    const float velocity = static_cast<float>(r.pendingVelocity) / 127.0f;

    if (poly && r.state != 0 && b->continuousEnv == 0) {
        if (r.state == 2) {
            if (takeAlertBudget())
                AM_STD::logString("oopsidoopsie - stealing a stolen note!");
        } else {
            r.state = 2;
            sendGate(v, AM_VoiceGate::kSteal, velocity, pitch, h);
            r.gateDecay = kStealDecay;
            if (r.releaseCountdown >= kNoCountdown)
                r.releaseCountdown = 32;
            r.gated = 0;
            // Marks the note as moved for the caller, which places it 31 ticks later.
            r.ticksTillNextEvent = kNoEvent - 1;
            return;
        }
    }

    int32_t gateType = AM_VoiceGate::kOn;
    if (b->continuousEnv != 0 && r.state != 0 && r.keepEnvelope == 0)
        gateType = AM_VoiceGate::kLegato;

    r.key = key;
    r.pitch1 = r.pitch2 = pitch;
    r.velocity = velocity;
    r.pressure = keyBlock_->keyPressure[static_cast<size_t>(key)];
    r.gateDecay = 0.0f;
    r.gateLevel = 1.0f;
    r.releaseCountdown = kNoCountdown;
    r.state = 1;
    if (!(r.pendingStackIndex > 0 && !mono))
        b->alternateSign = -b->alternateSign;
    r.alternate = b->alternateSign;
    r.random = instanceRandom().nextBipolar();
    const int32_t stackSize = stack();
    r.stackPosition = stackSize > 1 ? 1.0f - 2.0f * static_cast<float>(r.pendingStackIndex) / (stackSize - 1) : 1.0f;

    if ((b->glide > 0.0f || b->glide2 > 0.0f) && !glideOff) {
        const float previous = b->glideReference;
        const float start = (pitch - previous) * (1.0f - b->glideRange / 100.0f) + previous;
        r.glideStart1 = r.glideStart2 = start;
        r.glideProgress1 = r.glideProgress2 = 0.0f;
    } else {
        r.glideStart1 = r.glideStart2 = pitch;
        r.glideProgress1 = r.glideProgress2 = 1.0f;
    }

    if (sendGateEvent)
        sendGate(v, gateType, velocity, pitch, h);

    if (mono && r.pendingStackIndex == 0 && b->continuousEnv == 0) {
        // The previous stack group fades out while the new one starts.
        for (int32_t o = 0; o < kVoices; ++o) {
            VoiceRecord& other = keyBlock_->voices[o];
            if (o == v)
                continue;
            // Stack groups may wrap around the last slot.
            const int32_t groupStart = (v - r.pendingStackIndex + kVoices) % kVoices;
            if ((o - groupStart + kVoices) % kVoices < stackSize)
                continue;
            if (multiActive_)
                workers_->waitSlot(o);
            if (other.state != 1)
                continue;
            // A gated voice the voice loop has visited already counted its gate as closed for
            // the block: the count an ungated voice takes at the end of it.
            if (other.gated != 0 && loopLastSlot_ >= 0 && o != loopLastSlot_ && (v == loopLastSlot_ || o < v))
                other.ticksSinceGateOff = loopTicks_;
            other.state = 2;
            other.gateDecay = kStealDecay;
            other.releaseCountdown = 31;
            other.gated = 0;
            sendGate(o, AM_VoiceGate::kSteal, 0.0f, 0.0f, h);
        }
    }
    r.gated = 1;
    r.ticksSinceGateOff = 0;
    if (r.pendingStackIndex == 0 || poly)
        b->currentVoice = v;
}

void AM_VoiceCircuitMin::noteEnd(int32_t v, AM_HostInfo* h) {
    VoiceRecord& r = keyBlock_->voices[v];
    if (r.state != 1)
        return;
    r.gateDecay = kReleaseDecay;
    r.releaseCountdown = 111;
    sendGate(v, AM_VoiceGate::kOff, 0.0f, 0.0f, h);
    r.gated = 0;
    r.ticksSinceGateOff = 1;
}

void AM_VoiceCircuitMin::releaseIfKeyUp(int32_t v) {
    VoiceRecord& r = keyBlock_->voices[v & (kVoices - 1)];
    if (keyBlock_->sustain != 0 || r.gated == 0)
        return;
    const int32_t key = std::clamp(r.pendingKeyCopy, 0, 127);
    if (scheduler_->heldCount[static_cast<size_t>(key)] != 0)
        return;
    noteEnd(v & (kVoices - 1), hostInfo_);
}

void AM_VoiceCircuitMin::runPriorityRoutine(int32_t p, int32_t q, AM_HostInfo* h) {
    VoiceBlock* b = voiceBlock_;
    const int32_t stackSize = stack();
    const int32_t mode = b->internalMode;
    lastBlockMultiCore_ = false;
    groupedVoices_ = 0;
    b->currentVoice = 0;
    deferTakes_ = true;
    // This routine goes through every voice.
    wakeAllVoices();
    if (h->channelBuffers != nullptr)
        for (int32_t ch = channelBase_; ch < channelBase_ + channels_; ++ch)
            std::memset(h->channelBuffers + AM_HostInfo::kBusFrames * ch + 16 * p, 0,
                        static_cast<size_t>(16 * q) * sizeof(float));

    if (keyBlock_->voices[0].state == 0) {
        for (int32_t i = 0; i < stackSize; ++i) {
            keyBlock_->voices[i].pendingKey = 127;
            keyBlock_->voices[i].pendingKeyCopy = 0;
        }
        b->lastPlayedKey = 0;
    }

    note_scheduler& s = *scheduler_;
    s.timeOffset = 8;
    for (;;) {
        const note_scheduler::Result& ev = s.getEvent(static_cast<unsigned>(16 * q));
        if (ev.note < 0)
            break;
        for (int32_t i = 0; i < stackSize; ++i) {
            VoiceRecord& r = keyBlock_->voices[i];
            if (ev.velocity > 0) {
                r.pendingVelocity = ev.velocity;
                r.pendingStackIndex = i;
            }
            r.ticksTillNextEvent = std::max(ev.time, 0) / 16;
        }
    }

    int32_t lowest = -1, highest = -1;
    for (int32_t k = 0; k < 128; ++k)
        if (s.heldCount[static_cast<size_t>(k)] > 0) {
            if (lowest < 0)
                lowest = k;
            highest = k;
        }
    const bool anyHeld = lowest >= 0;
    int32_t key1 = lowest, key2 = highest;
    bool retrigger = false;
    if (anyHeld && (mode == 1 || mode == 2)) {
        const int32_t played = b->notePriority == 1 ? lowest : highest;
        key1 = key2 = played;
        if (played != b->lastPlayedKey) {
            b->lastPlayedKey = played;
            retrigger = mode == 1;
        }
    }

    for (int32_t i = 0; i < stackSize; ++i) {
        VoiceRecord& r = keyBlock_->voices[i];
        int32_t e = r.ticksTillNextEvent;
        if (e < 0) {
            if (takeAlertBudget())
                AM_STD::log("chunksTillNextEvent < 0 - %d", e);
            e = 0;
        }
        if (e >= q) {
            if (r.state != 0)
                renderVoice(i, p, q, h, true);
            if (r.ticksTillNextEvent < kNoEvent / 2)
                r.ticksTillNextEvent -= q;
            continue;
        }
        if (r.state != 0 && e > 0)
            renderVoice(i, p, e, h, true);
        if (anyHeld) {
            const float newPitch1 = pitchOfKey(key1, i, false);
            const float newPitch2 = pitchOfKey(key2, i, false);
            int32_t gateType = AM_VoiceGate::kOn;
            if (b->continuousEnv != 0 && r.state != 0)
                gateType = r.keepEnvelope != 0 ? AM_VoiceGate::kOn : AM_VoiceGate::kLegato;
            r.keepEnvelope = 0;
            const bool wasGated = r.gated != 0;
            if (!wasGated)
                r.velocity = static_cast<float>(r.pendingVelocity) / 127.0f;
            r.gated = 1;
            r.key = std::clamp(key1 + b->transpose, 0, 127);
            if (newPitch1 != r.pitch1) {
                r.glideStart1 = r.pitch1;
                r.glideProgress1 = 1.0f - b->glideRange / 100.0f;
            }
            if (newPitch2 != r.pitch2) {
                r.glideStart2 = r.pitch2;
                r.glideProgress2 = 1.0f - b->glideRange / 100.0f;
            }
            r.pitch1 = newPitch1;
            r.pitch2 = newPitch2;
            if (b->glide == 0.0f && b->glide2 == 0.0f) {
                r.glideStart1 = r.pitch1;
                r.glideStart2 = r.pitch2;
                r.glideProgress1 = r.glideProgress2 = 1.0f;
            }
            r.pressure = keyBlock_->keyPressure[static_cast<size_t>(r.key)];
            r.gateDecay = 0.0f;
            r.gateLevel = 1.0f;
            r.releaseCountdown = kNoCountdown;
            r.state = 1;
            b->alternateSign = -b->alternateSign;
            r.alternate = b->alternateSign;
            r.random = instanceRandom().nextBipolar();
            r.stackPosition = stackSize > 1 ? 1.0f - 2.0f * static_cast<float>(i) / (stackSize - 1) : 1.0f;
            if (!wasGated || retrigger)
                sendGate(i, gateType, static_cast<float>(r.pendingVelocity) / 127.0f, r.pitch1, h);
        } else {
            b->lastPlayedKey = 0;
            if (r.state != 0) {
                r.gateDecay = kPriorityDecay;
                r.releaseCountdown = 127;
                r.gated = 0;
                r.pendingVelocity = 0;
                const int32_t k = std::clamp(static_cast<int32_t>(keyBlock_->voices[0].pitch1), 0, 127);
                r.pressure = keyBlock_->keyPressure[static_cast<size_t>(k)];
                sendGate(i, AM_VoiceGate::kOff, 0.0f, 0.0f, h);
            }
        }
        r.ticksTillNextEvent = kNoEvent;
        if (r.state != 0)
            renderVoice(i, p + e, q - e, h, true);
    }
    // Voices outside the stack (faded out by a change of mode or stack) finish their fade.
    for (int32_t v = stackSize; v < kVoices; ++v)
        if (keyBlock_->voices[v].state != 0)
            renderVoice(v, p, q, h, true);
    countVisitedVoices(kAllVoices, q);
    b->currentVoice = 0;
}

void AM_VoiceCircuitMin::afterBlock(AM_HostInfo* h, bool priorityRoutine) {
    VoiceBlock* b = voiceBlock_;
    // Only the voices with a bit of liveVoices_ sound or wait for an event.
    const uint32_t live = liveVoices_;
    // The priority routine keeps its voices' pending velocity while any key is held: the check
    // is for the voice routine's notes. A release still waiting in the scheduler is no hang.
    if (keyBlock_->sustain == 0 && !priorityRoutine &&
        (keyChanges_ != hangKeys_ || scheduler_->heldChanges() != hangHeld_)) [[unlikely]] {
        hangKeys_ = keyChanges_;
        hangHeld_ = scheduler_->heldChanges();
        for (uint32_t bits = live; bits != 0; bits &= bits - 1) {
            VoiceRecord& r = keyBlock_->voices[std::countr_zero(bits)];
            const int32_t key = std::clamp(r.pendingKeyCopy, 0, 127);
            if (r.state == 1 && r.pendingVelocity > 0 && keyBlock_->held[static_cast<size_t>(key)] == 0 &&
                scheduler_->heldCount[static_cast<size_t>(key)] == 0 && r.ticksTillNextEvent == kNoEvent) {
                r.pendingVelocity = 0;
                r.ticksTillNextEvent = 0;
                if (takeAlertBudget())
                    AM_STD::logString("Found a hanging note. Releasing it!");
            }
        }
    }
    if (keyBlock_->voices[std::clamp(b->currentVoice, 0, kVoices - 1)].state == 0) {
        int32_t best = -1;
        for (uint32_t bits = live; bits != 0; bits &= bits - 1) {
            const int32_t v = std::countr_zero(bits);
            const VoiceRecord& r = keyBlock_->voices[v];
            if (r.state == 0)
                continue;
            if (best < 0) {
                best = v;
                continue;
            }
            const VoiceRecord& c = keyBlock_->voices[best];
            const bool better = b->notePriority == 2   ? r.key > c.key
                                : b->notePriority == 1 ? r.key < c.key
                                                       : r.pendingStackIndex > c.pendingStackIndex;
            if (better)
                best = v;
        }
        if (best >= 0)
            b->currentVoice = best;
    }
    h->currentVoice = b->currentVoice;

    if (lastVoiceCheck_) {
        lastVoiceCheck_ = false;
        bool anyHeld = false;
        for (uint32_t bits = live; bits != 0; bits &= bits - 1) {
            const VoiceRecord& r = keyBlock_->voices[std::countr_zero(bits)];
            if (r.state != 0 && r.pendingVelocity != 0)
                anyHeld = true;
        }
        if (keyBlock_->voicesRunning != 0 && !anyHeld) {
            sendMessage(0, kLastVoiceEnds, 0, nullptr);
            keyBlock_->voicesRunning = 0;
        }
    }

    // Sections no voice wrote (no voice sounding) carry the current voice's last values, which
    // are the circuit-wide values of its sources.
    const VoiceRecord& c = keyBlock_->voices[std::clamp(b->currentVoice, 0, kVoices - 1)];
    const VoiceState* vs = reinterpret_cast<const VoiceState*>(voiceState_);
    const int32_t p = vs->firstTick, q = vs->tickCount;
    // Only sources with a row (none is row 0); a row a voice wrote has its last value written.
    if (h->modulationValues == nullptr)
        return;
    const int32_t from = std::max(getFirstModulator(), 1);
    const int32_t end =
        std::min({std::max(childSourceEnd_, getFirstModulator() + sourceCount()), kMaxSources, rowCount(h)});
    // (Looked at four rows at a time first: a block leaves such a row rarely.)
    if (from >= end || !AM_VoiceRows::anyEqual(h->modulationValues + AM_HostInfo::kControlValuesPerRow * from +
                                                    4 * (p + q) - 1,
                                                AM_HostInfo::kControlValuesPerRow, end - from,
                                                AM_HostInfo::kUnwrittenRow)) [[likely]]
        return;
    for (int32_t src = from; src < end; ++src) {
        float* row = h->modulationValues + AM_HostInfo::kControlValuesPerRow * src;
        if (row[4 * (p + q) - 1] != AM_HostInfo::kUnwrittenRow) [[likely]]
            continue;
        std::fill(row + 4 * p, row + 4 * (p + q), c.saved[src]);
        if (src < AM_HostInfo::kRowValueCount)
            h->rowValues[src] = c.saved[src];
    }
}

// ---- rendering ----

void AM_VoiceCircuitMin::prepareSlot(int32_t v) {
    WorkerSlot& s = slots_[v];
    if (s.prepared)
        return;
    const AM_HostInfo* h = blockHost_;
    const int32_t p = s.blockFirst, q = s.blockTicks;
    s.host = *h;
    s.prepared = true;
    s.fadeCount = 0;
    float* area = s.area;
    const int32_t channelsTotal = channelBase_ + channels_;
    const int32_t rows = std::max(h->modulatorCount, 1);
    s.host.channelBuffers = area;
    s.host.scratchBuffers = workerScratch_ + static_cast<ptrdiff_t>(kScratchFloats) * v;
    s.host.modulationValues = area + AM_HostInfo::kBusFrames * channelsTotal;
    s.host.modulationRowCount = rows;
    if (h->modulationValues != nullptr)
        std::memcpy(s.host.modulationValues, h->modulationValues,
                    static_cast<size_t>(std::min(rows, rowCount(h))) * AM_HostInfo::kControlValuesPerRow * sizeof(float));
    // The running flags are written by every voice's envelopes: each worker gets its own words
    // behind its rows, and the flags of the voice that an inline run renders last go back to the
    // engine after the wait.
    s.host.rowFlags = nullptr;
    if (h->rowFlags != nullptr) {
        s.host.rowFlags = reinterpret_cast<int32_t*>(s.host.modulationValues + AM_HostInfo::kControlValuesPerRow * rows);
        std::memcpy(s.host.rowFlags, h->rowFlags, static_cast<size_t>(rows) * sizeof(int32_t));
    }
    // The private buses are cleared by the thread that renders into them first: a worker then
    // writes lines it already holds instead of the audio thread taking them over.
    s.busesCleared = false;
    s.clearFrom = p;
    s.clearCount = q;
    s.writtenBuses = ~0u;
}

void AM_VoiceCircuitMin::noteWrittenBuses(WorkerSlot& s) const {
    uint32_t written = 0;
    for (int32_t ch = 0; ch < channelBase_ + channels_; ++ch) {
        const float* bus = s.area + AM_HostInfo::kBusFrames * ch + 16 * s.clearFrom;
        uint32_t bits = 0;
        for (int32_t f = 0; f < 16 * s.clearCount; ++f)
            bits |= std::bit_cast<uint32_t>(bus[f]);
        if (bits != 0)
            written |= 1u << ch;
    }
    s.writtenBuses = written;
}

void AM_VoiceCircuitMin::clearSlotBuses(WorkerSlot& s) {
    if (s.busesCleared)
        return;
    s.busesCleared = true;
    for (int32_t ch = 0; ch < channelBase_ + channels_; ++ch)
        std::memset(s.area + AM_HostInfo::kBusFrames * ch + 16 * s.clearFrom, 0,
                    static_cast<size_t>(16 * s.clearCount) * sizeof(float));
}

void AM_VoiceCircuitMin::postVoiceJob(int32_t v, int32_t p, int32_t q) {
    workers_->post(v, [&] {
        slots_[v].firstTick = p;
        slots_[v].tickCount = q;
    });
}

void AM_VoiceCircuitMin::workerJob(void* context, int32_t slot) {
    auto* self = static_cast<AM_VoiceCircuitMin*>(context);
    WorkerSlot& s = self->slots_[slot];
    self->prepareSlot(slot);
    self->clearSlotBuses(s);
    self->renderVoice(slot, s.firstTick, s.tickCount, &s.host, false);
    // The mix on the audio thread then reads only the buses this voice wrote.
    self->noteWrittenBuses(s);
}

void AM_VoiceCircuitMin::renderVoice(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, bool inlineRun) {
    // A voice rendered on the block's own thread plans the block if no voice did before it; a
    // worker's voice was planned by the thread that handed it over.
    if (inlineRun && !blockPlanned_ && blockRunList_ != nullptr)
        planBlock();
    const bool planned = plannedRuns_ && blockPlanned_ && blockRunList_ != nullptr;
    beginVoice(v, p, q, h, planned);

    // 6. The voice modules on this voice's state.
    bool finished = false;
    {
        // A block holds one run list for all its voices (one count of readers that every
        // rendering thread would otherwise change per voice) with its modules' facts.
        std::optional<RunListReader> reader;
        const RunList* list = blockRunList_;
        if (list == nullptr) {
            reader.emplace(*this);
            list = reader->get();
        }
        if (list != nullptr && header() != nullptr)
            finished = runModules(v, p, q, h, inlineRun, *list, planned && list == blockRunList_, 0, list->count, 0) != 0;
    }
    endVoice(v, p, q, h, finished, planned);
}

namespace {

// The key follows' pitch-bend range (by the pitch wheel's first value over the run, wheel, or
// none) and fine tune, per key-follow unit.
struct KeyBend {
    float bend = 0.0f, fine = 0.0f;
};
KeyBend keyBend(const AM_VoiceCircuitMin::VoiceBlock& b, const float* wheel) {
    const float wheelStart = wheel != nullptr ? wheel[0] : 0.0f;
    return {static_cast<float>(wheelStart >= 0.0f ? b.pitchBendUp : b.pitchBendDown) / 64.0f,
            b.fineTune * 0.01f / 64.0f};
}

// The circuit's own sources of voice r over m values (kCount, or n where kCount is 0), each into
// the row rowOf gives it (null where it has none): gate, velocity, pressure, the key follows
// (their glides from progress old1 and old2 to where the voice's glides are now), alternate,
// random and stack voice. wheel: the pitch wheel's row over the run, or null; bendOf gives the
// key follows' KeyBend, asked where they are written.
template <int32_t kCount, class RowOf, class BendOf>
[[gnu::always_inline]] inline void writeVoiceSources(AM_VoiceCircuitMin::VoiceRecord& r,
                                                     const AM_VoiceCircuitMin::VoiceBlock& b,
                                                     const float* keyPressure, int32_t sources, int32_t n,
                                                     const float* wheel, float old1, float old2, RowOf rowOf,
                                                     BendOf bendOf) {
    using VC = AM_VoiceCircuitMin;
    const int32_t m = kCount != 0 ? kCount : n;
    if (float* row = rowOf(VC::kGate))
        AM_VoiceRows::gate(row, m, r.gateLevel, r.gateDecay);
    else
        r.gateLevel = std::max(0.0f, r.gateLevel - r.gateDecay * static_cast<float>(m));
    if (float* row = rowOf(VC::kVelocity))
        AM_VoiceRows::fill(row, m, r.velocity);
    {
        const float target = keyPressure[static_cast<size_t>(std::clamp(r.key, 0, 127))];
        const float step = std::clamp((target - r.pressure) / static_cast<float>(m), -0.0003f, 0.0003f);
        AM_VoiceRows::pressure(rowOf(VC::kPressure), m, r.pressure, step);
    }
    if (rowOf(VC::kKeyFollow2) != nullptr || rowOf(VC::kKeyFollow) != nullptr) {
        const int32_t stackIndex = std::clamp(r.pendingStackIndex, 0, VC::kMaxStack - 1);
        const float vc = sources >= 6 ? b.voiceOffset[stackIndex] : 0.0f;
        const KeyBend bendFine = bendOf();
        const float bend = bendFine.bend, fine = bendFine.fine;
        auto keyFollow = [&](int32_t source, float pitch, float start, float from, float to) {
            float* row = rowOf(source);
            if (row == nullptr)
                return;
            AM_VoiceRows::KeyFollow f;
            f.t0 = (pitch + vc - 64.0f) / 64.0f;
            f.settled = from >= 1.0f;
            if (!f.settled) {
                const float s0 = (start + vc - 64.0f) / 64.0f;
                f.a = s0 + (f.t0 - s0) * from;
                f.z = s0 + (f.t0 - s0) * to;
            }
            f.bend = bend;
            f.fine = fine;
            AM_VoiceRows::keyFollow(row, wheel, m, f);
        };
        keyFollow(VC::kKeyFollow, r.pitch1, r.glideStart1, old1, r.glideProgress1);
        keyFollow(VC::kKeyFollow2, r.pitch2, r.glideStart2, old2, r.glideProgress2);
    }
    if (float* row = rowOf(VC::kAlternate))
        AM_VoiceRows::fill(row, m, r.alternate);
    if (float* row = rowOf(VC::kRandom))
        AM_VoiceRows::fill(row, m, r.random);
    if (float* row = rowOf(VC::kStackVoice))
        AM_VoiceRows::fill(row, m, r.stackPosition);
}

}  // namespace

void AM_VoiceCircuitMin::advanceGlides(int32_t v, int32_t q, const AM_HostInfo* h) {
    const VoiceBlock* b = voiceBlock_;
    VoiceRecord& r = keyBlock_->voices[v];
    float c = 1.0f;
    if (glideSpread_ != nullptr && glideSpreadCount_ > 0)
        c = glideSpread_[v % glideSpreadCount_] * 0.9f + 1.0f;
    const float t1 = b->glide / 100.0f * c;
    const float t2 = std::max(0.0f, (b->glide + b->glide2) / 100.0f * c);
    auto advance = [&](float& progress, float T, float start, float target) {
        if (progress >= 1.0f)
            return;
        if (!(T > 0.0f)) {
            progress = 1.0f;
            return;
        }
        float step = h->samplePeriod * static_cast<float>(q * q) / (T * T * T);
        if (b->glideMode == 1) {
            const float distance = std::fabs(target - start) / 64.0f * 5.3333335f;
            if (!(distance > 0.0f)) {
                progress = 1.0f;
                return;
            }
            step /= distance;
        }
        progress = std::isfinite(step) ? std::min(progress + step, 1.0f) : 1.0f;
    };
    advance(r.glideProgress1, t1, r.glideStart1, r.pitch1);
    advance(r.glideProgress2, t2, r.glideStart2, r.pitch2);
}

void AM_VoiceCircuitMin::beginVoice(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, bool planned) {
    VoiceRecord& r = keyBlock_->voices[v];
    keptStarts_[static_cast<size_t>(v)] = 0;
    const int32_t n = 4 * q;
    const int32_t first = 4 * p;
    const int32_t last = 4 * (p + q) - 1;
    // The rows of sources 1 .. rowTotal - 1 exist.
    float* const rows = h->modulationValues;
    const int32_t rowTotal = rows != nullptr ? rowCount(h) : 0;

    // 1. Every voice module reads its own voice's modulators.
    if (const int32_t from = std::max(childSourceFirst_, 1), to = std::min(childSourceEnd_, rowTotal); from < to)
        AM_VoiceRows::fillRows(rows + AM_HostInfo::kControlValuesPerRow * from + first, AM_HostInfo::kControlValuesPerRow,
                               to - from, n, r.saved + from);

    // 2. Matrix modulation.
    if (blockMatrix_)
        matrixApply(p, q, h);

    // 4. Glides (their progress shapes the KeyFollow sources of this run).
    const float old1 = r.glideProgress1, old2 = r.glideProgress2;
    if (!(old1 >= 1.0f) || !(old2 >= 1.0f))
        advanceGlides(v, q, h);

    // 3. The voice sources: source s has a row where s < ownRows and own + s > 0.
    const int32_t own = getFirstModulator();
    const int32_t sources = sourceCount();
    const int32_t ownRows = std::min(sources, rowTotal - own);
    float* const ownBase = rows != nullptr ? rows + AM_HostInfo::kControlValuesPerRow * own + first : nullptr;
    const float* wheel =
        kPitchWheelSource < rowTotal ? rows + AM_HostInfo::kControlValuesPerRow * kPitchWheelSource + first : nullptr;
    auto write = [&](auto count, auto rowOf) {
        writeVoiceSources<decltype(count)::value>(r, *voiceBlock_, keyBlock_->keyPressure, sources, n, wheel, old1,
                                                  old2, rowOf, [&] { return keyBend(*voiceBlock_, wheel); });
    };
    // Every source row is there when the last source has one and the first is not row 0; one
    // tick, four and any other count are written each with its count known.
    if (ownRows > kStackVoice && own + kGate > 0) {
        auto rowOf = [ownBase](int32_t source) { return ownBase + AM_HostInfo::kControlValuesPerRow * source; };
        if (n == 4)
            write(std::integral_constant<int32_t, 4>{}, rowOf);
        else if (n == 16)
            write(std::integral_constant<int32_t, 16>{}, rowOf);
        else
            write(std::integral_constant<int32_t, 0>{}, rowOf);
    } else {
        write(std::integral_constant<int32_t, 0>{}, [&](int32_t source) -> float* {
            return source < ownRows && own + source > 0 ? ownBase + AM_HostInfo::kControlValuesPerRow * source : nullptr;
        });
    }
    // A planned run takes the values of its sources below kMaxSources at its end.
    if (!planned || own + sources > kMaxSources)
        for (int32_t src = planned ? std::max(own, kMaxSources) : std::max(own, 1),
                     to = std::min({own + sources, rowTotal, AM_HostInfo::kRowValueCount});
             src < to; ++src)
            h->rowValues[src] = rows[AM_HostInfo::kControlValuesPerRow * src + last];

    // 5. Release countdown.
    if (r.releaseCountdown < kNoCountdown) {
        r.releaseCountdown -= q;
        if (r.releaseCountdown <= 0) {
            r.gateDecay = 0.0f;
            r.gateLevel = 0.0f;
            if ((!planned || own + kGate >= kMaxSources) && own + kGate > 0 &&
                own + kGate < AM_HostInfo::kRowValueCount)
                h->rowValues[own + kGate] = 0.0f;
            if (r.state == 2)
                r.state = 0;
        }
    }
}

template <int32_t kCount, int32_t kLanes>
void AM_VoiceCircuitMin::beginLanesOf(AM_HostInfo* h, int32_t lanes) {
    const int32_t count = kLanes != 0 ? kLanes : lanes;
    const int32_t p = groupFirst_, q = groupTicks_;
    const int32_t n = 4 * q, first = 4 * p;
    const int32_t* const flags = h->rowFlags;
    const int32_t flagCount = std::max(h->modulatorCount, 1);
    const int32_t rowTotal = rowCount(h);
    const int32_t childFrom = std::max(childSourceFirst_, 1), childTo = std::min(childSourceEnd_, rowTotal);
    const int32_t own = getFirstModulator(), sources = sourceCount();
    const VoiceBlock& b = *voiceBlock_;
    const float* const keyPressure = keyBlock_->keyPressure;
    constexpr int32_t kStride = AM_HostInfo::kControlValuesPerRow;
    // The pitch wheel's row is no voice's: every lane holds the block's copy of it.
    const float* const wheel = h->modulationValues + kStride * kPitchWheelSource + first;
    const KeyBend bend = keyBend(b, wheel);
    // The run's shared inputs of the kept source values (see KeptSources): their number where
    // the wheel's row holds one value over the run (a new number for inputs unlike the last
    // ones), else 0, and nothing is kept.
    const int32_t m = kCount != 0 ? kCount : n;
    uint64_t inputs = 0;
    if (oneValue(wheel, m)) [[likely]] {
        const SourceInputs now{sources, std::bit_cast<uint32_t>(bend.bend), std::bit_cast<uint32_t>(bend.fine),
                               std::bit_cast<uint32_t>(wheel[0])};
        if (!(now == sourceInputs_)) {
            sourceInputs_ = now;
            ++sourceInputsNumber_;
        }
        inputs = sourceInputsNumber_;
    }
    if (flags != nullptr) {
        std::array<int32_t*, kGroupLanes> laneFlags;
        for (int32_t k = 0; k < count; ++k)
            laneFlags[static_cast<size_t>(k)] = lanes_[static_cast<size_t>(k)].flags;
        copyWordsToEach<kLanes>(laneFlags.data(), count, flags, flagCount);
    }
    for (int32_t k = 0; k < count; ++k) {
        const GroupLane& lane = lanes_[static_cast<size_t>(k)];
        const int32_t v = lane.voice;
        VoiceRecord& r = keyBlock_->voices[v];
        float* const rows = lane.rows + first;
        // (Four child rows, the usual count, with the count known.)
        if (childTo - childFrom == 4) [[likely]]
            AM_VoiceRows::fillRows(rows + kStride * childFrom, kStride, 4, kCount != 0 ? kCount : n, r.saved + childFrom);
        else if (childFrom < childTo)
            AM_VoiceRows::fillRows(rows + kStride * childFrom, kStride, childTo - childFrom, kCount != 0 ? kCount : n,
                                   r.saved + childFrom);
        float* const ownBase = rows + kStride * own;
        KeptSources& kept = keptSources_[static_cast<size_t>(v)];
        // (The kept record holds the key and the stack index that the kept ones are read at.)
        if (inputs != 0 && kept.inputs == inputs && sameRecordWords(r, kept.record) &&
            std::bit_cast<uint32_t>(keyPressure[kept.key]) == kept.pressure &&
            std::bit_cast<uint32_t>(b.voiceOffset[kept.stackIndex]) == kept.offset) [[likely]] {
            keptStarts_[static_cast<size_t>(v)] = 1;
#pragma GCC unroll 8
            for (int32_t source = kGate; source <= kStackVoice; ++source) {
                const __m128 x = _mm_load_ps(kept.rows[static_cast<size_t>(source)].data());
                float* const row = ownBase + kStride * source;
                if constexpr (kCount == 4) {
                    _mm_storeu_ps(row, x);
                } else {
                    for (int32_t k = 0; k < m; k += 4)
                        _mm_storeu_ps(row + k, x);
                }
            }
        } else {
            keptStarts_[static_cast<size_t>(v)] = 0;
            const float old1 = r.glideProgress1, old2 = r.glideProgress2;
            // A start that writes one value into each row and leaves the record as it was: the
            // gate held without a release countdown, the pressure at its target (and not -0,
            // which the zero step would make +0), both glides done. Another start from the same
            // record writes the same values (and has no countdown to count either).
            const uint8_t key = static_cast<uint8_t>(std::clamp(r.key, 0, 127));
            const bool held = inputs != 0 && r.gateDecay == 0.0f && r.gateLevel > 0.0f &&
                              r.releaseCountdown == kNoCountdown && r.pressure == keyPressure[key] &&
                              std::bit_cast<uint32_t>(r.pressure) != 0x80000000u && old1 >= 1.0f && old2 >= 1.0f;
            if (!(old1 >= 1.0f) || !(old2 >= 1.0f)) [[unlikely]]
                advanceGlides(v, q, h);
            writeVoiceSources<kCount>(r, b, keyPressure, sources, n, rows + kStride * kPitchWheelSource, old1, old2,
                                      [ownBase](int32_t source) { return ownBase + kStride * source; },
                                      [&bend] { return bend; });
            if (held) {
                std::memcpy(kept.record.data(), &r.key, sizeof(kept.record));
                kept.key = key;
                kept.stackIndex = static_cast<uint8_t>(std::clamp(r.pendingStackIndex, 0, kMaxStack - 1));
                kept.pressure = std::bit_cast<uint32_t>(keyPressure[key]);
                kept.offset = std::bit_cast<uint32_t>(b.voiceOffset[kept.stackIndex]);
                kept.inputs = inputs;
#pragma GCC unroll 8
                for (int32_t source = kGate; source <= kStackVoice; ++source)
                    _mm_store_ps(kept.rows[static_cast<size_t>(source)].data(), _mm_loadu_ps(ownBase + kStride * source));
            }
            // (A planned run takes the gate's value at its end.)
            if (r.releaseCountdown < kNoCountdown) [[unlikely]] {
                r.releaseCountdown -= q;
                if (r.releaseCountdown <= 0) {
                    r.gateDecay = 0.0f;
                    r.gateLevel = 0.0f;
                    if (r.state == 2)
                        r.state = 0;
                }
            }
        }
    }
}

template <int32_t kLanes>
void AM_VoiceCircuitMin::beginLanes(AM_HostInfo* h, int32_t lanes) {
    const int32_t count = kLanes != 0 ? kLanes : lanes;
    // Each voice's modules run on its lane's buses, where the voice finds the grouped module's
    // output pair as the output stages leave it: cleared (as the lane's last group may have left
    // it already).
    const int32_t p = groupFirst_, q = groupTicks_;
    const int32_t out = blockRunList_->entries[static_cast<size_t>(groupEntry_)].outputChannel;
    const ptrdiff_t entry = groupEntry_;
    const uint32_t laneBits = (1u << count) - 1;
    const uint32_t cleared =
        clearedPair_ == out && p >= clearedFirst_ && p + q <= clearedFirst_ + clearedTicks_ ? clearedLanes_ : 0;
    clearedLanes_ &= ~laneBits;
    if ((cleared & laneBits) != laneBits) [[unlikely]]
        for (int32_t k = 0; k < count; ++k)
            if (((cleared >> k) & 1) == 0)
                for (int32_t ch = out; ch < out + 2; ++ch)
                    clearFour(lanes_[static_cast<size_t>(k)].buses +
                                  static_cast<size_t>(AM_HostInfo::kBusFrames * ch + AM_HostInfo::kTickFrames * p),
                              AM_HostInfo::kTickFrames * q);
    for (int32_t k = 0; k < count; ++k) {
        GroupLane& lane = lanes_[static_cast<size_t>(k)];
        const int32_t v = lane.voice;
        if (voiceEpochs_[static_cast<size_t>(v)] != planEpoch_) [[unlikely]]
            makeVoiceRecords(v);
        // (runBeforeGroup, which follows, sets the lane's carried flag.)
        lane.record = voiceRecords_.get() + static_cast<ptrdiff_t>(kMaxRecords) * v + entry;
    }
    // The voices' starts as beginVoice makes them, each on its lane's rows and flags from the
    // block's flags; the voice rows start above the pitch wheel's, every source of the circuit
    // has a row and every one is taken at the voices' ends (planByModule), and the matrix lists
    // are empty.
    const int32_t own = getFirstModulator();
    if (!blockMatrix_ && own > kPitchWheelSource && own + sourceCount() <= kMaxSources &&
        std::min(sourceCount(), rowCount(h) - own) > kStackVoice) [[likely]] {
        if (groupTicks_ == 1)
            beginLanesOf<4, kLanes>(h, count);
        else if (groupTicks_ == 4)
            beginLanesOf<16, kLanes>(h, count);
        else
            beginLanesOf<0, kLanes>(h, count);
        return;
    }
    float* const rows = h->modulationValues;
    int32_t* const flags = h->rowFlags;
    for (int32_t k = 0; k < count; ++k) {
        const GroupLane& lane = lanes_[static_cast<size_t>(k)];
        if (flags != nullptr)
            copyWords(lane.flags, flags, std::max(h->modulatorCount, 1));
        h->modulationValues = lane.rows;
        beginVoice(lane.voice, groupFirst_, groupTicks_, h, true);
    }
    h->modulationValues = rows;
}

void AM_VoiceCircuitMin::takeSources(int32_t v, const ModulePlan& plan, int32_t at, AM_HostInfo* h) {
    // In the order the voices take them.
    takeDeferred(h);
    const float* const rows = h->modulationValues;
    if (rows == nullptr)
        return;
    for (int32_t src = plan.firstSource, end = std::min(plan.sourceEnd, rowCount(h)); src < end; ++src) {
        float value = rows[AM_HostInfo::kControlValuesPerRow * src + at];
        if (value == AM_HostInfo::kUnwrittenRow) {
            alertUnwrittenSource(plan.record.module, src);
            value = 0.0f;
        }
        if (src < AM_HostInfo::kRowValueCount)
            h->rowValues[src] = value;
        if (plan.takenAtEnd)
            takenEarly_[static_cast<size_t>(v)] |= uint64_t{1} << src;
    }
}

template <bool kAllDirect>
[[gnu::always_inline]] inline int32_t AM_VoiceCircuitMin::runPlanned(int32_t v, int32_t p, int32_t q, AM_HostInfo* h,
                                                                       bool inlineRun, const RunList* list, int32_t from,
                                                                       int32_t to, int32_t carried) {
    // What runModule does for a direct module: its routine, then its sources' values (at the
    // voice's end, unless the routine moved its ticks), on the voice's own record.
    struct Ticks {
        int32_t first, count;
    };
    const Ticks given{p, q};
    AM_ModuleRecord* record = plannedRecords(v) + from;
    for (const ModulePlan *plan = blockPlans_.data() + from, *end = blockPlans_.data() + to; plan != end;
         ++plan, ++record) {
        if (!kAllDirect && !plan->direct) {
            carried = runEntry(v, p, q, h, inlineRun, *list, true, static_cast<int32_t>(plan - blockPlans_.data()),
                               carried);
            continue;
        }
        record->flags = plan->record.flags | carried;
        Ticks ticks = given;
        record->callback(&ticks.first, &ticks.count, record, h);
        if (!plan->takenAtEnd || !sameBits(ticks, given)) [[unlikely]]
            takeSources(v, *plan, 4 * (ticks.first + ticks.count) - 1, h);
        carried |= record->flags & static_cast<int32_t>(kVoiceFinished);
    }
    return carried;
}

int32_t AM_VoiceCircuitMin::runModules(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, bool inlineRun,
                                       const RunList& list, bool planned, int32_t from, int32_t to, int32_t carried) {
    if (!planned) {
        for (int32_t i = from; i < to; ++i)
            carried = runEntry(v, p, q, h, inlineRun, list, false, i, carried);
        return carried;
    }
    return runPlanned<false>(v, p, q, h, inlineRun, &list, from, to, carried);
}

int32_t AM_VoiceCircuitMin::runGrouped(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, int32_t from, int32_t to,
                                       int32_t carried) {
    return runPlanned<true>(v, p, q, h, true, nullptr, from, to, carried);
}

int32_t AM_VoiceCircuitMin::runEntry(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, bool inlineRun,
                                     const RunList& list, bool planned, int32_t i, int32_t carried) {
    int32_t pp = p, qq = q;
    const RunEntry& entry = list.entries[static_cast<size_t>(i)];
    AM_ModuleRecord& original = header()->records[entry.position];
    AM_ModuleRecord copy = original;
    copy.callback = entry.callback;
    copy.inputChannel = entry.inputChannel;
    copy.outputChannel = entry.outputChannel;
    if (copy.state != nullptr)
        copy.state += static_cast<ptrdiff_t>(voiceStride_) * v;
    copy.modulationLane = static_cast<uint8_t>(v);
    copy.flags |= carried;
    // Only a record that was fading can leave its run with a different fade.
    const bool wasFading = copy.fading != 0;
    if (planned)
        runModule(&pp, &qq, &copy, h, blockFacts_[static_cast<size_t>(i)]);
    else
        runModule(&pp, &qq, &copy, h);
    if (inlineRun) {
        if (wasFading) {
            noteRecordChange();
            original.fading = copy.fading;
            original.fadeTime = copy.fadeTime;
            original.fadeLevel = copy.fadeLevel;
            original.fadeTarget = copy.fadeTarget;
            original.fadeStamp = copy.fadeStamp;
        }
    } else if (copy.fading != 0 || wasFading) {
        // Other voices read the record now: the fade goes back after the wait.
        WorkerSlot& slot = slots_[v];
        if (slot.fadeCount < static_cast<int32_t>(slot.fades.size()))
            slot.fades[static_cast<size_t>(slot.fadeCount++)] =
                FadeCopy{entry.position, copy.fading, copy.fadeTime, copy.fadeLevel, copy.fadeTarget, copy.fadeStamp};
    }
    return carried | (copy.flags & static_cast<int32_t>(kVoiceFinished));
}

void AM_VoiceCircuitMin::endVoice(int32_t v, int32_t p, int32_t q, AM_HostInfo* h, bool finished, bool planned) {
    VoiceRecord& r = keyBlock_->voices[v];
    if (finished)
        r.state = 0;

    // 7. Undo the matrix modulation.
    if (blockMatrix_)
        matrixUndo(h);

    // 8. Keep the last value of every source that a voice's next run or the block's end reads.
    const float* const rows = h->modulationValues;
    const int32_t rowTotal = rows != nullptr ? rowCount(h) : 0;
    const int32_t last = 4 * (p + q) - 1;
    const int32_t own = getFirstModulator();
    const int32_t sources = sourceCount();
    const int32_t from = keptFrom_;
    const int32_t to = std::min(keptEnd_, rowTotal);
    uint64_t& early = takenEarly_[static_cast<size_t>(v)];
    savedKept_[static_cast<size_t>(v)] = 0;
    if (planned && endTakesAll_ && early == 0) {
        // 9. Every source kept is one whose value a planned run takes here (see below).
        if (from < to)
            AM_VoiceRows::gather(rows + AM_HostInfo::kControlValuesPerRow * from + last,
                                 AM_HostInfo::kControlValuesPerRow, to - from, r.saved + from);
        if (deferTakes_ && laterTakes_) {
            // A later voice takes the same sources: this voice's values stand only if it is
            // the block's last.
            deferredVoice_ = v;
            return;
        }
        takeDeferred(h);
        takeKept(r, from, to, h);
        return;
    }
    for (int32_t src = from; src < to; ++src)
        r.saved[src] = rows[AM_HostInfo::kControlValuesPerRow * src + last];
    if (!planned)
        return;
    takeDeferred(h);

    // 9. The source values a planned run takes here: the circuit's own (kept just now), as
    // beginVoice took them, the gate's then set to 0 where the release countdown ran out ...
    for (int32_t src = std::max(own, 1), end = std::min({own + sources, rowTotal, kMaxSources}); src < end; ++src)
        h->rowValues[src] = r.saved[src];
    if (r.releaseCountdown <= 0 && own + kGate > 0 && own + kGate < kMaxSources)
        h->rowValues[own + kGate] = 0.0f;
    // ... then the direct modules', in the order of their sources (each has its own).
    uint64_t taken = endTakes_ & ~early;
    early = 0;
    if (rowTotal < 64)
        taken &= (uint64_t{1} << std::max(rowTotal, 0)) - 1;
    while (taken != 0) {
        const int32_t src = std::countr_zero(taken);
        taken &= taken - 1;
        float value = rows[AM_HostInfo::kControlValuesPerRow * src + last];
        if (value == AM_HostInfo::kUnwrittenRow) {
            alertUnwrittenSource(takenFrom_[static_cast<size_t>(src)], src);
            value = 0.0f;
        }
        h->rowValues[src] = value;
    }
}

void AM_VoiceCircuitMin::takeKept(const VoiceRecord& r, int32_t from, int32_t to, AM_HostInfo* h) {
    // The circuit's own as they are, the modules' with an unwritten one as 0, then the gate's
    // set to 0 where the release countdown ran out.
    if (from < to &&
        AM_VoiceRows::copyFinding(r.saved + from, h->rowValues + from, to - from, AM_HostInfo::kUnwrittenRow))
        [[unlikely]] {
        for (int32_t src = from; src < to; ++src)
            if (r.saved[src] == AM_HostInfo::kUnwrittenRow && ((endTakes_ >> src) & 1) != 0) {
                alertUnwrittenSource(takenFrom_[static_cast<size_t>(src)], src);
                h->rowValues[src] = 0.0f;
            }
    }
    const int32_t own = getFirstModulator();
    if (r.releaseCountdown <= 0 && own + kGate > 0 && own + kGate < kMaxSources)
        h->rowValues[own + kGate] = 0.0f;
}

void AM_VoiceCircuitMin::takeDeferred(AM_HostInfo* h) {
    if (deferredVoice_ < 0)
        return;
    const VoiceRecord& r = keyBlock_->voices[deferredVoice_];
    deferredVoice_ = -1;
    const int32_t rowTotal = h->modulationValues != nullptr ? rowCount(h) : 0;
    const int32_t own = getFirstModulator();
    takeKept(r, std::max(std::min(own, childSourceFirst_), 1),
             std::min({std::max(childSourceEnd_, own + sourceCount()), kMaxSources, rowTotal}), h);
}

