/*
 * Implements the node's fixed-size name, its lifetime token, the typed steps through the tree and
 * the deselection of a whole subtree. The typed steps give null when the neighbour is not an
 * AM_ViewNode, just as when there is none.
 */
#include "render/AM_ViewNode.h"

#include <cstring>
#include <vector>

AM_ViewNode::AM_ViewNode(const char* name, bool folder) : folder_(folder) { setName(name); }

void AM_ViewNode::setName(const char* name) {
    if (name == nullptr) {
        name_[0] = '\0';
        return;
    }
    size_t n = strnlen(name, sizeof(name_) - 1);
    // Never end inside a UTF-8 sequence: drop continuation bytes and the lead byte they follow.
    if (n == sizeof(name_) - 1 && name[n] != '\0') {
        // With 62 ASCII bytes and then a two-byte character, n starts at 63 on the continuation
        // byte and steps back to 62, the lead byte, which is then overwritten by the terminator.
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0u) == 0x80u)
            --n;
    }
    std::memcpy(name_, name, n);
    name_[n] = '\0';
}

std::weak_ptr<const void> AM_ViewNode::getLifetime() const {
    if (lifetime_ == nullptr)
        lifetime_ = std::make_shared<const char>('\0');
    return lifetime_;
}

AM_ViewNode* AM_ViewNode::getFirstChildNode() const { return dynamic_cast<AM_ViewNode*>(getFirstChild()); }
AM_ViewNode* AM_ViewNode::getNextNode() const { return dynamic_cast<AM_ViewNode*>(getNextSibling()); }
AM_ViewNode* AM_ViewNode::getParentNode() const { return dynamic_cast<AM_ViewNode*>(getParent()); }

void AM_ViewNode::deselectSubtree() {
    deselect();
    // Iterative, so that no depth of tree can exhaust the stack.
    std::vector<AM_Tree*> pending{getFirstChild()};
    // Starts at the first child, so siblings of this node are left alone. Nodes of other types are
    // not deselected, but their children are still visited.
    while (!pending.empty()) {
        AM_Tree* node = pending.back();
        pending.pop_back();
        if (node == nullptr)
            continue;
        pending.push_back(node->getNextSibling());
        pending.push_back(node->getFirstChild());
        if (auto* viewNode = dynamic_cast<AM_ViewNode*>(node))
            viewNode->deselect();
    }
}

bool AM_ViewNode::rename(const char* name) {
    if (!acceptsNewName())
        return false;
    setName(name);
    notifyChanged();
    return true;
}
