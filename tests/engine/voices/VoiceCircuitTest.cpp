// The voice circuit: its parameters and sources, voice groups per mode and stack, poly stealing
// with the short fade, mono/legato/priority/duo mapping, sustain, pressure, pitch through a
// tuning master, the retuning table and equal temperament, glide, drift, and keys and values
// from outside that must not index a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/voices/VoiceRig.h"
#include "platform/AM_Thread.h"

using voices_test::LogCapture;
using voices_test::VoiceRig;
using VC = AM_VoiceCircuitMin;

namespace {

// Counts a voice in any state other than 0, so a stolen voice that is still fading out in state 2
// counts as sounding.
int soundingVoices(const VC& vc) {
    int n = 0;
    for (int v = 0; v < VC::kVoices; ++v)
        n += vc.voice(v).state != 0 ? 1 : 0;
    return n;
}

// The sounding voice that plays a key (transposed), or -1.
int voiceOfKey(const VC& vc, int key) {
    // State 1 is required, so a stolen voice in its fade is not found even while it still carries
    // the key. Where several voices play the same key, as in a stack, the lowest numbered one is
    // returned.
    for (int v = 0; v < VC::kVoices; ++v)
        if (vc.voice(v).state == 1 && vc.voice(v).key == key)
            return v;
    return -1;
}

// An engaged rig with neither transposition nor drift, so a test can expect key 60 to stay key 60
// and to sound at pitch 72, which is the key plus 12. The four ticks rendered at the end run the
// circuit once with these settings before any note arrives.
struct Rig : VoiceRig {
    explicit Rig(AM_Platform::AM_TuningMaster* master = nullptr) : VoiceRig(true, master) {
        engage();
        set("Trsp", 0);
        set("Drft", 0);
        render(4);
    }
};

TEST(VoiceCircuit, PublishesItsParametersSourcesAndValueNames) {
    Rig rig;
    VC& vc = *rig.vc;
    // The circuit's own parameters begin at this index, so the positions in the table below are
    // relative to it.
    const int32_t base = vc.ownParameterBase();
    EXPECT_EQ(vc.getNumParameters(false) - base, 29);
    // Ten of the 29 positions are sampled, among them the first, 0, and the last, 28. A parameter
    // inserted or removed in between shifts the later ones and shows up here.
    struct Case { int pos; const char* s; const char* l; uint32_t type; float mn, mx, def; uint32_t flags; };
    const Case cases[] = {{0, "Voices", "Voices", 0, 0, 2, 1, 0xa4},         {1, "Voicing", "Voice Stack", 0, 1, 8, 1, 0xa4},
                          {2, "Mode", "Mode", 0, 0, 3, 0, 0xa4},             {5, "Porta2", "Glide2", 1, -100, 100, 0, 0xf},
                          {11, "MTunN", "Tuning", 0x604, 0, 64, 0, 0x8000080}, {12, "MTunT", "TuningTable", 0x104, 0, 512, 1, 0x80},
                          {13, "Trsp", "Transpose", 0, -24, 24, 0, 0x4},   {22, "Vc8", "Voice8", 1, -24, 24, 0, 0},
                          {24, "MuCore", "MultiCore", 0, 0, 1, 0, 0x8080},   {28, "KeyP", "KeyPressed", 0x104, 0, 16, 1, 0x400}};
    for (const Case& c : cases) {
        const ParamInfo* p = vc.getParameterInfo(base + c.pos);
        ASSERT_NE(p, nullptr) << c.pos;
        EXPECT_EQ(p->shortNameText(), c.s);
        EXPECT_EQ(p->longNameText(), c.l);
        EXPECT_EQ(p->type, c.type) << c.s;
        EXPECT_EQ(p->minValue, c.mn) << c.s;
        EXPECT_EQ(p->maxValue, c.mx) << c.s;
        EXPECT_EQ(p->defaultValue, c.def) << c.s;
        EXPECT_EQ(p->flags, c.flags) << c.s;
    }
    const char* sources[] = {"Gate", "Velocity", "Pressure", "KeyFollow", "KeyFollow2", "Alternate", "Random", "Constant"};
    ASSERT_EQ(vc.getModulatorCount(), 8);
    for (int i = 0; i < 8; ++i) {
        ModSourceName n;
        vc.getModSourceName(i, &n);
        EXPECT_STREQ(n.name, sources[i]);
    }
    const AM_ValueName* names = nullptr;
    // The return value is the number of names, and the names are indexed by the parameter's value:
    // mode 3 is duo and priority 1 is lowest.
    EXPECT_EQ(vc.getValueStrings(base + VC::kMode, &names), 4);
    EXPECT_STREQ(names[3], "duo");
    EXPECT_EQ(vc.getValueStrings(base + VC::kNotePriority, &names), 3);
    EXPECT_STREQ(names[1], "lowest");
}

TEST(VoiceCircuit, VoicesAndStackGiveTheSchedulerItsVoiceGroups) {
    // In mode 0 the voice budget of 4, 8 or 16 is divided by the stack size in whole numbers, so 8
    // / 3 gives 2 groups. The last three cases do not divide: mode 1 with priority 0 gets one
    // group and keeps stolen notes, mode 2 with priority 1 gets 16 and keeps none, and mode 3 gets
    // 16 and keeps them.
    struct Case { int mode, voices, stack, priority; int numVoices, keep; };
    const Case cases[] = {
        {0, 1, 3, 0, 2, 0},  // medium: 8 / 3
        {0, 0, 2, 0, 2, 0},  // few: 4 / 2
        {0, 0, 4, 0, 1, 1},  // few: 4 / 4, keeps stolen notes
        {0, 2, 1, 0, 16, 0}, {0, 2, 8, 0, 2, 0}, {1, 1, 1, 0, 1, 1}, {2, 1, 2, 1, 16, 0}, {3, 1, 1, 0, 16, 1},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set("Mode", static_cast<float>(c.mode));
        rig.set("Voices", static_cast<float>(c.voices));
        rig.set("Voicing", static_cast<float>(c.stack));
        rig.set("Prior", static_cast<float>(c.priority));
        rig.render(4);
        EXPECT_EQ(rig.vc->scheduler().numVoices, c.numVoices) << c.mode << "/" << c.voices << "/" << c.stack;
        EXPECT_EQ(rig.vc->scheduler().keepStolenNotes, c.keep) << c.mode << "/" << c.voices << "/" << c.stack;
    }
}

TEST(VoiceCircuit, PolyNotesGetVoicesPitchAndGateEvents) {
    Rig rig;
    // Rig has turned drift off through its parameter; writing the block turns it on again, so the
    // pitch below has to include the offset that belongs to the voice.
    rig.vc->voiceBlock()->drift = 1;
    rig.note(60, 127);
    rig.note(64, 64);
    rig.render(4);
    ASSERT_EQ(soundingVoices(*rig.vc), 2);
    const int v = voiceOfKey(*rig.vc, 60);
    ASSERT_GE(v, 0);
    // Key 60 plus 12 gives 72, and the drift offset depends on which voice the scheduler chose, so
    // the expectation looks it up by v.
    EXPECT_FLOAT_EQ(rig.vc->voice(v).pitch1, 72.0f + VC::kDriftOffsets[v]);
    EXPECT_FLOAT_EQ(rig.vc->voice(v).velocity, 1.0f);
    int ons = 0;
    for (const auto& g : rig.env->gates)
        ons += g.type == AM_VoiceGate::kOn ? 1 : 0;
    EXPECT_EQ(ons, 2);
    // Bit v of the mask stands for voice v. The other voice has a bit of its own, so the mask is
    // tested for this bit alone.
    EXPECT_EQ(rig.vc->getGatedVoices() & (1u << v), 1u << v);
    EXPECT_EQ(rig.messages.front(), 82) << "the first voice announces itself";
    // KeyPressed carries bit k mod 8 of byte k / 8.
    EXPECT_EQ(rig.vc->voiceBlock()->keyPressed[7], 0x10);
    // Key 64 is bit 0 of byte 8, as key 60 above is bit 4 of byte 7, which is 0x10.
    EXPECT_EQ(rig.vc->voiceBlock()->keyPressed[8], 0x01);
    float peak = 0.0f;
    for (float s : rig.sum)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.5f) << "the voices sound on the mixer's bus";

