// The MIDI-learn sheet on the instrument: clicks become MidiC requests, a learnt controller moves
// its parameter in a render, layer selectors and racks stay usable through the sheet, the sheet's
// holes, and a second editor that picks up a learn made in the first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_MidiAssignMap.h"
#include "foundation/AM_Preferences.h"
#include "guisupport/ControlsFixture.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/PixelCompare.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Pane.h"
#include "render/AM_Colour.h"
#include "platform/AM_Settings.h"
#include "render/AM_Context.h"
#include "support/TempFolder.h"
#include "support/LogCapture.h"
#include "views/AM_View_MidiLearnPane.h"
#include "views/AM_View_Rack.h"
#include "views/WireFixture.h"

namespace {

using vexa_test::EditorHarness;

// Root starts at 0 0, so the bounds of its children are also window coordinates: Tabs covers x 300
// to 500 and y 40 to 70, and a click at 450, 55 lands on it. The MidiLearnPane is declared last
// and covers the whole of Root. Tabs carries throughMidiLearn and Plain does not, which makes the
// two a pair for comparing clicks and holes. The paneExtra text goes to the end, after the control
// that its PROPERTY lines name.
std::string skin(const std::string& paneExtra = "") {
    return "COLOUR name='sheet' rgba='10305080'\n"
           "COLOUR name='tab' rgba='E0A030FF'\n"
           "COLOUR name='tabText' rgba='FFFFFFFF'\n"
           "CONTROL type='Pane' name='Root' bounds='0 0 600 300'\n"
           "CONTROL type='Knob' name='Cutoff' parent='Root' bounds='40 40 60 60'\n"
           "PARAMETER control='Cutoff' port='Knob Value' module='VCF1' parameter='Cut'\n"
           "CONTROL type='Pane' name='Pages' parent='Root' bounds='300 160 200 100'\n"
           "PROPERTY control='Pages' name='layer' id='0' value='A'\n"
           "PROPERTY control='Pages' name='layer' id='1' value='B'\n"
           "CONTROL type='LayerSelector' name='Tabs' parent='Root' bounds='300 40 200 30'\n"
           "PROPERTY control='Tabs' name='clientpane' id='0' value='Pages'\n"
           "PROPERTY control='Tabs' name='throughMidiLearn' id='0' value='yes'\n"
           "PROPERTY control='Tabs' name='colour' id='0' value='tab'\n"
           "PROPERTY control='Tabs' name='colour' id='2' value='tabText'\n"
           "PROPERTY control='Tabs' name='colour' id='1' value='tabText'\n"
           "CONTROL type='LayerSelector' name='Plain' parent='Root' bounds='300 90 200 30'\n"
           "PROPERTY control='Plain' name='clientpane' id='0' value='Pages'\n"
           "PROPERTY control='Plain' name='colour' id='0' value='tab'\n"
           "PROPERTY control='Plain' name='colour' id='1' value='tabText'\n"
           "PROPERTY control='Plain' name='colour' id='2' value='tabText'\n"
           "CONTROL type='Rack' name='Units' parent='Root' bounds='120 20 150 200'\n"
           "CONTROL type='TestKnob' name='Unit 1' parent='Units' bounds='0 0 140 150'\n"
           "CONTROL type='TestKnob' name='Unit 2' parent='Units' bounds='0 0 140 150'\n"
           "CONTROL type='MidiLearnPane' name='MidiLearnPane' parent='Root' bounds='0 0 600 300'\n"
           "PROPERTY control='MidiLearnPane' name='colour' id='0' value='sheet'\n" +
           paneExtra;
}

// A data folder for the instrument, so that MIDI assignments have a file that the instances of
// this process share; the setting that names it is cleared again afterwards.
struct DataFolder {
    // The folder member is built before this body runs, so its path is usable here. The
    // directories exist before the setting points at them.
    DataFolder() {
        std::filesystem::create_directories(folder.path() / "VexaKT.data" / "Data");
        AM_Platform::writeSetting(AM_Platform::SettingsScope::CurrentUser, kKey, "DataPath",
                                  (folder.path() / "VexaKT.data").string());
    }
    // This body runs before folder is destroyed, so the setting stops naming the directory while
    // it still exists. Tests declare their DataFolder ahead of their editors: locals are destroyed
    // in reverse order, so the path is set before an editor starts and cleared after it is gone.
    ~DataFolder() { AM_Platform::writeSetting(AM_Platform::SettingsScope::CurrentUser, kKey, "DataPath", ""); }
    static constexpr const char* kKey = "Software\\OVRA\\VexaKT";
    vexa_test::TempFolder folder{"vexa-learn-data"};
};

// Passed as a constructor argument, so the view types are registered before the harness
// constructor runs.
EditorHarness::Options options() {
    vexa_test::registerViewTypesOnce();
    EditorHarness::Options o;
    o.controlTypes = true;
    return o;
}

// The MidiC records written, as {parameter, code}.
std::vector<std::pair<int32_t, int32_t>> midiC(EditorHarness& editor) {
    // If the parameter is not found the pointer is null, no block matches and the list comes back
    // empty.
    const ParamInfo* record = editor.viewInterface().findParameter("PCore", "MidiC");
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const auto& [id, bytes] : editor.viewInterface().blocks)
        if (record != nullptr && id == record->ParamID && bytes.size() >= 8) {
            // The bytes need not be aligned for int32_t, so they are copied and not cast. Just the
            // first eight count, parameter then code; shorter blocks and those of other parameters
            // are passed over.
            int32_t words[2];
            std::memcpy(words, bytes.data(), sizeof(words));
            out.emplace_back(words[0], words[1]);
        }
    // The list covers everything in blocks so far, in that order. A caller that wants the effect
    // of one click has to compare with the size before it, or look at the last entry.
    return out;
}

