#pragma once
// Tree node under AM_Object: parent, sibling and child links, owning its first child and its
// next sibling. Base of audio objects, GUI objects, value formatters and the wavetable folder
// tree. Not thread-safe: a tree is used by one thread at a time.
//
// Ownership: deleting a node deletes its whole subtree and every later sibling, so a child chain
// goes with its first node. To delete a single node and keep its later siblings, unlink() it
// first. A node deleted while still linked is cut out of its chain at that point (its previous
// sibling, or its parent for a first child, no longer points to it), so no link dangles.
// Subclasses must not delete children or siblings themselves: this destructor does it after the
// subclass destructor has run.
#include <cstdint>

#include "foundation/AM_Object.h"

class AM_Tree : public AM_Object {
public:
    AM_Tree() = default;
    explicit AM_Tree(uint32_t categoryMask) : AM_Object(categoryMask) {}
    ~AM_Tree() override;

    // Moves this node, its subtree and every later sibling to the host; nothing happens when the
    // host is already this node's.
    void setHost(AM_ObjectHost* host) override;
    const char* getName() const override;

    // Appends the node at the end of this node's sibling chain, under the same parent, and gives
    // it this node's host when there is one.
    virtual void addSibling(AM_Tree* node);
    // Appends a child; children keep the order in which they were added.
    virtual void add(AM_Tree* child);
    virtual int32_t countChildren() const;
    // Depth-first from this node: the node, its subtree, then its later siblings and theirs.
    virtual AM_Tree* findByName(const char* name);
    // The same walk; a node matches when the first length characters of its name equal those of
    // name (length 0: the length of name).
    virtual AM_Tree* findByNamePrefix(const char* name, int32_t length);

    // The first node of the top-level chain that this node belongs to.
    AM_Tree* getRoot();
    // Moves this node directly before target, under target's parent. Host links stay as they are.
    void insertBefore(AM_Tree* target);
    // Makes this node the first child of its parent; the other children keep their order.
    void moveToFront();
    // Takes this node (with its subtree) out of its chain and away from its parent; its later
    // siblings stay where they are.
    void unlink();

    AM_Tree* getParent() const { return parent_; }
    AM_Tree* getFirstChild() const { return firstChild_; }
    AM_Tree* getNextSibling() const { return next_; }
    AM_Tree* getPreviousSibling() const { return previous_; }

protected:
    AM_Tree* previous_ = nullptr;
    AM_Tree* next_ = nullptr;
    AM_Tree* parent_ = nullptr;
    AM_Tree* firstChild_ = nullptr;

private:
    static void deleteChain(AM_Tree* first);
};
