/*
 * Edits a stack of graphic layers: draw() composes the attached stack into an offscreen buffer and
 * lays two strips of property cells over it, the top one for the whole stack and the bottom one
 * for the selected element. A mouse press decides whether the following drag changes a cell or
 * moves or resizes the layers, and opens an undo entry before the first change. The stack and its
 * elements can die while this control still points at them, so raw pointers are paired with
 * lifetime tokens that are tested first. The bottom cells write through pointers into the selected
 * element, so that table is rebuilt whenever the selection changes. Menu commands create, choose
 * and fill stacks, and an optional node view is kept pointed at the same root folder.
 */
#include "editors/AM_ViewGraphicControl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_View_NodeView.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_BlendMode.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

// The constructor passes the lengths of this and the next table to initPorts as plain numbers, 1
// and 2, so a name added here needs its count raised there.
const char* const kColourNames[] = {"Background"};
const char* const kGraphicNames[] = {"GraphicControlBackground", "EditImage"};
// These texts double as identifiers: handleMenuCommand compares the chosen item's text with them
// letter by letter, so a spelling must change in both places.
const char* const kLayerNames[] = {"blur", "hsv", "gamma", "noise", "b+c", "turbulence", "gradient", "mask", "glow", "texture"};

// Each row gives a name, starting value, minimum, maximum and wheel step. The row's index is also
// its menu number less 50, so rows cannot be reordered without changing what a stored menu command
// selects: argument 50 picks "scale", 53 picks "brightness".
constexpr AM_ViewGraphicControl::Tuning kTunings[AM_ViewGraphicControl::kTuningCount] = {
    {"scale", 1.0f, 0.1f, 5.0f, 0.1f},         {"blur", 1.0f, 1.0f, 5.0f, 0.01f},       {"contrast", 0.0f, -1.0f, 1.0f, 0.01f},
    {"brightness", 0.0f, -1.0f, 1.0f, 0.01f},  {"gamma", 1.0f, 0.0f, 3.0f, 0.01f},      {"perlinAlpha", 2.0f, 0.0f, 3.0f, 0.01f},
    {"perlinBeta", 2.0f, 0.0f, 3.0f, 0.01f},   {"perlinN", 0.0f, 0.0f, 8.0f, 1.0f},     {"WorleySeed", 1.0f, 1.0f, 2.0f, 0.01f},
    {"WorleyZoom", 1.0f, 1.0f, 20.0f, 1.0f}};

// The settings of every element of a stack (and of the filters its images show) before an edit
// and at its commit. Elements deleted in the meantime are passed over; a stack deleted in the
// meantime restores nothing (logged).
class StackSettingsUndo : public AM_UndoEntry {
public:
    // Takes the "before" snapshot on construction, so it has to be created ahead of the edit.
    // capture() reads stack_, which works because stack_ is declared before before_ and members
    // are initialised in declaration order.
    StackSettingsUndo(const char* name, AM_View_StackGraphic& stack)
        : AM_UndoEntry(name), stack_(&stack), alive_(stack.getLifetime()), before_(capture()) {}

protected:
    // Besides answering, this takes the snapshot that redo() restores, so redo() relies on it
    // having run once the edit was finished. With the stack gone there is nothing to compare and
    // the answer is no.
    bool hasChangedSelf() override {
        if (alive_.expired())
            return false;
        after_ = capture();
        return !(after_ == before_);
    }
    void undo() override { restore(before_); }
    void redo() override { restore(after_); }

private:
    // One element's state. The element pointer may be followed only while alive has not expired;
    // until then it serves merely as an identity.
    struct Settings {
        AM_View_StackElement* element;
        std::weak_ptr<const void> alive;
        AM_Rect bounds;
        float opacity;
        int32_t blendMode;
        bool followValue, hidden;
        std::vector<std::pair<std::string, float>> filter;
        // The token is left out because weak_ptr has no equality; the address stands for the
        // element. As whole vectors are compared, an element added, removed or reordered between
        // two snapshots counts as a change too.
        bool operator==(const Settings& o) const {
            return element == o.element && bounds == o.bounds && opacity == o.opacity && blendMode == o.blendMode &&
                   followValue == o.followValue && hidden == o.hidden && filter == o.filter;
        }
    };
    std::vector<Settings> capture() const {
        std::vector<Settings> all;
        stack_->forEachElement([&](AM_View_StackElement& e) {
            Settings s{&e, e.getLifetime(), e.getBounds(), e.getOpacity(), e.getBlendMode(), e.followsValue(), e.isHidden(), {}};
            // A filter's settings live in the filter and not in the image showing it, so they are
            // read through the image. If two images show one filter, both entries hold the same
            // values and restoring them twice gives the same result.
            if (const auto* image = dynamic_cast<const AM_View_StackImage*>(&e))
                if (const auto* filter = dynamic_cast<const AM_View_StackFilter*>(image->getGraphic()))
                    s.filter = filter->getSettings();
            all.push_back(std::move(s));
        });
        return all;
    }
    // Works from the snapshot and not from the stack's present content, so elements added after
    // the snapshot keep their settings.
    void restore(const std::vector<Settings>& state) {
        if (alive_.expired()) {
            AM_STD::log("%s: the stack is gone, nothing restored", getName().c_str());
            return;
        }
        for (const Settings& s : state) {
            if (s.alive.expired())
                continue;
            AM_View_StackElement& e = *s.element;
            e.setBounds(s.bounds);
            e.setOpacity(s.opacity);
            e.setBlendMode(s.blendMode);
            e.setFollowsValue(s.followValue);
            e.setVisible(!s.hidden);
            if (auto* image = dynamic_cast<AM_View_StackImage*>(&e))
                if (auto* filter = dynamic_cast<AM_View_StackFilter*>(image->getGraphic()))
                    for (const auto& [name, value] : s.filter)
                        filter->setSetting(name, value);
            // Comes after the element's own fields and its filter's settings are back, so whoever
            // is told sees the finished state and not a half restored one.
            e.notifyChanged();
        }
    }

