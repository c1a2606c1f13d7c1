#pragma once
// The undo entry of a complex parameter: the bytes of its value record before a gesture (a press
// or a menu command) and after it, compared when the group is committed. Undo and redo send the
// whole record through the view interface and show it on every control connected to the
// parameter. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/AM_Undo.h"

class AM_ViewMan;
struct ParamInfo;

class AM_RecordUndo : public AM_UndoEntry {
public:
    // Captures the record as the engine holds it now (nothing for a parameter that is not a
    // record or has none).
    AM_RecordUndo(AM_ViewMan* viewMan, std::string name, const ParamInfo* param);
    int32_t getParameterId() const { return id_; }
    const std::vector<uint8_t>& getBefore() const { return before_; }
    const std::vector<uint8_t>& getAfter() const { return after_; }

    // A new entry in the view manager's pending group; nothing without a view manager or record.
    static void add(AM_ViewMan* viewMan, const ParamInfo* param, const char* name = "Change Parameter");

protected:
    bool hasChangedSelf() override;
    void undo() override { restore(before_); }
    void redo() override { restore(after_); }

private:
    std::vector<uint8_t> capture() const;
    void restore(const std::vector<uint8_t>& bytes);

    AM_ViewMan* viewMan_;
    int32_t id_ = -1;
    std::vector<uint8_t> before_, after_;
};
