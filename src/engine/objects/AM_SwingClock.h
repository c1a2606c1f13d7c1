#pragma once
// The engine's host-synchronised step clock: once per rendered block it turns the transport
// (tempo, song position) and the swing settings into the swung step phase, the gate and the
// effective tempo that tempo-synced modules read. The fields are part of the per-block host
// record; the audio thread advances them, the parameter manager writes the swing settings.
#include <cstdint>

struct AM_SwingClock {
    // Transport, written by the adapter before each block.
    double secondsPerSample = 0.0;
    double tempo = 120.0;            // beats per minute
    double position = 0.0;           // song position in quarter notes
    // Results and state of the clock.
    double nextPosition = 0.0;
    double quartersInBlock = 0.0;
    int32_t swingDivision = 0;       // index into the tempo-division rate table
    float swingAmount = 0.0f;        // percent
    double effectiveTempo = 120.0;
    double highestStep = 0.0;
    float gate = 1.0f;               // 0 or 1
    int32_t resync = 0;
    double resyncAnchor = 0.0;
    double stepPhase = 0.5;
    double shapedPhase = 0.5;
    float cycleLength = 0.0f;        // quarters
    double cycleStart = 0.0;
    int32_t cycleEnd = 0;            // 1 when the cycle ends within this block
    int32_t tickCountdown = 0;       // in ticks of 16 frames
    int32_t ticksInBlock = 0;
};

// Runs the clock for one block of the given number of frames. A block without frames leaves the
// record as it is.
void advanceSwingClock(AM_SwingClock& clock, int32_t frames);
