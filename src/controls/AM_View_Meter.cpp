/*
 * Shows a level as a bar, image strip, handle or running light, and can also show eight channel
 * marks or a grid of packed surround levels. onTimer polls the connected sources and compares them
 * with the cached value_, levels_ and division_, so that unchanged data costs no repaint; draw
 * works from that cache alone. The two record ports share both levels_ and pollCountdown_. Range
 * limits are cached when a parameter is connected and stay in use until the next one arrives.
 */
#include "controls/AM_View_Meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

using AM_ControlSupport::finiteOr;
using AM_ControlSupport::viewInterfaceOf;

const AM_PortDescriptor kPorts[] = {
    {0, "Meter Value", 2, {AM_ParamType::kMeter, AM_ParamType::kContinuous}},
    {1, "MultiMeter", 1, {AM_ParamType::kComplex}},
    {2, "SurroundVU", 1, {AM_ParamType::kComplex}},
};
// draw finds the colour of channel i as kValue + i, so the eight value colours must stay together
// and in order.
const char* const kColours[] = {"Background", "Border", "Value", "Value2", "Value3", "Value4", "Value5", "Value6", "Value7", "Value8"};
const char* const kGraphics[] = {"MeterBackground", "MeterValue", "MeterHandle"};



}  // namespace

AM_View_Meter::AM_View_Meter(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 3, kPorts, 0, nullptr, 10, kColours, 3, kGraphics, true);
    setTypeName("Meter");
}

