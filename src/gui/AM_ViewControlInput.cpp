// The control base's value road, press and wheel edits with their gestures and undo entries,
// typed-value entry.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <strings.h>

#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ValueFormatters.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

namespace {

// Carries a control's value between its ports and the view interface, and wraps each user edit in
// gestures and undo entries. Values pass through mapValue, which bends them along the parameter's
// curve, and then through sendValue, which also refreshes the info line. A press opens gestures
// and adds undo entries before the control's own mouseDown runs; the release, or a refused press,
// closes them and commits the undo. Wheel edits follow the same pattern through their own begin
// and end pair and share the list of open gestures with presses. Typed text is parsed, clamped and
// sent down the same value path.
AM_View_Interface* viewInterfaceOf(const AM_ViewControl& control) {
    AM_ViewMan* viewMan = control.getViewMan();
    return viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
}

// f / (g (f - 1) + f): the curve's bend of a fraction.
float bend(float f, float g) {
    // The ends stay fixed for any g other than 0: f = 0 gives 0 and f = 1 gives 1. Only the course
    // between them bends.
    const float d = g * (f - 1.0f) + f;
    return d != 0.0f ? f / d : f;
}

}  // namespace

// ---- the value road

float AM_ViewControl::mapValue(int32_t port, int32_t direction, float value) const {
    // Input and result are both in the parameter's own units, not 0 to 1. Direction 0 turns a
    // control position into a value, any other direction turns a value back into a position.
    // Without a parameter, or with a non-finite value, the input comes back unchanged.
    const AM_PortRecord* record = getPort(port);
    const ParamInfo* param = record != nullptr ? record->param : nullptr;
    if (param == nullptr || !std::isfinite(value))
        return value;
    const float minimum = param->minValue, maximum = param->maxValue;
    // An empty range would divide by zero and counts as fraction 0. A range whose maximum lies
    // below its minimum works too, since both differences change sign.
    float f = maximum != minimum ? std::clamp((value - minimum) / (maximum - minimum), 0.0f, 1.0f) : 0.0f;
    // Curves 0 and 1 would divide 0 by 0.
    const float c = std::clamp(std::fabs(param->curve), 0.001f, 0.999f);
    // At 0.5 the factor g would be -1 and the bend a straight line, so the step is skipped.
    if (c != 0.5f) {
        // The two factors undo each other. With c = 0.25, direction 0 has g = -3 and takes 0.5 to
        // 0.5 / 2 = 0.25; the other direction has g = -1/3 and takes 0.25 to 0.25 / 0.5 = 0.5.
        // Direction 0 thus puts the middle position at fraction c.
        const float g = direction == 0 ? 1.0f - 1.0f / c : 1.0f - 1.0f / (1.0f - c);
        if (param->curve >= 0.0f) {
            f = bend(f, g);
        } else if (f > 0.5f) {
            // A negative curve bends each half outward from the centre, mirrored. With curve -0.25
            // and direction 0, 0.75 becomes 0.5 + 0.5 * 0.25 = 0.625 and 0.25 becomes 0.375.
            f = 0.5f + 0.5f * bend(2.0f * f - 1.0f, g);
        } else {
            f = 0.5f - 0.5f * bend(1.0f - 2.0f * f, g);
        }
    }
    float result = minimum + (maximum - minimum) * f;
    const uint32_t kind = param->kind();
    if (kind == AM_ParamType::kStepped || kind == AM_ParamType::kParamReference)
        result = std::round(result);
    // Two decimals are kept, so a mapping there and back can lose finer steps.
    return std::round(result * 100.0f) / 100.0f;
}

void AM_ViewControl::setNormalisedValue(int32_t port, const float* value) {
    AM_PortRecord* record = getPort(port);
    if (record == nullptr || value == nullptr)
        return;
    if (const ParamInfo* param = record->param) {
        // For this type the float pointer really points at characters, so it must be neither read
        // as a number nor stored in the port.
        if (param->type == AM_ParamType::kComplexText) {
            if (AM_View_Interface* vi = viewInterfaceOf(*this))
                vi->setStringParameter(param, reinterpret_cast<const char*>(value));
            return;  // the text is no port value
        }
        // Complex data goes out as it is; the curve applies to single numbers only.
        if (param->kind() == AM_ParamType::kComplex) {
            sendValue(port, value);
            return;
        }
        // The interface gets the curved value, while the setPortValue call at the end stores the
        // uncurved position in the port.
        const float mapped = mapValue(port, 0, *value);
        sendValue(port, &mapped);
    }
    setPortValue(port, value);
}

