// The filter module in its engine surroundings: parameters, routine choice by patch version and
// render level, the patch-version message, gate resets, silence handling on the buses and the
// key-source latch.
#include "synth/filter/AM_VexaFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/AM_CircuitObject.h"
#include "engine/objects/AM_ModuleRecord.h"
#include "foundation/AM_ObjectHost.h"
#include "synth/AM_GateEvents.h"
#include "synth/filter/AM_FilterRoutines.h"

namespace {

using filter_test::Stereo;

using AM_FilterTypes::Routine;

class Manager : public AM_AudioMan {
public:
    AM_HostInfo info;
    AM_HostInfo* getHostInfo() override { return &info; }
    void setParameterValue(int32_t, float, int32_t) override {}
    float getParameterValue(int32_t) override { return 0; }
    void notifyWrapper(int32_t, int32_t) override {}
    int32_t getParameterIndex(int32_t, int32_t) override { return -1; }
    AM_MwcRandom& getRandom() override { return random_; }
    void routingChanged(AM_CircuitObject*, int32_t, int32_t) override {}

private:
    AM_MwcRandom random_;
};

// Stands in for the circuit: records the messages that reach circuits.
class CircuitProbe : public AM_Object {
public:
    CircuitProbe() : AM_Object(AM_Kind::kAudioCircuit) {}
    struct Heard {
        int32_t message;
        void* out;
    };
    std::vector<Heard> heard;
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override {
        heard.push_back({message, out});
        AM_Object::receiveMessage(sender, message, argument, out);
    }
};

struct alignas(16) Quad {
    float v[4];
};

class FilterModule : public ::testing::Test {
protected:
    static constexpr int32_t kVoices = 16;
    static constexpr int32_t kKeyRow = 3, kModRow = 5;

    AM_ObjectHost host{16};
    Manager manager;
    CircuitProbe circuit;
    std::unique_ptr<AM_VexaFilter> filter;
    std::vector<Quad> arena, shared, buses, rows;

    void SetUp() override {
        circuit.setHost(&host);
        filter = std::make_unique<AM_VexaFilter>(&manager);
        filter->setHost(&host);
        const int32_t stride = filter->sumStateSize();
        const int32_t sharedBytes = filter->sumSharedStateSize();
        arena.assign(static_cast<size_t>(stride) * kVoices / 16 + 1, Quad{});
        shared.assign(static_cast<size_t>(sharedBytes) / 16 + 1, Quad{});
        uint8_t* voiceCursor = reinterpret_cast<uint8_t*>(arena.data());
        uint8_t* sharedCursor = reinterpret_cast<uint8_t*>(shared.data());
        filter->layoutState(voiceCursor, sharedCursor, &manager.info);
        filter->setVoiceReplicas(kVoices, stride);
        *filter->sharedFilterState() = FilterSharedState{};

        buses.assign(8 * 64 / 4, Quad{});
        rows.assign(16 * 16 / 4, Quad{{-5, -5, -5, -5}});
        manager.info.sampleRate = 48000;
        manager.info.channelBuffers = buses.front().v;
        manager.info.modulationValues = rows.front().v;
        manager.info.modulationRowCount = 16;
        manager.info.processorLevel = 3;
    }
    void TearDown() override {
        filter->setHost(nullptr);
        filter.reset();
        circuit.setHost(nullptr);
    }

    float* bus(int32_t b) { return manager.info.channelBuffers + 64 * b; }
    float* row(int32_t r) { return manager.info.modulationValues + 16 * r; }

