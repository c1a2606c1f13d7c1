// The block render of the audio manager: events, the 16-frame FIFO render in sub-blocks of at
// most 64 frames, sanitising, the output gain ramp, meters and the preset-load mute and fade.
// Everything here runs on the audio thread except beginStateLoad / endStateLoad.
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_ChannelRouting.h"
#include "engine/manager/AM_Transport.h"
#include "engine/objects/AM_StopWatch.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/voices/AM_MainLoopCircuit.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_LogLimiter.h"
#include "platform/AM_CpuFeatures.h"

namespace {

// +0.0 for zeros, denormals, infinities and NaNs: their exponent bits are all 0 or all 1. The
// infinities and NaNs are counted.
inline float sanitize(float x, int32_t& replaced) {
    const uint32_t e = std::bit_cast<uint32_t>(x) & 0x7f800000u;
    replaced += e == 0x7f800000u ? 1 : 0;
    return e == 0u || e == 0x7f800000u ? 0.0f : x;
}

// Zeroes n frames. A whole 64-frame bus is written out as sixteen stores: a zeroing loop is
// compiled into a string store, whose start costs more than the stores themselves.
inline void clearFrames(float* bus, int32_t n) {
    if (n != 64) {
        std::fill(bus, bus + n, 0.0f);
        return;
    }
    const __m128 z = _mm_setzero_ps();
    [&]<size_t... k>(std::index_sequence<k...>) { (_mm_storeu_ps(bus + 4 * k, z), ...); }(std::make_index_sequence<16>{});
}

// Zeroes the first n frames (a multiple of 16) of the 64-frame buses from to to: one tick is
// four stores a bus, a whole sub-block sixteen.
void clearBuses(float* buses, int32_t from, int32_t to, int32_t n) {
    const __m128 z = _mm_setzero_ps();
    if (n == 16) {
        for (int32_t c = from; c < to; ++c) {
            float* bus = buses + 64 * c;
            [&]<size_t... k>(std::index_sequence<k...>) { (_mm_storeu_ps(bus + 4 * k, z), ...); }(std::make_index_sequence<4>{});
        }
        return;
    }
    if (n == 64) {
        for (int32_t c = from; c < to; ++c)
            clearFrames(buses + 64 * c, 64);
        return;
    }
    for (int32_t c = from; c < to; ++c)
        std::fill(buses + 64 * c, buses + 64 * c + n, 0.0f);
}

// The first Frames frames of a bus, in 32-byte stores.
template <int32_t Frames>
[[gnu::always_inline]] __attribute__((target("avx"))) inline void clearBusAVX(float* bus) {
    const __m256 z = _mm256_setzero_ps();
    for (int32_t k = 0; k < Frames; k += 8)
        _mm256_storeu_ps(bus + k, z);
}
template <int32_t Frames>
__attribute__((target("avx"))) void clearBusesAVX(float* buses, int32_t from, int32_t to) {
    int32_t c = from;
    for (; c + 2 <= to; c += 2) {
        clearBusAVX<Frames>(buses + 64 * c);
        clearBusAVX<Frames>(buses + 64 * (c + 1));
    }
    if (c < to)
        clearBusAVX<Frames>(buses + 64 * c);
}
// clearBuses where the render level has AVX: two 32-byte stores a bus for a tick, eight for a
// whole sub-block, two buses a step.
void clearBusesAVX(float* buses, int32_t from, int32_t to, int32_t n) {
    if (n == 16)
        clearBusesAVX<16>(buses, from, to);
    else if (n == 64)
        clearBusesAVX<64>(buses, from, to);
    else
        clearBuses(buses, from, to, n);
}

// out = in * g over n frames, four at a time when n is a multiple of 4.
inline void scaleFrames(float* out, const float* in, int32_t n, float g) {
    int32_t i = 0;
    const __m128 gain = _mm_set1_ps(g);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(in + i), gain));
    for (; i < n; ++i)
        out[i] = in[i] * g;
}

