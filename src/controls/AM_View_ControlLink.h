#pragma once
// An overlay (type "ControlLink") that couples two controls under it, typically two knobs or
// sliders: every mouse action on the link goes to both, optionally with the first moving the
// opposite way, so one gesture moves two parameters. It keeps out of the way of the linked
// controls' matrix spots. The links are not owned: a linked control that is destroyed leaves the
// link, which goes on with the other. GUI thread only.
#include <cstdint>
#include <vector>

#include "gui/AM_ViewControl.h"

class AM_View_ControlLink : public AM_ViewControl {
public:
    enum GraphicSlot : int32_t { kBackground = 0, kActiveState = 1 };

    AM_View_ControlLink(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool mouseEnter(vec2 point) override;
    void mouseLeave() override;
    void onTimer() override;
    void draw(AM_Context& context) override;
    void drawMidiLearnState(AM_Context& context) override;
    AM_ViewControl* getControlInPoint(vec2 point) override;
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    // The edit menu: the base's entries and the sub-menus "Linked Control 1" and "Linked Control
    // 2", which list every knob, slider and rotary switch; choosing one links it.
    bool buildContextMenu(vec2 point, bool topLevel) override;
    // The lock entry locks or unlocks the parameters of the menu and redraws both controls.
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    // The right-click menu: lock, MIDI learn and wheel raster for the "Knob Value" or "Slider
    // Value" parameters of the linked knobs and sliders, by long name.
    void buildParameterMenu(int32_t subMenu = 0) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;

    // The control under the link's centre (the link itself left out).
    virtual AM_ViewControl* findUnderlyingControl();

    void setLinkedControl(int32_t which, AM_ViewControl* control);
    AM_ViewControl* getLinkedControl(int32_t which) const { return which == 1 ? link1_ : which == 2 ? link2_ : nullptr; }
    void setSwitchProportional(bool on) { switchProportionalCtrl_ = on; }
    bool isPressed() const { return pressed_; }

private:
    // Whether the point lies on the matrix spot of each linked control.
    void spotTest(vec2 point);

    AM_ViewControl* link1_ = nullptr;
    AM_ViewControl* link2_ = nullptr;
    vec2 mouseDownPoint_{}, lastPoint_{};
    bool rightClickActive_ = false, pressed_ = false, inverted_ = false, probing_ = false;
    bool spotHit1_ = false, spotHit2_ = false;
    int32_t highlightCountdown_ = 0;
    int32_t linkMenu1_ = -1, linkMenu2_ = -1;  // the sub-menus of the last edit menu
    bool isMidiLearnable_ = true, switchProportionalCtrl_ = false, forwardRightClick_ = false;
};
