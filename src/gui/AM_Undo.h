#pragma once
// The editor's undo history. Entries (a parameter's value, a module's state) gather in a pending
// group while a gesture lasts; committing keeps the group when one of its entries changed and
// drops it otherwise. The history holds the newest 100 groups; committing after an undo drops the
// groups that could have been redone. GUI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AM_UndoEntry {
public:
    explicit AM_UndoEntry(std::string name) : name_(std::move(name)) {}
    virtual ~AM_UndoEntry() = default;
    AM_UndoEntry(const AM_UndoEntry&) = delete;
    AM_UndoEntry& operator=(const AM_UndoEntry&) = delete;

    const std::string& getName() const { return name_; }
    // Entries restored together with this one (redone after it, undone before it).
    void addChild(std::unique_ptr<AM_UndoEntry> child);

    // Whether the captured value differs from the current one (asked when the group is committed;
    // an entry may take its "after" value here).
    virtual bool hasChanged();
    // Restores the entry and its children; false, with all of them as they were, when one of
    // them refused.
    bool undoAll();
    bool redoAll();

protected:
    virtual bool hasChangedSelf() { return false; }
    virtual void undo() {}
    virtual void redo() {}
    // An entry whose store can refuse a restore for now (a library another connection holds)
    // overrides these: false when it restored nothing, with a log line of why.
    virtual bool tryUndo() {
        undo();
        return true;
    }
    virtual bool tryRedo() {
        redo();
        return true;
    }

private:
    std::string name_;
    std::vector<std::unique_ptr<AM_UndoEntry>> children_;
};

class AM_ViewControl;
class AM_ViewMan;
struct ParamInfo;

// A parameter's value before a gesture: changed when the value differs at commit; undo and redo
// set it through the view interface between a begin and an end gesture, so that the engine, the
// host and every connected control follow.
class AM_ViewControl_ParameterUndo : public AM_UndoEntry {
public:
    // The control is not kept: the connected ports are refreshed through the view interface.
    AM_ViewControl_ParameterUndo(AM_ViewMan* viewMan, std::string name, const ParamInfo* param, AM_ViewControl* control = nullptr);
    int32_t getParameterId() const { return id_; }
    float getBefore() const { return before_; }
    float getAfter() const { return after_; }

protected:
    bool hasChangedSelf() override;
    void undo() override { restore(before_); }
    void redo() override { restore(after_); }

private:
    float current() const;
    void restore(float value);

    AM_ViewMan* viewMan_;
    int32_t id_ = -1;
    float before_ = 0.0f, after_ = 0.0f;
};

// The state of the instrument (every module) before a gesture, for parameters whose change
// re-reads everything.
class AM_ViewControl_StateUndo : public AM_UndoEntry {
public:
    AM_ViewControl_StateUndo(AM_ViewMan* viewMan, std::string name, AM_ViewControl* root = nullptr);

protected:
    bool hasChangedSelf() override;
    void undo() override { restore(before_); }
    void redo() override { restore(after_); }

private:
    std::vector<uint8_t> capture() const;
    void restore(const std::vector<uint8_t>& state);

    AM_ViewMan* viewMan_;
    std::vector<uint8_t> before_, after_;
};

class AM_UndoStack {
public:
    static constexpr int32_t kMaximumGroups = 100;

    // Into the pending group (the first entry opens it); owned from then on. Null is ignored.
    void addUndo(std::unique_ptr<AM_UndoEntry> entry);
    // Closes the pending group: kept when an entry changed, else discarded. Clears the wheel mark.
    void commitUndo();
    void finishUndo() { commitUndo(); }
    bool hasPendingUndo() const { return !pending_.empty(); }

    // Undo restores a group's entries in reverse order, redo in order. A pending group is
    // committed first. False when there was nothing to do, or when an entry refused: the group's
    // entries are then put back as they were and the history stays where it was.
    bool undo();
    bool redo();
    bool canUndo() const { return position_ > 0; }
    bool canRedo() const { return position_ < int32_t(groups_.size()); }
    // The name of the group k steps back from the next undo (k = 0 is the next undo), the first
    // entry's name; empty when there is none.
    std::string getUndoName(int32_t k) const;
    int32_t getGroupCount() const { return int32_t(groups_.size()); }

    // Set by a control after its first wheel step has pushed an entry, so that the further
    // steps of the gesture join the same group.
    bool getWheelUndoFlag() const { return wheelUndoFlag_; }
    void setWheelUndoFlag(bool set) { wheelUndoFlag_ = set; }

    void clear();

private:
    using Group = std::vector<std::unique_ptr<AM_UndoEntry>>;
    std::vector<Group> groups_;
    int32_t position_ = 0;  // groups before it can be undone, from it on redone
    Group pending_;
    bool wheelUndoFlag_ = false;
    bool restoring_ = false;  // undo and redo do not record what they restore
};
