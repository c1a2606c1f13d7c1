/*
 * Shows a module's preset folders as an indented, scrolling tree and turns clicks, keys, menu
 * commands and drops into calls on that module's preset list. Rows are fetched from the list again
 * for each drawing, hit test or key, so the pane itself keeps just the first row, the row count
 * and the number of rows that fit. draw() brings these up to date and sets the scroll bar geometry
 * that mouse handling relies on later. While the library is busy no rows are drawn, and input on
 * rows still on screen is kept and replayed by the timer or the next input. Commands that need a
 * name remember their folder by path, open a text input and finish in textInputEnded().
 */
#include "browser/AM_View_PresetManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "browser/AM_BrowserPanes.h"
#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "engine/objects/AM_AudioObject.h"
#include "platform/AM_Desktop.h"
#include "platform/AM_EditorWindow.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presets/AM_PresetBrowserPrefs.h"
#include "presets/ModulePresetList.h"
#include "presets/PresetFolder.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace fs = std::filesystem;

namespace {

const AM_PortDescriptor kPorts[] = {{0, "MPreset", 1, {AM_ParamType::kComplexText}}};
// The constructor passes the number of names as a literal 6, so adding a name here means changing
// that count too.
const char* const kColours[] = {"PresetManagerBackground", "Text", "HiliteBack", "HiliteText", "ScrollBorder", "ScrollBar"};
const char* const kGraphics[] = {"PresetManagerBackground"};
// The index is the offset from kFirstLevel in the menu, and the text itself is what
// handleMenuCommand() stores as the preference. Rewording an entry therefore changes the stored
// value.
const char* const kLevels[] = {"none", "top level only", "one down", "two down", "three down", "all levels"};
constexpr int32_t kInputLength = 64;

// Ids of the menu entries.
constexpr int32_t kRefresh = 1, kCreate = 2, kOpen = 3, kDelete = 4, kRename = 5, kSearchItem = 6, kShowIcons = 8, kShow = 9,
                  kConsolidate = 10, kFirstLevel = 50;
// Ids of the text inputs.
constexpr int32_t kCreateInput = 2, kRenameInput = 5, kNewValueInput = 1000;

// Packs the id with the pane's command kind, which is how handleMenuCommand() tells its own
// entries from those it hands to the base class.
int32_t command(int32_t id) { return AM_MenuCommand::make(AM_BrowserPanes::kPaneCommand, id); }

// Strips blanks, tabs and line ends at both ends and keeps those inside: "  my set " becomes "my
// set". Text made of nothing else gives an empty string.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// True for empty text as well. Tabs and line ends do not count as blank here, unlike in trimmed().
bool isBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// Without a list or a database there is nothing to wait for, so the menu entries are not greyed on
// that account. With a database, both the ready state and a clean scan are required.
bool libraryMenuReady(const ModulePresetList* list) {
    if (list == nullptr || list->getDatabase() == nullptr)
        return true;
    return list->getDatabaseState() == AM_Presets::kStateReady && list->getDatabase()->impl()->isScanClean();
}

}  // namespace

AM_View_PresetManager::AM_View_PresetManager(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 1, kPorts, 0, nullptr, 6, kColours, 1, kGraphics, true);
    setTypeName("PresetManager");
    label_.setText(getName());
}

AM_View_PresetManager::~AM_View_PresetManager() = default;

