#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/AM_View_NodeView.h"
#include "controls/ControlsFixture.h"
#include "gui/AM_DragDrop.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Graphic.h"
#include "render/AM_ViewNode.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;
using vexa_test::LogCapture;

// A node that takes new names (graphic-stack nodes refuse them).
class RenamableNode : public AM_ViewNode {
public:
    using AM_ViewNode::AM_ViewNode;
    bool acceptsNewName() const override { return true; }
};

// A node view 240 wide (header 24, rows 40: five rows when 240 high) over a tree the fixture owns.
struct NodeFixture {
    Editor e;
    std::unique_ptr<AM_ViewNode> root = std::make_unique<AM_ViewNode>("Stack", true);
    AM_View_NodeView* view = nullptr;

    explicit NodeFixture(float height = 240) {
        e.start();
        view = e.addAs<AM_View_NodeView>("NodeView", AM_Rect{0, 0, 240, height});
    }
    ~NodeFixture() { view->setRoot(nullptr); }
    AM_ViewNode* add(const char* name, AM_ViewNode* parent = nullptr, bool folder = false) {
        auto* node = new RenamableNode(name, folder);
        (parent != nullptr ? parent : root.get())->add(node);
        return node;
    }
    void show() { view->setRoot(root.get()); }
    // A point in the name area of a row, at a fraction of its height.
    static vec2 row(int32_t r, float fraction = 0.25f, float x = 150.0f) { return vec2{x, 24.0f + 40.0f * (float(r) + fraction)}; }
    void press(vec2 p, uint32_t modifiers = 0) { view->mouseDown(p, modifiers); }
    void dragTo(vec2 from, vec2 to, uint32_t modifiers = 0) {
        view->mouseDown(from, modifiers);
        view->mouseDrag(vec2{from.x, (from.y + to.y) * 0.5f}, 0);
        view->mouseDrag(to, 0);
        view->mouseUp(to, 0);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const AM_View_NodeView::Row& r : view->listRows())
            out.push_back(std::string(r.depth, '.') + r.node->getName());
        return out;
    }
};

TEST(NodeView, FiveRowsShowAndAShortTreeSnapsBack) {
    NodeFixture f;
    for (const char* n : {"a", "b", "c"})
        f.add(n);
    f.show();
    EXPECT_EQ(f.view->visibleRows(), 5);
    f.view->setFirstRow(4);
    EXPECT_STREQ(f.view->nodeAtY(5, nullptr)->getName(), "a");
    EXPECT_EQ(f.view->getFirstRow(), 0);
    EXPECT_EQ(f.view->nodeAtY(40 * 3 + 5, nullptr), nullptr);  // below the last node
    EXPECT_EQ(f.view->nodeAtY(40 * 5 + 5, nullptr), nullptr);  // beyond the visible rows

    // A long list scrolls with the wheel and stops at its end.
    for (int32_t i = 0; i < 7; ++i)
        f.add(("n" + std::to_string(i)).c_str());
    f.view->mouseWheel(-3, 0);
    EXPECT_EQ(f.view->getFirstRow(), 3);
    f.view->mouseWheel(-30, 0);
    EXPECT_EQ(f.view->getFirstRow(), 5);  // ten nodes, five rows
    f.view->mouseWheel(30, 0);
    EXPECT_EQ(f.view->getFirstRow(), 0);
}

TEST(NodeView, PaintingTheEyeColumnHidesOrShowsTheRowsPassed) {
    for (const bool startHidden : {false, true}) {
        NodeFixture f;
        std::vector<AM_ViewNode*> nodes;
        for (const char* n : {"a", "b", "c", "d", "e"})
            nodes.push_back(f.add(n));
        nodes[0]->hide();
        nodes[0]->show();
        if (startHidden)
            for (AM_ViewNode* n : nodes)
                n->hide();
        f.show();
        f.view->mouseDown(NodeFixture::row(0, 0.5f, 20), 0);
        f.view->mouseDrag(NodeFixture::row(1, 0.5f, 20), 0);
        f.view->mouseDrag(NodeFixture::row(3, 0.5f, 20), 0);
        f.view->mouseUp(NodeFixture::row(3, 0.5f, 20), 0);
        for (int32_t i = 0; i < 5; ++i) {
            const bool passed = i == 0 || i == 1 || i == 3;  // row 2 was skipped by the pointer
            EXPECT_EQ(nodes[size_t(i)]->isHidden(), startHidden ? !passed : passed) << i << " " << startHidden;
            EXPECT_EQ(nodes[size_t(i)]->getChangeCount() > 0, passed || i == 0) << i;
        }
    }
}