    rig.note(60, 0);
    rig.note(64, 0);
    // A tick is 16 frames, so this is 3200 frames: far past the 128 frame minimum note length,
    // with time left for the envelopes to finish.
    rig.renderTicks(200);
    EXPECT_EQ(soundingVoices(*rig.vc), 0) << "released voices end when their envelope says so";
    // Message 83 comes last, after the final voice has ended, as the counterpart of the 82 sent
    // when the first one started.
    EXPECT_EQ(rig.messages.back(), 83);
}

TEST(VoiceCircuit, AStolenVoiceFadesOutAndItsNewNoteStartsAfter31Ticks) {
    LogCapture log;
    Rig rig;
    rig.set("Voices", 0);  // four voices
    rig.render(4);
    for (int k = 0; k < 4; ++k)
        rig.note(60 + k, 100);
    rig.render(4);
    ASSERT_EQ(soundingVoices(*rig.vc), 4);
    // Drops the four note-on gates, so the first entry after the next note is the steal itself.
    rig.env->gates.clear();
    rig.note(70, 100);
    rig.render(4);
    ASSERT_FALSE(rig.env->gates.empty());
    EXPECT_EQ(rig.env->gates[0].type, AM_VoiceGate::kSteal);
    const int stolen = rig.env->gates[0].voice;
    // State 2 is the short fade: the voice still sounds, but it no longer counts as playing its
    // key.
    EXPECT_EQ(rig.vc->voice(stolen).state, 2);
    // The gate falls by 1/127 per control value: 16 of them in this first run.
    const float g = 1.0f - 16.0f * std::bit_cast<float>(0x3c010204u);
    // Four ticks are 16 control values, so the level is about 1 - 16 / 127 = 0.874.
    EXPECT_NEAR(rig.vc->voice(stolen).gateLevel, g, 1e-5f);
    // Starts at 4 because the run that delivered the steal is already part of the fade. From here
    // the test goes on one tick at a time to find the start of the new note to the tick, and the
    // limit of 64 ends the loop if it never starts.
    int ticks = 4;
    while (rig.vc->voice(stolen).key != 70 - 12 + 12 && ticks < 64) {
        rig.render(1);
        ++ticks;
    }
    EXPECT_EQ(rig.vc->voice(stolen).key, 70);
    // The fade takes 127 control values, and at four to a tick that is 31.75 ticks. The window of
    // 31 to 33 leaves room for rounding to whole ticks.
    EXPECT_GE(ticks, 31);
    EXPECT_LE(ticks, 33);
    EXPECT_EQ(rig.env->gates.back().type, AM_VoiceGate::kOn);
    // The waiting note must start on the very voice that was faded for it and not on another one
    // that is free.
    EXPECT_EQ(rig.env->gates.back().voice, stolen);
}

TEST(VoiceCircuit, ChangingTheModeFadesEveryVoiceWithAStealAndIdlesThemWithin32Ticks) {
    Rig rig;
    rig.env->finishWhenSilent = false;  // only the circuit's own countdown ends the voices
    for (int k : {48, 55, 60})
        rig.note(k, 100);
    rig.render(4);
    rig.env->gates.clear();
    rig.set("Mode", 1);
    rig.render(4);
    // One steal for each of the three held notes: the mode change fades them, although none of
    // their keys was released.
    ASSERT_EQ(rig.env->gates.size(), 3u);
    for (const auto& gate : rig.env->gates)
        EXPECT_EQ(gate.type, AM_VoiceGate::kSteal);
    int ticks = 4;
    while (soundingVoices(*rig.vc) > 0 && ticks < 100) {
        rig.render(4);
        ticks += 4;
    }
    EXPECT_EQ(soundingVoices(*rig.vc), 0);
    // The loop advances by four ticks, so the count is a multiple of 4, and 32 is the first one
    // that covers the 31.75 ticks of the fade.
    EXPECT_LE(ticks, 32);
}

TEST(VoiceCircuit, MonoLastNotePriorityReturnsToTheHeldKey) {
    Rig rig;
    rig.set("Mode", 1);
    rig.render(4);
    rig.note(60, 100);
    // Twelve ticks are 192 frames, more than the 128 frame minimum, so a release put after such a
    // wait is not held back.
    rig.renderTicks(12);
    rig.note(62, 100);
    rig.renderTicks(12);
    EXPECT_GE(voiceOfKey(*rig.vc, 62), 0);
    EXPECT_EQ(voiceOfKey(*rig.vc, 60), -1);
    rig.note(62, 0);
    rig.renderTicks(16);
    const int v = voiceOfKey(*rig.vc, 60);
    ASSERT_GE(v, 0) << "60 sounds again";
    // The returning note must be held by its gate. A voice that merely faded out on key 60 would
    // also be found, but not with its gate on.
    EXPECT_EQ(rig.vc->voice(v).gated, 1);
    EXPECT_EQ(voiceOfKey(*rig.vc, 62), -1);
}

