/*
 * Shows the MIDI assignment map as a table with one row per assignment and lets the user add,
 * change and delete rows. The rows are a copy of the map; an edit changes the copy and the map
 * first and is then posted to the "Preferences" recipient as text. A change counter tells when the
 * map has to be loaded again, either on a message or by polling in the timer. If a post fails or
 * nothing confirms it in time, the file is reloaded and replaces the local edit. The columns'
 * interactions hold no data: they reach the table through their interaction and read or write its
 * records. An assignment being added lives outside the rows, at the index just past the last one.
 */
#include "views/AM_View_MidiAssignMenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

namespace {

using ValueName = iView_PropertyInterface::ValueName;

// Texts for the enum columns and the value menus. Column lists and menu items point straight into
// these arrays, so they must not move or be freed while the table is in use.
struct NameTables {
    ValueName channels[AM_View_MidiAssignMenu::kChannelNames] = {};
    ValueName controllers[AM_View_MidiAssignMenu::kControllerNames] = {};
    ValueName modes[AM_View_MidiAssignMenu::kModeNames] = {};
    ValueName types[AM_View_MidiAssignMenu::kTypeNames] = {};
    NameTables() {
        for (int32_t c = 1; c <= 16; ++c)
            std::snprintf(channels[c - 1], sizeof(ValueName), "%d", int(c));
        // Controllers 1 to 127 take indexes 0 to 126, so a plain controller's index is its number
        // minus one.
        for (int32_t c = 1; c <= 127; ++c)
            std::snprintf(controllers[c - 1], sizeof(ValueName), "%d", int(c));
        // The 14-bit pairs follow from index 127 on: a controller from 0 to 31 is joined with the
        // one 32 higher, which carries the low bits in MIDI. For c = 7 the text "07+39" lands at
        // index 134; controllerIndex relies on this layout.
        for (int32_t c = 0; c <= 31; ++c)
            std::snprintf(controllers[127 + c], sizeof(ValueName), "%02d+%02d", int(c), int(c + 32));
        // The precision limits the copy to the name's own length, so the source text needs no
        // terminating zero; snprintf cuts it to the entry size and terminates it.
        for (size_t m = 0; m < MidiAssignMap::kModeNames.size(); ++m)
            std::snprintf(modes[m], sizeof(ValueName), "%.*s", int(MidiAssignMap::kModeNames[m].size()), MidiAssignMap::kModeNames[m].data());
        for (size_t t = 0; t < MidiAssignMap::kTypeNames.size(); ++t)
            std::snprintf(types[t], sizeof(ValueName), "%.*s", int(MidiAssignMap::kTypeNames[t].size()), MidiAssignMap::kTypeNames[t].data());
    }
};

// Built on the first call and kept until the program ends, so pointers into the tables stay valid
// for columns and menus.
const NameTables& names() {
    static const NameTables tables;
    return tables;
}

// The cast is unchecked: an interaction that uses this must sit in an AM_View_MidiAssignMenu, as
// those made by makeColumns and makeButtons do.
AM_View_MidiAssignMenu* midiTable(AbstractTableColumnInteraction& interaction) {
    return static_cast<AM_View_MidiAssignMenu*>(interaction.getTable());
}

std::string longName(const ParamInfo& info) { return std::string(info.longNameText()); }

// The index of the name among the first count names, or -1.
int32_t findName(const ValueName* list, int32_t first, int32_t last, const char* text) {
    if (text == nullptr)
        return -1;
    // Both ends are included and the first match wins. The comparison stops at the entry size, so
    // a longer text that agrees with an entry over that whole size would match too.
    for (int32_t i = std::max(first, 0); i <= last; ++i)
        if (std::strncmp(list[i], text, sizeof(ValueName)) == 0)
            return i;
    return -1;
}

}  // namespace

// ---- columns and interactions

// An enum column that keeps its width property's name.
class MidiAssignMenuTableColumn_Enum : public GenericTableColumn_Enum {
public:
    // The width property's name is passed separately because it can't be derived from the title:
    // the "Type" column, for example, uses "widthResolution".
    MidiAssignMenuTableColumn_Enum(int32_t id, const ValueName* list, int32_t count, IntValueInteraction* interaction, const char* name,
                                   const char* widthName)
        : GenericTableColumn_Enum(id, list, count, interaction, name), widthName_(widthName) {}
    std::string getWidthPropertyName() const override { return widthName_; }

private:
    std::string widthName_;
};

