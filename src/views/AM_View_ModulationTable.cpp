/*
 * Shows and edits the parameters that one modulation source modulates, using the engine's values
 * as the only truth. The table keeps candidates_, the selectors that could pick the watched
 * source, and rows_, those that pick it now; refreshRows derives the second from the first by
 * reading current values. Edits in cells and menus therefore never touch rows_ directly: they set
 * an engine parameter, and a refresh, called at once or by the timer, turns the change into rows.
 * Column interactions hold the mouse, keyboard and text handling and reach the table through
 * modTable. In a chain of tables the head owns the candidates and passes its watched source on to
 * its slave.
 */
#include "views/AM_View_ModulationTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

namespace {

int32_t& liveCount() {
    static int32_t count = 0;
    return count;
}

// The cast is unchecked, so the interactions below may only be put into columns or buttons of an
// AM_View_ModulationTable.
AM_View_ModulationTable* modTable(AbstractTableColumnInteraction& interaction) {
    return static_cast<AM_View_ModulationTable*>(interaction.getTable());
}

// Both overloads give an empty string for null, so a row without a module can still be drawn and
// logged. The module version bounds the read with strnlen because the name is a fixed array that
// need not end in a zero.
std::string longNameOf(const ParamInfo* info) { return info != nullptr ? std::string(info->longNameText()) : std::string(); }
std::string longNameOf(const AM_ModuleEntry* module) {
    return module != nullptr ? std::string(module->longName, strnlen(module->longName, sizeof(module->longName))) : std::string();
}

}  // namespace

// ---- columns and interactions

class ModulationTableTableColumn_Parameter : public AbstractTableColumn {
public:
    explicit ModulationTableTableColumn_Parameter(AbstractTableColumnInteraction* interaction)
        : AbstractTableColumn(0, 0, interaction, "Parameter") {}
    void drawCell(AM_Context& context, int32_t row, float rowY, float, const AM_Colour* outline, const AM_Colour* text,
                  const AM_Colour* fill) override {
        auto* table = static_cast<AM_View_ModulationTable*>(getTable());
        // The placeholder stays for an index without a Row. That is the add row, whose index
        // equals getRowCount().
        std::string cell = "-click to assign-";
        if (const AM_View_ModulationTable::Row* r = table->rowAt(row))
            cell = longNameOf(r->module) + ":" + longNameOf(r->selector);
        table->drawTextCell(getX(), context, cell.c_str(), rowY, getWidth(), outline, text, fill, getAlignment());
    }
};

// The cell has no value of its own, so getValue and setValue are stubs. It opens the assign menu,
// and the choice arrives later in the table's handleMenuCommand.
class ModulationTableTableColumn_ParameterInteraction : public ValueChooserMenuInteraction {
public:
    int32_t getValue(int32_t) override { return 1; }
    void setValue(int32_t, int32_t) override {}
    bool onMouseDown(vec2 point, uint32_t, int32_t row) override {
        AM_STD::logString("ModulationTableTableColumn_ParameterInteraction::onMouseDown");
        AM_View_ModulationTable* table = modTable(*this);
        // Only the add row reacts. With three rows its index is 3, and only while isAddingRow() is
        // true; a click on an existing row never reassigns it.
        if (row == table->getRowCount() && table->isAddingRow()) {
            AM_STD::logString("ModulationTableTableColumn_ParameterInteraction::onMouseDown hier");
            table->openAssignMenu(point);
        }
        return false;
    }
    bool openEditor(int32_t row) override {
        AM_View_ModulationTable* table = modTable(*this);
        if (row != table->getRowCount() || !table->isAddingRow())
            return false;
        // Opening by this path brings no mouse point, so the menu is placed at the table's origin.
        table->openAssignMenu(vec2{table->getBounds().x, table->getBounds().y});
        return true;
    }
};

// Edits the depth of a row by drag, double click or typed text. A drag is one undo step that spans
// calls: onMouseDown opens the undo entry and the gesture, setValue changes the engine value, and
// onMouseUp closes both. Double click and text entry go through setParameterWithUndo, which opens
// and closes its own step.
class ModulationTable_DragDepthInteraction : public DragFloatValueInteraction {
public:
    explicit ModulationTable_DragDepthInteraction(int32_t axis) : DragFloatValueInteraction(0.25f, axis) {}

