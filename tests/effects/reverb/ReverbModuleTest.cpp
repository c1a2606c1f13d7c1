// The reverb as a module: descriptors and value names, the delay memory and its life cycle, the
// choice of routine and what a change of routine or a preset load does to the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <algorithm>
#include <string>

#include "ReverbRig.h"
#include "foundation/AM_Memory.h"
#include "platform/AM_CpuFeatures.h"
#include "support/LogCapture.h"

using namespace reverb_test;

TEST(ReverbModule, DescriptorsValueNamesAndPointers) {
    ReverbRig rig;
    AM_VRev& rev = *rig.rev;
    const ParamInfo* mode = rev.getParameterInfo(AM_VRev::kMode);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->kind(), AM_ParamType::kStepped);
    EXPECT_EQ(mode->maxValue, 1.0f);
    EXPECT_NE(mode->flags & AM_ParamFlag::kChangesRender, 0u) << "a change of Mode re-selects the routine";
    const ParamInfo* pre = rev.getParameterInfo(AM_VRev::kPre);
    EXPECT_EQ(pre->shortNameText(), "Pre");
    EXPECT_EQ(pre->maxValue, 250.0f);
    EXPECT_EQ(pre->flags & AM_ParamFlag::kAutomatable, 0u) << "PreDelay is not published to hosts";
    EXPECT_EQ(rev.getParameterInfo(AM_VRev::kSize)->longNameText(), "Range");
    EXPECT_EQ(rev.getParameterInfo(AM_VRev::kParameterCount), nullptr);
    EXPECT_EQ(rev.getParameterInfo(-1), nullptr);

    const AM_ValueName* names = nullptr;
    ASSERT_EQ(rev.getValueStrings(0, &names), 2);
    EXPECT_STREQ(names[0], "Reverb");
    EXPECT_STREQ(names[1], "MetalVerb");
    EXPECT_STREQ(names[2], "ProVerbial") << "the hidden names stay in the table";
    EXPECT_STREQ(names[9], "allpass 1st");
    const AM_ValueName* untouched = names;
    for (int index : {1, 13, 14, -1}) {
        EXPECT_EQ(rev.getValueStrings(index, &untouched), 0) << index;
        EXPECT_EQ(untouched, names);
    }

    EXPECT_EQ(rev.getParameterPointer(AM_VRev::kMode), &rig.params().mode);
    EXPECT_EQ(rev.getParameterPointer(AM_VRev::kPre), &rig.params().value[12]);
    EXPECT_EQ(rev.getParameterPointer(14), nullptr);
    EXPECT_EQ(rev.getParameterPointer(-1), nullptr);
    EXPECT_EQ(rig.params().sleepThreshold, 200) << "set when the state is laid out";
}

TEST(ReverbModule, EveryRingLiesInsideTheDelayMemoryAndModesShareRegions) {
    ReverbRig rig;
    AM_VRev::ReplicaState& s = rig.state();
    ASSERT_NE(s.memory, nullptr);
    EXPECT_EQ(AM_MemoryRecord::inspect(s.memory).size, AM_VRev::kMemoryBytes);
    const float* begin = s.memory;
    const float* end = s.memory + AM_VRev::kMemoryFloats;
    auto check = [&](const AM_FxDsp::DelayLine& line, uint32_t size, const char* what) {
        EXPECT_EQ(line.mask + 1, size) << what;
        EXPECT_GE(line.buffer, begin) << what;
        EXPECT_LE(line.buffer + size, end) << what;
        EXPECT_EQ(line.maxDelay, float(size - 3)) << what;
        EXPECT_EQ(line.minDelay, 2.0f) << what;
    };
    check(s.pre, 32768, "pre-delay");
    for (int k = 0; k < AM_VRev::kLineCount; ++k)
        check(s.lines[k], 8192, ("line " + std::to_string(k)).c_str());
    // The combs and the diffusers must not overlap one another, nor the pre-delay.
    EXPECT_LE(s.lines[7].buffer + 8192, s.lines[16].buffer);
    EXPECT_LE(s.lines[23].buffer + 8192, s.pre.buffer);
    EXPECT_EQ(s.lines[8].buffer, s.lines[0].buffer);
    EXPECT_EQ(s.lines[26].buffer, s.lines[16].buffer);
    EXPECT_EQ(s.pre.buffer + 32768 + 64, end) << "64 floats of slack close the block";
}

