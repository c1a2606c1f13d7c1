/*
 * Collects the parameters waiting for a controller and computes the new value when a controller
 * message moves a parameter. The target list is lock-free: writers fill a slot before raising the
 * count, and the consumer swaps the count to 0 before it reads the slots. The value functions keep
 * no state of their own; the encoder remainder lives with the caller and is passed in by
 * reference.
 */
#include "engine/manager/AM_MidiLearn.h"

#include <algorithm>
#include <cmath>

bool AM_MidiLearnTargets::set(int32_t parameter) {
    if (parameter < 0) {
        clear();
        return false;
    }
    // The slot goes first and the count is released after it, so a reader that acquires the count
    // of 1 also sees the parameter.
    targets_[0].store(parameter, std::memory_order_relaxed);
    count_.store(1, std::memory_order_release);
    return true;
}

// Duplicates are not filtered: a parameter already listed takes another slot.
bool AM_MidiLearnTargets::add(int32_t parameter) {
    const int32_t n = count_.load(std::memory_order_acquire);
    if (parameter < 0 || n >= kMaxTargets)
        return false;
    targets_[static_cast<size_t>(n)].store(parameter, std::memory_order_relaxed);
    count_.store(n + 1, std::memory_order_release);
    return true;
}

// Only the first n entries of out are written; the rest keep what the caller had there.
int32_t AM_MidiLearnTargets::take(std::array<int32_t, kMaxTargets>& out) {
    const int32_t n = std::clamp(count_.exchange(0, std::memory_order_acq_rel), 0, kMaxTargets);
    for (int32_t i = 0; i < n; ++i)
        out[static_cast<size_t>(i)] = targets_[static_cast<size_t>(i)].exchange(-1, std::memory_order_acq_rel);
    return n;
}

