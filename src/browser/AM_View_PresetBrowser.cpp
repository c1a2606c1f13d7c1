/*
 * Runs a preset browser panel: it finds its named child controls, shares its width among folder
 * pane, preset list and inspector, and turns button commands, typed text and tag choices into
 * searches. Child pointers are refilled by findChildren, and updateLayout records what is shown
 * and marks a pending layout that draw later carries out. Input meets in startSearch and the
 * search history, with currentSearch_ and searchFromFolder_ deciding whether an edit changes the
 * present search or begins another. The preset list is looked up afresh on use, so the methods
 * cope with there being none.
 */
#include "browser/AM_View_PresetBrowser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "browser/AM_View_PresetInspector.h"
#include "browser/AM_View_PresetManager.h"
#include "browser/AM_View_PresetSelector.h"
#include "browser/PresetLibraryFolders.h"
#include "controls/AM_ControlSupport.h"
#include "controls/AM_StateButton.h"
#include "controls/AM_View_Button.h"
#include "controls/AM_View_Label.h"
#include "gui/AM_Menu.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_ViewMan.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_SearchInput.h"
#include "presetdb/AM_SearchList.h"
#include "presetdb/AM_TagDescription.h"
#include "presets/AM_PresetBrowserPrefs.h"
#include "presets/ModulePresetList.h"
#include "presets/PresetFolder.h"
#include "presets/PresetListItem.h"
#include "platform/AM_EditorWindow.h"
#include "render/AM_Context.h"

namespace {

// The order matters: background and border come first, then four colours for each of the two
// indicator states. findChildren reads them by index as 2 + 4 * s up to 5 + 4 * s, so a name
// inserted in the middle would shift the indicator's colours.
const char* const kColours[] = {"Background", "Border", "Scan Off:Background", "Scan Off:Frame", "Scan Off:Text",
                                "Scan Off:Progress", "Scan On :Background", "Scan On :Frame", "Scan On :Text", "Scan On :Progress"};
const char* const kGraphics[] = {"Background"};

// These numbers are the cases of receiveMessage, except kMsgSelectCategory, which this control
// sends to the tag filter in adoptFolderSearch.
constexpr int32_t kMsgPageChanged = 45, kMsgCurrentPreset = 70, kMsgFolders = 71, kMsgFolders2 = 72, kMsgLayout = 74,
                  kMsgRestore = 113, kMsgSearchGone = 114, kMsgClearSearch = 115, kMsgAdoptSearch = 116,
                  kMsgTagInspector = 118, kMsgReady = 120, kMsgScan = 121, kMsgRefresh = 122, kMsgDirectory = 123,
                  kMsgSearch = 124, kMsgSearchKeepFolder = 125, kMsgTaggerShown = 195, kMsgSelectCategory = 196;

// The tree path's components ("\\" and "/" separate them).
std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (c == '\\' || c == '/') {
            // Empty components are dropped, so leading, trailing and doubled separators make no
            // difference: "/A//B\\" gives "A" and "B".
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last component usually has no separator after it, so it is still waiting here when the
    // loop ends.
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

}  // namespace

// The entries must stand in the order of the Child enumerators, because findChildren stores the
// control that matches entry i in children_[i].
const char* const AM_View_PresetBrowser::kChildNames[kChildCount] = {
    "_PresetManagerStack", "_PresetSelectorStack", "_PresetInspectorStack", "_PresetManagerFrameStack",
    "_TagFilterFrameStack", "_DisplayRootStack", "_DirectoryButton", "_SearchButton", "_ViewMenuButtonPS",
    "_ViewMenuButtonPI", "_PresetManagerView", "_TagFilterView", "_PresetSelectorView", "_PresetInspectorView",
    "_ShowEmptyFoldersButton", "_ShowJunkButton", "_ShowTagInspectorButton", "_RestoreButton", "_RestoreLabel",
    "_FolderUpButton", "_ClearFolderButton", "_DisplayPathLabel", "_SearchTextInput", "_DatabaseUpdateIndicator"};

AM_View_PresetBrowser::AM_View_PresetBrowser(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The counts 10 and 1 are the lengths of kColours and kGraphics and must change together with
    // them.
    initPorts(0, 0, nullptr, 0, nullptr, 10, kColours, 1, kGraphics, true);
    setTypeName("PresetBrowser");
}

AM_View_PresetBrowser::~AM_View_PresetBrowser() = default;

// Returns how many entries this call added, those of the base class included, and leaves alone
// whatever the table held before. The entries point straight into layout_, so a value written
// through one changes the layout settings themselves.
int32_t AM_View_PresetBrowser::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kInteger, "columns", &layout_.columns, 0, 99, 1, 1));
    table.push_back(describe(kFloat, "spacing", &layout_.spacing, 0, 99, 0, 1));
    table.push_back(describe(kFloat, "margin H", &layout_.marginH, 0, 99, 0, 1));
    table.push_back(describe(kFloat, "margin V", &layout_.marginV, 0, 99, 0, 1));
    return int32_t(table.size() - first);
}

// Null is an ordinary result here: there may be no view manager, no interface or no listener of
// that name. Callers ask again each time instead of keeping the pointer, and must test it before
// use.
ModulePresetList* AM_View_PresetBrowser::findList() const {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    return vi != nullptr ? vi->findPresetListener("Presets") : nullptr;
}