// Looks in the assignment map reached through this editor's preferences, not in the engine.
// Without a preferences view the answer is false, the same as for a parameter that has no
// controller.
bool assigned(EditorHarness& editor, int32_t parameter) {
    AM_PreferencesView* preferences = editor.viewMan().getPreferencesView();
    if (preferences == nullptr)
        return false;
    for (const AM_MidiAssign& entry : MidiAssignMap::of(*preferences).getAssigns())
        if (entry.parameterId == parameter)
            return true;
    return false;
}

void renderBlocks(EditorHarness& editor, int32_t blocks) {
    // The same two buffers of 512 samples serve every block and are never read: the rendering
    // matters here for what the engine does meanwhile, not for its sound.
    std::vector<float> left(512), right(512);
    for (int32_t b = 0; b < blocks; ++b)
        editor.offline().renderBlock(left, right);
}

// A controller as the host's MIDI input delivers it, a render and the engine's timer tick
// (which writes what was learnt) after it.
void controller(EditorHarness& editor, uint8_t number, uint8_t value) {
    // 0xB0 is a MIDI control change on the first channel, followed by the controller number and
    // its value; both data bytes must stay within 0 to 127.
    const uint8_t bytes[] = {0xB0, number, value};
    editor.offline().engine().receiveMidiBytes(bytes, 0);
    renderBlocks(editor, 2);
    editor.offline().engine().timerTick();
}