// Nanoseconds, from clock_ when one is set. The fallback is a steady clock, so a change of the
// system time cannot stall or rush the auto-scroll steps measured with it.
int64_t AM_View_PresetManager::now() const {
    if (clock_)
        return clock_();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- connection and messages

void AM_View_PresetManager::connectPresetList() {
    // Leaves presetList_ as it is when no module is known yet; setVisible() and the layout message
    // fill in the main list's name and come back here.
    if (moduleName_.empty())
        return;
    presetList_ = AM_BrowserPanes::findList(*this, moduleName_);
    // A library that cannot be read yet is announced on the timer once it can.
    if (presetList_ != nullptr)
        announcePending_ = presetList_->getDatabase() != nullptr && !presetList_->isDatabaseUsable();
}

bool AM_View_PresetManager::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (port == 0 && param != nullptr) {
        AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
        const AM_ModuleEntry* module = vi != nullptr ? vi->getModule(param->ownerIndex) : nullptr;
        // The module already has a preset listener, so the pane just takes over its name and does
        // not connect the module a second time.
        if (module != nullptr && vi->findPresetListener(module->longName) != nullptr) {
            moduleName_ = module->longName;
            AM_STD::logFormat("ERROR: Module '{}' got connected again with ModulePresetList in PresetManager", moduleName_);
        } else {
            const std::string name = AM_BrowserPanes::connectModuleList(*this, param);
            // An empty name means nothing was connected; the earlier module name stays and is
            // looked up again below.
            if (!name.empty())
                moduleName_ = name;
        }
        connectPresetList();
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

void AM_View_PresetManager::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    const bool before = isVisible();
    AM_ViewControl::setVisible(visible, layerMask, withChildren);
    // Showing a pane that is already shown, or hiding a hidden one, must not trigger the tree
    // update or the fallback below.
    if (before == isVisible())
        return;
    if (!moduleName_.empty()) {
        if (presetList_ != nullptr)
            presetList_->folderTreeChanged(nullptr, false);
    } else {
        // No port has named a module by the first change of visibility, so the pane falls back to
        // the main list.
        moduleName_ = AM_BrowserPanes::kMainList;
        connectPresetList();
    }
}

void AM_View_PresetManager::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    switch (message) {
    case AM_ViewMessage::kTextEntryEnded:
        // A non-zero argument means cancelled, and the record points to the id of the input.
        // Without a record the id is 0, which matches none of the inputs, so textInputEnded() just
        // clears the pending path.
        textInputEnded(argument != 0, record != nullptr ? *static_cast<const int32_t*>(record) : 0);
        return;
    case ModulePresetList::kMsgFolderTreeChanged:
    case ModulePresetList::kMsgFolderListed:
    // The library's state changed: the pane shows its rows, or nothing while it is busy.
    case ModulePresetList::kMsgDatabaseScanning:
    case ModulePresetList::kMsgDatabaseRebuilding: invalidate(); break;
    case 73:
        if (presetList_ != nullptr && record != nullptr && presetList_->getPresetTypeName() == static_cast<const char*>(record))
            presetList_->folderTreeChanged(nullptr, true);
        break;
    case AM_ViewMessage::kLayoutLoaded:
        // A pane that is hidden at this point keeps its empty name; setVisible() assigns the main
        // list once it is shown.
        if (moduleName_.empty() && isVisible())
            moduleName_ = AM_BrowserPanes::kMainList;
        connectPresetList();
        scrollToSelectedFolder();
        break;
    case 111:
    case 112: {
        // Both messages name a module in the record. One meant for another module ends here and
        // does not reach the base class.
        if (record == nullptr || moduleName_ != static_cast<const char*>(record))
            return;
        if (presetList_ == nullptr)
            break;
        PresetRootFolder* root = presetList_->getRootFolder();
        // 112 makes the root the directory folder, while 111 moves the directory one level up. At
        // the root, or with a path that is no longer found, 111 changes nothing.
        if (message == 112) {
            presetList_->setDirectoryFolder(root);
        } else if (const std::optional<PresetTreePath> path = presetList_->getDirectoryFolderPath(); path && root != nullptr && *path != root->getPath()) {
            PresetFolder* folder = root->findFolderByPath(*path);
            if (folder != nullptr && folder != root && folder->getParent() != nullptr)
                presetList_->setDirectoryFolder(folder->getParent());
        }
        break;
    }
    case 117:
    case ModulePresetList::kMsgDatabaseReady:
        // Drops the raw folder pointer kept for dragging, so getItems() offers nothing until a
        // click picks a folder from the current tree.
        if (message == ModulePresetList::kMsgDatabaseReady)
            pressedFolder_ = nullptr;
        if (presetList_ == nullptr)
            return;
        if (message == 117 || !isEditable())
            scrollToSelectedFolder();
        invalidate();
        break;
    default: break;
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// ---- rows

std::vector<AM_View_PresetManager::Row> AM_View_PresetManager::rows() {
    // A flat list of the folder rows in display order. The folders are raw pointers owned
    // elsewhere, so callers fetch the rows anew instead of storing them.
    std::vector<Row> out;
    if (presetList_ == nullptr)
        return out;
    const std::vector<ModulePresetList::FolderRow> rows = presetList_->getFolderRows(false);
    out.reserve(rows.size());
    for (const ModulePresetList::FolderRow& r : rows)
        out.push_back({r.depth, r.folder});
    return out;
}

AM_View_PresetManager::Row AM_View_PresetManager::rowAt(vec2 point) {
    const std::vector<Row> all = rows();
    // Guarded: a point above the pane or a pane without rows hits nothing.
    const float offset = (point.y - bounds_.y) * 0.0625f;
    // Tested before the cast, which rounds towards zero: a point 8 above the pane gives -0.5 and
    // would otherwise count as the first row.
    if (offset < 0.0f)
        return {};
    // The factor 0.0625 is 1/16, for rows 16 high. A point 40 below the top gives 2.5, so with
    // firstRow_ at 3 it hits row 5.
    const int32_t index = firstRow_ + int32_t(offset);
    if (index < 0 || index >= int32_t(all.size()))
        return {};
    return all[size_t(index)];
}

PresetFolder* AM_View_PresetManager::folderAt(vec2 point) { return rowAt(point).folder; }

void AM_View_PresetManager::scrollToSelectedFolder() {
    if (presetList_ == nullptr)
        return;
    // The rows that fit are those of the pane's height now; until the pane is laid out and drawn
    // that height may be none or the script's, so the next draw brings the folder into view again
    // with the height it draws at (unless the user scrolls first).
    recomputeVisibleRows();
    // Set even when the scrolling below succeeds, because the height used here may not be the one
    // drawn. draw() repeats the call once and then clears the flag.
    scrollPending_ = true;
    if (visibleRows_ <= 0)
        return;
    const std::vector<Row> all = rows();
    rowCount_ = int32_t(all.size());
    PresetFolder* selected = presetList_->getSelectedFolder();
    // Scrolls by the least amount that shows the selected row. With 10 rows fitting and firstRow_
    // at 0, row 12 gives 12 - 10 + 1 = 3, so rows 3 to 12 show. A selected row already in view, or
    // a selection that has no row because a parent is collapsed, leaves the position alone.
    for (int32_t r = 0; r < rowCount_; ++r)
        if (all[size_t(r)].folder == selected) {
            if (r < firstRow_)
                firstRow_ = r;
            else if (r >= firstRow_ + visibleRows_)
                firstRow_ = r - visibleRows_ + 1;
            break;
        }
    firstRow_ = std::max(0, firstRow_);
}

// ---- drawing

void AM_View_PresetManager::draw(AM_Context& context) {
    // Remembers whether this drawing showed rows or an empty busy pane. mouseDown() and keyChar()
    // use it to decide if input refers to rows the user could really see.
    if (presetList_ != nullptr)
        busyShown_ = !AM_BrowserPanes::isUsable(presetList_);
    if (presetList_ == nullptr || busyShown_) {
        AM_ViewControl::draw(context);
        return;
    }
    context.setFontSize(label_.size);
    AM_ControlSupport::drawGraphic(context, getGraphic(0), bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    const AM_Colour* text = getColour(kText);
    recomputeVisibleRows();
    if (scrollPending_ && visibleRows_ > 0) {
        scrollToSelectedFolder();
        // Cleared after the call, since scrollToSelectedFolder() sets the flag itself; the other
        // order would repeat the scrolling at every draw and undo the user's own.
        scrollPending_ = false;
    }
    const std::vector<Row> all = rows();
    PresetFolder* selected = presetList_->getSelectedFolder();
    rowCount_ = int32_t(all.size());
    // Pulls the view back when the tree has shrunk, so no empty space stays below the last row.
    // With 12 rows, 10 fitting and firstRow_ at 5, it becomes 2; when everything fits it becomes
    // 0.
    if (rowCount_ - firstRow_ < visibleRows_)
        firstRow_ = std::max(0, rowCount_ - visibleRows_);
    const int32_t last = std::min(rowCount_, firstRow_ + visibleRows_);
    const bool scrollBar = visibleRows_ < rowCount_;
    const float width = rowWidth();
    context.saveClip();
    // Row texts are laid out with the full row width starting at their indent, so they can reach
    // past the row's right edge. The clip keeps them off the scroll bar.
    context.clipTo(scrollBar ? AM_Rect{bounds_.x, bounds_.y, bounds_.width - kScrollArea, bounds_.height} : bounds_);
    // Resets the flag on the whole tree before the loop sets it on the rows drawn, so folders
    // scrolled or collapsed out of view do not keep it.
    PresetFolder::forEachFolder(presetList_->getRootFolder(), [](PresetFolder& f) { f.setShown(false); });
    bool needsUpdate = false;
    const bool showIcons = presetList_->preferences().isOn(AM_PresetBrowserPrefs::kShowFolderIcons);
    float y = bounds_.y + label_.vOffset;
    for (int32_t i = firstRow_; i < last; ++i, y += kRowHeight) {
        const Row& row = all[size_t(i)];
        PresetFolder* folder = row.folder;
        if (folder == nullptr)
            continue;
        folder->setShown(true);
        // Asks just the rows being drawn, so a folder outside the view does not cause an update.
        needsUpdate = needsUpdate || folder->isCountPending();
        const float x = bounds_.x;
        const AM_Colour* rowText = text;
        const AM_Colour* hilite = getColour(kHiliteBack);
        // The selection is filled, while the folder whose menu is open gets an outline in the same
        // colour. The drop target is outlined further down in the text colour, so it stays visible
        // on top of a selected row.
        if (folder == selected) {
            if (hilite != nullptr) {
                context.setPaintColour(hilite);
                context.fillRect(AM_Rect{x, y + 3.0f, width, 15.0f});
            }
            if (getColour(kHiliteText) != nullptr)
                rowText = getColour(kHiliteText);
        } else if (folder == menuFolder_ && hilite != nullptr) {
            context.setPaintColour(hilite);
            context.strokeRect(AM_Rect{x, y + 3.0f, width, 15.0f}, 2.0f);
        }
        context.setPaintColour(rowText);
        if (folder == dropTarget_)
            context.strokeRect(AM_Rect{x + 0.5f, y + 3.5f, width - 1.0f, 14.0f}, 1.0f);
        // A row at depth 0 is drawn like one at depth 1, which keeps the indent from going
        // negative. clickFolder() uses the same rule so that the triangle and its click zone
        // agree.
        const float depth = float(std::max(1, row.depth));
        if (!folder->getChildren().empty()) {
            const float x0 = x + (depth - 1.0f) * rowIndent_ + 2.0f, y0 = y + 5.0f;
            // The triangle points down for an expanded folder and right for a collapsed one, in an
            // 8 by 8 box. Folders without children have none.
            if (folder->isExpanded()) {
                const vec2 triangle[] = {{x0, y0}, {x0 + 8.0f, y0}, {x0 + 4.0f, y0 + 8.0f}};
                context.fillPolygon(triangle, 3);
            } else {
                const vec2 triangle[] = {{x0, y0}, {x0 + 8.0f, y0 + 4.0f}, {x0, y0 + 8.0f}};
                context.fillPolygon(triangle, 3);
            }
        }
        // With an indent of 16 and an icon distance of 12, depth 3 gives 2 * 16 + 12 = 44, while
        // its triangle starts at 34.
        float offset = (depth - 1.0f) * rowIndent_ + iconDistance_;
        // Without a usable icon the text moves left into the icon's place instead of leaving a
        // gap.
        if (AM_Graphic* icon = folder->getIcon(getViewMan(), showIcons); AM_ControlSupport::isUsableGraphic(icon)) {
            context.drawGraphic(icon, AM_Rect{x + offset, y + 2.5f, 14.0f, 14.0f}, 1.0f);
            offset += 16.0f;
        }
        context.drawText(folder->getDisplayName(), AM_Rect{x + offset, y, width, kRowHeight}, label_.alignment, label_.vAlignment);
    }
    // Nothing is counted while drawing. The rows are marked dirty, and the timer's
    // updateFolderRows() call then decides whether another repaint is due.
    if (needsUpdate && AM_BrowserPanes::isReady(presetList_) && presetList_->getDatabase() != nullptr)
        presetList_->markFolderRowsDirty();
    context.restoreClip();
    // Without a bar pixelsPerRow_ becomes 0, which tells mouseDown() and mouseDrag() that
    // thumbRect_ is out of date and must not be used.
    if (scrollBar)
        drawScrollBar(context);
    else
        pixelsPerRow_ = 0.0f;
    AM_ViewControl::draw(context);
}

void AM_View_PresetManager::drawScrollBar(AM_Context& context) {
    trackRect_ = AM_Rect{bounds_.x + float(int32_t(bounds_.width) - int32_t(kScrollArea)) + 2.5f, bounds_.y + 2.5f, 11.0f, bounds_.height - 5.0f};
    if (const AM_Colour* border = getColour(kScrollBorder)) {
        context.setPaintColour(border);
        context.strokeRect(trackRect_, 1.0f);
    }
    // The thumb takes the share of the track that the visible rows have of all rows. With a track
    // 201 high and 10 of 40 rows visible it is 200 * 10 / 40 = 50 high; the remaining 150 spread
    // over 30 scroll positions give 5 per row.
    const float thumbHeight = (trackRect_.height - 1.0f) * float(visibleRows_) / float(rowCount_);
    // Guarded: rowCount > visibleRows here, so the divisor is at least 1.
    pixelsPerRow_ = (trackRect_.height - 1.0f - thumbHeight) / float(std::max(1, rowCount_ - visibleRows_));
    thumbRect_ = AM_Rect{trackRect_.x + 0.5f, trackRect_.y + 0.5f + float(firstRow_) * pixelsPerRow_, 10.0f, thumbHeight};
    if (const AM_Colour* bar = getColour(kScrollBar)) {
        context.setPaintColour(bar);
        context.fillRect(thumbRect_);
    }
}

// ---- mouse

void AM_View_PresetManager::listFolder(PresetFolder* folder) {
    presetList_->listFolder(folder, true);
    // Listing can end without a selected folder. The path is then cut at its last backslash,
    // "A\B\C" giving "A\B", and that parent's first child is listed, or the parent itself when it
    // has no children. If the parent is not found either, nothing stays selected.
    if (presetList_->getSelectedFolder() == nullptr) {
        PresetRootFolder* root = presetList_->getRootFolder();
        const PresetTreePath& path = presetList_->getSelectedFolderPath();
        const size_t cut = path.find_last_of('\\');
        PresetFolder* parent = root != nullptr && cut != std::string::npos && cut > 0 ? root->findFolderByPath(path.substr(0, cut)) : nullptr;
        if (parent != nullptr) {
            PresetFolder* first = parent->getFirstChild();
            presetList_->listFolder(first != nullptr ? first : parent, true);
        }
    }
}

void AM_View_PresetManager::rowClick(vec2 point, uint32_t modifiers) {
    const Row row = rowAt(point);
    const float relX = point.x - bounds_.x;
    // Handled before the busy test, so the menu opens while the library works; it greys the
    // entries that have to wait.
    if ((modifiers & kRightButton) != 0) {
        showContextMenu(point, modifiers, row.folder);
        return;
    }
    if (!AM_BrowserPanes::isUsable(presetList_)) {
        // The rows were on the screen when the library turned busy: the click waits for it.
        if (row.folder != nullptr)
            deferred_.keep(DeferredInput{false, 0, modifiers, row.folder->getPath(), relX}, "Folder pane", "click");
        return;
    }
    clickFolder(row, relX, modifiers, &point);
}

// The distance from the left edge decides the action. At depth 2, with an indent of 16 and an icon
// distance of 12, a point below 16 does nothing, 16 up to 28 toggles the folder, and from 28 on
// the folder is listed. A null dragPoint marks a replayed click, which must not start a drag
// because the button may be up by now.
void AM_View_PresetManager::clickFolder(const Row& row, float relX, uint32_t modifiers, const vec2* dragPoint) {
    PresetFolder* folder = row.folder;
    const float depth = float(std::max(1, row.depth));
    if (folder == nullptr || relX < (depth - 1.0f) * rowIndent_)
        return;
    if (relX < (depth - 1.0f) * rowIndent_ + iconDistance_) {
        bool expanded = false;
        // A folder without children takes the other branch, where collapsing it has no visible
        // effect.
        if (!folder->isExpanded() && !folder->getChildren().empty()) {
            folder->setExpanded(true);
            expanded = true;
        } else {
            folder->setExpanded(false);
            PresetFolder* selected = presetList_->getSelectedFolder();
            bool below = false;
            // Walks from the selection up to the root, starting with the selected folder itself,
            // to find out whether the collapsed folder contains or is the selection.
            for (PresetFolder* f = selected; f != nullptr; f = f->getParent())
                below = below || f == folder;
            if (below) {
                // Collapsing would hide the selected row, so the selection moves to the folder
                // being collapsed.
                presetList_->listFolder(folder, true);
                presetList_->markFolderRowsDirty();
                invalidate();
                return;
            }
            if (selected != nullptr) {
                presetList_->markFolderRowsDirty();
                invalidate();
                return;
            }
        }
        (void)expanded;
        presetList_->markFolderRowsDirty();
        invalidate();
        return;
    }
    listFolder(folder);
    // Read back instead of using the clicked folder, because listFolder() may have fallen back to
    // another one. A drag must carry what is shown as selected.
    PresetFolder* selected = presetList_->getSelectedFolder();
    if (selected == nullptr)
        return;
    pressedFolder_ = selected;
    if (dragPoint != nullptr && AM_BrowserPanes::isReady(presetList_) && selected->canStartDrag(modifiers)) {
        // Without Shift the mode is 0, even with Alt held; Shift alone gives 1 and Shift with Alt
        // gives 2. getItems() passes the mode on, while getAllowedEffects() just distinguishes 0
        // from the rest.
        dragMode_ = (modifiers & kShift) == 0 ? 0 : (modifiers & kAlt) != 0 ? 2 : 1;
        lastStepTime_ = now();
        if (AM_ViewMan* viewMan = getViewMan())
            viewMan->beginDragSource(this, *dragPoint);
    }
    invalidate();
}

void AM_View_PresetManager::runDeferredInput() {
    // A kept click is matched by folder path, since row positions and folder objects may have
    // changed while the library was busy. A folder without a row now is logged and skipped.
    deferred_.run(presetList_, [this](const DeferredInput& input) {
        if (input.isKey) {
            keyChar(input.key, input.modifiers);
            return;
        }
        Row row;
        for (const Row& r : rows())
            if (r.folder != nullptr && r.folder->getPath() == input.folderPath)
                row = r;
        if (row.folder == nullptr) {
            AM_STD::logFormat("Folder pane: '{}', clicked while the library was updating, is no longer shown", input.folderPath);
            return;
        }
        clickFolder(row, input.relX, input.modifiers, nullptr);
    });
}

bool AM_View_PresetManager::mouseDown(vec2 point, uint32_t modifiers) {
    if (isEditable())
        return AM_ViewControl::mouseDown(point, modifiers);
    if (presetList_ == nullptr)
        return false;
    const bool usable = AM_BrowserPanes::isUsable(presetList_);
    // The busy pane has already been drawn empty, so the click hit no visible row. If the rows are
    // still on screen the click goes on to rowClick(), which keeps it for later.
    if (!usable && busyShown_) {
        AM_STD::logString("Folder pane: the library is updating; the click is not carried out");
        return false;
    }
    // Input kept earlier is carried out first, so that it cannot override the selection this click
    // makes.
    if (usable)
        runDeferredInput();
    thumbDragState_ = 0;
    recomputeVisibleRows();
    if (point.x < bounds_.x + rowWidth()) {
        rowClick(point, modifiers);
        return true;
    }
    if (rowCount_ <= visibleRows_)
        return false;
    if ((modifiers & kRightButton) != 0) {
        showContextMenu(point, modifiers, nullptr);
        return true;
    }
    // Uses the thumb as last drawn, which is where the user sees it.
    if (pixelsPerRow_ > 0.0f && thumbRect_.contains(point)) {
        dragAnchorX_ = point.x;
        dragAnchorY_ = point.y;
        thumbDragState_ = 1;
        return true;
    }
    // A click beside the thumb acts as a drag from the thumb's centre to the point, ended at once.
    // With the centre at 60, a click at 110 and 5 pixels per row, the view moves by 10 rows.
    dragAnchorY_ = thumbRect_.y + thumbRect_.height * 0.5f;
    thumbDragState_ = 1;
    mouseDrag(point, modifiers);
    mouseUp(point, modifiers);
    return false;
}

void AM_View_PresetManager::mouseDrag(vec2 point, uint32_t modifiers) {
    if (isEditable()) {
        AM_ViewControl::mouseDrag(point, modifiers);
        return;
    }
    // Set for every drag, not just one of the thumb: the timer holds back row updates until
    // mouseUp() clears it.
    mouseDragging_ = true;
    if (thumbDragState_ != 1 || pixelsPerRow_ <= 0.0f)
        return;
    // Moves by whole rows. At 5 pixels per row a drag of 13 gives 2 rows.
    const int32_t steps = int32_t((point.y - dragAnchorY_) / pixelsPerRow_);
    if (steps == 0)
        return;
    const int32_t before = firstRow_;
    firstRow_ = std::clamp(firstRow_ + steps, 0, std::max(0, rowCount_ - visibleRows_));
    // The anchor advances by the rows really moved, here 10 pixels, so the remaining 3 count
    // towards the next step and slow drags are not lost. At either end of the list it stays put,
    // and the thumb does not move again until the pointer has come back past it.
    dragAnchorY_ += float(firstRow_ - before) * pixelsPerRow_;
    // The user has chosen a position, so the next draw must not jump back to the selected folder.
    scrollPending_ = false;
    invalidate();
}

void AM_View_PresetManager::mouseUp(vec2 point, uint32_t modifiers) {
    if (isEditable()) {
        AM_ViewControl::mouseUp(point, modifiers);
        return;
    }
    mouseDragging_ = false;
    thumbDragState_ = 0;
}

void AM_View_PresetManager::mouseDoubleClick(vec2 point, uint32_t modifiers) {
    (void)modifiers;
    if (!doubleClickEnabled_ || presetList_ == nullptr)
        return;
    recomputeVisibleRows();
    if (point.x >= bounds_.x + rowWidth())
        return;
    const Row row = rowAt(point);
    // Double clicks count further right than single ones, starting one indent beyond the point
    // where clickFolder() selects, so quick clicks on the triangle do not change the directory.
    if (row.folder != nullptr && point.x - bounds_.x >= float(row.depth) * rowIndent_ + iconDistance_)
        presetList_->setDirectoryFolder(row.folder);
}

void AM_View_PresetManager::mouseWheel(int32_t steps, uint32_t modifiers) {
    (void)modifiers;
    scrollPending_ = false;
    firstRow_ -= steps;
    // The lower end is checked just when scrolling down. With 5 rows and room for 10 the limit is
    // -5, which the next step raises to 0, so the order of the two matters.
    if (steps < 0)
        firstRow_ = std::min(firstRow_, rowCount_ - visibleRows_);
    firstRow_ = std::max(0, firstRow_);
    invalidate();
}

// ---- keys

bool AM_View_PresetManager::keyChar(int32_t key, uint32_t modifiers) {
    if (presetList_ == nullptr)
        return false;
    if (!AM_BrowserPanes::isUsable(presetList_)) {
        // Keys that move through the tree wait for the library while its rows are still shown.
        const bool moves = key == kKeyLeft || key == kKeyRight || key == kKeyUp || key == kKeyDown || key == AM_Platform::kKeyHome ||
                           key == AM_Platform::kKeyEnd || key == AM_Platform::kKeyPageUp || key == AM_Platform::kKeyPageDown;
        if (!moves)
            return false;
        // The rows are already gone from the screen, so the key is refused; while they still show,
        // it is kept for later.
        if (busyShown_) {
            AM_STD::logString("Folder pane: the library is updating; the key is not carried out");
            return false;
        }
        return deferred_.keep(DeferredInput{true, key, modifiers, {}, 0.0f}, "Folder pane", "key");
    }
    // Keys and clicks kept earlier may change the selection or the rows, so they run before both
    // are read.
    runDeferredInput();
    const std::vector<Row> all = rows();
    if (all.empty())
        return false;
    PresetFolder* selected = presetList_->getSelectedFolder();
    // Stays -1 when the selected folder has no row. Up and Down then go to the first row.
    int32_t index = -1;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].folder == selected)
            index = int32_t(i);
    const int32_t count = int32_t(all.size());
    // Clamps the index, so moving past either end lists the first or last folder again and the key
    // still counts as handled.
    const auto select = [&](int32_t i) {
        i = std::clamp(i, 0, count - 1);
        if (all[size_t(i)].folder == nullptr)
            return false;
        presetList_->listFolder(all[size_t(i)].folder, true);
        recomputeVisibleRows();
        scrollToSelectedFolder();
        invalidate();
        return true;
    };
    // At least 1, so that the page keys move even when no full row fits.
    const int32_t page = std::max(1, visibleRows_);
    switch (key) {
    case kKeyUp: return select(index < 0 ? 0 : index - 1);
    case kKeyDown: return select(index < 0 ? 0 : index + 1);
    case AM_Platform::kKeyHome: return select(0);
    case AM_Platform::kKeyEnd: return select(count - 1);
    case AM_Platform::kKeyPageUp: return select(index - page);
    case AM_Platform::kKeyPageDown: return select(index + page);
    case kKeyLeft:
        if (selected == nullptr)
            return false;
        // The first press collapses an open folder; a press on a collapsed or childless one goes
        // to its parent. The root is not selected this way, and the key is then reported as
        // unhandled.
        if (selected->isExpanded() && !selected->getChildren().empty()) {
            selected->setExpanded(false);
            presetList_->markFolderRowsDirty();
            invalidate();
            return true;
        }
        if (PresetFolder* parent = selected->getParent(); parent != nullptr && !parent->isRoot()) {
            presetList_->listFolder(parent, true);
            scrollToSelectedFolder();
            invalidate();
            return true;
        }
        return false;
    case kKeyRight:
        if (selected == nullptr || selected->getChildren().empty())
            return false;
        // The first press expands the folder, the next one steps into its first child.
        if (!selected->isExpanded()) {
            selected->setExpanded(true);
            presetList_->markFolderRowsDirty();
        } else {
            presetList_->listFolder(selected->getFirstChild(), true);
            scrollToSelectedFolder();
        }
        invalidate();
        return true;
    default: break;
    }
    return false;
}

// ---- timer

void AM_View_PresetManager::onTimer() {
    // dragHover() sets the direction, 1 for up and 2 for down, when the pointer rests near an
    // edge. One row is scrolled per interval, however often the timer runs.
    if (autoScroll_ != 0 && now() - lastStepTime_ > kAutoScrollStepNs) {
        const int32_t before = firstRow_;
        if (autoScroll_ == 1)
            firstRow_ = std::max(0, firstRow_ - 1);
        else
            firstRow_ = std::min(std::max(0, rowCount_ - visibleRows_), firstRow_ + 1);
        lastStepTime_ = now();
        scrollPending_ = false;
        if (firstRow_ != before)
            invalidate();
    }
    if (presetList_ != nullptr) {
        // Runs once per connection to a library that was not usable at the time. The flag is
        // cleared before the messages go out to the whole view tree, so a reconnection they cause
        // can set it again. The module name is passed as a raw pointer into moduleName_.
        if (announcePending_ && AM_BrowserPanes::isUsable(presetList_)) {
            announcePending_ = false;
            AM_ViewMan* viewMan = getViewMan();
            if (AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr)
                for (int32_t message : {72, 71, 70})
                    root->sendMessage(0, message, 0, const_cast<char*>(moduleName_.c_str()));
        } else if (presetList_->isRefreshPending() && AM_BrowserPanes::isReady(presetList_)) {
            // A rescan changes the library: it waits while the library is busy.
            presetList_->clearRefreshPending();
            presetList_->rescanFolders();
        }
        // Replays the kept input when no new click or key has done so.
        if (!deferred_.empty() && AM_BrowserPanes::isUsable(presetList_))
            runDeferredInput();
        // Updating rows during a drag would move them under the pointer, so it waits until the
        // button is up or the drag has left.
        if (!mouseDragging_ && presetList_->updateFolderRows(isVisible()))
            invalidate();
    }
    AM_ViewControl::onTimer();
}

// ---- context menu and commands

bool AM_View_PresetManager::showContextMenu(vec2 point, uint32_t modifiers, PresetFolder* folder) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    // Read by draw() for the outline and by handleMenuCommand() as the folder to act on. It is
    // null for a click on empty space or the scroll bar, which greys the entries that need a
    // folder.
    menuFolder_ = folder;
    invalidate();
    const bool control = (modifiers & kControl) != 0;
    const bool ready = libraryMenuReady(presetList_);
    const int32_t greyed = AM_MenuFlags::kGreyed;
    const bool consolidate = presetList_ != nullptr && presetList_->preferences().isOn(AM_PresetBrowserPrefs::kConsolidateLibrary);
    viewMan->beginMenu(this, point, 0);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    // Control swaps Refresh for the consolidate entry, provided the preference is on; further down
    // it swaps Open for Show.
    if (!consolidate || !control)
        menu.addMenuItem(0, command(kRefresh), "Refresh", this, ready ? 0 : greyed, nullptr);
    if (consolidate && control)
        menu.addMenuItem(0, command(kConsolidate), "Consolidate Library", this, ready ? 0 : greyed, nullptr);
    menu.addMenuItem(0, command(kCreate), "Create New...", this, folder != nullptr && folder->canCreateSubfolder() && ready ? 0 : greyed, nullptr);
    menu.addMenuItem(0, command(kRename), "Rename ...", this, folder != nullptr && folder->canRename() && ready ? 0 : greyed, nullptr);
    // Just folders backed by a directory on disk can be opened or shown; other folder types get
    // these entries greyed.
    const bool directory = dynamic_cast<PresetFileFolder*>(folder) != nullptr;
    if (control)
        menu.addMenuItem(0, command(kShow), "Show in Explorer", this, directory && ready ? 0 : greyed, nullptr);
    else
        menu.addMenuItem(0, command(kOpen), "Open in Explorer", this, directory && ready ? 0 : greyed, nullptr);
    menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    // The text is more than a caption: handleMenuCommand() passes the chosen item's text to
    // remove(), so the folder receives exactly this label.
    const std::string deleteLabel = folder != nullptr && !folder->getDeleteLabel().empty() ? folder->getDeleteLabel() : "Move to Recycle Bin";
    menu.addMenuItem(0, command(kDelete), deleteLabel.c_str(), this, (folder != nullptr && folder->canDelete() && ready ? 0 : greyed) | AM_MenuFlags::kCopyText,
                     nullptr);
    menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    const int32_t sub = menu.addSubMenu(0, "On Open Expand to", this);
    const int32_t level = presetList_ != nullptr ? presetList_->readFolderExpansionLevel() : 1;
    // A stored level above 5 ticks "all levels". Without a list the level is taken as 1, "top
    // level only".
    for (int32_t n = 0; n < 6; ++n)
        menu.addMenuItem(sub, command(kFirstLevel + n), kLevels[n], this,
                         AM_MenuFlags::kCheckable | (std::min(level, 5) == n ? AM_MenuFlags::kChecked : 0), nullptr);
    folderEntries_ = folder != nullptr ? folder->getSearchItems() : std::vector<std::string>();
    if (!folderEntries_.empty()) {
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        // These entries share one command id and are told apart by their text. The attached value
        // is the index plus one, so that the first entry does not carry a null pointer.
        for (size_t i = 0; i < folderEntries_.size(); ++i)
            menu.addMenuItem(0, command(kSearchItem), folderEntries_[i].c_str(), this, AM_MenuFlags::kCopyText,
                             reinterpret_cast<void*>(intptr_t(i) + 1));
    }
    // The switch for icons is offered just when the loaded graphics include a folder icon to show.
    if (presetList_ != nullptr && viewMan->findGraphic("BrowserIcon-FileFolder") != nullptr) {
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        const bool on = presetList_->preferences().isOn(AM_PresetBrowserPrefs::kShowFolderIcons);
        menu.addMenuItem(0, command(kShowIcons), "Show Folder Icons", this, AM_MenuFlags::kCheckable | (on ? AM_MenuFlags::kChecked : 0), nullptr);
    }
    return viewMan->runMenu(0, int32_t(modifiers));
}

