// The MIDI-assignment table on the instrument: the editor's map, the engine's map and its file,
// the messages between them, and a controller that then moves the parameter.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/messages/AM_PreferencesAudio.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_MidiAssignMap.h"
#include "gui/AM_ViewInstanceRecord.h"
#include "gui/AM_ViewMan.h"
#include "platform/AM_Library.h"
#include "support/TempFolder.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/PixelCompare.h"
#include "support/LogCapture.h"
#include "views/AM_View_MidiAssignMenu.h"
#include "views/WireFixture.h"

namespace {

using vexa_test::EditorHarness;
using vexa_test::LogCapture;

// Evaluated as an argument of the harness constructor, so the view types are registered before the
// script that names them is loaded.
EditorHarness::Options withTypes() {
    vexa_test::registerViewTypesOnce();
    EditorHarness::Options options;
    options.controlTypes = true;
    return options;
}

// The table is named as the engine addresses it; a second skin names it otherwise, so that only
// the revision poll finds changes.
std::string skin(const char* name = "MidiAssignMenu") {
    // The name goes into the CONTROL line and into every PROPERTY line, because each property
    // finds its control by name. Changing it in one place only would leave the table without its
    // column widths and its limit of 8 rows.
    return std::string("CONTROL type='Pane' name='Root' bounds='0 0 640 420'\n") +
           "CONTROL type='MidiAssignMenu' name='" + name + "' parent='Root' bounds='10 10 430 12'\n"
           "PROPERTY control='" + name + "' name='offsetXRowIndex' id='0' value='30'\n"
           "PROPERTY control='" + name + "' name='widthParamName' id='0' value='150'\n"
           "PROPERTY control='" + name + "' name='maxDisplayedRows' id='0' value='8'\n"
           "PROPERTY control='" + name + "' name='widthChannel' id='0' value='50'\n"
           "PROPERTY control='" + name + "' name='widthControllerNr' id='0' value='60'\n"
           "PROPERTY control='" + name + "' name='widthMode' id='0' value='70'\n";
}

// A data folder beside a pretend plug-in library, so that the assignment file has a Support
// folder of the test's own.
struct SupportFolder {
    // The root member is already constructed when this body runs. The override has to be in place
    // before an editor starts, so owners declare a SupportFolder ahead of their editor.
    SupportFolder() {
        const std::filesystem::path bundle = std::filesystem::canonical(root.path());
        root.write("VexaKT.so", "library");
        std::filesystem::create_directories(bundle / "VexaKT.data/Data");
        AM_Platform::setLibraryPathOverride(bundle / "VexaKT.so");
    }
    // A destructor body runs before the members are destroyed, so the override stops naming the
    // folder before the TempFolder goes away.
    ~SupportFolder() { AM_Platform::setLibraryPathOverride({}); }
    vexa_test::TempFolder root{"miditable"};
};

// An editor with one MIDI table, plus helpers that work it the way a user does, through presses,
// keys and queued menu answers. The tests compare three states: the table's rows, the engine's map
// and the file through which a changed map reaches the table.
struct MidiTable {
    explicit MidiTable(const char* name = "MidiAssignMenu") : MidiTable(skin(name), name) {}
    MidiTable(const std::string& script, const char* name) : editor(script, withTypes()) {
        table = editor.find<AM_View_MidiAssignMenu>(name);
        // The engine's map lives as long as the process: every test starts from an empty file.
        const AM_ProductNames names = editor.viewMan().getInstanceRecord()->productNames();
        // The steps depend on their order: the map is emptied, the empty map is written to the
        // file, and only then do the ticks let the table load it. Ticking first could show rows
        // left by an earlier test. One tick more than the poll interval makes sure that a poll
        // falls within the wait.
        const auto path = getMidiAssignPath(names.maker, names.product, names.folderProduct);
        engineMap().removeAllAssigns();
        if (path)
            engineMap().writeFile(*path, &editor.viewInterface());
        editor.tick(AM_View_MidiAssignMenu::kPollTicks + 1);
    }
    // Returns a reference to the engine's own map, so a change made through it takes effect in the
    // engine at once, without a message from the table.
    MidiAssignMap& engineMap() { return editor.offline().engine().getPreferencesAudio()->getMidiAssignMap(); }
    // The centre of a cell or of a toolbar button, in editor units.
    vec2 cell(int32_t columnId, int32_t visibleRow) {
        // Columns are found by id, not by their position in the list. The tests use 0 for the
        // parameter, 1 channel, 2 controller, 3 mode, 4 type and 5 for the delete cell. An unknown
        // id ends in a default vec2 instead of a failure, so a wrong id shows up as a click that
        // misses.
        for (const auto& c : table->getColumns())
            if (c->getColumnId() == columnId)
                return vec2{table->getBounds().x + c->getX() + c->getWidth() / 2,
                            table->getBounds().y + table->getHeaderOffsetY() + float(visibleRow) * table->getRowPitch() +
                                table->getRowHeight() / 2};
        return {};
    }
    // A button's y counts from below the header, like the rows, so the header offset is added here
    // too. Index 0 opens the Add row and index 1 is delete-all; the index is not checked.
    vec2 button(int32_t index) {
        const TableToolbarButton& b = *table->getButtons()[size_t(index)];
        return vec2{table->getBounds().x + b.getX() + b.getWidth() / 2,
                    table->getBounds().y + table->getHeaderOffsetY() + b.getY() + b.getHeight() / 2};
    }
    // Press and release share one point, so no drag distance builds up and a click on a value cell
    // selects it without changing its number.
    void click(vec2 p) {
        editor.press(p.x, p.y);
        editor.release(p.x, p.y);
    }
    // The text a value column shows for a data row.
    std::string shown(int32_t columnId, int32_t row) {
        for (const auto& c : table->getColumns())
            if (c->getColumnId() == columnId) {
                // The text takes the same two steps for every value column: the interaction turns
                // the row's value into a menu index, and the column turns that index into a name.
                // "?" means that the column is missing or of another kind, which keeps it apart
                // from the "-" shown for a value without a name.
                auto* column = dynamic_cast<GenericTableColumn_Enum*>(c.get());
                auto* interaction = dynamic_cast<IntValueInteraction*>(c->getInteraction());
                return column != nullptr && interaction != nullptr ? column->nameAt(interaction->getMenuIndex(row)) : "?";
            }
        return "?";
    }
    // add() uses the result without a check, so module and parameter names passed there must exist
    // in the engine.
    const ParamInfo* parameter(const char* module, const char* name) {
        return editor.viewInterface().findParameter(module, name);
    }
    // longName is a fixed-size character array; strnlen bounds the read at its size, so a name
    // that fills it completely needs no terminator.
    std::string moduleLongName(const char* module) {
        const AM_ModuleEntry* entry = editor.viewInterface().findModule(module);
        return entry != nullptr ? std::string(entry->longName, strnlen(entry->longName, sizeof(entry->longName))) : "";
    }
    // Assigns a parameter through the Add row and the parameter menu; waits for the reload.
    void add(const char* module, const char* name) {
        // The menu answer is queued before the click because the headless menu is answered while
        // the click is handled. The Add row stands below the data rows, so its visible index
        // equals getRowCount(): with two assignments, at 0 and 1, it is row 2. This holds as long
        // as the table is not scrolled.
        click(button(0));
        editor.queueMenuChoice(moduleLongName(module) + "/" + std::string(parameter(module, name)->longNameText()));
        click(cell(0, table->getRowCount()));
        editor.tick(AM_View_MidiAssignMenu::kPollTicks + 1);
    }
    // Declared before the editor on purpose: members are built in this order and destroyed in
    // reverse, so the folder and the path override exist for the editor's whole life.
    SupportFolder support;
    EditorHarness editor;
    AM_View_MidiAssignMenu* table = nullptr;
};

TEST(MidiAssignTable, AddComposesARowThatTheEngineWritesAndAControllerThenMovesTheParameter) {
    MidiTable t;
    ASSERT_NE(t.table, nullptr);
    ASSERT_EQ(t.engineMap().getCount(), 0);
    EXPECT_EQ(t.table->getRowCount(), 0);
    EXPECT_EQ(t.table->getVisibleRowCount(), 0);

    // The Add row is visible but is not yet an assignment: the visible count becomes 1 while
    // getRowCount() counts only rows loaded from the map.
    t.click(t.button(0));
    ASSERT_TRUE(t.table->isAddingRow());
    ASSERT_EQ(t.table->getVisibleRowCount(), 1);
    EXPECT_EQ(t.shown(1, 0), "1");
    EXPECT_EQ(t.shown(2, 0), "1");
    EXPECT_EQ(t.shown(3, 0), "normal");
    EXPECT_EQ(t.shown(4, 0), "Continuous7bit");

    const ParamInfo* cutoff = t.parameter("VCF1", "Cut");
    ASSERT_NE(cutoff, nullptr);
    // The parameter is the one field the menu still has to supply. Copying the pending row now and
    // filling in that id gives the exact line that the message must carry; after the click the Add
    // row is closed.
    AM_MidiAssign expected = t.table->getNewAssign();
    expected.parameterId = cutoff->ParamID;
    const std::string line = MidiAssignMap::writeAssignLine(expected, &t.editor.viewInterface());
    // The counter is static and keeps counting across tests, so only its growth is compared, not a
    // fixed value.
    const int32_t revision = MidiAssignMap::changeCounter();
    LogCapture log;
    t.editor.queueMenuChoice(t.moduleLongName("VCF1") + "/Cutoff");
    t.click(t.cell(0, 0));
    EXPECT_TRUE(log.has("ADD_MIDI_ASSIGN " + line)) << log.text();
    EXPECT_FALSE(t.table->isAddingRow());
    EXPECT_GT(MidiAssignMap::changeCounter(), revision);
    // The engine holds the assignment as soon as the click returns, whereas the table gets its row
    // only after the ticks below.
    ASSERT_EQ(t.engineMap().getCount(), 1);
    EXPECT_EQ(t.engineMap().getAssigns()[0].parameterId, cutoff->ParamID);

    // The row arrives with the reload.
    t.editor.tick(AM_View_MidiAssignMenu::kPollTicks + 1);
    ASSERT_EQ(t.table->getRowCount(), 1);
    EXPECT_EQ(t.table->parameterText(0), t.moduleLongName("VCF1") + ":Cutoff");

    // Controller 1 on channel 1, as a host delivers it, now drives the cutoff.
    AM_OfflineRender& offline = t.editor.offline();
    std::vector<float> left(256), right(256);
    // The channel argument counts from 0, so 0 here is the channel that the table shows as "1".
    // The arguments after it are the controller number and its value.
    ASSERT_TRUE(offline.engine().postControlChange(0, 1, 0));
    // Eight blocks of 256 samples give the engine 2048 samples to take up the controller value
    // before the parameter is read.
    for (int32_t i = 0; i < 8; ++i)
        offline.renderBlock(left, right);
    const float low = t.editor.engineValue("VCF1", "Cut");
    ASSERT_TRUE(offline.engine().postControlChange(0, 1, 127));
    for (int32_t i = 0; i < 8; ++i)
        offline.renderBlock(left, right);
    const float high = t.editor.engineValue("VCF1", "Cut");
    // Both ends of the controller's range are tested, so a parameter that simply rests at a low or
    // a high value cannot pass. Wide limits stand in for exact values.
    EXPECT_LT(low, 10.0f);
    EXPECT_GT(high, 140.0f);
}

TEST(MidiAssignTable, AChannelDragSendsOneChangeOnReleaseAndCellsShowTheirValues) {
    MidiTable t("Assignments");  // reached by the revision poll only
    t.add("VCF1", "Cut");
    t.add("VCF1", "Res");
    ASSERT_EQ(t.table->getRowCount(), 2);

    LogCapture log;
    const vec2 p = t.cell(1, 0);
    t.editor.press(p.x, p.y);
    // Moving up raises the channel in steps: 8 units leave it at 1, 9 units make it 2, and at 17
    // units it is still 2 when the button is released.
    t.editor.drag(p.x, p.y - 8);
    EXPECT_EQ(t.table->record(0).channel, 1);
    t.editor.drag(p.x, p.y - 9);
    EXPECT_EQ(t.table->record(0).channel, 2);
    // During the drag only the table's own row changes. The count stays at 0 here although the row
    // already shows channel 2.
    EXPECT_EQ(log.occurrences("SINGLE_MIDI_ASSIGN_CHANGED"), 0);
    t.editor.drag(p.x, p.y - 17);
    t.editor.release(p.x, p.y - 17);
    // Counts every command that the preferences receive, so the release may not bring a second
    // message of another kind either.
    EXPECT_EQ(log.occurrences("AM_PreferencesAudio::receiveCom"), 1) << log.text();
    // The message names the row, then the new channel and controller: row 0, channel 2, controller
    // 1.
    EXPECT_TRUE(log.has("SINGLE_MIDI_ASSIGN_CHANGED 0->2:1="));
    // The engine has the new channel before any tick; the wait below checks that the reload does
    // not bring the old one back.
    EXPECT_EQ(t.engineMap().getAssigns()[0].channel, 2);
    t.editor.tick(AM_View_MidiAssignMenu::kPollTicks + 1);
    EXPECT_EQ(t.shown(1, 0), "2");

    // Controller texts of the 14-bit pairs, and values that have no name.
    struct Case {
        int32_t controller, type;
        const char* text;
    };
    // Type 3 pairs a controller below 32 with the one 32 above it, so 7 reads "07+39". 40 has no
    // such partner and stands alone, and type 2 shows the plain number. 0 and 200 are values for
    // which the column has no name.
    for (const Case c : {Case{7, 3, "07+39"}, Case{40, 3, "40"}, Case{7, 2, "7"}, Case{0, 2, "-"}, Case{200, 3, "-"}}) {
        // Written straight into the table's row, without a cell edit or a message, so that values
        // outside the menus can be tried.
        t.table->record(1).controller = uint8_t(c.controller);
        t.table->record(1).type = uint8_t(c.type);
        EXPECT_EQ(t.shown(2, 1), c.text) << c.controller;
    }
    // Each field now lies outside its list, the channel just below its first entry of 1. Every
    // lookup has to give "-" instead of indexing with such a value.
    t.table->record(1).channel = 0;
    t.table->record(1).mode = 99;
    t.table->record(1).type = 9;
    t.table->record(1).parameterId = 1 << 20;  // no descriptor
    EXPECT_EQ(t.shown(1, 1), "-");
    EXPECT_EQ(t.shown(3, 1), "-");
    EXPECT_EQ(t.shown(4, 1), "-");
    EXPECT_EQ(t.table->parameterText(1), "-");
    t.editor.viewMan().redrawAll();  // draws without reading outside the lists
}

TEST(MidiAssignTable, LastClickedControlRowsOfferOnlyTheirModeAndOneModuleHasNoPrefix) {
    MidiTable t;
    t.click(t.button(0));
    // This entry stands at the top level of the parameter menu, so its path has no module part,
    // unlike the ones that add() builds.
    t.editor.queueMenuChoice("Last Clicked Control");
    t.click(t.cell(0, 0));
    t.editor.tick(AM_View_MidiAssignMenu::kPollTicks + 1);
    ASSERT_EQ(t.table->getRowCount(), 1);
    EXPECT_EQ(t.table->parameterText(0), "Last Clicked Control");
    // Nobody picked this mode: choosing the entry sets it along with the row.
    EXPECT_EQ(t.table->record(0).mode, AM_View_MidiAssignMenu::kModeSelected);
    // Cancelling lets the menu open without changing the row. The model it was opened with stays
    // readable through lastModel().
    t.editor.queueMenuCancel();
    t.click(t.cell(3, 0));
    const AM_MenuModel& menu = t.editor.viewMan().getHeadlessMenuAnswers().lastModel();
    ASSERT_EQ(menu.items.size(), 1u);
    EXPECT_EQ(menu.items[0].text, "selected");

    // Module names: LFO2 before LFO10; one module alone carries no prefix.
    EXPECT_TRUE(AM_View_MidiAssignMenu::compareModuleNames("LFO2", "LFO10"));
    // Runs of digits compare as numbers: 2 comes before 10, although as text "LFO10" would sort
    // first. The reversed call must be false, since a sort needs an order in which two names never
    // both precede each other.
    EXPECT_FALSE(AM_View_MidiAssignMenu::compareModuleNames("LFO10", "LFO2"));
    EXPECT_TRUE(AM_View_MidiAssignMenu::compareModuleNames("Env", "LFO"));
}

TEST(MidiAssignTable, DeletesAgreeWithTheEngineAndAnUnconfirmedDeleteIsTakenBack) {
    MidiTable t("Assignments");
    t.add("VCF1", "Cut");
    t.add("VCF1", "Res");
    t.add("VCF1", "Drv");
    ASSERT_EQ(t.table->getRowCount(), 3);
    // The delete cell removes row 1 (not the last row) at once.
    t.click(t.cell(5, 1));
    // Checked before any tick: the table drops the row itself and does not wait for the engine.
    // Drive moves up from index 2 to 1.
    ASSERT_EQ(t.table->getRowCount(), 2);
    EXPECT_EQ(t.table->parameterText(1), t.moduleLongName("VCF1") + ":Drive");
    t.editor.tick(AM_View_MidiAssignMenu::kPollTicks + 1);
    // After the poll the rows come from the engine's map, so the same texts now show that both
    // sides deleted the same entry.
    ASSERT_EQ(t.engineMap().getCount(), 2);
    EXPECT_EQ(t.table->parameterText(0), t.moduleLongName("VCF1") + ":Cutoff");
    EXPECT_EQ(t.table->parameterText(1), t.moduleLongName("VCF1") + ":Drive");

    // The keyboard: Down selects, Delete removes the selected row.
    t.click(t.cell(1, 0));
    // The click before this selected row 0 and gave the table the keyboard, so Down leads to row 1
    // and Delete removes that one, leaving Cutoff.
    t.editor.key(AM_ViewControl::kKeyDown);
    EXPECT_EQ(t.table->getCurrentDataRow(), 1);
    t.editor.key(AM_ViewControl::kKeyDelete);
    EXPECT_EQ(t.table->getRowCount(), 1);
    t.editor.tick(AM_View_MidiAssignMenu::kPollTicks + 1);
    EXPECT_EQ(t.engineMap().getCount(), 1);
    EXPECT_EQ(t.table->parameterText(0), t.moduleLongName("VCF1") + ":Cutoff");

    // A delete the engine refuses (its map is empty meanwhile) is taken back when no revision
    // change follows.
    t.engineMap().removeAllAssigns();
    // The table still shows one row while the engine has none, so this delete matches nothing
    // there. The row goes at once, and its return after the poll interval shows that the table
    // does not keep a deletion that was never confirmed.
    t.click(t.cell(5, 0));
    EXPECT_EQ(t.table->getRowCount(), 0);
    t.editor.tick(AM_View_MidiAssignMenu::kPollTicks + 1);
    EXPECT_EQ(t.table->getRowCount(), 1);
}

TEST(MidiAssignTable, DeleteAllShowsItsPaneAndTheEnginesEmptyMapComesBack) {
    // The pane is created before the property line that refers to it by name.
    const std::string script = skin() +
                               "CONTROL type='Pane' name='Confirm' parent='Root' bounds='100 300 100 40'\n"
                               "PROPERTY control='MidiAssignMenu' name='deleteAllPane' id='1' value='Confirm'\n";
    MidiTable t(script, "MidiAssignMenu");
    AM_ViewControl* pane = t.editor.find("Confirm");
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(t.table->getDeleteAllPane(), pane);
    // Hidden at the start, so that a later visible state can come only from the button.
    pane->setVisible(false);
    // Without assignments the button only logs.
    t.click(t.button(1));
    EXPECT_FALSE(pane->isVisible(false));
    t.add("VCF1", "Cut");
    t.add("VCF1", "Res");
    ASSERT_EQ(t.table->getRowCount(), 2);
    t.click(t.button(1));
    EXPECT_TRUE(pane->isVisible(false));
    // The pane's confirmation empties the engine's map (PCore "MidiC" {0, 4}); the table follows.
    const int32_t midiC = t.editor.offline().parameterIndex("PCore", "MidiC");
    // Stops the test before a negative index, the sign of a missing parameter, reaches the engine.
    ASSERT_GE(midiC, 0);
    // Sent as raw bytes: two 32-bit integers, 8 bytes in all.
    const int32_t command[2] = {0, 4};
    t.editor.offline().engine().setParameterValueComplex(midiC, command, int32_t(sizeof(command)));
    // This tick must come before the editor's: the table can load the empty map only once the
    // engine has written it.
    t.editor.offline().engine().timerTick();  // the engine's main-thread tick writes the file
    t.editor.tick(AM_View_MidiAssignMenu::kPollTicks + 1);
    EXPECT_EQ(t.engineMap().getCount(), 0);
    EXPECT_EQ(t.table->getRowCount(), 0);
    pane->setVisible(false);
    // The latch is read only after the pane is hidden and the view has ticked, which is when it is
    // expected to have dropped.
    t.editor.tick(2);
    EXPECT_FALSE(t.table->getDeleteAllLatch());
}

TEST(MidiAssignTable, ReturnEditsTheSelectedCellAndBadRepliesKeepTheLastGoodMap) {
    MidiTable t("Assignments");
    t.add("VCF1", "Cut");
    ASSERT_EQ(t.table->getRowCount(), 1);
    // Return on a channel cell opens a text entry; the committed number is sent once.
    t.click(t.cell(1, 0));
    LogCapture log;
    t.editor.key(AM_ViewControl::kKeyReturn);
    ASSERT_TRUE(t.editor.viewMan().isTextInputOpen());
    // The text entry has the keyboard now, so Delete acts on the old number in it; sent to the
    // table itself, the same key would remove the row.
    t.editor.key(AM_ViewControl::kKeyDelete);
    t.editor.type("12");
    t.editor.key(AM_ViewControl::kKeyReturn);
    EXPECT_EQ(t.table->record(0).channel, 12);
    // Return commits the entry and sends one message with the final number, not one per typed
    // digit. The engine's map is up to date without a tick.
    EXPECT_EQ(log.occurrences("SINGLE_MIDI_ASSIGN_CHANGED 0->12:1="), 1) << log.text();
    EXPECT_EQ(t.engineMap().getAssigns()[0].channel, 12);
    // Return on a mode cell opens the mode menu.
    t.click(t.cell(3, 0));
    // Queued before the key, because the menu is opened and answered while Return is handled.
    t.editor.queueMenuChoice("fine");
    t.editor.key(AM_ViewControl::kKeyReturn);
    EXPECT_EQ(t.engineMap().getAssigns()[0].mode, 3);
    // Gives the poll time to take in both edits, so that the calls below start from a table that
    // agrees with the file.
    t.editor.tick(AM_View_MidiAssignMenu::kPollTicks + 1);

    // A reply that is no number, and a file that does not parse, leave the rows as they were.
    log.clear();
    t.table->receiveCom("MIDI_ASSIGN_MAP_CHANGED", "soon");
    EXPECT_TRUE(log.has("format error.. will not do anything"));
    const AM_ProductNames names = t.editor.viewMan().getInstanceRecord()->productNames();
    const auto path = getMidiAssignPath(names.maker, names.product, names.folderProduct);
    ASSERT_TRUE(path.has_value());
    {
        // The inner block closes the stream, so the bytes are on disk before the table is told to
        // read them. The explicit length covers all 14 bytes of the literal.
        std::ofstream file(*path, std::ios::binary | std::ios::trunc);
        file << std::string("\x01\x02\x03 garbage \xff\xfe", 14);
    }
    // A well-formed number passes the format check that stopped "soon", so this call gets as far
    // as the file and fails there.
    t.table->receiveCom("MIDI_ASSIGN_MAP_CHANGED", "999999");
    EXPECT_TRUE(log.has("the table keeps the last map")) << log.text();
    ASSERT_EQ(t.table->getRowCount(), 1);
    EXPECT_EQ(t.table->record(0).channel, 12);
    // The engine works from its map in memory, so the damaged file leaves its assignment as it
    // was.
    EXPECT_EQ(t.engineMap().getAssigns()[0].parameterId, t.parameter("VCF1", "Cut")->ParamID);
}

TEST(MidiAssignTable, DrawingMatchesItsReferenceAtBothScales) {
    const std::string colours =
        "COLOUR name='tableText' rgba='E0E4E8FF'\n"
        "COLOUR name='tableBorder' rgba='5A6470FF'\n"
        "COLOUR name='tableFill' rgba='2A3038FF'\n"
        "COLOUR name='tableCurrent' rgba='3C5A78FF'\n"
        "COLOUR name='tableHighlight' rgba='F0A030FF'\n"
        "COLOUR name='panel' rgba='181C20FF'\n";
    // The colours come first because later lines refer to them by name. offsetXRowIndex is set
    // twice, to 30 in skin() and to 45 here, so the pieces have to keep this order for the picture
    // to stay the same.
    const std::string script = colours + skin() +
                               "PROPERTY control='Root' name='colour' id='0' value='panel'\n"
                               "PROPERTY control='MidiAssignMenu' name='FontSize' id='0' value='12'\n"
                               "PROPERTY control='MidiAssignMenu' name='offsetXRowIndex' id='0' value='45'\n"
                               "PROPERTY control='MidiAssignMenu' name='colour' id='0' value='tableFill'\n"
                               "PROPERTY control='MidiAssignMenu' name='colour' id='1' value='tableBorder'\n"
                               "PROPERTY control='MidiAssignMenu' name='colour' id='2' value='tableText'\n"
                               "PROPERTY control='MidiAssignMenu' name='colour' id='6' value='tableHighlight'\n"
                               "PROPERTY control='MidiAssignMenu' name='colour' id='9' value='tableText'\n"
                               "PROPERTY control='MidiAssignMenu' name='colour' id='10' value='tableCurrent'\n";
    // Each scale gets its own folder, editor and reference picture. MidiTable is not used here
    // because it offers no way to pass the scale.
    for (const float scale : {1.0f, 2.0f}) {
        EditorHarness::Options options = withTypes();
        options.scale = scale;
        SupportFolder support;
        EditorHarness editor(script, options);
        auto* table = editor.find<AM_View_MidiAssignMenu>("MidiAssignMenu");
        ASSERT_NE(table, nullptr);
        MidiAssignMap& engine = editor.offline().engine().getPreferencesAudio()->getMidiAssignMap();
        // The map outlives the first editor. Without this line the second pass would add its three
        // rows to the three from the first and find 6 instead of 3.
        engine.removeAllAssigns();
        AM_MidiAssign cutoff;
        cutoff.channel = 1;
        cutoff.controller = 74;
        cutoff.parameterId = editor.viewInterface().findParameter("VCF1", "Cut")->ParamID;
        cutoff.mode = 1;
        cutoff.type = 2;
        // Copied from the first assignment, so only the fields set below differ. Controller 7 with
        // type 3 puts a paired text, "07+39", into the picture.
        AM_MidiAssign fine = cutoff;
        fine.channel = 3;
        fine.controller = 7;
        fine.type = 3;
        fine.parameterId = editor.viewInterface().findParameter("VCF1", "Res")->ParamID;
        AM_MidiAssign clicked = cutoff;
        clicked.controller = 20;
        clicked.mode = AM_View_MidiAssignMenu::kModeSelected;
        for (const AM_MidiAssign& a : {cutoff, fine, clicked})
            engine.addAssign(a);
        const AM_ProductNames names = editor.viewMan().getInstanceRecord()->productNames();
        // The table loads its rows from this file, so adding them to the engine's map alone would
        // not show them; the write has to come before the ticks.
        engine.writeFile(*getMidiAssignPath(names.maker, names.product, names.folderProduct), &editor.viewInterface());
        editor.tick(AM_View_MidiAssignMenu::kPollTicks + 1);
        ASSERT_EQ(table->getRowCount(), 3);
        // An open Add row and a selected row 1 are added to the three loaded rows, so the picture
        // also covers how these two states are drawn.
        table->startAddRow(true);
        table->selectRow(1, true, true);
        editor.viewMan().redrawAll();
        const AM_Image screen = vexa_test::imageOfWords(editor.screen(), editor.window().getWidth(), editor.window().getHeight());
        EXPECT_EQ(vexa_test::compareWithGuiReference(screen, "views", scale == 1.0f ? "midi_assign_table" : "midi_assign_table_scale2"), "");
    }
}

}  // namespace
