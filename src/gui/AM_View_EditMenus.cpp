/*
 * A slider that edits one component of a colour owned elsewhere, together with the undo entry for
 * such edits. Press, drag and wheel all end in setComponentValue(), which works on a 0 to 1 scale,
 * keeps the RGB and HSV halves of the colour in step and announces the change. The undo entry has
 * to be added before the first change, because it captures the colour when it is constructed. It
 * remembers the colour by name and looks it up again for each comparison or restore.
 */
#include "gui/AM_View_EditMenus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/AM_Log.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace {

constexpr const char* kTrackColours[AM_View_EditMenus::kComponentCount] = {
    "trans red", "trans green", "trans blue", "trans black", "trans white", "green", "orange", "trans white"};
// Where a skin lacks a track colour: the same idea in plain colours.
constexpr uint32_t kFallbackTracks[AM_View_EditMenus::kComponentCount] = {
    0xFF000080, 0x00FF0080, 0x0000FF80, 0x00000080, 0xFFFFFF80, 0x00C000FF, 0xFF8000FF, 0xFFFFFF80};

// Returns a reference into the colour, so callers can read and write through it. An index not
// listed ends up at the value component.
float& componentOf(AM_Colour& c, int32_t component) {
    switch (component) {
    case AM_View_EditMenus::kRed: return c.red;
    case AM_View_EditMenus::kGreen: return c.green;
    case AM_View_EditMenus::kBlue: return c.blue;
    case AM_View_EditMenus::kAlpha: return c.alpha;
    case AM_View_EditMenus::kPosition: return c.position;
    case AM_View_EditMenus::kHue: return c.hue;
    case AM_View_EditMenus::kSaturation: return c.saturation;
    default: return c.value;
    }
}

// Red, green and blue from the colour's hue, saturation and value.
void updateRGBFromHSV(AM_Colour& c) {
    // The hue is wrapped into 0 to 360, so -30 becomes 330 and 390 becomes 30. The second fmod is
    // needed because the first keeps the sign. The colour's own hue, saturation and value are left
    // as they are.
    const float h = std::fmod(std::fmod(c.hue, 360.0f) + 360.0f, 360.0f), s = std::clamp(c.saturation, 0.0f, 1.0f),
                v = std::clamp(c.value, 0.0f, 1.0f);
    // Hue 210, saturation 0.5 and value 0.8 give chroma 0.4, hp 3.5, x 0.2 and m 0.4. Sector 3
    // then yields red 0.4, green 0.6 and blue 0.8.
    const float chroma = v * s, hp = h / 60.0f, x = chroma * (1.0f - std::fabs(std::fmod(hp, 2.0f) - 1.0f)), m = v - chroma;
    float r = 0, g = 0, b = 0;
    switch (int(hp) % 6) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
    }
    c.red = r + m, c.green = g + m, c.blue = b + m;
}

}  // namespace

AM_View_EditMenus::AM_View_EditMenus(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    setTypeName("EditMenus");
}

const char* AM_View_EditMenus::trackColourName(int32_t component) {
    return component >= 0 && component < kComponentCount ? kTrackColours[component] : "";
}

// A null colour or an index out of range clears the whole binding. So whenever colour_ is set,
// component_ is a valid index, which draw() relies on for its tables. The view may be null.
void AM_View_EditMenus::setColourBinding(AM_ViewControl* colourView, AM_Colour* colour, int32_t component) {
    if (colour == nullptr || component < 0 || component >= kComponentCount) {
        colourView_ = nullptr;
        colour_ = nullptr;
        component_ = -1;
    } else {
        colourView_ = colourView;
        colour_ = colour;
        component_ = component;
    }
    invalidate();
}

float AM_View_EditMenus::getComponentValue() const {
    if (colour_ == nullptr)
        return 0.0f;
    const float v = componentOf(*colour_, component_);
    // Hue is stored in degrees and the rest are used as 0 to 1, so a hue of 180 is reported as
    // 0.5.
    return component_ == kHue ? v / 360.0f : v;
}

