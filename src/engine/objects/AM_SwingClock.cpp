/*
 * Advances the clock record by one block, in place. Countdown, cycle end and next position are
 * worked out with or without swing; with swing off the phases then get fixed middle values,
 * otherwise the phase at the block's end is bent by the swing amount and gate and effective tempo
 * follow from it.
 */
#include "engine/objects/AM_SwingClock.h"

#include <algorithm>
#include <cmath>

#include "engine/objects/AM_TempoDivision.h"

void advanceSwingClock(AM_SwingClock& c, int32_t frames) {
    // An empty block moves no time; its g = 0 would also divide by zero below.
    if (frames <= 0)
        return;

    const int32_t ticks = frames / 16;
    c.tickCountdown = std::max(c.tickCountdown - ticks, 0);
    c.ticksInBlock = ticks;

    // g is the block in seconds, h in quarters: 480 frames at 48000 Hz and 120 bpm give 0.01 and
    // 0.02.
    const double g = c.secondsPerSample * frames;
    const double h = c.tempo / 60.0 * g;
    const double p = c.position;
    double cycleEnd = c.cycleStart + c.cycleLength;
    if (p > cycleEnd)
        cycleEnd = p + 16.0;
    c.cycleEnd = (p + h >= cycleEnd) ? 1 : 0;
    c.quartersInBlock = h;

    if (!(c.swingAmount > 0.0f)) {
        c.effectiveTempo = c.tempo;
        c.highestStep = p;
        c.gate = 1.0f;
        c.stepPhase = 0.5;
        c.shapedPhase = 0.5;
        c.nextPosition = p + h;
        return;
    }

    // Steps per quarter, at half the table rate, so one step spans two divisions: a rate of 4
    // gives 2 steps.
    const double m = AM_TempoDivision::rate(c.swingDivision) * 0.5;
    double o = p;
    if (c.resync != 0) {
        if (c.resyncAnchor > p) {
            // Move the anchor back by whole steps in one go: a far anchor must not loop per step.
            const double step = 1.0 / m;
            // With the anchor at 10, p = 3.2 and m = 2, ceil(13.6) = 14 steps of 0.5 bring it to
            // 3.
            c.resyncAnchor -= std::ceil((c.resyncAnchor - p) * m) * step;
            for (int i = 0; i < 4 && c.resyncAnchor > p; ++i)
                c.resyncAnchor -= step;
            if (c.resyncAnchor > p)  // rounding at huge magnitudes
                c.resyncAnchor = p;
            c.highestStep = p;
        }
        o = p - c.resyncAnchor;
    }

    const double r = (o + h) * m;
    const double t = std::floor(r);
    double phase = r - t;
    if (phase < 0.0)
        phase += 1.0;
    c.stepPhase = phase;

    const double k = c.swingAmount / 100.0;
    // Keeps 0 and 1 in place and sags between them: at k = 0.5 the gate opens at phase 0.618, not
    // 0.5.
    const double shaped = (k * phase + 1.0 - k) * phase;
    c.gate = shaped > 0.5 ? 1.0f : 0.0f;

    if (t > c.highestStep)
        c.highestStep = t;
    c.shapedPhase = shaped;
    c.quartersInBlock = shaped + t - c.highestStep;

    const double denominator = g * m;
    c.effectiveTempo = denominator > 0.0 ? std::max((shaped + t - c.highestStep) * 60.0 / denominator, 1.0) : c.tempo;
    c.nextPosition = p + h;
}