    AM_View_StackGraphic* stack_;
    std::weak_ptr<const void> alive_;
    std::vector<Settings> before_, after_;
};

// An element taken out of its stack by Delete: kept here while the step can be undone, put back
// in its place by undo.
class StackRemoveUndo : public AM_UndoEntry {
public:
    // The constructor itself carries out the deletion. Parent and next sibling must be read before
    // unlink(), which takes the element out of the tree and with it the place undo has to find
    // again.
    StackRemoveUndo(AM_View_StackGraphic& stack, AM_View_StackElement* element)
        : AM_UndoEntry("Delete Layer"), stack_(&stack), alive_(stack.getLifetime()), element_(element) {
        parent_ = dynamic_cast<AM_View_StackFolder*>(element->getParent());
        // A default weak_ptr counts as expired, so an element without a folder makes undo() stop
        // at its first test instead of following a null parent_.
        parentAlive_ = parent_ != nullptr ? parent_->getLifetime() : std::weak_ptr<const void>();
        next_ = AM_View_StackElement::of(element->getNextSibling());
        nextAlive_ = next_ != nullptr ? next_->getLifetime() : std::weak_ptr<const void>();
        element->unlink();
        owned_ = true;
    }
    // The element belongs either to this entry or to the tree. After an undo the folder has it
    // again, and deleting it here would leave the tree with a dangling pointer.
    ~StackRemoveUndo() override {
        if (owned_)
            delete element_;
    }

protected:
    // The removal has already happened in the constructor, so there is no unchanged case to
    // detect.
    bool hasChangedSelf() override { return true; }
    void undo() override {
        if (!owned_ || alive_.expired() || parentAlive_.expired()) {
            AM_STD::log("Delete Layer: its folder is gone, the layer stays deleted");
            return;
        }
        // The old place is used only if the former next sibling still exists and still sits in the
        // same folder; otherwise the element goes back through addElement. The token test must
        // stand before getParent(), which would read a deleted sibling.
        if (next_ != nullptr && !nextAlive_.expired() && next_->getParent() == parent_)
            element_->insertBefore(next_);
        else
            parent_->addElement(element_);
        owned_ = false;
        element_->notifyChanged();
    }
    void redo() override {
        if (owned_ || alive_.expired())
            return;
        // The controller is fetched while the element is still linked and told only after it is
        // out, so it reacts to the stack as it is without the layer. The neighbours noted by the
        // constructor are kept for the next undo.
        iView_StackController* controller = element_->getStackController();
        element_->deselect();
        element_->unlink();
        owned_ = true;
        if (controller != nullptr)
            controller->StackHasChanged();
    }

private:
    AM_View_StackGraphic* stack_;
    std::weak_ptr<const void> alive_;
    AM_View_StackElement* element_;
    AM_View_StackFolder* parent_ = nullptr;
    std::weak_ptr<const void> parentAlive_;
    AM_View_StackElement* next_ = nullptr;
    std::weak_ptr<const void> nextAlive_;
    // True while the element is out of the tree and this entry has to delete it. undo() and redo()
    // each refuse to run when the flag shows their work is already done.
    bool owned_ = false;
};

// Turns a property's current value into the cell text. The casts follow d.kind without a check, so
// the value must really have the type its kind names. Kinds not handled here show "n/a", and
// snprintf cuts longer text to 63 characters.
std::string entryText(const iView_PropertyInterface::Descriptor& d) {
    char text[64] = "n/a";
    switch (d.kind) {
    case iView_PropertyInterface::kFloat:
        std::snprintf(text, sizeof(text), "%f", double(*static_cast<const float*>(d.value)));
        break;
    case iView_PropertyInterface::kInteger: {
        const int32_t v = *static_cast<const int32_t*>(d.value);
        // A named choice shows its name only when the value is a valid index. With three names, 2
        // shows the third name, while 3 or -1 is shown as a plain number.
        if (d.valueNames != nullptr && v >= 0 && v < d.valueNameCount)
            std::snprintf(text, sizeof(text), "%s", d.valueNames[v]);
        else
            std::snprintf(text, sizeof(text), "%d", v);
        break;
    }
    case iView_PropertyInterface::kText:
        std::snprintf(text, sizeof(text), "%s", static_cast<const char*>(d.value));
        break;
    case iView_PropertyInterface::kYesNo:
        std::snprintf(text, sizeof(text), "%s", *static_cast<const bool*>(d.value) ? "On" : "Off");
        break;
    default:
        break;
    }
    return text;
}

}  // namespace

// The tuning table is copied so that each control turns its own values while kTunings stays
// constant. rebuildTop() runs here because wheel and drag index topList_ directly and need its
// five entries from the start.
AM_ViewGraphicControl::AM_ViewGraphicControl(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    setTypeName("GraphicControl");
    initPorts(0, 0, nullptr, 0, nullptr, 1, kColourNames, 2, kGraphicNames, false);
    std::copy(std::begin(kTunings), std::end(kTunings), tuning_.begin());
    rebuildTop();
}

// The stack can outlive this control, and its root folder holds a pointer back to it as
// controller; that pointer has to be withdrawn before the control is gone.
AM_ViewGraphicControl::~AM_ViewGraphicControl() {
    if (AM_View_StackGraphic* stack = getStack())
        stack->getRootFolder()->forgetController(this);
}

