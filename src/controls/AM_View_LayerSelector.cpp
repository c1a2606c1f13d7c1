/*
 * Draws a strip of tabs and turns presses, wheel steps, parameter values and stored preferences
 * into the visible layer of the attached panes. Slot 0 is the reference: its layer count, names
 * and current layer decide what is drawn and hit, and the other slots follow through switchPanes.
 * A connected parameter carries the layer as an offset from minimum_, so sending adds minimum_ and
 * receiving subtracts it. Without a parameter, or with one whose minimum and default are both -1,
 * the preference "default" can supply the layer by name. LayerSelectionExtension keeps a pane
 * table of its own with similar slot rules and holds its layer within the smallest attached pane.
 */
#include "controls/AM_View_LayerSelector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_View_Pane.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

using AM_ControlSupport::finiteOr;

const AM_PortDescriptor kPorts[] = {{0, "integer", 1, {AM_ParamType::kStepped}}};
// The order has to match ColourSlot, and that of kGraphics GraphicSlot, because draw looks the
// entries up by those enum values.
const char* const kColours[] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const char* const kGraphics[] = {"SelectorBackground", "SelectorForeGround"};
constexpr uint32_t kSelectorFlag = 0x800000;


// round(value) as a layer index, or -1 for a value that is no index.
int32_t layerOf(float value) {
    // The range test comes before the rounding, since a NaN or a huge float has no usable integer.
    // The callers drop the -1 with their `layer >= 0` test, and in draw it matches no tab. Halves
    // round away from zero, so 2.5 gives 3.
    if (!std::isfinite(value) || std::fabs(value) > 1e6f)
        return -1;
    return int32_t(std::lround(value));
}

}  // namespace

// ---- LayerSelectionExtension

bool LayerSelectionExtension::attach(AM_View_Pane* pane, int32_t index) {
    // With slot 0 empty an index such as 3 does not count, and a new pane goes through the search
    // below into slot 0. This path does not look for duplicates, so one pane can sit in two slots.
    if (index >= 1 && index < kMaximumPanes && panes_[0] != nullptr) {
        panes_[size_t(index)] = pane;
        return false;
    }
    if (pane == nullptr) {
        panes_.fill(nullptr);
    } else if (auto it = std::find(panes_.begin(), panes_.end(), pane); it != panes_.end()) {
        *it = nullptr;
    } else {
        // Removing a pane leaves a hole and the others do not move up. The next new pane takes the
        // lowest hole, which may be slot 0.
        auto free = std::find(panes_.begin(), panes_.end(), nullptr);
        if (free == panes_.end())
            return false;
        *free = pane;
    }
    updateLimits();
    return true;
}

void LayerSelectionExtension::updateLimits() {
    // -1 means that no pane has been seen yet, which keeps it apart from a pane with 0 layers.
    // Panes of 5 and 3 layers give a smallest count of 3 and so a maximum layer of 2.
    int32_t smallest = -1;
    for (AM_View_Pane* pane : panes_)
        if (pane != nullptr) {
            const int32_t layers = std::min(pane->getNumLayers(), 32);
            smallest = smallest < 0 ? layers : std::min(smallest, layers);
        }
    maximumLayer_ = smallest > 0 ? smallest - 1 : 0;
    // Only a layer that is now too high is changed. When the limit rises, the current layer stays
    // and no pane is switched.
    if (currentLayer_ > maximumLayer_) {
        currentLayer_ = maximumLayer_;
        applyLayer();
    }
}

void LayerSelectionExtension::applyLayer() {
    for (AM_View_Pane* pane : panes_) {
        if (pane == nullptr)
            continue;
        // setCurrentLayer stores its argument unchecked, so the layer is tested against each pane
        // here. A pane without that layer is logged and keeps its own, while the others still
        // switch.
        if (currentLayer_ >= 0 && currentLayer_ < pane->getNumLayers())
            pane->showLayer(currentLayer_);
        else
            AM_STD::log("LayerSelectionExtension layer > numLayers,... check your code!");
    }
}

