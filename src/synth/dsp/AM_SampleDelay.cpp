/*
 * Sets up a zeroed ring of floats whose length is a power of two, so a position can be wrapped
 * with an AND of length - 1. The constructor fixes the length and starts at the longest delay;
 * setDelay then stores a clamped number and moves neither the samples nor the two positions.
 */
#include "synth/dsp/AM_SampleDelay.h"

#include <cstring>

#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"

namespace {

constexpr int32_t kMaxLength = int32_t{1} << 24;

int32_t ringLength(int32_t requested) {
    if (requested >= 1 && requested <= kMaxLength && (requested & (requested - 1)) == 0) return requested;
    // A request of 1000 doubles up to 1024, zero or less gives 1, and anything above 2^24 stops at
    // 2^24.
    int32_t length = 1;
    while (length < requested && length < kMaxLength) length <<= 1;
    AM_STD::log("ALERT! sampleDelay: length %d is no power of two, using %d", requested, length);
    return length;
}

}  // namespace

AM_SampleDelay::AM_SampleDelay(int32_t length) {
    length_ = ringLength(length);
    mask_ = length_ - 1;
    delay_ = length_ - 1;
    const auto bytes = static_cast<uint32_t>(length_) * sizeof(float);
    buffer_ = static_cast<float*>(AM_STD::allocMemory(bytes, "AM_SampleDelay", __LINE__));
    std::memset(buffer_, 0, bytes);
}

AM_SampleDelay::~AM_SampleDelay() { AM_STD::freeMemory(buffer_, "AM_SampleDelay", __LINE__); }

void AM_SampleDelay::setDelay(int32_t samples) {
    if (samples > mask_) {
        AM_STD::log("ALERT! sampleDelay::set(): inLen (%d) >= mask (%d)", samples, mask_);
        samples = mask_;
    } else if (samples < 0) {
        AM_STD::log("ALERT! sampleDelay::set(): inLen (%d) < 0", samples);
        samples = 0;
    }
    delay_ = samples;
}
