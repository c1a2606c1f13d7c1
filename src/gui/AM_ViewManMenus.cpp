// The view manager's menu operations: the builder calls, the synchronous shows, the deferred
// show of a menu begun during a dispatch, the end of a press that a menu interrupts, and the
// action menus, and the graphics menu.
#include <map>

#include "foundation/AM_Log.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewManInternal.h"
#include "render/AM_Graphic.h"

// Takes a menu from building to answer. beginMenu and the add calls fill menuBuilder_,
// presentBuiltMenu shows it through the presenter and empties the builder, and the owner gets the
// result in handleMenuCommand. The run calls do this at once, while a menu left in the builder
// during a dispatch waits for afterDispatch, which acts only when dispatchDepth_ is back at 0. On
// both paths endPressForMenu ends a mouse press that the menu cut short. popupMenuAt bypasses the
// builder and shows a finished menu directly.
void AM_ViewMan::beginMenu(AM_ViewControl* owner, vec2 point, int32_t tag) { menuBuilder_.begin(owner, point, tag); }

int32_t AM_ViewMan::addMenuItem(int32_t subMenu, int32_t command, const char* text, void* object, int32_t flags, void* data) {
    return menuBuilder_.addMenuItem(subMenu, command, text, object, flags, data);
}

int32_t AM_ViewMan::addMenuItem(int32_t subMenu, int32_t command, const char* text, int32_t flags, void* data) {
    return menuBuilder_.addMenuItem(subMenu, command, text, flags, data);
}

int32_t AM_ViewMan::addSubMenu(int32_t parent, const char* title, void* object, bool copyTitle) {
    return menuBuilder_.addSubMenu(parent, title, object, copyTitle);
}

AM_MenuPresenter& AM_ViewMan::getMenuPresenter() {
    // Without a presenter of its own the manager uses headlessAnswers_, so callers get a usable
    // reference either way.
    return presenter_ != nullptr ? *presenter_ : static_cast<AM_MenuPresenter&>(headlessAnswers_);
}

void AM_ViewMan::sortMenus() { AM_STD::logString("AM_ViewMan::sortMenus() is not yet ready to go (Cocoa menu Index bug)"); }

const std::vector<AM_ViewMan::CommandEntry>& AM_ViewMan::getCommandTable() {
    // Row positions and names both matter: addCommandList puts the row number into the menu
    // command, and getCommandListCode reads it back and compares the name.
    static const std::vector<CommandEntry> table{
        {0, "No Command"},
        {AM_commandCode("undo"), "Undo"},
        {AM_commandCode("redo"), "Redo"},
        {AM_commandCode("pNxt"), "Next Preset"},
        {AM_commandCode("pPrv"), "Previous Preset"},
        {AM_commandCode("_web"), "Web Links Menu"},
        {AM_commandCode("_lnk"), "Open Link"},
        {AM_commandCode("pbSD"), "Preset Directory Mode"},
        {AM_commandCode("pbSS"), "Preset Search Mode"},
        {AM_commandCode("resP"), "Restore Preset"},
        {kCommandConfirm, "Message Box: Confirm"},
        {kCommandAbort, "Message Box: Cancel"},
        {kCommandDisagree, "Message Box: Disagree"},
    };
    return table;
}

// Offers the whole command table as checkable items with currentCode ticked. It stops at the first
// item the builder refuses, so a result below the table size means the list was cut short.
int32_t AM_ViewMan::addCommandList(AM_MenuBuilder& menu, int32_t subMenu, int32_t currentCode) {
    const std::vector<CommandEntry>& table = getCommandTable();
    int32_t added = 0;
    for (size_t row = 0; row < table.size(); ++row) {
        const int32_t flags = AM_MenuFlags::kCheckable | (table[row].code == currentCode ? AM_MenuFlags::kChecked : 0);
        // The command carries the row, not the four-character code: "Undo" is sent as argument 1
        // and turned back into its code by getCommandListCode.
        if (menu.addMenuItem(subMenu, AM_MenuCommand::make(kCommandListKind, int32_t(row)), table[row].name, nullptr,
                                     flags, nullptr) < 0)
            break;
        ++added;
    }
    return added;
}