// The table checks the requests that single clicks write; the second half takes one learn through
// the engine and back into the editor's preferences.
TEST(MidiLearnPane, ClicksBecomeLearnRequestsAndALearntControllerMovesItsParameter) {
    DataFolder data;
    EditorHarness editor(skin(), options());
    auto* pane = editor.find<AM_View_MidiLearnPane>("MidiLearnPane");
    ASSERT_NE(pane, nullptr);
    const int32_t cut = editor.offline().parameterIndex("VCF1", "Cut");
    ASSERT_GE(cut, 0);
    // afterMs is the time put before the press, and written holds just the records that this one
    // click adds.
    struct Case {
        const char* what;
        vec2 at;
        uint32_t afterMs;
        std::vector<std::pair<int32_t, int32_t>> written;
    };
    // Row order matters. The third row presses the knob after 1000 ms and asks for a learn of Cut;
    // the fourth presses the same point 100 ms later, which makes it a double click, and expects
    // {cut, 0} followed by {-1, 1}. The record with parameter -1 is also what a click on empty
    // space gives, and a click on Plain, which the sheet covers.
    const Case cases[] = {
        {"knob", {70, 70}, 1000, {{cut, 1}}},
        {"empty space", {40, 250}, 1000, {{-1, 1}}},
        {"double click on the knob", {70, 70}, 1000, {{cut, 1}}},
        {"", {70, 70}, 100, {{cut, 0}, {-1, 1}}},
        {"a selector without the flag", {320, 105}, 1000, {{-1, 1}}},
    };
    for (const Case& c : cases) {
        const size_t before = midiC(editor).size();
        editor.press(c.at.x, c.at.y, 0, 1, c.afterMs);
        editor.release(c.at.x, c.at.y);
        const auto all = midiC(editor);
        // Skipping the first entries leaves the records of this click, so a surplus record fails
        // the row just as a missing one does.
        EXPECT_EQ(std::vector(all.begin() + std::ptrdiff_t(before), all.end()), c.written) << c.what;
    }
    // Learn, then a controller: the engine assigns it, and the next value moves the cut-off.
    editor.press(70, 70);
    editor.release(70, 70);
    // The last row of the table ended with parameter -1, so the press on the knob leaves Cut as
    // the one target.
    EXPECT_EQ(editor.viewMan().getMidiLearnTargets(), std::vector<int32_t>{cut});
    controller(editor, 21, 10);
    // The value after the first controller message is read, not assumed. The check then needs only
    // that going from 10 to 120 raises the cut-off by more than 0.1.
    const float low = editor.engineValue("VCF1", "Cut");
    controller(editor, 21, 120);
    EXPECT_GT(editor.engineValue("VCF1", "Cut"), low + 0.1f);
    // The assignment is made on the engine's side; these ticks let the editor catch up before its
    // preferences are asked.
    editor.tick(60);
    EXPECT_TRUE(assigned(editor, cut));
}

TEST(MidiLearnPane, LayerSelectorsWithTheFlagAndRacksWorkThroughTheSheet) {
    EditorHarness editor(skin(), options());
    auto* pages = editor.find<AM_View_Pane>("Pages");
    auto* rack = editor.find<AM_View_Rack>("Units");
    auto* pane = editor.find<AM_View_MidiLearnPane>("MidiLearnPane");
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(rack, nullptr);
    ASSERT_EQ(pages->getCurrentLayer(), 0);
    // Tabs is 200 wide and has two layers, so x 450 lies in its right half and selects layer 1.
    editor.press(450, 55);
    editor.release(450, 55);
    EXPECT_EQ(pages->getCurrentLayer(), 1);
    // No tick runs between the click and this check, so the countdown still stands at its full
    // starting value.
    EXPECT_EQ(pane->getRefreshCountdown(), AM_View_MidiLearnPane::kRefreshTicks);
    // x 320 is in the left half, so a click that got through would set layer 0. Staying on layer 1
    // shows that the sheet stopped it.
    editor.press(320, 105);  // "Plain" is under the sheet
    editor.release(320, 105);
    EXPECT_EQ(pages->getCurrentLayer(), 1);
    // The rack's scroll strip takes a drag through the sheet.
    editor.tick(3);
    // The two units are 150 high each and the rack shows 200. Without more content than height
    // there would be nothing to scroll, and the drag below would prove nothing.
    ASSERT_GT(rack->getContentHeight(), 200);
    // The rack spans x 120 to 270 and its units are 140 wide, ending at 260, so 265 falls on the
    // strip beside them. Dragging down moves the content up, hence the negative offset.
    editor.press(265, 30);
    editor.drag(265, 60);
    editor.release(265, 60);
    EXPECT_LT(rack->getScrollOffset(), 0);
    // The wheel scrolls the rack under the pane's centre (300, 150 is not over the rack: none),
    // then under the centre of a pane moved over the rack.
    rack->mouseWheel(10, 0);
    editor.wheel(500, 250, -1);
    EXPECT_FLOAT_EQ(rack->getScrollOffset(), 0);
    // The pane's centre is now 200, 100, inside the rack's x 120 to 270 and y 20 to 220. One wheel
    // step of -1 then scrolls by 30.
    pane->alignTo(AM_Rect{100, 50, 200, 100});
    editor.wheel(150, 80, -1);
    EXPECT_FLOAT_EQ(rack->getScrollOffset(), -30);
    // Escape leaves learn mode.
    editor.key(AM_ViewControl::kKeyEscape);
    EXPECT_FALSE(pane->isVisible());
    // Leaving by Escape also writes the record with parameter -1, so the engine is told as well as
    // the pane hidden.
    EXPECT_EQ(midiC(editor).back(), (std::pair<int32_t, int32_t>{-1, 1}));
}

