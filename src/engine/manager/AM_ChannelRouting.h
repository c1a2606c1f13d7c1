#pragma once
// The map between the host's channels and the engine's channel buffers for the whole-tick and
// surround renders, with the speaker position of each output channel that the modules read
// through the per-block record. A value type: the audio manager rebuilds it on the audio thread
// at the start of every such block.
#include <emmintrin.h>

#include <array>
#include <cstdint>

struct AM_ChannelRouting {
    static constexpr int32_t kChannels = 16;

    // Layouts (the "Channel Layout" menu) and surround options.
    enum Layout : int32_t {
        kAutoSurround = 0, kMultichannel = 1, kStereo12 = 2, kStereo34 = 3, kStereo56 = 4, kStereo78 = 5,
        kMono = 6, kStereoSurround = 7, kMonoSurround = 8
    };
    enum Option : int32_t { kAllChannels = 0, kNoLfe = 1, kDryCentreLfe = 2 };

    // For engine input k: the host input that feeds it, or -1.
    std::array<int32_t, kChannels> inputMap{};
    // For host output c: the engine channel buffer that feeds it, or -1.
    std::array<int32_t, kChannels> outputMap{};
    // 1: host output c carries the host input of the same channel instead of engine output.
    std::array<int32_t, kChannels> passThrough{};
    // Negative left, positive right, 0 centre. Entries a rule does not set keep their values.
    std::array<float, kChannels> speakerPositions{};
    int32_t inputsPresent = 0;
    int32_t outputsPresent = 0;

    // inputs and outputs are the host's 16 channel slots; slots from `channels` on count as
    // absent whatever they hold, so a stale pointer beyond the bus is never used. Layouts and
    // options outside their ranges route as layout 0 and option 0.
    void route(float* const* inputs, float* const* outputs, int32_t channels, int32_t layout, int32_t option);
};

// Replaces every float whose exponent bits are all 0 (zero, denormal) or all 1 (infinity, NaN)
// by +0.0, over groupCount groups of four floats. Returns how many were infinite or NaN (the
// flushed denormals are not counted: they are inaudible, not a fault).
int32_t sanitizeSamples(float* buffer, int32_t groupCount);
// sanitizeSamples' step on one group of four floats: the group as it is to be stored, with
// count lowered by one in each lane that held an infinity or NaN.
inline __m128i sanitizeGroup(__m128i v, __m128i& count) {
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    const __m128i e = _mm_and_si128(v, exponent);
    const __m128i special = _mm_cmpeq_epi32(e, exponent);
    const __m128i gone = _mm_or_si128(special, _mm_cmpeq_epi32(e, _mm_setzero_si128()));
    count = _mm_add_epi32(count, special);
    return _mm_andnot_si128(gone, v);
}
// The lanes of a count that sanitizeGroup lowered, added up and made positive.
inline int32_t sanitizedCount(__m128i count) {
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, _MM_SHUFFLE(1, 0, 3, 2)));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, _MM_SHUFFLE(2, 3, 0, 1)));
    return -_mm_cvtsi128_si32(count);
}
