#pragma once
// The current value of one parameter or meter as a number, as seconds or milliseconds, or as a
// frame of a graphic (type "ValueDisplay"). Polls the value on the timer while visible and
// redraws only on a change.
#include <cstdint>
#include <string>

#include "gui/AM_FontControl.h"

class AM_View_ValueDisplay : public AM_FontControl {
public:
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kText = 2 };
    enum GraphicSlot : int32_t { kDisplayBackground = 0, kDisplayValue = 1 };

    AM_View_ValueDisplay(AM_ViewMan* viewMan, const AM_Rect& bounds);

    // Fixed notation with the decimal places; format 1: below 1 as milliseconds ("ms"), else "s".
    static std::string formatValue(float value, int32_t decimals, int32_t format);

    float getShownValue() const { return shown_; }
    int32_t getDecimalPlaces() const { return decimals_; }
    int32_t getTextFormat() const { return format_; }
    int32_t getPollCount() const { return polls_; }

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void onTimer() override;
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;

private:
    float minimum_ = 0.0f, maximum_ = 0.0f, default_ = 0.0f;
    float shown_ = 0.0f;
    int32_t decimals_ = 0;
    int32_t format_ = 0;
    int32_t polls_ = 0;
};