TEST(VoiceCircuit, LowestPriorityPlaysTheLowestHeldKey) {
    Rig rig;
    rig.set("Mode", 1);
    rig.set("Prior", 1);
    rig.render(4);
    rig.note(64, 100);
    rig.note(60, 100);
    rig.renderTicks(12);
    // Key 60 gives 60 + 12 = 72. Once it is released, the lowest key still held is 64, and the
    // same voice moves to 64 + 12 = 76 with its gate still on.
    EXPECT_FLOAT_EQ(rig.vc->voice(0).pitch1, 72.0f);
    rig.note(60, 0);
    rig.renderTicks(16);
    EXPECT_FLOAT_EQ(rig.vc->voice(0).pitch1, 76.0f);
    EXPECT_EQ(rig.vc->voice(0).gated, 1);
}

TEST(VoiceCircuit, DuoFollowsTheLowestKeyWithKeyFollowAndTheHighestWithKeyFollow2) {
    Rig rig;
    rig.set("Mode", 3);
    rig.render(4);
    rig.note(48, 100);
    rig.note(67, 100);
    rig.renderTicks(12);
    // The row of KeyFollow2 comes right after this one. Both carry the pitch as its distance from
    // 64 divided by 64: key 48 gives (60 - 64) / 64 = -0.0625, and key 67 gives (79 - 64) / 64 =
    // 0.234375. Index 15 is the last of the 16 values that a four tick run writes.
    const int kf = rig.vc->getFirstModulator() + VC::kKeyFollow;
    EXPECT_FLOAT_EQ(rig.row(kf)[15], (48.0f + 12.0f - 64.0f) / 64.0f);
    EXPECT_FLOAT_EQ(rig.row(kf + 1)[15], (67.0f + 12.0f - 64.0f) / 64.0f);
}

TEST(VoiceCircuit, LegatoMovesTheSoundingVoiceWithoutANewGate) {
    Rig rig;
    rig.set("Mode", 2);
    // A glide time is needed for the last check: with an instant glide the progress would already
    // be 1 and would not show that the voice was moved.
    rig.set("Porta", 50);
    rig.render(4);
    rig.note(60, 100);
    rig.renderTicks(12);
    const int first = voiceOfKey(*rig.vc, 60);
    ASSERT_GE(first, 0);
    rig.env->gates.clear();
    rig.note(67, 100);
    rig.renderTicks(4);
    EXPECT_TRUE(rig.env->gates.empty()) << "no gate: the envelopes carry on";
    // It has to be the same voice index, since a second voice on key 67 would mean a new start and
    // not legato.
    EXPECT_EQ(voiceOfKey(*rig.vc, 67), first);
    EXPECT_LT(rig.vc->voice(first).glideProgress1, 1.0f) << "and the pitch glides";
}

TEST(VoiceCircuit, SustainHoldsReleasedNotesUntilThePedalIsUp) {
    Rig rig;
    rig.note(60, 100);
    rig.render(4);
    rig.event(8, 64, 127);
    rig.note(60, 0);
    // Forty ticks are 640 frames, well beyond the minimum note length, so the gate is still on
    // because of the pedal and not because the release is waiting for its time.
    rig.renderTicks(40);
    const int v = voiceOfKey(*rig.vc, 60);
    ASSERT_GE(v, 0);
    EXPECT_EQ(rig.vc->voice(v).gated, 1);
    rig.event(8, 64, 0);
    // Releases parked by the pedal are handed out at the start of a block, so one run of four
    // ticks is enough to close the gate.
    rig.renderTicks(4);
    EXPECT_EQ(rig.vc->voice(v).gated, 0);
}

TEST(VoiceCircuit, ChannelPressureReachesEveryKeyAndThePressureSourceSlews) {
    Rig rig;
    // A key of -1 addresses every key. Setting them to 0 first gives the voice a known pressure
    // from which the slew below is measured.
    rig.event(4, -1, 0.0f);
    rig.note(60, 100);
    rig.render(4);
    rig.event(4, -1, 0.5f);
    for (float p : rig.vc->keyBlock()->keyPressure)
        ASSERT_EQ(p, 0.5f);
    const int v = voiceOfKey(*rig.vc, 60);
    ASSERT_GE(v, 0);
    const float before = rig.vc->voice(v).pressure;
    rig.render(4);
    // Four ticks make 16 control values, so the pressure moves by at most 0.0048 on its way from 0
    // to 0.5.
    EXPECT_NEAR(rig.vc->voice(v).pressure - before, 16 * 0.0003f, 1e-6f) << "at most 0.0003 per control value";
    // Polyphonic pressure lands on the transposed key only.
    rig.set("Trsp", 2);
    rig.event(4, 60, 0.25f);
    // Key 60 is transposed to 62, and the channel value of 0.5 stays on key 60.
    EXPECT_EQ(rig.vc->keyBlock()->keyPressure[62], 0.25f);
    EXPECT_EQ(rig.vc->keyBlock()->keyPressure[60], 0.5f);
}

TEST(VoiceCircuit, AllNotesOffReleasesEveryHeldNote) {
    Rig rig;
    for (int k : {50, 57, 64})
        rig.note(k, 100);
    rig.render(4);
    // The pedal goes down first, so the event after it has to release the notes in spite of it and
    // clear the sustain state as well. If the releases were only parked, the gates would still be
    // on after 40 ticks.
    rig.event(8, 64, 127);
    rig.event(6, 123, 0);
    rig.renderTicks(40);
    for (int v = 0; v < VC::kVoices; ++v)
        EXPECT_EQ(rig.vc->voice(v).gated, 0) << v;
    EXPECT_EQ(rig.vc->keyBlock()->sustain, 0);
}

