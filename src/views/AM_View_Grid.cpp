/*
 * Shows a grid of modules held as one binary structure and lets the mouse, the Delete key and
 * menus rearrange it. Edits change structure_ in place; sendStructure then records undo, sends the
 * structure through port 0 and applies it again, while engine values enter through setPortValue.
 * Both roads end in applyStructure, which validates, takes over the grid size and updates the
 * attached rack and the module flags. selectedColumn_ and selectedRow_ follow one drag or open
 * menu; selectedName_ outlives them and is what Delete acts on. Until a valid structure arrives,
 * presses do nothing.
 */
#include "views/AM_View_Grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"
#include "views/AM_View_Rack.h"

namespace {

const AM_PortDescriptor kGridPorts[] = {{0, "Grid Structure", 1, {AM_ParamType::kComplex}}};
const char* const kGridColours[] = {"Background", "Border", "Dot", "Line", "Text", "Moduleback", "Moduleborder",
                                    "Moduleshade", "ModuleSelect", "TextSelect", "TextOff", "ModulebackOff"};
const char* const kGridGraphics[] = {"Background", "ModuleBG", "ModuleBGSelect", "ModuleBGOff"};
// showCellMenu indexes this table and the next by column for every column below columns_, so both
// need an entry for each column a valid grid can have.
const char* const kInputNames[] = {"Input 1", "Input 2", "Input 3", "Input 4"};
const char* const kSideChainNames[] = {"SideChain 1", "SideChain 2", "SideChain 3", "SideChain 4"};

// Least size a record must have before it is read as a structure; shorter records are treated as
// absent.
constexpr size_t kStructureBytes = sizeof(AM_GridLayout);

// One grid edit: the engine's structure before and after, restored through the value road.
class GridStructureUndo : public AM_UndoEntry {
public:
    // after_ starts equal to before_, so an entry that finds no readable engine record compares as
    // unchanged. The entry keeps the parameter id and not the grid, so undo does not depend on the
    // control that made the edit.
    GridStructureUndo(AM_ViewMan* viewMan, int32_t id, const AM_GridLayout& before)
        : AM_UndoEntry("Change Grid"), viewMan_(viewMan), id_(id), before_(before), after_(before) {}

protected:
    bool hasChangedSelf() override {
        if (const AM_GridLayout* now = current())
            after_ = *now;
        // The comparison is bytewise over the whole structure, so a change in any flag or name
        // byte counts as an edit. after_ was refreshed just above, which makes redo return to the
        // state last read from the engine.
        return std::memcmp(&before_, &after_, kStructureBytes) != 0;
    }
    void undo() override { restore(before_); }
    void redo() override { restore(after_); }

private:
    AM_View_Interface* viewInterface() const { return viewMan_ != nullptr ? viewMan_->getViewInterface() : nullptr; }
    const AM_GridLayout* current() const {
        AM_View_Interface* vi = viewInterface();
        size_t size = 0;
        void* record = vi != nullptr ? vi->getValueRecord(id_, size) : nullptr;
        return record != nullptr && size >= kStructureBytes ? static_cast<const AM_GridLayout*>(record) : nullptr;
    }
    void restore(const AM_GridLayout& structure) {
        AM_View_Interface* vi = viewInterface();
        if (vi == nullptr)
            return;
        // The setter takes a float pointer, so a local copy is passed under that type and before_
        // and after_ stay out of its reach.
        AM_GridLayout copy = structure;
        vi->view_setParameter(id_, reinterpret_cast<const float*>(&copy));
        // Complex values reach no port on the way in: the grids read the record again.
        vi->extern_setParameter(id_, vi->getValuePointer(id_), false);
    }

    AM_ViewMan* viewMan_;
    int32_t id_;
    AM_GridLayout before_, after_;
};

// An empty or null name matches nothing, so with no selection free cells do not look selected. The
// compare is bounded by the cell's name array, so it stays inside the field even without a
// terminator.
bool nameIs(const AM_GridLayout::Cell& cell, const char* name) {
    return name != nullptr && name[0] != '\0' && std::strncmp(cell.name, name, sizeof(cell.name)) == 0;
}

}  // namespace

AM_View_Grid::AM_View_Grid(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    // The counts 1, 12 and 4 must equal the lengths of the port, colour and graphic tables above;
    // change them together.
    initPorts(0, 1, kGridPorts, 0, nullptr, 12, kGridColours, 4, kGridGraphics, false);
}

// ---- the structure

bool AM_View_Grid::isFree(const Structure::Cell& cell) {
    // The first name byte alone decides: zero or anything above 0x7F marks an empty slot. The cast
    // to unsigned matters, because where char is signed such a byte would read as negative and the
    // test would miss it.
    const auto first = static_cast<unsigned char>(cell.name[0]);
    return first == 0 || first > 0x7F;
}

// Everything later indexes the cells by channels and rows, so both must lie between 1 and the
// array limits. Names are checked in all cells, also those outside the current size, because
// applyStates and the parked menu read the whole array. Free cells are exempt from the terminator
// test.
bool AM_View_Grid::isValidStructure(const Structure& s) {
    if (s.tag != AM_GridLayout::kTag || s.channels < 1 || s.channels > uint32_t(kMaxColumns) || s.rows < 1 ||
        s.rows > uint32_t(kMaxRows))
        return false;
    for (const auto& row : s.cells)
        for (const Structure::Cell& c : row)
            if (!isFree(c) && std::memchr(c.name, 0, sizeof(c.name)) == nullptr)
                return false;
    return true;
}

