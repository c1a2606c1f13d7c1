// The paged table and its generic columns on the controls' fixture, with a table of test rows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "controls/View_ButtonAction.h"
#include "guisupport/ControlsFixture.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_Menu.h"
#include "views/AM_View_MidiAssignMenu.h"
#include "views/GenericTableColumns.h"

namespace {

using vexa_test::Editor;

// The index is the value, so a number outside 0 to 9 has no name.
const iView_PropertyInterface::ValueName kDigits[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};

// The columns keep references to this one object: what a drag or a press in the table changes can
// be read here, and it has to live as long as they are used.
struct TestData {
    std::vector<int32_t> values;
    std::vector<float> levels;
    int32_t triggers = 0;
};

class DigitInteraction : public DragIntValueInteraction {
public:
    DigitInteraction(TestData& data, float sensitivity) : DragIntValueInteraction(sensitivity, 0, 9), data_(data) {}
    // A row without an entry gives -1, which no digit name matches.
    int32_t getValue(int32_t row) override { return row < int32_t(data_.values.size()) ? data_.values[size_t(row)] : -1; }
    // at() throws for a row without an entry, so a write to a missing row cannot go unnoticed.
    void setValue(int32_t row, int32_t value) override { data_.values.at(size_t(row)) = value; }
    // The names are listed in the order of their values, so the menu entry to mark is the value
    // itself.
    int32_t getMenuIndex(int32_t row) override { return getValue(row); }

private:
    TestData& data_;
};

// Levels -1 .. 1 (default 0); rows beyond the levels have no value.
class LevelInteraction : public DragFloatValueInteraction {
public:
    // In the drags tested below, axis 1 follows horizontal movement and axis 0 vertical movement.
    LevelInteraction(TestData& data, int32_t axis) : DragFloatValueInteraction(0.25f, axis), data_(data) {}
    float getValue(int32_t row) override { return row < int32_t(data_.levels.size()) ? data_.levels[size_t(row)] : 0.0f; }
    void setValue(int32_t row, float value) override { data_.levels.at(size_t(row)) = value; }
    float getMinimum(int32_t) override { return -1.0f; }
    float getMaximum(int32_t) override { return 1.0f; }
    float getDefault(int32_t) override { return 0.0f; }
    // Tells a row without a level from one whose level really is 0, since getValue gives 0 for
    // both.
    bool isEmptyCell(int32_t row) override { return row >= int32_t(data_.levels.size()); }
    // Sets up the drag by itself: range_ has to equal maximum_ - minimum_, because a movement is
    // scaled by it, and modifier bit 1 chooses the fine step. Returning true lets the drag go on.
    bool onMouseDown(vec2, uint32_t modifiers, int32_t) override {
        minimum_ = -1.0f;
        maximum_ = 1.0f;
        range_ = 2.0f;
        fine_ = (modifiers & 1u) != 0;
        return true;
    }
    void onMouseUp(vec2) override {}
    void onDoubleClick(vec2, uint32_t) override {}

private:
    TestData& data_;
};

class CountingTrigger : public AbstractTriggerColumnInteraction {
public:
    explicit CountingTrigger(TestData& data) : data_(data) {}
    // Counts the press and returns false, as a trigger has nothing to drag.
    bool onMouseDown(vec2, uint32_t, int32_t) override {
        ++data_.triggers;
        return false;
    }

private:
    TestData& data_;
};

// A column that wants the colour "Shared" and shows which slot it got.
class SharedColourColumn : public GenericTableColumn_Enum {
public:
    SharedColourColumn(int32_t id, TestData& data) : GenericTableColumn_Enum(id, kDigits, 10, new DigitInteraction(data, 1.0f), "Shared") {
        // Hands out the address of slot, through which the column learns its slot number. The
        // column therefore has to stay where it is; it is held by pointer, so moving the list does
        // not move it.
        wantColour("Shared", &slot);
    }
    // Two of these columns sit in one table, so the id in the name keeps their widths apart.
    std::string getWidthPropertyName() const override { return "widthShared" + std::to_string(getColumnId()); }
    int32_t slot = -1;
};

class TestTable : public AM_View_AbstractTableControl {
public:
    // Static because the list is needed as an argument of the base constructor, before the table
    // itself exists. The ids are not list positions: the shared colour columns have ids 4 and 5 at
    // positions 3 and 4, and cell() looks columns up by id.
    static Columns columns(TestData& data) {
        Columns c;
        // At 2 / 17 of a step per pixel a whole step needs 8.5 pixels, so 8 pixels are too few and
        // 9 are enough.
        c.emplace_back(new GenericTableColumn_Enum(0, kDigits, 10, new DigitInteraction(data, 2.0f / 17.0f), "Digit"));
        c.emplace_back(new GenericTableColumn_FloatValueSlider(new LevelInteraction(data, 1), "Level"));
        c.emplace_back(new GenericTableColumn_FloatValueDisplay(1, 3, new LevelInteraction(data, 0), "Value"));
        c.emplace_back(new SharedColourColumn(4, data));
        c.emplace_back(new SharedColourColumn(5, data));
        c.emplace_back(new GenericTableColumn_NoHeaderTrigger(6, new CountingTrigger(data), "Remove", "deleteRow"));
        return c;
    }
    TestTable(AM_ViewMan* viewMan, TestData& data, int32_t rows)
        : AM_View_AbstractTableControl(viewMan, AM_Rect{10, 10, 100, 100}, columns(data), {}), rows_(rows) {
        setTypeName("TestTable");
        setGapYRow(2.0f);
        readProperty("offsetXRowIndex", 0, "40");
        for (const auto& column : getColumns())
            column->setWidth(40.0f);
        // Comes after the gap, the offset and the widths, as the places of the columns depend on
        // them.
        updateLayout();
    }
    int32_t getRowCount() override { return rows_; }
    void refreshRows() override { ++refreshes; }
    void setRows(int32_t rows) { rows_ = rows; }