// Draws the assignment's target as text that the table composes from the module and parameter
// names, since there is no fixed list of values to index.
class MidiAssignMenuTableColumn_Parameter : public AbstractTableColumn {
public:
    explicit MidiAssignMenuTableColumn_Parameter(AbstractTableColumnInteraction* interaction)
        : AbstractTableColumn(0, 0, interaction, "Parameter") {}
    std::string getWidthPropertyName() const override { return "widthParamName"; }
    void drawCell(AM_Context& context, int32_t row, float rowY, float, const AM_Colour* outline, const AM_Colour* text,
                  const AM_Colour* fill) override {
        auto* table = static_cast<AM_View_MidiAssignMenu*>(getTable());
        // The row just past the last one is the assignment being added. Its parameter is still
        // open, so a placeholder is drawn in the highlight colour in place of the name of
        // parameter 0.
        if (row == table->getRowCount()) {
            table->drawTextCell(getX(), context, " -not assigned- ", rowY, getWidth(), table->getHighlightText(), table->getHighlightText(),
                                fill, table->getFontAlignment());
            return;
        }
        const std::string cell = table->parameterText(row);
        table->drawTextCell(getX(), context, cell.c_str(), rowY, getWidth(), outline, text, fill, 0);
    }
};

// Edits the channel by dragging, typing or menu. setValue writes the copy and the map but sends
// nothing, so a drag does not post each step; the message goes out from the table's mouseUp or
// from textEntered.
class MidiAssignMenu_ChannelInteraction : public DragIntValueInteraction {
public:
    MidiAssignMenu_ChannelInteraction() : DragIntValueInteraction(2.0f / 17.0f, 1, 16) {}
    int32_t getValue(int32_t row) override { return midiTable(*this)->record(row).channel; }
    void setValue(int32_t row, int32_t value) override {
        midiTable(*this)->record(row).channel = uint8_t(value);
        // Without this the next poll in onTimer would overwrite the dragged value, because
        // syncRows replaces the rows with the map's. On the new row storeRow does nothing.
        midiTable(*this)->storeRow(row);
    }
    // The menu list starts at channel 1, so channel 10 is entry 9.
    int32_t getMenuIndex(int32_t row) override { return getValue(row) - 1; }
    void textEntered(int32_t row, const char* text) override {
        const int32_t before = getValue(row);
        DragIntValueInteraction::textEntered(row, text);
        // A typed value has no mouseUp to send it, so it is sent here, and only when it really
        // changed. The new row is left out: it has no index in the map until it has been added.
        if (getValue(row) != before && row < midiTable(*this)->getRowCount())
            midiTable(*this)->sendRow(row);
    }
};

// Works like the channel's interaction, but its menu index depends on the assignment's type as
// well, because 14-bit pairs have entries of their own.
class MidiAssignMenu_ControllerInteraction : public DragIntValueInteraction {
public:
    MidiAssignMenu_ControllerInteraction() : DragIntValueInteraction(2.0f / 17.0f, 1, 127) {}
    int32_t getValue(int32_t row) override { return midiTable(*this)->record(row).controller; }
    void setValue(int32_t row, int32_t value) override {
        midiTable(*this)->record(row).controller = uint8_t(value);
        midiTable(*this)->storeRow(row);
    }
    int32_t getMenuIndex(int32_t row) override { return midiTable(*this)->controllerIndex(row); }
    void textEntered(int32_t row, const char* text) override {
        const int32_t before = getValue(row);
        DragIntValueInteraction::textEntered(row, text);
        if (getValue(row) != before && row < midiTable(*this)->getRowCount())
            midiTable(*this)->sendRow(row);
    }
};

// The mode is chosen from a menu. The table's handleMenuCommand writes the chosen mode and sends
// the row; setValue here changes only the table's copy, neither the map nor the engine.
class MidiAssignMenu_ModeInteraction : public ValueChooserMenuInteraction {
public:
    int32_t getValue(int32_t row) override { return midiTable(*this)->record(row).mode; }
    void setValue(int32_t row, int32_t value) override { midiTable(*this)->record(row).mode = uint8_t(value); }
    bool onMouseDown(vec2 point, uint32_t, int32_t row) override {
        midiTable(*this)->openModeMenu(point, row);
        return false;
    }
    bool openEditor(int32_t row) override {
        // An editor opened this way has no mouse position to pass on, so the menu gets a zero
        // point.
        midiTable(*this)->openModeMenu(vec2{}, row);
        return true;
    }
};