TEST(VoiceCircuit, KeysAndValuesFromOutsideNeverIndexATable) {
    LogCapture log;
    Rig rig;
    // These keys lie outside 0 to 127, and NaN has no integer value at all, so the range has to be
    // checked before a key is converted or used as an index. For the pressure event -1 is a valid
    // key that means all of them.
    for (float key : {-1.0f, -1000.0f, 128.0f, 1e9f, std::nanf("")}) {
        rig.event(0, key, 100);
        rig.event(0, key, 0);
        rig.event(4, key, 0.7f);
    }
    rig.event(0, 60, std::nanf(""));
    // This NaN is addressed to the whole pressure table, which the last loop of the test expects
    // to hold finite values.
    rig.event(4, -1, std::nanf(""));
    // The channel selects nothing in the circuit: odd channels index no table either.
    for (int32_t channel : {-1, 16, 1000})
        rig.midiHead.receiveEvent(4, channel, 60.0f, 0.3f, 0);
    // Transposing gives 127 + 24 = 151 and 0 - 24 = -24, both outside the table. The notes must
    // still sound, so the count of two matters as much as the range of their keys.
    rig.set("Trsp", 24);
    rig.note(127, 100);
    rig.set("Trsp", -24);
    rig.note(0, 100);
    rig.renderTicks(16);
    EXPECT_EQ(soundingVoices(*rig.vc), 2);
    for (int v = 0; v < VC::kVoices; ++v)
        if (rig.vc->voice(v).state != 0) {
            EXPECT_GE(rig.vc->voice(v).key, 0);
            EXPECT_LE(rig.vc->voice(v).key, 127);
        }
    for (float p : rig.vc->keyBlock()->keyPressure)
        EXPECT_TRUE(std::isfinite(p));
}

// A tuning master with equal temperament around 440 Hz, apart from key 69, which is raised to 445
// Hz so that a pitch taken from this table can be told from a computed one. Clearing running makes
// the master report itself as absent. It hands out a pointer to its own array, so the test
// declares it before the rig and it outlives the rig.
struct FakeMaster : AM_Platform::AM_TuningMaster {
    double table[128];
    bool running = true;
    FakeMaster() {
        for (int k = 0; k < 128; ++k)
            table[k] = 440.0 * std::exp2((k - 69) / 12.0);
        table[69] = 445.0;
    }
    void registerClient() override {}
    void deregisterClient() override {}
    bool hasMaster() override { return running; }
    const double* tuningTable() override { return table; }
};

TEST(VoiceCircuit, PitchComesFromTheTuningMasterTheRetuningTableOrEqualTemperament) {
    FakeMaster master;
    Rig rig(&master);
    VC& vc = *rig.vc;
    // The factor is 12 / ln 2, which turns the natural logarithm of a frequency ratio into
    // semitones. The ratio 445 / 440 is about 0.196 semitones, so key 69 gives 69 + 0.196 + 12 =
    // 81.196.
    EXPECT_NEAR(vc.pitchOfKey(69, 0, false), 69.0 + 17.312340490667562 * std::log(445.0 / 440.0) + 12.0, 1e-4);
    EXPECT_NEAR(vc.pitchOfKey(69, 0, false), 81.196, 0.001);
    EXPECT_FLOAT_EQ(vc.pitchOfKey(60, 0, false), 72.0f);

    float table[128];
    for (int k = 0; k < 128; ++k)
        table[k] = static_cast<float>(k);
    table[60] = 61.5f;
    table[61] = std::nanf("");
    LogCapture log;
    // Loading the table does not select it; that is done by MTunS on the next line.
    vc.setParameterComplex(vc.ownParameterBase() + VC::kTuningTable, table);
    rig.set("MTunS", 1);
    // The entries are pitches in semitones and get the same 12 added as a key does: 61.5 + 12 =
    // 73.5.
    EXPECT_FLOAT_EQ(vc.pitchOfKey(60, 0, false), 73.5f);
    EXPECT_FLOAT_EQ(vc.pitchOfKey(61, 0, false), 73.0f) << "a value that is no pitch stays equal tempered";
    EXPECT_FLOAT_EQ(vc.pitchOfKey(69, 0, false), 81.0f) << "the table wins over the master";

    // With the table deselected and the master stopped, equal temperament is what remains, and key
    // 69 gives 69 + 12 = 81.
    rig.set("MTunS", 0);
    master.running = false;
    rig.set("Drft", 1);
    // The last argument asks for the drift of the voice named by the second, so the same key
    // differs from voice to voice by its offset in the table.
    for (int v : {0, 3, 13})
        EXPECT_FLOAT_EQ(vc.pitchOfKey(69, v, true), 81.0f + VC::kDriftOffsets[v]) << v;
    rig.set("Trsp", 24);
    // Key 120 + 24 = 144 is cut to 127 before the 12 is added. The pitch may therefore reach 139,
    // although the key that indexes the tables never passes 127.
    EXPECT_FLOAT_EQ(vc.pitchOfKey(120, 0, false), 127.0f + 12.0f) << "transposed keys are clamped";
}

TEST(VoiceCircuit, GlideInTimeModeAdvances16OverTheSampleRatePerFourTickRun) {
    Rig rig;
    rig.set("Porta", 100);
    rig.render(4);
    rig.note(60, 100);
    rig.render(4);
    const int v = voiceOfKey(*rig.vc, 60);
    ASSERT_GE(v, 0);
    const float afterOne = rig.vc->voice(v).glideProgress1;
    // A four tick run has 16 control values, and each advances the glide by 1 / 48000 at this
    // setting. The whole glide takes 48000 control values of four frames each, which is four
    // seconds at 48000 frames a second.
    EXPECT_NEAR(afterOne, 16.0f / 48000.0f, 1e-7f);
    rig.render(4);
    EXPECT_NEAR(rig.vc->voice(v).glideProgress1 - afterOne, 16.0f / 48000.0f, 1e-7f);
    // Glide2 at -Glide makes the second glide instant instead of dividing by zero.
    rig.set("Porta2", -100);
    rig.render(4);
    // Progress 1 means that the glide has arrived. The two times add up to 100 - 100 = 0 here, and
    // the row checked below shows that no infinity or NaN came out of it.
    EXPECT_EQ(rig.vc->voice(v).glideProgress2, 1.0f);
    for (int k = 0; k < 16; ++k)
        EXPECT_TRUE(std::isfinite(rig.row(rig.vc->getFirstModulator() + VC::kKeyFollow2)[k]));
}

TEST(VoiceCircuit, GlideStartsFromWhereTheCurrentVoiceIsAndRangeShortensIt) {
    Rig rig;
    rig.set("Mode", 1);
    rig.set("Porta", 20);
    rig.set("PRange", 50);
    rig.render(4);
    rig.note(60, 100);
    // Lets any glide of the first note finish, so the voice stands at pitch 72 when the second
    // note begins.
    rig.renderTicks(2000);
    rig.note(60, 0);
    rig.note(72, 100);
    rig.renderTicks(12);
    const int v = voiceOfKey(*rig.vc, 72);
    ASSERT_GE(v, 0);
    // The new pitch is 84 and the voice stands at 72. With the range at 50 the glide covers half
    // of that distance and starts at 78.
    EXPECT_FLOAT_EQ(rig.vc->voice(v).glideStart1, (84.0f - 72.0f) * 0.5f + 72.0f);
}

