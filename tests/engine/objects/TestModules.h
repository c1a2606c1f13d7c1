/*
 * Gives engine tests modules whose sizes, channels, sources and parameters are picked per test
 * through a ModuleShape. The constructor copies the counts into the base class fields, the engine
 * then asks for sizes and pointers, and stateReady, prepare and process leave traces that the test
 * reads from the public members. Log vectors and the watched value are borrowed pointers, so the
 * test has to keep them alive as long as the module runs. TestVoiceCircuit adds a parent with a
 * chosen voice count, and two helpers build parameter descriptions.
 */
#pragma once
// Small audio objects for the engine tests: a module with chosen sizes, channels, sources and
// parameters whose process writes a recognisable signal and records what it saw.
#include <cstring>
#include <string>
#include <vector>

#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/AM_CircuitObject.h"

namespace vexa_test {

// The defaults describe the smallest module: one channel, no state, no sources and no parameters.
struct ModuleShape {
    int32_t stateSize = 0;
    int32_t sharedSize = 0;
    int32_t channels = 1;
    int32_t modulators = 0;
    uint32_t kindBits = 0;
    std::vector<ParamInfo> parameters;
};

class TestModule : public AM_AudioObject {
public:
    TestModule(AM_AudioMan* owner, const char* name, ModuleShape shape = {})
        : AM_AudioObject(owner, name), shape_(std::move(shape)) {
        // These counts are copied once, so changing shape_ later does not change them; the two
        // state sizes are read from shape_ on each call.
        requiredChannels_ = shape_.channels;
        modulatorCount_ = shape_.modulators;
        valueSlotCount_ = shape_.modulators;
        parameterCount_ = static_cast<int32_t>(shape_.parameters.size());
        // The bits are added to those the base class has set, not put in their place.
        categoryMask_ |= shape_.kindBits;
        // One cell per parameter, sized here for good: getParameterPointer hands out addresses
        // into this vector, and a later resize could leave them dangling.
        values_.assign(shape_.parameters.size(), Cell{0});
    }

    int32_t getStateSize() override { return shape_.stateSize; }
    int32_t getSharedStateSize() override { return shape_.sharedSize; }
    bool usesParameterCopy() override { return false; }
    const ParamInfo* getParameterInfo(int32_t i) override {
        return i >= 0 && i < parameterCount_ ? &shape_.parameters[static_cast<size_t>(i)] : nullptr;
    }
    void* getParameterPointer(int32_t i) override {
        return i >= 0 && i < parameterCount_ ? &values_[static_cast<size_t>(i)] : nullptr;
    }
    // Byte i gets i * 7 + 1 cut to 8 bits: 1, 8, 15 and so on, with byte 37 wrapping to 4. As 7 is
    // odd, no value repeats within 256 bytes, so a shifted or partial copy shows up.
    void stateReady(AM_HostInfo*) override {
        if (readyLog != nullptr)
            readyLog->push_back(getShortName());
        // A pattern in the first voice's slice, which the voice copies must repeat.
        for (int32_t i = 0; i < stateWords_ * 4; ++i)
            voiceState_[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    void prepare() override { ++prepared; }
    void setLatency(int32_t samples) { latency_ = samples; }

    // Writes output = level (all channels from the record's output channel) and, for each own
    // source, sourceValue into every control value of the run.
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        if (trace != nullptr)
            trace->push_back(getShortName());
        lastInput = record->inputChannel;
        lastOutput = record->outputChannel;
        // Read before this module writes anything, so seenValue is what the modules run earlier
        // left there.
        if (watched != nullptr)
            seenValue = *watched;
        for (int32_t c = 0; c < requiredChannels_; ++c) {
            // Each channel owns kBusFrames floats, and the run is counted in units of 16 frames:
            // *p = 1 and *q = 2 fill frames 16 to 47 and leave the rest alone.
            float* out = h->channelBuffers + AM_HostInfo::kBusFrames * (record->outputChannel + c) + 16 * *p;
            for (int32_t f = 0; f < 16 * *q; ++f)
                out[f] = level;
        }
        if (writeSources)
            for (int32_t i = 0; i < modulatorCount_; ++i) {
                float* row = h->modulationValues + AM_HostInfo::kControlValuesPerRow * (firstModulator_ + i);
                // Sources carry four control values per unit of 16 frames, so the same run covers
                // values 4 to 11 of the row.
                for (int32_t k = 4 * *p; k < 4 * (*p + *q); ++k)
                    row[k] = sourceValue;
            }
    }

    ModuleShape shape_;
    // A stepped parameter is held as an integer and a continuous one as a float in the same four
    // bytes; the reader has to know which one applies.
    union Cell {
        int32_t i;
        float f;
    };
    std::vector<Cell> values_;
    std::vector<std::string>* readyLog = nullptr;
    std::vector<std::string>* trace = nullptr;
    float level = 0.0f;
    float sourceValue = 0.0f;
    bool writeSources = false;
    const float* watched = nullptr;
    float seenValue = 0.0f;
    // -1 means process has not run yet, as a real channel index is not negative.
    int32_t lastInput = -1, lastOutput = -1;
    int prepared = 0;
};

// A circuit that replicates its children's per-voice state, as the voice circuit does.
class TestVoiceCircuit : public AM_CircuitObject {
public:
    TestVoiceCircuit(AM_AudioMan* owner, const char* name, int32_t channels, int32_t voices)
        : AM_CircuitObject(owner, name, channels, 0) {
        voiceReplication_ = voices;
    }
    void stateReady(AM_HostInfo* h) override {
        // The base class goes first, so this circuit's name is logged after the work done there.
        AM_CircuitObject::stateReady(h);
        if (readyLog != nullptr)
            readyLog->push_back(getShortName());
    }
    std::vector<std::string>* readyLog = nullptr;
};

// One text serves as short and long name, and the flags are set afterwards because the constructor
// call does not carry them.
inline ParamInfo stepped(const char* name, float min, float max, float def, uint32_t flags = 0) {
    ParamInfo p(name, name, AM_ParamType::kStepped, min, max, def, "");
    p.flags = flags;
    return p;
}
inline ParamInfo continuous(const char* name, float min, float max, float def, uint32_t flags = 0) {
    ParamInfo p(name, name, AM_ParamType::kContinuous, min, max, def, "");
    p.flags = flags;
    return p;
}

}  // namespace vexa_test
