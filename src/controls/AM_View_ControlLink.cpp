#include "controls/AM_View_ControlLink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_View_Knob.h"
#include "controls/AM_View_ModClient.h"
#include "controls/AM_View_Slider.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

const AM_PortDescriptor kPorts[] = {{0, "dummyParam", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}}};
const char* const kGraphics[] = {"ControlLinkBackground", "ControlLinkActiveState"};

bool contains(const AM_Rect& r, vec2 p) { return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height; }

}  // namespace

AM_View_ControlLink::AM_View_ControlLink(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 1, kPorts, 0, nullptr, 0, nullptr, 2, kGraphics, true);
    setTypeName("ControlLink");
}

void AM_View_ControlLink::setLinkedControl(int32_t which, AM_ViewControl* control) {
    if (control == this)
        return;
    if (which == 1)
        link1_ = control;
    else if (which == 2)
        link2_ = control;
    invalidate();
}

void AM_View_ControlLink::spotTest(vec2 point) {
    auto hit = [point](AM_ViewControl* control) {
        auto* client = dynamic_cast<AM_View_ModClient*>(control);
        return client != nullptr && contains(client->getBounds(), point) && client->isShowing() && client->isInSpot(point);
    };
    spotHit1_ = hit(link1_);
    spotHit2_ = hit(link2_);
}

bool AM_View_ControlLink::mouseDown(vec2 point, uint32_t modifiers) {
    pressed_ = true;
    highlightCountdown_ = 3;
    mouseDownPoint_ = lastPoint_ = point;
    inverted_ = ((modifiers & kAlt) != 0) != switchProportionalCtrl_;
    if ((modifiers & kRightButton) != 0) {
        rightClickActive_ = true;
        if (forwardRightClick_) {
            for (AM_ViewControl* control : {link1_, link2_})
                if (control != nullptr && contains(control->getBounds(), point)) {
                    control->mouseDown(point, modifiers);
                    break;
                }
            invalidate();
            return true;
        }
        pressed_ = rightClickActive_ = false;
        AM_ViewMan* viewMan = getViewMan();
        if (viewMan != nullptr && (link1_ != nullptr || link2_ != nullptr)) {
            viewMan->beginMenu(this, point, 0);
            buildParameterMenu(0);
            AM_ControlSupport::runBuiltMenu(*viewMan);
        }
        return false;
    }
    rightClickActive_ = false;
    spotTest(point);
    bool taken = false;
    if (link1_ != nullptr && !spotHit1_)
        taken = link1_->handleMouseDown(point, modifiers) || taken;
    if (link2_ != nullptr && !spotHit2_)
        taken = link2_->handleMouseDown(point, modifiers) || taken;
    invalidate();
    if (!taken)
        pressed_ = rightClickActive_ = false;
    return taken;
}

void AM_View_ControlLink::mouseDrag(vec2 point, uint32_t modifiers) {
    if (rightClickActive_)
        return;
    highlightCountdown_ = 3;
    lastPoint_ = point;
    if (link1_ != nullptr && !spotHit1_) {
        const vec2 mirrored = inverted_ ? vec2{2.0f * mouseDownPoint_.x - point.x, 2.0f * mouseDownPoint_.y - point.y} : point;
        link1_->handleMouseDrag(mirrored, modifiers);
    }
    if (link2_ != nullptr && !spotHit2_)
        link2_->handleMouseDrag(point, modifiers);
    invalidate();
}

void AM_View_ControlLink::mouseUp(vec2 point, uint32_t modifiers) {
    const bool wasRight = rightClickActive_;
    if (!wasRight)
        mouseDrag(point, modifiers);
    pressed_ = rightClickActive_ = false;
    if (!wasRight) {
        if (link1_ != nullptr && !spotHit1_)
            link1_->handleMouseUp(point, modifiers);
        if (link2_ != nullptr && !spotHit2_)
            link2_->handleMouseUp(point, modifiers);
    }
    invalidate();
}

void AM_View_ControlLink::mouseDoubleClick(vec2 point, uint32_t modifiers) {
    spotTest(point);
    if (link1_ != nullptr && !spotHit1_)
        link1_->mouseDoubleClick(point, modifiers);
    if (link2_ != nullptr && !spotHit2_)
        link2_->mouseDoubleClick(point, modifiers);
    invalidate();
}

void AM_View_ControlLink::mouseWheel(int32_t steps, uint32_t modifiers) {
    highlightCountdown_ = 3;
    AM_ViewMan* viewMan = getViewMan();
    spotTest(viewMan != nullptr ? viewMan->getLastMousePoint() : vec2{});
    if (link1_ != nullptr && !spotHit1_)
        link1_->mouseWheel(switchProportionalCtrl_ ? -steps : steps, modifiers);
    if (link2_ != nullptr && !spotHit2_)
        link2_->mouseWheel(steps, modifiers);
    invalidate();
}

bool AM_View_ControlLink::mouseEnter(vec2 point) {
    for (AM_ViewControl* control : {link1_, link2_})
        if (control != nullptr)
            control->mouseEnter(point);
    return true;
}

void AM_View_ControlLink::mouseLeave() {
    for (AM_ViewControl* control : {link1_, link2_})
        if (control != nullptr)
            control->mouseLeave();
}

void AM_View_ControlLink::onTimer() {
    if (highlightCountdown_ > 0 && --highlightCountdown_ == 0)
        invalidate();
}

