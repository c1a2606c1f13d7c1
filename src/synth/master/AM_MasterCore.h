#pragma once
// The master section's DSP: the dry pair under the master gain plus the effect return under the
// return gain, both gliding over one render call. Plain data and a free function; audio thread.
#include <cstdint>

// Shared settings, 32-bit words; the parameter manager writes the gains directly.
struct MasterSharedState {
    int32_t busBase = 0;
    float return1 = 0.0f;  // percent
    float return2 = 0.0f;  // a meter; the render does not read it
    float master = 0.0f;   // percent
};

struct MasterState {
    int32_t reset = 0;  // the next render starts at the targets
    float returnGain = 0.0f;
    float masterGain = 0.0f;
};

namespace AM_MasterCore {

// dry = master x dry + return x ret over frames offset .. offset + frames - 1 of the buses; the
// return samples are cleared.
void render(MasterState& state, const MasterSharedState& shared, float* dryLeft, float* dryRight, float* returnLeft,
            float* returnRight, int32_t offset, int32_t frames);
// render with the held gains' frames eight a step (AVX2, with the same operations per frame:
// the same bits). Only where hasAVX2().
void renderAVX2(MasterState& state, const MasterSharedState& shared, float* dryLeft, float* dryRight,
                float* returnLeft, float* returnRight, int32_t offset, int32_t frames);
bool hasAVX2();

}  // namespace AM_MasterCore