// The one way to reach the stack: stack_ keeps its old address after the stack is deleted, and
// only the token reveals that. Callers test the result for null instead of using stack_.
AM_View_StackGraphic* AM_ViewGraphicControl::getStack() const { return stackAlive_.expired() ? nullptr : stack_; }

void AM_ViewGraphicControl::StackHasChanged() {
    AM_STD::log("AM_ViewGraphicControl::StackHasChanged()");
    invalidate();
    if (nodeView_ != nullptr)
        nodeView_->invalidate();
}

// Switches the control to another stack, or to none with null. The previous stack gives up its
// controller pointer unless the same stack is attached again, in which case it must keep it.
void AM_ViewGraphicControl::attachStack(AM_View_StackGraphic* stack) {
    if (AM_View_StackGraphic* previous = getStack(); previous != nullptr && previous != stack)
        previous->getRootFolder()->forgetController(this);
    stack_ = stack;
    stackAlive_ = stack != nullptr ? stack->getLifetime() : std::weak_ptr<const void>();
    // The cached descriptors point into an element of the old stack, so they are dropped at once
    // and not left for the next refresh.
    bottomFrom_ = nullptr;
    bottomList_.clear();
    bottomOwners_.clear();
    if (stack != nullptr) {
        // The stack takes the control's rectangle as its own, here and again in boundsChanged(),
        // so both stay in step.
        stack->setRect(bounds_);
        stack->getRootFolder()->setStackController(this);
    }
    if (nodeView_ != nullptr)
        nodeView_->setRoot(stack != nullptr ? stack->getRootFolder() : nullptr);
    invalidate();
}

// Null detaches the view. A new view is given the current root folder at once, or null when no
// stack is attached; attachStack() does the same when the stack changes.
void AM_ViewGraphicControl::setNodeView(AM_View_NodeView* view) {
    nodeView_ = view;
    if (nodeView_ != nullptr) {
        AM_View_StackGraphic* stack = getStack();
        nodeView_->setRoot(stack != nullptr ? stack->getRootFolder() : nullptr);
    }
    invalidate();
}

// ---- properties

void AM_ViewGraphicControl::applyPropertyDelta(const Descriptor& d, float delta) {
    // Shared by drags and wheel steps: delta counts pixels or wheel steps, and the descriptor's
    // step scales it. A NaN or infinite delta is refused because it would be written into the
    // property and stay there.
    if (d.value == nullptr || !std::isfinite(delta))
        return;
    switch (d.kind) {
    case kFloat: {
        auto* v = static_cast<float*>(d.value);
        *v = std::clamp(*v + d.step * delta, d.minimum, d.maximum);
        break;
    }
    case kInteger: {
        auto* v = static_cast<int32_t*>(d.value);
        // The product is cut to a whole number on every call and the remainder is not carried
        // over: a step of 0.5 with a delta of 3 adds 1, with a delta of 1 nothing. Doubles keep a
        // large sum from overflowing int32_t before the clamp.
        const double next = double(*v) + std::trunc(double(d.step) * delta);
        *v = int32_t(std::clamp(next, double(int32_t(d.minimum)), double(int32_t(d.maximum))));
        break;
    }
    case kYesNo:
        *static_cast<bool*>(d.value) = delta > 0;
        break;
    default:
        break;
    }
}

// The descriptors point into top_, so the strip shows whatever stands there at drawing time. Their
// order is fixed by the case numbers 0 to 4 in mouseDrag() and by the indexes used in draw().
void AM_ViewGraphicControl::rebuildTop() {
    topList_.clear();
    topList_.push_back(describe(kFloat, "x", &top_[0], -1000, 2000, 0, 1));
    topList_.push_back(describe(kFloat, "y", &top_[1], -1000, 2000, 0, 1));
    topList_.push_back(describe(kFloat, "w", &top_[2], 8, 2000, 100, 1));
    topList_.push_back(describe(kFloat, "h", &top_[3], 8, 2000, 100, 1));
    topList_.push_back(describe(kFloat, "value", &top_[4], 0, 100, 0, 1));
}

// Sets x, y, w and h to the rectangle around the elements that can be seen. top_[4], "value", is
// not derived from the stack and is left alone.
void AM_ViewGraphicControl::refreshStackProperties() {
    if (AM_View_StackGraphic* stack = getStack()) {
        AM_Rect all;
        bool any = false;
        // Depth first, children before the following siblings; hidden folders hide their elements.
        stack->forEachElement([&](AM_View_StackElement& e) {
            // The walk starts at the element itself and climbs to the root, so one hidden folder
            // anywhere above is enough to leave the element out.
            for (const AM_Tree* n = &e; n != nullptr; n = n->getParent())
                if (const auto* el = dynamic_cast<const AM_View_StackElement*>(n); el != nullptr && el->isHidden())
                    return;
            // The first rectangle is taken as it is, so the default AM_Rect does not enter the
            // union and pull the box towards it.
            all = any ? all.unite(e.getBounds()) : e.getBounds();
            any = true;
        });
        // With nothing visible the numbers shown last remain.
        if (any) {
            top_[0] = all.x, top_[1] = all.y, top_[2] = all.width, top_[3] = all.height;
        }
    }
    rebuildTop();
}

// The reference stays valid as long as the control, but its entries are replaced when the
// selection changes, so callers should not keep single descriptors.
const std::vector<iView_PropertyInterface::Descriptor>& AM_ViewGraphicControl::getBottomProperties() {
    refreshBottom();
    return bottomList_;
}