    // Returns the row only if it has a depth parameter, so callers need one null test for both the
    // add row and a selector without depth. The pointer leads into rows_ and must not be kept
    // across refreshRows.
    const AM_View_ModulationTable::Row* withDepth(int32_t row) {
        const AM_View_ModulationTable::Row* r = modTable(*this)->rowAt(row);
        return r != nullptr && r->depth != nullptr ? r : nullptr;
    }
    float getValue(int32_t row) override {
        // The add row reads 0, while a row without a depth parameter reads 1.
        if (row == modTable(*this)->getRowCount())
            return 0.0f;
        const auto* r = withDepth(row);
        return r != nullptr ? modTable(*this)->currentValue(r->depth) : 1.0f;
    }
    // Adds no undo entry here, since the one opened in onMouseDown covers the whole drag.
    void setValue(int32_t row, float value) override {
        if (const auto* r = withDepth(row))
            if (AM_View_Interface* vi = modTable(*this)->viewInterface())
                vi->view_setParameter(r->depth->ParamID, &value);
    }
    float getMinimum(int32_t row) override {
        const auto* r = withDepth(row);
        return r != nullptr ? r->depth->minValue : 0.0f;
    }
    float getMaximum(int32_t row) override {
        const auto* r = withDepth(row);
        return r != nullptr ? r->depth->maxValue : 1.0f;
    }
    float getDefault(int32_t row) override {
        const auto* r = withDepth(row);
        return r != nullptr ? r->depth->defaultValue : 0.0f;
    }
    // True only for an existing row that lacks a depth. The add row has no Row at all and so is
    // not reported as empty.
    bool isEmptyCell(int32_t row) override { return modTable(*this)->rowAt(row) != nullptr && withDepth(row) == nullptr; }
    // A depth reads as the depth parameter's own value text, as everywhere else in the editor.
    void formatValue(int32_t row, char (&text)[32]) override {
        const auto* r = withDepth(row);
        AM_View_Interface* vi = modTable(*this)->viewInterface();
        if (r == nullptr || vi == nullptr) {
            DragFloatValueInteraction::formatValue(row, text);
            return;
        }
        const float value = getValue(row);
        vi->getParameterText(r->depth->ParamID, &value, text);
    }

