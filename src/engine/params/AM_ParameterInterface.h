#pragma once
// The face of the parameter manager that the audio manager talks to: an audio object that also
// sets parameter values and complex data and writes and applies binary snapshots.
#include <cstdint>

#include "engine/objects/AM_AudioObject.h"

class AM_ParameterInterface : public AM_AudioObject {
public:
    using AM_AudioObject::AM_AudioObject;
    ~AM_ParameterInterface() override = default;

    virtual void setParamValue(int32_t index, float value, float sampleRate, bool immediate) = 0;
    // length 0 copies the parameter's whole capacity.
    virtual void setParameterValueComplex(int32_t index, const void* data, int32_t length) = 0;
    // The snapshot of all current values, valid until the next write; size receives its length.
    virtual const uint8_t* writeBinarySnapshot(int32_t* size) = 0;
    // Applies a snapshot of the given length in bytes.
    virtual void readBinarySnapshot(const uint8_t* snapshot, int32_t size) = 0;
};

// Receives the meters that changed since the last report: (parameter index, value bits).
class AM_ParameterChangeListener {
public:
    virtual ~AM_ParameterChangeListener() = default;
    virtual void parameterChanged(int32_t index, uint32_t valueBits) = 0;
};
