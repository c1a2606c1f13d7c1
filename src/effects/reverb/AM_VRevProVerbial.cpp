// The third algorithm: the summed input through a low-pass and four diffusers into a
// cross-coupled tank of four lines (low-passes, band-passes and tanh saturation in its loop), six
// taps of the tank into a six-line feedback network with a Householder matrix, and the output a
// blend of the panned network and two sums of tank taps. It never sleeps.
#include <cmath>

#include "effects/reverb/AM_VRev.h"
#include "effects/reverb/AM_VRevRender.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_LogLimiter.h"

namespace {

using AM_FxDsp::DelayTap;
using AM_VRevRender::tri;

constexpr float kNetworkFactor[6] = {0.3845f, 0.155f, 0.7536f, 0.675f, 0.306f, 0.21249999f};
constexpr float kNetworkPhase[6] = {0.0f, 0.5f, 1.0f, 1.5f, 0.0f, 0.5f};
constexpr float kDiffuserFactor[4] = {0.12719999f, 0.1627f, 0.2245f, 0.175f};
constexpr float kTankFactor[4] = {0.1972f, 0.3791f, 1.0f, 0.7159f};

// Words of ReplicaState::states.
constexpr int kInputLowPass = 0, kTank1 = 1, kTank2 = 2, kNetwork = 3;

}  // namespace