TEST(VoiceCircuit, ALongTuningNameIsCutToTheBlocksThirtyOneCharacters) {
    LogCapture log;
    Rig rig;
    const std::string name(60, 'x');
    rig.vc->setParameterComplex(rig.vc->ownParameterBase() + VC::kTuning, name.c_str());
    // 31 characters and the terminating zero fill the field. The table comes next in the block, so
    // a longer copy would overwrite its first entries, which are expected to hold the plain key
    // numbers 0 and 1.
    EXPECT_EQ(std::strlen(rig.vc->voiceBlock()->tuning), 31u);
    EXPECT_EQ(rig.vc->voiceBlock()->tuningTable[0], 0.0f) << "the table behind it is untouched";
    EXPECT_EQ(rig.vc->voiceBlock()->tuningTable[1], 1.0f);
}

TEST(VoiceCircuit, OldPresetsHaveTheirFineTuneDoubled) {
    // Message 89 carries the revision of the preset. Revisions 1 to 2405 double the value from 10
    // to 20, while 2406 and later leave it alone. Revision 0 leaves it alone too, so a plain
    // less-than comparison would not do.
    struct Case { int revision; float expected; };
    for (const Case& c : {Case{1, 20.0f}, Case{2405, 20.0f}, Case{2406, 10.0f}, Case{0, 10.0f}}) {
        Rig rig;
        rig.set("FTun", 10);
        rig.vc->receiveMessage(nullptr, 89, c.revision, nullptr);
        EXPECT_FLOAT_EQ(rig.vc->voiceBlock()->fineTune, c.expected) << c.revision;
    }
}

}  // namespace

namespace {

TEST(VoiceCircuit, CustomModeNamesChooseTheModeByName) {
    // The internal mode follows the name and not the position: legato is fourth counting from 0
    // here but has internal mode 2, and unison has 5. The name whatever matches nothing, so it
    // stays at the mode set just before, which is 1.
    static const char* const kNames[] = {"poly", "unison", "mono", "whatever", "legato"};
    struct Case { int value; int internal; bool mono; };
    for (const Case& c : {Case{0, 0, false}, Case{1, 5, false}, Case{2, 1, true}, Case{3, 1, true}, Case{4, 2, true}}) {
        // Rig engages the circuit in its constructor, so this test uses the plain VoiceRig to give
        // the names first and engage afterwards.
        VoiceRig rig;
        rig.vc->setModeNames(kNames, 5);
        rig.engage();
        rig.render(4);
        rig.set("Mode", 2);  // mono first, so that a name matching none keeps it
        rig.render(4);
        rig.set("Mode", static_cast<float>(c.value));
        rig.render(4);
        EXPECT_EQ(rig.vc->voiceBlock()->internalMode, c.internal) << kNames[c.value];
        EXPECT_EQ(rig.vc->isMonoMode(), c.mono) << kNames[c.value];
    }
    VoiceRig rig;
    rig.vc->setModeNames(kNames, 5);
    rig.engage();
    const AM_ValueName* names = nullptr;
    EXPECT_EQ(rig.vc->getValueStrings(rig.vc->ownParameterBase() + VC::kMode, &names), 5);
    EXPECT_STREQ(names[1], "unison");
    // Five names allow the values 0 to 4.
    EXPECT_EQ(rig.vc->getParameterInfo(rig.vc->ownParameterBase() + VC::kMode)->maxValue, 4.0f);
}

TEST(VoiceCircuit, TheVoiceCountListGivesExplicitCounts) {
    VoiceRig rig;
    // Chosen before engage, like the mode names, so the parameter has its list of counts from the
    // first run on.
    rig.vc->useVoiceCountList(true);
    rig.engage();
    rig.render(4);
    EXPECT_EQ(rig.vc->scheduler().numVoices, 8) << "the default value 5 is the name \"8\"";
    rig.set("Voices", 7);
    rig.set("Voicing", 4);
    rig.render(4);
    EXPECT_EQ(rig.vc->scheduler().numVoices, 4) << "\"16\" / 4";
    const AM_ValueName* names = nullptr;
    EXPECT_EQ(rig.vc->getValueStrings(rig.vc->ownParameterBase(), &names), 8);
    EXPECT_STREQ(names[7], "16");
}

}  // namespace

namespace {

TEST(VoiceCircuit, KeyFollowCarriesPitchBendFineTuneAndStackOffsets) {
    // A wheel at 1 bends up by PB, 2 semitones, and at -1 down by PBD, 12 semitones. The fine tune
    // is in hundredths of a semitone, so 50 gives 0.5.
    struct Case { float wheel; float fine; float expectedSemitones; };
    for (const Case& c : {Case{1.0f, 0.0f, 2.0f}, Case{-1.0f, 0.0f, -12.0f}, Case{0.0f, 50.0f, 0.5f}}) {
        Rig rig;
        // Without smoothing the wheel reaches its value within one run, so the bend is complete
        // before the note is played.
        rig.info().midiSmoothing = 0;
        rig.set("PB", 2);
        rig.set("PBD", 12);
        rig.set("FTun", c.fine);
        rig.set("Voicing", 2);
        rig.set("Vc2", 0.25f);
        rig.event(2, 0, c.wheel);
        rig.render(4);
        rig.render(4);
        rig.note(60, 100);
        rig.render(4);
        const int kf = rig.vc->getFirstModulator() + VC::kKeyFollow;
        // The current voice is the stack's second voice (poly: the last started).
        const VC::VoiceRecord& r = rig.vc->voice(rig.vc->voiceBlock()->currentVoice);
        // Which voice of the stack is the current one is read from its record and not assumed, as
        // Vc2 shifts the second voice alone.
        const float offset = r.pendingStackIndex == 1 ? 0.25f : 0.0f;
        // Undoes the scaling of the row, which holds (pitch - 64) / 64. With the wheel up on the
        // second voice the pitch is 72 + 0.25 + 2 = 74.25, and the row holds about 0.160.
        EXPECT_NEAR(rig.row(kf)[15] * 64.0f + 64.0f, 72.0f + offset + c.expectedSemitones, 1e-4f) << c.wheel;
    }
}

}  // namespace