class MidiAssignMenu_TypeInteraction : public ValueChooserMenuInteraction {
public:
    int32_t getValue(int32_t row) override { return midiTable(*this)->record(row).type; }
    void setValue(int32_t row, int32_t value) override { midiTable(*this)->record(row).type = uint8_t(value); }
    bool onMouseDown(vec2 point, uint32_t, int32_t row) override {
        midiTable(*this)->openTypeMenu(point, row);
        return false;
    }
    bool openEditor(int32_t row) override {
        midiTable(*this)->openTypeMenu(vec2{}, row);
        return true;
    }
};

// Choosing a parameter is also what completes a new assignment: handleMenuCommand posts it at
// once, while choices of mode or type on the new row only prepare it.
class MidiAssignMenuTable_ParameterInteraction : public ValueChooserMenuInteraction {
public:
    int32_t getValue(int32_t row) override { return midiTable(*this)->record(row).parameterId; }
    void setValue(int32_t row, int32_t value) override { midiTable(*this)->record(row).parameterId = value; }
    bool onMouseDown(vec2 point, uint32_t, int32_t row) override {
        midiTable(*this)->openParameterMenu(point, row);
        return false;
    }
    bool openEditor(int32_t row) override {
        midiTable(*this)->openParameterMenu(vec2{}, row);
        return true;
    }
};

class MidiAssignMenuTable_DeleteInteraction : public AbstractTriggerColumnInteraction {
public:
    bool onMouseDown(vec2, uint32_t, int32_t row) override {
        AM_View_MidiAssignMenu* table = midiTable(*this);
        // On a stored row this deletes the assignment; on the new row there is nothing to delete
        // yet, so it cancels the adding instead.
        if (row < table->getRowCount()) {
            table->deleteRow(row);
        } else if (table->isAddingRow()) {
            table->startAddRow(false);
        }
        return false;
    }
};

class MidiAssignMenuTable_AddNewRowInteraction : public AbstractTriggerColumnInteraction {
public:
    bool onMouseDown(vec2, uint32_t, int32_t) override {
        midiTable(*this)->startAddRow(true);
        return false;
    }
};

class MidiAssignMenuTable_DeleteAllInteraction : public AbstractTriggerColumnInteraction {
public:
    bool onMouseDown(vec2, uint32_t, int32_t) override {
        midiTable(*this)->deleteAllMidiAssigns();
        return false;
    }
};

class MidiTableAddRowButton : public TableToolbarAddRowButton {
public:
    using TableToolbarAddRowButton::TableToolbarAddRowButton;
    std::string getWidthPropertyName() const override { return "widthAddButton"; }
    std::string getOffsetXPropertyName() const override { return "offsetXAddButton"; }
};

class MidiTableDeleteAllButton : public TableToolbarDeleteAllButton {
public:
    using TableToolbarDeleteAllButton::TableToolbarDeleteAllButton;
    std::string getWidthPropertyName() const override { return "widthDeleteAll"; }
    std::string getOffsetXPropertyName() const override { return "offsetXDeleteAll"; }
};

namespace {

// The numbers passed are the column ids, with the parameter column as 0. Each column gets an
// interaction of its own.
AM_View_AbstractTableControl::Columns makeColumns() {
    AM_View_AbstractTableControl::Columns columns;
    columns.emplace_back(new MidiAssignMenuTableColumn_Parameter(new MidiAssignMenuTable_ParameterInteraction));
    columns.emplace_back(new MidiAssignMenuTableColumn_Enum(1, names().channels, AM_View_MidiAssignMenu::kChannelNames,
                                                            new MidiAssignMenu_ChannelInteraction, "Channel", "widthChannel"));
    columns.emplace_back(new MidiAssignMenuTableColumn_Enum(2, names().controllers, AM_View_MidiAssignMenu::kControllerNames,
                                                            new MidiAssignMenu_ControllerInteraction, "Controller", "widthControllerNr"));
    columns.emplace_back(new MidiAssignMenuTableColumn_Enum(3, names().modes, AM_View_MidiAssignMenu::kModeNames,
                                                            new MidiAssignMenu_ModeInteraction, "Mode", "widthMode"));
    columns.emplace_back(new MidiAssignMenuTableColumn_Enum(4, names().types, AM_View_MidiAssignMenu::kTypeNames,
                                                            new MidiAssignMenu_TypeInteraction, "Type", "widthResolution"));
    columns.emplace_back(new GenericTableColumn_NoHeaderTrigger(5, new MidiAssignMenuTable_DeleteInteraction, "Delete", "Delete"));
    return columns;
}

AM_View_AbstractTableControl::Buttons makeButtons() {
    AM_View_AbstractTableControl::Buttons buttons;
    buttons.emplace_back(new MidiTableAddRowButton(new MidiAssignMenuTable_AddNewRowInteraction, 0, "Add"));
    buttons.emplace_back(new MidiTableDeleteAllButton(new MidiAssignMenuTable_DeleteAllInteraction, 1, "Delete All"));
    return buttons;
}

AM_ViewControl* makeMidiAssignMenu(AM_ViewMan* viewMan, const AM_Rect* bounds) {
    // Without bounds from the caller the clone gets a default size of 430 by 12.
    return new AM_View_MidiAssignMenu(viewMan, bounds != nullptr ? *bounds : AM_Rect{0, 0, 430, 12});
}

}  // namespace

