#include "controls/AM_ViewNodeUndo.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/AM_Log.h"
#include "render/AM_ViewNode.h"

AM_ViewNodeUndo::AM_ViewNodeUndo(std::string name, std::vector<AM_ViewNode*> roots) : AM_UndoEntry(std::move(name)) {
    for (AM_ViewNode* root : roots)
        if (root != nullptr && std::none_of(roots_.begin(), roots_.end(), [&](const Root& r) { return r.node == root; }))
            roots_.push_back(Root{root, root->getLifetime()});
    before_ = capture();
}

AM_ViewNodeUndo::~AM_ViewNodeUndo() {
    // A node this step took out and never put back belongs to no tree any more.
    for (AM_ViewNode* node : detached_)
        delete node;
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
    std::unordered_set<const AM_ViewNode*> wanted;
    for (const Place& p : state)
        wanted.insert(p.node);
    // Nodes the trees hold now that the state does not know leave them (they came with a drop),
    // each with what lies below it.
    auto isRoot = [&](const AM_ViewNode* node) {
        return std::any_of(roots_.begin(), roots_.end(), [&](const Root& r) { return r.node == node; });
    };
    for (const Place& p : capture())
        if (wanted.count(p.node) == 0 && (wanted.count(p.parent) != 0 || isRoot(p.parent))) {
            p.node->unlink();
            detached_.push_back(p.node);
        }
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
        detached_.erase(std::remove(detached_.begin(), detached_.end(), p.node), detached_.end());
    }
}
