#pragma once
// Pop-up menus of the editor: the builder that controls fill while they handle a press or a
// context click, the model of a built menu that a presenter shows, and the presenter that answers
// from a queue when there is no display. GUI thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "render/AM_Geometry.h"

class AM_ViewControl;

// Flag bits of a menu entry.
namespace AM_MenuFlags {
inline constexpr int32_t kSubMenu = 0x10000;
inline constexpr int32_t kCheckable = 0x20000;
inline constexpr int32_t kChecked = 0x40000;
inline constexpr int32_t kSeparator = 0x80000;
inline constexpr int32_t kCopyText = 0x100000;
inline constexpr int32_t kHiddenWithControl = 0x200000;  // left out while Control is held
inline constexpr int32_t kGreyed = 0x400000;
inline constexpr int32_t kOnlyWithControl = 0x800000;    // shown only while Control is held
}  // namespace AM_MenuFlags

// A command word: the kind in the low 16 bits, a signed argument (an index) in the high 16.
namespace AM_MenuCommand {
constexpr int32_t make(int32_t kind, int32_t argument) {
    return int32_t((uint32_t(argument) << 16) | (uint32_t(kind) & 0xFFFFu));
}
constexpr int32_t kind(int32_t command) { return command & 0xFFFF; }
constexpr int32_t argument(int32_t command) { return command >> 16; }  // arithmetic: keeps the sign
}  // namespace AM_MenuCommand

// The tag of a control's own context menu; ordinary menus have tag 0.
inline constexpr int32_t kContextMenuTag = 0x7FFFFFFF;

// An entry as the owner's handleMenuCommand receives it.
struct AM_MenuItem {
    std::string text;
    int32_t flags = 0;
    int32_t command = 0;
    void* data = nullptr;
    void* object = nullptr;
    int32_t subMenu = -1;  // the sub-menu this entry opens (flag kSubMenu), else -1
};

// A built menu as a presenter shows it. Ids are the builder's entry indices.
struct AM_MenuModel {
    struct Node {
        std::string text;
        int32_t flags = 0;
        int32_t id = -1;
        std::vector<Node> children;  // of a sub-menu entry
    };
    std::vector<Node> items;
};

class AM_MenuPresenter {
public:
    virtual ~AM_MenuPresenter() = default;
    // Shows the menu at the device point and answers the chosen id, or -1.
    virtual int32_t present(const AM_MenuModel& model, vec2 devicePoint, int32_t modifiers) = 0;
};

// Answers menus without a display from a queue of item paths ("Font/DejaVuSans-Bold": the texts
// from the top level down) or ids; -1 when the queue is empty or the answer names no entry that
// can be chosen (a sub-menu, a separator or a greyed entry), with a log line.
class AM_HeadlessMenuAnswers : public AM_MenuPresenter {
public:
    void queueChoice(std::string path) { answers_.emplace_back(std::move(path)); }
    void queueChoice(int32_t id) { answers_.emplace_back(id); }
    void queueCancel() { answers_.emplace_back(int32_t(-1)); }
    int32_t present(const AM_MenuModel& model, vec2 devicePoint, int32_t modifiers) override;

    int32_t presentCount() const { return presentCount_; }
    const AM_MenuModel& lastModel() const { return last_; }
    size_t queuedCount() const { return answers_.size(); }

private:
    std::deque<std::variant<int32_t, std::string>> answers_;
    AM_MenuModel last_;
    int32_t presentCount_ = 0;
};

// The menu a control builds between beginMenu and the show. Sub-menu 0 is the top level.
class AM_MenuBuilder {
public:
    static constexpr int32_t kMaximumItems = 8191;
    static constexpr int32_t kMaximumSubMenus = 255;

    // Starts a menu owned by the control (null: no owner); drops one begun before.
    void begin(AM_ViewControl* owner, vec2 point, int32_t tag);
    void clear();
    bool isActive() const { return active_; }
    AM_ViewControl* getOwner() const { return owner_; }
    vec2 getPoint() const { return point_; }
    int32_t getTag() const { return tag_; }

    // Appends an entry to the sub-menu and answers its index; a separator right after a
    // separator is dropped and answers 0; -1 with a log line past the limit, for an unknown
    // sub-menu or without begin. An entry whose data is null takes the object as its data.
    int32_t addMenuItem(int32_t subMenu, int32_t command, const char* text, void* object, int32_t flags, void* data);
    int32_t addMenuItem(int32_t subMenu, int32_t command, const char* text, int32_t flags, void* data) {
        return addMenuItem(subMenu, command, text, nullptr, flags, data);
    }
    // Appends a sub-menu entry to the parent and answers the new sub-menu's index (-1 as above).
    // The title is always copied.
    int32_t addSubMenu(int32_t parent, const char* title, void* object, bool copyTitle = true);

