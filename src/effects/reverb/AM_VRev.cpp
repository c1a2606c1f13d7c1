/*
 * Keeps the setup side of a reverb effect and the helpers its render routines share. Each replica
 * owns one block of delay memory: stateReady blanks the replica's fields, prepare allocates the
 * block and raises resetRequest, and the destructor frees it. getProcessCallback calls prepare
 * before it picks a routine by mode and processor level. The helpers in AM_VRevRender check the
 * host's arguments, clamp parameters, detect sleep and turn settings into gains and filter poles.
 * Setup and rendering share the replica state, with atomics for the fields that signal between
 * them.
 */
#include "effects/reverb/AM_VRev.h"

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "effects/reverb/AM_VRevLanes.h"
#include "effects/reverb/AM_VRevRender.h"
#include "engine/manager/AM_HostInfo.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "platform/AM_CpuFeatures.h"

std::atomic<int32_t> AM_VRev::liveCount_{0};

namespace {

using Row = AM_ParamRow;

// Row order is the parameter index: value() and getParameterInfo both look rows up by it, so a
// moved row must move with its enum entry.
constexpr Row kRows[AM_VRev::kParameterCount] = {
    {"Mode", "Mode", 0, 0, 1, 0, 0x20},
    {"Dry", "Dry", 1, 0, 100, 82, 0xf},
    {"Wet", "Wet", 1, 0, 100, 52, 0xf},
    {"FB", "Feedback", 1, 0, 100, 43, 0xf},
    {"Damp", "Damp", 1, 0, 100, 4, 0xf},
    {"Size", "Range", 1, 0, 100, 75, 0xf},
    {"Spd", "Speed", 1, 0, 100, 50, 0xf},
    {"Dpt", "Modulation", 1, 0, 100, 50, 0xf},
    {"DFB", "Diff Feedback", 1, 0, 100, 70, 0xf},
    {"DSize", "Diff Range", 1, 0, 100, 50, 0xf},
    {"EMix", "Diff Mix", 1, 0, 100, 100, 0xf},
    {"DMod", "Diff Mod", 1, 0, 100, 50, 0xf},
    {"DSpd", "Diff Speed", 1, 0, 100, 55, 0xf},
    {"Pre", "PreDelay", 1, 0, 250, 0, 0xb},
};

const char* const kModeNames[AM_VRev::kModeNameCount] = {
    "Reverb", "MetalVerb", "ProVerbial", "AP - FDN6", "FDN8 - AP",
    "AP - FDN8", "8Ring - AP", "8Par - AP", "allpass Del", "allpass 1st"};

// Built once on first use, and the language makes that first use thread-safe. The returned pointer
// stays valid until the program ends.
const ParamInfo* parameterTable() {
    static const std::array<ParamInfo, AM_VRev::kParameterCount> table = [] {
        std::array<ParamInfo, AM_VRev::kParameterCount> t;
        for (size_t i = 0; i < t.size(); ++i) {
            const Row& r = kRows[i];
            t[i] = ParamInfo(r.shortName, r.longName, r.type, r.minValue, r.maxValue, r.defaultValue, "");
            t[i].flags = r.flags;
        }
        return t;
    }();
    return table.data();
}

}  // namespace

AM_VRev::AM_VRev(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name) {
    categoryMask_ |= 0x10;
    parameterCount_ = kParameterCount;
    requiredChannels_ = 2;
    liveCount_.fetch_add(1, std::memory_order_relaxed);
}

// The delay lines are views into the one block, so a single free per replica releases all of them.
AM_VRev::~AM_VRev() {
    for (int32_t k = 0; k < replicaCount_; ++k) {
        ReplicaState* s = replicaState(k);
        if (s != nullptr && s->memory != nullptr) {
            AM_STD::freeMemory(s->memory, "ObjectLibrary/AM_VRev", __LINE__);
            s->memory = nullptr;
        }
    }
    liveCount_.fetch_sub(1, std::memory_order_relaxed);
}

