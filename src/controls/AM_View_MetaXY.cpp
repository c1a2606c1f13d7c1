/*
 * Moves up to eight parameters from one two-dimensional pad: the first half of the ports follows
 * horizontal movement, the second half vertical movement. Connecting a parameter caches its range
 * and sets the step of its axis; a press then records the starting values, and a drag writes start
 * plus scaled distance through setPort, which clamps, stores and displays the result. The display
 * mode is shared by the mouse, timer and drawing code and decides what is painted and where a
 * press may begin. Ports can also be filled from the selection, in a message exchange that is
 * valid only while runningAssignment and assigning_ are set.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_View_XY.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ValueFormatters.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

// Copies at most 31 characters; d starts zeroed, so whatever follows the copied name in the array
// is already zero.
constexpr AM_PortDescriptor port(int32_t index, const char* name) {
    AM_PortDescriptor d{};
    d.index = index;
    for (int32_t i = 0; name[i] != '\0' && i < 31; ++i)
        d.name[i] = name[i];
    d.typeCount = 2;
    d.types[0] = AM_ParamType::kContinuous;
    d.types[1] = AM_ParamType::kXYCoordinate;
    return d;
}

// X ports come first and Y ports second, so group * kPortsPerGroup + i finds port i of a group.
// The loops below rely on that order.
const AM_PortDescriptor kPorts[] = {
    port(0, "MetaX Value1"), port(1, "MetaX Value2"), port(2, "MetaX Value3"), port(3, "MetaX Value4"),
    port(4, "MetaY Value1"), port(5, "MetaY Value2"), port(6, "MetaY Value3"), port(7, "MetaY Value4"),
};
const char* const kColours[] = {"DisplayInfoColour"};
// draw fetches these by slot constant, so the order has to agree with the kMetaXY slot values.
const char* const kGraphics[] = {"MetaXYBackground", "MetaXYActiveState", "MetaXYGrabFeedback", "MetaXYIndicator1",
                                 "MetaXYIndicator2", "MetaXYIndicator3", "MetaXYIndicator4"};
// The menu adds this offset to a mode and handleMenuCommand takes it off again: sub-command 4
// gives 4 - 3 = 1, pan width.
constexpr int32_t kDisplayModeNone = 3;  // sub-commands 3..5 pick the display modes 0..2

// Depth first through the formatter tree: a formatter, its children, then its later siblings.
template <class Visit>
void visitFormatters(Visit&& visit) {
    AM_ValueToStringObject* generic = AM_View_ControlsRegistrar::get().findValueToString("generic");
    // If there is no generic formatter the list starts with a null entry, which the loop drops, so
    // nothing is visited.
    std::vector<AM_Tree*> pending{generic != nullptr ? generic->getRoot() : nullptr};
    while (!pending.empty()) {
        AM_Tree* node = pending.back();
        pending.pop_back();
        if (node == nullptr)
            continue;
        // The stack hands back the last entry first, so pushing the sibling before the child makes
        // the whole subtree come out ahead of the next sibling.
        pending.push_back(node->getNextSibling());
        pending.push_back(node->getFirstChild());
        // A node of another type is not reported, but its children and siblings are already queued
        // and still get visited.
        if (auto* formatter = dynamic_cast<AM_ValueToStringObject*>(node))
            visit(formatter);
    }
}

}  // namespace

// Holds 0 when no assignment is running, 1 while X ports are being filled and 2 for Y ports. The
// static is shared by all instances, which is why receiveMessage also checks assigning_.
int32_t& AM_View_MetaXY::runningAssignment() {
    static int32_t assignment = 0;
    return assignment;
}

AM_View_MetaXY::AM_View_MetaXY(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The counts 8, 1 and 7 are the lengths of the port, colour and graphic tables and must change
    // with them.
    initPorts(0, 8, kPorts, 0, nullptr, 1, kColours, 7, kGraphics, true);
    setTypeName("MetaXY");
}

// Picks the step for a parameter span d, larger for wider spans. The first matching test wins, so
// the upper limits must stay in falling order and the lower ones in rising order. A span of 200
// gives 4, a span of 127 passes every test and gives 1. The Y group has its own limits: a span of
// 2000 gives 10 for X but 20 for Y.
float AM_View_MetaXY::stepForRange(float d, bool yGroup) {
    if (!std::isfinite(d))
        return 1.0f;
    if (d > 10000.0f)
        return 200.0f;
    if (d > (yGroup ? 6400.0f : 5000.0f))
        return 100.0f;
    if (d > (yGroup ? 1500.0f : 2500.0f))
        return yGroup ? 20.0f : 50.0f;
    if (d > (yGroup ? 640.0f : 500.0f))
        return 10.0f;
    if (d > 190.0f)
        return 4.0f;
    if (d > 130.0f)
        return 2.0f;
    // A negative span, from a minimum above the maximum, also lands here and gets the smallest
    // step.
    if (d < 8.0f)
        return 0.04f;
    if (d < 16.0f)
        return 0.2f;
    if (d < 75.0f)
        return 0.4f;
    return 1.0f;
}

bool AM_View_MetaXY::connectParameterPort(int32_t p, const ParamInfo* param) {
    // Disconnecting passes null and leaves the cached range alone; users of the cache check
    // getParamInfo first.
    if (param != nullptr && p >= 0 && p < 2 * kPortsPerGroup) {
        PortState& state = ports_[size_t(p)];
        state.atPress = 0.0f;
        // A limit that is not finite is replaced, since it would otherwise spread through the
        // step, the clamp in setPort and the drawing.
        state.minimum = AM_ControlSupport::finiteOr(param->minValue, -100.0f);
        state.maximum = AM_ControlSupport::finiteOr(param->maxValue, 100.0f);
        // One step serves a whole axis, so the parameter connected last in a group decides it for
        // all ports of that group.
        const bool y = p >= kPortsPerGroup;
        (y ? yStep_ : xStep_) = stepForRange(state.maximum - state.minimum, y);
    }
    return AM_ViewControl::connectParameterPort(p, param);
}

// The value is not stored because draw asks for the current one itself. In pan width mode the
// picture is built from the parameters, so a change from elsewhere has to trigger a repaint.
void AM_View_MetaXY::setPortValue(int32_t, const float*) {
    if (displayMode_ == kPanWidth)
        invalidate();
}

float AM_View_MetaXY::current(int32_t p) { return AM_ControlSupport::currentValue(*this, p); }

// The port whose value is shown and the port that supplies the formatter are separate, because one
// formatter serves a whole group. Without one the value is printed with two decimals.
void AM_View_MetaXY::showInfo(int32_t p, float value, int32_t formatterPort) {
    const ParamInfo* info = getParamInfo(p);
    const AM_PortRecord* record = getPort(formatterPort);
    AM_ViewMan* viewMan = getViewMan();
    if (info == nullptr || viewMan == nullptr)
        return;
    char text[64] = {};
    if (record != nullptr && record->formatter != nullptr)
        record->formatter->valueToString(viewMan, info, &value, text);
    else
        std::snprintf(text, sizeof(text), "%.2f", double(value));
    AM_ControlSupport::showValueText(*this, p, text);
}

// An unconnected port is ignored, which lets mouseDrag run over all ports without checking.
void AM_View_MetaXY::setPort(int32_t p, float value) {
    if (getParamInfo(p) == nullptr)
        return;
    const PortState& state = ports_[size_t(p)];
    // std::clamp needs its lower bound first; sorting the limits keeps that true for a range whose
    // minimum is above its maximum.
    value = std::clamp(value, std::min(state.minimum, state.maximum), std::max(state.minimum, state.maximum));
    setNormalisedValue(p, &value);
    // The formatter is read from the first port of the group, the same port that handleMenuCommand
    // stores it in.
    showInfo(p, value, p < kPortsPerGroup ? 0 : kPortsPerGroup);
}

// ---- mouse

float AM_View_MetaXY::feedbackRadius() const {
    // The grab area is a circle as wide as the feedback graphic, or 60 in radius when there is no
    // graphic.
    const AM_Graphic* g = getGraphic(kMetaXYGrabFeedback);
    return g != nullptr ? float(g->getWidth()) * 0.5f : 60.0f;
}

bool AM_View_MetaXY::mouseDown(vec2 point, uint32_t modifiers) {
    if (displayMode_ == kGrabFeedback) {
        const float dx = point.x - (bounds_.x + bounds_.width * 0.5f), dy = point.y - (bounds_.y + bounds_.height * 0.5f);
        // A press outside the circle counts as handled but starts no drag. With a graphic 100 wide
        // the radius is 50, so a press 40 right and 40 below the centre, about 56.6 away, does
        // nothing.
        if (std::sqrt(dx * dx + dy * dy) > feedbackRadius())
            return true;
    }
    dragging_ = true;
    pressPoint_ = currentPoint_ = point;
    // These are the base values for the whole drag. mouseDrag adds the total distance to them
    // instead of adding small moves, so returning to the press point restores the values even
    // after a limit was hit.
    for (int32_t p = 0; p < 2 * kPortsPerGroup; ++p)
        if (getParamInfo(p) != nullptr)
            ports_[size_t(p)].atPress = current(p);
    // Alt is sampled at the press and only in the mode without a display; mouseDrag ignores its
    // own modifiers, so changing keys during a drag has no effect.
    if (displayMode_ == kNoDisplay)
        alternate_ = (modifiers & kAlt) != 0;
    fine_ = (modifiers & kShift) != 0;
    invalidate();
    return true;
}

void AM_View_MetaXY::mouseDrag(vec2 point, uint32_t) {
    // A coordinate that is not finite would turn into a parameter value that no clamp can repair,
    // so such a move is dropped.
    if ((displayMode_ == kGrabFeedback && !dragging_) || !dragging_ || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    currentPoint_ = point;
    // The vertical difference is taken the other way round, so that moving up, towards smaller y,
    // raises the values.
    const float dx = point.x - pressPoint_.x, dy = pressPoint_.y - point.y;
    // Normal movement gives half a step per unit, fine movement a hundredth of a step but at least
    // 0.01. With a step of 4 and sensitivity 1, moving 10 units adds 20, or 0.4 in fine mode.
    const float ex = fine_ ? std::max(0.01f, 0.01f * xStep_) * dx : 0.5f * xStep_ * dx;
    const float ey = fine_ ? std::max(0.01f, 0.01f * yStep_) * dy : 0.5f * yStep_ * dy;
    for (int32_t i = 0; i < kPortsPerGroup; ++i) {
        // In alternate mode the odd ports of each group run backwards: a drag that adds 20 to port
        // 0 takes 20 from port 1, which spreads the values apart.
        const float sign = alternate_ && (i & 1) != 0 ? -1.0f : 1.0f;
        setPort(i, ports_[size_t(i)].atPress + sensitivityX_ * ex * sign);
        setPort(kPortsPerGroup + i, ports_[size_t(kPortsPerGroup + i)].atPress + sensitivityY_ * ey * sign);
    }
    invalidate();
}

void AM_View_MetaXY::mouseUp(vec2 point, uint32_t modifiers) {
    // The release point still counts as a move. This has to come before dragging_ is cleared,
    // because mouseDrag returns at once without it.
    mouseDrag(point, modifiers);
    dragging_ = false;
    invalidate();
}

// The wheel moves just the Y group, by a full step per notch and without the sensitivity factor.
// Shift and Alt are read on each turn, in any display mode.
void AM_View_MetaXY::mouseWheel(int32_t steps, uint32_t modifiers) {
    const float step = (modifiers & kShift) != 0 ? std::max(0.01f, 0.01f * yStep_) : yStep_;
    for (int32_t i = 0; i < kPortsPerGroup; ++i) {
        const int32_t p = kPortsPerGroup + i;
        if (getParamInfo(p) == nullptr)
            continue;
        const float sign = (modifiers & kAlt) != 0 && (i & 1) != 0 ? -1.0f : 1.0f;
        // Starts from the present value, not from the last press, so changes made elsewhere in
        // between are kept.
        ports_[size_t(p)].atPress = current(p);
        setPort(p, ports_[size_t(p)].atPress + float(steps) * step * sign);
    }
    invalidate();
}

void AM_View_MetaXY::mouseDoubleClick(vec2, uint32_t) {
    // Looks at the values recorded in atPress. The exact comparison works because setPort clamps
    // to the very same maximum.
    bool anyYAtMaximum = false;
    for (int32_t i = kPortsPerGroup; i < 2 * kPortsPerGroup; ++i)
        if (getParamInfo(i) != nullptr && ports_[size_t(i)].atPress == ports_[size_t(i)].maximum)
            anyYAtMaximum = true;
    for (int32_t p = 0; p < 2 * kPortsPerGroup; ++p) {
        const ParamInfo* info = getParamInfo(p);
        if (info == nullptr)
            continue;
        // In pan width mode the Y ports switch between their two ends: if one of them was at its
        // maximum, all go to their minimum, otherwise all go to their maximum. X ports, and all
        // ports in the other modes, return to their defaults.
        if (displayMode_ == kPanWidth && p >= kPortsPerGroup)
            setPort(p, anyYAtMaximum ? ports_[size_t(p)].minimum : ports_[size_t(p)].maximum);
        else
            setPort(p, info->defaultValue);
    }
}

// Fades the grab graphic back in after a drag, during which draw sets grabAlpha_ to 0. The first
// tick jumps to 0.58 and later ones add 0.08, so full strength is reached on the seventh tick.
void AM_View_MetaXY::timerTick() {
    if (displayMode_ == kGrabFeedback && !dragging_ && grabAlpha_ < 1.0f) {
        grabAlpha_ = std::min(1.0f, std::max(grabAlpha_, 0.5f) + 0.08f);
        invalidate();
    }
}

// ---- selection assignment

void AM_View_MetaXY::assignFromSelection(int32_t group) {
    AM_STD::log(group == 0 ? "assign X from selection\n" : "assign Y from selection\n");
    // The group is emptied first, because receiveMessage puts each answer into the first port
    // without a parameter.
    for (int32_t i = 0; i < kPortsPerGroup; ++i)
        connectParameterPort(group * kPortsPerGroup + i, nullptr);
    // Both markers must be set before the message goes out. They are cleared right after it, so an
    // answer counts only if it arrives before selectionMessage returns.
    runningAssignment() = group + 1;
    assigning_ = this;
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->selectionMessage(this, kAssignMessage, 0);
    runningAssignment() = 0;
    assigning_ = nullptr;
    invalidate();
}

void AM_View_MetaXY::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    // Answers are taken only by the control that asked, and its own answer is skipped because it
    // may be part of the selection itself.
    if (message == kAssignMessage && runningAssignment() != 0 && assigning_ == this && sender != nullptr && sender != this) {
        auto* control = dynamic_cast<AM_ViewControl*>(sender);
        // A selected control is represented by the parameter on its port 0; one without ports or
        // without that parameter adds nothing.
        const ParamInfo* param = control != nullptr && control->getNumPorts() > 0 ? control->getParamInfo(0) : nullptr;
        if (param != nullptr) {
            const int32_t first = (runningAssignment() - 1) * kPortsPerGroup;
            // Each sender fills one free port, in order of arrival. Once the group is full,
            // further senders are dropped.
            for (int32_t p = first; p < first + kPortsPerGroup; ++p)
                if (getParamInfo(p) == nullptr) {
                    connectParameterPort(p, param);
                    break;
                }
        }
        // An assignment message ends here even if it filled no port, so the base class does not
        // see it.
        return;
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// ---- menus

bool AM_View_MetaXY::buildContextMenu(vec2 point, bool topLevel) {
    // The base class adds its entries first and the ones for this control follow. Its call gets
    // false for topLevel, as the menu is already being built by buildOwnMenu.
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        const int32_t modes = menu.addSubMenu(0, "Display Mode", this);
        const char* const names[] = {"no display", "pan width", "grab feedback"};
        // A submenu number that is not positive means there is no list to fill, so the entries are
        // left out.
        for (int32_t m = 0; m < 3 && modes > 0; ++m)
            menu.addMenuItem(modes, AM_MenuCommand::make(kMenuChoice, kDisplayModeNone + m), names[m],
                             AM_MenuFlags::kCheckable | (displayMode_ == m ? AM_MenuFlags::kChecked : 0), nullptr);
        // The arguments 1 and 2 are the group number plus one; handleMenuCommand subtracts one
        // before calling assignFromSelection.
        menu.addMenuItem(0, AM_MenuCommand::make(kMenuSelection, 1), "Selection 2 X", 0, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kMenuSelection, 2), "Selection 2 Y", 0, nullptr);
        for (const auto& [title, sub, p] : {std::tuple{"Value To String X", kFormatterX, 0}, std::tuple{"Value To String Y", kFormatterY, kPortsPerGroup}}) {
            menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
            const int32_t list = menu.addSubMenu(0, title, this);
            const AM_PortRecord* record = getPort(p);
            if (list > 0)
                visitFormatters([&](AM_ValueToStringObject* formatter) {
                    // All entries of a list share one command. What tells them apart is the
                    // formatter passed along, which handleMenuCommand reads back from item.object.
                    menu.addMenuItem(list, AM_MenuCommand::make(kMenuChoice, sub), formatter->getName(), formatter,
                                     AM_MenuFlags::kCheckable | (record != nullptr && record->formatter == formatter ? AM_MenuFlags::kChecked : 0),
                                     formatter);
                });
        }
    });
}

bool AM_View_MetaXY::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    const int32_t kind = AM_MenuCommand::kind(item.command), sub = AM_MenuCommand::argument(item.command);
    if (chosen && tag == kContextMenuTag) {
        if (kind == kMenuChoice && sub >= kDisplayModeNone && sub <= kDisplayModeNone + 2) {
            displayMode_ = sub - kDisplayModeNone;
            invalidate();
            return true;
        }
        // The cast relies on buildContextMenu, which attaches nothing but formatters to these two
        // sub-commands.
        if (kind == kMenuChoice && (sub == kFormatterX || sub == kFormatterY) && item.object != nullptr) {
            if (AM_PortRecord* record = getPort(sub == kFormatterX ? 0 : kPortsPerGroup))
                record->formatter = static_cast<AM_ValueToStringObject*>(item.object);
            invalidate();
            return true;
        }
        if (kind == kMenuSelection && (sub == 1 || sub == 2)) {
            assignFromSelection(sub - 1);
            return true;
        }
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// ---- drawing

void AM_View_MetaXY::draw(AM_Context& context) {
    AM_ControlSupport::drawGraphic(context, getGraphic(kMetaXYBackground), bounds_, 0.0f);
    if (dragging_)
        AM_ControlSupport::drawGraphic(context, getGraphic(kMetaXYActiveState), bounds_, 0.0f);
    const float w = bounds_.width, h = bounds_.height;
    // Draws a band whose centre p comes from the X ports and whose half width comes from q of the
    // Y ports. If several ports of a group are connected, the last one with a non-zero range
    // decides.
    if (displayMode_ == kPanWidth) {
        float p = 0.0f, q = 0.0f;
        for (int32_t i = 0; i < 2 * kPortsPerGroup; ++i) {
            if (getParamInfo(i) == nullptr)
                continue;
            const PortState& s = ports_[size_t(i)];
            const float range = s.maximum - s.minimum;
            if (range == 0.0f)
                continue;
            const float v = current(i);
            if (i < kPortsPerGroup)
                p = s.minimum < 0.0f ? v / (range / 2.0f) : (v - s.minimum) / range;
            else
                q = s.minimum < 0.0f ? v / range * 0.5f : (v - s.minimum) / range;
        }
        // The half width is cut so that the band stays within -1 to 1, then both ends are mapped
        // to 0 to 1. For p = 0.5 and q = 0.8, g becomes 0.5 and the band runs from a = 0.5 to b =
        // 1, the right half.
        const float g = std::min(1.0f - std::fabs(p), q);
        const float a = std::max(-1.0f, p - g) * 0.5f + 0.5f, b = std::min(1.0f, p + g) * 0.5f + 0.5f;
        const AM_Colour* colour = getColour(0);
        if (colour != nullptr && std::isfinite(a) && std::isfinite(b)) {
            const float start = bounds_.x + paddingSides_, length = w - 2.0f * paddingSides_;
            const float lw = lineWidth_;
            // Keeps the line centres half a line width inside the padding. The max keeps hi from
            // falling below lo on a very narrow control, which std::clamp does not allow.
            const float lo = start + lw * 0.5f, hi = std::max(lo, start + length - lw * 0.5f);
            const float xa = std::clamp(start + a * length, lo, hi), xb = std::clamp(start + b * length, lo, hi);
            const float top = bounds_.y + paddingHigh_, bottom = bounds_.y + h - paddingHigh_;
            context.setPaintColour(colour);
            context.drawLine(vec2{xa, top}, vec2{xa, bottom}, lw);
            // Ends closer together than one line width are shown as a single line with no filled
            // area.
            if (std::fabs(xb - xa) > lw) {
                context.drawLine(vec2{xb, top}, vec2{xb, bottom}, lw);
                // A gradient is sampled at the width of the band, so the fill colour changes as
                // the band widens. Otherwise the line colour is used at 0.4 opacity.
                if (colour->isGradient() && colour->getNumElements() > 1) {
                    AM_Colour at;
                    at.setFromColour(*colour, std::clamp(b - a, 0.0f, 1.0f));
                    context.setPaintColour(&at);
                } else {
                    context.setPaintRGBA(colour->red, colour->green, colour->blue, 0.4f);
                }
                // A negative q puts b to the left of a, hence the min and the absolute width.
                context.fillRect(AM_Rect{std::min(xa, xb), top, std::fabs(xb - xa), bottom - top});
            }
        }
    } else if (displayMode_ == kGrabFeedback) {
        if (const AM_Graphic* g = getGraphic(kMetaXYGrabFeedback)) {
            const float side = float(g->getWidth());
            if (dragging_) {
                const float dx = currentPoint_.x - pressPoint_.x, dy = currentPoint_.y - pressPoint_.y;
                // The graphic follows the pointer and fades with distance from the press: 20 units
                // away gives 1 - 20 / 50 = 0.6, and from 50 units on it is invisible.
                const float alpha = 1.0f - std::min(50.0f, std::sqrt(dx * dx + dy * dy)) / 50.0f;
                context.drawGraphic(g, AM_Rect{currentPoint_.x - side * 0.5f, currentPoint_.y - side * 0.5f, side, side}, alpha);
                // Resetting here makes timerTick start its fade once the drag has ended, with the
                // graphic back in the centre.
                grabAlpha_ = 0.0f;
            } else if (grabAlpha_ > 0.0f) {
                context.drawGraphic(g, AM_Rect{bounds_.x + (w - side) * 0.5f, bounds_.y + (h - side) * 0.5f, side, side}, grabAlpha_);
            }
        }
        float x = 0.0f, y = 0.0f;
        for (int32_t i = 0; i < 2 * kPortsPerGroup; ++i) {
            if (getParamInfo(i) == nullptr)
                continue;
            const PortState& s = ports_[size_t(i)];
            // Turns a fraction of the range into a deflection around the middle: 0.75 becomes 0.5
            // and 0.25 becomes -0.5.
            const float v = (AM_ControlSupport::frameFraction(current(i), s.minimum, s.maximum) - 0.5f) * 2.0f;
            float& largest = i < kPortsPerGroup ? x : y;
            // The port furthest from its middle speaks for the axis and keeps its sign, so -0.8
            // wins over 0.5.
            if (std::fabs(v) > std::fabs(largest))
                largest = v;
        }
        const float hw = w * 0.5f, hh = h * 0.5f;
        // Each quarter lights up as the deflection points towards its corner. With x = y = 0.5 the
        // upper right gets 1, its neighbours 0 and the lower left -1, so one is drawn; with x = 0
        // and y = 0.6 both upper quarters get 0.6.
        const struct {
            int32_t slot;
            float alpha;
            AM_Rect rect;
        } indicators[] = {
            {kMetaXYIndicator1, std::min(1.0f, y - x), {bounds_.x, bounds_.y, hw, hh}},
            {kMetaXYIndicator2, std::min(1.0f, y + x), {bounds_.x + hw, bounds_.y, hw, hh}},
            {kMetaXYIndicator3, std::min(1.0f, -x - y), {bounds_.x, bounds_.y + hh, hw, hh}},
            {kMetaXYIndicator4, std::min(1.0f, x - y), {bounds_.x + hw, bounds_.y + hh, hw, hh}},
        };
        for (const auto& indicator : indicators)
            if (indicator.alpha > 0.0f)
                if (const AM_Graphic* g = getGraphic(indicator.slot))
                    context.drawGraphic(g, indicator.rect, indicator.alpha);
    }
}

// ---- scripts and properties

int32_t AM_View_MetaXY::getPropertyTable(std::vector<Descriptor>& table) {
    // The base class appends to the same table, so the difference in size counts its entries as
    // well as those added here.
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    // The descriptors hold the addresses of the members, so the table must not be used after this
    // control is gone.
    table.push_back(describe(kInteger, "displayMode", &displayMode_, 0, 3, 0, 1));
    table.push_back(describe(kFloat, "displayLineWidth", &lineWidth_, 0.1f, 5, 0.1f, 0.01f));
    table.push_back(describe(kFloat, "displayPaddingSides", &paddingSides_, 0, 50, 0, 0.1f));
    table.push_back(describe(kFloat, "displayPaddingHigh", &paddingHigh_, 0, 50, 0, 0.1f));
    table.push_back(describe(kFloat, "sensitivityX", &sensitivityX_, 0.1f, 10, 1, 0.1f));
    table.push_back(describe(kFloat, "sensitivityY", &sensitivityY_, 0.1f, 10, 1, 0.1f));
    return int32_t(table.size() - first);
}

void AM_View_MetaXY::writeControl(AM_LayoutWriter& writer) {
    AM_ViewControl::writeControl(writer);
    if (displayMode_ == kNoDisplay)
        return;
    const char* name = getName();
    writer.add("\nPROPERTY control='%s' name='displayMode' id='0' value='%d'", name, displayMode_);
    // These keys have to match the names compared in readProperty, or a saved layout would not
    // load its values again.
    const struct {
        const char* key;
        float value;
    } fields[] = {{"displayLineWidth", lineWidth_}, {"displayPaddingHigh", paddingHigh_}, {"displayPaddingSides", paddingSides_},
                  {"controlSensitivityX", sensitivityX_}, {"controlSensitivityY", sensitivityY_}};
    for (const auto& field : fields)
        writer.add("\nPROPERTY control='%s' name='%s' id='0' value='%f'", name, field.key, double(field.value));
}

bool AM_View_MetaXY::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    bool known = true;
    // Text that does not start with a number, or gives one that is not finite, leaves the setting
    // as it was. Text after the number is ignored.
    auto number = [&](float fallback) {
        char* end = nullptr;
        const float v = std::strtof(value, &end);
        return end != value && std::isfinite(v) ? v : fallback;
    };
    // Text without digits reads as 0 and selects no display; a value of 7 is limited to 2.
    if (std::strcmp(name, "displayMode") == 0)
        displayMode_ = std::clamp(int32_t(std::strtol(value, nullptr, 10)), 0, 2);
    else if (std::strcmp(name, "displayLineWidth") == 0)
        lineWidth_ = number(lineWidth_);
    else if (std::strcmp(name, "displayPaddingSides") == 0)
        paddingSides_ = number(paddingSides_);
    else if (std::strcmp(name, "displayPaddingHigh") == 0)
        paddingHigh_ = number(paddingHigh_);
    else if (std::strcmp(name, "controlSensitivityX") == 0)
        sensitivityX_ = number(sensitivityX_);
    else if (std::strcmp(name, "controlSensitivityY") == 0)
        sensitivityY_ = number(sensitivityY_);
    else
        known = false;
    // The base class is asked only about names not recognised above.
    const bool base = known || AM_ViewControl::readProperty(name, id, value);
    invalidate();
    return base;
}