    bool onMouseDown(vec2, uint32_t modifiers, int32_t row) override {
        // The limits are read again at each press because every row can have another depth
        // parameter. A depth from -1 to 1 gives a range_ of 2. default_ is also what onDoubleClick
        // writes later.
        minimum_ = getMinimum(row);
        maximum_ = getMaximum(row);
        range_ = maximum_ - minimum_;
        default_ = getDefault(row);
        fine_ = (modifiers & AM_ViewControl::kShift) != 0;
        const auto* r = withDepth(row);
        AM_ViewMan* viewMan = modTable(*this)->getViewMan();
        // Without a depth or a view manager no undo entry or gesture may be opened, so the press
        // is cleared and refused.
        if (r == nullptr || viewMan == nullptr) {
            clearPressed();
            return false;
        }
        // The entry is added before the drag changes the value and stays open until finishUndo in
        // onMouseUp.
        viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", r->depth));
        // Only automatable parameters get a gesture. The ID is remembered so that onMouseUp ends
        // the same gesture that was begun; -1 means that none is open.
        gesture_ = (r->depth->flags & AM_ParamFlag::kAutomatable) != 0 ? r->depth->ParamID : -1;
        if (gesture_ >= 0)
            modTable(*this)->viewInterface()->setGesture(gesture_, 1);
        return true;
    }
    void onMouseUp(vec2) override {
        if (getRow() == modTable(*this)->getRowCount())
            return;
        fine_ = false;
        if (gesture_ >= 0 && modTable(*this)->viewInterface() != nullptr)
            modTable(*this)->viewInterface()->setGesture(gesture_, 0);
        gesture_ = -1;
        if (AM_ViewMan* viewMan = modTable(*this)->getViewMan())
            viewMan->finishUndo();
    }
    void onDoubleClick(vec2, uint32_t) override {
        AM_View_ModulationTable* table = modTable(*this);
        if (getRow() == table->getRowCount() && table->isAddingRow())
            return;
        if (const auto* r = withDepth(getRow()))
            table->setParameterWithUndo(r->depth, default_);
    }
    bool openEditor(int32_t row) override {
        const auto* r = withDepth(row);
        if (r == nullptr)
            return false;
        char text[32];
        // The plain number is offered for editing rather than the text of formatValue, because
        // textEntered reads it back with strtof, which knows nothing of the parameter's own value
        // text.
        std::snprintf(text, sizeof(text), "%g", double(getValue(row)));
        return modTable(*this)->beginCellTextInput(this, row, text);
    }
    void textEntered(int32_t row, const char* text) override {
        const auto* r = withDepth(row);
        char* end = nullptr;
        const float v = text != nullptr ? std::strtof(text, &end) : 0.0f;
        // When strtof finds no number it leaves end at text; for null text both are null, so that
        // case is caught by the same test. "abc", "inf" and "nan" are refused, while "0.5 x" is
        // read as 0.5.
        if (r == nullptr || end == text || !std::isfinite(v)) {
            AM_STD::log("ModulationTable_DragDepthInteraction: '%s' is no depth", text != nullptr ? text : "");
            return;
        }
        // Out-of-range input is limited, not refused: 5 becomes 1 for a depth from -1 to 1.
        modTable(*this)->setParameterWithUndo(r->depth, std::clamp(v, r->depth->minValue, r->depth->maxValue));
    }

private:
    // Parameter ID of the open gesture, or -1. The slider and the number column each have their
    // own interaction object and so their own gesture_.
    int32_t gesture_ = -1;
};

class ModulationTableTableColumn_DeleteInteraction : public AbstractTriggerColumnInteraction {
public:
    bool onMouseDown(vec2, uint32_t, int32_t row) override {
        AM_View_ModulationTable* table = modTable(*this);
        // On the add row the trigger cancels adding, as there is no parameter to reset yet. On
        // other rows it sets the selector to 0.
        if (row == table->getRowCount())
            table->startAddRow(false);
        else
            table->removeRow(row);
        return false;
    }
};

class ModulationTable_AddNewRowInteraction : public AbstractTriggerColumnInteraction {
public:
    bool onMouseDown(vec2, uint32_t, int32_t) override {
        modTable(*this)->startAddRow(true);
        return false;
    }
};

namespace {

// The two depth columns show the same parameter through separate interactions, with drag axis 1
// for the slider and 0 for the number.
AM_View_AbstractTableControl::Columns makeColumns() {
    AM_View_AbstractTableControl::Columns columns;
    columns.emplace_back(new ModulationTableTableColumn_Parameter(new ModulationTableTableColumn_ParameterInteraction));
    columns.emplace_back(new GenericTableColumn_FloatValueSlider(new ModulationTable_DragDepthInteraction(1), "Mod Depth"));
    columns.emplace_back(new GenericTableColumn_FloatValueDisplay(1, 2, new ModulationTable_DragDepthInteraction(0), "Mod Depth 2"));
    columns.emplace_back(new GenericTableColumn_NoHeaderTrigger(3, new ModulationTableTableColumn_DeleteInteraction, "Delete", "deleteRow"));
    return columns;
}

AM_View_AbstractTableControl::Buttons makeButtons() {
    AM_View_AbstractTableControl::Buttons buttons;
    buttons.emplace_back(new TableToolbarButton(new ModulationTable_AddNewRowInteraction, 0, "Add"));
    return buttons;
}

// Used as the clone factory; null bounds select the default rectangle 0, 0, 430, 12.
AM_ViewControl* makeModulationTable(AM_ViewMan* viewMan, const AM_Rect* bounds) {
    return new AM_View_ModulationTable(viewMan, bounds != nullptr ? *bounds : AM_Rect{0, 0, 430, 12});
}

}  // namespace

// ---- the table