namespace {

TEST(VoiceCircuit, TheResetAfterAPresetLoadKeepsSoundingVoices) {
    for (bool postLoad : {true, false}) {
        Rig rig;
        rig.note(60, 100);
        rig.render(4);
        ASSERT_EQ(soundingVoices(*rig.vc), 1);
        rig.vc->setPostLoadReset(postLoad);
        rig.vc->prepare();
        // The flag is set back after prepare, so the exception covers this one reset. Without the
        // flag the same call silences the voice.
        rig.vc->setPostLoadReset(false);
        EXPECT_EQ(soundingVoices(*rig.vc), postLoad ? 1 : 0) << postLoad;
    }
}

}  // namespace

namespace {

TEST(VoiceCircuit, ANoteWhoseReleaseWasLostIsReleasedAsHanging) {
    LogCapture log;
    Rig rig;
    rig.note(60, 100);
    rig.render(4);
    const int v = voiceOfKey(*rig.vc, 60);
    ASSERT_GE(v, 0);
    rig.vc->scheduler().reset();  // the scheduler forgets the note; its release finds nothing
    rig.note(60, 0);
    rig.render(4);
    EXPECT_TRUE(log.contains("Found a hanging note. Releasing it!"));
    // The block that finds the hanging note logs it, and the gate is checked after one further
    // block.
    rig.render(4);
    EXPECT_EQ(rig.vc->voice(v).gated, 0);
    // A release that is merely waiting in the scheduler is no hang.
    LogCapture quiet;
    // The newer capture has replaced the first one as the tap, so it sees just the messages from
    // here on, and the hanging note reported above cannot spoil the check.
    rig.note(64, 100);
    rig.render(4);
    // The note is four ticks old, 64 frames, so its release has to wait for the 128 frame minimum.
    // During that time the key is up while the voice is still gated, which looks like a hanging
    // note unless the waiting release is taken into account.
    rig.note(64, 0);
    rig.renderTicks(40, 1);
    EXPECT_FALSE(quiet.contains("hanging"));
}

}  // namespace

namespace {

TEST(VoiceCircuit, ReducedConfigurationsOfferFewerParametersAndSources) {
    struct Case { bool threeModes; bool reduced; int parameters, sources; float modeMax; };
    // The reduced forms have 15 parameters in place of 29. Choosing three modes lowers the highest
    // mode from 3 to 2, so duo is gone, and the reduced form with three modes has one source fewer
    // than the other reduced form.
    for (const Case& c : {Case{false, true, 15, 5, 3}, Case{true, true, 15, 4, 2}, Case{true, false, 29, 8, 2}}) {
        AM_VoiceCircuitMin vc(nullptr);
        vc.useCompactParameters();
        if (c.threeModes)
            vc.useThreeModes(c.reduced);
        else
            vc.useConstantSource(c.reduced);
        EXPECT_EQ(vc.getNumParameters(false) - vc.ownParameterBase(), c.parameters);
        EXPECT_EQ(vc.getModulatorCount(), c.sources);
        EXPECT_EQ(vc.getParameterInfo(vc.ownParameterBase() + VC::kMode)->maxValue, c.modeMax);
        // One past the last parameter has to give null, so a caller that walks the indexes finds
        // the end of the shorter list as well.
        EXPECT_EQ(vc.getParameterInfo(vc.ownParameterBase() + c.parameters), nullptr);
    }
}

}  // namespace

namespace {

// A bypassable voice module that nothing modulates: it halves the voices' sum.
class HalfModule : public AM_AudioObject {
public:
    // The flag gives the module an Active parameter, with which the tests switch it off and on.
    explicit HalfModule(AM_AudioMan* owner) : AM_AudioObject(owner, "VCF1: Filter1") {
        categoryMask_ |= AM_Kind::kHasActiveParameter;
    }
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 0; }
    // The first argument points to the first tick of the run and the second to the number of
    // ticks. At 16 frames a tick, start 1 and length 2 cover frames 16 to 47 of the 64 in a
    // channel. The bus is scaled in place, so the module has to come after whatever fills it.
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        float* bus = h->channelBuffers + 64 * record->outputChannel;
        for (int32_t f = 16 * *p; f < 16 * (*p + *q); ++f)
            bus[f] *= 0.5f;
    }
    // With quarter, the routine chosen (at the circuit's next refresh) takes a quarter instead.
    bool quarter = false;
    AM_ProcessCallback getProcessCallback(AM_HostInfo* h) override {
        return quarter ? &quarterRoutine : AM_AudioObject::getProcessCallback(h);
    }
    // Static because a routine is handed out as a plain function pointer without an object; what
    // it needs comes from the record and the host info.
    static void quarterRoutine(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) {
        float* bus = h->channelBuffers + 64 * record->outputChannel;
        for (int32_t f = 16 * *p; f < 16 * (*p + *q); ++f)
            bus[f] *= 0.25f;
    }
};

// The circuit's block holds the published run list from block to block, one reader, and takes
// a newly published one at its next block, giving the old one back to the writers.
TEST(VoiceCircuit, ABlockHoldsThePublishedRunListAndTakesANewOneAtTheNextBlock) {
    Rig rig;
    rig.note(60, 100);
    // Returns the published list and how many others read it. The probe is itself counted while it
    // looks, so one is taken off.
    auto readers = [&rig] {
        AM_CircuitObject::RunListReader probe(*rig.vc);
        return std::pair{probe.get(), probe->readers.load() - 1};
    };
    // More new lists than the writers' pool holds: a hold not given back would leave the
    // writers without a free list.
    for (int round = 0; round < 12; ++round) {
        rig.render(4);
        const auto [held, heldReaders] = readers();
        EXPECT_EQ(heldReaders, 1) << round;
        // The module count is unchanged, yet setting it publishes a new list, which is all this
        // test needs.
        rig.vc->setRunCount(rig.vc->getModuleCount());
        const auto [published, publishedReaders] = readers();
        ASSERT_NE(published, held) << round;
        EXPECT_EQ(publishedReaders, 0) << round << ": not taken before the next block";
        EXPECT_EQ(held->readers.load(), 1) << round << ": the old list stays held until then";
        rig.render(4);
        EXPECT_EQ(held->readers.load(), 0) << round << ": given back";
        EXPECT_EQ(readers().second, 1) << round;
    }
}