// This is the gate for work on the search history. Code behind it dereferences getDatabase()
// without a further null test, so a true result has to mean that a database is present.
bool AM_View_PresetBrowser::isLibraryReady() const {
    ModulePresetList* list = findList();
    return list != nullptr && list->isDatabaseUsable();
}

int32_t AM_View_PresetBrowser::countFoundChildren() const {
    return int32_t(std::count_if(std::begin(children_), std::end(children_), [](AM_ViewControl* c) { return c != nullptr; }));
}

// ---- children and layout

void AM_View_PresetBrowser::findChildren() {
    // Cleared first, so that no pointer to a control from an earlier set of children survives a
    // rebuild.
    std::fill(std::begin(children_), std::end(children_), nullptr);
    // Below this control only, never its siblings.
    for (AM_ViewControl* c = getFirstChildControl(); c != nullptr; c = c->getNextControl())
        c->forEachControl([this](AM_GuiObject& object) {
            // The null test makes the first control with a given name win; a later one of the same
            // name is ignored. An object of that name that is no AM_ViewControl leaves the slot
            // empty for a later match.
            for (int32_t i = 0; i < kChildCount; ++i)
                if (children_[i] == nullptr && std::strcmp(object.getName(), kChildNames[i]) == 0)
                    children_[i] = dynamic_cast<AM_ViewControl*>(&object);
        });
    // The class each child must have.
    auto require = [this](Child which, bool ok) {
        // A child of the wrong class counts as absent. The static_casts on children_ throughout
        // this class rely on that, so a new slot that is cast this way needs its own require call.
        if (!ok)
            children_[which] = nullptr;
    };
    for (const Child stack : {kManagerStack, kSelectorStack, kInspectorStack, kManagerFrameStack, kTagFilterFrameStack, kDisplayRootStack})
        require(stack, dynamic_cast<AM_Layout::Stack*>(children_[stack]) != nullptr);
    for (const Child button : {kDirectoryButton, kSearchButton, kViewMenuButtonPS, kViewMenuButtonPI, kShowEmptyFoldersButton,
                               kShowJunkButton, kShowTagInspectorButton, kRestoreButton, kFolderUpButton, kClearFolderButton})
        require(button, dynamic_cast<AM_View_Button*>(children_[button]) != nullptr);
    require(kTagFilterView, dynamic_cast<AM_View_TagFilter*>(children_[kTagFilterView]) != nullptr);
    require(kInspectorView, dynamic_cast<AM_View_PresetInspector*>(children_[kInspectorView]) != nullptr);
    require(kRestoreLabel, dynamic_cast<AM_View_Label*>(children_[kRestoreLabel]) != nullptr);
    require(kDisplayPathLabel, dynamic_cast<AM_View_Label*>(children_[kDisplayPathLabel]) != nullptr);
    require(kSearchTextInput, dynamic_cast<AM_View_TextInput*>(children_[kSearchTextInput]) != nullptr);
    require(kIndicator, dynamic_cast<AM_StateButton::Control*>(children_[kIndicator]) != nullptr);
    // The folder pane and the preset list are found by their type names.
    require(kManagerView, children_[kManagerView] != nullptr && std::strcmp(children_[kManagerView]->getTypeName(), "PresetManager") == 0);
    require(kSelectorView, children_[kSelectorView] != nullptr && std::strcmp(children_[kSelectorView]->getTypeName(), "PresetSelector") == 0);

    if (auto* b = static_cast<AM_View_Button*>(children_[kDirectoryButton]))
        b->setupAction(kCommandDirectory, "DIRECTORY", false);
    if (auto* b = static_cast<AM_View_Button*>(children_[kSearchButton]))
        b->setupAction(kCommandSearch, "SEARCH", false);
    if (auto* b = static_cast<AM_View_Button*>(children_[kRestoreButton]))
        b->setupAction(kCommandRestore, "RESTORE", true);
    // A dynamic_cast is used because this slot was checked by type name and not by class, so the
    // cast may still give null.
    if (auto* pane = dynamic_cast<AM_View_PresetManager*>(children_[kManagerView])) {
        pane->setModuleName("Presets");
        pane->connectPresetList();
        pane->invalidate();
        pane->setDoubleClickEnabled(true);
        pane->setResizeTypeH(1);
    }
    if (auto* filter = static_cast<AM_View_TagFilter*>(children_[kTagFilterView]))
        filter->setDelegate(this);
    if (auto* field = static_cast<AM_View_TextInput*>(children_[kSearchTextInput])) {
        field->setDelegate(this);
        // Typing is possible just while the library can be searched; later changes of this state
        // arrive through setIndicator.
        field->setEnabled(isLibraryReady());
    }
    if (auto* indicator = static_cast<AM_StateButton::Control*>(children_[kIndicator])) {
        // The indicator calls back for its progress, so it shows the current value whenever it
        // draws, and onTimer needs only to invalidate it.
        indicator->setProgressFunction([this](AM_StateButton::Control&) { return getProgress(); });
        indicator->setNumStates(2);
        // State 0 takes colours 2 to 5, the "Scan Off" set, and state 1 takes 6 to 9, the "Scan
        // On" set. setIndicator picks between them by state number.
        for (int32_t s = 0; s < 2; ++s) {
            AM_StateButton::State& state = indicator->getState(s);
            state.background = getColour(2 + 4 * s);
            state.border = getColour(3 + 4 * s);
            state.text = getColour(4 + 4 * s);
            state.progress = getColour(5 + 4 * s);
        }
        if (ModulePresetList* list = findList(); list != nullptr && list->getDatabase() != nullptr)
            list->databaseStateChanged(list->getDatabase().get(), list->getDatabaseState(), true);
    }
    if (ModulePresetList* list = findList())
        setButton(kShowTagInspectorButton, list->isTagInspectorShown());
    updateLayout();
    // The button works the opposite way to the preference: it is lit while kShowJunk is off.
    if (ModulePresetList* list = findList())
        setButton(kShowJunkButton, !list->preferences().isOn(AM_PresetBrowserPrefs::kShowJunk));
    updateDisplayPath();
    updateRestoreLabel();
}

