#include "controls/AM_View_Knob.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_BlendMode.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

constexpr float kTwoPi = 6.28318530718f;

const AM_PortDescriptor kPorts[] = {
    {0, "Knob Value", 4, {AM_ParamType::kStepped, AM_ParamType::kContinuous, AM_ParamType::kXYCoordinate, AM_ParamType::kParamReference}},
    {1, "Menu", 2, {AM_ParamType::kStepped, AM_ParamType::kParamReference}},
};
const char* const kGraphics[] = {"KnobBackground", "KnobForeGround", "KnobForePointer"};

const iView_PropertyInterface::ValueName* blendModeNames() {
    static iView_PropertyInterface::ValueName names[AM_BlendMode::kCount] = {};
    static const bool filled = [] {
        for (int32_t i = 0; i < AM_BlendMode::kCount; ++i)
            std::snprintf(names[i], sizeof(names[i]), "%s", AM_BlendMode::name(i));
        return true;
    }();
    (void)filled;
    return names;
}

bool readFloat(const char* text, float& out) {
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// A finite value, else the fallback.
float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

AM_View_Knob::AM_View_Knob(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_View_ModClient(viewMan, bounds) {
    initPorts(0, 2, kPorts, 0, nullptr, 0, nullptr, 3, kGraphics, false);
    setTypeName("Knob");
    setSendsEditGestures(true);
}

bool AM_View_Knob::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (port == kKnobValue && param != nullptr) {
        minimum_ = finiteOr(param->minValue, 0.0f);
        maximum_ = finiteOr(param->maxValue, minimum_);
        default_ = finiteOr(param->defaultValue, minimum_);
        const float r = maximum_ - minimum_;
        mouseStep_ = r > 4000 ? 40.0f : r > 1000 ? 10.0f : r > 190 ? 4.0f : r > 130 ? 2.0f : r < 8 ? 0.04f : r < 16 ? 0.2f : r < 75 ? 0.4f : 1.0f;
    } else if (port == kMenu && param != nullptr) {
        choiceNames_.clear();
        choiceMinimum_ = finiteOr(param->minValue, 0.0f);
        choiceMaximum_ = std::max(choiceMinimum_, finiteOr(param->maxValue, choiceMinimum_));
        choiceDefault_ = finiteOr(param->defaultValue, choiceMinimum_);
        // A name per integer value; a range beyond what a menu can list keeps no names.
        const float count = std::floor(choiceMaximum_ - choiceMinimum_) + 1.0f;
        AM_ViewMan* viewMan = getViewMan();
        AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
        if (count <= 8192.0f && vi != nullptr)
            for (int32_t i = 0; i < int32_t(count); ++i) {
                const float v = choiceMinimum_ + float(i);
                char text[32] = {};
                vi->getParameterText(param->ParamID, &v, text);
                choiceNames_.emplace_back(text, strnlen(text, sizeof(text)));
            }
    }
    return AM_View_ModClient::connectParameterPort(port, param);
}

const std::string& AM_View_Knob::getChoiceName(int32_t index) const {
    static const std::string none;
    return index >= 0 && size_t(index) < choiceNames_.size() ? choiceNames_[size_t(index)] : none;
}

void AM_View_Knob::setPortValue(int32_t port, const float* value) {
    if (port == kKnobValue) {
        AM_View_ModClient::setPortValue(port, value);
        const ParamInfo* info = getParamInfo(kKnobValue);
        AM_ViewMan* viewMan = getViewMan();
        AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
        const float* current = info != nullptr && vi != nullptr ? vi->getValuePointer(info->ParamID) : nullptr;
        if (current != nullptr && std::isfinite(*current))
            value_ = *current;
        return;
    }
    if (port == kMenu && value != nullptr) {
        choiceValue_ = *value;
        AM_View_ModClient::setPortValue(port, value);
        const float index = choiceValue_ - choiceMinimum_;
        const std::string& name = std::isfinite(index) && index >= 0.0f ? getChoiceName(int32_t(index)) : getChoiceName(-1);
        choiceActive_ = name != "none";
        if (getFirstChildControl() != nullptr)
            setLabelText(choiceActive_ ? name.c_str() : "...");
        invalidate();
        return;
    }
    AM_View_ModClient::setPortValue(port, value);
}

float AM_View_Knob::frameFraction() const {
    float r = range();
    float step = quantizeStep_;
    float v = finiteOr(value_, minimum_);
    if (useModulo_ && step != 0.0f) {
        v = r * v / step;
        step = 0.0f;
    }
    float f = (v - minimum_) / r;
    if (step != 0.0f && minimum_ > 0.0f) {
        float a = float(int32_t((r + maximum_) / step + 0.5f)) * step - float(int32_t(r));
        if (a > maximum_)
            a -= step;
        float b = float(int32_t((r + minimum_) / step + 0.5f)) * step - float(int32_t(r));
        if (b < minimum_)
            b += step;
        if (a - b != 0.0f && std::isfinite(a - b))
            r = a - b;
    } else if (step != 0.0f) {
        const float steps = std::floor(r / step);
        if (steps - 1.0f >= 1.0f && steps < 1e6f) {
            const float g = 1.0f / (steps - 1.0f);
            int32_t passed = 0;
            for (int32_t n = 1; n <= int32_t(steps) + 1 && v > minimum_ + float(n) * step; ++n)
                ++passed;
            f = g * float(passed);
        }
    }
    if (useModulo_ && getParamInfo(kKnobValue) != nullptr && std::isfinite(f)) {
        f -= std::ceil(f) - 1.0f;  // into (0, 1]
        if (f <= 0.0f)
            f += 1.0f;
    }
    if (value_ == maximum_)
        f = 1.0f;
    else if (value_ == minimum_)
        f = 0.0f;
    if (!choiceActive_)
        f = (default_ - minimum_) / r;
    return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
}

void AM_View_Knob::draw(AM_Context& context) {
    const float f = frameFraction();
    if (const AM_Graphic* background = getGraphic(kKnobBackground))
        background->drawFrameValue(context, bounds_, backgroundNeedsValue_ ? f : 1.0f, 1.0f);
    auto blended = [&](int32_t blend, auto&& drawing) {
        if (blend > 0) {
            const int32_t saved = context.getBlendMode();
            context.setBlendMode(blend);
            drawing();
            context.setBlendMode(saved);
        } else {
            drawing();
        }
    };
    if (const AM_Graphic* foreground = getGraphic(kKnobForeGround))
        blended(foreGroundBlend_, [&] { foreground->drawFrameValue(context, bounds_, f, 1.0f); });
    if (const AM_Graphic* pointer = getGraphic(kKnobForePointer)) {
        blended(pointerBlend_, [&] {
            if (pointerNeedsRotation_) {
                const float s = pointerSize_ * bounds_.width * 0.01f;
                const float radius = pointerRadius_ * bounds_.width * 0.005f;
                const float a = pointerAngle();
                const AM_Rect square{bounds_.x + bounds_.width * 0.5f + std::sin(a) * radius - s * 0.5f,
                                     bounds_.y + bounds_.height * 0.5f - std::cos(a) * radius - s * 0.5f, s, s};
                pointer->drawFrameValue(context, square, 1.0f, 1.0f);
            } else {
                pointer->drawFrameValue(context, bounds_, f, 1.0f);
            }
        });
    }
    drawMatrixSpot(context);
}

int32_t AM_View_Knob::buildArc(float depth, std::array<vec2, kArcPoints>& points) const {
    const float r = range();
    const float k = maximum_ == -minimum_ ? 0.5f : 1.0f;
    const float f0 = std::clamp(finiteOr((value_ - minimum_) / r, 0.0f), 0.0f, 1.0f);
    const float f1 = std::clamp(finiteOr(depth, 0.0f) * 0.01f * k + f0, 0.0f, 1.0f);
    const float extent = f1 - f0;
    if (extent == 0.0f)
        return 0;
    const float radius = matrixRingRadius_ * bounds_.width * 0.005f;
    const float wanted = std::fabs(extent) * radius * 3.0f;
    // A large knob would want more points than the buffer holds: the arc gets fewer.
    const int32_t n = std::isfinite(wanted) ? int32_t(std::min(wanted, float(kArcPoints))) : 0;
    if (n < 2)
        return 0;
    const vec2 centre{bounds_.x + bounds_.width * 0.5f, bounds_.y + bounds_.height * 0.5f};
    for (int32_t i = 0; i < n; ++i) {
        const float a = (f0 + float(i) * extent / float(n - 1) - 0.5f) * 300.0f / 360.0f * kTwoPi;
        points[size_t(i)] = vec2{centre.x + std::sin(a) * radius, centre.y - std::cos(a) * radius};
    }
    return n;
}

void AM_View_Knob::drawModulation(AM_Context& context, float depth, int32_t, const AM_Colour* colourA, const AM_Colour* colourB) {
    std::array<vec2, kArcPoints> points;
    const int32_t n = buildArc(depth, points);
    if (n < 2)
        return;
    const float width = matrixRingWidth_ * bounds_.width * 0.01f;
    context.setPaintColour(colourA);
    context.strokePolyline(points.data(), n, width, false);
    context.setPaintColour(colourB);
    context.strokePolyline(points.data(), n, width * 0.5f, false);
}

bool AM_View_Knob::insideCircle(vec2 point, float radius) const {
    const float fx = point.x, fy = point.y;
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 1e6f || std::fabs(fy) > 1e6f || !std::isfinite(radius))
        return false;
    const int64_t dx = int64_t(fx) - int64_t(bounds_.x + bounds_.width * 0.5f);
    const int64_t dy = int64_t(fy) - int64_t(bounds_.y + bounds_.height * 0.5f);
    return double(dx * dx + dy * dy) < double(int64_t(double(radius) * double(radius)));
}