TEST(VoiceCircuit, AVoiceModuleSwitchedOffFadesOnEveryVoiceRunAndThenStops) {
    VoiceRig rig;
    auto* half = new HalfModule(&rig);
    rig.vc->add(half);  // after the mixer, on its sum
    rig.engage();
    rig.set("Trsp", 0);
    rig.set("Drft", 0);
    rig.render(4);
    // Nothing modulates the module, so its use count is 0. The test depends on this, as the fade
    // has to work on the path that calls the routine directly.
    ASSERT_FALSE(half->isInUse()) << "the module runs straight through its routine";
    rig.note(60, 100);
    rig.note(64, 100);
    for (int b = 0; b < 8; ++b)
        rig.render(4);
    const AM_ModuleRecord* record = rig.vc->getRecord(rig.vc->findRecord(half));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->fading, 0);

    // The halving module is the one module here that adds a parameter in front, so the circuit's
    // first parameter is its Active.
    rig.setParameter(rig.vc->getFirstParameterIndex(), 0.0f);  // its "Active"
    rig.render(4);
    // The share of the fade that one frame covers. The length is cut to whole frames first, so the
    // step is derived from that count and not from the seconds.
    const float step = 1.0f / static_cast<float>(static_cast<int>(AM_ModuleRecord::kFadeSeconds * 48000.0f));
    EXPECT_EQ(record->fading, 1);
    // Each voice's run takes the fade on from where the voice before left it: two voices, 2 x 64 steps.
    EXPECT_NEAR(record->fadeLevel, 128.0f * step, 1e-5f);
    for (int b = 0; b < 80; ++b)
        rig.render(4);
    EXPECT_EQ(record->fading, 0) << "the fade has ended";
    // Level 1 means that the module is fully bypassed and level 0 that its output is heard in
    // full. The enabled flag goes away only when the level has arrived at 1, since clearing it
    // earlier would break the fade off with a jump.
    EXPECT_EQ(record->fadeLevel, 1.0f);
    EXPECT_EQ(record->flags & AM_ModuleRecord::kEnabled, 0);

    // Switched on again: enabled at once, and fading back towards the module's output.
    rig.setParameter(rig.vc->getFirstParameterIndex(), 1.0f);
    rig.render(4);
    EXPECT_EQ(record->flags & AM_ModuleRecord::kEnabled, AM_ModuleRecord::kEnabled);
    EXPECT_EQ(record->fading, 1);
    // Fading in runs the same steps downwards from 1, again 2 x 64 of them in the first block.
    EXPECT_NEAR(record->fadeLevel, 1.0f - 128.0f * step, 1e-5f);
    for (int b = 0; b < 80; ++b)
        rig.render(4);
    EXPECT_EQ(record->fading, 0);
    EXPECT_EQ(record->fadeLevel, 0.0f);
}

}  // namespace