void AM_ViewGraphicControl::refreshBottom() {
    AM_View_StackGraphic* stack = getStack();
    AM_View_StackElement* selected = stack != nullptr ? stack->getSelectedElement() : nullptr;
    // The address alone cannot prove that the table still fits, since a new element may be created
    // where a deleted one lay. The expired token exposes that case and forces a rebuild.
    if (selected == bottomFrom_ && (selected == nullptr || !bottomAlive_.expired()))
        return;
    bottomFrom_ = selected;
    bottomAlive_ = selected != nullptr ? selected->getLifetime() : std::weak_ptr<const void>();
    bottomList_.clear();
    bottomOwners_.clear();
    if (selected == nullptr)
        return;
    // getPropertyTable appends its rows and returns their number. bottomOwners_ must stay parallel
    // to bottomList_, one owner a row, because bottomWritten() uses one index for both.
    const int32_t own = selected->getPropertyTable(bottomList_);
    bottomOwners_.assign(size_t(own), selected);
    // An image that shows a filter layer offers the filter's settings too.
    if (auto* image = dynamic_cast<AM_View_StackImage*>(selected))
        if (auto* filter = dynamic_cast<AM_View_StackFilter*>(image->getGraphic())) {
            const int32_t more = filter->getPropertyTable(bottomList_);
            bottomOwners_.insert(bottomOwners_.end(), size_t(more), filter);
        }
    // Both vectors are cut at the same length, which keeps each row paired with its owner.
    if (bottomList_.size() > size_t(kMaximumBottomCount)) {
        bottomList_.resize(size_t(kMaximumBottomCount));
        bottomOwners_.resize(size_t(kMaximumBottomCount));
    }
}

// Called after a row's value has been changed through its pointer, which the owner cannot notice
// by itself. The row's owner is told first; when that is a filter and not the selected element,
// the element is notified as well.
void AM_ViewGraphicControl::bottomWritten(int32_t index) {
    if (index < 0 || size_t(index) >= bottomList_.size() || bottomAlive_.expired())
        return;
    bottomOwners_[size_t(index)]->setUnknownProperty(bottomList_[size_t(index)]);
    // A filter's settings change what its images show.
    if (bottomOwners_[size_t(index)] != static_cast<iView_PropertyInterface*>(bottomFrom_) && bottomFrom_ != nullptr)
        bottomFrom_->notifyChanged();
}

// ---- elements

std::vector<AM_View_StackElement*> AM_ViewGraphicControl::draggedElements() const {
    // Only direct children of the root folder are listed. Elements inside folders are left to
    // their folder's own moveBy and growBy; listing them too would address them separately.
    std::vector<AM_View_StackElement*> elements;
    if (AM_View_StackGraphic* stack = getStack())
        for (AM_Tree* n = stack->getRootFolder()->getFirstChild(); n != nullptr; n = n->getNextSibling())
            if (auto* e = AM_View_StackElement::of(n); e != nullptr && e->isVisible())
                elements.push_back(e);
    return elements;
}

void AM_ViewGraphicControl::moveElements(float dx, float dy) {
    for (AM_View_StackElement* e : draggedElements())
        e->moveBy(dx, dy);
    invalidate();
}

// Applies one size step to all dragged elements alike, so the step is first limited by the
// smallest of them. Growing has no upper limit here.
void AM_ViewGraphicControl::growElements(float dw, float dh, bool centre) {
    const std::vector<AM_View_StackElement*> elements = draggedElements();
    if (elements.empty())
        return;
    // The smallest visible element (its folders' elements included) limits a shrinking step.
    float minimumW = 1000.0f, minimumH = 1000.0f;
    if (AM_View_StackGraphic* stack = getStack())
        stack->forEachElement([&](AM_View_StackElement& e) {
            if (e.isVisible()) {
                minimumW = std::min(minimumW, e.getBounds().width);
                minimumH = std::min(minimumH, e.getBounds().height);
            }
        });
    // If kMinimumElementSize were 8 and the narrowest element 20 wide, a step of -30 would be held
    // to -12. If the narrowest were only 5, the inner min turns +3 into 0, so a shrinking drag
    // stops and does not start to enlarge.
    if (dw < 0.0f)
        dw = std::max(dw, std::min(0.0f, kMinimumElementSize - minimumW));
    if (dh < 0.0f)
        dh = std::max(dh, std::min(0.0f, kMinimumElementSize - minimumH));
    for (AM_View_StackElement* e : elements) {
        e->growBy(dw, dh);
        // Half of the growth is taken back as movement, which keeps the centre in place: 10 more
        // in width moves the left edge 5 to the left.
        if (centre)
            e->moveBy(-dw * 0.5f, -dh * 0.5f);
    }
    invalidate();
}

// Null simply clears the selection. The node view is repainted here, while repainting this control
// is left to the caller.
void AM_ViewGraphicControl::selectOnly(AM_View_StackElement* element) {
    if (AM_View_StackGraphic* stack = getStack())
        stack->deselectAll();
    if (element != nullptr)
        element->select();
    if (nodeView_ != nullptr)
        nodeView_->invalidate();
}

// Has to be called before the stack is changed, because the entry records the old state as it is
// created. Without a stack or a view manager nothing is recorded.
void AM_ViewGraphicControl::beginStackUndo(const char* name) {
    AM_ViewMan* viewMan = getViewMan();
    if (AM_View_StackGraphic* stack = getStack(); stack != nullptr && viewMan != nullptr)
        viewMan->addUndo(new StackSettingsUndo(name, *stack));
}

