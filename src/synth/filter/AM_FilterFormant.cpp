// "LP Formant": three two-pole resonators in cascade, tuned to the formants of a vowel between
// five table positions, mixed with the dry signal and low-passed at the cutoff pitch. Above
// 70 kHz the signal is brought down to a rate near 48 kHz first, so that the resonators' radii
// keep their bandwidths.
#include <algorithm>
#include <cmath>

#include "synth/filter/AM_FilterMath.h"
#include "synth/filter/AM_FilterRoutines.h"

namespace AM_FilterDSP {

namespace {

using namespace AM_FilterMath;

// Rows are formants and columns the five vowel positions, in Hz. formant() blends columns i and i
// + 1, so one more vowel needs a wider table here and in kGain, and a higher cap on position.
constexpr float kFrequency[3][5] = {
    {600, 400, 250, 400, 350}, {1040, 1620, 1750, 750, 600}, {2250, 2400, 2600, 2400, 2400}};
constexpr float kGain[3][5] = {
    {0.43f, 0.6f, 0.6f, 0.44f, 0.43f}, {0.3f, 0.3f, 0.1f, 0.3f, 0.07f}, {0.3f, 0.38f, 0.28f, 0.17f, 0.08f}};
constexpr float kRadius[3] = {0.99f, 0.98f, 0.96f};
constexpr int32_t kFullFrames = kTickFrames * kMaxTicks;

struct alignas(16) FormantWork {
    float interleaved[2 * kFullFrames];
    float reducedL[kFullFrames], reducedR[kFullFrames];
    float x1[2], x2[2];       // resonator 1's last two inputs, per channel
    float y1[2][3], y2[2][3]; // each resonator's last two outputs, per channel
    DirectForm1 lowPass[2];
    float controls[7];        // three resonator coefficients, three formant gains, formant amount
    AM_Polyphase resampler{AM_Polyphase::kLevelScalar};
};

// Reads 12 floats on from y1[0][0], which takes in y2 only because y2 is declared right behind y1;
// keep the two together and in this order.
float formantRungOut(const FormantWork& w) {
    return sumOfMagnitudes(&w.y1[0][0], 12) + std::fabs(w.lowPass[0].y1) + std::fabs(w.lowPass[0].y2) +
           std::fabs(w.lowPass[1].y1) + std::fabs(w.lowPass[1].y2);
}

const float* at(const float* row, int32_t j) { return row != nullptr ? row + j : nullptr; }
float valueAt(const float* row, int32_t j) { return row != nullptr ? *at(row, j) : 0.0f; }

}  // namespace

// Halves the rate until it is back near the common base rates: 96000 gives 2, 192000 gives 4 and
// 384000 gives 8, while 44100 and 48000 stay at 1.
int32_t formantRateFactor(float sampleRate) {
    if (sampleRate > 280000.0f) return 8;
    if (sampleRate > 140000.0f) return 4;
    if (sampleRate > 70000.0f) return 2;
    return 1;
}

void formant(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<FormantWork>();
    if (!beginCall(c, formantRungOut(w)))
        return;
    const FilterSharedState& s = *c.shared;
    const int32_t factor = formantRateFactor(c.sampleRate);
    const float rate = c.sampleRate / static_cast<float>(factor);
    const int32_t points = pointsOf(c), frames = framesOf(c), reduced = frames / factor;
    const int32_t level = c.level >= 3 ? AM_Polyphase::kLevelSSE2 : AM_Polyphase::kLevelScalar;

    // Vowel and amount targets, once per call.
    // A NaN from the modulation takes vowel 0 instead of an undefined table row.
    const float wanted = 0.0399f * s.drive + 0.025f * s.depth2 * valueAt(c.mod2Row, points - 1);
    // The cap at 3.99 keeps i at 3 or less, so that column i + 1 exists. A drive of 50 without
    // modulation gives 1.995, so i = 1, u = 0.995 and the first formant is 0.005 * 400 + 0.995 *
    // 250 = 250.75 Hz.
    const float position = wanted > 0.0f ? std::min(wanted, 3.99f) : 0.0f;
    const auto i = static_cast<int32_t>(position);
    const float u = position - static_cast<float>(i);
    float target[7];
    for (int k = 0; k < 3; ++k) {
        const float f = (1.0f - u) * kFrequency[k][i] + u * kFrequency[k][i + 1];
        // Coefficient of y[n-1] for a pole pair at the angle 2 pi f / rate. It needs the reduced
        // rate, because that is where the loop runs.
        target[k] = 2.0f * kRadius[k] * std::cos(2.0f * kPi * f / rate);
        target[3 + k] = (1.0f - u) * kGain[k][i] + u * kGain[k][i + 1];
    }
    target[6] = 0.01f * s.resonance;

    if (v.resetRequest != 0) {
        // With the controls already at their targets each step below is zero, so a fresh voice
        // does not glide in from zero coefficients.
        w = FormantWork{};
        std::copy(target, target + 7, w.controls);
    }
    // Has to follow the reset, which rebuilds the resampler at its scalar level.
    w.resampler.setRenderLevel(level);
    // Number of four-frame groups, rounded up: at factor 8 a single tick leaves 2 frames, which
    // still make one group.
    const int32_t used = (reduced + 3) / 4;
    float step[7];
    for (int k = 0; k < 7; ++k)
        step[k] = (target[k] - w.controls[k]) / static_cast<float>(used);

    float* left = c.outL;
    float* right = c.outR;
    const float* inLeft = c.inL;
    const float* inRight = c.inR;
    if (factor > 1) {
        for (int32_t t = 0; t < frames; ++t)
            w.interleaved[2 * t] = c.inL[t], w.interleaved[2 * t + 1] = c.inR[t];
        w.resampler.downsample(w.reducedL, w.reducedR, w.interleaved, reduced, factor);
        left = w.reducedL, inLeft = w.reducedL;
        right = w.reducedR, inRight = w.reducedR;
    }

    // The key source counts at the call's end for this type.
    const float key = valueAt(c.keyRow, points - 1);
    const float base = s.cutoff + 12.0f + (key + 1.0f) * s.keyFollow * 0.64f;
    const float r1 = kRadius[0], r2 = kRadius[1], r3 = kRadius[2];
    float ctl[7];
    std::copy(w.controls, w.controls + 7, ctl);
    for (int32_t group = 0; group * 4 < reduced; ++group) {
        for (int k = 0; k < 7; ++k) ctl[k] += step[k];
        // A control point spans four input frames and a group spans 4 * factor of them, so at
        // factor 2 group 3 reads point 6.
        const int32_t j = std::min(group * factor, points - 1);
        const float om = omegaOf(base + s.depth1 * valueAt(c.mod1Row, j), 24.0f, 160.0f, rate);
        const Biquad lp = lowPass(cosFold(om), sinPoly(om));
        const float amount = ctl[6];
        const float wet = 0.0024f * amount, dry = 1.0f - amount;
        for (int32_t t = 4 * group; t < std::min(4 * group + 4, reduced); ++t) {
            for (int ch = 0; ch < 2; ++ch) {
                const float x = 0.2f * (ch == 0 ? inLeft[t] : inRight[t]);
                float* m1 = w.y1[ch];
                float* m2 = w.y2[ch];
                const float a = x - r1 * w.x2[ch] + ctl[0] * m1[0] - r1 * r1 * m2[0];
                // m2[0] still holds resonator 1's output from two frames back, and on the next
                // line m2[1] holds that of resonator 2. The states may therefore shift only after
                // a, b and d are all worked out.
                const float b = ctl[1] * m1[1] - r2 * r2 * m2[1] - r2 * 0.5f * m2[0];
                const float d = ctl[2] * m1[2] - r3 * r3 * m2[2] - r3 * 0.5f * m2[1];
                w.x2[ch] = w.x1[ch], w.x1[ch] = x;
                m2[0] = m1[0], m1[0] = a;
                m2[1] = m1[1], m1[1] = b;
                m2[2] = m1[2], m1[2] = d;
                const float mix = wet * (ctl[3] * a + ctl[4] * b + ctl[5] * d) + dry * x;
                const float y = 5.0f * w.lowPass[ch].run(lp, mix, soften);
                (ch == 0 ? left : right)[t] = y;
            }
        }
    }
    // Stores the exact targets instead of the summed ctl, so that rounding in the steps cannot
    // build up from call to call.
    std::copy(target, target + 7, w.controls);

    if (factor > 1) {
        w.resampler.upsample(w.interleaved, w.reducedL, w.reducedR, reduced, factor);
        for (int32_t t = 0; t < frames; ++t)
            c.outL[t] = w.interleaved[2 * t], c.outR[t] = w.interleaved[2 * t + 1];
    }
    // Cleared only after a full run; when beginCall turns the call away, the request stays pending
    // for the next one.
    v.resetRequest = 0;
}

}  // namespace AM_FilterDSP