void AM_ViewControl::sendValue(int32_t port, const float* value) {
    AM_PortRecord* record = getPort(port);
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (record == nullptr || record->param == nullptr || value == nullptr || vi == nullptr)
        return;
    // Set only around the call, so that during it the interface can tell which port the value
    // comes from; it has to be cleared before anything else is sent.
    vi->setSendingPort(record);
    vi->view_setParameter(record->param->ParamID, value);
    vi->setSendingPort(nullptr);
    displayValueInfo(port, value);
}

// Needs a formatter as well as a parameter; without one the info line keeps its former content.
void AM_ViewControl::displayValueInfo(int32_t port, const float* value) {
    AM_PortRecord* record = getPort(port);
    AM_ViewMan* viewMan = getViewMan();
    if (record == nullptr || record->param == nullptr || record->formatter == nullptr || value == nullptr || viewMan == nullptr)
        return;
    AM_View_Interface* vi = viewMan->getViewInterface();
    AM_InfoLine& line = viewMan->getInfoLine(0);
    line.source = vi != nullptr ? vi->getModule(record->param->ownerIndex) : nullptr;
    const std::string_view longName = record->param->longNameText();
    // The precision is needed because a string_view need not end in a zero; it also caps the name
    // at 31 characters.
    std::snprintf(line.name, sizeof(line.name), "%.*s", int(std::min<size_t>(longName.size(), 31)), longName.data());
    // Zeroed first, so a formatter that writes nothing yields an empty text.
    char text[sizeof(line.value)] = {};
    record->formatter->valueToString(viewMan, record->param, value, std::span<char>(text, sizeof(text)));
    std::snprintf(line.value, sizeof(line.value), "%s", text);
    viewMan->setInfoValue(0, line.flag);
}

// ---- press and release

bool AM_ViewControl::handleMouseDown(vec2 point, uint32_t modifiers) {
    pressPoint_ = point;
    pressModifiers_ = modifiers;
    mouseDownFlags_ = modifiers;
    pressTaken_ = false;
    AM_ViewMan* viewMan = getViewMan();
    // In edit mode a press never reaches the parameters: the right button opens the context menu,
    // and other presses start a move or a resize.
    if (isEditable()) {
        if ((modifiers & kRightButton) != 0) {
            if (viewMan != nullptr) {
                viewMan->beginMenu(this, point, kContextMenuTag);
                if (!buildContextMenu(point, true) && !viewMan->getMenuBuilder().isActive())
                    return false;
            }
            return false;  // a menu begun here is shown when the press returns
        }
        // The 6 by 6 corner at the bottom right starts a resize, anything else a move. With right
        // 200 and bottom 100, a press at (195, 95) resizes and one at (190, 95) moves.
        editResize_ = point.x >= bounds_.right() - 6.0f && point.y >= bounds_.bottom() - 6.0f;
        editLast_ = point;
        pressTaken_ = true;
        return true;
    }
    // While this is set, beginParameterEdit does nothing, so a wheel turn during a press opens no
    // second edit.
    buttonHeld_ = true;
    AM_View_Interface* vi = viewInterfaceOf(*this);
    const ParamInfo* stateParam = nullptr;
    for (const AM_PortRecord& port : ports_) {
        const ParamInfo* param = port.param;
        if (param == nullptr)
            continue;
        // The search in openGestures_ keeps begin and end paired: a parameter connected to two
        // ports is opened once.
        if ((param->flags & AM_ParamFlag::kAutomatable) != 0 && vi != nullptr &&
            std::find(openGestures_.begin(), openGestures_.end(), param->ParamID) == openGestures_.end()) {
            vi->setGesture(param->ParamID, 1);
            openGestures_.push_back(param->ParamID);
        }
        if ((param->flags & AM_ParamFlag::kRereadAll) != 0 && stateParam == nullptr)
            stateParam = param;
    }
    if (viewMan != nullptr) {
        // One parameter flagged kRereadAll replaces the separate entries with a single state
        // entry. Either kind is added before mouseDown, which may already change a value.
        if (stateParam != nullptr) {
            viewMan->addUndo(new AM_ViewControl_StateUndo(viewMan, "Change Parameter", this));
        } else {
            for (const AM_PortRecord& port : ports_)
                if (port.param != nullptr && port.param->kind() != AM_ParamType::kMeter &&
                    port.param->kind() != AM_ParamType::kComplex)
                    viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", port.param, this));
        }
    }
    // A disabled control does not see the press at all. Whenever the press is not taken, gestures
    // and undo are closed here at once instead of staying open until a release.
    pressTaken_ = enabled_ && mouseDown(point, modifiers);
    if (!pressTaken_) {
        endPressGestures();
        if (viewMan != nullptr)
            viewMan->commitUndo();
    }
    return pressTaken_;
}