AM_View_ModulationTable::AM_View_ModulationTable(AM_ViewMan* viewMan, const AM_Rect& bounds)
    : AM_View_AbstractTableControl(viewMan, bounds, makeColumns(), makeButtons()) {
    setTypeName("ModulationTable");
    setCloneFactory(makeModulationTable);
    createButtonActions();
    std::vector<Row> all;
    // watchedSource_ is still -1 here, so the list holds every selector and none is filtered out
    // by its range.
    parseParameterList(all);
    // The selector with the largest range names the sources.
    const Row* widest = nullptr;
    // Selectors may accept different numbers of sources, and the widest covers the most names.
    // Ranges 0 to 10 and 0 to 20 pick the second; on a tie the first one found stays.
    for (const Row& row : all)
        if (widest == nullptr || int32_t(row.selector->maxValue) - int32_t(row.selector->minValue) >
                                     int32_t(widest->selector->maxValue) - int32_t(widest->selector->minValue))
            widest = &row;
    if (widest != nullptr) {
        sourceMinimum_ = int32_t(widest->selector->minValue);
        sourceMaximum_ = int32_t(widest->selector->maxValue);
        // No null test is needed: a widest row exists only if parseParameterList found an
        // interface.
        AM_View_Interface* vi = viewInterface();
        int32_t modulatorCount = 0;
        const AM_ValueName* modulators = vi->getModulatorNames(&modulatorCount);
        for (int32_t v = sourceMinimum_; v <= sourceMaximum_; ++v) {
            char text[32] = {};
            // The modulator list is indexed by the source value itself, not by its distance from
            // the minimum. Values outside it, or all values when there is no list, are named by
            // the selector's own value text.
            if (modulators != nullptr && v >= 0 && v < modulatorCount) {
                std::snprintf(text, sizeof(text), "%.31s", modulators[v]);
            } else {
                const float value = float(v);
                vi->getParameterText(widest->selector->ParamID, &value, text);
            }
            // One entry is added for every value, even if its text is empty, because sourceName
            // and readProperty convert between index and value by sourceMinimum_ alone.
            sourceNames_.emplace_back(text, strnlen(text, sizeof(text)));
        }
    }
    ++liveCount();
    updateLayout();
}

AM_View_ModulationTable::~AM_View_ModulationTable() {
    --liveCount();
    AM_STD::log("instantCounter: %d", int(liveCount()));
}

int32_t AM_View_ModulationTable::liveTables() { return liveCount(); }

AM_View_Interface* AM_View_ModulationTable::viewInterface() const {
    return getViewMan() != nullptr ? getViewMan()->getViewInterface() : nullptr;
}

// Gives 0 when the interface, the parameter or its value is absent. For a selector, 0 reads as no
// source, and a null depth can be passed without a test.
float AM_View_ModulationTable::currentValue(const ParamInfo* param) {
    AM_View_Interface* vi = viewInterface();
    const float* value = vi != nullptr && param != nullptr ? vi->getValuePointer(param->ParamID) : nullptr;
    return value != nullptr ? *value : 0.0f;
}

// With a minimum of 0 and 21 names, 20 gives the last name and 21 or -1 gives "". The pointer
// stays valid for the table's life, since the names are filled only in the constructor.
const char* AM_View_ModulationTable::sourceName(int32_t value) const {
    const int32_t index = value - sourceMinimum_;
    return index >= 0 && index < int32_t(sourceNames_.size()) ? sourceNames_[size_t(index)].c_str() : "";
}

// Null also serves as the sign for the add row, whose index is one past the last row. The pointer
// is valid only until rows_ changes.
const AM_View_ModulationTable::Row* AM_View_ModulationTable::rowAt(int32_t row) const {
    return row >= 0 && row < int32_t(rows_.size()) ? &rows_[size_t(row)] : nullptr;
}