bool AM_View_PresetManager::openTextInput(int32_t inputId, const std::string& text) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    // Writes at most 62 characters and the terminator; longer text is cut. textInputEnded() reads
    // the result from the same buffer.
    std::snprintf(textBuffer_, 63, "%s", text.c_str());
    return viewMan->setTextInputTarget(this, kInputLength, textBuffer_, inputId, false);
}

bool AM_View_PresetManager::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // Copied before the member is cleared. Clearing happens for a cancelled menu too, so the
    // outline disappears however the menu ends.
    PresetFolder* folder = menuFolder_;
    if (menuFolder_ != nullptr) {
        menuFolder_ = nullptr;
        invalidate();
    }
    if (!chosen)
        return true;
    if (tag == kContextMenuTag || AM_MenuCommand::kind(item.command) != AM_BrowserPanes::kPaneCommand)
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    const int32_t id = AM_MenuCommand::argument(item.command);
    // The six level entries have the ids 50 to 55, and the offset from 50 picks the text to store.
    if (id >= kFirstLevel && id < kFirstLevel + 6) {
        if (AM_ViewMan* viewMan = getViewMan(); viewMan != nullptr && presetList_ != nullptr)
            viewMan->setPreference("PresetManager", "Folder Expansion Level", kLevels[id - kFirstLevel], 1, 1, true);
        return true;
    }
    auto* directory = dynamic_cast<PresetFileFolder*>(folder);
    switch (id) {
    case kRefresh:
        if (presetList_ != nullptr)
            presetList_->rescanFolders();
        invalidate();
        break;
    case kCreate:
        if (directory != nullptr) {
            // The folder is kept by path, not by pointer, because the tree can change before the
            // input ends. Creating stores the directory on disk and renaming the path in the tree,
            // each matching its lookup in textInputEnded().
            pendingInputPath_ = directory->getDirectory().string();
            openTextInput(kCreateInput, "new");
        }
        break;
    case kOpen: {
        std::string error;
        if (directory != nullptr && !AM_Platform::openWithDesktop(directory->getDirectory(), error))
            AM_STD::logFormat("ERROR opening folder '{}': {}", directory->getDirectory().string(), error);
        break;
    }
    // Deleting and the folder's own entries take the same route: the folder decides from the text
    // of the item what to do.
    case kDelete:
    case kSearchItem:
        if (folder != nullptr)
            folder->remove(item.text, {});
        break;
    case kRename:
        if (folder != nullptr) {
            pendingInputPath_ = folder->getPath();
            // Cut to the 62 characters that openTextInput() can hold.
            openTextInput(kRenameInput, folder->getSortName().substr(0, 62));
        }
        break;
    case kShowIcons:
        if (presetList_ != nullptr) {
            PreferencesSyncedValue<bool>& icons = presetList_->preferences()[AM_PresetBrowserPrefs::kShowFolderIcons];
            icons.setValue(!icons.get());
        }
        invalidate();
        break;
    case kShow:
        if (directory != nullptr)
            AM_FilesystemSupport::reveal(directory->getDirectory());
        break;
    case kConsolidate:
        if (presetList_ != nullptr && folder != nullptr)
            presetList_->consolidatePresets({folder});
        break;
    default: return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    }
    return true;
}