bool AM_View_Meter::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (port == kMeterValue && param != nullptr) {
        minimum_ = finiteOr(param->minValue, 0.0f);
        // A maximum that is not finite falls back to the minimum. The range is then zero, which
        // draw shows as an empty level.
        maximum_ = finiteOr(param->maxValue, minimum_);
        default_ = finiteOr(param->defaultValue, minimum_);
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

const float* AM_View_Meter::getParameterValuePointer(int32_t port) {
    // Hands out the address of the cached value, so a reader sees what the meter last took over,
    // not the live parameter.
    return port == kMeterValue ? &value_ : AM_ViewControl::getParameterValuePointer(port);
}

void AM_View_Meter::setPortValue(int32_t port, const float* value) {
    if (port == kMeterValue && value != nullptr)
        value_ = *value;
    AM_ViewControl::setPortValue(port, value);
}

// The upper end is excluded, so lights placed end to end are never lit together: a step of 4 with
// a range of 1 covers 4 up to just below 5, and the next light starts at 5. A range of 0 never
// lights.
bool AM_View_Meter::isLit(float value) const { return runningStep_ <= value && value < runningStep_ + runningRange_; }

// Returns false and leaves out untouched when there is no parameter, interface or record.
bool AM_View_Meter::readRecord(int32_t port, uint8_t* out, size_t size, uint8_t fill) {
    const ParamInfo* info = getParamInfo(port);
    AM_View_Interface* vi = viewInterfaceOf(*this);
    size_t recordSize = 0;
    const void* record = info != nullptr && vi != nullptr ? vi->getValueRecord(info->ParamID, recordSize) : nullptr;
    if (record == nullptr)
        return false;
    // A record shorter than read here is read as far as it goes.
    std::memset(out, fill, size);
    // The buffer was filled beforehand, so bytes beyond the end of a short record keep the fill
    // value.
    std::memcpy(out, record, std::min(size, recordSize));
    return true;
}

// Passes the parameters with the same owner as info their own current values again. The caller
// must supply a non-null info.
void AM_View_Meter::refreshModule(const ParamInfo* info) {
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (vi == nullptr)
        return;
    bool owned = false;
    for (int32_t id = 0, n = vi->getNumAllParameters(); id < n; ++id) {
        const ParamInfo* p = vi->getParamInfo(id, false);
        // Relies on the parameters of one owner having consecutive ids: the search skips ahead to
        // the first and stops at the first foreign or missing one after it.
        if (p == nullptr || p->ownerIndex != info->ownerIndex) {
            if (owned)
                break;  // past the module's parameters
            continue;
        }
        owned = true;
        // Meter parameters are left out, and with them those that carry any of these three flag
        // bits.
        if (p->kind() == AM_ParamType::kMeter || (p->flags & 0x10000500u) != 0)
            continue;
        if (const float* v = vi->getValuePointer(id))
            vi->extern_setParameter(id, v, false);
    }
}

void AM_View_Meter::onTimer() {
    // A hidden meter does not poll, so its cache stays as it was until it is visible again.
    if (!isVisible(true))
        return;
    // Unchanged data sets the countdown to 4, so the next four ticks skip the read and the fifth
    // does it. While data keeps changing the countdown stays below zero and each tick reads.
    if (getParamInfo(kMultiMeter) != nullptr && --pollCountdown_ < 0) {
        uint8_t record[kMultiMeterRecordSize];
        if (!readRecord(kMultiMeter, record, sizeof(record), 0)) {
            AM_STD::log("AM_MultiMeterRecord* mr = (AM_MultiMeterRecord*) is NULL");
            return;
        }
        // Channels the record is too short to hold are off.
        const float capacity = std::max(finiteOr(getParamInfo(kMultiMeter)->maxValue, 0.0f), 0.0f);
        // A parameter maximum of 2 starts the loop at 2 and switches channels 2 to 7 off. The
        // limit of 8 keeps the writes clear of the division stored behind the levels.
        for (size_t i = size_t(std::min(capacity, 8.0f)); i < 8; ++i)
            record[i] = kChannelOff;
        int32_t division = 0;
        // The division follows the eight level bytes. It is copied out because a byte buffer need
        // not be aligned for an int32_t.
        std::memcpy(&division, record + 8, sizeof(division));
        // The division scales all marks, so a change needs a repaint even if the level bytes are
        // the same.
        if (division != division_) {
            division_ = division;
            invalidate();
        }
        if (std::memcmp(record, levels_.data(), 8) == 0) {
            pollCountdown_ = 4;
        } else {
            std::memcpy(levels_.data(), record, 8);
            invalidate();
        }
    }
    if (getParamInfo(kSurroundVU) != nullptr && --pollCountdown_ < 0) {
        uint8_t record[8];
        if (!readRecord(kSurroundVU, record, sizeof(record), 0))
            return;
        if (std::memcmp(record, levels_.data(), 8) == 0) {
            pollCountdown_ = 4;
        } else {
            std::memcpy(levels_.data(), record, 8);
            invalidate();
        }
    }
    const ParamInfo* info = getParamInfo(kMeterValue);
    AM_View_Interface* vi = viewInterfaceOf(*this);
    const float* current = info != nullptr && vi != nullptr ? vi->getValuePointer(info->ParamID) : nullptr;
    if (current == nullptr)
        return;
    // A NaN would differ from the cached value on every tick, so it is replaced by the minimum.
    const float a = finiteOr(*current, minimum_);
    if (runningLight_) {
        if (a != value_) {
            // A running light changes its look when the value enters or leaves its band. Inside
            // the band the exact value matters only with dimming, so other changes are stored
            // silently.
            const bool changed = isLit(a) != isLit(value_) || (dimming_ && isLit(a));
            value_ = a;
            if (changed)
                setPortValue(kMeterValue, &a);
        }
        return;
    }
    // In this mode a new value serves as a signal to resend the parameters of its owner, and the
    // tick ends there.
    if (moduleUpdate_ && a != value_) {
        value_ = a;
        refreshModule(info);
        return;
    }
    const AM_Graphic* strip = getGraphic(kMeterValueGraphic);
    if (strip != nullptr && strip->getFrameCount() > 0) {
        const float last = float(strip->getFrameCount() - 1);
        // With 11 frames, 0.42 and 0.44 both round to frame 4, so nothing happens, while 0.46
        // gives frame 5. The cache is left alone on a skip, so slow drift is measured from the
        // last accepted value and still shows in the end.
        if (int32_t(last * a + 0.5f) == int32_t(last * value_ + 0.5f))
            return;
        value_ = a;
        // Without a strip the change must exceed 0.01, again measured from the last accepted
        // value.
        invalidate();
    } else if (std::fabs(a - value_) > 0.01f) {
        value_ = a;
        invalidate();
    }
}

void AM_View_Meter::draw(AM_Context& context) {
    const float range = maximum_ - minimum_;
    // Sorting the limits keeps std::clamp valid for a reversed range. From 10 down to 0, a value
    // of 2.5 gives f = -7.5 / -10 = 0.75.
    const float value = std::clamp(finiteOr(value_, minimum_), std::min(minimum_, maximum_), std::max(minimum_, maximum_));
    const float f = range != 0.0f ? std::clamp((value - minimum_) / range, 0.0f, 1.0f) : 0.0f;
    const AM_Rect& b = bounds_;
    if (const AM_Graphic* g = getGraphic(kMeterBackground))
        g->drawFrameValue(context, b, 1.0f, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), b);
    AM_ControlSupport::outline(context, getColour(kBorder), b, 0.5f);
    if (getParamInfo(kMeterValue) != nullptr) {
        // Without an image or a value colour the bar is drawn over a track in plain colours.
        const bool plain = vectorForm_.needed(*this, {kMeterBackground, kMeterValueGraphic, kMeterHandle}, getColour(kValue) != nullptr);
        if (plain) {
            context.setPaintColour(AM_ControlSupport::VectorForm::trackColour(*this, getColour(kBorder)));
            context.fillRect(AM_Rect{b.x + 1.0f, b.y + 1.0f, b.width - 2.0f, b.height - 2.0f});
        }
        const bool lit = runningLight_ && isLit(value);
        bool drawRest = true;
        if (const AM_Graphic* g = getGraphic(kMeterValueGraphic)) {
            // With an image, the running light is just frame value 1 or 0. The image is the whole
            // light, so the colour and handle are skipped.
            if (runningLight_) {
                g->drawFrameValue(context, b, lit ? 1.0f : 0.0f, 1.0f);
                drawRest = false;
            } else {
                g->drawFrameValue(context, b, f, 1.0f);
            }
        }
        // A running light outside its band draws nothing more and leaves the background showing.
        if (drawRest && (!runningLight_ || lit)) {
            // For a dimmed light the level falls from 1 at the start of the band to 0 at its end:
            // step 4, range 2 and value 5 give 0.5.
            float level = f;
            if (runningLight_)
                level = dimming_ && runningRange_ != 0.0f ? std::clamp(1.0f - (value - runningStep_) / runningRange_, 0.0f, 1.0f) : 1.0f;
            const AM_Rect inner{b.x + 1.0f, b.y + 1.0f, b.width - 2.0f, b.height - 2.0f};
            const AM_Colour* valueColour = plain ? AM_ControlSupport::VectorForm::valueColour(*this, nullptr) : getColour(kValue);
            if (const AM_Colour* c = valueColour) {
                if (runningLight_) {
                    const AM_Colour faded = c->withAlpha(c->alpha * level);
                    context.setPaintColour(&faded);
                    context.fillRect(inner);
                } else {
                    context.setPaintColour(c);
                    AM_ControlSupport::fillValueBar(context, inner, value, minimum_, maximum_, vertical_);
                }
            }
            const AM_Graphic* handle = getGraphic(kMeterHandle);
            // The sizes divide below, so an empty image has to be ruled out first.
            if (handle != nullptr && handle->getWidth() > 0 && handle->getHeight() > 0) {
                AM_Rect h = b;
                if (vertical_) {
                    // The handle fills the width of the meter and keeps its proportions: an image
                    // of 20 by 10 in a meter 40 wide becomes 20 high.
                    h.height = float(handle->getHeight()) * b.width / float(handle->getWidth());
                    // The travel is shortened by the handle's own height, so it stays inside at
                    // both ends. In a meter 120 high, that handle at level 0.25 sits 100 * 0.75 =
                    // 75 below the top.
                    h.y = b.y + (b.height - h.height) * (1.0f - level);
                } else {
                    h.width = float(handle->getWidth()) * b.height / float(handle->getHeight());
                    h.x = b.x + (b.width - h.width) * level;
                }
                handle->drawFrameValue(context, h, level, 1.0f);
            }
        }
    }
    if (getParamInfo(kMultiMeter) != nullptr) {
        // This scale applies when the record brings no positive division. With a division of 100,
        // a level of 50 lands at 0.5.
        float m = 1.0f / 254.0f;
        if (division_ >= 1) {
            m = 1.0f / float(division_);
            // No division below 1 equals this value, so the next unset one is logged again.
            // Otherwise the message would appear on each repaint.
            loggedDivision_ = 1;
        } else if (loggedDivision_ != division_) {
            AM_STD::log("div not set - %d", division_);
            loggedDivision_ = division_;
        }
        for (int32_t i = 0; i < 8; ++i) {
            const uint8_t level = levels_[size_t(i)];
            if (level == kChannelOff)
                continue;
            // A channel without a colour of its own is drawn in the paint colour that was set
            // before it.
            if (const AM_Colour* c = getColour(kValue + i))
                context.setPaintColour(c);
            const float at = std::clamp(float(level) * m, 0.0f, 1.0f);
            // Marks are one unit thick. Taking one off the height keeps the lowest mark inside:
            // with a height of 101, a level of 0.25 is drawn 75 below the top.
            if (vertical_)
                context.fillRect(AM_Rect{b.x, std::floor(b.y + (1.0f - at) * (b.height - 1.0f)), b.width, 1.0f});
            else
                context.fillRect(AM_Rect{std::floor(b.x + at * (b.width - 1.0f)), b.y, 1.0f, b.height});
        }
    }
    const AM_Graphic* strip = getGraphic(kMeterValueGraphic);
    if (getParamInfo(kSurroundVU) != nullptr && strip != nullptr) {
        // Adding 7 before dividing by 8 rounds a whole width up, so 57 gives columns 8 wide.
        const float columnWidth = float(int32_t((b.width + 7.0f) * 0.125f));
        const float rowHeight = float(int32_t(b.height * 0.5f));
        for (int32_t i = 0; i < 8; ++i) {
            const uint8_t level = levels_[size_t(i)];
            const float x = b.x + float(i) * columnWidth;
            // Each byte holds two levels, the high four bits for the upper row and the low four
            // for the lower. 0xF3 shows 15 / 15 = 1 above and 3 / 15 = 0.2 below.
            strip->drawFrameValue(context, AM_Rect{x, b.y, columnWidth, rowHeight}, float(level >> 4) / 15.0f, 1.0f);
            strip->drawFrameValue(context, AM_Rect{x, b.y + rowHeight, columnWidth, rowHeight}, float(level & 0xF) / 15.0f, 1.0f);
        }
    }
}