TEST(ReverbModule, PreparingTwiceAllocatesOnceAndAsksForAResetEachTime) {
    const auto before = AM_MemoryRecord::counts();
    {
        ReverbRig rig;
        float* memory = rig.state().memory;
        rig.silence(0.01);
        EXPECT_EQ(rig.state().resetRequest, 0) << "the first render takes the request";
        const int32_t allocations = AM_MemoryRecord::counts().allocations;
        for (int i = 0; i < 2; ++i) {
            rig.state().silenceCount = 500;
            rig.rev->prepare();
            EXPECT_EQ(rig.state().resetRequest, 1);
            EXPECT_EQ(rig.state().silenceCount, 0);
            rig.state().resetRequest = 0;
        }
        EXPECT_EQ(AM_MemoryRecord::counts().allocations, allocations);
        EXPECT_EQ(rig.state().memory, memory);
        EXPECT_GE(AM_VRev::liveCount(), 1);
    }
    EXPECT_EQ(AM_MemoryRecord::counts().outstanding, before.outstanding) << "the destructor frees the delay memory";
}

// prepare clears the delay memory it allocates and says so, so that the reset of the first
// call leaves the rings as they are: every routine gives what it gives after a reset that
// clears them. The word lasts until that call; a prepare that finds the memory there says
// nothing, and its reset clears the rings.
TEST(ReverbModule, AResetClearsTheDelayMemoryUnlessPrepareHasJustClearedIt) {
    const auto empty = [](const AM_VRev::ReplicaState& st) {
        return std::all_of(st.memory, st.memory + AM_VRev::kMemoryBytes / sizeof(float), [](float v) { return v == 0.0f; });
    };
    for (const Routine& routine : kAllRoutines) {
        SCOPED_TRACE(routine.name);
        ReverbRig kept(routine), cleared(routine);
        for (ReverbRig* rig : {&kept, &cleared}) {
            rig->set(AM_VRev::kFB, 90);
            rig->set(AM_VRev::kPre, 200);
        }
        EXPECT_EQ(kept.state().clearedRings, kept.state().memory);
        cleared.state().clearedRings = nullptr;  // its reset clears the rings
        const Stereo in = noise(static_cast<size_t>(0.5 * kept.sampleRate()));
        const Stereo a = kept.run(in), b = cleared.run(in);
        ASSERT_EQ(a.l, b.l);
        ASSERT_EQ(a.r, b.r);
        EXPECT_EQ(kept.state().clearedRings, nullptr);
        ASSERT_FALSE(empty(kept.state()));
        kept.rev->prepare();
        EXPECT_EQ(kept.state().clearedRings, nullptr);
        kept.run(Stereo(16));
        EXPECT_TRUE(empty(kept.state())) << "the reset cleared the rings";
    }
}

