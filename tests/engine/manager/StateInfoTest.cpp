// State text round trips, the two-step state cache, the load fade, preset names and the
// per-instance start-up of the audio manager.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/manager/StateRig.h"
#include "engine/messages/AM_PreferencesAudio.h"
#include "engine/params/AM_ParaMan.h"
#include "support/LogCapture.h"

namespace {

using namespace vexa_state_test;
using vexa_test::LogCapture;

// Takes an engine through saving and loading its state text, the prepare and fetch cache, the mute
// and ramp after a load, preset names and loadPreferences. The fixture sets the plug-in id before
// it engages the engine at 48 kHz. The start-up tests build their engines themselves, because what
// an engine does there depends on whether another one started before it. Results are read from
// parameter values, returned text, the fade gain and captured log lines, so the wording of those
// log lines is part of what is tested.
class StateInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.setPlugInID(kPlugInId);
        engine.engageAt48k();
    }
    StateProduct engine;
};

TEST_F(StateInfoTest, StateTextRoundTripsThroughAnUnterminatedCopy) {
    engine.setValue(0, 12.5f);
    engine.setValue(1, 3.0f);
    const std::string saved = engine.state();
    ASSERT_FALSE(saved.empty());
    EXPECT_NE(saved.find("Tune"), std::string::npos);

    // Both values move away from the saved ones first; otherwise the checks after the load would
    // pass even if it changed nothing.
    engine.setValue(0, -40.0f);
    engine.setValue(1, 0.0f);
    // The host's bytes end exactly at the size: no NUL, and garbage right behind them.
    std::vector<char> bytes(saved.begin(), saved.end());
    // A load that ignored the size could pick up Tune=9 from these bytes, so reading 12.5
    // afterwards shows that it stopped at saved.size().
    bytes.insert(bytes.end(), {'T', 'u', 'n', 'e', '=', '9'});
    EXPECT_TRUE(engine.setStateInfo(bytes.data(), static_cast<int32_t>(saved.size()), 1));
    EXPECT_FLOAT_EQ(engine.value(0), 12.5f);
    EXPECT_FLOAT_EQ(engine.value(1), 3.0f);
    // Comparing the whole text also covers the entries that the two value checks leave out.
    EXPECT_EQ(engine.state(), saved);
}

TEST_F(StateInfoTest, ExtraTextBecomesTheFirstLine) {
    int32_t size = 0;
    const char* text = engine.getStateInfo(&size, 1, "#pgm=Lead");
    ASSERT_NE(text, nullptr);
    // Ten characters are the nine of the extra text plus the line break that the engine adds.
    EXPECT_EQ(std::string(text, 10), "#pgm=Lead\n");
}

TEST_F(StateInfoTest, StatesThatCannotBeLoadedAreRefused) {
    LogCapture log;
    EXPECT_FALSE(engine.setStateInfo(nullptr, 10, 1));
    EXPECT_FALSE(engine.setStateInfo("Tune=1", 0, 1));
    EXPECT_FALSE(engine.setStateInfo("Tune=1", -5, 1));
    // Each of the three calls logs the same line: a null pointer despite a size of 10, a size of 0
    // and a negative size.
    EXPECT_EQ(log.occurrences("setStateInfo: no state to load"), 3);
}

TEST_F(StateInfoTest, PrepareAndFetchHandOutOneCopy) {
    LogCapture log;
    engine.setValue(0, 7.0f);
    int32_t expectedSize = 0;
    // The text is copied into a string at once, so the comparison below does not depend on how
    // long the returned pointer stays valid.
    const std::string expected = [&] {
        const char* t = engine.getStateInfo(&expectedSize, 1, nullptr);
        return std::string(t, static_cast<size_t>(expectedSize));
    }();
    EXPECT_EQ(engine.prepareStateInfo(nullptr), expectedSize);
    // A later change does not reach the prepared copy.
    engine.setValue(0, 50.0f);
    int32_t size = -1;
    const char* fetched = engine.fetchStateInfo(&size);
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(size, expectedSize);
    EXPECT_EQ(std::string(fetched, static_cast<size_t>(size)), expected);
    // The reported size leaves out the terminator, so the byte at that index must still be
    // readable and zero.
    EXPECT_EQ(fetched[size], '\0');
    // One prepare followed by one fetch is the regular order and leaves no phase warning; the
    // steps below break that order on purpose.
    EXPECT_FALSE(log.has("stateInfoCachePhase"));

    // A second fetch is out of phase but still gets the same copy.
    int32_t again = 0;
    // This compares pointers, not text: the first fetch must neither release nor rebuild the
    // buffer.
    EXPECT_EQ(engine.fetchStateInfo(&again), fetched);
    EXPECT_EQ(again, expectedSize);
    EXPECT_TRUE(log.has("stateInfoCachePhase not 1 during fetch"));

    // Two prepares in a row: logged, the second replaces the cache.
    engine.prepareStateInfo(nullptr);
    engine.prepareStateInfo(nullptr);
    EXPECT_TRUE(log.has("stateInfoCachePhase not 0 during prepare"));
    // Value 0 became 50 after the first prepare, so finding 50 shows that the cache no longer
    // holds the copy made at 7.
    EXPECT_NE(std::string(engine.fetchStateInfo(&size)).find("50"), std::string::npos);
}

