// What the VST 3 processor hands its engine: the block's transport, buffers and events, the meter
// output, and the engine's notifications on their way to the host. The processor is made in this
// process, so that the engine's per-block record, its event queue and the log can be read.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <thread>

#include "VST3TestHost.h"
#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/ParamInfo.h"
#include "plugin/vst3/AM_VST3_Processor.h"
#include "support/LogCapture.h"

using namespace vexa_vst3_test;

namespace {

// The test host is built without a run loop here, so pending notifications go out during the
// host's own controller calls on the main thread. Tests drive blocks through process() and then
// read the engine's block record, its queues or the log.
class VST3ProcessorEngine : public ::testing::Test {
protected:
    void SetUp() override {
        processor = new AM_VST3_Processor_VeKT;
        ASSERT_EQ(processor->initialize(&application), kResultOk);
        ASSERT_NE(processor->getAudioMan(), nullptr);
        ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    }
    void TearDown() override {
        // gtest runs TearDown() even after a failed assertion in SetUp(), hence the check of the
        // pointer.
        if (processor != nullptr) {
            processor->setComponentHandler(nullptr);
            processor->terminate();
            EXPECT_EQ(processor->release(), 0u);
        }
    }

    // This is the engine's live record, not a copy: it shows the state after the latest block or
    // setup.
    AM_HostInfo& hostInfo() { return *processor->getAudioMan()->getHostInfo(); }

    // Pieces a test leaves out reach the processor as null, as a host may pass them. `frames` must
    // stay within the 256 that setup announced and the buffers hold.
    tresult process(int32 frames, IParameterChanges* changes = nullptr, IEventList* events = nullptr,
                    ProcessContext* context = nullptr, IParameterChanges* outputs = nullptr) {
        ProcessData data{};
        data.numSamples = frames;
        data.symbolicSampleSize = kSample32;
        data.numOutputs = 1;
        data.outputs = &buffers.output;
        data.inputParameterChanges = changes;
        data.outputParameterChanges = outputs;
        data.inputEvents = events;
        data.processContext = context;
        return processor->process(data);
    }

    TestHostApplication application;
    AM_VST3_Processor* processor = nullptr;
    Buffers buffers{256};
};

// Only the playing flag goes into `state`; tempo and time signature are expected to take effect
// without their validity flags. Both positions are fixed at 8 quarters.
ProcessContext context(double tempo, int32 numerator, int32 denominator, bool playing) {
    ProcessContext c{};
    c.tempo = tempo;
    c.timeSigNumerator = numerator;
    c.timeSigDenominator = denominator;
    c.state = playing ? ProcessContext::kPlaying : 0;
    c.projectTimeMusic = 8.0;
    c.barPositionMusic = 8.0;
    return c;
}

}  // namespace

