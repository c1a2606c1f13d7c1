// The four-pole ladder low-passes "LP Vintage" and "LP Vintage2": the current set runs simple
// saturated one-pole stages at twice the sample rate; the legacy set runs the non-linear ladder
// of Huovilainen's model at the sample rate, two passes per sample, with a DC blocker after it.
// The ladders render every call: their saturators and offsets have no silent resting state that
// the silence gate could skip to without a click.
#include <algorithm>
#include <array>
#include <cmath>

#include "synth/filter/AM_FilterMath.h"
#include "synth/filter/AM_FilterRoutines.h"

namespace AM_FilterDSP {

namespace {

using namespace AM_FilterMath;

constexpr float kLn2 = 0.69314718f;

inline float softSaturation(float y) {  // S
    y = clampf(y, -2.0f, 2.0f);
    return y - y * std::fabs(y) * 0.25f;
}
inline float tanhRational(float x) {  // T
    x = clampf(x, -3.2825f, 3.2825f);
    const float x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}
inline float polynomialSaturation(float x) {  // P
    const float a = std::min(std::fabs(x), 1.2471f);
    const float p = a * (1.0f - 0.24f * a + 0.18f * a * a - 0.16f * a * a * a);
    return x < 0.0f ? -p : p;
}

// Filled when the library loads, so that no voice fills it on the audio thread.
const std::array<float, 513> kTanhTable = [] {
    std::array<float, 513> t{};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = std::tanh(static_cast<float>(i) / 128.0f);
    return t;
}();

inline float tableTanh(float x) {
    const auto& table = kTanhTable;
    // Written so that a NaN takes the last entry instead of an undefined index.
    const float scaled = 128.0f * std::fabs(x);
    const float index = scaled < 511.0f ? scaled : 511.0f;
    const auto i = static_cast<int32_t>(index);
    const float y = table[i] + (index - static_cast<float>(i)) * (table[i + 1] - table[i]);
    return x < 0.0f ? -y : y;
}

// ---- current set, 2x ----

constexpr int32_t kFactor = 2;

struct alignas(16) LadderWork {
    float oversampled[2 * kFactor * kTickFrames * kMaxTicks];
    float coefficients[kMaxControlPoints];
    float integrator[2][4], output[2][4];
    float k1[2], k2[2];       // fourth-stage integrator of the two previous frames
    float delayed[2];         // output of the previous oversampled frame
    float feedback, inputGain, outputGain;
    AM_PolyphaseStage up, down;
};

template <bool kSecond>
void ladder(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<LadderWork>();
    const FilterSharedState& s = *c.shared;
    const int32_t frames = framesOf(c), oversampled = kFactor * frames;
    const int32_t level = c.level >= 3 ? AM_Polyphase::kLevelSSE2 : AM_Polyphase::kLevelScalar;

    // computeLadderCoefficients: the whole call runs on the first control point's coefficient.
    const float key = c.keyRow != nullptr ? c.keyRow[0] : 0.0f;
    const float exponent = -220.0f * kPi / (c.sampleRate * kLn2);
    for (int32_t j = 0; j < pointsOf(c); ++j) {
        const float m1 = c.mod1Row != nullptr ? c.mod1Row[j] : 0.0f, m2 = c.mod2Row != nullptr ? c.mod2Row[j] : 0.0f;
        const float p = clampf(s.cutoff + (key + 1.0f) * s.keyFollow * 0.64f + s.depth1 * m1 + s.depth2 * m2, 0.0f, 150.0f);
        w.coefficients[j] = 1.0f - fastExp2(fastExp2((p - 69.0f) * (1.0f / 12.0f)) * exponent);
    }
    const float g = w.coefficients[0];

    const float loudness = 0.48f * s.drive;
    const float inTarget = std::exp2(0.165625f * loudness) / 6.0f;
    const float outTarget = 6.0f * std::exp2(-0.0828125f * std::min(loudness, 24.0f));
    const float fbTarget = (kSecond ? 0.04f : 0.021f) * s.resonance;
    if (v.resetRequest != 0) {
        std::fill(&w.integrator[0][0], &w.integrator[0][0] + 8, 0.0f);
        std::fill(&w.output[0][0], &w.output[0][0] + 8, 0.0f);
        w.k1[0] = w.k1[1] = w.k2[0] = w.k2[1] = w.delayed[0] = w.delayed[1] = 0.0f;
        w.up.clear(), w.down.clear();
        w.feedback = fbTarget, w.inputGain = inTarget, w.outputGain = outTarget;
    }
    const float share = 1.0f / static_cast<float>(2 * oversampled);
    const float inStep = (inTarget - w.inputGain) * share, outStep = (outTarget - w.outputGain) * share,
                fbStep = (fbTarget - w.feedback) * share;

    AM_Polyphase::upsample2(w.oversampled, c.inL, c.inR, frames, w.up, false, level);
    // Both channels advance in one loop: their two dependency chains then overlap.
    float in = w.inputGain, out = w.outputGain, r = w.feedback;
    float st[2][4], o[2][4], k1[2], k2[2], delayed[2];
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < 4; ++i) st[ch][i] = w.integrator[ch][i], o[ch][i] = w.output[ch][i];
        k1[ch] = w.k1[ch], k2[ch] = w.k2[ch], delayed[ch] = w.delayed[ch];
    }
    const auto q = [](float y) { return kSecond ? tanhRational(y) : softSaturation(y); };
    for (int32_t t = 0; t < oversampled; ++t) {
        in += inStep, out += outStep, r += fbStep;
        for (int ch = 0; ch < 2; ++ch) {
            float& sample = w.oversampled[2 * t + ch];
            const float a = tanhRational(in * sample - r * (k1[ch] + k2[ch]));
            st[ch][0] += g * (a - o[ch][0]);
            o[ch][0] = q(st[ch][0]);
            st[ch][1] += g * (o[ch][0] - o[ch][1]);
            o[ch][1] = q(st[ch][1]);
            st[ch][2] += g * (o[ch][1] - o[ch][2]);
            o[ch][2] = q(st[ch][2]);
            st[ch][3] += g * (o[ch][2] - o[ch][3]);
            o[ch][3] = q(st[ch][3]);
            k2[ch] = k1[ch], k1[ch] = st[ch][3];
            sample = delayed[ch];
            delayed[ch] = out * o[ch][3];
        }
    }
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < 4; ++i) w.integrator[ch][i] = st[ch][i], w.output[ch][i] = o[ch][i];
        w.k1[ch] = k1[ch], w.k2[ch] = k2[ch], w.delayed[ch] = delayed[ch];
    }
    w.inputGain = in, w.outputGain = out, w.feedback = r;
    AM_Polyphase::downsample2(c.outL, c.outR, w.oversampled, frames, w.down, false, level);
    v.resetRequest = 0;
}