void AM_ViewGraphicControl::addImageElement(AM_Graphic* graphic) {
    AM_View_StackGraphic* stack = getStack();
    if (stack == nullptr || graphic == nullptr)
        return;
    // A graphic reporting a zero size still gets a rectangle of at least 1 by 1. Otherwise it is
    // centred at its natural size: 100 wide in a control 400 wide leaves 150 on each side.
    const float w = std::max(float(graphic->getWidth()), 1.0f), h = std::max(float(graphic->getHeight()), 1.0f);
    // A filter has no size of its own: it covers the control.
    const bool filter = dynamic_cast<AM_View_StackFilter*>(graphic) != nullptr;
    const AM_Rect rect = filter ? bounds_
                                : AM_Rect{bounds_.x + (bounds_.width - w) * 0.5f, bounds_.y + (bounds_.height - h) * 0.5f, w, h};
    auto* image = new AM_View_StackImage(graphic->getName(), rect);
    image->setGraphic(graphic);
    // A refused image was not taken over by the stack and is deleted here; the graphic it was to
    // show is left alone.
    if (!stack->addElement(image)) {
        delete image;
        return;
    }
    image->setStackController(this);
    selectOnly(image);
    invalidate();
}

// ---- input

int32_t AM_ViewGraphicControl::topCellAt(vec2 point) const {
    if (!bounds_.contains(point) || point.y >= bounds_.y + kStripHeight)
        return -1;
    // Cells are equally wide: with five cells in a width of 500, an offset of 250 gives cell 2.
    // The clamp catches a point on the right edge or a rounding error, which would give one cell
    // too many.
    return std::clamp(int32_t((point.x - bounds_.x) / (bounds_.width / float(kTopCount))), 0, kTopCount - 1);
}

// The table is refreshed first, so that the index returned fits the present selection. An empty
// table returns early and also keeps the cell width from being divided by zero.
int32_t AM_ViewGraphicControl::bottomCellAt(vec2 point) {
    refreshBottom();
    if (bottomList_.empty() || !bounds_.contains(point) || point.y < bounds_.bottom() - kStripHeight)
        return -1;
    const int32_t n = int32_t(bottomList_.size());
    return std::clamp(int32_t((point.x - bounds_.x) / (bounds_.width / float(n))), 0, n - 1);
}

// The right button builds and runs the stack menu and returns false, so no drag state is set up.
// Any other press fixes the drag mode, which mouseDrag() then follows whatever modifiers are held
// later.
bool AM_ViewGraphicControl::mouseDown(vec2 point, uint32_t modifiers) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    AM_View_StackGraphic* stack = getStack();
    if ((modifiers & kRightButton) != 0) {
        constexpr int32_t kEntry = AM_MenuFlags::kCheckable;
        viewMan->beginMenu(this, point, 0);
        if (stack != nullptr) {
            const int32_t addNew = viewMan->addSubMenu(0, "Add New...", nullptr);
            for (const char* name : kLayerNames)
                viewMan->addMenuItem(addNew, kAddNew, name, nullptr, kEntry, nullptr);
            viewMan->addMenuItem(0, kNewFolder, "New Folder", nullptr, kEntry, nullptr);
        }
        const int32_t addGraphic = viewMan->addSubMenu(0, "Add Graphic", nullptr);
        if (addGraphic > 0)
            viewMan->addGraphicsMenu(addGraphic, kAddGraphicKind);
        viewMan->addMenuItem(0, kNewStack, "New Stack", nullptr, kEntry, nullptr);
        for (AM_Graphic* g : viewMan->getSkinGraphics())
            if (auto* s = dynamic_cast<AM_View_StackGraphic*>(g))
                viewMan->addMenuItem(0, kChooseStack, s->getName(), s, kEntry | (s == stack ? AM_MenuFlags::kChecked : 0), nullptr);
        AM_ControlSupport::runBuiltMenu(*viewMan);
        return false;
    }
    refreshStackProperties();
    last_ = point;
    dragProperty_ = -1;
    // The top strip is asked first, so it wins where both strips overlap in a very low control.
    if (const int32_t top = topCellAt(point); top >= 0) {
        AM_STD::log("DragProperty %d", top);
        dragMode_ = kDragTopProperty;
        dragProperty_ = top;
    } else if (const int32_t bottom = bottomCellAt(point); bottom >= 0) {
        dragMode_ = kDragBottomProperty;
        dragProperty_ = bottom;
    } else {
        invalidate();
        // Outside the strips a plain drag moves the layers, Control resizes width and height
        // separately, and Control with Shift changes both by the same amount. Shift alone still
        // moves.
        dragMode_ = (modifiers & kControl) == 0 ? kDragMove : (modifiers & kShift) != 0 ? kDragGrowBoth : kDragGrow;
    }
    // Opened before any drag step so that the whole drag becomes one entry holding the state from
    // before it. Dragging "value" opens one as well, but changes nothing the entry compares.
    if (stack != nullptr)
        beginStackUndo(dragMode_ == kDragMove ? "Move Layers" : dragMode_ == kDragTopProperty || dragMode_ == kDragBottomProperty
                                                                  ? "Change Layer Property"
                                                                  : "Resize Layers");
    return true;
}

void AM_ViewGraphicControl::mouseDrag(vec2 point, uint32_t) {
    // View y grows downwards, so up is the negated dy: dragging upwards gives a positive number
    // and raises a value.
    const float dx = point.x - last_.x, dy = point.y - last_.y, up = last_.y - point.y;
    // Stored before the check below. After one non-finite point the next difference is non-finite
    // too and is skipped, but by then last_ holds a usable point again and the drag goes on.
    last_ = point;
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    switch (dragMode_) {
    case kDragBottomProperty:
        refreshBottom();
        // The selection may have changed since the press, leaving a shorter table, so the index
        // kept from mouseDown() is tested again at each step.
        if (dragProperty_ >= 0 && size_t(dragProperty_) < bottomList_.size() && !bottomAlive_.expired()) {
            applyPropertyDelta(bottomList_[size_t(dragProperty_)], up);
            bottomWritten(dragProperty_);
        }
        break;
    case kDragMove:
        moveElements(dx, dy);
        break;
    case kDragGrow:
        growElements(dx, up, true);
        break;
    case kDragGrowBoth:
        growElements(up, up, true);
        break;
    case kDragTopProperty:
        // x, y, w and h are not written into top_ but move or resize the elements; the next draw
        // reads the numbers back. The x cell answers to vertical dragging like the other cells,
        // while y uses dy so that the layers follow the pointer. w and h pass false and so leave
        // the position alone.
        switch (dragProperty_) {
        case 0: moveElements(up, 0); break;
        case 1: moveElements(0, dy); break;
        case 2: growElements(up, 0, false); break;
        case 3: growElements(0, up, false); break;
        case 4: applyPropertyDelta(topList_[4], up); break;
        default: break;
        }
        break;
    default:
        break;
    }
    invalidate();
}