TEST(MidiLearnPane, TheSheetHasSoftHolesOverFlaggedSelectorsAndIsRebuiltWhenItMustBe) {
    EditorHarness editor(skin("PROPERTY control='MidiLearnPane' name='clickThroughAlpha' id='0' value='0.25'\n"), options());
    auto* pane = editor.find<AM_View_MidiLearnPane>("MidiLearnPane");
    ASSERT_NE(pane, nullptr);
    EXPECT_FLOAT_EQ(pane->getClickThroughAlpha(), 0.25f);
    // Learnt assignments of earlier tests would mark the knob.
    if (AM_PreferencesView* preferences = editor.viewMan().getPreferencesView())
        MidiAssignMap::of(*preferences).removeAllAssigns();
    editor.tick(2);
    const AM_Context* sheet = pane->getSheet();
    ASSERT_NE(sheet, nullptr);
    // Alpha is the top byte of a pixel word.
    const auto alphaAt = [&](const AM_Context& s, int32_t x, int32_t y) { return vexa_test::Editor::pixel(s, x, y) >> 24; };
    // A point away from both selectors gives the plain sheet. Its colour 10305080 has alpha 0x80,
    // which is 128; over a hole, 128 * 0.25 leaves 32.
    const uint32_t full = alphaAt(*sheet, 20, 280);
    EXPECT_NEAR(double(full), 128, 2);
    EXPECT_NEAR(double(alphaAt(*sheet, 400, 55)), 128 * 0.25, 3);  // over "Tabs"
    EXPECT_NEAR(double(alphaAt(*sheet, 400, 105)), 128, 2);         // "Plain" stays covered
    // x 300 is the left edge of Tabs. A hard cut would give the edge either the full or the hole's
    // alpha; the softening puts it above the value at the middle of the hole.
    EXPECT_GT(alphaAt(*sheet, 300, 55), alphaAt(*sheet, 400, 55));  // softened edge
    editor.viewMan().redrawAll();
    EXPECT_EQ(vexa_test::compareWithGuiReference(
                  vexa_test::imageOfWords(editor.screen(), editor.window().getWidth(), editor.window().getHeight()), "views",
                  "midi_learn_sheet"),
              "");
    // Rebuilt after a resize, an alpha change, a GUI scale change; not otherwise.
    const int32_t builds = pane->getSheetBuilds();
    // With nothing changed, a redraw uses the sheet that is already built, so the counter stands
    // still.
    editor.viewMan().redrawAll();
    EXPECT_EQ(pane->getSheetBuilds(), builds);
    pane->setClickThroughAlpha(1.0f);
    editor.viewMan().redrawAll();
    EXPECT_EQ(pane->getSheetBuilds(), builds + 1);
    EXPECT_NEAR(double(alphaAt(*pane->getSheet(), 400, 55)), 128, 2);  // no holes at alpha 1
    // Two changes come before one redraw, yet the counter goes up by one: the sheet is rebuilt
    // once for both, not once for each change.
    pane->setClickThroughAlpha(0.25f);
    pane->growBy(-100, 0);
    editor.viewMan().redrawAll();
    EXPECT_EQ(pane->getSheetBuilds(), builds + 2);
    // Called directly with the scale. The pane is 500 wide after growBy, so the sheet is 1000
    // pixels wide, and the middle of Tabs at 400, 55 is found at 800, 110.
    pane->rebuildSheet(2.0f);
    EXPECT_EQ(int32_t(pane->getSheet()->getPixelBuffer().getWidth()), 1000);
    EXPECT_NEAR(double(alphaAt(*pane->getSheet(), 800, 110)), 128 * 0.25, 3);  // device pixels
    EXPECT_NEAR(double(alphaAt(*pane->getSheet(), 800, 210)), 128, 2);
}

