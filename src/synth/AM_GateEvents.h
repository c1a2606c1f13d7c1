#pragma once
// What the voice modules read from a gate event of the gate chain: the gate types and the voice
// slot an event is for. Called on the thread that delivers the event (the audio thread).
#include <cstdint>

struct AM_VoiceSlot;

namespace AM_GateType {
inline constexpr int32_t kOff = 0;
inline constexpr int32_t kOn = 1;
// The voice circuit takes a sounding voice for another note: fade it out.
inline constexpr int32_t kSteal = 2;
// A new note on a voice that keeps its envelopes (continuous envelopes).
inline constexpr int32_t kLegato = 3;
}  // namespace AM_GateType

// The voice-slot argument of a gate event points at the slot's 32-bit number; a null argument
// means slot 0.
inline int32_t AM_gateVoiceIndex(const AM_VoiceSlot* voice) {
    return voice != nullptr ? *reinterpret_cast<const int32_t*>(voice) : 0;
}
