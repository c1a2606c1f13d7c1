// The grid on the instrument's effects grid: placing, moving and parking modules reach the grid
// circuit (and what it renders), one undo step per edit, and a client rack that shows exactly the
// active modules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "guisupport/EditorHarness.h"
#include "views/AM_View_Grid.h"
#include "views/AM_View_Rack.h"
#include "views/WireFixture.h"

namespace {

using vexa_test::EditorHarness;
using Structure = AM_View_Grid::Structure;

const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 400 300'\n"
    "CONTROL type='Grid' name='FX Grid' parent='Root' bounds='10 10 200 150'\n"
    "CONTROL type='Rack' name='FX Rack' parent='Root' bounds='220 10 170 280'\n"
    "PROPERTY control='FX Rack' name='layer' id='0' value='ModFX1'\n"
    "PROPERTY control='FX Rack' name='layer' id='1' value='Delay1'\n"
    "PROPERTY control='FX Rack' name='layer' id='2' value='Rev1'\n"
    "CONTROL type='TestKnob' name='ModFX Panel' parent='FX Rack' bounds='0 0 160 60' layerMask='1'\n"
    "CONTROL type='TestKnob' name='Delay Panel' parent='FX Rack' bounds='0 0 160 60' layerMask='2'\n"
    "CONTROL type='TestKnob' name='Rev Panel' parent='FX Rack' bounds='0 0 160 60' layerMask='4'\n"
    "PARAMETER control='FX Grid' port='Grid Structure' module='GridFX' parameter='Grid'\n"
    "PROPERTY control='FX Grid' name='clientRack' id='1' value='FX Rack'\n";

struct GridInstrument {
    GridInstrument() : editor(kSkin, options()) {
        grid = editor.find<AM_View_Grid>("FX Grid");
        rack = editor.find<AM_View_Rack>("FX Rack");
    }
    static EditorHarness::Options options() {
        vexa_test::registerViewTypesOnce();
        EditorHarness::Options o;
        o.controlTypes = true;
        return o;
    }
    // The engine's structure, as the grid circuit holds it.
    Structure engine() {
        Structure s{};
        const ParamInfo* param = grid->getParamInfo(0);
        size_t size = 0;
        if (const void* record = param != nullptr ? editor.viewInterface().getValueRecord(param->ParamID, size) : nullptr;
            record != nullptr && size >= sizeof(s))
            std::memcpy(&s, record, sizeof(s));
        return s;
    }
    // The cell of the module in the engine's structure, or null.
    const Structure::Cell* find(const Structure& s, const char* name, int32_t* column = nullptr, int32_t* row = nullptr) {
        for (int32_t r = 0; r < 16; ++r)
            for (int32_t c = 0; c < 4; ++c)
                if (std::strncmp(s.cells[r][c].name, name, 8) == 0) {
                    if (column != nullptr)
                        *column = c;
                    if (row != nullptr)
                        *row = r;
                    return &s.cells[r][c];
                }
        return nullptr;
    }
    static vec2 centre(int32_t c, int32_t r) { return vec2{10 + 100.0f * float(c) + 50, 10 + 50.0f * float(r) + 25}; }
    bool shown(const char* panel) { return editor.find(panel)->isVisible(); }
    // The starting sound runs all three effects: the delay and the reverb go out of the grid with
    // "remove", so that the menu of a free cell offers them.
    void parkTheDelayAndTheReverb() {
        for (const char* name : {"Delay1", "Rev1"}) {
            int32_t c = -1, r = -1;
            ASSERT_NE(find(engine(), name, &c, &r), nullptr) << name;
            editor.queueMenuChoice("remove");
            editor.press(centre(c, r).x, centre(c, r).y, AM_ViewControl::kRightButton, 2);
            ASSERT_EQ(find(engine(), name)->flags & (AM_View_Grid::kActive | AM_View_Grid::kParked), AM_View_Grid::kParked) << name;
        }
    }
    // A note and its tail through the effects, left channel.
    std::vector<float> tail() {
        AM_OfflineRender& offline = editor.offline();
        offline.settle();
        std::vector<float> left(1024), right(1024), out;
        offline.noteOn(60, 110);
        for (int32_t block = 0; block < 8; ++block)
            offline.renderBlock(left, right);
        offline.noteOff(60);
        for (int32_t block = 0; block < 40; ++block) {
            offline.renderBlock(left, right);
            out.insert(out.end(), left.begin(), left.end());
        }
        return out;
    }

