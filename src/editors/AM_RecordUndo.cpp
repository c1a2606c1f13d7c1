/*
 * Stores a complex parameter's record as bytes before and after an edit and sends either copy back
 * on undo or redo. The entry has to be created before the edit, because its constructor takes the
 * "before" copy; the "after" copy is taken when the entry is asked whether it changed.
 */
#include "editors/AM_RecordUndo.h"

#include <algorithm>
#include <cstring>

#include "editors/AM_EditorSupport.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

AM_RecordUndo::AM_RecordUndo(AM_ViewMan* viewMan, std::string name, const ParamInfo* param)
    : AM_UndoEntry(std::move(name)), viewMan_(viewMan), id_(param != nullptr ? param->ParamID : -1) {
    // Both copies start equal, so until hasChangedSelf runs a redo would send the old bytes.
    before_ = after_ = capture();
}

void AM_RecordUndo::add(AM_ViewMan* viewMan, const ParamInfo* param, const char* name) {
    if (viewMan == nullptr || param == nullptr || param->kind() != AM_ParamType::kComplex)
        return;
    viewMan->addUndo(new AM_RecordUndo(viewMan, name, param));
}

// Returns a copy, so later changes to the engine's record do not reach it. A null parameter gave
// id -1 and yields an empty result.
std::vector<uint8_t> AM_RecordUndo::capture() const {
    AM_View_Interface* vi = viewMan_ != nullptr ? viewMan_->getViewInterface() : nullptr;
    if (vi == nullptr || id_ < 0)
        return {};
    size_t size = 0;
    const void* record = vi->getValueRecord(id_, size);
    if (record == nullptr || size == 0)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(record);
    return std::vector<uint8_t>(bytes, bytes + size);
}

bool AM_RecordUndo::hasChangedSelf() {
    // More than a query: this refresh supplies the bytes that redo sends.
    after_ = capture();
    return after_ != before_;
}

void AM_RecordUndo::restore(const std::vector<uint8_t>& bytes) {
    AM_View_Interface* vi = viewMan_ != nullptr ? viewMan_->getViewInterface() : nullptr;
    const ParamInfo* info = vi != nullptr && id_ >= 0 ? vi->getParamInfo(id_, false) : nullptr;
    // An empty capture means there was no record, so nothing is sent.
    if (info == nullptr || bytes.empty())
        return;
    // The engine reads the parameter's whole capacity: the buffer is never shorter than that.
    std::vector<uint8_t> buffer(std::max({AM_EditorSupport::recordCapacity(info), bytes.size(), sizeof(float)}), 0);
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    const auto* value = reinterpret_cast<const float*>(buffer.data());
    // The 1 and 0 calls bracket the change as a single gesture.
    vi->setGesture(id_, 1);
    vi->view_setParameter(id_, value);
    vi->setGesture(id_, 0);
    // The view road does not pass records on to the other ports: tell every connected control.
    vi->extern_setParameter(id_, value, false);
}