void AM_View_Meter::copyAppearanceTo(AM_View_Meter& other) const {
    other.vertical_ = vertical_;
    other.dimming_ = dimming_;
    // A running light also passes on its parameter and the band right after its own: from step 4
    // with range 1 the other one starts at 5. Repeated copies build a row of lights.
    if (runningLight_) {
        other.connectParameterPort(kMeterValue, getParamInfo(kMeterValue));
        other.setRunningLight(runningStep_ + runningRange_, runningRange_);
    }
}

bool AM_View_Meter::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        // The position in this list is sent as the command argument and must match the order of
        // flags in handleMenuCommand.
        const struct {
            const char* text;
            bool on;
        } switches[] = {{"vertical", vertical_}, {"ModuleUpdate", moduleUpdate_}, {"Dimming", dimming_}, {"RunningLight", runningLight_}};
        for (int32_t i = 0; i < 4; ++i)
            menu.addMenuItem(0, AM_MenuCommand::make(kEditCommand, i), switches[i].text,
                             AM_MenuFlags::kCheckable | (switches[i].on ? AM_MenuFlags::kChecked : 0), nullptr);
    });
}

bool AM_View_Meter::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    const int32_t which = AM_MenuCommand::argument(item.command);
    // The bounds on which come before it is used as an index into the four flags.
    if (chosen && tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == kEditCommand && which >= 0 && which < 4) {
        bool* const flags[] = {&vertical_, &moduleUpdate_, &dimming_, &runningLight_};
        *flags[which] = !*flags[which];
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

bool AM_View_Meter::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    if (std::strcmp(name, "direction") == 0) {
        // Any text other than "vertical" means horizontal.
        vertical_ = std::strcmp(value, "vertical") == 0;
        return true;
    }
    // The value is not looked at: being present turns the switch on. This fits writeControl, which
    // writes these lines just for switches that are on.
    if (std::strcmp(name, "ModuleUpdate") == 0 || std::strcmp(name, "Dimming") == 0 || std::strcmp(name, "RunningLight") == 0) {
        (name[0] == 'M' ? moduleUpdate_ : name[0] == 'D' ? dimming_ : runningLight_) = true;
        return true;
    }
    // Both names begin with the seven letters of "running", so the character at index 7 tells them
    // apart.
    if (std::strcmp(name, "runningStep") == 0 || std::strcmp(name, "runningRange") == 0) {
        char* end = nullptr;
        const float v = std::strtof(value, &end);
        // A bad number is logged and the old setting stays, but the property still counts as
        // handled.
        if (end == value || !std::isfinite(v))
            AM_STD::log("%s: bad value for %s", getName(), name);
        else
            (name[7] == 'S' ? runningStep_ : runningRange_) = v;
        return true;
    }
    return AM_ViewControl::readProperty(name, id, value);
}

void AM_View_Meter::writeControl(AM_LayoutWriter& writer) {
    AM_ViewControl::writeControl(writer);
    const char* name = getName();
    writer.add("\nPROPERTY control='%s' name='direction' id='0' value='%s'", name, vertical_ ? "vertical" : "horizontal");
    if (moduleUpdate_)
        writer.add("\nPROPERTY control='%s' name='ModuleUpdate' id='0' value='Yes'", name);
    if (dimming_)
        writer.add("\nPROPERTY control='%s' name='Dimming' id='0' value='Yes'", name);
    // Step and range have no use without the running light, so they are saved along with it. Two
    // decimals are kept: 1.237 comes back as 1.24.
    if (runningLight_) {
        writer.add("\nPROPERTY control='%s' name='RunningLight' id='0' value='Yes'", name);
        writer.add("\nPROPERTY control='%s' name='runningStep' id='0' value='%.2f'", name, runningStep_);
        writer.add("\nPROPERTY control='%s' name='runningRange' id='0' value='%.2f'", name, runningRange_);
    }
}
