/*
 * Turns mouse gestures on a plug into cable changes. A press fixes the start at the plug's centre
 * and makes the plug the view manager's overlay; each accepted move repaints the old and the new
 * area, and the release looks up the control under the point from the root. A left drag hands the
 * plug's name and colour index to the socket it lands on, while a right drag sends one message on
 * release. Mouse, overlay and repaint code share the drag flags, end points and curve, so a drag
 * has to finish through endDrag, which resets them.
 */
#include "views/AM_View_WireOut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "controls/AM_ControlSupport.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "views/AM_View_WireIn.h"
#include "views/AM_WireGeometry.h"
#include "views/AM_WireState.h"

namespace {

// The order is that of ColourSlot: kRing, kInner and kWire index these names, so both must change
// together.
const char* const kColours[] = {"Ring", "Inner", "Wire"};
const char* const kGraphics[] = {"WirePlug"};
constexpr int32_t kRenameCommand = 5;

vec2 centreOf(const AM_Rect& r) { return vec2{r.x + r.width * 0.5f, r.y + r.height * 0.5f}; }

}  // namespace

AM_View_WireOut::AM_View_WireOut(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 0, nullptr, 0, nullptr, 3, kColours, 1, kGraphics, false);
    setTypeName("Wire Out");
}

// A control destroyed in mid-drag may still be the overlay, so it is withdrawn from a view manager
// that is not tearing down.
AM_View_WireOut::~AM_View_WireOut() {
    if (AM_ViewMan* viewMan = getViewMan(); viewMan != nullptr && !viewMan->isTearingDown()) {
        viewMan->setOverlayControl(this, false);
        if (dragging_)
            AM_WireState::shared().interacting = false;
    }
}

void AM_View_WireOut::receiveMessage(AM_Object*, int32_t, int32_t, void*) {}

void AM_View_WireOut::reassignPorts(int32_t moduleIndex) {
    AM_ViewControl::reassignPorts(moduleIndex);
    const AM_ViewControl* prototype = getPrototype();
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    const AM_ModuleEntry* module = vi != nullptr ? vi->getModuleEntry(moduleIndex) : nullptr;
    // Only a cloned plug with a known module is renamed; otherwise name and label stay as the base
    // class left them.
    if (prototype == nullptr || module == nullptr)
        return;
    AM_STD::log("reassigning %s", prototype->getName());
    // strnlen bounds the copy by the array, so a name that fills it without a terminator is not
    // read past its end. For "LFO 1" the control is then named "Wire@LFO 1" and its label reads
    // "LFO 1".
    const std::string longName(module->longName, strnlen(module->longName, sizeof(module->longName)));
    setName((std::string(kPrefix) + longName).c_str());
    AM_STD::log("to %s", getName());
    setLabelText(longName.c_str());
}

// ---- drawing

void AM_View_WireOut::writeControl(AM_LayoutWriter& writer) {
    AM_Colour* cable = getColour(kWire);
    // The colour is out of its slot only while the base class writes, and is put back right after.
    setColour(nullptr, kWire);
    AM_ViewControl::writeControl(writer);
    setColour(cable, kWire);
}

void AM_View_WireOut::draw(AM_Context& context) {
    AM_Wire::drawPlugFace(context, bounds_, getGraphic(0), getColour(kRing), getColour(kInner));
}

void AM_View_WireOut::drawOverlay(AM_Context& context, const AM_Rect& rect) {
    if (!dragging_)
        return;
    const AM_Colour* colour = getWireColour();
    if (!rightDrag_ && count_ > 1) {
        AM_Wire::drawCable(rect, context, points_, count_, colour);
        return;
    }
    context.setPaintColour(colour);
    context.drawLine(start_, end_, 5.0f);
}

AM_Rect AM_View_WireOut::copyBounds() const {
    if (!dragging_)
        return bounds_;
    if (rightDrag_)
        return bounds_.unite(segmentArea(start_, end_));
    return count_ > 0 ? bounds_.unite(AM_Wire::cableBounds(points_, count_)) : bounds_;
}

AM_Rect AM_View_WireOut::segmentArea(vec2 a, vec2 b) const {
    const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    // For a (10, 20) and b (30.5, 25) this gives x 2, y 12, width 21 + 16 = 37 and height 5 + 16 =
    // 21. The margin leaves room for the line's thickness of 5.
    return AM_Rect{std::floor(x0) - 8.0f, std::floor(y0) - 8.0f, std::ceil(std::fabs(b.x - a.x)) + 16.0f, std::ceil(std::fabs(b.y - a.y)) + 16.0f};
}

// ---- colour and geometry

void AM_View_WireOut::setWireColour(AM_Colour* colour) {
    setColour(colour, kWire);
    if (const int32_t index = AM_WireState::indexOfColour(colour); index >= 0)
        colourIndex_ = index;
}

void AM_View_WireOut::updateCableGeometry(bool recompute) {
    // Callers pass false before moving end_, to repaint where the cable was, and true afterwards,
    // to repaint where it is.
    if (recompute)
        count_ = AM_Wire::computeCableCurve(points_, start_, end_);
    if (AM_ViewMan* viewMan = getViewMan(); viewMan != nullptr && count_ > 0)
        viewMan->invalidate(AM_Wire::cableBounds(points_, count_));
}

// ---- mouse

