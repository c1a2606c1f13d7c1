#pragma once
// The skin's read-only level display (type "Meter"): an engine meter parameter as a bar, a frame
// strip and a handle; or the eight channel levels of a multi-meter record; or eight two-row
// surround levels; or one lamp of a running light (a row of meters of which only the one whose
// window holds the value lights). It polls on the view manager's timer and redraws only when
// what it shows changes. GUI thread only; records are read without locks and never past the
// parameter's size.
#include <array>
#include <cstdint>

#include "controls/AM_ControlSupport.h"
#include "gui/AM_ViewControl.h"

class AM_View_Meter : public AM_ViewControl {
public:
    enum Port : int32_t { kMeterValue = 0, kMultiMeter = 1, kSurroundVU = 2 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kValue = 2 };  // 3..9: "Value2".."Value8"
    enum GraphicSlot : int32_t { kMeterBackground = 0, kMeterValueGraphic = 1, kMeterHandle = 2 };
    static constexpr uint8_t kChannelOff = 255;
    static constexpr int32_t kMultiMeterRecordSize = 12;  // 8 levels, a 32-bit division
    // The edit menu's switches: one kind, the argument 0 "vertical", 1 "ModuleUpdate",
    // 2 "Dimming", 3 "RunningLight".
    static constexpr int32_t kEditCommand = 0x4413;

    AM_View_Meter(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    const float* getParameterValuePointer(int32_t port) override;
    // Only "Meter Value" sets the meter's value; the record ports keep it.
    void setPortValue(int32_t port, const float* value) override;
    void onTimer() override;
    void draw(AM_Context& context) override;
    // The edit menu: the base's entries and the four switches, each checked when set.
    bool buildContextMenu(vec2 point, bool topLevel) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void writeControl(AM_LayoutWriter& writer) override;
    // Direction and dimming; from a running-light lamp the target becomes the next lamp of the
    // row (same parameter, the window after this one).
    void copyAppearanceTo(AM_View_Meter& other) const;

    // Whether a running-light lamp's window [runningStep, runningStep + runningRange) holds the value.
    bool isLit(float value) const;
    float getMeterValue() const { return value_; }
    int32_t getDivision() const { return division_; }
    const std::array<uint8_t, 8>& getLevels() const { return levels_; }
    bool isVertical() const { return vertical_; }
    void setVertical(bool on) { vertical_ = on; }
    void setRunningLight(float step, float range) { runningLight_ = true; runningStep_ = step; runningRange_ = range; }
    bool isRunningLight() const { return runningLight_; }
    float getRunningStep() const { return runningStep_; }
    float getRunningRange() const { return runningRange_; }
    void setDimming(bool on) { dimming_ = on; }
    void setModuleUpdate(bool on) { moduleUpdate_ = on; }
    bool isModuleUpdate() const { return moduleUpdate_; }
    bool isDimming() const { return dimming_; }

private:
    // The record's bytes, at most `size`; missing ones keep the fill. False without a record.
    bool readRecord(int32_t port, uint8_t* out, size_t size, uint8_t fill);
    void refreshModule(const ParamInfo* info);

    float minimum_ = 0.0f, maximum_ = 1.0f, default_ = 0.0f, value_ = 0.0f;
    std::array<uint8_t, 8> levels_{};
    int32_t division_ = 0;
    int32_t pollCountdown_ = 0;
    int32_t loggedDivision_ = 1;  // the division last reported as not set
    bool vertical_ = false, moduleUpdate_ = false, dimming_ = false, runningLight_ = false;
    float runningStep_ = 0.0f, runningRange_ = 1.0f;
    AM_ControlSupport::VectorForm vectorForm_;
};
