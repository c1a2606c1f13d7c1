/*
 * Shows trees as scrolling lists of equal rows whose items can be selected, hidden, opened and
 * dragged to a new place. A shared base turns positions into rows and draws the common parts; one
 * view lists a node tree depth first, the other the direct children of one control. Rows are not
 * stored but listed afresh for each event and each draw, with firstRow_ pulled back when the list
 * has become shorter. A press sets paintMode_, a drag either spreads that mode over the rows it
 * crosses or moves a marker, and the release performs the move and resets the mode.
 */
#include "controls/AM_View_NodeView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_ViewNodeUndo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"
#include "render/AM_ViewNode.h"

namespace {

const char* const kColours[] = {"BackGround", "Border", "Text", "Cell back", "Cell selected"};
constexpr float kFontSize = 12.0f;
constexpr float kFolderStep = 12.0f;
constexpr float kTextGap = 10.0f;

void fillTriangle(AM_Context& context, vec2 a, vec2 b, vec2 c) {
    const vec2 points[3] = {a, b, c};
    context.fillPolygon(points, 3);
}

}  // namespace

// ---- shared rows

AM_View_TreeRows::AM_View_TreeRows(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The 5 must match the number of names in kColours. The rows have no ports and no graphic
    // slots of their own.
    initPorts(0, 0, nullptr, 0, nullptr, 5, kColours, 0, nullptr, false);
}

// Counts whole rows only: height 100, header 20 and row height 24 give 80 / 24, so 3. A row height
// of zero, below zero or NaN gives none.
int32_t AM_View_TreeRows::visibleRows() const {
    if (!(rowHeight_ > 0.0f))
        return 0;
    return std::max(int32_t((bounds_.height - headerHeight_) / rowHeight_), 0);
}

// Pulls the scroll position back so that no empty rows follow the list while earlier ones are out
// of view. With 10 items, 4 visible rows and firstRow_ 8, it becomes 6; a list that fits entirely
// gives 0.
void AM_View_TreeRows::clampRows(int32_t count) {
    const int32_t rows = visibleRows();
    if (count < rows + firstRow_) {
        const int32_t pulled = std::max(count - rows, 0);
        if (pulled != firstRow_) {
            firstRow_ = pulled;
            invalidate();
        }
    }
}

// Takes a distance from the header's lower edge and returns a list index, or -1 above the rows, in
// the strip below the last whole row, or past the last item. At row height 20 and firstRow_ 3, a y
// of 50 is screen row 2 and index 5.
int32_t AM_View_TreeRows::rowAt(float yBelowHeader, int32_t count) {
    if (!(yBelowHeader >= 0.0f) || !(rowHeight_ > 0.0f))
        return -1;
    const int32_t r = int32_t(yBelowHeader / rowHeight_);
    if (r >= visibleRows())
        return -1;
    // Done before the index is formed, as the list may have shrunk since the last scroll. A mere
    // lookup can therefore move the view.
    clampRows(count);
    const int32_t index = r + firstRow_;
    if (index >= count) {
        AM_STD::log("nthObject > numNodes %d - %d", index, count);
        return -1;
    }
    return index;
}

// The row counts from the top of the visible part, not from the start of the list. The rectangle
// is inset by 1 on both sides.
AM_Rect AM_View_TreeRows::rowRect(int32_t row) const {
    return AM_Rect{bounds_.x + 1.0f, bounds_.y + headerHeight_ + rowHeight_ * float(row), bounds_.width - 2.0f, rowHeight_};
}

bool AM_View_TreeRows::belowRows(vec2 point) const {
    return point.y >= bounds_.y + headerHeight_ + rowHeight_ * float(visibleRows());
}

// Tells how far down its row a point lies, from 0 up to but not including 1. Unlike rowAt it takes
// a y that still contains the bounds and header offsets. With the header ending at 20 and row
// height 20, y 65 gives 0.25, the upper half, which a drop reads as "before".
float AM_View_TreeRows::rowFraction(float y) const {
    if (!(rowHeight_ > 0.0f))
        return 0.0f;
    const float f = (y - bounds_.y - headerHeight_) / rowHeight_;
    return f - std::floor(f);
}

// May return null when neither the slot nor the named colour exists, so callers test the result.
const AM_Colour* AM_View_TreeRows::textColour() const {
    if (const AM_Colour* c = getColour(kText))
        return c;
    AM_ViewMan* viewMan = getViewMan();
    return viewMan != nullptr ? viewMan->findColour("black") : nullptr;
}

// Drawing repeats constantly, so each missing graphic is logged once per flag and not on every
// frame.
void AM_View_TreeRows::logOnce(bool& done, const char* text) {
    if (!done)
        AM_STD::log("%s", text);
    done = true;
}

