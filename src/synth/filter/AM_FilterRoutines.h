#pragma once
// Render kernels of the filter types beyond the state-variable family: the double-precision
// biquads, the drive low-passes, the formant filter, the ladders, and the sample-rate routines of
// the one-pole, biquad, equaliser and phaser types. Same call form and thread rules as the
// kernels of AM_FilterKernels.h: one voice per call, no allocation, no lock.
#include "synth/filter/AM_FilterKernels.h"

namespace AM_FilterDSP {

// Current set, SSE2 only, two channels in two double lanes (types 0, 9, 10, 12).
void xciteSSE2(const AM_FilterCall& call);
void qBandSSE2(const AM_FilterCall& call);
void highPass24SSE2(const AM_FilterCall& call);
void notchSSE2(const AM_FilterCall& call);

// Legacy drive low-passes and the legacy 24 dB high-pass (types 0, 2, 3, 10).
void xciteLegacy(const AM_FilterCall& call);
void xciteLegacySSE2(const AM_FilterCall& call);
bool xciteLegacySSE2Checked(const AM_FilterCall& call);  // see CheckedKernel
// The SSE2 "LP Xcite" of 1 to 4 voices at once, one voice per pair of vector lanes: each call's
// output, its voice's state and the recovery of a blown-up voice as renderCall(xciteLegacySSE2Checked)
// leaves them, bit for bit. The calls have one tick count; their buses and states are their own.
// The first form takes AVX2 where the processor has it (with gathers where they are fast,
// AM_Platform::CpuFeatures::fastGather), the others are that choice made. The AVX2 forms (only
// with AVX2 and FMA) differ only in how one-tick calls read their rows: by gathers, or by loads.
void xciteLegacyVoices(const AM_FilterCall* calls, int32_t count);
void xciteLegacyVoicesSSE2(const AM_FilterCall* calls, int32_t count);
void xciteLegacyVoicesAVX2(const AM_FilterCall* calls, int32_t count);
void xciteLegacyVoicesAVX2Loads(const AM_FilterCall* calls, int32_t count);
// The calls of the voice group field by field, as the group reads them, so that the module can
// hand its lanes over without making a record of each: call i's fields in element i (its buses'
// left and right in elements 2i and 2i + 1 of in and out), the elements past the calls a copy of
// the last call's. call(i) is call i's record (its level 3; its buses are the same pair where its
// left input is its left output).
struct alignas(32) XciteVoiceCalls {
    FilterVoiceState* voice[4];
    const FilterSharedState* shared[4];
    const float* keyRow[4];
    const float* mod1Row[4];
    const float* mod2Row[4];
    const float* in[8];
    float* out[8];
    float sampleRate[4];
    int32_t ticks;

    AM_FilterCall call(int32_t i) const {
        return {voice[i], shared[i], in[2 * i], in[2 * i + 1], out[2 * i], out[2 * i + 1], in[2 * i] == out[2 * i],
                ticks, keyRow[i], mod1Row[i], mod2Row[i], sampleRate[i], 3};
    }
    // Calls 0 to count - 1 (1 to 4) of records.
    static XciteVoiceCalls of(const AM_FilterCall* calls, int32_t count);
    // Copies call count - 1 into the elements past it.
    void repeatLast(int32_t count) {
        for (int32_t i = count; i < 4; ++i) {
            const int32_t j = count - 1;
            voice[i] = voice[j], shared[i] = shared[j];
            keyRow[i] = keyRow[j], mod1Row[i] = mod1Row[j], mod2Row[i] = mod2Row[j];
            in[2 * i] = in[2 * j], in[2 * i + 1] = in[2 * j + 1], out[2 * i] = out[2 * j], out[2 * i + 1] = out[2 * j + 1];
            sampleRate[i] = sampleRate[j];
        }
    }
};
// The group of the calls' first count (1 to 4), as the forms above render the same calls.
void xciteLegacyVoicesSSE2(const XciteVoiceCalls& calls, int32_t count);
void xciteLegacyVoicesAVX2(const XciteVoiceCalls& calls, int32_t count);
void xciteLegacyVoicesAVX2Loads(const XciteVoiceCalls& calls, int32_t count);
// Makes a voice of the SSE2 "LP Xcite" (either form) forget the designs it keeps with what they
// were made from, so that its next call makes them again, as after a change.
void forgetXciteDesigns(FilterVoiceState& voice);
void midDrive(const AM_FilterCall& call);
void oldDrive(const AM_FilterCall& call);
void highPass24Legacy(const AM_FilterCall& call);
// The drive bias of "LP OldDrive" (0 after a reset, rising towards 0.4).
float oldDriveBias(const FilterVoiceState& voice);

// Vowel filter (type 4); works at a reduced rate above 70 kHz.
void formant(const AM_FilterCall& call);
// The rate reduction of the vowel filter at a sample rate: 1, 2, 4 or 8.
int32_t formantRateFactor(float sampleRate);

// Ladders (types 5 and 18): current set at 2x, legacy set at the sample rate. They render every
// call, silent or not.
void vintage(const AM_FilterCall& call);
void vintage2(const AM_FilterCall& call);
void vintageLegacy(const AM_FilterCall& call);
void vintage2Legacy(const AM_FilterCall& call);

// Sample-rate routines of types 1 (four lanes), 6, 7, 9, 11 to 17.
void allroundLegacySSE2(const AM_FilterCall& call);
void lowPass12Legacy(const AM_FilterCall& call);
void highPass12Legacy(const AM_FilterCall& call);
void lowPass6(const AM_FilterCall& call);
void qBandLegacy(const AM_FilterCall& call);
void notchLegacy(const AM_FilterCall& call);
void peaking(const AM_FilterCall& call);
void lowShelf(const AM_FilterCall& call);
void highShelf(const AM_FilterCall& call);
void phaser4(const AM_FilterCall& call);
void phaser8(const AM_FilterCall& call);

}  // namespace AM_FilterDSP