// updateLevelMeters' lanes for two channels at once: channel 0 in the low half of every vector
// and channel 1 in the high half, so that each half does exactly the four-lane work of one
// channel (sanitising first with Sanitize). Returns how many infinities and NaNs were replaced.
// With frames > 0 the two channels' meters (rms and peak 0 and 1) are finished here too, with
// the operations of updateLevelMeters' finish in their order, one channel a lane; otherwise
// sums and lanes get each channel's four lanes in turn for that finish.
template <bool Sanitize>
[[gnu::always_inline]] __attribute__((target("avx2,no-fma"))) inline int32_t meterPairLanes(
    float* x0, float* x1, int32_t groups, int32_t frames, float* rms, float* peak, float* sums, float* lanes) {
    __m256 squares = _mm256_setzero_ps();
    __m256 peaks = _mm256_setr_m128(_mm_set1_ps(peak[0] * 0.999f), _mm_set1_ps(peak[1] * 0.999f));
    const __m256 fall = _mm256_set1_ps(0.997f);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    [[maybe_unused]] const __m256i exponent = _mm256_set1_epi32(0x7f800000);
    [[maybe_unused]] __m256i count = _mm256_setzero_si256();
    for (int32_t gi = 0; gi < groups; ++gi) {
        auto* at0 = reinterpret_cast<__m128i*>(x0 + 4 * gi);
        auto* at1 = reinterpret_cast<__m128i*>(x1 + 4 * gi);
        __m256i v = _mm256_setr_m128i(_mm_loadu_si128(at0), _mm_loadu_si128(at1));
        if constexpr (Sanitize) {
            const __m256i e = _mm256_and_si256(v, exponent);
            const __m256i special = _mm256_cmpeq_epi32(e, exponent);
            const __m256i gone = _mm256_or_si256(special, _mm256_cmpeq_epi32(e, _mm256_setzero_si256()));
            count = _mm256_add_epi32(count, special);
            v = _mm256_andnot_si256(gone, v);
            _mm_storeu_si128(at0, _mm256_castsi256_si128(v));
            _mm_storeu_si128(at1, _mm256_extracti128_si256(v, 1));
        }
        const __m256 f = _mm256_castsi256_ps(v);
        squares = _mm256_add_ps(squares, _mm256_mul_ps(f, f));
        peaks = _mm256_max_ps(_mm256_and_ps(f, magnitude), _mm256_mul_ps(peaks, fall));
    }
    if (frames > 0) {
        // Rows k of the transposed halves: [sum k of channel 0, of channel 1, lane k of the
        // peaks of channel 0, of channel 1], added up as ((0 + 1) + 2) + 3.
        const __m128 s0 = _mm256_castps256_ps128(squares), s1 = _mm256_extractf128_ps(squares, 1);
        const __m128 p0 = _mm256_castps256_ps128(peaks), p1 = _mm256_extractf128_ps(peaks, 1);
        const __m128 sLow = _mm_unpacklo_ps(s0, s1), pLow = _mm_unpacklo_ps(p0, p1);
        const __m128 sHigh = _mm_unpackhi_ps(s0, s1), pHigh = _mm_unpackhi_ps(p0, p1);
        const __m128 total = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_movelh_ps(sLow, pLow), _mm_movehl_ps(pLow, sLow)),
                                                   _mm_movelh_ps(sHigh, pHigh)),
                                        _mm_movehl_ps(pHigh, sHigh));
        const __m128 meanSquare =
            _mm_div_ps(_mm_mul_ps(_mm_set1_ps(0.03f), total), _mm_set1_ps(static_cast<float>(frames)));
        // std::max(rms, 0.0f): 0 only where 0 is the greater (a NaN or -0 stays).
        const __m128 previous = _mm_max_ps(_mm_setzero_ps(), _mm_setr_ps(rms[0], rms[1], 0.0f, 0.0f));
        alignas(16) float r[4], q[4];
        _mm_store_ps(r, _mm_add_ps(_mm_sqrt_ps(meanSquare), _mm_mul_ps(_mm_set1_ps(0.93f), previous)));
        _mm_store_ps(q, _mm_mul_ps(_mm_set1_ps(0.25f), total));
        rms[0] = r[0];
        rms[1] = r[1];
        peak[0] = q[2];
        peak[1] = q[3];
    } else {
        _mm256_storeu_ps(sums, squares);
        _mm256_storeu_ps(lanes, peaks);
    }
    if constexpr (!Sanitize)
        return 0;
    __m128i c = _mm_add_epi32(_mm256_castsi256_si128(count), _mm256_extracti128_si256(count, 1));
    c = _mm_add_epi32(c, _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 3, 2)));
    c = _mm_add_epi32(c, _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 3, 0, 1)));
    return -_mm_cvtsi128_si32(c);
}

template <bool Sanitize>
__attribute__((target("avx2,no-fma"))) int32_t meterPairAVX2(float* x0, float* x1, int32_t groups, int32_t frames,
                                                             float* rms, float* peak, float* sums, float* lanes) {
    return meterPairLanes<Sanitize>(x0, x1, groups, frames, rms, peak, sums, lanes);
}

// AM_AudioMan::levelDb's arithmetic, for the routines that inline it.
[[gnu::always_inline]] inline float levelDbOf(float value) {
    if (!(value >= 0.00001f))
        return -120.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const float m = std::bit_cast<float>((bits & 0x7fffffu) | 0x3f800000u);
    const int32_t E = static_cast<int32_t>((bits >> 23) & 0xffu);
    return 6.0377364f * (((2.0f - m / 3.0f) * m - 2.0f / 3.0f) + static_cast<float>(E - 128));
}

// One render call: the watchdog's start time, the render's own reset guard (cleared on the way
// in and out, whichever way the render leaves) and the real-time log path.
struct RenderingScope {
    std::atomic<bool>& flag;
    std::atomic<uint64_t>& startedAt;
    std::atomic<int32_t>& resets;
    // The thread's marks, looked up once (by the render or its caller) for both the render's
    // flag and the real-time guard.
    bool* here;
    AM_STD::RealTimeThread realTime;
    RenderingScope(AM_STD::ThreadMarks& marks, std::atomic<bool>& f, std::atomic<uint64_t>& s,
                   std::atomic<int32_t>& r, uint64_t now)
        : flag(f), startedAt(s), resets(r), here(&marks.rendering), realTime(marks) {
        flag.store(true);
        *here = true;
        // Only the rendering thread reads the reset guard (reset() checks the thread's rendering mark first).
        resets.store(0, std::memory_order_relaxed);
        startedAt.store(now != 0 ? now : 1, std::memory_order_release);
    }
    ~RenderingScope() {
        startedAt.store(0, std::memory_order_release);
        resets.store(0, std::memory_order_relaxed);
        *here = false;
        // Release is enough here (a plain store, where a sequentially consistent one is a locked
        // exchange): a state load that waits for the flag to fall then sees all the block did.
        // The flag's rise stays sequentially consistent, since a load and a block each set their
        // own flag and then read the other's.
        flag.store(false, std::memory_order_release);
    }
};

}  // namespace

