/*
 * Turns mouse and arrow-key input on a pad into values for an X and a Y parameter, and fills the
 * pad's meta slots from menu presets. Drags and keys are converted to parameter units and go
 * through setAxes, which sends the changed axes and updates the local copies in x_ and y_. Values
 * from outside reach the same copies through setPortValue, and draw places the puck from them. The
 * presets depend on connectParameterPort having seen an X parameter named like "X_1", because the
 * pad number found there selects the meta parameters the wizard writes.
 */
#include "controls/AM_View_XY.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

const AM_PortDescriptor kPorts[] = {
    {0, "X Value", 2, {AM_ParamType::kContinuous, AM_ParamType::kXYCoordinate}},
    {1, "Y Value", 2, {AM_ParamType::kContinuous, AM_ParamType::kXYCoordinate}},
};
// draw fetches colours by ColourSlot and graphics by GraphicSlot, so the order here and in
// kGraphics must follow those enums.
const char* const kColours[] = {"Background", "Border", "Value"};
const char* const kGraphics[] = {"XYBackground", "XYPuck"};

// One assignment of a preset: the axis (0 X, 1 Y), the target, and its offsets at the axis's
// upper and lower end in percent of the target's range.
struct WizardEntry {
    int32_t axis;
    char module[8];
    char parameter[8];
    char unused[2][8];
    float upperPercent, lowerPercent;
};

// The wizard also stores menuText in the pad's label parameter, so changing it alters more than
// the menu.
struct WizardPreset {
    const char* menuText;
    const char* title;
    std::vector<WizardEntry> entries;  // ended by an entry of module "-"
};

// Builds an X and a Y entry for each of the modules prefix1 to prefix4, then the "-" entry that
// stops the wizard's loop. Both entries of a pair name the same module, so an inactive module
// drops out of both axes. Module and parameter names longer than 7 characters would be cut to fit
// their arrays.
std::vector<WizardEntry> perModule(const char* prefix, const char* xParameter, float xUpper, float xLower, const char* yParameter,
                                   float yUpper, float yLower) {
    std::vector<WizardEntry> entries;
    for (int32_t m = 1; m <= 4; ++m) {
        WizardEntry x{0, {}, {}, {}, xUpper, xLower}, y{1, {}, {}, {}, yUpper, yLower};
        std::snprintf(x.module, sizeof(x.module), "%s%d", prefix, m);
        std::snprintf(y.module, sizeof(y.module), "%s%d", prefix, m);
        std::snprintf(x.parameter, sizeof(x.parameter), "%s", xParameter);
        std::snprintf(y.parameter, sizeof(y.parameter), "%s", yParameter);
        entries.push_back(x);
        entries.push_back(y);
    }
    entries.push_back(WizardEntry{0, "-", "", {}, 0.0f, 0.0f});
    return entries;
}

const std::vector<WizardPreset>& wizardPresets() {
    static const std::vector<WizardPreset> presets = {
        {"Filters", "Cutoff & Resonance", perModule("VCF", "Res", 50, -100, "Cut", 50, -50)},
        {"FilterMod", "Filter Modulation", perModule("VCF", "FM1", 25, -50, "FM2", 25, -25)},
        {"EnvSpeed", "Envelope Decay & Release Times", perModule("ENV", "Dec", 50, -50, "Rel", 50, -25)},
        {"EnvDyn", "Envelope Velocity & Sustain", perModule("ENV", "Vel", 50, -50, "Sus", 50, -50)},
    };
    return presets;
}

std::string shortName(const ParamInfo& info) { return std::string(info.shortNameText()); }

}  // namespace

float AM_View_XY::Axis::fraction() const { return AM_ControlSupport::frameFraction(value, minimum, maximum); }

AM_View_XY::AM_View_XY(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 2, kPorts, 0, nullptr, 3, kColours, 2, kGraphics, false);
    setTypeName("XY");
}