void AM_ViewGraphicControl::mouseUp(vec2, uint32_t) { dragMode_ = kDragNone; }

void AM_ViewGraphicControl::mouseWheel(int32_t steps, uint32_t) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr || steps == 0)
        return;
    const vec2 point = viewMan->getLastMousePoint();
    // Limits one event to 100 steps, so that a freak wheel value cannot throw a property across
    // its range.
    const float s = float(std::clamp(steps, -100, 100));
    if (const int32_t top = topCellAt(point); top >= 0) {
        // x, y, w and h change only the number shown (the next draw reads them from the stack).
        applyPropertyDelta(topList_[size_t(top)], s);
    } else if (const int32_t bottom = bottomCellAt(point); bottom >= 0) {
        // The flag lets a run of wheel events share one undo entry; a new entry is opened only
        // after something has cleared it.
        if (!viewMan->getWheelUndoFlag()) {
            beginStackUndo("Change Layer Property");
            viewMan->setWheelUndoFlag(true);
        }
        applyPropertyDelta(bottomList_[size_t(bottom)], s);
        bottomWritten(bottom);
    } else {
        // Away from the strips the wheel turns the tuning chosen in the menu, by one step an event
        // however many steps arrived: "gamma" goes from 1.0 to 1.01 for 1 as for 5.
        Tuning& t = tuning_[size_t(selectedTuning_)];
        t.value = std::clamp(t.value + (s > 0 ? t.step : -t.step), t.minimum, t.maximum);
        AM_STD::log("%s: %f", t.name, double(t.value));
    }
    invalidate();
}

bool AM_ViewGraphicControl::keyChar(int32_t key, uint32_t modifiers) {
    AM_View_StackGraphic* stack = getStack();
    AM_View_StackElement* selected = stack != nullptr ? stack->getSelectedElement() : nullptr;
    AM_ViewMan* viewMan = getViewMan();
    const bool arrow = key == kKeyLeft || key == kKeyRight || key == kKeyUp || key == kKeyDown;
    // Without a selected element even the arrow and Delete keys go to the base class.
    if (selected == nullptr || viewMan == nullptr || (!arrow && key != kKeyDelete))
        return AM_ViewControl::keyChar(key, modifiers);
    if (arrow) {
        const float step = (modifiers & kShift) != 0 ? 10.0f : 1.0f;
        // Each key press is opened and committed as a step of its own. Unlike a drag, which moves
        // all visible top-level elements, the arrows move just the selected one, by 1 or with
        // Shift by 10.
        beginStackUndo("Move Layer");
        selected->moveBy(key == kKeyLeft ? -step : key == kKeyRight ? step : 0, key == kKeyUp ? -step : key == kKeyDown ? step : 0);
        viewMan->commitUndo();
    } else {
        // Closes a pending entry while the layer is still in the stack, so that its closing
        // snapshot includes the layer. Committing after the removal would mix the deletion into
        // that entry.
        viewMan->commitUndo();
        selected->deselect();
        viewMan->addUndo(new StackRemoveUndo(*stack, selected));
        viewMan->commitUndo();
        // The undo entry keeps the removed element alive, so its token does not expire and cannot
        // mark the table as stale. The table is therefore emptied by hand.
        bottomFrom_ = nullptr;
        bottomList_.clear();
        bottomOwners_.clear();
        if (nodeView_ != nullptr)
            nodeView_->invalidate();
    }
    invalidate();
    return true;
}

// ---- menus

bool AM_ViewGraphicControl::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        // The base class adds its entries first, with topLevel false because the menu is already
        // being built here.
        AM_ViewControl::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", nullptr, AM_MenuFlags::kSeparator, nullptr);
        const int32_t sub = menu.addSubMenu(0, "Attach NodeView", this);
        if (sub > 0) {
            // The query is a local passed by address, so it can be used only while sendMessage
            // runs. It carries the present node view along with the type name wanted.
            AM_ControlTypeQuery query{"NodeView", nodeView_};
            sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kListControlsOfType, sub, &query);
        }
    });
}