// ---- events ----

void AM_AudioMan::processEvent(int32_t type, int32_t channel, float key, float value, int32_t time) {
    if (std::strcmp(hostName, "AULab") == 0)
        time = 0;
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 6: case 8: case 16: case 17:
        if (nextMidiLink != nullptr)
            queue_.append(type, channel, key, value, time);
        // Producers on any thread; the render decays it.
        std::atomic_ref<float>(midiActivity).store(1.0f, std::memory_order_relaxed);
        return;
    case 7:
        if (paraMan != nullptr)
            paraMan->setParamValue(channel, key, hostInfo != nullptr ? hostInfo->sampleRate : 0.0f, false);
        return;
    default:
        return;
    }
}

void AM_AudioMan::dispatchEvents(int32_t from, int32_t to) {
    if (nextMidiLink == nullptr)
        return;
    const uint32_t lo = static_cast<uint32_t>(from), hi = static_cast<uint32_t>(to);
    for (const AM_MidiEvent& e : queue_.taken()) {
        const uint32_t t = static_cast<uint32_t>(e.time);
        if (t >= lo && t < hi)
            nextMidiLink->receiveEvent(e.type, e.channel, e.key, e.value, static_cast<int32_t>(t - lo));
    }
}

void AM_AudioMan::requeueLateEvents(int32_t done) {
    const uint32_t d = static_cast<uint32_t>(done);
    for (const AM_MidiEvent& e : queue_.taken()) {
        const uint32_t t = static_cast<uint32_t>(e.time);
        if (t >= d)
            queue_.append(e.type, e.channel, e.key, e.value, static_cast<int32_t>(t - d));
    }
}

// ---- transport and reset ----

void AM_AudioMan::setTempo(uint32_t frames) { AM_advanceTransport(hostInfo, frames, false); }

void AM_AudioMan::refreshParameters() {
    // A request made from here on is the next block's; the changes asked before it are seen.
    parameterRefreshAsked_.exchange(false, std::memory_order_acquire);
    if (mainLoop != nullptr)
        mainLoop->notifyModMatrices(&rootRecord, 0);
    modMatrixCountdown = std::max(hostInfo->sampleRateInt / 16, 1);
}

int32_t AM_AudioMan::reset() {
    resetPending.store(1, std::memory_order_release);
    AM_STD::logString("AM_AudioMan::reset()");
    // One reset per render block; a reset of the host's main thread between blocks always runs.
    if (AM_STD::t_threadMarks.rendering) {
        if (resetsThisBlock.load() != 0)
            return ++resetsThisBlock;
        resetsThisBlock.store(1);
    }
    resetCount_.fetch_add(1, std::memory_order_relaxed);
    // Every FIFO of the bus, the side chains' too: their stale frames would otherwise be the
    // first the engine hears after the reset.
    if (fifoBuffers != nullptr)
        std::fill(fifoBuffers, fifoBuffers + 3 * 64 * busChannels(), 0.0f);
    if (hostInfo != nullptr && hostInfo->auxBuffers != nullptr)
        std::fill(hostInfo->auxBuffers, hostInfo->auxBuffers + 128, 0.0f);
    outFifoCount = 0;
    inFifoCount = 16;
    sideChainFifoCount_ = 16;
    for (auto& ring : passRing_)
        ring.fill(0.0f);
    passRingPosition_ = 0;
    if (busChannels() == 1) {
        for (int32_t bus = 0; bus < AM_MultiChannelRenderer::kChannels; ++bus)
            multiRenderer_.setChannelsPerBus(bus, 1);
    } else {
        multiRenderer_.setChannelsPerBus(0, 2);
        for (int32_t bus = 1; bus < AM_MultiChannelRenderer::kChannels; ++bus)
            multiRenderer_.setChannelsPerBus(bus, 0);
    }
    multiRenderer_.reset();
    if (root != nullptr)
        root->prepareTree();
    // The random values drawn while playing start over: a reset leaves the same sound however
    // many resets, loads and notes came before.
    instanceRandom_.restartDraws();
    outputGain = rootOutputLevel() / 100.0f;
    if (reportMode.load() == 4)
        reportLatencyChange();
    return 1;
}

void AM_AudioMan::beginBlock() {
    // The product has no meta slots; with none there is nothing to group.
    metaTablesDirty.store(false, std::memory_order_release);
}

// ---- state loads ----

