#include "foundation/AM_Tree.h"

#include <cstring>

namespace {

bool namesEqual(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

bool prefixEqual(const char* nodeName, const char* name, size_t length) {
    return nodeName != nullptr && std::strncmp(nodeName, name, length) == 0;
}

}  // namespace

AM_Tree::~AM_Tree() {
    // Cut the node out where a neighbour still points to it: with this node the rest of the chain
    // goes too, so the previous sibling becomes the last one (or the parent loses all children).
    if (previous_ != nullptr) {
        if (previous_->next_ == this)
            previous_->next_ = nullptr;
    } else if (parent_ != nullptr && parent_->firstChild_ == this) {
        parent_->firstChild_ = nullptr;
    }
    AM_Tree* child = firstChild_;
    firstChild_ = nullptr;
    deleteChain(child);
    AM_Tree* next = next_;
    next_ = nullptr;
    if (next != nullptr)
        next->previous_ = nullptr;
    deleteChain(next);
    // ~AM_Object then leaves the host.
}

// Sibling chains can be long (editor control trees); walking them in a loop keeps the stack flat.
void AM_Tree::deleteChain(AM_Tree* first) {
    AM_Tree* node = first;
    while (node != nullptr) {
        AM_Tree* after = node->next_;
        node->next_ = nullptr;
        node->previous_ = nullptr;
        if (after != nullptr)
            after->previous_ = nullptr;
        delete node;
        node = after;
    }
}

void AM_Tree::setHost(AM_ObjectHost* host) {
    // Node, its subtree, then the next sibling, which stops the walk when it already has the host;
    // the sibling chain is walked in a loop, only the depth of the tree nests calls.
    for (AM_Tree* node = this; node != nullptr && node->host_ != host; node = node->next_) {
        node->AM_Object::setHost(host);
        if (node->firstChild_ != nullptr)
            node->firstChild_->setHost(host);
    }
}

const char* AM_Tree::getName() const { return "Tree Object"; }

void AM_Tree::addSibling(AM_Tree* node) {
    if (node == nullptr || node == this)
        return;
    AM_Tree* last = this;
    while (last->next_ != nullptr)
        last = last->next_;
    last->next_ = node;
    node->previous_ = last;
    node->parent_ = last->parent_;
    if (last->host_ != nullptr)
        node->setHost(last->host_);
}

void AM_Tree::add(AM_Tree* child) {
    if (child == nullptr || child == this)
        return;
    if (firstChild_ != nullptr) {
        firstChild_->addSibling(child);
        return;
    }
    firstChild_ = child;
    child->parent_ = this;
    if (host_ != nullptr)
        child->setHost(host_);
}

int32_t AM_Tree::countChildren() const {
    int32_t count = 0;
    for (const AM_Tree* node = firstChild_; node != nullptr; node = node->next_)
        ++count;
    return count;
}

AM_Tree* AM_Tree::findByName(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (AM_Tree* node = this; node != nullptr; node = node->next_) {
        if (namesEqual(node->getName(), name))
            return node;
        if (node->firstChild_ != nullptr)
            if (AM_Tree* found = node->firstChild_->AM_Tree::findByName(name))
                return found;
    }
    return nullptr;
}

AM_Tree* AM_Tree::findByNamePrefix(const char* name, int32_t length) {
    if (name == nullptr)
        return nullptr;
    const size_t n = length > 0 ? static_cast<size_t>(length) : std::strlen(name);
    for (AM_Tree* node = this; node != nullptr; node = node->next_) {
        if (prefixEqual(node->getName(), name, n))
            return node;
        if (node->firstChild_ != nullptr)
            if (AM_Tree* found = node->firstChild_->AM_Tree::findByNamePrefix(name, static_cast<int32_t>(n)))
                return found;
    }
    return nullptr;
}

AM_Tree* AM_Tree::getRoot() {
    AM_Tree* node = this;
    for (;;) {
        if (node->parent_ != nullptr)
            node = node->parent_;
        else if (node->previous_ != nullptr)
            node = node->previous_;
        else
            return node;
    }
}

void AM_Tree::unlink() {
    if (previous_ != nullptr)
        previous_->next_ = next_;
    else if (parent_ != nullptr && parent_->firstChild_ == this)
        parent_->firstChild_ = next_;
    if (next_ != nullptr)
        next_->previous_ = previous_;
    previous_ = nullptr;
    next_ = nullptr;
    parent_ = nullptr;
}

void AM_Tree::insertBefore(AM_Tree* target) {
    if (target == nullptr || target == this)
        return;
    unlink();
    previous_ = target->previous_;
    next_ = target;
    parent_ = target->parent_;
    if (previous_ != nullptr)
        previous_->next_ = this;
    else if (parent_ != nullptr)
        parent_->firstChild_ = this;
    target->previous_ = this;
}

void AM_Tree::moveToFront() {
    while (previous_ != nullptr) {
        AM_Tree* moved = previous_;
        // Take the previous sibling out ...
        previous_ = moved->previous_;
        if (previous_ != nullptr)
            previous_->next_ = this;
        else if (parent_ != nullptr)
            parent_->firstChild_ = this;
        // ... and put it back directly after this node.
        moved->previous_ = this;
        moved->next_ = next_;
        if (next_ != nullptr)
            next_->previous_ = moved;
        next_ = moved;
    }
}