void AM_View_PresetBrowser::setButton(Child which, bool on) {
    // A missing button is passed over, so callers need not check for it. The lit value is the
    // button's own and not a fixed 1, while unlit is 0.
    if (auto* button = static_cast<AM_View_Button*>(children_[which])) {
        const float value = on ? button->getOnValue() : 0.0f;
        button->setPortValue(AM_View_Button::kButtonValue, &value);
    }
}

// Brings buttons, visibility and column weights into line with the mode flags and preferences, but
// moves nothing itself. The weights are used by arrange, which draw calls because relayoutPending_
// is set at the end.
void AM_View_PresetBrowser::updateLayout() {
    weights_.clear();
    ModulePresetList* list = findList();
    // Kept as 0 or 1 because it serves as a column count and as the inspector's weight, besides
    // being a flag. Without a list the inspector counts as hidden.
    const int32_t shown = list != nullptr && list->preferences().isOn(AM_PresetBrowserPrefs::kShowPresetInspector) ? 1 : 0;
    setButton(kSearchButton, searchMode_);
    setButton(kDirectoryButton, directoryMode_);
    if (children_[kTagFilterFrameStack] != nullptr)
        children_[kTagFilterFrameStack]->setVisible(searchMode_);
    if (children_[kManagerFrameStack] != nullptr)
        children_[kManagerFrameStack]->setVisible(directoryMode_);
    // The list keeps a column even when "columns" leaves it none.
    selectorColumns_ = std::max(layout_.columns - shown - 1, 1);
    // The folder pane has a fixed weight of one column. With "columns" at 4 and the inspector
    // shown, the list gets 4 - 1 - 1 = 2 and the weights are 1, 2, 1; with the inspector hidden
    // they are 1, 3, 0.
    if (children_[kManagerStack] != nullptr)
        weights_.push_back({1.0f, children_[kManagerStack]});
    if (children_[kSelectorStack] != nullptr)
        weights_.push_back({float(selectorColumns_), children_[kSelectorStack]});
    // A hidden inspector stays in the row with weight 0 instead of being left out, so arrange
    // still deals with its stack.
    if (children_[kInspectorStack] != nullptr)
        weights_.push_back({float(shown), children_[kInspectorStack]});
    // Skipped while the count is unchanged, so repeated calls do not disturb the list's layout or
    // its scroll position.
    if (auto* rows = dynamic_cast<AM_View_PresetSelector*>(children_[kSelectorView]); rows != nullptr && rows->getColumns() != selectorColumns_) {
        // The list's column count is its "Columns" property.
        std::vector<Descriptor> table;
        // The table's entries point at the list's own fields, so writing through entry.value sets
        // the column count directly. Kind and null are checked first because the value is written
        // as an int32_t.
        rows->getPropertyTable(table);
        for (const Descriptor& entry : table)
            if (std::strcmp(entry.name, "Columns") == 0 && entry.kind == kInteger && entry.value != nullptr) {
                *static_cast<int32_t*>(entry.value) = selectorColumns_;
                // The write above bypasses the control, so it is told here which property has
                // changed.
                rows->setUnknownProperty(entry);
            }
        // Scrolling to the current preset is needed only when the automatic orientation really
        // changed.
        if (rows->getScrollType() == AM_View_PresetSelector::kAuto && rows->updateLayoutOrientation())
            rows->makeCurrentPresetVisible();
    }
    // Of the two view menu buttons one is shown at a time: the list's while the inspector is
    // hidden, the inspector's otherwise.
    if (children_[kViewMenuButtonPS] != nullptr)
        children_[kViewMenuButtonPS]->setVisible(shown == 0);
    if (children_[kViewMenuButtonPI] != nullptr)
        children_[kViewMenuButtonPI]->setVisible(shown != 0);
    relayoutPending_ = true;
    invalidate();
}

// Rounds the height between the margins to the nearest whole number of row units. With height 98,
// marginV 5 and a rowUnit_ of 20, the inner 88 is 4.4 units, which becomes 4, so the result is 10
// + 80 = 90. Rounding can also go up, which makes the result larger than the bounds.
float AM_View_PresetBrowser::arrangedHeight() const {
    const float inner = bounds_.height - 2.0f * layout_.marginV;
    return 2.0f * layout_.marginV + std::round(inner / rowUnit_) * rowUnit_;
}