TEST_F(VST3ProcessorEngine, SetupWritesTheSampleRateIntoTheBlockRecord) {
    // SetUp() used 48000, so a field that the second setup failed to update would still hold the
    // old rate and fail.
    ProcessSetup setup{kRealtime, kSample32, 64, 96000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(hostInfo().sampleRate, 96000.0f);
    EXPECT_EQ(hostInfo().sampleRateD, 96000.0);
    EXPECT_EQ(hostInfo().sampleRateInt, 96000);
    EXPECT_FLOAT_EQ(hostInfo().samplePeriod, 1.0f / 96000.0f);
}

// Every setup of the host resets the engine once, whatever the blocks before it did; a bypassed
// engine included.
TEST_F(VST3ProcessorEngine, EverySetupResetsTheEngineOnce) {
    AM_AudioMan* engine = processor->getAudioMan();
    ProcessSetup setup{kRealtime, kSample32, 256, 44100.0};
    // The blocks run before the counter is read, so a reset they may cause is not charged to the
    // setup.
    for (const bool bypassed : {false, true}) {
        engine->setBypass(bypassed);
        for (int block = 0; block < 3; ++block)
            ASSERT_EQ(process(256), kResultOk);
        const int32_t before = engine->getResetCount();
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(engine->getResetCount() - before, 1) << "bypassed " << bypassed;
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(engine->getResetCount() - before, 2) << "a second setup, bypassed " << bypassed;
        // The block after the two setups must add no reset of its own: the count stays at 2.
        ASSERT_EQ(process(256), kResultOk);
        EXPECT_EQ(engine->getResetCount() - before, 2) << "bypassed " << bypassed;
    }
}

TEST_F(VST3ProcessorEngine, FillsTheTransportFromTheContextOrTheDefaults) {
    struct Case { const char* what; bool withContext; ProcessContext c; double tempo; float quartersPerBar; };
    // Quarters per bar are numerator * 4 / denominator: 3/4 gives 3 and 6/8 gives 6 * 4 / 8 = 3 as
    // well. A missing context and a tempo of 0 both lead to 120.
    const Case cases[] = {
        {"no context", false, {}, 120.0, 4.0f},
        {"tempo 0", true, context(0.0, 4, 4, false), 120.0, 4.0f},
        {"3/4 at 90", true, context(90.0, 3, 4, false), 90.0, 3.0f},
        {"6/8 at 140", true, context(140.0, 6, 8, false), 140.0, 3.0f},
    };
    for (const Case& c : cases) {
        // process() takes a pointer to a non-const context, while the cases are const.
        ProcessContext copy = c.c;
        ASSERT_EQ(process(256, nullptr, nullptr, c.withContext ? &copy : nullptr), kResultOk) << c.what;
        EXPECT_EQ(hostInfo().tempo, c.tempo) << c.what;
        EXPECT_EQ(hostInfo().QuartersPerBar, c.quartersPerBar) << c.what;
        EXPECT_EQ(hostInfo().framesInBlock, 256) << c.what;
    }

    ProcessContext playing = context(120.0, 4, 4, true), stopped = context(120.0, 4, 4, false);
    struct Step { ProcessContext* c; int resets; };
    // The steps depend on their order, since the processor compares each block with the one
    // before. Going on playing does not reset, nor does stopping or a block without context;
    // starting again after those does.
    for (const Step& s : {Step{&playing, 1}, Step{&playing, 0}, Step{&stopped, 0}, Step{nullptr, 0}, Step{&playing, 1}}) {
        // A fresh capture per step counts only the resets of that step's block.
        vexa_test::LogCapture log;
        ASSERT_EQ(process(256, nullptr, nullptr, s.c), kResultOk);
        EXPECT_EQ(log.occurrences("AM_AudioMan::reset()"), s.resets) << "only the start of playback resets";
    }
    // The 8 is the position that context() puts into each block.
    EXPECT_EQ(hostInfo().UpBeatQuarter, 8.0);
}

TEST_F(VST3ProcessorEngine, PlaysNotesOnValidChannelsAndKeys) {
    TestEventList events;
    // Channel 17 lies outside 0..15 and becomes 0; the offset -20 lies before the block and
    // becomes 0. Velocities are scaled by 127, so 0.5 gives 63.5 and 1.0 gives 127.
    events.noteOn(17, 60, 0.5f, 10).noteOn(3, 64, 1.0f, -20);
    Event pressure{};
    pressure.type = Event::kPolyPressureEvent;
    // Channel 40 becomes 0 and pitch 200 is limited to 127, while the pressure is passed on
    // unscaled as 0.5.
    pressure.polyPressure.channel = 40;
    pressure.polyPressure.pitch = 200;
    pressure.polyPressure.pressure = 0.5f;
    events.addEvent(pressure);
    Event tuned{};
    tuned.type = Event::kNoteOnEvent;
    tuned.noteOn.channel = 2;
    tuned.noteOn.pitch = 69;
    // Tuning is in cents and ends up in the fractional key: 69 + 50 / 100 = 69.5. The velocity
    // 0.25 becomes 31.75.
    tuned.noteOn.tuning = 50.0f;
    tuned.noteOn.velocity = 0.25f;
    events.addEvent(tuned);
    ASSERT_EQ(process(256, nullptr, &events), kResultOk);

    struct Expected { int32_t type, channel; float key, value; int32_t time; };
    // Type 0 is a note-on and type 4 a pressure event. All the expected values are exact in binary
    // floating point, so they are compared with ==.
    const Expected expected[] = {{0, 0, 60.0f, 63.5f, 10}, {0, 3, 64.0f, 127.0f, 0}, {4, 0, 127.0f, 0.5f, 0},
                                 {0, 2, 69.5f, 31.75f, 0}};
    std::vector<AM_MidiEvent> seen(processor->getAudioMan()->eventQueue().taken().begin(),
                                   processor->getAudioMan()->eventQueue().taken().end());
    for (const Expected& e : expected) {
        bool found = false;
        // The search ignores order and further events in the queue; it only asks that each
        // expected one is there.
        for (const AM_MidiEvent& m : seen)
            found = found || (m.type == e.type && m.channel == e.channel && m.key == e.key && m.value == e.value &&
                              m.time == e.time);
        EXPECT_TRUE(found) << "type " << e.type << " channel " << e.channel << " key " << e.key;
    }
}

TEST_F(VST3ProcessorEngine, GivesTheEngineAtMostSixteenChannelsOfAWideBus) {
    constexpr int32 kWide = 20;
    std::vector<std::vector<float>> out(kWide, std::vector<float>(64)), in(kWide, std::vector<float>(64));
    std::vector<float*> outPointers, inPointers;
    // The channel vectors are never resized afterwards, so these pointers stay valid for both
    // blocks.
    for (int32 c = 0; c < kWide; ++c) {
        outPointers.push_back(out[static_cast<size_t>(c)].data());
        inPointers.push_back(in[static_cast<size_t>(c)].data());
    }
    AudioBusBuffers outputs{}, inputs{};
    outputs.numChannels = kWide, outputs.channelBuffers32 = outPointers.data();
    inputs.numChannels = kWide, inputs.channelBuffers32 = inPointers.data();
    // The sample size is left at zero, which is kSample32.
    ProcessData data{};
    data.numSamples = 64;
    data.numInputs = 1, data.inputs = &inputs;
    data.numOutputs = 1, data.outputs = &outputs;
    ASSERT_EQ(processor->process(data), kResultOk);
    // Slot 15 is the last one the engine uses, and must point straight at the host's sixteenth
    // channel.
    EXPECT_EQ(hostInfo().outputs[15], outPointers[15]);
    EXPECT_EQ(hostInfo().outputs[0], outPointers[0]);

    // A mono output bus: the second slot repeats the first when the host said mono.
    SpeakerArrangement mono = SpeakerArr::kMono;
    // Two things say mono here: the arrangement set now and the channel count below. The engine
    // still finds two output slots, both pointing at the one channel.
    ASSERT_EQ(processor->setBusArrangements(nullptr, 0, &mono, 1), kResultOk);
    outputs.numChannels = 1;
    ASSERT_EQ(processor->process(data), kResultOk);
    EXPECT_EQ(hostInfo().outputs[0], outPointers[0]);
    EXPECT_EQ(hostInfo().outputs[1], outPointers[0]);
    for (float v : out[0])
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(VST3ProcessorEngine, LogsParameterIdsOutsideEverySpace) {
    TestParameterChanges changes;
    // 300000 belongs to no range of IDs and is logged, but must not stop the valid change next to
    // it. 400001 selects the program: 0.5 * 127 = 63.5, rounded to 64.
    changes.set(300000, 0.5).set(400001, 0.5);
    vexa_test::LogCapture log;
    ASSERT_EQ(process(64, &changes), kResultOk);
    EXPECT_TRUE(log.has("VST3 got bad parameter 300000")) << log.text();
    EXPECT_TRUE(log.has("Program 0 -> 64")) << log.text();
    log.clear();
    // An unknown ID reads as 0 and leaves a line in the log.
    EXPECT_EQ(processor->getParamNormalized(123456789), 0.0);
    EXPECT_TRUE(log.has("no parameter with ID 123456789")) << log.text();
}

TEST_F(VST3ProcessorEngine, ReportsAtMost1024MeterChangesPerBlockAsOutputChanges) {
    AM_AudioMan& engine = *processor->getAudioMan();
    const ParamInfo* info = engine.getParamInfo(0, true);
    ASSERT_NE(info, nullptr);
    // The middle of the range normalizes to 0.5, which is checked below; a parameter whose range
    // is empty gives 0 instead.
    const float middle = info->minValue + 0.5f * (info->maxValue - info->minValue);
    // parameterChanged() takes the float's bit pattern in a 32-bit integer, hence the bit_cast.
    // 1100 changes are 76 more than one block reports.
    for (int i = 0; i < 1100; ++i)
        processor->parameterChanged(info->ParamID, std::bit_cast<uint32_t>(middle));
    TestParameterChanges outputs;
    ASSERT_EQ(process(64, nullptr, nullptr, nullptr, &outputs), kResultOk);
    bool found = false;
    for (const auto& queue : outputs.queues) {
        // Output queues carry the published index as their ID, though the change was posted under
        // the engine's ParamID.
        if (queue->id != static_cast<ParamID>(info->publishedIndex))
            continue;
        found = true;
        EXPECT_EQ(queue->points.size(), 1024u) << "further changes of the block are dropped";
        EXPECT_NEAR(queue->points.back().second, info->maxValue > info->minValue ? 0.5 : 0.0, 1e-6);
    }
    EXPECT_TRUE(found);
    // Without new changes the second block must not report the parameter again, neither the 1024
    // already sent nor the 76 left over.
    TestParameterChanges next;
    ASSERT_EQ(process(64, nullptr, nullptr, nullptr, &next), kResultOk);
    for (const auto& queue : next.queues)
        EXPECT_NE(queue->id, static_cast<ParamID>(info->publishedIndex)) << "the queue empties with each block";
}

TEST_F(VST3ProcessorEngine, CallsTheHostOnlyFromItsMainThread) {
    TestComponentHandler handler;
    processor->setComponentHandler(&handler);
    // Notifications may come from any thread: they are only noted, and the delivery waits for a
    // controller call on the main thread. The query at the end shows that such a call from the
    // wrong thread does not trigger it.
    std::thread other([this] {
        processor->handleEngineNotification(AM_AudioMan::kNotifyProgram, 0);
        processor->handleEngineNotification(AM_AudioMan::kNotifyMidiAssign, 0);
        processor->getParamNormalized(0);  // not the main thread: nothing is delivered here
    });
    other.join();
    EXPECT_TRUE(handler.restarts.empty());
    processor->getParamNormalized(0);
    ASSERT_EQ(handler.restarts.size(), 1u);
    // The two notifications are merged into one restart that carries both flags.
    EXPECT_EQ(handler.restarts[0], kParamValuesChanged | kMidiCCAssignmentChanged);
    EXPECT_EQ(handler.threads[0], std::this_thread::get_id());

    vexa_test::LogCapture log;
    processor->handleEngineNotification(AM_AudioMan::kNotifyLatency, 0);
    EXPECT_EQ(handler.restarts.size(), 1u) << "also on the main thread the request waits for the host's next call";
    // The query itself hands out the pending latency restart, so the host hears of the change
    // while it asks for the value.
    processor->getLatencySamples();
    ASSERT_EQ(handler.restarts.size(), 2u);
    EXPECT_EQ(handler.restarts[1], kLatencyChanged);
    EXPECT_TRUE(log.has("AM_VST3_Processor::getLatencySamples (")) << log.text();
    processor->setComponentHandler(nullptr);
    // Taking the handler off gives back the processor's reference, leaving the one the test's own
    // object started with.
    EXPECT_EQ(handler.refs.load(), 1u);
}

TEST_F(VST3ProcessorEngine, PassesControllerProxiesToTheEngine) {
    TestParameterChanges changes;
    // The last argument is the sample offset in the block and comes back as the event's time.
    // 5/127 gives bank 5. Pitch bend and channel pressure follow the 128 controllers as numbers
    // 129 and 128.
    changes.set(200000 + 16 * 0 + 4, 5.0 / 127.0, 7)                // bank select on channel 5
        .set(200000 + 16 * 129 + 2, 0.75, 9)                          // pitch bend on channel 3
        .set(200000 + 16 * 128 + 1, 0.5, 3);                          // channel pressure on channel 2
    ASSERT_EQ(process(64, &changes), kResultOk);
    EXPECT_EQ(processor->getAudioMan()->getMidiBank(), 5);
    const auto taken = processor->getAudioMan()->eventQueue().taken();
    // Pitch bend arrives as type 2, with 0.75 turned into 2 * 0.75 - 1 = 0.5. Pressure for a whole
    // channel shares type 4 with poly pressure and is told apart by the key -1.
    auto has = [&](int32_t type, int32_t channel, float key, float value, int32_t time) {
        for (const AM_MidiEvent& m : taken)
            if (m.type == type && m.channel == channel && m.key == key && m.value == value && m.time == time)
                return true;
        return false;
    };
    EXPECT_TRUE(has(2, 2, 0.0f, 0.5f, 9)) << "pitch bend as 2v - 1";
    EXPECT_TRUE(has(4, 1, -1.0f, 0.5f, 3)) << "channel pressure";

    // The value is posted, not applied: the controller side reads back 9/127 at once, while the
    // engine keeps bank 5 until the next block takes the change.
    ASSERT_EQ(processor->setParamNormalized(200000 + 16 * 0 + 0, 9.0 / 127.0), kResultOk);
    EXPECT_EQ(processor->getAudioMan()->getMidiBank(), 5) << "the controller side waits for the audio thread";
    EXPECT_NEAR(processor->getParamNormalized(200000), 9.0 / 127.0, 1e-9);
    ASSERT_EQ(process(64), kResultOk);
    EXPECT_EQ(processor->getAudioMan()->getMidiBank(), 9) << "the controller side reaches the engine with the block";
}

TEST_F(VST3ProcessorEngine, BypassedBlocksAreSilentWhateverTheHostsBuffersHeld) {
    TestEventList note;
    // No note-off ever follows, so the note is still held when the bypass ends.
    note.noteOn(0, 48, 1.0f);
    ASSERT_EQ(process(256, nullptr, &note), kResultOk);
    ASSERT_EQ(process(256), kResultOk);
    // The buffers have to hold sound before the bypass, or the silence checked below would prove
    // nothing.
    ASSERT_GT(buffers.energy(), 0.0);
    TestParameterChanges bypass;
    bypass.set(400000, 1.0);
    // The same buffers are passed again with the previous audio in them, so a bypassed block has
    // to write zeros and not just return.
    ASSERT_EQ(process(256, &bypass), kResultOk);
    EXPECT_EQ(buffers.energy(), 0.0) << "the last block must not repeat";
    TestParameterChanges back;
    back.set(400000, 0.0);
    ASSERT_EQ(process(256, &back), kResultOk);
    // The check waits for a second block after the bypass is switched off, so sound need not
    // return within the very first one.
    ASSERT_EQ(process(256), kResultOk);
    EXPECT_GT(buffers.energy(), 0.0) << "the held note sounds again";
}

TEST_F(VST3ProcessorEngine, AFloodOfControllerProxiesWithoutBlocksIsDroppedWithAFewLogLines) {
    vexa_test::LogCapture log;
    constexpr int kSets = 10000;
    for (int i = 0; i < kSets; ++i) {
        // As 7 shares no factor with 2048, the IDs run through all 2048 pairs of controller and
        // channel before one repeats. For i = 3 the offset is 21: controller 1, channel 5.
        const ParamID id = 200000 + static_cast<ParamID>((i * 7) % (128 * 16));  // controllers 0..127
        ASSERT_EQ(processor->setParamNormalized(id, (i % 128) / 127.0), kResultOk);
    }
    auto lines = [&] {
        int n = 0;
        // The comparison counts as 1 for a matching line and 0 otherwise.
        for (const std::string& line : log.lines())
            n += line.find("lost since the last report") != std::string::npos;
        return n;
    };
    EXPECT_GE(lines(), 1) << "the loss is reported";
    EXPECT_LE(lines(), 3) << "not one line per lost controller";
    // No block has run, so nothing has been taken out: the posted count stops exactly at the
    // queue's capacity, and dropped controllers are not counted.
    EXPECT_EQ(processor->getAudioMan()->postedChanges().posted(),
              static_cast<uint64_t>(AM_PostedChanges::kControllerCapacity))
        << "what the queue holds waits; the rest is dropped";
    // The held controllers reach the engine with the next block; its event queue drops what it
    // cannot take, again with a few lines.
    ASSERT_EQ(process(64), kResultOk);
    ASSERT_EQ(process(64), kResultOk);
    // Equal counts mean that the two blocks have emptied the queue.
    EXPECT_EQ(processor->getAudioMan()->postedChanges().taken(), processor->getAudioMan()->postedChanges().posted());
    // The limit covers the whole test, including the up to three lines from before the blocks.
    EXPECT_LE(lines(), 6) << log.text().substr(0, 2000);
    EXPECT_TRUE(buffers.finite());
}

// Hosts hand one saved state over more than once (Ardour sets a VST 3 session's state twice): a
// damaged state is refused every time but reported once, and a refusal is reported again only
// after a state the engine took.
TEST_F(VST3ProcessorEngine, TheSameDamagedStateHandedOverAgainIsRefusedWithoutAnotherReport) {
    // A saved state is the text behind its length in four bytes, lowest byte first. A length of
    // 300 (0x12C) is written as 2C 01 00 00.
    auto stateOf = [](const std::string& text) {
        std::vector<char> bytes(4);
        for (size_t i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>(static_cast<uint32_t>(text.size()) >> (8 * i));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    TestStream saved;
    ASSERT_EQ(processor->getState(&saved), kResultOk);
    // Skips the four length bytes; stateOf() puts them back when the text is handed over.
    const std::string good(saved.bytes.begin() + 4, saved.bytes.end());
    std::string damaged = good;
    const size_t section = damaged.find("$$$$");
    ASSERT_NE(section, std::string::npos);
    // The changed character lies 40 places past the first '?' after the section mark, so the marks
    // around it stay intact.
    const size_t body = damaged.find('?', section) + 40;
    ASSERT_LT(body, damaged.size());
    // Picks a letter that differs from the one there, so the text always changes while its length
    // stays the same.
    damaged[body] = damaged[body] == 'a' ? 'b' : 'a';

    vexa_test::LogCapture log;
    // Each hand-over gets a stream of its own, which starts at the beginning.
    auto hand = [&](const std::string& text) {
        TestStream stream(stateOf(text));
        return processor->setState(&stream);
    };
    EXPECT_NE(hand(damaged), kResultOk);
    EXPECT_NE(hand(damaged), kResultOk);
    EXPECT_EQ(log.countLines("AM_VST3_Processor::setState - the engine refused the plugin state"), 1);
    // Accepting a good state makes the processor forget the refusal it reported, so the same
    // damaged text is reported a second time below.
    EXPECT_EQ(hand(good), kResultOk);
    EXPECT_NE(hand(damaged), kResultOk);
    EXPECT_EQ(log.countLines("AM_VST3_Processor::setState - the engine refused the plugin state"), 2);
}

TEST_F(VST3ProcessorEngine, AStateHandedOverWithinTwoSecondsOfTheSetUpIsTheProjectsAsInVst2) {
    TestStream saved;
    ASSERT_EQ(processor->getState(&saved), kResultOk);
    ProcessDescription* description = processor->getAudioMan()->getProcessDescription();
    // Measured from the set-up on a steady clock, whichever side of a wall-clock second it falls.
    struct Case {
        int64_t ageMs;
        bool fromSong;
    };
    // The age moves the window's start instead of making the test sleep, and is set anew before
    // each load. 1900 ms still counts as the project's own state, 2100 ms no longer does.
    for (const Case& c : {Case{10000, false}, Case{2100, false}, Case{1900, true}, Case{1100, true}, Case{0, true}}) {
        processor->setSongWindowAge(std::chrono::milliseconds(c.ageMs));
        vexa_test::LogCapture log;
        TestStream restored(saved.bytes);
        ASSERT_EQ(processor->setState(&restored), kResultOk) << c.ageMs;
        EXPECT_EQ(log.has("IN SONG!"), c.fromSong) << c.ageMs;
        EXPECT_EQ(description->loadedFromSong, c.fromSong ? 1 : 0) << c.ageMs;
    }
    // At the boundary, to the millisecond: the VST 2.4 adapter's rule (whole seconds of the
    // millisecond difference below 2) and this one agree.
    const AM_SongRestoreWindow& window = processor->getSongWindow();
    // Whole seconds are cut off, not rounded: 1999 / 1000 = 1 is inside the window, 2000 / 1000 =
    // 2 is outside. Passing the time in makes the boundary exact, whatever the real clock says.
    for (const int64_t ms : {0, 999, 1000, 1999, 2000, 2001, 5000}) {
        const bool vst2 = uint32_t(ms) / 1000u < 2u;
        EXPECT_EQ(window.isOpenAt(window.getStart() + std::chrono::milliseconds(ms)), vst2) << ms << " ms";
    }
}
