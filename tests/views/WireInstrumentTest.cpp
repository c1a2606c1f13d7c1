// Cables on the instrument: a real engine behind the editor, skins read from scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/objects/ParamInfo.h"
#include <string>
#include <vector>

#include "guisupport/EditorHarness.h"
#include "support/LogCapture.h"
#include "views/AM_View_WireIn.h"
#include "views/AM_View_WireOut.h"
#include "views/AM_WireGeometry.h"
#include "views/WireFixture.h"

namespace {

using vexa_test::EditorHarness;

// Registration comes before a harness is built, because the skin scripts name the types 'Wire Out'
// and 'Wire In' as soon as they are read.
EditorHarness::Options withTypes() {
    vexa_test::registerViewTypesOnce();
    EditorHarness::Options options;
    options.controlTypes = true;
    return options;
}

// The bounds put the plug's centre at 20 + 12 = 32, 32 and the socket's at 252, 132. The mouse
// positions in the cable test are these numbers, so both must change together.
std::string skinWithPlug(const std::string& plugName) {
    return "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
           "CONTROL type='Wire Out' name='" + plugName + "' parent='Root' bounds='20 20 24 24'\n"
           "CONTROL type='Wire In' name='Cutoff Source' parent='Root' bounds='240 120 24 24'\n"
           "PARAMETER control='Cutoff Source' port='Wire Param' module='VCF1' parameter='FS1'\n";
}

// The level of a held note, block by block.
double noteEnergy(EditorHarness& editor) {
    AM_OfflineRender& offline = editor.offline();
    offline.settle();
    std::vector<float> left(4096), right(4096);
    offline.noteOn(48, 110);
    double energy = 0;
    // Sums the squares of the left channel over 12 blocks of 4096 samples, 49152 in total; the
    // right channel is rendered but not counted.
    for (int32_t block = 0; block < 12; ++block) {
        offline.renderBlock(left, right);
        for (const float s : left)
            energy += double(s) * s;
    }
    // The 20 blocks after the note's end are rendered and dropped, so that its tail does not run
    // into the next measurement.
    offline.noteOff(48);
    for (int32_t block = 0; block < 20; ++block)
        offline.renderBlock(left, right);
    return energy;
}

TEST(WireInstrument, ACableFromAnLfoPlugSetsTheFilterSourceAndTheNoteChanges) {
    std::string lfo;
    {
        // The selector's own names tell which value is the first LFO.
        EditorHarness probe(skinWithPlug("Wire@none"), withTypes());
        // The probe serves just to read the names. Its scope ends before the editor under test is
        // built, because the plug's own name has to contain the name found here.
        auto* socket = probe.find<AM_View_WireIn>("Cutoff Source");
        ASSERT_NE(socket, nullptr);
        // Letters are compared without regard to case, and the first match stays since later ones
        // find lfo already filled.
        for (const std::string& name : socket->getValueNames())
            if (lfo.empty() && name.size() == 4 && std::toupper(name[0]) == 'L' && std::toupper(name[1]) == 'F' &&
                std::toupper(name[2]) == 'O' && name[3] == '1')
                lfo = name;
        std::string all;
        for (const std::string& name : socket->getValueNames())
            all += name + "|";
        ASSERT_FALSE(lfo.empty()) << "no LFO among the filter's sources: " << all;
    }
    EditorHarness editor(skinWithPlug("Wire@" + lfo), withTypes());
    auto* socket = editor.find<AM_View_WireIn>("Cutoff Source");
    ASSERT_NE(socket, nullptr);
    // Set ahead of both measurements, so that the source is the one setting the test changes
    // between them.
    ASSERT_TRUE(editor.offline().setParameter("VCF1", "FM1", 150.0f));
    const double before = noteEnergy(editor);

    const ParamInfo* fs1 = socket->getParamInfo(AM_View_WireIn::kWireParam);
    ASSERT_NE(fs1, nullptr);
    const float initial = editor.engineValue("VCF1", "FS1");  // another source, without a plug
    EXPECT_FALSE(socket->isConnected());
    // Press on the plug, move part of the way, then move onto the socket and release there.
    editor.press(32, 32);
    editor.drag(120, 90);
    editor.drag(252, 132);
    editor.release(252, 132);
    const std::vector<std::string>& names = socket->getValueNames();
    // A selector's value is the position of its name in the list. A missing name would give the
    // list's size, which is no valid value.
    const float expected = float(std::find(names.begin(), names.end(), lfo) - names.begin());
    EXPECT_FLOAT_EQ(editor.engineValue("VCF1", "FS1"), expected);
    EXPECT_TRUE(socket->isConnected());
    EXPECT_EQ(editor.viewMan().getUndoName(0), "Change Parameter");
    const double after = noteEnergy(editor);
    // Takes the absolute difference, since the new source may make the note louder or quieter; it
    // has to differ by more than 1 % of the first energy.
    EXPECT_GT(std::fabs(after - before), 0.01 * before) << before << " " << after;

    // Undo takes the cable away again.
    EXPECT_EQ(editor.viewMan().getUndoStack().getGroupCount(), 1);
    ASSERT_TRUE(editor.viewMan().undo());
    // Undo returns to the value the engine started with, which need not be 0: a source without a
    // plug also counts as not connected.
    EXPECT_FLOAT_EQ(editor.engineValue("VCF1", "FS1"), initial);
    EXPECT_FALSE(socket->isConnected());
}

TEST(WireScripts, BothTypesAndTheirPropertiesReadWriteAndReadTheSame) {
    const std::string skin = skinWithPlug("Wire@LFO1") +
                             "PROPERTY control='Cutoff Source' name='Roundness' id='0' value='0.5'\n"
                             "PROPERTY control='Cutoff Source' name='HighLight' id='0' value='0.25'\n";
    // The two properties in the skin write into the shared style, so it is saved before the first
    // harness reads them.
    const AM_Wire::Style saved = AM_Wire::style();
    std::string written;
    {
        EditorHarness first(skin, withTypes());
        ASSERT_NE(first.find<AM_View_WireOut>("Wire@LFO1"), nullptr);
        ASSERT_NE(first.find<AM_View_WireIn>("Cutoff Source"), nullptr);
        EXPECT_FLOAT_EQ(AM_Wire::style().shader.roundness, 0.5f);
        EXPECT_FLOAT_EQ(AM_Wire::style().shader.highLight, 0.25f);
        written = first.viewMan().layoutScriptText();
    }
    EXPECT_NE(written.find("type='Wire Out'"), std::string::npos) << written;
    EXPECT_NE(written.find("type='Wire In'"), std::string::npos) << written;
    EXPECT_NE(written.find("name='Roundness'"), std::string::npos) << written;
    EXPECT_NE(written.find("port='Wire Param'"), std::string::npos) << written;
    // Resetting the style between the harnesses matters: the 0.5 found after the second one can
    // then come from the written script and not from the first harness.
    AM_Wire::style() = saved;
    EditorHarness second(written, withTypes());
    EXPECT_FLOAT_EQ(AM_Wire::style().shader.roundness, 0.5f);
    auto* socket = second.find<AM_View_WireIn>("Cutoff Source");
    ASSERT_NE(socket, nullptr);
    EXPECT_NE(socket->getParamInfo(AM_View_WireIn::kWireParam), nullptr);
    // The harness adds its skin list to every script it reads: the rest is the same.
    auto withoutSkinList = [](const std::string& text) {
        std::string out;
        size_t at = 0;
        while (at < text.size()) {
            // When no newline is left, find returns npos and the minimum turns it into the text's
            // end, so a last line without a newline is kept too.
            const size_t end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            // Searching backwards from position 0 can match at the line's very start and nowhere
            // else, so this tests for a prefix.
            if (line.rfind("ALTERNATIVE ", 0) != 0)
                out += line + "\n";
            at = end + 1;
        }
        return out;
    };
    EXPECT_EQ(withoutSkinList(second.viewMan().layoutScriptText()), withoutSkinList(written));
    EXPECT_EQ(written.find("value='WireC"), std::string::npos) << "cable colours are no skin colours";
    AM_Wire::style() = saved;
}

}  // namespace