// Expects weights_ to have been filled by updateLayout, and clears the pending flag once the
// columns are placed.
void AM_View_PresetBrowser::arrange() {
    AM_WeightedRowLayout::arrange(weights_, AM_Rect{bounds_.x, bounds_.y, bounds_.width, arrangedHeight()}, layout_.spacing,
                                  layout_.marginH, layout_.marginV);
    relayoutPending_ = false;
    // The folder-pane stack's layout pass once its mode has marked it (another frame stack is
    // shown), nested stacks after it; the panes lay out their own contents.
    auto* manager = dynamic_cast<AM_Layout::Base*>(children_[kManagerStack]);
    // In the ordinary case the columns alone have moved; the stack is marked by setDirectoryMode
    // and setSearchMode.
    if (manager == nullptr || !manager->needsLayout())
        return;
    // The parent goes into the list before its nested stacks, so an outer stack has placed an
    // inner one before the inner one lays out its own content. needsLayout is asked at each
    // stack's turn, so one that gets marked by its parent's pass is included.
    std::vector<AM_Layout::Base*> due{manager};
    const std::function<void(AM_ViewControl&)> collect = [&](AM_ViewControl& parent) {
        for (AM_ViewControl* c = parent.getFirstChildControl(); c != nullptr; c = c->getNextControl())
            if (auto* stack = dynamic_cast<AM_Layout::Base*>(c)) {
                due.push_back(stack);
                // The search goes down through layout stacks alone; a child of another kind ends
                // that branch.
                collect(*stack);
            }
    };
    collect(*manager);
    for (AM_Layout::Base* stack : due)
        if (stack->needsLayout())
            stack->relayout();
}

void AM_View_PresetBrowser::draw(AM_Context& context) {
    // Children must be found before arranging: findChildren ends up in updateLayout, which
    // rebuilds weights_ from the new pointers and requests the layout done just below.
    if ((getChangeFlags() & kChildrenChanged) != 0)
        findChildren();
    if (relayoutPending_ || getChangeFlags() != 0)
        arrange();
    AM_ControlSupport::drawGraphic(context, getGraphic(0), bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(0), bounds_);
    if (const AM_Colour* border = getColour(1)) {
        context.setPaintColour(border);
        context.strokeRect(bounds_, 2.0f);
    }
}

// ---- messages

void AM_View_PresetBrowser::setIndicator(const char* text, int32_t state, bool fieldEnabled) {
    // The search field follows the indicator: it is enabled when the library is ready and disabled
    // during a scan or refresh, so no text is typed that could not be searched.
    if (auto* field = static_cast<AM_View_TextInput*>(children_[kSearchTextInput]))
        field->setEnabled(fieldEnabled);
    if (auto* indicator = static_cast<AM_StateButton::Control*>(children_[kIndicator])) {
        indicator->setText(text);
        indicator->setCurrentState(state);
    }
}

std::string AM_View_PresetBrowser::getIndicatorText() const {
    const auto* indicator = static_cast<AM_StateButton::Control*>(children_[kIndicator]);
    return indicator != nullptr ? indicator->getText() : std::string();
}

// Handles the messages that concern the browser and then passes all of them on to the base class,
// handled or not. The list may be null, so the cases that use it test it first.
void AM_View_PresetBrowser::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    ModulePresetList* list = findList();
    switch (message) {
        case kMsgPageChanged:
            if (list != nullptr) {
                const bool shown = list->preferences().isOn(AM_PresetBrowserPrefs::kShowPresetInspector);
                if (children_[kViewMenuButtonPS] != nullptr)
                    children_[kViewMenuButtonPS]->setVisible(!shown);
                if (children_[kViewMenuButtonPI] != nullptr)
                    children_[kViewMenuButtonPI]->setVisible(shown);
            }
            // Needs a current search and a text field; without them the call changes nothing.
            updateSearchText();
            break;
        case kMsgCurrentPreset: updateRestoreLabel(); break;
        case kMsgFolders:
        case kMsgFolders2:
            updateDisplayPath();
            if (list != nullptr)
                setButton(kShowJunkButton, !list->preferences().isOn(AM_PresetBrowserPrefs::kShowJunk));
            break;
        case kMsgLayout: findChildren(); break;
        case kMsgRestore:
            if (list != nullptr)
                list->revertToSavedState();
            break;
        case kMsgSearchGone:
            // The record carries a module's long name, so that a message meant for another module
            // is ignored. The search is cleared only if its ID is really gone from the history; if
            // another entry was removed, the current search stays.
            if (currentSearch_ != nullptr && list != nullptr && record != nullptr &&
                std::strcmp(static_cast<const char*>(record), list->getModuleLongName().c_str()) == 0 && isLibraryReady() &&
                list->getDatabase()->impl()->searchHistory()->findByID(currentSearch_->ID) == nullptr)
                clearSearch();
            break;
        case kMsgClearSearch: clearSearch(); break;
        case kMsgAdoptSearch:
            if (record != nullptr)
                adoptFolderSearch(static_cast<const char*>(record));
            break;
        case kMsgTagInspector:
            if (list != nullptr)
                setButton(kShowTagInspectorButton, list->isTagInspectorShown());
            break;
        case kMsgReady: setIndicator("ready", 0, true); break;
        // The text depends on the argument: 2 gives "wait", any other value "scan". Both use state
        // 1 and disable the field.
        case kMsgScan: setIndicator(argument == 2 ? "wait" : "scan", 1, false); break;
        case kMsgRefresh: setIndicator("refresh", 1, false); break;
        case kMsgDirectory: setDirectoryMode(); break;
        case kMsgSearch: setSearchMode(); break;
        case kMsgSearchKeepFolder:
            // The flag is cleared after the mode change, so the next edit of text or tags alters
            // the current search in place instead of starting a new one.
            setSearchMode();
            searchFromFolder_ = false;
            break;
        case kMsgTaggerShown:
            // While the tagger is shown, saving keeps a preset where it is and under its name.
            if (list != nullptr)
                list->setSaveRulesOverridden(argument != 0);
            break;
        default: break;
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

void AM_View_PresetBrowser::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    // The earlier state is compared with the result and not with the argument, so a call that
    // leaves the visibility as it was neither saves nor drops the revert state.
    const bool was = isVisible();
    AM_ViewControl::setVisible(visible, layerMask, withChildren);
    if (was == isVisible())
        return;
    if (ModulePresetList* list = findList()) {
        if (isVisible()) {
            // The state is saved on opening, which makes RESTORE go back to what was there when
            // the browser appeared. The label is updated afterwards because it shows the name just
            // saved.
            list->saveRevertState();
            updateRestoreLabel();
        } else {
            list->dropRevertState();
        }
    }
}

