#pragma once
// The transport steps that keep the song-position and swing fields of the per-block record
// consistent. Audio thread (the adapters call setCurrentQuarter just before the render).
#include <cstdint>

#include "engine/manager/AM_HostInfo.h"

// Swing division table: steps per quarter before halving, by swingDivision 0..23.
double AM_swingDivisionRate(int32_t division);

// The host's song position, the position of the current bar's start and the play state.
void setCurrentQuarter(AM_HostInfo* hostInfo, double inQuarter, double barStartQuarter, uint8_t playing);

// One chunk of the transport: tempo, bar end, swing. subBlock: the render's per-sub-block form
// (tick counts, the bar end whether playing or not, no tempo log).
void AM_advanceTransport(AM_HostInfo* hostInfo, uint32_t frames, bool subBlock);

// The swing clock's step per sub-block of the block render.
inline void advanceSwingClock(AM_HostInfo* hostInfo, int32_t frames) {
    AM_advanceTransport(hostInfo, static_cast<uint32_t>(frames), true);
}