void AM_View_PresetManager::textInputEnded(bool cancelled, int32_t inputId) {
    // Without a list the root is null, each lookup below gives no folder, and the input ends with
    // a log line instead of a change.
    PresetRootFolder* root = presetList_ != nullptr ? presetList_->getRootFolder() : nullptr;
    const std::string text(textBuffer_);
    if (inputId == kCreateInput) {
        PresetFolder* folder = root != nullptr ? root->findFileFolderByPath(fs::path(pendingInputPath_)) : nullptr;
        if (folder == nullptr) {
            AM_STD::logFormat("ERORR: Could not find folder '{}' for create folder.", pendingInputPath_);
        } else {
            // A new folder's name loses its surrounding white space, so " Pads " creates "Pads". A
            // rename takes the text as typed.
            const std::string name = trimmed(text);
            AM_STD::log("New folder '%s'", name.c_str());
            if (!cancelled && !isBlank(name)) {
                // Refuses names with a path separator, which would otherwise reach another
                // directory.
                if (!AM_Browser::checkNameCharacters(name)) {
                    AM_STD::log("a folder name with a path separator is refused: '%s'", name.c_str());
                } else if (ModulePresetList* list = AM_BrowserPanes::findList(*this, moduleName_)) {
                    list->createFolder(folder, name);
                }
            } else if (!cancelled) {
                AM_STD::logString("zero length - preset folder creation discarted");
            }
        }
    } else if (inputId == kRenameInput) {
        PresetFolder* folder = root != nullptr ? root->findFolderByPath(pendingInputPath_) : nullptr;
        if (folder == nullptr) {
            AM_STD::logFormat("Error: Could not find folder '{}' for rename folder", pendingInputPath_);
        } else if (cancelled || isBlank(text) || text == folder->getName()) {
            // Reached for a cancelled or blank input and also when the name was not changed.
            AM_STD::logString("zero length - preset folder rename discarted");
        } else if (AM_Browser::checkNameCharacters(text)) {
            folder->rename(0, text);
        }
    } else if (inputId == kNewValueInput && !cancelled) {
        // Second half of drop(): the prompt stored there is handed to remove() as the action, with
        // the typed text as its value. A cancelled input skips this, but the drop itself has
        // already taken place.
        PresetFolder* folder = root != nullptr ? root->findFolderByPath(pendingInputPath_) : nullptr;
        if (folder == nullptr)
            AM_STD::logFormat("Error: Could not find folder '{}' to create bank", pendingInputPath_);
        else
            folder->remove(dropAction_, {text});
    }
    // Done for every outcome, so a later input cannot act on the folder of an earlier one.
    pendingInputPath_.clear();
    invalidate();
}