// ---- small updates

void AM_View_PresetBrowser::updateDisplayPath() {
    ModulePresetList* list = findList();
    if (list == nullptr)
        return;
    PresetFolder* directory = list->getDirectoryFolder();
    // No directory folder counts as being at the root.
    const bool atRoot = directory == nullptr || directory == list->getRootFolder();
    // The stack should be visible exactly when the directory is not the root, so visibility equal
    // to atRoot means it must be flipped. Otherwise nothing is repainted.
    if (AM_ViewControl* stack = children_[kDisplayRootStack]; stack != nullptr && stack->isVisible() == atRoot) {
        stack->setVisible(!atRoot);
        invalidate();
    }
    if (auto* label = static_cast<AM_View_Label*>(children_[kDisplayPathLabel]))
        label->setLabelText(directory != nullptr ? directory->getPath().c_str() : "");
}

void AM_View_PresetBrowser::updateRestoreLabel() {
    ModulePresetList* list = findList();
    auto* label = static_cast<AM_View_Label*>(children_[kRestoreLabel]);
    if (list != nullptr && label != nullptr)
        if (const std::string* name = list->getRevertName())
            label->setLabelText(name->c_str());
}

void AM_View_PresetBrowser::updateSearchText() {
    auto* field = static_cast<AM_View_TextInput*>(children_[kSearchTextInput]);
    ModulePresetList* list = findList();
    if (field == nullptr || currentSearch_ == nullptr || list == nullptr || list->getDatabase() == nullptr)
        return;
    // The last argument depends on the mode, so the same search may read differently in directory
    // and search mode. That is why both mode setters call this after changing their flags.
    field->setText(AM_Presets::describeSearchText(*currentSearch_, list->getDatabase()->impl()->tagDescription(), !searchMode_).c_str());
}

float AM_View_PresetBrowser::getProgress() const {
    ModulePresetList* list = findList();
    // No list counts as no progress, while a database that is missing or not in the ready state
    // counts as full. The true figure is read only in the ready state.
    if (list == nullptr)
        return 0.0f;
    if (list->getDatabase() == nullptr || list->getDatabaseState() != AM_Presets::kStateReady)
        return 1.0f;
    return list->getDatabase()->impl()->progress().load();
}

void AM_View_PresetBrowser::onTimer() {
    AM_ViewControl::onTimer();
    // Typed text is searched once per tick, the last text of the tick.
    if (pendingText_.has_value()) {
        // The text is copied and the pending value cleared before the search runs, so the same
        // text is not searched again on the next tick.
        const std::string text = *pendingText_;
        pendingText_.reset();
        searchTyped(text, false);
    }
    if (auto* indicator = static_cast<AM_StateButton::Control*>(children_[kIndicator])) {
        // Compared in whole pixels to save repaints. With a width of 80, progress 0.503 and 0.51
        // both give 40 and draw nothing new; 0.52 gives 41 and repaints.
        const float pixels = std::floor(indicator->getBounds().width * getProgress());
        if (pixels != lastProgressPixels_) {
            lastProgressPixels_ = pixels;
            indicator->invalidate();
        }
    }
}

// ---- searches

std::pair<std::vector<int64_t>, std::vector<int64_t>> AM_View_PresetBrowser::filterTags() const {
    const auto* filter = static_cast<AM_View_TagFilter*>(children_[kTagFilterView]);
    // Outside search mode the tag filter is hidden and its tags are left out, so changing the text
    // of a search there also drops its tags.
    if (filter != nullptr && searchMode_)
        return {filter->getIncludedTags(), filter->getAllInGroup()};
    return {};
}