// Pairs each source selector with its depth by name: the depth is looked up in the selector's
// module under the selector's unit text. A failed lookup leaves the depth null and still lists the
// selector.
void AM_View_ModulationTable::parseParameterList(std::vector<Row>& list) {
    list.clear();
    AM_View_Interface* vi = viewInterface();
    if (vi == nullptr)
        return;
    const int32_t count = vi->getNumParameters(false);
    for (int32_t i = 0; i < count; ++i) {
        const ParamInfo* p = vi->getParameterInfo(i, false);
        if (p == nullptr || (p->flags & AM_ParamFlag::kModSourceSelector) == 0)
            continue;
        const AM_ModuleEntry* module = vi->getModuleEntry(p->ownerIndex);
        const ParamInfo* depth = nullptr;
        if (module != nullptr) {
            std::string unit(p->unitText());
            if (unit.empty()) {
                // Modules that keep the unit free carry the depth's name behind the long name.
                const size_t at = strnlen(p->longName, sizeof(p->longName)) + 1;
                // If longName holds "Source", a zero and then "Depth", at is 7 and unit becomes
                // "Depth". When the array has no ending zero, at lies beyond its size and nothing
                // is read.
                if (at < sizeof(p->longName))
                    unit.assign(p->longName + at, strnlen(p->longName + at, sizeof(p->longName) - at));
            }
            const std::string shortName(module->shortName, strnlen(module->shortName, sizeof(module->shortName)));
            if (!unit.empty())
                depth = vi->findParameter(shortName.c_str(), unit.c_str());
        }
        // A selector whose maximum is below the watched source can never select it: with source 12
        // watched, one that ends at 10 is left out. A missing module is only logged; such a row
        // can be shown, but openAssignMenu does not offer it.
        if (watchedSource_ == -1 || int32_t(p->maxValue) >= watchedSource_) {
            list.push_back(Row{p, depth, module, 0.0f});
            if (module == nullptr)
                AM_STD::logString("WARNING! AM_View_ModulationTable::parseParameterList: no module info???");
        }
    }
}

// Reads the head's list because readProperty parses candidates only in a table without a master.
// The cast requires the head of the chain to be a modulation table too.
const std::vector<AM_View_ModulationTable::Row>& AM_View_ModulationTable::chainCandidates() {
    auto* table = static_cast<AM_View_ModulationTable*>(head());
    return table->candidates_;
}

// Brings rows_ in line with the engine in two passes: first rows whose selector moved to another
// source are dropped, then newly matching candidates are appended. Existing rows keep their order,
// new ones go to the end, and a redraw is requested only if something changed.
void AM_View_ModulationTable::refreshRows() {
    bool changed = false;
    for (size_t i = 0; i < rows_.size();) {
        Row& row = rows_[i];
        if (row.depth != nullptr) {
            const float depth = currentValue(row.depth);
            // lastDepth is the value last seen, so a depth changed elsewhere, such as by
            // automation, causes one redraw and an unchanged one causes none.
            if (depth != row.lastDepth) {
                row.lastDepth = depth;
                changed = true;
            }
        }
        if (int32_t(currentValue(row.selector)) != watchedSource_) {
            AM_STD::log("removing %s %s", longNameOf(row.module).c_str(), longNameOf(row.selector).c_str());
            // The erase moves the next row to index i, so the loop continues without counting up;
            // otherwise that row would be skipped. The reference row must not be used after this
            // line.
            rows_.erase(rows_.begin() + std::ptrdiff_t(i));
            changed = true;
            continue;
        }
        ++i;
    }
    for (const Row& candidate : chainCandidates()) {
        // While nothing is watched, watchedSource_ is -1 and a free selector, which reads 0, does
        // not match.
        if (int32_t(currentValue(candidate.selector)) != watchedSource_)
            continue;
        // The selector pointer identifies a row, so a parameter appears at most once however often
        // this runs.
        if (std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) { return r.selector == candidate.selector; }))
            continue;
        AM_STD::log("updating / adding %s %s", longNameOf(candidate.module).c_str(), longNameOf(candidate.selector).c_str());
        Row row = candidate;
        // Candidates carry a lastDepth of 0. Taking the current value now keeps the next refresh
        // from seeing a change that did not happen.
        row.lastDepth = currentValue(row.depth);
        rows_.push_back(row);
        changed = true;
    }
    if (changed) {
        // The add row counts as a valid position while it is shown. If five rows shrink to four, a
        // current row of 4 is cleared, but it stays when the add row is open at index 4.
        if (getCurrentDataRow() >= getRowCount() + (isAddingRow() ? 1 : 0))
            setCurrentRow(-1);
        invalidate();
    }
}