// ---- the table

const ValueName* AM_View_MidiAssignMenu::channelNames() { return names().channels; }
const ValueName* AM_View_MidiAssignMenu::controllerNames() { return names().controllers; }
const ValueName* AM_View_MidiAssignMenu::modeNames() { return names().modes; }
const ValueName* AM_View_MidiAssignMenu::typeNames() { return names().types; }

AM_View_MidiAssignMenu::AM_View_MidiAssignMenu(AM_ViewMan* viewMan, const AM_Rect& bounds)
    : AM_View_AbstractTableControl(viewMan, bounds, makeColumns(), makeButtons()) {
    setTypeName("MidiAssignMenu");
    setGapXColumn(10.0f);
    setGapYRow(5.0f);
    char name[64];
    std::snprintf(name, sizeof(name), "MidiAssignMenu %d", int(getSerial()));
    setName(name);
    AM_STD::log("AM_View_MidiAssignMenu::AM_View_MidiAssignMenu number of graphics: %d", int(getNumGraphics()));
    setCloneFactory(makeMidiAssignMenu);
    // Starting values of the assignment being added. The record is kept after an add, so the next
    // new row begins with the channel, controller and type used last.
    newAssign_.channel = 1;
    newAssign_.controller = 1;
    newAssign_.parameterId = 0;
    newAssign_.mode = 1;
    newAssign_.type = 2;
    // The highest mode the mode menu offers: an instrument gets modes 1 to 5, everything else,
    // including a table without a view manager, 1 to 3.
    lastMode_ = viewMan != nullptr && viewMan->isInstrument() ? 5 : 3;
    buildParameterLists();
    syncRows();
    updateLayout();
}

AM_View_MidiAssignMenu::~AM_View_MidiAssignMenu() = default;

// Returns the map shared through the preferences or, when there are none, a private one created on
// first use. The choice is made again on every call, so callers should not keep the reference.
MidiAssignMap& AM_View_MidiAssignMenu::map() {
    AM_ViewMan* viewMan = getViewMan();
    if (AM_PreferencesView* preferences = viewMan != nullptr ? viewMan->getPreferencesView() : nullptr)
        return MidiAssignMap::of(*preferences);
    if (ownMap_ == nullptr)
        ownMap_ = std::make_unique<MidiAssignMap>();
    return *ownMap_;
}

AM_IParameterProvider* AM_View_MidiAssignMenu::provider() {
    AM_ViewMan* viewMan = getViewMan();
    return viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
}

// Orders module names so that numbered ones follow their number. If the longer name begins with
// the shorter one minus its last character, the shorter comes first: "EQ 2" and "EQ 10" share "EQ
// ", so "EQ 2" precedes "EQ 10", which a plain comparison would reverse. Names of equal length, or
// without that common start, compare as plain text.
bool AM_View_MidiAssignMenu::compareModuleNames(const std::string& a, const std::string& b) {
    if (a.size() == b.size())
        return a < b;
    const std::string& shorter = a.size() < b.size() ? a : b;
    const std::string& longer = a.size() < b.size() ? b : a;
    if (!shorter.empty() && longer.compare(0, shorter.size() - 1, shorter, 0, shorter.size() - 1) == 0)
        return &shorter == &a;
    return a < b;
}