// Takes over the range and default of the axis, with -100, 100 and 0 as substitutes for numbers
// that are not finite. A null parameter leaves the axis and the pad number as they were, but the
// base class still gets the call.
bool AM_View_XY::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (param != nullptr && (port == kXValue || port == kYValue)) {
        Axis& axis = port == kXValue ? x_ : y_;
        axis.minimum = AM_ControlSupport::finiteOr(param->minValue, -100.0f);
        axis.maximum = AM_ControlSupport::finiteOr(param->maxValue, 100.0f);
        axis.defaultValue = AM_ControlSupport::finiteOr(param->defaultValue, 0.0f);
        if (port == kXValue) {
            const std::string name = shortName(*param);
            int32_t number = 0;
            char rest = 0;
            // The trailing %c catches extra characters: "X_3" converts one item and gives pad 3,
            // while "X_3b" converts two and is ignored. Without a match pad_ keeps its value,
            // initially -1, which the wizard rejects.
            if (std::sscanf(name.c_str(), "X_%d%c", &number, &rest) == 1 && number != 0)
                pad_ = number;
        }
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

// Only finite values reach the axis copies, so the puck position is never computed from a NaN. The
// base class receives the value in either case.
void AM_View_XY::setPortValue(int32_t port, const float* value) {
    if (value != nullptr && std::isfinite(*value)) {
        if (port == kXValue)
            x_.value = *value;
        else if (port == kYValue)
            y_.value = *value;
    }
    AM_ViewControl::setPortValue(port, value);
}

// ---- mouse and keys

void AM_View_XY::setAxes(float x, float y) {
    // Must compare before the copies are overwritten below. An unchanged axis is not sent, so a
    // purely horizontal drag leaves the Y parameter alone.
    if (x != x_.value)
        setNormalisedValue(kXValue, &x);
    if (y != y_.value)
        setNormalisedValue(kYValue, &y);
    x_.value = x;
    y_.value = y;
    invalidate();
}

bool AM_View_XY::mouseDown(vec2 point, uint32_t modifiers) {
    lastPress_ = point;
    if ((modifiers & kRightButton) != 0) {
        AM_ViewMan* viewMan = getViewMan();
        if (viewMan == nullptr)
            return false;
        // The builders append to the menu opened here, so beginMenu comes first and runBuiltMenu
        // last.
        viewMan->beginMenu(this, point, 0);
        buildParameterMenu(0);
        buildAssignMenu(0);
        buildPresetMenu(0);
        return AM_ControlSupport::runBuiltMenu(*viewMan);
    }
    mouseDrag(point, modifiers);
    return true;
}

// Maps the point to both ranges, with 3 units of margin before and 4 after the travel, to suit the
// 7-unit square puck. In a pad 107 wide starting at 0, a point at 53 gives (53 - 3) / 100 = 0.5,
// which is 0 in a range of -100 to 100. Y is inverted so that the top edge is the maximum. Points
// outside are held at the edge; a pad too small for any travel or a point that is not finite
// changes nothing.
void AM_View_XY::mouseDrag(vec2 point, uint32_t) {
    const float w = bounds_.width - 7.0f, h = bounds_.height - 7.0f;
    if (!(w > 0.0f) || !(h > 0.0f) || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    const float nx = std::clamp((point.x - (bounds_.x + 3.0f)) / w, 0.0f, 1.0f);
    const float ny = std::clamp(1.0f - (point.y - (bounds_.y + 3.0f)) / h, 0.0f, 1.0f);
    setAxes(nx * (x_.maximum - x_.minimum) + x_.minimum, ny * (y_.maximum - y_.minimum) + y_.minimum);
}

// Applies the release point as a last drag step; setAxes sends nothing if the position is
// unchanged.
void AM_View_XY::mouseUp(vec2 point, uint32_t modifiers) { mouseDrag(point, modifiers); }

// Sends both defaults without the comparison setAxes makes, even if the copies already hold them.
void AM_View_XY::mouseDoubleClick(vec2, uint32_t) {
    setNormalisedValue(kXValue, &x_.defaultValue);
    setNormalisedValue(kYValue, &y_.defaultValue);
    x_.value = x_.defaultValue;
    y_.value = y_.defaultValue;
    invalidate();
}

bool AM_View_XY::keyChar(int32_t key, uint32_t modifiers) {
    const float step = (modifiers & kShift) != 0 ? 10.0f : 1.0f;
    float x = x_.value, y = y_.value;
    switch (key) {
    case kKeyLeft: x -= step; break;
    case kKeyRight: x += step; break;
    case kKeyUp: y += step; break;
    case kKeyDown: y -= step; break;
    default: return AM_ViewControl::keyChar(key, modifiers);
    }
    AM_ViewMan* viewMan = getViewMan();
    // The undo entries are created while the parameters still have their old values, and committed
    // together after setAxes, so one key press forms one step for both axes.
    if (viewMan != nullptr)
        for (int32_t port : {kXValue, kYValue})
            if (const ParamInfo* info = getParamInfo(port))
                viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, this));
    // std::clamp needs its lower limit first, hence the min and max for a parameter whose range
    // runs backwards.
    setAxes(std::clamp(x, std::min(x_.minimum, x_.maximum), std::max(x_.minimum, x_.maximum)),
            std::clamp(y, std::min(y_.minimum, y_.maximum), std::max(y_.minimum, y_.maximum)));
    if (viewMan != nullptr)
        viewMan->commitUndo();
    return true;
}