AM_ViewControl* AM_View_Knob::getControlInPoint(vec2 point) {
    AM_ViewControl* hit = AM_View_ModClient::getControlInPoint(point);
    if (isEditable())
        return hit;
    if (isShowing() && isInSpot(point))
        return this;
    if (isVisible(false) && radialExtent_ != 0.0f) {
        if (insideCircle(point, (1.0f + radialExtent_) * bounds_.width * 0.5f))
            return this;
        if (hit == this)
            return nullptr;
    }
    return hit;
}

float AM_View_Knob::ringAngle(vec2 point) const {
    const float px = std::isfinite(point.x) ? std::clamp(point.x, -1e6f, 1e6f) : 0.0f;
    const float py = std::isfinite(point.y) ? std::clamp(point.y, -1e6f, 1e6f) : 0.0f;
    const float dx = float(int32_t(px) - int32_t(bounds_.x + bounds_.width * 0.5f));
    const float dy = float(int32_t(py) - int32_t(bounds_.y + bounds_.height * 0.5f));
    float d = -30.0f - std::atan2(dx, dy) * 360.0f / kTwoPi;
    if (d < 0.0f)
        d += 360.0f;
    if (d > 360.0f)
        d -= 360.0f;
    return d;
}

float AM_View_Knob::angleToValue(vec2 point) const {
    float d = ringAngle(point);
    if (d > 350.0f)
        d = 0.0f;
    else if (d > 300.0f && d < 310.0f)
        d = 300.0f;
    else if (d >= 310.0f && d <= 350.0f)
        return value_;
    const float r = maximum_ - minimum_;
    const float g = r < 25.0f ? 0.25f : r < 50.0f ? 0.5f : 1.0f;
    return std::trunc((r * d / 300.0f + minimum_) / g) * g;
}