TEST(NodeView, DropsGoBeforeAfterOrIntoAFolderAndNeverBelowThemselves) {
    struct Case {
        const char* what;
        int32_t from, to;
        float fraction;
        std::vector<std::string> order;
        const char* log;
    };
    // The tree: a, F (folder with x, y), E (empty folder), b.
    const Case cases[] = {
        {"after the target", 0, 5, 0.75f, {"F", ".x", ".y", "E", "b", "a"}, "inserting after b"},
        {"before the target", 5, 0, 0.25f, {"b", "a", "F", ".x", ".y", "E"}, "inserting before a"},
        {"into a folder before its first child", 0, 1, 0.75f, {"F", ".a", ".x", ".y", "E", "b"}, "inserting into folder before x"},
        {"into an empty folder", 0, 4, 0.75f, {"F", ".x", ".y", "E", ".a", "b"}, "inserting into folder E"},
        {"a folder onto its own child", 1, 2, 0.75f, {"a", "F", ".x", ".y", "E", "b"}, "Collision: on same!"},
        {"onto itself", 5, 5, 0.25f, {"a", "F", ".x", ".y", "E", "b"}, "Collision: on same!"},
    };
    for (const Case& c : cases) {
        NodeFixture f(24 + 6 * 40);  // six rows
        f.add("a");
        AM_ViewNode* folder = f.add("F", nullptr, true);
        f.add("x", folder);
        f.add("y", folder);
        f.add("E", nullptr, true);
        f.add("b");
        f.show();
        LogCapture log;
        f.dragTo(NodeFixture::row(c.from, 0.5f), NodeFixture::row(c.to, c.fraction));
        EXPECT_EQ(f.names(), c.order) << c.what;
        EXPECT_TRUE(log.has(c.log)) << c.what << "\n" << log.text();
        EXPECT_EQ(f.view->getPaintMode(), AM_View_TreeRows::kPaintHide) << c.what;
    }
}

TEST(NodeView, SelectionFollowsPressesShiftAndKeys) {
    NodeFixture f;
    std::vector<AM_ViewNode*> nodes;
    for (const char* n : {"a", "b", "c"})
        nodes.push_back(f.add(n));
    AM_ViewNode* folder = f.add("F", nullptr, true);
    f.add("inner", folder);
    f.show();
    f.press(NodeFixture::row(0));
    EXPECT_TRUE(nodes[0]->isSelected());
    EXPECT_EQ(f.view->getPaintMode(), AM_View_TreeRows::kPaintMove);
    f.view->mouseUp(NodeFixture::row(0), 0);
    // Shift adds to the selection; Shift on a selected node deselects it and starts no move.
    f.press(NodeFixture::row(2), AM_ViewControl::kShift);
    f.view->mouseUp(NodeFixture::row(2), 0);
    EXPECT_TRUE(nodes[0]->isSelected());
    EXPECT_TRUE(nodes[2]->isSelected());
    f.press(NodeFixture::row(0), AM_ViewControl::kShift);
    EXPECT_FALSE(nodes[0]->isSelected());
    EXPECT_EQ(f.view->getPaintMode(), AM_View_TreeRows::kPaintDeselect);
    f.view->mouseUp(NodeFixture::row(0), 0);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "b", "c", "F", ".inner"}));
    // A press below the rows deselects everything.
    f.press(NodeFixture::row(6));
    EXPECT_FALSE(nodes[2]->isSelected());

    // Arrows move the selection; Return closes and opens the selected folder.
    f.press(NodeFixture::row(2));
    f.view->mouseUp(NodeFixture::row(2), 0);
    f.view->keyChar(AM_ViewControl::kKeyDown, 0);
    EXPECT_TRUE(folder->isSelected());
    EXPECT_FALSE(nodes[2]->isSelected());
    f.view->keyChar(AM_ViewControl::kKeyReturn, 0);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "b", "c", "F"}));
    f.view->keyChar(AM_ViewControl::kKeyReturn, 0);
    f.view->keyChar(AM_ViewControl::kKeyUp, 0);
    EXPECT_TRUE(nodes[2]->isSelected());

    // The folder triangle (left of the name) closes the folder; the step-into square opens it as root.
    f.press(NodeFixture::row(3, 0.5f, 45));
    EXPECT_TRUE(folder->isCollapsed());
    f.press(NodeFixture::row(3, 0.5f, 230));
    EXPECT_EQ(f.view->getRoot(), folder);
    f.press(vec2{10, 10});  // "up" in the header
    EXPECT_EQ(f.view->getRoot(), f.root.get());
}

