#pragma once
// The on/off button of the skin (type "Button On-Off"): bound to a parameter, it can also send
// a view-manager command, run button actions, open the maker's links menu, show whether a pane
// is open, follow a master button, or act as a momentary push button. And the button group
// (type "Radio/Buttongroup"): a column of cells that show and flip single bits of up to eight
// integer parameters.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controls/View_ButtonAction.h"
#include "gui/AM_ViewControl.h"

class AM_MenuBuilder;
struct AM_MenuItem;
class AM_View_MouseDelegate;

class AM_View_Button : public AM_ViewControl, public View_ButtonActionClient {
public:
    enum Port : int32_t { kButtonValue = 0, kMirrorValue = 1, kContextMenu = 2 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kText = 2, kBackgroundHilite = 3, kTextHilite = 4 };
    enum GraphicSlot : int32_t { kButtonBackground = 0, kButtonForeGround = 1, kButtonOn = 2, kButtonOff = 3 };
    static constexpr int32_t kLabelCapacity = 128;

    // One entry of the links menu: its text, and what choosing it does.
    struct LinkEntry {
        enum Kind : int32_t { kWeb, kOpenFile, kOpenFolder, kSeparator, kInstallSoundset };
        std::string text;
        Kind kind = kWeb;
        std::string argument;  // the address (empty: the maker's page) or the path
        bool greyed = false;
    };

    AM_View_Button(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Button() override;

    // Both labels, the push-only flag and the action code (link buttons of the view manager).
    void setupAction(uint32_t actionId, const char* label, bool pushOnly);
    void setClientPane(AM_ViewControl* pane);
    AM_ViewControl* getClientPane() const { return clientPane_; }
    void redrawClientPane();
    void setMaster(AM_View_Button* master) { master_ = master; }
    AM_View_Button* getMaster() const { return master_; }
    void setIsMaster(bool on) { isMaster_ = on; }
    bool isMaster() const { return isMaster_; }
    void setOnValue(float value) { onValue_ = value; invalidate(); }
    float getOnValue() const { return onValue_; }
    float getButtonValue() const { return value_; }
    bool isOn() const;
    void setPushOnly(bool on) { pushOnly_ = on; }
    bool isPushOnly() const { return pushOnly_; }
    int32_t getPushCountdown() const { return pushCountdown_; }
    uint32_t getActionId() const { return actionId_; }
    void setActionId(uint32_t id) { actionId_ = id; }
    void setMouseDelegate(AM_View_MouseDelegate* delegate) { mouseDelegate_ = delegate; }
    const char* getOnLabel() const { return onLabel_; }
    const char* getOffLabel() const { return offLabel_; }
    void setLabels(const char* off, const char* on);
    const std::vector<std::string>& getValueNames() const { return valueNames_; }
    // Whether a child label marked "parentLabel" shows the button's text: the button then draws
    // no label of its own under it.
    bool hasParentLabel() const;

    // The links menu as the '_web' action shows it.
    std::vector<LinkEntry> buildLinkEntries() const;
    void runLinkEntry(const LinkEntry& entry);
    // The user guide in the documentation folder: "<product> user guide.pdf", else the only
    // entry whose name contains "user guide.pdf".
    static std::optional<std::filesystem::path> findUserGuide(const std::filesystem::path& folder, const std::string& product);
    // Fills info line 0 with the module, the parameter and the value name, and publishes it.
    void updateInfoDisplay();

    // ---- client
    const char* getClientName() const override { return getName(); }

    // ---- control
    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseEnter(vec2 point) override;
    void onTimer() override;
    void draw(AM_Context& context) override;
    AM_ViewControl* clone() override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;

    // The button's own entries of its context menu, after the common ones: "Push Only", the
    // "Attach Pane" sub-menu (the tree's panes list themselves), "Button Actions" and "Value To
    // String" (every registered formatter, the port's checked).
    void addButtonMenuEntries(AM_MenuBuilder& menu);
    // A chosen entry of those; false for an entry that is not the button's.
    bool handleButtonMenuItem(const AM_MenuItem& item);
    // Opens the button's own menu (with its name as a greyed header) when topLevel.
    bool buildContextMenu(vec2 point, bool topLevel) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    // Command kinds of the button's menu entries.
    static constexpr int32_t kMenuPushOnly = 0x4201, kMenuToggleAction = 0x4202;

    // The links chosen last (tests and the in-editor menu read them).
    const std::vector<LinkEntry>& getShownLinks() const { return shownLinks_; }

private:
    void broadcastMaster(float value);
    void setButtonParameter(float value);
    void showLinks();

    float minimum_ = 0.0f, maximum_ = 1.0f, parameterDefault_ = 0.0f;
    float value_ = 0.0f;
    float onValue_ = 1.0f;
    char offLabel_[kLabelCapacity] = "Off";
    char onLabel_[kLabelCapacity] = "On";
    bool pushOnly_ = false;
    uint32_t actionId_ = 0;
    AM_ViewControl* clientPane_ = nullptr;
    bool isMaster_ = false;
    AM_View_Button* master_ = nullptr;
    int32_t pushCountdown_ = 0;
    bool paneWatch_ = false;
    std::vector<std::string> valueNames_;
    AM_View_MouseDelegate* mouseDelegate_ = nullptr;
    std::vector<LinkEntry> shownLinks_;
};

class AM_View_Radio : public AM_ViewControl {
public:
    static constexpr int32_t kPorts = 8;
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kText = 2, kBackgroundHilite = 3, kTextHilite = 4 };

    AM_View_Radio(AM_ViewMan* viewMan, const AM_Rect& bounds);

    // The cells: each connected port adds one per set bit of its parameter's maximum.
    struct Cell {
        int32_t port;
        uint32_t bit;  // the bit of the port's value the cell stands for
    };
    std::vector<Cell> cells() const;
    // The cell under the point with the drawn geometry (equal heights), or -1.
    int32_t cellAt(vec2 point) const;
    bool isCellOn(const Cell& cell) const;

    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override { mouseDown(point, modifiers); }
    void draw(AM_Context& context) override;
    // The parameter entries of the port whose cell was right-clicked last (of every port before).
    void buildParameterMenu(int32_t subMenu = 0) override;
    int32_t getMenuPort() const { return menuPort_; }
    // The common entries; the group's own menu, with its name as the header, when topLevel.
    bool buildContextMenu(vec2 point, bool topLevel) override;
    // A menu closed without a choice changes nothing.
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;

private:
    int32_t menuPort_ = -1;
};
