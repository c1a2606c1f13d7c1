#pragma once
// The four-point scale editor (type "Scale4"): two small transfer curves in one raw 16-byte
// parameter, a key scale (output 0..127 over the keys 21..109) and a velocity scale (output over
// the input velocity), each with four draggable points kept in input order. One curve is shown at
// a time; the context entry "secondary" shows the velocity scale. GUI thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "gui/AM_ViewControl.h"

class AM_View_Scale4 : public AM_ViewControl {
public:
    enum Port : int32_t { kScale = 0, kMeter = 1 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder, kDot, kLine, kText, kSelectDot, kMeterColour, kFill };
    static constexpr uint32_t kScaleType = 772;  // raw bytes: the scale data
    static constexpr int32_t kCommand = 5, kSecondary = 1;
    static constexpr float kHitDistance = 7.0f;
    static constexpr int32_t kKeyLow = 21, kKeyHigh = 109;
    // Words: key inputs, key outputs, velocity inputs, velocity outputs.
    using Data = std::array<uint32_t, 4>;
    static constexpr Data kDefaultData = {0x30405060u, 0x7F7F7F7Fu, 0x30405060u, 0x7F7F7F7Fu};

    AM_View_Scale4(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override { mouseDrag(point, modifiers); }
    void mouseWheel(int32_t, uint32_t) override {}
    bool mouseEnter(vec2 point) override;
    void mouseMove(vec2 previous, vec2 point) override;
    void mouseLeave() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    void writeControl(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    // Point i's 7-bit value of a word (point 0 in the most significant byte).
    static int32_t pointValue(uint32_t word, int32_t point) { return int32_t((word >> (24 - 8 * point)) & 0x7Fu); }
    static uint32_t withPoint(uint32_t word, int32_t point, int32_t value);
    virtual vec2 velocityPointPosition(uint32_t inputs, uint32_t outputs, int32_t point) const;
    virtual vec2 keyPointPosition(uint32_t inputs, uint32_t outputs, int32_t point) const;
    // The current mode's point position.
    vec2 pointPosition(int32_t point) const;
    // The nearest point within 7 pixels, or -1.
    int32_t pointAt(vec2 point) const;

    const Data& getData() const { return data_; }
    int32_t getMode() const { return mode_; }
    void setMode(int32_t mode) { mode_ = mode == 1 ? 1 : 0; invalidate(); }
    int32_t getDraggedPoint() const { return dragged_; }
    int32_t input(int32_t point) const { return pointValue(data_[size_t(2 * mode_)], point); }
    int32_t output(int32_t point) const { return pointValue(data_[size_t(2 * mode_ + 1)], point); }

private:
    void updateInner();
    void sendScale();
    void showPoint(int32_t point);

    Data data_ = kDefaultData;
    int32_t mode_ = 0;
    AM_Rect inner_{};
    int32_t dragged_ = -1;
    vec2 draggedPosition_{};
    vec2 lastPoint_{};
    int32_t hovered_ = -1;
    float lineWidth_ = 1.0f, dotSize_ = 5.0f;
    int32_t dotShape_ = 0;
};
