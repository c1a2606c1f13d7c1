// Geometry, visibility, layers and the tree operations of the control base.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <typeinfo>

#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Pane.h"

namespace {

// The node as a control, or null: dynamic_cast<AM_ViewControl*>, whose answer depends only on
// the node's dynamic type, remembered per type. Every walk over the tree (each drawing pass, each
// relayout) asks this of every node, and the cast through the control's several bases costs
// hundreds of instructions. A small direct-mapped table per thread; a type whose slot another
// type holds is cast again.
AM_ViewControl* controlOf(AM_Tree* node) {
    // typeid on a dereferenced null pointer throws std::bad_typeid, so null has to leave before
    // the lookup.
    if (node == nullptr)
        return nullptr;
    struct Slot {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool isControl = false;
    };
    // Each thread fills its own table, so the slots need no lock.
    thread_local std::array<Slot, 256> slots;
    const std::type_info* type = &typeid(*node);
    // The shift drops the lowest address bits, which say little about aligned objects, and the
    // mask works because 256 is a power of two. An address ending in 0x1230 picks slot 0x23.
    Slot& slot = slots[(reinterpret_cast<std::uintptr_t>(type) >> 4) & (slots.size() - 1)];
    char* const base = reinterpret_cast<char*>(node);
    if (slot.type != type) {
        AM_ViewControl* control = dynamic_cast<AM_ViewControl*>(node);
        slot.type = type;
        slot.isControl = control != nullptr;
        // The distance from the AM_Tree part to the AM_ViewControl part is the same in every
        // complete object of one type, so a later hit needs just this addition instead of a cast.
        slot.offset = control != nullptr ? reinterpret_cast<char*>(control) - base : 0;
        return control;
    }
    return slot.isControl ? reinterpret_cast<AM_ViewControl*>(base + slot.offset) : nullptr;
}

}  // namespace

// Asks the direct parent only: a parent that is no control gives null, even if a control sits
// higher up.
AM_ViewControl* AM_ViewControl::getParentControl() const { return controlOf(getParent()); }

AM_ViewControl* AM_ViewControl::getFirstChildControl() const {
    // Nodes that are not controls are stepped over, and what lies beneath them is not searched.
    for (AM_Tree* t = getFirstChild(); t != nullptr; t = t->getNextSibling())
        if (AM_ViewControl* c = controlOf(t))
            return c;
    return nullptr;
}

AM_ViewControl* AM_ViewControl::getNextControl() const {
    for (AM_Tree* t = getNextSibling(); t != nullptr; t = t->getNextSibling())
        if (AM_ViewControl* c = controlOf(t))
            return c;
    return nullptr;
}

AM_ViewControl* AM_ViewControl::getPortOfRack() {
    // The climb starts at the parent, so a rack that asks gets an enclosing rack or null, never
    // itself.
    for (AM_ViewControl* c = getParentControl(); c != nullptr; c = c->getParentControl())
        if (std::strcmp(c->getTypeName(), "Rack") == 0)
            return c;
    return nullptr;
}

// Marks the area covered at the moment of the call, so a change of bounds takes one call before it
// and one after. Without a view manager nothing is marked.
void AM_ViewControl::invalidate() {
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->addControlDirtyArea(this, copyBounds());
}

// Bounds are absolute, not relative to the parent, so a move has to shift the whole subtree. This
// touches rectangles and flags only; redraw marking and boundsChanged are left to the callers.
void AM_ViewControl::offsetSubtree(float dx, float dy) {
    bounds_.x += dx;
    bounds_.y += dy;
    changeFlags_ |= kBoundsChanged;
    for (AM_ViewControl* child = getFirstChildControl(); child != nullptr; child = child->getNextControl())
        child->offsetSubtree(dx, dy);
}

namespace {

// Every control below the parent hears that it moved with it, deepest first, so that what a
// control keeps of its own geometry (scroll areas, cached shapes) follows an ancestor's move.
void tellChildrenMoved(AM_ViewControl& parent) {
    for (AM_ViewControl* child = parent.getFirstChildControl(); child != nullptr; child = child->getNextControl()) {
        tellChildrenMoved(*child);
        child->boundsChanged();
    }
}

}  // namespace

