#pragma once
// The skin's linear fader (type "Slider"): one parameter as a bar, a value strip and a handle,
// horizontal or vertical; relative drags on the handle, fine drags, stepped values, iterative
// clicks ("Iterative Mode"), snap points from a table parameter (horizontal sliders with Alt), a
// "Feedback" parameter shown in place of the value, return to the default on release, and the
// layers of up to eight panes following the value. And the box of 16 small faders (type
// "FaderBox16") with one highlighted step. GUI thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_View_LayerSelector.h"
#include "controls/AM_View_ModClient.h"

class AM_View_Slider : public AM_View_ModClient {
public:
    enum Port : int32_t { kSliderValue = 0, kFeedback = 1, kSnapping = 2 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kValue = 2 };
    enum GraphicSlot : int32_t { kSliderBackground = 0, kSliderValueGraphic = 1, kSliderHandle = 2 };
    enum IterativeMode : int32_t { kIterativeOff = 0, kIterativeOnlyButtons = 1, kIterativeAll = 2 };
    // The "Snapping" record: 16 entries of a float position and a 20-byte name, then a count.
    static constexpr int32_t kSnapEntries = 16;
    static constexpr int32_t kSnapEntrySize = 24;
    static constexpr int32_t kSnapRecordSize = kSnapEntries * kSnapEntrySize + 4;
    // The edit menu's switches: one kind, the argument says which.
    static constexpr int32_t kEditCommand = 0x4412;
    static constexpr int32_t kEditVertical = 1, kEditUpsideDown = 2;
    // The "set to" entries of the right-click menu; the argument is the snap entry.
    static constexpr int32_t kSetToCommand = 0x4415;

    struct SnapPoint {
        float position;
        std::string name;
    };

    AM_View_Slider(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    const float* getParameterValuePointer(int32_t port) override;
    // Only "Slider Value" sets the slider's value.
    void setPortValue(int32_t port, const float* value) override;
    // Message 190 lists the slider in a menu of linkable controls.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    // The edit menu: the base's entries, "vertical", "upsideDown", "Value To String" and
    // "Attach Pane" (every pane of two layers or more; choosing one toggles its attachment).
    bool buildContextMenu(vec2 point, bool topLevel) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool mouseEnter(vec2 point) override;
    bool showsParameterValue() const override { return true; }
    void onTimer() override;
    void draw(AM_Context& context) override;
    void drawModulation(AM_Context& context, float depth, int32_t flags, const AM_Colour* colourA, const AM_Colour* colourB) override;
    void preferenceChanged(const char* key, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void writeControl(AM_LayoutWriter& writer) override;
    void writeProperties(AM_LayoutWriter& writer) override;

    // Clamps the position, moves the attached panes' layer and sends it; a stepped slider shows
    // its value's text on the info line.
    void setSliderValue(float position);
    // The editor's copy of appearance: direction and order.
    void copyAppearanceTo(AM_View_Slider& other) const;
    virtual float pointToValue(vec2 point);
    virtual float valueFraction() const;
    virtual float dragScale();
    virtual void updateHandleRect();
    virtual bool hitsHandle(vec2 point);
    // The nearest snap point (the lower on a tie) while snapping; unchanged otherwise.
    float snap(float value) const;
    // Copies the "Snapping" record: at most 16 entries and never more than the record holds.
    void readSnapTable();

    float getSliderValue() const { return value_; }
    const std::vector<SnapPoint>& getSnapTable() const { return snapTable_; }
    const AM_Rect& getHandleRect() const { return handle_; }
    LayerSelectionExtension& getLayerSelection() { return layers_; }
    void setVertical(bool on) { vertical_ = on; }
    bool isVertical() const { return vertical_; }
    bool isUpsideDown() const { return upsideDown_; }
    void setUpsideDown(bool on) { upsideDown_ = on; }
    void setWantRTZ(bool on) { wantRTZ_ = on; }
    void setFeedbackIsValue(bool on) { feedbackIsValue_ = on; }
    void setIterativeMode(int32_t mode) { iterativeMode_ = mode; }
    void setFixedDragScale(float scale) { fixedDragScale_ = scale; }
    // A range of the slider's own, for a slider that edits something other than a parameter.
    void setRange(float minimum, float maximum, float defaultValue) {
        minimum_ = minimum;
        maximum_ = maximum;
        default_ = defaultValue;
    }

private:
    // Without a usable image or a value colour: a groove along the travel and a thumb at the value.
    void drawPlainForm(AM_Context& context) const;
    bool iterativeClick() const;
    void clickIteratively();
    float axisDelta(vec2 point) const;
    void showSteppedValue();

    float minimum_ = 0.0f, maximum_ = 1.0f, default_ = 0.0f, value_ = 0.0f, feedback_ = 0.0f;
    float valueAtMouseDown_ = 0.0f;
    vec2 mouseDownPoint_{};
    AM_Rect handle_{};
    float handleLength_ = 0.0f;
    float fixedDragScale_ = 0.0f;
    float leftInset_ = 0.0f, topInset_ = 0.0f, rightInset_ = 0.0f, bottomInset_ = 0.0f;
    std::vector<std::string> valueNames_;
    LayerSelectionExtension layers_;
    std::vector<SnapPoint> snapTable_;
    bool feedbackIsValue_ = false, wantRTZ_ = false, vertical_ = true, upsideDown_ = false;
    bool fine_ = false, relative_ = false, absolute_ = false, enableRelative_ = true, stepped_ = false, snapping_ = false;
    int32_t iterativeMode_ = kIterativeOff;
    AM_ControlSupport::VectorForm vectorForm_;
};

class AM_View_FaderBox : public AM_ViewControl {
public:
    static constexpr int32_t kFaders = 16;
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kValue = 2, kHilite = 3 };
    enum GraphicSlot : int32_t { kSliderBackground = 0, kSliderValueGraphic = 1, kSliderHandle = 2 };

    AM_View_FaderBox(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void onTimer() override;
    void draw(AM_Context& context) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void writeControl(AM_LayoutWriter& writer) override;

    int32_t getHighlightedStep() const { return highlighted_; }
    float getFaderValue(int32_t fader) const { return fader >= 0 && fader < kFaders ? faders_[size_t(fader)].value : 0.0f; }
    // The cell of fader i.
    AM_Rect cell(int32_t fader) const;

private:
    struct Fader {
        float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f, value = 0.0f;
    };
    std::array<Fader, kFaders> faders_{};
    bool vertical_ = true;
    int32_t highlighted_ = -1;
};
