/*
 * Shows the rows of one preset list in columns and lets the user load, select, mark, rename, drag
 * and drop presets. Drawing and mouse handling share state: draw stores the visible rows and the
 * scroll bar's geometry, and the hit test, the thumb drag and the page keys read them afterwards.
 * firstLine_ is the scroll position, counted in lines when scrolling vertically and in whole
 * columns when scrolling horizontally. A press stores clickedRow_, on which the preset menu and
 * its commands then work. Input that comes while the library is busy is kept in deferred_ and
 * carried out, in order, from the timer or before the next input.
 */
#include "browser/AM_View_PresetSelector.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <unordered_set>

#include "browser/AM_BrowserPanes.h"
#include "browser/AM_BrowserSupport.h"
#include "browser/AM_View_PresetSaver.h"
#include "browser/PresetFolderExport.h"
#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_View_Interface.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presets/AM_Dialog.h"
#include "presets/AM_PresetBrowserPrefs.h"
#include "presets/PresetFolder.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "platform/AM_EditorWindow.h"
#include "presets/ModulePresetList.h"
#include "presets/PresetListItem.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace fs = std::filesystem;

namespace {

const AM_PortDescriptor kPorts[] = {{0, "MPreset", 1, {AM_ParamType::kComplexText}}};
// The drawing code picks colours by enumerator, so the order here is fixed; the constructor passes
// the count, 14.
const char* const kColours[] = {"PresetSelectorBackground", "Text",     "HiliteBack",    "HiliteText", "ScrollBorder",
                                "ScrollBar",                "FavText",  "FavHiliteText", "FavBack",    "FavHiliteBack",
                                "JunkText",                 "JunkHiliteText", "JunkBack", "JunkHiliteBack"};
// Index 0 is the background and index 1 + mark the icon of a row: mark 0 takes "JunkIcon" and mark
// 3 takes "FavIcon3" at index 4.
const char* const kGraphics[] = {"PresetSelectorBackground", "JunkIcon", "FavIcon1", "FavIcon2", "FavIcon3",
                                 "FavIcon4",                 "FavIcon5", "FavIcon6", "FavIcon7", "FavIcon8"};
// The position of a name is the value stored in scrollType_, 0 to 2.
const iView_PropertyInterface::ValueName kScrollTypes[] = {"vertical", "horizontal", "auto"};
// The strip at the right edge that vertical cells leave free, and the height of the bar at the
// bottom edge in horizontal mode.
constexpr float kScrollWidth = 16.0f, kHScrollHeight = 12.0f;

// Division rounded up, for a that is not negative: 10 rows in 3 columns need 4 lines, 9 rows need
// 3. A divisor of 0 gives 0.
int32_t ceilDiv(int32_t a, int32_t b) { return b > 0 ? (a + b - 1) / b : 0; }

// The mark is -1 for none, 0 for junk and 1 or more for a favourite; a row without data counts as
// unmarked.
int32_t markOf(const PresetListItem& row) { return row.data() != nullptr ? row.data()->mark : -1; }

// Gives the first colour that is set, or null if there is none, so that a skin can leave out the
// special colours.
const AM_Colour* firstOf(std::initializer_list<const AM_Colour*> colours) {
    for (const AM_Colour* c : colours)
        if (c != nullptr)
            return c;
    return nullptr;
}

}  // namespace

AM_View_PresetSelector::AM_View_PresetSelector(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 1, kPorts, 0, nullptr, 14, kColours, 10, kGraphics, false);
    setTypeName("PresetSelector");
    label_.setText(getName());
}

AM_View_PresetSelector::~AM_View_PresetSelector() = default;

// ---- list and messages

void AM_View_PresetSelector::connectPresetList() {
    // Looks a list up only while there is none, so a list handed over from outside is not
    // replaced.
    if (presetList_ == nullptr && !moduleName_.empty())
        presetList_ = AM_BrowserPanes::findList(*this, moduleName_);
}