// Collects the parameters that can be assigned and the names of their modules. It appends to the
// lists without clearing them, so it must run once per table. The ParamInfo pointers are kept and
// later handed to menu items, so they have to stay valid as long as the table.
void AM_View_MidiAssignMenu::buildParameterLists() {
    AM_View_Interface* vi = getViewMan() != nullptr ? getViewMan()->getViewInterface() : nullptr;
    if (vi == nullptr)
        return;
    const int32_t count = vi->getNumParameters(false);
    for (int32_t i = 0; i < count; ++i) {
        const ParamInfo* info = vi->getParameterInfo(i, false);
        if (info == nullptr)
            continue;
        const uint32_t kind = info->kind();
        // Leaves out parameters of certain kinds or flags and those whose minimum equals their
        // maximum, as a controller could not move them.
        if (kind == 3 || kind == 4 || kind == 5 || (info->flags & (0x100u | 0x400u | 0x1000000u)) != 0 || info->minValue == info->maxValue)
            continue;
        // Added before the module is looked up, so a parameter without a module still counts as
        // assignable, though the menu, which is built module by module, does not list it.
        parameters_.push_back(info);
        const AM_ModuleEntry* module = vi->getModuleEntry(info->ownerIndex);
        if (module == nullptr) {
            AM_STD::logString("no module info???");
            continue;
        }
        const std::string moduleName(module->longName, strnlen(module->longName, sizeof(module->longName)));
        if (moduleName.empty()) {
            AM_STD::logString("what?? no module name?");
            continue;
        }
        if (std::find(moduleNames_.begin(), moduleNames_.end(), moduleName) == moduleNames_.end())
            moduleNames_.push_back(moduleName);
    }
    assignableCount_ = int32_t(parameters_.size());
    std::stable_sort(parameters_.begin(), parameters_.end(),
                     [](const ParamInfo* a, const ParamInfo* b) { return a->longNameText() < b->longNameText(); });
    // With a single module its name would tell the user nothing. This list makes parameterText
    // drop the prefix and buildParameterEntries put the parameters directly into the top menu.
    if (moduleNames_.size() == 1)
        singleModuleNames_.push_back(moduleNames_.front());
    std::stable_sort(moduleNames_.begin(), moduleNames_.end(), compareModuleNames);
}

// Replaces the rows with the map's current assignments. Anything changed only in the rows is lost
// here, and references obtained from record() are no longer valid.
void AM_View_MidiAssignMenu::syncRows() {
    rows_ = map().getAssigns();
    const int32_t count = getRowCount();
    // A shorter map can leave the selection behind the end, so it is cleared. While a row is being
    // added one more index is valid: with 5 assignments, row 5 is kept then and dropped otherwise.
    if (getCurrentDataRow() >= count + (isAddingRow() ? 1 : 0))
        selectRow(-1, true, true);
    invalidate();
}

// Loads the assignment file and refreshes the rows. The refresh also runs when loading fails, so
// the table still matches whatever the map holds.
bool AM_View_MidiAssignMenu::reloadMap() {
    AM_ViewMan* viewMan = getViewMan();
    const bool loaded = viewMan != nullptr && viewMan->loadMidiAssignFile();
    if (!loaded)
        AM_STD::logString("AM_View_MidiAssignMenu: the MIDI assignment file could not be read, the table keeps the last map");
    syncRows();
    return loaded;
}

// Gives the stored row or, for any index outside the rows, including -1, the assignment being
// added. That lets the interactions treat the new row like the others. The reference must not be
// used after a call that may reload the rows, such as sendRow.
AM_MidiAssign& AM_View_MidiAssignMenu::record(int32_t row) {
    if (row >= 0 && row < int32_t(rows_.size()))
        return rows_[size_t(row)];
    return newAssign_;
}

// Turns a controller into its index in the names list. Controller 7 gives 6 ("7") for a plain type
// and 134 ("07+39") for a 14-bit one; a 14-bit type with a controller above 31 has no pair and
// uses the plain entry.
int32_t AM_View_MidiAssignMenu::controllerIndex(int32_t row) {
    const AM_MidiAssign& r = record(row);
    if (r.type == kType14Bit && r.controller <= 31)
        return r.controller + 127;
    return int32_t(r.controller) - 1;
}

std::string AM_View_MidiAssignMenu::parameterText(int32_t row) {
    const AM_MidiAssign& r = record(row);
    // In the two modes that follow the last clicked control the stored parameter id has no
    // meaning, so they are handled before the parameter is looked up.
    if (r.mode == kModeSelected)
        return "Last Clicked Control";
    if (r.mode == kModeFineSelected)
        return "Last Clicked Control Fine";
    AM_View_Interface* vi = getViewMan() != nullptr ? getViewMan()->getViewInterface() : nullptr;
    const ParamInfo* info = vi != nullptr ? vi->getParameterInfo(r.parameterId, false) : nullptr;
    if (info == nullptr)
        return "-";
    const AM_ModuleEntry* module = vi->getModuleEntry(info->ownerIndex);
    const std::string moduleName = module != nullptr ? std::string(module->longName, strnlen(module->longName, sizeof(module->longName))) : "";
    if (moduleName.empty() || std::find(singleModuleNames_.begin(), singleModuleNames_.end(), moduleName) != singleModuleNames_.end())
        return longName(*info);
    return moduleName + ":" + longName(*info);
}

// ---- messages to the engine

