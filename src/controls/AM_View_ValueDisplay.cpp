/*
 * Shows the value of the parameter on port 0, either as formatted text or as one frame of a
 * graphic. Connecting copies the parameter's range and default and joins the timer chain; each
 * tick then compares the current value with shown_ and asks for a redraw only on a difference. The
 * frame is chosen from shown_, while the text fetches the value anew when it is drawn.
 */
#include "controls/AM_View_ValueDisplay.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Context.h"

namespace {

const AM_PortDescriptor kPorts[] = {
    {0, "meter / parameter", 4, {AM_ParamType::kStepped, AM_ParamType::kContinuous, AM_ParamType::kXYCoordinate, AM_ParamType::kMeter}},
};
const char* const kColours[] = {"Background", "Border", "Text"};
const char* const kGraphics[] = {"DisplayBackground", "DisplayValue"};
const iView_PropertyInterface::ValueName kFormatNames[] = {"None", "Seconds"};

}  // namespace

AM_View_ValueDisplay::AM_View_ValueDisplay(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    initPorts(0x1100, 1, kPorts, 0, nullptr, 3, kColours, 2, kGraphics, false);
    setTypeName("ValueDisplay");
}

std::string AM_View_ValueDisplay::formatValue(float value, int32_t decimals, int32_t format) {
    if (!std::isfinite(value))
        return "-";
    const int places = decimals < 0 ? 0 : decimals > 10 ? 10 : int(decimals);
    // The limit of 10 decimals keeps the longest result inside: the largest negative float in
    // milliseconds takes 42 digits, sign, point, 10 decimals and "ms", 56 characters.
    char text[64];
    if (format == 1 && value < 1.0f)
        std::snprintf(text, sizeof(text), "%.*fms", places, double(value) * 1000.0);
    else if (format == 1)
        std::snprintf(text, sizeof(text), "%.*fs", places, double(value));
    else
        std::snprintf(text, sizeof(text), "%.*f", places, double(value));
    return text;
}

bool AM_View_ValueDisplay::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (!AM_FontControl::connectParameterPort(port, param))
        return false;
    // A null parameter leaves the range and the last value as they were. Otherwise the default is
    // shown until a tick finds a different value.
    if (param != nullptr) {
        minimum_ = param->minValue;
        maximum_ = param->maxValue;
        default_ = param->defaultValue;
        shown_ = default_;
        AM_ControlSupport::joinTimerChain(*this);
    }
    return true;
}

void AM_View_ValueDisplay::onTimer() {
    const AM_PortRecord* record = getPort(0);
    if (!isVisible(true) || record == nullptr || record->param == nullptr)
        return;
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    // The pointer is looked up on each tick and not kept. Without an interface or a value, shown_
    // stays as it is.
    const float* value = vi != nullptr ? vi->getValuePointer(record->param->ParamID) : nullptr;
    ++polls_;
    if (value != nullptr && *value != shown_) {
        shown_ = *value;
        invalidate();
    }
}

void AM_View_ValueDisplay::draw(AM_Context& context) {
    applyFont(context);
    AM_ControlSupport::drawGraphic(context, getGraphic(kDisplayBackground), bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    AM_ControlSupport::outline(context, getColour(kBorder), bounds_, 0.5f);
    const AM_PortRecord* record = getPort(0);
    const bool connected = record != nullptr && record->param != nullptr;
    // A frame graphic replaces the text altogether, and is drawn even while nothing is connected,
    // from the last shown value.
    if (const AM_Graphic* frames = getGraphic(kDisplayValue)) {
        AM_ControlSupport::drawGraphic(context, frames, bounds_, AM_ControlSupport::frameFraction(shown_, minimum_, maximum_));
        return;
    }
    context.setPaintColour(getColour(kText));
    if (!connected)
        return;
    context.drawText(formatValue(AM_ControlSupport::currentValue(*this, 0), decimals_, format_), bounds_, getFontAlignment(),
                     getFontVAlignment());
}

int32_t AM_View_ValueDisplay::getPropertyTable(std::vector<Descriptor>& table) {
    AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kInteger, "Decimal Places", &decimals_, 0, 10, 0, 1));
    table.push_back(describe(kInteger, "Text Format", &format_, 0, 1, 0, 1, kFormatNames, 2));
    return 6;
}

bool AM_View_ValueDisplay::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    // This name and the next are settled before the base class sees them. Any text other than
    // "Seconds" selects the plain format.
    if (std::strcmp(name, "Text Format") == 0) {
        format_ = std::strcmp(value, "Seconds") == 0 ? 1 : 0;
        invalidate();
        return true;
    }
    if (std::strcmp(name, "Decimal Places") == 0) {
        char* end = nullptr;
        const long v = std::strtol(value, &end, 10);
        // A refused value leaves the old number of decimals in place; 0 and 10 are both accepted.
        if (end == value || v < 0 || v > 10) {
            AM_STD::log("%s: bad value '%s' for Decimal Places, kept %d", getName(), value, int(decimals_));
            return false;
        }
        decimals_ = int32_t(v);
        invalidate();
        return true;
    }
    if (AM_FontControl::readProperty(name, id, value))
        return true;
    // Used for the two alignments, hence the range 0 to 2. The target is written only after the
    // check.
    const auto readInt = [&](int32_t& out) {
        char* end = nullptr;
        const long v = std::strtol(value, &end, 10);
        if (end == value || v < 0 || v > 2) {
            AM_STD::log("%s: bad value '%s' for %s", getName(), value, name);
            return false;
        }
        out = int32_t(v);
        invalidate();
        return true;
    };
    const auto readFloat = [&](float& out) {
        char* end = nullptr;
        const float v = std::strtof(value, &end);
        if (end == value || !std::isfinite(v)) {
            AM_STD::log("%s: bad value '%s' for %s", getName(), value, name);
            return false;
        }
        out = v;
        invalidate();
        return true;
    };
    int32_t a = 0;
    float f = 0.0f;
    // A bad value makes the condition false, the other names do not match, and the method ends in
    // the final false with the reason already logged. The comma calls the setter first and then
    // returns true.
    if (std::strcmp(name, "displayTextAlignment") == 0 && readInt(a))
        return setFontAlignment(a), true;
    if (std::strcmp(name, "displayTextVAlignment") == 0 && readInt(a))
        return setFontVAlignment(a), true;
    if (std::strcmp(name, "displayTextSize") == 0 && readFloat(f))
        return setFontSize(f), true;
    if (std::strcmp(name, "displayTextVOffset") == 0 && readFloat(f))
        return setFontVOffset(f), true;
    return false;
}