void AM_ViewControl::handleMouseDrag(vec2 point, uint32_t modifiers) {
    if (isEditable()) {
        // Each drag event applies only the step since the last one: going from 50 to 53 to 57
        // moves by 3 and then by 4.
        const float dx = point.x - editLast_.x, dy = point.y - editLast_.y;
        editLast_ = point;
        if (editResize_)
            growBy(dx, dy);
        else
            moveBy(dx, dy);
        return;
    }
    mouseDrag(point, modifiers);
}

void AM_ViewControl::handleMouseUp(vec2 point, uint32_t modifiers) {
    if (isEditable()) {
        pressTaken_ = false;
        return;
    }
    // Copied because the member is cleared before mouseUp runs; a control that refused the press
    // gets no mouseUp.
    const bool taken = pressTaken_;
    pressTaken_ = false;
    if (taken)
        mouseUp(point, modifiers);
    // Comes after mouseUp, so a last value sent from there still falls inside the gesture and the
    // undo entry.
    endPressGestures();
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->commitUndo();
}

void AM_ViewControl::endPressGestures() {
    buttonHeld_ = false;
    pressTaken_ = false;
    endOpenGestures();
}

void AM_ViewControl::endOpenGestures() {
    // The list is taken over and the member emptied before the first setGesture call, so a call
    // coming back into this control finds no open gestures and ends none twice. Without an
    // interface the list is simply dropped.
    const std::vector<int32_t> open = std::move(openGestures_);
    openGestures_.clear();
    if (AM_View_Interface* vi = viewInterfaceOf(*this))
        for (int32_t id : open)
            vi->setGesture(id, 0);
}

// ---- wheel edits

void AM_ViewControl::beginParameterEdit() {
    // Repeated wheel steps join the edit already open, until endParameterEdit closes it.
    if (buttonHeld_ || !sendsEditGestures_ || wheelEditOpen_)
        return;
    wheelEditOpen_ = true;
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewInterfaceOf(*this);
    for (const AM_PortRecord& port : ports_) {
        const ParamInfo* param = port.param;
        if (param == nullptr)
            continue;
        // Unlike a press, the wheel opens a gesture for every connected parameter without asking
        // for kAutomatable.
        if (vi != nullptr && std::find(openGestures_.begin(), openGestures_.end(), param->ParamID) == openGestures_.end()) {
            vi->setGesture(param->ParamID, 1);
            openGestures_.push_back(param->ParamID);
        }
        const uint32_t kind = param->kind();
        if (viewMan != nullptr && kind != AM_ParamType::kMeter && kind != AM_ParamType::kComplex)
            viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Wheel Parameter", param, this));
    }
}

void AM_ViewControl::endParameterEdit() {
    if (!wheelEditOpen_)
        return;
    wheelEditOpen_ = false;
    endOpenGestures();
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->commitUndo();
}

// ---- typed values

