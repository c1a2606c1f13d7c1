// The VST 2.4 effect at work: MIDI events become sound (notes, velocity-0 note-offs, pitch bend,
// controllers, masked data bytes), blocks render finite audio at every rate and block size,
// and the host's process level and time information are read as a host expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "PitchMeasure.h"
#include "VST2TestHost.h"

using vst2_test::TestHost;
namespace op = AM_VST2;

namespace {

// The pitch measurement takes this as its rate, so sound passed to fundamental() must also have
// been rendered at it.
constexpr float kRate = 48000.0f;

// The end is cut to the length of the sound, and a range left empty by that gives 0.0 in place of
// a division by zero.
double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    to = std::min(to, x.size());
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

bool allFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

double fundamental(const std::vector<float>& x, size_t from, size_t length) {
    return vexa_plugin_test::fundamental(x, from, length, kRate);
}

// A held note's pitch after the MIDI messages, measured once the sound has settled.
double pitchAfter(TestHost& host, const std::vector<TestHost::Midi>& midi) {
    // Each measurement gets an effect of its own, so that a bend from an earlier one cannot carry
    // over. If none can be made the result is 0.0, which the test's first check rejects.
    AEffect* e = host.start(kRate, 512);
    if (e == nullptr)
        return 0.0;
    TestHost::sendMidi(e, midi);
    const TestHost::Rendered out = TestHost::render(e, 24576, 512);
    host.close(e);
    // The window covers frames 12000 to 16096, starting a quarter of a second in and ending well
    // within the 24576 rendered.
    return fundamental(out.left, 12000, 4096);
}

}  // namespace

