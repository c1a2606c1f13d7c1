#pragma once
// Named actions that controls publish and buttons run: a provider owns its actions, a client
// (a button) keeps references to actions of any providers, runs them in order when pressed, and
// stores its choice in the layout script as "buttonAction" lines "provider->action". Deleting a
// provider takes its actions out of every client. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

class AM_LayoutWriter;
class AM_MenuBuilder;
class AM_ViewControl;
class AM_ViewMan;
class View_AbstractButtonActionProvider;
class View_ButtonActionClient;

class View_ButtonAction {
public:
    View_ButtonAction(View_AbstractButtonActionProvider* provider, const char* text, bool useTypeName);
    virtual ~View_ButtonAction() = default;
    virtual void execute(View_ButtonActionClient* client) = 0;

    // Stores the text and makes the label: the provider's type name (flag set) or instance name,
    // ":" and the text.
    void setActionText(const char* text);
    View_AbstractButtonActionProvider* getProvider() const { return provider_; }
    const std::string& getLabel() const { return label_; }
    const std::string& getText() const { return text_; }
    bool usesTypeName() const { return useTypeName_; }

private:
    View_AbstractButtonActionProvider* provider_;
    std::string label_;
    std::string text_;
    bool useTypeName_;
};

class View_AbstractButtonActionProvider {
public:
    // Deletes its actions after taking them out of every client.
    virtual ~View_AbstractButtonActionProvider();
    virtual void getButtonActions(std::vector<View_ButtonAction*>& list);
    virtual const char* getProviderName() const = 0;
    virtual const char* getProviderTypeName() const = 0;

    // Takes ownership; providers add their actions when they are built.
    void addOwnAction(View_ButtonAction* action) { actions_.push_back(action); }

protected:
    std::vector<View_ButtonAction*> actions_;
};

class View_ButtonActionClient {
public:
    static constexpr size_t kNameLimit = 30;

    View_ButtonActionClient();
    virtual ~View_ButtonActionClient();
    virtual const char* getClientName() const = 0;
    // Appends without a duplicate check.
    virtual void addButtonAction(View_ButtonAction* action);

    // A "buttonAction" PROPERTY line: "provider->text", each side cut to 30 characters; every
    // action of the named provider with exactly that text is added ("yo, action found").
    void setButtonActionProperty(const char* name, const char* value, AM_ViewMan* viewMan);
    void writeButtonActionProperties(AM_LayoutWriter& writer);
    // Adds the actions of one control to the "Button Actions" sub-menu (listed: the actions
    // already in the menu, across calls); command is the menu command of a toggle.
    void addActionMenuEntries(AM_MenuBuilder& menu, int32_t subMenu, int32_t command, AM_ViewControl* control,
                              std::vector<View_ButtonAction*>& listed);
    // The whole sub-menu: every control of the tree in depth-first order.
    void addAllActionMenuEntries(AM_MenuBuilder& menu, int32_t subMenu, int32_t command, AM_ViewControl* root);
    // A chosen menu entry: its first occurrence is removed, or it is appended.
    void toggleButtonAction(View_ButtonAction* action);
    void runButtonActions();
    bool holdsAction(const View_ButtonAction* action) const;

    const std::vector<View_ButtonAction*>& getButtonActionList() const { return clientActions_; }

    // A provider is going: its actions leave every client.
    static void forgetProvider(const View_AbstractButtonActionProvider* provider);

protected:
    std::vector<View_ButtonAction*> clientActions_;
};