// For a single-instance module the trailing 1 is dropped, so "Comp1" shows as "Comp" while "Comp2"
// stays. Only the text changes: the rack, the engine and selectedName_ use the full name. A name
// of just "1" is kept.
std::string AM_View_Grid::shownName(const Structure::Cell& cell) {
    if (isFree(cell))
        return {};
    std::string name(cell.name, strnlen(cell.name, sizeof(cell.name)));
    if ((cell.flags & kSingleInstance) != 0 && name.size() > 1 && name.back() == '1')
        name.pop_back();
    return name;
}

// The gate for every structure, whether from the engine or edited here. A refusal returns before
// any member changes, so the last good layout stays on screen.
bool AM_View_Grid::applyStructure(const Structure& s) {
    if (s.tag != AM_GridLayout::kTag) {
        AM_STD::log("AM_View_Grid::setParameterValue encountered non-Grid parameter structure");
        return false;
    }
    if (!isValidStructure(s)) {
        AM_STD::log("AM_View_Grid %s: grid structure of %u columns and %u rows (or with an unterminated module "
                    "name) refused",
                    getName(), s.channels, s.rows);
        return false;
    }
    // sendStructure passes structure_ itself, which needs no copy onto itself.
    if (&s != &structure_)
        structure_ = s;
    haveStructure_ = true;
    columns_ = int32_t(s.channels);
    rows_ = int32_t(s.rows);
    // The selected and drop indices may lie outside the new size, so they are dropped before
    // anything can index cells with them.
    clearSelection();
    applyStates();
    invalidate();
    return true;
}

// Walks the full array and not just rows_ by columns_, so that modules left outside a shrunken
// grid are hidden and switched off too. The rack and the engine flag are each optional and are
// updated independently.
void AM_View_Grid::applyStates() {
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    for (int32_t r = 0; r < kMaxRows; ++r)
        for (int32_t c = 0; c < kMaxColumns; ++c) {
            const Structure::Cell& x = structure_.cells[r][c];
            if (isFree(x))
                continue;
            // What the circuit runs: an active cell inside the grid.
            const bool shown = (x.flags & kActive) != 0 && r < rows_ && c < columns_;
            const std::string name(x.name, strnlen(x.name, sizeof(x.name)));
            if (clientRack_ != nullptr)
                clientRack_->setLayerState(name.c_str(), shown ? AM_View_Rack::kShow : AM_View_Rack::kHide);
            if (vi != nullptr)
                vi->setModuleFlag(name.c_str(), shown);
        }
}

// Port 0 does not carry the structure in its value: the pointer serves as a signal, and the data
// is read from the engine's record by parameter id. The exception is a pointer to structure_
// itself, which is applied directly. Other ports go to the base class.
void AM_View_Grid::setPortValue(int32_t port, const float* value) {
    if (port != 0) {
        AM_FontControl::setPortValue(port, value);
        return;
    }
    const ParamInfo* param = getParamInfo(0);
    if (param == nullptr || value == nullptr) {
        AM_STD::log("AM_View_Grid::setParameterValue ( int inNumPort, void* inValue ) value NULL");
        return;
    }
    if (value == reinterpret_cast<const float*>(&structure_)) {
        applyStructure(structure_);
        return;
    }
    // The port hands on a number; the structure itself is the engine's record.
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    size_t size = 0;
    void* record = vi != nullptr ? vi->getValueRecord(param->ParamID, size) : nullptr;
    if (record == nullptr || size < kStructureBytes) {
        AM_STD::log("AM_View_Grid %s: no grid structure of %d bytes behind %s", getName(), int32_t(kStructureBytes),
                    std::string(param->longNameText()).c_str());
        return;
    }
    Structure copy;
    // Copied out first so that validation runs on a private copy and structure_ is replaced only
    // if it passes.
    std::memcpy(&copy, record, kStructureBytes);
    applyStructure(copy);
}

// Call this after changing structure_. It ends in applyStructure, which clears the drag selection,
// so callers that still need the selected indices must copy them first. Without a parameter or an
// interface nothing is sent or recorded, yet the edit still takes effect in the view and the rack.
void AM_View_Grid::sendStructure() {
    const ParamInfo* param = getParamInfo(0);
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (param != nullptr && viewMan != nullptr && vi != nullptr) {
        size_t size = 0;
        const void* record = vi->getValueRecord(param->ParamID, size);
        // structure_ already holds the edit by now, so the state to undo to has to come from the
        // engine's record, and it must be read before setNormalisedValue replaces it. structure_
        // is only the fallback when no record is found.
        Structure before = structure_;
        if (record != nullptr && size >= kStructureBytes)
            std::memcpy(&before, record, kStructureBytes);
        // The commits before and after keep this edit in an undo entry of its own, and the entry
        // is added before the new value goes out.
        viewMan->commitUndo();
        viewMan->addUndo(new GridStructureUndo(viewMan, param->ParamID, before));
        setNormalisedValue(0, reinterpret_cast<const float*>(&structure_));
        viewMan->commitUndo();
    }
    applyStructure(structure_);
}

