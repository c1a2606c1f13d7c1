/*
 * Moves whole value records between the editors and the engine, and holds small helpers for the
 * info line, property ranges and random numbers. A send starts from the engine's current record,
 * lays the editor's bytes over it and passes the result through the control's port. While that
 * call runs, the buffer's address is kept in a file-wide pointer, by which a control can recognise
 * its own value coming back.
 */
#include "editors/AM_EditorSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "engine/voices/AM_SharedRandom.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

namespace AM_EditorSupport {

namespace {

// Non-null only while sendRecord is inside setNormalisedValue.
const float* g_ownSend = nullptr;
uint32_t g_runtimeSeed = 1;

AM_View_Interface* viewInterfaceOf(const AM_ViewControl& control) {
    AM_ViewMan* viewMan = control.getViewMan();
    return viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
}

}  // namespace

size_t recordCapacity(const ParamInfo* info) {
    // The range is checked before the cast, because converting NaN or an oversized float to size_t
    // is undefined. A maximum of 512 gives 512 bytes, and 0.5 gives 0.
    if (info == nullptr || info->kind() != AM_ParamType::kComplex || !std::isfinite(info->maxValue) || info->maxValue < 1.0f ||
        info->maxValue > float(kMaximumRecord))
        return 0;
    return size_t(info->maxValue);
}

size_t readRecord(const AM_ViewControl& control, int32_t port, std::span<uint8_t> out) {
    const AM_PortRecord* record = control.getPort(port);
    AM_View_Interface* vi = viewInterfaceOf(control);
    if (record == nullptr || record->param == nullptr || vi == nullptr || recordCapacity(record->param) == 0)
        return 0;
    size_t size = 0;
    const void* data = vi->getValueRecord(record->param->ParamID, size);
    if (data == nullptr)
        return 0;
    // The smallest of three limits, so neither buffer is overrun: an engine record of 600 bytes,
    // an `out` of 1024 and a capacity of 512 copy 512.
    const size_t count = std::min({size, out.size(), recordCapacity(record->param)});
    std::memcpy(out.data(), data, count);
    return count;
}

bool sendRecord(AM_ViewControl& control, int32_t port, std::span<const uint8_t> data, size_t minimumSize) {
    const AM_PortRecord* record = control.getPort(port);
    const size_t capacity = record != nullptr ? recordCapacity(record->param) : 0;
    if (record == nullptr || record->param == nullptr)
        return false;
    if (capacity == 0 || capacity < minimumSize) {
        AM_STD::log("%s: parameter %s holds %.0f bytes, the editor needs %d: nothing sent", control.getName(),
                    std::string(record->param->shortNameText()).c_str(), double(record->param->maxValue), int(minimumSize));
        return false;
    }
    // The control base reads a port's value as a number too: never fewer bytes than one float.
    std::vector<uint8_t> buffer(std::max(capacity, sizeof(float)), 0);
    // Has to precede the copy of `data`, which would otherwise be overwritten. Bytes that neither
    // the engine nor the editor supplies stay zero.
    readRecord(control, port, buffer);
    std::memcpy(buffer.data(), data.data(), std::min(data.size(), capacity));
    const auto* value = reinterpret_cast<const float*>(buffer.data());
    // Saved and put back rather than cleared, so that a send started from within another send
    // leaves the outer one recognisable afterwards.
    const float* outer = g_ownSend;
    g_ownSend = value;
    control.setNormalisedValue(port, value);
    g_ownSend = outer;
    return true;
}

bool isOwnSend(const float* value) { return value != nullptr && value == g_ownSend; }

void showInfo(AM_ViewControl& control, const char* title, const char* text) {
    AM_ViewMan* viewMan = control.getViewMan();
    if (viewMan == nullptr)
        return;
    AM_InfoLine& line = viewMan->getInfoLine(0);
    line.source = &control;
    std::snprintf(line.name, sizeof(line.name), "%s", title);
    // snprintf cuts longer text to the field and still terminates it.
    std::snprintf(line.value, sizeof(line.value), "%s", text);
    viewMan->setInfoValue(0, line.flag);
}

void clampProperty(const AM_ViewControl& control, const iView_PropertyInterface::Descriptor& entry) {
    if (entry.value == nullptr)
        return;
    if (entry.kind == iView_PropertyInterface::kFloat) {
        float& v = *static_cast<float*>(entry.value);
        // std::clamp would let NaN through, since its comparisons are all false, so non-finite
        // values take the default instead. NaN also differs from any result, so that replacement
        // is logged too.
        const float clamped = std::isfinite(v) ? std::clamp(v, entry.minimum, entry.maximum) : entry.defaultValue;
        if (clamped != v)
            AM_STD::log("%s: %s %f is out of range, set to %f", control.getName(), entry.name, double(v), double(clamped));
        v = clamped;
    } else if (entry.kind == iView_PropertyInterface::kInteger) {
        int32_t& v = *static_cast<int32_t*>(entry.value);
        const int32_t clamped = std::clamp(v, int32_t(entry.minimum), int32_t(entry.maximum));
        if (clamped != v)
            AM_STD::log("%s: %s %d is out of range, set to %d", control.getName(), entry.name, int(v), int(clamped));
        v = clamped;
    }
}

float sharedRandom() { return AM_SharedRandom::next() + 1.0f; }

int32_t runtimeRandom() {
    // Unsigned arithmetic wraps modulo 2^32 by definition. From seed 1 the state becomes 2745024,
    // and its bits 16 to 30 give 41 as the first number.
    g_runtimeSeed = g_runtimeSeed * 214013u + 2531011u;
    return int32_t((g_runtimeSeed >> 16) & 0x7FFFu);
}

void seedRuntimeRandom(uint32_t seed) { g_runtimeSeed = seed; }

}  // namespace AM_EditorSupport
