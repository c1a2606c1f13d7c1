/*
 * Rearranges the effects grid through script lines and through the parameter manager, then reads
 * the outcome back from the layout, the module states, script variables and the log. ScriptedGrid
 * puts the grid and three modules into an engine, engages it, and then builds the keywords and the
 * compiler on top of the engine's parameter manager. Each test makes its own ScriptedGrid, so no
 * arrangement carries over from one test to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/grid/GridRig.h"
#include "engine/params/ParaManFixture.h"
#include "engine/script/AM_MachineCompiler.h"
#include "engine/script/ParamKeyWords.h"
#include "support/LogCapture.h"

namespace {

namespace Cell = AM_GridCell;

// The effects grid inside an engine with the real parameter manager and script keywords.
struct ScriptedGrid {
    vexa_params_test::ParamsEngine engine;
    // TableProvider keeps a reference to this table, not a copy, so engine has to be declared
    // first and outlive it.
    vexa_grid_test::TableProvider provider{engine.moduleTable};
    AM_GridCircuit* grid = nullptr;
    vexa_params_test::ParamsModule* modules[3] = {};
    std::unique_ptr<ParamKeyWords> keywords;
    // Built on a raw pointer to keywords. Declared after it, so the compiler is destroyed first.
    std::unique_ptr<AM_MachineCompiler> machine;

    ScriptedGrid() {
        grid = new AM_GridCircuit(&engine, "GridFX: FXGrid", 4, 0);
        grid->setModuleProvider(&provider);
        grid->setParameterManager(engine.para);
        engine.root()->add(grid);
        const char* names[3] = {"CHO1: Chorus1", "DLY1: Delay1", "REV1: Reverb1"};
        for (int i = 0; i < 3; ++i) {
            modules[i] = new vexa_params_test::ParamsModule(&engine, names[i],
                                                            {vexa_params_test::param("Mix", 1, 0, 100, 50, 0x4)});
            grid->add(modules[i]);
        }
        engine.engage();
        keywords = std::make_unique<ParamKeyWords>(engine.para, &engine);
        machine = std::make_unique<AM_MachineCompiler>(keywords.get());
    }
    // Returns the compiler's last error, 0 when the line went through. The same compiler serves
    // each call, so a variable set by the line can be read afterwards with getInt().
    int32_t run(const std::string& text) {
        machine->compileLine(text, 1);
        return machine->lastError();
    }
    std::string name(int row, int column) { return grid->getLayout().cells[row][column].name; }
    bool active(int row, int column) { return (grid->getLayout().cells[row][column].flags & Cell::kActive) != 0; }
};

TEST(GridScript, SetCellAndClearRearrangeTheGrid) {
    vexa_test::LogCapture logged;
    ScriptedGrid s;
    const int32_t reverb = s.modules[2]->getObjectIndex();
    // Drops what was logged while the engine was built, so that the search below sees the messages
    // of this one script line.
    logged.clear();
    // The script names the column first: setCell(1, 0, ...) fills row 0, column 1, which is
    // cells[0][1]. The module is given by its object index, not by its name.
    ASSERT_EQ(s.run("int r = FXGrid.setCell(1, 0, " + std::to_string(reverb) + ", 0, 0);"), 0);
    const std::string out = logged.text();
    EXPECT_NE(out.find("okay, let's do GridSetCell()"), std::string::npos);
    EXPECT_EQ(s.machine->getInt("r"), 1);
    EXPECT_EQ(s.name(0, 1), "REV1");
    EXPECT_TRUE(s.active(0, 1));
    // The delay, which held row 0, column 1 before, is not lost but moves to row 1, column 0.
    EXPECT_EQ(s.name(1, 0), "DLY1");
    EXPECT_FLOAT_EQ(s.grid->getModuleState(2), 1.0f);

    logged.clear();
    ASSERT_EQ(s.run("int q = FXGrid.clear();"), 0);
    EXPECT_NE(logged.text().find("okay, let's do GridClearCells()"), std::string::npos);
    EXPECT_EQ(s.machine->getInt("q"), 1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_FALSE(s.active(r, c)) << r << c;
    EXPECT_FLOAT_EQ(s.grid->getModuleState(0), 0.0f);
    EXPECT_FLOAT_EQ(s.grid->getModuleState(2), 0.0f);
}

TEST(GridScript, OnlyTheTwoMethodsExistAndFloatCallsDoNothing) {
    vexa_test::LogCapture logged;
    ScriptedGrid s;
    // Method names are case-sensitive: "setcell" finds nothing, while "setCell" below does.
    EXPECT_EQ(s.grid->getScriptMethods("setcell", 1), nullptr);
    EXPECT_EQ(s.grid->getScriptMethods("swap", 1), nullptr);
    EXPECT_NE(s.run("int x = FXGrid.swap(1, 2);"), 0);

    logged.clear();
    // The caller owns the method object it gets back.
    std::unique_ptr<AM_AudioObjectMethod> setCell(s.grid->getScriptMethods("setCell", 1));
    std::unique_ptr<AM_AudioObjectMethod> clear(s.grid->getScriptMethods("clear", 1));
    ASSERT_NE(setCell, nullptr);
    ASSERT_NE(clear, nullptr);
    // One letter for the result and one for each argument: setCell takes five arguments, so six
    // letters, and clear takes none, so one.
    EXPECT_STREQ(setCell->signature, "IIIIII");
    EXPECT_STREQ(clear->signature, "I");
    const AM_GridLayout before = s.grid->getLayout();
    EXPECT_EQ(setCell->callFloat(), 0.0f);
    EXPECT_EQ(clear->callFloat(), 0.0f);
    const std::string out = logged.text();
    EXPECT_NE(out.find("GridSetCell::callFloat"), std::string::npos);
    EXPECT_NE(out.find("GridClearCells::callFloat"), std::string::npos);
    const AM_GridLayout after = s.grid->getLayout();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST(GridScript, AGridStructureSetThroughTheParameterManagerRebuilds) {
    ScriptedGrid s;
    AM_GridLayout l = s.grid->getLayout();
    // Changes just the flags; the module name in the cell stays, so this switches on the delay
    // where it already stands.
    l.cells[0][1].flags = (l.cells[0][1].flags & ~Cell::kDisplaced) | Cell::kActive;
    // The structure is an ordinary parameter of the grid, so its global index is the grid's first
    // index plus its position within the grid.
    const int32_t index = s.grid->getFirstParameterIndex() + s.grid->getStructurePosition();
    const ParamInfo* info = s.engine.para->paramInfo(index);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->shortNameText(), "Grid");
    s.engine.para->setParameterValueComplex(index, &l, sizeof l);
    EXPECT_TRUE(s.active(0, 1));
    EXPECT_FLOAT_EQ(s.grid->getModuleState(1), 1.0f);

    vexa_params_test::LogCapture log;
    std::vector<uint8_t> tooBig(781, 0);
    s.engine.para->setParameterValueComplex(index, tooBig.data(), 781);
    EXPECT_TRUE(log.contains("COMPLEX PARAM TOO BIG"));
    // The refused write leaves the grid as the earlier one set it.
    EXPECT_TRUE(s.active(0, 1));
}

}  // namespace