    int32_t getItemCount() const { return int32_t(items_.size()); }
    int32_t getSubMenuCount() const { return int32_t(subMenus_.size()) - 1; }
    const AM_MenuItem* getItem(int32_t index) const;

    // The menu as shown with these modifiers (Control filters applied).
    AM_MenuModel buildModel(int32_t modifiers) const;
    // Presents the menu; true with the chosen entry when one was chosen.
    bool show(AM_MenuPresenter& presenter, vec2 devicePoint, int32_t modifiers, AM_MenuItem& chosen) const;

private:
    void addNodes(int32_t subMenu, int32_t modifiers, std::vector<AM_MenuModel::Node>& out) const;

    bool active_ = false;
    AM_ViewControl* owner_ = nullptr;
    vec2 point_{};
    int32_t tag_ = 0;
    std::vector<AM_MenuItem> items_;
    std::vector<std::vector<int32_t>> subMenus_;  // entry indices of each sub-menu
    bool warnedItems_ = false, warnedSubMenus_ = false;
};

// Menus of actions built as objects (the editor's own pop-ups): each action runs its function
// object when it is chosen, after the menu has closed.
class AM_ViewMan;

namespace AM_Menu {

class Menu;

class Item {
public:
    Item(std::string text, int32_t flags) : text_(std::move(text)), flags_(flags) {}
    virtual ~Item() = default;
    const std::string& getText() const { return text_; }
    int32_t getFlags() const { return flags_; }
    void setFlags(int32_t flags) { flags_ = flags; }
    // The sub-menu this entry opens, or null.
    virtual Menu* getSubMenu() { return nullptr; }

private:
    std::string text_;
    int32_t flags_;
};

class Action : public Item {
public:
    Action(std::string text, std::function<void()> callback, int32_t flags)
        : Item(std::move(text), flags), callback_(std::move(callback)) {}
    void trigger() const {
        if (callback_)
            callback_();
    }

private:
    std::function<void()> callback_;
};

class Menu {
public:
    Menu(AM_ViewMan* owner, vec2 point, std::string title = {}) : owner_(owner), point_(point), title_(std::move(title)) {}
    Menu(Menu&& other) noexcept = default;
    Menu& operator=(Menu&& other) noexcept = default;
    ~Menu() = default;

    // Flags: kCheckable, kChecked, kGreyed.
    Action* addAction(std::string text, std::function<void()> callback, int32_t flags = 0);
    void addSeparator();
    // An action with the item's text and flags.
    Action* insertItem(const Item& item, std::function<void()> callback);
    Menu* addSubMenu(std::string title);
    // An alternative to the previous action: shown in its place while Control is held.
    Action* findAction(Action* previous, std::string text, std::function<void()> callback);

    const std::string& getTitle() const { return title_; }
    AM_ViewMan* getOwner() const { return owner_; }
    vec2 getPoint() const { return point_; }
    int32_t getItemCount() const { return int32_t(items_.size()); }
    Item* getItem(int32_t index) const;

    // Appends the entries to the builder's sub-menu; actions[entry index] is each entry's action.
    void appendTo(AM_MenuBuilder& builder, int32_t subMenu, std::vector<const Action*>& actions) const;

private:
    class SubMenuItem;
    AM_ViewMan* owner_ = nullptr;
    vec2 point_{};
    std::string title_;
    std::vector<std::unique_ptr<Item>> items_;
};

// Shows the menu (without owner) and runs the chosen action once the menu has closed; true when
// an action was chosen.
bool popup(AM_MenuPresenter& presenter, vec2 devicePoint, int32_t modifiers, const Menu& menu);

}  // namespace AM_Menu

// A complete menu waiting in the value record of a parameter whose flags have 0x800 or 0x4.
// Whoever fills the record keeps the menu object and sets the flag; a control that shows the
// menu takes its entries out and clears the flag. GUI thread only.
struct AM_PendingMenuRecord {
    int32_t pending = 0;
    AM_Menu::Menu* menu = nullptr;
};

namespace AM_Menu {

// The waiting menu's entries, title and place; the record's menu is left empty (same title and
// place) and its flag cleared. Nothing for a null record, one without the flag or without a menu
// (the flag is cleared then too).
std::optional<Menu> takePendingMenu(AM_PendingMenuRecord* record);

}  // namespace AM_Menu
