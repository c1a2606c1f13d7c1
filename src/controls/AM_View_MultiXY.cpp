/*
 * Shows a pad on which round handles each set a pair of X and Y parameters. Drags, double clicks
 * and arrow keys all end in setHandleValues, which clamps, rounds and stores the pair and shows it
 * in the info line. A handle's state is derived from the ports on demand, and both drawing and hit
 * testing go through drawOrder, so they agree on which handle lies on top. The context menu adds
 * enable switches and entries read from a parameter's byte record; a chosen entry comes back to
 * handleMenuCommand as an index into engineEntries_.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_View_XY.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

constexpr int32_t kHandles = AM_View_MultiXY::kHandles;

AM_PortDescriptor makePort(int32_t index, const char* name, uint32_t kind) {
    AM_PortDescriptor d{};
    d.index = index;
    // A name longer than the field is cut, and the copy stays terminated.
    std::snprintf(d.name, sizeof(d.name), "%s", name);
    d.typeCount = 1;
    d.types[0] = kind;
    return d;
}

// Each port's position in the list equals its index. With n handles the focus is 0, the states are
// 1 to n, handle i has X at n + 2i + 1 and Y at n + 2i + 2, and the two complex ports follow. The
// list is built on the first call and never changed, so its data pointer stays valid.
const std::vector<AM_PortDescriptor>& ports() {
    static const std::vector<AM_PortDescriptor> list = [] {
        std::vector<AM_PortDescriptor> p;
        char name[32];
        p.push_back(makePort(0, "FocusedXY", AM_ParamType::kStepped));
        for (int32_t i = 1; i <= kHandles; ++i) {
            std::snprintf(name, sizeof(name), "XY %d State", i);
            p.push_back(makePort(i, name, AM_ParamType::kStepped));
        }
        for (int32_t i = 0; i < kHandles; ++i) {
            std::snprintf(name, sizeof(name), "XY %d X", i + 1);
            p.push_back(makePort(kHandles + 2 * i + 1, name, AM_ParamType::kContinuous));
            std::snprintf(name, sizeof(name), "XY %d Y", i + 1);
            p.push_back(makePort(kHandles + 2 * i + 2, name, AM_ParamType::kContinuous));
        }
        p.push_back(makePort(3 * kHandles + 1, "Context Menu", AM_ParamType::kComplex));
        p.push_back(makePort(3 * kHandles + 2, "Command", AM_ParamType::kComplex));
        return p;
    }();
    return list;
}

struct SlotNames {
    std::vector<std::string> colours, graphics;
    std::vector<const char*> colourPointers, graphicPointers;
};

// Colour slot i belongs to handle i. Graphics start with the two backgrounds, so the graphic of
// handle i is slot 2 + i, which draw relies on.
const SlotNames& slotNames() {
    static const SlotNames names = [] {
        SlotNames n;
        char text[32];
        n.graphics = {"Background", "Background Focus"};
        for (int32_t i = 1; i <= kHandles; ++i) {
            std::snprintf(text, sizeof(text), "XY %d Colour", i);
            n.colours.emplace_back(text);
            std::snprintf(text, sizeof(text), "XY %d Handle", i);
            n.graphics.emplace_back(text);
        }
        // Pointers are taken only once both string lists are complete: a growing vector moves its
        // strings, and a short string keeps its characters inside itself. Returning n keeps the
        // strings where they are, as a moved vector hands over its storage.
        for (const std::string& s : n.colours)
            n.colourPointers.push_back(s.c_str());
        for (const std::string& s : n.graphics)
            n.graphicPointers.push_back(s.c_str());
        return n;
    }();
    return names;
}

// "+05.0": sign, then the magnitude with one decimal, at least four characters, zero-padded.
std::string signedText(float v) {
    char text[32];
    // For example -12.34 gives "-12.3" and 100 gives "+100.0". The sign is chosen before rounding,
    // so -0.04 gives "-00.0".
    std::snprintf(text, sizeof(text), "%c%04.1f", v < 0.0f ? '-' : '+', double(std::fabs(v)));
    return text;
}

}  // namespace

AM_View_MultiXY::AM_View_MultiXY(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    const SlotNames& names = slotNames();
    initPorts(0, int32_t(ports().size()), ports().data(), 0, nullptr, int32_t(names.colourPointers.size()), names.colourPointers.data(),
              int32_t(names.graphicPointers.size()), names.graphicPointers.data(), true);
    setTypeName("MultiXY");
}

// ---- handles

float AM_View_MultiXY::value(int32_t port) const { return AM_ControlSupport::currentValue(const_cast<AM_View_MultiXY&>(*this), port); }

// Any handle number may be passed in, since a focus value read from a parameter need not be in
// range. A handle needs both its X and Y parameters to be available, while a missing state
// parameter counts as enabled.
AM_View_MultiXY::State AM_View_MultiXY::handleState(int32_t handle) const {
    if (handle < 0 || handle >= kHandles || param(xPort(handle)) == nullptr || param(yPort(handle)) == nullptr)
        return kUnavailable;
    const bool enabled = param(statePort(handle)) == nullptr || std::lround(value(statePort(handle))) != 0;
    const bool focused = getFocusedHandle() == handle;
    if (allowDisable_)
        return !enabled ? kDisabled : focused ? kFocused : kNormal;
    // The condition reads as (!enabled || focused). Without allowDisable_ kDisabled is never
    // returned, and a state value of 0 gives kFocused.
    return !enabled || focused ? kFocused : kNormal;
}

// A connected parameter wins over focused_. The rounded value is not limited to the handle range,
// so callers clamp it or go through handleState.
int32_t AM_View_MultiXY::getFocusedHandle() const {
    if (param(kFocusedPort) != nullptr)
        return int32_t(std::lround(value(kFocusedPort)));
    return focused_;
}

// The number is kept locally as well, so that focus works when no parameter is connected to the
// port.
void AM_View_MultiXY::focus(int32_t handle) {
    focused_ = handle;
    if (param(kFocusedPort) != nullptr) {
        const float v = float(handle);
        setNormalisedValue(kFocusedPort, &v);
    }
    invalidate();
}

// The handle's centre keeps a margin of radius plus border offset from each edge. With x 0, width
// 220 and margin 10, a fraction of 0.5 gives 10 + 200 * 0.5 = 110. Y is flipped because screen
// coordinates grow downwards, so the maximum lies at the top. mouseDrag inverts this mapping, and
// the two must change together.
vec2 AM_View_MultiXY::handleCentre(int32_t handle) const {
    const ParamInfo* px = param(xPort(handle));
    const ParamInfo* py = param(yPort(handle));
    const float m = radius_ + borderOffset_;
    const float fx = px != nullptr ? AM_ControlSupport::frameFraction(value(xPort(handle)), px->minValue, px->maxValue) : 0.0f;
    const float fy = py != nullptr ? AM_ControlSupport::frameFraction(value(yPort(handle)), py->minValue, py->maxValue) : 0.0f;
    return vec2{bounds_.x + m + (bounds_.width - 2.0f * m) * fx, bounds_.y + m + (bounds_.height - 2.0f * m) * (1.0f - fy)};
}

std::vector<int32_t> AM_View_MultiXY::drawOrder() const {
    std::vector<std::pair<int32_t, int32_t>> handles;  // (state, index)
    for (int32_t i = 0; i < kHandles; ++i)
        if (const State s = handleState(i); s != kUnavailable)
            handles.emplace_back(s, i);
    // Higher states come last and are painted on top. Within one state the lower index comes
    // later: three handles in equal state are ordered 2, 1, 0, so handle 0 covers the others.
    std::sort(handles.begin(), handles.end(), [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : a.second > b.second; });
    std::vector<int32_t> order;
    for (const auto& h : handles)
        order.push_back(h.second);
    return order;
}

// Searches from the topmost handle down. A point at exactly radius_ from the centre misses.
// Disabled handles are found too, so callers that must not act on them check the state.
int32_t AM_View_MultiXY::handleAt(vec2 point) const {
    const std::vector<int32_t> order = drawOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const vec2 c = handleCentre(*it);
        const float dx = point.x - c.x, dy = point.y - c.y;
        if (std::sqrt(dx * dx + dy * dy) < radius_)
            return *it;
    }
    return -1;
}

// Takes values in the parameters' own units, not fractions. If either parameter is missing or
// either number is not finite, neither value is changed.
void AM_View_MultiXY::setHandleValues(int32_t handle, float x, float y) {
    const ParamInfo* px = param(xPort(handle));
    const ParamInfo* py = param(yPort(handle));
    if (px == nullptr || py == nullptr || !std::isfinite(x) || !std::isfinite(y))
        return;
    // std::clamp needs its lower bound first, and this ordering of the bounds also serves a
    // parameter whose minimum exceeds its maximum.
    x = std::clamp(x, std::min(px->minValue, px->maxValue), std::max(px->minValue, px->maxValue));
    y = std::clamp(y, std::min(py->minValue, py->maxValue), std::max(py->minValue, py->maxValue));
    // Values snap to whole units except during a drag begun with shift, where they snap to
    // hundredths: 3.456 becomes 3 or 3.46.
    const float grid = dragging_ && fine_ ? 0.01f : 1.0f;
    x = std::round(x / grid) * grid;
    y = std::round(y / grid) * grid;
    setNormalisedValue(xPort(handle), &x);
    setNormalisedValue(yPort(handle), &y);
    if (AM_ViewMan* viewMan = getViewMan()) {
        AM_InfoLine& line = viewMan->getInfoLine(0);
        line.source = this;
        std::snprintf(line.name, sizeof(line.name), "X/Y%d", handle + 1);
        std::snprintf(line.value, sizeof(line.value), "%s/%s", signedText(x).c_str(), signedText(y).c_str());
        viewMan->setInfoValue(0, line.flag);
    }
    invalidate();
}

// ---- mouse and keys

bool AM_View_MultiXY::mouseDown(vec2 point, uint32_t modifiers) {
    // The list includes disabled handles, so a size of 1 means that a single handle has both its
    // parameters, whatever its state.
    const std::vector<int32_t> usable = drawOrder();
    if ((modifiers & kRightButton) != 0) {
        if (usable.size() == 1)
            focus(usable.front());
        return buildContextMenu(point, true);
    }
    const int32_t hit = handleAt(point);
    if (hit >= 0 && handleState(hit) != kDisabled) {
        focus(hit);
        dragging_ = true;
        fine_ = (modifiers & kShift) != 0;
        dragHandle_ = hit;
        // The drag is worked out from these press values, not from the last position. Rounding
        // therefore does not add up, and the handle keeps its offset from the pointer.
        centreAtPress_ = handleCentre(hit);
        pressPoint_ = point;
        xAtPress_ = value(xPort(hit));
        yAtPress_ = value(yPort(hit));
    } else if (hit < 0 && usable.size() == 1) {
        // A press on empty ground focuses the sole handle but starts no drag.
        focus(usable.front());
    }
    invalidate();
    return true;
}

void AM_View_MultiXY::mouseDrag(vec2 point, uint32_t) {
    if (!dragging_ || dragHandle_ < 0 || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    // The mode was fixed at the press; shift pressed or released later has no effect. One unit of
    // pointer travel changes the value by 0.01, so moving 50 to the right adds 0.5.
    if (fine_) {
        setHandleValues(dragHandle_, xAtPress_ + 0.01f * (point.x - pressPoint_.x), yAtPress_ - 0.01f * (point.y - pressPoint_.y));
        return;
    }
    const ParamInfo* px = param(xPort(dragHandle_));
    const ParamInfo* py = param(yPort(dragHandle_));
    const float m = radius_ + borderOffset_;
    const float w = bounds_.width - 2.0f * m, h = bounds_.height - 2.0f * m;
    // The negated comparisons also reject NaN, and they keep the divisions below from dividing by
    // zero when the margins use up the whole pad.
    if (px == nullptr || py == nullptr || !(w > 0.0f) || !(h > 0.0f))
        return;
    const vec2 centre{centreAtPress_.x + point.x - pressPoint_.x, centreAtPress_.y + point.y - pressPoint_.y};
    // With bounds x 0, width 220 and margin 10, w is 200; a centre at 60 gives fx 0.25, which in a
    // range of -50 to 50 is -25. Fractions outside 0 to 1 are left to the clamp in
    // setHandleValues.
    const float fx = (centre.x - bounds_.x - m) / w, fy = 1.0f - (centre.y - bounds_.y - m) / h;
    setHandleValues(dragHandle_, px->minValue + fx * (px->maxValue - px->minValue), py->minValue + fy * (py->maxValue - py->minValue));
}

void AM_View_MultiXY::mouseUp(vec2 point, uint32_t modifiers) {
    // The final position is applied before dragging_ is cleared, because mouseDrag does nothing
    // without it and the fine grid depends on it too.
    mouseDrag(point, modifiers);
    dragging_ = false;
    dragHandle_ = -1;
}

void AM_View_MultiXY::mouseDoubleClick(vec2 point, uint32_t) {
    const int32_t hit = handleAt(point);
    if (hit < 0 || handleState(hit) == kDisabled)
        return;
    focus(hit);
    // Both parameters exist here, since handleAt returns only handles that drawOrder lists.
    setHandleValues(hit, param(xPort(hit))->defaultValue, param(yPort(hit))->defaultValue);
}

// Moves the focus to the next handle in state kNormal, wrapping round at the ends and skipping
// disabled and unavailable ones. Only the sign of steps counts. If no other handle qualifies, the
// focus stays.
void AM_View_MultiXY::mouseWheel(int32_t steps, uint32_t) {
    const int32_t start = std::clamp(getFocusedHandle(), 0, kHandles - 1);
    const int32_t direction = steps > 0 ? 1 : -1;
    for (int32_t k = 1; k < kHandles; ++k) {
        // The remainder of a negative number is negative in C++, hence the second step: from
        // handle 0 backwards, -1 % n is -1, and adding n gives the last handle.
        const int32_t i = ((start + direction * k) % kHandles + kHandles) % kHandles;
        if (handleState(i) == kNormal) {
            focus(i);
            return;
        }
    }
}

bool AM_View_MultiXY::keyChar(int32_t key, uint32_t modifiers) {
    const int32_t handle = getFocusedHandle();
    const State state = handleState(handle);
    if ((key != kKeyLeft && key != kKeyRight && key != kKeyUp && key != kKeyDown) || state == kUnavailable || state == kDisabled)
        return AM_ViewControl::keyChar(key, modifiers);
    const float step = (modifiers & kShift) != 0 ? 10.0f : 1.0f;
    float x = value(xPort(handle)), y = value(yPort(handle));
    x += key == kKeyRight ? step : key == kKeyLeft ? -step : 0.0f;
    y += key == kKeyUp ? step : key == kKeyDown ? -step : 0.0f;
    AM_ViewMan* viewMan = getViewMan();
    // Both undo entries are added before the values change and committed together afterwards, so
    // one key press makes one step for X and Y.
    if (viewMan != nullptr)
        for (int32_t p : {xPort(handle), yPort(handle)})
            viewMan->addUndo(new AM_ViewControl_ParameterUndo(viewMan, "Change Parameter", param(p), this));
    setHandleValues(handle, x, y);
    if (viewMan != nullptr)
        viewMan->commitUndo();
    return true;
}

// ---- menus

void AM_View_MultiXY::addEngineEntries(int32_t subMenu) {
    // Cleared before the early returns, so that a command index from an earlier menu cannot pick
    // an old entry.
    engineEntries_.clear();
    const ParamInfo* info = param(kMenuPort);
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    AM_ViewMan* viewMan = getViewMan();
    if (info == nullptr || vi == nullptr || viewMan == nullptr)
        return;
    size_t size = 0;
    const auto* bytes = static_cast<const uint8_t*>(vi->getValueRecord(info->ParamID, size));
    if (bytes == nullptr)
        return;
    // For this parameter maxValue is used as the record's size in bytes. The entry count is
    // limited by the bytes really delivered as well, so the loop does not read past the record.
    const size_t declared = info->maxValue > 0.0f ? size_t(info->maxValue) / kMenuEntrySize : 0;
    const size_t count = std::min(declared, size / kMenuEntrySize);
    if (count < declared)
        AM_STD::log("%s: the menu record holds %d of %d entries", getName(), int32_t(count), int32_t(declared));
    // The last element is the menu being filled, and the first stays for the whole loop.
    std::vector<int32_t> levels{subMenu};
    for (size_t e = 0; e < count; ++e) {
        const uint8_t* entry = bytes + e * kMenuEntrySize;
        uint32_t word = 0;
        // Copied bytewise because an entry in a byte buffer need not be aligned for a 32-bit read.
        std::memcpy(&word, entry, sizeof(word));
        if ((word & kEndOfList) != 0)
            break;
        const char* text = reinterpret_cast<const char*>(entry + 4);
        // A text that fills its whole field has no terminator, so the length is bounded by the
        // field.
        const std::string label(text, strnlen(text, kMenuEntrySize - 4));
        if ((word & kSeparatorWord) != 0) {
            viewMan->addMenuItem(levels.back(), 0, "-", AM_MenuFlags::kSeparator, nullptr);
        } else if ((word & kSubMenuWord) != 0) {
            const int32_t sub = viewMan->addSubMenu(levels.back(), label.c_str(), this);
            // If the submenu could not be made, its entries land in the current menu.
            if (sub > 0)
                levels.push_back(sub);
        } else {
            engineEntries_.push_back(EngineEntry{word, label});
            viewMan->addMenuItem(levels.back(), AM_MenuCommand::make(kEngineCommand, int32_t(engineEntries_.size() - 1)), label.c_str(), 0, nullptr);
        }
        // Bits 8 to 10 tell how many menus end after this entry, 0 to 7. A value of 2 returns two
        // levels up, but never above the menu passed in.
        for (uint32_t close = (word >> 8) & 7u; close > 0 && levels.size() > 1; --close)
            levels.pop_back();
    }
}

bool AM_View_MultiXY::buildContextMenu(vec2 point, bool topLevel) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    // Only the top-level call begins and runs a menu. A nested call adds its entries to the one
    // already begun and returns false.
    if (topLevel)
        beginContextMenu(point);
    // The edit entries belong to the skin editor; playing, the pad offers its parameters' entries.
    if (isEditable())
        AM_ViewControl::buildContextMenu(point, false);
    else
        buildParameterMenu(0);
    if (allowDisable_)
        for (int32_t i = 0; i < kHandles; ++i) {
            if (handleState(i) == kUnavailable || param(statePort(i)) == nullptr)
                continue;
            char text[32];
            std::snprintf(text, sizeof(text), "Enable XY%d", i + 1);
            viewMan->addMenuItem(0, AM_MenuCommand::make(kEnableCommand, i), text,
                                 AM_MenuFlags::kCheckable | (handleState(i) != kDisabled ? AM_MenuFlags::kChecked : 0), nullptr);
        }
    addEngineEntries(0);
    return topLevel ? AM_ControlSupport::runBuiltMenu(*viewMan) : false;
}

void AM_View_MultiXY::callCommand(const EngineEntry& entry) {
    const ParamInfo* info = param(kCommandPort);
    // Both numbers serve the log texts alone: a word of 0x00050003 is reported as 3 and 5. The
    // command itself is sent as the whole word.
    const int32_t low = int32_t(entry.word & 0xFFu), high = int32_t(entry.word >> 16);
    if (info == nullptr) {
        AM_STD::logString(fmt::format("ERROR:[callCommand] Control '{}' called for Command {}:{}:'{}', but port not set.", getName(), low, high, entry.text));
    } else if (info->kind() != AM_ParamType::kComplex) {
        AM_STD::logString(fmt::format("ERROR:[callCommand] Control '{}' called for Command {}:{}:'{}', but connected parameter is not complex.", getName(), low,
                          high, entry.text));
    } else if (info->type != AM_ParamType::kComplexRaw || info->maxValue != 4.0f) {
        AM_STD::logString(fmt::format("ERROR:[callCommand] Control '{}' called for Command {}:{}:'{}', size of complex parameter is {}, expected {}.", getName(),
                          low, high, entry.text, int32_t(info->maxValue), 4));
    } else {
        // The port takes a float pointer, so the buffer is aligned for float, but its four bytes
        // are the raw word and not a number.
        alignas(float) uint8_t record[4];
        std::memcpy(record, &entry.word, sizeof(record));
        setNormalisedValue(kCommandPort, reinterpret_cast<const float*>(record));
    }
}

bool AM_View_MultiXY::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    const int32_t kind = AM_MenuCommand::kind(item.command), argument = AM_MenuCommand::argument(item.command);
    if (chosen && kind == kEnableCommand && argument >= 0 && argument < kHandles) {
        // Toggles: a handle that is not disabled gets 0, a disabled one gets 1.
        const float v = handleState(argument) != kDisabled ? 0.0f : 1.0f;
        setNormalisedValue(statePort(argument), &v);
        invalidate();
        return true;
    }
    if (chosen && kind == kEngineCommand) {
        if (argument >= 0 && size_t(argument) < engineEntries_.size())
            callCommand(engineEntries_[size_t(argument)]);
        return true;
    }
    // An item with neither a command nor a submenu is reported as not handled; the rest goes to
    // the base class.
    if (item.command == 0 && item.subMenu < 0)
        return false;
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// ---- drawing

void AM_View_MultiXY::draw(AM_Context& context) {
    const AM_Graphic* focusGraphic = getGraphic(1);
    const int32_t focusedHandle = getFocusedHandle();
    // The focus background needs the graphic and a focused handle that is available and enabled;
    // otherwise the plain one is used.
    const bool focusedUp = focusGraphic != nullptr && handleState(focusedHandle) == kFocused;
    AM_ControlSupport::drawGraphic(context, focusedUp ? focusGraphic : getGraphic(0), bounds_, 0.0f);
    for (int32_t i : drawOrder()) {
        const State state = handleState(i);
        const vec2 c = handleCentre(i);
        if (const AM_Graphic* g = getGraphic(2 + i)) {
            // A disabled handle's graphic is drawn fully transparent, a normal one at half
            // strength. The circle below is the fallback for a handle without a graphic.
            const float alpha = state == kDisabled ? 0.0f : state == kNormal ? 0.5f : 1.0f;
            context.drawGraphic(g, AM_Rect{c.x - radius_, c.y - radius_, 2.0f * radius_, 2.0f * radius_}, alpha);
            continue;
        }
        if (const AM_Colour* colour = getColour(i))
            context.setPaintColour(colour);
        else
            context.setPaintRGBA(0.996f, 0.498f, 0.612f, 1.0f);
        context.fillCircle(c, radius_);
    }
}

int32_t AM_View_MultiXY::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "Handle Radius", &radius_, 2, 100, 10, 1));
    table.push_back(describe(kFloat, "Border Offset", &borderOffset_, 0, 100, 0, 1));
    table.push_back(describe(kYesNo, "Allow Disable", &allowDisable_, 0, 1, 0, 1));
    // Returns how many rows this call added, the base class's included, not the size of the table.
    return int32_t(table.size() - first);
}
