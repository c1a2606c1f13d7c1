#include "synth/master/AM_MasterCore.h"

#include <bit>
#include <cstdint>

namespace AM_MasterCore {

namespace {

// dry = m x dry + r x ret, the gains taking one step before each frame when they glide.
template <bool kGlide>
void mixFrames(float m, float r, float masterStep, float returnStep, float* dryLeft, float* dryRight,
               float* returnLeft, float* returnRight, int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
        if constexpr (kGlide) {
            m += masterStep;
            r += returnStep;
        }
        dryLeft[i] = m * dryLeft[i] + r * returnLeft[i];
        dryRight[i] = m * dryRight[i] + r * returnRight[i];
        returnLeft[i] = 0.0f;
        returnRight[i] = 0.0f;
    }
}

bool same(float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); }

}  // namespace

void render(MasterState& state, const MasterSharedState& shared, float* dryLeft, float* dryRight, float* returnLeft,
            float* returnRight, int32_t offset, int32_t frames) {
    if (frames <= 0 || dryLeft == nullptr || dryRight == nullptr || returnLeft == nullptr || returnRight == nullptr)
        return;
    const float masterTarget = shared.master * 0.01f;
    const float returnTarget = shared.return1 * 0.01f;
    if (state.reset != 0) {
        state.reset = 0;
        state.masterGain = masterTarget;
        state.returnGain = returnTarget;
    }
    const float n = static_cast<float>(frames);
    const float masterStep = (masterTarget - state.masterGain) / n;
    const float returnStep = (returnTarget - state.returnGain) / n;
    const float m = state.masterGain;
    const float r = state.returnGain;
    // Gains that a step leaves unchanged, bit for bit, stay so for the whole call: the frames
    // then do not depend on each other.
    if (same(m + masterStep, m) && same(r + returnStep, r))
        mixFrames<false>(m, r, masterStep, returnStep, dryLeft, dryRight, returnLeft, returnRight, offset,
                         offset + frames);
    else
        mixFrames<true>(m, r, masterStep, returnStep, dryLeft, dryRight, returnLeft, returnRight, offset,
                        offset + frames);
    // The targets exactly, so that rounding in the ramp does not build up over calls.
    state.masterGain = masterTarget;
    state.returnGain = returnTarget;
}

}  // namespace AM_MasterCore
