/*
 * Records gestures as groups of entries and steps back and forth through them. The parameter and
 * state entries read their value when they are built and again when hasChanged runs during the
 * commit, so they must be created before the edit they cover. addUndo collects entries, commitUndo
 * turns them into a group if something changed, and undo and redo move position_ by one group,
 * leaving it alone when an entry refuses. Both kinds of entry reach their data through the view
 * interface, which they look up from the view manager each time.
 */
#include "gui/AM_Undo.h"

#include <algorithm>
#include <iterator>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

void AM_UndoEntry::addChild(std::unique_ptr<AM_UndoEntry> child) {
    if (child != nullptr)
        children_.push_back(std::move(child));
}

bool AM_UndoEntry::hasChanged() {
    // Every entry is asked, so that each one takes its value after the gesture.
    bool changed = hasChangedSelf();
    for (auto& child : children_)
        changed = child->hasChanged() || changed;
    return changed;
}

namespace {

// Undoes the entries last first, or redoes them in order, and answers true; when one refuses,
// restores those already done the other way, the last done first, and answers false.
bool restoreAllOrNone(std::vector<std::unique_ptr<AM_UndoEntry>>& entries, bool undoing) {
    const size_t n = entries.size();
    const auto at = [&](size_t k) -> AM_UndoEntry& { return *entries[undoing ? n - 1 - k : k]; };
    for (size_t k = 0; k < n; ++k) {
        if (undoing ? at(k).undoAll() : at(k).redoAll())
            continue;
        // k is the step that refused, so the loop starts one below it. With three entries undone,
        // at(0) is entry 2; if entry 1 refuses at k = 1, only entry 2 is redone and entry 0 is
        // never touched.
        while (k-- > 0)
            undoing ? at(k).redoAll() : at(k).undoAll();
        return false;
    }
    return true;
}

}  // namespace

bool AM_UndoEntry::undoAll() {
    // Children go first because redoAll restores them last. If they refuse, restoreAllOrNone has
    // already put them back, so nothing is left to repair here.
    if (!restoreAllOrNone(children_, true))
        return false;
    if (tryUndo())
        return true;
    restoreAllOrNone(children_, false);
    return false;
}

bool AM_UndoEntry::redoAll() {
    if (!tryRedo())
        return false;
    if (restoreAllOrNone(children_, false))
        return true;
    // The children are back as they were by now; only this entry's own redo still has to be
    // reversed.
    tryUndo();
    return false;
}

void AM_UndoStack::addUndo(std::unique_ptr<AM_UndoEntry> entry) {
    if (entry == nullptr) {
        AM_STD::logString("AM_ViewMan::addUndo: no undo entry");
        return;
    }
    if (restoring_)
        return;  // an entry made while a group is being restored would record the restore itself
    pending_.push_back(std::move(entry));
}

void AM_UndoStack::commitUndo() {
    wheelUndoFlag_ = false;
    if (pending_.empty())
        return;
    Group group;
    group.swap(pending_);
    bool changed = false;
    for (auto& entry : group)
        changed = entry->hasChanged() || changed;
    if (!changed)
        return;
    // This runs only once a change is certain, so a gesture that changed nothing keeps the groups
    // that can be redone.
    groups_.erase(groups_.begin() + position_, groups_.end());
    groups_.push_back(std::move(group));
    if (int32_t(groups_.size()) > kMaximumGroups)
        groups_.erase(groups_.begin());
    position_ = int32_t(groups_.size());
}

bool AM_UndoStack::undo() {
    commitUndo();
    if (!canUndo() || restoring_)
        return false;
    // While this is set, addUndo drops new entries. The pending group therefore stays empty, and a
    // nested commit cannot change groups_ while the reference below is in use.
    restoring_ = true;
    Group& group = groups_[size_t(position_ - 1)];
    const bool done = restoreAllOrNone(group, true);
    restoring_ = false;
    if (!done) {
        AM_STD::logFormat("\"{}\" was not undone; the undo history stays where it was.", group.front()->getName());
        return false;
    }
    --position_;
    return true;
}

bool AM_UndoStack::redo() {
    commitUndo();
    if (!canRedo() || restoring_)
        return false;
    restoring_ = true;
    Group& group = groups_[size_t(position_)];
    const bool done = restoreAllOrNone(group, false);
    restoring_ = false;
    if (!done) {
        AM_STD::logFormat("\"{}\" was not redone; the undo history stays where it was.", group.front()->getName());
        return false;
    }
    ++position_;
    return true;
}

std::string AM_UndoStack::getUndoName(int32_t k) const {
    // With position_ at 3, k = 0 gives group 2, the next to be undone, and k = 2 gives group 0.
    const int32_t index = position_ - 1 - k;
    if (k < 0 || index < 0 || index >= int32_t(groups_.size()) || groups_[size_t(index)].empty())
        return {};
    return groups_[size_t(index)].front()->getName();
}

void AM_UndoStack::clear() {
    pending_.clear();
    groups_.clear();
    position_ = 0;
    wheelUndoFlag_ = false;
}

// ---- entries of the editor

AM_ViewControl_ParameterUndo::AM_ViewControl_ParameterUndo(AM_ViewMan* viewMan, std::string name, const ParamInfo* param,
                                                           AM_ViewControl*)
    : AM_UndoEntry(std::move(name)), viewMan_(viewMan), id_(param != nullptr ? param->ParamID : -1) {
    before_ = after_ = current();
}

float AM_ViewControl_ParameterUndo::current() const {
    AM_View_Interface* vi = viewMan_ != nullptr ? viewMan_->getViewInterface() : nullptr;
    // An entry without a parameter reads 0.0 both times, so it never counts as changed.
    return vi != nullptr && id_ >= 0 ? vi->getParameterValue(id_, false) : 0.0f;
}

bool AM_ViewControl_ParameterUndo::hasChangedSelf() {
    after_ = current();
    return after_ != before_;
}

void AM_ViewControl_ParameterUndo::restore(float value) {
    AM_View_Interface* vi = viewMan_ != nullptr ? viewMan_->getViewInterface() : nullptr;
    if (vi == nullptr || id_ < 0)
        return;
    vi->setGesture(id_, 1);
    vi->view_setParameter(id_, &value);
    vi->setGesture(id_, 0);
}

AM_ViewControl_StateUndo::AM_ViewControl_StateUndo(AM_ViewMan* viewMan, std::string name, AM_ViewControl*)
    : AM_UndoEntry(std::move(name)), viewMan_(viewMan) {
    before_ = after_ = capture();
}

std::vector<uint8_t> AM_ViewControl_StateUndo::capture() const {
    AM_View_Interface* vi = viewMan_ != nullptr ? viewMan_->getViewInterface() : nullptr;
    return vi != nullptr ? vi->getStateBytes() : std::vector<uint8_t>{};
}

bool AM_ViewControl_StateUndo::hasChangedSelf() {
    after_ = capture();
    return after_ != before_;
}

void AM_ViewControl_StateUndo::restore(const std::vector<uint8_t>& state) {
    AM_View_Interface* vi = viewMan_ != nullptr ? viewMan_->getViewInterface() : nullptr;
    // An empty state means that nothing was captured, and it is not written back.
    if (vi != nullptr && !state.empty())
        vi->setStateBytes(state);
}
