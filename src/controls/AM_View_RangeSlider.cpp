/*
 * Keeps a lower and an upper value within a span and shares that range with connected clients, the
 * minimum and maximum ports, and a derived zoom and scroll pair. A press decides which part is
 * held and records the starting values that mouseDrag works from; the wheel, the double click and
 * the timed slide go through setRange instead. These gestures end by sending zoom and scroll.
 * Links to clients are two-sided, a slot here and a back pointer in the client, and connectClient
 * and the destructors keep both sides in step.
 */
#include "controls/AM_View_RangeSlider.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

// The order is that of the port numbers used below: the minimum, the maximum, then zoom and
// scroll.
const AM_PortDescriptor kPorts[] = {
    {0, "Min Value", 1, {AM_ParamType::kContinuous}},
    {1, "Max Value", 1, {AM_ParamType::kContinuous}},
    {2, "Zoom", 1, {AM_ParamType::kContinuous}},
    {3, "Scroll", 1, {AM_ParamType::kContinuous}},
};
const char* const kColours[] = {"Background", "Border", "Value", "Bar"};
const char* const kGraphics[] = {"SliderBackground", "SliderMin", "SliderMax"};

// Pointers appear in the log lines as the low 32 bits of their address.
uint32_t logId(const void* pointer) { return uint32_t(reinterpret_cast<uintptr_t>(pointer)); }

// Every control of the subtree, depth first.
template <class Visit>
void visitControls(AM_ViewControl* control, Visit&& visit) {
    // Siblings are walked in the loop and children by recursion, so the stack grows with nesting
    // depth only. The siblings of the starting control are visited too.
    for (AM_ViewControl* c = control; c != nullptr; c = c->getNextControl()) {
        visit(c);
        visitControls(c->getFirstChildControl(), visit);
    }
}

}  // namespace

// Clears the slider's slot so that it does not keep a pointer to a dead client. A disconnect makes
// no call on the client, which matters because its derived part is already destroyed here.
iRangeSliderClient::~iRangeSliderClient() {
    if (rangeSlider_ != nullptr)
        rangeSlider_->connectClient(this, false);
}

AM_View_RangeSlider::AM_View_RangeSlider(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 4, kPorts, 0, nullptr, 4, kColours, 3, kGraphics, false);
    setTypeName("RangeSlider");
}

// The counterpart of the client's destructor: each back pointer is cleared so that a client
// outliving the slider does not call into it. The slider also leaves the timer chain.
AM_View_RangeSlider::~AM_View_RangeSlider() {
    for (iRangeSliderClient*& client : clients_) {
        if (client == nullptr)
            continue;
        AM_STD::log("disConnect!");
        if (client->rangeSlider_ == this) {
            AM_STD::log("RangeSlider %X -> NULL", logId(this));
            client->rangeSlider_ = nullptr;
        }
        client = nullptr;
    }
    if (isInTimerChain())
        setInTimerChain(false);
}

// ---- values and geometry

void AM_View_RangeSlider::setPortValue(int32_t port, const float* value) {
    // Non-finite values do not reach the stored range. Clients are not told from here; setRange
    // and mouseDrag do that.
    if (value != nullptr && std::isfinite(*value)) {
        if (port == kMinValue)
            lower_ = *value;
        else if (port == kMaxValue)
            upper_ = *value;
    }
    AM_ViewControl::setPortValue(port, value);
}

float AM_View_RangeSlider::getLowerValue() const { return lower_; }
float AM_View_RangeSlider::getUpperValue() const { return upper_; }

float AM_View_RangeSlider::getNormalisedLower() const {
    if (const ParamInfo* info = getParamInfo(kMinValue))
        return AM_ControlSupport::frameFraction(lower_, info->minValue, info->maxValue);
    // Without a parameter the value is scaled by the span: 50 in a span from 0 to 200 gives 0.25.
    // An empty span gives 0 instead of a division by zero.
    return end_ != start_ ? lower_ / (end_ - start_) : 0.0f;
}

