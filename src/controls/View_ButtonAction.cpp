/*
 * Links buttons to actions by plain pointers and keeps those links valid while controls come and
 * go. Clients enter a process-wide list when built, so a dying provider can strike its actions
 * from each of them before deleting them. Links arrive through a script line, a menu toggle or a
 * direct add, and the writer turns them back into script lines. Running walks a copy of the links
 * and checks each one against the live list first.
 */
#include "controls/View_ButtonAction.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "foundation/AM_Log.h"
#include "gui/AM_GuiObject.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"

namespace {

// A function-local static is built on first use, so a client constructed during static
// initialisation still finds a working list.
std::vector<View_ButtonActionClient*>& clients() {
    static std::vector<View_ButtonActionClient*> all;
    return all;
}

std::string cut(std::string_view text) { return std::string(text.substr(0, View_ButtonActionClient::kNameLimit)); }

void collect(AM_ViewControl* control, std::vector<View_ButtonAction*>& actions) {
    if (control == nullptr)
        return;
    if (View_AbstractButtonActionProvider* provider = control->getButtonActionProvider())
        provider->getButtonActions(actions);
}

}  // namespace

// ---- action

View_ButtonAction::View_ButtonAction(View_AbstractButtonActionProvider* provider, const char* text, bool useTypeName)
    : provider_(provider), useTypeName_(useTypeName) {
    setActionText(text);
}

// With type name "Osc", instance name "Osc 2" and text "Reset", the label is "Osc:Reset" when the
// flag is set and "Osc 2:Reset" when it is not. Without a provider it is ":Reset". The label is a
// snapshot: a later rename of the provider shows only after another call.
void View_ButtonAction::setActionText(const char* text) {
    text_ = text != nullptr ? text : "";
    const char* owner = provider_ == nullptr ? "" : useTypeName_ ? provider_->getProviderTypeName() : provider_->getProviderName();
    label_ = std::string(owner != nullptr ? owner : "") + ":" + text_;
}

// ---- provider

View_AbstractButtonActionProvider::~View_AbstractButtonActionProvider() {
    // Must come before the deletes: forgetProvider reads the provider pointer out of each linked
    // action, so the actions have to be alive still.
    View_ButtonActionClient::forgetProvider(this);
    for (View_ButtonAction* action : actions_)
        delete action;
}

// Appends without clearing, so a caller can gather several providers in one list. The pointers
// stay owned by the provider.
void View_AbstractButtonActionProvider::getButtonActions(std::vector<View_ButtonAction*>& list) {
    list.insert(list.end(), actions_.begin(), actions_.end());
}

// ---- client

View_ButtonActionClient::View_ButtonActionClient() { clients().push_back(this); }

View_ButtonActionClient::~View_ButtonActionClient() { std::erase(clients(), this); }

void View_ButtonActionClient::forgetProvider(const View_AbstractButtonActionProvider* provider) {
    // Only addresses are compared, which keeps this usable from the provider's destructor, where
    // its virtual name methods can no longer be called.
    for (View_ButtonActionClient* client : clients())
        std::erase_if(client->clientActions_, [provider](const View_ButtonAction* a) { return a->getProvider() == provider; });
}

void View_ButtonActionClient::addButtonAction(View_ButtonAction* action) {
    if (action != nullptr)
        clientActions_.push_back(action);
}

bool View_ButtonActionClient::holdsAction(const View_ButtonAction* action) const {
    return std::find(clientActions_.begin(), clientActions_.end(), action) != clientActions_.end();
}

void View_ButtonActionClient::setButtonActionProperty(const char* name, const char* value, AM_ViewMan* viewMan) {
    if (name == nullptr || value == nullptr || std::strcmp(name, "buttonAction") != 0)
        return;
    const std::string_view all(value);
    // The first "->" splits the line: in "Osc->Reset" it is found at 3, so the provider is "Osc"
    // and the text starts at 5 with "Reset".
    const size_t delimiter = all.find("->");
    if (delimiter == std::string_view::npos) {
        AM_STD::log("View_ButtonActionClient::setButtonActionProperty no delimiter '->' found, will ignore: %s", value);
        return;
    }
    const std::string providerName = cut(all.substr(0, delimiter));
    const std::string actionText = cut(all.substr(delimiter + 2));
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    // The cast also drops a found object that is not a view control, which then counts as not
    // found.
    auto* provider = dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, providerName.c_str()));
    if (provider == nullptr) {
        AM_STD::log("Okay.. provider control with name %s totally not found..", providerName.c_str());
        return;
    }
    std::vector<View_ButtonAction*> actions;
    collect(provider, actions);
    // No break after a match: two actions of the provider with the same text are both linked.
    for (View_ButtonAction* action : actions)
        if (action->getText() == actionText) {
            addButtonAction(action);
            AM_STD::logString("yo, action found");
        }
}