void AM_View_ControlLink::draw(AM_Context& context) {
    if (const AM_Graphic* g = getGraphic(kBackground))
        g->drawFrameValue(context, bounds_, 1.0f, 1.0f);
    if (pressed_ || highlightCountdown_ > 0)
        if (const AM_Graphic* g = getGraphic(kActiveState))
            g->drawFrameValue(context, bounds_, 1.0f, 1.0f);
}

void AM_View_ControlLink::drawMidiLearnState(AM_Context& context) {
    if (!isMidiLearnable_)
        return;
    if (link1_ != nullptr)
        link1_->drawMidiLearnState(context);
    else if (link2_ != nullptr)
        link2_->drawMidiLearnState(context);
    else
        AM_ViewControl::drawMidiLearnState(context);
}

AM_ViewControl* AM_View_ControlLink::getControlInPoint(vec2 point) {
    AM_ViewControl* hit = AM_ViewControl::getControlInPoint(point);
    if (probing_ && !isEditable() && hit == this)
        return nullptr;
    return hit;
}

AM_ViewControl* AM_View_ControlLink::findUnderlyingControl() {
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    if (root == nullptr)
        return nullptr;
    probing_ = true;
    AM_ViewControl* found = root->getControlInPoint(vec2{bounds_.x + bounds_.width * 0.5f, bounds_.y + bounds_.height * 0.5f});
    probing_ = false;
    return found;
}

void AM_View_ControlLink::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == AM_ViewMessage::kControlDestroyed && record != nullptr) {
        // A linked control goes: the link goes on with the other.
        if (record == static_cast<void*>(link1_))
            link1_ = nullptr;
        if (record == static_cast<void*>(link2_))
            link2_ = nullptr;
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

bool AM_View_ControlLink::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        linkMenu1_ = menu.addSubMenu(0, "Linked Control 1", this);
        if (linkMenu1_ > 0)
            sendMessage(AM_ViewMessage::kControlMask, AM_ControlSupport::kListLinkableControls, linkMenu1_, link1_);
        linkMenu2_ = menu.addSubMenu(0, "Linked Control 2", this);
        if (linkMenu2_ > 0)
            sendMessage(AM_ViewMessage::kControlMask, AM_ControlSupport::kListLinkableControls, linkMenu2_, link2_);
    });
}

void AM_View_ControlLink::buildParameterMenu(int32_t subMenu) {
    std::vector<const ParamInfo*> params;
    for (AM_ViewControl* control : {link1_, link2_})
        if (dynamic_cast<AM_View_Knob*>(control) != nullptr || dynamic_cast<AM_View_Slider*>(control) != nullptr)
            if (const ParamInfo* param = control->getParamInfo(0))
                params.push_back(param);
    std::stable_sort(params.begin(), params.end(), [](const ParamInfo* a, const ParamInfo* b) { return a->longNameText() < b->longNameText(); });
    addParameterMenu(subMenu, params);
}

bool AM_View_ControlLink::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && AM_MenuCommand::kind(item.command) == kMenuLock) {
        const bool done = AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
        for (AM_ViewControl* control : {link1_, link2_})
            if (control != nullptr)
                control->invalidate();
        invalidate();
        return done;
    }
    if (chosen && tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == AM_ViewMessage::kObjectChoice) {
        const int32_t subMenu = AM_MenuCommand::argument(item.command);
        const int32_t which = subMenu == linkMenu1_ ? 1 : subMenu == linkMenu2_ ? 2 : 0;
        auto* control = static_cast<AM_ViewControl*>(item.object);
        if (which != 0 && control != nullptr && control != this) {
            AM_STD::log(which == 1 ? "linked control 1: %s" : "linked control 2: %s", control->getName());
            setLinkedControl(which, control);
            return true;
        }
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

int32_t AM_View_ControlLink::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kYesNo, "isMidiLearnable", &isMidiLearnable_, 0, 1, 1, 1));
    table.push_back(describe(kYesNo, "switchProportionalCtrl", &switchProportionalCtrl_, 0, 1, 0, 1));
    table.push_back(describe(kYesNo, "forwardRightClick", &forwardRightClick_, 0, 1, 0, 1));
    return int32_t(table.size() - first);
}

void AM_View_ControlLink::writeProperties(AM_LayoutWriter& writer) {
    AM_ViewControl::writeProperties(writer);
    if (link1_ != nullptr)
        writer.addDeferred("\nPROPERTY control='%s' name='linkedControl1' id='1' value='%s'", getName(), link1_->getName());
    if (link2_ != nullptr)
        writer.addDeferred("\nPROPERTY control='%s' name='linkedControl2' id='1' value='%s'", getName(), link2_->getName());
    if (!isMidiLearnable_)
        writer.add("\nPROPERTY control='%s' name='isMidiLearnable' id='1' value='no'", getName());
}

bool AM_View_ControlLink::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    const bool first = std::strcmp(name, "linkedControl1") == 0;
    if (first || std::strcmp(name, "linkedControl2") == 0) {
        AM_ViewMan* viewMan = getViewMan();
        AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
        auto* control = root != nullptr ? dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, value)) : nullptr;
        if (control == nullptr || control == this)
            AM_STD::log("WOOOPS... %s wants %s %s, but it doesn't exist...", getName(), name, value);
        else
            setLinkedControl(first ? 1 : 2, control);
        return true;
    }
    if (std::strcmp(name, "isMidiLearnable") == 0 && std::strcmp(value, "no") == 0) {
        isMidiLearnable_ = false;
        return true;
    }
    return AM_ViewControl::readProperty(name, id, value);
}