float AM_View_RangeSlider::getNormalisedUpper() const {
    if (const ParamInfo* info = getParamInfo(kMaxValue))
        return AM_ControlSupport::frameFraction(upper_, info->minValue, info->maxValue);
    return end_ != start_ ? upper_ / (end_ - start_) : 0.0f;
}

float AM_View_RangeSlider::axisOrigin() const { return vertical_ ? bounds_.y : bounds_.x; }
// One triangle's length is left free at each end, so that a handle beyond its line still fits at
// either limit. The result can be negative in a very small control, which callers must check.
float AM_View_RangeSlider::axisLength() const { return (vertical_ ? bounds_.height : bounds_.width) - 2.0f * triangle_; }
float AM_View_RangeSlider::axisCoordinate(vec2 point) const { return vertical_ ? point.y : point.x; }

// Turns a fraction into a coordinate on the axis. A horizontal control at x = 10, 212 wide with
// triangles of 6, has a track of 200, so 0.25 lies at 66. Vertically the fraction is reversed,
// because larger values are higher up while y grows downwards.
float AM_View_RangeSlider::lineAt(float normalised) const {
    const float length = std::max(axisLength(), 0.0f);
    return axisOrigin() + triangle_ + (vertical_ ? 1.0f - normalised : normalised) * length;
}

// The reverse of lineAt, expressed in the span. The result is not limited, so a point beyond the
// track gives a value outside the span; without a track it is the span's start.
float AM_View_RangeSlider::valueAtPoint(vec2 point) const {
    const float length = axisLength();
    if (!(length > 0.0f))
        return start_;
    float f = (axisCoordinate(point) - (axisOrigin() + triangle_)) / length;
    if (vertical_)
        f = 1.0f - f;
    return start_ + (end_ - start_) * f;
}

bool AM_View_RangeSlider::insideBar(float coordinate) const {
    const float a = lineAt(getNormalisedLower()), b = lineAt(getNormalisedUpper());
    // On a vertical control the lower value has the larger coordinate, so the two lines are put in
    // order first.
    return coordinate >= std::min(a, b) && coordinate <= std::max(a, b);
}

void AM_View_RangeSlider::setSpan(float start, float end, float smallest) {
    start_ = AM_ControlSupport::finiteOr(start, 0.0f);
    end_ = AM_ControlSupport::finiteOr(end, start_);
    smallest_ = std::max(AM_ControlSupport::finiteOr(smallest, 0.0f), 0.0f);
    // These limits keep the smallest width free at each end: an end of 100 and a smallest width of
    // 5 give a highest lower value of 95 and, for a span starting at 0, a lowest upper value of 5.
    highestLower_ = end_ - smallest_;
    lowestUpper_ = smallest_;
}

void AM_View_RangeSlider::takeSpanFrom(const iRangeSliderClient& client) { setSpan(0.0f, client.getSpanEnd(), client.getSmallestRangeWidth()); }

// ---- clients

AM_ViewControl* AM_View_RangeSlider::controlOf(iRangeSliderClient* client) { return dynamic_cast<AM_ViewControl*>(client); }

bool AM_View_RangeSlider::isClientConnected(const iRangeSliderClient* client) const {
    // Free slots hold null, so without the first test a null client would be reported as
    // connected.
    return client != nullptr && std::find(clients_.begin(), clients_.end(), client) != clients_.end();
}