bool AM_View_PresetSelector::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (port == 0 && param != nullptr) {
        const std::string name = AM_BrowserPanes::connectModuleList(*this, param);
        // An empty name leaves the module and its list as they were.
        if (!name.empty()) {
            moduleName_ = name;
            // Assigned without the test made in connectPresetList, because the list of the earlier
            // module has to go.
            presetList_ = AM_BrowserPanes::findList(*this, moduleName_);
        }
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

void AM_View_PresetSelector::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    // A case that returns keeps the message from the base class; one that breaks passes it on at
    // the end.
    switch (message) {
    case AM_ViewMessage::kPaneLayerChanged: {
        auto* child = dynamic_cast<AM_ViewControl*>(sender);
        // Layer changes of controls that are not direct children are ignored.
        if (child == nullptr || child->getParent() != this)
            return;
        // The last value is remembered, so a repeated message with the same value has no effect on
        // the list.
        if (argument != lastChildValue_) {
            connectPresetList();
            if (AM_BrowserPanes::isUsable(presetList_))
                AM_ViewControl::receiveMessage(sender, ModulePresetList::kMsgFolderContentsChanged, argument, record);
            lastChildValue_ = argument;
        }
        break;
    }
    case AM_ViewMessage::kTextEntryEnded:
        // The record holds the id of the text input, which tells a rename from other entries; a
        // nonzero argument means that it was cancelled.
        if (record != nullptr && *static_cast<const int32_t*>(record) == kRenameInput)
            renameEnded(argument != 0);
        return;
    case ModulePresetList::kMsgPresetsChanged:
    case ModulePresetList::kMsgFolderContentsChanged:
        // The record is read as the name of the module concerned, so changes of other lists are
        // ignored. A nonzero argument asks to scroll to the current preset, zero just brings the
        // scroll position back into range.
        if (record != nullptr && moduleName_ == static_cast<const char*>(record) && presetList_ != nullptr) {
            if (argument != 0)
                makeCurrentPresetVisible();
            else
                correctScrollPosition();
        }
        return;
    case ModulePresetList::kMsgFolderTreeChanged:
    // The library's state changed: the list shows "updating database..." or its rows again.
    case ModulePresetList::kMsgDatabaseReady:
    case ModulePresetList::kMsgDatabaseScanning:
    case ModulePresetList::kMsgDatabaseRebuilding: invalidate(); break;
    case AM_ViewMessage::kLayoutLoaded:
        connectPresetList();
        invalidate();
        break;
    case kSelectionMessage:
        // The record is compared by address: the message matters here if it comes from this very
        // list and one preset is selected.
        if (record == presetList_ && presetList_ != nullptr && presetList_->getSelectionCount() == 1)
            makeCurrentPresetVisible();
        break;
    default: break;
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// ---- layout

int32_t AM_View_PresetSelector::heightRows() const { return int32_t(bounds_.height * 0.0625f); }

// In auto mode one column scrolls vertically and several scroll horizontally. The result tells
// whether the direction changed.
bool AM_View_PresetSelector::updateLayoutOrientation() {
    const bool before = horizontal_;
    horizontal_ = scrollType_ == kHorizontal || (scrollType_ == kAuto && columns_ != 1);
    return before != horizontal_;
}

// Works out the grid for a number of rows without changing the control; draw and
// makeCurrentPresetVisible copy what they need. In vertical mode, with 216 by 160 pixels, 2
// columns and 50 rows, there are 10 visible rows, 25 rows per column, cells 100 wide and a scroll
// bar.
AM_View_PresetSelector::Layout AM_View_PresetSelector::computeLayout(int32_t rowCount) const {
    Layout l;
    l.rows = rowCount;
    const int32_t columns = std::max(1, columns_);
    if (!horizontal_) {
        l.visibleRows = heightRows();
        // A column is at least as long as the view, so a short list fills the first column before
        // it starts the second: 12 rows with 10 visible split into 10 and 2, not 6 and 6.
        l.rowsPerColumn = std::max(ceilDiv(rowCount, columns), l.visibleRows);
        l.cellWidth = float(int32_t(bounds_.width - kScrollWidth) / columns);
        l.scrollBar = l.visibleRows < l.rowsPerColumn;
        return l;
    }
    int32_t visible = heightRows();
    // The bar at the bottom costs one row. Auto mode gives it up in any case, the horizontal mode
    // only if the rows do not fit: with 10 visible rows and 2 columns, 25 rows leave 9 visible.
    if (scrollType_ == kAuto || (scrollType_ == kHorizontal && visible * columns < rowCount))
        --visible;
    l.visibleRows = std::max(0, visible);
    l.rowsPerColumn = l.visibleRows;
    l.cellWidth = float(int32_t(bounds_.width) / columns);
    l.scrollBar = l.visibleRows > 0 && l.visibleRows * columns < rowCount;
    // Counts the columns of the whole list and not just those in view: 25 rows at 9 per column
    // make 3.
    l.totalColumns = l.scrollBar ? ceilDiv(rowCount, l.visibleRows) : columns;
    return l;
}

// ---- drawing

void AM_View_PresetSelector::drawCell(AM_Context& context, float x, float y, float width, const PresetListItem& row, bool selected) {
    // Mark 0 is junk, 1 and above a favourite, and -1 neither, so the two flags below exclude each
    // other.
    const int32_t mark = markOf(row);
    const bool favourite = mark >= 1, junk = mark == 0;
    const AM_Colour* back = nullptr;
    // The background is sought in steps: the highlight for the row's mark, the general highlight,
    // then the mark's plain background. If none is set, nothing is filled and the control's
    // background shows through.
    if (selected)
        back = favourite ? getColour(kFavHiliteBack) : junk ? getColour(kJunkHiliteBack) : nullptr;
    if (selected && back == nullptr)
        back = getColour(kHiliteBack);
    if (back == nullptr)
        back = favourite ? getColour(kFavBack) : junk ? getColour(kJunkBack) : nullptr;
    if (back != nullptr) {
        context.setPaintColour(back);
        context.fillRect(AM_Rect{x, y + 3.0f, width, 14.0f});
    }
    // The text colour falls back in the same way and ends at the general text colour.
    const AM_Colour* text = getColour(kText);
    if (selected) {
        text = firstOf({favourite ? getColour(kFavHiliteText) : junk ? getColour(kJunkHiliteText) : nullptr, getColour(kHiliteText), text});
    } else if (favourite || junk) {
        text = firstOf({favourite ? getColour(kFavText) : getColour(kJunkText), text});
    }
    context.setPaintColour(text);
    // The first 16 pixels are left to the icon, and the clip keeps a long name out of the next
    // column.
    const AM_Rect name{x + 16.0f, y, width - 16.0f, kRowHeight};
    context.saveClip();
    context.clipTo(name);
    context.drawText(row.getDisplayText(), name, label_.alignment, label_.vAlignment);
    context.restoreClip();
    // The range test keeps the index within the eight favourite icons and the junk icon; an
    // unmarked row has none.
    if (mark >= 0 && mark <= 8)
        if (const AM_Graphic* icon = getGraphic(1 + mark); AM_ControlSupport::isUsableGraphic(icon))
            context.drawGraphic(icon, AM_Rect{x, y + 3.0f, 14.0f, 14.0f}, 1.0f);
}

// Besides painting, this stores the track, the thumb and the pixels per step for the mouse code.
// It may be called only when the layout wants a bar: then there are more rows per column than
// visible ones, and the division for the step is not by zero.
void AM_View_PresetSelector::drawScrollBar(AM_Context& context, const Layout& l) {
    const AM_Colour* border = getColour(kScrollBorder);
    const AM_Colour* bar = getColour(kScrollBar);
    if (!horizontal_) {
        trackRect_ = AM_Rect{bounds_.x + float(std::max(1, columns_)) * l.cellWidth + 2.5f, bounds_.y + 2.5f, 11.0f, bounds_.height - 5.0f};
        const float thumbHeight = (trackRect_.height - 1.0f) * float(l.visibleRows) / float(l.rowsPerColumn);
        pixelsPerStep_ = (trackRect_.height - 1.0f - thumbHeight) / float(l.rowsPerColumn - l.visibleRows);
        thumbRect_ = AM_Rect{trackRect_.x + 0.5f, trackRect_.y + 0.5f + float(firstLine_) * pixelsPerStep_, 10.0f, thumbHeight};
    } else {
        trackRect_ = AM_Rect{bounds_.x + 0.5f, bounds_.y + bounds_.height - kHScrollHeight + 0.5f, bounds_.width - 1.0f, 11.0f};
        // Here a step is a whole column: 302 pixels and 6 columns give 50 per step, and with 2
        // columns in view a thumb of 100.
        pixelsPerStep_ = (bounds_.width - 2.0f) / float(std::max(1, l.totalColumns));
        thumbRect_ = AM_Rect{trackRect_.x + 0.5f + float(firstLine_) * pixelsPerStep_, trackRect_.y + 0.5f,
                             float(columns_) * pixelsPerStep_, 10.0f};
    }
    if (border != nullptr)
        context.setPaintColour(border);
    context.strokeRect(trackRect_, 1.0f);
    if (bar != nullptr)
        context.setPaintColour(bar);
    context.fillRect(thumbRect_);
}

void AM_View_PresetSelector::draw(AM_Context& context) {
    // Reset on each drawing, because the mouse code takes a step above 0 as the sign that a bar is
    // on the screen. The early returns below thus leave no bar behind to be clicked.
    pixelsPerStep_ = 0.0f;
    trackRect_ = thumbRect_ = AM_Rect{};
    if (presetList_ == nullptr) {
        AM_ViewControl::draw(context);
        return;
    }
    context.setFontSize(label_.size);
    AM_ControlSupport::drawGraphic(context, getGraphic(0), bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    context.setPaintColour(getColour(kText));
    // Remembers whether the notice or the rows are on the screen; mouseDown and keyChar keep input
    // of a busy spell only if the user could still see the rows.
    busyShown_ = !AM_BrowserPanes::isUsable(presetList_);
    if (busyShown_) {
        context.drawText("updating database...", bounds_, 1, 1);
        return;
    }
    const std::vector<PresetListItem>& rows = presetList_->getRows();
    if (rows.empty()) {
        context.drawText("folder empty", bounds_, 1, 1);
        return;
    }
    // The list keeps its selection as a set beside the order, so each cell's test is constant.
    const auto isSelected = [&](const PresetListItem& row) { return presetList_->isItemSelected(&row); };
    const int32_t count = int32_t(rows.size());
    const Layout l = computeLayout(count);
    // Stored for the hit test, the keys and the scrolling, which work on the grid as last drawn.
    visibleRows_ = l.visibleRows;
    rowsPerColumn_ = l.rowsPerColumn;
    const int32_t columns = std::max(1, columns_);
    if (!horizontal_) {
        if (l.rowsPerColumn - firstLine_ < l.visibleRows)
            firstLine_ = std::max(0, l.rowsPerColumn - l.visibleRows);
        const float top = bounds_.y, bottom = bounds_.y + bounds_.height;
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t first = c * l.rowsPerColumn + firstLine_;
            for (int32_t line = firstLine_; line < l.rowsPerColumn; ++line) {
                const int32_t k = c * l.rowsPerColumn + line;
                if (k >= count)
                    break;
                const float y = top + label_.vOffset + float(line - firstLine_) * kRowHeight;
                // A row that would begin in the last 8 pixels is left out.
                if (y >= bottom - 8.0f)
                    break;
                if (y > top - 8.0f)
                    drawCell(context, bounds_.x + float(c) * l.cellWidth, y, l.cellWidth, rows[size_t(k)], isSelected(rows[size_t(k)]));
            }
            // If this column already starts past the last row, so do those to its right.
            if (first >= count)
                break;
        }
    } else if (l.visibleRows > 0) {
        // The last position is the one where the final columns just fill the view. The mouse,
        // wheel and track code check the lower end alone and depend on this for the upper one.
        if (l.scrollBar)
            firstLine_ = std::clamp(firstLine_, 0, std::max(0, l.totalColumns - columns));
        else
            firstLine_ = 0;
        // firstLine_ counts columns here: at position 2 with 9 rows per column, drawing starts at
        // row 18.
        const int32_t start = firstLine_ * l.visibleRows;
        const int32_t shown = std::min(count - start, l.visibleRows * columns);
        for (int32_t i = 0; i < shown; ++i) {
            const PresetListItem& row = rows[size_t(start + i)];
            drawCell(context, bounds_.x + float(i / l.visibleRows) * l.cellWidth,
                     bounds_.y + label_.vOffset + float(i % l.visibleRows) * kRowHeight, l.cellWidth, row, isSelected(row));
        }
    }
    if (l.scrollBar)
        drawScrollBar(context, l);
    AM_ViewControl::draw(context);
}

// ---- hit test and mouse

int32_t AM_View_PresetSelector::rowIndexAt(vec2 point) const {
    // The reverse of draw's placement. It reads the stored visibleRows_, firstLine_ and
    // pixelsPerStep_, so it answers for the grid that was last drawn. The result is -1 where there
    // is no row.
    if (presetList_ == nullptr)
        return -1;
    const int32_t count = int32_t(presetList_->getRows().size());
    const int32_t columns = std::max(1, columns_);
    const float x = point.x - bounds_.x, y = point.y - bounds_.y;
    if (x < 0.0f || y < 0.0f || x >= bounds_.width || y >= bounds_.height)
        return -1;
    int32_t index = -1;
    if (horizontal_) {
        if (visibleRows_ <= 0)
            return -1;
        // The pointer's column includes the scrolled-off ones: x 150 of 300 with 3 columns and
        // position 2 gives int(1.5 + 2) = 3. With 9 rows per column, the third line of it is row 3
        // * 9 + 2 = 29.
        index = int32_t(x * float(columns) / bounds_.width + float(firstLine_)) * visibleRows_ + int32_t(y / kRowHeight);
        // Below the last line lie the scroll bar or a remainder; without this test a point there
        // would hit a row of the next column.
        if (int32_t(y / kRowHeight) >= visibleRows_)
            return -1;
    } else {
        // The strip at the right belongs to the bar only while one is drawn.
        const float usable = pixelsPerStep_ > 0.0f ? bounds_.width - kScrollWidth : bounds_.width;
        if (x >= usable)
            return -1;
        // Guarded: a list narrower than its columns has cells of at least one pixel.
        const int32_t cell = std::max(1, int32_t(usable) / columns);
        // The same formula as in computeLayout, so that each column starts at the row which draw
        // put there.
        const int32_t perColumn = std::max(ceilDiv(count, columns), heightRows());
        index = firstLine_ + (int32_t(x) / cell) * perColumn + int32_t(y * 0.0625f);
    }
    // In a partly filled last column the point can be past the last row.
    return index >= 0 && index < count ? index : -1;
}

// Sent from the root with the list as record. This control handles the message as well and scrolls
// to the preset if a single one is selected.
void AM_View_PresetSelector::broadcastSelection() {
    AM_ViewMan* viewMan = getViewMan();
    if (AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr)
        root->sendMessage(0, kSelectionMessage, 0, presetList_);
}

void AM_View_PresetSelector::showNameInSavePane() {
    if (savePane_ != nullptr && presetList_ != nullptr)
        savePane_->setPresetName(presetList_->getCurrentPresetName());
}

// The name is copied before the load, since row refers to an element of the list's rows, which a
// load may replace. The save bar gets the name only if the load succeeded.
void AM_View_PresetSelector::loadRow(const PresetListItem& row) {
    const std::string name = row.getDisplayText();
    if (presetList_->loadItem(row) && savePane_ != nullptr)
        savePane_->setPresetName(name);
    invalidate();
}

// The keys pass targets that may lie before the first or after the last row. Those are refused
// with false, and the caller then leaves the view where it is.
bool AM_View_PresetSelector::loadIndex(int32_t index) {
    const std::vector<PresetListItem>& rows = presetList_->getRows();
    if (index < 0 || index >= int32_t(rows.size()))
        return false;
    loadRow(rows[size_t(index)]);
    return true;
}

// Extends the selection from the current preset to the clicked row. The index must be valid, which
// clickRow has checked.
void AM_View_PresetSelector::shiftSelect(int32_t clicked) {
    const std::vector<PresetListItem>& rows = presetList_->getRows();
    const PresetListItem& row = rows[size_t(clicked)];
    const int32_t current = presetList_->findCurrentItem().second;
    // Without a current preset the range has no start, so the clicked row is added alone.
    if (current < 0 && !presetList_->isItemSelected(&row)) {
        presetList_->addToSelection(row);
        broadcastSelection();
        return;
    }
    if (presetList_->isItemSelected(&row)) {
        // Undo the selections made after the clicked row.
        presetList_->trimSelectionAfter(row);
        return;
    }
    // The range would consist of the current row alone, and that row is not selected yet.
    if (clicked == current) {
        presetList_->selectPresetFile(row);
        broadcastSelection();
        return;
    }
    // The range from the current preset's row to the clicked one becomes the selection's end, in
    // that order; rows of the range selected before move there. One pass over the selection and
    // one over the range, whatever their lengths, sharing the rows' paths.
    presetList_->selectRows(current, clicked);
    broadcastSelection();
}

bool AM_View_PresetSelector::mouseDown(vec2 point, uint32_t modifiers) {
    if (isEditable())
        return AM_ViewControl::mouseDown(point, modifiers);
    if (presetList_ == nullptr)
        return false;
    // A press meets one of three states: the list is usable and the click is carried out, the busy
    // notice is shown and the click is dropped, or the list is busy with its rows still on the
    // screen and the click is kept.
    const bool usable = AM_BrowserPanes::isUsable(presetList_);
    if (!usable && busyShown_) {
        AM_STD::logString("Preset list: the library is updating; the click is not carried out");
        return false;
    }
    // Input kept from a busy spell goes first, in its order.
    if (usable)
        runDeferredInput();
    // 0 stands for a press that has not touched the thumb, 1 for a thumb being dragged, and -1 for
    // a press whose further movement is ignored.
    thumbDragState_ = 0;
    clickedRow_ = -1;
    // Comes before the busy test below, since scrolling needs nothing from the library.
    if (pixelsPerStep_ > 0.0f && trackRect_.contains(point)) {
        if (thumbRect_.contains(point)) {
            dragAnchorX_ = point.x;
            dragAnchorY_ = point.y;
            thumbDragState_ = 1;
        } else if (horizontal_) {
            // A click beside the thumb moves by one column. The upper end is not checked here;
            // draw pulls a position that is too high back.
            firstLine_ = std::max(0, firstLine_ + (point.x < thumbRect_.x ? -1 : 1));
        } else {
            // The thumb's length divided by the step is the number of visible lines, so this is
            // one page.
            const int32_t page = int32_t(thumbRect_.height / pixelsPerStep_);
            firstLine_ = std::max(0, firstLine_ + (point.y < thumbRect_.y ? -page : page));
        }
        invalidate();
        return true;
    }
    clickedRow_ = rowIndexAt(point);
    if (!usable) {
        // The rows were on the screen when the library turned busy: the click waits for it.
        if ((modifiers & kRightButton) != 0) {
            AM_STD::logString("Preset list: the library is updating; the preset menu is not shown");
            return true;
        }
        const std::vector<PresetListItem>& rows = presetList_->getRows();
        DeferredInput input;
        // The row is kept by its path, because its index may belong to another preset by the time
        // the library is back. A click beside the rows keeps no path.
        input.modifiers = modifiers;
        if (clickedRow_ >= 0 && clickedRow_ < int32_t(rows.size()))
            input.row = rows[size_t(clickedRow_)].getSharedPath();
        return deferInput(std::move(input), "click");
    }
    // A right click leaves the selection as it is; the menu works from clickedRow_, which was set
    // above.
    if ((modifiers & kRightButton) != 0) {
        buildContextMenu(point, true);
        return true;
    }
    clickRow(clickedRow_, modifiers);
    // Fetched again and checked again, as the click may have loaded a preset and changed the rows.
    const std::vector<PresetListItem>& rows = presetList_->getRows();
    // A drag starts from a selected row only, so an Alt click that has just deselected the row
    // starts none.
    if (clickedRow_ >= 0 && clickedRow_ < int32_t(rows.size()) && presetList_->isItemSelected(&rows[size_t(clickedRow_)]) &&
        AM_BrowserPanes::isReady(presetList_)) {
        // The modifiers of the press are kept for getItems, which offers an archive instead of
        // files if Shift and Alt were held.
        dragFlags_ = modifiers;
        if (AM_ViewMan* viewMan = getViewMan())
            viewMan->beginDragSource(this, point);
    }
    return true;
}

void AM_View_PresetSelector::clickRow(int32_t index, uint32_t modifiers) {
    // A click beside the rows clears the selection.
    if (index < 0 || index >= int32_t(presetList_->getRows().size())) {
        presetList_->clearSelection();
        broadcastSelection();
        invalidate();
        return;
    }
    const PresetListItem& row = presetList_->getRows()[size_t(index)];
    const bool shift = (modifiers & kShift) != 0, alt = (modifiers & kAlt) != 0;
    // Neither key or both together count as a plain click. Both together must not extend or toggle
    // the selection, since that is how an archive drag begins.
    if (shift == alt) {
        // A plain click inside a multiple selection loads nothing and keeps the group, so that it
        // can be dragged as a whole.
        if (presetList_->isItemSelected(&row) && presetList_->getSelectionCount() > 1)
            invalidate();
        else
            loadRow(row);
    } else if (shift) {
        shiftSelect(index);
        invalidate();
    } else {
        // Alt alone toggles the one row and leaves the rest of the selection.
        if (presetList_->isItemSelected(&row)) {
            presetList_->deselectItem(&row);
        } else {
            presetList_->addToSelection(row);
            broadcastSelection();
        }
        invalidate();
    }
}

bool AM_View_PresetSelector::deferInput(DeferredInput input, const char* what) {
    // Input that deferred_ refuses is reported as not handled, and the timer is left alone.
    if (!deferred_.keep(std::move(input), "Preset list", what))
        return false;
    // The timer is what notices that the library is usable again if no further input comes.
    if (!isInTimerChain())
        setInTimerChain(true);
    return true;
}

void AM_View_PresetSelector::runDeferredInput() {
    if (deferred_.empty())
        return;
    deferred_.run(presetList_, [this](const DeferredInput& input) {
        // A kept key goes back through keyChar and so meets the same tests as a new one.
        if (input.isKey) {
            keyChar(input.key, input.modifiers);
            return;
        }
        int32_t index = -1;
        if (input.row != nullptr) {
            // The path is turned into the row's present index, which may differ from the one
            // clicked. If the preset has gone, the click is dropped, as acting on the old position
            // would load another preset.
            index = presetList_->findItemIndexByPath(input.row->path()).second;
            if (index < 0) {
                AM_STD::log("Preset list: '%s', clicked while the library was updating, is no longer listed",
                            input.row->path().string().c_str());
                return;
            }
        }
        // Set as in a direct click, because the Return key and the menu commands read it. Without
        // a path the index stays -1, and clickRow clears the selection.
        clickedRow_ = index;
        clickRow(index, input.modifiers);
    });
    // The timer chain holds the list only while it keeps input.
    setInTimerChain(!deferred_.empty());
}

void AM_View_PresetSelector::onTimer() {
    // Asked again at each tick; while the library is busy the input just stays where it is.
    if (!deferred_.empty() && presetList_ != nullptr && AM_BrowserPanes::isUsable(presetList_))
        runDeferredInput();
    AM_ViewControl::onTimer();
}

void AM_View_PresetSelector::mouseDrag(vec2 point, uint32_t modifiers) {
    if (isEditable()) {
        AM_ViewControl::mouseDrag(point, modifiers);
        return;
    }
    // The first movement after a press away from the thumb switches this press to "ignored".
    if (thumbDragState_ == 0) {
        thumbDragState_ = -1;
        return;
    }
    if (thumbDragState_ != 1 || pixelsPerStep_ <= 0.0f || presetList_ == nullptr)
        return;
    if (horizontal_) {
        // Movement is turned into whole steps and the anchor moves on by just these, so the rest
        // counts towards the next one. At 50 pixels per column, 120 pixels give 2 steps and leave
        // 20.
        const int32_t steps = int32_t((point.x - dragAnchorX_) / pixelsPerStep_);
        if (steps == 0)
            return;
        firstLine_ = std::max(0, firstLine_ + steps);
        dragAnchorX_ += float(steps) * pixelsPerStep_;
    } else {
        const int32_t steps = int32_t((point.y - dragAnchorY_) / pixelsPerStep_);
        if (steps == 0)
            return;
        const int32_t before = firstLine_;
        // The highest line that still fills the view, from the present number of rows.
        const int32_t last = std::max(0, ceilDiv(int32_t(presetList_->getRows().size()), std::max(1, columns_)) - visibleRows_);
        firstLine_ = std::clamp(firstLine_ + steps, 0, last);
        // The anchor follows the lines really scrolled. If 5 steps are asked for and the end stops
        // them after 2, it moves by 2, so the thumb comes loose again only when the pointer is
        // back over it.
        dragAnchorY_ += float(firstLine_ - before) * pixelsPerStep_;
    }
    invalidate();
}

void AM_View_PresetSelector::mouseUp(vec2 point, uint32_t modifiers) {
    if (isEditable()) {
        AM_ViewControl::mouseUp(point, modifiers);
        return;
    }
    thumbDragState_ = -1;
    invalidate();
}

void AM_View_PresetSelector::mouseDoubleClick(vec2 point, uint32_t modifiers) {
    // The second of two quick presses arrives here and not in mouseDown. On the track it counts as
    // a further press, so fast clicking does not lose every other page.
    if (pixelsPerStep_ > 0.0f && trackRect_.contains(point) && !thumbRect_.contains(point))
        mouseDown(point, modifiers);
}

void AM_View_PresetSelector::mouseWheel(int32_t steps, uint32_t modifiers) {
    (void)modifiers;
    // The same turn of the wheel lowers the position in vertical mode and raises it in horizontal
    // mode, unless the preference says "inverted": one step from 5 gives 4 or 6.
    if (!horizontal_) {
        firstLine_ -= steps;
    } else {
        AM_ViewMan* viewMan = getViewMan();
        const char* direction = viewMan != nullptr ? viewMan->getPreferenceValue("All", "Scroll Horizontal", 0) : nullptr;
        firstLine_ += direction != nullptr && std::strcmp(direction, "inverted") == 0 ? -steps : steps;
    }
    // Only the lower end is held here; draw sees to the upper one.
    firstLine_ = std::max(0, firstLine_);
    invalidate();
}

// ---- keys

bool AM_View_PresetSelector::selectByLetter(int32_t key) {
    const std::vector<PresetListItem>& rows = presetList_->getRows();
    const int32_t count = int32_t(rows.size());
    if (count == 0)
        return false;
    const int32_t letter = std::tolower(key);
    const int32_t current = presetList_->findCurrentItem().second;
    // Starts after the current row, wraps around and ends at the current row itself. With 5 rows
    // and row 3 current the order is 4, 0, 1, 2, 3; without a current row it is 0 to 4. Pressing a
    // letter repeatedly thus walks through its presets.
    for (int32_t step = 1; step <= count; ++step) {
        const int32_t k = ((current < 0 ? -1 : current) + step) % count;
        const std::string& name = rows[size_t(k)].getDisplayText();
        // The cast is needed because tolower is undefined for negative values, which a plain char
        // can give for bytes of a non-ASCII name.
        if (!name.empty() && std::tolower(static_cast<unsigned char>(name[0])) == letter)
            return loadIndex(k);
    }
    return false;
}

bool AM_View_PresetSelector::keyChar(int32_t key, uint32_t modifiers) {
    if (presetList_ == nullptr)
        return false;
    if (!AM_BrowserPanes::isUsable(presetList_)) {
        // Keys that load or step wait for the library while its rows are still shown; Delete
        // asks a question and is not kept, and keys the list does not take go on.
        const bool steps = key == kKeyLeft || key == kKeyRight || key == kKeyUp || key == kKeyDown || key == kKeyReturn ||
                           key == AM_Platform::kKeyHome || key == AM_Platform::kKeyEnd || key == AM_Platform::kKeyPageUp ||
                           key == AM_Platform::kKeyPageDown ||
                           ((modifiers & (kControl | kAlt)) == 0 && key < 128 && std::isalnum(key));
        if (!steps && key != kKeyDelete)
            return false;
        // If the notice is on the screen the user no longer sees what the key would act on, so it
        // is dropped and not kept.
        if (busyShown_ || key == kKeyDelete) {
            AM_STD::logString("Preset list: the library is updating; the key is not carried out");
            return false;
        }
        DeferredInput input;
        input.isKey = true;
        input.key = key;
        input.modifiers = modifiers;
        return deferInput(std::move(input), "key");
    }
    // Older input goes first. The current row and the count are read after it, since it may change
    // both.
    runDeferredInput();
    const int32_t current = presetList_->findCurrentItem().second;
    const int32_t count = int32_t(presetList_->getRows().size());
    // A page is the whole view: 9 rows and 2 columns make 18 in horizontal mode. At least 1,
    // because visibleRows_ may still be 0 if nothing has been drawn.
    const int32_t page = std::max(1, horizontal_ ? visibleRows_ * std::max(1, columns_) : visibleRows_);
    bool handled = false;
    switch (key) {
    case kKeyLeft:
    case kKeyRight: {
        if (columns_ <= 1 || current < 0)
            return false;
        // Moves by the number of visible rows: in horizontal mode with 9 of them, Right goes from
        // row 12 to row 21.
        const int32_t target = current + (key == kKeyLeft ? -visibleRows_ : visibleRows_);
        if (!loadIndex(target))
            return false;
        // Scrolls by one column if the target lies outside the view: at position 0 with 2 columns
        // of 9, rows 0 to 17 are in view, so row 21 moves the position to 1.
        if (horizontal_ && target < firstLine_ * visibleRows_)
            --firstLine_;
        else if (horizontal_ && target >= visibleRows_ * (firstLine_ + columns_))
            ++firstLine_;
        handled = true;
        break;
    }
    case kKeyUp:
    case kKeyDown:
        if (current < 0 && count == 0)
            return false;
        key == kKeyUp ? presetList_->selectPreviousPreset() : presetList_->selectNextPreset();
        makeCurrentPresetVisible();
        handled = true;
        break;
    case AM_Platform::kKeyHome:
    case AM_Platform::kKeyEnd:
        // In an empty list End asks for index -1, which loadIndex refuses, so the key counts as
        // not handled.
        handled = loadIndex(key == AM_Platform::kKeyHome ? 0 : count - 1);
        if (handled)
            makeCurrentPresetVisible();
        break;
    case AM_Platform::kKeyPageUp:
    case AM_Platform::kKeyPageDown:
        // Needed for the clamp below, whose upper bound of -1 would lie under its lower bound,
        // which std::clamp does not allow.
        if (count == 0)
            return false;
        // Stops at the ends and does not wrap: from row 95 of 100 a page of 10 leads to row 99.
        handled = loadIndex(std::clamp((current < 0 ? 0 : current) + (key == AM_Platform::kKeyPageUp ? -page : page), 0, count - 1));
        if (handled)
            makeCurrentPresetVisible();
        break;
    case kKeyDelete: {
        // The selection (or the current preset) goes to the recycle bin after a question.
        std::vector<const PresetListItem*> rows = presetList_->getSelectedItems();
        // With nothing selected the key applies to the current preset.
        if (rows.empty() && current >= 0)
            rows.push_back(&presetList_->getRows()[size_t(current)]);
        if (rows.empty() || !AM_BrowserPanes::isReady(presetList_))
            return false;
        // One preset is asked about by name, several by their number.
        const std::string what = rows.size() == 1 ? "'" + rows.front()->getDisplayText() + "'" : std::to_string(rows.size()) + " presets";
        // The answer is compared with the text of the button, so both strings have to stay the
        // same.
        if (AM_Dialog::askChoice("Move to Recycle Bin", "Move " + what + " to the recycle bin?", "",
                                 {"Move to Recycle Bin", "Cancel"}) == "Move to Recycle Bin")
            presetList_->checkItemsExist(rows);
        invalidate();
        return true;
    }
    case kKeyReturn:
        // Return loads the row clicked last if it is not the current one, for instance after an
        // Alt click; otherwise it loads the current preset again.
        if (clickedRow_ >= 0 && clickedRow_ < count && clickedRow_ != current)
            handled = loadIndex(clickedRow_);
        else
            handled = current >= 0 && loadIndex(current);
        break;
    default:
        if ((modifiers & (kControl | kAlt)) == 0 && key < 128 && std::isalnum(key))
            handled = selectByLetter(key);
        break;
    }
    // The name is taken from the list and not from the key's target, so it is right for the steps
    // that the list makes itself.
    if (handled)
        showNameInSavePane();
    return handled;
}

// ---- scrolling to rows

void AM_View_PresetSelector::makeCurrentPresetVisible() {
    if (presetList_ == nullptr)
        return;
    const int32_t index = presetList_->findCurrentItem().second;
    // The current preset need not be in the listed folder; the view then stays where it is.
    if (index < 0) {
        AM_STD::log("makeCurrentPresetVisible failed. name: %s%s (%s:%d)", presetList_->getCurrentPresetName().c_str(),
                    presetList_->getCurrentExtension().c_str(), "AM_View_PresetSelector.cpp", __LINE__);
        invalidate();
        return;
    }
    // Worked out again and not taken from the last drawing, because the list may have changed
    // since.
    const Layout l = computeLayout(int32_t(presetList_->getRows().size()));
    visibleRows_ = l.visibleRows;
    // Without a visible row there is nothing to scroll to, and the divisions below would be by
    // zero.
    if (visibleRows_ != 0) {
        if (horizontal_) {
            // With 9 rows per column, 2 columns and position 0 the view holds rows 0 to 17. Row 30
            // lies outside and sets the position to 30 / 9 = 3, its own column.
            if (index < firstLine_ * visibleRows_ || index > (firstLine_ + columns_) * visibleRows_ - 1)
                firstLine_ = index / visibleRows_;
        } else {
            // At least 1, since perColumn is the divisor of the remainder below.
            const int32_t v = std::max(1, heightRows() - (scrollType_ == kAuto ? 1 : 0));
            const int32_t perColumn = std::max(ceilDiv(l.rows, std::max(1, columns_)), v);
            const int32_t line = index % perColumn;
            if (line < firstLine_)
                firstLine_ = line;
            else if (line > firstLine_ + visibleRows_ - 1)
                firstLine_ = line - visibleRows_ + 1;
        }
    }
    invalidate();
}

// As makeCurrentPresetVisible, but for a path, and with the visibleRows_ stored last. A path that
// is not listed, or a view without rows, changes nothing.
void AM_View_PresetSelector::makePresetVisible(const fs::path& path) {
    if (presetList_ == nullptr)
        return;
    const int32_t index = presetList_->findItemIndexByPath(path).second;
    if (index < 0 || visibleRows_ == 0)
        return;
    if (horizontal_) {
        if (index < firstLine_ * visibleRows_ || index > (firstLine_ + columns_) * visibleRows_ - 1)
            firstLine_ = index / visibleRows_;
    } else {
        const int32_t perColumn = std::max(ceilDiv(int32_t(presetList_->getRows().size()), std::max(1, columns_)), heightRows());
        const int32_t line = index % std::max(1, perColumn);
        if (line < firstLine_)
            firstLine_ = line;
        else if (line > firstLine_ + visibleRows_ - 1)
            firstLine_ = line - visibleRows_ + 1;
    }
    invalidate();
}

// Brings the view back after the list has become shorter, without regard to the current preset.
void AM_View_PresetSelector::correctScrollPosition() {
    if (visibleRows_ != 0 && presetList_ != nullptr) {
        const int32_t count = int32_t(presetList_->getRows().size());
        if (!horizontal_) {
            const int32_t v = heightRows() - (scrollType_ == kAuto ? 1 : 0);
            const int32_t r = ceilDiv(count, std::max(1, columns_));
            if (r < v)
                firstLine_ = 0;
            else if (r < firstLine_ - 1 + visibleRows_)
                firstLine_ = r - v;
        } else if (count <= (firstLine_ + columns_) * visibleRows_) {
            // 20 rows at 9 per column fill three columns; with 2 in view the position becomes 20 /
            // 9 - 2 + 1 = 1, which shows the last two.
            firstLine_ = std::max(0, count / visibleRows_ - columns_ + 1);
        }
    }
    invalidate();
}

// ---- edit menu and scripts

bool AM_View_PresetSelector::buildContextMenu(vec2 point, bool standAlone) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    // Outside edit mode the context menu is the preset menu; the column entries below are for
    // editing the layout.
    if (!isEditable())
        return showPresetMenu(point);
    if (standAlone)
        beginContextMenu(point);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    const char* const labels[] = {"1 Column", "2 Cols", "3 Cols", "4 Cols"};
    // The tag of an entry is the number of columns itself, which handleMenuCommand takes over as
    // it is.
    for (int32_t n = 1; n <= 4; ++n)
        menu.addMenuItem(0, AM_MenuCommand::make(AM_BrowserPanes::kPaneCommand, n), labels[n - 1], this,
                         AM_MenuFlags::kCheckable | (n == columns_ ? AM_MenuFlags::kChecked : 0), nullptr);
    AM_ViewControl::buildContextMenu(point, false);
    return standAlone ? viewMan->runMenu() : true;
}

bool AM_View_PresetSelector::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // Edit menu and preset menu use the same command kind and overlapping numbers; the menu's tag
    // alone tells them apart.
    if (chosen && tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == AM_BrowserPanes::kPaneCommand) {
        const int32_t n = AM_MenuCommand::argument(item.command);
        if (n >= 1 && n <= 4) {
            columns_ = n;
            // Only in auto mode does the direction depend on the number of columns.
            if (scrollType_ == kAuto)
                updateLayoutOrientation();
            invalidate();
        }
        // The base class gets the command too, whether or not it was a column entry.
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    }
    if (chosen && tag != kContextMenuTag && AM_MenuCommand::kind(item.command) == AM_BrowserPanes::kPaneCommand)
        return handlePresetCommand(AM_MenuCommand::argument(item.command), item);
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

AM_ViewControl* AM_View_PresetSelector::clone() {
    // The base class does the cloning; the label's settings are added here.
    auto* copy = dynamic_cast<AM_View_PresetSelector*>(AM_ViewControl::clone());
    if (copy != nullptr) {
        label_.copySettingsTo(copy->label_);
    }
    return copy;
}

void AM_View_PresetSelector::writeProperties(AM_LayoutWriter& writer) {
    AM_ViewControl::writeProperties(writer);
    label_.write(writer, *this);
}

bool AM_View_PresetSelector::readProperty(const char* name, int32_t id, const char* value) {
    // If the label claims the property, its verdict in taken is the answer and the base class is
    // not asked.
    if (bool taken = false; label_.read(name, value, taken))
        return taken;
    return AM_ViewControl::readProperty(name, id, value);
}

int32_t AM_View_PresetSelector::getPropertyTable(std::vector<Descriptor>& table) {
    const int32_t base = AM_ViewControl::getPropertyTable(table);
    // Layouts may have up to 10 columns, although the menu offers 1 to 4.
    table.push_back(describe(kInteger, "Columns", &columns_, 1, 10, 1, 1));
    table.push_back(describe(kInteger, "ScrollType", &scrollType_, 0, 2, 0, 1, kScrollTypes, 3));
    // The count returned must match the entries added, including those which getResizeProperties
    // appends.
    return base + 2 + getResizeProperties(table);
}

void AM_View_PresetSelector::setUnknownProperty(const Descriptor& entry) {
    if (std::strcmp(entry.name, "Columns") == 0 || std::strcmp(entry.name, "ScrollType") == 0) {
        // The values may come from a script, so they are brought into range first. horizontal_ is
        // derived from both and has to be worked out anew.
        columns_ = std::clamp(columns_, 1, 10);
        scrollType_ = std::clamp(scrollType_, 0, 2);
        updateLayoutOrientation();
    }
}

// ---- drags out

int32_t AM_View_PresetSelector::getItems(std::vector<AM_Clipboard::Item>& items) {
    if (presetList_ == nullptr)
        return 0;
    const size_t before = items.size();
    // Both keys must have been held at the press: the masked flags are compared with the whole
    // mask, so Shift or Alt alone is not enough.
    const bool archive = (dragFlags_ & (kShift | kAlt)) == (kShift | kAlt);
    if (archive) {
        if (archivePromise_ == nullptr)
            archivePromise_ = std::make_unique<AM_Browser::PresetArchivePromise>(presetList_);
        items.push_back(archivePromise_->makeItem());
    } else {
        int32_t type = AM_Clipboard::unrecognised;
        try {
            // Throws for a list whose kind has no content type; the drag then has nothing to
            // offer.
            type = AM_Browser::presetContentType(*presetList_);
        } catch (const std::exception&) {
            return 0;
        }
        AM_Clipboard::Item item(type, std::vector<fs::path>(presetList_->getMultiSelection()));
        item.setUser("DropSource", int32_t(AM_Clipboard::kDropSourcePresetList));
        // The save bar compares this entry with its own module before it offers to load a dropped
        // preset.
        item.setUser("ShortModuleType", presetList_->getPresetTypeShortName());
        if (AM_ViewMan* viewMan = getViewMan())
            item.setUser("Product", std::string(viewMan->getProductName()));
        items.push_back(std::move(item));
    }
    // Counts the items added here, as the vector may have held some before.
    return int32_t(items.size() - before);
}

int32_t AM_View_PresetSelector::getAllowedEffects() {
    return AM_DragDrop::kEffectMove | AM_DragDrop::kEffectCopy | AM_DragDrop::kEffectAny;
}

void AM_View_PresetSelector::finished(std::vector<AM_Clipboard::Item>&, int32_t, bool) {
    // The drag may have moved the files away, so the list is given the selected paths once it is
    // over.
    if (presetList_ != nullptr)
        presetList_->removeVanishedFolders(presetList_->getMultiSelection(), 0);
    invalidate();
}

std::string AM_View_PresetSelector::getSourceModule() { return presetList_ != nullptr ? presetList_->getPresetTypeShortName() : std::string(); }

// ---- preset menu

std::vector<const PresetListItem*> AM_View_PresetSelector::menuRows() const {
    // The rows a menu command applies to: the whole selection if the clicked row belongs to it,
    // otherwise the clicked row alone. With rows 2, 3 and 4 selected, a click on 3 gives all three
    // and a click on 7 gives just 7. The pointers lead into the list's rows and may not be kept
    // once these change.
    std::vector<const PresetListItem*> rows;
    if (presetList_ == nullptr || clickedRow_ < 0 || clickedRow_ >= int32_t(presetList_->getRows().size()))
        return rows;
    const PresetListItem& clicked = presetList_->getRows()[size_t(clickedRow_)];
    if (presetList_->isItemSelected(&clicked))
        return presetList_->getSelectedItems();
    rows.push_back(&clicked);
    return rows;
}

bool AM_View_PresetSelector::showPresetMenu(vec2 point) {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (viewMan == nullptr || presetList_ == nullptr)
        return false;
    invalidate();
    const bool hasLibrary = presetList_->getDatabase() != nullptr;
    const PresetListItem* clicked = clickedRow_ >= 0 ? &presetList_->getRows()[size_t(clickedRow_)] : nullptr;
    // Marks and folder actions need a clicked row and a library whose scan is clean.
    const bool ready = clicked != nullptr && AM_BrowserPanes::hasReadyLibrary(presetList_) && presetList_->getDatabase()->impl()->isScanClean();
    // Commands on the files themselves are offered for a list without a library as well.
    const bool readyOrNone = ready || (clicked != nullptr && !hasLibrary);
    const int32_t greyedUnlessReady = ready ? 0 : AM_MenuFlags::kGreyed;
    const auto cmd = [](int32_t tag) { return AM_MenuCommand::make(AM_BrowserPanes::kPaneCommand, tag); };
    viewMan->beginMenu(this, point, 0);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    const int32_t mark = clicked != nullptr ? markOf(*clicked) : -1;
    if (hasLibrary) {
        for (int32_t n = 1; n <= kFavouriteMarks; ++n) {
            // The label follows the clicked row's mark, and handlePresetCommand makes the same
            // test, so the entry does what it says.
            const std::string label = (mark == n ? "Unmark as Favourite " : "Mark as Favourite ") + std::to_string(n);
            menu.addMenuItem(0, cmd(kMarkFavourite + n), label.c_str(), this, greyedUnlessReady | AM_MenuFlags::kCopyText, nullptr);
        }
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, cmd(kJunk), mark == 0 ? "Unmark as Junk" : "Mark as Junk", this, greyedUnlessReady, nullptr);
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, cmd(kShowJunk), "Show Junk", this,
                         AM_MenuFlags::kCheckable | (AM_Browser::showJunk(*presetList_) ? AM_MenuFlags::kChecked : 0), nullptr);
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        PresetFolder* folder = presetList_->getSelectedFolder();
        // A folder that is not a directory counts as existing; a directory has to be on the disk.
        bool exists = folder != nullptr;
        if (auto* directory = dynamic_cast<PresetFileFolder*>(folder)) {
            std::error_code error;
            exists = fs::is_directory(directory->getDirectory(), error);
        }
        if (exists && !folder->getRemoveLabel().empty()) {
            menu.addMenuItem(0, cmd(kFolderAction), folder->getRemoveLabel().c_str(), this, greyedUnlessReady | AM_MenuFlags::kCopyText, nullptr);
            menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        }
    }
    const size_t selected = presetList_->getSelectionCount();
    menu.addMenuItem(0, cmd(kSelectAll), "Select All", this, selected >= presetList_->getRows().size() ? AM_MenuFlags::kGreyed : 0, nullptr);
    menu.addMenuItem(0, cmd(kDeselect), "Deselect", this, selected == 0 ? AM_MenuFlags::kGreyed : 0, nullptr);
    menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    const int32_t greyedUnlessReadyOrNone = readyOrNone ? 0 : AM_MenuFlags::kGreyed;
    menu.addMenuItem(0, cmd(kRename), "Rename...", this, greyedUnlessReadyOrNone, nullptr);
    bool toUser = false;
    // Only the label depends on this preference; the command is kDuplicate in both cases.
    if (moduleName_ == AM_BrowserPanes::kMainList && presetList_->preferences().isOn(AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder)) {
        PresetRootFolder* root = presetList_->getRootFolder();
        auto* user = dynamic_cast<PresetFileFolder*>(root != nullptr ? root->findFolderByName("User", true) : nullptr);
        for (const PresetListItem* row : menuRows()) {
            const std::string directory = row->getPath().parent_path().string();
            // rfind from position 0 is a test for a prefix: a directory that does not begin with
            // that of the "User" folder lies outside it. One such row is enough to change the
            // label.
            if (user == nullptr || directory.rfind(user->getDirectory().string(), 0) != 0)
                toUser = true;
        }
    }
    menu.addMenuItem(0, cmd(kDuplicate), toUser ? "Copy to User Folder" : "Duplicate", this, greyedUnlessReadyOrNone, nullptr);
    menu.addMenuItem(0, cmd(kShowInExplorer), "Show in Explorer", this,
                     (clicked != nullptr ? 0 : AM_MenuFlags::kGreyed) | AM_MenuFlags::kHiddenWithControl, nullptr);
    // In its place while Control is held: the current preset in its own directory folder, from a
    // folder that is not one (a library, tag or search folder).
    {
        PresetFolder* folder = presetList_->getSelectedFolder();
        bool inDirectory = false;
        if (auto* directory = dynamic_cast<PresetFileFolder*>(folder)) {
            std::error_code error;
            inDirectory = fs::is_directory(directory->getDirectory(), error);
        }
        const bool enabled = !inDirectory && presetList_->getSelectionCount() == 1;
        menu.addMenuItem(0, cmd(kShowInBrowser), "Show in Browser", this,
                         (enabled ? 0 : AM_MenuFlags::kGreyed) | AM_MenuFlags::kOnlyWithControl, nullptr);
    }
    const ParamInfo* format = vi != nullptr && moduleName_ == AM_BrowserPanes::kMainList ? vi->findParameter("PCore", "PForm") : nullptr;
    if (format != nullptr) {
        char text[32] = {};
        // The label names the format that is set now, so the entry reads for instance "Convert to
        // nksf".
        const float value = vi->getParameterValue(format->ParamID, false);
        vi->getParameterText(format->ParamID, &value, text);
        const std::string label = std::string("Convert to ") + text;
        // A preset that is an .h2p file already is native, so converting it to that format is
        // greyed.
        const bool native = std::strcmp(text, "native") == 0 && clicked != nullptr && clicked->data() != nullptr &&
                            clicked->data()->extension == ".h2p";
        menu.addMenuItem(0, cmd(kConvert), label.c_str(), this, (readyOrNone && !native ? 0 : AM_MenuFlags::kGreyed) | AM_MenuFlags::kCopyText,
                         nullptr);
    }
    menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    menu.addMenuItem(0, cmd(kRecycle), "Move to Recycle Bin", this, greyedUnlessReadyOrNone, nullptr);
    return viewMan->popupMenu();
}

