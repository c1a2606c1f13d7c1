// The AAX algorithm callbacks driven like a host's audio thread: MIDI in and through, the
// transport in the engine's block record, the rendered notes and the bypass.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>

#include "AAXTestHost.h"
#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "instrument/VexaKT.h"

using namespace vexa_aax_test;

namespace {

using AAXAlgorithm = AAXInstance;

// Sums in double and divides by the sample count, so an empty vector would give 0/0, which is NaN.
// The callers here pass whole block buffers.
double rms(const std::vector<float>& v) {
    double sum = 0.0;
    for (float x : v)
        sum += static_cast<double>(x) * x;
    return std::sqrt(sum / static_cast<double>(v.size()));
}

// NaN and both infinities count as failures. The level test needs this check, because
// std::max(level, NaN) keeps level and would let a broken block go unnoticed.
bool allFinite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

}  // namespace

TEST_F(AAXAlgorithm, TheTransportReachesTheBlockRecordWithTheHostsOddAnswersRepaired) {
    bypass = 1;  // the render would move the song position on
    transport.tempo = 5.0;
    transport.ticksPerQuarter = 0;
    transport.tick = 1920;
    transport.numerator = 6;
    transport.denominator = 8;
    // Beat 2 of a 6/8 bar lies one eighth, half a quarter, after the bar line. The 96 display
    // ticks add another half at 192 per quarter, so the bar began at 10 - 1 = 9.
    transport.beat = 2;
    transport.displayTicks = 96;
    transport.looping = true;
    transport.loopStart = 960 * 4;
    transport.loopEnd = 960 * 8;
    // The word holds the sticky exception flags as well as the rounding and denormal modes, so
    // equality after the call covers them all.
    const unsigned mode = _mm_getcsr();
    processStereo();
    EXPECT_EQ(_mm_getcsr(), mode) << "the control word is restored";

    // A reference into the engine's own record: the checks after the later blocks read the new
    // values through it without fetching it again.
    const AM_HostInfo& info = *effect->getEngine()->getHostInfo();
    EXPECT_EQ(info.tempo, 120.0) << "a tempo below 10 is no tempo";
    // 6 beats of an eighth: 6 * 4 / 8 = 3 quarters.
    EXPECT_EQ(info.QuartersPerBar, 3.0f);
    EXPECT_EQ(info.framesInBlock, kFrames);
    EXPECT_EQ(info.cycleActive, 1);
    // The loop points come out at 960 ticks per quarter: 3840 / 960 = 4 and 7680 / 960 = 8.
    EXPECT_EQ(info.cycleStart, 4.0);
    EXPECT_EQ(info.cycleEnd, 8.0);
    EXPECT_EQ(info.HostPlaying, 1);
    // 1920 ticks at 192 per quarter; the bar began one quarter earlier (96 ticks and one eighth).
    EXPECT_DOUBLE_EQ(info.currentQuarter, 10.0);
    EXPECT_DOUBLE_EQ(info.UpBeatQuarter, 9.0);

    transport.tempo = 96.0;
    transport.denominator = 0;
    processStereo();
    EXPECT_EQ(info.tempo, 96.0);
    // The numerator is still 6, so 6 * 4 / 1 = 24.
    EXPECT_EQ(info.QuartersPerBar, 24.0f) << "a denominator of 0 is taken as 1";

    // A block without a transport renders at the defaults.
    transportNode.transport = nullptr;
    processStereo();
    // The 96 and 24 of the previous block must not linger in the record.
    EXPECT_EQ(info.tempo, 120.0);
    EXPECT_EQ(info.QuartersPerBar, 4.0f);
    EXPECT_EQ(info.HostPlaying, 0);
}

TEST_F(AAXAlgorithm, MidiPacketsPassThroughAndReachTheEngineInOrderWithTheirTimes) {
    bypass = 1;  // keeps the events queued for inspection
    midiIn.add(10, 0x90, 60, 100);
    midiIn.add(20, 0x91, 64, 90);
    processStereo();
    ASSERT_EQ(midiOut.posted.size(), 2u);
    EXPECT_EQ(midiOut.posted[0].mData[1], 60);
    EXPECT_EQ(midiOut.posted[1].mData[1], 64);

    AM_EventQueue& queue = effect->getEngine()->eventQueue();
    // With the render bypassed nothing has taken the events, so the test swaps the queue itself
    // before reading it.
    queue.swap();
    const auto events = queue.taken();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, 0);
    EXPECT_EQ(events[0].key, 60.0f);
    EXPECT_EQ(events[0].time, 10);
    // The low four bits of the status byte give the channel: 0x91 arrives as channel 1.
    EXPECT_EQ(events[1].channel, 1);
    EXPECT_EQ(events[1].key, 64.0f);
    EXPECT_EQ(events[1].time, 20);
}