TEST(NodeView, TreesDeeperThanTenLevelsAreCut) {
    NodeFixture f;
    AM_ViewNode* parent = nullptr;
    for (int32_t level = 0; level < 14; ++level)
        parent = f.add(("L" + std::to_string(level)).c_str(), parent, true);
    LogCapture log;
    f.show();
    const std::vector<AM_View_NodeView::Row> rows = f.view->listRows();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.back().depth, 9);
    EXPECT_TRUE(log.has("NodeView: 'L9' lies 10 levels deep; its children are not listed")) << log.text();
}

TEST(NodeView, RenamesThroughTextEntry) {
    NodeFixture f;
    f.add("old name");
    f.root->add(new AM_ViewNode("fixed"));  // refuses new names
    f.show();
    f.view->mouseDoubleClick(NodeFixture::row(1), 0);
    EXPECT_FALSE(f.e.viewMan->isTextInputOpen());
    f.view->mouseDoubleClick(NodeFixture::row(0), 0);
    ASSERT_TRUE(f.e.viewMan->isTextInputOpen());
    f.e.viewMan->handleTextInput("New");  // the entry opens with the old name selected
    f.e.viewMan->commitTextInput();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"New", "fixed"}));
}

TEST(NodeView, DrawsRowsAtBothScales) {
    NodeFixture f;
    AM_Colour back("bg", 0x303030FFu), cell("cell", 0x505050FFu), selected("sel", 0x3070C0FFu), border("bd", 0x909090FFu), text("tx", 0xFFFFFFFFu);
    f.view->setColour(&back, AM_View_TreeRows::kBackGround);
    f.view->setColour(&cell, AM_View_TreeRows::kCellBack);
    f.view->setColour(&selected, AM_View_TreeRows::kCellSelected);
    f.view->setColour(&border, AM_View_TreeRows::kBorder);
    f.view->setColour(&text, AM_View_TreeRows::kText);
    auto* eye = new AM_PNGGraphic("eye");
    eye->setImage(vexa_test::solidImage(255, 255, 255));
    f.e.viewMan->addGraphic(eye);
    AM_ViewNode* folder = f.add("Layers", nullptr, true);
    f.add("Shadow", folder);
    f.add("Glow", folder)->hide();
    f.add("Base")->select();
    f.show();
    for (const float scale : {1.0f, 2.0f}) {
        auto context = f.e.context(240, 240, scale);
        f.view->draw(*context);
        Editor::savePng(*context, scale == 1.0f ? "node_view_100" : "node_view_200");
        // The selected row (the fourth) is filled with its colour beside the eye; the hidden one has no eye.
        const auto device = [&](float x, float y) { return Editor::pixel(*context, int32_t(x * scale), int32_t(y * scale)) & 0x00FFFFFFu; };
        EXPECT_EQ(device(200, 24 + 40 * 3 + 20), 0x3070C0u) << scale;
        EXPECT_EQ(device(20, 24 + 40 * 1 + 20), 0xFFFFFFu) << scale;  // eye of "Shadow"
        EXPECT_NE(device(20, 24 + 40 * 2 + 20), 0xFFFFFFu) << scale;  // "Glow" is hidden
    }
}

// ---- tree graph

