/*
 * Builds pop-up menus, hands them to a presenter and turns the id it answers back into an entry or
 * an action. The builder keeps its entries in one flat vector and each sub-menu as a list of
 * indices into it, so an entry's index doubles as its id. Entries tied to the Control key are
 * filtered while the model is built, which leaves the ids unchanged. Menus of action objects are
 * copied into a temporary builder, with a parallel vector leading from id to action.
 */
#include "gui/AM_Menu.h"

#include "foundation/AM_Log.h"
#include "platform/AM_EditorWindow.h"

// ---- builder

void AM_MenuBuilder::begin(AM_ViewControl* owner, vec2 point, int32_t tag) {
    clear();
    active_ = true;
    owner_ = owner;
    point_ = point;
    tag_ = tag;
    // Index 0 must exist before the first entry is added, since addMenuItem refuses a sub-menu
    // index outside this vector.
    subMenus_.emplace_back();  // the top level
}

void AM_MenuBuilder::clear() {
    active_ = false;
    owner_ = nullptr;
    point_ = vec2{};
    tag_ = 0;
    items_.clear();
    subMenus_.clear();
    // Resetting these lets the next menu log each limit warning once again.
    warnedItems_ = warnedSubMenus_ = false;
}

int32_t AM_MenuBuilder::addMenuItem(int32_t subMenu, int32_t command, const char* text, void* object, int32_t flags,
                                    void* data) {
    if (!active_) {
        AM_STD::logString("AM_ViewMan::addMenuItem without beginMenu");
        return -1;
    }
    if (subMenu < 0 || subMenu >= int32_t(subMenus_.size())) {
        AM_STD::log("AM_ViewMan::addMenuItem: no sub-menu %d", subMenu);
        return -1;
    }
    std::vector<int32_t>& entries = subMenus_[size_t(subMenu)];
    const bool separator = (flags & AM_MenuFlags::kSeparator) != 0;
    // Compares with the last entry of the same sub-menu only. The 0 answered here adds nothing,
    // yet it is also the index of the first entry; appendTo has to tell the two apart.
    if (separator && !entries.empty() && (items_[size_t(entries.back())].flags & AM_MenuFlags::kSeparator) != 0)
        return 0;
    if (int32_t(items_.size()) >= kMaximumItems) {
        if (!warnedItems_)
            AM_STD::logString("WARNING: more than max MenuItems!");
        warnedItems_ = true;
        return -1;
    }
    AM_MenuItem item;
    item.text = separator ? "-" : (text != nullptr ? text : "");
    item.flags = flags;
    item.command = command;
    item.object = object;
    item.data = data != nullptr ? data : object;
    entries.push_back(int32_t(items_.size()));
    items_.push_back(std::move(item));
    return int32_t(items_.size()) - 1;
}

int32_t AM_MenuBuilder::addSubMenu(int32_t parent, const char* title, void* object, bool) {
    if (active_ && getSubMenuCount() >= kMaximumSubMenus) {
        if (!warnedSubMenus_)
            AM_STD::logString("WARNING: more than max SubMenus!");
        warnedSubMenus_ = true;
        return -1;
    }
    // The entry goes in first, so a refusal leaves no sub-menu list without an entry that opens
    // it. The first sub-menu gets index 1, because the top level already takes 0.
    const int32_t entry = addMenuItem(parent, 0, title, object, AM_MenuFlags::kSubMenu, nullptr);
    if (entry < 0)
        return -1;
    items_[size_t(entry)].subMenu = int32_t(subMenus_.size());
    subMenus_.emplace_back();
    return int32_t(subMenus_.size()) - 1;
}

const AM_MenuItem* AM_MenuBuilder::getItem(int32_t index) const {
    return index >= 0 && index < int32_t(items_.size()) ? &items_[size_t(index)] : nullptr;
}

void AM_MenuBuilder::addNodes(int32_t subMenu, int32_t modifiers, std::vector<AM_MenuModel::Node>& out) const {
    // A negative value such as -1 has the Control bit set in two's complement, so the sign test
    // makes it count as Control not held.
    const bool control = modifiers >= 0 && (modifiers & AM_Platform::kModifierControl) != 0;
    for (const int32_t index : subMenus_[size_t(subMenu)]) {
        const AM_MenuItem& item = items_[size_t(index)];
        if ((control && (item.flags & AM_MenuFlags::kHiddenWithControl) != 0) ||
            (!control && (item.flags & AM_MenuFlags::kOnlyWithControl) != 0))
            continue;
        AM_MenuModel::Node node;
        node.text = item.text;
        node.flags = item.flags;
        // The id is the index in items_, not the position shown: if entry 1 of three is filtered
        // out, the others keep ids 0 and 2.
        node.id = index;
        // Ordinary entries hold -1. Index 0 is the top level, and descending into it from an entry
        // would recurse without end.
        if (item.subMenu > 0)
            addNodes(item.subMenu, modifiers, node.children);
        out.push_back(std::move(node));
    }
}

