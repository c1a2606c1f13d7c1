#pragma once
// A node of a tree that node views list as rows: the layers and folders of a graphic stack, for
// instance. It carries what a list needs to show and edit the node (name, visibility, selection,
// folder state, icon) and tells its owner of changes through notifyChanged. The tree owns its
// nodes as any AM_Tree does. GUI thread only.
#include <cstdint>
#include <memory>

#include "foundation/AM_Tree.h"

class AM_Graphic;

class AM_ViewNode : public AM_Tree {
public:
    static constexpr int32_t kNameCapacity = 64;

    explicit AM_ViewNode(const char* name = nullptr, bool folder = false);
    ~AM_ViewNode() override = default;

    const char* getName() const override { return name_; }
    // Cut to 63 bytes without splitting a UTF-8 character; null is the empty name.
    void setName(const char* name);
    int32_t getNumChildren() const { return countChildren(); }
    AM_ViewNode* getFirstChildNode() const;
    AM_ViewNode* getNextNode() const;
    AM_ViewNode* getParentNode() const;

    // Whether lists show the node at all.
    virtual bool isListed() const { return listed_; }
    void setListed(bool listed) { listed_ = listed; }

    virtual bool isSelected() const { return selected_; }
    virtual void select() { selected_ = true; }
    virtual void deselect() { selected_ = false; }
    // This node and every node below it.
    void deselectSubtree();

    virtual bool isHidden() const { return hidden_; }
    virtual void hide() { hidden_ = true; }
    virtual void show() { hidden_ = false; }

    // The node's own icon; none for most nodes (lists then show a generic one).
    virtual const AM_Graphic* getIcon() const { return nullptr; }
    // Something about the node changed (visibility, place in the tree); counted here.
    virtual void notifyChanged() { ++changes_; }
    int32_t getChangeCount() const { return changes_; }

    virtual bool isFolder() const { return folder_; }
    virtual bool isCollapsed() const { return collapsed_; }
    virtual void collapse(bool collapsed) { collapsed_ = collapsed; }

    // Expires when the node is deleted: what keeps a node beyond its tree's lifetime (an undo step,
    // a dragged item) holds this beside the pointer and uses the pointer only while it lives.
    std::weak_ptr<const void> getLifetime() const;

    virtual bool acceptsNewName() const { return false; }
    // Gives the node a new name; false when it refuses one.
    virtual bool rename(const char* name);

private:
    char name_[kNameCapacity] = {};
    bool folder_ = false, listed_ = true, selected_ = false, hidden_ = false, collapsed_ = false;
    int32_t changes_ = 0;
    mutable std::shared_ptr<const char> lifetime_;  // made when first asked for
};
