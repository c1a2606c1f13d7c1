/*
 * Keeps a pane's layer names, current layer and look, and decides which of its children's layers
 * is in front. Layout lines fill this state through readProperty(), and writeProperties() writes
 * back what differs from the defaults, so the two must agree on names and values. At run time
 * showLayer() is the one place that changes the current layer, whether called directly or from
 * receiveMessage(). There is at least one layer, the count never shrinks, and the current layer
 * stays below it.
 */
#include "gui/AM_View_Pane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_BlendMode.h"
#include "render/AM_Context.h"

namespace {

const AM_PortDescriptor kPanePorts[] = {{0, "Layer", 2, {AM_ParamType::kStepped, AM_ParamType::kMeter}}};
const char* const kPaneColours[] = {"Background"};

// True for exactly "yes" in any mix of cases. The tests run left to right and stop at the first
// mismatch, so a shorter text is not read past its zero. The value must not be null.
bool isYes(const char* value) {
    return (value[0] == 'Y' || value[0] == 'y') && (value[1] == 'E' || value[1] == 'e') &&
           (value[2] == 'S' || value[2] == 's') && value[3] == '\0';
}

}  // namespace

AM_View_Pane::AM_View_Pane(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 1, kPanePorts, 0, nullptr, 1, kPaneColours, 0, nullptr, false);
}

// With 3 layers, 7 shows layer 2 and -1 shows layer 0.
void AM_View_Pane::showLayer(int32_t index) {
    index = std::clamp(index, 0, layerCount_ - 1);
    // Without a change there is no repaint and no message, so setting the same layer repeatedly
    // costs nothing.
    if (index == currentLayer_)
        return;
    currentLayer_ = index;
    invalidate();
    for (AM_ViewControl* child = getFirstChildControl(); child != nullptr; child = child->getNextControl())
        child->invalidate();
    // Sent after currentLayer_ is set, so a receiver that asks the pane gets the new layer.
    sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kPaneLayerChanged, currentLayer_, this);
}

// Compares with case and takes the first match. True means the layer exists, even if it was
// already showing.
bool AM_View_Pane::showLayer(const char* name) {
    for (int32_t i = 0; name != nullptr && i < layerCount_; ++i)
        if (std::strcmp(layerNames_[i], name) == 0) {
            showLayer(i);
            return true;
        }
    return false;
}

const char* AM_View_Pane::getLayerName(int32_t index) const {
    return index >= 0 && index < layerCount_ ? layerNames_[index] : "";
}

// Index 4 on a pane with one layer makes 5, with layers 1 to 3 nameless. Names are cut to 31
// bytes, and null clears a name without removing the layer.
void AM_View_Pane::setLayerName(int32_t index, const char* name) {
    if (index < 0 || index >= kMaximumLayers)
        return;
    layerCount_ = std::max(layerCount_, index + 1);
    std::snprintf(layerNames_[index], sizeof(layerNames_[index]), "%s", name != nullptr ? name : "");
}

AM_ViewControl* AM_View_Pane::getControlInPoint(vec2 point) {
    AM_ViewControl* hit = AM_ViewControl::getControlInPoint(point);
    // Only a hit on the pane's own area is passed over; a child found by the base class still gets
    // the click. In edit mode the pane stays reachable so that it can be selected.
    if (hit == this && clickThrough_ && !isEditable())
        return nullptr;
    return hit;
}

void AM_View_Pane::draw(AM_Context& context) {
    AM_Colour* background = getColour(0);
    if (background == nullptr)
        return;
    // The context is shared with whatever is drawn next, so its blend mode is put back after the
    // fill.
    const int32_t saved = context.getBlendMode();
    context.setBlendMode(blendMode_);
    context.setPaintColour(background);
    context.fillRoundedRect(bounds_, radius_);
    context.setBlendMode(saved);
}