TEST(VST2Events, NotesSoundAndStopAlsoForVelocityZeroNoteOns) {
    TestHost host;
    AEffect* e = host.start(kRate, 256);
    ASSERT_NE(e, nullptr);
    EXPECT_LT(rms(TestHost::render(e, 4800, 256).left, 0, 4800), 1e-6) << "silent before any note";

    struct Case {
        const char* name;
        TestHost::Midi off;
    };
    const Case cases[] = {{"note off", {0x80, 60, 64, 0}}, {"note on with velocity 0", {0x90, 60, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost::sendMidi(e, {{0x90, 60, 100, 10}});
        // The level is taken from the second half alone, so the start of the note does not count.
        const TestHost::Rendered held = TestHost::render(e, 9600, 256);
        EXPECT_GT(rms(held.left, 4800, 9600), 1e-3);
        EXPECT_GT(rms(held.right, 4800, 9600), 1e-3);
        TestHost::sendMidi(e, {c.off});
        // Four seconds for the release to die away. The last 4800 frames, a tenth of a second,
        // must then be under one hundredth of the held level, which sets the limit by the sound
        // itself and not by a fixed number.
        const TestHost::Rendered released = TestHost::render(e, 4 * 48000, 1024);
        EXPECT_LT(rms(released.left, released.left.size() - 4800, released.left.size()),
                  0.01 * rms(held.left, 4800, 9600));
    }
}

TEST(VST2Events, PitchBendAndMaskedDataBytesReachTheVoice) {
    TestHost host;
    const double plain = pitchAfter(host, {{0x90, 69, 100, 0}});
    // Also rejects the 0.0 of a failed start, so that the divisions by plain below mean something.
    ASSERT_GT(plain, 100.0);
    // Centre (d1 0, d2 64) is no bend; full up (127, 127) is 8191/8192 of the range up.
    EXPECT_NEAR(pitchAfter(host, {{0xE0, 0, 64, 0}, {0x90, 69, 100, 0}}) / plain, 1.0, 0.005);
    const double up = pitchAfter(host, {{0xE0, 127, 127, 0}, {0x90, 69, 100, 0}});
    // 0.9 of a semitone is a frequency ratio of about 1.053. The check sets a lower limit and
    // leaves the exact range open.
    EXPECT_GT(up / plain, std::pow(2.0, 0.9 / 12.0)) << "at least about a semitone up";
    const double down = pitchAfter(host, {{0xE0, 0, 0, 0}, {0x90, 69, 100, 0}});
    EXPECT_LT(down / plain, std::pow(2.0, -0.9 / 12.0));
    // Equal intervals up and down are reciprocal ratios, so their logarithms have the same size
    // and opposite signs. The tolerance takes in the one step that full up falls short of full
    // down.
    EXPECT_NEAR(std::log(up / plain), -std::log(down / plain), 0.01) << "the range is symmetric";
    // Channel and data bits of the status byte do not change the key: channel 5 plays the same.
    EXPECT_NEAR(pitchAfter(host, {{0x95, 69, 100, 0}}) / plain, 1.0, 0.005);
    // A stray high bit in a data byte is dropped: 0xC5 is key 69, velocity 0xE4 is 100.
    EXPECT_NEAR(pitchAfter(host, {{0x90, 0xC5, 0xE4, 0}}) / plain, 1.0, 0.005);
}

TEST(VST2Events, ControllersPressureAndUnknownEventsAreTakenSafely) {
    TestHost host;
    AEffect* e = host.start(kRate, 512);
    ASSERT_NE(e, nullptr);
    // The first note is the one that must still sound at the end. The messages after it come at
    // rising offsets within the same block, and the last one lies far outside its 512 frames.
    TestHost::sendMidi(e, {{0x90, 64, 100, 0},
                           {0xB0, 1, 127, 5},      // modulation wheel
                           {0xB0, 64, 127, 6},     // sustain
                           {0xB0, 0xFF, 0xFF, 7},  // masked to controller and value 127
                           {0xA0, 64, 90, 8},
                           {0xD0, 80, 0, 9},
                           {0xC0, 3, 0, 10},       // no MIDI programs installed: nothing
                           {0xF8, 0, 0, 11},       // system real-time: ignored
                           {0x40, 1, 2, 12},       // not a status byte: ignored
                           {0x90, 65, 100, 100000}}); // far beyond the block
    // Non-MIDI events and an empty list are skipped.
    VstEvents none{};
    EXPECT_EQ(TestHost::dispatch(e, op::kProcessEvents, 0, 0, &none), 1);
    // A missing list is answered like an empty one, with 1, and must not be read.
    EXPECT_EQ(TestHost::dispatch(e, op::kProcessEvents, 0, 0, nullptr), 1);
    const TestHost::Rendered out = TestHost::render(e, 9600, 512);
    EXPECT_TRUE(allFinite(out.left) && allFinite(out.right));
    EXPECT_GT(rms(out.left, 4800, 9600), 1e-3);
    // The program change to 3 sent above must not have renamed anything.
    EXPECT_EQ(TestHost::text(e, op::kGetProgramName), "initialize");
}

TEST(VST2Render, OutputIsFiniteAtEveryRateAndBlockSize) {
    struct Case {
        float rate;
        int32_t block;
    };
    // Goes from single frames to blocks of 4096. The sizes 15 and 17 lie just either side of the
    // 16 frames that the effect reports as its delay.
    const Case cases[] = {{32000.0f, 1},  {44100.0f, 17},   {44100.0f, 512}, {48000.0f, 64},
                          {88200.0f, 100}, {96000.0f, 4096}, {192000.0f, 15}, {192000.0f, 2048}};
    TestHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
        AEffect* e = host.start(c.rate, c.block);
        ASSERT_NE(e, nullptr);
        TestHost::sendMidi(e, {{0x90, 48, 127, 0}, {0x90, 60, 90, 0}, {0x90, 96, 60, 0}, {0xE0, 0, 127, 0}});
        // A quarter of a second at whatever rate the row sets, so 192000 Hz gives 48000 frames and
        // each row covers the same stretch of sound.
        const int32_t frames = static_cast<int32_t>(c.rate * 0.25f);
        const TestHost::Rendered out = TestHost::render(e, frames, c.block);
        EXPECT_TRUE(allFinite(out.left) && allFinite(out.right));
        EXPECT_GT(rms(out.left, out.left.size() / 2, out.left.size()), 1e-3);
        // The comparison is by magnitude, but the element it finds keeps its sign, which is why
        // the limit below takes the absolute value once more.
        const float peak = *std::max_element(out.left.begin(), out.left.end(),
                                             [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_LT(std::fabs(peak), 8.0f);
        host.close(e);
    }
}

TEST(VST2Render, ZeroFramesAndOddHostRatesDoNoHarm) {
    TestHost host;
    AEffect* e = host.start(kRate, 512);
    ASSERT_NE(e, nullptr);
    // 7.0 is a mark that no rendering has written: if it is still there, the call left the output
    // alone.
    float l = 7.0f, r = 7.0f;
    float* outputs[2] = {&l, &r};
    e->processReplacing(e, nullptr, outputs, 0);
    e->processReplacing(e, nullptr, outputs, -5);
    EXPECT_EQ(l, 7.0f);
    // Zero, negative and not-a-number rates are each to be ignored. The note is sent after all
    // three, so it can only sound properly if the 48000 from the start is still in use.
    TestHost::dispatch(e, op::kSetSampleRate, 0, 0, nullptr, 0.0f);
    TestHost::dispatch(e, op::kSetSampleRate, 0, 0, nullptr, -44100.0f);
    TestHost::dispatch(e, op::kSetSampleRate, 0, 0, nullptr, std::nanf(""));
    TestHost::sendMidi(e, {{0x90, 60, 100, 0}});
    const TestHost::Rendered out = TestHost::render(e, 4800, 480);
    EXPECT_TRUE(allFinite(out.left));
    EXPECT_GT(rms(out.left, 2400, 4800), 1e-3) << "the last good rate is kept";
    // The old accumulating entry of the record does nothing.
    e->process(e, nullptr, outputs, 1);
    EXPECT_EQ(l, 7.0f);
}

TEST(VST2Render, ProcessLevelIsReadAfterEachStateChangeAndEveryBlockOffline) {
    struct Case {
        int32_t level;
        int32_t queriesInFourBlocks;  // offline rendering (mode 1) asks again every block
    };
    const Case cases[] = {{op::kProcessLevelRealtime, 1}, {op::kProcessLevelOffline, 4}, {op::kProcessLevelUnknown, 1},
                          {op::kProcessLevelUser, 1},     {7, 1}};
    TestHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        host.processLevel = c.level;
        AEffect* e = host.start(kRate, 256);
        ASSERT_NE(e, nullptr);
        // Cleared after the start, so what is counted belongs to the 1024 / 256 = 4 blocks that
        // follow.
        host.clearCounts();
        TestHost::render(e, 1024, 256);
        EXPECT_EQ(host.count(op::audioMasterGetCurrentProcessLevel), c.queriesInFourBlocks);
        // Suspend, resume, start and stop each make the next block ask again.
        for (int32_t opcode : {op::kMainsChanged, op::kStartProcess, op::kStopProcess}) {
            host.clearCounts();
            TestHost::dispatch(e, opcode, 0, 1);
            TestHost::render(e, 512, 256);
            // Here 512 / 256 = 2 blocks are rendered: the offline level asks in both, the others
            // only in the first one after the change.
            EXPECT_EQ(host.count(op::audioMasterGetCurrentProcessLevel), c.queriesInFourBlocks == 4 ? 2 : 1);
        }
        host.close(e);
    }
}

TEST(VST2Render, TimeInformationIsAskedForAndHostileValuesAreSurvived) {
    TestHost host;
    AEffect* e = host.start(kRate, 512);
    ASSERT_NE(e, nullptr);
    TestHost::sendMidi(e, {{0x90, 60, 100, 0}});
    host.clearCounts();
    TestHost::render(e, 2048, 512);
    EXPECT_EQ(host.count(op::audioMasterGetTime), 4) << "one request per block";

    struct Case {
        const char* name;
        VstTimeInfo time;
    };
    // The bar start is the position rounded down to a multiple of 4: 13.5 gives 12, -3 gives -4,
    // and a position that is not a number passes on into the bar start.
    auto info = [](double ppq, double tempo, int32_t num, int32_t den, int32_t flags) {
        VstTimeInfo t{};
        t.sampleRate = kRate;
        t.ppqPos = ppq;
        t.tempo = tempo;
        t.barStartPos = std::floor(ppq / 4.0) * 4.0;
        t.timeSigNumerator = num;
        t.timeSigDenominator = den;
        t.cycleStartPos = 0.0;
        t.cycleEndPos = 8.0;
        t.flags = flags;
        return t;
    };
    // Marks the fields that the effect may rely on. The row without a time signature passes 0
    // instead, so its position and tempo are filled in but not declared valid.
    const int32_t valid = op::kVstPpqPosValid | op::kVstTempoValid | op::kVstBarsValid | op::kVstTimeSigValid;
    const Case cases[] = {
        {"playing 7/8 at 140", info(13.5, 140.0, 7, 8, valid | op::kVstTransportPlaying | op::kVstTransportChanged)},
        {"cycling", info(3.0, 90.0, 4, 4, valid | op::kVstTransportPlaying | op::kVstTransportCycleActive)},
        {"stopped, tempo 0", info(0.0, 0.0, 4, 4, valid)},
        {"no time signature", info(2.0, 120.0, 0, 0, 0)},
        {"negative position", info(-3.0, 100.0, 3, 4, valid | op::kVstTransportPlaying)},
        {"not numbers", info(std::nan(""), std::nan(""), 4, -4, valid | op::kVstTransportPlaying)},
        {"huge tempo", info(1e9, 1e6, 4, 4, valid | op::kVstTransportPlaying)},
    };
    host.givesTime = true;
    // The same effect and the same held note go through all the rows, so whatever state a hostile
    // row leaves behind is carried into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.time = c.time;
        const TestHost::Rendered out = TestHost::render(e, 4096, 512);
        EXPECT_TRUE(allFinite(out.left) && allFinite(out.right));
    }
    host.givesTime = false;
    // Rendered without time information again, and no new note was sent, so this is still the one
    // from the beginning.
    EXPECT_GT(rms(TestHost::render(e, 4096, 512).left, 0, 4096), 1e-3) << "the note still sounds";
}