// Draws the background, border lines and eye, and returns the x at which the row's own content
// starts. The eye takes a square as wide as the row is high; the presses that toggle hiding test
// the same square, so the widths must stay equal.
float AM_View_TreeRows::drawRowFrame(AM_Context& context, const AM_Rect& row, bool selected, bool hidden) {
    AM_ControlSupport::fill(context, getColour(selected ? kCellSelected : kCellBack), row);
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        context.drawLine(vec2{row.x, row.y + 0.5f}, vec2{row.x + row.width, row.y + 0.5f}, 1.0f);
        context.setPaintRGBA(0, 0, 0, 1);
        context.drawLine(vec2{row.x, row.y + row.height - 0.5f}, vec2{row.x + row.width, row.y + row.height - 0.5f}, 1.0f);
    }
    AM_ViewMan* viewMan = getViewMan();
    const AM_Graphic* eye = viewMan != nullptr ? viewMan->findGraphic(hidden ? "empty" : "eye") : nullptr;
    if (eye != nullptr) {
        const float w = float(eye->getWidth()), h = float(eye->getHeight());
        const AM_Rect square{row.x + 1.0f, row.y + 1.0f, row.height - 2.0f, row.height - 2.0f};
        // The graphic keeps its natural size and is centred: in a row 24 high the square is 22, so
        // an image 16 wide starts 3 further in.
        context.drawGraphic(eye, AM_Rect{square.x + (square.width - w) * 0.5f, square.y + (square.height - h) * 0.5f, w, h});
    } else {
        logOnce(noEyeLogged_, "no eye");
    }
    return row.x + row.height;
}

// Uses the square at the right end of the row, which is also where a press opens the item as the
// new top.
void AM_View_TreeRows::drawChildCount(AM_Context& context, const AM_Rect& row, int32_t count) {
    if (count <= 0)
        return;
    char text[16];
    std::snprintf(text, sizeof(text), "> %d", count);
    if (const AM_Colour* colour = textColour())
        context.setPaintColour(colour);
    context.drawText(text, AM_Rect{row.x + row.width - row.height, row.y, row.height, row.height}, 0, 1);
}

void AM_View_TreeRows::drawMoveMarker(AM_Context& context) {
    if (paintMode_ != kPaintMove)
        return;
    context.setPaintRGBA(1, 1, 1, 0.25f);
    context.fillRect(AM_Rect{bounds_.x, dragY_ - rowHeight_ * 0.5f, bounds_.width, rowHeight_});
    const float top = bounds_.y + headerHeight_;
    // Snaps to the nearest row boundary, in line with the half-row rule for drops. With rows
    // starting at 20 and 20 high, y 65 gives a line at 60, above the row, and y 75 gives 80, below
    // it.
    const float line = top + rowHeight_ * std::floor((dragY_ - top) / rowHeight_ + 0.5f);
    context.setPaintRGBA(0, 0, 0, 1);
    context.drawLine(vec2{bounds_.x, line}, vec2{bounds_.x + bounds_.width, line}, 2.0f);
}

// ---- node view

