// The comb and ring reverbs run their lines four (or, with AVX2, eight) at a time; the
// frame-by-frame routines (one for each panning order) are kept as the references. The AVX2
// rows run where the processor has AVX2. Both must give the same output to the
// bit, at every setting that changes the arithmetic (feedback sign and range, damping fade,
// modulation, clamped line lengths), at several sample rates and call lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "ReverbRig.h"
#include "effects/FxDspRig.h"
#include "effects/reverb/AM_VRevLanes.h"
#include "effects/reverb/AM_VRevRender.h"
#include "foundation/AM_Memory.h"
#include "platform/AM_CpuFeatures.h"

using namespace reverb_test;

namespace {

using Values = std::vector<std::pair<AM_VRev::Param, float>>;

struct Setting {
    const char* name;
    Values values;
    bool silent = false;  // Dry and Wet at 0: only the kept states show the lines' work
};

const Setting kSettings[] = {
    {"defaults", {}},
    {"all at minimum",
     {{AM_VRev::kDry, 0}, {AM_VRev::kWet, 0}, {AM_VRev::kFB, 0}, {AM_VRev::kDamp, 0}, {AM_VRev::kSize, 0},
      {AM_VRev::kSpd, 0}, {AM_VRev::kDpt, 0}, {AM_VRev::kDFB, 0}, {AM_VRev::kDSize, 0}, {AM_VRev::kEMix, 0},
      {AM_VRev::kDMod, 0}, {AM_VRev::kDSpd, 0}, {AM_VRev::kPre, 0}},
     true},
    {"all at maximum",
     {{AM_VRev::kDry, 100}, {AM_VRev::kWet, 100}, {AM_VRev::kFB, 100}, {AM_VRev::kDamp, 100},
      {AM_VRev::kSize, 100}, {AM_VRev::kSpd, 100}, {AM_VRev::kDpt, 100}, {AM_VRev::kDFB, 100},
      {AM_VRev::kDSize, 100}, {AM_VRev::kEMix, 100}, {AM_VRev::kDMod, 100}, {AM_VRev::kDSpd, 100},
      {AM_VRev::kPre, 250}}},
    {"negative feedback, half damping, full diffusion",
     {{AM_VRev::kFB, -100}, {AM_VRev::kDamp, 30}, {AM_VRev::kDFB, 100}, {AM_VRev::kEMix, 50}}},
    {"low feedback, short lines", {{AM_VRev::kFB, 4}, {AM_VRev::kSize, 1}, {AM_VRev::kDSize, 1}, {AM_VRev::kPre, 0}}},
    // The shortest combs swing across a 64-frame call's length.
    {"lines about one call long",
     {{AM_VRev::kSize, 2.4f}, {AM_VRev::kDSize, 10}, {AM_VRev::kDpt, 100}, {AM_VRev::kSpd, 100}}},
};

Stereo signal(float sampleRate) {
    // Noise, then an impulse into the ringing lines, then the tail.
    const size_t part = static_cast<size_t>(0.05 * sampleRate);
    Stereo s(4 * part);
    const Stereo n = noise(part, 1.0f, 3);
    for (size_t i = 0; i < part; ++i) {
        s.l[i] = n.l[i];
        s.r[i] = 0.5f * n.r[i];
    }
    s.l[2 * part] = 1.0f;
    return s;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A reverb laid out in a state block of its own and called directly with a chosen routine (a
// grid would pick the routine itself on every block).
struct Bed {
    std::unique_ptr<AM_VRev> owned = std::make_unique<AM_VRev>(nullptr);
    AM_VRev& rev = *owned;
    uint8_t* block = nullptr;
    std::vector<float> buses = std::vector<float>(4 * AM_HostInfo::kBusFrames, 0.0f);
    AM_HostInfo info;
    AM_ModuleRecord record;

    Bed(Routine routine, float sampleRate, const Values& values) {
        const int32_t voice = rev.sumStateSize(), shared = rev.sumSharedStateSize();
        block = static_cast<uint8_t*>(AM_ALLOC(voice + shared));
        std::memset(block, 0, static_cast<size_t>(voice + shared));
        info.sampleRate = sampleRate;
        info.samplePeriod = 1.0f / sampleRate;
        info.channelBuffers = buses.data();
        info.processorLevel = routine.level;
        uint8_t* v = block;
        uint8_t* sh = block + voice;
        rev.layoutState(v, sh, &info);
        AM_VRev::Params& p = *rev.sharedParams();
        for (int i = 1; i < AM_VRev::kParameterCount; ++i)
            p.value[i - 1] = rev.getParameterInfo(i)->defaultValue;
        for (const auto& [which, v] : values)
            p.value[which - 1] = v;
        p.mode = routine.mode;
        rev.getProcessCallback(&info);  // prepares the delay memory
        record.state = rev.getChannelState(0);
        record.shared = rev.getSharedState();
        record.module = &rev;
        record.inputChannel = 0;
        record.outputChannel = 2;
    }
    ~Bed() {
        owned.reset();  // frees the delay memory, so before the state block it points from
        AM_FREE(block);
    }
    Bed(const Bed&) = delete;
    Bed& operator=(const Bed&) = delete;

    Stereo run(AM_ProcessCallback routine, const Stereo& in, int32_t ticks) {
        FlushDenormals flush;
        const size_t frames = static_cast<size_t>(16 * ticks);
        Stereo out(in.size() / frames * frames);
        float* bus = buses.data();
        const size_t stride = AM_HostInfo::kBusFrames;
        for (size_t at = 0; at < out.size(); at += frames) {
            std::copy_n(in.l.begin() + static_cast<ptrdiff_t>(at), frames, bus);
            std::copy_n(in.r.begin() + static_cast<ptrdiff_t>(at), frames, bus + stride);
            int32_t first = 0, count = ticks;
            routine(&first, &count, &record, &info);
            std::copy_n(bus + 2 * stride, frames, out.l.begin() + static_cast<ptrdiff_t>(at));
            std::copy_n(bus + 3 * stride, frames, out.r.begin() + static_cast<ptrdiff_t>(at));
        }
        return out;
    }
    const float* states() { return rev.replicaState(0)->states; }
};

}  // namespace

TEST(ReverbCombLanes, MatchTheFrameByFrameRoutineToTheBit) {
    struct Case {
        Routine routine;
        AM_ProcessCallback lanes, reference;
        bool avx2 = false;
    };
    for (const Case& rc : {Case{kReverbScalar, &AM_VRev::renderReverb, &AM_VRevRender::renderReverbReference},
                           Case{kReverbSSE2, &AM_VRev::renderReverbSSE2, &AM_VRevRender::renderReverbSSE2Reference},
                           Case{kMetalVerb, &AM_VRev::renderMetalVerb, &AM_VRevRender::renderMetalVerbReference},
                           Case{kReverbSSE2, &AM_VRev::renderReverbAVX2, &AM_VRevRender::renderReverbSSE2Reference,
                                true},
                           Case{kMetalVerb, &AM_VRev::renderMetalVerbAVX2, &AM_VRevRender::renderMetalVerbReference,
                                true}}) {
        if (rc.avx2 && !AM_Platform::cpuFeatures().avx2)
            continue;
        for (const float rate : {44100.0f, 48000.0f, 192000.0f}) {
            for (const Setting& setting : kSettings) {
                for (const int32_t ticks : {1, 4}) {
                    SCOPED_TRACE(testing::Message() << rc.routine.name << (rc.avx2 ? " (AVX2)" : "") << " at "
                                                    << rate << " Hz, "
                                                    << setting.name << ", " << ticks << " ticks");
                    Bed lanes(rc.routine, rate, setting.values), reference(rc.routine, rate, setting.values);
                    const Stereo in = signal(rate);
                    const Stereo a = lanes.run(rc.lanes, in, ticks), b = reference.run(rc.reference, in, ticks);
                    EXPECT_TRUE(sameBits(a.l, b.l) && sameBits(a.r, b.r));
                    if (!setting.silent) {
                        EXPECT_GT(peak(a), 0.0f);
                    }
                    EXPECT_EQ(std::memcmp(lanes.states(), reference.states(), 8 * sizeof(float)), 0);
                }
            }
        }
    }
}

// Input loud enough that the lines' levels climb above 1: their ring gains then fall within
// each call, and the whole-call writes of the eight-lane routines carry each frame's fade into
// those gains. The AVX2 routines must still match the frame-by-frame ones to the bit.
TEST(ReverbCombLanes, LinesWhoseRingGainsFallWithinACallMatchTheFrameByFrameRoutine) {
    if (!AM_Platform::cpuFeatures().avx2)
        GTEST_SKIP() << "no AVX2";
    struct Case {
        Routine routine;
        AM_ProcessCallback lanes, reference;
    };
    const Values loudLines = {{AM_VRev::kFB, 95}, {AM_VRev::kDFB, 100}};
    for (const Case& rc : {Case{kReverbSSE2, &AM_VRev::renderReverbAVX2, &AM_VRevRender::renderReverbSSE2Reference},
                           Case{kMetalVerb, &AM_VRev::renderMetalVerbAVX2, &AM_VRevRender::renderMetalVerbReference}}) {
        for (const int32_t ticks : {1, 4}) {
            SCOPED_TRACE(testing::Message() << rc.routine.name << ", " << ticks << " ticks");
            Bed lanes(rc.routine, 48000.0f, loudLines), reference(rc.routine, 48000.0f, loudLines);
            const Stereo in = noise(9600, 40.0f, 7);
            const Stereo a = lanes.run(rc.lanes, in, ticks), b = reference.run(rc.reference, in, ticks);
            EXPECT_TRUE(sameBits(a.l, b.l) && sameBits(a.r, b.r));
            EXPECT_EQ(std::memcmp(lanes.states(), reference.states(), 8 * sizeof(float)), 0);
            // The fixture reaches the case: some diffuser's level is above 1.
            const AM_VRev::ReplicaState& st = *reference.rev.replicaState(0);
            float highest = 0.0f;
            for (int k = 0; k < 8; ++k)
                highest = std::max(highest, st.lanesHold != 0 ? st.lanes[1].level[k] : st.lines[16 + k].level);
            EXPECT_GT(highest, 1.0f);
        }
    }
}

// The eight-lane routines keep their lines' words side by side in the state from call to call
// and set them up there. A twin that forgets them before every call (and so packs them from the
// line records again) must give the same samples, line records and damping states, call by
// call, through changes of every setting that moves the lines, a reset, and a burst of
// non-finite input that makes a block end line by line.
TEST(ReverbCombLanes, LinesKeptInLanesBetweenCallsMatchLinesPackedEveryCall) {
    if (!AM_Platform::cpuFeatures().avx2)
        GTEST_SKIP() << "no AVX2";
    struct Change {
        int call;
        AM_VRev::Param which;
        float value;
    };
    const Change changes[] = {{5, AM_VRev::kSize, 20},   {9, AM_VRev::kDpt, 0},     {14, AM_VRev::kDSize, 90},
                              {20, AM_VRev::kDSpd, 0},   {27, AM_VRev::kPre, 40},   {33, AM_VRev::kFB, -60},
                              {40, AM_VRev::kSize, 2.4f}, {46, AM_VRev::kDpt, 100}, {52, AM_VRev::kDSize, 1}};
    constexpr int kCalls = 60, kBurst = 24, kReset = 50;
    struct Case {
        Routine routine;
        AM_ProcessCallback render, fourLanes;
    };
    for (const Case& rc : {Case{kReverbSSE2, &AM_VRev::renderReverbAVX2, &AM_VRev::renderReverbSSE2},
                           Case{kMetalVerb, &AM_VRev::renderMetalVerbAVX2, &AM_VRev::renderMetalVerb}})
        for (const int32_t ticks : {1, 4}) {
            SCOPED_TRACE(testing::Message() << rc.routine.name << ", " << ticks << " ticks");
            Bed keeping(rc.routine, 48000, {}), forgetting(rc.routine, 48000, {});
            const size_t frames = static_cast<size_t>(16 * ticks);
            const Stereo in = noise(frames * kCalls, 0.5f, 11);
            int kept = 0;
            for (int call = 0; call < kCalls; ++call) {
                SCOPED_TRACE(call);
                for (const Change& change : changes)
                    if (change.call == call)
                        for (Bed* bed : {&keeping, &forgetting})
                            bed->rev.sharedParams()->value[change.which - 1] = change.value;
                if (call == kReset)
                    for (Bed* bed : {&keeping, &forgetting})
                        bed->rev.prepare();
                Stereo slice = sliceOf(in, frames, call);
                if (call == kBurst)
                    slice.l[0] = slice.r[1] = std::numeric_limits<float>::infinity();
                AM_VRev::ReplicaState& k = *keeping.rev.replicaState(0);
                AM_VRev::ReplicaState& f = *forgetting.rev.replicaState(0);
                kept += k.lanesHold;
                AM_VRevRender::settleLines(f);
                f.lanesHold = 0;
                // Now and then a call of the four-lane routine, which reads the line records.
                const AM_ProcessCallback render = call % 13 == 7 ? rc.fourLanes : rc.render;
                const Stereo a = keeping.run(render, slice, ticks), b = forgetting.run(render, slice, ticks);
                ASSERT_TRUE(sameBits(a.l, b.l) && sameBits(a.r, b.r));
                // The records as a reader would settle them (the twins keep theirs as they are).
                const auto settled = [](const AM_VRev::ReplicaState& state) {
                    std::vector<AM_FxDsp::DelayLine> lines(std::begin(state.lines), std::end(state.lines));
                    if (state.lanesHold != 0) {
                        AM_VRevLanes::writeLines8(state.lanes[0], lines.data(), 0);
                        AM_VRevLanes::writeLines8(state.lanes[1], lines.data(), 16);
                    }
                    return lines;
                };
                ASSERT_TRUE(fx_test::sameLineWords(settled(k).data(), settled(f).data(), AM_VRev::kLineCount));
                ASSERT_EQ(std::memcmp(k.states, f.states, sizeof k.states), 0);
                if (call == kBurst) {
                    EXPECT_EQ(k.lanesHold, 0) << "the burst's block ends line by line";
                }
            }
            // The words are kept before every call but the first, the burst's next and the four
            // after a call of the four-lane routine.
            EXPECT_EQ(kept, kCalls - 2 - 4);
        }
}

// The comb routines set the pre-delay up without flushing its words again where its length
// holds and the last call's block end left them flushed (preHolds). A twin that forgets this
// before every call must give the same samples and pre-delay words call by call, through
// changes of the length (out of range, NaN, back to an earlier value), of the sample rate, a
// reset, a burst of infinite input and a change of routine.
TEST(ReverbCombLanes, PreDelayHeldBetweenCallsMatchesPreDelaySetUpEveryCall) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Change {
        int call;
        int which;  // a Param, or -1 for the sample rate
        float value;
    };
    const Change changes[] = {{4, AM_VRev::kPre, 40},  {7, AM_VRev::kPre, 40},  {10, AM_VRev::kPre, 0},
                              {13, AM_VRev::kPre, -5}, {16, AM_VRev::kPre, nan}, {19, AM_VRev::kPre, 250},
                              {22, -1, 44100},         {25, AM_VRev::kPre, 400}, {31, AM_VRev::kPre, 12.5f},
                              {37, -1, 96000},         {40, AM_VRev::kPre, 40},  {46, AM_VRev::kPre, 3}};
    constexpr int kCalls = 52, kBurst = 28, kReset = 34, kSwitch = 43;
    struct Case {
        Routine routine;
        AM_ProcessCallback first, then;  // the routine before kSwitch and from there on
        bool avx2 = false;
    };
    for (const Case& rc :
         {Case{kReverbScalar, &AM_VRev::renderReverb, &AM_VRev::renderReverbSSE2},
          Case{kReverbSSE2, &AM_VRev::renderReverbSSE2, &AM_VRev::renderReverb},
          Case{kMetalVerb, &AM_VRev::renderMetalVerb, &AM_VRev::renderMetalVerb},
          Case{kReverbSSE2, &AM_VRev::renderReverbAVX2, &AM_VRev::renderReverbSSE2, true},
          Case{kMetalVerb, &AM_VRev::renderMetalVerbAVX2, &AM_VRev::renderMetalVerb, true}})
        for (const int32_t ticks : {1, 4}) {
            if (rc.avx2 && !AM_Platform::cpuFeatures().avx2)
                continue;
            SCOPED_TRACE(testing::Message() << rc.routine.name << (rc.avx2 ? " (AVX2), " : ", ") << ticks << " ticks");
            Bed keeping(rc.routine, 48000, {}), forgetting(rc.routine, 48000, {});
            const size_t frames = static_cast<size_t>(16 * ticks);
            const Stereo in = noise(frames * kCalls, 0.5f, 13);
            int held = 0;
            for (int call = 0; call < kCalls; ++call) {
                SCOPED_TRACE(call);
                for (const Change& change : changes)
                    if (change.call == call)
                        for (Bed* bed : {&keeping, &forgetting}) {
                            if (change.which < 0) {
                                bed->info.sampleRate = change.value;
                                bed->info.samplePeriod = 1.0f / change.value;
                            } else {
                                bed->rev.sharedParams()->value[change.which - 1] = change.value;
                            }
                        }
                if (call == kReset)
                    for (Bed* bed : {&keeping, &forgetting})
                        bed->rev.prepare();
                Stereo slice = sliceOf(in, frames, call);
                if (call == kBurst)
                    slice.l[0] = slice.r[1] = std::numeric_limits<float>::infinity();
                AM_VRev::ReplicaState& k = *keeping.rev.replicaState(0);
                AM_VRev::ReplicaState& f = *forgetting.rev.replicaState(0);
                held += k.preHolds;
                f.preHolds = 0;
                const AM_ProcessCallback render = call < kSwitch ? rc.first : rc.then;
                const Stereo a = keeping.run(render, slice, ticks), b = forgetting.run(render, slice, ticks);
                ASSERT_TRUE(sameBits(a.l, b.l) && sameBits(a.r, b.r));
                ASSERT_TRUE(fx_test::sameLineWords(&k.pre, &f.pre, 1));
                ASSERT_GT(peak(a), 0.0f);
            }
            // Every call but the first finds the pre-delay as a block end left it.
            EXPECT_EQ(held, kCalls - 1);
        }
}

// The comb routines keep what they make of the parameter record (values in range and the
// damping pole) with the record's words and the sample period it came from. A twin that
// forgets it before every call must give the same samples call by call, through changes of
// every value (out of range, NaN, and back to an earlier word) and of the sample rate.
TEST(ReverbCombLanes, SettingsKeptBetweenCallsMatchSettingsMadeEveryCall) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Change {
        int call;
        int which;  // a Param, or -1 for the sample rate
        float value;
    };
    const Change changes[] = {{3, AM_VRev::kDry, 40},    {4, AM_VRev::kWet, 90},      {6, AM_VRev::kEMix, 20},
                              {8, AM_VRev::kFB, -150},   {10, AM_VRev::kDFB, nan},    {12, AM_VRev::kSize, -5},
                              {14, AM_VRev::kDSize, 80}, {16, AM_VRev::kDamp, 100},   {18, AM_VRev::kDpt, 0},
                              {20, AM_VRev::kDSpd, 90},  {22, AM_VRev::kDMod, 100},   {24, AM_VRev::kPre, 300},
                              {26, -1, 44100},           {28, AM_VRev::kDamp, 4},     {30, AM_VRev::kDFB, 70},
                              {32, -1, 96000},           {34, AM_VRev::kSpd, 100},    {36, AM_VRev::kFB, 43}};
    constexpr int kCalls = 40;
    struct Case {
        Routine routine;
        AM_ProcessCallback render;
        bool avx2 = false;
    };
    for (const Case& rc : {Case{kReverbScalar, &AM_VRev::renderReverb}, Case{kReverbSSE2, &AM_VRev::renderReverbSSE2},
                           Case{kMetalVerb, &AM_VRev::renderMetalVerb},
                           Case{kReverbSSE2, &AM_VRev::renderReverbAVX2, true},
                           Case{kMetalVerb, &AM_VRev::renderMetalVerbAVX2, true}}) {
        if (rc.avx2 && !AM_Platform::cpuFeatures().avx2)
            continue;
        SCOPED_TRACE(testing::Message() << rc.routine.name << (rc.avx2 ? " (AVX2)" : ""));
        Bed keeping(rc.routine, 48000, {}), forgetting(rc.routine, 48000, {});
        constexpr int32_t ticks = 2;
        const size_t frames = 16 * ticks;
        const Stereo in = noise(frames * kCalls, 0.5f, 5);
        for (int call = 0; call < kCalls; ++call) {
            SCOPED_TRACE(call);
            for (const Change& change : changes)
                if (change.call == call)
                    for (Bed* bed : {&keeping, &forgetting}) {
                        if (change.which < 0) {
                            bed->info.sampleRate = change.value;
                            bed->info.samplePeriod = 1.0f / change.value;
                        } else {
                            bed->rev.sharedParams()->value[change.which - 1] = change.value;
                        }
                    }
            Stereo slice = sliceOf(in, frames, call);
            forgetting.rev.replicaState(0)->combSettings.valid = 0;
            const Stereo a = keeping.run(rc.render, slice, ticks), b = forgetting.run(rc.render, slice, ticks);
            ASSERT_TRUE(sameBits(a.l, b.l) && sameBits(a.r, b.r));
            ASSERT_GT(peak(a), 0.0f);
        }
    }
}

