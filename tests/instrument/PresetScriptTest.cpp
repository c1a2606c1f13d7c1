// Script code in presets, run by the instrument while it reads them: what a script sets stays
// set, tree messages read one module's section, scripts reach an oscillator's wave table, and
// hostile code neither holds up the load nor fills the log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/AM_Log.h"
#include "engine/params/AM_ParaMan.h"
#include "instrument/AM_OfflineRender.h"
#include "instrument/HostilePresets.h"
#include "synth/oscillator/CurveOsc.h"

using vexa_hostile_test::withCodeAfterVoiceSection;

namespace {

struct Instrument {
    AM_OfflineRender offline;
    std::string sound;  // the starting sound's text
    Instrument() {
        offline.engine().loadDefaultPreset(nullptr);
        int32_t size = 0;
        const char* text = offline.engine().getStateInfo(&size, 0, nullptr);
        sound.assign(text, static_cast<size_t>(size));
        sound = sound.substr(0, sound.find('\0'));
    }
    VexaKT& engine() { return offline.engine(); }
    bool load(const std::string& text, int32_t mode = 0) {
        return engine().setStateInfo(text.data(), static_cast<int32_t>(text.size()), mode);
    }
    float value(const char* module, const char* parameter) {
        const int32_t index = offline.parameterIndex(module, parameter);
        EXPECT_GE(index, 0) << module << ":" << parameter;
        return index >= 0 ? engine().getParameterValue(index) : -12345.0f;
    }
    void set(const char* module, const char* parameter, float v) {
        ASSERT_TRUE(offline.setParameter(module, parameter, v)) << module << ":" << parameter;
    }
};

// The text without the line "key=..." of the named section.
std::string withoutLine(std::string text, const char* section, const char* key) {
    const size_t start = text.find(std::string("#cm=") + section + "\n");
    const size_t at = text.find(std::string("\n") + key + "=", start);
    if (start == std::string::npos || at == std::string::npos)
        return text;
    return text.erase(at + 1, text.find('\n', at + 1) - at);
}

// The text with code at the end of its lines, before the binary section.
std::string withCodeAtTheEnd(std::string text, const std::string& code) {
    const size_t binary = text.find("\n\n// Section for ugly compressed binary Data");
    return binary == std::string::npos ? text : text.insert(binary + 1, code);
}

}  // namespace

