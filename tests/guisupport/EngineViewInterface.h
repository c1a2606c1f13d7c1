#pragma once
// A view interface bound to a real VexaKT engine the way an adapter binds one: a parameter set
// by the editor goes to the engine and is recorded as a host edit, gestures are recorded.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gui/AM_View_Interface.h"
#include "instrument/AM_OfflineRender.h"

namespace vexa_test {

class EngineViewInterface : public AM_View_Interface {
public:
    struct Edit {
        int32_t id;
        float value;
    };
    struct Gesture {
        int32_t id;
        int32_t state;
    };

    explicit EngineViewInterface(AM_OfflineRender& offline);

    void view_setParameter(int32_t id, const float* value) override;
    void setGesture(int32_t id, int32_t state) override;
    void setEditorSize(int32_t width, int32_t height) override { editorSizes.emplace_back(width, height); }

    AM_OfflineRender& offline() { return offline_; }
    std::vector<Edit> hostEdits;
    std::vector<Gesture> gestures;
    std::vector<std::string> texts;  // texts set on text parameters
    std::vector<std::pair<int32_t, int32_t>> editorSizes;  // the sizes the editor asked the host for
    // Complex (non-text) values set: the parameter and its bytes.
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> blocks;
    int32_t countGestures(int32_t id, int32_t state) const;

    // Meta slots as a product with meta controllers has them: the parameter each targets (-1
    // none); none unless a test adds some.
    std::vector<int32_t> metaSlots;
    int32_t getNumMetaSlots() override { return int32_t(metaSlots.size()); }
    int32_t getMetaSlotTarget(int32_t slot) override {
        return slot >= 0 && size_t(slot) < metaSlots.size() ? metaSlots[size_t(slot)] : -1;
    }
    bool assignMetaSlot(int32_t slot, int32_t id) override {
        if (slot < 0 || size_t(slot) >= metaSlots.size())
            return false;
        metaSlots[size_t(slot)] = id;
        return true;
    }

private:
    AM_OfflineRender& offline_;
};

}  // namespace vexa_test