void AM_VRev::renderProVerbial(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                               AM_HostInfo* hostInfo) {
    AM_VRevRender::Call c;
    if (!AM_VRevRender::beginCall(firstTick, tickCount, record, hostInfo, c))
        return;
    ReplicaState& s = *c.state;
    const Params& prm = *c.params;
    using AM_VRevRender::value;

    const float dry = value(prm, kDry) * 0.01f;
    const float wet = value(prm, kWet) * 0.01f;
    const float fb = value(prm, kFB) * 0.01f;
    const float size = value(prm, kSize) * 0.01f;
    // One damping control drives both poles, the network's at half the tank's: 50 gives d1 = 0.25
    // and d2 = 0.5.
    const float d1 = value(prm, kDamp) * 0.005f;
    const float d2 = value(prm, kDamp) * 0.01f;
    const float spd = value(prm, kSpd) * 0.01f;
    const float d = value(prm, kDpt) * 0.001f;
    const float G = value(prm, kDFB) * 0.005f;
    const float dsize = value(prm, kDSize) * 0.006f;
    // k is the tank's share of the wet sound: kEMix at 0 gives k = 1, tank taps alone, and at 100
    // gives k = 0, network alone.
    const float k = 1.0f - value(prm, kEMix) * 0.01f;
    const float dmod = value(prm, kDMod) * 0.01f;
    const float e = value(prm, kDSpd) * 0.001f;

    float* memory = AM_VRevRender::memoryOf(s);
    if (memory == nullptr) {
        static AM_LogLimiter missingLog;
        AM_STD::logLimited(missingLog, "myData->CombTables is NULL");
        return;
    }
    const float m = AM_VRevRender::advanceLfo(s.lfoPhase[0], spd, c.ticks, c.samplePeriod);
    // This routine never raises the silence counter, so the check never stops it.
    if (AM_VRevRender::stillAsleep(c))
        return;
    const float t = AM_VRevRender::advanceLfo(s.lfoPhase[1], dmod, c.ticks, c.samplePeriod);
    bool ringsCleared = false;
    const int reset = AM_VRevRender::takeReset(s, memory, ringsCleared);
    const int lineReset = AM_FxDsp::resetOver(reset, ringsCleared);  // the lines' set-ups
    AM_VRevRender::settleLines(s);
    s.lanesHold = 0;  // the lines move on without the eight-lane routines' copy

    // Indexed by line number: 0 to 5 the network, 16 to 19 the diffusers, 20 to 23 the tank.
    // Entries 6 to 15 are not set up here, so they must not be read or finished.
    DelayTap taps[24];
    auto* L = s.lines;
    float factors[8], ms[8];
    for (int n = 0; n < 6; ++n) {
        factors[n] = kNetworkFactor[n] * (2.0f + d * tri(m + kNetworkPhase[n]));
        ms[n] = 180.0f * size;
    }
    // Has to run before the next loop, which reuses factors and ms.
    AM_FxDsp::setDelaysFromTime(L, taps, 6, factors, ms, c.sampleRate, lineReset);
    const float diffuserLfo[4] = {tri(t), tri(t + 0.5f), tri(t + 1.0f), tri(t + 1.5f)};
    for (int j = 0; j < 4; ++j) {
        factors[j] = (1.0f + e * diffuserLfo[j]) * kDiffuserFactor[j];
        ms[j] = 100.0f;
        factors[4 + j] = (1.0f - e * diffuserLfo[3 - j]) * kTankFactor[j];
        ms[4 + j] = 180.0f * dsize;
    }
    AM_FxDsp::setDelaysFromTime(L + 16, taps + 16, 8, factors, ms, c.sampleRate, lineReset);

    float g[6];
    // Each gain is worked out from its own line, so this has to follow the set-up that gives the
    // line its length.
    for (int n = 0; n < 6; ++n)
        g[n] = AM_VRevRender::feedbackGain(fb, AM_VRevRender::loopSeconds(L[n], c.samplePeriod));
    const float p1 = AM_VRevRender::dampingPole(d1, c.samplePeriod);
    const float p2 = AM_VRevRender::dampingPole(d2, c.samplePeriod);
    const float q = 0.1f, pitch1 = 140.0f, pitch2 = 40.0f;
    makeBandPass(&pitch1, &q, 0.0f, s.bandPass[0], hostInfo, reset, 0.0f);
    makeBandPass(&pitch2, &q, 0.0f, s.bandPass[1], hostInfo, reset, 0.0f);

    if (reset != 0) {
        if (!ringsCleared)
            AM_VRevRender::clearRings(memory);
        for (float& w : s.states)
            w = 0.0f;
        // m and t are already taken, so this call's delay lengths still come from the old phases;
        // the zeros count from the next call.
        s.lfoPhase[0] = s.lfoPhase[1] = 0.0f;
    }
    // Both tanh stages are biased by 0.5. Taking theta (about 0.462) off one and adding it to the
    // other makes silence give 0; otherwise a constant would circulate in the tank.
    const float theta = static_cast<float>(std::tanh(0.5));

    float x = s.states[kInputLowPass];
    float L1 = s.states[kTank1], L2 = s.states[kTank2];
    float sn[6];
    for (int n = 0; n < 6; ++n)
        sn[n] = s.states[kNetwork + n];
    const float R = c.R, step = c.step, q1 = 1.0f - p1, q2 = 1.0f - p2;

    for (int32_t i = 0; i < c.frames; ++i) {
        const float inL = c.inL[i], inR = c.inR[i];
        x = x * p1 + (inL + inR) * 0.1f * q1;

        // All lines are read before any is written, so the cross-coupled paths see only earlier
        // frames, whatever the order of the writes below.
        float cv[6], D[8];
        for (int n = 0; n < 6; ++n)
            cv[n] = AM_FxDsp::readTap(L[n], taps[n], step);
        for (int j = 0; j < 8; ++j)
            D[j] = AM_FxDsp::readTap(L[16 + j], taps[16 + j], step);

        float y = x;
        for (int j = 0; j < 4; ++j) {
            // For a lone y = 1 with D[j] = 0, the line stores 1 and -0.4 goes on; when that 1
            // comes back, it goes on whole and 0.4 is stored again.
            AM_FxDsp::writeLine(L[16 + j], taps[16 + j], y + 0.4f * D[j], R);
            y = D[j] - 0.4f * y;
        }

        const float a = D[4] - G * y;
        const float b = D[5] - G * y;
        L1 = L1 * p2 + q2 * a;
        L2 = L2 * p2 + q2 * b;
        AM_FxDsp::writeLine(L[22], taps[22], L1 + G * D[6], R);
        const float u22 = D[6] - G * L1;
        AM_FxDsp::writeLine(L[23], taps[23], L2 + G * D[7], R);
        const float u23 = D[7] - G * L2;

        const float y1 = AM_FxDsp::filterBiquadLeft(s.bandPass[0], u23);
        const float y2 = AM_FxDsp::filterBiquadLeft(s.bandPass[1], u22);
        const float sat1 = static_cast<float>(std::tanh(static_cast<double>(y1 + 0.5f)));
        const float sat2 = static_cast<float>(std::tanh(static_cast<double>(y2 - 0.5f)));
        AM_FxDsp::writeLine(L[20], taps[20], sat1 - theta + G * D[4] + y, R);
        AM_FxDsp::writeLine(L[21], taps[21], sat2 + theta + G * D[5] + y, R);

        const float h = -(cv[0] + cv[1] + cv[2] + cv[3] + cv[4] + cv[5]) / 3.0f;
        const float tankIn[6] = {a, L1, u22, u23, L2, b};
        for (int n = 0; n < 6; ++n) {
            // g scales only the recirculated part; the tank's input enters at full level, and the
            // low-pass then acts on both.
            sn[n] = ((cv[n] + h) * g[n] + tankIn[n]) * q1 + sn[n] * p1;
            AM_FxDsp::writeLine(L[n], taps[n], sn[n], R);
        }

        // Each line's left and right weights sum to 1, and each side's weights sum to 3, so
        // panning favours neither side.
        const float NL = 0.95f * cv[0] + 0.3f * cv[1] + 0.7f * cv[2] + 0.05f * cv[3] + 0.2f * cv[4] + 0.8f * cv[5];
        const float NR = 0.05f * cv[0] + 0.7f * cv[1] + 0.3f * cv[2] + 0.95f * cv[3] + 0.8f * cv[4] + 0.2f * cv[5];
        const float TL = 0.5f * (u22 + b + L2 + 0.5f * a);
        const float TR = 0.5f * (u23 + a + L1 + 0.5f * b);
        const float wetL = NL + (TL - NL) * k;
        const float wetR = NR + (TR - NR) * k;
        c.outL[i] = dry * inL + wet * wetL;
        c.outR[i] = dry * inR + wet * wetR;
    }

    // Every line set up above must be finished once, so that its tap's read position and
    // interpolator become the line's for the next call.
    for (int n = 0; n < 6; ++n)
        AM_FxDsp::finishDelayBlock(L[n], taps[n], step);
    for (int j = 16; j < 24; ++j)
        AM_FxDsp::finishDelayBlock(L[j], taps[j], step);
    // Flushed because a decaying tail would otherwise leave denormals in the kept state, which can
    // slow the arithmetic.
    s.states[kInputLowPass] = AM_FxDsp::flushDenormal(x);
    s.states[kTank1] = AM_FxDsp::flushDenormal(L1);
    s.states[kTank2] = AM_FxDsp::flushDenormal(L2);
    for (int n = 0; n < 6; ++n)
        s.states[kNetwork + n] = AM_FxDsp::flushDenormal(sn[n]);
    // Only the left states are flushed, since the loop runs only filterBiquadLeft.
    for (AM_FxDsp::Biquad& bq : s.bandPass)
        for (float* w : {&bq.s1L, &bq.s2L})
            *w = AM_FxDsp::flushDenormal(*w);
}