// The common path of moving, resizing and aligning. The order matters: the old area is marked, the
// subtree shifted, the new bounds stored, the descendants told, the new area marked, and the
// control's own boundsChanged comes last, when the whole subtree is in place.
void AM_ViewControl::setBoundsAndMark(const AM_Rect& bounds) {
    invalidate();
    // Taken before bounds_ is overwritten. Moving x from 10 to 25 gives dx 15, and a child at 12
    // ends at 27; a change of size alone leaves children where they are.
    const float dx = bounds.x - bounds_.x, dy = bounds.y - bounds_.y;
    for (AM_ViewControl* child = getFirstChildControl(); child != nullptr; child = child->getNextControl())
        child->offsetSubtree(dx, dy);
    bounds_ = bounds;
    changeFlags_ |= kBoundsChanged;
    // A pure resize moves no child, so the descendants hear nothing; the control's own
    // boundsChanged below runs either way.
    if (dx != 0.0f || dy != 0.0f)
        tellChildrenMoved(*this);
    invalidate();
    boundsChanged();
}

// A NaN or infinite coordinate would spread to every descendant through the offsets, so such input
// is dropped here and in the sibling methods.
void AM_ViewControl::moveTo(vec2 point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    setBoundsAndMark(AM_Rect{point.x, point.y, bounds_.width, bounds_.height});
}

void AM_ViewControl::moveBy(float dx, float dy, bool withSiblings) {
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    setBoundsAndMark(AM_Rect{bounds_.x + dx, bounds_.y + dy, bounds_.width, bounds_.height});
    // Only the siblings after this one follow. They are passed false, since with true each would
    // push its own followers again and later ones would move several times.
    if (withSiblings)
        for (AM_ViewControl* s = getNextControl(); s != nullptr; s = s->getNextControl())
            s->moveBy(dx, dy, false);
}

void AM_ViewControl::growBy(float dw, float dh) {
    if (!std::isfinite(dw) || !std::isfinite(dh))
        return;
    setBoundsAndMark(AM_Rect{bounds_.x, bounds_.y, bounds_.width + dw, bounds_.height + dh});
}

void AM_ViewControl::scaleBy(float sx, float sy) {
    if (!std::isfinite(sx) || !std::isfinite(sy))
        return;
    setBoundsAndMark(AM_Rect{bounds_.x, bounds_.y, bounds_.width * sx, bounds_.height * sy});
}

// The control keeps its size across the edge it is attached to and takes the rectangle's size
// along it. For a 40 by 20 control and a rectangle at (100, 50) sized 80 by 30, code 1 gives (100,
// 30, 80, 20) and code 3 gives (60, 50, 40, 30). Any other code outside 1 to 4 takes the rectangle
// as it is.
void AM_ViewControl::alignTo(const AM_Rect& rect, int32_t code) {
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height))
        return;
    AM_Rect target = rect;
    switch (code) {
    case 1:  // above
        target = AM_Rect{rect.x, rect.y - bounds_.height, rect.width, bounds_.height};
        break;
    case 2:  // below
        target = AM_Rect{rect.x, rect.bottom(), rect.width, bounds_.height};
        break;
    case 3:  // left
        target = AM_Rect{rect.x - bounds_.width, rect.y, bounds_.width, rect.height};
        break;
    case 4:  // right
        target = AM_Rect{rect.right(), rect.y, bounds_.width, rect.height};
        break;
    default:
        break;
    }
    setBoundsAndMark(target);
}

// Unlike moveBy this marks no dirty area, so a caller that wants the move drawn has to see to it.
void AM_ViewControl::offsetBy(float dx, float dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    offsetSubtree(dx, dy);
    if (dx != 0.0f || dy != 0.0f)
        tellChildrenMoved(*this);
    boundsChanged();
}