TEST(TreeGraph, ReordersChildrenAndHidesThemInTheEditor) {
    Editor e;
    e.start(600, 400);
    AM_ViewControl* pane = e.add("Pane", AM_Rect{300, 0, 200, 200});
    pane->setName("Pane");
    std::vector<AM_ViewControl*> children;
    for (const char* n : {"One", "Two", "Three"}) {
        AM_ViewControl* c = e.add("Label", AM_Rect{310, 10.0f + 40.0f * float(children.size()), 60, 20}, pane);
        c->setName(n);
        children.push_back(c);
    }
    auto* graph = e.addAs<AM_View_TreeGraph>("TreeGraph", AM_Rect{0, 0, 240, 240});
    e.viewMan->selectControl(children[1], true);
    EXPECT_EQ(graph->getContainer(), pane);  // the parent of the selection
    auto order = [&] {
        std::vector<std::string> out;
        for (AM_ViewControl* c : graph->listedChildren())
            out.push_back(c->getName());
        return out;
    };
    // "One" dragged to the lower half of "Three": after it, through insertBefore and the tree.
    graph->mouseDown(NodeFixture::row(0), 0);
    EXPECT_NE(children[0]->getEditFlags() & AM_ViewControl::kSelected, 0u);
    EXPECT_EQ(children[1]->getEditFlags() & AM_ViewControl::kSelected, 0u);
    graph->mouseDrag(NodeFixture::row(2, 0.75f), 0);
    graph->mouseUp(NodeFixture::row(2, 0.75f), 0);
    EXPECT_EQ(order(), (std::vector<std::string>{"Two", "Three", "One"}));
    // And "One" back before "Two".
    graph->mouseDown(NodeFixture::row(2), 0);
    graph->mouseUp(NodeFixture::row(0, 0.25f), 0);
    EXPECT_EQ(order(), (std::vector<std::string>{"One", "Two", "Three"}));
    // Onto itself: refused.
    LogCapture log;
    graph->mouseDown(NodeFixture::row(1), 0);
    graph->mouseUp(NodeFixture::row(1, 0.75f), 0);
    EXPECT_TRUE(log.has("on same!"));
    EXPECT_EQ(order(), (std::vector<std::string>{"One", "Two", "Three"}));

    // The eye column hides in the editor (edit flag 0x2000000) and shows again.
    graph->mouseDown(NodeFixture::row(1, 0.5f, 20), 0);
    graph->mouseDrag(NodeFixture::row(2, 0.5f, 20), 0);
    graph->mouseUp(NodeFixture::row(2, 0.5f, 20), 0);
    EXPECT_NE(children[1]->getEditFlags() & 0x2000000u, 0u);
    EXPECT_NE(children[2]->getEditFlags() & 0x2000000u, 0u);
    graph->mouseDown(NodeFixture::row(1, 0.5f, 20), 0);
    EXPECT_EQ(children[1]->getEditFlags() & 0x2000000u, 0u);

    // The header steps up to the container's parent; a deleted container is forgotten.
    graph->mouseDown(vec2{100, 10}, 0);
    EXPECT_EQ(graph->getContainer(), e.root);
    graph->setContainer(pane);
    auto context = e.context(240, 240);
    graph->draw(*context);
    Editor::savePng(*context, "tree_graph");
    pane->unlink();
    delete pane;
    EXPECT_EQ(graph->getContainer(), e.root);
}

}  // namespace

