#pragma once
// The skin's stepped rotary switch (type "Rotary Switch") for integer parameters such as mode
// selectors: it turns through whole values by dragging or the wheel, offers the value names as a
// menu, shows the current name in an optional label child, and draws its images over a chosen
// part of their frame strips. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "controls/AM_ControlSupport.h"
#include "gui/AM_ViewControl.h"

class AM_View_KnobInt : public AM_ViewControl {
public:
    enum Port : int32_t { kKnobValue = 0, kModTarget = 1 };
    enum GraphicSlot : int32_t { kKnobBackground = 0, kKnobForeGround = 1, kKnobForePointer = 2 };
    // Parameters with this many values or more get no value menu.
    static constexpr int32_t kMaximumMenuValues = 40;
    // Set again when chosen, even when the value is the current one.
    static constexpr uint32_t kFlagSetAgain = 0x80000000u;
    // The command kind of the value menu's entries (the argument is the index).
    static constexpr int32_t kValueMenuCommand = 23;

    struct MenuEntry {
        std::string text;
        int32_t index;  // counted from the minimum, hidden values included
        bool checked;
    };

    AM_View_KnobInt(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    // Message 190 lists the switch in a menu of linkable controls.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    // Only "Knob Value" moves the switch.
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    // The info line shows the value's text (nothing for a hidden parameter).
    bool mouseEnter(vec2 point) override;
    // A value-menu entry sets that value.
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void writeControl(AM_LayoutWriter& writer) override;

    // The value menu: one entry per value whose name is not "#hidden"; empty without names, an
    // unconnected port or kMaximumMenuValues values or more.
    std::vector<MenuEntry> buildValueMenu() const;
    // The value-menu entry of that index was chosen.
    void chooseMenuValue(int32_t index);
    // The frame the images show, 0..1.
    float frameValue() const;

    int32_t getSwitchValue() const { return value_; }
    void setSteps(bool constSteps, int32_t stepSize) { constSteps_ = constSteps ? 1 : 0; stepSize_ = stepSize; }

private:
    // Sends the value, then shows module, parameter and the value's text on the info line: its
    // name, the "generic" text of a parameter reference, else the number.
    void send(float value);
    void showValueInfo();

    int32_t minimum_ = 0, maximum_ = 100, default_ = 50, value_ = 0;
    std::vector<std::string> valueNames_;
    vec2 mouseDownPoint_{}, lastPoint_{};
    int32_t valueAtMouseDown_ = 0;
    int32_t foreGroundBlend_ = 0, pointerBlend_ = 0;
    int32_t constSteps_ = 1, stepSize_ = 40;
    float angleValue1_ = 0.0f, angleValueN_ = 100.0f;
    AM_ControlSupport::VectorForm vectorForm_;
};