namespace {

// The circuit's own block routine, run as the main loop runs it, without the main loop's takes
// of the circuit's sources after it: what the circuit leaves in the per-block record, and the
// voices' records as the voice loop leaves them.
std::vector<float> renderCircuit(VoiceRig& rig, int32_t ticks) {
    // Returns one flat row of floats: the samples of the bus, the source values, the rows, the
    // current voice and six fields of each voice. The integers are turned into floats so that two
    // takes can be compared word by word.
    AM_HostInfo& h = rig.info();
    // The rows are marked as unwritten first, so a row that one way of running writes and another
    // leaves alone shows up as a difference.
    std::fill(h.modulationValues, h.modulationValues + 16 * VoiceRig::kRows, AM_HostInfo::kUnwrittenRow);
    AM_ModuleRecord* record = rig.main->getRecord(rig.main->findRecord(rig.vc));
    int32_t p = 0, q = ticks;
    record->callback(&p, &q, record, &h);
    // The callback is called directly here, so the clock has to be advanced by hand for the next
    // block.
    h.tickCount += static_cast<uint64_t>(ticks);
    std::vector<float> words(rig.bus(VoiceRig::kSum), rig.bus(VoiceRig::kSum) + 16 * ticks);
    words.insert(words.end(), std::begin(h.rowValues), std::end(h.rowValues));
    words.insert(words.end(), h.modulationValues, h.modulationValues + 16 * VoiceRig::kRows);
    words.push_back(static_cast<float>(h.currentVoice));
    for (int32_t v = 0; v < VC::kVoices; ++v) {
        const VC::VoiceRecord& r = rig.vc->voice(v);
        for (int32_t field : {r.state, r.gated, r.ticksTillNextEvent, r.pendingVelocity, r.releaseCountdown,
                              rig.vc->ticksSinceGateOff(v)})
            words.push_back(static_cast<float>(field));
    }
    return words;
}

struct CircuitTake {
    std::vector<std::vector<float>> blocks;  // samples, source values, rows and voices, block by block
    std::vector<uint64_t> plans;             // plans made so far, block by block
};

// Plays a fixed script in which each action depends on the block number alone, so takes made in
// different run modes can be compared block by block. The script is long enough to pass through
// steals, releases, mode changes, fades, a hanging note and new routines.
CircuitTake playCircuit(VC::RunMode mode) {
    VoiceRig rig;
    auto* half = new HalfModule(&rig);
    rig.vc->add(half);
    rig.engage();
    rig.set("Trsp", 0);
    rig.set("Drft", 0);
    // Modules that nothing modulates run straight through their routines.
    for (AM_AudioObject* m : {static_cast<AM_AudioObject*>(rig.env), static_cast<AM_AudioObject*>(rig.tone),
                              static_cast<AM_AudioObject*>(rig.mix)})
        m->changeUseCount(false);
    rig.render(4);
    // Set after the first run, so the circuit starts the same way in each mode and the comparison
    // covers the blocks that follow.
    rig.vc->setRunMode(mode);
    CircuitTake take;
    const int32_t halfPosition = rig.vc->findRecord(half);
    for (int32_t b = 0; b < 260; ++b) {
        if (b < 60 && b % 3 == 0)
            rig.note(40 + (b * 5) % 40, 30 + b, (b * 7) % 64);  // 20 notes: the last ones steal
        // These release keys 45 and 65 in turn. The offset goes up to 63 frames while a block with
        // b % 4 == 1 is two ticks long, 32 frames, so some releases fall due in a later block.
        if (b >= 20 && b < 80 && b % 4 == 1)
            rig.note(40 + ((b - 20) * 5) % 40, 0, (b * 11) % 64);
        if (b == 70)
            rig.setParameter(rig.vc->getFirstParameterIndex(), 0.0f);  // the halving module fades out
        if (b == 100)
            rig.setParameter(rig.vc->getFirstParameterIndex(), 1.0f);
        if (b == 120) {
            rig.set("Mode", 1);  // mono
            rig.set("Voicing", 2);
        }
        if (b == 125)
            rig.note(60, 100, 5);
        // A held note's stack taken over by the next note's (its slots visited first).
        if (b == 128)
            rig.note(64, 100, 20);
        if (b == 132)
            rig.note(64, 0, 2);
        if (b == 140)
            rig.note(60, 0, 9);  // released: the gate's countdown runs out
        // Records written from outside between blocks: switched off and on without a fade, and
        // a byte that changes the plan but not the sound.
        if (b == 230)
            rig.set("Mode", 0);
        if (b == 235)
            rig.note(72, 90, 3);
        // The scheduler forgets the note, whose release then finds nothing: a hanging note.
        if (b == 240)
            rig.vc->scheduler().reset();
        // The reset at block 240 removed the note started at 235, so no waiting event explains
        // this release.
        if (b == 244)
            rig.note(72, 0, 7);
        // Records written from outside between blocks: switched off and on without a fade, and
        // a byte that changes the plan but not the sound.
        if (b == 30 || b == 38)
            rig.vc->getRecord(halfPosition)->flags ^= AM_ModuleRecord::kEnabled;
        if (b == 252)
            rig.vc->getRecord(halfPosition)->spare ^= 1;
        // Another routine for the same record: a new run list, the records as they were.
        if (b == 160 || b == 200) {
            // The quarter routine runs from block 160, and the halving one comes back at 200. The
            // flag is read when the routine is chosen, so it has no effect without the refresh
            // requested next.
            half->quarter = b == 160;
            rig.vc->requestCallbackRefresh(nullptr);
        }
        // Runs of one to four ticks in turn, so plans and fades have to cope with lengths that
        // change at each block.
        take.blocks.push_back(renderCircuit(rig, 1 + b % 4));
        take.plans.push_back(rig.vc->plansMade());
    }
    return take;
}

TEST(VoiceCircuit, PlannedRunsLeaveWhatTheGeneralModuleRunLeaves) {
    const auto reference = playCircuit(VC::RunMode::kReference).blocks;
    const auto compared = playCircuit(VC::RunMode::kCompared);
    for (VC::RunMode mode : {VC::RunMode::kAfresh, VC::RunMode::kCompared, VC::RunMode::kPlanned}) {
        const char* name = mode == VC::RunMode::kPlanned    ? "kept"
                           : mode == VC::RunMode::kCompared ? "compared"
                                                            : "afresh";
        // The compared take is also needed for the plan counts below, so it is played once and
        // used twice.
        const auto played = mode == VC::RunMode::kCompared ? compared : playCircuit(mode);
        const auto& take = played.blocks;
        ASSERT_EQ(take.size(), reference.size());
        // The comparison is by bits, so 0 and -0 count as different and equal NaN patterns as the
        // same. A tolerance would hide steps done in another order.
        for (size_t b = 0; b < take.size(); ++b) {
            ASSERT_EQ(take[b].size(), reference[b].size());
            for (size_t k = 0; k < take[b].size(); ++k)
                ASSERT_EQ(std::memcmp(&take[b][k], &reference[b][k], sizeof(float)), 0)
                    << name << " plans, block " << b << ", word " << k << ": " << take[b][k] << " vs "
                    << reference[b][k];
        }
    }
    // Kept plans that trust the records' change count are remade exactly when a byte for byte
    // compare of the records remakes them.
    const auto kept = playCircuit(VC::RunMode::kPlanned);
    // Counted from the first block on, so what was made before the recording does not matter. A
    // kept plan that missed a change would fall behind the compared one here, even in a block that
    // sounds the same.
    for (size_t b = 0; b < kept.plans.size(); ++b)
        ASSERT_EQ(kept.plans[b] - kept.plans[0], compared.plans[b] - compared.plans[0]) << "block " << b;
    EXPECT_GT(compared.plans.back(), compared.plans[0] + 4) << "the table of changes remakes the plans";
    double level = 0.0;
    for (const auto& block : reference)
        for (float x : block)
            level = std::max(level, static_cast<double>(std::fabs(x)));
    EXPECT_GT(level, 0.1);
}

// Where the block's rows end inside the circuit's own sources, a voice writes the rows there are,
// as it writes them with all of its rows, and none of its own past the last one.
TEST(VoiceCircuit, RowsEndingInsideTheVoiceSourcesAreWrittenUpToTheirEnd) {
    // The cut is the number of the circuit's own sources that still have a row, so the first
    // missing row is own + cut. The cuts fall just after the pressure, just after the key follow,
    // and just before the stack voice.
    for (const int32_t cut : {VC::kPressure + 1, VC::kKeyFollow + 1, static_cast<int32_t>(VC::kStackVoice)}) {
        Rig full, part;
        const int32_t own = part.vc->getFirstModulator();
        part.info().modulationRowCount = own + cut;
        ASSERT_LT(own + cut, VoiceRig::kRows);
        // Both rigs get the same notes at the same offsets, so the number of rows is the one
        // difference between them.
        for (Rig* rig : {&full, &part}) {
            rig->note(60, 100);
            rig->note(67, 90, 5);
        }
        for (int32_t block = 0; block < 24; ++block) {
            if (block == 12)
                for (Rig* rig : {&full, &part}) {
                    rig->note(60, 0);
                    rig->note(72, 80, 3);
                }
            // Lengths of 4, 1 and 3 ticks in turn, so the ends of both full and partial sections
            // are met.
            const int32_t ticks = block % 3 == 0 ? 4 : block % 3 == 1 ? 1 : 3;
            full.render(ticks);
            part.render(ticks);
            // Past these values the section was not rendered in this run, so they are all that is
            // compared in the rows that exist.
            const int32_t values = 4 * ticks;
            for (int32_t row = own; row < own + cut; ++row)
                ASSERT_EQ(std::memcmp(part.row(row), full.row(row), sizeof(float) * static_cast<size_t>(values)), 0)
                    << "rows end at " << cut << ", block " << block << ", row " << row - own;
            // The row of the stack voice is included, so the loop has at least one row to check
            // even with the last cut.
            for (int32_t row = own + cut; row <= own + VC::kStackVoice; ++row)
                for (int32_t k = 0; k < 16; ++k)
                    ASSERT_EQ(part.row(row)[k], AM_HostInfo::kUnwrittenRow)
                        << "rows end at " << cut << ", block " << block << ", row " << row - own << " written";
        }
        // The tone follows the key through its row: with that row there, it sounds as before.
        ASSERT_EQ(part.sum.size(), full.sum.size());
        // With the cut after the pressure the key follow has no row, so the tone cannot be
        // expected to match and the samples are not compared.
        if (cut > VC::kKeyFollow) {
            EXPECT_EQ(std::memcmp(part.sum.data(), full.sum.data(), sizeof(float) * full.sum.size()), 0) << cut;
        }
    }
}

}  // namespace
