#pragma once
// Renders through the built VST 3 bundle the way a host does: loads the library, makes the
// instrument through its factory, optionally loads a state (the plug-in's preset text), plays the
// MIDI messages at their frames and collects the stereo output. One call, one thread.
#include <cstdint>
#include <string>
#include <vector>

struct Vst3RenderRequest {
    struct Message {
        int64_t frame = 0;  // from the start of the render
        uint8_t status = 0, data1 = 0, data2 = 0;
    };
    std::string library;           // the bundle's .so (inside VexaKT.vst3/Contents/x86_64-linux)
    double sampleRate = 48000.0;
    int32_t blockSize = 256;       // 1 to 8192
    int64_t frames = 0;            // total length of the render
    double tempo = 120.0;
    std::string presetText;        // empty: the instrument's own starting sound
    std::vector<Message> messages; // in any order; note on/off, controllers, pitch bend, pressure
    bool realtime = false;         // the process mode a host playing live sets, instead of offline
    // When set, receives the rendering thread's CPU time of every process call, in nanoseconds
    // (with wallClock, the call's elapsed time instead, which counts the voice workers' share).
    std::vector<int64_t>* processNanoseconds = nullptr;
    bool wallClock = false;
};

// Fills left and right with request.frames samples each. False with a reason in error when the
// library cannot be loaded, the instrument cannot be made or set up, or the state is refused.
bool renderThroughVst3(const Vst3RenderRequest& request, std::vector<float>& left, std::vector<float>& right,
                       std::string& error);