TEST(PresetScripts, WhatAScriptSetsStaysSetWhetherOrNotThePresetHasALineForIt) {
    Instrument inst;
    ASSERT_EQ(inst.value("VCC", "Trsp"), 0.0f);
    const std::string code = "<? VoiceCircuit.Trsp = 12; Oscillator1.Tune = -7.5; ?>\n";
    struct Case { const char* what; std::string text; };
    const Case cases[] = {
        {"lines before the code", withCodeAfterVoiceSection(inst.sound, code)},
        {"no lines for them", withoutLine(withoutLine(withCodeAfterVoiceSection(inst.sound, code), "VCC", "Trsp"), "OSC1", "Tune")},
        {"code at the end", withCodeAtTheEnd(withoutLine(inst.sound, "VCC", "Trsp"), code)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(inst.load(inst.sound));
        ASSERT_TRUE(inst.load(c.text)) << c.what;
        EXPECT_EQ(inst.value("VCC", "Trsp"), 12.0f) << c.what;
        EXPECT_EQ(inst.value("OSC1", "Tune"), c.what == cases[0].what ? 0.0f : -7.5f)
            << c.what << ": the OSC1 line after the code has the last word when there is one";
        EXPECT_EQ(inst.value("VCC", "Voices"), 2.0f) << c.what;
    }
    // Host states (complete states) run their code as presets do.
    ASSERT_TRUE(inst.load(cases[1].text, 1));
    EXPECT_EQ(inst.value("VCC", "Trsp"), 12.0f);
}

TEST(PresetScripts, TreeMessageReadsTheSectionForTheNamedModuleOnly) {
    Instrument inst;
    AM_AudioObject* osc1 = inst.engine().findObject("OSC1");
    AM_AudioObject* osc2 = inst.engine().findObject("OSC2");
    ASSERT_NE(osc1, nullptr);
    ASSERT_NE(osc2, nullptr);
    const float voices = inst.value("VCC", "Voices"), volume2 = inst.value("OSC2", "Vol");
    inst.engine().sendMessage(0, 91, osc1->getObjectIndex(), const_cast<char*>("#cm=OSC1\nTune=7.00\nVol=50.00\n"));
    inst.engine().sendMessage(0, 91, osc2->getObjectIndex(), const_cast<char*>("#cm=OSC2\nTune=-3.00\n"));
    EXPECT_EQ(inst.value("OSC1", "Tune"), 7.0f);
    EXPECT_EQ(inst.value("OSC1", "Vol"), 50.0f);
    EXPECT_EQ(inst.value("OSC2", "Tune"), -3.0f);
    EXPECT_EQ(inst.value("OSC2", "Vol"), volume2) << "a section sets only what it names";
    // A section of another module, or one for the voice circuit, does not reach a module it
    // was not sent to; a damaged section changes nothing.
    inst.engine().sendMessage(0, 91, osc1->getObjectIndex(), const_cast<char*>("#cm=OSC2\nTune=9.00\n#cm=VCC\nVoices=5\n"));
    EXPECT_EQ(inst.value("OSC2", "Tune"), -3.0f);
    EXPECT_EQ(inst.value("VCC", "Voices"), voices);
    inst.engine().sendMessage(0, 91, osc2->getObjectIndex(), const_cast<char*>("Tune=1\n"));
    inst.engine().sendMessage(0, 91, osc2->getObjectIndex(), nullptr);
    EXPECT_EQ(inst.value("OSC2", "Tune"), -3.0f);
    // The selected module is back as it was.
    AM_ParaMan* para = inst.engine().getParaMan();
    EXPECT_EQ(para->getParamValue(para->getFirstFixedIndex() + AM_ParaMan::kSelMod, false), 0.0f);
}

TEST(PresetScripts, ScriptsWriteAndReadBackAWaveTableRow) {
    Instrument inst;
    auto* osc = dynamic_cast<CurveOsc*>(inst.engine().findObject("OSC1"));
    ASSERT_NE(osc, nullptr);
    // The row read back decides the transposition: 12 only when get returned what set wrote.
    const std::string code =
        "<? float row[128]; for (int k = 0; k < 128; k++) row[k] = 0.0078125 * k - 0.25;\n"
        "Oscillator1.WaveTable.set(3, row); float back[128]; int done = Oscillator1.WaveTable.get(3, back);\n"
        "float same = done; for (int k = 0; k < 128; k++) if (back[k] != row[k]) same = 0;\n"
        "VoiceCircuit.Trsp = same * 12; ?>\n";
    ASSERT_TRUE(inst.load(withCodeAtTheEnd(inst.sound, code)));
    for (int k = 0; k < 128; ++k)
        ASSERT_FLOAT_EQ(osc->waveTableData().row[2][k], static_cast<float>(k) / 128.0f - 0.25f) << k;
    EXPECT_EQ(inst.value("VCC", "Trsp"), 12.0f);
    // An oscillator array picks its member by index.
    ASSERT_TRUE(inst.load(withCodeAtTheEnd(inst.sound, "<? float one[2] = {0.5, -0.5}; Oscillator[2].WaveTable.set(1, one); ?>\n")));
    auto* second = dynamic_cast<CurveOsc*>(inst.engine().findObject("OSC2"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->waveTableData().row[0][0], 0.5f);
    EXPECT_EQ(second->waveTableData().row[0][1], -0.5f);
}

// Each hostile preset loads (its parameter lines included), writes a bounded number of log
// lines, and leaves the log taking messages. How long each takes is measured by
// bench_hostile_presets.
TEST(PresetScripts, HostileCodeKeepsTheLoadAndTheLogInBounds) {
    Instrument inst;
    for (const vexa_hostile_test::HostilePreset& p : vexa_hostile_test::hostilePresets(inst.sound)) {
        inst.set("VCC", "Trsp", 5.0f);
        inst.set("Rev1", "Wet", 3.0f);
        AM_STD::resetLogForTesting();
        ASSERT_TRUE(inst.load(p.text)) << p.what;
        EXPECT_LE(AM_STD::logMessageCount(), 70) << p.what;
        EXPECT_EQ(inst.value("VCC", "Trsp"), 0.0f) << p.what;
        EXPECT_EQ(inst.value("Rev1", "Wet"), 30.0f) << p.what << ": the sections after the code load";
        const int before = AM_STD::logMessageCount();
        AM_STD::log("the log still takes messages");
        EXPECT_EQ(AM_STD::logMessageCount(), before + 1) << p.what;
    }
}
