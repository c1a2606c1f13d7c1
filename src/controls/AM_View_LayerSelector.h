#pragma once
// Tabs that switch the visible layer of up to eight client panes (type "LayerSelector"), each
// tab named after a layer of the first pane; the selection can follow an integer parameter and
// be remembered as the preference "default" of a group named after the control. And
// LayerSelectionExtension, with which another control (the slider) drives the layers of up to
// eight panes from its own value. Panes are not owned: one that is destroyed leaves every slot.
// GUI thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/AM_ViewControl.h"

class AM_View_Pane;

class LayerSelectionExtension {
public:
    static constexpr int32_t kMaximumPanes = 8;

    // An index 1..7 while slot 0 holds a pane stores the pane there (false, limits unchanged).
    // Otherwise null clears every slot, an attached pane is removed, a new one takes the first
    // free slot (false when none is free); the limits follow (true).
    bool attach(AM_View_Pane* pane, int32_t index);
    // The smallest layer count of the attached panes (at most 32) less one, or 0 without panes;
    // a current layer above it comes down to it and is applied.
    void updateLimits();
    // Switches every attached pane that has the current layer to it.
    void applyLayer();
    // A pane that goes: every slot that holds it is cleared and the limits follow.
    void paneDestroyed(const AM_ViewControl* pane);

    AM_View_Pane* getPane(int32_t slot) const { return slot >= 0 && slot < kMaximumPanes ? panes_[size_t(slot)] : nullptr; }
    int32_t getMaximumLayer() const { return maximumLayer_; }
    int32_t getCurrentLayer() const { return currentLayer_; }
    void setCurrentLayer(int32_t layer) { currentLayer_ = layer; }

private:
    std::array<AM_View_Pane*, kMaximumPanes> panes_{};
    int32_t maximumLayer_ = 0;
    int32_t currentLayer_ = 0;
};

class AM_View_LayerSelector : public AM_ViewControl {
public:
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kText = 2, kBackgroundHilite = 3, kTextHilite = 4 };
    enum GraphicSlot : int32_t { kSelectorBackground = 0, kSelectorForeGround = 1 };
    static constexpr int32_t kMaximumPanes = 8;
    // The command kind of the selector's own entries and their arguments: the edit menu's
    // switches, and "Set as Default View" of the ordinary menu.
    static constexpr int32_t kSwitchCommand = 5;
    static constexpr int32_t kSkipSelectedSwitch = 1, kVerticalSwitch = 2, kScrollingSwitch = 3;
    static constexpr int32_t kSetAsDefaultView = 1;

    AM_View_LayerSelector(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override { mouseDown(point, modifiers); }
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    // The edit menu: the base's entries, "Attach Pane" (every pane of two layers or more) and
    // the switches "scrolling", "vertical" and "skip selected".
    bool buildContextMenu(vec2 point, bool topLevel) override;
    // The edit menu's entries, and "Set as Default View", which stores the first pane's layer
    // as the preference "default" of the group named after the selector.
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;

    // Selects the first layer of the first pane with that name; false without a pane or a match.
    virtual bool selectByName(const char* text);
    // See the class comment of LayerSelectionExtension::attach; here without the limits, and a
    // new pane is switched to the selected layer.
    virtual void attachPane(AM_View_Pane* pane, int32_t index);
    virtual bool isThroughMidiLearn() const { return throughMidiLearn_; }

    AM_View_Pane* getPane(int32_t slot) const { return slot >= 0 && slot < kMaximumPanes ? panes_[size_t(slot)] : nullptr; }
    float getSelectorValue() const { return value_; }
    void setSkipSelected(bool on) { skipSelected_ = on; }
    void setVertical(bool on) { vertical_ = on; }
    void setScrolling(bool on) { scrolling_ = on; }
    void setAlwaysSyncToPrefs(bool on) { alwaysSyncToPrefs_ = on; }
    bool isSkipSelected() const { return skipSelected_; }
    bool isVertical() const { return vertical_; }
    bool isScrolling() const { return scrolling_; }
    bool isUnsetDefaultMode() const { return unsetDefault_; }

private:
    void switchPanes(int32_t layer);
    void setValue(float value);
    bool preferenceDriven() const;
    void storeCurrentLayer();

    float minimum_ = 0.0f, maximum_ = 16.0f, default_ = 0.0f, value_ = 0.0f;
    bool unsetDefault_ = false, skipSelected_ = false, vertical_ = false, scrolling_ = false;
    bool throughMidiLearn_ = false, alwaysSyncToPrefs_ = false;
    std::vector<std::string> valueNames_;
    std::array<AM_View_Pane*, kMaximumPanes> panes_{};
};