void AM_VRev::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) {
    if (message == kMessageStateLoad)
        prepare();
    AM_AudioObject::receiveMessage(sender, message, argument, out);
}

const ParamInfo* AM_VRev::getParameterInfo(int32_t index) {
    if (index < 0 || index >= kParameterCount)
        return nullptr;
    return parameterTable() + index;
}

// Each entry is zeroed and then given at most one character less than its size, so even a name
// that is cut short ends in a null.
const AM_ValueName* AM_VRev::modeNames() {
    static AM_ValueName names[kModeNameCount];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int32_t i = 0; i < kModeNameCount; ++i) {
            std::memset(names[i], 0, sizeof(AM_ValueName));
            std::memcpy(names[i], kModeNames[i], strnlen(kModeNames[i], sizeof(AM_ValueName) - 1));
        }
    });
    return names;
}

// Returns the number of choices, matching the Mode row's range of 0 to 1, so just the first two
// names are offered. A null names pointer asks for the count alone.
int32_t AM_VRev::getValueStrings(int32_t index, const AM_ValueName** names) {
    if (index != kMode)
        return 0;
    if (names != nullptr)
        *names = modeNames();
    return 2;
}

// Mode is stored apart from the other values, which shifts the rest down by one: index 1 (Dry) is
// value[0].
void* AM_VRev::getParameterPointer(int32_t index) {
    Params* p = sharedParams();
    if (p == nullptr || index < 0 || index >= kParameterCount)
        return nullptr;
    if (index == kMode)
        return &p->mode;
    return &p->value[index - 1];
}

AM_VRev::ReplicaState* AM_VRev::replicaState(int32_t replica) {
    if (voiceState_ == nullptr || replica < 0 || replica >= replicaCount_)
        return nullptr;
    // The mask rounds the stride down to a multiple of 4: a stride of 4099 counts as 4096, putting
    // replica 2 at offset 8192.
    return reinterpret_cast<ReplicaState*>(voiceState_ + static_cast<ptrdiff_t>(replica) * (replicaStride_ & ~3));
}

// Expects fresh state: memory is set to null without being freed, and prepare and the destructor
// both rely on that null to mean that no block exists.
void AM_VRev::stateReady(AM_HostInfo*) {
    if (Params* p = sharedParams())
        p->sleepThreshold = kSleepThreshold;
    for (int32_t k = 0; k < replicaCount_; ++k)
        if (ReplicaState* s = replicaState(k)) {
            s->resetRequest = 0;
            s->memory = nullptr;
            s->lanesHold = 0;
            s->preHolds = 0;
            s->combSettings.valid = 0;
            s->clearedRings = nullptr;
        }
}

// May be called repeatedly. A replica that has its block keeps it, but each call zeroes the
// silence count and requests another reset.
void AM_VRev::prepare() {
    for (int32_t k = 0; k < replicaCount_; ++k) {
        ReplicaState* s = replicaState(k);
        if (s == nullptr)
            continue;
        std::atomic_ref<int32_t>(s->silenceCount).store(0, std::memory_order_relaxed);
        if (s->memory == nullptr) {
            auto* memory = static_cast<float*>(AM_STD::allocMemory(kMemoryBytes, "ObjectLibrary/AM_VRev", __LINE__));
            std::memset(memory, 0, kMemoryBytes);
            auto setUp = [memory](AM_FxDsp::DelayLine& line, int32_t number) {
                AM_ASSERT(ringFits(number), "AM_VRev: a delay ring lies outside the delay memory");
                AM_FxDsp::initDelayLine(line, std::span<float>(memory + ringOffset(number), ringSize(number)));
            };
            setUp(s->pre, kPreLine);
            for (int32_t line = 0; line < kLineCount; ++line)
                setUp(s->lines[line], line);
            // Recorded while the block is still all zeros, and before the block is published.
            s->clearedRings = memory;
            // The release store comes after the rings are zeroed and the lines set up, so a thread
            // that loads this pointer with acquire sees them complete.
            std::atomic_ref<float*>(s->memory).store(memory, std::memory_order_release);
        }
        std::atomic_ref<int32_t>(s->resetRequest).store(1, std::memory_order_release);
    }
}

