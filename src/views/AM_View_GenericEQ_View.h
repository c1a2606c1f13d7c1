#pragma once
// An equaliser of up to eight bands whose layout (the filter mode) comes from an enumerated
// parameter. Each band is drawn as a stylised shape, the sum of the bands as the "Value" curve,
// the values the engine reports (the display ports) as the "Meter" curve, with a numbered round
// handle per band and a triangular output-gain handle. Drags move frequency and gain, right
// drags Q; a double click resets a band's gain; the right-click menu copies, pastes, clears and
// chooses the mode. Left and Right choose a band for the keys, Up and Down step its gain by
// 0.5 dB (0.1 with Shift), Return resets it. GUI thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "gui/AM_FontControl.h"
#include "views/AM_EQBandShapes.h"

class AM_View_GenericEQ_View : public AM_FontControl {
public:
    static constexpr int32_t kBands = 8;
    static constexpr int32_t kEditPorts = 25;
    enum Port : int32_t {
        kFreq = 0, kGain = 8, kQ = 16, kOutputGain = 24,
        kFreqM = 25, kGainM = 33, kQM = 41, kOutputGainM = 49, kEQMode = 50, kPortCount = 51
    };
    enum Colour : int32_t {
        kBackground = 0, kBorder = 1, kValue = 2, kMeter = 3, kHandle = 4, kHandleOutline = 12, kHandleText = 13,
        kFill = 14, kOutline = 22, kNeutralLine = 30, kGainHandle = 31, kColourCount = 32
    };

    struct FilterConfiguration {
        int32_t id = 0;
        std::vector<int32_t> types;
        int32_t count = 0;
    };

    AM_View_GenericEQ_View(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const float* getParameterValuePointer(int32_t port) override;
    void setPortValue(int32_t port, const float* value) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t, uint32_t) override {}
    // Brings the display values up to date.
    void onTimer() override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    // The shapes of this view: the reference width is the row's count, scaled by the view.
    virtual void addPeakShape(vec2* row, int32_t n, float position, float amount, float q);
    virtual void addLowShelfShape(vec2* row, int32_t n, float position, float amount, float q);
    virtual void addHighShelfShape(vec2* row, int32_t n, float position, float amount, float q);
    virtual void addLowPassShape(vec2* row, int32_t n, float position, float amount, float q);
    virtual void addHighPassShape(vec2* row, int32_t n, float position, float amount, float q);
    virtual void addBandPassShape(vec2* row, int32_t n, float position, float amount, float q);
    virtual void addBandShape(vec2* row, int32_t n, float position, float amount, float q, int32_t type);
    virtual void setFilterMode(int32_t mode);

    // Known names ("4 Peaks", "LS-Peak-Peak-HS", ...) become configurations; others are logged.
    void addFilterConfigurationForName(int32_t id, const char* name);

    int32_t getBandCount() const { return bandCount_; }
    int32_t getBandType(int32_t b) const { return types_[size_t(b)]; }
    int32_t getMode() const { return mode_; }
    int32_t getGrabbed() const { return grabbed_; }
    bool configurationsBuilt() const { return built_; }
    // The handle centre of band b (edit values).
    vec2 handleCentre(int32_t b) const;
    // The centre of the output-gain handle's hit area.
    vec2 gainHandleCentre() const;
    float scaleX() const { return bounds_.width / 221.0f; }
    float scaleY() const { return bounds_.height / 117.0f; }
    // The alpha an outline colour gets on a band that is not grabbed (finite for any colour).
    float inactiveOutlineAlpha(const AM_Colour& colour) const;
    // The sum row of the last draw.
    const std::vector<vec2>& getSumRow() const { return sum_; }

private:
    float x0() const { return bounds_.x + 10.0f * scaleX(); }
    float baseline() const;
    bool hitsBand(int32_t b, vec2 point) const;
    bool hitsGainHandle(vec2 point) const;
    void dragStep(vec2 point);
    void drawBand(AM_Context& context, int32_t b, float y0);
    void drawHandle(AM_Context& context, int32_t b);
    void buildConfigurations();
    void popupMenu(vec2 point);

    std::array<float, kBands> freq_{}, gain_{}, q_{};
    float outputGain_ = 0.0f;
    std::array<float, kBands> freqM_{}, gainM_{}, qM_{};
    float outputGainM_ = 0.0f;
    std::array<int32_t, kBands> types_{2, 0, 0, 0, 0, 4, 0, 0};
    int32_t bandCount_ = 6;
    std::vector<FilterConfiguration> configurations_;
    bool built_ = false;
    int32_t mode_ = -1;
    std::array<AM_Rect, kBands> handles_{};
    float meterLineWidth_ = 1.0f, neutralLineWidth_ = 0.1f, handleSize_ = 10.0f, bandOutlineWidth_ = 0.1f;
    float handleInactiveAlpha_ = 0.5f, bandOutlineAlpha_ = 0.5f, handleHighlightAlpha_ = 0.1f;
    bool outlineCompleteEQ_ = false;
    int32_t grabbed_ = -1;
    bool rightButton_ = false;
    vec2 grabOffset_{};
    float lastY_ = 0.0f;
    int32_t keyBand_ = 0;
    int32_t rowCount_ = 0;
    std::vector<vec2> sum_, band_;
};
