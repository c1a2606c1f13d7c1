#pragma once
// The skin's rotary knob (type "Knob"): one parameter shown as a turning image (a frame strip, a
// pointer placed on a circle, or both), changed by dragging, the ring around the knob, the wheel,
// a double-click (reset) and typed entry; an optional second "Menu" parameter whose value names
// are offered as a choice. The depth of a modulation-matrix slot on the knob's parameter is drawn
// as an arc. Positions run linearly between the parameter's minimum and maximum; the parameter's
// curve maps them to values. GUI thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_View_ModClient.h"

class AM_View_Knob : public AM_View_ModClient {
public:
    enum Port : int32_t { kKnobValue = 0, kMenu = 1 };
    enum GraphicSlot : int32_t { kKnobBackground = 0, kKnobForeGround = 1, kKnobForePointer = 2 };
    // Points of the modulation arc; longer arcs are drawn with fewer points.
    static constexpr int32_t kArcPoints = 200;
    // The command kind of the choice entries (the argument is the index from the choice minimum);
    // indices 202 and 203 of that kind switch the preference "KeyControl" off and on.
    static constexpr int32_t kChoiceCommand = 5;
    static constexpr int32_t kKeyControlOff = 202, kKeyControlOn = 203;
    // The edit menu's own entries: one kind, the argument says which.
    static constexpr int32_t kEditCommand = 0x4411;
    enum EditEntry : int32_t {
        kEditTouchSelect = 0,
        kEditCustomScale,
        kEditCustomSnap,
        kEditQuantise,
        kEditModulo,
        kEditPointerRadius,
        kEditPointerSize,
    };

    AM_View_Knob(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    // The arrow keys step the value by the mouse step (a tenth of it with Shift), each press one
    // gesture and one undo step; other keys go to the base.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool mouseEnter(vec2 point) override;
    // Typed entry while the choice is active.
    bool canTypeValue() const override;
    // A choice of the "Menu" entries sets port 1; the key-control entries set the preference.
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    // The edit menu: the base's entries, "touchSelect", the "Value To ..." entries that copy the
    // knob's value into a setting, and "Value To String".
    bool buildContextMenu(vec2 point, bool topLevel) override;
    // Message 190 lists the knob in a menu of linkable controls; the rest goes to the base.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool showsParameterValue() const override { return true; }
    void setPortValue(int32_t port, const float* value) override;
    AM_ViewControl* getControlInPoint(vec2 point) override;
    void draw(AM_Context& context) override;
    void drawModulation(AM_Context& context, float depth, int32_t flags, const AM_Colour* colourA, const AM_Colour* colourB) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void writeControl(AM_LayoutWriter& writer) override;

    // The frame fraction 0..1 that the images show for the current position.
    float frameFraction() const;
    // The pointer's angle in radians, 0 straight up, -150 degrees at the minimum.
    float pointerAngle() const { return (frameFraction() - 0.5f) * 300.0f / 360.0f * 6.2831853f; }
    // The position of a point on the ring (the current value in the dead zone at the bottom).
    float angleToValue(vec2 point) const;
    // The angle of a point, degrees from straight down, clockwise, 0..360.
    float ringAngle(vec2 point) const;
    // The points of the modulation arc for a depth (percent) and how many there are.
    int32_t buildArc(float depth, std::array<vec2, kArcPoints>& points) const;
    // Whether the choice ("Menu") is not "none".
    bool isChoiceActive() const { return choiceActive_; }
    const std::string& getChoiceName(int32_t index) const;

    float getValue() const { return value_; }
    float getMinimum() const { return minimum_; }
    float getMaximum() const { return maximum_; }
    float getDefault() const { return default_; }
    float getMouseStep() const { return mouseStep_; }
    void setQuantize(float step, bool modulo) { quantizeStep_ = step; useModulo_ = modulo; }
    void setCustomSnap(float snap) { customSnap_ = snap; }
    void setCustomScale(float scale) { customScale_ = scale; }
    void setRadialExtent(float extent) { radialExtent_ = extent; }
    void setPointerNeedsRotation(bool on) { pointerNeedsRotation_ = on; }
    void setBackgroundNeedsValue(bool on) { backgroundNeedsValue_ = on; }
    bool isTouchSelect() const { return touchSelect_; }
    float getCustomScale() const { return customScale_; }
    float getCustomSnap() const { return customSnap_; }
    float getQuantizeStep() const { return quantizeStep_; }
    bool usesModulo() const { return useModulo_; }
    float getPointerRadius() const { return pointerRadius_; }
    float getPointerSize() const { return pointerSize_; }

    // A knob on a matrix module ("MM..."): message 29 with the module's source wakes its assigner.
    virtual void announceModulationSource();

protected:
    // An edit-menu entry; false for an unknown one.
    bool applyEditCommand(int32_t which);
    // Sends a position (mapped to the parameter through its curve).
    void sendPosition(float position);
    float range() const { return maximum_ - minimum_ != 0.0f ? maximum_ - minimum_ : 1.0f; }
    // Without a usable image: a ring over the 300 degrees, the value's part of it and a pointer,
    // in the skin's default colours.
    void drawPlainForm(AM_Context& context) const;
    // Whether the integer offset of the point from the integer centre lies inside a circle of the
    // radius.
    bool insideCircle(vec2 point, float radius) const;

    float minimum_ = 0.0f, maximum_ = 100.0f, default_ = 50.0f, value_ = 50.0f;
    float choiceMinimum_ = 0.0f, choiceMaximum_ = 16.0f, choiceDefault_ = 0.0f, choiceValue_ = 0.0f;
    std::vector<std::string> choiceNames_;
    float valueAtMouseDown_ = 0.0f;
    vec2 mouseDownPoint_{}, lastPoint_{};
    float mouseStep_ = 1.0f;
    float customScale_ = 0.0f, customSnap_ = 0.0f, radialExtent_ = 0.0f, quantizeStep_ = 0.0f;
    int32_t normedMouseTravel_ = 0;
    float pointerSize_ = 10.0f, pointerRadius_ = 50.0f;
    int32_t foreGroundBlend_ = 0, pointerBlend_ = 0;
    uint8_t snapHold_ = 0;
    bool useModulo_ = false, fineDrag_ = false, choiceActive_ = true, touchSelect_ = true;
    bool pointerNeedsRotation_ = true, backgroundNeedsValue_ = false;
    float matrixRingRadius_ = 95.0f, matrixRingWidth_ = 4.0f;
    AM_ControlSupport::VectorForm vectorForm_;
};
