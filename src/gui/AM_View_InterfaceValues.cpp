// The value road from the editor to the engine: parameters set by controls, gestures, texts.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_PortRecord.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

// Takes a change through its side effects in order: page selection, preset name, list of recent
// parameters, then the other controls connected to the same id. A null value or unknown id is
// logged and changes nothing.
void AM_View_Interface::view_setParameter(int32_t id, const float* value) {
    if (value == nullptr) {
        AM_STD::log("view_setParameter with NULL value");
        return;
    }
    if (id < 0 || id >= getNumAllParameters() || getParamInfo(id, false) == nullptr) {
        AM_STD::log("view_setParameter with paramID %d", id);
        return;
    }
    const ParamInfo* changed = getParamInfo(id, false);
    // The value of a kComplex parameter need not be a float: setStringParameter() passes
    // characters through this pointer. It must not be read as a number here or in the port loop.
    if (changed->kind() != AM_ParamType::kComplex)
        pageParameterChanged(id, value);
    if ((changed->flags & AM_ParamFlag::kRereadAll) != 0 && viewMan_ != nullptr)
        viewMan_->refreshPresetName();
    // Erasing first keeps each id once, with the newest in front: 3 set on 5, 3, 8 gives 3, 5, 8.
    // The list is cut at 10.
    std::erase(recent_, id);
    recent_.insert(recent_.begin(), id);
    if (recent_.size() > 10)
        recent_.resize(10);
    // The table is flat, with kConnectionsPerParameter slots per id, so parameter 2 starts at
    // twice that number. An id beyond its end has no controls to tell.
    if (size_t(id + 1) * kConnectionsPerParameter > connections_.size())
        return;
    // A copy, because setPortValue() can make a control change connections_ while the loop runs.
    const std::vector<AM_PortRecord*> slots(connections_.begin() + std::ptrdiff_t(id) * kConnectionsPerParameter,
                                            connections_.begin() + std::ptrdiff_t(id + 1) * kConnectionsPerParameter);
    const ParamInfo* info = getParamInfo(id, false);
    const bool complex = info->kind() == AM_ParamType::kComplex;
    for (AM_PortRecord* port : slots) {
        // Leaving out the sending port keeps a control from getting its own change back; leaving
        // out ports that already hold the value ends repeated updates.
        if (port == nullptr || port->owner == nullptr || port == sendingPort_ || complex || port->value == *value)
            continue;
        // The slot may have been cleared by an earlier control's reaction.
        const auto first = connections_.begin() + std::ptrdiff_t(id) * kConnectionsPerParameter;
        if (std::find(first, first + kConnectionsPerParameter, port) == first + kConnectionsPerParameter)
            continue;
        port->owner->setPortValue(port->portIndex, value);
    }
}

void AM_View_Interface::setGesture(int32_t, int32_t) {}

// Here maxValue is the text's size in bytes with its zero: 32 keeps up to 31 bytes, and anything
// below 1 leaves an empty text. The buffer lives only for this call.
void AM_View_Interface::setStringParameter(const ParamInfo* info, const char* text) {
    if (info == nullptr || text == nullptr)
        return;
    const size_t capacity = info->maxValue >= 1.0f ? size_t(info->maxValue) : 1;
    std::vector<char> copy(capacity, '\0');
    // Copies one byte less than the buffer holds, so the last stays zero from the vector's
    // initialisation.
    std::strncpy(copy.data(), text, capacity - 1);
    view_setParameter(info->ParamID, reinterpret_cast<const float*>(copy.data()));
}

bool AM_View_Interface::parameterMouseDown(int32_t, uint32_t) { return false; }

// Index 0 is the parameter set last; -1 is returned beyond the stored ones.
int32_t AM_View_Interface::getRecent(int32_t k) const {
    return k >= 0 && size_t(k) < recent_.size() ? recent_[size_t(k)] : -1;
}

AM_InterComObject* AM_View_Interface::getInterComObject() {
    AM_AudioMan* audioMan = getAudioMan();
    return audioMan != nullptr ? audioMan->getInterCom() : nullptr;
}

// Unlike getStateInfo(), this leaves SelMod alone and keeps trailing zeros, so the bytes are
// exactly those the engine counted.
std::vector<uint8_t> AM_View_Interface::getStateBytes() {
    AM_AudioMan* audioMan = getAudioMan();
    if (audioMan == nullptr)
        return {};
    int32_t size = 0;
    const char* text = audioMan->getStateInfo(&size, 1, nullptr);
    if (text == nullptr || size <= 0)
        return {};
    return std::vector<uint8_t>(text, text + size);
}

bool AM_View_Interface::setStateBytes(const std::vector<uint8_t>& state) {
    AM_AudioMan* audioMan = getAudioMan();
    if (audioMan == nullptr || state.empty())
        return false;
    // The refresh below does not depend on the result, and it covers every connected parameter
    // that has a value, including kinds setStateInfo() leaves out.
    const bool ok = audioMan->setStateInfo(reinterpret_cast<const char*>(state.data()), int32_t(state.size()), 1);
    // Every control shows the restored values.
    for (int32_t id = 0, n = getNumAllParameters(); id < n; ++id)
        if (hasConnection(id))
            if (const float* value = getValuePointer(id))
                extern_setParameter(id, value, false);
    return ok;
}