bool AM_View_PresetSelector::handlePresetCommand(int32_t command, const AM_MenuItem&) {
    if (presetList_ == nullptr)
        return true;
    // Collected when the command arrives and not when the menu was built, so the pointers fit the
    // present rows.
    const std::vector<const PresetListItem*> rows = menuRows();
    const PresetListItem* clicked = clickedRow_ >= 0 && clickedRow_ < int32_t(presetList_->getRows().size())
                                        ? &presetList_->getRows()[size_t(clickedRow_)]
                                        : nullptr;
    if (command > kMarkFavourite && command <= kMarkFavourite + kFavouriteMarks) {
        const int32_t n = command - kMarkFavourite;
        // The clicked row decides for all: if it has mark n, the mark is taken from each of the
        // rows (-1), otherwise each gets n. With 3 on the clicked row, choosing 3 clears and
        // choosing 5 sets 5. Junk below works the same with 0.
        presetList_->setFavouriteForItems(rows, clicked != nullptr && markOf(*clicked) == n ? -1 : n);
    } else if (command == kJunk) {
        presetList_->setFavouriteForItems(rows, clicked != nullptr && markOf(*clicked) == 0 ? -1 : 0);
    } else if (command == kShowJunk) {
        PreferencesSyncedValue<bool>& junk = presetList_->preferences()[AM_PresetBrowserPrefs::kShowJunk];
        junk.setValue(!junk.get());
        // The rows are filtered by this preference, so they have to be built anew after the
        // change.
        presetList_->refreshItems(true);
    } else if (command == kFolderAction) {
        if (PresetFolder* folder = presetList_->getSelectedFolder())
            folder->applyToPresets(rows);
    } else if (command == kSelectAll) {
        presetList_->selectAll();
    } else if (command == kDeselect) {
        presetList_->clearSelection();
        broadcastSelection();
    } else if (command == kRename) {
        AM_ViewMan* viewMan = getViewMan();
        if (clicked == nullptr || viewMan == nullptr)
            return true;
        // At most 62 characters and the terminator are written. The rename itself follows in
        // renameEnded, when the text entry reports its end with kRenameInput.
        std::snprintf(textBuffer_, 63, "%s", clicked->getDisplayText().c_str());
        viewMan->setTextInputTarget(this, 64, textBuffer_, kRenameInput, false);
    } else if (command == kDuplicate) {
        presetList_->duplicatePresets(rows);
    } else if (command == kShowInExplorer) {
        if (clicked != nullptr)
            AM_FilesystemSupport::reveal(clicked->getPath());
    } else if (command == kShowInBrowser) {
        showCurrentPresetInBrowser();
    } else if (command == kConvert) {
        presetList_->exportNKS(rows);
    } else if (command == kRecycle) {
        presetList_->checkItemsExist(rows);
    }
    invalidate();
    return true;
}