void LayerSelectionExtension::paneDestroyed(const AM_ViewControl* pane) {
    bool found = false;
    // Only addresses are compared and nothing is called on the pane that goes. The slots must be
    // empty before updateLimits runs, because that asks each remaining pane for its layer count.
    for (AM_View_Pane*& slot : panes_)
        if (slot != nullptr && static_cast<const AM_ViewControl*>(slot) == pane) {
            slot = nullptr;
            found = true;
        }
    if (found)
        updateLimits();
}

// ---- AM_View_LayerSelector

AM_View_LayerSelector::AM_View_LayerSelector(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The counts 5 and 2 belong to kColours and kGraphics and have to change with them.
    initPorts(0, 1, kPorts, 0, nullptr, 5, kColours, 2, kGraphics, false);
    setTypeName("LayerSelector");
    addObjectFlags(kSelectorFlag);
}

// A connected parameter does not rule out the preference: one with minimum and default of -1
// counts as not yet set and still lets the stored layer decide.
bool AM_View_LayerSelector::preferenceDriven() const { return getParamInfo(0) == nullptr || unsetDefault_; }

bool AM_View_LayerSelector::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (port == 0 && param != nullptr && param->kind() == AM_ParamType::kStepped) {
        valueNames_.clear();
        minimum_ = finiteOr(param->minValue, 0.0f);
        // The maximum is never below the minimum, so the count further down is at least 1 and the
        // divisions and clamps elsewhere get an ordered range.
        maximum_ = std::max(minimum_, finiteOr(param->maxValue, minimum_));
        default_ = finiteOr(param->defaultValue, minimum_);
        // Here -1 stands for "nothing chosen" and is no layer. For a range of -1 to 7 the minimum
        // becomes 0, so value 0 is the first layer and eight names are read, for 0 to 7.
        unsetDefault_ = minimum_ == -1.0f && default_ == -1.0f;
        if (unsetDefault_)
            minimum_ = 0.0f;
        AM_ViewMan* viewMan = getViewMan();
        AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
        // Both ends count: 0 to 3 gives four names. Above 1024 values no names are read, and
        // without a pane draw then has no tabs to show.
        const float count = std::floor(maximum_ - minimum_) + 1.0f;
        if (vi != nullptr && count <= 1024.0f)
            for (int32_t i = 0; i < int32_t(count); ++i) {
                const float v = minimum_ + float(i);
                char text[32] = {};
                vi->getParameterText(param->ParamID, &v, text);
                // strnlen bounds the copy to the buffer even if the text fills it without a
                // terminator.
                valueNames_.emplace_back(text, strnlen(text, sizeof(text)));
            }
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

// A pane with fewer layers keeps the one it shows. The parameter is not sent from here, so callers
// that need it call setValue afterwards.
void AM_View_LayerSelector::switchPanes(int32_t layer) {
    for (AM_View_Pane* pane : panes_)
        if (pane != nullptr && layer >= 0 && layer < pane->getNumLayers())
            pane->showLayer(layer);
    invalidate();
}

void AM_View_LayerSelector::setValue(float value) { AM_ControlSupport::sendValue(*this, 0, value); }

// The layer is stored by name, not by index, and selectByName searches for that name later. A
// stored choice therefore still finds its layer after the layers change order. It reads slot 0, so
// the panes must have been switched before.
void AM_View_LayerSelector::storeCurrentLayer() {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan != nullptr && panes_[0] != nullptr)
        viewMan->setPreference(getName(), "default", panes_[0]->getLayerName(panes_[0]->getCurrentLayer()), 0, 0, true);
}