AM_View_NodeView::AM_View_NodeView(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_View_TreeRows(viewMan, bounds) {
    setTypeName("NodeView");
}

// root_ is a plain pointer, and the weak pointer taken in setRoot tells when the node is gone.
// This must run before root_ or dragged_ is used, as no event or draw may assume that the tree
// still exists.
void AM_View_NodeView::forgetDeletedRoot() {
    if (root_ != nullptr && rootAlive_.expired()) {
        root_ = nullptr;
        dragged_ = nullptr;
        renaming_ = false;
    }
}

std::vector<AM_View_NodeView::Row> AM_View_NodeView::listRows() {
    std::vector<Row> rows;
    forgetDeletedRoot();
    if (root_ == nullptr)
        return rows;
    // Depth first, a node before its children; an explicit stack of (node, depth).
    std::vector<Row> pending;
    auto pushChildren = [&](AM_ViewNode* parent, int32_t depth) {
        const size_t mark = pending.size();
        for (AM_ViewNode* c = parent->getFirstChildNode(); c != nullptr; c = c->getNextNode())
            pending.push_back(Row{c, depth});
        // Only the children just added are reversed. A, B, C then lie as C, B, A, and the stack
        // yields A first.
        std::reverse(pending.begin() + std::ptrdiff_t(mark), pending.end());
    };
    pushChildren(root_, 0);
    while (!pending.empty()) {
        const Row row = pending.back();
        pending.pop_back();
        // An unlisted node hides its whole subtree, as its children are never pushed.
        if (!row.node->isListed())
            continue;
        rows.push_back(row);
        if (!treeMode_ || !row.node->isFolder() || row.node->isCollapsed() || row.node->getFirstChildNode() == nullptr)
            continue;
        // Limits the indent: a node on the last allowed level is listed, its children are not. The
        // message appears once until setRoot resets the flag.
        if (row.depth + 1 >= kMaximumDepth) {
            if (!tooDeepLogged_)
                AM_STD::log("NodeView: '%s' lies %d levels deep; its children are not listed", row.node->getName(), row.depth + 1);
            tooDeepLogged_ = true;
            continue;
        }
        pushChildren(row.node, row.depth + 1);
    }
    return rows;
}

// Returns null where there is no row, and then leaves depth untouched, so callers set it
// beforehand.
AM_ViewNode* AM_View_NodeView::nodeAtY(float y, int32_t* depth) {
    const std::vector<Row> rows = listRows();
    const int32_t index = rowAt(y, int32_t(rows.size()));
    if (index < 0)
        return nullptr;
    if (depth != nullptr)
        *depth = rows[size_t(index)].depth;
    return rows[size_t(index)].node;
}

// Changing the root also resets scrolling and forgets a dragged node, because both refer to the
// list shown before. Null is allowed and empties the view.
void AM_View_NodeView::setRoot(AM_ViewNode* node) {
    root_ = node;
    rootAlive_ = node != nullptr ? node->getLifetime() : std::weak_ptr<const void>();
    dragged_ = nullptr;
    firstRow_ = 0;
    tooDeepLogged_ = false;
    invalidate();
}

// Walks from the target up to the root. Meeting the dragged node on the way means the target is
// that node or lies inside it, and the move would hang a branch under itself.
bool AM_View_NodeView::canDrop(AM_ViewNode* target, AM_ViewNode* dragged) {
    for (AM_ViewNode* n = target; n != nullptr && n != root_; n = n->getParentNode())
        if (n == dragged) {
            AM_STD::log("Collision: on same!");
            return false;
        }
    return target != nullptr && dragged != nullptr;
}

// Positive numbers move towards the end of the list. The lower limit is applied here, the upper
// one by clampRows.
void AM_View_NodeView::scroll(int32_t rows) {
    firstRow_ = std::max(firstRow_ + rows, 0);
    clampRows(int32_t(listRows().size()));
    invalidate();
}

// paintMode_ takes the state just set, so that dragging on gives the other rows the same state
// instead of flipping each of them.
void AM_View_NodeView::toggleHidden(AM_ViewNode* node) {
    if (node->isHidden()) {
        node->show();
        paintMode_ = kPaintShow;
    } else {
        node->hide();
        paintMode_ = kPaintHide;
    }
    node->notifyChanged();
}

bool AM_View_NodeView::mouseDown(vec2 point, uint32_t modifiers) {
    forgetDeletedRoot();
    dragged_ = nullptr;
    invalidate();
    if (inHeader(point)) {
        // The header's left square leads to the parent, if there is one.
        if (point.x < bounds_.x + headerHeight_ && root_ != nullptr && root_->getParentNode() != nullptr)
            setRoot(root_->getParentNode());
        return true;
    }
    int32_t depth = 0;
    AM_ViewNode* node = nodeAtY(point.y - bounds_.y - headerHeight_, &depth);
    if (node == nullptr) {
        if (root_ != nullptr)
            root_->deselectSubtree();
        return true;
    }
    AM_STD::log("TOUCH %s", node->getName());
    const float x = point.x - bounds_.x;
    if (x >= bounds_.width - rowHeight_ && node->getNumChildren() > 0) {
        setRoot(node);
        return true;
    }
    if (x < 1.0f + rowHeight_) {
        // The undo step is begun before the node changes, as it is for each edit here.
        beginStep(node->isHidden() ? "Show Layers" : "Hide Layers");
        toggleHidden(node);
        return true;
    }
    // The zone of the fold triangle moves right with the indent: at depth 2 and row height 24 it
    // ends at 64 + 24 + 10 = 98. It must follow the 32 per level used in draw. The eye zone was
    // tested before, so it does not count as part of this one.
    if (treeMode_ && node->isFolder() && node->getNumChildren() > 0 && x < float(depth) * 32.0f + rowHeight_ + kTextGap) {
        node->collapse(!node->isCollapsed());
        clampRows(int32_t(listRows().size()));
        return true;
    }
    const bool shift = (modifiers & kShift) != 0;
    // A press on a selected row keeps the selection and starts a move; with shift it deselects the
    // row, and a drag then deselects further rows.
    if (node->isSelected()) {
        if (shift) {
            node->deselect();
            paintMode_ = kPaintDeselect;
        } else {
            paintMode_ = kPaintMove;
            dragY_ = point.y;
            dragged_ = node;
            beginStep("Move Layer");
        }
        return true;
    }
    paintMode_ = kPaintSelect;
    if (!shift) {
        if (root_ != nullptr) {
            // This walk only logs nodes that are not listed and changes nothing. Null links are
            // pushed too and skipped when popped.
            std::vector<AM_Tree*> pending{root_->getFirstChild()};
            while (!pending.empty()) {
                AM_Tree* t = pending.back();
                pending.pop_back();
                if (t == nullptr)
                    continue;
                pending.push_back(t->getNextSibling());
                pending.push_back(t->getFirstChild());
                if (auto* n = dynamic_cast<AM_ViewNode*>(t); n != nullptr && !n->isListed())
                    AM_STD::log("invisible - %s", n->getName());
            }
            root_->deselectSubtree();
        }
        // Replaces the select mode set above. With shift the select mode stays, the earlier
        // selection is kept, and a drag adds rows to it.
        paintMode_ = kPaintMove;
        dragY_ = point.y;
        dragged_ = node;
        beginStep("Move Layer");
    }
    // Comes after deselectSubtree, which would otherwise clear this node's selection again.
    node->select();
    return true;
}

// Commits what is still open, then opens a new step for the shown tree and, if given, a second
// one. otherTree may be null. Call it before changing the tree.
void AM_View_NodeView::beginStep(const char* name, AM_ViewNode* otherTree) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr || root_ == nullptr)
        return;
    viewMan->commitUndo();
    viewMan->addUndo(std::make_unique<AM_ViewNodeUndo>(name, std::vector<AM_ViewNode*>{root_, otherTree}));
}