AM_MenuModel AM_MenuBuilder::buildModel(int32_t modifiers) const {
    AM_MenuModel model;
    if (!subMenus_.empty())
        addNodes(0, modifiers, model.items);
    return model;
}

bool AM_MenuBuilder::show(AM_MenuPresenter& presenter, vec2 devicePoint, int32_t modifiers, AM_MenuItem& chosen) const {
    if (!active_) {
        AM_STD::logString("AM_ViewMan::runMenu without beginMenu");
        return false;
    }
    const int32_t id = presenter.present(buildModel(modifiers), devicePoint, modifiers);
    // getItem answers null for -1 and for ids out of range, so a cancelled menu leaves chosen
    // untouched.
    const AM_MenuItem* item = getItem(id);
    if (item == nullptr || (item->flags & (AM_MenuFlags::kSubMenu | AM_MenuFlags::kSeparator | AM_MenuFlags::kGreyed)) != 0)
        return false;
    chosen = *item;
    return true;
}

// ---- headless answers

namespace {

const AM_MenuModel::Node* findId(const std::vector<AM_MenuModel::Node>& nodes, int32_t id) {
    for (const AM_MenuModel::Node& node : nodes) {
        if (node.id == id)
            return &node;
        if (const AM_MenuModel::Node* inner = findId(node.children, id))
            return inner;
    }
    return nullptr;
}

const AM_MenuModel::Node* findPath(const std::vector<AM_MenuModel::Node>& nodes, const std::string& path) {
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    for (const AM_MenuModel::Node& node : nodes) {
        if (node.text != head)
            continue;
        // The last part of the path takes the first entry with that text, whatever its flags;
        // present checks whether it can be chosen. With parts left, a sub-menu that lacks the rest
        // does not end the search, and a later one of the same title is tried.
        if (slash == std::string::npos)
            return &node;
        if ((node.flags & AM_MenuFlags::kSubMenu) != 0)
            if (const AM_MenuModel::Node* inner = findPath(node.children, path.substr(slash + 1)))
                return inner;
    }
    return nullptr;
}

}  // namespace

int32_t AM_HeadlessMenuAnswers::present(const AM_MenuModel& model, vec2, int32_t) {
    ++presentCount_;
    // Recorded before the queue is looked at, so lastModel also shows menus that were cancelled or
    // had no answer queued.
    last_ = model;
    if (answers_.empty())
        return -1;
    const auto answer = std::move(answers_.front());
    // An answer is used up even when it matches nothing, so the next menu gets the next answer.
    answers_.pop_front();
    const AM_MenuModel::Node* node = nullptr;
    std::string asked;
    if (const int32_t* id = std::get_if<int32_t>(&answer)) {
        if (*id < 0)
            return -1;
        node = findId(model.items, *id);
        asked = std::to_string(*id);
    } else {
        asked = std::get<std::string>(answer);
        node = findPath(model.items, asked);
    }
    if (node == nullptr || (node->flags & (AM_MenuFlags::kSubMenu | AM_MenuFlags::kSeparator | AM_MenuFlags::kGreyed)) != 0) {
        AM_STD::log("AM_HeadlessMenuAnswers: no entry to choose for '%s'", asked.c_str());
        return -1;
    }
    return node->id;
}

// ---- menus of actions