// ---- scripts

AM_ViewControl* AM_View_PresetManager::clone() {
    auto* copy = dynamic_cast<AM_View_PresetManager*>(AM_ViewControl::clone());
    if (copy != nullptr) {
        // The label's settings are copied here explicitly, after the base class has made the copy.
        label_.copySettingsTo(copy->label_);
    }
    return copy;
}

void AM_View_PresetManager::writeProperties(AM_LayoutWriter& writer) {
    AM_ViewControl::writeProperties(writer);
    label_.write(writer, *this);
}

bool AM_View_PresetManager::readProperty(const char* name, int32_t id, const char* value) {
    // The label's properties are tried first. When the name is one of them, its own verdict in
    // `taken` is returned and the base class is not asked.
    if (bool taken = false; label_.read(name, value, taken)) {
        invalidate();
        return taken;
    }
    return AM_ViewControl::readProperty(name, id, value);
}

int32_t AM_View_PresetManager::getPropertyTable(std::vector<Descriptor>& table) {
    const int32_t base = AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "row intend per level", &rowIndent_, 0, 99, 16, 1));
    table.push_back(describe(kFloat, "text distance to icon", &iconDistance_, 0, 99, 12, 1));
    // The 2 counts the rows added above and must change with them.
    return base + 2 + getResizeProperties(table);
}