// AVX2 needs both level 3 and the processor feature. At level 3 without it, mode 0 gets the SSE2
// routine, while mode 1 drops to its plain one. Modes other than 1 and 2 are treated as the
// reverb.
AM_ProcessCallback AM_VRev::chooseRoutine(int32_t mode, int32_t processorLevel) {
    const bool avx2 = processorLevel >= 3 && AM_Platform::cpuFeatures().avx2;
    if (mode == 1)
        return avx2 ? &renderMetalVerbAVX2 : &renderMetalVerb;
    if (mode == 2)
        return &renderProVerbial;
    if (processorLevel < 3)
        return &renderReverb;
    return avx2 ? &renderReverbAVX2 : &renderReverbSSE2;
}

// The mode is read at this moment, so the returned routine reflects the setting as of this call. A
// null hostInfo counts as level 1, which rules out the SSE2 and AVX2 routines.
AM_ProcessCallback AM_VRev::getProcessCallback(AM_HostInfo* hostInfo) {
    prepare();
    const Params* p = sharedParams();
    return chooseRoutine(p != nullptr ? p->mode : 0, hostInfo != nullptr ? hostInfo->processorLevel : 1);
}

void AM_VRev::packLane(AM_FxDsp::DelayLanes4& lanes, const AM_FxDsp::DelayLine& line, const AM_FxDsp::DelayTap& tap,
                       int lane) {
    AM_FxDsp::packLane(lanes, line, tap, lane);
}

// Computes a band-pass with a gain of 1 at its centre; gain and ramp rate are ignored.
void AM_VRev::makeBandPass(const float* pitch, const float* q, float /*gain*/, AM_FxDsp::Biquad& bq,
                           const AM_HostInfo* hostInfo, int reset, float /*rampRate*/) {
    const float f = AM_FxDsp::pitchToHz(pitch != nullptr ? *pitch : 69.0f);
    // Centre as radians per sample: 1000 Hz at 48 kHz gives about 0.131. The negated test that
    // follows also turns NaN into 0.
    float w = 2.0f * f * hostInfo->samplePeriod * 3.1415927f;
    // The polynomials below hold to about 3 (0.95 of Nyquist); a centre beyond it (a pitch far
    // above the sample rate) would otherwise give a pole outside the unit circle.
    if (!(w >= 0.0f))
        w = 0.0f;
    if (w > 3.0f)
        w = 3.0f;
    // Sine series up to the ninth power. At the upper limit of 3 it gives about 0.1453 against a
    // true 0.1411, still positive, which keeps A from going negative.
    constexpr float a = 1.0f / 6.0f, b = 1.0f / 120.0f, c = 1.0f / 5040.0f, d = 1.0f / 362880.0f;
    auto sine = [&](float x) {
        const float x2 = x * x;
        return x * (1.0f - a * x2 + b * x2 * x2 - c * x2 * x2 * x2 + d * x2 * x2 * x2 * x2);
    };
    const float s = sine(w);
    // The cosine through the half angle: the polynomial's error near pi/2 (about 3.5e-6) would
    // be as large as 1 - cos w for the low centres and move a 20 Hz band-pass down to 9 Hz.
    const float half = sine(0.5f * w);
    const float cs = 1.0f - 2.0f * half * half;
    // Twice the filter's Q: q = 0.1 gives 0.807. The floor of 0.01 catches NaN and strongly
    // negative q, so the division below stays finite.
    double twoQ = static_cast<double>(q != nullptr ? *q : 0.1f) + 0.707;
    if (!(twoQ >= 0.01))
        twoQ = 0.01;
    const float A = s * static_cast<float>(1.0 / twoQ);
    // Normalises by 1 + A. With A above zero, a2 = (1 - A) / (1 + A) stays below 1 in magnitude,
    // as a stable filter needs.
    const float n = 1.0f / (1.0f + A);
    bq.b0 = A * n;
    bq.b1 = 0.0f;
    bq.b2 = -A * n;
    bq.a1 = -2.0f * cs * n;
    bq.a2 = (1.0f - A) * n;
    if (reset != 0)
        bq.s1L = bq.s2L = bq.s1R = bq.s2R = 0.0f;
    AM_FxDsp::commitBiquad(bq, reset);
}