// Links or unlinks a client. Connecting one that is already linked first removes it, so it never
// occupies two slots. The newly linked client sets the span, and the range starts again at full
// width.
void AM_View_RangeSlider::connectClient(iRangeSliderClient* client, bool connect) {
    if (client == nullptr)
        return;
    for (iRangeSliderClient*& slot : clients_) {
        if (slot != client)
            continue;
        AM_STD::log("disConnect!");
        if (client->rangeSlider_ == this) {
            AM_STD::log("RangeSlider %X -> NULL", logId(this));
            client->rangeSlider_ = nullptr;
        }
        slot = nullptr;
    }
    if (!connect)
        return;
    const auto free = std::find(clients_.begin(), clients_.end(), nullptr);
    // Tested before the client is taken from another slider, so a full slider leaves that other
    // link intact.
    if (free == clients_.end())
        return;
    AM_STD::log("inConnect! %X", logId(client));
    if (client->rangeSlider_ != nullptr && client->rangeSlider_ != this) {
        AM_STD::log("disconnecting");
        // A client belongs to one slider at a time. The other slider clears its own slot and the
        // back pointer, so this must come before the new pointer is set.
        client->rangeSlider_->connectClient(client, false);
    }
    AM_STD::log("RangeSlider %X", logId(this));
    *free = client;
    client->rangeSlider_ = this;
    takeSpanFrom(*client);
    lower_ = start_;
    upper_ = end_;
    client->setRange(lower_, upper_);
    invalidate();
}

// Leaves out the client that reported the range, so it does not get its own change back. The
// comparison is by raw address, so the source must be given as its iRangeSliderClient pointer;
// with multiple inheritance the same object's control pointer can differ. Passing the slider or
// null leaves nobody out.
void AM_View_RangeSlider::tellClients(const void* except) {
    for (iRangeSliderClient* client : clients_)
        if (client != nullptr && static_cast<const void*>(client) != except)
            client->setRange(lower_, upper_);
}

void AM_View_RangeSlider::storeRange(float lower, float upper) {
    lower_ = lower;
    upper_ = upper;
    // Without a connected parameter the pair lives only in the two members.
    if (getParamInfo(kMinValue) != nullptr)
        setNormalisedValue(kMinValue, &lower);
    if (getParamInfo(kMaxValue) != nullptr)
        setNormalisedValue(kMaxValue, &upper);
}

void AM_View_RangeSlider::setRange(float lower, float upper, const void* source) {
    if (!std::isfinite(lower) || !std::isfinite(upper))
        return;
    // A client that reports a range may have a new length, so its span is adopted before the range
    // is checked against it.
    for (iRangeSliderClient* client : clients_)
        if (client != nullptr && static_cast<const void*>(client) == source)
            takeSpanFrom(*client);
    const ParamInfo* lowerParam = getParamInfo(kMinValue);
    const ParamInfo* upperParam = getParamInfo(kMaxValue);
    if (lowerParam != nullptr && upperParam != nullptr) {
        // With both parameters connected a range outside their limits is refused as a whole, not
        // shifted as it is below.
        if (lower < lowerParam->minValue || upper > upperParam->maxValue)
            return;
        storeRange(lower, upper);
        tellClients(source);
        invalidate();
        return;
    }
    // Shift the range, width kept, into the span.
    if (lower < start_) {
        upper += start_ - lower;
        lower = start_;
    }
    if (upper > end_) {
        lower -= upper - end_;
        upper = end_;
    }
    // Catches a range wider than the span: -10 to 120 in 0 to 100 is shifted to 0 to 130, then to
    // -30 to 100, and is dropped here.
    if (lower < 0.0f || upper > end_)
        return;
    storeRange(lower, upper);
    tellClients(source);
    invalidate();
}