// The eight-lane routines run a call's pre-delay writes before its reads where no read meets a
// slot the call writes at or after it. A pre-delay as long as its ring (at 192 kHz) reads just
// ahead of the writes, and a change of length moves the new read position there while the old
// one stays near: both must still give the frame-by-frame routine's samples.
TEST(ReverbCombLanes, PreDelayAsLongAsItsRingMatchesTheFrameByFrameRoutine) {
    if (!AM_Platform::cpuFeatures().avx2)
        GTEST_SKIP() << "no AVX2";
    struct Case {
        Routine routine;
        AM_ProcessCallback lanes, reference;
    };
    constexpr float kRate = 192000.0f;
    constexpr int32_t ticks = 4;
    constexpr int kCalls = 700;
    for (const Case& rc : {Case{kReverbSSE2, &AM_VRev::renderReverbAVX2, &AM_VRevRender::renderReverbSSE2Reference},
                           Case{kMetalVerb, &AM_VRev::renderMetalVerbAVX2, &AM_VRevRender::renderMetalVerbReference}}) {
        SCOPED_TRACE(rc.routine.name);
        Bed lanes(rc.routine, kRate, {}), reference(rc.routine, kRate, {});
        const size_t frames = 16 * ticks;
        const Stereo in = noise(frames * kCalls, 0.5f, 9);
        for (int call = 0; call < kCalls; ++call) {
            SCOPED_TRACE(call);
            // The ring (32768 slots) is full after 512 calls.
            const float pre = call < 520 ? 0.0f : (call < 560 || call >= 600) ? 250.0f : 0.0f;
            for (Bed* bed : {&lanes, &reference})
                bed->rev.sharedParams()->value[AM_VRev::kPre - 1] = pre;
            Stereo slice = sliceOf(in, frames, call);
            const Stereo a = lanes.run(rc.lanes, slice, ticks), b = reference.run(rc.reference, slice, ticks);
            ASSERT_TRUE(sameBits(a.l, b.l) && sameBits(a.r, b.r));
        }
    }
}