    void render(AM_ProcessCallback callback, int32_t voice, int32_t input, int32_t output, int32_t firstTick = 0,
                int32_t ticks = 4) {
        AM_ModuleRecord record;
        record.module = filter.get();
        record.state = reinterpret_cast<uint8_t*>(filter->voiceState(voice));
        record.shared = filter->getSharedState();
        record.inputChannel = static_cast<uint8_t>(input);
        record.outputChannel = static_cast<uint8_t>(output);
        callback(&firstTick, &ticks, &record, &manager.info);
    }
    void gate(int32_t voice, int32_t type) {
        int32_t slot = voice, gateType = type;
        float velocity = 1, pitch = 60;
        filter->processEvent(reinterpret_cast<AM_VoiceSlot*>(&slot), &gateType, &velocity, &pitch, &manager.info);
    }
    int countOf(int32_t message) const {
        return static_cast<int>(std::count_if(circuit.heard.begin(), circuit.heard.end(),
                                              [&](const CircuitProbe::Heard& h) { return h.message == message; }));
    }
};

TEST_F(FilterModule, ParametersMapOntoTheSharedState) {
    struct Case {
        int32_t index;
        const char *shortName, *longName;
        uint32_t type;
        float minValue, maxValue, defaultValue;
        uint32_t flags;
    };
    const Case cases[] = {
        {0, "Typ", "Type", 0, 0, 19, 0, 0x24},           {1, "Cut", "Cutoff", 1, 0, 150, 150, 0xF},
        {2, "Res", "Resonance", 1, 0, 100, 0, 0xF},      {3, "Drv", "Drive", 1, 0, 100, 0, 0xF},
        {4, "Gain", "Gain", 1, -24, 24, 0, 0xF},         {5, "FM1", "ModDepth1", 1, -150, 150, 0, 0xF},
        {6, "FS1", "Modsource1", 0, 0, 0, 0, 0x10},      {7, "FM2", "ModDepth2", 1, -150, 150, 0, 0xF},
        {8, "FS2", "Modsource2", 0, 0, 0, 0, 0x10},      {9, "KeySrc", "key source", 0, 0, 0, 0, 0x20110},
        {10, "KeyScl", "KeyFollow", 1, 0, 100, 0, 0xF},
    };
    for (const Case& c : cases) {
        const ParamInfo* info = filter->getParameterInfo(c.index);
        ASSERT_NE(info, nullptr) << c.index;
        EXPECT_EQ(info->shortNameText(), c.shortName);
        EXPECT_EQ(info->longNameText(), c.longName);
        EXPECT_EQ(info->type, c.type) << c.shortName;
        EXPECT_EQ(info->minValue, c.minValue) << c.shortName;
        EXPECT_EQ(info->maxValue, c.maxValue) << c.shortName;
        EXPECT_EQ(info->defaultValue, c.defaultValue) << c.shortName;
        EXPECT_EQ(info->flags, c.flags) << c.shortName;
        EXPECT_EQ(info->unitText(), "") << c.shortName;
    }
    EXPECT_EQ(filter->getParameterInfo(11), nullptr);
    EXPECT_EQ(filter->getParameterInfo(-1), nullptr);
    // The source selectors name their depth parameter behind the long name.
    const ParamInfo* fs2 = filter->getParameterInfo(8);
    EXPECT_STREQ(fs2->longName + std::strlen(fs2->longName) + 1, "FM2");

    // Every parameter writes its own word; "KeySrc" and "KeyScl" are crossed over.
    FilterSharedState& s = *filter->sharedFilterState();
    *static_cast<int32_t*>(filter->getParameterPointer(0)) = 19;
    *static_cast<float*>(filter->getParameterPointer(1)) = 33;
    *static_cast<int32_t*>(filter->getParameterPointer(8)) = 4;
    *static_cast<int32_t*>(filter->getParameterPointer(9)) = 7;
    *static_cast<float*>(filter->getParameterPointer(10)) = 55;
    EXPECT_EQ(s.type, 19);
    EXPECT_EQ(s.cutoff, 33);
    EXPECT_EQ(s.source2, 4);
    EXPECT_EQ(s.keySource, 7);
    EXPECT_EQ(s.keyFollow, 55);
    EXPECT_EQ(filter->getParameterPointer(11), nullptr);

    const AM_ValueName* names = nullptr;
    EXPECT_EQ(filter->getValueStrings(0, &names), 20);
    EXPECT_STREQ(names[19], "SR Decimate");
    EXPECT_EQ(filter->getValueStrings(1, &names), 0);
    EXPECT_EQ(filter->getStateSize(), static_cast<int32_t>(sizeof(FilterVoiceState)));
    EXPECT_EQ(filter->getSharedStateSize(), 52);
    EXPECT_EQ(filter->getCategoryMask() & AM_VexaFilter::kObjectFlags, AM_VexaFilter::kObjectFlags);
}

TEST_F(FilterModule, PatchVersionAcrossTheBoundarySwitchesTheRoutineSet) {
    filter_test::LogCapture log;
    FilterSharedState& s = *filter->sharedFilterState();
    s.type = AM_FilterTypes::kAllround;
    // Construction starts on the current set.
    EXPECT_EQ(filter->getProcessCallback(&manager.info), AM_VexaFilter::callbackFor(Routine::Allround, 3));
    EXPECT_EQ(filter->getChosenRoutine(), Routine::Allround);

    struct Step {
        int32_t version;
        bool switches;
        Routine scalar, sse2;
    };
    const Step steps[] = {
        {0x10001, true, Routine::AllroundLegacy, Routine::AllroundLegacySSE2},
        {0x204FF, false, Routine::AllroundLegacy, Routine::AllroundLegacySSE2},
        {0x20500, true, Routine::Allround, Routine::Allround},
        {0x30000, false, Routine::Allround, Routine::Allround},
        {0x204FF, true, Routine::AllroundLegacy, Routine::AllroundLegacySSE2},
    };
    for (const Step& step : steps) {
        circuit.heard.clear();
        host.broadcast(nullptr, 0, AM_VexaFilter::kMsgPatchVersion, step.version, nullptr);
        EXPECT_EQ(filter->getPatchVersion(), step.version);
        EXPECT_EQ(countOf(AM_TreeMsg::kRefreshCallbacks), step.switches ? 1 : 0) << std::hex << step.version;
        if (step.switches) {
            EXPECT_EQ(circuit.heard.back().out, filter->getSharedState()) << "only this module is asked again";
        }
        for (int32_t level : {1, 3}) {
            manager.info.processorLevel = level;
            filter->getProcessCallback(&manager.info);
            EXPECT_EQ(filter->getChosenRoutine(), level == 3 ? step.sse2 : step.scalar)
                << std::hex << step.version << " level " << level;
        }
    }
    // Every routine is built: the chosen one renders, with no note about a stand-in.
    EXPECT_FALSE(log.contains("is not available"));
    EXPECT_EQ(filter->getRenderedRoutine(), Routine::AllroundLegacySSE2);

    // The routine choice asks every voice for a reset.
    for (int32_t v = 0; v < kVoices; ++v) EXPECT_EQ(filter->voiceState(v)->resetRequest, 2) << v;
}

TEST_F(FilterModule, RendersTheCallsTicksFromItsBusesAndRows) {
    FilterSharedState& s = *filter->sharedFilterState();
    s.type = AM_FilterTypes::kRezBand;
    s.cutoff = 80, s.resonance = 50;
    s.source1 = kModRow, s.depth1 = 20;
    s.keySource = kKeyRow, s.keyFollow = 100;
    for (int32_t j = 0; j < 16; ++j) row(kModRow)[j] = 0.1f * j, row(kKeyRow)[j] = j < 4 ? 0.0f : -1.0f;
    for (int32_t t = 0; t < 64; ++t) bus(0)[t] = std::sin(0.2f * t), bus(1)[t] = std::cos(0.3f * t);
    std::fill_n(bus(2), 128, 7.0f);
    const AM_ProcessCallback cb = filter->getProcessCallback(&manager.info);
    render(cb, 5, 0, 2, 1, 2);

    // The same two ticks straight through the kernel, with rows from control point 4 on.
    filter_test::Voice direct;
    direct.shared = s;
    alignas(16) float outL[32], outR[32];
    AM_FilterCall c;
    c.voice = &direct.state();
    c.shared = &direct.shared;
    c.inL = bus(0) + 16, c.inR = bus(1) + 16, c.outL = outL, c.outR = outR;
    c.ticks = 2;
    c.keyRow = row(kKeyRow) + 4, c.mod1Row = row(kModRow) + 4;
    c.sampleRate = 48000;
    AM_FilterDSP::rezBandSSE2(c);
    for (int32_t t = 0; t < 64; ++t) {
        const bool inCall = t >= 16 && t < 48;
        EXPECT_EQ(bus(2)[t], inCall ? outL[t - 16] : 7.0f) << t;
        EXPECT_EQ(bus(3)[t], inCall ? outR[t - 16] : 7.0f) << t;
    }
    EXPECT_EQ(filter->voiceState(5)->resetRequest, 0);
    EXPECT_EQ(filter->voiceState(4)->resetRequest, 2) << "other voices keep their state";
}

// The "LP Xcite" voice group on the circuit's lanes: voices 0..3 through the group routine, their
// twins 8..11 through the process routine one by one on the same buses and rows, compared byte
// for byte after every call. The calls move the tick range, the lane count, the buses, the rows
// (none, fewer than the sources, the key's), one lane's settings and sources, starts, silence and
// a blow-up.
TEST_F(FilterModule, XciteVoiceGroupRendersEachLaneAsTheProcessRoutine) {
    constexpr int32_t kTwin = 8, kLanes = 4, kBusFloats = 8 * 64, kRowFloats = 16 * 16;
    const AM_ProcessCallback routine = AM_VexaFilter::callbackFor(Routine::XciteLegacySSE2, 3);
    const AM_VoiceGroupCallback group = filter->getVoiceGroupCallback(routine);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(filter->getVoiceGroupCallback(AM_VexaFilter::callbackFor(Routine::Allround, 3)), nullptr);
    FilterSharedState& s = *filter->sharedFilterState();
    s.cutoff = 70, s.resonance = 40, s.drive = 30;
    s.keySource = kKeyRow, s.keyFollow = 50;
    s.source1 = kModRow, s.depth1 = 30, s.source2 = 2, s.depth2 = -12;
    FilterSharedState other = s;
    other.cutoff = 95, other.drive = 60;
    // Source 0 is "none" and a negative one has no row either, whatever the lane's rows.
    other.source2 = 0, other.keySource = -2;
    for (int32_t v = 0; v < kLanes; ++v) gate(v, AM_GateType::kOn), gate(kTwin + v, AM_GateType::kOn);
    struct Call {
        int32_t first, ticks, count, input, output;
        int32_t rowCount;  // -1: the lanes have no rows
        int32_t otherLane, noBusesLane, silentLane, blownLane, startLane;
        int32_t noStateLane = -1, noSharedLane = -1;  // a record without its state or shared slice
    };
    const Call calls[] = {
        {0, 4, 4, 0, 2, 16, -1, -1, -1, -1, -1},  // every voice starts
        {0, 1, 4, 0, 2, 16, -1, -1, -1, -1, -1},
        {1, 1, 4, 0, 2, 16, -1, -1, -1, -1, -1},
        {2, 1, 3, 0, 0, 16, -1, -1, -1, -1, -1},  // shared buses, three lanes
        {3, 1, 4, 2, 4, 16, 1, -1, -1, -1, -1},   // one lane on other settings
        {0, 2, 4, 0, 2, 16, 2, -1, -1, -1, -1},
        {1, 3, 4, 0, 2, 5, -1, -1, -1, -1, -1},   // source 1 is past the rows
        {0, 1, 4, 0, 2, 3, -1, -1, -1, -1, -1},   // only source 2 has a row
        {3, 4, 2, 0, 2, 16, -1, -1, -1, -1, -1},  // the range ends at the sub-block
        {0, 1, 4, 0, 2, -1, -1, -1, -1, -1, -1},  // no rows at all
        {0, 1, 4, 0, 2, 1, -1, -1, -1, -1, -1},
        {2, 1, 4, 0, 2, 16, -1, 3, -1, -1, -1},   // a lane without buses
        {0, 1, 4, 0, 2, 16, -1, -1, -1, -1, -1, 0, -1},
        {1, 1, 4, 0, 2, 16, -1, -1, -1, -1, -1, -1, 2},
        {0, 1, 1, 0, 2, 16, -1, -1, -1, -1, -1},
        {0, 1, 4, 0, 2, 16, -1, -1, 2, -1, 1},    // silence in one lane, a start in another
        {1, 1, 4, 0, 2, 16, -1, -1, 2, -1, -1},
        {0, 4, 4, 0, 2, 16, -1, -1, 2, -1, -1},
        {0, 1, 4, 0, 2, 16, -1, -1, -1, 0, -1},   // one lane's input blows up
        {0, 1, 4, 0, 2, 16, -1, -1, -1, -1, -1},
        {0, 4, 4, 0, 0, 16, 3, -1, -1, -1, -1},
        {1, 1, 4, 3, 3, 16, -1, -1, 2, -1, -1},   // four lanes on shared buses past the first pair
        {0, 0, 4, 0, 2, 16, -1, -1, -1, -1, -1},  // no ticks
        {4, 1, 4, 0, 2, 16, -1, -1, -1, -1, -1},  // past the sub-block
    };
    std::mt19937 random(17);
    auto pick = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    std::vector<float> groupBuses[kLanes], aloneBuses[kLanes], laneRows[kLanes];
    int32_t callIndex = 0;
    for (int32_t pass = 0; pass < 3; ++pass)
        for (const Call& call : calls) {
            const std::string at = "call " + std::to_string(callIndex++);
            if (call.startLane >= 0)
                gate(call.startLane, AM_GateType::kOn), gate(kTwin + call.startLane, AM_GateType::kOn);
            std::array<AM_ModuleRecord, kLanes> groupRecords, aloneRecords;
            std::array<AM_VoiceLane, kLanes> lanes;
            for (int32_t lane = 0; lane < call.count; ++lane) {
                const auto at = static_cast<size_t>(lane);
                groupBuses[at].resize(kBusFloats), laneRows[at].resize(kRowFloats);
                const float level = lane == call.silentLane ? 0.0f : lane == call.blownLane ? 3e6f : 0.8f;
                for (float& x : groupBuses[at]) x = level * pick(-1, 1);
                for (float& r : laneRows[at]) r = pick(-1, 1);
                aloneBuses[at] = groupBuses[at];
                for (auto* records : {&groupRecords, &aloneRecords}) {
                    AM_ModuleRecord& r = (*records)[at];
                    r.module = filter.get();
                    r.state = reinterpret_cast<uint8_t*>(filter->voiceState(records == &groupRecords ? lane : kTwin + lane));
                    r.shared = lane == call.otherLane ? reinterpret_cast<uint8_t*>(&other) : filter->getSharedState();
                    if (lane == call.noStateLane)
                        r.state = nullptr;
                    if (lane == call.noSharedLane)
                        r.shared = nullptr;
                    r.inputChannel = static_cast<uint8_t>(call.input), r.outputChannel = static_cast<uint8_t>(call.output);
                }
                const bool buses = lane != call.noBusesLane, rows = call.rowCount >= 0;
                // A lane without rows reads none, whatever its row count says.
                lanes[at] = AM_VoiceLane{&groupRecords[at], buses ? groupBuses[at].data() : nullptr,
                                         rows ? laneRows[at].data() : nullptr, rows ? call.rowCount : 16, nullptr};
                manager.info.channelBuffers = buses ? aloneBuses[at].data() : nullptr;
                manager.info.modulationValues = rows ? laneRows[at].data() : nullptr;
                manager.info.modulationRowCount = rows ? call.rowCount : 16;
                int32_t first = call.first, ticks = call.ticks;
                routine(&first, &ticks, &aloneRecords[at], &manager.info);
            }
            group(call.first, call.ticks, lanes.data(), call.count, &manager.info);
            for (int32_t lane = 0; lane < call.count; ++lane) {
                const auto i = static_cast<size_t>(lane);
                ASSERT_EQ(std::memcmp(groupBuses[i].data(), aloneBuses[i].data(), kBusFloats * sizeof(float)), 0)
                    << at << " lane " << lane;
                ASSERT_EQ(std::memcmp(filter->voiceState(lane), filter->voiceState(kTwin + lane), sizeof(FilterVoiceState)), 0)
                    << at << " lane " << lane;
            }
        }
}

TEST_F(FilterModule, GateOnSilentInputStaysSilentUntilTheInputSounds) {
    FilterSharedState& s = *filter->sharedFilterState();
    s.type = AM_FilterTypes::kAllround;
    const AM_ProcessCallback cb = filter->getProcessCallback(&manager.info);
    gate(3, AM_GateType::kOff);
    EXPECT_EQ(filter->voiceState(3)->silence, 0) << "gate off changes nothing";
    gate(3, AM_GateType::kOn);
    EXPECT_EQ(filter->voiceState(3)->resetRequest, 1);
    EXPECT_EQ(filter->voiceState(3)->silence, FilterVoiceState::kIdle);
    EXPECT_EQ(filter->voiceState(2)->silence, 0);

    // Silent input on separate buses: zeros out, the reset still pending.
    std::fill_n(bus(2), 128, 3.0f);
    render(cb, 3, 0, 2);
    EXPECT_TRUE(std::all_of(bus(2), bus(2) + 128, [](float x) { return x == 0.0f; }));
    EXPECT_EQ(filter->voiceState(3)->resetRequest, 1);

    // Sound: the call renders and clears the reset.
    for (int32_t t = 0; t < 64; ++t) bus(0)[t] = bus(1)[t] = std::sin(0.1f * t);
    render(cb, 3, 0, 2);
    EXPECT_EQ(filter->voiceState(3)->resetRequest, 0);
    EXPECT_EQ(filter->voiceState(3)->silence, FilterVoiceState::kSounding);
    EXPECT_GT(std::fabs(bus(2)[40]), 0.01f);

    // Silence again: the filter rings out, then the voice goes idle. On shared buses an idle
    // voice leaves the buffer exactly as it was.
    std::fill_n(bus(0), 128, 0.0f);
    for (int call = 0; call < 200 && filter->voiceState(3)->silence != FilterVoiceState::kIdle; ++call)
        render(cb, 3, 0, 2);
    ASSERT_EQ(filter->voiceState(3)->silence, FilterVoiceState::kIdle);
    for (int32_t t = 0; t < 128; ++t) bus(0)[t] = t % 2 == 0 ? 1e-9f : -1e-9f;
    const std::vector<float> before(bus(0), bus(0) + 128);
    render(cb, 3, 0, 0);
    EXPECT_EQ(std::vector<float>(bus(0), bus(0) + 128), before);
}

// "Typ" is flagged 0x20: a change makes the circuit ask for the routine again, and the new
// routine starts mid-note from cleared history and on its target coefficients (no ramp from
// what the old type left in the shared work area).
TEST_F(FilterModule, TypeChangeMidNoteStartsTheNewRoutineFromClearedHistory) {
    FilterSharedState& s = *filter->sharedFilterState();
    s.type = AM_FilterTypes::kPeaking;
    s.cutoff = 60, s.resonance = 80, s.gain = 18;
    filter->receiveMessage(nullptr, AM_VexaFilter::kMsgPatchVersion, 0x10001, nullptr);
    AM_ProcessCallback cb = filter->getProcessCallback(&manager.info);
    for (int call = 0; call < 8; ++call) {
        for (int32_t t = 0; t < 64; ++t) bus(0)[t] = bus(1)[t] = std::sin(0.05f * static_cast<float>(64 * call + t));
        render(cb, 0, 0, 2);
    }
    s.type = AM_FilterTypes::kLowShelf;
    cb = filter->getProcessCallback(&manager.info);
    for (int32_t t = 0; t < 64; ++t) bus(0)[t] = bus(1)[t] = 0.3f * std::sin(0.4f * static_cast<float>(t));
    render(cb, 0, 0, 2);

    filter_test::Voice fresh;
    fresh.shared = s;
    Stereo probe(64);
    std::copy_n(bus(0), 64, probe.l.begin());
    std::copy_n(bus(1), 64, probe.r.begin());
    const Stereo expected = fresh.run(&AM_FilterDSP::lowShelf, probe, 48000, 3);
    for (int32_t t = 0; t < 64; ++t) EXPECT_EQ(bus(2)[t], expected.l[t]) << t;
}

TEST_F(FilterModule, PrepareLatchesTheKeySourceAndRestoresItLater) {
    FilterSharedState& s = *filter->sharedFilterState();
    EXPECT_EQ(filter->voiceState(0)->resetRequest, 1) << "state layout asks the first voice for a reset";
    s.keySource = 6;  // the parameter manager's default: the key-follow source
    filter->prepare();
    EXPECT_EQ(s.keySource, 6);
    EXPECT_EQ(s.latchedKeySource, 6);
    for (int32_t v = 0; v < kVoices; ++v) EXPECT_EQ(filter->voiceState(v)->resetRequest, 1) << v;
    s.keySource = 0;  // a preset cannot carry it, but a reset of the value can clear it
    filter->prepare();
    EXPECT_EQ(s.keySource, 6);
}

// The filter inside a real circuit: a loaded preset's version reaches it as message 98, the
// circuit asks it again for its routine, and the next block renders with the other set.
TEST(FilterInCircuit, PatchVersionMessageSwitchesWhatTheCircuitRuns) {
    AM_ObjectHost host(16);
    Manager manager;
    auto* circuit = new AM_CircuitObject(&manager, "main: Main", 8, 0);
    circuit->setHost(&host);
    auto* filter = new AM_VexaFilter(&manager);
    circuit->add(filter);

    int32_t valueSlots = 1, modulators = 1, circuits = 0;
    host.broadcast(&manager, 0, AM_TreeMsg::kNumberValueSlots, 0, &valueSlots);
    host.broadcast(&manager, 0, AM_TreeMsg::kNumberModulators, 0, &modulators);
    host.broadcast(&manager, 0, AM_TreeMsg::kNumberCircuits, 0, &circuits);
    std::vector<Quad> arena(static_cast<size_t>(circuit->sumStateSize()) / 16 + 1);
    std::vector<Quad> shared(static_cast<size_t>(circuit->sumSharedStateSize()) / 16 + 1);
    std::vector<Quad> buses(8 * 64 / 4), scratch(8 * 64 / 4), rows(16 * 16 / 4, Quad{{-5, -5, -5, -5}});
    AM_HostInfo& info = manager.info;
    info.sampleRate = 48000;
    info.processorLevel = 3;
    info.channelBuffers = buses.front().v;
    info.scratchBuffers = scratch.front().v;
    info.modulationValues = rows.front().v;
    info.modulationRowCount = 16;
    info.modulatorCount = modulators;
    uint8_t* voiceCursor = reinterpret_cast<uint8_t*>(arena.data());
    uint8_t* sharedCursor = reinterpret_cast<uint8_t*>(shared.data());
    circuit->layoutState(voiceCursor, sharedCursor, &info);
    AM_ModuleRecord root;
    root.module = circuit;
    root.state = circuit->getChannelState(0);
    root.shared = circuit->getSharedState();
    root.callback = circuit->getProcessCallback(&info);
    circuit->refreshTreeCallbacks();
    circuit->prepareTree();

    FilterSharedState& s = *filter->sharedFilterState();
    s = FilterSharedState{};
    s.type = AM_FilterTypes::kRezBand;
    s.cutoff = 70, s.resonance = 40;
    // "Typ" changes the routine: the parameter manager has the circuit ask again.
    host.broadcast(nullptr, 0, AM_TreeMsg::kRefreshCallbacks, 0, filter->getSharedState());

    // Renders one sub-block of a tone on the circuit's first pair (the filter works in place)
    // and the same through a kernel of the expected routine.
    auto block = [&](AM_FilterDSP::Kernel expected) {
        float* b = info.channelBuffers;
        for (int32_t t = 0; t < 64; ++t) b[t] = b[64 + t] = std::sin(0.05f * static_cast<float>(t));
        filter_test::Voice direct;
        direct.shared = s;
        filter_test::Stereo in(64);
        std::copy_n(b, 64, in.l.begin());
        std::copy_n(b + 64, 64, in.r.begin());
        const filter_test::Stereo want = direct.run(expected, in, 48000, 3);
        int32_t p = 0, q = 4;
        root.callback(&p, &q, &root, &info);
        return std::vector<float>(b, b + 64) == want.l && std::vector<float>(b + 64, b + 128) == want.r;
    };
    EXPECT_TRUE(block(&AM_FilterDSP::rezBandSSE2)) << "construction starts on the current set";
    host.broadcast(nullptr, 0, AM_VexaFilter::kMsgPatchVersion, 0x10001, nullptr);
    EXPECT_TRUE(block(&AM_FilterDSP::rezBandLegacy)) << "an older preset renders the legacy routine";
    host.broadcast(nullptr, 0, AM_VexaFilter::kMsgPatchVersion, 0x20500, nullptr);
    EXPECT_TRUE(block(&AM_FilterDSP::rezBandSSE2));

    filter->setHost(nullptr);
    circuit->setHost(nullptr);
    delete circuit;
}

}  // namespace
