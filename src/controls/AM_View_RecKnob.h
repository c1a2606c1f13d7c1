#pragma once
// Three small rotary controls that share the knob's vocabulary without being knobs:
// - "Rec_Knob": a knob that records its value into a row of step parameters (the steps of a
//   sequencer) while Alt-dragged: the parameter of the current step (RecStep + 1) is written.
// - "MultiKnob": one value and two auxiliary values drawn as arcs, each with a choice parameter,
//   and two labels; the zone of a press chooses which value it edits.
// - "EncoderRGB": an endless 24-detent encoder with a push button and a light whose colour comes
//   from three parameters.
// GUI thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/AM_ViewControl.h"

class AM_View_Rec_Knob : public AM_ViewControl {
public:
    enum Port : int32_t { kValue = 0, kMenu = 1, kRecParam = 2, kRecStep = 3 };
    enum GraphicSlot : int32_t { kBackground = 0, kForeGround = 1 };
    enum RecordState : int32_t { kIdle = 0, kArmed = 1, kRecording = 2 };
    static constexpr int32_t kChoiceCommand = 5;
    static constexpr int32_t kOffsetCommand = 0x4415;  // argument: the offset 1..16
    static constexpr int32_t kMaximumOffset = 16;

    AM_View_Rec_Knob(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    void onTimer() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    bool showsParameterValue() const override { return true; }
    void draw(AM_Context& context) override;
    void writeControl(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;

    // Writes the record value into the current step's parameter (RecParam's index + step x
    // offset); a target that is not a parameter is skipped with a log line.
    virtual void recordStep();

    float getValue() const { return value_; }
    float getMouseStep() const { return mouseStep_; }
    int32_t getRecParamOffset() const { return recParamOffset_; }
    void setRecParamOffset(int32_t offset) { recParamOffset_ = offset; }
    int32_t getRecordState() const { return recordState_; }
    int32_t getStep() const { return step_; }
    float getRecordValue() const { return recordValue_; }
    bool isChoiceActive() const { return choiceActive_; }

private:
    float minimum_ = 0.0f, maximum_ = 100.0f, default_ = 50.0f, value_ = 50.0f;
    float choiceMinimum_ = 0.0f, choiceMaximum_ = 16.0f, choiceDefault_ = 0.0f, choiceValue_ = 0.0f;
    std::vector<std::string> choiceNames_;
    float recMinimum_ = 0.0f, recMaximum_ = 100.0f;
    float valueAtMouseDown_ = 0.0f;
    vec2 mouseDownPoint_{};
    float mouseStep_ = 1.0f;
    bool fine_ = false, choiceActive_ = true;
    float recordValue_ = 0.0f;
    int32_t recParamOffset_ = 0;
    int32_t step_ = 0;
    int32_t recordState_ = kIdle;
    float lastWrittenValue_ = 1000.0f;
    int32_t lastWrittenStep_ = -1;
};

class AM_View_MultiKnob : public AM_ViewControl {
public:
    enum Port : int32_t { kValue = 0, kMenu = 1, kAux1 = 2, kMenu1 = 3, kAux2 = 4, kMenu2 = 5 };
    enum ColourSlot : int32_t { kPositive = 0, kNegative = 1, kLabel = 2 };
    enum GraphicSlot : int32_t { kBackground = 0, kForeGround = 1, kForeGround1 = 2, kForeGround2 = 3 };
    static constexpr int32_t kChoiceCommand = 5;
    static constexpr int32_t kTouchSelectCommand = 0x4416;
    // The strip of labels at the bottom, where the halves choose the auxiliary values.
    static constexpr float kLabelStrip = 12.0f;

    AM_View_MultiKnob(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    // Turns "Value": a drag of two pixels per step from the control's centre.
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    bool showsParameterValue() const override { return true; }
    void draw(AM_Context& context) override;
    void writeControl(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;

    // The value port a press at the point edits (0, 2 or 4), and whether it lies in the strip.
    int32_t zoneAt(vec2 point, bool* inStrip = nullptr) const;
    float getPortValue(int32_t port) const { return port >= 0 && port < 6 ? values_[size_t(port)].value : 0.0f; }
    int32_t getActivePort() const { return activePort_; }
    bool isTouchSelect() const { return touchSelect_; }
    const std::string& choiceName(int32_t menuPort) const;

private:
    struct Range {
        float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f, value = 0.0f;
    };
    // The name of the current choice of a "Menu" port.
    std::array<Range, 6> values_{};
    std::array<std::vector<std::string>, 3> names_{};
    float valueAtMouseDown_ = 0.0f;
    vec2 mouseDownPoint_{}, lastPoint_{};
    float mouseStep_ = 1.0f;
    bool fine_ = false;
    int32_t activePort_ = kValue;
    bool touchSelect_ = true;
    int32_t textAlignment_ = 1, textVAlignment_ = 1;
    float textSize_ = 9.0f, textVOffset_ = -2.0f;
};

class AM_View_EncoderRGB : public AM_ViewControl {
public:
    enum Port : int32_t { kPosition = 0, kRed = 1, kGreen = 2, kBlue = 3, kButton = 4 };
    static constexpr int32_t kDetents = 24;
    static constexpr int32_t kReleaseTicks = 3;

    AM_View_EncoderRGB(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool acceptsDrop(int32_t kind, const char* name, int32_t index, const ParamInfo* param = nullptr) override;
    void setPortValue(int32_t port, const float* value) override;
    // Left: a press of three timer ticks (not kept); right: latched until the next click.
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    void onTimer() override;
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    int32_t getPosition() const { return position_; }
    bool isPressed() const { return pressed_; }
    bool isLatched() const { return latched_; }
    bool isPadMode() const { return padMode_; }

private:
    void setButton(float value);

    int32_t position_ = 0;
    float red_ = 0.0f, green_ = 0.0f, blue_ = 0.0f;
    int32_t releaseCountdown_ = 0;
    bool pressed_ = false, latched_ = false, padMode_ = false;
};