void AM_View_MidiAssignMenu::post(const char* subject, const std::string& body) {
    AM_ViewMan* viewMan = getViewMan();
    // The revision before the engine sees the message (it may answer at once).
    const int32_t revision = MidiAssignMap::changeCounter();
    if (viewMan == nullptr || !viewMan->postInterComMessage("Preferences", subject, body.c_str())) {
        // Nobody will confirm: the editor's copy goes back to the file's.
        reloadMap();
        return;
    }
    expectConfirmation(revision);
}

// Starts the countdown in onTimer. If the counter still has this revision when it runs out, the
// table reloads the file.
void AM_View_MidiAssignMenu::expectConfirmation(int32_t revision) {
    confirmTicks_ = kPollTicks;
    confirmRevision_ = revision;
}

// Copies a row into the map without telling the engine. Used while a value is being dragged;
// sendRow follows at the end.
void AM_View_MidiAssignMenu::storeRow(int32_t row) {
    if (row >= 0 && row < getRowCount())
        map().replaceAssign(row, rows_[size_t(row)]);
}

// Stores the row and posts it as the row index, "->" and the assignment's text, so row 3 is sent
// as "3->" plus its line. Rows outside the map, including the new one, are ignored.
void AM_View_MidiAssignMenu::sendRow(int32_t row) {
    if (row < 0 || row >= getRowCount())
        return;
    map().replaceAssign(row, rows_[size_t(row)]);
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "%d->", int(row));
    post("SINGLE_MIDI_ASSIGN_CHANGED", prefix + MidiAssignMap::writeAssignLine(rows_[size_t(row)], provider()));
}

// Posts the new assignment and leaves the adding state. The row is not inserted here: it appears
// once the changed map has been loaded.
void AM_View_MidiAssignMenu::addNewAssign() {
    post("ADD_MIDI_ASSIGN", MidiAssignMap::writeAssignLine(newAssign_, provider()));
    // Calls the base directly because the override would also reset a mode that follows clicks;
    // the caller that sets such a mode restores it itself.
    AM_View_AbstractTableControl::startAddRow(false);
}

void AM_View_MidiAssignMenu::deleteRow(int32_t row) {
    if (row < 0 || row >= getRowCount())
        return;
    // Map and rows are shortened together so that their indexes keep matching. The message carries
    // the index from before the removal, and if it can't be delivered, post reloads the file and
    // the row returns.
    map().removeAssignAt(row);
    rows_.erase(rows_.begin() + row);
    char body[16];
    std::snprintf(body, sizeof(body), "%d", int(row));
    selectRow(-1, true, true);
    post("SINGLE_MIDI_ASSIGN_DELETED", body);
    invalidate();
}

void AM_View_MidiAssignMenu::receiveCom(const char* subject, const char* body) {
    AM_STD::log("AM_View_MidiAssignMenu::receiveCom: %s %s", subject != nullptr ? subject : "", body != nullptr ? body : "");
    if (subject == nullptr || std::strcmp(subject, "MIDI_ASSIGN_MAP_CHANGED") != 0)
        return;
    int32_t revision = 0;
    if (body == nullptr || std::sscanf(body, "%d", &revision) != 1) {
        AM_STD::logString("format error.. will not do anything");
        return;
    }
    // A revision that polling has already handled is skipped, so the same change is not loaded
    // twice. Handling a new one also ends the wait for a confirmation.
    if (revision != lastRevision_) {
        reloadMap();
        lastRevision_ = revision;
        confirmTicks_ = 0;
    }
}

// Does three things: polls the change counter, ends the wait for a confirmation, and releases the
// "Delete All" button. Polling happens once in kPollTicks calls and only while the table is
// visible; the other two run on every call.
void AM_View_MidiAssignMenu::onTimer() {
    timerCounter_ = (timerCounter_ + 1) % kPollTicks;
    if (timerCounter_ == 0 && isVisible(false)) {
        const int32_t revision = MidiAssignMap::changeCounter();
        if (revision != lastRevision_) {
            reloadMap();
            // Read again after loading, so that a change of the counter during the load is not
            // taken for a new one at the next poll.
            lastRevision_ = MidiAssignMap::changeCounter();
            confirmTicks_ = 0;
        } else {
            // Even with an unchanged counter the rows are copied again, which picks up edits made
            // to the shared map elsewhere.
            syncRows();
        }
    }
    // Runs after the poll on purpose: a reload there has already set the ticks to 0, which avoids
    // a second one here.
    if (confirmTicks_ > 0 && --confirmTicks_ == 0 && MidiAssignMap::changeCounter() == confirmRevision_) {
        AM_STD::logString("AM_View_MidiAssignMenu: the engine did not confirm the change, reloading the assignments");
        reloadMap();
    }
    // The button stays latched while its pane is open. The pane can be closed without the table
    // being told, so the latch is checked here.
    if (getDeleteAllLatch() && (getDeleteAllPane() == nullptr || !getDeleteAllPane()->isVisible(false))) {
        AM_STD::logString("AM_View_MidiAssignMenu::timer resetting button state because client pane is null / not visible");
        invalidate();
        setDeleteAllLatch(false);
    }
}

