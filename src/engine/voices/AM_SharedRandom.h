#pragma once
// The process-wide random generator of the script function "rand" and the editors' random
// edits: two 32-bit words, both 0 when the library loads. The sound draws from the generators of
// its own engine instead (AM_InstanceRandom). Any thread may draw; a draw
// is one atomic update, so concurrent draws each get a value of the sequence.
#include <cstdint>

namespace AM_SharedRandom {

// The next value u of the sequence, 0 <= u < 1.
float next();
// Uniform in -1..1, as the voices draw it.
inline float nextBipolar() { return 2.0f * next() - 1.0f; }
// Both words back to 0 (tests).
void resetForTesting();

}  // namespace AM_SharedRandom