// ---- drawing

void AM_View_XY::draw(AM_Context& context) {
    const float w = bounds_.width, h = bounds_.height;
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        context.strokeRect(AM_Rect{bounds_.x + 0.5f, bounds_.y + 0.5f, w - 1.0f, h - 1.0f}, 0.8f);
    }
    AM_ControlSupport::drawGraphic(context, getGraphic(kXYBackground), bounds_, 0.0f);
    const float nx = x_.fraction(), ny = y_.fraction();
    // The graphic travels over the pad less its own size, so it stays inside at both ends. The
    // fallback square uses the same 7-unit allowance as mouseDrag, which keeps it under the
    // pointer.
    if (const AM_Graphic* puck = getGraphic(kXYPuck)) {
        const float pw = float(puck->getWidth()), ph = float(puck->getHeight());
        context.drawGraphic(puck, AM_Rect{bounds_.x + (w - pw) * nx, bounds_.y + (h - ph) * (1.0f - ny), pw, ph});
    } else if (const AM_Colour* value = getColour(kValue)) {
        context.setPaintColour(value);
        context.strokeRect(AM_Rect{bounds_.x + (w - 7.0f) * nx + 0.5f, bounds_.y + (h - 7.0f) * (1.0f - ny) + 0.5f, 6.0f, 6.0f}, 0.8f);
    }
}

// ---- assignment presets

bool AM_View_XY::offersPresets() const {
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    ProcessDescription description;
    if (vi == nullptr || !vi->copyProcessDescription(&description))
        return false;
    return std::strncmp(description.productName, kPresetProduct, sizeof(description.productName)) == 0;
}

void AM_View_XY::buildPresetMenu(int32_t subMenu) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr || !offersPresets())
        return;
    viewMan->addMenuItem(subMenu, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    const auto& presets = wizardPresets();
    // The argument carries the preset's index above kFirstPreset: 1002 is index 2, "EnvSpeed".
    // handleMenuCommand subtracts the base again.
    for (size_t n = 0; n < presets.size(); ++n)
        viewMan->addMenuItem(subMenu, AM_MenuCommand::make(kPresetCommand, kFirstPreset + int32_t(n)), presets[n].menuText, 0, nullptr);
}