int32_t AM_View_Knob::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_View_ModClient::getPropertyTable(table);
    table.push_back(describe(kInteger, "foreGroundBlend", &foreGroundBlend_, 0, 12, 0, 1, blendModeNames(), AM_BlendMode::kCount));
    table.push_back(describe(kInteger, "pointerBlend", &pointerBlend_, 0, 12, 0, 0.01f, blendModeNames(), AM_BlendMode::kCount));
    table.push_back(describe(kYesNo, "pointerNeedsRotation", &pointerNeedsRotation_, 0, 1, 1, 1));
    table.push_back(describe(kYesNo, "backgroundNeedsValue", &backgroundNeedsValue_, 0, 1, 1, 1));
    table.push_back(describe(kFloat, "customScale", &customScale_, 0, 10, 0, 0.01f));
    table.push_back(describe(kFloat, "customSnap", &customSnap_, 0, 10, 0, 0.01f));
    table.push_back(describe(kFloat, "radialExtent", &radialExtent_, -0.5f, 3, 0, 0.01f));
    table.push_back(describe(kFloat, "quantize step", &quantizeStep_, 0, 20, 0, 0.1f));
    table.push_back(describe(kYesNo, "use modulo", &useModulo_, 0, 1, 0, 1));
    table.push_back(describe(kInteger, "normedMouseTravel", &normedMouseTravel_, 0, 100, 0, 1));
    table.push_back(describe(kFloat, "MatrixRingRadius", &matrixRingRadius_, 1, 99, 95, 1));
    table.push_back(describe(kFloat, "MatrixRingWidth", &matrixRingWidth_, 1, 99, 4, 0.2f));
    return int32_t(table.size() - first);
}

