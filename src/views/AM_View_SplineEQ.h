#pragma once
// An equaliser of four bands (low shelf, two peaks, high shelf) drawn as their true frequency
// responses on a logarithmic axis from 20 Hz to 20 kHz and -12..12 dB, each band filled and
// outlined in its own colours, with their sum as the "Mixed Curve". Hovering a handle
// highlights its band and shows its frequency; dragging moves frequency and gain, the wheel
// over a hovered handle changes Q and a double click resets the gain. Left and Right choose a
// band for the keys, Up and Down change its gain by 0.5 dB (0.1 with Shift), Return resets it.
// GUI thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "gui/AM_FontControl.h"
#include "views/AM_SplineEQResponse.h"

class AM_View_SplineEQ : public AM_FontControl {
public:
    static constexpr int32_t kBands = 4;      // bands shown
    static constexpr int32_t kPortBands = 8;  // bands the port set names
    enum Port : int32_t { kFreq = 0, kGain = 8, kQ = 16, kGlobalGain = 24, kSnapshotMorph = 25, kMorphGain = 26, kPortCount = 27 };
    enum Colour : int32_t {
        kBackground = 0, kZeroLine = 1, kMixedCurve = 2, kHandle = 3, kCurve = 7, kFill = 11,
        kHoveredHandle = 15, kHoveredCurve = 19, kHoveredFill = 23, kColourCount = 27
    };

    struct Band {
        int32_t type;
        float frequency;  // Hz
        float portValue;  // semitones above note 33
        float gain;       // dB
        float q;
        float qPosition;  // 0..100
        int32_t index;
    };

    AM_View_SplineEQ(AM_ViewMan* viewMan, const AM_Rect& bounds);

    // Ignored altogether while a handle is hovered or dragged; ports of bands 5 to 8 only store.
    void setPortValue(int32_t port, const float* value) override;
    const float* getParameterValuePointer(int32_t) override { return nullptr; }
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    // Entering over a handle hovers it at once.
    bool mouseEnter(vec2 point) override;
    void mouseMove(vec2 previous, vec2 point) override;
    void mouseLeave() override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;

    // The band's response curve in plot coordinates (one point per pixel); false without one.
    virtual bool computeBandCurve(std::vector<vec2>& out, const Band& band);

    const Band& getBand(int32_t i) const { return bands_[size_t(i)]; }
    int32_t getHoveredBand() const { return hovered_; }
    bool isHovering() const { return hovering_; }
    bool isDragging() const { return dragging_; }
    int32_t getKeyBand() const { return keyBand_; }
    // Handle centres of the last draw, in editor coordinates.
    const std::vector<vec2>& getHandles() const { return handles_; }
    // The sum of the bands of the last draw, in editor coordinates.
    const std::vector<vec2>& getMixedCurve() const { return mixed_; }
    const AM_SplineEQResponse::Axes& getAxes() const { return axes_; }
    AM_Rect plotRect() const;

    // Q from a position 0..100 (0 gives qmin, 50 gives 4, 100 qmax) and back.
    float qOfPosition(float position) const;
    float positionOfQ(float q) const;

private:
    int32_t handleAt(vec2 point) const;
    void redraw();

    std::array<Band, kBands> bands_;
    AM_SplineEQResponse::Axes axes_;
    AM_SplineEQResponse::CurveBuilder builder_;
    float margin_ = 8.0f;
    float handleRadius_ = 8.0f;
    float globalOffset_ = 0.0f;  // pixels
    int32_t grabbed_ = -1;
    bool dragging_ = false;
    int32_t hovered_ = -1;
    bool hovering_ = false;
    int32_t keyBand_ = 0;
    std::vector<vec2> handles_;
    std::array<std::vector<vec2>, kBands> curves_;  // plot coordinates
    std::array<bool, kBands> hasCurve_{};
    std::vector<vec2> shifted_, mixed_;
};