namespace AM_Menu {

class Menu::SubMenuItem : public Item {
public:
    // The base takes a copy of the title before the member initializer moves it; bases are
    // initialized first.
    explicit SubMenuItem(std::string title) : Item(title, AM_MenuFlags::kSubMenu), menu_(nullptr, vec2{}, std::move(title)) {}
    Menu* getSubMenu() override { return &menu_; }

private:
    Menu menu_;
};

Action* Menu::addAction(std::string text, std::function<void()> callback, int32_t flags) {
    auto action = std::make_unique<Action>(std::move(text), std::move(callback), flags);
    // The item lives on the heap, so this pointer stays good while items_ grows or the menu is
    // moved, for as long as the item exists.
    Action* result = action.get();
    items_.push_back(std::move(action));
    return result;
}

void Menu::addSeparator() { items_.push_back(std::make_unique<Item>("-", AM_MenuFlags::kSeparator)); }

Action* Menu::insertItem(const Item& item, std::function<void()> callback) {
    // The new entry is a plain action that opens nothing, and popup would refuse to run it if the
    // sub-menu flag were kept.
    return addAction(item.getText(), std::move(callback), item.getFlags() & ~AM_MenuFlags::kSubMenu);
}

Menu* Menu::addSubMenu(std::string title) {
    auto item = std::make_unique<SubMenuItem>(std::move(title));
    Menu* result = item->getSubMenu();
    items_.push_back(std::move(item));
    return result;
}

// Adds an entry rather than searching for one. Both actions stay in the list with opposite Control
// flags, and addNodes picks one. The checked and greyed state is copied once, so later changes to
// the previous action do not carry over.
Action* Menu::findAction(Action* previous, std::string text, std::function<void()> callback) {
    int32_t flags = 0;
    if (previous != nullptr) {
        previous->setFlags((previous->getFlags() & ~AM_MenuFlags::kOnlyWithControl) | AM_MenuFlags::kHiddenWithControl);
        flags = previous->getFlags() & (AM_MenuFlags::kCheckable | AM_MenuFlags::kChecked | AM_MenuFlags::kGreyed);
    }
    return addAction(std::move(text), std::move(callback), flags | AM_MenuFlags::kOnlyWithControl);
}

Item* Menu::getItem(int32_t index) const {
    return index >= 0 && index < int32_t(items_.size()) ? items_[size_t(index)].get() : nullptr;
}

void Menu::appendTo(AM_MenuBuilder& builder, int32_t subMenu, std::vector<const Action*>& actions) const {
    for (const auto& item : items_) {
        if (Menu* inner = item->getSubMenu()) {
            const int32_t index = builder.addSubMenu(subMenu, item->getText().c_str(), nullptr);
            if (index > 0)
                inner->appendTo(builder, index, actions);
            continue;
        }
        const int32_t entry = builder.addMenuItem(subMenu, 0, item->getText().c_str(), nullptr, item->getFlags(), nullptr);
        // Index 0 is real only while the builder holds one entry. For "Open", separator,
        // separator, the third call answers 0 with two entries present, and skipping it keeps
        // "Open" in actions[0].
        if (entry > 0 || (entry == 0 && builder.getItemCount() == 1)) {
            if (actions.size() <= size_t(entry))
                actions.resize(size_t(entry) + 1, nullptr);
            actions[size_t(entry)] = dynamic_cast<const Action*>(item.get());
        }
    }
}

bool popup(AM_MenuPresenter& presenter, vec2 devicePoint, int32_t modifiers, const Menu& menu) {
    AM_MenuBuilder builder;
    builder.begin(nullptr, devicePoint, 0);
    std::vector<const Action*> actions;
    menu.appendTo(builder, 0, actions);
    const int32_t id = presenter.present(builder.buildModel(modifiers), devicePoint, modifiers);
    const AM_MenuItem* item = builder.getItem(id);
    // The null test comes first and rules out negative ids before the cast. Sub-menu entries are
    // never recorded, so actions can be shorter than the entry list or hold null gaps.
    if (item == nullptr || size_t(id) >= actions.size() || actions[size_t(id)] == nullptr ||
        (item->flags & (AM_MenuFlags::kSeparator | AM_MenuFlags::kGreyed | AM_MenuFlags::kSubMenu)) != 0)
        return false;
    const Action* chosen = actions[size_t(id)];
    builder.clear();  // the menu has closed before the action runs
    // The action belongs to the menu, not to the builder, so clearing the builder leaves it valid;
    // the menu itself must live until the callback returns.
    chosen->trigger();
    return true;
}

std::optional<Menu> takePendingMenu(AM_PendingMenuRecord* record) {
    if (record == nullptr || record->pending == 0)
        return std::nullopt;
    record->pending = 0;
    if (record->menu == nullptr)
        return std::nullopt;
    Menu& source = *record->menu;
    std::optional<Menu> taken(std::in_place, std::move(source));
    // Moving leaves the source's title unspecified, so the source is rebuilt from the taken menu's
    // values. The object stays at its address, and the record's pointer remains usable.
    source = Menu(taken->getOwner(), taken->getPoint(), taken->getTitle());
    return taken;
}

}  // namespace AM_Menu