// Acts only on nodes not yet in the wanted state, so a pointer lingering on a row causes no
// repeated change notices. In move mode nothing happens here.
void AM_View_NodeView::paint(AM_ViewNode* node) {
    switch (paintMode_) {
    case kPaintHide:
        if (!node->isHidden()) {
            node->hide();
            node->notifyChanged();
        }
        break;
    case kPaintShow:
        if (node->isHidden()) {
            node->show();
            node->notifyChanged();
        }
        break;
    case kPaintSelect:
        if (!node->isSelected()) {
            AM_STD::log("k_TreeViewPaintMode_Select");
            node->select();
        }
        break;
    case kPaintDeselect:
        if (node->isSelected())
            node->deselect();
        break;
    default:
        break;
    }
}

void AM_View_NodeView::mouseDrag(vec2 point, uint32_t) {
    forgetDeletedRoot();
    AM_STD::log("AM_View_NodeView::mouseDrag");
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || point.x < bounds_.x || point.x > bounds_.x + bounds_.width)
        return;
    // Above or below the rows, each drag event scrolls by one row and does nothing else.
    if (inHeader(point)) {
        scroll(-1);
        return;
    }
    if (belowRows(point)) {
        scroll(1);
        return;
    }
    // A move shifts only the marker; the tree stays as it is until the release.
    if (paintMode_ == kPaintMove)
        dragY_ = point.y;
    else if (AM_ViewNode* node = nodeAtY(point.y - bounds_.y - headerHeight_, nullptr))
        paint(node);
    invalidate();
}

// Moves dragged_ relative to the target; y decides between the halves of the row. The upper half
// puts it before the target. The lower half puts it at the start of a folder, or else after the
// target.
void AM_View_NodeView::drop(AM_ViewNode* target, float y) {
    AM_ViewNode* moved = dragged_;
    if (!canDrop(target, moved))
        return;
    if (rowFraction(y) < 0.5f) {
        AM_STD::log("inserting before %s", target->getName());
        moved->insertBefore(target);
    } else if (target->isFolder()) {
        if (AM_ViewNode* first = target->getFirstChildNode()) {
            AM_STD::log("inserting into folder before %s", first->getName());
            moved->insertBefore(first);
        } else {
            AM_STD::log("inserting into folder %s", target->getName());
            moved->unlink();
            target->add(moved);
        }
    } else {
        AM_STD::log("inserting after %s", target->getName());
        if (AM_Tree* next = target->getNextSibling()) {
            // If the next sibling is the moved node itself, it already stands right after the
            // target and stays there.
            if (next != moved)
                moved->insertBefore(next);
        } else if (AM_Tree* parent = target->getParent()) {
            // The target is the last child, so there is no sibling to insert before; the node is
            // detached and appended to the parent.
            moved->unlink();
            parent->add(moved);
        }
    }
    moved->notifyChanged();
}

void AM_View_NodeView::mouseUp(vec2 point, uint32_t) {
    forgetDeletedRoot();
    // A release outside the rows scrolls once and drops nothing.
    if (inHeader(point))
        scroll(-1);
    else if (belowRows(point))
        scroll(1);
    else if (paintMode_ == kPaintMove && dragged_ != nullptr)
        if (AM_ViewNode* target = nodeAtY(point.y - bounds_.y - headerHeight_, nullptr))
            drop(target, point.y);
    // Leaving move mode also removes the marker at the next draw.
    paintMode_ = kPaintHide;
    dragged_ = nullptr;
    // The press's step is kept when the tree changed.
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->commitUndo();
    invalidate();
    if (AM_ViewControl* parent = getParentControl())
        parent->invalidate();
}

// Returns the node that may be dropped, or null to refuse. The target can be null even on success:
// over the header, below the rows or past the last item the node goes to the end of the root.
AM_ViewNode* AM_View_NodeView::droppable(const AM_DragDrop::Session& session, vec2 point, AM_ViewNode** target) {
    *target = nullptr;
    const AM_Clipboard::Item* item = session.findItemOfKind(AM_Clipboard::Item::kViewNodeItem);
    AM_ViewNode* node = item != nullptr ? item->getViewNode() : nullptr;
    if (node == nullptr || root_ == nullptr)
        return nullptr;
    // Not into itself: neither the shown root nor a folder above it may be the dragged node.
    for (AM_ViewNode* n = root_; n != nullptr; n = n->getParentNode())
        if (n == node)
            return nullptr;
    if (!inHeader(point) && !belowRows(point))
        *target = nodeAtY(point.y - bounds_.y - headerHeight_, nullptr);
    // Only a target inside the shown tree needs this test; the loop above has already ruled out
    // the root and what lies above it.
    if (*target != nullptr && !canDrop(*target, node))
        return nullptr;
    return node;
}

void AM_View_NodeView::getDropFeedback(DropFeedback& feedback, AM_DragDrop::Session& session) {
    forgetDeletedRoot();
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewNode* target = nullptr;
    AM_ViewNode* node = viewMan != nullptr ? droppable(session, viewMan->getDragPoint(), &target) : nullptr;
    if (node == nullptr) {
        // Refusal clears both the feedback and the session's effect, so nothing remains from an
        // earlier position.
        feedback = DropFeedback{};
        session.setEffect(AM_DragDrop::kEffectNone);
        return;
    }
    feedback.count = 1;
    feedback.message = "Move %1";
    feedback.insert = node->getName();
    feedback.effect = AM_DragDrop::kEffectMove;
    session.setEffect(AM_DragDrop::kEffectMove);
}