void AM_View_LayerSelector::setPortValue(int32_t port, const float* value) {
    if (port != 0 || value == nullptr) {
        AM_ViewControl::setPortValue(port, value);
        return;
    }
    value_ = *value;
    AM_ViewControl::setPortValue(port, value);
    // A value of -1 from a parameter in the unset mode asks for the stored preference. When the
    // name is found, selectByName has already sent a real value, and the -1 must not be processed
    // further.
    if (getParamInfo(0) != nullptr && unsetDefault_ && value_ == -1.0f) {
        AM_ViewMan* viewMan = getViewMan();
        const char* stored = viewMan != nullptr ? viewMan->getPreferenceValue(getName(), "default", 0) : nullptr;
        if (stored != nullptr) {
            AM_STD::log("AM_View_LayerSelector %s set to %s", getName(), stored);
            // The name is copied first, so that nothing set off by sending the value can change
            // the text while it is still in use.
            const std::string name = stored;
            if (selectByName(name.c_str()) && panes_[0] != nullptr)
                return;
        }
    }
    if (AM_View_Pane* first = panes_[0]) {
        // With a minimum of 1 the value 3 selects layer 2. A layer that is already showing is left
        // alone, so a value that merely repeats a switch made by the mouse causes no second one.
        const int32_t layer = layerOf(value_ - minimum_);
        if (layer >= 0 && layer < first->getNumLayers() && layer != first->getCurrentLayer()) {
            AM_STD::log("%s sets pane to layer %d", getName(), layer);
            switchPanes(layer);
        }
    }
}

// The panes are not switched directly here; the match is sent as a value. If two layers share a
// name, the lower index wins.
bool AM_View_LayerSelector::selectByName(const char* text) {
    AM_View_Pane* first = panes_[0];
    if (first == nullptr || text == nullptr)
        return false;
    for (int32_t i = 0; i < first->getNumLayers(); ++i) {
        const char* name = first->getLayerName(i);
        if (name != nullptr && std::strcmp(name, text) == 0) {
            AM_STD::log("%s set by name to %s", getName(), text);
            // This is the inverse of the subtraction in setPortValue: with a minimum of 1 the
            // second layer, i = 1, is sent as 2. In the unset mode the value is the bare index.
            setValue(float(i) + (unsetDefault_ ? 0.0f : minimum_));
            return true;
        }
    }
    return false;
}

void AM_View_LayerSelector::attachPane(AM_View_Pane* pane, int32_t index) {
    // A numbered slot is simply overwritten: null empties that one slot, and the pane keeps the
    // layer it shows until the next switch.
    if (index >= 1 && index < kMaximumPanes && panes_[0] != nullptr) {
        panes_[size_t(index)] = pane;
        return;
    }
    if (pane == nullptr) {
        panes_.fill(nullptr);
        invalidate();
        return;
    }
    // Attaching works as a toggle: a pane that already has a slot is taken out of it. The "Attach
    // Pane" menu relies on this to detach a pane.
    if (auto it = std::find(panes_.begin(), panes_.end(), pane); it != panes_.end()) {
        *it = nullptr;
        invalidate();
        return;
    }
    auto free = std::find(panes_.begin(), panes_.end(), nullptr);
    if (free == panes_.end()) {
        invalidate();
        return;
    }
    *free = pane;
    // The new pane is brought in line with the parameter. Without a parameter value_ need not
    // describe the shown layer, so the pane keeps its own.
    if (panes_[0] != nullptr && getParamInfo(0) != nullptr) {
        const int32_t layer = layerOf(value_ - minimum_);
        if (layer >= 0 && layer < pane->getNumLayers() && layer != pane->getCurrentLayer())
            pane->showLayer(layer);
    }
}