    // The centre of a cell, in editor coordinates.
    vec2 cell(int32_t columnId, int32_t visibleRow) {
        for (const auto& c : getColumns())
            if (c->getColumnId() == columnId)
                return vec2{getBounds().x + c->getX() + c->getWidth() / 2,
                            getBounds().y + getHeaderOffsetY() + float(visibleRow) * getRowPitch() + getRowHeight() / 2};
        return {};
    }
    vec2 scrollDownArrow() {
        const AM_Rect& b = getBounds();
        // Measured from the right edge and from the bottom of the rows area, so the point stays on
        // the arrow when the table's size changes.
        return vec2{b.right() - 10.0f, b.y + getHeaderOffsetY() + getRowsAreaHeight() - 3.0f};
    }
    int32_t refreshes = 0;

private:
    int32_t rows_;
};

// Gives a test an editor of 600 by 500 and the data behind its tables. One editor can hold several
// tables, which then share the data.
struct TableEditor {
    TableEditor() { e.start(600, 500); }
    TestTable* add(int32_t rows) {
        auto* table = new TestTable(e.viewMan.get(), data, rows);
        // The table becomes a child of the root, so a test that deletes one itself has to unlink
        // it first.
        e.root->addChild(table, 1, false);
        return table;
    }
    void click(AM_ViewControl& control, vec2 point, uint32_t modifiers = 0) {
        // Calls the control directly, so the press reaches this table even where another lies at
        // the same place.
        control.handleMouseDown(point, modifiers);
        control.handleMouseUp(point, modifiers);
    }
    // The picture is thrown away; drawing is wanted for what it does to the table, such as
    // bringing the first row back into range.
    void draw(AM_ViewControl& control) {
        auto context = e.context(600, 500);
        control.draw(*context);
    }
    Editor e;
    TestData data;
};

TEST(TableControl, AnEmptyTableDrawsNoRowsAndIgnoresWheelAndArrows) {
    TableEditor t;
    TestTable* table = t.add(0);
    t.draw(*table);
    EXPECT_EQ(table->getVisibleRowCount(), 0);
    // Without rows there is nothing to scroll, and the height is kept to show that the scroll
    // attempts do not change it.
    const float handleBefore = table->getHandleHeight();
    EXPECT_GT(handleBefore, 0.0f);
    t.click(*table, table->scrollDownArrow());
    table->mouseWheel(-1, 0);
    table->mouseWheel(1, 0);
    // The key is taken although there is no row to go to, and the current row stays at -1.
    EXPECT_TRUE(table->keyChar(AM_ViewControl::kKeyDown, 0));
    t.draw(*table);
    EXPECT_EQ(table->getFirstRow(), 0);
    EXPECT_EQ(table->getCurrentRow(), -1);
    // The handle fills the track: the same height as before, at the track's top.
    EXPECT_FLOAT_EQ(table->getHandleHeight(), handleBefore);
}

TEST(TableControl, TwentyRowsAtFifteenPerPageStopOneStepPastTheEndAndTheDrawClamps) {
    struct Case {
        const char* how;
        bool addRow;
        int32_t afterDraw;
    };
    // 20 rows at 15 per page put the last page's first row at 5, and the add row makes it 21 lines
    // and row 6. Scrolling itself may reach 6 in both cases; the next draw brings it back to 5
    // where there is no add row.
    for (const Case c : {Case{"arrow", false, 5}, Case{"arrow", true, 6}, Case{"wheel", false, 5}, Case{"wheel", true, 6}}) {
        TableEditor t;
        TestTable* table = t.add(20);
        if (c.addRow)
            table->startAddRow(true);
        // Lets both kinds of case start at the top, whatever startAddRow did to the first row.
        table->setFirstRow(0);
        t.draw(*table);
        // Ten steps are more than the six that can be taken, so the loop runs into the limit.
        for (int32_t i = 0; i < 10; ++i) {
            // Wrapped in a string to compare the characters and not the addresses of two literals.
            if (std::string(c.how) == "arrow")
                t.click(*table, table->scrollDownArrow());
            else
                table->mouseWheel(-1, 0);
        }
        EXPECT_EQ(table->getFirstRow(), 6) << c.how;
        t.draw(*table);
        EXPECT_EQ(table->getFirstRow(), c.afterDraw) << c.how << " add row " << c.addRow;
        if (c.addRow) {  // the add row is the last visible line
            // With the first row at 6 the 15th line is 6 + 14 = 20, one past the last data row,
            // which is how the add row is numbered.
            EXPECT_EQ(table->toDataRow(table->getVisibleRowCount() - 1), table->getRowCount());
        }
    }
}

TEST(TableControl, AChainOfTwoTablesPagesAndSharesOneSelection) {
    TableEditor t;
    TestTable* head = t.add(40);
    TestTable* slave = t.add(40);
    // One call sets both directions of the link, so the head knows its slave without a call of its
    // own.
    slave->setMasterTable(head);
    ASSERT_EQ(head->getSlaveTable(), slave);
    struct Page {
        int32_t page, headFirst, slaveFirst, slaveVisible;
    };
    // A page moves both tables by 15 rows, and the slave continues where the head ends: on page 1
    // the head shows 15 to 29 and the slave the 10 left, 30 to 39. Pages 7 and -3 are held to the
    // last page, 1, and the first, 0.
    for (const Page p : {Page{0, 0, 15, 15}, Page{1, 15, 30, 10}, Page{7, 15, 30, 10}, Page{-3, 0, 15, 15}}) {
        head->setPage(p.page);
        EXPECT_EQ(head->toDataRow(0), p.headFirst) << p.page;
        EXPECT_EQ(slave->toDataRow(0), p.slaveFirst) << p.page;
        EXPECT_EQ(slave->getVisibleRowCount(), p.slaveVisible) << p.page;
    }
    EXPECT_EQ(head->getLastPage(), 1);
    EXPECT_EQ(slave->getLastPage(), 1);
    // A chain pages, it does not scroll.
    head->mouseWheel(-1, 0);
    // A single table of 40 rows would have moved to row 1 here.
    EXPECT_EQ(head->getFirstRow(), 0);

    // Selecting in one table clears the other's selection.
    t.click(*slave, slave->cell(0, 2));
    // The last page set was held to 0, so the slave starts at row 15 and its third line is row 17.
    EXPECT_EQ(slave->getCurrentDataRow(), 17);
    t.click(*head, head->cell(0, 4));
    EXPECT_EQ(head->getCurrentDataRow(), 4);
    // -1 means no selection; checked in both directions, as the head and the slave have to clear
    // each other.
    EXPECT_EQ(slave->getCurrentRow(), -1);
    t.click(*slave, slave->cell(0, 0));
    EXPECT_EQ(head->getCurrentRow(), -1);
    EXPECT_EQ(slave->getCurrentDataRow(), 15);

    // The page actions of the head step through the pages.
    head->createButtonActions();
    // The vector borrows the actions, which the test runs but does not delete.
    std::vector<View_ButtonAction*> actions;
    head->getButtonActions(actions);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0]->getText(), "next Page");
    actions[0]->execute(nullptr);
    EXPECT_EQ(head->getPage(), 1);
    // The action belongs to the head, yet the slave has to report the same page, or the two would
    // show rows that do not follow on.
    EXPECT_EQ(slave->getPage(), 1);
    actions[1]->execute(nullptr);
    EXPECT_EQ(head->getPage(), 0);
}