bool AM_View_Knob::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    if (AM_View_ModClient::readProperty(name, id, value))
        return true;
    float v = 0.0f;
    if (std::strcmp(name, "touchSelect") == 0) {
        if (std::strcmp(value, "NO") == 0)
            touchSelect_ = false;
        return true;
    }
    if (std::strcmp(name, "quantize") == 0 || std::strcmp(name, "modulo") == 0) {
        if (!readFloat(value, v)) {
            AM_STD::log("%s: bad value for %s", getName(), name);
            return true;
        }
        const bool modulo = name[0] == 'm';
        quantizeStep_ = v;
        useModulo_ = modulo && v != 0.0f;
        AM_STD::log(modulo ? "%s modulo->quantise_mod %f" : "%s quantise->quantise_mod %f", getName(), double(v));
        return true;
    }
    if (std::strcmp(name, "pointerSize") == 0 || std::strcmp(name, "pointerRadius") == 0) {
        if (readFloat(value, v))
            (name[7] == 'S' ? pointerSize_ : pointerRadius_) = v;
        else
            AM_STD::log("%s: bad value for %s", getName(), name);
        return true;
    }
    if (std::strcmp(name, "mouseTravelInPercentageOfUISize") == 0) {
        char* end = nullptr;
        const long travel = std::strtol(value, &end, 10);
        if (end != value && travel >= 0 && travel <= 100)
            normedMouseTravel_ = int32_t(travel);
        else
            AM_STD::log("%s: bad value for %s", getName(), name);
        return true;
    }
    return false;
}

void AM_View_Knob::writeControl(AM_LayoutWriter& writer) {
    AM_View_ModClient::writeControl(writer);
    if (!touchSelect_)
        writer.add("\nPROPERTY control='%s' name='touchSelect' id='0' value='NO'", getName());
    if (pointerSize_ != 10.0f)
        writer.add("\nPROPERTY control='%s' name='pointerSize' id='0' value='%.2f'", getName(), pointerSize_);
    if (pointerRadius_ != 50.0f)
        writer.add("\nPROPERTY control='%s' name='pointerRadius' id='0' value='%.2f'", getName(), pointerRadius_);
    if (normedMouseTravel_ != 0)
        writer.add("\nPROPERTY control='%s' name='mouseTravelInPercentageOfUISize' id='0' value='%d'", getName(), normedMouseTravel_);
}