// The press is completed at once, and each path returns false. With a pane in slot 0 the position
// selects one of its layers; without one it only sets the parameter.
bool AM_View_LayerSelector::mouseDown(vec2 point, uint32_t modifiers) {
    const float position = vertical_ ? point.y : point.x;
    const float start = (vertical_ ? bounds_.y : bounds_.x) + 1.0f;
    const float length = (vertical_ ? bounds_.height : bounds_.width) - 2.0f;
    // The negated comparison also rejects a NaN length, and it keeps the divisions below from
    // dividing by zero.
    if (!std::isfinite(position) || !(length > 0.0f))
        return false;
    if (AM_View_Pane* first = panes_[0]) {
        // The right button opens the menu only while a preference matters and is not already kept
        // up to date by alwaysSyncToPrefs_. Otherwise a right press selects a tab like a left one.
        if ((modifiers & kRightButton) != 0 && preferenceDriven() && !alwaysSyncToPrefs_) {
            AM_ViewMan* viewMan = getViewMan();
            if (viewMan == nullptr)
                return false;
            viewMan->beginMenu(this, point, 0);
            viewMan->addMenuItem(0, AM_MenuCommand::make(kSwitchCommand, kSetAsDefaultView), "Set as Default View", 0, nullptr);
            viewMan->runMenu();
            return false;  // the menu ended the press
        }
        const int32_t n = first->getNumLayers();
        const int32_t current = first->getCurrentLayer();
        // A press before the first tab stays negative and is refused by the `offset >= 0` test
        // below. That test is needed because the cast truncates towards zero and would turn -0.3
        // into tab 0. A press at the very end gives k = n and is refused as well.
        const float offset = std::clamp(position - start, -1.0f, length);
        int32_t k;
        // The current layer has no tab, so n - 1 tabs share the length and the ones from the gap
        // on are shifted by one. With 4 layers, current 1, length 90 and offset 40, the cast gives
        // 1, which becomes layer 2.
        if (skipSelected_ && n > 1) {
            k = int32_t(offset * float(n - 1) / length);
            if (k >= current)
                ++k;
        } else {
            k = int32_t(offset * float(n) / length);
        }
        if (offset >= 0.0f && k >= 0 && k < n) {
            // The panes are switched first, because storeCurrentLayer reads the new layer back
            // from slot 0.
            switchPanes(k);
            if (getParamInfo(0) != nullptr)
                setValue(minimum_ + float(k));
            if (alwaysSyncToPrefs_)
                storeCurrentLayer();
        }
        return false;
    }
    if (getParamInfo(0) != nullptr) {
        // The length is divided into equal steps, one per value. For 0 to 3 over a length of 100,
        // offset 60 gives 2.4 and so 2; the far end gives 4, which the clamp brings back to 3.
        const float v = float(int32_t((maximum_ - minimum_ + 1.0f) * std::clamp(position - start, 0.0f, length) / length + minimum_));
        setValue(std::clamp(v, minimum_, maximum_));
    }
    return false;
}

void AM_View_LayerSelector::mouseWheel(int32_t steps, uint32_t) {
    AM_View_Pane* first = panes_[0];
    if (!scrolling_ || first == nullptr)
        return;
    const int32_t n = first->getNumLayers();
    // Only the sign of the steps counts, so each call moves one layer. It wraps at both ends: with
    // 4 layers, 3 goes up to 0 and 0 goes down to 3.
    int32_t layer = first->getCurrentLayer() + (steps > 0 ? 1 : -1);
    if (layer >= n)
        layer = 0;
    else if (layer < 0)
        layer = n - 1;
    switchPanes(layer);
    if (getParamInfo(0) != nullptr)
        setValue(minimum_ + float(layer));
}

