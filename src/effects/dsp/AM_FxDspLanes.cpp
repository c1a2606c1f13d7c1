#include "effects/dsp/AM_FxDspLanes.h"

namespace AM_FxDsp {

void packLane(DelayLanes4& lanes, const DelayLine& line, const DelayTap& tap, int lane) {
    const int k = lane & 3;
    lanes.writeIdx[k] = line.writeIdx;
    lanes.tapReadIdx[k] = tap.readIdx;
    lanes.readIdx[k] = line.readIdx;
    lanes.mask[k] = line.mask;
    lanes.x1[k] = line.x1;
    lanes.y1[k] = line.y1;
    lanes.coef[k] = line.coef;
    lanes.lastIn[k] = line.lastIn;
    lanes.hp[k] = line.hp;
    lanes.gain[k] = line.gain;
    lanes.tapX1[k] = tap.x1;
    lanes.tapY1[k] = tap.y1;
    lanes.tapCoef[k] = tap.coef;
    lanes.tapGain[k] = tap.gain;
    lanes.tapEnergy[k] = tap.energy;
    lanes.tapFade[k] = tap.fade;
    lanes.buffer[k] = line.buffer;
}

void unpackLane(const DelayLanes4& lanes, DelayLine& line, DelayTap& tap, int lane) {
    const int k = lane & 3;
    line.writeIdx = lanes.writeIdx[k];
    tap.readIdx = lanes.tapReadIdx[k];
    line.readIdx = lanes.readIdx[k];
    line.x1 = lanes.x1[k];
    line.y1 = lanes.y1[k];
    line.coef = lanes.coef[k];
    line.lastIn = lanes.lastIn[k];
    line.hp = lanes.hp[k];
    line.gain = lanes.gain[k];
    tap.x1 = lanes.tapX1[k];
    tap.y1 = lanes.tapY1[k];
    tap.coef = lanes.tapCoef[k];
    tap.gain = lanes.tapGain[k];
    tap.energy = lanes.tapEnergy[k];
    tap.fade = lanes.tapFade[k];
}

}  // namespace AM_FxDsp