void AM_View_PresetBrowser::startSearch(const std::string& text, const std::vector<int64_t>& included, const std::vector<int64_t>& allInGroup) {
    // While this count is above zero clearSearch returns at once. Listing the search's folder
    // below could otherwise lead to a clear request that wipes out the search being started. The
    // matching decrement must be reached on all paths, so do not return early in between.
    ++searchDepth_;
    ModulePresetList* list = findList();
    if (list != nullptr && isLibraryReady()) {
        // The folder is remembered only on going from no search to a search, and never if it is
        // itself a search folder. Escape in the text field later lists this path again.
        if (currentSearch_ == nullptr)
            if (PresetFolder* selected = list->getSelectedFolder(); selected != nullptr && dynamic_cast<PresetSearchItemFolder*>(selected) == nullptr)
                folderBeforeSearch_ = selected->getPath();
        currentSearch_ = list->getDatabase()->impl()->searchHistory()->addSearch(text, included, allInGroup);
        if (PresetRootFolder* root = list->getRootFolder(); root != nullptr && currentSearch_ != nullptr) {
            const auto search = currentSearch_;
            // The folder is recognised by holding the very same search item, not by name or text.
            // If the tree has none, the search still becomes current but no folder is listed.
            PresetFolder* folder = root->findFolder([&search](PresetFolder& f) {
                auto* item = dynamic_cast<PresetSearchItemFolder*>(&f);
                return item != nullptr && item->getSearch() == search;
            });
            if (folder != nullptr)
                list->listFolder(folder, true);
        }
    }
    --searchDepth_;
}

void AM_View_PresetBrowser::clearSearch() {
    if (searchDepth_ > 0)
        return;
    ModulePresetList* list = findList();
    // Must come before the reset, since it needs the ID of the search that is ending.
    if (currentSearch_ != nullptr && list != nullptr && isLibraryReady())
        list->getDatabase()->impl()->searchHistory()->removeDuplicatesOf(currentSearch_->ID);
    currentSearch_.reset();
    if (auto* filter = static_cast<AM_View_TagFilter*>(children_[kTagFilterView])) {
        filter->clearSelection();
        // The content is marked for layout because clearing the selection may change what it has
        // to show.
        if (filter->getContent() != nullptr)
            filter->getContent()->setNeedsLayout();
    }
    if (auto* field = static_cast<AM_View_TextInput*>(children_[kSearchTextInput]))
        field->clearText();
}

void AM_View_PresetBrowser::adoptFolderSearch(const std::string& moduleName) {
    ModulePresetList* list = findList();
    // The request names a module, and a browser whose list belongs to another one ignores it.
    if (list == nullptr || list->getModuleLongName() != moduleName)
        return;
    auto* folder = dynamic_cast<PresetSearchItemFolder*>(list->getSelectedFolder());
    // Covers no selection and an ordinary folder, both of which give null, and a search that is
    // already current.
    if (folder == nullptr || folder->getSearch() == currentSearch_)
        return;
    const AM_Presets::SearchItemPtr& search = folder->getSearch();
    auto* filter = static_cast<AM_View_TagFilter*>(children_[kTagFilterView]);
    if (filter != nullptr && search != nullptr && (!search->tagsIncluded.empty() || !search->allInGroup.empty()) &&
        list->getDatabase() != nullptr) {
        const AM_Tags::Description& tags = list->getDatabase()->impl()->tagDescription();
        const AM_Tags::TagGroup* group = nullptr;
        // Finds the group whose category the filter should open. A search with whole groups names
        // it by the first group ID; otherwise it is the group that holds the first included tag.
        if (!search->allInGroup.empty()) {
            for (const AM_Tags::TagGroup& g : tags.groups())
                if (g.id == search->allInGroup.front())
                    group = &g;
        } else {
            group = tags.findGroupByTagID(search->tagsIncluded.front());
        }
        // The category is selected before the tags are set, and only for a group that has a
        // parent.
        if (group != nullptr && group->parent.has_value())
            filter->receiveMessage(this, kMsgSelectCategory, int32_t(group->id), const_cast<char*>(moduleName.c_str()));
        filter->setSelection(search->tagsIncluded, search->allInGroup);
    }
    currentSearch_ = search;
    // Marks the search as taken over from a folder. The next change of text or tags then starts a
    // new search and leaves the stored one as it was.
    searchFromFolder_ = true;
}

void AM_View_PresetBrowser::tagsChanged(const std::vector<int64_t>& included, const std::vector<int64_t>& allInGroup) {
    ModulePresetList* list = findList();
    // There are three cases: with no search one is started with empty text, a search adopted from
    // a folder is copied into a new one with its text, and one's own search is updated in place
    // and the rows refreshed.
    if (currentSearch_ == nullptr) {
        startSearch("", included, allInGroup);
    } else if (searchFromFolder_) {
        searchFromFolder_ = false;
        startSearch(currentSearch_->userInput, included, allInGroup);
    } else if (list != nullptr && isLibraryReady()) {
        list->getDatabase()->impl()->searchHistory()->updateSearch(currentSearch_, currentSearch_->userInput, included, allInGroup);
        list->refreshItems(true);
    }
}

void AM_View_PresetBrowser::textInputChanged(AM_View_TextInput* input, const char* text) {
    // Each change overwrites the last, so typing "a", "ab", "abc" within one tick leaves just
    // "abc" for onTimer to search.
    if (input == children_[kSearchTextInput] && input != nullptr && text != nullptr)
        pendingText_ = text;
}

void AM_View_PresetBrowser::textInputFinished(AM_View_TextInput* input, const char* text, bool committed) {
    if (input == nullptr || input != children_[kSearchTextInput])
        return;
    // Dropped in both outcomes: after a commit the text would be searched twice, and after Escape
    // the timer would bring back the search just cleared.
    pendingText_.reset();
    if (!committed) {
        // Escape: the field is emptied and the folder listed before the search comes back.
        ModulePresetList* list = findList();
        clearSearch();
        // The path is looked up again because only the text was kept, not a folder pointer. If the
        // folder no longer exists, the listing stays as it is.
        if (list != nullptr && list->getRootFolder() != nullptr && !folderBeforeSearch_.empty())
            if (PresetFolder* folder = list->getRootFolder()->findFolderByPath(folderBeforeSearch_, false))
                list->listFolder(folder, true);
        folderBeforeSearch_.clear();
        return;
    }
    searchTyped(text != nullptr ? text : "", false);
}