void AM_View_LayerSelector::draw(AM_Context& context) {
    const AM_Rect& b = bounds_;
    if (const AM_Graphic* g = getGraphic(kSelectorBackground))
        g->drawFrameValue(context, b, 1.0f, 1.0f);
    if (const AM_Colour* c = getColour(kBackground)) {
        context.setPaintColour(c);
        context.fillRect(b);
    }
    context.setFontSize(9.0f);
    AM_View_Pane* first = panes_[0];
    const AM_Colour* border = getColour(kBorder);
    // The border colour is the condition for all tabs and their texts, and it also stands in for a
    // missing highlight colour.
    if (border != nullptr) {
        const AM_Rect frame{b.x + 1.5f, b.y + 1.5f, b.width - 3.0f, b.height - 3.0f};
        context.setPaintColour(border);
        context.strokeRect(frame, 1.0f);
        const AM_Colour* hilite = getColour(kBackgroundHilite) != nullptr ? getColour(kBackgroundHilite) : border;
        const AM_Colour* text = getColour(kText);
        const AM_Colour* textHilite = getColour(kTextHilite) != nullptr ? getColour(kTextHilite) : text;
        auto drawTabs = [&](int32_t count, int32_t current, bool vertical, bool skip, auto&& nameOf) {
            // This is the same division by n - 1 as in mouseDown, and the two must stay alike for
            // a press to hit the tab that is drawn. Four layers with one skipped get three tabs,
            // each a third of the frame.
            const int32_t shown = skip && count > 1 ? count - 1 : count;
            if (shown <= 0)
                return;
            const float along = (vertical ? frame.height : frame.width) / float(shown);
            int32_t slot = 0;
            for (int32_t i = 0; i < count; ++i) {
                if (skip && count > 1 && i == current)
                    continue;
                const AM_Rect tab = vertical ? AM_Rect{frame.x, frame.y + along * float(slot), frame.width, along}
                                             : AM_Rect{frame.x + along * float(slot), frame.y, along, frame.height};
                ++slot;
                if (i == current) {
                    context.setPaintColour(hilite);
                    context.fillRect(tab);
                }
                if (text != nullptr && context.canDrawText()) {
                    context.setPaintColour(i == current ? textHilite : text);
                    context.drawText(nameOf(i), AM_Rect{tab.x, tab.y + 1.0f, tab.width, tab.height - 2.0f}, 1, 1);
                }
                context.setPaintColour(border);
                if (vertical)
                    context.drawLine(vec2{tab.x, tab.y}, vec2{tab.x + tab.width, tab.y}, 1.0f);
                else
                    context.drawLine(vec2{tab.x, tab.y}, vec2{tab.x, tab.y + tab.height}, 1.0f);
            }
        };
        if (first != nullptr) {
            drawTabs(first->getNumLayers(), first->getCurrentLayer(), vertical_, skipSelected_, [&](int32_t i) {
                const char* name = first->getLayerName(i);
                return std::string(name != nullptr ? name : "");
            });
        } else if (!valueNames_.empty()) {
            drawTabs(int32_t(valueNames_.size()), layerOf(value_ - minimum_), false, false, [&](int32_t i) { return valueNames_[size_t(i)]; });
        }
    }
    if (const AM_Graphic* g = getGraphic(kSelectorForeGround)) {
        // The foreground frame shows the position within the range: layer 1 of 4 gives 1/3. The
        // lower bound of 1 avoids a division by zero for a single layer or value, and 0.5 remains
        // when there is neither pane nor parameter.
        float f = 0.5f;
        if (first != nullptr)
            f = float(first->getCurrentLayer()) / float(std::max(1, first->getNumLayers() - 1));
        else if (getParamInfo(0) != nullptr)
            f = (value_ - minimum_) / std::max(1.0f, maximum_ - minimum_);
        g->drawFrameValue(context, b, std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f, 1.0f);
    }
}

void AM_View_LayerSelector::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    // Only slot 0 matters for the repaint, since the tabs show its names and its current layer.
    if (message == AM_ViewMessage::kPaneLayerChanged && sender != nullptr && sender == static_cast<AM_Object*>(panes_[0])) {
        invalidate();
    } else if (message == AM_ViewMessage::kLayoutLoaded && panes_[0] != nullptr && preferenceDriven() && (record == nullptr || alwaysSyncToPrefs_)) {
        AM_ViewMan* viewMan = getViewMan();
        if (const char* stored = viewMan != nullptr ? viewMan->getPreferenceValue(getName(), "default", 0) : nullptr) {
            const std::string name = stored;
            selectByName(name.c_str());
        }
    } else if (message == AM_ViewMessage::kControlDestroyed && record != nullptr) {
        // The slot is converted to AM_ViewControl before void, because a pane with several bases
        // can have different addresses for them and the record is compared as that base. The
        // remaining panes keep their slots.
        for (AM_View_Pane*& pane : panes_)
            if (static_cast<void*>(static_cast<AM_ViewControl*>(pane)) == record)
                pane = nullptr;
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

bool AM_View_LayerSelector::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        const int32_t panes = menu.addSubMenu(0, "Attach Pane", this);
        // The submenu's id goes out with the request, so that panes can be listed in it. The
        // choice comes back to handleMenuCommand as kObjectChoice.
        if (panes > 0)
            sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kListAttachablePanes, panes, panes_.data());
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        const struct {
            const char* text;
            int32_t value;
            bool on;
        } switches[] = {{"scrolling", kScrollingSwitch, scrolling_}, {"vertical", kVerticalSwitch, vertical_}, {"skip selected", kSkipSelectedSwitch, skipSelected_}};
        for (const auto& entry : switches)
            menu.addMenuItem(0, AM_MenuCommand::make(kSwitchCommand, entry.value), entry.text,
                             AM_MenuFlags::kCheckable | (entry.on ? AM_MenuFlags::kChecked : 0), nullptr);
    });
}