    EditorHarness editor;
    AM_View_Grid* grid = nullptr;
    AM_View_Rack* rack = nullptr;
};

double energy(const std::vector<float>& x) {
    double e = 0;
    for (const float s : x)
        e += double(s) * s;
    return e;
}

TEST(GridInstrument, PlacingMovingAndParkingReachTheGridCircuitWithOneUndoStepEach) {
    GridInstrument g;
    ASSERT_NE(g.grid, nullptr);
    ASSERT_NE(g.rack, nullptr);
    ASSERT_EQ(g.grid->getColumns(), 2);
    ASSERT_EQ(g.grid->getRows(), 3);
    EditorHarness& editor = g.editor;
    ASSERT_TRUE(editor.offline().setParameter("Delay1", "Mix", 50));
    ASSERT_TRUE(editor.offline().setParameter("Delay1", "FB", 40));
    g.parkTheDelayAndTheReverb();

    // Both effects into column 0 under ModFX1: Rev1 in row 1, Delay1 in row 2.
    editor.queueMenuChoice("Delay");
    editor.press(g.centre(0, 2).x, g.centre(0, 2).y);
    editor.release(g.centre(0, 2).x, g.centre(0, 2).y);
    editor.queueMenuChoice("Rev");
    editor.press(g.centre(0, 1).x, g.centre(0, 1).y);
    editor.release(g.centre(0, 1).x, g.centre(0, 1).y);
    Structure placed = g.engine();
    int32_t c = -1, r = -1;
    const Structure::Cell* delay = g.find(placed, "Delay1", &c, &r);
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(delay->flags & (AM_View_Grid::kActive | AM_View_Grid::kParked | 0xF00), AM_View_Grid::kActive | 0x100u);
    ASSERT_NE(g.find(placed, "Rev1", &c, &r), nullptr);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(std::memcmp(&placed, &g.grid->getStructure(), sizeof(placed)), 0);
    EXPECT_EQ(editor.viewMan().getUndoName(0), "Change Grid");
    const std::vector<float> revThenDelay = g.tail();

    // Delay1 dragged onto Rev1 swaps them: Delay1 now feeds the reverb.
    editor.press(g.centre(0, 2).x, g.centre(0, 2).y);
    editor.drag(g.centre(0, 1).x + 5, g.centre(0, 1).y + 10);
    editor.release(g.centre(0, 1).x + 5, g.centre(0, 1).y + 10);
    const Structure swapped = g.engine();
    ASSERT_NE(g.find(swapped, "Delay1", &c, &r), nullptr);
    EXPECT_EQ(r, 1);
    const std::vector<float> delayThenRev = g.tail();
    double difference = 0;
    for (size_t i = 0; i < revThenDelay.size(); ++i)
        difference += std::pow(double(revThenDelay[i]) - delayThenRev[i], 2);
    EXPECT_GT(energy(revThenDelay), 0.0);
    EXPECT_GT(difference, 1e-3 * energy(revThenDelay)) << difference << " " << energy(revThenDelay);

    // Undo puts the circuit's structure back byte for byte, and the grid with it.
    ASSERT_TRUE(editor.viewMan().undo());
    const Structure undone = g.engine();
    EXPECT_EQ(std::memcmp(&placed, &undone, sizeof(placed)), 0);
    EXPECT_EQ(std::memcmp(&placed, &g.grid->getStructure(), sizeof(placed)), 0);
    ASSERT_TRUE(editor.viewMan().redo());
    const Structure redone = g.engine();
    EXPECT_EQ(std::memcmp(&swapped, &redone, sizeof(swapped)), 0);
}

TEST(GridInstrument, TheClientRackShowsExactlyTheActiveModules) {
    GridInstrument g;
    EditorHarness& editor = g.editor;
    const auto expectShown = [&](bool modfx, bool delay, bool rev, const char* step) {
        editor.tick(30);
        EXPECT_EQ(g.shown("ModFX Panel"), modfx) << step;
        EXPECT_EQ(g.shown("Delay Panel"), delay) << step;
        EXPECT_EQ(g.shown("Rev Panel"), rev) << step;
    };
    const Structure s = g.engine();
    const auto active = [&](const char* name) { return (g.find(s, name)->flags & AM_View_Grid::kActive) != 0; };
    expectShown(active("ModFX1"), active("Delay1"), active("Rev1"), "start");
    g.parkTheDelayAndTheReverb();
    expectShown(true, false, false, "parked");
    // ModFX1 off with a double click, on again with Alt.
    editor.press(g.centre(0, 0).x, g.centre(0, 0).y);
    editor.release(g.centre(0, 0).x, g.centre(0, 0).y);
    editor.press(g.centre(0, 0).x, g.centre(0, 0).y, 0, 1, 50);
    editor.release(g.centre(0, 0).x, g.centre(0, 0).y);
    EXPECT_EQ(g.find(g.engine(), "ModFX1")->flags & AM_View_Grid::kActive, 0u);
    expectShown(false, false, false, "double click");
    editor.press(g.centre(0, 0).x, g.centre(0, 0).y, AM_ViewControl::kAlt);
    editor.release(g.centre(0, 0).x, g.centre(0, 0).y);
    expectShown(true, false, false, "alt");
    // Placed, then parked with "remove" and with Delete.
    editor.queueMenuChoice("Delay");
    editor.press(g.centre(1, 1).x, g.centre(1, 1).y);
    editor.release(g.centre(1, 1).x, g.centre(1, 1).y);
    editor.queueMenuChoice("Rev");
    editor.press(g.centre(0, 1).x, g.centre(0, 1).y);
    editor.release(g.centre(0, 1).x, g.centre(0, 1).y);
    expectShown(true, true, true, "placed");
    editor.queueMenuChoice("remove");
    editor.press(g.centre(0, 1).x, g.centre(0, 1).y, AM_ViewControl::kRightButton, 2);
    expectShown(true, true, false, "remove");
    EXPECT_EQ(g.find(g.engine(), "Rev1")->flags & (AM_View_Grid::kActive | AM_View_Grid::kParked), AM_View_Grid::kParked);
    editor.press(g.centre(1, 1).x, g.centre(1, 1).y);
    editor.release(g.centre(1, 1).x, g.centre(1, 1).y);
    EXPECT_STREQ(g.grid->getSelectedName(), "Delay1");
    editor.key(AM_ViewControl::kKeyDelete);
    expectShown(true, false, false, "delete");
    // The rack's units glided into the places of the shown ones.
    EXPECT_FLOAT_EQ(editor.find("ModFX Panel")->getBounds().y, 10);
}

// The instrument opens with its starting sound: every effect the rack shows stands in the grid
// as a module, none both running and parked.
TEST(GridInstrument, TheStartingSoundsRunningEffectsStandInTheGrid) {
    GridInstrument g;
    g.editor.tick(30);
    const Structure s = g.engine();
    for (const char* name : {"ModFX1", "Delay1", "Rev1"}) {
        int32_t c = -1, r = -1;
        const Structure::Cell* cell = g.find(s, name, &c, &r);
        ASSERT_NE(cell, nullptr) << name;
        EXPECT_NE(cell->flags & AM_View_Grid::kActive, 0u) << name;
        EXPECT_EQ(cell->flags & AM_View_Grid::kParked, 0u) << name;
        EXPECT_LT(c, g.grid->getColumns()) << name;
        EXPECT_LT(r, g.grid->getRows()) << name;
    }
    // The grid draws its own copy: the same cells.
    EXPECT_EQ(std::memcmp(&s, &g.grid->getStructure(), sizeof(s)), 0);
    EXPECT_TRUE(g.shown("ModFX Panel") && g.shown("Delay Panel") && g.shown("Rev Panel"));
}

}  // namespace