bool AM_ViewMan::getCommandListCode(const AM_MenuItem& item, int32_t& code) {
    const std::vector<CommandEntry>& table = getCommandTable();
    const int32_t row = AM_MenuCommand::argument(item.command);
    // The kind, the row range and the text must all agree, which rejects an item from another menu
    // whose argument happens to be a valid row. On false, code is left as it was.
    if (AM_MenuCommand::kind(item.command) != kCommandListKind || row < 0 || size_t(row) >= table.size() ||
        item.text != table[size_t(row)].name)
        return false;
    code = table[size_t(row)].code;
    return true;
}

void AM_ViewMan::endPressForMenu() {
    // A press being dispatched, or one captured: it ends here, and its release changes nothing.
    AM_ViewControl* pressed = pressControl_ != nullptr ? pressControl_ : captured_;
    if (pressed == nullptr)
        return;
    // While the press is still being dispatched, pressEndedByMenu_ marks it as over. If it was
    // only captured, the release is still to come and is the thing to ignore.
    if (pressControl_ != nullptr)
        pressEndedByMenu_ = true;
    else
        ignoreNextRelease_ = true;
    // With the capture gone, a second call for the same captured press finds nothing to end and
    // returns at the top.
    captured_ = nullptr;
    pressed->endPressGestures();
    commitUndo();
}

bool AM_ViewMan::presentBuiltMenu(int32_t modifiers, bool& chosen, AM_MenuItem& item, AM_ViewControl*& owner, int32_t& tag) {
    if (!menuBuilder_.isActive()) {
        AM_STD::logString("AM_ViewMan::runMenu without beginMenu");
        return false;
    }
    // The mouse point is kept in unscaled editor units and the presenter gets scaled ones: at
    // scale 1.5 the point (100, 40) is passed as (150, 60).
    const float scale = getGuiScale();
    const vec2 device{lastMousePoint_.x * scale, lastMousePoint_.y * scale};
    chosen = menuBuilder_.show(getMenuPresenter(), device, modifiers, item);
    // Owner and tag must be read before clear() empties the builder.
    owner = menuBuilder_.getOwner();
    tag = menuBuilder_.getTag();
    menuBuilder_.clear();  // the owner may begin the next menu while it handles this one
    return true;
}

// Shows the built menu and hands the answer to its owner. A menu closed without a choice is
// reported too, with command 0 and chosen false. answerChosen picks the return value: whether an
// item was chosen, or what the owner's handler returned.
bool AM_ViewMan::runMenuWith(int32_t modifiers, bool answerChosen) {
    bool chosen = false;
    AM_MenuItem item;
    AM_ViewControl* owner = nullptr;
    int32_t tag = 0;
    if (!presentBuiltMenu(modifiers, chosen, item, owner, tag))
        return false;
    bool result = false;
    if (owner != nullptr) {
        // The raised depth makes a nested afterDispatch return at once, so a menu that the handler
        // begins waits until this one is finished and is shown by the call below.
        ++dispatchDepth_;
        result = owner->handleMenuCommand(chosen ? item.command : 0, tag, chosen, item);
        --dispatchDepth_;
    }
    endPressForMenu();
    afterDispatch();
    return answerChosen ? chosen : result;
}

int32_t AM_ViewMan::currentModifiers() {
    // A negative value from getCurrentModifiers is taken as no modifiers.
    const int32_t modifiers = getCurrentModifiers();
    return modifiers < 0 ? 0 : modifiers;
}

// Both arguments are ignored here and in showMenu; the modifiers are read at the time of the call.
// The two differ only in the return value: the handler's answer here, whether an item was chosen
// there.
bool AM_ViewMan::runMenu(int32_t, int32_t) { return runMenuWith(currentModifiers(), false); }