TEST(TableControl, HeaderPressesAndPressesBesideEveryColumnDoNothing) {
    TableEditor t;
    TestTable* table = t.add(5);
    t.draw(*table);
    const vec2 header{table->cell(0, 0).x, table->getBounds().y + 3.0f};
    const AbstractTableColumn* last = table->getColumns().back().get();
    // Four pixels left of the last column is within the gap before it. That column is the trigger,
    // so a hit test that is too generous would show in the trigger count.
    const vec2 gap{table->getBounds().x + last->getX() - 4.0f, table->cell(0, 1).y};  // between two columns
    for (const vec2 point : {header, gap}) {
        EXPECT_FALSE(table->handleMouseDown(point, 0));
        table->handleMouseUp(point, 0);
        EXPECT_EQ(table->getCurrentRow(), -1);
        EXPECT_EQ(t.data.triggers, 0);
    }
    // A press on the trigger cell runs it once.
    t.click(*table, table->cell(6, 1));
    EXPECT_EQ(t.data.triggers, 1);
    // The trigger refuses a drag by returning false, but the press still selects its row.
    EXPECT_EQ(table->getCurrentDataRow(), 1);
}

TEST(TableControl, TwoColumnsNamingOneColourShareItsSlot) {
    TableEditor t;
    TestTable* table = t.add(3);
    // Positions 3 and 4 in the list, not column ids. If the order in columns() changes, the cast
    // gives null and the ASSERT below stops the test.
    auto* first = dynamic_cast<SharedColourColumn*>(table->getColumns()[3].get());
    auto* second = dynamic_cast<SharedColourColumn*>(table->getColumns()[4].get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both columns asked for a colour by the same name, so the table gives them one slot and a
    // single setting colours both.
    EXPECT_EQ(first->slot, second->slot);
    EXPECT_EQ(table->getColourSlotName(first->slot), "Shared");
    // The later declaration's slot: the last of the table's colour slots.
    EXPECT_EQ(first->slot, table->getNumColours() - 1);
}

TEST(TableControl, DeletingTheMasterOrTheSlaveLeavesTheOtherWorking) {
    // Each direction needs its own editor, because the first pass leaves one of the two tables
    // deleted.
    for (const bool deleteMaster : {true, false}) {
        TableEditor t;
        TestTable* head = t.add(40);
        TestTable* slave = t.add(40);
        slave->setMasterTable(head);
        head->setPage(1);
        TestTable* gone = deleteMaster ? head : slave;
        TestTable* kept = deleteMaster ? slave : head;
        // Takes the table out of the root before the delete, so the root no longer holds a pointer
        // to it.
        gone->unlink();
        delete gone;
        // The kept table must have dropped its link to the deleted one, as paging and selecting
        // would otherwise follow a dangling pointer.
        EXPECT_EQ(kept->getMasterTable(), nullptr);
        EXPECT_EQ(kept->getSlaveTable(), nullptr);
        kept->updateLayout();
        t.draw(*kept);
        kept->setPage(1);
        EXPECT_EQ(kept->getPage(), 1);
        // Without a partner page 1 still starts at row 15, as a page is one table's 15 rows.
        EXPECT_EQ(kept->toDataRow(0), 15);
        t.click(*kept, kept->cell(0, 0));
        EXPECT_EQ(kept->getCurrentDataRow(), 15);
        // A standalone table scrolls again.
        kept->mouseWheel(1, 0);
        // One notch up goes from row 15 to 14; in the chain the wheel did nothing.
        EXPECT_EQ(kept->getFirstRow(), 14);
    }
}

// A bar runs between the place of zero and the place of the value. For -0.5 in -1 to 1 the value
// lies at 0.25 and zero at 0.5, so the bar starts at 0.25 and is 0.25 wide. A range that starts at
// 0 puts zero at the left edge.
TEST(TableColumns, ABipolarSliderAtZeroHasNoBarAndTheHandleInTheMiddle) {
    struct Case {
        float value, minimum, maximum;
        float x, width, handle;  // in units of the inner width from the inner left edge
    };
    for (const Case c : {Case{0, -1, 1, 0.5f, 0, 0.5f}, Case{1, -1, 1, 0.5f, 0.5f, 1}, Case{-0.5f, -1, 1, 0.25f, 0.25f, 0.25f},
                         Case{0.25f, 0, 1, 0, 0.25f, 0.25f}, Case{3, 2, 2, 0, 0, 0}}) {
        // The inner area starts at 10 and is 100 wide. The last case has equal limits, 2 and 2,
        // where a division by the range would fail; bar and handle then stay at the left edge.
        const auto bar = GenericTableColumn_FloatValueSlider::barFor(c.value, c.minimum, c.maximum, 10.0f, 100.0f);
        EXPECT_FLOAT_EQ(bar.x, 10.0f + 100.0f * c.x) << c.value;
        EXPECT_FLOAT_EQ(bar.width, 100.0f * c.width) << c.value;
        EXPECT_FLOAT_EQ(bar.handleX, 10.0f + 100.0f * c.handle) << c.value;
    }
}

TEST(TableColumns, DragsAccumulateUntilTheyChangeAValue) {
    TableEditor t;
    t.data.values = {4, 4, 4};
    t.data.levels = {0.5f, 0.5f, 0.5f};
    TestTable* table = t.add(3);
    t.draw(*table);

    // Integer: sensitivity 2/17, so 8 pixels are less than one step and 9 pixels are one.
    const vec2 p = table->cell(0, 1);
    // The press fixes the point from which the movement counts, so the positions below are all
    // taken relative to p.
    ASSERT_TRUE(table->handleMouseDown(p, 0));
    table->handleMouseDrag(vec2{p.x, p.y - 8}, 0);
    // 8 x 2 / 17 is about 0.94, less than a step, and 9 x 2 / 17 is about 1.06. Moving up raises
    // the value.
    EXPECT_EQ(t.data.values[1], 4);
    table->handleMouseDrag(vec2{p.x, p.y - 9}, 0);
    EXPECT_EQ(t.data.values[1], 5);
    // The movement restarts where the step happened: 8 more pixels do nothing, 9 step again.
    table->handleMouseDrag(vec2{p.x, p.y - 17}, 0);
    // 17 pixels from the press would make two full steps, 4 to 6. The value is still 5 because the
    // count began again at pixel 9.
    EXPECT_EQ(t.data.values[1], 5);
    table->handleMouseDrag(vec2{p.x, p.y - 18}, 0);
    EXPECT_EQ(t.data.values[1], 6);
    table->handleMouseDrag(vec2{p.x, p.y + 100}, 0);  // clamped to the minimum
    // From 18 pixels above to 100 below is 118 pixels, nearly 14 steps down, and the value stops
    // at 0.
    EXPECT_EQ(t.data.values[1], 0);
    table->handleMouseUp(vec2{p.x, p.y + 100}, 0);
    // The neighbouring row kept its value, so the drag stays with the row where it was pressed.
    EXPECT_EQ(t.data.values[0], 4);

    // Float, fine: one pixel to the right moves range x 0.25 / 100 x 0.01.
    const vec2 s = table->cell(1, 2);
    // Modifier 1 sets the fine mode in LevelInteraction, which multiplies the movement by 0.01:
    // one pixel is 0.00005.
    ASSERT_TRUE(table->handleMouseDown(s, 1));
    table->handleMouseDrag(vec2{s.x + 1, s.y}, 1);
    EXPECT_NEAR(t.data.levels[2], 0.5f + 2.0f * 0.25f / 100.0f * 0.01f, 1e-7);
    table->handleMouseUp(vec2{s.x + 1, s.y}, 1);
    // Coarse: 10 pixels up on the vertical display.
    const vec2 d = table->cell(3, 0);
    ASSERT_TRUE(table->handleMouseDown(d, 0));
    table->handleMouseDrag(vec2{d.x, d.y - 10}, 0);
    // The same scale without the fine factor: ten pixels make 0.05, so the level goes from 0.5 to
    // 0.55.
    EXPECT_NEAR(t.data.levels[0], 0.5f + 2.0f * 0.25f / 100.0f * 10.0f, 1e-6);
    table->handleMouseUp(vec2{d.x, d.y - 10}, 0);
}

TEST(TableColumns, ARowWithoutValueShowsADashAndNamesOutsideTheListToo) {
    TableEditor t;
    t.data.values = {2, 42};   // 42 has no name
    t.data.levels = {0.123456f};  // row 1 has no level
    TestTable* table = t.add(2);
    // With every slot cleared and the text then set to white, the ink found below can come only
    // from text and not from grounds, bars or lines.
    for (int32_t slot = 0; slot < table->getNumColours(); ++slot)
        table->setColour(nullptr, slot);
    table->setColour(t.e.colour("white"), AM_View_AbstractTableControl::kText);
    // Keeps its own context, unlike t.draw, because the pixels are read back, and clears it so
    // that untouched pixels count as no ink.
    auto context = t.e.context(600, 500);
    context->clear(0);
    table->draw(*context);
    // Writes the picture for a person to look at; no check depends on it.
    Editor::savePng(*context, "table-dashes");
    // Measures the width of the text in a cell, in pixels from the first to the last column with
    // ink, or 0 without ink. It looks at a narrow band around the row's centre and stays 3 pixels
    // inside the column's edges, so the neighbouring cells do not count.
    const auto ink = [&](int32_t columnId, int32_t row) {
        const AbstractTableColumn* column = nullptr;
        for (const auto& c : table->getColumns())
            if (c->getColumnId() == columnId)
                column = c.get();
        const vec2 centre = table->cell(columnId, row);
        const int32_t x0 = int32_t(table->getBounds().x + column->getX()) + 3, x1 = int32_t(x0 + column->getWidth()) - 6;
        const auto [first, last] = Editor::inkColumns(*context, x0, x1, int32_t(centre.y) - 3, int32_t(centre.y) + 3);
        return first < 0 ? 0 : last - first + 1;
    };
    // A digit name and a number are wide; a dash is narrow.
    EXPECT_GT(ink(0, 0), 8);
    EXPECT_GT(ink(3, 0), 8);
    EXPECT_GT(ink(3, 1), 0);
    // More than 0 and less than 6 tells the dash from an empty cell as well as from a number.
    EXPECT_LT(ink(3, 1), 6);
    EXPECT_GT(ink(0, 1), 0);
    EXPECT_LT(ink(0, 1), 6);
}

// Runs the same steps with one module and with two, because the number of modules decides both the
// shape of the menu and the way a parameter is named.
TEST(MidiAssignTableFixture, OneModuleGivesEntriesAndCellsWithoutModulePrefix) {
    for (const int32_t modules : {1, 2}) {
        Editor e;
        // The returned index ties the parameters added below to this module.
        const int32_t lfo = e.engine.addModule("LFO1");
        e.engine.addParameter(lfo, "Rate", AM_ParamType::kContinuous, 0, 10, 5);
        e.engine.addParameter(lfo, "Fixed", AM_ParamType::kContinuous, 1, 1, 1);  // no range: not assignable
        if (modules == 2)
            e.engine.addParameter(e.engine.addModule("VCF1"), "Cut", AM_ParamType::kContinuous, 0, 150, 150);
        e.start(800, 400);
        auto* table = new AM_View_MidiAssignMenu(e.viewMan.get(), AM_Rect{10, 10, 430, 12});
        e.root->addChild(table, 1, false);
        // One assignable parameter per module, "Rate" and perhaps "Cut"; "Fixed" does not count,
        // as its minimum equals its maximum.
        EXPECT_EQ(table->getAssignableParameters().size(), size_t(modules));
        table->startAddRow(true);
        // The cancel has to be queued before the menu opens. The menu is still built, so its
        // entries can be read from lastModel, and the row is left without a choice.
        e.viewMan->getHeadlessMenuAnswers().queueCancel();
        // The row being added has the index getRowCount(), one past the existing rows.
        table->openParameterMenu(vec2{20, 20}, table->getRowCount());
        const AM_MenuModel& menu = e.viewMan->getHeadlessMenuAnswers().lastModel();
        // With one module its parameters stand directly in the menu; with two the first level
        // lists the modules. The entries for the last clicked control end the menu in both cases.
        const std::vector<std::string> expected =
            modules == 1 ? std::vector<std::string>{"Rate", "Last Clicked Control", "Last Clicked Control Fine"}
                         : std::vector<std::string>{"LFO1", "VCF1", "Last Clicked Control", "Last Clicked Control Fine"};
        EXPECT_EQ(vexa_test::menuTexts(menu.items), expected);
        // The new assignment's row names the parameter without prefix once it is chosen.
        table->record(table->getRowCount()).parameterId = 0;
        // Id 0 is the first parameter added, "Rate". With a second module the name alone could be
        // ambiguous, so the cell puts the module in front.
        EXPECT_EQ(table->parameterText(table->getRowCount()), modules == 1 ? "Rate" : "LFO1:Rate");
    }
}

}  // namespace