// ---- drags out

int32_t AM_View_PresetManager::getItems(std::vector<AM_Clipboard::Item>& items) {
    if (pressedFolder_ == nullptr)
        return 0;
    // Items already in the vector are left alone, and the result counts just those added here.
    const size_t before = items.size();
    pressedFolder_->getClipboardItems(items, this, dragMode_);
    return int32_t(items.size() - before);
}

int32_t AM_View_PresetManager::getAllowedEffects() {
    // Without a pressed folder a copy is the one effect allowed. Drag modes 1 and 2 are treated
    // alike.
    return pressedFolder_ != nullptr ? pressedFolder_->getDragEffects(dragMode_ != 0) : AM_DragDrop::kEffectCopy;
}

void AM_View_PresetManager::finished(std::vector<AM_Clipboard::Item>& items, int32_t, bool cancelled) {
    if (cancelled || presetList_ == nullptr)
        return;
    // Collects the paths of all items first, so the folders that the drag moved away are taken out
    // of the tree in one call. A cancelled drag changes nothing.
    std::vector<fs::path> paths;
    for (const AM_Clipboard::Item& item : items)
        for (const fs::path& path : item.paths())
            paths.push_back(path);
    presetList_->removeVanishedFolders(paths, 1);
    invalidate();
}

std::string AM_View_PresetManager::getSourceModule() { return presetList_ != nullptr ? presetList_->getPresetTypeShortName() : std::string(); }

