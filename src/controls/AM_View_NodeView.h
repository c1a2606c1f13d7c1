#pragma once
// Two list-shaped tree browsers of the skin editor. GUI thread only.
//  - AM_View_NodeView ("NodeView"): a tree of view nodes (the layers of a graphic stack) as
//    indented rows with an eye, a folder triangle, an icon, the name and the number of children.
//    Rows are selected, hidden or shown by painting over the eye column, folders open and close,
//    a node can be stepped into or up from, renamed, and dragged before, after or into a folder.
//    A move, a stroke of eye painting and a drop of a view node from elsewhere (a drag item
//    of kind AM_Clipboard::Item::kViewNodeItem) are one undo step each.
//  - AM_View_TreeGraph ("TreeGraph"): the children of one control container of the editor the
//    same way, with a thumbnail of each control's place in its parent; controls are selected,
//    hidden in the editor and reordered by dragging.
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/AM_DragDrop.h"
#include "gui/AM_ViewControl.h"

class AM_ViewNode;

// What both browsers share: the row geometry, the colours and the paint modes of a drag.
class AM_View_TreeRows : public AM_ViewControl {
public:
    enum ColourSlot : int32_t { kBackGround = 0, kBorder = 1, kText = 2, kCellBack = 3, kCellSelected = 4 };
    // What a drag does, set by the press.
    enum PaintMode : int32_t { kPaintHide = 0, kPaintShow = 1, kPaintSelect = 2, kPaintDeselect = 3, kPaintMove = 4 };
    // Folders open to at most this many levels.
    static constexpr int32_t kMaximumDepth = 10;

    AM_View_TreeRows(AM_ViewMan* viewMan, const AM_Rect& bounds);

    int32_t visibleRows() const;
    int32_t getFirstRow() const { return firstRow_; }
    void setFirstRow(int32_t row) { firstRow_ = row < 0 ? 0 : row; }
    int32_t getPaintMode() const { return paintMode_; }
    float getRowHeight() const { return rowHeight_; }
    float getHeaderHeight() const { return headerHeight_; }

protected:
    // Pulls the first row back so that the rows end with the list; redraws when it moved.
    void clampRows(int32_t count);
    // The row under a y below the header (-1: none) for a list of count entries.
    int32_t rowAt(float yBelowHeader, int32_t count);
    AM_Rect rowRect(int32_t row) const;
    // Fills the row, draws the eye at its left; answers the left edge after the eye.
    float drawRowFrame(AM_Context& context, const AM_Rect& row, bool selected, bool hidden);
    void drawMoveMarker(AM_Context& context);
    void drawChildCount(AM_Context& context, const AM_Rect& row, int32_t count);
    const AM_Colour* textColour() const;
    // One log line per kind of missing graphic and view.
    void logOnce(bool& done, const char* text);
    bool inHeader(vec2 point) const { return point.y < bounds_.y + headerHeight_; }
    bool belowRows(vec2 point) const;
    // The fraction of a row at which the pointer lies.
    float rowFraction(float y) const;

    int32_t firstRow_ = 0;
    float rowHeight_ = 40.0f, headerHeight_ = 24.0f;
    float dragY_ = 0.0f;
    int32_t paintMode_ = kPaintHide;
    bool noEyeLogged_ = false, noIconLogged_ = false;
};

class AM_View_NodeView : public AM_View_TreeRows, public AM_DragDrop::Receiver {
public:
    // One listed node and its depth below the root's children (0 for them).
    struct Row {
        AM_ViewNode* node;
        int32_t depth;
    };

    AM_View_NodeView(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    // Arrows move the selection by one row, Return opens or closes the selected folder.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    void draw(AM_Context& context) override;

    // Whether the dragged node may go next to or into the target: not onto itself or below itself.
    virtual bool canDrop(AM_ViewNode* target, AM_ViewNode* dragged);
    // Shows the node's children from the first row. A root that is deleted while it is shown
    // is forgotten (the view shows nothing until it gets another).
    virtual void setRoot(AM_ViewNode* node);
    AM_ViewNode* getRoot() const { return rootAlive_.expired() ? nullptr : root_; }
    // The node of the row under a y below the header, or null.
    AM_ViewNode* nodeAtY(float y, int32_t* depth);
    // The listed nodes in display order.
    std::vector<Row> listRows();
    void setTreeMode(bool on) { treeMode_ = on; }

    // A dragged view node: moved before, after or into the row under the pointer (below the
    // rows: to the end of the list), never into itself.
    void getDropFeedback(DropFeedback& feedback, AM_DragDrop::Session& session) override;
    bool acceptDrop(AM_DragDrop::Session& session) override;

private:
    void forgetDeletedRoot();
    // Opens the undo step of a press: the shown tree (and the tree a dropped node comes from).
    void beginStep(const char* name, AM_ViewNode* otherTree = nullptr);
    // The alive view node a drag carries that may go to the row under the point, or null.
    AM_ViewNode* droppable(const AM_DragDrop::Session& session, vec2 point, AM_ViewNode** target);
    void toggleHidden(AM_ViewNode* node);
    void paint(AM_ViewNode* node);
    void drop(AM_ViewNode* target, float y);
    void scroll(int32_t rows);

    AM_ViewNode* root_ = nullptr;
    std::weak_ptr<const void> rootAlive_;
    AM_ViewNode* dragged_ = nullptr;  // the moved node, or the one being renamed
    char renameBuffer_[32] = {};
    bool treeMode_ = true, renaming_ = false;
    bool tooDeepLogged_ = false;
};

class AM_View_TreeGraph : public AM_View_TreeRows {
public:
    AM_View_TreeGraph(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    void draw(AM_Context& context) override;

    // The control of the row under a y below the header, or null.
    AM_ViewControl* controlAtRow(float y, int32_t* depth);
    // The container shown: the one chosen, else the parent of the editor's selection, else the
    // editor root.
    AM_ViewControl* getContainer();
    void setContainer(AM_ViewControl* container);
    std::vector<AM_ViewControl*> listedChildren();

private:
    void paint(AM_ViewControl* control);
    void drawThumbnail(AM_Context& context, AM_ViewControl* control, float& x, const AM_Rect& row);

    AM_ViewControl* container_ = nullptr;
    AM_ViewControl* dragged_ = nullptr;
};