void AM_View_ModulationTable::onTimer() {
    // A hidden table does not count ticks either, so after it is shown again it goes on from the
    // old count.
    if (!isVisible(true))
        return;
    if (++timerCounter_ >= kRefreshTicks) {
        refreshRows();
        timerCounter_ = 0;
    }
}

bool AM_View_ModulationTable::readProperty(const char* name, int32_t id, const char* value) {
    // Only the head of a chain takes the source from this property; a table with a master gets it
    // through setSlaveTable.
    if (name != nullptr && value != nullptr && std::strcmp(name, "watchedModSource") == 0 && getMasterTable() == nullptr) {
        char word[64] = {};
        if (std::sscanf(value, "%63s", word) == 1) {
            const auto it = std::find(sourceNames_.begin(), sourceNames_.end(), std::string(word));
            if (it != sourceNames_.end()) {
                watchedSource_ = int32_t(it - sourceNames_.begin()) + sourceMinimum_;
                // The candidates depend on watchedSource_, and refreshRows reads the candidates,
                // so the order source, candidates, rows must be kept. An unknown name changes none
                // of them.
                parseParameterList(candidates_);
                refreshRows();
                // Setting the same slave again is how it receives the new source and refreshes its
                // rows.
                if (auto* slave = dynamic_cast<AM_View_ModulationTable*>(getSlaveTable()))
                    setSlaveTable(slave);
            } else {
                AM_STD::log("ERROR: mod source '%s' not found.. that's suboptimal..", word);
            }
        }
    }
    const bool known = AM_View_AbstractTableControl::readProperty(name, id, value);
    // The property counts as known even when its value was refused or the table has a master.
    return known || (name != nullptr && std::strcmp(name, "watchedModSource") == 0);
}

void AM_View_ModulationTable::setSlaveTable(AM_View_AbstractTableControl* table) {
    // The base class links the chain first, because the slave's refreshRows finds its candidates
    // through head().
    AM_View_AbstractTableControl::setSlaveTable(table);
    if (auto* slave = dynamic_cast<AM_View_ModulationTable*>(table); slave != nullptr && slave != this) {
        slave->watchedSource_ = watchedSource_;
        slave->refreshRows();
    }
}

void AM_View_ModulationTable::outputProperties(AM_LayoutWriter& w) {
    AM_View_AbstractTableControl::writeProperties(w);
    // Neither -1, nothing watched, nor 0, the value for no source, is written to the layout.
    if (watchedSource_ > 0)
        w.add("\nPROPERTY control='%s' name='%s' id='1' value='%s'", w.clean(getName(), this).c_str(), "watchedModSource",
              w.clean(sourceName(watchedSource_), this).c_str());
}

bool AM_View_ModulationTable::buildContextMenu(vec2 point, bool topLevel) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    // Only the top-level call begins and runs the menu. A nested call just adds its entries to the
    // menu that is already being built.
    if (topLevel)
        beginContextMenu(point);
    AM_View_AbstractTableControl::buildContextMenu(point, false);
    viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    const int32_t sources = viewMan->addSubMenu(0, "Mod Source", this);
    // The entry's data is the name itself, which handleMenuCommand passes to readProperty. It
    // points into sourceNames_, which does not change after construction.
    for (int32_t i = 0; sources > 0 && i < int32_t(sourceNames_.size()); ++i)
        viewMan->addMenuItem(sources, kModSourceCommand, sourceNames_[size_t(i)].c_str(),
                             AM_MenuFlags::kCheckable | (watchedSource_ == i + sourceMinimum_ ? AM_MenuFlags::kChecked : 0),
                             const_cast<char*>(sourceNames_[size_t(i)].c_str()));
    viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    return topLevel ? viewMan->runMenu() : false;
}