bool AM_ViewControl::canTypeValue() const {
    const AM_PortRecord* record = getPort(0);
    if (record == nullptr || record->param == nullptr)
        return false;
    const uint32_t kind = record->param->kind();
    const bool typeable = kind == AM_ParamType::kStepped || kind == AM_ParamType::kContinuous ||
                          kind == AM_ParamType::kXYCoordinate || kind == AM_ParamType::kParamReference;
    return typeable && (record->param->flags & AM_ParamFlag::kLocked) == 0;
}

bool AM_ViewControl::beginTypedValueEntry() {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr || !canTypeValue())
        return false;
    const AM_PortRecord* record = getPort(0);
    AM_View_Interface* vi = viewMan->getViewInterface();
    // The interface's value is preferred; the port's stored one stands in when there is no
    // interface.
    const float value = vi != nullptr ? vi->getParameterValue(record->param->ParamID, false) : record->value;
    // Cleared first, so that with neither formatter nor interface the entry starts empty rather
    // than with the previous text.
    typedText_[0] = '\0';
    if (record->formatter != nullptr)
        record->formatter->valueToString(viewMan, record->param, &value, std::span<char>(typedText_, sizeof(typedText_)));
    else if (vi != nullptr) {
        char text[32];
        vi->getParameterText(record->param->ParamID, &value, text);
        std::snprintf(typedText_, sizeof(typedText_), "%s", text);
    }
    return viewMan->beginTextInput(this, int32_t(sizeof(typedText_)), typedText_, typedText_);
}

bool AM_ViewControl::applyTypedValue(const char* text) {
    AM_ViewMan* viewMan = getViewMan();
    const AM_PortRecord* record = getPort(0);
    if (viewMan == nullptr || record == nullptr || record->param == nullptr || text == nullptr)
        return false;
    const ParamInfo* param = record->param;
    AM_View_Interface* vi = viewMan->getViewInterface();
    std::string typed(text);
    // isspace is undefined for negative char values, hence the cast.
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back())))
        typed.pop_back();
    const size_t start = typed.find_first_not_of(" \t");
    typed = start == std::string::npos ? std::string() : typed.substr(start);
    bool found = false;
    float value = 0.0f;
    // Step names are tried before numbers, so a step whose name looks like a number is found by
    // its name. If step 5 reads "Saw", typing "saw" gives 5. The width limit bounds the number of
    // text lookups.
    if (param->kind() == AM_ParamType::kStepped && vi != nullptr && param->maxValue - param->minValue < 4096.0f) {
        for (int32_t v = int32_t(param->minValue); v <= int32_t(param->maxValue) && !found; ++v) {
            char name[32];
            const float f = float(v);
            vi->getParameterText(param->ParamID, &f, name);
            if (strcasecmp(name, typed.c_str()) == 0) {
                value = f;
                found = true;
            }
        }
    }
    // Empty text has to be kept out: strtof would stop at its terminating zero, which the check
    // below would accept as 0.
    if (!found && !typed.empty()) {
        // The whole text must be the number ("1e9" included; "12abc" is no number).
        char* end = nullptr;
        const float number = std::strtof(typed.c_str(), &end);
        // isfinite refuses "inf", "nan" and numbers too large for a float.
        found = end != nullptr && *end == '\0' && std::isfinite(number);
        value = number;
    }
    if (!found) {
        AM_STD::log("WARNING: typed value '%s' is not a number", text);
        return false;
    }
    // std::clamp needs its lower bound first, so the bounds are sorted for parameters whose range
    // runs downwards.
    value = std::clamp(value, std::min(param->minValue, param->maxValue), std::max(param->minValue, param->maxValue));
    const int32_t id = param->ParamID;
    // Closes whatever entry is still pending, so the typed value can be undone by itself.
    viewMan->commitUndo();
    if (vi != nullptr)
        vi->setGesture(id, 1);
    viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", param, this));
    // setNormalisedValue applies the curve, so the inverse is applied first. On a range of 0 to
    // 100 with curve 0.25, a typed 25 becomes position 50, which is sent as 25 again.
    const float position = mapValue(0, 1, value);
    setNormalisedValue(0, &position);
    if (vi != nullptr)
        vi->setGesture(id, 0);
    viewMan->commitUndo();
    return true;
}