bool AM_View_NodeView::acceptDrop(AM_DragDrop::Session& session) {
    forgetDeletedRoot();
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    const vec2 point = viewMan->getDragPoint();
    AM_ViewNode* target = nullptr;
    // Asks again instead of relying on the last feedback, so offering and accepting follow the
    // same rules.
    AM_ViewNode* node = droppable(session, point, &target);
    if (node == nullptr)
        return false;
    // Finds the top of the tree the node comes from, because a drop may take it out of another
    // tree and the undo step must cover both. A node without a parent leaves no tree behind, so
    // null is passed.
    AM_ViewNode* from = node;
    while (from->getParentNode() != nullptr)
        from = from->getParentNode();
    beginStep("Move Layer", from != node ? from : nullptr);
    if (target != nullptr) {
        // drop reads the moved node from dragged_, which is set just for this call.
        dragged_ = node;
        drop(target, point.y);
        dragged_ = nullptr;
    } else {
        AM_STD::log("inserting at the end of %s", root_->getName());
        node->unlink();
        root_->add(node);
        node->notifyChanged();
    }
    viewMan->commitUndo();
    clampRows(int32_t(listRows().size()));
    invalidate();
    return true;
}

// Turning the wheel by a positive amount scrolls towards the start.
void AM_View_NodeView::mouseWheel(int32_t steps, uint32_t) { scroll(-steps); }

void AM_View_NodeView::mouseDoubleClick(vec2 point, uint32_t) {
    forgetDeletedRoot();
    if (inHeader(point))
        return;
    AM_ViewNode* node = nodeAtY(point.y - bounds_.y - headerHeight_, nullptr);
    AM_ViewMan* viewMan = getViewMan();
    if (node == nullptr || !node->acceptsNewName() || viewMan == nullptr)
        return;
    // The name is shortened to fit the buffer, which the text input then edits in place.
    std::snprintf(renameBuffer_, sizeof(renameBuffer_), "%s", AM_ControlSupport::cutText(node->getName(), sizeof(renameBuffer_)).c_str());
    // During a rename dragged_ holds the node being renamed until the end message arrives. Any
    // press in between clears it, and then no name is set.
    dragged_ = node;
    renaming_ = viewMan->beginTextInput(this, 32, renameBuffer_, nullptr);
}

void AM_View_NodeView::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    forgetDeletedRoot();
    // Only an argument of 1 takes over the new name; any other ends the entry and leaves the name
    // as it was. The message is used up here and not passed to the base class.
    if (message == AM_ViewMessage::kTextEntryEnded && renaming_ && !isEditable()) {
        renaming_ = false;
        if (dragged_ != nullptr && argument == 1) {
            renameBuffer_[sizeof(renameBuffer_) - 1] = '\0';
            dragged_->rename(renameBuffer_);
        }
        dragged_ = nullptr;
        invalidate();
        return;
    }
    AM_View_TreeRows::receiveMessage(sender, message, argument, record);
}

// Up and down move a single selection through the listed rows, and return folds or unfolds the
// selected folder. Where several rows are selected, the topmost one counts. These keys are
// consumed even if nothing changes.
bool AM_View_NodeView::keyChar(int32_t key, uint32_t modifiers) {
    forgetDeletedRoot();
    if (key != kKeyUp && key != kKeyDown && key != kKeyReturn)
        return AM_View_TreeRows::keyChar(key, modifiers);
    const std::vector<Row> rows = listRows();
    const auto selected = std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r.node->isSelected(); });
    if (key == kKeyReturn) {
        if (selected != rows.end() && selected->node->isFolder()) {
            selected->node->collapse(!selected->node->isCollapsed());
            clampRows(int32_t(listRows().size()));
            invalidate();
        }
        return true;
    }
    if (rows.empty())
        return true;
    // Without a selection either arrow picks row 0. At the ends the index is clamped: up from row
    // 0 gives -1 and then 0 again.
    int32_t index = selected == rows.end() ? 0 : int32_t(selected - rows.begin()) + (key == kKeyDown ? 1 : -1);
    index = std::clamp(index, 0, int32_t(rows.size()) - 1);
    if (root_ != nullptr)
        root_->deselectSubtree();
    rows[size_t(index)].node->select();
    // Keep the selected row in view.
    if (index < firstRow_)
        firstRow_ = index;
    else if (index >= firstRow_ + visibleRows())
        firstRow_ = index - visibleRows() + 1;
    invalidate();
    return true;
}

