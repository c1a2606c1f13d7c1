#pragma once
// What the audio objects and circuits call on the audio manager that owns their tree: the
// per-block record, parameter access by global index, the wrapper notification, the random
// generator for randomising and the routing hook. The engine's manager implements these; tests
// use a double. Called on the thread that builds the engine and on the audio thread.
#include <bit>
#include <cstdint>

#include "engine/manager/AM_HostInfo.h"
#include "foundation/AM_Object.h"

class AM_CircuitObject;

// Multiply-with-carry generator with two 32-bit words; draws are uniform in [0, 1).
struct AM_MwcRandom {
    uint32_t z = 362436069u;
    uint32_t w = 521288629u;

    float next() {
        z = 36969u * (z & 0xffffu) + (z >> 16);
        w = 18000u * (w & 0xffffu) + (w >> 16);
        const uint32_t bits = ((z << 16) + w) & 0x7fffffu;
        return std::bit_cast<float>(0x3f800000u | bits) - 1.0f;
    }
};

class AM_AudioMan : public AM_Object {
public:
    AM_AudioMan() : AM_Object(0x1u) {}

    virtual AM_HostInfo* getHostInfo() = 0;
    // Parameters by global (internal) index.
    virtual void setParameterValue(int32_t index, float value, int32_t flags) = 0;
    virtual float getParameterValue(int32_t index) = 0;
    // Code 1 with a parameter index: that parameter changed.
    virtual void notifyWrapper(int32_t code, int32_t value) = 0;
    // The global index of an object's parameter, or -1.
    virtual int32_t getParameterIndex(int32_t objectIndex, int32_t localIndex) = 0;
    virtual AM_MwcRandom& getRandom() = 0;
    // A circuit's routing parameter changed.
    virtual void routingChanged(AM_CircuitObject* circuit, int32_t position, int32_t value) = 0;
};