void AM_View_RangeSlider::sendZoomAndScroll() {
    const ParamInfo* zoom = getParamInfo(kZoom);
    const ParamInfo* scroll = getParamInfo(kScroll);
    if (zoom == nullptr || scroll == nullptr)
        return;
    const float r = end_ - start_;
    // Also guarantees that the lower limit of the clamp below stays under the upper one.
    if (!(r > 0.0002f))
        return;  // no span to zoom into
    // Held away from 0 and from the full span, as the logarithm and the division below need both
    // differences.
    const float span = std::clamp(upper_ - lower_, 0.0001f * r, r - 0.0001f);
    // Each halving of the visible width adds 1: a width of 25 in a span of 100 gives 2.
    const float zoomValue = std::log2(r / span);
    // The lower value as a share of the room left for moving: 30 with a width of 25 in 100 gives
    // 30 / 75, so 0.4 of the scroll range.
    const float scrollValue = lower_ / (r - span) * (scroll->maxValue - scroll->minValue) + scroll->minValue;
    setNormalisedValue(kZoom, &zoomValue);
    // In a long span the small margin can be lost to float rounding, for example at 5000, which
    // makes the divisor 0; scroll then keeps its value.
    if (std::isfinite(scrollValue))
        setNormalisedValue(kScroll, &scrollValue);
}

// ---- auto slide

void AM_View_RangeSlider::startAutoSlide(float distance) {
    AM_STD::log("startAutoSlide %f", double(distance));
    slideSpeed_ = distance;
    slideTarget_ = std::min(upper_ + distance, end_);
    if (lower_ + distance < start_)
        slideTarget_ = upper_ + (start_ - lower_);
    // Kept so that the last step can restore the exact width after many rounded additions.
    slideWidth_ = upper_ - lower_;
    if (!isInTimerChain())
        setInTimerChain(true);
}

void AM_View_RangeSlider::stopAutoSlide() {
    if (isInTimerChain())
        setInTimerChain(false);
}

void AM_View_RangeSlider::autoSlideStep() {
    // Each tick covers 16 percent of the distance: a slide of 20 moves by 3.2, and the seventh
    // tick would pass the target, so it lands on it instead.
    const float e = 0.16f * slideSpeed_;
    const float next = upper_ + e;
    const bool passes = slideSpeed_ >= 0.0f ? next >= slideTarget_ : next <= slideTarget_;
    if (passes) {
        stopAutoSlide();
        setRange(slideTarget_ - slideWidth_, slideTarget_, this);
    } else {
        setRange(lower_ + e, upper_ + e, this);
    }
    sendZoomAndScroll();
}

void AM_View_RangeSlider::timerTick() {
    // A tick that arrives after the slide was stopped has no effect.
    if (isInTimerChain())
        autoSlideStep();
}

// ---- mouse

bool AM_View_RangeSlider::mouseDown(vec2 point, uint32_t modifiers) {
    // A press halts a running slide before the handle positions are read.
    stopAutoSlide();
    slideSpeed_ = 0.0f;
    const float a = axisCoordinate(point);
    const float lowerLine = lineAt(getNormalisedLower()), upperLine = lineAt(getNormalisedUpper());
    // The bands lie beyond their lines: below (left of) the lower line, above (right of) the upper.
    const float towardsSmaller = vertical_ ? 1.0f : -1.0f;
    // A handle is grabbed around the middle of its triangle, half a triangle beyond its line. With
    // horizontal lines at 66 and 116 and triangles of 6, the centres are 63 and 119.
    const float lowerCentre = lowerLine + towardsSmaller * triangle_ * 0.5f;
    const float upperCentre = upperLine - towardsSmaller * triangle_ * 0.5f;
    const float du = std::fabs(a - upperCentre), dl = std::fabs(a - lowerCentre);
    // The nearer handle wins if it is within the glue distance; when both are equally far the
    // lower one is preferred.
    if (dl > du)
        part_ = du < glue_ ? kUpper : kNone;
    else
        part_ = dl < glue_ ? kLower : kNone;
    const bool inBar = insideBar(a);
    // Overrides a handle chosen above, so with this option a press inside the bar moves the whole
    // range even close to a line.
    if (dragMiddle_ && inBar)
        part_ = kBoth;
    if (slidable_ && part_ == kNone) {
        const float width = upper_ - lower_;
        // A press beyond a handle's triangle slides the range by its own width towards the press.
        // With the lines at 66 and 116 this means below 60 or above 122.
        if ((a - (lowerLine + towardsSmaller * triangle_)) * towardsSmaller > 0.0f)
            startAutoSlide(-width);
        else if ((a - (upperLine - towardsSmaller * triangle_)) * towardsSmaller < 0.0f)
            startAutoSlide(width);
    }
    // The range remembered by mouseDoubleClick survives presses inside the bar, since the presses
    // of a double click there must not discard it.
    if (!inBar)
        savedValid_ = false;
    lowerAtPress_ = lower_;
    upperAtPress_ = upper_;
    pressPoint_ = point;
    pressed_ = true;
    // Read at the press only, so pressing or releasing Shift during a drag changes nothing.
    fine_ = (modifiers & kShift) != 0;
    return true;
}