void AM_View_NodeView::draw(AM_Context& context) {
    forgetDeletedRoot();
    AM_ControlSupport::fill(context, getColour(kBackGround), bounds_);
    AM_ViewMan* viewMan = getViewMan();
    const AM_Colour* text = textColour();
    context.saveState();
    context.clipToRect(bounds_);
    context.setFontSize(kFontSize);
    const std::vector<Row> rows = listRows();
    // Must precede the loop, which takes firstRow_ as its start.
    clampRows(int32_t(rows.size()));
    const int32_t visible = visibleRows();
    const AM_Graphic* genericIcon = viewMan != nullptr ? viewMan->findGraphic("GUI_ItemIcon") : nullptr;
    for (int32_t r = 0; r < visible && size_t(firstRow_ + r) < rows.size(); ++r) {
        const Row& entry = rows[size_t(firstRow_ + r)];
        AM_ViewNode* node = entry.node;
        const AM_Rect row = rowRect(r);
        // The content starts after the eye square, plus 32 for each level of depth.
        float x = drawRowFrame(context, row, node->isSelected(), node->isHidden()) + float(entry.depth) * 32.0f;
        if (treeMode_ && node->isFolder() && node->getNumChildren() > 0) {
            const float m = row.y + (row.height - 8.0f) * 0.5f;
            context.setPaintRGBA(0, 0, 0, 1);
            // A folded folder shows a triangle pointing right, an open one a triangle pointing
            // down.
            if (node->isCollapsed())
                fillTriangle(context, vec2{x + 1, m}, vec2{x + 1, m + 10}, vec2{x + 9, m + 5});
            else
                fillTriangle(context, vec2{x, m + 1}, vec2{x + 5, m + 9}, vec2{x + 10, m + 1});
            x += kFolderStep;
        }
        const AM_Graphic* icon = node->getIcon() != nullptr ? node->getIcon() : genericIcon;
        if (icon != nullptr) {
            const float w = float(icon->getWidth()), h = float(icon->getHeight());
            context.drawGraphic(icon, AM_Rect{x, row.y + (row.height - h) * 0.5f, w, h});
            x += w;
        } else {
            logOnce(noIconLogged_, "no icon");
        }
        x += kTextGap;
        if (text != nullptr)
            context.setPaintColour(text);
        // The square at the right end stays free for the child count. A deep indent can use up the
        // whole width, and then the name is left out.
        const float width = row.x + row.width - row.height - x;
        if (width > 0.0f)
            context.drawText(node->getName(), AM_Rect{x, row.y, width, row.height}, 0, 1);
        drawChildCount(context, row, node->getNumChildren());
    }
    drawMoveMarker(context);
    if (root_ != nullptr) {
        if (text != nullptr)
            context.setPaintColour(text);
        if (root_->getParentNode() != nullptr)
            context.drawText("up", AM_Rect{bounds_.x, bounds_.y, headerHeight_, headerHeight_}, 1, 1);
        context.drawText(root_->getName(), AM_Rect{bounds_.x, bounds_.y, bounds_.width, headerHeight_}, 1, 1);
    }
    context.restoreState();
}

// ---- tree graph

AM_View_TreeGraph::AM_View_TreeGraph(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_View_TreeRows(viewMan, bounds) {
    setTypeName("TreeGraph");
}

// Picks the container on first use: the parent of the first selected control, or the editor root
// if there is none. The choice is kept until setContainer changes it or the control is destroyed.
// The result can be null.
AM_ViewControl* AM_View_TreeGraph::getContainer() {
    if (container_ != nullptr)
        return container_;
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return nullptr;
    const auto& selection = viewMan->getSelection();
    if (!selection.empty() && selection.front() != nullptr && selection.front()->getParentControl() != nullptr)
        container_ = selection.front()->getParentControl();
    else
        container_ = viewMan->getEditorRoot();
    return container_;
}

void AM_View_TreeGraph::setContainer(AM_ViewControl* container) {
    container_ = container;
    dragged_ = nullptr;
    firstRow_ = 0;
    invalidate();
}

// Leaves out invisible controls and those being disposed of. Controls hidden only in the editor
// stay listed, so that they can be shown again.
std::vector<AM_ViewControl*> AM_View_TreeGraph::listedChildren() {
    std::vector<AM_ViewControl*> children;
    AM_ViewControl* container = getContainer();
    for (AM_ViewControl* c = container != nullptr ? container->getFirstChildControl() : nullptr; c != nullptr; c = c->getNextControl())
        if (c->isVisible() && (c->getEditFlags() & kDisposing) == 0)
            children.push_back(c);
    return children;
}

// The list is flat, so the depth is always 0.
AM_ViewControl* AM_View_TreeGraph::controlAtRow(float y, int32_t* depth) {
    const std::vector<AM_ViewControl*> children = listedChildren();
    const int32_t index = rowAt(y, int32_t(children.size()));
    if (index < 0)
        return nullptr;
    if (depth != nullptr)
        *depth = 0;
    return children[size_t(index)];
}

void AM_View_TreeGraph::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    // The destroyed control is only compared by address, never used. With container_ cleared, the
    // next getContainer call chooses a new one.
    if (message == AM_ViewMessage::kControlDestroyed && record != nullptr) {
        if (record == static_cast<void*>(container_))
            container_ = nullptr;
        if (record == static_cast<void*>(dragged_))
            dragged_ = nullptr;
    }
    AM_View_TreeRows::receiveMessage(sender, message, argument, record);
}