void AM_View_PresetBrowser::searchTyped(const std::string& text, bool cancelled) {
    ModulePresetList* list = findList();
    const auto tags = filterTags();
    const auto* filter = static_cast<AM_View_TagFilter*>(children_[kTagFilterView]);
    // Follows the same three cases as tagsChanged. A first search takes the filter's tags in
    // either mode, whereas the later cases use filterTags, which is empty outside search mode.
    if (currentSearch_ == nullptr) {
        if (filter != nullptr && !filter->getIncludedTags().empty() && !filter->getAllInGroup().empty())
            startSearch(text, filter->getIncludedTags(), filter->getAllInGroup());
        else if (!cancelled)
            startSearch(text, filter != nullptr ? filter->getIncludedTags() : std::vector<int64_t>{},
                        filter != nullptr ? filter->getAllInGroup() : std::vector<int64_t>{});
    } else if (searchFromFolder_) {
        searchFromFolder_ = false;
        startSearch(text, tags.first, tags.second);
    } else {
        if (list != nullptr && isLibraryReady())
            list->getDatabase()->impl()->searchHistory()->updateSearch(currentSearch_, text, tags.first, tags.second);
        if (list != nullptr)
            list->refreshItems(true);
    }
    // Brings the filter's selection into line with the tags the search holds, as the two can
    // differ after a search made outside search mode.
    if (auto* f = static_cast<AM_View_TagFilter*>(children_[kTagFilterView]); f != nullptr && currentSearch_ != nullptr)
        f->setSelection(currentSearch_->tagsIncluded, currentSearch_->allInGroup);
}

// ---- modes, path and menus

void AM_View_PresetBrowser::setDirectoryMode() {
    directoryMode_ = true;
    searchMode_ = false;
    updateLayout();
    // This mark is what makes arrange lay out the nested stacks too; without it only the outer
    // columns would be placed after the frames are swapped.
    if (auto* stack = dynamic_cast<AM_Layout::Stack*>(children_[kManagerStack]))
        stack->setNeedsLayout();
    updateSearchText();
}

void AM_View_PresetBrowser::setSearchMode() {
    // Entering search mode without a search starts an empty one, so that the list has a search
    // folder to show and later edits have a search to change.
    if (currentSearch_ == nullptr)
        startSearch("", {}, {});
    directoryMode_ = false;
    searchMode_ = true;
    updateLayout();
    if (auto* stack = dynamic_cast<AM_Layout::Stack*>(children_[kManagerStack]))
        stack->setNeedsLayout();
    updateSearchText();
}

bool AM_View_PresetBrowser::mouseDown(vec2 point, uint32_t modifiers) {
    AM_ViewControl* label = children_[kDisplayPathLabel];
    if (label == nullptr)
        return false;
    const AM_Rect& b = label->getBounds();
    // The right and bottom edges are outside the label, the left and top edges inside.
    if (point.x < b.x || point.x >= b.right() || point.y < b.y || point.y >= b.bottom())
        return false;
    if ((modifiers & kRightButton) != 0) {
        showPathMenu(point);
        return true;
    }
    ModulePresetList* list = findList();
    PresetFolder* directory = list != nullptr ? list->getDirectoryFolder() : nullptr;
    // A click on the path goes back to the directory folder when something else is selected, for
    // instance a search folder. If it is already selected the click is still consumed.
    if (directory != nullptr && directory != list->getSelectedFolder())
        list->listFolder(directory, true);
    return true;
}

// ---- keys

AM_View_PresetBrowser::Child AM_View_PresetBrowser::getKeyPane() const {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return kChildCount;
    // The text target is asked first: while the field is being edited it has the keys, whatever
    // control was pressed last.
    if (children_[kSearchTextInput] != nullptr && viewMan->getTextInputTarget() == children_[kSearchTextInput])
        return kSearchTextInput;
    // Climbs from the pressed control towards the browser, so a control nested inside a pane
    // counts as that pane. kChildCount stands for no pane.
    for (AM_ViewControl* c = viewMan->getPressedControl(); c != nullptr && c != this; c = c->getParentControl())
        for (const Child pane : {kSearchTextInput, kManagerView, kSelectorView})
            if (c == children_[pane])
                return pane;
    return kChildCount;
}

bool AM_View_PresetBrowser::giveKeysTo(Child pane) {
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* target = pane < kChildCount ? children_[pane] : nullptr;
    // Reports failure for a pane that cannot take keys, which lets keyChar try the next one. The
    // test against kChildCount keeps the "no pane" value from being used as an index.
    if (viewMan == nullptr || target == nullptr || !target->isVisible(true) || !target->isEnabled())
        return false;
    if (pane == kSearchTextInput) {
        if (viewMan->getTextInputTarget() != target)
            static_cast<AM_View_TextInput*>(target)->beginEditing();
        // Asked again because beginEditing may not have made the field the target; the keys then
        // stay where they were.
        if (viewMan->getTextInputTarget() != target)
            return false;
    } else if (viewMan->getTextInputTarget() != nullptr && viewMan->getTextInputTarget() == children_[kSearchTextInput]) {
        viewMan->commitTextInput();  // the typed search is made before the pane takes the keys
    }
    viewMan->setPressedControl(target);
    target->invalidate();
    return true;
}