void AM_View_PresetSelector::showCurrentPresetInBrowser() {
    const PresetListItem* current = presetList_->findCurrentItem().first;
    PresetRootFolder* root = presetList_->getRootFolder();
    if (current == nullptr || root == nullptr) {
        AM_STD::log("Show in Browser: no current preset in the list");
        return;
    }
    // Copied now, because current points into the rows that listFolder is about to replace.
    const fs::path directory = current->getPath().parent_path();
    PresetFolder* folder = root->findFileFolderByPath(directory);
    if (folder == nullptr) {
        AM_STD::log("Show in Browser: no folder of the browser holds '%s'", directory.string().c_str());
        return;
    }
    presetList_->listFolder(folder, true);
    // Has to follow listFolder, as the preset's position is sought in the new rows.
    makeCurrentPresetVisible();
    if (AM_ViewMan* viewMan = getViewMan())
        if (AM_ViewControl* top = viewMan->getRootControl())
            top->sendMessage(0, kFolderShownMessage, 0, nullptr);
}

void AM_View_PresetSelector::renameEnded(bool cancelled) {
    AM_STD::log("rename preset '%s'", textBuffer_);
    // A cancelled entry becomes an empty text, so the one test for blanks below covers it too.
    const std::string text = cancelled ? std::string() : std::string(textBuffer_);
    const bool blank = text.find_first_not_of(' ') == std::string::npos;
    const PresetListItem* clicked = presetList_ != nullptr && clickedRow_ >= 0 && clickedRow_ < int32_t(presetList_->getRows().size())
                                        ? &presetList_->getRows()[size_t(clickedRow_)]
                                        : nullptr;
    if (clicked == nullptr || blank || text == clicked->getDisplayText()) {
        AM_STD::logString("zero length or same name - preset rename discarted");
        return;
    }
    // Asked before the rename, which can move the row to another place, so that clickedRow_ would
    // no longer be its index.
    const bool wasCurrent = presetList_->findCurrentItem().second == clickedRow_;
    presetList_->renamePreset(*clicked, text);
    if (wasCurrent)
        makeCurrentPresetVisible();
    invalidate();
}