// ---- legacy set ----

struct LegacyLadderWork {
    float stage[2][4];
    float saturated[2][3];  // stored saturation of stages 1 to 3
    float last[2], beforeLast[2];  // fourth-stage output of the last two passes
    float blockerIn[2], blockerOut[2];
    float offset;           // "LP Vintage" input offset, ramped in after a reset
};

template <bool kSecond>
void ladderLegacy(const AM_FilterCall& c) {
    FilterVoiceState& v = *c.voice;
    auto& w = v.as<LegacyLadderWork>();
    if (v.resetRequest != 0)
        w = LegacyLadderWork{};
    if (v.silence == FilterVoiceState::kRingingOut && sumOfMagnitudes(&w.stage[0][0], 8) < kSilenceThreshold)
        v.silence = FilterVoiceState::kIdle;
    const FilterSharedState& s = *c.shared;
    const int32_t frames = framesOf(c);
    float pitches[kMaxControlPoints];
    controlPitches(c, pitches);
    const float a = 0.00499f * s.drive + 0.00001f;
    const float gain = kSecond ? 32.0f * a + 1.0f : 16.0f * a * a * a + 0.1f;
    const float outScale = kSecond ? 1.0f / (8.0f * a + 1.0f) : 1.0f / gain;
    const float offsetStep = (0.05f - w.offset) / static_cast<float>(frames);
    const float blocker = 1.0f - 126.0f / c.sampleRate;
    const float resonance = 4.0f * clampf(0.0095f * s.resonance, 0.0f, 0.95f);
    const auto n = [](float x) { return kSecond ? tableTanh(x) : polynomialSaturation(x); };
    // Both channels advance in one loop: their two dependency chains then overlap.
    LegacyLadderWork m = w;
    for (int32_t tick = 0; tick < c.ticks; ++tick) {
        const float fc = pitchToFrequency(clampf(pitches[4 * tick + 3], 24.0f, 160.0f)) / c.sampleRate;
        const float tune = 1.0f - std::exp(-2.0f * kPi * (fc * 0.5f) *
                                           (1.873f * fc * fc * fc + 0.4955f * fc * fc - 0.649f * fc + 0.9988f));
        const float r = resonance * (1.8409f * fc - 3.9364f * fc * fc + 0.9968f);
        for (int32_t t = 16 * tick; t < 16 * tick + 16; ++t) {
            if constexpr (!kSecond)
                m.offset += offsetStep;
            for (int ch = 0; ch < 2; ++ch) {
                const float x = ch == 0 ? c.inL[t] : c.inR[t];
                const float u = kSecond ? x * gain : (x + m.offset) * gain;
                float* y = m.stage[ch];
                float* sat = m.saturated[ch];
                float sum = 0.0f;
                for (int pass = 0; pass < 2; ++pass) {
                    const float drive = u - r * (m.last[ch] + m.beforeLast[ch]) * 0.5f;
                    y[0] += tune * (n(drive) - sat[0]);
                    const float s1 = n(y[0]);
                    y[1] += tune * (s1 - sat[1]);
                    const float s2 = n(y[1]);
                    y[2] += tune * (s2 - sat[2]);
                    const float s3 = n(y[2]);
                    y[3] += tune * (s3 - n(y[3]));
                    sat[0] = s1, sat[1] = s2, sat[2] = s3;
                    m.beforeLast[ch] = m.last[ch], m.last[ch] = y[3];
                    sum += y[3];
                }
                const float vv = 0.5f * sum * outScale - (kSecond ? 0.05f : m.offset);
                m.blockerOut[ch] = m.blockerOut[ch] * blocker + vv - m.blockerIn[ch];
                m.blockerIn[ch] = vv;
                (ch == 0 ? c.outL : c.outR)[t] = m.blockerOut[ch];
            }
        }
    }
    w = m;
    v.resetRequest = 0;
}

}  // namespace

void vintage(const AM_FilterCall& c) { ladder<false>(c); }
void vintage2(const AM_FilterCall& c) { ladder<true>(c); }
void vintageLegacy(const AM_FilterCall& c) { ladderLegacy<false>(c); }
void vintage2Legacy(const AM_FilterCall& c) { ladderLegacy<true>(c); }

}  // namespace AM_FilterDSP