TEST(StateInfoCacheTest, FetchWithoutPrepareIsEmpty) {
    StateProduct engine;
    engine.engageAt48k();
    LogCapture log;
    // Starting at 99 proves that the 0 below was written by the fetch.
    int32_t size = 99;
    EXPECT_EQ(engine.fetchStateInfo(&size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(log.has("stateInfoCachePhase not 1 during fetch"));
    EXPECT_TRUE(log.has("stateInfoCache was empty during fetchStateInfo"));
}

TEST_F(StateInfoTest, ALoadMutesTheOutputAndFadesBackIn) {
    std::vector<float> l, r;
    // These blocks let the start-up fade finish. The test needs full gain and a sound above zero
    // as its reference level.
    for (int i = 0; i < 4; ++i)
        engine.block(64, l, r);
    ASSERT_EQ(engine.getFadeGain(), 1.0f);
    const float before = std::fabs(l.back());
    ASSERT_GT(before, 0.0f);

    const std::string text = engine.presetWith(20.0f, 1.0f);
    ASSERT_TRUE(engine.setStateInfo(text.data(), static_cast<int32_t>(text.size()), 1));

    // Silent (but for the decaying tail of the last sample) for the first blocks, then a ramp
    // that rises block by block back to full level.
    for (int b = 0; b < 3; ++b) {
        engine.block(64, l, r);
        EXPECT_EQ(engine.getFadeGain(), 0.0f) << "block " << b;
        for (float s : l)
            EXPECT_LE(std::fabs(s), before) << "block " << b;
    }
    // Starting at 0 also pins the length of the mute: the gain is 0 after three blocks, and the
    // fourth must already lift it above 0.
    float last = 0.0f;
    int blocks = 0;
    // The limit of 200 blocks ends the loop if the gain never reaches 1; the check behind it then
    // fails instead of the test hanging.
    while (engine.getFadeGain() < 1.0f && blocks < 200) {
        engine.block(64, l, r);
        EXPECT_GT(engine.getFadeGain(), last);
        last = engine.getFadeGain();
        ++blocks;
    }
    EXPECT_EQ(engine.getFadeGain(), 1.0f);
    EXPECT_GT(blocks, 10);  // a ramp, not a jump
    EXPECT_FLOAT_EQ(engine.value(0), 20.0f);
}

TEST_F(StateInfoTest, LoadsWhileTheAudioThreadRenders) {
    // Both texts are made before the audio thread starts, because presetWith changes the engine's
    // values for a moment.
    const std::string a = engine.presetWith(11.0f, 1.0f), b = engine.presetWith(22.0f, 2.0f);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> l, r;
        while (!stop.load()) {
            engine.block(64, l, r);
            blocks.fetch_add(1);
        }
    });
    // Waiting for the first rendered block keeps the loads from finishing before the thread has
    // even started.
    while (blocks.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 20; ++i) {
        const std::string& text = i % 2 == 0 ? a : b;
        // EXPECT and not ASSERT: an early return would destroy a std::thread that is still
        // joinable, which terminates the process.
        EXPECT_TRUE(engine.setStateInfo(text.data(), static_cast<int32_t>(text.size()), 1));
    }
    stop = true;
    // The thread uses engine, stop and blocks by reference, so it must end before they go out of
    // scope. The last pass, i = 19, loads b, which leaves 22.
    audio.join();
    EXPECT_FLOAT_EQ(engine.value(0), 22.0f);
}

TEST_F(StateInfoTest, PresetNamesLoseTheirExtensions) {
    struct Case { const char* stored; const char* shown; };
    // Known extensions come off repeatedly and only in lower case: Two.fxp.h2p loses both, while
    // Arp.H2P stays whole. A leading dot alone does not decide the result, since .x and ..hidden
    // turn into initialize but .ab is kept.
    const Case cases[] = {
        {"Lead.h2p", "Lead"},       {"Pad.fxb", "Pad"},       {"Bass.nksf", "Bass"},
        {"Keys.wav", "Keys.wav"},   {"", "initialize"},        {".x", "initialize"},
        {"..hidden", "initialize"}, {".ab", ".ab"},            {"Arp.H2P", "Arp.H2P"},
        {"Two.fxp.h2p", "Two"},
    };
    for (const Case& c : cases) {
        engine.setPresetName(c.stored);
        EXPECT_EQ(engine.presetFileName(), c.shown) << c.stored;
    }

    // Longer than the parameter holds: cut, never refused.
    LogCapture log;
    const std::string longName(300, 'n');
    engine.setPresetName((longName + ".h2p").c_str());
    const std::string shown = engine.presetFileName();
    EXPECT_FALSE(shown.empty());
    // presetFileName reads into 128 bytes, so a length below 64 comes from the engine's own cut
    // and not from the helper's buffer.
    EXPECT_LT(shown.size(), 64u);
    EXPECT_EQ(shown, std::string(shown.size(), 'n'));
    EXPECT_FALSE(log.has("too long"));

    // A small buffer is cut and terminated.
    engine.setPresetName("Strings.h2p");
    // The array holds no NUL beforehand, so the end of "Str" must be written by getPresetName:
    // three letters and the terminator fill the four bytes.
    char small[4] = {'x', 'x', 'x', 'x'};
    engine.getPresetName(small, sizeof(small));
    EXPECT_STREQ(small, "Str");
}