// ---- geometry

AM_Rect AM_View_Grid::cellRect(int32_t column, int32_t row) const {
    // Cells have margins of 4 at the sides and 3 above and below: a 100 by 60 slot gives a 92 by
    // 54 rectangle. drawRouting uses the same 3 to end its wires at the module edges, so change
    // both together.
    const float cw = bounds_.width / float(columns_), rh = bounds_.height / float(rows_);
    return AM_Rect{bounds_.x + float(column) * cw + 4.0f, bounds_.y + float(row) * rh + 3.0f, cw - 8.0f, rh - 6.0f};
}

// Gives the column and row under a point, clamped to the grid, so a drag beyond the edge lands in
// the nearest cell. With 4 columns over a width of 400, x = 210 gives 2.1, hence column 2. A view
// without width or height yields index 0.
std::array<int32_t, 2> AM_View_Grid::cellAt(vec2 p) const {
    const float fc = bounds_.width > 0.0f ? (p.x - bounds_.x) * float(columns_) / bounds_.width : 0.0f;
    const float fr = bounds_.height > 0.0f ? (p.y - bounds_.y) * float(rows_) / bounds_.height : 0.0f;
    const auto clampTo = [](float v, int32_t count) {
        // The value is limited before the cast because converting a float outside the int range is
        // undefined; a value that is not finite becomes 0.
        return std::clamp(std::isfinite(v) ? int32_t(std::max(std::min(v, 1e6f), -1e6f)) : 0, 0, count - 1);
    };
    return {clampTo(fc, columns_), clampTo(fr, rows_)};
}

// ---- selection and cell edits

void AM_View_Grid::clearSelection() {
    // Clears only the indices of the drag or menu. selectedName_ stays, so a module can remain
    // highlighted and reachable by Delete.
    selectedColumn_ = selectedRow_ = -1;
    dropColumn_ = dropRow_ = -1;
}

// Listeners are told that the old name is released (argument 0) before the new one is announced
// (argument 1). A null or empty name only releases.
void AM_View_Grid::selectCell(const char* name) {
    if (selectedName_[0] != '\0') {
        char previous[kNameSize];
        // The release message carries a copy, so its text cannot change if a receiver causes
        // another selection while it is being handled.
        std::memcpy(previous, selectedName_, sizeof(previous));
        sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kSelectionName, 0, previous);
    }
    if (name != nullptr && name[0] != '\0') {
        std::snprintf(selectedName_, sizeof(selectedName_), "%.7s", name);
        sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kSelectionName, 1, selectedName_);
    } else {
        selectedName_[0] = '\0';
    }
}

// Flips the active bit and ties the name selection to it: switching on selects the module,
// switching off clears whatever was selected. It sends the structure itself, so callers must not
// send again. Callers must pass an occupied cell.
void AM_View_Grid::toggleCell(int32_t column, int32_t row) {
    Structure::Cell& x = cell(column, row);
    const std::string name(x.name, strnlen(x.name, sizeof(x.name)));
    if ((x.flags & kActive) != 0) {
        x.flags &= ~kActive;
        if (clientRack_ != nullptr)
            clientRack_->setLayerState(name.c_str(), AM_View_Rack::kHide);
        selectCell(nullptr);
    } else {
        x.flags |= kActive;
        if (clientRack_ != nullptr)
            clientRack_->setLayerState(name.c_str(), AM_View_Rack::kShow);
        selectCell(name.c_str());
    }
    sendStructure();
}

// Removing means parking: the name and the other flags stay in the cell, so showParkedMenu can
// offer the module again. Free and fixed cells are left alone.
void AM_View_Grid::removeCell(int32_t column, int32_t row) {
    Structure::Cell& x = cell(column, row);
    if (isFree(x) || (x.flags & kFixed) != 0)
        return;
    x.flags = (x.flags & ~kActive) | kParked;
    sendStructure();
}

// ---- input

bool AM_View_Grid::mouseDown(vec2 point, uint32_t modifiers) {
    // Only a plain press on an occupied, unparked cell returns true and starts a drag. Empty and
    // parked slots open the menu of modules to place; the right button opens the cell menu when
    // there are at least two columns; Alt toggles; any other modifier drops the selection.
    if (!haveStructure_)
        return false;
    const auto [c, r] = cellAt(point);
    const AM_Rect rect = cellRect(c, r);
    const vec2 centre{rect.x + rect.width / 2.0f, rect.y + rect.height / 2.0f};
    lastPointer_ = centre;
    // The offset makes the drag follow the cell's centre instead of the pointer. With 100-wide
    // slots from x = 0, pressing column 1 at x = 110 stores 150 - 110 = 40; releasing at 170 tests
    // 210 and lands in column 2.
    dragOffset_ = vec2{centre.x - point.x, centre.y - point.y};
    const Structure::Cell& x = cell(c, r);
    if (isFree(x) || (x.flags & kParked) != 0)
        return showParkedMenu(point, c, r);
    // Set before the cell menu opens, because the "same" command reads the selected column when
    // the choice comes back.
    selectedColumn_ = c;
    selectedRow_ = r;
    if ((modifiers & kRightButton) != 0 && columns_ >= 2)
        return showCellMenu(point, c, r);
    invalidate();
    if ((modifiers & kAlt) != 0) {
        toggleCell(c, r);
        return false;
    }
    if (modifiers != 0) {
        clearSelection();
        return false;
    }
    if ((x.flags & kActive) != 0) {
        const std::string name(x.name, strnlen(x.name, sizeof(x.name)));
        if (clientRack_ != nullptr)
            clientRack_->setLayerState(name.c_str(), AM_View_Rack::kSelect);
        selectCell(name.c_str());
    }
    return true;
}