namespace {

std::vector<bool> hiddenFlags(NodeFixture& f) {
    std::vector<bool> out;
    for (const AM_View_NodeView::Row& r : f.view->listRows())
        out.push_back(r.node->isHidden());
    return out;
}

// A move and a stroke of eye painting are one undo step each; undo puts the tree back as it
// was and redo as the step left it; a press that changes nothing leaves no step.
TEST(NodeView, MovesAndEyePaintingAreOneUndoStepEach) {
    struct Case {
        const char* what;
        void (*act)(NodeFixture&);
        std::vector<std::string> order;
        std::vector<bool> hidden;
    };
    const Case cases[] = {
        {"a move into a folder", [](NodeFixture& f) { f.dragTo(NodeFixture::row(0, 0.5f), NodeFixture::row(1, 0.75f)); },
         {"F", ".a", ".x", "b"}, {false, false, false, false}},
        {"eye painting over three rows",
         [](NodeFixture& f) {
             f.view->mouseDown(NodeFixture::row(0, 0.5f, 20), 0);
             f.view->mouseDrag(NodeFixture::row(1, 0.5f, 20), 0);
             f.view->mouseDrag(NodeFixture::row(3, 0.5f, 20), 0);
             f.view->mouseUp(NodeFixture::row(3, 0.5f, 20), 0);
         },
         {"a", "F", ".x", "b"}, {true, true, false, true}},
    };
    for (const Case& c : cases) {
        NodeFixture f;
        f.add("a");
        f.add("x", f.add("F", nullptr, true));
        f.add("b");
        f.show();
        const std::vector<std::string> before = f.names();
        const std::vector<bool> hiddenBefore = hiddenFlags(f);
        AM_UndoStack& undo = f.e.viewMan->getUndoStack();
        // A plain press on a row selects it and changes nothing to undo.
        f.press(NodeFixture::row(3, 0.5f));
        f.view->mouseUp(NodeFixture::row(3, 0.5f), 0);
        ASSERT_EQ(undo.getGroupCount(), 0) << c.what;

        c.act(f);
        EXPECT_EQ(f.names(), c.order) << c.what;
        EXPECT_EQ(hiddenFlags(f), c.hidden) << c.what;
        EXPECT_EQ(undo.getGroupCount(), 1) << c.what;
        ASSERT_TRUE(f.e.viewMan->undo()) << c.what;
        EXPECT_EQ(f.names(), before) << c.what;
        EXPECT_EQ(hiddenFlags(f), hiddenBefore) << c.what;
        ASSERT_TRUE(f.e.viewMan->redo()) << c.what;
        EXPECT_EQ(f.names(), c.order) << c.what;
        EXPECT_EQ(hiddenFlags(f), c.hidden) << c.what;
    }
}

// The source of a drag carrying one view node.
class NodeSource : public AM_Clipboard::Initiator {
public:
    explicit NodeSource(AM_ViewNode* node) : node_(node) {}
    int32_t getItems(std::vector<AM_Clipboard::Item>& items) override {
        items.push_back(AM_Clipboard::Item::viewNode(node_));
        return 1;
    }
    int32_t getAllowedEffects() override { return AM_DragDrop::kEffectMove; }
    void finished(std::vector<AM_Clipboard::Item>&, int32_t effect, bool) override { effects.push_back(effect); }
    std::vector<int32_t> effects;

private:
    AM_ViewNode* node_;
};

struct DropFixture : NodeFixture {
    std::unique_ptr<AM_ViewNode> other = std::make_unique<AM_ViewNode>("Other", true);
    AM_ViewNode* loose = nullptr;
    DropFixture() {
        add("a");
        add("E", nullptr, true);
        loose = new AM_ViewNode("z");
        other->add(new AM_ViewNode("w"));
        other->add(loose);
        show();
    }
    // A drag of the node from the press point into the view, released at the point.
    int32_t dragInto(AM_ViewNode* node, vec2 at) {
        NodeSource source(node);
        AM_ViewMan& viewMan = *e.viewMan;
        viewMan.setInputEventState(1000, 0);
        viewMan.beginDragSource(&source, vec2{300, 20});
        viewMan.trackDragSource(vec2{300, 60}, 0, 1300);
        viewMan.trackDragSource(at, 0, 1350);
        hovered = viewMan.getDragFeedback();
        viewMan.finishDragSource(at, 0, 1400);
        return source.effects.empty() ? -1 : source.effects.back();
    }
    DropFeedback hovered;
};

// A view node dragged from another tree drops into the row's folder (or at the end of the list
// below the rows) as one undo step that puts it back into its own tree.
TEST(NodeView, ADroppedNodeComesFromItsTreeAndUndoReturnsIt) {
    struct Case {
        const char* what;
        vec2 at;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"into an empty folder", NodeFixture::row(1, 0.75f), {"a", "E", ".z"}},
        {"before a row", NodeFixture::row(0, 0.25f), {"z", "a", "E"}},
        {"below the rows", NodeFixture::row(4, 0.5f), {"a", "E", "z"}},
    };
    for (const Case& c : cases) {
        DropFixture f;
        EXPECT_EQ(f.dragInto(f.loose, c.at), AM_DragDrop::kEffectMove) << c.what;
        EXPECT_EQ(f.hovered.insert, "z") << c.what;
        EXPECT_EQ(f.names(), c.order) << c.what;
        EXPECT_EQ(f.other->countChildren(), 1) << c.what;
        ASSERT_TRUE(f.e.viewMan->undo()) << c.what;
        EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "E"})) << c.what;
        ASSERT_EQ(f.other->countChildren(), 2) << c.what;
        EXPECT_EQ(f.loose->getParent(), f.other.get()) << c.what;
        EXPECT_EQ(f.other->getFirstChild()->getNextSibling(), f.loose) << c.what;
        ASSERT_TRUE(f.e.viewMan->redo()) << c.what;
        EXPECT_EQ(f.names(), c.order) << c.what;
    }
}

