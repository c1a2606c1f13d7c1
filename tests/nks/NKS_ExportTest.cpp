// Controller pages from a layout, the product's own layout, and the whole road of a preset: its
// text converted and written as an NKS file, which the audio manager then loads and plays as it
// plays the preset itself.
#include <gtest/gtest.h>

#include <RIFF.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/manager/AM_MidiPrograms.h"
#include "engine/objects/ParamInfo.h"
#include "instrument/AM_OfflineRender.h"
#include "nks/NKS_File.h"
#include "nks/NKS_PresetConverter.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using Key = ParameterAssignmetChunkProperty;

namespace {

// Only the published index is filled in. The page test expects it back as the slot's id.
ParamInfo record(int32_t publishedIndex) {
    ParamInfo info;
    info.publishedIndex = publishedIndex;
    return info;
}

// Both arguments are taken by value and moved on, so a test can pass a braced list of parameters
// directly.
AM_ControllerLayoutPageSection section(std::string name, std::vector<AM_ControllerLayoutParameter> parameters) {
    AM_ControllerLayoutPageSection s(std::move(name));
    s.parameters = std::move(parameters);
    return s;
}

// A key the slot doesn't hold gives "-", so a single string comparison tells apart a missing
// entry, a wrong value and the right one.
std::string text(const ParameterAssignmetChunk& slot, const ParameterAssignmetChunkProperty& key) {
    const MsgPackKeyValuePair* pair = slot.findPair(&key);
    return pair != nullptr ? pair->stringValue : "-";
}

// A fresh engine that loads the preset (none: its start-up sound) and plays a chord.
std::vector<float> play(const fs::path* preset) {
    // Each engine draws its start phases, noise and turbulence from generators of its own, so
    // the renders are comparable sample by sample.
    AM_OfflineRender offline;
    if (preset != nullptr) {
        // The capture lives only for the load, so its text can explain a failed load.
        vexa_test::LogCapture log;
        EXPECT_TRUE(offline.engine().loadPreset(preset->c_str())) << log.text();
    }
    // Runs for a loaded preset and for the start-up sound alike, so the renders differ only in the
    // load.
    offline.settle();
    std::vector<float> out;
    std::vector<float> left(256), right(256);
    offline.noteOn(60, 100);
    offline.noteOn(67, 90, 17);
    // Forty blocks of 256 frames, each stored as its left half and then its right half, give 40 *
    // 512 = 20480 floats. The halves aren't interleaved, which doesn't matter as long as all
    // compared renders use this same order.
    for (int b = 0; b < 40; ++b) {
        offline.renderBlock(left, right);
        out.insert(out.end(), left.begin(), left.end());
        out.insert(out.end(), right.begin(), right.end());
    }
    return out;
}

}  // namespace

