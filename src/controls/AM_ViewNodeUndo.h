#pragma once
// One undo step of view-node trees: the place of every node under the given roots (parent and
// order) and whether it is hidden, taken before a move, a drop or a stroke of eye painting and
// again when the step is committed. Undo and redo put every node the state holds back where it
// says (a node dropped in from another tree is one of the roots: it goes back there); nodes added
// since by other means stay where they are. The step owns no node. When a root or a node has
// been deleted in the meantime nothing is restored and one log line says so. GUI thread only.
#include <memory>
#include <string>
#include <vector>

#include "gui/AM_Undo.h"

class AM_ViewNode;

class AM_ViewNodeUndo : public AM_UndoEntry {
public:
    // The roots' children and everything below them; a null root is passed over.
    AM_ViewNodeUndo(std::string name, std::vector<AM_ViewNode*> roots);

protected:
    bool hasChangedSelf() override;
    void undo() override;
    void redo() override;

private:
    struct Place {
        AM_ViewNode* node;
        AM_ViewNode* parent;
        std::weak_ptr<const void> alive;
        bool hidden;
        bool operator==(const Place& other) const {
            return node == other.node && parent == other.parent && hidden == other.hidden;
        }
    };
    struct Root {
        AM_ViewNode* node;
        std::weak_ptr<const void> alive;
    };

    std::vector<Place> capture() const;
    bool alive(const std::vector<Place>& state) const;
    void restore(const std::vector<Place>& state);

    std::vector<Root> roots_;
    std::vector<Place> before_, after_;
    bool haveAfter_ = false;
};