// A node of the shown tree itself, dragged in while a folder of it is shown: one step over the
// whole tree, undone to the order before.
TEST(NodeView, ANodeOfTheShownTreeDraggedIntoAShownFolderIsUndoneInPlace) {
    DropFixture f;
    AM_ViewNode* folder = f.root->getFirstChildNode()->getNextNode();  // E
    AM_ViewNode* inner = f.add("i", folder);
    AM_ViewNode* a = f.root->getFirstChildNode();
    f.view->setRoot(folder);
    EXPECT_EQ(f.dragInto(a, NodeFixture::row(3, 0.5f)), AM_DragDrop::kEffectMove);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"i", "a"}));
    ASSERT_TRUE(f.e.viewMan->undo());
    EXPECT_EQ(f.root->getFirstChildNode(), a);
    EXPECT_EQ(a->getNextNode(), folder);
    EXPECT_EQ(folder->getFirstChildNode(), inner);
    EXPECT_EQ(inner->getNextNode(), nullptr);
    f.view->setRoot(f.root.get());
}

TEST(NodeView, ADropIsRefusedForTheShownFolderItselfAndForADeletedNode) {
    DropFixture f;
    // The shown root into its own list.
    EXPECT_EQ(f.dragInto(f.root.get(), NodeFixture::row(0, 0.75f)), 0);
    EXPECT_FALSE(f.hovered.isAllowed());
    // A node deleted while its item is on the way.
    AM_Clipboard::Item item = AM_Clipboard::Item::viewNode(f.loose);
    f.loose->unlink();
    delete f.loose;
    EXPECT_EQ(item.getViewNode(), nullptr);
    EXPECT_EQ(f.e.viewMan->getUndoStack().getGroupCount(), 0);
}

// A step whose tree is gone restores nothing and says so; the nodes it kept are freed.
TEST(NodeView, UndoAfterTheTreeIsDeletedRestoresNothing) {
    auto f = std::make_unique<DropFixture>();
    ASSERT_EQ(f->dragInto(f->loose, NodeFixture::row(0, 0.25f)), AM_DragDrop::kEffectMove);
    f->view->setRoot(nullptr);
    f->root.reset();
    LogCapture log;
    EXPECT_TRUE(f->e.viewMan->undo());
    EXPECT_TRUE(log.has("the layers have been deleted since, nothing restored")) << log.text();
    EXPECT_EQ(f->other->countChildren(), 1);
}

}  // namespace

namespace {

TEST(NodeView, ATreeDeletedWhileShownIsForgotten) {
    NodeFixture f;
    f.add("a");
    f.add("b");
    f.show();
    ASSERT_EQ(f.view->listRows().size(), 2u);
    f.root.reset();
    EXPECT_EQ(f.view->getRoot(), nullptr);
    EXPECT_TRUE(f.view->listRows().empty());
    // Every entry point copes (AddressSanitizer sees no use of the deleted nodes).
    auto context = f.e.context(240, 240);
    f.view->draw(*context);
    f.press(NodeFixture::row(0));
    f.view->mouseDrag(NodeFixture::row(1), 0);
    f.view->mouseUp(NodeFixture::row(1), 0);
    f.view->keyChar(AM_ViewControl::kKeyDown, 0);
    f.view->mouseDoubleClick(NodeFixture::row(0), 0);
}

}  // namespace