// ---- shared by the render routines ----

namespace AM_VRevRender {

// Returns false before touching call when a pointer is missing, the tick range leaves the bus or
// the rate is unusable; call may be used only after true.
bool beginCall(const int32_t* firstTick, const int32_t* tickCount, AM_ModuleRecord* record,
               const AM_HostInfo* hostInfo, Call& call) {
    if (firstTick == nullptr || tickCount == nullptr || record == nullptr || record->state == nullptr ||
        record->shared == nullptr || hostInfo == nullptr || hostInfo->channelBuffers == nullptr)
        return false;
    const int32_t p = *firstTick, q = *tickCount;
    if (p < 0 || q <= 0 || (p + q) * AM_HostInfo::kTickFrames > AM_HostInfo::kBusFrames)
        return false;
    // Written as negated comparisons so that NaN is rejected too.
    if (!(hostInfo->sampleRate > 0.0f) || !(hostInfo->samplePeriod > 0.0f))
        return false;
    const int32_t offset = AM_HostInfo::kTickFrames * p;
    float* buses = hostInfo->channelBuffers;
    call.state = reinterpret_cast<AM_VRev::ReplicaState*>(record->state);
    // The LFOs run on through silence; a start of the host's transport starts them over.
    if (call.state->transportStartsSeen != hostInfo->transportStarts) {
        call.state->transportStartsSeen = hostInfo->transportStarts;
        call.state->lfoPhase[0] = call.state->lfoPhase[1] = 0.0f;
    }
    call.params = reinterpret_cast<const AM_VRev::Params*>(record->shared);
    // Buses lie end to end, kBusFrames apart. The right channel is the bus after the left, so the
    // channel numbers in the record name the left one of a pair.
    call.inL = buses + AM_HostInfo::kBusFrames * record->inputChannel + offset;
    call.inR = call.inL + AM_HostInfo::kBusFrames;
    call.outL = buses + AM_HostInfo::kBusFrames * record->outputChannel + offset;
    call.outR = call.outL + AM_HostInfo::kBusFrames;
    call.samePair = record->inputChannel == record->outputChannel;
    call.ticks = q;
    call.frames = AM_HostInfo::kTickFrames * q;
    // Added once per frame, this climbs by 1 over the whole call.
    call.step = 1.0f / static_cast<float>(call.frames);
    // One minus ten sample periods, about 0.99979 at 48 kHz.
    call.R = static_cast<float>(1.0 - static_cast<double>(hostInfo->samplePeriod) * 10.0);
    call.sampleRate = hostInfo->sampleRate;
    call.samplePeriod = hostInfo->samplePeriod;
    return true;
}

// Clamps a parameter to its table range and replaces NaN with the default. Feedback alone may go
// negative, down to minus its maximum: -150 becomes -100, whereas Dry at -5 becomes 0.
float value(const AM_VRev::Params& params, AM_VRev::Param which) {
    const Row& r = kRows[which];
    const float v = params.get(which);
    if (!(v == v))
        return r.defaultValue;
    const float lo = which == AM_VRev::kFB ? -r.maxValue : r.minValue;
    return v < lo ? lo : (v > r.maxValue ? r.maxValue : v);
}

// True means the call can be skipped. Sleep begins once the silence count exceeds the threshold,
// and input that is loud enough zeroes the count. One frame in four is sampled; a NaN input fails
// the comparison and so wakes the effect.
bool stillAsleep(Call& call) {
    std::atomic_ref<int32_t> silence(call.state->silenceCount);
    if (silence.load(std::memory_order_relaxed) <= call.params->sleepThreshold)
        return false;
    // Magnitudes, not signed values: an anti-phase pair or a sine that happens to sum to zero
    // over the sampled frames is not silence.
    float sum = 0.0f;
    for (int32_t k = 0; k < call.ticks; ++k)
        sum += std::fabs(call.inL[4 * k]) + std::fabs(call.inR[4 * k]);
    if (sum < 0.00001f) {
        // With separate buses the output must be zeroed, or old data would remain there. With a
        // shared pair the near-silent input is left in place.
        if (!call.samePair)
            for (int32_t i = 0; i < call.frames; ++i)
                call.outL[i] = call.outR[i] = 0.0f;
        return true;
    }
    silence.store(0, std::memory_order_relaxed);
    return false;
}

// Gain for a line of the given length, chosen so that lines of different lengths decay at the same
// rate: the level after one second is the cube of the feedback. At 0.5 a 0.1 s line gets
// 0.125^0.1, about 0.81. Below 0.1 the base stays at 0.001 and a linear factor fades the gain to
// zero; both branches meet at 0.1.
float feedbackGain(float fb01, float seconds) {
    const float a = std::fabs(fb01);
    const float sign = fb01 < 0.0f ? -1.0f : 1.0f;
    const float g = a < 0.1f ? std::pow(0.001f, seconds) * (10.0f * a) : std::pow(a * a * a, seconds);
    return g * sign;
}

// The same law as feedbackGain for several lengths, with base and scale worked out once. A change
// to either function must be made in both.
void feedbackGains(float fb01, const float* seconds, float* gains, int count) {
    const float a = std::fabs(fb01);
    const float sign = fb01 < 0.0f ? -1.0f : 1.0f;
    const bool quiet = a < 0.1f;
    const float base = quiet ? 0.001f : a * a * a, scale = 10.0f * a;
    for (int k = 0; k < count; ++k) {
        const float p = std::pow(base, seconds[k]);
        gains[k] = (quiet ? p * scale : p) * sign;
    }
}

// Feedback coefficient of a one-pole low-pass; a higher dn lowers the cutoff and moves the pole
// towards 1.
float dampingPole(float dn, float samplePeriod) {
    const float fd = AM_FxDsp::pitchToHz(80.0f);
    // Limited to 0 through pi. At 0 the pole is 1; at pi, b is 3 and the pole is about 0.17.
    float w = fd * 3.1415927f * 2.0f * samplePeriod * 10.0f * (1.35f - dn);
    if (w > 3.1415927f)
        w = 3.1415927f;
    if (!(w >= 0.0f))
        w = 0.0f;
    const float b = 2.0f - static_cast<float>(std::cos(static_cast<double>(w)));
    float p = b - std::sqrt(b * b - 1.0f);
    // Fades the pole to exactly 0 at dn = 0, which means no damping. The factor reaches 1 at 0.25,
    // so there is no jump: dn = 0.1 keeps 40 percent.
    if (dn < 0.25f)
        p *= dn * 4.0f;
    return p;
}

// Does nothing unless the packed lanes hold the lines' state. lanesHold is left as it was, so a
// second call writes the lines again.
void settleLines(AM_VRev::ReplicaState& state) {
    if (state.lanesHold == 0)
        return;
    AM_VRevLanes::writeLines8(state.lanes[0], state.lines, 0);
    AM_VRevLanes::writeLines8(state.lanes[1], state.lines, 16);
}

// Needs the start of a replica's block, since it clears the full kMemoryBytes, pre-delay ring
// included.
void clearRings(float* memory) { std::memset(memory, 0, AM_VRev::kMemoryBytes); }

}  // namespace AM_VRevRender