void AM_AudioMan::beginStateLoad() {
    loading.store(true);
    loadGeneration.fetch_add(1);
    if (AM_STD::t_threadMarks.rendering || audioThreadWritesHere_ != 0)
        return;
    if (rendering.load()) {
        AM_STD::logString("ALERT PRESET INTERRUPTS RENDER");
        // A block that began before the load finishes untouched; every later block sees the
        // flag and keeps away from the tree.
        while (rendering.load())
            std::this_thread::yield();
    }
    // A change of the host's automation under way on the audio thread ends first; later ones
    // see the flag and are posted.
    while (audioThreadWrites_.load() != 0)
        std::this_thread::yield();
}

void AM_AudioMan::endStateLoad() { loading.store(false); }

// ---- the entry ----

void AM_AudioMan::render() { renderWith(AM_STD::threadMarks()); }

void AM_AudioMan::renderWith(AM_STD::ThreadMarks& marks) {
    if (hostInfo == nullptr)
        return;
    renderCallStartNs_ = clock_->nowNanoseconds();
    RenderingScope scope(marks, rendering, renderStartedAt, resetsThisBlock, renderCallStartNs_);
    const bool loadingNow = loading.load();
    if (loadingNow) {
        static AM_LogLimiter interruptsRate;
        AM_STD::logLimited(interruptsRate, "ALERT RENDER INTERRUPTS PRESET");
    }
    if (firstBlock) {
        if (renderMode.load() == 1)
            timerTick(false);
        fadeGain = 1.0f;
        fadeCount = 4;
        tailCaptured = false;
        tailValue.fill(0.0f);
        lastOut.fill(0.0f);
        // A state loaded before anything was heard (the start-up sequence, a host's set-state
        // before its first block) needs no mute and no reset: notes of the first block play.
        if (!loadingNow)
            seenLoadGeneration = loadGeneration.load();
    }
    const int32_t generation = loadGeneration.load();
    // A program change the audio thread took is silent until the timer has applied it.
    loadActive = loading.load() || loadingNow || midiProgramPending();
    if (generation != seenLoadGeneration || loadActive) {
        seenLoadGeneration = generation;
        fadeCount = 0;
        fadeGain = 0.0f;
    }
    if (!loadActive && fadeCount == 0)
        fadeCount = 1;
    // The system clock is the steady clock: the call's start is the time of the take.
    if (!loadActive)
        takePostedChanges(systemClock_ ? static_cast<int64_t>(renderCallStartNs_) : -1);

    if (processDescription.outputBusses > 1) {
        renderMultiChannel();
        applyPresetFade();
        return;
    }
    queue_.swap();
    if (!queue_.taken().empty()) {
        queue_.sortTaken();
        queue_.removeDuplicateNotes();
    }
    if (bypass.load(std::memory_order_relaxed))
        return;
    if (metaTablesDirty.load(std::memory_order_acquire))
        beginBlock();
    if (options[1].load() == 0) {
        if (hostInfo->framesInBlock % 16 == 0) {
            renderWholeTicks();
            applyPresetFade();
            return;
        }
        setPreference("BaseLatencyBuffer16", "YES");
        options[1].store(1);
        AM_STD::log("resetting base latency pref because num samples = %d", hostInfo->framesInBlock);
        messageToInterCom("ViewMan", "COM_LATENCY_EMERGENCY", "reset");
    }
    if (processDescription.channelsPerBus > 2) {
        renderSurround();
        applyPresetFade();
        return;
    }
    renderStereoFifo();
    applyPresetFade();
}

[[gnu::always_inline]] inline void AM_AudioMan::renderStereoTick() {
    AM_HostInfo* h = hostInfo;
    constexpr int32_t n = AM_HostInfo::kTickFrames;
    beginBlockRender(2, n);
    float* outL = h->outputs[0];
    float* outR = h->outputs[1];
    if (root != nullptr) {
        keepRootRecord();
        rootRecord.inputChannel = 2;
    }
    const float step = rampStep(rootOutputLevel() * 0.01f, n);
    float g = outputGain;
    inFifoCount = 16;
    h->ticksLeftInBlock = 1;
    h->blockStart = 1;
    countDownParameterRefresh(n);
    float* buses = h->channelBuffers;
    advanceSwingClock(h, n);
    if (h->processorLevel >= 3 && cpuAvx_)
        clearBusesAVX(buses, 0, workChannels, n);
    else
        clearBuses(buses, 0, workChannels, n);
    if (!queue_.taken().empty())
        dispatchEvents(0, n);
    if (loadActive || rootRecord.callback == nullptr) {
        std::fill(buses, buses + 128, 0.0f);
    } else {
        int32_t firstTick = 0, ticks = 1;
        rootRecord.callback(&firstTick, &ticks, &rootRecord, h);
    }
    if (step == 0.0f && !(g == 0.0f && std::signbit(g))) {
        scaleFrames(outL, buses, n, g);
        scaleFrames(outR, buses + 64, n, g);
    } else {
        for (int32_t i = 0; i < n; ++i) {
            outL[i] = buses[i] * g;
            outR[i] = buses[64 + i] * g;
            g += step;
        }
    }
    h->currentQuarter = h->nextQuarter;
    h->tickCount += static_cast<uint64_t>(h->ticksInSubBlock);
    h->swingStep += h->blockQuarters;
    h->blockStart = 0;
    outputGain = g;
    const auto a0 = reinterpret_cast<uintptr_t>(outL), a1 = reinterpret_cast<uintptr_t>(outR);
    if ((a0 > a1 ? a0 - a1 : a1 - a0) >= sizeof(float) * n && outMarkedFrom_ <= 2 && h->processorLevel >= 3 &&
        cpuAvx2_)
        meterTickPair(outL, outR);
    else
        updateLevelMeters(true, 2, n, true);
    finishBlockRender(n, 2, n, true);
}

