// The grid on a test structure: cell geometry, moves and swaps, the cell and placing menus, the
// routing drawn between the rows, and structures that are refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "guisupport/ControlsFixture.h"
#include "guisupport/GuiTestTypes.h"
#include "render/AM_Colour.h"
#include "support/LogCapture.h"
#include "views/AM_View_Grid.h"
#include "views/AM_View_Rack.h"
#include "views/WireFixture.h"

namespace {

using vexa_test::Editor;
using Structure = AM_View_Grid::Structure;
constexpr uint32_t kModule = AM_View_Grid::kActive | 0x100;

Structure makeStructure(int32_t columns, int32_t rows) {
    Structure s{};
    s.tag = AM_GridLayout::kTag;
    s.channels = uint32_t(columns);
    s.rows = uint32_t(rows);
    return s;
}

void put(Structure& s, int32_t c, int32_t r, const char* name, uint32_t flags) {
    std::strncpy(s.cells[r][c].name, name, sizeof(s.cells[r][c].name));
    s.cells[r][c].flags = flags;
}

std::string nameAt(const Structure& s, int32_t c, int32_t r) {
    return std::string(s.cells[r][c].name, strnlen(s.cells[r][c].name, 8));
}

// A grid bound to a raw 780-byte parameter of the fake engine; the engine's record is what the
// view interface hands out, and every structure the grid sends is recorded.
struct GridEditor : Editor {
    explicit GridEditor(const Structure& initial, AM_Rect bounds = AM_Rect{0, 0, 200, 320}) {
        vexa_test::registerViewTypesOnce();
        vexa_test::registerTestTypes();
        const int32_t module = engine.addModule("GridFX");
        id = engine.addParameter(module, "Grid", AM_ParamType::kComplexRaw, 0, 780, 0);
        for (const char* name : {"Delay1", "Rev1", "Chorus1", "Phaser1"})
            engine.addModule(name);
        start(400, 400);
        grid = addAs<AM_View_Grid>("Grid", bounds);
        setRecord(initial);
        grid->connectParameterPort(0, &engine.params[size_t(id)]);
        grid->setPortValue(0, &dummy);
    }
    void setRecord(const Structure& s) {
        std::vector<uint8_t>& bytes = viewInterface->records[id];
        bytes.assign(reinterpret_cast<const uint8_t*>(&s), reinterpret_cast<const uint8_t*>(&s) + sizeof(s));
    }
    // The last structure sent to the engine (which keeps it as its record).
    Structure sent() {
        Structure s{};
        if (!viewInterface->blocks.empty())
            std::memcpy(&s, viewInterface->blocks.back().second.data(), sizeof(s));
        return s;
    }
    vec2 centre(int32_t c, int32_t r) const {
        const AM_Rect rect = grid->cellRect(c, r);
        return vec2{rect.x + rect.width / 2, rect.y + rect.height / 2};
    }
    void dragCell(vec2 from, vec2 to) {
        ASSERT_TRUE(grid->mouseDown(from, 0));
        grid->mouseDrag(vec2{(from.x + to.x) / 2, (from.y + to.y) / 2}, 0);
        grid->mouseDrag(to, 0);
        grid->mouseUp(to, 0);
    }
    void choose(const char* path) { viewMan->getHeadlessMenuAnswers().queueChoice(path); }