TEST(ReverbModule, RoutineFollowsModeAndRenderLevel) {
    struct Case {
        int32_t mode, level;
        AM_ProcessCallback routine;
    };
    // At level 3 the eight-lane routines where the processor has AVX2.
    const bool avx2 = AM_Platform::cpuFeatures().avx2;
    const AM_ProcessCallback reverb3 = avx2 ? &AM_VRev::renderReverbAVX2 : &AM_VRev::renderReverbSSE2;
    const AM_ProcessCallback metal3 = avx2 ? &AM_VRev::renderMetalVerbAVX2 : &AM_VRev::renderMetalVerb;
    for (const Case& c : {Case{0, 1, &AM_VRev::renderReverb}, Case{0, 3, reverb3}, Case{1, 1, &AM_VRev::renderMetalVerb},
                          Case{1, 3, metal3}, Case{2, 1, &AM_VRev::renderProVerbial},
                          Case{2, 3, &AM_VRev::renderProVerbial}, Case{5, 3, reverb3},
                          Case{-1, 1, &AM_VRev::renderReverb}})
        EXPECT_EQ(AM_VRev::chooseRoutine(c.mode, c.level), c.routine) << c.mode << "/" << c.level;

    // Through the grid: a change of Mode from 0 to 1 at level 3.
    ReverbRig rig(kReverbSSE2);
    rig.silence(0.01);
    EXPECT_EQ(rig.routineInUse(), reverb3);
    rig.select(kMetalVerb);
    rig.silence(0.01);
    EXPECT_EQ(rig.routineInUse(), metal3);
}

// After loud input, a change of routine (or a preset load, message 89) leaves nothing of the old
// sound: silence in gives exact silence out.
TEST(ReverbModule, AChangeOfRoutineOrAPresetLoadStartsFromSilence) {
    struct Case {
        Routine from, to;
        bool presetLoad;
    };
    for (const Case& c : {Case{kReverbSSE2, kMetalVerb, false}, Case{kMetalVerb, kReverbSSE2, false},
                          Case{kReverbScalar, kProVerbial, false}, Case{kProVerbial, kReverbScalar, false},
                          Case{kMetalVerb, kProVerbial, false}, Case{kReverbSSE2, kReverbSSE2, true},
                          Case{kProVerbial, kProVerbial, true}}) {
        ReverbRig rig(c.from);
        rig.set(AM_VRev::kFB, 90);
        rig.set(AM_VRev::kPre, 200);
        rig.run(noise(static_cast<size_t>(0.5 * rig.sampleRate())));
        // Short delays when the change is taken, long ones soon after: the reads then jump far
        // back into the rings, to where the old sound was written.
        for (AM_VRev::Param p : {AM_VRev::kPre, AM_VRev::kSize, AM_VRev::kDSize})
            rig.set(p, 0);
        if (c.presetLoad)
            rig.rev->receiveMessage(nullptr, AM_VRev::kMessageStateLoad, 0, nullptr);
        else
            rig.select(c.to);
        Stereo out = rig.silence(0.01);
        EXPECT_EQ(peak(out), 0.0f);
        rig.set(AM_VRev::kPre, 250);
        rig.set(AM_VRev::kSize, 100);
        rig.set(AM_VRev::kDSize, 100);
        out = rig.silence(1.0);
        EXPECT_EQ(peak(out), 0.0f) << c.from.name << " -> " << c.to.name << (c.presetLoad ? " (preset load)" : "");
    }
}