std::vector<fs::path> AM_View_PresetManager::providePaths(const AM_Clipboard::Item& item, const fs::path& destination) {
    if (pressedFolder_ == nullptr)
        return {};
    // The folder is given a copy because the item passed in is constant.
    AM_Clipboard::Item copy = item;
    return pressedFolder_->getPromisedPaths(copy, destination);
}

// ---- drops

bool AM_View_PresetManager::dropBlocked() const {
    AM_ViewMan* viewMan = getViewMan();
    // Also true without a view manager, which is why dragHover() can use it unchecked after this
    // test.
    if (viewMan == nullptr || viewMan->isPresetScanRunning())
        return true;
    AM_ArchiveReceiverHooks* archives = AM_ViewHooks::get().archiveReceivers;
    AM_DragDrop::Receiver* receiver = viewMan->getArchiveReceiver();
    return receiver != nullptr && archives != nullptr && archives->hasRunningWorker(receiver);
}

DropFeedback AM_View_PresetManager::dragHover(AM_DragDrop::Session& session) {
    DropFeedback answer;
    if (dropBlocked() || presetList_ == nullptr)
        return answer;
    // Refuses a drag that names a different preset type as its source. A drag without a source
    // object, or from one that names no module, is let through to the folder.
    if (AM_Clipboard::Initiator* source = session.getInitiator();
        source != nullptr && !source->getSourceModule().empty() && source->getSourceModule() != presetList_->getPresetTypeShortName())
        return answer;
    AM_ViewMan* viewMan = getViewMan();
    const vec2 point = viewMan->getDragPoint();
    // Holds back the timer's row updates while something hovers; dragExited() and drop() release
    // them again.
    mouseDragging_ = true;
    recomputeVisibleRows();
    // Near an edge the pane scrolls instead of offering a target. Once the end of the list is
    // reached the test fails, so the first and last rows can still take a drop.
    if (point.y < bounds_.y + kAutoScrollEdge && firstRow_ > 0) {
        // The time is taken when the pointer enters the edge zone and not at each hover, as
        // repeated hovers would otherwise keep postponing the next step.
        if (autoScroll_ != 1)
            lastStepTime_ = now();
        autoScroll_ = 1;
        return answer;
    }
    if (point.y > bounds_.y + bounds_.height - kAutoScrollEdge && firstRow_ + visibleRows_ < rowCount_) {
        if (autoScroll_ != 2)
            lastStepTime_ = now();
        autoScroll_ = 2;
        return answer;
    }
    autoScroll_ = 0;
    PresetFolder* folder = folderAt(point);
    if (folder == nullptr) {
        if (dropTarget_ != nullptr)
            invalidate();
        dropTarget_ = nullptr;
        return answer;
    }
    answer = folder->getDropFeedback(session);
    // A folder that refuses the item is not outlined, and a repaint is requested just when the
    // outlined folder changes.
    PresetFolder* target = answer.effect != 0 ? folder : nullptr;
    if (target != dropTarget_)
        invalidate();
    dropTarget_ = target;
    return answer;
}

