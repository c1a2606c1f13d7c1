#pragma once
// The six-band EQ display with image handles: a curve of the edited values ("Value") and one of
// the values the engine reports ("Meter"), both drawn with the stylised band shapes over a fixed
// 200-pixel frame, and a filter mode that rearranges the bands into shelves, peaks, low and
// high pass or band passes. Drags move a band (right drags its Q) or the output gain; Alt-click
// copies the engine's values into the edited parameters; the right-click menu copies, pastes,
// clears and chooses the mode. Left and Right choose a band for the keys, Up and Down step its
// gain by 0.5 dB (0.1 with Shift), Return resets it. The four-band view is the same design with
// fewer bands (AM_View_EQView). GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/AM_ViewControl.h"
#include "views/AM_EQBandShapes.h"

class AM_View_EQ6_View : public AM_ViewControl {
public:
    static constexpr int32_t kRowPoints = 101;
    enum Colour : int32_t { kBackground = 0, kBorder = 1, kValue = 2, kMeter = 3 };

    AM_View_EQ6_View(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const float* getParameterValuePointer(int32_t port) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t, uint32_t) override {}
    bool keyChar(int32_t key, uint32_t modifiers) override;
    // Brings the display values up to date from the engine.
    void onTimer() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;

    virtual void addPeakShape(vec2* row, int32_t n, float position, float amount, float q);
    virtual void addLowShelfShape(vec2* row, int32_t n, float position, float amount, float q);
    virtual void addHighShelfShape(vec2* row, int32_t n, float position, float amount, float q);
    virtual void addLowPassShape(vec2* row, int32_t n, float position, float amount, float q);
    virtual void addHighPassShape(vec2* row, int32_t n, float position, float amount, float q);
    virtual void addBandPassShape(vec2* row, int32_t n, float position, float amount, float q);

    int32_t bandCount() const { return design_.bands; }
    int32_t freqPort(int32_t b) const { return b; }
    int32_t gainPort(int32_t b) const { return design_.bands + b; }
    int32_t qPort(int32_t b) const { return 2 * design_.bands + b; }
    int32_t outputGainPort() const { return 3 * design_.bands; }
    int32_t editCount() const { return 3 * design_.bands + 1; }
    int32_t displayPort(int32_t editPort) const { return editCount() + editPort; }
    int32_t modePort() const { return 2 * editCount(); }
    int32_t gainHandleIndex() const { return design_.bands; }

    int32_t getMode() const { return mode_; }
    int32_t getGrabbed() const { return grabbed_; }
    float editValue(int32_t port) const { return edit_[size_t(port)]; }
    float displayValue(int32_t port) const { return display_[size_t(port)]; }
    // Where step 4 and 5 of the draw put band b's handle graphic (b = bandCount(): the gain handle).
    AM_Rect handleRect(int32_t b) const;
    // The shapes of the mode: (band, shape type) pairs.
    std::vector<std::pair<int32_t, int32_t>> layout(int32_t mode) const;
    // The edit row of the last draw.
    const std::vector<vec2>& getValueRow() const { return row_; }

protected:
    struct Design {
        const char* typeName;
        int32_t bands;
        std::vector<std::string> bandNames;  // "LowShelf", "Mid1", ...
        std::vector<std::string> qNames;     // "S/Q Low", "Q Mid1", ...
        std::string graphicPrefix;           // "EQ6_View"
        std::vector<float> editFrequencies, displayFrequencies;
        std::vector<const char*> modeEntries;  // menu texts of modes 0, 1, ...
        bool guardWrites;
    };
    AM_View_EQ6_View(AM_ViewMan* viewMan, const AM_Rect& bounds, Design design);
    static Design sixBand();
    // The process-wide copy buffer of this design.
    virtual std::vector<float>& copyBuffer();

private:
    void init();
    float x0() const { return bounds_.x + 10.0f; }
    AM_EQBandShapes::Scale scale() const;
    void addShape(vec2* row, int32_t type, float position, float amount, float q);
    void buildRow(std::vector<vec2>& row, float y0, const float* values, float outputGain, bool addOutput);
    const AM_Graphic* handleGraphic(int32_t b) const;
    void dragStep(vec2 point);
    void popupMenu(vec2 point);

    Design design_;
    std::vector<AM_PortDescriptor> ports_;
    std::vector<std::string> graphicNames_;
    std::vector<float> edit_, display_;
    int32_t mode_ = 0;
    int32_t grabbed_ = -1;
    bool rightButton_ = false;
    float lastY_ = 0.0f;
    int32_t keyBand_ = 0;
    std::vector<vec2> row_, meterRow_;
};
