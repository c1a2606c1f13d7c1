/*
 * Keeps the song position, the current bar's start and the swing values in one host record, which
 * both transport functions change in place. setCurrentQuarter takes in the reported position and
 * sets currentQuarter and UpBeatQuarter. AM_advanceTransport then reads these two to find how many
 * quarters a chunk covers, whether the bar ends in it and how swing bends the tempo. It leaves
 * currentQuarter as it is and stores the chunk's end in nextQuarter.
 */
#include "engine/manager/AM_Transport.h"

#include <atomic>
#include <cmath>

#include "foundation/AM_Log.h"

namespace {

constexpr double kDivisions[24] = {16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25, 16.0 / 3.0, 8.0 / 3.0, 4.0 / 3.0, 2.0 / 3.0,
                                   1.0 / 3.0, 6.0, 3.0, 1.5, 0.75, 0.375, 0.125, 1.0 / 12.0, 1.0 / 16.0, 1.0 / 20.0,
                                   1.0 / 24.0, 1.0 / 28.0, 1.0 / 32.0};

}  // namespace

// An index outside 0..23 falls back to entry 4, the rate 1.0, so that no setting reads past the
// table.
double AM_swingDivisionRate(int32_t division) {
    return division >= 0 && division < 24 ? kDivisions[division] : kDivisions[4];
}

void setCurrentQuarter(AM_HostInfo* h, double inQuarter, double barStartQuarter, uint8_t playing) {
    if (h == nullptr)
        return;
    h->UpBeatQuarter = barStartQuarter;
    // A report that repeats the last position takes the branch below, which drops barStartQuarter
    // and works the bar out from currentQuarter.
    bool changed = inQuarter != h->lastQuarter;
    // A start of play counts as a change even at an unmoved position, so the reported bar start is
    // kept then.
    if (playing != 0 && h->HostPlaying == 0) {
        AM_STD::log("HostPlaying changed: inQuarter: %.6f, lastQuarter %.6f currentQuarter %.6f ", inQuarter,
                    h->lastQuarter, h->currentQuarter);
        ++h->transportStarts;
        changed = true;
    }
    h->HostPlaying = playing;
    if (!changed) {
        // A stopped transport: the bar grid point at or below the position, with a usable bar.
        const double bar = h->QuartersPerBar > 0.0f ? static_cast<double>(h->QuartersPerBar) : 4.0;
        // Position 9.5 with four quarters to the bar gives floor(2.375) * 4 = 8.
        h->UpBeatQuarter = std::floor(h->currentQuarter / bar) * bar;
        return;
    }
    h->currentQuarter = h->lastQuarter = inQuarter;
    if (!(h->QuartersPerBar > 0.0f))
        h->QuartersPerBar = 4.0f;
    const double bar = h->QuartersPerBar;
    int32_t steps = 0;
    const double start = h->UpBeatQuarter;
    // A bar start after the position moves back by whole bars: 16 at position 9.5 becomes 12, then
    // 8. At the step limit the reported value is put back.
    while (h->UpBeatQuarter > inQuarter) {
        if (++steps > 100001) {
            AM_STD::logString("setCurrentQuarter - this must be endless");
            AM_STD::log("UpBeatQuarter %f", h->UpBeatQuarter);
            AM_STD::log("inQuarter %f", inQuarter);
            AM_STD::log("QuartersPerBar %f", bar);
            h->UpBeatQuarter = start;
            return;
        }
        h->UpBeatQuarter -= bar;
    }
}

void AM_advanceTransport(AM_HostInfo* h, uint32_t frames, bool subBlock) {
    if (h == nullptr)
        return;
    if (subBlock) {
        h->ticksInSubBlock = static_cast<int32_t>(frames / 16);
        h->ticksLeftInBlock = std::max(h->ticksLeftInBlock - h->ticksInSubBlock, 0);
    } else if (h->tempo < 10.0) {
        AM_STD::log("bpm < 10.0 - %f", h->tempo);
    }
    const double chunk = h->samplePeriodD * static_cast<double>(frames);
    // 480 frames at 48 kHz last 0.01 s, which is 0.02 quarters at tempo 120.
    const double q = chunk * h->tempo / 60.0;
    const double barEnd = static_cast<double>(h->QuartersPerBar) + h->UpBeatQuarter;
    double end;
    if (subBlock)
        end = h->currentQuarter > barEnd ? h->currentQuarter + 16.0 : barEnd;
    else
        end = h->HostPlaying != 0 ? barEnd : h->currentQuarter + 16.0;
    // A bar from 8 to 12 ends in a chunk of 0.02 quarters that starts at 11.99.
    h->barEndsInBlock = end <= h->currentQuarter + q ? 1 : 0;

    // The swing settings are parameters: a load or program change on another thread may write
    // them meanwhile.
    const float swingAmount = std::atomic_ref<float>(h->swingAmount).load(std::memory_order_relaxed);
    const int32_t swingDivision = std::atomic_ref<int32_t>(h->swingDivision).load(std::memory_order_relaxed);
    const int32_t swingAnchorSet = std::atomic_ref<int32_t>(h->swingAnchorSet).load(std::memory_order_relaxed);
    if (!(swingAmount > 0.0f)) {
        h->swingTempo = h->tempo;
        h->swingStep = h->currentQuarter;
        h->swingGate = 1.0f;
        h->swingPhase = h->swingShapedPhase = 0.5;
        h->blockQuarters = q;
    } else {
        // k is swing cycles per quarter: division 4 gives 0.5, a cycle of two quarters. Moving the
        // anchor by 1.0 / k therefore keeps the phase.
        const double k = AM_swingDivisionRate(swingDivision) * 0.5;
        double p;
        if (swingAnchorSet != 0) {
            bool lowered = false;
            // Bounded: a position far before the anchor is taken as a new anchor rather than
            // stepping back for ever.
            for (int32_t guard = 0; h->currentQuarter < h->swingAnchor && guard < 100000; ++guard) {
                h->swingAnchor -= 1.0 / k;
                lowered = true;
            }
            if (h->currentQuarter < h->swingAnchor)
                h->swingAnchor = h->currentQuarter;
            if (lowered)
                h->swingStep = h->currentQuarter;
            p = h->currentQuarter - h->swingAnchor;
        } else {
            p = h->currentQuarter;
        }
        const double x = (p + q) * k;
        const double t = std::floor(x);
        double phase = x - t;
        if (phase < 0.0)
            phase += 1.0;
        h->swingPhase = phase;
        // The expression reduces to swingAmount / 100. At 50, c is 0.5 and phase 0.5 is shaped to
        // 0.375, so the gate switches at about phase 0.618; phases 0 and 1 stay where they are.
        const double c = -4.0 * ((0.5 - 0.005 * static_cast<double>(swingAmount)) * 0.5 + 0.25 - 0.5);
        const double shaped = (c * phase + (1.0 - c)) * phase;
        h->swingGate = shaped > 0.5 ? 1.0f : 0.0f;
        if (t > h->swingStep)
            h->swingStep = t;
        h->swingShapedPhase = shaped;
        const double a = t + shaped - h->swingStep;
        const double denominator = chunk * k;
        // Zero frames give a zero denominator, and a swingStep ahead of the shaped position gives
        // a negative result; both end as tempo 1.
        double tempo = denominator > 0.0 ? a * 60.0 / denominator : 1.0;
        if (!(tempo >= 1.0))
            tempo = 1.0;
        h->swingTempo = tempo;
        h->blockQuarters = a;
    }
    h->nextQuarter = h->currentQuarter + q;
}