TEST(NKS_Export, LayoutsBecomePagesOfEightSlots) {
    // The indices are neither sorted nor equal to slot numbers, so a builder that wrote the slot's
    // position as the id would fail.
    const ParamInfo a = record(4), b = record(9), c = record(2), d = record(7);
    AM_ControllerLayoutPage first{"Osc", {section("OSC1", {{"Pitch", &a}, {"Fine", &b}, {"Shape", &c}})}};
    // An entry with an empty name and no record keeps its place as an empty slot. Cutoff therefore
    // lands in slot 1, and Gain from the next section follows in slot 2.
    AM_ControllerLayoutPage second{"Mix", {section("Filter", {{"", nullptr}, {"Cutoff", &d}}), section("Amp", {{"Gain", &a}})}};
    // Has to exist before the build, because the messages checked at the end are logged while the
    // pages are made.
    vexa_test::LogCapture log;
    ControllerAssignmentChunk chunk = ControllerAssignmentChunk::buildFromLayout({first, second});
    ASSERT_EQ(chunk.pages().size(), 2u);
    struct Expect { int page, slot; const char* name; const char* section; int id; };
    // A section's name stands only on its first slot with a parameter: Pitch carries OSC1, while
    // Fine and Shape have no section entry. On the second page the empty slot 0 has none either,
    // and Filter moves on to Cutoff. Slots past the last parameter are padded with "unassigned".
    for (const Expect& e : {Expect{0, 0, "Pitch", "OSC1", 4}, Expect{0, 1, "Fine", "-", 9}, Expect{0, 2, "Shape", "-", 2},
                            Expect{0, 3, "unassigned", "-", -1}, Expect{0, 7, "unassigned", "-", -1},
                            Expect{1, 0, "unset", "-", -1}, Expect{1, 1, "Cutoff", "Filter", 7}, Expect{1, 2, "Gain", "Amp", 4}}) {
        const ParameterAssignmetChunk& slot = chunk.getAssignment(e.page, e.slot);
        EXPECT_EQ(text(slot, Key::name), e.name) << e.page << ":" << e.slot;
        EXPECT_EQ(text(slot, Key::section), e.section) << e.page << ":" << e.slot;
        const MsgPackKeyValuePair* id = slot.findPair(&Key::id);
        // An absent id reads as -1, which is what both empty and padded slots must give.
        EXPECT_EQ(id != nullptr ? id->intValue : -1, e.id) << e.page << ":" << e.slot;
        // An "unset" slot counts as filled here: it has the autoname and vflag entries although it
        // has no id. Only the "unassigned" padding lacks them.
        const bool filled = std::string(e.name) != "unassigned";
        EXPECT_EQ(slot.findPair(&Key::autoname) != nullptr, filled);
        EXPECT_EQ(slot.findPair(&Key::vflag) != nullptr, filled);
    }
    EXPECT_TRUE(chunk.doValidateState());
    EXPECT_TRUE(log.has("added Pitch to section OSC1 on page Osc"));
    EXPECT_TRUE(log.has("added empty controller slot section Filter on page Mix"));

    // All nine sit on one page, so the ninth has index 8, one past the last slot. The builder
    // throws instead of starting another page.
    std::vector<AM_ControllerLayoutParameter> nine(9, {"p", &a});
    try {
        ControllerAssignmentChunk::buildFromLayout({{"Full", {section("S", nine)}}});
        ADD_FAILURE();
    } catch (const IndexOutOfBoundsException& e) {
        EXPECT_STREQ(e.what(), "Error: index 8 out of bounds, only 8 params exist");
    }
    // No layout pages means no controller pages, not one page of eight unassigned slots.
    EXPECT_TRUE(ControllerAssignmentChunk::buildFromLayout({}).pages().empty());
}

TEST(NKS_Export, TheProductsLayoutGivesValidPagesForEveryModule) {
    AM_OfflineRender offline;
    VexaKT& engine = offline.engine();
    std::vector<AM_ControllerLayoutPage> pages;
    engine.getControllerLayout(5, 8, pages);
    ASSERT_FALSE(pages.empty());

    std::vector<int32_t> ids;
    std::set<std::string> sections;
    for (const AM_ControllerLayoutPage& page : pages) {
        size_t count = 0;
        for (const AM_ControllerLayoutPageSection& s : page.sections) {
            sections.insert(s.name);
            for (const AM_ControllerLayoutParameter& p : s.parameters) {
                // An assertion, since the lines after it read through the record.
                ASSERT_NE(p.record, nullptr);
                EXPECT_EQ(p.name, std::string(p.record->longNameText()));
                ids.push_back(p.record->publishedIndex);
            }
            // The count runs over all sections of a page, because they share its eight slots:
            // sections of five and three parameters fill it. A ninth would make buildFromLayout
            // throw further down.
            count += s.parameters.size();
        }
        EXPECT_LE(count, 8u) << page.name;
    }
    // Every published parameter that a knob can move, once, in published order.
    std::vector<int32_t> expected;
    // The loop index is itself the published index, so it can be compared with the indices
    // collected from the layout.
    for (int32_t i = 0; i < engine.getNumParameters(true); ++i) {
        const ParamInfo* info = engine.getParamInfo(i, true);
        if (info->kind() != AM_ParamType::kMeter && info->kind() != AM_ParamType::kComplex)
            expected.push_back(i);
    }
    // Comparing whole vectors catches a missing parameter, a repeated one and a wrong order alike.
    EXPECT_EQ(ids, expected);
    for (const char* module : {"Oscillator1", "Oscillator2", "Noise1", "Filter1", "Env1", "Env2", "Lfo1", "Lfo2",
                               "LfoG1", "ModFX1", "Delay1", "Rev1", "VoiceCircuit"})
        EXPECT_TRUE(sections.count(module)) << module;

    ControllerAssignmentChunk chunk = ControllerAssignmentChunk::buildFromLayout(pages);
    EXPECT_TRUE(chunk.doValidateState());
    std::string packed;
    chunk.pack(packed);
    EXPECT_FALSE(packed.empty());
}