// The selectors cover x 20 to 120 and 122 to 222, so the softened edges of their holes meet in a
// gap of two pixels.
TEST(MidiLearnPane, HolesCloseTogetherAreEachCutOnce) {
    vexa_test::registerViewTypesOnce();
    AM_ViewMan viewMan;
    AM_View_ControlsRegistrar& types = AM_View_ControlsRegistrar::get();
    const AM_Rect all{0, 0, 300, 100};
    AM_ViewControl* root = types.createControl("Pane", &viewMan, &all);
    viewMan.setRootControl(root);
    for (const float x : {20.0f, 122.0f}) {
        const AM_Rect b{x, 30, 100, 30};
        AM_ViewControl* selector = types.createControl("LayerSelector", &viewMan, &b);
        root->addChild(selector, 1, false);
        // The flag has to be set before the pane collects its controls and builds the sheet.
        selector->readProperty("throughMidiLearn", 0, "yes");
    }
    auto* pane = dynamic_cast<AM_View_MidiLearnPane*>(types.createControl("MidiLearnPane", &viewMan, &all));
    ASSERT_NE(pane, nullptr);
    root->addChild(pane, 1, false);
    AM_Colour sheet("sheet", 0x10305080u);
    pane->setColour(&sheet, 0);
    pane->setClickThroughAlpha(0.5f);
    // No timer runs in this test, so the steps are called by hand: first the list of controls,
    // then the sheet.
    pane->collectLearnableControls();
    pane->rebuildSheet(1.0f);
    const auto alphaAt = [&](int32_t x, int32_t y) { return vexa_test::Editor::pixel(*pane->getSheet(), x, y) >> 24; };
    // A hole at alpha 0.5 takes 128 down to 64. If the second hole were cut over the first one
    // again, 32 would remain.
    EXPECT_NEAR(double(alphaAt(70, 45)), 64, 2);
    EXPECT_NEAR(double(alphaAt(172, 45)), 64, 2);
    // The expected value is 96 with a tolerance of 24, so the gap must lie between 72 and 120:
    // neither as open as a hole nor as dense as the plain sheet.
    EXPECT_NEAR(double(alphaAt(120, 45)), 128 * 0.5 + 64 * 0.5, 24);  // the gap, softened
    EXPECT_NEAR(double(alphaAt(70, 80)), 128, 2);
}

TEST(MidiLearnPane, AnEngineOutputOnLayerMemSwitchesThePanesLayer) {
    vexa_test::registerViewTypesOnce();
    vexa_test::Editor e;
    const int32_t mem = e.engine.addParameter(e.engine.addModule("Core"), "Mem", AM_ParamType::kMeter, 0, 3, 0);
    e.start(300, 200);
    auto* pane = e.addAs<AM_View_MidiLearnPane>("MidiLearnPane", AM_Rect{0, 0, 300, 200});
    ASSERT_NE(pane, nullptr);
    // Naming layer 2 gives the pane the layers 0 to 2, the highest of which limits the values
    // below.
    pane->setLayerName(2, "C");
    ASSERT_TRUE(pane->connectParameterPort(0, e.viewInterface->getParamInfo(mem, false)));
    // The value is rounded to the nearest layer, 1.6 to 2 and 0.4 to 0, and held to the last one:
    // 9 ends at layer 2.
    const struct {
        float value;
        int32_t layer;
    } steps[] = {{0, 0}, {1.6f, 2}, {0.4f, 0}, {9, 2}};
    for (const auto& step : steps) {
        // Written straight into the fake engine, past the parameter's range of 0 to 3; the pane
        // sees it when its timer runs.
        e.engine.values[size_t(mem)] = step.value;
        pane->onTimer();
        EXPECT_EQ(pane->getCurrentLayer(), step.layer) << step.value;
    }
}