void View_ButtonActionClient::writeButtonActionProperties(AM_LayoutWriter& w) {
    for (View_ButtonAction* action : clientActions_) {
        const char* providerName = action->getProvider() != nullptr ? action->getProvider()->getProviderName() : "";
        const std::string provider = providerName != nullptr ? providerName : "";
        // Reading splits at the first "->", so a name containing one would come back as a
        // different pair. Such a link is logged and left out, and the remaining links are still
        // written.
        if (provider.find("->") != std::string::npos || action->getText().find("->") != std::string::npos) {
            AM_STD::logString("ERROR! And the lord said: You shall not use \"->\" in your action or control names for that "
                              "will be see as a separator in the script file! Now go forth and multiply..");
            AM_STD::log("provider: %s", provider.c_str());
            AM_STD::log("provider: %s", action->getText().c_str());
            continue;
        }
        w.add("\nPROPERTY control='%s' name='buttonAction' id='0' value='%s->%s'", w.clean(getClientName(), nullptr).c_str(),
              w.clean(provider.c_str(), nullptr).c_str(), w.clean(action->getText().c_str(), nullptr).c_str());
    }
}

void View_ButtonActionClient::addActionMenuEntries(AM_MenuBuilder& menu, int32_t subMenu, int32_t command, AM_ViewControl* control,
                                                   std::vector<View_ButtonAction*>& listed) {
    View_AbstractButtonActionProvider* provider = control != nullptr ? control->getButtonActionProvider() : nullptr;
    if (provider == nullptr)
        return;
    const char* own = getClientName();
    const char* providerName = provider->getProviderName();
    // A client that is itself a provider does not offer its own actions; the two are matched by
    // name, not by address.
    if (own != nullptr && providerName != nullptr && std::strcmp(own, providerName) == 0)
        return;
    std::vector<View_ButtonAction*> actions;
    provider->getButtonActions(actions);
    for (View_ButtonAction* a : actions) {
        // Two providers of type "Osc" named "Osc 1" and "Osc 2" both publish "Reset". If the
        // action uses the type name, the second is a duplicate, as both labels would read
        // "Osc:Reset". If it uses the instance name, both are listed. Equal instance names with
        // equal texts are duplicates either way.
        const bool duplicate = std::any_of(listed.begin(), listed.end(), [a](const View_ButtonAction* b) {
            if (b->getText() != a->getText() || a->getProvider() == nullptr || b->getProvider() == nullptr)
                return false;
            const bool sameType = std::strcmp(a->getProvider()->getProviderTypeName(), b->getProvider()->getProviderTypeName()) == 0;
            const bool sameName = std::strcmp(a->getProvider()->getProviderName(), b->getProvider()->getProviderName()) == 0;
            return (a->usesTypeName() && sameType) || sameName;
        });
        if (duplicate)
            continue;
        listed.push_back(a);
        // Rebuilds the label from the provider's present name, which may have changed since the
        // action was made.
        a->setActionText(a->getText().c_str());
        const int32_t flags = AM_MenuFlags::kCheckable | (holdsAction(a) ? AM_MenuFlags::kChecked : 0);
        menu.addMenuItem(subMenu, command, a->getLabel().c_str(), a, flags, a);
    }
}

void View_ButtonActionClient::addAllActionMenuEntries(AM_MenuBuilder& menu, int32_t subMenu, int32_t command, AM_ViewControl* root) {
    // Shared by all the calls below, so duplicates are caught across the whole tree and the first
    // control visited wins.
    std::vector<View_ButtonAction*> listed;
    // The tree from the root: an object, its children, then its next sibling.
    for (AM_ViewControl* c = root; c != nullptr; c = c->getNextControl())
        c->forEachControl([&](AM_GuiObject& o) {
            if (auto* control = dynamic_cast<AM_ViewControl*>(&o))
                addActionMenuEntries(menu, subMenu, command, control, listed);
        });
}

void View_ButtonActionClient::toggleButtonAction(View_ButtonAction* action) {
    // Removes one occurrence only: an action linked twice stays linked, and checked in the menu,
    // after one toggle. A null action is not found and is then ignored by addButtonAction.
    const auto it = std::find(clientActions_.begin(), clientActions_.end(), action);
    if (it != clientActions_.end())
        clientActions_.erase(it);
    else
        addButtonAction(action);
}

void View_ButtonActionClient::runButtonActions() {
    // Copy: an action may change the list.
    const std::vector<View_ButtonAction*> actions = clientActions_;
    // An earlier action may have deleted a later one's provider. The pointer in the copy then
    // dangles, but it has left the live list, so it is compared and never dereferenced.
    for (View_ButtonAction* action : actions)
        if (holdsAction(action))
            action->execute(this);
}