// Only records the centre and the slot beneath it for drawing; structure_ is untouched until
// mouseUp.
void AM_View_Grid::mouseDrag(vec2 point, uint32_t) {
    if (selectedColumn_ < 0)
        return;
    lastPointer_ = vec2{point.x + dragOffset_.x, point.y + dragOffset_.y};
    const auto [c, r] = cellAt(lastPointer_);
    dropColumn_ = c;
    dropRow_ = r;
    invalidate();
}

// A click that ends on its own fixed cell toggles it. Otherwise the cell is dropped: a single
// column shifts the rows between, while several columns swap the two cells.
void AM_View_Grid::mouseUp(vec2 point, uint32_t) {
    if (selectedColumn_ < 0 || selectedRow_ < 0)
        return;
    const auto [dc, dr] = cellAt(vec2{point.x + dragOffset_.x, point.y + dragOffset_.y});
    // Copied because toggleCell and sendStructure both clear the members.
    const int32_t sc = selectedColumn_, sr = selectedRow_;
    if ((cell(sc, sr).flags & kFixed) != 0 && dc == sc && dr == sr) {
        toggleCell(sc, sr);
        clearSelection();
        return;
    }
    if (columns_ == 1) {
        // Moves one row and closes the gap it leaves: with rows A B C D, dragging row 0 to row 2
        // gives B C A D. The loops copy towards the vacated row, so each cell is read before it is
        // overwritten. The preview in draw shifts rows the same way.
        const Structure::Cell moved = cell(0, sr);
        if (dr > sr)
            for (int32_t r = sr; r < dr; ++r)
                cell(0, r) = cell(0, r + 1);
        else
            for (int32_t r = sr; r > dr; --r)
                cell(0, r) = cell(0, r - 1);
        cell(0, dr) = moved;
    } else {
        std::swap(cell(sc, sr), cell(dc, dr));
    }
    Structure::Cell& landed = cell(dc, dr);
    // A cell set to "same" takes its input from whichever column it stands in, so its input bit
    // must follow the move: landing in column 2 leaves only 0x400 set among the input bits.
    if ((landed.flags & kSame) != 0)
        landed.flags = (landed.flags & ~kInputBits) | (0x100u << dc);
    sendStructure();
    clearSelection();
    invalidate();
}

void AM_View_Grid::mouseDoubleClick(vec2 point, uint32_t) {
    if (!haveStructure_)
        return;
    const auto [c, r] = cellAt(point);
    const Structure::Cell& x = cell(c, r);
    if (isFree(x) || (x.flags & kParked) != 0)
        return;
    toggleCell(c, r);
    clearSelection();
}

// Looks the module up by name, since the indices are normally cleared by the time a key arrives. A
// fixed module consumes the key without being removed; if the name is not found in the visible
// grid the key is passed on.
bool AM_View_Grid::keyChar(int32_t key, uint32_t) {
    if (key != kKeyDelete || selectedName_[0] == '\0')
        return false;
    for (int32_t r = 0; r < rows_; ++r)
        for (int32_t c = 0; c < columns_; ++c)
            if (nameIs(cell(c, r), selectedName_) && (cell(c, r).flags & kParked) == 0) {
                if ((cell(c, r).flags & kFixed) != 0)
                    return true;
                removeCell(c, r);
                selectCell(nullptr);
                return true;
            }
    return false;
}

// ---- menus

bool AM_View_Grid::showParkedMenu(vec2 point, int32_t column, int32_t row) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    AM_View_Interface* vi = viewMan->getViewInterface();
    // The parked modules by object index, each once.
    std::map<int32_t, Structure::Cell*> parked;
    // Modules the engine does not know get keys counting up from here, which sorts them behind
    // entries with smaller object indices. For known modules emplace keeps the first cell found
    // for an index, so duplicates appear once.
    int32_t unknown = 1 << 20;
    for (auto& cells : structure_.cells)
        for (Structure::Cell& x : cells) {
            if (isFree(x) || (x.flags & kParked) == 0)
                continue;
            const std::string name(x.name, strnlen(x.name, sizeof(x.name)));
            const AM_ModuleEntry* entry = vi != nullptr ? vi->findModule(name.c_str()) : nullptr;
            parked.emplace(entry != nullptr ? entry->objectIndex : unknown++, &x);
        }
    viewMan->beginMenu(this, point, 0);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    // The target slot is packed into the command as row * columns_ + column above kCommandPlace,
    // and the item's data points at the parked cell. handleMenuCommand undoes the packing with the
    // same columns_.
    const int32_t index = row * columns_ + column + kCommandPlace;
    for (const auto& [objectIndex, x] : parked)
        menu.addMenuItem(0, AM_MenuCommand::make(kCellCommand, index), shownName(*x).c_str(), this, AM_MenuFlags::kCopyText, x);
    return viewMan->runMenu();
}