TEST(MidiLearnPane, AtGuiScaleTwoTheSheetIsBuiltInDevicePixels) {
    EditorHarness::Options o = options();
    // The scale must be in the options before the harness is built. The pane stays 600 wide in its
    // own units, while the sheet gets 1200 pixels.
    o.scale = 2.0f;
    EditorHarness editor(skin("PROPERTY control='MidiLearnPane' name='clickThroughAlpha' id='0' value='0.25'\n"), o);
    auto* pane = editor.find<AM_View_MidiLearnPane>("MidiLearnPane");
    ASSERT_NE(pane, nullptr);
    editor.tick(8);
    editor.viewMan().redrawAll();
    ASSERT_NE(pane->getSheet(), nullptr);
    EXPECT_EQ(pane->getSheet()->getPixelBuffer().getWidth(), 1200);
    const auto alphaAt = [&](int32_t x, int32_t y) { return vexa_test::Editor::pixel(*pane->getSheet(), x, y) >> 24; };
    EXPECT_NEAR(double(alphaAt(800, 110)), 128 * 0.25, 3);  // over "Tabs" (400, 55)
    EXPECT_NEAR(double(alphaAt(800, 210)), 128, 2);         // over "Plain"
    // The hole shows on the screen: the selector's orange through a quarter of the sheet.
    const uint32_t shown = editor.screen()[size_t(110) * size_t(editor.window().getWidth()) + 800];
    // The tab colour has red 0xE0. Through the hole, with alpha 32 of 255, about 0xC6 is left;
    // under the full sheet at 128 it would be about 0x78. The limit of 0xA0 tells the two apart.
    EXPECT_GT((shown >> 16) & 0xFF, 0xA0u) << std::hex << shown;
}

TEST(MidiLearnPane, ASecondEditorPicksUpALearnWithinTwentyFiveTicks) {
    DataFolder data;
    EditorHarness first(skin(), options());
    EditorHarness second(skin(), options());
    auto* pane = second.find<AM_View_MidiLearnPane>("MidiLearnPane");
    ASSERT_NE(pane, nullptr);
    // Fifty ticks bring the second pane level with the shared counter, so the difference tested
    // further down comes from the learn.
    second.tick(50);
    const int32_t seen = pane->getLastChangeCount();
    EXPECT_EQ(seen, MidiAssignMap::changeCounter());
    const int32_t cut = first.offline().parameterIndex("VCF1", "Cut");
    first.press(70, 70);
    first.release(70, 70);
    controller(first, 22, 64);
    // Only the first editor ticks here. The second has had no chance to notice the change, which
    // the check after this relies on.
    first.tick(5);
    ASSERT_NE(MidiAssignMap::changeCounter(), seen) << "the learn wrote no assignment file";
    // The instances share the product's map; the second pane has not seen the change yet.
    EXPECT_NE(pane->getLastChangeCount(), MidiAssignMap::changeCounter());
    second.tick(25);
    EXPECT_EQ(pane->getLastChangeCount(), MidiAssignMap::changeCounter());
    EXPECT_TRUE(assigned(second, cut));
}

TEST(MidiLearnPane, TheEnginesNoticeReloadsAndAMalformedCountIsLogged) {
    EditorHarness editor(skin(), options());
    auto* pane = editor.find<AM_View_MidiLearnPane>("MidiLearnPane");
    ASSERT_NE(pane, nullptr);
    vexa_test::LogCapture log;
    // The trailing letter makes the whole text invalid: the pane logs it and does not take over
    // the leading 12.
    pane->receiveCom("MIDI_ASSIGN_MAP_CHANGED", "12x");
    EXPECT_NE(log.text().find("format error.. will not do anything"), std::string::npos);
    EXPECT_EQ(pane->getLastChangeCount() == 12, false);
    pane->receiveCom("MIDI_ASSIGN_MAP_CHANGED", "4711");
    EXPECT_EQ(pane->getLastChangeCount(), 4711);
    // Accepting the new count also writes the record with parameter -1.
    EXPECT_EQ(midiC(editor).back(), (std::pair<int32_t, int32_t>{-1, 1}));
    pane->receiveMessage(nullptr, AM_View_MidiLearnPane::kMidiAssignChanged, 0, nullptr);
    EXPECT_EQ(pane->getRefreshCountdown(), AM_View_MidiLearnPane::kChangedTicks);
    // A listed control that goes away leaves the list.
    AM_ViewControl* knob = editor.find("Cutoff");
    // A reference, not a copy, so the search after the delete sees the pane's list as it is then.
    const auto& listed = pane->getListedControls();
    ASSERT_NE(std::find(listed.begin(), listed.end(), knob), listed.end());
    knob->unlink();
    delete knob;
    EXPECT_EQ(std::find(listed.begin(), listed.end(), knob), listed.end());
    // The ticks and the redraw have no check of their own: they would run into the deleted knob if
    // the pane still used it.
    editor.tick(10);
    editor.viewMan().redrawAll();
}

}  // namespace