void AM_AudioMan::renderStereoFifo() {
    AM_HostInfo* h = hostInfo;
    const int32_t N = std::max(h->framesInBlock, 0);
    // A host that calls every tick, with nothing waiting in the output FIFO and no input or
    // side chain to take in: the one tick renders straight into the two outputs, and both FIFOs
    // end as they began (the loop below does the same, with its FIFO bookkeeping).
    if (N == AM_HostInfo::kTickFrames && outFifoCount == 0 && h->inputs[0] == nullptr &&
        h->sideChains[0] == nullptr && h->outputs[0] != nullptr && h->outputs[1] != nullptr &&
        h->outputs[1] != h->outputs[0]) {
        renderStereoTick();
        return;
    }
    beginBlockRender(2, N);

    float* outL = h->outputs[0];
    float* outR = h->outputs[1] != nullptr ? h->outputs[1] : outL;
    const float* inL = h->inputs[0];
    const float* inR = h->inputs[1] != nullptr ? h->inputs[1] : inL;
    const float* scL = h->sideChains[0];
    const float* scR = h->sideChains[1] != nullptr ? h->sideChains[1] : scL;
    const bool mono = outR == outL;
    const int32_t firstUnfed = scL != nullptr ? 4 : (inL != nullptr ? 2 : 0);

    if (root != nullptr) {
        keepRootRecord();
        rootRecord.inputChannel = 2;
    }
    float target = rootOutputLevel() * 0.01f;
    if (mono)
        target *= 0.5f;
    int32_t O = outFifoCount;
    if (inFifoCount + O != 16)
        inFifoCount = 16 - O;
    int32_t R = N - O;
    const float step = rampStep(target, renderedFrames(R));
    float g = outputGain;
    if (R <= 0)
        outFifoCount = O - N;
    h->ticksLeftInBlock = R > 0 ? R / 16 : 0;
    h->blockStart = 1;
    countDownParameterRefresh(R);

    float* buses = h->channelBuffers;
    float* outFifoL = fifoBuffers;
    float* outFifoR = fifoBuffers + 64;
    float* inFifoL = fifoBuffers + 128;
    float* inFifoR = fifoBuffers + 192;
    float* scFifoL = fifoBuffers + 256;
    float* scFifoR = fifoBuffers + 320;
    int32_t W = N, L = N, done = 0, n = kSubBlockFrames;
    const bool avxClears = h->processorLevel >= 3 && cpuAvx_;
    // Host frames from position p, zeros past the block's end.
    auto hostFrames = [N](float* to, const float* from, int32_t p, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            to[i] = p + i < N ? from[p + i] : 0.0f;
    };

    while (R > 0) {
        if (R < kSubBlockFrames)
            n = (R + 15) & ~15;
        const int32_t start = done;
        done += n;
        R -= n;
        advanceSwingClock(h, n);

        const int32_t I = inFifoCount;
        const int32_t fresh = std::max(n - I, 0);
        if (inL == nullptr) {
            // Unfed from the first channel on: the clear below takes the input channels too.
            if (firstUnfed != 0) {
                clearFrames(buses, n);
                clearFrames(buses + 64, n);
            }
            L += I - n;
            if (L <= 16)
                inFifoCount = std::max(L, 0);
            L -= inFifoCount;
        } else {
            const int32_t position = N - L;
            if (scL != nullptr) {
                std::copy(scFifoL, scFifoL + I, buses + 128);
                std::copy(scFifoR, scFifoR + I, buses + 192);
                hostFrames(buses + 128 + I, scL, position, fresh);
                hostFrames(buses + 192 + I, scR, position, fresh);
                int32_t S = I < n ? L - fresh : L;
                if (S > 16)
                    S = I;
                S = std::clamp(S, 0, 16);
                hostFrames(scFifoL, scL, position + fresh, S);
                hostFrames(scFifoR, scR, position + fresh, S);
            }
            std::copy(inFifoL, inFifoL + I, buses);
            std::copy(inFifoR, inFifoR + I, buses + 64);
            hostFrames(buses + I, inL, position, fresh);
            hostFrames(buses + 64 + I, inR, position, fresh);
            L -= fresh;
            if (L <= 16)
                inFifoCount = std::max(L, 0);
            hostFrames(inFifoL, inL, position + fresh, inFifoCount);
            hostFrames(inFifoR, inR, position + fresh, inFifoCount);
            L -= inFifoCount;
        }
        // The modules read and write the sub-block's n frames of a bus, and so does the output
        // below: the frames past them are not cleared.
        if (avxClears)
            clearBusesAVX(buses, firstUnfed, workChannels, n);
        else
            clearBuses(buses, firstUnfed, workChannels, n);

        if (!queue_.taken().empty())
            dispatchEvents(start, start + n);

        if (loadActive || rootRecord.callback == nullptr) {
            // The tree's state belongs to the load now.
            std::fill(buses, buses + 128, 0.0f);
        } else {
            int32_t firstTick = 0, ticks = fadeCount < 4 ? 1 : n / 16;
            rootRecord.callback(&firstTick, &ticks, &rootRecord, h);
        }

        // The frames rendered earlier go out first; the sub-block's tail waits in the FIFO.
        const int32_t outAt = N - W;
        W -= O;
        if (outL != nullptr) {
            for (int32_t i = 0; i < O; ++i) {
                if (mono)
                    outL[outAt + i] = outFifoL[i] + outFifoR[i];
                else {
                    outL[outAt + i] = outFifoL[i];
                    outR[outAt + i] = outFifoR[i];
                }
            }
        }
        int32_t k = n - O;
        if (W < k) {
            O = n - W;
            k = W;
        }
        const int32_t newAt = N - W;
        // A gain that holds (a zero step on a gain other than -0, which the first step would
        // turn into +0) scales whole vectors.
        if (step == 0.0f && !(g == 0.0f && std::signbit(g)) && !mono) {
            if (outL != nullptr) {
                scaleFrames(outL + newAt, buses, k, g);
                scaleFrames(outR + newAt, buses + 64, k, g);
            }
            W -= k;
            scaleFrames(outFifoL, buses + k, n - k, g);
            scaleFrames(outFifoR, buses + 64 + k, n - k, g);
        } else {
            for (int32_t i = 0; i < k; ++i) {
                if (outL != nullptr) {
                    if (mono)
                        outL[newAt + i] = (buses[i] + buses[64 + i]) * g;
                    else {
                        outL[newAt + i] = buses[i] * g;
                        outR[newAt + i] = buses[64 + i] * g;
                    }
                }
                g += step;
            }
            W -= k;
            for (int32_t i = k; i < n; ++i) {
                outFifoL[i - k] = buses[i] * g;
                outFifoR[i - k] = buses[64 + i] * g;
                g += step;
            }
        }

        h->currentQuarter = h->nextQuarter;
        h->tickCount += static_cast<uint64_t>(h->ticksInSubBlock);
        h->swingStep += h->blockQuarters;
        h->blockStart = 0;
    }

    if (L > 0) {
        const int32_t room = std::clamp(64 - inFifoCount, 0, 64);
        const int32_t count = std::min(L, room);
        const int32_t position = N - L;
        if (scL != nullptr) {
            hostFrames(scFifoL + inFifoCount, scL, position, count);
            hostFrames(scFifoR + inFifoCount, scR, position, count);
        }
        if (inL != nullptr) {
            hostFrames(inFifoL + inFifoCount, inL, position, count);
            hostFrames(inFifoR + inFifoCount, inR, position, count);
        } else {
            std::fill(inFifoL + inFifoCount, inFifoL + inFifoCount + count, 0.0f);
            std::fill(inFifoR + inFifoCount, inFifoR + inFifoCount + count, 0.0f);
        }
        inFifoCount += count;
    }
    if (W > 0) {
        const int32_t outAt = N - W;
        const int32_t count = std::min(W, 64);
        if (outL != nullptr) {
            for (int32_t i = 0; i < count; ++i) {
                if (mono)
                    outL[outAt + i] = outFifoL[i] + outFifoR[i];
                else {
                    outL[outAt + i] = outFifoL[i];
                    outR[outAt + i] = outFifoR[i];
                }
            }
        }
        std::copy(outFifoL + count, outFifoL + 64, outFifoL);
        std::copy(outFifoR + count, outFifoR + 64, outFifoR);
    }

    outFifoCount = 16 - inFifoCount;
    outputGain = g;
    updateLevelMeters(true, 2, N, true);
    finishBlockRender(done, 2, N, true);
}