bool AM_ViewMan::showMenu(int32_t, int32_t) { return runMenuWith(currentModifiers(), true); }

bool AM_ViewMan::trackMenu(int32_t modifiers) { return runMenuWith(modifiers, false); }

bool AM_ViewMan::popupMenuAt(AM_ViewControl*, vec2 point, int32_t modifiers, const AM_Menu::Menu& menu) {
    // Drops a menu begun but not shown, which afterDispatch would otherwise bring up after this
    // one.
    menuBuilder_.clear();
    const float scale = getGuiScale();
    ++dispatchDepth_;
    const bool chosen = AM_Menu::popup(getMenuPresenter(), vec2{point.x * scale, point.y * scale}, modifiers, menu);
    --dispatchDepth_;
    endPressForMenu();
    afterDispatch();
    return chosen;
}

void AM_ViewMan::afterDispatch() {
    // Only the outermost dispatch shows waiting menus; inner ones leave them in the builder.
    if (dispatchDepth_ != 0)
        return;
    // A menu begun during the dispatch and not shown is shown now; a menu begun while handling
    // that one follows, up to a bound that stops owners that always begin another.
    for (int32_t shown = 0; menuBuilder_.isActive(); ++shown) {
        // Menus 0 to 15 are shown, and a seventeenth is dropped unseen.
        if (shown == 16) {
            AM_STD::logString("AM_ViewMan: menus keep beginning menus, the last one dropped");
            menuBuilder_.clear();
            return;
        }
        // Here the press ends before the menu opens, whereas runMenuWith ends it after the owner
        // has handled the answer.
        endPressForMenu();
        bool chosen = false;
        AM_MenuItem item;
        AM_ViewControl* owner = nullptr;
        int32_t tag = 0;
        presentBuiltMenu(currentModifiers(), chosen, item, owner, tag);
        if (owner != nullptr) {
            ++dispatchDepth_;
            owner->handleMenuCommand(chosen ? item.command : 0, tag, chosen, item);
            --dispatchDepth_;
        }
    }
}

void AM_ViewMan::addGraphicsMenu(int32_t subMenu, int32_t kind, const AM_Graphic* current) {
    // Folder 0 and folders without a listed name stay in the given sub-menu; each listed folder
    // gets its own sub-menu, made with its first graphic.
    std::map<int32_t, int32_t> folderMenus;
    // The position in skinGraphics_ becomes the command's argument, so an answer maps back to its
    // graphic only while the list is unchanged. Indices stop at 0x7FFE.
    for (size_t index = 0; index < skinGraphics_.size() && index < 0x7FFF; ++index) {
        AM_Graphic* graphic = skinGraphics_[index];
        const auto source = skinRecord_.graphicSources.find(graphic);
        // A graphic without a recorded source counts as folder 0 and so goes straight into
        // subMenu.
        const int32_t folder = source != skinRecord_.graphicSources.end() ? source->second.path : 0;
        int32_t target = subMenu;
        const auto name = imageSubFolders_.find(folder);
        if (folder != 0 && name != imageSubFolders_.end()) {
            // emplace succeeds only for a folder's first graphic, which then creates the sub-menu.
            // If that fails, the negative value stays in the map, and the folder's later graphics
            // are skipped without another try.
            auto [at, added] = folderMenus.emplace(folder, -1);
            if (added)
                at->second = addSubMenu(subMenu, name->second.c_str(), nullptr);
            if (at->second < 0)
                continue;
            target = at->second;
        }
        addMenuItem(target, AM_MenuCommand::make(kind, int32_t(index)), graphic->getName(), graphic,
                    AM_MenuFlags::kCopyText | AM_MenuFlags::kCheckable | (graphic == current ? AM_MenuFlags::kChecked : 0), nullptr);
    }
}
