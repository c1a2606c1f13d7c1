/*
 * Draws a button from the entry of a state list that current_ selects and passes mouse events to
 * the owner's Handler. A right press goes to the mouse delegate first and reaches the handler only
 * when the delegate declines it. The list holds at least one entry and current_ is clamped
 * whenever either changes, which lets draw index it without a check. Handler, delegate and the
 * states' graphics and colours are raw pointers that the control does not delete, so their owner
 * has to keep them alive while they are set.
 */
#include "controls/AM_StateButton.h"

#include <algorithm>
#include <cmath>

#include "controls/AM_ControlSupport.h"
#include "gui/AM_Delegates.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace AM_StateButton {

Control::Control(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds), states_(1) {
    setTypeName("StateButton");
}

void Control::setNumStates(int32_t count) {
    states_.resize(size_t(std::max(count, 1)));
    // Clamps the index again after shrinking: going from 4 states to 2, index 3 becomes 1.
    setCurrentState(current_);
}

// An index out of range gives the nearest state. The reference is lost when setNumStates
// reallocates the list, and changes made through it need a separate invalidate to show.
State& Control::getState(int32_t index) {
    return states_[size_t(std::clamp(index, int32_t(0), int32_t(states_.size()) - 1))];
}

void Control::setCurrentState(int32_t index) {
    current_ = std::clamp(index, int32_t(0), int32_t(states_.size()) - 1);
    invalidate();
}

bool Control::mouseDown(vec2 point, uint32_t modifiers) {
    if ((modifiers & kRightButton) != 0 && mouseDelegate_ != nullptr) {
        bool result = false;
        if (mouseDelegate_->pressed(this, point, modifiers, result))
            return result;
    }
    return handler_ != nullptr && handler_->pressed(*this, point, modifiers);
}

void Control::mouseDrag(vec2 point, uint32_t) {
    if (handler_ != nullptr)
        handler_->dragged(*this, point);
}

void Control::mouseUp(vec2 point, uint32_t) {
    if (handler_ != nullptr)
        handler_->released(*this, point);
}

void Control::mouseDoubleClick(vec2 point, uint32_t modifiers) {
    if (handler_ != nullptr)
        handler_->doubleClicked(*this, point, modifiers);
}

void Control::draw(AM_Context& context) {
    const State& state = states_[size_t(current_)];
    const AM_Rect& r = bounds_;
    context.saveClip();
    context.clipToRect(r);
    if (imageMode_ == 0)
        AM_ControlSupport::drawGraphic(context, state.graphic, r, 1.0f);
    if (progress_ && state.progress != nullptr) {
        float p = progress_(*this);
        if (!std::isfinite(p))
            p = 0.0f;
        if (p < 1.0f) {
            // Rounded down to whole units: 0.5 of a width of 101 fills 50 and leaves 51 for the
            // background.
            const float filled = std::floor(std::max(p, 0.0f) * r.width);
            AM_ControlSupport::fill(context, state.progress, AM_Rect{r.x, r.y, filled, r.height});
            AM_ControlSupport::fill(context, state.background, AM_Rect{r.x + filled, r.y, r.width - filled, r.height});
        } else {
            AM_ControlSupport::fill(context, state.progress, r);
        }
    } else {
        AM_ControlSupport::fill(context, state.background, r);
    }
    AM_ControlSupport::outline(context, state.border, r, 1.0f);
    AM_Rect textArea = r;
    if (imageMode_ == 1) {
        // In a button 100 wide and 20 high the icon is 16 by 16, and the text area starts 20 from
        // the left.
        AM_ControlSupport::drawGraphic(context, state.graphic, AM_Rect{r.x + 2.0f, r.y + 2.0f, r.height - 4.0f, r.height - 4.0f}, 1.0f);
        textArea.x += r.height;
        textArea.width -= r.height;
    }
    if (!text_.empty()) {
        context.setPaintColour(state.text);
        applyFont(context);
        const AM_Rect textRect{textArea.x + marginX_, textArea.y + marginY_ + getFontVOffset(), textArea.width - 2.0f * marginX_,
                               textArea.height - 2.0f * marginY_};
        context.saveClip();
        // Text may run past the lower edge of its rectangle by half the height; the outer clip
        // still holds it inside the control.
        context.clipToRect(AM_Rect{textRect.x, textRect.y, textRect.width, textRect.height * 1.5f});
        context.drawText(text_, textRect, getFontAlignment(), getFontVAlignment());
        context.restoreClip();
    }
    context.restoreClip();
}

int32_t Control::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_FontControl::getPropertyTable(table);
    getResizeProperties(table);
    return int32_t(table.size() - first);
}

}  // namespace AM_StateButton