// Sorts a command by its tag first: the context menu, the stack menu with tag 0, and anything else
// for the base class. Within the stack menu, whole command values are tried before the kind and
// argument ranges.
bool AM_ViewGraphicControl::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    AM_ViewMan* viewMan = getViewMan();
    const int32_t kind = AM_MenuCommand::kind(item.command), high = AM_MenuCommand::argument(item.command);
    if (!chosen || viewMan == nullptr)
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    AM_STD::log("command %d %d", kind, high);
    if (tag == kContextMenuTag) {
        if (kind == 5)
            return true;
        if (kind == AM_ViewMessage::kObjectChoice) {
            // item.data is a void pointer and must be cast back to the very type it was stored as,
            // here AM_ViewControl; only from there can dynamic_cast find out whether it is a node
            // view.
            auto* view = dynamic_cast<AM_View_NodeView*>(static_cast<AM_ViewControl*>(item.data));
            if (view != nullptr) {
                AM_STD::log("Yay! clientNodeView = (AM_View_NodeView*) inAM_MenuItem->data;");
                setNodeView(view);
                return true;
            }
        }
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    }
    if (tag != 0)
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    AM_View_StackGraphic* stack = getStack();
    switch (item.command) {
    case kNewStack: {
        AM_STD::log("creating new StackGraphic");
        auto* made = new AM_View_StackGraphic("StackGraphic");
        // A name no graphic of the skin has yet.
        char name[64];
        for (int32_t n = 1;; ++n) {
            std::snprintf(name, sizeof(name), "StackGraphic %d", n);
            if (viewMan->findGraphic(name) == nullptr)
                break;
        }
        made->setName(name);
        viewMan->addGraphic(made);
        attachStack(made);
        return true;
    }
    case kNewFolder:
        if (stack != nullptr) {
            AM_STD::log("creating new Folder");
            auto* folder = new AM_View_StackFolder("Folder", bounds_);
            if (!stack->addElement(folder)) {
                delete folder;
                return true;
            }
            folder->setStackController(this);
            selectOnly(folder);
            invalidate();
        }
        return true;
    case kChooseStack: {
        auto* chosenStack = dynamic_cast<AM_View_StackGraphic*>(static_cast<AM_Graphic*>(item.data));
        const auto& graphics = viewMan->getSkinGraphics();
        if (chosenStack != nullptr && std::find(graphics.begin(), graphics.end(), chosenStack) != graphics.end())
            attachStack(chosenStack);
        return true;
    }
    case kAddNew: {
        AM_View_StackFilter* layer = nullptr;
        if (item.text == "blur")
            layer = new AM_View_StackBlur("Blur");
        else if (item.text == "hsv")
            layer = new AM_View_StackHSV("HSV");
        // Covers an unknown layer name and a missing stack together; deleting null does nothing,
        // so one branch serves both.
        if (layer == nullptr || stack == nullptr) {
            delete layer;
            return true;
        }
        // The filter joins the skin's graphics before an image shows it, and it stays there even
        // if the stack refuses that image.
        viewMan->addGraphic(layer);
        addImageElement(layer);
        return true;
    }
    default:
        break;
    }
    // With a stack attached the graphic becomes a new layer and the slot is ignored; without one
    // it is set as this control's own graphic in that slot.
    const auto setEditGraphic = [&](AM_Graphic* graphic, int32_t slot) {
        if (graphic == nullptr)
            return;
        AM_STD::log("setting EditGraphic: %s", graphic->getName());
        if (stack == nullptr) {
            setGraphic(graphic, slot);
        } else if (dynamic_cast<AM_View_StackGraphic*>(graphic) != nullptr) {
            // A stack inside a stack could lead back to itself.
            AM_STD::log("GraphicControl %s: a stack cannot hold the stack %s", getName(), graphic->getName());
        } else {
            addImageElement(graphic);
        }
        invalidate();
    };
    if (kind == kAddGraphicKind) {
        auto* graphic = static_cast<AM_Graphic*>(item.data);
        const auto& graphics = viewMan->getSkinGraphics();
        if (graphic != nullptr && std::find(graphics.begin(), graphics.end(), graphic) != graphics.end())
            setEditGraphic(graphic, kEditImage);
        return true;
    }
    if (kind == 5) {
        // The argument's range says what was chosen: below 50 a graphic slot, from 50 a tuning,
        // from 100 a blend mode, from 200 to 499 a mode value. So 53 selects tuning 3 and 253 sets
        // modeValue_ to 53. Numbers in the gaps change nothing but still count as handled.
        if (high >= 0 && high < 50) {
            setEditGraphic(static_cast<AM_Graphic*>(item.data), high);
        } else if (high >= 50 && high < 50 + kTuningCount) {
            selectedTuning_ = high - 50;
        } else if (high >= 100 && high < 100 + AM_BlendMode::kCount) {
            blendMode_ = high - 100;
        } else if (high >= 200 && high < 500) {
            modeValue_ = high - 200;
        }
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

void AM_ViewGraphicControl::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == AM_ViewMessage::kRedraw) {
        invalidate();
        return;
    }
    // Forgets the node view when it is destroyed, since nodeView_ has no lifetime token. The
    // pointer is turned into an AM_ViewControl pointer before the comparison because the same
    // object can have different addresses as base and as derived class.
    if (message == AM_ViewMessage::kControlDestroyed && record != nullptr && record == static_cast<void*>(static_cast<AM_ViewControl*>(nodeView_)))
        nodeView_ = nullptr;
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// ---- drawing

void AM_ViewGraphicControl::boundsChanged() {
    // Before the first draw there is no buffer, and draw() will create it in the right size; an
    // existing one is resized here at the scale it was last drawn with.
    const float scale = buffer_ != nullptr ? buffer_->getScale() : 1.0f;
    if (buffer_ != nullptr)
        buffer_->resize(std::max(1, int32_t(std::lround(bounds_.width * scale))), std::max(1, int32_t(std::lround(bounds_.height * scale))));
    if (AM_View_StackGraphic* stack = getStack())
        stack->setRect(bounds_);
    invalidate();
}