bool AM_View_XY::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && tag == 0 && AM_MenuCommand::kind(item.command) == kPresetCommand && AM_MenuCommand::argument(item.command) >= kFirstPreset) {
        runAssignmentWizard(AM_MenuCommand::argument(item.command) - kFirstPreset);
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// Assigns the preset's targets to this pad's meta slots, then writes the label and title and
// clears the remaining slots. It checks the product and the index itself, so it may be called
// without the menu.
void AM_View_XY::runAssignmentWizard(int32_t preset) {
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    const auto& presets = wizardPresets();
    if (vi == nullptr || !offersPresets() || preset < 0 || preset >= int32_t(presets.size())) {
        AM_STD::log("NO WIZARD SELECTED\n");
        return;
    }
    const WizardPreset& chosen = presets[size_t(preset)];
    auto set = [&](const ParamInfo* info, float value) {
        vi->view_setParameter(info->ParamID, &value);
        vi->refreshControls();
    };
    // Axis and slot are one digit each, so axis 3 and slot 2 give "ML32".
    auto meta = [&](const char* pattern, int32_t axis, int32_t slot) {
        char name[16];
        std::snprintf(name, sizeof(name), pattern, axis, slot);
        return vi->findParameter("PCore", name);
    };
    int32_t cx = 0, cy = 0;
    for (const WizardEntry& entry : chosen.entries) {
        const std::string module(entry.module, strnlen(entry.module, sizeof(entry.module)));
        const std::string parameter(entry.parameter, strnlen(entry.parameter, sizeof(entry.parameter)));
        if (module == "-")
            break;
        // Skipped entries do not advance cx or cy, so the used slots stay contiguous: with only
        // modules 2 and 4 active, they take slots 1 and 2.
        if (!vi->isModuleFlagged(module.c_str())) {
            AM_STD::log("XY Wizard: Module inactive: %s\n", module.c_str());
            continue;
        }
        const ParamInfo* target = vi->findParameter(module.c_str(), parameter.c_str());
        if (target == nullptr) {
            AM_STD::log("XY Wizard can't find parameter %s:%s\n", module.c_str(), parameter.c_str());
            continue;
        }
        // Each pad owns two consecutive meta axes, odd for X and even for Y: pad 2 uses 3 and 4.
        // Pads 1 to 4 therefore cover the permitted 1 to 8.
        const int32_t axis = entry.axis == 0 ? 2 * pad_ - 1 : 2 * pad_;
        if (axis < 1 || axis > 8) {
            AM_STD::log("XY Wizard: Meta out of range...\n");
            return;
        }
        const int32_t slot = entry.axis == 0 ? ++cx : ++cy;
        const ParamInfo* ml = meta("ML%d%d", axis, slot);
        const ParamInfo* mr = meta("MR%d%d", axis, slot);
        const ParamInfo* mt = meta("MT%d%d", axis, slot);
        if (ml == nullptr || mr == nullptr || mt == nullptr) {
            AM_STD::log("XY Wizard: Can't find meta parameters...\n");
            return;
        }
        const std::string mtName = shortName(*mt), targetName = shortName(*target);
        AM_STD::log("XY Setup: %s - %s - %s -> %s\n", chosen.menuText, module.c_str(), parameter.c_str(), mtName.c_str());
        AM_STD::log("setting %s to %f -> %s\n", mtName.c_str(), double(target->ParamID), targetName.c_str());
        set(mt, float(target->ParamID));
        const float v = vi->getParameterValue(target->ParamID, false);
        // The slots store offsets from the current value, shortened so that value plus offset
        // stays within the target's range. With a range of 0 to 1, a value of 0.8 and percentages
        // of 50 and -50, the ends are 1.0 and 0.3, stored as 0.2 and -0.5. The signed range keeps
        // the percentages pointing toward maxValue even if the limits are reversed.
        const float lo = std::min(target->minValue, target->maxValue), hi = std::max(target->minValue, target->maxValue);
        const float range = target->maxValue - target->minValue;
        set(ml, std::clamp(v + range * entry.upperPercent / 100.0f, lo, hi) - v);
        set(mr, std::clamp(v + range * entry.lowerPercent / 100.0f, lo, hi) - v);
    }
    // Labels and clearing need at least one assignment on both axes.
    if (cx < 1 || cy < 1)
        return;
    char name[16];
    std::snprintf(name, sizeof(name), "XY%dL", pad_);
    if (const ParamInfo* label = vi->findParameter("VMas", name))
        vi->setStringParameter(label, chosen.menuText);
    std::snprintf(name, sizeof(name), "XY%dT", pad_);
    if (const ParamInfo* title = vi->findParameter("VMas", name))
        vi->setStringParameter(title, chosen.title);
    // cx is the last X slot filled, so clearing starts after it and removes targets left from an
    // earlier assignment. A target of -1 marks the slot as empty.
    for (int32_t slot = cx + 1; slot <= 8; ++slot) {
        const ParamInfo* mt = meta("MT%d%d", 2 * pad_ - 1, slot);
        if (mt == nullptr) {
            AM_STD::log("XY Wizard: Can't find X meta parameters for clearing...\n");
            return;
        }
        set(mt, -1.0f);
    }
    for (int32_t slot = cy + 1; slot <= 8; ++slot) {
        const ParamInfo* mt = meta("MT%d%d", 2 * pad_, slot);
        if (mt == nullptr) {
            AM_STD::log("XY Wizard: Can't find Y meta parameters for clearing...\n");
            return;
        }
        set(mt, -1.0f);
    }
}