// ---- input

void AM_View_MidiAssignMenu::mouseDrag(vec2 point, uint32_t) {
    // Drags of the new assignment's row change only the new assignment.
    if (handleDrag(point) && getCurrentDataRow() != getRowCount())
        changed_ = true;
}

// Sends a finished drag as one message, however many steps it had. The flag is cleared in any
// case, so a drag that ended without a valid row can't cause a later click to send.
void AM_View_MidiAssignMenu::mouseUp(vec2 point, uint32_t modifiers) {
    AM_View_AbstractTableControl::mouseUp(point, modifiers);
    if (changed_ && getCurrentDataRow() >= 0 && getCurrentDataRow() < getRowCount())
        sendRow(getCurrentDataRow());
    changed_ = false;
}

// A new row must not start in a mode that follows clicks, because its mode menu would then offer
// that single mode; it falls back to mode 1.
void AM_View_MidiAssignMenu::startAddRow(bool on) {
    if (newAssign_.mode == kModeSelected || newAssign_.mode == kModeFineSelected)
        newAssign_.mode = 1;
    AM_View_AbstractTableControl::startAddRow(on);
}

void AM_View_MidiAssignMenu::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    AM_View_AbstractTableControl::setVisible(visible, layerMask, withChildren);
    AM_ViewMan::showPresetBrowserOverlays(overlayMemory_, visible, getViewMan());
}

// Deletes nothing itself: it opens the attached pane, and only if that is hidden and the table has
// rows.
void AM_View_MidiAssignMenu::deleteAllMidiAssigns() {
    AM_ViewControl* pane = getDeleteAllPane();
    AM_ViewMan* viewMan = getViewMan();
    if (pane != nullptr && !pane->isVisible(false) && getRowCount() > 0) {
        pane->setVisible(true);
        if (pane->getHitPriority() != 0 && viewMan != nullptr) {
            viewMan->setOverlayControl(pane, false);
            viewMan->setOverlayControl(pane, true);
        }
        pane->invalidate();
    } else {
        AM_STD::logString("AM_View_MidiAssignMenu::deleteAllMidiAssigns -> no pane attached!");
    }
    invalidate();
}

// ---- value menus

void AM_View_MidiAssignMenu::openModeMenu(vec2 point, int32_t row) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    // The menu items don't carry the row, so it is remembered here for handleMenuCommand.
    menuRow_ = row;
    const int32_t mode = record(row).mode;
    // A row that follows clicks is offered just its own mode. It becomes an ordinary assignment
    // again when a parameter is chosen for it, which sets mode 1.
    int32_t first = 1, last = lastMode_;
    if (mode == kModeFineSelected)
        first = last = kModeFineSelected;
    else if (mode == kModeSelected)
        first = last = kModeSelected;
    beginValueMenu(point);
    addValueMenuItems(kModeValues, first, last, mode, modeNames(), kModeNames);
    viewMan->runMenu();
}

void AM_View_MidiAssignMenu::openTypeMenu(vec2 point, int32_t row) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    menuRow_ = row;
    beginValueMenu(point);
    addValueMenuItems(kTypeValues, 0, 3, record(row).type, typeNames(), kTypeNames);
    viewMan->runMenu();
}

