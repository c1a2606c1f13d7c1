#include "controls/AM_ViewNodeUndo.h"

#include <algorithm>

#include "foundation/AM_Log.h"
#include "render/AM_ViewNode.h"

namespace {

bool isWithin(const AM_ViewNode* node, const AM_ViewNode* ancestor) {
    for (const AM_ViewNode* n = node; n != nullptr; n = n->getParentNode())
        if (n == ancestor)
            return true;
    return false;
}

}  // namespace

AM_ViewNodeUndo::AM_ViewNodeUndo(std::string name, std::vector<AM_ViewNode*> roots) : AM_UndoEntry(std::move(name)) {
    // A root inside another one's tree is covered by it: every node is kept once.
    for (AM_ViewNode* root : roots) {
        if (root == nullptr)
            continue;
        const bool covered = std::any_of(roots.begin(), roots.end(), [&](const AM_ViewNode* other) {
            return other != nullptr && other != root && isWithin(root, other);
        });
        const bool listed = std::any_of(roots_.begin(), roots_.end(), [&](const Root& r) { return r.node == root; });
        if (!covered && !listed)
            roots_.push_back(Root{root, root->getLifetime()});
    }
    before_ = capture();
}

std::vector<AM_ViewNodeUndo::Place> AM_ViewNodeUndo::capture() const {
    std::vector<Place> state;
    for (const Root& root : roots_) {
        if (root.alive.expired())
            continue;
        // Depth first, parents before their children and children in order; iterative, so that
        // no depth of tree exhausts the stack.
        std::vector<AM_ViewNode*> pending;
        for (AM_ViewNode* child = root.node->getFirstChildNode(); child != nullptr; child = child->getNextNode())
            pending.push_back(child);
        std::reverse(pending.begin(), pending.end());
        while (!pending.empty()) {
            AM_ViewNode* node = pending.back();
            pending.pop_back();
            state.push_back(Place{node, node->getParentNode(), node->getLifetime(), node->isHidden()});
            const size_t mark = pending.size();
            for (AM_ViewNode* child = node->getFirstChildNode(); child != nullptr; child = child->getNextNode())
                pending.push_back(child);
            std::reverse(pending.begin() + std::ptrdiff_t(mark), pending.end());
        }
    }
    return state;
}

bool AM_ViewNodeUndo::hasChangedSelf() {
    after_ = capture();
    haveAfter_ = true;
    return after_ != before_;
}

bool AM_ViewNodeUndo::alive(const std::vector<Place>& state) const {
    for (const Root& root : roots_)
        if (root.alive.expired())
            return false;
    return std::none_of(state.begin(), state.end(), [](const Place& p) { return p.alive.expired(); });
}

void AM_ViewNodeUndo::undo() { restore(before_); }

void AM_ViewNodeUndo::redo() {
    if (haveAfter_)
        restore(after_);
}

void AM_ViewNodeUndo::restore(const std::vector<Place>& state) {
    if (!alive(state)) {
        AM_STD::log("%s: the layers have been deleted since, nothing restored", getName().c_str());
        return;
    }
    // Nodes the state does not know (added since by other means) stay where they are: only
    // the state's nodes move, so nothing is ever taken out of a tree here.
    // Parents come before their children, so appending in state order rebuilds every chain.
    for (const Place& p : state) {
        p.node->unlink();
        if (p.node->isHidden() != p.hidden) {
            if (p.hidden)
                p.node->hide();
            else
                p.node->show();
        }
    }
    for (const Place& p : state) {
        p.parent->add(p.node);
        p.node->notifyChanged();
    }
}