bool AM_View_Grid::showCellMenu(vec2 point, int32_t column, int32_t row) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    // Each item carries this pointer into structure_, which handleMenuCommand checks before use.
    Structure::Cell* x = &cell(column, row);
    viewMan->beginMenu(this, point, 0);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    const bool same = (x->flags & kSame) != 0;
    const auto check = [](bool on) { return AM_MenuFlags::kCheckable | (on ? AM_MenuFlags::kChecked : 0); };
    // Commands 0 to columns_ - 1 choose an input and columns_ itself means "same". While "same" is
    // on, no single input is ticked, although the cell's own column bit is set.
    for (int32_t i = 0; i < columns_; ++i)
        menu.addMenuItem(0, AM_MenuCommand::make(kCellCommand, i), kInputNames[i], this,
                         check(!same && (x->flags & (0x100u << i)) != 0), x);
    menu.addMenuItem(0, AM_MenuCommand::make(kCellCommand, columns_), "same", this, check(same), x);
    if ((x->flags & kHasSideChain) != 0) {
        menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
        for (int32_t i = 0; i < columns_; ++i)
            menu.addMenuItem(0, AM_MenuCommand::make(kCellCommand, kCommandSideChain + i), kSideChainNames[i], this,
                             check((x->flags & (0x4000u << i)) != 0), x);
    }
    menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
    menu.addMenuItem(0, AM_MenuCommand::make(kCellCommand, kCommandActive), "active", this, check((x->flags & kActive) != 0), x);
    if ((x->flags & kFixed) == 0) {
        menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kCellCommand, kCommandRemove), "remove", this, 0, x);
    }
    return viewMan->runMenu();
}

// Serves two menus, told apart by tag: the context menu attaches or detaches a rack or pane, the
// others edit cells. A cancelled cell menu still arrives here with chosen false, which is where
// the selection set by mouseDown is dropped.
bool AM_View_Grid::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (tag == kContextMenuTag) {
        if (chosen && AM_MenuCommand::kind(item.command) == AM_ViewMessage::kObjectChoice) {
            auto* control = static_cast<AM_ViewControl*>(item.data != nullptr ? item.data : item.object);
            if (control == this)
                control = nullptr;
            // Choosing the grid itself detaches both the rack and the pane.
            if (control == nullptr) {
                setClientRack(nullptr);
                clientPane_ = nullptr;
            } else if (std::strcmp(control->getTypeName(), "Rack") == 0) {
                setClientRack(dynamic_cast<AM_View_Rack*>(control));
            } else {
                clientPane_ = control;
            }
            invalidate();
            return true;
        }
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    }
    if (!chosen || AM_MenuCommand::kind(item.command) != kCellCommand) {
        clearSelection();
        invalidate();
        return false;
    }
    // The entry's cell must be one of the structure's.
    auto* target = static_cast<Structure::Cell*>(item.data);
    // Addresses are compared as integers because subtracting pointers into different objects is
    // undefined. An address below the first cell would wrap to a huge offset, and the modulo
    // rejects one that falls inside a cell.
    const uintptr_t first = reinterpret_cast<uintptr_t>(&structure_.cells[0][0]);
    const uintptr_t address = reinterpret_cast<uintptr_t>(target);
    const uintptr_t offset = address - first;
    const bool inGrid = target != nullptr && address >= first && offset < sizeof(structure_.cells) &&
                        offset % sizeof(Structure::Cell) == 0;
    const ptrdiff_t at = inGrid ? ptrdiff_t(offset / sizeof(Structure::Cell)) : -1;
    const int32_t index = AM_MenuCommand::argument(item.command);
    bool send = false;
    if (inGrid && !isFree(*target)) {
        // The array is laid out with kMaxColumns cells per row whatever the live size, so this
        // division uses kMaxColumns, unlike the packed place below, which uses columns_.
        const int32_t column = int32_t(at % kMaxColumns), row = int32_t(at / kMaxColumns);
        if (index >= 0 && index < columns_) {
            // Inputs are exclusive: all input bits and "same" are cleared before one bit is set,
            // so choosing column 1 leaves only 0x200 of them.
            target->flags = (target->flags & ~(kInputBits | kSame)) | (0x100u << index);
            send = true;
        } else if (index == columns_) {
            const int32_t own = selectedColumn_ >= 0 ? selectedColumn_ : column;
            target->flags = (target->flags & ~kInputBits) | (0x100u << own) | kSame;
            send = true;
        } else if (index >= kCommandSideChain && index < kCommandSideChain + columns_) {
            target->flags = (target->flags & ~kSideChainBits) | (0x4000u << (index - kCommandSideChain));
            send = true;
        } else if (index == kCommandRemove) {
            if ((target->flags & kFixed) == 0) {
                target->flags = (target->flags & ~kActive) | kParked;
                send = true;
            }
        } else if (index == kCommandActive) {
            // toggleCell sends the structure itself, so send stays false.
            toggleCell(column, row);
        } else if (index >= kCommandPlace && (target->flags & kParked) != 0) {
            // With 2 columns, row 3 and column 1 were packed as 7, which unpacks to 7 % 2 = 1 and
            // 7 / 2 = 3. The clamps keep the slot inside the grid if its size has changed since
            // the menu was built.
            const int32_t place = index - kCommandPlace;
            const int32_t tc = std::clamp(place % columns_, 0, columns_ - 1);
            const int32_t tr = std::clamp(place / columns_, 0, rows_ - 1);
            // The flags are set before the swap so that they travel with the module: unparked,
            // active and fed from its new column. The swap then puts the former content of the
            // slot, free or parked, where the module was.
            target->flags = (target->flags & ~(kInputBits | kParked)) | (0x100u << tc) | kActive;
            std::swap(*target, cell(tc, tr));
            sendStructure();
            // After the swap target refers to the displaced cell, so the name to select is read
            // from the slot.
            const Structure::Cell& placed = cell(tc, tr);
            selectCell(std::string(placed.name, strnlen(placed.name, sizeof(placed.name))).c_str());
        } else if (index >= kCommandSideChain && index < kCommandSideChain + 16) {
            AM_STD::log("AM_View_Grid %s: side chain %d of a grid of %d columns ignored", getName(),
                        index - kCommandSideChain + 1, columns_);
        }
    }
    if (send)
        sendStructure();
    clearSelection();
    invalidate();
    return true;
}