bool AM_View_LayerSelector::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    const int32_t kind = AM_MenuCommand::kind(item.command), value = AM_MenuCommand::argument(item.command);
    // The tag separates the two menus: kSkipSelectedSwitch and kSetAsDefaultView are both 1 under
    // the same command kind. The range test needs the three switch values to stay consecutive.
    if (chosen && tag == kContextMenuTag && kind == kSwitchCommand && value >= kSkipSelectedSwitch && value <= kScrollingSwitch) {
        bool& flag = value == kSkipSelectedSwitch ? skipSelected_ : value == kVerticalSwitch ? vertical_ : scrolling_;
        flag = !flag;
        invalidate();
        return true;
    }
    if (chosen && tag == kContextMenuTag && kind == AM_ViewMessage::kObjectChoice) {
        if (auto* pane = dynamic_cast<AM_View_Pane*>(static_cast<AM_ViewControl*>(item.object))) {
            // Index -1 avoids the numbered slots, so the choice attaches a new pane or detaches
            // one that is already attached.
            attachPane(pane, -1);
            invalidate();
            return true;
        }
        return false;
    }
    if (chosen && tag == 0 && kind == kSwitchCommand && value == kSetAsDefaultView) {
        storeCurrentLayer();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

int32_t AM_View_LayerSelector::getPropertyTable(std::vector<Descriptor>& table) {
    // The size is taken before the base adds its entries, so the returned count includes them.
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kYesNo, "throughMidiLearn", &throughMidiLearn_, 0, 1, 0, 1));
    table.push_back(describe(kYesNo, "alwaysSyncToPrefs", &alwaysSyncToPrefs_, 0, 1, 0, 1));
    return int32_t(table.size() - first);
}

void AM_View_LayerSelector::writeProperties(AM_LayoutWriter& writer) {
    AM_ViewControl::writeProperties(writer);
    const char* name = getName();
    // Slots are written in ascending order, which readProperty needs: slot 0 must be filled before
    // ids 1 to 7 are taken as slot numbers.
    for (int32_t slot = 0; slot < kMaximumPanes; ++slot)
        if (panes_[size_t(slot)] != nullptr)
            writer.addDeferred("\nPROPERTY control='%s' name='clientpane' id='%d' value='%s'", name, slot, panes_[size_t(slot)]->getName());
    if (skipSelected_)
        writer.add("\nPROPERTY control='%s' name='skipselected' id='1' value='yes'", name);
    if (vertical_)
        writer.add("\nPROPERTY control='%s' name='vertical' id='1' value='yes'", name);
    if (scrolling_)
        writer.add("\nPROPERTY control='%s' name='scrolling' id='1' value='yes'", name);
}

bool AM_View_LayerSelector::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    const bool yes = std::strcmp(value, "yes") == 0;
    if (std::strcmp(name, "clientpane") == 0) {
        // An id outside the slots is reported as handled and ignored, and so is a pane name that
        // is not found. The pane must therefore exist when its line is read.
        if (id < 0 || id >= kMaximumPanes)
            return true;
        if (AM_View_Pane* pane = AM_ControlSupport::findClientPane(*this, value))
            attachPane(pane, id);
        return true;
    }
    if (std::strcmp(name, "skipselected") == 0) {
        skipSelected_ = yes;
        return true;
    }
    if (std::strcmp(name, "vertical") == 0) {
        vertical_ = yes;
        return true;
    }
    if (std::strcmp(name, "scrolling") == 0) {
        scrolling_ = yes;
        return true;
    }
    // Only "yes" and "no" are taken here; another value is passed on to the base.
    if (std::strcmp(name, "throughMidiLearn") == 0 && (yes || std::strcmp(value, "no") == 0)) {
        throughMidiLearn_ = yes;
        return true;
    }
    return AM_ViewControl::readProperty(name, id, value);
}