AM_ViewControl* AM_ViewControl::getControlInPoint(vec2 point) {
    const bool editMode = isEditable();
    // Tested before the children, so a child's part that sticks out of its parent cannot be hit.
    if (!bounds_.contains(point))
        return nullptr;
    if (!editMode && !visible_)
        return nullptr;
    // Later children lie on top: search them first.
    std::vector<AM_ViewControl*> children;
    for (AM_ViewControl* child = getFirstChildControl(); child != nullptr; child = child->getNextControl())
        children.push_back(child);
    const auto* pane = dynamic_cast<const AM_View_Pane*>(this);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        AM_ViewControl* child = *it;
        if (!editMode && !child->isVisible(false))
            continue;
        // Layer n is bit n of the mask: with layer 2 current the test is against 4, which a mask
        // of 5 passes and a mask of 3 fails. For a parent that is no pane the layers do not count.
        if (!editMode && pane != nullptr && (child->getLayerMask() & (1u << pane->getCurrentLayer())) == 0)
            continue;
        if (AM_ViewControl* hit = child->getControlInPoint(point))
            return hit;
    }
    return this;
}

void AM_ViewControl::collectVisibleAt(std::vector<AM_ViewControl*>& list, int32_t priority) {
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    if (root == nullptr)
        root = this;
    if (isVisible(true) && hitPriority_ <= priority) {
        const vec2 centre{bounds_.x + bounds_.width * 0.5f, bounds_.y + bounds_.height * 0.5f};
        // A control is listed only if a hit test from the root at its centre returns that very
        // control, so one covered there, even by its own child, is left out.
        if (root->getControlInPoint(centre) == this)
            list.push_back(this);
    }
    // Children are visited even when this control was left out, as each has its own priority and
    // centre.
    for (AM_ViewControl* child = getFirstChildControl(); child != nullptr; child = child->getNextControl())
        child->collectVisibleAt(list, priority);
}

bool AM_ViewControl::isVisible(bool withParents) const {
    if (!visible_)
        return false;
    if (!withParents)
        return true;
    // child trails one step behind parent, because a pane's current layer is compared with the
    // mask of its direct child on this path, not with the mask of the control that was asked.
    const AM_ViewControl* child = this;
    for (const AM_ViewControl* parent = getParentControl(); parent != nullptr; child = parent, parent = parent->getParentControl()) {
        if (!parent->visible_)
            return false;
        if (const AM_View_Pane* pane = parent->asPane())
            if ((child->layerMask_ & (1u << pane->getCurrentLayer())) == 0)
                return false;
    }
    return true;
}

void AM_ViewControl::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    // A control on none of the given layers ignores the call, and its children are not reached
    // either.
    if ((layerMask & layerMask_) == 0)
        return;
    if (visible_ != visible) {
        visible_ = visible;
        invalidate();
    }
    // Children get a full mask, so the caller's layer choice applies at the top only; a child
    // whose own mask is 0 still refuses.
    if (withChildren)
        for (AM_ViewControl* child = getFirstChildControl(); child != nullptr; child = child->getNextControl())
            child->setVisible(visible, 0xFFFFFFFFu, true);
}

bool AM_ViewControl::isVisibleInParent() {
    AM_ViewControl* parent = getParentControl();
    if (parent == nullptr)
        return visible_;
    // The parent replies through the pointer; if it leaves the value untouched, the answer stays
    // false.
    bool answer = false;
    parent->receiveMessage(this, AM_ViewMessage::kBringIntoView, 0, &answer);
    return answer && visible_;
}

void AM_ViewControl::addChild(AM_ViewControl* child, uint32_t layerMask, bool offset) {
    if (child == nullptr || child == this)
        return;
    // The node must leave its old place before it is linked here; a previous sibling shows that it
    // is still in a list even without a parent.
    if (child->getParent() != nullptr || child->getPreviousSibling() != nullptr)
        child->unlink();
    add(child);
    child->layerMask_ = layerMask;
    // With offset set, the child's bounds are taken as relative to this control and made absolute:
    // a child at 5 in a parent at 100 ends at 105.
    if (offset)
        child->offsetSubtree(bounds_.x, bounds_.y);
    if (AM_ViewMan* viewMan = getViewMan())
        child->setHost(&viewMan->getObjectHost());
    // A hidden parent hides the added subtree, but a visible parent does not show a child that was
    // hidden.
    if (!visible_)
        child->setVisible(false, 0xFFFFFFFFu, true);
    setChangeFlags(kChildrenChanged);
    childChanged(child);
    child->invalidate();
}
