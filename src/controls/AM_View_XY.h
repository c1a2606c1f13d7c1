#pragma once
// The XY pads and the meta controls that move several parameters at once. GUI thread only.
//  - AM_View_XY ("XY"): a square pad with a puck setting an X and a Y parameter; the pads of
//    PCore ("X_1".."Y_4") also offer assignment presets that fill the axes' meta slots.
//  - AM_View_MetaRange ("MetaRange"): edits one meta slot of an XY axis (both end offsets and the
//    target parameter's own value).
//  - AM_View_MetaXY ("MetaXY"): a small drag pad moving up to four parameters with the horizontal
//    and four with the vertical mouse movement, each relative to its value at the press.
//  - AM_View_MultiXY ("MultiXY"): a pad with four handles, each with its own X and Y parameter,
//    and a right-button menu partly described by the engine.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/AM_ViewControl.h"

class AM_View_XY : public AM_ViewControl {
public:
    enum Port : int32_t { kXValue = 0, kYValue = 1 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kValue = 2 };
    enum GraphicSlot : int32_t { kXYBackground = 0, kXYPuck = 1 };
    // Preset entries: command kind 5, the preset's number (from 1000) in the argument.
    static constexpr int32_t kPresetCommand = 5;
    static constexpr int32_t kFirstPreset = 1000;
    static constexpr int32_t kPresetCount = 4;
    // The product whose pads offer assignment presets.
    static constexpr const char* kPresetProduct = "Vexa2";

    AM_View_XY(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    // Children keep their place relative to the pad.
    void addPadChild(AM_ViewControl* child, uint32_t layerMask = 1) { addChild(child, layerMask, true); }

    // The separator and the preset entries, when the product offers them.
    void buildPresetMenu(int32_t subMenu);
    // Fills the meta slots of this pad's two axes from preset n (0..3).
    void runAssignmentWizard(int32_t preset);

    int32_t getPadNumber() const { return pad_; }
    float getXValue() const { return x_.value; }
    float getYValue() const { return y_.value; }

private:
    struct Axis {
        float minimum = -100.0f, maximum = 100.0f, defaultValue = 0.0f, value = 0.0f;
        float fraction() const;
    };
    bool offersPresets() const;
    void setAxes(float x, float y);

    Axis x_, y_;
    int32_t pad_ = -1;
    vec2 lastPress_{};
};

class AM_View_MetaRange : public AM_ViewControl {
public:
    enum Port : int32_t { kUpper = 0, kLower = 1, kParam = 2 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kValue = 2, kMetaLine = 3 };
    enum GraphicSlot : int32_t { kMetaRangeBackground = 0, kMetaRangeUpper = 1, kMetaRangeLower = 2, kMetaUniPolar = 3, kMetaBiPolar = 4 };
    enum Part : int32_t { kNoPart = -1, kUpperPart = 0, kLowerPart = 1, kTargetPart = 2 };

    AM_View_MetaRange(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    bool mouseEnter(vec2 point) override;
    void mouseMove(vec2 previous, vec2 point) override;
    void mouseLeave() override;
    void timerTick() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;

    // The part under the point.
    Part hitTest(vec2 point) const;
    const ParamInfo* getTarget() const { return target_; }
    const ParamInfo* getAxisParameter() const { return axis_; }
    bool isBipolar() const { return bipolar_; }
    float getUpperValue() const { return upper_.value; }
    float getLowerValue() const { return lower_.value; }
    float getUpperMinimum() const { return upper_.minimum; }
    float getUpperMaximum() const { return upper_.maximum; }
    // The double-click cycle all meta range editors of the process share.
    static int32_t& sharedCycle();

private:
    struct Offset {
        float minimum = -100.0f, maximum = 100.0f, defaultValue = 0.0f, value = 0.0f;
        float fraction() const;
    };
    void setTargetValue(float value);
    float upperX() const;
    float lowerX() const;
    AM_Rect scaleRect() const;
    const AM_Graphic* scaleGraphic() const;
    void setOffsetRange(float range);

    Offset upper_, lower_;
    const ParamInfo* target_ = nullptr;
    const ParamInfo* axis_ = nullptr;
    bool bipolar_ = false;
    float targetValue_ = 0.0f, targetAtPress_ = 0.0f, axisValue_ = 0.0f;
    Part part_ = kNoPart, hovered_ = kNoPart;
    bool fine_ = false;
    float startValue_ = 0.0f, lowLimit_ = 0.0f, highLimit_ = 0.0f;
    vec2 pressPoint_{};
    char entry_[32] = {};
};

class AM_View_MetaXY : public AM_ViewControl {
public:
    static constexpr int32_t kPortsPerGroup = 4;
    enum DisplayMode : int32_t { kNoDisplay = 0, kPanWidth = 1, kGrabFeedback = 2 };
    enum GraphicSlot : int32_t {
        kMetaXYBackground = 0, kMetaXYActiveState = 1, kMetaXYGrabFeedback = 2,
        kMetaXYIndicator1 = 3, kMetaXYIndicator2 = 4, kMetaXYIndicator3 = 5, kMetaXYIndicator4 = 6
    };
    // Context-menu commands: kind 16 with the display modes (3..5) and the formatter lists (7, 11);
    // kind 5 with the selection assignments (1 X, 2 Y).
    static constexpr int32_t kMenuChoice = 16, kMenuSelection = 5;
    static constexpr int32_t kFormatterX = 7, kFormatterY = 11;
    // The message a selected control passes to the assigning pad.
    static constexpr int32_t kAssignMessage = 87;