void AM_View_ModulationTable::openAssignMenu(vec2 point) {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewInterface();
    if (viewMan == nullptr || vi == nullptr)
        return;
    beginValueMenu(point);
    const std::vector<Row>& candidates = chainCandidates();
    // Collects each module once, in the order of the candidates, to give one submenu per module.
    std::vector<const AM_ModuleEntry*> modules;
    for (const Row& c : candidates)
        if (c.module != nullptr && std::find(modules.begin(), modules.end(), c.module) == modules.end())
            modules.push_back(c.module);
    for (const AM_ModuleEntry* module : modules) {
        const std::string shortName(module->shortName, strnlen(module->shortName, sizeof(module->shortName)));
        if (!vi->isModuleFlagged(shortName.c_str()))
            continue;
        const int32_t sub = viewMan->addSubMenu(0, longNameOf(module).c_str(), nullptr);
        if (sub < 0)
            continue;
        for (const Row& c : candidates) {
            if (c.module != module)
                continue;
            const int32_t source = int32_t(currentValue(c.selector));
            // A selector holds a single source, so one already in use is shown greyed with its
            // source's name, for example "Cutoff Mod (LFO 1)". Its data is null, which
            // handleMenuCommand ignores; only free selectors carry their parameter.
            if (source != 0) {
                const std::string text = longNameOf(c.selector) + " (" + sourceName(source) + ")";
                viewMan->addMenuItem(sub, kAssignCommand, text.c_str(), AM_MenuFlags::kGreyed, nullptr);
            } else {
                viewMan->addMenuItem(sub, kAssignCommand, longNameOf(c.selector).c_str(), AM_MenuFlags::kCheckable,
                                     const_cast<ParamInfo*>(c.selector));
            }
        }
    }
    viewMan->runMenu();
}

void AM_View_ModulationTable::setParameterWithUndo(const ParamInfo* param, float value) {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewInterface();
    if (viewMan == nullptr || vi == nullptr || param == nullptr)
        return;
    // The undo entry must be added before the value is set and finished after it, so that the
    // change lies within the step. Rows are not updated here; callers that change a selector call
    // refreshRows themselves.
    viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", param));
    vi->view_setParameter(param->ParamID, &value);
    viewMan->finishUndo();
    invalidate();
}

void AM_View_ModulationTable::removeRow(int32_t row) {
    const Row* r = rowAt(row);
    if (r == nullptr)
        return;
    // The page count is taken before the change to tell whether the removed row was the only one
    // on the last page.
    const int32_t lastPage = getLastPage();
    setParameterWithUndo(r->selector, 0.0f);
    // This erases the row, so r is not used from here on.
    refreshRows();
    const int32_t newLastPage = getLastPage();
    // The page moves only if the last page was showing and has vanished: from page 2 of 0 to 2 it
    // goes to page 1. On an earlier page the view stays where it is.
    if (lastPage == getPage() && lastPage != newLastPage) {
        setPage(newLastPage);
        refreshRows();
    }
}

// Also clears the selection, since the removed row's index may now belong to the row that followed
// it.
void AM_View_ModulationTable::deleteRow(int32_t row) {
    removeRow(row);
    selectRow(-1, true, true);
}

bool AM_View_ModulationTable::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // A menu closed without a choice is reported as handled and changes nothing.
    if (!chosen)
        return true;
    if (tag == kContextMenuTag && item.command == kModSourceCommand && item.data != nullptr) {
        // Takes the same path as loading a layout, so candidates, rows and the slave are updated
        // together.
        readProperty("watchedModSource", 0, static_cast<const char*>(item.data));
        return true;
    }
    if ((tag == 0 || tag == kContextMenuTag) && item.command == kAssignCommand) {
        // Writes the watched source into the chosen selector. The refresh then finds it as a match
        // and adds the row, after which the add row is closed. With nothing watched there is no
        // value to write.
        if (item.data != nullptr && watchedSource_ >= 0) {
            setParameterWithUndo(static_cast<const ParamInfo*>(item.data), float(watchedSource_));
            refreshRows();
            startAddRow(false);
        }
        return true;
    }
    return AM_View_AbstractTableControl::handleMenuCommand(x, tag, chosen, item);
}