namespace AM_MidiLearn {

bool sameLearned(const AM_MidiAssign& a, const AM_MidiAssign& b) {
    return a.channel == b.channel && a.controller == b.controller && a.parameterId == b.parameterId &&
           a.mode == b.mode && a.page == b.page && a.type == b.type && a.pageOnly == b.pageOnly &&
           a.fromText == 0 && b.fromText == 0;
}

int32_t partnerOf(int32_t controller) {
    if (controller >= 0 && controller < 32)
        return controller + 32;
    if (controller >= 32 && controller < 64)
        return controller - 32;
    return -1;
}

namespace {

constexpr float kFullScale = 16128.0f;  // 126 x 128: a 7-bit value of 126 already reaches the top

// Parameter units per encoder tick. Exactly 1.0 also selects the accumulator path in moveValue.
float scaleOf(int32_t mode) {
    switch (mode) {
    case AM_MidiAssignMode::kFine: return 0.01f;
    case AM_MidiAssignMode::kOctaves: return 12.0f;
    case AM_MidiAssignMode::kSemitone: return 0.1f;
    default: return 1.0f;
    }
}

}  // namespace

// The controller kind first yields a candidate v, then the mode reshapes it relative to cur, and
// the limits come last.
float moveValue(int32_t mode, int32_t type, int32_t value, float cur, float minimum, float maximum,
                int32_t& accumulator) {
    if (mode < AM_MidiAssignMode::kNormal || mode > AM_MidiAssignMode::kSemitone)
        return cur;
    const float range = maximum - minimum;
    const float s = scaleOf(mode);
    float v = cur;
    if (type == AM_MidiAssignType::kEncoder127 || type == AM_MidiAssignType::kEncoder64) {
        // kEncoder127 wraps at 128 (1 is +1, 127 is -1), kEncoder64 is centred on 64 (65 is +1, 63
        // is -1).
        const int32_t delta = type == AM_MidiAssignType::kEncoder127 ? (value < 64 ? value : value - 128) : value - 64;
        if (s == 1.0f) {
            // Small ranges need several ticks per step, so an encoder does not race through them.
            const float perStep = 128.0f / std::max(1.0f, std::isfinite(range) ? range : 1.0f);
            // A range of 20 gives 6.4, so 6 ticks per step; a range of 200 gives 0.64, raised to
            // 1.
            const int32_t step = std::clamp(static_cast<int32_t>(std::min(perStep, 128.0f)), 1, 10);
            accumulator += delta;
            // Division truncates toward zero, so the remainder keeps its sign: with step 6, 8
            // moves +1 and leaves 2, -8 moves -1 and leaves -2.
            const int32_t q = accumulator / step;
            accumulator -= q * step;
            v = cur + static_cast<float>(q);
        } else {
            v = cur + s * static_cast<float>(delta);
        }
    } else if (type == AM_MidiAssignType::kContinuous7bit || type == AM_MidiAssignType::kContinuous14bit) {
        float t = range != 0.0f ? (cur - minimum) / range : 0.0f;
        // Written as a negation so that NaN lands here too, before lround sees it.
        if (!(t >= 0.0f))
            t = 0.0f;
        t = std::min(t, 1.0f);
        const int32_t n = static_cast<int32_t>(std::lround(t * kFullScale));
        int32_t c = 0;
        // Fine replaces the low 7 bits of the current position: at half range n is 8064, and a
        // value of 10 gives 8074.
        if (mode == AM_MidiAssignMode::kFine)
            c = (n & 0x3F80) + value;
        else
            c = value * 128 + (type == AM_MidiAssignType::kContinuous14bit ? (n & 127) : 0);
        v = std::min(maximum, minimum + static_cast<float>(c) * range / kFullScale);
    }

    switch (mode) {
    case AM_MidiAssignMode::kInteger:
        // Rounds the distance, not the value, so cur keeps its fraction: from 2.3 toward 5.0 gives
        // 5.3.
        v = std::floor(v - cur + 0.5f) + cur;
        break;
    case AM_MidiAssignMode::kOctaves: {
        // Counts 12-wide bands and moves by their difference, keeping the place within the octave:
        // cur 7 and v 26 lie in bands 10 and 12, giving 31. Clamping would lose that place, so an
        // out-of-range result falls back to cur.
        const float o = std::floor((cur + 120.0f) / 12.0f);
        const float p = std::floor((v + 120.0f) / 12.0f);
        v = cur + 12.0f * (p - o);
        if (v < minimum || v > maximum)
            v = cur;
        break;
    }
    case AM_MidiAssignMode::kSemitone:
        if (type != AM_MidiAssignType::kEncoder127) {
            // Octaves here run from -6 to +6 around multiples of 12. At cur 0, values 0 to 127
            // span -5.9 to 5.9; staying off the edges lets the next message find the same octave.
            const float octave = std::floor((cur + 126.0f) / 12.0f) * 12.0f - 126.0f;
            v = octave + 0.1f * static_cast<float>(1 + value * 118 / 127);
            v = std::clamp(v, minimum, maximum);
        }
        break;
    default:
        break;
    }
    // Tested first because clamp would pass NaN through.
    if (std::isnan(v))
        return minimum;
    return std::clamp(v, minimum, std::max(minimum, maximum));
}

float pickSource(const int32_t* allowedSources, int32_t n, float v, float maximum) {
    if (allowedSources == nullptr || n <= 0)
        return v;
    // A selector whose maximum is 0 has one place to go.
    const float spread = maximum > 0.0f && std::isfinite(v) ? static_cast<float>(n - 1) * v / maximum : 0.0f;
    // Limited as a float before the cast, since converting an out-of-range float to an integer is
    // undefined. With n 4, maximum 10 and v 5, spread is 1.5 and entry 2 is picked.
    const int32_t k = std::clamp(static_cast<int32_t>(std::floor(std::clamp(spread, 0.0f, static_cast<float>(n - 1)) + 0.5f)),
                                 0, n - 1);
    return static_cast<float>(allowedSources[k]);
}

}  // namespace AM_MidiLearn