void AM_ViewGraphicControl::draw(AM_Context& context) {
    const auto start = std::chrono::steady_clock::now();
    const float scale = context.getScale();
    // The buffer is measured in pixels: a width of 200.4 at scale 2 gives 401. At least one pixel
    // is kept, so a collapsed control still has a buffer.
    const int32_t w = std::max(1, int32_t(std::lround(bounds_.width * scale))), h = std::max(1, int32_t(std::lround(bounds_.height * scale)));
    if (buffer_ == nullptr)
        buffer_ = AM_makeOffscreenContext(w, h, scale);
    else if (buffer_->getPixelBuffer().getWidth() != w || buffer_->getPixelBuffer().getHeight() != h)
        buffer_->resize(w, h);
    buffer_->setScale(scale);
    buffer_->setFontEngine(context.getFontEngine());
    // The buffer holds the control's rectangle: editor point (x, y) lands on (x - left, y - top).
    buffer_->setOrigin(vec2{-bounds_.x, -bounds_.y});
    // The buffer is reused from draw to draw, so the old picture has to be wiped before the
    // background colour, the background graphic and the stack are painted over each other in that
    // order.
    buffer_->clear(0);
    if (const AM_Colour* background = getColour(kBackground)) {
        buffer_->setPaintColour(background);
        buffer_->fillRect(bounds_);
    }
    if (const AM_Graphic* back = getGraphic(kGraphicControlBackground))
        back->drawInRect(*buffer_, bounds_, 1.0f);
    // "value" runs from 0 to 100 and the stack is given a fraction, so 25 becomes 0.25.
    if (AM_View_StackGraphic* stack = getStack())
        stack->drawFrameValue(*buffer_, bounds_, top_[4] / 100.0f, 1.0f);
    context.drawContext(*buffer_, bounds_, 1.0f);
    // Reading the stack only now makes the strips show its present rectangle. The strips are
    // painted straight into the context after the buffer, which puts them on top of the layers.
    refreshStackProperties();
    drawTopStrip(context);
    drawBottomStrip(context);
#ifndef NDEBUG
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    AM_STD::log("GraphicControl::draw took %d Microseconds\n", int32_t(took));
#else
    (void)start;
#endif
}

void AM_ViewGraphicControl::drawStrip(AM_Context& context, const AM_Rect& strip, const std::vector<Descriptor>& entries) {
    if (entries.empty())
        return;
    context.saveState();
    context.clipToRect(strip);
    context.setPaintRGBA(0, 0, 0, 0.6f);
    context.fillRect(strip);
    context.setFontSize(10);
    // The early return for an empty list also protects this division. Five entries in a strip 500
    // wide get 100 each.
    const float cell = strip.width / float(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const float x = strip.x + cell * float(i);
        context.setPaintRGBA(0.6f, 0.6f, 0.6f, 1);
        if (i > 0)
            context.fillRect(AM_Rect{x, strip.y + 4, 1, strip.height - 8});
        // Each text stays inside its cell.
        context.saveClip();
        context.clipToRect(AM_Rect{x + 1, strip.y, cell - 2, strip.height});
        context.setPaintRGBA(1, 1, 1, 1);
        context.drawText(entries[i].name, AM_Rect{x, strip.y, cell, 20}, 1, 1);
        context.drawText(entryText(entries[i]), AM_Rect{x, strip.y + 20, cell, 20}, 1, 1);
        context.restoreClip();
    }
    context.restoreState();
}

void AM_ViewGraphicControl::drawTopStrip(AM_Context& context) {
    drawStrip(context, AM_Rect{bounds_.x, bounds_.y, bounds_.width, kStripHeight}, topList_);
}

void AM_ViewGraphicControl::drawBottomStrip(AM_Context& context) {
    // Refreshing before the token test matters: it replaces a table that belongs to a former
    // selection, whose pointers drawStrip would otherwise read.
    refreshBottom();
    if (!bottomAlive_.expired())
        drawStrip(context, AM_Rect{bounds_.x, bounds_.bottom() - kStripHeight, bounds_.width, kStripHeight}, bottomList_);
}

// ---- scripts

void AM_ViewGraphicControl::writeControl(AM_LayoutWriter& writer) {
    AM_ViewControl::writeControl(writer);
    // Only a listed mode has a name to write.
    if (blendMode_ > 0 && blendMode_ < AM_BlendMode::kCount)
        writer.add("\nPROPERTY control='%s' name='blendMode' id='0' value='%s'", writer.clean(getName(), this).c_str(),
                   AM_BlendMode::name(blendMode_));
}

void AM_ViewGraphicControl::writeProperties(AM_LayoutWriter& writer) {
    AM_ViewControl::writeProperties(writer);
    // Written deferred because readProperty() looks the view up by name among the existing
    // controls, so the line can take effect only once that control has been made.
    if (nodeView_ != nullptr)
        writer.addDeferred("\nPROPERTY control='%s' name='clientNodeView' id='1' value='%s'", writer.clean(getName(), this).c_str(),
                           writer.clean(nodeView_->getName(), this).c_str());
}

// The base class is asked first. For a name known here the answer is true even when the value is
// unusable: it is logged, the present setting stays, and the property still counts as read.
bool AM_ViewGraphicControl::readProperty(const char* name, int32_t id, const char* value) {
    if (AM_ViewControl::readProperty(name, id, value))
        return true;
    if (name == nullptr || value == nullptr)
        return false;
    if (std::strcmp(name, "blendMode") == 0) {
        const int32_t mode = AM_BlendMode::fromName(value);
        if (mode < 0 || mode >= AM_BlendMode::kCount)
            AM_STD::log("GraphicControl %s: blend mode '%s' is none of the %d modes, ignored", getName(), value, int32_t(AM_BlendMode::kCount));
        else
            blendMode_ = mode;
        return true;
    }
    if (std::strcmp(name, "clientNodeView") == 0) {
        AM_ViewMan* viewMan = getViewMan();
        // The search starts at the root control, and the dynamic_cast turns a control of that name
        // but another type into null, which is then reported like a missing one.
        auto* view = viewMan != nullptr ? dynamic_cast<AM_View_NodeView*>(AM_GuiObject::findControl(viewMan->getRootControl(), value)) : nullptr;
        if (view == nullptr)
            AM_STD::log("WOOOPS... %s wants clientNodeView %s, but it doesn't exist...\n", getName(), value);
        else
            setNodeView(view);
        return true;
    }
    return false;
}
