#pragma once
// Two controls that place or edit graphics rather than show one value:
// - "RadiusDial": a polar control. A ball sits at the angle and distance from the centre given by
//   two parameters; dragging the ball moves both, dragging elsewhere turns the (endless) angle. A
//   second image shows two meter parameters the same way.
// - "CompositeView": a skin-editor tool that shows one of the editor's graphics scaled into its
//   bounds, steps through the graphics and lets sliders that listen to it edit the shown graphic's
//   six image adjustments, with copy, paste and reset of the adjustments.
// GUI thread only; the adjustment clipboard is one per process.
#include <array>
#include <cstdint>

#include "gui/AM_ViewControl.h"

class AM_View_RadiusDial : public AM_ViewControl {
public:
    enum Port : int32_t { kAngle = 0, kRadius = 1, kAngleMeter = 2, kRadiusMeter = 3 };
    enum GraphicSlot : int32_t { kBackground = 0, kBall = 1, kMeter = 2 };

    AM_View_RadiusDial(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t, uint32_t) override {}
    void onTimer() override;
    bool showsParameterValue() const override { return true; }
    void draw(AM_Context& context) override;

    // Where an image of that size stands for an angle and a radius.
    vec2 placeImage(float width, float height, float angle, float radius) const;
    float getAngle() const { return angle_; }
    float getRadius() const { return radius_; }
    float getMouseStep() const { return mouseStep_; }
    bool isBallDrag() const { return ballDrag_; }

private:
    AM_Rect ballRect() const;

    float angleMinimum_ = 0.0f, angleMaximum_ = 100.0f, angleDefault_ = 50.0f;
    float radiusMinimum_ = 0.0f, radiusMaximum_ = 100.0f, radiusDefault_ = 50.0f;
    float angle_ = 50.0f, radius_ = 50.0f;
    float angleMeter_ = 0.0f, radiusMeter_ = 0.0f;
    float angleAtMouseDown_ = 0.0f;
    vec2 mouseDownPoint_{}, lastPoint_{};
    vec2 ballCentre_{};
    bool ballDrag_ = false;
    float mouseStep_ = 1.0f;
};

class AM_CompositeView : public AM_ViewControl {
public:
    enum Listener : int32_t {
        kPrevGraphic = 0, kNextGraphic, kBackgroundLevel, kFrameValue, kExposure, kOffset, kGamma, kHue, kSaturation, kBrightness
    };
    static constexpr int32_t kAdjustments = 6;
    // The menu's commands: one kind for the entries, another for the graphics of the list.
    static constexpr int32_t kCommand = 0x4418, kGraphicCommand = 0x4419;
    enum Command : int32_t { kCopyGraphic = 0, kEditCopied, kCopyAdjustments, kPasteAdjustments, kResetAdjustments };
    struct AdjustmentRow {
        const char* name;
        float minimum, maximum, defaultValue, unitsPerPixel;
    };
    static const AdjustmentRow kRows[kAdjustments];

    AM_CompositeView(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void listenerValueChanged(int32_t listener, const float* value) override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override { mouseDown(point, modifiers); }
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;

    void showNext();
    void showPrevious();
    void show(AM_Graphic* graphic);
    AM_Graphic* getShownGraphic() const { return shown_; }
    // The rectangle the shown graphic is drawn into: scaled down to fit, never up, centred.
    AM_Rect imageRect() const;
    static bool isClipboardFilled();

private:
    // The listening sliders get their ranges and the shown graphic's adjustments.
    void refresh();

    AM_Graphic* shown_ = nullptr;
    float frameValue_ = 1.0f;
    float backgroundLevel_ = 0.0f;
};