void AM_View_EditMenus::setComponentValue(float value) {
    // NaN has to be stopped here, since clamp would let it through into the colour.
    if (colour_ == nullptr || !std::isfinite(value))
        return;
    const float v = std::clamp(value, 0.0f, 1.0f);
    if (component_ == kPosition)
        colour_->setPosition(v);
    else
        componentOf(*colour_, component_) = component_ == kHue ? v * 360.0f : v;
    // Depends on the order of the component constants: red, green and blue up to kBlue, hue,
    // saturation and value from kHue on. Alpha and position lie between and need neither
    // conversion.
    if (component_ <= kBlue)
        colour_->updateHSVFromRGB();
    else if (component_ >= kHue)
        updateRGBFromHSV(*colour_);
    changed();
}

std::string AM_View_EditMenus::getValueText() const {
    if (colour_ == nullptr)
        return {};
    const float v = componentOf(*colour_, component_);
    // Adding 0.5 before the cast rounds to the nearest whole number: 0.5 shows as 128, a hue of
    // 210.4 as 210.
    const int32_t shown = component_ == kHue ? int32_t(v + 0.5f) : int32_t(255.0f * v + 0.5f);
    return std::to_string(shown);
}

void AM_View_EditMenus::changed() {
    // Every control that draws in the colour redraws (the colour view among them).
    sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kColourChanged, 0, colour_);
    if (colourView_ != nullptr)
        colourView_->invalidate();
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->requestRedrawAll();
    invalidate();
}

void AM_View_EditMenus::draw(AM_Context& context) {
    const AM_Rect inner{bounds_.x + 1, bounds_.y + 1, bounds_.width - 2, bounds_.height - 2};
    context.setPaintRGBA(0.1f, 0.1f, 0.1f, 1.0f);
    context.fillRect(bounds_);
    if (colour_ == nullptr)
        return;
    const AM_ViewMan* viewMan = getViewMan();
    const AM_Colour* track = viewMan != nullptr ? viewMan->findColour(kTrackColours[component_]) : nullptr;
    if (track != nullptr)
        context.setPaintColour(track);
    else
        context.setPaintARGB(kFallbackTracks[component_]);
    // The bar's length is the component's share of the inner width. The clamp keeps it inside the
    // frame when the colour holds a value out of range.
    context.fillRect(AM_Rect{inner.x, inner.y, inner.width * std::clamp(getComponentValue(), 0.0f, 1.0f), inner.height});
    context.setPaintRGBA(1, 1, 1, 1);
    // The font follows the height between 6 and 10: a height of 12 gives 8.
    context.setFontSize(std::min(10.0f, std::max(bounds_.height - 4.0f, 6.0f)));
    context.drawText(getValueText(), inner, 1, 1);
}

void AM_View_EditMenus::valueFromPoint(vec2 point) {
    // The one-unit frame on each side is left out: with x 10 and width 102, a point at 61 gives
    // 0.5. Points beyond the ends are clamped in setComponentValue(), and the width check avoids a
    // division by zero.
    if (bounds_.width > 2.0f)
        setComponentValue((point.x - bounds_.x - 1.0f) / (bounds_.width - 2.0f));
}

bool AM_View_EditMenus::mouseDown(vec2 point, uint32_t modifiers) {
    if (colour_ == nullptr || (modifiers & kRightButton) != 0)
        return false;
    // One entry is added per press, and mouseDrag() adds none, so a whole drag is undone in one
    // step.
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->addUndo(new AM_ColourUndo(viewMan, *colour_));
    valueFromPoint(point);
    return true;
}

void AM_View_EditMenus::mouseDrag(vec2 point, uint32_t) { valueFromPoint(point); }