// The band-pass of the third algorithm, read off its coefficients: centre and peak gain.
TEST(ReverbModule, BandPassCentresAndUnityPeak) {
    struct Case {
        float pitch, sampleRate, centre;
    };
    for (const Case& c : {Case{140, 44100, 6645}, Case{40, 44100, 20.6f}, Case{140, 192000, 6645}}) {
        AM_HostInfo info;
        info.sampleRate = c.sampleRate;
        info.samplePeriod = 1.0f / c.sampleRate;
        AM_FxDsp::Biquad bq;
        const float q = 0.1f;
        AM_VRev::makeBandPass(&c.pitch, &q, 0.0f, bq, &info, 1, 0.0f);
        auto response = [&](double hz) {
            const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * hz / c.sampleRate);
            return (double(bq.b0) + double(bq.b1) * z + double(bq.b2) * z * z) /
                   (1.0 + double(bq.a1) * z + double(bq.a2) * z * z);
        };
        // The band is wide (Q 0.4) and flat on top; its centre is where the phase passes 0.
        double centre = 0;
        for (double hz = 1; hz < c.sampleRate / 2 && centre == 0; hz *= 1.001)
            if (std::arg(response(hz)) <= 0)
                centre = hz;
        EXPECT_NEAR(centre / c.centre, 1.0, 0.02) << c.pitch << " at " << c.sampleRate;
        EXPECT_NEAR(std::abs(response(centre)), 1.0, 0.01) << "0 dB at the centre";
        EXPECT_LT(std::abs(response(c.centre / 8)), 0.35) << "three octaves below";
    }
    // A centre beyond Nyquist still gives a stable filter.
    AM_HostInfo low;
    low.sampleRate = 8000;
    low.samplePeriod = 1.0f / 8000;
    AM_FxDsp::Biquad bq;
    const float pitch = 140, q = 0.1f;
    AM_VRev::makeBandPass(&pitch, &q, 0.0f, bq, &low, 1, 0.0f);
    EXPECT_LT(std::fabs(bq.a2), 1.0f);
    EXPECT_LT(std::fabs(bq.a1), 1.0f + bq.a2);
}

// A replica without delay memory: the output pair is left alone, the scalar routines say so in
// the log (once a second at most, as every render call finds it so).
TEST(ReverbModule, WithoutDelayMemoryTheOutputIsLeftAlone) {
    struct Case {
        AM_ProcessCallback routine;
        const char* message;
    };
    vexa_test::LogCapture log;
    for (const Case& c : {Case{&AM_VRev::renderReverbSSE2, nullptr},
                          Case{&AM_VRev::renderReverb, "myData->WaveTables is NULL"},
                          Case{&AM_VRev::renderMetalVerb, nullptr}, Case{&AM_VRev::renderReverbAVX2, nullptr},
                          Case{&AM_VRev::renderMetalVerbAVX2, nullptr},
                          Case{&AM_VRev::renderProVerbial, "myData->CombTables is NULL"}}) {
        alignas(16) static AM_VRev::ReplicaState state;
        state = AM_VRev::ReplicaState{};
        AM_VRev::Params params;
        std::vector<float> buses(4 * 64, 0.5f);
        AM_HostInfo info;
        info.sampleRate = 48000;
        info.samplePeriod = 1.0f / 48000;
        info.channelBuffers = buses.data();
        AM_ModuleRecord record;
        record.state = reinterpret_cast<uint8_t*>(&state);
        record.shared = reinterpret_cast<uint8_t*>(&params);
        record.inputChannel = 0;
        record.outputChannel = 2;
        int32_t p = 0, q = 4;
        log.clear();
        for (int call = 0; call < 3; ++call)
            c.routine(&p, &q, &record, &info);
        EXPECT_EQ(log.lines(), c.message != nullptr ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        for (float v : buses)
            ASSERT_EQ(v, 0.5f);
    }
}

// A run of later ticks of the sub-block reads and writes only its own frames.
TEST(ReverbModule, ARunOfLaterTicksTouchesOnlyItsFrames) {
    for (const Routine& routine : kAllRoutines) {
        ReverbRig rig(routine);
        rig.silence(0.01);
        AM_ModuleRecord* record = rig.grid->getRecord(0);
        for (int i = 0; i < 64; ++i) {
            rig.inL()[i] = rig.inR()[i] = i < 32 ? 1000.0f : 0.5f;
            rig.outL()[i] = rig.outR()[i] = 7.0f;
        }
        int32_t p = 2, q = 2;
        record->callback(&p, &q, record, rig.man.getHostInfo());
        for (int i = 0; i < 64; ++i) {
            if (i < 32)
                ASSERT_EQ(rig.outL()[i], 7.0f) << routine.name << " frame " << i;
            else
                ASSERT_NEAR(rig.outR()[i], 0.82f * 0.5f, 1e-3f) << routine.name << " frame " << i;
        }
    }
}