// ---- the statistics around every render mode ----

void AM_AudioMan::beginBlockRender(int32_t channels, int32_t frames) {
    if (stopWatch != nullptr) {
        // The system clock reads the stop watch's clock: the call's start serves as the watch's.
        if (systemClock_)
            stopWatch->startStopAt(renderCallStartNs_, hostInfo->sampleRateD, AM_StopWatch::kStart, frames);
        else
            stopWatch->startStop(hostInfo->sampleRateD, AM_StopWatch::kStart, frames);
    }
    // Without input busses (an instrument) the input meters stay at their floor: what
    // updateLevelMeters does for them once the marks are cleared, without the call.
    if (processDescription.inputBusses == 0 && inMarkedFrom_ == 0)
        inRmsDb = inPeakDb = -100.0f;
    else
        updateLevelMeters(false, channels, frames);
}

void AM_AudioMan::finishBlockRender(int32_t done, int32_t channels, int32_t frames, bool outputsMetered) {
    {
        std::atomic_ref<float> activity(midiActivity);
        activity.store(activity.load(std::memory_order_relaxed) * 0.97f, std::memory_order_relaxed);
    }
    if (!queue_.taken().empty())
        requeueLateEvents(done);
    replacedLastBlock_.store(replacedThisBlock_, std::memory_order_relaxed);
    if (replacedThisBlock_ != 0)
        replacedTotal_.fetch_add(replacedThisBlock_, std::memory_order_relaxed);
    replacedThisBlock_ = 0;
    if (!outputsMetered)
        updateLevelMeters(true, channels, frames);
    if (paraMan != nullptr)
        paraMan->updateMeters(frames);
    if (stopWatch != nullptr) {
        stopWatch->startStop(hostInfo->sampleRateD, AM_StopWatch::kStop, frames);
        if (paraMan != nullptr)
            paraMan->setCpuLoad(static_cast<float>(stopWatch->getCurrentLoad()));
    }
}