void AM_View_RangeSlider::mouseDrag(vec2 point, uint32_t) {
    const float length = axisLength();
    if (!(length > 0.0f) || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    // Measured from the press point, so repeated events do not add up errors. With an end of 100,
    // a smallest width of 5 and a track of 200, 20 pixels give 9.5, or 0.095 in fine mode.
    float d = (end_ - lowestUpper_) * (axisCoordinate(pressPoint_) - axisCoordinate(point)) / length;
    if (!vertical_)
        d = -d;
    if (fine_)
        d *= 0.01f;
    const bool moveLower = part_ == kBoth || part_ == kLower;
    const bool moveUpper = part_ == kBoth || part_ == kUpper;
    if (part_ == kNone)
        return;
    float lower = lower_, upper = upper_;
    if (d < 0.0f) {
        if (moveLower) {
            // The leading edge moves first, and the distance is shortened when it meets the span's
            // start, so the other edge moves equally far and the width is kept: 10 to 30 dragged
            // by -15 becomes 0 to 20. The branch below mirrors this at the end.
            if (lowerAtPress_ + d < start_)
                d = start_ - lowerAtPress_;
            lower = lowerAtPress_ + d;
        }
        if (moveUpper)
            upper = std::max({upperAtPress_ + d, lower + smallest_, lowestUpper_});
    } else {
        if (moveUpper) {
            if (upperAtPress_ + d > end_)
                d = end_ - upperAtPress_;
            upper = upperAtPress_ + d;
        }
        if (moveLower)
            lower = std::min({lowerAtPress_ + d, upper - smallest_, highestLower_});
    }
    if (moveLower) {
        lower_ = lower;
        setNormalisedValue(kMinValue, &lower);
    }
    if (moveUpper) {
        upper_ = upper;
        setNormalisedValue(kMaxValue, &upper);
    }
    tellClients(nullptr);
    sendZoomAndScroll();
    invalidate();
}

void AM_View_RangeSlider::mouseUp(vec2, uint32_t) { pressed_ = false; }

void AM_View_RangeSlider::mouseWheel(int32_t steps, uint32_t modifiers) {
    // Wheel steps during a drag would be overwritten, because mouseDrag works from the values at
    // the press.
    if (pressed_)
        return;
    savedValid_ = false;
    // One step is a hundredth of the usable span, 0.95 for an end of 100 and a smallest width of
    // 5.
    float g = (end_ - lowestUpper_) * float(steps) / 100.0f;
    if ((modifiers & kShift) != 0)
        g *= 0.01f;
    setRange(lower_ + g, upper_ + g, this);
    sendZoomAndScroll();
}

// Has three effects, depending on the place. Beside the range, while a slide from the press is
// running, it jumps there at once; inside the bar it switches between the full span and the
// remembered range; elsewhere it only sends zoom and scroll again.
void AM_View_RangeSlider::mouseDoubleClick(vec2 point, uint32_t) {
    float lower = lower_, upper = upper_;
    if (slidable_ && part_ == kNone && isAutoSliding()) {
        stopAutoSlide();
        const float width = upper_ - lower_;
        const float centre = valueAtPoint(point);
        // Centres the range on the point but keeps it in the span: a width of 20 around 95 in 0 to
        // 100 gives 80 to 100. The inner maximum keeps the clamp limits in order if the width
        // exceeds the span.
        lower = std::clamp(centre - width * 0.5f, start_, std::max(start_, end_ - width));
        upper = lower + width;
    } else if (!insideBar(axisCoordinate(point))) {
        sendZoomAndScroll();
        return;
    } else if (savedValid_) {
        lower = savedLower_;
        upper = savedUpper_;
        savedValid_ = false;
    } else {
        // For example, 20 to 40 is stored and the range opens to the full span; the next double
        // click in the bar brings 20 to 40 back, unless the wheel or a press outside the bar has
        // dropped it.
        savedLower_ = lower_;
        savedUpper_ = upper_;
        savedValid_ = true;
        lower = start_;
        upper = end_;
    }
    setRange(lower, upper, this);
    sendZoomAndScroll();
}

// ---- menu

bool AM_View_RangeSlider::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        // Adding the inherited entries may leave the menu inactive, so this is tested before the
        // submenu is added.
        if (!menu.isActive())
            return;
        const int32_t sub = menu.addSubMenu(0, "Range Slider Clients", this);
        int32_t visited = 0, found = 0;
        AM_ViewMan* viewMan = getViewMan();
        visitControls(viewMan != nullptr ? viewMan->getEditorRoot() : nullptr, [&](AM_ViewControl* control) {
            ++visited;
            auto* client = dynamic_cast<iRangeSliderClient*>(control);
            // Controls that are being disposed of are not offered, as a link to them would soon be
            // void.
            if (client == nullptr || (control->getEditFlags() & kDisposing) != 0)
                return;
            ++found;
            if (sub > 0)
                menu.addMenuItem(sub, kClientCommand, control->getName(), control,
                                 AM_MenuFlags::kCheckable | (client->rangeSlider_ == this ? AM_MenuFlags::kChecked : 0), nullptr);
        });
        AM_STD::log("RangeSlider_MenuMaker visitied %d controls, found %d sliders", visited, found);
    });
}