// Racks are listed by sending a query to each control under the root, panes by a message to
// controls; both pass the submenu's id so the entries can be added there. A submenu id of zero or
// less skips its list.
bool AM_View_Grid::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
        const int32_t racks = menu.addSubMenu(0, "Attach Rack", this);
        if (racks > 0) {
            AM_ControlTypeQuery query{"Rack", clientRack_};
            if (AM_ViewControl* root = getViewMan() != nullptr ? getViewMan()->getRootControl() : nullptr)
                root->forEachControl([&](AM_GuiObject& o) { o.receiveMessage(this, AM_ViewMessage::kListControlsOfType, racks, &query); });
        }
        const int32_t panes = menu.addSubMenu(0, "Attach Pane", this);
        if (panes > 0)
            sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kListAttachablePanes, panes, clientPane_);
    });
}

// A newly attached rack is brought in line with the grid at once. The previous rack's layers keep
// their last state.
void AM_View_Grid::setClientRack(AM_View_Rack* rack) {
    clientRack_ = rack;
    if (clientRack_ != nullptr && haveStructure_)
        applyStates();
}

void AM_View_Grid::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == AM_ViewMessage::kControlDestroyed && record != nullptr) {
        // The rack and the pane are not owned, so their pointers are dropped when the control is
        // reported destroyed. The cast matters: record is an untyped control address, which must
        // be compared with the rack's address as a control.
        if (record == static_cast<AM_ViewControl*>(clientRack_))
            clientRack_ = nullptr;
        if (record == clientPane_)
            clientPane_ = nullptr;
    }
    AM_FontControl::receiveMessage(sender, message, argument, record);
}

// ---- scripts

void AM_View_Grid::writeProperties(AM_LayoutWriter& w) {
    // The attachments are written as control names, which readProperty looks up again from the
    // root control.
    AM_ViewControl::writeProperties(w);
    const std::string name = w.clean(getName(), this);
    if (clientRack_ != nullptr)
        w.addDeferred("\nPROPERTY control='%s' name='clientRack' id='1' value='%s'", name.c_str(),
                      w.clean(clientRack_->getName(), this).c_str());
    if (clientPane_ != nullptr)
        w.addDeferred("\nPROPERTY control='%s' name='clientPane' id='1' value='%s'", name.c_str(),
                      w.clean(clientPane_->getName(), this).c_str());
}

bool AM_View_Grid::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    const bool rack = std::strcmp(name, "clientRack") == 0;
    if (rack || std::strcmp(name, "clientPane") == 0) {
        AM_ViewMan* viewMan = getViewMan();
        AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
        auto* control = root != nullptr ? dynamic_cast<AM_ViewControl*>(root->findControl(value)) : nullptr;
        // The property counts as handled even when its control is missing; the attachment then
        // stays as it was.
        if (control == nullptr) {
            AM_STD::log("WOOOPS... %s wants clientpane %s, but it doesn't exist...", getName(), value);
            return true;
        }
        if (rack)
            setClientRack(dynamic_cast<AM_View_Rack*>(control));
        else
            clientPane_ = control;
        return true;
    }
    return AM_ViewControl::readProperty(name, id, value);
}

// ---- drawing

int32_t AM_View_Grid::sourceRow(int32_t column, int32_t row) const {
    // Searches upwards from the given row for the nearest running module in a column. A row of -1,
    // passed for inputs of the top row, skips the loop and returns -1, meaning that the signal
    // comes from the top edge.
    for (int32_t r = std::min(row, rows_ - 1); r >= 0; --r) {
        const Structure::Cell& x = structure_.cells[r][column];
        if (!isFree(x) && (x.flags & kActive) != 0 && (x.flags & kParked) == 0)
            return r;
    }
    return -1;
}