    AM_View_MetaXY(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    void timerTick() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    void writeControl(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    // The group step of a parameter range (the X or the Y table).
    static float stepForRange(float range, bool yGroup);
    float getXStep() const { return xStep_; }
    float getYStep() const { return yStep_; }
    int32_t getDisplayMode() const { return displayMode_; }
    void setDisplayMode(int32_t mode) { displayMode_ = mode; }
    bool isDragging() const { return dragging_; }
    // Fills the free ports of the group (0 X, 1 Y) from the selected controls' first parameters.
    void assignFromSelection(int32_t group);
    // The assignment running in the process: 0 none, 1 X, 2 Y.
    static int32_t& runningAssignment();

private:
    struct PortState {
        float atPress = 0.0f, minimum = -100.0f, maximum = 100.0f;
    };
    float current(int32_t port);
    void setPort(int32_t port, float value);
    void showInfo(int32_t port, float value, int32_t formatterPort);
    float feedbackRadius() const;

    std::array<PortState, 2 * kPortsPerGroup> ports_{};
    vec2 pressPoint_{}, currentPoint_{};
    float xStep_ = 1.0f, yStep_ = 1.0f;
    float sensitivityX_ = 1.0f, sensitivityY_ = 1.0f;
    bool dragging_ = false, fine_ = false, alternate_ = false;
    int32_t displayMode_ = kNoDisplay;
    float grabAlpha_ = 0.0f;
    float lineWidth_ = 1.5f, paddingSides_ = 0.0f, paddingHigh_ = 0.0f;
    AM_ViewControl* assigning_ = nullptr;
};

class AM_View_MultiXY : public AM_ViewControl {
public:
    static constexpr int32_t kHandles = 4;
    // Ports: the focused handle, a state per handle, X and Y per handle, the menu and the command.
    static constexpr int32_t kFocusedPort = 0;
    static constexpr int32_t statePort(int32_t handle) { return 1 + handle; }
    static constexpr int32_t xPort(int32_t handle) { return kHandles + 2 * handle + 1; }
    static constexpr int32_t yPort(int32_t handle) { return kHandles + 2 * handle + 2; }
    static constexpr int32_t kMenuPort = 3 * kHandles + 1;
    static constexpr int32_t kCommandPort = 3 * kHandles + 2;
    // Handle states.
    enum State : int32_t { kDisabled = 0, kNormal = 1, kFocused = 2, kUnavailable = 3 };
    // An engine menu entry: a 32-bit word and 28 bytes of text.
    static constexpr int32_t kMenuEntrySize = 32;
    static constexpr uint32_t kEndOfList = 0x8000, kSeparatorWord = 0x2000, kSubMenuWord = 0x800;
    // Menu commands: "Enable XY%d" (argument: the handle) and engine entries (argument: the entry).
    static constexpr int32_t kEnableCommand = 0x4416, kEngineCommand = 0x4417;

    AM_View_MultiXY(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    bool showsParameterValue() const override { return true; }
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    State handleState(int32_t handle) const;
    int32_t getFocusedHandle() const;
    void focus(int32_t handle);
    vec2 handleCentre(int32_t handle) const;
    // The topmost handle under the point, or -1.
    int32_t handleAt(vec2 point) const;
    // Handles that can be drawn, in drawing order (the last on top).
    std::vector<int32_t> drawOrder() const;
    // Sets the handle's values: limited, rounded (to 0.01 in a fine drag), sent and shown.
    void setHandleValues(int32_t handle, float x, float y);
    // The engine's menu entries of the "Context Menu" port added to the sub-menu.
    void addEngineEntries(int32_t subMenu);
    void setAllowDisable(bool on) { allowDisable_ = on; }
    float getHandleRadius() const { return radius_; }
    bool isDragging() const { return dragging_; }

private:
    struct EngineEntry {
        uint32_t word = 0;
        std::string text;
    };
    float value(int32_t port) const;
    const ParamInfo* param(int32_t port) const { return getParamInfo(port); }
    void callCommand(const EngineEntry& entry);

    float radius_ = 10.0f, borderOffset_ = 0.0f;
    bool allowDisable_ = false;
    int32_t focused_ = 0;
    bool dragging_ = false, fine_ = false;
    int32_t dragHandle_ = -1;
    vec2 centreAtPress_{}, pressPoint_{};
    float xAtPress_ = 0.0f, yAtPress_ = 0.0f;
    std::vector<EngineEntry> engineEntries_;
};