// True means the property was handled, which includes a bad radius or blend mode that was logged
// and replaced by the default. Names not known here go to the base class.
bool AM_View_Pane::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    if (std::strcmp(name, "radius") == 0) {
        char* end = nullptr;
        const float radius = std::strtof(value, &end);
        // Refuses text without a leading number, NaN, infinity and values outside the range:
        // "1500" gives 0, not 1000. Text after a number is ignored, so "12px" reads as 12.
        if (end == value || !std::isfinite(radius) || radius < 0.0f || radius > kMaximumRadius) {
            AM_STD::log("WARNING: pane %s: radius '%s' is not a number from 0 to %d, square corners", getName(), value,
                        int(kMaximumRadius));
            radius_ = 0.0f;
            return true;
        }
        radius_ = radius;
        return true;
    }
    if (std::strcmp(name, "layer") == 0) {
        if (id < 0 || id >= kMaximumLayers)
            return false;
        setLayerName(id, value);
        return true;
    }
    if (std::strcmp(name, "hideOnInit") == 0) {
        // Hidden as the line is read, so that children read afterwards inherit the state.
        if (isYes(value))
            setVisible(false, 0xFFFFFFFFu, true);
        return true;
    }
    if (std::strcmp(name, "clickThrough") == 0) {
        clickThrough_ = isYes(value);
        return true;
    }
    if (std::strcmp(name, "isAboveOverlays") == 0) {
        aboveOverlays_ = isYes(value);
        return true;
    }
    if (std::strcmp(name, "blendMode") == 0) {
        const int32_t mode = AM_BlendMode::fromName(value);
        if (mode < 0 || mode >= AM_BlendMode::kCount) {
            AM_STD::log("WARNING: pane %s: unknown blend mode '%s', normal used", getName(), value);
            blendMode_ = AM_BlendMode::kNormal;
            return true;
        }
        blendMode_ = mode;
        return true;
    }
    // On a plain pane this name is passed to the base class, so collapsed_ stays false there.
    if (std::strcmp(name, "collapsed") == 0 && std::strcmp(getTypeName(), "CollPane") == 0) {
        collapsed_ = isYes(value);
        return true;
    }
    return AM_ViewControl::readProperty(name, id, value);
}

void AM_View_Pane::writeProperties(AM_LayoutWriter& w) {
    AM_ViewControl::writeProperties(w);
    const std::string name = w.clean(getName(), this);
    auto line = [&](const char* property, int32_t id, const std::string& value) {
        w.add("\nPROPERTY control='%s' name='%s' id='%d' value='%s'", name.c_str(), property, id, w.clean(value.c_str(), this).c_str());
    };
    for (int32_t i = 0; i < layerCount_; ++i)
        if (layerNames_[i][0] != '\0' || (i + 1 == layerCount_ && layerCount_ > 1))
            line("layer", i, layerNames_[i]);
    if (radius_ != 0.0f)
        line("radius", 0, AM_STD::formatString("%.2f", radius_));
    if (clickThrough_)
        line("clickThrough", 0, "YES");
    if (aboveOverlays_)
        line("isAboveOverlays", 0, "YES");
    if (blendMode_ != AM_BlendMode::kNormal)
        line("blendMode", 0, AM_BlendMode::name(blendMode_));
    if (collapsed_)
        line("collapsed", 0, "YES");
    // Taken from the visibility at the time of writing, so a pane hidden when the layout is saved
    // starts hidden when it is read.
    if (!isVisible(false))
        line("hideOnInit", 0, "YES");
}

void AM_View_Pane::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    switch (message) {
    case AM_ViewMessage::kListAttachablePanes:
        // A pane with a single layer does not offer itself here, while kListPanes below lists it
        // too.
        if (layerCount_ >= 2)
            addSelfAsMenuChoice(argument, record == this);
        return;
    case AM_ViewMessage::kListPanes:
        addSelfAsMenuChoice(argument, record == this);
        return;
    case AM_ViewMessage::kMoveIntoPane:
        // The sender is the control to move. The walk up the parents refuses an ancestor, which
        // would otherwise close the tree into a loop.
        if (auto* control = dynamic_cast<AM_ViewControl*>(sender); control != nullptr && control != this) {
            for (AM_ViewControl* p = getParentControl(); p != nullptr; p = p->getParentControl())
                if (p == control)
                    return;  // a pane cannot move an ancestor into itself
            // Detached from its old parent first, so the control is not linked in two places.
            control->unlink();
            addChild(control, uint32_t(argument), false);
        }
        return;
    case AM_ViewMessage::kSelectionName:
        // The record is read as text only when argument is 1. A pane without a layer of that name
        // keeps its current one.
        if (argument == 1 && record != nullptr)
            showLayer(static_cast<const char*>(record));
        return;
    case AM_ViewMessage::kBringIntoView:
        // Shows the first layer of the asking child before answering.
        if (auto* child = dynamic_cast<AM_ViewControl*>(sender); child != nullptr && child->getParent() == this) {
            const uint32_t mask = child->getLayerMask();
            // Switches only if the child is not on the current layer. With layer 0 showing and a
            // mask of binary 0110, layer 1 is shown; a mask without a bit below layerCount_
            // changes nothing.
            if ((mask & (1u << currentLayer_)) == 0)
                for (int32_t i = 0; i < layerCount_; ++i)
                    if ((mask & (1u << i)) != 0) {
                        showLayer(i);
                        break;
                    }
        }
        // The record points to the asker's bool, filled after the switch so that it reflects the
        // new layer.
        if (record != nullptr)
            *static_cast<bool*>(record) = isVisibleInParent();
        return;
    default:
        AM_ViewControl::receiveMessage(sender, message, argument, record);
    }
}