bool AM_View_WireOut::mouseDown(vec2 point, uint32_t modifiers) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    AM_WireState::shared().interacting = true;
    start_ = centreOf(bounds_);
    end_ = point;
    dragging_ = true;
    if ((modifiers & kRightButton) == 0) {
        rightDrag_ = false;
        // The index is stored before the colour is set, so it holds even if setWireColour finds no
        // index for that colour.
        colourIndex_ = AM_WireState::nextColour();
        setWireColour(AM_WireState::cableColour(viewMan, colourIndex_));
        updateCableGeometry(true);
    } else {
        int32_t wires = 0;
        sendMessage(AM_ViewMessage::kControlMask, AM_WireMessage::kCount, 0, &wires);
        AM_STD::log("numWires: %d", int(wires));
        rightDrag_ = true;
        count_ = 0;
    }
    viewMan->setOverlayControl(this, true);
    return true;
}

bool AM_View_WireOut::pressFromSocket(vec2 point) { return mouseDown(point, 0); }

void AM_View_WireOut::releaseFromSocket(vec2 point) {
    // The socket took the press, so the state that mouseUp expects is set up by hand here. The
    // cable takes the colour index this plug last held.
    start_ = centreOf(bounds_);
    end_ = point;
    dragging_ = true;
    rightDrag_ = false;
    mouseUp(point, 0);
}

void AM_View_WireOut::mouseDrag(vec2 point, uint32_t) {
    AM_ViewMan* viewMan = getViewMan();
    if (!dragging_ || viewMan == nullptr || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    if (rightDrag_) {
        viewMan->invalidate(segmentArea(start_, end_));
        end_ = point;
        viewMan->invalidate(segmentArea(start_, end_));
        return;
    }
    updateCableGeometry(false);
    end_ = point;
    updateCableGeometry(true);
}

void AM_View_WireOut::mouseUp(vec2 point, uint32_t) {
    AM_ViewMan* viewMan = getViewMan();
    if (!dragging_ || viewMan == nullptr)
        return;
    AM_ViewControl* root = viewMan->getRootControl();
    AM_ViewControl* target = root != nullptr ? root->getControlInPoint(point) : nullptr;
    if (rightDrag_) {
        viewMan->invalidate(segmentArea(start_, end_));
        auto* plug = dynamic_cast<AM_View_WireOut*>(target);
        // Releasing on the plug itself moves nothing. Over anything that is not a plug the cast
        // gives null, and the message carries a null record instead of a name.
        if (plug != this) {
            // Every socket fed by this plug moves to the other plug, or lets go.
            const std::string name = plug != nullptr ? plug->getName() : "";
            sendMessage(AM_ViewMessage::kControlMask, AM_WireMessage::kMoveCables, 0,
                        plug != nullptr ? const_cast<char*>(name.c_str()) : nullptr);
        }
    } else {
        updateCableGeometry(false);
        end_ = point;
        updateCableGeometry(true);
        // Any other target leaves the wiring as it was, and the cable just disappears with
        // endDrag. The socket gets the name first, then the colour index as decimal text, for
        // example "3".
        if (auto* socket = dynamic_cast<AM_View_WireIn*>(target)) {
            const std::string name = getName();
            const std::string index = std::to_string(colourIndex_);
            socket->readProperty("WireUp!", 0, name.c_str());
            socket->readProperty("WireColor", 0, index.c_str());
        }
    }
    endDrag();
}

bool AM_View_WireOut::keyChar(int32_t key, uint32_t modifiers) {
    if (dragging_ && key == kKeyEscape) {
        cancelDrag();
        return true;
    }
    return AM_ViewControl::keyChar(key, modifiers);
}

void AM_View_WireOut::cancelDrag() {
    if (!dragging_)
        return;
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->invalidate(copyBounds());
    endDrag();
}

void AM_View_WireOut::endDrag() {
    AM_ViewMan* viewMan = getViewMan();
    // copyBounds depends on the drag flags and the point count, so the area to repaint has to be
    // taken before they are reset below.
    if (viewMan != nullptr)
        viewMan->invalidate(copyBounds());
    AM_WireState::shared().interacting = false;
    dragging_ = false;
    rightDrag_ = false;
    count_ = 0;
    if (viewMan != nullptr)
        viewMan->setOverlayControl(this, false);
}

// ---- edit menu

bool AM_View_WireOut::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        const AM_View_WireIn* socket = AM_WireState::shared().lastMenuSocket;
        AM_ViewControl* root = getViewMan()->getRootControl();
        if (socket == nullptr || root == nullptr)
            return;
        for (const std::string& name : socket->getValueNames()) {
            const std::string plugName = std::string(kPrefix) + name;
            // Names that already have a plug are left out, since choosing one would give two
            // controls the same name.
            if (root->findControl(plugName.c_str()) != nullptr) {
                AM_STD::log("%s already exists", plugName.c_str());
                continue;
            }
            menu.addMenuItem(0, AM_MenuCommand::make(kRenameCommand, 1), name.c_str(), 0, const_cast<char*>(name.c_str()));
        }
    });
}

bool AM_View_WireOut::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == kRenameCommand &&
        AM_MenuCommand::argument(item.command) == 1 && item.data != nullptr) {
        setName((std::string(kPrefix) + item.text).c_str());
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}