bool AM_View_TreeGraph::mouseDown(vec2 point, uint32_t modifiers) {
    dragged_ = nullptr;
    invalidate();
    AM_ViewMan* viewMan = getViewMan();
    if (inHeader(point)) {
        AM_ViewControl* container = getContainer();
        // Any press in the header goes up one level, not just one on its left square as in the
        // node view.
        if (container != nullptr && container->getParentControl() != nullptr)
            setContainer(container->getParentControl());
        return true;
    }
    AM_ViewControl* control = controlAtRow(point.y - bounds_.y - headerHeight_, nullptr);
    if (control == nullptr)
        return true;
    AM_STD::log("TOUCH %s", control->getName());
    const float x = point.x - bounds_.x;
    if (x >= bounds_.width - rowHeight_ && control->getFirstChildControl() != nullptr) {
        setContainer(control);
        return true;
    }
    if (x < 1.0f + rowHeight_) {
        const bool hidden = (control->getEditFlags() & kHiddenInEditor) != 0;
        // Hiding here is an edit flag of the control, separate from the visibility that
        // listedChildren tests.
        control->setEditFlags(hidden ? control->getEditFlags() & ~kHiddenInEditor : control->getEditFlags() | kHiddenInEditor);
        control->invalidate();
        paintMode_ = hidden ? kPaintShow : kPaintHide;
        return true;
    }
    const bool shift = (modifiers & kShift) != 0;
    const bool selected = (control->getEditFlags() & kSelected) != 0;
    if (selected) {
        if (shift) {
            if (viewMan != nullptr)
                viewMan->selectControl(control, false);
            paintMode_ = kPaintDeselect;
        } else {
            paintMode_ = kPaintMove;
            dragY_ = point.y;
            dragged_ = control;
        }
        return true;
    }
    paintMode_ = kPaintSelect;
    if (!shift) {
        if (viewMan != nullptr)
            viewMan->selectControl(nullptr, false);
        // Without shift the press selects this control alone and prepares a move; with shift it
        // adds to the selection, and a drag adds more.
        paintMode_ = kPaintMove;
        dragY_ = point.y;
        dragged_ = control;
    }
    if (viewMan != nullptr)
        viewMan->selectControl(control, true);
    control->updateInspector();
    return true;
}

void AM_View_TreeGraph::paint(AM_ViewControl* control) {
    AM_ViewMan* viewMan = getViewMan();
    // The flags are read once; the hide and show cases change a single bit and write the others
    // back as they were.
    const uint32_t flags = control->getEditFlags();
    switch (paintMode_) {
    case kPaintHide:
        control->setEditFlags(flags | kHiddenInEditor);
        control->invalidate();
        break;
    case kPaintShow:
        control->setEditFlags(flags & ~kHiddenInEditor);
        control->invalidate();
        break;
    case kPaintSelect:
        if ((flags & kSelected) == 0 && viewMan != nullptr) {
            AM_STD::log("k_TreeViewPaintMode_Select");
            viewMan->selectControl(control, true);
        }
        break;
    case kPaintDeselect:
        if ((flags & kSelected) != 0 && viewMan != nullptr)
            viewMan->selectControl(control, false);
        break;
    default:
        break;
    }
}

void AM_View_TreeGraph::mouseDrag(vec2 point, uint32_t) {
    AM_STD::log("AM_View_TreeGraph::mouseDrag");
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || point.x < bounds_.x || point.x > bounds_.x + bounds_.width)
        return;
    if (inHeader(point) || belowRows(point)) {
        // Scrolls by one row per event, limited to 0 here and at the list's end by clampRows.
        firstRow_ = std::max(firstRow_ + (inHeader(point) ? -1 : 1), 0);
        clampRows(int32_t(listedChildren().size()));
        invalidate();
        return;
    }
    if (paintMode_ == kPaintMove)
        dragY_ = point.y;
    else if (AM_ViewControl* control = controlAtRow(point.y - bounds_.y - headerHeight_, nullptr))
        paint(control);
    invalidate();
}

void AM_View_TreeGraph::mouseUp(vec2 point, uint32_t) {
    if (inHeader(point) || belowRows(point)) {
        firstRow_ = std::max(firstRow_ + (inHeader(point) ? -1 : 1), 0);
        clampRows(int32_t(listedChildren().size()));
    } else if (paintMode_ == kPaintMove && dragged_ != nullptr) {
        AM_ViewControl* target = controlAtRow(point.y - bounds_.y - headerHeight_, nullptr);
        // All rows are siblings, so the row itself is the one target to exclude; no search for a
        // common branch is needed.
        if (target == dragged_) {
            AM_STD::log("on same!");
        } else if (target != nullptr) {
            // The upper half inserts before the target and the lower half after it. There is no
            // folder case, so a drop only reorders.
            if (rowFraction(point.y) < 0.5f) {
                dragged_->insertBefore(target);
            } else if (AM_Tree* next = target->getNextSibling()) {
                if (next != dragged_)
                    dragged_->insertBefore(next);
            } else if (AM_Tree* parent = target->getParent()) {
                dragged_->unlink();
                parent->add(dragged_);
            }
            // The container is told of the changed child after any drop on another row, even if
            // the order stayed the same.
            if (AM_ViewControl* container = getContainer())
                container->childChanged(dragged_);
        }
    }
    paintMode_ = kPaintHide;
    dragged_ = nullptr;
    invalidate();
    if (AM_ViewControl* container = getContainer())
        container->invalidate();
}

void AM_View_TreeGraph::mouseWheel(int32_t steps, uint32_t) {
    firstRow_ = std::max(firstRow_ - steps, 0);
    clampRows(int32_t(listedChildren().size()));
    invalidate();
}