bool AM_View_RangeSlider::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && tag == kContextMenuTag && item.command == kClientCommand && item.object != nullptr) {
        if (auto* client = dynamic_cast<iRangeSliderClient*>(static_cast<AM_ViewControl*>(item.object))) {
            // Choosing a checked client unlinks it and choosing an unchecked one links it, which
            // also resets the range to that client's full span.
            connectClient(client, !isClientConnected(client));
            return true;
        }
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// ---- drawing

void AM_View_RangeSlider::drawHandle(AM_Context& context, float line, bool lowerHandle) {
    const float t = triangle_;
    // Towards smaller values for the lower handle, towards larger ones for the upper.
    const float away = (vertical_ ? 1.0f : -1.0f) * (lowerHandle ? 1.0f : -1.0f);
    AM_Rect band = bounds_;
    if (vertical_) {
        // The minimum gives the band's top whether the handle extends up or down from its line;
        // the horizontal case does the same for the left edge.
        band.y = std::min(line, line + away * t);
        band.height = t;
    } else {
        band.x = std::min(line, line + away * t);
        band.width = t;
    }
    // A skin graphic replaces the triangle and needs no value colour.
    if (const AM_Graphic* g = getGraphic(lowerHandle ? kSliderMin : kSliderMax)) {
        context.drawGraphic(g, band);
        return;
    }
    const AM_Colour* colour = getColour(kValue);
    if (colour == nullptr)
        return;
    vec2 p[3];
    if (vertical_) {
        const float corner = flipTriangles_ ? bounds_.x : bounds_.x + bounds_.width;
        const float other = flipTriangles_ ? bounds_.x + bounds_.width : bounds_.x;
        // A right triangle whose long side lies on the line across the whole control; the tip is
        // one triangle length away, at the side chosen by the flip option.
        p[0] = {other, line};
        p[1] = {corner, line};
        p[2] = {corner, line + away * t};
    } else {
        const float corner = flipTriangles_ ? bounds_.y + bounds_.height : bounds_.y;
        const float other = flipTriangles_ ? bounds_.y : bounds_.y + bounds_.height;
        p[0] = {line, other};
        p[1] = {line, corner};
        p[2] = {line + away * t, corner};
    }
    context.setPaintColour(colour);
    context.fillPolygon(p, 3);
}

void AM_View_RangeSlider::draw(AM_Context& context) {
    // A control too small for both triangles draws nothing, not even its background.
    if (!(axisLength() > 0.0f))
        return;  // no track to draw a range on
    AM_ControlSupport::drawGraphic(context, getGraphic(kSliderBackground), bounds_, 0.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    AM_ControlSupport::outline(context, getColour(kBorder), bounds_, 0.5f);
    const float lowerLine = lineAt(getNormalisedLower()), upperLine = lineAt(getNormalisedUpper());
    AM_Rect bar = bounds_;
    if (vertical_) {
        bar.y = std::min(lowerLine, upperLine);
        bar.height = std::fabs(lowerLine - upperLine);
    } else {
        bar.x = std::min(lowerLine, upperLine);
        bar.width = std::fabs(lowerLine - upperLine);
    }
    AM_ControlSupport::fill(context, getColour(kBar), bar);
    drawHandle(context, lowerLine, true);
    drawHandle(context, upperLine, false);
}

// ---- scripts and properties

int32_t AM_View_RangeSlider::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "triangle Height", &triangle_, 3, 16, 6, 1));
    table.push_back(describe(kFloat, "Glue Distance", &glue_, 3, 24, 6, 1));
    table.push_back(describe(kYesNo, "Vertical", &vertical_, 0, 1, 1, 1));
    table.push_back(describe(kYesNo, "Flip Triangles", &flipTriangles_, 0, 1, 0, 0));
    table.push_back(describe(kYesNo, "Drag Middle", &dragMiddle_, 0, 1, 0, 0));
    table.push_back(describe(kYesNo, "Slidable", &slidable_, 0, 1, 0, 0));
    // The count includes the rows added by the base class.
    return int32_t(table.size() - first);
}