void AM_View_PresetManager::dragExited(AM_DragDrop::Session&) {
    dropTarget_ = nullptr;
    autoScroll_ = 0;
    mouseDragging_ = false;
    invalidate();
}

bool AM_View_PresetManager::drop(AM_DragDrop::Session& session) {
    autoScroll_ = 0;
    if (dropBlocked()) {
        AM_STD::logString("a drop on the folder pane is refused while a sound-set job or a preset scan runs");
        mouseDragging_ = false;
        return false;
    }
    AM_ViewMan* viewMan = getViewMan();
    // Looked up again at the drop point, since the tree may have scrolled after the last hover.
    dropTarget_ = viewMan != nullptr ? folderAt(viewMan->getDragPoint()) : nullptr;
    if (dropTarget_ == nullptr) {
        mouseDragging_ = false;
        return false;
    }
    PresetFolder* folder = dropTarget_;
    // Asked before dropItem(), so the answer describes the folder as it was before the drop
    // changed anything.
    const std::optional<std::string> prompt = folder->getNewValuePrompt();
    const bool taken = folder->dropItem(session);
    // The folder took the item but wants a new value. Its path and the prompt are kept for
    // textInputEnded(), which completes the action once the user has typed a name.
    if (taken && prompt) {
        pendingInputPath_ = folder->getPath();
        dropAction_ = *prompt;
        openTextInput(kNewValueInput, "new");
    }
    dropTarget_ = nullptr;
    mouseDragging_ = false;
    invalidate();
    return taken;
}
