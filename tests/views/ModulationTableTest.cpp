// The modulation table on the instrument: rows follow the engine's source selectors, edits are
// parameter changes with undo entries.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_ViewMan.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/PixelCompare.h"
#include "views/AM_View_ModulationTable.h"
#include "views/WireFixture.h"

namespace {

using vexa_test::EditorHarness;

// Registration runs while the harness arguments are evaluated, so the view types are known before
// the harness builds a skin that names them. The scale is passed through so the drawing test can
// build the same table at 1 and 2.
EditorHarness::Options withTypes(float scale = 1.0f) {
    vexa_test::registerViewTypesOnce();
    EditorHarness::Options options;
    options.controlTypes = true;
    options.scale = scale;
    return options;
}

// The names defined here are the ones that the 'colour' properties in tableLines() and the Root
// pane in skin() refer to. A rename has to be made in both places.
const char* const kColours =
    "COLOUR name='tableText' rgba='E0E4E8FF'\n"
    "COLOUR name='tableBorder' rgba='5A6470FF'\n"
    "COLOUR name='tableFill' rgba='2A3038FF'\n"
    "COLOUR name='tableCurrent' rgba='3C5A78FF'\n"
    "COLOUR name='tableMeter' rgba='F0A030FF'\n"
    "COLOUR name='tableHandle' rgba='FFFFFFFF'\n"
    "COLOUR name='panel' rgba='181C20FF'\n";

// Builds the skin text for one table. Each PROPERTY line repeats the control's name, so the same
// settings can serve a second table with other bounds. For 'colour' the id picks which of the
// table's colours is set, and rows ends up as maxDisplayedRows, the page height that the paging
// test relies on.
std::string tableLines(const std::string& name, const char* bounds, int32_t rows) {
    return "CONTROL type='ModulationTable' name='" + name + "' parent='Root' bounds='" + bounds + "'\n" +
           "PROPERTY control='" + name + "' name='offsetXRowIndex' id='0' value='45'\n" +
           "PROPERTY control='" + name + "' name='FontSize' id='0' value='12'\n" +
           "PROPERTY control='" + name + "' name='valueBarHeightShrink' id='0' value='2.5'\n" +
           "PROPERTY control='" + name + "' name='widthParameter' id='0' value='160'\n" +
           "PROPERTY control='" + name + "' name='gapYRow' id='0' value='3'\n" +
           "PROPERTY control='" + name + "' name='maxDisplayedRows' id='0' value='" + std::to_string(rows) + "'\n" +
           "PROPERTY control='" + name + "' name='colour' id='0' value='tableFill'\n" +
           "PROPERTY control='" + name + "' name='colour' id='1' value='tableBorder'\n" +
           "PROPERTY control='" + name + "' name='colour' id='2' value='tableText'\n" +
           "PROPERTY control='" + name + "' name='colour' id='9' value='tableText'\n" +
           "PROPERTY control='" + name + "' name='colour' id='10' value='tableCurrent'\n" +
           "PROPERTY control='" + name + "' name='colour' id='14' value='tableHandle'\n" +
           "PROPERTY control='" + name + "' name='colour' id='15' value='tableMeter'\n";
}

// With chain set, a second table is added that names ModTable as its masterTable. Both get the
// same row limit, so the chain shows twice that many rows at once.
std::string skin(int32_t rows = 6, bool chain = false) {
    std::string s = std::string(kColours) + "CONTROL type='Pane' name='Root' bounds='0 0 720 420'\n" +
                    "PROPERTY control='Root' name='colour' id='0' value='panel'\n" + tableLines("ModTable", "10 10 430 12", rows);
    if (chain)
        s += tableLines("ModSlave", "10 200 430 12", rows) + "PROPERTY control='ModSlave' name='masterTable' id='1' value='ModTable'\n";
    return s;
}

// Shared setup for the tests. It builds the editor from the skin, makes the table watch the first
// LFO, clears the selectors that already use that source, and lets the table refresh, so a test
// begins with no rows. The helpers turn table cells into window positions and drive them with real
// presses and releases.
struct ModTable {
    explicit ModTable(int32_t rows = 6, bool chain = false, float scale = 1.0f) : editor(skin(rows, chain), withTypes(scale)) {
        table = editor.find<AM_View_ModulationTable>("ModTable");
        slave = editor.find<AM_View_ModulationTable>("ModSlave");
        if (table == nullptr)
            return;
        // Finds LFO 1 whatever its letter case: "lfo1" and "Lfo1" match, "LFO10" does not. The
        // length is tested before the characters are indexed, and lfo.empty() keeps the first
        // match. The name is stored as the table spells it, because it is handed back to the table
        // below.
        for (const std::string& name : table->getSourceNames())
            if (lfo.empty() && name.size() == 4 && std::toupper(name[0]) == 'L' && std::toupper(name[1]) == 'F' && std::toupper(name[2]) == 'O' &&
                name[3] == '1')
                lfo = name;
        // Sets the source by name, the way a skin property would. This must come before the loop
        // below, which compares selector values with watched().
        table->readProperty("watchedModSource", 0, lfo.c_str());
        // The tests start from a sound in which nothing selects the source.
        for (const auto& candidate : table->chainCandidates())
            if (int32_t(editor.offline().engine().getParameterValue(candidate.selector->ParamID, false)) == watched())
                editor.offline().engine().setParameterValue(candidate.selector->ParamID, 0.0f, 0);
        // Tests may rely on the rows matching the engine only after this many ticks, so they tick
        // again after writing to the engine directly.
        editor.tick(AM_View_ModulationTable::kRefreshTicks);
    }
    int32_t watched() const { return table->getWatchedSource(); }
    // A failed ASSERT_TRUE leaves only this helper. The test is marked as failed but goes on with
    // its next line.
    void setEngine(const char* module, const char* name, float value) { ASSERT_TRUE(editor.offline().setParameter(module, name, value)); }
    std::string moduleLongName(const char* module) {
        const AM_ModuleEntry* entry = editor.viewInterface().findModule(module);
        // strnlen stops at the end of the array, so a name that fills it without a terminating
        // zero is still read within bounds. An unknown module gives an empty string.
        return entry != nullptr ? std::string(entry->longName, strnlen(entry->longName, sizeof(entry->longName))) : "";
    }
    std::vector<std::string> rowTexts(AM_View_ModulationTable* t = nullptr) {
        std::vector<std::string> out;
        for (const auto& row : (t != nullptr ? t : table)->getRows())
            out.push_back(std::string(row.selector->longNameText()));
        return out;
    }
    // Returns the middle of a cell in window coordinates. visibleRow counts from the top of the
    // page on show, not from the first data row: row 0 lies half a row height below the header
    // offset, and row 2 lies two pitches further down. The columns used here are 0 for the name, 1
    // for the slider, 2 for the number and 3 for delete. An unknown column id gives a default vec2
    // and no failure.
    vec2 cell(AM_View_ModulationTable* t, int32_t columnId, int32_t visibleRow) {
        for (const auto& c : t->getColumns())
            if (c->getColumnId() == columnId)
                return vec2{t->getBounds().x + c->getX() + c->getWidth() / 2,
                            t->getBounds().y + t->getHeaderOffsetY() + float(visibleRow) * t->getRowPitch() + t->getRowHeight() / 2};
        return {};
    }
    // The button's own position is relative to the area below the header, so the table's origin
    // and the header offset are both added.
    vec2 addButton() {
        const TableToolbarButton& b = *table->getButtons()[0];
        return vec2{table->getBounds().x + b.getX() + b.getWidth() / 2,
                    table->getBounds().y + table->getHeaderOffsetY() + b.getY() + b.getHeight() / 2};
    }
    // The default gap of 1000 ms keeps separate clicks from being paired. Passing a short gap such
    // as 50 makes this click the second half of a double click.
    void click(vec2 p, uint32_t afterMs = 1000) {
        editor.press(p.x, p.y, 0, 1, afterMs);
        editor.release(p.x, p.y);
    }
    EditorHarness editor;
    // Both pointers are borrowed from the editor and are never deleted here. slave is of use only
    // when the fixture is built with chain set.
    AM_View_ModulationTable* table = nullptr;
    AM_View_ModulationTable* slave = nullptr;
    std::string lfo;
};

TEST(ModulationTable, RowsFollowTheSelectorsWithinSixteenTicks) {
    ModTable t;
    ASSERT_NE(t.table, nullptr);
    ASSERT_FALSE(t.lfo.empty());
    // A selector value of 0 means no source. If the watched source were 0 as well, every cleared
    // selector would count as a row and the empty table expected next could not occur.
    ASSERT_GT(t.watched(), 0);
    EXPECT_EQ(t.table->getRowCount(), 0);

    t.setEngine("VCF1", "FS1", float(t.watched()));
    t.editor.tick(AM_View_ModulationTable::kRefreshTicks);
    ASSERT_EQ(t.rowTexts(), std::vector<std::string>{"Modsource1"});
    const AM_View_ModulationTable::Row& row = t.table->getRows()[0];
    ASSERT_NE(row.depth, nullptr);
    EXPECT_EQ(std::string(row.depth->shortNameText()), "FM1");

    t.setEngine("VCF1", "FS1", 0.0f);
    t.editor.tick(AM_View_ModulationTable::kRefreshTicks);
    EXPECT_TRUE(t.rowTexts().empty());
}

TEST(ModulationTable, TheSourceMenuOffersEverySourceUpToTheLast) {
    ModTable t;
    // Both limits are inclusive, hence the + 1: sources 0 to 9 would be ten names.
    const int32_t count = t.table->getSourceMaximum() - t.table->getSourceMinimum() + 1;
    ASSERT_EQ(int32_t(t.table->getSourceNames().size()), count);
    const std::string last = t.table->getSourceNames().back();
    t.table->setEditable(true);
    // The answer is queued before the menu runs, as nobody is there to pick an entry. The part
    // before the slash is the submenu, the part after it the entry.
    t.editor.queueMenuChoice("Mod Source/" + last);
    const vec2 p = t.cell(t.table, 0, 0);
    t.table->handleMouseDown(p, AM_ViewControl::kRightButton);
    t.editor.viewMan().runMenu();
    t.table->setEditable(false);
    const AM_MenuModel& menu = t.editor.viewMan().getHeadlessMenuAnswers().lastModel();
    const AM_MenuModel::Node* sources = vexa_test::findMenuEntry(menu.items, "Mod Source");
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ(int32_t(sources->children.size()), count);
    // The last name has to give the highest source number, which catches a menu whose entries are
    // shifted by one.
    EXPECT_EQ(t.watched(), t.table->getSourceMaximum());
    // A selector that selects the last source is a row like any other.
    t.setEngine("VCF1", "FS2", float(t.watched()));
    t.editor.tick(AM_View_ModulationTable::kRefreshTicks);
    EXPECT_EQ(t.rowTexts(), std::vector<std::string>{"Modsource2"});
    // Unknown names change nothing.
    t.table->readProperty("watchedModSource", 0, "NoSuchSource");
    EXPECT_EQ(t.watched(), t.table->getSourceMaximum());
}

TEST(ModulationTable, DeleteSetsTheSelectorToNoneWithAnUndoStep) {
    ModTable t;
    t.setEngine("VCF1", "FS1", float(t.watched()));
    t.editor.tick(AM_View_ModulationTable::kRefreshTicks);
    ASSERT_EQ(t.table->getRowCount(), 1);
    t.click(t.cell(t.table, 3, 0));
    EXPECT_FLOAT_EQ(t.editor.engineValue("VCF1", "FS1"), 0.0f);
    // No tick is run between the click and this check, so deleting has to update the rows itself.
    // The undo further down is followed by ticks before the rows are read.
    EXPECT_EQ(t.table->getRowCount(), 0);
    EXPECT_EQ(t.editor.viewMan().getUndoName(0), "Change Parameter");
    ASSERT_TRUE(t.editor.viewMan().undo());
    EXPECT_FLOAT_EQ(t.editor.engineValue("VCF1", "FS1"), float(t.watched()));
    t.editor.tick(AM_View_ModulationTable::kRefreshTicks);
    EXPECT_EQ(t.table->getRowCount(), 1);
    // The Delete key does what the delete cell does.
    t.click(t.cell(t.table, 0, 0));
    // The key acts on the selected row, so the click on the name cell just before it is needed.
    t.editor.key(AM_ViewControl::kKeyDelete);
    EXPECT_FLOAT_EQ(t.editor.engineValue("VCF1", "FS1"), 0.0f);
}

TEST(ModulationTable, TheAssignMenuGreysTakenSelectorsAndNamesTheirSource) {
    ModTable t;
    // The assign menu lists only modules that have this flag. Setting it on VCF1 alone is what
    // lets the loop below expect a single module in the menu.
    t.editor.viewInterface().setModuleFlag("VCF1", true);
    // The name list starts at the lowest source, so source n is found at n minus the minimum. With
    // a minimum of 0 and source 5 watched, this reads index 6, the neighbour that FS2 is set to
    // below.
    const std::string other = t.table->getSourceNames()[size_t(t.watched() + 1 - t.table->getSourceMinimum())];
    t.setEngine("VCF1", "FS1", 0.0f);
    t.setEngine("VCF1", "FS2", float(t.watched() + 1));
    t.click(t.addButton());
    // The button only puts the table into its adding state. The menu comes up with the later click
    // on the name cell, which is visible row 0 because the table has no rows yet.
    ASSERT_TRUE(t.table->isAddingRow());
    const std::string module = t.moduleLongName("VCF1");
    t.editor.queueMenuChoice(module + "/Modsource1");
    t.click(t.cell(t.table, 0, 0));
    const AM_MenuModel& menu = t.editor.viewMan().getHeadlessMenuAnswers().lastModel();
    const AM_MenuModel::Node* sub = vexa_test::findMenuEntry(menu.items, module);
    ASSERT_NE(sub, nullptr);
    // A selector in use carries its source's name in brackets. Modsource1 is free, so the queued
    // answer above uses its plain name.
    const AM_MenuModel::Node* taken = vexa_test::findMenuEntry(sub->children, "Modsource2 (" + other + ")");
    ASSERT_NE(taken, nullptr);
    EXPECT_NE(taken->flags & AM_MenuFlags::kGreyed, 0);
    // Modules without the flag are not offered.
    for (const AM_MenuModel::Node& node : menu.items)
        EXPECT_EQ(node.text, module);
    EXPECT_FLOAT_EQ(t.editor.engineValue("VCF1", "FS1"), float(t.watched()));
    EXPECT_FALSE(t.table->isAddingRow());
    EXPECT_EQ(t.rowTexts(), std::vector<std::string>{"Modsource1"});
    // The choice from the menu is one undo step, which puts the selector back to 0.
    ASSERT_TRUE(t.editor.viewMan().undo());
    EXPECT_FLOAT_EQ(t.editor.engineValue("VCF1", "FS1"), 0.0f);
}

TEST(ModulationTable, DepthDragsAndADoubleClickResetAreUndoSteps) {
    ModTable t;
    t.setEngine("VCF1", "FS1", float(t.watched()));
    t.setEngine("VCF1", "FM1", 60.0f);
    t.editor.tick(AM_View_ModulationTable::kRefreshTicks);
    ASSERT_EQ(t.table->getRowCount(), 1);
    // Dragging the number 10 pixels up: range 300 / 100 x 0.25 per pixel.
    const vec2 number = t.cell(t.table, 2, 0);
    t.editor.press(number.x, number.y);
    // That is 0.75 per pixel, so 10 pixels add 7.5 and 60 becomes 67.5. Window y grows downwards,
    // so moving up means subtracting.
    t.editor.drag(number.x, number.y - 10);
    t.editor.release(number.x, number.y - 10);
    EXPECT_NEAR(t.editor.engineValue("VCF1", "FM1"), 67.5f, 1e-3);
    // A single undo returns to 60, so the whole drag has to be recorded as one step.
    ASSERT_TRUE(t.editor.viewMan().undo());
    EXPECT_NEAR(t.editor.engineValue("VCF1", "FM1"), 60.0f, 1e-3);

    const vec2 slider = t.cell(t.table, 1, 0);
    t.click(slider);
    // Only 50 ms after the first click, so the pair counts as a double click and resets the depth
    // to 0.
    t.click(slider, 50);
    EXPECT_FLOAT_EQ(t.editor.engineValue("VCF1", "FM1"), 0.0f);
    ASSERT_TRUE(t.editor.viewMan().undo());
    EXPECT_NEAR(t.editor.engineValue("VCF1", "FM1"), 60.0f, 1e-3);
}

TEST(ModulationTable, DeletingTheOnlyRowOfTheLastPageMovesToTheNewLastPage) {
    // Two rows per table. Paging moves by the height of one table while the chain shows both: on
    // page p the master starts at data row 2p and the slave at 2p + 2.
    ModTable t(2, true);
    ASSERT_NE(t.slave, nullptr);
    ASSERT_EQ(t.slave->getMasterTable(), t.table);
    EXPECT_EQ(t.slave->getWatchedSource(), t.watched());
    // Five selectors on the watched source: pages of 2 + 2 rows, the last page is 1.
    std::vector<const ParamInfo*> selectors;
    // Takes the first five candidates that belong to a module and passes over those without one.
    for (const auto& candidate : t.table->chainCandidates())
        if (selectors.size() < 5 && candidate.module != nullptr)
            selectors.push_back(candidate.selector);
    ASSERT_EQ(selectors.size(), 5u);
    for (const ParamInfo* selector : selectors) {
        const float value = float(t.watched());
        // Written by ParamID because the five selectors need not share a module, so there is no
        // fixed module and name to give to setEngine().
        t.editor.viewInterface().view_setParameter(selector->ParamID, &value);
    }
    t.editor.tick(AM_View_ModulationTable::kRefreshTicks);
    ASSERT_EQ(t.table->getRowCount(), 5);
    // Page 0 shows data rows 0 to 3, which leaves row 4. Moving on by two rows brings it into the
    // slave, so page 1 is the last.
    ASSERT_EQ(t.table->getLastPage(), 1);
    // Page Down and Page Up page the chain, from either table.
    t.click(t.cell(t.table, 0, 0));
    t.editor.key(12);
    EXPECT_EQ(t.table->getPage(), 1);
    EXPECT_EQ(t.table->toDataRow(0), 2);
    t.editor.key(11);
    EXPECT_EQ(t.table->getPage(), 0);
    t.table->setPage(1);
    // On page 1 the master holds rows 2 and 3, and the slave has only row 4 left.
    ASSERT_EQ(t.slave->getVisibleRowCount(), 1);
    EXPECT_EQ(t.slave->toDataRow(0), 4);
    t.click(t.cell(t.slave, 3, 0));
    EXPECT_EQ(t.table->getRowCount(), 4);
    // Four rows fit on page 0, so page 1 no longer exists. The table has to step back by itself,
    // and the slave then starts at row 2 again.
    EXPECT_EQ(t.table->getPage(), 0);
    EXPECT_EQ(t.slave->toDataRow(0), 2);
}

// The number column reads as the depth parameter's own value text (the filter's depths are whole
// numbers), not as a raw "%f".
TEST(ModulationTable, DepthNumbersReadAsTheParametersValueText) {
    ModTable t;
    t.setEngine("VCF1", "FS1", float(t.watched()));
    t.setEngine("VCF1", "FM1", 94.0f);
    t.setEngine("VCF1", "FS2", float(t.watched()));
    t.setEngine("VCF1", "FM2", -40.0f);
    t.editor.tick(AM_View_ModulationTable::kRefreshTicks);
    ASSERT_EQ(t.table->getRowCount(), 2);
    DragFloatValueInteraction* depth = nullptr;
    for (const auto& c : t.table->getColumns())
        if (c->getColumnId() == 2)
            depth = static_cast<DragFloatValueInteraction*>(c->getInteraction());
    ASSERT_NE(depth, nullptr);
    const struct {
        int32_t row;
        const char* text;
    } cases[] = {{0, "94"}, {1, "-40"}};
    for (const auto& c : cases) {
        char text[32] = {};
        // Writes into the caller's 32-byte buffer. A raw "%f" would give "94.000000" here, which
        // the comparison would reject.
        depth->formatValue(c.row, text);
        EXPECT_STREQ(text, c.text) << "row " << c.row;
    }
}

TEST(ModulationTable, DrawingMatchesItsReferenceAtBothScales) {
    for (const float scale : {1.0f, 2.0f}) {
        // Each scale gets a fresh editor, so no selection or adding state carries over from the
        // first picture to the second.
        ModTable t(6, false, scale);
        t.setEngine("VCF1", "FS1", float(t.watched()));
        t.setEngine("VCF1", "FM1", 75.0f);
        t.setEngine("VCF1", "FS2", float(t.watched()));
        t.setEngine("VCF1", "FM2", -40.0f);
        t.editor.tick(AM_View_ModulationTable::kRefreshTicks);
        ASSERT_EQ(t.table->getRowCount(), 2);
        t.click(t.addButton());
        // The add button is clicked first and row 1 selected afterwards, so the picture covers
        // both the adding state and the current-row colour.
        t.table->selectRow(1, true, true);
        t.editor.viewMan().redrawAll();
        const AM_Image screen = vexa_test::imageOfWords(t.editor.screen(), t.editor.window().getWidth(), t.editor.window().getHeight());
        // The comparison returns an empty text on a match, and otherwise the text shows up in the
        // failure message. Each scale has its own reference image.
        EXPECT_EQ(vexa_test::compareWithGuiReference(screen, "views", scale == 1.0f ? "modulation_table" : "modulation_table_scale2"), "");
    }
}

}  // namespace
