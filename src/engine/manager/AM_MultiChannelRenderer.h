#pragma once
// The render of products with several output buses: the engine runs in chunks of whole ticks and
// its output reaches the host 16 frames late through the renderer's own latency buffers. The
// host's channel slots are walked bus by bus with the channels-per-bus table. A member of the
// audio manager; render, reset and the table run on the audio thread (the table also before the
// first block).
#include <array>
#include <cstdint>

#include "engine/objects/AM_ModuleRecord.h"

class AM_AudioMan;
struct AM_HostInfo;

class AM_MultiChannelRenderer {
public:
    static constexpr int32_t kChannels = 16;
    static constexpr int32_t kLatency = 16;
    // Buffer kinds of getBuffer and copyBuffers.
    enum Kind : int32_t { kInLatency = 0, kOutLatency = 1, kInput = 2, kOutput = 3, kAudioIn = 4, kAudioOut = 5 };

    AM_MultiChannelRenderer();

    // Renders one host block (framesInBlock of hostInfo); answers the frames the engine rendered.
    int32_t render(AM_AudioMan* manager, AM_HostInfo* hostInfo);
    // Clears both latency buffers; the input holds 0 frames, the output 16; the gain starts over.
    void reset();

    // The channel buffer of a kind, or null when the host has no such channel (inputs for
    // kInLatency and kInput, outputs for kOutLatency and kOutput).
    float* getBuffer(int32_t kind, int32_t channel, AM_HostInfo* hostInfo);
    // Copies count frames of every channel that has both buffers, skipping a destination that
    // equals the previous channel's.
    void copyBuffers(int32_t fromKind, int32_t fromOffset, int32_t toKind, int32_t count, AM_HostInfo* hostInfo,
                     int32_t toOffset);
    // Multiplies each distinct output buffer over the block by one gain on its way to target.
    void applyGain(AM_HostInfo* hostInfo, float target);

    void setChannelsPerBus(int32_t bus, int32_t channels);
    int32_t getChannelsPerBus(int32_t bus) const;
    // Engine buffer that feeds output channel c (the identity unless set).
    void setOutputChannel(int32_t channel, int32_t engineBuffer);

    int32_t getInLatencyCounter() const { return inLatencyCounter; }
    int32_t getOutLatencyCounter() const { return outLatencyCounter; }
    float getGain() const { return gain; }

    // Set by the audio manager before each block: the root's record and block routine, the
    // output level to reach, whether the tree must be left alone (a state load runs), and the
    // number of channel buffers of the engine.
    AM_ModuleRecord record;
    AM_ProcessCallback routine = nullptr;
    float targetGain = 1.0f;
    bool treeAway = false;
    int32_t busCount = 0;

    // The channels the table lists, bus after bus, at most 16.
    int32_t channelCount() const;

private:
    // Frames a buffer of the kind holds.
    static int32_t capacity(int32_t kind, const AM_HostInfo* hostInfo);

    std::array<std::array<float, kLatency>, kChannels> inLatency{};
    std::array<std::array<float, kLatency>, kChannels> outLatency{};
    std::array<int32_t, kChannels> channelsPerBus{};
    std::array<int32_t, kChannels> outputToEngine{};
    int32_t inLatencyCounter = 0;
    int32_t outLatencyCounter = kLatency;
    int32_t framesLeft = 0;
    int32_t inputPosition = 0;
    int32_t outputPosition = 0;
    float gain = -1.0f;
};
