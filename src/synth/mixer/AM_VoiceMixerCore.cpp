#include "synth/mixer/AM_VoiceMixerCore.h"

#include <algorithm>
#include <cmath>

namespace AM_VoiceMixerCore {

namespace {

constexpr int32_t kTickFrames = 16;
constexpr int32_t kFramesPerValue = 4;
constexpr int32_t kMaxFrames = 64;

float lastValue(const float* row, int32_t index) { return row != nullptr ? row[index] : 0.0f; }

void addRamped(float* out, const float* in, int32_t frames, float from, float to) {
    if (out == nullptr)
        return;
    const float step = (to - from) / static_cast<float>(frames);
    for (int32_t i = 0; i < frames; ++i)
        out[i] += in[i] * (from + step * static_cast<float>(i + 1));
}

}  // namespace

Coefficients panLaw(float pan, float volume) {
    const float p = std::isnan(pan) ? 0.0f : std::clamp(pan, -kPanLimit, kPanLimit);
    if (p >= 0.0f)
        return {std::sqrt(1.0f - p) * volume, volume, std::sqrt(p) * volume, 0.0f};
    return {volume, std::sqrt(1.0f + p) * volume, 0.0f, std::sqrt(-p) * volume};
}

void gateEvent(VoiceMixerState& voice, int32_t gateType) {
    if (gateType == 1) {
        voice.reset = 1;
        voice.fadeCountdown = 0;
        voice.fadeGain = 1.0f;
    } else if (gateType == 2) {
        voice.fadeCountdown = kStealTicks;
    }
}

void prepare(VoiceMixerState& voice) {
    voice.reset = 1;
    voice.fadeCountdown = 0;
}

bool render(VoiceMixerState& voice, const VoiceMixerSharedState& shared, const AM_VoiceMixerIO& io, int32_t firstTick,
            int32_t tickCount) {
    if (tickCount <= 0 || firstTick < 0 || (firstTick + tickCount) * kTickFrames > kMaxFrames)
        return false;
    const int32_t frames = kTickFrames * tickCount;
    const int32_t offset = kTickFrames * firstTick;
    const int32_t firstValue = kTickFrames / kFramesPerValue * firstTick;
    const int32_t last = firstValue + frames / kFramesPerValue - 1;

    const float send1 =
        std::max(0.0f, (lastValue(io.send1Row, last) * shared.send1Depth + shared.send1) * 0.01f);
    const float send2 =
        std::max(0.0f, (lastValue(io.send2Row, last) * shared.send2Depth + shared.send2) * 0.01f);

    bool silent = false;
    bool jump = false;
    float send1From, send2From;
    if (voice.reset != 0) {
        voice.reset = 0;
        voice.leftToLeft = voice.rightToRight = voice.leftToRight = voice.rightToLeft = 0.0f;
        voice.vcaGain = 0.0f;
        send1From = send1;
        send2From = send2;
        jump = shared.attackSmooth == 0;
    } else {
        send1From = voice.send1Level;
        send2From = voice.send2Level;
        if (voice.fadeCountdown != 0) {
            // Floored so that a voice left running after its fade cannot wrap the count round.
            voice.fadeCountdown = std::max(voice.fadeCountdown - tickCount, -1);
            if (voice.fadeCountdown <= 0)
                silent = true;
            voice.fadeGain = std::max(0.0f, voice.fadeGain - static_cast<float>(tickCount) / kFadeTicks);
        }
    }

    if (!io.vcaRunning) {
        if (io.inputLeft != nullptr)
            std::fill(io.inputLeft + offset, io.inputLeft + offset + frames, 0.0f);
        if (io.inputRight != nullptr)
            std::fill(io.inputRight + offset, io.inputRight + offset + frames, 0.0f);
        voice.send1Level = send1;
        voice.send2Level = send2;
        return true;
    }

    if (io.inputLeft == nullptr || io.inputRight == nullptr || io.dry[0] == nullptr || io.dry[1] == nullptr)
        return silent;

    const float pan = (lastValue(io.panRow, 0) * shared.panModDepth[0] + shared.pan[0]) * 0.01f;
    const float volume = shared.volume[0] * 0.005f * voice.fadeGain;
    const Coefficients target = panLaw(pan, volume);
    const Coefficients c = jump ? target
                          : Coefficients{voice.leftToLeft, voice.rightToRight, voice.leftToRight, voice.rightToLeft};
    const float n = static_cast<float>(frames);
    const Coefficients step = {(target.leftToLeft - c.leftToLeft) / n, (target.rightToRight - c.rightToRight) / n,
                               (target.leftToRight - c.leftToRight) / n, (target.rightToLeft - c.rightToLeft) / n};

    const bool direct = send1 == 0.0f && send2 == 0.0f && send1From == 0.0f && send2From == 0.0f;
    float scratchLeft[kMaxFrames];
    float scratchRight[kMaxFrames];
    if (!direct) {
        std::fill(scratchLeft, scratchLeft + frames, 0.0f);
        std::fill(scratchRight, scratchRight + frames, 0.0f);
    }
    float* outLeft = direct ? io.dry[0] + offset : scratchLeft;
    float* outRight = direct ? io.dry[1] + offset : scratchRight;
    float* inLeft = io.inputLeft + offset;
    float* inRight = io.inputRight + offset;

    // The VCA gain of every frame: four equal steps towards each control value.
    const float depth = shared.modDepth[0] * 0.01f;
    float gains[kMaxFrames];
    float gain = voice.vcaGain;
    for (int32_t k = 0; k < frames / kFramesPerValue; ++k) {
        const float g = (1.0f + depth * lastValue(io.modRow, firstValue + k)) * lastValue(io.vcaRow, firstValue + k);
        const float gainStep = (g - gain) / kFramesPerValue;
        for (int32_t j = 0; j < kFramesPerValue; ++j)
            gains[k * kFramesPerValue + j] = gain + gainStep * static_cast<float>(j + 1);
        gain = g;
    }
    // Each coefficient at frame f is its start plus f + 1 steps, so frames do not depend on each
    // other and the loop vectorises.
    for (int32_t f = 0; f < frames; ++f) {
        const float at = static_cast<float>(f + 1);
        const float ll = c.leftToLeft + step.leftToLeft * at;
        const float rr = c.rightToRight + step.rightToRight * at;
        const float lr = c.leftToRight + step.leftToRight * at;
        const float rl = c.rightToLeft + step.rightToLeft * at;
        const float l = inLeft[f], r = inRight[f];
        outLeft[f] += gains[f] * (l * ll + r * rl);
        outRight[f] += gains[f] * (l * lr + r * rr);
        inLeft[f] = 0.0f;
        inRight[f] = 0.0f;
    }

    if (!direct) {
        for (int32_t f = 0; f < frames; ++f) {
            io.dry[0][offset + f] += scratchLeft[f];
            io.dry[1][offset + f] += scratchRight[f];
        }
        addRamped(io.send1[0] != nullptr ? io.send1[0] + offset : nullptr, scratchLeft, frames, send1From, send1);
        addRamped(io.send1[1] != nullptr ? io.send1[1] + offset : nullptr, scratchRight, frames, send1From, send1);
        addRamped(io.send2[0] != nullptr ? io.send2[0] + offset : nullptr, scratchLeft, frames, send2From, send2);
        addRamped(io.send2[1] != nullptr ? io.send2[1] + offset : nullptr, scratchRight, frames, send2From, send2);
    }

    voice.leftToLeft = target.leftToLeft;
    voice.rightToRight = target.rightToRight;
    voice.leftToRight = target.leftToRight;
    voice.rightToLeft = target.rightToLeft;
    voice.vcaGain = gain;
    voice.send1Level = send1;
    voice.send2Level = send2;
    return silent;
}

}  // namespace AM_VoiceMixerCore
