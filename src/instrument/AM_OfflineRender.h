#pragma once
// Drives one engine without a plug-in host, the way an adapter does per block: sample-rate
// set-up, MIDI events with frame offsets, the floating-point mode for the call, the transport
// and the render into caller-owned stereo buffers. Used by the command-line host, the tests
// and the benchmarks. One thread at a time; renderBlock is the audio-thread part.
#include <cstdint>
#include <memory>
#include <span>

#include "instrument/VexaKT.h"

class AM_OfflineRender {
public:
    struct Options {
        double sampleRate = 48000.0;
        bool timerThread = false;  // the engine timer's own thread (latency reports, watchdog)
        int32_t plugInId = VexaKTIds::kPlugInId;
    };

    explicit AM_OfflineRender(Options options);
    AM_OfflineRender() : AM_OfflineRender(Options{}) {}
    ~AM_OfflineRender();
    AM_OfflineRender(const AM_OfflineRender&) = delete;
    AM_OfflineRender& operator=(const AM_OfflineRender&) = delete;

    VexaKT& engine() { return *engine_; }
    double sampleRate() const { return sampleRate_; }
    // Writes the rate fields and resets the engine, as an adapter does on a rate change.
    void setSampleRate(double rate);
    void setTempo(double bpm) { tempo_ = bpm; }
    // The transport the blocks report, playing unless told: a stopped one holds its position.
    void setPlaying(bool playing) { playing_ = playing; }

    // Events for the next block, frame within that block.
    void noteOn(int32_t key, int32_t velocity, int32_t frame = 0, int32_t channel = 0);
    void noteOff(int32_t key, int32_t frame = 0, int32_t channel = 0);
    void controller(int32_t number, int32_t value, int32_t frame = 0, int32_t channel = 0);
    void pitchBend(int32_t value14, int32_t frame = 0, int32_t channel = 0);
    // One channel message as a MIDI file or port gives it; program changes and unknown
    // messages are ignored.
    void midiMessage(uint8_t status, uint8_t data1, uint8_t data2, int32_t frame);

    // Renders left.size() frames (left and right of one length, at most kMaxBlock).
    void renderBlock(std::span<float> left, std::span<float> right);
    // The song position in frames: blocks of a stopped transport do not move it.
    int64_t framesRendered() const { return frames_; }
    // After a preset load the engine mutes, resets and fades back in over a few blocks, and
    // notes begun meanwhile are cut by the reset: renders (and discards) those blocks so that
    // what follows plays at full level. The song position is not advanced.
    void settle();

    // A parameter by module and parameter short name: its index, or -1.
    int32_t parameterIndex(const char* module, const char* parameter);
    bool setParameter(const char* module, const char* parameter, float value);

    static constexpr int32_t kMaxBlock = 8192;

private:
    std::unique_ptr<VexaKT> engine_;
    double sampleRate_ = 48000.0;
    double tempo_ = 120.0;
    int64_t frames_ = 0;
    bool playing_ = true;
};