// Fills the menu with a submenu of parameters for each module, followed by the two entries for the
// last clicked control. The caller must have checked the view manager and begun the menu.
void AM_View_MidiAssignMenu::buildParameterEntries(int32_t row) {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewMan->getViewInterface();
    const bool newRow = row == getRowCount();
    const AM_MidiAssign& r = record(row);
    const bool followsClicks = r.mode == kModeSelected || r.mode == kModeFineSelected;
    for (const std::string& moduleName : moduleNames_) {
        const AM_ModuleEntry* module = vi != nullptr ? vi->findModuleByName(moduleName.c_str()) : nullptr;
        if (module == nullptr)
            continue;
        int32_t sub = -1;
        const bool single = std::find(singleModuleNames_.begin(), singleModuleNames_.end(), moduleName) != singleModuleNames_.end();
        for (const ParamInfo* info : parameters_) {
            if (info->ownerIndex != module->objectIndex)
                continue;
            // The submenu is created at the module's first parameter, so modules without
            // assignable parameters leave no empty one. For a single module, menu 0, the top
            // level, is used instead.
            if (sub < 0)
                sub = single ? 0 : viewMan->addSubMenu(0, moduleName.c_str(), nullptr);
            if (sub < 0)
                break;
            // The new row has no parameter yet, and one that follows clicks holds an id without
            // meaning, so neither gets a check mark here.
            const bool checked = !newRow && !followsClicks && info->ParamID == r.parameterId;
            viewMan->addMenuItem(sub, AM_MenuCommand::make(kParameterCommand, info->ParamID), longName(*info).c_str(),
                                 AM_MenuFlags::kCheckable | (checked ? AM_MenuFlags::kChecked : 0), const_cast<ParamInfo*>(info));
        }
    }
    viewMan->addMenuItem(0, AM_MenuCommand::make(kValueMenuCommand, kLastClicked), "Last Clicked Control",
                         AM_MenuFlags::kCheckable | (!newRow && r.mode == kModeSelected ? AM_MenuFlags::kChecked : 0),
                         const_cast<char*>(modeNames()[kModeSelected]));
    viewMan->addMenuItem(0, AM_MenuCommand::make(kValueMenuCommand, kLastClickedFine), "Last Clicked Control Fine",
                         AM_MenuFlags::kCheckable | (!newRow && r.mode == kModeFineSelected ? AM_MenuFlags::kChecked : 0),
                         const_cast<char*>(modeNames()[kModeFineSelected]));
}

void AM_View_MidiAssignMenu::openParameterMenu(vec2 point, int32_t row) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    menuRow_ = row;
    beginValueMenu(point);
    buildParameterEntries(row);
    viewMan->runMenu();
}

// Applies the choice from a menu opened for menuRow_. Stored rows are changed and sent at once. On
// the new row a mode or type is only noted, while a parameter or a "last clicked" entry completes
// the assignment and posts it. Anything else goes to the base class.
bool AM_View_MidiAssignMenu::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen)
        return true;
    const int32_t kind = AM_MenuCommand::kind(item.command);
    const int32_t upper = AM_MenuCommand::argument(item.command);
    const int32_t row = menuRow_;
    const bool newRow = row == getRowCount();
    const bool mapRow = row >= 0 && row < getRowCount();
    if (tag == 0 && kind == kValueMenuCommand && (newRow || mapRow)) {
        const char* text = static_cast<const char*>(item.data);
        switch (upper) {
        case kModeValues:
            if (const int32_t k = findName(modeNames(), 1, lastMode_, text); k >= 0) {
                lastChosenMode_ = k;
                record(row).mode = uint8_t(k);
                if (mapRow)
                    sendRow(row);
            }
            break;
        case kTypeValues:
            if (const int32_t l = findName(typeNames(), 0, 3, text); l >= 0) {
                lastChosenType_ = l;
                record(row).type = uint8_t(l);
                if (mapRow)
                    sendRow(row);
            }
            break;
        case kLastClicked:
        case kLastClickedFine:
            // Searches entries 0 to 8 instead of stopping at lastMode_, since the modes that
            // follow clicks are not part of the range the mode menu offers.
            if (const int32_t i = findName(modeNames(), 0, 8, text); i >= 0) {
                if (newRow) {
                    newAssign_.mode = uint8_t(i);
                    newAssign_.parameterId = 0;
                    addNewAssign();
                    // Set back after the post so the next new row starts as an ordinary
                    // assignment.
                    newAssign_.mode = 1;
                } else {
                    record(row).mode = uint8_t(i);
                    sendRow(row);
                }
            }
            break;
        default:
            break;
        }
        invalidate();
        return true;
    }
    if ((tag == 0 || tag == kContextMenuTag) && kind == kParameterCommand && item.data != nullptr && (newRow || mapRow)) {
        const auto* info = static_cast<const ParamInfo*>(item.data);
        if (newRow) {
            newAssign_.parameterId = info->ParamID;
            addNewAssign();
        } else {
            AM_MidiAssign& r = record(row);
            // Picking a fixed parameter ends the following of clicks; with the old mode kept, the
            // chosen parameter would not even be shown by parameterText.
            if (r.mode == kModeSelected || r.mode == kModeFineSelected)
                r.mode = 1;
            r.parameterId = info->ParamID;
            sendRow(row);
        }
        invalidate();
        return true;
    }
    return AM_View_AbstractTableControl::handleMenuCommand(x, tag, chosen, item);
}