// Draws the parent's outline and the control's place in it to scale, then moves x past the
// drawing. Without a parent, or with an empty area, x stays as it was and the text follows
// directly.
void AM_View_TreeGraph::drawThumbnail(AM_Context& context, AM_ViewControl* control, float& x, const AM_Rect& row) {
    AM_ViewControl* parent = control->getParentControl();
    if (parent == nullptr)
        return;
    const AM_Rect& p = parent->getBounds();
    const AM_Rect& c = control->getBounds();
    // The scale is based on the area covering both rectangles, so a control that reaches beyond
    // its parent is allowed for.
    const float left = std::min(p.x, c.x), top = std::min(p.y, c.y);
    const float right = std::max(p.x + p.width, c.x + c.width), bottom = std::max(p.y + p.height, c.y + c.height);
    if (!(bottom - top > 0.0f) || !(right - left > 0.0f))
        return;
    float scale = (row.height - 6.0f) / (bottom - top);
    // The height sets the scale first, and the width may then be at most twice the row's inner
    // height. In a row 30 high, an area of 400 by 100 would get 24 / 100 and be 96 wide; as 56 is
    // the limit, the scale becomes 0.14.
    if ((right - left) * scale > 2.0f * (row.height - 2.0f))
        scale = 2.0f * (row.height - 2.0f) / (right - left);
    const float x0 = x + 12.0f;
    const float y0 = row.y + (row.height - p.height * scale) * 0.5f;
    const AM_Rect parentRect{x0, y0, p.width * scale, p.height * scale};
    // A side of at least 2 keeps tiny controls visible.
    const AM_Rect childRect{x0 + (c.x - p.x) * scale, y0 + (c.y - p.y) * scale, std::max(c.width * scale, 2.0f), std::max(c.height * scale, 2.0f)};
    context.setPaintRGBA(0, 0, 0, 1);
    context.strokeRect(parentRect, 1.0f);
    context.setPaintRGBA(1, 1, 1, 1);
    context.strokeRect(childRect, 1.0f);
    x = x0 + 12.0f + parentRect.width;
}

void AM_View_TreeGraph::draw(AM_Context& context) {
    AM_ControlSupport::fill(context, getColour(kBackGround), bounds_);
    AM_ViewMan* viewMan = getViewMan();
    const AM_Colour* text = textColour();
    context.saveState();
    context.clipToRect(bounds_);
    context.setFontSize(kFontSize);
    const std::vector<AM_ViewControl*> children = listedChildren();
    clampRows(int32_t(children.size()));
    const int32_t visible = visibleRows();
    for (int32_t r = 0; r < visible && size_t(firstRow_ + r) < children.size(); ++r) {
        AM_ViewControl* control = children[size_t(firstRow_ + r)];
        const AM_Rect row = rowRect(r);
        const uint32_t flags = control->getEditFlags();
        float x = drawRowFrame(context, row, (flags & kSelected) != 0, (flags & kHiddenInEditor) != 0);
        const AM_Graphic* icon = nullptr;
        if (viewMan != nullptr) {
            // An icon made for the control's type is preferred: for a type named "MultiXY" the
            // name is "GUI_ItemIconMultiXY". The general icon is the fallback.
            icon = viewMan->findGraphic((std::string("GUI_ItemIcon") + control->getTypeName()).c_str());
            if (icon == nullptr)
                icon = viewMan->findGraphic("GUI_ItemIcon");
        }
        if (icon != nullptr) {
            const float w = float(icon->getWidth()), h = float(icon->getHeight());
            context.drawGraphic(icon, AM_Rect{x, row.y + (row.height - h) * 0.5f, w, h});
            x += w;
        } else {
            logOnce(noIconLogged_, "no icon");
        }
        drawThumbnail(context, control, x, row);
        x += kTextGap;
        const float width = row.x + row.width - row.height - x;
        // If any of bits 14 to 16 is set, a fixed colour replaces the text colour.
        if ((flags & 0x1C000u) != 0)
            context.setPaintARGB(0x004000FFu);
        else if (text != nullptr)
            context.setPaintColour(text);
        // The caption is the long name of the first port's parameter, or else the control's label.
        // With a caption the row holds two lines, the control's name in smaller type below;
        // without one the name stands alone.
        const ParamInfo* first = control->getNumPorts() > 0 ? control->getParamInfo(0) : nullptr;
        std::string caption = first != nullptr ? std::string(first->longNameText()) : std::string();
        if (caption.empty() && control->getLabelText() != nullptr)
            caption = control->getLabelText();
        if (width > 0.0f) {
            if (!caption.empty()) {
                context.drawText(caption, AM_Rect{x, row.y + 3.0f, width, row.height * 0.5f}, 0, 1);
                context.setFontSize(10.0f);
                context.drawText(control->getName(), AM_Rect{x, row.y, width, row.height - 2.0f}, 0, 2);
                // The size is set back because the child count and the following rows use it as
                // well.
                context.setFontSize(kFontSize);
            } else {
                context.drawText(control->getName(), AM_Rect{x, row.y, width, row.height}, 0, 1);
            }
        }
        // Counts all child controls, including those that listedChildren would leave out.
        int32_t count = 0;
        for (AM_ViewControl* c = control->getFirstChildControl(); c != nullptr; c = c->getNextControl())
            ++count;
        drawChildCount(context, row, count);
    }
    drawMoveMarker(context);
    // Reading container_ directly is enough here, as listedChildren has already made getContainer
    // choose one.
    if (AM_ViewControl* container = container_; container != nullptr && text != nullptr) {
        context.setPaintColour(text);
        context.drawText(container->getName(), AM_Rect{bounds_.x, bounds_.y, bounds_.width, headerHeight_}, 1, 1);
    }
    context.restoreState();
}