    AM_View_Grid* grid = nullptr;
    int32_t id = -1;
    float dummy = 0;
};

TEST(Grid, CellsOfAFourBySixteenGridAreFiftyByTwentyDrawnAsFortyTwoByFourteen) {
    GridEditor editor(makeStructure(4, 16), AM_Rect{10, 20, 200, 320});
    for (const auto& [c, r] : {std::pair{0, 0}, std::pair{3, 15}, std::pair{2, 7}}) {
        const AM_Rect rect = editor.grid->cellRect(c, r);
        EXPECT_FLOAT_EQ(rect.x, 10 + 4 + 50 * c);
        EXPECT_FLOAT_EQ(rect.y, 20 + 3 + 20 * r);
        EXPECT_FLOAT_EQ(rect.width, 42);
        EXPECT_FLOAT_EQ(rect.height, 14);
    }
    // Points map to cells, clamped at the edges.
    EXPECT_EQ(editor.grid->cellAt(vec2{60, 41}), (std::array<int32_t, 2>{1, 1}));
    EXPECT_EQ(editor.grid->cellAt(vec2{-50, 900}), (std::array<int32_t, 2>{0, 15}));
}

TEST(Grid, AOneColumnMoveShiftsTheRowsBetweenAndFourColumnsSwap) {
    {
        Structure s = makeStructure(1, 6);
        const char* names[] = {"A1", "B1", "C1", "D1", "E1", "F1"};
        for (int32_t r = 0; r < 6; ++r)
            put(s, 0, r, names[r], kModule);
        GridEditor editor(s, AM_Rect{0, 0, 100, 120});
        editor.dragCell(editor.centre(0, 1), editor.centre(0, 4));
        const Structure moved = editor.sent();
        const char* expected[] = {"A1", "C1", "D1", "E1", "B1", "F1"};
        for (int32_t r = 0; r < 6; ++r)
            EXPECT_EQ(nameAt(moved, 0, r), expected[r]) << r;
        // And back up: rows 1..3 move down by one.
        editor.setRecord(moved);
        editor.grid->setPortValue(0, &editor.dummy);
        editor.dragCell(editor.centre(0, 4), editor.centre(0, 1));
        for (int32_t r = 0; r < 6; ++r)
            EXPECT_EQ(nameAt(editor.sent(), 0, r), names[r]) << r;
    }
    {
        Structure s = makeStructure(4, 4);
        put(s, 0, 0, "A1", kModule);
        put(s, 2, 3, "B1", AM_View_Grid::kActive | 0x400);
        put(s, 1, 1, "S1", AM_View_Grid::kActive | AM_View_Grid::kSame | 0x200);
        GridEditor editor(s, AM_Rect{0, 0, 200, 80});
        editor.dragCell(editor.centre(0, 0), editor.centre(2, 3));
        EXPECT_EQ(nameAt(editor.sent(), 2, 3), "A1");
        EXPECT_EQ(nameAt(editor.sent(), 0, 0), "B1");
        EXPECT_EQ(editor.sent().cells[3][2].flags, kModule);  // not "same": its input stays
        // A module with "same" takes the input of the column it lands in, and no other.
        editor.setRecord(editor.sent());
        editor.grid->setPortValue(0, &editor.dummy);
        editor.dragCell(editor.centre(1, 1), editor.centre(2, 0));
        EXPECT_EQ(editor.sent().cells[0][2].flags & (AM_View_Grid::kInputBits | AM_View_Grid::kSame),
                  0x400u | AM_View_Grid::kSame);
    }
}

TEST(Grid, TheCellMenuSetsInputsSideChainsAndStateAndRemoveParksTheModule) {
    Structure s = makeStructure(2, 3);
    put(s, 0, 0, "Chorus1", kModule | AM_View_Grid::kHasSideChain);
    put(s, 1, 0, "Delay1", AM_View_Grid::kActive | 0x200 | AM_View_Grid::kSingleInstance);
    GridEditor editor(s, AM_Rect{0, 0, 200, 150});
    const uint32_t rightButton = AM_ViewControl::kRightButton;
    struct Step {
        const char* choice;
        uint32_t mask, expected;
    };
    const Step steps[] = {
        {"Input 2", 0x1F00, 0x200},
        {"same", 0x1F00, 0x100 | AM_View_Grid::kSame},
        {"SideChain 2", 0x3C000, 0x8000},
        {"active", AM_View_Grid::kActive, 0},
        {"active", AM_View_Grid::kActive, AM_View_Grid::kActive},
        {"remove", AM_View_Grid::kActive | AM_View_Grid::kParked, AM_View_Grid::kParked},
    };
    for (const Step& step : steps) {
        editor.choose(step.choice);
        editor.grid->mouseDown(editor.centre(0, 0), rightButton);
        EXPECT_EQ(editor.sent().cells[0][0].flags & step.mask, step.expected) << step.choice;
        editor.setRecord(editor.sent());
        editor.grid->setPortValue(0, &editor.dummy);
    }
    // Parked: drawn as a free slot and offered by the press menu of any free cell; placed there
    // it is active again with its input from its new column.
    editor.choose("Chorus1");
    editor.grid->mouseDown(editor.centre(1, 2), 0);
    const Structure placed = editor.sent();
    EXPECT_EQ(nameAt(placed, 1, 2), "Chorus1");
    EXPECT_EQ(placed.cells[2][1].flags & (AM_View_Grid::kActive | AM_View_Grid::kParked | 0xF00),
              AM_View_Grid::kActive | 0x200);
    EXPECT_EQ(nameAt(placed, 0, 0), "");
    EXPECT_STREQ(editor.grid->getSelectedName(), "Chorus1");
}

TEST(Grid, SideChainCommandsOutsideTheColumnsAndCommandsOnFreeCellsChangeNothing) {
    Structure s = makeStructure(2, 2);
    put(s, 0, 0, "Chorus1", kModule | AM_View_Grid::kHasSideChain);
    GridEditor editor(s, AM_Rect{0, 0, 200, 100});
    Structure::Cell& target = const_cast<Structure&>(editor.grid->getStructure()).cells[0][0];
    vexa_test::LogCapture log;
    for (const int32_t index : {52, 55, 65}) {
        AM_MenuItem item;
        item.command = AM_MenuCommand::make(AM_View_Grid::kCellCommand, index);
        item.data = &target;
        EXPECT_TRUE(editor.grid->handleMenuCommand(0, 0, true, item));
        EXPECT_EQ(target.flags & (AM_View_Grid::kFixed | AM_View_Grid::kSingleInstance | AM_View_Grid::kSideChainBits), 0u)
            << index;
    }
    EXPECT_TRUE(editor.viewInterface->blocks.empty());
    EXPECT_NE(log.text().find("side chain 3 of a grid of 2 columns ignored"), std::string::npos);
    // An entry whose cell lies outside the structure is ignored.
    Structure::Cell stray{};
    AM_MenuItem item;
    item.command = AM_MenuCommand::make(AM_View_Grid::kCellCommand, 0);
    item.data = &stray;
    editor.grid->handleMenuCommand(0, 0, true, item);
    EXPECT_TRUE(editor.viewInterface->blocks.empty());
}

TEST(Grid, MalformedStructuresAreRefusedWholeAndLeaveTheView) {
    Structure good = makeStructure(2, 3);
    put(good, 0, 0, "Chorus1", kModule);
    GridEditor editor(good, AM_Rect{0, 0, 200, 150});
    struct Case {
        const char* what;
        Structure s;
    };
    std::vector<Case> cases;
    for (const auto& [c, r] : {std::pair{0, 3}, std::pair{5, 3}, std::pair{2, 17}, std::pair{2, 0}, std::pair{-1, 3}})
        cases.push_back({"size", makeStructure(c, r)});
    Structure unterminated = makeStructure(2, 3);
    std::memcpy(unterminated.cells[1][1].name, "ABCDEFGH", 8);
    cases.push_back({"unterminated name", unterminated});
    Structure untagged = good;
    untagged.tag = AM_GridLayout::kSwappedTag;
    cases.push_back({"tag", untagged});
    for (const Case& c : cases) {
        vexa_test::LogCapture log;
        editor.setRecord(c.s);
        editor.grid->setPortValue(0, &editor.dummy);
        EXPECT_EQ(std::memcmp(&editor.grid->getStructure(), &good, sizeof(good)), 0) << c.what;
        EXPECT_EQ(editor.grid->getColumns(), 2);
        EXPECT_EQ(editor.grid->getRows(), 3);
        EXPECT_FALSE(log.text().empty()) << c.what;
    }
    // A short record is refused too.
    editor.viewInterface->records[editor.id].resize(100);
    editor.grid->setPortValue(0, &editor.dummy);
    EXPECT_EQ(editor.grid->getRows(), 3);
    // A name of 7 characters, a free cell with bytes above 0x7F and a single-instance name.
    Structure edge = makeStructure(1, 1);
    put(edge, 0, 0, "Delay1", AM_View_Grid::kActive | AM_View_Grid::kSingleInstance);
    std::memcpy(edge.cells[5][3].name, "\xff\xff\xff\xff\xff\xff\xff\xff", 8);
    EXPECT_TRUE(AM_View_Grid::isValidStructure(edge));
    EXPECT_EQ(AM_View_Grid::shownName(edge.cells[0][0]), "Delay");
    put(edge, 0, 0, "Delay11", AM_View_Grid::kSingleInstance);
    EXPECT_EQ(AM_View_Grid::shownName(edge.cells[0][0]), "Delay1");
    put(edge, 0, 0, "Delay1", 0);
    EXPECT_EQ(AM_View_Grid::shownName(edge.cells[0][0]), "Delay1");
}

// A pixel of the yellow routing line within two pixels of the point.
bool lineNear(const AM_Context& context, int32_t x, int32_t y) {
    for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx) {
            const uint32_t p = Editor::pixel(context, x + dx, y + dy);
            if (((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) > 160 && (p & 0xFF) < 100)
                return true;
        }
    return false;
}

TEST(Grid, DrawsModulesRoutingAndTheDraggedCell) {
    Structure s = makeStructure(2, 3);
    put(s, 0, 0, "Chorus1", kModule);
    put(s, 1, 1, "Delay1", AM_View_Grid::kActive | 0x100 | AM_View_Grid::kHasSideChain | 0x4000);
    put(s, 0, 2, "Rev1", kModule);
    put(s, 1, 2, "Phaser1", 0x200);  // inactive
    GridEditor editor(s, AM_Rect{0, 0, 200, 150});
    AM_Colour background("Background", 0x202020FFu), line("Line", 0xFFFF00FFu), back("Moduleback", 0x3060C0FFu),
        off("ModulebackOff", 0x404040FFu), text("Text", 0xFFFFFFFFu), border("Moduleborder", 0x808080FFu);
    editor.grid->setColour(&background, AM_View_Grid::kBackground);
    editor.grid->setColour(&line, AM_View_Grid::kLine);
    editor.grid->setColour(&back, AM_View_Grid::kModuleBack);
    editor.grid->setColour(&off, AM_View_Grid::kModuleBackOff);
    editor.grid->setColour(&text, AM_View_Grid::kText);
    editor.grid->setColour(&border, AM_View_Grid::kModuleBorder);
    auto context = editor.context(200, 150);
    editor.grid->draw(*context);
    Editor::savePng(*context, "grid_routing");
    EXPECT_EQ(Editor::pixel(*context, 10, 10), 0xFF3060C0u);   // active module
    EXPECT_EQ(Editor::pixel(*context, 110, 110), 0xFF404040u); // inactive module
    EXPECT_EQ(Editor::pixel(*context, 110, 10), 0xFF202020u);  // a free cell is an empty slot
    // Chorus1's output runs down column 0 into Rev1 (vertical line at x 50.5 between rows).
    EXPECT_EQ(Editor::pixel(*context, 50, 49), 0xFFFFFF00u);
    // Delay1 takes column 0 by a curve that leaves its top centre, and its side chain ends a
    // quarter column to the left.
    EXPECT_TRUE(lineNear(*context, 150, 53));
    EXPECT_TRUE(lineNear(*context, 125, 53));
    EXPECT_FALSE(lineNear(*context, 175, 53));
    // While a cell is dragged, its home is empty and it follows the pointer.
    ASSERT_TRUE(editor.grid->mouseDown(editor.centre(0, 0), 0));
    editor.grid->mouseDrag(vec2{150, 25}, 0);
    editor.grid->draw(*context);
    Editor::savePng(*context, "grid_dragging");
    EXPECT_EQ(Editor::pixel(*context, 10, 10), 0xFF202020u);
    EXPECT_EQ(Editor::pixel(*context, 110, 10), 0xFF3060C0u);
}

}  // namespace
