#pragma once
// Parameter ports of a control: the descriptor a control type declares per port, the record of
// its connection, and the listener ports through which one control follows another's port.
#include <cstdint>
#include <vector>

class AM_ValueToStringObject;
class AM_ViewControl;
struct ParamInfo;

struct AM_PortDescriptor {
    static constexpr int32_t kMaximumTypes = 16;

    int32_t index = 0;
    char name[32] = {};  // at most 31 characters
    int32_t typeCount = 0;
    // A listed value above 255 must equal the parameter's full type word; one up to 255 matches
    // the kind (the low byte).
    uint32_t types[kMaximumTypes] = {};

    bool accepts(uint32_t parameterType) const;
};

struct AM_PortRecord {
    const AM_PortDescriptor* descriptor = nullptr;
    AM_ViewControl* owner = nullptr;
    int32_t portIndex = 0;             // of this record in its owner
    const ParamInfo* param = nullptr;  // null while unconnected
    int32_t offset = 0;                // parameter offset (message 68)
    AM_ValueToStringObject* formatter = nullptr;
    float value = 0.0f;                // the last value given to setPortValue
    bool hasListeners = false;

    // The controls following this port: owner and the index of its listener port.
    struct Listener {
        AM_ViewControl* control;
        int32_t listenerIndex;
    };
    std::vector<Listener> listeners;
};

struct AM_ListenerPort {
    char name[32] = {};
    AM_ViewControl* listened = nullptr;
    int32_t port = -1;  // the listened control's port
};