// ---- drops onto the list

bool AM_View_PresetSelector::dropAllowed(AM_DragDrop::Session& session) const {
    AM_ViewMan* viewMan = getViewMan();
    // Nothing is taken while presets are being scanned.
    if (viewMan == nullptr || presetList_ == nullptr || viewMan->isPresetScanRunning())
        return false;
    AM_ArchiveReceiverHooks* archives = AM_ViewHooks::get().archiveReceivers;
    AM_DragDrop::Receiver* receiver = viewMan->getArchiveReceiver();
    // A worker that is still busy with an archive blocks further drops as well.
    if (receiver != nullptr && archives != nullptr && archives->hasRunningWorker(receiver))
        return false;
    // A drag from within the program must come from the same preset type. One from outside has no
    // initiator and passes, as does a source that names no module.
    if (session.getInitiator() != nullptr && !session.getInitiator()->getSourceModule().empty() &&
        session.getInitiator()->getSourceModule() != presetList_->getPresetTypeShortName())
        return false;
    // Files can only be put into a directory folder. This also tells the callers that the selected
    // folder is not null, and they use it without a further test.
    return dynamic_cast<PresetFileFolder*>(presetList_->getSelectedFolder()) != nullptr;
}

void AM_View_PresetSelector::getDropFeedback(DropFeedback& feedback, AM_DragDrop::Session& session) {
    feedback = DropFeedback{};
    // On refusal the feedback stays cleared.
    if (!dropAllowed(session) || AM_Browser::findPresetItem(session, *presetList_) == nullptr || !AM_BrowserPanes::isReady(presetList_))
        return;
    // What the drop would do is for the folder to say, as it also carries the drop out.
    feedback = presetList_->getSelectedFolder()->getDropFeedback(session);
}

bool AM_View_PresetSelector::acceptDrop(AM_DragDrop::Session& session) {
    if (!dropAllowed(session))
        return false;
    const bool taken = presetList_->getSelectedFolder()->dropItem(session);
    if (const AM_Clipboard::Item* item = AM_Browser::findPresetItem(session, *presetList_); item != nullptr && !item->paths().empty()) {
        const int32_t index = presetList_->findItemIndexByPath(item->paths().front()).second;
        // In view or not is judged by columns in horizontal mode and by lines in vertical mode. A
        // file that is not listed has index -1 and goes to makePresetVisible, which does nothing
        // for it.
        const bool shown = index >= 0 && (horizontal_ ? index >= firstLine_ * visibleRows_ && index < (firstLine_ + columns_) * visibleRows_
                                                      : index >= firstLine_ && index < firstLine_ + visibleRows_);
        if (shown)
            invalidate();
        else
            makePresetVisible(item->paths().front());
    }
    return taken;
}

void AM_View_PresetSelector::dragExited(AM_DragDrop::Session&) { invalidate(); }