void AM_View_RangeSlider::writeProperties(AM_LayoutWriter& writer) {
    AM_ViewControl::writeProperties(writer);
    for (int32_t slot = 0; slot < kMaximumClients; ++slot) {
        AM_ViewControl* control = controlOf(clients_[size_t(slot)]);
        if (control == nullptr)
            continue;
        AM_STD::log("Name %d %s", slot, control->getName());
        // A client is saved by name and has to exist when the line is read, so these lines are
        // deferred. The slot number is written as the id, but reading ignores it and takes the
        // first free slot: slots 0 and 2 come back as 0 and 1.
        writer.addDeferred("\nPROPERTY control='%s' name='client' id='%d' value='%s'", getName(), slot, control->getName());
    }
}

bool AM_View_RangeSlider::readProperty(const char* name, int32_t id, const char* value) {
    if (name != nullptr && value != nullptr && std::strcmp(name, "client") == 0) {
        AM_ViewMan* viewMan = getViewMan();
        AM_ViewControl* root = viewMan != nullptr ? viewMan->getEditorRoot() : nullptr;
        // A name that is not found goes on to the base class, while a control that is no client is
        // logged and counts as handled.
        if (auto* control = root != nullptr ? dynamic_cast<AM_ViewControl*>(root->findByName(value)) : nullptr) {
            if (auto* client = dynamic_cast<iRangeSliderClient*>(control))
                connectClient(client, true);
            else
                AM_STD::log("NULL -> iRangeSliderClient* client = dynamic_cast<iRangeSliderClient*>( inClient );");
            return true;
        }
    }
    return AM_ViewControl::readProperty(name, id, value);
}