TEST_F(StateInfoTest, ImportIsOnlyLogged) {
    LogCapture log;
    engine.importStateInfo();
    EXPECT_TRUE(log.contains("Call to deprecated method AM_AudioMan::importStateInfo()"));
}

// ---- start-up ----

class LoadPreferencesTest : public ::testing::Test {
protected:
    // The start-up runs once per engine: from engage, or here for an engine whose engage leaves
    // it out.
    static void start(StateProduct& engine, LogCapture& log) {
        engine.setPlugInID(kPlugInId);
        // Comparing counts instead of looking for the line keeps this right when the log already
        // holds it from an earlier engine.
        const int before = log.occurrences("loadPreferences() - VexaKT");
        engine.engageAt48k();
        if (log.occurrences("loadPreferences() - VexaKT") == before)
            engine.loadPreferences();
    }
    // As a fixture member the folder exists before the test body creates an engine and outlives
    // the engines that are local to it.
    DataFolder data;
};

TEST_F(LoadPreferencesTest, FirstAndLaterInstances) {
    std::string defaultPreset;
    {
        // A throwaway engine makes the preset texts. It is gone before default.h2p is written and
        // before the log starts, so the counts below belong to first alone.
        StateProduct maker;
        maker.engageAt48k();
        defaultPreset = maker.presetWith(33.0f, 2.0f);
        data.write(data.midiPrograms() / "a.h2p", maker.presetWith(10.0f, 1.0f));
    }
    data.write(data.userPresets() / "default.h2p", defaultPreset);

    LogCapture log;
    auto first = std::make_unique<StateProduct>();
    start(*first, log);
    EXPECT_TRUE(log.has("loadPreferences() - VexaKT"));
    EXPECT_EQ(log.occurrences("void AM_AudioMan::createMidiPrograms()"), 1);
    EXPECT_EQ(log.occurrences("getMidiAssignPath(): '"), 1);
    EXPECT_EQ(log.occurrences("READING midiAssignFile"), 1);
    // The product's audio preferences reach the engine's options ("SmoothMidiCtrls" LIGHT).
    EXPECT_EQ(first->getOption(4), 1);
    ASSERT_NE(first->getPreferencesAudio(), nullptr);
    // This change goes through first but shows up in second: option 4 is 1 for first above and 0
    // for second after its own start-up.
    ASSERT_NE(first->getPreferencesAudio()->installValue("SmoothMidiCtrls", "OFF"), nullptr);
    EXPECT_FLOAT_EQ(first->value(0), 33.0f);  // default.h2p
    // The buffer is filled beforehand so that the empty string below must come from the call.
    char folder[64] = "untouched";
    first->getPresetFolder(folder, sizeof(folder));
    EXPECT_STREQ(folder, "");
    char name[64] = {};
    EXPECT_TRUE(first->getMidiProgramName(0, 0, name, sizeof(name)));
    // The name joins the two indexes, 0 and 0, with the file name a.h2p without its extension.
    EXPECT_STREQ(name, "0:0 a");

    log.clear();
    // The engine in first is still alive here, so this one starts as a later instance and must not
    // build the programs or read the MIDI assignments again.
    StateProduct second;
    start(second, log);
    EXPECT_TRUE(log.has("loadPreferences() - VexaKT"));
    EXPECT_FALSE(log.has("createMidiPrograms"));
    EXPECT_FALSE(log.has("getMidiAssignPath"));
    EXPECT_FALSE(log.has("READING midiAssignFile"));
    EXPECT_EQ(second.getOption(4), 0);
    EXPECT_FLOAT_EQ(second.value(0), 33.0f);
    // The programs are shared.
    EXPECT_TRUE(second.getMidiProgramName(0, 0, name, sizeof(name)));
    EXPECT_STREQ(name, "0:0 a");
}

TEST(LoadPreferencesIdentityTest, AnEngineWithoutProductIdentityDoesNothing) {
    StateProduct engine;
    std::strcpy(engine.getProcessDescription()->folderName, "AM_Plugin");
    engine.engageAt48k();
    // The capture starts after engaging, so the empty log speaks for loadPreferences and
    // writeMidiBankCache alone.
    LogCapture log;
    engine.loadPreferences();
    engine.writeMidiBankCache();
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