void AM_AudioMan::sanitizeOutputs(int32_t channels, int32_t frames) {
    AM_HostInfo* h = hostInfo;
    const int32_t count = std::clamp(channels, 0, 16);
    const int32_t N = std::max(frames, 0);
    for (int32_t c = 0; c < count; ++c) {
        float* out = h->outputs[c];
        if (out == nullptr || std::find(h->outputs, h->outputs + c, out) != h->outputs + c)
            continue;
        replacedThisBlock_ += sanitizeSamples(out, N / 4);
        sanitizeTail(out, N);
    }
}

void AM_AudioMan::sanitizeTailFrames(float* out, int32_t frames) {
    for (int32_t i = frames & ~3; i < frames; ++i)
        out[i] = sanitize(out[i], replacedThisBlock_);
}

// ---- meters ----

float AM_AudioMan::levelDb(float value) { return levelDbOf(value); }

// updateLevelMeters' pair path for one tick in one routine: the pair's lanes with the tick's
// frames known, then the finish of the output meters.
__attribute__((target("avx2,no-fma"))) void AM_AudioMan::meterTickPair(float* x0, float* x1) {
    constexpr int32_t n = AM_HostInfo::kTickFrames;
    replacedThisBlock_ += meterPairLanes<true>(x0, x1, n / 4, n, outRms.data(), outPeak.data(), nullptr, nullptr);
    outMarkedFrom_ = 2;
    const float r = std::max(std::max(0.0f, outRms[0]), outRms[1]);
    const float p = std::max(std::max(0.0f, outPeak[0]), outPeak[1]);
    outRmsDb = levelDbOf(r);
    outPeakDb = levelDbOf(p);
    peakHoldTime += static_cast<double>(n) * hostInfo->samplePeriodD;
    if (peakHoldTime > 4.0 && peakHold > 0.00001f)
        peakHold *= 0.9f;
    if (p > peakHold) {
        peakHold = p;
        peakHoldTime = 0.0;
    }
}