void AM_View_Grid::draw(AM_Context& context) {
    const AM_Rect& b = bounds_;
    if (const AM_Colour* background = getColour(kBackground)) {
        context.setPaintColour(background);
        context.fillRect(b);
    }
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        context.strokeRect(AM_Rect{b.x + 0.5f, b.y + 0.5f, b.width - 1.0f, b.height - 1.0f}, 0.8f);
    }
    if (const AM_Graphic* graphic = getGraphic(kBackgroundGraphic))
        context.drawGraphic(graphic, b, 1.0f);
    if (!haveStructure_ || columns_ < 1 || rows_ < 1)
        return;
    applyFont(context);
    const float rh = b.height / float(rows_);
    // Only a single column previews the shift, because there mouseUp moves the rows between; with
    // several columns it swaps two cells.
    const bool preview = columns_ == 1 && selectedRow_ >= 0 && dropRow_ >= 0;
    for (int32_t r = 0; r < rows_; ++r)
        for (int32_t c = 0; c < columns_; ++c) {
            AM_Rect rect = cellRect(c, r);
            if (preview) {
                if (dropRow_ < selectedRow_ && r >= dropRow_ && r < selectedRow_)
                    rect.y += rh;
                else if (selectedRow_ < dropRow_ && r > selectedRow_ && r <= dropRow_)
                    rect.y -= rh;
            }
            const Structure::Cell& x = structure_.cells[r][c];
            // The dragged cell's slot is drawn as an empty outline; the module itself is drawn
            // last, above the wires, at the pointer.
            const bool selected = c == selectedColumn_ && r == selectedRow_;
            if (isFree(x) || (x.flags & kParked) != 0 || selected) {
                if (const AM_Colour* border = getColour(kModuleBorder)) {
                    context.setPaintColour(border);
                    context.strokeRect(AM_Rect{rect.x + 0.5f, rect.y + 0.5f, rect.width, rect.height}, 1.0f);
                }
            } else {
                drawCell(context, rect, c, r, false);
            }
            if (c == dropColumn_ && r == dropRow_)
                if (const AM_Colour* shade = getColour(kModuleShade)) {
                    // The drop mark uses the unshifted rectangle, since rect may have been moved
                    // by the preview.
                    const AM_Rect home = cellRect(c, r);
                    context.setPaintColour(shade);
                    context.strokeRect(AM_Rect{home.x + 0.5f, home.y + 0.5f, home.width, home.height}, 1.0f);
                }
        }
    drawRouting(context);
    if (selectedColumn_ >= 0 && selectedRow_ >= 0) {
        const float cw = b.width / float(columns_);
        // The slot is centred on the dragged point and then pushed back inside the view, first
        // from the left and top, then from the right and bottom.
        AM_Rect rect{std::max(b.x, lastPointer_.x - cw / 2.0f + 3.0f), std::max(b.y, lastPointer_.y - rh / 2.0f + 1.0f),
                     cw - 6.0f, rh - 2.0f};
        rect.x = std::min(rect.x, b.x + b.width - rect.width);
        rect.y = std::min(rect.y, b.y + b.height - rect.height);
        drawCell(context, rect, selectedColumn_, selectedRow_, true);
    }
}

void AM_View_Grid::drawRouting(AM_Context& context) {
    const AM_Colour* line = getColour(kLine);
    if (line == nullptr)
        return;
    context.setPaintColour(line);
    const AM_Rect& b = bounds_;
    const float cw = b.width / float(columns_), rh = b.height / float(rows_);
    const auto centreX = [&](int32_t c) { return (float(c) + 0.5f) * cw + b.x + 0.5f; };
    const auto bottomOf = [&](int32_t r) { return float(r + 1) * rh + b.y - 3.0f; };
    const auto active = [&](int32_t c, int32_t r) {
        const Structure::Cell& x = structure_.cells[r][c];
        return !isFree(x) && (x.flags & kActive) != 0 && (x.flags & kParked) == 0;
    };
    // A smooth step across and a Catmull-Rom segment down from the cell's top to the source.
    const auto curve = [&](vec2 d, vec2 s) {
        const float distance = std::hypot(s.x - d.x, s.y - d.y);
        // About one segment per two units of length: a distance of 90 gives 45. The lower limit of
        // 1 keeps the division by n valid for very short wires.
        const int32_t n = std::clamp(int32_t(distance * 0.5f), 1, 512);
        std::vector<vec2> points{d};
        for (int32_t k = 1; k <= n; ++k) {
            const float t = float(k) / float(n), t2 = t * t, t3 = t2 * t;
            // This step has zero slope at both ends, so the wire leaves and arrives vertically.
            // The cubic in y starts at d.y for t = 0 and reaches s.y at t = 1, where the row
            // height terms cancel (-2.5 + 7.5 - 5 = 0).
            const float x = d.x + (s.x - d.x) * (3.0f * t2 - 2.0f * t3);
            const float y = d.y + t * (s.y - d.y - 5.0f * rh) / 2.0f + t2 * (1.5f * s.y - 1.5f * d.y + 7.5f * rh) +
                            t3 * (d.y - s.y - 5.0f * rh);
            points.push_back(vec2{x, y});
        }
        context.strokePath(points, 1.0f);
    };
    for (int32_t c = 0; c < columns_; ++c) {
        // The lowest running module of each column feeds the line to the bottom edge; a column
        // without one gets no line.
        const int32_t lowest = sourceRow(c, rows_ - 1);
        if (lowest >= 0)
            context.drawLine(vec2{centreX(c), bottomOf(lowest)}, vec2{centreX(c), b.y + b.height}, 1.0f);
    }
    for (int32_t r = 0; r < rows_; ++r)
        for (int32_t c = 0; c < columns_; ++c) {
            if (!active(c, r))
                continue;
            const uint32_t flags = structure_.cells[r][c].flags;
            const float top = float(r) * rh + b.y + 3.0f;
            for (int32_t j = 0; j < columns_; ++j) {
                if ((flags & (0x100u << j)) == 0)
                    continue;
                // Columns to the left may feed from the same row, but the cell's own column and
                // those to the right only from rows above. For a cell in column 1, row 2, input 0
                // is searched from row 2 and input 1 from row 1. sendStructure does not store
                // these sources; they are found anew on each draw.
                const int32_t s = j < c ? sourceRow(j, r) : sourceRow(j, r - 1);
                const float sy = s >= 0 ? bottomOf(s) : b.y;
                if (j == c)
                    context.drawLine(vec2{centreX(c), sy}, vec2{centreX(c), top}, 1.0f);
                else
                    curve(vec2{centreX(c), top}, vec2{centreX(j), sy});
            }
            for (int32_t j = 0; j < columns_; ++j) {
                if ((flags & (0x4000u << j)) == 0)
                    continue;
                const int32_t s = j < c ? sourceRow(j, r) : sourceRow(j, r - 1);
                const float sy = s >= 0 ? bottomOf(s) : b.y;
                // Side chain wires end a quarter column off centre, on the left for sources to the
                // left and otherwise on the right, which keeps them apart from the input wire at
                // the centre.
                const float end = centreX(c) + (j < c ? -cw / 4.0f : cw / 4.0f);
                curve(vec2{end, top}, vec2{centreX(j), sy});
            }
        }
}