bool AM_View_PresetBrowser::keyChar(int32_t key, uint32_t modifiers) {
    if (key != AM_Platform::kKeyTab)
        return false;
    // The field, the folder pane and the list in a ring; a pane that is hidden or disabled (the
    // folder pane in search mode, the field while the library is busy) is passed over.
    const Child ring[] = {kSearchTextInput, kManagerView, kSelectorView};
    // Two steps forward in a ring of three are one step back, so Shift+Tab needs no negative
    // remainder.
    const int32_t step = (modifiers & kShift) != 0 ? 2 : 1;
    const Child from = getKeyPane();
    // With no pane active the start is chosen so that the first step lands well: Tab goes from 2
    // to (2 + 1) % 3 = 0, the field, and Shift+Tab from 0 to 2, the list.
    int32_t at = from == kManagerView ? 1 : from == kSelectorView ? 2 : from == kSearchTextInput ? 0 : (step == 1 ? 2 : 0);
    for (int32_t tries = 0; tries < 3; ++tries) {
        at = (at + step) % 3;
        // Coming round to the starting pane ends the search with the keys left there. Tab is
        // consumed in any case, even when no pane can take it.
        if (ring[at] == from || giveKeysTo(ring[at]))
            return true;
    }
    return true;
}

bool AM_View_PresetBrowser::textInputKey(AM_View_TextInput* input, int32_t key, uint32_t modifiers) {
    if (input == nullptr || input != children_[kSearchTextInput])
        return false;
    // Tab pressed in the field uses the same ring as elsewhere, so the order is kept in one place.
    if (key == AM_Platform::kKeyTab)
        return keyChar(key, modifiers);
    if (key != kKeyDown)
        return false;
    // Passing the keys to the list commits the typed text first, so the rows read below are those
    // of the finished search.
    if (!giveKeysTo(kSelectorView))
        return false;
    ModulePresetList* list = findList();
    if (list != nullptr)
        for (const PresetListItem& row : list->getRows())
            if (row.data() != nullptr) {
                // Loads the first row that carries data and stops; rows without data are skipped.
                list->loadItem(row);
                break;
            }
    return true;
}

void AM_View_PresetBrowser::showPathMenu(vec2 point) {
    ModulePresetList* list = findList();
    PresetRootFolder* root = list != nullptr ? list->getRootFolder() : nullptr;
    PresetFolder* directory = list != nullptr ? list->getDirectoryFolder() : nullptr;
    if (root == nullptr)
        return;
    AM_Menu::Menu menu(getViewMan(), point);
    const std::vector<std::string> parts = pathComponents(directory != nullptr ? directory->getPath() : std::string());
    // The path itself first, then each ancestor up to the first component; the root stands alone.
    for (size_t n = parts.size(); n > 0; --n) {
        PresetFolder* folder = nullptr;
        root->findFolder([&](PresetFolder& f) {
            // Components are compared instead of the raw strings, so differing separators do not
            // prevent a match.
            if (pathComponents(f.getPath()) == std::vector<std::string>(parts.begin(), parts.begin() + ptrdiff_t(n)))
                folder = &f;
            return folder != nullptr;
        });
        // The list and folder pointers are captured by value, since the loop's variables are gone
        // when the entry is chosen. A component with no matching folder still gets an entry, which
        // does nothing.
        menu.addAction(parts[n - 1], [list, folder] {
            if (folder != nullptr)
                list->setDirectoryFolder(folder);
        });
    }
    if (parts.empty())
        menu.addAction(root->getPath(), [list, root] { list->setDirectoryFolder(root); });
    getViewMan()->popupMenuAt(this, point, 0, menu);
}

bool AM_View_PresetBrowser::contextMenuRequested(AM_ViewControl*, vec2 point, uint32_t) {
    ModulePresetList* list = findList();
    if (list == nullptr)
        return false;
    AM_Menu::Menu menu(getViewMan(), point);
    // Read once when the menu opens; the check mark shows this value and choosing the entry stores
    // its opposite.
    const bool info = list->preferences().isOn(AM_PresetBrowserPrefs::kShowPresetInspector);
    menu.addAction("Show Preset Info", [this, list, info] {
        list->preferences()[AM_PresetBrowserPrefs::kShowPresetInspector].setValue(!info);
        updateLayout();
    }, AM_MenuFlags::kCheckable | (info ? AM_MenuFlags::kChecked : 0));
    // The tags entry is offered only from two tag groups upwards. It is greyed while the preset
    // info is hidden, because it changes what that pane shows.
    if (list->getDatabase() != nullptr && list->getDatabase()->impl()->tagDescription().groups().size() >= 2)
        menu.addAction("Show Tags In Preset Info", [this, list] {
            list->toggleTagInspector();
            updateLayout();
        }, AM_MenuFlags::kCheckable | (list->isTagInspectorShown() ? AM_MenuFlags::kChecked : 0) | (info ? 0 : AM_MenuFlags::kGreyed));
    getViewMan()->popupMenuAt(this, point, 0, menu);
    return true;
}
