/*
 * Passes what the editor sets on to a real engine and keeps a record of it for tests. Numbers,
 * texts and raw blocks go to separate lists, and the base class is told last, when the engine
 * already holds the new value.
 */
#include "guisupport/EngineViewInterface.h"

#include <algorithm>
#include <cstring>

#include "engine/objects/ParamInfo.h"

namespace vexa_test {

EngineViewInterface::EngineViewInterface(AM_OfflineRender& offline) : AM_View_Interface(&offline.engine()), offline_(offline) {}

void EngineViewInterface::view_setParameter(int32_t id, const float* value) {
    const ParamInfo* info = value != nullptr ? getParamInfo(id, false) : nullptr;
    if (info != nullptr) {
        // A complex parameter's float pointer really leads to bytes, and maxValue is their count.
        if (info->kind() == AM_ParamType::kComplex) {
            const auto* text = reinterpret_cast<const char*>(value);
            if (info->type == AM_ParamType::kComplexText)
                texts.emplace_back(text, strnlen(text, size_t(std::max(info->maxValue, 1.0f))));
            else
                blocks.emplace_back(id, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(value),
                                                             reinterpret_cast<const uint8_t*>(value) + size_t(std::max(info->maxValue, 0.0f))));
            offline_.engine().setParameterValueComplex(id, value, int32_t(info->maxValue));
        } else {
            hostEdits.push_back(Edit{id, *value});
            offline_.engine().setParameterValue(id, *value, 0);
        }
    }
    // Runs even for a null value or an unknown id, which are neither recorded nor sent to the
    // engine.
    AM_View_Interface::view_setParameter(id, value);
}

void EngineViewInterface::setGesture(int32_t id, int32_t state) { gestures.push_back(Gesture{id, state}); }

// Both id and state must match, so begins and ends are counted separately.
int32_t EngineViewInterface::countGestures(int32_t id, int32_t state) const {
    return int32_t(std::count_if(gestures.begin(), gestures.end(), [&](const Gesture& g) { return g.id == id && g.state == state; }));
}

}  // namespace vexa_test