// Picks graphic and text colour by state, with fallbacks for skins that lack some. An inactive
// cell takes the "off" look. A dragged one follows the same choice only if both the "off" graphic
// and text colour exist, and otherwise takes the normal look. The name selection overrides either.
void AM_View_Grid::drawCell(AM_Context& context, const AM_Rect& rect, int32_t column, int32_t row, bool dragged) {
    const Structure::Cell& x = structure_.cells[row][column];
    const bool active = (x.flags & kActive) != 0;
    const AM_Graphic* graphic = getGraphic(kModuleBGOff);
    const AM_Colour* text = getColour(kTextOff);
    if (!dragged || (getGraphic(kModuleBGOff) != nullptr && getColour(kTextOff) != nullptr)) {
        if (active) {
            if (getGraphic(kModuleBG) != nullptr)
                graphic = getGraphic(kModuleBG);
            if (getColour(kText) != nullptr)
                text = getColour(kText);
        } else if (text == nullptr) {
            text = getColour(kText);
        }
    } else {
        graphic = getGraphic(kModuleBG);
        text = getColour(kText);
    }
    const bool selected = nameIs(x, selectedName_);
    if (selected) {
        // A selected module is painted by the rules of a resting cell, so if it is inactive the
        // "off" background still applies while it is dragged.
        dragged = false;
        if (getGraphic(kModuleBGSelect) != nullptr)
            graphic = getGraphic(kModuleBGSelect);
        if (getColour(kTextSelect) != nullptr)
            text = getColour(kTextSelect);
    }
    if (const auto* set = dynamic_cast<const AM_GraphicSet*>(graphic)) {
        std::string name(x.name, strnlen(x.name, sizeof(x.name)));
        // The full name is tried first, then the name without its trailing digits: "EQ12" falls
        // back to "EQ". At least one character is kept. If neither is found the set itself is
        // drawn.
        const AM_Graphic* member = set->findMember(name.c_str());
        if (member == nullptr) {
            while (name.size() > 1 && name.back() >= '0' && name.back() <= '9')
                name.pop_back();
            member = set->findMember(name.c_str());
        }
        if (member != nullptr)
            graphic = member;
    }
    if (const AM_Colour* back = getColour(kModuleBack)) {
        const AM_Colour* paint = selected && getColour(kModuleSelect) != nullptr ? getColour(kModuleSelect) : back;
        context.setPaintColour(paint);
        // Without an "off" colour an inactive cell at rest is only outlined, in the paint chosen
        // above; active and dragged cells are filled.
        if (!dragged && !active) {
            if (const AM_Colour* off = getColour(kModuleBackOff)) {
                context.setPaintColour(off);
                context.fillRect(rect);
            } else {
                context.strokeRect(rect, 0.5f);
            }
        } else {
            context.fillRect(rect);
        }
    }
    if (graphic != nullptr)
        context.drawGraphic(graphic, rect, 1.0f);
    if (text != nullptr) {
        context.setPaintColour(text);
        drawCellText(context, AM_Rect{rect.x, rect.y, rect.width, rect.height - 1.0f}, column, row);
    }
}

void AM_View_Grid::drawCellText(AM_Context& context, const AM_Rect& rect, int32_t column, int32_t row) {
    context.drawText(shownName(structure_.cells[row][column]), rect, 1, 1);
}
