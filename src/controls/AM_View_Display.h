#pragma once
// The parameter display (type "Display"): shows the value of an integer parameter as text and
// lets the user choose another value from a menu, step through the values with clicks, the wheel
// or the arrow keys, or drag the value up and down. Connected to a parameter reference (a
// parameter whose value is the id of another parameter, as a modulation row's destination), it
// shows the referenced parameter, offers every modulation target in grouped menus and lets the
// user drag a beam onto another control to make that control's parameter the reference. It can
// switch a client pane's layer to follow its value and show a meter through a multi-frame
// graphic. GUI thread only; the beam's target and area are shared by every display of the
// process (only one beam runs at a time).
#include <cstdint>
#include <string>
#include <vector>

#include "gui/AM_FontControl.h"

class AM_ValueList;
class AM_View_Pane;

class AM_View_Display : public AM_FontControl {
public:
    enum Port : int32_t { kValuePort = 0, kMeterPort = 1, kTargetPort = 2 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kText = 2, kTextInactive = 3 };
    enum GraphicSlot : int32_t { kDisplayBackground = 0, kDisplayValue = 1 };
    enum DragMode : int32_t { kAuto = 0, kForceDrag = 1, kForceMenu = 2 };
    // Command kinds: value items (argument: value - minimum, or the referenced id) and the
    // switches of the menus (argument: which).
    static constexpr int32_t kValueCommand = 23, kSwitchCommand = 5;
    static constexpr int32_t kIterateSwitch = 1, kInvisibleDefaultSwitch = 2, kMidiLearn = 200, kMidiUnlearn = 201;
    // What valueForDrop answers when a drop selects nothing.
    static constexpr int32_t kNoDropValue = -10000;
    // Parameter flags the display reads.
    static constexpr uint32_t kModulationTarget = 0x8, kMatrixRow = 0x30000, kNeverTarget = 0x10000000, kAlwaysSend = 0x80000000u;
    // A parameter names its value list with bit 4 of its state byte; the name is the 16 bytes
    // after the unit text.
    static constexpr uint8_t kValueListFlag = 4;
    static constexpr size_t kValueListNameOffset = 16;

    AM_View_Display(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Display() override;

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool mouseEnter(vec2 point) override;
    // Up and right step the value up, down and left step it down, as the wheel does.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    void onTimer() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool standAlone) override;
    bool acceptsParameter(int32_t kind, const char* name, int32_t index, const ParamInfo* param = nullptr) override;
    bool assignDroppedParameter(int32_t kind, const char* name, int32_t index, const ParamInfo* param = nullptr) override;
    const ParamInfo* findAssignableParameter(int32_t kind, const char* name = nullptr, int32_t* index = nullptr) override;
    void draw(AM_Context& context) override;
    void drawOverlay(AM_Context& context, const AM_Rect& rect) override;
    AM_Rect copyBounds() const override;
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    bool showsParameterValue() const override { return true; }

    // Adds the value items to the menu being built; answers the current value's item (0: none).
    virtual int32_t addValueItems();
    // Port 0's parameter is a member of a modulation-matrix row of a module whose long name
    // begins with "M" or "X" (else logged).
    virtual bool isModMatrixTarget();
    // One sub-menu per editable integer neighbour of the row; true when one was added.
    virtual bool addMatrixRowMenus();
    // The row's integer neighbours go back to their defaults.
    virtual void resetMatrixRow();
    // The grouped menu of modulation targets.
    virtual bool showTargetMenu(vec2 point);
    virtual void updateBeamRect(bool restart);
    virtual void drawBeamLine(AM_Context& context, vec2 from, vec2 to);
    virtual void drawBeamEnd(AM_Context& context, vec2 point);
    // The value a dropped name (kind 0) or parameter (kind 4) selects, or kNoDropValue.
    int32_t valueForDrop(int32_t kind, const char* text, const ParamInfo* param);

    // The text of the value as the info line shows it; empty when the value has none.
    std::string valueText(float value) const;
    // What draw shows for the current value (empty: nothing).
    std::string shownText() const;
    float getDisplayValue() const { return value_; }
    float getMinimum() const { return minimum_; }
    float getMaximum() const { return maximum_; }
    int32_t getDragMode() const { return dragMode_; }
    void setDragMode(int32_t mode) { dragMode_ = mode; }
    void setIterate(bool on) { iterate_ = on; }
    bool isIterate() const { return iterate_; }
    void setNormedMouseTravel(int32_t percent) { normedMouseTravel_ = percent; }
    bool isBeamActive() const { return beamActive_; }
    static AM_ViewControl* getBeamTarget() { return beamTarget_; }
    AM_View_Pane* getClientPane() const { return clientPane_; }
    const std::vector<std::string>& getValueNames() const { return names_; }
    const AM_ValueList* getValueList() const { return valueList_; }

private:
    bool isReference() const;
    // Sets port 0 (with the info line) to the value.
    void setValue(float value);
    void switchClientPane(int32_t layer);
    bool openValueMenu(vec2 point, bool withParameterEntries);
    void stepValue(int32_t direction);
    void fillInfoLine();
    bool acceptsBeam(AM_ViewControl* control);
    // The list entry's key of that label, or kNoDropValue.
    int32_t lookUpName(const char* text) const;

    float value_ = 0.0f, minimum_ = 0.0f, maximum_ = 16.0f, default_ = 0.0f;
    std::vector<std::string> names_;  // one per value from the minimum on
    const AM_ValueList* valueList_ = nullptr;
    float meterValue_ = 0.0f, meterMinimum_ = 0.0f, meterMaximum_ = 0.0f;
    AM_View_Pane* clientPane_ = nullptr;
    int32_t dragMode_ = kAuto;
    bool iterate_ = false, invisibleDefault_ = false, upsideDown_ = false, sortAlphabetically_ = false, onlyOnOff_ = false;
    int32_t normedMouseTravel_ = 0, inactiveValue_ = 0;
    bool dragging_ = false, beamActive_ = false;
    vec2 anchor_{}, origin_{};
    bool overlayMemory_[3] = {false, false, false};

    static AM_ViewControl* beamTarget_;
    static AM_Rect beamRect_;
};