TEST_F(AAXAlgorithm, NotesRenderFiniteSoundInEveryInstanceOfTheCall) {
    // A second instance in the same call, on the mono component's layout.
    AM_AAX_Parameters other(plugInDefinitions().front());
    TestController otherController;
    ASSERT_EQ(other.Initialize(&otherController, nullptr), AAX_SUCCESS);
    AM_AudioMan* otherEngine = nullptr;
    // The private field holds a pointer to the engine, hence the size of a pointer. It is asked
    // for after Initialize, which creates the engine.
    ASSERT_EQ(other.ResetFieldData(AM_AAX_Field::kPrivateData, &otherEngine, sizeof otherEngine), AAX_SUCCESS);
    std::vector<float> monoIn(kFrames, 0.0f), monoOut(kFrames, 0.0f);
    float* monoInputs[1] = {monoIn.data()};
    float* monoOutputs[1] = {monoOut.data()};
    TestMidiNode otherMidi;
    int32_t otherBypass = 0;
    // A copy keeps the stereo context's other fields, so only those that must differ are replaced.
    // They hold addresses of locals, which have to outlive the loop.
    AM_AAX_AlgorithmContext monoContext = context;
    monoContext.engine = &otherEngine;
    monoContext.midiIn = &otherMidi;
    monoContext.bypass = &otherBypass;
    monoContext.inputs = monoInputs;
    monoContext.outputs = monoOutputs;

    midiIn.add(0, 0x90, 57, 110);
    otherMidi.add(0, 0x90, 69, 110);
    double level = 0.0, monoLevel = 0.0;
    for (int block = 0; block < 24; ++block) {
        void* stereoInstances[] = {&context};
        // The second argument points one past the last instance, so each call here handles exactly
        // one.
        AM_AAX_AlgorithmProcessStereo(stereoInstances, stereoInstances + 1);
        void* monoInstances[] = {&monoContext};
        AM_AAX_AlgorithmProcessMono(monoInstances, monoInstances + 1);
        // Without this the same note-on would be sent again in every block.
        midiIn.packets.clear();
        otherMidi.packets.clear();
        ASSERT_TRUE(allFinite(output[0]) && allFinite(output[1]) && allFinite(monoOut)) << "block " << block;
        // The loudest of the 24 blocks counts, since the first ones may still be silent.
        level = std::max(level, rms(output[0]) + rms(output[1]));
        monoLevel = std::max(monoLevel, rms(monoOut));
    }
    EXPECT_GT(level, 1e-3);
    EXPECT_GT(monoLevel, 1e-3);
    // otherController is declared after other and is therefore destroyed first. Uninitialize runs
    // here while the controller still exists.
    other.Uninitialize();
}

TEST_F(AAXAlgorithm, BypassPassesTheInputDelayedByTheLatencyAndLeavesTheEngineAlone) {
    const int32_t latency = effect->getEngine()->getProcessDescription()->latency;
    // With a latency of 0 a plain copy would pass too, and the delay would go untested.
    ASSERT_GT(latency, 0);
    midiIn.add(0, 0x90, 60, 127);  // would sound if the engine rendered
    bypass = 1;
    std::vector<float> sent[2];
    for (int block = 0; block < 3; ++block) {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kFrames; ++i) {
                // Every frame has its own value and none is 0, so a shift by one frame shows and
                // the leading silence cannot be mistaken for signal. The negated right channel
                // exposes swapped channels.
                const float ramp = static_cast<float>(block * kFrames + i + 1) / 1000.0f;
                input[c][static_cast<size_t>(i)] = c == 0 ? ramp : -ramp;
                sent[c].push_back(input[c][static_cast<size_t>(i)]);
            }
        processStereo();
        midiIn.packets.clear();
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kFrames; ++i) {
                // Counts frames across blocks, so the delay has to carry over block borders: the
                // first sample, 0.001, is due at frame number latency, and everything before it is
                // 0.
                const int32_t at = block * kFrames + i - latency;
                const float expected = at >= 0 ? sent[c][static_cast<size_t>(at)] : 0.0f;
                ASSERT_EQ(output[c][static_cast<size_t>(i)], expected) << "channel " << c << " frame " << at + latency;
            }
    }
}
