/*
 * Drives a grid circuit of three test modules, a chorus, a delay and a reverb, through its layout:
 * a table of 16 rows by 4 columns whose cells decide which modules run, in what order and on which
 * channels. A test loads a layout or edits single cells, then compares the repaired cells with the
 * names of the modules that a render really ran. Beware of the index order: place, name, cell,
 * active and setCellFlag take the row first, setCell takes the column first. Every test builds its
 * own grid, so no state passes from one to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/grid/GridRig.h"
#include "support/LogCapture.h"

using vexa_grid_test::GridRig;
using Strings = std::vector<std::string>;
namespace Cell = AM_GridCell;

namespace {

// Marks for a cell whose module is meant to run.
constexpr uint32_t kOn = Cell::kActive | Cell::kAdded;
// Marks for a cell whose module is parked: it keeps its place in the layout but does not run.
constexpr uint32_t kOff = Cell::kDisplaced | Cell::kAdded;

TEST(GridCircuit, ABuiltGridRunsOnlyItsFirstModuleAndPlacesTheOthersInsideItsArea) {
    GridRig rig;
    // The rebuild at the end of the first pass must change nothing that the second pass checks, so
    // rebuilding a settled layout is idempotent.
    for (int pass = 0; pass < 2; ++pass) {  // as engaged, then after an explicit rebuild
        EXPECT_EQ(rig.name(0, 0), "CHO1");
        EXPECT_TRUE(rig.active(0, 0));
        EXPECT_EQ(rig.name(0, 1), "DLY1");
        EXPECT_FALSE(rig.active(0, 1));
        EXPECT_EQ(rig.name(1, 0), "REV1");  // added at column 2, outside the two lanes
        EXPECT_FALSE(rig.active(1, 0));
        EXPECT_EQ(rig.name(0, 2), "");
        EXPECT_EQ(rig.render(), Strings{"CHO1"});
        // The module state follows the order in which modules were added, not their cells: 0 is
        // the chorus, which runs, and 2 is the reverb, which does not.
        EXPECT_FLOAT_EQ(rig.grid->getModuleState(0), 1.0f);
        EXPECT_FLOAT_EQ(rig.grid->getModuleState(2), 0.0f);
        rig.grid->rebuildGrid();
    }
    // The home layout keeps the reverb where it was added, row 0 column 2, although the current
    // layout has moved it to row 1 column 0.
    const AM_GridLayout home = rig.grid->getHomeLayout();
    // Lane bits are the lane 0 bit shifted by the lane number, so the input bit shifted by 2 means
    // lane 2, the lane of the home column.
    EXPECT_EQ(home.cells[0][2].flags, Cell::kNotObjectFlag8000000 | Cell::kSideChain | Cell::kSideChainLane0 |
                                          (Cell::kInputLane0 << 2) | Cell::kAdded | Cell::kDisplaced);
    EXPECT_EQ(rig.cell(0, 0).flags,
              Cell::kNotObjectFlag8000000 | Cell::kInputLane0 | Cell::kAdded | Cell::kActive | Cell::kSingleInstance);
    EXPECT_EQ(rig.engine.bus(0)[0], 1.0f);   // the chorus wrote lane 0
    EXPECT_EQ(rig.chorus->lastInput, 0);
    EXPECT_EQ(rig.chorus->lastOutput, 0);
}

TEST(GridCircuit, ParametersFollowTheCircuitPart) {
    GridRig rig;
    AM_GridCircuit& g = *rig.grid;
    // The grid's own parameters begin at p: p is the structure, p + 1 the bypass, and p + 2 to p +
    // 4 the states of the three modules. That makes 2 + 3 = 5, and p + 5 is already past the end.
    const int32_t p = g.getStructurePosition();
    EXPECT_EQ(g.getGridParameterCount(), 5);
    EXPECT_EQ(g.getNumParameters(false), p + 5);
    const ParamInfo* structure = g.getParameterInfo(p);
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(structure->shortNameText(), "Grid");
    EXPECT_EQ(structure->longNameText(), "Grid Structure");
    EXPECT_EQ(structure->type, 0x504u);
    // The maximum is the size of a layout in bytes: three header words of 4 bytes, then 16 x 4
    // cells of 12 bytes (8 of name, 4 of flags), so 12 + 768 = 780.
    EXPECT_FLOAT_EQ(structure->maxValue, 780.0f);
    EXPECT_EQ(structure->flags & 0x80000c0u, 0x80000c0u);
    // Asked twice, the pointer must be the same one: the value lives in lasting storage, not in a
    // temporary made for the call.
    EXPECT_EQ(g.getParameterPointer(p), g.getParameterPointer(p));
    const AM_GridLayout now = g.getLayout();
    EXPECT_EQ(std::memcmp(g.getParameterPointer(p), &now, 780), 0);  // the value is the layout itself

    const ParamInfo* bypass = g.getParameterInfo(p + 1);
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->shortNameText(), "GByp");
    const AM_ValueName* names = nullptr;
    ASSERT_EQ(g.getValueStrings(p + 1, &names), 2);
    EXPECT_STREQ(names[1], "Bypass");
    // The structure has no named values, so the count is 0, unlike the two names of the bypass
    // switch.
    EXPECT_EQ(g.getValueStrings(p, &names), 0);

    const ParamInfo* state = g.getParameterInfo(p + 4);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->shortNameText(), "M3");
    EXPECT_EQ(state->longNameText(), "Module 3 State");
    EXPECT_EQ(state->type, AM_ParamType::kMeter);
    EXPECT_EQ(state->revision, 8550);
    EXPECT_EQ(g.getParameterInfo(p + 5), nullptr);
    // The first module state, that of the running chorus, read through the parameter pointer.
    EXPECT_EQ(*static_cast<float*>(g.getParameterPointer(p + 2)), 1.0f);
}

// The swapped tag tells the grid that a layout needs converting. Conversion must also restore the
// tag, or the next rebuild would swap the words back again.
TEST(GridCircuit, ALayoutOfTheOtherByteOrderIsConvertedOnce) {
    GridRig rig;
    AM_GridLayout l = GridRig::empty();
    GridRig::place(l, 0, 0, "CHO1", kOff | Cell::kInputLane0);
    GridRig::place(l, 0, 1, "DLY1", kOn | Cell::kInputLane0);
    GridRig::place(l, 1, 0, "REV1", kOff | Cell::kInputLane0);
    AM_GridLayout swapped = l;
    swapped.tag = __builtin_bswap32(l.tag);
    swapped.channels = __builtin_bswap32(l.channels);
    swapped.rows = __builtin_bswap32(l.rows);
    // Only the flags are swapped in a cell. The name is a string of bytes and reads the same in
    // either order.
    for (auto& row : swapped.cells)
        for (AM_GridLayout::Cell& c : row)
            c.flags = __builtin_bswap32(c.flags);
    ASSERT_EQ(std::memcmp(&swapped.tag, "GRID", 4), 0);  // what the other machine wrote
    ASSERT_TRUE(rig.load(swapped));

    const AM_GridLayout once = rig.grid->getLayout();
    EXPECT_EQ(once.tag, AM_GridLayout::kTag);
    EXPECT_EQ(once.rows, 3u);
    EXPECT_EQ(rig.render(), Strings{"DLY1"});
    EXPECT_EQ(rig.delay->lastInput, 0);  // lane 0 into the lane of column 1
    // A lane is a pair of channels and a module writes to the lane of its column, so column 1
    // gives channel 2.
    EXPECT_EQ(rig.delay->lastOutput, 2);
    rig.grid->rebuildGrid();
    // A rebuild after the load must leave every byte alone; a second conversion would show up
    // here.
    const AM_GridLayout twice = rig.grid->getLayout();
    EXPECT_EQ(std::memcmp(&once, &twice, sizeof once), 0);
}

TEST(GridCircuit, OfTwoCellsWithOneModuleTheEarlierColumnThenTheEarlierRowStays) {
    struct Case { int r1, c1, r2, c2, keptRow, keptColumn; };
    // In the first case (2,0) beats (0,1) although its row is later, because the column is
    // compared first. In the second both are in column 0, so row 1 beats row 2.
    for (const Case& c : {Case{2, 0, 0, 1, 2, 0}, Case{2, 0, 1, 0, 1, 0}}) {
        GridRig rig;
        AM_GridLayout l = GridRig::empty();
        GridRig::place(l, 0, 0, "CHO1", kOn | Cell::kInputLane0);
        GridRig::place(l, 1, 1, "REV1", kOff | Cell::kInputLane0);
        GridRig::place(l, c.r1, c.c1, "DLY1", kOn | Cell::kInputLane0);
        GridRig::place(l, c.r2, c.c2, "DLY1", kOn | Cell::kInputLane0);
        ASSERT_TRUE(rig.load(l));
        // Counts over the whole table, not just the 3 by 2 area, so a copy left outside the area
        // would be found too.
        int copies = 0;
        for (int r = 0; r < 16; ++r)
            for (int col = 0; col < 4; ++col)
                copies += rig.name(r, col) == "DLY1" ? 1 : 0;
        EXPECT_EQ(copies, 1);
        EXPECT_EQ(rig.name(c.keptRow, c.keptColumn), "DLY1") << c.r1 << c.c1 << c.r2 << c.c2;
        EXPECT_EQ(rig.render(), (Strings{"CHO1", "DLY1"}));
    }
}

TEST(GridCircuit, AModuleOutsideTheAreaIsMovedInSwitchedOffAndNeverRuns) {
    GridRig rig;
    vexa_test::LogCapture log;
    AM_GridLayout l = GridRig::empty();
    GridRig::place(l, 0, 0, "CHO1", kOn | Cell::kInputLane0);
    GridRig::place(l, 0, 1, "DLY1", kOn | Cell::kInputLane0);
    // Column 3 exists in the table but not in this grid, which has columns 0 and 1.
    GridRig::place(l, 0, 3, "REV1", kOn | Cell::kInputLane0);
    l.channels = 4;  // a layout from a grid with four lanes
    ASSERT_TRUE(rig.load(l));
    EXPECT_TRUE(log.has("uh, it's active even"));
    EXPECT_EQ(rig.name(0, 3), "");
    // The cells (0,0) and (0,1) are taken, so the first free cell, row by row, is (1,0).
    EXPECT_EQ(rig.name(1, 0), "REV1");
    EXPECT_FALSE(rig.active(1, 0));
    EXPECT_EQ(rig.grid->getLayout().channels, 2u);
    EXPECT_EQ(rig.render(), (Strings{"CHO1", "DLY1"}));
    // Bus 6 is the first channel of lane 3 (3 x 2), where the reverb would have written had it run
    // in column 3.
    EXPECT_EQ(rig.engine.bus(6)[0], 0.0f);  // nothing was written past the grid's lanes
}

TEST(GridCircuit, UnknownAndMissingModulesAreRepaired) {
    GridRig rig;
    vexa_test::LogCapture log;
    AM_GridLayout l = GridRig::empty();
    GridRig::place(l, 0, 0, "XYZ1", kOn | Cell::kInputLane0);
    GridRig::place(l, 0, 1, "DLY1", kOn);  // no lane bit: lane 0
    l.cells[1][0].flags = kOn;
    // Copies exactly the eight bytes REV1over, which fill the name field and leave no room for a
    // terminating zero.
    std::memcpy(l.cells[1][0].name, "REV1overlong", 8);  // no terminator
    ASSERT_TRUE(rig.load(l));
    EXPECT_TRUE(log.has("ALERT! AM_GridCircuit::setShortNamesToCurrent() can not find XYZ1"));
    EXPECT_TRUE(log.has("can not find REV1ove"));  // the name was cut at its seventh character
    // Neither name is a module of the grid: both cells are emptied, and the chorus and reverb,
    // now missing, go to the first free cells, switched off.
    EXPECT_EQ(rig.name(0, 0), "CHO1");
    EXPECT_FALSE(rig.active(0, 0));
    EXPECT_EQ(rig.name(1, 0), "REV1");
    EXPECT_FALSE(rig.active(1, 0));
    EXPECT_EQ(rig.render(), Strings{"DLY1"});
    // A cell without an input lane bit is given lane 0, so a running module has an input to read.
    EXPECT_NE(rig.cell(0, 1).flags & Cell::kInputLane0, 0u);
}

TEST(GridCircuit, SetCellExchangesModulesAndRoutesLanes) {
    GridRig rig;
    const int32_t reverb = rig.reverb->getObjectIndex();
    const int preparedBefore = rig.reverb->prepared;
    // The arguments are column, row, module index, input lane, side-chain lane and on or off. Here
    // the reverb goes to column 1, row 0, which is cell (0,1).
    rig.grid->setCell(1, 0, reverb, 0, 1, 1);  // onto the delay's cell
    EXPECT_EQ(rig.reverb->prepared, preparedBefore + 1);  // a module is reset when it starts running
    rig.grid->rebuildGrid();
    EXPECT_EQ(rig.reverb->prepared, preparedBefore + 1);  // and not while it keeps running
    EXPECT_EQ(rig.name(0, 1), "REV1");
    EXPECT_TRUE(rig.active(0, 1));
    // The two modules change places: the delay lands in the cell the reverb left, switched off and
    // parked, so no module is lost.
    EXPECT_EQ(rig.name(1, 0), "DLY1");
    EXPECT_FALSE(rig.active(1, 0));
    EXPECT_NE(rig.cell(1, 0).flags & Cell::kDisplaced, 0u);
    EXPECT_EQ(rig.render(), (Strings{"CHO1", "REV1"}));
    EXPECT_EQ(rig.reverb->lastInput, 0);
    EXPECT_EQ(rig.reverb->lastOutput, 2);
    EXPECT_EQ(rig.reverb->sideChain, 2);  // side-chain lane 1
    EXPECT_NE(rig.cell(0, 1).flags & (Cell::kSideChainLane0 << 1), 0u);

    rig.grid->setCell(0, 1, rig.delay->getObjectIndex(), 1, 0, 1);  // an empty cell, input lane 1
    // Cells run row by row, left to right within a row: (0,0), (0,1), then (1,0). The delay reads
    // lane 1 after the reverb has written it, so a chain can pass down the rows.
    EXPECT_EQ(rig.render(), (Strings{"CHO1", "REV1", "DLY1"}));
    EXPECT_EQ(rig.delay->lastInput, 2);
    EXPECT_EQ(rig.delay->lastOutput, 0);

    struct Bad { int column, row, input, side; };
    // One value out of range in each case: column 2 of 2, row 3 of 3, input lane 2 of 2,
    // side-chain lane -1. Such a call does not move the module but switches it off and parks it
    // where it stands.
    for (const Bad& b : {Bad{2, 0, 0, 0}, Bad{0, 3, 0, 0}, Bad{0, 0, 2, 0}, Bad{0, 0, 0, -1}}) {
        // Switches the reverb on again before each bad call; otherwise the second case would pass
        // merely because the first had left it off.
        rig.grid->setCell(1, 0, reverb, 0, 0, 1);
        ASSERT_TRUE(rig.active(0, 1));
        rig.grid->setCell(b.column, b.row, reverb, b.input, b.side, 1);
        EXPECT_EQ(rig.name(0, 1), "REV1");
        EXPECT_FALSE(rig.active(0, 1)) << b.column << b.row << b.input << b.side;
        EXPECT_NE(rig.cell(0, 1).flags & Cell::kDisplaced, 0u);
    }
    const AM_GridLayout before = rig.grid->getLayout();
    // Unlike a bad position, which parks the module, an unknown module index leaves the whole
    // layout untouched.
    rig.grid->setCell(0, 0, 999, 0, 0, 1);  // no such module: nothing changes
    const AM_GridLayout after = rig.grid->getLayout();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST(GridCircuit, ClearSetCellFlagAndResetCommand) {
    GridRig rig;
    rig.grid->setCell(1, 0, rig.delay->getObjectIndex(), 0, 0, 1);
    ASSERT_EQ(rig.render(), (Strings{"CHO1", "DLY1"}));
    rig.grid->clearCells();
    EXPECT_EQ(rig.render(), Strings{});
    // Each cell of the area gets the parked mark, the empty ones included.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_NE(rig.cell(r, c).flags & Cell::kDisplaced, 0u);
    // Row first here: row 1, column 0 is the reverb's cell.
    rig.grid->setCellFlag(1, 0, true);
    EXPECT_EQ(rig.render(), Strings{"REV1"});
    // Switched on in its cell, the module is in the grid, no longer parked.
    EXPECT_EQ(rig.cell(1, 0).flags & (Cell::kDisplaced | Cell::kActive), Cell::kActive);

    // The command is the position of the structure parameter written as a decimal number. Trailing
    // characters or another parameter's position are refused, and the layout is reset only on an
    // exact match.
    const std::string command = std::to_string(rig.grid->getStructurePosition());
    EXPECT_FALSE(rig.grid->executeCommand("1x"));
    EXPECT_FALSE(rig.grid->executeCommand(std::to_string(rig.grid->getStructurePosition() + 1).c_str()));
    EXPECT_TRUE(rig.grid->executeCommand(command.c_str()));
    // The layout of the state set-up, with its first cell switched off.
    EXPECT_EQ(rig.name(0, 0), "CHO1");
    EXPECT_EQ(rig.name(1, 0), "REV1");
    EXPECT_FALSE(rig.active(0, 0));
    EXPECT_EQ(rig.render(), Strings{});
}

TEST(GridCircuit, FixedModulesLoseTheirDisplacedMark) {
    GridRig rig;
    rig.grid->fixPlacedModules();
    AM_GridLayout l = GridRig::empty();
    GridRig::place(l, 0, 0, "CHO1", kOn | Cell::kInputLane0);
    // Both running and parked. In a grid with fixed modules the parked mark wins: the delay is
    // switched off, and only then is the mark removed.
    GridRig::place(l, 0, 1, "DLY1", kOn | Cell::kDisplaced | Cell::kInputLane0);
    GridRig::place(l, 1, 0, "REV1", kOn | Cell::kInputLane0);
    ASSERT_TRUE(rig.load(l));
    EXPECT_EQ(rig.cell(0, 1).flags & (Cell::kFixed | Cell::kDisplaced | Cell::kActive), Cell::kFixed);
    EXPECT_EQ(rig.cell(1, 0).flags & (Cell::kFixed | Cell::kActive), Cell::kFixed | Cell::kActive);
    EXPECT_EQ(rig.render(), (Strings{"CHO1", "REV1"}));
}

// A layout whose running cells still carry the parked mark (a preset saved so): the modules
// run where they stand and lose the mark; a switched-off cell keeps it.
TEST(GridCircuit, RunningModulesLoseTheirDisplacedMark) {
    GridRig rig;
    AM_GridLayout l = GridRig::empty();
    GridRig::place(l, 0, 0, "CHO1", kOn | Cell::kInputLane0);
    // The same contradictory marks as in the fixed grid, but here the running mark wins and the
    // parked one is dropped.
    GridRig::place(l, 0, 1, "DLY1", kOn | Cell::kDisplaced | (Cell::kInputLane0 << 1));
    GridRig::place(l, 1, 0, "REV1", Cell::kDisplaced | Cell::kInputLane0);
    ASSERT_TRUE(rig.load(l));
    EXPECT_EQ(rig.cell(0, 1).flags & (Cell::kDisplaced | Cell::kActive), Cell::kActive);
    EXPECT_EQ(rig.cell(1, 0).flags & (Cell::kDisplaced | Cell::kActive), Cell::kDisplaced);
    EXPECT_EQ(rig.render(), (Strings{"CHO1", "DLY1"}));
}

TEST(GridCircuit, BypassPassesTheInputWhateverTheLayout) {
    GridRig rig;
    rig.grid->setCell(1, 0, rig.delay->getObjectIndex(), 0, 0, 1);
    // The engine counts parameters over all its objects, so the grid's first index is added to the
    // position of the bypass within the grid.
    const int32_t bypass = rig.grid->getFirstParameterIndex() + rig.grid->getStructurePosition() + 1;
    rig.engine.setParameter(bypass, 1.0f);
    for (int ch = 0; ch < 8; ++ch)
        for (int f = 0; f < 64; ++f)
            rig.engine.bus(ch)[f] = 0.25f * ch + 0.001f * f;
    EXPECT_EQ(rig.render(), Strings{});
    for (int ch = 0; ch < 8; ++ch)
        for (int f = 0; f < 64; ++f)
            ASSERT_EQ(rig.engine.bus(ch)[f], 0.25f * ch + 0.001f * f) << ch << " " << f;
    rig.engine.setParameter(bypass, 0.0f);
    // The bypass leaves the layout alone, so the same two modules run again once it is off.
    EXPECT_EQ(rig.render(), (Strings{"CHO1", "DLY1"}));
}

TEST(GridCircuit, AnOversizedAreaSilencesTheGridUntilAValidLayoutArrives) {
    struct Case { uint32_t rows, channels; const char* line; };
    // Each case is one past a limit of the table: 17 rows where 16 fit, 5 lanes where 4 fit.
    for (const Case& c : {Case{17, 2, "wtf myStructure.GridRows > 16!"}, Case{3, 5, "wtf myStructure.GridChannels > 4!"}}) {
        GridRig rig;
        vexa_test::LogCapture log;
        AM_GridLayout l = rig.grid->getLayout();
        l.rows = c.rows;
        l.channels = c.channels;
        // The load itself is accepted; the bad area shows only in the log line and in a grid that
        // runs nothing.
        ASSERT_TRUE(rig.load(l));
        EXPECT_TRUE(log.has(c.line));
        EXPECT_EQ(rig.render(), Strings{});
        EXPECT_FLOAT_EQ(rig.grid->getModuleState(0), 0.0f);
        rig.grid->clearCells();  // uses the bad area safely
        rig.grid->setCell(0, 0, rig.chorus->getObjectIndex(), 0, 0, 1);
        l.rows = 3;
        l.channels = 2;
        // The local copy was taken before the area was spoilt, so loading it replaces the cells
        // that the two calls above may have changed.
        ASSERT_TRUE(rig.load(l));
        EXPECT_EQ(rig.render(), Strings{"CHO1"});
    }
}

TEST(GridCircuit, AGridStructureOfAnyOtherSizeIsRefused) {
    GridRig rig;
    vexa_test::LogCapture log;
    // Makes the layout differ from the one first built, so that a refusal which reset the grid
    // would be caught by the comparison below.
    rig.grid->setCell(1, 0, rig.delay->getObjectIndex(), 0, 0, 1);
    const AM_GridLayout before = rig.grid->getLayout();
    // Longer than the largest size tried, so the span of 781 bytes stays inside the buffer.
    std::vector<uint8_t> bytes(800, 0);
    for (size_t size : {size_t{0}, size_t{779}, size_t{781}}) {
        EXPECT_FALSE(rig.grid->setGridStructure({bytes.data(), size})) << size;
        EXPECT_TRUE(log.has("Grid Structure of " + std::to_string(size) + " bytes refused, 780 expected"));
    }
    const AM_GridLayout after = rig.grid->getLayout();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(rig.render(), (Strings{"CHO1", "DLY1"}));
}

TEST(GridCircuit, SingleInstancesAreMarked) {
    GridRig rig;
    AM_GridLayout l = GridRig::empty();
    GridRig::place(l, 0, 0, "CHO1", kOn | Cell::kInputLane0);
    GridRig::place(l, 0, 1, "DLY1", kOff | Cell::kInputLane0);
    GridRig::place(l, 1, 0, "REV1", kOff | Cell::kInputLane0);
    GridRig::place(l, 2, 1, "DLY2", kOff | Cell::kInputLane0);  // not a module of the grid
    // Writes straight into the grid's own layout, because a normal load would empty the DLY2 cell
    // as an unknown module before the marking could see it.
    std::memcpy(rig.grid->getParameterPointer(rig.grid->getStructurePosition()), &l, sizeof l);
    rig.grid->markSingleInstances();
    EXPECT_NE(rig.cell(0, 0).flags & Cell::kSingleInstance, 0u);
    // DLY1 and DLY2 differ only in their final digit and count as two instances of one kind, so
    // neither is marked. CHO1 has no such partner and is.
    EXPECT_EQ(rig.cell(0, 1).flags & Cell::kSingleInstance, 0u);  // "DLY2" is there
    EXPECT_EQ(rig.cell(2, 1).flags & Cell::kSingleInstance, 0u);
}

TEST(GridCircuit, AModuleNeedingMoreChannelsIsNotAdded) {
    vexa_test::LogCapture logged;
    vexa_test::FakeAudioMan engine;
    auto* grid = new AM_GridCircuit(&engine, "GridFX: FXGrid", 2, 0);
    engine.adopt(grid);
    vexa_test::ModuleShape wide;
    wide.channels = 4;
    auto* module = new vexa_test::TestModule(&engine, "WIDE: Wide", wide);
    // Drops whatever was logged during construction, so the text searched below comes from adding
    // the module.
    logged.clear();
    grid->add(module);
    EXPECT_NE(logged.text().find(
                  "CIRCUIT ERROR: AudioObject WIDE: Wide needs more Channels than available!"),
              std::string::npos);
    // Only the structure and the bypass remain: the refused module has added no state parameter,
    // and its name is in no cell.
    EXPECT_EQ(grid->getGridParameterCount(), 2);
    EXPECT_EQ(grid->getLayout().cells[0][0].name[0], 0);
    // The grid did not take the refused module over, so the test still owns it and must delete it.
    delete module;
}

}  // namespace