TEST(NKS_Export, AnExportedPresetLoadsAndPlaysAsThePresetItself) {
    vexa_test::TempFolder folder("nks-export");
    // A sound of its own: a darker filter and the second oscillator up.
    AM_OfflineRender exporter;
    ASSERT_TRUE(exporter.setParameter("VCF1", "Cut", 60.0f));
    ASSERT_TRUE(exporter.setParameter("OSC2", "Vol", 80.0f));
    int32_t size = 0;
    // The text comes back as a pointer and a size, and is copied into a string at once, so the
    // later steps work on their own copy.
    const char* saved = exporter.engine().getStateInfo(&size, 0, nullptr);
    std::string preset(saved, static_cast<size_t>(size));
    // Cuts the text at its first zero byte, if it has one, so that none ends up in the preset file
    // or the NKS state: four bytes "abc" and a zero become three.
    preset.resize(preset.find('\0') == std::string::npos ? preset.size() : preset.find('\0'));
    const fs::path h2p = folder.write("Deep.h2p", preset);

    // The export: conversion, the product's controller pages, the state with its program name.
    NKS_Data data;
    // The same id is given to NKS_readPluginState below, when the file is read back.
    data.pluginInfo.setIntValue(&PluginInfoChunkProperty::vstMagic, VexaKTIds::kPlugInId);
    NKS_PresetConverter::Input input;
    input.name = "Deep";
    input.vendor = "Ovra";
    input.deviceType = "INST";
    input.bankChain = {"VexaKT"};
    input.presetText = preset;
    ASSERT_TRUE(NKS_PresetConverter::convert(input, &data, nullptr));
    std::vector<AM_ControllerLayoutPage> pages;
    exporter.engine().getControllerLayout(5, 8, pages);
    // Not optional: writing data without controller pages throws ValueNotSetException.
    data.controllerAssignments = ControllerAssignmentChunk::buildFromLayout(pages);
    // The program line stands in front of the preset text only here. Deep.h2p lacks it, so the
    // equal renders below also show that it doesn't change the sound.
    const std::string state = "#pgm=Deep\n" + preset;
    data.setPluginState(state.data(), state.size());
    RIFF::File riff(NKS_File::kNIKS);
    NKS_File::addMissingChunks(&riff);
    const fs::path nksf = folder.path() / "Deep.nksf";
    NKS_File(&riff, &data).write(nksf);

    const std::string file = vexa_test::TempFolder::read(nksf);
    std::string read, error;
    ASSERT_TRUE(NKS_readPluginState(nksf.c_str(), file, VexaKTIds::kPlugInId, read, error)) << error;
    EXPECT_EQ(read, state);

    // Installed for the whole class, not for one engine, so it has to be in place before the NKS
    // file is played and taken out at the end. No ASSERT stands between the two calls, so a failed
    // comparison doesn't skip the removal.
    AM_MidiPrograms::installNksStateReader(&NKS_readPluginState);
    const std::vector<float> expected = play(&h2p);
    EXPECT_EQ(play(&nksf), expected);
    // Guards the comparison above: if both loads left the start-up sound in place, the renders
    // would be equal as well.
    EXPECT_NE(play(nullptr), expected) << "the preset changes the sound";

    // A broken file is refused with its reason and leaves the sound as it was.
    const fs::path broken = folder.write("Broken.nksf", file.substr(0, file.size() / 2));
    AM_OfflineRender engine;
    vexa_test::LogCapture log;
    EXPECT_FALSE(engine.engine().loadPreset(broken.c_str()));
    EXPECT_TRUE(log.has("ERROR: Could not load preset at '" + broken.string() + "' - Broken NKS file")) << log.text();
    AM_MidiPrograms::installNksStateReader(nullptr);
}
