#pragma once
// "GenericStep": shows and edits a step sequence of up to 128 values in -1..1 held by one complex
// parameter ("Steps"): drawn with the mouse, selected with Shift, changed by the line and alt-draw
// tools and by a context menu of shapes and transformations. A meter marks the playing step;
// "WaveMode" 0 turns the control into a wave display: a bar that follows "Meter" with a fading
// trail of seven older bars. GUI thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "gui/AM_ViewControl.h"

class AM_View_GenericStep : public AM_ViewControl {
public:
    static constexpr int32_t kMaximumSteps = 128;
    static constexpr int32_t kTrail = 8;
    enum Port : int32_t { kSteps = 0, kMeter = 1, kNumSteps = 2, kStepMode = 3, kWaveMode = 4, kWaveVal = 5 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder, kDot, kLine, kText, kSelectDot, kMeterColour, kFill };
    enum DragKind : int32_t { kDraw = 0, kLineTool = 1, kAltDraw = 2, kSelect = 3, kDeselect = 4 };
    enum AltTool : int32_t { kToolErase = 0, kToolScale = 1, kToolShift = 2, kToolWarp = 3, kToolFine = 4 };
    // Context-menu ids (the command is id * 65536 + 5).
    enum MenuId : int32_t {
        kCopy = 1, kPaste = 2, kRandomize = 10, kSoften = 11, kNormalize = 12, kStraighten = 13, kReset = 14, kReverse = 15,
        kInvert = 16, kMakeUnipolar = 17, kQuantise4 = 20, kQuantise24 = 25, kRamp = 50, kTriangle = 51, kSine = 52,
        kCosine = 53, kRoot = 54, kQuadric = 55, kSpectralize = 56, kAltErase = 60, kAltFine = 64, kDeselectAll = 70,
        kInvertSelection = 71, kShiftLeft = 72, kShiftRight = 73, kEvery2nd = 74, kEvery4th = 76, kFirstCount = 100,
        kLastCount = 117
    };
    static constexpr int32_t kOwnCommand = 5;
    // Step counts of a "NumSteps" parameter of 18 values.
    static constexpr std::array<int32_t, 18> kCountTable = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 32, 48, 64, 96, 128};

    AM_View_GenericStep(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_GenericStep() override;

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    bool mouseEnter(vec2 point) override;
    void mouseHover(vec2 previous, vec2 point) override;
    void mouseLeave() override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    void timerTick() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void setUnknownProperty(const Descriptor& entry) override;

    // Step geometry: the step's point, and the step and value under a point (refreshing the step
    // width). The index may lie outside the steps.
    virtual vec2 stepToPoint(int32_t index);
    virtual int32_t pointToStep(vec2 point, float& value);
    // The steps concerned (the selected ones with a selection, else the first numSteps) copied
    // from the snapshot into the workbench, and written back.
    virtual void prepareWorkbench();
    virtual void commitWorkbench();
    // With a selection, every unselected step takes its snapshot value again.
    virtual void restoreUnselected();
    virtual void drawDot(AM_Context& context, int32_t index);
    virtual void drawLines(AM_Context& context);
    virtual void drawSteps(AM_Context& context);
    virtual void drawBars(AM_Context& context);

    // Runs a context-menu command as a chosen entry would.
    void runCommand(int32_t id);

    const std::array<float, kMaximumSteps>& getSteps() const { return values_; }
    void setStep(int32_t index, float value);
    int32_t getNumSteps() const { return numSteps_; }
    bool isTableMode() const { return tableMode_; }
    int32_t getStepMode() const { return stepMode_; }
    bool areStepsShown() const { return stepsShown_; }
    float getStepWidth() const { return stepWidth_; }
    int32_t getPlayingStep() const { return playingStep_; }
    int32_t getHoverIndex() const { return hover_; }
    bool isSelectionActive() const { return selectionActive_; }
    bool isSelected(int32_t index) const { return index >= 0 && index < kMaximumSteps && selected_[size_t(index)]; }
    void setSelection(const std::vector<int32_t>& marked);
    // The trail's filled places (x of each bar, 0 for an empty place), newest first.
    std::vector<float> trailPositions() const;
    float getLineWidth() const { return lineWidth_; }
    float getDotSize() const { return dotSize_; }
    int32_t getDotShape() const { return dotShape_; }

    // The tool of an alt drag and the step clipboard, shared by every step editor of the process.
    static int32_t& altTool();
    struct Clipboard {
        std::array<float, kMaximumSteps> values{};
        bool valid = false;
    };
    static Clipboard& clipboard();

private:
    void takeSnapshot() { snapshot_ = values_; }
    void clampAll();
    // Sends the steps as the "Steps" record and shows the anchor step on the info line.
    void sendSteps();
    void showStep(int32_t index);
    bool stepsEditable() const;
    void refreshGeometry();
    int32_t clampIndex(int32_t index) const;
    float meterValue(int32_t port) const;
    const AM_Colour* stepColour(int32_t index, const AM_Colour* normal) const;
    void drawWave(AM_Context& context);
    void setNumSteps(int32_t count);
    void applyShape(int32_t id);
    void spectralize();
    void setNumStepsIndex(int32_t index);

    std::array<float, kMaximumSteps> values_{}, snapshot_{}, workIn_{}, workOut_{};
    std::array<bool, kMaximumSteps> selected_{};
    int32_t workCount_ = 0;
    bool selectionActive_ = false;
    int32_t numSteps_ = 16;
    bool tableMode_ = false;
    int32_t stepMode_ = 2;
    bool stepsShown_ = true;
    int32_t playingStep_ = -1;
    float playingValue_ = -1.0f;
    int32_t hover_ = -1, grabbed_ = -1;
    int32_t dragKind_ = kDraw;
    bool dragging_ = false;
    int32_t anchorIndex_ = 0;
    float anchorValue_ = 0.0f;
    int32_t lastDragIndex_ = 0;
    float lastDragValue_ = 0.0f;
    bool outsideSelection_ = false;
    int32_t pressIndex_ = -1;
    int32_t dragLow_ = 0, dragHigh_ = 0;
    AM_Rect inner_{};
    float stepWidth_ = 1.0f;
    float wavePosition_ = 0.0f, waveValue_ = 0.0f;
    std::array<vec2, kTrail> trail_{};
    float lineWidth_ = 1.0f, dotSize_ = 5.0f;
    int32_t dotShape_ = 0;
    int32_t keyStep_ = 0;
};