void AM_AudioMan::updateLevelMeters(bool outputs, int32_t channelCount, int32_t frames, bool sanitizeFirst) {
    AM_HostInfo* h = hostInfo;
    std::array<float, 16>& rms = outputs ? outRms : inRms;
    std::array<float, 16>& peak = outputs ? outPeak : inPeak;
    int32_t& markedFrom = outputs ? outMarkedFrom_ : inMarkedFrom_;
    if (!outputs && processDescription.inputBusses == 0) {
        if (markedFrom != 0) {
            inRms.fill(-1.0f);
            inPeak.fill(0.0f);
            markedFrom = 0;
        }
        inRmsDb = inPeakDb = -100.0f;
        return;
    }
    const int32_t count = std::clamp(channelCount, 0, 16);
    const int32_t groups = std::max(frames, 0) / 4;
    float r = 0.0f, p = 0.0f;
    // A channel's meters from its lanes' sums of squares and peaks.
    auto finish = [&](int32_t c, const float* sum, const float* lane) {
        // An absent channel's mark (-1) does not carry into the average of a present one, and
        // a block without frames adds nothing.
        const float previous = std::max(rms[static_cast<size_t>(c)], 0.0f);
        const float meanSquare = frames > 0 ? 0.03f * (sum[0] + sum[1] + sum[2] + sum[3]) / static_cast<float>(frames) : 0.0f;
        rms[static_cast<size_t>(c)] = std::sqrt(meanSquare) + 0.93f * previous;
        peak[static_cast<size_t>(c)] = 0.25f * (lane[0] + lane[1] + lane[2] + lane[3]);
        r = std::max(r, rms[static_cast<size_t>(c)]);
        p = std::max(p, peak[static_cast<size_t>(c)]);
    };
    int32_t c = 0;
    // The output pair of two separate buffers (the usual stereo block), both in one pass where
    // the render level has AVX2: each channel's arithmetic is the same as in the loop below.
    float* const x0 = outputs ? h->outputs[0] : nullptr;
    float* const x1 = outputs ? h->outputs[1] : nullptr;
    const auto a0 = reinterpret_cast<uintptr_t>(x0), a1 = reinterpret_cast<uintptr_t>(x1);
    const uintptr_t apart = a0 > a1 ? a0 - a1 : a1 - a0;
    if (count >= 2 && x0 != nullptr && x1 != nullptr && h->processorLevel >= 3 &&
        apart >= sizeof(float) * static_cast<uintptr_t>(std::max(frames, 0)) && apart != 0 &&
        cpuAvx2_) {
        float sum[8], lane[8];
        if (sanitizeFirst) {
            replacedThisBlock_ += meterPairAVX2<true>(x0, x1, groups, frames, rms.data(), peak.data(), sum, lane);
            sanitizeTail(x0, std::max(frames, 0));
            sanitizeTail(x1, std::max(frames, 0));
        } else {
            meterPairAVX2<false>(x0, x1, groups, frames, rms.data(), peak.data(), sum, lane);
        }
        if (frames > 0) {
            for (const size_t k : {size_t{0}, size_t{1}}) {
                r = std::max(r, rms[k]);
                p = std::max(p, peak[k]);
            }
        } else {
            finish(0, sum, lane);
            finish(1, sum + 4, lane + 4);
        }
        c = 2;
    }
    for (; c < count; ++c) {
        float* x = outputs ? h->outputs[c] : h->inputs[c];
        if (x == nullptr) {
            rms[static_cast<size_t>(c)] = -1.0f;
            peak[static_cast<size_t>(c)] = 0.0f;
            continue;
        }
        // Four lanes: lane j takes every fourth frame from frame j. A lane's peak is
        // max(peak * 0.997, |v|) keeping the falling peak unless |v| is larger, as maxps with
        // |v| first does (also for NaN).
        __m128 squares = _mm_setzero_ps();
        __m128 peaks = _mm_set1_ps(peak[static_cast<size_t>(c)] * 0.999f);
        const __m128 fall = _mm_set1_ps(0.997f);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        auto meter = [&](__m128 v) {
            squares = _mm_add_ps(squares, _mm_mul_ps(v, v));
            peaks = _mm_max_ps(_mm_and_ps(v, magnitude), _mm_mul_ps(peaks, fall));
        };
        // sanitizeOutputs' work in the same pass, each buffer once: the meter reads the
        // sanitised frames, as it would after sanitizeOutputs.
        if (sanitizeFirst && std::find(h->outputs, h->outputs + c, x) == h->outputs + c) {
            __m128i replaced = _mm_setzero_si128();
            for (int32_t gi = 0; gi < groups; ++gi) {
                auto* at = reinterpret_cast<__m128i*>(x + 4 * gi);
                const __m128i v = sanitizeGroup(_mm_loadu_si128(at), replaced);
                _mm_storeu_si128(at, v);
                meter(_mm_castsi128_ps(v));
            }
            replacedThisBlock_ += sanitizedCount(replaced);
            sanitizeTail(x, std::max(frames, 0));
        } else {
            for (int32_t gi = 0; gi < groups; ++gi)
                meter(_mm_loadu_ps(x + 4 * gi));
        }
        float sum[4], lane[4];
        _mm_storeu_ps(sum, squares);
        _mm_storeu_ps(lane, peaks);
        finish(c, sum, lane);
    }
    for (int32_t k = count; k < markedFrom; ++k) {
        rms[static_cast<size_t>(k)] = -1.0f;
        peak[static_cast<size_t>(k)] = 0.0f;
    }
    markedFrom = count;
    if (!outputs) {
        inRmsDb = levelDb(r);
        inPeakDb = levelDb(p);
        return;
    }
    outRmsDb = levelDb(r);
    outPeakDb = levelDb(p);
    peakHoldTime += static_cast<double>(std::max(frames, 0)) * h->samplePeriodD;
    if (peakHoldTime > 4.0 && peakHold > 0.00001f)
        peakHold *= 0.9f;
    if (p > peakHold) {
        peakHold = p;
        peakHoldTime = 0.0;
    }
}

// ---- preset-load mute and fade ----

void AM_AudioMan::applyPresetFade() {
    AM_HostInfo* h = hostInfo;
    const int32_t C = std::clamp(processDescription.channelsPerBus, 1, 16);
    const int32_t N = std::max(h->framesInBlock, 0);
    if (fadeGain == 0.0f && !tailCaptured) {
        for (int32_t c = 0; c < C; ++c)
            tailValue[static_cast<size_t>(c)] = lastOut[static_cast<size_t>(c)];
        tailCaptured = true;
    }
    // The same buffer given twice is faded once.
    auto seenBefore = [h](int32_t c) {
        for (int32_t b = 0; b < c; ++b)
            if (h->outputs[b] == h->outputs[c])
                return true;
        return false;
    };
    if (fadeGain != 1.0f) {
        float step = 0.0f;
        if (fadeCount == 4) {
            step = std::min(0.0005f, N > 0 ? (1.0f - fadeGain) / static_cast<float>(N) : 0.0005f);
            tailCaptured = false;
        }
        float reached = fadeGain;
        for (int32_t c = 0; c < C; ++c) {
            float* out = h->outputs[c];
            if (out == nullptr)
                break;
            if (seenBefore(c))
                continue;
            float g = fadeGain;
            float& tail = tailValue[static_cast<size_t>(c)];
            for (int32_t i = 0; i < N; ++i) {
                g += step;
                tail *= 0.99f;
                if (std::fabs(tail) < 1e-30f)
                    tail = 0.0f;
                out[i] = sanitize(out[i] * g + tail, replacedThisBlock_);
            }
            reached = g;
        }
        fadeGain = reached > 0.99999f ? 1.0f : reached;
        if (fadeCount >= 1 && fadeCount <= 3) {
            ++fadeCount;
            if (fadeCount == 2) {
                resettingInFade = true;
                reset();
                resettingInFade = false;
            }
        }
    }
    if (N > 0) {
        for (int32_t c = 0; c < C; ++c) {
            const float* out = h->outputs[c];
            if (out == nullptr)
                break;
            lastOut[static_cast<size_t>(c)] = out[N - 1];
        }
    }
    firstBlock = false;
}