void AM_View_EditMenus::mouseWheel(int32_t steps, uint32_t modifiers) {
    if (colour_ == nullptr || steps == 0)
        return;
    AM_ViewMan* viewMan = getViewMan();
    // A run of wheel steps is one undo step.
    if (viewMan != nullptr && !viewMan->getWheelUndoFlag()) {
        viewMan->addUndo(new AM_ColourUndo(viewMan, *colour_));
        viewMan->setWheelUndoFlag(true);
    }
    // One wheel step is one unit of the number shown: a degree of hue, or 1/255 of another
    // component. Shift makes it ten.
    const float range = component_ == kHue ? 360.0f : 255.0f;
    const float step = float(std::clamp(steps, -100, 100)) * ((modifiers & kShift) != 0 ? 10.0f : 1.0f);
    setComponentValue(getComponentValue() + step / range);
}

// Unbinds when the colour view is destroyed, so that changed() does not call a dead control, and
// repaints when the bound colour is changed from elsewhere. The base class still gets every
// message.
void AM_View_EditMenus::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == AM_ViewMessage::kControlDestroyed && record != nullptr && record == static_cast<void*>(colourView_))
        unbind();
    if (message == AM_ViewMessage::kColourChanged && record != nullptr && record == static_cast<void*>(colour_))
        invalidate();
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// ---- undo

bool AM_ColourUndo::Components::operator==(const Components& other) const {
    // Compares bits, not numbers: 0.0 and -0.0 count as different, while identical NaNs count as
    // equal.
    return std::memcmp(values, other.values, sizeof(values)) == 0;
}

AM_ColourUndo::AM_ColourUndo(AM_ViewMan* viewMan, const AM_Colour& colour)
    : AM_UndoEntry("Change Colour"), viewMan_(viewMan), name_(colour.getName()), before_(capture(colour)), after_(before_) {}

AM_ColourUndo::Components AM_ColourUndo::capture(const AM_Colour& c) {
    Components k;
    // restore() reads the values back by index, so the order here and there must stay the same.
    const float values[8] = {c.red, c.green, c.blue, c.alpha, c.position, c.hue, c.saturation, c.value};
    std::copy(std::begin(values), std::end(values), k.values);
    return k;
}

AM_Colour* AM_ColourUndo::findColourOrElement(const AM_ViewMan& viewMan, const char* name) {
    if (name == nullptr)
        return nullptr;
    // Skin colours are searched before global ones, and the first element with the name wins.
    for (const auto* list : {&viewMan.getSkinColours(), &viewMan.getGlobalColours()})
        for (AM_Colour* colour : *list)
            for (int32_t i = 0; colour != nullptr && i < colour->getNumElements(); ++i)
                if (AM_Colour* element = colour->getElement(i); element != nullptr && std::strcmp(element->getName(), name) == 0)
                    return element;
    return nullptr;
}

// Also refreshes after_ from the live colour, so the call has a side effect. A colour that can no
// longer be found counts as unchanged.
bool AM_ColourUndo::hasChangedSelf() {
    const AM_Colour* colour = viewMan_ != nullptr ? findColourOrElement(*viewMan_, name_.c_str()) : nullptr;
    if (colour == nullptr)
        return false;
    after_ = capture(*colour);
    return !(after_ == before_);
}

void AM_ColourUndo::restore(const Components& k) {
    AM_Colour* c = viewMan_ != nullptr ? findColourOrElement(*viewMan_, name_.c_str()) : nullptr;
    if (c == nullptr) {
        AM_STD::log("Change Colour: no colour %s any more, nothing restored", name_.c_str());
        return;
    }
    // RGB and HSV were captured together, so all eight are written back directly and no conversion
    // is needed.
    c->red = k.values[0], c->green = k.values[1], c->blue = k.values[2], c->alpha = k.values[3];
    c->position = k.values[4], c->hue = k.values[5], c->saturation = k.values[6], c->value = k.values[7];
    // Tell every control that shows the colour.
    if (AM_ViewControl* root = viewMan_->getRootControl()) {
        root->sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kColourChanged, 0, c);
        // The root is handed the message by a direct call as well, with no sender.
        root->receiveMessage(nullptr, AM_ViewMessage::kColourChanged, 0, c);
    }
    viewMan_->requestRedrawAll();
}