TEST(ReverbCombLanes, TriangleSideBySideMatchesTheTriangleLaneByLane) {
    // The set-up's line lengths take their triangles four at a time (tri4): the same words as
    // tri for phases in and out of range, around the fold at 2 and the zero of the triangle at
    // 1, signed zeros, infinities and NaN.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float below2 = std::nextafter(2.0f, 0.0f), above1 = std::nextafter(1.0f, 2.0f);
    const float phases[] = {0.0f, -0.0f, 0.25f, 0.5f, below2 - 1.0f, 1.0f, above1, 1.5f, below2, 2.0f,
                            2.5f, 3.0f,  3.5f,  4.0f, -0.5f,          -2.0f, inf,   -inf, nan,   1e-45f,
                            1e30f, -1e30f, 2.0f + 1e-7f, 0.9999999f, -nan, 0.75f, 1.25f, 1.75f};
    constexpr size_t kCount = sizeof phases / sizeof phases[0];
    static_assert(kCount % 4 == 0);
    for (size_t at = 0; at < kCount; at += 4) {
        alignas(16) float got[4];
        _mm_store_ps(got, AM_VRevRender::tri4(_mm_loadu_ps(phases + at)));
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(std::bit_cast<uint32_t>(got[k]), std::bit_cast<uint32_t>(AM_VRevRender::tri(phases[at + k])))
                << "phase " << phases[at + k];
    }
}
